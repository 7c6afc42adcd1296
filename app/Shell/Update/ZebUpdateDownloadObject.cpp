#include "Shell/Update/ZebUpdateDownloadObject.h"

#include "Media/EndReply.h"
#include "Shell/AppLogging.h"
#include "Shell/Update/InstallerFileWriter.h"
#include "DataRoot.h"
#include "Shell/OrvalisConfig.h"
#include "Log/ZNPathManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <utility>


namespace {

QPointer<ZebUpdateDownloadObject> &sharedInstance()
{
    static QPointer<ZebUpdateDownloadObject> instance;
    return instance;
}

// The reply keeps at most this much of the body; beyond it the transfer waits for the reply to be
// read, so a disk slower than the network holds the server back instead of filling memory.
constexpr qint64 kReplyBufferBytes = 4 << 20;
// Pieces handed to the writer, and how much may wait there to be written.
constexpr qint64 kPieceBytes = 1 << 20;
constexpr qint64 kUnwrittenBytes = 8 << 20;

} // namespace

ZebUpdateDownloadObject &ZebUpdateDownloadObject::shared()
{
    QPointer<ZebUpdateDownloadObject> &instance = sharedInstance();
    if (!instance)
        instance = new ZebUpdateDownloadObject(QCoreApplication::instance());
    return *instance;
}

void ZebUpdateDownloadObject::endShared() { delete sharedInstance().data(); }

ZebUpdateDownloadObject::ZebUpdateDownloadObject(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

ZebUpdateDownloadObject::~ZebUpdateDownloadObject()
{
    cancel();
    // Joins the writer once it has dropped what it had of the download.
    m_writer.reset();
}

InstallerFileWriter &ZebUpdateDownloadObject::writer()
{
    if (!m_writer) {
        InstallerFileWriter::Reports reports;
        reports.written = [this](quint64 job, qint64 bytes) { onWritten(job, bytes); };
        reports.failed = [this](quint64 job, const QString &error) { onWriteFailed(job, error); };
        reports.committed = [this](quint64 job, const QString &error) { onCommitted(job, error); };
        m_writer = std::make_unique<InstallerFileWriter>(this, std::move(reports));
    }
    return *m_writer;
}

const QStringList &ZebUpdateDownloadObject::installerExtensions()
{
    static const QStringList extensions{QStringLiteral("deb"), QStringLiteral("AppImage"), QStringLiteral("dmg"),
                                        QStringLiteral("pkg")};
    return extensions;
}

std::optional<QString> ZebUpdateDownloadObject::installerPath(const QVariantMap &info)
{
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    const QVariant version = info.value(QStringLiteral("version"));
    const QVariant address = info.value(QStringLiteral("downloadUrl"));
    if (version.typeId() != QMetaType::QString || address.typeId() != QMetaType::QString
        || !versionPattern.match(version.toString()).hasMatch())
        return std::nullopt;
    const QString suffix = QFileInfo(QUrl(address.toString()).path()).suffix();
    QString extension;
    for (const QString &allowed : installerExtensions()) {
        if (suffix.compare(allowed, Qt::CaseInsensitive) == 0)
            extension = allowed;
    }
    if (extension.isEmpty())
        return std::nullopt;
    const QString folder = ZNPathManager::sharedManager().createFolderWithSuffix(QString());
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = DataRoot::resolveInside(
        folder, QStringLiteral("install_ZebCastMac_") + version.toString() + QLatin1Char('.') + extension);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void ZebUpdateDownloadObject::download(const QVariantMap &info, ProgressHandler progress, CompleteHandler complete,
                                       FailureHandler failed)
{
    cancel();

    m_onlineInfo = info;
    m_progressHandler = std::move(progress);
    m_completeHandler = std::move(complete);
    m_failureHandler = std::move(failed);

    const std::optional<QString> path = installerPath(info);
    if (!path) {
        fail(QStringLiteral("版本信息无效"));
        return;
    }
    if (QFileInfo(*path).isFile()) {
        // This call's own handlers answer, and only while no later download has replaced it;
        // none of them stays behind in this long-lived object.
        QTimer::singleShot(0, this, [this, generation = m_generation, progress = std::exchange(m_progressHandler, {}),
                                     complete = std::exchange(m_completeHandler, {})] {
            if (generation != m_generation)
                return;
            if (progress)
                progress(1.0);
            if (complete)
                complete();
        });
        m_failureHandler = nullptr;
        return;
    }
    const QUrl url(info.value(QStringLiteral("downloadUrl")).toString(), QUrl::StrictMode);
    if (!OrvalisConfig::isAllowedHttpUrl(url)) {
        fail(QStringLiteral("下载地址无效"));
        return;
    }
    // The file is made, written and moved into place on the writer's thread; a file that
    // cannot be made ends the download when the writer says so.
    m_job = m_generation;
    m_unwritten = 0;
    writer().begin(m_job, *path);

    m_network->setProxy(OrvalisConfig::isLoopbackHost(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                  : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(kReplyBufferBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            handOver(reply, false);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply == m_reply && m_progressHandler)
            m_progressHandler(total > 0 ? double(received) / double(total) : -1.0);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            onFinished();
        reply->deleteLater();
    });
}

void ZebUpdateDownloadObject::cancel()
{
    if (QNetworkReply *old = m_reply) {
        m_reply = nullptr;
        endReply(old, this);
    }
    if (m_job != 0) {
        // Nothing of the unfinished installer stays next to its final place.
        m_writer->discard(m_job);
        m_job = 0;
    }
    m_unwritten = 0;
    // An answer still queued for an earlier download is dropped: it belongs to another caller.
    ++m_generation;
    m_progressHandler = nullptr;
    m_completeHandler = nullptr;
    m_failureHandler = nullptr;
}

void ZebUpdateDownloadObject::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || m_job == 0) {
        if (m_job != 0)
            m_writer->discard(m_job);
        m_job = 0;
        fail(status ? QStringLiteral("下载失败 (HTTP %1)").arg(status) : QStringLiteral("下载失败"));
        return;
    }
    // The rest of the body goes to the writer, which moves the file into place after it; the
    // download is complete once it has.
    handOver(reply, true);
    m_writer->commit(m_job);
}

void ZebUpdateDownloadObject::handOver(QNetworkReply *reply, bool everything)
{
    while (reply->bytesAvailable() > 0 && (everything || m_unwritten < kUnwrittenBytes)) {
        // Each piece is the writer's once handed over: a snapshot nothing here changes.
        auto piece = std::make_shared<const QByteArray>(reply->read(kPieceBytes));
        if (piece->isEmpty())
            return;
        m_unwritten += piece->size();
        m_writer->append(m_job, std::move(piece));
    }
}

void ZebUpdateDownloadObject::onWritten(quint64 job, qint64 bytes)
{
    if (job != m_job)
        return;
    m_unwritten -= bytes;
    if (m_reply)
        handOver(m_reply, false);
}

void ZebUpdateDownloadObject::onWriteFailed(quint64 job, const QString &error)
{
    if (job != m_job)
        return;
    m_job = 0;
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        endReply(reply, this);
    }
    qCWarning(lcUpdate).noquote() << QStringLiteral("写入本地文件错误: %1").arg(error);
    fail(QStringLiteral("写入本地文件错误"));
}

void ZebUpdateDownloadObject::onCommitted(quint64 job, const QString &error)
{
    if (job != m_job)
        return;
    m_job = 0;
    if (!error.isEmpty()) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("写入本地文件错误: %1").arg(error);
        fail(QStringLiteral("写入本地文件错误"));
        return;
    }
    CompleteHandler complete = std::move(m_completeHandler);
    ProgressHandler progress = std::move(m_progressHandler);
    m_completeHandler = nullptr;
    m_progressHandler = nullptr;
    m_failureHandler = nullptr;
    if (progress)
        progress(1.0);
    if (complete)
        complete();
}

void ZebUpdateDownloadObject::fail(const QString &reason)
{
    // Reported from the event loop, never from inside download().
    QTimer::singleShot(0, this, [this, reason, generation = m_generation, failed = m_failureHandler] {
        if (failed && generation == m_generation)
            failed(reason);
    });
}
