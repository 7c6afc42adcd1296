/*
 * Turns the state of the live window into one QImage per call. buildFrame() notes whether the
 * window moved, lets choose() pick between a grab through the window and an offscreen drawing, and
 * falls back to the grab when the drawing comes out null. The drawing path renders the board and
 * the intro card separately and hands them with the camera image to generateImage(), which stacks
 * them. The last window frame, its time stamp and the overlay once found are kept from one build
 * to the next, so the builds of a window must go through the same object.
 */
#include "Live/ZebPublishFrameSource.h"

#include "Media/ZebCameraCapture.h"
#include "Live/ZebWBLivePauseView.h"
#include "Board/ZebWhiteBoardView.h"

#include <QLabel>
#include <QPainter>

ZebPublishFrameSource::ZebPublishFrameSource(QWidget *window, ZebWhiteBoardView *board, Clock clock)
    : m_window(window)
    , m_board(board)
    , m_clock(std::move(clock))
{
}

ZebRtmpPusher::FrameSource ZebPublishFrameSource::make(QWidget *window, ZebWhiteBoardView *board, Clock clock)
{
    // The closure owns the source: copies of it share one object, and with it the memory of the
    // last move, until the last copy is gone.
    auto source = std::make_shared<ZebPublishFrameSource>(window, board, std::move(clock));
    return [source] { return source->buildFrame(); };
}

double ZebPublishFrameSource::now() const
{
    // Both clocks must count seconds, because the difference of two readings is compared with
    // kComposeAfterMoveSeconds.
    return m_clock ? m_clock() : ZebRtmpPusher::mediaTime();
}

ZebPublishFrameSource::Choice ZebPublishFrameSource::choose(bool frameChanged, double secondsSinceChange,
                                                            bool cameraPlaying, bool fullCamera)
{
    // Example: the window moves at 10.0. The build at 10.0 composes because the frame changed, one
    // at 11.9 because 1.9 is below 2, and one at 12.0 captures again unless the full camera plays.
    if (frameChanged || secondsSinceChange < kComposeAfterMoveSeconds || (cameraPlaying && fullCamera))
        return Choice::composed;
    return Choice::capture;
}

QImage ZebPublishFrameSource::buildFrame()
{
    if (!m_window)
        return {};
    const double time = now();
    const QRect frame = m_window->frameGeometry();
    // The stored frame starts as a null rectangle, so the first build of a shown window counts as
    // a move too. Storing the new frame makes the change true for one build; the time stamp
    // carries it on for the following 2 s.
    const bool changed = frame != m_lastImageWindowFrame;
    if (changed) {
        m_lastImageWindowFrame = frame;
        m_lastFrameChangeTs = time;
    }
    ZebCameraCapture *capture = m_board ? m_board->cameraCapture() : nullptr;
    const bool playing = capture && capture->status() == ZebCameraCaptureStatus::playing;
    const bool full = m_board && m_board->fullCamera();
    // The countdown (and the pause card) lie over the board for the teacher only: the
    // audience sees the board itself from the first frame on.
    if (!m_overlay)
        m_overlay = m_window->findChild<ZebWBLivePauseView *>();
    const bool covered = m_overlay && m_overlay->isVisible();
    if (covered || choose(changed, time - m_lastFrameChangeTs, playing, full) == Choice::composed) {
        const QImage composed = composeFrameImage();
        if (!composed.isNull())
            return composed;
    }
    return captureBoard();
}

QImage ZebPublishFrameSource::captureBoard() const
{
    if (!m_window)
        return {};
    if (!m_board)
        return m_window->grab().toImage();
    // Through the window, so that whatever lies over the board is in the picture too.
    const QRect rect(m_board->mapTo(m_window, QPoint(0, 0)), m_board->size());
    QImage image = m_window->grab(rect).toImage();
    if (image.isNull())
        return {};
    // One pixel per point.
    if (image.size() != rect.size())
        image = image.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // On a screen of ratio 2 an 800x600 board is grabbed as 1600x1200 and scaled down above; the
    // ratio must go back to 1 as well, or the picture would still count as smaller than its
    // pixels.
    image.setDevicePixelRatio(1);
    return image;
}

QImage ZebPublishFrameSource::composeFrameImage() const
{
    if (!m_board)
        return {};
    ZebCameraCapture *capture = m_board->cameraCapture();
    const bool playing = capture && capture->status() == ZebCameraCaptureStatus::playing;
    // The camera picture goes out in its own size, not the board's. If there is no image yet, the
    // board is drawn instead.
    if (m_board->fullCamera() && playing) {
        const QImage camera = capture->cgImage();
        if (!camera.isNull())
            return camera;
    }
    // With the camera playing, R is cut to the width of the white-board area: a board 1000 wide
    // with an area of 800 renders 0 to 800, and what lies further right comes from the camera and
    // card images.
    QRect R = m_board->rect();
    QWidget *area = m_board->whiteBoardView();
    if (playing && area)
        R.setWidth(area->geometry().width());
    if (R.isEmpty())
        return {};
    QImage board(R.size(), QImage::Format_ARGB32_Premultiplied);
    board.fill(Qt::transparent);
    // DrawChildren without the window background leaves unpainted pixels transparent, so they do
    // not hide the layers beneath.
    m_board->render(&board, QPoint(), QRegion(R), QWidget::DrawChildren);
    if (!playing)
        return board;
    QWidget *card = m_board->instructView();
    QWidget *column = m_board->cameraView();
    if (!card || !column || card->size().isEmpty() || !capture
        || capture->status() != ZebCameraCaptureStatus::playing)
        return board;
    QImage intro(card->size(), QImage::Format_ARGB32_Premultiplied);
    intro.fill(Qt::transparent);
    card->render(&intro, QPoint(), QRegion(card->rect()), QWidget::DrawChildren);
    const QRect cardRect(card->mapTo(m_board, QPoint(0, 0)), card->size());
    const QRect columnRect(column->mapTo(m_board, QPoint(0, 0)), column->size());
    const QImage composed = generateImage(m_board->size(), board, QRectF(R), capture->cgImage(), QRectF(columnRect),
                                          intro, QRectF(cardRect));
    return composed.isNull() ? board : composed;
}

QImage ZebPublishFrameSource::generateImage(QSize size, const QImage &mainImage, const QRectF &mainRect,
                                            const QImage &camImage, const QRectF &camRect, const QImage &instruImage,
                                            const QRectF &instruRect)
{
    if (size.isEmpty() || mainImage.isNull())
        return {};
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!camImage.isNull() && camImage.height() > 0 && camRect.height() > 0) {
        const double iw = camImage.width(), ih = camImage.height();
        const double x = camRect.x(), y = camRect.y(), w = camRect.width(), h = camRect.height();
        // Example: a 1280x720 image for a 200x200 rectangle at x 800 is wider in proportion, so it
        // keeps height 200, becomes 355.6 wide and starts at 722.2, spilling 77.8 over either
        // side.
        QRectF target;
        if (iw / ih > w / h)
            target = QRectF(x - (h * iw / ih - w) / 2, y, h * iw / ih, h);
        else
            target = QRectF(x, y - (w * ih / iw - h) / 2, w, w * ih / iw);
        painter.drawImage(target, camImage);
    }
    if (!instruImage.isNull())
        painter.drawImage(instruRect, instruImage);
    // Drawn last, so that the board covers the part of the camera image that spills into its
    // rectangle.
    painter.drawImage(mainRect, mainImage);
    painter.end();
    return canvas;
}
