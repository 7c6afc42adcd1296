#pragma once

#include "Common/CredentialStore.h"
#include "UserInfo/WXUserInfoModel.h"
#include "UserInfo/ZebClassroomInfo.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QTimer;
class ZNRequestItem;

// The signed-in user for the whole system. It restores the stored user at start, stores
// every change in <data root>/userInfo/userInfo.plist (without the session token, which
// lives only in the credential store), announces changes, keeps the service session alive
// with "User.Post.Session" every 120 s while the connection is open, declares the sign-in
// invalid when the service rejects the session, and refreshes the user's current classroom.
//
// Lives on the GUI thread, where every change and every announcement happens. The user is an
// immutable snapshot: a change publishes a new object (setUserInfo with a changed copy), so a
// reader on any thread keeps a consistent user for as long as it holds the pointer.
// userInfo() and isLogined() may be called from any thread; everything else on the GUI thread.
class ZNUserInfoMgr : public QObject
{
    Q_OBJECT
public:
    struct Options {
        int refreshIntervalMs = 120000;   // between two session refreshes
        int classroomRefreshDelayMs = 1000; // after restoring a stored user
        std::shared_ptr<CredentialStore> credentialStore; // CredentialStore::shared() when empty
    };

    // The credential store entry that holds the signed-in user's session token.
    static const QString kTokenKey;

    // The shared holder. The application installs it at start-up (see its entry code);
    // without one installed, the first call (on the GUI thread) makes one with the default
    // options and starts restoring the stored user.
    static ZNUserInfoMgr &getInstance();
    // Makes `holder` the shared one (null removes it; the caller keeps ownership).
    static void setInstance(ZNUserInfoMgr *holder);

    // A holder of its own. It reads nothing until restoreStoredUser() is called.
    explicit ZNUserInfoMgr(const Options &options, QObject *parent = nullptr);
    ~ZNUserInfoMgr() override;

    // Reads the stored user and asks the credential store for its token. Until the store
    // answers the holder is restoring (signed out); with the answer the user is set, saved
    // and announced like any other change, and storedUserRestored() is emitted (also when
    // nothing could be restored). A user set meanwhile wins over the stored one.
    void restoreStoredUser();
    bool isRestoring() const { return m_restoring; }

    // The signed-in user, or null; any thread.
    std::shared_ptr<const ZebUserInfoModel> userInfo() const;
    // Stores, saves and announces the user; null signs out (the file is emptied, the token
    // deleted, parked requests end by their time-out and the connection starts over, queued).
    void setUserInfo(std::shared_ptr<const ZebUserInfoModel> userInfo);
    // The same, announced only when `announce` is true (for a caller that announces the
    // change itself later, or that only puts back what nobody has to follow).
    void setUserInfo(std::shared_ptr<const ZebUserInfoModel> userInfo, bool announce);
    bool isLogined() const { return userInfo() != nullptr; }

    // Sends one session refresh (also the timer's action).
    void refresheSession();
    // Start (with an immediate refresh) or stop the periodic refresh; queued on the GUI thread.
    void startRefreshSession();
    void stopRefreshSession();
    bool isRefreshingSession() const;

    // Fetches the current classroom, retrying failed answers up to 3 times.
    void refreshClassroomInfo();
    void refreshClassroomInfoWithRetryCount(int count);

    std::shared_ptr<WXUserInfoModel> wxUserInfo() const { return m_wxUserInfo; }
    void setWxUserInfo(std::shared_ptr<WXUserInfoModel> info) { m_wxUserInfo = std::move(info); }
    QList<ZebClassroomInfo> classrooms() const { return m_classrooms; }
    void setClassrooms(const QList<ZebClassroomInfo> &classrooms) { m_classrooms = classrooms; }

    QString userInfoPath() const { return m_userInfoPath; }
    QString userInfoPlist() const { return m_userInfoPlist; }
    int errorCount() const { return m_errorCount; }

signals:
    // The restore begun by restoreStoredUser() has ended (signed in or not).
    void storedUserRestored(bool signedIn);

private:
    // How long a sign-out waits for the answers to requests in flight before the connection
    // starts over: checks this far apart, at most this many.
    static constexpr int kSignOutAnswerCheckMs = 20;
    static constexpr int kSignOutAnswerChecks = 100;

    void publish(std::shared_ptr<const ZebUserInfoModel> userInfo, bool announce);
    void restartConnectionAfterSignOut(int checksLeft);
    void finishRestore(std::shared_ptr<ZebUserInfoModel> user, const std::optional<QString> &token);
    static bool sameSignIn(const std::shared_ptr<const ZebUserInfoModel> &a,
                           const std::shared_ptr<const ZebUserInfoModel> &b);
    void saveUser();
    void websocketStatusChanged();
    void sessionAnswered(const std::shared_ptr<const ZebUserInfoModel> &sentFor, bool success, const QVariantMap &message);
    void declareSessionInvalid();

    Options m_options;
    std::shared_ptr<CredentialStore> m_store;
    mutable std::mutex m_userMutex; // guards the pointer m_userInfo, for readers on other threads
    std::shared_ptr<const ZebUserInfoModel> m_userInfo;
    bool m_restoring = false;
    quint64 m_changeCount = 0; // setUserInfo calls; a restore answering after one is dropped
    std::shared_ptr<WXUserInfoModel> m_wxUserInfo;
    QList<ZebClassroomInfo> m_classrooms;
    QTimer *m_autoLogintimer = nullptr;
    QString m_userInfoPath;
    QString m_userInfoPlist;
    int m_errorCount = 0;
    QString m_savedToken; // the token last written to (or read from) the credential store
};
