/*
 * Plays media through a QMediaPlayer and passes its state, duration and errors on as MediaPlayback
 * signals. Sound goes through a PlayerAudioOutput helper, which takes the volume too. The
 * constructor makes both as children, so the other methods use them without a test.
 */
#include "QtMediaPlayback.h"

#include "PlayerAudioOutput.h"

#include <QMediaPlayer>
#include <QVideoWidget>

QtMediaPlayback::QtMediaPlayback(QObject *parent)
    : MediaPlayback(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio(new PlayerAudioOutput(m_player, this))
{
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        // Three player states fold into two: paused to stopped is no change here and emits
        // nothing, while playing to paused emits false.
        const bool playing = state == QMediaPlayer::PlayingState;
        if (playing == m_playing)
            return;
        m_playing = playing;
        emit playingChanged(playing);
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, &QtMediaPlayback::durationChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error == QMediaPlayer::NoError)
            return;
        emit errorOccurred(text);
    });
}

// The player is a child, still alive here and deleted later by the QObject destructor.
QtMediaPlayback::~QtMediaPlayback()
{
    // No state signals from a player that is going away.
    m_player->disconnect(this);
}

void QtMediaPlayback::setVideoOutput(QVideoWidget *output)
{
    m_player->setVideoOutput(output);
}

void QtMediaPlayback::setSource(const QUrl &url)
{
    m_player->setSource(url);
}

void QtMediaPlayback::play()
{
    m_player->play();
}

void QtMediaPlayback::pause()
{
    m_player->pause();
}

bool QtMediaPlayback::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void QtMediaPlayback::setPosition(qint64 ms)
{
    m_player->setPosition(ms);
}

qint64 QtMediaPlayback::position() const
{
    return m_player->position();
}

qint64 QtMediaPlayback::duration() const
{
    return m_player->duration();
}

void QtMediaPlayback::setVolume(float volume)
{
    m_audio->setVolume(volume);
}

bool QtMediaPlayback::hasAudioOutput() const
{
    return m_audio->isAttached();
}
