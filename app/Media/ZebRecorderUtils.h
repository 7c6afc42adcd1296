#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Checks, measures and joins recorded MP4 files. Joining remuxes the segments end to end
// with stream copy (no re-encoding) into a temporary file that replaces the target only
// when it is complete. Names joined to a folder must be plain file names inside it.
class ZebRecorderUtils
{
public:
    // Path of the merged file (none when nothing usable was written) and its duration in
    // seconds; called on a worker thread.
    using Completion = std::function<void(const std::optional<QString> &path, double duration)>;

    ZebRecorderUtils() = delete;

    // The file has a video track with at least one frame and, when `requireAudio`, an
    // audio track with at least one packet.
    static bool checkMp4FileValid(const QString &path, bool requireAudio = true);
    // Total duration in seconds of the named files in `folder` that exist and can be read.
    static double obtainDurationWithMp4s(const QStringList &names, const QString &folder);
    // Joins the named files of `folder` in order into `target`: missing names are skipped,
    // an unreadable file ends the list (what came before is merged), a file without video
    // or audio fails the merge. Asynchronous; the completion gets the target and the total
    // duration, or no path and 0 when the merge failed.
    static void mergeMp4s(const QStringList &names, const QString &folder, const QString &target,
                          Completion completion);
    // Joins "<name>-0.mp4", "<name>-1.mp4", … of the caches folder (up to the first missing
    // index) into "<name>.mp4" there, with "<name>.aac" laid under it from time zero when it
    // exists. The completion gets the result path and 0.0, or no path when it failed.
    static void mergeMP4(const QString &name, Completion completion);

    // A name that may be joined to a folder: no separators, "..", NUL or control characters.
    static bool isSafeName(const QString &name);
    // `folder`/`name` when the name is safe and the result stays inside the folder.
    static std::optional<QString> pathInFolder(const QString &folder, const QString &name);
};
