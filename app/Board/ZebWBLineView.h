#pragma once

#include "Board/DrawingPool.h"
#include "Vector/ZebWbVecFile.h"
#include "Vector/ZebWbVecLine.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRegion>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPainter;
class QPolygonF;

// The board's transparent stroke layer: pen and eraser strokes of the page, and the
// pointer picture of the cursor tool.
//
// Committed strokes live in a bitmap at the screen's pixel density. The pen stroke being
// drawn is painted above it (quadratic curves through the midpoints, drawn as a fine
// polyline with round caps and joins) and is added to the bitmap when the next stroke
// begins. Eraser strokes clear the bitmap segment by segment as they come, with square
// caps at their ends. Only new strokes are drawn: the bitmap is never redrawn for them.
//
// A whole redraw (a page loaded, the board resized) is drawn by worker threads, tile by
// tile, and each tile shows as soon as it is done; the interface thread only copies the
// finished tiles in. Until a tile comes, its place shows a rough picture drawn at once: the
// board's picture before a resize stretched to the new size, or a coarse sketch of a page
// just shown. A resize scales the strokes as measured for the last size instead of measuring
// them again. A page seen before at the same size comes back from a small cache.
//
// Vectors carry board geometry (canvas fractions, y axis up); the layer converts to its own
// widget coordinates, flipping y with its height. The layer is meant to be as large as the
// canvas (ZWBToolManager::wbSize()).
class ZebWBLineView : public QWidget
{
    Q_OBJECT
public:
    // How one stroke is drawn, in widget coordinates on the canvas it was measured on: the
    // points, and the bounds of each run of segments, so that a small part of the board
    // draws only the nearby segments of long strokes. Read-only once shared with a worker.
    struct Shape {
        QList<QPointF> points;
        QList<QRectF> chunkBounds;
        QRectF bounds;
        double width = 1;
        QColor color;
        bool eraser = false;
        // A stroke of a whole redraw is drawn from `flat` instead: its curves flattened once
        // to a polyline whose nearly straight stretches are merged into single lines, with the
        // bounds of each run of its lines (`chunkBounds` then stays empty). Every tile draws
        // the same lines, so neighbouring tiles meet without a seam.
        bool prepared = false;
        QList<QPointF> flat;
        QList<QRectF> flatBounds;
    };

    // One stroke of the page: either a committed vector whose `path` holds the points (a
    // stored stroke of a loaded page), or the point vectors received here for one stroke.
    // `shape` is kept for strokes drawn here since the last whole redraw.
    struct Stroke {
        std::shared_ptr<ZebWbVecLine> committed;
        QList<std::shared_ptr<ZebWbVecLine>> points;
        std::shared_ptr<Shape> shape;
    };

    explicit ZebWBLineView(QWidget *parent = nullptr);
    explicit ZebWBLineView(const QRect &frame, QWidget *parent = nullptr);
    ~ZebWBLineView() override;

    // One pointer event's vector: "line" continues or starts a pen stroke, "eraser" an
    // eraser stroke; every other type (markerPen among them) is ignored. A vector with a new
    // `ID` starts a new stroke.
    void addVector(const std::shared_ptr<ZebWbBaseVector> &vector, bool live = true);
    // The cursor tool's pointer vector: shown centred on its point until one with `end`
    // comes. A pen stroke still being drawn is committed first, so it is never lost.
    void moveCursor(const std::shared_ptr<ZebWbVecFile> &vector);
    // Empties the page.
    void clearLines();
    // Draws every stroke again (after a resize or after appending a page's strokes); the
    // next vector starts a new stroke. Returns at once: the workers draw the bitmap.
    void redrawLines();
    // Appends a stored stroke of a page (its `path` holds the points); redrawLines() shows it.
    void appendLine(const std::shared_ptr<ZebWbVecLine> &vector);
    // Makes room for `count` more strokes, before a page's strokes are appended one by one.
    void reserveLines(qsizetype count);

    const QList<Stroke> &lines() const { return m_lines; }
    // The last vector of the stroke in progress, or the pointer vector while it shows.
    std::shared_ptr<ZebWbBaseVector> drawingLineInfo() const { return m_drawingLineInfo; }
    // Bounds (widget coordinates) of the pen stroke in progress; none when nothing waits.
    std::optional<QRectF> refreshRect() const { return m_refreshRect; }
    std::optional<QPointF> lastPoint() const { return m_lastPoint; }
    QPainterPath linePath() const { return m_linePath; }
    QLabel *cursorImageView() const { return m_cursorImageView; }
    // The committed strokes as drawn so far (null while nothing is drawn in it).
    QImage drawLayer() const { return m_drawLayer; }
    // While a whole redraw is drawn: the rough picture shown, stretched to the layer, where its
    // tiles have not come yet (the picture before a resize, or a coarse sketch). Else null.
    QImage roughPicture() const { return m_interim; }
    // True while the workers still draw tiles of a whole redraw.
    bool isDrawing() const { return m_pendingTiles > 0; }

    // The pen stroke in progress moves into the bitmap. Nothing happens unless the last
    // vector received is a pen or eraser vector.
    void commitStroke();

    // Draws the part of `shape` near `clip` (widget coordinates) with the painter's current
    // transformation. Used for the bitmap, the live stroke and the workers' tiles.
    static void drawShape(QPainter &painter, const Shape &shape, const QRectF &clip);
    // Adds a point to a shape, growing its bounds.
    static void extend(Shape &shape, const QPointF &point);
    // Makes `flat` and its bounds from the points of a shape, and sets `prepared`.
    static void prepare(Shape &shape);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Redraw;
    // One polyline of a shape; `atStart` / `atEnd`: it holds the shape's first / last point.
    static void drawRun(QPainter &painter, const Shape &shape, const QPolygonF &run, bool atStart, bool atEnd);
    void setUp();
    void resetDrawLayer();
    // The bitmap at the layer's size, for drawing into: the whole redraw's when its worker has
    // made it, else a new one.
    void ensureLayer();
    QSize layerPixels() const;
    void drawStroke(const std::shared_ptr<ZebWbVecLine> &vector, bool live);
    void eraseStroke(const std::shared_ptr<ZebWbVecLine> &vector, bool live);
    void extendRefreshRect(const QPointF &point, bool restart);
    Shape &appendPoint(const std::shared_ptr<ZebWbVecLine> &vector, const QPointF &point);
    std::shared_ptr<Shape> newShape(const ZebWbVecLine &first) const;
    bool continuesStroke(const ZebWbBaseVector &vector) const;
    // Ends an eraser stroke that is the last stroke: its square end cap.
    void finishEraser();
    void hideLiveStroke();
    void cancelRedraw();
    // Drops a redraw no longer needed, freeing it on a worker.
    void releaseLater(std::shared_ptr<const Redraw> redraw);
    // Before a whole redraw: the layer's picture so far stretched to the new size when it
    // shows these strokes, else a rough sketch of them, drawn here within a small budget.
    bool showRoughPicture();
    static QImage sketchOf(const QList<Stroke> &lines, const QList<double> &widths, const Redraw &redraw,
                           qint64 budgetNs, bool *complete);
    void sketchDone(const std::shared_ptr<Redraw> &redraw, const QImage &sketch);
    // Shows the cached bitmap of these strokes at this size, if there is one.
    bool showCached(quint64 key);
    void startRedraw(quint64 key, quint64 strokes, bool sketch);
    void tileDone(const std::shared_ptr<Redraw> &redraw, const QRect &pixels, const QImage &tile);
    quint64 cacheKey(quint64 strokes) const;
    quint64 strokesKey() const;
    QPointF viewPoint(const ZebWbVecPoint &vector) const;

    QList<Stroke> m_lines;
    std::shared_ptr<ZebWbBaseVector> m_drawingLineInfo;
    std::optional<QRectF> m_refreshRect;
    std::optional<QPointF> m_lastPoint;
    QPainterPath m_linePath;
    bool m_lineShown = false; // the live stroke (the last one) is painted above the bitmap
    QLabel *m_cursorImageView = nullptr;
    QImage m_drawLayer;
    // The rough picture (see roughPicture()), the part of it stretched to the whole layer, and
    // the area (widget coordinates) where the redraw's tiles have come and it no longer shows.
    // Stretched when painted, so a resize or a page shown makes no new full-size bitmap here.
    QImage m_interim;
    QRectF m_interimSource;
    QRegion m_doneTiles;
    // The strokes the bitmap holds, or is being drawn with, when it is exactly a whole redraw
    // of them (0: drawn on since, or empty).
    quint64 m_layerKey = 0;
    // The bitmap shows the page's strokes, in full, in part or roughly (false: blank).
    bool m_layerShowsLines = false;

    // The whole redraw in progress, if any, and how many of its tiles are still to come.
    std::shared_ptr<Redraw> m_redraw;
    int m_pendingTiles = 0;
    // The last redraw of the page whose shapes were all measured: a redraw of the same strokes
    // at another size scales them instead of measuring again.
    std::shared_ptr<const Redraw> m_measured;
    struct Cached {
        quint64 key = 0;
        QImage image;
    };
    QList<Cached> m_cache; // most recent first
    DrawingPool m_workers;
};
