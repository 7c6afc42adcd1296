/*
 * Shows a date or time in a label and edits it through a popup whose content is built anew on each
 * opening. A click runs showCalendar, which makes a calendar or time wheels for the current mode
 * and passes them to present; when the popup hides, its watcher throws the content away. Picks
 * come back through validateProposedDateValue or popTimeChanged, which update m_currentDate and
 * the title. The wheels' path needs a day in m_dateStr, so setDateStr has to come first.
 */
#include "Kit/Buttons/ZebCalendarButton.h"

#include "Kit/ZebAssets.h"
#include "Kit/Buttons/ZebPopTimeView.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// Deletes the drop-down's content when the drop-down closes, which stops the wheels' ticks.
class PopoverWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            auto *popover = static_cast<QWidget *>(watched);
            for (QWidget *child : popover->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                child->hide();
                // Taking the child out at once leaves the popup empty for the next opening, while
                // deleteLater keeps it alive for a signal it may still be sending.
                child->setParent(nullptr);
                child->deleteLater();
            }
        }
        return false;
    }
};

} // namespace

// The starting moment is a valid one, so setDateStr can borrow its time, 00:00.
ZebCalendarButton::ZebCalendarButton(QWidget *parent) : QPushButton(parent)
{
    // The distant past.
    m_currentDate = QDateTime(QDate(1, 1, 1), QTime(0, 0));
    setupUI();
}

void ZebCalendarButton::setupUI()
{
    setFlat(true);
    m_titleLabel = new QLabel(QString(), this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = m_titleLabel->font();
    font.setPixelSize(14);
    m_titleLabel->setFont(font);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #303033;"));

    m_rightImageView = new QLabel(this);
    m_rightImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    const qreal dpr = devicePixelRatioF();
    QPixmap arrow = QPixmap::fromImage(assetImage(QStringLiteral("M-arrow-down"), dpr));
    m_rightImageView->setPixmap(arrow);
    // A 36-pixel picture with ratio 2 gets an 18-point label.
    m_rightImageView->setFixedSize((QSizeF(arrow.size()) / arrow.devicePixelRatio()).toSize());

    m_popover = new QWidget(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("ZebCalendarButtonPopover"));
    m_popover->installEventFilter(new PopoverWatcher(m_popover));

    connect(this, &QPushButton::clicked, this, &ZebCalendarButton::showCalendar);
    layoutParts();
}

void ZebCalendarButton::layoutParts()
{
    // The label from 9 points inside the left edge to 30 points short of the right edge, the
    // picture 6 points inside the right edge, both centred vertically.
    const int labelHeight = m_titleLabel->sizeHint().height();
    // A width of 120 gives a label from 9 to 90; below 39 the label's width would be negative, so
    // it stops at 0.
    m_titleLabel->setGeometry(9, (height() - labelHeight) / 2, std::max(0, width() - 9 - 30), labelHeight);
    const QSize image = m_rightImageView->size();
    m_rightImageView->move(width() - 6 - image.width(), (height() - image.height()) / 2);
}

void ZebCalendarButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    layoutParts();
}

QString ZebCalendarButton::title() const { return m_titleLabel->text(); }

void ZebCalendarButton::setTitle(const QString &title)
{
    if (title.isEmpty())
        return;
    m_titleLabel->setText(title);
    setText(QString());
}

// The mode picks the text: 14:07 on 5 March 2024 reads "2024 - 03 - 05" or "14 : 07". Changing the
// mode does not redraw a title already shown.
QString ZebCalendarButton::titleText(const QDateTime &date) const
{
    return QLocale::system().toString(date, m_dateType == DateType::time ? QStringLiteral("HH : mm")
                                                                         : QStringLiteral("yyyy - MM - dd"));
}

std::optional<QDateTime> ZebCalendarButton::dateFrom(const QString &text, const QString &format)
{
    const QDateTime date = QDateTime::fromString(text, format);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void ZebCalendarButton::setDateStr(const std::optional<QString> &dateStr)
{
    m_dateStr = dateStr;
    if (!dateStr)
        return;
    // The new day with the time of day shown so far.
    const QString text = *dateStr + m_currentDate.toString(QStringLiteral(" HH: mm"));
    // The two formats must match: "2024-03-05" with a current time of 14:07:30 becomes "2024-03-05
    // 14: 07", and the seconds drop to 0.
    if (const auto date = dateFrom(text, QStringLiteral("yyyy-MM-dd HH: mm"))) {
        m_currentDate = *date;
        setTitle(titleText(*date));
    }
}

QCalendarWidget *ZebCalendarButton::calendar() const { return qobject_cast<QCalendarWidget *>(m_content.data()); }

ZebPopTimeView *ZebCalendarButton::timeView() const { return qobject_cast<ZebPopTimeView *>(m_content.data()); }

void ZebCalendarButton::showCalendar()
{
    // Hiding lets the watcher empty the popup before new content goes in.
    if (m_popover->isVisible())
        m_popover->hide();
    if (m_dateType == DateType::time) {
        auto *view = new ZebPopTimeView(QRect(0, 0, 140, 150), m_popover);
        // Hour and minute go in before setupUI, which turns the wheels to them. The first report
        // waits for the event loop, so the delegate can follow later.
        view->setCurrentHour(m_currentDate.time().hour());
        view->setCurrentMinute(m_currentDate.time().minute());
        view->setupUI();
        view->setDelegate(this);
        present(view);
    } else {
        auto *picker = new QCalendarWidget(m_popover);
        // Month and day names in the language of every other text, whatever the system's
        // locale (a C locale would name them in English).
        picker->setLocale(QLocale(QLocale::Chinese, QLocale::China));
        picker->setGridVisible(false);
        picker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        picker->setSelectedDate(m_currentDate.date());
        picker->resize(picker->sizeHint());
        // The activated signal comes with Enter or a double click, so one date may be reported
        // more than once.
        connect(picker, &QCalendarWidget::clicked, this, &ZebCalendarButton::validateProposedDateValue);
        connect(picker, &QCalendarWidget::activated, this, &ZebCalendarButton::validateProposedDateValue);
        present(picker);
    }
}

void ZebCalendarButton::present(QWidget *content)
{
    m_content = content;
    if (!window())
        return;
    content->move(0, 0);
    content->show();
    m_popover->resize(content->size());
    // Below the button, aligned with its left edge.
    m_popover->move(mapToGlobal(QPoint(0, height())));
    m_popover->show();
}

void ZebCalendarButton::validateProposedDateValue(const QDate &date)
{
    if (!date.isValid())
        return;
    // Stored before the block and then the signal run, so that both find the new moment in
    // currentDate.
    m_currentDate = QDateTime(date, m_currentDate.time());
    setTitle(titleText(m_currentDate));
    if (m_changeDateBlock)
        m_changeDateBlock(m_currentDate);
    emit dateChanged(m_currentDate);
}

void ZebCalendarButton::popTimeChanged(int hour, int minute)
{
    // Without a day there is nothing to attach the time to.
    if (!m_dateStr)
        return;
    // Day "2024-03-05" with 9 and 5 gives "2024-03-05 09 : 05". The wheels repeat this call while
    // they rest.
    const QString text = *m_dateStr + QString::asprintf(" %02d : %02d", hour, minute);
    if (const auto date = dateFrom(text, QStringLiteral("yyyy-MM-dd HH : mm"))) {
        m_currentDate = *date;
        setTitle(titleText(*date));
    }
}
