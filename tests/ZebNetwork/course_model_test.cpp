/*
 * Pins down how a course is compared, read from loose JSON, written back, copied and given a
 * folder on disk. Courses are mostly built from JSON text through one helper, which feeds the
 * model the same kind of variant map that its own storable form produces, so a stored course can
 * be read straight back. The tests share no state and can run in any order.
 */
#include "Course/ZebCourseModel.h"

#include "DataRoot.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Adds nothing to its base, so the type is the sole difference when both hold the same roomID.
struct DerivedCourse : ZebCourseModel {};

QVariantMap json(const char *text)
{
    // Malformed text would give an empty map rather than an error, so a typo in a literal shows up
    // as default field values.
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

} // namespace

TEST(CourseModel, IdentityIsTheRoomIdOfExactlyThisClass)
{
    auto a = ZebCourseModel::make(json(R"({"roomID": 5, "title": "A"})"));
    // The ID is text here and a number in the first course; both must read as 5 and hash alike,
    // while the differing titles play no part.
    auto b = ZebCourseModel::make(json(R"({"roomID": "5", "title": "B"})"));
    auto c = ZebCourseModel::make(json(R"({"roomID": 6, "title": "A"})"));
    DerivedCourse derived;
    derived.roomID = 5;

    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(qHash(*a), qHash(*b));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(&derived));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_TRUE(derived.isEqual(&derived));
}

TEST(CourseModel, ReadsLenientlyAndWritesItsOwnKeys)
{
    auto course = ZebCourseModel::make(json(R"({
        "roomID": "123", "status": "2", "coursePrice": "9.9", "test": 1, "uID": 7.0,
        "startTimeEnable": true, "title": 42, "liveType": "x", "unknownKey": 1,
        "zeb_createInfo": {"a": [1, 2]}, "duration": 12.5, "publishUrl": "rtmp://h/live/key"})"));
    EXPECT_EQ(course->roomID, 123);
    EXPECT_EQ(course->status, 2u);
    EXPECT_EQ(course->coursePrice, 9.9); // the decimal text's nearest double, not a float's
    EXPECT_TRUE(course->test);
    EXPECT_EQ(course->uID, 7);
    EXPECT_EQ(course->startTimeEnable, 1);
    EXPECT_EQ(course->title, QStringLiteral("42"));
    EXPECT_EQ(course->liveType, 0u); // unreadable: left at its default
    EXPECT_EQ(course->storedDuration, 12.5);

    const QVariantMap out = course->toVariantMap();
    EXPECT_EQ(out.value(QStringLiteral("roomID")).toLongLong(), 123);
    EXPECT_EQ(out.value(QStringLiteral("duration")).toDouble(), 12.5);
    EXPECT_FALSE(out.contains(QStringLiteral("unknownKey")));
    EXPECT_FALSE(out.contains(QStringLiteral("coverUrl"))); // absent texts stay absent
    EXPECT_EQ(out.value(QStringLiteral("zeb_createInfo")).toMap().value(QStringLiteral("a")).toList().size(), 2);

    // The publishing address holds the stream key: kept in memory, never in stored or
    // printed forms.
    EXPECT_EQ(course->publishUrl, QStringLiteral("rtmp://h/live/key"));
    EXPECT_FALSE(course->storableJson().contains(QStringLiteral("publishUrl")));
    // The search is case-sensitive and covers the whole text, so a printed field name containing
    // "key" would fail it too.
    EXPECT_FALSE(course->description().contains(QStringLiteral("key")));

    // A stored object reads back to the same course.
    auto back = ZebCourseModel::make(course->storableJson());
    // The storable form left the address out, so it is carried over by hand before the whole
    // objects are compared.
    back->publishUrl = course->publishUrl;
    EXPECT_EQ(back->toJson(), course->toJson());
}

TEST(CourseModel, CopyIsIndependentAndDurationFollowsTheKindOfCourse)
{
    auto course = ZebCourseModel::make(json(R"({"roomID": 9, "title": "T", "zeb_createInfo": {"k": 1}})"));
    auto copy = course->copy();
    copy->title = QStringLiteral("changed");
    copy->zeb_createInfo.insert(QStringLiteral("k"), 2);
    EXPECT_EQ(course->title, QStringLiteral("T"));
    EXPECT_EQ(course->zeb_createInfo.value(QStringLiteral("k")).toInt(), 1);
    EXPECT_TRUE(course->isEqual(copy.get()));

    course->zeb_vectorDuration = 30;
    course->setDuration(40);
    const struct {
        quint64 liveType;
        double expected;
    } cases[] = {{1, 30}, {3, 30}, {2, 40}, {0, 40}};
    // Both lengths are set beforehand and only liveType changes, so duration() has to choose on
    // each call: 1 and 3 give the vector length 30, 2 and 0 the set value 40.
    for (const auto &c : cases) {
        course->liveType = c.liveType;
        EXPECT_EQ(course->duration(), c.expected) << "liveType " << c.liveType;
    }
}

TEST(CourseModel, CourseFolderIsNamedByClassroomAndRoom)
{
    ZebCourseModel course;
    course.classroomID = 12;
    course.roomID = 345;
    EXPECT_EQ(course.fileName(), QStringLiteral("12-345"));
    EXPECT_EQ(course.courseFolder(), DataRoot::dataRoot() + QStringLiteral("/12-345"));
}
