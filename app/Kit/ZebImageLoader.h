#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSslConfiguration>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

// The one loader of pictures from addresses (covers, avatars, page images, thumbnails, QR
// codes) and of the board's local picture files.
//
// - Addresses: https only, plain http only to a loopback host; user names or passwords in
//   the address, and every other scheme (file:, qrc:, data:, ...) are "not a URL" and make
//   no request. Redirects are followed only to addresses that pass the same test.
// - Caches: pictures are kept in memory (a QCache bounded by bytes) and on disk under
//   <data root>/Caches/images/, each file named by the SHA-256 of its key, never by the
//   address text. The key of an address is the address text itself, unchanged.
// - Caps: downloads and files larger than `maxBytes`, pictures larger than `maxPixelSize`
//   and downloads slower than `transferTimeoutMs` are refused.
// - Threads: requests run on the GUI thread; decoding and disk reads and writes run on the
//   loader's workers. Answers arrive on the GUI thread, never before the call that asked
//   returns.
// - Per-view token: every load names its receiving object (`context`, usually the view). A
//   newer load for the same context supersedes the older one, whose callback is then never
//   called, and nothing is called once the context is gone; so a late answer never
//   replaces a newer picture. Loads with no context are answered whatever happens.
//
// The shared instance lives on the GUI thread until the application object goes (or until
// endShared()); its workers are joined before then, so that no picture is still being written
// when the process's exit handlers run.
class ZebImageLoader : public QObject
{
    Q_OBJECT
public:
    enum class Error {
        None,
        NotAllowed, // not an address the application may fetch, or a file outside its folder
        Network,    // connection, status or time-out failure
        TooLarge,   // over the byte or pixel cap
        NotAnImage, // the bytes do not decode as a picture
        NoFile,     // a local file that does not exist
    };

    struct Result {
        QImage image; // null unless error is None
        QString key;  // the address (or path) as asked
        Error error = Error::None;
        QString errorString;
        bool ok() const { return error == Error::None; }
    };
    using Callback = std::function<void(const Result &result)>;

    struct Limits {
        qint64 maxBytes = 32 * 1024 * 1024;       // encoded bytes of one download or file
        QSize maxPixelSize = QSize(10000, 10000); // largest width and height
        int allocationLimitMb = 400;              // the image library's own decoding cap
        int transferTimeoutMs = 30000;            // no byte for this long ends a download
        qint64 memoryCacheBytes = 160 * 1024 * 1024;
    };

    static ZebImageLoader &shared();
    // Ends the shared loader, if one was made: what its workers were given is finished (a
    // picture being stored is written whole), its threads are joined and it is deleted; the
    // next shared() makes a new one. Runs by itself when the application object goes; the
    // application's teardown calls it earlier, before its log is saved.
    static void endShared();

    explicit ZebImageLoader(QObject *parent = nullptr);
    ~ZebImageLoader() override;

    Limits limits() const { return m_limits; }
    void setLimits(const Limits &limits);
    // The TLS configuration of every request (certificate checks stay on); by default the
    // system's.
    void setSslConfiguration(const QSslConfiguration &configuration);
    // The disk cache folder; empty (the default) means <data root>/Caches/images, looked up
    // on each use.
    void setDiskCacheFolder(const QString &folder);
    QString diskCacheFolder() const;

    // True when `address` is one the loader fetches (see above).
    static bool isLoadableAddress(const QString &address);

    // The picture held in memory under `key`, at once.
    std::optional<QImage> cachedImage(const QString &key) const;
    // Keeps a picture under `key` in memory and on disk (written by a worker, as PNG).
    void storeImage(const QImage &image, const QString &key);
    // Forgets `key` in memory and on disk.
    void removeImage(const QString &key);
    void clearMemoryCache();

    // Memory, then disk, then the network. Requests for one address share one download.
    void load(const QString &address, QObject *context, Callback callback);
    // Forgets `address` (memory and disk) and fetches it from the network again, whatever the
    // disk cache still holds; the new picture is cached as by load(). A download of the
    // address already running is shared.
    void reload(const QString &address, QObject *context, Callback callback);
    // A local picture file (a plain path or a file: URL), read only when it lies inside
    // `allowedFolder` (symbolic links resolved); nothing is cached.
    void loadFile(const QString &path, const QString &allowedFolder, QObject *context, Callback callback);
    // Drops the pending answer for `context`.
    void cancel(QObject *context);

    // A label shows the picture of `address`: a picture in memory at once, otherwise the
    // label is cleared and filled when the picture arrives (scaled by `transform` when one
    // is given). An empty address or one that is not loadable leaves the label empty.
    void showInLabel(QLabel *label, const QString &address,
                     std::function<QImage(const QImage &)> transform = {});

    // Downloads started so far (for tests and benchmarks).
    int networkRequestCount() const { return m_networkRequests; }

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hasContext = false;
        quint64 token = 0;
        Callback callback;
    };
    struct Job;

    Waiter makeWaiter(QObject *context, Callback callback);
    void deliver(const Waiter &waiter, const Result &result);
    void deliverLater(Waiter waiter, Result result);
    void finishJob(const QString &key, const Result &result);
    void startDownload(const QString &key);
    void onDownloadFinished(const QString &key, QNetworkReply *reply);
    QString resolvedDiskFolder() const;
    void remember(const QString &key, const QImage &image);

    Limits m_limits;
    std::optional<QSslConfiguration> m_ssl; // a default-made one would load TLS at start-up
    QString m_diskFolder;
    QNetworkAccessManager *m_network = nullptr; // made with the first download
    QCache<QString, QImage> m_memory;
    QHash<QObject *, quint64> m_tokens;
    quint64 m_nextToken = 0;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    QThreadPool m_decoders;
    QThreadPool m_diskWriter; // one thread: writes and removals keep their order
    int m_networkRequests = 0;
};
