#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// A linear relation between two widgets' edges, centres or sizes:
//   firstItem.firstAttribute  (relation)  multiplier × secondItem.secondAttribute + constant
// applied to the first item whenever the second item (or the first item's parent) moves or
// resizes, while the constraint is active. Screens use it for the few proportional
// arrangements that Qt's layouts do not express (a column that is a fraction of its
// container's width); it is meant for widgets that no QLayout manages. Without a second
// item, the value is the constant alone. GUI thread only.
class LayoutConstraint : public QObject
{
    Q_OBJECT
public:
    enum class Attribute { NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };
    enum class Relation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

    // A new, inactive constraint owned by `firstItem`.
    static LayoutConstraint *make(QWidget *firstItem, Attribute firstAttribute, Relation relation,
                                  QWidget *secondItem, Attribute secondAttribute, qreal multiplier, qreal constant);

    QWidget *firstItem() const { return m_firstItem; }
    Attribute firstAttribute() const { return m_firstAttribute; }
    Relation relation() const { return m_relation; }
    QWidget *secondItem() const { return m_secondItem; }
    Attribute secondAttribute() const { return m_secondAttribute; }
    qreal multiplier() const { return m_multiplier; }

    qreal constant() const { return m_constant; }
    void setConstant(qreal constant);
    float priority() const { return m_priority; }
    void setPriority(float priority) { m_priority = priority; }
    bool shouldBeArchived() const { return m_shouldBeArchived; }
    void setShouldBeArchived(bool archived) { m_shouldBeArchived = archived; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

    bool isActive() const { return m_active; }
    void setActive(bool active);

    // A multiplier cannot change in place: deactivates this constraint, makes and activates
    // a copy with the new multiplier (same items, attributes, relation, constant, priority,
    // archiving flag and identifier) and returns it. The caller keeps the copy in place of
    // this one, which is deleted later.
    LayoutConstraint *setMultiplier(qreal multiplier);

    // Applies the relation now (done by itself on every relevant move or resize).
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LayoutConstraint(QWidget *firstItem, Attribute firstAttribute, Relation relation, QWidget *secondItem,
                     Attribute secondAttribute, qreal multiplier, qreal constant);
    void watch(bool on);
    qreal secondValue() const;

    QPointer<QWidget> m_firstItem;
    Attribute m_firstAttribute;
    Relation m_relation;
    QPointer<QWidget> m_secondItem;
    Attribute m_secondAttribute;
    qreal m_multiplier;
    qreal m_constant;
    float m_priority = 1000;
    bool m_shouldBeArchived = false;
    QString m_identifier;
    bool m_active = false;
    bool m_applying = false;
};
