/*
 * Drives a drop-down classroom picker with mouse events in a shown window and checks the list it
 * opens. The fixture builds a picker with three classrooms, the first one selected, and counts the
 * calls of its action. Tests click the picker, look the list up among the window's direct
 * children, and then choose a row, click again or move the pointer away. Title, selection, arrow
 * angle and call count are checked separately, because they don't always change together.
 */
#include "../../ScreenshotCheck.h"
#include "Kit/Buttons/ZebPopupListButton.h"
#include "Kit/Buttons/ZebPopupListView.h"
#include "Kit/Buttons/ZebPopupMenuButton.h"

#include "TestEnv.h"

#include <QLabel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

ZebClassroomInfo classroom(const char *id, const QString &title)
{
    ZebClassroomInfo c;
    c.ID = QString::fromLatin1(id);
    c.title = title;
    return c;
}

class PopupPickerTest : public ::testing::Test
{
protected:
    // Declared before the picker, whose initializer uses it; as the parent, the window also
    // deletes the picker.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ZebPopupListButton *picker = new ZebPopupListButton(window.get());
    QObject owner;
    int calls = 0;
    const QList<ZebClassroomInfo> items{classroom("11", QStringLiteral("一班")), classroom("12", QStringLiteral("二班")),
                                        classroom("13", QStringLiteral("三班"))};

    void SetUp() override
    {
        window->resize(400, 300);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(QStringLiteral("#F0F0F0")));
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        picker->setGeometry(20, 20, 200, 32);
        picker->setClassroomItems(items);
        // Title and selection are set by separate calls, so both must be given the same classroom
        // here.
        picker->setTitle(items[0].title);
        picker->setSelectedClassroom(items[0]);
        picker->setTarget(&owner);
        picker->setAction([this](ZebPopupListButton *sender) {
            EXPECT_EQ(sender, picker);
            ++calls;
        });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Null stands for a closed list. Fetch the list again after each opening, since a pointer from
    // an earlier one may no longer be valid.
    ZebPopupListView *openList() const
    {
        const QList<ZebPopupListView *> lists = window->findChildren<ZebPopupListView *>(Qt::FindDirectChildrenOnly);
        return lists.isEmpty() ? nullptr : lists.last();
    }
    // Goes through the native window, so Qt itself finds the widget under the position and sends
    // the enter and leave events. The handle exists only once the window has been shown.
    void moveTo(QPoint posInWindow) { QTest::mouseMove(window->windowHandle(), posInWindow); }
};

} // namespace

TEST_F(PopupPickerTest, OpeningAndChoosingARowSelectsShowsAndNotifies)
{
    QTest::mouseClick(picker, Qt::LeftButton);
    ZebPopupListView *list = openList();
    ASSERT_NE(list, nullptr);
    // The picker ends at 20 + 32 = 52, where the list begins. Its height is 98: three rows of 30,
    // with 4 above the first and 4 below the last.
    EXPECT_EQ(list->geometry(), QRect(20, 52, 200, 3 * 30 + 8));
    EXPECT_EQ(picker->arrowAngle(), 180.0);
    ASSERT_EQ(list->rows().size(), 3);
    for (int i = 0; i < 3; ++i) {
        ZebPopupMenuButton *row = list->rows()[i];
        EXPECT_EQ(row->geometry(), QRect(0, 4 + 30 * i, 200, 30));
        EXPECT_EQ(row->title(), items[i].title);
        EXPECT_EQ(row->selected(), i == 0);
        EXPECT_EQ(row->backgroundColor(), i == 0 ? row->gray : row->white);
    }
    EXPECT_EQ(calls, 0);

    TestEnv::waitFor([] { return false; }, 300); // let the arrow turn before the picture
    QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(TestEnv::artifactsDir() + QStringLiteral("/popup_list_open.png")));
    // A person sees the open list: the chosen row shaded, the others white, every title.
    const qreal dpr = shot.devicePixelRatio();
    for (int i = 0; i < 3; ++i) {
        ZebPopupMenuButton *row = list->rows()[i];
        // The picture is in device pixels, the row in logical ones. Row 1 starts at (20, 86) in
        // the window, which is (40, 172) at a ratio of 2.
        const QRect r(QPointF(row->mapTo(window.get(), QPoint(0, 0)) * dpr).toPoint(), row->size() * dpr);
        const QColor fill = shot.pixelColor(r.left() + 2, r.center().y());
        const QColor expected = i == 0 ? row->gray : row->white;
        // The differences of the three channels are added up, so being off by 4 in each still
        // passes.
        EXPECT_LE(std::abs(fill.red() - expected.red()) + std::abs(fill.green() - expected.green())
                      + std::abs(fill.blue() - expected.blue()),
                  12)
            << "row " << i << " " << qPrintable(fill.name());
        EXPECT_GT(ScreenshotCheck::visibleShare(*window, row), 0.02) << "row " << i;
    }

    QTest::mouseClick(list->rows()[1], Qt::LeftButton);
    EXPECT_EQ(openList(), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picker->title(), items[1].title);
    ASSERT_TRUE(picker->selectedClassroom().has_value());
    EXPECT_EQ(picker->selectedClassroom()->ID, QStringLiteral("12"));
    EXPECT_EQ(picker->arrowAngle(), 0.0);

    // The choices are replaced while the list is open: the title follows the row, the
    // selection stays with a classroom of the list.
    QTest::mouseClick(picker, Qt::LeftButton);
    list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->rows()[1]->selected());
    picker->setClassroomItems({items[0]});
    // The open list still has its three rows although the picker now holds one classroom. Index 2
    // has no counterpart there: the title and the count move on, while the selection remains 12
    // from the first choice.
    QTest::mouseClick(list->rows()[2], Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(picker->title(), items[2].title);
    EXPECT_EQ(picker->selectedClassroom()->ID, QStringLiteral("12"));

    picker->setTitle(QString());
    EXPECT_EQ(picker->title(), items[2].title);
}

TEST_F(PopupPickerTest, ASecondClickClosesWithoutAChoiceAndStillNotifies)
{
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_NE(openList(), nullptr);
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_EQ(openList(), nullptr);
    // Closing without a choice also runs the action, so a call doesn't mean that the selection
    // changed.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picker->title(), items[0].title);
    EXPECT_EQ(picker->selectedClassroom()->ID, QStringLiteral("11"));
    EXPECT_EQ(picker->arrowAngle(), 0.0);

    // Without an owner target the list still closes, but the arrow stays turned and
    // nothing is sent.
    picker->setTarget(nullptr);
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_NE(openList(), nullptr);
    QTest::mouseClick(openList()->rows()[2], Qt::LeftButton);
    EXPECT_EQ(openList(), nullptr);
    // The count is still 1 from the first closing, which shows that choosing this row sent
    // nothing.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picker->arrowAngle(), 180.0);
    EXPECT_EQ(picker->title(), items[2].title);
    picker->setTarget(picker); // the picker itself is never the owner
    EXPECT_EQ(picker->finalTarget(), nullptr);
}

TEST_F(PopupPickerTest, AnEmptyListIsEightHighAndLeavingItCloses)
{
    picker->setClassroomItems({});
    QTest::mouseClick(picker, Qt::LeftButton);
    ZebPopupListView *list = openList();
    ASSERT_NE(list, nullptr);
    // With no rows, only the margins of 4 above and 4 below remain.
    EXPECT_EQ(list->height(), 8);
    EXPECT_TRUE(list->rows().isEmpty());

    // Moving within the list and the picker keeps it open; leaving both closes it.
    moveTo(QPoint(100, 36));
    // The picker covers y 20 to 51 and the list 52 to 59, so 36 and 56 fall inside them and 200
    // lies outside both.
    moveTo(QPoint(100, 56));
    TestEnv::waitPast(0); // the close that a leave queues would have run
    EXPECT_NE(openList(), nullptr);
    moveTo(QPoint(100, 200));
    // Polled because the close is queued by the leave and runs only when events are processed.
    EXPECT_TRUE(TestEnv::waitFor([&] { return openList() == nullptr; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picker->arrowAngle(), 0.0);
}

TEST_F(PopupPickerTest, RowsTurnBlueWhileHovered)
{
    QTest::mouseClick(picker, Qt::LeftButton);
    ZebPopupListView *list = openList();
    ASSERT_NE(list, nullptr);
    ZebPopupMenuButton *first = list->rows()[0];
    ZebPopupMenuButton *second = list->rows()[1];
    // Row geometry is relative to the list, so the list's corner is added: (99, 48) in the list
    // becomes (119, 100) in the window.
    moveTo(list->geometry().topLeft() + second->geometry().center());
    EXPECT_EQ(second->backgroundColor(), second->blue);
    moveTo(list->geometry().topLeft() + first->geometry().center());
    // A row that isn't selected falls back to white; the selected one returns to gray below.
    EXPECT_EQ(second->backgroundColor(), second->white);
    EXPECT_EQ(first->backgroundColor(), first->blue);
    moveTo(picker->geometry().center());
    EXPECT_EQ(first->backgroundColor(), first->gray); // back to "selected"
    EXPECT_NE(openList(), nullptr);
}
