#pragma once

#include <QString>

#include <functional>

class QObject;

// The demo replay's video: a short clip made by the ffmpeg program in the background, so
// that the service answers while it is being made, and then served by the demo's file server.
namespace DemoVideo {

// How long the clip is.
constexpr int kSeconds = 20;

// Starts ffmpeg making the clip at `path`. `done` runs on the calling thread once it ended:
// with an empty text when the clip is there, else with what went wrong. The process belongs
// to `owner`: destroying the owner ends it, and it also ends when this program dies in any
// way (the kernel sends it SIGKILL), so no ffmpeg outlives the service.
void make(const QString &path, QObject *owner, std::function<void(const QString &error)> done);

} // namespace DemoVideo
