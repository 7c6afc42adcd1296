#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;
class QVideoWidget;
class BackgroundPlayerWorker;
struct BackgroundPlayerLink;

// One media source played by a QMediaPlayer that lives on a thread of its own, so that no
// call here ever waits on the network: Qt's FFmpeg backend opens, pauses, seeks and stops a
// network source on the calling thread and can wait for ever on a stalled socket. Calls are
// queued to the player's thread in order; its state, position and pictures come back queued.
//
// A network source is opened only once it answers: its first bytes are fetched first (the
// playlist of a stream, the start of a file), without holding anything. Those first bytes and
// all the player reads come through the media relay (MediaRelay), which holds every redirect
// and every address a playlist names to the rule of the first address, and tries each address
// a name has; an address refused there ends playing and is reported as AccessDeniedError,
// naming it. A local file is opened by the player through
// /proc/self/fd, so that a path of any characters plays, and only once its content shows a
// video file that leads the reader nowhere else (LocalMediaFile); anything else (a playlist,
// a web page) is reported as FormatError.
//
// Qt's player holds every seek to the duration it knows, and it knows none for a playlist
// stream: a seek there opens the playlist anew through the relay, from the segment that holds
// the time sought (the media's own timestamps then give the position), and the player goes on
// as it stood (playing, paused).
//
// When the player's thread leaves a call unanswered for longer than the answer time-out, or a
// playing source moves on by less than a quarter of that time within it, the player counts
// as stalled (each of those waits is made longer by what the relay waits meanwhile for the
// sources of the player's reads to begin their answers, late or from the next of a name's
// addresses; the first bytes' wait by the latter alone, which the relay bounds): stalled() is
// emitted once and every later call is ignored (a new player is the way to try again). Destroying it never waits: its relay session closes, which releases a
// player thread caught in a read, and the thread ends by itself. When the application object
// goes, the relay closes every connection, every player ends and its thread is joined, so
// that none outlives what it plays through.
//
// Lives on the GUI thread; one source per player.
class BackgroundMediaPlayer : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        // For the first bytes of a network source, or a local file's check. The relay's time on a
        // name's addresses that do not answer (bounded by the relay) comes on top.
        int probeTimeoutMs = 10000;
        int answerTimeoutMs = 10000; // for the player's thread to answer, or a source to move on
    };
    static void setTimings(const Timings &timings);
    static Timings timings();

    explicit BackgroundMediaPlayer(QObject *parent = nullptr);
    ~BackgroundMediaPlayer() override;

    // Where pictures go (it may go away at any time).
    void setVideoOutput(QVideoWidget *output);
    // https, http to a loopback host, or a local file.
    void setSource(const QUrl &url);
    QUrl source() const { return m_source; }

    void play();
    void pause();
    void stop();
    void setPosition(qint64 ms);
    // 0 to 1.
    void setVolume(float volume);

    // What the player last reported (a position asked for counts at once).
    QMediaPlayer::PlaybackState playbackState() const { return m_state; }
    QMediaPlayer::MediaStatus mediaStatus() const { return m_status; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QSize videoSize() const { return m_videoSize; }
    qint64 framesShown() const { return m_framesShown; }
    bool hasAudioOutput() const { return m_hasAudioOutput; }
    bool isStalled() const { return m_stalled; }

signals:
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    void videoSizeChanged(const QSize &size);
    // The source cannot be played (refused, not found, not a video).
    void errorOccurred(QMediaPlayer::Error error, const QString &text);
    // The source or the player stopped answering (see above).
    void stalled();

private:
    friend class BackgroundPlayerWorker;
    friend struct BackgroundPlayerLink;
    using Command = std::function<void(QMediaPlayer *player, BackgroundPlayerWorker *worker)>;

    void send(Command command);
    void post(Command command);
    static QNetworkAccessManager *network();
    void checkLocalFile(int fd);
    void probe(const QUrl &url);
    static void closeRouteAfter(QNetworkReply *reply, quint64 route);
    void openThroughRelay(const QUrl &url);
    // A relay session for the source whose complete playlists start at `startMs`; 0 (and the
    // player failed) when the relay refuses it.
    quint64 openRoute(qint64 startMs, QUrl *local);
    // Ends this source's relay sessions, the one read and those left by seeks.
    void closeRoutes();
    bool seeksByReopening() const;
    void reopenAt(qint64 ms);
    void refused(const QUrl &address, const QString &why);
    void opened(const QUrl &playable);
    void fail(QMediaPlayer::Error error, const QString &text);
    void goStalled(const char *why);
    // What the relay has spent waiting for the sources of the player's reads to answer, as a
    // wait saw it when it began (or was last made longer).
    struct RelayMark {
        quint64 route = 0;
        qint64 waitedMs = 0;
    };
    RelayMark relayMark() const;
    // Makes `timer`'s wait longer by what the relay has since waited; false when nothing more.
    bool waitLongerForRelay(RelayMark *mark, QTimer *timer);
    void startAnswerTimer();
    void answered(quint64 sequence);
    void showFrame();
    bool expectsProgress() const;
    void watchProgress();
    void checkProgress();

    void setReportedState(QMediaPlayer::PlaybackState state);
    void setReportedStatus(QMediaPlayer::MediaStatus status);
    void setReportedPosition(qint64 ms);
    void setReportedDuration(qint64 ms);

    QThread *m_thread = nullptr;
    BackgroundPlayerWorker *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<BackgroundPlayerLink> m_link;

    QUrl m_source;
    bool m_open = false;        // the source was handed to the player
    bool m_failed = false;
    bool m_stalled = false;
    QList<Command> m_waiting;   // calls made while the source was being probed
    quint64 m_sent = 0;
    quint64 m_answered = 0;
    QTimer *m_answerTimer = nullptr;
    RelayMark m_answerMark;
    QTimer *m_progressTimer = nullptr;
    qint64 m_progressBaseline = 0; // the position when the progress period began
    RelayMark m_progressMark;
    QPointer<QNetworkReply> m_probe;
    quint64 m_probeRoute = 0; // the relay session the probe reads through
    qint64 m_probeSkipped = 0; // what of the relay's time on addresses that did not answer the wait has made up for
    quint64 m_route = 0; // the relay session a network source is read through
    QList<quint64> m_oldRoutes; // sessions left by seeks, closed once the player has moved on
    quint64 m_reopening = 0;    // the call that moves the player to the newest of them
    bool m_playlist = false; // the network source's first bytes are a playlist's
    qint64 m_startMs = 0;    // where a network source opens (a seek asked for while probing)
    QTimer *m_probeTimer = nullptr;

    QPointer<QVideoWidget> m_output;
    QMediaPlayer::PlaybackState m_state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus m_status = QMediaPlayer::NoMedia;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QSize m_videoSize;
    qint64 m_framesShown = 0;
    bool m_hasAudioOutput = false;
};
