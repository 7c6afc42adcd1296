/*
 * Checks the drawing settings: which values are taken, how colours read back, how canvas points
 * become stored fractions and which vector class a tool makes. All of it runs through one shared
 * manager, and the static conversions and factory calls read its current sizes, colours and
 * version, so what is set before a call decides the result. Tests therefore start from a fixed
 * state and switch the protocol version just before the checks that depend on it.
 */
#include "Manager/ZWBToolManager.h"
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Resets the shared manager both before and after a test, so that neither earlier tests nor later
// ones see leftover settings.
class ToolManager : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        ZWBToolManager &m = ZWBToolManager::sharedManager();
        // The version, the marker opacity and both canvas sizes are set by hand after the
        // defaults. The expected numbers below are worked out from them, so changing one here
        // changes results in several tests.
        ZWBToolManager::setToDefault();
        m.setVersion(0);
        m.setMarkerColorAlpha(0.37);
        m.setWbSize(QSizeF(400, 225));
        m.setWbBaseSize(QSizeF(400, 225));
    }
    ZWBToolManager &m = ZWBToolManager::sharedManager();
};

} // namespace

TEST_F(ToolManager, SettersKeepTheirBounds)
{
    const struct {
        double size;
        bool taken;
    } sizes[] = {{7.9, false}, {8, true}, {72, true}, {72.1, false}, {36, true}};
    // Going back to 30 first tells a refused size from a taken one: 7.9 leaves 30, while 8 and 72,
    // the ends of the range, are stored.
    for (const auto &c : sizes) {
        m.setTextFontSize(30);
        m.setTextFontSize(c.size);
        EXPECT_EQ(m.textFontSize(), c.taken ? c.size : 30) << c.size;
    }
    const struct {
        qint64 index;
        bool taken;
    } indexes[] = {{3, false}, {2, true}, {-1, false}, {0, true}};
    // Indexes 0 to 2 are taken; 3 and -1 leave the 1 set just before.
    for (const auto &c : indexes) {
        m.setLineWidthIndex(1);
        m.setLineWidthIndex(c.index);
        EXPECT_EQ(m.lineWidthIndex(), c.taken ? c.index : 1) << c.index;
        m.setDiagramWidthIndex(1);
        m.setDiagramWidthIndex(c.index);
        EXPECT_EQ(m.diagramWidthIndex(), c.taken ? c.index : 1) << c.index;
    }
    m.setEraserWidthIndex(1);
    EXPECT_EQ(m.eraserWidthIndex(), 0);
    m.setMarkerWidthIndex(9); // unchecked; lookups fall back
    EXPECT_EQ(m.markerWidthIndex(), 9);
    EXPECT_EQ(ZWBToolManager::markerWidth(9), 8);

    // An index outside the table, here 3 or -1, gives the first width, 2, so a lookup needs no
    // range check by its caller.
    EXPECT_EQ(ZWBToolManager::lineWidth(3), 2);
    EXPECT_EQ(ZWBToolManager::lineWidth(-1), 2);
    EXPECT_EQ(ZWBToolManager::lineWidth(2), 7);
    EXPECT_EQ(ZWBToolManager::colorStringWithIndex(7), u"#FF3467"_s);
    EXPECT_EQ(ZWBToolManager::colorStringWithIndex(6), u"#FFFFFF"_s);

    // The width tables depend on the version: index 2 gave a line width of 7 above, while the
    // third entry here is 6.
    m.setVersion(1);
    EXPECT_EQ(m.lineWidthArr(), (QList<double>{2, 4, 6, 8, 10}));
    EXPECT_EQ(m.markerWidthArr(), (QList<double>{16, 30, 44, 58, 72}));
    EXPECT_EQ(m.eraserWidthArr(), (QList<double>{20}));
}

TEST_F(ToolManager, ColoursAreNormalisedAndHandedOutWithAlpha)
{
    // Line colours read back opaque. The marker takes its last two digits from the opacity: 0.37 *
    // 255 = 94.35, cut to 94, which is 5e in lower case.
    EXPECT_EQ(m.lineColor(), u"#FF3467FF"_s);
    EXPECT_EQ(m.markerColor(), u"#FF34675e"_s);
    EXPECT_FALSE(m.textBgColor());

    m.setLineColor(u"#ff3467"_s);
    // A colour that already has eight digits gets no second alpha.
    m.setLineColor(u"#FF3467FF"_s);
    EXPECT_EQ(m.lineColor(), u"#FF3467FF"_s);
    m.setLineColor(u"#21A7FF"_s);
    EXPECT_EQ(m.lineColor(), u"#21A7FFFF"_s);
    m.setMarkerColor(u"#00CDB1"_s);
    // An opacity above 1 counts as full, ff; 0 is written with two digits, 00.
    m.setMarkerColorAlpha(1.5);
    EXPECT_EQ(m.markerColor(), u"#00CDB1ff"_s);
    m.setMarkerColorAlpha(0);
    EXPECT_EQ(m.markerColor(), u"#00CDB100"_s);

    const struct {
        QString in;
        QString readBack;
    } texts[] = {
        {u"21a7ffff"_s, u"#21A7FFFF"_s},
        {u"#21A7FF80"_s, u"#21A7FFFF"_s},
        {u"#9763ff"_s, u"#9763FFFF"_s},
        {u"303033"_s, u"#303033FF"_s},
    };
    // The text setters add a missing #, raise the letters to upper case and drop a given alpha:
    // #21A7FF80 reads back ending in FF.
    for (const auto &c : texts) {
        m.setTextColor(c.in);
        EXPECT_EQ(m.textColor(), c.readBack) << c.in.toStdString();
        m.setTextBgColor(c.in);
        EXPECT_EQ(m.textBgColor(), c.readBack) << c.in.toStdString();
    }
    m.setTextBgColor(std::nullopt);
    EXPECT_FALSE(m.textBgColor());

    const struct {
        QString color;
        qint64 index;
    } indexes[] = {{u"#FFF"_s, 0}, {u"#FFFFFF"_s, 6}, {u"#21A7FFFF"_s, 1}, {u"21A7FF"_s, 1},
                   {u"#21a7ff"_s, 0}, {u"#303033"_s, 5}};
    // Unlike the setters, the lookup compares letter case: 21A7FF and #21A7FFFF both give 1, but
    // #21a7ff is not found and gives 0.
    for (const auto &c : indexes)
        EXPECT_EQ(ZWBToolManager::indexOfColor(c.color), c.index) << c.color.toStdString();

    ZWBToolManager::setToDefault();
    EXPECT_EQ(m.lineColor(), u"#FF3467FF"_s);
    EXPECT_EQ(m.textColor(), u"#FF3467FF"_s);
}

TEST_F(ToolManager, ConversionsCutToFiveDecimalsAndFollowTheCanvas)
{
    ZebWbVecText v(u"text"_s);
    // Positions are fractions measured from the centre of the canvas: 200 / 400 - 0.5 = 0, so the
    // top left corner becomes -0.5, -0.5.
    ZWBToolManager::convertPoint(QPointF(200, 112.5), v);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    ZWBToolManager::convertPoint(QPointF(0, 0), v);
    EXPECT_EQ(v.x, -0.5);
    EXPECT_EQ(v.y, -0.5);
    // 133.33 / 400 - 0.5 = -0.16666..., which is cut toward zero to -0.16666 and not rounded to
    // -0.16667.
    ZWBToolManager::convertPoint(QPointF(400.0 / 3, 225.0 * 2 / 3), v);
    EXPECT_DOUBLE_EQ(v.x, -0.16666);
    EXPECT_DOUBLE_EQ(v.y, 0.16666);
    // A size has no centre offset: 100 / 400 = 0.25 and 45 / 225 = 0.2.
    ZWBToolManager::convertSize(QSizeF(100, 45), v);
    EXPECT_DOUBLE_EQ(v.w, 0.25);
    EXPECT_DOUBLE_EQ(v.h, 0.2);

    const QPointF p = ZWBToolManager::convertVectorToPoint(v);
    // The vector stays as it is; doubling the canvas doubles the point, because the conversion
    // reads the canvas size at the time of the call.
    m.setWbSize(QSizeF(800, 450));
    const QPointF p2 = ZWBToolManager::convertVectorToPoint(v);
    EXPECT_NEAR(p2.x(), 2 * p.x(), 1e-9);
    EXPECT_NEAR(p2.y(), 2 * p.y(), 1e-9);
    const QRectF r = ZWBToolManager::convertVectorToNSRect(v);
    EXPECT_NEAR(r.width(), 200, 1e-9);
    EXPECT_NEAR(r.height(), 90, 1e-9);
    EXPECT_EQ(r.topLeft(), p2);
    // Without a size argument the current 800 x 450 canvas is used. With 10 x 10, the point (0.5,
    // -0.5) becomes (1 * 10, 0 * 10).
    EXPECT_EQ(ZWBToolManager::convertPointScaleToPoint(QPointF(0, 0)), QPointF(400, 225));
    EXPECT_EQ(ZWBToolManager::convertPointScaleToPoint(QPointF(0.5, -0.5), QSizeF(10, 10)), QPointF(10, 0));
    EXPECT_EQ(ZWBToolManager::convertPointToScale(QPointF(200, 337.5)), QPointF(-0.25, 0.25));

    // Protocol 1 places a frame by its other vertical edge; points are unchanged.
    m.setVersion(1);
    m.setWbSize(QSizeF(400, 200));
    v.h = 0.25;
    // 50 / 200 - 0.5 = -0.25, and the height 0.25 is added to give 0. Reading the point back takes
    // the height off again, so v.h must be set before convertPoint and stay the same until then.
    ZWBToolManager::convertPoint(QPointF(200, 50), v);
    EXPECT_DOUBLE_EQ(v.y, 0);
    EXPECT_EQ(ZWBToolManager::convertVectorToPoint(v), QPointF(200, 50));
    ZebWbVecPoint plain(u"cursor"_s);
    ZWBToolManager::convertPoint(QPointF(200, 50), plain);
    EXPECT_DOUBLE_EQ(plain.y, -0.25);
}

TEST_F(ToolManager, FactoryMakesEachToolsVector)
{
    // Differs from the 400 wide canvas of the fixture, so the ps checks below show which of the
    // two sizes a vector took.
    m.setWbBaseSize(QSizeF(1280, 720));
    struct Case {
        quint64 tool;
        const char *cls; // nullptr: no vector
        QString type;
    };
    const Case cases[] = {
        {0, nullptr, {}},
        {1, "ZebWbVecLine", u"line"_s},
        {2, "ZebWbVecFile", u"cursor"_s},
        {3, "ZebWbVecLine", u"eraser"_s},
        {4, "ZebWbVecText", u"text"_s},
        {5, nullptr, {}},
        {6, "ZebWbVecRemove", u"remove"_s},
        {7, "ZebWbVecFile", u"image"_s},
        {8, "ZebWbVecFile", u"camera"_s},
        {9, "ZebWbVecClear", u"clear"_s},
        {10, nullptr, {}},
        {11, "ZebWbVecLine", u"markerPen"_s},
        {12, nullptr, {}},
        {13, "ZebWbVecVideo", u"media"_s},
        {14, nullptr, {}},
    };
    // Raw numbers are cast to the tool type, so values that make no vector are tried too. Callers
    // have to expect a null pointer for these.
    for (const Case &c : cases) {
        const ZebWbVectorPtr v = ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool(c.tool));
        if (!c.cls) {
            EXPECT_FALSE(v) << c.tool;
            continue;
        }
        ASSERT_TRUE(v) << c.tool;
        EXPECT_STREQ(v->className(), c.cls);
        EXPECT_EQ(v->type, c.type);
        EXPECT_FALSE(v->ID.isEmpty());
    }

    const auto pen = std::dynamic_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::pencil));
    EXPECT_EQ(pen->color, u"#FF3467FF"_s);
    EXPECT_EQ(pen->widthIndex, 1);
    // Width index 1 gives 4, stored together with the base width 1280 so that it can be scaled to
    // another canvas later.
    EXPECT_EQ(pen->pixel, 4);
    EXPECT_EQ(pen->ps, 1280);
    const auto eraser = std::dynamic_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::eraser));
    EXPECT_EQ(eraser->pixel, 20);
    EXPECT_TRUE(eraser->color.isEmpty());
    const auto marker = std::dynamic_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::markerPen));
    EXPECT_EQ(marker->color, u"#FF34675e"_s);
    EXPECT_EQ(marker->pixel, 14);
    m.setTextBgColor(u"#FFFFFF"_s);
    const auto text = std::dynamic_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text));
    EXPECT_EQ(text->fontSize, 20);
    EXPECT_EQ(text->color, u"#FF3467FF"_s);
    EXPECT_EQ(text->bgColor, u"#FFFFFFFF"_s);
    EXPECT_TRUE(text->fontName.isEmpty());
    EXPECT_EQ(text->w, 0.2);
    EXPECT_EQ(text->h, 0.1);
    // A text takes the current canvas width, 400, where the pen took the base width.
    EXPECT_EQ(text->ps, 400);
    const auto cursor = std::dynamic_pointer_cast<ZebWbVecFile>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::cursor, u"given"_s));
    // An identifier passed in is kept; without one the factory makes its own, as the loop above
    // checks.
    EXPECT_EQ(cursor->ID, u"given"_s);
    EXPECT_TRUE(cursor->url.isEmpty());

    EXPECT_STREQ(ZWBToolManager::genDiagramWithKind(u"ellipse"_s)->className(), "ZebWbVecCircle");
    const auto rect = std::dynamic_pointer_cast<ZebWbVecDiagram>(ZWBToolManager::genDiagramWithKind(u"rectangle"_s));
    EXPECT_STREQ(rect->className(), "ZebWbVecDiagram");
    EXPECT_EQ(rect->pixel, 4);
    EXPECT_EQ(rect->kind, u"rectangle"_s);
    // 0 and 18 lie outside the range of types and give no vector.
    EXPECT_FALSE(ZWBToolManager::genVectorWithType(0));
    EXPECT_FALSE(ZWBToolManager::genVectorWithType(18));
    EXPECT_STREQ(ZWBToolManager::genVectorWithType(7)->className(), "ZebWbBaseVector");
    EXPECT_STREQ(ZWBToolManager::genVectorWithType(14)->className(), "ZebWbVecSquare");

    // The eraser makes remove vectors under protocol 1 and nothing under others.
    m.setVersion(1);
    EXPECT_STREQ(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::eraser)->className(), "ZebWbVecRemove");
    EXPECT_EQ(std::dynamic_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text))->fontName,
              u"Arial"_s);
    m.setVersion(2);
    EXPECT_FALSE(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::eraser));
}

TEST_F(ToolManager, WidthsAndLimits)
{
    m.setWbBaseSize(QSizeF(1280, 720));
    ZebWbVecLine pen(u"line"_s);
    pen.widthIndex = 5; // beyond the table: the first width
    // A table width is scaled by canvas over base width: 2 * 640 / 1280 = 1. Index 2 gives 7 * 0.5
    // = 3.5.
    EXPECT_DOUBLE_EQ(pen.lineWidthWith(QSizeF(640, 360)), 1);
    pen.widthIndex = 2;
    EXPECT_DOUBLE_EQ(pen.lineWidthWith(QSizeF(640, 360)), 3.5);
    // Once pixel and ps are set they replace the table: 4 * 640 / 1280 = 2, although the index
    // still points at 7.
    pen.pixel = 4;
    pen.ps = 1280;
    EXPECT_DOUBLE_EQ(pen.lineWidthWith(QSizeF(640, 360)), 2);
    ZebWbVecLine eraser(u"eraser"_s);
    EXPECT_DOUBLE_EQ(eraser.lineWidthWith(QSizeF(1280, 720)), 20);
    ZebWbVecLine other(u"cursor"_s);
    // Without an argument the current canvas, 400 wide, is used for scaling.
    EXPECT_DOUBLE_EQ(other.lineWidth(), 2 * 400.0 / 1280);
    ZebWbVecDiagram shape(u"diagram"_s);
    EXPECT_EQ(shape.lineWidth(), 1.0);

    // The three values fit 1.2 * size - 1: for 20 that is 24 - 1 = 23.
    EXPECT_DOUBLE_EQ(ZWBToolManager::textLimitHeight(20), 23);
    EXPECT_DOUBLE_EQ(ZWBToolManager::textLimitHeight(8), 8.6);
    EXPECT_DOUBLE_EQ(ZWBToolManager::textLimitHeight(72), 85.4);
    EXPECT_EQ(ZWBToolManager::imageLimitSize(), 10);
}

TEST_F(ToolManager, ToolChangesAreAnnounced)
{
    // The spy has to be connected before the first change, as it records only signals sent after
    // that.
    QSignalSpy spy(&m, &ZWBToolManager::toolChanged);
    m.setTool(ZebWhiteBoardTool::pencil);
    m.setTool(ZebWhiteBoardTool::pencil);
    m.setTool(ZebWhiteBoardTool(12)); // stored unchecked
    EXPECT_EQ(m.tool(), ZebWhiteBoardTool(12));
    ZWBToolManager::setToDefault();
    EXPECT_EQ(m.tool(), ZebWhiteBoardTool::move);
    // Four signals: setting pencil a second time is announced although nothing changed, and
    // setToDefault announces move as well.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).value<ZebWhiteBoardTool>(), ZebWhiteBoardTool::pencil);
    EXPECT_EQ(spy.at(3).at(0).value<ZebWhiteBoardTool>(), ZebWhiteBoardTool::move);
}
