/*
 * Answers the course list command with recorded courses made up from fixed titles. Each request
 * builds the classroom's whole list again and courseItems() cuts one page out of it, so no state
 * is kept here. The only outside input is the demo video, which is added to each course when its
 * URL is valid.
 */
#include "DemoRecorded.h"

#include "DemoData.h"

#include <QJsonArray>

namespace DemoRecorded {

namespace {

constexpr qint64 kDemoUserID = 10001;

QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

// Classroom ids may come as a number or a text; a missing one becomes an empty text.
QString textOf(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

// One page of the classroom's courses of a kind; only recorded courses (liveType 2) are kept
// here, the demo has no other kind on this command.
std::optional<FakeCourseService::Answer> courseItems(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    QJsonArray list;
    const bool drafts = v.value(QStringLiteral("draft")).toBool();
    // Drafts and other kinds get a successful answer with an empty list, not an error.
    if (v.value(QStringLiteral("liveType")).toInt() == 2 && !drafts) {
        // "start" counts pages from 1.
        const int limit = std::max(1, v.value(QStringLiteral("limit")).toInt(30));
        // With limit 2, start 2 gives index 2, so the third and fourth courses are listed. A start
        // past the end lists nothing.
        const int start = (std::max(1, v.value(QStringLiteral("start")).toInt(1)) - 1) * limit;
        const QList<QJsonObject> courses = publishedCourses(textOf(v.value(QStringLiteral("classroomID"))));
        for (int i = start; i < std::min<int>(int(courses.size()), start + limit); ++i)
            list.append(courses.at(i));
    }
    FakeCourseService::Answer answer;
    answer.data = list;
    return answer;
}

} // namespace

QList<QJsonObject> publishedCourses(const QString &classroom)
{
    // Any classroom other than "502" gets the first set of titles.
    const bool first = classroom != QStringLiteral("502");
    const QStringList titles = first ? QStringList{QStringLiteral("录播：函数的图像"), QStringLiteral("录播：牛顿第二定律"),
                                                   QStringLiteral("录播：化学实验安全"), QStringLiteral("录播：英语听力训练"),
                                                   QStringLiteral("录播：古诗词赏析")}
                                     : QStringList{QStringLiteral("录播：细胞的结构"), QStringLiteral("录播：地理与气候")};
    const qint64 base = first ? 5013000 : 5023000;
    const QUrl video = DemoData::replayVideo();
    QList<QJsonObject> courses;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Ids and times both fall as i grows, which keeps the list newest first: the first
        // classroom runs from 5013005 down to 5013001, with three days between courses. Durations
        // go up from 1200 by 415 seconds.
        QJsonObject course{
            {QStringLiteral("roomID"), base + titles.size() - i},
            {QStringLiteral("liveType"), 2},
            {QStringLiteral("publishStatus"), 1},
            {QStringLiteral("classroomID"), classroom.toLongLong()},
            {QStringLiteral("uID"), kDemoUserID},
            {QStringLiteral("title"), titles.at(i)},
            {QStringLiteral("teacher"), QStringLiteral("演示老师")},
            {QStringLiteral("addtime"), 1781596800 - qint64(i) * 86400 * 3},
            {QStringLiteral("updatetime"), 1781596800 - qint64(i) * 86400 * 3},
            {QStringLiteral("duration"), 1200 + int(i) * 415},
        };
        // Without a video both keys are left out rather than sent empty.
        if (video.isValid()) {
            course.insert(QStringLiteral("videoUrl"), video.toString());
            course.insert(QStringLiteral("videoStatus"), 1);
        }
        courses.append(course);
    }
    return courses;
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Course.Get.Items"), courseItems},
    };
}

} // namespace DemoRecorded
