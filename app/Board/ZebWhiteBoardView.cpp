/*
 * Runs the whiteboard stage: stacked background, image, text and line layers, with a camera
 * picture and a course card in a column beside them. Strokes, clicks and gestures become vectors
 * that are shown in a layer and handed to the page store opened by setCourse(). switchPage()
 * brings a page back from that store, if need be by way of its reading thread. A page's strokes
 * appear at once, its texts and images in slices over later event loop turns, so edits of objects
 * call placeAllViews() first. Vectors hold fractions of the board, so a new board size means
 * laying them out again.
 */
#include "Board/ZebWhiteBoardView.h"

#include "Kit/ZebAssets.h"
#include "Kit/ZebVectorImageView.h"

#include "Kit/AlertQueue.h"
#include "Board/ZebBoardGestureLayer.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Media/ZebCameraCapture.h"
#include "Media/ZebCameraImageView.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Shell/ZebPathManager.h"
#include "Kit/ZebToastView.h"
#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWBImageView.h"
#include "Board/ZebWBLineView.h"
#include "Board/ZebWBTextView.h"
#include "Vector/ZebWbVecClear.h"
#include "Vector/ZebWbVecRemove.h"
#include "Vector/ZebWbVectorDefines.h"
#include "Manager/ZebWbVectorManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Halves away from zero, as frames of image views are set in whole points.
int whole(double v) { return int(std::lround(v)); }

// A plain child widget paints no background of its own, so filling is switched on here and the
// colour is taken from the palette's Window role.
void setBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace

// One limiter serves the whole process, so moving and scaling share the time of the last applied
// step.
ZebOpLimiter &ZebOpLimiter::shared()
{
    static ZebOpLimiter limiter;
    return limiter;
}

// Only asks and changes nothing: a caller that goes on to apply its step has to call record()
// itself. Before the first record() the stored time is invalid and nothing is dropped.
bool ZebOpLimiter::shouldDrop(bool always) const
{
    if (always || !m_lastOperaterDate.isValid())
        return false;
    return m_lastOperaterDate.msecsTo(now()) < kStepMs;
}

void ZebOpLimiter::record() { m_lastOperaterDate = now(); }

ZebWhiteBoardView::ZebWhiteBoardView(QWidget *parent) : QWidget(parent)
{
    setBackground(this, Qt::white);

    // Siblings stack in the order they are made, so strokes lie over texts, texts over pictures
    // and pictures over the page background. Making them in another order would change what covers
    // what.
    m_whiteBoardView = new QWidget(this);
    m_background = new ZebVectorImageView(m_whiteBoardView);
    m_imageView = new ZebWBImageView(m_whiteBoardView);
    m_textView = new ZebWBTextView(m_whiteBoardView);
    m_lineView = new ZebWBLineView(m_whiteBoardView);
    // The gesture layer above them takes the pointer; the layers only draw.
    for (QWidget *layer : {static_cast<QWidget *>(m_background), static_cast<QWidget *>(m_imageView),
                           static_cast<QWidget *>(m_textView), static_cast<QWidget *>(m_lineView)})
        layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gestureLayer = new ZebBoardGestureLayer(this, m_whiteBoardView);

    // Made after the board and therefore above it: where the board reaches under the column, the
    // column covers it.
    m_cameraView = new QWidget(this);
    m_instructView = new QWidget(this);
    setBackground(m_instructView, QColor(0xF2, 0xF5, 0xFB));
    // The card's two pictures lie under its texts: a band behind the title and one at the foot.
    m_instructBgImageView = new ZebVectorImageView(m_instructView);
    m_instructBgImageView->setImageScaling(ZebVectorImageView::Scaling::AxesIndependently);
    m_instructBgImageView->setImage(assetImage(QStringLiteral("cp_intro_card_top")));
    m_instructBgImageView2 = new ZebVectorImageView(m_instructView);
    m_instructBgImageView2->setImageScaling(ZebVectorImageView::Scaling::AxesIndependently);
    m_instructBgImageView2->setImage(assetImage(QStringLiteral("cp_intro_card_bottom")));
    m_titleTextField = new QLabel(m_instructView);
    m_organizationTitleTextField = new QLabel(tr("主讲机构"), m_instructView);
    m_organizationTextField = new QLabel(m_instructView);
    m_qrCodeImageView = new QLabel(m_instructView);
    m_weixinTextField = new QLabel(tr("扫码进入课程，随时回看"), m_instructView);
    m_zebTextField = new QLabel(tr("Orvalis 在线直播课堂"), m_instructView);
    for (QLabel *label : {m_titleTextField, m_organizationTitleTextField, m_organizationTextField, m_weixinTextField,
                          m_zebTextField}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    {
        QFont font = m_titleTextField->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.25);
        m_titleTextField->setFont(font);
    }
    m_organizationTitleTextField->setStyleSheet(QStringLiteral("color: #8A94A6;"));
    m_weixinTextField->setStyleSheet(QStringLiteral("color: #5D6B82;"));
    m_zebTextField->setAlignment(Qt::AlignCenter);
    m_zebTextField->setStyleSheet(QStringLiteral("color: white;"));
    m_qrCodeImageView->setAlignment(Qt::AlignCenter);
    m_qrCodeImageView->setScaledContents(false);

    // The last direct child made here, so it lies above the board and the card. The size of 100 by
    // 100 is provisional, as applyGeometry() at the end of the constructor replaces it.
    m_cameraImageView = new ZebCameraImageView(this);
    m_cameraImageView->setGeometry(0, 0, 100, 100);
    setBackground(m_cameraImageView, QColor(0xF2, 0xF5, 0xFB));
    m_cameraImageView->hide();
    // Until a camera frame arrives the picture has nothing to draw: an empty render view would
    // leave whatever lay there before on screen and in the published picture.
    m_cameraImageView->renderView()->hide();
    // A child of the camera picture, so it can be seen only while that picture is shown too.
    m_cameraCloseImageView = new QLabel(m_cameraImageView);
    m_cameraCloseImageView->setText(tr("摄像头已关闭"));
    m_cameraCloseImageView->setAlignment(Qt::AlignCenter);
    m_cameraCloseImageView->setGeometry(0, 0, 126, 113);
    m_cameraCloseImageView->hide();

    applyGeometry();
}

ZebWhiteBoardView::~ZebWhiteBoardView()
{
    // The capture was started with the camera picture as its target, and that child widget is
    // destroyed only after this body, so the capture stops while its target still exists.
    if (m_cameraCapture)
        m_cameraCapture->stop();
}

// Works from its arguments alone, so it can be called at any time. Example: a stage of 1600 by 900
// with the column shown, scale 0.75 and multiplier 0.75 gives a board of 1200 by 675 centred on x
// 600, at (0, 112); the column starts at 1200 and is 400 wide, with a picture 300 high and a card
// 600 high below it.
ZebWhiteBoardGeometry ZebWhiteBoardView::geometry(QSize stage, bool columnShown, double scale, double centerMultiplier,
                                                  bool fullCamera)
{
    ZebWhiteBoardGeometry g;
    const int W = stage.width(), H = stage.height();
    // The board narrows and lowers by the same scale: every note, picture and page image is
    // placed in fractions of the board, so its shape must stay that of the stage.
    const int boardWidth = whole(W * scale);
    const int boardHeight = whole(H * scale);
    // The multiplier moves the board's centre to the middle of the space left of the column. At
    // scale 1.0 on a stage 1600 wide the board then runs from -200 to 1400, and its part from 1200
    // on lies under the column.
    const double centre = W / 2.0 * centerMultiplier;
    g.board = QRect(whole(centre - boardWidth / 2.0), (H - boardHeight) / 2, boardWidth, boardHeight);
    // The column takes the trailing quarter; closed, it stands beyond the trailing edge.
    const int columnWidth = W - whole(W * 0.75);
    // A closed column keeps its size and is only moved out of sight, so the layout below needs no
    // separate case for it.
    const int columnX = columnShown ? W - columnWidth : W + 1000;
    g.cameraColumn = QRect(columnX, 0, columnWidth, H);
    // The picture is 4:3 unless the stage is too low for that; the limit keeps the card's height
    // from going below zero.
    const int pictureHeight = std::min(H, whole(columnWidth * 3.0 / 4.0));
    const QRect cameraPlace(columnX, 0, columnWidth, pictureHeight);
    g.cameraPicture = fullCamera ? QRect(0, 0, W, H) : cameraPlace;
    g.introCard = QRect(columnX, pictureHeight, columnWidth, H - pictureHeight);
    return g;
}

// Example: a card of 400 by 600 gets a footer of 44 and a code of 384, limited by the text width.
// At 400 by 300 the height decides: 300 - 112 - 24 - 44 - 8 leaves a code of 112.
ZebWhiteBoardView::IntroCardLayout ZebWhiteBoardView::introCardLayout(QSize card)
{
    // From the top: a band with the title, the organisation's caption and name; the QR code
    // with its caption; the footer line on the foot picture. The QR code takes what is left,
    // so a short card shrinks the code rather than cutting a text.
    IntroCardLayout l;
    const int W = card.width(), H = card.height();
    const int margin = 8;
    const int textWidth = std::max(0, W - 2 * margin);
    // A sixth of the height on low cards, so that the foot shrinks along with them: a card 240
    // high gets 40 instead of 44.
    const int footer = std::min(44, H / 6);
    l.topPicture = QRect(0, 0, W, std::min(H, 144));
    l.title = QRect(margin, margin, textWidth, 48);
    l.organizationTitle = QRect(margin, 60, textWidth, 18);
    l.organization = QRect(margin, 78, textWidth, 24);
    const int qrTop = 112;
    // The 24 is the caption's place below the code, a gap of 4 and a height of 20. On a very low
    // card the sum goes negative, and the code is then given size 0.
    const int qr = std::max(0, std::min(textWidth, H - qrTop - 24 - footer - margin));
    l.qrCode = QRect((W - qr) / 2, qrTop, qr, qr);
    l.qrCaption = QRect(margin, qrTop + qr + 4, textWidth, 20);
    l.bottomPicture = QRect(0, H - footer, W, footer);
    // The line of text starts a fifth below the top of the foot picture: 8 of 44, which leaves it
    // 36.
    l.footer = QRect(margin, H - footer + footer / 5, textWidth, footer - footer / 5);
    return l;
}

// Chooses the board's scale beside an open column from the shape of the resource. A page of 1024
// by 768 has the ratio 0.75 and keeps the full scale, with the board's sides running out of view;
// one of 1920 by 1080 has 0.5625 and shrinks to 0.75, so that its whole width stays visible.
double ZebWhiteBoardView::boardScale(bool columnShown, const std::optional<std::pair<qint64, qint64>> &resourceSize)
{
    if (!columnShown)
        return 1.0;
    if (!resourceSize)
        return 0.75;
    const auto [width, height] = *resourceSize;
    // An unknown size counts as full scale, and the test keeps a zero width out of the division
    // below.
    if (width == 0 || height == 0)
        return 1.0;
    return double(height) / double(width) > 0.7 ? 1.0 : 0.75;
}

// Fits a picture into the part of the stage left of the column and centres it there, without ever
// enlarging it. Example: 2000 by 1000 on a stage of 1600 by 900 with the column shown becomes 1200
// by 600 at (0, 150). The result is in stage coordinates, y down.
QRect ZebWhiteBoardView::placeRect(QSize image, QSize stage, bool columnShown)
{
    double w = image.width(), h = image.height();
    const double W = stage.width(), H = stage.height();
    const double A = columnShown ? 0.75 * W : W;
    if (w > A) {
        h = std::ceil(h * A / w);
        w = A;
    }
    // Tests the height as already reduced by the width. This step can only make the picture
    // narrower, so the width limit still holds after it.
    if (h > H) {
        w = std::ceil(w * H / h);
        h = H;
    }
    return QRect(whole((A - w) / 2), whole((H - h) / 2), whole(w), whole(h));
}

// The one place that puts the stage's parts where geometry() says; it runs on construction, on a
// resize and after a change of scale or column.
void ZebWhiteBoardView::applyGeometry()
{
    const ZebWhiteBoardGeometry g = geometry(size(), cameraColumnShown(), m_wbScale, m_centerMultiplier, m_fullCamera);
    // Compared before the new rectangle is set, as afterwards the two would be equal and the
    // vectors would keep their old places.
    const bool boardChanged = m_whiteBoardView->geometry() != g.board;
    m_whiteBoardView->setGeometry(g.board);
    // The layers are children of the board, so their rectangle starts at (0, 0) whatever the
    // board's own position is.
    const QRect inner(QPoint(0, 0), g.board.size());
    for (QWidget *layer : {static_cast<QWidget *>(m_background), static_cast<QWidget *>(m_imageView),
                           static_cast<QWidget *>(m_textView), static_cast<QWidget *>(m_lineView),
                           static_cast<QWidget *>(m_gestureLayer)})
        layer->setGeometry(inner);
    m_cameraView->setGeometry(QRect(g.cameraColumn.topLeft(), g.cameraPicture.size()));
    if (!m_fullCamera)
        m_cameraView->setGeometry(g.cameraPicture);
    m_instructView->setGeometry(g.introCard);
    const IntroCardLayout card = introCardLayout(g.introCard.size());
    m_instructBgImageView->setGeometry(card.topPicture);
    m_instructBgImageView2->setGeometry(card.bottomPicture);
    m_titleTextField->setGeometry(card.title);
    m_organizationTitleTextField->setGeometry(card.organizationTitle);
    m_organizationTextField->setGeometry(card.organization);
    m_qrCodeImageView->setGeometry(card.qrCode);
    m_weixinTextField->setGeometry(card.qrCaption);
    m_zebTextField->setGeometry(card.footer);
    m_instructBgImageView->lower();
    m_instructBgImageView2->lower();
    layoutCameraImage();
    if (boardChanged)
        queueRelayout();
}

void ZebWhiteBoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyGeometry();
}

// Kept apart from applyGeometry() so that full camera can be switched without touching the board.
// Raising the picture matters there, since it then has to cover both board and card.
void ZebWhiteBoardView::layoutCameraImage()
{
    const ZebWhiteBoardGeometry g = geometry(size(), cameraColumnShown(), m_wbScale, m_centerMultiplier, m_fullCamera);
    m_cameraImageView->setGeometry(g.cameraPicture);
    m_cameraImageView->raise();
    const QSize tip(126, 113);
    // Centred in the picture's own coordinates: in a picture of 400 by 300 the note lands at (137,
    // 93).
    m_cameraCloseImageView->setGeometry(QRect(QPoint((g.cameraPicture.width() - tip.width()) / 2,
                                                     (g.cameraPicture.height() - tip.height()) / 2),
                                              tip));
}

// Must come before pages are switched if they are to be read and kept: without a store a page is
// only cleared and drawings are not saved. When the course has no folder, the course and store of
// before stay in place.
void ZebWhiteBoardView::setCourse(const ZebCourseModel &course)
{
    const std::optional<QString> folder = ZebPathManager::coursePath(course);
    if (!folder)
        return;
    m_course = course;
    // A page of the former course may still be loading; the new number makes its answer count as
    // outdated when it arrives.
    ++m_pageRequest;
    m_loadingPage.reset();
    // The store of before goes first: one of the same course reads its files once its writes
    // are done.
    m_storage.reset();
    m_storage = std::make_unique<ZWBVectorStorage>(*folder);
    // A page that cannot be saved (a full disk, a folder without permission) is told to the
    // teacher, once per reason: the board goes on, but what is drawn is not kept until then.
    // The store calls this on its writer, and never again once it is gone, which is before
    // this view is.
    m_storage->setSaveFailureHandler([this](const QString &reason) {
        // Widgets may be touched only on the interface thread, so the message is queued there.
        // With this view as the context, Qt drops the call if the view is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                showMessage(this, QStringLiteral("白板内容无法保存（%1），请检查磁盘空间和文件夹权限").arg(reason),
                            false, 5);
            },
            Qt::QueuedConnection);
    });
    // Milliseconds divided by 1000 give the time in seconds with a fraction; the course's duration
    // is added to that.
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    ZebWbVectorManager::shareManager().setCourseCreateTs(double(course.addtime), now + course.zeb_vectorDuration, now);
    if (const auto user = ZNUserInfoMgr::getInstance().userInfo())
        ZebWbVectorManager::shareManager().setUserID(user->uID);
    m_imageView->setImageFolder(insertedImageFolder(course).value_or(QString()));
}

// The relayout is requested here as well as in applyGeometry(), but a flag merges the two into one
// run.
void ZebWhiteBoardView::applyScale(double scale)
{
    if (scale == m_wbScale)
        return;
    m_wbScale = scale;
    applyGeometry();
    queueRelayout();
}

// Shows a page at once when the store need not read it, and otherwise clears the board and waits.
// Only the newest request counts: if page request 7 is still being read when request 8 is made,
// the answer to 7 is ignored.
void ZebWhiteBoardView::switchPage(const std::shared_ptr<ZebWbVecSwitchPage> &page)
{
    ++m_pageRequest; // a page still loading is not shown any more
    m_loadingPage.reset();
    if (!m_storage || !page || !m_storage->needsLoading(*page)) {
        showPage(page);
        return;
    }
    // The page's files are read, and its picture rebuilt, on the store's reading thread; the
    // board shows the page's background meanwhile and the page itself when it is read.
    clearPage(false, true);
    if (!page->url.isEmpty())
        m_background->setImage(std::optional<QString>(page->url));
    m_loadingPage = page;
    const quint64 request = m_pageRequest;
    const QPointer<ZebWhiteBoardView> self(this);
    // The answer is posted to the application object, not to this view, because the view may be
    // gone by the time the reading ends. The weak pointer is then tested on the interface thread,
    // where widgets are destroyed.
    m_storage->loadPageLater(*page, [self, request] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request] {
                if (self && self->m_pageRequest == request)
                    self->finishPageLoad();
            },
            Qt::QueuedConnection);
    });
    markChanged();
    markChangedLater();
}

// Does nothing when no page is waiting, so callers need not ask first.
void ZebWhiteBoardView::finishPageLoad()
{
    if (!m_loadingPage)
        return;
    // The waiting page is taken out before it is shown. If an edit has brought this call forward,
    // the store's own answer comes later with a matching request number, finds nothing waiting,
    // and the page is not shown twice.
    const std::shared_ptr<ZebWbVecSwitchPage> page = std::exchange(m_loadingPage, nullptr);
    // Read by now, unless an edit came first: then the store reads what is left here.
    showPage(page);
}

// Clicks and edits look for views by position or ID, so a text or picture still waiting to be
// placed would be missed. This finishes the page and then the remaining views without a time
// limit.
void ZebWhiteBoardView::placeAllViews()
{
    // An edit goes to the page shown: the page being loaded is shown first.
    finishPageLoad();
    placeViews(-1);
}

void ZebWhiteBoardView::showPage(const std::shared_ptr<ZebWbVecSwitchPage> &page)
{
    // Empties the layers without saving a clear vector: the page only leaves the screen, and its
    // stored content must stay.
    clearPage(false, true);
    std::optional<std::pair<qint64, qint64>> resourceSize;
    if (m_currentResource)
        resourceSize = std::make_pair(m_currentResource->width(), m_currentResource->height());
    // The board gets its final size before the vectors are placed, since their fractions are
    // turned into points with that size.
    applyScale(boardScale(cameraColumnShown(), resourceSize));
    if (m_storage && page) {
        const ZebWbVectorList vectors = m_storage->switchPage(page);
        if (!page->url.isEmpty())
            m_background->setImage(std::optional<QString>(page->url));
        else
            m_background->setImage(QImage());
        // The layers are measured on the area's current size before anything is placed.
        ZWBToolManager::sharedManager().setWbSize(m_whiteBoardView->size());
        // One allocation for a large page's strokes, instead of a list grown and moved over
        // again and again while the interface thread waits.
        m_lineView->reserveLines(vectors.size());
        // Strokes go straight into the line layer, while texts and images, which need a widget
        // each, are collected for placeViews(). A null entry is skipped here, so the later steps
        // can use the collected vectors without testing them.
        for (const ZebWbVectorPtr &vector : vectors) {
            if (!vector)
                continue;
            if (vector->type == ZebWBVectorStrLine || vector->type == ZebWBVectorStrEraser) {
                const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(vector);
                // A path with a single point has no segment to draw and is left out.
                if (line && line->path && line->path->size() >= 2)
                    m_lineView->appendLine(line);
            } else if (vector->type == ZebWBVectorStrText || vector->type == ZebWBVectorStrImage) {
                m_viewsToPlace.append(vector);
            }
        }
        // Draws the appended lines. The widgets of the former page are already gone, so this run
        // costs nothing for texts and images.
        relayoutVectors();
        queueViewPlacing();
    }
    markChanged();
    if (m_storage && page)
        m_storage->saveVector(page);
    markChangedLater();
}

// Places waiting texts and images until the budget in nanoseconds is used up; a negative budget
// means all of them. The time is checked after a vector has been handled, so each call gets at
// least one done. If 10 wait and the time runs out after 4, m_viewsPlaced is 4 and the next call
// goes on with the fifth.
void ZebWhiteBoardView::placeViews(qint64 budgetNs)
{
    if (!isPlacingViews())
        return;
    QElapsedTimer spent;
    spent.start();
    while (m_viewsPlaced < m_viewsToPlace.size()) {
        // The index moves on before the view is made, so a vector that yields no view is passed
        // over and not tried again.
        const ZebWbVectorPtr vector = m_viewsToPlace.at(m_viewsPlaced++);
        if (vector->type == ZebWBVectorStrText) {
            const auto text = std::dynamic_pointer_cast<ZebWbVecText>(vector);
            if (text && !text->text.isEmpty())
                m_textView->updateText(text);
        } else {
            const auto image = std::dynamic_pointer_cast<ZebWbVecFile>(vector);
            if (image && !image->url.isEmpty())
                m_imageView->updateImage(image);
        }
        if (budgetNs >= 0 && spent.nsecsElapsed() >= budgetNs)
            break;
    }
    if (m_viewsPlaced >= m_viewsToPlace.size()) {
        m_viewsToPlace.clear();
        m_viewsPlaced = 0;
        markChanged(); // the recorder takes a picture with all of them
        return;
    }
    queueViewPlacing();
}

// Keeps at most one slice in the event queue. The page may be cleared before that slice runs, and
// placeViews() therefore checks again whether there is work left.
void ZebWhiteBoardView::queueViewPlacing()
{
    if (m_placingQueued || !isPlacingViews())
        return;
    m_placingQueued = true;
    // A queued call runs on the next turn of the event loop, after the paint of what is made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the slice runs, because placeViews() may queue the next one; with the
            // flag still up that request would be refused and the placing would stop.
            m_placingQueued = false;
            placeViews(kPlacingSliceNs);
        },
        Qt::QueuedConnection);
}

// Several changes within one turn of the event loop, such as the steps of a resize, lead to a
// single relayout, which then uses the latest size.
void ZebWhiteBoardView::queueRelayout()
{
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_relayoutQueued = false;
            relayoutVectors();
        },
        Qt::QueuedConnection);
}

// Gives the current board size to the tool manager first, because the layers turn fractions into
// points with it. Vectors still waiting in m_viewsToPlace need nothing here: they are placed later
// with the size valid then.
void ZebWhiteBoardView::relayoutVectors()
{
    ZWBToolManager::sharedManager().setWbSize(m_whiteBoardView->size());
    m_lineView->redrawLines();
    for (ZebVectorTextView *view : m_textView->findChildren<ZebVectorTextView *>(Qt::FindDirectChildrenOnly)) {
        if (const auto vector = view->vector())
            m_textView->updateText(vector);
    }
    for (ZebVectorImageView *view : m_imageView->findChildren<ZebVectorImageView *>(Qt::FindDirectChildrenOnly)) {
        const auto vector = view->vector();
        if (vector && vector->type == ZebWBVectorStrImage)
            m_imageView->updateImage(vector);
    }
}

// With save set, the clearing is a user's action and is stored as a vector; without it the layers
// are only emptied for another page.
void ZebWhiteBoardView::clearPage(bool save, bool clearBackground)
{
    // A page still loading is shown first, so that the clearing applies to it and its content does
    // not appear afterwards.
    if (save)
        finishPageLoad();
    // The waiting views go as well, or the next slice would put old texts and images on the
    // emptied board.
    m_viewsToPlace.clear();
    m_viewsPlaced = 0;
    m_imageView->removeAllImages();
    m_lineView->clearLines();
    m_textView->removeAllTexts();
    if (clearBackground)
        m_background->setImage(QImage());
    if (save && m_storage) {
        // The clear vector names the resource and page it applies to, both taken from the store's
        // latest page. Without such a page there is nothing to refer to, and nothing is stored.
        if (const auto latest = m_storage->latestPage()) {
            const auto clear = std::dynamic_pointer_cast<ZebWbVecClear>(
                ZWBToolManager::genVectorWithType(int(ZebWbVectorType::clear)));
            if (clear) {
                clear->resource = latest->resource;
                clear->clearPage = latest->curPage;
                markChanged();
                m_storage->saveVector(clear);
            }
        }
    }
    markChangedLater();
}

void ZebWhiteBoardView::markChanged() { m_hasNewChange.store(true); }

// The timer has this view as its context, so it does not fire once the view is destroyed.
void ZebWhiteBoardView::markChangedLater()
{
    // Layers finish drawing after the call that changed them; the recorder is told again then.
    QTimer::singleShot(kLateMarkMs, this, [this] { markChanged(); });
}

// With a running camera in full view the picture covers the board, so no capture of the stage is
// needed. In the other cases it is.
bool ZebWhiteBoardView::recordManagerNeedCaptureImage() const
{
    if (!m_cameraCapture || m_cameraCapture->status() == ZebCameraCaptureStatus::stoped)
        return true;
    return !m_fullCamera;
}

// Answers true when nothing was marked since the last question. Asking also uses up the mark, so a
// caller told false has to take a new picture then: the next call may already say true.
bool ZebWhiteBoardView::recordManagerCanUseLastImage()
{
    // This return comes before the exchange, so a change made while the camera runs stays marked
    // for the time after it stops.
    if (m_cameraCapture && m_cameraCapture->status() != ZebCameraCaptureStatus::stoped)
        return false;
    // Reading and clearing are one atomic step; a change marked between two separate steps would
    // be lost.
    return !m_hasNewChange.exchange(false);
}

void ZebWhiteBoardView::saveVector(const std::shared_ptr<ZebWbBaseVector> &vector)
{
    markChanged();
    if (m_storage)
        m_storage->saveVector(vector);
}

// ---- pointer input ----

void ZebWhiteBoardView::externalMouseDown(QPointF p)
{
    // A press draws on the page the user asked for, so one still loading has to be shown first.
    // Texts and images may go on being placed, as strokes do not look for them.
    finishPageLoad();
    const ZebWhiteBoardTool tool = ZWBToolManager::sharedManager().tool();
    if (tool == ZebWhiteBoardTool::cursor) {
        const auto v = std::dynamic_pointer_cast<ZebWbVecFile>(ZWBToolManager::genVectorWithTool(tool));
        if (!v || v->type != QLatin1String("cursor"))
            return;
        // Set only once a fitting vector exists. Drags and releases test it, so they do nothing
        // after a press that started nothing.
        m_dragged = true;
        v->end = false;
        ZWBToolManager::convertPoint(p, *v);
        m_lineView->moveCursor(v);
        saveVector(v);
    } else if (tool == ZebWhiteBoardTool::pencil || tool == ZebWhiteBoardTool::eraser) {
        const auto v = std::dynamic_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(tool));
        if (!v || (v->type != ZebWBVectorStrLine && v->type != ZebWBVectorStrEraser))
            return;
        m_dragged = true;
        ZWBToolManager::convertPoint(p, *v);
        m_lineView->addVector(v, true);
        saveVector(v);
    }
}

// Makes the next point of the stroke in progress as a copy of its last one. Returns null when the
// line layer holds no stroke, and the caller then ignores the event.
std::shared_ptr<ZebWbVecLine> ZebWhiteBoardView::continuation(QPointF p)
{
    const auto last = std::dynamic_pointer_cast<ZebWbVecLine>(m_lineView->drawingLineInfo());
    if (!last)
        return nullptr;
    auto c = std::dynamic_pointer_cast<ZebWbVecLine>(last->mutableCopy());
    if (!c)
        return nullptr;
    ZWBToolManager::convertPoint(p, *c);
    // The copied path is dropped, so that the vector carries just its new point and not what the
    // stroke had before.
    c->path.reset();
    // The store adds a point to a stroke only when it is later than the stroke's last one: each
    // point is stamped at least a millisecond after the previous, also within one clock tick.
    c->ts = std::max(ZebWbVectorManager::shareManager().genTs(), last->ts + 0.001);
    return c;
}

// The cursor's counterpart to continuation(). Equal times are allowed here: the time is only kept
// from running backwards, with no millisecond added.
std::shared_ptr<ZebWbVecFile> ZebWhiteBoardView::movedPointer(QPointF p)
{
    const auto last = std::dynamic_pointer_cast<ZebWbVecFile>(m_lineView->drawingLineInfo());
    if (!last || last->type != QLatin1String("cursor"))
        return nullptr;
    // Each position is a vector of its own: the one saved before belongs to the page store,
    // whose writer may be turning it into text on another thread right now.
    auto moved = std::dynamic_pointer_cast<ZebWbVecFile>(last->mutableCopy());
    if (!moved)
        return nullptr;
    // Only the copy is given the new position, so the vector already handed to the store stays as
    // it was.
    ZWBToolManager::convertPoint(p, *moved);
    moved->path.reset();
    moved->ts = std::max(ZebWbVectorManager::shareManager().genTs(), last->ts);
    return moved;
}

void ZebWhiteBoardView::externalMouseDragged(QPointF p)
{
    if (!m_dragged)
        return;
    const ZebWhiteBoardTool tool = ZWBToolManager::sharedManager().tool();
    if (tool == ZebWhiteBoardTool::cursor) {
        const auto v = movedPointer(p);
        if (!v)
            return;
        m_lineView->moveCursor(v);
        saveVector(v);
    } else if (tool == ZebWhiteBoardTool::pencil || tool == ZebWhiteBoardTool::eraser) {
        const auto c = continuation(p);
        if (!c)
            return;
        m_lineView->addVector(c, true);
        saveVector(c);
    }
}

// The release point is stored like a drag point, so the stroke reaches the place where the pointer
// was lifted. For the cursor the last vector is marked as the end.
void ZebWhiteBoardView::externalMouseUp(QPointF p)
{
    const ZebWhiteBoardTool tool = ZWBToolManager::sharedManager().tool();
    if (m_dragged && tool == ZebWhiteBoardTool::cursor) {
        if (const auto v = movedPointer(p)) {
            v->end = true;
            m_lineView->moveCursor(v);
            saveVector(v);
        }
    } else if (m_dragged && (tool == ZebWhiteBoardTool::pencil || tool == ZebWhiteBoardTool::eraser)) {
        if (const auto c = continuation(p)) {
            m_lineView->addVector(c, true);
            saveVector(c);
        }
    }
    // Lowered whatever the tool is, so that a tool changed during the press leaves no drag open.
    m_dragged = false;
}

// ---- clicks and gestures ----

ZebVectorTextView *ZebWhiteBoardView::textHit(QPointF p) const
{
    // Several texts can overlap at one point; the first that has a vector is taken, and views
    // without one cannot be edited or moved.
    const QList<ZebVectorTextView *> hits = m_textView->textViews(p);
    for (ZebVectorTextView *view : hits) {
        if (view->vector())
            return view;
    }
    return nullptr;
}

// Looks only at the direct children of the text layer and returns null for an ID that has no view,
// for example after its removal.
ZebVectorTextView *ZebWhiteBoardView::textViewWithID(const QString &id) const
{
    for (ZebVectorTextView *view : m_textView->findChildren<ZebVectorTextView *>(Qt::FindDirectChildrenOnly)) {
        if (view->vector() && view->vector()->ID == id)
            return view;
    }
    return nullptr;
}

ZebVectorImageView *ZebWhiteBoardView::imageViewWithID(const QString &id) const
{
    for (ZebVectorImageView *view : m_imageView->findChildren<ZebVectorImageView *>(Qt::FindDirectChildrenOnly)) {
        if (view->vector() && view->vector()->ID == id)
            return view;
    }
    return nullptr;
}

// Turns a click into a selection, told to the delegate, or into a new text. A text is tried before
// an image, as the text layer lies above the pictures.
void ZebWhiteBoardView::handleClick(QPointF p)
{
    placeAllViews();
    const ZebWhiteBoardTool tool = ZWBToolManager::sharedManager().tool();
    ZebVectorTextView *hit = textHit(p);
    if ((tool == ZebWhiteBoardTool::text || tool == ZebWhiteBoardTool::move) && hit) {
        const auto t = hit->vector();
        if (m_delegate)
            m_delegate->beginTextEditing(textViewWithID(t->ID), t);
        return;
    }
    if (tool == ZebWhiteBoardTool::text) {
        const auto v = std::dynamic_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(tool));
        if (!v)
            return;
        // The vector's height is a fraction of the board, so it is multiplied by the board's
        // height to get points.
        const double H = ZWBToolManager::sharedManager().wbSize().height();
        // In y-up coordinates the origin is the lower left corner. With a box height of 0.1 on a
        // board 600 high, a click at (200, 300) gives the origin (185, 255) and a top edge at 315,
        // so the click lies 15 points inside the upper left corner.
        ZWBToolManager::convertPoint(QPointF(p.x() - 15, p.y() - v->h * H + 15), *v);
        v->text.clear();
        ZebVectorTextView *view = m_textView->updateText(v);
        if (!view)
            return;
        // Saved while still empty, so the text exists in the store from the start. If it stays
        // empty, removeEmptyText() has to store a removal to take it out again.
        saveVector(v);
        if (m_delegate)
            m_delegate->beginTextEditing(view, v);
        return;
    }
    if (tool == ZebWhiteBoardTool::move) {
        if (const auto image = m_imageView->imageVector(p)) {
            if (m_delegate)
                m_delegate->selectImage(imageViewWithID(image->ID), image);
        }
        return;
    }
    // The delegate gets a copy of the object's vector and not the layer's own. A click that hits
    // nothing passes a null target on.
    if (tool == ZebWhiteBoardTool::delete_) {
        std::shared_ptr<ZebWbVecSquare> target;
        if (hit)
            target = std::dynamic_pointer_cast<ZebWbVecSquare>(hit->vector()->mutableCopy());
        else if (const auto image = m_imageView->imageVector(p))
            target = std::dynamic_pointer_cast<ZebWbVecSquare>(image->mutableCopy());
        if (m_delegate)
            m_delegate->selectForDeletion(target);
    }
}

// Tells whether a step may be applied. The start of a gesture passes as well as its release, since
// dropping it would leave no object picked; only the steps between are thinned out.
bool ZebWhiteBoardView::limitStep(const ZebBoardGesture &gesture)
{
    ZebOpLimiter &limiter = ZebOpLimiter::shared();
    // The release is always applied: it carries the last of the movement.
    if (limiter.shouldDrop(gesture.state != ZebBoardGesture::State::changed))
        return false;
    return true;
}

// Moves the text or image that lay under the pointer when the gesture began. Each applied step
// saves a moved copy, which becomes the base of the next step.
void ZebWhiteBoardView::moveObject(ZebBoardGesture &gesture)
{
    placeAllViews();
    if (!limitStep(gesture))
        return; // the translation keeps accumulating for the next handled step
    if (ZWBToolManager::sharedManager().tool() == ZebWhiteBoardTool::move) {
        if (gesture.state == ZebBoardGesture::State::began) {
            m_draggedObj.reset();
            if (ZebVectorTextView *hit = textHit(gesture.location))
                m_draggedObj = hit->vector();
            else
                m_draggedObj = m_imageView->imageVector(gesture.location);
            // Starts the sum at zero, so that movement made before the object was picked does not
            // make it jump.
            gesture.translation = QPointF();
        } else if (m_draggedObj) {
            auto c = std::dynamic_pointer_cast<ZebWbVecSquare>(m_draggedObj->mutableCopy());
            if (c) {
                // Adds the movement since the last applied step to the current position: an object
                // at (100, 200) with a translation of (5, -3) goes to (105, 197).
                ZWBToolManager::convertPoint(ZWBToolManager::convertVectorToPoint(*c) + gesture.translation, *c);
                if (const auto image = std::dynamic_pointer_cast<ZebWbVecFile>(c);
                    image && c->type == ZebWBVectorStrImage) {
                    m_imageView->updateImage(image);
                    m_draggedObj = c;
                } else if (const auto text = std::dynamic_pointer_cast<ZebWbVecText>(c);
                           text && c->type == ZebWBVectorStrText) {
                    m_textView->updateText(text);
                    m_draggedObj = c;
                }
                saveVector(c);
            }
            // Used up by this step. Left standing, it would be added again with the next one.
            gesture.translation = QPointF();
        }
    }
    // Recorded after the work, so the pause is counted from the end of a step and a slow step does
    // not fall straight into the next one.
    ZebOpLimiter::shared().record();
}

// Works like moveObject(), but picks from the image layer only, so a text under the pointer is not
// scaled. The object is chosen once, when the gesture begins.
void ZebWhiteBoardView::scaleImage(ZebBoardGesture &gesture)
{
    placeAllViews();
    if (!limitStep(gesture))
        return;
    if (ZWBToolManager::sharedManager().tool() == ZebWhiteBoardTool::move) {
        if (gesture.state == ZebBoardGesture::State::began) {
            m_draggedObj = m_imageView->imageVector(gesture.location);
            gesture.magnification = 1.0;
        } else if (m_draggedObj) {
            auto c = std::dynamic_pointer_cast<ZebWbVecSquare>(m_draggedObj->mutableCopy());
            if (c) {
                const double m = gesture.magnification;
                const QRectF r = ZWBToolManager::convertVectorToNSRect(*c);
                // Half of the growth goes to each side, so the centre stays in place. With a
                // factor of 1.2 a rectangle of 200 by 100 at (100, 100) becomes 240 by 120 at (80,
                // 90), and both have their centre at (200, 150).
                ZWBToolManager::convertPoint(QPointF(r.x() - (m - 1) * r.width() * 0.5,
                                                     r.y() - (m - 1) * r.height() * 0.5),
                                             QSizeF(m * r.width(), m * r.height()), *c);
                if (const auto image = std::dynamic_pointer_cast<ZebWbVecFile>(c)) {
                    m_imageView->updateImage(image);
                    m_draggedObj = c;
                }
                saveVector(c);
            }
            // The factor is relative to the size just applied, so it returns to 1.0; otherwise the
            // same growth would be applied once more. After a dropped step it is left alone and
            // goes on accumulating.
            gesture.magnification = 1.0;
        }
    }
    ZebOpLimiter::shared().record();
}

// Shows a changed text or image and stores it. Vectors of other types are neither shown nor saved.
void ZebWhiteBoardView::updateVector(const std::shared_ptr<ZebWbBaseVector> &vector)
{
    placeAllViews();
    if (!vector)
        return;
    if (vector->type == ZebWBVectorStrText)
        m_textView->updateText(vector);
    else if (vector->type == ZebWBVectorStrImage)
        m_imageView->updateImage(vector);
    else
        return;
    saveVector(vector);
}

// An object is not erased from the store here: a further vector is saved that names the ID of the
// one to remove.
void ZebWhiteBoardView::saveRemovalOf(const QString &vectorID)
{
    const auto remove =
        std::dynamic_pointer_cast<ZebWbVecRemove>(ZWBToolManager::genVectorWithType(int(ZebWbVectorType::remove)));
    if (!remove)
        return;
    remove->rmID = vectorID;
    saveVector(remove);
}

// A text that has content again is left alone, so this may be called at the end of an edit without
// checking first.
void ZebWhiteBoardView::removeEmptyText(const std::shared_ptr<ZebWbVecText> &vector)
{
    placeAllViews();
    if (!vector || !vector->text.isEmpty())
        return;
    if (ZebVectorTextView *view = textViewWithID(vector->ID))
        delete view;
    saveRemovalOf(vector->ID);
}

void ZebWhiteBoardView::deleteVector(const std::shared_ptr<ZebWbBaseVector> &vector)
{
    placeAllViews();
    if (!vector)
        return;
    // Both layers are searched by ID, so the vector's type does not matter. A view already gone is
    // no obstacle: the removal is stored all the same.
    if (ZebVectorTextView *view = textViewWithID(vector->ID))
        delete view;
    if (ZebVectorImageView *view = imageViewWithID(vector->ID))
        delete view;
    saveRemovalOf(vector->ID);
}

void ZebWhiteBoardView::showToast(const QString &message)
{
    showMessage(this, message, false, 2.0);
}

// The file is written first, then the picture is placed, shown and saved, so a failed write leaves
// neither a view nor a stored vector. Without a course there is no place for the file, and the
// result is false.
bool ZebWhiteBoardView::insertImage(const QByteArray &bytes)
{
    placeAllViews();
    const auto v =
        std::dynamic_pointer_cast<ZebWbVecFile>(ZWBToolManager::genVectorWithType(int(ZebWbVectorType::image)));
    if (!v || v->type != ZebWBVectorStrImage || !m_course)
        return false;
    const std::optional<QImage> image = saveInsertedImage(*m_course, *v, bytes);
    if (!image) {
        // A vector without its file would show nothing now and nothing after a reopen.
        showToast(tr("图片插入失败"));
        return false;
    }
    placeImage(image->size(), *v);
    m_imageView->updateImage(v);
    saveVector(v);
    return true;
}

// Turns the fitted rectangle from stage coordinates (y down) into board coordinates (y up). With
// the board at (0, 112), 1200 by 675, a picture of 800 by 400 is placed at (200, 250) on the 1600
// by 900 stage; its lower edge at 650 lies 137 above the board's at 787, so the origin is (200,
// 137).
void ZebWhiteBoardView::placeImage(QSize image, ZebWbVecFile &vector) const
{
    const QRect r = placeRect(image, size(), cameraColumnShown());
    const QRect board = m_whiteBoardView->geometry();
    // Into the area's coordinates, y up.
    const QPointF origin(r.left() - board.left(), (board.top() + board.height()) - (r.top() + r.height()));
    ZWBToolManager::convertPoint(origin, QSizeF(r.size()), vector);
}

// ---- camera column ----

void ZebWhiteBoardView::setFullCamera(bool full)
{
    // Only the picture's rectangle depends on this; board and card keep their places beneath it,
    // so no relayout is needed.
    m_fullCamera = full;
    layoutCameraImage();
}

// Opens or closes the column along with the capture. Trailing position, centre and scale are all
// set before applyGeometry() runs, so the board goes to its new place in one step.
void ZebWhiteBoardView::toggleCameraColumn(std::function<void()> startFinished)
{
    bool off;
    double scale;
    if (!cameraColumnShown()) {
        m_cameraTrailing = 0;
        m_centerMultiplier = 0.75;
        std::optional<std::pair<qint64, qint64>> resourceSize;
        if (m_currentResource)
            resourceSize = std::make_pair(m_currentResource->width(), m_currentResource->height());
        scale = boardScale(true, resourceSize);
        off = false;
    } else {
        m_cameraTrailing = -1000;
        m_centerMultiplier = 1.0;
        scale = 1.0;
        off = true;
    }
    m_wbScale = scale;
    // Toggling always leaves full camera, and the capture goes back to the smaller resolution with
    // it.
    m_fullCamera = false;
    if (m_cameraCapture)
        m_cameraCapture->setBigResolution(false);
    applyGeometry();
    queueRelayout();
    if (off) {
        // The capture is stopped in this call and destroyed only afterwards.
        updateCameraPicture(true, std::move(startFinished));
        m_cameraCapture.reset();
    } else {
        // Each opening gets a capture of its own. One left from before is stopped first, as
        // replacing it destroys it.
        if (m_cameraCapture)
            m_cameraCapture->stop();
        m_cameraCapture = m_captureFactory ? m_captureFactory() : std::make_unique<ZebCameraCapture>();
        updateCameraPicture(false, std::move(startFinished));
    }
}

// Switches the picture off or starts the capture into it. When switching off, startFinished runs
// before this method returns; when switching on, it runs once the capture has answered.
void ZebWhiteBoardView::updateCameraPicture(bool off, std::function<void()> startFinished)
{
    if (off) {
        if (m_cameraCapture)
            m_cameraCapture->stop();
        m_cameraCloseImageView->show();
        m_cameraImageView->hide();
        // Drops the last frame, so that the next opening does not begin with an old picture.
        m_cameraImageView->setImage(QImage());
        m_cameraImageView->refresh();
        if (startFinished)
            startFinished();
        return;
    }
    layoutCameraImage();
    m_cameraImageView->show();
    m_cameraCloseImageView->hide();
    if (m_cameraCapture) {
        QPointer<ZebWhiteBoardView> self(this);
        // startFinished is called for a failed start too, as it means the attempt is over and not
        // that it worked. If the view is gone by then, it is not called.
        m_cameraCapture->start(m_cameraImageView, [self, startFinished](bool started, bool authorized) {
            if (self)
                self->handleCameraStartResult(started, authorized, [startFinished](bool) {
                    if (startFinished)
                        startFinished();
                });
        });
    }
}

// Deals with the capture's answer on whichever thread it comes: work on widgets is queued to the
// interface thread, while completion is called directly on the calling thread, possibly before an
// alert appears.
void ZebWhiteBoardView::handleCameraStartResult(bool started, bool authorized, std::function<void(bool)> completion)
{
    if (authorized && started) {
        if (completion)
            completion(true);
        return;
    }
    QPointer<ZebWhiteBoardView> self(this);
    if (!started) {
        // No camera: the column keeps the intro card and shows no picture, on screen and in
        // what is published. (The answer may come on the capture's thread.)
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                self->m_cameraImageView->hide();
                self->markChanged();
            },
            Qt::QueuedConnection);
    }
    // Success has returned above, so access is granted here but the start failed, and the user is
    // asked to try again.
    if (authorized) {
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->showAlert(tr("启动摄像头失败"), tr("启动摄像头失败，请重试"), {tr("了解")});
            },
            Qt::QueuedConnection);
        if (completion)
            completion(false);
        return;
    }
    // Reached only without permission. If the start failed as well, the picture has already been
    // queued for hiding above.
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The desktop has no privacy pane of its own: the hint names what usually blocks a camera.
            if (self)
                self->showAlert(tr("无法访问摄像头"),
                                tr("请在系统设置中允许Orvalis使用摄像头，并确认摄像头未被其他程序占用"), {tr("了解")});
        },
        Qt::QueuedConnection);
    if (completion)
        completion(started);
}

void ZebWhiteBoardView::showAlert(const QString &title, const QString &info, const QStringList &buttons)
{
    // Noted before the visibility test, so the last alert is known even when it could not be
    // shown.
    m_lastAlert = std::make_pair(title, info);
    if (!isVisible())
        return; // no window to show it on
    AlertQueue::shared().post(title, info, std::nullopt, buttons, AlertQueue::Style::Informational, window());
}
