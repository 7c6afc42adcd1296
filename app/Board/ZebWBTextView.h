#pragma once

#include "Board/DrawingPool.h"
#include "Board/ZebVectorTextView.h"
#include "Vector/ZebWbVecText.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <utility>

// The board's transparent text layer: one ZebVectorTextView per text vector, placed on the
// vector's rectangle of the current canvas, its font scaled with the canvas width.
// Rectangles and points are board coordinates (y up); the layer is meant to be as large as
// the canvas (ZWBToolManager::wbSize()).
class ZebWBTextView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebWBTextView(QWidget *parent = nullptr);
    explicit ZebWBTextView(const QRect &frame, QWidget *parent = nullptr);

    // Shows a text vector: the view of the same `ID` is updated (text, colour, font,
    // rectangle), or a new one made. Other vector types: nothing, null.
    ZebVectorTextView *updateText(const std::shared_ptr<ZebWbBaseVector> &vector);
    // Every text view whose frame holds the point (left and bottom edges in, right and top
    // edges out), topmost first.
    QList<ZebVectorTextView *> textViews(const QPointF &point) const;
    // Removes every text view (other children stay).
    void removeAllTexts();

protected:
    virtual ZebVectorTextView *makeTextView(const std::shared_ptr<ZebWbVecText> &vector);

private:
    // The first text a process draws waits for its font to be found and loaded, several
    // milliseconds; a worker draws one when the layer is made, so the first page with texts
    // does not pay for it on the interface thread. Waited for when the layer goes away.
    void warmUpFont();
    DrawingPool m_fontWarmUp;
};

// The canvas size of a text vector's font: fontSize times the canvas width over the
// reference width; for the system font a further 1/1.05 below 0.8 of the reference width.
double scaledFontSize(const ZebWbVecText &vector);
// The font of that size (board points are screen pixels); the vector's named font when it
// has one, else the system font.
QFont scaledFont(const ZebWbVecText &vector);
// Grows a text box to hold its text while it is resized: (false, the vector itself) when
// the box is taller than the text, else (true, a copy with the same left and top edges, the
// text's height and at least the text's width). Measured like the layout lays it out.
std::pair<bool, std::shared_ptr<ZebWbVecText>> fitTextFrame(const std::shared_ptr<ZebWbVecText> &vector);
