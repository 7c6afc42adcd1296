/*
 * Plays a live stream through a QMediaPlayer and boils its signals down to one of three statuses.
 * play() and pause() record the wish in m_wantsToPlay; timeControlStatus() combines it with the
 * player's state, and report() emits the outcome. create() prefers an installed factory over this
 * class.
 */
#include "QtLiveStreamPlayer.h"

#include "PlayerAudioOutput.h"

#include <QMediaPlayer>
#include <QVideoWidget>

namespace {

LiveStreamPlayer::Factory &factory()
{
    // One factory for the whole program, made on first use. It starts empty, so create() falls
    // back to QtLiveStreamPlayer until setFactory() installs one.
    static LiveStreamPlayer::Factory installed;
    return installed;
}

} // namespace

void LiveStreamPlayer::setFactory(Factory f)
{
    factory() = std::move(f);
}

LiveStreamPlayer *LiveStreamPlayer::create(QObject *parent)
{
    if (factory())
        return factory()(parent);
    return new QtLiveStreamPlayer(parent);
}

QtLiveStreamPlayer::QtLiveStreamPlayer(QObject *parent)
    : LiveStreamPlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio(new PlayerAudioOutput(m_player, this))
{
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { report(false); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        report(status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::StalledMedia
               || status == QMediaPlayer::EndOfMedia);
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        report(error != QMediaPlayer::NoError);
    });
}

QtLiveStreamPlayer::~QtLiveStreamPlayer()
{
    // No reports from a player that is going away.
    m_player->disconnect(this);
}

void QtLiveStreamPlayer::setVideoOutput(QVideoWidget *output)
{
    m_player->setVideoOutput(output);
}

void QtLiveStreamPlayer::replaceSource(const QUrl &url)
{
    m_player->stop();
    // Clearing the source first makes the same address load again, since setting an equal source
    // does nothing.
    m_player->setSource(QUrl());
    m_player->setSource(url);
    if (m_wantsToPlay)
        m_player->play();
}

void QtLiveStreamPlayer::play()
{
    m_wantsToPlay = true;
    m_player->play();
    // A change of the wish alone may bring no signal from the player, so the status is reported
    // here.
    report(false);
}

void QtLiveStreamPlayer::pause()
{
    m_wantsToPlay = false;
    m_player->pause();
    report(false);
}

LiveStreamPlayer::TimeControlStatus QtLiveStreamPlayer::timeControlStatus() const
{
    if (!m_wantsToPlay)
        return TimeControlStatus::paused;
    const QMediaPlayer::MediaStatus media = m_player->mediaStatus();
    // A player in PlayingState whose media has stalled counts as waiting.
    if (m_player->playbackState() == QMediaPlayer::PlayingState
        && (media == QMediaPlayer::BufferedMedia || media == QMediaPlayer::BufferingMedia))
        return TimeControlStatus::playing;
    return TimeControlStatus::waitingToPlayAtSpecifiedRate;
}

bool QtLiveStreamPlayer::hasAudioOutput() const
{
    return m_audio->isAttached();
}

void QtLiveStreamPlayer::report(bool streamFailed)
{
    const TimeControlStatus status = timeControlStatus();
    if (status == m_reported && !streamFailed)
        return;
    // Stored before the signal, so a slot that calls play() or pause() compares against the new
    // status.
    m_reported = status;
    emit timeControlStatusChanged(status);
}
