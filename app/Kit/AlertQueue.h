#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <QMessageBox>

// The application's one queue of alerts. Screens post a question or a notice for a window;
// the queue shows one alert at a time as a window-modal sheet of that window and hands the
// answer to the poster's handler: 1000 for the first button, 1001 for the second, and so
// on (1000 is the confirming answer). An alert posted while another is on screen waits
// until that one is answered. post() may be called from any thread; the queue itself lives
// on the GUI thread and keeps the posting order.
class AlertQueue : public QObject
{
    Q_OBJECT
public:
    enum class Style : int { Warning = 0, Informational = 1, Critical = 2 };
    using Handler = std::function<void(int response)>;

    static AlertQueue &shared();

    void post(const std::optional<QString> &title, const std::optional<QString> &info,
              const std::optional<QImage> &icon, const QStringList &buttons, Style style, QWidget *sheetWindow,
              Handler handler = {});

    // Shows the oldest waiting request unless an alert is still on screen. GUI thread.
    void showNext();
    // The alerts titled `title` are no longer true: those waiting are dropped and the one on
    // screen closes, answering no button. Posted, like `post`, so it follows what was posted before.
    void withdraw(const QString &title);

    QMessageBox *currentAlert() const { return m_currentAlert; }
    qsizetype waitingCount() const { return m_queue.size(); }

    static constexpr int kFirstButtonResponse = 1000;
    static constexpr int kNoButtonResponse = 0;

private:
    struct Request {
        std::optional<QString> title;
        std::optional<QString> info;
        std::optional<QImage> icon;
        QStringList buttons;
        Style style = Style::Warning;
        QPointer<QWidget> sheetWindow;
        Handler handler;
    };

    AlertQueue() = default;
    void present(Request request);
    bool currentAlertOnScreen() const;

    QPointer<QMessageBox> m_currentAlert;
    QList<Request> m_queue;
};

// The name under which the screens know the alert queue.
using NSAlertController = AlertQueue;
