/*
 * Checks the JSON text a request item builds for sending and the identifier that goes with it.
 * Items are made from a command and parameters, together with the device and version values held
 * by the shared socket manager, and the tests parse the text back to look at single keys. The full
 * envelope is indented and carries its identifier as text; the compact one has fewer keys and
 * carries it as a number.
 */
#include "WebSocketMgr/ZNRequestItem.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Text that is not JSON parses to an empty object, so a check that a key is missing would pass on
// broken text as well.
QJsonObject envelopeOf(const ZNRequestItem &item)
{
    return QJsonDocument::fromJson(item.jsonString().toUtf8()).object();
}

} // namespace

TEST(RequestItem, EnvelopeCarriesCommandIdentifierDeviceAndVersion)
{
    // The manager is shared by the whole process, so these values stay set until they are changed
    // again.
    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    mgr.setGlobalUUID(QStringLiteral("device-1"));
    mgr.setAppVersion(QStringLiteral("2.3.1"));
    mgr.setAppBuildVersion(QStringLiteral("45"));

    const ZNRequestItem a = ZNRequestItem::initWithCommand(
        QStringLiteral("Course.Get.Info"),
        QVariantMap{{QStringLiteral("roomID"), 7}, {QStringLiteral("title"), QVariant()},
                    {QStringLiteral("nested"), QVariantMap{{QStringLiteral("x"), QVariant()}, {QStringLiteral("y"), true}}}},
        {}, {});
    const ZNRequestItem b = ZNRequestItem::initWithCommand(QStringLiteral("Course.Get.Info"), QVariantMap{}, {}, {});

    EXPECT_NE(a.timestamp(), b.timestamp());
    EXPECT_TRUE(a.jsonString().contains(QLatin1Char('\n'))) << "the envelope is written indented";
    const QJsonObject e = envelopeOf(a);
    EXPECT_EQ(e.value(QStringLiteral("c")).toString(), QStringLiteral("Course.Get.Info"));
    // Compared as QJsonValue so that the type counts too: the number 1 would not equal the text
    // "1".
    EXPECT_EQ(e.value(QStringLiteral("r")), QJsonValue(QStringLiteral("1")));
    EXPECT_EQ(e.value(QStringLiteral("a")), QJsonValue(QStringLiteral("1")));
    EXPECT_EQ(e.value(QStringLiteral("g")).toString(), QStringLiteral("device-1"));
    EXPECT_EQ(e.value(QStringLiteral("b")).toString(), QStringLiteral("2.3.1.45"));
    EXPECT_EQ(e.value(QStringLiteral("s")), QJsonValue(QString::number(a.timestamp())));
    // The null title is gone, and so is the null "x" inside the nested map, so the filter reaches
    // below the top level.
    const QJsonObject v{{QStringLiteral("roomID"), 7}, {QStringLiteral("nested"), QJsonObject{{QStringLiteral("y"), true}}}};
    EXPECT_EQ(e.value(QStringLiteral("v")).toObject(), v) << "null parameters are left out";
    EXPECT_EQ(envelopeOf(b).value(QStringLiteral("s")), QJsonValue(QString::number(b.timestamp())));
    EXPECT_EQ(envelopeOf(b).value(QStringLiteral("v")), QJsonValue(QJsonObject()));

    // No parameters at all leaves "v" out, whereas the empty map above still sends an empty
    // object.
    const ZNRequestItem none = ZNRequestItem::initWithCommand(QStringLiteral("Classroom.Get.Items"), std::nullopt, {}, {});
    EXPECT_FALSE(envelopeOf(none).contains(QStringLiteral("v")));

    mgr.setGlobalUUID(QString());
    const ZNRequestItem noDevice = ZNRequestItem::initWithCommand(QStringLiteral("X"), QVariantMap{}, {}, {});
    EXPECT_FALSE(envelopeOf(noDevice).contains(QStringLiteral("g"))) << "an unset device identifier is left out";
}

// Items made in a burst never share an identifier (a shared one would let the later request
// replace the earlier one among the pending requests).
TEST(RequestItem, IdentifiersOfABurstAreDistinctMicrosecondTimeStamps)
{
    QSet<qint64> seen;
    // Milliseconds times 1000 give the microsecond scale of the identifiers. Taken before the
    // loop, it is a lower bound for every one of them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (int i = 0; i < 20000; ++i)
        seen.insert(ZNRequestItem::genTimestamp());
    // A set drops repeats, so the full count proves that the identifiers differ even when many are
    // made within one clock tick.
    EXPECT_EQ(seen.size(), 20000);
    EXPECT_GE(*std::min_element(seen.cbegin(), seen.cend()), before);
}

TEST(RequestItem, CopiesKeepIdentifierTextAndCallables)
{
    int completed = 0;
    const ZNRequestItem item = ZNRequestItem::initWithCommand(
        QStringLiteral("X"), QVariantMap{}, [&](const ZNRequestItem &, bool, const QVariantMap &) { ++completed; }, {});
    const ZNRequestItem copy = item; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.timestamp(), item.timestamp());
    EXPECT_EQ(copy.jsonString(), item.jsonString());
    // Called through the copy, yet it raises the counter captured for the original.
    copy.completeBlock()(copy, true, {});
    EXPECT_EQ(completed, 1);
}

TEST(RequestItem, CompactFormAndUnwritableParameters)
{
    // The parameter itself holds a space, so the check below covers spaces inside values as well
    // as those between the JSON parts.
    const ZNRequestItem compact = ZNRequestItem::initWithMeetingCommand(
        QStringLiteral("Meet"), QVariantMap{{QStringLiteral("text"), QStringLiteral("a b")}}, {}, {});
    EXPECT_FALSE(compact.jsonString().contains(QLatin1Char(' ')));
    EXPECT_FALSE(compact.jsonString().contains(QLatin1Char('\n')));
    const QJsonObject e = envelopeOf(compact);
    EXPECT_TRUE(e.value(QStringLiteral("s")).isDouble());
    // Read as a 64-bit integer, to compare the identifier exactly.
    EXPECT_EQ(e.value(QStringLiteral("s")).toInteger(), compact.timestamp());
    EXPECT_EQ(e.keys(), QStringList({QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("v")}));

    // A value with no JSON form leaves the text empty; such an item can never be answered.
    int object = 0;
    const ZNRequestItem bad = ZNRequestItem::initWithCommand(
        QStringLiteral("Bad"), QVariantMap{{QStringLiteral("obj"), QVariant::fromValue(static_cast<void *>(&object))}}, {}, {});
    EXPECT_TRUE(bad.jsonString().isEmpty());
}
