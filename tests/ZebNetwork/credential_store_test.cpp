#include "Common/CredentialStore.h"
#include "TestEnv.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The answer of one read, waited for with the event loop running (the store never answers
// within the call).
std::optional<QString> readNow(CredentialStore &store, const QString &key)
{
    QObject context;
    bool answered = false;
    std::optional<QString> answer;
    store.read(key, &context, [&](const std::optional<QString> &secret) {
        answered = true;
        answer = secret;
    });
    EXPECT_FALSE(answered) << "answered within the call";
    EXPECT_TRUE(TestEnv::waitFor([&] { return answered; }));
    return answer;
}

bool settle(CredentialStore &store)
{
    QObject context;
    std::optional<bool> ok;
    store.whenSettled(&context, [&](bool allSucceeded) { ok = allSucceeded; });
    TestEnv::waitFor([&] { return ok.has_value(); });
    return ok.value_or(false);
}

} // namespace

// Runs against the real Secret Service; scripts/test.sh provides one in a private D-Bus
// session with an unlocked keyring.
TEST(KeychainCredentialStore, SecretsSurviveInTheSecretServiceUntilDeleted)
{
    const QString service = QStringLiteral("OrvalisTest-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        KeychainCredentialStore probe(service, 5000);
        QObject context;
        std::optional<bool> works;
        probe.probe(&context, [&](bool ok) { works = ok; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return works.has_value(); }));
        ORVALIS_SKIP_UNLESS(*works, "a Secret Service on the D-Bus session bus");
    }
    const QString key = QStringLiteral("session");
    {
        KeychainCredentialStore store(service);
        EXPECT_FALSE(readNow(store, key).has_value());
        store.write(key, QStringLiteral("first"));
        store.write(key, QStringLiteral("s3cr3t-token"));
        EXPECT_TRUE(store.hasPendingWrites());
        EXPECT_EQ(readNow(store, key), QStringLiteral("s3cr3t-token")) << "a read right after a write sees it";
        EXPECT_TRUE(settle(store));
        EXPECT_FALSE(store.hasPendingWrites());
    }
    {
        KeychainCredentialStore store(service); // a fresh instance asks the service itself
        EXPECT_EQ(readNow(store, key), QStringLiteral("s3cr3t-token"));
        store.remove(key);
        EXPECT_FALSE(readNow(store, key).has_value());
        EXPECT_TRUE(settle(store));
    }
    KeychainCredentialStore store(service);
    EXPECT_FALSE(readNow(store, key).has_value());
}

TEST(KeychainCredentialStore, AnswerForAContextThatIsGoneIsDropped)
{
    KeychainCredentialStore store(QStringLiteral("OrvalisTest-") + QUuid::createUuid().toString(QUuid::Id128), 2000);
    bool called = false;
    {
        QObject context;
        store.read(QStringLiteral("k"), &context, [&](const std::optional<QString> &) { called = true; });
    }
    // The read's time-out has fired by now; a real answer, if any, ended it before.
    TestEnv::waitPast(2000);
    EXPECT_FALSE(called);
}
