#pragma once

#include "Main/Students/StudentInfo.h"
#include "Course/ZebCourseModel.h"

#include <QDialog>
#include <QList>

class QHeaderView;
class QLabel;
class QPushButton;
class QTableView;
class StudentListModel;

// The sheet that lists the students enrolled in a course: a column header and one row per
// student, or a picture and a line of text when there is none, and a confirm button (the
// Escape key does the same). It asks the service for the first kFirstPageLimit students and,
// when the answer reports more in all, for all of them in pages of at most kPageLimit (one
// large course must not become one unbounded request). An answer the service refuses, one it
// does not give in time and one that cannot be read keep what the sheet shows and say so in a
// toast.
//
// The students are a table model shown by a table view, whose header holds the column titles.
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

    const QList<StudentInfo> &students() const;
    int numberOfItems() const { return int(students().size()); }
    // The rows in view, top to bottom (a row counts when any part of it shows).
    QList<int> visibleRows() const;
    // Scrolls so that the row of `index` is in view.
    void scrollToItem(int index);

    StudentListModel *model() const { return m_model; }
    QHeaderView *headerView() const;
    QTableView *collectionView() const { return m_collectionView; }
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

    StudentListModel *m_model = nullptr;
    QTableView *m_collectionView = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QLabel *m_emptyImageView = nullptr;
    QLabel *m_emptyLabel = nullptr;

    ZebCourseModelPtr m_course;
};
