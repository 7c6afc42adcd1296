#pragma once

#include <QMainWindow>

// The player's top-level window: movable, with close, minimise and zoom buttons, and at least
// 1570 × 824 points. It tells its delegate (the player screen) when it is about to close.
class ZebPlayerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZebPlayerWindow(QWidget *parent = nullptr);

signals:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;
};
