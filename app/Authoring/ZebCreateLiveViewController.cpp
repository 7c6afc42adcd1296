/*
 * Runs the dialog that creates or edits a live course: it fills its controls from a copy of the
 * course, keeps each radio choice in a member, checks the input and sends it to the service. The
 * create flag has to be set before the course, and both before the dialog opens, since filling and
 * the show event read them. A submission passes from validateForm through submitCourse to
 * submissionEnded, then through the cover upload if a new picture was chosen, and ends in
 * closeAndReport. Service answers arrive later, so their callbacks hold a QPointer to the form and
 * many also test m_closed. A closed form may live on, hidden, until its cover upload has ended.
 */
#include "Authoring/ZebCreateLiveViewController.h"

#include "Common/NotificationCenter.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Course/ZNCourseManager.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Authoring/ZebAddTeacherViewController.h"
#include "Authoring/CoursePriceValidator.h"
#include "Authoring/CoverPictureLoader.h"
#include "Kit/ZebAssets.h"
#include "Kit/Buttons/ZebCalendarButton.h"
#include "Kit/ZebColors.h"
#include "Live/Session/ZebCorpTeacherControl.h"
#include "Authoring/ZebCourseEditDelegate.h"
#include "Shell/ZebCourseSheets.h"
#include "Authoring/ZebFileUploader.h"
#include "Authoring/ZebCreateLiveSelectViewController.h"
#include "Kit/ZebHelpers.h"
#include "Authoring/ZebImageCropFreeScaleView.h"
#include "Authoring/ZebImageCropPanel.h"
#include "Kit/ZebImageLoader.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "Shell/ZebNotificationNames.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Authoring/ZebRemoveTeacherCollectionViewItem.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebTextField.h"
#include "Kit/ZebToastView.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Info and above are enabled by default; debug output of this category has to be switched on by a
// logging rule.
Q_LOGGING_CATEGORY(lcLiveForm, "orvalis.authoring.liveform", QtInfoMsg)

namespace {

// Long enough to be read after the form has gone.
constexpr double kCoverFailedSeconds = 8;

// Shown for a price that cannot be read or is not above zero; an empty price field gets a message
// of its own in validateForm.
const QString kPriceMessage = QStringLiteral("请填写0.01至999999.99之间的价格，最多两位小数");
// Counted in grapheme clusters, not in QChars, so an emoji built from several code units uses up
// one place.
constexpr int kNameLimit = 30;

// Chips laid out left to right, wrapping onto further rows.
class TeacherFlowLayout : public QLayout
{
public:
    // Passing the parent to QLayout installs the layout on that widget. The 5-pixel margins above
    // and below a 30-pixel chip make a one-row strip 40 high, the minimum height buildTeacherRows
    // gives the row.
    explicit TeacherFlowLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 5, 0, 5); }
    ~TeacherFlowLayout() override
    {
        // QLayout leaves its items to the subclass, so they are deleted here. takeAt returns null
        // once the list is empty, which ends the loop. Deleting an item does not delete the widget
        // it wraps; that belongs to its parent.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    // The layout owns the item from here on, until takeAt hands it back to the caller.
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QList::value gives null for an index out of range, which is how Qt's layout code finds the
    // end of the items.
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        // The range is tested first because QList::takeAt requires a valid index, whereas a
        // QLayout has to answer a bad one with null.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of place that moves nothing. With a width of 240 and three chips of 110 by 30, two
    // fit in the first row (110 + 10 + 110 = 230) and the third wraps, so the height is 5 + 30 +
    // 10 + 30 + 5 = 80.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        // Wide enough for the widest chip alone, since the others can wrap below it. The starting
        // height of 30 keeps room for one row even when there are no chips.
        QSize size(0, 30);
        for (const QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    static constexpr int kSpacing = 10;

    // Serves both measuring and laying out, so the height promised by heightForWidth and the
    // positions set by setGeometry cannot drift apart. Returns the height used, counted from the
    // top of rect and including both margins.
    int place(const QRect &rect, bool apply) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem *item : m_items) {
            const QSize size = item->sizeHint();
            // A chip wraps only when something already stands in its row; without the first test a
            // chip wider than the strip would leave an empty row above it. The + 1 is there
            // because QRect::right() is the last pixel inside, one less than x + width.
            if (x > area.x() && x + size.width() > area.right() + 1) {
                x = area.x();
                y += rowHeight + kSpacing;
                rowHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + kSpacing;
            // The tallest chip of a row decides where the next row begins.
            rowHeight = std::max(rowHeight, size.height());
        }
        // The top margin is already part of y, so only the bottom one is added. With no chips the
        // result is 5 + 0 + 5 = 10.
        return y + rowHeight - rect.y() + contentsMargins().bottom();
    }

    // Owned by the layout, in the order in which the chips are shown.
    QList<QLayoutItem *> m_items;
};

// "*" in red and the rest in grey, right-aligned.
QString captionHtml(const QString &text)
{
    // The first character is coloured red whatever it is, so a caption passed here has to begin
    // with its asterisk.
    const QString red = hexColor(QStringLiteral("F56C6C")).value_or(QColor(Qt::red)).name();
    const QString grey = hexColor(QStringLiteral("606166")).value_or(QColor(Qt::black)).name();
    // The four values go in with one arg call, which replaces the markers in a single pass;
    // chained calls would also replace a "%3" that happened to stand in the caption. The text is
    // escaped because the label reads the result as rich text.
    return QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
        .arg(red, text.left(1).toHtmlEscaped(), grey, text.mid(1).toHtmlEscaped());
}

// The fixed width of 100, shared with plainCaption, lines up the fields of the different rows.
QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(captionHtml(text));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(100);
    return label;
}

// With an empty text this serves as a spacer: error lines, the date buttons and the teacher strip
// then begin below the fields instead of below the captions.
QLabel *plainCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(100);
    label->setStyleSheet(QStringLiteral("color: #606166;"));
    return label;
}

// QLabel guesses the format by default and would show a text that looks like HTML as markup. Plain
// text keeps nicknames and service values exactly as they are written.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A row: caption, then the given widgets, then stretch.
QWidget *row(QWidget *parent, QWidget *caption, const QList<QWidget *> &widgets)
{
    // The widgets were created with another parent; adding them to this layout moves them under w,
    // so hiding w hides the entire row. The stretch keeps them packed to the left.
    auto *w = new QWidget(parent);
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (caption)
        layout->addWidget(caption);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    layout->addStretch(1);
    return w;
}

// Groups controls without caption or stretch, so that a pair of radio buttons can be hidden with
// one call and replaced by a fixed label in the same row.
QWidget *stack(QWidget *parent, const QList<QWidget *> &widgets)
{
    auto *w = new QWidget(parent);
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return w;
}

// Sets `choice` to the choice `sender` stands for when it is a button of `group`.
template <class Choice>
bool choose(const QButtonGroup *group, QAbstractButton *sender, Choice &choice)
{
    // A null sender or a button of another group leaves the choice untouched, and the false result
    // tells the caller to skip its view update.
    if (!sender || sender->group() != group)
        return false;
    choice = Choice(group->id(sender));
    return true;
}

// An exclusive group of radio buttons whose ids are their places, 0 first: the raw values of
// the choice they stand for.
QButtonGroup *radioGroup(QObject *owner, std::initializer_list<QAbstractButton *> buttons)
{
    // Ids follow the order of the list and are cast straight to the enum by choose, so reordering
    // the buttons in a call without the enum would swap the meaning of the choices. QButtonGroup
    // is exclusive by default.
    auto *group = new QButtonGroup(owner);
    int id = 0;
    for (QAbstractButton *button : buttons)
        group->addButton(button, id++);
    return group;
}

// Replaces the entire style sheet of the field; any other style set on it would be lost with the
// next error or reset.
void setBorder(QWidget *field, const QString &hex)
{
    field->setStyleSheet(QStringLiteral("border: 1px solid #%1;").arg(hex));
}

// Tests the stored type and not convertibility, because QVariant would also turn numbers and texts
// into a bool.
bool isBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

// "v"."err" when it is a non-empty text.
QString errorText(const QVariantMap &message)
{
    // A missing or differently typed "v" or "err" gives an empty text, which submitCourse takes as
    // "the service named no reason".
    const QVariant v = message.value(QStringLiteral("v"));
    if (v.typeId() != QMetaType::QVariantMap)
        return QString();
    const QVariant err = v.toMap().value(QStringLiteral("err"));
    return err.typeId() == QMetaType::QString ? err.toString() : QString();
}

// A text field's text as the service receives it: always a text, empty when nothing was typed.
QString fieldText(const QLineEdit *field)
{
    // QString tells null from empty. A null text is replaced by an empty one here, so callers need
    // not care which of the two the line edit returned.
    const QString text = field->text();
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// ---- Pure rules ----

int ZebCreateLiveViewController::containerHeight(bool testOrNoCourse, bool dateHidden, bool priceHidden,
                                                 bool teacherStripHidden, bool previewHidden)
{
    // Base height less the share of each hidden row. An ordinary course with date and preview
    // rows, but free and without co-teachers, needs 898 - 40 - 40 = 818. The result is used as a
    // minimum height, so the form may be taller than this.
    int height = testOrNoCourse ? 922 : 898;
    if (dateHidden)
        height -= 31;
    if (priceHidden)
        height -= 40;
    if (teacherStripHidden)
        height -= 40;
    if (previewHidden)
        height -= 24;
    return height;
}

QDateTime ZebCreateLiveViewController::defaultStartTime(const QDateTime &now)
{
    // Five minutes ahead, then up to the next multiple of five minutes; the seconds are kept. From
    // 10:02:30 this gives 10:07:30, then ceil(7 / 5) = 2 steps, hence 3 more minutes and 10:10:30.
    // From 10:53 it gives 10:58, 12 steps and 11:00, so the hour carries over by itself. Minutes
    // already on a multiple get nothing added.
    const QDateTime later = now.addSecs(300);
    const int minutes = QStringView(later.toString(QStringLiteral("HH:mm:ss"))).mid(3, 2).toInt();
    const float steps = std::ceil(float(minutes) / 5.0f);
    return later.addSecs(qint64(steps * 5.0f - float(minutes)) * 60);
}

QSize ZebCreateLiveViewController::teacherItemSize(const std::optional<QString> &nick)
{
    // No nickname gives a small square chip. Otherwise the text width plus 30 is rounded up, up to
    // a limit of 110: a text 45.2 wide gives 76, and one of 80 or more gives 110.
    if (!nick)
        return {30, 30};
    QFont font;
    font.setPixelSize(12);
    const qreal width = textBoundingSize(font, *nick, QSizeF(1000, 50)).width();
    return {width < 80 ? int(std::ceil(width + 30)) : 110, 30};
}

std::optional<QString> ZebCreateLiveViewController::limitedName(const QString &name)
{
    // Walks the name by grapheme boundaries so that the cut cannot split a surrogate pair or a
    // combined character. cut remembers the end of the 30th cluster, but it is used only if a 31st
    // follows.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int clusters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++clusters;
        if (clusters == kNameLimit)
            cut = finder.position();
    }
    // No value means the name may stay as it is; a name of exactly 30 clusters is accepted.
    if (clusters <= kNameLimit)
        return std::nullopt;
    return name.left(cut);
}

quint64 ZebCreateLiveViewController::registeInfo(LiveInfo info)
{
    // Maps the choice to the number the service expects. The numbers are written out here, so they
    // do not depend on the raw enum values used as button ids. LiveInfo::none and any unexpected
    // value end at the 3 below.
    switch (info) {
    case LiveInfo::nameAndPhone:
        return 1;
    case LiveInfo::nameOnly:
        return 2;
    case LiveInfo::none:
        break;
    }
    return 3;
}

ZebCreateLiveViewController::LiveInfo ZebCreateLiveViewController::enrolmentChoice(bool enrollTableEnable,
                                                                                   const QVariantList &columns,
                                                                                   LiveInfo current)
{
    // A disabled table overrules the columns altogether.
    if (!enrollTableEnable)
        return LiveInfo::none;
    // Columns that say nothing useful leave the current choice in place. If several columns
    // qualify, the last one wins.
    LiveInfo choice = current;
    for (const QVariant &entry : columns) {
        const QVariantMap column = entry.toMap();
        const std::optional<qint64> coltype = JsonNumber::wholeInt64(column.value(QStringLiteral("coltype")));
        const QVariant verifyValue = column.value(QStringLiteral("verify"));
        // A JSON true or false counts as 1 or 0.
        const std::optional<qint64> verify =
            isBool(verifyValue) ? std::optional<qint64>(verifyValue.toBool() ? 1 : 0) : JsonNumber::wholeInt64(verifyValue);
        // An optional without a value also compares unequal to 1, so a column whose type is
        // missing or not a whole number is skipped here. Of the rest, {coltype 1, verify true}
        // gives nameAndPhone and {coltype 1, verify 0} gives nameOnly.
        if (coltype != 1 || !verify)
            continue;
        choice = *verify != 0 ? LiveInfo::nameAndPhone : LiveInfo::nameOnly;
    }
    return choice;
}

// ---- Construction ----

ZebCreateLiveViewController::ZebCreateLiveViewController(QWidget *parent)
    : ZebCreateLiveViewController(parent, Dependencies{})
{
}

// The controls are complete when the constructor returns, though still without a course. The
// dependencies carry the timings showFieldError uses.
ZebCreateLiveViewController::ZebCreateLiveViewController(QWidget *parent, Dependencies dependencies)
    : QDialog(parent), m_dependencies(dependencies)
{
    setObjectName(QStringLiteral("ZebCreateLiveViewController"));
    setWindowModality(Qt::WindowModal);
    resize(780, 700);
    buildViews();
}

ZebCreateLiveViewController::~ZebCreateLiveViewController() = default;

// The order of the build calls is the order of the rows on screen. Signals are connected and the
// update methods called only after all the rows exist, because updateContainerHeight asks several
// of them whether they are hidden.
void ZebCreateLiveViewController::buildViews()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 16);
    outer->setSpacing(8);
    buildTitle(outer);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport but is not made lower than its minimum height.
    // That is why updateContainerHeight sets a minimum: when the dialog is lower than that, the
    // scroll bar appears.
    m_scrollView->setWidgetResizable(true);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    m_documentView = new QWidget;
    m_documentView->setObjectName(QStringLiteral("documentView"));
    auto *form = new QVBoxLayout(m_documentView);
    form->setContentsMargins(40, 10, 40, 10);
    form->setSpacing(14);
    QWidget *doc = m_documentView;
    buildNameRows(doc, form);
    buildStartTimeRows(doc, form);
    buildChargeRows(doc, form);
    buildPreviewRow(doc, form);
    buildEnrolmentRow(doc, form);
    buildTeacherRows(doc, form);
    buildIntroductionRows(doc, form);
    buildCoverRow(doc, form);
    form->addStretch(1);
    m_scrollView->setWidget(m_documentView);
    // The stretch factor gives the spare height to the scrolled part, so the title stays at the
    // top and the buttons at the bottom.
    outer->addWidget(m_scrollView, 1);

    buildButtonRow(outer);
    connectControls();

    // There is no co-teacher list yet; refreshTeacherStrip shows the row once the list holds
    // somebody.
    m_teacherBgView->setHidden(true);
    updateTimeViews();
    updatePreviewViews();
    updateMoneyViews();
    updateInfoViews();
    m_priceTypeStackView->setHidden(!showPrice());
}

// The title and, for a test course, the notice below it.
void ZebCreateLiveViewController::buildTitle(QVBoxLayout *outer)
{
    m_titleLabel = plainLabel(this);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #303033;"));
    outer->addWidget(m_titleLabel);

    m_testTipView = new QWidget(this);
    m_testTipView->setAttribute(Qt::WA_StyledBackground);
    m_testTipView->setStyleSheet(QStringLiteral("background: #FEF7EB;"));
    {
        auto *tipLayout = new QHBoxLayout(m_testTipView);
        tipLayout->setContentsMargins(20, 0, 20, 0);
        QLabel *tip = plainLabel(m_testTipView);
        tip->setText(QStringLiteral("测试直播最长15分钟，到时自动结束，仅供试用。"));
        tip->setStyleSheet(QStringLiteral("color: #E6A23C; font-size: 12px;"));
        tipLayout->addWidget(tip);
    }
    // Takes no height until viewWillAppear knows whether the course is a test.
    m_testTipView->setFixedHeight(0);
    outer->addWidget(m_testTipView);
}

// The course name and the line for its error.
void ZebCreateLiveViewController::buildNameRows(QWidget *doc, QVBoxLayout *form)
{
    m_courseNameLabel = captionLabel(QStringLiteral("*课程名称："), doc);
    m_courseNameTextField = new QLineEdit(doc);
    m_courseNameTextField->setPlaceholderText(QStringLiteral("请输入课程名称"));
    m_courseNameTextField->setFixedWidth(420);
    setBorder(m_courseNameTextField, QStringLiteral("cccccc"));
    form->addWidget(row(doc, m_courseNameLabel, {m_courseNameTextField}));
    m_titleTipsLabel = plainLabel(doc);
    m_titleTipsLabel->setStyleSheet(QStringLiteral("color: #ff2600; font-size: 12px;"));
    form->addWidget(row(doc, plainCaption(QString(), doc), {m_titleTipsLabel}));
}

// The start time: set or not, and the date and time buttons (the time button keeps its
// time of day on the date chosen).
void ZebCreateLiveViewController::buildStartTimeRows(QWidget *doc, QVBoxLayout *form)
{
    m_dateNameLabel = captionLabel(QStringLiteral("*上课时间："), doc);
    m_time1Button = new QRadioButton(QStringLiteral("设置"), doc);
    m_time2Button = new QRadioButton(QStringLiteral("不设置"), doc);
    m_timeGroup = radioGroup(this, {m_time1Button, m_time2Button});
    // The radio buttons and the label after them share one place: viewWillAppear shows the buttons
    // for a new course and the label for an existing one, whose choice is fixed.
    m_dateSetableStackView = stack(doc, {m_time1Button, m_time2Button});
    m_dateSetDisableLabel = plainLabel(doc);
    form->addWidget(row(doc, m_dateNameLabel, {m_dateSetableStackView, m_dateSetDisableLabel}));
    m_dateButton = new ZebCalendarButton(doc);
    m_timeButton = new ZebCalendarButton(doc);
    m_dateButton->setFixedSize(160, 30);
    m_timeButton->setFixedSize(120, 30);
    for (ZebCalendarButton *button : {m_dateButton, m_timeButton})
        button->setStyleSheet(QStringLiteral("ZebCalendarButton { border: 1px solid #cccccc; border-radius: 1px; }"));
    // Kept as a member because updateTimeViews hides both buttons together when no start time is
    // wanted.
    m_dateStackView = row(doc, plainCaption(QString(), doc), {m_dateButton, m_timeButton});
    form->addWidget(m_dateStackView);

    m_dateButton->setDateType(ZebCalendarButton::DateType::date);
    m_dateButton->rightImageView()->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("M-date"))));
    m_timeButton->setDateType(ZebCalendarButton::DateType::time);
    m_timeButton->rightImageView()->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("M-time"))));
    // Gives the time button a day to work on until fillFromCourse passes it the day of the course.
    m_timeButton->setDateStr(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QPointer<ZebCreateLiveViewController> self(this);
    // The start time is read from the time button alone at submission. A new day therefore has to
    // be passed on to it here, or the course would be sent with the old date.
    m_dateButton->setChangeDateBlock([self](const QDateTime &date) {
        if (self)
            self->m_timeButton->setDateStr(date.toString(QStringLiteral("yyyy-MM-dd")));
    });
}

// The charge type and the price with the line for its error.
void ZebCreateLiveViewController::buildChargeRows(QWidget *doc, QVBoxLayout *form)
{
    m_chargeNameLabel = captionLabel(QStringLiteral("*收费类型："), doc);
    m_money1Button = new QRadioButton(QStringLiteral("免费"), doc);
    m_money2Button = new QRadioButton(QStringLiteral("付费"), doc);
    m_moneyGroup = radioGroup(this, {m_money1Button, m_money2Button});
    // Takes the place of the two radio buttons when a course is edited, since its charge type
    // cannot be changed then.
    m_courseTypeLabel = plainLabel(doc);
    m_priceTypeStackView = row(doc, m_chargeNameLabel, {m_money1Button, m_money2Button, m_courseTypeLabel});
    form->addWidget(m_priceTypeStackView);
    m_priceNameLabel = captionLabel(QStringLiteral("*价格："), doc);
    m_priceTextField = new QLineEdit(doc);
    m_priceTextField->setFixedWidth(160);
    m_priceTextField->setPlaceholderText(QStringLiteral("元"));
    // setValidator does not take ownership, so the field is made the validator's parent.
    m_priceTextField->setValidator(new CoursePriceValidator(m_priceTextField));
    setBorder(m_priceTextField, QStringLiteral("cccccc"));
    m_priceTipsLabel = plainLabel(doc);
    m_priceTipsLabel->setStyleSheet(QStringLiteral("color: #ff2600; font-size: 12px;"));
    m_priceStackView = row(doc, m_priceNameLabel, {m_priceTextField, m_priceTipsLabel});
    form->addWidget(m_priceStackView);
}

// Who may watch.
void ZebCreateLiveViewController::buildPreviewRow(QWidget *doc, QVBoxLayout *form)
{
    m_previewNameLabel = captionLabel(QStringLiteral("*观看权限："), doc);
    m_preview1Button = new QRadioButton(QStringLiteral("仅员工"), doc);
    m_preview2Button = new QRadioButton(QStringLiteral("所有人"), doc);
    m_previewGroup = radioGroup(this, {m_preview1Button, m_preview2Button});
    // As with the start time, the buttons serve a new course and the label beside them an existing
    // one; fillFromCourse chooses between them.
    m_previewButtonStackView = stack(doc, {m_preview1Button, m_preview2Button});
    m_previewStatusLabel = plainLabel(doc);
    m_previewStackView = row(doc, m_previewNameLabel, {m_previewButtonStackView, m_previewStatusLabel});
    form->addWidget(m_previewStackView);
}

// What a student gives when enrolling.
void ZebCreateLiveViewController::buildEnrolmentRow(QWidget *doc, QVBoxLayout *form)
{
    m_info1Button = new QRadioButton(QStringLiteral("姓名和手机号(需验证)"), doc);
    m_info2Button = new QRadioButton(QStringLiteral("姓名和手机号"), doc);
    m_info3Button = new QRadioButton(QStringLiteral("不需要"), doc);
    m_infoGroup = radioGroup(this, {m_info1Button, m_info2Button, m_info3Button});
    form->addWidget(row(doc, plainCaption(QStringLiteral("报名信息："), doc), {m_info1Button, m_info2Button, m_info3Button}));
}

// The creator and the co-teachers.
void ZebCreateLiveViewController::buildTeacherRows(QWidget *doc, QVBoxLayout *form)
{
    m_createrNameLabel = plainLabel(doc);
    form->addWidget(row(doc, plainCaption(QStringLiteral("主讲老师："), doc), {m_createrNameLabel}));
    m_addTeacherButton = new QPushButton(QStringLiteral("+ 添加协作老师"), doc);
    m_addTeacherButton->setFlat(true);
    m_addTeacherButton->setStyleSheet(QStringLiteral("color: #516F9C; border: none;"));
    form->addWidget(row(doc, plainCaption(QStringLiteral("协作老师："), doc), {m_addTeacherButton}));
    m_teacherCollectionView = new QWidget(doc);
    m_teacherCollectionView->setObjectName(QStringLiteral("teacherCollectionView"));
    // Needs no pointer kept: it installs itself on the view, and the strip methods reach it again
    // through layout().
    new TeacherFlowLayout(m_teacherCollectionView);
    // The flow layout asks for no more than the width of its widest chip, so the row would squeeze
    // it into a narrow column. At 560 wide, four chips of 110 fit in a row (470 with gaps) and a
    // fifth, which would reach 590, wraps.
    m_teacherCollectionView->setMinimumWidth(560);
    m_teacherBgView = row(doc, plainCaption(QString(), doc), {m_teacherCollectionView});
    m_teacherBgView->setMinimumHeight(40);
    form->addWidget(m_teacherBgView);
}

// The teacher's and the course's introductions.
void ZebCreateLiveViewController::buildIntroductionRows(QWidget *doc, QVBoxLayout *form)
{
    m_teacherIntroTextField = new ZebTextField(doc);
    m_teacherIntroTextField->setFixedWidth(420);
    m_teacherIntroTextField->setPlaceholderText(QStringLiteral("介绍一下主讲老师"));
    form->addWidget(row(doc, plainCaption(QStringLiteral("讲师介绍："), doc), {m_teacherIntroTextField}));
    m_courseIntroTextField = new ZebTextField(doc);
    m_courseIntroTextField->setFixedWidth(420);
    m_courseIntroTextField->setPlaceholderText(QStringLiteral("介绍一下这门课"));
    form->addWidget(row(doc, plainCaption(QStringLiteral("课程介绍："), doc), {m_courseIntroTextField}));
}

// The cover picture and its button.
void ZebCreateLiveViewController::buildCoverRow(QWidget *doc, QVBoxLayout *form)
{
    m_coverImageView = new QLabel(doc);
    // 144 / 256 is 0.5625, the ratio cropPicture asks for, so a cropped picture fills the label
    // without being distorted by the scaled contents.
    m_coverImageView->setFixedSize(256, 144);
    m_coverImageView->setScaledContents(true);
    m_coverImageView->setStyleSheet(QStringLiteral("border: 1px solid #CCCCCC;"));
    m_coverImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items"))));
    m_coverImageButton = new QPushButton(QStringLiteral("选择封面"), doc);
    form->addWidget(row(doc, plainCaption(QStringLiteral("课程封面："), doc), {m_coverImageView, m_coverImageButton}));
}

// Cancel and finish, at the bottom right.
void ZebCreateLiveViewController::buildButtonRow(QVBoxLayout *outer)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_finishButton = new QPushButton(QStringLiteral("完成"), this);
    // In a QDialog push buttons are auto-default, so Enter in a text field could press them.
    // Turning that off keeps a key press from sending or dropping the form through these two.
    m_finishButton->setAutoDefault(false);
    m_cancelButton->setAutoDefault(false);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_finishButton);
    buttons->addSpacing(40);
    outer->addLayout(buttons);
}

// What the controls do.
void ZebCreateLiveViewController::connectControls()
{
    // buttonClicked reports clicks but not setChecked, so the update methods can check a button
    // without calling these slots again.
    connect(m_timeGroup, &QButtonGroup::buttonClicked, this, &ZebCreateLiveViewController::switchTimeOnClicked);
    connect(m_previewGroup, &QButtonGroup::buttonClicked, this, &ZebCreateLiveViewController::switchPreviewOnClicked);
    connect(m_moneyGroup, &QButtonGroup::buttonClicked, this, &ZebCreateLiveViewController::switchMoneyOnClicked);
    connect(m_infoGroup, &QButtonGroup::buttonClicked, this, &ZebCreateLiveViewController::switchInfoOnClicked);
    // textEdited is sent for typing and not for setText, so neither filling the form nor the
    // shortening in controlTextDidChange calls the slot.
    connect(m_courseNameTextField, &QLineEdit::textEdited, this, &ZebCreateLiveViewController::controlTextDidChange);
    connect(m_coverImageButton, &QPushButton::clicked, this, &ZebCreateLiveViewController::imageOnClicked);
    connect(m_addTeacherButton, &QPushButton::clicked, this, &ZebCreateLiveViewController::onAddteacher);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebCreateLiveViewController::cancelOnClicked);
    connect(m_finishButton, &QPushButton::clicked, this, &ZebCreateLiveViewController::finishOnClicked);
}

void ZebCreateLiveViewController::setCourse(const ZebCourseModelPtr &course)
{
    // Works on a copy: the caller's object does not change with the form's, and a cancelled edit
    // leaves it as it was.
    m_course = course ? course->copy() : nullptr;
    fillFromCourse();
}

void ZebCreateLiveViewController::setDelegate(QObject *lifetime, ZebCourseEditDelegate *delegate)
{
    // The delegate is stored together with the object that bounds its lifetime; closeAndReport
    // asks for it at the end and copes with getting none.
    m_delegate.set(lifetime, delegate);
}

// ---- Filling ----

void ZebCreateLiveViewController::fillFromCourse()
{
    // A second fill must not leave the lists of the earlier course behind. The pointers are reset
    // as well, because the strip, the picker and teacher2 test them for null, which is also their
    // state after a null course.
    delete m_teacherCtrl;
    m_teacherCtrl = nullptr;
    delete m_corpTeahcerCtrl;
    m_corpTeahcerCtrl = nullptr;
    if (!m_course)
        return;
    ZebCourseModel &course = *m_course;
    const auto user = ZNUserInfoMgr::getInstance().userInfo();

    // Co-teachers and the organisation's teachers.
    if (course.zeb_local) {
        // A draft belongs to whoever is signed in. This has to precede the two controls below, as
        // the organisation's list is created with this number. Without a signed-in number the
        // draft keeps its own.
        if (const std::optional<qint64> uID = ZebLiveModelFields::signedInUserNumber())
            course.uID = *uID;
    }
    m_teacherCtrl = new ZebPlayerTeacherControl(m_course, this);
    m_teacherCtrl->setDelegate(this);
    // A draft is unknown to the service, so there is no list of co-teachers to fetch for it.
    if (!course.zeb_local)
        m_teacherCtrl->reloadTeachers();
    m_corpTeahcerCtrl = new ZebCorpTeacherControl(course.uID, this);
    m_corpTeahcerCtrl->startLoading();

    if (!course.title.isEmpty())
        m_courseNameTextField->setText(course.title);

    // Seconds since the epoch; a value below 1 means that no start was stored, and a time a few
    // minutes ahead is proposed instead.
    const QDateTime start = course.startTime < 1 ? defaultStartTime(QDateTime::currentDateTime())
                                                 : QDateTime::fromSecsSinceEpoch(course.startTime);
    // The time button moves the time of day on the start's day (not on today).
    m_timeButton->setDateStr(start.toString(QStringLiteral("yyyy-MM-dd")));
    m_dateButton->setCurrentDate(start);
    m_timeButton->setCurrentDate(start);

    // A new course begins with the start time switched on, whatever its draft says; for an
    // existing one the stored flag decides.
    m_timeType = course.startTimeEnable != 0 || m_isCreateCourse ? LiveTime::set : LiveTime::unset;
    updateTimeViews();
    // Type 2 is a charged course and any other value is treated as free, the counterpart of the 1
    // and 2 submitCourse sends.
    m_moneyType = course.courseType == 2 ? LiveMoney::charge : LiveMoney::free;
    updateMoneyViews();
    m_courseTypeLabel->setHidden(m_isCreateCourse);
    m_money1Button->setHidden(!m_isCreateCourse);
    m_money2Button->setHidden(!m_isCreateCourse);

    // Hides the row alone. The stored permission is still read into m_previewType below and sent
    // back with the form.
    m_previewStackView->setHidden(!previewEnabled());
    m_previewStatusLabel->setHidden(m_isCreateCourse);
    m_previewButtonStackView->setHidden(!m_isCreateCourse);
    m_previewType = course.solva_open ? PreviewType::all : PreviewType::limit;
    updatePreviewViews();

    // Two decimals, so 12.5 is shown as "12.50". A price of zero or less leaves the field empty,
    // and a charged course then cannot be sent before a price is typed.
    if (course.coursePrice > 0)
        m_priceTextField->setText(QString::asprintf("%.2f", course.coursePrice));

    if (!course.coverUrl.isEmpty()) {
        // Remembered so that saving without a new picture sends the existing address again.
        m_coverUrl = course.coverUrl;
        ZebImageLoader::shared().showInLabel(m_coverImageView, course.coverUrl,
                                             [](const QImage &image) { return image; });
    }

    if (m_isCreateCourse)
        m_createrNameLabel->setText(user ? user->nick : QStringLiteral("我"));
    else
        m_createrNameLabel->setText(course.nick);

    if (!course.teacherIntro.isEmpty())
        m_teacherIntroTextField->setText(course.teacherIntro);
    // zeb_intro is the fallback for a course whose intro is empty.
    const QString intro = course.intro.isEmpty() ? course.zeb_intro : course.intro;
    if (!intro.isEmpty())
        m_courseIntroTextField->setText(intro);

    m_finishButton->setEnabled(true);

    // A draft has no row at the service yet: its number may be another course's.
    if (!course.zeb_local) {
        // The two requests run independently and may be answered in either order; each callback
        // checks what the other has already stored.
        loadCourseRow();
        loadEnrolmentColumns();
    }
    m_priceTypeStackView->setHidden(!showPrice());
    m_priceStackView->setHidden(!showPrice() || m_moneyType == LiveMoney::free);
    updateContainerHeight();
}

// Whether the viewing permission row is offered. A new course asks the user's current classroom.
// An existing one looks up its own classroom by number among the user's classrooms, where the ids
// are texts, and counts as not enabled when it is not found.
bool ZebCreateLiveViewController::previewEnabled() const
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!user || !m_course)
        return false;
    if (m_isCreateCourse)
        return user->classroominfo && user->classroominfo->solvaFlag == 1;
    const QString id = QString::number(m_course->classroomID);
    for (const ZebClassroomInfo &classroom : ZNUserInfoMgr::getInstance().classrooms())
        if (classroom.ID == id)
            return classroom.solvaFlag == 1;
    return false;
}

int ZebCreateLiveViewController::containerHeight() const
{
    // isHidden tells what was set on the row itself. isVisible would be false for every row until
    // the dialog is on screen, and the height would come out too small.
    return containerHeight(!m_course || m_course->test, m_dateStackView->isHidden(), m_priceStackView->isHidden(),
                           m_teacherBgView->isHidden(), m_previewStackView->isHidden());
}

void ZebCreateLiveViewController::updateContainerHeight()
{
    // To be called after any of the rows counted by containerHeight is shown or hidden.
    m_documentView->setMinimumHeight(containerHeight());
}

void ZebCreateLiveViewController::updateTimeViews()
{
    // The member is the source of truth: label, checked button and date row are derived from it
    // here, so a change by click and one by filling end in the same state.
    m_dateStackView->setHidden(m_timeType == LiveTime::unset);
    m_dateSetDisableLabel->setText(m_timeType == LiveTime::unset ? QStringLiteral("未设置上课时间")
                                                                 : QStringLiteral("设置上课时间"));
    m_timeGroup->button(int(m_timeType))->setChecked(true);
    updateContainerHeight();
}

void ZebCreateLiveViewController::updatePreviewViews()
{
    m_previewStatusLabel->setText(m_previewType == PreviewType::limit ? QStringLiteral("仅员工")
                                                                      : QStringLiteral("所有人"));
    m_previewGroup->button(int(m_previewType))->setChecked(true);
    updateContainerHeight();
}

void ZebCreateLiveViewController::updateMoneyViews()
{
    m_courseTypeLabel->setText(m_moneyType == LiveMoney::free ? QStringLiteral("免费") : QStringLiteral("付费"));
    // The price row needs both conditions: prices may be shown at all, and the course is a charged
    // one.
    m_priceStackView->setHidden(!showPrice() || m_moneyType == LiveMoney::free);
    m_moneyGroup->button(int(m_moneyType))->setChecked(true);
    updateContainerHeight();
}

void ZebCreateLiveViewController::updateInfoViews()
{
    // Changes no row, so unlike the other update methods it leaves the height alone.
    m_infoGroup->button(int(m_infoType))->setChecked(true);
}

// ---- Appearing ----

void ZebCreateLiveViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window
    // returns. Treating them as a new appearance would scroll the form back to the top while the
    // user is working in it.
    if (event->spontaneous())
        return;
    viewWillAppear();
    viewDidAppear();
}

void ZebCreateLiveViewController::viewWillAppear()
{
    // Without a course the titles are those of an ordinary one, although containerHeight counts
    // that case as a test course.
    const bool test = m_course && m_course->test;
    if (test)
        m_titleLabel->setText(m_isCreateCourse ? QStringLiteral("创建测试直播") : QStringLiteral("编辑测试直播"));
    else
        m_titleLabel->setText(m_isCreateCourse ? QStringLiteral("创建直播课") : QStringLiteral("编辑直播课"));
    setWindowTitle(m_titleLabel->text());
    m_testTipView->setFixedHeight(test ? 24 : 0);
    m_testTipView->setHidden(!test);
    // Exactly one of the two is shown: buttons when creating, the fixed text when editing.
    m_dateSetableStackView->setHidden(!m_isCreateCourse);
    m_dateSetDisableLabel->setHidden(m_isCreateCourse);
    updateContainerHeight();
}

void ZebCreateLiveViewController::viewDidAppear()
{
    m_scrollView->verticalScrollBar()->setValue(0);
    m_scrollView->horizontalScrollBar()->setValue(0);
    // A draft may be edited, and otherwise the course only by the user whose number it carries:
    // with course.uID 7 and user 9 signed in, the form opens for reading. No course or no known
    // user number also means no editing, except for a draft.
    bool can = false;
    if (m_course) {
        const std::optional<qint64> uID = ZebLiveModelFields::signedInUserNumber();
        can = m_course->zeb_local || (uID && *uID == m_course->uID);
    }
    m_canEdit = can;
    // Comes after m_canEdit is set, because the strip reads it to decide whether its chips get a
    // remove button.
    refreshTeacherStrip();
    // Cancel is not in this list, so a form opened for reading can still be closed. Finish is,
    // which overrides the enabling done in fillFromCourse.
    for (QWidget *w : std::initializer_list<QWidget *>{m_courseNameTextField, m_dateButton, m_timeButton, m_info1Button,
                                                       m_info2Button, m_info3Button, m_addTeacherButton,
                                                       m_teacherIntroTextField, m_courseIntroTextField,
                                                       m_coverImageButton, m_finishButton})
        w->setEnabled(can);
}

// ---- Choices ----

void ZebCreateLiveViewController::switchTimeOnClicked(QAbstractButton *sender)
{
    // choose writes the new value into the member before the views are updated from it.
    if (choose(m_timeGroup, sender, m_timeType))
        updateTimeViews();
}

void ZebCreateLiveViewController::switchPreviewOnClicked(QAbstractButton *sender)
{
    if (choose(m_previewGroup, sender, m_previewType))
        updatePreviewViews();
}

void ZebCreateLiveViewController::switchMoneyOnClicked(QAbstractButton *sender)
{
    // Besides the label this may show or hide the price row and so change the height of the form.
    if (choose(m_moneyGroup, sender, m_moneyType))
        updateMoneyViews();
}

void ZebCreateLiveViewController::switchInfoOnClicked(QAbstractButton *sender)
{
    if (choose(m_infoGroup, sender, m_infoType))
        updateInfoViews();
}

void ZebCreateLiveViewController::controlTextDidChange()
{
    // Runs after the edit, so a pasted long name is cut back as well. A name within the limit
    // gives no value and is not written again, which leaves the cursor where the user has it.
    if (const std::optional<QString> cut = limitedName(m_courseNameTextField->text())) {
        showMessage(this, QStringLiteral("课程名称长度须少于30"), false, 3);
        m_courseNameTextField->setText(*cut);
    }
}

// ---- Cover ----

void ZebCreateLiveViewController::imageOnClicked()
{
    // A file dialog that is still open blocks a second one; cropPicture also comes here when the
    // user wants another picture.
    if (!window() || m_coverFileDialog)
        return;
    auto *dialog = new QFileDialog(this, QStringLiteral("选择封面"));
    dialog->setDirectory(CoverPictureLoader::startFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("图片 (*.jpg *.png *.jpeg *.tiff)"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &ZebCreateLiveViewController::coverFileChosen);
    m_coverFileDialog = dialog;
    // open returns at once. A choice comes back through fileSelected, and cancelling simply brings
    // no call.
    dialog->open();
}

void ZebCreateLiveViewController::coverFileChosen(const QString &path)
{
    QPointer<ZebCreateLiveViewController> self(this);
    CoverPictureLoader::load(this, path, [self](const QImage &picture) {
        // Loading ends later, and by then the form may be gone, or closed but still alive; neither
        // may open a crop panel.
        if (!self || self->m_closed)
            return;
        // A null picture is the loader's sign that the file was refused.
        if (picture.isNull()) {
            showMessage(self.data(), CoverPictureLoader::kRefusedMessage, false, 3);
            return;
        }
        self->cropPicture(picture);
    });
}

void ZebCreateLiveViewController::cropPicture(const QImage &image)
{
    QPointer<ZebCreateLiveViewController> self(this);
    // 0.5625 is height over width, 9 / 16, the shape of the 256 by 144 preview. The handler knows
    // two answers: kAbort offers the file dialog again, kContinue takes the cropped picture; any
    // other response changes nothing.
    ZebImageCropPanel *panel =
        ZebImageCropPanel::show(image, this, 0.5625, [self](int response, const QImage &cropped) {
            if (!self)
                return;
            if (response == ZebImageCropPanel::kAbort) {
                // Offered again after the panel has gone.
                QTimer::singleShot(0, self.data(), [self] {
                    if (self)
                        self->imageOnClicked();
                });
                return;
            }
            if (response == ZebImageCropPanel::kContinue && !cropped.isNull()) {
                // The picture is only kept here; m_coverChanged makes submissionEnded upload it
                // once the service has accepted the course.
                self->m_coverImage = cropped;
                self->m_coverImageView->setPixmap(QPixmap::fromImage(cropped));
                self->m_coverChanged = true;
            }
        });
    // show may give no panel, and then the previous cover stays.
    if (!panel)
        return;
    panel->bgView()->setMinWidth(736);
    panel->open();
}

// ---- Co-teachers ----

QList<ZebRemoveTeacherCollectionViewItem *> ZebCreateLiveViewController::teacherItems() const
{
    QList<ZebRemoveTeacherCollectionViewItem *> items;
    // Reads the layout instead of the child widgets: chips already taken out, but still waiting
    // for deleteLater, are children of the view and must not be listed.
    QLayout *layout = m_teacherCollectionView->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto *item = qobject_cast<ZebRemoveTeacherCollectionViewItem *>(layout->itemAt(i)->widget()))
            items.append(item);
    return items;
}

void ZebCreateLiveViewController::refreshTeacherStrip()
{
    // The height is recalculated only when the row really appears or disappears.
    const bool wasHidden = m_teacherBgView->isHidden();
    m_teacherBgView->setHidden(!m_teacherCtrl || m_teacherCtrl->teachers().isEmpty());
    if (wasHidden != m_teacherBgView->isHidden())
        updateContainerHeight();

    QLayout *layout = m_teacherCollectionView->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        // deleteLater and not delete, since a refresh may be caused by a chip whose own code is
        // still running. The layout item is a separate object and can go at once.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!m_teacherCtrl)
        return;
    QPointer<ZebCreateLiveViewController> self(this);
    for (const std::shared_ptr<ZebPlayerTeacher> &teacher : m_teacherCtrl->teachersWithoutCreater()) {
        auto *item = new ZebRemoveTeacherCollectionViewItem(m_teacherCollectionView);
        item->nickLabel()->setTextFormat(Qt::PlainText);
        // A missing nickname is shown as a blank; teacherItemSize makes the chip 30 by 30 for it.
        item->nickLabel()->setText(teacher->nick.value_or(QStringLiteral(" ")));
        item->setFixedSize(teacherItemSize(teacher->nick));
        item->actionButton()->setVisible(m_canEdit);
        if (m_canEdit) {
            // The handler lives in the chip and must not keep the teacher alive. If the teacher
            // has gone by the time of a click, lock gives null and the click does nothing.
            const std::weak_ptr<ZebPlayerTeacher> weak = teacher;
            item->actionHandler = [self, weak] {
                const auto teacher = weak.lock();
                if (!self || !self->m_teacherCtrl || !teacher)
                    return;
                self->m_teacherCtrl->removeTeacher(teacher);
                // The tag's own click is still running: the strip is rebuilt afterwards.
                QTimer::singleShot(0, self.data(), [self] {
                    if (self)
                        self->refreshTeacherStrip();
                });
            };
        }
        layout->addWidget(item);
    }
}

// Called by the co-teacher list when it has changed, for example after the load started in
// fillFromCourse.
void ZebCreateLiveViewController::teacherCtrlUpdate(ZebPlayerTeacherControl *) { refreshTeacherStrip(); }

void ZebCreateLiveViewController::onAddteacher()
{
    // Both lists exist only after a course has been set.
    if (!m_teacherCtrl || !m_corpTeahcerCtrl)
        return;
    // The picker works on the form's own co-teacher list, not on a copy, and teacher2 later reads
    // that same list for the submission.
    auto *picker = new ZebAddTeacherViewController(this);
    picker->setTeacherCtrl(m_teacherCtrl);
    picker->setCorpTeahcerCtrl(m_corpTeahcerCtrl);
    QPointer<ZebCreateLiveViewController> self(this);
    picker->complateHandler = [self] {
        if (self)
            self->refreshTeacherStrip();
    };
    // The picker takes the co-teacher list's delegate while it is open.
    connect(picker, &QObject::destroyed, this, [this] {
        if (m_teacherCtrl)
            m_teacherCtrl->setDelegate(this);
    });
    picker->open();
}

// ---- Enrolment ----

void ZebCreateLiveViewController::loadCourseRow()
{
    if (!m_course)
        return;
    QPointer<ZebCreateLiveViewController> self(this);
    ZNAPIHelper::getRoomCountRoomID(
        QString::number(m_course->roomID),
        [self](const ZNRequestItem &, bool, const QVariantMap &message) {
            if (!self)
                return;
            // Missing levels become empty maps, so an answer of an unexpected shape ends as a flag
            // of false.
            const QVariantMap data = message.value(QStringLiteral("v")).toMap().value(QStringLiteral("data")).toMap();
            const QVariant flag = data.value(QStringLiteral("enrollTableEnable"));
            // Only a real JSON true enables the table; a number or a text does not.
            self->m_enrollTableEnable = isBool(flag) && flag.toBool();
            // The columns may have arrived first and been stored without being applied; this flag
            // is what they were waiting for.
            if (!self->m_enrolmentColumn.isEmpty())
                self->applyEnrolmentColumns();
        },
        [](const ZNRequestItem &) {});
}

void ZebCreateLiveViewController::loadEnrolmentColumns()
{
    QPointer<ZebCreateLiveViewController> self(this);
    ZNAPIHelper::getCourseEnrolmentColumn(
        m_course ? m_course->roomID : 0,
        [self](const ZNRequestItem &, bool, const QVariantMap &message) {
            if (!self)
                return;
            const QVariant v = message.value(QStringLiteral("v"));
            if (v.typeId() != QMetaType::QVariantMap)
                return;
            const QVariant data = v.toMap().value(QStringLiteral("data"));
            if (data.typeId() != QMetaType::QVariantList)
                return;
            // The answer is taken whole or not at all: an empty list, or a single entry that is
            // not a map, leaves the stored columns and the choice as they were.
            const QVariantList columns = data.toList();
            if (columns.isEmpty())
                return;
            for (const QVariant &column : columns)
                if (column.typeId() != QMetaType::QVariantMap)
                    return;
            self->m_enrolmentColumn = columns;
            // If the flag is not true at this point, the columns are only stored; loadCourseRow
            // applies them should its answer come later.
            if (self->m_enrollTableEnable)
                self->applyEnrolmentColumns();
        },
        [](const ZNRequestItem &) {});
}

void ZebCreateLiveViewController::applyEnrolmentColumns()
{
    // The current choice goes in as the fallback, so columns without a usable entry change
    // nothing.
    m_infoType = enrolmentChoice(m_enrollTableEnable, m_enrolmentColumn, m_infoType);
    updateInfoViews();
}

// ---- Submission ----

void ZebCreateLiveViewController::showFieldError(const QString &message, bool isPrice)
{
    // Takes the cursor out of the field and scrolls to the top, so that the marked field is in
    // view even if the user was at the foot of the form.
    if (QWidget *focused = window() ? window()->focusWidget() : nullptr)
        focused->clearFocus();
    m_scrollView->verticalScrollBar()->setValue(0);
    m_scrollView->horizontalScrollBar()->setValue(0);
    QLineEdit *field = isPrice ? m_priceTextField : m_courseNameTextField;
    QLabel *tips = isPrice ? m_priceTipsLabel : m_titleTipsLabel;
    setBorder(field, QStringLiteral("ff2600"));
    tips->setText(message);
    // Each error starts its own timer, so the time of the latest one is kept, separately for name
    // and price.
    const QDateTime now = QDateTime::currentDateTime();
    (isPrice ? m_lastPriceErrorDate : m_lastTitleErrorDate) = now;
    QPointer<ZebCreateLiveViewController> self(this);
    QTimer::singleShot(m_dependencies.timings.fieldErrorClearMs, this, [self, isPrice] {
        if (!self)
            return;
        const QDateTime last = isPrice ? self->m_lastPriceErrorDate : self->m_lastTitleErrorDate;
        // A newer error keeps its message when an older timer fires. If, for illustration,
        // clearing took 3000 ms and keeping 2000, errors at 0 and 1500 would start two timers: the
        // first fires at 3000, finds 1500 and leaves; the second fires at 4500, finds 3000 and
        // clears. The clearing time has to be longer than the keeping time, or the mark would
        // stay.
        if (last.msecsTo(QDateTime::currentDateTime()) <= self->m_dependencies.timings.fieldErrorKeepMs)
            return;
        (isPrice ? self->m_priceTipsLabel : self->m_titleTipsLabel)->clear();
        setBorder(isPrice ? self->m_priceTextField : self->m_courseNameTextField, QStringLiteral("cccccc"));
    });
}

void ZebCreateLiveViewController::validateForm()
{
    // The checks stop at the first error, name before price, so a single field is marked for each
    // attempt.
    const QString name = m_courseNameTextField->text();
    if (name.isEmpty()) {
        showFieldError(QStringLiteral("请填写课程名称"), false);
        return;
    }
    // A charged course is sent with exactly the price shown, and never for nothing.
    double price = 0;
    // For a free course the price stays 0, whatever text is left in the hidden field.
    if (m_moneyType == LiveMoney::charge) {
        const QString text = m_priceTextField->text();
        if (text.isEmpty()) {
            showFieldError(QStringLiteral("请填写课程价格"), true);
            return;
        }
        const std::optional<double> typed = CoursePriceValidator::price(text);
        if (!typed || *typed <= 0) {
            showFieldError(kPriceMessage, true);
            return;
        }
        price = *typed;
    }
    // Prevents a second submission while this one runs. submissionEnded enables it again after a
    // failure, coverStepEnded after a failed cover of an edited course.
    m_finishButton->setEnabled(false);
    // An existing course without a start time sends 0. A new one reads the time button even when
    // no start is wanted; submitCourse then turns the value into 0.
    const qint64 startTime = m_course && (m_isCreateCourse || m_course->startTimeEnable != 0)
                                 ? m_timeButton->currentDate().toSecsSinceEpoch()
                                 : 0;
    const bool solvaOpen = m_previewType == PreviewType::all;
    QPointer<ZebCreateLiveViewController> self(this);
    submitCourse(name, startTime, solvaOpen, price, 0,
                 [self, name, startTime, solvaOpen](qint64 roomID, const QString &error) {
                     if (self)
                         self->submissionEnded(roomID, error, name, startTime, solvaOpen);
                 });
}

// The numbers of the listed teachers joined by commas. Entries without a number are left out, so
// 12, none and 34 become "12,34". Without a list or numbers the result is a null text.
QString ZebCreateLiveViewController::teacher2() const
{
    if (!m_teacherCtrl)
        return QString();
    QStringList ids;
    for (const auto &teacher : m_teacherCtrl->teachers())
        if (teacher->uID)
            ids.append(QString::number(*teacher->uID));
    return ids.isEmpty() ? QString() : ids.join(QLatin1Char(','));
}

void ZebCreateLiveViewController::submitCourse(const QString &title, qint64 startTime, bool solvaOpen, double price,
                                               int retried, SubmitCompletion completion)
{
    // The value is raised to at least 0 before the conversion, because a negative time turned into
    // an unsigned number would become a huge one.
    const quint64 sentStart = m_timeType == LiveTime::set ? quint64(std::max<qint64>(startTime, 0)) : 0;
    const quint64 chargeType = m_moneyType == LiveMoney::free ? 1 : 2;
    const QString coverURL = m_coverUrl.isEmpty() ? QString() : m_coverUrl;
    const QString teacherIntro = fieldText(m_teacherIntroTextField);
    const QString courseIntro = fieldText(m_courseIntroTextField);
    const bool isTest = m_course && m_course->test;
    QPointer<ZebCreateLiveViewController> self(this);

    // One retry, with the same arguments; the form is read again.
    auto retryOrFail = [self, title, startTime, solvaOpen, price, retried, completion] {
        // The first failure calls submitCourse again with retried = 1, and the next one ends here
        // with course number 0 and no reason, which submissionEnded reports as a plain failure.
        // After closing there is neither a retry nor a report.
        if (retried == 0) {
            if (self && !self->m_closed)
                self->submitCourse(title, startTime, solvaOpen, price, 1, completion);
            return;
        }
        completion(0, QString());
    };
    // A request without an answer is treated like an unusable answer, so both share the same
    // single retry.
    auto timeout = [self, retryOrFail](const ZNRequestItem &) {
        if (self && !self->m_closed)
            retryOrFail();
    };

    if (m_isCreateCourse) {
        ZNAPIHelper::createLiveCourseWithTitle(
            title, sentStart, chargeType, price, registeInfo(m_infoType), coverURL, QString(), teacher2(),
            teacherIntro, courseIntro, isTest, solvaOpen,
            [self, title, sentStart, chargeType, price, teacherIntro, courseIntro, retryOrFail,
             completion](const ZNRequestItem &, bool success, const QVariantMap &message) {
                if (!self || self->m_closed)
                    return;
                const QString err = errorText(message);
                // A reason given by the service is final: it goes straight to the user, as sending
                // the same data again would hardly change it.
                if (!err.isEmpty()) {
                    completion(0, err);
                    return;
                }
                const QVariantMap v = message.value(QStringLiteral("v")).toMap();
                const QVariant data = v.value(QStringLiteral("data"));
                // Without a whole course number the creation does not count as done, even if the
                // answer says success.
                const std::optional<qint64> roomID =
                    data.typeId() == QMetaType::QVariantMap
                        ? JsonNumber::wholeInt64(data.toMap().value(QStringLiteral("roomID")))
                        : std::nullopt;
                if (!success || !roomID || !self->m_course) {
                    retryOrFail();
                    return;
                }
                // Puts what was sent into the form's copy before it goes to the cache;
                // submissionEnded then adds the classroom, the status and the end of the draft
                // state.
                ZebCourseModel &course = *self->m_course;
                const QVariant answeredTitle = data.toMap().value(QStringLiteral("title"));
                course.title = answeredTitle.typeId() == QMetaType::QString ? answeredTitle.toString() : title;
                course.roomID = *roomID;
                course.startTime = qint64(sentStart);
                course.courseType = chargeType;
                course.coursePrice = price;
                course.teacherIntro = teacherIntro;
                course.intro = courseIntro;
                ZNCourseManager::getInstance().addLiveCourse(self->m_course);
                completion(*roomID, QString());
            },
            timeout);
        return;
    }

    // Unlike creation this relies on the success flag alone, since the course number is already
    // known.
    ZNAPIHelper::updateLiveCourseWithRoomID(
        m_course ? m_course->roomID : 0, title, sentStart, chargeType, price, registeInfo(m_infoType), coverURL,
        QString(), teacher2(), teacherIntro, courseIntro, isTest, solvaOpen,
        [self, title, sentStart, price, solvaOpen, teacherIntro, courseIntro, retryOrFail,
         completion](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self || self->m_closed)
                return;
            const QString err = errorText(message);
            if (!err.isEmpty()) {
                completion(0, err);
                return;
            }
            if (!success || !self->m_course) {
                retryOrFail();
                return;
            }
            // The charge type is not written back, because it cannot be changed while editing. The
            // cover address is the one held now; a newly chosen picture gets its address later, in
            // coverUploaded.
            ZebCourseModel &course = *self->m_course;
            course.title = title;
            course.startTime = qint64(sentStart);
            course.coursePrice = price;
            course.coverUrl = self->m_coverUrl;
            course.solva_open = solvaOpen;
            course.teacherIntro = teacherIntro;
            course.intro = courseIntro;
            ZNCourseManager::getInstance().refreshLiveCourse(self->m_course);
            completion(course.roomID, QString());
        },
        timeout);
}

QString ZebCreateLiveViewController::failurePrefix() const
{
    return m_isCreateCourse ? QStringLiteral("创建直播课失败，") : QStringLiteral("保存直播课失败，");
}

void ZebCreateLiveViewController::submissionEnded(qint64 roomID, const QString &error, const QString &title,
                                                  qint64 startTime, bool solvaOpen)
{
    // Numbers start at 1, so 0 stands for failure. With a reason "X" a new course reports
    // "创建直播课失败，失败原因：X，请重试。"; without one the middle part is missing.
    if (roomID < 1) {
        QString text = failurePrefix();
        if (!error.isEmpty())
            text += QStringLiteral("失败原因：") + error + QStringLiteral("，");
        text += QStringLiteral("请重试。");
        showMessage(this, text, false, 3);
        m_finishButton->setEnabled(true);
        return;
    }
    // Turns the draft into a real course. An edited course needs none of this, as submitCourse has
    // already updated it in the cache.
    if (m_isCreateCourse && m_course) {
        ZebCourseModel &course = *m_course;
        course.title = title;
        course.startTime = startTime;
        course.roomID = roomID;
        const auto user = ZNUserInfoMgr::getInstance().userInfo();
        course.classroomID = user ? user->classroom.toLongLong() : 0;
        if (m_timeType == LiveTime::set) {
            course.startTimeEnable = 1;
            // Status 1 when the start still lies ahead, 2 when it has been reached. Without a
            // start time the status stays as it was.
            course.status = QDateTime::currentDateTime() < m_timeButton->currentDate() ? 1 : 2;
        } else {
            course.startTimeEnable = 0;
        }
        // From here on the number belongs to this course, and cancelOperation would report it
        // instead of dropping it as a draft.
        course.zeb_local = false;
        course.solva_open = solvaOpen;
        // Stored under its new status: the cache files a course by its status.
        ZNCourseManager::getInstance().addLiveCourse(m_course);
    }
    // An edit waits for its cover, so that a failed upload can be repeated in the open form; a new
    // course closes at once and uploads behind the scenes. Set before uploadCover, which can reach
    // coverStepEnded, where this is read, without returning first.
    m_stayOpenForCover = m_coverChanged && !m_isCreateCourse;
    if (m_coverChanged)
        uploadCover(roomID);
    if (!m_stayOpenForCover)
        finishEditing();
}

void ZebCreateLiveViewController::uploadCover(qint64 roomID)
{
    // Set before anything can fail: it is what keeps deleteWhenDone from removing a closed form
    // during the upload.
    m_coverUploading = true;
    QByteArray jpeg;
    if (!m_coverImage.isNull()) {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        m_coverImage.save(&buffer, "JPEG");
    }
    // Covers a missing picture as well as one that could not be written as JPEG.
    if (jpeg.isEmpty()) {
        coverStepEnded(false);
        return;
    }
    startCoverUpload(jpeg, roomID);
}

void ZebCreateLiveViewController::startCoverUpload(const QByteArray &jpeg, qint64 roomID)
{
    // The form stays alive until the cover step has ended (deleteWhenDone), also after closing.
    QPointer<ZebCreateLiveViewController> self(this);
    ZebFileUploader uploader;
    uploader.uploadImage(
        jpeg,
        [self, roomID](bool ok, const QString &url, const QString &fileID) {
            if (!self)
                return;
            // The upload may end in the first callback, good or bad, or in the second one; each
            // failing way has to reach coverStepEnded, or a closed form would stay in memory.
            if (!ok) {
                self->coverStepEnded(false);
                return;
            }
            self->coverUploaded(url, fileID, roomID);
        },
        [self] {
            if (self)
                self->coverStepEnded(false);
        });
}

void ZebCreateLiveViewController::coverUploaded(const QString &url, const QString &fileID, qint64 roomID)
{
    // An upload without an address is of no use to the course and counts as failed.
    if (url.isEmpty()) {
        coverStepEnded(false);
        return;
    }
    // Kept in the form too, so another attempt with Finish sends the new address with the other
    // fields.
    m_coverUrl = url;
    if (m_course) {
        m_course->coverUrl = url;
        ZNCourseManager::getInstance().refreshLiveCourse(m_course);
    }
    QPointer<ZebCreateLiveViewController> self(this);
    // Second half of the cover step: the uploaded file is tied to the course by its number. Only
    // the answer to this request decides whether the cover counts as saved.
    ZNAPIHelper::updateLiveCourse(
        roomID, fileID.toLongLong(),
        [self](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (self)
                self->coverStepEnded(success);
        },
        [self](const ZNRequestItem &) {
            if (self)
                self->coverStepEnded(false);
        });
}

void ZebCreateLiveViewController::coverStepEnded(bool success)
{
    // Cleared first, because the deleteWhenDone calls below do nothing while it is set.
    m_coverUploading = false;
    if (!m_stayOpenForCover) {
        // A new course: the form closed when the course was created, so the outcome goes to
        // the window behind it.
        if (m_isCreateCourse)
            createdCourseCoverEnded(success);
        // If the cover failed before the queued closing has run, m_closed is still false and
        // nothing is deleted here; closeAndReport does it then.
        deleteWhenDone();
        return;
    }
    // The edited course's form was closed during the upload, so there is nowhere to show a result
    // and the form only has to go.
    if (m_closed) {
        deleteWhenDone();
        return;
    }
    if (success) {
        // Only queues the closing, so the notification below is posted before the delegate hears
        // of the finished edit.
        finishEditing();
        NotificationCenter::defaultCenter().post(ZebNotificationMainShouldReloadData);
        return;
    }
    QPointer<ZebCreateLiveViewController> self(this);
    // The form stays open after a failure. m_coverChanged is still set, so pressing Finish again
    // saves the fields and uploads the same picture once more.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_closed)
            return;
        showMessage(self.data(), QStringLiteral("更新课程封面失败，请重试。"), false, 3);
        self->m_finishButton->setEnabled(true);
    });
}

void ZebCreateLiveViewController::createdCourseCoverEnded(bool success)
{
    if (success) {
        // The lists show the course with its cover.
        NotificationCenter::defaultCenter().post(ZebNotificationMainShouldReloadData);
        return;
    }
    // The course exists without its cover; the edit on its card uploads one again.
    const QString title = m_course ? m_course->title : QString();
    qCWarning(lcLiveForm).noquote() << QStringLiteral("cover of the new course %1 not uploaded")
                                           .arg(m_course ? m_course->roomID : 0);
    // The form is closed or about to close, so the message goes to the window of its parent.
    // Without a parent the log line is the only trace.
    if (QWidget *behind = parentWidget() ? parentWidget()->window() : nullptr)
        showMessage(behind, coverFailedMessage(title), false, kCoverFailedSeconds);
}

QString ZebCreateLiveViewController::coverFailedMessage(const QString &title)
{
    // Names the course, because the message appears on another window, after the form with the
    // title has gone.
    return QStringLiteral("课程“%1”已创建，但封面上传失败，请在课程卡片的“编辑”中重新上传封面。").arg(title);
}

// ---- Closing ----

void ZebCreateLiveViewController::finishEditing()
{
    // Closing waits for the next turn of the event loop, so the callback that asked for it can
    // finish first. The course is read only then, with all changes made in between.
    QPointer<ZebCreateLiveViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->closeAndReport(self->m_course, self->m_isCreateCourse);
    });
}

// A null course is the sign for "nothing was created or changed" and makes the dialog end as
// rejected.
void ZebCreateLiveViewController::cancelOnClicked() { closeAndReport(nullptr, false); }

void ZebCreateLiveViewController::cancelOperation()
{
    // A new course that was never created at the service has only a draft number, which may
    // be another course's: nothing is reported, as after Cancel.
    if (m_isCreateCourse && (!m_course || m_course->zeb_local)) {
        closeAndReport(nullptr, false);
        return;
    }
    // An existing course, or one already created at the service, is reported like a finished edit,
    // so the receiver can pick up its present state.
    finishEditing();
}

void ZebCreateLiveViewController::closeAndReport(const ZebCourseModelPtr &course, bool isCreate)
{
    // Cancel and a queued finishEditing can both arrive here; the first one wins and the delegate
    // is told once.
    if (m_reported)
        return;
    m_reported = true;
    // Set before done, so anything that runs during or after the closing already finds the form
    // closed.
    m_closed = true;
    // One rule for both course forms: accepted when a course is reported, else rejected.
    done(course ? QDialog::Accepted : QDialog::Rejected);
    // The delegate is told first, then the signal is sent. isLocal is false in both uses; a draft
    // is dropped as a null course instead.
    if (ZebCourseEditDelegate *d = m_delegate.get())
        d->courseEditFinished(course, false, isCreate);
    emit editFinished(course, isCreate);
    deleteWhenDone();
}

void ZebCreateLiveViewController::deleteWhenDone()
{
    // Called from both ends, closing and cover upload. Whichever comes last finds both conditions
    // met and releases the form; deleteLater lets the running code return first.
    if (m_closed && !m_coverUploading)
        deleteLater();
}

// ---- Openers ----

void ZebCreateLiveViewController::installOpeners()
{
    ZebCourseSheets::Openers &openers = ZebCourseSheets::openers();
    // The opener installed earlier is copied into the new one and still gets every form kind other
    // than live, so several forms can register one after another.
    auto previous = openers.courseForm;
    openers.courseForm = [previous](ZebCourseSheets::Form form, QWidget *window, const ZebCourseModelPtr &course,
                                    bool isCreate, QObject *lifetime, ZebCourseEditDelegate *delegate) {
        if (form != ZebCourseSheets::Form::live) {
            if (previous)
                previous(form, window, course, isCreate, lifetime, delegate);
            return;
        }
        ZebCourseModelPtr shown = course;
        // With no course given a draft is made. If the cache cannot supply one, no form opens.
        if (!shown) {
            shown = ZNCourseManager::getInstance().createLocalCourse();
            if (!shown)
                return;
            shown->liveType = 1;
        }
        // Nobody keeps this pointer: the form deletes itself through deleteWhenDone. The order of
        // the calls matters, as setCourse already reads the create flag, and open triggers the
        // show event, which needs flag and course.
        auto *sheet = new ZebCreateLiveViewController(window);
        sheet->setIsCreateCourse(isCreate);
        sheet->setDelegate(lifetime, delegate);
        sheet->setCourse(shown);
        sheet->open();
    };
    // Replaced outright, without passing anything to an earlier opener.
    openers.liveTypeChoice = [](QWidget *window) { ZebCreateLiveSelectViewController::present(window); };
}
