/*
 * A tile that starts a new course when clicked. Depending on m_type, a click opens the choice of
 * live types or a form for a freshly created local course. A finished edit arrives in
 * courseEditFinished, which finds the course in the cache, has it refreshed and opens the
 * whiteboard window with the refreshed course.
 */
#include "ZebMainAddCollectionItem.h"

#include "AppDelegate.h"
#include "ZNCourseManager.h"
#include "ZNWebSocketMgr.h"
#include "ZebCourseSheets.h"
#include "ZebToastView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

ZebMainAddCollectionItem::ZebMainAddCollectionItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainAddCollectionItem"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebMainAddCollectionItem { background: rgb(248, 248, 248); border-radius: 5px; }"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #516F9C; font-size: 14px;"));
    layout->addWidget(m_titleLabel);
}

void ZebMainAddCollectionItem::onClicked()
{
    if (m_type == ZebCourseAddType::live) {
        // The network is checked only while the tile is visible in a window, where the message can
        // be seen; otherwise the choice opens without the check.
        if (window() && isVisible() && !ZNWebSocketMgr::standard().isNetworkEnable()) {
            showMessage(this, QStringLiteral("网络异常，请检查网络。"), false, 3);
            return;
        }
        // The choice sheet opens the live course form itself; this tile is not its delegate.
        ZebCourseSheets::showLiveTypeChoice(window());
        return;
    }
    const ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
    ZebCourseSheets::showCourseForm(ZebCourseSheets::Form::record, window(), draft, true, this, this);
}

void ZebMainAddCollectionItem::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool)
{
    // A null course or a room number below 1, such as 0, opens nothing.
    if (!course || course->roomID < 1)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    // Local and live courses are looked up separately, and the cached object, not the one passed
    // in, is what gets refreshed.
    const ZebCourseModelPtr found =
        isLocal ? cache.getLocalCourseWithRoomID(course->roomID) : cache.getLiveCourseWithRoomID(course->roomID);
    if (!found || !AppDelegate::current())
        return;
    QPointer<ZebMainAddCollectionItem> self(this);
    cache.updateCourse(found, [self](const ZebCourseModelPtr &answer) {
        if (!answer)
            return;
        // The switch is queued on the application object, so it runs after this callback has
        // returned and does not need the tile to exist still. The delegate is fetched again
        // because it may have gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answer] {
                // The refreshed course; the cache never changes the one asked about.
                if (AppDelegate *delegate = AppDelegate::current())
                    delegate->switchWindow(WCType::whiteboard, answer);
            },
            Qt::QueuedConnection);
    });
}

void ZebMainAddCollectionItem::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed even if the pointer has left it, so
    // dragging off the tile before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onClicked();
}
