#pragma once

#include "ZebCourseModel.h"

#include <QObject>
#include <QString>

#include <optional>

// The live session of one open course: it enters and leaves the course's room and stops
// the course's live with the service.
class ZebCourseLiveObject : public QObject
{
    Q_OBJECT
public:
    explicit ZebCourseLiveObject(ZebCourseModelPtr course, QObject *parent = nullptr);

    ZebCourseModelPtr course() const { return m_course; }
    bool inRoom() const { return m_inRoom; }

    // Enters (true) or leaves (false) the course's room; the answer is only logged.
    void enterLeaveLiveRoom(bool isEnter);
    // Stops (or pauses) the live. With `sendStopCmd` the service is told that the live
    // stopped, shortly afterwards. Returns at once.
    void stopLiveStream(bool isPause, bool sendStopCmd, bool stopShowGain, bool quit,
                        const std::optional<QString> &alert);

    // Delay between stopping the stream and telling the service (tests shorten it).
    static void setStopDelayMs(int ms);

private:
    QString roomID() const;

    ZebCourseModelPtr m_course;
    bool m_inRoom = false;
};
