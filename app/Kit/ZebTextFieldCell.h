#pragma once

#include <QRectF>

// The text area of a one-line field shifted vertically: editing, selecting and drawing use
// the field's frame grown by `originY` at the top and at the bottom. With 0 the frame is
// used as it is.
class ZebTextFieldCell
{
public:
    qreal originY() const { return m_originY; }
    void setOriginY(qreal originY) { m_originY = originY; }

    QRectF adjustedFrame(const QRectF &cellFrame) const
    {
        return cellFrame.adjusted(0, -m_originY, 0, m_originY);
    }

private:
    qreal m_originY = 0;
};
