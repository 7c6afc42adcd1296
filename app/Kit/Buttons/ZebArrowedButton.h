#pragma once

#include <QPixmap>
#include <QPushButton>

class QLabel;
class QVariantAnimation;

// A button that shows its title in a label and a small arrow at its right end; the arrow
// turns over (180 degrees) while whatever the button opens is open.
class ZebArrowedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZebArrowedButton(QWidget *parent = nullptr);

    // Direction of the last turn: false = turned to 180 degrees (open), true = turned back.
    bool transed() const { return m_transed; }
    void setTransed(bool transed) { m_transed = transed; }

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *arrowImageView() const { return m_arrowImageView; }

    // The visible title. Setting an empty text keeps the current one.
    QString title() const;
    void setTitle(const QString &title);

    // Turns the arrow to 180 degrees (transed false) or back to 0 (transed true), animated.
    void animateArrow();
    // Where the arrow ends up once the turn has run, in degrees.
    double arrowAngle() const { return m_arrowAngle; }

protected:
    // Builds the label and the arrow; subclasses extend it.
    virtual void setupUI();
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutParts();
    void showArrowAt(double degrees);

    bool m_transed = false;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_arrowImageView = nullptr;
    QPixmap m_arrow;
    QVariantAnimation *m_turn = nullptr;
    double m_arrowAngle = 0;
    double m_shownAngle = 0;
};
