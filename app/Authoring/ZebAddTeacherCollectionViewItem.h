#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class ZebVectorImageView;

// One teacher row of the co-teacher picker's two lists: avatar, nick, phone and an action
// picture (select toggle or remove). The action button and, where enabled, a click anywhere
// on the row run `actionHandler`. The row darkens slightly under the pointer.
class ZebAddTeacherCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    explicit ZebAddTeacherCollectionViewItem(QWidget *parent = nullptr);

    ZebVectorImageView *iconImageView() const { return m_iconImageView; }
    QLabel *nickLabel() const { return m_nickLabel; }
    QLabel *phoneLabel() const { return m_phoneLabel; }
    QToolButton *actionButton() const { return m_actionButton; }
    QPushButton *fullActionButton() const { return m_fullActionButton; }
    std::function<void()> actionHandler;

    // Shows the asset picture of that name on the action button.
    void setActionImage(const QString &assetName);
    QString actionImage() const { return m_actionImage; }
    bool isHovered() const { return m_hovered; }

    void onAction();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ZebVectorImageView *m_iconImageView = nullptr;
    QLabel *m_nickLabel = nullptr;
    QLabel *m_phoneLabel = nullptr;
    QToolButton *m_actionButton = nullptr;
    QPushButton *m_fullActionButton = nullptr;
    QString m_actionImage;
    bool m_hovered = false;
};
