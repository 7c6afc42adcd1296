#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The protected store of secrets (session token, remembered passwords). Nothing kept here
// ever goes to a file of our own, a log or the console. When the platform store cannot be
// reached the secret is simply not kept: there is no clear-text fallback.
//
// Every call returns at once and nothing waits for the store: a read answers later, on the
// thread that made the store (the GUI thread), through a context object whose destruction
// drops the answer. The store keeps the order of the calls, so a read asked after a write
// or delete answers with that write's value (or nothing after a delete).
class CredentialStore
{
public:
    using ReadHandler = std::function<void(const std::optional<QString> &secret)>;
    using SettledHandler = std::function<void(bool allSucceeded)>;

    virtual ~CredentialStore() = default;

    // Asks for the secret under `key`; `handler` gets it, or nullopt when there is none or the
    // store cannot be reached, never within this call.
    virtual void read(const QString &key, QObject *context, ReadHandler handler) = 0;
    // Stores (replaces) / deletes the secret under `key`.
    virtual void write(const QString &key, const QString &secret) = 0;
    virtual void remove(const QString &key) = 0;
    // True while a write or delete has not reached the store yet.
    virtual bool hasPendingWrites() const = 0;
    // Calls `handler` once every write and delete made so far has reached the store (true when
    // all succeeded), or with false when `timeoutMs` passes first; never within this call.
    virtual void whenSettled(QObject *context, SettledHandler handler, int timeoutMs = 10000) = 0;

    // The store the library uses. The application installs the system's store at start-up;
    // while none is installed, a store that keeps nothing (as without a Secret Service).
    static std::shared_ptr<CredentialStore> shared();
    static void setShared(std::shared_ptr<CredentialStore> store);
};

// The Secret Service through qtkeychain. Calls are made on the thread that created it.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("Orvalis"), int readTimeoutMs = 10000);
    ~KeychainCredentialStore() override;

    void read(const QString &key, QObject *context, ReadHandler handler) override;
    void write(const QString &key, const QString &secret) override;
    void remove(const QString &key) override;
    bool hasPendingWrites() const override;
    void whenSettled(QObject *context, SettledHandler handler, int timeoutMs = 10000) override;

    // Checks that a round trip through the Secret Service works (a probe entry is written,
    // read back and deleted); `handler` gets the result.
    void probe(QObject *context, std::function<void(bool works)> handler);

    struct Private;

private:
    std::shared_ptr<Private> d;
};
