#pragma once

#include "Main/ZebMainListObject.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>

// Drives the live page: a title section with the add tile, then one section per course
// status that has cached courses (预告中, 进行中, 已结束), one row of cards each with a more
// button to the full list. It reads the course cache, asks the service for the first 30
// courses of each status whenever the page appears, and follows the reload notifications
// while the page is on screen. Owned through std::shared_ptr: no QObject parent.
class ZebLiveListObject : public ZebMainListObject, public std::enable_shared_from_this<ZebLiveListObject>
{
    Q_OBJECT
public:
    static std::shared_ptr<ZebLiveListObject> make(ZebMainDetailViewController *root);

    const QList<int> &statusArray() const { return m_statusArray; }

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

    int numberOfSectionsInGrid(SectionedGridView *grid) override;
    int numberOfItemsInSection(SectionedGridView *grid, int section) override;
    QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QWidget *headerForSection(SectionedGridView *grid, int section) override;
    QSize sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    void placeholderButtonDidOnClicked(QPushButton *button) override;

    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override;

    // Asks the service for the first page of each status.
    void refreshData();
    void reloadLocalDataAndReresh();
    void classroomWasSwitching();
    void reloadFromCache();
    void showMoreCourses(int section);

    // The review prompt, considered each time the page appears: after a live push has run
    // (ZebAppleCommentManager::didStopLive), once "nextCommentDate" (user defaults) has
    // passed, and only when a write-review address is configured. Asking again waits 90 days
    // after "去鼓励一下" and 30 days after "以后再说".
    void checkReviewPrompt();
    void showReviewPrompt(QWidget *window);
    // The clock of the review prompt (tests); an empty function restores the system clock.
    static void setReviewClock(std::function<QDateTime()> clock);

protected:
    void rowLengthChanged() override;

private:
    ZebLiveListObject() = default;
    void rebuildStatusArray();
    void showFetchedCourses();

    QList<int> m_statusArray;
};
