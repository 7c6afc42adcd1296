#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Finds out once per launch whether a newer version is published. While the store lists
// this application at "1.1.5" or lower (or was never asked), the store's lookup service is
// asked first; the upgrade manifest ("version", "downloadUrl", "releaseNotes") is read
// only once the store lists a higher version. The version found decides the price flag
// and whether the update window is offered. Any failure ends the check silently.
// Lives on the GUI thread; answers are handled there.
class VersionCheck : public QObject
{
public:
    using Completion = std::function<void(const QString &version, const QVariantMap &manifest)>;

    explicit VersionCheck(QObject *parent = nullptr);
    ~VersionCheck() override;

    void checkOnlineVersion(Completion completion);
    // Stores the version, applies the price rule and offers the update when it is newer.
    void updateOnlineVersion(const QString &version, const QVariantMap &manifest);
    // Queues the update window for the manifest (nothing without a "version" text).
    void showUpdatePrompt(const QVariantMap &manifest);
    // Deletes installers of earlier updates from the data folder.
    static void removeOldInstallers();

    // Addresses of the manifest and of the store's lookup service (configuration by default).
    void setManifestUrl(const QUrl &url) { m_manifestUrl = url; }
    void setStoreLookupUrl(const QUrl &url) { m_storeLookupUrl = url; }
    void setStoreAppId(qint64 id) { m_storeAppId = id; }

    // Dotted numbers with one to four parts.
    static bool isAcceptableVersion(const QString &version);

private:
    void fetchManifest(Completion completion);
    QNetworkReply *get(QUrl url);

    QNetworkAccessManager *m_network = nullptr; // made with the first request
    QUrl m_manifestUrl;
    QUrl m_storeLookupUrl;
    qint64 m_storeAppId = 0;
};
