#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class ZebUserinfoViewController;

// The main window's content: a side column that chooses the page and a detail column that
// shows it (the live courses, the recorded courses or the user's own page).
class ZebMainViewController : public QWidget
{
    Q_OBJECT
public:
    // Pages of the side column.
    enum class SelectedIndex : int { live = 0, record = 1, userinfo = 2 };

    explicit ZebMainViewController(QWidget *parent = nullptr);
    ~ZebMainViewController() override;

    QWidget *liveVC() const { return m_liveVC; }
    QWidget *recordVC() const { return m_recordVC; }
    ZebUserinfoViewController *userVC() const { return m_userVC; }

    SelectedIndex selectedIndex() const { return m_selectedIndex; }
    // Shows `viewController` in the detail column; the user's page also selects its entry.
    void showDetail(QWidget *viewController);
    QWidget *detailViewController() const;

private:
    void select(SelectedIndex index);
    void refreshHeader();

    QWidget *m_liveVC = nullptr;
    QWidget *m_recordVC = nullptr;
    ZebUserinfoViewController *m_userVC = nullptr;
    QStackedWidget *m_detail = nullptr;
    QButtonGroup *m_entries = nullptr;
    QLabel *m_classroomLabel = nullptr;
    QLabel *m_nickLabel = nullptr;
    SelectedIndex m_selectedIndex = SelectedIndex::live;
};
