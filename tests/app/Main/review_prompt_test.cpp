/*
 * Checks when the live page asks for a rating and what the answer leaves behind. The fixture fixes
 * the clock, records the addresses handed to the workspace opener and clears the alerts of the
 * start. A case then sets the stored date, the review address and didStopLive, leaves the live
 * page and comes back, and compares the alert, "nextCommentDate" and the opened addresses with its
 * row.
 */
#include "MainTestKit.h"

#include "Shell/ZebAppleCommentManager.h"
#include "Main/ZebLiveListObject.h"
#include "Shell/ZebWorkspace.h"

#include <QSettings>

using namespace MainTestKit;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);

class ReviewPrompt : public MainTest
{
protected:
    void SetUp() override
    {
        qputenv("ORVALIS_REVIEW_URL", "https://reviews.orvalis.example/write?app=1");
        ZebLiveListObject::setReviewClock([] { return kNow; });
        ZebWorkspace::setOpener([this](const QUrl &url) {
            // Nothing is really opened: the address is only recorded, and true tells the caller
            // that opening worked.
            opened << url;
            return true;
        });
        MainTest::SetUp();
        // Whatever the start raises is up before it is answered.
        ASSERT_TRUE(flushed());
        TestEnv::waitPast(0);
        answerAlerts(QString());
    }

    void TearDown() override
    {
        MainTest::TearDown();
        // The flag, the clock and the opener outlast the fixture, so they are put back for later
        // tests; the opener also captures this object and must not be called after it is gone.
        ZebAppleCommentManager::shared().didStopLive = false;
        ZebLiveListObject::setReviewClock({});
        ZebWorkspace::setOpener({});
        qunsetenv("ORVALIS_REVIEW_URL");
    }

    // Shows the live page again, as a user coming back to it does.
    void returnToLivePage()
    {
        content->showDetail(content->recordVC());
        content->showDetail(content->liveVC());
    }

    QList<QUrl> opened;
};

TEST_F(ReviewPrompt, AppearsAfterALiveOnceItsDateHasPassedAndSetsTheNextOne)
{
    struct Case {
        const char *name;
        bool didStopLive;
        bool configured;
        std::optional<QDateTime> stored;
        QString answer;                 // empty: no prompt expected
        std::optional<QDateTime> next;  // "nextCommentDate" afterwards
    };
    // From 14 December 2026, encouraging moves the date 90 days on, to 14 March 2027, and
    // postponing moves it 30 days, to 13 January 2027. Where no prompt is due, the stored date
    // stays as it was, or absent.
    const QList<Case> cases{
        {"never asked, encouraged", true, true, std::nullopt, QStringLiteral("去鼓励一下"), kNow.addDays(90)},
        {"date passed, later", true, true, kNow.addSecs(-60), QStringLiteral("以后再说"), kNow.addDays(30)},
        {"date still ahead", true, true, kNow.addDays(1), QString(), kNow.addDays(1)},
        {"no live ran", false, true, std::nullopt, QString(), std::nullopt},
        {"no review page", true, false, std::nullopt, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Without this, the date written in the previous case would decide whether this one
        // prompts.
        QSettings().remove(QStringLiteral("nextCommentDate"));
        if (c.stored)
            QSettings().setValue(QStringLiteral("nextCommentDate"), *c.stored);
        if (c.configured)
            qputenv("ORVALIS_REVIEW_URL", "https://reviews.orvalis.example/write?app=1");
        else
            qunsetenv("ORVALIS_REVIEW_URL");
        ZebAppleCommentManager::shared().didStopLive = c.didStopLive;

        returnToLivePage();
        if (c.answer.isEmpty()) {
            TestEnv::waitPast(0); // the page has appeared, and checked its prompt
            EXPECT_FALSE(alert());
        } else {
            ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
            EXPECT_EQ(alert()->text(), QStringLiteral("邀请你评分"));
            answerAlerts(c.answer);
        }
        const QVariant next = QSettings().value(QStringLiteral("nextCommentDate"));
        if (c.next)
            EXPECT_EQ(next.toDateTime(), *c.next);
        else
            EXPECT_FALSE(next.isValid());
        const bool encouraged = c.answer == QStringLiteral("去鼓励一下");
        EXPECT_EQ(opened, encouraged ? QList<QUrl>{QUrl(QStringLiteral("https://reviews.orvalis.example/write?app=1"))}
                                     : QList<QUrl>{});
    }
}

} // namespace
