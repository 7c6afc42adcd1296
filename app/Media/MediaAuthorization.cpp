/*
 * Keeps one permission status for the camera and one for the microphone behind a mutex, and
 * settles an undetermined one with a preset answer when access is requested.
 */
#include "Media/MediaAuthorization.h"

#include <QMetaObject>

MediaAuthorization &MediaAuthorization::standard()
{
    static MediaAuthorization instance;
    return instance;
}

MediaAuthorization::Status MediaAuthorization::authorizationStatus(MediaType type) const
{
    std::lock_guard lock(m_mutex);
    return type == MediaType::video ? m_video : m_audio;
}

void MediaAuthorization::requestAccess(MediaType type, QObject *context, std::function<void(bool)> answer)
{
    // Stays false for denied and restricted, and those statuses are left as they are; only
    // notDetermined is changed by a request.
    bool granted = false;
    {
        std::lock_guard lock(m_mutex);
        const Status status = type == MediaType::video ? m_video : m_audio;
        if (status == Status::authorized)
            granted = true;
        else if (status == Status::notDetermined) {
            granted = type == MediaType::video ? m_videoAnswer : m_audioAnswer;
            // The question is asked once; later starts read the settled status.
            (type == MediaType::video ? m_video : m_audio) = granted ? Status::authorized : Status::denied;
        }
    }
    // Queued after the mutex is released. If context is destroyed before its event loop gets here,
    // Qt drops the call and answer is never run.
    QMetaObject::invokeMethod(
        context, [answer = std::move(answer), granted] { answer(granted); }, Qt::QueuedConnection);
}

void MediaAuthorization::setStatus(MediaType type, Status status)
{
    std::lock_guard lock(m_mutex);
    (type == MediaType::video ? m_video : m_audio) = status;
}

void MediaAuthorization::setRequestAnswer(MediaType type, bool granted)
{
    std::lock_guard lock(m_mutex);
    (type == MediaType::video ? m_videoAnswer : m_audioAnswer) = granted;
}
