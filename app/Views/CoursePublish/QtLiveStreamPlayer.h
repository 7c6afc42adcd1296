#pragma once

#include "LiveStreamPlayer.h"

class PlayerAudioOutput;
class QMediaPlayer;

// LiveStreamPlayer over QMediaPlayer (with the default audio output while the machine has
// one). Playing: asked to play, the player plays and has data. Waiting: asked to play but
// still loading, stalled, ended or failed. Paused: not asked to play.
class QtLiveStreamPlayer final : public LiveStreamPlayer
{
    Q_OBJECT
public:
    explicit QtLiveStreamPlayer(QObject *parent = nullptr);
    ~QtLiveStreamPlayer() override;

    void setVideoOutput(QVideoWidget *output) override;
    void replaceSource(const QUrl &url) override;
    void play() override;
    void pause() override;
    TimeControlStatus timeControlStatus() const override;

    bool hasAudioOutput() const;

private:
    // Reports a change of the status, and every failure of the stream (the same status again).
    void report(bool streamFailed);

    QMediaPlayer *m_player = nullptr;
    PlayerAudioOutput *m_audio = nullptr;
    bool m_wantsToPlay = false;
    TimeControlStatus m_reported = TimeControlStatus::paused;
};
