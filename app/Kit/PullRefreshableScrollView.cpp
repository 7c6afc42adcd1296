/*
 * Turns wheel events into scrolling and runs the pull state of the two edges. scrollWheel is the
 * centre: it tracks gesture and momentum, moves the clip view, reports pull progress, and decides
 * on release whether an edge sticks. Each change of the clip's origin comes back through
 * clipViewBoundsChanged, which updates the scroll bar and can mark an edge as overpulled. A stuck
 * edge widens the range the clip allows, so states must change before the content settles. Two
 * flags guard the feedback: m_settlingMove marks moves that are not pulls, and m_syncingScroller
 * marks scroll bar changes made by the view itself.
 */
#include "Kit/PullRefreshableScrollView.h"

#include "Kit/AccessoryViewForPullRefreshable.h"
#include "Kit/PullRefreshableClipView.h"
#include "Kit/PullRefreshableScrollViewDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Pixels per scroll line (a nudge, a wheel notch is this times the system's line count).
constexpr int kLineStep = 20;
// Beyond an end, the content moves this share of the fingers' movement.
constexpr double kRubberBand = 0.5;

// Null for a null view and for a widget that does not implement the callbacks, so callers test the
// result before use.
AccessoryViewForPullRefreshable *callbacks(QWidget *view)
{
    return dynamic_cast<AccessoryViewForPullRefreshable *>(view);
}

} // namespace

// ---- edges ----

bool PullRefreshableScrollView::TopEdgeParameters::isPastThreshold() const
{
    if (!scrollView)
        return false;
    const QWidget *header = scrollView->accessoryView(ViewEdge::top);
    // Pulling down makes the bounds top negative: a header of 60 is fully shown at -60. Without a
    // header the height counts as 0, so callers check that there is one first.
    return scrollView->contentView()->bounds().top() <= -qreal(header ? header->height() : 0);
}

void PullRefreshableScrollView::TopEdgeParameters::endRefreshing()
{
    if (!scrollView || viewState != P2RState::stuck)
        return;
    // The state is cleared before the notification and the nudge, so the header no longer belongs
    // to the allowed range when the scroll target is computed.
    viewState = P2RState::none;
    scrollView->viewStateDidChange(edge, P2RState::stuck, P2RState::none);
    // With the content resting at -60, the nudge finds it outside its range and plainScroll
    // animates it back to 0. The pointer is tested again because the notification ran the
    // accessory view's code.
    if (scrollView && scrollView->documentVisibleRect().top() < 0)
        scrollView->nudgeScroll(1, 0);
}

double PullRefreshableScrollView::BottomEdgeParameters::thresholdOffset() const
{
    if (!scrollView)
        return 0;
    const QWidget *footer = scrollView->accessoryView(ViewEdge::bottom);
    const QWidget *doc = scrollView->documentView();
    // A footer of 50 under a document of 1000 gives 1050; a clip 400 high reaches that when its
    // top is at 650.
    return (footer ? footer->height() : 0) + (doc ? scrollView->contentView()->subviewFrame(doc).height() : 0);
}

bool PullRefreshableScrollView::BottomEdgeParameters::isPastThreshold() const
{
    return scrollView && thresholdOffset() <= scrollView->contentView()->bounds().bottom();
}

void PullRefreshableScrollView::BottomEdgeParameters::endRefreshing()
{
    if (!scrollView || viewState != P2RState::stuck)
        return;
    // As at the top edge, the range must shrink before the nudge: content resting at 650 then
    // returns to 600, the normal end for a 1000 high document in a 400 high clip.
    viewState = P2RState::none;
    scrollView->viewStateDidChange(edge, P2RState::stuck, P2RState::none);
    if (!scrollView)
        return;
    const QWidget *doc = scrollView->documentView();
    const qreal docHeight = doc ? scrollView->contentView()->subviewFrame(doc).height() : 0;
    if (docHeight < scrollView->documentVisibleRect().bottom())
        scrollView->nudgeScroll(-1, 0);
}

// ---- the view ----

PullRefreshableScrollView::PullRefreshableScrollView(QWidget *parent)
    : QAbstractScrollArea(parent), m_top(std::make_unique<TopEdgeParameters>(this)),
      m_bottom(std::make_unique<BottomEdgeParameters>(this))
{
    m_clip = new PullRefreshableClipView;
    // The scroll area takes ownership of the clip and becomes its parent, which the clip relies on
    // to find this view.
    setViewport(m_clip);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kLineStep);
    setFrameShape(QFrame::NoFrame);

    m_settle = new QVariantAnimation(this);
    m_settle->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The value can also change while animateTo sets new start and end values. The animation
        // is stopped then, and the content must not move.
        if (m_settle->state() != QAbstractAnimation::Running)
            return;
        // Tells clipViewBoundsChanged that this move is not a pull.
        m_settlingMove = true;
        m_clip->setBoundsOrigin(QPointF(m_clip->boundsOrigin().x(), value.toDouble()));
        m_settlingMove = false;
    });
}

PullRefreshableScrollView::~PullRefreshableScrollView()
{
    m_settle->stop();
    // The document normally lives until the base class deletes its children, so the filter comes
    // off while this object is still whole.
    if (QWidget *doc = documentView())
        doc->removeEventFilter(this);
}

void PullRefreshableScrollView::setDelegate(QObject *lifetime, PullRefreshableScrollViewDelegate *delegate)
{
    m_delegate.set(lifetime, delegate);
}

PullRefreshableScrollViewDelegate *PullRefreshableScrollView::delegate() const
{
    return m_delegate.get();
}

EdgeParameters *PullRefreshableScrollView::params(qint64 edge) const
{
    switch (edge) {
    case qint64(ViewEdge::top): return m_top.get();
    case qint64(ViewEdge::bottom): return m_bottom.get();
    default: return nullptr;
    }
}

void PullRefreshableScrollView::setDocumentView(QWidget *view)
{
    if (QWidget *old = documentView())
        old->removeEventFilter(this);
    m_clip->setDocumentView(view);
    if (view)
        view->installEventFilter(this);
    // Replaces the size the clip took from the widget with one fitted to the view, which the
    // scroll bar range then needs.
    updateDocumentFrame();
    syncScroller();
}

QWidget *PullRefreshableScrollView::documentView() const
{
    return m_clip->documentView();
}

QWidget *PullRefreshableScrollView::accessoryView(ViewEdge edge) const
{
    // Without a delegate there is no accessory view, so a gesture cannot make an edge elastic,
    // overpulled or stuck.
    PullRefreshableScrollViewDelegate *d = delegate();
    if (!d)
        return nullptr;
    return edge == ViewEdge::bottom ? d->bottomAccessoryView() : d->topAccessoryView();
}

void PullRefreshableScrollView::viewStateDidChange(ViewEdge edge, P2RState from, P2RState to)
{
    // The edge's viewState already holds the new state when this runs. Setting the same state
    // again sends no callbacks.
    if (from == to)
        return;
    QWidget *view = accessoryView(edge);
    AccessoryViewForPullRefreshable *accessory = callbacks(view);
    switch (to) {
    case P2RState::none:
        if (accessory)
            accessory->viewDidRecede(this);
        break;
    case P2RState::elastic:
        if (accessory)
            accessory->viewDidEnterElasticity(this);
        break;
    case P2RState::overpulled:
        if (accessory) {
            // Progress is reported from scrollWheel just while the edge is elastic, so the final
            // 100 has to be sent here.
            accessory->viewDidReachElasticityPercentage(this, 100.0);
            accessory->viewDidEnterValidationArea(this);
        }
        break;
    case P2RState::stuck: {
        if (accessory)
            accessory->viewDidStick(this);
        PullRefreshableScrollViewDelegate *d = delegate();
        // A delegate that returns false ends the refresh at once. endRefreshing then calls this
        // method again for stuck to none, so the accessory view gets viewDidStick followed by
        // viewDidRecede.
        if (d && !d->prScrollView(this, qint64(edge))) {
            if (EdgeParameters *p = params(qint64(edge)))
                p->endRefreshing();
        }
        break;
    }
    }
}

void PullRefreshableScrollView::setState(EdgeParameters &edge, P2RState to)
{
    const P2RState from = edge.viewState;
    // Stored before the notification, since endRefreshing, which may run inside it, does nothing
    // unless the state is already stuck.
    edge.viewState = to;
    viewStateDidChange(edge.edge, from, to);
}

void PullRefreshableScrollView::placeAccessoryView(QWidget *view, ViewEdge edge)
{
    QWidget *doc = documentView();
    if (!view || !doc)
        return;
    const QRectF frame = m_clip->subviewFrame(doc);
    // The document frame starts at 0, so a header of 60 sits at -60 and the footer of a 1000 high
    // document at 1000.
    const qreal y = edge == ViewEdge::bottom ? frame.height() : frame.top() - view->height();
    m_clip->addSubview(view, QRectF(0, y, frame.width(), view->height()));
    // Back to the top, which leaves the header just out of sight unless its edge is stuck.
    scrollToPoint(QPointF(frame.left(), 0));
}

void PullRefreshableScrollView::scrollViewFrameChanged()
{
    QWidget *doc = documentView();
    if (!doc)
        return;
    const QRectF frame = m_clip->subviewFrame(doc);
    // Moves accessory views that were placed before and leaves the scroll position alone. One not
    // yet placed waits for placeAccessoryView.
    if (QWidget *header = accessoryView(ViewEdge::top); header && m_clip->hasSubview(header))
        m_clip->setSubviewFrame(header, QRectF(0, frame.top() - header->height(), frame.width(), header->height()));
    if (QWidget *footer = accessoryView(ViewEdge::bottom); footer && m_clip->hasSubview(footer))
        m_clip->setSubviewFrame(footer, QRectF(0, frame.height(), frame.width(), footer->height()));
}

void PullRefreshableScrollView::nudgeScroll(qint32 vertical, qint32 horizontal)
{
    // The pixel delta is what scrollingDeltaY reads first, so a vertical value of 1 moves 20
    // pixels towards the top whatever the system's line count.
    const QPoint pixels(horizontal * kLineStep, vertical * kLineStep);
    QWheelEvent event(QPointF(), QPointF(), pixels, QPoint(horizontal * 120, vertical * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false, Qt::MouseEventSynthesizedByApplication);
    scrollWheel(&event);
}

void PullRefreshableScrollView::endRefreshing(qint64 edge)
{
    if (EdgeParameters *p = params(edge))
        p->endRefreshing();
}

void PullRefreshableScrollView::endRefreshing()
{
    m_top->endRefreshing();
    m_bottom->endRefreshing();
}

void PullRefreshableScrollView::viewDidMoveToWindow()
{
    placeAccessoryView(accessoryView(ViewEdge::top), ViewEdge::top);
    placeAccessoryView(accessoryView(ViewEdge::bottom), ViewEdge::bottom);
}

QRectF PullRefreshableScrollView::documentVisibleRect() const
{
    return m_clip->bounds();
}

void PullRefreshableScrollView::scrollToPoint(const QPointF &point)
{
    // Otherwise the next animation step would pull the content away from the requested point.
    stopSettling();
    m_clip->scrollToPoint(point);
}

void PullRefreshableScrollView::scrollRectToVisible(const QRectF &rect)
{
    const QRectF visible = documentVisibleRect();
    QPointF origin = visible.topLeft();
    if (rect.bottom() > visible.bottom())
        origin.setY(rect.bottom() - visible.height());
    // Tested after the bottom so that the top wins when the rectangle is taller than the view.
    // With 0..400 visible, 500..560 gives 160, while 500..1000 gives 600 first and then 500.
    if (rect.top() < origin.y())
        origin.setY(rect.top());
    scrollToPoint(origin);
}

double PullRefreshableScrollView::verticalScrollerValue() const
{
    const QRectF doc = m_clip->documentRect();
    const double range = doc.height() - m_clip->height();
    // Content that just fits has no range and counts as being at the top.
    if (range <= 0)
        return 0.0;
    // An overscrolled origin is clamped to exactly 0.0 or 1.0, which lets scrollWheel compare with
    // ==. Origin 300 in a 1000 high document and a 400 high clip gives 0.5.
    return std::clamp((m_clip->boundsOrigin().y() - doc.top()) / range, 0.0, 1.0);
}

bool PullRefreshableScrollView::isSettling() const
{
    return m_settle->state() == QAbstractAnimation::Running;
}

// ---- events ----

void PullRefreshableScrollView::wheelEvent(QWheelEvent *event)
{
    scrollWheel(event);
    event->accept();
}

void PullRefreshableScrollView::scrollWheel(QWheelEvent *event)
{
    const Qt::ScrollPhase phase = event->phase();
    const double deltaY = scrollingDeltaY(event);
    // Qt reports the lifting of the fingers either as ScrollEnd or, when momentum follows,
    // through the first momentum event; the ScrollEnd after momentum ends the momentum.
    const bool began = phase == Qt::ScrollBegin;
    // Both results depend on the flags as the previous event left them, so they are computed
    // before the flags change below. Begin, update, momentum, end gives a gesture end at the first
    // momentum event and a momentum end at the last.
    const bool gestureEnded = (phase == Qt::ScrollEnd && !m_inMomentum) || (phase == Qt::ScrollMomentum && m_inGesture);
    const bool momentumEnded = phase == Qt::ScrollEnd && m_inMomentum;

    // 1. A gesture that begins at an end of the content makes that edge elastic.
    if (began) {
        m_inGesture = true;
        // A new touch can cut momentum short; a flag left set would make this gesture's end look
        // like the end of momentum.
        m_inMomentum = false;
        const double scroller = verticalScrollerValue();
        if (m_top->viewState != P2RState::stuck && accessoryView(ViewEdge::top) && deltaY > 0 && scroller == 0.0)
            setState(*m_top, P2RState::elastic);
        if (m_bottom->viewState != P2RState::stuck && accessoryView(ViewEdge::bottom) && deltaY < 0 && scroller == 1.0)
            setState(*m_bottom, P2RState::elastic);
    }
    if (gestureEnded)
        m_inGesture = false;
    if (phase == Qt::ScrollMomentum)
        m_inMomentum = true;
    if (momentumEnded)
        m_inMomentum = false;

    // 2. Scrolling itself.
    switch (phase) {
    // Events without a phase stay within the range; those of a gesture or its momentum may go
    // beyond it. This move can already turn an elastic edge into an overpulled one through
    // clipViewBoundsChanged.
    case Qt::NoScrollPhase:
        plainScroll(deltaY);
        break;
    case Qt::ScrollBegin:
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum:
        elasticScroll(deltaY);
        break;
    case Qt::ScrollEnd:
        break;
    }

    // 3.-5. How much of an elastic edge's accessory view is in sight.
    const QRectF bounds = m_clip->bounds();
    if (m_top->viewState == P2RState::elastic) {
        QWidget *header = accessoryView(ViewEdge::top);
        const double h = header ? std::abs(double(header->height())) : 0;
        // A header of 60 with the bounds top at -30 reports 50.
        if (AccessoryViewForPullRefreshable *a = callbacks(header); a && h > 0)
            a->viewDidReachElasticityPercentage(this, std::min(h, std::abs(bounds.top())) * 100.0 / h);
    }
    if (m_bottom->viewState == P2RState::elastic) {
        QWidget *footer = accessoryView(ViewEdge::bottom);
        // m is the bounds top at which the whole footer shows. With a threshold of 1050 and a clip
        // of 400 it is 650; at a top of 625 half of a 50 pixel footer is in sight, so 50 is
        // reported.
        const double m = std::abs(m_bottom->thresholdOffset()) - bounds.height();
        const double c = std::min(m, std::abs(bounds.top()));
        const double f = footer ? footer->height() : 0;
        if (AccessoryViewForPullRefreshable *a = callbacks(footer); a && f > 0)
            a->viewDidReachElasticityPercentage(this, (f - (m - c)) * 100.0 / f);
    }

    // 6. Letting go sticks an edge pulled past its threshold and resets the others.
    if (gestureEnded) {
        // The position is tested again after this event's scroll, so an overpulled edge that was
        // pushed back before release goes to none and starts no refresh.
        for (EdgeParameters *edge : {static_cast<EdgeParameters *>(m_top.get()), static_cast<EdgeParameters *>(m_bottom.get())}) {
            if (edge->viewState == P2RState::stuck)
                continue;
            setState(*edge, accessoryView(edge->edge) && edge->isPastThreshold() ? P2RState::stuck : P2RState::none);
        }
    }
    // 7. The end of momentum resets every edge that is not stuck.
    if (momentumEnded) {
        // Momentum can carry the content past a threshold and mark the edge overpulled. Resetting
        // it here means that momentum alone does not start a refresh.
        for (EdgeParameters *edge : {static_cast<EdgeParameters *>(m_top.get()), static_cast<EdgeParameters *>(m_bottom.get())}) {
            if (edge->viewState != P2RState::stuck)
                setState(*edge, P2RState::none);
        }
    }

    // Comes after the state changes so the target includes a newly stuck view: released at -90
    // with a header of 60, the content settles at -60 instead of 0.
    if (phase == Qt::ScrollEnd)
        settle();
}

void PullRefreshableScrollView::clipViewBoundsChanged()
{
    // Done before the early return, so the scroll bar also follows the settling animation.
    syncScroller();
    // Settling back is not a pull: it never marks an edge as overpulled.
    if (m_settlingMove)
        return;
    // An edge marked overpulled keeps that state while the gesture goes on, even if the content
    // moves back; scrollWheel decides at release.
    if (m_top->viewState != P2RState::stuck && m_top->viewState != P2RState::overpulled
        && accessoryView(ViewEdge::top) && m_top->isPastThreshold())
        setState(*m_top, P2RState::overpulled);
    if (m_bottom->viewState != P2RState::stuck && m_bottom->viewState != P2RState::overpulled
        && accessoryView(ViewEdge::bottom) && m_bottom->isPastThreshold())
        setState(*m_bottom, P2RState::overpulled);
}

void PullRefreshableScrollView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The order matters: the accessory frames derive from the document's frame, and the scroll bar
    // range from the result.
    updateDocumentFrame();
    scrollViewFrameChanged();
    syncScroller();
}

void PullRefreshableScrollView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Being restored by the window system or shown again in the same window keeps the scroll
    // position; a different window places the accessory views anew and scrolls to the top.
    if (!event->spontaneous() && window() != m_window) {
        m_window = window();
        viewDidMoveToWindow();
    }
}

void PullRefreshableScrollView::scrollContentsBy(int, int)
{
    // Changes made by syncScroller must not come back here: they would stop the settling
    // animation, and the bar's rounded, range-limited value would overwrite a fractional or
    // overscrolled origin.
    if (m_syncingScroller)
        return;
    stopSettling();
    m_clip->scrollToPoint(QPointF(m_clip->boundsOrigin().x(), verticalScrollBar()->value()));
}

bool PullRefreshableScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request means the content may want another height. The event still goes on to the
    // document.
    if (watched == documentView() && event->type() == QEvent::LayoutRequest) {
        updateDocumentFrame();
        scrollViewFrameChanged();
        syncScroller();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---- geometry ----

void PullRefreshableScrollView::updateDocumentFrame()
{
    QWidget *doc = documentView();
    if (!doc)
        return;
    const int w = m_clip->width();
    int h = doc->hasHeightForWidth() ? doc->heightForWidth(w) : doc->sizeHint().height();
    // With a clip of 400, a wanted height of 250 and a minimum of 300 give 400. The frame starts
    // at 0,0, which the accessory placement and the edge thresholds rely on.
    h = std::max({h, doc->minimumHeight(), m_clip->height()});
    m_clip->setSubviewFrame(doc, QRectF(0, 0, w, h));
}

void PullRefreshableScrollView::syncScroller()
{
    const QRectF doc = m_clip->documentRect();
    QScrollBar *bar = verticalScrollBar();
    // Set around the range as well as the value, since a new range can itself change the bar's
    // value.
    m_syncingScroller = true;
    // Rounded outwards so fractional ends stay reachable. A 1000 high document in a 400 high clip
    // gives 0..600, or -60..600 with a stuck header of 60.
    bar->setRange(int(std::floor(doc.top())), int(std::ceil(std::max(doc.top(), doc.bottom() - m_clip->height()))));
    bar->setPageStep(std::max(1, m_clip->height()));
    bar->setValue(int(std::lround(m_clip->boundsOrigin().y())));
    m_syncingScroller = false;
}

double PullRefreshableScrollView::scrollingDeltaY(const QWheelEvent *event) const
{
    if (!event->pixelDelta().isNull())
        return event->pixelDelta().y();
    // One notch is 120 units, so with 3 lines per notch it scrolls 60 pixels.
    return event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kLineStep;
}

void PullRefreshableScrollView::elasticScroll(double deltaY)
{
    // The fingers take over from wherever the animation has brought the content.
    stopSettling();
    const QRectF bounds = m_clip->bounds();
    const QRectF doc = m_clip->documentRect();
    const double lo = doc.top();
    // Both ends come from documentRect, so a stuck accessory view can be scrolled to without
    // resistance.
    const double hi = std::max(doc.top(), doc.bottom() - bounds.height());
    const double limit = bounds.height();
    const double from = bounds.top();
    double to = from - deltaY; // a positive delta moves towards the top
    // Movement away from the range beyond an end meets resistance; movement back does not.
    if (to < lo && to < from)
        to = std::max(lo - limit, std::min(from, lo) - (std::min(from, lo) - to) * kRubberBand);
    else if (to > hi && to > from)
        to = std::min(hi + limit, std::max(from, hi) + (to - std::max(from, hi)) * kRubberBand);
    // Set directly, because scrollToPoint would cut the overscroll off.
    m_clip->setBoundsOrigin(QPointF(bounds.left(), to));
}

void PullRefreshableScrollView::plainScroll(double deltaY)
{
    const QRectF bounds = m_clip->bounds();
    // The current position is tested apart from the target, because content resting beyond its
    // range should glide back instead of jumping.
    const bool outside = m_clip->constrainBoundsRect(bounds).top() != bounds.top();
    const double target = m_clip->constrainBoundsRect(bounds.translated(0, -deltaY)).top();
    if (outside || isSettling())
        animateTo(target); // content beyond its range returns smoothly
    else
        m_clip->setBoundsOrigin(QPointF(bounds.left(), target));
}

void PullRefreshableScrollView::settle()
{
    // A running animation, such as one begun by endRefreshing, keeps its own target.
    if (isSettling())
        return;
    const QRectF bounds = m_clip->bounds();
    const double target = m_clip->constrainBoundsRect(bounds).top();
    if (target != bounds.top())
        animateTo(target);
}

void PullRefreshableScrollView::animateTo(double y)
{
    m_settle->stop();
    const double from = m_clip->boundsOrigin().y();
    // Without a duration or a distance the move is made in one step, under the same flag as the
    // animated steps, so it does not count as a pull either.
    if (m_settleMs <= 0 || from == y) {
        m_settlingMove = true;
        m_clip->setBoundsOrigin(QPointF(m_clip->boundsOrigin().x(), y));
        m_settlingMove = false;
        return;
    }
    m_settle->setDuration(m_settleMs);
    m_settle->setStartValue(from);
    m_settle->setEndValue(y);
    m_settle->start();
}

void PullRefreshableScrollView::stopSettling()
{
    // Leaves the content where the last step put it; the caller sets the next position.
    m_settle->stop();
}
