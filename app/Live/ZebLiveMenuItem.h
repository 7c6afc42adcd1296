/*
 * A QAction that also carries the live menu action it stands for, none until somebody sets it.
 */
#pragma once

#include "Live/ZebLiveMenuAction.h"

#include <QAction>

// An item of the live menu.
class ZebLiveMenuItem : public QAction
{
    Q_OBJECT
public:
    explicit ZebLiveMenuItem(const QString &title, QObject *parent = nullptr)
        : QAction(title, parent)
    {
    }

    ZebLiveMenuAction actionType = ZebLiveMenuAction::none;
};
