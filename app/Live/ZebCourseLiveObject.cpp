#include "Live/ZebCourseLiveObject.h"

#include "Shell/ZebNotificationNames.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <algorithm>

#include "Kit/HoursMinutesSeconds.h"
#include "Live/ZebPublishFrameSource.h"

#include "Kit/AlertQueue.h"
#include "Live/DisplaySleepInhibitor.h"
#include "Media/MediaAuthorization.h"
#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Course/ZNCourseManager.h"
#include "Live/Session/ZebLiveLog.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Shell/ZebAppleCommentManager.h"
#include "Kit/ZebAssets.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include "Media/ZebCameraCapture.h"
#include "Kit/ZebColors.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Shell/ZebCourseSheets.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebEmptyViewController.h"
#include "Live/ZebLiveStatPanel.h"
#include "Live/Watch/ZebLivingWatchView.h"
#include "Kit/ZebLoadingView.h"
#include "Live/ZebMiniProgramQrcode.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebUserIconListView.h"
#include "Shell/ZebVCObjectManager.h"
#include "Live/ZebWBLivePauseView.h"
#include "Manager/ZebWbVectorManager.h"
#include "Board/ZebWhiteBoardView.h"
#include "Storage/ZWBVectorStorage.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QScreen>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

namespace {

const char *abnormalName(ZebLiveAbnormalType type)
{
    switch (type) {
    case ZebLiveAbnormalType::none:
        return "none";
    case ZebLiveAbnormalType::network:
        return "network";
    case ZebLiveAbnormalType::server:
        return "server";
    case ZebLiveAbnormalType::stream:
        return "stream";
    }
    return "none";
}

QString userLogPrefix(const ZNUserInfoMgr &users)
{
    const auto user = users.userInfo();
    return user ? user->uID + QLatin1Char(' ') + user->nick : QStringLiteral(" ");
}

// The live window's alert when the microphone may not be used.
void showMicrophoneAccessAlert(QWidget *root, const QString &title)
{
    // The screen words it for this desktop: which input device is missing and where to set it.
    if (auto *screen = qobject_cast<ZebCoursePublishViewController *>(root))
        screen->showMicrophoneAccessAlert(title);
}

} // namespace

std::shared_ptr<ZebCourseLiveObject> ZebCourseLiveObject::create(ZebCoursePublishViewController *root,
                                                               const ZebCourseModelPtr &course)
{
    return create(root, course, Dependencies());
}

std::shared_ptr<ZebCourseLiveObject> ZebCourseLiveObject::create(ZebCoursePublishViewController *root,
                                                               const ZebCourseModelPtr &course,
                                                               Dependencies dependencies)
{
    std::shared_ptr<ZebCourseLiveObject> object(new ZebCourseLiveObject(root, course, std::move(dependencies)));
    object->m_registry->append(object);
    if (root)
        root->setDelegate(std::weak_ptr<ZebCoursePublishVCDelegate>(object));
    return object;
}

ZebCourseLiveObject::ZebCourseLiveObject(ZebCoursePublishViewController *root, const ZebCourseModelPtr &course,
                                         Dependencies dependencies)
    : m_root(root)
    , m_course(course ? course : std::make_shared<ZebCourseModel>())
    , m_now(dependencies.now ? std::move(dependencies.now)
                             : [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
    , m_sendStatus(dependencies.sendStatus ? std::move(dependencies.sendStatus)
                                           : StatusSender([](CourseLiveStatusCommand cmd, const QString &room, bool test,
                                                             double window, StatusCompletion done) {
                                                 ZebCourseLiveStatusObject::shared().sendCmd(cmd, room, test, window,
                                                                                             std::move(done));
                                             }))
    , m_stillOwed(dependencies.stillOwed ? std::move(dependencies.stillOwed)
                                         : std::function<CourseLiveStatusCommand(const QString &)>([](const QString &room) {
                                               const auto record = ZebCourseLiveStatusObject::shared().list().value(room);
                                               return record && record->timeIntervel == kUntilTaken ? record->liveStatus
                                                                                                     : CourseLiveStatusCommand::none;
                                           }))
    , m_droppedOverOthersLive(dependencies.droppedOverOthersLive
                                  ? std::move(dependencies.droppedOverOthersLive)
                                  : std::function<CourseLiveStatusCommand(const QString &)>([](const QString &room) {
                                        return ZebCourseLiveStatusObject::shared().takeDroppedOverOthersLive(room);
                                    }))
    , m_connectionOpen(dependencies.connectionOpen ? std::move(dependencies.connectionOpen)
                                                   : std::function<bool()>([] { return ZNWebSocketMgr::standard().isOpen(); }))
    , m_networkEnabled(dependencies.networkEnabled
                           ? std::move(dependencies.networkEnabled)
                           : std::function<bool()>([] { return ZNWebSocketMgr::standard().isNetworkEnable(); }))
    , m_readCourse(dependencies.readCourse ? std::move(dependencies.readCourse)
                                           : CourseReader([](const ZebCourseModelPtr &course,
                                                             std::function<void(const ZebCourseModelPtr &)> done) {
                                                 ZNCourseManager::getInstance().updateCourse(course, std::move(done));
                                             }))
    , m_courseCache(dependencies.courseCache ? dependencies.courseCache : &ZNCourseManager::getInstance())
    , m_notifications(dependencies.notifications ? dependencies.notifications : &NotificationCenter::defaultCenter())
    , m_barrage(dependencies.barrage ? dependencies.barrage : &ZebCourseBarrageManager::shared())
    , m_vectors(dependencies.vectors ? dependencies.vectors : &ZebWbVectorManager::shareManager())
    , m_comments(dependencies.comments ? dependencies.comments : &ZebAppleCommentManager::shared())
    , m_alerts(dependencies.alerts ? dependencies.alerts : &AlertQueue::shared())
    , m_timings(dependencies.timings)
    , m_timer(std::move(dependencies.timer))
    , m_inhibitor(dependencies.inhibitor ? std::move(dependencies.inhibitor) : std::make_unique<DisplaySleepInhibitor>())
    , m_authorization(dependencies.authorization ? dependencies.authorization : &MediaAuthorization::standard())
    , m_users(dependencies.users ? dependencies.users : &ZNUserInfoMgr::getInstance())
    , m_registry(dependencies.registry ? dependencies.registry : &ZebVCObjectManager::shared())
    , m_room(std::move(dependencies.room))
{
    if (!m_room.enter)
        m_room.enter = &ZNAPIHelper::enterRoomWithRoomID;
    if (!m_room.leave)
        m_room.leave = &ZNAPIHelper::leaveLiveRoom;
    if (!m_room.finishCourse)
        m_room.finishCourse = &ZNAPIHelper::courseFinish;
    if (!m_room.count)
        m_room.count = &ZNAPIHelper::getRoomCountRoomID;
    m_coreConfig.reconnectFirstMs = m_timings.reconnectFirstMs;
    m_coreConfig.reconnectCapMs = m_timings.reconnectCapMs;
    m_coreConfig.retryDelayMs = m_timings.retryDelayMs;
    m_coreConfig.clockTickMs = m_timings.clockTickMs;
    m_networkStatus = {
        {ZebRtmpPusher::NetworkStatus::excellent, {QStringLiteral("网络：优"), QStringLiteral("#1BDC28")}},
        {ZebRtmpPusher::NetworkStatus::good, {QStringLiteral("网络：优"), QStringLiteral("#1BDC28")}},
        {ZebRtmpPusher::NetworkStatus::medium, {QStringLiteral("网络：中"), QStringLiteral("#F0F00A")}},
        {ZebRtmpPusher::NetworkStatus::bad, {QStringLiteral("网络：差"), QStringLiteral("#EE3D3D")}},
    };
    m_menu = std::make_unique<QMenu>(QStringLiteral("course"));
    m_teacherCtrl = dependencies.teacherControl ? dependencies.teacherControl(m_course)
                                                : std::make_unique<ZebPlayerTeacherControl>(m_course);
    // The teachers' stage records are the session core's: the control changes them through it.
    // A stage event has no effects, so it is stepped at once, also while an effect is carried out.
    m_teacherCtrl->setStageWriter([this](const LiveSessionCore::Event &event) -> const LiveSessionCore::StageRecords & {
        const LiveSessionCore::Result result = LiveSessionCore::step(m_core, LiveSessionCore::at(event, now()), m_coreConfig);
        Q_ASSERT(result.effects.isEmpty());
        m_core = result.state;
        return m_core.stage;
    });
    m_rtmpPusher = dependencies.publisher ? dependencies.publisher(std::move(dependencies.audioDevices))
                                          : std::make_unique<ZebRtmpPusher>(std::move(dependencies.audioDevices));

    if (m_root) {
        m_root->setCourse(m_course);
        m_root->setResourceManager(new ZebCourseResourceManager(*m_course));
        // The view recorder is not part of this build: its set-up is skipped.
    }
    m_rtmpPusher->setCourse(m_course);
    m_rtmpPusher->setDelegate(this);
    // The live window's picture: the captured board, or the composed picture (board, camera,
    // intro card) while the window moves or the camera fills the stage. Made at the first
    // frame, when the screen has its board and its window.
    QPointer<ZebCoursePublishViewController> screen = m_root;
    auto windowSource = std::make_shared<ZebRtmpPusher::FrameSource>();
    m_rtmpPusher->setFrameSource([screen, windowSource]() -> QImage {
        ZebWhiteBoardView *board = screen ? screen->whiteBoardView() : nullptr;
        if (!board || board->width() <= 0 || board->height() <= 0)
            return QImage();
        if (!*windowSource)
            *windowSource = ZebPublishFrameSource::make(screen->window(), board);
        return (*windowSource)();
    });

    auto addData = [this](ZebCourseLiveControlStatus status, const QString &asset, bool gif, const QString &title,
                          const QString &color) {
        ZebCourseLiveControlData data;
        if (gif) {
            const auto bytes = dataAsset(asset);
            QImage image;
            if (!bytes || !image.loadFromData(*bytes))
                return; // an animation that does not decode is left out
            data.image = image;
        } else {
            data.image = assetImage(asset);
        }
        data.asset = asset;
        data.title = title;
        data.isGif = gif;
        data.color = hexColor(color);
        m_liveControlStatusData.insert(status, data);
    };
    addData(ZebCourseLiveControlStatus::stoped, QStringLiteral("cp_live_stop"), false, QStringLiteral("未直播"),
            QStringLiteral("#303033"));
    addData(ZebCourseLiveControlStatus::connecting, QStringLiteral("cp_live_loading"), true, QStringLiteral("正在连接"),
            QStringLiteral("#F56C6C"));
    addData(ZebCourseLiveControlStatus::connected, QStringLiteral("cp_live_living"), true, QStringLiteral("直播中"),
            QStringLiteral("#F56C6C"));
    addData(ZebCourseLiveControlStatus::pause, QStringLiteral("cp_live_stop"), false, QStringLiteral("直播暂停"),
            QStringLiteral("#303033"));

    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (m_teacherCtrl->isHost())
            menuNeedsUpdate(m_menu.get());
    });
}

ZebCourseLiveObject::~ZebCourseLiveObject()
{
    teardown();
}

// ---------------------------------------------------------------------------------------------
// Fields with observers

void ZebCourseLiveObject::setLiveStatus(CourseLiveStatusCommand status)
{
    feed(LiveSessionCore::LiveStatusSet{.status = status, .now = now()});
}

void ZebCourseLiveObject::setAbnormalStoped(ZebLiveAbnormalType type)
{
    feed(LiveSessionCore::AbnormalNoted{.abnormal = type});
}

// What the screen shows follows the state the core left: the live button at every status the
// session sets, the watch view and the test course's limit when the live status changes.
void ZebCourseLiveObject::stateChanged(const LiveSessionCore::State &before, LiveSessionCore::EventKind cause)
{
    using namespace LiveSessionCore;
    if (before.abnormal != m_core.abnormal)
        liveLog("abnormalStoped", QStringLiteral("abnormalStoped ") + QLatin1String(abnormalName(abnormalStoped())));
    const bool statusChanged = LiveSessionCore::liveStatus(before) != LiveSessionCore::liveStatus(m_core);
    const bool statusSet = cause == EventKind::liveStatusSet || cause == EventKind::courseOpened
                           || cause == EventKind::roomCommand || cause == EventKind::stopStepDue
                           || ((cause == EventKind::windowShown || cause == EventKind::teacherListLoaded)
                               && LiveSessionCore::liveStatus(m_core) == LiveStatus::pause && m_core.pauseEndsAt);
    if (statusChanged || statusSet)
        liveLog("liveStatus", QStringLiteral("liveStatus %1").arg(int(LiveSessionCore::liveStatus(m_core))));
    if (statusChanged || statusSet || controlStatus(before) != controlStatus(m_core))
        refreshLiveControlView();
    showWhatIsUnconfirmed();
    // The live menu's items were made for the button as it was: they go with it.
    if (controlStatus(before) != controlStatus(m_core) && m_menu && m_menu->isVisible())
        m_menu->hide();
    if (!statusChanged)
        return;
    show([this](LiveViewState &view) { view.liveStatus = LiveSessionCore::liveStatus(m_core); });
}

// ---------------------------------------------------------------------------------------------
// Teachers

std::shared_ptr<ZebPlayerTeacher> ZebCourseLiveObject::ownEntry() const
{
    const auto id = ZebLiveModelFields::signedInUserNumber();
    if (!id)
        return nullptr;
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && teacher->uID && *teacher->uID == *id)
            return teacher;
    }
    return nullptr;
}

std::shared_ptr<ZebPlayerTeacher> ZebCourseLiveObject::hostEntry() const
{
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && teacher->role == ZebPlayerTeacherRole::host)
            return teacher;
    }
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && teacher->role == ZebPlayerTeacherRole::creater)
            return teacher;
    }
    return nullptr;
}

std::shared_ptr<ZebPlayerTeacher> ZebCourseLiveObject::livingTeacher() const
{
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && m_teacherCtrl->actStatus(teacher) == ZebPlayerTeacherActStatus::living)
            return teacher;
    }
    return nullptr;
}

bool ZebCourseLiveObject::publisherActive() const
{
    const auto state = m_rtmpPusher ? m_rtmpPusher->state() : ZebRtmpPusher::PublishState::stop;
    return state == ZebRtmpPusher::PublishState::connect || state == ZebRtmpPusher::PublishState::start;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void ZebCourseLiveObject::viewDidLoad()
{
    m_menu->setMinimumWidth(206);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(14.0);
    m_menu->setFont(font);

    const auto user = m_users->userInfo();
    if (user && user->classroominfo)
        m_view.organization = user->classroominfo->title;
    m_view.boardTitle = m_course->title;
    m_view.liveOffered = liveOffered();
    m_rtmpPusher->setup();
    m_barrage->setOnlineDelegate(this);

    if (m_root) {
        m_root->render(m_view);
        connect(m_root, &ZebCoursePublishViewController::teachersRequested, this, &ZebCourseLiveObject::showTeacherPanel);
    }
    m_teacherCtrl->setDelegate(this);
    // A pause or stop the list's refresh tells again goes through this window's slot, and only
    // while it is still owed (not refused, confirmed or with the sender meanwhile).
    QPointer<ZebCourseLiveObject> resender(this);
    m_teacherCtrl->setResend([resender](CourseLiveStatusCommand cmd) {
        if (resender && !resender->isRemoved())
            resender->feed(LiveSessionCore::ResendAsked{.command = cmd});
    });
    // A recorded course has no co-teachers on the service to list.
    if (liveOffered())
        m_teacherCtrl->reloadTeachers();
    feed(LiveSessionCore::CourseOpened{.status = LiveSessionCore::LiveStatus(m_course->liveCommand),
                                       .now = now(),
                                       .liveTime = double(m_course->liveTime),
                                       .stillOwed = m_stillOwed(QString::number(m_course->roomID))});
    // What an earlier window handed on and the shared sender dropped over another teacher's live
    // is said here, in the failure look: the teacher asked for it, and it never reached the service.
    const CourseLiveStatusCommand dropped = m_droppedOverOthersLive(QString::number(m_course->roomID));
    if (m_root && (dropped == CourseLiveStatusCommand::pause || dropped == CourseLiveStatusCommand::stop)) {
        liveLog("viewDidLoad() ", QStringLiteral("live command %1 handed on was dropped over another teacher's live").arg(int(dropped)));
        showMessage(m_root,
                    dropped == CourseLiveStatusCommand::stop ? QStringLiteral("上次未确认的停止直播未发送：该课程正由其他老师直播")
                                                             : QStringLiteral("上次未确认的暂停直播未发送：该课程正由其他老师直播"),
                    false, 5);
    }
}

void ZebCourseLiveObject::viewWillAppear()
{
    if (isRemoved())
        return;
    m_teacherCtrl->setDelegate(this);
    NotificationCenter &center = *m_notifications;
    center.removeObserver(this);
    // A recorded course has no room: nothing a room pushes, nor the connection's return, is
    // about its window.
    if (!liveOffered())
        return;
    QPointer<ZebCourseLiveObject> self(this);
    auto onGui = [self](std::function<void(ZebCourseLiveObject *)> fn) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, fn] {
                if (self)
                    fn(self.data());
            },
            Qt::AutoConnection);
    };
    center.addObserver(this, ZNNotificationReachabilityStatusChange,
                       [onGui](const QVariantMap &) { onGui([](ZebCourseLiveObject *o) { o->networkStatusNotication(); }); });
    center.addObserver(this, ZNNotificationDidOpen,
                       [onGui](const QVariantMap &) { onGui([](ZebCourseLiveObject *o) { o->websocketNotication(); }); });
    // A connection that closed (or was found dead) takes back what the sender holds for this
    // window: its reopening would tell it before the window read what the room holds now.
    center.addObserver(this, ZNNotificationDidCloseWithCode, [onGui](const QVariantMap &) {
        onGui([](ZebCourseLiveObject *o) {
            if (!o->isRemoved())
                o->feed(LiveSessionCore::ConnectionClosed{});
        });
    });
    // The publisher's microphone changed while the reconnect banner shows: the banner says
    // what the microphone is now (switched, or none left).
    center.addObserver(this, ZebNotificationRtmpPusherAudioChanged, [onGui](const QVariantMap &) {
        onGui([](ZebCourseLiveObject *o) {
            if (!o->isRemoved() && o->m_core.bannerShown)
                o->showReconnectBanner();
        });
    });
    center.addObserver(this, ZebCourseLiveStatusObject::startFailedNotification,
                       [onGui](const QVariantMap &) { onGui([](ZebCourseLiveObject *o) { o->startTestLiveFailed(); }); });
    // Everything the room pushes, stage invitations and their answers included.
    center.addObserver(this, ZNNotificationPushZebMessage, [onGui](const QVariantMap &message) {
        onGui([message](ZebCourseLiveObject *o) { o->serverNotications(message); });
    });
    if (roomRuleAllows())
        enterLeaveLiveRoom(true);
    liveLog("viewWillAppear()", QStringLiteral("进入直播间 ") + m_course->title);
}

void ZebCourseLiveObject::viewDidAppear()
{
    if (isRemoved() || !m_root)
        return;
    show([this](LiveViewState &view) {
        view.windowTitle = m_course->title + (m_course->test ? QStringLiteral("(测试课程)") : QString());
    });
    // The share picture invites to the live, and the discussion window belongs to it.
    if (m_isFirstLoadQRCode && liveOffered())
        loadShareQRCode();
    updateDurationLabel();
    feed(LiveSessionCore::WindowShown{.now = now(), .remaining = double(m_course->livePauseRemainingTime)});
    if (liveOffered())
        toggleBarrageWindow();
}

void ZebCourseLiveObject::viewWillDisappear()
{
    m_teacherCtrl->setDelegate(nullptr, nullptr);
    clearCards();
    m_notifications->removeObserver(this);
    if (roomRuleAllows())
        enterLeaveLiveRoom(false);
    closeWatchView();
}

void ZebCourseLiveObject::viewDidDisappear()
{
    feed(LiveSessionCore::WindowHidden{});
}

void ZebCourseLiveObject::removeFromMemory()
{
    teardown();
    m_registry->removeObject(this);
}

// Every close path ends here: nothing of the session may run on after its window is gone.
bool ZebCourseLiveObject::isRemoved() const
{
    return m_core.phase == LiveSessionCore::Phase::closed
           || std::any_of(m_fedMeanwhile.cbegin(), m_fedMeanwhile.cend(),
                          [](const LiveSessionCore::Event &event) { return std::holds_alternative<LiveSessionCore::Teardown>(event); });
}

void ZebCourseLiveObject::teardown()
{
    if (isRemoved())
        return;
    // Stepped at once, or queued behind the event whose effect closes the window: either way
    // the session counts as removed from here on.
    feed(LiveSessionCore::Teardown{});
    m_notifications->removeObserver(this);
    stopTimer(m_countDownTimer);
    stopTimer(m_liveControlTimer);
    stopTimer(m_liveCountTimer);
    if (m_testCourseTimer)
        m_testCourseTimer->stop();
    if (m_inhibitor)
        m_inhibitor->release();
    if (m_rtmpPusher)
        m_rtmpPusher->teardown();
    if (m_barrage->onlineDelegate() == static_cast<BarrageOnlineDelegate *>(this))
        m_barrage->setOnlineDelegate(nullptr);
    m_teacherCtrl->setDelegate(nullptr, nullptr);
    if (m_teacherCtrlVC)
        m_teacherCtrlVC->onClose();
    if (m_vectors->isRunning() && liveStatus() == CourseLiveStatusCommand::start)
        m_vectors->setIsRunning(false);
}

void ZebCourseLiveObject::setCourse(const ZebCourseModelPtr &course)
{
    if (!course)
        return;
    m_course = course;
    m_view.liveOffered = liveOffered();
    m_teacherCtrl->setCourse(course);
    m_rtmpPusher->setCourse(course);
    if (m_root)
        m_root->setCourse(course);
}

bool ZebCourseLiveObject::roomRuleAllows() const
{
    std::shared_ptr<ZebPlayerTeacher> creater;
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && teacher->role == ZebPlayerTeacherRole::creater) {
            creater = teacher;
            break;
        }
    }
    return LiveSessionCore::roomRuleAllows(m_teacherCtrl->isHost(), ZebLiveModelFields::signedInUserNumber(), creater != nullptr,
                                           creater ? creater->uID : std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Close guard

bool ZebCourseLiveObject::shouldCloseWindow()
{
    auto mayClose = [this] {
        removeFromMemory();
        if (m_root)
            m_root->closeDiscussionPanel();
        return true;
    };
    auto refuse = [this, &mayClose](bool asHost) {
        // The close is answered: the teacher decides in the alert, and no bound closes it later.
        m_closeWhenStopped = false;
        feed(LiveSessionCore::CloseSettled{});
        QWidget *window = screenWindow();
        if (!window)
            return mayClose();
        auto self = shared_from_this();
        m_alerts->post(QStringLiteral("关闭窗口失败"), QStringLiteral("正在直播中，无法关闭窗口，请停止直播后再操作"),
                                  std::nullopt, {QStringLiteral("停止直播"), QStringLiteral("取消")},
                                  AlertQueue::Style::Warning, window, [self, asHost](int response) {
                                      if (!self || response != AlertQueue::kFirstButtonResponse || self->isRemoved())
                                          return;
                                      if (asHost)
                                          self->stopLiveStream(LiveSessionCore::StopReason::windowClosedByHost);
                                      else
                                          self->stopLiveStream(LiveSessionCore::StopReason::windowClosedOnStage);
                                  });
        return false;
    };
    if (isRemoved())
        return true;
    // The session decides: the window goes (what the service has not confirmed is told on without
    // it, and the next opening takes back a live left), waits for the service within its bound
    // and asks again then, or answers with the close guard's alert.
    switch (LiveSessionCore::closeAnswer(m_core, closeFacts())) {
    case LiveSessionCore::CloseAnswer::wait:
        liveLog("shouldCloseWindow() ", QStringLiteral("close waits for the service"));
        m_closeWhenStopped = true;
        closeAsked();
        showWhatIsUnconfirmed();
        return false;
    case LiveSessionCore::CloseAnswer::alertAsHost:
        return refuse(true);
    case LiveSessionCore::CloseAnswer::alertOnStage:
        return refuse(false);
    case LiveSessionCore::CloseAnswer::declineInviteAndClose:
        if (const auto host = hostEntry())
            m_teacherCtrl->sendAct(ZebLiveInviteAct::refuse, host);
        return mayClose();
    case LiveSessionCore::CloseAnswer::close:
        break;
    }
    return mayClose();
}

LiveSessionCore::CloseFacts ZebCourseLiveObject::closeFacts() const
{
    const auto me = ownEntry();
    LiveSessionCore::CloseFacts facts;
    facts.publisherActive = publisherActive();
    facts.connecting = LiveSessionCore::startUnderWay(m_core.phase);
    facts.host = m_teacherCtrl->isHost();
    facts.teacherListEmpty = m_teacherCtrl->teachers().isEmpty();
    facts.signedIn = ZebLiveModelFields::signedInUserNumber().has_value();
    facts.hasOwnEntry = me != nullptr;
    facts.ownIsHostEntry = me && hostEntry() == me;
    facts.ownActStatus = m_teacherCtrl->actStatus(me);
    facts.paused = LiveSessionCore::liveStatus(m_core) == LiveSessionCore::LiveStatus::pause;
    return facts;
}

void ZebCourseLiveObject::publishWindowDidResize()
{
    // The screen lays its mask and cards over the board itself.
}

void ZebCourseLiveObject::publishWindowWillMiniaturize()
{
    publishWindowDidResize();
}

void ZebCourseLiveObject::closeWindow(bool closeBarrage)
{
    if (!m_root)
        return;
    if (closeBarrage)
        m_root->closeDiscussionPanel();
    // Through the window's own close handling, so the close guard and the teardown run.
    if (QWidget *window = screenWindow())
        window->close();
}

// ---------------------------------------------------------------------------------------------
// Room

void ZebCourseLiveObject::enterLeaveLiveRoom(bool isEnter)
{
    // A recorded course has no room on the service to enter or leave.
    if (!liveOffered())
        return;
    const QString room = QString::number(m_course->roomID);
    const char *fn = "enterLeaveLiveRoom(isEnter:)";
    // The user who asked names the answer too: the session may be gone when it comes.
    const QString who = userLogPrefix(*m_users);
    if (isEnter) {
        if (m_isEntered)
            return;
        liveLog(fn, who + QStringLiteral(" 准备进入房间"));
        QPointer<ZebCourseLiveObject> self(this);
        m_room.enter(
            room,
            [self, fn, who](const ZNRequestItem &, bool success, const QVariantMap &) {
                if (self)
                    self->m_isEntered = success;
                liveLog(fn, who + QStringLiteral(" 进入房间") + (success ? QStringLiteral("成功") : QStringLiteral("失败")));
            },
            [fn, who](const ZNRequestItem &) { liveLog(fn, who + QStringLiteral(" 进入房间超时")); });
        return;
    }
    m_isEntered = false;
    liveLog(fn, who + QStringLiteral(" 准备离开房间"));
    m_room.leave(
        room,
        [fn, who](const ZNRequestItem &, bool success, const QVariantMap &) {
            liveLog(fn, who + QStringLiteral(" 离开房间") + (success ? QStringLiteral("成功") : QStringLiteral("失败")));
        },
        [fn, who](const ZNRequestItem &) { liveLog(fn, who + QStringLiteral(" 离开房间超时")); });
}

void ZebCourseLiveObject::websocketNotication()
{
    m_isEntered = false;
    const bool open = m_connectionOpen();
    liveLog("websocketNotication(notification:) ",
            QStringLiteral("WebSocket state, isOpen ") + (open ? QStringLiteral("true") : QStringLiteral("false")));
    if (!open) {
        feed(LiveSessionCore::ConnectionClosed{});
        return;
    }
    if (roomRuleAllows())
        enterLeaveLiveRoom(true);
    // The core reads the room and the teacher list again (the list asks again for a pause or stop
    // the service has not confirmed); a live that came back while the connection was down goes
    // on once the room's word allows it; a test course whose finish did not go through is
    // finished now.
    feed(LiveSessionCore::ConnectionOpened{.live = liveStatus() == CourseLiveStatusCommand::start});
}

void ZebCourseLiveObject::networkStatusNotication()
{
    m_isEntered = false;
    // A lost network closes the connection without a close of its own being announced.
    if (!m_connectionOpen())
        feed(LiveSessionCore::ConnectionClosed{});
    feed(LiveSessionCore::ReachabilityChanged{.networkEnabled = m_networkEnabled()});
}

void ZebCourseLiveObject::keepDisplayAwake()
{
    feed(LiveSessionCore::Published{.publisher = LiveSessionCore::Publisher::start, .duration = m_core.published, .now = now()});
}

// ---------------------------------------------------------------------------------------------
// Presentation

QString ZebCourseLiveObject::durationText(double seconds)
{
    return hoursMinutesSeconds(seconds);
}

// The live button, the preview button and the clock's colour follow the control status; the
// button names another teacher who publishes.
void ZebCourseLiveObject::refreshLiveControlView()
{
    const ZebCourseLiveControlStatus status = liveControlStatus();
    show([&](LiveViewState &view) {
        const auto entry = m_liveControlStatusData.constFind(status);
        if (entry != m_liveControlStatusData.constEnd()) {
            view.controlAsset = entry->asset;
            view.controlAnimated = entry->isGif;
            view.controlTitle = entry->title;
            view.controlColor = entry->color ? entry->color->name() : QStringLiteral("#303033");
            if (status == ZebCourseLiveControlStatus::connected)
                view.controlTitle = livingTitle();
        }
        switch (status) {
        case ZebCourseLiveControlStatus::stoped:
            view.duration = durationText(0);
            [[fallthrough]];
        case ZebCourseLiveControlStatus::pause:
            view.previewEnabled = true;
            view.durationColor = QStringLiteral("#303033");
            break;
        case ZebCourseLiveControlStatus::connecting:
            view.previewEnabled = false;
            view.durationColor = QStringLiteral("#F56C6C");
            break;
        case ZebCourseLiveControlStatus::connected:
            view.previewEnabled = previewEnabledWhileConnected();
            view.durationColor = QStringLiteral("#F56C6C");
            break;
        }
    });
}

// "直播中", or the name of another teacher who publishes.
QString ZebCourseLiveObject::livingTitle() const
{
    auto living = livingTeacher();
    const auto me = ownEntry();
    // Another teacher's live runs (their push or a read named them): the button names them, even
    // where the list still has this teacher living from before.
    if (living == me && LiveSessionCore::whoseLive(m_core) == LiveSessionCore::LiveOwner::other) {
        for (const auto &teacher : m_teacherCtrl->teachers()) {
            if (teacher && teacher != me && m_teacherCtrl->actStatus(teacher) == ZebPlayerTeacherActStatus::living) {
                living = teacher;
                break;
            }
        }
    }
    return !living || living == me ? QStringLiteral("直播中") : living->nick.value_or(QString()) + QStringLiteral("直播中");
}

void ZebCourseLiveObject::show(const std::function<void(LiveViewState &)> &change)
{
    change(m_view);
    if (m_root)
        m_root->render(m_view);
}

void ZebCourseLiveObject::showPauseView(bool shown)
{
    if (shown) {
        show([&](LiveViewState &view) {
            view.card = LiveViewState::Card::pause;
            view.pauseText = m_core.abnormal != LiveSessionCore::Abnormal::none ? QStringLiteral("当前网络不稳定，已暂停直播")
                                                                                 : QStringLiteral("直播暂停中...");
        });
        startPauseClock();
        return;
    }
    // The pause clock follows the state's pause, which an outage keeps counting without a card.
    // (A countdown that took the card's place keeps it.)
    show([](LiveViewState &view) {
        if (view.card == LiveViewState::Card::pause)
            view.card = LiveViewState::Card::none;
    });
}

void ZebCourseLiveObject::startLiveCountTimer()
{
    stopTimer(m_liveCountTimer);
    show([&](LiveViewState &view) { view.controlTitle = livingTitle(); });
    m_liveCountTimer = repeatingTimer(m_timings.clockTickMs, [this] { updateDurationLabel(); });
}

void ZebCourseLiveObject::toggleBarrageWindow()
{
    // The screen owns the discussion window and places it beside the live window.
    if (m_root)
        m_root->toggleBarrageWindow();
}

namespace {
constexpr int kQRCodeAttempts = 5;
constexpr int kQRCodeRetryMs = 2000;
} // namespace

void ZebCourseLiveObject::loadShareQRCode()
{
    if (!m_root)
        return;
    auto showPicture = [this](const std::optional<QImage> &image) {
        show([&](LiveViewState &view) { view.shareQRCode = image; });
    };
    if (const auto cached = cachedShareQRCode(*m_course)) {
        showPicture(cached);
        return;
    }
    QWidget *window = screenWindow();
    if (!window)
        return;
    QPointer<ZebCourseLiveObject> self(this);
    const ZebCourseModel course = *m_course;
    // Only the first failure is told; later attempts stay quiet.
    fetchMiniProgramQrcode(m_qrCodeFailures == 0 ? window : nullptr, course, [self, course](const std::optional<QImage> &image) {
        if (image)
            cacheShareQRCode(*image, course);
        if (!self)
            return;
        self->show([&](LiveViewState &view) { view.shareQRCode = image; });
        if (image) {
            self->m_isFirstLoadQRCode = false;
            return;
        }
        // A failed fetch is asked again a few times, each after a longer pause.
        if (++self->m_qrCodeFailures < kQRCodeAttempts)
            QTimer::singleShot(kQRCodeRetryMs << (self->m_qrCodeFailures - 1), self.data(), [self] {
                if (self && !self->isRemoved())
                    self->loadShareQRCode();
            });
    });
}

void ZebCourseLiveObject::updateNetworkStatusView(ZebRtmpPusher::NetworkStatus status)
{
    const auto entry = m_networkStatus.constFind(status);
    if (entry == m_networkStatus.constEnd() || entry->first.isEmpty() || entry->second.isEmpty())
        return;
    show([&](LiveViewState &view) {
        view.badgeText = entry->first;
        view.badgeColor = entry->second;
    });
}

void ZebCourseLiveObject::setNetworkBadge(ZebRtmpPusher::NetworkStatus status)
{
    updateNetworkStatusView(status);
}

// ---------------------------------------------------------------------------------------------
// Buttons and starting

void ZebCourseLiveObject::clickControlButton(ZebCoursePublishButtonAction action)
{
    // A recorded course's window has none of the live, watch, share and audience controls.
    if (isRemoved() || !liveOffered())
        return;
    switch (action) {
    case ZebCoursePublishButtonAction::videoControl:
        liveLog("clickControlButton(with:) ", QStringLiteral("点击直播控制按钮"));
        clickVideoControlButton();
        break;
    case ZebCoursePublishButtonAction::preview:
        openWatchView();
        break;
    case ZebCoursePublishButtonAction::share:
        if (QWidget *window = screenWindow())
            ZebCourseSheets::showQrcodePanel(window, m_course, false, false);
        break;
    case ZebCoursePublishButtonAction::people:
        toggleBarrageWindow();
        break;
    default:
        break;
    }
}

void ZebCourseLiveObject::clickVideoControlButton()
{
    const auto me = ownEntry();
    if (!me)
        return;
    liveLog("clickVideoControlButton() ", QStringLiteral("liveControlStatus %1").arg(int(liveControlStatus())));
    const bool host = m_teacherCtrl->isHost();
    LiveSessionCore::ButtonFacts facts;
    facts.hasOwnEntry = true;
    facts.controlStatus = liveControlStatus();
    facts.liveStatus = LiveSessionCore::liveStatus(m_core);
    facts.ownActStatus = m_teacherCtrl->actStatus(me);
    facts.networkEnabled = m_networkEnabled();
    facts.host = host;
    facts.liveOffered = liveOffered();
    facts.stopOwed = LiveSessionCore::stopStaysAStop(m_core);
    facts.offAirAfterRefusal = LiveSessionCore::offAirAfterRefusal(m_core) && !m_core.canForceStart;
    switch (LiveSessionCore::buttonDecision(facts)) {
    case LiveSessionCore::ButtonDecision::nothing:
        return;
    case LiveSessionCore::ButtonDecision::toastConnecting:
        if (m_root)
            showMessage(m_root, QStringLiteral("正在连接中，稍后再试"), true, 3);
        return;
    case LiveSessionCore::ButtonDecision::toastNoNetwork:
        liveLog("clickVideoControlButton() ", QStringLiteral("准备开始直播"));
        if (m_root)
            showMessage(m_root, QStringLiteral("网络异常，请检查网络。"), false, 5);
        return;
    case LiveSessionCore::ButtonDecision::toastNeedsInvitation:
        liveLog("clickVideoControlButton() ", QStringLiteral("准备开始直播"));
        if (m_root)
            showMessage(m_root, QStringLiteral("该课程需要主持人邀请你上台才能启动直播。"), false, 5);
        return;
    case LiveSessionCore::ButtonDecision::toastAskHost:
        if (m_root)
            showMessage(m_root, QStringLiteral("请联系主持人结束直播。"), false, 5);
        return;
    case LiveSessionCore::ButtonDecision::toastStopOwed:
        liveLog("clickVideoControlButton() ", QStringLiteral("the stop is still being told: nothing starts"));
        if (m_root)
            showMessage(m_root, QStringLiteral("停止直播尚未确认，网络恢复后将继续通知服务器"), false, 5);
        return;
    case LiveSessionCore::ButtonDecision::openMenu:
        menuNeedsUpdate(m_menu.get());
        if (!m_root || !m_root->popupLiveMenu(m_menu.get())) {
            liveLog("clickVideoControlButton() ", QStringLiteral("clickVideoControlButton() 获取直播控制按钮失败"));
            return;
        }
        emit menuShown(m_menu.get());
        return;
    case LiveSessionCore::ButtonDecision::start:
        break;
    }
    liveLog("clickVideoControlButton() ", QStringLiteral("准备开始直播"));
    if (host)
        m_teacherCtrl->endOtherStages(me);
    askMicrophone(true, LiveSessionCore::StopReason::microphoneRefused);
}

void ZebCourseLiveObject::microphoneAuthorisation(std::function<void(bool granted)> continuation)
{
    QPointer<ZebCourseLiveObject> self(this);
    const auto status = m_authorization->authorizationStatus(MediaAuthorization::MediaType::audio);
    switch (status) {
    case MediaAuthorization::Status::notDetermined:
        m_authorization->requestAccess(MediaAuthorization::MediaType::audio, this,
                                       [continuation](bool granted) { continuation(granted); });
        return;
    case MediaAuthorization::Status::authorized:
        QMetaObject::invokeMethod(this, [continuation] { continuation(true); }, Qt::QueuedConnection);
        return;
    default:
        QMetaObject::invokeMethod(this, [continuation] { continuation(false); }, Qt::QueuedConnection);
        return;
    }
}

void ZebCourseLiveObject::openWatchView()
{
    // The teacher watches the class only while someone else (or nobody yet) performs on a
    // connected live; otherwise the course's replays are the thing to watch.
    bool watch = false;
    if (liveControlStatus() == ZebCourseLiveControlStatus::connected) {
        const auto performer = livingTeacher();
        const auto me = ownEntry();
        watch = performer ? performer != me : me != nullptr;
    }
    if (!watch) {
        if (QWidget *window = screenWindow())
            ZebCourseSheets::showReplayListPanel(window, m_course);
        return;
    }
    if (m_root)
        m_root->openWatchView(m_course);
}

void ZebCourseLiveObject::closeWatchView()
{
    if (m_root)
        m_root->closeWatchView();
}

// The stage cards over the live button (invitations, the resume question) go.
void ZebCourseLiveObject::clearCards()
{
    if (m_root)
        m_root->removeAllNotifications();
}

QWidget *ZebCourseLiveObject::screenWindow() const
{
    return m_root ? m_root->window() : nullptr;
}

// The publisher connects with the live window's picture and its board.
void ZebCourseLiveObject::publishFromScreen()
{
    m_rtmpPusher->publish(m_root->window(), m_root->whiteBoardView());
}

void ZebCourseLiveObject::prepareStartLive(bool showCountdown)
{
    if (isRemoved())
        return;
    if (m_root)
        closeWatchView();
    // A start of the teacher's ends whatever was under way: the steps of an earlier start or
    // stop, and the automatic publishing again after a failure.
    // Without a microphone listed the publisher cannot publish: the start goes no further than
    // telling so (its command would only be followed by the failure's pause).
    if (!m_rtmpPusher->currentAudioDevice() && m_rtmpPusher->deviceProvider()->audioDevices().isEmpty()) {
        liveLog("prepareStartLive(_:) ", QStringLiteral("no microphone listed: nothing starts"));
        if (m_root)
            showMessage(m_root, QStringLiteral("无麦克风设备，无法进行直播"), false, 3);
        return;
    }
    // The teacher's new start gives up a close asked before (the session's own).
    feed(LiveSessionCore::TeacherStarts{.now = now(), .show = showCountdown});
}

void ZebCourseLiveObject::startCountdownTimer(bool shown)
{
    stopTimer(m_countDownTimer);
    m_countDownTimer = repeatingTimer(m_timings.countdownTickMs, [this] { countdownTick(); });
    show([shown](LiveViewState &view) {
        view.card = shown ? LiveViewState::Card::countdown : LiveViewState::Card::none;
        view.countdown = QStringLiteral("3");
    });
}

void ZebCourseLiveObject::countdownTick()
{
    feed(LiveSessionCore::CountdownTick{.now = now(), .publisher = m_rtmpPusher->state()});
}

void ZebCourseLiveObject::showCountdownText(const QString &text)
{
    show([&](LiveViewState &view) { view.countdown = text; });
}

void ZebCourseLiveObject::stopCountdown()
{
    stopTimer(m_countDownTimer);
    // (A pause card that took the countdown's place stays: the session shows or hides it.)
    show([](LiveViewState &view) {
        if (view.card == LiveViewState::Card::countdown)
            view.card = LiveViewState::Card::none;
    });
}

void ZebCourseLiveObject::startPublish(int retryCount)
{
    if (isRemoved())
        return;
    liveLog("startPublish(retryCount:) ", QStringLiteral("retryCount %1").arg(retryCount));
    QPointer<ZebCourseLiveObject> self(this);
    const quint64 attempt = m_core.attempt;
    m_readCourse(m_course, [self, retryCount, attempt](const ZebCourseModelPtr &course) {
        if (!self || self->isRemoved())
            return;
        LiveSessionCore::CourseRead read{.attempt = attempt};
        read.found = course != nullptr;
        // The course's live status as the service sent it.
        read.serviceStatus = course ? LiveSessionCore::LiveStatus(course->liveStatus) : LiveSessionCore::LiveStatus::none;
        read.forceStart = self->m_core.canForceStart;
        read.retryCount = retryCount;
        read.connecting = LiveSessionCore::startUnderWay(self->m_core.phase);
        read.now = self->now();
        self->feed(read);
    });
}

void ZebCourseLiveObject::sendStartCommand()
{
    liveLog("startPublish(retryCount:) ", QStringLiteral("发送开始直播命令"));
    QPointer<ZebCourseLiveObject> self(this);
    // The answer names the start it belongs to: one given up for a later start must not act on that one.
    const quint64 attempt = m_core.attempt;
    m_sendStatus(CourseLiveStatusCommand::start, QString::number(m_course->roomID), m_course->test, 10.0,
                 [self, attempt](const StatusOutcome &outcome) {
                     if (!self)
                         return;
                     // A command of the window's own took its place: that command's outcome speaks.
                     if (outcome.kind == StatusOutcome::Kind::replaced)
                         return;
                     const bool success = outcome.taken();
                     const bool refused = outcome.kind == StatusOutcome::Kind::refused;
                     QMetaObject::invokeMethod(
                         self.data(), [self, attempt, success, refused] {
                             if (self && !self->isRemoved())
                                 self->startCommandAnswered(attempt, success, refused);
                         },
                         Qt::AutoConnection);
                 });
}

void ZebCourseLiveObject::startCommandAnswered(quint64 attempt, bool success, bool refused)
{
    if (!success)
        liveLog("startPublish(retryCount:) ", QStringLiteral("开始直播命令被拒绝"));
    feed(LiveSessionCore::StartAnswered{.attempt = attempt,
                                        .success = success,
                                        .connecting = LiveSessionCore::startUnderWay(m_core.phase),
                                        .hasWindow = screenWindow() != nullptr,
                                        .now = now(),
                                        .refused = refused});
}

// The service took the start and the start is still wanted: the publisher connects.
void ZebCourseLiveObject::publishForStart()
{
    if (!screenWindow())
        return;
    publishFromScreen();
}

void ZebCourseLiveObject::tryPushLive()
{
    if (isRemoved())
        return;
    feed(LiveSessionCore::PushLiveDue{.now = now(), .publisher = m_rtmpPusher->state()});
}

// The publisher publishes: the live runs (the core started its clock), the board's times go on.
void ZebCourseLiveObject::goLive()
{
    liveLog("tryPushLive() ", QStringLiteral("开始直播成功"));
    m_comments->didStopLive = true;
    clearCards();
    const double t = now();
    show([](LiveViewState &view) { view.badgeShown = true; });
    // The course clock goes on from where the last publication left it, so the board's
    // times never run backwards across a pause.
    m_courseOriginDuration = m_course->zeb_vectorDuration;
    m_vectors->setIsRunning(true);
    m_vectors->setCourseCreateTs(double(m_course->addtime), t + m_course->zeb_vectorDuration, t);
    // The view recorder is not part of this build.
    if (m_root)
        m_root->prepareCameraForLive();
}

// ---------------------------------------------------------------------------------------------
// Publisher callbacks

void ZebCourseLiveObject::rtmp(ZebRtmpPusher *, ZebRtmpPusher::PublishState update)
{
    using namespace LiveSessionCore;
    if (isRemoved())
        return;
    switch (update) {
    case ZebRtmpPusher::PublishState::stop:
        feed(PublisherStopped{});
        break;
    case ZebRtmpPusher::PublishState::start: {
        liveLog("rtmp(_:update:) ", QStringLiteral("rtmp(_:update:) 连接成功，尝试推流"));
        feed(PublisherStarted{.now = now(), .connectionOpen = m_connectionOpen()});
        break;
    }
    case ZebRtmpPusher::PublishState::connect:
        break;
    case ZebRtmpPusher::PublishState::failed: {
        PublisherFailed failed{.now = now()};
        withStageFacts(failed);
        feed(failed);
        break;
    }
    }
}

void ZebCourseLiveObject::feed(const LiveSessionCore::Event &event,
                               const std::function<void(const LiveSessionCore::Effect &)> &about)
{
    // Every event is stamped with the session's clock as it arrives: no decision counts from a
    // time its caller left out.
    const LiveSessionCore::Event timed = LiveSessionCore::at(event, now());
    if (m_feeding) {
        // Only events without a subject of their own come from effects: a subject held by
        // the caller would be gone by the time the event's turn comes.
        Q_ASSERT_X(!about, "feed", "an event with a subject fed from inside an effect");
        m_fedMeanwhile.append(timed);
        return;
    }
    m_feeding = true;
    apply(timed, about);
    while (!m_fedMeanwhile.isEmpty())
        apply(m_fedMeanwhile.takeFirst(), nullptr);
    m_feeding = false;
    // "正在尝试恢复直播..." lasts only while the resume the teacher asked for is under way.
    if (m_view.resuming && !m_core.canForceStart && !LiveSessionCore::startUnderWay(m_core.phase))
        show([](LiveViewState &view) { view.resuming = false; });
    // The close's bound runs only while the close waits for the service: once nothing is waited
    // for (the close guard's stop was taken, say), it ends, and the window stays until the
    // teacher is done with it. A close that waited is asked again then.
    const bool closeWaits = !isRemoved() && LiveSessionCore::closeAnswer(m_core, closeFacts()) == LiveSessionCore::CloseAnswer::wait;
    // (A close asked again keeps the bound it began with: the session keeps it.)
    if (m_closeWhenStopped && !isRemoved() && !closeWaits) {
        m_closeWhenStopped = false;
        showWhatIsUnconfirmed();
        closeWindowLater();
    }
}

void ZebCourseLiveObject::apply(const LiveSessionCore::Event &event,
                                const std::function<void(const LiveSessionCore::Effect &)> &about)
{
    using namespace LiveSessionCore;
    // The core's step and its effects run one event at a time.
    Q_ASSERT_X(!m_applying, "apply", "the live session's core re-entered");
    const QScopedValueRollback<bool> applying(m_applying, true);
    const State before = m_core;
    // Whether the course is a test is the course's word, which a course read again may change.
    m_coreConfig.testCourseLimit = m_course->test ? std::optional<double>(testCourseLimit) : std::nullopt;
    const Result result = step(m_core, event, m_coreConfig);
    m_core = result.state;
    // The pause clock ticks while the state has a pause that counts (also one without a card:
    // the outage's).
    if (!m_core.pauseEndsAt)
        stopTimer(m_liveControlTimer);
    else if (!m_liveControlTimer && !isRemoved())
        m_liveControlTimer = repeatingTimer(m_timings.clockTickMs, [this] { pauseClockTick(); });
    // The test course's check waits only while its limit counts.
    if (!m_core.testCourse.fireAt && m_testCourseTimer)
        m_testCourseTimer->stop();
    stateChanged(before, kindOf(event));
    for (const Effect &effect : result.effects) {
        if (isRemoved() && !std::holds_alternative<Teardown>(event))
            return; // an effect closed the window (its teardown waits): the rest has nothing left to act on
        switch (effect.kind) {
        case EffectKind::scheduleStopStep: {
            const quint64 attempt = effect.attempt;
            const StopReason reason = effect.reason;
            const bool neverTaken = effect.neverTaken;
            after(m_timings.stopDelayMs, [this, attempt, reason, neverTaken] {
                feed(StopStepDue{.attempt = attempt,
                                 .reason = reason,
                                 .neverTaken = neverTaken,
                                 .connectionOpen = m_connectionOpen(),
                                 .now = now()});
            });
            break;
        }
        case EffectKind::runStopSteps:
            stopStep2();
            break;
        case EffectKind::sendPause:
            sendOwnCommand(CourseLiveStatusCommand::pause, effect.seq);
            break;
        case EffectKind::sendStop:
            sendOwnCommand(CourseLiveStatusCommand::stop, effect.seq);
            break;
        case EffectKind::readRoom:
            readRoom();
            break;
        case EffectKind::scheduleRoomRead: {
            after(effect.delayMs, [this] { feed(RoomReadDue{}); });
            break;
        }
        case EffectKind::showPause:
            showPauseView(true);
            break;
        case EffectKind::hidePause:
            showPauseView(false);
            break;
        case EffectKind::finishStop:
            // A stop that ended nothing of this teacher's (another teacher's live runs) has no
            // statistics to show: the window stays on their live, unless the teacher was closing it.
            // A stop held until whose live runs is known is shown unconfirmed, not as done: no
            // statistics sheet. A stop that closes the window has the close wait for it within
            // the close's bound (past it the stop is handed on).
            if (effect.withheld) {
                if (stopRequest(effect.reason).quit) {
                    m_closeWhenStopped = true;
                    closeAsked();
                    showWhatIsUnconfirmed();
                }
                break;
            }
            if (!effect.nothingStopped)
                stopStep3(stopRequest(effect.reason));
            else if (effect.reason == StopReason::windowClosedByHost || effect.reason == StopReason::windowClosedOnStage)
                closeWindow(true);
            break;
        case EffectKind::tryPushLive:
            tryPushLive();
            break;
        case EffectKind::failStart:
            if (effect.message == FailMessage::publisher)
                liveStreamFailed(m_rtmpPusher->currentAudioDevice() ? QStringLiteral("直播异常，请重新启动直播")
                                                                    : QStringLiteral("无麦克风设备，无法进行直播"),
                                 false);
            else if (effect.message == FailMessage::none)
                liveStreamFailed(std::nullopt, false);
            else
                liveStreamFailed(failMessageText(effect.message), false);
            break;
        case EffectKind::sendStartCommand:
            sendStartCommand();
            break;
        case EffectKind::stopPublisher:
            m_rtmpPusher->stop(false);
            // Nothing is measured any more: the badge goes with the publication (a room's word
            // that stops it runs no stop's later step to take it away).
            show([](LiveViewState &view) { view.badgeShown = false; });
            break;
        case EffectKind::scheduleRetry: {
            const quint64 attempt = effect.attempt;
            const int retryCount = effect.retryCount;
            after(effect.delayMs, [this, attempt, retryCount] {
                feed(RetryDue{.attempt = attempt,
                              .connecting = startUnderWay(m_core.phase),
                              .retryCount = retryCount});
            });
            break;
        }
        case EffectKind::readCourse:
            startPublish(effect.retryCount);
            break;
        case EffectKind::markLiving:
            if (const auto me = ownEntry())
                m_teacherCtrl->setActStatus(me, ZebPlayerTeacherActStatus::living);
            reloadTeacherPanel();
            break;
        case EffectKind::publishForStart:
            publishForStart();
            break;
        case EffectKind::pauseForOutage:
            pauseForOutage();
            break;
        case EffectKind::scheduleReconnect: {
            const quint64 attempt = effect.attempt;
            after(effect.delayMs, [this, attempt] { feed(ReconnectDue{.attempt = attempt}); });
            break;
        }
        case EffectKind::publish:
            reconnectAttempt();
            break;
        case EffectKind::resume:
            reconnected();
            break;
        case EffectKind::sendStart:
            sendResumedStart();
            break;
        case EffectKind::withdrawCommand:
            withdrawCommand();
            break;
        case EffectKind::hideBanner:
            hideReconnectBanner();
            break;
        case EffectKind::showBanner:
            showReconnectBanner();
            break;
        case EffectKind::startCountdown:
            startCountdownTimer(m_core.countdownShown);
            break;
        case EffectKind::countdownText:
            showCountdownText(effect.text);
            break;
        case EffectKind::stopCountdown:
            stopCountdown();
            break;
        case EffectKind::pushLiveSoon: {
            QPointer<ZebCourseLiveObject> self(this);
            QMetaObject::invokeMethod(
                this, [self] {
                    if (self && !self->isRemoved())
                        self->tryPushLive();
                },
                Qt::QueuedConnection);
            break;
        }
        case EffectKind::goLive:
            goLive();
            break;
        case EffectKind::setBadge:
            if (std::holds_alternative<ReachabilityChanged>(event))
                liveLog("networkStatusNotication(notification:) ", effect.quality == Quality::bad ? QStringLiteral("网络断开")
                                                                                                  : QStringLiteral("网络重连成功"));
            updateNetworkStatusView(effect.quality);
            break;
        case EffectKind::afterPause:
            carryOutAfterPause(effect.next);
            break;
        case EffectKind::pauseTime:
            show([&](LiveViewState &view) { view.pauseTime = effect.text; });
            break;
        case EffectKind::stopLive:
            stopLiveStream(effect.reason);
            break;
        case EffectKind::liveClock:
            startLiveCountTimer();
            break;
        case EffectKind::stopLiveClock:
            stopTimer(m_liveCountTimer);
            break;
        case EffectKind::keepAwake:
            if (m_inhibitor)
                m_inhibitor->inhibit(QStringLiteral("正在直播中")); // releases the previous one first
            break;
        case EffectKind::publishedFor:
            publishedFor(effect.duration);
            break;
        case EffectKind::clearCards:
            clearCards();
            break;
        case EffectKind::stageToast:
            showStageToast(effect.text);
            break;
        case EffectKind::tellRefused:
            tellRefused(effect.command, effect.text);
            break;
        case EffectKind::handOn:
            // A pause or stop the window goes without, handed to the shared sender once the
            // teardown's own effects (a stop's steps told at once) went out.
            handOverUnconfirmed(effect.command);
            break;
        case EffectKind::endOtherStages:
            m_teacherCtrl->endOtherStages(ownEntry());
            break;
        case EffectKind::refreshTeachers:
            m_teacherCtrl->refreshTeachers(effect.abnormal, quint64(effect.command));
            break;
        case EffectKind::reloadPanel:
            reloadTeacherPanel();
            break;
        case EffectKind::invitePrepared:
            invitePrepared();
            break;
        case EffectKind::askMicrophone:
            askMicrophone(effect.show, effect.reason);
            break;
        case EffectKind::pressButton:
            clickVideoControlButton();
            break;
        case EffectKind::testCourseReadCount:
            readTestCourseCount();
            break;
        case EffectKind::testCourseArmCheck:
            armTestCourseCheck(effect.delayMs);
            break;
        case EffectKind::testCourseSendFinish:
            sendTestCourseFinish();
            break;
        case EffectKind::testCourseTellFailed:
            tellTestCourseFinishFailed(effect.text);
            break;
        case EffectKind::testCourseTellLimitReached:
            tellTestCourseLimitReached();
            break;
        case EffectKind::stageAct: {
            const auto to = effect.who == Teacher::own ? ownEntry() : hostEntry();
            if (to)
                m_teacherCtrl->sendAct(effect.act, to);
            break;
        }
        case EffectKind::setActStatus:
            if (effect.who == Teacher::own) {
                if (const auto me = ownEntry())
                    m_teacherCtrl->setActStatus(me, effect.actStatus);
                break;
            }
            [[fallthrough]];
        case EffectKind::inviteCard:
        case EffectKind::refusalAlert:
        case EffectKind::ignored:
            // About the message or teacher the event came with.
            if (about)
                about(effect);
            break;
        }
    }
}

// The live's publisher failed (the server or the link went away, the microphone changed): the
// live pauses once, with the service told once; the core then has the publisher try again
// until the server takes it, however the failure looked and however long it lasts.
void ZebCourseLiveObject::pauseForOutage()
{
    liveLog("pauseForOutage() ", QStringLiteral("publisher lost while live, publishing again by itself"));
    m_comments->didStopLive = false;
    liveLog("stopLiveStream(isPause:sendStopCmd:stopShowGain:quit:alert:) ", QStringLiteral("stop stream, publisherLost"));
}

// The live publishes again by itself. Without a microphone it stays paused until one is there:
// the teacher is told so, not that a switch or the network is being dealt with.
void ZebCourseLiveObject::showReconnectBanner()
{
    const bool noMicrophone = !m_rtmpPusher->currentAudioDevice();
    const bool microphone = m_rtmpPusher->reconnectType() == ZebRtmpPusher::ReconnectType::audioChanged;
    show([microphone, noMicrophone](LiveViewState &view) {
        view.banner = noMicrophone ? QStringLiteral("无麦克风设备，无法进行直播")
                      : microphone ? QStringLiteral("麦克风设备切换，努力重连中...")
                                   : QStringLiteral("网络不稳定，努力重连中...");
    });
}

void ZebCourseLiveObject::reconnectAttempt()
{
    liveLog("reconnectAttempt() ", QStringLiteral("attempt %1").arg(m_core.failures + 1));
    if (!screenWindow()) {
        LiveSessionCore::PublisherFailed failed{.now = now()};
        withStageFacts(failed);
        feed(failed);
        return;
    }
    // Only the publisher: the service hears of the live again once it publishes.
    publishFromScreen();
}

void ZebCourseLiveObject::reconnected()
{
    liveLog("reconnected() ", QStringLiteral("publishing again"));
    if (const auto me = ownEntry())
        m_teacherCtrl->setActStatus(me, ZebPlayerTeacherActStatus::living);
}

// The sender's held command goes: a pause that never reached the service while the connection
// was closed (the start goes out when the connection reopens; a start waiting in the sender
// would be dropped then), or a pause or stop that another teacher's live overtook.
void ZebCourseLiveObject::withdrawCommand()
{
    m_sendStatus(CourseLiveStatusCommand::none, QString::number(m_course->roomID),
                                                m_course->test, 10.0, nullptr);
}

void ZebCourseLiveObject::sendResumedStart()
{
    liveLog("sendResumedStart() ", QStringLiteral("发送开始直播命令"));
    QPointer<ZebCourseLiveObject> self(this);
    const quint64 attempt = m_core.attempt;
    m_sendStatus(CourseLiveStatusCommand::start, QString::number(m_course->roomID), m_course->test, 10.0,
                 [self, attempt](const StatusOutcome &outcome) {
                     if (!self || outcome.kind == StatusOutcome::Kind::replaced)
                         return;
                     const bool success = outcome.taken();
                     const bool lost = outcome.kind == StatusOutcome::Kind::unknown;
                     QMetaObject::invokeMethod(
                         self.data(), [self, attempt, success, lost] {
                             if (!self || self->isRemoved())
                                 return;
                             if (success) {
                                 self->feed(LiveSessionCore::ResumedStartTaken{.attempt = attempt, .now = self->now()});
                                 return;
                             }
                             liveLog("sendResumedStart() ", lost ? QStringLiteral("开始直播命令无应答") : QStringLiteral("开始直播命令被拒绝"));
                             self->feed(LiveSessionCore::ResumedStartRefused{.attempt = attempt, .lost = lost});
                         },
                         Qt::AutoConnection);
                 });
}

void ZebCourseLiveObject::rtmp(ZebRtmpPusher *pusher, double duration)
{
    if (isRemoved() || !m_root)
        return;
    feed(LiveSessionCore::Published{.publisher = pusher->state(), .duration = duration, .now = now()});
}

void ZebCourseLiveObject::publishedFor(double duration)
{
    updateDurationLabel();
    // The course changes through a copy handed to the cache, on this (the GUI) thread.
    auto copy = std::make_shared<ZebCourseModel>(*m_course);
    copy->zeb_vectorDuration = m_courseOriginDuration + duration;
    m_course->zeb_vectorDuration = copy->zeb_vectorDuration;
    m_courseCache->refreshLiveCourse(copy);
}

void ZebCourseLiveObject::rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::NetworkStatus networkStatus)
{
    if (isRemoved())
        return;
    feed(LiveSessionCore::QualityReport{.publisher = pusher->state(),
                                        .quality = networkStatus});
}

void ZebCourseLiveObject::hideReconnectBanner()
{
    show([](LiveViewState &view) { view.banner.reset(); });
}

void ZebCourseLiveObject::shouldReloadOnlineWithCount(qint64 count)
{
    QPointer<ZebCourseLiveObject> self(this);
    QMetaObject::invokeMethod(
        this, [self, count] {
            if (self)
                self->show([count](LiveViewState &view) { view.online = count; });
        },
        Qt::QueuedConnection);
}

void ZebCourseLiveObject::startTestLiveFailed()
{
    if (!m_course->test)
        return;
    if (isRemoved())
        return;
    liveLog("startTestLiveFailed", QStringLiteral("test course %1: start refused, time used up").arg(m_course->roomID));
    feed(LiveSessionCore::TestCourseStartRefused{.now = now(), .publisherActive = publisherActive()});
}

// ---------------------------------------------------------------------------------------------
// Pause, resume, stop

void ZebCourseLiveObject::stopLiveStream(LiveSessionCore::StopReason reason)
{
    if (isRemoved())
        return;
    liveLog("stopLiveStream(isPause:sendStopCmd:stopShowGain:quit:alert:) ",
            QStringLiteral("stop stream, ") + QLatin1String(LiveSessionCore::stopReasonName(reason)));
    if (LiveSessionCore::teachersOwnStop(reason))
        ++m_teachersStops;
    LiveSessionCore::StopRequested stop{.reason = reason};
    withStageFacts(stop);
    // The close guard's stop: the teacher asked the window to close, which is bounded from now.
    // (A stop from the menu closes the window once the teacher is done with its statistics.)
    if (reason == LiveSessionCore::StopReason::windowClosedByHost || reason == LiveSessionCore::StopReason::windowClosedOnStage)
        closeAsked();
    feed(stop);
}

// The stop's later step: the board is saved and its clock halts, and what belonged to the live
// leaves the screen. (The core stops the publisher in the same step, a paused or stopped live
// publishing nothing, and shows or takes away the pause card after it.)
void ZebCourseLiveObject::stopStep2()
{
    // The view recorder is not part of this build.
    if (m_root)
        m_root->saveBoard();
    const double t = now();
    m_vectors->setIsRunning(false);
    m_vectors->setCourseCreateTs(double(m_course->addtime), t + m_course->zeb_vectorDuration, t);
    stopCountdown();
    show([](LiveViewState &view) {
        view.resuming = false;
        view.badgeShown = false;
    });
}

void ZebCourseLiveObject::sendStatus(CourseLiveStatusCommand cmd, StatusCompletion completion)
{
    // A command decided while the connection is closed is handed over all the same: the
    // sender keeps it and sends it when the connection reopens.
    m_sendStatus(cmd, QString::number(m_course->roomID), m_course->test, 10.0, std::move(completion));
}

// The teacher's pause or stop (ask `seq`) goes to the service; its outcome comes back to the
// core whatever it is: taken, or not taken (refused, unknown, or replaced by a command that is
// not this window's newer one), which leaves the room to be read.
void ZebCourseLiveObject::sendOwnCommand(CourseLiveStatusCommand cmd, quint64 seq)
{
    QPointer<ZebCourseLiveObject> self(this);
    sendStatus(cmd, [self, cmd, seq](const StatusOutcome &outcome) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, cmd, seq, outcome] {
                if (!self || self->isRemoved())
                    return;
                const bool replaced = outcome.kind == StatusOutcome::Kind::replaced;
                if (cmd == CourseLiveStatusCommand::pause && !replaced)
                    self->feed(LiveSessionCore::PauseAnswered{});
                if (outcome.taken()) {
                    self->commandTaken(cmd);
                    return;
                }
                liveLog("sendStatus", QStringLiteral("live command %1 not taken (%2)")
                                          .arg(int(cmd))
                                          .arg(replaced                                               ? QStringLiteral("replaced")
                                               : outcome.kind == StatusOutcome::Kind::refused ? QStringLiteral("refused")
                                                                                              : QStringLiteral("no answer")));
                self->feed(LiveSessionCore::CommandUnanswered{
                    .seq = seq, .command = cmd, .refused = outcome.kind == StatusOutcome::Kind::refused});
            },
            Qt::AutoConnection);
    });
}

// The room read to learn what the service holds.
void ZebCourseLiveObject::readRoom()
{
    if (isRemoved())
        return;
    QPointer<ZebCourseLiveObject> self(this);
    m_readCourse(m_course, [self](const ZebCourseModelPtr &course) {
        if (!self || self->isRemoved())
            return;
        // The record's live status says whether the live runs; its live command, in the same
        // record, whether a live that does not run is paused or stopped.
        using LiveSessionCore::LiveStatus;
        LiveStatus status = LiveStatus::none;
        if (course && course->liveStatus == quint64(LiveStatus::start))
            status = LiveStatus::start;
        else if (course && (course->liveCommand == quint64(LiveStatus::pause) || course->liveCommand == quint64(LiveStatus::stop)))
            status = LiveStatus(course->liveCommand);
        LiveSessionCore::RoomRead read{.found = course != nullptr, .status = status, .now = self->now()};
        const auto me = self->ownEntry();
        if (status != LiveStatus::start || !me) {
            self->feed(read);
            return;
        }
        // A live runs: the teacher list says whose it is. A host's own live may be published by
        // nothing (a client that went, a start whose answer was lost); another teacher's is not
        // this window's to publish over, pause or stop.
        const std::optional<qint64> uid = me->uID;
        const bool host = self->m_teacherCtrl->isHost();
        self->m_teacherCtrl->requestTeachers(0, 0, [self, read, uid, host](const std::optional<ZebPlayerTeacherList> &page) mutable {
            if (!self || self->isRemoved())
                return;
            if (page) {
                read.listRead = true;
                read.host = host;
                for (const auto &t : *page) {
                    if (!t || t->actStatus != ZebPlayerTeacherActStatus::living)
                        continue;
                    if (uid && t->uID == uid)
                        read.ownLiving = true;
                    else
                        read.othersLiving = true;
                }
            }
            // (Without the list the room's word stands; whose live runs is decided without it.)
            self->feed(read);
        });
    });
}

// The service took this window's pause or stop after everything it pushed before the answer:
// the room's live is as the command left it (another teacher's word read meanwhile came
// first), unless a start of this window's is about to send a command of its own.
void ZebCourseLiveObject::commandTaken(CourseLiveStatusCommand command)
{
    using namespace LiveSessionCore;
    if (isRemoved())
        return;
    liveLog("commandTaken", QStringLiteral("the service took live command %1 last").arg(int(command)));
    feed(LiveStatusSet{.status = command, .now = now(), .ownCommand = true});
}

// A pause or stop whose outcome was lost is told again until the service confirms it, and a
// close that waits for the service says so.
void ZebCourseLiveObject::showWhatIsUnconfirmed()
{
    using LiveSessionCore::LiveStatus;
    const LiveSessionCore::Owed owed = LiveSessionCore::owed(m_core);
    const auto unconfirmed = owed.ask;
    std::optional<QString> waiting;
    // Said once a transmission failed (also while the connection is down), never before.
    if (unconfirmed && owed.retrying)
        waiting = *unconfirmed == LiveStatus::pause ? QStringLiteral("暂停直播尚未确认，正在重试...")
                                                    : QStringLiteral("停止直播尚未确认，正在重试...");
    else if (m_closeWhenStopped && LiveSessionCore::owesTheService(m_core) && !LiveSessionCore::stopPending(m_core.phase))
        waiting = QStringLiteral("正在确认直播状态，确认后关闭窗口...");
    if (m_view.unconfirmed != waiting) {
        liveLog("unconfirmed", waiting.value_or(QStringLiteral("confirmed")));
        show([waiting](LiveViewState &view) { view.unconfirmed = waiting; });
    }
    if (m_statPanel)
        m_statPanel->setUnconfirmed(waiting);
}

// The close is the session's: asked once, its bound kept from the first ask.
void ZebCourseLiveObject::closeAsked()
{
    if (m_core.close.asked)
        return;
    feed(LiveSessionCore::CloseAsked{.boundSeconds = m_timings.closeWaitMs / 1000.0});
    const quint64 bound = ++m_closeBounds;
    after(m_timings.closeWaitMs, [this, bound] {
        if (!isRemoved() && bound == m_closeBounds && m_core.close.asked)
            closeWithinBound();
    });
}

// Closes the window on a later turn of the event loop, never inside the step or the callback
// that decides it (the window's teardown feeds the session again).
void ZebCourseLiveObject::closeWindowLater()
{
    QPointer<ZebCourseLiveObject> self(this);
    QMetaObject::invokeMethod(
        this, [self] {
            if (self && !self->isRemoved())
                self->closeWindow(false);
        },
        Qt::QueuedConnection);
}

void ZebCourseLiveObject::closeWithinBound()
{
    if (isRemoved())
        return;
    feed(LiveSessionCore::CloseBoundDue{});
    // Only a close that still waits is asked again (a close guard's stop that was taken leaves
    // its statistics sheet to the teacher).
    if (!std::exchange(m_closeWhenStopped, false))
        return;
    liveLog("shouldCloseWindow() ", QStringLiteral("the service did not confirm in time: the close is answered now"));
    closeWindow(false);
}

void ZebCourseLiveObject::handOverUnconfirmed(LiveSessionCore::LiveStatus owed)
{
    const bool stop = owed == LiveSessionCore::LiveStatus::stop;
    liveLog("handOverUnconfirmed", QStringLiteral("live command %1 is told on after the window").arg(int(owed)));
    // The window is going: the teacher is told on the window that comes up instead, until the
    // service has it.
    const QString text = stop ? QStringLiteral("停止直播尚未确认，网络恢复后将继续通知服务器")
                              : QStringLiteral("暂停直播尚未确认，网络恢复后将继续通知服务器");
    QPointer<AlertQueue> alerts(m_alerts);
    m_sendStatus(stop ? CourseLiveStatusCommand::stop : CourseLiveStatusCommand::pause, QString::number(m_course->roomID),
                 m_course->test, kUntilTaken, [alerts, text](const StatusOutcome &outcome) {
                     // Taken, or taken back by the course's next window, which says it itself.
                     if (alerts && (outcome.taken() || outcome.kind == StatusOutcome::Kind::replaced))
                         alerts->withdraw(text);
                 });
    QWidget *live = screenWindow();
    QTimer::singleShot(0, qApp, [alerts, text, live = QPointer<QWidget>(live)] {
        if (!alerts)
            return;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != live && window->isVisible() && !qobject_cast<QMessageBox *>(window)
                && window->windowType() == Qt::Window) {
                alerts->post(text, std::nullopt, std::nullopt, {QStringLiteral("知道了")}, AlertQueue::Style::Informational, window);
                return;
            }
        }
    });
}

// The service refused the teacher's pause or stop: said in the failure look. A refused stop
// ended nothing, so its statistics sheet goes without closing the window.
void ZebCourseLiveObject::tellRefused(LiveSessionCore::LiveStatus command, const QString &text)
{
    if (command == LiveSessionCore::LiveStatus::stop && m_statPanel) {
        m_statPanel->dismissBlock = nullptr;
        m_statPanel->close();
    }
    // A close that waited for the refused command is over: the window stays with the live the
    // service kept, and the teacher may close it again.
    m_closeWhenStopped = false;
    if (m_root)
        showMessage(m_root, text, false, 3.0);
    // The close guard's stop refused: the teacher asked to leave, and the window goes with the
    // live as the service kept it.
    if (m_core.close.guardRefused)
        closeWindowLater();
}

// The stop's last step: the statistics sheet, the alert, the window closing.
void ZebCourseLiveObject::stopStep3(const LiveSessionCore::StopRequest &request)
{
    const bool quit = request.quit;
    const std::optional<QString> &alert = request.alert;
    if (request.stopShowGain && showPrice()) {
        presentStatPanel(quit, alert);
        return;
    }
    // Without the statistics sheet the reason is still told (before the window goes).
    QWidget *window = screenWindow();
    if (!quit) {
        if (alert && window)
            m_alerts->post(*alert, std::nullopt, std::nullopt, {QStringLiteral("知道了")}, AlertQueue::Style::Informational, window);
        return;
    }
    if (alert && window) {
        QPointer<ZebCourseLiveObject> self(this);
        m_alerts->post(*alert, std::nullopt, std::nullopt, {QStringLiteral("知道了")},
                                  AlertQueue::Style::Informational, window, [self](int) {
                                      if (self)
                                          self->closeWindow(true);
                                  });
        return;
    }
    closeWindow(true);
}

void ZebCourseLiveObject::liveStreamFailed(const std::optional<QString> &msg, bool)
{
    if (isRemoved())
        return;
    liveLog("liveStreamFailed(msg:sendStopCmd:) ", QStringLiteral("直播失败 ") + msg.value_or(QString()));
    // The failure is shown at once: the pause of the start follows its own delay.
    stopTimer(m_countDownTimer);
    stopLiveStream(LiveSessionCore::StopReason::startFailed);
    if (msg && m_root) {
        QPointer<ZebCourseLiveObject> self(this);
        const QString text = *msg;
        QMetaObject::invokeMethod(
            this, [self, text] {
                if (self && self->m_root)
                    showMessage(self->m_root, text, false, 3);
            },
            Qt::QueuedConnection);
    }
}

void ZebCourseLiveObject::startPauseClock()
{
    stopTimer(m_liveControlTimer);
    m_liveControlTimer = repeatingTimer(m_timings.clockTickMs, [this] { pauseClockTick(); });
    pauseClockTick();
}

void ZebCourseLiveObject::pauseClockTick()
{
    feed(LiveSessionCore::PauseClockTick{.now = now(), .host = m_teacherCtrl->isHost()});
}

void ZebCourseLiveObject::presentStatPanel(bool quit, const std::optional<QString> &alert)
{
    QPointer<ZebCourseLiveObject> self(this);
    auto showSheet = [self, quit] {
        if (!self)
            return;
        // One sheet at a time: a second stop's sheet (a test course's limit over a stop still
        // pending) is the one already open, which closes the window if either asks it to.
        if (ZebLiveStatPanel *open = self->m_statPanel; open && open->isVisible()) {
            self->m_statPanelCloses = self->m_statPanelCloses || quit;
            return;
        }
        ZebLiveStatPanel *panel = self->makeStatPanel();
        if (!panel)
            return;
        auto keep = self->shared_from_this();
        self->m_statPanelCloses = quit;
        panel->dismissBlock = [self, keep] {
            if (!self || !self->m_statPanelCloses)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self] {
                    if (self)
                        self->closeWindow(false);
                },
                Qt::QueuedConnection);
        };
        self->m_statPanel = panel;
        panel->setUnconfirmed(self->m_view.unconfirmed);
        panel->open();
    };
    QWidget *window = screenWindow();
    if (alert && window) {
        m_alerts->post(*alert, std::nullopt, std::nullopt, {QStringLiteral("知道了")},
                                  AlertQueue::Style::Informational, window, [showSheet](int) { showSheet(); });
        return;
    }
    showSheet();
}

ZebLiveStatPanel *ZebCourseLiveObject::makeStatPanel()
{
    QWidget *window = screenWindow();
    return ZebLiveStatPanel::make(m_course, window);
}

// ---------------------------------------------------------------------------------------------
// Live menu

void ZebCourseLiveObject::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    menu->setMinimumWidth(206);
    auto add = [this, menu](const QString &title, const QString &image, ZebLiveMenuAction action) {
        auto *item = new ZebLiveMenuItem(title, menu);
        item->setIcon(QIcon(QPixmap::fromImage(assetImage(image))));
        item->actionType = action;
        connect(item, &QAction::triggered, this, [this, item] { clickMenuItem(item); });
        menu->addAction(item);
    };
    if (liveControlStatus() == ZebCourseLiveControlStatus::connected) {
        add(QStringLiteral("暂停直播"), QStringLiteral("cp_live_menu_pause"), ZebLiveMenuAction::pause);
    } else if (liveControlStatus() == ZebCourseLiveControlStatus::pause) {
        add(QStringLiteral("继续直播"), QStringLiteral("cp_live_menu_start"), ZebLiveMenuAction::continous);
        // The service refused the pause or stop and kept the live: the pause is asked again from here.
        if (LiveSessionCore::offAirAfterRefusal(m_core))
            add(QStringLiteral("暂停直播"), QStringLiteral("cp_live_menu_pause"), ZebLiveMenuAction::pause);
    } else {
        return;
    }
    add(QStringLiteral("停止直播"), QStringLiteral("cp_live_menu_stop"), ZebLiveMenuAction::stop);
}

void ZebCourseLiveObject::clickMenuItem(ZebLiveMenuItem *item)
{
    if (isRemoved())
        return;
    liveLog("clickMenuItem(_:) ", item ? item->text() : QString());
    clearCards();
    if (!item)
        return;
    if (item->actionType == ZebLiveMenuAction::none)
        return;
    LiveSessionCore::MenuChosen chosen{.item = item->actionType};
    withStageFacts(chosen);
    feed(chosen);
}

ZebCourseLiveObject::StageFacts ZebCourseLiveObject::stageFacts() const
{
    const auto me = ownEntry();
    const auto living = livingTeacher();
    StageFacts facts;
    facts.host = m_teacherCtrl->isHost();
    facts.ownListed = me != nullptr;
    facts.ownActStatus = m_teacherCtrl->actStatus(me);
    facts.othersLiving = living && living != me;
    return facts;
}

// The microphone is asked for; granted, the live starts, refused, it stops for `refused` and
// the teacher is told why.
void ZebCourseLiveObject::askMicrophone(bool showCountdown, LiveSessionCore::StopReason refused)
{
    if (!m_root)
        return;
    QPointer<ZebCourseLiveObject> self(this);
    const quint64 stopsBefore = m_teachersStops;
    microphoneAuthorisation([self, showCountdown, refused, stopsBefore](bool granted) {
        if (!self || self->isRemoved())
            return;
        // The teacher paused or stopped while the microphone was being asked for: that later word
        // stands, and the start it answers is given up.
        if (self->m_teachersStops != stopsBefore) {
            liveLog("askMicrophone() ", QStringLiteral("a pause or stop came after the start was asked: nothing starts"));
            return;
        }
        if (granted) {
            self->prepareStartLive(showCountdown);
            return;
        }
        self->stopLiveStream(refused);
        if (self->m_root)
            showMicrophoneAccessAlert(self->m_root, QStringLiteral("无法直播"));
    });
}

// ---------------------------------------------------------------------------------------------
// Timers

void ZebCourseLiveObject::stopTimer(QPointer<QTimer> &timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

QTimer *ZebCourseLiveObject::repeatingTimer(int intervalMs, std::function<void()> tick)
{
    auto *timer = new QTimer(this);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, [this, tick] {
        if (!isRemoved())
            tick();
    });
    timer->start();
    return timer;
}

void ZebCourseLiveObject::after(int ms, std::function<void()> work)
{
    if (m_timer)
        m_timer(ms, this, std::move(work));
    else
        QTimer::singleShot(ms, this, std::move(work));
}
