/*
 * Brings pictures to callbacks by looking in memory, then on disk, then on the network. Requests
 * for one address share a job, and whatever ends that job answers all its waiters together.
 * Decoding and disk writes run on two thread pools, which get copies of what they need and post
 * their results back to the loader's thread. The jobs, tokens and memory cache have no lock, so
 * public calls belong on that thread. A context object has one current request: a newer one, a
 * cancel or its destruction silences the older.
 */
#include "Kit/ZebImageLoader.h"

#include "Shell/AppLogging.h"
#include "DataRoot.h"
#include "Shell/OrvalisConfig.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSaveFile>
#include <QUrl>

#include <mutex>
#include <utility>

// One fetch under way for an address. It is held by shared pointer because the reply's handlers
// may outlive its place in the job table.
struct ZebImageLoader::Job {
    QList<Waiter> waiters;
    // Set before the reply is aborted, so the finish handler can tell an oversized download from a
    // network failure.
    bool tooLarge = false;
};

namespace {

using Error = ZebImageLoader::Error;

// A worker's answer, carried by value to the loader's thread. The image is null whenever an error
// is set.
struct Decoded {
    QImage image;
    Error error = Error::None;
    QString errorString;
};

Decoded failure(Error error, const QString &text) { return Decoded{QImage(), error, text}; }

// Decodes under the caps: the declared size is checked before any pixel is allocated, and
// the image library refuses allocations above its own limit.
Decoded decode(QIODevice *device, const ZebImageLoader::Limits &limits)
{
    QImageReader reader(device);
    // Cache files are named by hash and have no extension, so the format must come from the bytes.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(limits.allocationLimitMb);
    const QSize declared = reader.size();
    if (declared.isValid()
        && (declared.width() > limits.maxPixelSize.width() || declared.height() > limits.maxPixelSize.height()))
        return failure(Error::TooLarge, QStringLiteral("picture of %1 x %2 pixels is too large")
                                            .arg(declared.width())
                                            .arg(declared.height()));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failure(Error::NotAnImage, QStringLiteral("not a picture: %1").arg(reader.errorString()));
    // Some formats do not declare a size before decoding, and the first check then lets them
    // through. This one measures the decoded picture.
    if (image.width() > limits.maxPixelSize.width() || image.height() > limits.maxPixelSize.height())
        return failure(Error::TooLarge, QStringLiteral("picture too large"));
    return Decoded{image, Error::None, QString()};
}

Decoded decodeBytes(const QByteArray &bytes, const ZebImageLoader::Limits &limits)
{
    if (bytes.size() > limits.maxBytes)
        return failure(Error::TooLarge, QStringLiteral("%1 bytes is over the limit").arg(bytes.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, limits);
}

Decoded decodeFile(const QString &path, const ZebImageLoader::Limits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(Error::NoFile, QStringLiteral("cannot open the file"));
    if (file.size() > limits.maxBytes)
        return failure(Error::TooLarge, QStringLiteral("%1 bytes is over the limit").arg(file.size()));
    return decode(&file, limits);
}

QString hashedName(const QString &key)
{
    // The digest gives 64 hexadecimal digits whatever the key holds, so slashes or great length in
    // an address cannot affect the path.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool writeAtomically(const QString &folder, const QString &name, const std::function<bool(QIODevice *)> &write)
{
    if (!QDir().mkpath(folder))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit. A failed or short write
    // leaves the previous file as it was, and a decoder reading the cache does not meet a
    // half-written picture.
    QSaveFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || !write(&file))
        return false;
    return file.commit();
}

std::mutex &sharedLock()
{
    static std::mutex lock;
    return lock;
}

ZebImageLoader *g_shared = nullptr;

} // namespace

ZebImageLoader &ZebImageLoader::shared()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    if (!g_shared) {
        // Made on first use; it lives on the GUI thread, whichever thread asks first. Its
        // workers write to disk and post to it: the application object's end joins them and
        // deletes it (the libraries' statics go later, while such a thread would still run).
        g_shared = new ZebImageLoader;
        // Without an application object the loader stays on the thread that made it and no
        // clean-up is registered.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            g_shared->moveToThread(app->thread());
            qAddPostRoutine(&ZebImageLoader::endShared);
        }
    }
    return *g_shared;
}

void ZebImageLoader::endShared()
{
    ZebImageLoader *loader = nullptr;
    {
        // The pointer is taken under the lock, but the deletion happens outside it: the destructor
        // waits for the workers, and callers of shared() would be blocked meanwhile.
        std::lock_guard<std::mutex> guard(sharedLock());
        loader = std::exchange(g_shared, nullptr);
    }
    // The destructor joins the decoders, then the disk writer that they feed.
    delete loader;
}

ZebImageLoader::ZebImageLoader(QObject *parent) : QObject(parent)
{
    // Costs are counted in units of 1024 bytes, and a limit below one unit is raised to 1.
    m_memory.setMaxCost(std::max<qint64>(1, m_limits.memoryCacheBytes / 1024));
    m_decoders.setMaxThreadCount(2);
    // A single writer thread runs its tasks in the order they were queued, so a removal asked for
    // after a store also takes effect after it.
    m_diskWriter.setMaxThreadCount(1);
}

ZebImageLoader::~ZebImageLoader()
{
    // Workers post their answers to this object: let them finish while it still exists. The
    // decoders first: a picture they decoded is handed on to the disk writer.
    m_decoders.waitForDone();
    m_diskWriter.waitForDone();
}

void ZebImageLoader::setLimits(const Limits &limits)
{
    // Work already started keeps the limits it copied. A smaller memory limit evicts cached
    // pictures at once.
    m_limits = limits;
    m_memory.setMaxCost(std::max<qint64>(1, limits.memoryCacheBytes / 1024));
}

void ZebImageLoader::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_ssl = configuration;
}

void ZebImageLoader::setDiskCacheFolder(const QString &folder) { m_diskFolder = folder; }
QString ZebImageLoader::diskCacheFolder() const { return resolvedDiskFolder(); }

QString ZebImageLoader::resolvedDiskFolder() const
{
    if (!m_diskFolder.isEmpty())
        return m_diskFolder;
    return DataRoot::dataRoot() + QStringLiteral("/Caches/images");
}

bool ZebImageLoader::isLoadableAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    return OrvalisConfig::isAllowedHttpUrl(QUrl(address, QUrl::StrictMode));
}

std::optional<QImage> ZebImageLoader::cachedImage(const QString &key) const
{
    // The image is returned by value because the cache owns its object and may evict it on a later
    // insert.
    if (const QImage *image = m_memory.object(key))
        return *image;
    return std::nullopt;
}

void ZebImageLoader::remember(const QString &key, const QImage &image)
{
    if (key.isEmpty() || image.isNull())
        return;
    // A 1024 x 1024 picture with 4 bytes a pixel costs 4096 units. The cache takes ownership of
    // the new object, and drops it straight away if its cost exceeds the whole limit.
    m_memory.insert(key, new QImage(image), std::max<qint64>(1, image.sizeInBytes() / 1024));
}

void ZebImageLoader::storeImage(const QImage &image, const QString &key)
{
    if (key.isEmpty() || image.isNull())
        return;
    // The picture can be read from memory at once, while the PNG reaches the disk later.
    remember(key, image);
    const QString folder = resolvedDiskFolder();
    const QString name = hashedName(key);
    m_diskWriter.start([folder, name, image] {
        if (!writeAtomically(folder, name, [&](QIODevice *d) { return image.save(d, "PNG"); }))
            qCWarning(lcApp).noquote() << QStringLiteral("image cache: could not write %1").arg(name);
    });
}

void ZebImageLoader::removeImage(const QString &key)
{
    m_memory.remove(key);
    const QString path = resolvedDiskFolder() + QLatin1Char('/') + hashedName(key);
    m_diskWriter.start([path] { QFile::remove(path); });
}

void ZebImageLoader::clearMemoryCache() { m_memory.clear(); }

ZebImageLoader::Waiter ZebImageLoader::makeWaiter(QObject *context, Callback callback)
{
    Waiter w;
    w.callback = std::move(callback);
    // A request without a context has no token, so nothing can supersede or cancel it.
    if (!context)
        return w;
    w.context = context;
    w.hasContext = true;
    // Each request gets a fresh token and the table keeps the latest for its context. If a label
    // asks for A with token 1 and then B with token 2, the answer for A no longer matches and is
    // dropped.
    w.token = ++m_nextToken;
    // Connected once for each context in the table. The entry must go when the object dies, or a
    // new object at the same address would inherit it.
    if (!m_tokens.contains(context))
        connect(context, &QObject::destroyed, this, [this, context] { m_tokens.remove(context); });
    m_tokens.insert(context, w.token);
    return w;
}

void ZebImageLoader::cancel(QObject *context)
{
    // The entry stays with the value 0, so a later request does not connect to the destroyed
    // signal a second time.
    if (const auto it = m_tokens.find(context); it != m_tokens.end())
        it.value() = 0;
}

void ZebImageLoader::deliver(const Waiter &waiter, const Result &result)
{
    // hasContext separates a request made without a context, which is still answered, from one
    // whose context has since died.
    if (waiter.hasContext && (!waiter.context || m_tokens.value(waiter.context.data()) != waiter.token))
        return; // superseded, cancelled or gone
    if (waiter.callback)
        waiter.callback(result);
}

void ZebImageLoader::deliverLater(Waiter waiter, Result result)
{
    // Queued even on the same thread, so a callback does not run inside load(). The token is
    // compared when the call arrives, which lets a cancel made in between still take effect.
    QMetaObject::invokeMethod(
        this, [this, waiter = std::move(waiter), result = std::move(result)] { deliver(waiter, result); },
        Qt::QueuedConnection);
}

void ZebImageLoader::load(const QString &address, QObject *context, Callback callback)
{
    // The waiter is made before the address is checked, so even a refused address supersedes the
    // context's earlier request.
    Waiter waiter = makeWaiter(context, std::move(callback));
    if (!isLoadableAddress(address)) {
        deliverLater(std::move(waiter), Result{QImage(), address, Error::NotAllowed, QStringLiteral("not a URL")});
        return;
    }
    if (const auto image = cachedImage(address)) {
        deliverLater(std::move(waiter), Result{*image, address, Error::None, QString()});
        return;
    }
    // The running job will answer this waiter too, so no second read or download starts.
    if (const auto it = m_jobs.constFind(address); it != m_jobs.constEnd()) {
        it.value()->waiters << waiter;
        return;
    }
    auto job = std::make_shared<Job>();
    job->waiters << waiter;
    m_jobs.insert(address, job);

    // The disk first, on a worker; a miss goes to the network.
    const QString path = resolvedDiskFolder() + QLatin1Char('/') + hashedName(address);
    const Limits limits = m_limits;
    // Capturing this is sound because the destructor waits for the decoders before the object
    // goes.
    m_decoders.start([this, address, path, limits] {
        Decoded decoded;
        bool found = false;
        if (QFileInfo(path).isFile()) {
            decoded = decodeFile(path, limits);
            found = decoded.error == Error::None;
            if (!found)
                QFile::remove(path); // a damaged entry is fetched again
        }
        QMetaObject::invokeMethod(
            this,
            [this, address, found, image = decoded.image] {
                // Back on the loader's thread, where the job table and the network access may be
                // used.
                if (!found) {
                    startDownload(address);
                    return;
                }
                remember(address, image);
                finishJob(address, Result{image, address, Error::None, QString()});
            },
            Qt::QueuedConnection);
    });
}

void ZebImageLoader::reload(const QString &address, QObject *context, Callback callback)
{
    Waiter waiter = makeWaiter(context, std::move(callback));
    if (!isLoadableAddress(address)) {
        deliverLater(std::move(waiter), Result{QImage(), address, Error::NotAllowed, QStringLiteral("not a URL")});
        return;
    }
    // The removal is queued on the single writer before the download starts, so it cannot delete
    // the file that the download writes later.
    removeImage(address);
    if (const auto it = m_jobs.constFind(address); it != m_jobs.constEnd()) {
        it.value()->waiters << waiter;
        return;
    }
    auto job = std::make_shared<Job>();
    job->waiters << waiter;
    m_jobs.insert(address, job);
    startDownload(address);
}

void ZebImageLoader::startDownload(const QString &key)
{
    const std::shared_ptr<Job> job = m_jobs.value(key);
    if (!job)
        return;
    QNetworkRequest request{QUrl(key, QUrl::StrictMode)};
    // With this policy each redirect waits for redirectAllowed(), which the handler below sends
    // after checking the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_limits.transferTimeoutMs);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    // Made with the first download: the loader exists from the start, and setting up the
    // network access there would delay the first window.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(request);
    ++m_networkRequests;
    const qint64 maxBytes = m_limits.maxBytes;
    // A redirect must lead to an address the loader would fetch itself.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isLoadableAddress(target.toString(QUrl::FullyEncoded)))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // The flag is set before abort(), since aborting makes the reply finish and the finish handler
    // reads it. It also keeps later progress signals from aborting again.
    auto overCap = [reply, job, maxBytes](qint64 bytes) {
        if (bytes > maxBytes && !job->tooLarge) {
            job->tooLarge = true;
            reply->abort();
        }
    };
    // A declared length over the limit stops the download before its body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, overCap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            overCap(length.toLongLong());
    });
    // Counts what really arrives, for replies that declare no length or a wrong one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [overCap](qint64 received, qint64) { overCap(received); });
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] { onDownloadFinished(key, reply); });
}

void ZebImageLoader::onDownloadFinished(const QString &key, QNetworkReply *reply)
{
    // Deferred because this runs inside a signal of the reply itself.
    reply->deleteLater();
    const std::shared_ptr<Job> job = m_jobs.value(key);
    if (!job)
        return;
    // Must come before the error check: the abort also sets a network error, which would hide the
    // real cause.
    if (job->tooLarge) {
        finishJob(key, Result{QImage(), key, Error::TooLarge, QStringLiteral("download over the size limit")});
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without an HTTP status gives 0 and is refused here as well.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        const QString why = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                     : QStringLiteral("status %1").arg(status);
        finishJob(key, Result{QImage(), key, Error::Network, why});
        return;
    }
    const QByteArray bytes = reply->readAll();
    const Limits limits = m_limits;
    const QString folder = resolvedDiskFolder();
    // Decoding is kept off the loader's thread. Bytes that do not decode within the limits are not
    // written to disk.
    m_decoders.start([this, key, bytes, limits, folder] {
        const Decoded decoded = decodeBytes(bytes, limits);
        if (decoded.error == Error::None) {
            // The bytes as served: the next run decodes them again instead of downloading.
            m_diskWriter.start([folder, name = hashedName(key), bytes] {
                writeAtomically(folder, name, [&](QIODevice *d) { return d->write(bytes) == bytes.size(); });
            });
        }
        QMetaObject::invokeMethod(
            this,
            [this, key, decoded] {
                if (decoded.error == Error::None)
                    remember(key, decoded.image);
                finishJob(key, Result{decoded.image, key, decoded.error, decoded.errorString});
            },
            Qt::QueuedConnection);
    });
}

void ZebImageLoader::finishJob(const QString &key, const Result &result)
{
    // The job leaves the table before any callback runs. A callback that asks for the same address
    // again then starts afresh instead of adding to the list being walked.
    const std::shared_ptr<Job> job = m_jobs.take(key);
    if (!job)
        return;
    if (!result.ok())
        qCWarning(lcApp).noquote() << QStringLiteral("image load failed: %1").arg(result.errorString);
    for (const Waiter &w : std::as_const(job->waiters))
        deliver(w, result);
}

void ZebImageLoader::loadFile(const QString &path, const QString &allowedFolder, QObject *context, Callback callback)
{
    Waiter waiter = makeWaiter(context, std::move(callback));
    const Limits limits = m_limits;
    // File lookups can be slow, so the path checks run on the worker too. Results from here are
    // neither cached nor shared between requests.
    m_decoders.start([this, path, allowedFolder, limits, waiter = std::move(waiter)]() mutable {
        QString local = path;
        if (local.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(local, QUrl::StrictMode);
            // A file address that names another host becomes an empty path and is refused below.
            local = url.isLocalFile() ? url.toLocalFile() : QString();
        }
        Decoded decoded;
        // Canonical paths have links and ".." resolved, so both sides are compared by their real
        // places. A folder that does not exist gives an empty base, which allows nothing.
        const QString base = allowedFolder.isEmpty() ? QString() : QFileInfo(allowedFolder).canonicalFilePath();
        const QFileInfo info(local);
        const QString resolved = local.isEmpty() ? QString() : info.canonicalFilePath();
        if (base.isEmpty() || local.isEmpty())
            decoded = failure(Error::NotAllowed, QStringLiteral("no folder allows this file"));
        else if (resolved.isEmpty() || !info.isFile())
            decoded = failure(Error::NoFile, QStringLiteral("no such file"));
        else if (!resolved.startsWith(base + QLatin1Char('/')))
            decoded = failure(Error::NotAllowed, QStringLiteral("file outside its folder"));
        else
            decoded = decodeFile(resolved, limits);
        QMetaObject::invokeMethod(
            this,
            [this, path, decoded, waiter = std::move(waiter)] {
                deliver(waiter, Result{decoded.image, path, decoded.error, decoded.errorString});
            },
            Qt::QueuedConnection);
    });
}

void ZebImageLoader::showInLabel(QLabel *label, const QString &address, std::function<QImage(const QImage &)> transform)
{
    if (!label)
        return;
    // Holding the bare label pointer works because the label is also the request's context: once
    // it is gone, deliver() drops the answer. The transform runs at each showing, so the cache
    // keeps the untouched picture.
    auto show = [label, transform](const QImage &image) {
        label->setPixmap(QPixmap::fromImage(transform ? transform(image) : image));
    };
    if (!isLoadableAddress(address)) {
        cancel(label);
        label->clear();
        return;
    }
    if (const auto image = cachedImage(address)) {
        // Without the cancel, an earlier request still under way could later replace the picture
        // shown now.
        cancel(label);
        show(*image);
        return;
    }
    // The old picture is removed while the new one loads, and the label stays empty if loading
    // fails.
    label->clear();
    load(address, label, [show](const Result &result) {
        if (result.ok())
            show(result.image);
    });
}
