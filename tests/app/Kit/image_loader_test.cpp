/*
 * Runs the image loader and the views it feeds against local HTTP and HTTPS fixtures, with counted
 * requests and delayed answers. An address is checked first, then looked up in memory, then on
 * disk, and only then fetched; the tests follow each of these stops through the picture shown, the
 * error returned and the number of requests. Most tests use the shared loader, while some build
 * their own to get separate limits or an empty memory. Files on disk take a separate path that is
 * bound to an allowed folder.
 */
#include "HttpFixture.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "Kit/ZebImageLoader.h"
#include "Kit/ZebVectorImageView.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using TestImages::encoded;

// A single colour compresses to very few bytes, whatever the size, so byte and pixel limits can be
// tested apart.
QByteArray pngOf(Qt::GlobalColor color, QSize size = QSize(8, 6))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, "PNG");
}

// For an opaque picture the alpha is 255, as in QColor::rgb(), so the two values can be compared
// directly.
QRgb centre(const QImage &image) { return image.pixel(image.width() / 2, image.height() / 2); }

// An https fixture the shared loader trusts.
struct Https {
    HttpFixture http{HttpFixture::Security::Tls};
    Https()
    {
        // Fatal assertions cannot be used in a constructor, so a failed start is reported here and
        // the test goes on.
        EXPECT_TRUE(http.listen()) << http.errorString().toStdString();
        // This changes the shared loader itself, and the struct does not undo it when it goes
        // away.
        ZebImageLoader::shared().setSslConfiguration(HttpFixture::clientSslConfiguration());
    }
    QString url(const QString &path) const { return http.url(path).toString(); }
};

// Turns the callback into a return value by waiting until the answer is there. The result is empty
// if none came in time, so callers check it before they read it.
std::optional<ZebImageLoader::Result> loadAndWait(ZebImageLoader &loader, const QString &address)
{
    std::optional<ZebImageLoader::Result> out;
    loader.load(address, nullptr, [&](const ZebImageLoader::Result &r) { out = r; });
    EXPECT_TRUE(TestEnv::waitFor([&] { return out.has_value(); }));
    return out;
}

} // namespace

TEST(ZebImageLoader, OnlyTheLatestAddressOfAViewShows)
{
    Https server;
    // The delay makes the picture asked for first arrive last, which is the order that could
    // overwrite the newer one.
    HttpFixture::Response slowRed{200, pngOf(Qt::red), "image/png"};
    slowRed.delayMs = 600;
    server.http.serve(QStringLiteral("/a.png"), slowRed);
    server.http.serve(QStringLiteral("/b.png"), {200, pngOf(Qt::blue), "image/png"});
    const QString a = server.url(QStringLiteral("/a.png"));
    const QString b = server.url(QStringLiteral("/b.png"));

    ZebVectorImageView view;
    view.setImage(a);
    EXPECT_EQ(view.imageUrl(), a);
    view.setImage(b);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view.image().isNull(); }));
    EXPECT_EQ(centre(view.image()), QColor(Qt::blue).rgb());
    // A's picture arrives later and lands in the cache, but never in the view.
    ASSERT_TRUE(TestEnv::waitFor([&] { return ZebImageLoader::shared().cachedImage(a).has_value(); }));
    // The condition never holds, so this is a plain pause in which a wrong late update of the view
    // would show.
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_EQ(centre(view.image()), QColor(Qt::blue).rgb());
    EXPECT_EQ(view.imageUrl(), b);
    // Replacing the address neither repeats the first download nor stops it: each picture is
    // fetched once.
    EXPECT_EQ(server.http.requests(QStringLiteral("/a.png")).size(), 1);
    EXPECT_EQ(server.http.requests(QStringLiteral("/b.png")).size(), 1);

    // Cleared while a download runs: the picture that arrives later is not shown.
    HttpFixture::Response slowGreen{200, pngOf(Qt::green), "image/png"};
    slowGreen.delayMs = 300;
    server.http.serve(QStringLiteral("/c.png"), slowGreen);
    const QString c = server.url(QStringLiteral("/c.png"));
    view.setImage(c);
    // Only the view lets go of the address. The download runs on and still fills the cache, which
    // the next wait uses as the sign that it has finished.
    view.setImage(std::nullopt);
    ASSERT_TRUE(TestEnv::waitFor([&] { return ZebImageLoader::shared().cachedImage(c).has_value(); }));
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_TRUE(view.image().isNull());
    EXPECT_FALSE(view.imageUrl().has_value());
}

TEST(ZebImageLoader, AddressesThatAreNotHttpsMakeNoRequest)
{
    Https server;
    HttpFixture plain;
    ASSERT_TRUE(plain.listen());
    // Any path answers with a valid picture, so a request that slipped out would succeed and be
    // seen, not fail for another reason.
    server.http.setHandler([](const HttpFixture::Request &) { return HttpFixture::Response{200, pngOf(Qt::red), "image/png"}; });
    const QString file = TestEnv::dataDir() + QStringLiteral("/local.png");
    {
        // The inner block closes the file before it is used, so a complete, readable picture lies
        // on disk and only the kind of address can be the reason for the refusal.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngOf(Qt::red));
    }
    // Points at the running fixture, so the addresses built from it are turned down for their form
    // and not because nobody listens there.
    const QString hostAndPort = QStringLiteral("localhost:%1").arg(server.http.port());
    const QString refused[] = {
        QUrl::fromLocalFile(file).toString(),
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(Qt::red).toBase64()),
        QStringLiteral("qrc:/assets/images/cp_cursor.svg"),
        QStringLiteral(":/assets/images/cp_cursor.svg"),
        file,
        QStringLiteral("http://203.0.113.9/a.png"), // plain http off the machine
        QStringLiteral("https://user:secret@%1/a.png").arg(hostAndPort),
        QStringLiteral("ftp://%1/a.png").arg(hostAndPort),
        QStringLiteral("https:///a.png"),
        QStringLiteral("not a url"),
    };
    ZebImageLoader &loader = ZebImageLoader::shared();
    // The shared loader may have made requests before, so the count is compared with this starting
    // value and not with zero.
    const int before = loader.networkRequestCount();
    for (const QString &address : refused) {
        SCOPED_TRACE(address.left(80).toStdString());
        ZebVectorImageView view;
        // Gives the view a picture first; that it is null afterwards proves that a refused address
        // also clears the old one.
        view.setImage(QImage(4, 4, QImage::Format_RGB32));
        view.setImage(address);
        EXPECT_TRUE(view.image().isNull());
        EXPECT_FALSE(view.imageUrl().has_value());
        // The view only shows that nothing came. Asking the loader directly gives the reason,
        // which must be NotAllowed and not a network or decoding error.
        const auto result = loadAndWait(loader, address);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->error, ZebImageLoader::Error::NotAllowed);
        EXPECT_TRUE(result->image.isNull());
    }
    TestEnv::waitFor([] { return false; }, 100);
    // Checked after a pause, so a request started late would be counted as well.
    EXPECT_EQ(loader.networkRequestCount(), before);
    EXPECT_TRUE(server.http.requests().isEmpty());
    EXPECT_TRUE(plain.requests().isEmpty());

    // Plain http to the local machine is allowed (local runs and tests).
    plain.serve(QStringLiteral("/ok.png"), {200, pngOf(Qt::green), "image/png"});
    const auto local = loadAndWait(loader, plain.url(QStringLiteral("/ok.png")).toString());
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->ok()) << local->errorString.toStdString();
}

TEST(ZebImageLoader, RefusesOversizeBrokenAndFailedDownloads)
{
    Https server;
    // A loader of its own keeps the low limits away from the shared one.
    ZebImageLoader loader; // its own caps
    loader.setSslConfiguration(HttpFixture::clientSslConfiguration());
    ZebImageLoader::Limits limits;
    limits.maxBytes = 4000;
    limits.maxPixelSize = QSize(2000, 2000);
    loader.setLimits(limits);

    QImage noisy(60, 60, QImage::Format_RGB32); // noise does not compress
    // The fixed seed gives the same noise on each run, so the size of the PNG does not vary.
    QRandomGenerator random(7);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, random.generate() | 0xff000000u);
    // 60 × 60 pixels with three random bytes each make about 10,800 bytes, well over the limit of
    // 4,000.
    const QByteArray big = encoded(noisy, "PNG");
    ASSERT_GT(big.size(), limits.maxBytes);
    const QByteArray wide = pngOf(Qt::red, QSize(2500, 4)); // few bytes, too many pixels
    // Proves that the byte limit cannot be what stops this picture: only its width of 2,500
    // against 2,000 can.
    ASSERT_LT(wide.size(), limits.maxBytes);
    HttpFixture::Response redirectOut{302, {}, {}};
    redirectOut.headers << qMakePair(QByteArray("Location"), QByteArray("http://203.0.113.9/a.png"));

    const struct {
        QString path;
        HttpFixture::Response response;
        ZebImageLoader::Error error;
    } cases[] = {
        {QStringLiteral("/big.png"), {200, big, "image/png"}, ZebImageLoader::Error::TooLarge},
        {QStringLiteral("/wide.png"), {200, wide, "image/png"}, ZebImageLoader::Error::TooLarge},
        {QStringLiteral("/text.png"), {200, "<html>not a picture</html>", "image/png"}, ZebImageLoader::Error::NotAnImage},
        {QStringLiteral("/gone.png"), {404, "missing", "text/plain"}, ZebImageLoader::Error::Network},
        {QStringLiteral("/moved.png"), redirectOut, ZebImageLoader::Error::Network},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server.http.serve(c.path, c.response);
        const auto result = loadAndWait(loader, server.url(c.path));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->error, c.error) << result->errorString.toStdString();
        EXPECT_TRUE(result->image.isNull());
        // A failure must not be remembered as a picture, or later requests would be answered from
        // it.
        EXPECT_FALSE(loader.cachedImage(server.url(c.path)).has_value());
    }
    // Five cases and five requests: none of the failures is tried again.
    EXPECT_EQ(server.http.requests().size(), 5) << "the redirect off https is not followed";
    EXPECT_TRUE(QDir(loader.diskCacheFolder()).entryList(QDir::Files).isEmpty()) << "nothing refused is kept";
}

TEST(ZebImageLoader, ServesRepeatsFromMemoryAndLaterRunsFromDisk)
{
    Https server;
    server.http.serve(QStringLiteral("/dir/avatar.png"), {200, pngOf(Qt::darkYellow), "image/png"});
    // The query holds path steps on purpose. Used as a file name, it would lead out of the cache
    // folder.
    const QString address = server.url(QStringLiteral("/dir/avatar.png")) + QStringLiteral("?size=../../x");

    ZebVectorImageView first;
    first.setImage(address);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !first.image().isNull(); }));

    // A second view of the same address shows at once, with no request.
    ZebVectorImageView second;
    second.setImage(address);
    // Checked without waiting: a picture in memory must be set before setImage returns.
    EXPECT_FALSE(second.image().isNull());
    EXPECT_EQ(second.imageUrl(), address);
    QLabel label;
    ZebImageLoader::shared().showInLabel(&label, address);
    EXPECT_FALSE(label.pixmap().isNull());
    // Two views and a label together cost one download.
    EXPECT_EQ(server.http.requests().size(), 1);

    // The disk copy is named by the hash of the address, inside the cache folder.
    const QString folder = ZebImageLoader::shared().diskCacheFolder();
    EXPECT_TRUE(folder.startsWith(TestEnv::dataDir()));
    // The digest in hex is 64 characters from 0 to 9 and a to f, so no part of the address can act
    // as a path.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
    // The picture may show before its file is written, hence the wait.
    ASSERT_TRUE(TestEnv::waitFor([&] { return QFile::exists(folder + QLatin1Char('/') + name); }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{name});

    // A fresh loader (a later run) reads it from disk; concurrent asks share the one read.
    ZebImageLoader later;
    int answers = 0;
    // The three calls are made in a row, before the event loop can deliver an answer, so they
    // overlap.
    for (int i = 0; i < 3; ++i)
        later.load(address, nullptr, [&](const ZebImageLoader::Result &r) { answers += r.ok() ? 1 : 0; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == 3; }));
    // This loader was given no TLS settings and has an empty memory; the answers can come only
    // from the file.
    EXPECT_EQ(later.networkRequestCount(), 0);
    EXPECT_EQ(server.http.requests().size(), 1);

    // Removing the key forgets it in memory and on disk.
    ZebImageLoader::shared().removeImage(address);
    // Memory is cleared by the time the call returns, while the file may go a little later and is
    // waited for.
    EXPECT_FALSE(ZebImageLoader::shared().cachedImage(address).has_value());
    EXPECT_TRUE(TestEnv::waitFor([&] { return !QFile::exists(folder + QLatin1Char('/') + name); }));
}

TEST(ZebImageLoader, StoredPicturesComeBackByKeyAndNoAnswerReachesADeadView)
{
    ZebImageLoader &loader = ZebImageLoader::shared();
    QImage qr(20, 20, QImage::Format_ARGB32);
    qr.fill(Qt::black);
    // No fixture serves this address, so the fresh loader below can only find the picture on disk.
    const QString key = QStringLiteral("https://web.example/?#/course/pre/live/u1/42");
    loader.storeImage(qr, key);
    ASSERT_TRUE(loader.cachedImage(key).has_value());
    EXPECT_EQ(loader.cachedImage(key)->size(), QSize(20, 20));
    // On disk too: a fresh loader reads it back.
    const QString file = loader.diskCacheFolder() + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    // A loader created before the file exists would miss it, so the write has to finish first.
    ASSERT_TRUE(TestEnv::waitFor([&] { return QFile::exists(file); }));
    ZebImageLoader later;
    const auto back = loadAndWait(later, key);
    ASSERT_TRUE(back && back->ok()) << (back ? back->errorString.toStdString() : std::string());
    EXPECT_EQ(back->image.pixel(3, 3), QColor(Qt::black).rgb());

    Https server;
    HttpFixture::Response slow{200, pngOf(Qt::red), "image/png"};
    slow.delayMs = 300;
    server.http.serve(QStringLiteral("/late.png"), slow);
    bool called = false;
    // Held by a plain pointer so that it can be deleted while the download is still running.
    auto *context = new QObject;
    loader.load(server.url(QStringLiteral("/late.png")), context, [&](const ZebImageLoader::Result &) { called = true; });
    delete context;
    // The download goes on without its context and still fills the cache. Its arrival there marks
    // the moment after which a wrong callback would come.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] { return loader.cachedImage(server.url(QStringLiteral("/late.png"))).has_value(); }));
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_FALSE(called);
}

TEST(ZebImageLoader, ReadsLocalFilesOnlyInsideTheirFolder)
{
    const QString folder = TestEnv::dataDir() + QStringLiteral("/course/image");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A valid picture just like the one inside, so only its place can be the reason for the
    // refusal.
    const QString outside = TestEnv::dataDir() + QStringLiteral("/secret.png");
    for (const QString &path : {folder + QStringLiteral("/1.png"), outside}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngOf(Qt::cyan));
    }
    QFile broken(folder + QStringLiteral("/2.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no picture");
    broken.close();
    // The link lies inside the allowed folder but leads out of it; its target has to decide, not
    // its own path.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.png")));

    const struct {
        QString path;
        // The folder the file must lie in. An empty one allows nothing, not even the picture that
        // loads in the first case.
        QString allowed;
        // The place is judged before the content: a path outside gives NotAllowed, while a missing
        // file or a folder in the right place gives NoFile. Going up twice from the image folder
        // reaches the same file as the outside path.
        ZebImageLoader::Error error;
    } cases[] = {
        {folder + QStringLiteral("/1.png"), folder, ZebImageLoader::Error::None},
        {QUrl::fromLocalFile(folder + QStringLiteral("/1.png")).toString(), folder, ZebImageLoader::Error::None},
        {folder + QStringLiteral("/../../secret.png"), folder, ZebImageLoader::Error::NotAllowed},
        {outside, folder, ZebImageLoader::Error::NotAllowed},
        {folder + QStringLiteral("/link.png"), folder, ZebImageLoader::Error::NotAllowed},
        {folder + QStringLiteral("/1.png"), QString(), ZebImageLoader::Error::NotAllowed},
        {folder + QStringLiteral("/missing.png"), folder, ZebImageLoader::Error::NoFile},
        {folder, folder, ZebImageLoader::Error::NoFile},
        {folder + QStringLiteral("/2.png"), folder, ZebImageLoader::Error::NotAnImage},
    };
    ZebImageLoader &loader = ZebImageLoader::shared();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::optional<ZebImageLoader::Result> result;
        loader.loadFile(c.path, c.allowed, nullptr, [&](const ZebImageLoader::Result &r) { result = r; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(result->error, c.error) << result->errorString.toStdString();
        // A picture comes exactly when there is no error, so callers may test either.
        EXPECT_EQ(result->image.isNull(), c.error != ZebImageLoader::Error::None);
    }
}
