#pragma once

#include <QPushButton>

// One button of a notification card; `index` is the position of its title in the card's
// actions.
class ZebNotificationButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZebNotificationButton(QWidget *parent = nullptr);

    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }

private:
    qint64 m_index = 0;
};
