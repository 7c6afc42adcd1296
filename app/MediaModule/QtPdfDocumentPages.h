/*
 * Declares a PDF page source that holds its Qt Pdf document through a pointer to a
 * forward-declared class, so including it does not pull in Qt Pdf's headers.
 */
#pragma once

#include "Materials/PdfDocumentPages.h"

#include <memory>

class QPdfDocument;

// A PDF document read by Qt Pdf.
class QtPdfDocumentPages final : public PdfDocumentPages
{
public:
    QtPdfDocumentPages();
    ~QtPdfDocumentPages() override;

    LoadError load(const QString &path) override;
    int pageCount() const override;
    QSizeF pagePointSize(int index) const override;
    QImage render(int index, QSize size) const override;

private:
    std::unique_ptr<QPdfDocument> m_document;
};
