/*
 * Opens one PDF and draws its pages as opaque images of the preferred width. open() has to succeed
 * first: until then pageCount() answers 0 and image() gives nothing. A failed open() returns false
 * and leaves its reason in m_error. Callers number pages from 1, while the document underneath
 * counts from 0.
 */
#include "Materials/ZebWBPdfTransformObject.h"

#include "Materials/CourseMaterialsLog.h"
#include "Media/MediaModule.h"
#include "Materials/PdfDocumentPages.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace {

QString loadErrorText(PdfDocumentPages::LoadError error)
{
    switch (error) {
    case PdfDocumentPages::LoadError::fileNotFound:
        return QStringLiteral("The file cannot be found or read.");
    case PdfDocumentPages::LoadError::invalidFileFormat:
        return QStringLiteral("The file is not a PDF or is damaged.");
    case PdfDocumentPages::LoadError::incorrectPassword:
        return QStringLiteral("The PDF is protected by a password.");
    case PdfDocumentPages::LoadError::unsupportedSecurityScheme:
        return QStringLiteral("The PDF is encrypted in a way that is not supported.");
    default:
        return QStringLiteral("The PDF cannot be opened.");
    }
}

} // namespace

ZebWBPdfTransformObject::ZebWBPdfTransformObject() = default;
ZebWBPdfTransformObject::~ZebWBPdfTransformObject() = default;

bool ZebWBPdfTransformObject::open(const QString &path)
{
    m_error.clear();
    // Folders and missing paths are answered here, before a document is created.
    if (!QFileInfo(path).isFile()) {
        m_error = loadErrorText(PdfDocumentPages::LoadError::fileNotFound);
        return false;
    }
    std::unique_ptr<PdfDocumentPages> document = MediaModule::pdfDocument();
    if (!document) {
        m_error = QStringLiteral("PDF files cannot be read here: %1").arg(MediaModule::errorString());
        qCWarning(lcCourseMaterials) << "PDF not opened:" << m_error;
        return false;
    }
    const PdfDocumentPages::LoadError error = document->load(path);
    if (error != PdfDocumentPages::LoadError::none) {
        m_error = loadErrorText(error);
        qCWarning(lcCourseMaterials) << "PDF not opened:" << m_error;
        return false;
    }
    // Replaced only after a successful load, so a failed open() leaves an earlier document in use.
    m_document = std::move(document);
    if (m_document->pageCount() > 0) {
        const QSizeF first = m_document->pagePointSize(0);
        // A document without pages, or with an empty first page, still counts as open; m_size then
        // keeps its previous value.
        if (first.width() > 0 && first.height() > 0)
            m_size = first;
    }
    return true;
}

bool ZebWBPdfTransformObject::isOpen() const { return m_document != nullptr; }

int ZebWBPdfTransformObject::pageCount() const { return m_document ? m_document->pageCount() : 0; }

std::optional<QImage> ZebWBPdfTransformObject::image(int page) const
{
    if (!m_document || page < 1 || page > m_document->pageCount())
        return std::nullopt;
    // Each page by its own size: the size reported is the displayed one (the page's
    // rotation already applied), and the renderer draws the page upright.
    const QSizeF points = m_document->pagePointSize(page - 1);
    // Written as a negated test so that a size that is not a number is refused too, before the
    // division below.
    if (!(points.width() > 0) || !(points.height() > 0))
        return std::nullopt;
    const int width = int(m_preferWidth);
    // Keeps the page's proportions: at a preferred width of 1000, a page of 600 by 900 points
    // becomes 1500 pixels high. The lower bound of 1 keeps a very flat page from rounding to no
    // height.
    const int height = std::max(1, int(std::lround(m_preferWidth * points.height() / points.width())));
    // At width 1000 the limit is 20000, so a page of 10 by 250 points, which would need 25000, is
    // refused before any memory is taken for it.
    if (height > 20 * width) // a sliver of a page would make an absurdly tall image
        return std::nullopt;
    const QImage drawn = m_document->render(page - 1, QSize(width, height));
    if (drawn.isNull())
        return std::nullopt;
    // The renderer leaves unpainted areas transparent; JPEG has no alpha, so put the page
    // on paper first.
    QImage result(width, height, QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(QRect(0, 0, width, height), drawn);
    // Painting has to end before the image is handed out.
    painter.end();
    return result;
}
