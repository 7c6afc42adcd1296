#include "CredentialStore.h"
#include "TestEnv.h"

#include <QUuid>

#include <gtest/gtest.h>

// Runs against the real Secret Service; scripts/test.sh provides one in a private D-Bus
// session with an unlocked keyring.
TEST(KeychainCredentialStore, SecretsSurviveInTheSecretServiceUntilDeleted)
{
    const QString service = QStringLiteral("OrvalisTest-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        KeychainCredentialStore probe(service, 5000);
        ORVALIS_SKIP_UNLESS(probe.probe(), "a Secret Service on the D-Bus session bus");
    }
    const QString key = QStringLiteral("session");
    {
        KeychainCredentialStore store(service);
        EXPECT_FALSE(store.read(key).has_value());
        store.write(key, QStringLiteral("first"));
        store.write(key, QStringLiteral("s3cr3t-token"));
        EXPECT_EQ(store.read(key), QStringLiteral("s3cr3t-token")) << "a read right after a write sees it";
        EXPECT_TRUE(store.flush());
    }
    {
        KeychainCredentialStore store(service); // a fresh instance asks the service itself
        EXPECT_EQ(store.read(key), QStringLiteral("s3cr3t-token"));
        store.remove(key);
        EXPECT_FALSE(store.read(key).has_value());
        EXPECT_TRUE(store.flush());
    }
    KeychainCredentialStore store(service);
    EXPECT_FALSE(store.read(key).has_value());
}
