#pragma once

#include "LiveTestKit.h"
#include "SoloLiveCourse.h"
#include "TestEnv.h"
#include "Board/ZebWhiteBoardView.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Kit/ZebToastView.h"
#include "Live/DisplaySleepInhibitor.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishVCDelegate.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Live/ZebCourseUserListViewController.h"
#include "Log/ZNFileLog.h"
#include "Manager/ZWBToolManager.h"
#include "Manager/ZebWbVectorManager.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Media/MediaAuthorization.h"
#include "Media/TestPatternCameraSource.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/ZebCameraCapture.h"
#include "Shell/ZebShowPrice.h"
#include "Storage/ZWBVectorStorage.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// A stand-in for the live session: records what the screen tells it and answers the close
// question as told.
class RecordingPublishDelegate : public ZebCoursePublishVCDelegate
{
public:
    QStringList calls;
    bool allowClose = true;
    QList<ZebCoursePublishButtonAction> actions;

    void viewDidLoad() override { calls << QStringLiteral("viewDidLoad"); }
    void viewWillAppear() override { calls << QStringLiteral("viewWillAppear"); }
    void viewDidAppear() override { calls << QStringLiteral("viewDidAppear"); }
    void viewWillDisappear() override { calls << QStringLiteral("viewWillDisappear"); }
    void viewDidDisappear() override { calls << QStringLiteral("viewDidDisappear"); }
    void removeFromMemory() override { calls << QStringLiteral("removeFromMemory"); }
    void clickControlButton(ZebCoursePublishButtonAction action) override
    {
        calls << QStringLiteral("clickControlButton");
        actions << action;
    }
    bool shouldCloseWindow() override
    {
        calls << QStringLiteral("shouldCloseWindow");
        return allowClose;
    }
    void publishWindowDidResize() override { calls << QStringLiteral("publishWindowDidResize"); }
    void publishWindowWillMiniaturize() override { calls << QStringLiteral("publishWindowWillMiniaturize"); }
};

// Opens the discussion window when the live window has appeared, as the live session does.
class OpensTheDiscussion : public RecordingPublishDelegate
{
public:
    QPointer<ZebCoursePublishViewController> screen;
    void viewDidAppear() override
    {
        RecordingPublishDelegate::viewDidAppear();
        if (screen)
            screen->toggleBarrageWindow();
    }
};

// A live window on a real stage, page store and resource store for one course, wired to a
// recording delegate as the live session would wire it.
class LiveWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = QStringLiteral("501");
        user->classroom = QStringLiteral("9");
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        course = std::make_shared<ZebCourseModel>();
        course->roomID = 4455;
        course->addtime = 1700000000;
        course->title = QStringLiteral("Physics");
        delegate = std::make_shared<RecordingPublishDelegate>();
    }
    void TearDown() override
    {
        window.reset();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    // Builds the window the way the window controller does, without showing it.
    ZebCoursePublishViewController *makeScreen()
    {
        window = std::make_unique<ZebCoursePublishWindow>();
        auto *screen = new ZebCoursePublishViewController;
        screen->setCourse(course);
        screen->setResourceManager(new ZebCourseResourceManager(*course));
        screen->setDelegate(delegate);
        window->setCentralWidget(screen);
        window->resize(1408, 796);
        screen->loadViewIfNeeded();
        return screen;
    }

    // Builds the window as the window controller makes it for a live course (its smallest
    // size, centred on the screen), with a delegate that opens the discussion window once the
    // window has appeared, as the live session does.
    ZebCoursePublishViewController *makeFirstLiveScreen()
    {
        auto opener = std::make_shared<OpensTheDiscussion>();
        delegate = opener;
        ZebCoursePublishViewController *screen = makeScreen();
        opener->screen = screen;
        window->setMinimumSize(960, 543);
        QRect frame = window->frameGeometry();
        frame.moveCenter(window->QWidget::screen()->availableGeometry().center());
        window->move(frame.topLeft());
        return screen;
    }

    // Shows the window with a test-pattern camera behind the camera button and presses the
    // button; true once the camera plays, has made its first picture and the button can be
    // pressed again.
    bool showWithTestCamera(ZebCoursePublishViewController *screen, MediaAuthorization &authorization)
    {
        ZebWhiteBoardView *board = screen->whiteBoardView();
        board->setCaptureFactory([&authorization] {
            return std::make_unique<ZebCameraCapture>(std::make_unique<TestPatternCameraSource>(), &authorization);
        });
        window->show();
        if (!TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }))
            return false;
        QTest::mouseClick(screen->toolCameraButton(), Qt::LeftButton, {}, screen->toolCameraButton()->rect().center());
        return TestEnv::waitFor([&] {
            return board->cameraCapture() && board->cameraCapture()->status() == ZebCameraCaptureStatus::playing
                   && !board->cameraCapture()->cgImage().isNull() && screen->toolCameraButton()->isEnabled();
        });
    }

    // Shows the window at 1408 by 796, its best size on a wide screen, where the board is 1280
    // points wide; true once the board's queued relayout has measured the writing area anew.
    bool showAtBestSize(ZebCoursePublishViewController *screen)
    {
        window->show();
        if (!TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }))
            return false;
        window->setMinimumSize(0, 0);
        window->resize(1408, 796);
        ZebWhiteBoardView *board = screen->whiteBoardView();
        return TestEnv::waitFor([board] { return board->width() == 1280; }) && TestEnv::waitFor([board] {
                   return ZWBToolManager::sharedManager().wbSize() == QSizeF(board->whiteBoardView()->size());
               });
    }

    // Adds `resource` to the screen's store and shows its first page.
    static void showFirstPage(ZebCoursePublishViewController *screen, const std::shared_ptr<ZebWhiteBoardResource> &resource)
    {
        screen->resourceManager()->addResource(resource);
        auto page = std::make_shared<ZebWbVecSwitchPage>(*screen->currentPage());
        page->resource = resource->fileID();
        page->WBID = resource->WBID();
        page->curPage = 1;
        screen->showPage(page);
    }

    ZebCourseModelPtr course;
    std::shared_ptr<RecordingPublishDelegate> delegate;
    std::unique_ptr<ZebCoursePublishWindow> window;
};

// What a live session did with its keep-awake inhibitor; outlives the session.
struct InhibitorLog {
    int inhibits = 0;
    int releases = 0;
    bool held = false;
};

// A keep-awake inhibitor that asks no desktop service and writes what it was told in a log.
class RecordingInhibitor : public DisplaySleepInhibitor
{
public:
    explicit RecordingInhibitor(std::shared_ptr<InhibitorLog> log)
        : DisplaySleepInhibitor(QDBusConnection(QStringLiteral("no-bus")))
        , m_log(std::move(log))
    {
    }
    void inhibit(const QString &) override
    {
        release();
        ++m_log->inhibits;
        m_log->held = true;
    }
    void release() override
    {
        if (m_log->held)
            ++m_log->releases;
        m_log->held = false;
    }
    bool isHeld() const override { return m_log->held; }

private:
    std::shared_ptr<InhibitorLog> m_log;
};

// A teacher of `room` as the service lists the course's teachers.
inline QJsonObject listedTeacher(qint64 room, const QString &uID, int role, int actStatus = 0, bool online = true)
{
    return QJsonObject{{QStringLiteral("uID"), uID},
                       {QStringLiteral("roomID"), room},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("nick"), QStringLiteral("老师") + uID},
                       {QStringLiteral("online"), online},
                       {QStringLiteral("actStatus"), actStatus}};
}

// Closes the live window as the teacher would once its session let it, and lets the session go.
inline void closeLiveWindow(std::shared_ptr<ZebCourseLiveObject> &session, QPointer<ZebCoursePublishWindow> &window)
{
    if (session)
        session->removeFromMemory();
    if (window) {
        window->close();
        delete window;
    }
    session.reset();
}

// The live window with its real live session, as a course opens it, signed in as `me`: the
// fake service over the shared connection reads the course, takes the live commands and lists
// the teachers, and the session runs on the test's clock with short delays.
class LiveSessionWindowTest : public LiveTestKit::ServiceTest
{
protected:
    LiveSessionWindowTest(qint64 room, const QString &me)
        : room(room)
        , me(me)
    {
        timings.countdownTickMs = 10;
        timings.clockTickMs = 20;
        timings.stopDelayMs = 40;
        timings.retryDelayMs = 40;
        timings.reconnectFirstMs = 40;
        timings.reconnectCapMs = 160;
    }

    void SetUp() override
    {
        // The session logs by category, through the message handler the application installs.
        ZNFileLog::installMessageHandler(ZNFileLog::standard());
        LiveTestKit::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        SoloLiveCourse::signIn(me, QStringLiteral("我"));
        resetShowPriceForTesting();

        service.setHandler(QStringLiteral("Course.Get.Info"), [this](const FakeCourseService::Request &) {
            return std::optional(LiveTestKit::answer(courseInfo()));
        });
        // The service marks the teacher who publishes as on the stage.
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            publishing = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == 1;
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [this](const FakeCourseService::Request &r) {
            QJsonArray list;
            if (r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1) {
                for (const QJsonValue &t : teachers) {
                    QJsonObject entry = t.toObject();
                    if (publishing && entry.value(QStringLiteral("uID")).toString() == me)
                        entry.insert(QStringLiteral("actStatus"), 2);
                    list.append(entry);
                }
            }
            return std::optional(LiveTestKit::answer(list));
        });
    }

    void TearDown() override
    {
        closeSession();
        // What the close started runs out, and the live commands sent have their answers,
        // before the connection goes: the status sender sends a command still unanswered
        // again when a connection opens, into the next test's service.
        LiveTestKit::timersDueWithin(timings.stopDelayMs);
        if (ZNWebSocketMgr::standard().isOpen()) {
            EXPECT_TRUE(flushed());
        }
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        resetShowPriceForTesting();
        LiveTestKit::ServiceTest::TearDown();
    }

    // What "Course.Get.Info" answers: the course as the service has it.
    virtual QJsonObject courseInfo() const
    {
        return QJsonObject{{QStringLiteral("roomID"), room},
                           {QStringLiteral("liveType"), 1},
                           {QStringLiteral("liveStatus"), serviceLiveStatus}};
    }

    // The course of the room as the course list hands it to the window.
    ZebCourseModelPtr makeCourse(const QString &title, const QString &publishUrl = QString()) const
    {
        auto c = std::make_shared<ZebCourseModel>();
        c->roomID = room;
        c->liveType = 1;
        c->title = title;
        if (!publishUrl.isEmpty())
            c->publishUrl = publishUrl;
        return c;
    }

    // Opens the live window of `c` with its session (keeping the display awake through
    // `ownInhibitor` when given, else through a recording one), then waits until the window
    // is loaded and (for a course that goes live, unless `awaitTeacherList` is off) the teacher
    // list has come.
    void openCourse(ZebCourseModelPtr c, std::unique_ptr<DisplaySleepInhibitor> ownInhibitor = nullptr)
    {
        course = std::move(c);
        window = new ZebCoursePublishWindow;
        screen = new ZebCoursePublishViewController;
        window->setCentralWidget(screen);
        window->resize(1280, 800);
        ZebCourseLiveObject::Dependencies deps;
        deps.now = [this] { return clock; };
        deps.timings = timings;
        deps.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
        deps.inhibitor = ownInhibitor ? std::move(ownInhibitor) : std::make_unique<RecordingInhibitor>(inhibitor);
        deps.registry = registry;
        session = ZebCourseLiveObject::create(screen, course, std::move(deps));
        window->show();
        // A recorded course's window asks for no teacher list.
        const bool live = course->liveType != 2 && awaitTeacherList;
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return screen->isViewLoaded() && screen->isVisible() && (!live || !session->teacherCtrl()->teachers().isEmpty());
        }));
    }

    void closeSession() { closeLiveWindow(session, window); }

    // Every step the session delayed before now has run (the longest of them wait for a stop's
    // later step, a retry, a publisher's next attempt or the clock's tick), and, while
    // connected, what those steps sent has reached the service: what must not have happened
    // would have happened by then.
    bool delayedStepsRan()
    {
        const int longest = std::max({timings.stopDelayMs, timings.retryDelayMs, timings.reconnectCapMs, timings.clockTickMs,
                                      timings.countdownTickMs});
        return LiveTestKit::timersDueWithin(longest) && (!ZNWebSocketMgr::standard().isOpen() || flushed());
    }

    // How many live commands `command` (1 start, 2 pause, 3 stop) reached the service.
    int commands(int command) const
    {
        int n = 0;
        for (const auto &r : service.requests(QStringLiteral("Course.Play.Live")))
            n += r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == command;
        return n;
    }

    // Whether a toast with `text` shows on the live window or on the on-stage panel.
    bool toastShown(const QString &text) const
    {
        QList<ZebToastView *> toasts = window->findChildren<ZebToastView *>();
        if (session && session->teacherCtrlVC())
            toasts += session->teacherCtrlVC()->findChildren<ZebToastView *>();
        for (ZebToastView *toast : toasts) {
            if (toast->textLabel() && toast->textLabel()->text() == text)
                return true;
        }
        return false;
    }

    // The session's record of the teacher `uID`.
    std::shared_ptr<ZebPlayerTeacher> record(const QString &uID) const
    {
        for (const auto &t : session->teacherCtrl()->teachers()) {
            if (t->uID == uID.toLongLong())
                return t;
        }
        return nullptr;
    }
    // The stage and presence of the teacher `uID`, as the session keeps them.
    ZebPlayerTeacherActStatus stageOf(const QString &uID) const { return session->teacherCtrl()->actStatus(record(uID)); }
    bool onlineOf(const QString &uID) const { return session->teacherCtrl()->isOnline(record(uID)); }

    const qint64 room;
    const QString me;
    ZebCourseLiveObject::Timings timings;
    QJsonArray teachers;
    int serviceLiveStatus = 0; // the course's live as the service has it: 0 free, 1 live, others neither
    bool publishing = false;   // this teacher's start is the last live command the service took
    double clock = 1765000000;
    std::shared_ptr<InhibitorLog> inhibitor = std::make_shared<InhibitorLog>();
    ZebVCObjectManager *registry = nullptr; // the shared registry when null
    bool awaitTeacherList = true;           // openCourse() returns once the teacher list has come
    ZebCourseModelPtr course;
    QPointer<ZebCoursePublishWindow> window;
    QPointer<ZebCoursePublishViewController> screen;
    std::shared_ptr<ZebCourseLiveObject> session;
};
