#include "ReplayInfo.h"

#include "DataRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

const ZNModelTable<ReplayInfo> &ReplayInfo::modelTable()
{
    using M = ReplayInfo;
    static const auto table = ZNModelTable<M>()
                                  .field("qcloudFileID", &M::qcloudFileID)
                                  .field("roomID", &M::roomID)
                                  .field("beginTime", &M::beginTime)
                                  .field("endTime", &M::endTime)
                                  .field("coverUrl", &M::coverUrl)
                                  .field("picUrl", &M::picUrl)
                                  .field("closeTime", &M::closeTime)
                                  .field("horizontal", &M::horizontal)
                                  .field("addtime", &M::addtime)
                                  .field("replayUrl", &M::replayUrl)
                                  .field("concatFlag", &M::concatFlag)
                                  .field("replayCnt", &M::replayCnt)
                                  .field("nick", &M::nick)
                                  .field("createTime", &M::createTime)
                                  .field("uID", &M::uID)
                                  .field("title", &M::title)
                                  .field("duration", &M::duration)
                                  .field("id", &M::id)
                                  .field("liveType", &M::liveType)
                                  .field("oldReplayUrl", &M::oldReplayUrl)
                                  .field("status", &M::status)
                                  .field("coverID", &M::coverID);
    return table;
}

std::optional<QString> ReplayInfo::localFilePath() const
{
    QString extension = QStringLiteral("mp4");
    const QUrl url(replayUrl, QUrl::StrictMode);
    if (!replayUrl.isEmpty() && url.isValid())
        extension = QFileInfo(url.path()).suffix();
    const QString folder = DataRoot::downloadRoot();
    if (folder.isEmpty())
        return std::nullopt;
    QString stem = title;
    stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString name = QStringLiteral("%1-%2.%3").arg(stem).arg(roomID).arg(extension);
    return QDir(folder).filePath(name);
}
