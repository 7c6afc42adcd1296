#pragma once

// The live window of a course taught by several teachers, signed in as one of them, for the
// tests of the stage: the teachers' protocol messages pushed to the room, the cards, toasts and
// alerts they bring, and the acts this client sends.

#include "Kit/ZebProgressIndicator.h"
#include "../Media/PusherTestKit.h"
#include "LiveWindowTestKit.h"
#include "Kit/AlertQueue.h"
#include "Media/MediaAuthorization.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Live/ZebCourseUserListItem.h"
#include "Live/ZebCourseUserListViewController.h"
#include "Kit/ZebNotificationInfo.h"
#include "Kit/ZebNotificationView.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebWBLivePauseView.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

inline constexpr qint64 kRoom = 9101;
inline const QString kMe = QStringLiteral("10001");
inline const QString kHost = QStringLiteral("2");
inline const QString kOther = QStringLiteral("3");
inline const QString kNickless = QStringLiteral("4");
inline const QString kControl = QStringLiteral("Multiplayer.Course.Teachercontrol");
inline const QString kTeachers = QStringLiteral("Multiplayer.Course.Teachers");

inline QJsonObject teacher(const QString &uID, int role, int actStatus = 0)
{
    QJsonObject t = listedTeacher(kRoom, uID, role, actStatus);
    if (uID == kNickless)
        t.remove(QStringLiteral("nick"));
    return t;
}

// A co-teacher protocol message of the room.
inline QJsonObject message(int act, const QString &from, const QString &to, const QJsonObject &more = {})
{
    QJsonObject m{{QStringLiteral("roomID"), kRoom}, {QStringLiteral("act"), act}, {QStringLiteral("to"), to}};
    if (!from.isNull())
        m.insert(QStringLiteral("from"), from);
    for (auto it = more.begin(); it != more.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

inline QJsonObject reply(int act, const QString &uID)
{
    return QJsonObject{{QStringLiteral("roomID"), kRoom}, {QStringLiteral("act"), act}, {QStringLiteral("uID"), uID}};
}

class LiveStageTest : public LiveSessionWindowTest
{
protected:
    LiveStageTest()
        : LiveSessionWindowTest(kRoom, kMe)
    {
    }

    void TearDown() override
    {
        while (QMessageBox *box = AlertQueue::shared().currentAlert()) {
            box->reject();
            TestEnv::waitFor([box] { return AlertQueue::shared().currentAlert() != box; }, 1000);
        }
        LiveSessionWindowTest::TearDown();
    }

    // Opens the live window and waits for the session's first decision on the teacher list.
    void open(const QString &publishUrl = QString())
    {
        openCourse(makeCourse(QStringLiteral("合作课"), publishUrl));
        ASSERT_TRUE(TestEnv::waitFor([&] { return !session->firstEnter(); }));
    }

    // Pushes a co-teacher message to the room, between a comment and a like as a push may hold it.
    void deliver(const QJsonObject &data)
    {
        const QJsonObject comment{{QStringLiteral("type"), 9}, {QStringLiteral("data"), QJsonObject()}};
        const QJsonObject stage{{QStringLiteral("type"), 70}, {QStringLiteral("data"), data}};
        const QJsonObject like{{QStringLiteral("type"), 12}, {QStringLiteral("data"), QJsonObject()}};
        service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray{comment, stage, like});
    }

    QList<std::shared_ptr<ZebNotificationInfo>> cards() const
    {
        QList<std::shared_ptr<ZebNotificationInfo>> out;
        for (ZebNotificationView *view : screen->nitificationViews()) {
            if (view->notification())
                out.append(view->notification());
        }
        return out;
    }
    QStringList cardTexts() const
    {
        QStringList out;
        for (const auto &card : cards())
            out.append(card->title + QLatin1Char('|') + card->text);
        return out;
    }
    // Presses a button of the card with that title.
    bool pressCard(const QString &title, const QString &button)
    {
        for (ZebNotificationView *view : screen->nitificationViews()) {
            if (!view->notification() || view->notification()->title != title || !view->buttonView())
                continue;
            for (QAbstractButton *b : view->buttonView()->findChildren<QAbstractButton *>()) {
                if (b->text() == button) {
                    b->click();
                    return true;
                }
            }
        }
        return false;
    }
    QStringList toastTexts() const
    {
        QStringList out;
        for (ZebToastView *toast : window->findChildren<ZebToastView *>())
            out.append(toast->textLabel() ? toast->textLabel()->text() : QString());
        return out;
    }
    QMessageBox *visibleAlert() const
    {
        QMessageBox *box = AlertQueue::shared().currentAlert();
        return box && box->isVisible() ? box : nullptr;
    }

    bool clickAlertButton(const QString &title) const
    {
        if (QMessageBox *box = visibleAlert()) {
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == title) {
                    b->click();
                    return true;
                }
            }
        }
        return false;
    }

    QList<QJsonObject> acts() const
    {
        QList<QJsonObject> out;
        for (const auto &r : service.requests(kControl))
            out.append(r.envelope.value(QStringLiteral("v")).toObject());
        return out;
    }
    // Removes the cards of the window and waits until they are gone.
    bool clearCards()
    {
        screen->removeAllNotifications();
        return TestEnv::waitFor([&] { return screen->nitificationViews().isEmpty(); });
    }

};
