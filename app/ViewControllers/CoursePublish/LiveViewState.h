#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Everything the live window shows of its session, as one value: the session fills it in from
// its state and hands it to the screen, which shows exactly this and nothing else of the
// session. Colours are "#RRGGBB" texts.
struct LiveViewState {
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

    // The discussion button's count of people online.
    qint64 online = 0;

    friend bool operator==(const LiveViewState &, const LiveViewState &) = default;
};
