/*
 * Shows a video above its title. Becoming visible queues load() for the stored item; load()
 * resolves an address and a title, then queues the widget work, which hands the address to play().
 * The QMediaPlayer is made at the first play() and reused afterwards.
 */
#include "ZebPlayerViewController.h"
#include "ZebViewBackground.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVideoWidget>

ZebPlayerViewController::ZebPlayerViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebPlayerViewController"));
    setViewBackground(this, Qt::black);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_videoWidget = new QVideoWidget(this);
    layout->addWidget(m_videoWidget, 1);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; padding: 8px; font-size: 14px;"));
    layout->addWidget(m_titleLabel);
}

ZebPlayerViewController::~ZebPlayerViewController() = default;

void ZebPlayerViewController::setInfo(const Previewable &info)
{
    m_info = info;
    if (info.replay())
        m_editable = false;
}

std::optional<QUrl> ZebPlayerViewController::sourceFor(const Previewable &info)
{
    if (const ReplayInfoPtr replay = info.replay()) {
        if (replay->replayUrl.isEmpty())
            return std::nullopt;
        if (const auto path = replay->localFilePath(); path && QFileInfo(*path).isFile())
            return QUrl::fromLocalFile(*path);
        // Strict parsing refuses malformed text. A bare name such as a.mp4 still parses as a
        // relative URL, so the scheme is tested as well.
        const QUrl url(replay->replayUrl, QUrl::StrictMode);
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
    // Both are worked out in the calling thread and captured by value; only the queued part
    // touches the widgets. Without a title the old one stays, and without a source the current
    // playback goes on.
    const std::optional<QUrl> source = sourceFor(info);
    const std::optional<QString> title = titleFor(info);
    QMetaObject::invokeMethod(
        this,
        [this, source, title] {
            if (m_info.replay())
                m_editable = false;
            if (title) {
                window()->setWindowTitle(*title);
                m_titleLabel->setText(*title);
            }
            if (source)
                play(*source);
        },
        Qt::QueuedConnection);
}

void ZebPlayerViewController::play(const QUrl &url)
{
    m_source = url;
    // Made on first use, so a screen that never plays creates no audio output. The output is the
    // player's child and goes with it.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_player->setAudioOutput(new QAudioOutput(m_player));
        m_player->setVideoOutput(m_videoWidget);
    }
    m_player->setSource(url);
    m_player->play();
}

void ZebPlayerViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimising; they
    // must not start the item over.
    if (event->spontaneous())
        return;
    // A player that has just come on screen plays what it was given.
    const Previewable current = m_info;
    // The queued call carries a copy, so a setInfo() before it runs does not change what is
    // loaded.
    QMetaObject::invokeMethod(this, [this, current] { load(current); }, Qt::QueuedConnection);
}
