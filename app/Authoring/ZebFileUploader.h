#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// The form credentials the service hands out for one image upload ("User.Get.Upload").
struct ZebUploadForm {
    QString accessid;
    QString dir;
    QString host; // storage host, without scheme (a port only for loopback hosts)
    QString name;
    QString policy;
    QString signature;
    QString fileID; // decimal text of the service's number

    // Reads "v" → "data" of the authorisation answer; nothing when a value is missing, has
    // another type (text, or "fileID" a whole number), would make an unsafe object key
    // (empty parts, "." or "..", quotes or control characters), or when "policy",
    // "signature" or "accessid" holds a carriage return or line feed.
    static std::optional<ZebUploadForm> fromAnswer(const QVariantMap &message);

    QString objectKey() const; // "<dir>/<name>.jpg"
};

// Uploads one JPEG image (a course cover) to the object store by a signed form POST: asks the
// service for the form credentials, then posts the image straight to the storage host of the
// answer. Only storage hosts (the configured object-storage domain) are spoken to, over https
// with certificate checks; plain http only to loopback hosts (tests, local runs).
//
// Each upload runs on its own: the caller need not keep the uploader after the call, and
// uploads running at the same time share nothing. Nothing is retried and nothing is shown.
class ZebFileUploader : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool ok, const QString &url, const QString &fileId)>;
    using Failure = std::function<void()>;

    // What an upload takes from outside; tests hand in a fixed boundary or a short time-out.
    struct Dependencies {
        // The multipart boundary of each upload.
        std::function<QString()> makeBoundary = randomBoundary;
        // No traffic for this long ends the transfer.
        int transferTimeoutMs = 60000;
    };

    explicit ZebFileUploader(QObject *parent = nullptr);
    explicit ZebFileUploader(Dependencies dependencies, QObject *parent = nullptr);

    // Call on the GUI thread. Exactly one of the closures runs, later, on the GUI thread:
    // `completion` with true, the image's address and the service's file id once the store
    // answered 200 with an empty body; otherwise `failure`.
    virtual void uploadImage(const QByteArray &jpeg, Completion completion, Failure failure);

    // The multipart body of the form POST for `boundary`.
    static QByteArray formBody(const ZebUploadForm &form, const QByteArray &jpeg, const QString &boundary);
    // "Boundary-<uuid>", new each time.
    static QString randomBoundary();
    // Where the form is posted: the site root of the host, https (http for a loopback
    // host); invalid for a host that is not a storage host.
    static QUrl requestUrl(const QString &host);
    // The image's address after the upload; invalid under the same rule.
    static QUrl resultUrl(const ZebUploadForm &form);
    // True for names under the object-storage domain suffix, and for loopback hosts.
    static bool isStorageHost(const QString &host);

private:
    Dependencies m_dependencies;
};
