#include "Kit/AccessoryViewForPullRefreshable.h"
#include "Kit/PullRefreshableClipView.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Kit/PullRefreshableScrollViewDelegate.h"

#include "TestEnv.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Edge = PullRefreshableScrollView::ViewEdge;
using State = EdgeParameters::P2RState;

// A header or footer that records what it is told, percentages apart.
class RecordingAccessory : public QLabel, public AccessoryViewForPullRefreshable
{
public:
    RecordingAccessory(const QString &name, QStringList *events) : m_name(name), m_events(events)
    {
        setAlignment(Qt::AlignCenter);
        resize(0, 40);
    }
    QList<double> percentages;

    void viewDidEnterElasticity(QObject *) override { record(QStringLiteral("elastic")); }
    void viewDidEnterValidationArea(QObject *) override { record(QStringLiteral("validation")); }
    void viewDidStick(QObject *) override
    {
        record(QStringLiteral("stick"));
        setText(QStringLiteral("正在刷新"));
    }
    void viewDidRecede(QObject *) override { record(QStringLiteral("recede")); }
    void viewDidReachElasticityPercentage(QObject *, double p) override { percentages << p; }

private:
    void record(const QString &what) { *m_events << m_name + QLatin1Char(':') + what; }
    QString m_name;
    QStringList *m_events;
};

class Owner : public QObject, public PullRefreshableScrollViewDelegate
{
public:
    QStringList events;
    bool answer = true;
    RecordingAccessory *header = new RecordingAccessory(QStringLiteral("top"), &events);
    RecordingAccessory *footer = new RecordingAccessory(QStringLiteral("bottom"), &events);

    bool prScrollView(PullRefreshableScrollView *, qint64 edge) override
    {
        events << QStringLiteral("trigger:%1").arg(edge);
        return answer;
    }
    QWidget *topAccessoryView() override { return header; }
    QWidget *bottomAccessoryView() override { return footer; }
};

// A document of coloured cards, 600 points high.
QWidget *makeDocument()
{
    auto *doc = new QWidget;
    auto *grid = new QGridLayout(doc);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(16);
    for (int i = 0; i < 6; ++i) {
        auto *card = new QLabel(QStringLiteral("课程 %1").arg(i + 1));
        card->setAlignment(Qt::AlignCenter);
        card->setAutoFillBackground(true);
        card->setStyleSheet(QStringLiteral("background:#6F8EEB;color:white;border-radius:6px;"));
        grid->addWidget(card, i / 2, i % 2);
    }
    doc->setFixedHeight(600);
    return doc;
}

class PullRefreshTest : public ::testing::Test
{
protected:
    std::unique_ptr<Owner> owner = std::make_unique<Owner>();
    std::unique_ptr<PullRefreshableScrollView> view = std::make_unique<PullRefreshableScrollView>();

    void SetUp() override
    {
        view->setSettleDuration(0);
        view->setDelegate(owner.get());
        view->setDocumentView(makeDocument());
        view->resize(320, 240);
        view->show();
    }
    void TearDown() override
    {
        view.reset(); // the accessory views are its children by now
        owner->header = owner->footer = nullptr;
    }

    void wheel(Qt::ScrollPhase phase, int dy)
    {
        const QPointF pos(100, 100);
        QWheelEvent ev(pos, view->viewport()->mapToGlobal(pos), QPoint(0, dy), QPoint(0, dy * 3), Qt::NoButton,
                       Qt::NoModifier, phase, false);
        QApplication::sendEvent(view->viewport(), &ev);
    }
    // A touchpad pull: begin, `updates` moves of `dy`, then the fingers lift.
    void pull(int dy, int updates)
    {
        wheel(Qt::ScrollBegin, dy);
        for (int i = 0; i < updates; ++i)
            wheel(Qt::ScrollUpdate, dy);
        wheel(Qt::ScrollEnd, 0);
    }
    double originY() const { return view->contentView()->boundsOrigin().y(); }
    double maxY() const { return 600 - view->contentView()->height(); }
};

} // namespace

TEST_F(PullRefreshTest, TopPullPastTheThresholdSticksUntilTheOwnerEndsTheRefresh)
{
    ASSERT_EQ(owner->header->parentWidget(), view->contentView());
    pull(10, 12);
    EXPECT_EQ(owner->events, QStringList({"top:elastic", "top:validation", "top:stick", "trigger:0"}));
    EXPECT_EQ(view->top().viewState, State::stuck);
    EXPECT_EQ(originY(), -40); // settled with the whole header in sight
    EXPECT_EQ(owner->header->geometry().top(), 0);

    // Percentages grow, reach 100 and never exceed it.
    const QList<double> &p = owner->header->percentages;
    ASSERT_GE(p.size(), 3);
    EXPECT_GT(p.first(), 0);
    EXPECT_EQ(p.last(), 100.0);
    for (qsizetype i = 1; i < p.size(); ++i)
        EXPECT_GE(p[i], p[i - 1]);

    // While stuck the content may rest anywhere between the header and the normal top.
    wheel(Qt::NoScrollPhase, -15);
    EXPECT_EQ(originY(), -25);
    wheel(Qt::NoScrollPhase, 100);
    EXPECT_EQ(originY(), -40);

    owner->events.clear();
    view->bottom().endRefreshing(); // not stuck: nothing
    EXPECT_TRUE(owner->events.isEmpty());
    view->endRefreshing();
    EXPECT_EQ(owner->events, QStringList({"top:recede"}));
    EXPECT_EQ(view->top().viewState, State::none);
    EXPECT_EQ(originY(), 0);
}

TEST_F(PullRefreshTest, ReleaseShortOfTheThresholdOrARefusedTriggerRecedes)
{
    // Short pull: the header never fully shows.
    pull(10, 3);
    EXPECT_EQ(owner->events, QStringList({"top:elastic", "top:recede"}));
    EXPECT_EQ(originY(), 0);
    EXPECT_LT(owner->header->percentages.last(), 100.0);

    // Past the threshold and back short of it during the gesture: overpulled is kept,
    // and releasing there recedes.
    owner->events.clear();
    wheel(Qt::ScrollBegin, 10);
    for (int i = 0; i < 12; ++i)
        wheel(Qt::ScrollUpdate, 10);
    wheel(Qt::ScrollUpdate, -40);
    EXPECT_GT(originY(), -40);
    EXPECT_EQ(view->top().viewState, State::overpulled);
    wheel(Qt::ScrollEnd, 0);
    EXPECT_EQ(owner->events, QStringList({"top:elastic", "top:validation", "top:recede"}));

    // A refused trigger recedes at once, smoothly, and nothing marks the edge again on the way.
    owner->events.clear();
    owner->answer = false;
    view->setSettleDuration(120);
    pull(10, 12);
    EXPECT_EQ(owner->events, QStringList({"top:elastic", "top:validation", "top:stick", "trigger:0", "top:recede"}));
    EXPECT_TRUE(view->isSettling());
    EXPECT_TRUE(TestEnv::waitFor([&] { return !view->isSettling(); }));
    EXPECT_EQ(originY(), 0);
    EXPECT_EQ(view->top().viewState, State::none);
    EXPECT_EQ(owner->events.size(), 5);
}

TEST_F(PullRefreshTest, BottomEdgeSticksAndCapsItsPercentage)
{
    wheel(Qt::NoScrollPhase, -1000); // a mouse wheel: to the end, no states
    EXPECT_EQ(originY(), maxY());
    EXPECT_EQ(view->verticalScrollerValue(), 1.0);
    EXPECT_TRUE(owner->events.isEmpty());

    pull(-10, 14);
    EXPECT_EQ(owner->events, QStringList({"bottom:elastic", "bottom:validation", "bottom:stick", "trigger:1"}));
    EXPECT_EQ(originY(), maxY() + 40);
    const QList<double> &p = owner->footer->percentages;
    ASSERT_GE(p.size(), 3);
    EXPECT_GT(p.first(), 0);
    EXPECT_EQ(p.last(), 100.0);
    for (double v : p)
        EXPECT_LE(v, 100.0);

    owner->events.clear();
    view->endRefreshing(1);
    EXPECT_EQ(owner->events, QStringList({"bottom:recede"}));
    EXPECT_EQ(originY(), maxY());
}

// A fling that starts away from the top does not make the edge elastic, yet its momentum
// may carry the content past the header: overpulled, and the end of the momentum recedes.
TEST_F(PullRefreshTest, MomentumEndResetsEdgesThatAreNotStuck)
{
    wheel(Qt::NoScrollPhase, -100);
    ASSERT_EQ(originY(), 100);
    wheel(Qt::ScrollBegin, 10);
    wheel(Qt::ScrollUpdate, 20);
    EXPECT_EQ(view->top().viewState, State::none);
    for (int i = 0; i < 6; ++i)
        wheel(Qt::ScrollMomentum, 40);
    EXPECT_LT(originY(), -40);
    EXPECT_EQ(view->top().viewState, State::overpulled);
    wheel(Qt::ScrollEnd, 0);
    EXPECT_EQ(owner->events, QStringList({"top:validation", "top:recede"}));
    EXPECT_TRUE(owner->header->percentages == QList<double>({100.0}));
    EXPECT_EQ(originY(), 0);

    // A stuck edge survives the end of momentum.
    owner->events.clear();
    pull(10, 12);
    wheel(Qt::NoScrollPhase, -200);
    wheel(Qt::ScrollBegin, -10);
    wheel(Qt::ScrollMomentum, -10);
    wheel(Qt::ScrollEnd, 0);
    EXPECT_EQ(view->top().viewState, State::stuck);
}

TEST_F(PullRefreshTest, WithoutAccessoryViewsNothingChangesState)
{
    view->setDelegate<Owner>(nullptr);
    pull(10, 12);
    EXPECT_EQ(view->top().viewState, State::none);
    EXPECT_EQ(originY(), 0);
    EXPECT_TRUE(owner->events.isEmpty());
}

TEST_F(PullRefreshTest, GrabOfAListRefreshing)
{
    view->resize(480, 320);
    view->setStyleSheet(QStringLiteral("background:#F0F0F0;"));
    owner->header->setStyleSheet(QStringLiteral("color:#555555;font-size:14px;"));
    pull(10, 12);
    ASSERT_EQ(view->top().viewState, State::stuck);
    const QImage shot = view->grab().toImage();
    ASSERT_TRUE(shot.save(TestEnv::artifactsDir() + QStringLiteral("/pull_refresh_refreshing.png")));
    // The gap above the first card shows the header, not the document.
    EXPECT_TRUE(owner->header->isVisible());
    EXPECT_EQ(owner->header->geometry(), QRect(0, 0, view->contentView()->width(), 40));
}
