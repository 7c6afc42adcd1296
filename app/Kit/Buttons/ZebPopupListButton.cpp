/*
 * A click runs ghostAction, which closes a list already open under the same parent or builds a new
 * one there as the picker's sibling, with the picker as its delegate. The choice, or none, comes
 * back through popupListDidSelect and ends in closePicker, where the owner's action runs. While a
 * list is open, eventFilter sees the picker's own moves and resizes and has placeList position the
 * list again.
 */
#include "Kit/Buttons/ZebPopupListButton.h"

#include "Kit/Buttons/ZebPopupListView.h"

#include <QEvent>

ZebPopupListButton::ZebPopupListButton(QWidget *parent) : ZebArrowedButton(parent)
{
    setupUI();
    connect(this, &QPushButton::clicked, this, &ZebPopupListButton::ghostAction);
    installEventFilter(this);
}

void ZebPopupListButton::setupUI()
{
    ZebArrowedButton::setupUI(); // the look is drawn in paintEvent
}

void ZebPopupListButton::setTarget(QObject *target)
{
    if (target == this)
        return;
    m_finalTarget = target;
}

void ZebPopupListButton::setAction(Action action)
{
    m_finalAction = std::move(action);
}

void ZebPopupListButton::ghostAction()
{
    QWidget *superview = parentWidget();
    if (!superview)
        return;
    const QObjectList children = superview->children();
    // A list dropped by a neighbouring picker counts too: that picker is told first, then its list
    // goes, and this click opens nothing.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto *open = qobject_cast<ZebPopupListView *>(*it)) {
            if (ZebPopupDelegate *d = open->popDelegate())
                d->popupListDidSelect(std::nullopt);
            open->removeFromSuperview();
            return;
        }
    }

    setTransed(false);
    animateArrow();
    auto *list = new ZebPopupListView(superview);
    // The picker has to be known before setupUI, which takes the classrooms, the selection and the
    // width from it.
    list->setPopupButton(this);
    list->setupUI();
    list->setPopDelegate(this);
    placeList(list);
    list->show();
    list->raise();
}

void ZebPopupListButton::popupListDidSelect(const std::optional<ZebClassroomInfo> &classroom)
{
    if (classroom) {
        setTitle(classroom->title);
        if (m_classroomItems.contains(*classroom))
            m_selectedClassroom = *classroom;
    }
    closePicker();
}

void ZebPopupListButton::closePicker()
{
    // The target is not passed on: it is held weakly, and once it is destroyed the action no
    // longer runs.
    if (!m_finalTarget || !m_finalAction)
        return;
    setTransed(true);
    animateArrow();
    const Action action = m_finalAction; // the owner may replace it while it runs
    action(this);
}

// Directly below the picker, as wide as it, n x 30 + 8 high; it follows the picker.
void ZebPopupListButton::placeList(ZebPopupListView *list) const
{
    // QRect::bottom() is top + height - 1: a picker at y 10, 30 high, gives 39, so the list starts
    // at 40.
    const QRect frame = geometry();
    list->setGeometry(frame.left(), frame.bottom() + 1, frame.width(),
                      int(m_classroomItems.size()) * ZebPopupListView::kRowHeight + 2 * ZebPopupListView::kPadding);
}

bool ZebPopupListButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && parentWidget()) {
        for (QObject *child : parentWidget()->children()) {
            if (auto *list = qobject_cast<ZebPopupListView *>(child); list && list->popupButton() == this)
                placeList(list);
        }
    }
    return ZebArrowedButton::eventFilter(watched, event);
}

void ZebPopupListButton::paintEvent(QPaintEvent *)
{
    ZebPopupListView::paintBox(this);
}
