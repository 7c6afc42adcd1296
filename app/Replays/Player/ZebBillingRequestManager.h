#pragma once

#include "APIHelper/ZNAPIHelper.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Why a start or stop of online viewing is reported.
enum class StartBillingReason { undefine, rateChange, retry, windowClose, resetPlayerInfo };

// The reason's text as it appears in logs ("rateChange", ...).
QString startBillingReasonRawValue(StartBillingReason reason);

// Delivers the player's billing reports ("Course.Billing.Start" / "Course.Billing.Stop") to
// the service one at a time and in order. A request that times out is sent again three
// times; after that a start keeps being sent, while a stop waits first in the queue for the
// next report or the next opening of the connection. Nothing is sent while the connection is
// not open. Every time the connection opens, the stops not yet answered and then the start in
// force are sent. The shared connection is never closed from here. GUI thread only.
class ZebBillingRequestManager : public QObject
{
    Q_OBJECT
public:
    struct BillingRequest {
        qint64 roomID = 0;
        ZebBillingType type = ZebBillingType::vod;
        bool isStart = false;
        StartBillingReason reason = StartBillingReason::undefine;
        int retryCount = 0;

        bool isSameRequest(const BillingRequest &other) const
        {
            return roomID == other.roomID && type == other.type && isStart == other.isStart;
        }
    };
    using BillingRequestPtr = std::shared_ptr<BillingRequest>;

    // The application's manager, created on first use on the GUI thread.
    static ZebBillingRequestManager &shared();

    // A separate manager (tests); it follows the connection's openings while it lives.
    explicit ZebBillingRequestManager(QObject *parent = nullptr);
    ~ZebBillingRequestManager() override;

    void addRequest(qint64 roomID, ZebBillingType type, bool isStart, StartBillingReason reason);
    void sendNext();
    void removeRequest(const BillingRequestPtr &request);
    void socketDidOpen();

    const QList<BillingRequestPtr> &requestQueue() const { return m_requestQueue; }
    bool isRequesting() const { return m_isRequesting; }
    BillingRequestPtr lastBilling() const { return m_lastBilling; }

private:
    void didAnswer(const BillingRequestPtr &request);
    void didTimeOut(const BillingRequestPtr &request);

    QList<BillingRequestPtr> m_requestQueue;
    bool m_isRequesting = false;
    BillingRequestPtr m_lastBilling;
};
