/*
 * Answers HTTP requests from one shared table of files, routes and a fallback lookup, and cuts out
 * the byte range a client asks for. start() binds the server, installs serve() as its handler and
 * records the base address that url() and add() build on, so addresses can be had once it has
 * succeeded. A request is tried against the routes, then the method check, the added files and the
 * lookup, and ends in 404. answer() turns a file into a response, leaving the header's meaning to
 * requestedRange().
 */
#include "DemoFiles.h"

#include <QHash>

namespace DemoFiles {

namespace {

struct FilesState {
    QHash<QString, File> files;
    QHash<QString, HttpFixture::Handler> routes;
    std::function<std::optional<File>(const QString &path)> lookup;
    QUrl base; // http://127.0.0.1:<port>
    bool byteRanges = true;
};

// Built on first use and shared by all functions here, so files and routes can be registered
// before start().
FilesState &state()
{
    static FilesState s;
    return s;
}

// Takes decimal digits alone: a sign, a space or an empty text gives nothing. The cap of 18 digits
// keeps the value within qint64, so toLongLong() cannot overflow.
std::optional<qint64> digits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// The first and last byte that a "Range" header asks of a file of `size` bytes: nothing
// for a header to be ignored (absent, not bytes, several ranges, malformed), or a range
// with first > last when no byte of the file can be given (416).
std::optional<std::pair<qint64, qint64>> requestedRange(const QByteArray &header, qint64 size)
{
    const QByteArray value = header.trimmed();
    if (!value.toLower().startsWith("bytes="))
        return std::nullopt;
    const QByteArray range = value.mid(6).trimmed();
    if (range.contains(','))
        return std::nullopt; // several ranges: the whole file is a correct answer
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray first = range.left(dash).trimmed();
    const QByteArray last = range.mid(dash + 1).trimmed();
    if (first.isEmpty()) { // the last n bytes
        const auto n = digits(last);
        if (!n)
            return std::nullopt;
        if (*n == 0 || size == 0)
            return std::pair<qint64, qint64>{1, 0};
        // For a file of 100 bytes, "bytes=-30" gives 70 to 99, and "bytes=-500" is clamped to 0 to
        // 99.
        return std::pair<qint64, qint64>{std::max<qint64>(0, size - *n), size - 1};
    }
    const auto from = digits(first);
    if (!from)
        return std::nullopt;
    qint64 to = size - 1;
    if (!last.isEmpty()) {
        const auto n = digits(last);
        // An end before the start, as in "bytes=5-2", counts as malformed, so the header is
        // ignored and the whole file is sent.
        if (!n || *n < *from)
            return std::nullopt;
        // An end past the file is cut back: "bytes=90-200" of 100 bytes gives 90 to 99.
        to = std::min(*n, size - 1);
    }
    if (*from >= size)
        return std::pair<qint64, qint64>{1, 0};
    return std::pair<qint64, qint64>{*from, to};
}

HttpFixture::Response serve(const HttpFixture::Request &request)
{
    // Routes come before the method check so that their handlers can receive a POST; a route also
    // hides a file added at the same path.
    if (const auto route = state().routes.constFind(request.path); route != state().routes.cend())
        return (*route)(request);
    if (request.method != "GET")
        return HttpFixture::Response(405, QByteArray(), QByteArray());
    const auto it = state().files.constFind(request.path);
    if (it != state().files.cend())
        return answer(request, *it, state().byteRanges);
    if (state().lookup) {
        if (const std::optional<File> file = state().lookup(request.path))
            return answer(request, *file, state().byteRanges);
    }
    return HttpFixture::Response(404, QByteArray(), QByteArray());
}

} // namespace

bool start(HttpFixture &server, quint16 port, QString *error)
{
    if (!server.listen(port)) {
        *error = QStringLiteral("cannot serve files: %1").arg(server.errorString());
        return false;
    }
    server.setHandler(serve);
    state().base = server.url(QString());
    state().base.setPath(QString());
    return true;
}

void setByteRanges(bool on)
{
    state().byteRanges = on;
}

// Adding at a path already in use replaces the earlier file. Before start() the file is kept, but
// the returned address is empty.
QUrl add(const QString &path, const File &file)
{
    state().files.insert(path, file);
    return url(path);
}

QUrl url(const QString &path)
{
    if (!state().base.isValid())
        return {};
    QUrl u = state().base;
    u.setPath(path);
    return u;
}

void route(const QString &path, HttpFixture::Handler handler)
{
    state().routes.insert(path, std::move(handler));
}

void setLookup(std::function<std::optional<File>(const QString &path)> lookup)
{
    state().lookup = std::move(lookup);
}

HttpFixture::Response answer(const HttpFixture::Request &request, const File &file, bool byteRanges)
{
    const qint64 size = file.body.size();
    HttpFixture::Response response(200, file.body, file.contentType);
    if (!byteRanges) {
        response.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("none")));
        return response;
    }
    response.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    const auto range = requestedRange(request.header("range"), size);
    if (!range)
        return response;
    if (range->first > range->second) {
        HttpFixture::Response refused(416, QByteArray(), QByteArray());
        refused.headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
        return refused;
    }
    response.status = 206;
    // Both ends are inclusive, hence the + 1: 70 to 99 is 30 bytes.
    response.body = file.body.mid(range->first, range->second - range->first + 1);
    response.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(range->first) + '-'
                                                  + QByteArray::number(range->second) + '/' + QByteArray::number(size)));
    return response;
}

} // namespace DemoFiles
