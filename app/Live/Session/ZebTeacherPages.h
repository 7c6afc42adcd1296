#pragma once

#include "Live/Session/ZebPlayerTeacher.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

// Loading one page of a teacher list, shared by the course's and the organisation's list.
namespace ZebTeacherPages {

using Completion = std::function<void(const std::optional<ZebPlayerTeacherList> &page)>;

// Sends `command` with `values`. A failed answer or a time-out asks again while fewer than
// three attempts were made (`retryCount` counts those already made); then `completion` gets
// none. Nothing happens once `owner` is gone.
void request(const QString &command, const QVariantMap &values, QObject *owner, int retryCount,
             Completion completion);

// The records under "v"."data" of an answer, in order; an empty list when that is not an array.
// Elements that are not objects are skipped.
ZebPlayerTeacherList teachersOf(const QVariantMap &message);

} // namespace ZebTeacherPages
