#pragma once

// The session's header reads its screen through a QPointer: the screen's class comes first.
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCourseLiveObject.h"
#include "Course/ZebCourseModel.h"
#include "Shell/ZebWindowController.h"

// The live classroom window of one course, made anew for every course that is opened.
class ZebCoursePublishWindowController : public ZebWindowController
{
    Q_OBJECT
public:
    // A live window for `course`: a new screen and a new live session of the course, which
    // wires itself to the screen and is kept alive by the registry of life-cycle objects
    // (this controller keeps no reference to it). The window loads here, so the controller
    // has registered with the application delegate (which then owns it) before this
    // returns; without a delegate the caller owns it.
    static ZebCoursePublishWindowController *make(const ZebCourseModelPtr &course);
    // The same window whose live session runs on `dependencies` (a stand-in microphone,
    // keep-awake service or clock) instead of the system's, for benchmarks and tests.
    static ZebCoursePublishWindowController *make(const ZebCourseModelPtr &course,
                                                  ZebCourseLiveObject::Dependencies dependencies);

    explicit ZebCoursePublishWindowController(ZebCourseModelPtr course, QObject *parent = nullptr);
    ZebCoursePublishWindowController(ZebCourseModelPtr course, ZebCourseLiveObject::Dependencies dependencies,
                                     QObject *parent = nullptr);
    ~ZebCoursePublishWindowController() override;

    ZebCourseModelPtr course() const { return m_course; }
    // The window's screen, once the window is built.
    ZebCoursePublishViewController *screen() const;

protected:
    QMainWindow *makeWindow() override;
    void windowDidLoad() override;

private:
    ZebCourseModelPtr m_course;
    ZebCourseLiveObject::Dependencies m_dependencies; // handed to the session when the window is built
};
