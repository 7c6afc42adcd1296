/*
 * Shows one student as a row of fixed columns. The constructor creates the labels once, moving x
 * on by each column's width, and leaves the avatar hidden. After that setInfo may be called
 * repeatedly on the same row: it sets every text and either loads or clears the avatar, so nothing
 * of the previous student remains. Missing texts are shown as a dash.
 */
#include "ZebStudentCollectionViewItem.h"

#include "HoursMinutesSeconds.h"
#include "ZebImageLoader.h"

#include <QLabel>
#include <QRegion>
#include <QUrl>

namespace {

QLabel *textLabel(QWidget *parent, const QString &name, int x, int width)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    // The label is 8 pixels narrower than its column, which keeps a long text from touching the
    // next one.
    label->setGeometry(x, 0, width - 8, ZebStudentCollectionViewItem::kHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: #303133; font-size: 13px; }"));
    return label;
}

bool present(const std::optional<QString> &text)
{
    // An absent text and an empty one are treated alike by everything that falls back to a dash.
    return text && !text->isEmpty();
}

} // namespace

ZebStudentCollectionViewItem::ZebStudentCollectionViewItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebStudentCollectionViewItem"));
    setFixedSize(kWidth, kHeight);

    int x = kMargin;
    m_avatarImageView = new QLabel(this);
    m_avatarImageView->setObjectName(QStringLiteral("avatarImageView"));
    m_avatarImageView->setGeometry(x, (kHeight - kAvatarSide) / 2, kAvatarSide, kAvatarSide);
    // A picture of any size is stretched to the square label, so one that is not square is
    // distorted.
    m_avatarImageView->setScaledContents(true);
    // Round: the corner radius is half the side. Light grey until the picture comes.
    m_avatarImageView->setMask(QRegion(0, 0, kAvatarSide, kAvatarSide, QRegion::Ellipse));
    m_avatarImageView->setStyleSheet(QStringLiteral("QLabel { background: #EBEEF5; }"));
    m_avatarImageView->hide();

    // The avatar and nick share the first column: the label starts 10 pixels after the avatar and
    // is narrowed by the same amount, so it still ends within the column. That is why x moves on
    // only afterwards.
    m_nickLabel = textLabel(this, QStringLiteral("nickLabel"), x + kAvatarSide + 10, kNickColumn - kAvatarSide - 10);
    x += kNickColumn;
    m_departmentLabel = textLabel(this, QStringLiteral("departmentLabel"), x, kDepartmentColumn);
    x += kDepartmentColumn;
    m_phoneLabel = textLabel(this, QStringLiteral("phoneLabel"), x, kPhoneColumn);
    x += kPhoneColumn;
    m_liveDurationLabel = textLabel(this, QStringLiteral("liveDurationLabel"), x, kDurationColumn);
    x += kDurationColumn;
    m_vodDurationLabel = textLabel(this, QStringLiteral("vodDurationLabel"), x, kDurationColumn);

    // Needed for a QWidget subclass to paint the bottom border that separates the rows.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebStudentCollectionViewItem { border-bottom: 1px solid #EBEEF5; }"));
}

QString ZebStudentCollectionViewItem::nickText(const StudentInfo &info)
{
    // Nick "Amy" with name "Li" gives "Amy(Li)"; the nick alone gives "Amy", the name alone "Li",
    // and neither a dash.
    if (present(info.nick))
        return present(info.name) ? *info.nick + QLatin1Char('(') + *info.name + QLatin1Char(')') : *info.nick;
    if (present(info.name))
        return *info.name;
    return QStringLiteral("-");
}

QString ZebStudentCollectionViewItem::textOrDash(const std::optional<QString> &text)
{
    return present(text) ? *text : QStringLiteral("-");
}

QString ZebStudentCollectionViewItem::durationText(qint64 seconds)
{
    return hoursMinutesSeconds(double(seconds));
}

void ZebStudentCollectionViewItem::setInfo(const StudentInfo &info)
{
    m_info = info;
    const QUrl avatar(info.userpic, QUrl::StrictMode);
    // An empty address is tested separately from an invalid one; both lead to the branch without a
    // picture.
    if (!info.userpic.isEmpty() && avatar.isValid()) {
        m_avatarImageView->show();
        // A picture that arrives for the row's previous student never replaces this one.
        ZebImageLoader::shared().showInLabel(m_avatarImageView, info.userpic);
    } else {
        // The row may still have a load under way for its previous student, so that is cancelled
        // before the label is emptied and hidden.
        ZebImageLoader::shared().cancel(m_avatarImageView);
        m_avatarImageView->clear();
        m_avatarImageView->hide();
    }
    m_nickLabel->setText(nickText(info));
    m_departmentLabel->setText(textOrDash(info.department));
    m_phoneLabel->setText(textOrDash(info.phone));
    m_liveDurationLabel->setText(durationText(info.liveViewDuration));
    m_vodDurationLabel->setText(durationText(info.vodViewDuration));
}
