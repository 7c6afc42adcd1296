#pragma once

#include <QString>

// Whether course prices (and the statistics that go with them) are shown. False when the
// process starts; changed only by the price rule, run at launch with the stored online
// version and again whenever the version check brings one.
bool showPrice();

// Prices are hidden while the running version is higher than `onlineVersion`, shown
// otherwise. Posts "ShowPriceChange" (no details) on the default notification centre,
// on the calling thread, only when the flag changes.
void applyPriceRule(const QString &onlineVersion);

// The notification posted when showPrice() changes.
extern const QString ShowPriceChange;

// Sets the flag back to its start value without posting. For tests.
void resetShowPriceForTesting();
