/*
 * Maps a replay record to and from JSON and works out the file its download is kept in. One shared
 * table pairs the JSON keys with members, with a stricter reader for some of the texts. The file
 * name joins the cleaned title, the room number and the extension, is cut to a byte limit, and is
 * accepted only if it lies directly in the download folder.
 */
#include "ReplayInfo.h"

#include "DataRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Texts are taken only from JSON strings (a number is not a title or an address).
ZNModelTable<ReplayInfo> &text(ZNModelTable<ReplayInfo> &table, const char *name, QString ReplayInfo::*member)
{
    return table.custom(
        name, {},
        [member](ReplayInfo &m, const QJsonValue &v) {
            // A value of another type is refused before the assignment, so the member keeps what
            // it had.
            if (!v.isString())
                return false;
            m.*member = v.toString();
            return true;
        },
        [member](const ReplayInfo &m) { return ZNModelCodec<QString>::write(m.*member); });
}

} // namespace

const ZNModelTable<ReplayInfo> &ReplayInfo::modelTable()
{
    using M = ReplayInfo;
    // Built once, on the first call; the returned reference stays valid for the life of the
    // program.
    static const auto table = [] {
        ZNModelTable<M> t;
        t.field("qcloudFileID", &M::qcloudFileID)
            .field("roomID", &M::roomID)
            .field("beginTime", &M::beginTime)
            .field("endTime", &M::endTime);
        text(t, "coverUrl", &M::coverUrl);
        text(t, "picUrl", &M::picUrl);
        t.field("closeTime", &M::closeTime).field("horizontal", &M::horizontal).field("addtime", &M::addtime);
        text(t, "replayUrl", &M::replayUrl);
        t.field("concatFlag", &M::concatFlag).field("replayCnt", &M::replayCnt);
        text(t, "nick", &M::nick);
        t.field("createTime", &M::createTime).field("uID", &M::uID);
        text(t, "title", &M::title);
        t.field("duration", &M::duration).field("id", &M::id).field("liveType", &M::liveType);
        text(t, "oldReplayUrl", &M::oldReplayUrl);
        t.field("status", &M::status).field("coverID", &M::coverID);
        return t;
    }();
    return table;
}


namespace {

// A file name may hold no NUL or other control character and no slash.
QString cleanedNamePart(const QString &text)
{
    // For example, "a/b" becomes "a-b", while a tab or line break is dropped without a
    // replacement.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('/'))
            out.append(QLatin1Char('-'));
        else if (c.category() != QChar::Other_Control)
            out.append(c);
    }
    return out;
}

// The longest start of `text` whose UTF-8 form fits `bytes` (never a split character).
QString fittingStart(const QString &text, qsizetype bytes)
{
    if (bytes <= 0)
        return {};
    if (text.toUtf8().size() <= bytes)
        return text;
    // With a limit of 2 bytes, "aéb" gives "a": the "a" takes 1 byte and "é" would bring the total
    // to 3.
    QString out;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is two QChars but one character, so both halves are measured and copied
        // together.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(i, n).toUtf8().size();
        if (used + size > bytes)
            break;
        out.append(text.mid(i, n));
        used += size;
        i += n;
    }
    return out;
}

} // namespace

std::optional<QString> ReplayInfo::localFilePath() const
{
    QString extension = QStringLiteral("mp4");
    const QUrl url(replayUrl, QUrl::StrictMode);
    // The suffix is taken from the path alone, so a query after the file name does not end up in
    // it; mp4 stands for an empty or invalid address.
    if (!replayUrl.isEmpty() && url.isValid())
        extension = QFileInfo(url.path()).suffix();
    const QString folder = DataRoot::downloadRoot();
    if (folder.isEmpty())
        return std::nullopt;
    const QString tail = cleanedNamePart(QStringLiteral("-%1.%2").arg(roomID).arg(extension));
    // The tail is measured first because its room number tells replays with the same title apart;
    // the title gets the bytes left over. Room 12 with mp4 gives "-12.mp4", 7 bytes, leaving the
    // limit less 7.
    const qsizetype tailBytes = tail.toUtf8().size();
    QString name;
    // A very long suffix can fill the limit alone; the title is then left out and the tail itself
    // is cut.
    if (tailBytes > kMaxFileNameBytes)
        name = fittingStart(tail, kMaxFileNameBytes);
    else
        name = fittingStart(cleanedNamePart(title), kMaxFileNameBytes - tailBytes) + tail;
    const QString path = DataRoot::resolveInside(folder, name);
    // The parent must be the download folder itself, so a name that resolves elsewhere, even into
    // a subfolder, gives no path.
    if (path.isEmpty() || QFileInfo(path).absolutePath() != QDir::cleanPath(QDir(folder).absolutePath()))
        return std::nullopt;
    return path;
}
