/*
 * Computes a room's replays on request instead of storing them. The shared state holds just the
 * clip and the changes made by clients: the deleted ids and the new titles, which are laid over
 * the computed entries. Until setVideo() has given a valid URL the list is empty, and deleting or
 * renaming fails. Changes last as long as the process.
 */
#include "DemoReplays.h"

#include "DemoData.h"
#include "DemoReply.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace DemoReplays {

namespace {

using namespace DemoReply;

constexpr int kPerCourse = 3;

// Both containers are keyed by replay id, not by room.
struct ReplaysState {
    QUrl video;
    int seconds = 0;
    QSet<qint64> deleted;
    QHash<qint64, QString> titles; // renamed replays
};

ReplaysState &state()
{
    static ReplaysState s;
    return s;
}

// Replay k (1 to 3) of a room: id roomID * 10 + k, recorded k weeks ago at 19:00.
QJsonObject replay(qint64 roomID, int k)
{
    // Room 4001 with k 2 gives 40012. exists() gets k back as the last digit, so kPerCourse has to
    // stay below 10.
    const qint64 id = roomID * 10 + k;
    // Counted from today in local time, so the dates move along with the calendar; k 1 is the most
    // recent.
    QDateTime begin(QDate::currentDate().addDays(-7 * k), QTime(19, 0));
    const qint64 start = begin.toSecsSinceEpoch();
    // A renamed title wins over the default. The defaults number the lectures from the oldest: k 3
    // is lecture 1, k 2 is lecture 2, and k 1 has the plain title.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("roomID"), roomID},
                       {QStringLiteral("title"), state().titles.value(id, k == 1 ? QStringLiteral("演示回放")
                                                                               : QStringLiteral("演示回放 · 第%1讲").arg(kPerCourse + 1 - k))},
                       {QStringLiteral("replayUrl"), state().video.toString()},
                       {QStringLiteral("coverUrl"), DemoData::coverUrl(roomID)},
                       {QStringLiteral("duration"), state().seconds},
                       {QStringLiteral("beginTime"), start},
                       {QStringLiteral("endTime"), start + state().seconds},
                       {QStringLiteral("addtime"), start + state().seconds},
                       {QStringLiteral("createTime"), start + state().seconds},
                       {QStringLiteral("nick"), DemoData::teacherNick()},
                       {QStringLiteral("uID"), 10001},
                       {QStringLiteral("liveType"), 1},
                       {QStringLiteral("replayCnt"), 3 + k * 5},
                       {QStringLiteral("horizontal"), 1},
                       {QStringLiteral("status"), 1}};
}

std::optional<FakeCourseService::Answer> list(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 roomID = integer(v.value(QStringLiteral("roomID")));
    QList<QJsonObject> all;
    if (state().video.isValid() && roomID > 0) {
        for (int k = 1; k <= kPerCourse; ++k) {
            // A deleted replay is skipped without renumbering, so the others keep their ids and
            // titles.
            if (!state().deleted.contains(roomID * 10 + k))
                all.append(replay(roomID, k));
        }
    }
    // "start" counts pages from 1.
    const qint64 limit = std::max<qint64>(1, integer(v.value(QStringLiteral("limit")), 20));
    // With three replays and limit 2, start 2 gives index 2 and a page with just the last one.
    const qint64 first = (std::max<qint64>(1, integer(v.value(QStringLiteral("start")), 1)) - 1) * limit;
    QJsonArray page;
    for (qint64 i = first; i < all.size() && i < first + limit; ++i)
        page.append(all.at(i));
    FakeCourseService::Answer answer = *success(page);
    // The total counts the replays left after deletions, before paging, so a client can tell
    // whether more pages follow.
    answer.more.insert(QStringLiteral("total"), all.size());
    return answer;
}

// The replay of that id, when it exists and is not deleted.
bool exists(qint64 id)
{
    // 40014 fails because its k is 4. Requiring more than 10 rules out ids that would belong to
    // room 0.
    const qint64 k = id % 10;
    return state().video.isValid() && id > 10 && k >= 1 && k <= kPerCourse && !state().deleted.contains(id);
}

std::optional<FakeCourseService::Answer> remove(const FakeCourseService::Request &request)
{
    const qint64 id = integer(values(request).value(QStringLiteral("id")));
    if (!exists(id))
        return failure(QStringLiteral("回放不存在"));
    // The id is only marked, and exists() then refuses it, so a second delete or a later rename
    // reports a missing replay.
    state().deleted.insert(id);
    return success();
}

std::optional<FakeCourseService::Answer> rename(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 id = integer(v.value(QStringLiteral("id")));
    const QString title = v.value(QStringLiteral("title")).toString().trimmed();
    if (!exists(id))
        return failure(QStringLiteral("回放不存在"));
    // A title of blanks alone is refused and the earlier one stays.
    if (title.isEmpty())
        return failure(QStringLiteral("请填写回放名称"));
    state().titles.insert(id, title);
    return success();
}

} // namespace

// The clip is read when a list is built, so a new one shows in all replays from the next request
// on, with their end times following its length.
void setVideo(const QUrl &url, int seconds)
{
    state().video = url;
    state().seconds = seconds;
}

QUrl video()
{
    return state().video;
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Course.Replay.Videolist"), list},
        {QStringLiteral("Course.Replay.Delete"), remove},
        {QStringLiteral("Course.Replay.Title"), rename},
    };
}

} // namespace DemoReplays
