/*
 * Shows alerts one after another as sheets of the windows they were posted for. A post travels to
 * the queue's thread, joins the waiting list and triggers showNext(), which hands the oldest
 * request to present(). When the sheet finishes, the poster's handler gets the answer and
 * showNext() runs again, which keeps the chain going. The list and the current alert are changed
 * only in calls running on the queue's thread, so they need no lock.
 */
#include "Kit/AlertQueue.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

AlertQueue &AlertQueue::shared()
{
    // The queue is never deleted, so it stays usable during static destruction. Creating and
    // moving it inside the initializer makes both happen once, even if threads race for it.
    static AlertQueue *queue = [] {
        auto *q = new AlertQueue;
        // The queue lives on the GUI thread, whichever thread used it first.
        if (QCoreApplication::instance())
            q->moveToThread(QCoreApplication::instance()->thread());
        return q;
    }();
    return *queue;
}

void AlertQueue::post(const std::optional<QString> &title, const std::optional<QString> &info,
                      const std::optional<QImage> &icon, const QStringList &buttons, Style style,
                      QWidget *sheetWindow, Handler handler)
{
    // The window is held weakly: if it is destroyed while the request waits, present() finds null.
    Request request{title, info, icon, buttons, style, QPointer<QWidget>(sheetWindow), std::move(handler)};
    // Queued even when called on the GUI thread, so post() returns before any sheet appears. The
    // lambda is mutable so that the request can be moved out of it.
    QMetaObject::invokeMethod(
        this,
        [this, request = std::move(request)]() mutable {
            m_queue.append(std::move(request));
            showNext();
        },
        Qt::QueuedConnection);
}

void AlertQueue::withdraw(const QString &title)
{
    QMetaObject::invokeMethod(
        this,
        [this, title] {
            // A request without a title matches no text and stays in the list.
            m_queue.removeIf([&title](const Request &request) { return request.title == title; });
            // Closing the sheet runs its finished handler, so the poster hears 0 and the next
            // request follows.
            if (m_currentAlert && m_currentAlert->text() == title)
                m_currentAlert->done(kNoButtonResponse);
        },
        Qt::QueuedConnection);
}

bool AlertQueue::currentAlertOnScreen() const
{
    if (!m_currentAlert || !m_currentAlert->isVisible())
        return false;
    // A sheet whose window was hidden or closed can no longer be answered.
    QWidget *owner = m_currentAlert->parentWidget();
    return !owner || owner->window()->isVisible();
}

void AlertQueue::showNext()
{
    // Deferring to the event loop lets present() and the finished handler call this without
    // nesting. Surplus calls do no harm: they find an empty list or an alert still on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_queue.isEmpty())
                return;
            if (currentAlertOnScreen())
                return;
            if (m_currentAlert) {
                QMessageBox *stale = m_currentAlert;
                m_currentAlert = nullptr;
                // Once disconnected, the old sheet can't run the finished handler, so its poster's
                // handler is not called and no second showNext() comes from it.
                stale->disconnect(this);
                stale->hide();
                stale->deleteLater();
            }
            present(m_queue.takeFirst());
        },
        Qt::QueuedConnection);
}

// Builds and opens the sheet for one request already taken off the list. Every path must lead to
// another showNext(), at once or when the sheet finishes, or the waiting requests would stall.
void AlertQueue::present(Request request)
{
    if (!request.sheetWindow) {
        // Without a window the alert is dropped; the requests behind it must not wait for a
        // sheet that never comes.
        showNext();
        return;
    }

    // The poster may pass any widget; the sheet belongs to its top-level window.
    auto *alert = new QMessageBox(request.sheetWindow->window());
    alert->setObjectName(QStringLiteral("AlertQueueSheet"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    // The message reads as the alert's heading; the informative text gets room to breathe.
    alert->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"
                                        "QLabel#qt_msgbox_informativelabel { min-width: 260px; }"));
    switch (request.style) {
    case Style::Warning:
        alert->setIcon(QMessageBox::Warning);
        break;
    case Style::Informational:
        alert->setIcon(QMessageBox::Information);
        break;
    case Style::Critical:
        alert->setIcon(QMessageBox::Critical);
        break;
    }
    if (request.title)
        alert->setText(*request.title);
    if (request.info) {
        // This call creates the label looked up below, so it has to come first.
        alert->setInformativeText(*request.info);
        // Texts may come from the service: never read them as markup.
        if (auto *label = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    // The picture replaces the style's icon and keeps its proportions: 200x100 becomes 64x32.
    if (request.icon && !request.icon->isNull())
        alert->setIconPixmap(QPixmap::fromImage(request.icon->scaled(64, 64, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation)));

    // The position in this list determines the answer, so it keeps the posted order however the
    // platform arranges the buttons.
    QList<QAbstractButton *> buttons;
    QStringList titles = request.buttons;
    // A notice without buttons gets one, and pressing it answers 1000.
    if (titles.isEmpty())
        titles << QObject::tr("OK");
    // The list is empty only for the first title, which therefore becomes the accepting button.
    for (const QString &t : std::as_const(titles))
        buttons << alert->addButton(t, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    alert->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));

    m_currentAlert = alert;
    Handler handler = std::move(request.handler);
    connect(alert, &QMessageBox::finished, this, [this, alert, buttons, handler](int) {
        // A sheet closed without a choice (its window went away) confirms nothing.
        const int index = int(buttons.indexOf(alert->clickedButton()));
        // The second button has index 1 and answers 1001; no clicked button gives index -1 and
        // answers 0.
        const int response = index >= 0 ? kFirstButtonResponse + index : kNoButtonResponse;
        // Cleared before the handler runs, so the handler no longer sees the answered alert as
        // current.
        if (m_currentAlert == alert)
            m_currentAlert = nullptr;
        // The alert is still emitting its signal and must outlive this call.
        alert->deleteLater();
        if (handler)
            handler(response);
        // Runs after the handler, but requests already waiting still come before one the handler
        // posts.
        showNext();
    });
    // open() returns at once; the answer arrives through the finished signal, which is why it is
    // connected beforehand.
    alert->open();
}
