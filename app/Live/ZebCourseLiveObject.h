#pragma once

#include "Live/Session/LiveClock.h"
#include "Live/Session/LiveSessionCore.h"
#include "Live/LiveViewState.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"
#include "Course/ZebCourseDefines.h"
#include "Live/ZebCourseLiveControlData.h"
#include "Course/ZebCourseModel.h"
#include "Live/ZebCoursePublishVCDelegate.h"
#include "Live/ZebCourseUserListVCDelegate.h"
#include "Live/ZebCourseUserListViewController.h"
#include "Live/Session/ZebCourseLiveStatus.h"
#include "Live/Session/ZebLiveCommandObject.h"
#include "Live/Session/ZebLiveInviteObject.h"
#include "Live/Session/ZebLiveReplyObject.h"
#include "Live/ZebLiveMenuItem.h"
#include "Live/Session/ZebLiveStreamInfo.h"
#include "Live/ZebLiveStatPanel.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Live/Session/ZebPlayerTeacherControlDelegate.h"
#include "Media/ZebRtmpPusher.h"
#include "Media/ZebRtmpPusherDelegate.h"
#include "Shell/ZebViewControllerObject.h"
#include "WebSocketMgr/ZNRequestItem.h"

#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AlertQueue;
class AudioDeviceProvider;
class DisplaySleepInhibitor;
class MediaAuthorization;
class NotificationCenter;
class ZNCourseManager;
class ZNUserInfoMgr;
class ZebAppleCommentManager;
class ZebCoursePublishViewController;
class ZebVCObjectManager;
class ZebWbVectorManager;

// The state of the live window's video-control button.
using ZebCourseLiveControlStatus = LiveSessionCore::ControlStatus;
// Why the live was last stopped without the teacher asking.
using ZebLiveAbnormalType = LiveSessionCore::Abnormal;

// The live session of one course while its live window is open: it starts, pauses, resumes
// and stops the course's live with the service and the RTMP publisher, keeps the live and
// pause clocks, shows the live state in the window, and keeps the display awake while
// publishing. The window's screen holds it weakly as its delegate; the registry of life-cycle
// objects holds it from make() until removeFromMemory().
//
// Everything runs on the GUI thread; only the publisher's encoder teardown runs elsewhere.
class ZebCourseLiveObject : public ZebViewControllerObject,
                            public ZebCoursePublishVCDelegate,
                            public ZebRtmpPusherDelegate,
                            public ZebPlayerTeacherControlDelegate,
                            public BarrageOnlineDelegate,
                            public ZebCourseUserListVCDelegate,
                            public std::enable_shared_from_this<ZebCourseLiveObject>
{
    Q_OBJECT
public:
    // What tests replace: the clock (seconds since 1970), the timers' intervals, the
    // microphones, the keep-awake service and the microphone authorisation.
    struct Timings {
        int countdownTickMs = 250;
        int clockTickMs = 1000;   // live clock and pause clock
        int stopDelayMs = 800;    // from a stop's first step to its second
        // A close waits at most this long for the service to confirm a pause or stop (or for a
        // read of the room); then the window goes all the same and the stop is told on.
        int closeWaitMs = 10000;
        int retryDelayMs = 1000;  // a start tried again when the service reports another state
        int reloadDelayMs = 1000;  // the second reload of the course lists after a finished test course
        // Publishing again after the server went away: the first wait, doubled after each
        // failed attempt up to the cap.
        int reconnectFirstMs = 1000;
        int reconnectCapMs = 4000;
    };
    // Hands a live status command for a room to the service (command, room id, test course,
    // window in seconds, completion told the command's outcome once).
    using StatusOutcome = CourseLiveStatusOutcome;
    using StatusCompletion = std::function<void(const StatusOutcome &)>;
    using StatusSender = std::function<void(CourseLiveStatusCommand, const QString &, bool, double, StatusCompletion)>;
    // Runs `work` after `ms` unless `context` is gone by then.
    using Timer = std::function<void(int ms, QObject *context, std::function<void()> work)>;
    // Reads the course again from the service and hands the answer (none on failure) over.
    using CourseReader = std::function<void(const ZebCourseModelPtr &, std::function<void(const ZebCourseModelPtr &)>)>;
    // Everything the session uses from outside. What is left empty is the process-wide object
    // (made at start-up) or the real thing: the wall clock, the live status sender, the shared
    // connection, QTimer, the course cache, the default notification centre, the barrage
    // manager, the board's vector manager, the window's alert queue, a teacher list and a
    // publisher of the course's own.
    // (The signed-in user is the user information holder's, which the live models read too.)
    // One of the service's requests about the course's room: the room's id, the answer, the time-out.
    using RoomRequest = std::function<void(const QString &room, ZNRequestItem::CompleteBlock, ZNRequestItem::TimeoutBlock)>;
    // The room requests the session sends; each empty one is the service's own.
    struct RoomRequests {
        RoomRequest enter;
        RoomRequest leave;
        RoomRequest finishCourse; // a test course's finish
        RoomRequest count;        // the room's counts after the finish
    };

    struct Dependencies {
        std::function<double()> now;
        StatusSender sendStatus;
        // The pause or stop the shared sender still tells for a room, handed on by a window that went.
        std::function<CourseLiveStatusCommand(const QString &roomID)> stillOwed;
        // The pause or stop an earlier window handed on that the shared sender dropped because
        // another teacher's live ran the room (taken once).
        std::function<CourseLiveStatusCommand(const QString &roomID)> droppedOverOthersLive;
        std::function<bool()> connectionOpen; // the service connection is open
        std::function<bool()> networkEnabled; // the network is reachable
        Timer timer;
        CourseReader readCourse;
        ZNCourseManager *courseCache = nullptr;
        NotificationCenter *notifications = nullptr;
        ZebCourseBarrageManager *barrage = nullptr;
        ZebWbVectorManager *vectors = nullptr;
        ZebAppleCommentManager *comments = nullptr;
        AlertQueue *alerts = nullptr;
        std::function<std::unique_ptr<ZebPlayerTeacherControl>(const ZebCourseModelPtr &)> teacherControl;
        std::function<std::unique_ptr<ZebRtmpPusher>(std::shared_ptr<AudioDeviceProvider>)> publisher;
        Timings timings;
        std::shared_ptr<AudioDeviceProvider> audioDevices;
        std::unique_ptr<DisplaySleepInhibitor> inhibitor;
        MediaAuthorization *authorization = nullptr;
        ZNUserInfoMgr *users = nullptr;         // the signed-in user (log prefix, organisation)
        ZebVCObjectManager *registry = nullptr; // keeps the session alive until its window goes
        RoomRequests room;
    };

    // The session of `course` for the screen `root`: sets the screen's course, resource store
    // and delegate, and registers the session in the registry, which keeps it alive.
    static std::shared_ptr<ZebCourseLiveObject> create(ZebCoursePublishViewController *root,
                                                       const ZebCourseModelPtr &course);
    static std::shared_ptr<ZebCourseLiveObject> create(ZebCoursePublishViewController *root,
                                                       const ZebCourseModelPtr &course, Dependencies dependencies);

    // The timer the session's one-off delays run on (a stop's second step, a start's retry,
    // the restart after a reconnect pause); QTimer by default.
    void setTimer(Timer timer) { m_timer = std::move(timer); }
    ~ZebCourseLiveObject() override;

    // Fields.
    ZebCoursePublishViewController *root() const { return m_root; }
    // A pause or stop the teacher asked for that the service has not confirmed yet.
    CourseLiveStatusCommand needSendLiveStatus() const
    {
        return LiveSessionCore::unconfirmedAsk(m_core).value_or(CourseLiveStatusCommand::none);
    }
    CourseLiveStatusCommand liveStatus() const { return LiveSessionCore::liveStatus(m_core); }
    void setLiveStatus(CourseLiveStatusCommand status);
    ZebCourseLiveControlStatus liveControlStatus() const { return LiveSessionCore::controlStatus(m_core); }
    const QMap<ZebCourseLiveControlStatus, ZebCourseLiveControlData> &liveControlStatusData() const
    {
        return m_liveControlStatusData;
    }
    double startLiveDate() const { return m_core.clock.isRunning ? m_core.clock.since : 0; }
    double totalDuration() const { return m_core.clock.lived; }
    const LiveClock &liveClock() const { return m_core.clock; }
    // True while the session publishes again by itself after the server or the link went away.
    bool isReconnecting() const { return LiveSessionCore::inOutage(m_core.phase); }
    // The session's state, as the session's core decided it.
    const LiveSessionCore::State &coreState() const { return m_core; }
    ZebCourseModelPtr course() const { return m_course; }
    QTimer *countDownTimer() const { return m_countDownTimer; }
    QTimer *liveControlTimer() const { return m_liveControlTimer; }
    QTimer *liveCountTimer() const { return m_liveCountTimer; }
    QMenu *menu() const { return m_menu.get(); }
    ZebPlayerTeacherControl *teacherCtrl() const { return m_teacherCtrl.get(); }
    ZebLiveAbnormalType abnormalStoped() const { return m_core.abnormal; }
    void setAbnormalStoped(ZebLiveAbnormalType type);
    bool canForceStart() const { return m_core.canForceStart; }
    CourseLiveStatusCommand doSomethingAfterPause() const { return m_core.planned; }
    bool isEntered() const { return m_isEntered; }
    ZebRtmpPusher *rtmpPusher() const { return m_rtmpPusher.get(); }
    DisplaySleepInhibitor *inhibitor() const { return m_inhibitor.get(); }
    // The statistics sheet shown after the last stop, while open.
    ZebLiveStatPanel *statPanel() const { return m_statPanel; }
    // True once the teardown ran: the core is closed, or its teardown waits for the event
    // whose effects are being carried out (the rest of them then has nothing to act on).
    bool isRemoved() const;

    // LifeCircleDelegate / ZebCoursePublishVCDelegate
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    void removeFromMemory() override;
    void clickControlButton(ZebCoursePublishButtonAction action) override;
    bool shouldCloseWindow() override;
    // What the close guard decides from, as the window stands now.
    LiveSessionCore::CloseFacts closeFacts() const;
    void publishWindowDidResize() override;
    void publishWindowWillMiniaturize() override;

    // Room membership and connection.
    void enterLeaveLiveRoom(bool isEnter);
    void websocketNotication();
    void networkStatusNotication();
    // A moment of publishing: the display is kept awake (renewed at most every 30 seconds).
    void keepDisplayAwake();

    // Room pushes ("Rooms.Push.Message"): the entries of one push, handled in order.
    void serverNotications(const QVariantMap &notification);
    // A stream of the room started (isStart) or stopped.
    void handleStreamInfo(const ZebLiveStreamInfo &info);
    // Another teacher's start, pause or stop: applied, or dropped by the sequence rule.
    void receiveLiveCommand(const ZebLiveCommandObject &command);
    // An accepted command moves the live state, the clocks and the views.
    void applyLiveCommand(const ZebLiveCommandObject &command);
    // The avatar column from the co-teacher list: present teachers shown, the host on top.
    void updateUserIcons();
    // The live clock's label from totalDuration.
    void updateDurationLabel();

    // Test courses: live time is limited to testCourseLimit seconds in all.
    static constexpr double testCourseLimit = 900.0;
    // Stops the live, finishes the course with the service, reads it again and closes the
    // window telling why. Runs at most once per session.
    void finishTestCourse(const ZebCourseModelPtr &course);
    bool testCourseDidFinishTag() const { return m_core.testCourse.started; }
    // When the limit runs out (seconds since 1970); none while it is suspended.
    std::optional<double> testCourseFireDate() const { return m_core.testCourse.fireAt; }

    // Presentation.
    void refreshLiveControlView();
    void showPauseView(bool shown);
    // What the screen shows of the session, as last handed to it.
    const LiveViewState &viewState() const { return m_view; }
    void startLiveCountTimer();
    void toggleBarrageWindow();
    void loadShareQRCode();
    void updateNetworkStatusView(ZebRtmpPusher::NetworkStatus status);
    // "%02lu:%02lu:%02lu" of whole seconds; hours are not limited, negatives read 0.
    static QString durationText(double seconds);

    // Starting.
    void clickVideoControlButton();
    void openWatchView();
    // Closes the watch view, when one is shown, as its quit button does.
    void closeWatchView();
    void prepareStartLive(bool showCountdown);
    void startCountdownTimer(bool shown);
    void stopCountdown();
    void startPublish(int retryCount);
    void tryPushLive();

    // Pausing and stopping.
    void stopLiveStream(LiveSessionCore::StopReason reason);
    void liveStreamFailed(const std::optional<QString> &msg, bool sendStopCmd);
    void startPauseClock();
    void pauseClockTick();
    void presentStatPanel(bool quit, const std::optional<QString> &alert);
    ZebLiveStatPanel *makeStatPanel();

    // Live menu.
    void menuNeedsUpdate(QMenu *menu);
    void clickMenuItem(ZebLiveMenuItem *item);

    // ZebRtmpPusherDelegate
    void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::PublishState update) override;
    void rtmp(ZebRtmpPusher *pusher, double duration) override;
    void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::NetworkStatus networkStatus) override;
    // ZebPlayerTeacherControlDelegate
    void teacherCtrlUpdate(ZebPlayerTeacherControl *control) override;
    // BarrageOnlineDelegate
    void shouldReloadOnlineWithCount(qint64 count) override;
    void startTestLiveFailed();

    // Co-teachers on the stage: invitations and their answers, the on-stage teacher panel and
    // the reconciliation with a reloaded teacher list.
    ZebCourseUserListViewController *teacherCtrlVC() const { return m_teacherCtrlVC; }
    bool firstEnter() const { return m_core.firstEnter; }
    // Opens the on-stage teacher panel as a sheet of the live window (the avatar column's click).
    void showTeacherPanel();
    // One co-teacher protocol message of the room (push type 70).
    void handleLiveInvite(const ZebLiveInviteObject &message);
    // An invitation card's answer to `inviter` (the message's sender, or the host whose
    // invitation was pending when the window opened): 0 goes on the stage, anything else refuses.
    void answerInvite(qint64 index, const std::optional<QString> &inviter, const std::shared_ptr<ZebPlayerTeacher> &own);
    // Sends one stage act; a failed answer is sent once more, a time-out is not.
    void sendReply(const ZebLiveReplyObject &reply, int retryCount);
    // The resume card's answer: 0 tries to resume the live, anything else gives up.
    void answerAbnormalPause(qint64 index, ZebPlayerTeacherControl *control);
    // ZebCourseUserListVCDelegate
    void teacherAction(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher) override;
    void userListDidClose(ZebCourseUserListViewController *panel) override;

signals:
    // The live menu was rebuilt and popped up (tests find it here).
    void menuShown(QMenu *menu);

private:
    ZebCourseLiveObject(ZebCoursePublishViewController *root, const ZebCourseModelPtr &course,
                        Dependencies dependencies);

    double now() const { return m_now(); }
    // Changes what the screen shows and hands the whole of it to the screen.
    void show(const std::function<void(LiveViewState &)> &change);
    QString livingTitle() const;
    std::shared_ptr<ZebPlayerTeacher> ownEntry() const;
    std::shared_ptr<ZebPlayerTeacher> hostEntry() const;
    std::shared_ptr<ZebPlayerTeacher> livingTeacher() const;
    bool roomRuleAllows() const;
    // The course can go live: a recorded course (a local draft or one published as a video)
    // has no live and no room on the service.
    bool liveOffered() const { return m_course->liveType != 2; }
    bool publisherActive() const;
    bool previewEnabledWhileConnected() const;
    std::shared_ptr<ZebPlayerTeacher> teacherWithID(const std::optional<QString> &uID) const;
    void stageMessage(const ZebLiveInviteObject &message);
    QWidget *screenWindow() const;
    void clearCards();
    void publishFromScreen();
    // What the core asks of this teacher's stage: the signed-in teacher's entry, whether another
    // teacher (the first on the stage) publishes, and whether this one is the host.
    struct StageFacts {
        bool host = false;
        bool ownListed = false;
        LiveSessionCore::ActStatus ownActStatus = LiveSessionCore::ActStatus::none;
        bool othersLiving = false;
    };
    StageFacts stageFacts() const;
    template<typename StageEvent>
    void withStageFacts(StageEvent &event) const
    {
        const StageFacts facts = stageFacts();
        if constexpr (requires { event.host; })
            event.host = facts.host;
        event.ownListed = facts.ownListed;
        event.ownActStatus = facts.ownActStatus;
        if constexpr (requires { event.othersLiving; })
            event.othersLiving = facts.othersLiving;
    }
    void invitePrepared();
    void askMicrophone(bool showCountdown, LiveSessionCore::StopReason refused);
    void publishedFor(double duration);
    void teacherListDecision(ZebPlayerTeacherControl *control);
    void postStageCard(const QString &title, const QString &text, const QStringList &actions,
                       std::function<void(qint64 index)> handler);
    void showRefusalAlert(const ZebPlayerTeacher &sender);
    void showStageToast(const QString &text);
    void reloadTeacherPanel();
    void countdownTick();
    void showCountdownText(const QString &text);
    void microphoneAuthorisation(std::function<void(bool granted)> continuation);
    void stopTimer(QPointer<QTimer> &timer);
    QTimer *repeatingTimer(int intervalMs, std::function<void()> tick);
    void after(int ms, std::function<void()> work);
    void closeWindow(bool closeBarrage);
    void closeWindowLater();
    void stopStep2();
    void stopStep3(const LiveSessionCore::StopRequest &request);
    void commandTaken(CourseLiveStatusCommand command);
    // Hands one event to the core, shows what changed and carries out the effects it decides.
    // Effects about the event's own subject (the message's teachers) go to `about`. An event
    // that an effect brings about waits until every effect of the current event is carried
    // out: the core's step never runs inside another.
    void feed(const LiveSessionCore::Event &event,
              const std::function<void(const LiveSessionCore::Effect &)> &about = nullptr);
    void apply(const LiveSessionCore::Event &event, const std::function<void(const LiveSessionCore::Effect &)> &about);
    void stateChanged(const LiveSessionCore::State &before, LiveSessionCore::EventKind cause);
    void showWhatIsUnconfirmed();
    // The teacher asked the window to close: its bound starts counting.
    void closeAsked();
    // The close's wait for the service ran out: the window goes, the stop is told on.
    void closeWithinBound();
    // The window goes with a pause or stop the service has not confirmed: the shared sender
    // keeps telling it until the service takes it, and the teacher is told.
    void handOverUnconfirmed(LiveSessionCore::LiveStatus owed);
    void tellRefused(LiveSessionCore::LiveStatus command, const QString &text);
    void carryOutAfterPause(LiveSessionCore::AfterPause next);
    void sendStartCommand();
    void startCommandAnswered(quint64 attempt, bool success, bool refused);
    void publishForStart();
    void sendStatus(CourseLiveStatusCommand cmd, StatusCompletion completion);
    void sendOwnCommand(CourseLiveStatusCommand cmd, quint64 seq);
    void readRoom();
    void setNetworkBadge(ZebRtmpPusher::NetworkStatus status);
    void hideReconnectBanner();
    void showReconnectBanner();
    void teardown();
    // The session's course is replaced by `course` here and wherever the session handed it.
    void setCourse(const ZebCourseModelPtr &course);
    void goLive();
    void pauseForOutage();
    void reconnectAttempt();
    void reconnected();
    void withdrawCommand();
    void sendResumedStart();
    void sendTestCourseFinish();
    void readTestCourseCount();
    void armTestCourseCheck(int delayMs);
    void tellTestCourseFinishFailed(const QString &why);
    void tellTestCourseLimitReached();

    QPointer<ZebCoursePublishViewController> m_root;
    QMap<ZebCourseLiveControlStatus, ZebCourseLiveControlData> m_liveControlStatusData;
    ZebCourseModelPtr m_course;
    QPointer<QTimer> m_countDownTimer;
    QPointer<QTimer> m_liveControlTimer;
    QPointer<QTimer> m_liveCountTimer;
    double m_courseOriginDuration = 0;
    bool m_isFirstLoadQRCode = true;
    int m_qrCodeFailures = 0;
    QMap<ZebRtmpPusher::NetworkStatus, QPair<QString, QString>> m_networkStatus; // text, colour
    // Everything the session decides with: the live and control statuses, clocks, the start
    // and stop under way, what the teacher asked for and the teachers' stage records. Declared
    // before everything that points into it (the teacher control reads the stage records to its
    // end), so that it is destroyed after them.
    LiveSessionCore::State m_core;
    // Events fed while the effects of another are carried out, in the order they came.
    QList<LiveSessionCore::Event> m_fedMeanwhile;
    bool m_feeding = false;
    bool m_applying = false;
    // The window was asked to close while a stop's later steps were to come.
    bool m_closeWhenStopped = false;
    quint64 m_teachersStops = 0; // pauses and stops the teacher chose: a microphone answer after one starts nothing
    quint64 m_closeBounds = 0; // the close bounds armed: only the last one's timer counts
    // When the teacher last asked the window to close (the close itself, or the close guard's
    // stop): the close is done within its bound from then. A start of the teacher's gives it up.
    LiveSessionCore::Config m_coreConfig;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<ZebPlayerTeacherControl> m_teacherCtrl;
    bool m_isEntered = false;
    std::unique_ptr<ZebRtmpPusher> m_rtmpPusher;
    QPointer<QTimer> m_testCourseTimer;

    std::function<double()> m_now;
    StatusSender m_sendStatus;
    std::function<CourseLiveStatusCommand(const QString &roomID)> m_stillOwed;
    std::function<CourseLiveStatusCommand(const QString &roomID)> m_droppedOverOthersLive;
    std::function<bool()> m_connectionOpen;
    std::function<bool()> m_networkEnabled;
    CourseReader m_readCourse;
    ZNCourseManager *m_courseCache = nullptr;
    NotificationCenter *m_notifications = nullptr;
    ZebCourseBarrageManager *m_barrage = nullptr;
    ZebWbVectorManager *m_vectors = nullptr;
    ZebAppleCommentManager *m_comments = nullptr;
    AlertQueue *m_alerts = nullptr;
    Timings m_timings;
    Timer m_timer;
    std::unique_ptr<DisplaySleepInhibitor> m_inhibitor;
    MediaAuthorization *m_authorization = nullptr;
    ZNUserInfoMgr *m_users = nullptr;
    ZebVCObjectManager *m_registry = nullptr;
    RoomRequests m_room;
    QPointer<ZebLiveStatPanel> m_statPanel;
    bool m_statPanelCloses = false; // the open statistics sheet closes the window when it goes
    LiveViewState m_view;
    QPointer<ZebCourseUserListViewController> m_teacherCtrlVC;
};
