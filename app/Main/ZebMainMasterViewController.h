#pragma once

#include "UserInfo/ZebClassroomInfo.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;
class ZebMainViewController;
class ZebPopupListButton;

// The side bar of the main window: the signed-in user's avatar and nick, the three tabs of
// the detail column (live courses, recorded courses, account), the classroom picker and a
// refresh button.
//
// It keeps the service's current classroom and the signed-in user's in step: the classroom
// list ("Classroom.Get.Items") says which classroom the service treats as current, and a
// different one becomes the user's (its information is then fetched again). Picking another
// classroom makes it the user's at once, tells everyone (ZNNotificationDidChangeUserInfo, in
// a later turn) and asks the service to switch ("Classroom.Post.Change"): a refusal or a
// time-out is told in a toast and puts the previous classroom back, told to everyone the same
// way so that the lists follow.
//
// While on screen it follows the connection opening and changes of the user and of the
// classroom. Everything runs on the GUI thread.
class ZebMainMasterViewController : public QWidget
{
    Q_OBJECT
public:
    // `main` is the window's split view controller whose detail column the tabs switch
    // (may be null: the tabs then only highlight).
    explicit ZebMainMasterViewController(ZebMainViewController *main, QWidget *parent = nullptr);
    ~ZebMainMasterViewController() override;

    QPushButton *liveButton() const { return m_liveButton; }
    QPushButton *recordButton() const { return m_recordButton; }
    QPushButton *userButton() const { return m_userButton; }
    QLabel *userImageView() const { return m_userImageView; }
    QLabel *userNameLabel() const { return m_userNameLabel; }
    ZebPopupListButton *classroomButton() const { return m_classroomButton; }
    QPushButton *refreshButton() const { return m_refreshButton; }

    const QList<ZebClassroomInfo> &classroomInfoList() const { return m_classroomInfoList; }
    const std::optional<ZebClassroomInfo> &currentClassroomInfo() const { return m_currentClassroomInfo; }
    // True while the refresh button turns.
    bool isRefreshSpinning() const;

    void onLiveClicked();
    void onRecordClicked();
    void onUserClicked();
    // The picker closed: switches to its selected classroom when there is one.
    void onClassroomClicked();
    void onClassroomRefreshClicked();
    // Highlights the tab of the page the detail column shows.
    void updateTabButtons();
    void loadClassroomList();
    void switchClassroom(const ZebClassroomInfo &classroom);

    // The start of what a failed switch says.
    static inline const QString kSwitchFailed = QStringLiteral("切换讲堂失败");

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupUIElement();
    void switchClassroom(const ZebClassroomInfo &classroom, const std::optional<ZebClassroomInfo> &previous);
    void classroomSwitchFailed(const std::optional<ZebClassroomInfo> &previous, const QString &text);
    void showUserElements();
    void reloadClassroomButton();
    void syncCurrentClassroom();
    bool networkUnusable();
    void startRefreshSpin();
    void stopRefreshSpin();
    void viewWillAppear();
    void viewWillDisappear();

    QPointer<ZebMainViewController> m_main;
    QPushButton *m_liveButton = nullptr;
    QPushButton *m_recordButton = nullptr;
    QPushButton *m_userButton = nullptr;
    QLabel *m_userImageView = nullptr;
    QLabel *m_userNameLabel = nullptr;
    ZebPopupListButton *m_classroomButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QVariantAnimation *m_spin = nullptr;
    QPixmap m_refreshPixmap;
    QList<ZebClassroomInfo> m_classroomInfoList;
    std::optional<ZebClassroomInfo> m_currentClassroomInfo;
    bool m_observing = false;
};
