#include "Shell/Update/ZebUpdateDownloadObject.h"

#include "Shell/AppLogging.h"
#include "DataRoot.h"
#include "Shell/OrvalisConfig.h"
#include "Log/ZNPathManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <utility>


ZebUpdateDownloadObject &ZebUpdateDownloadObject::shared()
{
    static QPointer<ZebUpdateDownloadObject> instance;
    if (!instance)
        instance = new ZebUpdateDownloadObject(QCoreApplication::instance());
    return *instance;
}

ZebUpdateDownloadObject::ZebUpdateDownloadObject(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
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
    m_file = new QSaveFile(*path, this);
    if (!m_file->open(QIODevice::WriteOnly)) {
        qCWarning(lcUpdate).noquote() << "写入本地文件错误" << m_file->errorString();
        fail(QStringLiteral("写入本地文件错误"));
        return;
    }

    m_network->setProxy(OrvalisConfig::isLoopbackHost(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                  : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply && m_file && m_file->write(reply->readAll()) < 0)
            reply->abort();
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
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    if (m_file) {
        // Nothing of the unfinished installer stays next to its final place.
        m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
    }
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
    if (reply->error() != QNetworkReply::NoError || status != 200 || !m_file) {
        if (m_file)
            m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
        fail(status ? QStringLiteral("下载失败 (HTTP %1)").arg(status) : QStringLiteral("下载失败"));
        return;
    }
    m_file->write(reply->readAll());
    const bool moved = m_file->commit();
    const QString error = m_file->errorString();
    delete m_file;
    m_file = nullptr;
    if (!moved) {
        qCWarning(lcUpdate).noquote() << "写入本地文件错误" << error;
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
