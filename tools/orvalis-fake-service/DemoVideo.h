#pragma once

#include <QString>
#include <QUrl>

class HttpFixture;
class QObject;

// The demo replay's video: a short clip made by the ffmpeg program at start-up and served
// over HTTP on 127.0.0.1, so that the player has something real to play.
namespace DemoVideo {

// Makes the clip in `folder` and serves it; returns its address, or an empty one (with
// `error` set) when the clip cannot be made or served.
QUrl start(HttpFixture &server, const QString &folder, QString *error);

} // namespace DemoVideo
