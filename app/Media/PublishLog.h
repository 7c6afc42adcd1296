#pragma once

#include <QLoggingCategory>

// The publisher's logging areas; their lines reach the file log through the application's
// message handler, like every other area's.
Q_DECLARE_LOGGING_CATEGORY(lcPublish)      // the connection to the RTMP server and the live stream
Q_DECLARE_LOGGING_CATEGORY(lcMediaCapture) // microphone and camera
Q_DECLARE_LOGGING_CATEGORY(lcRecording)    // local recordings and their merging
