#pragma once

#include "Replays/DownloadResponseDelegate.h"
#include "Replays/ReplayInfo.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class ReplayDownloadManager;

// The floating panel of the replay download: the replay's title, the total size, speed,
// time left and progress while it runs, then the result with "本地查看" (show the file in
// the file manager) or, with the reason in place of the size, "重新下载". There is at most one; show(info) reuses it. Closing the
// window by its frame only stops listening: the download goes on and a notification card
// reports its end. Works with the shared ReplayDownloadManager.
class ReplayDownloadPanel : public QDialog, public DownloadResponseDelegate
{
    Q_OBJECT
public:
    explicit ReplayDownloadPanel(QWidget *parent = nullptr);
    ~ReplayDownloadPanel() override;

    // Shows the panel for `info` (reusing the open one) and starts, or rejoins, its download.
    static ReplayDownloadPanel *show(const ReplayInfoPtr &info);
    using QDialog::show;
    // The open panel, or null.
    static ReplayDownloadPanel *current();

    ReplayInfoPtr info() const { return m_info; }
    void setInfo(const ReplayInfoPtr &info) { m_info = info; }

    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *imageView() const { return m_imageView; }
    QLabel *speedLabel() const { return m_speedLabel; }
    QLabel *timeLabel() const { return m_timeLabel; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *actionButton() const { return m_actionButton; }

    // Resets the panel for `info` and starts its download.
    void beginDownload();
    void clickActionButton();
    void clickCloseButton();

    void downloadWithDidReceiveTotalSize(qint64 total) override;
    void downloadWithUpdateSpeed(double speed, double progress, double timeLeast) override;
    void downloadWithDidCompleteWithError(const std::optional<QString> &error) override;

    // Texts; an unknown quantity (negative size, NaN, out of range) reads "~".
    static QString sizeText(qint64 bytes);
    static QString speedText(double bytesPerSecond);
    static QString timeLeftText(double seconds);

    // The pause between the end of a transfer and its result on the panel (2 s; tests shorten it).
    static void setResultDelay(int ms);

signals:
    // The result is on the panel.
    void resultShown(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showResult(const std::optional<QString> &error);
    static ReplayDownloadManager *manager();

    ReplayInfoPtr m_info;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_imageView = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_actionButton = nullptr;
};
