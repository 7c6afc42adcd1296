#pragma once

#include "Vector/ZebWbVecFile.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// A picture view: fits its picture into its bounds (keeping the aspect ratio, enlarged when
// smaller) or stretches it over them. On the board it shows an image vector; elsewhere it
// is the general view of remote pictures (page images, avatars) through setImage(url).
class ZebVectorImageView : public QWidget
{
    Q_OBJECT
public:
    enum class Scaling { ProportionallyUpOrDown, AxesIndependently };

    explicit ZebVectorImageView(QWidget *parent = nullptr);
    explicit ZebVectorImageView(const QRect &frame, QWidget *parent = nullptr);

    // The image vector shown on the board; none for views used elsewhere.
    std::shared_ptr<ZebWbVecFile> vector() const { return m_vector; }
    void setVector(std::shared_ptr<ZebWbVecFile> vector) { m_vector = std::move(vector); }

    // The address whose picture the view shows or waits for; none when none.
    std::optional<QString> imageUrl() const { return m_imageUrl; }

    // Shows the picture of an address through the application's image loader. A picture in
    // memory shows at once; otherwise the view is cleared and the picture shows when it
    // arrives, unless another address (or none) was set meanwhile. No address, or one the
    // loader does not fetch (not https, file:, data:, ...), leaves the view empty.
    void setImage(const std::optional<QString> &url);

    // The picture itself.
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    Scaling imageScaling() const { return m_scaling; }
    void setImageScaling(Scaling scaling);

    // Degrees the picture is turned about the view's centre (counter-clockwise, as on the
    // board's y-up axes).
    double frameCenterRotation() const { return m_rotation; }
    void setFrameCenterRotation(double degrees);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<ZebWbVecFile> m_vector;
    std::optional<QString> m_imageUrl;
    QImage m_image;
    Scaling m_scaling = Scaling::ProportionallyUpOrDown;
    double m_rotation = 0;
};
