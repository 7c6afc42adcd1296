#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

// The look of the live window's video-control button and status image for one control status.
struct ZebCourseLiveControlData {
    QImage image;
    QString title;
    bool isGif = false; // `image` stands for an animated image that must run
    std::optional<QColor> color;
    QString asset; // the asset the image came from (an animation is played from it)
};
