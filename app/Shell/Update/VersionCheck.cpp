/*
 * Asks over the network which version is published, filters the answer and acts on it.
 * checkOnlineVersion goes to the store's lookup first unless the stored store version already
 * passes the gate, then fetchManifest reads the manifest and hands version and manifest to the
 * completion. The check itself stores no online version and opens no window; updateOnlineVersion
 * does that when called with the result. Both requests go through get and answerBody, which turn a
 * refused address, a network error or a bad status into a null reply or an empty body, and on
 * those the completion is not called.
 */
#include "Shell/Update/VersionCheck.h"

#include "Shell/OrvalisConfig.h"
#include "Log/ZNPathManager.h"
#include "Kit/ZebHelpers.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Shell/ZebShowPrice.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"
#include "Shell/Update/ZebUpdateWindow.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QString kStoreGate = QStringLiteral("1.1.5");

// The body of a successful answer; empty on any error.
QByteArray answerBody(QNetworkReply *reply)
{
    // The status is tested as well because a reply without a network error can still carry another
    // success code, such as 204. The empty result parses to a null document, so callers meet it as
    // missing fields.
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return {};
    return reply->readAll();
}

} // namespace

// The configured addresses are copied once here; a setter changes what the next request uses, not
// one under way.
VersionCheck::VersionCheck(QObject *parent)
    : QObject(parent), m_manifestUrl(OrvalisConfig::updateManifestUrl()),
      m_storeLookupUrl(OrvalisConfig::storeLookupUrl()), m_storeAppId(OrvalisConfig::storeAppId())
{
}

VersionCheck::~VersionCheck() = default;

bool VersionCheck::isAcceptableVersion(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    return pattern.match(version).hasMatch();
}

QNetworkReply *VersionCheck::get(QUrl url)
{
    // Callers must check for null: no reply exists then, so no finished signal would ever come.
    if (!OrvalisConfig::isAllowedHttpUrl(url))
        return nullptr;
    // Made with the first request: the check itself runs after the first window, and setting
    // up the network access when the delegate is made would delay that window.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // The manager is shared by both kinds of request, so the proxy is set anew before each one; a
    // loopback host is reached directly.
    m_network->setProxy(OrvalisConfig::isLoopbackHost(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                  : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // In milliseconds: a transfer that stalls for 30 seconds is aborted and ends as an error, so
    // finished still arrives.
    request.setTransferTimeout(30000);
    return m_network->get(request);
}

void VersionCheck::checkOnlineVersion(Completion completion)
{
    if (isVersionOlderThan(kStoreGate, ZebLiveAppInfo::appStoreVersion())) {
        fetchManifest(std::move(completion));
        return;
    }
    QUrl url = m_storeLookupUrl;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("id"), QString::number(m_storeAppId));
    url.setQuery(query);
    QNetworkReply *reply = get(url);
    if (!reply)
        return;
    // With this object as context, the handler is dropped if the object goes first. The early
    // deleteLater covers every return below, and the reply stays readable until control is back in
    // the event loop.
    connect(reply, &QNetworkReply::finished, this, [this, reply, completion] {
        reply->deleteLater();
        const QJsonDocument document = QJsonDocument::fromJson(answerBody(reply));
        const QJsonValue results = document.object().value(QLatin1String("results"));
        if (!results.isArray())
            return;
        for (const QJsonValue &entry : results.toArray()) {
            const QJsonValue trackId = entry.toObject().value(QLatin1String("trackId"));
            const QJsonValue version = entry.toObject().value(QLatin1String("version"));
            // JSON numbers are doubles. toInteger gives 0 for a fraction, so 12.5 is compared with
            // 0 and refused instead of being rounded to an id.
            const bool sameApp = trackId.isDouble() && trackId.toDouble() == double(trackId.toInteger())
                                 && trackId.toInteger() == m_storeAppId;
            if (!sameApp || !version.isString() || version.toString().isEmpty())
                continue;
            // Stored whether or not it passes the gate. The first usable entry decides, and later
            // ones are not looked at.
            ZebLiveAppInfo::setAppStoreVersion(version.toString());
            if (isVersionOlderThan(kStoreGate, version.toString()))
                fetchManifest(completion);
            return;
        }
    });
}

void VersionCheck::fetchManifest(Completion completion)
{
    QUrl url = m_manifestUrl;
    QUrlQuery query(url);
    // The seconds in "ts" make the address differ between checks, so a cache keyed by address does
    // not answer with an older manifest. Query items already in the address are kept.
    query.addQueryItem(QStringLiteral("ts"), QString::number(QDateTime::currentSecsSinceEpoch()));
    url.setQuery(query);
    QNetworkReply *reply = get(url);
    if (!reply)
        return;
    connect(reply, &QNetworkReply::finished, this, [reply, completion] {
        reply->deleteLater();
        const QJsonObject manifest = QJsonDocument::fromJson(answerBody(reply)).object();
        const QJsonValue version = manifest.value(QLatin1String("version"));
        // A version that is not plain dotted numbers is no version: nothing is stored or shown.
        if (manifest.isEmpty() || !version.isString() || !isAcceptableVersion(version.toString()))
            return;
        if (completion)
            completion(version.toString(), manifest.toVariantMap());
    });
}

void VersionCheck::updateOnlineVersion(const QString &version, const QVariantMap &manifest)
{
    // Written only on a change, while the price rule below runs for every version, also one that
    // is not newer.
    if (version != ZebLiveAppInfo::onlineVersion())
        ZebLiveAppInfo::setOnlineVersion(version);
    applyPriceRule(version);
    if (isVersionNewerThan(version, ZebLiveAppInfo::appVersion()))
        showUpdatePrompt(manifest);
}

void VersionCheck::showUpdatePrompt(const QVariantMap &manifest)
{
    const QVariant version = manifest.value(QStringLiteral("version"));
    // The type is tested, not the text, because a JSON number would also convert to a string.
    if (version.typeId() != QMetaType::QString)
        return;
    // Queued, so the window is built from the event loop after the caller has returned, and not at
    // all if this object is gone by then.
    QMetaObject::invokeMethod(
        this, [version = version.toString(), manifest] { ZebUpdateWindow::show(version, manifest); },
        Qt::QueuedConnection);
}

void VersionCheck::removeOldInstallers()
{
    ZNPathManager &paths = ZNPathManager::sharedManager();
    const QString folder = paths.documentDirectory();
    const std::optional<QStringList> names = paths.filesAtPath(folder);
    if (!names)
        return;
    for (const QString &name : *names) {
        // Two name patterns count. "install_ZebCastMac_1.2.0.dmg" goes through the second, whose
        // extensions come from the list installerPath names files with;
        // "install_ZebCastMac_1.2.0.txt" stays. The version in the name is not compared, so a
        // match is removed whatever its age.
        bool installer = name.contains(QLatin1String("Orvalis_")) && name.endsWith(QLatin1String("_Mac.pkg"));
        if (name.startsWith(QLatin1String("install_ZebCastMac_"))) {
            for (const QString &extension : ZebUpdateDownloadObject::installerExtensions())
                installer = installer || name.endsWith(QLatin1Char('.') + extension);
        }
        if (installer)
            paths.removeFolderOrFile(folder + QLatin1Char('/') + name);
    }
}
