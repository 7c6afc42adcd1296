#pragma once

#include "StudentInfo.h"
#include "ZebCourseModel.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QScrollArea;
class ZebStudentCollectionViewItem;

// The sheet that lists the students enrolled in a course: a column header and one row per
// student, or a picture and a line of text when there is none, and a confirm button (the
// Escape key does the same). It asks the service for the first kFirstPageLimit students and,
// when the answer reports more in all, for all of them in pages of at most kPageLimit (one
// large course must not become one unbounded request). An answer the service refuses keeps
// what the sheet shows and says so in a toast.
//
// Only the rows in view exist; scrolling hands them to other students.
//
// Entry point for the course card: ZebStudentPanel::showStudentPanel(window, course).
class ZebStudentPanel : public QDialog
{
    Q_OBJECT
public:
    static constexpr qint64 kFirstPageLimit = 10;
    static constexpr qint64 kPageLimit = 1000;
    static inline const QString kLoadFailedMessage = QStringLiteral("获取学员列表失败");

    explicit ZebStudentPanel(QWidget *parent = nullptr);
    ~ZebStudentPanel() override;

    // Opens the students of `course` as a window-modal sheet of `window` (a top-level window
    // or any widget in one; none: a window of its own) and starts loading. Returns at once
    // with the panel, which deletes itself when it ends; null without a course.
    static ZebStudentPanel *showStudentPanel(QWidget *window, const ZebCourseModelPtr &course);
    // Makes the course lists' students action open this panel (start-up).
    static void installOpener();

    ZebCourseModelPtr course() const { return m_course; }
    // Stores the course and, with one, asks for its first kFirstPageLimit students.
    void setCourse(const ZebCourseModelPtr &course);
    // Asks for the first `limit` students (in pages of at most kPageLimit) and shows them;
    // nothing without a course.
    void loadStudents(qint64 limit);
    // The header and list with students, the empty picture and text without.
    void updateEmptyState();

    const QList<StudentInfo> &students() const { return m_students; }
    int numberOfItems() const { return int(m_students.size()); }
    // The rows in view, top to bottom, each showing the student of its position.
    QList<ZebStudentCollectionViewItem *> visibleItems() const;
    // Scrolls so that the row of `index` is in view.
    void scrollToItem(int index);

    QWidget *headerView() const { return m_headerView; }
    QScrollArea *collectionView() const { return m_collectionView; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QLabel *emptyImageView() const { return m_emptyImageView; }
    QLabel *emptyLabel() const { return m_emptyLabel; }

    void confirmButtonOnClicked();

signals:
    // An answer of the service has been handled (shown, or refused and reported).
    void answerHandled();

private:
    enum class Page { first, rest };
    // `total`: how many students the rest is made of (pages after the first).
    void request(qint64 start, qint64 limit, Page page, qint64 total);
    void handleAnswer(bool success, const QVariantMap &message, qint64 start, qint64 limit, Page page,
                      qint64 total);
    void reloadData();
    void layoutRows();

    QWidget *m_headerView = nullptr;
    QScrollArea *m_collectionView = nullptr;
    QWidget *m_contentView = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QLabel *m_emptyImageView = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QList<ZebStudentCollectionViewItem *> m_rows; // reused rows
    QList<int> m_rowIndexes;                      // the student each row shows (-1: none)

    ZebCourseModelPtr m_course;
    QList<StudentInfo> m_students;
};
