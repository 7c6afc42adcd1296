/*
 * Shows a course's replays as a paged grid of cells in a dialog. loadData() asks for the first
 * page only, displays it, and calls loadAllReplays() for the complete list when the reported total
 * is larger. Paging is then local: m_currentPage and m_replayInfoList decide the arrows, the dots
 * and the cells, so each change to either must be followed by a refresh of these. Answers arrive
 * asynchronously and reach the panel through a QPointer, since it may have been closed meanwhile.
 * A failed load leaves the earlier list in place.
 */
#include "Replays/ReplayListPanel.h"

#include "Common/NotificationCenter.h"
#include "Shell/ZebNotificationNames.h"
#include "Replays/ReplayCollectionViewItem.h"
#include "Replays/ReplayInfoArray.h"
#include "APIHelper/ZNAPIHelper.h"
#include "WebSocketMgr/ZNRequestItem.h"
#include "Kit/ZebAssets.h"
#include "Shell/ZebCourseSheets.h"
#include "Kit/ZebLoadingView.h"
#include "Replays/ZebPageControlView.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Cell placement and the grid's fixed width both depend on this.
constexpr int kColumns = 4;

// "total" of an answer: a number as it is, a decimal text parsed, anything else 0.
qint64 totalOf(const QVariantMap &v)
{
    // A missing key gives an invalid variant, which ends in the default branch as 0. For text, "
    // 12 " gives 12 and "12a" gives 0.
    const QVariant total = v.value(QStringLiteral("total"));
    switch (total.typeId()) {
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = total.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return total.toLongLong();
    default:
        return 0;
    }
}

// The replays of an answer's "v", or none when the answer is not one to show.
std::optional<QList<ReplayInfoPtr>> replaysOf(bool success, const QVariantMap &message, QVariantMap *vOut = nullptr)
{
    // A missing or non-object "v" counts as a refusal, even if the request itself succeeded. An
    // object with no replays gives an empty list instead, which the panel shows as "none" and not
    // as a failure.
    const QVariant v = message.value(QStringLiteral("v"));
    if (!success || v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // Written only after the check above, so on a refusal the caller's map stays untouched.
    if (vOut)
        *vOut = v.toMap();
    const ReplayInfoArray array = ReplayInfoArray::fromJson(v.toMap());
    QList<ReplayInfoPtr> list;
    list.reserve(array.data.size());
    // Each replay gets its own shared object, so a holder of one keeps it alive after the panel
    // replaces its list.
    for (const ReplayInfo &info : array.data)
        list.append(std::make_shared<ReplayInfo>(info));
    return list;
}

// The reason a refused answer gives, if any.
QString reasonOf(const QVariantMap &message)
{
    const QVariant v = message.value(QStringLiteral("v"));
    if (v.typeId() != QMetaType::QVariantMap)
        return {};
    // Only a text is taken as the reason; with an empty result failureText() falls back to its
    // general wording.
    const QVariant err = v.toMap().value(QStringLiteral("err"));
    return err.typeId() == QMetaType::QString ? err.toString().trimmed() : QString();
}

QPushButton *arrowButton(QWidget *parent, const QString &text, const QString &name)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(32, 64);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #909399; font-size: 28px; }"
                                         "QPushButton:hover { color: #516F9C; }"));
    return button;
}

} // namespace

// Builds the whole widget tree once, with the grid, placeholder, failure line and arrows hidden
// until an answer decides which to show. Nothing is loaded here, because the course is set
// afterwards.
ReplayListPanel::ReplayListPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReplayListPanel"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_titleLabel = new QLabel(QStringLiteral("回放列表"), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);

    m_topLine = new QFrame(this);
    m_topLine->setObjectName(QStringLiteral("topLine"));
    m_topLine->setFrameShape(QFrame::HLine);
    m_topLine->setStyleSheet(QStringLiteral("color: #E4E7ED;"));
    m_topLine->hide();

    m_collectionView = new QWidget(this);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    auto *grid = new QGridLayout(m_collectionView);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(16);
    // The cells are created once and refilled on each page change. They fill row by row: i = 5
    // lands in row 1, column 1.
    for (int i = 0; i < kPageSize; ++i) {
        auto *item = new ReplayCollectionViewItem(m_collectionView);
        // A short last page keeps its cells where a full page has them.
        QSizePolicy policy = item->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        item->setSizePolicy(policy);
        item->hide();
        grid->addWidget(item, i / kColumns, i % kColumns);
        m_items.append(item);
    }
    // Three 20-pixel gaps lie between four columns and one 16-pixel gap between two rows, matching
    // the grid spacings above. The 2 presumes that kPageSize needs no more than two rows, so
    // change them together.
    m_collectionView->setFixedSize(kColumns * ReplayCollectionViewItem::kWidth + (kColumns - 1) * 20,
                                   2 * ReplayCollectionViewItem::kHeight + 16);
    m_collectionView->hide();

    m_placeholderImageView = new QLabel(this);
    m_placeholderImageView->setObjectName(QStringLiteral("placeholderImageView"));
    m_placeholderImageView->setAlignment(Qt::AlignCenter);
    m_placeholderImageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items"))));
    m_placeholderImageView->hide();

    m_failedView = new QWidget(this);
    m_failedView->setObjectName(QStringLiteral("failedView"));
    auto *failedRow = new QHBoxLayout(m_failedView);
    failedRow->setContentsMargins(0, 0, 0, 0);
    failedRow->addStretch();
    m_failedLabel = new QLabel(m_failedView);
    m_failedLabel->setObjectName(QStringLiteral("failedLabel"));
    m_failedLabel->setTextFormat(Qt::PlainText);
    m_failedLabel->setStyleSheet(QStringLiteral("color: #F56C6C; font-size: 13px;"));
    m_retryButton = new QPushButton(QStringLiteral("重试"), m_failedView);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    // Buttons in a QDialog are auto-default unless told otherwise; this keeps the retry button
    // from taking Enter away from the finish button when it has the focus.
    m_retryButton->setAutoDefault(false);
    m_retryButton->setCursor(Qt::PointingHandCursor);
    failedRow->addWidget(m_failedLabel);
    failedRow->addWidget(m_retryButton);
    failedRow->addStretch();
    m_failedView->hide();
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        // Hidden at once, so that the old message does not stay beside the spinner and a second
        // click cannot start another load.
        m_failedView->hide();
        loadData();
    });

    m_leftButton = arrowButton(this, QStringLiteral("‹"), QStringLiteral("leftButton"));
    m_rightButton = arrowButton(this, QStringLiteral("›"), QStringLiteral("rightButton"));
    m_leftButton->hide();
    m_rightButton->hide();
    connect(m_leftButton, &QPushButton::clicked, this, &ReplayListPanel::left);
    connect(m_rightButton, &QPushButton::clicked, this, &ReplayListPanel::right);

    m_pageControlView = new ZebPageControlView(this);
    m_pageControlView->hide();

    m_finishButton = new QPushButton(QStringLiteral("完成"), this);
    m_finishButton->setObjectName(QStringLiteral("finishButton"));
    m_finishButton->setDefault(true);
    connect(m_finishButton, &QPushButton::clicked, this, &ReplayListPanel::onFinish);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_topLine);
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_leftButton);
    middle->addStretch();
    middle->addWidget(m_collectionView);
    middle->addWidget(m_placeholderImageView);
    middle->addStretch();
    middle->addWidget(m_rightButton);
    layout->addLayout(middle, 1);
    layout->addWidget(m_failedView);
    layout->addWidget(m_pageControlView);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_finishButton);
    layout->addLayout(bottom);
    // The width adds the two 32-pixel arrows, the left and right margins of 24 each, and 24 to
    // spare.
    setFixedSize(m_collectionView->width() + 2 * 32 + 48 + 24, m_collectionView->height() + 150);

    // The spinner floats above the layout and is centred by hand, so it has to come after
    // setFixedSize() has settled the width and height.
    m_loadingIndicator = new ZebLoadingView(QRect(0, 0, 80, 80), this);
    m_loadingIndicator->move((width() - 80) / 2, (height() - 80) / 2);
}

ReplayListPanel::~ReplayListPanel()
{
    // Undoes the registration made in showReplayListPanel(), where the panel is the observer key.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Creates a new panel on each call and returns null without a course. The panel deletes itself on
// closing, so callers should not keep a raw pointer to it.
ReplayListPanel *ReplayListPanel::showReplayListPanel(QWidget *window, const ZebCourseModelPtr &course)
{
    if (!course)
        return nullptr;
    QWidget *parent = window ? window->window() : nullptr;
    auto *panel = new ReplayListPanel(parent);
    // loadData() does nothing without a course, hence this order.
    panel->setCourse(course);
    panel->loadData();
    QPointer<ReplayListPanel> self(panel);
    // A reload request repeats the first-page load and so brings the user back to page 1.
    NotificationCenter::defaultCenter().addObserver(panel, ZebNotificationReplayListShouldReload, [self](const QVariantMap &) {
        if (self)
            self->loadData();
    });
    if (parent)
        panel->setWindowModality(Qt::WindowModal);
    // open() returns at once instead of running a nested event loop as exec() would.
    panel->open();
    return panel;
}

void ReplayListPanel::installOpener()
{
    // Lets code that knows only ZebCourseSheets open this panel. The returned pointer can be
    // dropped because the panel manages its own lifetime.
    ZebCourseSheets::openers().replayList = [](QWidget *window, const ZebCourseModelPtr &course) {
        showReplayListPanel(window, course);
    };
}

// m_loading counts the requests under way, and only the step from 0 to 1 starts the animation. Two
// overlapping loads go 1, 2, 1, 0, so the spinner stays until the last one ends. Each call needs
// exactly one stopSpinner(), from either the answer or the timeout callback.
void ReplayListPanel::startSpinner()
{
    if (m_loading++ == 0) {
        m_loadingIndicator->raise();
        m_loadingIndicator->startLoading(std::nullopt, QColor(0x6F, 0x8E, 0xEB), Qt::transparent);
    }
}

void ReplayListPanel::stopSpinner()
{
    // The first test keeps the count from going below zero, which would make a later start miss
    // its 0.
    if (m_loading > 0 && --m_loading == 0)
        m_loadingIndicator->stopLoading();
}

void ReplayListPanel::loadData()
{
    if (!m_course)
        return;
    startSpinner();
    // The callback holds this copy, so the follow-up request concerns the course this answer
    // belongs to, even if m_course is changed while waiting.
    const ZebCourseModelPtr course = m_course;
    QPointer<ReplayListPanel> self(this);
    ZNAPIHelper::getReplayVideoList(
        QString::number(course->roomID), 1, kPageSize,
        [self, course](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            // Comes before the result is examined, so that the refusal path also balances
            // startSpinner().
            self->stopSpinner();
            QVariantMap v;
            const auto list = replaysOf(success, message, &v);
            if (!list) {
                self->showFailure(false, reasonOf(message));
                return;
            }
            self->m_failedView->hide();
            // The list is replaced before reloadPageControl(), which derives the number of dots
            // from its size.
            self->m_replayInfoList = *list;
            self->reloadPageControl();
            self->m_currentPage = 1;
            // reloadPageControl() set the arrows using the previous page number, so they are
            // worked out again now that the page is 1.
            self->updatePageButtons();
            self->m_pageControlView->setCurrent(1);
            self->m_pageControlView->updateDotColors();
            if (!self->m_replayInfoList.isEmpty()) {
                self->m_placeholderImageView->hide();
                self->m_collectionView->show();
                self->m_topLine->show();
            } else {
                self->showEmpty(true);
            }
            // Needed for an empty list too: it hides the cells left from an earlier load.
            self->reloadCollectionView();
            const qint64 total = totalOf(v);
            self->m_titleLabel->setText(QStringLiteral("回放列表(%1)").arg(total));
            emit self->listLoaded();
            // The total is the service's count, not the size of the list just received. With a
            // page size of 8, a total of 8 is complete already, while 9 triggers the second
            // request.
            if (total > kPageSize)
                self->loadAllReplays(course, total);
        },
        [self](const ZNRequestItem &) {
            if (!self)
                return;
            self->stopSpinner();
            self->showFailure(true, QString());
        });
}

// Fetches everything as a single page of `total` entries and replaces the first-page list with it.
// The current page is kept, and the title keeps the total from the first answer. If this fails,
// the first page remains usable and the failure line says that older data is shown.
void ReplayListPanel::loadAllReplays(const ZebCourseModelPtr &course, qint64 total)
{
    if (!course)
        return;
    startSpinner();
    QPointer<ReplayListPanel> self(this);
    ZNAPIHelper::getReplayVideoList(
        QString::number(course->roomID), 1, total,
        [self](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            self->stopSpinner();
            const auto list = replaysOf(success, message);
            if (!list) {
                self->showFailure(false, reasonOf(message));
                return;
            }
            self->m_replayInfoList = *list;
            // The longer list is what makes the right arrow and the further dots appear.
            self->reloadPageControl();
            self->reloadCollectionView();
            emit self->listLoaded();
        },
        [self](const ZNRequestItem &) {
            if (!self)
                return;
            self->stopSpinner();
            self->showFailure(true, QString());
        });
}

// A timeout takes precedence over a reason. The suffix is added to any of the three wordings when
// earlier replays are still on screen.
QString ReplayListPanel::failureText(bool timedOut, const QString &reason, bool kept)
{
    QString text = timedOut ? QStringLiteral("回放列表加载超时")
                            : reason.isEmpty() ? QStringLiteral("回放列表加载失败")
                                               : QStringLiteral("回放列表加载失败：%1").arg(reason);
    if (kept)
        text += QStringLiteral("，显示的是上次加载的回放");
    return text;
}

void ReplayListPanel::showFailure(bool timedOut, const QString &reason)
{
    // A failed load never clears the list, so a non-empty one means that replays from an earlier
    // answer are still displayed.
    const bool kept = !m_replayInfoList.isEmpty();
    m_failedLabel->setText(failureText(timedOut, reason, kept));
    // Without replays on show the line stands alone: the "no replay" picture would say the
    // course has none.
    if (!kept) {
        m_placeholderImageView->hide();
        m_collectionView->hide();
        m_topLine->hide();
    }
    m_failedView->show();
    emit listFailed();
}

// The right arrow shows while entries remain beyond the current page: with 17 replays and a page
// size of 8, pages 1 and 2 have it (8 < 17, 16 < 17) and page 3 does not. The product is formed in
// 64 bits to avoid int overflow.
void ReplayListPanel::updatePageButtons()
{
    m_leftButton->setVisible(m_currentPage != 1);
    m_rightButton->setVisible(qint64(m_currentPage) * kPageSize < m_replayInfoList.size());
}

// Switches between the picture and the grid. Arrows are only hidden here; showing them is left to
// updatePageButtons().
void ReplayListPanel::showEmpty(bool empty)
{
    m_placeholderImageView->setVisible(empty);
    m_collectionView->setVisible(!empty);
    m_topLine->setVisible(!empty);
    if (empty) {
        m_leftButton->hide();
        m_rightButton->hide();
    }
}

void ReplayListPanel::reloadPageControl()
{
    updatePageButtons();
    // Rounds up to whole pages: for a page size of 8, 17 replays give (17 + 7) / 8 = 3 and an
    // empty list gives 0. The total is set before the dots are rebuilt.
    m_pageControlView->setTotal(int((m_replayInfoList.size() + kPageSize - 1) / kPageSize));
    m_pageControlView->reloadDots();
}

// Relies on the arrow being hidden on page 1 to keep the page number at 1 or more. The number
// changes first because the calls after it all read it.
void ReplayListPanel::left()
{
    --m_currentPage;
    updatePageButtons();
    m_pageControlView->setCurrent(m_currentPage);
    m_pageControlView->updateDotColors();
    reloadCollectionView();
}

// The counterpart of left(); updatePageButtons() hides this arrow on the last page, which bounds
// the increment.
void ReplayListPanel::right()
{
    ++m_currentPage;
    updatePageButtons();
    m_pageControlView->setCurrent(m_currentPage);
    m_pageControlView->updateDotColors();
    reloadCollectionView();
}

void ReplayListPanel::onFinish()
{
    close();
}

// A page followed by more entries is full; otherwise the rest is counted. With 17 replays and a
// page size of 8, page 3 holds 17 - 16 = 1. The lower bound of 0 covers a page past the end, as
// when a reload returns a shorter list: 5 replays on page 2 would give -3.
int ReplayListPanel::numberOfItems() const
{
    const qint64 count = m_replayInfoList.size();
    if (qint64(m_currentPage) * kPageSize < count)
        return kPageSize;
    return int(std::max<qint64>(0, count - qint64(m_currentPage - 1) * kPageSize));
}

QList<ReplayCollectionViewItem *> ReplayListPanel::visibleItems() const
{
    // Cells are filled from the front, so the shown ones are always the first numberOfItems() of
    // m_items.
    return m_items.mid(0, numberOfItems());
}

// Maps the cells to the current page's part of the list; with a page size of 8, cell 0 of page 3
// takes entry 16. It must run after each change of the page or the list.
void ReplayListPanel::reloadCollectionView()
{
    const int count = numberOfItems();
    for (int i = 0; i < m_items.size(); ++i) {
        ReplayCollectionViewItem *item = m_items.at(i);
        const qint64 index = qint64(m_currentPage - 1) * kPageSize + i;
        if (i < count && index >= 0 && index < m_replayInfoList.size()) {
            item->setInfo(m_replayInfoList.at(index));
            // setInfo() comes first so that the refresh works from the new replay, and the cell is
            // shown only after both.
            item->reloadInfo();
            item->show();
        } else {
            item->hide();
        }
    }
}
