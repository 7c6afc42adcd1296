#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Keeps the display from going to sleep while a live is published, through the desktop's
// screen-saver service (org.freedesktop.ScreenSaver Inhibit / UnInhibit on the session bus).
// At most one inhibition is held: a new one releases the previous first. Calls are
// asynchronous; a release that comes while an inhibition is still being answered releases
// that one as soon as its cookie arrives. Without the service the failure is logged once per
// attempt and nothing else happens.
//
// Lives on the GUI thread. The destructor releases what is held.
class DisplaySleepInhibitor : public QObject
{
    Q_OBJECT
public:
    explicit DisplaySleepInhibitor(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~DisplaySleepInhibitor() override;

    // Releases the inhibition held (if any) and asks for a new one with `reason`.
    virtual void inhibit(const QString &reason);
    // Releases the inhibition held or being asked for.
    virtual void release();

    // True from inhibit() until release() (also while the answer is on its way).
    virtual bool isHeld() const { return m_wanted; }
    // The service's cookie of the inhibition held, 0 when none.
    quint32 cookie() const { return m_cookie; }

signals:
    // The service answered an inhibit: granted with its cookie, or refused / unreachable.
    void inhibitAnswered(bool granted);

private:
    void unInhibit(quint32 cookie);

    QDBusConnection m_bus;
    bool m_wanted = false;
    quint32 m_cookie = 0;
    quint64 m_generation = 0; // tells a late answer from the current one
};
