#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Texts shown to the user by the application.
extern const QString TimeOutPrompt;        // a command reached its time-out
extern const QString DataParseErrorPrompt;
extern const QString UnknowErrorPrompt;
extern const QString MobileErrorPrompt;

// One request to the course service: its identifier, its command, the finished JSON text
// and the two callables that report how it ended. An item is built once on the caller's
// thread and never changed afterwards; copies share the identifier, so a copy matches the
// same answer.
class ZNRequestItem
{
public:
    // (the item, true when the answer's v.ret is 0, the whole answer object)
    using CompleteBlock = std::function<void(const ZNRequestItem &item, bool success, const QVariantMap &message)>;
    // Runs when no answer arrived in time, when the connection the request went out on ended
    // before its answer, or when the connection was not open at sending: the outcome is unknown.
    using TimeoutBlock = std::function<void(const ZNRequestItem &item)>;

    ZNRequestItem() = default;

    // The envelope {c, r:"1", g, a:"1", b, s, v} as indented JSON. `parameters` becomes `v`;
    // std::nullopt leaves `v` out altogether, an empty map sends {}. Keys whose value is a
    // null QVariant are left out (also inside `v`). `g` and `b` come from the shared
    // connection manager's globalUUID, appVersion and appBuildVersion.
    static ZNRequestItem initWithCommand(const QString &command, const std::optional<QVariantMap> &parameters,
                                         CompleteBlock completeBlock, TimeoutBlock timeoutBlock);

    // The compact form {c, s as a number, v} with every newline, tab and space removed.
    static ZNRequestItem initWithMeetingCommand(const QString &command, const std::optional<QVariantMap> &parameters,
                                                CompleteBlock completeBlock, TimeoutBlock timeoutBlock);

    // An item from finished parts; nothing is built.
    static ZNRequestItem initWithTimeStamp(qint64 timestamp, const QString &command, const QString &jsonString,
                                           CompleteBlock completeBlock, TimeoutBlock timeoutBlock);

    // A new identifier: microseconds since 1970 plus a random 0..999, and always larger than
    // the previous identifier of this run, so no two requests share one.
    static qint64 genTimestamp();

    qint64 timestamp() const { return m_timestamp; }
    void setTimestamp(qint64 timestamp) { m_timestamp = timestamp; }
    QString command() const { return m_command; }
    void setCommand(const QString &command) { m_command = command; }
    // Empty when the parameters could not be written as JSON.
    QString jsonString() const { return m_jsonString; }
    void setJsonString(const QString &jsonString) { m_jsonString = jsonString; }
    CompleteBlock completeBlock() const { return m_completeBlock; }
    void setCompleteBlock(CompleteBlock block) { m_completeBlock = std::move(block); }
    TimeoutBlock timeoutBlock() const { return m_timeoutBlock; }
    void setTimeoutBlock(TimeoutBlock block) { m_timeoutBlock = std::move(block); }

private:
    qint64 m_timestamp = 0;
    QString m_command;
    QString m_jsonString;
    CompleteBlock m_completeBlock;
    TimeoutBlock m_timeoutBlock;
};
