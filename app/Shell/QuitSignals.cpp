/*
 * Carries a signal out of its handler through a non-blocking socket pair: writeSignal sends the
 * number as one byte, the notifier wakes readSignals, and that calls the callback. The pair and
 * the saved handlers are file-wide because a signal handler receives no object pointer; a second
 * object finds the pair taken and stays idle.
 */
#include "Shell/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// [0] is read by the notifier, [1] written by the handler.
int g_pair[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

extern "C" void writeSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full socket already holds a wake-up; nothing else can be done here.
    [[maybe_unused]] const ssize_t n = ::write(g_pair[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject *parent) : QObject(parent), m_quit(std::move(quit))
{
    if (g_pair[0] >= 0)
        return; // another one listens
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        g_pair[0] = g_pair[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(qintptr(g_pair[0]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = writeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

QuitSignals::~QuitSignals()
{
    // Null in an object that never listened, which must leave the listening one's handlers and
    // sockets alone.
    if (!m_notifier)
        return;
    // Handlers go back before the sockets close, or a signal in between would write to a closed
    // descriptor.
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void QuitSignals::readSignals()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(g_pair[0], bytes, sizeof bytes);
        if (n <= 0)
            break;
        // SIGTERM then SIGINT before the loop turns arrive as 15, 2 and call `m_quit` twice, in
        // that order.
        for (ssize_t i = 0; i < n; ++i) {
            if (m_quit)
                m_quit(int(bytes[i]));
        }
    }
}
