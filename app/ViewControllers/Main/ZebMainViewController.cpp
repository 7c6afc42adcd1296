#include "ZebMainViewController.h"

#include "NotificationCenter.h"
#include "ZNNotificationNames.h"
#include "ZNUserInfoMgr.h"
#include "ZebAssets.h"
#include "ZebUserinfoViewController.h"
#include "ZebViewBackground.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A course list page while it has nothing to show.
QWidget *makeListPage(const QString &title, const QString &emptyText, QWidget *parent)
{
    auto *page = new QWidget(parent);
    setViewBackground(page, QColor(0xF5, 0xF6, 0xFA));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 28, 32, 28);
    auto *heading = new QLabel(title, page);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #303033;"));
    layout->addWidget(heading);
    layout->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("M-date"))
                                           .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *empty = new QLabel(emptyText, page);
    empty->setObjectName(QStringLiteral("emptyLabel"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #909399; font-size: 14px;"));
    layout->addWidget(empty);
    layout->addStretch(2);
    return page;
}

QPushButton *sideEntry(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(42);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; text-align: left; padding-left: 18px;"
                                         " color: #C0C4D6; font-size: 14px; background: transparent; }"
                                         "QPushButton:hover { background: #2C3550; color: #FFFFFF; }"
                                         "QPushButton:checked { background: #6F8EEB; color: #FFFFFF; }"));
    return button;
}

} // namespace

ZebMainViewController::ZebMainViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainViewController"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("sideColumn"));
    side->setFixedWidth(200);
    side->setAttribute(Qt::WA_StyledBackground);
    side->setStyleSheet(QStringLiteral("QWidget#sideColumn { background: #1F2538; }"));
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(14, 22, 14, 18);
    sideLayout->setSpacing(6);

    auto *brand = new QHBoxLayout;
    auto *logo = new QLabel(side);
    logo->setPixmap(QPixmap::fromImage(
        assetImage(QStringLiteral("M-logo")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    brand->addWidget(logo);
    auto *name = new QLabel(QStringLiteral("Orvalis 课堂"), side);
    name->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 16px; font-weight: bold;"));
    brand->addWidget(name, 1);
    sideLayout->addLayout(brand);
    sideLayout->addSpacing(10);
    m_classroomLabel = new QLabel(side);
    m_classroomLabel->setObjectName(QStringLiteral("classroomLabel"));
    m_classroomLabel->setTextFormat(Qt::PlainText);
    m_classroomLabel->setWordWrap(true);
    m_classroomLabel->setStyleSheet(QStringLiteral("color: #8E97B3; font-size: 12px; padding: 0 4px;"));
    sideLayout->addWidget(m_classroomLabel);
    sideLayout->addSpacing(14);

    m_entries = new QButtonGroup(this);
    m_entries->setExclusive(true);
    const QStringList titles{QStringLiteral("直播课程"), QStringLiteral("录播课程"), QStringLiteral("个人中心")};
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton *entry = sideEntry(titles.at(i), side);
        entry->setObjectName(QStringLiteral("sideEntry%1").arg(i));
        m_entries->addButton(entry, i);
        sideLayout->addWidget(entry);
    }
    sideLayout->addStretch(1);
    m_nickLabel = new QLabel(side);
    m_nickLabel->setObjectName(QStringLiteral("sideNickLabel"));
    m_nickLabel->setTextFormat(Qt::PlainText);
    m_nickLabel->setStyleSheet(QStringLiteral("color: #C0C4D6; font-size: 12px; padding: 0 4px;"));
    sideLayout->addWidget(m_nickLabel);
    layout->addWidget(side);

    m_detail = new QStackedWidget(this);
    m_liveVC = makeListPage(QStringLiteral("直播课程"), QStringLiteral("暂无直播课程"), m_detail);
    m_recordVC = makeListPage(QStringLiteral("录播课程"), QStringLiteral("暂无录播课程"), m_detail);
    m_userVC = new ZebUserinfoViewController(m_detail);
    m_detail->addWidget(m_liveVC);
    m_detail->addWidget(m_recordVC);
    m_detail->addWidget(m_userVC);
    layout->addWidget(m_detail, 1);

    connect(m_entries, &QButtonGroup::idClicked, this, [this](int id) { select(static_cast<SelectedIndex>(id)); });
    select(SelectedIndex::live);

    for (const QString &name : {QString(ZNNotificationDidChangeUserInfo), QString(ZNNotificationDidChangeClassroom)}) {
        NotificationCenter::defaultCenter().addObserver(this, name, [this](const QVariantMap &) {
            QMetaObject::invokeMethod(this, &ZebMainViewController::refreshHeader, Qt::QueuedConnection);
        });
    }
    refreshHeader();
}

ZebMainViewController::~ZebMainViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebMainViewController::select(SelectedIndex index)
{
    switch (index) {
    case SelectedIndex::live:
        showDetail(m_liveVC);
        break;
    case SelectedIndex::record:
        showDetail(m_recordVC);
        break;
    case SelectedIndex::userinfo:
        showDetail(m_userVC);
        break;
    }
}

void ZebMainViewController::showDetail(QWidget *viewController)
{
    if (!viewController)
        return;
    if (m_detail->indexOf(viewController) < 0)
        m_detail->addWidget(viewController);
    if (viewController == m_userVC)
        m_selectedIndex = SelectedIndex::userinfo;
    else if (viewController == m_liveVC)
        m_selectedIndex = SelectedIndex::live;
    else if (viewController == m_recordVC)
        m_selectedIndex = SelectedIndex::record;
    if (QAbstractButton *entry = m_entries->button(static_cast<int>(m_selectedIndex)))
        entry->setChecked(true);
    m_detail->setCurrentWidget(viewController);
}

QWidget *ZebMainViewController::detailViewController() const
{
    return m_detail->currentWidget();
}

void ZebMainViewController::refreshHeader()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    QString classroom;
    if (user && user->classroominfo && !user->classroominfo->title.isEmpty())
        classroom = user->classroominfo->title;
    m_classroomLabel->setText(classroom.isEmpty() ? QStringLiteral("暂无课堂") : classroom);
    m_nickLabel->setText(user ? user->nick : QString());
}
