/*
 * Builds the live window of one course and ties its parts together. Both make overloads go through
 * makeLoaded; makeWindow creates the window, its screen and the session, and windowDidLoad
 * registers the controller and centres the window. The course and the dependencies wait in members
 * until makeWindow, which moves the dependencies into the session, so they can be handed over just
 * once.
 */
#include "Live/ZebCoursePublishWindowController.h"

#include "Live/DisplaySleepInhibitor.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"

ZebCoursePublishWindowController *ZebCoursePublishWindowController::make(const ZebCourseModelPtr &course)
{
    return makeLoaded<ZebCoursePublishWindowController>(course);
}

ZebCoursePublishWindowController *ZebCoursePublishWindowController::make(const ZebCourseModelPtr &course,
                                                                         ZebCourseLiveObject::Dependencies dependencies)
{
    return makeLoaded<ZebCoursePublishWindowController>(course, std::move(dependencies));
}

ZebCoursePublishWindowController::ZebCoursePublishWindowController(ZebCourseModelPtr course, QObject *parent)
    : ZebCoursePublishWindowController(std::move(course), ZebCourseLiveObject::Dependencies(), parent)
{
}

ZebCoursePublishWindowController::ZebCoursePublishWindowController(ZebCourseModelPtr course,
                                                                   ZebCourseLiveObject::Dependencies dependencies,
                                                                   QObject *parent)
    : ZebWindowController(parent)
    , m_course(std::move(course))
    , m_dependencies(std::move(dependencies))
{
}

ZebCoursePublishWindowController::~ZebCoursePublishWindowController() = default;

// Null until the window is loaded, and also when the content is of another class.
ZebCoursePublishViewController *ZebCoursePublishWindowController::screen() const
{
    auto *self = const_cast<ZebCoursePublishWindowController *>(this);
    return self->isWindowLoaded() ? qobject_cast<ZebCoursePublishViewController *>(self->contentViewController())
                                  : nullptr;
}

QMainWindow *ZebCoursePublishWindowController::makeWindow()
{
    auto *window = new ZebCoursePublishWindow;
    window->setWindowTitle(m_course ? m_course->title : QString());
    auto *content = new ZebCoursePublishViewController;
    // The session sets the screen's course, resource store and delegate, and keeps itself
    // alive in the registry.
    ZebCourseLiveObject::create(content, m_course, std::move(m_dependencies));
    window->setCentralWidget(content);
    window->setMinimumSize(960, 543);
    // The casts drop fractions, and Qt holds the result to the minimum set above: a best size of
    // 900 x 500.5 gives 960 x 543.
    window->resize(int(content->bestScreenSize().width()), int(content->bestScreenSize().height()));
    // Comes after the session is created, so the view loads with its course and delegate already
    // set.
    content->loadViewIfNeeded();
    return window;
}

void ZebCoursePublishWindowController::windowDidLoad()
{
    // ZebCoursePublishWindow::closeEvent removes the registration under this same key.
    registerWithAppDelegate(WCType::whiteboard, false);
    centerWindow();
}
