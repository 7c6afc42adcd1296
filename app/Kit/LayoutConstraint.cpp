/*
 * Holds one attribute of the first item to multiplier x the second item's attribute + constant by
 * setting the first item's geometry. Activating puts event filters on the second item and on the
 * first item's parent; their moves and resizes lead to apply, which gets the wanted value from
 * secondValue and writes it through withAttribute. Each constraint acts alone, with no joint
 * solving, so where two set the same attribute the one applied last wins.
 */
#include "Kit/LayoutConstraint.h"

#include <QEvent>

namespace {

using Attribute = LayoutConstraint::Attribute;

// Leading counts as left and Trailing as right in every layout direction. QRectF::right() is left
// + width, so x 10 and width 100 give 110, without the - 1 of QRect.
qreal attributeValue(const QRectF &r, Attribute a)
{
    switch (a) {
    case Attribute::Left:
    case Attribute::Leading:
        return r.left();
    case Attribute::Right:
    case Attribute::Trailing:
        return r.right();
    case Attribute::Top:
        return r.top();
    case Attribute::Bottom:
        return r.bottom();
    case Attribute::Width:
        return r.width();
    case Attribute::Height:
        return r.height();
    case Attribute::CenterX:
        return r.center().x();
    case Attribute::CenterY:
        return r.center().y();
    case Attribute::NotAnAttribute:
        break;
    }
    return 0;
}

// `r` changed so that its attribute `a` equals `v`; edges and centres move the rectangle,
// sizes resize it from its top-left corner.
QRectF withAttribute(QRectF r, Attribute a, qreal v)
{
    switch (a) {
    case Attribute::Left:
    case Attribute::Leading:
        r.moveLeft(v);
        break;
    case Attribute::Right:
    case Attribute::Trailing:
        r.moveRight(v);
        break;
    case Attribute::Top:
        r.moveTop(v);
        break;
    case Attribute::Bottom:
        r.moveBottom(v);
        break;
    case Attribute::Width:
        r.setWidth(std::max<qreal>(0, v));
        break;
    case Attribute::Height:
        r.setHeight(std::max<qreal>(0, v));
        break;
    case Attribute::CenterX:
        r.moveCenter(QPointF(v, r.center().y()));
        break;
    case Attribute::CenterY:
        r.moveCenter(QPointF(r.center().x(), v));
        break;
    case Attribute::NotAnAttribute:
        break;
    }
    return r;
}

} // namespace

// The first item is the QObject parent, so the constraint is deleted along with it.
LayoutConstraint::LayoutConstraint(QWidget *firstItem, Attribute firstAttribute, Relation relation,
                                   QWidget *secondItem, Attribute secondAttribute, qreal multiplier, qreal constant)
    : QObject(firstItem)
    , m_firstItem(firstItem)
    , m_firstAttribute(firstAttribute)
    , m_relation(relation)
    , m_secondItem(secondItem)
    , m_secondAttribute(secondAttribute)
    , m_multiplier(multiplier)
    , m_constant(constant)
{
}

LayoutConstraint *LayoutConstraint::make(QWidget *firstItem, Attribute firstAttribute, Relation relation,
                                         QWidget *secondItem, Attribute secondAttribute, qreal multiplier,
                                         qreal constant)
{
    if (!firstItem)
        return nullptr;
    return new LayoutConstraint(firstItem, firstAttribute, relation, secondItem, secondAttribute, multiplier,
                                constant);
}

void LayoutConstraint::setConstant(qreal constant)
{
    m_constant = constant;
    apply();
}

void LayoutConstraint::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    watch(active);
    // Deactivating leaves the geometry as it is, since apply does nothing while inactive.
    apply();
}

LayoutConstraint *LayoutConstraint::setMultiplier(qreal multiplier)
{
    // The multiplier is changed by replacement: this object is switched off and deleted later, and
    // the caller has to go on with the returned copy, which is active even if this one was not.
    setActive(false);
    LayoutConstraint *copy = make(m_firstItem, m_firstAttribute, m_relation, m_secondItem, m_secondAttribute,
                                  multiplier, m_constant);
    if (!copy)
        return nullptr;
    copy->m_priority = m_priority;
    copy->m_shouldBeArchived = m_shouldBeArchived;
    copy->m_identifier = m_identifier;
    copy->setActive(true);
    deleteLater();
    return copy;
}

void LayoutConstraint::watch(bool on)
{
    // The parent stands here twice when it is also the second item; installing the same filter
    // again does not double it, so one event still runs apply once.
    QWidget *targets[] = {m_secondItem, m_firstItem ? m_firstItem->parentWidget() : nullptr};
    for (QWidget *t : targets) {
        if (!t)
            continue;
        if (on)
            t->installEventFilter(this);
        else
            t->removeEventFilter(this);
    }
}

qreal LayoutConstraint::secondValue() const
{
    if (!m_secondItem || m_secondAttribute == Attribute::NotAnAttribute)
        return m_constant;
    QWidget *parent = m_firstItem->parentWidget();
    // Expressed in the coordinates of the first item's parent, as the first item's geometry is;
    // the parent itself therefore starts at (0, 0). mapTo needs that parent to be the second
    // item's parent or one of its ancestors.
    QRectF r;
    if (m_secondItem == parent)
        r = QRectF(QPointF(0, 0), QSizeF(parent->size()));
    else if (parent && m_secondItem->parentWidget())
        r = QRectF(m_secondItem->parentWidget()->mapTo(parent, m_secondItem->pos()), QSizeF(m_secondItem->size()));
    else
        r = QRectF(m_secondItem->geometry());
    // For half the width of a 200-wide parent less 10: 0.5 x 200 - 10 = 90.
    return m_multiplier * attributeValue(r, m_secondAttribute) + m_constant;
}

void LayoutConstraint::apply()
{
    // m_applying stops re-entry when setGeometry triggers events that lead back here.
    if (!m_active || !m_firstItem || m_applying)
        return;
    m_applying = true;
    const QRectF current(m_firstItem->geometry());
    const qreal have = attributeValue(current, m_firstAttribute);
    qreal want = secondValue();
    // A value that already satisfies an inequality stays: with an upper limit of 100, a width of
    // 80 is kept and 120 becomes 100.
    if (m_relation == Relation::LessThanOrEqual)
        want = std::min(have, want);
    else if (m_relation == Relation::GreaterThanOrEqual)
        want = std::max(have, want);
    if (want != have)
        m_firstItem->setGeometry(withAttribute(current, m_firstAttribute, want).toRect());
    m_applying = false;
}

bool LayoutConstraint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        apply();
    return QObject::eventFilter(watched, event);
}
