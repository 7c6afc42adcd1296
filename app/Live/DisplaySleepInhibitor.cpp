/*
 * Asks the desktop's screen-saver service over D-Bus to keep the display awake, and withdraws the
 * request later. inhibit sends an asynchronous call whose answer brings a cookie, and release
 * hands that cookie back. A generation number, raised by both, lets the answer handler tell
 * whether its request is still the wanted one.
 */
#include "Shell/AppLogging.h"
#include "Live/DisplaySleepInhibitor.h"


#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QCoreApplication>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Orvalis") : name;
}
} // namespace

DisplaySleepInhibitor::DisplaySleepInhibitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

DisplaySleepInhibitor::~DisplaySleepInhibitor()
{
    if (m_cookie)
        unInhibit(m_cookie);
}

void DisplaySleepInhibitor::inhibit(const QString &reason)
{
    release();
    m_wanted = true;
    // On a fresh object, release makes this 1 and the increment 2. A release before the answer
    // makes it 3, so the answer carrying 2 is recognised as late.
    const quint64 generation = ++m_generation;
    if (!m_bus.isConnected()) {
        qCWarning(lcDesktop).noquote() << QStringLiteral("试图阻止系统进入睡眠，但失败了");
        emit inhibitAnswered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << applicationName() << reason;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        // The watcher is still emitting its signal here, so its deletion is left to the event
        // loop.
        watcher->deleteLater();
        const QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) {
            if (generation == m_generation)
                qCWarning(lcDesktop).noquote() << QStringLiteral("试图阻止系统进入睡眠，但失败了");
            emit inhibitAnswered(false);
            return;
        }
        const quint32 cookie = reply.value();
        // The service has already granted this cookie, so it must be given back or the display
        // would stay awake with nobody holding it.
        if (generation != m_generation || !m_wanted) {
            // Released (or replaced) while the answer was on its way.
            unInhibit(cookie);
            return;
        }
        m_cookie = cookie;
        emit inhibitAnswered(true);
    });
}

void DisplaySleepInhibitor::release()
{
    m_wanted = false;
    ++m_generation;
    if (m_cookie) {
        unInhibit(m_cookie);
        m_cookie = 0;
    }
}

void DisplaySleepInhibitor::unInhibit(quint32 cookie)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    // The reply is not awaited.
    m_bus.asyncCall(call);
}
