#pragma once

#include "Replays/Player/MediaPlayback.h"

#include <QPointer>

class BackgroundMediaPlayer;

// MediaPlayback over Qt Multimedia, through a player on a thread of its own
// (BackgroundMediaPlayer): no call waits on the network, and a source that stops answering
// is reported as networkStalled(). The sound goes to the default audio output only while the
// machine has one.
class QtMediaPlayback final : public MediaPlayback
{
    Q_OBJECT
public:
    explicit QtMediaPlayback(QObject *parent = nullptr);
    ~QtMediaPlayback() override;

    void setVideoOutput(QWidget *output) override;
    void setSource(const QUrl &url) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    void setVolume(float volume) override;

    bool hasAudioOutput() const;
    BackgroundMediaPlayer *player() const { return m_player; }

private:
    BackgroundMediaPlayer *m_player = nullptr;
    bool m_playing = false;
};
