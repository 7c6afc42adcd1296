#include "Board/ZebWBLineView.h"

#include "Manager/ZWBToolManager.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPolygonF>
#include <QVarLengthArray>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QColor strokeColor(const QString &text)
{
    // A colour that cannot be read draws red, so the stroke is never invisible.
    return hexColor(text).value_or(QColor(Qt::red));
}

QPointF midpoint(const QPointF &a, const QPointF &b) { return (a + b) / 2; }

// The length of a vector in widget coordinates. std::hypot guards against overflow at a cost
// that shows in a whole redraw (it runs for every segment); pixel distances never need it.
double lengthOf(const QPointF &v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); }

// Segments are measured in runs of this many.
constexpr int kChunk = 16;
// Side of the square tiles a whole redraw is cut into, in device pixels.
constexpr int kTile = 192;
// Strokes measured by one worker task.
constexpr int kMeasureSlice = 1000;
// Pages kept drawn, for coming back to them.
constexpr int kCacheSize = 4;
// The rough picture shown while the workers draw a page: its pixels are this many device
// pixels wide and high. The interface thread sketches for at most the first budget, so the
// first paint shows the page (a small one whole); if strokes are left, a worker sketches the
// whole page again first of the redraw's jobs, for at most the second budget (the strokes
// not reached by then show when their tiles come), and its sketch replaces the first.
constexpr int kSketchScale = 4;
constexpr qint64 kSketchFirstBudgetNs = 2'000'000;
constexpr qint64 kSketchBudgetNs = 6'000'000;
// Points of a stroke the sketch goes through, at most (and its last one).
constexpr qsizetype kSketchPoints = 12;
// Sketch pixels from the origin beyond which a point is left out of the sketch, and the
// largest half width of a sketched line: a damaged vector costs the sketch little.
constexpr double kSketchReach = 10000;
constexpr int kSketchMaxHalfWidth = 32;
// Largest distance, in points, between a pen curve and the polyline drawn for it.
constexpr double kFlatness = 0.2;
// Largest gap, in points, left at a vertex without a round join.
constexpr double kJoinGap = 0.25;
// A whole redraw draws a stretch of a stroke's polyline that stays within this many points
// of a straight line as that one line: most of a page's cost is in the number of lines
// drawn, and pointer events come in many nearly straight steps.
constexpr double kMergeTolerance = 0.1;
// Points merged into one line at most, which bounds the work of checking a stretch.
constexpr qsizetype kMergeWindow = 32;

// The three control points of segment i (1 ... n-1) of a pen stroke: the path starts at the
// first point and each later point adds a quadratic curve to the midpoint of the previous
// point and itself, with the previous point as control.
void penSegment(const QList<QPointF> &p, qsizetype i, QPointF *start, QPointF *control, QPointF *end)
{
    *start = i == 1 ? p[0] : midpoint(p[i - 2], p[i - 1]);
    *control = p[i - 1];
    *end = midpoint(p[i - 1], p[i]);
}

// Appends the curve from `start` (already in the polygon) to `end` as straight pieces that
// stay within kFlatness of it: pointer events come close together, so most curves are
// one piece.
void appendQuad(QPolygonF &polygon, const QPointF &start, const QPointF &control, const QPointF &end)
{
    const QPointF bend = (start - 2 * control + end) / 4; // the curve's largest distance from its chord
    const double deviation = lengthOf(bend);
    if (deviation <= kFlatness) {
        polygon << end;
        return;
    }
    const int pieces = std::min(64, int(std::ceil(std::sqrt(deviation / kFlatness))));
    for (int k = 1; k <= pieces; ++k) {
        const double t = double(k) / pieces, u = 1 - t;
        polygon << u * u * start + 2 * u * t * control + t * t * end;
    }
}

// The squared distance from `p` to the segment from `a` to `b`.
double squaredDistanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a, ap = p - a;
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    const double t = length2 > 0 ? std::clamp((ap.x() * ab.x() + ap.y() * ab.y()) / length2, 0.0, 1.0) : 0.0;
    const QPointF d = ap - ab * t;
    return d.x() * d.x() + d.y() * d.y();
}

// Appends `in` to `out`, each stretch of points that stays within kMergeTolerance of the
// segment from its first to its last point replaced by that segment. The distance is to the
// segment, not to its line, so a stroke that turns back on itself keeps its turn.
void mergeStraightStretches(const QPolygonF &in, QList<QPointF> &out)
{
    const qsizetype n = in.size();
    if (n == 0)
        return;
    constexpr double kTolerance2 = kMergeTolerance * kMergeTolerance;
    out << in[0];
    qsizetype anchor = 0, end = 1;
    while (end < n) {
        const qsizetype next = end + 1;
        bool straight = next < n && next - anchor <= kMergeWindow;
        for (qsizetype k = anchor + 1; straight && k < next; ++k)
            straight = squaredDistanceToSegment(in[k], in[anchor], in[next]) <= kTolerance2;
        if (straight) {
            end = next;
            continue;
        }
        out << in[end];
        anchor = end;
        end = anchor + 1;
    }
}

// Whether two rectangles of positive size overlap. QRectF::intersects normalises both first,
// which shows in a whole redraw: this runs for every segment near every tile.
bool overlapsRect(const QRectF &a, const QRectF &b)
{
    return a.width() > 0 && a.height() > 0 && a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom()
        && b.top() < a.bottom();
}

// Grows `into` (empty, or of positive size) to hold `r`, of positive size.
void uniteRect(QRectF &into, const QRectF &r)
{
    if (into.isEmpty()) {
        into = r;
        return;
    }
    const double left = std::min(into.left(), r.left()), top = std::min(into.top(), r.top());
    const double right = std::max(into.right(), r.right()), bottom = std::max(into.bottom(), r.bottom());
    into = QRectF(left, top, right - left, bottom - top);
}

QRectF segmentBounds(const ZebWBLineView::Shape &shape, qsizetype i)
{
    const QList<QPointF> &p = shape.points;
    double left, top, right, bottom;
    if (shape.eraser) {
        const QPointF &a = p[i - 1], &b = p[i];
        left = std::min(a.x(), b.x());
        right = std::max(a.x(), b.x());
        top = std::min(a.y(), b.y());
        bottom = std::max(a.y(), b.y());
    } else {
        QPointF start, control, end;
        penSegment(p, i, &start, &control, &end);
        left = std::min({start.x(), control.x(), end.x()});
        right = std::max({start.x(), control.x(), end.x()});
        top = std::min({start.y(), control.y(), end.y()});
        bottom = std::max({start.y(), control.y(), end.y()});
    }
    // Grown by the whole width (not half): where a partial drawing starts a piece, its cap
    // stays inside the bounds of the piece left out.
    const double m = shape.width + 2;
    return QRectF(left - m, top - m, right - left + 2 * m, bottom - top + 2 * m);
}

QPen penOf(const ZebWBLineView::Shape &shape)
{
    return QPen(shape.color, shape.width, Qt::SolidLine, shape.eraser ? Qt::SquareCap : Qt::RoundCap, Qt::RoundJoin);
}

// The square cap of an eraser at `end`, coming from `from`: the half square beyond the
// end point that a round cap leaves out.
QPolygonF squareCap(const QPointF &from, const QPointF &end, double width)
{
    const QPointF d = end - from;
    const double length = lengthOf(d);
    if (length <= 0)
        return {};
    const QPointF along = d / length * (width / 2);
    const QPointF across(-along.y(), along.x());
    return QPolygonF{end + across, end + across + along, end - across + along, end - across};
}

// Drawing workers run at a lower scheduling priority than the interface thread: on a busy
// machine they take the cores the interface thread leaves, instead of the interface thread
// waiting for a time slice behind them while the teacher draws. Once per worker thread.
void yieldToInterface()
{
    thread_local const bool lowered = [] {
        return ::setpriority(PRIO_PROCESS, id_t(::gettid()), 5) == 0;
    }();
    Q_UNUSED(lowered);
}

// Qt's raster engine hands a fill of about a hundred spans or more (a wide antialiased shape)
// to helper threads and waits for them; on a busy machine that wait takes milliseconds. Live
// erasing on the interface thread fills in bands of this many rows, each band a small fill
// done on the calling thread.
constexpr int kBandRows = 6;

// Clears `path` from the painter's device (its composition mode set to clear) band by band.
void clearInBands(QPainter &painter, const QPainterPath &path)
{
    const QRect box = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    for (int y = box.top(); y <= box.bottom(); y += kBandRows) {
        painter.setClipRect(QRect(box.left(), y, box.width(), kBandRows));
        painter.fillPath(path, Qt::black);
    }
    painter.setClipping(false);
}

// Draws the rough picture's lines straight into its pixels: a square dot of 2 * reach + 1
// pixels at every pixel step, in one premultiplied colour (0 clears, for the eraser).
struct LineSketchPen {
    QRgb *bits = nullptr;
    int width = 0, height = 0;
    qsizetype stride = 0; // pixels from one row to the next
    QRgb ink = 0;
    int reach = 0;

    void dot(int x, int y) const
    {
        if (reach == 0) {
            if (x >= 0 && x < width && y >= 0 && y < height)
                bits[y * stride + x] = ink;
            return;
        }
        const int x0 = std::max(0, x - reach), x1 = std::min(width - 1, x + reach);
        const int y0 = std::max(0, y - reach), y1 = std::min(height - 1, y + reach);
        for (int yy = y0; yy <= y1; ++yy) {
            QRgb *row = bits + yy * stride;
            for (int xx = x0; xx <= x1; ++xx)
                row[xx] = ink;
        }
    }
    // From the pixel after `a` to `b`'s, one dot per step (Bresenham's line).
    void line(QPoint a, QPoint b) const
    {
        const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
        const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
        int err = dx + dy;
        while (a != b) {
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                a.rx() += sx;
            }
            if (e2 <= dx) {
                err += dx;
                a.ry() += sy;
            }
            dot(a.x(), a.y());
        }
    }
};

// The point of a stroke of `n` the sketch goes through after point `i`: `step` on, but
// always the last one (`n` after it: none).
qsizetype nextSketchPoint(qsizetype i, qsizetype n, qsizetype step)
{
    return i == n - 1 ? n : std::min(i + step, n - 1);
}

} // namespace

// A whole redraw: the strokes as they were when it began, measured and drawn by workers.
struct ZebWBLineView::Redraw {
    // The strokes (the view's list, shared: its vectors are never changed) and their widths,
    // until every shape is measured; `count` of them.
    QList<Stroke> lines;
    QList<double> widths;
    qsizetype count = 0;
    std::vector<std::shared_ptr<const Shape>> shapes;
    // The bitmap the tiles go into, made by a worker before any tile is drawn (a new
    // full-size bitmap costs the thread that first writes it milliseconds).
    QImage layer;
    std::atomic<bool> layerReady{false};
    std::atomic<bool> cancelled{false};
    // Cancelled, or the board's drawing stopped for good (a sudden exit): workers leave off.
    bool abandoned() const { return cancelled || DrawingPool::stopped(); }
    std::atomic<int> slicesLeft{0};
    std::atomic<int> slicesMeasured{0};
    // Every shape is measured (set once, by the last slice; the shapes are not changed after).
    std::atomic<bool> measured{false};
    QSizeF canvas;
    double height = 0;
    QSize pixels;
    qreal ratio = 1;
    quint64 key = 0;
    quint64 strokes = 0; // the strokes drawn, whatever the size

    QPointF viewPoint(double x, double y) const
    {
        const QPointF p = ZWBToolManager::convertPointScaleToPoint(QPointF(x, y), canvas);
        return QPointF(p.x(), height - p.y());
    }
    // Measures shapes `from` ... `to` - 1 afresh, or scales those of `before`, a measured
    // redraw of the same strokes at another size (the board's geometry scales with its
    // canvas: points, widths and bounds alike). True when every one of them is measured.
    bool measure(qsizetype from, qsizetype to, const Redraw *before)
    {
        if (before) {
            const double sx = canvas.width() / before->canvas.width();
            const double sy = canvas.height() / before->canvas.height();
            const double dy = height - before->height * sy;
            for (qsizetype i = from; i < to; ++i) {
                if (abandoned())
                    return false;
                shapes[size_t(i)] = scaledShape(*before->shapes[size_t(i)], sx, sy, dy);
            }
            return true;
        }
        for (qsizetype i = from; i < to; ++i) {
            if (abandoned())
                return false;
            const Stroke &stroke = lines.at(i);
            const ZebWbVecLine *first = stroke.committed ? stroke.committed.get()
                                                         : (stroke.points.isEmpty() ? nullptr : stroke.points.first().get());
            auto shape = std::make_shared<Shape>();
            if (first) {
                shape->width = widths.at(i);
                shape->eraser = ZebWbVectorDefines::isEraser(first->type);
                shape->color = shape->eraser ? QColor(Qt::black) : strokeColor(first->color);
            }
            if (!stroke.points.isEmpty()) {
                shape->points.reserve(stroke.points.size());
                for (const auto &v : stroke.points)
                    shape->points.append(viewPoint(v->x, v->y));
            } else if (stroke.committed && stroke.committed->path) {
                const ZebWbPath &path = *stroke.committed->path;
                shape->points.reserve(path.size());
                for (const ZebWbPathPoint &e : path) {
                    if (e.size() >= 2) // shorter entries are skipped
                        shape->points.append(viewPoint(e[0], e[1]));
                }
            }
            prepare(*shape);
            shapes[size_t(i)] = std::move(shape);
        }
        return true;
    }
    static std::shared_ptr<const Shape> scaledShape(const Shape &old, double sx, double sy, double dy)
    {
        auto shape = std::make_shared<Shape>();
        shape->width = old.width * sx;
        shape->eraser = old.eraser;
        shape->color = old.color;
        shape->points.reserve(old.points.size());
        for (const QPointF &p : old.points)
            shape->points.append(QPointF(p.x() * sx, p.y() * sy + dy));
        // Flattened afresh: the curves' pieces and the merged stretches depend on the size.
        prepare(*shape);
        return shape;
    }
    QImage drawTile(const QRect &tile) const
    {
        QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-tile.topLeft());
        painter.scale(ratio, ratio);
        const QRectF clip(QPointF(tile.topLeft()) / ratio, QSizeF(tile.size()) / ratio);
        for (const auto &shape : shapes) {
            if (abandoned())
                break;
            if (shape && overlapsRect(shape->bounds, clip))
                drawShape(painter, *shape, clip);
        }
        return image;
    }
};

ZebWBLineView::ZebWBLineView(QWidget *parent) : QWidget(parent) { setUp(); }

ZebWBLineView::ZebWBLineView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setUp();
}

ZebWBLineView::~ZebWBLineView()
{
    // The workers post their tiles to this view: none may outlive it.
    cancelRedraw();
    m_workers.waitForDone();
}

void ZebWBLineView::setUp()
{
    // The layers only show; pointer input goes to the overlay above them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every core: the workers run at a lower priority (see yieldToInterface()), so the
    // interface thread still gets a processor first, and on a two-core machine a whole
    // redraw gets both.
    m_workers.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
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

std::shared_ptr<ZebWBLineView::Shape> ZebWBLineView::newShape(const ZebWbVecLine &first) const
{
    auto shape = std::make_shared<Shape>();
    shape->width = first.lineWidth();
    shape->eraser = ZebWbVectorDefines::isEraser(first.type);
    shape->color = shape->eraser ? QColor(Qt::black) : strokeColor(first.color);
    return shape;
}

ZebWBLineView::Shape &ZebWBLineView::appendPoint(const std::shared_ptr<ZebWbVecLine> &vector, const QPointF &point)
{
    Stroke &stroke = m_lines.last();
    stroke.points << ZebWbBaseVector::copyOf(*vector);
    // A worker of a whole redraw may be reading the shape: it gets a copy of its own.
    if (stroke.shape.use_count() > 1)
        stroke.shape = std::make_shared<Shape>(*stroke.shape);
    extend(*stroke.shape, point);
    return *stroke.shape;
}

void ZebWBLineView::extend(Shape &shape, const QPointF &point)
{
    shape.points << point;
    const qsizetype i = shape.points.size() - 1;
    if (i < 1)
        return; // one point: no segment, nothing to draw
    const QRectF segment = segmentBounds(shape, i);
    const qsizetype chunk = (i - 1) / kChunk;
    if (chunk >= shape.chunkBounds.size())
        shape.chunkBounds << segment;
    else
        uniteRect(shape.chunkBounds[chunk], segment);
    uniteRect(shape.bounds, segment);
}

void ZebWBLineView::prepare(Shape &shape)
{
    shape.prepared = true;
    shape.flat.clear();
    shape.flatBounds.clear();
    shape.chunkBounds.clear();
    shape.bounds = QRectF();
    const QList<QPointF> &p = shape.points;
    if (p.size() < 2)
        return; // one point: nothing to draw
    // The polyline the layer draws for the stroke (as drawShape() builds it piece by piece).
    thread_local QPolygonF curve;
    curve.clear();
    if (shape.eraser) {
        curve = QPolygonF(p);
    } else {
        curve << p[0];
        for (qsizetype i = 1; i < p.size(); ++i) {
            QPointF start, control, end;
            penSegment(p, i, &start, &control, &end);
            appendQuad(curve, start, control, end);
        }
    }
    // Merged into the thread's own room first and then copied at its exact size: a page's
    // shapes are tens of megabytes, and every page of new memory costs a fault.
    thread_local QList<QPointF> merged;
    merged.clear();
    mergeStraightStretches(curve, merged);
    shape.flat = QList<QPointF>(merged.cbegin(), merged.cend());
    if (curve.capacity() > 4096) {
        // A very long stroke's room is not kept by the thread.
        curve = QPolygonF();
        merged = QList<QPointF>();
    }
    const QList<QPointF> &f = shape.flat;
    const double m = shape.width + 2; // as segmentBounds() grows a segment
    shape.flatBounds.reserve((f.size() + kChunk - 1) / kChunk);
    for (qsizetype k = 1; k < f.size(); ++k) {
        const QPointF &a = f[k - 1], &b = f[k];
        const QRectF r(std::min(a.x(), b.x()) - m, std::min(a.y(), b.y()) - m, std::abs(b.x() - a.x()) + 2 * m,
                       std::abs(b.y() - a.y()) + 2 * m);
        const qsizetype chunk = (k - 1) / kChunk;
        if (chunk >= shape.flatBounds.size())
            shape.flatBounds << r;
        else
            uniteRect(shape.flatBounds[chunk], r);
        uniteRect(shape.bounds, r);
    }
}

void ZebWBLineView::drawStroke(const std::shared_ptr<ZebWbVecLine> &v, bool live)
{
    const QPointF p = viewPoint(*v);
    if (continuesStroke(*v)) {
        if (!m_lines.isEmpty() && m_lines.last().shape) {
            const Shape &shape = appendPoint(v, p);
            if (live) {
                extendRefreshRect(p, false);
                if (m_lastPoint)
                    m_linePath.quadTo(*m_lastPoint, midpoint(*m_lastPoint, p));
                if (m_lineShown && !shape.chunkBounds.isEmpty())
                    update(shape.chunkBounds.last().toAlignedRect()); // the live stroke's newest piece
            }
        }
    } else {
        if (m_refreshRect)
            commitStroke();
        finishEraser();
        m_linePath = QPainterPath(p);
        m_lineShown = true;
        Stroke stroke;
        stroke.points << ZebWbBaseVector::copyOf(*v);
        stroke.shape = newShape(*v);
        extend(*stroke.shape, p);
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
        finishEraser();
        hideLiveStroke();
        m_linePath = QPainterPath();
        Stroke stroke;
        stroke.points << ZebWbBaseVector::copyOf(*v);
        stroke.shape = newShape(*v);
        extend(*stroke.shape, p);
        m_lines << stroke;
    } else if (!m_lines.isEmpty() && m_lines.last().shape) {
        const Shape &shape = appendPoint(v, p);
        if (live && m_lastPoint) {
            // Only the new segment is cleared: a band of the eraser's width with round ends,
            // which joins the segments as one round-joined path; the first point also gets
            // its square cap (the last one when the stroke ends).
            const double w = shape.width;
            m_layerKey = 0;
            ensureLayer();
            QPainter painter(&m_drawLayer);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            QPainterPath segment(*m_lastPoint);
            segment.lineTo(p);
            QPainterPathStroker stroker;
            stroker.setWidth(w);
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            clearInBands(painter, stroker.createStroke(segment));
            if (shape.points.size() == 2) {
                QPainterPath cap;
                cap.addPolygon(squareCap(p, shape.points.first(), w));
                clearInBands(painter, cap);
            }
            const QRectF band = QRectF(*m_lastPoint, p).normalized().adjusted(-w, -w, w, w);
            update(band.toAlignedRect() & rect());
        }
    }
    m_drawingLineInfo = v;
    m_lastPoint = p;
}

void ZebWBLineView::finishEraser()
{
    if (m_lines.isEmpty() || !m_lines.last().shape || !m_lines.last().shape->eraser)
        return;
    const Shape &shape = *m_lines.last().shape;
    const qsizetype n = shape.points.size();
    if (n < 2)
        return;
    const QPolygonF cap = squareCap(shape.points.at(n - 2), shape.points.at(n - 1), shape.width);
    if (cap.isEmpty())
        return;
    m_layerKey = 0;
    ensureLayer();
    QPainter painter(&m_drawLayer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath path;
    path.addPolygon(cap);
    clearInBands(painter, path);
    update(cap.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ZebWBLineView::hideLiveStroke()
{
    if (!m_lineShown)
        return;
    m_lineShown = false;
    if (!m_lines.isEmpty() && m_lines.last().shape)
        update(m_lines.last().shape->bounds.toAlignedRect());
}

void ZebWBLineView::extendRefreshRect(const QPointF &point, bool restart)
{
    if (restart || !m_refreshRect) {
        m_refreshRect = QRectF(point, QSizeF(0, 0));
        return;
    }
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
    if (m_refreshRect && !m_lines.isEmpty() && m_lines.last().shape && !m_lines.last().shape->eraser) {
        // Drawn once on top of the bitmap: the strokes before it are already there. Drawn as a
        // whole redraw draws it, so it looks the same when the page is drawn again.
        Shape shape = *m_lines.last().shape;
        prepare(shape);
        m_layerKey = 0;
        ensureLayer();
        QPainter painter(&m_drawLayer);
        painter.setRenderHint(QPainter::Antialiasing);
        drawShape(painter, shape, shape.bounds);
        m_layerShowsLines = true;
    }
    m_refreshRect.reset();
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
    cancelRedraw();
    m_drawingLineInfo.reset();
    m_refreshRect.reset();
    m_linePath = QPainterPath();
    m_lineShown = false;
    m_lines.clear();
    m_layerKey = 0;
    releaseLater(std::exchange(m_measured, nullptr));
    resetDrawLayer();
    update();
}

void ZebWBLineView::appendLine(const std::shared_ptr<ZebWbVecLine> &vector)
{
    if (!vector)
        return;
    Stroke stroke;
    stroke.committed = vector;
    m_lines << stroke;
}

void ZebWBLineView::reserveLines(qsizetype count) { m_lines.reserve(m_lines.size() + count); }

void ZebWBLineView::redrawLines()
{
    m_linePath = QPainterPath();
    m_lineShown = false;
    m_refreshRect.reset();
    m_drawingLineInfo.reset();
    m_lastPoint.reset();
    const quint64 strokes = m_lines.isEmpty() ? 0 : strokesKey();
    const quint64 key = m_lines.isEmpty() ? 0 : cacheKey(strokes);
    if (key != 0 && key == m_layerKey) {
        // The bitmap holds (or the workers are drawing) exactly these strokes at this size,
        // as after a relayout that changed nothing.
        update();
        return;
    }
    cancelRedraw();
    m_layerKey = key;
    if (key == 0) {
        resetDrawLayer();
    } else if (!showCached(key)) {
        const bool sketch = !showRoughPicture();
        startRedraw(key, strokes, sketch);
    }
    update();
}

bool ZebWBLineView::showRoughPicture()
{
    if (m_layerShowsLines) {
        // The board's picture so far (at another size, or of other strokes) shows, stretched,
        // until the tiles come. A redraw cut short leaves the rough picture it showed: its
        // tiles are of another size or other strokes.
        if (m_interim.isNull()) {
            m_interim = std::exchange(m_drawLayer, QImage());
            m_interimSource = QRectF(m_interim.rect());
        } else {
            m_drawLayer = QImage();
        }
        m_doneTiles = QRegion();
        return true;
    }
    // Nothing drawn to stretch: a worker sketches the page first (see sketchOf()).
    resetDrawLayer();
    return false;
}

QImage ZebWBLineView::sketchOf(const QList<Stroke> &lines, const QList<double> &widths, const Redraw &redraw,
                               qint64 budgetNs, bool *complete)
{
    // Each stroke as a line through its points, as wide as the stroke, on a bitmap a quarter
    // of the size, stretched to the layer's: rough, but it shows the page within
    // milliseconds, long before the tiles.
    *complete = true;
    const QSize pixels = redraw.pixels;
    const qreal ratio = redraw.ratio;
    QImage sketch((pixels + QSize(kSketchScale - 1, kSketchScale - 1)) / kSketchScale,
                  QImage::Format_ARGB32_Premultiplied);
    sketch.fill(Qt::transparent);
    const QSizeF canvas = redraw.canvas;
    const double k = ratio / kSketchScale; // layer points to sketch pixels
    // Board fractions (y up) to sketch pixels: x = (fx + 0.5) * width, y = height - (fy + 0.5) * height.
    const double ax = canvas.width() * k, bx = 0.5 * canvas.width() * k;
    const double ay = -canvas.height() * k, by = (redraw.height - 0.5 * canvas.height()) * k;
    LineSketchPen pen;
    pen.bits = reinterpret_cast<QRgb *>(sketch.bits());
    pen.width = sketch.width();
    pen.height = sketch.height();
    pen.stride = sketch.bytesPerLine() / qsizetype(sizeof(QRgb));
    QElapsedTimer spent;
    spent.start();
    QString colorText;
    QRgb ink = 0;
    qsizetype drawn = 0;
    for (qsizetype index = 0; index < lines.size() && index < widths.size(); ++index) {
        const Stroke &stroke = lines.at(index);
        if ((++drawn & 63) == 0 && (redraw.abandoned() || spent.nsecsElapsed() > budgetNs)) {
            *complete = false;
            break;
        }
        const ZebWbVecLine *first = stroke.committed ? stroke.committed.get()
                                                     : (stroke.points.isEmpty() ? nullptr : stroke.points.first().get());
        if (!first)
            continue;
        const bool eraser = ZebWbVectorDefines::isEraser(first->type);
        if (!eraser && (ink == 0 || first->color != colorText)) {
            colorText = first->color;
            ink = qPremultiply(strokeColor(colorText).rgba());
        }
        pen.ink = eraser ? QRgb(0) : ink;
        const double halfWidth = widths.at(index) * k / 2;
        pen.reach = halfWidth > 0 ? int(std::min<double>(halfWidth, kSketchMaxHalfWidth)) : 0; // NaN: 0
        // A pen stroke's curves run through the midpoints of its points: so do its lines.
        std::optional<QPointF> last;
        QPoint at;
        const auto to = [&](double fx, double fy) {
            const QPointF p(fx * ax + bx, fy * ay + by);
            // Far off the board (or not a number): left out, rather than stepped towards.
            if (!(std::abs(p.x()) < kSketchReach && std::abs(p.y()) < kSketchReach))
                return;
            const QPointF next = (eraser || !last) ? p : midpoint(*last, p);
            const QPoint pixel(int(std::floor(next.x())), int(std::floor(next.y())));
            if (last)
                pen.line(at, pixel);
            else
                pen.dot(pixel.x(), pixel.y());
            at = pixel;
            last = p;
        };
        // A long stroke by some of its points: reading every point of a large page would
        // take longer than the sketch may.
        if (stroke.committed) {
            if (stroke.committed->path) {
                const ZebWbPath &path = *stroke.committed->path;
                const qsizetype n = path.size(), step = std::max<qsizetype>(1, n / kSketchPoints);
                for (qsizetype i = 0; i < n && n >= 2; i = nextSketchPoint(i, n, step)) {
                    if (path[i].size() >= 2)
                        to(path[i][0], path[i][1]);
                }
            }
        } else {
            const qsizetype n = stroke.points.size(), step = std::max<qsizetype>(1, n / kSketchPoints);
            for (qsizetype i = 0; i < n && n >= 2; i = nextSketchPoint(i, n, step)) // one point draws nothing
                to(stroke.points[i]->x, stroke.points[i]->y);
        }
    }
    return sketch;
}

void ZebWBLineView::sketchDone(const std::shared_ptr<Redraw> &redraw, const QImage &sketch)
{
    // Only while its redraw is under way: it replaces the first, partial sketch.
    if (redraw != m_redraw)
        return;
    m_interim = sketch;
    const QSize pixels = redraw->pixels;
    m_interimSource = QRectF(0, 0, double(pixels.width()) / kSketchScale, double(pixels.height()) / kSketchScale);
    m_layerShowsLines = true;
    update();
}

bool ZebWBLineView::showCached(quint64 key)
{
    const QSize pixels = layerPixels();
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        if (m_cache.at(i).key == key && m_cache.at(i).image.size() == pixels) {
            m_cache.move(i, 0);
            m_drawLayer = m_cache.first().image;
            m_interim = QImage();
            m_doneTiles = QRegion();
            m_layerShowsLines = true;
            for (Stroke &stroke : m_lines)
                stroke.shape.reset();
            return true;
        }
    }
    return false;
}

quint64 ZebWBLineView::strokesKey() const
{
    // The strokes by identity, number of points and width: a page shown again hands the very
    // same vectors, and the store only ever adds points to a stroke. Only fields held in
    // the vector itself are read, so a large page costs one memory access per stroke.
    quint64 key = quint64(m_lines.size());
    const auto mix = [&key](quint64 value) {
        key = (key ^ value) * 0x9E3779B97F4A7C15ULL;
        key ^= key >> 29;
    };
    for (const Stroke &stroke : m_lines) {
        if (stroke.committed) {
            const ZebWbVecLine &v = *stroke.committed;
            mix(quintptr(&v));
            mix(quint64(v.path ? v.path->size() : -1));
            mix(quint64(v.pixel));
            mix(quint64(v.ps));
            mix(quint64(v.widthIndex));
        } else {
            mix(quintptr(stroke.points.isEmpty() ? nullptr : stroke.points.first().get()));
            mix(quint64(stroke.points.size()));
        }
    }
    return key;
}

quint64 ZebWBLineView::cacheKey(quint64 strokes) const
{
    // The strokes and the size they are drawn at.
    const QSizeF canvas = ZWBToolManager::sharedManager().wbSize();
    const quint64 key = qHashMulti(0, strokes, width(), height(), devicePixelRatioF(), canvas.width(),
                                   canvas.height());
    return key ? key : 1; // 0 is no strokes
}

void ZebWBLineView::startRedraw(quint64 key, quint64 strokes, bool sketch)
{
    auto redraw = std::make_shared<Redraw>();
    redraw->canvas = ZWBToolManager::sharedManager().wbSize();
    redraw->height = height();
    redraw->pixels = layerPixels();
    redraw->ratio = devicePixelRatioF();
    redraw->key = key;
    redraw->strokes = strokes;
    // The shapes measured for these strokes at another size are scaled, not measured again.
    std::shared_ptr<const Redraw> before;
    if (m_measured && m_measured->strokes == redraw->strokes && m_measured->canvas.width() > 0
        && m_measured->canvas.height() > 0)
        before = m_measured;
    redraw->count = m_lines.size();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // From now on the workers measure it; the interface thread keeps shapes only of
        // strokes drawn after this.
        if (m_lines.at(i).shape)
            m_lines[i].shape.reset();
    }
    if (!before || sketch) {
        // The workers read the strokes themselves; only the widths are taken here, as they
        // depend on the tool settings of this thread.
        redraw->lines = m_lines;
        redraw->widths.reserve(m_lines.size());
        for (const Stroke &stroke : std::as_const(m_lines)) {
            const ZebWbVecLine *first = stroke.committed ? stroke.committed.get()
                                                         : (stroke.points.isEmpty() ? nullptr : stroke.points.first().get());
            redraw->widths << (first ? first->lineWidth() : 1.0);
        }
    }
    redraw->shapes.resize(size_t(redraw->count));
    const QSize pixels = redraw->pixels;
    m_pendingTiles = ((pixels.width() + kTile - 1) / kTile) * ((pixels.height() + kTile - 1) / kTile);
    m_redraw = redraw;

    bool sketched = true;
    if (sketch) {
        m_interim = sketchOf(m_lines, redraw->widths, *redraw, kSketchFirstBudgetNs, &sketched);
        m_interimSource = QRectF(0, 0, double(pixels.width()) / kSketchScale, double(pixels.height()) / kSketchScale);
        m_layerShowsLines = true;
    }
    if (!sketched) {
        // First of all, the rough picture of every stroke: the interface thread only shows it.
        m_workers.start([redraw, view = this, lines = m_lines, widths = redraw->widths] {
            yieldToInterface();
            if (redraw->abandoned())
                return;
            bool complete = true;
            const QImage image = sketchOf(lines, widths, *redraw, kSketchBudgetNs, &complete);
            if (redraw->abandoned())
                return;
            // The view waits for its workers before it goes away.
            QMetaObject::invokeMethod(
                view, [view, redraw, image] { view->sketchDone(redraw, image); }, Qt::QueuedConnection);
        });
    }
    if (before) {
        redraw->lines = QList<Stroke>();
        redraw->widths = QList<double>();
    }

    // Measuring first, in slices, and the bitmap made alongside; the last of these jobs done
    // hands out the tiles, top rows first.
    const qsizetype count = redraw->count;
    const int slices = int((count + kMeasureSlice - 1) / kMeasureSlice);
    redraw->slicesLeft = slices + 1;
    ZebWBLineView *view = this;
    QThreadPool *workers = &m_workers;
    const auto jobDone = [redraw, view, workers, slices] {
        if (--redraw->slicesLeft != 0)
            return;
        // Measured: the strokes are not read again (the view's list is its own once more).
        redraw->lines = QList<Stroke>();
        redraw->widths = QList<double>();
        if (redraw->slicesMeasured == slices)
            redraw->measured = true;
        if (redraw->abandoned())
            return;
        for (int y = 0; y < redraw->pixels.height(); y += kTile) {
            for (int x = 0; x < redraw->pixels.width(); x += kTile) {
                const QRect tile = QRect(x, y, kTile, kTile) & QRect(QPoint(0, 0), redraw->pixels);
                workers->start([redraw, tile, view] {
                    yieldToInterface();
                    if (redraw->abandoned())
                        return;
                    const QImage image = redraw->drawTile(tile);
                    if (redraw->abandoned())
                        return;
                    // The view waits for its workers before it goes away.
                    QMetaObject::invokeMethod(
                        view, [view, redraw, tile, image] { view->tileDone(redraw, tile, image); },
                        Qt::QueuedConnection);
                });
            }
        }
    };
    m_workers.start([redraw, jobDone] {
        yieldToInterface();
        if (!redraw->abandoned()) {
            QImage layer(redraw->pixels, QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            layer.setDevicePixelRatio(redraw->ratio);
            redraw->layer = std::move(layer);
            redraw->layerReady = true;
        }
        jobDone();
    });
    for (int s = 0; s < slices; ++s) {
        const qsizetype from = qsizetype(s) * kMeasureSlice, to = std::min(count, from + kMeasureSlice);
        m_workers.start([redraw, from, to, before, jobDone] {
            yieldToInterface();
            if (redraw->measure(from, to, before.get()))
                ++redraw->slicesMeasured;
            jobDone();
        });
    }
}

void ZebWBLineView::tileDone(const std::shared_ptr<Redraw> &redraw, const QRect &pixels, const QImage &tile)
{
    if (redraw != m_redraw)
        return;
    ensureLayer();
    if (pixels.right() >= m_drawLayer.width() || pixels.bottom() >= m_drawLayer.height())
        return;
    const int bytes = pixels.width() * 4;
    for (int row = 0; row < pixels.height(); ++row)
        std::memcpy(m_drawLayer.scanLine(pixels.y() + row) + pixels.x() * 4, tile.constScanLine(row), size_t(bytes));
    m_layerShowsLines = true;
    const qreal ratio = m_drawLayer.devicePixelRatio();
    const QRectF area(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio);
    // Strokes drawn since the redraw began were drawn into the bitmap already, and under
    // this tile they were just overwritten: draw them again here.
    const qsizetype drawnHere = m_lines.size() - redraw->count;
    if (drawnHere > 0) {
        QPainter painter(&m_drawLayer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(area);
        for (qsizetype i = redraw->count; i < m_lines.size(); ++i) {
            const Stroke &stroke = m_lines.at(i);
            if (!stroke.shape || (m_lineShown && i == m_lines.size() - 1))
                continue;
            if (stroke.shape->bounds.intersects(area))
                drawShape(painter, *stroke.shape, area);
        }
    }
    update(area.toAlignedRect());
    // Also before a sketch comes: the sketch must not show under a tile's clear pixels.
    m_doneTiles += area.toAlignedRect();
    if (--m_pendingTiles > 0)
        return;
    // Every tile is in: the rough picture goes, freed on a worker (see releaseLater()).
    if (!m_interim.isNull())
        m_workers.start([interim = std::exchange(m_interim, QImage())]() mutable { interim = QImage(); });
    m_doneTiles = QRegion();
    // Tiles are drawn only once every shape is measured.
    releaseLater(std::exchange(m_measured, redraw));
    m_redraw.reset();
    if (drawnHere == 0) {
        m_cache.prepend({redraw->key, m_drawLayer});
        while (m_cache.size() > kCacheSize)
            m_cache.removeLast();
    }
}

void ZebWBLineView::cancelRedraw()
{
    if (m_redraw)
        m_redraw->cancelled = true;
    m_workers.clear(); // tasks not started yet
    std::shared_ptr<const Redraw> cancelled = std::exchange(m_redraw, nullptr);
    m_pendingTiles = 0;
    if (cancelled && cancelled->measured)
        releaseLater(std::exchange(m_measured, std::move(cancelled)));
    else
        releaseLater(std::move(cancelled));
}

void ZebWBLineView::releaseLater(std::shared_ptr<const Redraw> redraw)
{
    // Freeing the shapes of a large page takes the interface thread milliseconds: a worker
    // does it, unless someone else still holds them.
    if (redraw && redraw.use_count() == 1)
        m_workers.start([redraw = std::move(redraw)]() mutable { redraw.reset(); });
}

void ZebWBLineView::resetDrawLayer()
{
    // Blank: the bitmap is made when something is drawn into it.
    m_drawLayer = QImage();
    m_interim = QImage();
    m_doneTiles = QRegion();
    m_layerShowsLines = false;
}

QSize ZebWBLineView::layerPixels() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
}

void ZebWBLineView::ensureLayer()
{
    const QSize pixels = layerPixels();
    const qreal ratio = devicePixelRatioF();
    if (m_drawLayer.size() == pixels && m_drawLayer.devicePixelRatio() == ratio)
        return;
    if (m_redraw && m_redraw->layerReady && m_redraw->layer.size() == pixels) {
        m_drawLayer = std::exchange(m_redraw->layer, QImage()); // its worker is done with it
    } else {
        m_drawLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_drawLayer.fill(Qt::transparent);
    }
    m_drawLayer.setDevicePixelRatio(ratio);
}

void ZebWBLineView::drawShape(QPainter &painter, const Shape &shape, const QRectF &clip)
{
    // Only the segments near the clip are drawn (whole runs far from it are passed over):
    // each run of neighbouring segments is one polyline.
    const QList<QPointF> &p = shape.points;
    painter.setCompositionMode(shape.eraser ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
    QPolygonF run;
    bool runAtStart = false;
    const auto flush = [&](bool atEnd) {
        if (run.size() >= 2)
            drawRun(painter, shape, run, runAtStart, atEnd);
        run.clear();
    };
    qsizetype lastDrawn = -1;
    if (shape.prepared) {
        const QList<QPointF> &f = shape.flat;
        const double m = shape.width + 2;
        for (qsizetype c = 0; c < shape.flatBounds.size(); ++c) {
            if (!overlapsRect(shape.flatBounds[c], clip))
                continue;
            const qsizetype from = c * kChunk + 1;
            const qsizetype to = std::min<qsizetype>(from + kChunk, f.size());
            for (qsizetype k = from; k < to; ++k) {
                const QPointF &a = f[k - 1], &b = f[k];
                if (std::max(a.x(), b.x()) + m <= clip.left() || std::min(a.x(), b.x()) - m >= clip.right()
                    || std::max(a.y(), b.y()) + m <= clip.top() || std::min(a.y(), b.y()) - m >= clip.bottom())
                    continue;
                if (lastDrawn != k - 1)
                    flush(false);
                if (run.isEmpty()) {
                    runAtStart = k == 1;
                    run << a;
                }
                run << b;
                lastDrawn = k;
            }
        }
        flush(lastDrawn == f.size() - 1);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    for (qsizetype c = 0; c < shape.chunkBounds.size(); ++c) {
        if (!overlapsRect(shape.chunkBounds[c], clip))
            continue;
        const qsizetype from = c * kChunk + 1;
        const qsizetype to = std::min<qsizetype>(from + kChunk, p.size());
        for (qsizetype i = from; i < to; ++i) {
            if (!overlapsRect(segmentBounds(shape, i), clip))
                continue;
            if (lastDrawn != i - 1)
                flush(false);
            if (run.isEmpty())
                runAtStart = i == 1;
            if (shape.eraser) {
                if (run.isEmpty())
                    run << p[i - 1];
                run << p[i];
            } else {
                QPointF start, control, end;
                penSegment(p, i, &start, &control, &end);
                if (run.isEmpty())
                    run << start;
                appendQuad(run, start, control, end);
            }
            lastDrawn = i;
        }
    }
    flush(lastDrawn == p.size() - 1);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void ZebWBLineView::drawRun(QPainter &painter, const Shape &shape, const QPolygonF &run, bool atStart, bool atEnd)
{
    const double w = shape.width;
    if (!shape.eraser && (shape.color.alpha() < 255 || w < 2)) {
        // Translucent ink must be laid once per pixel, and hairlines would show where their
        // pieces overlap: one polyline with round joins.
        painter.setPen(penOf(shape));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(run);
        return;
    }
    // Opaque ink and the eraser take the painter's fast path for straight lines (flat ends,
    // no joins), which is several times quicker than stroking a polyline. Each segment is
    // lengthened by half a pixel at its inner ends, so neighbours overlap instead of
    // leaving a smoothed seam; a vertex where the turn is sharp enough for the corner to
    // show gets a disc, which with the two segments makes the round join. The pen's ends
    // get discs too (round caps); the eraser's first and last segments are lengthened by
    // half the width (square caps). The ends of a run that only leaves the clipped area
    // need nothing: they lie outside it.
    const double half = w / 2;
    const double cosSharp = 1 - kJoinGap / std::max(half, 1e-9);
    constexpr double kOverlap = 0.5;
    const QPointF *points = run.constData();
    const qsizetype n = run.size();
    QVarLengthArray<QLineF, 64> lines;
    QVarLengthArray<QPointF, 8> discs;
    for (qsizetype k = 1; k < n; ++k) {
        QPointF a = points[k - 1], b = points[k];
        const QPointF d = b - a;
        const double length = lengthOf(d);
        if (length <= 0)
            continue;
        const QPointF unit = d / length;
        const bool first = k == 1, last = k == n - 1;
        a -= unit * (first ? (atStart && shape.eraser ? half : 0) : kOverlap);
        b += unit * (last ? (atEnd && shape.eraser ? half : 0) : kOverlap);
        lines.append(QLineF(a, b));
        if (!last) {
            const QPointF e = points[k + 1] - points[k];
            const double next = lengthOf(e);
            if (next > 0 && (unit.x() * e.x() + unit.y() * e.y()) / next < cosSharp)
                discs.append(points[k]);
        }
    }
    painter.setPen(QPen(shape.color, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(lines.constData(), int(lines.size()));
    if (!shape.eraser) {
        if (atStart)
            discs.append(points[0]);
        if (atEnd)
            discs.append(points[n - 1]);
    }
    if (discs.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(shape.color);
    for (const QPointF &c : std::as_const(discs))
        painter.drawEllipse(c, half, half);
    painter.setBrush(Qt::NoBrush);
}

void ZebWBLineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!m_interim.isNull()) {
        // Stretched by taking the nearest pixel: it shows only until the tiles come.
        const QRegion rough = event->region() - m_doneTiles;
        if (!rough.isEmpty()) {
            painter.save();
            painter.setClipRegion(rough);
            painter.drawImage(QRectF(rect()), m_interim, m_interimSource);
            painter.restore();
        }
    }
    const qreal ratio = m_drawLayer.devicePixelRatio();
    for (const QRect &r : m_drawLayer.isNull() ? QRegion() : event->region()) {
        const QRectF source(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio);
        painter.drawImage(QRectF(r), m_drawLayer, source);
    }
    if (m_lineShown && !m_lines.isEmpty() && m_lines.last().shape) {
        painter.setRenderHint(QPainter::Antialiasing);
        drawShape(painter, *m_lines.last().shape, event->region().boundingRect());
    }
}
