// The object store client against a store on loopback that recomputes every signature.
#include "Shell/Upload/ObjectStorageClient.h"
#include "UploadTestKit.h"


#include <gtest/gtest.h>

#include <optional>

using namespace UploadTestKit;

namespace {

// What the completion of an upload reported. The error stays unset until the completion runs, so
// an empty string means success while no value means nothing was reported yet; the count exposes a
// completion that runs twice.
struct Outcome {
    std::optional<QString> error;
    int calls = 0;
};

// The completion keeps a reference to the caller's Outcome, not a copy, so that object has to
// exist for as long as the completion can still run.
ObjectStorageClient::Completion recorder(Outcome &run)
{
    return [&run](const QString &error) {
        ++run.calls;
        run.error = error;
    };
}

// Only the secret can be varied. The key id and token stay those the stores are built with, so a
// refusal can come only from the signature.
ObjectStorageCredentials credentials(const QString &secret = kSecret)
{
    return {kKeyId, secret, kToken, QStringLiteral("2030-01-01T00:00:00Z")};
}

} // namespace

TEST(ObjectStorageClient, UploadsInPartsAndTheStoreReassemblesTheBytes)
{
    FakeObjectStorage store(kKeyId, kSecret, kToken);
    ObjectStorageClient client(store.endpoint(), [] { return credentials(); });
    // With parts of 524288 bytes, 1300000 bytes make two full parts and a last one of 251424
    // bytes, the three parts expected below.
    const QByteArray data = randomBytes(1300 * 1000);
    const QString path = writeFile(QStringLiteral("lesson one.pdf"), data);

    Outcome run;
    ASSERT_TRUE(client.resumableUpload({kBucket, QStringLiteral("docs/7/lesson one.pdf"), 524288, path}, recorder(run)));
    EXPECT_EQ(run.calls, 0) << "the outcome never comes inside the call";
    // A client takes one upload at a time and answers false while one is running. This call shares
    // the recorder, so a completion for the refused upload would show in the final count of calls.
    EXPECT_FALSE(client.resumableUpload({kBucket, QStringLiteral("other"), 524288, path}, recorder(run)));
    ASSERT_TRUE(TestEnv::waitFor([&] { return run.calls > 0; }));
    EXPECT_EQ(run.error, QString());
    EXPECT_EQ(store.partsOfObject(kBucket, QStringLiteral("docs/7/lesson one.pdf")), 3);
    EXPECT_TRUE(store.object(kBucket, QStringLiteral("docs/7/lesson one.pdf")) == data);
    EXPECT_EQ(store.rejectedRequests(), 0);
    EXPECT_EQ(run.calls, 1);
}

TEST(ObjectStorageClient, ResendsAFailedPartWithoutStartingOver)
{
    FakeObjectStorage store(kKeyId, kSecret, kToken);
    ObjectStorageClient client(store.endpoint(), [] { return credentials(); });
    // 614400 bytes make two parts, one of 524288 bytes and one of 90112, so a retry happens within
    // a real multipart upload.
    const QByteArray data = randomBytes(600 * 1024);
    const QString path = writeFile(QStringLiteral("a.zip"), data);
    // Three failures are the most that one part survives: the first attempt and two retries may
    // fail, and the third retry still gets through. The next test adds a fourth failure.
    store.failNextParts(3, 503);

    Outcome run;
    ASSERT_TRUE(client.resumableUpload({kBucket, QStringLiteral("a.zip"), 524288, path}, recorder(run)));
    ASSERT_TRUE(TestEnv::waitFor([&] { return run.calls > 0; }));
    EXPECT_EQ(run.error, QString());
    EXPECT_TRUE(store.object(kBucket, QStringLiteral("a.zip")) == data);
    // A request whose query is exactly "uploads" starts a multipart upload. A client that began
    // again after a failed part would send a second one.
    int initiations = 0;
    for (const auto &r : store.requests())
        initiations += r.query == QLatin1String("uploads");
    EXPECT_EQ(initiations, 1);
}

TEST(ObjectStorageClient, GivesUpAfterThreeRetriesAndOnARejectedSignature)
{
    const QByteArray data = randomBytes(1000);
    const QString path = writeFile(QStringLiteral("b.txt"), data);
    {
        FakeObjectStorage store(kKeyId, kSecret, kToken);
        ObjectStorageClient client(store.endpoint(), [] { return credentials(); });
        // The 1000 bytes fit in one part, so all four failures fall on it: the first attempt and
        // its three retries.
        store.failNextParts(4, 500);
        Outcome run;
        ASSERT_TRUE(client.resumableUpload({kBucket, QStringLiteral("b.txt"), 524288, path}, recorder(run)));
        ASSERT_TRUE(TestEnv::waitFor([&] { return run.calls > 0; }));
        EXPECT_FALSE(run.error->isEmpty());
        EXPECT_EQ(store.requests().size(), 1 + 4) << "initiate, then the part four times";
        EXPECT_FALSE(store.hasObject(kBucket, QStringLiteral("b.txt")));
    }
    {
        FakeObjectStorage store(kKeyId, kSecret, kToken);
        // The store still checks against kSecret, so the signature it recomputes differs and the
        // first request is refused before a part is sent.
        ObjectStorageClient client(store.endpoint(), [] { return credentials(QStringLiteral("wrong-secret")); });
        Outcome run;
        ASSERT_TRUE(client.resumableUpload({kBucket, QStringLiteral("b.txt"), 524288, path}, recorder(run)));
        ASSERT_TRUE(TestEnv::waitFor([&] { return run.calls > 0; }));
        EXPECT_TRUE(run.error->contains(QLatin1String("403")));
        EXPECT_EQ(store.requests().size(), 1) << "a refused signature is not retried";
    }
}

TEST(ObjectStorageClient, RefusesUnusableTargetsAndEndsStalledTransfersOnce)
{
    const QString path = writeFile(QStringLiteral("c.png"), randomBytes(10));
    FakeObjectStorage store(kKeyId, kSecret, kToken);
    // Each row spoils one field and keeps the others usable: the bucket name, a key that climbs
    // out of its folder, an endpoint carrying a path and a query, and a file that does not exist.
    struct Case {
        QString endpoint, bucket, key, file;
    } cases[] = {
        {store.endpoint(), QStringLiteral("Bad_Bucket"), QStringLiteral("c.png"), path},
        {store.endpoint(), kBucket, QStringLiteral("../c.png"), path},
        {QStringLiteral("evil.example/x?"), kBucket, QStringLiteral("c.png"), path},
        {store.endpoint(), kBucket, QStringLiteral("c.png"), path + QStringLiteral(".missing")},
    };
    for (const Case &c : cases) {
        ObjectStorageClient client(c.endpoint, [] { return credentials(); });
        Outcome run;
        // Even an unusable target is accepted here with true; its error arrives later through the
        // completion, as for a failed transfer.
        ASSERT_TRUE(client.resumableUpload({c.bucket, c.key, 524288, c.file}, recorder(run)));
        ASSERT_TRUE(TestEnv::waitFor([&] { return run.calls > 0; })) << c.key.toStdString();
        EXPECT_FALSE(run.error->isEmpty());
    }
    // Checked before the stalled upload below, which does send a request to this same store.
    EXPECT_TRUE(store.requests().isEmpty());

    store.setStalled(true);
    ObjectStorageSettings fast;
    fast.requestTimeoutMs = 100;
    fast.resourceTimeoutMs = 300;
    ObjectStorageClient client(store.endpoint(), [] { return credentials(); }, fast);
    Outcome run;
    ASSERT_TRUE(client.resumableUpload({kBucket, QStringLiteral("c.png"), 524288, path}, recorder(run)));
    ASSERT_TRUE(TestEnv::waitFor([&] { return run.calls > 0; }));
    // The condition never holds, so this waits its full 300 ms, time for the other limit to expire
    // and show up as a second call.
    TestEnv::waitFor([] { return false; }, 300);
    EXPECT_EQ(run.calls, 1);
    EXPECT_FALSE(run.error->isEmpty());
}

TEST(ObjectStorageClient, ADestroyedClientNeverCallsBack)
{
    FakeObjectStorage store(kKeyId, kSecret, kToken);
    const QString path = writeFile(QStringLiteral("d.mp4"), randomBytes(2000));
    // The store holds the first request, so the upload is surely still running when the
    // client goes (a small upload could otherwise finish before the client is destroyed).
    store.setStalled(true);
    // Declared outside the client's block, so a late completion would still write to a living
    // object and be counted.
    Outcome run;
    {
        ObjectStorageClient client(store.endpoint(), [] { return credentials(); });
        ASSERT_TRUE(client.resumableUpload({kBucket, QStringLiteral("d.mp4"), 524288, path}, recorder(run)));
        TestEnv::waitFor([&] { return !store.requests().isEmpty(); });
    }
    TestEnv::waitFor([] { return false; }, 200);
    EXPECT_EQ(run.calls, 0);
}
