/*
 * Drives a small always-on-top window that follows one replay download from start to result. The
 * static show() reuses or creates the window, stores the replay and calls beginDownload(), which
 * resets the widgets and registers the panel as the shared manager's delegate. The manager then
 * reports size, speed and completion through the downloadWith... methods, and showResult()
 * switches the widgets to the outcome. A generation counter kept as a dynamic property ties a
 * delayed result to the attempt that produced it. The delegate has to be cleared before the panel
 * dies, which both closeEvent() and the destructor do.
 */
#include "Replays/ReplayDownloadPanel.h"

#include "Kit/HoursMinutesSeconds.h"
#include "Shell/FileManagerReveal.h"
#include "Replays/ReplayDownloadManager.h"
#include "Kit/ZebAssets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Returns a reference to one process-wide value, so setResultDelay() writes through it. A timer
// already started keeps the delay it was given.
int &resultDelay()
{
    static int ms = 2000;
    return ms;
}

const char *const kGenerationProperty = "resultGeneration";

// Expects a finite, non-negative value; both callers turn others into "~" first. Below 1024 the
// fraction is cut off and bytesUnit is used, above it two decimals and a 1024-based prefix: 1536
// with "B" gives "1.50KB".
QString scaled(double value, const char *unit, const char *bytesUnit)
{
    constexpr double k = 1024.0;
    if (value < k)
        return QString::asprintf("%lld", static_cast<long long>(value)) + QLatin1String(bytesUnit);
    if (value < k * k)
        return QString::asprintf("%.2fK", value / k) + QLatin1String(unit);
    if (value < k * k * k)
        return QString::asprintf("%.2fM", value / (k * k)) + QLatin1String(unit);
    return QString::asprintf("%.2fG", value / (k * k * k)) + QLatin1String(unit);
}

// Plain text keeps a title or an error reason that contains markup from being rendered as rich
// text.
QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

void ReplayDownloadPanel::setResultDelay(int ms) { resultDelay() = ms; }

QString ReplayDownloadPanel::sizeText(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("~");
    return scaled(double(bytes), "B", "B");
}

QString ReplayDownloadPanel::speedText(double bytesPerSecond)
{
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0)
        return QStringLiteral("~");
    return scaled(bytesPerSecond, "B/s", "B/s");
}

QString ReplayDownloadPanel::timeLeftText(double seconds)
{
    // An empty clock text is how an unknown time shows itself here, and it becomes "~" without the
    // prefix.
    const QString clock = hoursMinutesSeconds(seconds, {});
    return clock.isEmpty() ? QStringLiteral("~") : QStringLiteral("剩余时间:") + clock;
}

ReplayDownloadPanel::ReplayDownloadPanel(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ReplayDownloadPanel"));
    setWindowTitle(QStringLiteral("下载回放"));
    // Closing destroys the panel, so a pointer kept across a close must be a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(420, 200);

    m_nameLabel = plainLabel(this, QStringLiteral("nameLabel"));
    QFont nameFont = m_nameLabel->font();
    nameFont.setPixelSize(15);
    nameFont.setBold(true);
    m_nameLabel->setFont(nameFont);
    m_imageView = new QLabel(this);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setFixedSize(24, 24);
    m_imageView->setScaledContents(true);
    m_speedLabel = plainLabel(this, QStringLiteral("speedLabel"));
    m_timeLabel = plainLabel(this, QStringLiteral("timeLabel"));
    m_totalLabel = plainLabel(this, QStringLiteral("totalLabel"));
    for (QLabel *label : {m_speedLabel, m_timeLabel, m_totalLabel})
        label->setStyleSheet(QStringLiteral("QLabel { color: #606266; font-size: 12px; }"));
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedHeight(6);
    m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_actionButton = new QPushButton(QStringLiteral("取消下载"), this);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    // Checked stands for "a result is shown", unchecked for "a download is under way";
    // showResult() and beginDownload() set it.
    m_actionButton->setCheckable(true);
    connect(m_closeButton, &QPushButton::clicked, this, &ReplayDownloadPanel::clickCloseButton);
    // The button's state follows the panel's, never the click.
    connect(m_actionButton, &QPushButton::clicked, this, [this](bool checked) {
        // Qt has already toggled a checkable button when clicked arrives, so this restores the
        // earlier state before the action decides on a new one.
        m_actionButton->setChecked(!checked);
        clickActionButton();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(m_nameLabel);
    auto *status = new QHBoxLayout;
    status->addWidget(m_imageView);
    status->addWidget(m_speedLabel);
    status->addStretch();
    status->addWidget(m_timeLabel);
    layout->addLayout(status);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(m_totalLabel);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_actionButton);
    layout->addLayout(buttons);
}

ReplayDownloadPanel::~ReplayDownloadPanel()
{
    // Covers destruction without a close event. The comparison keeps a delegate that has since
    // been replaced by another one registered.
    if (ReplayDownloadManager *m = manager(); m && m->delegate() == this)
        m->setDelegate(nullptr, nullptr);
}

ReplayDownloadManager *ReplayDownloadPanel::manager() { return ReplayDownloadManager::shared(); }

ReplayDownloadPanel *ReplayDownloadPanel::current()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // A closed panel is deleted later by the event loop and stays among the top-level widgets
        // until then; the "closing" mark set in closeEvent() keeps it from being reused.
        if (auto *panel = qobject_cast<ReplayDownloadPanel *>(w); panel && !panel->property("closing").toBool())
            return panel;
    }
    return nullptr;
}

ReplayDownloadPanel *ReplayDownloadPanel::show(const ReplayInfoPtr &info)
{
    if (!info)
        return nullptr;
    ReplayDownloadPanel *panel = current();
    if (!panel)
        panel = new ReplayDownloadPanel;
    // Must come before beginDownload(), which reads the title and address from m_info.
    panel->setInfo(info);
    // Both centres are in their own coordinates, so the difference is the top-left corner: an
    // available area of 1920x1040 at the origin gives (959,519) - (209,99) = (750,420).
    if (QScreen *screen = QApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    panel->QDialog::show();
    panel->raise();
    panel->activateWindow();
    panel->beginDownload();
    return panel;
}

void ReplayDownloadPanel::beginDownload()
{
    if (!m_info)
        return;
    // Invalidates a result still waiting in its timer: one scheduled under generation 1 finds 2
    // here and is dropped. An unset property counts as 0.
    setProperty(kGenerationProperty, property(kGenerationProperty).toInt() + 1);
    m_imageView->hide();
    m_speedLabel->setText(QStringLiteral("~"));
    m_timeLabel->setText(QStringLiteral("~"));
    m_timeLabel->show();
    m_totalLabel->setText(QStringLiteral("~"));
    m_closeButton->hide();
    m_nameLabel->setText(m_info->title);
    m_actionButton->setText(QStringLiteral("取消下载"));
    m_actionButton->setChecked(false);
    m_progressIndicator->setValue(0);
    ReplayDownloadManager *m = manager();
    if (!m) {
        showResult(QStringLiteral("下载不可用"));
        return;
    }
    // Registered before the checks below, so that a rejoined transfer and a new one both report to
    // this panel.
    m->setDelegate(this, this);
    // The panel rejoins a transfer of this replay that already runs.
    if (m->isDownloading() && m->replayInfo() && m->replayInfo()->replayUrl == m_info->replayUrl)
        return;
    // A refused start (an address replays are not fetched from, no download folder) ends at
    // once: the panel would otherwise wait for a transfer that never comes.
    if (!m->startDownload(m_info)) {
        // Detaching keeps reports of some other transfer from overwriting the refusal shown next.
        if (m->delegate() == this)
            m->setDelegate(nullptr, nullptr);
        showResult(QStringLiteral("地址不受支持"));
    }
}

void ReplayDownloadPanel::clickActionButton()
{
    ReplayDownloadManager *m = manager();
    if (!m_info || !m)
        return;
    // The finished file is looked for first, so this button opens it whatever the manager is doing
    // at the moment.
    if (const auto path = m->downloadedPath(*m_info)) {
        FileManagerReveal::revealFile(*path);
        close();
        return;
    }
    // Replays are matched by address, not by pointer, since the same replay may come in a freshly
    // loaded object. A running transfer is cancelled, an ended one is started again.
    if (m->replayInfo() && m->replayInfo()->replayUrl == m_info->replayUrl) {
        if (m->isDownloading()) {
            m->cancelDownload();
            close();
        } else {
            beginDownload();
        }
    }
}

void ReplayDownloadPanel::clickCloseButton()
{
    ReplayDownloadManager *m = manager();
    // Only this panel's own download is dropped (after a failure its partial file is gone).
    if (m_info && m && (!m->replayInfo() || m->replayInfo()->replayUrl == m_info->replayUrl))
        m->cancelDownload();
    close();
}

void ReplayDownloadPanel::downloadWithDidReceiveTotalSize(qint64 total)
{
    m_totalLabel->setText(sizeText(total));
}

void ReplayDownloadPanel::downloadWithUpdateSpeed(double speed, double progress, double timeLeast)
{
    m_speedLabel->setText(speedText(speed));
    // A non-finite progress leaves the bar where it was; others are clamped and truncated, so
    // 0.456 shows as 45.
    if (std::isfinite(progress))
        m_progressIndicator->setValue(int(std::clamp(progress, 0.0, 1.0) * 100));
    m_timeLabel->setText(timeLeftText(timeLeast));
    m_timeLabel->show();
}

// The result waits for resultDelay() and is shown only if no new attempt began meanwhile. The
// error is captured by value because the caller's reference may be gone when the timer fires.
void ReplayDownloadPanel::downloadWithDidCompleteWithError(const std::optional<QString> &error)
{
    const int generation = property(kGenerationProperty).toInt();
    QPointer<ReplayDownloadPanel> self(this);
    QTimer::singleShot(resultDelay(), this, [self, error, generation] {
        if (self && self->property(kGenerationProperty).toInt() == generation)
            self->showResult(error);
    });
}

// An empty optional means success; otherwise it holds the reason to display. It also runs
// directly, without the delay, when beginDownload() cannot start.
void ReplayDownloadPanel::showResult(const std::optional<QString> &error)
{
    const bool ok = !error;
    m_imageView->setPixmap(QPixmap::fromImage(assetImage(ok ? QStringLiteral("M-success") : QStringLiteral("M-fail"))));
    m_imageView->show();
    m_timeLabel->hide();
    m_closeButton->show();
    m_actionButton->setChecked(true);
    if (ok) {
        m_progressIndicator->setValue(100);
        m_speedLabel->setText(QStringLiteral("下载完成"));
        m_actionButton->setText(QStringLiteral("本地查看"));
    } else {
        m_speedLabel->setText(QStringLiteral("下载失败"));
        // The reason takes the place of the size, which a failure makes meaningless.
        m_totalLabel->setText(*error);
        m_actionButton->setText(QStringLiteral("重新下载"));
    }
    // Emitted last, so listeners find the widgets already in their final state.
    emit resultShown(ok);
}

// Both buttons reach this through close() as well. Only the delegate is dropped here; cancelling
// is left to the click handlers.
void ReplayDownloadPanel::closeEvent(QCloseEvent *event)
{
    // Closed by its frame: the download goes on without a listener.
    setProperty("closing", true);
    if (ReplayDownloadManager *m = manager(); m && m->delegate() == this)
        m->setDelegate(nullptr, nullptr);
    QDialog::closeEvent(event);
}
