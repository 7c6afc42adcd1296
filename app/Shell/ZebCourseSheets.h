#pragma once

#include "Course/ZebCourseModel.h"

#include <QPointer>

#include <functional>

class QObject;
class QWidget;
class ZebCourseEditDelegate;

// The sheets and panels that the course lists open for a course: the course forms, the
// replay list, the share sheet, the live statistics and the students sheet. They are
// provided by their own screens, which install their openers at start-up; until a screen
// is installed, asking for it shows nothing.
namespace ZebCourseSheets {

enum class Form { live, record };

struct Openers {
    // The course form as a sheet of `window`, for `course` (null: a new course); the
    // delegate, held weakly through `delegateLifetime`, hears when it closes.
    std::function<void(Form form, QWidget *window, const ZebCourseModelPtr &course, bool isCreate,
                       QObject *delegateLifetime, ZebCourseEditDelegate *delegate)>
        courseForm;
    // The recorded course form; when installed it takes Form::record from courseForm.
    std::function<void(QWidget *window, const ZebCourseModelPtr &course, QObject *delegateLifetime,
                       ZebCourseEditDelegate *delegate)>
        recordForm;
    // The choice of the kind of live course to create (480 by 502), as a sheet of `window`;
    // it opens the live course form itself.
    std::function<void(QWidget *window)> liveTypeChoice;
    std::function<void(QWidget *window, const ZebCourseModelPtr &course)> replayList;
    std::function<void(QWidget *window, const ZebCourseModelPtr &course, bool isLiving, bool modal)> share;
    std::function<void(QWidget *window, const ZebCourseModelPtr &course)> liveStat;
    std::function<void(QWidget *window, const ZebCourseModelPtr &course)> students;
};

// The installed openers (each may be empty).
Openers &openers();

void showCourseForm(Form form, QWidget *window, const ZebCourseModelPtr &course, bool isCreate,
                    QObject *delegateLifetime, ZebCourseEditDelegate *delegate);
void showLiveTypeChoice(QWidget *window);
void showReplayListPanel(QWidget *window, const ZebCourseModelPtr &course);
void showQrcodePanel(QWidget *window, const ZebCourseModelPtr &course, bool isLiving, bool modal);
void showLiveStat(QWidget *window, const ZebCourseModelPtr &course);
void showStudentPanel(QWidget *window, const ZebCourseModelPtr &course);

} // namespace ZebCourseSheets
