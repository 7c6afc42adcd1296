#pragma once

#include "Live/Session/ZebPlayerTeacher.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
#include "Live/Session/ZebCorpTeacherControl.h"
#include "Live/Session/ZebPlayerTeacherControl.h"

// The sheet that adds a teacher to the organisation: name, mobile number and a check box
// "also make this teacher a co-teacher of the course". Confirm checks the number (the first
// 11 digits of what was typed; separators are dropped) and the name, then sends one request
// through the organisation's teacher list control; the buttons are disabled meanwhile. A
// refusal shows the service's message and keeps the sheet open; a success closes it.
//
// Use: create it over the picker, `setCorpTeahcerCtrl`, set `complateHandler`, `open()`. After
// a success `complateHandler` and `teacherAdded` get the new teacher when the check box was
// on, else null. Cancel, close and Escape report nothing. The sheet deletes itself once closed.
class ZebAddNewTeacherViewController : public QDialog
{
    Q_OBJECT
public:
    static inline const QString kPhoneLengthMessage = QStringLiteral("手机号长度不满足要求");
    static inline const QString kNameMessage = QStringLiteral("请输入名字");
    static inline const QString kFailedMessage = QStringLiteral("请求失败，请重试");

    explicit ZebAddNewTeacherViewController(QWidget *parent = nullptr);

    ZebPlayerTeacherControl *teacherCtrl() const { return m_teacherCtrl; }
    void setTeacherCtrl(ZebPlayerTeacherControl *control) { m_teacherCtrl = control; }
    ZebCorpTeacherControl *corpTeahcerCtrl() const { return m_corpTeahcerCtrl; }
    void setCorpTeahcerCtrl(ZebCorpTeacherControl *control) { m_corpTeahcerCtrl = control; }
    std::function<void(const std::shared_ptr<ZebPlayerTeacher> &teacher)> complateHandler;

    QToolButton *closeButton() const { return m_closeButton; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QLineEdit *phoneTextField() const { return m_phoneTextField; }
    QCheckBox *checkBoxButton() const { return m_checkBoxButton; }
    QPushButton *comfirmButton() const { return m_comfirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // The mobile number in a typed text: its digits 0-9 in order, at most the first 11.
    static QString mobileNumber(const QString &typed);

    void confirmNewTeacher();
    void onCancel();
    // Escape: the same as Cancel, except while the request is under way.
    void reject() override;

signals:
    void teacherAdded(const std::shared_ptr<ZebPlayerTeacher> &teacher);

private:
    void setBusy(bool busy);

    QToolButton *m_closeButton = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QLineEdit *m_phoneTextField = nullptr;
    QCheckBox *m_checkBoxButton = nullptr;
    QPushButton *m_comfirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPointer<ZebPlayerTeacherControl> m_teacherCtrl;
    QPointer<ZebCorpTeacherControl> m_corpTeahcerCtrl;
    bool m_busy = false;
};
