/*
 * Turns the JSON of a live class's comments and pushes into plain structs, and turns one comment
 * into the text shown for it. The fromJson methods start from a default-built struct, and their
 * numbers and texts go through small read helpers that write a field only when the value converts.
 * For display, attributedLine() takes the wording from displayedContent(), which runs
 * decodeUnicodeEscapes() on the raw content, and then adds coloured segments to a fresh document.
 * Nothing here keeps state between calls.
 */
#include "Live/Barrage/ZebBarrageModels.h"

#include "Kit/Json/Int64FormatterTransform.h"
#include "Kit/Json/IntFormatterTransform.h"
#include "Kit/ZebColors.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QJsonArray>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace {

// Writes the field only when the transform yields a value, so the caller's start value is what
// survives otherwise.
void readInt(const QJsonObject &json, const char *key, qint64 &field)
{
    if (const auto v = IntFormatterTransform().read(json.value(QLatin1String(key))))
        field = *v;
}

void readInt64(const QJsonObject &json, const char *key, qint64 &field)
{
    if (const auto v = Int64FormatterTransform().read(json.value(QLatin1String(key))))
        field = *v;
}

void readText(const QJsonObject &json, const char *key, QString &field)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isString())
        field = v.toString();
}

// An entry that is not an object becomes an empty one instead of being skipped, so the result has
// as many elements as the array, and the callers map such an entry to a struct of defaults. A
// value that is not an array gives an empty list.
QList<QJsonObject> objectsOf(const QJsonValue &value)
{
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array)
        out.append(item.isObject() ? item.toObject() : QJsonObject());
    return out;
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; both letter cases count.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The unit of the escape starting at `i` ("\uXXXX"), or no value.
std::optional<char16_t> escapeAt(const QString &text, qsizetype i)
{
    // The length check has to come first because it guards the at() calls. It also covers a start
    // beyond the end, which happens when the caller looks for a second escape after one that
    // closes the text.
    if (i + 6 > text.size() || text.at(i) != QLatin1Char('\\') || text.at(i + 1) != QLatin1Char('u'))
        return std::nullopt;
    int value = 0;
    for (int k = 2; k < 6; ++k) {
        const int d = hexDigit(text.at(i + k));
        if (d < 0)
            return std::nullopt;
        // Four digits make at most 0xFFFF, so the value fits one UTF-16 unit. 4F60 runs through 4,
        // 79, 1270 and 20320.
        value = value * 16 + d;
    }
    return char16_t(value);
}

QFont lineFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    return font;
}

// Inserts at the cursor, which moves on behind the text, so successive calls build the line from
// left to right. If hexColor gives no colour, the palette's text colour is used.
void appendSegment(QTextCursor &cursor, const QString &text, const char *colour)
{
    QTextCharFormat format;
    format.setFont(lineFont());
    if (const auto c = hexColor(QLatin1String(colour)))
        format.setForeground(*c);
    else
        format.setForeground(QGuiApplication::palette().text());
    cursor.insertText(text, format);
}

} // namespace

QString BarrageText::decodeUnicodeEscapes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const auto unit = escapeAt(text, i);
        if (!unit) {
            out.append(text.at(i));
            ++i;
            continue;
        }
        // A high surrogate is decoded only together with a low one in the very next escape: D83D
        // followed by DE00 uses up 12 characters and yields two units. Otherwise control falls to
        // the end of the loop body, which copies this one escape; the next is then judged on its
        // own.
        if (QChar::isHighSurrogate(*unit)) {
            const auto low = escapeAt(text, i + 6);
            if (low && QChar::isLowSurrogate(*low)) {
                out.append(QChar(*unit));
                out.append(QChar(*low));
                i += 12;
                continue;
            }
        } else if (!QChar::isLowSurrogate(*unit)) {
            out.append(QChar(*unit));
            i += 6;
            continue;
        }
        // A lone surrogate: keep the escape as written.
        out.append(text.mid(i, 6));
        i += 6;
    }
    return out;
}

BarrageGiftConten BarrageGiftConten::fromJson(const QJsonObject &json)
{
    BarrageGiftConten g;
    readText(json, "name", g.name);
    readText(json, "iconUrl", g.iconUrl);
    readText(json, "animateUrl", g.animateUrl);
    return g;
}

Barrage Barrage::fromJson(const QJsonObject &json)
{
    Barrage b;
    readInt(json, "commentID", b.commentID);
    readInt(json, "liked", b.liked);
    readInt64(json, "roomID", b.roomID);
    readInt(json, "fileType", b.fileType);
    readInt(json, "issue", b.issue);
    readInt(json, "operator", b.bOperator);
    readInt(json, "duration", b.duration);
    readInt(json, "status", b.status);
    readInt(json, "type", b.type);
    readText(json, "nick", b.nick);
    readInt(json, "addtime", b.addtime);
    readText(json, "role", b.role);
    readInt(json, "giftID", b.giftID);
    readInt64(json, "uID", b.uID);
    readInt(json, "giftNum", b.giftNum);
    readInt(json, "id", b.id);
    // Without a gift object the optional stays empty, which differs from a gift whose texts are
    // all empty.
    const QJsonValue gift = json.value(QLatin1String("gift"));
    if (gift.isObject())
        b.gift = BarrageGiftConten::fromJson(gift.toObject());
    readInt(json, "likeCnt", b.likeCnt);
    readText(json, "fileUrl", b.fileUrl);
    readInt(json, "parentID", b.parentID);
    readText(json, "position", b.position);
    const QJsonValue content = json.value(QLatin1String("content"));
    if (content.isString())
        b.content = content.toString();
    readText(json, "userpic", b.userpic);
    return b;
}

QString Barrage::displayedContent() const
{
    if (isFlowers())
        return QStringLiteral("送出 鲜花 ");
    QString text;
    if (content) {
        text = *content;
        QString decoded = BarrageText::decodeUnicodeEscapes(text);
        // Each decoded escape shortens the text (6 characters to 1, or 12 to 2), so a different
        // size means that something was decoded. Only then are spaces removed: "hi " followed by
        // one escape goes from 9 characters to 4 and ends with 3, while "hi there" keeps its
        // space.
        if (decoded.size() != text.size()) {
            decoded.remove(QLatin1Char(' '));
            text = decoded;
        }
    }
    if (isReward())
        return QStringLiteral("赞赏 ￥") + text + QLatin1Char(' ');
    return text;
}

std::unique_ptr<QTextDocument> Barrage::attributedLine() const
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(lineFont());
    QTextOption option = doc->defaultTextOption();
    // Lets a long run without spaces, such as a link, break inside the row instead of running past
    // its edge.
    option.setWrapMode(QTextOption::WrapAnywhere);
    doc->setDefaultTextOption(option);

    QTextCursor cursor(doc.get());
    QTextBlockFormat block;
    block.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);

    if (!role.isEmpty() && role != QStringLiteral("用户"))
        appendSegment(cursor, QLatin1Char('[') + role + QLatin1Char(']'), "516F9C");
    appendSegment(cursor, nick + QStringLiteral(": "), "909199");
    const QString shown = displayedContent();
    if (!shown.isEmpty())
        appendSegment(cursor, shown, "303033");
    return doc;
}

BarrageArray BarrageArray::fromJson(const QJsonObject &json)
{
    BarrageArray a;
    for (const QJsonObject &item : objectsOf(json.value(QLatin1String("data"))))
        a.data.append(Barrage::fromJson(item));
    return a;
}

BarragePush BarragePush::fromJson(const QJsonObject &json)
{
    BarragePush p;
    readInt(json, "type", p.type);
    // The payload is kept as an unparsed object; data of another kind leaves it empty.
    const QJsonValue data = json.value(QLatin1String("data"));
    if (data.isObject())
        p.data = data.toObject();
    return p;
}

BarragePushArray BarragePushArray::fromJson(const QJsonObject &json)
{
    BarragePushArray a;
    for (const QJsonObject &item : objectsOf(json.value(QLatin1String("data"))))
        a.data.append(BarragePush::fromJson(item));
    return a;
}

BarrageOnlineInfo BarrageOnlineInfo::fromJson(const QJsonObject &json)
{
    BarrageOnlineInfo o;
    readInt(json, "roomID", o.roomID);
    readInt(json, "addtime", o.addtime);
    readText(json, "nick", o.nick);
    // Read apart from the others because the field is optional: no value stays distinct from 0.
    if (const auto v = IntFormatterTransform().read(json.value(QLatin1String("bio"))))
        o.bio = *v;
    readInt(json, "uID", o.uID);
    readInt(json, "viewCnt", o.viewCnt);
    readInt(json, "role", o.role);
    readInt(json, "onlineCnt", o.onlineCnt);
    readInt(json, "enrolmentCnt", o.enrolmentCnt);
    readInt(json, "a", o.a);
    readText(json, "userpic", o.userpic);
    return o;
}

BarrageGiftInfo BarrageGiftInfo::fromJson(const QJsonObject &json)
{
    BarrageGiftInfo g;
    readInt64(json, "roomID", g.roomID);
    readText(json, "role", g.role);
    readText(json, "nick", g.nick);
    readInt(json, "liked", g.liked);
    readInt64(json, "uID", g.uID);
    readInt(json, "giftID", g.giftID);
    readText(json, "position", g.position);
    readInt(json, "pictureID", g.pictureID);
    readInt(json, "id", g.id);
    readText(json, "pictureUrl", g.pictureUrl);
    return g;
}
