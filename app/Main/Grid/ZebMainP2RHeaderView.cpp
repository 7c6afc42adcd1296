#include "Main/Grid/ZebMainP2RHeaderView.h"

#include "Kit/ZebProgressIndicator.h"

#include <QHBoxLayout>
#include <QLabel>

ZebMainP2RHeaderView::ZebMainP2RHeaderView(const QRect &frame, QWidget *parent)
    : ZebP2RView(frame, parent)
{
    setObjectName(QStringLiteral("ZebMainP2RHeaderView"));
    setupViews();
}

void ZebMainP2RHeaderView::setupViews()
{
    // The label is centred in the view; the spinner (15 by 15) sits 5 points left of it.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addStretch(1);
    m_indicator = new ZebProgressIndicator(this);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    m_indicator->setFixedSize(15, 15);
    // Keeps its place while hidden, so the label stays centred.
    QSizePolicy policy = m_indicator->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_indicator->setSizePolicy(policy);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: #606266; font-size: 14px;"));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    // Balances the spinner's width and gap on the right.
    row->addSpacing(20);
    row->addStretch(1);
}

QString ZebMainP2RHeaderView::textOr(const QString &text) const
{
    return noMoreDate ? QStringLiteral("没有更多数据") : text;
}

void ZebMainP2RHeaderView::viewDidEnterElasticity(QObject *)
{
    trace("elasticity entered");
    if (AccessoryViewForPullRefreshable *d = delegate())
        d->viewDidEnterElasticity(this);
    m_label->setText(textOr(enterElasticityString));
}

void ZebMainP2RHeaderView::viewDidEnterValidationArea(QObject *)
{
    trace("validation entered");
    if (AccessoryViewForPullRefreshable *d = delegate())
        d->viewDidEnterValidationArea(this);
    m_label->setText(textOr(enterValidationString));
}

void ZebMainP2RHeaderView::viewDidStick(QObject *)
{
    trace("sticked");
    // The list's answer (which ends the refresh) always comes in a later turn of the event
    // loop, so the stuck look set here is not left behind after a recede.
    if (AccessoryViewForPullRefreshable *d = delegate())
        d->viewDidStick(this);
    m_label->setText(textOr(stickString));
    m_indicator->startAnimation();
}

void ZebMainP2RHeaderView::viewDidRecede(QObject *)
{
    trace("receded");
    if (AccessoryViewForPullRefreshable *d = delegate())
        d->viewDidRecede(this);
    m_label->clear();
    m_indicator->stopAnimation();
}

void ZebMainP2RHeaderView::viewDidReachElasticityPercentage(QObject *, double percentage)
{
    if (AccessoryViewForPullRefreshable *d = delegate())
        d->viewDidReachElasticityPercentage(this, percentage);
}
