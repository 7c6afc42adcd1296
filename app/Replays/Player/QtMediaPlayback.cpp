/*
 * Puts a BackgroundMediaPlayer behind the MediaPlayback interface. Commands and position reads
 * pass straight through, and the player's signals come back in the interface's own form. Only the
 * playing flag is kept here: it changes with the player's signals, not with the call to play() or
 * pause().
 */
#include "Replays/Player/QtMediaPlayback.h"

#include "Media/BackgroundMediaPlayer.h"

#include <QVideoWidget>

QtMediaPlayback::QtMediaPlayback(QObject *parent)
    : MediaPlayback(parent)
    , m_player(new BackgroundMediaPlayer(this))
{
    connect(m_player, &BackgroundMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        // Paused and stopped both count as not playing, so going from one to the other emits
        // nothing.
        const bool playing = state == QMediaPlayer::PlayingState;
        if (playing == m_playing)
            return;
        m_playing = playing;
        emit playingChanged(playing);
    });
    connect(m_player, &BackgroundMediaPlayer::durationChanged, this, &QtMediaPlayback::durationChanged);
    connect(m_player, &BackgroundMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { emit errorOccurred(text); });
    connect(m_player, &BackgroundMediaPlayer::stalled, this, [this] {
        // playingChanged(false) goes out before networkStalled(), so listeners have handled the
        // stop when the stall reaches them, and a paused state that follows emits no second one.
        if (m_playing) {
            m_playing = false;
            emit playingChanged(false);
        }
        emit networkStalled();
    });
}

QtMediaPlayback::~QtMediaPlayback()
{
    // No state signals from a player that is going away.
    m_player->disconnect(this);
}

void QtMediaPlayback::setVideoOutput(QWidget *output)
{
    // A widget that is not a QVideoWidget turns into null here.
    m_player->setVideoOutput(qobject_cast<QVideoWidget *>(output));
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
    return m_playing;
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
    m_player->setVolume(volume);
}

bool QtMediaPlayback::hasAudioOutput() const
{
    return m_player->hasAudioOutput();
}
