#include "UserInfo/ZNUserInfoMgr.h"

#include "JsonNumber.h"
#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Log/ZNLogging.h"
#include "Common/ZNNotificationNames.h"
#include "Log/ZNPathManager.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <atomic>

const QString ZNUserInfoMgr::kTokenKey = QStringLiteral("session-token");

namespace {

const QString kTokenField = QStringLiteral("token");

// Result codes of "User.Post.Session" that end the session at once.
bool endsSessionAtOnce(qint64 ret)
{
    return ret == -999999 || ret == 2;
}

struct Answer {
    bool ok = false; // the connection's verdict: "ret" read, and 0
    qint64 ret = 0;
    QString err;
    QVariant data;
};

Answer readAnswer(bool success, const QVariantMap &message)
{
    const QVariantMap v = message.value(QStringLiteral("v")).toMap();
    Answer a;
    a.ok = success;
    a.ret = JsonNumber::toInt64(QJsonValue::fromVariant(v.value(QStringLiteral("ret")))).value_or(0);
    a.err = v.value(QStringLiteral("err")).toString();
    a.data = v.value(QStringLiteral("data"));
    return a;
}

// How a request is named in the log: its command and identifier, never its text (which
// may hold the session token).
QString describe(const ZNRequestItem &item)
{
    return QStringLiteral("%1 %2").arg(item.command()).arg(item.timestamp());
}

} // namespace

namespace {
// Read from any thread (the course cache's workers ask for the user); set on the GUI thread.
std::atomic<ZNUserInfoMgr *> g_instance{nullptr};
ZNUserInfoMgr *g_onDemand = nullptr; // made by getInstance(), not installed
} // namespace

ZNUserInfoMgr &ZNUserInfoMgr::getInstance()
{
    // No static initialiser here: creating the holder never runs under a guard that a call
    // made during the creation could wait on.
    if (!g_instance) {
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        // Made on demand (tests, tools): lives for the whole run.
        g_onDemand = new ZNUserInfoMgr(Options());
        g_instance = g_onDemand;
        g_onDemand->restoreStoredUser();
    }
    return *g_instance.load();
}

void ZNUserInfoMgr::setInstance(ZNUserInfoMgr *holder)
{
    if (g_onDemand && g_onDemand != holder)
        delete std::exchange(g_onDemand, nullptr);
    g_instance = holder;
}

std::shared_ptr<const ZebUserInfoModel> ZNUserInfoMgr::userInfo() const
{
    std::lock_guard lock(m_userMutex);
    return m_userInfo;
}

ZNUserInfoMgr::ZNUserInfoMgr(const Options &options, QObject *parent)
    : QObject(parent), m_options(options), m_store(options.credentialStore ? options.credentialStore
                                                                           : CredentialStore::shared())
{
    m_userInfoPath = ZNPathManager::sharedManager().createFolderWithSuffix(QStringLiteral("userInfo"));
    m_userInfoPlist = QDir(m_userInfoPath).filePath(QStringLiteral("userInfo.plist"));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ZNNotificationReachabilityStatusChange, [this](const QVariantMap &) {
        websocketStatusChanged();
    });
    center.addObserver(this, ZNNotificationDidOpen, [this](const QVariantMap &) { websocketStatusChanged(); });
}

ZNUserInfoMgr::~ZNUserInfoMgr()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    ZNUserInfoMgr *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    if (g_onDemand == this)
        g_onDemand = nullptr;
}

bool ZNUserInfoMgr::sameSignIn(const std::shared_ptr<const ZebUserInfoModel> &a,
                               const std::shared_ptr<const ZebUserInfoModel> &b)
{
    return a && b && a->uID == b->uID && a->token == b->token;
}

void ZNUserInfoMgr::restoreStoredUser()
{
    if (m_restoring)
        return;
    auto finishEmpty = [this] {
        QMetaObject::invokeMethod(this, [this] { emit storedUserRestored(isLogined()); }, Qt::QueuedConnection);
    };
    if (m_userInfoPath.isEmpty()) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("userInfo folder cannot be created; starting signed out");
        return finishEmpty();
    }
    QString error;
    const std::optional<QJsonObject> stored = ZNModelFile::read(m_userInfoPlist, &error);
    if (!stored || stored->isEmpty())
        return finishEmpty();

    auto user = std::make_shared<ZebUserInfoModel>(ZebUserInfoModel::fromJson(*stored));
    m_restoring = true;
    const quint64 changesBefore = m_changeCount;
    if (stored->contains(kTokenField)) {
        // A file of an earlier version: the token moves to the credential store and the
        // file is written again without it (when the user is set).
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("moving the session token of userInfo.plist to the credential store");
        const QString token = user->token;
        QMetaObject::invokeMethod(
            this,
            [this, user, token, changesBefore] {
                if (m_changeCount == changesBefore)
                    finishRestore(user, token);
                else
                    finishRestore(nullptr, std::nullopt);
            },
            Qt::QueuedConnection);
        return;
    }
    m_store->read(kTokenKey, this, [this, user, changesBefore](const std::optional<QString> &token) {
        // A user signed in (or out) meanwhile is newer than the stored one.
        if (m_changeCount != changesBefore) {
            qCInfo(lcZNNetwork).noquote() << QStringLiteral("stored user not restored: the user changed meanwhile");
            return finishRestore(nullptr, std::nullopt);
        }
        if (!token || token->isEmpty()) {
            // Without the token the session cannot be resumed: the user signs in again.
            qCInfo(lcZNNetwork).noquote() << QStringLiteral("no session token in the credential store; starting signed out");
            return finishRestore(nullptr, std::nullopt);
        }
        m_savedToken = *token;
        finishRestore(user, token);
    });
}

void ZNUserInfoMgr::finishRestore(std::shared_ptr<ZebUserInfoModel> user, const std::optional<QString> &token)
{
    m_restoring = false;
    if (user && token) {
        user->token = *token;
        setUserInfo(user);
        QTimer::singleShot(m_options.classroomRefreshDelayMs, this, [this] { refreshClassroomInfo(); });
    }
    emit storedUserRestored(isLogined());
}

void ZNUserInfoMgr::saveUser()
{
    QString error;
    QJsonObject json;
    if (m_userInfo) {
        json = m_userInfo->toJson();
        json.remove(kTokenField);
    }
    if (!ZNModelFile::write(m_userInfoPlist, json, &error))
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("saving userInfo.plist failed: %1").arg(error);

    const QString token = m_userInfo ? m_userInfo->token : QString();
    if (token.isEmpty()) {
        if (!m_userInfo)
            m_store->remove(kTokenKey);
        m_savedToken.clear();
    } else if (token != m_savedToken) {
        m_store->write(kTokenKey, token);
        m_savedToken = token;
    }
}

void ZNUserInfoMgr::setUserInfo(std::shared_ptr<const ZebUserInfoModel> userInfo)
{
    publish(std::move(userInfo), true);
}

void ZNUserInfoMgr::setUserInfo(std::shared_ptr<const ZebUserInfoModel> userInfo, bool announce)
{
    publish(std::move(userInfo), announce);
}

void ZNUserInfoMgr::publish(std::shared_ptr<const ZebUserInfoModel> userInfo, bool announce)
{
    ++m_changeCount;
    const std::shared_ptr<const ZebUserInfoModel> old = this->userInfo();
    {
        std::lock_guard lock(m_userMutex);
        m_userInfo = std::move(userInfo);
    }
    saveUser();

    if (!m_userInfo && old) {
        // Requests parked for the old session must not go out under a later user's session.
        ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
        connection.endParkedRequests();
        // Starting the connection over waits for the next turn: a sign-out may be decided
        // inside the connection's own signal, which must not close the socket under it.
        QPointer<ZNUserInfoMgr> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->restartConnectionAfterSignOut(kSignOutAnswerChecks);
            },
            Qt::QueuedConnection);
    }

    // A user who arrives while the connection is already open (a sign-in, or the stored user
    // once the credential store answers, which is often after the connection opened) gets the
    // session refresh now: waiting for the next opening would leave the session unchecked and
    // not kept alive for the whole run.
    if (!old && m_userInfo)
        websocketStatusChanged();

    if (announce && (!old || !m_userInfo || old->toJson() != m_userInfo->toJson()))
        NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo);

    if (m_userInfo && !m_userInfo->classroom.isEmpty() && !m_userInfo->classroominfo)
        refreshClassroomInfo();
}

// The connection starts over for the next user once the requests already sent (the
// sign-out itself) have their answers: closing the socket under them would leave each to
// end by its time-out. A service that does not answer holds the restart back briefly only.
void ZNUserInfoMgr::restartConnectionAfterSignOut(int checksLeft)
{
    if (isLogined())
        return;
    ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
    if (checksLeft > 0 && connection.isOpen() && connection.pendingRequestCount() > 0) {
        QTimer::singleShot(kSignOutAnswerCheckMs, this,
                           [this, checksLeft] { restartConnectionAfterSignOut(checksLeft - 1); });
        return;
    }
    connection.close();
    connection.reconnect();
}

void ZNUserInfoMgr::websocketStatusChanged()
{
    if (ZNWebSocketMgr::standard().isOpen() && m_userInfo)
        startRefreshSession();
}

void ZNUserInfoMgr::startRefreshSession()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_autoLogintimer)
                m_autoLogintimer->stop();
            else {
                m_autoLogintimer = new QTimer(this);
                connect(m_autoLogintimer, &QTimer::timeout, this, [this] { refresheSession(); });
            }
            m_autoLogintimer->start(m_options.refreshIntervalMs);
            refresheSession();
        },
        Qt::QueuedConnection);
}

void ZNUserInfoMgr::stopRefreshSession()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_autoLogintimer)
                m_autoLogintimer->stop();
        },
        Qt::QueuedConnection);
}

bool ZNUserInfoMgr::isRefreshingSession() const
{
    return m_autoLogintimer && m_autoLogintimer->isActive();
}

void ZNUserInfoMgr::refresheSession()
{
    ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
    if (!connection.isNetworkEnable()) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("ZNWebSocketMgr isNetworkEnable = NO: %1").arg(QLatin1String(__func__));
        return;
    }
    if (!connection.isOpen()) {
        connection.reconnect();
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("ZNWebSocketMgr isOpen = NO: %1").arg(QLatin1String(__func__));
        return;
    }
    if (!m_userInfo)
        return;

    const std::shared_ptr<const ZebUserInfoModel> sentFor = m_userInfo;
    QPointer<ZNUserInfoMgr> self(this);
    ZNAPIHelper::loginWithSession(
        m_userInfo->uID, m_userInfo->token,
        [self, sentFor](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (self)
                self->sessionAnswered(sentFor, success, message);
        },
        [](const ZNRequestItem &item) {
            qCWarning(lcZNNetwork).noquote() << QStringLiteral("refresheSession timeout %1").arg(describe(item));
        });
}

void ZNUserInfoMgr::sessionAnswered(const std::shared_ptr<const ZebUserInfoModel> &sentFor, bool success,
                                    const QVariantMap &message)
{
    if (!sameSignIn(sentFor, m_userInfo)) {
        // Signed out or signed in as someone else meanwhile: the answer is about an old session.
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("refresheSession answer ignored: the signed-in user changed");
        return;
    }
    const Answer answer = readAnswer(success, message);
    if (answer.ok) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("refresh session success: %1").arg(QLatin1String(__func__));
        m_errorCount = 0;
        QVariantMap data = answer.data.toMap();
        data.remove(QStringLiteral("classroominfo")); // the stored classroom is kept
        // A classroom switched to after the refresh was asked for is newer than the answer's.
        if (sentFor->classroom != m_userInfo->classroom)
            data.remove(QStringLiteral("classroom"));
        auto merged = std::make_shared<ZebUserInfoModel>(*m_userInfo);
        merged->mergeJson(data);
        // The same sign-in brought up to date: saved, not announced as a change of user.
        publish(merged, false);
        const auto &other = merged->otherDeviceLogin;
        if (other && (other->isLogin || other->liveStatus))
            NotificationCenter::defaultCenter().post(ZNNotificationOtherUserLoggedIn);
        return;
    }

    ++m_errorCount;
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("%1 %2 errCode %3, %4")
               .arg(QLatin1String(__func__))
               .arg(__LINE__)
               .arg(answer.ret)
               .arg(answer.err);
    if (endsSessionAtOnce(answer.ret) || m_errorCount >= 3)
        declareSessionInvalid();
}

void ZNUserInfoMgr::declareSessionInvalid()
{
    stopRefreshSession();
    // The count starts afresh for the next sign-in.
    m_errorCount = 0;
    ZNWebSocketMgr::standard().endParkedRequests();
    NotificationCenter::defaultCenter().post(ZNNotificationUserInfoInvalidate);
}

void ZNUserInfoMgr::refreshClassroomInfo()
{
    refreshClassroomInfoWithRetryCount(3);
}

void ZNUserInfoMgr::refreshClassroomInfoWithRetryCount(int count)
{
    const std::shared_ptr<const ZebUserInfoModel> sentFor = m_userInfo;
    QPointer<ZNUserInfoMgr> self(this);
    ZNAPIHelper::getCourseRoomInfoWithClassroomID(
        m_userInfo ? m_userInfo->classroom : QString(),
        [self, sentFor, count](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            const Answer answer = readAnswer(success, message);
            if (answer.ok) {
                const auto current = self->m_userInfo;
                if (!sameSignIn(current, sentFor)) {
                    qCInfo(lcZNNetwork).noquote() << QStringLiteral("classroom answer ignored: the signed-in user changed");
                    return;
                }
                // The answer describes the classroom asked about; one switched to meanwhile stays.
                if (current->classroom != sentFor->classroom) {
                    qCInfo(lcZNNetwork).noquote() << QStringLiteral("classroom answer ignored: the classroom changed");
                    return;
                }
                const QJsonObject data = QJsonObject::fromVariantMap(answer.data.toMap());
                const ZebClassroomInfo classroom = ZebClassroomInfo::fromJson(data);
                const QJsonObject oldJson =
                    current->classroominfo ? current->classroominfo->toJson() : QJsonObject();
                if (oldJson == classroom.toJson() && current->classroom == classroom.ID)
                    return;
                // A new classroom is a change of the user like any other: a new snapshot,
                // saved and announced, so that everything filed by classroom follows it.
                auto changed = std::make_shared<ZebUserInfoModel>(*current);
                changed->classroominfo = classroom;
                changed->classroom = classroom.ID;
                self->setUserInfo(changed);
                if (oldJson != classroom.toJson())
                    NotificationCenter::defaultCenter().post(ZNNotificationDidChangeClassroom);
                return;
            }
            if (count >= 1)
                self->refreshClassroomInfoWithRetryCount(count - 1);
            qCInfo(lcZNNetwork).noquote() << QStringLiteral("refreshClassroomInfoWithRetryCount %1 errCode %2, %3")
                       .arg(__LINE__)
                       .arg(answer.ret)
                       .arg(answer.err);
        },
        [](const ZNRequestItem &item) { qCWarning(lcZNNetwork).noquote() << QStringLiteral("timeout %1").arg(describe(item)); });
}
