#pragma once

#include <QObject>

#include <functional>
#include <mutex>

// Whether the application may use the camera or the microphone. Desktop Linux has no
// per-application permission for capture devices, so every answer is "authorised" unless
// an answer was set (tests, or a future platform layer that can refuse). Capture classes
// ask here before they open a device, so a refusal looks the same for both kinds.
class MediaAuthorization
{
public:
    enum class MediaType { video, audio };
    enum class Status { notDetermined, restricted, denied, authorized };

    MediaAuthorization() = default;
    virtual ~MediaAuthorization() = default;

    // The instance the application uses when a capture object is given none.
    static MediaAuthorization &standard();

    Status authorizationStatus(MediaType type) const;
    // Answers whether access was granted; for `notDetermined` the request is settled by
    // the answer set with setRequestAnswer() (granted when none was set). The answer is
    // delivered on `context`'s thread, never inside this call.
    void requestAccess(MediaType type, QObject *context, std::function<void(bool granted)> answer);

    void setStatus(MediaType type, Status status);
    void setRequestAnswer(MediaType type, bool granted);

private:
    mutable std::mutex m_mutex;
    Status m_video = Status::authorized;
    Status m_audio = Status::authorized;
    bool m_videoAnswer = true;
    bool m_audioAnswer = true;
};
