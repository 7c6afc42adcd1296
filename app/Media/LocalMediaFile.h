#pragma once

#include <QString>

// Whether a file on this machine is a video the application may keep or play: one file in a
// container whose reader never opens another file or address, holding at least one audio or
// video track. The content decides, never the name: libavformat reads it with the file
// protocol alone and refuses, before reading any further, every format but the containers
// below. A playlist, a concat script or an image sequence names other files and addresses,
// and a player handed one follows them with no rule at all (Qt's backend opens what it is
// given with every protocol and format allowed), so such a file is never kept nor played.
//
// Reads the file: call it on a worker thread.
namespace LocalMediaFile {

// The container formats accepted, as libavformat names them.
inline constexpr const char *kContainerFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,flv,mpegts";

struct Verdict {
    bool playable = false;
    QString problem; // for the user, when it is not playable
    QString detail;  // for the log: what the reader found
};

Verdict check(const QString &path);

} // namespace LocalMediaFile
