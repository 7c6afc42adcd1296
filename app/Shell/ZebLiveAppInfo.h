#pragma once

#include <QString>

// The application's device identifier and version texts, each computed once per run on
// first use (safe against concurrent first use). The online and store versions are
// replaced only together with their user defaults, by the version check.
class ZebLiveAppInfo
{
public:
    // User default "ZebLiveAppInfo.UUID"; a new random UUID (36 characters) is made and
    // stored there when absent, so every later run sends the same identifier.
    static QString deviceUUID();
    // User default "ZebOnlineVersionKey" when it holds a text; else appVersion().
    static QString onlineVersion();
    static void setOnlineVersion(const QString &version);
    // User default "ZebAppStoreVersionKey" when it holds a text; else "1.0.0".
    static QString appStoreVersion();
    static void setAppStoreVersion(const QString &version);
    // The version and the build number of this build.
    static QString appVersion();
    static QString buildVersion();

    // Forgets this run's values so that the next reads start afresh, as in a new run of a
    // build with the given versions. For tests.
    static void resetForTesting(const QString &appVersion, const QString &buildVersion);

    ZebLiveAppInfo() = delete;
};
