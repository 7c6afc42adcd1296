/*
 * Keeps the installed file manager behind a mutex and forwards requests to it.
 */
#include "Shell/FileManagerReveal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace {

std::mutex g_lock;
std::shared_ptr<FileManagerReveal> g_shared;

} // namespace

void FileManagerReveal::setShared(std::shared_ptr<FileManagerReveal> reveal)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_shared = std::move(reveal);
}

std::shared_ptr<FileManagerReveal> FileManagerReveal::shared()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_shared;
}

void FileManagerReveal::revealFile(const QString &path, std::function<void()> done)
{
    // shared() returns a copy and has released the lock by now, so an implementation may call
    // setShared from within reveal.
    if (const auto reveal = shared()) {
        reveal->reveal(path, std::move(done));
        return;
    }
    // Queued on the application object, so `done` runs after this call has returned; without an
    // application object it is dropped.
    if (done && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
}
