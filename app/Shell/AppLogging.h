#pragma once

#include <QLoggingCategory>

// The application's logging areas; their lines reach the file log through its message
// handler. Debug lines are off unless QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // start-up, helpers, files
Q_DECLARE_LOGGING_CATEGORY(lcLogin)     // signing in, by password, code, token or the web page
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)    // new versions and their download
Q_DECLARE_LOGGING_CATEGORY(lcLogUpload) // log archives sent on the service's request
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // links, notifications and other desktop services
Q_DECLARE_LOGGING_CATEGORY(lcCourseList) // the main window's course lists and classrooms
