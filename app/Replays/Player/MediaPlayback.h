#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QWidget;

// One media player as the player screen drives it: a source, play and pause, a position and
// a duration in milliseconds. No call waits: what the player knows is what it last reported.
// The application plays through Qt Multimedia (made by MediaModule); tests put a scripted
// player in its place. GUI thread.
class MediaPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A widget made by MediaModule::videoOutput().
    virtual void setVideoOutput(QWidget *output) = 0;
    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    // 0 while unknown.
    virtual qint64 duration() const = 0;
    // 0 to 1.
    virtual void setVolume(float volume) = 0;

signals:
    // Playing started or stopped (paused, stopped, ended, failed).
    void playingChanged(bool playing);
    void durationChanged(qint64 ms);
    // The source cannot be played; `message` says why.
    void errorOccurred(const QString &message);
    // The source or the player stopped answering; the player does nothing more (another one
    // is the way to try again).
    void networkStalled();
};
