#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <vector>

class PullRefreshableScrollView;

// The viewport of a PullRefreshableScrollView. It keeps the bounds origin (the document
// point shown at its top-left corner, y growing downwards) and places its subviews, whose
// frames are in document coordinates. While an edge is stuck it lets the content rest
// beyond its normal range so that the accessory view stays reachable.
class PullRefreshableClipView : public QWidget
{
    Q_OBJECT
public:
    explicit PullRefreshableClipView(QWidget *parent = nullptr);

    bool isFlipped() const { return true; }

    QPointF boundsOrigin() const { return m_origin; }
    QRectF bounds() const { return QRectF(m_origin, QSizeF(size())); }
    // Moves the bounds as given (no constraint), re-places the subviews and tells the
    // scroll view.
    void setBoundsOrigin(const QPointF &origin);
    // Moves the bounds to `point` after constrainBoundsRect.
    void scrollToPoint(const QPointF &point);

    // The document's rectangle (at least the clip's size), extended by the accessory view
    // of each stuck edge.
    QRectF documentRect() const;
    QRectF constrainBoundsRect(const QRectF &proposed) const;
    PullRefreshableScrollView *enclosingScrollView() const;

    QWidget *documentView() const { return m_documentView; }
    // The document becomes a subview at the origin with its frame given by the scroll view.
    void setDocumentView(QWidget *view);

    // Subviews placed by a document frame; adding one again only changes its frame.
    void addSubview(QWidget *view, const QRectF &frame);
    void setSubviewFrame(QWidget *view, const QRectF &frame);
    bool hasSubview(const QWidget *view) const;
    QRectF subviewFrame(const QWidget *view) const;

private:
    QRectF platformDocumentRect() const;
    void layoutSubviews();

    struct Subview {
        QPointer<QWidget> view;
        QRectF frame;
    };
    std::vector<Subview> m_subviews;
    QPointer<QWidget> m_documentView;
    QPointF m_origin;
};
