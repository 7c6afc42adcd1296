// Unsigned 64-bit fields keep every value through a save and a load, also those a double
// cannot hold (a double rounds everything within 1,024 of 2^64 up to 2^64, which no reader
// takes): a course's property-list file, and the JSON text of a board vector and a resource.
#include "TestEnv.h"
#include "Course/ZebCourseModel.h"
#include "Materials/ZebResourceObject.h"
#include "Materials/ZebWhiteBoardVector.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr quint64 kMax = std::numeric_limits<quint64>::max();
constexpr quint64 kSignedMax = quint64(std::numeric_limits<qint64>::max());

const quint64 kValues[] = {
    0, 1, 9007199254740993ULL /* 2^53 + 1 */, kSignedMax, kSignedMax + 1, kMax - 1024, kMax - 1023, kMax - 1, kMax,
};

// Saves `json` as JSON text in a file and reads it back.
QJsonObject throughJsonFile(const QJsonObject &json)
{
    const QString path = TestEnv::dataDir() + QStringLiteral("/record.json");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(json).toJson());
    out.close();
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(in.readAll()).object();
}

} // namespace

TEST(LargeUnsignedValues, SurviveSavingAndLoading)
{
    for (const quint64 value : kValues) {
        SCOPED_TRACE(testing::Message() << value);

        ZebCourseModel course;
        course.roomID = 5;
        course.videoStatus = value;
        const QString coursePath = TestEnv::dataDir() + QStringLiteral("/5.plist");
        ASSERT_TRUE(course.writeToFile(coursePath));
        const auto loaded = ZebCourseModel::readFromFile(coursePath);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->videoStatus, value);

        ZebWhiteBoardVector vector;
        vector.totalPage = value;
        vector.curPage = value;
        const auto vectorBack = ZebWhiteBoardVector::fromJson(throughJsonFile(vector.toJson()));
        EXPECT_EQ(vectorBack.totalPage, value);
        EXPECT_EQ(vectorBack.curPage, value);

        ZebResourceObject resource;
        resource.totalPage = value;
        EXPECT_EQ(ZebResourceObject::fromJson(throughJsonFile(resource.toJson())).totalPage, value);
    }
}

TEST(LargeUnsignedValues, NumbersFromOutsideAreStillReadAsBefore)
{
    // A directly bound count takes numbers only: the digits beyond 2^63 - 1 that the record
    // itself writes read back, any other text stays refused.
    const struct {
        const char *json;
        std::optional<quint64> totalPage;
    } cases[] = {
        {R"({"totalPage":3})", 3},
        {R"({"totalPage":"3"})", std::nullopt},
        {R"({"totalPage":"9223372036854775807"})", std::nullopt},
        {R"({"totalPage":"18446744073709551615"})", kMax},
        {R"({"totalPage":"18446744073709551616"})", std::nullopt},
        {R"({"totalPage":-1})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ZebResourceObject::fromJson(QJsonDocument::fromJson(c.json).object()).totalPage, c.totalPage);
    }
}
