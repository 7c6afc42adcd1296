/*
 * Decodes a picture on the global thread pool and returns it through a call queued to the
 * application object. The observer is shared by all threads behind a mutex.
 */
#include "Authoring/CoverPictureLoader.h"

#include "Shell/FileChoiceFolder.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

namespace {

std::mutex g_observerMutex;
std::function<void(const QString &)> g_decodeObserver;

} // namespace

void CoverPictureLoader::setDecodeObserver(std::function<void(const QString &path)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_decodeObserver = std::move(observer);
}

QImage CoverPictureLoader::decode(const QString &path)
{
    // Copied under the lock but called after its release, so an observer that calls
    // setDecodeObserver does not deadlock.
    std::function<void(const QString &)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_decodeObserver;
    }
    if (observer)
        observer(path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMb);
    QImage picture;
    // An invalid size means the format did not tell it; the picture is then read and judged by the
    // check below. A 10001 x 50 picture is skipped unread.
    const QSize size = reader.size();
    if (!size.isValid() || (size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide))
        picture = reader.read();
    // A header may understate the size: the decoded picture is checked again.
    if (picture.width() > kMaxPictureSide || picture.height() > kMaxPictureSide)
        picture = QImage();
    return picture;
}

void CoverPictureLoader::load(QObject *context, const QString &path, std::function<void(const QImage &picture)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, path, done = std::move(done)] {
        const QImage picture = decode(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, picture, done] {
                // Tested on the GUI thread, where a context living there cannot be destroyed
                // between this test and the call.
                if (guard)
                    done(picture);
            },
            Qt::QueuedConnection);
    });
}

QString CoverPictureLoader::startFolder() { return FileChoiceFolder::pictures(); }
