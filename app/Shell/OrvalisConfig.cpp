/*
 * Settings are looked up in the environment on each call and nothing is cached, so a changed
 * variable shows at the next call; the version strings are fixed at build time. Both URL checks
 * leave the scheme and host decision to ZNConfig::isAcceptableUrl.
 */
#include "Shell/OrvalisConfig.h"

#include "Common/ZNConfig.h"

#ifndef ORVALIS_APP_VERSION
#define ORVALIS_APP_VERSION "1.0.0"
#endif
#ifndef ORVALIS_BUILD_VERSION
#define ORVALIS_BUILD_VERSION "1"
#endif

namespace OrvalisConfig {

static QString envOr(const char *name, const QString &fallback)
{
    // Unset and set-to-nothing both read as empty, so neither can blank out a default.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString objectStorageDomainSuffix()
{
    return envOr("ORVALIS_OBJECT_STORAGE_DOMAIN", QStringLiteral(".objectstorage.orvalis.example"));
}

QUrl updateManifestUrl()
{
    return QUrl(envOr("ORVALIS_UPDATE_MANIFEST_URL",
                      QStringLiteral("https://static.orvalis.example/upgrade/zeb-cast-mac-version.json")));
}

QUrl storeLookupUrl()
{
    return QUrl(envOr("ORVALIS_STORE_LOOKUP_URL", QStringLiteral("https://store.orvalis.example/lookup")));
}

qint64 storeAppId()
{
    bool ok = false;
    // Unset, non-numeric or overflowing text clears `ok` and yields 100001; "0" or "-5" parses and
    // is returned as it stands.
    const qint64 id = qEnvironmentVariable("ORVALIS_STORE_APP_ID").toLongLong(&ok);
    return ok ? id : 100001;
}

QUrl writeReviewUrl()
{
    return QUrl(qEnvironmentVariable("ORVALIS_REVIEW_URL"));
}

QStringList webSignInHosts()
{
    QStringList hosts;
    // "One.example, ,two.example" gives "one.example" and "two.example"; a lone "," gives an empty
    // list, not the default.
    for (const QString &host : envOr("ORVALIS_WEB_SIGN_IN_HOSTS", QStringLiteral("open.weixin.example")).split(QLatin1Char(','))) {
        if (!host.trimmed().isEmpty())
            hosts << host.trimmed().toLower();
    }
    return hosts;
}

QString appVersion() { return QStringLiteral(ORVALIS_APP_VERSION); }
QString buildVersion() { return QStringLiteral(ORVALIS_BUILD_VERSION); }

bool isLoopbackHost(const QString &host)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    return ZNConfig::isAcceptableUrl(url, QString(), QStringLiteral("http"));
}

bool isAllowedHttpUrl(const QUrl &url)
{
    // An address carrying a user name or password is refused, even over https.
    return url.userInfo().isEmpty() && ZNConfig::isAcceptableUrl(url, QStringLiteral("https"), QStringLiteral("http"));
}

} // namespace OrvalisConfig
