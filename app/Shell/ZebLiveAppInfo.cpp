#include "Shell/ZebLiveAppInfo.h"

#include "Shell/OrvalisConfig.h"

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
    // Taken by writers of the settings only, so that readers of the values never wait for a
    // settings file to be written and synced.
    std::mutex storeMutex;
    std::optional<QString> deviceUUID;
    std::optional<QString> onlineVersion;
    std::optional<QString> appStoreVersion;
    QString appVersion = OrvalisConfig::appVersion();
    QString buildVersion = OrvalisConfig::buildVersion();
};

Values &values()
{
    static Values v;
    return v;
}

std::optional<QString> storedText(const QString &key)
{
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

// A stored text read once and then kept in `slot`; `fallback` while none is stored. Called with
// the values' lock held.
QString rememberedText(std::optional<QString> &slot, const QString &key, const QString &fallback)
{
    if (!slot)
        slot = storedText(key).value_or(fallback);
    return *slot;
}

// Keeps a text in `slot` and then stores the newest text of the slot: a concurrent call may
// store after this one, but both store what the slot holds last.
void remember(std::optional<QString> Values::*slot, const QString &key, const QString &value)
{
    Values &v = values();
    {
        std::lock_guard lock(v.mutex);
        v.*slot = value;
    }
    std::lock_guard writing(v.storeMutex);
    QString newest;
    {
        std::lock_guard lock(v.mutex);
        newest = (v.*slot).value_or(value);
    }
    store(key, newest);
}

} // namespace

QString ZebLiveAppInfo::deviceUUID()
{
    Values &v = values();
    QString made;
    {
        std::lock_guard lock(v.mutex);
        if (v.deviceUUID)
            return *v.deviceUUID;
        const std::optional<QString> stored = storedText(kUUIDKey);
        if (stored && !stored->isEmpty())
            return *(v.deviceUUID = stored);
        made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        v.deviceUUID = made;
    }
    // Only the call that made the identity stores it, after letting go of the values.
    std::lock_guard writing(v.storeMutex);
    QSettings().setValue(kUUIDKey, made);
    return made;
}

QString ZebLiveAppInfo::onlineVersion()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    return rememberedText(v.onlineVersion, kOnlineVersionKey, v.appVersion);
}

void ZebLiveAppInfo::setOnlineVersion(const QString &version)
{
    remember(&Values::onlineVersion, kOnlineVersionKey, version);
}

QString ZebLiveAppInfo::appStoreVersion()
{
    Values &v = values();
    std::lock_guard lock(v.mutex);
    return rememberedText(v.appStoreVersion, kAppStoreVersionKey, QStringLiteral("1.0.0"));
}

void ZebLiveAppInfo::setAppStoreVersion(const QString &version)
{
    remember(&Values::appStoreVersion, kAppStoreVersionKey, version);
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
    v.deviceUUID.reset();
    v.onlineVersion.reset();
    v.appStoreVersion.reset();
    v.appVersion = appVersion;
    v.buildVersion = buildVersion;
}
