/*
 * Shows the signed-in user's profile and lets the user change nickname or phone number, or log
 * out. When the application shows the page, it asks ZNUserInfoMgr to refresh and fills the labels
 * from the user held there. A nickname change goes from a sheet to the service, then into that
 * shared holder and onto the labels. Callbacks run later and check a QPointer first, since the
 * page may have gone. Logout clears the stored user and what was saved for it, then swaps the main
 * window for the login window.
 */
#include "Login/ZebUserinfoViewController.h"

#include "Shell/AppDelegate.h"
#include "Common/CredentialStore.h"
#include "Common/NotificationCenter.h"
#include "Shell/OrvalisConfig.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Kit/ZebAssets.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Login/ZebLoginViewController.h"
#include "Kit/ZebSheetAlert.h"
#include "Kit/ZebToastView.h"
#include "Login/ZebUserinfoPanel.h"
#include "Kit/ZebViewBackground.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

constexpr qint64 kMaxAvatarBytes = 4 * 1024 * 1024;
constexpr int kAvatarSize = 60;

// The first `count` user-perceived characters of `text`, and how many it has.
qsizetype graphemeCount(const QString &text, qsizetype *cutAt = nullptr, qsizetype count = -1)
{
    // The finder starts at 0, so each step lands on the end of one character and -1 ends the loop;
    // empty text counts 0. An "e" with a combining accent followed by "x" is 3 code units but 2
    // characters, and a count of 1 puts *cutAt at 2, not inside the pair. With fewer characters
    // than count, *cutAt keeps the caller's value.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() >= 0) {
        ++n;
        if (cutAt && n == count)
            *cutAt = finder.position();
    }
    return n;
}

QPixmap roundAvatar(const QImage &image)
{
    QPixmap out(kAvatarSize, kAvatarSize);
    // A new pixmap holds undefined pixels, and the corners outside the clip are not painted, so
    // they must be cleared first.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // A radius of half the side, 60 / 2 = 30, turns the rounded square into a circle.
    clip.addRoundedRect(QRectF(0, 0, kAvatarSize, kAvatarSize), kAvatarSize / 2.0, kAvatarSize / 2.0);
    painter.setClipPath(clip);
    if (image.isNull()) {
        painter.fillRect(out.rect(), QColor(0xE4, 0xE9, 0xF8));
        painter.setPen(QColor(0x6F, 0x8E, 0xEB));
        QFont font = painter.font();
        font.setPixelSize(26);
        painter.setFont(font);
        painter.drawText(out.rect(), Qt::AlignCenter, QStringLiteral("师"));
    } else {
        painter.drawImage(QRect(0, 0, kAvatarSize, kAvatarSize),
                          image.scaled(kAvatarSize, kAvatarSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    }
    return out;
}

QPushButton *actionButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #6F8EEB; font-size: 13px; }"
                                         "QPushButton:hover { color: #5572D6; }"));
    return button;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #909399; font-size: 13px;"));
    return label;
}

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Nickname and phone number are user data; plain text shows any markup in them literally.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #303033; font-size: 14px;"));
    return label;
}

} // namespace

ZebUserinfoViewController::ZebUserinfoViewController(QWidget *parent)
    : QWidget(parent)
    , m_nickTextField(new QLineEdit(this))
{
    setObjectName(QStringLiteral("ZebUserinfoViewController"));
    // Keeps m_nickTextField pointing at a real widget until editNickName() puts the sheet's field
    // in its place. It is in no layout, so left visible it would lie over the page.
    m_nickTextField->hide();
    setViewBackground(this, QColor(0xF5, 0xF6, 0xFA));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 28, 32, 28);
    outer->setSpacing(16);
    auto *heading = new QLabel(QStringLiteral("个人中心"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #303033;"));
    outer->addWidget(heading);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("profileCard"));
    card->setStyleSheet(QStringLiteral("QFrame#profileCard { background: #FFFFFF; border-radius: 8px; }"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(28, 24, 28, 24);
    cardLayout->setSpacing(18);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    m_avatarImageView = new QLabel(card);
    m_avatarImageView->setObjectName(QStringLiteral("avatarImageView"));
    m_avatarImageView->setFixedSize(kAvatarSize, kAvatarSize);
    m_avatarImageView->setPixmap(roundAvatar(QImage()));
    top->addWidget(m_avatarImageView);
    auto *nameColumn = new QVBoxLayout;
    m_nameLabel = valueLabel(card);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 18px; font-weight: bold;"));
    nameColumn->addWidget(m_nameLabel);
    auto *role = captionLabel(QStringLiteral("教师"), card);
    nameColumn->addWidget(role);
    top->addLayout(nameColumn, 1);
    cardLayout->addLayout(top);

    auto *line = new QFrame(card);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #EBEEF5;"));
    cardLayout->addWidget(line);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(18);
    grid->addWidget(captionLabel(QStringLiteral("昵称"), card), 0, 0);
    m_nickValueLabel = valueLabel(card);
    grid->addWidget(m_nickValueLabel, 0, 1);
    m_nickButton = actionButton(QStringLiteral("修改"), card);
    m_nickButton->setObjectName(QStringLiteral("nickButton"));
    grid->addWidget(m_nickButton, 0, 2);
    grid->addWidget(captionLabel(QStringLiteral("手机号"), card), 1, 0);
    m_phoneLabel = valueLabel(card);
    m_phoneLabel->setObjectName(QStringLiteral("phoneLabel"));
    grid->addWidget(m_phoneLabel, 1, 1);
    m_phoneButton = actionButton(QStringLiteral("更换"), card);
    m_phoneButton->setObjectName(QStringLiteral("phoneButton"));
    grid->addWidget(m_phoneButton, 1, 2);
    grid->addWidget(captionLabel(QStringLiteral("当前版本"), card), 2, 0);
    m_versionLabel = valueLabel(card);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    grid->addWidget(m_versionLabel, 2, 1);
    grid->setColumnStretch(1, 1);
    cardLayout->addLayout(grid);
    outer->addWidget(card);

    m_logoutButton = new QPushButton(QStringLiteral("退出登录"), this);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setCursor(Qt::PointingHandCursor);
    m_logoutButton->setFixedSize(160, 38);
    m_logoutButton->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #F56C6C; border-radius: 4px; background: #FFFFFF;"
                                                 " color: #F56C6C; font-size: 14px; }"
                                                 "QPushButton:hover { background: #FEF0F0; }"));
    outer->addWidget(m_logoutButton, 0, Qt::AlignLeft);
    outer->addStretch(1);

    connect(m_nickButton, &QPushButton::clicked, this, &ZebUserinfoViewController::editNick);
    connect(m_phoneButton, &QPushButton::clicked, this, &ZebUserinfoViewController::changePhone);
    connect(m_logoutButton, &QPushButton::clicked, this, &ZebUserinfoViewController::logout);
}

ZebUserinfoViewController::~ZebUserinfoViewController() = default;

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored; only shows made by the application refill the page.
void ZebUserinfoViewController::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        viewWillAppear();
    QWidget::showEvent(event);
}

// The refresh calls go first, but the labels take the user held at this moment. Without a user the
// page keeps what it showed.
void ZebUserinfoViewController::viewWillAppear()
{
    ZNUserInfoMgr &users = ZNUserInfoMgr::getInstance();
    users.refresheSession();
    users.refreshClassroomInfo();
    const auto user = users.userInfo();
    if (!user)
        return;
    loadAvatar(user->userpic);
    showNick(user->nick);
    m_phoneLabel->setText(user->phone);
    // Version 2.1 with build 30 reads v2.1.30.
    m_versionLabel->setText(QStringLiteral("v") + ZebLiveAppInfo::appVersion() + QLatin1Char('.')
                            + ZebLiveAppInfo::buildVersion());
}

void ZebUserinfoViewController::showNick(const QString &nick)
{
    m_nameLabel->setText(nick);
    m_nickValueLabel->setText(nick);
}

// An empty, malformed, disallowed or unchanged address leaves the current picture. The address is
// stored before the reply comes, which keeps a second show of the page from starting the same
// download again.
void ZebUserinfoViewController::loadAvatar(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Only addresses the application may fetch (https; http on loopback for local runs).
    if (address.isEmpty() || !url.isValid() || !OrvalisConfig::isAllowedHttpUrl(url) || address == m_avatarAddress)
        return;
    m_avatarAddress = address;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Follows redirects, but not from https to http, so an https address does not end up on an
    // unencrypted one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Ends a transfer in which no data moves for 30 seconds; it is no cap on the whole download.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    QPointer<ZebUserinfoViewController> weak(this);
    // Counts the bytes that arrive, not a size the server announces. Past 4 * 1024 * 1024 =
    // 4194304 bytes, abort() makes the reply finish with an error, and the handler below drops the
    // picture.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAvatarBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [weak, reply, address] {
        // Success, failure and abort all end here, so the reply is released before the early
        // return. It is still emitting the signal, hence deleteLater() and not delete.
        reply->deleteLater();
        if (!weak || reply->error() != QNetworkReply::NoError)
            return;
        const QImage image = QImage::fromData(reply->readAll());
        // If the address moved from A to B while A was loading, the late A must not replace B.
        // Data that is no image decodes to null and is dropped as well.
        if (!image.isNull() && weak->m_avatarAddress == address)
            weak->m_avatarImageView->setPixmap(roundAvatar(image));
    });
}

void ZebUserinfoViewController::editNickName()
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("nickTextField"));
    field->setFixedSize(300, 22);
    // The QPointer is null if the earlier field has already been destroyed, and deleting null does
    // nothing. The new field must be stored next, as nickTextDidChange() ignores edits of any
    // other.
    delete m_nickTextField.data();
    m_nickTextField = field;
    connect(field, &QLineEdit::textEdited, this, [this, field] { nickTextDidChange(field); });
    if (!window()) {
        field->setParent(this);
        field->hide();
        return;
    }
    QPointer<ZebUserinfoViewController> weak(this);
    // The order of the titles matters: the callback takes kFirstButton as the first one, save.
    // Another response, or an empty name, ends without a request.
    ZebSheetAlert::begin(window(), QStringLiteral("修改昵称"), QStringLiteral("输入您的新昵称"),
                         {QStringLiteral("保存"), QStringLiteral("取消")}, std::nullopt, field, [weak, field](int response) {
                             if (!weak || response != ZebSheetAlert::kFirstButton)
                                 return;
                             const QString nick = field->text();
                             if (nick.isEmpty())
                                 return;
                             ZNAPIHelper::changeNickName(
                                 nick,
                                 [weak, nick](const ZNRequestItem &, bool success, const QVariantMap &message) {
                                     if (!weak)
                                         return;
                                     // The page keeps the old nickname; without a word the
                                     // teacher would take the change as made.
                                     if (!success) {
                                         // An answer of {v: {err: " x "}} gives the reason "x"; a
                                         // missing or blank one leaves the plain failure text.
                                         const QString reason = message.value(QStringLiteral("v"))
                                                                    .toMap()
                                                                    .value(QStringLiteral("err"))
                                                                    .toString()
                                                                    .trimmed();
                                         showMessage(weak.data(),
                                                     reason.isEmpty() ? kNickChangeFailed
                                                                      : kNickChangeFailed + QStringLiteral("：") + reason,
                                                     false, 3);
                                         return;
                                     }
                                     ZNUserInfoMgr &users = ZNUserInfoMgr::getInstance();
                                     // A changed copy, saved and announced by the holder.
                                     if (const auto user = users.userInfo()) {
                                         auto changed = std::make_shared<ZebUserInfoModel>(*user);
                                         changed->nick = nick;
                                         users.setUserInfo(changed);
                                     }
                                     // Queued, so the labels change on a later turn of the event
                                     // loop, after this callback is done. The pointer is checked
                                     // again because the page may go in between.
                                     QMetaObject::invokeMethod(
                                         weak,
                                         [weak, nick] {
                                             if (weak)
                                                 weak->showNick(nick);
                                         },
                                         Qt::QueuedConnection);
                                     users.refresheSession();
                                 },
                                 [weak](const ZNRequestItem &) {
                                     if (weak)
                                         showMessage(weak.data(), kNickChangeFailed + QStringLiteral("：") + TimeOutPrompt,
                                                     false, 3);
                                 });
                         });
}

// Keeps the name below kNickLimit characters. Taking 30 from the message, 29 pass untouched; with
// 30, the cut falls after the 29th, and 50 pasted ones likewise end as 29. Counting user-perceived
// characters keeps an emoji built of several code units whole.
void ZebUserinfoViewController::nickTextDidChange(QObject *sender)
{
    if (!sender || sender != m_nickTextField)
        return;
    const QString text = m_nickTextField->text();
    qsizetype cut = text.size();
    if (graphemeCount(text, &cut, kNickLimit - 1) < kNickLimit)
        return;
    // setText() does not emit textEdited, so the handler is not called again from here.
    m_nickTextField->setText(text.left(cut));
    showMessage(m_nickTextField, QStringLiteral("昵称长度需少于30"), false, 3);
}

// Asks from a queued call, so the sheet begins after the current event has been handled. The page
// is checked again there, as it may be gone by then.
void ZebUserinfoViewController::confirmLogout()
{
    if (!window())
        return;
    QPointer<ZebUserinfoViewController> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (!weak || !weak->window())
                return;
            ZebSheetAlert::begin(weak->window(), QStringLiteral("退出登录"), QStringLiteral("您是否确认退出本次登录？"),
                                 {QStringLiteral("退出登录"), QStringLiteral("取消")},
                                 assetImage(QStringLiteral("M-alert-logo")), nullptr, [weak](int response) {
                                     if (weak && response == ZebSheetAlert::kFirstButton)
                                         weak->performLogout();
                                 });
        },
        Qt::QueuedConnection);
}

// The local logout does not wait for the service: both callbacks are empty, and the steps below
// run whatever it answers. The user's id and phone build the keys to remove, so they must be read
// before the user is cleared.
void ZebUserinfoViewController::performLogout()
{
    ZNAPIHelper::logoutWithCompleteBlock([](const ZNRequestItem &, bool, const QVariantMap &) {},
                                         [](const ZNRequestItem &) {});
    ZNUserInfoMgr &users = ZNUserInfoMgr::getInstance();
    if (const auto user = users.userInfo()) {
        QSettings settings;
        // The key is made per user: id 42 gives UserDefaultsCourseListKey42.
        settings.remove(QStringLiteral("UserDefaultsCourseListKey") + user->uID);
        // The remembered password goes with the sign-in (and any copy an older version left
        // in the user defaults with it).
        CredentialStore::shared()->remove(ZebLoginViewController::rememberedPasswordKey(user->phone));
        settings.remove(ZebLoginViewController::rememberedPasswordKey(user->phone));
    }
    users.setUserInfo(nullptr);
    users.setWxUserInfo(nullptr);
    // The main window's controller is removed only after the switch to the login window has
    // worked; if it fails, the main window stays, so the application is not left without one.
    if (AppDelegate *delegate = AppDelegate::current(); delegate && delegate->switchWindow(WCType::login))
        delegate->removeWindowController(WCType::main);
}

void ZebUserinfoViewController::showChangePhonePanel()
{
    if (!window())
        return;
    auto *panel = new ZebUserinfoPanel(window());
    // open() returns at once, so the panel has to outlive this method; it deletes itself when it
    // closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
}
