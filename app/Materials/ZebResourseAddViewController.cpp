/*
 * Shows two lists as one run of rows: the tasks of the shared upload manager first, then
 * m_resources as the service last returned it. Showing the sheet asks for the materials;
 * successful replies and changes to the uploads lead to reloadData(), which lays the rows out
 * again from both lists. A row reports a click by its index, and the handlers subtract the current
 * number of uploads to find the material. The sheet deletes itself on closing, so callbacks that
 * may come later hold it through a QPointer. The choice is kept as a copy and reaches the course's
 * store only in finishSelection().
 */
#include "Materials/ZebResourseAddViewController.h"

#include "Kit/AlertQueue.h"
#include "Shell/FileChoiceFolder.h"
#include "Materials/CourseMaterialsLog.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Kit/ZebLoadingView.h"
#include "Materials/ZebResourceEditCollectionItem.h"
#include "Materials/ZebResourceUploadManager.h"
#include "Materials/ZebResourceUploadObject.h"
#include "Kit/ZebToastView.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double kToastSeconds = 7;

// Returned by value, so a caller's list and its shared pointers stay valid while the manager's
// list changes. editItemDidClickDelete() relies on this when it passes a pointer from its copy to
// removeTask().
QList<std::shared_ptr<ZebResourceUploadObject>> uploads() { return ZebResourceUploadManager::shared().tasks(); }

} // namespace

// Qt::Dialog makes this a window of its own although it has a parent; the parent still owns it and
// is the window that the modality blocks.
ZebResourseAddViewController::ZebResourseAddViewController(QWidget *parentWindow)
    : QWidget(parentWindow, Qt::Dialog)
{
    setObjectName(QStringLiteral("ZebResourseAddViewController"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("素材库"));
    resize(560, 440);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *top = new QHBoxLayout;
    m_uploadPdfButton = new QPushButton(QStringLiteral("上传PDF"), this);
    connect(m_uploadPdfButton, &QPushButton::clicked, this, &ZebResourseAddViewController::chooseFilesToUpload);
    top->addWidget(m_uploadPdfButton);
    top->addStretch(1);
    column->addLayout(top);

    m_collectionView = new QScrollArea(this);
    m_collectionView->setWidgetResizable(true);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() below hands it to the scroll area.
    m_listHolder = new QWidget;
    m_listLayout = new QVBoxLayout(m_listHolder);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // The stretch stays the last entry and pushes the rows to the top. reloadData() inserts each
    // new row at position m_rows.size(), which is just before it.
    m_listLayout->addStretch(1);
    m_collectionView->setWidget(m_listHolder);
    column->addWidget(m_collectionView, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_finishButton = new QPushButton(QStringLiteral("完成"), this);
    m_finishButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebResourseAddViewController::dismiss);
    connect(m_finishButton, &QPushButton::clicked, this, &ZebResourseAddViewController::finishSelection);
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_finishButton);
    column->addLayout(bottom);
}

ZebResourseAddViewController::~ZebResourseAddViewController() = default;

void ZebResourseAddViewController::present()
{
    show();
    raise();
    activateWindow();
}

void ZebResourseAddViewController::dismiss() { close(); }

void ZebResourseAddViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not fetch the list again.
    if (event->spontaneous())
        return;
    // uploadChosenFile() checks new names against m_resources, so no file can be chosen from here
    // until the list has been answered.
    m_uploadPdfButton->setEnabled(false);
    loadMaterials();
}

void ZebResourseAddViewController::hideEvent(QHideEvent *event) { QWidget::hideEvent(event); }

void ZebResourseAddViewController::closeEvent(QCloseEvent *event)
{
    // The base class runs first so that a refused close returns below with the upload delegates
    // still set and nothing saved.
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The uploads go on without the sheet; the next sheet lists them again.
    for (const auto &task : uploads())
        task->setDelegate(nullptr);
    // Finish, Cancel and the window's own close button all pass through here, so the store is
    // saved whichever way the sheet goes. Deletion is deferred until after this handler, so slots
    // of dismissed() still find a live object.
    if (m_resourceManager)
        m_resourceManager->saveResources();
    emit dismissed();
}

void ZebResourseAddViewController::setLoading(bool loading)
{
    m_loading = loading;
    if (loading)
        showLoading(m_collectionView, std::nullopt, themeColor(), Qt::transparent);
    else
        hideLoading(m_collectionView);
}

void ZebResourseAddViewController::loadMaterials()
{
    setLoading(true);
    const QPointer<ZebResourseAddViewController> self(this);
    ZNAPIHelper::getCourseMaterialItems(
        QStringLiteral("0"), QStringLiteral("0"),
        [self](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            const QVariant v = message.value(QStringLiteral("v"));
            const QVariant data = v.typeId() == QMetaType::QVariantMap ? v.toMap().value(QStringLiteral("data"))
                                                                        : QVariant();
            // The list is expected under v, then data. When it is missing or the reply reports no
            // success, the materials already held stay as they are, but the button and the loading
            // view are still reset below.
            if (success && data.typeId() == QMetaType::QVariantList) {
                QList<ZebWhiteBoardResource> materials;
                // Entries that are not maps are skipped and do not use up the limit: of 60 entries
                // with 2 bad ones near the start, the first 50 good ones are taken.
                for (const QVariant &item : data.toList()) {
                    if (item.typeId() == QMetaType::QVariantMap && materials.size() < kListLimit)
                        materials.append(ZebWhiteBoardResource::fromDictionary(item.toMap()));
                }
                self->m_resources = materials;
            }
            self->m_uploadPdfButton->setEnabled(true);
            self->setLoading(false);
            self->reloadData();
        },
        [self](const ZNRequestItem &) {
            if (!self)
                return;
            showMessage(self, QStringLiteral("无法拉取素材列表，请检查网络"), false, kToastSeconds);
            self->setLoading(false);
        });
}

void ZebResourseAddViewController::chooseFilesToUpload()
{
    // One chooser at a time. The dialog deletes itself on closing, which sets this QPointer to
    // null and lets the next click open a new one.
    if (m_fileDialog)
        return;
    auto *dialog = new QFileDialog(this, QStringLiteral("选择课件"), FileChoiceFolder::documents());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            uploadChosenFile(path);
    });
    m_fileDialog = dialog;
    // open() returns at once; the chosen path arrives later through fileSelected, and cancelling
    // sends nothing.
    dialog->open();
}

void ZebResourseAddViewController::uploadChosenFile(const QString &path)
{
    // The name is compared whole, with its extension and case: "Algebra.pdf" clashes with an
    // upload or a title "Algebra.pdf", but not with "algebra.pdf" or "Algebra".
    const QString name = QFileInfo(path).fileName();
    bool exists = false;
    for (const auto &task : uploads())
        exists = exists || task->fileName() == name;
    for (const ZebWhiteBoardResource &r : std::as_const(m_resources))
        exists = exists || r.title() == name;
    if (exists) {
        showMessage(this, QStringLiteral("素材《") + name + QStringLiteral("》已存在。"), false, kToastSeconds);
        return;
    }
    // Stays off while the PDF is being prepared; the completion in startUpload() turns it on again
    // once it is called with ended true.
    m_uploadPdfButton->setEnabled(false);
    startUpload(path);
}

void ZebResourseAddViewController::startUpload(const QString &path)
{
    auto task = std::make_shared<ZebResourceUploadObject>();
    task->setDelegate(this);
    const QPointer<ZebResourseAddViewController> self(this);
    // The completion keeps the upload alive until the shared list takes it.
    task->prepare(path, [self, task](bool accepted, bool ended, ZebResourceUploadObject *) {
        // The completion can run more than once for one upload, so both branches may be taken: a
        // PDF that opens is listed, and is taken off again if it then proves unusable.
        if (accepted) {
            ZebResourceUploadManager::shared().addTask(task);
        } else {
            ZebResourceUploadManager::shared().removeTask(task.get());
            if (ended && self && self->isVisible()) {
                AlertQueue::shared().post(QStringLiteral("PDF打开失败"),
                                          QStringLiteral("请确认PDF文档是否能够正常打开，或者是否加密。"), std::nullopt,
                                          {QStringLiteral("了解")}, AlertQueue::Style::Informational, self.data());
            }
        }
        // The shared list is updated above even when the sheet is gone, so an upload started here
        // survives its closing. Only the work on the sheet's own widgets needs self.
        if (!self)
            return;
        self->reloadData();
        if (ended)
            self->m_uploadPdfButton->setEnabled(true);
    });
}

// Rows are reused and never destroyed here. With 2 uploads and 3 materials there are 5 rows; after
// one deletion m_rowCount is 4, the fifth row stays hidden in m_rows, and rows() leaves it out.
void ZebResourseAddViewController::reloadData()
{
    const int t = int(uploads().size());
    m_rowCount = t + int(m_resources.size());
    while (m_rows.size() < m_rowCount) {
        auto *row = new ZebResourceEditCollectionItem(m_listHolder);
        m_listLayout->insertWidget(int(m_rows.size()), row);
        m_rows.append(row);
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        ZebResourceEditCollectionItem *row = m_rows[i];
        if (i < m_rowCount) {
            configureRow(row, i);
            row->show();
        } else {
            // A spare row must neither hold on to an upload nor report clicks for an index that no
            // longer exists.
            row->setUploader(nullptr);
            row->setDelegate(nullptr);
            row->hide();
        }
    }
}

// A row may have shown the other kind before, so each branch has to set again whatever the other
// one hides, disables or fills in.
void ZebResourseAddViewController::configureRow(ZebResourceEditCollectionItem *row, int index)
{
    const QList<std::shared_ptr<ZebResourceUploadObject>> tasks = uploads();
    const int t = int(tasks.size());
    if (index < t) {
        row->setHoverEnabled(false);
        row->setUploader(tasks[index]);
        row->typeImageView()->hide();
        row->updateUploadState();
        row->setDelegate(this);
        row->setIndex(index);
        // An upload cannot be chosen until it comes back from the service as a material.
        row->radioButton()->setEnabled(false);
        row->radioButton()->setChecked(false);
        return;
    }
    row->setTitleColor(hexColor(QStringLiteral("#303033")).value_or(QColor()));
    row->uploadButton()->hide();
    row->deleteButton()->hide();
    row->uploadIndicator()->hide();
    row->uploadProgressView()->hide();
    row->typeImageView()->show();
    row->setUploader(nullptr);
    row->setDelegate(this);
    row->setIndex(index);
    row->radioButton()->setEnabled(true);
    // With 2 uploads, row 4 is m_resources[2], the third material.
    const int k = index - t;
    if (k < m_resources.size()) {
        const ZebWhiteBoardResource &r = m_resources[k];
        row->setHoverEnabled(true);
        row->titleLabel()->setText(r.title());
        const bool ppt = r.getResourceType() == ZebResourceType::ppt;
        row->typeImageView()->setPixmap(
            QPixmap::fromImage(assetImage(ppt ? QStringLiteral("cp_page_ppt") : QStringLiteral("cp_page_pdf"))));
        // Matched by file and not by position, so the tick follows the material when the list is
        // reloaded or the number of uploads changes.
        row->radioButton()->setChecked(m_selectResource && m_selectResource->fileID() == r.fileID());
    } else {
        // Reached if the uploads shrink after m_rowCount was computed: with 3 materials and a
        // count of 5, one upload left makes row 4 ask for m_resources[3]. The row is blanked
        // instead of reading past the end.
        row->setHoverEnabled(false);
        row->typeImageView()->clear();
        row->titleLabel()->clear();
        row->radioButton()->setEnabled(false);
    }
}

void ZebResourseAddViewController::editItemDidClickRadio(int index)
{
    if (index < 0)
        return;
    // Negative for an upload's row, which leaves the choice alone. The choice is a copy, so it
    // outlives a reload of m_resources.
    const int k = index - int(uploads().size());
    if (k >= 0 && k < m_resources.size())
        m_selectResource = m_resources[k];
    for (ZebResourceEditCollectionItem *row : rows())
        row->radioButton()->setChecked(row->index() == index);
}

void ZebResourseAddViewController::editItemDidClickDelete(int index)
{
    if (index < 0)
        return;
    const QList<std::shared_ptr<ZebResourceUploadObject>> tasks = uploads();
    // An upload is dropped without a question; only a material of the library needs the
    // confirmation below.
    if (index < tasks.size()) {
        ZebResourceUploadManager::shared().removeTask(tasks[index].get());
        reloadData();
        return;
    }
    const int k = index - int(tasks.size());
    if (k >= m_resources.size() || !isVisible())
        return;
    // The list may change while the question is up: the answer acts on this material.
    const quint64 materialID = m_resources[k].id();
    const QPointer<ZebResourseAddViewController> self(this);
    AlertQueue::shared().post(QStringLiteral("删除素材"),
                              QStringLiteral("该素材是全局资源，删除该素材之后，你在其他课程中也无法使用此素材，是否删除？"),
                              std::nullopt, {QStringLiteral("删除"), QStringLiteral("取消")},
                              AlertQueue::Style::Informational, this, [self, materialID](int response) {
                                  if (self)
                                      self->deleteMaterial(response, materialID);
                              });
}

void ZebResourseAddViewController::deleteMaterial(int response, quint64 materialID)
{
    if (response != AlertQueue::kFirstButtonResponse || materialID == 0)
        return;
    const QPointer<ZebResourseAddViewController> self(this);
    ZNAPIHelper::deleteCourseMeterialItemsWithID(
        materialID,
        [self, materialID](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (!self || !success)
                return;
            // Searched by id again because the list may have been reloaded while the request ran;
            // if the material is already gone, nothing is removed.
            for (qsizetype i = 0; i < self->m_resources.size(); ++i) {
                if (self->m_resources[i].id() == materialID) {
                    self->m_resources.removeAt(i);
                    break;
                }
            }
            self->reloadData();
        },
        [](const ZNRequestItem &) { qCInfo(lcCourseMaterials) << "material delete timed out"; });
}

void ZebResourseAddViewController::finishSelection()
{
    // Without a choice, or when the store has been destroyed, Finish acts like Cancel.
    if (!m_selectResource || !m_resourceManager) {
        dismiss();
        return;
    }
    const qint64 fileID = m_selectResource->fileID();
    m_resourceManager->addResource(std::make_shared<ZebWhiteBoardResource>(*m_selectResource));
    // The store is searched for the file so that listeners get its own entry and not the copy made
    // above. The signal goes out before dismiss(), so resourceAdded comes ahead of dismissed.
    for (const auto &r : m_resourceManager->resources()) {
        if (r->fileID() == fileID) {
            emit resourceAdded(r);
            break;
        }
    }
    dismiss();
}

void ZebResourseAddViewController::editItemDidFinishUpload(int, const QString &fileName, bool success)
{
    if (success) {
        showMessage(this, QStringLiteral("《") + fileName + QStringLiteral("》上传成功。"), true, kToastSeconds);
        // A finished upload is now a material on the service, so the list is fetched again; after
        // a failure redrawing the rows is enough.
        loadMaterials();
    } else {
        showMessage(this, QStringLiteral("《") + fileName + QStringLiteral("》上传失败，请重试。"), false,
                    kToastSeconds);
        reloadData();
    }
}

void ZebResourseAddViewController::uploadProgress(ZebResourceUploadObject *, double) {}

// Joins the path that rows use to report a finished upload; -1 will do because that method ignores
// its index.
void ZebResourseAddViewController::uploadFinished(ZebResourceUploadObject *upload, bool success)
{
    if (upload)
        editItemDidFinishUpload(-1, upload->fileName(), success);
}
