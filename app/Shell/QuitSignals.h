#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the thread that made this object, through
// its event loop. The handler itself only writes the signal's number into a socket pair (all
// a signal handler may safely do); a notifier reads it on the event loop and calls `quit`.
// Only one object at a time listens; while it exists the signals no longer end the process
// at once. Its end puts the previous handlers back.
class QuitSignals : public QObject
{
public:
    explicit QuitSignals(std::function<void(int signal)> quit, QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // Whether the handlers are in place (a socket pair could be made).
    bool isListening() const { return m_notifier != nullptr; }

private:
    void readSignals();

    std::function<void(int)> m_quit;
    QSocketNotifier *m_notifier = nullptr;
};
