/*
 * Gives each logging category its rule name and a QtInfoMsg threshold, so info lines and anything
 * more severe pass by default.
 */
#include "Shell/AppLogging.h"

Q_LOGGING_CATEGORY(lcApp, "orvalis.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "orvalis.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "orvalis.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogUpload, "orvalis.logupload", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDesktop, "orvalis.desktop", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCourseList, "orvalis.courselist", QtInfoMsg)
