/*
 * Turns short asset names into images, raw GIF bytes or movies read from the resources linked into
 * the program. The loaders make sure those resources are registered before they build a path, and
 * a name that could leave its folder never reaches the file system. Finished images stay in
 * process-wide caches, one for SVG and one for PNG, each behind its own mutex. A missing image
 * ends the program, while missing data or a movie that can't be read comes back as an empty result
 * the caller must check.
 */
#include "ZebAssets.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

// The resources live in a static library; their registration must be pulled in by hand.
static void initAssetResources()
{
    static std::once_flag once;
    // Threads that arrive together wait here until the first has registered the resources, so none
    // looks up a path too early.
    std::call_once(once, [] { Q_INIT_RESOURCE(ZebAssets); });
}

namespace {

QString imagePath(const QString &name)
{
    return QStringLiteral(":/assets/images/%1.svg").arg(name);
}

QString bitmapPath(const QString &name)
{
    return QStringLiteral(":/assets/images/%1.png").arg(name);
}

QString dataPath(const QString &name)
{
    return QStringLiteral(":/assets/data/%1.gif").arg(name);
}

// Names come from the code, but keep them from reaching outside the asset folder.
bool plausibleName(const QString &name)
{
    // "arrow" and "a.b" pass; "sub/arrow", "a..b" and an empty name don't.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String(".."));
}

std::optional<QImage> renderSvg(const QString &path, qreal scale = 1)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return std::nullopt;
    const QSize size = renderer.defaultSize();
    if (size.isEmpty())
        return std::nullopt;
    // The pixel size grows with the scale while the logical size stays: a 24x24 drawing at scale 2
    // gives 48x48 pixels that still count as 24x24 in layout.
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    // The returned value is built before local objects are destroyed, so the painter has to let go
    // of the image here.
    p.end();
    return image;
}

} // namespace

QImage assetImage(const QString &name) { return assetImage(name, 1); }

QImage assetImage(const QString &name, qreal devicePixelRatio)
{
    initAssetResources();
    // Zero, negative and NaN ratios all become 1 and share the cache entry of a plain request.
    const qreal scale = devicePixelRatio > 0 ? devicePixelRatio : 1;
    static std::mutex mutex;
    static QHash<QPair<QString, qreal>, QImage> cache;
    const QPair<QString, qreal> key(name, scale);
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return it.value();
    }
    // Rendering happens outside the lock. Two threads that miss together both render, and the
    // later insert replaces an equal image.
    std::optional<QImage> image;
    if (plausibleName(name))
        image = renderSvg(imagePath(name), scale);
    // qFatal() does not return, so the dereference below is reached only with an image.
    if (!image)
        qFatal("Unable to load image named %s.", qPrintable(name));
    std::lock_guard lock(mutex);
    return *cache.insert(key, *image);
}

QImage assetBitmap(const QString &name)
{
    initAssetResources();
    static std::mutex mutex;
    static QHash<QString, QImage> cache;
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(name);
        if (it != cache.constEnd())
            return it.value();
    }
    QImage image;
    if (plausibleName(name)) {
        // Read by the built-in reader alone: asking every image plugin whether it reads the
        // format would load them all.
        QImageReader reader(bitmapPath(name), "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    // A refused name, a missing file and undecodable data all arrive here as a null image.
    if (image.isNull())
        qFatal("Unable to load image named %s.", qPrintable(name));
    std::lock_guard lock(mutex);
    return *cache.insert(name, image);
}

std::optional<QByteArray> dataAsset(const QString &name)
{
    initAssetResources();
    if (!plausibleName(name))
        return std::nullopt;
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QMovie *assetMovie(const QString &name, QObject *parent)
{
    const auto data = dataAsset(name);
    if (!data)
        return nullptr;
    // The movie reads from the buffer for as long as it plays, so the buffer must live at least
    // that long.
    auto *buffer = new QBuffer(parent);
    buffer->setData(*data);
    buffer->open(QIODevice::ReadOnly);
    auto *movie = new QMovie(buffer, QByteArray(), parent);
    if (!movie->isValid()) {
        // The movie goes first because it still refers to the buffer.
        delete movie;
        delete buffer;
        return nullptr;
    }
    // From here the movie owns its buffer, and deleting the movie frees both. With a null parent
    // the caller owns the movie.
    buffer->setParent(movie);
    return movie;
}
