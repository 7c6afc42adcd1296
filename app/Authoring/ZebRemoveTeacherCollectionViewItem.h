#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The co-teacher chip of the live course form: the teacher's nick and a remove button, in a
// thin light-grey frame with slightly rounded corners. The remove button runs `actionHandler`;
// the form hides it when the course cannot be edited.
class ZebRemoveTeacherCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    explicit ZebRemoveTeacherCollectionViewItem(QWidget *parent = nullptr);

    QToolButton *actionButton() const { return m_actionButton; }
    QLabel *nickLabel() const { return m_nickLabel; }
    std::function<void()> actionHandler;

    void onAction();

private:
    QToolButton *m_actionButton = nullptr;
    QLabel *m_nickLabel = nullptr;
};
