#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QTimer;

// Holds back work that a start can do later (watching the network and connecting to the
// service, checking for a new version) until the program's first window has been painted and
// its picture has had a moment to reach the screen, so that loading TLS, OpenSSL and the
// network plugins does not delay the first picture. When no window paints (a start without
// one, a test), the work runs after a short while anyway. Work handed in once the gate is open
// runs at the next turn of the event loop. GUI thread.
class FirstPaintGate : public QObject
{
public:
    static constexpr int kAfterPaintMs = 50;
    static constexpr int kWithoutPaintMs = 1000;

    // The wait without a paint starts now.
    explicit FirstPaintGate(QObject *parent = nullptr, int afterPaintMs = kAfterPaintMs,
                            int withoutPaintMs = kWithoutPaintMs);
    ~FirstPaintGate() override;

    // Runs `work` once the gate is open (never within this call); not after this gate is gone.
    void run(std::function<void()> work);
    bool isOpen() const { return m_open; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();
    void stopWatching();

    QList<std::function<void()>> m_waiting;
    QTimer *m_timer = nullptr;
    int m_afterPaintMs;
    bool m_watching = true; // for the first paint
    bool m_open = false;
};
