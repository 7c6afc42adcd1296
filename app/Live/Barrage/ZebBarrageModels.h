#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QTextDocument;

// The audience's lines and the room events of a live class, mapped leniently from the
// service's JSON: a number may come as a number or as numeric text, a value that does not
// convert leaves the field at its start value, and mapping never fails.

struct BarrageGiftConten {
    QString name;
    QString iconUrl;
    QString animateUrl;

    static BarrageGiftConten fromJson(const QJsonObject &json);
};

// One line of the barrage. A line whose `type` is 1 and `issue` 2 is a paid reward whose
// `content` holds the amount; a line whose `type` is 2 is a flowers gift.
struct Barrage {
    qint64 commentID = 0;
    qint64 liked = 0;
    qint64 roomID = 0;
    qint64 fileType = 1;
    qint64 issue = 0;
    qint64 bOperator = 0;
    qint64 duration = 0;
    qint64 status = 1;
    qint64 type = 0;
    QString nick;
    qint64 addtime = 0;
    QString role;
    qint64 giftID = 0;
    qint64 uID = 0;
    qint64 giftNum = 0;
    qint64 id = 0;
    std::optional<BarrageGiftConten> gift;
    qint64 likeCnt = 0;
    QString fileUrl;
    qint64 parentID = 0;
    QString position;
    std::optional<QString> content;
    QString userpic;

    static Barrage fromJson(const QJsonObject &json);

    bool isReward() const { return type == 1 && issue == 2; }
    bool isFlowers() const { return type == 2; }
    // Rows of rewards and gifts show an icon instead of running text.
    bool isGiftRow() const { return isReward() || isFlowers(); }

    // The styled line: "[role]" (unless the role is empty or "用户"), "nick: ", then the
    // content, each segment in its own colour. The audience's texts are inserted as plain
    // text, never interpreted as markup.
    std::unique_ptr<QTextDocument> attributedLine() const;
    // The content as the line shows it (escapes decoded, reward and flowers wording).
    QString displayedContent() const;
};

struct BarrageArray {
    QList<Barrage> data;
    static BarrageArray fromJson(const QJsonObject &json);
};

struct BarragePush {
    qint64 type = 0;
    QJsonObject data;
    static BarragePush fromJson(const QJsonObject &json);
};

struct BarragePushArray {
    QList<BarragePush> data;
    static BarragePushArray fromJson(const QJsonObject &json);
};

// Payload of the online-count pushes (users entering and leaving).
struct BarrageOnlineInfo {
    qint64 roomID = 0;
    qint64 addtime = 0;
    QString nick;
    std::optional<qint64> bio;
    qint64 uID = 0;
    qint64 viewCnt = 0;
    qint64 role = 0;
    qint64 onlineCnt = 0;
    qint64 enrolmentCnt = 0;
    qint64 a = 0;
    QString userpic;

    static BarrageOnlineInfo fromJson(const QJsonObject &json);
};

// Payload of the gift push.
struct BarrageGiftInfo {
    qint64 roomID = 0;
    QString role;
    QString nick;
    qint64 liked = 0;
    qint64 uID = 0;
    qint64 giftID = 0;
    QString position;
    qint64 pictureID = 0;
    qint64 id = 0;
    QString pictureUrl;

    static BarrageGiftInfo fromJson(const QJsonObject &json);
};

namespace BarrageText {
// Turns every backslash-u escape of four hexadecimal digits into its UTF-16 unit; escaped
// surrogate pairs thus become one character. An escape of a lone surrogate is kept as
// written, so the result is always well-formed text.
QString decodeUnicodeEscapes(const QString &text);
} // namespace BarrageText
