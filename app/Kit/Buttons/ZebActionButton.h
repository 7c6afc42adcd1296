#pragma once

#include <QPushButton>
#include <QVariant>

// A push button that carries what it stands for (a whiteboard tool, a live action), so that
// one click handler can serve a whole row of buttons. No value at creation.
class ZebActionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZebActionButton(QWidget *parent = nullptr);
    explicit ZebActionButton(const QString &text, QWidget *parent = nullptr);

    QVariant actionType() const { return m_actionType; }
    void setActionType(const QVariant &actionType) { m_actionType = actionType; }

private:
    QVariant m_actionType;
};
