#pragma once

#include "Live/Session/ZebPlayerTeacher.h"

#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class ZebVectorImageView;

// One row of the on-stage teacher panel: avatar, nick, account, role, stage status and the
// leader's action button. Everything shown comes from `teacher`; the button hands the row's
// record to `actionHanler`.
class ZebCourseUserListItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    explicit ZebCourseUserListItem(QWidget *parent = nullptr);

    QFrame *bottomLine() const { return m_bottomLine; }
    QWidget *gapView() const { return m_gapView; }
    ZebVectorImageView *iconImageView() const { return m_iconImageView; }
    QLabel *nickLabel() const { return m_nickLabel; }
    QLabel *accountLabel() const { return m_accountLabel; }
    QLabel *roleLabel() const { return m_roleLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *actionButton() const { return m_actionButton; }

    std::shared_ptr<ZebPlayerTeacher> teacher() const { return m_teacher; }
    // The row's teacher and the stage it shows (the teachers' stage records are the session's).
    void setTeacher(std::shared_ptr<ZebPlayerTeacher> teacher,
                    ZebPlayerTeacherActStatus stage = ZebPlayerTeacherActStatus::none)
    {
        m_teacher = std::move(teacher);
        m_stage = stage;
    }
    std::function<void(const std::shared_ptr<ZebPlayerTeacher> &)> actionHanler;

    // Fills the row from `teacher` (an empty row without one).
    virtual void updateUI();
    void onAction();

    // The texts and the colour of a row, by the record's role and stage status.
    static QString roleText(const std::optional<ZebPlayerTeacherRole> &role);
    static QString statusText(ZebPlayerTeacherActStatus status);
    static QString statusColor(ZebPlayerTeacherActStatus status);
    static QString buttonTitle(ZebPlayerTeacherActStatus status);

private:
    QFrame *m_bottomLine = nullptr;
    QWidget *m_gapView = nullptr;
    ZebVectorImageView *m_iconImageView = nullptr;
    QLabel *m_nickLabel = nullptr;
    QLabel *m_accountLabel = nullptr;
    QLabel *m_roleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_actionButton = nullptr;
    std::shared_ptr<ZebPlayerTeacher> m_teacher;
    ZebPlayerTeacherActStatus m_stage = ZebPlayerTeacherActStatus::none;
};
