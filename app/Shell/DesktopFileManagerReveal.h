#pragma once

#include "Shell/FileManagerReveal.h"

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

class QWidget;

#include <optional>

// The desktop's file manager, reached over the session bus: an asynchronous
// org.freedesktop.FileManager1.ShowItems call with the file's address. When that call fails
// (no file manager offers the interface, an error answer, no answer within the time-out),
// the file's folder is opened instead through the desktop's handler of folders, and a window
// of the application says where the file is (whether a handler took the folder or not: one
// that starts does not tell whether anything appeared), so that the click never goes without
// an answer. Lives on the GUI thread; answers are handled there.
class DesktopFileManagerReveal : public QObject, public FileManagerReveal
{
    Q_OBJECT
public:
    // Opens a folder; false when nothing on the desktop took it.
    using FolderOpener = std::function<bool(const QUrl &folder)>;

    // `bus` is the bus to call (by default the session bus, connected at the first request:
    // connecting is a round trip that start-up does not wait for); `opener` opens a folder (by
    // default QDesktopServices::openUrl); `timeoutMs` bounds the wait for the file manager's
    // answer.
    explicit DesktopFileManagerReveal(std::optional<QDBusConnection> bus = std::nullopt, FolderOpener opener = {},
                                      int timeoutMs = 3000, QObject *parent = nullptr);

    void reveal(const QString &path, std::function<void()> done) override;

signals:
    // After each request: whether the file manager took it (false: the folder was opened).
    void revealed(const QString &path, bool byFileManager);

public:
    // What the window says when neither the file manager nor a folder handler answered.
    static QString notShownMessage(const QString &path);
    // What the window says when the folder was handed to the desktop instead.
    static QString folderOpenedMessage(const QString &path);
    // The window that tells: the active one, else the first one on screen; null without any.
    static QWidget *windowToTell();

private:
    std::optional<QDBusConnection> m_bus;
    FolderOpener m_opener;
    int m_timeoutMs;
};
