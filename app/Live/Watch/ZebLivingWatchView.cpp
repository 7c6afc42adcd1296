/*
 * Shows the live stream of one course above a bar of buttons, steered by two inputs: the live's
 * status from setNextStatus and the player's reports. load checks the address and starts the
 * player; its reports are queued to playerStatusDidChange, which sets the label and, while the
 * live runs, arms the timer that calls load again. Size and position follow the area given to
 * setSnpView through an event filter. Closing or hiding the view ends in tearDown, whose m_closed
 * flag makes reports and steps still queued do nothing.
 */
#include "Live/Watch/ZebLivingWatchView.h"

#include "Media/MediaModule.h"
#include "Shell/OrvalisConfig.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebProgressIndicator.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

constexpr int kBarHeight = 56;
constexpr int kButtonSide = 40;
constexpr int kButtonInset = 8;
constexpr int kProgressSide = 30;
constexpr int kLabelWidth = 200;
constexpr int kLabelHeight = 40;

const QString kConnecting = QStringLiteral("连接中...");
const QString kLiving = QStringLiteral("直播中");
const QString kPaused = QStringLiteral("已暂停");
const QString kNetworkFailed = QStringLiteral("网络异常");
const QString kRefused = QStringLiteral("直播地址不安全，无法观看");

ZebLivingWatchView::Timings &currentTimings()
{
    static ZebLivingWatchView::Timings timings;
    return timings;
}

} // namespace

void ZebLivingWatchView::loadAhead()
{
    MediaModule::preloadPlayers();
    static std::once_flag once;
    // The images are read once per process and on a pool thread, so that the caller does not wait
    // for them; the request to the media module is made on each call.
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start([] {
            for (const char *name : {"P-player-close", "P-play", "P-full-screen", "P-normal-screen"})
                (void)assetImage(QLatin1String(name));
        });
    });
}

void ZebLivingWatchView::setTimings(const Timings &timings)
{
    // One set of timings serves all views. It is read when a delay starts, so a delay already
    // running keeps its old length.
    currentTimings() = timings;
}

ZebLivingWatchView::Timings ZebLivingWatchView::timings()
{
    return currentTimings();
}

// The buttons and the label are created inside m_shadowView, so that member must stay declared
// before them in the class: members are initialised in order of declaration, not in the order
// written here.
ZebLivingWatchView::ZebLivingWatchView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , m_playerView(MediaModule::videoOutput(this))
    , m_shadowView(new QWidget(this))
    , m_quitButton(new QPushButton(m_shadowView))
    , m_playButton(new QPushButton(m_shadowView))
    , m_fullButton(new QPushButton(m_shadowView))
    , m_progress(new ZebProgressIndicator(this))
    , m_label(new QLabel(m_shadowView))
    , m_innerPlayer(LiveStreamPlayer::create(this))
    , m_retryTimer(new QTimer(this))
{
    setGeometry(frame);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        // The live may have stopped or the stream may have recovered during the delay, so both are
        // looked at again when the timer fires.
        if (m_nextStatus == CourseLiveStatusCommand::start
            && m_innerPlayer->timeControlStatus() != TimeControlStatus::playing && m_course)
            load(m_course);
    });
    setupUI();
}

ZebLivingWatchView::~ZebLivingWatchView()
{
    // The player's reports end with the view.
    m_innerPlayer->disconnect(this);
}

void ZebLivingWatchView::setupUI()
{
    // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);

    for (QPushButton *button : {m_quitButton, m_playButton, m_fullButton})
        connect(button, &QPushButton::clicked, this, [this, button] { onClick(button); });

    // The picture (resized keeping its aspect) over the view, above the bar so that the bar
    // and its buttons are never covered by the video surface.

    m_shadowView->setAttribute(Qt::WA_StyledBackground);
    m_shadowView->setObjectName(QStringLiteral("watchShadowView"));
    m_shadowView->setStyleSheet(QStringLiteral("#watchShadowView { background-color: rgba(0, 0, 0, 77); }"));

    m_progress->setAttribute(Qt::WA_StyledBackground);
    m_progress->setObjectName(QStringLiteral("watchProgress"));
    m_progress->setStyleSheet(
        QStringLiteral("#watchProgress { background-color: rgba(255, 255, 255, 159); border-radius: 8px; }"));
    m_progress->setFixedSize(kProgressSide, kProgressSide);
    m_progress->setDisplayedWhenStopped(false);

    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setText(kConnecting);
    QFont font = m_label->font();
    font.setPixelSize(16);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);

    for (QPushButton *button : {m_quitButton, m_playButton, m_fullButton}) {
        button->setFixedSize(kButtonSide, kButtonSide);
        button->setText(QString());
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: rgba(255, 255, 255, 159); border: none; "
                                             "border-radius: 8px; }"));
    }
    setButtonImage(m_quitButton, QStringLiteral("P-player-close"));
    setButtonImage(m_playButton, QStringLiteral("P-play"));
    setButtonImage(m_fullButton, QStringLiteral("P-full-screen"));
    m_playButton->hide();

    m_progress->raise();
    layoutChildren();

    // The stream's server stopped answering: say so and offer the reload button until a
    // stream plays again (the retries while the live runs go on meanwhile).
    connect(m_innerPlayer, &LiveStreamPlayer::networkFailed, this, [this] {
        if (m_closed)
            return;
        // Kept until a stream plays, so that the retries in between go on showing the network text
        // instead of the connecting one.
        m_networkFailed = true;
        m_label->setText(kNetworkFailed);
        m_playButton->show();
    });
    // The stream leads somewhere the application does not go (plain http to another host,
    // another scheme): say so and stop retrying; the reload button, or a new start of the
    // live, tries again.
    connect(m_innerPlayer, &LiveStreamPlayer::addressRefused, this, [this] {
        if (m_closed)
            return;
        // The failure's status report is handled a turn later and finds this flag set, so it does
        // not arm the timer that is stopped here.
        m_refused = true;
        m_retryTimer->stop();
        m_label->setText(kRefused);
        m_playButton->show();
    });
    connect(m_innerPlayer, &LiveStreamPlayer::timeControlStatusChanged, this,
            [this](TimeControlStatus status) {
                // Reports may come in the middle of the player's own work: handle them on the
                // next turn.
                QPointer<ZebLivingWatchView> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self, status] {
                        if (self)
                            self->playerStatusDidChange(status);
                    },
                    Qt::QueuedConnection);
            });
}

void ZebLivingWatchView::setButtonImage(QPushButton *button, const QString &name)
{
    const QImage image = assetImage(name);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    // The icon size is in logical pixels: an image of 80 by 80 with a ratio of 2 is shown at 40 by
    // 40. The lower bound of 1 keeps a smaller ratio from enlarging it.
    button->setIconSize(image.size() / std::max<qreal>(1.0, image.devicePixelRatio()));
    if (button == m_fullButton)
        m_fullButtonImage = name;
}

void ZebLivingWatchView::layoutChildren()
{
    // Buttons and label are placed in the bar's own coordinates, the rest in the view's. For a
    // view of 640 by 480 the picture is 640 by 424, the bar starts at 424, the buttons sit 8 below
    // its top, and their left edges are at 8, 56 and 592. A view lower than the bar gets a picture
    // of height 0.
    const int w = width(), h = height();
    m_playerView->setGeometry(0, 0, w, std::max(0, h - kBarHeight));
    m_shadowView->setGeometry(0, h - kBarHeight, w, kBarHeight);
    m_progress->move((w - kProgressSide) / 2, (h - kProgressSide) / 2);
    m_label->setGeometry((w - kLabelWidth) / 2, (kBarHeight - kLabelHeight) / 2, kLabelWidth, kLabelHeight);
    const int buttonTop = kBarHeight - kButtonInset - kButtonSide;
    m_quitButton->move(kButtonInset, buttonTop);
    m_playButton->move(kButtonInset + kButtonSide + kButtonInset, buttonTop);
    m_fullButton->move(w - kButtonInset - kButtonSide, buttonTop);
}

void ZebLivingWatchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ZebLivingWatchView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QColor(0, 0, 0, 77));
    // A one-pixel outline reaches one pixel beyond the given width and height, hence the reduction
    // by one to keep it inside the view.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool ZebLivingWatchView::isWatchableAddress(const QUrl &url)
{
    // Only the path is tested for the ending, so a query may follow it: /a/live.M3U8?k=1 passes,
    // while /a/live.mp4 and /a/live?f=.m3u8 do not.
    return url.isValid() && !url.host().isEmpty() && OrvalisConfig::isAllowedHttpUrl(url)
           && url.path().endsWith(QStringLiteral(".m3u8"), Qt::CaseInsensitive);
}

// Returns false before touching anything, so a course without a usable address leaves the current
// course and player as they were. True means only that loading began; the outcome comes through
// the player's reports.
bool ZebLivingWatchView::load(const ZebCourseModelPtr &course)
{
    if (!course || course->hlsUrl.isEmpty())
        return false;
    // Strict parsing makes a malformed address invalid instead of letting Qt correct it into a
    // different one.
    const QUrl url(course->hlsUrl, QUrl::StrictMode);
    if (!isWatchableAddress(url))
        return false;
    m_course = course;
    m_refused = false;
    // Pausing first withdraws the wish to play, so the new source does not start by itself before
    // the queued step below has attached the video output.
    m_innerPlayer->pause();
    m_innerPlayer->replaceSource(url);
    QPointer<ZebLivingWatchView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->m_closed)
                return;
            self->m_progress->startAnimation();
            self->m_progress->raise();
            self->m_innerPlayer->setVideoOutput(self->m_playerView);
            self->m_innerPlayer->play();
        },
        Qt::QueuedConnection);
    return true;
}

void ZebLivingWatchView::setNextStatus(CourseLiveStatusCommand status)
{
    // A status other than start is only stored here; playerStatusDidChange acts on it when the
    // player next reports.
    m_nextStatus = status;
    if (status != CourseLiveStatusCommand::start)
        return;
    QPointer<ZebLivingWatchView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->m_closed)
                return;
            // The status is compared again because a later call may have changed it before this
            // turn. Only a waiting player is reloaded: one that plays needs nothing, and a paused
            // one is left alone.
            if (self->m_nextStatus == CourseLiveStatusCommand::start
                && self->m_innerPlayer->timeControlStatus() == TimeControlStatus::waitingToPlayAtSpecifiedRate
                && self->m_course)
                self->load(self->m_course);
        },
        Qt::QueuedConnection);
}

// Combines the player's state with the live's status; the order of the branches matters. Playing
// is tested before the live's status, so a stream that still delivers during a pause stays on
// screen as live. Once it runs dry, the waiting report pauses the player, the label says
// connecting, and the paused report that follows changes it to paused.
void ZebLivingWatchView::playerStatusDidChange(TimeControlStatus status)
{
    if (m_closed)
        return;
    const CourseLiveStatusCommand n = m_nextStatus;
    // The first report closes the view if the status is still none by then, so a start or pause
    // has to be set before that.
    if (n == CourseLiveStatusCommand::none || n == CourseLiveStatusCommand::stop) {
        onClick(m_quitButton);
        return;
    }
    QString text;
    if (status == TimeControlStatus::playing) {
        m_progress->stopAnimation();
        m_networkFailed = false;
        m_playButton->hide();
        text = kLiving;
    } else if (n != CourseLiveStatusCommand::start) {
        m_innerPlayer->pause();
        text = status == TimeControlStatus::paused && n == CourseLiveStatusCommand::pause ? kPaused : kConnecting;
    } else if (status == TimeControlStatus::waitingToPlayAtSpecifiedRate && m_refused) {
        // No timer is armed here, which is what ends the retries; load clears the flag when a
        // reload is asked for.
        m_progress->stopAnimation();
        text = kRefused;
    } else if (status == TimeControlStatus::waitingToPlayAtSpecifiedRate) {
        // One reload at a time: the reload's own reports lead back here.
        if (!m_retryTimer->isActive())
            m_retryTimer->start(currentTimings().retryMs);
        text = m_networkFailed ? kNetworkFailed : kConnecting;
    } else {
        text = kConnecting;
    }
    m_label->setText(text);
}

void ZebLivingWatchView::onClick(QPushButton *sender)
{
    if (!sender || m_closed)
        return;
    // Locks the button for a moment so that a double click does not switch the layout back or load
    // twice. The quit button needs no lock, since m_closed stops a second pass.
    if (sender != m_quitButton) {
        sender->setEnabled(false);
        QPointer<QPushButton> button(sender);
        QTimer::singleShot(currentTimings().buttonLockMs, sender, [button] {
            if (button)
                button->setEnabled(true);
        });
    }
    if (sender == m_fullButton) {
        if (!m_snpView)
            return;
        // The width tells the current layout: small is half the area and large all of it, so three
        // quarters separates them. In an area 800 wide, 400 is below 600 and grows, while 800
        // shrinks.
        if (width() < 0.75 * m_snpView->width()) {
            setLargeLayout();
            setButtonImage(m_fullButton, QStringLiteral("P-normal-screen"));
        } else {
            setSmallLayout();
            setButtonImage(m_fullButton, QStringLiteral("P-full-screen"));
        }
    } else if (sender == m_quitButton) {
        QWidget::close();
    } else if (sender == m_playButton) {
        // A waiting player may be reloaded by hand as well; without a course there is no address
        // to load.
        if (m_innerPlayer->timeControlStatus() == TimeControlStatus::playing || !m_course)
            return;
        load(m_course);
    }
}

void ZebLivingWatchView::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The base class decides first; a refused close must leave the stream running.
    if (event->isAccepted())
        tearDown();
}

void ZebLivingWatchView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden itself (not only because its window was minimised or hidden): nothing is
    // watched any more.
    if (isHidden() && !event->spontaneous())
        tearDown();
}

// Runs once, whichever of close and hide comes first. The order matters: the flag is set before
// hide(), which leads back here through hideEvent; the parent's filter is removed before
// setParent(nullptr), after which parentWidget() is null; and the handler runs while the view
// still has its place. Deletion is deferred because this is called from the view's own event
// handlers.
void ZebLivingWatchView::tearDown()
{
    if (m_closed)
        return;
    m_closed = true;
    m_retryTimer->stop();
    m_innerPlayer->pause();
    if (m_snpView)
        m_snpView->removeEventFilter(this);
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    if (dismissHandler)
        dismissHandler();
    hide();
    setParent(nullptr);
    deleteLater();
}

// Both widgets are watched because the position depends on each of them. The parent is the one at
// the time of this call, so the view must already be inside it. A null view ends the following and
// leaves the geometry as it is.
void ZebLivingWatchView::setSnpView(QWidget *view)
{
    if (m_snpView)
        m_snpView->removeEventFilter(this);
    m_snpView = view;
    if (view)
        view->installEventFilter(this);
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    applyLayout();
}

void ZebLivingWatchView::setSmallLayout()
{
    m_large = false;
    m_hasLayout = true;
    applyLayout();
}

void ZebLivingWatchView::setLargeLayout()
{
    m_large = true;
    m_hasLayout = true;
    applyLayout();
}

// Does nothing until a layout was chosen and both the area and a parent exist, so the setters may
// be called in either order.
void ZebLivingWatchView::applyLayout()
{
    if (!m_hasLayout || !m_snpView || !parentWidget())
        return;
    // The area need not share this view's parent, so its corner goes through global coordinates.
    // With an area of 800 by 600, the small layout gives 400 by 300 at the same corner.
    const QPoint topLeft = parentWidget()->mapFromGlobal(m_snpView->mapToGlobal(QPoint(0, 0)));
    const QSize size = m_large ? m_snpView->size() : m_snpView->size() / 2;
    setGeometry(QRect(topLeft, size));
}

bool ZebLivingWatchView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_snpView || watched == parentWidget())
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        applyLayout();
    // The event is only observed: the base class's answer lets it go on to the watched widget.
    return QWidget::eventFilter(watched, event);
}
