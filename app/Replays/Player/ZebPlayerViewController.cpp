/*
 * Builds the player view and runs one replay or course in it. setInfo() chooses the item; when the
 * view appears, load() works out its source and play() creates a fresh MediaPlayback for it. From
 * then on a timer calls tick(), which reads the player's position and brings the icon, slider,
 * time labels, loading overlay and early end into line with it. The player's own signals drive
 * billing and the failure and stall messages. Every replacement or removal of the player goes
 * through setInnerPlayer(), which also starts and stops the timer.
 */
#include "Replays/Player/ZebPlayerViewController.h"

#include "Kit/HoursMinutesSeconds.h"
#include "DataRoot.h"
#include "Replays/Player/MediaPlayback.h"
#include "Shell/OrvalisConfig.h"
#include "Media/MediaModule.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebLoadingView.h"
#include "Replays/Player/ZebPlayerWindow.h"
#include "Replays/Player/ZebProgressSlider.h"

#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One factory shared by all player views. It is empty until setPlaybackFactory() fills it, and
// play() then falls back to MediaModule.
ZebPlayerViewController::PlaybackFactory &playbackFactory()
{
    static ZebPlayerViewController::PlaybackFactory factory;
    return factory;
}

// Twenty ticks a second. This is also the spacing of the position samples in updateLoading(), so
// its window of 2000 ms holds about 40 of them.
constexpr int kTickMs = 50;
// A player asked to play that has not moved on for this long is shown as loading. The player's
// clock may creep on while no data comes: moving on by less than a quarter of the time that
// passed is no moving on.
constexpr qint64 kLoadingAfterMs = 2000;
constexpr int kBottomHeight = 64;
constexpr int kListWidth = 290;

void colourBackground(QWidget *widget, const QString &hex)
{
    // Text that does not parse as a colour leaves the widget as it was.
    const std::optional<QColor> colour = hexColor(hex);
    if (!colour)
        return;
    widget->setAttribute(Qt::WA_StyledBackground);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, *colour);
    widget->setPalette(palette);
    // Children inherit the palette, but the automatic fill is set for this widget alone, so they
    // do not paint the colour themselves.
    widget->setAutoFillBackground(true);
}

// The bar's icons are drawn in the labels' dark grey: the shared images are white, made for
// controls over video, and would all but vanish on the light bar.
QImage forLightBar(const QImage &image)
{
    if (image.isNull())
        return image;
    // SourceIn keeps the alpha already in the image and replaces the colour, so the format needs
    // an alpha channel. A half transparent edge pixel stays half transparent and only turns grey.
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), ZebPlayerViewController::kBarIconColor);
    painter.end();
    return tinted;
}

QPushButton *imageButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    // Without a focus policy, a click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

// A replay whose downloaded file is on disk plays from it and is not billed.
bool isDownloadedReplay(const Previewable &info)
{
    const ReplayInfoPtr replay = info.replay();
    if (!replay)
        return false;
    // sourceFor() makes the same test on the same path, so a replay that plays from disk is also
    // the one that reportBilling() leaves out.
    const std::optional<QString> path = replay->localFilePath();
    return path && QFileInfo(*path).isFile();
}

} // namespace

// Creates all child widgets once and wires them up; the media player itself comes later, in
// play(). A null m_billingManager means the application's shared manager.
ZebPlayerViewController::ZebPlayerViewController(QWidget *parent)
    : ZebNotificationViewController(parent)
    , m_billingManager(nullptr)
{
    setObjectName(QStringLiteral("ZebPlayerViewController"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_containerView = new QWidget(this);
    colourBackground(m_containerView, QStringLiteral("000000"));
    auto *containerLayout = new QVBoxLayout(m_containerView);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    m_videoWidget = MediaModule::videoOutput(m_containerView);
    containerLayout->addWidget(m_videoWidget);
    layout->addWidget(m_containerView, 1);

    m_bottomView = new QWidget(this);
    m_bottomView->setFixedHeight(kBottomHeight);
    colourBackground(m_bottomView, QStringLiteral("F2F2F2"));
    auto *bar = new QHBoxLayout(m_bottomView);
    bar->setContentsMargins(20, 0, 20, 0);
    bar->setSpacing(16);
    m_playPauseButton = imageButton(m_bottomView);
    m_playPauseButton->setObjectName(QStringLiteral("playPauseButton"));
    m_nextButton = imageButton(m_bottomView);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    setButtonImage(m_nextButton, QStringLiteral("P-next"));
    // The player shows one item and has no next one: the button is not offered.
    m_nextButton->hide();
    m_progressSlider = new ZebProgressSlider(Qt::Horizontal, m_bottomView);
    m_progressSlider->setObjectName(QStringLiteral("progressSlider"));
    m_progressSlider->setMinimumHeight(24);
    m_currentLabel = new QLabel(QStringLiteral("00:00:00"), m_bottomView);
    m_totalLabel = new QLabel(totalText(0), m_bottomView);
    for (QLabel *label : {m_currentLabel, m_totalLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: #303033; font-size: 13px;"));
    }
    m_volumeButton = imageButton(m_bottomView);
    m_volumeButton->setObjectName(QStringLiteral("volumeButton"));
    m_listButton = imageButton(m_bottomView);
    setButtonImage(m_listButton, QStringLiteral("P-list"));
    m_rateButton = new QPushButton(QStringLiteral("1.0x"), m_bottomView);
    m_rateButton->setFlat(true);
    bar->addWidget(m_playPauseButton);
    bar->addWidget(m_nextButton);
    bar->addWidget(m_progressSlider, 1);
    auto *times = new QHBoxLayout;
    times->setSpacing(0);
    times->addWidget(m_currentLabel);
    times->addWidget(m_totalLabel);
    bar->addLayout(times);
    bar->addWidget(m_volumeButton);
    bar->addWidget(m_listButton);
    bar->addWidget(m_rateButton);
    layout->addWidget(m_bottomView);

    // Floating pieces over the video.
    m_listView = new QWidget(this);
    // The list and the swipe button belong to no layout. viewWillLayout() sets their place each
    // time.
    colourBackground(m_listView, QStringLiteral("0DC854"));
    m_swipeButton = imageButton(this);
    m_swipeButton->setFixedSize(28, 140);
    colourBackground(m_swipeButton, QStringLiteral("ECECEC"));

    // The pop-up stands over the picture, which is a native window of its own: X stacks that
    // above every widget of the player's window, so a widget there would be hidden under the
    // picture and the picture would take its clicks. The pop-up is a small window of its own,
    // above the player, placed on the screen next to the button.
    m_volumeContainer = new QWidget(this, Qt::ToolTip | Qt::FramelessWindowHint);
    m_volumeContainer->setObjectName(QStringLiteral("volumeContainer"));
    m_volumeContainer->setAttribute(Qt::WA_StyledBackground);
    // If the pop-up took the activation when shown, the player's window would get
    // WindowDeactivate, and eventFilter() would hide the pop-up again at once.
    m_volumeContainer->setAttribute(Qt::WA_ShowWithoutActivating);
    m_volumeContainer->setStyleSheet(
        QStringLiteral("#volumeContainer { background: #FFFFFF; border: 1px solid #CBCDD0; border-radius: 6px; }"));
    // The size has to be fixed before the mask below, which is cut from the widget's rect().
    m_volumeContainer->setFixedSize(40, 130);
    {
        // A window is square: its shape follows the rounded border.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(m_volumeContainer->rect()), 6, 6);
        m_volumeContainer->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
    auto *volumeLayout = new QVBoxLayout(m_volumeContainer);
    volumeLayout->setContentsMargins(8, 8, 8, 8);
    m_volumeSlider = new ZebProgressSlider(Qt::Vertical, m_volumeContainer);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    // The slider's scale is the volume scale itself, 0 to 1, so its value goes to setVolume()
    // unconverted.
    m_volumeSlider->setMaximum(1.0);
    volumeLayout->addWidget(m_volumeSlider);
    m_volumeContainer->hide();

    m_currentProgressLabel = new QLabel(this);
    m_currentProgressLabel->setTextFormat(Qt::PlainText);
    m_currentProgressLabel->setAlignment(Qt::AlignCenter);
    m_currentProgressLabel->setFixedSize(72, 24);
    m_currentProgressLabel->setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 128); border-radius: 4px; color: #FFFFFF; font-size: 12px;"));
    m_currentProgressLabel->hide();

    // The message and the retry button are children of the container, so layoutMessage() works in
    // the container's coordinates, not the view's.
    m_messageLabel = new QLabel(m_containerView);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 16px; background: transparent;"));
    m_messageLabel->hide();
    m_retryButton = new QPushButton(QStringLiteral("重试"), m_containerView);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->setFixedSize(96, 32);
    m_retryButton->setCursor(Qt::PointingHandCursor);
    m_retryButton->setStyleSheet(QStringLiteral("QPushButton { color: #FFFFFF; font-size: 14px; background: "
                                                "rgba(255, 255, 255, 40); border: 1px solid #FFFFFF; "
                                                "border-radius: 4px; }"));
    m_retryButton->hide();
    connect(m_retryButton, &QPushButton::clicked, this, [this] { retry(); });

    // Shown in the picture's place while the player waits for its source (a slow or distant
    // server) longer than a moment; see setLoadingShown().
    m_loadingView = new ZebLoadingView(QRect(0, 0, 120, 120), m_containerView);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_containerView->installEventFilter(m_loadingView); // stays in the middle

    for (ZebProgressSlider *slider : {m_progressSlider, m_volumeSlider}) {
        slider->setFillColor(hexColor(QStringLiteral("2F7CF6")));
        slider->setFullColor(hexColor(QStringLiteral("CBCDD0")));
        slider->setKnobImage(assetImage(QStringLiteral("P-progress")));
        slider->setTrackingKnobImage(assetImage(QStringLiteral("P-progress-tracking")));
    }
    // The slider acts once, on release, so a drag causes one seek in durationDidChange() instead
    // of one for every pixel moved.
    m_progressSlider->setContinuous(false);
    m_progressSlider->setEventDelegate(this);
    connect(m_progressSlider, &ZebProgressSlider::triggered, this, [this] { durationDidChange(); });
    connect(m_volumeSlider, &ZebProgressSlider::triggered, this,
            [this](double value) { setVolume(static_cast<float>(value)); });
    connect(m_playPauseButton, &QPushButton::clicked, this, [this] { onPlayPause(); });
    connect(m_swipeButton, &QPushButton::clicked, this, [this] { setListShown(!m_listShown); });

    // The button's Enter opens the volume pop-up; Leave from either the button or the pop-up
    // starts the check that may close it.
    m_volumeButton->installEventFilter(this);
    m_volumeContainer->installEventFilter(this);

    m_tick = new QTimer(this);
    m_tick->setInterval(kTickMs);
    connect(m_tick, &QTimer::timeout, this, [this] { tick(); });

    setButtonImage(m_playPauseButton, QStringLiteral("P-play"));
    // Names the icon now on the button. tick() compares against it, so whoever sets the icon has
    // to set this as well.
    m_playPauseImage = QStringLiteral("P-play");
    // These two calls come last because they reach nearly every widget made above: setVolume() the
    // volume slider and button, updateControls() the list, the swipe button and, through
    // viewWillLayout(), the pop-up.
    setVolume(1.0f);
    updateControls();
}

// The signals are cut first: setInnerPlayer(nullptr) pauses the player, and a
// playingChanged(false) from that would report a second stop.
ZebPlayerViewController::~ZebPlayerViewController()
{
    // A player torn down without closing its window (sign-out) still ends the viewing.
    if (m_innerPlayer)
        m_innerPlayer->disconnect(this);
    if (m_billingStarted)
        reportBilling(false, StartBillingReason::windowClose);
    setInnerPlayer(nullptr);
}

void ZebPlayerViewController::setPlaybackFactory(PlaybackFactory factory)
{
    // Takes effect with the next play(); a player already running is kept.
    playbackFactory() = std::move(factory);
}

void ZebPlayerViewController::setButtonImage(QPushButton *button, const QString &name)
{
    // Only buttons on the light bar are tinted. The swipe button is a child of the view itself and
    // keeps the image's own colours.
    const QImage image = button->parentWidget() == m_bottomView ? forLightBar(assetImage(name)) : assetImage(name);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    // The icon size is in logical pixels: an image of 48 pixels with a ratio of 2 is shown at 24.
    // A ratio below 1 counts as 1.
    button->setIconSize(image.size() / std::max<qreal>(1.0, image.devicePixelRatio()));
}

// ---- Item and loading ----

void ZebPlayerViewController::setInfo(const Previewable &info)
{
    // The stop has to go out before m_info is replaced, because reportBilling() takes the room
    // from m_info. Setting an item with the same room again reports nothing.
    if (!m_info.isEmpty() && m_info.previewRoomID() != info.previewRoomID())
        reportBilling(false, StartBillingReason::resetPlayerInfo);
    m_info = info;
    // Ends worked out for the former item are dropped; effectiveDuration() fills the map again.
    m_durationInfo.clear();
    if (info.replay()) {
        m_editable = false;
        updateControls();
    }
}

// Finds where an item plays from: for a replay the downloaded file if it exists, otherwise its
// URL; for a course its video URL. Nothing is returned for an item without a usable address.
std::optional<QUrl> ZebPlayerViewController::sourceFor(const Previewable &info)
{
    if (const ReplayInfoPtr replay = info.replay()) {
        // This comes before the look at the disk, so a replay with an empty URL has no source even
        // if it has a local path.
        if (replay->replayUrl.isEmpty())
            return std::nullopt;
        if (const auto path = replay->localFilePath(); path && QFileInfo(*path).isFile())
            return QUrl::fromLocalFile(*path);
        const QUrl url(replay->replayUrl, QUrl::StrictMode);
        // A relative address such as "videos/a.mp4" parses as a valid QUrl but has no scheme, so
        // validity alone is not enough.
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
        return std::nullopt;
    }
    if (const ZebCourseModelPtr course = info.course()) {
        const QUrl url(course->videoUrl, QUrl::StrictMode);
        if (!course->videoUrl.isEmpty() && url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return std::nullopt;
}

// Decides whether a source may be opened: a local file has to lie under the download root, and any
// other URL has to pass OrvalisConfig.
bool ZebPlayerViewController::isPlayableSource(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QString root = DataRoot::downloadRoot();
        if (root.isEmpty())
            return false;
        // Canonical paths have links and ".." resolved, so the comparison is between real places
        // on disk. A path that does not exist comes back empty and is refused.
        const QString folder = QFileInfo(root).canonicalFilePath();
        const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
        // The added slash makes the match end at a folder name: with the root /data/dl, the file
        // /data/dl-old/a.mp4 does not pass.
        return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
    }
    return OrvalisConfig::isAllowedHttpUrl(url);
}

// An empty title gives nothing, and load() then leaves the window's title alone.
std::optional<QString> ZebPlayerViewController::titleFor(const Previewable &info)
{
    QString title;
    if (const ReplayInfoPtr replay = info.replay())
        title = replay->title;
    else if (const ZebCourseModelPtr course = info.course())
        title = course->title;
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

void ZebPlayerViewController::load(const Previewable &info)
{
    // Source and title are taken from the argument now, while the queued part below runs on return
    // to the event loop and reads m_info as it is then. The view may be gone by that time, hence
    // the guarded pointer.
    const std::optional<QUrl> source = sourceFor(info);
    const std::optional<QString> title = titleFor(info);
    QPointer<ZebPlayerViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, source, title] {
            if (!self)
                return;
            if (self->m_info.replay()) {
                self->m_editable = false;
                self->updateControls();
            }
            if (title)
                self->window()->setWindowTitle(*title);
            // An item without a source stays silent: the title is set, but no message appears and
            // whatever was playing is left as it is.
            if (!source)
                return;
            if (!isPlayableSource(*source)) {
                self->showMessage(QStringLiteral("无法播放该视频：地址不受支持"));
                return;
            }
            self->play(*source);
        },
        Qt::QueuedConnection);
}

// Starts the URL from the beginning in a new player. The state of the last playback goes first:
// its track lengths, message, retry button and loading samples.
void ZebPlayerViewController::play(const QUrl &url)
{
    if (m_innerPlayer)
        m_innerPlayer->pause();
    // Kept for retry(), and as the mark by which a late track reading is matched to what is
    // playing.
    m_source = url;
    m_trackRanges.reset();
    m_messageLabel->hide();
    m_retryButton->hide();
    stopWaiting();

    // The old player is paused, disconnected and scheduled for deletion before the new one is
    // made, so its late signals cannot reach the handlers connected below.
    setInnerPlayer(nullptr);
    const PlaybackFactory &factory = playbackFactory();
    MediaPlayback *player = factory ? factory(this) : MediaModule::mediaPlayback(this);
    setInnerPlayer(player);
    // Without a player the view stays idle, and the timer is already stopped.
    if (!player)
        return;
    connect(player, &MediaPlayback::playingChanged, this, [this](bool playing) {
        // Billing follows the actual playing state, so a pause, a drag or the end of the replay
        // reports a stop and going on reports a start.
        reportBilling(playing, StartBillingReason::rateChange);
    });
    connect(player, &MediaPlayback::durationChanged, this, [this](qint64 ms) {
        // The player counts in milliseconds, the slider and labels in seconds: 90500 becomes 90.5.
        const double seconds = ms / 1000.0;
        m_progressSlider->setMaximum(seconds);
        m_totalLabel->setText(totalText(seconds));
    });
    connect(player, &MediaPlayback::errorOccurred, this, &ZebPlayerViewController::playerDidFail);
    connect(player, &MediaPlayback::networkStalled, this, &ZebPlayerViewController::playerDidStall);
    player->setVideoOutput(m_videoWidget);
    player->setVolume(m_volume);
    // The source is set after the connections, so a duration or error reported straight away is
    // not lost.
    player->setSource(url);

    // The effective end of a replay comes from its tracks, which only the container tells.
    if (m_info.replay()) {
        QPointer<ZebPlayerViewController> self(this);
        // The reading runs while the replay already plays. If another source was started or the
        // window closed in the meantime, m_source differs and the result is dropped.
        MediaTrackProbe::probeAsync(url, this, [self, url](const MediaTrackProbe::TrackRanges &ranges) {
            if (self && self->m_source == url)
                self->m_trackRanges = ranges;
        });
    }
    player->play();
    waitForProgress();
}

// Marks playback as asked for and begins a new series of position samples. It has to follow every
// seek, because a jump in position compared with older samples would be taken for progress, or for
// the lack of it.
void ZebPlayerViewController::waitForProgress()
{
    m_wantsPlaying = true;
    m_startPending = true;
    m_positions.clear();
    // The clock is started once and runs on; only differences between its readings are used.
    if (!m_clock.isValid())
        m_clock.start();
    m_positions.push_back({m_clock.elapsed(), m_innerPlayer ? m_innerPlayer->position() : 0});
}

// Called wherever playback is meant to stand still, so that a paused player is not taken for one
// waiting on its source. It also brings the picture back if the overlay had replaced it.
void ZebPlayerViewController::stopWaiting()
{
    m_wantsPlaying = false;
    m_startPending = false;
    m_positions.clear();
    setLoadingShown(false);
}

// Judges from the recent positions whether the player is stuck. Asked to play at 0 ms from
// position 0, it is checked at 2000 ms against 2000 / 4 = 500: at position 400 the overlay
// appears, at 1900 it does not.
void ZebPlayerViewController::updateLoading(qint64 position, bool playing)
{
    if (!m_wantsPlaying || m_positions.empty()) {
        setLoadingShown(false);
        return;
    }
    if (playing)
        m_startPending = false;
    // The positions of the last kLoadingAfterMs, and the one before them.
    const qint64 now = m_clock.elapsed();
    m_positions.push_back({now, position});
    // The front is dropped only while the sample after it is old enough too. So the front stays
    // the youngest sample at least 2000 ms old, or simply the first one while the series is
    // shorter than that.
    while (m_positions.size() > 1 && now - m_positions[1].atMs >= kLoadingAfterMs)
        m_positions.pop_front();
    const TimedPosition &from = m_positions.front();
    const qint64 waited = now - from.atMs;
    const bool movedOn = position - from.ms >= waited / 4;
    // Asked to play, and playing or not started yet, without moving on for a while: the player
    // waits for its source.
    setLoadingShown((playing || m_startPending) && waited >= kLoadingAfterMs && !movedOn);
}

void ZebPlayerViewController::setLoadingShown(bool shown)
{
    // updateLoading() calls this on every tick; only a change may hide the picture or start the
    // animation.
    if (shown == m_loadingShown)
        return;
    m_loadingShown = shown;
    // The picture is a window of its own that the player's window holds above everything drawn
    // in it, and nothing drawn can stand over it (a native window of the view's own there would
    // push the picture under the view). While the player waits, the picture, which stands
    // still then, gives its place to the overlay, and comes back with the next pictures.
    m_videoWidget->setVisible(!shown);
    if (shown)
        m_loadingView->startLoading(QStringLiteral("正在加载..."), themeColor(), Qt::transparent);
    else
        m_loadingView->stopLoading();
}

// Swaps the player and takes charge of the old one, which is deleted on return to the event loop.
// The timer runs only while there is a player. Null removes the player.
void ZebPlayerViewController::setInnerPlayer(MediaPlayback *player)
{
    if (m_innerPlayer) {
        m_innerPlayer->pause();
        m_tick->stop();
        m_innerPlayer->disconnect(this);
        m_innerPlayer->deleteLater();
    }
    m_innerPlayer = player;
    if (m_innerPlayer)
        m_tick->start();
}

void ZebPlayerViewController::playerDidFail(const QString &message)
{
    m_tick->stop();
    stopWaiting();
    // The player may already have reported playingChanged(false), which clears m_billingStarted;
    // the check keeps the stop from being sent twice.
    if (m_billingStarted)
        reportBilling(false, StartBillingReason::rateChange);
    showMessage(message.isEmpty() ? QStringLiteral("视频无法播放") : QStringLiteral("视频无法播放：") + message);
    // The timer has been stopped, so tick() will not change the icon and it is set here.
    setButtonImage(m_playPauseButton, QStringLiteral("P-play"));
    m_playPauseImage = QStringLiteral("P-play");
}

void ZebPlayerViewController::playerDidStall()
{
    m_tick->stop();
    stopWaiting();
    if (m_billingStarted)
        reportBilling(false, StartBillingReason::rateChange);
    // retry() goes back to this position, since it starts a new player that would begin at 0.
    m_resumeAtMs = m_innerPlayer ? m_innerPlayer->position() : 0;
    showMessage(QStringLiteral("网络异常"));
    // showMessage() has placed the text for a view without the button. With the button visible,
    // layoutMessage() has to place both again.
    m_retryButton->show();
    m_retryButton->raise();
    layoutMessage();
    setButtonImage(m_playPauseButton, QStringLiteral("P-play"));
    m_playPauseImage = QStringLiteral("P-play");
}

// Plays the last source again in a new player and returns to where the stall happened. After
// windowWillClose() the source is empty and nothing happens.
void ZebPlayerViewController::retry()
{
    if (m_source.isEmpty())
        return;
    // Copied first, since another stall during play() would overwrite m_resumeAtMs.
    const qint64 resumeAt = m_resumeAtMs;
    play(m_source);
    if (m_innerPlayer && resumeAt > 0) {
        m_innerPlayer->setPosition(resumeAt);
        // play() has taken its first sample before the seek, so the series starts over.
        waitForProgress();
    }
}

void ZebPlayerViewController::showMessage(const QString &text)
{
    m_messageLabel->setText(text);
    m_messageLabel->show();
    m_messageLabel->raise();
    layoutMessage();
}

void ZebPlayerViewController::layoutMessage()
{
    const QRect area = m_containerView->rect();
    // isVisible() is also false while the container is not on screen, and the text then gets the
    // whole area.
    if (!m_retryButton->isVisible()) {
        m_messageLabel->setGeometry(area.adjusted(40, 0, -40, 0));
        return;
    }
    // The text just above the middle, the button just below it.
    m_messageLabel->setGeometry(40, area.height() / 2 - 48, std::max(0, area.width() - 80), 40);
    m_retryButton->move((area.width() - m_retryButton->width()) / 2, area.height() / 2 + 4);
}

// ---- Position ----

QString ZebPlayerViewController::timeText(double seconds)
{
    return hoursMinutesSeconds(seconds);
}

QString ZebPlayerViewController::totalText(double seconds)
{
    return QStringLiteral(" / ") + timeText(seconds);
}

// Tells where a replay ends in seconds, with d as the caller's fallback. The first result found
// after the track reading is kept for the URL until setInfo() clears it, and stored is true only
// on the call that kept it.
double ZebPlayerViewController::effectiveDuration(const QString &replayUrl, double d, bool *stored)
{
    if (stored)
        *stored = false;
    if (const auto it = m_durationInfo.constFind(replayUrl); it != m_durationInfo.constEnd())
        return *it;
    // The reading has not arrived yet: d is used for now but not kept, so that the tracks can
    // still replace it.
    if (!m_innerPlayer || !m_trackRanges)
        return d;
    if (m_trackRanges->readable) {
        // The end of the video counts, unless the audio ends earlier. With d 3700, video 3600 and
        // audio 3590 the result is 3590; with video alone it is 3600.
        if (m_trackRanges->lastVideoSeconds)
            d = *m_trackRanges->lastVideoSeconds;
        if (m_trackRanges->lastAudioSeconds && *m_trackRanges->lastAudioSeconds < d)
            d = *m_trackRanges->lastAudioSeconds;
    } else if (d <= 0) {
        // A reading that failed or was cut short tells no lengths (those of what it had read
        // would stop a long replay after its first second), and the service gave none: nothing
        // is kept, and the replay plays to the media's own end.
        return d;
    }
    m_durationInfo.insert(replayUrl, d);
    if (stored)
        *stored = true;
    return d;
}

// Brings the controls into line with the player, and pauses at the effective end, which may come
// before the media's own.
void ZebPlayerViewController::tick()
{
    const bool playing = m_innerPlayer && m_innerPlayer->isPlaying();
    const QString image = m_innerPlayer && !playing ? QStringLiteral("P-play") : QStringLiteral("P-pause");
    // Loading and tinting an icon twenty times a second would be waste, so the button is touched
    // only on a change.
    if (image != m_playPauseImage) {
        m_playPauseImage = image;
        setButtonImage(m_playPauseButton, image);
    }
    const double c = m_innerPlayer ? m_innerPlayer->position() / 1000.0 : 0.0;
    // An end that is not known yet (0) does not stop playback: the media's own end does.
    if (const ReplayInfoPtr replay = m_info.replay()) {
        bool stored = false;
        const double d = effectiveDuration(replay->replayUrl, replay->duration, &stored);
        // The maximum set from the media's own duration gives way to the effective end, once, when
        // that becomes known.
        if (stored) {
            m_progressSlider->setMaximum(d);
            m_totalLabel->setText(totalText(d));
        }
        // The check for playing keeps a player already paused at its end from being paused again
        // on every tick. With c at 3590.02 and d at 3590 it pauses.
        if (d > 0 && d <= c && playing) {
            m_innerPlayer->pause();
            // Clears m_wantsPlaying, so the updateLoading() call below hides the overlay although
            // playing still holds the value from before the pause.
            stopWaiting();
        }
    } else if (const ZebCourseModelPtr course = m_info.course()) {
        const double d = course->duration();
        if (d > 0 && d <= c && playing) {
            m_innerPlayer->pause();
            stopWaiting();
        }
    }
    if (m_innerPlayer)
        updateLoading(m_innerPlayer->position(), playing);
    // While the thumb is dragged the time shown is the thumb's.
    if (m_progressSlider->isHighlighted())
        return;
    m_progressSlider->setValue(c);
    m_currentLabel->setText(timeText(c));
}

// Pauses a playing player; otherwise plays on from the slider's value, or from the start if that
// value has reached the end.
void ZebPlayerViewController::onPlayPause()
{
    if (!m_innerPlayer)
        return;
    if (m_innerPlayer->isPlaying()) {
        m_innerPlayer->pause();
        stopWaiting();
        return;
    }
    // An unknown duration counts as endless, so the slider's value is never past the end and
    // playback goes on from there.
    double d = m_innerPlayer->duration() > 0 ? m_innerPlayer->duration() / 1000.0
                                              : std::numeric_limits<double>::max();
    if (const ReplayInfoPtr replay = m_info.replay())
        d = effectiveDuration(replay->replayUrl, d);
    // With an end of 3590, a slider at 3590.02 restarts at 0, while one at 1200.5 seeks to 1200500
    // ms.
    const double t = d <= m_progressSlider->value() ? 0.0 : m_progressSlider->value();
    m_innerPlayer->setPosition(static_cast<qint64>(std::llround(t * 1000)));
    m_innerPlayer->play();
    waitForProgress();
}

void ZebPlayerViewController::onNext()
{
}

// Seeks to where the slider was released and plays, even if the player was paused before the drag.
void ZebPlayerViewController::durationDidChange()
{
    if (!m_innerPlayer)
        return;
    m_innerPlayer->pause();
    double d = m_innerPlayer->duration() > 0 ? m_innerPlayer->duration() / 1000.0
                                              : std::numeric_limits<double>::max();
    // The seek is held to the end of the video track where it is known: released at 3650 with
    // video up to 3600, it goes to 3600000 ms.
    if (m_trackRanges && m_trackRanges->readable && m_trackRanges->lastVideoSeconds)
        d = *m_trackRanges->lastVideoSeconds;
    const double t = std::min(d, m_progressSlider->value());
    m_innerPlayer->setPosition(static_cast<qint64>(std::llround(t * 1000)));
    m_innerPlayer->play();
    // The seek moved the position, so the samples for the loading check start again from here.
    waitForProgress();
}

// ---- Slider events ----

void ZebPlayerViewController::didChangeValueTo(double value)
{
    m_currentProgressLabel->setText(timeText(value));
    // A pointer that only hovers changes the floating label; the time in the bar stays that of the
    // playback.
    if (m_progressSlider->isHighlighted())
        m_currentLabel->setText(timeText(value));
    // The slider sits inside the bar but the floating label is a child of the view, so the
    // slider's place is mapped to the view first.
    const QRect frame(m_progressSlider->mapTo(this, QPoint(0, 0)), m_progressSlider->size());
    const double maximum = m_progressSlider->maximum();
    const double w = m_currentProgressLabel->width();
    // Centres the label over the value and keeps it within the slider. For a slider at 100 with
    // width 600 and a label of 72, the middle value gives 300 + 100 - 36 = 364; the start gives
    // 64, moved to 100, and the end 664, moved to 628. A maximum of 0 counts as the start.
    double x = (maximum > 0 ? value / maximum : 0.0) * frame.width() + frame.left() - w / 2;
    x = std::max(x, double(frame.left()));
    x = std::min(x, double(frame.left() + frame.width()) - w);
    m_currentProgressLabel->move(static_cast<int>(std::lround(x)), frame.top() - m_currentProgressLabel->height() - 6);
}

void ZebPlayerViewController::didStartDraging()
{
    if (m_innerPlayer)
        m_innerPlayer->pause();
    // The player rests during the drag on purpose, which must not show as loading.
    stopWaiting();
    m_currentLabel->setText(timeText(m_progressSlider->value()));
    m_currentProgressLabel->show();
    m_currentProgressLabel->raise();
}

void ZebPlayerViewController::didStopDragging()
{
    // The seek itself is the slider's action on release.
    m_currentProgressLabel->hide();
}

void ZebPlayerViewController::didMoveInWithoutDragging()
{
    m_currentProgressLabel->show();
    m_currentProgressLabel->raise();
}

void ZebPlayerViewController::didMoveOutWithoutDragging()
{
    m_currentProgressLabel->hide();
}

// ---- Volume, list, controls ----

void ZebPlayerViewController::setVolume(float volume)
{
    // Kept because each play() makes a new player, which is given this volume.
    m_volume = volume;
    if (m_innerPlayer)
        m_innerPlayer->setVolume(volume);
    m_volumeSlider->setValue(volume);
    m_volumeImage = volume > 0 ? QStringLiteral("P-volume") : QStringLiteral("P-volume-silence");
    setButtonImage(m_volumeButton, m_volumeImage);
}

void ZebPlayerViewController::setListShown(bool show)
{
    m_listShown = show;
    setButtonImage(m_swipeButton, show ? QStringLiteral("P-swipe-right") : QStringLiteral("P-swipe-left"));
    // The list and the swipe button get their new places at once, without waiting for a resize.
    viewWillLayout();
}

// Shows or hides everything that belongs to the list according to m_editable. It also sets the
// list's open state again, so a list the user had closed opens when m_editable is true.
void ZebPlayerViewController::updateControls()
{
    setListShown(m_editable);
    m_swipeButton->setVisible(m_editable);
    m_listButton->setVisible(m_editable);
    m_rateButton->setVisible(m_editable);
    m_listView->setVisible(m_editable);
}

void ZebPlayerViewController::viewDidLoad()
{
    ZebNotificationViewController::viewDidLoad();
    updateControls();
}

void ZebPlayerViewController::viewWillAppear()
{
    ZebNotificationViewController::viewWillAppear();
    // The window's moves, hiding and loss of activation have to reach eventFilter(), which then
    // closes the volume pop-up.
    if (window() != this)
        window()->installEventFilter(this);
    if (auto *playerWindow = qobject_cast<ZebPlayerWindow *>(window())) {
        // The view can appear more than once; a unique connection keeps one close from being
        // handled several times. Qt supports that for member functions, not for lambdas.
        connect(playerWindow, &ZebPlayerWindow::windowWillClose, this, &ZebPlayerViewController::windowWillClose,
                Qt::UniqueConnection);
    }
    if (m_info.replay()) {
        m_editable = false;
        updateControls();
    }
}

void ZebPlayerViewController::viewDidAppear()
{
    ZebNotificationViewController::viewDidAppear();
    // Each appearance loads the item and starts it again.
    load(m_info);
}

void ZebPlayerViewController::viewWillLayout()
{
    ZebNotificationViewController::viewWillLayout();
    const int videoHeight = height() - kBottomHeight;
    // A closed list lies just past the right edge with the swipe button against that edge. In a
    // view 1280 wide the open list starts at 990 and the button at 962; closed, they are at 1280
    // and 1252.
    const int listX = m_listShown ? width() - kListWidth : width();
    m_listView->setGeometry(listX, 0, kListWidth, std::max(0, videoHeight));
    m_swipeButton->move(listX - m_swipeButton->width(), std::max(0, (videoHeight - m_swipeButton->height()) / 2));
    placeVolumePopup();
    if (m_messageLabel->isVisible())
        layoutMessage();
}

void ZebPlayerViewController::placeVolumePopup()
{
    // Centred over the button, 4 points above it, and inside the screen's available area.
    const QSize size = m_volumeContainer->size();
    const QPoint button = m_volumeButton->mapToGlobal(QPoint(0, 0));
    // For a button at 1250, 700 with width 24, the pop-up of 40 by 130 goes to 1242, 566.
    QPoint at(button.x() + (m_volumeButton->width() - size.width()) / 2, button.y() - size.height() - 4);
    if (QScreen *screen = m_volumeButton->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. The inner max keeps the upper
        // limit from falling below the lower one on a very small screen, which std::clamp does not
        // allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    m_volumeContainer->move(at);
}

bool ZebPlayerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_volumeButton && event->type() == QEvent::Enter) {
        // The window may have moved since the last layout, so the pop-up is placed afresh before
        // it is shown.
        viewWillLayout();
        m_volumeContainer->show();
        m_volumeContainer->raise();
    } else if (watched == window() && watched != this &&
               (event->type() == QEvent::Move || event->type() == QEvent::Hide ||
                event->type() == QEvent::WindowDeactivate)) {
        // The pop-up is a window of its own: it does not follow the player's window.
        m_volumeContainer->hide();
    } else if ((watched == m_volumeButton || watched == m_volumeContainer) && event->type() == QEvent::Leave) {
        // Leave events arrive before the pointer is inside the next widget; look once it is.
        QTimer::singleShot(0, this, [this] { hideVolumeIfPointerLeft(); });
    }
    // Events are only watched here; the button and the windows still get them.
    return ZebNotificationViewController::eventFilter(watched, event);
}

// Closes the pop-up unless the pointer is still in the strip below it, which takes in the gap of 4
// above the button, so the pointer can cross from the button to the pop-up.
void ZebPlayerViewController::hideVolumeIfPointerLeft()
{
    if (!m_volumeContainer->isVisible())
        return;
    // The column from the bottom of the player up to the top of the pop-up, on the screen.
    const QRect popup(m_volumeContainer->mapToGlobal(QPoint(0, 0)), m_volumeContainer->size());
    const int bottom = mapToGlobal(QPoint(0, height())).y();
    const QRect column(popup.left(), popup.top(), popup.width(), bottom - popup.top());
    if (!column.contains(QCursor::pos()))
        m_volumeContainer->hide();
}

// ---- Billing and closing ----

void ZebPlayerViewController::reportBilling(bool isStart, StartBillingReason reason)
{
    if (isDownloadedReplay(m_info) || m_info.isEmpty())
        return;
    const std::optional<qint64> room = m_info.previewRoomID();
    if (!room || *room < 1)
        return;
    ZebBillingRequestManager *manager = m_billingManager ? m_billingManager.data() : &ZebBillingRequestManager::shared();
    manager->addRequest(*room, ZebBillingType::vod, isStart, reason);
    // Changed only when a request was really queued, so the flag tells whether the last report was
    // a start.
    m_billingStarted = isStart;
}

void ZebPlayerViewController::windowWillClose()
{
    if (m_innerPlayer)
        m_innerPlayer->pause();
    stopWaiting();
    // The stop needs m_info only, so it can go out before the player is released below.
    reportBilling(false, StartBillingReason::windowClose);
    // reportBilling() returns early for items it does not bill and leaves the flag as it was, so
    // it is cleared here too. The destructor then reports no further stop.
    m_billingStarted = false;
    setInnerPlayer(nullptr);
    // With no source left, a track reading still under way is ignored and retry() does nothing.
    m_source = QUrl();
}
