#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QPushButton;
class ZebImageCropFreeScaleView;

// The window-modal panel in which the user crops a picture chosen as a course cover: the
// picture in a free-ratio crop view sized to it, a cancel and a confirm button.
//
// Use: `auto *panel = ZebImageCropPanel::show(image, window, 0.5625, completion);` then adjust
// `panel->bgView()` (e.g. setMinWidth(736)) and call `panel->open()`. The panel closes itself
// and then reports once, through the completion and the `completed` signal: `kAbort` and a
// null image after Cancel or Escape, `kContinue` and the cropped image after Confirm. The
// panel deletes itself after closing.
class ZebImageCropPanel : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kAbort = -1001;
    static constexpr int kContinue = -1002;
    using Completion = std::function<void(int response, const QImage &image)>;

    // How the panel and its crop view are sized for an image. All sizes are in points.
    struct Layout {
        QSizeF contentSize;       // the panel's content size
        bool fixedContent = false; // true: content, minimum and maximum are all contentSize
        qreal widthConstant = 0;  // the crop view's width
        qreal multiplier = 1;     // crop view width = multiplier x height (the image's ratio)
        QRectF imageRect;         // the part of the crop view showing the image (y-up)
        QSizeF cropViewSize() const { return {widthConstant, widthConstant / multiplier}; }
    };
    // The panel's starting content size (also its minimum), the area that bounds the crop view
    // inside a content size, and the crop view's starting size.
    static QSizeF defaultContentSize() { return {560, 400}; }
    static QSizeF maxAreaFor(const QSizeF &contentSize) { return {contentSize.width() - 80, contentSize.height() - 100}; }
    static QSizeF defaultCropViewSize() { return {480, 270}; }
    // The sizing rules: an image not wider than the crop view is fitted to its height (or, when
    // that is wider than the view, to its width); a wider image is fitted into the bounding
    // area, and with a window the panel takes the window's content size and then narrows to
    // the fitted width plus 100 when that is narrower.
    static Layout layoutFor(const QSizeF &imageSize, const std::optional<QSizeF> &windowContentSize);

    // The prepared panel over `window` (may be null: no size is taken then), not yet shown.
    // `scale` is the crop ratio height / width, 0 or less for a free ratio. None for a null image.
    static ZebImageCropPanel *show(const QImage &image, QWidget *window, qreal scale, Completion completion);
    using QDialog::show;

    ZebImageCropFreeScaleView *bgView() const { return m_bgView; }
    QWidget *bgMaxSizeView() const { return m_bgMaxSizeView; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    Layout layout() const { return m_layout; }

    void onCancel();
    void onConfirm();
    // Escape: the same as Cancel.
    void reject() override { onCancel(); }

signals:
    void completed(int response, const QImage &image);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit ZebImageCropPanel(QWidget *parent);
    void placeParts();
    void finish(int response, const QImage &image);

    QWidget *m_bgMaxSizeView = nullptr;
    ZebImageCropFreeScaleView *m_bgView = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    Layout m_layout;
    Completion m_completeClosure;
    bool m_finished = false;
};
