/*
 * Uploads go in two steps: uploadImage asks the service for form credentials, and a FormTransfer
 * then posts the image to the host named in the answer. The answer passes through
 * ZebUploadForm::fromAnswer and requestUrl first, so nothing is sent unless both the fields and
 * the host hold up. The multipart body is built on a pool thread and queued back to the transfer,
 * which posts it, judges the reply and reports through the caller's closures. The steps hand over
 * copies of their data, so the uploader itself may be gone by then.
 */
#include "Authoring/ZebFileUploader.h"

#include "JsonNumber.h"
#include "Shell/OrvalisConfig.h"
#include "APIHelper/ZNAPIHelper.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QUuid>

#include <cmath>

Q_LOGGING_CATEGORY(lcFileUploader, "orvalis.authoring.upload", QtInfoMsg)

namespace {

// Parts of the object key end up in a header line of the body and in the image's address:
// no quotes, backslashes or control characters, and no part that an address would rewrite.
bool isSafeKeyPart(const QString &part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (const QChar c : part) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// A form value is written between a header line and a boundary line: a line break would
// let the service's text add lines (or fields) of its own to the body.
bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

// Tells a missing value from an empty one: an absent key yields an invalid QVariant and so
// nothing, while an empty text is returned as it is. Numbers are not converted to text.
std::optional<QString> text(const QVariantMap &data, const char *key)
{
    const QVariant value = data.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The host (and for loopback the port) of a host text without scheme; nothing when the text
// holds more than that.
std::optional<QUrl> hostOnly(const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    // The leading "//" makes QUrl read the text as an authority. Without it "store:8080" would be
    // taken for a scheme and a path instead of host "store" with port 8080.
    const QUrl parsed(QStringLiteral("//") + host, QUrl::StrictMode);
    // Even a lone trailing slash counts as a path, so "store/" is refused.
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.path().isEmpty() || !parsed.userInfo().isEmpty()
        || parsed.hasQuery() || parsed.hasFragment())
        return std::nullopt;
    return parsed;
}

// The text field: boundary line, disposition, empty line, value.
void appendField(QByteArray &body, const QString &boundary, const QString &name, const QString &value)
{
    body += "--" + boundary.toUtf8() + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    // In the multipart format the line break before a boundary belongs to that boundary, so this
    // one is not part of the value.
    body += value.toUtf8() + "\r\n";
}

// The image bytes go in raw, without any transfer encoding, so the boundary must not occur in
// them. The file name stands between quotes, which isSafeKeyPart has kept out of the key.
void appendFile(QByteArray &body, const QString &boundary, const QString &fileName, const QByteArray &data)
{
    body += "--" + boundary.toUtf8() + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body += data;
    body += "\r\n";
}

void appendClosingBoundary(QByteArray &body, const QString &boundary)
{
    // The two extra dashes after the boundary mark the end of the whole body.
    body += "--" + boundary.toUtf8() + "--\r\n";
}

// One transfer: owns its network access and deletes itself once it has reported, so it
// needs nothing of the uploader that started it.
class FormTransfer : public QObject
{
public:
    // Being a child of the application object keeps the transfer alive independently of the
    // uploader, and lets it be destroyed with the application if no reply has come by then.
    FormTransfer(QUrl target, QUrl result, QString fileID, int timeoutMs, ZebFileUploader::Completion completion,
                 ZebFileUploader::Failure failure)
        : QObject(QCoreApplication::instance()), m_target(std::move(target)), m_result(std::move(result)),
          m_fileID(std::move(fileID)), m_timeoutMs(timeoutMs), m_completion(std::move(completion)),
          m_failure(std::move(failure))
    {
    }

    // Must run on the thread this object lives in, because the network manager becomes its child.
    // `boundary` has to be the one `body` was built with, or the receiver cannot split the parts.
    void postImage(const QByteArray &body, const QString &boundary)
    {
        m_network = new QNetworkAccessManager(this);
        // A configured proxy would look for the loopback address on its own machine.
        if (OrvalisConfig::isLoopbackHost(m_target.host()))
            m_network->setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(m_target);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("multipart/form-data; boundary=") + boundary.toUtf8());
        // When the time runs out Qt aborts the reply, which still emits finished(), so a time-out
        // takes the same path as any other failure.
        request.setTransferTimeout(m_timeoutMs);
        // A redirect would carry the signed form elsewhere: it counts as an answer, not a hop.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_network->post(request, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { handleUploadResponse(reply); });
    }

private:
    void handleUploadResponse(QNetworkReply *reply)
    {
        // The reply is still emitting its signal here, so it may not be deleted directly.
        reply->deleteLater();
        // Without an HTTP answer the attribute is invalid and reads as 0, which is what the log
        // line then shows.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply is already closed and cannot be read.
        const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
        // The form asks for status 200 on success; an error answer may well come without a body.
        const bool ok = reply->error() == QNetworkReply::NoError && status == 200 && body.isEmpty();
        if (!ok) {
            qCWarning(lcFileUploader).noquote()
                << QStringLiteral("cover upload failed: network error %1, HTTP %2, %3 bytes of answer")
                       .arg(int(reply->error()))
                       .arg(status)
                       .arg(body.size());
        }
        deliverResult(ok);
    }

    void deliverResult(bool ok)
    {
        // Held by this frame, the closures and what they capture stay alive while they run and are
        // released on return.
        const auto completion = std::move(m_completion);
        const auto failure = std::move(m_failure);
        deleteLater();
        if (ok) {
            if (completion)
                completion(true, m_result.toString(QUrl::FullyEncoded), m_fileID);
        } else if (failure) {
            failure();
        }
    }

    QUrl m_target;
    // Worked out before the post, since a successful answer has an empty body and names no
    // address.
    QUrl m_result;
    QString m_fileID;
    int m_timeoutMs;
    ZebFileUploader::Completion m_completion;
    ZebFileUploader::Failure m_failure;
    // Null until postImage; freed as a child of the transfer.
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace

std::optional<ZebUploadForm> ZebUploadForm::fromAnswer(const QVariantMap &message)
{
    const QVariant v = message.value(QStringLiteral("v"));
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant dataValue = v.toMap().value(QStringLiteral("data"));
    if (dataValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap data = dataValue.toMap();
    const auto accessid = text(data, "accessid");
    const auto dir = text(data, "dir");
    const auto host = text(data, "host");
    const auto name = text(data, "name");
    const auto policy = text(data, "policy");
    const auto signature = text(data, "signature");
    const auto fileID = JsonNumber::wholeInt64(data.value(QStringLiteral("fileID")));
    // Presence and type are settled here; an empty name or dir gets past this line and is refused
    // by the key checks below.
    if (!accessid || !dir || !host || !name || !policy || !signature || !fileID)
        return std::nullopt;
    // name and dir need no line break test of their own: isSafeKeyPart refuses carriage return and
    // line feed as control characters. The log names the field but not its value.
    for (const auto &[key, value] : {std::pair{"policy", *policy}, std::pair{"signature", *signature},
                                     std::pair{"accessid", *accessid}}) {
        if (hasLineBreak(value)) {
            qCWarning(lcFileUploader) << "cover upload refused: the form credential" << key << "holds a line break";
            return std::nullopt;
        }
    }
    // The name is the last segment of the key, so a slash in it would add a directory level.
    if (!isSafeKeyPart(*name) || name->contains(QLatin1Char('/')))
        return std::nullopt;
    // Empty parts are kept by split: "a//b" gives "a", "" and "b" and is refused, as is a dir that
    // starts or ends with a slash.
    for (const QString &part : dir->split(QLatin1Char('/'))) {
        if (!isSafeKeyPart(part))
            return std::nullopt;
    }
    return ZebUploadForm{*accessid, *dir, *host, *name, *policy, *signature, QString::number(*fileID)};
}

// For dir "a/b" and name "c" this is "a/b/c.jpg". The form's key field and resultUrl both take it
// from here, which keeps the stored object and the reported address in step.
QString ZebUploadForm::objectKey() const
{
    return dir + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

ZebFileUploader::ZebFileUploader(QObject *parent) : ZebFileUploader(Dependencies{}, parent) {}

ZebFileUploader::ZebFileUploader(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

// The lambdas capture copies and not `this`, and the helpers they call are static; using a member
// here would tie the upload to the uploader's lifetime.
void ZebFileUploader::uploadImage(const QByteArray &jpeg, Completion completion, Failure failure)
{
    // Both closures are shared by the answer and the time-out of the request; only one of
    // those ever runs.
    ZNAPIHelper::getUploadAuthWithParameters(
        {{QStringLiteral("type"), QStringLiteral("jpg")}},
        [jpeg, completion, failure, dependencies = m_dependencies](const ZNRequestItem &, bool success,
                                                                  const QVariantMap &message) {
            const std::optional<ZebUploadForm> form = success ? ZebUploadForm::fromAnswer(message) : std::nullopt;
            // No form gives an invalid address, so refused credentials, a bad answer and a foreign
            // host all leave through the branch below.
            const QUrl target = form ? requestUrl(form->host) : QUrl();
            if (!target.isValid()) {
                if (!success)
                    qCWarning(lcFileUploader) << "cover upload: the service refused the form credentials";
                else
                    qCWarning(lcFileUploader) << "cover upload: unusable form credentials";
                if (failure)
                    failure();
                return;
            }
            // Created here and not in the pool job, because an object belongs to the thread that
            // makes it and the transfer has to live on the GUI thread.
            auto *transfer = new FormTransfer(target, resultUrl(*form), form->fileID, dependencies.transferTimeoutMs,
                                              completion, failure);
            const QString boundary = dependencies.makeBoundary();
            // The image is copied into the body off the GUI thread.
            QThreadPool::globalInstance()->start([transfer, form = *form, jpeg, boundary] {
                QByteArray body = formBody(form, jpeg, boundary);
                // The pool thread uses the transfer merely as the receiver of a queued call;
                // postImage runs on the transfer's own thread.
                QMetaObject::invokeMethod(
                    transfer, [transfer, body = std::move(body), boundary] { transfer->postImage(body, boundary); },
                    Qt::QueuedConnection);
            });
        },
        [failure](const ZNRequestItem &) {
            qCWarning(lcFileUploader) << "cover upload: no answer to the credential request";
            if (failure)
                failure();
        });
}

QByteArray ZebFileUploader::formBody(const ZebUploadForm &form, const QByteArray &jpeg, const QString &boundary)
{
    const QString key = form.objectKey();
    QByteArray body;
    // Room for the image, the two long values and about a kilobyte of headers and boundaries, so
    // that the image is not copied again as the body grows. A longer body still works.
    body.reserve(jpeg.size() + 1024 + form.policy.size() + form.signature.size());
    appendField(body, boundary, QStringLiteral("name"), form.name + QStringLiteral(".jpg"));
    appendField(body, boundary, QStringLiteral("key"), key);
    appendField(body, boundary, QStringLiteral("policy"), form.policy);
    appendField(body, boundary, QStringLiteral("OSSAccessKeyId"), form.accessid);
    // handleUploadResponse accepts no other status, so the two must change together.
    appendField(body, boundary, QStringLiteral("success_action_status"), QStringLiteral("200"));
    appendField(body, boundary, QStringLiteral("signature"), form.signature);
    // The file part comes last: object stores with this kind of form upload ignore fields that
    // follow it.
    appendFile(body, boundary, key, jpeg);
    appendClosingBoundary(body, boundary);
    return body;
}

QString ZebFileUploader::randomBoundary()
{
    // Nine characters plus a 36-character UUID make 45, within the 70 that multipart allows.
    return QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool ZebFileUploader::isStorageHost(const QString &host)
{
    const std::optional<QUrl> parsed = hostOnly(host);
    if (!parsed)
        return false;
    const QString name = parsed->host().toLower();
    if (OrvalisConfig::isLoopbackHost(name))
        return true;
    // Port -1 means that none was given. Loopback hosts have returned above and may use any port.
    if (parsed->port() != -1 && parsed->port() != 443)
        return false;
    // The leading dot makes the match begin at a label: with suffix "store.test", "a.store.test"
    // passes and "mystore.test" does not.
    QString suffix = OrvalisConfig::objectStorageDomainSuffix().toLower();
    if (!suffix.startsWith(QLatin1Char('.')))
        suffix.prepend(QLatin1Char('.'));
    // An unset suffix has become "." by now and matches nothing; the length test also refuses a
    // name that is just the suffix.
    return suffix.size() > 1 && name.size() > suffix.size() && name.endsWith(suffix);
}

QUrl ZebFileUploader::requestUrl(const QString &host)
{
    if (!isStorageHost(host))
        return {};
    // hostOnly cannot come back empty here, as isStorageHost has parsed the same text. A loopback
    // port is carried over.
    QUrl url = *hostOnly(host);
    url.setScheme(OrvalisConfig::isLoopbackHost(url.host()) ? QStringLiteral("http") : QStringLiteral("https"));
    url.setPath(QStringLiteral("/"));
    return url;
}

QUrl ZebFileUploader::resultUrl(const ZebUploadForm &form)
{
    QUrl url = requestUrl(form.host);
    // DecodedMode takes the key literally, so a percent sign in it is escaped: "a%20b" is sent as
    // "a%2520b" and names the same object.
    if (url.isValid())
        url.setPath(QLatin1Char('/') + form.objectKey(), QUrl::DecodedMode);
    return url;
}
