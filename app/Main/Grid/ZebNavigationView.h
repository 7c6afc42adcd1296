#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The title bar of a detail pane: a back button (hidden unless a full list shows it) and the
// page title, on #F0F0F0.
class ZebNavigationView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebNavigationView(QWidget *parent = nullptr);

    QPushButton *backButton() const { return m_backButton; }
    QLabel *titleLabel() const { return m_titleLabel; }

private:
    QPushButton *m_backButton = nullptr;
    QLabel *m_titleLabel = nullptr;
};
