#pragma once

#include "Kit/Buttons/ZebSelectedToolButton.h"

#include <QColor>
#include <QRectF>
#include <QString>

// A colour swatch of the tool popover: a rounded square of the colour inside the button; a
// selected swatch shows a blue square frame and a thin white ring around the colour. It
// paints itself from the state below; set `colorStr` or `selected` first, then call
// showColor() or updateSelectedBorder().
class ZebWBColorButton : public ZebSelectedToolButton
{
    Q_OBJECT
public:
    explicit ZebWBColorButton(const QRect &frame = QRect(0, 0, 44, 44), QWidget *parent = nullptr);

    // The colour as hexadecimal text; white with no opacity ("FFFFFF00") at first.
    QString colorStr() const { return m_colorStr; }
    void setColorStr(const QString &color) { m_colorStr = color; }

    // Fills the swatch with `colorStr`; a text that is no colour keeps the previous fill.
    void showColor();
    void updateSelectedBorder();

    // What is on screen.
    QRectF colorRect() const { return QRectF(3, 3, width() - 6, height() - 6); }
    QColor colorFill() const { return m_colorFill; }
    QColor colorBorderColor() const { return m_colorBorder; }
    QColor bgFill() const { return m_bgFill; }

protected:
    void setupUI();
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_colorStr = QStringLiteral("FFFFFF00");
    QColor m_colorFill = Qt::transparent;
    QColor m_colorBorder = Qt::transparent;
    QColor m_bgFill = Qt::transparent;
};
