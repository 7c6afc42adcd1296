#include "Replays/Player/ZebBillingRequestManager.h"

#include "Common/NotificationCenter.h"
#include "Common/ZNNotificationNames.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

Q_LOGGING_CATEGORY(lcBilling, "orvalis.billing", QtInfoMsg)

QString startBillingReasonRawValue(StartBillingReason reason)
{
    switch (reason) {
    case StartBillingReason::undefine:
        return QStringLiteral("undefine");
    case StartBillingReason::rateChange:
        return QStringLiteral("rateChange");
    case StartBillingReason::retry:
        return QStringLiteral("retry");
    case StartBillingReason::windowClose:
        return QStringLiteral("windowClose");
    case StartBillingReason::resetPlayerInfo:
        return QStringLiteral("resetPlayerInfo");
    }
    return QStringLiteral("undefine");
}

ZebBillingRequestManager &ZebBillingRequestManager::shared()
{
    static ZebBillingRequestManager *manager = new ZebBillingRequestManager;
    return *manager;
}

ZebBillingRequestManager::ZebBillingRequestManager(QObject *parent)
    : QObject(parent)
{
    // The notification may be posted from any thread; the queue is only touched here.
    NotificationCenter::defaultCenter().addObserver(this, ZNNotificationDidOpen, [this](const QVariantMap &) {
        if (QThread::currentThread() == thread())
            socketDidOpen();
        else
            QMetaObject::invokeMethod(this, [this] { socketDidOpen(); }, Qt::QueuedConnection);
    });
}

ZebBillingRequestManager::~ZebBillingRequestManager()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebBillingRequestManager::addRequest(qint64 roomID, ZebBillingType type, bool isStart,
                                          StartBillingReason reason)
{
    auto request = std::make_shared<BillingRequest>();
    request->roomID = roomID;
    request->type = type;
    request->isStart = isStart;
    request->reason = reason;
    if (isStart)
        m_lastBilling = request;
    else if (m_lastBilling && m_lastBilling->roomID == roomID)
        m_lastBilling.reset();
    m_requestQueue.append(request);
    sendNext();
}

void ZebBillingRequestManager::sendNext()
{
    if (m_requestQueue.isEmpty() || m_isRequesting)
        return;
    // Offline, a request would only time out at once, again and again: it waits for the
    // connection to open (socketDidOpen sends it).
    if (!ZNWebSocketMgr::standard().isOpen())
        return;
    const BillingRequestPtr request = m_requestQueue.first();
    m_isRequesting = true;
    QPointer<ZebBillingRequestManager> self(this);
    auto complete = [self, request](const ZNRequestItem &, bool, const QVariantMap &) {
        if (self)
            self->didAnswer(request);
    };
    auto timeout = [self, request](const ZNRequestItem &) {
        if (self)
            self->didTimeOut(request);
    };
    if (request->isStart)
        ZNAPIHelper::courseBillingStartWithRoomID(request->roomID, request->type, complete, timeout);
    else
        ZNAPIHelper::courseBillingStopWithRoomID(request->roomID, request->type, complete, timeout);
}

void ZebBillingRequestManager::removeRequest(const BillingRequestPtr &request)
{
    if (!m_requestQueue.isEmpty() && request && m_requestQueue.first()->isSameRequest(*request))
        m_requestQueue.removeFirst();
}

void ZebBillingRequestManager::socketDidOpen()
{
    // Stops are kept until the service has them: a viewing the service does not know has
    // ended would go on being billed. Starts not yet answered are replaced by the one start
    // in force. A request still in flight stays first so that its answer removes it.
    QList<BillingRequestPtr> kept;
    for (qsizetype i = 0; i < m_requestQueue.size(); ++i) {
        const BillingRequestPtr &request = m_requestQueue.at(i);
        if ((i == 0 && m_isRequesting) || !request->isStart)
            kept.append(request);
    }
    if (m_lastBilling && !kept.contains(m_lastBilling))
        kept.append(m_lastBilling);
    m_requestQueue = kept;
    sendNext();
}

void ZebBillingRequestManager::didAnswer(const BillingRequestPtr &request)
{
    m_isRequesting = false;
    const QString prefix = request->isStart ? QStringLiteral("开始计费 - ") : QStringLiteral("结束计费 - ");
    qCInfo(lcBilling).noquote() << prefix + QString::number(request->roomID) + QStringLiteral(" - ")
            + startBillingReasonRawValue(request->reason);
    removeRequest(request);
    sendNext();
}

void ZebBillingRequestManager::didTimeOut(const BillingRequestPtr &request)
{
    m_isRequesting = false;
    if (request->retryCount <= 2) {
        ++request->retryCount;
        request->reason = StartBillingReason::retry;
        sendNext();
        return;
    }
    if (request->isStart) {
        sendNext();
        qCWarning(lcBilling).noquote() << QStringLiteral("发送开始计费请求超过3次，但均失败了。");
        return;
    }
    // The connection is shared (a live class may be running on it): it is never closed from
    // here. The stop stays first in the queue and goes again with the next report or when
    // the connection opens again.
    qCWarning(lcBilling).noquote() << QStringLiteral("发送结束计费请求超过3次，但均失败了。 等待下次发送");
}
