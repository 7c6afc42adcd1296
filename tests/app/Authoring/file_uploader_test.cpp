// The cover uploader against the fake service (form credentials) and a local HTTP server
// standing in for the storage host.
#include "../Live/LiveTestKit.h"
#include "HttpFixture.h"
#include "Authoring/ZebFileUploader.h"

#include <QRegularExpression>

namespace {

// Command by which the uploader asks for its form credentials. The tests use it both to set the
// fake answer and to look up what was sent.
const QString kUpload = QStringLiteral("User.Get.Upload");

// A few bytes that look like a JPEG and hold the sequences a careless body builder would
// mangle: CRLF, a line of hyphens, a zero byte.
const QByteArray kImage = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray("\r\n--x\r\n\0tail", 14)
                          + QByteArray::fromHex("ffd9");

// Counts reports instead of flagging them, so a closure that runs twice, or both closures running
// for one upload, shows up in the checks.
struct Outcome {
    int completions = 0;
    int failures = 0;
    bool ok = false;
    QString url;
    QString fileId;
};

// Connects the two ends of an upload: the fake service hands out credentials whose host is the
// local storage server, and the uploader then posts to that server. Tests vary the credentials,
// the storage answer or the dependencies and look at the outcome and the recorded requests.
class FileUploaderTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        signIn(QStringLiteral("1"));
        // The storage must be listening before credentials() is called below, because the host in
        // them contains its port.
        ASSERT_TRUE(storage.listen()) << qPrintable(storage.errorString());
        // An empty 200 is the answer that counts as success. The failure table shows that a 204,
        // or a 200 with a body, does not.
        storage.serve(QStringLiteral("/"), HttpFixture::Response(200));
        answerWith(credentials());
    }

    // Host and port without a scheme, as the uploader expects. It picks http or https itself.
    QString storageHost() const { return QStringLiteral("127.0.0.1:%1").arg(storage.port()); }

    QJsonObject credentials() const
    {
        // A complete set that uploads as it stands, and the base for the broken variants. The
        // fileID is a JSON number here, although the uploader reports it as text. The signature
        // holds +, / and =, which must reach the form unescaped.
        return QJsonObject{{QStringLiteral("accessid"), QStringLiteral("AKID-test")},
                           {QStringLiteral("dir"), QStringLiteral("cover/2021")},
                           {QStringLiteral("host"), storageHost()},
                           {QStringLiteral("name"), QStringLiteral("abc")},
                           {QStringLiteral("policy"), QStringLiteral("eyJleHBpcmF0aW9uIjoiMjAyNiJ9")},
                           {QStringLiteral("signature"), QStringLiteral("c2lnbmVk+/=")},
                           {QStringLiteral("fileID"), 12345}};
    }

    // A ret other than 0 makes the service refuse, even when the data itself is complete.
    void answerWith(const QJsonObject &data, int ret = 0) { service.setAnswer(kUpload, LiveTestKit::answer(data, ret)); }

    // Uploads `image` with an uploader that is gone right after the call, and waits for the
    // outcome (and a little past it, so that a second report would be seen).
    Outcome upload(const QByteArray &image = kImage)
    {
        // Shared with the closures, so a report that comes after the wait has run out does not
        // write to a dead local.
        auto outcome = std::make_shared<Outcome>();
        start(image, outcome);
        EXPECT_TRUE(TestEnv::waitFor([&] { return outcome->completions + outcome->failures > 0; }));
        EXPECT_TRUE(flushed());
        return *outcome;
    }

    // Returns without waiting, which lets a test have several uploads under way. The closures own
    // a share of the outcome and nothing of the uploader.
    void start(const QByteArray &image, const std::shared_ptr<Outcome> &outcome)
    {
        // The uploader dies at the end of this function, before the outcome is awaited. It is
        // built from the current dependencies, so a test has to change those before it calls
        // start() or upload().
        auto uploader = std::make_unique<ZebFileUploader>(dependencies);
        uploader->uploadImage(
            image,
            [outcome](bool ok, const QString &url, const QString &fileId) {
                ++outcome->completions;
                outcome->ok = ok;
                outcome->url = url;
                outcome->fileId = fileId;
            },
            [outcome] { ++outcome->failures; });
    }

    HttpFixture storage;
    // Left at their defaults unless a test replaces the boundary maker or shortens the transfer
    // time-out.
    ZebFileUploader::Dependencies dependencies;
};

} // namespace

TEST_F(FileUploaderTest, PostsTheSignedFormAndReportsTheCoverAddress)
{
    // A fixed boundary makes the whole body predictable, so it can be compared byte for byte
    // below.
    const QString boundary = QStringLiteral("Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D");
    dependencies.makeBoundary = [boundary] { return boundary; };

    const Outcome outcome = upload();

    // Comparing whole lists also proves that the credentials were requested exactly once.
    const QList<QJsonObject> asked{QJsonObject{{QStringLiteral("type"), QStringLiteral("jpg")}}};
    EXPECT_EQ(sent(kUpload), asked);
    ASSERT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_TRUE(outcome.ok);
    // Built from the credentials as host, dir, then name with .jpg added. The scheme is http
    // because the host is the local machine.
    EXPECT_EQ(outcome.url, QStringLiteral("http://%1/cover/2021/abc.jpg").arg(storageHost()));
    EXPECT_EQ(outcome.fileId, QStringLiteral("12345"));

    // The fatal check keeps first() from running on an empty list.
    ASSERT_EQ(storage.requests().size(), 1);
    const HttpFixture::Request request = storage.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/"));
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + boundary.toUtf8());
    // Pins the order of the parts as well as their text, with the file as the last one. Both name
    // and key carry the .jpg ending, but only key includes the directory. The image is joined as a
    // QByteArray, so its zero byte does not cut the expected body short.
    const QByteArray golden = "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"name\"\r\n\r\n"
                              "abc.jpg\r\n"
                              "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"key\"\r\n\r\n"
                              "cover/2021/abc.jpg\r\n"
                              "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"policy\"\r\n\r\n"
                              "eyJleHBpcmF0aW9uIjoiMjAyNiJ9\r\n"
                              "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"OSSAccessKeyId\"\r\n\r\n"
                              "AKID-test\r\n"
                              "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"success_action_status\"\r\n\r\n"
                              "200\r\n"
                              "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"signature\"\r\n\r\n"
                              "c2lnbmVk+/=\r\n"
                              "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D\r\n"
                              "Content-Disposition: form-data; name=\"file\"; filename=\"cover/2021/abc.jpg\"\r\n"
                              "Content-Type: image/jpeg\r\n\r\n"
                              + kImage
                              + "\r\n"
                                "--Boundary-6C1E0B4A-8F2D-4C3B-9E5A-1D7F0A2B3C4D--\r\n";
    EXPECT_EQ(request.body, golden);
}

// Uploads running at the same time share nothing: each body carries its own fresh boundary
// and its own image, and each caller hears only of its own upload.
TEST_F(FileUploaderTest, ConcurrentUploadsEachUseTheirOwnBoundary)
{
    // Different endings let the stored files be told apart.
    const QByteArray first = kImage + "first";
    const QByteArray second = kImage + "second";
    auto a = std::make_shared<Outcome>();
    auto b = std::make_shared<Outcome>();
    // Both uploads start before the test waits for either, so they are under way together.
    start(first, a);
    start(second, b);
    ASSERT_TRUE(TestEnv::waitFor([&] { return a->completions + a->failures > 0 && b->completions + b->failures > 0; }));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(a->completions, 1);
    EXPECT_EQ(b->completions, 1);
    EXPECT_EQ(a->failures + b->failures, 0);

    ASSERT_EQ(storage.requests().size(), 2);
    QSet<QByteArray> boundaries;
    QSet<QByteArray> files;
    // Anchored at both ends, so nothing may follow the boundary in the header. After the
    // "Boundary-" prefix come groups of 8, 4, 4, 4 and 12 hex digits.
    static const QRegularExpression form(QStringLiteral("^multipart/form-data; boundary=(Boundary-[0-9A-Fa-f]{8}-"
                                                        "[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})$"));
    for (const HttpFixture::Request &r : storage.requests()) {
        const auto match = form.match(QString::fromLatin1(r.header("Content-Type")));
        ASSERT_TRUE(match.hasMatch()) << r.header("Content-Type").toStdString();
        const QByteArray boundary = match.captured(1).toLatin1();
        boundaries.insert(boundary);
        // The boundary named in the header must be the one used in the body: two hyphens before it
        // open a part, and two more after it close the form.
        EXPECT_TRUE(r.body.startsWith("--" + boundary + "\r\n"));
        EXPECT_TRUE(r.body.endsWith("--" + boundary + "--\r\n"));
        // Six text fields and the file. The fatal check also protects the calls to last() below.
        ASSERT_EQ(r.parts.size(), 7);
        EXPECT_EQ(r.parts.last().name, "file");
        files.insert(r.parts.last().data);
    }
    // A set drops duplicates, so a size of 2 means that the boundaries differ. The files are
    // compared as sets too, because the two posts may arrive in either order.
    EXPECT_EQ(boundaries.size(), 2);
    EXPECT_EQ(files, (QSet<QByteArray>{first, second}));
}

// Every way an upload can go wrong ends in the failure closure alone.
TEST_F(FileUploaderTest, FailuresReportOnlyTheFailure)
{
    // Returns good credentials with a single key replaced, or removed when the value is undefined,
    // so each row of the table differs from a working upload in one point.
    const auto with = [this](const char *key, const QJsonValue &value) {
        QJsonObject data = credentials();
        if (value.isUndefined())
            data.remove(QLatin1String(key));
        else
            data.insert(QLatin1String(key), value);
        return data;
    };
    // The uploader has to treat a redirect as a failure, with just one request recorded at the
    // storage.
    HttpFixture::Response redirect(302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
    HttpFixture::Response silent;
    // The storage takes the request but never answers, which leaves the transfer time-out to end
    // the upload.
    silent.noResponse = true;

    // The last column tells where an upload stops. With false, the credentials are turned down and
    // nothing is posted. With true, the form is sent and the storage's answer makes it fail. A
    // fileID of 12.5, for example, ends the upload with no request at the storage.
    const struct {
        const char *what;
        QJsonObject data;
        int ret;
        HttpFixture::Response storageAnswer;
        bool reachesStorage;
    } cases[] = {
        {"service refuses", credentials(), 1, HttpFixture::Response(200), false},
        {"fileID as text", with("fileID", QStringLiteral("12345")), 0, HttpFixture::Response(200), false},
        {"fileID fraction", with("fileID", 12.5), 0, HttpFixture::Response(200), false},
        {"no signature", with("signature", QJsonValue::Undefined), 0, HttpFixture::Response(200), false},
        {"name as number", with("name", 7), 0, HttpFixture::Response(200), false},
        {"dir climbs out", with("dir", QStringLiteral("cover/../../etc")), 0, HttpFixture::Response(200), false},
        {"quote in name", with("name", QStringLiteral("a\"b")), 0, HttpFixture::Response(200), false},
        {"not a storage host", with("host", QStringLiteral("uploads.example.com")), 0, HttpFixture::Response(200),
         false},
        {"look-alike host", with("host", QStringLiteral("b.objectstorage.orvalis.example.evil.example")), 0,
         HttpFixture::Response(200), false},
        {"host with a path", with("host", QStringLiteral("127.0.0.1:1/x")), 0, HttpFixture::Response(200), false},
        {"403 without body", credentials(), 0, HttpFixture::Response(403), true},
        {"500 without body", credentials(), 0, HttpFixture::Response(500), true},
        {"204 instead of 200", credentials(), 0, HttpFixture::Response(204), true},
        {"redirect", credentials(), 0, redirect, true},
        {"200 with a body", credentials(), 0, HttpFixture::Response(200, "<Error>denied</Error>"), true},
        {"no answer within the transfer time-out", credentials(), 0, silent, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the silent storage waits for the time-out; the others keep a long one, so that a
        // slow answer on a busy machine is not taken for silence.
        dependencies.transferTimeoutMs = c.storageAnswer.noResponse ? 300 : 30000;
        // Records from the previous row would spoil the request count below.
        storage.clearRecords();
        // Rows that must not reach the storage still get a 200 here, so a form posted by mistake
        // would complete and fail the checks.
        storage.serve(QStringLiteral("/"), c.storageAnswer);
        answerWith(c.data, c.ret);
        const Outcome outcome = upload();
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.completions, 0);
        // Exactly one request where the storage is reached, so a failed post is not repeated
        // either.
        EXPECT_EQ(storage.requests().size(), c.reachesStorage ? 1 : 0);
    }
}

// The service's policy, signature and access id go into the body between header lines: a
// line break in any of them would smuggle lines of its own into the form.
TEST_F(FileUploaderTest, LineBreaksInTheSignedFieldsRefuseTheUploadBeforeAnyByteIsSent)
{
    // Covers CRLF, a lone LF and a lone CR, at the start, in the middle and at the end of a value.
    // A check for CRLF alone, or one that trims the ends first, would let some rows through.
    const struct {
        const char *key;
        QString value;
    } cases[] = {
        {"policy", QStringLiteral("eyJleHA\r\nContent-Disposition: form-data; name=\"key\"")},
        {"policy", QStringLiteral("eyJleHA\n")},
        {"signature", QStringLiteral("c2ln\rbmVk")},
        {"signature", QStringLiteral("\nc2lnbmVk")},
        {"accessid", QStringLiteral("AKID\r\n--Boundary-x")},
        {"accessid", QStringLiteral("AKID\n")},
    };
    for (const auto &c : cases) {
        // Percent encoding keeps the trace on one line and makes the breaks visible: a line feed
        // is printed as %0A.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toUtf8().toPercentEncoding().toStdString());
        storage.clearRecords();
        QJsonObject data = credentials();
        data.insert(QLatin1String(c.key), c.value);
        answerWith(data);
        const Outcome outcome = upload();
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.completions, 0);
        // A failure alone would not be enough, since it could also come after the post. An empty
        // record shows that the value was refused before sending.
        EXPECT_TRUE(storage.requests().isEmpty());
    }
    // The same credentials without the break still upload.
    storage.clearRecords();
    answerWith(credentials());
    EXPECT_EQ(upload().completions, 1);
    EXPECT_EQ(storage.requests().size(), 1);
}

TEST_F(FileUploaderTest, NoAnswerToTheCredentialRequestIsAFailure)
{
    // Only the request time-out is shortened, to 200 ms, so the missing answer is noticed quickly
    // while the other timings stay as they were.
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 200;
    ZNWebSocketMgr::standard().setTimings(timings);
    FakeCourseService::Answer none;
    none.noAnswer = true;
    service.setAnswer(kUpload, none);

    auto outcome = std::make_shared<Outcome>();
    start(kImage, outcome);
    ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->failures > 0; }));
    EXPECT_EQ(outcome->completions, 0);
    // Without credentials there is no host to post to, so the storage must not see a request.
    EXPECT_TRUE(storage.requests().isEmpty());
}

// Form posts and cover addresses go to storage hosts only, over https; plain http only to
// the local machine.
TEST(FileUploaderHosts, OnlyStorageHostsOverHttps)
{
    const struct {
        QString host;
        QString requestUrl; // empty: refused
    } cases[] = {
        {QStringLiteral("covers.oss-east.objectstorage.orvalis.example"),
         QStringLiteral("https://covers.oss-east.objectstorage.orvalis.example/")},
        {QStringLiteral("Covers.OBJECTSTORAGE.orvalis.example"), QStringLiteral("https://covers.objectstorage.orvalis.example/")},
        {QStringLiteral("127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080/")},
        {QStringLiteral("localhost"), QStringLiteral("http://localhost/")},
        {QStringLiteral("objectstorage.orvalis.example"), QString()},
        {QStringLiteral("evilobjectstorage.orvalis.example"), QString()},
        {QStringLiteral("covers.objectstorage.orvalis.example.evil.example"), QString()},
        {QStringLiteral("covers.objectstorage.orvalis.example:8443"), QString()},
        {QStringLiteral("me@covers.objectstorage.orvalis.example"), QString()},
        {QStringLiteral("covers.objectstorage.orvalis.example/up"), QString()},
        {QStringLiteral("http://covers.objectstorage.orvalis.example"), QString()},
        {QStringLiteral("10.0.0.5"), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // A refused host yields an empty URL, whose text is empty too, so one comparison covers
        // accepted and refused rows.
        EXPECT_EQ(ZebFileUploader::requestUrl(c.host).toString(), c.requestUrl);
    }

    // Fills just the fields that make up the cover address. Nothing is sent: the host rule is
    // applied again, and a storage host gives https where the local server above gave http.
    ZebUploadForm form;
    form.host = QStringLiteral("covers.objectstorage.orvalis.example");
    form.dir = QStringLiteral("cover/2021");
    form.name = QStringLiteral("abc");
    EXPECT_EQ(ZebFileUploader::resultUrl(form).toString(),
              QStringLiteral("https://covers.objectstorage.orvalis.example/cover/2021/abc.jpg"));
}
