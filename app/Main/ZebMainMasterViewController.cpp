/*
 * Builds the main window's side bar, with the user's picture and name, a classroom picker and
 * three tabs, and keeps it in step with the signed-in user. While shown it observes notifications
 * that make it fetch the classroom list again or redraw the user elements. A chosen classroom is
 * stored at once, announced, then sent to the service; a refusal or timeout puts the earlier one
 * back and announces again. The user data is shared through ZNUserInfoMgr and replaced by silent
 * copies, so the code that changes it decides when to post. Much of the work is queued to a later
 * turn of the event loop.
 */
#include "Main/ZebMainMasterViewController.h"

#include "Shell/AppLogging.h"
#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "WebSocketMgr/ZNRequestItem.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebImageLoader.h"
#include "Main/ZebMainDetailViewController.h"
#include "Main/ZebMainViewController.h"
#include "Shell/ZebNotificationNames.h"
#include "Kit/Buttons/ZebPopupListButton.h"
#include "Kit/ZebToastView.h"
#include "Login/ZebUserinfoViewController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTransform>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarSide = 40;

QPushButton *tabButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    // Unselected tabs on the side bar's own grey, the selected one darker.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; text-align: left; padding-left: 18px;"
                                         " color: #303033; font-size: 14px; background: #F6F6F6; }"
                                         "QPushButton:checked { background: #D2D2D2; }"));
    return button;
}

// The avatar clipped to a circle of the view's size.
QImage roundAvatar(const QImage &image)
{
    const qreal dpr = 2.0;
    // The buffer is 80 x 80 pixels. Its pixel ratio is set only after painting, so the painter
    // works in plain pixel coordinates and the finished picture shows at 40 x 40.
    QImage out(int(kAvatarSide * dpr), int(kAvatarSide * dpr), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, out.width(), out.height()));
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, out.width(), out.height()),
                image.scaled(out.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

QString classroomDescription(const ZebClassroomInfo &c)
{
    return c.ID + QLatin1Char(' ') + c.title;
}

// The signed-in user with `classroom` as its current classroom, stored without telling
// anyone (the callers decide what to announce).
void putUserClassroom(const ZebClassroomInfo &classroom)
{
    ZNUserInfoMgr &holder = ZNUserInfoMgr::getInstance();
    const auto user = holder.userInfo();
    if (!user)
        return;
    // The change goes into a copy, so whoever still holds the earlier user object keeps seeing
    // consistent old values.
    auto changed = std::make_shared<ZebUserInfoModel>(*user);
    changed->classroom = classroom.ID;
    changed->classroominfo = classroom;
    holder.setUserInfo(changed, false);
}

// The classrooms of a "Classroom.Get.Items" answer, or none when its shape is not a list of
// objects.
std::optional<QList<ZebClassroomInfo>> classroomsOf(bool success, const QVariantMap &message)
{
    // An empty list is a valid answer and differs from none: it replaces the classrooms held so
    // far, while none leaves them alone. One entry of the wrong type rejects the whole answer, so
    // a partial list never gets through.
    const QVariant v = message.value(QStringLiteral("v"));
    if (!success || v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant data = v.toMap().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<ZebClassroomInfo> list;
    for (const QVariant &entry : data.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        list.append(ZebClassroomInfo::fromJson(QJsonObject::fromVariantMap(entry.toMap())));
    }
    return list;
}

// Needs both the request's own success flag and a "ret" of 0 in the answer. A missing "v" or "ret"
// also reads as 0, so then the flag alone decides.
bool answerSucceeded(bool success, const QVariantMap &message)
{
    const QVariantMap v = message.value(QStringLiteral("v")).toMap();
    return success && v.value(QStringLiteral("ret")).toLongLong() == 0;
}

} // namespace

ZebMainMasterViewController::ZebMainMasterViewController(ZebMainViewController *main, QWidget *parent)
    : QWidget(parent)
    , m_main(main)
{
    setObjectName(QStringLiteral("ZebMainMasterViewController"));
    // A QWidget subclass paints no style sheet background without this attribute. The selector
    // below matches by object name, which keeps the grey from applying to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#ZebMainMasterViewController { background: #F6F6F6; }"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 22, 14, 18);
    column->setSpacing(6);

    auto *userRow = new QHBoxLayout;
    userRow->setSpacing(10);
    m_userImageView = new QLabel(this);
    m_userImageView->setObjectName(QStringLiteral("userImageView"));
    m_userImageView->setFixedSize(kAvatarSide, kAvatarSide);
    userRow->addWidget(m_userImageView);
    m_userNameLabel = new QLabel(this);
    m_userNameLabel->setObjectName(QStringLiteral("userNameLabel"));
    // A QLabel guesses the format by default, so a nick that looks like markup would be rendered
    // as rich text.
    m_userNameLabel->setTextFormat(Qt::PlainText);
    m_userNameLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 15px; font-weight: bold;"));
    userRow->addWidget(m_userNameLabel, 1);
    column->addLayout(userRow);
    column->addSpacing(12);

    auto *classroomRow = new QHBoxLayout;
    classroomRow->setSpacing(6);
    m_classroomButton = new ZebPopupListButton(this);
    m_classroomButton->setObjectName(QStringLiteral("classroomButton"));
    m_classroomButton->titleLabel()->setObjectName(QStringLiteral("classroomLabel"));
    m_classroomButton->titleLabel()->setTextFormat(Qt::PlainText);
    m_classroomButton->setFixedHeight(32);
    classroomRow->addWidget(m_classroomButton, 1);
    m_refreshButton = new QPushButton(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setFixedSize(24, 24);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setFlat(true);
    m_refreshButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_refreshPixmap = QPixmap::fromImage(assetImage(QStringLiteral("cp_resource_refresh"), 2.0));
    m_refreshButton->setIcon(QIcon(m_refreshPixmap));
    m_refreshButton->setIconSize(QSize(16, 16));
    m_refreshButton->setToolTip(QStringLiteral("刷新"));
    classroomRow->addWidget(m_refreshButton);
    column->addLayout(classroomRow);
    column->addSpacing(14);

    m_liveButton = tabButton(QStringLiteral("直播课程"), QStringLiteral("liveButton"), this);
    m_recordButton = tabButton(QStringLiteral("录播课程"), QStringLiteral("recordButton"), this);
    m_userButton = tabButton(QStringLiteral("个人中心"), QStringLiteral("userButton"), this);
    // A button group is exclusive by default: checking one tab unchecks the one checked before.
    auto *tabs = new QButtonGroup(this);
    for (QPushButton *tab : {m_liveButton, m_recordButton, m_userButton}) {
        tabs->addButton(tab);
        column->addWidget(tab);
    }
    column->addStretch(1);

    // The refresh spin: one turn in 0.8 s, ten turns at most (a loaded list stops it).
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(800);
    m_spin->setLoopCount(10);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        QTransform turn;
        turn.rotate(value.toDouble());
        // Each frame turns the original picture, not the previous frame, so the blur of resampling
        // does not build up. At 45 degrees a picture 32 pixels wide comes back about 45 wide, and
        // some 6 pixels go from each side.
        QPixmap turned = m_refreshPixmap.transformed(turn, Qt::SmoothTransformation);
        // Rotation grows the picture; cut it back around its centre so it turns in place.
        const QRect keep((turned.width() - m_refreshPixmap.width()) / 2, (turned.height() - m_refreshPixmap.height()) / 2,
                         m_refreshPixmap.width(), m_refreshPixmap.height());
        turned = turned.copy(keep);
        // The cut above is measured in device pixels; the ratio is set again so that the frame
        // shows at the same size as the resting icon.
        turned.setDevicePixelRatio(m_refreshPixmap.devicePixelRatio());
        m_refreshButton->setIcon(QIcon(turned));
    });
    // Reached when all ten turns have run, after 8 s. A stop in the middle does not emit finished,
    // so stopRefreshSpin() puts the icon back itself.
    connect(m_spin, &QVariantAnimation::finished, this, [this] { m_refreshButton->setIcon(QIcon(m_refreshPixmap)); });

    connect(m_liveButton, &QPushButton::clicked, this, &ZebMainMasterViewController::onLiveClicked);
    connect(m_recordButton, &QPushButton::clicked, this, &ZebMainMasterViewController::onRecordClicked);
    connect(m_userButton, &QPushButton::clicked, this, &ZebMainMasterViewController::onUserClicked);
    connect(m_refreshButton, &QPushButton::clicked, this, &ZebMainMasterViewController::onClassroomRefreshClicked);
    m_classroomButton->setTarget(this);
    m_classroomButton->setAction([this](ZebPopupListButton *) { onClassroomClicked(); });
}

ZebMainMasterViewController::~ZebMainMasterViewController()
{
    // A bar destroyed while it is showing still has its observers registered, so they are removed
    // here as well.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- life cycle

void ZebMainMasterViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from minimised sends another show event while the observers are still in
    // place. The flag keeps them from being registered twice.
    if (!m_observing)
        viewWillAppear();
    // Queued so that selectedIndex() is read after the handler that caused the showing has
    // finished.
    QMetaObject::invokeMethod(this, &ZebMainMasterViewController::updateTabButtons, Qt::QueuedConnection);
}

void ZebMainMasterViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance on minimising. The bar then
    // goes on observing, so changes made meanwhile are not missed.
    if (!event->spontaneous() && m_observing)
        viewWillDisappear();
}

// Shows the user, fetches the classrooms and starts observing; viewWillDisappear() undoes the last
// of these. The fetch is needed on each appearance, because notifications posted while the bar was
// hidden did not reach it.
void ZebMainMasterViewController::viewWillAppear()
{
    m_observing = true;
    setupUIElement();
    loadClassroomList();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QPointer<ZebMainMasterViewController> self(this);
    center.addObserver(this, ZNNotificationDidOpen, [self](const QVariantMap &) {
        if (self)
            self->loadClassroomList();
    });
    // A changed user can mean a changed classroom, so the list is fetched as well as the labels
    // redrawn. switchClassroom() and a failed switch both end up here through their posts.
    center.addObserver(this, ZNNotificationDidChangeUserInfo, [self](const QVariantMap &) {
        if (!self)
            return;
        self->loadClassroomList();
        self->setupUIElement();
    });
    // Only the labels depend on this one; the classroom list is not fetched again.
    center.addObserver(this, ZNNotificationDidChangeClassroom, [self](const QVariantMap &) {
        if (self)
            self->setupUIElement();
    });
}

void ZebMainMasterViewController::viewWillDisappear()
{
    m_observing = false;
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- user elements

void ZebMainMasterViewController::setupUIElement()
{
    // Queued, so the user is read when the redraw runs and the labels show the latest stored
    // value, even if it changes again after this call.
    QMetaObject::invokeMethod(this, &ZebMainMasterViewController::showUserElements, Qt::QueuedConnection);
}

void ZebMainMasterViewController::showUserElements()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    // The title empties when there is no user or no classroom. The picture and name are left as
    // they were when there is no user, because the method returns before reaching them.
    const QString title = user && user->classroominfo ? user->classroominfo->title : QString();
    if (title.isEmpty())
        m_classroomButton->titleLabel()->clear();
    else
        m_classroomButton->setTitle(title);
    if (!user)
        return;
    ZebImageLoader::shared().showInLabel(m_userImageView, user->userpic, roundAvatar);
    m_userNameLabel->setText(user->nick);
}

// ---- tabs

void ZebMainMasterViewController::onLiveClicked()
{
    if (m_main)
        m_main->showDetail(m_main->liveVC());
    // Comes after showDetail(), because the tabs are set from the page the main window then
    // reports. A click has already checked its own button, whether or not the page changed.
    updateTabButtons();
}

void ZebMainMasterViewController::onRecordClicked()
{
    if (m_main)
        m_main->showDetail(m_main->recordVC());
    updateTabButtons();
}

void ZebMainMasterViewController::onUserClicked()
{
    if (m_main)
        m_main->showDetail(m_main->userVC());
    updateTabButtons();
}

// Follows the main window's selectedIndex() and not the click, so the tabs also come out right
// when the page was changed from elsewhere. An index other than live or record falls to the user
// tab.
void ZebMainMasterViewController::updateTabButtons()
{
    for (QPushButton *tab : {m_liveButton, m_recordButton, m_userButton})
        tab->setChecked(false);
    if (!m_main)
        return;
    switch (m_main->selectedIndex()) {
    case ZebMainViewController::SelectedIndex::live:
        m_liveButton->setChecked(true);
        break;
    case ZebMainViewController::SelectedIndex::record:
        m_recordButton->setChecked(true);
        break;
    default:
        m_userButton->setChecked(true);
        break;
    }
}

// ---- classrooms

void ZebMainMasterViewController::loadClassroomList()
{
    qCInfo(lcCourseList).noquote() << QStringLiteral("loadClassroomList() %1 - 拉取讲堂列表").arg(__LINE__);
    QPointer<ZebMainMasterViewController> self(this);
    ZNAPIHelper::classroomInfoGetItemsCompleteBlock(
        [self](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            const auto list = classroomsOf(success, message);
            if (!list) {
                qCWarning(lcCourseList).noquote() << QStringLiteral("loadClassroomList() %1 - 拉取讲堂列表失败").arg(__LINE__);
                return;
            }
            qCInfo(lcCourseList).noquote() << QStringLiteral("loadClassroomList() %1 - 拉取讲堂列表成功").arg(__LINE__);
            QString names;
            for (const ZebClassroomInfo &c : *list)
                names += classroomDescription(c) + QStringLiteral(", ");
            qCInfo(lcCourseList).noquote() << QStringLiteral("loadClassroomList() %1 - %2").arg(__LINE__).arg(names);
            const QList<ZebClassroomInfo> classrooms = *list;
            // The list is copied into a queued call, so the widget and the shared classrooms
            // change on the widget's own thread and outside the request's callback.
            QMetaObject::invokeMethod(
                self.data(),
                [self, classrooms] {
                    if (!self)
                        return;
                    ZNUserInfoMgr::getInstance().setClassrooms(classrooms);
                    self->m_classroomInfoList = classrooms;
                    self->reloadClassroomButton();
                },
                Qt::QueuedConnection);
            // The delay keeps the icon turning for a second after the answer, so a very quick
            // reply is still noticeable. Loads that started no spin come through here too, where
            // stopping has no effect beyond setting the resting icon.
            QTimer::singleShot(1000, self.data(), [self] {
                if (self)
                    self->stopRefreshSpin();
            });
        },
        [](const ZNRequestItem &) { qCWarning(lcCourseList).noquote() << QStringLiteral("loadClassroomList() %1 - 拉取讲堂列表超时").arg(__LINE__); });
}

void ZebMainMasterViewController::reloadClassroomButton()
{
    // Emptied first, so an empty list leaves no old classrooms to pick from. The title is not
    // touched in that case.
    m_classroomButton->setClassroomItems({});
    if (m_classroomInfoList.isEmpty())
        return;
    QList<ZebClassroomInfo> items;
    for (const ZebClassroomInfo &classroom : std::as_const(m_classroomInfoList)) {
        items.append(classroom);
        // The picker is given the growing list on each pass, so a classroom is already among its
        // items when it gets selected. With A, B (current) and C it receives A, then A and B,
        // selects B, and then receives all three.
        m_classroomButton->setClassroomItems(items);
        if (!classroom.current)
            continue;
        // When several are flagged current, the last one wins.
        m_currentClassroomInfo = classroom;
        syncCurrentClassroom();
        m_classroomButton->setTitle(classroom.title);
        m_classroomButton->setSelectedClassroom(classroom);
    }
}

// Brings the stored user in line with m_currentClassroomInfo. Nothing happens when the IDs already
// agree, so repeated list loads do not ask for the classroom details each time. The store is
// silent, since announcing the change from a list load would make this bar fetch the list again.
void ZebMainMasterViewController::syncCurrentClassroom()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!m_currentClassroomInfo || m_currentClassroomInfo->ID.isEmpty() || !user)
        return;
    if (m_currentClassroomInfo->ID == user->classroom)
        return;
    putUserClassroom(*m_currentClassroomInfo);
    ZNUserInfoMgr::getInstance().refreshClassroomInfo();
}

// True means that the user has been warned and the caller should give up. False does not prove
// that the network works: a bar that is hidden or has no window also gets false, without a check.
bool ZebMainMasterViewController::networkUnusable()
{
    if (!window() || !isVisible() || ZNWebSocketMgr::standard().isNetworkEnable())
        return false;
    showMessage(window(), QStringLiteral("网络异常，请检查网络。"), false, 3);
    return true;
}

void ZebMainMasterViewController::onClassroomClicked()
{
    const std::optional<ZebClassroomInfo> selected = m_classroomButton->selectedClassroom();
    if (!selected)
        return;
    if (networkUnusable())
        return;
    // The picker's selection is looked up in the bar's own list, and that entry is used from here
    // on. A classroom no longer in the list is ignored.
    const auto found = std::find(m_classroomInfoList.cbegin(), m_classroomInfoList.cend(), *selected);
    if (found == m_classroomInfoList.cend())
        return;
    const ZebClassroomInfo classroom = *found;
    // The classroom to go back to is the one held before the sync below makes the chosen
    // one the user's already.
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    // For example, going from A to B: previous holds A, the sync stores B in the user, and only
    // this copy of A lets a failed switch return to it.
    const std::optional<ZebClassroomInfo> previous = user ? user->classroominfo : std::nullopt;
    m_currentClassroomInfo = classroom;
    syncCurrentClassroom();
    switchClassroom(classroom, previous);
}

void ZebMainMasterViewController::switchClassroom(const ZebClassroomInfo &classroom)
{
    // The stored classroom serves as the one to go back to, so this overload must be called before
    // the new classroom is written to the user.
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    switchClassroom(classroom, user ? user->classroominfo : std::nullopt);
}

void ZebMainMasterViewController::switchClassroom(const ZebClassroomInfo &classroom,
                                                  const std::optional<ZebClassroomInfo> &previous)
{
    // Stored before the service has answered, so the observers notified below already read the new
    // classroom. The failure paths have to undo it.
    putUserClassroom(classroom);
    // Observers reload once this handler has finished: this bar fetches the classroom list
    // again, the course lists reload for the new classroom.
    QMetaObject::invokeMethod(
        this, [] { NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo); },
        Qt::QueuedConnection);
    qCInfo(lcCourseList).noquote() << QStringLiteral("switchClassroom(to:) %1 - 准备切换讲堂").arg(__LINE__);
    QPointer<ZebMainMasterViewController> self(this);
    ZNAPIHelper::classroomPostChange(
        classroom.ID,
        [self, classroom, previous](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            if (answerSucceeded(success, message)) {
                qCInfo(lcCourseList).noquote() << QStringLiteral("切换讲堂成功%1").arg(classroomDescription(classroom));
                // The stored classroom is already the chosen one, so success needs no new
                // announcement here, just its details read again.
                ZNUserInfoMgr::getInstance().refreshClassroomInfo();
                return;
            }
            qCWarning(lcCourseList).noquote() << QStringLiteral("切换讲堂失败%1").arg(classroomDescription(classroom));
            // The service's own text, when there is one, follows the general message after a
            // full-width colon; blank text counts as none.
            const QString reason =
                message.value(QStringLiteral("v")).toMap().value(QStringLiteral("err")).toString().trimmed();
            self->classroomSwitchFailed(previous, reason.isEmpty() ? kSwitchFailed
                                                                   : kSwitchFailed + QStringLiteral("：") + reason);
        },
        [self, classroom, previous](const ZNRequestItem &) {
            // Unconfirmed is not switched: the lists would show one classroom while the
            // service keeps the other.
            qCWarning(lcCourseList).noquote() << QStringLiteral("切换讲堂超时%1").arg(classroomDescription(classroom));
            if (self)
                self->classroomSwitchFailed(previous, kSwitchFailed + QStringLiteral("：") + TimeOutPrompt);
        });
}

// Shared end of a refused and an unanswered switch: shows the message, then restores the earlier
// classroom. Without an earlier one the message is all that happens, and the chosen classroom
// stays stored.
void ZebMainMasterViewController::classroomSwitchFailed(const std::optional<ZebClassroomInfo> &previous,
                                                        const QString &text)
{
    if (window())
        showMessage(window(), text, false, 3);
    if (!previous)
        return;
    // Back to the classroom held before, announced like the switch so that the lists follow.
    QPointer<ZebMainMasterViewController> self(this);
    // Queued on the same receiver as the announcement in switchClassroom(), which was posted
    // earlier and is therefore delivered first. The last state the observers hear about is the
    // restored one.
    QMetaObject::invokeMethod(
        this,
        [self, previous] {
            if (!self)
                return;
            putUserClassroom(*previous);
            self->m_currentClassroomInfo = previous;
            self->syncCurrentClassroom();
            self->m_classroomButton->setTitle(previous->title);
            self->m_classroomButton->setSelectedClassroom(*previous);
            // Posted after the user and the picker have been put back, because observers read the
            // stored user when they are told.
            NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo);
        },
        Qt::QueuedConnection);
}

// ---- refresh

bool ZebMainMasterViewController::isRefreshSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void ZebMainMasterViewController::startRefreshSpin()
{
    // start() does nothing on a running animation, so without the stop a second click would not
    // begin the ten turns afresh.
    m_spin->stop();
    m_spin->start();
}

void ZebMainMasterViewController::stopRefreshSpin()
{
    m_spin->stop();
    m_refreshButton->setIcon(QIcon(m_refreshPixmap));
}

// Reloads the classrooms at once and the course lists a turn later, ending on the live page
// scrolled to its top. With no usable network it stops after the warning, before the spin starts.
void ZebMainMasterViewController::onClassroomRefreshClicked()
{
    if (networkUnusable())
        return;
    startRefreshSpin();
    loadClassroomList();
    if (!m_main)
        return;
    QPointer<ZebMainMasterViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->m_main)
                return;
            ZebMainViewController *main = self->m_main;
            // Showing comes first: a pane is loaded by its first showing, and containerView() is
            // null until it has been built.
            main->showDetail(main->liveVC());
            main->liveVC()->containerView()->scrollToPoint(QPointF(0, 0));
            self->updateTabButtons();
            // ZebMainListObject drops its observers when its page disappears, so the reload is
            // posted after the live page has been brought up.
            NotificationCenter::defaultCenter().post(ZebNotificationMainShouldReloadData);
            NotificationCenter::defaultCenter().post(ZebNotificationMainRecordShouldReloadData);
        },
        Qt::QueuedConnection);
}
