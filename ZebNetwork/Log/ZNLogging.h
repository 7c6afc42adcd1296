#pragma once

#include <QLoggingCategory>

// The network library's logging areas. Lines logged through them reach the file log once the
// application has installed the file log's message handler (ZNFileLog::installMessageHandler).
// Debug lines are off unless QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcZNNetwork) // connection, requests and answers
Q_DECLARE_LOGGING_CATEGORY(lcZNFiles)   // folders and files under the data root
Q_DECLARE_LOGGING_CATEGORY(lcZNConfig)  // compiled-in and overridden addresses
Q_DECLARE_LOGGING_CATEGORY(lcZNCredentials) // the protected credential store
