/*
 * Runs the sign-in screen: a phone number with a password or code, or a web page that reports a
 * uID and token. Either way the answer reaches handlerLogin, which confirms the uID and token it
 * carries with a session sign-in; tokenLoginAnswered then stores the user, has other devices
 * signed out and lets enterMainWindow switch the window. The user in ZNUserInfoMgr is shared
 * state: the device check reads it, and a sign-in given up there clears it. Request callbacks hold
 * a QPointer and do nothing once the screen is gone.
 */
#include "Login/ZebLoginViewController.h"

#include "Kit/AlertQueue.h"
#include "Shell/AppLogging.h"
#include "Shell/AppDelegate.h"
#include "Common/CredentialStore.h"
#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/ZebAssets.h"
#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebLoadingView.h"
#include "Login/ZebLogText.h"
#include "Kit/ZebSecureTextField.h"
#include "Kit/ZebSheetAlert.h"
#include "Kit/ZebTextField.h"
#include "Kit/ZebToastView.h"
#include "Login/ZebWebLoginNavigation.h"
#include "Shell/ZebWorkspace.h"

#include "Common/ZNConfig.h"
#include "Kit/ZebViewBackground.h"
#include "JsonNumber.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>

// Lines of this screen name the operation they come from, as every application log line.
namespace {

// Guards currentTimings, which all instances of the screen share. timings() and setTimings() both
// lock it and copy the whole struct, so a caller holds no reference into it.
std::mutex timingsMutex;
ZebLoginViewController::Timings currentTimings;

const QColor kLinkBlue(81, 111, 156);

// Gives an empty string for a value that is not text instead of converting it, so an "err" sent as
// the number 404 counts as no error text in errorTextOf.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// The "v" object of an answer, or an empty map.
QVariantMap valueOf(const QVariantMap &answer)
{
    // toMap() on a missing "v", or on one that cannot be read as a map, yields an empty map, so
    // callers can look up keys in the result without a check of their own.
    return answer.value(QStringLiteral("v")).toMap();
}

// A non-empty "err" text of an answer's "v".
QString errorTextOf(const QVariantMap &answer)
{
    return textOf(valueOf(answer).value(QStringLiteral("err")));
}

// Whether a failed answer is the service's refusal: its result code reads as a whole number
// (the connection reads it so: no "v" or no "ret" is 0, a "v" that is no object or a code that
// is no whole number cannot be read). An answer whose code cannot be read refuses nothing: the
// service failed, and the teacher's password may well be right.
bool isReadableRefusal(const QVariantMap &answer)
{
    // Examples: {} and {"v": {}} are refusals; {"v": "x"} is not, and neither is {"v": {"ret":
    // "abc"}}. phoneLoginAnswered uses the result to choose between the wrong-password tip and
    // TimeOutPrompt.
    const auto v = answer.constFind(QStringLiteral("v"));
    if (v == answer.constEnd())
        return true;
    if (v->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap value = v->toMap();
    const auto ret = value.constFind(QStringLiteral("ret"));
    if (ret == value.constEnd())
        return true;
    if (ret->typeId() == QMetaType::QString)
        return JsonNumber::integerText(ret->toString()).has_value();
    return JsonNumber::wholeInt64(*ret).has_value();
}

QPushButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The style names no text colour: viewDidLoad and setLoginType(bool) set it through
    // setTitleColor.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; font-size: 12px; padding: 0; }"));
    return button;
}

void styleField(QLineEdit *field, const QString &placeholder)
{
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(36);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #DCDFE6; border-radius: 4px; padding: 0 10px;"
                                        " font-size: 14px; color: #303033; background: #FFFFFF; }"
                                        "QLineEdit:focus { border-color: #6F8EEB; }"));
}

} // namespace

const QString ZebLoginViewController::lastLoginPhone = QStringLiteral("zebcast.LastLoginPhone");

ZebLoginViewController::Timings ZebLoginViewController::timings()
{
    std::lock_guard lock(timingsMutex);
    return currentTimings;
}

void ZebLoginViewController::setTimings(const Timings &t)
{
    std::lock_guard lock(timingsMutex);
    currentTimings = t;
}

// One place for the key, as the lookup in decodePassword and the write and remove in
// rememberPassword have to agree on it: "13800138000" gives "pwd13800138000".
QString ZebLoginViewController::rememberedPasswordKey(const QString &phone)
{
    return QStringLiteral("pwd") + phone;
}

ZebLoginViewController::ZebLoginViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebLoginViewController"));
    buildView();
    viewDidLoad();
    // A stored user is restored once the credential store answers, which may be after this
    // screen has appeared: the main window follows then.
    connect(&ZNUserInfoMgr::getInstance(), &ZNUserInfoMgr::storedUserRestored, this, [this](bool signedIn) {
        // Only a visible screen moves on from here; one that is not yet shown makes the same
        // decision in viewDidAppear through isLogined(). A pending forced logout blocks the move,
        // so that its notice is not skipped.
        AppDelegate *delegate = AppDelegate::current();
        if (signedIn && isVisible() && !(delegate && delegate->forceLogout()))
            enterMainWindow();
    });
}

ZebLoginViewController::~ZebLoginViewController()
{
    // login() registers a callback that captures this, so it has to leave the centre before the
    // object is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Creates the widgets of the form, lays them out from top to bottom and connects their signals. It
// has to run before viewDidLoad, which uses the fields and buttons without null checks. The
// password field and the code field both have a place in the layout; setLoginType(bool) shows one
// of them at a time.
void ZebLoginViewController::buildView()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 18);
    layout->setSpacing(0);

    m_imageView = new QLabel(this);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    // The logo made ready at this size: drawing the vector logo here would start the painting
    // threads before the first window.
    m_imageView->setPixmap(QPixmap::fromImage(assetBitmap(QStringLiteral("M-logo-56"))));
    m_imageView->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_imageView);
    layout->addSpacing(10);

    auto *title = new QLabel(QStringLiteral("欢迎登录"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #303033;"));
    layout->addWidget(title);
    layout->addSpacing(22);

    m_textField1 = new ZebTextField(this);
    m_textField1->setObjectName(QStringLiteral("textField1"));
    styleField(m_textField1, QStringLiteral("请输入手机号"));
    layout->addWidget(m_textField1);
    layout->addSpacing(12);

    m_textField2 = new ZebSecureTextField(this);
    m_textField2->setObjectName(QStringLiteral("textField2"));
    styleField(m_textField2, QStringLiteral("请输入密码"));
    layout->addWidget(m_textField2);

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_textField3 = new ZebTextField(this);
    m_textField3->setObjectName(QStringLiteral("textField3"));
    styleField(m_textField3, QStringLiteral("请输入验证码"));
    codeRow->addWidget(m_textField3, 1);
    m_getCodeButton = linkButton(QStringLiteral("获取验证码"), this);
    m_getCodeButton->setObjectName(QStringLiteral("getCodeButton"));
    codeRow->addWidget(m_getCodeButton);
    layout->addLayout(codeRow);

    m_tipsLabel = new QLabel(this);
    m_tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
    // Tips can be error texts taken from a service answer, so markup in them is shown as written
    // and not interpreted.
    m_tipsLabel->setTextFormat(Qt::PlainText);
    m_tipsLabel->setFixedHeight(26);
    m_tipsLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kErrorTipColor));
    m_tipsLabel->setVisible(false);
    // The label is hidden most of the time, and a hidden widget takes no room in a layout. The
    // holder keeps the 26 pixels, so the login button does not jump when a tip comes and goes.
    auto *tipHolder = new QWidget(this);
    tipHolder->setFixedHeight(26);
    auto *tipLayout = new QHBoxLayout(tipHolder);
    tipLayout->setContentsMargins(0, 0, 0, 0);
    tipLayout->addWidget(m_tipsLabel);
    layout->addWidget(tipHolder);

    m_loginButton = new QPushButton(QStringLiteral("登录"), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setFixedHeight(40);
    layout->addWidget(m_loginButton);
    layout->addSpacing(10);

    auto *modeRow = new QHBoxLayout;
    m_typeButton = linkButton(QString(), this);
    m_typeButton->setObjectName(QStringLiteral("typeButton"));
    modeRow->addWidget(m_typeButton);
    modeRow->addStretch(1);
    m_forgetButton = linkButton(QStringLiteral("忘记密码"), this);
    m_forgetButton->setObjectName(QStringLiteral("forgetButton"));
    modeRow->addWidget(m_forgetButton);
    layout->addLayout(modeRow);

    layout->addStretch(1);

    auto *bottomRow = new QHBoxLayout;
    m_registerButton = linkButton(QStringLiteral("注册账号"), this);
    m_registerButton->setObjectName(QStringLiteral("registerButton"));
    bottomRow->addWidget(m_registerButton);
    bottomRow->addStretch(1);
    m_wechatButton = linkButton(QStringLiteral("微信登录"), this);
    m_wechatButton->setObjectName(QStringLiteral("wechatButton"));
    bottomRow->addWidget(m_wechatButton);
    layout->addLayout(bottomRow);

    connect(m_loginButton, &QPushButton::clicked, this, &ZebLoginViewController::loginButtonOnClicked);
    connect(m_getCodeButton, &QPushButton::clicked, this, &ZebLoginViewController::getCodeOnClicked);
    connect(m_typeButton, &QPushButton::clicked, this, &ZebLoginViewController::changeLoginTypeButtonOnClicked);
    connect(m_forgetButton, &QPushButton::clicked, this, &ZebLoginViewController::forgetPasswordButtonOnClicked);
    connect(m_registerButton, &QPushButton::clicked, this, &ZebLoginViewController::registerButtonOnClicked);
    connect(m_wechatButton, &QPushButton::clicked, this, &ZebLoginViewController::wechatButtonOnClicked);
    // The casts give the list a single element type, since the three fields are of different
    // classes.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_textField1), static_cast<QLineEdit *>(m_textField2),
                             static_cast<QLineEdit *>(m_textField3)}) {
        // textEdited is emitted for edits by the user and not for setText, so the corrections
        // decodePassword writes back do not call it again.
        connect(field, &QLineEdit::textEdited, this, [this, field] { decodePassword(field); });
    }
}

void ZebLoginViewController::viewDidLoad()
{
    setViewBackground(this, Qt::white);

    for (QPushButton *button : {m_forgetButton, m_getCodeButton, m_registerButton, m_wechatButton})
        setTitleColor(button, kLinkBlue);
    // The bool argument picks the overload that also switches the fields and gives the type button
    // its text; that button was created with an empty one.
    setLoginType(false);
    refreshLoginButton();

    // Return (or Enter) moves to the first empty field, or signs in when all are filled.
    QPointer<ZebLoginViewController> weak(this);
    // Acts on the release of the key, so the press still reaches the field as usual. A handled
    // release gives nullptr and other events come back unchanged. The three fields share this
    // filter, which holds the screen weakly.
    auto filter = [weak](QKeyEvent *event) -> QKeyEvent * {
        if (!weak || event->type() != QEvent::KeyRelease)
            return event;
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return event;
        weak->handleReturnKey();
        return nullptr;
    };
    m_textField1->setKeyboardOverrideTranslute(filter);
    m_textField2->setKeyboardOverrideTranslute(filter);
    m_textField3->setKeyboardOverrideTranslute(filter);
}

// Looks at the fields in the order they are shown and stops at the first empty one. Only the
// second field of the current mode counts, so the hidden one cannot hold up the sign-in. Length
// checks are left to login().
bool ZebLoginViewController::handleReturnKey()
{
    if (m_textField1->text().isEmpty()) {
        m_textField1->setFocus();
        return true;
    }
    QLineEdit *second = m_loginType == LoginTyp::password ? static_cast<QLineEdit *>(m_textField2)
                                                           : static_cast<QLineEdit *>(m_textField3);
    if (second->text().isEmpty())
        second->setFocus();
    else
        login();
    return true;
}

void ZebLoginViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Running viewDidAppear then would clear a half-typed password. The flag covers
    // the show() made by setCloseButtonVisible.
    if (event->spontaneous() || m_changingWindowFlags)
        return;
    // Like a screen that has appeared: runs once the window is on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The screen may have been hidden again before the queued call runs.
            if (isVisible())
                viewDidAppear();
        },
        Qt::QueuedConnection);
}

void ZebLoginViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The web page lies over the form and belongs to no layout, so its size has to follow by hand.
    if (m_webView)
        m_webView->setGeometry(rect());
}

// Decides what the appearing screen does: it reports a forced logout, or passes a user who is
// already signed in to the main window. In both cases it then fills in the last number and empties
// the password field.
void ZebLoginViewController::viewDidAppear()
{
    AppDelegate *delegate = AppDelegate::current();
    if (delegate && delegate->forceLogout()) {
        // Reset at once, so one forced logout gives one notice. This case also has to be tested
        // before isLogined(), otherwise a user who is still stored would go straight back to the
        // main window.
        delegate->setForceLogout(false);
        if (window()) {
            AlertQueue::shared().post(QStringLiteral("下线通知:"),
                                      QStringLiteral("你的账号在另一地点登录，已被迫下线。若非本人操作，你的密码可能已经泄露，建议你及时改密。"),
                                      std::nullopt, {QStringLiteral("确定")}, AlertQueue::Style::Warning, window());
        }
        // The connection is closed first, so that reconnect() starts a new one for the next
        // sign-in.
        ZNWebSocketMgr::standard().close();
        ZNWebSocketMgr::standard().reconnect();
    } else if (ZNUserInfoMgr::getInstance().isLogined()) {
        enterMainWindow();
    }
    const QVariant last = QSettings().value(lastLoginPhone);
    // setText does not emit textEdited, so filling in the number here starts no lookup of a
    // remembered password.
    if (last.typeId() == QMetaType::QString)
        m_textField1->setText(last.toString());
    m_textField2->clear();
    refreshLoginButton();
}

// Runs after each edit by the user and brings the edited field into its allowed form: up to 11
// ASCII digits for the number, up to 16 characters for the password. The code field has no such
// rule and only causes the button to be refreshed.
void ZebLoginViewController::decodePassword(QObject *field)
{
    if (field == m_textField1) {
        QString digits;
        for (const QChar c : m_textField1->text()) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        }
        digits.truncate(11);
        // "138-0013-8000" becomes "13800138000". The text is written back only when it differs,
        // because setText moves the cursor to the end and would disturb an edit in the middle of
        // the number.
        if (digits != m_textField1->text())
            m_textField1->setText(digits);
        if (digits.size() == 11 && m_textField2->text().isEmpty()) {
            // The password remembered for this number lives only in the credential store; it
            // fills the field when the store answers, if the number is still the one asked for
            // and nothing was typed into the password field meanwhile.
            const quint64 ask = ++m_passwordAsk;
            CredentialStore::shared()->read(rememberedPasswordKey(digits), this,
                                            [this, ask, digits](const std::optional<QString> &password) {
                                                if (!password || ask != m_passwordAsk
                                                    || m_textField1->text() != digits
                                                    || !m_textField2->text().isEmpty())
                                                    return;
                                                m_textField2->setText(*password);
                                                refreshLoginButton();
                                            });
        }
    } else if (field == m_textField2) {
        ++m_passwordAsk; // typed by the user: a remembered password answering late stays out
        // 16 is also the upper limit in login(); a pasted text of 20 characters keeps its first
        // 16.
        if (m_textField2->text().size() > 16)
            m_textField2->setText(m_textField2->text().left(16));
    }
    refreshLoginButton();
}

// Sets the mode and the two buttons that belong to just one mode. It leaves the fields and the
// type button alone; the bool overload switches those after calling this one.
void ZebLoginViewController::setLoginType(LoginTyp type)
{
    m_loginType = type;
    m_getCodeButton->setVisible(type == LoginTyp::code);
    m_forgetButton->setVisible(type == LoginTyp::password);
    refreshLoginButton();
}

void ZebLoginViewController::setLoginType(bool isCode)
{
    if (isCode) {
        setLoginType(LoginTyp::code);
        m_textField2->setVisible(false);
        m_textField3->setVisible(true);
        m_typeButton->setText(QStringLiteral("密码登录"));
    } else {
        setLoginType(LoginTyp::password);
        m_textField2->setVisible(true);
        m_textField3->setVisible(false);
        // A code typed earlier is not kept when the screen returns to password mode, while the
        // password field keeps its text when the mode changes the other way.
        m_textField3->clear();
        m_typeButton->setText(QStringLiteral("验证码登录"));
    }
    setTitleColor(m_typeButton, kLinkBlue);
    refreshLoginButton();
}

// Enables the button once the number and the current mode's second field are not empty. Lengths
// are not tested here, so a password of 5 characters can be submitted and gets a tip from login()
// that says what is wrong. Code that changes the mode or calls setText has to call this itself, as
// no signal does.
void ZebLoginViewController::refreshLoginButton()
{
    const bool complete = !m_textField1->text().isEmpty()
        && (m_loginType == LoginTyp::password ? !m_textField2->text().isEmpty() : !m_textField3->text().isEmpty());
    // 51, 6F and 9C in hexadecimal are 81, 111 and 156, the parts of kLinkBlue, so the fallback
    // gives the same blue.
    const QString blue = hexColor(QStringLiteral("516F9C")).value_or(kLinkBlue).name();
    const QString border = hexColor(QStringLiteral("CCCCCC")).value_or(Qt::lightGray).name();
    m_loginButton->setEnabled(complete);
    if (complete) {
        m_loginButton->setStyleSheet(QStringLiteral("QPushButton { border: 0px solid %1; border-radius: 4px;"
                                                    " background: %2; color: #FFFFFF; font-size: 15px; }")
                                         .arg(border, blue));
    } else {
        m_loginButton->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 4px;"
                                                    " background: #FFFFFF; color: %2; font-size: 15px; }")
                                         .arg(border, blue));
    }
}

// Checks the input and then either sends at once over an open connection or asks for one and
// waits. A failed check ends with a tip before the connection is touched.
void ZebLoginViewController::login()
{
    if (m_textField1->text().size() != 11) {
        showError(QStringLiteral("请输入正确的手机号码"));
        return;
    }
    if (m_loginType == LoginTyp::password) {
        const qsizetype n = m_textField2->text().size();
        // Both limits are allowed: 6 and 16 characters pass, 5 are refused.
        if (n < 6 || n > 16) {
            showError(QStringLiteral("请输入正确的密码"));
            return;
        }
    } else if (m_textField3->text().isEmpty()) {
        showError(QStringLiteral("请输入验证码"));
        return;
    }
    refreshLoginButton();

    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    if (mgr.isOpen()) {
        loginNetworking();
        return;
    }
    if (m_isWaitingSocket)
        return; // a sign-in is already waiting for the connection; it goes out once
    // The flag and the observer are in place before reconnect() is called, so even a connection
    // that opens at once is noticed.
    m_isWaitingSocket = true;
    NotificationCenter::defaultCenter().addObserver(this, ZNNotificationDidOpen, [this](const QVariantMap &) {
        // The queued call runs from the screen's event loop after the centre's call has returned;
        // loginNetworking touches widgets and removes this very observer. The flag is tested
        // inside it because the timer below may have sent the request in the meantime.
        QMetaObject::invokeMethod(this, [this] {
            if (m_isWaitingSocket)
                loginNetworking();
        }, Qt::QueuedConnection);
    });
    mgr.reconnect();
    QPointer<ZebLoginViewController> weak(this);
    // When no connection opens in time the request goes out anyway, so the wait still ends in an
    // answer or in the timeout tip. Whichever of the timer and the observer comes first clears the
    // flag, and the other then does nothing.
    QTimer::singleShot(timings().socketWaitMs, this, [weak] {
        if (weak && weak->m_isWaitingSocket)
            weak->loginNetworking();
    });
}

// Sends the sign-in for the current mode. It ends the waiting state first, so that a late
// notification or timer does not send the same request again.
void ZebLoginViewController::loginNetworking()
{
    m_isWaitingSocket = false;
    NotificationCenter::defaultCenter().removeObserver(this, ZNNotificationDidOpen);

    // Copied into the callback, since the user can switch modes before the answer arrives and the
    // tip has to fit the mode that was sent.
    const LoginTyp mode = m_loginType;
    const QString phone = m_textField1->text();
    qCInfo(lcLogin).noquote() << (mode == LoginTyp::password ? QStringLiteral("密码登录: ") : QStringLiteral("验证码登录: "))
                                     + ZebLogText::maskedPhone(phone);
    showLoading(this, QStringLiteral("正在登录..."), themeColor(), Qt::transparent);

    QPointer<ZebLoginViewController> weak(this);
    auto complete = [weak, mode](const ZNRequestItem &, bool success, const QVariantMap &answer) {
        if (weak)
            weak->phoneLoginAnswered(mode, success, answer);
    };
    auto timeout = [weak](const ZNRequestItem &) {
        if (!weak)
            return;
        // The loading view has to come down on both ways out: here on a timeout, and in
        // phoneLoginAnswered for an answer.
        hideLoading(weak);
        weak->showError(TimeOutPrompt);
    };
    if (mode == LoginTyp::password)
        ZNAPIHelper::loginWithMobilePassword(phone, m_textField2->text(), complete, timeout);
    else
        ZNAPIHelper::loginWithMobileCode(phone, m_textField3->text(), complete, timeout);
}

// Takes the answer to the password or code request. A failure ends here with a tip; a success goes
// on to handlerLogin, which can still turn it down because of an error text or missing data.
void ZebLoginViewController::phoneLoginAnswered(LoginTyp mode, bool success, const QVariantMap &answer)
{
    hideLoading(this);
    qCInfo(lcLogin).noquote() << QStringLiteral("登录结果: ") + ZebLogText::loggableAnswer(answer);
    refreshLoginButton();
    if (!success) {
        if (!isReadableRefusal(answer))
            showError(TimeOutPrompt);
        else
            showError(mode == LoginTyp::password ? QStringLiteral("您的账号或密码不正确。")
                                                 : QStringLiteral("您的账号或验证码不正确。"));
        return;
    }
    // Only a password the service accepted is remembered (an answer may succeed and still
    // carry an error text, such as an unregistered number).
    if (mode == LoginTyp::password && errorTextOf(answer).isEmpty())
        rememberPassword();
    handlerLogin(answer);
}

// Saves the password under the key that decodePassword reads when the same number is typed again.
// An empty password removes the entry instead of storing an empty text.
void ZebLoginViewController::rememberPassword()
{
    const QString phone = m_textField1->text();
    const QString password = m_textField2->text();
    if (phone.isEmpty())
        return;
    // Kept only in the credential store (nothing when the store cannot be reached).
    if (password.isEmpty())
        CredentialStore::shared()->remove(rememberedPasswordKey(phone));
    else
        CredentialStore::shared()->write(rememberedPasswordKey(phone), password);
}

// Takes the uID and token out of an answer, from the phone sign-in or from the web one, and
// confirms them with a session request. The checks go from the outside in: "v", then "err", then
// "data", then the two texts. "err" comes before "data" so that an error without data shows its
// own message and not TimeOutPrompt.
void ZebLoginViewController::handlerLogin(const QVariantMap &result)
{
    // An answer that says nothing readable is the service's fault: the teacher is told so
    // instead of being left waiting.
    if (result.isEmpty() || result.value(QStringLiteral("v")).typeId() != QMetaType::QVariantMap) {
        showError(TimeOutPrompt);
        return;
    }
    const QVariantMap v = valueOf(result);
    if (isText(v.value(QStringLiteral("err"))) && !v.value(QStringLiteral("err")).toString().isEmpty()) {
        const QString err = v.value(QStringLiteral("err")).toString();
        // Both phrases have to occur; another message about the number is shown as an ordinary
        // tip.
        if (err.contains(QStringLiteral("手机号")) && err.contains(QStringLiteral("未注册"))) {
            // Queued, so the alert opens from the event loop after this answer has been dealt
            // with.
            QMetaObject::invokeMethod(this, [this] { showNotRegisteredAlert(); }, Qt::QueuedConnection);
        } else {
            showError(err);
        }
        return;
    }
    if (v.value(QStringLiteral("data")).typeId() != QMetaType::QVariantMap) {
        showError(TimeOutPrompt);
        return;
    }
    const QVariantMap data = v.value(QStringLiteral("data")).toMap();
    const QVariant uIDValue = data.value(QStringLiteral("uID"));
    const QVariant tokenValue = data.value(QStringLiteral("token"));
    // Both have to be text and are not converted: a uID sent as the number 1001 ends here with a
    // tip. An empty text passes this test.
    if (!isText(uIDValue) || !isText(tokenValue)) {
        showError(QStringLiteral("登录异常，请重试。"));
        return;
    }
    const QString uID = uIDValue.toString();
    const QString token = tokenValue.toString();
    qCInfo(lcLogin).noquote() << QStringLiteral("token登录: uID ") + uID;

    QPointer<ZebLoginViewController> weak(this);
    ZNAPIHelper::loginWithSession(
        uID, token,
        [weak, uID, token](const ZNRequestItem &, bool, const QVariantMap &answer) {
            if (weak)
                weak->tokenLoginAnswered(uID, token, answer);
        },
        [weak](const ZNRequestItem &) {
            if (weak)
                weak->showError(TimeOutPrompt);
        });
}

// Turns the confirmed session into the stored user and goes on to the device check. setUserInfo
// has to come before that check, which reads the user from ZNUserInfoMgr and would take a missing
// one as "no other device".
void ZebLoginViewController::tokenLoginAnswered(const QString &uID, const QString &token, const QVariantMap &answer)
{
    qCInfo(lcLogin).noquote() << QStringLiteral("token登录结果: ") + ZebLogText::loggableAnswer(answer);
    const QString err = errorTextOf(answer);
    if (!err.isEmpty()) {
        showError(err);
        return;
    }
    const QVariant dataValue = valueOf(answer).value(QStringLiteral("data"));
    if (dataValue.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap data = dataValue.toMap();
    // The classroom part of the answer does not go into the user model; refreshClassroomInfo is
    // called for it once the user is set.
    data.remove(QStringLiteral("classroominfo"));
    auto user = std::make_shared<ZebUserInfoModel>(ZebUserInfoModel::fromJson(data));
    // The session was confirmed with these credentials; an answer that leaves them out
    // still yields a user who can refresh the session.
    if (user->uID.isEmpty())
        user->uID = uID;
    if (user->token.isEmpty())
        user->token = token;

    ZNUserInfoMgr &users = ZNUserInfoMgr::getInstance();
    users.setUserInfo(user);
    users.refreshClassroomInfo();
    // A user without a classroom still reaches the main window, which can show an empty
    // classroom; stopping here would leave a stored user behind a login screen.
    QPointer<ZebLoginViewController> weak(this);
    checkOtherDeviceLogin(
        [weak] {
            if (weak)
                weak->enterMainWindow();
        },
        nullptr);
}

void ZebLoginViewController::checkOtherDeviceLogin(std::function<void()> completeHandle,
                                                   std::function<void()> failedHandle)
{
    // The count of failed tries starts at 0; checkOtherDevice and logoutOtherDevice hand it to
    // each other.
    checkOtherDevice(std::move(completeHandle), std::move(failedHandle), 0);
}

// Decides by the stored user. With no other device signed in it completes at once; an idle device
// is signed out without a question; for one that is live the teacher is asked first, because
// signing it out ends the broadcast. Either handler may be empty.
void ZebLoginViewController::checkOtherDevice(std::function<void()> completeHandle,
                                              std::function<void()> failedHandle, int failures)
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!user || !user->otherDeviceLogin || !user->otherDeviceLogin->isLogin) {
        if (completeHandle)
            completeHandle();
        return;
    }
    if (!user->otherDeviceLogin->liveStatus) {
        qCInfo(lcLogin).noquote() << QStringLiteral("准备下线其他设备");
        logoutOtherDevice(std::move(completeHandle), std::move(failedHandle), failures);
        return;
    }

    qCInfo(lcLogin).noquote() << QStringLiteral("准备下线其他正在直播的设备");
    if (!window())
        return;
    QPointer<ZebLoginViewController> weak(this);
    AlertQueue::shared().post(
        QStringLiteral("登录确认"), QStringLiteral("该账号在另一地点登录并且正在直播中，强制登录会中断直播，确定要强制登录吗？"),
        std::nullopt, {QStringLiteral("继续登录"), QStringLiteral("取消")}, AlertQueue::Style::Warning, window(),
        [weak, completeHandle, failedHandle, failures](int response) {
            if (!weak)
                return;
            if (response == AlertQueue::kFirstButtonResponse) {
                weak->logoutOtherDevice(completeHandle, failedHandle, failures);
                return;
            }
            // Declining takes back the sign-in that tokenLoginAnswered had already stored, so the
            // screen stays up with nobody signed in.
            ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
            ZNUserInfoMgr::getInstance().setWxUserInfo(nullptr);
            if (failedHandle)
                failedHandle();
        });
}

// Asks the service to sign the other device out. Success completes the sign-in, a refusal is tried
// again up to a limit, and a timeout gives up at once.
void ZebLoginViewController::logoutOtherDevice(std::function<void()> completeHandle,
                                               std::function<void()> failedHandle, int failures)
{
    QPointer<ZebLoginViewController> weak(this);
    ZNAPIHelper::logoutOtherDeviceWithCompleteBlock(
        [weak, completeHandle, failedHandle, failures](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (!weak)
                return;
            if (success) {
                qCInfo(lcLogin).noquote() << QStringLiteral("下线其他设备成功");
                if (completeHandle)
                    completeHandle();
                return;
            }
            qCInfo(lcLogin).noquote() << QStringLiteral("下线其他设备失败");
            // A few more tries, then the sign-in stops with a tip instead of asking forever.
            if (failures >= kOtherDeviceLogoutRetries) {
                weak->otherDeviceLogoutGaveUp(QStringLiteral("下线其他设备失败，请稍后重试"), failedHandle);
                return;
            }
            // The next try goes back through checkOtherDevice, so the stored user is looked at
            // again and a device marked as live is asked about again. Queuing it lets this
            // callback return first, so the tries do not pile up on the stack.
            QMetaObject::invokeMethod(
                weak,
                [weak, completeHandle, failedHandle, failures] {
                    if (weak)
                        weak->checkOtherDevice(completeHandle, failedHandle, failures + 1);
                },
                Qt::QueuedConnection);
        },
        [weak, failedHandle](const ZNRequestItem &) {
            if (!weak)
                return;
            qCInfo(lcLogin).noquote() << QStringLiteral("下线其他设备超时");
            showMessage(weak, TimeOutPrompt, false, timings().toastSeconds);
            // The toast has already told the teacher, so the tip is left empty and no second
            // message appears.
            weak->otherDeviceLogoutGaveUp(QString(), failedHandle);
        });
}

void ZebLoginViewController::otherDeviceLogoutGaveUp(const QString &tip, std::function<void()> failedHandle)
{
    // The sign-in did not finish: nobody stays signed in behind the login screen.
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    ZNUserInfoMgr::getInstance().setWxUserInfo(nullptr);
    if (!tip.isEmpty())
        showError(tip);
    if (failedHandle)
        failedHandle();
}

// Remembers the number for the next visit and switches to the main window. It is also reached
// without any typing, by a restored user or a web sign-in, so an empty or partial number leaves
// the remembered one as it is.
void ZebLoginViewController::enterMainWindow()
{
    const QString phone = m_textField1->text();
    bool digits = phone.size() == 11;
    // Compared with '0' to '9' because QChar::isDigit would also accept the digits of other
    // scripts.
    for (const QChar c : phone)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits)
        QSettings().setValue(lastLoginPhone, phone);
    if (AppDelegate *delegate = AppDelegate::current())
        delegate->switchWindow(WCType::main);
}

void ZebLoginViewController::showError(const QString &tips)
{
    qCInfo(lcLogin).noquote() << QStringLiteral("登录失败: ") + tips;
    showTip(tips, kErrorTipColor);
}

void ZebLoginViewController::showNotice(const QString &tips)
{
    qCInfo(lcLogin).noquote() << QStringLiteral("提示: ") + tips;
    showTip(tips, kNoticeTipColor);
}

// Both kinds of tip share one label, so the colour is set anew each time and a notice does not
// keep the colour of an earlier error.
void ZebLoginViewController::showTip(const QString &tips, const QString &color)
{
    m_tipsLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color));
    m_tipsLabel->setText(tips);
    m_tipsLabel->setVisible(true);
    // With a tipMs of 3000, a tip at 0 ms and another at 1000 ms, the first timer fires at 3000
    // and finds generation 2 instead of 1, so it leaves the line up; the second hides it at 4000.
    const quint64 generation = ++m_tipGeneration;
    QPointer<ZebLoginViewController> weak(this);
    QTimer::singleShot(timings().tipMs, this, [weak, generation] {
        // A newer tip keeps the line up for its own full time.
        if (weak && weak->m_tipGeneration == generation)
            weak->m_tipsLabel->setVisible(false);
    });
}

void ZebLoginViewController::getCodeOnClicked()
{
    // decodePassword has already reduced typed text to digits, so the length is what remains to be
    // checked.
    if (m_textField1->text().size() != 11) {
        showError(QStringLiteral("请输入正确的手机号码"));
        return;
    }
    QPointer<ZebLoginViewController> weak(this);
    ZNAPIHelper::getVerificationCodeWithType(
        1, m_textField1->text(),
        [weak](const ZNRequestItem &, bool success, const QVariantMap &answer) {
            if (!weak)
                return;
            if (success) {
                weak->showNotice(QStringLiteral("验证码已发送")); // good news, not a failure
                return;
            }
            // The service's own text is preferred; the general one is used when "err" is missing,
            // empty or not text.
            const QString err = errorTextOf(answer);
            weak->showError(err.isEmpty() ? QStringLiteral("发送验证码失败，请稍后重试") : err);
        },
        [weak](const ZNRequestItem &) {
            if (weak)
                weak->showError(TimeOutPrompt);
        });
}

void ZebLoginViewController::forgetPasswordButtonOnClicked()
{
    ZebWorkspace::openURL(ZebWorkspace::backOfficeUrl(QStringLiteral("/login-phone?reset=true")));
}

void ZebLoginViewController::registerButtonOnClicked()
{
    ZebWorkspace::openURL(ZebWorkspace::registerUrl());
}

void ZebLoginViewController::showNotRegisteredAlert()
{
    if (!window())
        return;
    QPointer<ZebLoginViewController> weak(this);
    ZebSheetAlert::begin(window(), QStringLiteral("该手机号未注册"),
                         QStringLiteral("抱歉，该手机号未注册，请使用手机号注册账号，或者使用微信进行登录。"),
                         {QStringLiteral("使用微信登录"), QStringLiteral("手机号注册")}, std::nullopt, nullptr,
                         [weak](int response) {
                             if (!weak)
                                 return;
                             // Responses count up from kFirstButton in the order of the titles:
                             // the first opens the web sign-in and the second the registration
                             // page. Other responses do nothing.
                             if (response == ZebSheetAlert::kFirstButton)
                                 weak->openWebLogin();
                             else if (response == ZebSheetAlert::kFirstButton + 1)
                                 weak->registerButtonOnClicked();
                         });
}

// Shows the web sign-in page over the form, creating the page and its back button on first use.
// The address is checked before anything is created, so a bad one leaves the form as it was. The
// address is loaded anew on each opening, also when the page is reused.
void ZebLoginViewController::openWebLogin()
{
    const QUrl address = ZebWebLoginNavigation::loginPageUrl();
    if (!address.isValid() || address.isEmpty()) {
        showError(QStringLiteral("微信登录地址异常"));
        return;
    }
    // One page (and its helper process) serves every opening until a close request drops it.
    if (!m_webView) {
        auto *view = new ZebWebLoginView(this);
        view->setObjectName(QStringLiteral("webView"));
        connect(view, &ZebWebLoginView::credentialsReported, this, &ZebLoginViewController::webCredentialsReported);
        connect(view, &ZebWebLoginView::refusalReported, this, &ZebLoginViewController::webRefusalReported);
        connect(view, &ZebWebLoginView::helperFailed, this, [this] {
            qCInfo(lcLogin).noquote() << QStringLiteral("the web login page could not be shown");
            if (m_webView)
                m_webView->hide();
        });
        m_webView = view;
    }
    ZebWebLoginView *view = m_webView;
    view->setGeometry(rect());
    view->raise();
    view->load(address);

    if (!m_backButton) {
        auto *back = new QPushButton(this);
        back->setObjectName(QStringLiteral("backButton"));
        back->setFlat(true);
        back->setIcon(QIcon(QPixmap::fromImage(assetImage(QStringLiteral("M-back")))));
        back->setIconSize(QSize(20, 20));
        back->setGeometry(8, 8, 24, 24);
        back->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: rgba(255,255,255,200); border-radius: 12px; }"));
        connect(back, &QPushButton::clicked, this, &ZebLoginViewController::wechatGoBack);
        // Above the page, which has a native window of its own.
        back->setAttribute(Qt::WA_DontCreateNativeAncestors);
        // Set after WA_DontCreateNativeAncestors, because making a widget native would otherwise
        // make its parents native too.
        back->setAttribute(Qt::WA_NativeWindow);
        m_backButton = back;
    }
    m_backButton->show();
    // Has to follow the raise() of the page above, which would otherwise cover the button.
    m_backButton->raise();
    // The window cannot be closed by its button while the page is up; closeWebLogin brings the
    // button back.
    setCloseButtonVisible(false);
}

// Takes the address the page reports and signs in with the uID and token found in it. The values
// come from the decision made here and not from the signal, which passes only the address.
void ZebLoginViewController::webCredentialsReported(const QUrl &url)
{
    // The page runs in another process: its report is only a hint, decided again here.
    const QUrl backOffice(ZNConfig::webHost(), QUrl::StrictMode);
    const ZebWebLoginNavigation decision = ZebWebLoginNavigation::decide(url, backOffice);
    // CancelMalformed goes on as well: it hides the page but signs nobody in. Other kinds are only
    // logged, and the page stays open.
    if (decision.kind != ZebWebLoginNavigation::Kind::SignIn
        && decision.kind != ZebWebLoginNavigation::Kind::CancelMalformed) {
        webRefusalReported(url);
        return;
    }
    // The page has done its part: it leaves the screen (and is kept until a close request).
    if (m_webView)
        m_webView->hide();
    if (decision.kind == ZebWebLoginNavigation::Kind::SignIn)
        webTokenLogin(decision.uID, decision.token);
}

// Logs why an address was refused and changes nothing on the screen. It works out the kind itself,
// since it is called both by the page's signal and by webCredentialsReported.
void ZebLoginViewController::webRefusalReported(const QUrl &url)
{
    const QUrl backOffice(ZNConfig::webHost(), QUrl::StrictMode);
    switch (ZebWebLoginNavigation::decide(url, backOffice).kind) {
    case ZebWebLoginNavigation::Kind::CancelForeign:
        // Only the host is logged, and below the scheme and host, because the rest of the address
        // can carry a uID and token.
        qCInfo(lcLogin).noquote() << QStringLiteral("ignored credentials from ") + url.host();
        break;
    case ZebWebLoginNavigation::Kind::CancelOffSite:
        qCInfo(lcLogin).noquote() << QStringLiteral("not loaded, off the sign-in sites: ") + url.scheme()
                                         + QStringLiteral("://") + url.host();
        break;
    default:
        break;
    }
}

// Opens a session with the reported credentials. The answer then takes the same way as a phone
// sign-in, through handlerLogin, which reads the uID and token from it and sends the session
// request that yields the stored user.
void ZebLoginViewController::webTokenLogin(const QString &uID, const QString &token)
{
    QPointer<ZebLoginViewController> weak(this);
    ZNAPIHelper::loginWithSession(
        uID, token,
        [weak](const ZNRequestItem &, bool success, const QVariantMap &answer) {
            if (!weak)
                return;
            if (success)
                weak->handlerLogin(answer);
            else
                weak->showError(QStringLiteral("微信登录失败！"));
        },
        [weak](const ZNRequestItem &) {
            if (weak)
                weak->showError(TimeOutPrompt);
        });
}

// Goes back to the form. The page is hidden and not deleted, so the next openWebLogin can use it
// again.
void ZebLoginViewController::closeWebLogin()
{
    if (m_backButton)
        m_backButton->hide();
    if (m_webView)
        m_webView->hide();
    setCloseButtonVisible(true);
}

// Answers whether a close request may close the window. While a page is held, the request drops
// the page and is refused; the next one finds m_webView null and is allowed.
bool ZebLoginViewController::windowShouldClose()
{
    if (!m_webView)
        return true;
    ZebWebLoginView *view = m_webView;
    m_webView = nullptr;
    view->hide();
    // Deleted from the event loop and not at once, as one of the page's own signals may still be
    // being handled.
    view->deleteLater();
    return false;
}

// Adds or removes the close button of the window around this screen. A screen that is itself the
// window is left alone, and so is a window that already has the wanted state, which spares it a
// needless hide and show.
void ZebLoginViewController::setCloseButtonVisible(bool visible)
{
    QWidget *w = window();
    if (!w || w == this || w->windowFlags().testFlag(Qt::WindowCloseButtonHint) == visible)
        return;
    // Read before the flag changes, because afterwards the window is hidden in any case and a
    // window that was hidden before should stay so.
    const bool shown = w->isVisible();
    // Changing a window's flags hides it; showing it again is not the screen appearing.
    m_changingWindowFlags = true;
    w->setWindowFlag(Qt::WindowCloseButtonHint, visible);
    if (shown)
        w->show();
    // Reset only after show(), which delivers the show events while it runs; showEvent needs the
    // flag to tell them from a real appearance.
    m_changingWindowFlags = false;
}
