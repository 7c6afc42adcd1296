#pragma once

#include "Live/Watch/LiveStreamPlayer.h"
#include "Course/ZebCourseDefines.h"
#include "Course/ZebCourseModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class ZebProgressIndicator;

// Lets the teacher watch, inside the live window, what the audience receives: plays the
// course's HLS address over the whiteboard with a status line ("连接中...", "直播中",
// "已暂停"), follows the live status it is told (retries about once a second while the live
// runs but the stream is not there yet, pauses while the live is paused, closes on the next
// player change once the live has stopped), and switches between the top-left quarter of the
// whiteboard and the whole whiteboard.
//
// Only https HLS addresses (.m3u8) are played, and plain http only from the local machine.
// Nothing here waits on the network; when the stream's server stops answering the status
// line reads "网络异常" and the reload button shows until a stream plays.
class ZebLivingWatchView : public QWidget
{
    Q_OBJECT
public:
    using TimeControlStatus = LiveStreamPlayer::TimeControlStatus;

    // How long a pressed button stays disabled, and the pause between retries.
    struct Timings {
        int buttonLockMs = 1000;
        int retryMs = 1000;
    };
    static void setTimings(const Timings &timings);
    static Timings timings();

    // What the first watch view of the process would load on the interface thread as it opens
    // (the player libraries, see MediaModule::preloadPlayers, and the buttons' pictures),
    // loaded on workers now. The live window calls this at its start. Returns at once.
    static void loadAhead();

    explicit ZebLivingWatchView(const QRect &frame, QWidget *parent = nullptr);
    ~ZebLivingWatchView() override;

    // Plays `course`'s hlsUrl. False, with nothing changed, when there is no course or its
    // address is missing, malformed or not allowed; otherwise true at once and playing starts
    // on the next turn of the event loop.
    bool load(const ZebCourseModelPtr &course);
    // Whether the watch view plays `url`: https (or http to a loopback host) ending in .m3u8.
    static bool isWatchableAddress(const QUrl &url);

    CourseLiveStatusCommand nextStatus() const { return m_nextStatus; }
    // The live status as the live session last saw it. Start, while the player waits for the
    // stream, reloads it on the next turn of the event loop.
    void setNextStatus(CourseLiveStatusCommand status);

    // The whiteboard both layouts follow (its moves and resizes are followed).
    QWidget *snpView() const { return m_snpView; }
    void setSnpView(QWidget *view);
    // The top-left quarter of snpView, or all of it.
    void setSmallLayout();
    void setLargeLayout();

    std::function<void()> dismissHandler;

    ZebCourseModelPtr course() const { return m_course; }
    // The quit, play and full-size buttons all lead here.
    void onClick(QPushButton *sender);
    // The player's status as it changed (normally queued from the player's report).
    void playerStatusDidChange(TimeControlStatus status);

    QWidget *playerView() const { return m_playerView; }
    QWidget *shadowView() const { return m_shadowView; }
    QPushButton *quitButton() const { return m_quitButton; }
    QPushButton *playButton() const { return m_playButton; }
    QPushButton *fullButton() const { return m_fullButton; }
    ZebProgressIndicator *progress() const { return m_progress; }
    QLabel *label() const { return m_label; }
    LiveStreamPlayer *innerPlayer() const { return m_innerPlayer; }
    // The asset name of fullButton's picture: the layout a click gives.
    QString fullButtonImage() const { return m_fullButtonImage; }
    bool isClosed() const { return m_closed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupUI();
    void layoutChildren();
    void applyLayout();
    void setButtonImage(QPushButton *button, const QString &name);
    // Stops the player and the retries, calls dismissHandler and lets the view go. Runs once,
    // however the view is closed or hidden.
    void tearDown();

    QWidget *m_playerView = nullptr;
    QWidget *m_shadowView = nullptr;
    QPushButton *m_quitButton = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_fullButton = nullptr;
    ZebProgressIndicator *m_progress = nullptr;
    QLabel *m_label = nullptr;
    LiveStreamPlayer *m_innerPlayer = nullptr;
    QPointer<QWidget> m_snpView;
    ZebCourseModelPtr m_course;
    CourseLiveStatusCommand m_nextStatus = CourseLiveStatusCommand::none;

    QTimer *m_retryTimer = nullptr;
    bool m_large = false;
    bool m_hasLayout = false;
    bool m_closed = false;
    bool m_networkFailed = false; // the last failure was a time-out, not a stream not yet up
    bool m_refused = false; // the address, or one it led to, is not allowed: no retries
    QString m_fullButtonImage;
};
