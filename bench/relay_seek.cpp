// Prints how long the media relay keeps other sessions waiting while it answers a seek in a
// long playlist (a complete playlist of nearly 4 MiB made to start in its middle), and how much
// the process's memory rises meanwhile. Figures only; nothing is asserted.
#include "HttpFixtureThread.h"
#include "Media/MediaRelay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The relay's whole answer to one request, read with a plain socket; its size.
qint64 fetch(const QUrl &local)
{
    // Removing scheme and authority leaves the path and query, which is what the request line
    // needs.
    const QByteArray request = "GET " + local.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                               + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(local.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qint64 received = 0;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
    // would end the program. A failed connect or a partial send gives a size of 0.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[64 * 1024];
        ssize_t n = 0;
        // The answer is not parsed: reading goes on until the peer closes or an error occurs, so
        // the count includes the headers.
        while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
            received += n;
    }
    ::close(fd);
    return received;
}

// The process's resident memory in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   123456 kB" yields 123456.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: index 5 of ten.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpFixtureThread http;
    if (!http.isListening()) {
        std::fprintf(stderr, "the fixture does not listen\n");
        return 1;
    }
    // Segments of 2 s with short names: the most lines that fit under the relay's cap.
    QByteArray big = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    int segments = 0;
    // Stopping 64 bytes short of 4 MiB and then cutting the last entry leaves room for the end
    // tag.
    while (big.size() < 4 * 1024 * 1024 - 64)
        big += "#EXTINF:2.0,\ns" + QByteArray::number(segments++) + ".ts\n";
    big.truncate(big.lastIndexOf("#EXTINF"));
    big += "#EXT-X-ENDLIST\n";
    const QByteArray small = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nclip.ts\n#EXT-X-ENDLIST\n";
    http.run([&](HttpFixture &server) {
        server.serve(QStringLiteral("/big.m3u8"), HttpFixture::Response(200, big, "application/vnd.apple.mpegurl"));
        server.serve(QStringLiteral("/small.m3u8"), HttpFixture::Response(200, small, "application/vnd.apple.mpegurl"));
    });
    // Each segment lasts 2 s, so the number of segments, read as seconds, is the middle of the
    // playlist: 1000 segments last 2000 s and start at 1000.
    const MediaRelay::Route seek = MediaRelay::open(http.url(QStringLiteral("/big.m3u8")), nullptr, {}, segments);
    const MediaRelay::Route other = MediaRelay::open(http.url(QStringLiteral("/small.m3u8")), nullptr, {});
    if (!seek.session || !other.session) {
        std::fprintf(stderr, "no relay: %s%s\n", qPrintable(seek.error), qPrintable(other.error));
        return 1;
    }

    // Milliseconds for one complete request, connecting included. It blocks the calling thread,
    // and main() never runs app's event loop, so the answers have to come from other threads.
    const auto timed = [](const QUrl &local) {
        QElapsedTimer timer;
        timer.start();
        fetch(local);
        return timer.nsecsElapsed() / 1e6;
    };
    std::vector<double> alone;
    for (int i = 0; i < 10; ++i)
        alone.push_back(timed(other.local));

    // Taken after the playlists are built and both sessions are open, so their memory is not
    // counted as part of the rise.
    const qint64 residentBefore = residentKiB();
    std::atomic<bool> done = false;
    // Only the sampler writes this, so its separate read and write cannot lose an update.
    std::atomic<qint64> residentPeak = residentBefore;
    std::thread sampler([&] {
        while (!done) {
            residentPeak = std::max<qint64>(residentPeak, residentKiB());
            // A rise shorter than the 2 ms pause can fall between two samples.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<double> during;
    // These two need no atomics: the seeking thread alone writes them and main() reads them only
    // after joining it.
    qint64 seekBytes = 0;
    double seekMs = 0;
    std::thread seeking([&] {
        QElapsedTimer timer;
        timer.start();
        seekBytes = fetch(seek.local);
        seekMs = timer.nsecsElapsed() / 1e6;
        // Set last, because it ends both the sampler and the loop below, which would otherwise run
        // forever.
        done = true;
    });
    // Sessions asking while the seek is answered.
    while (!done)
        during.push_back(timed(other.local));
    seeking.join();
    sampler.join();

    std::printf("playlist: %lld bytes, %d segments; the seek's answer: %lld bytes in %.1f ms\n",
                static_cast<long long>(big.size()), segments, static_cast<long long>(seekBytes), seekMs);
    std::printf("another session's playlist alone: median %.2f ms\n", median(alone));
    std::printf("another session's playlist during the seek: %zu answers, median %.2f ms, longest %.2f ms\n",
                during.size(), median(during), during.empty() ? 0.0 : *std::max_element(during.begin(), during.end()));
    std::printf("resident memory: %lld KiB before, %lld KiB at most during the seek (+%lld KiB)\n",
                static_cast<long long>(residentBefore), static_cast<long long>(residentPeak.load()),
                static_cast<long long>(residentPeak.load() - residentBefore));
    // Both threads are joined by now, so no request of theirs is still using a session.
    MediaRelay::close(seek.session);
    MediaRelay::close(other.session);
    MediaRelay::shutdown();
    return 0;
}
