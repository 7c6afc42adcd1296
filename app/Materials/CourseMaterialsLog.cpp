/*
 * Defines the logging category under which the course materials code reports its messages.
 */
#include "Materials/CourseMaterialsLog.h"

Q_LOGGING_CATEGORY(lcCourseMaterials, "orvalis.materials")
