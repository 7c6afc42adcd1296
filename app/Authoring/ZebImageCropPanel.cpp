/*
 * Runs a window-modal dialog in which the user crops an image. The static show() works out all
 * sizes with layoutFor, sizes the panel and its crop view, places the parts and then hands over
 * the image; it returns the panel without making it visible. Both buttons end in finish(), which
 * closes the dialog and reports one response, first to the closure and then by signal.
 */
#include "Authoring/ZebImageCropPanel.h"

#include "Authoring/ZebImageCropFreeScaleView.h"

#include <QPushButton>
#include <QShowEvent>

ZebImageCropPanel::Layout ZebImageCropPanel::layoutFor(const QSizeF &imageSize,
                                                       const std::optional<QSizeF> &windowContentSize)
{
    const qreal iw = imageSize.width(), ih = imageSize.height();
    Layout out;
    out.contentSize = defaultContentSize();
    const QSizeF view = defaultCropViewSize();
    const qreal bw = view.width(), bh = view.height();
    const qreal c = bw; // the width constraint starts at the view's width
    out.widthConstant = c;
    // An image no wider than the default view is scaled to fill it, which may enlarge it. In a 400
    // by 300 view, 200 by 400 becomes 150 by 300 (limited by height), while 300 by 100 would give
    // width 900 and so becomes 400 by 133.3.
    if (bw >= iw) {
        const qreal w1 = iw * bh / ih;
        if (w1 < c) {
            out.widthConstant = w1;
            out.imageRect = QRectF(0, 0, w1, bh);
        } else {
            out.imageRect = QRectF(0, 0, bw, ih * c / iw);
        }
    } else {
        qreal cw = 0, ch = 0;
        if (windowContentSize) {
            const QSizeF min = defaultContentSize();
            // The panel follows the window's size but does not fall below the default content
            // size.
            cw = std::max(windowContentSize->width(), min.width());
            ch = std::max(windowContentSize->height(), min.height());
            out.contentSize = QSizeF(cw, ch);
            out.fixedContent = true;
        }
        const QSizeF area = maxAreaFor(out.contentSize);
        const qreal mw = area.width(), mh = area.height();
        // Compares the proportions by cross-multiplying. In a 600 by 400 area, 800 by 800 gives
        // 320000 < 480000 and fits by height as 400 by 400; 1600 by 400 fits by width as 600 by
        // 150.
        const QSizeF fitted = iw * mh < ih * mw ? QSizeF(iw * mh / ih, mh) : QSizeF(mw, ih * mw / iw);
        out.widthConstant = fitted.width();
        // Takes unused width off the panel: a fitted width of 400 in a panel of 700 leaves 500.
        // The height stays.
        if (windowContentSize && fitted.width() + 100 < cw)
            out.contentSize = QSizeF(fitted.width() + 100, ch);
        out.imageRect = QRectF(QPointF(0, 0), fitted);
    }
    // Width over height, the inverse of the `scale` given to show(): 1600 by 800 gives 2.
    out.multiplier = iw / ih;
    return out;
}

ZebImageCropPanel *ZebImageCropPanel::show(const QImage &image, QWidget *window, qreal scale, Completion completion)
{
    // layoutFor divides by the image's width and height, so neither may be zero.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return nullptr;
    // The parent is the top-level window, even when `window` is a widget inside it. Without one
    // the panel has no parent and takes the default content size or the layout's own.
    auto *panel = new ZebImageCropPanel(window ? window->window() : nullptr);
    std::optional<QSizeF> content;
    if (window)
        content = QSizeF(window->window()->size());
    panel->m_layout = layoutFor(image.deviceIndependentSize(), content);
    const QSize contentSize = panel->m_layout.contentSize.toSize();
    if (panel->m_layout.fixedContent)
        panel->setFixedSize(contentSize);
    else
        panel->resize(contentSize);
    const QSizeF viewSize = panel->m_layout.cropViewSize();
    // The view is sized before placeParts centres it and before setImage reads its size as the
    // crop bounds.
    panel->m_bgView->resize(qRound(viewSize.width()), qRound(viewSize.height()));
    // Called directly, because a hidden widget gets its resize event no earlier than when it is
    // shown.
    panel->placeParts();
    panel->m_completeClosure = std::move(completion);
    panel->m_bgView->setImage(image, panel->m_layout.imageRect, scale);
    return panel;
}

ZebImageCropPanel::ZebImageCropPanel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebImageCropPanel"));
    setWindowModality(Qt::WindowModal);
    // The panel frees itself once closed, so a caller must not delete it or keep a plain pointer
    // to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("裁剪封面"));
    setStyleSheet(QStringLiteral("ZebImageCropPanel { background: #FFFFFF; }"));
    setMinimumSize(defaultContentSize().toSize());
    resize(defaultContentSize().toSize());

    m_bgMaxSizeView = new QWidget(this);
    m_bgMaxSizeView->setObjectName(QStringLiteral("bgMaxSizeView"));
    m_bgView = new ZebImageCropFreeScaleView(m_bgMaxSizeView);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    // The grey set below shows through transparent parts of the image.
    m_bgView->setAutoFillBackground(true);
    QPalette palette = m_bgView->palette();
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    m_bgView->setPalette(palette);
    m_bgView->resize(defaultCropViewSize().toSize());

    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a dialog are auto-default unless told otherwise; with this off, Enter confirms
    // even while the cancel button has the focus.
    m_cancelButton->setAutoDefault(false);
    m_confirmButton = new QPushButton(tr("确定"), this);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setDefault(true);
    for (QPushButton *b : {m_cancelButton, m_confirmButton})
        b->setFixedSize(88, 30);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebImageCropPanel::onCancel);
    connect(m_confirmButton, &QPushButton::clicked, this, &ZebImageCropPanel::onConfirm);
    placeParts();
}

void ZebImageCropPanel::placeParts()
{
    const QSizeF area = maxAreaFor(size());
    m_bgMaxSizeView->setGeometry(40, 30, qRound(area.width()), qRound(area.height()));
    // The crop view sits centred in the area that bounds it.
    m_bgView->move((m_bgMaxSizeView->width() - m_bgView->width()) / 2,
                   (m_bgMaxSizeView->height() - m_bgView->height()) / 2);
    // The buttons keep 20 points from the bottom and 8 on either side of the middle: at width 600
    // the cancel button spans 204 to 292 and the confirm button starts at 308.
    const int y = height() - 20 - m_confirmButton->height();
    m_confirmButton->move(width() / 2 + 8, y);
    m_cancelButton->move(width() / 2 - 8 - m_cancelButton->width(), y);
}

void ZebImageCropPanel::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeParts();
}

void ZebImageCropPanel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once laid out and shown, the handles sit on the crop rectangle.
    m_bgView->update();
    m_bgView->layoutCropViews();
}

void ZebImageCropPanel::onCancel() { finish(kAbort, QImage()); }

void ZebImageCropPanel::onConfirm()
{
    // Cropped before closing: the view goes with the panel.
    const QImage image = m_bgView->croppedImage();
    // The crop may be a null image although the response is kContinue, so receivers have to check
    // it.
    finish(kContinue, image);
}

void ZebImageCropPanel::finish(int response, const QImage &image)
{
    if (m_finished)
        return;
    // Set before closing, since closing emits signals whose handlers could lead back here; a
    // second call then does nothing.
    m_finished = true;
    // Closed first; the answer follows.
    QDialog::done(response == kContinue ? QDialog::Accepted : QDialog::Rejected);
    // Emptying the member releases the closure and its captures when this method returns.
    const Completion completion = std::exchange(m_completeClosure, {});
    if (completion)
        completion(response, image);
    // Deletion on close goes through the event loop, so the panel is still there to emit.
    emit completed(response, image);
}
