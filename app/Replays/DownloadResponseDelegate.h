#pragma once

#include <QString>

#include <optional>

// Listener of the replay download's progress (the download panel). Every operation is
// optional: the defaults do nothing. Called on the GUI thread.
class DownloadResponseDelegate
{
public:
    virtual ~DownloadResponseDelegate() = default;

    // The length the server announced, in bytes; -1 when it did not say.
    virtual void downloadWithDidReceiveTotalSize(qint64 total) { Q_UNUSED(total); }
    // Average speed in bytes per second since the response, fraction done and seconds left.
    // A quantity that cannot be known yet (no time elapsed, no announced length) is NaN.
    virtual void downloadWithUpdateSpeed(double speed, double progress, double timeLeast)
    {
        Q_UNUSED(speed);
        Q_UNUSED(progress);
        Q_UNUSED(timeLeast);
    }
    // The end of a transfer: the reason of a failure, or none after a success.
    virtual void downloadWithDidCompleteWithError(const std::optional<QString> &error) { Q_UNUSED(error); }
};
