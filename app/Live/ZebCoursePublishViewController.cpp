/*
 * Builds and runs the teacher's live window: a bar of live, page and material controls above a
 * whiteboard with a drawing overlay, a camera column and a separate discussion window. The session
 * hands whole view states to render(), which applies what differs from the last one; clicks go
 * back to it through the delegate, or are handled here when they concern tools, pages, materials
 * or the camera. A page change runs through showPage(), which works on a copy and finds the page's
 * material and size, and then applyPage(), which commits both to the board. The constructor builds
 * the views, but viewDidLoad() connects them and shows the first page, and render() calls it
 * first. Window placement depends on frames that become known late, so the event filter can have
 * both windows placed a second time.
 */
#include "Live/ZebCoursePublishViewController.h"

#include "Kit/AlertQueue.h"
#include "Shell/FileChoiceFolder.h"
#include "Kit/ZebAssets.h"
#include "Live/ZebAudioListViewController.h"
#include "Media/AudioDeviceProvider.h"
#include "Media/MediaModule.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebCursor.h"
#include "Kit/ZebImageHelpers.h"
#include "Kit/ZebVectorImageView.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Media/ZebCameraCapture.h"
#include "Media/ZebCameraImageView.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebProgressIndicator.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Kit/ZebEmptyViewController.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Live/ZebUserIconListView.h"
#include "Materials/ZebPageSwitchViewController.h"
#include "Materials/ZebResourceSwitchViewController.h"
#include "Materials/ZebResourseAddViewController.h"
#include "Live/ZebWBLivePauseView.h"
#include "Board/ZebWBToolDetailView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWbExternalView.h"
#include "Manager/ZebWbVectorManager.h"
#include "Board/ZebWhiteBoardView.h"
#include "Kit/ZebLoadingView.h"
#include "Live/ZebLiveStatPanel.h"
#include "Live/Watch/ZebLivingWatchView.h"
#include "Kit/ZebToastView.h"
#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include <QMenu>
#include <QMovie>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QStyle>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QFontMetrics>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// At this size the board fits exactly: boardLayout() takes 128 off the width and 76 off the
// height, which leaves 1280 by 720, a 16:9 area with no slack on either side.
constexpr double kBestWidth = 1408;
constexpr double kBestHeight = 796;
// Part of the 76 points of height that boardLayout() sets aside. In a container 796 high the
// 720-point board starts at 56 and ends at 776, so 20 points stay free below it. Changing this
// value alone shifts the board without resizing it.
constexpr int kTopBarHeight = 56;

// A group of the bars: a white, rounded, bordered box laying out its children in a row.
QWidget *groupBox(QWidget *parent, const QString &name, bool vertical = false)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    // Lets a plain QWidget paint the box its style sheet describes. The sheet selects by object
    // name, so the border and background stay on the box and are not inherited by the buttons and
    // labels inside; the name must therefore be unique and usable as a selector.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; border: 1px solid #C8CACE; border-radius: 6px; }")
                           .arg(name));
    // The casts give both branches of the conditional one common type. The layout belongs to the
    // box, and addButton() and addLabel() rely on it being there.
    QBoxLayout *layout = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(box))
                                  : static_cast<QBoxLayout *>(new QHBoxLayout(box));
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    return box;
}

// A round dot: the corner radius is half the side, so a side of 6 gets a radius of 3 and a side of
// 8 a radius of 4. The caller adds it to a layout; it is only parented here.
QWidget *dot(QWidget *parent, int side, const QString &color)
{
    auto *view = new QWidget(parent);
    view->setFixedSize(side, side);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(color).arg(side / 2));
    return view;
}

// Creates the button as a child of the group and appends it to the group's layout, so the order of
// calls is the order on screen. The group must already have a layout, as groupBox() gives it. The
// flat flag matters beyond its look: the top bar's style sheet selects its compact padding by that
// property.
template <class Button>
Button *addButton(QWidget *group, const QString &title, const QString &name)
{
    auto *button = new Button(group);
    button->setObjectName(name);
    button->setText(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    group->layout()->addWidget(button);
    return button;
}

// Plain text is forced because QLabel otherwise guesses from the content whether it is markup, and
// a text with angle brackets would then be shown as rich text.
QLabel *addLabel(QWidget *group, const QString &text = {})
{
    auto *label = new QLabel(text, group);
    label->setTextFormat(Qt::PlainText);
    group->layout()->addWidget(label);
    return label;
}

} // namespace

// Only the widgets exist after construction. Buttons have no actions and the board no page until
// viewDidLoad() has run setupUI() and showFirstPage().
ZebCoursePublishViewController::ZebCoursePublishViewController(QWidget *parent)
    : ZebNotificationViewController(parent)
{
    setObjectName(QStringLiteral("ZebCoursePublishViewController"));
    buildViews();
}

// The store is shared, so its delegate is cleared only if it is still this screen's panel. A panel
// registered by another screen in the meantime keeps receiving its messages.
ZebCoursePublishViewController::~ZebCoursePublishViewController()
{
    // The panel goes with the screen: the store must not keep telling it.
    if (ZebCourseBarrageManager::shared().delegate() == m_barrageView)
        ZebCourseBarrageManager::shared().setDelegate(nullptr);
}

void ZebCoursePublishViewController::setResourceManager(ZebCourseResourceManager *manager)
{
    // The screen becomes the manager's parent and so deletes it with itself. A manager that is
    // already a child is left as it is, and null simply clears the pointer, which the page methods
    // check for.
    if (manager && manager->parent() != this)
        manager->setParent(this);
    m_resourceManager = manager;
}

void ZebCoursePublishViewController::buildViews()
{
    setAttribute(Qt::WA_StyledBackground);
    // Selected by class name, so the grey background applies to the screen itself and not to the
    // widgets within it.
    setStyleSheet(QStringLiteral("ZebCoursePublishViewController { background: #F2F3F5; }"));

    // The panel starts as a hidden child of the screen. toggleBarrageWindow() moves it into a
    // window of its own the first time the discussion is opened, and the 320 by 600 set here is
    // also the content size of that window.
    m_barrageView = new ZebBarrageView(this);
    m_barrageView->setGeometry(0, 0, 320, 600);
    m_barrageView->hide();
    connect(m_barrageView, &ZebBarrageView::statRequested, this,
            [this] { ZebLiveStatPanel::make(m_course, m_barrageView->window())->open(); });

    // Holds the bar, the tools, the board and what is positioned relative to them. Views that must
    // lie above the board's mask are children of the screen instead, so their positions have to be
    // mapped from this container's coordinates.
    m_containView = new QWidget(this);
    m_containView->setObjectName(QStringLiteral("containView"));

    // Top bar: network badge, resource group, page group on the left; live, share and
    // audience groups on the right.
    m_topBar = new QWidget(m_containView);
    // The bar's buttons take the room of their text: the style's default of 80 points per push
    // button would not let the bar fit a live window on a 1366-point screen.
    m_topBar->setStyleSheet(QStringLiteral("QPushButton[flat=\"true\"] { padding: 3px 5px; border: none; }"
                                           " QPushButton[flat=\"true\"]:hover { background: #EEF1F6; border-radius: 4px; }"
                                           " QPushButton[flat=\"true\"]:disabled { color: #C0C4CC; }"
                                           " QPushButton#audioDeviceButton { padding: 4px 8px; border: 1px solid #C8CACE;"
                                           " border-radius: 4px; background: #FFFFFF; }"));
    auto *top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(12, 10, 12, 6);
    top->setSpacing(8);

    m_networkStatusBgView = groupBox(m_topBar, QStringLiteral("networkStatusBgView"));
    m_networkStatusView = dot(m_networkStatusBgView, 6, QStringLiteral("#1BDC28"));
    m_networkStatusBgView->layout()->addWidget(m_networkStatusView);
    m_networkStatusLabel = addLabel(m_networkStatusBgView);

    m_resourceControlBgView = groupBox(m_topBar, QStringLiteral("resourceControlBgView"));
    m_resourceAddButton = addButton<ZebActionButton>(m_resourceControlBgView, QStringLiteral("+"),
                                                     QStringLiteral("resourceAddButton"));
    m_resourceSwitchButton = addButton<ZebActionButton>(m_resourceControlBgView, QString(),
                                                        QStringLiteral("resourceSwitchButton"));
    m_resourceSwitchTitleButton = addButton<ZebSelectedToolButton>(m_resourceControlBgView, QString(),
                                                                   QStringLiteral("resourceSwitchTitleButton"));
    // The title is a label laid inside an otherwise textless button, so that updateResourceTitle()
    // can fix its width and shorten it without the button's own text layout taking part.
    m_resourceTitleLabel = new QLabel(m_resourceSwitchTitleButton);
    m_resourceTitleLabel->setTextFormat(Qt::PlainText);
    auto *titleLayout = new QHBoxLayout(m_resourceSwitchTitleButton);
    titleLayout->setContentsMargins(2, 0, 2, 0);
    titleLayout->addWidget(m_resourceTitleLabel);
    m_resourceSwitchButtonArrow = addButton<ZebSelectedToolButton>(m_resourceControlBgView, QStringLiteral("▾"),
                                                                   QStringLiteral("resourceSwitchButtonArrow"));

    m_pageControlBgView = groupBox(m_topBar, QStringLiteral("pageControlBgView"));
    m_lastPageButton = addButton<ZebActionButton>(m_pageControlBgView, QStringLiteral("‹"),
                                                  QStringLiteral("lastPageButton"));
    m_pageControlButton = addButton<ZebActionButton>(m_pageControlBgView, QString(),
                                                     QStringLiteral("pageControlButton"));
    m_nextPageButton = addButton<ZebActionButton>(m_pageControlBgView, QStringLiteral("›"),
                                                  QStringLiteral("nextPageButton"));

    m_videoControlBgView = groupBox(m_topBar, QStringLiteral("videoControlBgView"));
    m_videoStatusImageView = addLabel(m_videoControlBgView);
    m_videoControlButton = addButton<ZebActionButton>(m_videoControlBgView, QStringLiteral("开始直播"),
                                                      QStringLiteral("videoControlButton"));
    m_videoControlButton1 = addButton<ZebActionButton>(m_videoControlBgView, QStringLiteral("▾"),
                                                       QStringLiteral("videoControlButton1"));
    m_videoDurationLabel = addLabel(m_videoControlBgView);
    // Room for the longest clock, so that it never reads cut off.
    m_videoDurationLabel->setMinimumWidth(m_videoDurationLabel->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 2);
    m_previewButton = addButton<ZebActionButton>(m_videoControlBgView, QStringLiteral("预览"),
                                                 QStringLiteral("previewButton"));

    m_courseControlBgView = groupBox(m_topBar, QStringLiteral("courseControlBgView"));
    m_courseSharedButton = addButton<ZebActionButton>(m_courseControlBgView, QStringLiteral("分享"),
                                                      QStringLiteral("courseSharedButton"));

    m_peopleOnlieBgView = groupBox(m_topBar, QStringLiteral("peopleOnlieBgView"));
    m_peopleColorView = dot(m_peopleOnlieBgView, 8, QStringLiteral("#1BDC28"));
    m_peopleOnlieBgView->layout()->addWidget(m_peopleColorView);
    m_peopleOnlineButton = addButton<ZebActionButton>(m_peopleOnlieBgView, QStringLiteral("讨论区(0人)    "),
                                                      QStringLiteral("peopleOnlineButton"));
    m_peopleOnlineButton1 = addButton<ZebActionButton>(m_peopleOnlieBgView, QStringLiteral("▾"),
                                                       QStringLiteral("peopleOnlineButton1"));

    // Not flat, unlike its neighbours, so the general rule for flat buttons passes it by and it
    // takes the bordered style given for its object name.
    m_audioDeviceButton = new QPushButton(QStringLiteral("麦克风"), m_topBar);
    m_audioDeviceButton->setObjectName(QStringLiteral("audioDeviceButton"));

    top->addWidget(m_networkStatusBgView);
    top->addWidget(m_resourceControlBgView);
    top->addWidget(m_pageControlBgView);
    top->addStretch(1);
    top->addWidget(m_audioDeviceButton);
    top->addWidget(m_videoControlBgView);
    top->addWidget(m_courseControlBgView);
    top->addWidget(m_peopleOnlieBgView);

    // Tool bar, a column at the leading edge.
    m_toolsView = groupBox(m_containView, QStringLiteral("toolsView"), true);
    // The highlight hangs on a dynamic property, toolSelected, which markCurrentTool() sets. The
    // rule is appended to the group's own sheet, because setting a new sheet would drop the white
    // box.
    m_toolsView->setStyleSheet(m_toolsView->styleSheet()
                               + QStringLiteral(" ZebSelectedToolButton[toolSelected=\"true\"] { background: #E4ECFB;"
                                                " color: #2F64D6; border-radius: 4px; font-weight: bold; }"));
    m_toolMoveButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("选择"), QStringLiteral("toolMoveButton"));
    m_toolPencilButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("画笔"), QStringLiteral("toolPencilButton"));
    m_toolEraserButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("橡皮"), QStringLiteral("toolEraserButton"));
    m_toolCursorButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("教鞭"), QStringLiteral("toolCursorButton"));
    m_toolTextButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("文字"), QStringLiteral("toolTextButton"));
    m_toolImageButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("图片"), QStringLiteral("toolImageButton"));
    m_toolCameraButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("摄像头"), QStringLiteral("toolCameraButton"));
    m_toolDeleteButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("删除"), QStringLiteral("toolDeleteButton"));
    m_toolClearButton = addButton<ZebSelectedToolButton>(m_toolsView, QStringLiteral("清除"), QStringLiteral("toolClearButton"));

    m_toolsView->layout()->setContentsMargins(2, 6, 2, 6);
    for (ZebSelectedToolButton *button : {m_toolMoveButton, m_toolPencilButton, m_toolEraserButton, m_toolCursorButton,
                                          m_toolTextButton, m_toolImageButton, m_toolCameraButton, m_toolDeleteButton,
                                          m_toolClearButton})
        button->setFixedSize(46, 34);
    // The three minimum widths keep neighbouring controls from shifting while the texts change,
    // for example from 9 to 10 pages or from 9 to 10 listeners, as long as the text fits.
    m_pageControlButton->setMinimumWidth(72);
    m_videoControlButton->setMinimumWidth(76);
    m_peopleOnlineButton->setMinimumWidth(110);

    m_whiteBoardView = new ZebWhiteBoardView(m_containView);
    m_whiteBoardView->setObjectName(QStringLiteral("whiteBoardView"));

    // The selection overlay's place above the board.
    m_wbExternalView = new ZebWbExternalView(m_containView);
    m_wbExternalView->setObjectName(QStringLiteral("wbExternalView"));

    m_cameraControlView = new QWidget(m_containView);
    m_cameraControlView->setObjectName(QStringLiteral("cameraControlView"));
    m_cameraControlView->setAttribute(Qt::WA_StyledBackground);
    m_cameraControlView->setStyleSheet(
        QStringLiteral("#cameraControlView { background: rgba(255,255,255,191); border: 1px solid #CBCDD0; border-radius: 6px; }"));
    auto *cameraRow = new QHBoxLayout(m_cameraControlView);
    cameraRow->setContentsMargins(6, 2, 6, 2);
    // These two buttons are plain QPushButtons without an action type. setupUI() connects them
    // directly to toggleFullCamera() and toggleCameraPicture(), so they do not pass through the
    // handlers that read actionType().
    m_cameraControlButton = new QPushButton(QStringLiteral("全屏"), m_cameraControlView);
    m_cameraControlButton->setObjectName(QStringLiteral("cameraControlButton"));
    m_cameraPictureButton = new QPushButton(m_cameraControlView);
    m_cameraPictureButton->setObjectName(QStringLiteral("cameraPictureButton"));
    cameraRow->addWidget(m_cameraControlButton);
    cameraRow->addWidget(m_cameraPictureButton);
    m_cameraControlView->hide();

    m_toolDetailView = new ZebWBToolDetailView(this);
    m_toolDetailView->setObjectName(QStringLiteral("toolDetailView"));
    // A part of the screen, not a popup window: a popup would swallow the click that closes
    // it, and the teacher's first stroke after choosing a colour would be lost. The board's
    // press hides it instead.
    m_toolDetailView->setWindowFlags(Qt::Widget);
    m_toolDetailView->hide();

    m_userIconListView = new ZebUserIconListView(m_containView);
    // The state is read when the icons are clicked, not when the handler is set, so the list stays
    // mute whenever the latest rendered state does not offer a live.
    m_userIconListView->setClickHandler([this] {
        if (m_view.liveOffered)
            emit teachersRequested();
    });

    // Children of the screen itself, not of the container: the pause view lies above the
    // white mask over the board (the countdown badge must not be dimmed).
    m_liveMaskView = new QWidget(this);
    m_liveMaskView->setObjectName(QStringLiteral("liveMaskView"));
    m_liveMaskView->setAttribute(Qt::WA_StyledBackground);
    m_liveMaskView->setStyleSheet(QStringLiteral("#liveMaskView { background: rgba(255,255,255,127); }"));
    m_liveMaskView->hide();
    m_pauseView = new ZebWBLivePauseView(this);
    m_pauseView->hide();

    m_loadingView = new QWidget(m_containView);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_loadingView->setAttribute(Qt::WA_StyledBackground);
    m_loadingView->setStyleSheet(QStringLiteral("#loadingView { background: rgba(0,0,0,176); border-radius: 13px; }"));
    auto *loading = new QVBoxLayout(m_loadingView);
    m_loadingProgressView = new ZebProgressIndicator(m_loadingView);
    m_loadingProgressView->setFixedSize(36, 36);
    m_loadingLabel = new QLabel(m_loadingView);
    m_loadingLabel->setTextFormat(Qt::PlainText);
    m_loadingLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    loading->addWidget(m_loadingProgressView, 0, Qt::AlignHCenter);
    loading->addWidget(m_loadingLabel);
    m_loadingView->hide();

    // A pause or stop the service has yet to confirm is said on a strip of its own at the top
    // edge of the board, where the sheets centred on the window leave it uncovered: white on a
    // solid dark amber (5.4:1), readable whatever the page behind it. It lies above the pause
    // card and lets the pointer through to the board.
    m_unconfirmedLabel = new QLabel(this);
    m_unconfirmedLabel->setObjectName(QStringLiteral("unconfirmedLabel"));
    m_unconfirmedLabel->setTextFormat(Qt::PlainText);
    m_unconfirmedLabel->setAlignment(Qt::AlignCenter);
    m_unconfirmedLabel->setWordWrap(true);
    m_unconfirmedLabel->setContentsMargins(16, 6, 16, 6);
    m_unconfirmedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_unconfirmedLabel->setStyleSheet(QStringLiteral("#unconfirmedLabel { background: #B54708; color: #FFFFFF; }"));
    QFont unconfirmedFont = m_unconfirmedLabel->font();
    unconfirmedFont.setPixelSize(14);
    unconfirmedFont.setBold(true);
    m_unconfirmedLabel->setFont(unconfirmedFont);
    m_unconfirmedLabel->hide();
}

// The order matters. The view is loaded first so that the board and its labels are set up;
// applyRender() then compares the new state with m_view, which must still hold the previous one;
// only afterwards is the new state stored. Storing it earlier would make every comparison equal
// and nothing would be updated.
void ZebCoursePublishViewController::render(const LiveViewState &view)
{
    loadViewIfNeeded();
    applyRender(view, !m_viewRendered);
    m_view = view;
    m_viewRendered = true;
}

// Applies one state to the widgets. With all set, as on the first render, each field counts as
// changed, because the widgets still hold what buildViews() gave them rather than what m_view
// says. Later calls touch mainly the fields that differ, which keeps animations from restarting
// and raised views from being reordered on each clock tick.
void ZebCoursePublishViewController::applyRender(const LiveViewState &view, bool all)
{
    const LiveViewState &was = m_view;
    if (all || view.liveOffered != was.liveOffered) {
        for (QWidget *live : {m_videoControlBgView, m_courseControlBgView, m_peopleOnlieBgView,
                              static_cast<QWidget *>(m_audioDeviceButton), static_cast<QWidget *>(m_userIconListView)})
            live->setVisible(view.liveOffered);
        // Views that make sense only with a live are closed, not just hidden: the watch view
        // through its own quit path, and the discussion window through its toggle, which is called
        // only while it is open because it would otherwise open it.
        if (!view.liveOffered) {
            closeWatchView();
            if (m_barrageView->isShowing())
                toggleBarrageWindow();
        }
    }
    auto textColor = [](QWidget *widget, const QString &hex) {
        // A text that does not parse as a colour leaves the previous palette in place. Both roles
        // are set so that the colour holds whichever of them the style paints the text with.
        if (const auto color = hexColor(hex)) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, *color);
            palette.setColor(QPalette::Text, *color);
            widget->setPalette(palette);
        }
    };
    if (all || view.controlAsset != was.controlAsset || view.controlAnimated != was.controlAnimated) {
        // The label does not own its movie, so the old one has to be detached and then deleted
        // here. deleteLater() puts the deletion off until control returns to the event loop, in
        // case the movie is just delivering a frame.
        if (QMovie *old = m_videoStatusImageView->movie()) {
            m_videoStatusImageView->setMovie(nullptr);
            old->deleteLater();
        }
        // An animated state whose movie cannot be had falls through to the still picture of the
        // same asset, so the label is filled either way.
        QMovie *movie = view.controlAnimated ? assetMovie(view.controlAsset, m_videoStatusImageView) : nullptr;
        if (movie) {
            m_videoStatusImageView->setMovie(movie);
            movie->start();
        } else {
            // Before the first layout the label may have no size, and scaling to an empty size
            // would give an empty picture; 20 by 20 stands in until then.
            const QSize size = m_videoStatusImageView->size().isEmpty() ? QSize(20, 20) : m_videoStatusImageView->size();
            m_videoStatusImageView->setPixmap(
                QPixmap::fromImage(assetImage(view.controlAsset)).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    if (all || view.controlTitle != was.controlTitle || view.controlColor != was.controlColor) {
        m_videoControlButton->setText(view.controlTitle);
        ::setTitleColor(m_videoControlButton, hexColor(view.controlColor));
    }
    m_previewButton->setEnabled(view.previewEnabled);
    if (all || view.duration != was.duration)
        m_videoDurationLabel->setText(view.duration);
    if (all || view.durationColor != was.durationColor)
        textColor(m_videoDurationLabel, view.durationColor);

    m_networkStatusBgView->setVisible(view.badgeShown);
    if (all || view.badgeText != was.badgeText || view.badgeColor != was.badgeColor) {
        m_networkStatusLabel->setText(view.badgeText);
        if (const auto color = hexColor(view.badgeColor)) {
            m_networkStatusView->setAutoFillBackground(true);
            QPalette palette = m_networkStatusView->palette();
            palette.setColor(QPalette::Window, *color);
            m_networkStatusView->setPalette(palette);
        }
    }

    // Mask and pause view are shared by the three cards, so each case sets both. Texts are written
    // on each render, since the count and the time move on, while showing and raising happen only
    // when the card changes.
    switch (view.card) {
    case LiveViewState::Card::none:
        m_liveMaskView->hide();
        m_pauseView->hide();
        break;
    case LiveViewState::Card::countdown:
        if (m_pauseView->countDownLabel())
            m_pauseView->countDownLabel()->setText(view.countdown);
        if (all || was.card != view.card) {
            // The mask takes the pause view's place, which layoutContainer() keeps on the board.
            // It is raised before the pause view, so the countdown badge ends up above it and is
            // not dimmed.
            m_liveMaskView->setGeometry(m_pauseView->geometry());
            m_liveMaskView->show();
            m_liveMaskView->raise();
            m_pauseView->showCountDown();
            m_pauseView->show();
            m_pauseView->raise();
        }
        break;
    case LiveViewState::Card::pause:
        // A pause can follow a countdown, whose mask would otherwise stay over the board.
        m_liveMaskView->hide();
        if (m_pauseView->pauseLabel())
            m_pauseView->pauseLabel()->setText(view.pauseText);
        if (m_pauseView->timeLabel())
            m_pauseView->timeLabel()->setText(view.pauseTime);
        if (all || was.card != view.card) {
            m_pauseView->showPause();
            m_pauseView->show();
            m_pauseView->raise();
        }
        break;
    }

    if (all || view.resuming != was.resuming) {
        // The progress animation is started and stopped together with the view's visibility, so it
        // does not run on unseen. The view is raised because other parts of the container may have
        // been raised since it was built.
        if (view.resuming) {
            m_loadingLabel->setText(QStringLiteral("正在尝试恢复直播..."));
            m_loadingProgressView->startAnimation();
            m_loadingView->show();
            m_loadingView->raise();
        } else {
            m_loadingProgressView->stopAnimation();
            m_loadingView->hide();
        }
    }
    // The reconnection's banner over the screen.
    if (all || view.banner != was.banner) {
        // On the first render without a banner nothing is hidden, because this screen has not
        // shown one yet; later a banner that has gone is taken down.
        if (view.banner)
            showLoading(this, *view.banner, *hexColor(QStringLiteral("#6F8EEB")), Qt::transparent);
        else if (!all)
            hideLoading(this);
    }
    // A pause or stop the service has yet to confirm, on its own strip: the teacher must know
    // the live may still run at the service meanwhile, also while the statistics sheet is open.
    if (all || view.unconfirmed != was.unconfirmed) {
        // The text has to be set before placing, because placeUnconfirmed() takes the strip's
        // width and height from it. An absent message empties the text and hides the strip.
        m_unconfirmedLabel->setText(view.unconfirmed.value_or(QString()));
        placeUnconfirmed();
        m_unconfirmedLabel->setVisible(view.unconfirmed.has_value());
    }
    // Above the pause card and the mask, which a change of card raised.
    if (view.unconfirmed)
        m_unconfirmedLabel->raise();
    if (all || view.online != was.online)
        ::setTitle(m_peopleOnlineButton, QStringLiteral("讨论区(%1人)    ").arg(view.online), std::nullopt,
                   hexColor(QStringLiteral("303033")));

    if ((all || view.windowTitle != was.windowTitle) && !view.windowTitle.isEmpty()) {
        // An empty title in the state is skipped by the condition above, so the window keeps the
        // title it has instead of losing it.
        if (QWidget *w = window())
            w->setWindowTitle(view.windowTitle);
    }
    if (all || view.organization != was.organization) {
        // An empty name leaves the field as it was, whereas the board title below is written even
        // when empty.
        if (QLabel *field = m_whiteBoardView->organizationTextField(); field && !view.organization.isEmpty()) {
            field->setTextFormat(Qt::PlainText);
            field->setText(view.organization);
        }
    }
    if (all || view.boardTitle != was.boardTitle) {
        if (QLabel *field = m_whiteBoardView->titleTextField()) {
            field->setTextFormat(Qt::PlainText);
            field->setText(view.boardTitle);
        }
    }
    if (all || view.shareQRCode != was.shareQRCode) {
        if (QLabel *picture = m_whiteBoardView->qrCodeImageView()) {
            if (view.shareQRCode)
                picture->setPixmap(QPixmap::fromImage(*view.shareQRCode));
            else
                picture->clear();
        }
    }
    if (all || view.avatars != was.avatars) {
        // The list is read as instructions rather than compared with the icons shown: whenever it
        // differs from the last one, each entry is applied again, online ones as an add and the
        // others as a removal. An icon therefore goes through an entry marked as not online, not
        // by its entry dropping out of the list.
        for (const LiveViewState::Avatar &avatar : view.avatars) {
            if (!avatar.online)
                m_userIconListView->removeIcon(avatar.url);
            else
                m_userIconListView->addIcon(avatar.url, 0, !avatar.host);
        }
    }
    // The watch view is told of status changes only while it is open; openWatchView() gives a new
    // one the current status itself.
    if (all || view.liveStatus != was.liveStatus) {
        if (auto *watch = qobject_cast<ZebLivingWatchView *>(m_livingView.data()))
            watch->setNextStatus(view.liveStatus);
    }
    // A card waiting for an answer (an invitation, the offer to resume) stays above the overlays.
    raiseNotifications();
}

// Opens the view in which the teacher sees the live as it is watched. A second call while one is
// open does nothing, and neither does a call while no live is offered. It returns without a
// result: a course that fails to load is reported by a message on the screen.
void ZebCoursePublishViewController::openWatchView(const ZebCourseModelPtr &course)
{
    if (m_livingView || !m_pauseView->parentWidget() || !m_view.liveOffered)
        return;
    auto *view = new ZebLivingWatchView(m_whiteBoardView->rect(), m_pauseView->parentWidget());
    // Placed below the pause view, so that a countdown or a pause still shows over the picture.
    view->stackUnder(m_pauseView);
    view->setNextStatus(m_view.liveStatus);
    view->setSnpView(m_whiteBoardView);
    view->setSmallLayout();
    QPointer<ZebCoursePublishViewController> self(this);
    // The view tells when it is dismissed, and the pointer is cleared so that it can be opened
    // again. The guarded pointer covers a dismissal that arrives after the screen is gone.
    view->dismissHandler = [self] {
        if (self)
            self->m_livingView = nullptr;
    };
    // m_livingView is assigned only after a successful load, so a failure leaves nothing behind
    // that would block the next attempt.
    if (!view->load(course)) {
        delete view;
        showMessage(this, QStringLiteral("打开直播界面失败"), false, 5);
        return;
    }
    view->show();
    m_livingView = view;
}

void ZebCoursePublishViewController::closeWatchView()
{
    // Closes by way of the view's own quit button, so that it ends just as it does when the
    // teacher presses it, instead of being deleted from outside.
    if (auto *watch = qobject_cast<ZebLivingWatchView *>(m_livingView.data()))
        watch->onClick(watch->quitButton());
    m_livingView = nullptr;
}

void ZebCoursePublishViewController::closeDiscussionPanel()
{
    // Closing hides the window without destroying it, since it is built with WA_DeleteOnClose off;
    // the panel and its content remain for the next opening.
    if (QWidget *panel = m_barrageView->barrageWindow(); panel && panel->isVisible())
        panel->close();
}

void ZebCoursePublishViewController::saveBoard()
{
    if (ZWBVectorStorage *storage = m_whiteBoardView->storage())
        storage->saveFile(true);
}

void ZebCoursePublishViewController::prepareCameraForLive()
{
    if (ZebCameraCapture *camera = m_whiteBoardView->cameraCapture()) {
        camera->setFrameRate(12.0);
        camera->setCaptureGap(75.75757575757575);
    }
}

// Tells the caller whether the menu was put up. popup() returns at once, without waiting for a
// choice, so the menu must outlive this call.
bool ZebCoursePublishViewController::popupLiveMenu(QMenu *menu)
{
    if (!m_videoControlButton1)
        return false;
    // Just under the button, an eighth of its height below its lower edge.
    menu->popup(m_videoControlButton1->mapToGlobal(QPoint(0, qRound(1.125 * m_videoControlButton1->height()))));
    return true;
}

// Flips the panel's showing flag and then brings the window into line with it. The flag, not the
// window's visibility, decides the direction, and placeWindowOnScreen() reads the same flag to
// know whether to leave room, so it has to change before any placing.
void ZebCoursePublishViewController::toggleBarrageWindow()
{
    // A course that does not go live has no discussion window; one still open closes.
    if (!m_view.liveOffered && !m_barrageView->isShowing())
        return;
    m_barrageView->setShowing(!m_barrageView->isShowing());
    if (!m_barrageView->isShowing()) {
        if (m_barrageWindow && m_barrageWindow->isVisible())
            m_barrageWindow->close();
        return;
    }
    // The window is built at the first opening and kept. Adding the panel to its layout also moves
    // the panel out of the screen, where it was created.
    if (!m_barrageWindow) {
        // A tool window of the live window: it stays over it, and it is deleted with it.
        auto *content = new ZebEmptyViewController(this);
        content->setObjectName(QStringLiteral("barrageWindow"));
        content->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint
                                | Qt::CustomizeWindowHint);
        // Closing must leave the window alive, because m_barrageWindow is shown again the next
        // time.
        content->setAttribute(Qt::WA_DeleteOnClose, false);
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, Qt::white);
        content->setPalette(palette);
        content->setMouseTracking(true);
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_barrageView);
        content->setFixedSize(320, 600);
        content->setWindowTitle(QStringLiteral("讨论区"));
        // The filter hears the window's move, resize and show events, from which
        // placeAgainOnceFramed() learns that the window manager has framed it.
        content->installEventFilter(this);
        m_barrageWindow = content;
        m_barrageView->setBarrageWindow(content);
    }
    m_barrageView->show();
    // Both calls are needed. The live window first makes room, going by the showing flag; as the
    // discussion window is not visible yet, that call does not place it, so it is placed here
    // before it appears.
    placeWindowOnScreen();
    placeBarrageWindow();
    m_barrageWindow->show();
    m_barrageWindow->raise();
    // The list is laid out again from the event loop, after the window has been shown and has its
    // real size. The pointer is guarded because the panel may be gone by then.
    QPointer<ZebBarrageView> view(m_barrageView);
    QMetaObject::invokeMethod(
        m_barrageView,
        [view] {
            if (view && view->collectionView())
                view->collectionView()->doItemsLayout();
        },
        Qt::QueuedConnection);
}

// An empty result means "not known", which callers take as a reason to use a substitute or to
// place again later; a window without any frame gives the same answer.
QMargins ZebCoursePublishViewController::decorationOf(const QWidget *window)
{
    // The window manager's frame around a window on screen; nothing while it is not known (or
    // makes no sense, as while a window is being mapped).
    const QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || !window->isVisible())
        return {};
    const QMargins m = handle->frameMargins();
    // One side out of range discards the whole measurement: a top of 30 with a left of -1 or 500
    // counts as no frame at all, rather than shifting a window by a nonsensical amount.
    const auto sane = [](int v) { return v >= 0 && v <= 100; };
    if (!sane(m.left()) || !sane(m.top()) || !sane(m.right()) || !sane(m.bottom()))
        return {};
    return m;
}

// Puts the discussion window at the right edge of the live window's screen, centred in height. It
// leaves the live window where it is; placeWindowOnScreen() is the method that moves both.
void ZebCoursePublishViewController::placeBarrageWindow()
{
    QWidget *live = sheetWindow();
    if (!m_barrageWindow || !live)
        return;
    QScreen *screen = live->screen() ? live->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Decorations are known once a window is on screen; until then the live window's stand in.
    QMargins margins = decorationOf(m_barrageWindow);
    // If neither window has a known frame, the margins stay zero and the window is placed by its
    // content alone until the frame arrives.
    if (margins.isNull())
        margins = decorationOf(live);
    // With margins of 4 left, right and below and 30 above, the frame measures 328 by 634. On an
    // available area of 1366 by 728 at the origin it goes to x 1038 and y 47, and the content 4 to
    // the right and 30 below that, at 1042 and 77.
    const QSize discussion(320 + margins.left() + margins.right(), 600 + margins.top() + margins.bottom());
    const WindowPlacement place = windowPlacement(screen->availableGeometry(), live->size(), QMargins(), discussion);
    // Placed by its content, which the window manager keeps where it is asked: a frame
    // position is turned into a content position by a frame the manager may not have told yet.
    m_barrageWindow->setGeometry(
        QRect(place.discussion.topLeft() + QPoint(margins.left(), margins.top()), m_barrageWindow->size()));
    // Remembers the frame this placement could count on. While it is empty, a frame that becomes
    // known later leads to one more placement.
    m_discussionFramePlaced = decorationOf(m_barrageWindow);
    // The platform window is watched as well, since it exists only once the window has been
    // created. Installing the same filter again does not make it run twice.
    if (QWindow *handle = m_barrageWindow->windowHandle())
        handle->installEventFilter(this);
}

void ZebCoursePublishViewController::placeAgainOnceFramed(QObject *window)
{
    // A window is placed as it is shown, before the window manager has framed it: its frame,
    // and where the manager then puts it, are guesses until then (the live window could end
    // up under the discussion window, or past the screen's edge). Once a frame is known that
    // the last placement did not have, both windows are placed again, once. Moves and frame
    // changes after that (the teacher's own) are left alone.
    QWidget *live = sheetWindow();
    // A frame is news only if the last placement had none and there is one now. Once
    // placeWindowOnScreen() has recorded a frame the condition stays false, which is what ends the
    // cycle of placing, moving and placing again.
    const bool liveNews = window == live && m_liveFramePlaced.isNull() && !decorationOf(live).isNull();
    const bool discussionNews = window == m_barrageWindow && m_discussionFramePlaced.isNull()
        && !decorationOf(m_barrageWindow).isNull();
    if ((!liveNews && !discussionNews) || m_placeAgainQueued)
        return;
    // Showing a window brings a burst of move, resize and expose events. The flag turns them into
    // a single placement, and queueing keeps the windows from being moved while such an event is
    // still being delivered.
    m_placeAgainQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placeAgainQueued = false;
            placeWindowOnScreen();
        },
        Qt::QueuedConnection);
}

// Pure arithmetic on rectangles, without touching a window. The discussion frame goes to the right
// edge and the live content is shrunk, in proportion and never enlarged, to fit beside it. For
// 1366 by 728 available, a live content of 1161 by 656 without margins and a discussion of 320 by
// 600, the discussion gets x 1046 and y 64, and the live window 1046 by 591 at x 0 and y 68.
ZebCoursePublishViewController::WindowPlacement
ZebCoursePublishViewController::windowPlacement(const QRect &available, QSize liveContent, QMargins liveMargins,
                                                QSize discussionFrame)
{
    WindowPlacement place;
    // A discussion frame larger than the screen is cut to it, so its rectangle stays inside the
    // available area. A size of 0 by 0 stands for no discussion window and leaves the whole width
    // to the live window.
    const int dw = std::min(discussionFrame.width(), available.width());
    const int dh = std::min(discussionFrame.height(), available.height());
    // QRect's right() is the last column inside the rectangle, one less than left plus width; the
    // added 1 makes the frame end flush with the edge.
    place.discussion = QRect(available.right() + 1 - dw, available.top() + (available.height() - dh) / 2, dw, dh);
    // Room for the live window's frame: the area beside the discussion window.
    const int roomW = std::max(0, available.width() - dw) - liveMargins.left() - liveMargins.right();
    const int roomH = available.height() - liveMargins.top() - liveMargins.bottom();
    // Width is fitted first and height second. The second step can only shrink the width further,
    // so the first fit still holds. The checks for a positive size keep the divisions from
    // dividing by zero.
    double w = liveContent.width(), h = liveContent.height();
    if (w > roomW && w > 0) {
        h = h * roomW / w;
        w = roomW;
    }
    if (h > roomH && h > 0) {
        w = w * roomH / h;
        h = roomH;
    }
    // Rounded down, so that rounding cannot push the frame a point past its room; a negative room
    // ends as a size of zero.
    const QSize content(std::max(0, int(std::floor(w))), std::max(0, int(std::floor(h))));
    const int frameW = content.width() + liveMargins.left() + liveMargins.right();
    const int frameH = content.height() + liveMargins.top() + liveMargins.bottom();
    // Centred in the area left of the discussion window. The lower bound of zero keeps a frame
    // that is still too large at the left and top edges, so that its title bar remains reachable.
    const int left = available.left() + std::max(0, (available.width() - dw - frameW) / 2);
    const int top = available.top() + std::max(0, (available.height() - frameH) / 2);
    place.liveContent = QRect(QPoint(left + liveMargins.left(), top + liveMargins.top()), content);
    return place;
}

// Fits the live window to its screen beside the discussion window, and moves that one too if it is
// visible. It is called before the window appears, after it has appeared, when the discussion
// window opens, on a change of screen and once a frame becomes known, so it has to give the same
// result when repeated.
void ZebCoursePublishViewController::placeWindowOnScreen()
{
    QWidget *window = sheetWindow();
    if (!window)
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Installed here because the screen may have been put into its window only after construction;
    // repeating it on each call has no further effect.
    window->installEventFilter(this);
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(this);
    const QMargins margins = decorationOf(window);
    // Recorded even when empty: that is how placeAgainOnceFramed() knows this placement was made
    // without a frame.
    m_liveFramePlaced = margins;
    // The discussion window's frame (its content plus its decorations, or the live window's
    // until its own are known), when it is open: the live window makes room for it.
    const bool discussionOpen = m_barrageWindow && m_barrageView->isShowing();
    // A course that goes live opens its discussion window as its live window appears, after the
    // live window went on screen. The live window goes on screen in its place beside it already:
    // placed only then, the window manager may keep it where it was mapped, under the discussion
    // window. A maximised window keeps its screen until the discussion window is opened.
    const bool maximised = bool(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // m_hasAppeared is still false during the first showing, which is when room is kept for a
    // window that is not open yet. Afterwards only a discussion window that is really open counts.
    const bool discussionComing = !m_hasAppeared && m_view.liveOffered && !maximised;
    QMargins discussionMargins = discussionOpen ? decorationOf(m_barrageWindow) : QMargins();
    if (discussionMargins.isNull())
        discussionMargins = margins;
    const QSize discussion = discussionOpen || discussionComing
        ? QSize(320 + discussionMargins.left() + discussionMargins.right(),
                600 + discussionMargins.top() + discussionMargins.bottom())
        : QSize(0, 0);
    // Only the live window's part of the result is used here; placeBarrageWindow() works out the
    // discussion window's place itself, with its newest frame.
    const WindowPlacement place = windowPlacement(screen->availableGeometry(), window->size(), margins, discussion);
    // A maximised or full-screen window keeps the whole screen whatever it is asked: the
    // discussion window would lie over the board. It becomes a normal window beside it.
    if (discussionOpen && (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    // Smaller than the fit for the screen: the minimum follows, so the window may take it.
    if (place.liveContent.size() != window->size())
        window->setMinimumSize(window->minimumSize().boundedTo(place.liveContent.size()));
    // Placed by its content, as the discussion window is.
    window->setGeometry(place.liveContent);
    // Follows the live window on a move to another screen. placeBarrageWindow() does not call back
    // into this method, so the two cannot recurse.
    if (discussionOpen && m_barrageWindow->isVisible())
        placeBarrageWindow();
}

void ZebCoursePublishViewController::loadViewIfNeeded()
{
    viewDidLoad();
}

void ZebCoursePublishViewController::viewDidLoad()
{
    // Showing the screen calls this too; the set-up runs once.
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    // The watch view holds the live window's first player: what it needs loads on workers now,
    // not on the interface thread when the teacher opens it.
    ZebLivingWatchView::loadAhead();
    ZebNotificationViewController::viewDidLoad();
    setShowBigModeNotification(true);
    // The tools that can stay chosen and so carry the highlight. Image, camera and clear are
    // missing because they act once and handleToolButton() puts the tool back to move for them.
    m_toolButtons = {m_toolMoveButton, m_toolPencilButton, m_toolEraserButton,
                     m_toolCursorButton, m_toolTextButton, m_toolDeleteButton};
    ZWBToolManager::setToDefault();
    // Comes before the course and the first page, because the board and its overlay have to know
    // each other when a page is drawn.
    setupUI();

    // The storage is told to ignore changes while the course is set and the stored page comes up,
    // and to heed them again afterwards. Leaving it switched on would lose what the teacher draws
    // later.
    if (ZWBVectorStorage *storage = m_whiteBoardView->storage())
        storage->setIgnoreChanges(true);
    ZebWbVectorManager::shareManager().setIsRunning(false);
    if (m_course)
        m_whiteBoardView->setCourse(*m_course);
    showFirstPage();
    if (ZWBVectorStorage *storage = m_whiteBoardView->storage())
        storage->setIgnoreChanges(false);

    // The session hears of the loading only now, when the board has its course and its first page.
    if (auto d = delegate())
        d->viewDidLoad();

    m_barrageView->setCourse(m_course);
    // A course that does not go live has no discussion to fetch.
    if (m_course && m_view.liveOffered) {
        ZebCourseBarrageManager::shared().setDelegate(m_barrageView);
        ZebCourseBarrageManager::shared().fetchBarrages(m_course->roomID);
    }
    m_loadingView->hide();

    // The tool can also change without a click on the tool bar, as after a text is finished, so
    // the cursor follows the manager's signal rather than the buttons.
    connect(&ZWBToolManager::sharedManager(), &ZWBToolManager::toolChanged, this,
            [this] { refreshTrackingAreas(); });
}

// Goes back to the page the storage holds as its latest, if there is one, and otherwise creates
// page 1 of 1. Without either, the board is left without a current page, which the page methods
// check for.
void ZebCoursePublishViewController::showFirstPage()
{
    ZWBVectorStorage *storage = m_whiteBoardView->storage();
    if (storage) {
        if (std::shared_ptr<ZebWbVecSwitchPage> latest = storage->latestPage()) {
            showPage(latest);
            return;
        }
    }
    auto page = std::dynamic_pointer_cast<ZebWbVecSwitchPage>(ZWBToolManager::genVectorWithType(12));
    if (!page)
        return;
    page->curPage = 1;
    page->totalPage = 1;
    if (m_resourceManager) {
        // Takes the total and the identifier from the material whose file the new page names. An
        // identifier the page already has is kept.
        for (const auto &resource : m_resourceManager->resources()) {
            if (resource && resource->fileID() == page->resource) {
                page->totalPage = resource->totalPage();
                // The first page belongs to the blank whiteboard: without its WBID its notes
                // could not be found again after a visit to a material.
                if (page->WBID == 0)
                    page->WBID = resource->WBID();
                break;
            }
        }
    }
    // A page made here is new, so showing it is let through as a change. The stored page above
    // returned earlier and was shown with changes still ignored.
    if (storage)
        storage->setIgnoreChanges(false);
    showPage(page);
}

void ZebCoursePublishViewController::setupUI()
{
    // Board and overlay are linked in both directions, and the overlay also reports presses and
    // finished texts to this screen through its mouse delegate.
    m_wbExternalView->setDelegate(m_whiteBoardView);
    m_wbExternalView->setMouseDelegate(this);
    m_whiteBoardView->setDelegate(m_wbExternalView);
    connect(m_wbExternalView, &ZebWbExternalView::draggingChanged, this, [this] { updateCursor(); });
    // The tool buttons carry their tools.
    const std::pair<ZebSelectedToolButton *, ZebWhiteBoardTool> tools[] = {
        {m_toolMoveButton, ZebWhiteBoardTool::move},     {m_toolPencilButton, ZebWhiteBoardTool::pencil},
        {m_toolEraserButton, ZebWhiteBoardTool::eraser}, {m_toolCursorButton, ZebWhiteBoardTool::cursor},
        {m_toolImageButton, ZebWhiteBoardTool::image},   {m_toolTextButton, ZebWhiteBoardTool::text},
        {m_toolDeleteButton, ZebWhiteBoardTool::delete_}, {m_toolClearButton, ZebWhiteBoardTool::clear},
        {m_toolCameraButton, ZebWhiteBoardTool::camera},
    };
    // Tool buttons carry a quint64 and action buttons the enum itself. The click handlers compare
    // the variant's exact type before they cast, so a value stored as another integer type would
    // make the button do nothing.
    for (const auto &[button, tool] : tools)
        button->setActionType(QVariant::fromValue(static_cast<quint64>(tool)));
    const std::pair<ZebActionButton *, ZebCoursePublishButtonAction> actions[] = {
        {m_resourceAddButton, ZebCoursePublishButtonAction::addResource},
        {m_resourceSwitchButton, ZebCoursePublishButtonAction::switchResource},
        {m_resourceSwitchTitleButton, ZebCoursePublishButtonAction::switchResource},
        {m_resourceSwitchButtonArrow, ZebCoursePublishButtonAction::switchResource},
        {m_lastPageButton, ZebCoursePublishButtonAction::lastPage},
        {m_pageControlButton, ZebCoursePublishButtonAction::switchPage},
        {m_nextPageButton, ZebCoursePublishButtonAction::nextPage},
        {m_videoControlButton, ZebCoursePublishButtonAction::videoControl},
        {m_videoControlButton1, ZebCoursePublishButtonAction::videoControl},
        {m_previewButton, ZebCoursePublishButtonAction::preview},
        {m_courseSharedButton, ZebCoursePublishButtonAction::share},
        {m_peopleOnlineButton, ZebCoursePublishButtonAction::people},
        {m_peopleOnlineButton1, ZebCoursePublishButtonAction::people},
    };
    // Several buttons can share one action: the icon, the title and the arrow of the material
    // group all open the same picker.
    for (const auto &[button, action] : actions)
        button->setActionType(QVariant::fromValue(ZebCoursePublishButtonAction(action)));
    // These six need the session and go to the delegate. The page and material buttons are
    // connected to their own handlers below and do not reach it.
    for (ZebActionButton *button : {m_videoControlButton, m_videoControlButton1, m_previewButton,
                                    m_courseSharedButton, m_peopleOnlineButton, m_peopleOnlineButton1}) {
        connect(button, &QPushButton::clicked, this, [this, button] { clickControlButton(button); });
    }
    for (const auto &entry : tools) {
        ZebSelectedToolButton *button = entry.first;
        connect(button, &QPushButton::clicked, this, [this, button] { handleToolButton(button); });
    }
    for (ZebActionButton *button : {m_lastPageButton, m_pageControlButton, m_nextPageButton})
        connect(button, &QPushButton::clicked, this, [this, button] { handlePageControl(button); });
    for (ZebActionButton *button :
         {m_resourceAddButton, m_resourceSwitchButton, static_cast<ZebActionButton *>(m_resourceSwitchTitleButton),
          static_cast<ZebActionButton *>(m_resourceSwitchButtonArrow)})
        connect(button, &QPushButton::clicked, this, [this, button] { handleResourceControl(button); });
    connect(m_cameraControlButton, &QPushButton::clicked, this, [this] { toggleFullCamera(); });
    connect(m_cameraPictureButton, &QPushButton::clicked, this, [this] { toggleCameraPicture(); });
    connect(m_audioDeviceButton, &QPushButton::clicked, this, [this] { showAudioDevices(); });
    // Watched for the pointer entering and leaving, which shows and hides the camera controls. Any
    // of them may be null, hence the check.
    for (QWidget *watched : {static_cast<QWidget *>(m_whiteBoardView), m_whiteBoardView->cameraView(),
                             static_cast<QWidget *>(m_whiteBoardView->cameraImageView()),
                             static_cast<QWidget *>(m_wbExternalView), m_cameraControlView}) {
        if (watched)
            watched->installEventFilter(this);
    }
    // Brings highlight, gestures and selection into line with the default tool that viewDidLoad()
    // has set just before.
    markCurrentTool();
    overlayUpdateGestures();
    overlayHideSelection();
    m_toolDetailView->hide();
}

void ZebCoursePublishViewController::clickControlButton(ZebActionButton *button)
{
    const QVariant type = button ? button->actionType() : QVariant();
    // A button without an action, or a null one, ends here; casting its variant would yield the
    // enum's zero value, which is a real action.
    if (type.metaType() != QMetaType::fromType<ZebCoursePublishButtonAction>())
        return;
    const auto action = type.value<ZebCoursePublishButtonAction>();
    // Passes on the four actions that belong to the session. The refresh below comes after the
    // session's answer, so it works on whatever state the click has led to.
    switch (action) {
    case ZebCoursePublishButtonAction::videoControl:
    case ZebCoursePublishButtonAction::preview:
    case ZebCoursePublishButtonAction::share:
    case ZebCoursePublishButtonAction::people:
        if (auto d = delegate())
            d->clickControlButton(action);
        break;
    default:
        break;
    }
    // The live and preview buttons refresh the whole board state, the others only end text
    // editing.
    if (action == ZebCoursePublishButtonAction::videoControl || action == ZebCoursePublishButtonAction::preview)
        commonRefresh(true);
    else
        overlayEndTextEditing();
}

// The window gets its size before the board is laid out, so the board is computed for the size
// that will be seen.
void ZebCoursePublishViewController::viewWillAppear()
{
    ZebNotificationViewController::viewWillAppear();
    if (auto d = delegate())
        d->viewWillAppear();
    fitWindowToScreen();
    relayoutBoard();
}

void ZebCoursePublishViewController::viewDidAppear()
{
    ZebNotificationViewController::viewDidAppear();
    // The session opens the discussion window now, beside the place the window went on screen
    // with; then the window is placed for what is open.
    if (auto d = delegate())
        d->viewDidAppear();
    // Set after the session had its turn and before placing: from here on placeWindowOnScreen()
    // keeps room for the discussion window only if the session did open it.
    m_hasAppeared = true;
    placeWindowOnScreen();
}

void ZebCoursePublishViewController::viewWillDisappear()
{
    ZebNotificationViewController::viewWillDisappear();
    if (auto d = delegate())
        d->viewWillDisappear();
    // Leaving the screen stops the camera and saves the board, after the session was told and
    // while the board still exists.
    saveBeforeClose();
}

void ZebCoursePublishViewController::hideEvent(QHideEvent *event)
{
    ZebNotificationViewController::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised. The screen
    // has not been left then, so the session must not be told that it has.
    if (event->spontaneous())
        return;
    if (auto d = delegate())
        d->viewDidDisappear();
}

void ZebCoursePublishViewController::resizeEvent(QResizeEvent *event)
{
    ZebNotificationViewController::resizeEvent(event);
    relayoutBoard();
}

// Fits first and lays out second, because the fit may change the window's size and the width
// allowed for the material's title.
void ZebCoursePublishViewController::windowDidChangeScreen()
{
    fitWindowToScreen();
    windowResized();
}

// Unlike resizeEvent(), which only lays the board out again, this also tells the session, and does
// so once the new layout is in place.
void ZebCoursePublishViewController::windowResized()
{
    relayoutBoard();
    if (auto d = delegate())
        d->publishWindowDidResize();
}

// The camera picture is switched off before the session hears of it. A camera that is already
// stopped is left alone, so its picture is not cleared a second time.
void ZebCoursePublishViewController::prepareMiniaturize()
{
    ZebCameraCapture *capture = m_whiteBoardView->cameraCapture();
    if (capture && capture->status() != ZebCameraCaptureStatus::stoped)
        switchCameraPictureOff();
    if (auto d = delegate())
        d->publishWindowWillMiniaturize();
}

void ZebCoursePublishViewController::switchCameraPictureOff()
{
    ZebCameraCapture *capture = m_whiteBoardView->cameraCapture();
    if (!capture)
        return;
    capture->stop();
    // Whoever stopped it (the button, a minimise), the button shows it off.
    showCameraPictureButtonOn(false);
    if (ZebCameraImageView *picture = m_whiteBoardView->cameraImageView()) {
        // Hiding is not enough: the image is emptied too, so that the last frame does not show up
        // when the picture is made visible again before a new frame has come.
        picture->hide();
        picture->setImage(QImage());
        picture->refresh();
    }
    m_whiteBoardView->markChanged();
}

// The session decides. Without one nothing can object, and the window may close.
bool ZebCoursePublishViewController::windowShouldClose()
{
    if (auto d = delegate())
        return d->shouldCloseWindow();
    return true;
}

void ZebCoursePublishViewController::saveBeforeClose()
{
    // Only the capture is stopped. The button and the picture stay as they are, which is what
    // distinguishes this from switchCameraPictureOff().
    if (ZebCameraCapture *capture = m_whiteBoardView->cameraCapture())
        capture->stop();
    if (ZWBVectorStorage *storage = m_whiteBoardView->storage())
        storage->saveFile(true);
}

// Works out the window's minimum and content size from the screen's width, of which it uses at
// most 85 percent. At 1366 that is 1161.1, so a minimum of 1408 by 796 becomes about 1161 by 656
// and the title gets 35 points. At 1920 it is 1632: a window that already has the minimum width of
// 1408 keeps its sizes, and the title gets 160.
ZebCoursePublishViewController::WindowFit ZebCoursePublishViewController::windowFit(double screenWidth, QSizeF minSize,
                                                                                    bool windowAsWideAsScreen)
{
    WindowFit fit;
    fit.titleMaxWidth = screenWidth < 1400 ? 35 : 160;
    const double s = 0.85 * screenWidth;
    // The second condition matters after a move to a larger screen. A minimum once cut to 1161 no
    // longer equals 1408, so the method goes on and restores the full size.
    if (s >= minSize.width() && minSize.width() == kBestWidth)
        return fit;
    QSizeF size(kBestWidth, kBestHeight);
    if (kBestWidth >= s) {
        // Keeps the proportions of the present minimum; without a usable width it takes those of
        // the best size.
        const double aspect = minSize.width() > 0 ? minSize.height() / minSize.width() : kBestHeight / kBestWidth;
        size = QSizeF(s, s * aspect);
    }
    fit.minSize = size;
    // A window as wide as the screen keeps its size and gets only the new minimum; an absent
    // content size tells the caller not to resize.
    if (!windowAsWideAsScreen)
        fit.contentSize = size;
    return fit;
}

void ZebCoursePublishViewController::fitWindowToScreen()
{
    QWidget *window = this->window();
    // window() returns the widget itself while the screen is not inside another one. There is no
    // live window to fit then.
    if (!window || window == this)
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double W = screen->geometry().width();
    const WindowFit fit = windowFit(W, window->minimumSize(), window->frameGeometry().width() == int(W));
    m_resourceTitleMaxWidth = fit.titleMaxWidth;
    updateResourceTitle();
    // The minimum goes first, because resize() does not go below it: a smaller size asked for
    // while the old minimum still held would be cut off at that minimum.
    if (fit.minSize)
        window->setMinimumSize(fit.minSize->toSize());
    if (fit.contentSize)
        window->resize(fit.contentSize->toSize());
    // The whole window on the screen, beside the discussion window.
    placeWindowOnScreen();
}

// The largest 16:9 board, in whole points, that fits after 128 points of width and 76 of height
// are taken off. A container of 1408 by 796 gives 1280 by 720, with a camera picture of 320 by
// 240. At 1200 by 796 the width decides: 1072 by 603.
ZebCoursePublishViewController::BoardLayout ZebCoursePublishViewController::boardLayout(QSizeF container,
                                                                                        bool fullCamera)
{
    const double cw = container.width() - 128, ch = container.height() - 76;
    BoardLayout layout;
    // Compares how many 16:9 units fit each way. For 1072 by 720 that is 80 by height and 67 by
    // width, so the width is the limit and the height is derived from it.
    if (ch / 9 < cw / 16)
        layout.board = QSizeF(std::floor(ch * 16 / 9), std::floor(ch));
    else
        layout.board = QSizeF(std::floor(cw), std::floor(cw * 9 / 16));
    const double bw = layout.board.width(), bh = layout.board.height();
    // The column is the board's trailing quarter; its picture is 4:3 at the column's width, so
    // it never reaches into the writing area beside it.
    if (fullCamera)
        layout.cameraPicture = QRectF(0, 0, bw, bh);
    else
        layout.cameraPicture = QRectF(0, 0, bw / 4, bw * 3 / 16);
    return layout;
}

// The one entry for each change of size. The container takes the screen's size first, since
// layoutContainer() reads its measurements from there.
void ZebCoursePublishViewController::relayoutBoard()
{
    m_containView->setGeometry(rect());
    layoutContainer();
    // A selection frame drawn for the old board size would point at nothing.
    overlayHideSelection();
    applyCameraPictureFrame();
    // The stage lays its parts out when it gets its new size; the picture's frame follows.
    QTimer::singleShot(0, this, [this] { applyCameraPictureFrame(); });
    refreshTrackingAreas();
}

void ZebCoursePublishViewController::layoutContainer()
{
    const QSize size = m_containView->size();
    // Also run when the size has not changed: a page of another shape or an opened camera column
    // moves the writing area, and the overlay must move with it.
    const BoardLayout layout = boardLayout(QSizeF(size), m_whiteBoardView->fullCamera());
    m_boardSize = layout.board;
    const int bw = int(layout.board.width()), bh = int(layout.board.height());
    // Centred in the container, below the bar. For a container of 1200 by 796 and a board of 1072
    // by 603, x is 64 and y is 56 plus 58, that is 114.
    const int x = std::max(0, (size.width() - bw) / 2);
    const int y = kTopBarHeight + std::max(0, (size.height() - 76 - bh) / 2);
    const QRect board(x, y, bw, bh);
    m_whiteBoardView->setGeometry(board);
    m_topBar->setGeometry(0, 0, size.width(), kTopBarHeight);
    // The tool bar is centred in the gap left of the board and keeps at least 4 points from the
    // container's edge, even where that makes it reach over the board.
    const QSize tools = m_toolsView->sizeHint();
    m_toolsView->setGeometry(std::max(4, (x - tools.width()) / 2), y + std::max(0, (bh - tools.height()) / 2),
                             tools.width(), std::min(tools.height(), std::max(bh, tools.height())));
    // The overlay covers the drawing area of the stage (the part of it on the stage).
    const ZebWhiteBoardGeometry stage =
        ZebWhiteBoardView::geometry(board.size(), m_whiteBoardView->cameraColumnShown(), m_whiteBoardView->wbScale(),
                                    m_whiteBoardView->centerMultiplier(), m_whiteBoardView->fullCamera());
    // Never over the camera column: what is written there would lie under the camera picture.
    QRect writable(QPoint(0, 0), board.size());
    if (m_whiteBoardView->cameraColumnShown() && !m_whiteBoardView->fullCamera())
        writable.setRight(stage.cameraColumn.left() - 1);
    m_wbExternalView->setGeometry((stage.board & writable).translated(board.topLeft()));
    // The pause view is a child of the screen, so the board's corner is mapped out of the
    // container. The mask shares the same parent and can copy the result.
    m_pauseView->setGeometry(QRect(m_containView->mapTo(this, board.topLeft()), board.size()));
    m_liveMaskView->setGeometry(m_pauseView->geometry());
    m_loadingView->setGeometry(QRect(0, 0, 240, 120).translated(board.center() - QPoint(120, 60)));
    const QSize cameraControls(160, 36);
    m_cameraControlView->setGeometry(board.right() - cameraControls.width() - 10, y + 10, cameraControls.width(),
                                     cameraControls.height());
    m_userIconListView->setGeometry(board.right() + 8, y, std::max(0, size.width() - board.right() - 12), bh);
    // From bottom to top, though raise() only orders widgets with the same parent: overlay, camera
    // controls and loading view are sorted within the container, while mask, pause view and strip
    // lie above the container as a whole.
    m_wbExternalView->raise();
    m_cameraControlView->raise();
    m_liveMaskView->raise();
    m_pauseView->raise();
    m_loadingView->raise();
    // Reads the board's position, so it has to come after the board's geometry has been set.
    placeUnconfirmed();
    m_unconfirmedLabel->raise();
    raiseNotifications();
}

void ZebCoursePublishViewController::placeUnconfirmed()
{
    const QRect board(m_containView->mapTo(this, m_whiteBoardView->pos()), m_whiteBoardView->size());
    // As wide as its text on one line (a little slack keeps the wrap from breaking it), at most
    // the board's width, centred on the board: it covers as little of the page as it can.
    const QMargins margins = m_unconfirmedLabel->contentsMargins();
    const int textWidth = m_unconfirmedLabel->fontMetrics().horizontalAdvance(m_unconfirmedLabel->text());
    // The 4 added points are the slack for wrapping. A text 300 wide gets a strip of 336 with its
    // margins of 16 on each side; a longer one stops at the board's width and wraps.
    const int width = std::min(board.width(), textWidth + margins.left() + margins.right() + 4);
    // The height depends on the width, because the label wraps. A negative answer means the label
    // has no such relation, and its size hint serves instead.
    int height = m_unconfirmedLabel->heightForWidth(width);
    if (height < 0)
        height = m_unconfirmedLabel->sizeHint().height();
    // Just above the board where the window leaves room between the bar and the board, else
    // just under the bar, over the board's top edge.
    const int top = std::max(kTopBarHeight, board.top() - height);
    m_unconfirmedLabel->setGeometry(board.left() + (board.width() - width) / 2, top, width, height);
}

void ZebCoursePublishViewController::applyCameraPictureFrame()
{
    ZebCameraImageView *picture = m_whiteBoardView->cameraImageView();
    QWidget *column = m_whiteBoardView->cameraView();
    if (!picture)
        return;
    const BoardLayout layout = boardLayout(QSizeF(m_containView->size()), m_whiteBoardView->fullCamera());
    // In the column the picture takes exactly the column's picture place (whole points).
    const QRect frame = !m_whiteBoardView->fullCamera() && column ? column->geometry() : layout.cameraPicture.toRect();
    // Clipped to the stage, so that the picture cannot stick out of the board whatever the
    // column's geometry says at this moment.
    picture->setGeometry(frame & QRect(QPoint(0, 0), m_whiteBoardView->size()));
}

void ZebCoursePublishViewController::refreshTrackingAreas()
{
    // Queued, so the cursor is chosen after the change that is going on, such as a layout or a
    // tool switch, has finished.
    QMetaObject::invokeMethod(this, [this] { updateCursor(); }, Qt::QueuedConnection);
}


QString ZebCoursePublishViewController::resourceTypeIconName(ZebResourceType type)
{
    switch (type) {
    case ZebResourceType::pdf:
        return QStringLiteral("cp_resource_pdf");
    case ZebResourceType::ppt:
        return QStringLiteral("cp_resource_ppt");
    case ZebResourceType::whiteBoard:
        break;
    }
    return QStringLiteral("cp_resource_whiteboard");
}

void ZebCoursePublishViewController::updateResourceTypeIcon(const std::shared_ptr<ZebWhiteBoardResource> &resource)
{
    if (!resource)
        return;
    // Loaded for the screen's pixel ratio, while the icon size is given in points: a picture of 48
    // pixels at a ratio of 2 is shown at 24 points and stays sharp.
    const QImage image = assetImage(resourceTypeIconName(resource->getResourceType()), devicePixelRatioF());
    m_resourceSwitchButton->setIcon(QIcon(QPixmap::fromImage(image)));
    m_resourceSwitchButton->setIconSize(image.deviceIndependentSize().toSize());
}

void ZebCoursePublishViewController::updateResourceTitle()
{
    if (!m_currentResource)
        return;
    // The icon is set from the event loop for the material captured here. When materials change
    // quickly, the calls run in the order they were queued, so the icon of the last one remains.
    QPointer<ZebCoursePublishViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, resource = m_currentResource] {
            if (self)
                self->updateResourceTypeIcon(resource);
        },
        Qt::QueuedConnection);
    const QString title = m_currentResource->title();
    const QFontMetrics metrics(m_resourceTitleLabel->font());
    const int limit = int(std::ceil(m_resourceTitleMaxWidth));
    // A title wider than its place ends in an ellipsis after a whole character, never in half
    // of one; the tool tip has all of it.
    const QString shown = metrics.horizontalAdvance(title) <= limit ? title : metrics.elidedText(title, Qt::ElideRight, limit);
    m_resourceTitleLabel->setText(shown);
    // As wide as the shown text, at most the limit, plus 5 points of slack. With a limit of 35 a
    // long title gives a label of no more than 40 points.
    const int width = std::min(limit, metrics.horizontalAdvance(shown)) + 5;
    m_resourceTitleLabel->setFixedWidth(width);
    // The button holds the label in its own layout, which its size hint does not count.
    const QMargins around = m_resourceSwitchTitleButton->layout()->contentsMargins();
    // Without this minimum the layout would squeeze the button to its own hint, which is that of a
    // button without text, and the label would be cut.
    m_resourceSwitchTitleButton->setMinimumWidth(width + around.left() + around.right());
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    m_resourceTitleLabel->setToolTip(
        plainToolTip(title, QFontMetrics(QToolTip::font()), std::min(kToolTipMaxWidth, screenWidth - 40)));
}

void ZebCoursePublishViewController::setResourceTitleMaxWidth(double width)
{
    m_resourceTitleMaxWidth = width;
    updateResourceTitle();
}

QString ZebCoursePublishViewController::plainToolTip(const QString &text, const QFontMetrics &metrics, int maxWidth)
{
    // Tool tips take text that looks like markup for rich text and anything else as plain, so
    // one escaping never suits both: the tip is always markup, made of the escaped text. Lines
    // are broken by width here, also inside a word (a long file name has no spaces), and a
    // very long text is cut, so that the tip fits on the screen.
    QString cut = text;
    if (cut.size() > kToolTipMaxChars) {
        qsizetype end = kToolTipMaxChars;
        // Characters beyond the basic plane take two units. If the cut would fall between them,
        // the first half is dropped too, so no broken character stands before the ellipsis.
        if (cut.at(end - 1).isHighSurrogate())
            --end;
        cut = cut.left(end) + QChar(0x2026);
    }
    // A lower bound for very small widths, so that a line still holds a few characters.
    const int width = std::max(maxWidth, metrics.horizontalAdvance(QChar(0x2026)) * 4);
    QStringList lines;
    QString line;
    int lineWidth = 0;
    // Escaping happens line by line and only after measuring, because an escaped character such as
    // the ampersand is longer in the markup than on screen.
    const auto endLine = [&] {
        lines.append(line.toHtmlEscaped());
        line.clear();
        lineWidth = 0;
    };
    for (qsizetype i = 0; i < cut.size(); ++i) {
        const QChar c = cut.at(i);
        if (c == u'\n') {
            endLine();
            continue;
        }
        QString glyph(c);
        // Takes both halves of a pair as one glyph, so they are measured together and never end up
        // on two lines.
        if (c.isHighSurrogate() && i + 1 < cut.size())
            glyph.append(cut.at(++i));
        const int advance = metrics.horizontalAdvance(glyph);
        // A glyph wider than the whole line is still placed when the line is empty. Otherwise
        // blank lines would be added ahead of it.
        if (!line.isEmpty() && lineWidth + advance > width)
            endLine();
        line += glyph;
        lineWidth += advance;
    }
    // Closes the last line, which has no newline behind it. An empty text therefore gives one
    // empty line.
    endLine();
    // The pre setting keeps runs of spaces and stops the tool tip from wrapping again, so the
    // breaks computed above are the ones shown.
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

// Turns a requested page into one the board can show: it finds the material, the picture's address
// and the total, and makes sure the material's size is known. Nothing is committed until
// applyPage(), so a page still waiting for its size leaves the old one in place.
void ZebCoursePublishViewController::showPage(const std::shared_ptr<ZebWbVecSwitchPage> &asked)
{
    if (!asked)
        return;
    // The page already on the board is not loaded again. Both the number and the WBID are
    // compared, since the same number occurs in different materials.
    if (m_currentPage && m_currentPage->curPage == asked->curPage && m_currentPage->WBID == asked->WBID)
        return;
    // The page store and the pickers hand out their own objects: work on a copy.
    auto page = std::make_shared<ZebWbVecSwitchPage>(*asked);
    // An address copied from another page would show that page's picture; it is filled in again
    // below if the material has images.
    page->url.clear();
    std::shared_ptr<ZebWhiteBoardResource> resource = m_currentResource;
    if (!(m_currentResource && m_currentResource->WBID() == page->WBID && m_currentResource->fileID() == page->resource)
        && m_resourceManager) {
        for (const auto &candidate : m_resourceManager->resources()) {
            if (candidate && candidate->fileID() == page->resource) {
                resource = candidate;
                page->totalPage = candidate->totalPage();
                break;
            }
        }
    }
    // A page without any material is still shown, with a total of 0.
    if (!resource) {
        page->totalPage = 0;
        applyPage(page, nullptr);
        return;
    }
    const QList<ZebImageResource> images = resource->images();
    // Page numbers start at 1 and the list at 0, so page 3 takes the image at index 2. Checking
    // for at least 1 also keeps the subtraction from wrapping round, as the number is unsigned. A
    // page outside the list has no address and takes the total from the material.
    if (page->curPage >= 1 && page->curPage <= quint64(images.size())) {
        page->url = images.at(qsizetype(page->curPage - 1)).fileUrl();
        page->totalPage = quint64(images.size());
    } else {
        page->totalPage = resource->totalPage();
    }
    // A size of zero means not known yet. The page is held back until the size has been fetched,
    // and the callback finishes the work that the lines below do at once.
    if (resource->width() == 0 || resource->height() == 0) {
        if (!m_resourceManager)
            return;
        QPointer<ZebCoursePublishViewController> self(this);
        m_resourceManager->fetchResourceSize(resource, 2, [self, resource, page](ZebCourseResourceManager::ResourcePtr sized) {
            if (self)
                self->applyFetchedResourceSize(sized, resource, page);
        });
        return;
    }
    m_currentResource = resource;
    updateResourceTitle();
    applyPage(page, resource);
}

void ZebCoursePublishViewController::applyFetchedResourceSize(const std::shared_ptr<ZebWhiteBoardResource> &sized,
                                                              const std::shared_ptr<ZebWhiteBoardResource> &resource,
                                                              const std::shared_ptr<ZebWbVecSwitchPage> &page)
{
    if (sized && sized->width() != 0 && sized->height() != 0) {
        // Stored in the material itself, so its other pages do not have to fetch the size again.
        resource->setWidth(sized->width());
        resource->setHeight(sized->height());
        m_currentResource = resource;
        updateResourceTitle();
        applyPage(page, resource);
        return;
    }
    QWidget *window = this->window();
    if (!window || window == this)
        return;
    // The first button tries again by sending the same page through showPage(), where the size is
    // still zero and a new fetch starts. With the other button the board stays on the page it had.
    QPointer<ZebCoursePublishViewController> self(this);
    AlertQueue::shared().post(QStringLiteral("网络异常"), QStringLiteral("获取素材图片失败，请检查网络是否正常，稍后重试。"),
                              std::nullopt, {QStringLiteral("重试"), QStringLiteral("取消")}, AlertQueue::Style::Warning,
                              window, [self, page](int response) {
                                  if (self && response == AlertQueue::kFirstButtonResponse)
                                      self->showPage(page);
                              });
}

// The single place where current page and material change. The board gets the material before the
// page, so that it has the right one when it switches; title, remembered page and prefetch follow
// the same pair. A null material is allowed and stands for a page without one.
void ZebCoursePublishViewController::applyPage(const std::shared_ptr<ZebWbVecSwitchPage> &page,
                                               const std::shared_ptr<ZebWhiteBoardResource> &resource)
{
    m_currentResource = resource;
    updateResourceTitle();
    m_currentPage = page;
    // Queued, and reads m_currentPage when it runs, so after several quick changes the label shows
    // the last page.
    QMetaObject::invokeMethod(this, [this] { updatePageLabel(); }, Qt::QueuedConnection);
    m_whiteBoardView->setCurrentResource(resource);
    if (m_resourceManager)
        m_resourceManager->rememberPage(page);
    m_whiteBoardView->switchPage(page);
    // A page of another shape may change the board's scale beside the camera column: the
    // overlay follows the writing area.
    layoutContainer();
    // Only for the page still on the board: pages pressed through quickly each leave a
    // settle behind, and an earlier page's must not set the buttons for the page shown now
    // (page 9 of the blank board would enable "next" on page 10).
    QTimer::singleShot(kPageButtonsSettleMs, this, [this, page] {
        // Compares objects, not numbers. showPage() makes a new copy for each request, so even a
        // return to the same page number counts as another page, with a settle of its own.
        if (page == m_currentPage)
            updatePageButtons(page);
    });
    if (m_resourceManager)
        m_resourceManager->prefetchPageImages(page);
}

QString ZebCoursePublishViewController::pageLabelText(quint64 curPage, quint64 totalPage)
{
    return QStringLiteral("%1 / %2    ").arg(curPage).arg(totalPage);
}

void ZebCoursePublishViewController::updatePageLabel()
{
    if (!m_currentPage)
        return;
    const ZebWbVecSwitchPage &page = *m_currentPage;
    m_pageControlButton->setText(pageLabelText(page.curPage, page.totalPage));
    m_pageControlButton->setStyleSheet(QStringLiteral("color: #303033;"));
    m_lastPageButton->setEnabled(page.curPage != 1);
    // On the last page "next" is off, except on the blank board, which can still grow. If
    // whiteBoardTotalCount() is 10, a blank board at 3 of 3 keeps the button and at 10 of 10 loses
    // it, while a material at 3 of 3 loses it.
    const bool atEnd = page.curPage == page.totalPage
        && (page.resource != 0 || page.totalPage >= ZWBToolManager::sharedManager().whiteBoardTotalCount());
    m_nextPageButton->setEnabled(!atEnd);
}

void ZebCoursePublishViewController::updatePageButtons(const std::shared_ptr<ZebWbVecSwitchPage> &page)
{
    // Without a material there is nothing to decide by; restorePageButtons() then falls back on
    // updatePageLabel(), which uses only the page.
    if (!m_currentResource || !page)
        return;
    m_lastPageButton->setEnabled(page->curPage != 1);
    if (page->curPage != page->totalPage)
        m_nextPageButton->setEnabled(true);
    else
        m_nextPageButton->setEnabled(m_currentResource->fileID() == 0
                                     && page->totalPage < ZWBToolManager::sharedManager().whiteBoardTotalCount());
}

// ---- Controls ---------------------------------------------------------------------------

// The tool buttons are plain text, so the chosen one carries a highlight of its own: the
// teacher must see which tool a drag on the board will use.
void ZebCoursePublishViewController::markCurrentTool()
{
    const ZebWhiteBoardTool current = ZWBToolManager::sharedManager().tool();
    for (ZebSelectedToolButton *button : std::as_const(m_toolButtons)) {
        const bool chosen = button->actionType().toULongLong() == static_cast<quint64>(current);
        button->setSelected(chosen);
        if (button->property("toolSelected").toBool() != chosen) {
            // A style sheet rule that depends on a property is not evaluated anew when the
            // property changes. Unpolishing and polishing makes the style look again, and it is
            // done only for buttons whose state has changed.
            button->setProperty("toolSelected", chosen);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
}

// Brings highlight, gestures and selection into line after an action. Callers pass false when text
// editing has already ended, as after a tool click.
void ZebCoursePublishViewController::commonRefresh(bool endTextEditing)
{
    if (endTextEditing)
        overlayEndTextEditing();
    markCurrentTool();
    overlayUpdateGestures();
    overlayHideSelection();
}

void ZebCoursePublishViewController::handleToolButton(ZebSelectedToolButton *button)
{
    // Ends the text before the tool changes, even if the button turns out to carry no tool, so an
    // open text is not left behind under another tool.
    overlayEndTextEditing();
    const QVariant type = button ? button->actionType() : QVariant();
    if (!button || type.metaType() != QMetaType::fromType<quint64>())
        return;
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
    const auto tool = static_cast<ZebWhiteBoardTool>(type.toULongLong());
    switch (tool) {
    case ZebWhiteBoardTool::pencil:
    case ZebWhiteBoardTool::text:
        // The tool is set before its options open beside the button; they show lines for the
        // pencil and text settings for the text tool.
        tools.setTool(tool);
        showToolDetail(button, tool == ZebWhiteBoardTool::pencil);
        break;
    case ZebWhiteBoardTool::cursor:
    case ZebWhiteBoardTool::eraser:
    case ZebWhiteBoardTool::move:
    case ZebWhiteBoardTool::delete_:
        tools.setTool(tool);
        m_toolDetailView->hide();
        break;
    default:
        m_toolDetailView->hide();
        // Image, camera and clear are actions rather than tools. The tool goes back to move first,
        // so that afterwards a drag on the board does not draw with the tool used before.
        tools.setTool(ZebWhiteBoardTool::move);
        if (tool == ZebWhiteBoardTool::image)
            chooseImage();
        else if (tool == ZebWhiteBoardTool::camera)
            toggleCameraTool();
        else if (tool == ZebWhiteBoardTool::clear)
            askToClear();
        break;
    }
    commonRefresh(false);
}

void ZebCoursePublishViewController::showToolDetail(QWidget *button, bool lineMode)
{
    m_toolDetailLineMode = lineMode;
    m_toolDetailView->setType(lineMode ? ZebWBToolDetailViewType::line : ZebWBToolDetailViewType::text);
    m_toolDetailView->refresh();
    // Beside the tool bar, level with the pressed button, inside the screen.
    m_toolDetailView->adjustSize();
    const QRect anchor(button->mapTo(this, QPoint(0, 0)), button->size());
    m_toolDetailView->move(ZebPopover::placement(anchor, m_toolDetailView->size(), rect(), ZebPopover::Edge::Right));
    m_toolDetailView->show();
    m_toolDetailView->raise();
}

// The window that sheets and alerts are attached to, or null while the screen stands alone.
// Callers give up on null, because a question without a window could not be shown over anything.
QWidget *ZebCoursePublishViewController::sheetWindow() const
{
    QWidget *window = const_cast<ZebCoursePublishViewController *>(this)->window();
    return window && window != this ? window : nullptr;
}

void ZebCoursePublishViewController::askToClear()
{
    QWidget *window = sheetWindow();
    if (!window)
        return;
    QPointer<ZebCoursePublishViewController> self(this);
    AlertQueue::shared().post(QStringLiteral("清除"), QStringLiteral("是否要清除当前页所有笔记？"), std::nullopt,
                              {QStringLiteral("确定"), QStringLiteral("取消")}, AlertQueue::Style::Warning, window,
                              [self](int response) {
                                  // The answer comes later, when the screen may be gone. Only the
                                  // first button clears; anything else leaves the notes untouched.
                                  if (!self || response != AlertQueue::kFirstButtonResponse)
                                      return;
                                  self->m_whiteBoardView->clearPage(true, false);
                                  self->overlayHideSelection();
                              });
}

void ZebCoursePublishViewController::chooseImage()
{
    QWidget *window = sheetWindow();
    if (!window)
        return;
    auto *panel = new QFileDialog(window, QStringLiteral("选择图片"), FileChoiceFolder::pictures(),
                                  QStringLiteral("图片 (*.jpg *.png *.jpeg *.tiff)"));
    panel->setObjectName(QStringLiteral("imageOpenPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    // Blocks only the live window, and open() returns at once, so the live goes on while the
    // teacher looks for a picture. The panel deletes itself when closed.
    panel->setWindowModality(Qt::WindowModal);
    QPointer<ZebCoursePublishViewController> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString &path) {
        QFile file(path);
        if (!self || path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        // Decoded only to test that the file is a picture. The original bytes are what goes to the
        // board, so nothing is lost by encoding it again.
        if (!QImage::fromData(bytes).isNull())
            self->m_whiteBoardView->insertImage(bytes);
    });
    panel->open();
}

void ZebCoursePublishViewController::toggleCameraTool()
{
    overlayHideSelection();
    // Off until cameraStartFinished() turns it on again, so a second click cannot switch the
    // column while the camera is still starting.
    m_toolCameraButton->setEnabled(false);
    QPointer<ZebCoursePublishViewController> self(this);
    m_whiteBoardView->toggleCameraColumn([self] {
        if (self)
            self->cameraToolStartFinished();
    });
    // Opening or closing the column changes the writing area, so the overlay is laid out again at
    // once, without waiting for the camera's answer.
    layoutContainer();
    m_cameraControlView->hide();
    // Whether a capture exists after the toggle tells whether the column was opened. The button
    // shows "on" before the camera has answered.
    if (m_whiteBoardView->cameraCapture()) {
        showCameraPictureButtonOn(true);
        m_whiteBoardView->layoutCameraImage();
        applyCameraPictureFrame();
    }
    refreshTrackingAreas();
}

void ZebCoursePublishViewController::cameraStartFinished(QWidget *button)
{
    if (ZebCameraCapture *capture = m_whiteBoardView->cameraCapture()) {
        // The live session hears of the camera's frames when it takes them.
        if (auto *captureDelegate = dynamic_cast<QObject *>(delegate().get()))
            capture->setDelegate(captureDelegate);
    }
    QPointer<ZebWhiteBoardView> board(m_whiteBoardView);
    QTimer::singleShot(300, m_whiteBoardView, [board] {
        if (board)
            board->markChanged();
    });
    QPointer<QWidget> target(button);
    // Queued, so the button becomes clickable only after the capture's answer has been dealt with.
    // The pointer is guarded because the button may be gone by then.
    QMetaObject::invokeMethod(
        this,
        [target] {
            if (target)
                target->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void ZebCoursePublishViewController::cameraToolStartFinished()
{
    cameraStartFinished(m_toolCameraButton);
    // A camera that did not start leaves no camera layout behind: the board takes its whole
    // place again and the intro card goes with the column. Later, not from inside the
    // capture's own answer: leaving the layout destroys the capture.
    QPointer<ZebCoursePublishViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // The state is read when the queued call runs. If the column has been closed or the
            // camera is playing by then, nothing is undone.
            ZebCameraCapture *capture = self->m_whiteBoardView->cameraCapture();
            if (!self->m_whiteBoardView->cameraColumnShown() || !capture ||
                capture->status() == ZebCameraCaptureStatus::playing)
                return;
            self->overlayHideSelection();
            self->m_whiteBoardView->toggleCameraColumn({});
            self->layoutContainer();
            self->m_cameraControlView->hide();
            self->refreshTrackingAreas();
        },
        Qt::QueuedConnection);
}

void ZebCoursePublishViewController::cameraPictureStartFinished()
{
    cameraStartFinished(m_cameraPictureButton);
    // The button shows the camera as it is: off when it did not start.
    ZebCameraCapture *capture = m_whiteBoardView->cameraCapture();
    // toggleCameraPicture() shows the button as on before the start; this takes it back when the
    // camera is not playing.
    if (!capture || capture->status() != ZebCameraCaptureStatus::playing)
        showCameraPictureButtonOn(false);
}

void ZebCoursePublishViewController::showCameraPictureButtonOn(bool on)
{
    m_cameraPictureButton->setIcon(
        QIcon(QPixmap::fromImage(assetImage(on ? QStringLiteral("cp_camera_enable") : QStringLiteral("cp_camera_disable")))));
}

// The new mode is set before the resolution and the layout, since both are derived from it. The
// cursor and the refresh at the end run even without a capture.
void ZebCoursePublishViewController::toggleFullCamera()
{
    if (ZebCameraCapture *capture = m_whiteBoardView->cameraCapture()) {
        m_whiteBoardView->setFullCamera(!m_whiteBoardView->fullCamera());
        capture->setBigResolution(m_whiteBoardView->fullCamera());
        m_whiteBoardView->layoutCameraImage();
        applyCameraPictureFrame();
        // The controls stood at the foot of the full picture. Hidden here, they come back in their
        // place on the column when the pointer enters it.
        if (!m_whiteBoardView->fullCamera())
            m_cameraControlView->hide();
        QPointer<ZebWhiteBoardView> board(m_whiteBoardView);
        QTimer::singleShot(300, m_whiteBoardView, [board] {
            if (board)
                board->markChanged();
        });
    }
    refreshTrackingAreas();
    commonRefresh(true);
}

void ZebCoursePublishViewController::toggleCameraPicture()
{
    ZebCameraCapture *capture = m_whiteBoardView->cameraCapture();
    if (!capture)
        return;
    // Anything but stopped counts as on, so a camera that is still starting is switched off by the
    // same click.
    if (capture->status() != ZebCameraCaptureStatus::stoped) {
        switchCameraPictureOff();
        return;
    }
    showCameraPictureButtonOn(true);
    m_cameraPictureButton->setEnabled(false);
    // Picture and frame are prepared before the start, so that the first frame already falls into
    // a view of the right size.
    m_whiteBoardView->layoutCameraImage();
    applyCameraPictureFrame();
    if (ZebCameraImageView *picture = m_whiteBoardView->cameraImageView())
        picture->show();
    if (QLabel *closed = m_whiteBoardView->cameraCloseImageView())
        closed->hide();
    QPointer<ZebCoursePublishViewController> self(this);
    QPointer<ZebWhiteBoardView> board(m_whiteBoardView);
    // The answer is brought to the interface thread before any widget is touched. If the board is
    // gone, the application object receives the call instead, so there is always a target, and the
    // lambda then returns without doing anything.
    capture->start(m_whiteBoardView->cameraImageView(), [self, board](bool started, bool authorized) {
        // May come on the capture's own thread.
        QMetaObject::invokeMethod(
            board ? static_cast<QObject *>(board) : qApp,
            [self, board, started, authorized] {
                if (!board)
                    return;
                board->handleCameraStartResult(started, authorized, [self](bool) {
                    if (self)
                        self->cameraPictureStartFinished();
                });
            },
            Qt::QueuedConnection);
    });
}

// Places the controls anew on each showing, since the column and the full picture have different
// feet. A column whose lower edge is at 300 puts the 36-point bar at 258, leaving 6 points free.
void ZebCoursePublishViewController::showCameraControls()
{
    if (!m_whiteBoardView->cameraCapture())
        return;
    const QRect board = m_whiteBoardView->QWidget::geometry();
    const QSize controls = m_cameraControlView->size();
    if (m_whiteBoardView->fullCamera()) {
        m_cameraControlView->move(board.x() + (board.width() - controls.width()) / 2,
                                  board.bottom() - 6 - controls.height());
    } else if (QWidget *column = m_whiteBoardView->cameraView()) {
        // At the foot of the camera picture, centred on the column.
        const QRect c(column->mapTo(m_containView, QPoint(0, 0)), column->size());
        m_cameraControlView->move(c.x() + (c.width() - controls.width()) / 2, c.bottom() - 6 - controls.height());
    }
    m_cameraControlView->show();
    m_cameraControlView->raise();
}

void ZebCoursePublishViewController::showAudioDevices()
{
    auto *picker = new ZebAudioListViewController({}, this);
    picker->showRelativeTo(m_audioDeviceButton);
}

void ZebCoursePublishViewController::showMicrophoneAccessAlert(const QString &title)
{
    QWidget *window = sheetWindow();
    if (!window)
        return;
    // The devices are read at the moment of the alert, so that its text speaks of the present
    // state and not of the one when the live was started.
    const std::unique_ptr<AudioDeviceProvider> devices = MediaModule::audioDevices();
    AlertQueue::shared().post(title, microphoneAccessText(devices->audioDevices(), devices->defaultAudioDevice()),
                              std::nullopt, {QStringLiteral("了解")}, AlertQueue::Style::Informational, window);
}

QString ZebCoursePublishViewController::microphoneAccessText(const QList<AudioDeviceInfo> &inputs,
                                                             const std::optional<AudioDeviceInfo> &defaultInput)
{
    // The desktop has no privacy pane for the microphone: what stops a live is a missing,
    // muted or unselected input device, which the sound settings show.
    if (inputs.isEmpty())
        return QStringLiteral("没有找到麦克风（声音输入设备）。请连接麦克风，并在系统的声音设置中把它选为输入设备。");
    // A default device without a name is treated like none: the last text quotes the name, and an
    // empty one would tell the teacher nothing.
    const QString name = defaultInput ? defaultInput->localizedName : QString();
    if (name.isEmpty())
        return QStringLiteral("系统没有选定声音输入设备。请在系统的声音设置中选择一个麦克风作为输入设备，"
                              "或用\"麦克风\"按钮选择。");
    return QStringLiteral("无法使用麦克风\"%1\"。请在系统的声音设置中确认它已选为输入设备且没有静音，"
                          "并且没有被其他程序占用，或用\"麦克风\"按钮换一个。")
        .arg(name);
}

// A handle being dragged outranks everything else, so the resize cursor stays even when the
// pointer leaves the drawing area. Tools without a cursor of their own, such as move and delete,
// get the arrow.
ZebCoursePublishViewController::CursorKind ZebCoursePublishViewController::cursorFor(ZebWhiteBoardTool tool,
                                                                                    bool inDrawingArea,
                                                                                    DraggedHandle dragging)
{
    if (dragging == DraggedHandle::NEtoSW)
        return CursorKind::resizeNortheastSouthwest;
    if (dragging == DraggedHandle::NWtoSE)
        return CursorKind::resizeNorthwestSoutheast;
    if (!inDrawingArea)
        return CursorKind::arrow;
    switch (tool) {
    case ZebWhiteBoardTool::text:
        return CursorKind::iBeam;
    case ZebWhiteBoardTool::eraser:
        return CursorKind::eraser;
    case ZebWhiteBoardTool::pencil:
        return CursorKind::pencil;
    default:
        return CursorKind::arrow;
    }
}

QCursor ZebCoursePublishViewController::cursorOf(CursorKind kind)
{
    switch (kind) {
    case CursorKind::iBeam:
        return QCursor(Qt::IBeamCursor);
    case CursorKind::eraser:
        return ZebCursor::shared().eraser();
    case CursorKind::pencil:
        return ZebCursor::shared().pencil();
    case CursorKind::resizeNortheastSouthwest:
        return ZebCursor::shared().resizeNortheastSouthwest();
    case CursorKind::resizeNorthwestSoutheast:
        return ZebCursor::shared().resizeNorthwestSoutheast();
    case CursorKind::arrow:
        break;
    }
    return QCursor(Qt::ArrowCursor);
}

// In the screen's coordinates. A scaled board can be larger than the stage, so only the part lying
// on it counts; without a board view the whole stage does.
QRect ZebCoursePublishViewController::drawingArea() const
{
    QWidget *area = m_whiteBoardView->whiteBoardView();
    const QRect stage(m_whiteBoardView->mapTo(const_cast<ZebCoursePublishViewController *>(this), QPoint(0, 0)),
                      m_whiteBoardView->size());
    if (!area)
        return stage;
    const QRect board(area->mapTo(const_cast<ZebCoursePublishViewController *>(this), QPoint(0, 0)), area->size());
    return board & stage;
}

void ZebCoursePublishViewController::updateCursor()
{
    // The drawing area gets its tool's cursor; the rest of the screen the arrow. The board's
    // layers set no cursor of their own, so the stage's cursor shows over all of them.
    DraggedHandle handle = DraggedHandle::none;
    if (m_wbExternalView->dragging() == ZebWbExternalView::DragingType::NEtoSW)
        handle = DraggedHandle::NEtoSW;
    else if (m_wbExternalView->dragging() == ZebWbExternalView::DragingType::NWtoSE)
        handle = DraggedHandle::NWtoSE;
    // Asked as if inside the drawing area, because the result is set on the overlay, whose bounds
    // already limit where it shows.
    const CursorKind kind = cursorFor(ZWBToolManager::sharedManager().tool(), true, handle);
    // The overlay lies over the drawing area and takes the pointer there.
    m_wbExternalView->setCursor(cursorOf(kind));
    m_cursorKind = kind;
}

QList<QWidget *> ZebCoursePublishViewController::cameraHoverWidgets() const
{
    // The widgets that lie on the camera area, topmost first. Qt tells only the widget under
    // the pointer (and its parents) that the pointer came in, so each of them is watched: the
    // camera picture lies over its column, and the overlay over the board in full camera.
    if (m_whiteBoardView->fullCamera())
        return {m_wbExternalView, m_whiteBoardView};
    return {m_whiteBoardView->cameraImageView(), m_whiteBoardView->cameraView()};
}

void ZebCoursePublishViewController::hideCameraControlsUnlessHovered()
{
    // Runs after the pointer's enter event (which follows its leave event) was delivered.
    if (m_cameraControlView->underMouse())
        return;
    for (QWidget *widget : cameraHoverWidgets()) {
        if (widget && widget->isVisible() && widget->underMouse())
            return;
    }
    m_cameraControlView->hide();
}

bool ZebCoursePublishViewController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Expose) {
        // The windows themselves, and their platform windows, which are told when the window
        // manager has mapped them in their frames.
        QWidget *live = sheetWindow();
        const QObject *barrageHandle = m_barrageWindow ? m_barrageWindow->windowHandle() : nullptr;
        const QObject *liveHandle = live ? live->windowHandle() : nullptr;
        // The check for a platform window keeps a null from counting as a match. Both the widget
        // and its platform window are accepted, since either may be the first to tell of the
        // frame.
        if (watched == m_barrageWindow || (watched == barrageHandle && barrageHandle))
            placeAgainOnceFramed(m_barrageWindow);
        else if (live && (watched == live || (watched == liveHandle && liveHandle)))
            placeAgainOnceFramed(live);
    }
    if (type == QEvent::Enter || type == QEvent::Leave) {
        const QList<QWidget *> area = cameraHoverWidgets();
        const bool onArea = std::find(area.begin(), area.end(), watched) != area.end();
        if (type == QEvent::Enter && onArea)
            showCameraControls();
        else if (type == QEvent::Leave && (onArea || watched == m_cameraControlView) && m_cameraControlView->isVisible())
            QMetaObject::invokeMethod(this, &ZebCoursePublishViewController::hideCameraControlsUnlessHovered,
                                      Qt::QueuedConnection);
    }
    // Events are only observed here, so the board and the overlay still receive them.
    return ZebNotificationViewController::eventFilter(watched, event);
}

void ZebCoursePublishViewController::mousePressEvent(QMouseEvent *event)
{
    m_toolDetailView->hide();
    ZebNotificationViewController::mousePressEvent(event);
}

void ZebCoursePublishViewController::overlayEndTextEditing()
{
    m_wbExternalView->endTextEditing();
}

void ZebCoursePublishViewController::overlayUpdateGestures()
{
    m_wbExternalView->updateGestures();
}

void ZebCoursePublishViewController::overlayHideSelection()
{
    m_wbExternalView->hideSelection();
}

void ZebCoursePublishViewController::externalViewMouseDown()
{
    m_toolDetailView->hide();
}

void ZebCoursePublishViewController::externalViewDidFinishText()
{
    // Finishing a text returns to the move tool, so the next click does not start another text.
    // The refresh must not end the editing again, since this call reports that very end.
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::move);
    commonRefresh(false);
}

// ---- Pages and resources ----------------------------------------------------------------

void ZebCoursePublishViewController::writeSnapshot()
{
    if (!m_course || !m_currentPage)
        return;
    // A material's page whose picture has not loaded is not grabbed, otherwise an empty background
    // would replace the page's good thumbnail. The blank board has no picture to wait for.
    if (m_currentPage->resource != 0) {
        ZebVectorImageView *background = m_whiteBoardView->backgourdImageView();
        if (!background || background->image().isNull())
            return;
    }
    QWidget *area = m_whiteBoardView->whiteBoardView();
    if (!area)
        return;
    const std::optional<QString> path = snapshotPath(*m_course, *m_currentPage);
    if (!path)
        return;
    // Grab here, encode and write on a worker. Until the file is written the picture stays
    // here too: a page picker opened meanwhile shows it instead of the file's older state.
    const QImage picture = area->grab().toImage();
    if (picture.isNull())
        return;
    const QString file = *path;
    // Shared by the worker, which sets it, and the interface thread, which reads it. The list of
    // pending pictures itself is touched only on the interface thread and needs no lock.
    auto written = std::make_shared<std::atomic_bool>(false);
    // Keyed by file: a newer picture of the same page replaces the waiting one, while the older
    // worker keeps its own flag alive through the shared pointer.
    m_snapshotsInFlight.insert(file, SnapshotInFlight{picture, m_currentPage->WBID, m_currentPage->curPage, written});
    m_snapshotWriter.start([picture, file, written] {
        const std::optional<QImage> small =
            resizedAspectFit(picture, kSnapshotSize, true, ZebImageInterpolation::High);
        if (small) {
            // Writes to a temporary file and replaces the old thumbnail only on commit, so a
            // reader never finds half a picture and a failed save leaves the old one.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && small->save(&out, "JPG"))
                out.commit();
        }
        // Set after the commit, and also when scaling or writing has failed, because the entry
        // would otherwise be held for good.
        written->store(true);
    });
}

QHash<quint64, QImage> ZebCoursePublishViewController::pagePicturesNotWritten(qint64 WBID)
{
    QHash<quint64, QImage> pictures;
    // Entries already written are dropped on the way, for all materials; erase() returns the next
    // position, so the loop advances only when an entry stays. Of the rest, only pages of the
    // asked material are returned, scaled to thumbnail size.
    for (auto it = m_snapshotsInFlight.begin(); it != m_snapshotsInFlight.end();) {
        if (it->written->load()) {
            it = m_snapshotsInFlight.erase(it);
            continue;
        }
        if (it->WBID == WBID)
            pictures.insert(it->curPage, it->picture.scaled(kSnapshotSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        ++it;
    }
    return pictures;
}

void ZebCoursePublishViewController::handlePageControl(ZebActionButton *button)
{
    const QVariant type = button ? button->actionType() : QVariant();
    if (type.metaType() != QMetaType::fromType<ZebCoursePublishButtonAction>())
        return;
    const auto action = type.value<ZebCoursePublishButtonAction>();
    if (action != ZebCoursePublishButtonAction::lastPage && action != ZebCoursePublishButtonAction::nextPage
        && action != ZebCoursePublishButtonAction::switchPage)
        return;
    // Taken before the page changes, while the board still shows the page being left. The page
    // picker needs it as well, to show the current page as it looks now.
    writeSnapshot();
    if (action == ZebCoursePublishButtonAction::lastPage) {
        // Both buttons go off until the new page has settled and updatePageButtons() sets them, or
        // until restorePageButtons() does so when no page changes.
        m_lastPageButton->setEnabled(false);
        m_nextPageButton->setEnabled(false);
        if (m_currentPage) {
            auto page = std::make_shared<ZebWbVecSwitchPage>(*m_currentPage);
            // The number is unsigned and starts at 1, so the first page must not be counted down.
            if (page->curPage >= 2) {
                page->curPage -= 1;
                showPage(page);
            } else {
                restorePageButtons();
            }
        }
    } else if (action == ZebCoursePublishButtonAction::nextPage) {
        m_lastPageButton->setEnabled(false);
        m_nextPageButton->setEnabled(false);
        if (m_currentPage) {
            auto page = std::make_shared<ZebWbVecSwitchPage>(*m_currentPage);
            const bool blank = m_currentResource && m_currentResource->fileID() == 0;
            // The blank board may go on past its present total up to the common limit, a material
            // only to its last page. With a limit of 10, a blank board at 3 of 3 moves to page 4
            // and its total becomes 4; a material at 3 of 3 stays.
            const quint64 limit = blank ? ZWBToolManager::sharedManager().whiteBoardTotalCount() : page->totalPage;
            const quint64 before = page->curPage;
            if (page->curPage < limit)
                page->curPage += 1;
            if (page->totalPage < page->curPage && blank) {
                page->totalPage += 1;
                // The material has to know the new total before showPage() runs, because
                // showPage() can take the page's total from there. It is saved right away, so the
                // added page is still counted later.
                m_currentResource->setTotalPage(page->totalPage);
                if (m_resourceManager)
                    m_resourceManager->saveResources();
            }
            // At the limit no page is shown and no settle follows, so the buttons switched off
            // above have to be restored here.
            if (page->curPage != before)
                showPage(page);
            else
                restorePageButtons();
        }
    } else {
        openPageSwitcher(button);
    }
    commonRefresh(true);
}

void ZebCoursePublishViewController::restorePageButtons()
{
    // Nothing new is shown: the buttons follow the page that stays.
    if (m_currentPage)
        updatePageButtons(m_currentPage);
    if (!m_currentResource)
        updatePageLabel();
}

void ZebCoursePublishViewController::handleResourceControl(ZebActionButton *button)
{
    const QVariant type = button ? button->actionType() : QVariant();
    if (type.metaType() == QMetaType::fromType<ZebCoursePublishButtonAction>()) {
        const auto action = type.value<ZebCoursePublishButtonAction>();
        if (action == ZebCoursePublishButtonAction::switchResource)
            openResourceSwitcher();
        else if (action == ZebCoursePublishButtonAction::addResource)
            openMaterialSheet();
    }
    commonRefresh(true);
}

void ZebCoursePublishViewController::didAddWithResource(const ZebWhiteBoardResource &resource)
{
    if (!m_resourceManager)
        return;
    // A material that yields no page leaves the board as it is.
    if (auto page = m_resourceManager->pageForResource(resource))
        showPage(page);
}

void ZebCoursePublishViewController::openPageSwitcher(QWidget *anchor)
{
    if (!m_course || !m_currentPage || !m_currentResource)
        return;
    auto *picker = new ZebPageSwitchViewController(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setCourse(*m_course);
    picker->setResource(m_currentResource);
    picker->setCurrentPage(*m_currentPage);
    // The thumbnail of the page just left may still be on its way to disk; these pictures stand in
    // for files not yet written.
    picker->setPagePictures(pagePicturesNotWritten(m_currentPage->WBID));
    connect(picker, &ZebPageSwitchViewController::showPageRequested, this,
            [this](const std::shared_ptr<ZebWbVecSwitchPage> &page) { showPage(page); });
    picker->popUp(anchor ? anchor : m_pageControlButton, ZebPopover::Edge::Below);
}

void ZebCoursePublishViewController::openResourceSwitcher()
{
    if (!m_course || !m_currentPage)
        return;
    auto *picker = new ZebResourceSwitchViewController(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setCourse(*m_course);
    // The manager may be null here and is handed on as it is, unlike course and page, which are
    // required above.
    picker->setResourceManager(m_resourceManager);
    picker->setCurrentPage(*m_currentPage);
    connect(picker, &ZebResourceSwitchViewController::showPageRequested, this,
            [this](const std::shared_ptr<ZebWbVecSwitchPage> &page) { showPage(page); });
    picker->popUp(m_resourceSwitchTitleButton, ZebPopover::Edge::Below);
}

void ZebCoursePublishViewController::openMaterialSheet()
{
    QWidget *window = sheetWindow();
    if (!window)
        return;
    auto *sheet = new ZebResourseAddViewController(window);
    sheet->setResourceManager(m_resourceManager);
    connect(sheet, &ZebResourseAddViewController::resourceAdded, this,
            [this](const std::shared_ptr<ZebWhiteBoardResource> &resource) {
                if (resource)
                    didAddWithResource(*resource);
            });
    // Over the middle of the live window, inside the screen.
    QRect place(QPoint(0, 0), sheet->size());
    place.moveCenter(window->geometry().center());
    if (QScreen *screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        // The upper bound is the last position at which the sheet still fits: 766 for a sheet of
        // 600 on a screen from 0 to 1365. Taking at least the left edge keeps the bounds in the
        // order std::clamp requires, so a sheet wider than the screen starts at that edge.
        place.moveLeft(std::clamp(place.left(), available.left(), std::max(available.left(), available.right() + 1 - place.width())));
        place.moveTop(std::clamp(place.top(), available.top(), std::max(available.top(), available.bottom() + 1 - place.height())));
    }
    sheet->move(place.topLeft());
    sheet->present();
}
