/*
 * Reads, writes and deletes secrets through asynchronous qtkeychain jobs, behind one process-wide
 * store pointer that a mutex guards. A write or delete is recorded as pending before its job
 * starts and cleared when the job finishes; a read looks at the pending values first and asks the
 * keychain only when its key has none. When the last running write or delete ends, the callers of
 * whenSettled() get the joint result. Answers pass through a QObject owned by the store, so they
 * need its thread's event loop and stop when the store goes.
 */
#include "Common/CredentialStore.h"
#include "Log/ZNLogging.h"


#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Guards the g_shared pointer only; the stores themselves take no lock.
std::mutex g_sharedMutex;
std::shared_ptr<CredentialStore> g_shared;

// Runs `fn` on `context`'s thread in a later turn of its event loop.
void later(QObject *context, std::function<void()> fn)
{
    // Qt discards the queued call when `context` is destroyed first, which is how destroying a
    // store cancels its answers.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace

// The store while none is installed: keeps nothing and finds nothing, like a machine without
// a Secret Service. Only the application's start-up decides to use the system's store.
class NoCredentialStore : public CredentialStore
{
public:
    void read(const QString &, QObject *context, ReadHandler handler) override
    {
        // The queued call is tied to m_context, so the caller's object is watched separately: the
        // QPointer turns null when that object is destroyed.
        QPointer<QObject> receiver(context);
        later(&m_context, [receiver, handler = std::move(handler)] {
            if (receiver && handler)
                handler(std::nullopt);
        });
    }
    void write(const QString &, const QString &) override {}
    void remove(const QString &) override {}
    bool hasPendingWrites() const override { return false; }
    // Answers false because nothing written here has been kept, even though no write is ever
    // pending.
    void whenSettled(QObject *context, SettledHandler handler, int) override
    {
        QPointer<QObject> receiver(context);
        later(&m_context, [receiver, handler = std::move(handler)] {
            if (receiver && handler)
                handler(false);
        });
    }

private:
    // Lives on the thread that makes the store, which for the fallback is the thread whose
    // shared() call finds none installed; the answers run there.
    QObject m_context;
};

std::shared_ptr<CredentialStore> CredentialStore::shared()
{
    std::lock_guard lock(g_sharedMutex);
    // Also covers setShared(nullptr): the next call fills the gap, so callers do not get a null
    // pointer.
    if (!g_shared)
        g_shared = std::make_shared<NoCredentialStore>();
    return g_shared;
}

void CredentialStore::setShared(std::shared_ptr<CredentialStore> store)
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(store);
}

// The QObject is the last member and so is destroyed first: no answer can run once the maps and
// counters are going away.
struct KeychainCredentialStore::Private {
    QString service;
    int readTimeoutMs = 10000;
    // Writes and deletes still on their way: the value a read must see meanwhile
    // (nullopt for a pending delete).
    std::map<QString, std::optional<QString>> pending;
    // Running writes and deletes per key. Two writes of one key make 2; the first to end leaves 1
    // and the newer value stays visible to reads, the second removes the entry.
    std::map<QString, int> pendingCount;
    int running = 0;
    // Joint result of all jobs since the last moment none was running, not of one caller's jobs: a
    // single failure makes every waiter of that batch get false.
    bool allSucceeded = true;
    // Callers waiting for the writes to settle; each is called once.
    std::vector<std::shared_ptr<std::function<void(bool)>>> settledWaiters;
    // Receives the jobs' answers; destroying the store drops answers still to come.
    QObject context;

    void started(const QString &key, std::optional<QString> value)
    {
        pending[key] = std::move(value);
        ++pendingCount[key];
        ++running;
    }

    void ended(const QString &key, QKeychain::Job *job, const char *what)
    {
        // The entry goes before the waiters below are called, so a waiter that reads this key asks
        // the keychain and not the pending value.
        if (--pendingCount[key] == 0) {
            pending.erase(key);
            pendingCount.erase(key);
        }
        --running;
        // Deleting an entry that does not exist leaves the wanted state, so EntryNotFound counts
        // as success.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            allSucceeded = false;
            // The error text of the store names no secret; the key is not secret either.
            qCWarning(lcZNCredentials).noquote() << QStringLiteral("credential store %1 failed for %2: %3")
                       .arg(QLatin1String(what), key, job->errorString());
        }
        if (running == 0) {
            // Flag and list are taken out before the first waiter runs. A waiter may start new
            // writes and call whenSettled() again; those belong to the next batch and do not
            // disturb this loop.
            const bool ok = std::exchange(allSucceeded, true);
            for (const auto &waiter : std::exchange(settledWaiters, {}))
                (*waiter)(ok);
        }
    }
};

KeychainCredentialStore::KeychainCredentialStore(const QString &service, int readTimeoutMs)
    : d(std::make_shared<Private>())
{
    d->service = service;
    d->readTimeoutMs = readTimeoutMs;
}

KeychainCredentialStore::~KeychainCredentialStore() = default;

void KeychainCredentialStore::read(const QString &key, QObject *context, ReadHandler handler)
{
    // One answer per read: the job's or the time-out's, whichever comes first.
    QPointer<QObject> receiver(context);
    // On the heap because the job's and the timer's lambdas each hold a copy of `answer`; a plain
    // bool would be copied too and both could answer.
    auto answered = std::make_shared<bool>(false);
    auto answer = [receiver, handler = std::move(handler), answered](const std::optional<QString> &secret) {
        if (std::exchange(*answered, true))
            return;
        if (receiver && handler)
            handler(secret);
    };

    // A found entry may itself hold nullopt, a delete under way: that is an answer ("no secret"),
    // not a reason to ask the keychain.
    const auto it = d->pending.find(key);
    if (it != d->pending.end()) {
        // Copied, since the entry may be replaced or erased before the queued answer runs.
        const std::optional<QString> value = it->second;
        later(&d->context, [answer, value] { answer(value); });
        return;
    }

    auto *job = new QKeychain::ReadPasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, &d->context, [answer, key](QKeychain::Job *j) {
        if (j->error() == QKeychain::EntryNotFound)
            return answer(std::nullopt);
        if (j->error() != QKeychain::NoError) {
            qCWarning(lcZNCredentials).noquote() << QStringLiteral("credential store read failed for %1: %2").arg(key, j->errorString());
            return answer(std::nullopt);
        }
        answer(static_cast<QKeychain::ReadPasswordJob *>(j)->textData());
    });
    // The timer is not stopped when the job answers; it then finds the flag set and does nothing.
    // In the same way a job that finishes after the time-out is ignored.
    QTimer::singleShot(d->readTimeoutMs, &d->context, [answer, answered, key] {
        if (!*answered)
            qCWarning(lcZNCredentials).noquote() << QStringLiteral("credential store read timed out for %1").arg(key);
        answer(std::nullopt);
    });
    job->start();
}

void KeychainCredentialStore::write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    // Recorded before the job starts, so ended() finds the counts it takes back and a read made
    // right after this call sees the new value.
    d->started(key, secret);
    // A raw pointer is enough: the connection's receiver is a member of *p, so the lambda is
    // disconnected when *p is destroyed.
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
    // The nullopt makes reads answer "no secret" at once, while the keychain may still hold the
    // old one.
    d->started(key, std::nullopt);
    Private *p = d.get();
    QObject::connect(job, &QKeychain::Job::finished, &d->context,
                     [p, key](QKeychain::Job *j) { p->ended(key, j, "delete"); });
    job->start();
}

bool KeychainCredentialStore::hasPendingWrites() const
{
    return d->running > 0;
}

void KeychainCredentialStore::whenSettled(QObject *context, SettledHandler handler, int timeoutMs)
{
    QPointer<QObject> receiver(context);
    auto called = std::make_shared<bool>(false);
    auto once = std::make_shared<std::function<void(bool)>>([receiver, handler = std::move(handler), called](bool ok) {
        if (std::exchange(*called, true))
            return;
        if (receiver && handler)
            handler(ok);
    });
    if (d->running == 0) {
        const bool ok = std::exchange(d->allSucceeded, true);
        later(&d->context, [once, ok] { (*once)(ok); });
        return;
    }
    // After a time-out the waiter stays in the list until the batch ends; `called` turns that
    // second call into nothing.
    d->settledWaiters.push_back(once);
    QTimer::singleShot(timeoutMs, &d->context, [once] { (*once)(false); });
}

// Chains write, settle, read, delete, settle. Each of the three waits has its own limit of
// readTimeoutMs, so with 10000 the result can take about 30 seconds.
void KeychainCredentialStore::probe(QObject *context, std::function<void(bool)> handler)
{
    const QString key = QStringLiteral("orvalis-probe");
    const QString value = QStringLiteral("probe");
    QPointer<QObject> receiver(context);
    auto done = [receiver, handler](bool works) {
        if (receiver && handler)
            handler(works);
    };
    // The read goes to the service itself once the write has settled (not to the value of
    // the write still on its way).
    write(key, value);
    // The lambdas capture `this`, so they test this weak pointer before using it. A strong one
    // would keep the state alive after the store is gone.
    std::weak_ptr<Private> weak = d;
    whenSettled(&d->context, [this, weak, key, value, done](bool written) {
        if (!written || weak.expired())
            return done(false);
        read(key, &d->context, [this, weak, key, value, done](const std::optional<QString> &secret) {
            if (weak.expired())
                return done(false);
            // Deleted whatever the read returned, so a mismatch or a time-out does not leave the
            // probe entry behind.
            remove(key);
            const bool readBack = secret == value;
            whenSettled(&d->context, [readBack, done](bool removed) { done(readBack && removed); }, d->readTimeoutMs);
        });
    }, d->readTimeoutMs);
}
