#pragma once

#include "Replays/Player/MediaTrackProbe.h"
#include "Replays/Previewable.h"
#include "Replays/Player/SliderEventDelegate.h"
#include "Replays/Player/ZebBillingRequestManager.h"
#include "Kit/ZebNotificationViewController.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

class MediaPlayback;
class QLabel;
class QPushButton;
class QTimer;
class ZebLoadingView;
class ZebProgressSlider;

// The player: plays a recorded course's video or a replay (from its downloaded file when
// there is one) with its own control bar: play/pause, the position slider with a floating
// time preview, elapsed and total time, and a volume pop-up. While the player waits for its
// source longer than a moment, the picture's place says that it is loading. Starts and stops
// of online playback are reported for billing; downloaded replays are never reported.
class ZebPlayerViewController : public ZebNotificationViewController, public SliderEventDelegate
{
    Q_OBJECT
public:
    using PlaybackFactory = std::function<MediaPlayback *(QObject *parent)>;
    // The colour of the icons on the light control bar (that of its time labels).
    static inline const QColor kBarIconColor{0x30, 0x30, 0x33};

    explicit ZebPlayerViewController(QWidget *parent = nullptr);
    ~ZebPlayerViewController() override;

    // Where every new player comes from (tests use a scripted one). Empty: Qt Multimedia.
    static void setPlaybackFactory(PlaybackFactory factory);
    // Where reports go; the shared manager when none is set.
    void setBillingManager(ZebBillingRequestManager *manager) { m_billingManager = manager; }

    // The item shown. Setting it does not start playback. Replacing an item by one of another
    // room reports a stop for the old room.
    const Previewable &info() const { return m_info; }
    void setInfo(const Previewable &info);
    bool editable() const { return m_editable; }

    // Plays `info`: a replay from its downloaded file when that exists, else from its
    // address; a course from its video address. Callable from any thread: the work is
    // queued to the GUI thread.
    void load(const Previewable &info);

    // What load() would play for `info`, or none (no address, or one that does not parse).
    static std::optional<QUrl> sourceFor(const Previewable &info);
    // Addresses the player opens: https (http only to this machine), or a file inside the
    // download folder.
    static bool isPlayableSource(const QUrl &url);
    // The window title load() gives for `info`, or none (the title stays).
    static std::optional<QString> titleFor(const Previewable &info);

    // "HH:MM:SS" of whole seconds, and the total label's " / HH:MM:SS".
    static QString timeText(double seconds);
    static QString totalText(double seconds);

    // The address being played, if any.
    QUrl currentSource() const { return m_source; }
    MediaPlayback *innerPlayer() const { return m_innerPlayer; }

    float volume() const { return m_volume; }
    void setVolume(float volume);
    void setListShown(bool show);
    void reportBilling(bool isStart, StartBillingReason reason);

    // Actions of the controls.
    void onPlayPause();
    void onNext();
    void durationDidChange();

    // The controls, for the window's users and tests.
    ZebProgressSlider *progressSlider() const { return m_progressSlider; }
    ZebProgressSlider *volumeSlider() const { return m_volumeSlider; }
    QPushButton *playPauseButton() const { return m_playPauseButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QWidget *bottomView() const { return m_bottomView; }
    QPushButton *volumeButton() const { return m_volumeButton; }
    QWidget *volumeContainer() const { return m_volumeContainer; }
    QLabel *currentLabel() const { return m_currentLabel; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QLabel *currentProgressLabel() const { return m_currentProgressLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QPushButton *retryButton() const { return m_retryButton; }
    // Image name shown by the play/pause and volume buttons.
    QString playPauseImageName() const { return m_playPauseImage; }
    QString volumeImageName() const { return m_volumeImage; }
    // Effective durations computed so far, by replay address.
    const QHash<QString, double> &durationInfo() const { return m_durationInfo; }

    // SliderEventDelegate, for the position slider.
    void didChangeValueTo(double value) override;
    void didStartDraging() override;
    void didStopDragging() override;
    void didMoveInWithoutDragging() override;
    void didMoveOutWithoutDragging() override;

    // Runs what closing the window runs: stop, report, release the player.
    void windowWillClose();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillLayout() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void play(const QUrl &url);
    void setInnerPlayer(MediaPlayback *player);
    void tick();
    void updateControls();
    void showMessage(const QString &text);
    void layoutMessage();
    void playerDidFail(const QString &message);
    // The source stopped answering: "网络异常" and a retry button, which plays the same
    // source again from where it stood.
    void playerDidStall();
    void retry();
    // The player was asked to play (from the start, on, or from a position sought): from now
    // on, a wait for it to move on is shown as loading once it lasts.
    void waitForProgress();
    // The player was asked to stop, or can no longer play: nothing to wait for.
    void stopWaiting();
    void updateLoading(qint64 position, bool playing);
    void setLoadingShown(bool shown);
    void setButtonImage(QPushButton *button, const QString &name);
    // The replay's effective duration: from its tracks once they are known (then kept),
    // else `d`. `stored` tells whether this call computed and kept it.
    double effectiveDuration(const QString &replayUrl, double d, bool *stored = nullptr);
    void hideVolumeIfPointerLeft();
    // Puts the volume pop-up (a window of its own) over the volume button, on the screen.
    void placeVolumePopup();

    Previewable m_info;
    bool m_editable = false;
    float m_volume = 1.0f;
    QUrl m_source;
    QHash<QString, double> m_durationInfo;
    std::optional<MediaTrackProbe::TrackRanges> m_trackRanges; // of m_source, once read
    bool m_billingStarted = false; // the last report for the current room was a start
    QPointer<ZebBillingRequestManager> m_billingManager;

    QWidget *m_containerView = nullptr;
    QWidget *m_videoWidget = nullptr;
    QWidget *m_listView = nullptr;
    QPushButton *m_swipeButton = nullptr;
    QWidget *m_bottomView = nullptr;
    QPushButton *m_playPauseButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_listButton = nullptr;
    QPushButton *m_volumeButton = nullptr;
    QPushButton *m_rateButton = nullptr;
    QWidget *m_volumeContainer = nullptr;
    ZebProgressSlider *m_volumeSlider = nullptr;
    ZebProgressSlider *m_progressSlider = nullptr;
    QLabel *m_currentLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QLabel *m_currentProgressLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
    ZebLoadingView *m_loadingView = nullptr; // in the picture's place while the player waits for its source
    bool m_loadingShown = false;
    bool m_wantsPlaying = false; // the player was last asked to play
    bool m_startPending = false; // ... and has not said it plays since
    struct TimedPosition {
        qint64 atMs; // on m_clock
        qint64 ms;
    };
    std::deque<TimedPosition> m_positions; // the player's recent positions while it is asked to play
    QElapsedTimer m_clock;
    qint64 m_resumeAtMs = 0;
    QString m_playPauseImage;
    QString m_volumeImage;
    bool m_listShown = false;

    QTimer *m_tick = nullptr;
    MediaPlayback *m_innerPlayer = nullptr;
};
