#pragma once

#include "Kit/Buttons/ZebPopTimeDelegate.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class QCalendarWidget;
class QLabel;
class ZebPopTimeView;

// A button that shows a date ("yyyy - MM - dd") or a time ("HH : mm") and, when clicked,
// opens a drop-down to change it: a calendar in date mode, the hour and minute wheels in time
// mode. The drop-down closes on a click outside it.
//
// Use: choose `setDateType`, set `setDateStr` (the day, "yyyy-MM-dd"), read `currentDate`.
// A date button reports each date the calendar accepts through `dateChanged` (and the
// `changeDateBlock`); a time button changes its moment when the wheels rest, keeping the day
// of `dateStr`, and reports nothing (its owner reads `currentDate`).
class ZebCalendarButton : public QPushButton, public ZebPopTimeDelegate
{
    Q_OBJECT
public:
    enum class DateType { date, time };

    explicit ZebCalendarButton(QWidget *parent = nullptr);

    std::optional<QString> dateStr() const { return m_dateStr; }
    // The day; the time of day of `currentDate` is kept. A text that does not parse changes
    // nothing; none changes nothing.
    void setDateStr(const std::optional<QString> &dateStr);
    // The moment shown; starts in the distant past.
    QDateTime currentDate() const { return m_currentDate; }
    // Shows `date` as it is (seconds included); reports nothing.
    void setCurrentDate(const QDateTime &date)
    {
        m_currentDate = date;
        setTitle(titleText(date));
    }
    DateType dateType() const { return m_dateType; }
    void setDateType(DateType type) { m_dateType = type; }
    std::function<void(const QDateTime &)> changeDateBlock() const { return m_changeDateBlock; }
    void setChangeDateBlock(std::function<void(const QDateTime &)> block) { m_changeDateBlock = std::move(block); }

    // The text of a moment for this button's mode.
    QString titleText(const QDateTime &date) const;
    // A moment parsed with a format (local time), or none.
    static std::optional<QDateTime> dateFrom(const QString &text, const QString &format);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *rightImageView() const { return m_rightImageView; }

    // The visible text; setting an empty one is ignored.
    QString title() const;
    void setTitle(const QString &title);

    // Opens the drop-down (closing an open one first).
    void showCalendar();

    // The drop-down and what it holds now (the calendar or the wheels; null before opening).
    QWidget *popover() const { return m_popover; }
    QCalendarWidget *calendar() const;
    ZebPopTimeView *timeView() const;

    // The calendar proposes a date: it is taken, shown and reported.
    void validateProposedDateValue(const QDate &date);
    void popTimeChanged(int hour, int minute) override;

signals:
    void dateChanged(const QDateTime &date);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void layoutParts();
    void present(QWidget *content);

    std::optional<QString> m_dateStr;
    QDateTime m_currentDate;
    DateType m_dateType = DateType::date;
    std::function<void(const QDateTime &)> m_changeDateBlock;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_rightImageView = nullptr;
    QWidget *m_popover = nullptr;
    QPointer<QWidget> m_content;
};
