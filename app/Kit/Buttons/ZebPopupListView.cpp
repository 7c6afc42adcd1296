/*
 * Builds one row per classroom of the picker, then waits for a row click or for the pointer to
 * leave the tracked area. Both tell the delegate first and then call removeFromSuperview, which
 * stops the window filter and schedules deletion. The picker can call removeFromSuperview as well,
 * so m_removed keeps a close that is still queued from reporting a second time. setPopupButton has
 * to come before setupUI.
 */
#include "Kit/Buttons/ZebPopupListView.h"

#include "Kit/Buttons/ZebPopupDelegate.h"
#include "Kit/Buttons/ZebPopupListButton.h"
#include "Kit/Buttons/ZebPopupMenuButton.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

ZebPopupListView::ZebPopupListView(QWidget *parent) : QWidget(parent) {}

ZebPopupListView::~ZebPopupListView()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

void ZebPopupListView::setupUI()
{
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 0x6F));
    shadow->setBlurRadius(13);
    shadow->setOffset(0, 5); // downwards on screen
    setGraphicsEffect(shadow);

    if (!m_popupButton)
        return;
    const QList<ZebClassroomInfo> items = m_popupButton->classroomItems();
    const std::optional<ZebClassroomInfo> selected = m_popupButton->selectedClassroom();
    const int n = int(items.size());
    const int w = m_popupButton->width();
    const int h = n * kRowHeight + 2 * kPadding;
    resize(w, h);
    // In list coordinates the picker lies at negative y. A picker 100 wide and 30 high with three
    // rows gives h = 98 and an area from (-2, -32) to (102, 100).
    m_tracking = QRect(-2, -(m_popupButton->height() + 2), w + 4, h + m_popupButton->height() + 4);

    for (int i = 0; i < n; ++i) {
        const ZebClassroomInfo &classroom = items.at(i);
        auto *row = new ZebPopupMenuButton(QRect(0, kPadding + i * kRowHeight, w, kRowHeight), this);
        row->classroom = classroom;
        row->setTitle(classroom.title);
        // Matched by ID alone; without a selection no row is marked.
        row->setSelected(selected && selected->ID == classroom.ID);
        row->setBackgroundColor(row->selected() ? row->gray : row->white);
        connect(row, &QPushButton::clicked, this, [this, row] { onClicked(row); });
        m_rows << row;
    }
    watchPointer();
}

void ZebPopupListView::onClicked(ZebPopupMenuButton *row)
{
    if (ZebPopupDelegate *d = popDelegate())
        d->popupListDidSelect(row->classroom);
    removeFromSuperview();
}

void ZebPopupListView::mouseExited()
{
    if (m_removed)
        return;
    if (ZebPopupDelegate *d = popDelegate())
        d->popupListDidSelect(std::nullopt);
    removeFromSuperview();
}

void ZebPopupListView::removeFromSuperview()
{
    m_removed = true;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = nullptr;
    if (parentWidget())
        setParent(nullptr);
    // Deferred because a row, a child of this list, can still be sending the clicked signal that
    // led here.
    deleteLater();
}

// The pointer is followed at the window, so that movement over the picker and the margin
// counts as well as movement over the list. As with a tracking area, leaving is noticed
// only after the pointer has been inside once.
void ZebPopupListView::watchPointer()
{
    QWidget *top = m_popupButton ? m_popupButton->window() : nullptr;
    // The handle is null while the window has no native window; then nothing is watched and the
    // pointer leaving goes unnoticed.
    QWindow *handle = top ? top->windowHandle() : nullptr;
    if (!handle)
        return;
    handle->installEventFilter(this);
    m_watchedWindow = handle;
}

bool ZebPopupListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watchedWindow || m_removed)
        return QWidget::eventFilter(watched, event);
    bool left = false;
    if (event->type() == QEvent::MouseMove) {
        const auto *me = static_cast<QMouseEvent *>(event);
        // The global position is used because the event's local one is relative to the window,
        // while m_tracking is in list coordinates.
        const bool inside = m_tracking.contains(mapFromGlobal(me->globalPosition().toPoint()));
        left = m_pointerInside && !inside;
        m_pointerInside = inside;
    } else if (event->type() == QEvent::Leave) {
        left = m_pointerInside;
        m_pointerInside = false;
    }
    // Closed after the window has finished with the event.
    if (left)
        QMetaObject::invokeMethod(this, &ZebPopupListView::mouseExited, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ZebPopupListView::paintBox(QWidget *widget)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(QStringLiteral("#c0c2cc")), 1));
    p.setBrush(Qt::white);
    // The 1-wide pen is centred on the outline, so the half-point inset keeps the stroke inside:
    // at width 100 its edges cover 0 to 1 and 99 to 100.
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

void ZebPopupListView::paintEvent(QPaintEvent *)
{
    paintBox(this);
}
