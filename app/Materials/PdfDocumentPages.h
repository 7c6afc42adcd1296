#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

// One PDF document as the material pages read it: made by the media module (see
// MediaModule), used on the one thread that loaded it.
class PdfDocumentPages
{
public:
    enum class LoadError { none, fileNotFound, invalidFileFormat, incorrectPassword, unsupportedSecurityScheme, other };

    virtual ~PdfDocumentPages() = default;

    virtual LoadError load(const QString &path) = 0;
    virtual int pageCount() const = 0;
    // Page `index` (from 0) in points as displayed, its rotation applied.
    virtual QSizeF pagePointSize(int index) const = 0;
    // Page `index` drawn upright at `size`; areas the page leaves unpainted are transparent.
    virtual QImage render(int index, QSize size) const = 0;
};
