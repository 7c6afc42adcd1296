#pragma once

#include <QAction>

// What an item of the live menu does.
enum class ZebLiveMenuAction : int { none = 0, pause = 1, continous = 2, stop = 3 };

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
