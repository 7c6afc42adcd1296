#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;
class ZebResourceSelectCollectionItemDelegate;

// One thumbnail of the page and resource switchers: a picture of a page with a selection
// border, a title under it and an action button that shows while the pointer is over the
// cell (when the switcher enables it). The switchers reuse their cells: every configuration
// starts with prepareForReuse().
class ZebResourceSelectCollectionItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 164;
    static constexpr int kImageHeight = 92;
    static constexpr int kHeight = 120;

    explicit ZebResourceSelectCollectionItem(QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QToolButton *actionButton() const { return m_actionButton; }

    // The thumbnail; a null image shows an empty frame.
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    // The address of the page image the cell waits for (empty when none).
    QString imageUrl() const { return m_imageUrl; }

    // Forgets the picture, the address it waited for (a late answer for it is dropped) and
    // hides the action button.
    void prepareForReuse();
    // Shows the page image at `address`: at once when the image loader holds it in memory,
    // else when its download ends, unless the cell has been given another address by then.
    // An address the loader does not fetch leaves the thumbnail empty.
    void showPageImage(const QString &address);
    // The same, after the loader forgot the image: it is downloaded again.
    void reloadPageImage(const QString &address);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor borderColor() const { return m_borderColor; }
    int borderWidth() const { return m_borderWidth; }
    int borderRadius() const { return m_borderRadius; }

    // Whether hovering shows the action button.
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);
    void setActionIcon(const QImage &image);

    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    ZebResourceSelectCollectionItemDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZebResourceSelectCollectionItemDelegate *delegate) { m_delegate = delegate; }

    // The clicks, as the user's buttons make them.
    void clickActionbutton();
    void clickItemButton();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateSelectionBorder();
    void load(const QString &address, bool fresh);

    QLabel *m_titleLabel = nullptr;
    QToolButton *m_actionButton = nullptr;
    QImage m_image;
    QString m_imageUrl;
    bool m_selected = false;
    QColor m_borderColor;
    int m_borderWidth = 1;
    int m_borderRadius = 0;
    bool m_hoverEnabled = false;
    bool m_pressed = false;
    int m_index = -1;
    ZebResourceSelectCollectionItemDelegate *m_delegate = nullptr;
};
