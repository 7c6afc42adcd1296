/*
 * Defines the logging categories; QtInfoMsg is the lowest level each enables by default.
 */
#include "Log/ZNLogging.h"

Q_LOGGING_CATEGORY(lcZNNetwork, "orvalis.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcZNFiles, "orvalis.files", QtInfoMsg)
Q_LOGGING_CATEGORY(lcZNConfig, "orvalis.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcZNCredentials, "orvalis.credentials", QtInfoMsg)
