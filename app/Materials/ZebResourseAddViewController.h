#pragma once

#include "Materials/ZebResourceEditCollectionItemDelegate.h"
#include "Materials/ZebResourceUploadProgressDelegate.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ZebCourseResourceManager;
class ZebResourceEditCollectionItem;
class ZebResourceUploadObject;

// The material sheet: the user's material library as the service keeps it (at most 50,
// the same in every course), the uploads of this run above it, a button to upload a PDF, and
// Finish, which adds the chosen material to the course's resources and reports it through
// resourceAdded. Deleting a material removes it from the library on the service after a
// confirmation; the course's resources keep it.
//
// Use: make one per opening with the live window as parent, set the resource store, connect
// resourceAdded, then present(). It is window-modal and never blocks: the file chooser
// and the confirmations answer through signals.
class ZebResourseAddViewController : public QWidget,
                                     public ZebResourceEditCollectionItemDelegate,
                                     public ZebResourceUploadProgressDelegate
{
    Q_OBJECT
public:
    using ResourcePtr = std::shared_ptr<ZebWhiteBoardResource>;

    static constexpr int kListLimit = 50;

    explicit ZebResourseAddViewController(QWidget *parentWindow);
    ~ZebResourseAddViewController() override;

    void setResourceManager(ZebCourseResourceManager *manager) { m_resourceManager = manager; }

    // Shows the sheet (window-modal over its parent) and lists the materials.
    void present();
    // Closes the sheet; it deletes itself once closed.
    void dismiss();

    QPushButton *uploadPdfButton() const { return m_uploadPdfButton; }
    QPushButton *finishButton() const { return m_finishButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    bool isLoading() const { return m_loading; }
    const QList<ZebWhiteBoardResource> &resources() const { return m_resources; }
    std::optional<ZebWhiteBoardResource> selectResource() const { return m_selectResource; }
    // The rows on screen: uploads first, then materials.
    QList<ZebResourceEditCollectionItem *> rows() const { return m_rows.mid(0, m_rowCount); }
    // The open file chooser, if any.
    QFileDialog *fileDialog() const { return m_fileDialog; }

    // Opens the file chooser for one PDF; the choice goes on in uploadChosenFile().
    void chooseFilesToUpload();
    void uploadChosenFile(const QString &path);
    void startUpload(const QString &path);
    void finishSelection();
    void loadMaterials();
    void reloadData();
    // Removes the material with that id from the library once the answer is the confirming one.
    void deleteMaterial(int response, quint64 materialID);

    void editItemDidClickDelete(int index) override;
    void editItemDidClickRadio(int index) override;
    void editItemDidFinishUpload(int index, const QString &fileName, bool success) override;

    void uploadProgress(ZebResourceUploadObject *upload, double progress) override;
    void uploadFinished(ZebResourceUploadObject *upload, bool success) override;

signals:
    // The chosen material is now one of the course's resources: the store's own entry.
    void resourceAdded(const std::shared_ptr<ZebWhiteBoardResource> &resource);
    // The sheet was closed.
    void dismissed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void configureRow(ZebResourceEditCollectionItem *row, int index);
    void setLoading(bool loading);

    QPushButton *m_uploadPdfButton = nullptr;
    QPushButton *m_finishButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QScrollArea *m_collectionView = nullptr;
    QWidget *m_listHolder = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QPointer<QFileDialog> m_fileDialog;
    QList<ZebResourceEditCollectionItem *> m_rows;
    int m_rowCount = 0;
    bool m_loading = false;

    QList<ZebWhiteBoardResource> m_resources;
    std::optional<ZebWhiteBoardResource> m_selectResource;
    QPointer<ZebCourseResourceManager> m_resourceManager;
};
