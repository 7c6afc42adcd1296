// The date and time button with its drop-down calendar and time wheels.
#include "../../ScreenshotCheck.h"
#include "TestEnv.h"
#include "Kit/Buttons/ZebCalendarButton.h"
#include "Kit/Buttons/ZebPopTimeView.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QDateTime at(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

struct Screen {
    Screen()
    {
        window.resize(420, 320);
        button = new ZebCalendarButton(&window);
        button->setGeometry(20, 20, 160, 32);
        window.show();
    }
    QWidget window;
    ZebCalendarButton *button = nullptr;
};

} // namespace

TEST(ZebPopTimeView, SnappingToWholeRows)
{
    const struct {
        qreal hourY, minuteY;
        int hour, minute; // as told to the delegate
        qreal snappedHourY, snappedMinuteY;
    } cases[] = {
        {270, 120, 14, 35, 270, 120},
        {284, 0, 14, 55, 270, 0},
        {286, 0, 13, 55, 300, 0},
        {285, 165, 13, 25, 300, 180},   // half-way: the earlier value on both wheels
        {405, 15, 9, 50, 420, 30},      // half-way between 10 and 9, 55 and 50
        {0, 330, 23, 0, 0, 330},
        {690, 330, 0, 0, 690, 330},
        {-14, 344, 23, 0, 0, 330},      // bounced a little past the ends
    };
    for (const auto &c : cases) {
        const auto s = ZebPopTimeView::snap(c.hourY, c.minuteY, 30);
        const std::string what = std::to_string(c.hourY) + "/" + std::to_string(c.minuteY);
        EXPECT_EQ(s.hour, c.hour) << what;
        EXPECT_EQ(s.minute, c.minute) << what;
        EXPECT_EQ(s.hourY, c.snappedHourY) << what;
        EXPECT_EQ(s.minuteY, c.snappedMinuteY) << what;
    }
}

TEST(ZebCalendarButton, DateTextKeepsTheTimeOfDayAndEmptyTitlesAreIgnored)
{
    Screen s;
    s.button->setDateType(ZebCalendarButton::DateType::time);
    s.button->setDateStr(QStringLiteral("2026-12-20"));
    EXPECT_EQ(s.button->currentDate(), at(2026, 12, 20, 0, 0));
    s.button->popTimeChanged(14, 35);
    EXPECT_EQ(s.button->currentDate(), at(2026, 12, 20, 14, 35));
    EXPECT_EQ(s.button->title(), QStringLiteral("14 : 35"));

    const struct {
        std::optional<QString> text;
        QDateTime expected;
    } cases[] = {
        {QStringLiteral("2027-01-05"), at(2027, 1, 5, 14, 35)},
        {QStringLiteral("2027-13-45"), at(2027, 1, 5, 14, 35)}, // not a day: nothing changes
        {QStringLiteral("tomorrow"), at(2027, 1, 5, 14, 35)},
        {std::nullopt, at(2027, 1, 5, 14, 35)},
        {QStringLiteral("2028-02-29"), at(2028, 2, 29, 14, 35)},
    };
    for (const auto &c : cases) {
        s.button->setDateStr(c.text);
        EXPECT_EQ(s.button->currentDate(), c.expected) << c.text.value_or(QStringLiteral("none")).toStdString();
    }
    EXPECT_EQ(s.button->title(), QStringLiteral("14 : 35"));
    s.button->setTitle(QString());
    EXPECT_EQ(s.button->title(), QStringLiteral("14 : 35"));
    s.button->setTitle(QStringLiteral("later"));
    EXPECT_EQ(s.button->title(), QStringLiteral("later"));
    EXPECT_TRUE(s.button->text().isEmpty());
    EXPECT_EQ(s.button->titleLabel()->textFormat(), Qt::PlainText);

    // Without a day the wheels change nothing.
    Screen bare;
    bare.button->setDateType(ZebCalendarButton::DateType::time);
    const QDateTime before = bare.button->currentDate();
    bare.button->popTimeChanged(9, 15);
    EXPECT_EQ(bare.button->currentDate(), before);
    EXPECT_TRUE(bare.button->title().isEmpty());
}

TEST(ZebCalendarButton, TimeWheelsOpenOnTheTimeAndSnapWhenTheyRest)
{
    Screen s;
    s.button->setDateType(ZebCalendarButton::DateType::time);
    s.button->setDateStr(QStringLiteral("2026-12-20"));
    s.button->popTimeChanged(14, 37);
    int reported = 0;
    s.button->setChangeDateBlock([&](const QDateTime &) { ++reported; });

    QTest::mouseClick(s.button, Qt::LeftButton);
    QPointer<ZebPopTimeView> wheels = s.button->timeView();
    ASSERT_TRUE(wheels);
    ASSERT_TRUE(s.button->popover()->isVisible());
    EXPECT_TRUE(s.button->popover()->windowFlags().testFlag(Qt::Popup));
    // 14 in the middle row; the minute wheel on the nearest row, 35.
    EXPECT_EQ(wheels->originY(wheels->leftScroll()), 270);
    EXPECT_EQ(wheels->originY(wheels->rightScroll()), 120);
    ASSERT_TRUE(TestEnv::waitFor([&] { return s.button->title() == QStringLiteral("14 : 35"); }));
    EXPECT_EQ(s.button->currentDate(), at(2026, 12, 20, 14, 35));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.button->popover()));
    // The middle row of the hour wheel shows 14 between the two lines.
    QLabel *fourteen = nullptr;
    for (QLabel *label : wheels->leftScroll()->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("14"))
            fourteen = label;
    ASSERT_TRUE(fourteen);
    EXPECT_EQ(fourteen->mapTo(wheels, QPoint(0, 0)).y(), 60);
    EXPECT_GT(ScreenshotCheck::visibleShare(*s.button->popover(), fourteen), 0.03);
    ASSERT_TRUE(s.button->popover()->grab().save(TestEnv::artifactsDir() + QStringLiteral("/time_wheels.png")));

    // Left half-way between 14 and 13 (and between 35 and 30): snaps to 13 : 30.
    wheels->scrollToOriginY(wheels->leftScroll(), 285);
    wheels->scrollToOriginY(wheels->rightScroll(), 135);
    ASSERT_TRUE(TestEnv::waitFor([&] { return s.button->title() == QStringLiteral("13 : 30"); }));
    EXPECT_EQ(wheels->originY(wheels->leftScroll()), 300);
    EXPECT_EQ(wheels->originY(wheels->rightScroll()), 150);
    EXPECT_EQ(s.button->currentDate(), at(2026, 12, 20, 13, 30));
    EXPECT_EQ(reported, 0); // the wheels never report through the date block

    // Closing the drop-down stops the ticks and lets the wheels go.
    QPointer<QTimer> timer = wheels->timer();
    ASSERT_TRUE(timer && timer->isActive());
    s.button->popover()->hide();
    EXPECT_TRUE(!timer || !timer->isActive());
    ASSERT_TRUE(TestEnv::waitFor([&] { return wheels.isNull(); }));
}

TEST(ZebCalendarButton, AClickOnARowOfAWheelChoosesIt)
{
    Screen s;
    s.button->setDateType(ZebCalendarButton::DateType::time);
    s.button->setDateStr(QStringLiteral("2026-12-20"));
    s.button->popTimeChanged(14, 35);
    QTest::mouseClick(s.button, Qt::LeftButton);
    QPointer<ZebPopTimeView> wheels = s.button->timeView();
    ASSERT_TRUE(wheels);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.button->popover()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return s.button->title() == QStringLiteral("14 : 35"); }));

    // Rows of 30 points, the middle one at 60 to 90: two rows below the middle on the hour
    // wheel is 16, one row above it on the minute wheel is 30.
    QTest::mouseClick(wheels->leftScroll()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(35, 135));
    ASSERT_TRUE(TestEnv::waitFor([&] { return s.button->title() == QStringLiteral("16 : 35"); }));
    QTest::mouseClick(wheels->rightScroll()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(35, 45));
    ASSERT_TRUE(TestEnv::waitFor([&] { return s.button->title() == QStringLiteral("16 : 30"); }));
    EXPECT_EQ(s.button->currentDate(), at(2026, 12, 20, 16, 30));
    // A click on the middle row keeps the time; a click past the last hour goes no further.
    QTest::mouseClick(wheels->leftScroll()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(35, 75));
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(wheels->leftScroll()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(35, 140));
    ASSERT_TRUE(TestEnv::waitFor([&] { return s.button->title() == QStringLiteral("23 : 30"); }));
    s.button->popover()->hide();
}

TEST(ZebCalendarButton, TheCalendarReportsEveryAcceptedDate)
{
    Screen s;
    s.button->setDateStr(QStringLiteral("2026-12-20"));
    s.button->popTimeChanged(9, 30);
    EXPECT_EQ(s.button->title(), QStringLiteral("2026 - 12 - 20"));
    QList<QDateTime> blocks, signals_;
    s.button->setChangeDateBlock([&](const QDateTime &d) { blocks.append(d); });
    QObject::connect(s.button, &ZebCalendarButton::dateChanged, [&](const QDateTime &d) { signals_.append(d); });

    s.button->showCalendar();
    QCalendarWidget *calendar = s.button->calendar();
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 12, 20));
    // Month names are Chinese like the rest of the application, whatever the
    // process locale is (the tests run under C.UTF-8 as well).
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_TRUE(month);
    EXPECT_EQ(month->text(), QStringLiteral("十二月"));
    emit calendar->clicked(QDate(2026, 12, 24));
    EXPECT_EQ(s.button->currentDate(), at(2026, 12, 24, 9, 30));
    EXPECT_EQ(s.button->title(), QStringLiteral("2026 - 12 - 24"));
    EXPECT_EQ(blocks, QList<QDateTime>({at(2026, 12, 24, 9, 30)}));
    EXPECT_EQ(signals_, blocks);

    // Opening again shows a fresh calendar on the new day.
    s.button->showCalendar();
    ASSERT_TRUE(s.button->calendar());
    EXPECT_EQ(s.button->calendar()->selectedDate(), QDate(2026, 12, 24));
    EXPECT_EQ(s.button->popover()->findChildren<QCalendarWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}
