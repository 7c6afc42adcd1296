#pragma once

#include "Kit/DelegatePointer.h"
#include "Live/ZebCourseUserListVCDelegate.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "Live/Session/ZebPlayerTeacherControl.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <type_traits>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ZebCourseUserListItem;

// The on-stage teacher panel: the course's online teachers (the leader first) with role and
// stage status, and a count line. The leader (host, else creater) gets one action per row:
// invite a teacher onto the stage, cancel an invitation, take a teacher off the stage, go onto
// the stage himself or leave it; everyone else sees the list without buttons. Acts are sent
// through the course's teacher control, or handed to the delegate (the live session) where the
// session must act itself. While shown it redraws on room pushes of presence, live commands and
// invitations.
//
// Use: create it over the live window, set the teacher control and the delegate, then open()
// (a window-modal sheet). It deletes itself once closed.
class ZebCourseUserListViewController : public QDialog
{
    Q_OBJECT
public:
    static inline const QString cellIdentify = QStringLiteral("ZebCourseUserListItem");

    explicit ZebCourseUserListViewController(QWidget *parent = nullptr);
    ~ZebCourseUserListViewController() override;

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *detailLabel() const { return m_detailLabel; }
    QWidget *headerView() const { return m_headerView; }
    QLabel *actionLabel() const { return m_actionLabel; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *collectionView() const { return m_collectionView; }
    QPushButton *colseButton() const { return m_colseButton; }

    ZebPlayerTeacherControl *teacherCtlr() const { return m_teacherCtlr; }
    void setTeacherCtlr(ZebPlayerTeacherControl *control) { m_teacherCtlr = control; }
    const ZebPlayerTeacherList &onlines() const { return m_onlines; }

    // The delegate is held weakly: it must be a QObject, and its destruction unsets it.
    template <typename T>
    void setDelegate(T *delegate)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<ZebCourseUserListVCDelegate, T>);
        setDelegate(static_cast<QObject *>(delegate), static_cast<ZebCourseUserListVCDelegate *>(delegate));
    }
    void setDelegate(QObject *lifetime, ZebCourseUserListVCDelegate *delegate);
    ZebCourseUserListVCDelegate *delegate() const;

    // The rows on display, one per entry of `onlines`.
    const QList<ZebCourseUserListItem *> &items() const { return m_items; }

    // Rebuilds the rows from the control (online teachers, the leader first) and redraws.
    void reloadOnlines();
    // Writes the count line and redraws the rows.
    void reloadView();
    // Observer of room pushes while shown: presence, live commands and invitations reload.
    void serverNotications(const QVariantMap &notification);
    void onClose();
    // The handler of a row's button. Only the leader acts; anyone else's call does nothing.
    void rowAction(const std::shared_ptr<ZebPlayerTeacher> &teacher);

    // Escape closes the panel the way the close button does.
    void reject() override { onClose(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool isLeader() const;
    std::shared_ptr<ZebPlayerTeacher> leader() const;
    void confirm(const QString &title, const QString &text, std::function<void()> confirmed);
    void confirmedRowAct(const std::shared_ptr<ZebPlayerTeacher> &teacher, ZebPlayerTeacherActStatus newStatus,
                         ZebLiveInviteAct act);

    QLabel *m_titleLabel = nullptr;
    QLabel *m_detailLabel = nullptr;
    QWidget *m_headerView = nullptr;
    QLabel *m_actionLabel = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_collectionView = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_colseButton = nullptr;
    QPointer<ZebPlayerTeacherControl> m_teacherCtlr;
    ZebPlayerTeacherList m_onlines;
    DelegatePointer<ZebCourseUserListVCDelegate> m_delegate;
    QList<ZebCourseUserListItem *> m_items;
    bool m_closed = false;
};
