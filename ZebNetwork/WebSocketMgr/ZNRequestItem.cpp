/*
 * Turns a command and its parameters into a finished request item. Both JSON factories draw an
 * identifier, fill an envelope object, have the helpers here convert the parameters recursively,
 * and hand the text to initWithTimeStamp. The identifier goes both into the text as "s" and into
 * the item, because ZNWebSocketMgr files a pending request under the item's timestamp and finds it
 * again by the "s" of the answer. A parameter that cannot be converted does not stop the building:
 * the item comes out with an empty text.
 */
#include "WebSocketMgr/ZNRequestItem.h"

#include "Log/ZNLogging.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>

// A const object at namespace scope is normally private to its source file; the extern
// declarations in the included header are what let other files link to these four.
const QString TimeOutPrompt = QStringLiteral("请求超时，请稍后重试");
const QString DataParseErrorPrompt = QStringLiteral("数据解析出错，请联系Zeb客服");
const QString UnknowErrorPrompt = QStringLiteral("未知错误，请联系Zeb客服");
const QString MobileErrorPrompt = QStringLiteral("手机号码不符合规范，请重新输入");

namespace {

// Converts a parameter value to JSON, leaving out null values of maps. Returns false for a
// value that has no JSON form.
bool toJson(const QVariant &value, QJsonValue *out);

// Calls toJson for each value, which calls back here for nested maps. The first failure ends the
// conversion and leaves `out` partly filled, so callers must drop it on false.
bool mapToJson(const QVariantMap &map, QJsonObject *out)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only map entries are skipped this way. In a list, an invalid QVariant makes the whole
        // conversion fail, while a nullptr element becomes a JSON null.
        if (it.value().isNull())
            continue;
        QJsonValue v;
        if (!toJson(it.value(), &v))
            return false;
        out->insert(it.key(), v);
    }
    return true;
}

bool toJson(const QVariant &value, QJsonValue *out)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QJsonObject o;
        if (!mapToJson(value.toMap(), &o))
            return false;
        *out = o;
        return true;
    }
    case QMetaType::QVariantHash: {
        // Copied into a map so that nested hashes follow the same null-skipping rule as maps.
        QVariantMap m;
        const QVariantHash h = value.toHash();
        for (auto it = h.cbegin(); it != h.cend(); ++it)
            m.insert(it.key(), it.value());
        return toJson(m, out);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant &e : value.toList()) {
            QJsonValue v;
            if (!toJson(e, &v))
                return false;
            a.append(v);
        }
        *out = a;
        return true;
    }
    // Values that are already JSON pass through untouched, so nulls inside them are kept.
    case QMetaType::QJsonValue:
        *out = value.toJsonValue();
        return true;
    case QMetaType::QJsonObject:
        *out = value.toJsonObject();
        return true;
    case QMetaType::QJsonArray:
        *out = value.toJsonArray();
        return true;
    case QMetaType::Nullptr:
        *out = QJsonValue(QJsonValue::Null);
        return true;
    default:
        break;
    }
    const QJsonValue v = QJsonValue::fromVariant(value);
    // fromVariant yields null for what it cannot convert. An intended nullptr was handled above,
    // so a null here means failure.
    if (v.isUndefined() || v.isNull())
        return false;
    *out = v;
    return true;
}

// Returns an empty string on failure; the manager does not send such an item and queues its
// timeout block instead.
QString serialise(const QString &command, const std::optional<QVariantMap> &parameters, QJsonObject base,
                  QJsonDocument::JsonFormat format)
{
    if (parameters) {
        QJsonObject v;
        if (!mapToJson(*parameters, &v)) {
            // The parameters are not shown: they may hold secrets.
            qCWarning(lcZNNetwork).noquote() << "conver to json error: dic->" << command
                                             << ": a parameter has no JSON form";
            return {};
        }
        base.insert(QStringLiteral("v"), v);
    }
    return QString::fromUtf8(QJsonDocument(base).toJson(format));
}

} // namespace

qint64 ZNRequestItem::genTimestamp()
{
    const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto micros = static_cast<qint64>(seconds * 1000000.0);
    const qint64 drawn = micros + static_cast<qint64>(QRandomGenerator::global()->generate() % 1000u);
    // Requests made in the same microseconds would otherwise share an identifier, and the
    // later one would take the earlier one's place among the pending requests. Every
    // identifier of a run is therefore larger than the one before.
    static std::atomic<qint64> last{0};
    qint64 previous = last.load();
    qint64 next;
    do {
        // If the last identifier was 5900 and 5400 is drawn, the result is 5901. When another
        // thread stores first, the failed exchange reloads `previous` and the maximum is taken
        // again.
        next = std::max(drawn, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

ZNRequestItem ZNRequestItem::initWithCommand(const QString &command, const std::optional<QVariantMap> &parameters,
                                             CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    const qint64 timestamp = genTimestamp();
    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    QJsonObject o;
    // Skips null strings only; an empty but non-null one is still written.
    auto putText = [&o](const char *key, const QString &value) {
        if (!value.isNull())
            o.insert(QLatin1String(key), value);
    };
    const QString version = mgr.appVersion();
    const QString build = mgr.appBuildVersion();
    putText("c", command);
    putText("r", QStringLiteral("1"));
    putText("g", mgr.globalUUID());
    putText("a", QStringLiteral("1"));
    // Version "2.1" with build "37" gives "2.1.37"; when both are empty, the null string makes
    // putText omit "b".
    putText("b", version.isEmpty() && build.isEmpty() ? QString() : QStringLiteral("%1.%2").arg(version, build));
    putText("s", QString::number(timestamp));
    return initWithTimeStamp(timestamp, command, serialise(command, parameters, o, QJsonDocument::Indented),
                             std::move(completeBlock), std::move(timeoutBlock));
}

ZNRequestItem ZNRequestItem::initWithMeetingCommand(const QString &command, const std::optional<QVariantMap> &parameters,
                                                    CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    const qint64 timestamp = genTimestamp();
    QJsonObject o;
    if (!command.isNull())
        o.insert(QStringLiteral("c"), command);
    o.insert(QStringLiteral("s"), timestamp);
    QString text = serialise(command, parameters, o, QJsonDocument::Compact);
    // Works on the whole text, values included: "a b" goes out as "ab". A tab or newline inside a
    // value is already a backslash escape by now and stays.
    text.remove(QLatin1Char('\n')).remove(QLatin1Char('\t')).remove(QLatin1Char(' '));
    return initWithTimeStamp(timestamp, command, text, std::move(completeBlock), std::move(timeoutBlock));
}

// Nothing checks that `timestamp` equals the "s" in `jsonString`; if they differ, the answer does
// not find this request.
ZNRequestItem ZNRequestItem::initWithTimeStamp(qint64 timestamp, const QString &command, const QString &jsonString,
                                               CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    ZNRequestItem item;
    item.m_timestamp = timestamp;
    item.m_command = command;
    item.m_jsonString = jsonString;
    item.m_completeBlock = std::move(completeBlock);
    item.m_timeoutBlock = std::move(timeoutBlock);
    return item;
}
