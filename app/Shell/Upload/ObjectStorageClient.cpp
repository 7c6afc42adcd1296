/*
 * Uploads one local file in parts to an object store over signed HTTP requests and reports the
 * outcome through a single callback. resumableUpload() checks the request, opens the file and
 * starts an overall deadline; from there sendCurrent() sends the request that fits m_state, and
 * onReplyFinished() reads the answer, moves the state on and calls sendCurrent() again. One
 * request is in flight at a time, held in m_reply. A failed step goes through retryOrFail(), and
 * each upload that ends on its own passes through finish(), which returns the client to Idle
 * before it calls back.
 */
#include "Shell/Upload/ObjectStorageClient.h"

#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// The store's authorization scheme and the prefix of its own request headers: what the
// store speaks, not names of our choosing.
const QByteArray kAuthScheme = QByteArrayLiteral("OSS");
const QByteArray kHeaderPrefix = QByteArrayLiteral("x-oss-");
const QByteArray kSecurityTokenHeader = QByteArrayLiteral("x-oss-security-token");

bool isValidHostName(const QString &host)
{
    // Dot-separated labels of letters, digits and inner hyphens, so "a-b.example" passes while
    // "-a" and "a..b" do not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                                                      "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return host.size() <= 253 && re.match(host).hasMatch();
}

bool isValidBucket(const QString &bucket)
{
    // Three to 63 characters. Dots and capitals are out because over https the bucket becomes a
    // single label of the host name.
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9-]{1,61}[a-z0-9]$"));
    return re.match(bucket).hasMatch();
}

// Object keys go into the address path only; keys that an address would rewrite
// ("." or ".." segments) or that hold control characters are refused.
bool isValidObjectKey(const QString &key)
{
    // A leading slash is refused because objectUrl() puts its own slash before the key. The length
    // counts UTF-16 units, not bytes.
    if (key.isEmpty() || key.size() > 1023 || key.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // Whole segments are compared, so "a/../b" is refused while "a..b/c" is accepted.
    const QStringList segments = key.split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString &s) {
        return s == QLatin1String(".") || s == QLatin1String("..");
    });
}

QByteArray httpDate()
{
    // The C locale keeps day and month names English whatever the user's language, and the time is
    // taken in UTC to match the literal GMT.
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1()
           + " GMT";
}

// Returns the text of the first element with this name at any depth; empty when there is none or
// the XML breaks off before it.
QString xmlElementText(const QByteArray &body, const QString &name)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
            return xml.readElementText();
    }
    return {};
}

QString xmlRootName(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    return xml.readNextStartElement() ? xml.name().toString() : QString();
}

// What an error answer says, without anything that might echo the request: only the
// store's error code.
QString describeFailure(QNetworkReply *reply, const QByteArray &body)
{
    // The attribute is missing when no HTTP answer arrived, and toInt() then gives 0, so only Qt's
    // error number can be reported.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        return QStringLiteral("network error %1").arg(int(reply->error()));
    QString code = xmlElementText(body, QStringLiteral("Code"));
    // The code comes from the answer's body and ends up in the log, so anything but a short run of
    // letters, digits and dots is dropped. A 403 with code AccessDenied reads "HTTP 403
    // AccessDenied"; with an unusable code it is just "HTTP 403".
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9.]{1,64}$"));
    if (!safe.match(code).hasMatch())
        code.clear();
    return code.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                          : QStringLiteral("HTTP %1 %2").arg(status).arg(code);
}

} // namespace

ObjectStorageClient::ObjectStorageClient(const QString &endpoint, CredentialProvider credentials,
                                         ObjectStorageSettings settings, QObject *parent)
    : QObject(parent), m_credentials(std::move(credentials)), m_settings(settings),
      m_network(new QNetworkAccessManager(this))
{
    // The leading slashes make QUrl read the text as an authority, so "host:8080" splits into host
    // and port instead of scheme and path. An endpoint that fails the checks leaves m_host empty,
    // which makes objectUrl() return an empty address and the upload fail.
    const QUrl parsed(QStringLiteral("//") + endpoint);
    if (parsed.isValid() && parsed.path().isEmpty() && parsed.userInfo().isEmpty()
        && isValidHostName(parsed.host())) {
        m_host = parsed.host().toLower();
        m_port = parsed.port();
        m_loopback = OrvalisConfig::isLoopbackHost(m_host);
    }
    if (m_loopback)
        m_network->setProxy(QNetworkProxy::NoProxy);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // The request is dropped before finish() runs the completion, so its late end cannot reach
        // a new upload started from there.
        abortReply();
        finish(QStringLiteral("transfer time-out"));
    });
}

ObjectStorageClient::~ObjectStorageClient()
{
    // Cleared first, so that nothing can call back into the owner while the client is being
    // destroyed.
    m_completion = nullptr;
    abortReply();
}

// Over https the bucket is the first label of the host name; on loopback it is the first path
// segment instead. DecodedMode takes the key literally, so a percent sign or question mark in it
// is encoded rather than read as address syntax. A port of -1 means the scheme's default.
QUrl ObjectStorageClient::objectUrl(const QString &bucket, const QString &objectKey) const
{
    if (m_host.isEmpty() || !isValidBucket(bucket) || !isValidObjectKey(objectKey))
        return {};
    QUrl url;
    if (m_loopback) {
        url.setScheme(QStringLiteral("http"));
        url.setHost(m_host);
        url.setPath(QLatin1Char('/') + bucket + QLatin1Char('/') + objectKey, QUrl::DecodedMode);
    } else {
        url.setScheme(QStringLiteral("https"));
        url.setHost(bucket + QLatin1Char('.') + m_host);
        url.setPath(QLatin1Char('/') + objectKey, QUrl::DecodedMode);
    }
    url.setPort(m_port);
    return url;
}

// The store builds the same text from the request it receives, so order, line breaks and case must
// match to the byte. Names are lower-cased and trimmed before sorting, since sorting first could
// give another order. The resource is appended without a line break after it.
QByteArray ObjectStorageClient::stringToSign(const QByteArray &verb, const QByteArray &contentMd5,
                                             const QByteArray &contentType, const QByteArray &date,
                                             const QList<QPair<QByteArray, QByteArray>> &storeHeaders,
                                             const QString &canonicalResource)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &h : storeHeaders)
        headers.append({h.first.toLower().trimmed(), h.second.trimmed()});
    std::sort(headers.begin(), headers.end());
    QByteArray text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto &h : headers)
        text += h.first + ':' + h.second + '\n';
    return text + canonicalResource.toUtf8();
}

// Resets what the previous upload left behind, then validates. Problems found here are still
// reported through the completion, so the return value is false only for a client that is busy.
bool ObjectStorageClient::resumableUpload(const ResumableUploadRequest &request, Completion completion)
{
    if (m_state != State::Idle)
        return false;
    m_request = request;
    m_completion = std::move(completion);
    m_uploadId.clear();
    m_etags.clear();
    m_attempt = 0;
    m_partNumber = 0;

    QString error;
    if (objectUrl(request.bucket, request.objectKey).isEmpty())
        error = QStringLiteral("unusable endpoint, bucket or object key");
    else if (request.partSize <= 0)
        error = QStringLiteral("bad part size");
    m_file.close();
    m_file.setFileName(request.filePath);
    if (error.isEmpty() && !m_file.open(QIODevice::ReadOnly))
        error = QStringLiteral("cannot read the file");
    // Set before the error is scheduled: finish() ignores calls in the Idle state and would
    // swallow it, and a second upload must be turned away meanwhile.
    m_state = State::Initiating;
    if (!error.isEmpty()) {
        // Reported after this call returns, like every other outcome.
        QTimer::singleShot(0, this, [this, error] { finish(error); });
        return true;
    }
    m_fileSize = m_file.size();
    // Rounds up: 1,300,000 bytes in parts of 524,288 give 3 parts, the last one 251,424 bytes
    // long. An empty file still gets one empty part, so there is an ETag to complete with.
    m_partCount = int(qMax<qint64>(1, (m_fileSize + request.partSize - 1) / request.partSize));
    m_deadline.start(m_settings.resourceTimeoutMs);
    // Deferred because sendCurrent() can fail at once, for example without credentials, and the
    // completion must not run inside this call.
    QTimer::singleShot(0, this, [this] {
        if (m_state == State::Initiating && !m_reply)
            sendCurrent();
    });
    return true;
}

// Builds, signs and sends one request for the current object; null means that the key id or secret
// is missing. The provider is asked on each call, so a retry is signed with whatever it returns
// then and with a new date.
QNetworkReply *ObjectStorageClient::sendSigned(const QByteArray &verb, const QString &subresources,
                                               const QByteArray &contentType, const QByteArray &body)
{
    const ObjectStorageCredentials credentials = m_credentials ? m_credentials() : ObjectStorageCredentials{};
    if (credentials.accessKeyId.isEmpty() || credentials.accessKeySecret.isEmpty())
        return nullptr;

    QUrl url = objectUrl(m_request.bucket, m_request.objectKey);
    // The subresources arrive percent-encoded already; StrictMode keeps them so.
    url.setQuery(subresources, QUrl::StrictMode);
    QNetworkRequest req(url);
    req.setTransferTimeout(m_settings.requestTimeoutMs);
    // The signature covers this bucket and key only, so a redirect is not followed; its 3xx status
    // ends the upload in onReplyFinished().
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    const QByteArray date = httpDate();
    const QByteArray contentMd5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
    QList<QPair<QByteArray, QByteArray>> storeHeaders;
    if (!credentials.securityToken.isEmpty())
        storeHeaders.append({kSecurityTokenHeader, credentials.securityToken.toUtf8()});

    // The signed resource names the bucket even when the address carries it in the host, and takes
    // the query decoded: an upload id "A+B/" travels as "A%2BB%2F" but is signed as "A+B/".
    QString resource = QLatin1Char('/') + m_request.bucket + QLatin1Char('/') + m_request.objectKey;
    if (!subresources.isEmpty())
        resource += QLatin1Char('?') + QUrl::fromPercentEncoding(subresources.toUtf8());
    const QByteArray signature =
        QMessageAuthenticationCode::hash(stringToSign(verb, contentMd5, contentType, date, storeHeaders, resource),
                                         credentials.accessKeySecret.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();

    // These must be the very values that went into the signature; changing one here alone makes
    // the store refuse the request.
    req.setRawHeader("Date", date);
    req.setRawHeader("Content-MD5", contentMd5);
    req.setRawHeader("Content-Type", contentType);
    for (const auto &h : storeHeaders)
        req.setRawHeader(h.first, h.second);
    req.setRawHeader("Authorization", kAuthScheme + ' ' + credentials.accessKeyId.toUtf8() + ':' + signature);
    return m_network->sendCustomRequest(req, verb, body);
}

// Sends the request for the current state from stored fields alone, which lets a retry simply call
// it again; a part is then read afresh from the file.
void ObjectStorageClient::sendCurrent()
{
    QNetworkReply *reply = nullptr;
    const QByteArray octets = QByteArrayLiteral("application/octet-stream");
    const QString uploadId = QString::fromLatin1(QUrl::toPercentEncoding(m_uploadId));
    switch (m_state) {
    case State::Idle:
        return;
    case State::Initiating:
        reply = sendSigned("POST", QStringLiteral("uploads"), octets, QByteArray());
        break;
    case State::UploadingPart: {
        // Part numbers start at 1, so part 3 begins at 2 * 524,288 = 1,048,576.
        const qint64 offset = qint64(m_partNumber - 1) * m_request.partSize;
        if (!m_file.seek(offset)) {
            finish(QStringLiteral("cannot read the file"));
            return;
        }
        const QByteArray part = m_file.read(qMin(m_request.partSize, m_fileSize - offset));
        // A short read means that the file shrank or failed after its size was taken; the upload
        // ends without a retry.
        if (part.size() != qMin(m_request.partSize, m_fileSize - offset)) {
            finish(QStringLiteral("cannot read the file"));
            return;
        }
        reply = sendSigned("PUT", QStringLiteral("partNumber=%1&uploadId=%2").arg(m_partNumber).arg(uploadId),
                           octets, part);
        break;
    }
    case State::Completing: {
        QByteArray xml;
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement(QStringLiteral("CompleteMultipartUpload"));
        // m_etags holds one entry per stored part in sending order, so the index plus one is the
        // part number.
        for (int i = 0; i < m_etags.size(); ++i) {
            writer.writeStartElement(QStringLiteral("Part"));
            writer.writeTextElement(QStringLiteral("PartNumber"), QString::number(i + 1));
            writer.writeTextElement(QStringLiteral("ETag"), QString::fromLatin1(m_etags.at(i)));
            writer.writeEndElement();
        }
        writer.writeEndElement();
        reply = sendSigned("POST", QStringLiteral("uploadId=%1").arg(uploadId),
                           QByteArrayLiteral("application/xml"), xml);
        break;
    }
    }
    if (!reply) {
        finish(QStringLiteral("no credentials"));
        return;
    }
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

// Handles the end of the current request: a failure is retried or reported, a success stores what
// later requests need and sends the next one.
void ObjectStorageClient::onReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects carry no Qt error under the manual policy, hence the separate status check. No
    // status at all or a 5xx may pass and is retried; a 4xx such as a refused signature would only
    // repeat itself.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        if (status == 0 || status >= 500)
            retryOrFail(describeFailure(reply, body));
        else
            finish(describeFailure(reply, body));
        return;
    }

    switch (m_state) {
    case State::Idle:
        return;
    case State::Initiating:
        m_uploadId = xmlElementText(body, QStringLiteral("UploadId"));
        if (m_uploadId.isEmpty()) {
            retryOrFail(QStringLiteral("no upload id in the answer"));
            return;
        }
        m_state = State::UploadingPart;
        m_partNumber = 1;
        break;
    case State::UploadingPart: {
        // Kept exactly as received, including any quotes, because the completing request hands it
        // back.
        const QByteArray etag = reply->rawHeader("ETag");
        if (etag.isEmpty()) {
            retryOrFail(QStringLiteral("no ETag for part %1").arg(m_partNumber));
            return;
        }
        m_etags.append(etag);
        if (m_partNumber < m_partCount) {
            ++m_partNumber;
        } else {
            m_state = State::Completing;
        }
        break;
    }
    case State::Completing:
        // A 200 status alone does not prove success here, as the body may hold an error document.
        // An error code InternalError would be reported as "HTTP 200 InternalError".
        if (xmlRootName(body) != QLatin1String("CompleteMultipartUploadResult")) {
            finish(describeFailure(reply, body));
            return;
        }
        finish(QString());
        return;
    }
    // The retry budget belongs to one request, so each step that succeeds gives the next a full
    // one.
    m_attempt = 0;
    sendCurrent();
}

// With maxRetries at 3 a request goes out at most four times: once, then three retries without a
// delay between them.
void ObjectStorageClient::retryOrFail(const QString &error)
{
    if (m_attempt >= m_settings.maxRetries) {
        finish(error);
        return;
    }
    ++m_attempt;
    qCWarning(lcApp).noquote() << QStringLiteral("object storage: retry %1 after %2").arg(m_attempt).arg(error);
    QTimer::singleShot(0, this, [this] {
        // The deadline may have ended the upload before this timer fires.
        if (m_state != State::Idle && !m_reply)
            sendCurrent();
    });
}

void ObjectStorageClient::abortReply()
{
    // abort() emits finished() at once; clearing m_reply and disconnecting first keeps that from
    // being taken for a failed request and retried.
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ObjectStorageClient::finish(const QString &error)
{
    if (m_state == State::Idle)
        return;
    // The state is reset and the completion moved to a local before the call, so the callback may
    // start another upload on this client or delete it.
    m_state = State::Idle;
    m_deadline.stop();
    m_file.close();
    if (!error.isEmpty())
        qCWarning(lcApp).noquote() << QStringLiteral("object storage: upload failed: %1").arg(error);
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(error); // may destroy this client: nothing follows
}
