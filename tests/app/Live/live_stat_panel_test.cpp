/*
 * Checks the live statistics from raw figures to what the panel displays. The first two tests call
 * LiveStatInfo directly, without the fixture. The panel tests run against a fake course service on
 * a real WebSocket connection: a test sets the answer for a command, opens the panel and waits for
 * its widgets to change. The connection manager, the signed-in user and the price flag are
 * process-wide, so the fixture puts them back after each test.
 */
#include "../../ZebNetwork/WebSocketTestKit.h"
#include "Live/LiveStatInfo.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Live/ZebLiveStatPanel.h"
#include "Shell/ZebShowPrice.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(LiveStatInfo, RewardIsShownInYuan)
{
    // Amounts are in hundredths of a yuan. 12345 splits into 123 and 45, and 5 needs its zero
    // padding to read 0.05. Whole amounts drop the decimals, so 200 gives ¥2 and not ¥2.00.
    const QList<QPair<qint64, QString>> cases{{0, QStringLiteral("¥0")},      {200, QStringLiteral("¥2")},
                                              {150, QStringLiteral("¥1.50")}, {12345, QStringLiteral("¥123.45")},
                                              {5, QStringLiteral("¥0.05")}};
    for (const auto &c : cases)
        EXPECT_EQ(LiveStatInfo::prizeText(c.first), c.second) << c.first;
}

TEST(LiveStatInfo, FiguresAreReadLeniently)
{
    // One figure per kind of input: a number in a string, a double, text that is no number, and
    // enrolmentCnt left out. The last two both come out as 0.
    const LiveStatInfo info = LiveStatInfo::fromMap(QVariantMap{{QStringLiteral("likeCnt"), QStringLiteral("12")},
                                                               {QStringLiteral("flowerCnt"), 3.0},
                                                               {QStringLiteral("rewardCnt"), QStringLiteral("x")}});
    EXPECT_EQ(info.likeCnt, 12);
    EXPECT_EQ(info.flowerCnt, 3);
    EXPECT_EQ(info.rewardCnt, 0);
    EXPECT_EQ(info.enrolmentCnt, 0);
}

class LiveStatPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        // The manager is shared by the whole process, so a connection left from earlier has to go
        // before this test's service is connected.
        ZNWebSocketMgr::standard().close();
        auto timings = WebSocketTestKit::fastTimings();
        // Bounds the wait in the time-out case, where the service never answers: the request gives
        // up after 300 ms and the empty state can appear.
        timings.requestTimeoutMs = 300;
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service, timings));
        course->roomID = 4321;
        window.resize(600, 400);
        window.show();
    }
    void TearDown() override
    {
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        resetShowPriceForTesting();
    }
    // Makes a user with the given flag the current one. A test that doesn't call this runs with
    // nobody signed in, since TearDown clears the user.
    void signIn(int solvaFlag)
    {
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = QStringLiteral("77");
        ZebClassroomInfo room;
        room.solvaFlag = solvaFlag;
        user->classroominfo = room;
        ZNUserInfoMgr::getInstance().setUserInfo(user);
    }

    FakeCourseService service;
    ZebCourseModelPtr course = std::make_shared<ZebCourseModel>();
    QWidget window;
};

TEST_F(LiveStatPanel, FiguresFromTheServiceFillTheLabels)
{
    FakeCourseService::Answer figures;
    // The reward comes as a string and the other figures as numbers, so this also covers the
    // lenient reading on the way to the labels.
    figures.data = QJsonObject{{QStringLiteral("enrolmentCnt"), 31}, {QStringLiteral("rewardCnt"), QStringLiteral("150")},
                               {QStringLiteral("likeCnt"), 8}, {QStringLiteral("flowerCnt"), 2}};
    service.setAnswer(QStringLiteral("Live.Room.Get.Stat"), figures);
    QPointer<ZebLiveStatPanel> panel = ZebLiveStatPanel::make(course, &window);
    panel->open();
    // The answer arrives through the event loop. Once this label is filled the others are read
    // without waiting, so all the labels must be set in the same pass.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->peopleLabel->text() == QStringLiteral("31"); }));
    EXPECT_EQ(panel->prizeLabel->text(), QStringLiteral("¥1.50"));
    EXPECT_EQ(panel->favorLabel->text(), QStringLiteral("8"));
    EXPECT_EQ(panel->flowerLabel->text(), QStringLiteral("2"));
    EXPECT_FALSE(panel->containerStackView->isHidden());
    EXPECT_TRUE(panel->emptyImageView->isHidden());
    const auto requests = service.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().command, QStringLiteral("Live.Room.Get.Stat"));
    // QJsonValue::toString gives an empty string for a number, so this holds only if the room ID
    // is sent as a string.
    EXPECT_EQ(requests.last().envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("roomID")).toString(),
              QStringLiteral("4321"));
    panel->close();
}

TEST_F(LiveStatPanel, UnusableAnswersShowTheEmptyState)
{
    struct Case {
        const char *name;
        FakeCourseService::Answer answer;
    };
    FakeCourseService::Answer refused;
    refused.ret = 5;
    FakeCourseService::Answer notADictionary;
    notADictionary.data = QJsonValue(QStringLiteral("none"));
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    // Three ways to get no figures: a non-zero ret, data that is a string instead of an object,
    // and no answer within the request time-out.
    for (const Case &c : {Case{"refused", refused}, Case{"data not a dictionary", notADictionary}, Case{"time-out", silent}}) {
        SCOPED_TRACE(c.name);
        service.setAnswer(QStringLiteral("Live.Room.Get.Stat"), c.answer);
        QPointer<ZebLiveStatPanel> panel = ZebLiveStatPanel::make(course, &window);
        panel->open();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !panel->emptyImageView->isHidden(); }));
        EXPECT_TRUE(panel->containerStackView->isHidden());
        panel->close();
    }
}

TEST_F(LiveStatPanel, MoneyBoxesFollowTheOrganisationAndThePriceFlag)
{
    struct Case {
        bool signedIn;
        int solvaFlag;
        bool prices;
        bool moneyShown;
    };
    // The money boxes need both conditions: solvaFlag 1 and prices on. Each of the first three
    // rows lacks at least one of them, and only the last shows the boxes.
    const QList<Case> cases{{false, 0, true, false}, {true, 0, true, false}, {true, 1, false, false}, {true, 1, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.signedIn << c.solvaFlag << c.prices);
        // Clears what the previous row left behind, so that a signed-out row really has no user.
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        if (c.signedIn)
            signIn(c.solvaFlag);
        resetShowPriceForTesting();
        if (c.prices)
            applyPriceRule(QStringLiteral("999.0"));
        ASSERT_EQ(showPrice(), c.prices);
        ZebLiveStatPanel panel;
        panel.configureStatViews();
        // The panel is never shown here, so isVisible would be false for all boxes. isHidden
        // reports each box's own state.
        EXPECT_FALSE(panel.view1->isHidden());
        for (QWidget *box : {panel.view2, panel.view3, panel.view4})
            EXPECT_EQ(!box->isHidden(), c.moneyShown);
    }
}

TEST_F(LiveStatPanel, EveryWayOfClosingRunsTheDismissBlockOnce)
{
    struct Case {
        const char *name;
        bool modal;
        std::function<void(ZebLiveStatPanel *)> close;
    };
    const QList<Case> cases{
        {"Escape on a sheet", false, [](ZebLiveStatPanel *p) { QTest::keyClick(p, Qt::Key_Escape); }},
        {"confirm on a sheet", false, [](ZebLiveStatPanel *p) { p->confirmButton->click(); }},
        {"Escape, application-modal", true, [](ZebLiveStatPanel *p) { QTest::keyClick(p, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        // Without a parent the panel is application-modal; with the window as parent it opens as a
        // sheet.
        QPointer<ZebLiveStatPanel> panel = ZebLiveStatPanel::make(course, c.modal ? nullptr : &window);
        // Captures a counter local to this round, so the panel has to be gone before the round
        // ends; the wait for the null pointer below sees to that.
        panel->dismissBlock = [&] { ++runs; };
        panel->open();
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel->isVisible(); }));
        EXPECT_EQ(QApplication::activeModalWidget() == panel, true);
        c.close(panel);
        // The panel must outlive its first close for this call, so its deletion has to wait for
        // the event loop.
        panel->close(); // a second close finds the block gone
        EXPECT_EQ(runs, 1);
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel.isNull(); }));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
