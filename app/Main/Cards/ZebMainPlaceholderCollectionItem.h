#pragma once

#include <QWidget>

class QLabel;

// The item a course section shows while it has no course: a rounded box of the card's size
// that says so in a line of grey text. Pages that keep an empty section on screen (the
// record page) hand it out in place of a card.
class ZebMainPlaceholderCollectionItem : public QWidget
{
    Q_OBJECT
public:
    explicit ZebMainPlaceholderCollectionItem(const QString &text = QString(), QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_textLabel; }

private:
    QLabel *m_textLabel = nullptr;
};
