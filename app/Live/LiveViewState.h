#pragma once

#include "Course/ZebCourseDefines.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// Everything the live window shows of its session, as one value: the session fills it in from
// its state and hands it to the screen, which shows exactly this and nothing else of the
// session. Colours are "#RRGGBB" texts.
struct LiveViewState {
    // The course goes live from this window. A recorded course does not: its window is a
    // whiteboard, without the live, share, microphone and audience controls, the avatar
    // column and the discussion window.
    bool liveOffered = true;

    // The live button: its picture (an animation for the moving ones), title and colour.
    QString controlAsset = QStringLiteral("cp_live_stop");
    bool controlAnimated = false;
    QString controlTitle = QStringLiteral("未直播");
    QString controlColor = QStringLiteral("#303033");
    bool previewEnabled = true;

    // The live clock beside the button: red while live.
    QString duration = QStringLiteral("00:00:00");
    QString durationColor = QStringLiteral("#303033");

    // The network badge, shown while this client publishes.
    bool badgeShown = false;
    QString badgeText = QStringLiteral("网络：优");
    QString badgeColor = QStringLiteral("#1BDC28");

    // What lies over the board: the start's "3-2-1" under a white mask, or the pause card with
    // the pause allowance.
    enum class Card { none, countdown, pause };
    Card card = Card::none;
    QString countdown = QStringLiteral("3");
    QString pauseText = QStringLiteral("直播暂停中...");
    QString pauseTime;

    // "正在尝试恢复直播..." while a resume asked for looks at the teacher list.
    bool resuming = false;
    // The reconnect banner over the screen.
    std::optional<QString> banner;
    // A pause or stop the teacher asked for that the service has not confirmed: the session
    // keeps telling the service, and the window's close waits for it.
    std::optional<QString> unconfirmed;

    // The discussion button's count of people online.
    qint64 online = 0;

    // The window's title, and the course title and organisation written on the board.
    QString windowTitle;
    QString boardTitle;
    QString organization;
    // The course's share picture on the board; none shows nothing.
    std::optional<QImage> shareQRCode;

    // The avatar column: each teacher with a picture, in the teacher list's order. Online
    // teachers show (the host on top), the others do not.
    struct Avatar {
        QString url;
        bool online = false;
        bool host = false;
        friend bool operator==(const Avatar &, const Avatar &) = default;
    };
    QList<Avatar> avatars;

    // The room's live status, as the watch view is told it.
    CourseLiveStatusCommand liveStatus = CourseLiveStatusCommand::none;

    friend bool operator==(const LiveViewState &, const LiveViewState &) = default;
};
