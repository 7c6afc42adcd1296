/*
 * Gives the category its single definition and its name for filter rules.
 */
#include "ZebLiveLog.h"

Q_LOGGING_CATEGORY(lcLiveModels, "orvalis.live.models")
