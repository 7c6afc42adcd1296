// The tool option popover against the real shared tool manager, and its painted buttons.
#include "TestEnv.h"
#include "Manager/ZWBToolManager.h"
#include "Board/ZebWBColorButton.h"
#include "Board/ZebWBControlButton.h"
#include "Board/ZebWBToolDetailView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tool manager is one object shared by the whole process, so a width, colour or font size set
// in one test would still be there in the next. Resetting it on both sides gives these tests the
// defaults they count on and leaves none of their choices behind.
class ToolDetailView : public ::testing::Test
{
protected:
    void SetUp() override { ZWBToolManager::setToDefault(); }
    void TearDown() override { ZWBToolManager::setToDefault(); }

    // A swatch counts as marked when its selected flag and its painted background agree; a button
    // where one changed without the other comes out false. The list follows the order of
    // colorBtns().
    static QList<bool> swatchMarks(const ZebWBToolDetailView &view)
    {
        QList<bool> marks;
        for (const ZebWBColorButton *b : view.colorBtns())
            marks.append(b->selected() && b->bgFill() == QColor("#516F9C"));
        return marks;
    }
    // Reads the border colour alone, so it can also be asked in text mode, where the same three
    // buttons are plus, size and minus and no border is expected.
    static QList<bool> widthMarks(const ZebWBToolDetailView &view)
    {
        QList<bool> marks;
        for (const ZebWBControlButton *b : view.controlBtns())
            marks.append(b->bgBorderColor() == QColor("#516F9C"));
        return marks;
    }
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
};

} // namespace

TEST_F(ToolDetailView, LineModeShowsTheModelsWidthsAndColour)
{
    ZebWBToolDetailView view;
    view.setType(ZebWBToolDetailViewType::line);
    view.refresh();
    view.show();
    // Nine square buttons of 44 in one column, three for widths and six for colours: 9 * 44 = 396.
    EXPECT_EQ(view.size(), QSize(44, 396));
    ASSERT_EQ(view.controlBtns().size(), 3);
    ASSERT_EQ(view.colorBtns().size(), 6);
    const double widths[] = {2, 4, 7};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ZebWBControlButton *b = view.controlBtns()[i];
        EXPECT_EQ(b->geometry(), QRect(0, 44 * i, 44, 44));
        EXPECT_EQ(b->dotRect().size(), QSizeF(widths[i], widths[i]));
        EXPECT_EQ(b->dotColor(), QColor("#516F9C"));
        EXPECT_TRUE(b->text().isEmpty());
    }
    EXPECT_EQ(widthMarks(view), (QList<bool>{false, true, false}));
    const QStringList swatches{"#FF3467", "#21A7FF", "#FFA400", "#00CDB1", "#9763FF", "#303033"};
    for (int i = 0; i < 6; ++i) {
        // The swatches start below the three width buttons, at 3 * 44 = 132; the last one starts
        // at 132 + 44 * 5 = 352 and ends at 396, the bottom of the view.
        EXPECT_EQ(view.colorBtns()[i]->geometry(), QRect(0, 132 + 44 * i, 44, 44));
        EXPECT_EQ(view.colorBtns()[i]->colorFill(), QColor(swatches[i]));
    }
    EXPECT_EQ(swatchMarks(view), (QList<bool>{true, false, false, false, false, false}));

    // A width and a colour chosen with the mouse go into the model.
    QTest::mouseClick(view.controlBtns()[2], Qt::LeftButton);
    EXPECT_EQ(tools.lineWidthIndex(), 2);
    EXPECT_EQ(widthMarks(view), (QList<bool>{false, false, true}));
    QTest::mouseClick(view.colorBtns()[3], Qt::LeftButton);
    // The model keeps the colour with two opacity digits at the end, so the swatch #00CDB1 is
    // stored as #00CDB1FF.
    EXPECT_EQ(tools.lineColor(), QStringLiteral("#00CDB1FF"));
    EXPECT_EQ(swatchMarks(view), (QList<bool>{false, false, false, true, false, false}));

    // Reopened, the choice is read back from the model.
    ZebWBToolDetailView again;
    again.refresh();
    EXPECT_EQ(widthMarks(again), (QList<bool>{false, false, true}));
    EXPECT_EQ(swatchMarks(again), (QList<bool>{false, false, false, true, false, false}));

    again.grab().save(TestEnv::artifactsDir() + "/tool_popover_line.png");
}

TEST_F(ToolDetailView, TextSizeStaysBetween8And72)
{
    struct Case {
        double start;
        int button; // 0 plus, 1 size, 2 minus
        int presses;
        double expected;
    };
    // The limits hold at each press and a press is one step: 71 with three presses of plus goes
    // 72, 72, 72, and 20 with three of minus goes 19, 18, 17. The middle button just shows the
    // size, so pressing it leaves 20.
    const Case cases[] = {
        {72, 0, 1, 72}, {8, 2, 1, 8}, {20, 0, 2, 22}, {20, 2, 3, 17}, {20, 1, 1, 20}, {71, 0, 3, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 x%3").arg(c.start).arg(c.button).arg(c.presses).toStdString());
        tools.setTextFontSize(c.start);
        // Starting from width 0 exposes a press that is taken for a width choice: the middle or
        // the last button would turn the index into 1 or 2.
        tools.setLineWidthIndex(0);
        ZebWBToolDetailView view;
        view.setType(ZebWBToolDetailViewType::text);
        view.refresh();
        view.show();
        EXPECT_EQ(view.controlBtns()[1]->text(), QString::number(int(c.start)));
        EXPECT_FALSE(view.controlBtns()[0]->shownImage().isNull());
        EXPECT_FALSE(view.controlBtns()[2]->shownImage().isNull());
        for (int i = 0; i < c.presses; ++i)
            QTest::mouseClick(view.controlBtns()[c.button], Qt::LeftButton);
        EXPECT_DOUBLE_EQ(tools.textFontSize(), c.expected);
        EXPECT_EQ(view.controlBtns()[1]->text(), QString::number(int(c.expected)));
        EXPECT_EQ(tools.lineWidthIndex(), 0);
        EXPECT_EQ(widthMarks(view), (QList<bool>{false, false, false}));
        if (c.start == 20 && c.button == 0)
            view.grab().save(TestEnv::artifactsDir() + "/tool_popover_text.png");
    }
}

TEST_F(ToolDetailView, SwatchesFollowTheColourOfTheMode)
{
    ZebWBToolDetailView view;
    view.setType(ZebWBToolDetailViewType::text);
    view.refresh();
    view.show();
    // Remembered before the click, to show that a colour picked in text mode leaves the pen's
    // colour alone.
    const QString pen = tools.lineColor();
    QTest::mouseClick(view.colorBtns()[4], Qt::LeftButton);
    EXPECT_EQ(tools.textColor(), QStringLiteral("#9763FFFF"));
    EXPECT_EQ(tools.lineColor(), pen);

    struct Case {
        const char *colour;
        QList<bool> marks;
    };
    // These colours carry no opacity digits, while a click stores them with FF at the end; #303033
    // must still find its swatch, the sixth.
    const Case cases[] = {
        {"#FFFFFF", {false, false, false, false, false, false}}, // the palette's seventh: no swatch
        {"#123456", {true, false, false, false, false, false}},  // not in the palette: index 0
        {"#303033", {false, false, false, false, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour);
        tools.setTextColor(QString::fromLatin1(c.colour));
        view.refresh();
        EXPECT_EQ(swatchMarks(view), c.marks);
    }
    // Back in line mode the dots and the pen's width come back.
    view.setType(ZebWBToolDetailViewType::line);
    view.refresh();
    EXPECT_EQ(widthMarks(view), (QList<bool>{false, true, false}));
    EXPECT_TRUE(view.controlBtns()[1]->text().isEmpty());
    EXPECT_TRUE(view.controlBtns()[0]->shownImage().isNull());
}

TEST(ToolButtons, ControlButtonGeometryAndModes)
{
    ZebWBControlButton b(QRect(0, 0, 44, 44));
    // The background leaves 3 free on each side of the button: 44 - 2 * 3 = 38.
    EXPECT_EQ(b.bgRect(), QRectF(3, 3, 38, 38));
    b.setLineWidth(7);
    b.showLineWidth();
    // The dot is centred in the button: (44 - 7) / 2 = 18.5.
    EXPECT_EQ(b.dotRect(), QRectF(18.5, 18.5, 7, 7));

    b.setFontSize(20.6);
    b.showFontSize();
    // The fraction is cut off, not rounded: 20.6 shows 20, where rounding would give 21. The dot
    // is hidden by making its colour fully transparent.
    EXPECT_EQ(b.text(), QStringLiteral("20"));
    EXPECT_EQ(b.dotColor().alpha(), 0);

    // Image mode without a picture only clears the selection border.
    b.setSelected(true);
    b.updateSelectedBorder();
    EXPECT_EQ(b.bgBorderColor(), QColor("#516F9C"));
    b.showImage();
    EXPECT_EQ(b.text(), QStringLiteral("20"));
    EXPECT_EQ(b.bgBorderColor().alpha(), 0);
    // setSelected() is not called again here: showImage() cleared the border but not the flag, so
    // the border can be derived from the flag once more.
    b.updateSelectedBorder();
    EXPECT_EQ(b.bgBorderColor(), QColor("#516F9C")) << "the border comes back while selected";

    // A dot actually paints blue in the middle.
    b.setSelected(false);
    b.updateSelectedBorder();
    b.setLineWidth(14);
    b.showLineWidth();
    const QImage picture = b.grab().toImage();
    // The middle is taken from the picture's own size, because a grab may have more pixels than
    // the widget has points.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor("#516F9C"));
}

TEST(ToolButtons, ColourButtonFillAndSelection)
{
    ZebWBColorButton b(QRect(0, 0, 44, 44));
    // The opacity comes last in this string. Read in QColor's own eight-digit order, with the
    // opacity first, FFFFFF00 would be an opaque yellow instead of a fully transparent white.
    EXPECT_EQ(b.colorStr(), QStringLiteral("FFFFFF00"));
    b.showColor();
    EXPECT_EQ(b.colorFill().alpha(), 0) << "white with no opacity";
    b.setColorStr("#21A7FF");
    b.showColor();
    EXPECT_EQ(b.colorFill(), QColor("#21A7FF"));
    b.setColorStr("no colour");
    b.showColor();
    EXPECT_EQ(b.colorFill(), QColor("#21A7FF")) << "keeps the previous fill";
    b.setSelected(true);
    b.updateSelectedBorder();
    EXPECT_EQ(b.bgFill(), QColor("#516F9C"));
    EXPECT_EQ(b.colorBorderColor(), QColor(Qt::white));
    const QImage picture = b.grab().toImage();
    // The corner lies on the background, which shows the selection, and (22, 22), the middle of
    // the button, lies on the colour itself.
    EXPECT_EQ(picture.pixelColor(1, 1), QColor("#516F9C"));
    EXPECT_EQ(picture.pixelColor(22, 22), QColor("#21A7FF"));
    b.setSelected(false);
    b.updateSelectedBorder();
    EXPECT_EQ(b.bgFill().alpha(), 0);
}
