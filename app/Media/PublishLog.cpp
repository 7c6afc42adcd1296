/*
 * Defines the publisher's log categories, with debug messages off by default.
 */
#include "Media/PublishLog.h"

Q_LOGGING_CATEGORY(lcPublish, "orvalis.publish", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMediaCapture, "orvalis.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecording, "orvalis.recording", QtInfoMsg)
