/*
 * Turns the service's loosely typed map into plain figures and formats a reward amount for
 * display.
 */
#include "Live/LiveStatInfo.h"

#include "Kit/Json/IntFormatterTransform.h"

#include <QJsonValue>

LiveStatInfo LiveStatInfo::fromMap(const QVariantMap &data)
{
    const IntFormatterTransform transform;
    auto read = [&](const char *key) {
        return transform.read(QJsonValue::fromVariant(data.value(QLatin1String(key)))).value_or(0);
    };
    LiveStatInfo info;
    info.viewCnt = read("viewCnt");
    info.rewardCnt = read("rewardCnt");
    info.likeCnt = read("likeCnt");
    info.flowerCnt = read("flowerCnt");
    info.enrolmentCnt = read("enrolmentCnt");
    return info;
}

QString LiveStatInfo::prizeText(qint64 rewardCnt)
{
    // Whole yuan are shown without decimals, so 0 gives "¥0", while 1205 takes the other way and
    // gives "¥12.05".
    if (rewardCnt % 100 == 0)
        return QStringLiteral("¥%1").arg(rewardCnt / 100);
    return QStringLiteral("¥") + QString::number(double(rewardCnt) / 100.0, 'f', 2);
}
