#pragma once

#include <QObject>

class QAudioOutput;
class QMediaPlayer;

// Gives a player the default audio output only while the machine has one. With no sound
// device, Qt's ffmpeg backend crashes when media with an audio track plays into an audio
// output, so the output is attached and detached as devices come and go. It may be made and
// dropped on any thread, on several at once.
class PlayerAudioOutput : public QObject
{
    Q_OBJECT
public:
    // Follows the devices for `player` (which must outlive this object).
    explicit PlayerAudioOutput(QMediaPlayer *player, QObject *parent = nullptr);

    bool isAttached() const { return m_output != nullptr; }
    // 0 to 1; kept while no output is attached and applied to the next one.
    void setVolume(float volume);

private:
    void follow();

    QMediaPlayer *m_player;
    QAudioOutput *m_output = nullptr;
    float m_volume = 1.0f;
};
