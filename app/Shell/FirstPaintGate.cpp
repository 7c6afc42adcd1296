/*
 * Collects work until the first visible paint plus a short delay, or until a longer limit has
 * passed. An application-wide event filter looks for the paint, and one single-shot timer serves
 * both waits. When it fires, the gate opens for good and the collected work runs in the order it
 * was handed in.
 */
#include "Shell/FirstPaintGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

FirstPaintGate::FirstPaintGate(QObject *parent, int afterPaintMs, int withoutPaintMs)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_afterPaintMs(afterPaintMs)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FirstPaintGate::open);
    m_timer->start(withoutPaintMs);
    qApp->installEventFilter(this);
}

FirstPaintGate::~FirstPaintGate()
{
    stopWatching();
}

void FirstPaintGate::stopWatching()
{
    // Watching every event of the program costs; one paint is all this waits for.
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
    m_watching = false;
}

void FirstPaintGate::run(std::function<void()> work)
{
    if (!m_open) {
        m_waiting.append(std::move(work));
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool FirstPaintGate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && m_watching) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window()->isVisible()) {
            stopWatching();
            // Restarting replaces the longer wait: with the defaults, a paint at 200 ms opens the
            // gate at about 250 ms, not at 1000.
            m_timer->start(m_afterPaintMs);
        }
    }
    // The event is only observed; returning true would keep it from its widget.
    return false;
}

void FirstPaintGate::open()
{
    if (m_open)
        return;
    // Set before the work runs, so a callback that calls run() is queued instead of being added to
    // the list.
    m_open = true;
    m_timer->stop();
    stopWatching();
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()> &work : waiting)
        work();
}
