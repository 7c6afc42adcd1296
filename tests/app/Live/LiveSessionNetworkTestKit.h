#pragma once

// The live window with its real session over a network that fails as a teacher's does: the
// window reaches the stand-in service through a proxy that can swallow what goes either way or
// cut the connection, and publishes to a real RTMP server. The service keeps the room as the
// live commands it took left it, and whose they were.

#include "Kit/ZebLoadingView.h"
#include "LiveSessionTestKit.h"
#include "Kit/ZebNotificationButton.h"
#include "Kit/ZebNotificationView.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Live/ZebLiveStatPanel.h"
#include "Live/ZebWBLivePauseView.h"
#include "RtmpServer.h"
#include "WebSocketProxy.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

inline const QString kOther = QStringLiteral("10002");

class LiveSessionOverANetwork : public LiveSessionTest
{
protected:
    void SetUp() override
    {
        LiveSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
        // From here on the window reaches the service through the proxy.
        proxy = std::make_unique<WebSocketProxy>(service.url());
        ASSERT_TRUE(proxy->listen()) << qPrintable(proxy->errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectToUrl(ZNWebSocketMgr::standard(), proxy->url()));
        // The status sender's window runs on the test's clock, as the session does.
        ZebCourseLiveStatusObject::shared().setClock([this] { return qint64(clock * 1000); });

        // The service's room: the last live command it took, and whose it was.
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            const int command = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
            if (command == 1 && holdStarts) {
                heldStarts << r;
                return std::optional<FakeCourseService::Answer>();
            }
            take(command, me);
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
    }

    void TearDown() override
    {
        if (proxy)
            proxy->pass();
        LiveSessionTest::TearDown();
        ZebCourseLiveStatusObject::shared().setClock({});
    }

    QJsonObject courseInfo() const override
    {
        QJsonObject info = LiveSessionTest::courseInfo();
        info.insert(QStringLiteral("liveCommand"), roomCommand);
        if (roomCommand == 2)
            info.insert(QStringLiteral("livePauseRemainingTime"), 1800);
        return info;
    }

    // The service takes the live command `command` of the teacher `who`.
    void take(int command, const QString &who)
    {
        roomCommand = command;
        roomOwner = who;
        publishing = command == 1 && who == me;
        serviceLiveStatus = command == 1 ? 1 : 0;
    }

    // The room as the service has it, and every live command it received, for failure messages.
    std::string room() const
    {
        QStringList received;
        for (const auto &r : service.requests(QStringLiteral("Course.Play.Live")))
            received << QString::number(r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt());
        return QStringLiteral("room: last command %1 of %2; live commands received: %3; window publishes: %4")
            .arg(roomCommand)
            .arg(roomOwner, received.join(QLatin1Char(' ')),
                 windowPublishes() ? QStringLiteral("yes") : QStringLiteral("no"))
            .toStdString();
    }

    bool windowPublishes() const
    {
        return session && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
    }

    // Presses the live button and runs the countdown to its end on the test's clock.
    void startLive()
    {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }))
            << qPrintable(allLogText().right(3000));
        clock += 3.5;
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
        ASSERT_EQ(roomCommand, 1);
    }

    // The item `title` of the live menu as the live button opens it now, or null.
    QAction *menuItem(const QString &title)
    {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        for (QAction *action : session->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Whether the proxy holds a live command `command` on its way to the service.
    bool liveCommandHeld(int command) const
    {
        for (const QString &text : proxy->heldTowardsService()) {
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            if (request.value(QStringLiteral("c")).toString() == QLatin1String("Course.Play.Live")
                && request.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == command)
                return true;
        }
        return false;
    }

    // The network goes quiet, the teacher chooses `item` from the live menu (its live command
    // `command` is swallowed on the way), the request runs out of time, and 15 s later (longer
    // than the status sender's 10 s window) the connection drops and comes back.
    void loseToAnOutage(const QString &item, int command)
    {
        // Requests run out of time quickly; the sender's window is measured on the test's clock.
        ZNWebSocketMgr::Timings timings = ZNWebSocketMgr::standard().timings();
        timings.requestTimeoutMs = 300;
        ZNWebSocketMgr::standard().setTimings(timings);

        proxy->swallow();
        QAction *action = menuItem(item);
        ASSERT_TRUE(action);
        action->trigger();
        ASSERT_TRUE(TestEnv::waitFor([&] { return liveCommandHeld(command); }));
        const QString roomID = QString::number(kRoom);
        const auto sent = ZebCourseLiveStatusObject::shared().list().value(roomID);
        ASSERT_TRUE(sent);
        clock += 15;
        // The sender is done with the command: its request ran out of time after the window.
        ASSERT_TRUE(TestEnv::waitFor([&] { return ZebCourseLiveStatusObject::shared().list().value(roomID) != sent; }));
        // The window tells the teacher that the service has not confirmed it.
        ASSERT_TRUE(TestEnv::waitFor([&] { return bannerText().contains(QStringLiteral("尚未确认")); })) << qPrintable(bannerText());
        ASSERT_NO_FATAL_FAILURE(cutAndReconnect({}));
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
    }

    // The banner over the board while one shows, else null.
    ZebLoadingView *banner() const
    {
        if (!screen)
            return nullptr;
        for (ZebLoadingView *banner : screen->findChildren<ZebLoadingView *>()) {
            if (banner->isVisible())
                return banner;
        }
        return nullptr;
    }

    // The strip that says what the service has yet to confirm while it shows, else null.
    QLabel *unconfirmedStrip() const
    {
        return screen && screen->unconfirmedLabel()->isVisible() ? screen->unconfirmedLabel() : nullptr;
    }

    // The words the window shows over the board, empty while it shows none: the reconnection's
    // banner, and what the service has yet to confirm on its strip.
    QString bannerText() const
    {
        QStringList words;
        if (ZebLoadingView *shown = banner())
            words << shown->statusLabel()->text();
        if (QLabel *strip = unconfirmedStrip())
            words << strip->text();
        return words.join(QLatin1Char('\n'));
    }

    // What keeps the teacher from reading the words of what is unconfirmed (without them, the
    // banner's): another window (a sheet, an alert) on screen over them; empty when they can be
    // read.
    QString bannerCoveredBy() const
    {
        const QLabel *words = unconfirmedStrip();
        if (!words) {
            if (ZebLoadingView *shown = banner())
                words = shown->statusLabel();
        }
        if (!words)
            return QStringLiteral("no words shown");
        const QRect area(words->mapToGlobal(QPoint(0, 0)), words->size());
        for (QWidget *other : QApplication::topLevelWidgets()) {
            if (other != window && other->isVisible() && other->frameGeometry().intersects(area))
                return QString::fromLatin1(other->metaObject()->className());
        }
        return {};
    }

    // Whether the teacher can read `text` where the window says what is not confirmed: on its
    // strip with nothing over it, or on the statistics sheet.
    bool readable(const QString &text) const
    {
        const QLabel *strip = unconfirmedStrip();
        if (strip && strip->text().contains(text) && bannerCoveredBy().isEmpty())
            return true;
        const auto *sheet = qobject_cast<ZebLiveStatPanel *>(QApplication::activeModalWidget());
        return sheet && sheet->isVisible() && sheet->unconfirmedLabel->isVisible() && sheet->unconfirmedLabel->text().contains(text);
    }

    // The title of the live button, as the window shows it.
    QString controlTitle() const { return screen ? screen->videoControlButton()->text() : QString(); }

    // Opens the live menu with the live button and clicks its item `title`, as the teacher does;
    // false when the menu does not offer it.
    bool choose(const QString &title)
    {
        QAction *action = menuItem(title);
        if (!action)
            return false;
        QMenu *menu = session->menu();
        if (!TestEnv::waitFor([menu] { return menu->isVisible(); }))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return true;
    }

    // The service takes another teacher's live command `command` (1 start, 3 stop); the
    // teacher list has that teacher on the stage while their live runs.
    void takeFromOther(int command)
    {
        take(command, kOther);
        for (qsizetype i = 0; i < teachers.size(); ++i) {
            QJsonObject entry = teachers.at(i).toObject();
            if (entry.value(QStringLiteral("uID")).toString() == kOther) {
                entry.insert(QStringLiteral("actStatus"), command == 1 ? 2 : 0);
                teachers.replace(i, entry);
            }
        }
    }

    // The connection to the service drops (what either side sends meanwhile is lost), `meanwhile`
    // runs while it is down, and the connection comes back.
    void cutAndReconnect(const std::function<void()> &meanwhile)
    {
        proxy->cut();
        ASSERT_TRUE(TestEnv::waitFor([] { return !ZNWebSocketMgr::standard().isOpen(); }));
        if (meanwhile)
            meanwhile();
        proxy->pass();
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));
    }

    // Whether a card on the window offers 继续直播.
    bool resumeOffered() const
    {
        if (!screen)
            return false;
        for (ZebNotificationView *card : screen->nitificationViews()) {
            for (ZebNotificationButton *button : card->findChildren<ZebNotificationButton *>()) {
                if (button->text() == QStringLiteral("继续直播"))
                    return true;
            }
        }
        return false;
    }

    RtmpServer rtmp;
    std::unique_ptr<WebSocketProxy> proxy;
    int roomCommand = 0; // 0 none, 1 start, 2 pause, 3 stop
    QString roomOwner;
    bool holdStarts = false; // the service leaves starts unanswered and untaken, in heldStarts
    QList<FakeCourseService::Request> heldStarts;
};

