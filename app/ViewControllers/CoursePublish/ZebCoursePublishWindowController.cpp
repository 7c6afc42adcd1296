/*
 * Creates the window of a course's live session and routes its closing through the application
 * delegate. The session is made in the constructor, before the window, because makeWindow hands it
 * to the content widget. Once the window has loaded, the controller registers under the whiteboard
 * type, the same type that closing the window later removes.
 */
#include "ZebCoursePublishWindowController.h"

#include "AppDelegate.h"
#include "ZebCourseLiveObject.h"
#include "ZebCoursePublishViewController.h"

#include <QCloseEvent>
#include <QMainWindow>

namespace {

// Closing the live window goes back to the main window and drops the live window.
class ZebCoursePublishWindow : public QMainWindow
{
public:
    using QMainWindow::QMainWindow;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        AppDelegate *delegate = AppDelegate::current();
        if (!delegate) {
            QMainWindow::closeEvent(event);
            return;
        }
        // The event is refused first, so if the switch to the main window fails this window stays
        // open and its controller stays registered.
        event->ignore();
        if (delegate->switchWindow(WCType::main))
            delegate->removeWindowController(WCType::whiteboard);
    }
};

} // namespace

ZebCoursePublishWindowController *ZebCoursePublishWindowController::make(const ZebCourseModelPtr &course)
{
    return makeLoaded<ZebCoursePublishWindowController>(course);
}

ZebCoursePublishWindowController::ZebCoursePublishWindowController(ZebCourseModelPtr course, QObject *parent)
    : ZebWindowController(parent)
    , m_course(std::move(course))
{
    // The session is a child of this controller and is destroyed with it; the content widget holds
    // only a weak pointer to it.
    m_liveObject = new ZebCourseLiveObject(m_course, this);
}

QMainWindow *ZebCoursePublishWindowController::makeWindow()
{
    auto *window = new ZebCoursePublishWindow;
    window->setObjectName(QStringLiteral("ZebCoursePublishWindow"));
    window->setWindowTitle(m_course ? m_course->title : QString());
    auto *content = new ZebCoursePublishViewController(m_course, window);
    content->setDelegate(m_liveObject);
    window->setCentralWidget(content);
    window->resize(1280, 800);
    window->setMinimumSize(960, 600);
    return window;
}

void ZebCoursePublishWindowController::windowDidLoad()
{
    registerWithAppDelegate(WCType::whiteboard, false);
    centerWindow();
}
