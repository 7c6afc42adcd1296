#pragma once

#include "Kit/ZebPopover.h"
#include "Materials/ZebResourceSelectCollectionItemDelegate.h"

#include <QList>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class ZebResourceSelectCollectionItem;

// What the page and resource switchers share: a title row (type icon, title, close button)
// over one horizontal row of thumbnail cells, 164 points wide with 12 between them, so the
// row is 176 × n − 12 wide. The scroll bar shows only while the pointer is over the popover.
// A pick is taken only when more than half a second has passed since the last one.
class ZebResourcePickerPopover : public ZebPopover, public ZebResourceSelectCollectionItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kCellPitch = 176;
    static constexpr qint64 kMinSwitchIntervalMs = 500;

    // Width of a row of n cells.
    static int stripWidth(int count) { return count > 0 ? kCellPitch * count - 12 : 0; }

    QLabel *titleImageView() const { return m_titleImageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *collectionView() const { return m_collectionView; }
    // The cells in use, in order.
    QList<ZebResourceSelectCollectionItem *> items() const { return m_items.mid(0, m_count); }

    // Milliseconds of a steady clock; tests may pin it.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Closes the popover.
    void onQuitButton();
    // Rebuilds every cell from the current state (also done each time the popover shows).
    void reloadData();

protected:
    explicit ZebResourcePickerPopover(const QSize &size, QWidget *parent);

    virtual int numberOfItems() const = 0;
    virtual void configureItem(ZebResourceSelectCollectionItem *item, int index) = 0;
    // The cell to centre when the popover appears, or -1 for none.
    virtual int itemToReveal() const = 0;

    qint64 now() const;
    // True when a pick at this moment would be more than half a second after the last one.
    bool switchAllowed() const;
    void markSwitch();
    void scrollToItem(int index);

    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setScrollerHidden(bool hidden);

    QLabel *m_titleImageView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_quitButton = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_collectionView = nullptr;
    QList<ZebResourceSelectCollectionItem *> m_items;
    int m_count = 0;
    Clock m_clock;
    qint64 m_lastSwitch = 0;
    bool m_lastSwitchSet = false;
};
