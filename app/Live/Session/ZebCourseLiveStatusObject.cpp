#include "Live/Session/ZebCourseLiveStatusObject.h"

#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Shell/ZebApiResponse.h"
#include "Live/Session/ZebLiveLog.h"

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
    if (const auto stored = m_list.value(roomID); stored && stored->liveStatus == cmd && timeIntervel == kUntilTaken) {
        // The same command handed over to be told until taken (its window went): the stored one
        // is that command, and it is told on without a second request.
        stored->timeIntervel = kUntilTaken;
        if (block)
            tell(std::exchange(stored->block, std::move(block)), replaced);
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
        tell(std::move(earlier), replaced);
        return;
    }
    auto record = std::make_shared<ZebCourseLiveStatus>(roomID, cmd, m_clock());
    record->stored = ++m_stores;
    record->timeIntervel = timeIntervel;
    record->isTest = isTest;
    record->block = std::move(block);
    m_list.insert(roomID, record);
    sendCmd(record);
}

void ZebCourseLiveStatusObject::sendCmd(const std::shared_ptr<ZebCourseLiveStatus> &record)
{
    if (!record || !ZNWebSocketMgr::standard().isOpen())
        return;
    const QString roomID = record->roomID;
    const quint64 sent = record->stored;
    const auto once = m_stopOnce.find(roomID);
    if (once != m_stopOnce.end() && record->liveStatus == CourseLiveStatusCommand::stop) {
        if (*once) {
            logOutcome(*record, " 程序退出，不再重发");
            return;
        }
        *once = true;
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

void ZebCourseLiveStatusObject::sendStopOnce(const QString &roomID)
{
    const auto record = m_list.value(roomID);
    m_stopOnce.insert(roomID, record && record->liveStatus == CourseLiveStatusCommand::stop
                                  && m_sent.value(roomID) == record->stored);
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
    std::optional<qint64> ret;
    if (!message.isEmpty()) {
        const auto response = ZebApiResponse::fromJson(message);
        if (response.v)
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
        // Told until taken, past the usual window a failed answer is tried again less often.
        constexpr int kUsualWindowMs = 10000;
        const bool pastUsualWindow = m_clock() - record->startDateMs > kUsualWindowMs;
        QTimer::singleShot(pastUsualWindow ? kUsualWindowMs : m_retryDelayMs, this, [this, record] {
            // Skipped when the command was withdrawn or settled meanwhile.
            if (m_list.value(record->roomID) == record)
                sendCmd(record);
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
