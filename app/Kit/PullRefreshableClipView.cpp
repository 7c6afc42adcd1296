/*
 * Keeps one scroll offset, the bounds origin, and maps subviews from document coordinates to
 * widget positions by subtracting it. A move goes through setBoundsOrigin, which re-places the
 * subviews and then calls back into the scroll view, so that view reads the new bounds.
 * scrollToPoint first limits the point with constrainBoundsRect, whose range comes from
 * documentRect and grows while an edge's viewState is stuck. The entries hold guarded pointers, so
 * a widget deleted elsewhere leaves an empty entry until the next layout.
 */
#include "Kit/PullRefreshableClipView.h"

#include "Kit/PullRefreshableScrollView.h"

#include <algorithm>

PullRefreshableClipView::PullRefreshableClipView(QWidget *parent) : QWidget(parent) {}

PullRefreshableScrollView *PullRefreshableClipView::enclosingScrollView() const
{
    // Being the scroll view's viewport makes this widget its direct child. With another parent the
    // result is null, and the callers then use the plain document range.
    return qobject_cast<PullRefreshableScrollView *>(parentWidget());
}

void PullRefreshableClipView::setBoundsOrigin(const QPointF &origin)
{
    // An unchanged origin sends no notification.
    if (origin == m_origin)
        return;
    m_origin = origin;
    layoutSubviews();
    if (PullRefreshableScrollView *sv = enclosingScrollView())
        sv->clipViewBoundsChanged();
}

void PullRefreshableClipView::scrollToPoint(const QPointF &point)
{
    // With a document 1000 high and a clip 400 high, a wanted y of 900 becomes 600.
    setBoundsOrigin(constrainBoundsRect(QRectF(point, QSizeF(size()))).topLeft());
}

void PullRefreshableClipView::setDocumentView(QWidget *view)
{
    if (m_documentView == view)
        return;
    // Just the placement entry goes; the old widget stays a child of the clip.
    if (m_documentView) {
        m_subviews.erase(std::remove_if(m_subviews.begin(), m_subviews.end(),
                                        [this](const Subview &s) { return s.view == m_documentView; }),
                         m_subviews.end());
    }
    m_documentView = view;
    if (view)
        addSubview(view, QRectF(QPointF(0, 0), QSizeF(view->size())));
}

QRectF PullRefreshableClipView::platformDocumentRect() const
{
    const QRectF doc = m_documentView ? subviewFrame(m_documentView) : QRectF();
    // A document smaller than the clip counts as filling it.
    return QRectF(doc.topLeft(), QSizeF(std::max<qreal>(doc.width(), width()), std::max<qreal>(doc.height(), height())));
}

QRectF PullRefreshableClipView::documentRect() const
{
    QRectF rect = platformDocumentRect();
    PullRefreshableScrollView *sv = enclosingScrollView();
    if (!sv)
        return rect;
    if (sv->top().viewState == EdgeParameters::P2RState::stuck) {
        const QWidget *header = sv->accessoryView(PullRefreshableScrollView::ViewEdge::top);
        const qreal h = header ? header->height() : 0;
        // setTop moves the upper edge alone, so the height grows too: a 60 pixel header turns
        // 0..1000 into -60..1000.
        rect.setTop(rect.top() - h);
    }
    if (sv->bottom().viewState == EdgeParameters::P2RState::stuck) {
        const QWidget *footer = sv->accessoryView(PullRefreshableScrollView::ViewEdge::bottom);
        rect.setHeight(rect.height() + (footer ? footer->height() : 0));
    }
    return rect;
}

QRectF PullRefreshableClipView::constrainBoundsRect(const QRectF &proposed) const
{
    // The normal constraint keeps the bounds inside the document rectangle, which already
    // holds the stuck extensions.
    const QRectF doc = documentRect();
    QRectF rect = proposed;
    // The inner std::max keeps the upper limit from falling below the lower one, which std::clamp
    // requires.
    rect.moveLeft(std::clamp(proposed.left(), doc.left(), std::max(doc.left(), doc.right() - proposed.width())));
    rect.moveTop(std::clamp(proposed.top(), doc.top(), std::max(doc.top(), doc.bottom() - proposed.height())));
    PullRefreshableScrollView *sv = enclosingScrollView();
    if (!sv)
        return rect;
    if (proposed.top() <= 0 && sv->top().viewState == EdgeParameters::P2RState::stuck) {
        const QWidget *header = sv->accessoryView(PullRefreshableScrollView::ViewEdge::top);
        // With a stuck header of 60, a proposed top of -20 stays and -100 becomes -60.
        rect.moveTop(std::max(proposed.top(), -qreal(header ? header->height() : 0)));
    }
    if (proposed.top() >= 0 && sv->bottom().viewState == EdgeParameters::P2RState::stuck)
        rect.setHeight(proposed.height());
    return rect;
}

void PullRefreshableClipView::addSubview(QWidget *view, const QRectF &frame)
{
    if (!view)
        return;
    // setParent hides the widget, hence the show() at the end.
    if (view->parentWidget() != this)
        view->setParent(this);
    if (!hasSubview(view))
        m_subviews.push_back({view, frame});
    setSubviewFrame(view, frame);
    view->show();
}

void PullRefreshableClipView::setSubviewFrame(QWidget *view, const QRectF &frame)
{
    for (Subview &s : m_subviews) {
        if (s.view == view) {
            s.frame = frame;
            // A frame at y 300 with the origin at y 250 lands at y 50 of the clip.
            view->setGeometry(frame.translated(-m_origin).toRect());
        }
    }
}

bool PullRefreshableClipView::hasSubview(const QWidget *view) const
{
    return std::any_of(m_subviews.begin(), m_subviews.end(), [view](const Subview &s) { return s.view == view; });
}

QRectF PullRefreshableClipView::subviewFrame(const QWidget *view) const
{
    for (const Subview &s : m_subviews) {
        if (s.view == view)
            return s.frame;
    }
    return {};
}

void PullRefreshableClipView::layoutSubviews()
{
    // Entries of deleted widgets must go first, because the loop below dereferences each pointer.
    m_subviews.erase(std::remove_if(m_subviews.begin(), m_subviews.end(), [](const Subview &s) { return !s.view; }),
                     m_subviews.end());
    for (const Subview &s : m_subviews)
        s.view->setGeometry(s.frame.translated(-m_origin).toRect());
}
