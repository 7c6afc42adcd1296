#pragma once

#include "ZebCourseModel.h"
#include "ZebWindowController.h"

class ZebCourseLiveObject;

// The live classroom window of one course, made anew for every course that is opened.
class ZebCoursePublishWindowController : public ZebWindowController
{
    Q_OBJECT
public:
    // A live window for `course`, its content wired to a new live session of the course.
    // The window loads here, so the controller has registered with the application delegate
    // (which then owns it) before this returns; without a delegate the caller owns it.
    static ZebCoursePublishWindowController *make(const ZebCourseModelPtr &course);

    explicit ZebCoursePublishWindowController(ZebCourseModelPtr course, QObject *parent = nullptr);

    ZebCourseModelPtr course() const { return m_course; }
    ZebCourseLiveObject *liveObject() const { return m_liveObject; }

protected:
    QMainWindow *makeWindow() override;
    void windowDidLoad() override;

private:
    ZebCourseModelPtr m_course;
    ZebCourseLiveObject *m_liveObject = nullptr;
};
