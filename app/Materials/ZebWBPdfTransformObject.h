#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class PdfDocumentPages;

// Renders the pages of one PDF file as upright images of a fixed width on a white ground,
// ready to be encoded as JPEG. The document belongs to the thread that opened it: open it,
// render its pages and destroy the renderer on that same worker thread (never the GUI
// thread, since large pages take long to draw).
class ZebWBPdfTransformObject
{
public:
    ZebWBPdfTransformObject();
    ~ZebWBPdfTransformObject();
    ZebWBPdfTransformObject(const ZebWBPdfTransformObject &) = delete;
    ZebWBPdfTransformObject &operator=(const ZebWBPdfTransformObject &) = delete;

    // Opens the file. False, with errorString() saying why, when it is missing, is not a
    // PDF, is protected by a password or is damaged; a document without pages opens (the
    // caller checks pageCount()). A failed open keeps the document held before.
    bool open(const QString &path);
    bool isOpen() const;
    int pageCount() const; // 0 without a document
    QString errorString() const { return m_error; }

    // Page 1's size in points as displayed (its rotation applied); 1280 by 720 until a
    // document with a page is open.
    QSizeF size() const { return m_size; }
    // Width in pixels of every rendered page.
    double preferWidth() const { return m_preferWidth; }

    // Page `page` (counted from 1) drawn upright, preferWidth() wide and as high as its own
    // proportions ask, opaque, on white. None for a page outside the document or a page
    // that cannot be drawn.
    std::optional<QImage> image(int page) const;

private:
    std::unique_ptr<PdfDocumentPages> m_document;
    QSizeF m_size{1280, 720};
    double m_preferWidth = 1280;
    QString m_error;
};
