#pragma once

#include "ZebCourseModel.h"
#include "ZebCoursePublishVCDelegate.h"
#include "ZebViewControllerObject.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZebCoursePublishViewController;

// The live session of one open course: it enters and leaves the course's room and stops
// the course's live with the service. It drives its live window's screen (`root`) as the
// screen's delegate and is kept alive by the registry of life-cycle objects until the window
// may close.
class ZebCourseLiveObject : public ZebViewControllerObject, public ZebCoursePublishVCDelegate
{
    Q_OBJECT
public:
    // Runs `work` after `ms` unless `context` is gone by then.
    using Timer = std::function<void(int ms, QObject *context, std::function<void()> work)>;

    // A session for `root` and `course`: sets the screen's course, resource store and
    // delegate and registers the session in the registry, which keeps it alive.
    static std::shared_ptr<ZebCourseLiveObject> create(ZebCoursePublishViewController *root,
                                                       const ZebCourseModelPtr &course);

    ZebCourseLiveObject(ZebCoursePublishViewController *root, ZebCourseModelPtr course);

    ZebCourseModelPtr course() const { return m_course; }
    ZebCoursePublishViewController *root() const { return m_root; }
    bool inRoom() const { return m_inRoom; }

    // Enters (true) or leaves (false) the course's room; the answer is only logged.
    void enterLeaveLiveRoom(bool isEnter);
    // Stops (or pauses) the live. With `sendStopCmd` the service is told that the live
    // stopped, shortly afterwards. Returns at once.
    void stopLiveStream(bool isPause, bool sendStopCmd, bool stopShowGain, bool quit,
                        const std::optional<QString> &alert);

    // The timer the session's delays run on (tests run them sooner); QTimer by default.
    void setTimer(Timer timer) { m_timer = std::move(timer); }
    // Delay between stopping the stream and telling the service.
    static constexpr int kStopDelayMs = 800;

    // LifeCircleDelegate
    void viewDidLoad() override {}
    void viewWillAppear() override {}
    void viewDidAppear() override {}
    void viewWillDisappear() override {}
    void viewDidDisappear() override {}
    void removeFromMemory() override;

    // ZebCoursePublishVCDelegate
    void clickControlButton(ZebCoursePublishButtonAction) override {}
    bool shouldCloseWindow() override;
    void publishWindowDidResize() override {}
    void publishWindowWillMiniaturize() override {}

private:
    QString roomID() const;
    void after(int ms, std::function<void()> work);

    QPointer<ZebCoursePublishViewController> m_root;
    ZebCourseModelPtr m_course;
    bool m_inRoom = false;
    Timer m_timer;
};
