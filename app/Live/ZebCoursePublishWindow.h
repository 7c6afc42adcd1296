#pragma once

#include <QMainWindow>

class ZebCoursePublishViewController;

// The live classroom window. It hands its window events to its screen: a close asked for by
// the user needs the screen's consent and saves the pages; closing brings the main window
// back and drops the live window's registration. A minimise is only known after the fact
// here, so the screen hears of it once the window is minimised.
class ZebCoursePublishWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZebCoursePublishWindow(QWidget *parent = nullptr);

    ZebCoursePublishViewController *screen() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    bool m_screenWatched = false;
    bool m_placedWithFrame = false;
};
