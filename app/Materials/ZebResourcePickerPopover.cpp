/*
 * Lays out a title row over a horizontally scrolling strip of cells and leaves the cells' content
 * to the subclass. Each showing runs reloadData(), which asks the subclass for the count and has
 * it configure each cell in use; after that the cell to reveal is scrolled to the middle. Cells
 * are kept and reused between rebuilds. Picks are limited by time, but the subclass must apply the
 * limit itself: ask switchAllowed(), then call markSwitch() when it takes the pick.
 */
#include "Materials/ZebResourcePickerPopover.h"

#include "Kit/ZebAssets.h"
#include "Materials/ZebResourceSelectCollectionItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// A steady clock does not jump when the system time is changed, so the interval between picks
// stays true.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ZebResourcePickerPopover::ZebResourcePickerPopover(const QSize &size, QWidget *parent)
    : ZebPopover(parent)
{
    setFixedSize(size);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 8);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_titleImageView = new QLabel(this);
    m_titleImageView->setFixedSize(20, 20);
    m_titleImageView->setScaledContents(true);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #303033;"));
    m_quitButton = new QToolButton(this);
    m_quitButton->setAutoRaise(true);
    m_quitButton->setText(QStringLiteral("✕"));
    m_quitButton->setFixedSize(24, 24);
    connect(m_quitButton, &QToolButton::clicked, this, &ZebResourcePickerPopover::onQuitButton);
    header->addWidget(m_titleImageView);
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_quitButton);
    column->addLayout(header);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The strip keeps the width that reloadData() gives it; if it were resized to the viewport,
    // there would be nothing to scroll.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    // It needs no parent here because the scroll area takes ownership in setWidget().
    m_collectionView = new QWidget;
    m_collectionView->setFixedSize(0, ZebResourceSelectCollectionItem::kHeight);
    m_scrollView->setWidget(m_collectionView);
    column->addWidget(m_scrollView, 1);
    setScrollerHidden(true);
}

qint64 ZebResourcePickerPopover::now() const { return m_clock ? m_clock() : steadyMs(); }

bool ZebResourcePickerPopover::switchAllowed() const
{
    // A new popover has never switched: its first pick is never held back.
    return !m_lastSwitchSet || now() - m_lastSwitch > kMinSwitchIntervalMs;
}

void ZebResourcePickerPopover::markSwitch()
{
    m_lastSwitch = now();
    m_lastSwitchSet = true;
}

void ZebResourcePickerPopover::onQuitButton() { close(); }

void ZebResourcePickerPopover::reloadData()
{
    m_count = std::max(0, numberOfItems());
    // The pool grows but does not shrink. Going from 5 items to 3 keeps cells 3 and 4 for later,
    // reset, hidden and without a delegate, and items() leaves them out.
    while (m_items.size() < m_count) {
        auto *item = new ZebResourceSelectCollectionItem(m_collectionView);
        m_items.append(item);
    }
    for (int i = 0; i < m_items.size(); ++i) {
        ZebResourceSelectCollectionItem *item = m_items[i];
        if (i >= m_count) {
            item->prepareForReuse();
            item->setDelegate(nullptr);
            item->hide();
            continue;
        }
        item->move(kCellPitch * i, 0);
        // The reset must come before configureItem(), which may set just part of a cell; otherwise
        // the former item's content could remain.
        item->prepareForReuse();
        configureItem(item, i);
        // A child created while its parent is already visible stays hidden until it is shown
        // explicitly.
        item->show();
    }
    // Three cells give 176 × 3 − 12 = 516, with no gap after the last one.
    m_collectionView->setFixedWidth(stripWidth(m_count));
}

void ZebResourcePickerPopover::scrollToItem(int index)
{
    QScrollBar *bar = m_scrollView->horizontalScrollBar();
    const int centre = kCellPitch * index + ZebResourceSelectCollectionItem::kWidth / 2;
    // For cells 164 wide, index 4 has its centre at 704 + 82 = 786, so a viewport of 700 scrolls
    // to 436. Clamping keeps cells near either end inside the range, though not centred.
    bar->setValue(std::clamp(centre - m_scrollView->viewport()->width() / 2, bar->minimum(), bar->maximum()));
}

void ZebResourcePickerPopover::showEvent(QShowEvent *event)
{
    ZebPopover::showEvent(event);
    reloadData();
    // The scroll range follows the row's new width only once the row has been laid out.
    QTimer::singleShot(0, this, [this] {
        // The index is asked for when the timer fires, so a state set just after showing still
        // counts. With the popover as the timer's context, the call is dropped if the popover is
        // destroyed first.
        const int index = itemToReveal();
        if (index >= 0)
            scrollToItem(index);
    });
}

void ZebResourcePickerPopover::enterEvent(QEnterEvent *event)
{
    ZebPopover::enterEvent(event);
    setScrollerHidden(false);
}

void ZebResourcePickerPopover::leaveEvent(QEvent *event)
{
    ZebPopover::leaveEvent(event);
    setScrollerHidden(true);
}

void ZebResourcePickerPopover::setScrollerHidden(bool hidden)
{
    // The bar keeps its place (the row does not jump); it is only invisible.
    m_scrollView->horizontalScrollBar()->setStyleSheet(
        hidden ? QStringLiteral("QScrollBar { background: transparent; } QScrollBar::handle { background: transparent; }")
               : QString());
}
