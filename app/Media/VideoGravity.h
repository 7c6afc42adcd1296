#pragma once

#include <QSizeF>

// How a picture fills a drawable: stretched, fitted inside, or covering it.
enum class VideoGravity { resize, resizeAspect, resizeAspectFill };

// Scale and offset that place an image of `image` size in a drawable of `drawable` size:
// the image is moved by (tx, ty) in its own units, then scaled by (sx, sy). With the
// aspect gravities the image ends centred. Unknown gravities draw nothing (all zero).
struct GravityTransform {
    double sx = 0, sy = 0, tx = 0, ty = 0;

    static GravityTransform make(QSizeF drawable, QSizeF image, VideoGravity gravity)
    {
        GravityTransform t;
        if (image.width() <= 0 || image.height() <= 0)
            return t;
        const double rx = drawable.width() / image.width();
        const double ry = drawable.height() / image.height();
        switch (gravity) {
        case VideoGravity::resize:
            t.sx = rx;
            t.sy = ry;
            return t;
        case VideoGravity::resizeAspect:
        case VideoGravity::resizeAspectFill: {
            const double s = gravity == VideoGravity::resizeAspect ? std::min(rx, ry) : std::max(rx, ry);
            t.sx = t.sy = s;
            t.tx = ((drawable.width() - s * image.width()) / s) * 0.5;
            t.ty = ((drawable.height() - s * image.height()) / s) * 0.5;
            return t;
        }
        }
        return t;
    }
};
