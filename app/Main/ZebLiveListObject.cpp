/*
 * Fills the live course page from the course cache and refreshes it from the service. The grid is
 * built around m_statusArray: the position is the grid section, the value is the course status,
 * and a leading 0 stands for the title section. Item counts, cards, headers and the more button
 * look sections up there, so the array is rebuilt before each grid reload. Appearing draws the
 * cached courses, then sends one request per status, and each answer rebuilds the grid from a
 * queued event. Callbacks hold the page weakly, so a late answer redraws nothing once it is gone.
 */
#include "Main/ZebLiveListObject.h"

#include "Kit/AlertQueue.h"
#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"
#include "Shell/ZebAppleCommentManager.h"
#include "Shell/ZebNotificationNames.h"
#include "Shell/ZebWorkspace.h"
#include "Course/ZNCourseManager.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/ZebAssets.h"
#include "Shell/ZebCourseSheets.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Kit/ZebToastView.h"
#include "Main/CourseListNotice.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace {

const QString kNextCommentDate = QStringLiteral("nextCommentDate");
// Seconds, the unit addSecs takes: 30 × 86400 = 2592000, and below 90 × 86400 = 7776000.
constexpr qint64 kThirtyDays = 2592000;
constexpr qint64 kNinetyDays = 7776000;

std::function<QDateTime()> &reviewClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime reviewNow()
{
    return reviewClock() ? reviewClock()() : QDateTime::currentDateTime();
}

// Used in log lines: the classroom, then a space and its title if there is a classroominfo.
// Without a user the text is empty.
QString classroomText()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!user)
        return {};
    return user->classroom + (user->classroominfo ? QStringLiteral(" ") + user->classroominfo->title : QString());
}

} // namespace

std::shared_ptr<ZebLiveListObject> ZebLiveListObject::make(ZebMainDetailViewController *root)
{
    // The private constructor is out of reach for std::make_shared, hence the plain new. The
    // shared owner has to exist before weak_from_this can give callbacks a usable reference.
    return makePage(std::shared_ptr<ZebLiveListObject>(new ZebLiveListObject), root);
}

void ZebLiveListObject::viewDidLoad()
{
    loadPage(QStringLiteral("直播课"), QStringLiteral("创建直播课"));
}

void ZebLiveListObject::viewWillAppear()
{
    // Observed only while the page is on screen; it catches up when it appears again.
    observe(this, ZNNotificationDidChangeClassroom, &ZebLiveListObject::classroomWasSwitching);
    observe(this, ZebNotificationMainShouldReloadData, &ZebLiveListObject::reloadLocalDataAndReresh);
    observe(this, ZNNotificationDidOpen, &ZebLiveListObject::refreshData);
    observe(this, ZNNotificationDidChangeUserInfo, &ZebLiveListObject::reloadLocalDataAndReresh);
    reloadFromCache();
}

void ZebLiveListObject::viewDidAppear()
{
    refreshData();
    checkReviewPrompt();
}

void ZebLiveListObject::setReviewClock(std::function<QDateTime()> clock)
{
    reviewClock() = std::move(clock);
}

void ZebLiveListObject::checkReviewPrompt()
{
    if (!ZebAppleCommentManager::shared().didStopLive)
        return;
    // There is no system prompt to hand over to: without a page to send the user to, no
    // prompt at all.
    if (!OrvalisConfig::writeReviewUrl().isValid() || OrvalisConfig::writeReviewUrl().isEmpty())
        return;
    // A missing or unreadable date lets the prompt through. A date equal to the current time still
    // holds it back; it must lie strictly in the past.
    const QVariant stored = QSettings().value(kNextCommentDate);
    const QDateTime next = stored.toDateTime();
    if (stored.isValid() && next.isValid() && next >= reviewNow())
        return;
    if (!m_root || !m_root->window() || !m_root->isVisible())
        return;
    // The prompt runs from an event of its own, and by then the page or its window may be gone.
    // Both are therefore held without owning them and checked again.
    QPointer<QWidget> window = m_root->window();
    const std::weak_ptr<ZebLiveListObject> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, window] {
            if (const auto self = weak.lock(); self && window)
                self->showReviewPrompt(window);
        },
        Qt::QueuedConnection);
}

void ZebLiveListObject::showReviewPrompt(QWidget *window)
{
    AlertQueue::shared().post(
        QStringLiteral("邀请你评分"), QStringLiteral("你的鼓励，是我们前行的动力"), assetImage(QStringLiteral("M-logo")),
        {QStringLiteral("去鼓励一下"), QStringLiteral("以后再说")}, AlertQueue::Style::Informational, window,
        [](int response) {
            // The wait is counted from the moment of the answer. Any response other than the first
            // button stores the shorter one.
            QSettings settings;
            if (response == AlertQueue::kFirstButtonResponse) {
                settings.setValue(kNextCommentDate, reviewNow().addSecs(kNinetyDays));
                // Written out before the address is opened, so the new date doesn't depend on a
                // later, automatic save.
                settings.sync();
                ZebWorkspace::openURL(OrvalisConfig::writeReviewUrl());
                return;
            }
            settings.setValue(kNextCommentDate, reviewNow().addSecs(kThirtyDays));
            settings.sync();
        });
}

// The cache reloads first and the page is then redrawn from it. No request is sent from here;
// reloadLocalDataAndReresh adds that step for a signed-in user.
void ZebLiveListObject::classroomWasSwitching()
{
    ZNCourseManager::getInstance().reload();
    later(this, &ZebLiveListObject::reloadFromCache);
}

void ZebLiveListObject::reloadLocalDataAndReresh()
{
    if (!ZNUserInfoMgr::getInstance().isLogined())
        return;
    classroomWasSwitching();
    refreshData();
}

// A status without cached courses gets no section. With two upcoming, no running and five ended
// courses the result is {0, 1, 3}, so grid section 2 shows status 3.
void ZebLiveListObject::rebuildStatusArray()
{
    m_statusArray = {0};
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    for (int status : {1, 2, 3}) {
        if (cache.getLiveCourseCountWithStatus(status) != 0)
            m_statusArray.append(status);
    }
}

void ZebLiveListObject::reloadFromCache()
{
    if (!m_root)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    bool hasCourses = false;
    for (int status : {1, 2, 3}) {
        if (cache.getLiveCourseCountWithStatus(status) != 0) {
            hasCourses = true;
            break;
        }
    }
    m_root->placeholderView()->setVisible(!hasCourses);
    m_root->containerView()->setVisible(hasCourses);
    rebuildStatusArray();
    m_root->collectionView()->reload();
}

// Unlike reloadFromCache, this shows the grid even when the cache holds no courses: m_statusArray
// is then {0} and just the title section with its add tile remains. Failed answers end up here
// too.
void ZebLiveListObject::showFetchedCourses()
{
    if (!m_root)
        return;
    m_root->placeholderView()->hide();
    m_root->containerView()->show();
    rebuildStatusArray();
    m_root->collectionView()->reload();
}

void ZebLiveListObject::refreshData()
{
    qCInfo(lcCourseList).noquote() << QStringLiteral("准备刷新课程列表");
    const std::weak_ptr<ZebLiveListObject> weak = weak_from_this();
    qCInfo(lcCourseList).noquote() << QStringLiteral("准备刷新课程列表%1").arg(classroomText());
    const QList<std::pair<int, QString>> statuses{{2, QStringLiteral("进行中课程列表拉取失败")},
                                                   {3, QStringLiteral("已结束课程列表拉取失败")},
                                                   {1, QStringLiteral("预告课程列表拉取失败")}};
    // One notice for the refresh, however many of its three lists show old courses.
    auto toldOld = std::make_shared<bool>(false);
    for (const auto &[status, failure] : statuses) {
        // A named copy, because a C++17 lambda can't capture a structured binding.
        const QString failureText = failure;
        ZNCourseManager::getInstance().getLiveCoursesWithStartIndex(
            0, 30, quint64(status), true, [weak, failureText, toldOld](bool success, qint64 count) {
                if (!success)
                    qCWarning(lcCourseList).noquote() << failureText + classroomText();
                // A failure with a count of zero or more is treated as old courses being on show;
                // a failure with a negative count gives no notice.
                const bool old = !success && count >= 0;
                // The page is rebuilt from an event of its own, after the answer.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, old, toldOld] {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        self->showFetchedCourses();
                        // The three answers share toldOld. If two of them fail with old courses,
                        // the first turns it from false to true and shows the notice; the second
                        // reads true and stays silent.
                        if (old && !std::exchange(*toldOld, true) && self->m_root)
                            tellOldCourses(self->m_root.data());
                    },
                    Qt::QueuedConnection);
            });
    }
}

void ZebLiveListObject::rowLengthChanged()
{
    rebuildStatusArray();
    ZebMainListObject::rowLengthChanged();
}

void ZebLiveListObject::showMoreCourses(int section)
{
    if (!m_root)
        return;
    // A header's callback keeps the index it was built with, and m_statusArray may have become
    // shorter since. The range is checked first because at() requires a valid index.
    if (section >= m_statusArray.size() || section < 0) {
        showMessage(m_root.data(), QStringLiteral("跳转失败"), false, 3);
        qCWarning(lcCourseList).noquote() << QStringLiteral("跳转窗口失败，直播 - %1").arg(section);
        return;
    }
    const int status = m_statusArray.at(section);
    openDetailList(ListViewControllerType::live, status >= 1 && status <= 3 ? status : 0);
}

int ZebLiveListObject::numberOfSectionsInGrid(SectionedGridView *)
{
    return int(m_statusArray.size());
}

// With a limit of 4, for example, 12 cached courses give 4 cards and 3 give 3. A count of 0,
// possible if the cache was emptied after m_statusArray was built, still gives 1.
int ZebLiveListObject::numberOfItemsInSection(SectionedGridView *, int section)
{
    if (section == 0)
        return 1;
    const qint64 n = qint64(ZNCourseManager::getInstance().getLiveCourseCountWithStatus(m_statusArray.value(section)));
    return int(std::min<qint64>(m_maxNumberOfItems, std::max<qint64>(n, 1)));
}

QWidget *ZebLiveListObject::itemForIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    if (indexPath.section == 0)
        return addTile(ZebCourseAddType::live, QStringLiteral("创建直播课"));
    auto *card = new ZebMainCollectionItem;
    card->setCourse(ZNCourseManager::getInstance().getLiveCourseWithIndex(quint64(indexPath.item),
                                                                          quint64(m_statusArray.value(indexPath.section))));
    QPalette palette = card->titleLabel()->palette();
    palette.setColor(QPalette::WindowText, QColor(0x30, 0x30, 0x33));
    card->titleLabel()->setPalette(palette);
    return card;
}

QWidget *ZebLiveListObject::headerForSection(SectionedGridView *, int section)
{
    if (section == 0)
        return titleHeader(QStringLiteral("直播课"));
    const int status = m_statusArray.value(section);
    static const QHash<int, std::pair<QString, QString>> looks{
        {1, {QStringLiteral("预告中"), QStringLiteral("M-clock")}},
        {2, {QStringLiteral("进行中"), QStringLiteral("M-flash")}},
        {3, {QStringLiteral("已结束"), QStringLiteral("M-end")}},
    };
    const auto look = looks.value(status);
    const std::weak_ptr<ZebLiveListObject> weak = weak_from_this();
    // The comparison is strict: with a limit of 4, four courses give false and five give true, so
    // the flag is set just when some courses don't fit in the row.
    return sectionHeader(look.first, look.second,
                         ZNCourseManager::getInstance().getLiveCourseCountWithStatus(status) >
                             quint64(m_maxNumberOfItems),
                         [weak, section] {
                             if (auto self = weak.lock())
                                 self->showMoreCourses(section);
                         });
}

QSize ZebLiveListObject::sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    return indexPath.section == 0 ? QSize(kItemWidth, 76) : QSize(kItemWidth, 183);
}

void ZebLiveListObject::placeholderButtonDidOnClicked(QPushButton *)
{
    // The network check applies while the page is on screen; otherwise the method goes straight on
    // to the draft.
    if (m_root && m_root->window() && m_root->isVisible() && !ZNWebSocketMgr::standard().isNetworkEnable()) {
        showMessage(m_root.data(), QStringLiteral("网络异常，请检查网络。"), false, 3);
        return;
    }
    const ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
    if (!draft)
        return;
    draft->liveType = 1;
    ZebCourseSheets::showCourseForm(ZebCourseSheets::Form::live, m_root ? m_root->window() : nullptr, draft, true,
                                    this, this);
}

// A missing course or a room ID below 1 is ignored. A course that isn't local also causes a new
// fetch, and both kinds are then opened.
void ZebLiveListObject::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool)
{
    if (!course || course->roomID < 1)
        return;
    if (!isLocal)
        later(this, &ZebLiveListObject::refreshData);
    openEditedCourse(course, isLocal);
}
