#pragma once

#include "Kit/Buttons/ZebSelectedToolButton.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <optional>

// An option button of the tool popover: it shows a pen width as a round blue dot, a text
// size as a number, or a picture, and marks its selection with a blue rounded frame. It
// paints itself from the state below; a caller sets a value first and then calls the
// matching show or update operation (setting a value alone changes nothing on screen).
class ZebWBControlButton : public ZebSelectedToolButton
{
    Q_OBJECT
public:
    explicit ZebWBControlButton(const QRect &frame = QRect(0, 0, 44, 44), QWidget *parent = nullptr);

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) { m_fontSize = size; }
    std::optional<QImage> bgImage() const { return m_bgImage; }
    void setBgImage(const std::optional<QImage> &image) { m_bgImage = image; }

    void showLineWidth();
    void showFontSize();
    void showImage();
    void updateSelectedBorder();

    // What is on screen.
    QRectF dotRect() const { return m_dotRect; }
    QColor dotColor() const { return m_dotColor; }
    QRectF bgRect() const { return QRectF(3, 3, width() - 6, height() - 6); }
    QColor bgBorderColor() const { return m_bgBorderColor; }
    // The picture shown in image mode (null when none).
    QImage shownImage() const { return m_shownImage; }

protected:
    void setupUI();
    void paintEvent(QPaintEvent *event) override;

private:
    double m_lineWidth = 4;
    double m_fontSize = 24;
    std::optional<QImage> m_bgImage;
    QRectF m_dotRect{0, 0, 3, 3};
    QColor m_dotColor = Qt::transparent;
    QColor m_bgBorderColor = Qt::transparent;
    QImage m_shownImage;
};
