#pragma once

#include "Replays/ReplayInfo.h"
#include "Course/ZebCourseModel.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QFrame;
class QLabel;
class QPushButton;
class ReplayCollectionViewItem;
class ZebLoadingView;
class ZebPageControlView;

// The sheet that lists the replays of one course, eight to a page, with arrows, page dots, a
// spinner while the service answers, a placeholder when there is none, and a finish button
// (the Escape key does the same). It asks for the first page to learn the total for its
// title, then, when there are more than eight, for all of them; it asks again, returning to
// page 1, whenever a replay cell posts ZebNotificationReplayListShouldReload after a delete.
// A refused or unanswered request is told in a line with a retry button under the list; the
// replays shown before stay, and without any the line takes the place of the list (an empty
// sheet would look like a course without replays).
//
// Entry point for every screen that shows a course's replays (the course card's menu, the
// live window's replay action): ReplayListPanel::showReplayListPanel(window, course).
class ReplayListPanel : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 8;

    explicit ReplayListPanel(QWidget *parent = nullptr);
    ~ReplayListPanel() override;

    // Opens the replay list of `course` as a window-modal sheet of `window` (a top-level
    // window or any widget in one; none: a window of its own) and starts loading. Returns at
    // once with the panel, which deletes itself when it ends; null without a course.
    static ReplayListPanel *showReplayListPanel(QWidget *window, const ZebCourseModelPtr &course);
    // Makes the course lists' replay action open this panel (start-up).
    static void installOpener();

    ZebCourseModelPtr course() const { return m_course; }
    void setCourse(const ZebCourseModelPtr &course) { m_course = course; }
    const QList<ReplayInfoPtr> &replayInfoList() const { return m_replayInfoList; }
    int currentPage() const { return m_currentPage; }

    QLabel *titleLabel() const { return m_titleLabel; }
    QFrame *topLine() const { return m_topLine; }
    QWidget *collectionView() const { return m_collectionView; }
    QPushButton *leftButton() const { return m_leftButton; }
    QPushButton *rightButton() const { return m_rightButton; }
    ZebPageControlView *pageControlView() const { return m_pageControlView; }
    QLabel *placeholderImageView() const { return m_placeholderImageView; }
    QPushButton *finishButton() const { return m_finishButton; }
    ZebLoadingView *loadingIndicator() const { return m_loadingIndicator; }
    QWidget *failedView() const { return m_failedView; }
    QLabel *failedLabel() const { return m_failedLabel; }
    QPushButton *retryButton() const { return m_retryButton; }
    bool isLoading() const { return m_loading > 0; }

    // The first request (one page, for the total); nothing without a course.
    void loadData();
    // The second request, for `total` replays.
    void loadAllReplays(const ZebCourseModelPtr &course, qint64 total);
    void updatePageButtons();
    void showEmpty(bool empty);
    void reloadPageControl();
    void left();
    void right();
    void onFinish();

    // The cells on the current page (as many as it holds), in order.
    QList<ReplayCollectionViewItem *> visibleItems() const;
    // How many replays the current page shows.
    int numberOfItems() const;

    // What the failure line says: `timedOut` when the service did not answer, else the
    // service's reason (may be empty); `kept` when earlier replays stay on show.
    static QString failureText(bool timedOut, const QString &reason, bool kept);

signals:
    // An answer of the service has been shown.
    void listLoaded();
    // A request failed and the failure is on show.
    void listFailed();

private:
    void reloadCollectionView();
    void startSpinner();
    void stopSpinner();
    void showFailure(bool timedOut, const QString &reason);

    QLabel *m_titleLabel = nullptr;
    QFrame *m_topLine = nullptr;
    QWidget *m_collectionView = nullptr;
    QPushButton *m_leftButton = nullptr;
    QPushButton *m_rightButton = nullptr;
    ZebPageControlView *m_pageControlView = nullptr;
    QLabel *m_placeholderImageView = nullptr;
    QPushButton *m_finishButton = nullptr;
    ZebLoadingView *m_loadingIndicator = nullptr;
    QWidget *m_failedView = nullptr;
    QLabel *m_failedLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
    QList<ReplayCollectionViewItem *> m_items; // one cell per position of a page

    ZebCourseModelPtr m_course;
    QList<ReplayInfoPtr> m_replayInfoList;
    int m_currentPage = 1;
    int m_loading = 0;
};
