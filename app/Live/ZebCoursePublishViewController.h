#pragma once

#include "Course/ZebCourseModel.h"
#include "Live/ZebCoursePublishButtonAction.h"
#include "Live/ZebCoursePublishVCDelegate.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Kit/ZebNotificationViewController.h"
#include "Board/ZebWbExternalViewMouseDelegate.h"
#include "Manager/ZWBToolManager.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Resource/ZebWhiteBoardResource.h"
#include "Media/AudioDeviceInfo.h"
#include "Live/LiveViewState.h"

#include <QCursor>
#include <QHash>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QPointer>
#include <QRectF>
#include <QThreadPool>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QFontMetrics;
class QLabel;
class QMenu;
class QPushButton;
class ZebActionButton;
class ZebBarrageView;
class ZebProgressIndicator;
class ZebCourseResourceManager;
class ZebSelectedToolButton;
class ZebUserIconListView;
class ZebVideoRecordManager;
class ZebWBLivePauseView;
class ZebWBToolDetailView;
class ZebWbExternalView;
class ZebWhiteBoardView;

// The screen of the live classroom window of one course: the whiteboard stage, the tool bar,
// the resource and page groups, the live, preview, share and audience buttons, the floating
// camera controls, the pause and connecting overlays and the avatar column. It is made with
// the plain constructor; the course's live session then sets `course`, `resourceManager` and
// `delegate` before the screen loads. The live session reads and writes many of its views
// directly.
class ZebCoursePublishViewController : public ZebNotificationViewController, public ZebWbExternalViewMouseDelegate
{
    Q_OBJECT
public:
    explicit ZebCoursePublishViewController(QWidget *parent = nullptr);
    ~ZebCoursePublishViewController() override;

    // Loads the screen now (its views are always built; this runs the one-time set-up that
    // shows the first page) unless it has loaded already. Showing the screen loads it too.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    ZebCourseModelPtr course() const { return m_course; }
    void setCourse(ZebCourseModelPtr course) { m_course = std::move(course); }
    // The screen takes ownership of the store.
    ZebCourseResourceManager *resourceManager() const { return m_resourceManager; }
    void setResourceManager(ZebCourseResourceManager *manager);
    // Weak: the registry of life-cycle objects keeps the live session alive.
    std::shared_ptr<ZebCoursePublishVCDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ZebCoursePublishVCDelegate> delegate) { m_delegate = std::move(delegate); }
    // Null until recordings exist; every call on it is skipped.
    ZebVideoRecordManager *recordManager() const { return nullptr; }
    std::shared_ptr<ZebWbVecSwitchPage> currentPage() const { return m_currentPage; }
    std::shared_ptr<ZebWhiteBoardResource> currentResource() const { return m_currentResource; }
    // The watch view over the board while the teacher watches the class.
    QWidget *livingView() const { return m_livingView; }
    double resourceTitleMaxWidth() const { return m_resourceTitleMaxWidth; }
    void setResourceTitleMaxWidth(double width);
    // A tool tip that shows `text` as written, whatever it holds, in lines no wider than
    // `maxWidth` for `metrics`, and cut after kToolTipMaxChars characters.
    static QString plainToolTip(const QString &text, const QFontMetrics &metrics, int maxWidth);
    static constexpr int kToolTipMaxChars = 600;
    static constexpr int kToolTipMaxWidth = 560;
    QSizeF bestScreenSize() const { return {1408, 796}; }

    // Outlets.
    QWidget *toolsView() const { return m_toolsView; }
    ZebSelectedToolButton *toolMoveButton() const { return m_toolMoveButton; }
    ZebSelectedToolButton *toolPencilButton() const { return m_toolPencilButton; }
    ZebSelectedToolButton *toolEraserButton() const { return m_toolEraserButton; }
    ZebSelectedToolButton *toolTextButton() const { return m_toolTextButton; }
    ZebSelectedToolButton *toolCameraButton() const { return m_toolCameraButton; }
    ZebSelectedToolButton *toolClearButton() const { return m_toolClearButton; }
    // The selection overlay above the whiteboard.
    ZebWbExternalView *wbExternalView() const { return m_wbExternalView; }
    ZebWhiteBoardView *whiteBoardView() const { return m_whiteBoardView; }
    QWidget *networkStatusBgView() const { return m_networkStatusBgView; }
    QLabel *networkStatusLabel() const { return m_networkStatusLabel; }
    QWidget *resourceControlBgView() const { return m_resourceControlBgView; }
    ZebActionButton *resourceAddButton() const { return m_resourceAddButton; }
    ZebActionButton *resourceSwitchButton() const { return m_resourceSwitchButton; }
    ZebSelectedToolButton *resourceSwitchTitleButton() const { return m_resourceSwitchTitleButton; }
    QLabel *resourceTitleLabel() const { return m_resourceTitleLabel; }
    QWidget *pageControlBgView() const { return m_pageControlBgView; }
    ZebActionButton *lastPageButton() const { return m_lastPageButton; }
    ZebActionButton *pageControlButton() const { return m_pageControlButton; }
    ZebActionButton *nextPageButton() const { return m_nextPageButton; }
    QWidget *videoControlBgView() const { return m_videoControlBgView; }
    ZebActionButton *videoControlButton() const { return m_videoControlButton; }
    ZebActionButton *videoControlButton1() const { return m_videoControlButton1; }
    QLabel *videoDurationLabel() const { return m_videoDurationLabel; }
    ZebActionButton *previewButton() const { return m_previewButton; }
    QWidget *courseControlBgView() const { return m_courseControlBgView; }
    ZebActionButton *courseSharedButton() const { return m_courseSharedButton; }
    QWidget *peopleOnlieBgView() const { return m_peopleOnlieBgView; }
    ZebActionButton *peopleOnlineButton() const { return m_peopleOnlineButton; }
    ZebActionButton *peopleOnlineButton1() const { return m_peopleOnlineButton1; }
    QWidget *cameraControlView() const { return m_cameraControlView; }
    QPushButton *cameraControlButton() const { return m_cameraControlButton; }
    QPushButton *cameraPictureButton() const { return m_cameraPictureButton; }
    // The tool option popover (pen widths or text size, and colours).
    ZebWBToolDetailView *toolDetailView() const { return m_toolDetailView; }
    ZebWBLivePauseView *pauseView() const { return m_pauseView; }
    ZebUserIconListView *userIconListView() const { return m_userIconListView; }
    QWidget *loadingView() const { return m_loadingView; }
    QLabel *loadingLabel() const { return m_loadingLabel; }
    ZebProgressIndicator *loadingIndicator() const { return m_loadingProgressView; }
    // The strip that says a pause or stop of the teacher's the service has yet to confirm.
    QLabel *unconfirmedLabel() const { return m_unconfirmedLabel; }
    QPushButton *audioDeviceButton() const { return m_audioDeviceButton; }
    ZebBarrageView *barrageView() const { return m_barrageView; }

    // The discussion window ("讨论区") that hosts the barrage panel: one per screen, a window of
    // its own owned by the screen, so it goes when the live window goes. Each toggle flips the
    // panel's `isShowing` and opens or closes the window.
    void toggleBarrageWindow();
    QWidget *barrageWindow() const { return m_barrageWindow; }

    // Shows the live session's view state: the live button, the clock, the badge, the
    // countdown under its mask or the pause card, the resume and reconnect notes, the people
    // online, the titles, the share picture, the avatars and the watch view's live status.
    // Only what differs from the last one shown is touched.
    void render(const LiveViewState &view);

    // What the live session asks of the screen's own views.
    // Opens the watch view of `course` over the board (the teacher is told when it cannot load).
    void openWatchView(const ZebCourseModelPtr &course);
    // Closes the watch view, when one is shown, as its quit button does.
    void closeWatchView();
    // Closes the discussion panel's own window, when it is open.
    void closeDiscussionPanel();
    // Writes the board's page store.
    void saveBoard();
    // The camera picture goes at the live's pace.
    void prepareCameraForLive();
    // Pops `menu` up just under the live button; false without the button.
    bool popupLiveMenu(QMenu *menu);
    const LiveViewState &viewState() const { return m_view; }
    // The white mask over the board while the countdown runs.
    QWidget *liveMaskView() const { return m_liveMaskView; }

    // Where the live window and the discussion window go on a screen whose available area is
    // `available`: the live window's frame (`liveFrame`, content plus `liveMargins`) is made
    // smaller, keeping its shape, until it fits beside the discussion window's frame
    // (`discussionFrame`) and inside the area; the discussion window stands at the area's
    // trailing edge, centred in its height; the live window is centred in what is left.
    struct WindowPlacement {
        QRect liveContent; // the live window's content (its frame minus the margins)
        QRect discussion;  // the discussion window's frame
    };
    static WindowPlacement windowPlacement(const QRect &available, QSize liveContent, QMargins liveMargins,
                                           QSize discussionFrame);
    // Places the live window (and the discussion window) inside the screen as above.
    void placeWindowOnScreen();

    // Window events, sent by the live window.
    void windowDidChangeScreen();
    void windowResized();
    // The window was minimised: the camera picture stops, then the delegate hears of it.
    void prepareMiniaturize();
    // The delegate's answer; true without a delegate.
    bool windowShouldClose();
    // Stops the camera and writes the page store.
    void saveBeforeClose();

    // Sizes the window to its screen and lays the board out at 16:9.
    void fitWindowToScreen();
    void relayoutBoard();

    // The pure window fit: on a screen `screenWidth` wide, with the window's current minimum
    // content size, the resource title's limit and the new minimum (and, unless the window
    // is as wide as the screen, content) size; no size when nothing changes.
    struct WindowFit {
        double titleMaxWidth = 160;
        std::optional<QSizeF> minSize;
        std::optional<QSizeF> contentSize;
    };
    static WindowFit windowFit(double screenWidth, QSizeF minSize, bool windowAsWideAsScreen);

    // The pure board layout of a container of `size`: the board's size and the camera
    // picture's frame relative to the camera column (y up; x may be negative, the picture
    // overhangs its column on both sides).
    struct BoardLayout {
        QSizeF board;
        QRectF cameraPicture;
    };
    static BoardLayout boardLayout(QSizeF container, bool fullCamera);

    // Shows a page: its material's page image and its stored notes. Works on a copy of
    // `page`; a page of a material whose size is not known yet shows once it is measured
    // (a failure asks whether to try again).
    void showPage(const std::shared_ptr<ZebWbVecSwitchPage> &page);
    // A page move leaves the previous and next page buttons to the page applied this long
    // after it (the page label sets them at once as well).
    static constexpr int kPageButtonsSettleMs = 500;
    // The material sheet added a material: its remembered page (or its first) shows.
    void didAddWithResource(const ZebWhiteBoardResource &resource);

    // Button handlers.
    void handleToolButton(ZebSelectedToolButton *button);
    void handlePageControl(ZebActionButton *button);
    void handleResourceControl(ZebActionButton *button);
    void toggleFullCamera();
    void toggleCameraPicture();
    void toggleCameraTool();
    void showAudioDevices();
    void chooseImage();
    // An alert on the window saying why the microphone cannot be used and where to mend it.
    void showMicrophoneAccessAlert(const QString &title);
    // Its text for these input devices and the default one.
    static QString microphoneAccessText(const QList<AudioDeviceInfo> &inputs,
                                        const std::optional<AudioDeviceInfo> &defaultInput);
    // The picture of the resource group for a kind of material.
    static QString resourceTypeIconName(ZebResourceType type);
    void cameraToolStartFinished();
    void cameraPictureStartFinished();
    void showCameraControls();

    // The pointer cursor: resize while a handle is dragged, else the tool's cursor inside
    // the drawing area and the arrow outside it.
    enum class CursorKind { arrow, iBeam, eraser, pencil, resizeNortheastSouthwest, resizeNorthwestSoutheast };
    enum class DraggedHandle { none, NEtoSW, NWtoSE };
    static CursorKind cursorFor(ZebWhiteBoardTool tool, bool inDrawingArea, DraggedHandle dragging);
    static QCursor cursorOf(CursorKind kind);
    // The drawing area of the stage, in the screen's coordinates.
    QRect drawingArea() const;
    // Snapshots of pages are this size.
    static constexpr QSize kSnapshotSize{320, 180};

    // ZebWbExternalViewMouseDelegate
    void externalViewMouseDown() override;
    void externalViewMouseDragged() override {}
    void externalViewMouseUp() override {}
    void externalViewDidFinishText() override;

signals:
    // The avatar column was clicked: the on-stage teacher panel is wanted.
    void teachersRequested();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // "2 / 5    ": the page label's text.
    static QString pageLabelText(quint64 curPage, quint64 totalPage);
    void updatePageButtons(const std::shared_ptr<ZebWbVecSwitchPage> &page);
    void refreshTrackingAreas();

private:
    void buildViews();
    void showFirstPage();
    void commonRefresh(bool endTextEditing);
    void markCurrentTool();
    void showToolDetail(QWidget *button, bool lineMode);
    QWidget *sheetWindow() const;
    void askToClear();
    void cameraStartFinished(QWidget *button);
    void overlayEndTextEditing();
    void overlayUpdateGestures();
    void overlayHideSelection();
    void writeSnapshot();
    // Pictures of pages of board `WBID` whose snapshot files are still being written, by page.
    QHash<quint64, QImage> pagePicturesNotWritten(qint64 WBID);
    void restorePageButtons();
    void openPageSwitcher(QWidget *anchor);
    void openResourceSwitcher();
    void openMaterialSheet();
    void clickControlButton(ZebActionButton *button);
    void switchCameraPictureOff();
    void showCameraPictureButtonOn(bool on);
    void applyCameraPictureFrame();
    QList<QWidget *> cameraHoverWidgets() const;
    void hideCameraControlsUnlessHovered();
    void placeBarrageWindow();
    static QMargins decorationOf(const QWidget *window);
    // Places both windows again once a window placed before its frame was known has one.
    void placeAgainOnceFramed(QObject *window);
    void updateCursor();
    void updateResourceTitle();
    void updateResourceTypeIcon(const std::shared_ptr<ZebWhiteBoardResource> &resource);
    void updatePageLabel();
    void applyFetchedResourceSize(const std::shared_ptr<ZebWhiteBoardResource> &sized,
                                  const std::shared_ptr<ZebWhiteBoardResource> &resource,
                                  const std::shared_ptr<ZebWbVecSwitchPage> &page);
    void applyPage(const std::shared_ptr<ZebWbVecSwitchPage> &page,
                   const std::shared_ptr<ZebWhiteBoardResource> &resource);
    void setupUI();
    void layoutContainer();
    void placeUnconfirmed();

    ZebCourseModelPtr m_course;
    QPointer<ZebCourseResourceManager> m_resourceManager;
    std::weak_ptr<ZebCoursePublishVCDelegate> m_delegate;
    double m_resourceTitleMaxWidth = 160;
    std::shared_ptr<ZebWbVecSwitchPage> m_currentPage;
    std::shared_ptr<ZebWhiteBoardResource> m_currentResource;
    QPointer<QWidget> m_livingView;
    bool m_viewLoaded = false;
    QSizeF m_boardSize;
    bool m_toolDetailLineMode = true;
    CursorKind m_cursorKind = CursorKind::arrow;
    QThreadPool m_snapshotWriter;
    struct SnapshotInFlight {
        QImage picture;
        qint64 WBID = 0;
        quint64 curPage = 0;
        std::shared_ptr<std::atomic_bool> written;
    };
    QHash<QString, SnapshotInFlight> m_snapshotsInFlight; // by file

    QWidget *m_containView = nullptr;
    QWidget *m_toolsView = nullptr;
    ZebSelectedToolButton *m_toolMoveButton = nullptr;
    ZebSelectedToolButton *m_toolPencilButton = nullptr;
    ZebSelectedToolButton *m_toolEraserButton = nullptr;
    ZebSelectedToolButton *m_toolCursorButton = nullptr;
    ZebSelectedToolButton *m_toolTextButton = nullptr;
    ZebSelectedToolButton *m_toolImageButton = nullptr;
    ZebSelectedToolButton *m_toolCameraButton = nullptr;
    ZebSelectedToolButton *m_toolDeleteButton = nullptr;
    ZebSelectedToolButton *m_toolClearButton = nullptr;
    QList<ZebSelectedToolButton *> m_toolButtons;
    ZebWbExternalView *m_wbExternalView = nullptr;
    ZebWhiteBoardView *m_whiteBoardView = nullptr;
    QWidget *m_topBar = nullptr;
    QWidget *m_networkStatusBgView = nullptr;
    QWidget *m_networkStatusView = nullptr;
    QLabel *m_networkStatusLabel = nullptr;
    QWidget *m_resourceControlBgView = nullptr;
    ZebActionButton *m_resourceAddButton = nullptr;
    ZebActionButton *m_resourceSwitchButton = nullptr;
    ZebSelectedToolButton *m_resourceSwitchTitleButton = nullptr;
    ZebSelectedToolButton *m_resourceSwitchButtonArrow = nullptr;
    QLabel *m_resourceTitleLabel = nullptr;
    QWidget *m_pageControlBgView = nullptr;
    ZebActionButton *m_lastPageButton = nullptr;
    ZebActionButton *m_pageControlButton = nullptr;
    ZebActionButton *m_nextPageButton = nullptr;
    QWidget *m_videoControlBgView = nullptr;
    QLabel *m_videoStatusImageView = nullptr;
    ZebActionButton *m_videoControlButton = nullptr;
    ZebActionButton *m_videoControlButton1 = nullptr;
    QLabel *m_videoDurationLabel = nullptr;
    ZebActionButton *m_previewButton = nullptr;
    QWidget *m_courseControlBgView = nullptr;
    ZebActionButton *m_courseSharedButton = nullptr;
    QWidget *m_peopleOnlieBgView = nullptr;
    QWidget *m_peopleColorView = nullptr;
    ZebActionButton *m_peopleOnlineButton = nullptr;
    ZebActionButton *m_peopleOnlineButton1 = nullptr;
    QWidget *m_cameraControlView = nullptr;
    QPushButton *m_cameraControlButton = nullptr;
    QPushButton *m_cameraPictureButton = nullptr;
    ZebWBToolDetailView *m_toolDetailView = nullptr;
    ZebWBLivePauseView *m_pauseView = nullptr;
    ZebUserIconListView *m_userIconListView = nullptr;
    QWidget *m_loadingView = nullptr;
    ZebProgressIndicator *m_loadingProgressView = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QLabel *m_unconfirmedLabel = nullptr;
    QPushButton *m_audioDeviceButton = nullptr;
    ZebBarrageView *m_barrageView = nullptr;
    QPointer<QWidget> m_barrageWindow;
    // The frames the windows were last placed with: none while the window manager had not told.
    QMargins m_liveFramePlaced;
    QMargins m_discussionFramePlaced;
    bool m_placeAgainQueued = false;
    // Whether the window has appeared once; until then the live window of a course that goes
    // live is placed beside where its discussion window will open.
    bool m_hasAppeared = false;
    QWidget *m_liveMaskView = nullptr;
    LiveViewState m_view;
    bool m_viewRendered = false;
    void applyRender(const LiveViewState &view, bool all);
};
