#pragma once

#include "ZebWbVecFile.h"
#include "ZebWbVecLine.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

// The board's transparent stroke layer: pen and eraser strokes of the page, and the
// pointer picture of the cursor tool.
//
// Committed strokes live in a bitmap at the screen's pixel density. The pen stroke being
// drawn is painted above it as a smoothed path (quadratic curves through the midpoints,
// round caps and joins) and moves into the bitmap, redrawn only inside its bounds grown by
// its width, when the next stroke begins. Eraser strokes are drawn only into the bitmap,
// clearing with square caps along their segments. Whenever part of the bitmap is redrawn,
// only the strokes whose bounds meet that part are drawn again, in order, so an eraser
// clears what came before it and strokes after it stay whole.
//
// Vectors carry board geometry (canvas fractions, y axis up); the layer converts to its own
// widget coordinates, flipping y with its height. The layer is meant to be as large as the
// canvas (ZWBToolManager::wbSize()).
class ZebWBLineView : public QWidget
{
    Q_OBJECT
public:
    // One stroke of the page: either a committed vector whose `path` holds the points (a
    // stored stroke of a loaded page), or the point vectors received here for one stroke.
    struct Stroke {
        std::shared_ptr<ZebWbVecLine> committed;
        QList<std::shared_ptr<ZebWbVecLine>> points;

        // How it is drawn, in widget coordinates, measured on the current canvas: the
        // points, and the bounds of each run of segments, so that redrawing a small part
        // of the board draws only the nearby segments of long strokes.
        QList<QPointF> viewPoints;
        QList<QRectF> chunkBounds;
        QRectF bounds;
        double width = 1;
        QColor color;
        bool eraser = false;
    };

    explicit ZebWBLineView(QWidget *parent = nullptr);
    explicit ZebWBLineView(const QRect &frame, QWidget *parent = nullptr);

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
    // next vector starts a new stroke.
    void redrawLines();
    // Appends a stored stroke of a page (its `path` holds the points); redrawLines() shows it.
    void appendLine(const std::shared_ptr<ZebWbVecLine> &vector);

    const QList<Stroke> &lines() const { return m_lines; }
    // The last vector of the stroke in progress, or the pointer vector while it shows.
    std::shared_ptr<ZebWbBaseVector> drawingLineInfo() const { return m_drawingLineInfo; }
    // Bounds (widget coordinates) of the pen stroke in progress; none when nothing waits.
    std::optional<QRectF> refreshRect() const { return m_refreshRect; }
    std::optional<QPointF> lastPoint() const { return m_lastPoint; }
    QPainterPath linePath() const { return m_linePath; }
    QLabel *cursorImageView() const { return m_cursorImageView; }
    // The committed strokes as drawn so far (pending parts drawn first).
    QImage drawLayer();

    // The pen stroke in progress moves into the bitmap (its bounds grown by its width are
    // redrawn). Nothing happens unless the last vector received is a pen or eraser vector.
    void commitStroke();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();
    void resetDrawLayer();
    void drawStroke(const std::shared_ptr<ZebWbVecLine> &vector, bool live);
    void eraseStroke(const std::shared_ptr<ZebWbVecLine> &vector, bool live);
    void extendRefreshRect(const QPointF &point, bool restart);
    void appendPoint(const std::shared_ptr<ZebWbVecLine> &vector, const QPointF &point);
    bool continuesStroke(const ZebWbBaseVector &vector) const;
    // Marks part of the bitmap for redrawing and asks for a paint.
    void invalidate(const QRectF &rect);
    // Redraws the marked parts of the bitmap.
    void renderPending();
    void hideLiveStroke();
    void drawLines(QPainter &painter, const QRectF &clip);
    void measure(Stroke &stroke) const;
    static void extend(Stroke &stroke, const QPointF &point);
    static QRectF segmentBounds(const Stroke &stroke, qsizetype i);
    static void drawStrokeIn(QPainter &painter, const Stroke &stroke, const QRectF &clip);
    QPointF viewPoint(const ZebWbVecPoint &vector) const;
    QPointF viewPointOfScale(double x, double y) const;

    QList<Stroke> m_lines;
    std::shared_ptr<ZebWbBaseVector> m_drawingLineInfo;
    std::optional<QRectF> m_refreshRect;
    std::optional<QPointF> m_lastPoint;
    QPainterPath m_linePath;
    bool m_lineShown = false; // the live stroke (the last one) is painted above the bitmap
    QLabel *m_cursorImageView = nullptr;
    QImage m_drawLayer;
    QRegion m_pending;
};
