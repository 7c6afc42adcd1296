/*
 * Shows the discussion panel of a live class: the comment list, the input box, and the gift and
 * like animations drawn over them. The store owns the comments; the list model only announces how
 * many of them are visible and caches their heights, and the delegate measures and paints each row
 * from the same styled document. Store notifications reach the panel through the did... methods,
 * which mostly queue their widget work to the event loop. Gifts play one at a time through a
 * bounded queue driven by two timers, whereas likes may overlap up to a fixed number.
 */
#include "Live/Barrage/ZebBarrageView.h"

#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Course/ZebCourseModel.h"
#include "Kit/ZebTextView.h"
#include "Kit/ZebToastView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

namespace {

// Dynamic property names that mark the overlay labels, so that giftViews() and likeViews() can
// pick them out of the panel's children.
const char *const kGiftProperty = "zebBarrageGift";
const char *const kLikeProperty = "zebBarrageLike";

QFont textFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    return font;
}

} // namespace

// ---- rows ----

ZebBarrageListModel::ZebBarrageListModel(ZebCourseBarrageManager &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
}

// This is the count last announced to the view, not the store's present size; the two may differ
// until sync() runs. A valid parent has no rows, since the list is flat.
int ZebBarrageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_shown; }

QVariant ZebBarrageListModel::data(const QModelIndex &index, int role) const
{
    const Barrage *b = barrageAt(index.row());
    if (!b || role != Qt::DisplayRole)
        return {};
    return b->nick + QStringLiteral(": ") + b->displayedContent();
}

// Checks the store's size as well as the announced count, because the store may have shrunk before
// sync() told the view. The pointer leads into the store's list, so use it at once and do not keep
// it across a change of the store.
const Barrage *ZebBarrageListModel::barrageAt(int row) const
{
    if (row < 0 || row >= m_shown || row >= m_store.barrages().size())
        return nullptr;
    return &m_store.barrages().at(row);
}

// Only sets the flag; the rows change at the next sync() or restart(). Until it is set, sync()
// counts zero rows whatever the store holds.
void ZebBarrageListModel::setLoaded(bool loaded) { m_loaded = loaded; }

// Brings the announced rows in line with the store, first removing at the front and then adding at
// the end. With 100 rows shown, 3 lines dropped and 5 added, the store holds 102: rows 0 to 2 go,
// 97 remain, and rows 97 to 101 are inserted. Kept rows retain their cached heights.
void ZebBarrageListModel::sync()
{
    // Lines the store dropped from its front leave the first rows; the rest stay as they are.
    const quint64 dropped = m_store.droppedLines();
    if (dropped > m_dropped && m_shown > 0 && !m_resetNeeded) {
        // Capped at the rows shown, as the store may have dropped lines that were never announced.
        const int gone = int(std::min<quint64>(dropped - m_dropped, quint64(m_shown)));
        beginRemoveRows(QModelIndex(), 0, gone - 1);
        m_shown -= gone;
        m_heights.remove(0, std::min<qsizetype>(gone, m_heights.size()));
        endRemoveRows();
    }
    m_dropped = dropped;
    const int total = m_loaded ? int(m_store.barrages().size()) : 0;
    // Returning here leaves a pending reset flag set, which is how restart() learns that it must
    // rebuild the rows itself.
    if (total == m_shown)
        return;
    // Appending is possible only if the existing rows are still right. A first fill, a shrunken
    // store or a pending reset goes to the full reset below.
    if (total > m_shown && m_shown > 0 && !m_resetNeeded) {
        beginInsertRows(QModelIndex(), m_shown, total - 1);
        m_shown = total;
        // -1 marks a height not measured yet; the rows before keep theirs.
        m_heights.resize(total, -1);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_shown = total;
    m_heights.fill(-1, total);
    m_resetNeeded = false;
    endResetModel();
}

// For a history that replaces the lines: the count alone can't show that the contents changed, so
// the flag keeps sync() from treating the old rows as still valid.
void ZebBarrageListModel::restart()
{
    m_resetNeeded = true;
    sync();
    if (m_resetNeeded) {
        // Same length as before: the rows still have to be built anew.
        beginResetModel();
        m_heights.fill(-1, m_shown);
        m_resetNeeded = false;
        endResetModel();
    }
}

// Measures a row on first request and remembers the result, since measuring builds a whole text
// document. An unknown row has height 0.
int ZebBarrageListModel::rowHeight(int row, int width) const
{
    const Barrage *b = barrageAt(row);
    if (!b)
        return 0;
    // The cache holds heights for one width only, because wrapping depends on it; another width
    // discards them all.
    if (width != m_heightsWidth) {
        m_heights.fill(-1, m_shown);
        m_heightsWidth = width;
    }
    if (m_heights.size() < m_shown)
        m_heights.resize(m_shown, -1);
    int &h = m_heights[row];
    if (h < 0)
        h = ZebBarrageItem::rowHeightFor(*b, width);
    return h;
}

ZebBarrageItem::ZebBarrageItem(ZebBarrageListModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

// The width given to the document must match the one paint() uses for text rows, or the text would
// wrap differently from the height reserved for it. The lower bound of 1 matters because
// QTextDocument takes -1 as no wrapping at all.
int ZebBarrageItem::rowHeightFor(const Barrage &barrage, int width)
{
    if (barrage.isGiftRow())
        return kGiftRowHeight;
    const auto doc = barrage.attributedLine();
    doc->setTextWidth(qMax(1, width - kTextInset));
    return textRowHeight(qCeil(doc->size().height()));
}

QSize ZebBarrageItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Always the list's own width: the view asks with varying option rectangles, and a width
    // that changes from call to call would throw the height cache away on every row.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    int width = view ? view->viewport()->width() : option.rect.width();
    // A viewport without a width yet is measured as if it had the panel's initial width of 320.
    if (width <= 0)
        width = 320;
    return QSize(width, m_model->rowHeight(index.row(), width));
}

void ZebBarrageItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Barrage *b = m_model->barrageAt(index.row());
    if (!b)
        return;
    const auto doc = b->attributedLine();
    painter->save();
    const QRect r = option.rect;
    if (b->isGiftRow()) {
        const QImage icon = assetImage(b->isFlowers() ? QStringLiteral("B-flower") : QStringLiteral("B-money"));
        const QRect iconRect(r.left() + 13, r.top() + (r.height() - 24) / 2, 24, 24);
        painter->drawImage(iconRect, icon);
        // A further 28 pixels go to the icon and its gap. The text then starts 42 pixels from the
        // row's left edge, 13 + 24 - 1 + 6, since QRect::right() is the last pixel inside the
        // rectangle.
        doc->setTextWidth(qMax(1, r.width() - kTextInset - 28));
        painter->translate(iconRect.right() + 6, r.top() + (r.height() - doc->size().height()) / 2);
    } else {
        doc->setTextWidth(qMax(1, r.width() - kTextInset));
        painter->translate(r.left() + 13, r.top() + 2);
    }
    doc->drawContents(painter);
    painter->restore();
}

// ---- panel ----

ZebBarrageView::ZebBarrageView(QWidget *parent) : ZebBarrageView(ZebCourseBarrageManager::shared(), parent) {}

ZebBarrageView::ZebBarrageView(ZebCourseBarrageManager &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_random([] { return QRandomGenerator::global()->generate(); })
{
    setUp();
}

// Child widgets are deleted by the base class destructor, when this class's members are already
// gone. A like picture still connected would then run its slot-counting lambda on them.
ZebBarrageView::~ZebBarrageView()
{
    // The like pictures give their slot back as they go; the panel's end takes them first.
    for (QWidget *like : likeViews())
        like->disconnect(this);
}

// Runs once, from the constructor. The three notices start hidden and take no room in the layout
// until something shows them.
void ZebBarrageView::setUp()
{
    resize(320, 600);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // A view takes no ownership of its model or delegate, so the parents given here are what frees
    // them.
    m_model = new ZebBarrageListModel(m_store, this);
    m_collectionView = new QListView(this);
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(new ZebBarrageItem(m_model, m_collectionView));
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_collectionView->setFocusPolicy(Qt::NoFocus);
    m_collectionView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height (comments wrap), so the list lays out in batches between events:
    // a flood of comments no longer lays out every row once per comment.
    m_collectionView->setUniformItemSizes(false);
    m_collectionView->setLayoutMode(QListView::Batched);
    m_collectionView->setBatchSize(200);
    m_collectionView->viewport()->installEventFilter(this);

    m_droppedNotice = new QLabel(QStringLiteral("更早的消息已不再显示"), this);
    m_droppedNotice->setTextFormat(Qt::PlainText);
    m_droppedNotice->setAlignment(Qt::AlignCenter);
    m_droppedNotice->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px;"));
    m_droppedNotice->hide();

    m_historyNotice = new QWidget(this);
    auto *historyLabel = new QLabel(QStringLiteral("历史消息加载失败，仅显示新消息"), m_historyNotice);
    historyLabel->setTextFormat(Qt::PlainText);
    historyLabel->setStyleSheet(QStringLiteral("color: #F56C6C; font-size: 12px;"));
    m_historyRetryButton = new QPushButton(QStringLiteral("重试"), m_historyNotice);
    m_historyRetryButton->setFlat(true);
    m_historyRetryButton->setCursor(Qt::PointingHandCursor);
    m_historyRetryButton->setStyleSheet(QStringLiteral("color: #409EFF; font-size: 12px;"));
    auto *historyRow = new QHBoxLayout(m_historyNotice);
    historyRow->setContentsMargins(8, 2, 8, 2);
    historyRow->addWidget(historyLabel, 1);
    historyRow->addWidget(m_historyRetryButton);
    m_historyNotice->hide();
    // The notice goes away at once; it returns through didFailHistory() if the new attempt fails
    // too.
    connect(m_historyRetryButton, &QPushButton::clicked, this, [this] {
        m_historyNotice->hide();
        m_store.reloadHistory();
    });

    m_giftNotice = new QLabel(this);
    m_giftNotice->setTextFormat(Qt::PlainText);
    m_giftNotice->setAlignment(Qt::AlignCenter);
    m_giftNotice->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px;"));
    m_giftNotice->hide();
    // The two timers drive the gift sequence: the first ends the gift on screen, the second ends
    // the pause before the next. Both are single-shot and are started anew for each step.
    m_giftShowTimer = new QTimer(this);
    m_giftShowTimer->setSingleShot(true);
    connect(m_giftShowTimer, &QTimer::timeout, this, [this] { giftShown(); });
    m_giftGapTimer = new QTimer(this);
    m_giftGapTimer->setSingleShot(true);
    connect(m_giftGapTimer, &QTimer::timeout, this, [this] { showNextGift(); });

    m_textView = new ZebTextView(this);
    m_textView->setZebFont(textFont());
    m_textView->setPlaceholderString(QStringLiteral(" 输入消息..."));
    m_textView->setFixedHeight(72);
    m_textView->setFrameShape(QFrame::NoFrame);

    m_closeButton = new QPushButton(QStringLiteral("×"), this);
    m_closeButton->setFlat(true);
    m_closeButton->setFixedSize(24, 24);
    m_statButton = new QPushButton(QStringLiteral("统计"), this);
    m_sendButton = new QPushButton(QStringLiteral("发送"), this);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onClose(); });
    connect(m_statButton, &QPushButton::clicked, this, [this] { emit statRequested(); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { sendBarrage(); });

    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_closeButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_statButton);
    buttons->addStretch();
    buttons->addWidget(m_sendButton);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(QStringLiteral("color: #DCDFE6;"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_historyNotice);
    layout->addWidget(m_droppedNotice);
    layout->addWidget(m_giftNotice);
    layout->addWidget(m_collectionView, 1);
    layout->addWidget(separator);
    layout->addWidget(m_textView);
    layout->addLayout(buttons);

    QPointer<ZebBarrageView> weak(this);
    // Decides what Return and Enter do: alone they send the line, with a modifier such as Shift
    // they break it. Other keys pass through unchanged.
    m_textView->setKeyboardOverrideTranslute([weak](QKeyEvent *event) -> QKeyEvent * {
        if (!weak)
            return event;
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return event;
        // An input method's composition is committed by this key, not sent.
        const QTextLayout *layout = weak->m_textView->textCursor().block().layout();
        if (layout && !layout->preeditAreaText().isEmpty())
            return event;
        // The keypad's Enter carries KeypadModifier, which is masked out so that it sends like the
        // main key.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            weak->sendBarrage();
            return nullptr;
        }
        // Any modifier: the same key without it, which the box takes as a line break.
        return new QKeyEvent(event->type(), event->key(), Qt::NoModifier, event->text(), event->isAutoRepeat(),
                             ushort(event->count()));
    });
}

// Moves the event filter from the old window to the new one, so that only the current window's
// closing is noticed. A null window just detaches. The title is set at once, with the count if one
// is known.
void ZebBarrageView::setBarrageWindow(QWidget *window)
{
    if (m_barrageWindow)
        m_barrageWindow->removeEventFilter(this);
    m_barrageWindow = window;
    if (window) {
        window->installEventFilter(this);
        window->setWindowTitle(windowTitleText());
    }
}

// No count yet differs from a count of 0: the first gives the bare title, the second shows 0 in
// brackets.
QString ZebBarrageView::windowTitleText() const
{
    if (!m_onlineCount)
        return QStringLiteral("讨论区");
    return QStringLiteral("讨论区(%1人)").arg(*m_onlineCount);
}

// The count is kept even without a window, for the title that setBarrageWindow() sets later.
void ZebBarrageView::setOnlineCount(qint64 count)
{
    m_onlineCount = count;
    if (m_barrageWindow)
        m_barrageWindow->setWindowTitle(windowTitleText());
}

void ZebBarrageView::sendBarrage()
{
    if (window() && !ZNWebSocketMgr::standard().isNetworkEnable()) {
        showMessage(window(), QStringLiteral("网络异常，请检查网络。"), false, 3);
        return;
    }
    // While a line is unanswered, further sends are ignored, so pressing Enter twice does not post
    // it twice.
    const QString text = m_textView->toPlainText();
    if (text.isEmpty() || m_posting)
        return;
    // Without a course there is no room to post to, so the text is discarded.
    if (!m_course) {
        m_textView->clear();
        return;
    }
    // The line stays in the box until the service took it: a refused or unanswered line is
    // still there to send again, and the teacher is told.
    m_posting = true;
    QPointer<ZebBarrageView> self(this);
    m_store.postBarrage(text, m_course->roomID, [self, text](const std::optional<QString> &failure) {
        if (!self)
            return;
        // Released on success and failure alike, before anything else; otherwise no further line
        // could be sent.
        self->m_posting = false;
        if (failure) {
            showMessage(self->window() ? self->window() : self.data(),
                        QStringLiteral("消息发送失败（%1），请重试。").arg(*failure), false, 3);
            return;
        }
        // Clears the box only if it still holds what was sent. If "hello" was posted and the box
        // now reads "hello all", the newer text stays.
        if (self->m_textView->toPlainText() == text)
            self->m_textView->clear();
    });
}

void ZebBarrageView::didFailHistory()
{
    // What was pushed since the history was asked for is still the class's conversation.
    m_model->setLoaded(true);
    // The rows are rebuilt from the event loop rather than inside this call, and the panel may be
    // gone by then, hence the guarded pointer. The notice asks the store at that later moment, so
    // it follows the state then and not the one at the call.
    QPointer<ZebBarrageView> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (!weak)
                return;
            weak->m_model->restart();
            weak->m_historyNotice->setVisible(weak->m_store.historyFailed());
        },
        Qt::QueuedConnection);
    if (!m_store.barrages().isEmpty())
        scheduleScrollToNewest();
}

// The first delivery marks the model as loaded and rebuilds all rows; later ones only add and
// remove the difference. Lines arriving before it stay invisible, because sync() shows nothing
// until the model is loaded.
void ZebBarrageView::didReceivedData(bool first)
{
    if (first) {
        m_model->setLoaded(true);
        m_historyNotice->hide();
    }
    QPointer<ZebBarrageView> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, first] {
            if (!weak)
                return;
            if (first)
                weak->m_model->restart();
            else
                weak->m_model->sync();
            weak->m_droppedNotice->setVisible(weak->m_store.droppedLines() > 0);
        },
        Qt::QueuedConnection);
    if (!m_store.barrages().isEmpty())
        scheduleScrollToNewest();
}

// The delay gives the queued row update time to run first. The target is the newest line at the
// time of the call, limited to the rows that exist later: for 120 lines and a list that now has 80
// rows, it is row 79.
void ZebBarrageView::scheduleScrollToNewest()
{
    const int n = int(m_store.barrages().size());
    QTimer::singleShot(100, this, [this, n] {
        // Rows may have gone meanwhile (a new history): never scroll past the last one.
        const int row = qMin(n, m_model->rowCount()) - 1;
        if (row < 0)
            return;
        m_collectionView->scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
    });
}

// Kind 1 is shown with the money picture and kind 2 with the flowers; other kinds are ignored.
void ZebBarrageView::didReceiveWithGift(int kind)
{
    if (kind == 1 || kind == 2)
        enqueueGift(kind);
}

// Takes a slot that playLikeAnimation() ties to the picture's life: it is given back when the
// label is destroyed.
void ZebBarrageView::didReceiveLike()
{
    // A flood of likes must not make a picture and an animation each: a few fly at once and
    // the rest are only counted. The slot is taken now, so a burst queues no more than the bound.
    ++m_likesReceived;
    if (m_likeAnimations >= kMaxLikeAnimations) {
        ++m_likesNotAnimated;
        return;
    }
    ++m_likeAnimations;
    QPointer<ZebBarrageView> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak)
                weak->playLikeAnimation();
        },
        Qt::QueuedConnection);
}

// Both times count from the start of a gift, so the pause between two gifts is their difference,
// and none if the retry time is the shorter. With 3000 and 3500 the pause is 500 ms. A timer
// already running keeps its old time.
void ZebBarrageView::setGiftTimings(int showMs, int retryMs)
{
    m_giftShowMs = showMs;
    m_giftRetryMs = retryMs;
}

void ZebBarrageView::enqueueGift(int kind)
{
    // A gift may skip the queue only if none is on screen, waiting or in the pause; otherwise it
    // would overtake earlier ones or cut the pause short.
    if (!m_isShowingGift && m_giftQueue.isEmpty() && !m_giftGapTimer->isActive()) {
        // Set before the queued call runs, so that a second gift arriving in between joins the
        // queue instead of starting as well.
        m_isShowingGift = true;
        QMetaObject::invokeMethod(this, [this, kind] { showGift(kind); }, Qt::QueuedConnection);
        return;
    }
    m_giftQueue.append(kind);
    // A full queue gives up its oldest gift, not the new one, and the notice counts it.
    if (m_giftQueue.size() > kQueuedGifts) {
        m_giftQueue.removeFirst();
        ++m_giftsNotShown;
        updateGiftNotice();
    }
}

void ZebBarrageView::showGift(int kind)
{
    const int side = kind == 1 ? 300 : 400;
    auto *view = new QLabel(this);
    view->setProperty(kGiftProperty, kind);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setAlignment(Qt::AlignCenter);
    view->setFixedSize(side, side);
    // On a panel narrower than the picture the offset is negative: 400 on a width of 320 gives
    // -40, so both sides are cut equally.
    view->move((width() - side) / 2, (height() - side) / 2);
    // Without a movie the label stays empty, but the timer below still starts, so the queue moves
    // on.
    if (QMovie *movie = assetMovie(kind == 1 ? QStringLiteral("B-data-money") : QStringLiteral("B-data-flower"), view)) {
        view->setMovie(movie);
        movie->start();
    }
    view->show();
    view->raise();
    m_giftView = view;
    m_giftShowTimer->start(m_giftShowMs);
}

// Ends the gift on screen. With nothing waiting, the count of gifts not shown starts over and its
// notice disappears; otherwise the gap timer leads to showNextGift().
void ZebBarrageView::giftShown()
{
    if (m_giftView) {
        m_giftView->hide();
        m_giftView->setParent(nullptr); // off the panel at once
        m_giftView->deleteLater();
    }
    m_isShowingGift = false;
    if (m_giftQueue.isEmpty()) {
        m_giftsNotShown = 0;
        updateGiftNotice();
        return;
    }
    // A short pause between two gifts, as a gift that met another one always had.
    m_giftGapTimer->start(qMax(0, m_giftRetryMs - m_giftShowMs));
}

void ZebBarrageView::showNextGift()
{
    if (m_isShowingGift || m_giftQueue.isEmpty())
        return;
    m_isShowingGift = true;
    showGift(m_giftQueue.takeFirst());
}

void ZebBarrageView::updateGiftNotice()
{
    m_giftNotice->setText(QStringLiteral("另有%1份礼物未逐一展示").arg(m_giftsNotShown));
    m_giftNotice->setVisible(m_giftsNotShown > 0);
}

// Builds an S-shaped curve from below the panel up to y = 400 at mid-width. The fractions lie in 0
// to just under 1, so each control point is at most half a width outside, one on either side; r1
// decides which side comes first. For width 320, r1 even, r2 = 128 and r3 = 64, x1 is -80 and x2
// is 360; an odd r1 gives 400 and -40.
QPainterPath ZebBarrageView::likePath(qreal width, quint32 r1, quint32 r2, quint32 r3)
{
    const qreal f2 = (r2 % 256) / 256.0;
    const qreal f3 = (r3 % 256) / 256.0;
    qreal x1, x2;
    if (r1 % 2 == 0) {
        x1 = -0.5 * f2 * width;
        x2 = (1 + 0.5 * f3) * width;
    } else {
        x1 = (1 + 0.5 * f2) * width;
        x2 = -0.5 * f3 * width;
    }
    QPainterPath path(QPointF(0.8 * width, -100));
    path.cubicTo(QPointF(x1, 100), QPointF(x2, 200), QPointF(0.5 * width, 400));
    return path;
}

void ZebBarrageView::playLikeAnimation()
{
    const qreal w = width();
    // Separate declarations fix the order of the draws; calls placed directly in the argument list
    // would run in an unspecified order.
    const quint32 r1 = m_random(), r2 = m_random(), r3 = m_random();
    const QPainterPath path = likePath(w, r1, r2, r3);
    static const char *const kImages[] = {"B-like01", "B-like02", "B-like03"};
    const QImage image = assetImage(QLatin1String(kImages[m_random() % 3]));

    auto *view = new QLabel(this);
    view->setProperty(kLikeProperty, true);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setScaledContents(true);
    view->setPixmap(QPixmap::fromImage(image));
    view->resize(int(kLikeSide), int(kLikeSide));
    // The path is in y-up coordinates of the panel; the picture's centre follows it.
    auto place = [this, view, path](qreal t) {
        // Subtracting from the height flips y to widget coordinates. On a panel 600 high the
        // centre starts at 700, below the edge, and ends at 200. The height is read at each step,
        // while the path keeps the width it was built with.
        const QPointF p = path.pointAtPercent(t);
        view->move(qRound(p.x() - kLikeSide / 2), qRound(height() - p.y() - kLikeSide / 2));
    };
    // Placed before it is shown, so the picture does not flash in the panel's corner.
    place(0);
    view->show();
    view->raise();
    // As a child of the picture the animation can't outlive it, and its end deletes the picture in
    // turn.
    auto *animation = new QVariantAnimation(view);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kLikeMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, view, [place](const QVariant &v) { place(v.toReal()); });
    connect(animation, &QVariantAnimation::finished, view, &QObject::deleteLater);
    // The picture's slot is free again once it goes, however it goes.
    connect(view, &QObject::destroyed, this, [this] { m_likeAnimations = std::max(0, m_likeAnimations - 1); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Looks at direct children only. A gift that giftShown() has ended is no longer among them, even
// before it is deleted.
QList<QWidget *> ZebBarrageView::giftViews() const
{
    QList<QWidget *> out;
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property(kGiftProperty).isValid())
            out.append(w);
    return out;
}

QList<QWidget *> ZebBarrageView::likeViews() const
{
    QList<QWidget *> out;
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property(kLikeProperty).isValid())
            out.append(w);
    return out;
}

// The signal is sent even if no window was set, so an owner that embeds the panel hears of the
// request too.
void ZebBarrageView::onClose()
{
    m_isShowing = false;
    if (m_barrageWindow)
        m_barrageWindow->close();
    emit closeRequested();
}

// Only notes that the window is closing; the event still takes its normal course.
bool ZebBarrageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_barrageWindow && event->type() == QEvent::Close)
        m_isShowing = false;
    return QWidget::eventFilter(watched, event);
}

// A hidden panel must not keep the keyboard, so focus is dropped if it sits anywhere inside, such
// as in the input box.
void ZebBarrageView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

void ZebBarrageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_textView->setFocus();
    // Catches up with lines that came while the panel was hidden and moves to the newest. Before
    // the history has been answered there are no rows to update.
    if (m_model->isLoaded()) {
        m_model->sync();
        if (!m_store.barrages().isEmpty())
            scheduleScrollToNewest();
    }
}
