#pragma once

#include "MediaPlayback.h"

class PlayerAudioOutput;
class QMediaPlayer;

// MediaPlayback over QMediaPlayer. The sound goes to the default audio output only while the
// machine has one (PlayerAudioOutput).
class QtMediaPlayback final : public MediaPlayback
{
    Q_OBJECT
public:
    explicit QtMediaPlayback(QObject *parent = nullptr);
    ~QtMediaPlayback() override;

    void setVideoOutput(QVideoWidget *output) override;
    void setSource(const QUrl &url) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    void setVolume(float volume) override;

    bool hasAudioOutput() const;

private:
    QMediaPlayer *m_player = nullptr;
    PlayerAudioOutput *m_audio = nullptr;
    bool m_playing = false;
};
