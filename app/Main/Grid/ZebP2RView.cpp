/*
 * Stores the delegate and logs each pull callback. Nothing here calls the delegate: a subclass
 * that wants to forward a callback fetches it with delegate() and checks it for null.
 */
#include "Main/Grid/ZebP2RView.h"

#include <QLoggingCategory>

namespace {
// The threshold is info level, so the debug lines below stay silent until logging rules enable
// them for this category.
Q_LOGGING_CATEGORY(lcPullRefresh, "orvalis.courselist.pull", QtInfoMsg)
}

ZebP2RView::ZebP2RView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
}

AccessoryViewForPullRefreshable *ZebP2RView::delegate() const
{
    return m_delegate.get();
}

void ZebP2RView::setDelegate(QObject *lifetime, AccessoryViewForPullRefreshable *delegate)
{
    m_delegate.set(lifetime, delegate);
}

void ZebP2RView::trace(const char *line)
{
    // The fixed format keeps a percent sign in the line from being read as a conversion.
    qCDebug(lcPullRefresh, "%s", line);
}

void ZebP2RView::viewDidEnterElasticity(QObject *)
{
    trace("elasticity entered");
}

void ZebP2RView::viewDidEnterValidationArea(QObject *)
{
    trace("validation entered");
}

void ZebP2RView::viewDidStick(QObject *)
{
    trace("sticked");
}

void ZebP2RView::viewDidRecede(QObject *)
{
    trace("receded");
}

void ZebP2RView::viewDidReachElasticityPercentage(QObject *, double percentage)
{
    qCDebug(lcPullRefresh) << "percentage :" << percentage;
}
