#pragma once

#include "HttpFixture.h"

#include <QThread>
#include <QUrl>

#include <functional>

// An HttpFixture that answers from a thread of its own, for clients that wait for their
// answers on the interface thread (Qt's media backend opens an address on the thread that sets
// it). The fixture is made, set up and deleted on that thread.
class HttpFixtureThread
{
public:
    // Starts the thread and a fixture listening on it.
    HttpFixtureThread();
    // Deletes the fixture on its thread, then ends the thread.
    ~HttpFixtureThread();
    HttpFixtureThread(const HttpFixtureThread &) = delete;
    HttpFixtureThread &operator=(const HttpFixtureThread &) = delete;

    bool isListening() const { return m_listening; }
    // Runs `work` with the fixture on its thread and returns when it is done.
    void run(const std::function<void(HttpFixture &)> &work);
    // The fixture's address of `path`.
    QUrl url(const QString &path);

private:
    QThread m_thread;
    HttpFixture *m_http = nullptr;
    bool m_listening = false;
};
