#pragma once

// PDF files made by the tests themselves: with Qt's PDF writer (pages of mixed sizes), by
// hand (features the writer cannot produce, such as a rotated page), encrypted by the qpdf
// program, or cut short.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace PdfTestKit {

// One page: its size in points, the left half painted `left`; a small square of `corner`
// in its bottom-right corner (10 % of the width) shows whether the whole page was drawn.
struct Page {
    QSizeF points;
    QColor left = Qt::blue;
    QColor corner = Qt::green;
};

inline bool writePdf(const QString &path, const QList<Page> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(pages.first().points, QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages.size(); ++i) {
        const Page &page = pages[i];
        if (i > 0) {
            writer.setPageSize(QPageSize(page.points, QPageSize::Point));
            writer.newPage();
        }
        const double w = page.points.width();
        const double h = page.points.height();
        painter.fillRect(QRectF(0, 0, w / 2, h), page.left);
        const double s = w / 10;
        painter.fillRect(QRectF(w - s, h - s, s, s), page.corner);
    }
    return painter.end();
}

// A one-page PDF written by hand: a `width` x `height` media box with /Rotate `rotate`,
// and a red square of `square` points drawn at the unrotated page's bottom-left corner.
inline QByteArray rotatedPdf(int width, int height, int rotate, int square)
{
    const QByteArray content = QByteArray("1 0 0 rg 0 0 ") + QByteArray::number(square) + ' ' +
                               QByteArray::number(square) + " re f\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + ' ' +
            QByteArray::number(height) + "] /Rotate " + QByteArray::number(rotate) + " /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Encrypts `in` into `out` with a user password (AES-256) by the qpdf program.
inline bool encryptWithQpdf(const QString &in, const QString &out, QString *error)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user-pw"),
                                        QStringLiteral("owner-pw"), QStringLiteral("256"), QStringLiteral("--"), in,
                                        out});
    if (!qpdf.waitForFinished(60000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0) {
        *error = qpdf.errorString() + QString::fromLocal8Bit(qpdf.readAllStandardError());
        return false;
    }
    return true;
}

// Colours as JPEG returns them: each channel within `tolerance`.
inline bool near(const QColor &a, const QColor &b, int tolerance = 48)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace PdfTestKit
