/*
 * Turns two scroll areas into hour and minute wheels and finds the chosen time by polling. The
 * caller sets hour and minute, then calls setupUI, which builds the wheels, scrolls them and
 * starts m_timer. Each tick runs updateVelocity, which compares the positions with those of the
 * tick before; when neither moved, adjustWheels passes them through snap, scrolls to the result
 * and calls the delegate. Dragging and rowClicked merely move the scroll bars, so their choices
 * reach the delegate by this same path.
 */
#include "Kit/Buttons/ZebPopTimeView.h"

#include "Kit/ZebAssets.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QColor kTextColor(0x30, 0x30, 0x33);
const QColor kLineColor(0xDC, 0xDF, 0xE6);

} // namespace

ZebPopTimeView::ZebPopTimeView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
}

ZebPopTimeView::~ZebPopTimeView()
{
    if (m_timer)
        m_timer->stop();
}

int ZebPopTimeView::rowIndex(qreal originY, qreal itemHeight)
{
    // Single precision, halves away from zero: a wheel resting half-way goes to the higher
    // position, which is the earlier value.
    return int(std::lround(float(originY / itemHeight)));
}

ZebPopTimeView::Snap ZebPopTimeView::snap(qreal hourY, qreal minuteY, qreal itemHeight)
{
    Snap s;
    // An hour position of 280 is row 9, hour 14, and snaps to 270; a minute position of 310 is row
    // 10, minute 5, and snaps to 300.
    s.hour = 23 - rowIndex(hourY, itemHeight);
    s.minute = 5 * (11 - rowIndex(minuteY, itemHeight));
    s.currentHour = std::min(s.hour, 23);
    s.hourY = itemHeight * (23 - s.currentHour);
    s.currentMinute = 5 * int(std::lround(float(std::min(s.minute, 55)) / 5.0f));
    s.minuteY = itemHeight * (11 - s.currentMinute / 5);
    return s;
}

int ZebPopTimeView::minuteRow(int minute)
{
    // Minutes 58 and 59 round to 12, one past the last row, so the clamp puts them on 55.
    return std::clamp(int(std::lround(float(minute) / 5.0f)), 0, 11);
}

qreal ZebPopTimeView::originY(QScrollArea *wheel) const
{
    if (!wheel || !wheel->widget())
        return 0;
    const qreal document = wheel->widget()->height();
    // The hour wheel is 28 rows or 840 points high: at scroll value 0 in a view of 150 the
    // position is 690, hour 00.
    return document - wheel->viewport()->height() - wheel->verticalScrollBar()->value();
}

void ZebPopTimeView::scrollToOriginY(QScrollArea *wheel, qreal y)
{
    if (!wheel || !wheel->widget())
        return;
    const qreal document = wheel->widget()->height();
    // The inverse of originY; the scroll bar cuts values outside its range.
    wheel->verticalScrollBar()->setValue(qRound(document - wheel->viewport()->height() - y));
}

QScrollArea *ZebPopTimeView::makeWheel(int rows, const std::function<QString(int)> &text, bool right)
{
    auto *wheel = new QScrollArea(this);
    wheel->setFrameShape(QFrame::NoFrame);
    wheel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wheel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wheel->setWidgetResizable(false);
    wheel->viewport()->setAutoFillBackground(false);
    wheel->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    wheel->setGeometry(right ? width() / 2 : 0, 0, width() / 2, height());

    // Without the blank rows the first two and last two values could not reach the middle.
    const int total = rows + 4;
    auto *document = new QWidget;
    document->resize(int(m_itemWidth), int(total * m_itemHeight));
    document->setAutoFillBackground(true);
    QPalette pal = document->palette();
    pal.setColor(QPalette::Window, Qt::white);
    document->setPalette(pal);
    for (int k = 0; k < total; ++k) {
        const int value = k - 2;
        if (value < 0 || value >= rows)
            continue;
        auto *label = new QLabel(text(value), document);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(10);
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: #303033; background: #FFFFFF;"));
        label->setGeometry(0, int(k * m_itemHeight), int(m_itemWidth), int(m_itemHeight));
    }
    wheel->setWidget(document);
    // Dragging turns the wheel as scrolling does; a click on a row brings it to the middle.
    QScroller::grabGesture(wheel->viewport(), QScroller::LeftMouseButtonGesture);
    wheel->viewport()->installEventFilter(this);
    wheel->show();
    return wheel;
}

void ZebPopTimeView::setupHourWheel()
{
    if (!m_leftScroll)
        m_leftScroll = makeWheel(m_countHour, [](int v) { return QString::asprintf("%02d", v); }, false);
    if (m_isFirstLoading)
        m_initialPending = true;
}

void ZebPopTimeView::setupMinuteWheel()
{
    if (!m_rightScroll)
        m_rightScroll = makeWheel(m_countMinuter, [](int v) { return QString::asprintf("%02d", v * 5); }, true);
    if (m_isFirstLoading)
        m_initialPending = true;
}

void ZebPopTimeView::applyInitialPositions()
{
    // Both setupUI and showEvent come here, but a request is served once, so showing the view
    // again does not reset a wheel the user has turned. Both wheels must exist.
    if (!m_initialPending)
        return;
    // The scroll ranges are right only once the wheels have their final size.
    for (QScrollArea *wheel : {m_leftScroll, m_rightScroll}) {
        const int range = wheel->widget()->height() - wheel->viewport()->height();
        // A range still at 0 would hold the wheel at its top. At a height of 150 it becomes 690
        // for hours and 330 for minutes.
        wheel->verticalScrollBar()->setRange(0, std::max(range, 0));
    }
    scrollToOriginY(m_leftScroll, m_itemHeight * (23 - std::clamp(m_currentHour, 0, 23)));
    // Minute 7 falls on row 1, so the wheel opens on 05 at position 300.
    scrollToOriginY(m_rightScroll, m_itemHeight * (11 - minuteRow(m_currentMinute)));
    m_initialPending = false;
}

void ZebPopTimeView::setupLines()
{
    const int inset = int(2 * m_itemHeight);
    // At a height of 150 the lines lie at 60 and 89, the first and last pixel lines of the middle
    // row.
    for (const int y : {inset, height() - inset - 1}) {
        auto *line = new QWidget(this);
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, kLineColor);
        line->setPalette(pal);
        line->setGeometry(0, y, width(), 1);
        line->show();
    }
}

void ZebPopTimeView::setupUI()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setupHourWheel();
    setupMinuteWheel();
    setupLines();
    // Each wheel's widget tree is laid out now so that the positions apply at once.
    for (QScrollArea *wheel : {m_leftScroll, m_rightScroll}) {
        QResizeEvent resize(wheel->size(), wheel->size());
        QCoreApplication::sendEvent(wheel, &resize);
    }
    applyInitialPositions();
    // From here on a repeated setup leaves the wheels where they are.
    m_isFirstLoading = false;

    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(100);
        connect(m_timer, &QTimer::timeout, this, &ZebPopTimeView::updateVelocity);
    }
    m_timer->start();
    // Takes a first sample as soon as the event loop runs, so the next tick can already find the
    // wheels at rest. If the view was hidden by then, the timer is off and nothing happens.
    QTimer::singleShot(0, this, [this] {
        if (m_timer && m_timer->isActive())
            updateVelocity();
    });

    // Rounded corners from the mask picture.
    const QImage mask = assetImage(QStringLiteral("M-mask")).scaled(size(), Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation);
    setMask(QBitmap::fromImage(mask.createAlphaMask()));
}

void ZebPopTimeView::rowClicked(QScrollArea *wheel, int viewportY)
{
    if (!wheel || !wheel->widget())
        return;
    const int row = int((wheel->verticalScrollBar()->value() + viewportY) / m_itemHeight);
    // The middle of the five rows in view is the third.
    const int middle = int(std::floor((wheel->viewport()->height() - m_itemHeight) / 2 / m_itemHeight));
    // With scroll value 420 a click at 100 hits row 17; the middle is two rows down, so the value
    // becomes 450, hour 15. The top blank row gives -60, which the scroll bar takes as 0.
    wheel->verticalScrollBar()->setValue(int((row - middle) * m_itemHeight));
    // The rest detector snaps the wheel and tells the delegate.
}

bool ZebPopTimeView::eventFilter(QObject *watched, QEvent *event)
{
    QScrollArea *wheel = nullptr;
    // The filter is installed before makeWheel returns, so a wheel's member may still be null
    // here.
    for (QScrollArea *w : {m_leftScroll, m_rightScroll})
        if (w && watched == w->viewport())
            wheel = w;
    if (wheel && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonPress) {
                m_pressPos = mouse->position().toPoint();
                m_pressWheel = wheel;
            } else if (m_pressWheel == wheel
                       && (mouse->position().toPoint() - m_pressPos).manhattanLength() <= kClickSlop) {
                // A press and release in one place is a click, not a drag.
                m_pressWheel = nullptr;
                rowClicked(wheel, mouse->position().toPoint().y());
            }
        }
    }
    // The event goes on, so the scroller sees it too and can drag.
    return QWidget::eventFilter(watched, event);
}

void ZebPopTimeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyInitialPositions();
}

void ZebPopTimeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The view goes with its popover: no more ticks.
    if (m_timer)
        m_timer->stop();
}

void ZebPopTimeView::updateVelocity()
{
    const qreal y[2] = {originY(m_leftScroll), originY(m_rightScroll)};
    for (int i = 0; i < 2; ++i) {
        // The starting value of -1 differs from a position of 0 or more, so the first tick does
        // not count as rest.
        m_scrollViewVelocity[i] = y[i] - m_lastOriginY[i];
        m_lastOriginY[i] = y[i];
    }
    // Rest means no move within one tick. After a snap from 280 to 270 the next tick sees -10 and
    // stays silent, and the one after can report again.
    if (m_scrollViewVelocity[0] == 0 && m_scrollViewVelocity[1] == 0)
        adjustWheels();
}

void ZebPopTimeView::adjustWheels()
{
    const Snap s = snap(originY(m_leftScroll), originY(m_rightScroll), m_itemHeight);
    m_currentHour = s.currentHour;
    scrollToOriginY(m_leftScroll, s.hourY);
    m_currentMinute = s.currentMinute;
    scrollToOriginY(m_rightScroll, s.minuteY);
    // The stored time and the wheels are settled before the delegate is called.
    if (ZebPopTimeDelegate *d = delegate())
        d->popTimeChanged(s.hour, s.minute);
}
