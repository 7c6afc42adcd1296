#pragma once

#include <QString>

#include <functional>

// The whiteboard library's diagnostic hook. The library cannot reach the application's file
// log (it links nothing but Qt Core and libplist), so its lines go to Qt's message handler
// under the "orvalis.whiteboard" category, which the application routes into its file log;
// a test may install a sink instead. Lines never carry
// secrets: the library handles none.
class ZWBLog
{
public:
    enum class Level { Info, Error };
    using Sink = std::function<void(Level level, const QString &text)>;

    // Installs the sink for every later line (an empty sink restores the default). Safe from
    // any thread; the sink itself may be called from the page store's workers, several at once.
    static void setSink(Sink sink);

    static void info(const QString &text);
    static void error(const QString &text);
};
