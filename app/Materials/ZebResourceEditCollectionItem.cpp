/*
 * Shows one row of the material list, either a library material or an upload, and passes its
 * clicks to the row's delegate by index. For an upload, setUploader() registers the row as
 * listener and updateUploadState() draws the busy or failed look from the upload's own flags.
 * Progress reports then move the bar directly, while the final report tells the delegate first and
 * redraws afterwards. Hovering uses a background colour that the paint event fills in, and it also
 * drives the delete button, so it suits rows without an upload.
 */
#include "Materials/ZebResourceEditCollectionItem.h"

#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebLoadingView.h"
#include "Kit/ZebProgressView.h"
#include "Materials/ZebResourceEditCollectionItemDelegate.h"
#include "Materials/ZebResourceUploadObject.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QToolButton>

#include <cmath>

namespace {

// A text that hexColor() cannot read gives an invalid colour rather than an error.
QColor colour(const char *hex) { return hexColor(QString::fromLatin1(hex)).value_or(QColor()); }

// Decides between the two looks of an upload row: updateUploadState() draws whatever is not busy
// as failed, and retryUpload() does nothing while this holds.
bool busy(const ZebResourceUploadObject &upload)
{
    // A finished upload is about to leave the list: still shown as busy.
    return upload.isUploading() || upload.isUploadToZeb() || upload.finished();
}

} // namespace

ZebResourceEditCollectionItem::ZebResourceEditCollectionItem(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    m_radioButton = new QRadioButton(this);
    // Qt does not let the checked button of an auto-exclusive group be unchecked, and this button
    // is alone in its row. With exclusivity off, a checked row can be cleared again.
    m_radioButton->setAutoExclusive(false);
    // The clicked signal comes from user clicks and not from setChecked(), so code can set the
    // mark without calling the delegate.
    connect(m_radioButton, &QRadioButton::clicked, this, [this] { clickRadioButton(); });
    m_uploadIndicator = new QWidget(this);
    m_uploadIndicator->setFixedSize(20, 20);
    m_typeImageView = new QLabel(this);
    m_typeImageView->setFixedSize(20, 20);
    m_typeImageView->setScaledContents(true);
    m_titleLabel = new QLabel(this);
    // File names are shown literally, even when they contain something that looks like markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    // The label's text width is ignored in the layout, so a long name is cut off instead of
    // pushing the progress bar and buttons out of the row.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_uploadProgressView = new QWidget(this);
    auto *progress = new QHBoxLayout(m_uploadProgressView);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_uploadProgressIndicator = new ZebProgressView(m_uploadProgressView);
    m_uploadProgressIndicator->setFixedSize(120, 4);
    m_uploadProgressIndicator->setMinValue(0);
    // The bar's range is in percent, the unit that setUploadProgress() takes.
    m_uploadProgressIndicator->setMaxValue(100);
    QPalette track = m_uploadProgressIndicator->palette();
    track.setColor(QPalette::Window, QColor(0xE4, 0xE7, 0xED));
    // The palette's window colour becomes the bar's track once the automatic background fill below
    // is on.
    m_uploadProgressIndicator->setPalette(track);
    m_uploadProgressIndicator->setAutoFillBackground(true);
    m_uploadProgressLabel = new QLabel(m_uploadProgressView);
    m_uploadProgressLabel->setTextFormat(Qt::PlainText);
    m_uploadProgressLabel->setFixedWidth(40);
    progress->addWidget(m_uploadProgressIndicator);
    progress->addWidget(m_uploadProgressLabel);

    m_uploadButton = new QToolButton(this);
    m_uploadButton->setAutoRaise(true);
    m_uploadButton->setToolTip(QStringLiteral("重试"));
    m_uploadButton->setIcon(QIcon(QPixmap::fromImage(assetImage(QStringLiteral("cp_resource_refresh")))));
    connect(m_uploadButton, &QToolButton::clicked, this, [this] { clickUploadButton(); });
    m_deleteButton = new QToolButton(this);
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setToolTip(QStringLiteral("删除"));
    m_deleteButton->setIcon(QIcon(QPixmap::fromImage(assetImage(QStringLiteral("cp_delete_red")))));
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { clickDeleteButton(); });

    row->addWidget(m_radioButton);
    row->addWidget(m_uploadIndicator);
    row->addWidget(m_typeImageView);
    row->addWidget(m_titleLabel, 1);
    row->addWidget(m_uploadProgressView);
    row->addWidget(m_uploadButton);
    row->addWidget(m_deleteButton);

    m_uploadButton->hide();
    m_deleteButton->hide();
    m_uploadIndicator->hide();
    m_uploadProgressView->hide();
    setTitleColor(colour("#303033"));
}

ZebResourceEditCollectionItem::~ZebResourceEditCollectionItem()
{
    // The upload is shared and may outlive the row, so it must not keep a pointer to it. The
    // comparison leaves a listener alone that has replaced this row in the meantime.
    if (m_uploader && m_uploader->delegate() == this)
        m_uploader->setDelegate(nullptr);
}

void ZebResourceEditCollectionItem::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_titleLabel->setPalette(palette);
}

void ZebResourceEditCollectionItem::setHoverEnabled(bool enabled)
{
    m_hoverEnabled = enabled;
    if (!enabled && m_background.alpha() > 0) {
        m_background = Qt::transparent;
        update();
    }
    // No enter event comes for a pointer that is already over the row, so the highlight and the
    // delete button are set here.
    if (enabled && underMouse()) {
        m_background = colour("#F2F5FC");
        m_deleteButton->show();
        update();
    }
}

void ZebResourceEditCollectionItem::setUploader(const std::shared_ptr<ZebResourceUploadObject> &uploader)
{
    // The former upload is released unless it is the same one or already reports to another
    // listener.
    if (m_uploader && m_uploader != uploader && m_uploader->delegate() == this)
        m_uploader->setDelegate(nullptr);
    m_uploader = uploader;
    if (m_uploader)
        m_uploader->setDelegate(this);
}

void ZebResourceEditCollectionItem::setSpinning(bool spinning)
{
    m_spinning = spinning;
    if (spinning) {
        // Starting shows the indicator's widget, but stopping removes just the animation; a caller
        // that wants the space back hides the widget itself, as updateUploadState() does.
        m_uploadIndicator->show();
        showLoading(m_uploadIndicator, std::nullopt, themeColor(), Qt::transparent);
    } else {
        hideLoading(m_uploadIndicator);
    }
}

void ZebResourceEditCollectionItem::updateUploadState()
{
    // Without an upload the row is emptied of everything that belongs to one, so a reused row
    // keeps no old name, bar or buttons.
    if (!m_uploader) {
        m_titleLabel->clear();
        m_uploadButton->hide();
        m_deleteButton->hide();
        m_uploadIndicator->hide();
        setSpinning(false);
        m_uploadProgressView->hide();
        return;
    }
    m_titleLabel->setText(m_uploader->fileName());
    if (busy(*m_uploader)) {
        setTitleColor(colour("#303033"));
        m_uploadButton->hide();
        m_deleteButton->hide();
        m_typeImageView->hide();
        // A total of 0 cannot be divided by, so the progress view is left as it was until a total
        // is known.
        if (m_uploader->totalSize() > 0)
            setUploadProgress(m_uploader->uploadSize() / m_uploader->totalSize() * 100);
        setSpinning(true);
    } else {
        setTitleColor(colour("#F56C6C"));
        m_deleteButton->show();
        m_uploadButton->show();
        m_typeImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("cp_resource_failed"))));
        m_typeImageView->show();
        m_uploadProgressView->hide();
        setSpinning(false);
        m_uploadIndicator->hide();
    }
}

void ZebResourceEditCollectionItem::setUploadProgress(double percent)
{
    m_uploadProgressView->show();
    // Not a number: an empty bar and no figure.
    const double value = std::isnan(percent) ? 0 : std::min(percent, 100.0);
    // The bar takes the fraction but the label cuts it off: 99.7 shows as 99%, and 130 is capped
    // to 100 in both. So the label reaches 100% no earlier than the value does.
    m_uploadProgressIndicator->setDoubleValue(value);
    m_uploadProgressLabel->setText(std::isnan(percent) ? QString()
                                                       : QStringLiteral("%1%").arg(qint64(std::trunc(value))));
}

void ZebResourceEditCollectionItem::retryUpload()
{
    if (!m_uploader || busy(*m_uploader))
        return;
    // Only an upload whose pages were prepared can go on; restart() starts with the next
    // file still to send.
    if (m_uploader->totalSize() > 0)
        m_uploader->restart();
    // The row is redrawn even when nothing was restarted, so it shows the upload's actual state.
    updateUploadState();
}

void ZebResourceEditCollectionItem::uploadProgress(ZebResourceUploadObject *upload, double progress)
{
    if (upload != m_uploader.get())
        return;
    setUploadProgress(progress);
}

void ZebResourceEditCollectionItem::uploadFinished(ZebResourceUploadObject *upload, bool success)
{
    if (upload != m_uploader.get())
        return;
    // The upload may leave the shared list in the delegate's answer.
    const std::shared_ptr<ZebResourceUploadObject> keep = m_uploader;
    setSpinning(false);
    // The delegate may give the row another upload during this call, so the name comes from the
    // kept pointer and the redraw below uses whatever m_uploader is by then. The delegate must not
    // delete the row here, as the row is still used afterwards.
    if (m_delegate)
        m_delegate->editItemDidFinishUpload(m_index, keep->fileName(), success);
    updateUploadState();
}

void ZebResourceEditCollectionItem::clickDeleteButton()
{
    if (m_delegate)
        m_delegate->editItemDidClickDelete(m_index);
}

void ZebResourceEditCollectionItem::clickRadioButton()
{
    if (m_delegate)
        m_delegate->editItemDidClickRadio(m_index);
}

void ZebResourceEditCollectionItem::clickUploadButton() { retryUpload(); }

void ZebResourceEditCollectionItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!m_hoverEnabled)
        return;
    m_background = colour("#F2F5FC");
    m_deleteButton->show();
    update();
}

// With hovering enabled, leaving hides the delete button whatever the upload's state. A failed
// upload's row therefore needs hovering off to keep its button in view.
void ZebResourceEditCollectionItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_hoverEnabled)
        return;
    m_background = Qt::transparent;
    m_deleteButton->hide();
    update();
}

void ZebResourceEditCollectionItem::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The animation does not run on in a hidden row. Showing the row does not restart it; the next
    // updateUploadState() of a busy upload does.
    setSpinning(false);
}

void ZebResourceEditCollectionItem::paintEvent(QPaintEvent *)
{
    // A transparent background paints nothing and lets the parent show through. The child widgets
    // are drawn on top of the fill.
    if (m_background.alpha() > 0)
        QPainter(this).fillRect(rect(), m_background);
}
