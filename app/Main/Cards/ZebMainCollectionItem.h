#pragma once

#include "Authoring/ZebCourseEditDelegate.h"
#include "Course/ZebCourseModel.h"
#include "Main/Cards/ZebFlipableCollectionViewItem.h"

#include <QStringList>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;

// The card of one course in the main window's lists: cover, title, start time (creation time
// of a recorded course), duration of a recorded course and a tag on test courses. A click
// opens the course's live window; the menu button, a right click and the share button give
// the actions on the course. The card is also the delegate of the course forms it opens.
class ZebMainCollectionItem : public ZebFlipableCollectionViewItem, public ZebCourseEditDelegate
{
    Q_OBJECT
public:
    static constexpr int kWidth = 224;
    static constexpr int kHeight = 188;

    explicit ZebMainCollectionItem(QWidget *parent = nullptr);
    ~ZebMainCollectionItem() override;

    QLabel *coverImageView() const { return m_coverImageView; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *dateLabel() const { return m_dateLabel; }
    QPushButton *menuButton() const { return m_menuButton; }
    QPushButton *shareButton() const { return m_shareButton; }
    QLabel *testTagLabel() const { return m_testTagLabel; }
    // The card's menu: a window of its own, so that a menu on screen outlives the card (the
    // lists rebuild their cards whenever an answer arrives) and goes once it closes.
    QMenu *menu() const { return m_menu; }

    ZebCourseModelPtr course() const { return m_course; }
    void setCourse(const ZebCourseModelPtr &course);

    void updateCourseViews();
    // Fills the menu from the current course (runs each time it opens).
    void menuNeedsUpdate();

    void onClicked();
    void edit();
    void replay();
    void stat();
    void student();
    void endLive();
    void preview();
    // Deletes a local draft from the course cache after a confirmation.
    void deleteCourse();
    void shareWithIsLiving();
    void menuButtonOnClicked();
    void shareButtonOnClicked();

    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override;

    // The folder whose pictures may be covers of local drafts.
    static QString localCoverFolder();
    // "hh:mm:ss" of whole seconds, hours not wrapped; empty for a value that is not a finite
    // number of seconds that fits.
    static QString durationText(double seconds);
    // The titles of the menu for a course ("" stands for a separator); `signedInUser` is the
    // signed-in user's id as ZebLiveModelFields::signedInUserNumber() reads it.
    static QStringList menuTitles(const ZebCourseModel &course, std::optional<qint64> signedInUser, bool showPrice);
    // Delay of the repeated reload notification (1 s; tests shorten it).
    static void setReloadRepeatDelay(int ms);

signals:
    // The cover shown changed (a picture arrived, or the placeholder was set).
    void coverChanged();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setupMenu();
    void releaseMenu();
    void setCover(const QImage &image);
    void showPlaceholderCover();
    bool networkCheck();

    QLabel *m_coverImageView = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QPushButton *m_menuButton = nullptr;
    QPushButton *m_shareButton = nullptr;
    QLabel *m_testTagLabel = nullptr;
    QMenu *m_menu = nullptr;
    ZebCourseModelPtr m_course;
};
