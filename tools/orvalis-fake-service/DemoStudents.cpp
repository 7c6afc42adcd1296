/*
 * Answers the enrolment list command with students computed from the course number and their place
 * in the list, so nothing is stored and the same request gives the same answer in every run.
 * enrolList reads the request's fields, studentCount fixes how long the list is, and student
 * builds the entries of the asked page one by one. The total goes out with each page of a valid
 * course number, so a client can tell when it has them all.
 */
#include "DemoStudents.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace DemoStudents {

namespace {

QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

// Takes a JSON number or its decimal text. A missing field reads as an empty text, which does not
// parse and so gives the fallback.
qint64 integerOf(const QJsonValue &value, qint64 fallback)
{
    if (value.isDouble())
        return value.toInteger();
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? n : fallback;
}

// How many students a demo course has: every fifth course none, the others between 6 and 24,
// so that most lists need more than the first page.
int studentCount(qint64 roomID)
{
    if (roomID % 5 == 0)
        return 0;
    // The remainder is 0 to 18, hence 6 to 24 students: course 3 gives 21 % 19 = 2 and so 8.
    return 6 + int(roomID * 7 % 19);
}

// The demo's students leave some details out, as real ones do.
QJsonObject student(qint64 roomID, int index)
{
    static const QStringList nicks{QStringLiteral("小明"), QStringLiteral("晴天"), QString(), QStringLiteral("Lily"),
                                   QStringLiteral("海风"), QStringLiteral("阿杰"), QString(), QStringLiteral("星星")};
    static const QStringList names{QStringLiteral("王明"), QStringLiteral("李晴"), QStringLiteral("张伟"), QString(),
                                   QStringLiteral("陈海"), QStringLiteral("刘杰"), QString(), QStringLiteral("赵星")};
    static const QStringList departments{QStringLiteral("初二(3)班"), QStringLiteral("初二(1)班"), QString(),
                                         QStringLiteral("教研组")};
    // Course 3, index 4 gets the uID 200304. A course has a hundred ids for its at most 24
    // students, but courses whose numbers differ by 1000 share them. vodViewDuration travels as
    // text, liveViewDuration as a number.
    QJsonObject s{
        {QStringLiteral("uID"), QString::number(200000 + roomID % 1000 * 100 + index)},
        {QStringLiteral("gender"), index % 2 + 1},
        {QStringLiteral("city"), QStringLiteral("杭州")},
        {QStringLiteral("province"), QStringLiteral("浙江")},
        {QStringLiteral("userpic"), QString()},
        {QStringLiteral("liveViewDuration"), (index * 977 + int(roomID % 7) * 311) % 7200},
        {QStringLiteral("vodViewDuration"), QString::number((index * 613) % 5400)},
    };
    const QString nick = nicks.at(index % nicks.size());
    const QString name = names.at(index % names.size());
    const QString department = departments.at(index % departments.size());
    // The nicks repeat from index 8 on; the index is then appended to keep them apart, so index 8
    // becomes "小明8".
    if (!nick.isEmpty())
        s.insert(QStringLiteral("nick"), index >= nicks.size() ? nick + QString::number(index) : nick);
    if (!name.isEmpty())
        s.insert(QStringLiteral("name"), name);
    if (!department.isEmpty())
        s.insert(QStringLiteral("department"), department);
    // Indexes 2, 5, 8 and so on have no phone. The others get 11 digits: index 1 gives
    // 13810007919.
    if (index % 3 != 2)
        s.insert(QStringLiteral("phone"), QStringLiteral("138%1").arg(10000000 + index * 7919 % 90000000));
    return s;
}

std::optional<FakeCourseService::Answer> enrolList(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 roomID = integerOf(v.value(QStringLiteral("roomID")), 0);
    FakeCourseService::Answer answer;
    if (roomID < 1) {
        answer.ret = 1;
        answer.err = QStringLiteral("课程不存在");
        return answer;
    }
    const int count = studentCount(roomID);
    // Here "start" is the index of a student, not a page number: course 1 has 13 students, so
    // start 10 with limit 10 gives the indexes 10 to 12. A limit of 0 gives an empty list with the
    // total.
    const qint64 start = std::max<qint64>(0, integerOf(v.value(QStringLiteral("start")), 0));
    const qint64 limit = std::max<qint64>(0, integerOf(v.value(QStringLiteral("limit")), 10));
    QJsonArray list;
    for (qint64 i = start; i < count && i < start + limit; ++i)
        list.append(student(roomID, int(i)));
    answer.data = QJsonObject{
        {QStringLiteral("list"), list},
        {QStringLiteral("course"), QJsonObject{{QStringLiteral("title"), QString()}, {QStringLiteral("enrolmentCnt"), count}}},
    };
    answer.more.insert(QStringLiteral("total"), count);
    return answer;
}

} // namespace

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {{QStringLiteral("Course.Get.Enrolist"), enrolList}};
}

} // namespace DemoStudents
