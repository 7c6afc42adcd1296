#pragma once

#include "Previewable.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QMediaPlayer;
class QVideoWidget;

// The player: plays a recorded course's video or a replay, from its downloaded file when
// there is one.
class ZebPlayerViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ZebPlayerViewController(QWidget *parent = nullptr);
    ~ZebPlayerViewController() override;

    // The item shown. Setting it does not start playback; a replay makes the player not
    // editable.
    const Previewable &info() const { return m_info; }
    void setInfo(const Previewable &info);
    bool editable() const { return m_editable; }

    // Plays `info`: a replay from its downloaded file when that exists, else from its
    // address; a course from its video address. Callable from any thread: the work is
    // queued to the GUI thread.
    void load(const Previewable &info);

    // What load() would play for `info`, or none (no usable address).
    static std::optional<QUrl> sourceFor(const Previewable &info);
    // The window title load() gives for `info`, or none (the title stays).
    static std::optional<QString> titleFor(const Previewable &info);

    // The address being played, if any.
    QUrl currentSource() const { return m_source; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void play(const QUrl &url);

    Previewable m_info;
    bool m_editable = true;
    QUrl m_source;
    QLabel *m_titleLabel = nullptr;
    QVideoWidget *m_videoWidget = nullptr;
    QMediaPlayer *m_player = nullptr;
};
