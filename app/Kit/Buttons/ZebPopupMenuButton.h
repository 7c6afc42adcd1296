/*
 * Keeps apart what a row stands for, whether it is selected and which colour it is painted in now.
 * The list fills in the classroom and title, sets the flag and picks the matching fill from the
 * colours here; hovering then changes the fill but never the flag.
 */
#pragma once

#include "UserInfo/ZebClassroomInfo.h"

#include <QColor>
#include <QPushButton>

#include <optional>

class QLabel;

// One row of a ZebPopupListView: a borderless button showing a classroom's title, blue
// while hovered, grey when it is the current choice.
class ZebPopupMenuButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZebPopupMenuButton(const QRect &frame, QWidget *parent = nullptr);

    const QColor white{Qt::white};
    const QColor black{QStringLiteral("#303033")};
    const QColor gray{QStringLiteral("#e3e3e3")};
    const QColor blue{QStringLiteral("#3F95FD")};

    // What a click reports to the delegate; empty until the list sets it.
    std::optional<ZebClassroomInfo> classroom;

    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    QLabel *label() const { return m_label; }
    QString title() const;
    void setTitle(const QString &title);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setTextColor(const QColor &color);

    bool m_selected = false;
    QLabel *m_label = nullptr;
    QColor m_background{Qt::white};
};
