#include "HttpFixture.h"
#include "TestEnv.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Counts the readyRead signals, which shows whether a body came in pieces or at once.
    int reads = 0;
};

// Waits for `reply`, reading each arrival as it comes, and takes the reply over: it is scheduled
// for deletion, so callers must not use it afterwards. A timeout is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
Fetched finish(QNetworkReply *reply)
{
    Fetched f;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        ++f.reads;
        f.body += reply->readAll();
    });
    EXPECT_TRUE(TestEnv::waitFor([&] { return reply->isFinished(); }, 10000));
    // Picks up bytes that no readyRead handler has taken; it adds nothing when all were read.
    f.body += reply->readAll();
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.error = reply->error();
    reply->deleteLater();
    return f;
}

} // namespace

TEST(HttpFixture, ServesAnyStatusAndRecordsRequests)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    http.serve(QStringLiteral("/manifest.json"), {200, "{\"v\":1}", "application/json"});
    // The handler answers the paths without a served response: "/boom" gets 503 and "/missing"
    // 404, while "/manifest.json" keeps its own answer even with a query attached.
    http.setHandler([](const HttpFixture::Request &r) {
        return HttpFixture::Response{r.path == QLatin1String("/boom") ? 503 : 404, "no", "text/plain"};
    });
    QNetworkAccessManager nam;
    const struct {
        QString path;
        int status;
        QByteArray body;
    } cases[] = {{QStringLiteral("/manifest.json?x=1"), 200, "{\"v\":1}"}, {QStringLiteral("/boom"), 503, "no"},
                 {QStringLiteral("/missing"), 404, "no"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QNetworkRequest request(http.url(c.path));
        request.setRawHeader("X-Probe", "yes");
        const Fetched f = finish(nam.get(request));
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.body, c.body);
    }
    ASSERT_EQ(http.requests().size(), 3);
    const HttpFixture::Request first = http.requests().first();
    EXPECT_EQ(first.method, QByteArray("GET"));
    EXPECT_EQ(first.path, QStringLiteral("/manifest.json"));
    EXPECT_EQ(first.query, QStringLiteral("x=1"));
    // Sent as "X-Probe" and looked up in lower case, since header names do not depend on case.
    EXPECT_EQ(first.header("x-probe"), QByteArray("yes"));
    EXPECT_EQ(http.requests(QStringLiteral("/boom")).size(), 1);
}

TEST(HttpFixture, TakesMultipartFormUploadsApart)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    http.serve(QStringLiteral("/upload"), {204, {}, {}});
    QByteArray file(70000, '\0');
    // As 7 is odd, the bytes run through all 256 values before repeating, among them NUL, CR and
    // LF, which a parser working on text lines would trip over. Byte 37, for example, is 259 mod
    // 256 = 3.
    for (int i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 7);

    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"key\""));
    field.setBody("logs/a b.zip");
    QHttpPart data;
    data.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"file\"; filename=\"a b.zip\""));
    data.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
    data.setBody(file);
    multi->append(field);
    multi->append(data);
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.post(QNetworkRequest(http.url(QStringLiteral("/upload"))), multi);
    // The parts are read while the upload runs, so they must live as long as the reply; as its
    // child they are deleted with it.
    multi->setParent(reply);
    EXPECT_EQ(finish(reply).status, 204);

    ASSERT_EQ(http.requests().size(), 1);
    const auto parts = http.requests().first().parts;
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, QByteArray("key"));
    EXPECT_EQ(parts[0].data, QByteArray("logs/a b.zip"));
    EXPECT_TRUE(parts[0].fileName.isEmpty());
    EXPECT_EQ(parts[1].name, QByteArray("file"));
    EXPECT_EQ(parts[1].fileName, QByteArray("a b.zip"));
    EXPECT_EQ(parts[1].contentType, QByteArray("application/zip"));
    EXPECT_EQ(parts[1].data, file);
}

TEST(HttpFixture, ThrottlesAndCutsOffBodies)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    const QByteArray body(20000, 'r');
    HttpFixture::Response slow{200, body, "video/mp4"};
    // Pieces far enough apart that a briefly stalled client thread still reads them apart.
    slow.chunkBytes = 5000;
    // 20000 bytes in pieces of 5000 make four pieces. Only two reads are demanded below, because
    // neighbouring pieces may still be read together.
    slow.chunkIntervalMs = 100;
    http.serve(QStringLiteral("/slow"), slow);
    HttpFixture::Response cut{200, body, "video/mp4"};
    cut.abortAfterBytes = 5000;
    http.serve(QStringLiteral("/cut"), cut);

    QNetworkAccessManager nam;
    const Fetched s = finish(nam.get(QNetworkRequest(http.url(QStringLiteral("/slow")))));
    EXPECT_EQ(s.body, body);
    EXPECT_GE(s.reads, 2) << "the body arrives in pieces";

    const Fetched c = finish(nam.get(QNetworkRequest(http.url(QStringLiteral("/cut")))));
    // The client must notice the early end as an error, and not take the 5000 bytes for a complete
    // body.
    EXPECT_NE(c.error, QNetworkReply::NoError);
    EXPECT_LT(c.body.size(), body.size());

    // Paced by the client: a piece goes only once the client has what was sent before it,
    // so each piece is read apart however late the client's thread runs.
    HttpFixture::Response paced{200, body, "video/mp4"};
    paced.chunkBytes = 5000;
    // Counts what has reached the client. finish() empties the reply after each arrival, so adding
    // bytesAvailable() each time counts no byte twice.
    qint64 received = 0;
    QList<qint64> asked;
    paced.sendNextWhen = [&](qint64 sent) {
        // The same question may be put many times while the client lags behind, so only a changed
        // amount is noted.
        if (asked.isEmpty() || asked.last() != sent)
            asked << sent;
        return received >= sent;
    };
    http.serve(QStringLiteral("/paced"), paced);
    QNetworkReply *reply = nam.get(QNetworkRequest(http.url(QStringLiteral("/paced"))));
    // Connected before finish() reads the data, so this sees each arrival first.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->bytesAvailable(); });
    const Fetched p = finish(reply);
    EXPECT_EQ(p.body, body);
    EXPECT_GE(p.reads, 4) << "one read for each piece at least";
    // The first piece goes out unasked, and nothing is asked once all 20000 bytes are sent, which
    // leaves three questions for four pieces.
    EXPECT_EQ(asked, (QList<qint64>{5000, 10000, 15000}));
}

TEST(HttpFixture, ServesHttpsWithTheTestAuthority)
{
    HttpFixture https(HttpFixture::Security::Tls);
    ASSERT_TRUE(https.listen()) << https.errorString().toStdString();
    EXPECT_EQ(https.url(QStringLiteral("/a.png")).scheme(), QStringLiteral("https"));
    HttpFixture::Response late{200, "picture", "image/png"};
    late.delayMs = 50;
    https.serve(QStringLiteral("/a.png"), late);

    // A client that trusts the test authority gets the body, certificate checks on.
    QNetworkAccessManager nam;
    QNetworkRequest trusted(https.url(QStringLiteral("/a.png")));
    trusted.setSslConfiguration(HttpFixture::clientSslConfiguration());
    const Fetched ok = finish(nam.get(trusted));
    EXPECT_EQ(ok.error, QNetworkReply::NoError);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArray("picture"));
    ASSERT_EQ(https.requests(QStringLiteral("/a.png")).size(), 1);

    // One that does not is refused during the handshake; the server sees no request.
    QNetworkAccessManager stranger;
    // The separate manager has no open connection from the trusted request that it could reuse, so
    // a new handshake must take place.
    const Fetched refused = finish(stranger.get(QNetworkRequest(https.url(QStringLiteral("/a.png")))));
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(refused.body.isEmpty());
    EXPECT_EQ(https.requests().size(), 1);
}
