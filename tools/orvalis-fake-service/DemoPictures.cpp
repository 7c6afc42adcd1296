/*
 * Paints the covers, avatars and handout pages on in-memory images and returns them as encoded
 * bytes. Colours are picked by index from one fixed palette, and encoded() is the last step for
 * each picture. The PDF is built from the finished page pictures, so both forms of the handout
 * look the same. Nothing is cached, so a second call draws again. Drawing text needs a running
 * QGuiApplication, as fonts do in Qt.
 */
#include "DemoPictures.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace DemoPictures {

namespace {

const QList<QColor> &palette()
{
    static const QList<QColor> colours{QColor(0x3f, 0x6e, 0xd8), QColor(0x2e, 0xa0, 0x7b), QColor(0xd9, 0x7b, 0x29),
                                       QColor(0x8e, 0x4e, 0xc6), QColor(0xc8, 0x45, 0x5a), QColor(0x1f, 0x8f, 0xa6)};
    return colours;
}

QColor colourOf(int n)
{
    // In C++ the remainder keeps the sign of n, so the size is added and the remainder taken
    // again. With six colours, -1 gives -1, then 5, the last colour, and 7 gives 1.
    return palette().at(((n % palette().size()) + palette().size()) % palette().size());
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 85 is the JPEG quality; a PNG stays lossless and only its compression changes.
    image.save(&buffer, format, 85);
    return bytes;
}

QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Zen Hei"));
    // Pixel rather than point size keeps the text fitted to the fixed rectangles whatever the
    // image's resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Page 1 shows the graph and any other number the exercises.
QImage page(int number)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 1280, 96), colourOf(number - 1));
    p.setPen(Qt::white);
    p.setFont(font(44, true));
    p.drawText(QRect(48, 0, 1184, 96), Qt::AlignVCenter | Qt::AlignLeft,
               number == 1 ? QStringLiteral("演示讲义 · 函数的图像") : QStringLiteral("演示讲义 · 练习"));
    p.setPen(QColor(0x30, 0x30, 0x33));
    p.setFont(font(34));
    if (number == 1) {
        p.drawText(QRect(64, 140, 1152, 60), Qt::AlignLeft, QStringLiteral("一次函数 y = kx + b 的图像是一条直线"));
        // Axes and two lines.
        const QPoint origin(640, 560);
        p.setPen(QPen(QColor(0x60, 0x60, 0x66), 3));
        p.drawLine(origin.x() - 420, origin.y(), origin.x() + 420, origin.y());
        p.drawLine(origin.x(), origin.y() + 120, origin.x(), 230);
        p.setPen(QPen(colourOf(0), 5));
        // y grows downwards, so this line from (340, 660) to (840, 250) rises to the right.
        p.drawLine(origin.x() - 300, origin.y() + 100, origin.x() + 200, 250);
        p.setPen(QPen(colourOf(4), 5));
        p.drawLine(origin.x() - 360, 300, origin.x() + 360, origin.y() + 40);
    } else {
        const QStringList tasks{QStringLiteral("1. 画出 y = 2x + 1 的图像"), QStringLiteral("2. 求直线与坐标轴的交点"),
                                QStringLiteral("3. k 的符号如何决定直线的走向？")};
        for (int i = 0; i < tasks.size(); ++i)
            p.drawText(QRect(64, 160 + i * 110, 1152, 60), Qt::AlignLeft, tasks.at(i));
    }
    p.setPen(QColor(0x90, 0x91, 0x99));
    p.setFont(font(24));
    p.drawText(QRect(0, 660, 1232, 40), Qt::AlignRight, QStringLiteral("%1 / 2").arg(number));
    return image;
}

} // namespace

QByteArray cover(const QString &subject, int colour)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 640, 360);
    gradient.setColorAt(0, colourOf(colour).lighter(130));
    gradient.setColorAt(1, colourOf(colour).darker(120));
    // A new QImage holds undefined pixels; this fill covers the whole picture, so no separate
    // clearing is needed.
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPoint(540, 60), 160, 160);
    p.drawEllipse(QPoint(80, 330), 110, 110);
    p.setPen(Qt::white);
    p.setFont(font(72, true));
    p.drawText(image.rect(), Qt::AlignCenter, subject);
    return encoded(image, "JPG");
}

QByteArray avatar(const QString &name, int colour)
{
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // The corners outside the disc keep this transparency, which is why the avatar is a PNG with
    // alpha and not a JPEG.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(colour));
    p.drawEllipse(image.rect());
    p.setPen(Qt::white);
    p.setFont(font(44, true));
    p.drawText(image.rect(), Qt::AlignCenter, name.left(1));
    return encoded(image, "PNG");
}

QList<QByteArray> materialPages()
{
    return {encoded(page(1), "JPG"), encoded(page(2), "JPG")};
}

QByteArray materialPdf(const QList<QByteArray> &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // 320 by 180 mm has the 16:9 shape of the 1280 by 720 pages, so stretching them over the sheet
    // doesn't distort them.
    writer.setPageSize(QPageSize(QSizeF(320, 180), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("演示讲义"));
    QPainter p(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer already has a first page when painting begins; a new page there would leave a
        // blank sheet in front.
        if (i > 0)
            writer.newPage();
        p.drawImage(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), QImage::fromData(pages.at(i)));
    }
    // Ending the painter makes the writer finish the document, so the bytes are complete before
    // they are returned.
    p.end();
    return bytes;
}

} // namespace DemoPictures
