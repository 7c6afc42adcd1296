#pragma once

#include "Materials/ZebResourceUploadProgressDelegate.h"
#include "Shell/Upload/ZebUploadFileObjectDelegate.h"
#include "Shell/Upload/ZebUploadFileType.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class PageImageSource;
class ZebUploadFileObject;

// One PDF becoming a course material: its pages are rendered to JPEG files in a work folder
// (on a worker thread), then the PDF and every page go to object storage one file at a time,
// and finally the material is registered with the service. Four failures in a row stop the
// upload; restart() goes on with what is still pending (files already uploaded are never
// sent again). Everything but the page rendering runs on the GUI thread, and so does every
// call of the delegate and of the completion.
//
// Uploads are shared objects (the shared upload list, the material sheet and its rows hold
// the same one).
class ZebResourceUploadObject : public QObject,
                                public ZebUploadFileObjectDelegate,
                                public std::enable_shared_from_this<ZebResourceUploadObject>
{
    Q_OBJECT
public:
    // accepted: the upload may be listed; ended: preparation is over.
    using PrepareCompletion = std::function<void(bool accepted, bool ended, ZebResourceUploadObject *upload)>;

    explicit ZebResourceUploadObject(std::shared_ptr<PageImageSource> images = {});
    ~ZebResourceUploadObject() override;

    QList<std::shared_ptr<ZebUploadFileObject>> uploadTasks() const { return m_uploadTasks; }
    QString fileName() const { return m_fileName; }
    ZebUploadFileType fileType() const { return m_fileType; }
    QString tempImagePath() const { return m_tempImagePath; }
    int imageIndex() const { return m_imageIndex; }
    double uploadSize() const { return m_uploadSize; }
    double totalSize() const { return m_totalSize; }
    const ZebWhiteBoardResource &resource() const { return m_resource; }
    int retryCount() const { return m_retryCount; }
    bool isUploading() const { return m_isUploading; }
    bool isUploadToZeb() const { return m_isUploadToZeb; }
    bool finished() const { return m_finished; }
    // Why preparation failed, for the user; empty otherwise.
    QString errorString() const { return m_error; }

    ZebResourceUploadProgressDelegate *delegate() const;
    void setDelegate(ZebResourceUploadProgressDelegate *delegate);

    // Renders the pages of the PDF at `filePath` and starts the uploads. The completion gets
    // (false, false) at once when the upload is busy or done; (true, false) once the PDF has
    // opened and pages are being rendered; (true, true) when the uploads start; (false,
    // true) when the PDF cannot be used (errorString() says why). An upload prepared before
    // answers (true, true) and goes on with its pending files.
    void prepare(const QString &filePath, const PrepareCompletion &completion);

    void uploadFileSuccess(ZebUploadFileObject *job, const QVariant &sign, const QString &finalUrl,
                           const QString &fileID, double size) override;
    void uploadFileTimeout(ZebUploadFileObject *job, const QVariant &sign) override;
    // Starts the next pending file, or the registration when none is left.
    void uploadNext();
    // Registers the uploaded material with the service.
    void registerMaterial();
    // The end card, for when nobody listens.
    void notifyResult(bool success);
    // Goes on with a stopped upload (only when it is neither busy nor done).
    void restart();

    // The work folder of uploads under the data root.
    static QString uploadRoot();

private:
    // What a local file becomes: the material itself, or the page at that index.
    struct MaterialItem {};
    using SignItem = std::variant<MaterialItem, int>;

    void startRendering(const QString &filePath, const PrepareCompletion &completion);
    void onPageRendered(int page, int pageCount, const QString &path, qint64 bytes);
    void onRenderingDone(const QString &filePath, const PrepareCompletion &completion);
    void failPreparation(const QString &reason, const PrepareCompletion &completion);
    void takeJob(ZebUploadFileObject *job);
    void recordFailure();
    void stop(bool postCard);
    void reportProgress(double percent);
    void reportFinished(bool success);

    QList<std::shared_ptr<ZebUploadFileObject>> m_uploadTasks;
    QString m_fileName;
    ZebUploadFileType m_fileType = ZebUploadFileType::pdf;
    QString m_tempImagePath;
    QHash<QString, SignItem> m_signDict;
    int m_imageIndex = 0;
    double m_uploadSize = 0;
    double m_totalSize = 0;
    ZebWhiteBoardResource m_resource;
    int m_retryCount = 0;
    bool m_isUploading = false;
    bool m_isUploadToZeb = false;
    bool m_finished = false;

    ZebResourceUploadProgressDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;

    QList<ZebImageResource> m_pages; // filled while rendering
    qint64 m_pagesBytes = 0;
    QString m_error;
    std::shared_ptr<PageImageSource> m_images;
    // A page's image decoded from its file for the board, and the address it is kept under
    // once the file is uploaded. GUI thread only; the worker hands its image over in a call.
    struct DecodedPage {
        std::optional<QImage> image;
        QString finalUrl;
    };
    // Pages being uploaded, by file path.
    QHash<QString, std::shared_ptr<DecodedPage>> m_decodedPages;
    void decodePage(const QString &path);
    void storeDecoded(const DecodedPage &page);
    static void storeDecodedIn(PageImageSource &images, const DecodedPage &page);
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};
