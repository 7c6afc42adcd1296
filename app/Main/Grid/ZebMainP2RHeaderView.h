#pragma once

#include "Main/Grid/ZebP2RView.h"

class QLabel;
class ZebProgressIndicator;

// The pull-to-refresh accessory view of the paged course lists, used at both edges: a
// centred text with a spinner to its left. The text follows the pull ("下拉刷新" while
// pulling, "释放更新" once far enough, "正在刷新" while stuck, nothing once receded), or reads
// "没有更多数据" throughout while `noMoreDate` is set. Each callback is also forwarded to the
// delegate, with this view as the sender.
class ZebMainP2RHeaderView : public ZebP2RView
{
    Q_OBJECT
public:
    explicit ZebMainP2RHeaderView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    QString stickString = QStringLiteral("正在刷新");
    QString enterValidationString = QStringLiteral("释放更新");
    QString enterElasticityString = QStringLiteral("下拉刷新");
    // The list has no more data: every text becomes "没有更多数据".
    bool noMoreDate = false;

    QLabel *label() const { return m_label; }
    ZebProgressIndicator *indicator() const { return m_indicator; }

    void viewDidEnterElasticity(QObject *sender) override;
    void viewDidEnterValidationArea(QObject *sender) override;
    void viewDidStick(QObject *sender) override;
    void viewDidRecede(QObject *sender) override;
    void viewDidReachElasticityPercentage(QObject *sender, double percentage) override;

protected:
    virtual void setupViews();

private:
    QString textOr(const QString &text) const;

    QLabel *m_label = nullptr;
    ZebProgressIndicator *m_indicator = nullptr;
};
