/*
 * Builds the students sheet and loads its rows page by page. setCourse() sends a small first
 * request; handleAnswer() puts the rows in the model, switches between table and empty picture,
 * and uses the reported total to decide whether to load the rest. Each further page is requested
 * only after the one before it has been handled, so the model's row count tells where the next one
 * starts. Answers may come after the sheet is closed, so the callbacks hold it through a QPointer.
 */
#include "Main/Students/ZebStudentPanel.h"

#include "Main/Students/StudentResult.h"
#include "APIHelper/ZNAPIHelper.h"
#include "WebSocketMgr/ZNRequestItem.h"
#include "Kit/ZebAssets.h"
#include "Main/Students/StudentListModel.h"
#include "Shell/ZebCourseSheets.h"
#include "Main/Students/ZebStudentCollectionViewItem.h"
#include "Kit/ZebToastView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

using Row = ZebStudentCollectionViewItem;

constexpr int kHeaderHeight = 40;
// The table is 40 + 8 * 56 = 488 high; further rows are reached by scrolling.
constexpr int kVisibleRows = 8;

} // namespace

ZebStudentPanel::ZebStudentPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebStudentPanel"));
    // The panel deletes itself when it is closed, so callers must not keep a plain pointer to it
    // beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_model = new StudentListModel(this);
    m_collectionView = new QTableView(this);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(new Row(m_collectionView));
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setShowGrid(false);
    m_collectionView->setWordWrap(false);
    m_collectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_collectionView->setFocusPolicy(Qt::NoFocus);
    m_collectionView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_collectionView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bar is always shown because the table's fixed width below reserves room for it;
    // the columns keep their 720 whatever the number of rows.
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_collectionView->setStyleSheet(QStringLiteral("QTableView { background: #FFFFFF; font-size: 13px; }"
                                                   "QHeaderView::section { background: #F2F5FC; color: #606266;"
                                                   " font-size: 13px; font-weight: bold; border: none;"
                                                   " padding-left: 4px; }"));
    m_collectionView->verticalHeader()->hide();
    // Fixed sections take the default size set next, so row heights do not depend on the contents.
    m_collectionView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_collectionView->verticalHeader()->setDefaultSectionSize(Row::kHeight);
    QHeaderView *header = m_collectionView->horizontalHeader();
    header->setObjectName(QStringLiteral("headerView"));
    header->setFixedHeight(kHeaderHeight);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    // The widths follow the order of StudentListModel's columns, with the duration width given
    // twice for live and replay; a new column needs its width here and in kWidth.
    int column = 0;
    for (int width : {Row::kNickColumn, Row::kDepartmentColumn, Row::kPhoneColumn, Row::kDurationColumn,
                      Row::kDurationColumn})
        header->resizeSection(column++, width);
    m_collectionView->setFixedSize(Row::kWidth + m_collectionView->verticalScrollBar()->sizeHint().width(),
                                   kHeaderHeight + kVisibleRows * Row::kHeight);

    m_emptyImageView = new QLabel(this);
    m_emptyImageView->setObjectName(QStringLiteral("emptyImageView"));
    m_emptyImageView->setAlignment(Qt::AlignCenter);
    m_emptyImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items"))));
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
    layout->addWidget(m_collectionView);
    // This stretch and the one after the label centre the empty picture and text in the space the
    // hidden table leaves.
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
    // The 40 is the left and right margins of 20 each. Of the 100, 20 + 16 are the outer margins
    // and 16 the gap above the button, which leaves 48 for the button's row.
    setFixedSize(m_collectionView->width() + 40, m_collectionView->height() + 100);
}

ZebStudentPanel::~ZebStudentPanel() = default;

ZebStudentPanel *ZebStudentPanel::showStudentPanel(QWidget *window, const ZebCourseModelPtr &course)
{
    if (!course)
        return nullptr;
    // Any widget inside a window may be passed; its top-level window becomes the parent, so the
    // modality covers that whole window.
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
    // Replaces whatever opener was set before. The returned panel can be dropped because it
    // deletes itself.
    ZebCourseSheets::openers().students = [](QWidget *window, const ZebCourseModelPtr &course) {
        showStudentPanel(window, course);
    };
}

void ZebStudentPanel::setCourse(const ZebCourseModelPtr &course)
{
    m_course = course;
    // The total is not known yet, so 0 is passed; handleAnswer() does not use it for a first page.
    if (m_course)
        request(0, kFirstPageLimit, Page::first, 0);
}

void ZebStudentPanel::loadStudents(qint64 limit)
{
    // Starts again at 0, so the first answer replaces the rows shown instead of adding to them.
    // With limit 2500 this asks for 1000 students and passes 2500 on as the total to reach.
    if (m_course)
        request(0, std::min(limit, kPageLimit), Page::rest, limit);
}

void ZebStudentPanel::request(qint64 start, qint64 limit, Page page, qint64 total)
{
    // The panel can be deleted while the request is under way; the pointer then becomes null and
    // the answer is dropped. The start, limit and total are captured so that the answer is judged
    // by the request it belongs to. Callers must have checked m_course, which is used here without
    // a test.
    QPointer<ZebStudentPanel> self(this);
    ZNAPIHelper::getCourseEnrollList(
        QString::number(m_course->roomID), start, limit,
        [self, start, limit, page, total](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (self)
                self->handleAnswer(success, message, start, limit, page, total);
        },
        // A time-out leaves the rows as they are and says so.
        [self](const ZNRequestItem &) {
            if (!self)
                return;
            showMessage(self.data(), kLoadFailedMessage + QStringLiteral("：") + TimeOutPrompt, false, 3);
            emit self->answerHandled();
        });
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
    // An answer whose "v" is not an object cannot be read; without this test it would turn into an
    // empty result and wipe the rows shown.
    if (v.typeId() != QMetaType::QVariantMap) {
        showMessage(this, kLoadFailedMessage, false, 3);
        emit answerHandled();
        return;
    }
    const StudentResult result = StudentResult::fromJson(v.toMap());
    // A page after the first one adds to the rows; the others replace them.
    const qsizetype received = result.data.list.size();
    // A later page is added only if it starts right where the rows end. If another load has
    // replaced the rows meanwhile, the page fits nowhere and is left out.
    if (start > 0 && start == m_model->rowCount())
        m_model->appendStudents(result.data.list);
    else if (start == 0)
        m_model->setStudents(result.data.list);
    updateEmptyState();
    // Emitted once per answer and before the next page is requested, so a listener may see only
    // part of a long list.
    emit answerHandled();
    // The first answer tells how many there are in all; the rest is asked for in pages of at
    // most kPageLimit, each from where the rows held end. A page shorter than asked, or the
    // total reached, ends it: a service that keeps promising more cannot keep the sheet asking.
    if (page == Page::first) {
        // With 10 rows held and a total of 2500 the whole list is loaded anew from 0; with a total
        // of 10 or less nothing more is asked.
        if (m_model->rowCount() < result.total)
            loadStudents(result.total);
        return;
    }
    const qint64 held = m_model->rowCount();
    // The last test stops a chain whose page was not added: start 1000 with 1000 received should
    // leave 2000 rows, and any other number means that the rows belong to another load.
    if (received < limit || held >= total || held != start + received)
        return;
    // For a total of 2500 the requests are 0 to 999, 1000 to 1999 and then 2000 with a limit of
    // 500.
    request(held, std::min(kPageLimit, total - held), Page::rest, total);
}

void ZebStudentPanel::updateEmptyState()
{
    const bool empty = m_model->rowCount() == 0;
    m_collectionView->setVisible(!empty);
    m_emptyImageView->setVisible(empty);
    m_emptyLabel->setVisible(empty);
}

const QList<StudentInfo> &ZebStudentPanel::students() const
{
    return m_model->students();
}

QHeaderView *ZebStudentPanel::headerView() const
{
    return m_collectionView->horizontalHeader();
}

QList<int> ZebStudentPanel::visibleRows() const
{
    QList<int> rows;
    const int first = m_collectionView->rowAt(0);
    // rowAt() gives -1 when no row lies at the top edge, as in an empty table.
    if (first < 0)
        return rows;
    int last = m_collectionView->rowAt(m_collectionView->viewport()->height() - 1);
    // Here -1 means that the rows end above the bottom edge, so the last row of the model is the
    // last one in view.
    if (last < 0)
        last = m_model->rowCount() - 1;
    for (int row = first; row <= last; ++row)
        rows.append(row);
    return rows;
}

void ZebStudentPanel::scrollToItem(int index)
{
    m_collectionView->scrollTo(m_model->index(index, 0));
}

void ZebStudentPanel::confirmButtonOnClicked()
{
    // Closing through accept() also deletes the panel, because of WA_DeleteOnClose.
    accept();
}
