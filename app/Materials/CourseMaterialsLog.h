#pragma once

#include <QLoggingCategory>

// Course materials: the resource store, page rendering and material uploads.
Q_DECLARE_LOGGING_CATEGORY(lcCourseMaterials)
