#include "CredentialStore.h"

#include "ZNFileLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <mutex>

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<CredentialStore> g_shared;

} // namespace

std::shared_ptr<CredentialStore> CredentialStore::shared()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<KeychainCredentialStore>();
    return g_shared;
}

void CredentialStore::setShared(std::shared_ptr<CredentialStore> store)
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(store);
}

struct KeychainCredentialStore::Private {
    QString service;
    int readTimeoutMs = 10000;
    // Writes and deletes still on their way: the value a read must see meanwhile
    // (nullopt for a pending delete).
    std::map<QString, std::optional<QString>> pending;
    std::map<QString, int> pendingCount;
    int running = 0;
    bool allSucceeded = true;
    QEventLoop *flushLoop = nullptr;
    QObject context;

    // Runs `job` and waits for its end in a local event loop limited to `timeoutMs`;
    // false when it did not end in time (the job is then left to finish on its own).
    static bool runAndWait(QKeychain::Job *job, int timeoutMs)
    {
        QEventLoop loop;
        bool done = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            done = true;
            loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        job->start();
        if (!done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return done;
    }

    void started(const QString &key, std::optional<QString> value)
    {
        pending[key] = std::move(value);
        ++pendingCount[key];
        ++running;
    }

    void ended(const QString &key, QKeychain::Job *job, const char *what)
    {
        if (--pendingCount[key] == 0) {
            pending.erase(key);
            pendingCount.erase(key);
        }
        --running;
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            allSucceeded = false;
            // The error text of the store names no secret; the key is not secret either.
            ZN_LOG(QStringLiteral("credential store %1 failed for %2: %3")
                       .arg(QLatin1String(what), key, job->errorString()));
        }
        if (running == 0 && flushLoop)
            flushLoop->quit();
    }
};

KeychainCredentialStore::KeychainCredentialStore(const QString &service, int readTimeoutMs)
    : d(std::make_unique<Private>())
{
    d->service = service;
    d->readTimeoutMs = readTimeoutMs;
}

KeychainCredentialStore::~KeychainCredentialStore() = default;

std::optional<QString> KeychainCredentialStore::read(const QString &key)
{
    const auto it = d->pending.find(key);
    if (it != d->pending.end())
        return it->second;

    auto *job = new QKeychain::ReadPasswordJob(d->service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    if (!Private::runAndWait(job, d->readTimeoutMs)) {
        // Still running: it deletes itself when it ends.
        job->setAutoDelete(true);
        ZN_LOG(QStringLiteral("credential store read timed out for %1").arg(key));
        return std::nullopt;
    }
    std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QKeychain::ReadPasswordJob *)> owner(
        job, [](QKeychain::ReadPasswordJob *j) { j->deleteLater(); });
    if (job->error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        ZN_LOG(QStringLiteral("credential store read failed for %1: %2").arg(key, job->errorString()));
        return std::nullopt;
    }
    return job->textData();
}

void KeychainCredentialStore::write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    d->started(key, secret);
    Private *p = d.get();
    QObject::connect(job, &QKeychain::Job::finished, &d->context,
                     [p, key](QKeychain::Job *j) { p->ended(key, j, "write"); });
    job->start();
}

void KeychainCredentialStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    d->started(key, std::nullopt);
    Private *p = d.get();
    QObject::connect(job, &QKeychain::Job::finished, &d->context,
                     [p, key](QKeychain::Job *j) { p->ended(key, j, "delete"); });
    job->start();
}

bool KeychainCredentialStore::flush(int timeoutMs)
{
    if (d->running > 0) {
        QEventLoop loop;
        d->flushLoop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        d->flushLoop = nullptr;
    }
    const bool ok = d->running == 0 && d->allSucceeded;
    d->allSucceeded = true;
    return ok;
}

bool KeychainCredentialStore::probe()
{
    const QString key = QStringLiteral("orvalis-probe");
    const QString value = QStringLiteral("probe");
    write(key, value);
    if (!flush(d->readTimeoutMs))
        return false;
    const bool readBack = read(key) == value;
    remove(key);
    return flush(d->readTimeoutMs) && readBack;
}

std::optional<QString> MemoryCredentialStore::read(const QString &key)
{
    const auto it = m_entries.find(key);
    if (!m_available || it == m_entries.end())
        return std::nullopt;
    return it->second;
}

void MemoryCredentialStore::write(const QString &key, const QString &secret)
{
    if (m_available)
        m_entries[key] = secret;
}

void MemoryCredentialStore::remove(const QString &key)
{
    m_entries.erase(key);
}

bool MemoryCredentialStore::flush(int)
{
    return m_available;
}
