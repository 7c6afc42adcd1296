/*
 * Hands each log line to the installed sink or, without one, to a Qt logging category. Both levels
 * pass through emitLine(), which shares the sink and its mutex with setSink().
 */
#include "Common/ZWBLog.h"

#include <QLoggingCategory>

#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcZWB, "orvalis.whiteboard", QtInfoMsg)

std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}

ZWBLog::Sink &sinkSlot()
{
    static ZWBLog::Sink sink;
    return sink;
}

void emitLine(ZWBLog::Level level, const QString &text)
{
    ZWBLog::Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The copy keeps the callable alive during the call, so a replaced sink may still receive
        // a line after setSink() returned.
        sink = sinkSlot();
    }
    // Called outside the lock, so a sink may log again or replace itself.
    if (sink) {
        sink(level, text);
        return;
    }
    if (level == ZWBLog::Level::Error)
        qCWarning(lcZWB).noquote() << text;
    else
        qCInfo(lcZWB).noquote() << text;
}

} // namespace

void ZWBLog::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void ZWBLog::info(const QString &text) { emitLine(Level::Info, text); }

void ZWBLog::error(const QString &text) { emitLine(Level::Error, text); }
