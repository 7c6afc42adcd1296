#include "Replays/ReplayInfo.h"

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
    QString out;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size();) {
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

// The extension of a downloaded video: the address's own when it names a video container
// (or a stream's playlist), else "mp4" (the address is the service's, and a file manager opens files by extension).
QString videoExtensionOf(const QString &replayUrl)
{
    static const QStringList videoExtensions{QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                             QStringLiteral("flv"), QStringLiteral("mkv"), QStringLiteral("webm"),
                                             QStringLiteral("avi"), QStringLiteral("ts"), QStringLiteral("m3u8")};
    const QUrl url(replayUrl, QUrl::StrictMode);
    if (replayUrl.isEmpty() || !url.isValid())
        return QStringLiteral("mp4");
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    return videoExtensions.contains(extension) ? extension : QStringLiteral("mp4");
}

// A name that starts with a dot is hidden, one that starts with a hyphen reads as an option:
// the title's start loses both (and blanks).
QString visibleStart(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size()
           && (text.at(i) == QLatin1Char('.') || text.at(i) == QLatin1Char('-') || text.at(i).isSpace()))
        ++i;
    return text.mid(i);
}

} // namespace

std::optional<QString> ReplayInfo::localFilePath() const
{
    const QString extension = videoExtensionOf(replayUrl);
    const QString folder = DataRoot::downloadRoot();
    if (folder.isEmpty())
        return std::nullopt;
    const QString stem = visibleStart(cleanedNamePart(title));
    const QString tail = (stem.isEmpty() ? QString() : QStringLiteral("-"))
                         + QStringLiteral("%1.%2").arg(roomID).arg(extension);
    const qsizetype tailBytes = tail.toUtf8().size();
    QString name;
    if (tailBytes > kMaxFileNameBytes)
        name = fittingStart(tail, kMaxFileNameBytes);
    else
        name = fittingStart(stem, kMaxFileNameBytes - tailBytes) + tail;
    const QString path = DataRoot::resolveInside(folder, name);
    if (path.isEmpty() || QFileInfo(path).absolutePath() != QDir::cleanPath(QDir(folder).absolutePath()))
        return std::nullopt;
    return path;
}
