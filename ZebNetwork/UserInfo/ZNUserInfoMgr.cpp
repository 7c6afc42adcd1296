#include "ZNUserInfoMgr.h"

#include "JsonNumber.h"
#include "NotificationCenter.h"
#include "ZNAPIHelper.h"
#include "ZNFileLog.h"
#include "ZNNotificationNames.h"
#include "ZNPathManager.h"
#include "ZNWebSocketMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

const QString ZNUserInfoMgr::kTokenKey = QStringLiteral("session-token");

namespace {

const QString kTokenField = QStringLiteral("token");

// Result codes of "User.Post.Session" that end the session at once.
bool endsSessionAtOnce(qint64 ret)
{
    return ret == -999999 || ret == 2;
}

struct Answer {
    qint64 ret = 0;
    bool hasErr = false;
    QString err;
    QVariant data;
};

Answer readAnswer(const QVariantMap &message)
{
    const QVariantMap v = message.value(QStringLiteral("v")).toMap();
    Answer a;
    a.ret = JsonNumber::toInt64(QJsonValue::fromVariant(v.value(QStringLiteral("ret")))).value_or(0);
    a.hasErr = v.contains(QStringLiteral("err"));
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

ZNUserInfoMgr &ZNUserInfoMgr::getInstance()
{
    static ZNUserInfoMgr *instance = [] {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            return new ZNUserInfoMgr(Options());
        ZNUserInfoMgr *made = nullptr;
        QMetaObject::invokeMethod(
            app, [&made] { made = new ZNUserInfoMgr(Options()); }, Qt::BlockingQueuedConnection);
        return made;
    }();
    return *instance;
}

std::shared_ptr<ZebUserInfoModel> ZNUserInfoMgr::userInfo() const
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

    restoreStoredUser();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ZNNotificationReachabilityStatusChange, [this](const QVariantMap &) {
        websocketStatusChanged();
    });
    center.addObserver(this, ZNNotificationDidOpen, [this](const QVariantMap &) { websocketStatusChanged(); });
}

ZNUserInfoMgr::~ZNUserInfoMgr()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZNUserInfoMgr::restoreStoredUser()
{
    if (m_userInfoPath.isEmpty()) {
        ZN_LOG(QStringLiteral("userInfo folder cannot be created; starting signed out"));
        return;
    }
    QString error;
    const std::optional<QJsonObject> stored = ZNModelFile::read(m_userInfoPlist, &error);
    if (!stored || stored->isEmpty())
        return;

    auto user = std::make_shared<ZebUserInfoModel>(ZebUserInfoModel::fromJson(*stored));
    if (stored->contains(kTokenField)) {
        // A file of an earlier version: the token moves to the credential store and the
        // file is written again without it (by setUserInfo below).
        ZN_LOG(QStringLiteral("moving the session token of userInfo.plist to the credential store"));
    } else {
        const std::optional<QString> token = m_store->read(kTokenKey);
        if (!token || token->isEmpty()) {
            // Without the token the session cannot be resumed: the user signs in again.
            ZN_LOG(QStringLiteral("no session token in the credential store; starting signed out"));
            return;
        }
        user->token = *token;
        m_savedToken = *token;
    }
    setUserInfo(user);
    QTimer::singleShot(m_options.classroomRefreshDelayMs, this, [this] { refreshClassroomInfo(); });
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
        ZN_LOG(QStringLiteral("saving userInfo.plist failed: %1").arg(error));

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

void ZNUserInfoMgr::setUserInfo(std::shared_ptr<ZebUserInfoModel> userInfo)
{
    const std::optional<QJsonObject> oldJson = m_userInfo ? std::optional(m_userInfo->toJson()) : std::nullopt;
    {
        std::lock_guard lock(m_userMutex);
        m_userInfo = std::move(userInfo);
    }
    saveUser();

    if (!m_userInfo) {
        // Requests parked for the old session must not go out under a later user's session.
        ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
        connection.endParkedRequests();
        connection.close();
        connection.reconnect();
    }

    if (!oldJson || !m_userInfo || *oldJson != m_userInfo->toJson())
        NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo);

    if (m_userInfo && !m_userInfo->classroom.isEmpty() && !m_userInfo->classroominfo)
        refreshClassroomInfo();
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
        ZN_LOG(QStringLiteral("ZNWebSocketMgr isNetworkEnable = NO: %1").arg(QLatin1String(__func__)));
        return;
    }
    if (!connection.isOpen()) {
        connection.reconnect();
        ZN_LOG(QStringLiteral("ZNWebSocketMgr isOpen = NO: %1").arg(QLatin1String(__func__)));
        return;
    }
    if (!m_userInfo)
        return;

    const std::shared_ptr<ZebUserInfoModel> sentFor = m_userInfo;
    QPointer<ZNUserInfoMgr> self(this);
    ZNAPIHelper::loginWithSession(
        m_userInfo->uID, m_userInfo->token,
        [self, sentFor](const ZNRequestItem &, bool, const QVariantMap &message) {
            if (self)
                self->sessionAnswered(sentFor, message);
        },
        [](const ZNRequestItem &item) {
            ZN_LOG(QStringLiteral("refresheSession timeout %1").arg(describe(item)));
        });
}

void ZNUserInfoMgr::sessionAnswered(const std::shared_ptr<ZebUserInfoModel> &sentFor, const QVariantMap &message)
{
    if (sentFor != m_userInfo) {
        // Signed out or signed in as someone else meanwhile: the answer is about an old session.
        ZN_LOG(QStringLiteral("refresheSession answer ignored: the signed-in user changed"));
        return;
    }
    const Answer answer = readAnswer(message);
    if (answer.ret == 0 && !answer.hasErr) {
        ZN_LOG(QStringLiteral("refresh session success: %1").arg(QLatin1String(__func__)));
        m_errorCount = 0;
        QVariantMap data = answer.data.toMap();
        data.remove(QStringLiteral("classroominfo")); // the stored classroom is kept
        m_userInfo->mergeJson(data);
        setUserInfo(m_userInfo);
        const auto &other = m_userInfo->otherDeviceLogin;
        if (other && (other->isLogin || other->liveStatus))
            NotificationCenter::defaultCenter().post(ZNNotificationOtherUserLoggedIn);
        return;
    }

    ++m_errorCount;
    ZN_LOG(QStringLiteral("%1 %2 errCode %3, %4")
               .arg(QLatin1String(__func__))
               .arg(__LINE__)
               .arg(answer.ret)
               .arg(answer.err));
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
    const std::shared_ptr<ZebUserInfoModel> sentFor = m_userInfo;
    QPointer<ZNUserInfoMgr> self(this);
    ZNAPIHelper::getCourseRoomInfoWithClassroomID(
        m_userInfo ? m_userInfo->classroom : QString(),
        [self, sentFor, count](const ZNRequestItem &, bool, const QVariantMap &message) {
            if (!self)
                return;
            const Answer answer = readAnswer(message);
            if (answer.ret == 0 && answer.err.isEmpty()) {
                if (!self->m_userInfo || self->m_userInfo != sentFor) {
                    ZN_LOG(QStringLiteral("classroom answer ignored: the signed-in user changed"));
                    return;
                }
                const QJsonObject data = QJsonObject::fromVariantMap(answer.data.toMap());
                const ZebClassroomInfo classroom = ZebClassroomInfo::fromJson(data);
                const QJsonObject oldJson =
                    sentFor->classroominfo ? sentFor->classroominfo->toJson() : QJsonObject();
                sentFor->classroominfo = classroom;
                sentFor->classroom = classroom.ID;
                if (oldJson != classroom.toJson())
                    NotificationCenter::defaultCenter().post(ZNNotificationDidChangeClassroom);
                return;
            }
            if (count >= 1)
                self->refreshClassroomInfoWithRetryCount(count - 1);
            ZN_LOG(QStringLiteral("refreshClassroomInfoWithRetryCount %1 errCode %2, %3")
                       .arg(__LINE__)
                       .arg(answer.ret)
                       .arg(answer.err));
        },
        [](const ZNRequestItem &item) { ZN_LOG(QStringLiteral("timeout %1").arg(describe(item))); });
}
