#pragma once

#include "Course/ZebCourseModel.h"

#include <QDialog>
#include <QImage>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class ZebProgressIndicator;

// The share sheet of a course: its title, a line telling how to watch, the mini-program QR
// code (from the image cache, or asked of the service with a refresh button when that fails)
// and the course's share link with a copy button. Opens with open() as a sheet of a window
// (or application-modal) and deletes itself when it ends; Escape ends it like the close
// button.
class ZebQrcodePanel : public QDialog
{
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("获取小程序二维码失败，请重试");
    static inline const QString kCopied = QStringLiteral("复制成功");
    static inline const QString kCopyFailed = QStringLiteral("复制失败，请重试");

    // How long a failed refresh waits before the refresh button comes back.
    struct Timings {
        int refreshButtonDelayMs = 500;
    };
    static void setTimings(const Timings &timings);

    explicit ZebQrcodePanel(QWidget *parent = nullptr);

    // Opens the share sheet of `course` over `window` (a widget in the presenting window):
    // nothing without a signed-in user or a course. `isLiving` picks the instruction; `modal`
    // makes it application-modal instead of a sheet of the window. Returns at once, with the
    // panel or null.
    static ZebQrcodePanel *showQrcodePanel(QWidget *window, const ZebCourseModelPtr &course, bool isLiving,
                                           bool modal);
    // Makes the screens' share action open this sheet (start-up).
    static void installOpener();

    ZebCourseModelPtr course() const { return m_course; }
    QLabel *imageView() const { return m_imageView; }
    QLabel *instructLabel() const { return m_instructLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLineEdit *urlTextField() const { return m_urlTextField; }
    ZebProgressIndicator *indicator() const { return m_indicator; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *copyButton() const { return m_copyButton; }
    // The QR picture shown, if any.
    std::optional<QImage> shownImage() const { return m_image; }

    void copyButtonOnClicked();
    void refreshButtonOnClicked();
    void clickCloseButton();
    // On the next turn: shows the refresh button, stops and hides the indicator.
    void showRefreshButton();

signals:
    // A QR picture has been put in the sheet.
    void imageShown();

private:
    enum class Attempt { first, refresh };
    // Asks for the QR picture (bad answers reported on `receiver`) and shows it, or the
    // failure and the refresh button.
    void fetchQrcode(QObject *receiver, Attempt attempt);
    void showImage(const QImage &image);
    void startIndicator();
    void stopIndicator();

    ZebCourseModelPtr m_course;
    QLabel *m_imageView = nullptr;
    QLabel *m_instructLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_urlTextField = nullptr;
    ZebProgressIndicator *m_indicator = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_copyButton = nullptr;
    std::optional<QImage> m_image;
};
