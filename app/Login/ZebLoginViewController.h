#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "Login/ZebWebLoginView.h"

#include <functional>

class QLabel;
class ZebSecureTextField;
class ZebTextField;

// Sign-in modes.
enum class LoginTyp : int {
    password = 0,
    code = 1,
};

// The sign-in screen, the content of the login window: a teacher signs in with an 11-digit
// mobile number and a password or an SMS code (or through the back office's web login),
// the session is confirmed with the returned token, the user is stored, another device
// using the account may be logged out, and the main window replaces the login window. With
// a signed-in user stored, the screen moves on to the main window by itself.
class ZebLoginViewController : public QWidget
{
    Q_OBJECT
public:
    // Waits of the screen, in milliseconds (tests shorten them).
    struct Timings {
        int socketWaitMs = 5000; // longest wait for the connection before a sign-in is sent
        int tipMs = 3000;        // how long a tip stays
        int toastSeconds = 3;    // how long a failure toast stays
    };
    static Timings timings();
    static void setTimings(const Timings &timings);

    // User-defaults key of the last phone number that reached the main window.
    static const QString lastLoginPhone;
    // Credential-store key of the password remembered for `phone`.
    static QString rememberedPasswordKey(const QString &phone);
    // How many times a failed logout of the other device is tried again.
    static constexpr int kOtherDeviceLogoutRetries = 3;

    explicit ZebLoginViewController(QWidget *parent = nullptr);
    ~ZebLoginViewController() override;

    // The screen's controls.
    QPushButton *registerButton() const { return m_registerButton; }
    QLabel *imageView() const { return m_imageView; }
    QLabel *tipsLabel() const { return m_tipsLabel; }
    static inline const QString kErrorTipColor = QStringLiteral("#F56C6C");
    static inline const QString kNoticeTipColor = QStringLiteral("#67C23A");
    ZebTextField *textField1() const { return m_textField1; }  // phone
    QPushButton *getCodeButton() const { return m_getCodeButton; }
    ZebSecureTextField *textField2() const { return m_textField2; } // password
    ZebTextField *textField3() const { return m_textField3; }  // SMS code
    QPushButton *loginButton() const { return m_loginButton; }
    QPushButton *typeButton() const { return m_typeButton; }
    QPushButton *forgetButton() const { return m_forgetButton; }
    QPushButton *wechatButton() const { return m_wechatButton; }
    ZebWebLoginView *webView() const { return m_webView; }
    QPushButton *backButton() const { return m_backButton; }

    LoginTyp loginType() const { return m_loginType; }
    // Every assignment shows the mode's buttons and refreshes the login button.
    void setLoginType(LoginTyp type);
    bool isWaitingSocket() const { return m_isWaitingSocket; }

    // What a user's edit of a field does (only user edits come here): the phone keeps its
    // first 11 digits and, complete with an empty password, gets its remembered password;
    // the password keeps 16 characters.
    void decodePassword(QObject *field);
    void refreshLoginButton();
    void setLoginType(bool isCode);
    // Checks the form and signs in as soon as the connection is open (at most after the
    // connection wait).
    void login();
    void loginNetworking();
    // Goes on with a sign-in answer that carries the user id and token.
    void handlerLogin(const QVariantMap &result);
    // Offers to log out another device that uses the account, then `completeHandle`.
    void checkOtherDeviceLogin(std::function<void()> completeHandle, std::function<void()> failedHandle);
    void enterMainWindow();
    void showError(const QString &tips);
    // The tip line with news that is no failure (a code was sent), in the notice colour.
    void showNotice(const QString &tips);

    // The web login page over the screen.
    void openWebLogin();
    void closeWebLogin();
    void webTokenLogin(const QString &uID, const QString &token);
    // What the web login page reported: a credentials address it did not load, or an
    // address of another site it refused. Both are decided again here.
    void webCredentialsReported(const QUrl &url);
    void webRefusalReported(const QUrl &url);
    // The login window's close request: drops a held web page first.
    bool windowShouldClose();

    // Actions of the controls.
    void loginButtonOnClicked() { login(); }
    void getCodeOnClicked();
    void changeLoginTypeButtonOnClicked() { setLoginType(m_loginType != LoginTyp::code); }
    void forgetPasswordButtonOnClicked();
    void registerButtonOnClicked();
    void wechatButtonOnClicked() { openWebLogin(); }
    void wechatGoBack() { closeWebLogin(); }

    // Runs when the screen has come on screen.
    void viewDidAppear();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildView();
    void viewDidLoad();
    bool handleReturnKey();
    void phoneLoginAnswered(LoginTyp mode, bool success, const QVariantMap &answer);
    void tokenLoginAnswered(const QString &uID, const QString &token, const QVariantMap &answer);
    void checkOtherDevice(std::function<void()> completeHandle, std::function<void()> failedHandle, int failures);
    void logoutOtherDevice(std::function<void()> completeHandle, std::function<void()> failedHandle, int failures);
    void otherDeviceLogoutGaveUp(const QString &tip, std::function<void()> failedHandle);
    void showNotRegisteredAlert();
    void rememberPassword();
    void setCloseButtonVisible(bool visible);

    QPushButton *m_registerButton = nullptr;
    QLabel *m_imageView = nullptr;
    void showTip(const QString &tips, const QString &color);
    QLabel *m_tipsLabel = nullptr;
    ZebTextField *m_textField1 = nullptr;
    QPushButton *m_getCodeButton = nullptr;
    ZebSecureTextField *m_textField2 = nullptr;
    ZebTextField *m_textField3 = nullptr;
    QPushButton *m_loginButton = nullptr;
    QPushButton *m_typeButton = nullptr;
    QPushButton *m_forgetButton = nullptr;
    QPushButton *m_wechatButton = nullptr;
    LoginTyp m_loginType = LoginTyp::password;
    quint64 m_tipGeneration = 0;
    quint64 m_passwordAsk = 0; // the remembered-password read whose answer may fill the field
    QPointer<ZebWebLoginView> m_webView;
    QPointer<QPushButton> m_backButton;
    bool m_isWaitingSocket = false;
    bool m_changingWindowFlags = false;
};
