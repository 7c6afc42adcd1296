/*
 * Shows one teacher as a row of a list: avatar, nick over phone, role, stage status and an action
 * button. The constructor builds the widgets once, and updateUI fills them from m_teacher and
 * m_stage, with the static functions turning role and stage into texts and a colour. The widgets
 * hold copies, so a change to either member shows only after another updateUI. A click changes
 * nothing in the row itself; it passes the teacher to the actionHanler callback.
 */
#include "Live/ZebCourseUserListItem.h"

#include "Kit/ZebColors.h"
#include "Kit/ZebVectorImageView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps a nick such as "<b>Li</b>" as typed instead of rendering it as markup. The
// colour sits in the label's own style sheet, so a later palette change would not recolour it.
QLabel *makeLabel(QWidget *parent, int px, const char *color)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = label->font();
    font.setPixelSize(px);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
    return label;
}

// Sets the three text roles together, so one call serves both labels and buttons. A string that
// hexColor can't read falls back to #516F9C, the colour statusColor gives for none.
void setForeground(QWidget *widget, const QString &hex)
{
    const QColor color = hexColor(hex).value_or(QColor(0x51, 0x6F, 0x9C));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

ZebCourseUserListItem::ZebCourseUserListItem(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);

    m_iconImageView = new ZebVectorImageView(QRect(0, 0, 44, 44), this);
    m_iconImageView->setFixedSize(44, 44);
    // Paints the grey Window colour set below behind whatever the view draws.
    m_iconImageView->setAutoFillBackground(true);
    QPalette avatar = m_iconImageView->palette();
    avatar.setColor(QPalette::Window, QColor(0xE4, 0xE7, 0xED));
    m_iconImageView->setPalette(avatar);
    // A radius of half the side: a round avatar.
    m_iconImageView->setMask(QRegion(0, 0, 44, 44, QRegion::Ellipse));

    m_nickLabel = makeLabel(this, 14, "#303033");
    m_accountLabel = makeLabel(this, 12, "#909399");
    m_roleLabel = makeLabel(this, 13, "#606266");
    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_actionButton = new QPushButton(this);
    m_actionButton->setFlat(true);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_actionButton, &QPushButton::clicked, this, &ZebCourseUserListItem::onAction);

    m_gapView = new QWidget(this);
    m_gapView->setFixedWidth(12);
    m_bottomLine = new QFrame(this);
    m_bottomLine->setFrameShape(QFrame::HLine);
    m_bottomLine->setStyleSheet(QStringLiteral("color: #EBEEF5;"));

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1);
    names->addWidget(m_nickLabel);
    names->addWidget(m_accountLabel);
    names->addStretch(1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->addWidget(m_iconImageView);
    row->addWidget(m_gapView);
    // Spare width is shared 3:2:2 between names, role and status as far as their size hints allow:
    // 700 px become 300, 200 and 200. An empty status keeps its share, so the button stays at the
    // right edge.
    row->addLayout(names, 3);
    row->addWidget(m_roleLabel, 2);
    row->addWidget(m_statusLabel, 2);
    row->addWidget(m_actionButton, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // With no margins here the bottom line runs the full width, while the row above is inset by 20
    // px on both sides.
    column->setSpacing(0);
    column->addLayout(row, 1);
    column->addWidget(m_bottomLine);
    // Must stay last, since it writes to the widgets created above.
    updateUI();
}

// Blank for a missing role and for a value outside the three cases.
QString ZebCourseUserListItem::roleText(const std::optional<ZebPlayerTeacherRole> &role)
{
    if (!role)
        return QString();
    switch (*role) {
    case ZebPlayerTeacherRole::creater:
        return QStringLiteral("创建者");
    case ZebPlayerTeacherRole::teacher:
        return QStringLiteral("主讲人");
    case ZebPlayerTeacherRole::host:
        return QStringLiteral("主持人");
    }
    return QString();
}

QString ZebCourseUserListItem::statusText(ZebPlayerTeacherActStatus status)
{
    switch (status) {
    case ZebPlayerTeacherActStatus::invite:
        return QStringLiteral("上台中...");
    case ZebPlayerTeacherActStatus::living:
        return QStringLiteral("已上台");
    case ZebPlayerTeacherActStatus::none:
        break;
    }
    return QString();
}

// Both invite and living give red; only none gives blue.
QString ZebCourseUserListItem::statusColor(ZebPlayerTeacherActStatus status)
{
    return status == ZebPlayerTeacherActStatus::none ? QStringLiteral("#516F9C") : QStringLiteral("#FF2600");
}

// The title names what a click asks for, not the present state: at invite the status reads
// "上台中..." while the button offers "取消邀请".
QString ZebCourseUserListItem::buttonTitle(ZebPlayerTeacherActStatus status)
{
    switch (status) {
    case ZebPlayerTeacherActStatus::invite:
        return QStringLiteral("取消邀请");
    case ZebPlayerTeacherActStatus::living:
        return QStringLiteral("退出讲台");
    case ZebPlayerTeacherActStatus::none:
        break;
    }
    return QStringLiteral("邀请上台");
}

// Without a teacher the texts are blank and the stage is ignored. A missing nick or phone blanks
// just its own label.
void ZebCourseUserListItem::updateUI()
{
    const ZebPlayerTeacher *t = m_teacher.get();
    m_nickLabel->setText(t ? t->nick.value_or(QString()) : QString());
    m_accountLabel->setText(t ? t->phone.value_or(QString()) : QString());
    m_roleLabel->setText(t ? roleText(t->role) : QString());
    const QString color = t ? statusColor(m_stage) : QStringLiteral("#516F9C");
    m_statusLabel->setText(t ? statusText(m_stage) : QString());
    setForeground(m_statusLabel, color);
    m_actionButton->setText(t ? buttonTitle(m_stage) : QString());
    setForeground(m_actionButton, color);
    // The style sheet would paint over the palette's title colour.
    m_actionButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }").arg(color));
    m_iconImageView->setImage(t ? t->userpic : std::optional<QString>());
}

// The handler is optional. It receives m_teacher as it stands, possibly null, and is not told the
// stage.
void ZebCourseUserListItem::onAction()
{
    if (actionHanler)
        actionHanler(m_teacher);
}
