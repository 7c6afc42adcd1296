/*
 * Passes requests for course sheets from the course lists to whichever openers the screens have
 * installed. Each show function looks its opener up at the moment of the call, so screens can
 * install theirs in any order before use, and an empty opener makes the call a no-op.
 */
#include "Shell/ZebCourseSheets.h"

namespace ZebCourseSheets {

Openers &openers()
{
    static Openers installed;
    return installed;
}

void showCourseForm(Form form, QWidget *window, const ZebCourseModelPtr &course, bool isCreate,
                    QObject *delegateLifetime, ZebCourseEditDelegate *delegate)
{
    // This opener gets no isCreate. Without it, Form::record falls through to courseForm below.
    if (form == Form::record && openers().recordForm) {
        openers().recordForm(window, course, delegateLifetime, delegate);
        return;
    }
    if (openers().courseForm)
        openers().courseForm(form, window, course, isCreate, delegateLifetime, delegate);
}

void showLiveTypeChoice(QWidget *window)
{
    if (openers().liveTypeChoice)
        openers().liveTypeChoice(window);
}

void showReplayListPanel(QWidget *window, const ZebCourseModelPtr &course)
{
    // A null course is dropped here, unlike in showCourseForm, where null stands for a new course.
    if (openers().replayList && course)
        openers().replayList(window, course);
}

void showQrcodePanel(QWidget *window, const ZebCourseModelPtr &course, bool isLiving, bool modal)
{
    if (openers().share && course)
        openers().share(window, course, isLiving, modal);
}

void showLiveStat(QWidget *window, const ZebCourseModelPtr &course)
{
    if (openers().liveStat && course)
        openers().liveStat(window, course);
}

void showStudentPanel(QWidget *window, const ZebCourseModelPtr &course)
{
    if (openers().students && course)
        openers().students(window, course);
}

} // namespace ZebCourseSheets
