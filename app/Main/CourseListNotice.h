#pragma once

#include "Kit/ZebToastView.h"

#include <QString>

// Told by a course list when the service could not be asked or failed and the cards on
// show are the ones kept from an earlier load, which may be out of date.
inline const QString kOldCoursesNotice = QStringLiteral("课程列表更新失败，显示的是之前保存的课程，请检查网络后重试。");

inline void tellOldCourses(QObject *page)
{
    showMessage(page, kOldCoursesNotice, false, 5);
}
