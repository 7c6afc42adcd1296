#pragma once

#include <QMainWindow>

// The login window: a fixed 330 x 440 window with only a close button, movable by
// dragging its background. A close request is put to its content first.
class ZebLoginWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZebLoginWindow(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
