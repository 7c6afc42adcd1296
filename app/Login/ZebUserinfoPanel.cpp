/*
 * Runs both steps of the phone change on one set of widgets: m_session tells the step, and
 * updateStep() rewrites title, captions and buttons to match. The first confirmed answer yields
 * m_token, without which the second request is not sent. After that one succeeds, the stored user
 * gets the new number and the sheet closes. Service callbacks hold a QPointer, since the sheet may
 * be gone when they run.
 */
#include "Login/ZebUserinfoPanel.h"

#include "APIHelper/ZNAPIHelper.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace {

// One value for all panels, read when a message is shown, so a change does not touch a timer
// already running.
std::atomic_int clearMs{2000};

const char kMarkedProperty[] = "zebMarked";

QString fieldStyle(bool fault)
{
    // Red marks the field at fault; grey (188/255) is the normal border.
    return QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 3px; padding: 0 8px; background: #FFFFFF;"
                          " font-size: 13px; color: #303033; }")
        .arg(fault ? QStringLiteral("#FF3B30") : QStringLiteral("#BCBCBC"));
}

// Takes the service's error text from v.err: {v: {err: "x"}} gives "x". A missing level or a value
// that is no string gives an empty string, for which callers show nothing.
QString errorTextOf(const QVariantMap &answer)
{
    const QVariant err = answer.value(QStringLiteral("v")).toMap().value(QStringLiteral("err"));
    return err.typeId() == QMetaType::QString ? err.toString() : QString();
}

} // namespace

int ZebUserinfoPanel::messageClearMs()
{
    return clearMs;
}

void ZebUserinfoPanel::setMessageClearMs(int ms)
{
    clearMs = ms;
}

ZebUserinfoPanel::ZebUserinfoPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebUserinfoPanel"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(380, 230);
    setStyleSheet(QStringLiteral("QDialog#ZebUserinfoPanel { background: #FFFFFF; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 22, 28, 18);
    layout->setSpacing(12);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    m_phoneLabel = new QLabel(this);
    m_phoneLabel->setStyleSheet(QStringLiteral("color: #606266; font-size: 13px;"));
    grid->addWidget(m_phoneLabel, 0, 0);
    m_textField1 = new QLineEdit(this);
    m_textField1->setObjectName(QStringLiteral("textField1"));
    m_textField1->setPlaceholderText(QStringLiteral("请输入手机号"));
    m_textField1->setFixedHeight(30);
    grid->addWidget(m_textField1, 0, 1, 1, 2);
    auto *codeCaption = new QLabel(QStringLiteral("验证码："), this);
    codeCaption->setStyleSheet(QStringLiteral("color: #606266; font-size: 13px;"));
    grid->addWidget(codeCaption, 1, 0);
    m_textField2 = new QLineEdit(this);
    m_textField2->setObjectName(QStringLiteral("textField2"));
    m_textField2->setPlaceholderText(QStringLiteral("请输入验证码"));
    m_textField2->setFixedHeight(30);
    grid->addWidget(m_textField2, 1, 1);
    m_codebutton = new QPushButton(QStringLiteral("获取验证码"), this);
    m_codebutton->setObjectName(QStringLiteral("codebutton"));
    // Push buttons in a dialog are auto-default, so Enter on a focused one would press it. With
    // this off here and for cancel, Enter stays with the confirm button.
    m_codebutton->setAutoDefault(false);
    m_codebutton->setFixedHeight(30);
    grid->addWidget(m_codebutton, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    // Error texts can come from the service; plain text keeps markup in them from being rendered.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setFixedHeight(20);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #F56C6C; font-size: 12px;"));
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    m_indicator = new QProgressBar(this);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setFixedSize(60, 6);
    buttons->addWidget(m_indicator, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setMinimumWidth(80);
    buttons->addWidget(m_cancelButton);
    m_confirmButton = new QPushButton(this);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setMinimumWidth(80);
    m_confirmButton->setDefault(true);
    m_confirmButton->setStyleSheet(QStringLiteral("QPushButton { background: #6F8EEB; color: #FFFFFF; border: none;"
                                                  " border-radius: 3px; padding: 5px 12px; }"));
    buttons->addWidget(m_confirmButton);
    layout->addLayout(buttons);

    markField(m_textField1, false);
    markField(m_textField2, false);
    connect(m_codebutton, &QPushButton::clicked, this, &ZebUserinfoPanel::onSendCode);
    connect(m_confirmButton, &QPushButton::clicked, this, &ZebUserinfoPanel::onConfirm);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebUserinfoPanel::onCancel);
    updateStep();
}

bool ZebUserinfoPanel::isMarked(Field field) const
{
    const QLineEdit *edit = field == Field::number ? m_textField1 : field == Field::code ? m_textField2 : nullptr;
    return edit && edit->property(kMarkedProperty).toBool();
}

void ZebUserinfoPanel::markField(QLineEdit *field, bool fault)
{
    field->setProperty(kMarkedProperty, fault);
    field->setStyleSheet(fieldStyle(fault));
}

// Doubles as the end of the busy state: it hides the indicator and restores the confirm title that
// setBusy() blanked, so each confirm answer and timeout has to come through here. The fields and
// the error line are left alone.
void ZebUserinfoPanel::updateStep()
{
    m_indicator->setVisible(false);
    const bool old = m_session == Session::old;
    setWindowTitle(old ? QStringLiteral("旧手机验证") : QStringLiteral("新手机绑定"));
    m_phoneLabel->setText(old ? QStringLiteral("旧手机号：") : QStringLiteral("新手机号："));
    m_confirmButton->setText(old ? QStringLiteral("下一步") : QStringLiteral("完成"));
    m_cancelButton->setText(old ? QStringLiteral("取消") : QStringLiteral("上一步"));
}

// Also carries the news that a code was sent. Just the given field ends up marked; Field::none
// clears both marks. Focus is taken away here, so a caller that wants it in a field must set it
// afterwards, as sendCode() does.
void ZebUserinfoPanel::showError(const QString &message, Field field)
{
    m_errorLabel->setText(message);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    markField(m_textField1, field == Field::number);
    markField(m_textField2, field == Field::code);
    // Each message stays for its own full time; an older clearing does nothing.
    const quint64 generation = ++m_messageGeneration;
    QPointer<ZebUserinfoPanel> weak(this);
    // With 2000 ms, take messages at 0 and 1500: the first timer fires at 2000, finds generation 2
    // instead of its 1 and does nothing; the second clears the line at 3500.
    QTimer::singleShot(messageClearMs(), this, [weak, generation] {
        if (weak && weak->m_messageGeneration == generation)
            weak->clearError();
    });
}

void ZebUserinfoPanel::clearError()
{
    m_errorLabel->clear();
    markField(m_textField1, false);
    markField(m_textField2, false);
}

// The step picks the request, since the old and the new number have separate service calls; both
// share the same callbacks.
void ZebUserinfoPanel::sendCode()
{
    QPointer<ZebUserinfoPanel> weak(this);
    auto complete = [weak](const ZNRequestItem &, bool success, const QVariantMap &answer) {
        if (!weak)
            return;
        if (success) {
            weak->showError(QStringLiteral("验证码已发送"), Field::code);
            weak->m_textField2->setFocus();
            return;
        }
        const QString err = errorTextOf(answer);
        if (!err.isEmpty())
            weak->showError(err, Field::none);
    };
    auto timeout = [weak](const ZNRequestItem &) {
        if (weak)
            weak->showError(TimeOutPrompt, Field::none);
    };
    if (m_session == Session::old)
        ZNAPIHelper::getVerificationCodeWithType(2, m_textField1->text(), complete, timeout);
    else
        ZNAPIHelper::getNewPhoneCodeWithPhoneNumber(m_textField1->text(), complete, timeout);
}

void ZebUserinfoPanel::setBusy()
{
    m_indicator->setVisible(true);
    m_confirmButton->setText(QString());
}

// One button serves both steps. The old step sends number and code for checking; the new step adds
// m_token, the proof from the first. An answer that arrives after the sheet was deleted finds a
// null QPointer and is dropped.
void ZebUserinfoPanel::confirm()
{
    const QString number = m_textField1->text();
    // Both steps need a whole mobile number; the new step says so too instead of doing
    // nothing.
    if (number.size() != 11) {
        showError(QStringLiteral("输入的手机号有误"), Field::number);
        return;
    }
    QPointer<ZebUserinfoPanel> weak(this);
    if (m_session == Session::old) {
        setBusy();
        ZNAPIHelper::validateOldPhoneNumber(
            number, m_textField2->text(),
            [weak](const ZNRequestItem &, bool success, const QVariantMap &answer) {
                if (weak)
                    weak->oldNumberAnswered(success, answer);
            },
            [weak](const ZNRequestItem &) {
                if (!weak)
                    return;
                weak->showError(TimeOutPrompt, Field::none);
                weak->m_session = Session::old;
                weak->updateStep();
            });
        return;
    }
    // Without the change token of the first step there is nothing to confirm.
    if (m_token.isEmpty())
        return;
    setBusy();
    ZNAPIHelper::changePhoneNumber(
        number, m_textField2->text(), m_token,
        [weak](const ZNRequestItem &, bool success, const QVariantMap &answer) {
            if (weak)
                weak->newNumberAnswered(success, answer);
        },
        [weak](const ZNRequestItem &) {
            if (!weak)
                return;
            weak->showError(TimeOutPrompt, Field::none);
            weak->updateStep();
        });
}

void ZebUserinfoPanel::oldNumberAnswered(bool success, const QVariantMap &answer)
{
    m_session = Session::old;
    updateStep();
    if (!success) {
        showError(QStringLiteral("验证旧手机号有误"), Field::none);
        return;
    }
    const QVariant token =
        answer.value(QStringLiteral("v")).toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("token"));
    // The step changes only with a string token in hand, because confirm() sends nothing in the
    // new step without one.
    if (token.typeId() != QMetaType::QString)
        return;
    m_token = token.toString();
    // Both steps share the two fields, so the old number and its used code must go before the new
    // step shows.
    m_textField1->clear();
    m_textField2->clear();
    m_session = Session::new_;
    updateStep();
}

void ZebUserinfoPanel::newNumberAnswered(bool success, const QVariantMap &answer)
{
    // Cancel stays usable while the request runs and may have gone back to the old step, so the
    // step is set again before updateStep() draws it.
    m_session = Session::new_;
    updateStep();
    if (!success) {
        const QString err = errorTextOf(answer);
        if (!err.isEmpty())
            showError(err, Field::none);
        return;
    }
    ZNUserInfoMgr &users = ZNUserInfoMgr::getInstance();
    if (const auto user = users.userInfo()) {
        auto changed = std::make_shared<ZebUserInfoModel>(*user);
        changed->phone = m_textField1->text();
        users.setUserInfo(changed);
    }
    users.refresheSession();
    // The result codes are the sheet's own: 0 for a completed change, 1 for leaving in onCancel().
    // They do not follow QDialog's Accepted (1) and Rejected (0).
    done(0);
}

// Escape and the title-bar close come here too, through reject(). In the new step this just goes
// back, so the sheet stays open; m_token is kept until the old number is verified again.
void ZebUserinfoPanel::onCancel()
{
    if (m_session == Session::old) {
        done(1);
        return;
    }
    m_session = Session::old;
    updateStep();
}
