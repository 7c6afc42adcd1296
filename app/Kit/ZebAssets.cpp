/*
 * Turns asset names into pictures and movies read from the resources linked into the program.
 * Images come from vector files rendered at the wanted scale or from ready-made sample files, and
 * each kind has its own cache behind its own mutex, so a picture is normally decoded once. Each
 * public path registers the resources before it opens anything. A missing image ends the program,
 * while missing data gives an empty result.
 */
#include "Kit/ZebAssets.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>

#include <cstring>
#include <mutex>
#include <optional>

// The resources live in a static library; their registration must be pulled in by hand.
static void initAssetResources()
{
    // The flag lets calls from several threads run the registration once, and late callers wait
    // until it is complete.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(ZebAssets); });
}

namespace {

QString imagePath(const QString &name)
{
    return QStringLiteral(":/assets/images/%1.svg").arg(name);
}

QString bitmapPath(const QString &name)
{
    return QStringLiteral(":/assets/images/%1.pam").arg(name);
}

QString dataPath(const QString &name)
{
    return QStringLiteral(":/assets/data/%1.gif").arg(name);
}

// Names come from the code, but keep them from reaching outside the asset folder.
bool plausibleName(const QString &name)
{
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
    // A picture of 24 x 24 points at scale 2 gets 48 x 48 pixels, and with the ratio set below it
    // still measures 24 x 24 points when drawn.
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    p.end();
    return image;
}

// A bitmap kept as plain RGBA samples (the netpbm "P7" format with the RGB_ALPHA tuple type,
// one byte a sample), read without the image library: its reader asks every installed image
// plugin for the format first, which costs the first window several milliseconds. Null when
// the data is not such a picture.
QImage readRgbaPam(const QByteArray &data)
{
    qsizetype pos = 0;
    auto nextLine = [&]() -> std::optional<QByteArray> {
        const qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            return std::nullopt;
        QByteArray line = data.mid(pos, end - pos).trimmed();
        pos = end + 1;
        return line;
    };
    // An absent first line compares unequal too, so empty data ends here.
    if (nextLine() != QByteArray("P7"))
        return {};
    int width = 0, height = 0, depth = 0, maxval = 0;
    QByteArray tupleType;
    // Header lines may come in any order, and unknown keys are skipped. A number that is missing
    // or does not parse is 0 and fails the check after the loop.
    for (;;) {
        const std::optional<QByteArray> line = nextLine();
        if (!line)
            return {};
        if (line->isEmpty() || line->startsWith('#'))
            continue;
        if (*line == "ENDHDR")
            break;
        const qsizetype space = line->indexOf(' ');
        const QByteArray key = line->left(space);
        const QByteArray value = space < 0 ? QByteArray() : line->mid(space + 1).trimmed();
        if (key == "WIDTH")
            width = value.toInt();
        else if (key == "HEIGHT")
            height = value.toInt();
        else if (key == "DEPTH")
            depth = value.toInt();
        else if (key == "MAXVAL")
            maxval = value.toInt();
        else if (key == "TUPLTYPE")
            tupleType = value;
    }
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || depth != 4 || maxval != 255
        || tupleType != "RGB_ALPHA")
        return {};
    // After ENDHDR, pos stands on the first sample. The rest must match exactly: 100 x 50 pixels
    // need 400 bytes a row and 20000 in all, so the copy below cannot run past the data.
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (data.size() - pos != rowBytes * height)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), data.constData() + pos + y * rowBytes, size_t(rowBytes));
    return image;
}

} // namespace

QImage assetImage(const QString &name) { return assetImage(name, 1); }

QImage assetImage(const QString &name, qreal devicePixelRatio)
{
    initAssetResources();
    // A ratio of zero or less counts as 1 and shares the cache entry of the plain call.
    const qreal scale = devicePixelRatio > 0 ? devicePixelRatio : 1;
    static std::mutex mutex;
    static QHash<QPair<QString, qreal>, QImage> cache;
    const QPair<QString, qreal> key(name, scale);
    {
        // The lock is released before the rendering. Two threads may therefore draw the same
        // picture at once, and the later insert replaces an equal one.
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return it.value();
    }
    std::optional<QImage> image;
    if (plausibleName(name))
        image = renderSvg(imagePath(name), scale);
    if (!image)
        qFatal("Unable to load image named %s.", qPrintable(name));
    std::lock_guard lock(mutex);
    // The copy is made while the lock is held, since another insert could move the cached entry.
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
        QFile file(bitmapPath(name));
        if (file.open(QIODevice::ReadOnly))
            image = readRgbaPam(file.readAll());
    }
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
    // An asset that exists but is empty gives an empty array, which differs from no value.
    return file.readAll();
}

QMovie *assetMovie(const QString &name, QObject *parent)
{
    const auto data = dataAsset(name);
    if (!data)
        return nullptr;
    auto *buffer = new QBuffer(parent);
    // The data must be set before the buffer is opened, as QBuffer ignores setData() while open.
    buffer->setData(*data);
    buffer->open(QIODevice::ReadOnly);
    auto *movie = new QMovie(buffer, QByteArray(), parent);
    if (!movie->isValid()) {
        // The movie goes first because it reads from the buffer.
        delete movie;
        delete buffer;
        return nullptr;
    }
    // QMovie does not own its device, so the buffer becomes its child and lives exactly as long as
    // the movie needs it.
    buffer->setParent(movie);
    return movie;
}
