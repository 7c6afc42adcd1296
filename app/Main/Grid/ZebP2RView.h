#pragma once

#include "Kit/AccessoryViewForPullRefreshable.h"
#include "Kit/DelegatePointer.h"

#include <QPointer>
#include <QWidget>

// The base of the pull-to-refresh accessory views of the course lists: it hears the edge's
// callbacks and, in this base form, only writes a diagnostic line for each. `delegate` is
// who wants to hear about the pull (the list object); it is held weakly through its
// QObject, which must be given with it.
class ZebP2RView : public QWidget, public AccessoryViewForPullRefreshable
{
    Q_OBJECT
public:
    explicit ZebP2RView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    AccessoryViewForPullRefreshable *delegate() const;
    void setDelegate(QObject *lifetime, AccessoryViewForPullRefreshable *delegate);

    void viewDidEnterElasticity(QObject *sender) override;
    void viewDidEnterValidationArea(QObject *sender) override;
    void viewDidStick(QObject *sender) override;
    void viewDidRecede(QObject *sender) override;
    void viewDidReachElasticityPercentage(QObject *sender, double percentage) override;

protected:
    // The diagnostic line of a callback (debug level of the course list category).
    static void trace(const char *line);

private:
    DelegatePointer<AccessoryViewForPullRefreshable> m_delegate;
};
