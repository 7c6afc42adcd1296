// Page rendering of real PDF files: written by Qt's PDF writer, by hand, or encrypted by qpdf.
#include "PdfTestKit.h"
#include "TestEnv.h"
#include "Materials/ZebWBPdfTransformObject.h"

#include <gtest/gtest.h>

using namespace PdfTestKit;

namespace {

// Joins with exactly one slash, so callers pass a bare file name. Each test uses its own names,
// such as mixed.pdf and good.pdf, which keeps one test's files from replacing another's.
QString dataPath(const QString &name) { return TestEnv::dataDir() + QLatin1Char('/') + name; }

} // namespace

TEST(PdfTransform, EveryPageIs1280WideByItsOwnProportionsOnWhite)
{
    // The three shapes expose a height taken from the wrong page: at 1280 wide they come out 960,
    // 2560 and 905 high. The last is 904.51 before rounding, so cutting off the fraction would
    // give 904 and fail.
    const QList<Page> pages = {{QSizeF(400, 300)}, {QSizeF(300, 600), Qt::darkBlue}, {QSizeF(842, 595), Qt::magenta}};
    const QString path = dataPath(QStringLiteral("mixed.pdf"));
    ASSERT_TRUE(writePdf(path, pages));

    ZebWBPdfTransformObject pdf;
    ASSERT_TRUE(pdf.open(path)) << qPrintable(pdf.errorString());
    ASSERT_EQ(pdf.pageCount(), 3);
    // The document size is that of page 1, in points and not in rendered pixels.
    EXPECT_EQ(pdf.size(), QSizeF(400, 300));

    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto image = pdf.image(n);
        ASSERT_TRUE(image.has_value());
        const QSizeF points = pages[n - 1].points;
        const int h = int(std::lround(1280 * points.height() / points.width()));
        ASSERT_EQ(image->size(), QSize(1280, h));
        EXPECT_FALSE(image->hasAlphaChannel());
        EXPECT_TRUE(near(image->pixelColor(100, h / 2), pages[n - 1].left, 8));
        // The unpainted right half is paper, not the black a transparent pixel becomes in JPEG.
        EXPECT_EQ(image->pixelColor(900, h / 4), QColor(Qt::white));
        // The whole page is drawn, down to its bottom-right corner.
        EXPECT_TRUE(near(image->pixelColor(1270, h - 10), Qt::green, 8)) << qPrintable(image->pixelColor(1270, h - 10).name());
    }
    // Page numbers start at 1, so 0 and 4 lie just outside both ends of this three-page file and
    // give an empty optional.
    EXPECT_FALSE(pdf.image(0).has_value());
    EXPECT_FALSE(pdf.image(4).has_value());
}

TEST(PdfTransform, RotatedPagesComeOutUpright)
{
    // A 200 x 100 page with a 50-point red square at its unrotated bottom-left corner.
    struct Case {
        int rotate;
        // A quarter turn swaps the page's sides. 200 x 100 points scale by 6.4 to 1280 x 640,
        // while 100 x 200 points scale by 12.8 to 1280 x 2560.
        QSize size;
        QPoint red;    // well inside the square once the page is upright
        QPoint white;  // where the square would be with the turn missing or reversed
    };
    const Case cases[] = {
        {0, QSize(1280, 640), QPoint(100, 540), QPoint(100, 100)},
        {90, QSize(1280, 2560), QPoint(100, 100), QPoint(1180, 2460)},
        {180, QSize(1280, 640), QPoint(1180, 100), QPoint(100, 540)},
        {270, QSize(1280, 2560), QPoint(1180, 2460), QPoint(100, 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotate);
        const QString path = dataPath(QStringLiteral("rotated-%1.pdf").arg(c.rotate));
        ASSERT_TRUE(writeBytes(path, rotatedPdf(200, 100, c.rotate, 50)));
        ZebWBPdfTransformObject pdf;
        ASSERT_TRUE(pdf.open(path)) << qPrintable(pdf.errorString());
        const auto image = pdf.image(1);
        ASSERT_TRUE(image.has_value());
        // Must stop the case on a mismatch, because the sample points below hold only for this
        // size.
        ASSERT_EQ(image->size(), c.size);
        EXPECT_TRUE(near(image->pixelColor(c.red), Qt::red, 8)) << qPrintable(image->pixelColor(c.red).name());
        EXPECT_EQ(image->pixelColor(c.white), QColor(Qt::white));
    }
}

TEST(PdfTransform, UnusableFilesFailWithAReason)
{
    const QString good = dataPath(QStringLiteral("good.pdf"));
    ASSERT_TRUE(writePdf(good, {{QSizeF(400, 300)}, {QSizeF(400, 300)}}));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    const QString encrypted = dataPath(QStringLiteral("locked.pdf"));
    QString error;
    // An assertion and not an expectation: without it a failed qpdf run would leave no locked.pdf,
    // and open() would then fail for the wrong reason.
    ASSERT_TRUE(encryptWithQpdf(good, encrypted, &error)) << "qpdf (scripts/install-deps.sh): " << qPrintable(error);
    const QString truncated = dataPath(QStringLiteral("cut.pdf"));
    // The first third keeps the PDF header but loses the cross-reference data at the end of the
    // file.
    ASSERT_TRUE(writeBytes(truncated, bytes.left(bytes.size() / 3)));
    const QString text = dataPath(QStringLiteral("notes.pdf"));
    ASSERT_TRUE(writeBytes(text, "These are notes, not a document.\n"));

    for (const QString &path : {encrypted, truncated, text, dataPath(QStringLiteral("missing.pdf")), TestEnv::dataDir()}) {
        SCOPED_TRACE(qPrintable(path));
        // A new object for each path, so the error text cannot be left over from the previous one.
        ZebWBPdfTransformObject pdf;
        EXPECT_FALSE(pdf.open(path));
        EXPECT_FALSE(pdf.errorString().isEmpty());
        EXPECT_FALSE(pdf.isOpen());
        EXPECT_EQ(pdf.pageCount(), 0);
        // With nothing open, size() falls back to 1280 x 720 although there are no pages.
        EXPECT_EQ(pdf.size(), QSizeF(1280, 720));
        EXPECT_FALSE(pdf.image(1).has_value());
    }
}
