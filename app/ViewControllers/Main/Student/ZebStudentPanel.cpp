/*
 * Loads a course's enrolled students page by page and shows them through a small pool of reused
 * row widgets. setCourse sends the first request; handleAnswer stores the students, switches
 * between list and empty picture, has the rows laid out again, then decides whether to ask for
 * more. m_students holds the loaded students in list order, and a student's position there fixes
 * the row's place in the content widget. m_rows and m_rowIndexes run in parallel and must grow
 * together. Scrolling sends no request: it makes layoutRows hand the rows that left the view to
 * students coming into it.
 */
#include "ZebStudentPanel.h"

#include "StudentResult.h"
#include "ZNAPIHelper.h"
#include "ZNRequestItem.h"
#include "ZebAssets.h"
#include "ZebColors.h"
#include "ZebCourseSheets.h"
#include "ZebStudentCollectionViewItem.h"
#include "ZebToastView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

using Row = ZebStudentCollectionViewItem;

constexpr int kHeaderHeight = 40;
// Eight rows of 56 pixels make 448. The view keeps this height however many students there are,
// and layoutRows and visibleItems calculate with it instead of asking the widget.
constexpr int kListHeight = Row::kHeight * 8;

// Places a title by absolute geometry, as the header has no layout. The 8 pixels taken off the
// width keep a gap before the next column.
QLabel *headerLabel(QWidget *parent, const QString &text, int x, int width)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, 0, width - 8, kHeaderHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: #606266; font-size: 13px; font-weight: bold; }"));
    return label;
}

} // namespace

ZebStudentPanel::ZebStudentPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebStudentPanel"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("headerView"));
    m_headerView->setFixedSize(Row::kWidth, kHeaderHeight);
    // x runs through the left edges of the columns: 20, 240, 390, 520 and 630. The last one ends
    // at 740, which leaves the right margin of 20 within the row width of 760.
    int x = Row::kMargin;
    headerLabel(m_headerView, QStringLiteral("学员"), x, Row::kNickColumn);
    x += Row::kNickColumn;
    headerLabel(m_headerView, QStringLiteral("部门"), x, Row::kDepartmentColumn);
    x += Row::kDepartmentColumn;
    headerLabel(m_headerView, QStringLiteral("手机号"), x, Row::kPhoneColumn);
    x += Row::kPhoneColumn;
    headerLabel(m_headerView, QStringLiteral("直播观看时长"), x, Row::kDurationColumn);
    x += Row::kDurationColumn;
    headerLabel(m_headerView, QStringLiteral("回放观看时长"), x, Row::kDurationColumn);

    m_collectionView = new QScrollArea(this);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size reloadData gives it; a resizable widget would be fitted to the
    // view. The scroll bar's width is added to the view below so that the bar does not cover the
    // last column.
    m_collectionView->setWidgetResizable(false);
    m_collectionView->setFixedSize(Row::kWidth + m_collectionView->verticalScrollBar()->sizeHint().width(), kListHeight);
    m_contentView = new QWidget;
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentView->setFixedSize(Row::kWidth, 0);
    m_collectionView->setWidget(m_contentView);
    // Rows exist for the visible part of the list alone, so a change of the scroll position has to
    // hand them out again or the view would run into blank space.
    connect(m_collectionView->verticalScrollBar(), &QScrollBar::valueChanged, this, &ZebStudentPanel::layoutRows);

    m_emptyImageView = new QLabel(this);
    m_emptyImageView->setObjectName(QStringLiteral("emptyImageView"));
    m_emptyImageView->setAlignment(Qt::AlignCenter);
    m_emptyImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items"))));
    // The picture and text stay hidden until an answer is handled, so a sheet that is still
    // loading does not claim that the course has no students.
    m_emptyImageView->hide();
    m_emptyLabel = new QLabel(QStringLiteral("暂无学员"), this);
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setStyleSheet(QStringLiteral("QLabel { color: #909399; font-size: 14px; }"));
    m_emptyLabel->hide();

    m_confirmButton = new QPushButton(QStringLiteral("确定"), this);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setDefault(true);
    m_confirmButton->setFixedWidth(88);
    connect(m_confirmButton, &QPushButton::clicked, this, &ZebStudentPanel::confirmButtonOnClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(0);
    layout->addWidget(m_headerView);
    layout->addWidget(m_collectionView);
    layout->addStretch();
    layout->addWidget(m_emptyImageView);
    layout->addSpacing(8);
    layout->addWidget(m_emptyLabel);
    layout->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 16, 0, 0);
    bottom->addStretch();
    bottom->addWidget(m_confirmButton);
    layout->addLayout(bottom);
    // The 40 are the layout's left and right margins. The 100 cover its top and bottom margins
    // (36), the 16 above the button and the button itself.
    setFixedSize(m_collectionView->width() + 40, kHeaderHeight + kListHeight + 100);
}

ZebStudentPanel::~ZebStudentPanel() = default;

// The panel has WA_DeleteOnClose and open() does not block, so the returned pointer dangles once
// the sheet is closed; a caller that keeps it should hold it in a QPointer.
ZebStudentPanel *ZebStudentPanel::showStudentPanel(QWidget *window, const ZebCourseModelPtr &course)
{
    if (!course)
        return nullptr;
    QWidget *parent = window ? window->window() : nullptr;
    auto *panel = new ZebStudentPanel(parent);
    panel->setCourse(course);
    if (parent)
        panel->setWindowModality(Qt::WindowModal);
    panel->open();
    return panel;
}

void ZebStudentPanel::installOpener()
{
    ZebCourseSheets::openers().students = [](QWidget *window, const ZebCourseModelPtr &course) {
        // The returned panel can be dropped here because it deletes itself on closing.
        showStudentPanel(window, course);
    };
}

void ZebStudentPanel::setCourse(const ZebCourseModelPtr &course)
{
    m_course = course;
    if (m_course)
        request(0, kFirstPageLimit, Page::first, 0);
}

void ZebStudentPanel::loadStudents(qint64 limit)
{
    // Starts again at 0, so the students already held are fetched once more and replaced. The full
    // limit travels along as the total: for 2500 the pages are 0 to 999, 1000 to 1999 and 2000 to
    // 2499.
    if (m_course)
        request(0, std::min(limit, kPageLimit), Page::rest, limit);
}

void ZebStudentPanel::request(qint64 start, qint64 limit, Page page, qint64 total)
{
    // The sheet may be closed and deleted while the request runs. The callback therefore holds a
    // QPointer, and a late answer finds it null and is dropped. The start, limit and total are
    // captured because handleAnswer needs them to place the page and to work out the next one.
    QPointer<ZebStudentPanel> self(this);
    ZNAPIHelper::getCourseEnrollList(
        QString::number(m_course->roomID), start, limit,
        [self, start, limit, page, total](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (self)
                self->handleAnswer(success, message, start, limit, page, total);
        },
        // A time-out leaves the sheet as it is.
        [](const ZNRequestItem &) {});
}

void ZebStudentPanel::handleAnswer(bool success, const QVariantMap &message, qint64 start, qint64 limit, Page page,
                                   qint64 total)
{
    // A refused request is no empty class: what the sheet shows stays, and the user is told.
    if (!success) {
        showMessage(this, kLoadFailedMessage, false, 3);
        emit answerHandled();
        return;
    }
    const QVariant v = message.value(QStringLiteral("v"));
    // A successful answer without a map under "v" leaves the rows as they are and ends the paging,
    // without a toast.
    if (v.typeId() != QMetaType::QVariantMap) {
        emit answerHandled();
        return;
    }
    const StudentResult result = StudentResult::fromJson(v.toMap());
    // A page after the first one adds to the rows; the others replace them.
    const qsizetype received = result.data.list.size();
    // A later page is added only if it continues exactly where the held rows end. With 10 rows
    // held, a page that starts at 1000 matches neither branch and is ignored, so no gap or
    // misplaced student enters the list.
    if (start > 0 && start == m_students.size())
        m_students += result.data.list;
    else if (start == 0)
        m_students = result.data.list;
    updateEmptyState();
    reloadData();
    emit answerHandled();
    // The first answer tells how many there are in all; the rest is asked for in pages of at
    // most kPageLimit, each from where the rows held end. A page shorter than asked, or the
    // total reached, ends it: a service that keeps promising more cannot keep the sheet asking.
    if (page == Page::first) {
        // With 10 rows held and a total of 25, all 25 are asked for; with a total of 10 or less
        // the first answer is enough.
        if (m_students.size() < result.total)
            loadStudents(result.total);
        return;
    }
    const qint64 held = m_students.size();
    // The last test also stops after a page that was not added: with 10 rows held, a page of 1000
    // from position 1000 gives 10 against 2000. A page that was added passes it, such as 1000 held
    // after 1000 received from 0.
    if (received < limit || held >= total || held != start + received)
        return;
    request(held, std::min(kPageLimit, total - held), Page::rest, total);
}

void ZebStudentPanel::updateEmptyState()
{
    const bool empty = m_students.isEmpty();
    m_headerView->setVisible(!empty);
    m_collectionView->setVisible(!empty);
    m_emptyImageView->setVisible(empty);
    m_emptyLabel->setVisible(empty);
    if (!empty) {
        if (const auto colour = hexColor(QStringLiteral("#F2F5FC"))) {
            m_headerView->setAutoFillBackground(true);
            QPalette palette = m_headerView->palette();
            palette.setColor(QPalette::Window, *colour);
            m_headerView->setPalette(palette);
        }
    }
}

void ZebStudentPanel::reloadData()
{
    // The height stands for the whole list so that the scroll bar has its true range. It is capped
    // at Qt's largest widget size, 16777215 pixels, which is room for 299593 full rows. A shorter
    // content can move the scroll bar and so run layoutRows with the old indexes; clearing them
    // and laying out again afterwards puts that right.
    m_contentView->setFixedSize(Row::kWidth,
                                int(std::min<qint64>(m_students.size() * qint64(Row::kHeight), QWIDGETSIZE_MAX)));
    // Every row shows its student again, whatever it showed before.
    m_rowIndexes.fill(-1);
    layoutRows();
}

// Moves the row pool over the students now in view. At scroll position 100 the first index is 1,
// and the ten rows from 1 to 10 span pixels 56 to 616, which covers the view from 100 to 548.
void ZebStudentPanel::layoutRows()
{
    const int top = m_collectionView->verticalScrollBar()->value();
    const int first = top / Row::kHeight;
    // The list has a fixed height: this many rows cover it at any scroll position.
    const int needed = kListHeight / Row::kHeight + 2;
    while (m_rows.size() < needed) {
        m_rows.append(new Row(m_contentView));
        m_rowIndexes.append(-1);
    }
    // A row whose student is still in view keeps it; the others take the positions left.
    QList<bool> placed(needed, false);
    QList<int> freeRows;
    // Scrolling from index 0 to 1 leaves nine rows untouched. The row that showed student 0 is
    // freed and takes student 10, so a small step costs one setInfo call.
    for (int r = 0; r < m_rows.size(); ++r) {
        const int index = m_rowIndexes.at(r);
        if (index >= first && index < first + needed && index < m_students.size())
            placed[index - first] = true;
        else
            freeRows.append(r);
    }
    for (int slot = 0; slot < needed; ++slot) {
        const int index = first + slot;
        if (placed.at(slot) || index >= m_students.size() || freeRows.isEmpty())
            continue;
        const int r = freeRows.takeFirst();
        m_rowIndexes[r] = index;
        m_rows.at(r)->setInfo(m_students.at(index));
    }
    // With three students, seven of the ten rows are left over. They are hidden and marked -1 so
    // that the steps below and visibleItems pass them by.
    for (int r : std::as_const(freeRows)) {
        m_rowIndexes[r] = -1;
        m_rows.at(r)->hide();
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        const int index = m_rowIndexes.at(r);
        if (index < 0)
            continue;
        // The position is in content coordinates, so the scroll area moves the row along by
        // itself. show() is needed for new rows and for those hidden earlier, as a child added to
        // a visible parent stays hidden until shown.
        m_rows.at(r)->move(0, index * Row::kHeight);
        m_rows.at(r)->show();
    }
}

QList<ZebStudentCollectionViewItem *> ZebStudentPanel::visibleItems() const
{
    QList<std::pair<int, Row *>> shown;
    const int top = m_collectionView->verticalScrollBar()->value();
    const int bottom = top + kListHeight;
    for (int r = 0; r < m_rows.size(); ++r) {
        const int index = m_rowIndexes.at(r);
        // The pool reaches beyond the view, so rows are tested by their pixels. A partly visible
        // row counts, one that merely touches an edge does not: at scroll position 56, row 0 ends
        // at 56 and is left out.
        if (index >= 0 && (index + 1) * Row::kHeight > top && index * Row::kHeight < bottom)
            shown.append({index, m_rows.at(r)});
    }
    // Reuse mixes up the order of the pool, so the rows are sorted by student index to run from
    // top to bottom.
    std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Row *> rows;
    for (const auto &[index, row] : shown)
        rows.append(row);
    return rows;
}

void ZebStudentPanel::scrollToItem(int index)
{
    // Aims at the row's middle with half a row as margin, which brings in the full height: for
    // index 10 that is 588 plus and minus 28, or 560 to 616.
    m_collectionView->ensureVisible(0, index * Row::kHeight + Row::kHeight / 2, 0, Row::kHeight / 2);
}

void ZebStudentPanel::confirmButtonOnClicked()
{
    accept();
}
