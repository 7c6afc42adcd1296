#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Temporary credentials handed out by the service for one upload.
struct ObjectStorageCredentials {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QString expiration;
};

struct ObjectStorageSettings {
    int maxRetries = 3;             // retries of one request after a network error or a 5xx answer
    int requestTimeoutMs = 30000;   // a request with no traffic for this long is abandoned (and retried)
    int resourceTimeoutMs = 600000; // the whole transfer must end within this
};

// One multipart upload of a local file. Parts are sent one after the other; a failed part
// is sent again (up to the retry limit) without starting over. An abandoned upload is
// left on the store (its upload id is never deleted by this client).
struct ResumableUploadRequest {
    QString bucket;
    QString objectKey;
    qint64 partSize = 524288;
    QString filePath;
};

// A small client for the object store's REST interface: requests signed with the
// store's header signature (HMAC-SHA1 over the canonical request) with a security token,
// and the multipart upload (initiate, upload part, complete). Lives on the thread that
// made it (the GUI thread); all its work is asynchronous. Credentials, signatures and
// request headers are never logged.
class ObjectStorageClient : public QObject
{
    Q_OBJECT
public:
    using CredentialProvider = std::function<ObjectStorageCredentials()>;
    // Empty error text: the object is stored.
    using Completion = std::function<void(const QString &error)>;

    // `endpoint` is the store's host name, optionally with a port ("host" or "host:port").
    // Hosts other than loopback addresses are spoken to over https only; a loopback host
    // (tests, local runs) is spoken to over plain http with the bucket in the path.
    ObjectStorageClient(const QString &endpoint, CredentialProvider credentials,
                        ObjectStorageSettings settings = {}, QObject *parent = nullptr);
    ~ObjectStorageClient() override;

    // Starts the upload. Returns false, and never calls back, when an upload is already
    // running. Otherwise `completion` runs exactly once on this object's thread, always
    // after this call has returned, unless the client is destroyed first (then never).
    bool resumableUpload(const ResumableUploadRequest &request, Completion completion);

    bool isUploading() const { return m_state != State::Idle; }

    // The address of an object (no query); empty when endpoint, bucket or key is unusable.
    QUrl objectUrl(const QString &bucket, const QString &objectKey) const;

    // The text signed for a request: verb, Content-MD5, Content-Type, Date, the store's
    // own headers (lower-case names, sorted) and the canonical resource.
    static QByteArray stringToSign(const QByteArray &verb, const QByteArray &contentMd5,
                                   const QByteArray &contentType, const QByteArray &date,
                                   const QList<QPair<QByteArray, QByteArray>> &storeHeaders,
                                   const QString &canonicalResource);

private:
    enum class State { Idle, Initiating, UploadingPart, Completing };

    void sendCurrent();
    void onReplyFinished(QNetworkReply *reply);
    void retryOrFail(const QString &error);
    void finish(const QString &error);
    void abortReply();
    QNetworkReply *sendSigned(const QByteArray &verb, const QString &subresources,
                              const QByteArray &contentType, const QByteArray &body);

    QString m_host;
    int m_port = -1;
    bool m_loopback = false;
    CredentialProvider m_credentials;
    ObjectStorageSettings m_settings;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_deadline;

    State m_state = State::Idle;
    ResumableUploadRequest m_request;
    Completion m_completion;
    QFile m_file;
    qint64 m_fileSize = 0;
    int m_partCount = 0;
    int m_partNumber = 0;
    int m_attempt = 0;
    QString m_uploadId;
    QList<QByteArray> m_etags;
    QPointer<QNetworkReply> m_reply;
};
