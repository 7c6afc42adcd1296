/*
 * Sizes and places the player window and announces its closing. On the first show, showEvent()
 * calls fitToScreen(), which measures the decorations and applies the rectangle from
 * placedContent(), whose size comes from fittedContentSize(). Those two work only from their
 * arguments. The aspect and bar height are read only while fitting, so a later change leaves the
 * window's size alone until the next fitToScreen().
 */
#include "Replays/Player/ZebPlayerWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

ZebPlayerWindow::ZebPlayerWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ZebPlayerWindow"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Small enough for any screen; the size it opens with comes from fitToScreen().
    setMinimumSize(kMinimumVideoWidth, kMinimumVideoWidth * 9 / 16);
}

void ZebPlayerWindow::setVideoAspect(const QSize &aspect)
{
    // An empty or negative size is dropped, so the last usable aspect stays.
    if (aspect.width() > 0 && aspect.height() > 0)
        m_aspect = aspect;
}

// For 1920x1080 available, margins 4, 32, 4, 4, a 16:9 aspect and a bar of 64, the room is
// 1912x980. That height would allow a width of about 1742, so the preferred 1570 wins and the
// content is 1570x947.
QSize ZebPlayerWindow::fittedContentSize(const QSize &available, const QMargins &frame, const QSize &aspect,
                                         int barHeight)
{
    const double ratio = aspect.width() > 0 && aspect.height() > 0 ? double(aspect.width()) / aspect.height()
                                                                   : 16.0 / 9.0;
    const int roomWidth = available.width() - frame.left() - frame.right();
    const int roomHeight = available.height() - frame.top() - frame.bottom() - barHeight;
    // The screen always wins over the preferred size.
    const double videoWidth =
        std::max(1.0, std::min({double(kPreferredVideoWidth), double(roomWidth), roomHeight * ratio}));
    return {int(videoWidth), int(videoWidth / ratio) + barHeight};
}

QRect ZebPlayerWindow::placedContent(const QRect &available, const QMargins &frame, const QSize &aspect,
                                     int barHeight)
{
    const QSize size = fittedContentSize(available.size(), frame, aspect, barHeight);
    const int outerW = size.width() + frame.left() + frame.right();
    const int outerH = size.height() + frame.top() + frame.bottom();
    // Centred; a window taller than the area (a tiny screen) keeps its title bar on screen.
    const int x = available.left() + std::max(0, (available.width() - outerW) / 2);
    const int y = available.top() + std::max(0, (available.height() - outerH) / 2);
    // setGeometry() takes the content without its frame, hence the shift by the left and top
    // margins.
    return {QPoint(x + frame.left(), y + frame.top()), size};
}

void ZebPlayerWindow::fitToScreen()
{
    QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    QMargins frame = QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                              frameGeometry().right() - geometry().right(),
                              frameGeometry().bottom() - geometry().bottom());
    // Both geometries coincide while no decorations are known, which makes all four margins zero.
    if (frame.isNull())
        frame = kAssumedFrame;
    const QRect content = placedContent(target->availableGeometry(), frame, m_aspect, m_barHeight);
    setGeometry(content);
}

void ZebPlayerWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show fits the window, so hiding and showing it again keeps the size the user
    // gave it.
    if (!m_fitted && !event->spontaneous()) {
        m_fitted = true;
        fitToScreen();
    }
}

void ZebPlayerWindow::closeEvent(QCloseEvent *event)
{
    // Emitted before the base class handles the event, so directly connected slots run before the
    // close is carried out.
    emit windowWillClose();
    QMainWindow::closeEvent(event);
}
