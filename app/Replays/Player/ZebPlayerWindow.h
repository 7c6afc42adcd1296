#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QSize>

// The player's top-level window: movable, with close, minimise and zoom buttons. It opens
// as large as its preferred size allows within the available area of its screen (the video
// area keeping the video's aspect), never beyond that area, and tells its delegate (the
// player screen) when it is about to close.
class ZebPlayerWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The content the window prefers: a 16:9 video area of this width above the control bar.
    static constexpr int kPreferredVideoWidth = 1570;
    static constexpr int kMinimumVideoWidth = 320;
    // Decorations assumed while the window manager has not told them yet.
    static constexpr QMargins kAssumedFrame{4, 32, 4, 4};

    explicit ZebPlayerWindow(QWidget *parent = nullptr);

    // The height of the controls under the video (the content's part that does not scale).
    void setControlBarHeight(int height) { m_barHeight = height; }
    // The shape the video area keeps (16:9 until set).
    void setVideoAspect(const QSize &aspect);

    // The content size for a video of `aspect` over a bar of `barHeight`, as large as the
    // preferred width allows while the window (content plus `frame`) fits `available`.
    static QSize fittedContentSize(const QSize &available, const QMargins &frame, const QSize &aspect, int barHeight);
    // The content rectangle: fitted, and centred in `available` (frame included).
    static QRect placedContent(const QRect &available, const QMargins &frame, const QSize &aspect, int barHeight);

    // Sizes and places the window on its screen as above.
    void fitToScreen();

signals:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int m_barHeight = 64;
    QSize m_aspect{16, 9};
    bool m_fitted = false;
};
