/*
 * Turns a PDF into a registered material: prepare() has a pool thread render the pages to JPEG
 * files, uploadNext() sends the PDF and the pages one at a time, and registerMaterial() reports
 * the whole set once nothing is pending. m_signDict holds the files still to be sent, keyed by
 * local path; an entry leaves it only when its file is stored, so a retry or restart goes on with
 * what is left. The worker posts its results to the GUI thread, where the upload's state changes.
 */
#include "Materials/ZebResourceUploadObject.h"

#include "Materials/CourseMaterialsLog.h"
#include "Materials/PageImageSource.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Log/ZNPathManager.h"
#include "Kit/ZebImageHelpers.h"
#include "Kit/ZebNotificationInfo.h"
#include "Materials/ZebResourceUploadManager.h"
#include "Shell/Upload/ZebUploadFileObject.h"
#include "Materials/ZebWBPdfTransformObject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

namespace {

// Counts failures in a row, as a stored file sets the count back to 0.
constexpr int kFailuresToStop = 4;
constexpr double kPreparationShare = 0.2; // rendering counts as the first 20 % of the progress
constexpr float kJpegQuality = 0.75f;     // the image library's default

// Takes ASCII digits with a value above 0. The largest qint64 has 19 digits, so 18 always fit and
// toLongLong() cannot overflow: "42" and "007" pass, "0", "-5" and "12a" do not.
bool isPositiveDecimal(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return text.toLongLong() > 0;
}

// The title as stored; empty when none was set (the getter would answer the blank board's).
QString storedTitle(const ZebWhiteBoardResource &resource)
{
    return resource.toDictionary().value(QStringLiteral("title")).toString();
}

} // namespace

ZebResourceUploadObject::ZebResourceUploadObject(std::shared_ptr<PageImageSource> images)
    : m_images(images ? std::move(images) : PageImageSource::shared())
{
}

// The flag is shared with the render worker, which reads it before each page and stops. The jobs
// lose their delegate so that none calls into a destroyed upload.
ZebResourceUploadObject::~ZebResourceUploadObject()
{
    *m_cancelled = true;
    for (const auto &job : std::as_const(m_uploadTasks))
        job->setDelegate(nullptr);
}

QString ZebResourceUploadObject::uploadRoot()
{
    return ZNPathManager::sharedManager().documentDirectory() + QStringLiteral("/upload");
}

// For a delegate that is also a QObject, a null m_delegateObject means it is gone, and null is
// returned instead of the stale pointer. A plain delegate has no such check: it must be cleared
// with setDelegate(nullptr) before it dies.
ZebResourceUploadProgressDelegate *ZebResourceUploadObject::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void ZebResourceUploadObject::setDelegate(ZebResourceUploadProgressDelegate *delegate)
{
    m_delegate = delegate;
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

void ZebResourceUploadObject::reportProgress(double percent)
{
    if (auto *d = delegate())
        d->uploadProgress(this, percent);
}

// The two flags of the completion tell the stages apart: true, false once the PDF is open and has
// pages; true, true when all pages are rendered and uploading starts; false, true when preparation
// failed; false, false when the upload is busy or finished. It can run twice for one call, for
// example true, false and then false, true when page 3 cannot be saved.
void ZebResourceUploadObject::prepare(const QString &filePath, const PrepareCompletion &completion)
{
    if (m_isUploading || m_isUploadToZeb || m_finished) {
        completion(false, false, this);
        return;
    }
    m_isUploading = true;
    m_retryCount = 0;
    if (!m_signDict.isEmpty() || m_totalSize > 0) {
        // Prepared before: go on with what is pending.
        completion(true, true, this);
        uploadNext();
        return;
    }

    // Its own folder even when another upload starts in the same second.
    const QString root = uploadRoot();
    const QString seconds = QString::number(QDateTime::currentSecsSinceEpoch());
    QString folder;
    if (QDir().mkpath(root)) {
        // mkdir() fails on a name that is taken, so making the folder is also the test for it: if
        // 1000-1 exists, 1000-2 is tried next.
        for (int k = 1; k <= 1000 && folder.isEmpty(); ++k) {
            const QString name = seconds + QLatin1Char('-') + QString::number(k);
            if (QDir(root).mkdir(name))
                folder = root + QLatin1Char('/') + name;
        }
    }
    if (folder.isEmpty()) {
        failPreparation(QStringLiteral("No work folder can be made for the page images."), completion);
        return;
    }
    m_tempImagePath = folder;
    startRendering(filePath, completion);
}

void ZebResourceUploadObject::failPreparation(const QString &reason, const PrepareCompletion &completion)
{
    qCWarning(lcCourseMaterials) << "material not prepared:" << reason;
    m_error = reason;
    m_isUploading = false;
    m_pages.clear();
    m_pagesBytes = 0;
    completion(false, true, this);
}

void ZebResourceUploadObject::startRendering(const QString &filePath, const PrepareCompletion &completion)
{
    m_error.clear();
    m_pages.clear();
    m_pagesBytes = 0;
    const QPointer<ZebResourceUploadObject> self(this);
    // Runs `step` on the GUI thread while this upload still exists.
    const auto post = [self](std::function<void(ZebResourceUploadObject *)> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, step] {
                if (self)
                    step(self.data());
            },
            Qt::QueuedConnection);
    };
    // The worker gets copies and the shared flag, never a bare `this`, because the upload may be
    // destroyed while pages are still being rendered.
    const auto cancelled = m_cancelled;
    const QString folder = m_tempImagePath;
    const QString fileName = filePath.section(QLatin1Char('/'), -1);

    QThreadPool::globalInstance()->start([post, cancelled, folder, filePath, fileName, completion] {
        // The document lives and dies on this worker thread.
        ZebWBPdfTransformObject pdf;
        if (!pdf.open(filePath)) {
            const QString reason = pdf.errorString();
            post([reason, completion](ZebResourceUploadObject *u) { u->failPreparation(reason, completion); });
            return;
        }
        const int count = pdf.pageCount();
        if (count < 1) {
            post([completion](ZebResourceUploadObject *u) {
                u->failPreparation(QStringLiteral("The PDF has no pages."), completion);
            });
            return;
        }
        // Queued calls run in the order they were posted, so the file name is set and the first
        // completion has run before a page is reported.
        post([fileName, completion](ZebResourceUploadObject *u) {
            u->m_fileName = fileName;
            completion(true, false, u);
            u->reportProgress(0);
        });
        for (int n = 1; n <= count; ++n) {
            if (*cancelled)
                return;
            const std::optional<QImage> image = pdf.image(n);
            const std::optional<QByteArray> jpeg = image ? encodeJpeg(*image, kJpegQuality) : std::nullopt;
            const QString path = folder + QStringLiteral("/%1.jpg").arg(n);
            QSaveFile file(path);
            // QSaveFile puts the file in place only at commit(), so a failed write leaves no
            // partial page under this name. A missing JPEG ends the chain before it is
            // dereferenced.
            const bool written = jpeg && file.open(QIODevice::WriteOnly) && file.write(*jpeg) == jpeg->size() &&
                                 file.commit();
            if (!written) {
                const QString reason = image ? QStringLiteral("Page %1 cannot be saved as an image.").arg(n)
                                             : QStringLiteral("Page %1 cannot be rendered.").arg(n);
                post([reason, completion](ZebResourceUploadObject *u) { u->failPreparation(reason, completion); });
                return;
            }
            const qint64 bytes = jpeg->size();
            post([n, count, path, bytes](ZebResourceUploadObject *u) { u->onPageRendered(n, count, path, bytes); });
        }
        post([filePath, completion](ZebResourceUploadObject *u) { u->onRenderingDone(filePath, completion); });
    });
}

void ZebResourceUploadObject::onPageRendered(int page, int pageCount, const QString &path, qint64 bytes)
{
    ZebImageResource image;
    image.setFileUrl(path);
    m_pages.append(image);
    // The stored number is the page's position in m_pages, by which uploadFileSuccess() finds the
    // page again; page 1 gets 0.
    m_signDict.insert(path, SignItem(int(m_pages.size() - 1)));
    m_pagesBytes += bytes;
    // Integer division: page 1 of 3 gives 20 / 3 = 6, and the last page gives 20, which has to
    // agree with kPreparationShare.
    reportProgress(double(20 * page / pageCount));
}

void ZebResourceUploadObject::onRenderingDone(const QString &filePath, const PrepareCompletion &completion)
{
    const QFileInfo info(filePath);
    const qint64 pdfBytes = info.exists() ? info.size() : 0;
    m_resource.setTitle(m_fileName);
    m_resource.setFileUrl(filePath);
    // Counted in units of 1024 bytes: a PDF of 512000 bytes gives 500.0.
    m_resource.setFilesize(double(pdfBytes) / 1024.0);
    m_resource.setImages(m_pages);
    m_resource.setTotalPage(quint64(m_pages.size()));
    m_signDict.insert(filePath, SignItem(MaterialItem{}));
    // The factor makes room for the rendering share. With 8 MB of files the total is 10 MB and 0.2
    // × 10 = 2 MB count as done, so progress goes on from 20 % and reaches 100 % when jobs have
    // reported the 8 MB.
    m_totalSize = 1.25 * double(m_pagesBytes + pdfBytes);
    m_uploadSize = kPreparationShare * m_totalSize;
    completion(true, true, this);
    uploadNext();
}

// Sends one file and returns; the job's outcome leads back here through uploadFileSuccess() or
// recordFailure(). The PDF goes first, then the pages without a file identity in page order, then
// whatever entry is left. A file that failed is still in m_signDict and is therefore picked again.
void ZebResourceUploadObject::uploadNext()
{
    if (m_signDict.isEmpty()) {
        // From here on m_isUploadToZeb, set in registerMaterial(), marks the upload as busy.
        m_isUploading = false;
        registerMaterial();
        return;
    }
    QString path;
    const QList<ZebImageResource> pages = m_resource.images();
    if (m_signDict.contains(m_resource.fileUrl())) {
        path = m_resource.fileUrl();
    } else {
        for (const ZebImageResource &page : pages) {
            if (page.fileID().isEmpty() && m_signDict.contains(page.fileUrl())) {
                path = page.fileUrl();
                break;
            }
        }
        if (path.isEmpty())
            path = m_signDict.cbegin().key();
    }
    const bool isMaterial = std::holds_alternative<MaterialItem>(m_signDict.value(path));
    if (!isMaterial)
        decodePage(path);
    m_isUploading = true;
    auto job = ZebUploadFileObject::create(isMaterial ? m_fileType : ZebUploadFileType::jpg, path, path, std::nullopt,
                                           QVariantMap(), false);
    job->setDelegate(this);
    // Listed before upload() is called, so that an outcome reported at once finds the job in
    // takeJob().
    m_uploadTasks.append(job);
    if (!job->upload()) {
        // Cannot happen with a new job; counted as a failure all the same, never silently.
        QTimer::singleShot(0, this, [this, job, path] {
            // Runs from the event loop, so repeated failures do not nest calls of uploadNext(). A
            // job no longer listed has had its outcome counted already.
            if (m_uploadTasks.contains(job))
                uploadFileTimeout(job.get(), path);
        });
    }
}

void ZebResourceUploadObject::takeJob(ZebUploadFileObject *job)
{
    for (qsizetype i = 0; i < m_uploadTasks.size(); ++i) {
        if (m_uploadTasks[i].get() == job) {
            m_uploadTasks[i]->setDelegate(nullptr);
            m_uploadTasks.removeAt(i);
            return;
        }
    }
}

void ZebResourceUploadObject::uploadFileSuccess(ZebUploadFileObject *job, const QVariant &sign,
                                                const QString &serviceUrl, const QString &serviceFileID, double size)
{
    // The service's answer becomes part of the board's pages, whose files cannot hold U+0000.
    const QString finalUrl = QString(serviceUrl).remove(QChar(u'\0'));
    const QString fileID = QString(serviceFileID).remove(QChar(u'\0'));
    takeJob(job);
    const QString path = sign.toString();
    // The sign is the local path handed to create(), which is also the key in m_signDict.
    const auto it = m_signDict.constFind(path);
    const bool isMaterial = it != m_signDict.cend() && std::holds_alternative<MaterialItem>(*it);
    if (isMaterial && !isPositiveDecimal(fileID)) {
        // The service gave the material no usable identity: it could never be registered.
        qCWarning(lcCourseMaterials) << "material stored without a usable file identity";
        // The entry stays in m_signDict, so the PDF is sent again unless this failure reached the
        // limit.
        recordFailure();
        return;
    }
    m_retryCount = 0;
    m_uploadSize += size;
    if (m_totalSize > 0)
        reportProgress(m_uploadSize / m_totalSize * 100.0);
    if (it != m_signDict.cend()) {
        if (isMaterial) {
            // The service address replaces the local path, so uploadNext() no longer finds the PDF
            // as its first choice and moves on to the pages.
            m_resource.setFileUrl(finalUrl);
            m_resource.setFileID(fileID.toLongLong());
        } else {
            const int index = std::get<int>(*it);
            // A local copy: without setImages() below the new identity and address would be lost.
            QList<ZebImageResource> pages = m_resource.images();
            if (index >= 0 && index < pages.size()) {
                ++m_imageIndex;
                pages[index].setFileID(fileID);
                pages[index].setFileUrl(finalUrl);
                m_resource.setImages(pages);
                // The board shows the page from here instead of downloading it again.
                if (const std::shared_ptr<DecodedPage> decoded = m_decodedPages.take(path)) {
                    // Whichever ends last stores the page. If decoding is done, the image is
                    // stored now; if not, the queued step of decodePage() finds finalUrl filled in
                    // and stores it.
                    decoded->finalUrl = finalUrl;
                    if (decoded->image)
                        storeDecoded(*decoded);
                }
            }
        }
        // Removed only now, because `it` points into the table and is read above.
        m_signDict.remove(path);
    }
    uploadNext();
}

void ZebResourceUploadObject::decodePage(const QString &path)
{
    // A second try at the same page finds its entry here and does not decode again.
    if (m_decodedPages.contains(path))
        return;
    // A page image is several megapixels: it is decoded on a worker while the file goes up
    // (the file is in the work folder until the upload ends) and kept when both are done.
    auto decoded = std::make_shared<DecodedPage>();
    m_decodedPages.insert(path, decoded);
    // The worker holds the image source and the record by shared pointer, not the upload, so it
    // can finish after the upload is gone.
    const std::shared_ptr<PageImageSource> images = m_images;
    QThreadPool::globalInstance()->start([decoded, images, path] {
        QImage image(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [decoded, images, image = std::move(image)] {
                // Set in the queued call on the GUI thread, not on the worker, so the image and
                // finalUrl need no lock between them.
                decoded->image = image;
                if (!decoded->finalUrl.isEmpty())
                    storeDecodedIn(*images, *decoded);
            },
            Qt::QueuedConnection);
    });
}

void ZebResourceUploadObject::storeDecoded(const DecodedPage &page) { storeDecodedIn(*m_images, page); }

void ZebResourceUploadObject::storeDecodedIn(PageImageSource &images, const DecodedPage &page)
{
    // A file that cannot be decoded gives a null QImage, which is not stored.
    if (page.image && !page.image->isNull())
        images.storeImage(*page.image, page.finalUrl);
}

// The sign is not needed: the file's entry is still in m_signDict, where uploadNext() finds it.
void ZebResourceUploadObject::uploadFileTimeout(ZebUploadFileObject *job, const QVariant &)
{
    takeJob(job);
    recordFailure();
}

// The first three failures in a row each lead straight to another try; the fourth stops the run
// and keeps the pending entries for restart().
void ZebResourceUploadObject::recordFailure()
{
    ++m_retryCount;
    if (m_retryCount >= kFailuresToStop) {
        m_isUploading = false;
        reportFinished(false);
        return;
    }
    uploadNext();
}

// Just one side is told: the delegate if there is a live one, otherwise the user through a
// notification card.
void ZebResourceUploadObject::reportFinished(bool success)
{
    if (auto *d = delegate())
        d->uploadFinished(this, success);
    else
        notifyResult(success);
}

void ZebResourceUploadObject::registerMaterial()
{
    if (m_isUploadToZeb)
        return;
    m_isUploadToZeb = true;
    QStringList ids;
    for (const ZebImageResource &page : m_resource.images()) {
        // Pages without an identity are left out, so identities 11 and 12 with an empty one
        // between them are sent as "11,12".
        if (!page.fileID().isEmpty())
            ids.append(page.fileID());
    }
    const QString title = storedTitle(m_resource);
    if (title.isEmpty()) {
        m_retryCount = kFailuresToStop;
        m_isUploading = false;
        m_isUploadToZeb = false;
        if (auto *d = delegate())
            d->uploadFinished(this, false);
        return;
    }
    const QPointer<ZebResourceUploadObject> self(this);
    ZNAPIHelper::uploadCourseMeterialItems(
        QStringLiteral("0"), QString::number(m_resource.fileID()), title, ids.join(QLatin1Char(',')),
        [self](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (!self)
                return;
            // The upload may leave the shared list here: keep it alive to the end.
            const std::shared_ptr<ZebResourceUploadObject> keep = self->weak_from_this().lock();
            ZebResourceUploadObject *u = self.data();
            u->m_isUploading = false;
            u->m_isUploadToZeb = false;
            if (!success) {
                // Refused: stop with every file kept, so that a restart only registers again.
                qCWarning(lcCourseMaterials) << "material registration refused";
                u->reportFinished(false);
                return;
            }
            // Set before the result is reported, so a prepare() or restart() called from the
            // delegate is turned away.
            u->m_finished = true;
            u->m_retryCount = 0;
            u->reportFinished(true);
            // Comes after the report, because removeTask() clears the delegate and deletes the
            // work folder.
            ZebResourceUploadManager::shared().removeTask(u);
        },
        [self](const ZNRequestItem &) {
            if (!self)
                return;
            ZebResourceUploadObject *u = self.data();
            // The count starts at 0 here, reset by the last stored file or by the restart, so
            // registration gets four tries of its own.
            ++u->m_retryCount;
            if (u->m_retryCount >= kFailuresToStop) {
                u->m_isUploading = false;
                u->m_isUploadToZeb = false;
                u->reportFinished(false);
                return;
            }
            // Has to be cleared first, as registerMaterial() returns at once while it is set.
            u->m_isUploadToZeb = false;
            u->registerMaterial();
        });
}

void ZebResourceUploadObject::notifyResult(bool success)
{
    const QString name = m_fileName;
    auto card = std::make_shared<ZebNotificationInfo>(
        success ? QStringLiteral("上传完毕") : QStringLiteral("上传失败"),
        QStringLiteral("素材《") + name + (success ? QStringLiteral("》上传完毕") : QStringLiteral("》上传失败")),
        success ? 5.0 : 0.0);
    if (success) {
        card->actions = {QStringLiteral("关闭")};
    } else {
        card->actions = {QStringLiteral("关闭"), QStringLiteral("重新上传")};
        const QPointer<ZebResourceUploadObject> self(this);
        card->handler = [self](qint64 index) {
            // Index 1 is the second entry of the actions above. The card can outlive the upload,
            // hence the guarded pointer.
            if (index == 1 && self)
                self->restart();
        };
    }
    card->post();
}

// Gives the upload a new set of tries and goes on with the entries left in m_signDict; if none is
// left, uploadNext() goes straight to registration. m_totalSize is set only when rendering is
// done, so an upload without prepared files is not started here.
void ZebResourceUploadObject::restart()
{
    if (m_isUploading || m_isUploadToZeb || m_finished)
        return;
    m_retryCount = 0;
    if (m_totalSize > 0)
        uploadNext();
}
