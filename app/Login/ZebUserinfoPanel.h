#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The sheet with which the signed-in user moves the account to another mobile number, in
// two steps: the old number is proven with an SMS code (the service answers with a change
// token), then the new number with its own code and the token.
class ZebUserinfoPanel : public QDialog
{
    Q_OBJECT
public:
    // The step of the panel.
    enum class Session : int {
        new_ = 0, // binding the new number
        old = 1,  // verifying the old number
    };
    // Which field a message marks.
    enum class Field : int { none = 0, number = 1, code = 2 };

    // How long a message stays, in milliseconds (tests shorten it).
    static int messageClearMs();
    static void setMessageClearMs(int ms);

    explicit ZebUserinfoPanel(QWidget *parent = nullptr);

    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *phoneLabel() const { return m_phoneLabel; }
    QLineEdit *textField1() const { return m_textField1; } // number
    QLineEdit *textField2() const { return m_textField2; } // SMS code
    QPushButton *codebutton() const { return m_codebutton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QProgressBar *indicator() const { return m_indicator; }
    QString token() const { return m_token; }
    Session session() const { return m_session; }
    // True when the field's border marks it as the one at fault.
    bool isMarked(Field field) const;

    void updateStep();
    void showError(const QString &message, Field field);
    void clearError();
    void sendCode();
    void confirm();

    // Actions.
    void onSendCode() { sendCode(); }
    void onConfirm() { confirm(); }
    // Leaves the step: closes the sheet on the old-number step, goes back to it otherwise.
    void onCancel();

    // Escape leaves the step like the cancel button.
    void reject() override { onCancel(); }

private:
    void setBusy();
    void markField(QLineEdit *field, bool fault);
    void oldNumberAnswered(bool success, const QVariantMap &answer);
    void newNumberAnswered(bool success, const QVariantMap &answer);

    QLabel *m_errorLabel = nullptr;
    QLabel *m_phoneLabel = nullptr;
    QLineEdit *m_textField1 = nullptr;
    QLineEdit *m_textField2 = nullptr;
    QPushButton *m_codebutton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QProgressBar *m_indicator = nullptr;
    QString m_token;
    Session m_session = Session::old;
    quint64 m_messageGeneration = 0;
};
