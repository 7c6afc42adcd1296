#pragma once

#include "CredentialStore.h"
#include "WXUserInfoModel.h"
#include "ZebClassroomInfo.h"
#include "ZebUserInfoModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QTimer;
class ZNRequestItem;

// The signed-in user for the whole system. It restores the user at start, stores every
// change in <data root>/userInfo/userInfo.plist (without the session token, which lives
// only in the credential store), announces changes, keeps the service session alive with
// "User.Post.Session" every 120 s while the connection is open, declares the sign-in invalid
// when the service rejects the session, and refreshes the user's current classroom.
// Used on the GUI thread; userInfo() may also be read from other threads.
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

    // The shared holder, created on first call. It lives on the GUI thread: a first call from
    // another thread has it made there (the application makes it at start-up anyway).
    static ZNUserInfoMgr &getInstance();

    // A separate holder (tests). It restores the stored user at once.
    explicit ZNUserInfoMgr(const Options &options, QObject *parent = nullptr);
    ~ZNUserInfoMgr() override;

    // The signed-in user, or null. The object is shared: a caller that changes it calls
    // setUserInfo() with it to save the change.
    std::shared_ptr<ZebUserInfoModel> userInfo() const;
    // Stores, saves and announces the user; null signs out (the file is emptied, the token
    // deleted, parked requests end by their time-out and the connection starts over).
    void setUserInfo(std::shared_ptr<ZebUserInfoModel> userInfo);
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

private:
    void restoreStoredUser();
    void saveUser();
    void websocketStatusChanged();
    void sessionAnswered(const std::shared_ptr<ZebUserInfoModel> &sentFor, const QVariantMap &message);
    void declareSessionInvalid();

    Options m_options;
    std::shared_ptr<CredentialStore> m_store;
    mutable std::mutex m_userMutex; // guards the pointer m_userInfo, for readers on other threads
    std::shared_ptr<ZebUserInfoModel> m_userInfo;
    std::shared_ptr<WXUserInfoModel> m_wxUserInfo;
    QList<ZebClassroomInfo> m_classrooms;
    QTimer *m_autoLogintimer = nullptr;
    QString m_userInfoPath;
    QString m_userInfoPlist;
    int m_errorCount = 0;
    QString m_savedToken; // the token last written to (or read from) the credential store
};
