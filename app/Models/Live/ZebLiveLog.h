#pragma once

#include <QLoggingCategory>

// Diagnostic lines of the live session's models: teacher lists, stage acts, status commands.
Q_DECLARE_LOGGING_CATEGORY(lcLiveModels)
