#pragma once

#include <QWidget>

// The item a course section shows while it has no course: an empty rounded box of the
// card's size. Pages that keep an empty section on screen (the record page) hand it out in
// place of a card.
class ZebMainPlaceholderCollectionItem : public QWidget
{
    Q_OBJECT
public:
    explicit ZebMainPlaceholderCollectionItem(QWidget *parent = nullptr);
};
