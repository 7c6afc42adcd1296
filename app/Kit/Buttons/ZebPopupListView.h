#pragma once

#include "UserInfo/ZebClassroomInfo.h"
#include "Kit/DelegatePointer.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <type_traits>

class ZebPopupDelegate;
class ZebPopupListButton;
class ZebPopupMenuButton;

// The list a ZebPopupListButton drops below itself, inside the same window: one 30-point
// row per classroom with 4 points above the first and below the last. A row click reports
// the row's classroom; the mouse leaving the list (and the picker above it) closes it.
// Either way the list removes itself.
class ZebPopupListView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr int kPadding = 4;

    explicit ZebPopupListView(QWidget *parent = nullptr);
    ~ZebPopupListView() override;

    ZebPopupListButton *popupButton() const { return m_popupButton; }
    void setPopupButton(ZebPopupListButton *button) { m_popupButton = button; }

    template <typename T>
    void setPopDelegate(T *delegate)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<ZebPopupDelegate, T>);
        m_popDelegate.set(delegate, delegate);
    }
    ZebPopupDelegate *popDelegate() const { return m_popDelegate.get(); }

    // Look, size and rows from the picker's classrooms; without a picker the list stays empty.
    void setupUI();
    QList<ZebPopupMenuButton *> rows() const { return m_rows; }
    // The area whose leaving closes the list, in the list's coordinates: the list and the
    // picker above it, with 2 points to spare.
    QRect trackingRect() const { return m_tracking; }

    void onClicked(ZebPopupMenuButton *row);
    void mouseExited();
    // Takes the list out of its parent and deletes it later.
    void removeFromSuperview();

    // The white box with a thin grey border and rounded corners of the list and its picker.
    static void paintBox(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void watchPointer();

    QPointer<ZebPopupListButton> m_popupButton;
    DelegatePointer<ZebPopupDelegate> m_popDelegate;
    QList<ZebPopupMenuButton *> m_rows;
    QRect m_tracking;
    QPointer<QObject> m_watchedWindow;
    bool m_pointerInside = false;
    bool m_removed = false;
};
