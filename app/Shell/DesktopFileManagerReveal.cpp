#include "Shell/DesktopFileManagerReveal.h"

#include "Shell/AppLogging.h"
#include "Kit/ZebToastView.h"

#include <QApplication>
#include <QDir>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

DesktopFileManagerReveal::DesktopFileManagerReveal(std::optional<QDBusConnection> bus, FolderOpener opener, int timeoutMs,
                                                   QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_opener(std::move(opener))
    , m_timeoutMs(timeoutMs)
{
    if (!m_opener)
        m_opener = [](const QUrl &folder) { return QDesktopServices::openUrl(folder); };
}

QString DesktopFileManagerReveal::notShownMessage(const QString &path)
{
    return QStringLiteral("没有可用的文件管理器，文件位于：%1").arg(QDir::toNativeSeparators(path));
}

QString DesktopFileManagerReveal::folderOpenedMessage(const QString &path)
{
    return QStringLiteral("已打开所在文件夹，文件位于：%1").arg(QDir::toNativeSeparators(path));
}

QWidget *DesktopFileManagerReveal::windowToTell()
{
    // The window in front; without one (the application is in the background, or the sheet
    // that asked has closed) the first window on screen.
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->isWindow() && !(top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip))
            return top;
    }
    return nullptr;
}

void DesktopFileManagerReveal::reveal(const QString &path, std::function<void()> done)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    const QDBusPendingCall pending = m_bus->asyncCall(call, m_timeoutMs);
    auto finish = [this, absolute, done = std::move(done)](const QDBusError &error) {
        const bool byFileManager = !error.isValid();
        if (!byFileManager) {
            qCInfo(lcDesktop) << "file manager did not show the file:" << error.name() << "- opening its folder";
            // A folder handler that starts does not say whether anything appeared (a desktop
            // without a file manager still "opens" it), so the window says where the file is
            // in either case.
            const bool opened = m_opener(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
            if (!opened)
                qCWarning(lcDesktop) << "no file manager or folder handler answered";
            if (QWidget *window = windowToTell())
                showMessage(window, opened ? folderOpenedMessage(absolute) : notShownMessage(absolute), opened, 5);
        }
        emit revealed(absolute, byFileManager);
        if (done)
            done();
    };
    // A call that could not even be sent (no bus) has its answer already.
    if (pending.isFinished()) {
        QMetaObject::invokeMethod(
            this, [finish, error = pending.error()] { finish(error); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, finish] {
        watcher->deleteLater();
        finish(watcher->isError() ? watcher->error() : QDBusError());
    });
}
