#pragma once

#include <QLatin1String>

// Names of the notifications the application posts on NotificationCenter::defaultCenter()
// (the service connection library's own are in ZNNotificationNames.h). Each one is written
// here only, so a poster and its observers cannot drift apart by a letter.

// The main window's live course lists reload their courses from the service.
inline constexpr QLatin1String ZebNotificationMainShouldReloadData{"msg.main.should.reload.data"};
// The main window's recorded course lists reload their courses from the service.
inline constexpr QLatin1String ZebNotificationMainRecordShouldReloadData{"msg.main.record.should.reload.data"};
// The replay list reloads its replays.
inline constexpr QLatin1String ZebNotificationReplayListShouldReload{"msg.replay.list.should.reload"};
// The service refused the start of a test course.
inline constexpr QLatin1String ZebNotificationCoursePlayLiveStartFailed{"msg.course.play.live.start.failed"};
// The publisher's microphone, or the number of microphones, changed.
inline constexpr QLatin1String ZebNotificationRtmpPusherAudioChanged{"msg.zeb.RtmpPusherAudioChanged"};
inline constexpr QLatin1String ZebNotificationRtmpPusherAudioCountChanged{"msg.zeb.RtmpPusherAudioCountChanged"};
// An in-window notification card to show (details: {"info": the card}).
inline constexpr QLatin1String ZebNotificationUserNotification{"Zeb.Cast.Mac.ZebUserNotification"};
