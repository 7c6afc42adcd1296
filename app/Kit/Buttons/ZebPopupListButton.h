#pragma once

#include "Kit/Buttons/ZebArrowedButton.h"
#include "UserInfo/ZebClassroomInfo.h"
#include "Kit/Buttons/ZebPopupDelegate.h"

#include <QPointer>

#include <functional>
#include <optional>

class ZebPopupListView;

// The classroom picker: shows the current classroom and, on a click, drops the list of
// classrooms directly below itself inside the same window. Choosing a row, clicking the
// picker again or moving the pointer out of the list closes it; every close turns the arrow
// back and calls the owner's action (also when nothing new was chosen), after which the
// owner reads selectedClassroom().
class ZebPopupListButton : public ZebArrowedButton, public ZebPopupDelegate
{
    Q_OBJECT
public:
    using Action = std::function<void(ZebPopupListButton *sender)>;

    explicit ZebPopupListButton(QWidget *parent = nullptr);

    // The owner's target (held weakly) and action; both are needed for a close to reach it.
    // Setting the picker itself as target changes nothing.
    void setTarget(QObject *target);
    void setAction(Action action);
    QObject *finalTarget() const { return m_finalTarget; }
    const Action &finalAction() const { return m_finalAction; }

    const QList<ZebClassroomInfo> &classroomItems() const { return m_classroomItems; }
    void setClassroomItems(const QList<ZebClassroomInfo> &items) { m_classroomItems = items; }
    const std::optional<ZebClassroomInfo> &selectedClassroom() const { return m_selectedClassroom; }
    void setSelectedClassroom(const std::optional<ZebClassroomInfo> &classroom) { m_selectedClassroom = classroom; }

    // The click handler: closes an open list, or opens one.
    void ghostAction();
    // A classroom chosen in the list (or none): shows it, selects it when it is one of the
    // items, then closes the picker.
    void popupListDidSelect(const std::optional<ZebClassroomInfo> &classroom) override;

protected:
    void setupUI() override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closePicker();
    void placeList(ZebPopupListView *list) const;

    QPointer<QObject> m_finalTarget;
    Action m_finalAction;
    QList<ZebClassroomInfo> m_classroomItems;
    std::optional<ZebClassroomInfo> m_selectedClassroom;
};
