#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// The frame around the selected object: a border of the colour and width the overlay sets,
// drawn inside the view's rectangle. It takes no pointer input. A rotation turns the frame
// about its centre; nothing on the board sets one, so the frame stays upright.
class ZebWbExternalBorderView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebWbExternalBorderView(QWidget *parent = nullptr);

    // No colour draws no border.
    std::optional<QColor> borderColor() const { return m_color; }
    void setBorderColor(const std::optional<QColor> &color);
    double borderWidth() const { return m_width; }
    void setBorderWidth(double width);
    // Degrees, counter-clockwise about the centre.
    double frameCenterRotation() const { return m_rotation; }
    void setFrameCenterRotation(double degrees);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_color;
    double m_width = 1;
    double m_rotation = 0;
};
