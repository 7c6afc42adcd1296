#pragma once

#include <QWidget>

// A screen with an empty view, used as a container for one other view in a window of its own.
// A view controller here is the widget of its view.
class ZebEmptyViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ZebEmptyViewController(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    QWidget *view() { return this; }
};
