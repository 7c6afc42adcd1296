#pragma once

#include <QImage>
#include <QWidget>

#include <cstdlib>

// Checks on pictures of windows that stand for what a person would notice.
namespace ScreenshotCheck {

// The share of the pixels of `part` that change in `window`'s picture when `part` is hidden:
// how much of it a person actually sees (0 when it draws nothing or is covered).
inline double visibleShare(QWidget &window, QWidget *part)
{
    const QImage with = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    part->hide();
    const QImage without = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    part->show();
    const qreal dpr = with.devicePixelRatio();
    const QRect r = QRect(QPointF(part->mapTo(&window, QPoint(0, 0)) * dpr).toPoint(), part->size() * dpr)
                        .intersected(with.rect());
    if (r.isEmpty())
        return 0;
    int changed = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 8)
                ++changed;
        }
    }
    return double(changed) / (r.width() * r.height());
}

} // namespace ScreenshotCheck
