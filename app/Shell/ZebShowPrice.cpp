/*
 * Holds one process-wide price flag, recomputed from a version comparison and announced through
 * the notification centre.
 */
#include "Shell/ZebShowPrice.h"

#include "Common/NotificationCenter.h"
#include "Kit/ZebHelpers.h"
#include "Shell/ZebLiveAppInfo.h"

#include <atomic>

const QString ShowPriceChange = QStringLiteral("ShowPriceChange");

namespace {
std::atomic_bool flag{false};
}

bool showPrice() { return flag.load(); }

void applyPriceRule(const QString &onlineVersion)
{
    const bool show = !isVersionNewerThan(ZebLiveAppInfo::appVersion(), onlineVersion);
    // exchange stores the new value and returns the old one, so repeating a result posts nothing.
    if (flag.exchange(show) != show)
        NotificationCenter::defaultCenter().post(ShowPriceChange);
}

void resetShowPriceForTesting() { flag = false; }
