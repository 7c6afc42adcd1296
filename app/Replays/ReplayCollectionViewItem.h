#pragma once

#include "Replays/ReplayInfo.h"
#include "Main/Cards/ZebFlipableCollectionViewItem.h"

class QLabel;
class QPushButton;

// One replay in the replay list: cover with its duration badge, title and date, and the
// download and delete buttons. A click plays the replay; download saves it (or offers to
// show the file already saved); delete removes it on the service at once, without asking,
// and makes the list reload.
class ReplayCollectionViewItem : public ZebFlipableCollectionViewItem
{
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 170;

    explicit ReplayCollectionViewItem(QWidget *parent = nullptr);

    QLabel *coverImageView() const { return m_coverImageView; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *dateLabel() const { return m_dateLabel; }
    QPushButton *downloadButton() const { return m_downloadButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }

    ReplayInfoPtr info() const { return m_info; }
    void setInfo(const ReplayInfoPtr &info) { m_info = info; }

    // Shows `info`; an empty cover address or title keeps what the cell showed before.
    void reloadInfo();

    void onClicked();
    void downloadOnClicked() { requestDownload(); }
    // Asks first ("删除" / "取消", naming the replay); only "删除" deletes it on the service.
    void deleteOnClicked();
    // Downloads the replay: offers the saved file when this run saved it and it is still
    // there, names the other replay when one is being (or failed being) downloaded, and
    // otherwise shows the download panel.
    void requestDownload();

    // "hh:mm:ss" of whole seconds, "" for a value that is not a finite number that fits.
    static QString durationText(double seconds);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void deleteReplay(const ReplayInfoPtr &info);

    QLabel *m_coverImageView = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    ReplayInfoPtr m_info;
};
