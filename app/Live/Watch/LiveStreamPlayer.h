#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

class QWidget;

// The player of a live stream as the watch view sees it: one address at a time, play and
// pause, and whether it is paused, waiting for the stream or playing. No call waits on the
// network.
class LiveStreamPlayer : public QObject
{
    Q_OBJECT
public:
    enum class TimeControlStatus : int { paused = 0, waitingToPlayAtSpecifiedRate = 1, playing = 2 };
    Q_ENUM(TimeControlStatus)

    using QObject::QObject;

    // A widget made by MediaModule::videoOutput().
    virtual void setVideoOutput(QWidget *output) = 0;
    // Replaces what is played by the stream at `url` (a fresh start, also for the same
    // address once the stream has failed; a player of the same address still loading is
    // kept); playing goes on when it was asked for.
    virtual void replaceSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual TimeControlStatus timeControlStatus() const = 0;

    // Where new players come from (tests use a scripted one). Empty: the media module.
    using Factory = std::function<LiveStreamPlayer *(QObject *parent)>;
    static void setFactory(Factory factory);
    static LiveStreamPlayer *create(QObject *parent);

signals:
    // The status changed, or the stream failed (ended, stalled, could not be opened): then
    // the status may be the same as before, so that a caller retrying hears of each failure.
    void timeControlStatusChanged(LiveStreamPlayer::TimeControlStatus status);
    // The stream's server or the player stopped answering (a time-out, not a stream that is
    // simply not there yet). Comes before the failure's status report.
    void networkFailed();
    // The stream's address, or an address it led to (a redirect, a playlist entry), is not
    // one the application opens: trying the same address again cannot help. Comes before the
    // failure's status report.
    void addressRefused();
};
