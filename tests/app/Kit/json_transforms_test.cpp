/*
 * Checks the transforms that turn loosely typed JSON values into C++ values and back, where a
 * number may arrive as a number or as text. Each table pairs an input with the value it must give,
 * or with none if it is refused, and one helper runs it through a transform. The tables mark where
 * the types differ: how fractions are cut, which texts count as numbers, where the ranges end and
 * whether a value is written as text or number.
 */
#include "Kit/Json/BoolFormatterTransform.h"
#include "Kit/Json/CGFloatFormatterTransform.h"
#include "Kit/Json/DoubleFormatterTransform.h"
#include "Kit/Json/FloatFormatterTransform.h"
#include "Kit/Json/Int64FormatterTransform.h"
#include "Kit/Json/IntFormatterTransform.h"
#include "Kit/Json/StringFormatterTransform.h"
#include "Kit/Json/UIntFormatterTransform.h"
#include "Kit/Json/fFloatFormatterTransform.h"
#include "Kit/Json/iIntFormatterTransform.h"

#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

// An empty expected value means that the transform must refuse the input, which is different from
// reading zero or false.
template <class T>
struct ReadCase {
    const char *input;
    std::optional<T> expected;
};

// T is deduced when a vector is passed, but has to be named when the cases are given as a braced
// list.
template <class Transform, class T>
void expectReads(const std::vector<ReadCase<T>> &cases)
{
    const Transform transform;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<T> got = transform.read(jsonText(c.input));
        // Guards the dereference below. A mismatch ends this helper and skips its remaining cases,
        // but the calling test goes on.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

} // namespace

TEST(JsonTransforms, StringReadsNumbersAsTheirShortestText)
{
    // A whole number loses its fraction part, so 3.0 becomes 3, and large or tiny ones get an
    // exponent of at least two digits, as in 1e+20. Booleans and objects are refused, not turned
    // into text.
    expectReads<StringFormatterTransform, QString>({
        {"42", QStringLiteral("42")},
        {"-7", QStringLiteral("-7")},
        {"3.0", QStringLiteral("3")},
        {"0.5", QStringLiteral("0.5")},
        {"0.1", QStringLiteral("0.1")},
        {"1e20", QStringLiteral("1e+20")},
        {"2.5e-7", QStringLiteral("2.5e-07")},
        {"\"abc\"", QStringLiteral("abc")},
        {"\"\"", QString()},
        {"null", std::nullopt},
        {"absent", std::nullopt},
        {"true", std::nullopt},
        {"{}", std::nullopt},
    });
    EXPECT_EQ(StringFormatterTransform().write(QStringLiteral("x")), QJsonValue(QStringLiteral("x")));
    // Having no value writes nothing at all, not an empty text or a JSON null.
    EXPECT_FALSE(StringFormatterTransform().write(std::nullopt).has_value());
}

TEST(JsonTransforms, IntReadsWholeNumbersIntegerTextsAndCutsFractions)
{
    // Numbers are cut towards zero, so -7.9 gives -7 and not -8, while the same fraction as text
    // is refused. Text may carry one sign but no spaces. The long text is one above the largest
    // 64-bit value and must be refused, not wrapped around.
    const std::vector<ReadCase<qint64>> cases{
        {"\"0\"", 0},
        {"42", 42},
        {"7.9", 7},
        {"-7.9", -7},
        {"\"7.9\"", std::nullopt},
        {"\"+12\"", 12},
        {"\"-12\"", -12},
        {"\" 12\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"+-1\"", std::nullopt},
        {"\"9223372036854775808\"", std::nullopt},
        {"1e20", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"absent", std::nullopt},
    };
    expectReads<IntFormatterTransform>(cases);
    expectReads<iIntFormatterTransform>(cases);
    // Both transforms read alike but write differently: this one gives the text "42", the next one
    // the number 42.
    EXPECT_EQ(IntFormatterTransform().write(42), QJsonValue(QStringLiteral("42")));
    EXPECT_EQ(iIntFormatterTransform().write(42), QJsonValue(qint64(42)));
    EXPECT_FALSE(IntFormatterTransform().write(std::nullopt).has_value());
}

TEST(JsonTransforms, Int64KeepsTheWholeSignedRange)
{
    // Both ends of the range must survive without rounding. A double cannot hold
    // 9223372036854775807 exactly, so reading that text through one would change it.
    expectReads<Int64FormatterTransform, qint64>({
        {"\"9223372036854775807\"", std::numeric_limits<qint64>::max()},
        {"\"9223372036854775808\"", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"1e20", std::nullopt},
        {"-3.0", -3},
        {"2.5", 2},
        {"\"-5\"", -5},
        {"\"5x\"", std::nullopt},
        {"false", std::nullopt},
    });
    EXPECT_EQ(Int64FormatterTransform().write(-5), QJsonValue(qint64(-5)));
}

TEST(JsonTransforms, UIntRefusesNegativeValues)
{
    // The sign is judged after the fraction is cut: -0.5 becomes 0 and passes, -5.5 becomes -5 and
    // is refused. The top of the range is 2^64 - 1, about 1.845e19, so 1.8e19 fits and 2e19 does
    // not.
    expectReads<UIntFormatterTransform, quint64>({
        {"-1", std::nullopt},
        {"\"-1\"", std::nullopt},
        {"\"-0\"", 0},
        {"-0.5", 0},
        {"-5.5", std::nullopt},
        {"7.9", 7},
        {"\"18446744073709551615\"", std::numeric_limits<quint64>::max()},
        {"1.8e19", 18000000000000000000ULL},
        {"2e19", std::nullopt},
        {"\"+3\"", 3},
    });
}

TEST(JsonTransforms, CGFloatReadsDecimalTextAtSinglePrecision)
{
    // Text passes through a float: the float nearest to 2.1, widened to double, is
    // 2.0999999046325684. A JSON number keeps its double precision, so 0.1 stays 0.1.
    expectReads<CGFloatFormatterTransform, double>({
        {"\"2.5\"", 2.5},
        {"\"2.1\"", 2.0999999046325684},
        {"\"abc\"", std::nullopt},
        {"\" 2\"", std::nullopt},
        {"3", 3.0},
        {"0.1", 0.1},
        {"null", std::nullopt},
    });
}

TEST(JsonTransforms, DoubleReadsDecimalTextInTheCLocale)
{
    // Unlike the CGFloat transform, text keeps full double precision. The whole text has to be a
    // finite number with a point as separator: a sign and an exponent are fine, but spaces, a
    // comma, inf and nan are refused.
    expectReads<DoubleFormatterTransform, double>({
        {"\"2.1\"", 2.1},
        {"\" 2.1\"", std::nullopt},
        {"\"2.1 \"", std::nullopt},
        {"\"2,1\"", std::nullopt},
        {"\"1e3\"", 1000.0},
        {"\"+2.5\"", 2.5},
        {"\"inf\"", std::nullopt},
        {"\"nan\"", std::nullopt},
        {"7", 7.0},
        {"0.1", 0.1},
        {"true", std::nullopt},
    });
}

TEST(JsonTransforms, FloatReadsAndWritesShortestSinglePrecisionText)
{
    const std::vector<ReadCase<float>> cases{
        {"2", 2.0f},
        {"\"2.5\"", 2.5f},
        {"0.1", 0.1f},
        {"\"x\"", std::nullopt},
        {"absent", std::nullopt},
    };
    expectReads<FloatFormatterTransform>(cases);
    expectReads<fFloatFormatterTransform>(cases);
    // Whole numbers keep a ".0" so that the text still reads as a fraction type. 0.1f gives "0.1",
    // the shortest text that leads back to the same float, and not the longer digits of its double
    // value.
    const struct {
        float value;
        const char *text;
    } writes[] = {{2.0f, "2.0"}, {1.5f, "1.5"}, {1e10f, "1e+10"}, {-0.25f, "-0.25"}, {0.1f, "0.1"}};
    for (const auto &w : writes) {
        EXPECT_EQ(FloatFormatterTransform().write(w.value), QJsonValue(QString::fromLatin1(w.text)));
        EXPECT_EQ(fFloatFormatterTransform().write(w.value), QJsonValue(QString::fromLatin1(w.text)));
    }
}

TEST(JsonTransforms, BoolReadsNumbersAndDecimalTextButNotWords)
{
    // Any number other than zero is true, even 0.5, and text is first read as a number, so "0.0"
    // is false. The word true counts only as a JSON boolean, not as text.
    expectReads<BoolFormatterTransform, bool>({
        {"0", false},
        {"2", true},
        {"0.5", true},
        {"\"0.0\"", false},
        {"\"1\"", true},
        {"\"true\"", std::nullopt},
        {"true", true},
        {"false", false},
        {"null", std::nullopt},
    });
    EXPECT_EQ(BoolFormatterTransform().write(true), QJsonValue(true));
}
