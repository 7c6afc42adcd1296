#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ZebProgressView;

// The window that offers a newer version: the offer, the release notes (plain text) and
// exactly two ways on: download the installer, or quit. It is application-modal until the
// download starts, then stays on screen with its download button disabled. When the
// installer is in place the window closes, the installer is shown in the file manager
// (never opened or run) and the application quits; a failed download is reported in the
// window and the button works again. Quitting, also during a download, ends the application;
// the unfinished installer is removed.
class ZebUpdateWindow : public QWidget
{
public:
    explicit ZebUpdateWindow(QWidget *parent = nullptr);
    ~ZebUpdateWindow() override;

    // Builds a window for the manifest, centres it and shows it application-modal.
    static ZebUpdateWindow *show(const QString &version, const QVariantMap &info);
    using QWidget::show;

    QPointer<QLabel> versionLabel;
    QPointer<QPlainTextEdit> releaseNotesTextView;
    QPointer<QPushButton> nextButton;
    QPointer<QPushButton> downloadButton;
    QPointer<ZebProgressView> progress;
    QVariantMap onlineInfo;

    void quitOnClicked();
    // The application quits from outside the window: a download under way goes, with what it
    // wrote, and the window closes.
    void closeForQuit();
    void installUpdateOnClicked();
    // Shows fractions in (0, 1]; other values change nothing.
    void showProgress(double fraction);
    void downloadFinished();
    void downloadFailed(const QString &reason);
    // Closes every window, shows the installer in the file manager and quits 0.25 s after
    // the file manager has the request.
    static void revealInstallerAndQuit();

    // How the application quits; tests replace it. The installer is shown through
    // FileManagerReveal.
    static void setQuitHandler(std::function<void()> handler);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_closing = false;
};
