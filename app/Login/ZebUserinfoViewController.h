#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QNetworkAccessManager;
class QPushButton;
class ZebUserinfoPanel;

// The signed-in user's own page in the main window: avatar, nickname, phone number and the
// application's version, with the nickname change, the phone change (a sheet) and the
// logout, which returns to the login window.
class ZebUserinfoViewController : public QWidget
{
    Q_OBJECT
public:
    // A nickname has fewer characters than this.
    static constexpr int kNickLimit = 30;
    // Said when the service refuses the new nickname or does not answer.
    static inline const QString kNickChangeFailed = QStringLiteral("修改昵称失败");

    explicit ZebUserinfoViewController(QWidget *parent = nullptr);
    ~ZebUserinfoViewController() override;

    QLabel *avatarImageView() const { return m_avatarImageView; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *phoneLabel() const { return m_phoneLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QPushButton *logoutButton() const { return m_logoutButton; }
    QPushButton *nickButton() const { return m_nickButton; }
    QPushButton *phoneButton() const { return m_phoneButton; }
    // The field of the nickname editor; a new one each time the editor opens.
    QLineEdit *nickTextField() const { return m_nickTextField; }

    // Each time the page is shown: refreshes the session and the classroom, then fills the
    // page from the stored user.
    void viewWillAppear();
    void editNickName();
    void nickTextDidChange(QObject *sender);
    void confirmLogout();
    void performLogout();
    void showChangePhonePanel();

    // Actions of the page's controls.
    void editNick() { editNickName(); }
    void logout() { confirmLogout(); }
    void changePhone() { showChangePhonePanel(); }
    void bindWechat() {}
    void editAvatar() {}

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadAvatar(const QString &address);
    void showNick(const QString &nick);

    QLabel *m_avatarImageView = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_nickValueLabel = nullptr; // the nickname row repeats the name under the avatar
    QLabel *m_phoneLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QPushButton *m_logoutButton = nullptr;
    QPushButton *m_nickButton = nullptr;
    QPushButton *m_phoneButton = nullptr;
    QPointer<QLineEdit> m_nickTextField;
    QNetworkAccessManager *m_network = nullptr;
    QString m_avatarAddress;
};
