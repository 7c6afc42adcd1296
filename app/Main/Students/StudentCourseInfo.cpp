/*
 * Maps the "title" and "enrolmentCnt" JSON keys to the course summary through one table, built on
 * first use and then shared.
 */
#include "Main/Students/StudentCourseInfo.h"

const ZNModelTable<StudentCourseInfo> &StudentCourseInfo::modelTable()
{
    using M = StudentCourseInfo;
    static const auto table = [] {
        ZNModelTable<M> t;
        t.custom(
            "title", {},
            [](M &m, const QJsonValue &v) {
                // A title sent as a number is refused, so the field keeps its value.
                if (!v.isString())
                    return false;
                m.title = v.toString();
                return true;
            },
            [](const M &m) { return ZNModelCodec<QString>::write(m.title); });
        t.field("enrolmentCnt", &M::enrolmentCnt);
        return t;
    }();
    return table;
}
