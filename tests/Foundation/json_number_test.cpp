/*
 * A table of JSON inputs is run through the number readers, each input paired with the result
 * expected from each reader, so one row shows how the readers differ on the same value. The helper
 * `jsonText` turns the input into a JSON value, and `expectSame` compares one reader's answer with
 * its column. The smaller tests after it cover what the table cannot show: null against empty
 * text, values that arrive as QVariant, and the texts written for floating-point numbers.
 */
#include "JsonNumber.h"
#include "JsonText.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// One name for "must not be read" that fits the optional columns whatever their type.
constexpr auto none = std::nullopt;
constexpr qint64 kMaxI = std::numeric_limits<qint64>::max();
constexpr quint64 kMaxU = std::numeric_limits<quint64>::max();

// The input is JSON source, so an entry with escaped quotes is a JSON string and one without is a
// number, literal or container. An empty optional means that the reader has to refuse the value,
// which is different from reading it as 0 or false. The 32-bit reader has no column because its
// result is derived from `int64`.
struct Row {
    const char *input;
    // Strings come back unchanged, even " 1" or "abc", which the numeric readers refuse. Numbers
    // are formatted afresh: 3.0 gives "3" and 1e20 gives "1e+20".
    std::optional<const char *> text;
    // A JSON number loses its fraction towards zero, so 7.9 gives 7 and -7.9 gives -7, while the
    // string "7.9" is refused. Out of range means no value, not a clamped one. 9007199254740993 is
    // 2^53 + 1 and must keep its final 3, which a double cannot hold.
    std::optional<qint64> int64;
    // The sign is judged after the fraction is dropped: -7 is refused, but -0.5 becomes 0 and is
    // accepted, as is the string "-0". The string for 2^63 is read here although the signed reader
    // refuses it.
    std::optional<quint64> uint64;
    // This reader takes more strings than the integer ones: "1e3" is 1000 and "7.9" is 7.9. Even
    // 2^64, too large for both integer readers, has a value here. Words such as "inf" and "nan",
    // hexadecimal, a decimal comma and surrounding spaces are still refused.
    std::optional<double> real;
    std::optional<float> single;
    // Any nonzero number is true, judged before a fraction is dropped: 0.5 is true although its
    // integer reading is 0. The string "0.0" is false, and the string "true" is refused while the
    // bare literal is accepted.
    std::optional<bool> flag;
};

// Every form the service is known to send, and the near misses that must not be read.
const Row kRows[] = {
    // input                      text                  int64               uint64                 double                  float                    bool
    {"42",                        "42",                 42,                 42u,                   42.0,                   42.0f,                   true},
    {"0",                         "0",                  0,                  0u,                    0.0,                    0.0f,                    false},
    {"-7",                        "-7",                 -7,                 none,                  -7.0,                   -7.0f,                   true},
    {"3.0",                       "3",                  3,                  3u,                    3.0,                    3.0f,                    true},
    {"0.5",                       "0.5",                0,                  0u,                    0.5,                    0.5f,                    true},
    {"0.1",                       "0.1",                0,                  0u,                    0.1,                    0.1f,                    true},
    {"7.9",                       "7.9",                7,                  7u,                    7.9,                    7.9f,                    true},
    {"-7.9",                      "-7.9",               -7,                 none,                  -7.9,                   -7.9f,                   true},
    {"-0.5",                      "-0.5",               0,                  0u,                    -0.5,                   -0.5f,                   true},
    {"1e20",                      "1e+20",              none,               none,                  1e20,                   1e20f,                   true},
    {"9007199254740993",          "9007199254740993",   9007199254740993,   9007199254740993u,     9007199254740993.0,     9007199254740993.0f,     true},
    {"4294967296",                "4294967296",         4294967296,         4294967296u,           4294967296.0,           4294967296.0f,           true},
    {"\"0\"",                     "0",                  0,                  0u,                    0.0,                    0.0f,                    false},
    {"\"+12\"",                   "+12",                12,                 12u,                   12.0,                   12.0f,                   true},
    {"\"-3\"",                    "-3",                 -3,                 none,                  -3.0,                   -3.0f,                   true},
    {"\"-0\"",                    "-0",                 0,                  0u,                    0.0,                    0.0f,                    false},
    {"\"7.9\"",                   "7.9",                none,               none,                  7.9,                    7.9f,                    true},
    {"\"2.1\"",                   "2.1",                none,               none,                  2.1,                    2.1f,                    true},
    {"\"0.0\"",                   "0.0",                none,               none,                  0.0,                    0.0f,                    false},
    {"\"1e3\"",                   "1e3",                none,               none,                  1000.0,                 1000.0f,                 true},
    {"\"9223372036854775807\"",   "9223372036854775807", kMaxI,             quint64(kMaxI),        9223372036854775807.0,  9223372036854775807.0f,  true},
    {"\"9223372036854775808\"",   "9223372036854775808", none,              9223372036854775808u,  9223372036854775808.0,  9223372036854775808.0f,  true},
    {"\"18446744073709551615\"",  "18446744073709551615", none,             kMaxU,                 18446744073709551615.0, 18446744073709551615.0f, true},
    {"\"18446744073709551616\"",  "18446744073709551616", none,             none,                  18446744073709551616.0, 18446744073709551616.0f, true},
    {"\" 1\"",                    " 1",                 none,               none,                  none,                   none,                    none},
    {"\"1 \"",                    "1 ",                 none,               none,                  none,                   none,                    none},
    {"\"\"",                      "",                   none,               none,                  none,                   none,                    none},
    {"\"abc\"",                   "abc",                none,               none,                  none,                   none,                    none},
    {"\"true\"",                  "true",               none,               none,                  none,                   none,                    none},
    {"\"inf\"",                   "inf",                none,               none,                  none,                   none,                    none},
    {"\"nan\"",                   "nan",                none,               none,                  none,                   none,                    none},
    {"\"0x10\"",                  "0x10",               none,               none,                  none,                   none,                    none},
    {"\"1,5\"",                   "1,5",                none,               none,                  none,                   none,                    none},
    {"\"++1\"",                   "++1",                none,               none,                  none,                   none,                    none},
    {"true",                      none,                 none,               none,                  none,                   none,                    true},
    {"false",                     none,                 none,               none,                  none,                   none,                    false},
    {"null",                      none,                 none,               none,                  none,                   none,                    none},
    {"absent",                    none,                 none,               none,                  none,                   none,                    none},
    {"[1]",                       none,                 none,               none,                  none,                   none,                    none},
    {"{\"a\":1}",                 none,                 none,               none,                  none,                   none,                    none},
};

// Floating-point results are compared exactly, without tolerance. As 0.0 equals -0.0, the row for
// "-0" passes with either sign.
template <class T>
void expectSame(const std::optional<T> &got, const std::optional<T> &want, const char *reader)
{
    // Presence is checked first, so that a missing value is not dereferenced below. A failed
    // ASSERT leaves just this helper, and the caller goes on to the remaining readers of the row.
    ASSERT_EQ(got.has_value(), want.has_value()) << reader;
    if (got) {
        EXPECT_EQ(*got, *want) << reader;
    }
}

} // namespace

TEST(JsonNumber, EveryReaderAgreesOnEveryForm)
{
    for (const Row &row : kRows) {
        // `expectSame` knows the reader but not the row, so the trace adds the input to its
        // failure messages.
        SCOPED_TRACE(row.input);
        const QJsonValue v = jsonText(row.input);
        // The expected text becomes a QString to match what `toText` returns, and an absent one
        // stays absent instead of turning into an empty string.
        const std::optional<QString> text = row.text ? std::optional<QString>(QString::fromUtf8(*row.text)) : none;
        expectSame(JsonNumber::toText(v), text, "text");
        expectSame(JsonNumber::toInt64(v), row.int64, "int64");
        expectSame(JsonNumber::toUInt64(v), row.uint64, "uint64");
        expectSame(JsonNumber::toDouble(v), row.real, "double");
        expectSame(JsonNumber::toFloat(v), row.single, "float");
        expectSame(JsonNumber::toBool(v), row.flag, "bool");
        // The 32-bit reader is the 64-bit one limited to the range of int.
        const std::optional<int> int32 = row.int64 && *row.int64 >= std::numeric_limits<int>::min()
                && *row.int64 <= std::numeric_limits<int>::max()
            ? std::optional<int>(int(*row.int64))
            : none;
        // For example, 4294967296 is a valid 64-bit result but exceeds int, so nothing is expected
        // here, while -7 is expected unchanged.
        expectSame(JsonNumber::toInt32(v), int32, "int32");
    }
}

// The table cannot check this, because a null QString and an empty one compare equal. Callers can
// tell the two apart through `isNull`.
TEST(JsonNumber, AnEmptyStringStaysAPresentEmptyText)
{
    const auto text = JsonNumber::toText(jsonText("\"\""));
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->isNull());
}

TEST(JsonNumber, ValuesFromPropertyListsReadLikeTheirJsonForms)
{
    // 4294967296 is 2^32, so a reader that narrowed to 32 bits on the way would fail. The results
    // are optionals compared with plain values, and an empty optional equals none of them, so a
    // refusal fails too.
    EXPECT_EQ(JsonNumber::toInt64(QVariant(qlonglong(4294967296))), 4294967296);
    EXPECT_EQ(JsonNumber::toInt64(QVariant(QStringLiteral("12"))), 12);
    EXPECT_EQ(JsonNumber::toDouble(QVariant(QStringLiteral("0.25"))), 0.25);
    EXPECT_EQ(JsonNumber::toBool(QVariant(true)), true);
    EXPECT_EQ(JsonNumber::toText(QVariant(qlonglong(7))), QStringLiteral("7"));
    // Data, dates, lists and an empty variant are none of the kinds.
    for (const QVariant &other : {QVariant(QByteArray("12")), QVariant(QDateTime::currentDateTimeUtc()),
                                  QVariant(QVariantList{1}), QVariant()}) {
        // QVariant itself would convert the byte array "12" to the number 12, so a reader has to
        // look at the stored type and not merely ask whether a conversion works.
        EXPECT_FALSE(JsonNumber::toInt64(other).has_value()) << other.typeName();
        EXPECT_FALSE(JsonNumber::toText(other).has_value()) << other.typeName();
    }
}

TEST(JsonNumber, WrittenTextsAreTheShortestThatReadBack)
{
    EXPECT_EQ(JsonNumber::shortestText(1.5f), QStringLiteral("1.5"));
    // A whole number keeps its ".0" here, unlike in `toText`, where 3.0 reads as "3".
    EXPECT_EQ(JsonNumber::shortestText(2.0f), QStringLiteral("2.0"));
    EXPECT_EQ(JsonNumber::shortestText(1e10f), QStringLiteral("1e+10"));
    // A double gets its own shortest form: 0.1, not the long run of digits of its exact binary
    // value.
    EXPECT_EQ(JsonNumber::shortestText(0.1), QStringLiteral("0.1"));
    // Plain widening of 9.9f gives about 9.8999996. The expected result is the double closest to
    // the float's short text, "9.9".
    EXPECT_EQ(JsonNumber::floatToJsonDouble(9.9f), 9.9);
}
