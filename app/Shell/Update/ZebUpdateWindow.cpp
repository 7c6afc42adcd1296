/*
 * Shows the update offer and carries it through download, reveal and quit. show() builds a window
 * that owns itself; its download button hands the manifest to the shared ZebUpdateDownloadObject,
 * whose handlers come back as progress, completion or failure. Failure makes the button usable
 * again for another try, while completion closes the window, reveals the installer in the file
 * manager and quits. A close is refused until m_closing is set, so each path that ends the window
 * sets it before closing or quitting.
 */
#include "Shell/Update/ZebUpdateWindow.h"

#include "Shell/FileManagerReveal.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Kit/ZebProgressView.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// One replaceable handler for the whole process, kept in a function so that it exists at first
// use. It may be set empty; both places that call it test for that, and then nothing quits.
std::function<void()> &quitHandler()
{
    static std::function<void()> handler = [] { QCoreApplication::quit(); };
    return handler;
}

const QString kDownloadTitle = QStringLiteral("下载并安装");

} // namespace

void ZebUpdateWindow::setQuitHandler(std::function<void()> handler) { quitHandler() = std::move(handler); }

// The flags ask for a title bar without the usual close button. The window deletes itself once a
// close is accepted, so pointers to it must not be kept unguarded.
ZebUpdateWindow::ZebUpdateWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("软件更新"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(480);

    versionLabel = new QLabel(this);
    // Plain text, since the label also shows the version and failure reasons, which must not be
    // read as markup.
    versionLabel->setTextFormat(Qt::PlainText);
    versionLabel->setWordWrap(true);
    QFont labelFont = versionLabel->font();
    labelFont.setPointSize(14);
    labelFont.setBold(true);
    versionLabel->setFont(labelFont);

    auto *notesTitle = new QLabel(QStringLiteral("更新内容："), this);
    releaseNotesTextView = new QPlainTextEdit(this);
    releaseNotesTextView->setReadOnly(true);
    releaseNotesTextView->setMinimumHeight(160);

    progress = new ZebProgressView(this);
    // The range matches the fractions the download reports, so showProgress passes them on
    // unscaled.
    progress->setMinValue(0);
    progress->setMaxValue(1);
    progress->setFixedHeight(6);
    progress->hide();

    nextButton = new QPushButton(QStringLiteral("退出"), this);
    downloadButton = new QPushButton(kDownloadTitle, this);
    downloadButton->setDefault(true);
    connect(nextButton, &QPushButton::clicked, this, [this] { quitOnClicked(); });
    connect(downloadButton, &QPushButton::clicked, this, [this] { installUpdateOnClicked(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(nextButton);
    buttons->addWidget(downloadButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(versionLabel);
    layout->addWidget(notesTitle);
    layout->addWidget(releaseNotesTextView);
    layout->addWidget(progress);
    layout->addLayout(buttons);
}

ZebUpdateWindow::~ZebUpdateWindow() = default;

ZebUpdateWindow *ZebUpdateWindow::show(const QString &version, const QVariantMap &info)
{
    auto *window = new ZebUpdateWindow;
    window->versionLabel->setText(QStringLiteral("Orvalis") + version + QStringLiteral("现在可以更新--当前 ")
                                  + ZebLiveAppInfo::appVersion() + QStringLiteral("。你想现在下载吗？"));
    const QVariant notesValue = info.value(QStringLiteral("releaseNotes"));
    // Notes that are missing, empty or not a text are replaced by a general line, so the box is
    // never blank.
    QString notes = notesValue.typeId() == QMetaType::QString ? notesValue.toString() : QString();
    if (notes.isEmpty())
        notes = QStringLiteral("1. 解决已知问题。");
    window->onlineInfo = info;

    QFont font = window->releaseNotesTextView->font();
    font.setPointSize(13);
    window->releaseNotesTextView->setFont(font);
    QPalette palette = window->releaseNotesTextView->palette();
    palette.setColor(QPalette::Text, Qt::black);
    window->releaseNotesTextView->setPalette(palette);
    window->releaseNotesTextView->setPlainText(notes);
    QTextCursor cursor(window->releaseNotesTextView->document());
    // The spacing is merged into the blocks present at this moment, so the text has to be set
    // first.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);

    window->setWindowModality(Qt::ApplicationModal);
    // Sized before it is placed, because centring uses the window's own rect. A 480 by 400 window
    // on a free area of 1440 by 900 at the origin lands at 719 - 239 = 480 and 449 - 199 = 250.
    window->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Qualified because the static show(version, info) hides the inherited one.
    window->QWidget::show();
    window->raise();
    window->activateWindow();
    return window;
}

void ZebUpdateWindow::quitOnClicked()
{
    // The application ends: a download under way goes, with what it wrote, and this window,
    // which cannot be closed away on its own, lets the quit close it (a window that refuses
    // to close stops the quit).
    ZebUpdateDownloadObject::shared().cancel();
    m_closing = true;
    if (quitHandler())
        quitHandler()();
}

// For a quit that starts elsewhere: it cancels and closes like the quit button but does not call
// the quit handler. The window deletes itself after this.
void ZebUpdateWindow::closeForQuit()
{
    ZebUpdateDownloadObject::shared().cancel();
    m_closing = true;
    close();
}

void ZebUpdateWindow::installUpdateOnClicked()
{
    // Disabled for as long as the download runs, since a second click would cancel it and start
    // over.
    downloadButton->setEnabled(false);
    downloadButton->setText(QStringLiteral("正在下载..."));
    progress->setDoubleValue(0);
    progress->show();
    // The modal phase ends here; the window stays up, modeless, while the download runs.
    hide();
    // Qt applies a changed modality only when a window is shown again, hence the hide before and
    // the show after.
    setWindowModality(Qt::NonModal);
    QWidget::show();

    // The shared download object can outlive this window, so its handlers hold a guarded pointer
    // and do nothing once the window is deleted.
    const QPointer<ZebUpdateWindow> self(this);
    ZebUpdateDownloadObject::shared().download(
        onlineInfo,
        [self](double fraction) {
            if (self)
                self->showProgress(fraction);
        },
        [self] {
            if (self)
                self->downloadFinished();
        },
        [self](const QString &reason) {
            if (self)
                self->downloadFailed(reason);
        });
}

void ZebUpdateWindow::showProgress(double fraction)
{
    // An unknown size arrives as -1.0 and leaves the bar as it is, as does 0; 3 MB of 12 MB sets
    // it to 0.25. Written as a negated range so that NaN is refused too.
    if (!(fraction > 0 && fraction <= 1))
        return;
    progress->show();
    progress->setDoubleValue(fraction);
}

void ZebUpdateWindow::downloadFinished()
{
    showProgress(1.0);
    m_closing = true;
    close();
    // Tied to the application and calling a static function, because this window is deleted before
    // the 250 ms are over.
    QTimer::singleShot(250, QCoreApplication::instance(), [] { revealInstallerAndQuit(); });
}

void ZebUpdateWindow::revealInstallerAndQuit()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->close();
    }
    // The path is worked out again from the manifest that download() stored, which yields the same
    // name the file was written under.
    const std::optional<QString> path =
        ZebUpdateDownloadObject::installerPath(ZebUpdateDownloadObject::shared().onlineInfo());
    // The quit handler is looked up when the timer fires, not here. Both branches below end in
    // this call, so a missing installer still leads to the quit.
    auto quitSoon = [] {
        QTimer::singleShot(250, QCoreApplication::instance(), [] {
            if (quitHandler())
                quitHandler()();
        });
    };
    // The application stays until the file manager has the request (or the folder is open).
    if (path && QFileInfo(*path).isFile())
        FileManagerReveal::revealFile(*path, quitSoon);
    else
        quitSoon();
}

// The manifest is kept, so the button, now offering a retry, starts the same download again.
void ZebUpdateWindow::downloadFailed(const QString &reason)
{
    progress->hide();
    downloadButton->setEnabled(true);
    downloadButton->setText(QStringLiteral("重新下载"));
    versionLabel->setText(QStringLiteral("更新下载失败（") + reason + QStringLiteral("），请检查网络后重试。"));
}

// Ignoring the event also stops an application quit that asks its windows to close, which is why
// quitOnClicked and closeForQuit set m_closing first.
void ZebUpdateWindow::closeEvent(QCloseEvent *event)
{
    // Only the two buttons lead on: the window cannot simply be closed away.
    if (m_closing)
        event->accept();
    else
        event->ignore();
}
