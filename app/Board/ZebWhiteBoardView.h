#pragma once

#include "Course/ZebCourseModel.h"
#include "Vector/ZebWbVecFile.h"
#include "Vector/ZebWbVecLine.h"
#include "Vector/ZebWbVecSquare.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Vector/ZebWbVecText.h"
#include "Board/ZebWbExternalViewDelegate.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class ZebBoardGestureLayer;
class ZebCameraCapture;
class ZebCameraImageView;
class ZebVectorImageView;
class ZebVectorTextView;
class ZebWBImageView;
class ZebWBLineView;
class ZebWBTextView;
class ZWBVectorStorage;

// Spaces the steps of continuous object edits (moving and scaling objects on the board).
// One instance is shared by everything that edits objects continuously; GUI thread only.
class ZebOpLimiter
{
public:
    using Clock = std::function<QDateTime()>;
    static ZebOpLimiter &shared();

    // True when a step of a gesture (neither its beginning nor its release, `always` false) comes
    // less than 0.05 s after the last handled one and must be dropped.
    bool shouldDrop(bool always) const;
    // Records a handled event.
    void record();

    QDateTime lastOperaterDate() const { return m_lastOperaterDate; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void reset() { m_lastOperaterDate = QDateTime(); }

    static constexpr qint64 kStepMs = 50;

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    QDateTime m_lastOperaterDate; // invalid = the distant past
    Clock m_clock;
};

// State of a continuous gesture (pan or magnification) as the board's gesture layer reports
// it: the translation and magnification accumulate until the handler takes them and sets them
// back.
struct ZebBoardGesture {
    enum class State { began, changed, ended };
    State state = State::began;
    QPointF location;        // in the whiteboard area (y up)
    QPointF translation;     // accumulated, y up
    double magnification = 1; // accumulated factor
};

// Where the parts of the stage go, computed from its size and the column state alone.
struct ZebWhiteBoardGeometry {
    QRect board;         // the whiteboard area (page image and layers)
    QRect cameraColumn;  // the column beside the board (off the stage while it is closed)
    QRect cameraPicture; // the camera picture
    QRect introCard;     // the course's intro card, below the picture in the column
};

// The whiteboard stage: the page image and the stroke, text and image layers in the whiteboard
// area, the camera column with the intro card beside it. It loads the pages of the bound
// course's page store into the layers, turns pointer events and gestures into vectors (one
// store call per event) and answers the recorder whether the picture changed.
class ZebWhiteBoardView : public QWidget, public ZebWbExternalViewDelegate
{
    Q_OBJECT
public:
    // What the selection overlay is told by the stage's clicks.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void beginTextEditing(ZebVectorTextView *view, const std::shared_ptr<ZebWbVecText> &vector) = 0;
        virtual void selectImage(ZebVectorImageView *view, const std::shared_ptr<ZebWbVecFile> &vector) = 0;
        virtual void selectForDeletion(const std::shared_ptr<ZebWbVecSquare> &vector) = 0;
    };

    explicit ZebWhiteBoardView(QWidget *parent = nullptr);
    ~ZebWhiteBoardView() override;

    // The pure layout: the camera column takes the trailing quarter of the stage while it shows;
    // the board is `scale` of the stage's width, its centre at `centerMultiplier` of the stage's
    // centre; the picture fills the stage in full-camera mode.
    static ZebWhiteBoardGeometry geometry(QSize stage, bool columnShown, double scale, double centerMultiplier,
                                          bool fullCamera);
    // The board scale: 1.0 without the column; with it 0.75 for a wide page or an unknown one.
    static double boardScale(bool columnShown, const std::optional<std::pair<qint64, qint64>> &resourceSize);
    // Fits an image of `image` size into the stage (never enlarged), centred in the width left by
    // the column; stage coordinates, y down.
    static QRect placeRect(QSize image, QSize stage, bool columnShown);

    // Course binding: the page store under the course folder, the course clock and the user.
    std::optional<ZebCourseModel> course() const { return m_course; }
    void setCourse(const ZebCourseModel &course);
    ZWBVectorStorage *storage() const { return m_storage.get(); }

    std::shared_ptr<ZebWhiteBoardResource> currentResource() const { return m_currentResource; }
    void setCurrentResource(std::shared_ptr<ZebWhiteBoardResource> resource) { m_currentResource = std::move(resource); }
    Delegate *delegate() const { return m_delegate; }
    void setDelegate(Delegate *delegate) { m_delegate = delegate; }

    // Shows a page. Its strokes are drawn by the stroke layer's workers; its texts and images
    // get their views a few per event-loop turn (see isPlacingViews()). A page that must be
    // read from its files first shows its background at once and the rest once read (see
    // isLoadingPage()); an edit of the board before then shows it at once.
    void switchPage(const std::shared_ptr<ZebWbVecSwitchPage> &page);
    // True while the page switched to last is read from its files.
    bool isLoadingPage() const { return bool(m_loadingPage); }
    // True while views of the shown page's texts and images are still being made. A page can
    // hold hundreds; making them all at once would hold up the interface for tens of
    // milliseconds. Every edit or click on the board first makes the rest.
    bool isPlacingViews() const { return m_viewsPlaced < m_viewsToPlace.size(); }
    // Re-fits the layers to the whiteboard area now.
    void relayoutVectors();
    // Queues one relayout; a burst of calls before it runs gives one relayout.
    void queueRelayout();
    void clearPage(bool save, bool clearBackground);

    // The change mark; safe on any thread.
    void markChanged();
    bool hasNewChange() const { return m_hasNewChange.load(); }
    // The recorder's questions (its timer thread).
    bool recordManagerNeedCaptureImage() const;
    bool recordManagerCanUseLastImage();

    // Pointer events, at points of the whiteboard area (y up).
    void externalMouseDown(QPointF p);
    void externalMouseDragged(QPointF p);
    void externalMouseUp(QPointF p);
    // A click (or a press and hold) of the text, move and delete tools.
    void handleClick(QPointF p);
    // Pan and magnification of the move tool; they take the accumulated change and reset it.
    void moveObject(ZebBoardGesture &gesture);
    void scaleImage(ZebBoardGesture &gesture);
    // Edits from the overlay.
    void updateVector(const std::shared_ptr<ZebWbBaseVector> &vector);
    void removeEmptyText(const std::shared_ptr<ZebWbVecText> &vector);
    void deleteVector(const std::shared_ptr<ZebWbBaseVector> &vector) override;
    // Inserts a picture given as the bytes of its file; false when it could not be stored (a
    // toast says so and nothing is drawn or stored).
    bool insertImage(const QByteArray &bytes);
    void placeImage(QSize image, ZebWbVecFile &vector) const;

    // Camera column.
    bool cameraColumnShown() const { return m_cameraTrailing == 0; }
    void toggleCameraColumn(std::function<void()> startFinished = {});
    void updateCameraPicture(bool off, std::function<void()> startFinished);
    void layoutCameraImage();
    void handleCameraStartResult(bool started, bool authorized, std::function<void(bool)> completion);
    void showAlert(const QString &title, const QString &info, const QStringList &buttons);
    bool fullCamera() const { return m_fullCamera; }
    void setFullCamera(bool full);
    ZebCameraCapture *cameraCapture() const { return m_cameraCapture.get(); }
    // Makes the captures of the column (the system cameras when not set).
    void setCaptureFactory(std::function<std::unique_ptr<ZebCameraCapture>()> factory)
    {
        m_captureFactory = std::move(factory);
    }
    // The last alert asked for (title, text), also when no window could show it.
    std::optional<std::pair<QString, QString>> lastAlert() const { return m_lastAlert; }

    double wbScale() const { return m_wbScale; }
    double centerMultiplier() const { return m_centerMultiplier; }
    bool dragged() const { return m_dragged; }
    std::shared_ptr<ZebWbVecSquare> draggedObj() const { return m_draggedObj; }

    QWidget *whiteBoardView() const { return m_whiteBoardView; }
    ZebVectorImageView *backgourdImageView() const { return m_background; }
    ZebWBLineView *lineView() const { return m_lineView; }
    ZebWBTextView *textView() const { return m_textView; }
    ZebWBImageView *imageView() const { return m_imageView; }
    // Above the layers: turns mouse and gesture events into the input operations below.
    ZebBoardGestureLayer *gestureLayer() const { return m_gestureLayer; }
    QWidget *cameraView() const { return m_cameraView; }
    ZebCameraImageView *cameraImageView() const { return m_cameraImageView; }
    QLabel *cameraCloseImageView() const { return m_cameraCloseImageView; }
    QWidget *instructView() const { return m_instructView; }
    QLabel *titleTextField() const { return m_titleTextField; }
    QLabel *organizationTextField() const { return m_organizationTextField; }
    QLabel *qrCodeImageView() const { return m_qrCodeImageView; }
    ZebVectorImageView *instructBgImageView() const { return m_instructBgImageView; }
    ZebVectorImageView *instructBgImageView2() const { return m_instructBgImageView2; }
    QLabel *organizationTitleTextField() const { return m_organizationTitleTextField; }
    QLabel *weixinTextField() const { return m_weixinTextField; }
    QLabel *zebTextField() const { return m_zebTextField; }

    // Where the intro card puts its pictures and texts, in card coordinates.
    struct IntroCardLayout {
        QRect topPicture, bottomPicture, title, organizationTitle, organization, qrCode, qrCaption, footer;
    };
    static IntroCardLayout introCardLayout(QSize card);

    // Delay of the second change mark after a clear or a page switch.
    static constexpr int kLateMarkMs = 1000;
    // Time spent making text and image views per event-loop turn while a page is shown.
    static constexpr qint64 kPlacingSliceNs = 4'000'000;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyGeometry();
    void applyScale(double scale);
    void saveVector(const std::shared_ptr<ZebWbBaseVector> &vector);
    // Saves (and sends) a remove vector for the vector with `vectorID`.
    void saveRemovalOf(const QString &vectorID);
    void markChangedLater();
    void showToast(const QString &message);
    // A copy of the stroke's last vector for the next point, with a time stamp later than it.
    std::shared_ptr<ZebWbVecLine> continuation(QPointF p);
    // A copy of the pointer vector shown now, moved to `p`; none when no pointer shows.
    std::shared_ptr<ZebWbVecFile> movedPointer(QPointF p);
    void placeImageView(const std::shared_ptr<ZebWbVecFile> &vector);
    // Makes views for the page's texts and images waiting for them, in their order: until
    // `budgetNs` has passed (then the rest on the next turn), or all of them when negative.
    void placeViews(qint64 budgetNs);
    void placeAllViews();
    // Shows the page being loaded now (reading what is still to read on this thread).
    void finishPageLoad();
    void showPage(const std::shared_ptr<ZebWbVecSwitchPage> &page);
    void queueViewPlacing();
    ZebVectorTextView *textHit(QPointF p) const;
    ZebVectorTextView *textViewWithID(const QString &id) const;
    ZebVectorImageView *imageViewWithID(const QString &id) const;
    bool limitStep(const ZebBoardGesture &gesture);

    QWidget *m_whiteBoardView = nullptr;
    ZebVectorImageView *m_background = nullptr;
    ZebWBImageView *m_imageView = nullptr;
    ZebWBTextView *m_textView = nullptr;
    ZebWBLineView *m_lineView = nullptr;
    ZebBoardGestureLayer *m_gestureLayer = nullptr;
    QWidget *m_cameraView = nullptr;
    ZebCameraImageView *m_cameraImageView = nullptr;
    QLabel *m_cameraCloseImageView = nullptr;
    QWidget *m_instructView = nullptr;
    QLabel *m_titleTextField = nullptr;
    QLabel *m_organizationTextField = nullptr;
    QLabel *m_qrCodeImageView = nullptr;
    ZebVectorImageView *m_instructBgImageView = nullptr;
    ZebVectorImageView *m_instructBgImageView2 = nullptr;
    QLabel *m_organizationTitleTextField = nullptr;
    QLabel *m_weixinTextField = nullptr;
    QLabel *m_zebTextField = nullptr;

    Delegate *m_delegate = nullptr;
    std::atomic<bool> m_hasNewChange{true};
    bool m_dragged = false;
    std::shared_ptr<ZebWbVecSquare> m_draggedObj;
    double m_wbScale = 1.0;
    double m_centerMultiplier = 1.0;
    int m_cameraTrailing = -1000;
    bool m_fullCamera = false;
    bool m_relayoutQueued = false;
    // The page being read from its files, and the number of the last switch: a read that
    // finishes after a later switch is not shown.
    std::shared_ptr<ZebWbVecSwitchPage> m_loadingPage;
    quint64 m_pageRequest = 0;
    ZebWbVectorList m_viewsToPlace; // texts and images of the page shown, in drawing order
    qsizetype m_viewsPlaced = 0;
    bool m_placingQueued = false;
    std::unique_ptr<ZebCameraCapture> m_cameraCapture;
    std::function<std::unique_ptr<ZebCameraCapture>()> m_captureFactory;
    std::optional<std::pair<QString, QString>> m_lastAlert;
    std::unique_ptr<ZWBVectorStorage> m_storage;
    std::shared_ptr<ZebWhiteBoardResource> m_currentResource;
    std::optional<ZebCourseModel> m_course;
};
