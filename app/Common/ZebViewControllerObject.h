#pragma once

#include <QObject>

// The base of objects that drive a screen and receive its life-cycle calls (a course's live
// session). It adds nothing of its own.
class ZebViewControllerObject : public QObject
{
    Q_OBJECT
public:
    explicit ZebViewControllerObject(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
};
