#include "Live/Session/ZebCourseLiveStatusObject.h"

#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Shell/ZebApiResponse.h"
#include "Course/ZebCourseModel.h"
#include "Live/Session/LiveClock.h"
#include "Live/Session/MultiPlayerTeacherRequest.h"
#include "Live/Session/ZebLiveLog.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "Live/Session/ZebTeacherPages.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

const QString ZebCourseLiveStatusObject::startFailedNotification = QStringLiteral("msg.course.play.live.start.failed");

ZebCourseLiveStatusObject &ZebCourseLiveStatusObject::shared()
{
    // Lives for the whole run.
    static ZebCourseLiveStatusObject *const instance = new ZebCourseLiveStatusObject;
    return *instance;
}

ZebCourseLiveStatusObject::ZebCourseLiveStatusObject(QObject *parent)
    : QObject(parent)
{
    setClock({});
    setWait({});
    NotificationCenter::defaultCenter().addObserver(this, ZNNotificationDidOpen, [this](const QVariantMap &) {
        QMetaObject::invokeMethod(this, &ZebCourseLiveStatusObject::websocketDidOpenWithNotification,
                                  Qt::AutoConnection);
    });
}

ZebCourseLiveStatusObject::~ZebCourseLiveStatusObject()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebCourseLiveStatusObject::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

void ZebCourseLiveStatusObject::setWait(Wait wait)
{
    m_wait = wait ? std::move(wait) : Wait([this](int ms, std::function<void()> then) {
        QTimer::singleShot(ms, this, std::move(then));
    });
}

void ZebCourseLiveStatusObject::sendCmd(CourseLiveStatusCommand cmd, const QString &roomID, bool isTest,
                                        double timeIntervel, Completion block)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, cmd, roomID, isTest, timeIntervel, block] { sendCmd(cmd, roomID, isTest, timeIntervel, block); },
            Qt::QueuedConnection);
        return;
    }
    const Outcome replaced{Outcome::Kind::replaced};
    if (cmd == CourseLiveStatusCommand::none) {
        if (const auto stored = m_list.take(roomID))
            tell(std::exchange(stored->block, nullptr), replaced);
        return;
    }
    const bool handedOn = timeIntervel == kUntilTaken;
    if (const auto stored = m_list.value(roomID); stored && stored->liveStatus == cmd && handedOn) {
        // The same command handed over to be told until taken (its window went): the stored one
        // is that command, and it is told on without a second request (a request under way has
        // left already; whatever is told after it waits for a read of the room).
        stored->timeIntervel = kUntilTaken;
        stored->teacher = ZebLiveModelFields::signedInUserNumber();
        if (block)
            tell(std::exchange(stored->block, std::move(block)), replaced);
        return;
    }
    if (const auto stored = m_list.value(roomID); stored && cmd == CourseLiveStatusCommand::stop
                                                  && stored->liveStatus == CourseLiveStatusCommand::stop
                                                  && m_stopOnce.value(roomID).sent && m_sent.value(roomID) == stored->stored) {
        // As the program ends, a stop given while the room's one stop is on its way (the teacher
        // chose it again) is that stop: its answer is this one's, and nothing more goes out.
        logOutcome(*stored, " 程序退出，已在发送");
        tell(std::exchange(stored->block, std::move(block)), replaced);
        return;
    }
    if (cmd == CourseLiveStatusCommand::stop && !m_list.contains(roomID) && m_stopOnce.value(roomID).taken) {
        // As the program ends, the room's one stop was taken a moment ago, and nothing went for
        // the room since: the service holds this stop already.
        qCInfo(lcLiveModels).noquote() << QStringLiteral("sendCmd(_:), 直播间: %1, 直播状态命令: 3 程序退出，已确认").arg(roomID);
        QMetaObject::invokeMethod(this, [block = std::move(block)] { tell(block, {Outcome::Kind::taken}); },
                                  Qt::QueuedConnection);
        return;
    }
    if (const auto stored = m_list.value(roomID)) {
        // The request under way for the room delivers this command when it ends; the command it
        // held is told it was replaced once the record is the new command's.
        auto earlier = std::exchange(stored->block, std::move(block));
        stored->liveStatus = cmd;
        stored->timeIntervel = timeIntervel;
        stored->isTest = isTest;
        stored->startDateMs = m_clock();
        stored->stored = ++m_stores;
        stored->failures = 0;
        if (handedOn)
            stored->teacher = ZebLiveModelFields::signedInUserNumber();
        tell(std::move(earlier), replaced);
        // Nothing is under way while a handed-on command waits for its read: a command that is
        // not handed on goes now, without it.
        if (!handedOn && stored->reading != 0 && m_list.value(roomID) == stored) {
            stored->reading = 0;
            sendCmd(stored);
        }
        return;
    }
    auto record = std::make_shared<ZebCourseLiveStatus>(roomID, cmd, m_clock());
    record->stored = ++m_stores;
    record->timeIntervel = timeIntervel;
    record->isTest = isTest;
    record->block = std::move(block);
    if (handedOn)
        record->teacher = ZebLiveModelFields::signedInUserNumber();
    m_list.insert(roomID, record);
    sendCmd(record);
}

void ZebCourseLiveStatusObject::sendCmd(const std::shared_ptr<ZebCourseLiveStatus> &record)
{
    if (!record || !ZNWebSocketMgr::standard().isOpen())
        return;
    if (keptUnsent(*record)) {
        logOutcome(*record, " 程序退出，不再重发");
        return;
    }
    if (record->timeIntervel == kUntilTaken) {
        readRoomThenTell(record);
        return;
    }
    transmit(record);
}

bool ZebCourseLiveStatusObject::keptUnsent(const ZebCourseLiveStatus &record) const
{
    return record.liveStatus == CourseLiveStatusCommand::stop && m_stopOnce.value(record.roomID).sent;
}

void ZebCourseLiveStatusObject::transmit(const std::shared_ptr<ZebCourseLiveStatus> &record)
{
    if (!ZNWebSocketMgr::standard().isOpen())
        return; // the reopening sends it
    const QString roomID = record->roomID;
    const quint64 sent = record->stored;
    if (keptUnsent(*record)) {
        logOutcome(*record, " 程序退出，不再重发");
        return;
    }
    record->retryWait = 0;
    if (const auto once = m_stopOnce.find(roomID); once != m_stopOnce.end()) {
        // (Another command sent for the room may move it on from the stop taken.)
        once->taken = false;
        if (record->liveStatus == CourseLiveStatusCommand::stop)
            once->sent = true;
    }
    m_sent.insert(roomID, sent);
    const std::weak_ptr<ZebCourseLiveStatus> sentFor = record;
    QPointer<ZebCourseLiveStatusObject> self(this);
    ZNAPIHelper::coursePlayLive(
        roomID, static_cast<qint64>(record->liveStatus),
        [self, roomID, sentFor, sent](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (self)
                self->handleAnswer(roomID, sentFor, sent, success, message);
        },
        [self, roomID, sentFor, sent](const ZNRequestItem &) {
            // The connection manager queues time-outs onto the GUI thread, so this never runs
            // inside the send above.
            if (self)
                self->handleTimeout(roomID, sentFor, sent);
        });
}

int ZebCourseLiveStatusObject::backoffMs(int failures) const
{
    constexpr int kCapTimesFirst = 30;
    return reconnectDelayMs(std::max(0, failures - 1), m_retryDelayMs, kCapTimesFirst * std::max(1, m_retryDelayMs));
}

bool ZebCourseLiveStatusObject::readCurrent(const std::shared_ptr<ZebCourseLiveStatus> &record, quint64 read) const
{
    return record && read != 0 && record->reading == read && m_list.value(record->roomID) == record;
}

// Nobody watches the room for a handed-on command any more: whose live runs there is read from
// the service each time, right before the command would go.
void ZebCourseLiveStatusObject::readRoomThenTell(const std::shared_ptr<ZebCourseLiveStatus> &record)
{
    if (record->reading != 0)
        return; // one read at a time; its answer (or the wait after it failed) tells on
    const quint64 read = ++m_reads;
    record->reading = read;
    logOutcome(*record, " 读取直播间后发送");
    const QString roomID = record->roomID;
    const std::weak_ptr<ZebCourseLiveStatus> weak = record;
    QPointer<ZebCourseLiveStatusObject> self(this);
    ZNAPIHelper::getCourseInfo(
        roomID,
        [self, weak, read, roomID](const ZNRequestItem &, bool success, const QVariantMap &message) {
            const auto record = weak.lock();
            if (!self || !self->readCurrent(record, read))
                return;
            RoomFound room;
            // An answer about another room than the one asked for says nothing of this one.
            const QVariantMap data = message.value(QStringLiteral("v")).toMap().value(QStringLiteral("data")).toMap();
            const ZebCourseModelPtr course = ZebCourseModel::make();
            course->roomID = roomID.toLongLong();
            course->mergeJson(data);
            if (!success || data.isEmpty() || QString::number(course->roomID) != roomID) {
                self->roomRead(record, read, room);
                return;
            }
            room.found = true;
            // The record's live status says whether the live runs; its live command whether one
            // that does not run is paused or over (a start recorded counts as running).
            room.runs = course->liveStatus == quint64(CourseLiveStatusCommand::start)
                        || course->liveCommand == quint64(CourseLiveStatusCommand::start);
            if (!room.runs && course->liveCommand == quint64(CourseLiveStatusCommand::pause))
                room.command = CourseLiveStatusCommand::pause;
            if (room.runs || room.command == CourseLiveStatusCommand::pause)
                self->readTeachers(record, read, room, 1);
            else
                self->roomRead(record, read, room);
        },
        [self, weak, read](const ZNRequestItem &) {
            const auto record = weak.lock();
            if (self && self->readCurrent(record, read))
                self->roomRead(record, read, RoomFound());
        });
}

// Who is on the stage: every page of the course's teacher list.
void ZebCourseLiveStatusObject::readTeachers(const std::shared_ptr<ZebCourseLiveStatus> &record, quint64 read,
                                             RoomFound room, int page)
{
    constexpr int kLimit = 50;
    constexpr int kMostPages = 100; // a list without end is no answer
    MultiPlayerTeacherRequest request;
    request.roomID = record->roomID.toLongLong();
    request.start = page;
    request.limit = kLimit;
    const std::weak_ptr<ZebCourseLiveStatus> weak = record;
    QPointer<ZebCourseLiveStatusObject> self(this);
    ZebTeacherPages::request(
        QStringLiteral("Multiplayer.Course.Teachers"), request.toVariantMap(), this, 0,
        [self, weak, read, room, page](const std::optional<ZebPlayerTeacherList> &teachers) mutable {
            const auto record = weak.lock();
            if (!self || !self->readCurrent(record, read))
                return;
            if (!teachers || (teachers->size() >= kLimit && page >= kMostPages)) {
                room.found = false; // a list not (wholly) read says nothing of who is on the stage
                self->roomRead(record, read, room);
                return;
            }
            for (const auto &t : *teachers) {
                if (!t || t->actStatus != ZebPlayerTeacherActStatus::living)
                    continue;
                if (record->teacher && t->uID == record->teacher)
                    room.ownLiving = true;
                else
                    room.othersLiving = true;
            }
            if (teachers->size() >= kLimit)
                self->readTeachers(record, read, room, page + 1);
            else
                self->roomRead(record, read, room);
        });
}

void ZebCourseLiveStatusObject::roomRead(const std::shared_ptr<ZebCourseLiveStatus> &record, quint64 read,
                                         const RoomFound &room)
{
    if (!readCurrent(record, read))
        return;
    record->reading = 0;
    if (record->timeIntervel != kUntilTaken) {
        // A command of a window's took its place meanwhile: it goes as any.
        sendCmd(record);
        return;
    }
    if (!room.found) {
        // Read again later, after each failure longer; nothing is told meanwhile.
        ++record->readFailures;
        const int delayMs = backoffMs(record->readFailures);
        logOutcome(*record, QStringLiteral(" 读取直播间失败，%1 ms 后重试").arg(delayMs).toUtf8().constData());
        const quint64 wait = ++m_reads;
        record->reading = wait;
        const std::weak_ptr<ZebCourseLiveStatus> weak = record;
        m_wait(delayMs, [this, weak, wait] {
            const auto record = weak.lock();
            if (!readCurrent(record, wait))
                return;
            record->reading = 0;
            sendCmd(record);
        });
        return;
    }
    record->readFailures = 0;
    if (!room.runs && room.command != CourseLiveStatusCommand::pause) {
        // The live is over: nothing is left to pause or stop.
        logOutcome(*record, " 直播已结束，不再发送");
        finish(record, {Outcome::Kind::taken});
        return;
    }
    if (room.othersLiving && !room.ownLiving) {
        // Another teacher's live runs the room: it is not this teacher's to pause or stop. The
        // course's next window says so.
        logOutcome(*record, " 其他老师正在直播，不再发送");
        m_droppedOverOthers.insert(record->roomID, record->liveStatus);
        finish(record, {Outcome::Kind::replaced});
        return;
    }
    if (!room.runs && record->liveStatus == CourseLiveStatusCommand::pause) {
        logOutcome(*record, " 直播已暂停，不再发送");
        finish(record, {Outcome::Kind::taken});
        return;
    }
    transmit(record);
}

CourseLiveStatusCommand ZebCourseLiveStatusObject::takeDroppedOverOthersLive(const QString &roomID)
{
    return m_droppedOverOthers.take(roomID);
}

void ZebCourseLiveStatusObject::sendStopOnce(const QString &roomID)
{
    const auto record = m_list.value(roomID);
    m_stopOnce.insert(roomID, {.sent = record && record->liveStatus == CourseLiveStatusCommand::stop
                                        && m_sent.value(roomID) == record->stored});
}

std::shared_ptr<ZebCourseLiveStatus> ZebCourseLiveStatusObject::pendingFor(const QString &roomID,
                                                                           const std::weak_ptr<ZebCourseLiveStatus> &sentFor) const
{
    const auto record = m_list.value(roomID);
    return record && record == sentFor.lock() ? record : nullptr;
}

void ZebCourseLiveStatusObject::handleAnswer(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor,
                                             quint64 sent, bool success, const QVariantMap &message)
{
    // A later command of the room went out on its own request, which speaks for it.
    const auto record = pendingFor(roomID, sentFor);
    if (!record)
        return;
    if (record->stored != sent) {
        // A newer command was stored while this request was under way: deliver it now.
        sendCmd(record);
        return;
    }
    if (success) {
        logOutcome(*record, "成功");
        finish(record, {Outcome::Kind::taken});
        return;
    }
    // A failed answer whose code reads as 0 had none that could be read (0 is success).
    std::optional<qint64> ret;
    if (!message.isEmpty()) {
        const auto response = ZebApiResponse::fromJson(message);
        if (response.v && response.v->ret != 0)
            ret = response.v->ret;
    }
    if (record->liveStatus == CourseLiveStatusCommand::start && record->isTest && ret == 3) {
        finish(record, {Outcome::Kind::refused, ret});
        NotificationCenter::defaultCenter().post(startFailedNotification);
        return;
    }
    if (ret == 2) {
        logOutcome(*record, "失败");
        finish(record, {Outcome::Kind::refused, ret});
        return;
    }
    if (ret == 4) {
        logOutcome(*record, "成功");
        finish(record, {Outcome::Kind::taken});
        return;
    }
    if (windowOpen(*record)) {
        logOutcome(*record, " 失败重试");
        // Each failure in a row waits longer before the command is sent again.
        ++record->failures;
        const quint64 wait = ++m_reads;
        record->retryWait = wait;
        m_wait(backoffMs(record->failures), [this, record, wait] {
            // Skipped when the command was withdrawn, settled or sent meanwhile (a reopening).
            if (m_list.value(record->roomID) == record && record->retryWait == wait) {
                record->retryWait = 0;
                sendCmd(record);
            }
        });
        return;
    }
    logOutcome(*record, " 失败超时");
    // An answer without a readable code says nothing of what the service did.
    finish(record, ret ? Outcome{Outcome::Kind::refused, ret} : Outcome{Outcome::Kind::unknown});
}

void ZebCourseLiveStatusObject::handleTimeout(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor,
                                              quint64 sent)
{
    const auto record = pendingFor(roomID, sentFor);
    if (!record)
        return;
    if (record->stored != sent) {
        sendCmd(record);
        return;
    }
    if (windowOpen(*record)) {
        logOutcome(*record, " 失败重试2");
        sendCmd(record);
        return;
    }
    logOutcome(*record, " 失败超时2");
    finish(record, {Outcome::Kind::unknown});
}

void ZebCourseLiveStatusObject::websocketDidOpenWithNotification()
{
    const QStringList rooms = m_list.keys();
    for (const QString &roomID : rooms) {
        const auto record = m_list.value(roomID);
        if (!record)
            continue;
        const auto cmd = record->liveStatus;
        if (cmd == CourseLiveStatusCommand::pause || cmd == CourseLiveStatusCommand::stop) {
            // A read of the room left before the outage (or a wait after a failure) is not
            // waited for: the room is read afresh, or the command sent, now.
            record->reading = 0;
            record->retryWait = 0;
            sendCmd(record);
        } else {
            // A start from before the outage is stale: the caller decides again.
            qCInfo(lcLiveModels).noquote() << QStringLiteral("websocketDidOpen, 直播间: %1, 丢弃直播状态命令: %2")
                                                 .arg(roomID)
                                                 .arg(static_cast<quint64>(cmd));
            finish(record, {Outcome::Kind::unknown});
        }
    }
}

bool ZebCourseLiveStatusObject::windowOpen(const ZebCourseLiveStatus &record) const
{
    const double elapsed = double(m_clock() - record.startDateMs) / 1000.0;
    return record.timeIntervel - elapsed > 0.0;
}

void ZebCourseLiveStatusObject::finish(const std::shared_ptr<ZebCourseLiveStatus> &record, const Outcome &outcome)
{
    if (const auto once = m_stopOnce.find(record->roomID); once != m_stopOnce.end() && once->sent && outcome.taken()
        && record->liveStatus == CourseLiveStatusCommand::stop && m_sent.value(record->roomID) == record->stored)
        once->taken = true;
    if (m_list.value(record->roomID) == record)
        m_list.remove(record->roomID);
    tell(std::exchange(record->block, nullptr), outcome);
}

void ZebCourseLiveStatusObject::tell(Completion block, const Outcome &outcome)
{
    if (block)
        block(outcome);
}

void ZebCourseLiveStatusObject::logOutcome(const ZebCourseLiveStatus &record, const char *suffix) const
{
    qCInfo(lcLiveModels).noquote() << QStringLiteral("sendCmd(_:), 直播间: %1, 直播状态命令: %2%3")
                                         .arg(record.roomID)
                                         .arg(static_cast<quint64>(record.liveStatus))
                                         .arg(QString::fromUtf8(suffix));
}
