/*
 * Checks how the notification centre registers, calls and drops observers, each of them tied to a
 * QObject that owns it. Posts run the callbacks before they return, so the tests read the recorded
 * calls right afterwards without an event loop. The later tests cover owners that die, observers
 * removed in the middle of a post, and the thread the callbacks run on.
 */
#include "Common/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

TEST(NotificationCenter, DeliversByNameInOrderAndRemovesByOwner)
{
    NotificationCenter center;
    QObject a, b;
    QStringList calls;
    center.addObserver(&a, QStringLiteral("n"), [&](const QVariantMap &m) { calls << QStringLiteral("a") + m.value(QStringLiteral("k")).toString(); });
    center.addObserver(&b, QStringLiteral("n"), [&](const QVariantMap &) { calls << QStringLiteral("b"); });
    center.addObserver(&b, QStringLiteral("other"), [&](const QVariantMap &) { calls << QStringLiteral("other"); });

    center.post(QStringLiteral("n"), {{QStringLiteral("k"), QStringLiteral("1")}});
    EXPECT_EQ(calls, QStringList({QStringLiteral("a1"), QStringLiteral("b")}));

    calls.clear();
    // Without a name the owner's registration goes; with a name, as for b below, just that one
    // does. So "b" is recorded once and "other" still arrives.
    center.removeObserver(&a);
    center.post(QStringLiteral("n"));
    center.removeObserver(&b, QStringLiteral("n"));
    center.post(QStringLiteral("n"));
    center.post(QStringLiteral("other"));
    EXPECT_EQ(calls, QStringList({QStringLiteral("b"), QStringLiteral("other")}));
}

TEST(NotificationCenter, DeadOwnersAndObserversRemovedDuringAPostAreNotCalled)
{
    NotificationCenter center;
    int deadCalls = 0, secondCalls = 0;
    auto owner = std::make_unique<QObject>();
    center.addObserver(owner.get(), QStringLiteral("n"), [&](const QVariantMap &) { ++deadCalls; });
    // The owner dies without being removed first, and the post must skip its callback.
    owner.reset();
    center.post(QStringLiteral("n"));
    EXPECT_EQ(deadCalls, 0);

    QObject first, second;
    // Registered first and so called first; it removes the second observer before its turn in the
    // same post.
    center.addObserver(&first, QStringLiteral("n"), [&](const QVariantMap &) {
        center.removeObserver(&second);
        // Re-entrant posting from an observer must not deadlock.
        center.post(QStringLiteral("inner"));
    });
    center.addObserver(&second, QStringLiteral("n"), [&](const QVariantMap &) { ++secondCalls; });
    center.post(QStringLiteral("n"));
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, DeliversOnThePostersThread)
{
    NotificationCenter center;
    QObject owner;
    QThread *seen = nullptr;
    center.addObserver(&owner, QStringLiteral("n"), [&](const QVariantMap &) { seen = QThread::currentThread(); });
    // The observer's owner lives on the thread that posts, as the centre requires.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        center.post(QStringLiteral("n"));
        // Qt lets an object be pushed to another thread just from the thread it lives on, so the
        // worker itself has to hand the owner back.
        owner.moveToThread(QCoreApplication::instance()->thread());
    }));
    owner.moveToThread(worker.get());
    worker->start();
    worker->wait();
    EXPECT_EQ(seen, worker.get());
}
