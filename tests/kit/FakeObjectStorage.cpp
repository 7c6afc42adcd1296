/*
 * Takes HTTP requests from the fixture, checks each one's signature and walks uploads through
 * their three steps in memory. Initiating creates an entry in m_uploads, part uploads fill it, and
 * completing joins the listed parts into m_objects and removes the entry. Uploads and objects are
 * both tied to the decoded request path, which is also the text that gets signed. Every request is
 * logged with its outcome, including those turned away.
 */
#include "FakeObjectStorage.h"

#include "HttpFixture.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Must give the same text as a decoded request path, since handle() stores objects under that
// path: bucket "b" and key "dir/a.bin" give "/b/dir/a.bin".
QString resourceKey(const QString &bucket, const QString &key) { return QLatin1Char('/') + bucket + QLatin1Char('/') + key; }

} // namespace

FakeObjectStorage::FakeObjectStorage(QString accessKeyId, QString accessKeySecret, QString securityToken,
                                     QObject *parent, quint16 port)
    : QObject(parent), m_accessKeyId(std::move(accessKeyId)), m_accessKeySecret(std::move(accessKeySecret)),
      m_securityToken(std::move(securityToken)), m_http(new HttpFixture(this))
{
    m_http->listen(port);
    m_http->setHandler([this](const HttpFixture::Request &in) {
        Request record;
        record.method = in.method;
        record.query = in.query;
        // The path is decoded once for signature check, storage and record alike, while the query
        // stays as sent and is decoded where it is read.
        record.path = QUrl::fromPercentEncoding(in.path.toUtf8());
        // The request takes full effect even while stalled: a part is stored or an upload
        // completed, and only the response is withheld.
        const Reply reply = handle(in.method, record.path, in.headers, in.body, record);
        record.status = reply.status;
        m_requests.append(record);
        HttpFixture::Response out(reply.status, reply.body, "application/xml");
        out.headers = reply.headers;
        out.noResponse = m_stalled;
        return out;
    });
}

FakeObjectStorage::~FakeObjectStorage() = default;

quint16 FakeObjectStorage::port() const { return m_http->port(); }

QString FakeObjectStorage::endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

bool FakeObjectStorage::hasObject(const QString &bucket, const QString &key) const
{
    return m_objects.contains(resourceKey(bucket, key));
}

// A missing object and an empty one both give an empty array; hasObject() tells them apart.
QByteArray FakeObjectStorage::object(const QString &bucket, const QString &key) const
{
    return m_objects.value(resourceKey(bucket, key));
}

int FakeObjectStorage::partsOfObject(const QString &bucket, const QString &key) const
{
    return m_objectParts.value(resourceKey(bucket, key));
}

// Counts requests that failed verifySignature(). Those refused later, such as for a wrong digest
// or an unknown upload, were authorized and are not included.
int FakeObjectStorage::rejectedRequests() const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(), [](const Request &r) { return !r.authorized; }));
}

// Sets the remaining count rather than adding to it.
void FakeObjectStorage::failNextParts(int count, int status)
{
    m_failParts = count;
    m_failStatus = status;
}

// Rebuilds the signed text from the received request and compares signatures. Header names are
// looked up in lower case, so the map must hold them that way.
bool FakeObjectStorage::verifySignature(const QByteArray &method, const QString &resource, const QString &query,
                                        const Headers &headers) const
{
    const QByteArray authorization = headers.value("authorization");
    const QByteArray prefix = "OSS " + m_accessKeyId.toUtf8() + ':';
    if (!authorization.startsWith(prefix) || headers.value("date").isEmpty())
        return false;
    if (headers.value("x-oss-security-token") != m_securityToken.toUtf8())
        return false;

    QList<QByteArray> ownHeaders;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().startsWith("x-oss-"))
            ownHeaders.append(it.key() + ':' + it.value());
    }
    std::sort(ownHeaders.begin(), ownHeaders.end());

    // Only the store's sub-resources take part in the signature, sorted by name.
    QStringList subresources;
    // A query "uploadId=upload-1&partNumber=2" yields "partNumber=2&uploadId=upload-1", and
    // "uploads" without a value yields just its name. Other parameters are ignored, so they can
    // change without affecting the signature.
    for (const auto &item : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) {
        static const QStringList known{QStringLiteral("partNumber"), QStringLiteral("uploadId"),
                                       QStringLiteral("uploads")};
        if (known.contains(item.first))
            subresources.append(item.second.isEmpty() ? item.first : item.first + QLatin1Char('=') + item.second);
    }
    std::sort(subresources.begin(), subresources.end());

    // An absent MD5 or content type still takes up its line. A PUT with neither starts as "PUT",
    // two empty lines, then the date.
    QByteArray text = method + '\n' + headers.value("content-md5") + '\n' + headers.value("content-type") + '\n'
                      + headers.value("date") + '\n';
    for (const QByteArray &h : ownHeaders)
        text += h + '\n';
    text += resource.toUtf8();
    if (!subresources.isEmpty())
        text += '?' + subresources.join(QLatin1Char('&')).toUtf8();
    // HMAC-SHA1 over that text, in Base64, is what must follow the "OSS <id>:" prefix.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(text, m_accessKeySecret.toUtf8(), QCryptographicHash::Sha1).toBase64();
    return authorization.mid(prefix.size()) == expected;
}

FakeObjectStorage::Reply FakeObjectStorage::error(int status, const QString &code)
{
    Reply reply;
    reply.status = status;
    reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code.toUtf8()
                 + "</Code><Message>rejected by the test store</Message></Error>";
    return reply;
}

FakeObjectStorage::Reply FakeObjectStorage::handle(const QByteArray &method, const QString &resource,
                                                   const Headers &headers, const QByteArray &body, Request &record)
{
    // Comes first so that a request with a bad signature or token changes no upload and uses up no
    // planned failure.
    if (!verifySignature(method, resource, record.query, headers))
        return error(403, QStringLiteral("SignatureDoesNotMatch"));
    record.authorized = true;
    // The digest header is optional; the body is checked only when it is present.
    if (headers.contains("content-md5")
        && headers.value("content-md5") != QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64())
        return error(400, QStringLiteral("InvalidDigest"));

    const QUrlQuery query(record.query);
    const QString uploadId = query.queryItemValue(QStringLiteral("uploadId"), QUrl::FullyDecoded);
    Reply reply;

    if (method == "POST" && query.hasQueryItem(QStringLiteral("uploads"))) {
        const QString id = QStringLiteral("upload-%1").arg(m_nextUploadId++);
        // The upload remembers its object, so its identifier cannot be used on another path.
        m_uploads.insert(id, Upload{resource, {}});
        reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult><UploadId>"
                     + id.toUtf8() + "</UploadId></InitiateMultipartUploadResult>";
        return reply;
    }
    // Everything past this point needs an open upload. Completing removes it, so a repeated
    // completion gets 404.
    if (!m_uploads.contains(uploadId) || m_uploads.value(uploadId).resource != resource)
        return error(404, QStringLiteral("NoSuchUpload"));

    if (method == "PUT") {
        bool ok = false;
        const int number = query.queryItemValue(QStringLiteral("partNumber")).toInt(&ok);
        if (!ok || number < 1 || number > 10000)
            return error(400, QStringLiteral("InvalidArgument"));
        // Only valid part uploads use up a planned failure, and the failed body is not kept. After
        // failNextParts(2), two such requests fail and the third is stored.
        if (m_failParts > 0) {
            --m_failParts;
            return error(m_failStatus, QStringLiteral("InternalError"));
        }
        // Sending a part number again replaces the earlier body.
        m_uploads[uploadId].parts.insert(number, body);
        // The quotes and upper-case hex belong to the value: completion compares the client's ETag
        // with exactly this form.
        reply.headers = {{"ETag", '"' + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex().toUpper() + '"'}};
        return reply;
    }

    if (method == "POST") {
        // The part list must name stored parts, in ascending order, with their ETags.
        const Upload upload = m_uploads.value(uploadId);
        QXmlStreamReader xml(body);
        QByteArray content;
        int lastNumber = 0;
        int count = 0;
        while (xml.readNextStartElement()) {
            // Continuing without skipping steps into the root element, so the next turns of the
            // loop see its children.
            if (xml.name() == QLatin1String("CompleteMultipartUpload"))
                continue;
            if (xml.name() != QLatin1String("Part")) {
                xml.skipCurrentElement();
                continue;
            }
            int number = 0;
            QByteArray etag;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("PartNumber"))
                    number = xml.readElementText().toInt();
                else if (xml.name() == QLatin1String("ETag"))
                    etag = xml.readElementText().toUtf8();
                else
                    xml.skipCurrentElement();
            }
            const QByteArray part = upload.parts.value(number);
            // lastNumber starts at 0, so a missing or unreadable number fails here too. Parts 1, 3
            // pass because gaps are allowed; 3, 1 and 2, 2 do not.
            if (number <= lastNumber || !upload.parts.contains(number)
                || etag != '"' + QCryptographicHash::hash(part, QCryptographicHash::Md5).toHex().toUpper() + '"')
                return error(400, QStringLiteral("InvalidPart"));
            lastNumber = number;
            // Only listed parts enter the object; stored parts the list leaves out are dropped
            // with the upload.
            content += part;
            ++count;
        }
        // Catches broken XML and a list without parts. Nothing has been stored yet, so after any
        // refusal the upload stays open and the client can try completing it again.
        if (xml.hasError() || count == 0)
            return error(400, QStringLiteral("MalformedXML"));
        // Replaces an object already stored under the same path.
        m_objects.insert(resource, content);
        m_objectParts.insert(resource, count);
        m_uploads.remove(uploadId);
        reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult><Key>"
                     + resource.toUtf8() + "</Key></CompleteMultipartUploadResult>";
        return reply;
    }
    // Reached by methods other than PUT and POST that name an open upload.
    return error(400, QStringLiteral("InvalidRequest"));
}
