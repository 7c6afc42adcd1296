#pragma once

#include "Common/ZNModel.h"

#include <QString>

#include <memory>
#include <optional>

// One replay (the recording of a past live) as the service describes it. Each field is read
// from the JSON key of its own name; numbers sent as text are accepted, and a value that
// cannot be read leaves the field at its default.
struct ReplayInfo : ZNModel<ReplayInfo> {
    qint64 qcloudFileID = 0;
    qint64 roomID = 0;
    qint64 beginTime = 0;
    qint64 endTime = 0;
    QString coverUrl;
    QString picUrl;
    qint64 closeTime = 0;
    qint64 horizontal = 0;
    qint64 addtime = 0;
    QString replayUrl;
    qint64 concatFlag = 0;
    qint64 replayCnt = 0;
    QString nick;
    qint64 createTime = 0;
    qint64 uID = 0;
    QString title;
    float duration = 0;
    qint64 id = 0;
    qint64 liveType = 0;
    QString oldReplayUrl;
    qint64 status = 0;
    qint64 coverID = 0;

    static const ZNModelTable<ReplayInfo> &modelTable();

    // The longest name of a downloaded video, in UTF-8 bytes: room for the ".part" suffix of
    // the file being written within the file system's 255.
    static constexpr qsizetype kMaxFileNameBytes = 250;

    // The path of the replay's downloaded video, directly in the download folder:
    // "<title>-<roomID>.<extension>", the extension being replayUrl's when it names a video
    // container or playlist (mp4, m4v, mov, flv, mkv, webm, avi, ts, m3u8; lower case), else
    // "mp4". Slashes become hyphens, NUL and other control characters are dropped, leading
    // dots, hyphens and blanks of the title are dropped (the name stays visible; an empty
    // title gives "<roomID>.<extension>"), and the title is shortened (never inside a
    // character) so that the name fits kMaxFileNameBytes. None when there is no download
    // folder or the name would not name a file directly inside it.
    std::optional<QString> localFilePath() const;
};

using ReplayInfoPtr = std::shared_ptr<ReplayInfo>;
