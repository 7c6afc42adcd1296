/*
 * Checks the results of the Kit's free helpers and of LayoutConstraint: parsing of hex and version
 * texts, folder sizes, text measuring, asset lookup and the replacement of a constraint. The
 * parsing tests walk tables of inputs, with a SCOPED_TRACE that names the row that failed. The
 * other tests work on real things: files below TestEnv::dataDir(), font metrics, the program's own
 * pictures and live widgets. They share no fixture, so each one builds what it needs.
 */
#include "Kit/LayoutConstraint.h"
#include "TestEnv.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebHelpers.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QMovie>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

TEST(KitHelpers, HexStringToIntReadsDigitsAndRefusesOthers)
{
    // Empty text reads as 0, but a trailing space is refused rather than trimmed. The result is a
    // signed 64-bit number, so one step past 7fffffffffffffff gives no value instead of wrapping
    // to a negative one.
    const struct {
        const char *text;
        std::optional<qint64> value;
    } cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"0A", 10},
        {"", 0},
        {"GG", std::nullopt},
        {"1 ", std::nullopt},
        {"7fffffffffffffff", std::numeric_limits<qint64>::max()},
        {"8000000000000000", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hexStringToInt(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(KitHelpers, HexColourTexts)
{
    // White space around the text and a "#" or "0x" prefix are optional, while a space between
    // digits is refused. Six digits imply an alpha of 255. In the short forms each digit is
    // doubled, so "#F008" becomes FF, 00, 00, 88; five digits fit none of the forms.
    const struct {
        const char *text;
        std::optional<std::array<int, 4>> rgba; // components × 255
    } cases[] = {
        {" #6f8eeb\n", std::array{111, 142, 235, 255}},
        {"0DC854", std::array{0x0D, 0xC8, 0x54, 255}},
        {"0x0DC854", std::array{0x0D, 0xC8, 0x54, 255}},
        {"0X0dc854", std::array{0x0D, 0xC8, 0x54, 255}},
        {"#FFFFFF9F", std::array{255, 255, 255, 159}},
        {"#FFF", std::array{255, 255, 255, 255}},
        {"#F008", std::array{255, 0, 0, 0x88}},
        {"#FFFFF", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"#12 456", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = hexColorComponents(QString::fromLatin1(c.text));
        // This must end the test on a mismatch: the lines below dereference c.rgba as soon as the
        // helper returned a value.
        ASSERT_EQ(got.has_value(), c.rgba.has_value());
        if (!got)
            continue;
        // Components are fractions from 0 to 1: the 9F in "#FFFFFF9F" is 159, so alpha must be 159
        // / 255, about 0.624.
        EXPECT_DOUBLE_EQ(got->red, (*c.rgba)[0] / 255.0);
        EXPECT_DOUBLE_EQ(got->green, (*c.rgba)[1] / 255.0);
        EXPECT_DOUBLE_EQ(got->blue, (*c.rgba)[2] / 255.0);
        EXPECT_DOUBLE_EQ(got->alpha, (*c.rgba)[3] / 255.0);
    }
    EXPECT_EQ(themeColor(), QColor(0x6F, 0x8E, 0xEB));
}

TEST(KitHelpers, VersionComparison)
{
    // Parts compare as numbers, so "1.10" is newer than "1.9", and a missing part counts as 0. A
    // part that is empty, not a number or too large also counts as 0, which makes "1..2" equal to
    // "1.0.2". Signs are read, so "-1" is older than "0".
    const struct {
        const char *a;
        const char *b;
        int order; // -1: a older, 0: same, 1: a newer
    } cases[] = {
        {"1.1.5", "1.1.4", 1},  {"1.1.5", "1.1.5", 0}, {"1.2", "1.1.9", 1},   {"1.1", "1.1.0", 0},
        {"1.1.1", "1.1", 1},    {"1.10", "1.9", 1},    {"1.a", "1.0", 0},     {"2", "1.9.9", 1},
        {"+2", "2", 0},         {"1.1.5", "1.2.0", -1}, {"1.1.5", "1.0.9", 1}, {"1.1.5", "1.2", -1},
        {"1.1.5", "1.1.5.1", -1}, {"1..2", "1.0.2", 0}, {"-1", "0", -1},      {"99999999999999999999", "0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const QString a = QString::fromLatin1(c.a);
        const QString b = QString::fromLatin1(c.b);
        // Both functions are asked in both directions; for an order of 0 all four answers must be
        // false, so equal versions are neither newer nor older.
        EXPECT_EQ(isVersionNewerThan(a, b), c.order > 0);
        EXPECT_EQ(isVersionOlderThan(a, b), c.order < 0);
        EXPECT_EQ(isVersionNewerThan(b, a), c.order < 0);
        EXPECT_EQ(isVersionOlderThan(b, a), c.order > 0);
    }
}

TEST(KitHelpers, FolderSizeCountsEverythingBelowAFolder)
{
    const QString root = TestEnv::dataDir() + QStringLiteral("/sized");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
    // An empty folder gives 0: the folder asked about does not count the size of its own entry.
    EXPECT_EQ(folderSize(root + QStringLiteral("/sub/deeper")), 0u);

    // The QFile closes when the lambda returns, so the bytes are on disk before folderSize() looks
    // at them.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(root + QStringLiteral("/a.txt"), "abc");
    write(root + QStringLiteral("/sub/deeper/b.bin"), "12345");
    // What a directory entry itself occupies depends on the file system, so it is measured here
    // instead of being written down as a number.
    const auto entrySize = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        return quint64(st.st_size);
    };
    // Measured after the files are written, because adding an entry can change a directory's size.
    // The expected total is 3 + 5 bytes of content plus the entries of both subfolders.
    const quint64 folders = entrySize(root + QStringLiteral("/sub")) + entrySize(root + QStringLiteral("/sub/deeper"));
    EXPECT_EQ(folderSize(root), 8 + folders);
    EXPECT_EQ(folderSize(root + QStringLiteral("/a.txt")), 3u);
    EXPECT_EQ(folderSize(root + QStringLiteral("/missing")), 0u);
}

TEST(KitHelpers, TextBoundingSizeWrapsBetweenCharacters)
{
    QFont font;
    // A size in pixels keeps the measurements independent of the screen's resolution.
    font.setPixelSize(14);
    const QFontMetricsF fm(font);
    const QString word = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    const QSizeF one = textBoundingSize(font, QStringLiteral("abc"), QSizeF(1000, 1000));
    EXPECT_NEAR(one.width(), fm.horizontalAdvance(QStringLiteral("abc")), 1.0);
    EXPECT_NEAR(one.height(), fm.height(), 1.0);
    // One word wider than the box breaks inside the word instead of overflowing.
    const QSizeF wrapped = textBoundingSize(font, word, QSizeF(100, 1000));
    EXPECT_LE(wrapped.width(), 100.0);
    EXPECT_GE(wrapped.height(), 3 * fm.height() - 1);
    // Lines below the box's height are not counted.
    const QSizeF clipped = textBoundingSize(font, word, QSizeF(100, fm.height() * 2.5));
    EXPECT_NEAR(clipped.height(), 2 * fm.lineSpacing(), 2.0);
}

TEST(KitHelpers, EveryNamedAssetLoads)
{
    const char *names[] = {
        "M-success", "M-fail", "M-logo", "M-alert-logo", "M-arrow-down", "M-back", "M-circle-gary", "M-clock",
        "M-date", "M-end", "M-flash", "M-mask", "M-time", "H-Edit", "H-submitted", "C-CreateLive-Normal",
        "C-CreateLive-Selected", "C-check-none", "C-checked", "P-full-screen", "P-list", "P-list-delete",
        "P-list-pause", "P-list-play", "P-next", "P-next-disable", "P-normal-screen", "P-pause", "P-play",
        "P-player-close", "P-progress", "P-progress-tracking", "P-swipe-left", "P-swipe-right", "P-volume",
        "P-volume-silence", "cp_camera_disable", "cp_camera_disable_tip", "cp_camera_enable", "cp_cursor",
        "cp_cursor_eraser", "cp_cursor_line", "cp_delete_red", "cp_font_minus", "cp_font_plus", "cp_image_resize",
        "cp_image_rotation", "cp_live_menu_pause", "cp_live_menu_start", "cp_live_menu_stop", "cp_live_stop",
        "cp_page_pdf", "cp_page_ppt", "cp_resize", "cp_resource_delete", "cp_resource_failed", "cp_resource_pdf",
        "cp_resource_ppt", "cp_resource_refresh", "cp_resource_whiteboard", "cp_text_finish", "cursor_NE_to_SW",
        "cursor_NW_to_SE", "B-flower", "B-money", "B-like01", "B-like02", "B-like03", "items",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const QImage image = assetImage(QString::fromLatin1(name));
        ASSERT_FALSE(image.isNull());
        // Copies of a QImage have the same cacheKey() only while they share their data, so the
        // second lookup must return the picture already loaded, not a fresh decode.
        EXPECT_EQ(assetImage(QString::fromLatin1(name)).cacheKey(), image.cacheKey());
    }
    EXPECT_EQ(assetImage(QStringLiteral("cp_camera_disable_tip")).size(), QSize(126, 113));

    for (const char *name : {"cp_live_loading", "cp_live_living", "B-data-money", "B-data-flower"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(dataAsset(QString::fromLatin1(name)).has_value());
        QObject owner;
        QMovie *movie = assetMovie(QString::fromLatin1(name), &owner);
        ASSERT_NE(movie, nullptr);
        // More than one frame tells an animation from a still picture.
        EXPECT_GT(movie->frameCount(), 1);
    }
    // Unlike an image lookup, an unknown name here is an ordinary empty result. A name that climbs
    // out of the folder is refused too, even though M-logo itself is an existing picture.
    EXPECT_FALSE(dataAsset(QStringLiteral("no-such-asset")).has_value());
    EXPECT_FALSE(dataAsset(QStringLiteral("../images/M-logo")).has_value());
}

// A ready-made bitmap is the vector picture drawn and scaled to its size, pixel for pixel: a
// change to the vector picture that leaves the bitmap behind fails here.
TEST(KitHelpers, ReadyMadeBitmapMatchesItsVectorPicture)
{
    const QImage bitmap = assetBitmap(QStringLiteral("M-logo-56"));
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(assetBitmap(QStringLiteral("M-logo-56")).cacheKey(), bitmap.cacheKey());
    // KeepAspectRatio fits the picture inside 56 x 56, so a picture that is not square has one
    // shorter side, and the bitmap must have it as well. Both images are converted to one format
    // because comparing QImages in different formats can fail on equal pictures.
    const QImage drawn = assetImage(QStringLiteral("M-logo"))
                             .scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);
}

TEST(KitHelpersDeathTest, MissingImageAssetStopsTheProgram)
{
    // In this style the child process starts the test program afresh and runs just this test,
    // instead of continuing from a fork, which is unreliable once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(assetImage(QStringLiteral("no-such-image")), "Unable to load image named no-such-image\\.");
    EXPECT_DEATH(assetBitmap(QStringLiteral("no-such-image")), "Unable to load image named no-such-image\\.");
    // The plain name M-logo-56 loads, so it is the path in front of it that makes the lookup fail.
    EXPECT_DEATH(assetBitmap(QStringLiteral("../images/M-logo-56")), "Unable to load image named");
}

TEST(KitHelpers, LayoutConstraintMultiplierIsReplacedByACopy)
{
    QWidget parent;
    parent.resize(400, 300);
    auto *column = new QWidget(&parent);
    column->setGeometry(0, 0, 10, 300);
    // Reads as column.width = 0.5 * parent.width + 0, which is 200 for a parent 400 wide.
    LayoutConstraint *half = LayoutConstraint::make(column, LayoutConstraint::Attribute::Width,
                                                    LayoutConstraint::Relation::Equal, &parent,
                                                    LayoutConstraint::Attribute::Width, 0.5, 0);
    half->setPriority(750);
    half->setIdentifier(QStringLiteral("columnWidth"));
    half->setActive(true);
    EXPECT_EQ(column->width(), 200);

    // The multiplier is not changed in place: a new constraint takes over priority, identifier and
    // active state, and the old one is switched off. Callers have to keep the returned pointer,
    // since later changes to the old one would act on an inactive constraint.
    LayoutConstraint *wide = half->setMultiplier(0.75);
    ASSERT_NE(wide, nullptr);
    EXPECT_FALSE(half->isActive());
    EXPECT_TRUE(wide->isActive());
    EXPECT_EQ(wide->priority(), 750);
    EXPECT_EQ(wide->identifier(), QStringLiteral("columnWidth"));
    EXPECT_EQ(column->width(), 300);
    // A hidden widget gets its resize event only when it is shown, so the parent is shown first;
    // the new width then takes effect at once, 0.75 * 800 = 600.
    parent.show();
    parent.resize(800, 300);
    EXPECT_EQ(column->width(), 600);
}
