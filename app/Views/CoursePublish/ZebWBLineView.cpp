/*
 * Draws the pen and eraser strokes of a whiteboard and a cursor image. addVector() groups incoming
 * points by ID into strokes in m_lines, while appendLine() takes finished ones. The bitmap
 * m_drawLayer caches the drawing: invalidate() gathers stale areas and renderPending() redraws
 * them from m_lines before a paint. A pen stroke in progress is painted over the bitmap until
 * commitStroke() marks its area for redrawing there; live eraser moves mark theirs at once. Points
 * are kept in widget coordinates, so a new size calls for redrawLines().
 */
#include "ZebWBLineView.h"

#include "ZWBToolManager.h"
#include "ZebAssets.h"
#include "ZebColors.h"
#include "ZebWbVectorDefines.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

QColor strokeColor(const QString &text)
{
    // A colour that cannot be read draws red, so the stroke is never invisible.
    return hexColor(text).value_or(QColor(Qt::red));
}

QPointF midpoint(const QPointF &a, const QPointF &b) { return (a + b) / 2; }

// Segments are measured in runs of this many.
constexpr int kChunk = 16;

// The three control points of segment i (1 ... n-1) of a pen stroke: the path starts at the
// first point and each later point adds a quadratic curve to the midpoint of the previous
// point and itself, with the previous point as control.
void penSegment(const QList<QPointF> &p, qsizetype i, QPointF *start, QPointF *control, QPointF *end)
{
    *start = i == 1 ? p[0] : midpoint(p[i - 2], p[i - 1]);
    *control = p[i - 1];
    *end = midpoint(p[i - 1], p[i]);
}

} // namespace

ZebWBLineView::ZebWBLineView(QWidget *parent) : QWidget(parent) { setUp(); }

ZebWBLineView::ZebWBLineView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setUp();
}

void ZebWBLineView::setUp()
{
    // The layers only show; pointer input goes to the overlay above them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cursorImageView = new QLabel(this);
    m_cursorImageView->setObjectName(QStringLiteral("cursorImageView"));
    m_cursorImageView->setGeometry(0, 0, 18, 18);
    m_cursorImageView->setScaledContents(true);
    m_cursorImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("cp_cursor"), devicePixelRatioF())));
    m_cursorImageView->hide();
    resetDrawLayer();
}

QPointF ZebWBLineView::viewPoint(const ZebWbVecPoint &vector) const
{
    const QPointF p = ZWBToolManager::convertVectorToPoint(vector);
    // Converted points have y running up, widget points down: with a height of 600, y = 100
    // becomes 500. The result depends on the current height, so redrawLines() computes it again.
    return QPointF(p.x(), height() - p.y());
}

QPointF ZebWBLineView::viewPointOfScale(double x, double y) const
{
    const QPointF p = ZWBToolManager::convertPointScaleToPoint(QPointF(x, y));
    return QPointF(p.x(), height() - p.y());
}

bool ZebWBLineView::continuesStroke(const ZebWbBaseVector &vector) const
{
    return m_drawingLineInfo && m_drawingLineInfo->ID == vector.ID;
}

void ZebWBLineView::addVector(const std::shared_ptr<ZebWbBaseVector> &vector, bool live)
{
    const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(vector);
    if (!line)
        return;
    if (ZebWbVectorDefines::isLine(line->type))
        drawStroke(line, live);
    else if (ZebWbVectorDefines::isEraser(line->type))
        eraseStroke(line, live);
}

void ZebWBLineView::appendPoint(const std::shared_ptr<ZebWbVecLine> &vector, const QPointF &point)
{
    Stroke &stroke = m_lines.last();
    stroke.points << ZebWbBaseVector::copyOf(*vector);
    extend(stroke, point);
}

QRectF ZebWBLineView::segmentBounds(const Stroke &stroke, qsizetype i)
{
    const QList<QPointF> &p = stroke.viewPoints;
    QRectF segment;
    if (stroke.eraser) {
        // normalized() turns a segment that runs left or up into a rectangle of positive size.
        // From (10, 10) to (4, 30) gives x 4, y 10, 6 wide, 20 high.
        segment = QRectF(p[i - 1], p[i]).normalized();
    } else {
        QPointF start, control, end;
        penSegment(p, i, &start, &control, &end);
        segment = QRectF(start, end).normalized() | QRectF(control, QSizeF(0, 0));
    }
    // Grown by the whole width (not half): a cap where a partial redraw starts a piece
    // then stays inside the bounds of the piece left out.
    const double m = stroke.width + 2;
    return segment.adjusted(-m, -m, m, m);
}

void ZebWBLineView::extend(Stroke &stroke, const QPointF &point)
{
    stroke.viewPoints << point;
    const QList<QPointF> &p = stroke.viewPoints;
    const qsizetype i = p.size() - 1;
    if (i < 1)
        return; // one point: no segment, nothing to draw
    const QRectF segment = segmentBounds(stroke, i);
    // Segments count from 1, so 1 to 16 fall in run 0 and 17 opens run 1. Points arrive one at a
    // time, so at most one run is missing.
    const qsizetype chunk = (i - 1) / kChunk;
    if (chunk >= stroke.chunkBounds.size())
        stroke.chunkBounds << segment;
    else
        stroke.chunkBounds[chunk] |= segment;
    stroke.bounds |= segment;
}

// Rebuilds the widget points and bounds from a stroke's source: the committed path or the
// collected vectors. With neither, the stroke stays empty and draws nothing.
void ZebWBLineView::measure(Stroke &stroke) const
{
    stroke.viewPoints.clear();
    stroke.chunkBounds.clear();
    stroke.bounds = QRectF();
    const ZebWbVecLine *first = stroke.committed ? stroke.committed.get()
                                                 : (stroke.points.isEmpty() ? nullptr : stroke.points.first().get());
    if (!first)
        return;
    // Width and eraser flag must be set before the points go in, because segmentBounds() uses
    // both.
    stroke.width = first->lineWidth();
    stroke.eraser = ZebWbVectorDefines::isEraser(first->type);
    stroke.color = stroke.eraser ? QColor(Qt::black) : strokeColor(first->color);
    if (stroke.committed) {
        if (!stroke.committed->path)
            return;
        for (const ZebWbPathPoint &e : *stroke.committed->path) {
            if (e.size() >= 2) // shorter entries are skipped
                extend(stroke, viewPointOfScale(e[0], e[1]));
        }
    } else {
        for (const auto &point : std::as_const(stroke.points))
            extend(stroke, viewPoint(*point));
    }
}

// The first vector of an ID opens a stroke, later ones lengthen it. Without live, the new point is
// stored and measured but no repaint is requested for it.
void ZebWBLineView::drawStroke(const std::shared_ptr<ZebWbVecLine> &v, bool live)
{
    const QPointF p = viewPoint(*v);
    if (continuesStroke(*v)) {
        if (!m_lines.isEmpty() && !m_lines.last().committed) {
            appendPoint(v, p);
            if (live) {
                extendRefreshRect(p, false);
                if (m_lastPoint)
                    m_linePath.quadTo(*m_lastPoint, midpoint(*m_lastPoint, p));
                const Stroke &stroke = m_lines.last();
                // Only the last run of at most 16 segments is repainted, so the area does not grow
                // with the stroke's length.
                if (m_lineShown && !stroke.chunkBounds.isEmpty())
                    update(stroke.chunkBounds.last().toAlignedRect()); // the live stroke's newest piece
            }
        }
    } else {
        // A set m_refreshRect means the previous pen stroke still waits to enter the bitmap;
        // commitStroke() finds it through m_drawingLineInfo, which is replaced only further down.
        if (m_refreshRect)
            commitStroke();
        m_linePath = QPainterPath(p);
        m_lineShown = true;
        Stroke stroke;
        stroke.points << ZebWbBaseVector::copyOf(*v);
        measure(stroke);
        m_lines << stroke;
        if (live)
            m_refreshRect = QRectF(p, QSizeF(0, 0));
    }
    m_drawingLineInfo = v;
    m_lastPoint = p;
}

void ZebWBLineView::eraseStroke(const std::shared_ptr<ZebWbVecLine> &v, bool live)
{
    const QPointF p = viewPoint(*v);
    if (!continuesStroke(*v)) {
        if (m_refreshRect)
            commitStroke();
        // Must come before the eraser joins m_lines: the pen stroke shown live is the last entry,
        // and its bounds are what has to be repainted.
        hideLiveStroke();
        m_linePath = QPainterPath();
        Stroke stroke;
        stroke.points << ZebWbBaseVector::copyOf(*v);
        measure(stroke);
        m_lines << stroke;
    } else if (!m_lines.isEmpty() && !m_lines.last().committed) {
        appendPoint(v, p);
        if (live && m_lastPoint) {
            const double w = v->lineWidth();
            // The box of the last move, widened by half the width on each side: (10, 20) to (30,
            // 10) at width 8 gives x 6, y 6, 28 wide, 18 high.
            invalidate(QRectF(std::min(m_lastPoint->x(), p.x()) - w / 2, std::min(m_lastPoint->y(), p.y()) - w / 2,
                              std::abs(p.x() - m_lastPoint->x()) + w, std::abs(p.y() - m_lastPoint->y()) + w));
        }
    }
    m_drawingLineInfo = v;
    m_lastPoint = p;
}

void ZebWBLineView::hideLiveStroke()
{
    if (!m_lineShown)
        return;
    m_lineShown = false;
    if (!m_lines.isEmpty())
        update(m_lines.last().bounds.toAlignedRect());
}

void ZebWBLineView::extendRefreshRect(const QPointF &point, bool restart)
{
    if (restart || !m_refreshRect) {
        m_refreshRect = QRectF(point, QSizeF(0, 0));
        return;
    }
    // Edges are moved by hand, since the rectangle starts with no size and QRectF's union ignores
    // such a null one. From (10, 10), a point at (4, 15) gives x 4, y 10, 6 wide, 5 high.
    QRectF &r = *m_refreshRect;
    if (point.x() < r.x()) {
        r.setWidth(r.width() + r.x() - point.x());
        r.moveLeft(point.x());
    } else if (r.x() + r.width() < point.x()) {
        r.setWidth(point.x() - r.x());
    }
    if (point.y() < r.y()) {
        r.setHeight(r.height() + r.y() - point.y());
        r.moveTop(point.y());
    } else if (r.y() + r.height() < point.y()) {
        r.setHeight(point.y() - r.y());
    }
}

void ZebWBLineView::commitStroke()
{
    const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(m_drawingLineInfo);
    if (!line)
        return;
    if (m_refreshRect) {
        const double w = line->lineWidth();
        invalidate(m_refreshRect->adjusted(-w, -w, w, w));
        m_refreshRect.reset();
    }
    // The stroke now shows in the bitmap; painting it live as well would draw it twice.
    hideLiveStroke();
}

void ZebWBLineView::moveCursor(const std::shared_ptr<ZebWbVecFile> &vector)
{
    if (!vector)
        return;
    // A pen stroke still being drawn needs its own vector to be committed: do it before the
    // pointer vector takes its place.
    if (m_refreshRect)
        commitStroke();
    if (!vector->end) {
        const QPointF p = viewPoint(*vector);
        const QSize size = m_cursorImageView->size();
        // Centred on the point: the image is 18 by 18, so (100, 50) puts its corner at (91, 41).
        m_cursorImageView->move(QPointF(p.x() - size.width() / 2.0, p.y() - size.height() / 2.0).toPoint());
        m_cursorImageView->show();
        m_drawingLineInfo = vector;
    } else {
        m_drawingLineInfo.reset();
        m_cursorImageView->hide();
    }
}

void ZebWBLineView::clearLines()
{
    m_drawingLineInfo.reset();
    m_refreshRect.reset();
    m_linePath = QPainterPath();
    m_lineShown = false;
    m_lines.clear();
    resetDrawLayer();
    update();
}

void ZebWBLineView::appendLine(const std::shared_ptr<ZebWbVecLine> &vector)
{
    if (!vector)
        return;
    // Not measured yet: its bounds are empty, so it shows only after redrawLines().
    Stroke stroke;
    stroke.committed = vector;
    m_lines << stroke;
}

void ZebWBLineView::redrawLines()
{
    m_linePath = QPainterPath();
    m_lineShown = false;
    m_refreshRect.reset();
    m_drawingLineInfo.reset();
    m_lastPoint.reset();
    // Comes before invalidate() below, because it also empties m_pending and would discard the
    // area just marked.
    resetDrawLayer();
    // The canvas may have changed size: measure every stroke again.
    for (Stroke &stroke : m_lines)
        measure(stroke);
    if (!m_lines.isEmpty())
        invalidate(rect());
    update();
}

void ZebWBLineView::resetDrawLayer()
{
    const qreal ratio = devicePixelRatioF();
    // At least 1 by 1 pixel, as a painter cannot open on a null image. A widget of 800 by 600 at
    // ratio 2 gets 1600 by 1200.
    m_drawLayer = QImage((QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_drawLayer.setDevicePixelRatio(ratio);
    m_drawLayer.fill(Qt::transparent);
    m_pending = QRegion();
}

void ZebWBLineView::invalidate(const QRectF &rect)
{
    const QRect r = rect.toAlignedRect() & this->rect();
    if (r.isEmpty())
        return;
    m_pending += r;
    update(r);
}

void ZebWBLineView::renderPending()
{
    if (m_pending.isEmpty())
        return;
    QPainter painter(&m_drawLayer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRect &r : m_pending) {
        painter.setClipRect(r);
        // Source mode overwrites the old pixels, where blending a transparent colour would leave
        // them. It is set again for each rectangle because drawLines() may leave another mode
        // behind.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(r, Qt::transparent);
        drawLines(painter, r);
    }
    m_pending = QRegion();
}

QImage ZebWBLineView::drawLayer()
{
    renderPending();
    return m_drawLayer;
}

void ZebWBLineView::drawLines(QPainter &painter, const QRectF &clip)
{
    // Order matters: an eraser clears the strokes before it in m_lines, and later ones are drawn
    // over the gap.
    for (const Stroke &stroke : std::as_const(m_lines)) {
        if (stroke.bounds.intersects(clip))
            drawStrokeIn(painter, stroke, clip);
    }
}

void ZebWBLineView::drawStrokeIn(QPainter &painter, const Stroke &stroke, const QRectF &clip)
{
    // Only the segments near the clip are drawn (whole runs far from it are passed over).
    // Where a segment is left out the path starts anew; what it would have drawn lies
    // outside the clip anyway.
    const QList<QPointF> &p = stroke.viewPoints;
    QPainterPath path;
    // -1 rather than 0, so that segment 1 is seen as the start of a piece and gets its moveTo().
    qsizetype lastDrawn = -1;
    for (qsizetype c = 0; c < stroke.chunkBounds.size(); ++c) {
        if (!stroke.chunkBounds[c].intersects(clip))
            continue;
        // Run c holds segments 16c + 1 to 16c + 16. With 20 points, run 1 goes from 17 to 19, the
        // segment that ends at the last point.
        const qsizetype from = c * kChunk + 1;
        const qsizetype to = std::min<qsizetype>(from + kChunk, p.size());
        for (qsizetype i = from; i < to; ++i) {
            if (!segmentBounds(stroke, i).intersects(clip))
                continue;
            if (stroke.eraser) {
                if (lastDrawn != i - 1)
                    path.moveTo(p[i - 1]);
                path.lineTo(p[i]);
            } else {
                QPointF start, control, end;
                penSegment(p, i, &start, &control, &end);
                if (lastDrawn != i - 1)
                    path.moveTo(start);
                path.quadTo(control, end);
            }
            lastDrawn = i;
        }
    }
    if (path.isEmpty())
        return;
    const QPen pen(stroke.color, stroke.width, Qt::SolidLine, stroke.eraser ? Qt::SquareCap : Qt::RoundCap, Qt::RoundJoin);
    // Clear mode makes pixels transparent instead of painting them, so the eraser's black never
    // shows.
    painter.setCompositionMode(stroke.eraser ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
    painter.strokePath(path, pen);
}

void ZebWBLineView::paintEvent(QPaintEvent *event)
{
    renderPending();
    QPainter painter(this);
    const qreal ratio = m_drawLayer.devicePixelRatio();
    for (const QRect &r : event->region()) {
        // The source is in image pixels: at ratio 2, a widget area at (10, 20) of 30 by 40 reads
        // (20, 40), 60 by 80.
        const QRectF source(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio);
        painter.drawImage(QRectF(r), m_drawLayer, source);
    }
    // Painted over the bitmap while m_lineShown is set. eraseStroke() clears the flag when it
    // opens a stroke, since an eraser's Clear mode would cut into the widget itself.
    if (m_lineShown && !m_lines.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        drawStrokeIn(painter, m_lines.last(), event->region().boundingRect());
    }
}
