#pragma once

#include "Media/ZebRtmpPusher.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class ZebWBLivePauseView;
class ZebWhiteBoardView;

// Builds the pictures the live window publishes, on the GUI thread, one per frame build of
// the publisher: the board as the window shows it (with whatever lies over it), or, for 2 s
// after the window moved or changed size, in full-camera mode while the camera plays and
// while the countdown or pause card covers the board, a picture drawn offscreen from the
// board, the camera image and the course's intro card.
class ZebPublishFrameSource
{
public:
    // Seconds of a monotonic clock.
    using Clock = std::function<double()>;

    enum class Choice { composed, capture };

    ZebPublishFrameSource(QWidget *window, ZebWhiteBoardView *board, Clock clock = {});

    // The publisher's frame source for this window and board.
    static ZebRtmpPusher::FrameSource make(QWidget *window, ZebWhiteBoardView *board, Clock clock = {});

    // Which picture a build takes: composed when the window's frame changed at this build,
    // or changed less than 2 s ago, or the camera plays in full-camera mode.
    static Choice choose(bool frameChanged, double secondsSinceChange, bool cameraPlaying, bool fullCamera);

    // One frame: null without a window.
    QImage buildFrame();
    // The picture drawn offscreen; null without a board.
    QImage composeFrameImage() const;
    // The board's rectangle of the window as the window shows it; null without a board.
    QImage captureBoard() const;

    // Draws the camera image to fill its rectangle (aspect kept, centred, not clipped), the
    // intro card in its rectangle and the board last, on top, into a picture of `size`.
    // Null without a board image.
    static QImage generateImage(QSize size, const QImage &mainImage, const QRectF &mainRect, const QImage &camImage,
                                const QRectF &camRect, const QImage &instruImage, const QRectF &instruRect);

    static constexpr double kComposeAfterMoveSeconds = 2.0;

private:
    double now() const;

    QPointer<QWidget> m_window;
    QPointer<ZebWhiteBoardView> m_board;
    QPointer<ZebWBLivePauseView> m_overlay; // the countdown and pause card, once found
    Clock m_clock;
    QRect m_lastImageWindowFrame;
    double m_lastFrameChangeTs = 0;
};
