#pragma once

#include "Materials/ZebResourceUploadProgressDelegate.h"

#include <QColor>
#include <QWidget>

#include <memory>

class QLabel;
class QRadioButton;
class QToolButton;
class ZebProgressView;
class ZebResourceEditCollectionItemDelegate;
class ZebResourceUploadObject;

// One row of the material sheet: a material of the user's library (radio button, type icon,
// title, a delete button while the pointer is over the row), or a material upload (file
// name with a spinner and a progress bar, or, once it failed, a red name with retry and
// delete buttons). An upload row follows its upload as the upload's listener and ignores
// reports from any other upload, so a reused row never shows a former upload's progress.
class ZebResourceEditCollectionItem : public QWidget, public ZebResourceUploadProgressDelegate
{
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    explicit ZebResourceEditCollectionItem(QWidget *parent = nullptr);
    ~ZebResourceEditCollectionItem() override;

    QRadioButton *radioButton() const { return m_radioButton; }
    QWidget *uploadIndicator() const { return m_uploadIndicator; }
    QLabel *typeImageView() const { return m_typeImageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QToolButton *uploadButton() const { return m_uploadButton; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QWidget *uploadProgressView() const { return m_uploadProgressView; }
    ZebProgressView *uploadProgressIndicator() const { return m_uploadProgressIndicator; }
    QLabel *uploadProgressLabel() const { return m_uploadProgressLabel; }
    bool isSpinning() const { return m_spinning; }

    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);

    // Whether hovering shows the delete button (material rows only).
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);

    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    ZebResourceEditCollectionItemDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZebResourceEditCollectionItemDelegate *delegate) { m_delegate = delegate; }

    // The upload this row shows; none for a material row. The row becomes its listener.
    std::shared_ptr<ZebResourceUploadObject> uploader() const { return m_uploader; }
    void setUploader(const std::shared_ptr<ZebResourceUploadObject> &uploader);

    // Goes on with a failed upload whose pages were prepared.
    void retryUpload();
    // Shows the upload's state: busy (spinner and progress) or failed (red name, failure
    // icon, retry and delete).
    void updateUploadState();
    // Percent; shown capped at 100, the label in whole percent.
    void setUploadProgress(double percent);

    void uploadProgress(ZebResourceUploadObject *upload, double progress) override;
    void uploadFinished(ZebResourceUploadObject *upload, bool success) override;

    // The clicks, as the user's buttons make them.
    void clickDeleteButton();
    void clickRadioButton();
    void clickUploadButton();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setSpinning(bool spinning);

    QRadioButton *m_radioButton = nullptr;
    QWidget *m_uploadIndicator = nullptr;
    QLabel *m_typeImageView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_uploadButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QWidget *m_uploadProgressView = nullptr;
    ZebProgressView *m_uploadProgressIndicator = nullptr;
    QLabel *m_uploadProgressLabel = nullptr;
    QColor m_titleColor;
    QColor m_background = Qt::transparent;
    bool m_hoverEnabled = false;
    bool m_spinning = false;
    int m_index = -1;
    ZebResourceEditCollectionItemDelegate *m_delegate = nullptr;
    std::shared_ptr<ZebResourceUploadObject> m_uploader;
};
