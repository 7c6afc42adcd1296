/*
 * Keeps one background player per source and reduces its many signals to three states. The wish to
 * play and the failure flag are held here, not in the player, so the wish survives a change of
 * source while the failure ends with it. Signals of the player update the flag first and then go
 * through report, which works out the status afresh and emits it.
 */
#include "Live/Watch/QtLiveStreamPlayer.h"

#include "Media/BackgroundMediaPlayer.h"

#include <QVideoWidget>

QtLiveStreamPlayer::QtLiveStreamPlayer(QObject *parent)
    : LiveStreamPlayer(parent)
{
}

QtLiveStreamPlayer::~QtLiveStreamPlayer()
{
    // No reports from a player that is going away; its destruction never waits.
    if (m_player)
        m_player->disconnect(this);
}

void QtLiveStreamPlayer::setVideoOutput(QWidget *output)
{
    m_output = qobject_cast<QVideoWidget *>(output);
    if (m_player)
        m_player->setVideoOutput(m_output);
}

void QtLiveStreamPlayer::replaceSource(const QUrl &url)
{
    // A player of this address still on its way (asking the server, opening, buffering) is
    // kept: it fails by itself within its time-outs, and only then does a reload start anew.
    if (m_player && !m_failed && m_player->source() == url) {
        if (m_wantsToPlay)
            m_player->play();
        return;
    }
    // The old player lives until the event loop deletes it; without the disconnect a late error
    // from it would mark the new source as failed.
    if (m_player) {
        m_player->disconnect(this);
        m_player->deleteLater();
    }
    m_failed = false;
    m_player = new BackgroundMediaPlayer(this);
    BackgroundMediaPlayer *player = m_player;
    connect(player, &BackgroundMediaPlayer::playbackStateChanged, this, [this] { report(false); });
    connect(player, &BackgroundMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        const bool failed = status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::StalledMedia
                            || status == QMediaPlayer::EndOfMedia;
        // A failure sticks: a later good status does not clear it, only a new source does.
        m_failed = m_failed || failed;
        report(failed);
    });
    connect(player, &BackgroundMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        m_failed = true;
        if (error == QMediaPlayer::AccessDeniedError)
            emit addressRefused();
        report(true);
    });
    connect(player, &BackgroundMediaPlayer::stalled, this, [this] {
        m_failed = true;
        emit networkFailed();
        report(true);
    });
    player->setVideoOutput(m_output);
    player->setSource(url);
    if (m_wantsToPlay)
        player->play();
}

void QtLiveStreamPlayer::play()
{
    m_wantsToPlay = true;
    if (m_player)
        m_player->play();
    // Usually there is no data yet, so this announces the step from paused to waiting at once.
    report(false);
}

void QtLiveStreamPlayer::pause()
{
    m_wantsToPlay = false;
    if (m_player)
        m_player->pause();
    report(false);
}

LiveStreamPlayer::TimeControlStatus QtLiveStreamPlayer::timeControlStatus() const
{
    // The wish comes first: a player that has not yet carried out a pause already counts as
    // paused.
    if (!m_wantsToPlay)
        return TimeControlStatus::paused;
    if (m_player && !m_failed && m_player->playbackState() == QMediaPlayer::PlayingState
        && (m_player->mediaStatus() == QMediaPlayer::BufferedMedia
            || m_player->mediaStatus() == QMediaPlayer::BufferingMedia))
        return TimeControlStatus::playing;
    return TimeControlStatus::waitingToPlayAtSpecifiedRate;
}

bool QtLiveStreamPlayer::hasAudioOutput() const
{
    return m_player && m_player->hasAudioOutput();
}

void QtLiveStreamPlayer::report(bool streamFailed)
{
    const TimeControlStatus status = timeControlStatus();
    // Waiting reported twice is emitted once, but a failure while waiting is emitted again, which
    // is what lets a caller count on it for its next retry.
    if (status == m_reported && !streamFailed)
        return;
    m_reported = status;
    emit timeControlStatusChanged(status);
}
