#include "TestEnv.h"
#include "Manager/ZWBToolManager.h"
#include "Kit/ZebImageLoader.h"
#include "Board/ZebWBImageView.h"
#include "Board/ZebWBLineView.h"
#include "Board/ZebWBTextView.h"
#include "Kit/ZebColors.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Powers of two keep the canvas fractions of the test rectangles exact.
constexpr int W = 512;
constexpr int H = 256;

// A board of W x H points: white page, the three layers on top.
class Board : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));
        ZWBToolManager::sharedManager().setWbSize(QSizeF(W, H));
        page.resize(W, H);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Qt::white);
        page.setPalette(palette);
        images = new ZebWBImageView(QRect(0, 0, W, H), &page);
        texts = new ZebWBTextView(QRect(0, 0, W, H), &page);
        lines = new ZebWBLineView(QRect(0, 0, W, H), &page);
    }

    QImage picture() { return page.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The colour at a board point (y up).
    QRgb at(const QImage &image, int x, int yUp) const { return image.pixel(x, H - 1 - yUp); }

    QWidget page;
    ZebWBImageView *images = nullptr;
    ZebWBTextView *texts = nullptr;
    ZebWBLineView *lines = nullptr;
};

std::shared_ptr<ZebWbVecLine> pointOf(const QString &type, const QString &id, const QString &color, int width, double x,
                                      double yUp)
{
    auto v = std::make_shared<ZebWbVecLine>(type);
    v->ID = id;
    v->color = color;
    v->pixel = width; // width in points on a canvas `ps` points wide
    v->ps = W;
    v->x = x / W - 0.5;
    v->y = yUp / H - 0.5;
    return v;
}

// Feeds a straight stroke, one vector per pointer event.
void stroke(ZebWBLineView *view, const QString &type, const QString &id, const QString &color, int width, QPointF from,
            QPointF to, int steps = 30)
{
    for (int i = 0; i <= steps; ++i) {
        const QPointF p = from + (to - from) * (double(i) / steps);
        view->addVector(pointOf(type, id, color, width, p.x(), p.y()));
    }
}

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

std::shared_ptr<ZebWbVecText> textVector(const QString &id, const QString &text, QRectF boardRect)
{
    auto v = std::make_shared<ZebWbVecText>(QString(ZebWBVectorStrText));
    v->ID = id;
    v->text = text;
    v->fontSize = 20;
    v->color = QStringLiteral("#303033FF");
    ZWBToolManager::convertPoint(boardRect.topLeft(), *v);
    ZWBToolManager::convertSize(boardRect.size(), *v);
    return v;
}

std::shared_ptr<ZebWbVecFile> imageVector(const QString &id, const QString &url, QRectF boardRect)
{
    auto v = std::make_shared<ZebWbVecFile>(QString(ZebWBVectorStrImage));
    v->ID = id;
    v->url = url;
    ZWBToolManager::convertPoint(boardRect.topLeft(), *v);
    ZWBToolManager::convertSize(boardRect.size(), *v);
    return v;
}

QString writePng(const QString &path, const QColor &color)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

} // namespace

TEST_F(Board, EraserClearsItsBandAndLaterStrokesStayWhole)
{
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_1"), QStringLiteral("#0000FFFF"), 8, {40, 150}, {360, 150});
    // The eraser begins: the pen stroke moves into the bitmap first, then is cut.
    stroke(lines, QStringLiteral("eraser"), QStringLiteral("u_2"), QString(), 24, {200, 40}, {200, 230});
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_3"), QStringLiteral("#00FF00FF"), 8, {40, 100}, {360, 100});

    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        const QImage image = picture();
        EXPECT_EQ(at(image, 100, 150), kBlue);
        EXPECT_EQ(at(image, 300, 150), kBlue);
        EXPECT_EQ(at(image, 200, 150), kWhite) << "erased band";
        EXPECT_EQ(at(image, 192, 150), kWhite) << "square cap, eraser width";
        EXPECT_EQ(at(image, 215, 150), kBlue) << "outside the band";
        EXPECT_EQ(at(image, 200, 100), kGreen) << "drawn after the eraser";
        EXPECT_EQ(at(image, 100, 200), kWhite);
    };
    check("while the last stroke is live");
    // The bitmap alone holds the pen and eraser strokes; the last one is still live.
    const QImage bitmap = lines->drawLayer();
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(bitmap.pixel(200, H - 1 - 150)), 0);
    EXPECT_GT(qAlpha(bitmap.pixel(100, H - 1 - 150)), 0);
    EXPECT_EQ(qAlpha(bitmap.pixel(100, H - 1 - 100)), 0) << "the live stroke is not committed yet";

    lines->redrawLines();
    // Workers draw a whole redraw; each tile shows when it is done.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));
    check("after a whole redraw");
    EXPECT_EQ(lines->drawingLineInfo(), nullptr);
    EXPECT_FALSE(lines->refreshRect().has_value());

    lines->clearLines();
    EXPECT_EQ(at(picture(), 100, 150), kWhite);
    EXPECT_TRUE(lines->lines().isEmpty());
}

TEST_F(Board, StrokesThatDrawNothing)
{
    const struct {
        const char *name;
        QString type;
        QString color;
        int points;
        QRgb expected;
    } cases[] = {
        {"marker pen is ignored", QStringLiteral("markerPen"), QStringLiteral("#0000FFFF"), 10, kWhite},
        {"one point draws nothing", QStringLiteral("line"), QStringLiteral("#0000FFFF"), 0, kWhite},
        {"unreadable colour draws red", QStringLiteral("line"), QString(), 10, kRed},
        {"malformed colour draws red", QStringLiteral("line"), QStringLiteral("#12"), 10, kRed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lines->clearLines();
        stroke(lines, c.type, QStringLiteral("u_a"), c.color, 10, {100, 150}, {300, 150}, c.points);
        // Another stroke elsewhere commits the first one into the bitmap.
        stroke(lines, QStringLiteral("line"), QStringLiteral("u_b"), QStringLiteral("#00FF00FF"), 4, {50, 20}, {60, 20});
        const QImage image = picture();
        EXPECT_EQ(at(image, 200, 150), c.expected);
        EXPECT_EQ(at(image, 100, 150) == kWhite, c.expected == kWhite);
    }
}

TEST_F(Board, APenStrokeSurvivesThePointerTakingOver)
{
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_1"), QStringLiteral("#0000FFFF"), 8, {40, 150}, {360, 150});
    // The cursor tool's pointer while the pen stroke is still the live one.
    auto pointer = std::make_shared<ZebWbVecFile>(QString(ZebWBVectorStrCursor));
    pointer->ID = QStringLiteral("u_p");
    pointer->x = 100.0 / W - 0.5;
    pointer->y = 200.0 / H - 0.5;
    lines->moveCursor(pointer);
    EXPECT_TRUE(lines->cursorImageView()->isVisibleTo(&page));
    EXPECT_EQ(lines->cursorImageView()->geometry(), QRect(100 - 9, H - 200 - 9, 18, 18));
    EXPECT_EQ(lines->drawingLineInfo(), pointer);
    pointer->end = true;
    lines->moveCursor(pointer);
    EXPECT_FALSE(lines->cursorImageView()->isVisibleTo(&page));

    // The next stroke replaces the live path; the first one must still be there.
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_2"), QStringLiteral("#00FF00FF"), 8, {40, 60}, {360, 60});
    const QImage image = picture();
    EXPECT_EQ(at(image, 200, 150), kBlue);
    EXPECT_EQ(at(image, 200, 60), kGreen);
}

TEST_F(Board, StoredStrokesOfAPageAreDrawnOnRedraw)
{
    auto stored = std::make_shared<ZebWbVecLine>(QStringLiteral("line"));
    stored->ID = QStringLiteral("u_9");
    stored->color = QStringLiteral("#0000FF");
    stored->pixel = 6;
    stored->ps = W;
    stored->path = ZebWbPath{{-0.4, 0.0, 1}, {0.0, 0.0, 2}, {}, {0.4, 0.0, 3}}; // an empty entry is skipped
    auto eraser = std::make_shared<ZebWbVecLine>(QStringLiteral("eraser"));
    eraser->ID = QStringLiteral("u_10");
    eraser->pixel = 20;
    eraser->ps = W;
    eraser->path = ZebWbPath{{-0.1, -0.3}, {-0.1, 0.3}};
    lines->appendLine(stored);
    lines->appendLine(eraser);
    lines->redrawLines();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));
    const QImage image = picture();
    EXPECT_EQ(at(image, 100, 128), kBlue);
    EXPECT_EQ(at(image, 204, 128), kWhite) << "erased at x = 0.4 of the width";
    EXPECT_EQ(at(image, 330, 128), kBlue);

    // Twice the canvas: strokes follow the new size.
    ZWBToolManager::sharedManager().setWbSize(QSizeF(2 * W, 2 * H));
    page.resize(2 * W, 2 * H);
    lines->setGeometry(0, 0, 2 * W, 2 * H);
    lines->redrawLines();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));
    const QImage big = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(big.pixel(200, 2 * H - 1 - 256), kBlue);
    EXPECT_EQ(big.pixel(409, 2 * H - 1 - 256), kWhite);
}

namespace {

// Whether a pixel within `radius` of a board point (y up) has `color`.
bool colorNear(const QImage &image, int x, int yUp, int radius, QRgb color)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(x + dx, image.height() - 1 - (yUp + dy));
            if (image.rect().contains(p) && image.pixel(p) == color)
                return true;
        }
    }
    return false;
}

} // namespace

// A page of many strokes takes the workers a while; the board must not stay blank meanwhile.
// The very first paint after the page is handed over, before any worker has finished, shows
// its strokes roughly; after a resize it shows the picture it had, stretched to the new size.
TEST_F(Board, TheFirstPaintOfAPageOrAResizeShowsItsStrokes)
{
    auto stored = std::make_shared<ZebWbVecLine>(QStringLiteral("line"));
    stored->ID = QStringLiteral("u_9");
    stored->color = QStringLiteral("#0000FF");
    stored->pixel = 6;
    stored->ps = W;
    stored->path = ZebWbPath{{-0.4, 0.0, 1}, {0.0, 0.0, 2}, {0.4, 0.0, 3}};
    lines->appendLine(stored);
    lines->redrawLines();
    // grab() paints without running the event loop: no finished tile can have come in.
    const QImage first = picture();
    EXPECT_TRUE(colorNear(first, 100, 128, 3, kBlue));
    EXPECT_TRUE(colorNear(first, 300, 128, 3, kBlue));
    EXPECT_FALSE(colorNear(first, 256, 60, 20, kBlue)) << "ink only where the stroke is";
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));

    ZWBToolManager::sharedManager().setWbSize(QSizeF(2 * W, 2 * H));
    page.resize(2 * W, 2 * H);
    lines->setGeometry(0, 0, 2 * W, 2 * H);
    lines->redrawLines();
    const QImage resized = picture();
    EXPECT_TRUE(colorNear(resized, 200, 256, 3, kBlue));
    EXPECT_TRUE(colorNear(resized, 600, 256, 3, kBlue));
    EXPECT_FALSE(colorNear(resized, 512, 120, 40, kBlue));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));
    EXPECT_EQ(picture().pixel(200, 2 * H - 1 - 256), kBlue);
}

// Strokes drawn while the workers still draw a resized page go into the layer before its tiles
// come, and stay when the tiles replace the rough picture around them.
TEST_F(Board, AStrokeDrawnBeforeTheTilesComeStays)
{
    auto stored = std::make_shared<ZebWbVecLine>(QStringLiteral("line"));
    stored->ID = QStringLiteral("u_9");
    stored->color = QStringLiteral("#0000FF");
    stored->pixel = 6;
    stored->ps = W;
    stored->path = ZebWbPath{{-0.4, 0.0, 1}, {0.0, 0.0, 2}, {0.4, 0.0, 3}};
    lines->appendLine(stored);
    lines->redrawLines();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));

    ZWBToolManager::sharedManager().setWbSize(QSizeF(2 * W, 2 * H));
    page.resize(2 * W, 2 * H);
    lines->setGeometry(0, 0, 2 * W, 2 * H);
    lines->redrawLines();
    // Before any tile comes in (no event loop has run): a red stroke, and a green one across
    // the old one that commits it (points given on the board as it was, half the size).
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_1"), QStringLiteral("#FF0000FF"), 4, {50, 200}, {450, 200});
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_2"), QStringLiteral("#00FF00FF"), 4, {256, 50}, {256, 210});
    const QImage before = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(colorNear(before, 300, 400, 3, kRed)) << "the committed stroke shows at once";
    EXPECT_TRUE(colorNear(before, 200, 256, 3, kBlue)) << "the page's picture, stretched";
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));
    stroke(lines, QStringLiteral("line"), QStringLiteral("u_3"), QStringLiteral("#000000FF"), 1, {10, 10}, {20, 10});
    const QImage after = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(after.pixel(300, 2 * H - 1 - 400), kRed);
    EXPECT_EQ(after.pixel(512, 2 * H - 1 - 300), kGreen);
    EXPECT_EQ(after.pixel(200, 2 * H - 1 - 256), kBlue);
    EXPECT_EQ(after.pixel(700, 2 * H - 1 - 200), kWhite);
}

// A resize reuses the strokes as measured for the size before, scaled; what it draws must be
// what a layer opened at the new size draws from the vectors.
TEST_F(Board, AResizedBoardDrawsWhatABoardOfThatSizeDraws)
{
    ZebWbPath wavy;
    for (int i = 0; i < 40; ++i)
        wavy.append({-0.45 + 0.9 * i / 39, 0.2 * std::sin(i / 3.0), double(i)});
    const auto line = [](const QString &type, const QString &id, const QString &color, int width, ZebWbPath path) {
        auto v = std::make_shared<ZebWbVecLine>(type);
        v->ID = id;
        v->color = color;
        v->pixel = width;
        v->ps = W;
        v->path = std::move(path);
        return v;
    };
    const QList<std::shared_ptr<ZebWbVecLine>> strokes{
        line(QStringLiteral("line"), QStringLiteral("u_1"), QStringLiteral("#FF0000FF"), 5, wavy),
        line(QStringLiteral("line"), QStringLiteral("u_2"), QStringLiteral("#0000FF80"), 9,
             ZebWbPath{{-0.3, -0.3, 1}, {0.1, 0.35, 2}, {0.3, -0.2, 3}}),
        line(QStringLiteral("eraser"), QStringLiteral("u_3"), QString(), 14, ZebWbPath{{0.05, -0.4}, {0.0, 0.4}}),
    };
    for (const auto &v : strokes)
        lines->appendLine(v);
    lines->redrawLines();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));

    for (const double scale : {1.5, 0.75}) {
        SCOPED_TRACE(scale);
        const QSize size(int(W * scale), int(H * scale));
        ZWBToolManager::sharedManager().setWbSize(QSizeF(size));
        lines->setGeometry(QRect(QPoint(0, 0), size));
        lines->redrawLines();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));

        ZebWBLineView fresh(QRect(QPoint(0, 0), size));
        for (const auto &v : strokes)
            fresh.appendLine(v);
        fresh.redrawLines();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !fresh.isDrawing(); }));

        const QImage resized = lines->drawLayer(), opened = fresh.drawLayer();
        ASSERT_EQ(resized.size(), opened.size());
        int largest = 0;
        for (int y = 0; y < opened.height(); ++y) {
            for (int x = 0; x < opened.width(); ++x) {
                const QRgb p = resized.pixel(x, y), q = opened.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        EXPECT_LE(largest, 2);
        EXPECT_NE(opened.pixel(int(size.width() * 0.05), int(size.height() * (0.5 - 0.2 * std::sin(0.0)))), 0u)
            << "the wavy stroke is drawn";
    }
}

namespace {

// A stroke of the comparison table: its points in board coordinates (y up).
struct TableStroke {
    QString type;
    QString color;
    int width;
    QList<QPointF> points;
};

QList<QPointF> wave(QPointF from, QPointF to, double amplitude, double period, int count)
{
    QList<QPointF> out;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        const QPointF p = from + (to - from) * t;
        out << QPointF(p.x(), p.y() + amplitude * std::sin(t * 6.283 * period));
    }
    return out;
}

// A stroke of many close points that runs right along a line and comes back just above it.
QList<QPointF> hairpin(QPointF from, double length, double gap, int count)
{
    QList<QPointF> out;
    for (int i = 0; i < count; ++i)
        out << from + QPointF(length * i / (count - 1), 0);
    for (int i = count - 1; i >= 0; --i)
        out << from + QPointF(length * i / (count - 1), gap);
    return out;
}

// The strokes drawn as the layer has always drawn them: one path per stroke, quadratic
// curves through the midpoints for the pen, straight segments for the eraser, stroked with
// round joins, round caps for the pen, square caps and clearing for the eraser.
QImage referenceStrokes(const QList<TableStroke> &strokes)
{
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const TableStroke &s : strokes) {
        const bool eraser = s.type == QStringLiteral("eraser");
        QPainterPath path;
        QPointF previous;
        for (qsizetype i = 0; i < s.points.size(); ++i) {
            const QPointF p(s.points[i].x(), H - s.points[i].y());
            if (i == 0)
                path.moveTo(p);
            else if (eraser)
                path.lineTo(p);
            else
                path.quadTo(previous, (previous + p) / 2);
            previous = p;
        }
        const QColor color = eraser ? QColor(Qt::black) : hexColor(s.color).value_or(QColor(Qt::red));
        painter.setCompositionMode(eraser ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
        painter.strokePath(path, QPen(color, s.width, Qt::SolidLine, eraser ? Qt::SquareCap : Qt::RoundCap, Qt::RoundJoin));
    }
    return image;
}

struct Difference {
    int largest = 0; // largest difference of one colour channel, 0 ... 255
    double over = 0; // share of the inked pixels whose largest difference is more than the tolerance
};

Difference compare(const QImage &a, const QImage &b, int tolerance)
{
    Difference d;
    int inked = 0, over = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int diff = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))});
            if (p != kWhite || q != kWhite)
                ++inked;
            if (diff > tolerance)
                ++over;
            d.largest = std::max(d.largest, diff);
        }
    }
    d.over = inked ? double(over) / inked : 0;
    return d;
}

} // namespace

// The layer draws pen curves as fine polylines (opaque ones as overlapping straight pieces
// with round joins where they turn), erasers segment by segment and whole pages on workers;
// the picture must stay what it was: per pixel within 32 of 255 in every colour channel,
// except for at most 2 % of the inked pixels (edge pixels whose smoothing differs, at
// vertices), and no pixel more than 160 of 255 away.
TEST_F(Board, StrokesLookAsTheyAlwaysDid)
{
    const QString folder = TestEnv::dataDir() + QStringLiteral("/course/image");
    ASSERT_TRUE(QDir().mkpath(folder));
    images->setImageFolder(folder);
    const QString photo = writePng(folder + QStringLiteral("/photo.png"), QColor(40, 160, 90));
    const struct {
        const char *name;
        QList<TableStroke> strokes;
        bool textAndImage;
    } cases[] = {
        {"widths",
         {{QStringLiteral("line"), QStringLiteral("#000000FF"), 1, wave({20, 200}, {490, 210}, 20, 2, 60)},
          {QStringLiteral("line"), QStringLiteral("#303033FF"), 3, wave({20, 150}, {490, 160}, 30, 1.5, 80)},
          {QStringLiteral("line"), QStringLiteral("#21A7FFFF"), 12, wave({20, 90}, {490, 80}, 25, 1, 50)},
          {QStringLiteral("line"), QStringLiteral("#FF3467FF"), 40, wave({60, 40}, {450, 60}, 10, 0.5, 20)}},
         false},
        {"colours and translucency",
         {{QStringLiteral("line"), QStringLiteral("#FF000080"), 16, wave({30, 60}, {480, 200}, 15, 1, 60)},
          {QStringLiteral("line"), QStringLiteral("#0000FF80"), 16, wave({30, 200}, {480, 60}, 15, 1, 60)},
          {QStringLiteral("line"), QStringLiteral("#00CDB1FF"), 6, wave({250, 20}, {260, 236}, 40, 2, 90)},
          {QStringLiteral("line"), QString(), 5, wave({40, 128}, {470, 128}, 8, 3, 70)}},
         false},
        {"eraser across strokes, a stroke after it",
         {{QStringLiteral("line"), QStringLiteral("#0000FFFF"), 10, wave({20, 150}, {490, 150}, 30, 1, 60)},
          {QStringLiteral("line"), QStringLiteral("#FF3467FF"), 4, wave({20, 100}, {490, 110}, 20, 2, 60)},
          {QStringLiteral("eraser"), QString(), 24, wave({150, 20}, {330, 236}, 40, 1, 40)},
          {QStringLiteral("line"), QStringLiteral("#00FF00FF"), 6, wave({20, 60}, {490, 200}, 10, 1, 50)}},
         false},
        {"many close points, strokes that turn back on themselves",
         {{QStringLiteral("line"), QStringLiteral("#303033FF"), 6, wave({20, 40}, {490, 70}, 3, 0.5, 400)},
          {QStringLiteral("line"), QStringLiteral("#0000FFFF"), 8, hairpin({40, 150}, 400, 14, 200)},
          {QStringLiteral("eraser"), QString(), 6, hairpin({100, 120}, 200, 40, 100)}},
         false},
        {"over text and an image",
         {{QStringLiteral("line"), QStringLiteral("#FF3467FF"), 6, wave({30, 120}, {370, 140}, 20, 1, 40)},
          {QStringLiteral("eraser"), QString(), 30, wave({150, 20}, {170, 200}, 5, 1, 20)},
          {QStringLiteral("line"), QStringLiteral("#21A7FF99"), 10, wave({30, 230}, {480, 170}, 10, 2, 40)}},
         true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        lines->clearLines();
        texts->removeAllTexts();
        images->removeAllImages();
        if (c.textAndImage) {
            images->updateImage(imageVector(QStringLiteral("photo"), photo, {300, 100, 160, 100}));
            texts->updateText(textVector(QStringLiteral("t"), QStringLiteral("板书 Board text"), {32, 180, 260, 40}));
            const auto views = images->findChildren<ZebVectorImageView *>();
            ASSERT_TRUE(TestEnv::waitFor([&] { return !views.isEmpty() && !views.first()->image().isNull(); }));
        }
        // The reference: the page without the stroke layer, today's strokes on top.
        lines->hide();
        QImage expected = picture();
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, referenceStrokes(c.strokes));
        }
        lines->show();

        // Drawn live, event by event (one more stroke far away commits the last one) ...
        int id = 0;
        for (const TableStroke &s : c.strokes) {
            const QString strokeID = QStringLiteral("u_%1").arg(++id);
            for (const QPointF &p : s.points)
                lines->addVector(pointOf(s.type, strokeID, s.color, s.width, p.x(), p.y()));
        }
        lines->addVector(pointOf(QStringLiteral("line"), QStringLiteral("u_end"), QStringLiteral("#000000FF"), 1, 0, 0));
        const Difference live = compare(picture(), expected, 32);

        // ... and as the stored strokes of a page, drawn whole by the workers.
        lines->clearLines();
        for (const TableStroke &s : c.strokes) {
            auto stored = pointOf(s.type, QStringLiteral("u_%1").arg(++id), s.color, s.width, 0, 0);
            ZebWbPath path;
            for (const QPointF &p : s.points)
                path << ZebWbPathPoint{p.x() / W - 0.5, p.y() / H - 0.5};
            stored->path = path;
            lines->appendLine(stored);
        }
        lines->redrawLines();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !lines->isDrawing(); }));
        const QImage whole = picture();
        const Difference redrawn = compare(whole, expected, 32);
        expected.save(TestEnv::artifactsDir() + QStringLiteral("/strokes_expected_%1.png").arg(index));
        whole.save(TestEnv::artifactsDir() + QStringLiteral("/strokes_drawn_%1.png").arg(index));

        for (const auto &[how, d] : {std::pair{"live", live}, std::pair{"redrawn", redrawn}}) {
            SCOPED_TRACE(how);
            EXPECT_LE(d.over, 0.02) << "largest difference " << d.largest;
            EXPECT_LE(d.largest, 160);
        }
    }
}

TEST(BoardText, FontScalesWithTheCanvasWidth)
{
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
    tools.setWbBaseSize(QSizeF(1280, 720));
    ZebWbVecText plain;
    plain.fontSize = 20;
    ZebWbVecText named = plain;
    named.fontName = QStringLiteral("DejaVu Sans");
    const struct {
        double width;
        double plainSize;
        double namedSize;
    } cases[] = {{1280, 20, 20}, {960, 20 * 0.75 / 1.05, 15}, {1024, 16, 16}, {640, 20 * 0.5 / 1.05, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        tools.setWbSize(QSizeF(c.width, c.width * 9 / 16));
        EXPECT_NEAR(scaledFontSize(plain), c.plainSize, 1e-9);
        EXPECT_NEAR(scaledFontSize(named), c.namedSize, 1e-9);
        // The font's pixel height follows the board size.
        EXPECT_NEAR(QFontInfo(scaledFont(plain)).pixelSize(), c.plainSize, 1.0);
    }
    EXPECT_NEAR(20 * 0.75 / 1.05, 14.29, 0.005);
}

TEST_F(Board, TextViewsAreOnePerVectorAndHitTestHalfOpen)
{
    ZebVectorTextView *a = texts->updateText(textVector(QStringLiteral("t_1"), QStringLiteral("first"), {96, 96, 64, 32}));
    ASSERT_NE(a, nullptr);
    auto second = textVector(QStringLiteral("t_1"), QStringLiteral("second"), {128, 112, 96, 48});
    second->color = QStringLiteral("zz");
    EXPECT_EQ(texts->updateText(second), a);
    EXPECT_EQ(texts->findChildren<ZebVectorTextView *>().size(), 1);
    EXPECT_EQ(a->text(), QStringLiteral("second"));
    EXPECT_EQ(a->textColor(), QColor(Qt::black)) << "an unreadable colour shows black";
    EXPECT_EQ(a->frame(), QRectF(128, 112, 96, 48));
    EXPECT_EQ(a->geometry(), QRect(128, H - 160, 96, 48)) << "y up on the board, y down in the widget";
    EXPECT_EQ(a->vector(), second);
    EXPECT_EQ(texts->updateText(std::make_shared<ZebWbVecLine>(QStringLiteral("line"))), nullptr);

    ZebVectorTextView *b = texts->updateText(textVector(QStringLiteral("t_2"), QStringLiteral("over"), {160, 128, 128, 64}));
    const struct {
        QPointF point;
        QList<ZebVectorTextView *> found;
    } cases[] = {
        {{128, 112}, {a}},       // a's left-bottom corner: in
        {{224, 144}, {b}},       // a's right edge: out
        {{140, 160}, {}},        // a's top edge: out
        {{192, 144}, {b, a}},    // both, the later one first
        {{288, 144}, {}},        // b's right edge
        {{287.99, 191.99}, {b}}, // just inside b's top right
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(texts->textViews(c.point), c.found);
    }

    auto *stranger = new QLabel(texts);
    texts->removeAllTexts();
    EXPECT_TRUE(texts->findChildren<ZebVectorTextView *>().isEmpty());
    EXPECT_EQ(stranger->parent(), texts) << "other children stay";
}

TEST_F(Board, TextBoxGrowsToItsTextWhenResized)
{
    auto tall = textVector(QStringLiteral("t_1"), QStringLiteral("short"), {64, 48, 320, 160});
    const auto kept = fitTextFrame(tall);
    EXPECT_FALSE(kept.first);
    EXPECT_EQ(kept.second, tall);

    const QString text = QStringLiteral("a long line of text that wraps anywhere in a narrow box");
    auto flat = textVector(QStringLiteral("t_2"), text, {64, 192, 160, 4});
    const double flatHeight = flat->h;
    const auto grown = fitTextFrame(flat);
    ASSERT_TRUE(grown.first);
    ASSERT_NE(grown.second, flat);
    const QRectF before = ZWBToolManager::convertVectorToNSRect(*flat);
    const QRectF after = ZWBToolManager::convertVectorToNSRect(*grown.second);
    EXPECT_NEAR(after.left(), before.left(), 0.01);
    EXPECT_NEAR(after.bottom(), before.bottom(), 0.01) << "the top edge (y up) stays";
    EXPECT_GT(after.height(), 2 * QFontMetricsF(scaledFont(*flat)).height()) << "wrapped onto several lines";
    EXPECT_GE(after.width(), before.width() - 0.01);
    EXPECT_EQ(flat->h, flatHeight) << "the given vector is not changed";

    // A box exactly as tall as its text still counts as fitted: same height again.
    const auto again = fitTextFrame(grown.second);
    EXPECT_TRUE(again.first);
    EXPECT_NEAR(ZWBToolManager::convertVectorToNSRect(*again.second).height(), after.height(), 0.01);
}

TEST_F(Board, ImagesArePlacedByVectorAndReadOnlyFromTheirFolder)
{
    const QString folder = TestEnv::dataDir() + QStringLiteral("/course/image");
    ASSERT_TRUE(QDir().mkpath(folder));
    images->setImageFolder(folder);
    const QString inside = writePng(folder + QStringLiteral("/i_1.png"), Qt::magenta);
    const QString outside = writePng(TestEnv::dataDir() + QStringLiteral("/i_2.png"), Qt::magenta);

    images->updateImage(imageVector(QStringLiteral("i_1"), inside, {96, 96, 64, 32}));
    images->updateImage(imageVector(QStringLiteral("i_2"), outside, {224, 96, 64, 32}));
    images->updateImage(imageVector(QStringLiteral("i_3"), folder + QStringLiteral("/none.png"), {320, 96, 64, 32}));
    const auto views = images->findChildren<ZebVectorImageView *>();
    ASSERT_EQ(views.size(), 3);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !views[0]->image().isNull(); }));
    TestEnv::waitPast(200);
    EXPECT_TRUE(views[1]->image().isNull()) << "a file outside the course's image folder";
    EXPECT_TRUE(views[2]->image().isNull()) << "a missing file leaves a placed, empty view";
    EXPECT_EQ(views[2]->geometry(), QRect(320, H - 128, 64, 32));
    const QImage image = picture();
    EXPECT_EQ(at(image, 128, 112), QColor(Qt::magenta).rgb());
    EXPECT_EQ(at(image, 256, 112), kWhite);

    // The same ID again: one view, moved, its picture kept.
    images->updateImage(imageVector(QStringLiteral("i_1"), inside, {0, 16, 64, 32}));
    EXPECT_EQ(images->findChildren<ZebVectorImageView *>().size(), 3);
    EXPECT_EQ(views[0]->geometry(), QRect(0, H - 48, 64, 32));
    EXPECT_FALSE(views[0]->image().isNull());
    images->updateImage(std::make_shared<ZebWbVecFile>(QStringLiteral("cursor")));
    EXPECT_EQ(images->findChildren<ZebVectorImageView *>().size(), 3);

    // Hit test: all four edges in, topmost first, by the vector's rectangle.
    images->updateImage(imageVector(QStringLiteral("i_4"), QString(), {32, 32, 64, 64}));
    const struct {
        QPointF point;
        QString id;
    } cases[] = {
        {{64, 20}, QStringLiteral("i_1")},   // right edge of i_1
        {{10, 48}, QStringLiteral("i_1")},   // top edge
        {{0, 16}, QStringLiteral("i_1")},    // left and bottom
        {{48, 40}, QStringLiteral("i_4")},   // both: the later one
        {{64.01, 20}, QString()},
        {{240, 112}, QStringLiteral("i_2")}, // an empty view still has its vector
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const auto found = images->imageVector(c.point);
        EXPECT_EQ(found ? found->ID : QString(), c.id);
    }
    images->removeAllImages();
    EXPECT_TRUE(images->findChildren<ZebVectorImageView *>().isEmpty());
    EXPECT_EQ(images->imageVector(QPointF(48, 40)), nullptr);
}

TEST_F(Board, PictureOfABoard)
{
    const QString folder = TestEnv::dataDir() + QStringLiteral("/course/image");
    ASSERT_TRUE(QDir().mkpath(folder));
    images->setImageFolder(folder);
    QImage photo(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(40 + x, 90 + y, 200));
    ASSERT_TRUE(photo.save(folder + QStringLiteral("/photo.png")));
    images->updateImage(imageVector(QStringLiteral("photo"), folder + QStringLiteral("/photo.png"), {352, 160, 128, 80}));
    texts->updateText(textVector(QStringLiteral("t"), QStringLiteral("板书 Board text"), {32, 208, 224, 40}));
    stroke(lines, QStringLiteral("line"), QStringLiteral("s1"), QStringLiteral("#FF3467FF"), 6, {30, 120}, {370, 140});
    stroke(lines, QStringLiteral("line"), QStringLiteral("s2"), QStringLiteral("#21A7FFFF"), 10, {30, 80}, {370, 60});
    stroke(lines, QStringLiteral("eraser"), QStringLiteral("s3"), QString(), 30, {150, 20}, {170, 200});
    stroke(lines, QStringLiteral("line"), QStringLiteral("s4"), QStringLiteral("#00CDB1FF"), 4, {60, 30}, {340, 200});
    const auto views = images->findChildren<ZebVectorImageView *>();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !views.isEmpty() && !views.first()->image().isNull(); }));
    const QImage image = picture();
    ASSERT_TRUE(image.save(TestEnv::artifactsDir() + QStringLiteral("/board_layers.png")));
    EXPECT_EQ(at(image, 160, 130), kWhite) << "erased band";
    EXPECT_NE(at(image, 100, 124), kWhite) << "the first stroke";
}
