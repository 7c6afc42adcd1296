/*
 * Makes the fixture, moves it to a running thread and from then on reaches it only through calls
 * that block until that thread has done them. Calling run() or url() from the fixture's own thread
 * would deadlock.
 */
#include "HttpFixtureThread.h"

HttpFixtureThread::HttpFixtureThread()
{
    m_thread.start();
    m_http = new HttpFixture;
    m_http->moveToThread(&m_thread);
    run([this](HttpFixture &http) { m_listening = http.listen(); });
}

HttpFixtureThread::~HttpFixtureThread()
{
    // The delete needs the thread's event loop, so it comes before quit().
    QMetaObject::invokeMethod(m_http, [http = m_http] { delete http; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void HttpFixtureThread::run(const std::function<void(HttpFixture &)> &work)
{
    QMetaObject::invokeMethod(m_http, [this, &work] { work(*m_http); }, Qt::BlockingQueuedConnection);
}

QUrl HttpFixtureThread::url(const QString &path)
{
    QUrl address;
    run([&](HttpFixture &http) { address = http.url(path); });
    return address;
}
