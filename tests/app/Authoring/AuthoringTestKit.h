/*
 * Builds test input in memory, so tests need neither picture files nor a real pointer. One helper
 * paints an image and the other sends mouse events straight to a widget. They keep no state
 * between calls and do not depend on each other.
 */
#pragma once

// Pictures and input helpers shared by the course authoring tests.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QWidget>

namespace AuthoringTestKit {

// A photo-like picture: a sky-to-field gradient, a sun, hills and some grain.
inline QImage photoLikeImage(int width, int height, int grain = 6)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(0.55, QColor(200, 220, 240));
    // Stops at 0.55 and 0.56 turn pale blue into green within a hundredth of the height, which
    // makes a hard horizon.
    sky.setColorAt(0.56, QColor(90, 150, 70));
    sky.setColorAt(1, QColor(40, 90, 40));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(250, 210, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width * 0.72, height * 0.25), height * 0.1, height * 0.1);
    p.setBrush(QColor(60, 110, 60));
    p.drawEllipse(QPointF(width * 0.25, height * 0.75), width * 0.35, height * 0.2);
    p.end();
    // The fixed seed repeats the same grain in each run.
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // With grain 6, bounded(13) gives 0 to 12, so n runs from -6 to 6.
            const int n = grain ? int(rng.bounded(2 * grain + 1)) - grain : 0;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    return image;
}

// Sends a press, moves along `points` and a release to `widget` (widget coordinates).
inline void drag(QWidget *widget, const QList<QPointF> &points)
{
    if (points.isEmpty())
        return;
    const auto send = [widget](QEvent::Type type, const QPointF &pos, Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
    for (int i = 1; i < points.size(); ++i)
        send(QEvent::MouseMove, points.at(i), Qt::LeftButton);
    // The left button is already up in the state a release reports.
    send(QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
}

} // namespace AuthoringTestKit
