#pragma once

#include <QLoggingCategory>
#include <QString>

#include <source_location>

// Diagnostic lines of the live session's models: teacher lists, stage acts, status commands.
Q_DECLARE_LOGGING_CATEGORY(lcLiveModels)
// Diagnostic lines of the live session itself, its stage handling and its panels.
Q_DECLARE_LOGGING_CATEGORY(lcLiveSession)

// One line of the live session: "<operation> <source line> - <text>", through the
// application's message handler like every other category.
void liveLog(const char *operation, const QString &text, std::source_location where = std::source_location::current());
