#pragma once

// The live window with its real session over a network that fails, and a service that takes,
// refuses or holds each live command as a test decides: what the tests of refusals and
// unanswered commands share, and what they read off the window (its toasts, alerts and the
// statistics sheet).

#include "LiveSessionNetworkTestKit.h"
#include "Kit/AlertQueue.h"
#include "Kit/ZebToastView.h"
#include "Shell/ZebShowPrice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

inline const QString kPause = QStringLiteral("暂停直播");
inline const QString kStop = QStringLiteral("停止直播");
inline const QString kCloseRefused = QStringLiteral("关闭窗口失败");
inline const QString kStopUnconfirmed = QStringLiteral("停止直播尚未确认");
inline const QString kOfferedBack = QStringLiteral("当前网络不稳定，已暂停直播");
inline const QString kAllowanceUsed = QStringLiteral("暂停时间已用完，直播已结束。");
// How long a close may take at most, with room to spare on a busy machine.
inline constexpr int kCloseCeilingMs = 25000;

// Every toast that shows on screen, with its look, as it shows.
class ToastRecorder : public QObject
{
public:
    ToastRecorder() { qApp->installEventFilter(this); }
    ~ToastRecorder() override { qApp->removeEventFilter(this); }

    // Whether a toast said `text` in the failure look.
    bool failureShown(const QString &text) const { return failures.contains(text); }
    QString all() const { return shown.join(QStringLiteral("; ")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *toast = qobject_cast<ZebToastView *>(watched); toast && toast->textLabel()) {
                shown << toast->textLabel()->text() + (toast->success() ? QString() : QStringLiteral(" (failure)"));
                if (!toast->success())
                    failures << toast->textLabel()->text();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList shown;
    QStringList failures;
};

class LiveSessionRefusals : public LiveSessionOverANetwork
{
protected:
    // What the service does with a live command.
    enum class Fate { take, refuse, hold };

    LiveSessionRefusals()
    {
        // The bound a close waits for the service, short so that a window it would close goes
        // while the test watches.
        timings.closeWaitMs = 1000;
    }

    void SetUp() override
    {
        LiveSessionOverANetwork::SetUp();
        if (HasFatalFailure())
            return;
        serveLiveCommands();
    }

    void TearDown() override
    {
        release();
        LiveSessionOverANetwork::TearDown();
    }

    // The room as the live commands it took left it: a refused command (result code 2)
    // changes nothing, a held one stays unanswered and untaken until released.
    void serveLiveCommands()
    {
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            const int command = commandOf(r);
            switch (fates.value(command, Fate::take)) {
            case Fate::take:
                take(command, me);
                return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
            case Fate::refuse:
                return std::optional(LiveTestKit::answer(QJsonValue(), 2));
            case Fate::hold:
                held << r;
                return std::optional<FakeCourseService::Answer>();
            }
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
    }

    static int commandOf(const FakeCourseService::Request &r)
    {
        return r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
    }

    // The service takes every live command from now on, and those it held, in order.
    void release()
    {
        fates.clear();
        const QList<FakeCourseService::Request> waiting = std::exchange(held, {});
        for (const auto &r : waiting) {
            take(commandOf(r), me);
            service.answer(r, FakeCourseService::Answer());
        }
    }

    // The words of the alert on screen, empty while none shows.
    static QString alertText()
    {
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        return alert && alert->isVisible() ? alert->text() + QLatin1Char(' ') + alert->informativeText() : QString();
    }

    // Clicks the button `title` of the alert on screen; false when it shows none.
    static bool clickAlertButton(const QString &title)
    {
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        if (!alert || !alert->isVisible())
            return false;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == title && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return true;
            }
        }
        return false;
    }

    // The statistics sheet on screen, else null.
    ZebLiveStatPanel *sheet() const
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *panel = qobject_cast<ZebLiveStatPanel *>(w); panel && panel->isVisible())
                return panel;
        }
        return nullptr;
    }

    // Clicks 确定 on the statistics sheet; false when none shows.
    bool confirmSheet()
    {
        ZebLiveStatPanel *panel = sheet();
        if (!panel || !panel->confirmButton->isVisible())
            return false;
        QTest::mouseClick(panel->confirmButton, Qt::LeftButton, {}, panel->confirmButton->rect().center());
        return true;
    }

    bool windowGone() const { return !window || !window->isVisible(); }

    // The teacher clicks the live button where it shows on the window.
    void clickLiveButton()
    {
        QPushButton *button = screen->videoControlButton();
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // The teacher opens the live menu with a click on the live button and clicks its item
    // `title` where it shows; false when the click shows no menu with it (the menu is closed
    // again then). Only while the button offers a menu: over 未直播 the click starts the live.
    bool chooseOnScreen(const QString &title)
    {
        QPushButton *button = screen->videoControlButton();
        QMenu *menu = session->menu();
        if (!button->isVisible() || controlTitle() == QStringLiteral("未直播"))
            return false;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        if (!TestEnv::waitFor([menu] { return menu->isVisible(); }, 2000))
            return false;
        for (QAction *action : menu->actions()) {
            if (action->text() == title && action->isVisible()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return true;
            }
        }
        menu->hide();
        return false;
    }

    // Whether the window shows `text` anywhere on it (a card, the pause view, a strip).
    bool windowSays(const QString &text) const
    {
        if (!screen)
            return false;
        for (QLabel *label : screen->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains(text))
                return true;
        }
        return false;
    }

    // The window publishes the teacher's live and the service has it: the publisher runs again,
    // the service took this teacher's start last, and the window shows 直播中 with no pause card.
    bool liveAgain() const
    {
        return windowPublishes() && roomCommand == 1 && roomOwner == me && controlTitle() == QStringLiteral("直播中")
               && !screen->pauseView()->isVisible();
    }

    // The session's own lines of the log, for failure messages.
    static std::string sessionLog()
    {
        QStringList lines;
        for (const QString &line : allLogText().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("live")))
                lines << line;
        }
        return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n')).toStdString();
    }

    // The teacher starts the live in the window of a course; with prices shown, a stop is
    // followed by the statistics sheet.
    void openAndStart(const QString &stream, bool prices)
    {
        if (prices)
            applyPriceRule(QStringLiteral("999.0"));
        take(0, QString());
        service.clearRecords();
        open(rtmp.publishUrl(stream));
        ASSERT_NO_FATAL_FAILURE(startLive());
        ASSERT_TRUE(TestEnv::waitFor([&] { return liveAgain(); })) << room();
    }

    QHash<int, Fate> fates; // what the service does with each command; taken when not listed
    QList<FakeCourseService::Request> held;
};
