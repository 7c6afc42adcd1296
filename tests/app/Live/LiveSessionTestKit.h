#pragma once

// The live window of a course with its real live session, signed in as its host, for the
// tests of the live session: the fake service reads the course, takes the live commands and
// lists the teachers; the session runs on the test's clock with short delays.

#include "../Media/PusherTestKit.h"
#include "LiveWindowTestKit.h"
#include "Media/MediaAuthorization.h"
#include "Shell/ZebAppleCommentManager.h"
#include "Live/ZebCourseLiveObject.h"

#include <QJsonObject>

inline constexpr qint64 kRoom = 9001;
inline const QString kMe = QStringLiteral("10001");

inline QJsonObject teacher(const QString &uID, int role, int actStatus = 0)
{
    return listedTeacher(kRoom, uID, role, actStatus);
}

class LiveSessionTest : public LiveSessionWindowTest
{
protected:
    LiveSessionTest()
        : LiveSessionWindowTest(kRoom, kMe)
    {
        teachers = {teacher(kMe, 5)};
    }

    void SetUp() override
    {
        LiveSessionWindowTest::SetUp();
        ZebAppleCommentManager::shared().didStopLive = false;
    }

    void TearDown() override
    {
        LiveSessionWindowTest::TearDown();
        MediaAuthorization::standard().setStatus(MediaAuthorization::MediaType::audio,
                                                 MediaAuthorization::Status::authorized);
    }

    // Opens the live window of the course with the session on a fake clock.
    void open(const QString &publishUrl = QString())
    {
        openCourse(makeCourse(QStringLiteral("直播课 <b>一</b>"), publishUrl));
    }
};
