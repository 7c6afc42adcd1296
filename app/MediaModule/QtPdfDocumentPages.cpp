/*
 * Forwards page queries to one owned QPdfDocument and translates Qt's load errors into the
 * interface's own, so callers need no Qt Pdf types.
 */
#include "MediaModule/QtPdfDocumentPages.h"

#include <QPdfDocument>

QtPdfDocumentPages::QtPdfDocumentPages()
    : m_document(std::make_unique<QPdfDocument>())
{
}

// Defined here because the unique_ptr can delete QPdfDocument only where that class is complete.
QtPdfDocumentPages::~QtPdfDocumentPages() = default;

PdfDocumentPages::LoadError QtPdfDocumentPages::load(const QString &path)
{
    switch (m_document->load(path)) {
    case QPdfDocument::Error::None:
        return LoadError::none;
    case QPdfDocument::Error::FileNotFound:
        return LoadError::fileNotFound;
    case QPdfDocument::Error::InvalidFileFormat:
        return LoadError::invalidFileFormat;
    case QPdfDocument::Error::IncorrectPassword:
        return LoadError::incorrectPassword;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return LoadError::unsupportedSecurityScheme;
    // Errors with no counterpart in the interface, such as Qt's unknown error, end up here.
    default:
        return LoadError::other;
    }
}

int QtPdfDocumentPages::pageCount() const
{
    return m_document->pageCount();
}

QSizeF QtPdfDocumentPages::pagePointSize(int index) const
{
    return m_document->pagePointSize(index);
}

QImage QtPdfDocumentPages::render(int index, QSize size) const
{
    return m_document->render(index, size);
}
