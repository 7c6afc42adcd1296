#include "Main/Cards/ZebMainCollectionItem.h"

#include "Kit/HoursMinutesSeconds.h"
#include "Kit/AlertQueue.h"
#include "Shell/AppDelegate.h"
#include "DataRoot.h"
#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Course/ZNCourseManager.h"
#include "WebSocketMgr/ZNRequestItem.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/ZebAssets.h"
#include "Shell/ZebCourseSheets.h"
#include "Kit/ZebImageLoader.h"
#include "Shell/ZebNotificationNames.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebToastView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <utility>

namespace {

int &reloadRepeatDelay()
{
    static int ms = 1000;
    return ms;
}

const QString kNetworkFailure = QStringLiteral("网络异常，请检查网络。");

bool isLiveCourse(const ZebCourseModel &course)
{
    return course.liveType == 1 || course.liveType == 3;
}

// Posts a reload notification now and once more a moment later, for lists that were busy.
void postReloadTwice(const QString &name)
{
    NotificationCenter::defaultCenter().post(name);
    QTimer::singleShot(reloadRepeatDelay(), QCoreApplication::instance(),
                       [name] { NotificationCenter::defaultCenter().post(name); });
}

// Set while the service is confirming a live course that a card click is opening. The
// lists rebuild every card whenever one of their answers arrives, so the open cannot belong
// to the card that was clicked; and a second click meanwhile, on that card or another, would
// open a second live window over the first.
bool &courseOpenPending()
{
    static bool pending = false;
    return pending;
}

// Hears a course form close and asks the lists to reload. It holds nothing of a card, so a
// form opened from a card that a reload has dropped since still reloads the lists.
class ReloadListsAfterEdit final : public ZebCourseEditDelegate
{
public:
    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override
    {
        Q_UNUSED(isCreate);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [course, isLocal] {
                if (!course)
                    return;
                postReloadTwice(isLocal ? ZebNotificationMainRecordShouldReloadData
                                        : ZebNotificationMainShouldReloadData);
            },
            Qt::QueuedConnection);
    }
};

ZebCourseEditDelegate &reloadListsAfterEdit()
{
    static ReloadListsAfterEdit delegate;
    return delegate;
}

// The card on show in `window` for `course`: after a reload of the lists, the card that
// replaced the one a menu was opened on.
ZebMainCollectionItem *cardShowing(QWidget *window, const ZebCourseModelPtr &course)
{
    if (!window || !course)
        return nullptr;
    const QList<ZebMainCollectionItem *> cards = window->findChildren<ZebMainCollectionItem *>();
    for (ZebMainCollectionItem *card : cards) {
        if (card->isVisible() && card->course() && card->course()->isEqual(course.get()))
            return card;
    }
    return nullptr;
}

} // namespace

void ZebMainCollectionItem::setReloadRepeatDelay(int ms)
{
    reloadRepeatDelay() = ms;
}

ZebMainCollectionItem::ZebMainCollectionItem(QWidget *parent)
    : ZebFlipableCollectionViewItem(parent)
{
    setObjectName(QStringLiteral("ZebMainCollectionItem"));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);

    const CardParts parts = makeCardParts({QRect(0, 0, kWidth, 126), 5, QStringLiteral("#FFFFFF"),
                                           QRect(kWidth - 76, 100, 70, 20), QRect(2, 134, kWidth - 4, 22),
                                           QRect(2, 160, kWidth - 64, 20)});
    m_coverImageView = parts.cover;
    m_durationLabel = parts.duration;
    m_durationLabel->hide();
    m_titleLabel = parts.title;
    m_dateLabel = parts.date;

    m_testTagLabel = new QLabel(QStringLiteral("测试"), this);
    m_testTagLabel->setObjectName(QStringLiteral("testTagLabel"));
    m_testTagLabel->setGeometry(0, 0, 56, 21);
    m_testTagLabel->setAlignment(Qt::AlignCenter);
    // Two opposite corners rounded by 5, the other two square.
    m_testTagLabel->setStyleSheet(QStringLiteral("QLabel { background: #F5A623; color: #FFFFFF; font-size: 12px;"
                                                 " border-top-left-radius: 5px; border-bottom-right-radius: 5px; }"));
    m_testTagLabel->hide();

    m_shareButton = makeCardButton(QStringLiteral("⇪"), QStringLiteral("shareButton"), QRect(kWidth - 56, 158, 26, 24), 16);
    m_shareButton->setToolTip(QStringLiteral("分享"));
    m_menuButton = makeCardButton(QStringLiteral("⋯"), QStringLiteral("menuButton"), QRect(kWidth - 28, 158, 26, 24), 16);
    connect(m_menuButton, &QPushButton::clicked, this, &ZebMainCollectionItem::menuButtonOnClicked);
    connect(m_shareButton, &QPushButton::clicked, this, &ZebMainCollectionItem::shareButtonOnClicked);

    updateCourseViews();
}

ZebMainCollectionItem::~ZebMainCollectionItem()
{
    releaseMenu();
}

void ZebMainCollectionItem::releaseMenu()
{
    QMenu *menu = std::exchange(m_menu, nullptr);
    if (!menu)
        return;
    // A menu on screen stays until the teacher has chosen or left it; its items reach the
    // card that shows the course then.
    if (menu->isVisible())
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    else
        menu->deleteLater();
}

void ZebMainCollectionItem::setCourse(const ZebCourseModelPtr &course)
{
    m_course = course;
    updateCourseViews();
}

QString ZebMainCollectionItem::localCoverFolder()
{
    return QDir(DataRoot::downloadRoot()).filePath(QStringLiteral("Picture"));
}

QString ZebMainCollectionItem::durationText(double seconds)
{
    return hoursMinutesSeconds(seconds, {});
}

void ZebMainCollectionItem::setCover(const QImage &image)
{
    m_coverImageView->setPixmap(QPixmap::fromImage(image));
    emit coverChanged();
}

void ZebMainCollectionItem::showPlaceholderCover()
{
    ZebImageLoader::shared().cancel(m_coverImageView);
    setCover(assetImage(QStringLiteral("items")));
}

void ZebMainCollectionItem::updateCourseViews()
{
    if (!m_course) {
        ZebImageLoader::shared().cancel(m_coverImageView);
        m_coverImageView->clear();
        m_durationLabel->hide();
        m_titleLabel->clear();
        m_dateLabel->clear();
        return;
    }
    const ZebCourseModel &course = *m_course;

    // Covers: a picture from the service only over https (http to loopback only); a local
    // file only for a draft of this machine and only inside the local cover folder.
    const QString address = course.coverUrl.trimmed();
    const QUrl url(address);
    QPointer<ZebMainCollectionItem> self(this);
    auto show = [self](const ZebImageLoader::Result &result) {
        if (!self)
            return;
        if (result.ok())
            self->setCover(result.image);
        else
            self->setCover(assetImage(QStringLiteral("items")));
    };
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        showPlaceholderCover();
    } else if (url.isLocalFile()) {
        if (course.zeb_local) {
            m_coverImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items"))));
            ZebImageLoader::shared().loadFile(url.toLocalFile(), localCoverFolder(), m_coverImageView, show);
        } else {
            showPlaceholderCover();
        }
    } else if (ZebImageLoader::isLoadableAddress(address)) {
        if (const auto cached = ZebImageLoader::shared().cachedImage(address)) {
            ZebImageLoader::shared().cancel(m_coverImageView);
            setCover(*cached);
        } else {
            m_coverImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items"))));
            ZebImageLoader::shared().load(address, m_coverImageView, show);
        }
    } else {
        showPlaceholderCover();
    }

    m_titleLabel->setText(course.title);
    const qint64 stamp = isLiveCourse(course) ? course.startTime : course.addtime;
    const QString date = QDateTime::fromSecsSinceEpoch(stamp).toString(QStringLiteral("yy-MM-dd HH:mm"));
    if (isLiveCourse(course)) {
        m_durationLabel->hide();
        m_dateLabel->setText(course.startTimeEnable ? date : QStringLiteral("未设置上课时间"));
    } else {
        m_dateLabel->setText(date);
        m_durationLabel->setText(durationText(course.duration()));
        m_durationLabel->show();
        m_durationLabel->raise();
    }
    m_shareButton->setVisible(!(course.liveType == 2 && course.zeb_local));
    setupMenu();
    m_testTagLabel->setVisible(course.test);
    m_testTagLabel->raise();
    if (course.test)
        setFlipViews({m_coverImageView, m_testTagLabel});
    else
        setFlipViews({m_coverImageView});
    setTintLabels({m_titleLabel});
}

void ZebMainCollectionItem::setupMenu()
{
    if (!m_course)
        return;
    releaseMenu();
    m_menu = new QMenu(QStringLiteral("course"));
    m_menu->setObjectName(QStringLiteral("courseMenu"));
    m_menu->setMinimumWidth(206);
    QFont font = m_menu->font();
    font.setPixelSize(14);
    m_menu->setFont(font);
    connect(m_menu, &QMenu::aboutToShow, this, &ZebMainCollectionItem::menuNeedsUpdate);
}

QStringList ZebMainCollectionItem::menuTitles(const ZebCourseModel &course, std::optional<qint64> signedInUser,
                                              bool showPrice)
{
    if (isLiveCourse(course)) {
        if (course.status == 1 || course.status == 2) {
            const bool owner = signedInUser && *signedInUser == course.uID;
            QStringList titles{owner ? QStringLiteral("编辑") : QStringLiteral("详情"), QStringLiteral("回放")};
            if (showPrice)
                titles << QStringLiteral("统计");
            titles << QStringLiteral("学员");
            // Only the owner may end the live.
            if (owner)
                titles << QString() << QStringLiteral("结束直播");
            return titles;
        }
        if (course.status == 3)
            return {QStringLiteral("回放"), QStringLiteral("统计")};
        return {};
    }
    // Only a local draft can be deleted here (the course cache holds it); a course on the
    // service cannot be deleted or downloaded from this application, so neither is offered.
    // A draft being published keeps its files until the upload has finished with them.
    if (course.publishStatus == 1)
        return {QStringLiteral("预览")};
    if (course.zeb_local)
        return {QStringLiteral("编辑"), QString(), QStringLiteral("删除")};
    return {QStringLiteral("预览"), QStringLiteral("分享")};
}

void ZebMainCollectionItem::menuNeedsUpdate()
{
    if (!m_menu)
        return;
    m_menu->clear();
    if (!m_course)
        return;
    const QHash<QString, void (ZebMainCollectionItem::*)()> actions{
        {QStringLiteral("编辑"), &ZebMainCollectionItem::edit},
        {QStringLiteral("详情"), &ZebMainCollectionItem::edit},
        {QStringLiteral("回放"), &ZebMainCollectionItem::replay},
        {QStringLiteral("统计"), &ZebMainCollectionItem::stat},
        {QStringLiteral("学员"), &ZebMainCollectionItem::student},
        {QStringLiteral("结束直播"), &ZebMainCollectionItem::endLive},
        {QStringLiteral("预览"), &ZebMainCollectionItem::preview},
        {QStringLiteral("删除"), &ZebMainCollectionItem::deleteCourse},
        {QStringLiteral("分享"), &ZebMainCollectionItem::shareWithIsLiving},
    };
    // An item runs on this card, or, when a reload of the lists has dropped it while the menu
    // was open, on the card that now shows the course in the same window.
    const QPointer<ZebMainCollectionItem> card(this);
    const QPointer<QWidget> window(this->window());
    const ZebCourseModelPtr course = m_course;
    for (const QString &title : menuTitles(*m_course, ZebLiveModelFields::signedInUserNumber(), showPrice())) {
        if (title.isEmpty()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(title);
        connect(action, &QAction::triggered, m_menu, [card, window, course, run = actions.value(title)] {
            ZebMainCollectionItem *target = card && card->isVisible() ? card.data() : cardShowing(window, course);
            if (target)
                (target->*run)();
        });
    }
}

bool ZebMainCollectionItem::networkCheck()
{
    if (window() && isVisible() && !ZNWebSocketMgr::standard().isNetworkEnable()) {
        showMessage(this, kNetworkFailure, false, 3);
        return false;
    }
    return true;
}

void ZebMainCollectionItem::onClicked()
{
    if (!networkCheck() || !m_course)
        return;
    if (m_course->status == 3 && isLiveCourse(*m_course)) {
        if (!isVisible())
            return;
        // The answer belongs to the window: the lists may rebuild the card while it is asked.
        QPointer<QWidget> window(this->window());
        const ZebCourseModelPtr course = m_course;
        AlertQueue::shared().post(QStringLiteral("课程已结束"),
                                  QStringLiteral("该课程已经结束，你可以进入回放列表查看课程回放。"), std::nullopt,
                                  {QStringLiteral("查看回放"), QStringLiteral("取消")}, AlertQueue::Style::Warning,
                                  window.data(), [window, course](int response) {
                                      if (response == AlertQueue::kFirstButtonResponse && window)
                                          ZebCourseSheets::showReplayListPanel(window.data(), course);
                                  });
        return;
    }
    // The open belongs to the window the card was in, which outlives the list's reloads; a
    // window the user has left meanwhile (signed out) opens nothing.
    QPointer<QWidget> window(this->window());
    auto open = [window](const ZebCourseModelPtr &course) {
        if (!course || !window)
            return;
        QMetaObject::invokeMethod(
            window.data(),
            [window, course] {
                if (!window->isVisible())
                    return;
                if (AppDelegate *delegate = AppDelegate::current())
                    delegate->switchWindow(WCType::whiteboard, course);
            },
            Qt::QueuedConnection);
    };
    // The cache refreshes live courses only; a recorded course opens as it is.
    if (!isLiveCourse(*m_course)) {
        open(m_course);
        return;
    }
    if (std::exchange(courseOpenPending(), true))
        return;
    // The cache answers exactly once: with the course, with none on a failure or time-out,
    // or at once for a course it cannot refresh.
    ZNCourseManager::getInstance().updateCourse(m_course, [open](const ZebCourseModelPtr &course) {
        courseOpenPending() = false;
        open(course);
    });
}

void ZebMainCollectionItem::edit()
{
    if (!m_course)
        return;
    // The form belongs to the card's window, which outlives the lists' reloads: the service's
    // confirmation may come after the card was rebuilt.
    QPointer<QWidget> window(this->window());
    auto openForm = [window](const ZebCourseModelPtr &course) {
        if (!window)
            return;
        QMetaObject::invokeMethod(
            window.data(),
            [window, course] {
                if (!window)
                    return;
                if (!course) {
                    showMessage(window.data(), kNetworkFailure, false, 3);
                    return;
                }
                const auto form = isLiveCourse(*course) ? ZebCourseSheets::Form::live : ZebCourseSheets::Form::record;
                ZebCourseSheets::showCourseForm(form, window.data(), course, false, window.data(),
                                                &reloadListsAfterEdit());
            },
            Qt::QueuedConnection);
    };
    // Only live courses can be refreshed from the service; a recorded course's form opens
    // with the course as the card holds it.
    if (!isLiveCourse(*m_course)) {
        openForm(m_course);
        return;
    }
    ZNCourseManager::getInstance().updateCourse(m_course, openForm);
}

void ZebMainCollectionItem::replay()
{
    if (m_course && window())
        ZebCourseSheets::showReplayListPanel(window(), m_course);
}

void ZebMainCollectionItem::stat()
{
    if (m_course)
        ZebCourseSheets::showLiveStat(window(), m_course);
}

void ZebMainCollectionItem::student()
{
    if (m_course && window())
        ZebCourseSheets::showStudentPanel(window(), m_course);
}

void ZebMainCollectionItem::endLive()
{
    if (!window() || !m_course)
        return;
    // The question, the end and its answers belong to the window: the lists may rebuild the
    // card meanwhile. The card is told the new course if it is still there.
    QPointer<ZebMainCollectionItem> self(this);
    QPointer<QWidget> window(this->window());
    const ZebCourseModelPtr course = m_course;
    AlertQueue::shared().post(
        QStringLiteral("提示"), QStringLiteral("结束直播后，该课程将不能再进行直播，确定是否结束直播？"), std::nullopt,
        {QStringLiteral("结束"), QStringLiteral("取消")}, AlertQueue::Style::Informational, window.data(),
        [self, window, course](int response) {
            if (response != AlertQueue::kFirstButtonResponse || !window)
                return;
            const QString roomID = QString::number(course->roomID);
            ZNAPIHelper::courseFinish(
                roomID,
                [self, window, course, roomID](const ZNRequestItem &, bool success, const QVariantMap &message) {
                    if (!window)
                        return;
                    if (!success) {
                        const QString err =
                            message.value(QStringLiteral("v")).toMap().value(QStringLiteral("err")).toString();
                        showMessage(window.data(),
                                    err.isEmpty() ? QStringLiteral("结束直播失败")
                                                  : QStringLiteral("结束直播失败：%1").arg(err),
                                    false, 3);
                        return;
                    }
                    ZNAPIHelper::getRoomCountRoomID(
                        roomID,
                        [self, course](const ZNRequestItem &, bool ok, const QVariantMap &answer) {
                            if (!ok)
                                return;
                            const QVariant v = answer.value(QStringLiteral("v"));
                            const QVariant data = v.toMap().value(QStringLiteral("data"));
                            if (v.typeId() == QMetaType::QVariantMap && data.typeId() == QMetaType::QVariantMap) {
                                // The cached course changes through a copy that replaces it.
                                const ZebCourseModelPtr updated = course->copy();
                                updated->mergeJson(data.toMap());
                                ZNCourseManager &cache = ZNCourseManager::getInstance();
                                cache.deleteLiveCourse(course);
                                cache.addLiveCourse(updated);
                                if (self && self->m_course == course)
                                    self->setCourse(updated);
                            }
                            postReloadTwice(ZebNotificationMainShouldReloadData);
                        },
                        [window](const ZNRequestItem &) {
                            if (window)
                                showMessage(window.data(), TimeOutPrompt, false, 3);
                        });
                },
                [window](const ZNRequestItem &) {
                    // The live may or may not have ended: the lists stay as they are and the
                    // teacher can try again.
                    if (window)
                        showMessage(window.data(), QStringLiteral("结束直播失败：%1").arg(TimeOutPrompt), false, 3);
                });
        });
}

void ZebMainCollectionItem::preview()
{
    if (!m_course)
        return;
    const std::weak_ptr<ZebCourseModel> weak = m_course;
    m_course->refreshCourseInfoWithCompleteBlock([weak](bool, const QString &, const QVariantMap &) {
        const ZebCourseModelPtr course = weak.lock();
        if (!course || course->videoStatus != 1 || course->videoUrl.isEmpty())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [course] {
                if (AppDelegate *delegate = AppDelegate::current())
                    delegate->showPlayer(course);
            },
            Qt::QueuedConnection);
    });
}

void ZebMainCollectionItem::deleteCourse()
{
    if (!m_course || !m_course->zeb_local || m_course->publishStatus == 1 || !window())
        return;
    // A draft's recording exists nowhere else: ask first, naming it.
    const ZebCourseModelPtr course = m_course;
    QPointer<QWidget> window(this->window());
    AlertQueue::shared().post(QStringLiteral("删除课程"),
                              QStringLiteral("确定删除本地课程《%1》吗？删除后无法恢复。").arg(course->title),
                              std::nullopt, {QStringLiteral("删除"), QStringLiteral("取消")},
                              AlertQueue::Style::Warning, window.data(), [window, course](int response) {
                                  if (response != AlertQueue::kFirstButtonResponse)
                                      return;
                                  ZNCourseManager::getInstance().deleteLocalCourse(course);
                                  // The list drops the card; the toast goes to the window.
                                  if (window)
                                      showMessage(window.data(), QStringLiteral("已删除"), true, 3);
                                  NotificationCenter::defaultCenter().post(ZebNotificationMainRecordShouldReloadData);
                              });
}

void ZebMainCollectionItem::shareWithIsLiving()
{
    if (m_course && window())
        ZebCourseSheets::showQrcodePanel(window(), m_course, false, false);
}

void ZebMainCollectionItem::menuButtonOnClicked()
{
    if (!networkCheck())
        return;
    m_menuButton->setDown(false);
    if (!m_course || !m_menu)
        return;
    m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, 0)));
}

void ZebMainCollectionItem::shareButtonOnClicked()
{
    if (!networkCheck())
        return;
    m_shareButton->setDown(false);
    if (m_course && window())
        ZebCourseSheets::showQrcodePanel(window(), m_course, false, false);
}

void ZebMainCollectionItem::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate)
{
    reloadListsAfterEdit().courseEditFinished(course, isLocal, isCreate);
}

void ZebMainCollectionItem::mouseReleaseEvent(QMouseEvent *event)
{
    ZebFlipableCollectionViewItem::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onClicked();
}

void ZebMainCollectionItem::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_course && m_menu)
        m_menu->popup(event->globalPos());
}
