#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>

// The protected store of secrets (session token, remembered passwords). Nothing kept here
// ever goes to a file of our own, a log or the console. When the platform store cannot be
// reached the secret is simply not kept: there is no clear-text fallback.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The secret stored under `key`; nullopt when there is none or the store cannot be reached.
    virtual std::optional<QString> read(const QString &key) = 0;
    // Stores (replaces) / deletes the secret under `key`. Both return at once; the store
    // keeps the order of the calls, so a later read sees the last write or delete.
    virtual void write(const QString &key, const QString &secret) = 0;
    virtual void remove(const QString &key) = 0;
    // Waits (at most `timeoutMs`) until every write and delete has reached the store;
    // true when all of them succeeded.
    virtual bool flush(int timeoutMs = 10000) = 0;

    // The store the library uses: the system's Secret Service unless replaced (tests).
    static std::shared_ptr<CredentialStore> shared();
    static void setShared(std::shared_ptr<CredentialStore> store);
};

// The Secret Service through qtkeychain. Calls are made on the thread that created it.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("Orvalis"), int readTimeoutMs = 10000);
    ~KeychainCredentialStore() override;

    std::optional<QString> read(const QString &key) override;
    void write(const QString &key, const QString &secret) override;
    void remove(const QString &key) override;
    bool flush(int timeoutMs = 10000) override;

    // True when a round trip through the Secret Service works (a probe entry is written,
    // read back and deleted).
    bool probe();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// Secrets in memory only, for tests. `setAvailable(false)` behaves like a machine without
// a Secret Service: writes are lost and reads find nothing.
class MemoryCredentialStore : public CredentialStore
{
public:
    std::optional<QString> read(const QString &key) override;
    void write(const QString &key, const QString &secret) override;
    void remove(const QString &key) override;
    bool flush(int timeoutMs = 10000) override;

    void setAvailable(bool available) { m_available = available; }
    const std::map<QString, QString> &entries() const { return m_entries; }

private:
    std::map<QString, QString> m_entries;
    bool m_available = true;
};
