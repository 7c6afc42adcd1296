#pragma once

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

// A small window that opens next to the control that asked for it and closes when the user
// clicks anywhere else (a Qt::Popup). White, with rounded corners and a thin grey edge.
class ZebPopover : public QWidget
{
    Q_OBJECT
public:
    // The edge of the anchor the popover prefers to open on.
    enum class Edge { Above, Below, Right, Left };

    static constexpr qreal kCornerRadius = 6;

    explicit ZebPopover(QWidget *parent = nullptr);

    // The rounded shape of a popover of `size`, which its window is cut to.
    static QRegion roundedRegion(const QSize &size);

    // The top-left corner of a popover of `size` opened at `anchor` (both in screen
    // coordinates) inside `screen`: on the preferred edge when it fits there, else on the
    // opposite edge when that fits, else on whichever of the two has more room; centred along
    // the anchor and then moved inside the screen.
    static QPoint placement(const QRect &anchor, const QSize &size, const QRect &screen, Edge preferred,
                            int gap = 6);

    // Opens next to `anchor` (on its screen). The popover keeps its size.
    void popUp(QWidget *anchor, Edge preferred);
    QWidget *anchor() const { return m_anchor; }

signals:
    // The popover was closed, by the user or by the code.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
};
