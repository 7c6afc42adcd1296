/*
 * Serves the device identifier and the version texts from one process-wide record guarded by one
 * mutex. The identifier, online version and store version are read from QSettings when first asked
 * for and from memory afterwards; the setters write both places, so the two stay in step. The app
 * and build versions come from the configuration and are replaced only by the testing reset.
 */
#include "ZebLiveAppInfo.h"

#include "OrvalisConfig.h"

#include <QSettings>
#include <QUuid>

#include <mutex>
#include <optional>

namespace {

const QString kUUIDKey = QStringLiteral("ZebLiveAppInfo.UUID");
const QString kOnlineVersionKey = QStringLiteral("ZebOnlineVersionKey");
const QString kAppStoreVersionKey = QStringLiteral("ZebAppStoreVersionKey");

struct Values {
    std::mutex mutex;
    std::optional<QString> deviceUUID;
    std::optional<QString> onlineVersion;
    std::optional<QString> appStoreVersion;
    QString appVersion = OrvalisConfig::appVersion();
    QString buildVersion = OrvalisConfig::buildVersion();
};

Values &values()
{
    // Built on the first call, which is also when the configured versions are read; C++ makes this
    // initialisation thread-safe.
    static Values v;
    return v;
}

std::optional<QString> storedText(const QString &key)
{
    // A missing key gives an invalid variant, so absent and non-text values both end as nullopt,
    // while a stored empty text is returned as a value.
    const QVariant value = QSettings().value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void store(const QString &key, const QString &value)
{
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
}

} // namespace

QString ZebLiveAppInfo::deviceUUID()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    if (!v.deviceUUID) {
        const std::optional<QString> stored = storedText(kUUIDKey);
        // An empty stored identifier counts as none. The new one is saved at once, so the next run
        // finds the same identifier.
        if (stored && !stored->isEmpty()) {
            v.deviceUUID = stored;
        } else {
            v.deviceUUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            QSettings().setValue(kUUIDKey, *v.deviceUUID);
        }
    }
    return *v.deviceUUID;
}

QString ZebLiveAppInfo::onlineVersion()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    // The fallback is kept in memory but not stored. It reads the field directly because
    // appVersion() would lock the same non-recursive mutex again.
    if (!v.onlineVersion)
        v.onlineVersion = storedText(kOnlineVersionKey).value_or(v.appVersion);
    return *v.onlineVersion;
}

void ZebLiveAppInfo::setOnlineVersion(const QString &version)
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    store(kOnlineVersionKey, version);
    v.onlineVersion = version;
}

QString ZebLiveAppInfo::appStoreVersion()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    if (!v.appStoreVersion)
        v.appStoreVersion = storedText(kAppStoreVersionKey).value_or(QStringLiteral("1.0.0"));
    return *v.appStoreVersion;
}

void ZebLiveAppInfo::setAppStoreVersion(const QString &version)
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    store(kAppStoreVersionKey, version);
    v.appStoreVersion = version;
}

QString ZebLiveAppInfo::appVersion()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    return v.appVersion;
}

QString ZebLiveAppInfo::buildVersion()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    return v.buildVersion;
}

void ZebLiveAppInfo::resetForTesting(const QString &appVersion, const QString &buildVersion)
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    // Only memory is cleared: the next getter reads QSettings again, so texts stored earlier come
    // back.
    v.deviceUUID.reset();
    v.onlineVersion.reset();
    v.appStoreVersion.reset();
    v.appVersion = appVersion;
    v.buildVersion = buildVersion;
}
