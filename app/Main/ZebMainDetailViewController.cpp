/*
 * Builds the detail pane, a scrolling grid and a placeholder that share one area under a
 * navigation bar, and leaves the content to a delegate. Lifecycle calls and the grid's questions
 * are passed on to that delegate, with neutral answers when there is none. The pane itself looks
 * after geometry, the bar that comes and goes with scrolling, the network notice and the account
 * conflict alert. Scroll and network changes are observed from viewWillAppear to
 * viewWillDisappear, the account conflict from constructor to destructor.
 */
#include "Main/ZebMainDetailViewController.h"

#include "Kit/AlertQueue.h"
#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Main/Grid/ZebNavigationView.h"
#include "Kit/ZebToastView.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// One handler for the whole process, shared by all panes. While it is empty, leaving through the
// conflict alert calls QCoreApplication::quit.
std::function<void()> &terminateHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void ZebMainDetailViewController::setTerminateHandler(std::function<void()> handler)
{
    terminateHandler() = std::move(handler);
}

ZebMainDetailViewController::ZebMainDetailViewController(QWidget *parent)
    : ZebNotificationViewController(parent)
{
    setObjectName(QStringLiteral("ZebMainDetailViewController"));
    // A QWidget subclass needs this attribute for its stylesheet background to be painted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebMainDetailViewController { background: #FFFFFF; }"));

    m_containerView = new PullRefreshableScrollView(this);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerView->setFrameShape(QFrame::NoFrame);
    m_collectionView = new SectionedGridView;
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_collectionView->setDataSource(this, this);
    m_containerView->setDocumentView(m_collectionView);

    m_placeholderView = new QWidget(this);
    m_placeholderView->setObjectName(QStringLiteral("placeholderView"));
    m_placeholderView->setAttribute(Qt::WA_StyledBackground);
    auto *placeholderLayout = new QVBoxLayout(m_placeholderView);
    // Stretch 1 here and 2 at the end put the text and button a third of the way down the free
    // height: of 300 spare pixels, 100 go above and 200 below.
    placeholderLayout->addStretch(1);
    m_placeholderTitleLabel = new QLabel(m_placeholderView);
    m_placeholderTitleLabel->setObjectName(QStringLiteral("placeholderTitleLabel"));
    m_placeholderTitleLabel->setTextFormat(Qt::PlainText);
    m_placeholderTitleLabel->setAlignment(Qt::AlignCenter);
    m_placeholderTitleLabel->setStyleSheet(QStringLiteral("color: #909399; font-size: 14px;"));
    placeholderLayout->addWidget(m_placeholderTitleLabel);
    m_placeholderButton = new QPushButton(m_placeholderView);
    m_placeholderButton->setObjectName(QStringLiteral("placeholderButton"));
    m_placeholderButton->setCursor(Qt::PointingHandCursor);
    m_placeholderButton->setFixedSize(140, 36);
    placeholderLayout->addWidget(m_placeholderButton, 0, Qt::AlignHCenter);
    placeholderLayout->addStretch(2);
    m_placeholderView->hide();
    connect(m_placeholderButton, &QPushButton::clicked, this,
            &ZebMainDetailViewController::placeholderButtonOnClicked);

    m_navigationView = new ZebNavigationView(this);
    m_navigationView->raise();

    // One observation for the pane's whole life: one alert per notice, however often the
    // pane has appeared; only a pane on screen raises it.
    QPointer<ZebMainDetailViewController> self(this);
    NotificationCenter::defaultCenter().addObserver(this, ZNNotificationOtherUserLoggedIn,
                                                    [self](const QVariantMap &info) {
                                                        if (self)
                                                            self->otherUserLoggedIn(info);
                                                    });
    layoutChildren();
}

ZebMainDetailViewController::~ZebMainDetailViewController()
{
    // Takes back the conflict observation made in the constructor, which viewWillDisappear leaves
    // in place.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebMainDetailViewController::setNavigationHeight(int height)
{
    // Scrolling leads here on every value change, so an unchanged height returns early instead of
    // laying the pane out again.
    if (m_navigationHeight == height)
        return;
    m_navigationHeight = height;
    layoutChildren();
}

// The container's top is independent of the bar's height, so a bar that comes or goes covers or
// uncovers content without shifting it.
void ZebMainDetailViewController::setContainerTop(int top)
{
    m_containerTop = top;
    layoutChildren();
}

// Stores the pair without installing it. viewDidLoad hands it to the scroll view, so a delegate
// set after that isn't installed by this call.
void ZebMainDetailViewController::setP2rDelegate(QObject *lifetime, PullRefreshableScrollViewDelegate *delegate)
{
    m_p2rDelegate.set(lifetime, delegate);
}

void ZebMainDetailViewController::layoutChildren()
{
    const int w = width();
    const int h = height();
    m_navigationView->setGeometry(0, 0, w, m_navigationHeight);
    m_navigationView->setVisible(m_navigationHeight > 0);
    // Clamped because the pane can be shorter than the top offset: height 30 with top 40 gives 0,
    // not -10.
    m_containerView->setGeometry(0, m_containerTop, w, std::max(0, h - m_containerTop));
    m_placeholderView->setGeometry(0, m_containerTop, w, std::max(0, h - m_containerTop));
    m_navigationView->raise();
}

void ZebMainDetailViewController::viewWillLayout()
{
    ZebNotificationViewController::viewWillLayout();
    layoutChildren();
}

void ZebMainDetailViewController::registerCollectionItems()
{
    // Items and headers are made by the driver for each reload; nothing to register.
}

void ZebMainDetailViewController::viewDidLoad()
{
    ZebNotificationViewController::viewDidLoad();
    m_loaded = true;
    registerCollectionItems();
    m_placeholderView->setStyleSheet(QStringLiteral("QWidget#placeholderView { background: #FFFFFF; }"));
    m_placeholderButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #516F9C; border-radius: 5px; color: #FFFFFF; font-size: 14px; border: none; }"));
    // The driver goes first, so it can still call setP2rDelegate from its own viewDidLoad and have
    // the result installed just below.
    if (auto delegate = viewControllerDelegate())
        delegate->viewDidLoad();
    if (m_p2rDelegate.get())
        m_containerView->setDelegate(m_p2rDelegate.lifetime(), m_p2rDelegate.get());
}

void ZebMainDetailViewController::viewWillAppear()
{
    ZebNotificationViewController::viewWillAppear();
    // The flag keeps a second appearance without a disappearance in between from connecting again,
    // which would run the scroll handler twice per change.
    if (!m_observingBounds) {
        m_observingBounds = true;
        m_boundsConnection = connect(m_containerView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                                     [this](int value) { boundsDidChange(value); });
        QPointer<ZebMainDetailViewController> self(this);
        NotificationCenter::defaultCenter().addObserver(this, ZNNotificationReachabilityStatusChange,
                                                        [self](const QVariantMap &) {
                                                            if (self)
                                                                self->networkStatusNotication();
                                                        });
    }
    // The scroll bar signals changes only, so the bar's height is worked out once here from the
    // present offset.
    boundsDidChange(m_containerView->verticalScrollBar()->value());
    if (auto delegate = viewControllerDelegate())
        delegate->viewWillAppear();
}

void ZebMainDetailViewController::viewDidAppear()
{
    ZebNotificationViewController::viewDidAppear();
    if (auto delegate = viewControllerDelegate())
        delegate->viewDidAppear();
}

void ZebMainDetailViewController::viewWillDisappear()
{
    ZebNotificationViewController::viewWillDisappear();
    // Clearing the flag lets the next appearance connect again. A pane that never appeared has
    // nothing to disconnect and skips this.
    if (m_observingBounds) {
        m_observingBounds = false;
        disconnect(m_boundsConnection);
        NotificationCenter::defaultCenter().removeObserver(this, ZNNotificationReachabilityStatusChange);
    }
    if (auto delegate = viewControllerDelegate())
        delegate->viewWillDisappear();
}

void ZebMainDetailViewController::viewDidDisappear()
{
    if (auto delegate = viewControllerDelegate())
        delegate->viewDidDisappear();
}

void ZebMainDetailViewController::hideEvent(QHideEvent *event)
{
    ZebNotificationViewController::hideEvent(event);
    // Spontaneous hide events come from the window system, for example when the window is
    // minimised. Only a hide made by the application counts as disappearing.
    if (!event->spontaneous())
        viewDidDisappear();
}

// While m_shouldHiddenTitleView is false the bar stays at 40. Otherwise offset 48 gives 0 and
// offset 49 gives 40, and the layout runs again only when that boundary is crossed.
void ZebMainDetailViewController::boundsDidChange(int offsetY)
{
    if (!m_shouldHiddenTitleView) {
        setNavigationHeight(40);
        return;
    }
    // Hidden while the list's own large title is in view.
    setNavigationHeight(offsetY < 49 ? 0 : 40);
}

void ZebMainDetailViewController::placeholderButtonOnClicked()
{
    if (auto delegate = viewControllerDelegate())
        delegate->placeholderButtonDidOnClicked(m_placeholderButton);
}

void ZebMainDetailViewController::networkStatusNotication()
{
    // Only a missing network is announced; a change back to a working one passes silently.
    if (!ZNWebSocketMgr::standard().isNetworkEnable())
        showMessage(this, QStringLiteral("网络异常，请检查网络。"), false, 5);
}

// Continuing asks the service to log the other devices out, and a failure brings the same question
// back. Any other response clears the user and ends the app. A pane that isn't on screen returns
// at once, so hidden panes that receive the same notice don't add alerts of their own.
void ZebMainDetailViewController::otherUserLoggedIn(const QVariantMap &userInfo)
{
    if (!isVisible() || !window())
        return;
    QPointer<ZebMainDetailViewController> self(this);
    AlertQueue::shared().post(
        QStringLiteral("账号冲突"), QStringLiteral("其他用户正在使用该账号，继续使用此账号会将其他账号登出，是否继续？"),
        std::nullopt, {QStringLiteral("继续"), QStringLiteral("退出")}, AlertQueue::Style::Critical, window(),
        [self, userInfo](int response) {
            if (response == AlertQueue::kFirstButtonResponse) {
                // Shared by both callbacks below. The question returns from a queued event, not
                // from inside the request's callback, and otherUserLoggedIn checks visibility
                // again, so a pane hidden in the meantime doesn't ask.
                auto askAgain = [self, userInfo] {
                    // The pane may have been destroyed while the request ran, and the queued call
                    // needs it as its context object.
                    if (!self)
                        return;
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, userInfo] {
                            if (self)
                                self->otherUserLoggedIn(userInfo);
                        },
                        Qt::QueuedConnection);
                };
                ZNAPIHelper::logoutOtherDeviceWithCompleteBlock(
                    [askAgain](const ZNRequestItem &, bool success, const QVariantMap &) {
                        if (!success)
                            askAgain();
                    },
                    [askAgain](const ZNRequestItem &) { askAgain(); });
                return;
            }
            // Cleared before the exit is queued, so the handler or quit runs after the user has
            // been reset.
            ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
            // Bound to the application, not the pane, so the exit still happens if the pane is
            // destroyed first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    if (terminateHandler())
                        terminateHandler()();
                    else
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        });
}

int ZebMainDetailViewController::numberOfSections(SectionedGridView *grid)
{
    auto delegate = viewControllerDelegate();
    return delegate ? delegate->numberOfSectionsInGrid(grid) : 0;
}

int ZebMainDetailViewController::numberOfItemsInSection(SectionedGridView *grid, int section)
{
    auto delegate = viewControllerDelegate();
    return delegate ? delegate->numberOfItemsInSection(grid, section) : 0;
}

QWidget *ZebMainDetailViewController::itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath)
{
    auto delegate = viewControllerDelegate();
    QWidget *item = delegate ? delegate->itemForIndexPath(grid, indexPath) : nullptr;
    // The grid gets a widget in every case: a missing delegate or a null item is replaced by an
    // empty one.
    return item ? item : new QWidget;
}

QWidget *ZebMainDetailViewController::headerForSection(SectionedGridView *grid, int section)
{
    auto delegate = viewControllerDelegate();
    QWidget *header = delegate ? delegate->headerForSection(grid, section) : nullptr;
    return header ? header : new QWidget;
}

QSize ZebMainDetailViewController::referenceSizeForHeaderInSection(SectionedGridView *grid, int section)
{
    auto delegate = viewControllerDelegate();
    return delegate ? delegate->referenceSizeForHeaderInSection(grid, section) : QSize(0, 0);
}

QSize ZebMainDetailViewController::sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath)
{
    auto delegate = viewControllerDelegate();
    return delegate ? delegate->sizeForItemAtIndexPath(grid, indexPath) : QSize(0, 0);
}

QMargins ZebMainDetailViewController::insetForSection(SectionedGridView *grid, int section)
{
    auto delegate = viewControllerDelegate();
    return delegate ? delegate->insetForSection(grid, section) : QMargins();
}

int ZebMainDetailViewController::minimumLineSpacingForSection(SectionedGridView *grid, int section)
{
    auto delegate = viewControllerDelegate();
    // 10 is the fallback without a delegate; a delegate's own value, 0 included, is used as it is.
    return delegate ? delegate->minimumLineSpacingForSection(grid, section) : 10;
}

int ZebMainDetailViewController::minimumInteritemSpacingForSection(SectionedGridView *grid, int section)
{
    auto delegate = viewControllerDelegate();
    return delegate ? delegate->minimumInteritemSpacingForSection(grid, section) : 10;
}
