/*
 * Builds the table that maps a student's JSON keys to fields and back. Numbers go through the
 * table's plain field mapping, while texts go through a helper that refuses anything but a JSON
 * string. The table is built on first use and shared afterwards.
 */
#include "Main/Students/StudentInfo.h"

namespace {

// Texts are taken only from JSON strings (a number is not a name or an address).
template <class V>
void text(ZNModelTable<StudentInfo> &table, const char *name, V StudentInfo::*member)
{
    table.custom(
        name, {},
        [member](StudentInfo &m, const QJsonValue &v) {
            if (!v.isString())
                return false;
            // For an optional member this assignment also makes it present, even when the string
            // is empty, so readers must test for both none and empty.
            m.*member = v.toString();
            return true;
        },
        [member](const StudentInfo &m) { return ZNModelCodec<V>::write(m.*member); });
}

} // namespace

const ZNModelTable<StudentInfo> &StudentInfo::modelTable()
{
    using M = StudentInfo;
    static const auto table = [] {
        ZNModelTable<M> t;
        t.field("gender", &M::gender);
        text(t, "nick", &M::nick);
        text(t, "city", &M::city);
        text(t, "userpic", &M::userpic);
        t.field("pictureID", &M::pictureID)
            .field("uID", &M::uID)
            .field("onlineTime", &M::onlineTime)
            .field("liveViewDuration", &M::liveViewDuration)
            .field("vodViewDuration", &M::vodViewDuration)
            .field("extra", &M::extra);
        text(t, "province", &M::province);
        text(t, "name", &M::name);
        text(t, "phone", &M::phone);
        text(t, "department", &M::department);
        return t;
    }();
    return table;
}
