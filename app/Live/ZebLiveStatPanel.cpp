/*
 * Builds the statistics sheet and fills it with one request to the service. make creates the
 * panel, lets configureStatViews decide which boxes this user sees, and starts loadLiveStat. The
 * answer arrives later and either writes the labels or calls showEmpty, which swaps the row of
 * boxes for a text. Closing passes through done, which runs dismissBlock before the dialog goes
 * away.
 */
#include "Live/ZebLiveStatPanel.h"

#include "Live/LiveStatInfo.h"
#include "APIHelper/ZNAPIHelper.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Kit/ZebAssets.h"
#include "Shell/ZebShowPrice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stacks a large figure over its caption. The figure's label is handed back through value, a
// reference to the caller's pointer, so the panel can keep it as a member and write the number
// later. The parent owns the box.
QWidget *figureBox(const QString &caption, QLabel *&value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("background-color: #F2F5FC; border-radius: 6px;"));
    box->setMinimumSize(120, 80);
    auto *layout = new QVBoxLayout(box);
    value = new QLabel(QStringLiteral("--"), box);
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignCenter);
    QFont font = value->font();
    font.setPointSize(20);
    font.setBold(true);
    value->setFont(font);
    auto *title = new QLabel(caption, box);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #606266;"));
    layout->addWidget(value);
    layout->addWidget(title);
    return box;
}

} // namespace

ZebLiveStatPanel::ZebLiveStatPanel(QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("直播数据"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("本次直播数据"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    unconfirmedLabel = new QLabel(this);
    unconfirmedLabel->setObjectName(QStringLiteral("unconfirmedLabel"));
    unconfirmedLabel->setTextFormat(Qt::PlainText);
    unconfirmedLabel->setAlignment(Qt::AlignCenter);
    unconfirmedLabel->setWordWrap(true);
    // Dark amber on the sheet's white (5.4:1), the colour of the window's own strip.
    unconfirmedLabel->setStyleSheet(QStringLiteral("color: #B54708;"));
    unconfirmedLabel->hide();
    layout->addWidget(unconfirmedLabel);

    containerStackView = new QWidget(this);
    auto *row = new QHBoxLayout(containerStackView);
    view1 = figureBox(QStringLiteral("报名人数"), peopleLabel, containerStackView);
    view2 = figureBox(QStringLiteral("打赏金额"), prizeLabel, containerStackView);
    view3 = figureBox(QStringLiteral("点赞"), favorLabel, containerStackView);
    view4 = figureBox(QStringLiteral("鲜花"), flowerLabel, containerStackView);
    for (QWidget *box : {view1, view2, view3, view4})
        row->addWidget(box);
    layout->addWidget(containerStackView);

    // A label with a text, kept hidden until showEmpty swaps it in for containerStackView.
    emptyImageView = new QLabel(this);
    emptyImageView->setTextFormat(Qt::PlainText);
    emptyImageView->setAlignment(Qt::AlignCenter);
    emptyImageView->setText(QStringLiteral("暂无数据"));
    emptyImageView->hide();
    layout->addWidget(emptyImageView);

    confirmButton = new QPushButton(QStringLiteral("确定"), this);
    // Enter presses this button; accept then leads to done, and so to dismissBlock.
    confirmButton->setDefault(true);
    connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(confirmButton, 0, Qt::AlignHCenter);
}

// Visibility follows whether a text was given, not what it holds: only nullopt hides the line.
void ZebLiveStatPanel::setUnconfirmed(const std::optional<QString> &text)
{
    unconfirmedLabel->setText(text.value_or(QString()));
    unconfirmedLabel->setVisible(text.has_value());
}

ZebLiveStatPanel *ZebLiveStatPanel::make(const ZebCourseModelPtr &course, QWidget *window)
{
    // The panel deletes itself on close and is a child of window if there is one, so the caller
    // must not delete it or rely on the pointer after closing.
    auto *panel = new ZebLiveStatPanel(window);
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    panel->configureStatViews();
    panel->loadLiveStat(course);
    return panel;
}

void ZebLiveStatPanel::configureStatViews()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    // A missing user or missing classroom info counts as no organisation, so the fuller view needs
    // positive proof.
    const bool organisation = user && user->classroominfo && user->classroominfo->solvaFlag != 0;
    // One switch for three boxes: with solvaFlag 1 and prices shown, all four boxes appear; with
    // solvaFlag 0, or prices off, only enrolments remain.
    const bool hideMoney = !organisation || !showPrice();
    for (QWidget *box : {view2, view3, view4}) {
        if (box)
            box->setHidden(hideMoney);
    }
    if (view1)
        view1->setHidden(false);
}

void ZebLiveStatPanel::loadLiveStat(const ZebCourseModelPtr &course)
{
    // Without a course no request is made and the boxes keep their dashes.
    if (!course)
        return;
    // The user may close the panel before the answer comes, and it is then deleted; both callbacks
    // test this pointer first.
    QPointer<ZebLiveStatPanel> self(this);
    ZNAPIHelper::getLiveStatWithRoomID(
        QString::number(course->roomID),
        [self](const ZNRequestItem &, bool success, const QVariantMap &answer) {
            if (!self)
                return;
            const QVariant v = answer.value(QStringLiteral("v"));
            // toMap on a value that is not a map gives an empty map, so this can run before the
            // types are checked on the next line.
            const QVariant data = v.toMap().value(QStringLiteral("data"));
            if (!success || v.typeId() != QMetaType::QVariantMap || data.typeId() != QMetaType::QVariantMap) {
                self->showEmpty();
                return;
            }
            const LiveStatInfo info = LiveStatInfo::fromMap(data.toMap());
            // Undoes an earlier showEmpty, so a later successful load brings the figures back.
            self->containerStackView->show();
            self->emptyImageView->hide();
            self->peopleLabel->setText(QString::number(info.enrolmentCnt));
            self->prizeLabel->setText(LiveStatInfo::prizeText(info.rewardCnt));
            self->favorLabel->setText(QString::number(info.likeCnt));
            self->flowerLabel->setText(QString::number(info.flowerCnt));
        },
        [self](const ZNRequestItem &) {
            if (self)
                self->showEmpty();
        });
}

void ZebLiveStatPanel::showEmpty()
{
    containerStackView->hide();
    emptyImageView->show();
}

void ZebLiveStatPanel::done(int result)
{
    // The block is moved into a local before it runs, so if it closes the panel again, the nested
    // done finds none and it still runs once. A moved-from std::function has an unspecified state,
    // hence the explicit nullptr.
    if (auto block = std::move(dismissBlock)) {
        dismissBlock = nullptr;
        block();
    }
    QDialog::done(result);
}
