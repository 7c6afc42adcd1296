/*
 * Keeps a column of round avatars in two parallel lists, the address texts and their views, where
 * equal indexes belong together. Adding, removing and resizing do not place anything themselves:
 * they call layoutIcons(), which queues one doLayout(). That pass takes y-up numbers from
 * geometryFor() and flips them for the widgets, so positions and the count text are current only
 * after the event loop has turned.
 */
#include "Live/ZebUserIconListView.h"

#include "Kit/ZebColors.h"
#include "Kit/ZebVectorImageView.h"

#include <QLabel>
#include <QPalette>
#include <QRegion>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

ZebUserIconListView::ZebUserIconListView(QWidget *parent) : QWidget(parent) { setupSubviews(); }

void ZebUserIconListView::setupSubviews()
{
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(13);
    m_label->setFont(font);
    if (const auto colour = hexColor(QStringLiteral("#303333"))) {
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, *colour);
        m_label->setPalette(pal);
    }

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // doLayout() sizes the content itself; a resizable scroll area would override that.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollContentView = new QWidget;
    m_scrollContentView->setAutoFillBackground(false);
    m_scrollContentView->resize(44, 44);
    // The scroll area takes ownership of the content widget here.
    m_scrollView->setWidget(m_scrollContentView);

    m_button = new QPushButton(this);
    m_button->setFlat(true);
    m_button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_button->setText(QString());
    m_button->setGeometry(0, 0, 44, 44);
    // The handler is looked up at the click, so it can be set or replaced at any time, and an
    // empty one does nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_clickHandler)
            m_clickHandler();
    });
    layoutIcons();
}

void ZebUserIconListView::addIcon(const QString &url, int index, bool append)
{
    if (m_iconList.contains(url))
        return;
    // With three avatars, index -1 becomes 0 and goes on top, while 3 or more appends.
    index = qMax(0, index);
    const bool atEnd = append || index >= m_iconList.size();
    const int side = qRound(m_iconHeight);
    auto *view = new ZebVectorImageView(QRect(0, 0, side, side), m_scrollContentView);
    view->setImageScaling(ZebVectorImageView::Scaling::AxesIndependently);
    // A circle; until (or unless) its picture comes, a light grey one.
    view->setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Window, QColor(0xEB, 0xEE, 0xF5));
    view->setPalette(pal);
    view->setImage(std::optional<QString>(url));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    view->show();
    if (atEnd) {
        m_iconList.append(url);
        m_imageViews.append(view);
    } else {
        m_iconList.insert(index, url);
        m_imageViews.insert(index, view);
    }
    layoutIcons();
}

void ZebUserIconListView::removeIcon(const QString &url)
{
    // The avatar at the text's own index goes with it, so the two lists stay parallel and
    // the count matches the circles, whatever the view could load.
    bool removed = false;
    // Runs from the end, so a removal does not shift the indexes still to be visited. The view is
    // deleted at once, which ends pointers to it taken from imageViews().
    for (qsizetype i = m_iconList.size() - 1; i >= 0; --i) {
        if (m_iconList.at(i) != url)
            continue;
        m_iconList.removeAt(i);
        delete m_imageViews.takeAt(i);
        removed = true;
    }
    if (removed)
        layoutIcons();
}

void ZebUserIconListView::layoutIcons()
{
    // Several changes in one turn share a single layout: three addIcon() calls in a row queue one
    // pass.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, &ZebUserIconListView::doLayout, Qt::QueuedConnection);
}

void ZebUserIconListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutIcons();
}

ZebUserIconListView::Geometry ZebUserIconListView::geometryFor(int count, qreal iconHeight, qreal scrollHeight,
                                                               qreal columnHeight, qreal labelHeight)
{
    Geometry g;
    // Example: 3 avatars of 44 need 48 * 3 - 4 = 140, as the last one has no gap after it. In a
    // scroll height of 300 their lower edges are 256, 208 and 160, and y ends at 156.
    const qreal stack = count >= 1 ? (iconHeight + kGap) * count - kGap : 0;
    g.contentHeight = scrollHeight < stack ? stack : scrollHeight;
    qreal y = g.contentHeight;
    for (int i = 0; i < count; ++i) {
        y -= iconHeight;
        g.iconY.append(y);
        y -= kGap;
    }
    g.buttonY = y;
    // Continuing the example with a column of 320 and a label of 16, the button is 320 - 156 - 16
    // - 4 = 144 high. With no avatars it shrinks to 0, so an empty column takes no clicks.
    g.buttonHeight = columnHeight - y - labelHeight - kGap;
    return g;
}

void ZebUserIconListView::doLayout()
{
    // Cleared first, so a change made during this pass can queue another one.
    m_layoutPending = false;
    m_label->setText(QStringLiteral("共%1人").arg(m_imageViews.size()));
    const int labelHeight = m_label->sizeHint().height();
    m_label->setGeometry(-3, 0, width() + 6, labelHeight);
    const int scrollTop = labelHeight + int(kGap);
    m_scrollView->setGeometry(0, scrollTop, width(), qMax(0, height() - scrollTop));

    const Geometry g = geometryFor(int(m_imageViews.size()), m_iconHeight, m_scrollView->height(), height(), labelHeight);
    const int contentHeight = qRound(g.contentHeight);
    m_scrollContentView->resize(m_scrollView->width(), contentHeight);
    // Convert once from y-up to the widgets' y-down coordinates.
    for (int i = 0; i < m_imageViews.size(); ++i) {
        ZebVectorImageView *view = m_imageViews.at(i);
        // In the example the first avatar gets 300 - 256 - 44 = 0 and the second 300 - 208 - 44 =
        // 48.
        view->move(0, qRound(g.contentHeight - g.iconY.at(i) - view->height()));
    }
    // A column too low for its label would give a negative height.
    const qreal buttonHeight = qMax<qreal>(0, g.buttonHeight);
    m_button->setGeometry(0, qRound(height() - g.buttonY - buttonHeight), m_button->width(), qRound(buttonHeight));
    m_button->raise();
}
