/*
 * Keeps the line list of one live room and tells two delegates what changes in it. fetchBarrages
 * opens a room by storing its id and starting a new generation; the answer comes back through
 * historyAnswered or historyTimedOut, which check both values before they act, and the outcome is
 * reported on a later event-loop turn. Meanwhile serverPush appends pushed lines to the same list
 * and calls the delegates directly. After closeRoom the room id is 0, so pushes change nothing
 * until the next fetch.
 */
#include "Live/Barrage/ZebCourseBarrageManager.h"

#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "Kit/Json/Int64FormatterTransform.h"

#include <QJsonObject>
#include <QSet>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBarrage, "orvalis.live.barrage")

namespace {
// A history request that timed out is asked this many times in all.
constexpr int kHistoryAttempts = 2;
} // namespace

ZebCourseBarrageManager &ZebCourseBarrageManager::shared()
{
    // Deliberately never destroyed: pushes may still be posted while statics go away.
    static ZebCourseBarrageManager *const instance = new ZebCourseBarrageManager;
    return *instance;
}

ZebCourseBarrageManager::ZebCourseBarrageManager(QObject *parent) : QObject(parent)
{
    // The lambda holds a bare this, so the registration must not outlive the store; the destructor
    // removes it.
    NotificationCenter::defaultCenter().addObserver(this, ZNNotificationPushZebMessage,
                                                    [this](const QVariantMap &userInfo) { serverPush(userInfo); });
}

ZebCourseBarrageManager::~ZebCourseBarrageManager() { NotificationCenter::defaultCenter().removeObserver(this); }

// The raw pointer is handed out only while the QPointer beside it is still set, because m_delegate
// itself does not notice that its object was destroyed.
BarrageDelegate *ZebCourseBarrageManager::delegate() const { return m_delegateObject ? m_delegate : nullptr; }

void ZebCourseBarrageManager::setDelegate(BarrageDelegate *delegate)
{
    // A cross-cast from the delegate interface to the QObject side of the same object. A null
    // delegate gives a null object without the warning, which is how closeRoom clears it.
    QObject *object = dynamic_cast<QObject *>(delegate);
    if (delegate && !object)
        qCWarning(lcBarrage) << "barrage delegate refused: not a QObject";
    m_delegateObject = object;
    m_delegate = object ? delegate : nullptr;
}

BarrageOnlineDelegate *ZebCourseBarrageManager::onlineDelegate() const
{
    return m_onlineObject ? m_onlineDelegate : nullptr;
}

void ZebCourseBarrageManager::setOnlineDelegate(BarrageOnlineDelegate *delegate)
{
    QObject *object = dynamic_cast<QObject *>(delegate);
    if (delegate && !object)
        qCWarning(lcBarrage) << "online delegate refused: not a QObject";
    m_onlineObject = object;
    m_onlineDelegate = object ? delegate : nullptr;
}

void ZebCourseBarrageManager::fetchBarrages(qint64 roomID)
{
    m_barrages.clear();
    m_droppedLines = 0;
    m_roomID = roomID;
    m_historyFailed = false;
    // From here on, answers and queued reports that carry an older number are ignored, even when
    // the same room is fetched again.
    ++m_generation;
    requestHistory(roomID, m_generation, 1);
}

// Unlike fetchBarrages, this keeps the lines and the dropped-line count, so the rows on show stay
// valid while the new answer is awaited.
void ZebCourseBarrageManager::reloadHistory()
{
    if (m_roomID == 0)
        return;
    m_historyFailed = false;
    ++m_generation;
    requestHistory(m_roomID, m_generation, 1);
}

void ZebCourseBarrageManager::requestHistory(qint64 roomID, quint64 generation, int attempt)
{
    // The request may outlast the store, so the callbacks go through a weak pointer. They also
    // carry the room and generation they were asked for, to be compared on arrival.
    QPointer<ZebCourseBarrageManager> self(this);
    ZNAPIHelper::getWallMessageListRoomID(
        QString::number(roomID),
        [self, roomID, generation](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (self)
                self->historyAnswered(roomID, generation, success, message);
        },
        [self, roomID, generation, attempt](const ZNRequestItem &) {
            if (self)
                self->historyTimedOut(roomID, generation, attempt);
        });
}

void ZebCourseBarrageManager::historyAnswered(qint64 roomID, quint64 generation, bool success,
                                              const QVariantMap &message)
{
    if (generation != m_generation || roomID != m_roomID) {
        qCInfo(lcBarrage) << "history answer of an earlier room dropped";
        return;
    }
    const QVariant v = message.value(QStringLiteral("v"));
    const QVariant data = v.toMap().value(QStringLiteral("data"));
    // An empty list passes this test and counts as a loaded history; a missing or differently
    // typed "data" goes the failure way.
    if (!success || v.typeId() != QMetaType::QVariantMap || data.typeId() != QMetaType::QVariantList) {
        // The list keeps the lines pushed meanwhile; an error or an unreadable answer is not an
        // empty history.
        qCWarning(lcBarrage) << "history request failed for room" << roomID << (success ? "(unreadable answer)" : "");
        reportFailed();
        return;
    }
    // The list now holds only lines pushed since the history was asked for (the teacher's own
    // come back that way too): they are newer than the history and stay after it, except those
    // the history already holds (told apart by id; a line without one is always kept).
    QList<Barrage> merged = BarrageArray::fromJson(QJsonObject::fromVariantMap(v.toMap())).data;
    // For example, a history with ids 5, 6, 7 and pushed lines with ids 7, 8, 0 merge to 5, 6, 7,
    // 8, 0: the pushed 7 is left out, and the 0 stays because it cannot be compared.
    QSet<qint64> inHistory;
    for (const Barrage &line : std::as_const(merged)) {
        if (line.id != 0)
            inHistory.insert(line.id);
    }
    for (const Barrage &line : std::as_const(m_barrages)) {
        if (line.id == 0 || !inHistory.contains(line.id))
            merged.append(line);
    }
    m_barrages = std::move(merged);
    // Trimming comes after the merge, so the limit applies to history and pushed lines together
    // and the oldest history goes first.
    dropOldestBeyond(kKeptLines);
    reportLoaded();
}

void ZebCourseBarrageManager::historyTimedOut(qint64 roomID, quint64 generation, int attempt)
{
    if (generation != m_generation || roomID != m_roomID)
        return;
    // Attempt 1 leads to attempt 2 under the same generation, so a newer fetch still overrides the
    // retry; attempt 2 ends in a failure report. An error answer is not retried.
    if (attempt < kHistoryAttempts) {
        qCInfo(lcBarrage) << "history request timed out, asking again";
        requestHistory(roomID, generation, attempt + 1);
        return;
    }
    // Without a history the pushed lines are still worth showing.
    qCWarning(lcBarrage) << "history request timed out again; showing the pushed lines";
    reportFailed();
}

void ZebCourseBarrageManager::reportFailed()
{
    m_historyFailed = true;
    tellDelegateLater([](BarrageDelegate *d) { d->didFailHistory(); });
}

void ZebCourseBarrageManager::reportLoaded()
{
    tellDelegateLater([](BarrageDelegate *d) { d->didReceivedData(true); });
}

void ZebCourseBarrageManager::tellDelegateLater(std::function<void(BarrageDelegate *)> tell)
{
    // On the next turn, and only while the history asked for then is still the current one.
    QPointer<ZebCourseBarrageManager> self(this);
    // The generation is captured now and compared at delivery, so a fetch, reload or closeRoom in
    // between cancels the report. The delegate is looked up at delivery too, so one set in the
    // meantime gets the call.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [self, generation, tell = std::move(tell)] {
            if (self && self->m_generation == generation)
                if (auto *d = self->delegate())
                    tell(d);
        },
        Qt::QueuedConnection);
}

void ZebCourseBarrageManager::postBarrage(const QString &content, qint64 roomID, PostFinished finished)
{
    if (!finished) {
        ZNAPIHelper::livePostBarrage(content, QString::number(roomID), {}, {});
        return;
    }
    // Both callbacks need the same callable, of which only one can take ownership by move, so they
    // share it. Neither touches the store.
    auto done = std::make_shared<PostFinished>(std::move(finished));
    ZNAPIHelper::livePostBarrage(
        content, QString::number(roomID),
        [done](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (success) {
                (*done)(std::nullopt);
                return;
            }
            // The service's own error text is passed on when there is one; otherwise a fixed text
            // keeps the failure from looking empty.
            const QString err = message.value(QStringLiteral("v")).toMap().value(QStringLiteral("err")).toString();
            (*done)(err.isEmpty() ? QStringLiteral("服务器拒绝了这条消息") : err);
        },
        [done](const ZNRequestItem &) { (*done)(QStringLiteral("服务器没有回应")); });
}

void ZebCourseBarrageManager::closeRoom()
{
    m_roomID = 0;
    // Makes a history answer or report still on its way count as outdated.
    ++m_generation;
    m_barrages.clear();
    m_droppedLines = 0;
    setDelegate(nullptr);
    setOnlineDelegate(nullptr);
}

// Room id 0 stands for no open room, so a push whose room reads as 0 must not match it.
bool ZebCourseBarrageManager::isForOpenRoom(qint64 roomID) const { return m_roomID != 0 && roomID == m_roomID; }

void ZebCourseBarrageManager::appendLine(const Barrage &line)
{
    m_barrages.append(line);
    // Trimming waits for a full batch over the limit, so that not every new line shifts the list:
    // the 3501st line removes the oldest 501 and leaves 3000.
    if (m_barrages.size() > kKeptLines + kTrimBatch)
        dropOldestBeyond(kKeptLines);
}

void ZebCourseBarrageManager::dropOldestBeyond(int kept)
{
    // The difference is signed, so a list shorter than the limit gives a negative number and is
    // left alone.
    const qsizetype extra = m_barrages.size() - kept;
    if (extra <= 0)
        return;
    m_barrages.remove(0, extra);
    m_droppedLines += quint64(extra);
    qCInfo(lcBarrage) << "dropped the" << extra << "oldest lines; keeping" << kept;
}

// One message can carry several pushes, handled in order. The delegate is fetched anew before each
// call, since an earlier call may have closed the panel or replaced the delegate.
void ZebCourseBarrageManager::serverPush(const QVariantMap &userInfo)
{
    const QVariant v = userInfo.value(QStringLiteral("v"));
    if (v.typeId() != QMetaType::QVariantMap)
        return;
    const BarragePushArray pushes = BarragePushArray::fromJson(QJsonObject::fromVariantMap(v.toMap()));
    for (const BarragePush &push : pushes.data) {
        switch (push.type) {
        case 1:
        case 13: {
            const BarrageOnlineInfo info = BarrageOnlineInfo::fromJson(push.data);
            if (!isForOpenRoom(info.roomID))
                break;
            if (auto *d = onlineDelegate())
                d->shouldReloadOnlineWithCount(info.onlineCnt);
            break;
        }
        case 4: {
            const BarrageGiftInfo info = BarrageGiftInfo::fromJson(push.data);
            if (!isForOpenRoom(info.roomID))
                break;
            Barrage line;
            line.roomID = info.roomID;
            line.role = info.role;
            line.nick = info.nick;
            line.liked = info.liked;
            line.uID = info.uID;
            line.giftID = info.giftID;
            line.position = info.position;
            line.id = info.id;
            line.userpic = info.pictureUrl;
            // The gift's id fills both giftID and type of the line.
            line.type = info.giftID;
            line.giftNum = 1;
            // The line is stored before the delegate hears of it, so a delegate that reads the
            // list during the call already finds it.
            appendLine(line);
            if (auto *d = delegate())
                d->didReceiveWithGift(2);
            if (auto *d = delegate())
                d->didReceivedData(false);
            break;
        }
        case 9: {
            const Barrage line = Barrage::fromJson(push.data);
            if (!isForOpenRoom(line.roomID))
                break;
            appendLine(line);
            if (line.isReward())
                if (auto *d = delegate())
                    d->didReceiveWithGift(1);
            if (auto *d = delegate())
                d->didReceivedData(false);
            break;
        }
        case 12: {
            // A like names its room when the service says; one for another room is not ours.
            const QJsonObject &data = push.data;
            if (m_roomID == 0)
                break;
            // A like without a room id is accepted for the open room, but one whose id is present
            // and unreadable is dropped.
            if (data.contains(QStringLiteral("roomID"))) {
                const auto named = Int64FormatterTransform().read(data.value(QStringLiteral("roomID")));
                if (!named || !isForOpenRoom(*named))
                    break;
            }
            if (auto *d = delegate())
                d->didReceiveLike();
            break;
        }
        default:
            break;
        }
    }
}
