#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>

class HttpFixture;

// An object store on 127.0.0.1 (served by an HttpFixture) that speaks the multipart
// upload: initiate ("POST <key>?uploads"), upload part ("PUT <key>?partNumber=N&uploadId=U")
// and complete ("POST <key>?uploadId=U" with the part list). Every request must carry the
// store's header signature, recomputed here from what arrived with its own code, and the
// expected security token; Content-MD5 is checked against the body. Objects are addressed
// in path style: /<bucket>/<key>.
class FakeObjectStorage : public QObject
{
public:
    struct Request {
        QByteArray method;
        QString path;  // decoded, without the query
        QString query; // as sent
        bool authorized = false;
        int status = 0;
    };

    // Listens on `port` of 127.0.0.1 (0: any free port); port() is 0 when it cannot.
    FakeObjectStorage(QString accessKeyId, QString accessKeySecret, QString securityToken,
                      QObject *parent = nullptr, quint16 port = 0);
    ~FakeObjectStorage() override;

    quint16 port() const;
    QString endpoint() const; // "127.0.0.1:<port>"

    // Stored objects by "/<bucket>/<key>".
    bool hasObject(const QString &bucket, const QString &key) const;
    QByteArray object(const QString &bucket, const QString &key) const;
    // Parts received for the completed object, in order of their numbers.
    int partsOfObject(const QString &bucket, const QString &key) const;

    const QList<Request> &requests() const { return m_requests; }
    int rejectedRequests() const;

    // The next `count` part uploads are answered with `status` (a 5xx exercises retries).
    void failNextParts(int count, int status = 500);
    // While set, requests are read but never answered (time-outs).
    void setStalled(bool stalled) { m_stalled = stalled; }

private:
    struct Upload {
        QString resource;
        QMap<int, QByteArray> parts;
    };
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    using Headers = QMap<QByteArray, QByteArray>;

    Reply handle(const QByteArray &method, const QString &resource, const Headers &headers, const QByteArray &body,
                 Request &record);
    bool verifySignature(const QByteArray &method, const QString &resource, const QString &query,
                         const Headers &headers) const;
    static Reply error(int status, const QString &code);

    QString m_accessKeyId;
    QString m_accessKeySecret;
    QString m_securityToken;
    HttpFixture *m_http = nullptr;
    QHash<QString, Upload> m_uploads;
    QHash<QString, QByteArray> m_objects;
    QHash<QString, int> m_objectParts;
    QList<Request> m_requests;
    int m_failParts = 0;
    int m_failStatus = 500;
    bool m_stalled = false;
    int m_nextUploadId = 1;
};
