#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The demo's pictures, drawn at start-up: course covers (one per subject), avatars, and the
// demo material, a two-page PDF with the JPEG picture of each page as the service keeps them.
namespace DemoPictures {

// A 16:9 JPEG cover with the subject's name on a colour of its own.
QByteArray cover(const QString &subject, int colour);

// A round PNG avatar with the first character of the name.
QByteArray avatar(const QString &name, int colour);

// The demo material's pages as JPEG pictures, and the PDF made of them.
QList<QByteArray> materialPages();
QByteArray materialPdf(const QList<QByteArray> &pages);

} // namespace DemoPictures
