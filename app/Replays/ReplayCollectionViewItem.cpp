/*
 * Lays out one replay as a fixed-size card and turns clicks on it into playing, downloading or
 * deleting. A replay handed in with setInfo() appears only after reloadInfo() copies it into the
 * labels, so the two calls belong together in that order. Deleting runs from a question through a
 * service request to a notification that makes the list reload. Downloading reads the state of the
 * shared ReplayDownloadManager and then puts a question or opens the panel. Answers come back
 * later, so each callback either holds its widget weakly or captures just the data it needs.
 */
#include "Replays/ReplayCollectionViewItem.h"

#include "Kit/AlertQueue.h"
#include "Shell/AppDelegate.h"
#include "Shell/FileManagerReveal.h"
#include "Common/NotificationCenter.h"
#include "Shell/ZebNotificationNames.h"
#include "Replays/ReplayDownloadManager.h"
#include "Replays/ReplayDownloadPanel.h"
#include "APIHelper/ZNAPIHelper.h"
#include "WebSocketMgr/ZNRequestItem.h"
#include "Kit/ZebImageLoader.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Replays/ReplayListPanel.h"
#include "Kit/ZebToastView.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

ReplayCollectionViewItem::ReplayCollectionViewItem(QWidget *parent)
    : ZebFlipableCollectionViewItem(parent)
{
    setObjectName(QStringLiteral("ReplayCollectionViewItem"));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);

    // With kWidth 200 the last rectangle spans x 2 to 122, the download button 124 to 160 and the
    // delete button 162 to 198. The three share the bottom row with 2 px gaps, so widening one
    // means moving the others.
    const CardParts parts = makeCardParts({QRect(0, 0, kWidth, 112), 4, QStringLiteral("#F5F5F5"),
                                           QRect(kWidth - 70, 86, 64, 20), QRect(2, 118, kWidth - 4, 22),
                                           QRect(2, 144, kWidth - 80, 20)});
    m_coverImageView = parts.cover;
    m_durationLabel = parts.duration;
    m_titleLabel = parts.title;
    m_dateLabel = parts.date;
    m_downloadButton = makeCardButton(QStringLiteral("下载"), QStringLiteral("downloadButton"), QRect(kWidth - 76, 142, 36, 24), 12);
    m_deleteButton = makeCardButton(QStringLiteral("删除"), QStringLiteral("deleteButton"), QRect(kWidth - 38, 142, 36, 24), 12);
    connect(m_downloadButton, &QPushButton::clicked, this, &ReplayCollectionViewItem::downloadOnClicked);
    connect(m_deleteButton, &QPushButton::clicked, this, &ReplayCollectionViewItem::deleteOnClicked);

    // The badge lies inside the cover's area (y 86 to 106 of 112), so it has to be above the cover
    // in the stacking order to be seen.
    m_durationLabel->raise();
    setFlipViews({m_coverImageView, m_durationLabel});
    setTintLabels({m_titleLabel});
}

QString ReplayCollectionViewItem::durationText(double seconds)
{
    return ZebMainCollectionItem::durationText(seconds);
}

// Without a replay the cell is left untouched. The date and duration are rewritten on each call,
// while the cover and title change only when the replay supplies them.
void ReplayCollectionViewItem::reloadInfo()
{
    if (!m_info)
        return;
    const ReplayInfo &info = *m_info;
    const QUrl cover(info.coverUrl);
    if (!info.coverUrl.isEmpty() && cover.isValid() && ZebImageLoader::isLoadableAddress(info.coverUrl)) {
        // The image may arrive after the label has been destroyed; the weak pointer turns that
        // into a no-op. A failed load leaves the current picture in place.
        QPointer<QLabel> view = m_coverImageView;
        ZebImageLoader::shared().load(info.coverUrl, m_coverImageView, [view](const ZebImageLoader::Result &result) {
            if (view && result.ok())
                view->setPixmap(QPixmap::fromImage(result.image));
        });
    }
    if (!info.title.isEmpty())
        m_titleLabel->setText(info.title);
    // addtime counts seconds since the epoch and is shown in the machine's local time zone; 0
    // would read "70-01-01 00:00" in UTC.
    m_dateLabel->setText(QDateTime::fromSecsSinceEpoch(info.addtime).toString(QStringLiteral("yy-MM-dd HH:mm")));
    m_durationLabel->setText(durationText(info.duration));
}

void ReplayCollectionViewItem::onClicked()
{
    if (AppDelegate *delegate = AppDelegate::current(); delegate && m_info)
        delegate->showPlayer(m_info);
}

void ReplayCollectionViewItem::deleteOnClicked()
{
    if (!m_info || !window())
        return;
    // A recording is gone for good once deleted: ask first, naming it.
    const ReplayInfoPtr info = m_info;
    // The question can outlive the cell, hence the weak pointer. The replay is captured as well,
    // so the answer applies to the one named in the question even if setInfo() has since given the
    // cell another.
    QPointer<ReplayCollectionViewItem> self(this);
    AlertQueue::shared().post(QStringLiteral("删除回放"),
                              QStringLiteral("确定删除课程视频《") + info->title + QStringLiteral("》吗？删除后无法恢复。"),
                              std::nullopt, {QStringLiteral("删除"), QStringLiteral("取消")},
                              AlertQueue::Style::Warning, window(), [self, info](int response) {
                                  if (self && response == AlertQueue::kFirstButtonResponse)
                                      self->deleteReplay(info);
                              });
}

// Sends the request without asking; the confirmation belongs to deleteOnClicked(). The first
// callback handles an answer from the service, the second a timeout, and both do nothing once the
// cell is gone.
void ReplayCollectionViewItem::deleteReplay(const ReplayInfoPtr &info)
{
    QPointer<ReplayCollectionViewItem> self(this);
    ZNAPIHelper::deleteCourseReplayWithReplayID(
        QString::number(info->id),
        [self](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            if (!success) {
                // The replay is still there; the list says so by staying as it is.
                const QString reason =
                    message.value(QStringLiteral("v")).toMap().value(QStringLiteral("err")).toString().trimmed();
                showMessage(self.data(),
                            reason.isEmpty() ? QStringLiteral("删除失败") : QStringLiteral("删除失败：%1").arg(reason),
                            false, 3);
                return;
            }
            // The cell does not remove itself: the notification makes the list fetch its contents
            // again.
            showMessage(self.data(), QStringLiteral("已删除"), true, 3);
            NotificationCenter::defaultCenter().post(ZebNotificationReplayListShouldReload);
        },
        [self](const ZNRequestItem &) {
            if (self)
                showMessage(self.data(), TimeOutPrompt, false, 3);
        });
}

void ReplayCollectionViewItem::requestDownload()
{
    ReplayDownloadManager *manager = ReplayDownloadManager::shared();
    if (!m_info || !manager)
        return;
    // Looked up before the check for a running transfer, so a saved file can be opened even while
    // another replay is downloading.
    if (const auto path = manager->downloadedPath(*m_info)) {
        if (!window())
            return;
        const QString file = *path;
        AlertQueue::shared().post(QStringLiteral("视频已下载"), QStringLiteral("该视频之前已下载，是否本地查看？"),
                                  std::nullopt, {QStringLiteral("取消"), QStringLiteral("本地查看")},
                                  AlertQueue::Style::Warning, window(), [file](int response) {
                                      // Responses count from the first button, so +1 is the second
                                      // one, "本地查看". The callback needs just the path and
                                      // therefore holds no pointer to the cell.
                                      if (response == AlertQueue::kFirstButtonResponse + 1)
                                          FileManagerReveal::revealFile(file);
                                  });
        return;
    }
    // Only a running transfer holds the line; a failed one leaves it free.
    const ReplayInfoPtr current = manager->replayInfo();
    // Replays are compared by address, not by object. When the running transfer is this cell's own
    // replay, the code falls through and opens the panel for it.
    if (current && manager->isDownloading() && current->replayUrl != m_info->replayUrl) {
        if (!window())
            return;
        AlertQueue::shared().post(
            QStringLiteral("正在下载视频"),
            QStringLiteral("你正在下载课程视频《") + current->title + QStringLiteral("》，待下载完成后再下载新的视频。"),
            std::nullopt, {QStringLiteral("确定"), QStringLiteral("查看进度")}, AlertQueue::Style::Warning, window(),
            [current](int response) {
                if (response == AlertQueue::kFirstButtonResponse + 1)
                    ReplayDownloadPanel::show(current);
            });
        return;
    }
    ReplayDownloadPanel::show(m_info);
}

void ReplayCollectionViewItem::mouseReleaseEvent(QMouseEvent *event)
{
    ZebFlipableCollectionViewItem::mouseReleaseEvent(event);
    // A release outside the cell, after the pointer was dragged away, does not count as a click.
    // The two buttons accept their own mouse events, so pressing them does not also start the
    // player.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onClicked();
}
