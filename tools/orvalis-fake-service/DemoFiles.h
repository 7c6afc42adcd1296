#pragma once

#include "HttpFixture.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The demo's file server on 127.0.0.1: the replay video, the demo courses' covers, the demo
// material's PDF and page pictures, and the files uploaded to the demo's object store. Like
// the file servers the application meets in service, it answers a single byte range
// ("Range: bytes=a-b", "bytes=a-", "bytes=-n") with 206 and the part, which the replay
// player's seek relies on; ranges can be switched off to get whole files only.
namespace DemoFiles {

// A file as served: its bytes and content type.
struct File {
    QByteArray body;
    QByteArray contentType;
};

// Listens on `port` of 127.0.0.1 (0: any free port); false with `error` set when it cannot.
bool start(HttpFixture &server, quint16 port, QString *error);

// On by default.
void setByteRanges(bool on);

// Serves `file` at `path` (beginning with "/") and returns its address; an empty address
// while the server is not listening.
QUrl add(const QString &path, const File &file);
QUrl url(const QString &path);

// Requests for `path` (any method) go to `handler` instead (the RTMP server's reports).
void route(const QString &path, HttpFixture::Handler handler);

// Files not added by path are looked up here (the object store's uploads).
void setLookup(std::function<std::optional<File>(const QString &path)> lookup);

// The answer to a request for `file`: the whole file, or with ranges on and a usable
// "Range" header the part (206), or 416 for a range that starts past the end.
HttpFixture::Response answer(const HttpFixture::Request &request, const File &file, bool byteRanges);

} // namespace DemoFiles
