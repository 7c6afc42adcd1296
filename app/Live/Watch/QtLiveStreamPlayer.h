#pragma once

#include "Live/Watch/LiveStreamPlayer.h"

#include <QPointer>

class BackgroundMediaPlayer;
class QVideoWidget;

// LiveStreamPlayer over Qt Multimedia, through a player on a thread of its own
// (BackgroundMediaPlayer), made afresh for every source: a stream that is not up is found out
// by fetching its playlist (no player is made), and a stalled one is left behind without
// waiting for it. Playing: asked to play, the player plays and has data. Waiting: asked to
// play but still loading, stalled, ended or failed. Paused: not asked to play.
class QtLiveStreamPlayer final : public LiveStreamPlayer
{
    Q_OBJECT
public:
    explicit QtLiveStreamPlayer(QObject *parent = nullptr);
    ~QtLiveStreamPlayer() override;

    void setVideoOutput(QWidget *output) override;
    void replaceSource(const QUrl &url) override;
    void play() override;
    void pause() override;
    TimeControlStatus timeControlStatus() const override;

    bool hasAudioOutput() const;
    BackgroundMediaPlayer *player() const { return m_player; }

private:
    // Reports a change of the status, and every failure of the stream (the same status again).
    void report(bool streamFailed);

    BackgroundMediaPlayer *m_player = nullptr;
    QPointer<QVideoWidget> m_output;
    bool m_wantsToPlay = false;
    bool m_failed = false; // the current source failed or stalled
    TimeControlStatus m_reported = TimeControlStatus::paused;
};
