#pragma once

#include <optional>

#include "Course/ZebCourseModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

// The statistics of a course's live room: enrolments always, and rewards, likes and flowers
// when the classroom belongs to an organisation and prices are shown. The figures are asked
// from the service once, when the panel is filled; until they arrive the boxes show dashes,
// and when they cannot be had an empty-state picture replaces them.
//
// Shown as a sheet of a window (window-modal, open()) or application-modal. However it
// closes (the confirm button, Escape, the window's close button, close()), `dismissBlock`
// runs once, first. The panel deletes itself when closed.
class ZebLiveStatPanel : public QDialog
{
    Q_OBJECT
public:
    explicit ZebLiveStatPanel(QWidget *parent = nullptr);

    // A filled panel for `course`, a sheet of `window` (none: application-modal), not yet
    // shown: open() shows it.
    static ZebLiveStatPanel *make(const ZebCourseModelPtr &course, QWidget *window);

    void configureStatViews();
    void loadLiveStat(const ZebCourseModelPtr &course);

    std::function<void()> dismissBlock;

    QWidget *containerStackView = nullptr;
    QLabel *emptyImageView = nullptr;
    QWidget *view1 = nullptr;
    QWidget *view2 = nullptr;
    QWidget *view3 = nullptr;
    QWidget *view4 = nullptr;
    QLabel *peopleLabel = nullptr;
    QLabel *prizeLabel = nullptr;
    QLabel *favorLabel = nullptr;
    QLabel *flowerLabel = nullptr;
    QPushButton *confirmButton = nullptr;

    void done(int result) override;

    // A pause or stop the service has yet to confirm is said on the sheet as well as on the
    // window behind it (none: the line goes).
    void setUnconfirmed(const std::optional<QString> &text);
    QLabel *unconfirmedLabel = nullptr;

private:
    void showEmpty();
};
