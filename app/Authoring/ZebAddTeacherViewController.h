#pragma once

#include "Live/Session/ZebCorpTeacherControlDelegate.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "Live/Session/ZebPlayerTeacherControlDelegate.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class ZebAddNewTeacherViewController;
class ZebAddTeacherCollectionViewItem;
#include "Live/Session/ZebCorpTeacherControl.h"
#include "Live/Session/ZebPlayerTeacherControl.h"

// The co-teacher picker: a window-modal sheet in which the user picks a course's co-teachers
// among the organisation's teachers. It shows a search field (phone, else nick), the
// organisation's teachers with a select toggle each, the teachers selected so far with a
// remove button each, a button that adds a new teacher to the organisation, and confirm and
// cancel buttons. It works on a copy of the selection: Confirm writes it into the course's
// co-teacher list, Cancel (or Escape) discards it.
//
// Use: create it over the form, `setTeacherCtrl`, `setCorpTeahcerCtrl`, optionally
// `complateHandler`, then `open()`. After a confirm it calls `complateHandler` and emits
// `teachersConfirmed`; a cancel reports nothing. The sheet deletes itself once closed. While
// shown it is the delegate of both controls (and does not hand them back).
class ZebAddTeacherViewController : public QDialog,
                                    public ZebPlayerTeacherControlDelegate,
                                    public ZebCorpTeacherControlDelegate
{
    Q_OBJECT
public:
    static inline const QString cellIdentify = QStringLiteral("ZebAddTeacherCollectionViewItem");

    explicit ZebAddTeacherViewController(QWidget *parent = nullptr);
    ~ZebAddTeacherViewController() override;

    ZebPlayerTeacherControl *teacherCtrl() const { return m_teacherCtrl; }
    void setTeacherCtrl(ZebPlayerTeacherControl *control) { m_teacherCtrl = control; }
    ZebCorpTeacherControl *corpTeahcerCtrl() const { return m_corpTeahcerCtrl; }
    void setCorpTeahcerCtrl(ZebCorpTeacherControl *control) { m_corpTeahcerCtrl = control; }
    std::function<void()> complateHandler;

    // The working selection and the organisation's teachers shown (filtered).
    const ZebPlayerTeacherList &teachers() const { return m_teachers; }
    const ZebPlayerTeacherList &allTeachers() const { return m_allTeachers; }

    QLineEdit *searchTextField() const { return m_searchTextField; }
    QListWidget *allTeacherCollectionView() const { return m_allTeacherCollectionView; }
    QListWidget *selectedTeacherCollectionView() const { return m_selectedTeacherCollectionView; }
    // The message and retry shown when the organisation's teachers could not be loaded.
    QWidget *loadFailedView() const { return m_loadFailedView; }
    QPushButton *retryButton() const { return m_retryButton; }
    QPushButton *addTeacherButton() const { return m_addTeacherButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The row at `index` of a list (null beyond it).
    ZebAddTeacherCollectionViewItem *item(QListWidget *list, int index) const;

    // Two records are the same teacher when their user ids are equal (two absent ids too).
    static bool isSameTeacher(const ZebPlayerTeacher &a, const ZebPlayerTeacher &b);
    // The teachers whose phone contains `text`; when none does, those whose nick contains it
    // (plain, case-sensitive; an absent field never matches). An empty text keeps them all.
    static ZebPlayerTeacherList filtered(const ZebPlayerTeacherList &teachers, const QString &text);

    void filterTeachers(const QString &text);
    // Opens the new teacher sheet over the picker; a teacher it hands back joins the selection
    // unless already selected.
    ZebAddNewTeacherViewController *showAddNewTeacher();
    void confirmTeachers();
    void onCancel();
    // Escape: the same as Cancel.
    void reject() override { onCancel(); }

    void teacherCtrlUpdate(ZebPlayerTeacherControl *control) override;
    void corpTeacherCtrlUpdate(ZebCorpTeacherControl *control) override;
    void corpTeacherCtrlFailed(ZebCorpTeacherControl *control) override;

signals:
    void teachersConfirmed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reloadAllTeachers();
    void reloadSelectedTeachers();
    void fill(QListWidget *list, const ZebPlayerTeacherList &rows, bool selectedList);
    bool isSelected(const ZebPlayerTeacher &teacher) const;

    QLineEdit *m_searchTextField = nullptr;
    QListWidget *m_allTeacherCollectionView = nullptr;
    QWidget *m_loadFailedView = nullptr;
    QLabel *m_loadFailedLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
    QListWidget *m_selectedTeacherCollectionView = nullptr;
    QPushButton *m_addTeacherButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    ZebPlayerTeacherList m_teachers;
    ZebPlayerTeacherList m_allTeachers;
    QPointer<ZebPlayerTeacherControl> m_teacherCtrl;
    QPointer<ZebCorpTeacherControl> m_corpTeahcerCtrl;
    bool m_appeared = false;
};
