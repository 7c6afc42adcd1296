#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The header of a course section: icon, title, a more button that opens the section's full
// list, and a rule line.
class ZebMainHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebMainHeaderView(QWidget *parent = nullptr);

    QLabel *imageView() const { return m_imageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QPushButton *moreButton() const { return m_moreButton; }
    QWidget *horizontalLine() const { return m_horizontalLine; }

    std::function<void()> showMoreBlock;
    void showMoreButtonOnClicked();

private:
    QLabel *m_imageView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_moreButton = nullptr;
    QWidget *m_horizontalLine = nullptr;
};
