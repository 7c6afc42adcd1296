#pragma once

#include <QString>
#include <QVariantMap>

// The audience figures of one live room, as the service counts them. Every figure is read
// leniently (a number or a numeric text); a missing or unreadable one stays 0.
struct LiveStatInfo {
    qint64 viewCnt = 0;
    qint64 rewardCnt = 0; // rewards in hundredths of a yuan
    qint64 likeCnt = 0;
    qint64 flowerCnt = 0;
    qint64 enrolmentCnt = 0;

    static LiveStatInfo fromMap(const QVariantMap &data);

    // The reward in yuan: "¥2" for 200, "¥1.50" for 150.
    static QString prizeText(qint64 rewardCnt);
};
