#include "Media/BackgroundMediaPlayer.h"

#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"
#include "Media/EndReply.h"
#include "Media/LocalMediaFile.h"
#include "Media/MediaRelay.h"
#include "Media/PlayerAudioOutput.h"
#include "Media/PlaylistText.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

BackgroundMediaPlayer::Timings &currentTimings()
{
    static BackgroundMediaPlayer::Timings timings;
    return timings;
}

// The threads of players that have not yet ended (GUI thread only). The application object
// ends and joins them when it goes: a player thread still running while the process tears
// down its statics writes sound through an audio engine that is already gone.
QSet<QThread *> &runningThreads()
{
    static QSet<QThread *> threads;
    return threads;
}

// Every player's worker that still exists, from any thread.
std::mutex workersLock;
QSet<BackgroundPlayerWorker *> liveWorkers;

// Set once the application ends: players end at once, with only a short pause for sound.
std::atomic<bool> exiting{false};

// A bound on the join at the exit, for a thread that would not end (it cannot be stopped
// otherwise). Once the relay has closed their connections, player threads end in a fraction
// of this.
constexpr int kExitWaitMs = 3000;

void endPlayersAtExit();

// How many first bytes of a network source tell whether it is a playlist.
constexpr qint64 kPlaylistHeaderWindow = 64;

} // namespace

// What the player's thread and the GUI side share: the GUI object while it lives (reports to
// a destroyed one are dropped) and the newest picture not yet shown (older ones are skipped,
// so a busy GUI thread never meets a queue of pictures).
struct BackgroundPlayerLink {
    std::mutex lock;
    BackgroundMediaPlayer *owner = nullptr;
    BackgroundPlayerWorker *worker = nullptr; // until it ends (also at the exit, owner or not)
    QVideoFrame frame;
    bool framePending = false;

    // Queues `fn` to the GUI object. Posting an event never waits, so it may happen under
    // the lock that keeps the object from going away meanwhile.
    void report(std::function<void(BackgroundMediaPlayer *)> fn)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!owner)
            return;
        BackgroundMediaPlayer *target = owner;
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(target); }, Qt::QueuedConnection);
    }

    void offerFrame(const QVideoFrame &newest)
    {
        std::lock_guard<std::mutex> guard(lock);
        frame = newest;
        if (framePending || !owner)
            return;
        framePending = true;
        BackgroundMediaPlayer *target = owner;
        QMetaObject::invokeMethod(target, [target] { target->showFrame(); }, Qt::QueuedConnection);
    }

    QVideoFrame takeFrame()
    {
        std::lock_guard<std::mutex> guard(lock);
        framePending = false;
        return std::exchange(frame, QVideoFrame());
    }

    // Queues `fn` to the worker while it exists (an event for a worker deleted meanwhile is
    // dropped with it).
    void toWorker(std::function<void(BackgroundPlayerWorker *)> fn);
};

// The QMediaPlayer and its outputs, on the player's thread.
class BackgroundPlayerWorker : public QObject
{
public:
    explicit BackgroundPlayerWorker(std::shared_ptr<BackgroundPlayerLink> link)
        : m_link(std::move(link))
    {
        m_link->worker = this;
        std::lock_guard<std::mutex> guard(workersLock);
        liveWorkers.insert(this);
    }

    ~BackgroundPlayerWorker() override
    {
        {
            std::lock_guard<std::mutex> guard(m_link->lock);
            m_link->worker = nullptr;
        }
        {
            std::lock_guard<std::mutex> guard(workersLock);
            liveWorkers.remove(this);
        }
        if (m_player) {
            m_player->disconnect(this);
            m_sink->disconnect(this);
            delete m_audio;
            delete m_player;
            delete m_sink;
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void setUp()
    {
        m_player = new QMediaPlayer;
        m_sink = new QVideoSink;
        m_player->setVideoSink(m_sink);
        m_audio = new PlayerAudioOutput(m_player);
        const std::shared_ptr<BackgroundPlayerLink> link = m_link;
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this, link](const QVideoFrame &frame) {
            link->offerFrame(frame);
            if (frame.isValid() && m_awaitingPicture.exchange(false))
                QMetaObject::invokeMethod(this, [this] { pictureShown(); }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this, link](QMediaPlayer::PlaybackState state) {
            if (!m_restarting)
                link->report([state](BackgroundMediaPlayer *p) { p->setReportedState(state); });
        });
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [link](QMediaPlayer::MediaStatus status) {
            link->report([status](BackgroundMediaPlayer *p) { p->setReportedStatus(status); });
        });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this, link](qint64 ms) {
            if (!m_holdingPositions)
                link->report([ms](BackgroundMediaPlayer *p) { p->setReportedPosition(ms); });
        });
        connect(m_player, &QMediaPlayer::durationChanged, this, [link](qint64 ms) {
            link->report([ms](BackgroundMediaPlayer *p) { p->setReportedDuration(ms); });
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this,
                [link](QMediaPlayer::Error error, const QString &text) {
                    if (error == QMediaPlayer::NoError)
                        return;
                    link->report([error, text](BackgroundMediaPlayer *p) { emit p->errorOccurred(error, text); });
                });
        const bool attached = m_audio->isAttached();
        link->report([attached](BackgroundMediaPlayer *p) { p->m_hasAudioOutput = attached; });
    }

    // Runs one call on this thread, then tells the GUI side it has returned.
    void run(quint64 sequence, const BackgroundMediaPlayer::Command &command)
    {
        // The first call is setUp(), so every later one finds the player.
        command(m_player, this);
        m_link->report([sequence](BackgroundMediaPlayer *p) { p->answered(sequence); });
    }

    // Moves the player to `source`, the same media opened anew later on. Qt's player counts its
    // clock from 0 on a new source until something sets it: the first picture does, but sound,
    // when there is any, rules the clock from its start, and the pictures (whose times start at
    // the time sought) would wait that long. So the sound joins only once the first picture has
    // set the clock, and what the player reports of its position before then is not passed on.
    void reopen(const QUrl &source)
    {
        const QMediaPlayer::PlaybackState state = m_player->playbackState();
        // (A source reopened before its first picture holds the sound still.)
        QAudioOutput *sound = m_player->audioOutput();
        if (sound)
            m_player->setAudioOutput(nullptr);
        else
            sound = std::exchange(m_heldSound, nullptr);
        m_holdingPositions = true;
        m_player->setSource(source);
        if (m_player->hasVideo()) {
            m_heldSound = sound;
            m_awaitingPicture = true;
        } else {
            m_holdingPositions = false;
            if (sound)
                m_player->setAudioOutput(sound);
        }
        if (state == QMediaPlayer::PlayingState)
            m_player->play();
        else if (state == QMediaPlayer::PausedState)
            m_player->pause();
    }

    void stopPlaying()
    {
        if (m_player)
            m_player->stop();
    }

    void setVolume(float volume)
    {
        if (m_audio)
            m_audio->setVolume(volume);
    }

    // Ends the player, then this object and its thread. With sound, the sound stops first and
    // the player goes only after a pause: when its stream runs dry (paused, or at the end of
    // the media) the audio output the player made asks the sound server to drain it, and the
    // server's answer reaches that output, which must still exist then.
    //
    // Called when the owner goes, and again for every worker when the application ends: then
    // the pause is cut short (the exit must not wait long), keeping the round trip.
    void finish()
    {
        if (!m_player || !m_audio->isAttached()) {
            end();
            return;
        }
        if (!m_finishing && m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        m_finishing = true;
        const quint64 generation = ++m_settleGeneration;
        QTimer::singleShot(exiting ? kExitSoundSettleMs : kSoundSettleMs, this, [this, generation] {
            if (generation == m_settleGeneration)
                end();
        });
    }

    // Longer than the player's sound buffer and a round trip to the sound server.
    static constexpr int kSoundSettleMs = 1000;
    // At the exit: a round trip to the sound server, with a good margin.
    static constexpr int kExitSoundSettleMs = 300;

    int m_fd = -1; // a local file held open for the player's /proc/self/fd path

private:
    void pictureShown()
    {
        m_holdingPositions = false;
        // Unless the devices changed meanwhile and the player has another output.
        if (QAudioOutput *sound = std::exchange(m_heldSound, nullptr); sound && !m_player->audioOutput()) {
            m_player->setAudioOutput(sound);
            // Qt's player starts the sound of an output added while it plays only with its next
            // start; a pause of its own, which nobody is told of (it is no pause of the viewer's).
            if (m_player->playbackState() == QMediaPlayer::PlayingState) {
                m_restarting = true;
                m_player->pause();
                m_player->play();
                m_restarting = false;
            }
        }
    }

    void end()
    {
        delete this;
        QThread::currentThread()->quit();
    }

    std::shared_ptr<BackgroundPlayerLink> m_link;
    QMediaPlayer *m_player = nullptr;
    QVideoSink *m_sink = nullptr;
    PlayerAudioOutput *m_audio = nullptr;
    bool m_finishing = false;
    quint64 m_settleGeneration = 0;
    QPointer<QAudioOutput> m_heldSound; // while a reopened source waits for its first picture
    bool m_holdingPositions = false;
    bool m_restarting = false;
    std::atomic<bool> m_awaitingPicture{false};
};

void BackgroundPlayerLink::toWorker(std::function<void(BackgroundPlayerWorker *)> fn)
{
    std::lock_guard<std::mutex> guard(lock);
    if (BackgroundPlayerWorker *target = worker)
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(target); }, Qt::QueuedConnection);
}

namespace {

// The application ends: the relay closes every connection a player reads from, so that none
// stays caught in a read; each player then ends (those whose owner is gone are already on
// their way) and its thread is joined, all before the process tears down its statics.
void endPlayersAtExit()
{
    exiting = true;
    MediaRelay::shutdown();
    {
        std::lock_guard<std::mutex> guard(workersLock);
        for (BackgroundPlayerWorker *worker : std::as_const(liveWorkers))
            QMetaObject::invokeMethod(worker, [worker] { worker->finish(); }, Qt::QueuedConnection);
    }
    const QDeadlineTimer deadline(kExitWaitMs);
    const QSet<QThread *> threads = std::exchange(runningThreads(), {});
    for (QThread *thread : threads) {
        if (thread->wait(deadline))
            delete thread;
        else
            qCWarning(lcApp) << "a media player thread did not end before the exit";
    }
}

} // namespace

void BackgroundMediaPlayer::setTimings(const Timings &timings)
{
    currentTimings() = timings;
}

BackgroundMediaPlayer::Timings BackgroundMediaPlayer::timings()
{
    return currentTimings();
}

BackgroundMediaPlayer::BackgroundMediaPlayer(QObject *parent)
    : QObject(parent)
    , m_link(std::make_shared<BackgroundPlayerLink>())
    , m_answerTimer(new QTimer(this))
    , m_progressTimer(new QTimer(this))
    , m_probeTimer(new QTimer(this))
{
    m_link->owner = this;
    for (QTimer *timer : {m_answerTimer, m_progressTimer, m_probeTimer})
        timer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        // The player's thread may be caught in reads that wait for a source that answers late,
        // or that the relay is answering from the next of a name's addresses.
        if (!waitLongerForRelay(&m_answerMark, m_answerTimer))
            goStalled("the player did not answer");
    });
    connect(m_progressTimer, &QTimer::timeout, this, [this] { checkProgress(); });
    connect(m_probeTimer, &QTimer::timeout, this, [this] {
        if (QNetworkReply *reply = m_probe) {
            // The relay's time on a name's addresses that did not answer is not the source's:
            // the wait goes on by as much (the relay bounds it).
            const qint64 skipped = MediaRelay::skippedMs(m_probeRoute);
            if (skipped > m_probeSkipped) {
                m_probeTimer->start(int(skipped - std::exchange(m_probeSkipped, skipped)));
                return;
            }
            m_probe = nullptr;
            closeRouteAfter(reply, std::exchange(m_probeRoute, 0));
            endReply(reply, this);
        }
        MediaRelay::close(std::exchange(m_probeRoute, 0));
        goStalled("the source did not answer");
    });
}

BackgroundMediaPlayer::~BackgroundMediaPlayer()
{
    {
        std::lock_guard<std::mutex> guard(m_link->lock);
        m_link->owner = nullptr;
    }
    if (QNetworkReply *reply = m_probe) {
        // Gone at once, with what it still has to report: the relay may have answered it with a
        // refusal already, and aborting it now would report a second error.
        reply->disconnect(this);
        delete reply;
    }
    // Its transfers stop, the probe's and the player's, which also frees a player thread
    // caught in a read.
    MediaRelay::close(m_probeRoute);
    closeRoutes();
    // The worker goes on its own thread, which then ends and is deleted. Nothing waits for
    // it: a thread caught in a read is released by the relay's closing the connection.
    m_link->toWorker([](BackgroundPlayerWorker *worker) { worker->finish(); });
}

void BackgroundMediaPlayer::setVideoOutput(QVideoWidget *output)
{
    m_output = output;
}

void BackgroundMediaPlayer::setSource(const QUrl &url)
{
    if (!m_source.isEmpty() || url.isEmpty())
        return;
    m_source = url;
    if (url.isLocalFile()) {
        // Qt's backend mangles paths with characters beyond ASCII; the player opens the
        // file through a descriptor of ours instead.
        const QByteArray path = QFile::encodeName(url.toLocalFile());
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(QMediaPlayer::ResourceError,
                 QStringLiteral("cannot open the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        checkLocalFile(fd);
        return;
    }
    if (MediaRelay::isAllowed(url)) {
        probe(url);
        return;
    }
    fail(QMediaPlayer::ResourceError, QStringLiteral("address not supported"));
}

// A local file goes to the player only once its content shows one video file whose reader
// follows nothing else (LocalMediaFile): Qt's backend opens what it is given with every
// protocol and format allowed, so a playlist would lead it to any file or address it names.
// The file is read on a worker, as the player would read it (through the same descriptor
// path); calls made meanwhile wait, as during a network probe, and a check that does not end
// in the probe's time counts as a stall.
void BackgroundMediaPlayer::checkLocalFile(int fd)
{
    // Ours until the file is found good; closed with the last holder otherwise. The check
    // reads a duplicate of its own, so that a player gone meanwhile never leaves it reading a
    // number the process has handed out again.
    const std::shared_ptr<int> held(new int(fd), [](int *owned) {
        if (*owned >= 0)
            ::close(*owned);
        delete owned;
    });
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        fail(QMediaPlayer::ResourceError,
             QStringLiteral("cannot open the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_probeTimer->start(currentTimings().probeTimeoutMs);
    QPointer<BackgroundMediaPlayer> self(this);
    QThreadPool::globalInstance()->start([self, held, copy] {
        const LocalMediaFile::Verdict verdict = LocalMediaFile::check(QStringLiteral("/proc/self/fd/%1").arg(copy));
        ::close(copy);
        // The player is looked at only on the application's thread, where it lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, held, verdict] {
                if (!self || self->m_stalled || self->m_failed)
                    return;
                self->m_probeTimer->stop();
                if (!verdict.playable) {
                    qCWarning(lcApp) << "local media refused:" << verdict.detail;
                    self->fail(QMediaPlayer::FormatError, verdict.problem);
                    return;
                }
                self->m_worker = new BackgroundPlayerWorker(self->m_link);
                self->m_worker->m_fd = std::exchange(*held, -1);
                self->opened(QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(self->m_worker->m_fd)));
            },
            Qt::QueuedConnection);
    });
}

// One network access manager for every probe of the thread: making one costs a pause of the
// thread (proxy and network set-up), and the watch view probes about once a second. It only
// ever asks the relay, on this machine: no proxy.
QNetworkAccessManager *BackgroundMediaPlayer::network()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setProxy(QNetworkProxy::NoProxy);
    }
    return shared;
}

void BackgroundMediaPlayer::probe(const QUrl &url)
{
    m_probeTimer->start(currentTimings().probeTimeoutMs);
    m_probeSkipped = 0;
    // The first bytes come through a relay session of their own, as the player's reads will
    // later: every redirect and address is checked and connected to as there, and a refusal is
    // told to refused().
    QUrl local;
    m_probeRoute = openRoute(0, &local);
    if (!m_probeRoute) {
        m_probeTimer->stop();
        return;
    }
    QNetworkReply *reply = network()->get(QNetworkRequest(local));
    m_probe = reply;
    const auto done = [this, reply, url](bool answered) {
        if (m_probe != reply)
            return;
        m_probe = nullptr;
        m_probeTimer->stop();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString errorText = reply->errorString();
        const QByteArray start = reply->peek(kPlaylistHeaderWindow);
        closeRouteAfter(reply, std::exchange(m_probeRoute, 0));
        endReply(reply, this);
        if (m_failed || m_stalled)
            return; // refused meanwhile
        if (answered && status >= 200 && status <= 299) {
            m_playlist = PlaylistText::bodyStart(start, true) == PlaylistText::Start::Playlist;
            openThroughRelay(url);
        } else if (status != 0) {
            fail(QMediaPlayer::ResourceError, QStringLiteral("HTTP status %1").arg(status));
        } else {
            fail(QMediaPlayer::NetworkError, errorText);
        }
    };
    // The first bytes of a body are enough: the source answers (enough of them to tell a
    // playlist, or the whole of a shorter body). The body of an error status is left to finish
    // by itself (it is short): the reply reports its error when it ends, and cutting it off
    // before would report a second one.
    connect(reply, &QNetworkReply::readyRead, this, [reply, done] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status <= 299 && reply->bytesAvailable() >= kPlaylistHeaderWindow)
            done(true);
    });
    connect(reply, &QNetworkReply::finished, this, [reply, done] { done(reply->error() == QNetworkReply::NoError); });
}

// The relay's session of a probe ends once its reply is gone: closed under a reply that is still
// there (its deletion comes a turn later), it would make the reply report a second error.
void BackgroundMediaPlayer::closeRouteAfter(QNetworkReply *reply, quint64 route)
{
    if (route)
        connect(reply, &QObject::destroyed, QCoreApplication::instance(), [route] { MediaRelay::close(route); });
}

void BackgroundMediaPlayer::openThroughRelay(const QUrl &url)
{
    Q_ASSERT(url == m_source);
    // A seek asked for while the source was probed: a playlist opens there, anything else
    // seeks there once open.
    const qint64 startMs = std::exchange(m_startMs, 0);
    QUrl local;
    m_route = openRoute(m_playlist ? startMs : 0, &local);
    if (!m_route)
        return;
    if (!m_playlist && startMs > 0)
        m_waiting.prepend([startMs](QMediaPlayer *player, BackgroundPlayerWorker *) { player->setPosition(startMs); });
    m_worker = new BackgroundPlayerWorker(m_link);
    opened(local);
}

quint64 BackgroundMediaPlayer::openRoute(qint64 startMs, QUrl *local)
{
    QPointer<BackgroundMediaPlayer> self(this);
    const MediaRelay::Route route = MediaRelay::open(
        m_source, this,
        [self](const QUrl &address, const QString &why) {
            if (self)
                self->refused(address, why);
        },
        startMs / 1000.0);
    if (!route.session) {
        fail(QMediaPlayer::ResourceError, route.error);
        return 0;
    }
    *local = route.local;
    return route.session;
}

// The probe's session is not among them: it ends with the probe, since cut off under the
// relay's answer (a refusal, say) the probe's reply would report a second error.
void BackgroundMediaPlayer::closeRoutes()
{
    MediaRelay::close(std::exchange(m_route, 0));
    for (const quint64 old : std::exchange(m_oldRoutes, {}))
        MediaRelay::close(old);
}

bool BackgroundMediaPlayer::seeksByReopening() const
{
    return m_open && m_route && m_playlist && m_duration <= 0;
}

void BackgroundMediaPlayer::reopenAt(qint64 ms)
{
    QUrl local;
    const quint64 route = openRoute(std::max<qint64>(ms, 0), &local);
    if (!route)
        return;
    const quint64 previous = std::exchange(m_route, route);
    m_oldRoutes.append(previous);
    send([previous, local](QMediaPlayer *, BackgroundPlayerWorker *worker) {
        // The old reader is let go first: the player waits for its reading to end.
        MediaRelay::close(previous);
        worker->reopen(local);
    });
    m_reopening = m_sent;
}

void BackgroundMediaPlayer::refused(const QUrl &address, const QString &why)
{
    if (m_failed || m_stalled)
        return;
    m_failed = true;
    m_waiting.clear();
    m_answerTimer->stop();
    m_progressTimer->stop();
    // Nothing more of this source is played.
    closeRoutes();
    // Not a call that waits for an answer: a player that does not stop is not a stall here.
    if (m_open)
        m_link->toWorker([](BackgroundPlayerWorker *worker) { worker->stopPlaying(); });
    emit errorOccurred(QMediaPlayer::AccessDeniedError,
                       QStringLiteral("address refused (%1): %2").arg(why, address.toDisplayString(QUrl::RemoveQuery)));
}

void BackgroundMediaPlayer::opened(const QUrl &playable)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("media-player"));
    m_worker->moveToThread(m_thread);
    // The thread object lives here and goes once its thread has ended, or with the
    // application, which waits for it.
    static const bool endsAtExit = [] {
        qAddPostRoutine(endPlayersAtExit);
        return true;
    }();
    Q_UNUSED(endsAtExit);
    QThread *thread = m_thread;
    runningThreads().insert(thread);
    connect(thread, &QThread::finished, thread, [thread] {
        if (runningThreads().remove(thread))
            thread->deleteLater();
    });
    m_thread->start();
    m_open = true;
    post([](QMediaPlayer *, BackgroundPlayerWorker *worker) { worker->setUp(); });
    post([playable](QMediaPlayer *player, BackgroundPlayerWorker *) { player->setSource(playable); });
    const QList<Command> waiting = std::exchange(m_waiting, {});
    for (const Command &command : waiting)
        post(command);
}

void BackgroundMediaPlayer::fail(QMediaPlayer::Error error, const QString &text)
{
    m_failed = true;
    m_waiting.clear();
    // Reported on the next turn: the caller may still be inside setSource().
    QPointer<BackgroundMediaPlayer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, error, text] {
            if (self)
                emit self->errorOccurred(error, text);
        },
        Qt::QueuedConnection);
}

void BackgroundMediaPlayer::goStalled(const char *why)
{
    if (m_stalled)
        return;
    m_stalled = true;
    m_waiting.clear();
    m_answerTimer->stop();
    m_progressTimer->stop();
    m_probeTimer->stop();
    qCWarning(lcApp) << "media source stalled:" << why;
    emit stalled();
}

void BackgroundMediaPlayer::send(Command command)
{
    if (m_stalled || m_failed)
        return;
    if (!m_open) {
        m_waiting.append(std::move(command));
        return;
    }
    post(std::move(command));
}

void BackgroundMediaPlayer::post(Command command)
{
    const quint64 sequence = ++m_sent;
    m_link->toWorker([sequence, command = std::move(command)](BackgroundPlayerWorker *worker) {
        worker->run(sequence, command);
    });
    if (!m_answerTimer->isActive())
        startAnswerTimer();
}

BackgroundMediaPlayer::RelayMark BackgroundMediaPlayer::relayMark() const
{
    return {m_route, m_route ? MediaRelay::waitedMs(m_route) : 0};
}

bool BackgroundMediaPlayer::waitLongerForRelay(RelayMark *mark, QTimer *timer)
{
    const RelayMark now = relayMark();
    // (A seek's new session counts from nothing.)
    const qint64 more = now.route == mark->route ? now.waitedMs - mark->waitedMs : now.waitedMs;
    *mark = now;
    if (more <= 0)
        return false;
    timer->start(int(std::min<qint64>(more, INT_MAX)));
    return true;
}

void BackgroundMediaPlayer::startAnswerTimer()
{
    m_answerMark = relayMark();
    m_answerTimer->start(currentTimings().answerTimeoutMs);
}

void BackgroundMediaPlayer::answered(quint64 sequence)
{
    m_answered = sequence;
    if (m_stalled)
        return;
    // Each call gets the whole time-out from the moment the one before it returned.
    if (m_answered >= m_sent)
        m_answerTimer->stop();
    else
        startAnswerTimer();
}

void BackgroundMediaPlayer::play()
{
    send([](QMediaPlayer *player, BackgroundPlayerWorker *) { player->play(); });
}

void BackgroundMediaPlayer::pause()
{
    send([](QMediaPlayer *player, BackgroundPlayerWorker *) { player->pause(); });
}

void BackgroundMediaPlayer::stop()
{
    send([](QMediaPlayer *player, BackgroundPlayerWorker *) { player->stop(); });
}

void BackgroundMediaPlayer::setPosition(qint64 ms)
{
    if (m_stalled || m_failed)
        return;
    m_position = ms;
    if (!m_open && !m_source.isLocalFile())
        m_startMs = ms; // still probing: where it opens
    else if (seeksByReopening())
        reopenAt(ms);
    else
        send([ms](QMediaPlayer *player, BackgroundPlayerWorker *) { player->setPosition(ms); });
    // Progress is measured from the new position.
    m_progressTimer->stop();
    watchProgress();
}

void BackgroundMediaPlayer::setVolume(float volume)
{
    send([volume](QMediaPlayer *, BackgroundPlayerWorker *worker) { worker->setVolume(volume); });
}

void BackgroundMediaPlayer::showFrame()
{
    const QVideoFrame frame = m_link->takeFrame();
    if (!frame.isValid())
        return;
    ++m_framesShown;
    if (frame.size() != m_videoSize) {
        m_videoSize = frame.size();
        emit videoSizeChanged(m_videoSize);
    }
    if (m_output && m_output->videoSink())
        m_output->videoSink()->setVideoFrame(frame);
}

bool BackgroundMediaPlayer::expectsProgress() const
{
    return m_open && !m_stalled && m_state == QMediaPlayer::PlayingState && m_status != QMediaPlayer::EndOfMedia
           && m_status != QMediaPlayer::InvalidMedia && m_status != QMediaPlayer::NoMedia;
}

void BackgroundMediaPlayer::watchProgress()
{
    if (!expectsProgress()) {
        m_progressTimer->stop();
        return;
    }
    if (!m_progressTimer->isActive()) {
        m_progressBaseline = m_position;
        m_progressMark = relayMark();
        m_progressTimer->start(currentTimings().answerTimeoutMs);
    }
}

void BackgroundMediaPlayer::checkProgress()
{
    if (!expectsProgress())
        return;
    // The backend's clock may creep on while no data comes: a playing source must have moved
    // on by a good part of the time that passed.
    const int period = currentTimings().answerTimeoutMs;
    if (m_position - m_progressBaseline < period / 4) {
        // The time the relay waited for sources to answer (late, or from the next of a name's
        // addresses) is not time the source had to move on in.
        if (!waitLongerForRelay(&m_progressMark, m_progressTimer))
            goStalled("the source made no progress");
        return;
    }
    m_progressBaseline = m_position;
    m_progressMark = relayMark();
    m_progressTimer->start(period);
}

void BackgroundMediaPlayer::setReportedState(QMediaPlayer::PlaybackState state)
{
    if (state == m_state)
        return;
    m_state = state;
    watchProgress();
    emit playbackStateChanged(state);
}

void BackgroundMediaPlayer::setReportedStatus(QMediaPlayer::MediaStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    watchProgress();
    emit mediaStatusChanged(status);
}

void BackgroundMediaPlayer::setReportedPosition(qint64 ms)
{
    // Until the player has moved to a reopened source, what it reports is where the old one
    // stood or the new one's start while it loads (0): the time sought stands meanwhile.
    if (m_answered < m_reopening)
        return;
    if (ms == m_position)
        return;
    m_position = ms;
    watchProgress();
    emit positionChanged(ms);
}

void BackgroundMediaPlayer::setReportedDuration(qint64 ms)
{
    if (ms == m_duration)
        return;
    m_duration = ms;
    emit durationChanged(ms);
}
