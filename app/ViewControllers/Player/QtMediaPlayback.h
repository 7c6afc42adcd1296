#pragma once

#include "MediaPlayback.h"

class QAudioOutput;
class QMediaDevices;
class QMediaPlayer;

// MediaPlayback over QMediaPlayer. The sound goes to the default audio output only while the
// machine has one: with no sound device, media with an audio track must not be played into an
// audio output (Qt's ffmpeg backend then crashes), so the output is attached and detached as
// devices come and go.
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

    bool hasAudioOutput() const { return m_audioOutput != nullptr; }

private:
    void followAudioOutputs();

    QMediaPlayer *m_player = nullptr;
    QMediaDevices *m_devices = nullptr;
    QAudioOutput *m_audioOutput = nullptr;
    float m_volume = 1.0f;
    bool m_playing = false;
};
