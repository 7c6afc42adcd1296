/*
 * Shows a window-modal sheet that takes a name and a phone number, sends them through the
 * organisation's control and reports the new teacher. confirmNewTeacher checks the input, marks
 * the sheet busy and starts the request. The request's callback ends the busy state, then either
 * shows the failure and leaves the sheet open for another try, or hands the result to
 * complateHandler and teacherAdded and closes. Cancelling drops the handler uncalled.
 */
#include "Authoring/ZebAddNewTeacherViewController.h"

#include "Live/Session/ZebCorpTeacherControl.h"
#include "Kit/ZebToastView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

ZebAddNewTeacherViewController::ZebAddNewTeacherViewController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebAddNewTeacherViewController"));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself once closed, so it must be created with new, and pointers kept to
    // it need a guard.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("添加新老师"));
    setStyleSheet(QStringLiteral("ZebAddNewTeacherViewController { background: #FFFFFF; }"));
    resize(400, 260);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 12, 24, 20);
    outer->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(tr("添加新老师"), this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #303033;"));
    header->addWidget(title, 1);
    m_closeButton = new QToolButton(this);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    header->addWidget(m_closeButton);
    outer->addLayout(header);

    auto *form = new QFormLayout;
    form->setSpacing(10);
    m_nameTextField = new QLineEdit(this);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(tr("老师的名字"));
    form->addRow(tr("名字"), m_nameTextField);
    m_phoneTextField = new QLineEdit(this);
    m_phoneTextField->setObjectName(QStringLiteral("phoneTextField"));
    m_phoneTextField->setPlaceholderText(tr("11 位手机号"));
    form->addRow(tr("手机号"), m_phoneTextField);
    outer->addLayout(form);
    m_checkBoxButton = new QCheckBox(tr("同时设为本课程的合作老师"), this);
    outer->addWidget(m_checkBoxButton);
    outer->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(tr("取消"), this);
    // Push buttons in a dialog are auto-default and become the default on focus; switching this
    // off keeps the confirm button as the default.
    m_cancelButton->setAutoDefault(false);
    m_comfirmButton = new QPushButton(tr("确定"), this);
    m_comfirmButton->setDefault(true);
    for (QPushButton *b : {m_cancelButton, m_comfirmButton}) {
        b->setMinimumWidth(80);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    connect(m_closeButton, &QToolButton::clicked, this, &ZebAddNewTeacherViewController::onCancel);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebAddNewTeacherViewController::onCancel);
    connect(m_comfirmButton, &QPushButton::clicked, this, &ZebAddNewTeacherViewController::confirmNewTeacher);
}

QString ZebAddNewTeacherViewController::mobileNumber(const QString &typed)
{
    static const QRegularExpression digit(QStringLiteral("[0-9]"), QRegularExpression::CaseInsensitiveOption);
    QString digits;
    // Everything but ASCII digits is skipped, so "12 345-678 901" gives 12345678901. Digits after
    // the eleventh are dropped, and fewer are returned as they are for the caller to refuse.
    for (auto it = digit.globalMatch(typed); it.hasNext() && digits.size() < 11;)
        digits += it.next().captured();
    return digits;
}

void ZebAddNewTeacherViewController::setBusy(bool busy)
{
    // The flag is kept beside the disabled buttons because reject() can be reached without them.
    m_busy = busy;
    m_comfirmButton->setEnabled(!busy);
    m_cancelButton->setEnabled(!busy);
    m_closeButton->setEnabled(!busy);
}

void ZebAddNewTeacherViewController::confirmNewTeacher()
{
    if (m_busy)
        return;
    const QString mobile = mobileNumber(m_phoneTextField->text());
    const QString name = m_nameTextField->text();
    // The number is checked before the name.
    if (mobile.size() != 11) {
        showMessage(this, kPhoneLengthMessage, false, 3);
        return;
    }
    if (name.isEmpty()) {
        showMessage(this, kNameMessage, false, 3);
        return;
    }
    // Without the organisation's control nothing can be sent; the sheet stays usable.
    if (!m_corpTeahcerCtrl)
        return;
    // Set only after the early returns, because the request's callback is what enables the buttons
    // again.
    setBusy(true);
    // Read now, since the check box stays enabled during the request and a later click on it does
    // not alter this result.
    const bool handBack = m_checkBoxButton->isChecked();
    QPointer<ZebAddNewTeacherViewController> self(this);
    m_corpTeahcerCtrl->addEmployee(
        mobile, name, 0,
        [self, handBack](const std::shared_ptr<ZebPlayerTeacher> &teacher, const std::optional<ZebApiResponse> &failure) {
            // The sheet can be destroyed with its parent while the request runs; the answer is
            // then ignored.
            if (!self)
                return;
            self->setBusy(false);
            if (failure) {
                // A missing v, a missing err and an empty err all lead to kFailedMessage.
                const std::optional<QString> err = failure->v ? failure->v->err : std::nullopt;
                showMessage(self, err && !err->isEmpty() ? *err : kFailedMessage, false, 3);
                return;
            }
            // A null result here does not mean failure: the request succeeded, but the box was not
            // ticked.
            const std::shared_ptr<ZebPlayerTeacher> result = handBack ? teacher : nullptr;
            // The handler is taken out of the member before the call, so it runs once at most and
            // stays alive even if it assigns a new complateHandler.
            if (const auto handler = std::exchange(self->complateHandler, {}))
                handler(result);
            emit self->teacherAdded(result);
            self->done(QDialog::Accepted);
        });
}

void ZebAddNewTeacherViewController::onCancel()
{
    complateHandler = {};
    // Calls the base class directly because reject() is overridden below to come here and would
    // recurse.
    QDialog::done(QDialog::Rejected);
}

// QDialog sends a close of the window here as well, so that too is refused while the request runs.
void ZebAddNewTeacherViewController::reject()
{
    // The cancel button is disabled while the request runs; Escape follows it.
    if (m_busy)
        return;
    onCancel();
}
