#include "PlistCodec.h"
#include "../ScreenshotCheck.h"
#include "TestBoardPages.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Kit/ZebCursor.h"
#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWBImageView.h"
#include "Board/ZebWBLineView.h"
#include "Board/ZebWBTextView.h"
#include "Board/ZebWbExternalBorderView.h"
#include "Board/ZebWbExternalButton.h"
#include "Board/ZebWbExternalView.h"
#include "Board/ZebWbExternalViewMouseDelegate.h"
#include "Vector/ZebWbVecRemove.h"
#include "Vector/ZebWbVectorDefines.h"
#include "Manager/ZebWbVectorManager.h"
#include "Board/ZebWhiteBoardView.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QEnterEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using Kind = ZebWbExternalActionType;

namespace {

using TestBoardPages::switchPage;
using TestImages::solidPng;

// Stands for the live window: counts what it is told and, when a text is finished, does what
// the window does (move tool, gestures, selection dropped).
class FakeWindow : public ZebWbExternalViewMouseDelegate
{
public:
    void externalViewMouseDown() override { ++downs; }
    void externalViewMouseDragged() override { ++drags; }
    void externalViewMouseUp() override { ++ups; }
    void externalViewDidFinishText() override
    {
        ++finished;
        ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::move);
        overlay->updateGestures();
        overlay->hideSelection();
    }
    ZebWbExternalView *overlay = nullptr;
    int downs = 0, drags = 0, ups = 0, finished = 0;
};

class Overlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = QStringLiteral("501");
        user->classroom = QStringLiteral("9");
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        ZebWbVectorManager::shareManager().setIsRunning(false);
        ZWBToolManager::setToDefault();
        ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));
        course.roomID = 4455;
        course.addtime = 1700000000;
        // Every limiter step is at least 0.1 s after the last one unless a test holds the clock.
        ZebOpLimiter::shared().reset();
        ZebOpLimiter::shared().setClock([this] { return now = now.addMSecs(100); });
        openCourse();
        page = switchPage(21, 1, 50);
        stage->switchPage(page);
        stage->relayoutVectors();
    }
    // The board of the course, as the live window makes it when it opens.
    void openCourse()
    {
        host = std::make_unique<QWidget>();
        host->resize(800, 450);
        stage = new ZebWhiteBoardView(host.get());
        stage->setGeometry(0, 0, 800, 450);
        stage->setCourse(course);
        if (stage->storage())
            stage->storage()->setIgnoreChanges(false);
        overlay = new ZebWbExternalView(host.get());
        host->show();
        TestEnv::waitFor([&] { return stage->whiteBoardView()->size() == QSize(800, 450); });
        overlay->setGeometry(QRect(stage->whiteBoardView()->mapTo(host.get(), QPoint()), QSize(800, 450)));
        overlay->raise();
        overlay->setDelegate(stage);
        overlay->setMouseDelegate(&window);
        stage->setDelegate(overlay);
        window.overlay = overlay;
    }
    // Saves and closes the board as the live window does when it closes, then opens it again
    // on the same page.
    void reopenCourse()
    {
        stage->storage()->saveFile(true);
        host.reset();
        openCourse();
        stage->switchPage(page);
        stage->relayoutVectors();
    }
    void TearDown() override
    {
        ZebOpLimiter::shared().setClock({});
        ZebOpLimiter::shared().reset();
        host.reset();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    void useTool(ZebWhiteBoardTool tool)
    {
        ZWBToolManager::sharedManager().setTool(tool);
        overlay->updateGestures();
    }
    // A board point (y up) on the overlay (y down); the overlay lies exactly on the board.
    QPoint at(QPointF board) const { return QPoint(qRound(board.x()), qRound(overlay->height() - board.y())); }
    QPoint inOverlay(QWidget *widget, QPoint p) const { return overlay->mapFromGlobal(widget->mapToGlobal(p)); }
    void clickAt(QPointF board) { QTest::mouseClick(overlay, Qt::LeftButton, {}, at(board)); }

    QList<std::shared_ptr<ZebWbBaseVector>> stored(QLatin1StringView type) const
    {
        QList<std::shared_ptr<ZebWbBaseVector>> out;
        for (const auto &v : stage->storage()->snapWithPage(*page))
            if (v && v->type == type)
                out.append(v);
        return out;
    }
    std::shared_ptr<ZebWbVecFile> storedImage(const QString &id) const
    {
        for (const auto &v : stored(ZebWBVectorStrImage))
            if (v->ID == id)
                return std::dynamic_pointer_cast<ZebWbVecFile>(v);
        return nullptr;
    }
    // A 200 x 100 picture, placed at (300, 175) of the board (y up).
    std::shared_ptr<ZebWbVecFile> insertImage()
    {
        EXPECT_TRUE(stage->insertImage(solidPng(QSize(200, 100), Qt::blue)));
        const auto images = stored(ZebWBVectorStrImage);
        return images.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZebWbVecFile>(images.last());
    }
    ZebWbExternalButton *handle(const QString &id, Kind kind) const
    {
        return overlay->usedExternalBtns().value(id).value(kind);
    }
    QList<Kind> kindsOf(const QString &id) const { return overlay->usedExternalBtns().value(id).keys(); }
    // Drags a handle along points of the screen; each event is where that point lies in the
    // handle at that moment (the handle moves while it is dragged).
    static void dragHandle(ZebWbExternalButton *button, const QList<QPoint> &offsets)
    {
        const QPoint start = button->mapToGlobal(button->rect().center());
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        for (const QPoint &o : offsets)
            QTest::mouseMove(button, button->mapFromGlobal(start + o));
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->mapFromGlobal(start + offsets.last()));
    }

    ZebCourseModel course;
    QDateTime now = QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC);
    std::unique_ptr<QWidget> host;
    ZebWhiteBoardView *stage = nullptr;
    ZebWbExternalView *overlay = nullptr;
    FakeWindow window;
    std::shared_ptr<ZebWbVecSwitchPage> page;
};

} // namespace

TEST_F(Overlay, PointerInputIsRoutedByTheTool)
{
    const auto image = insertImage();
    ASSERT_TRUE(image);
    const QPointF imageCentre(400, 225), empty(100, 380);
    enum class Gesture { click, drag };
    const struct {
        const char *what;
        ZebWhiteBoardTool tool;
        Gesture gesture;
        QPointF from;
        int strokes;        // stored strokes afterwards
        int texts;          // stored texts afterwards
        bool editing;       // a text open in the editor
        bool imageSelected; // the image has its four corner handles
        bool marked;        // the image is marked for deletion
        double imageMovedX; // by a pan
        bool pointerEvents; // the window was told of press and release as plain mouse events
    } cases[] = {
        {"pencil drag draws", ZebWhiteBoardTool::pencil, Gesture::drag, empty, 1, 0, false, false, false, 0, true},
        {"text click opens a new text", ZebWhiteBoardTool::text, Gesture::click, empty, 0, 1, true, false, false, 0,
         false},
        {"move click selects the image", ZebWhiteBoardTool::move, Gesture::click, imageCentre, 0, 0, false, true,
         false, 0, false},
        {"delete click marks the image", ZebWhiteBoardTool::delete_, Gesture::click, imageCentre, 0, 0, false, false,
         true, 0, false},
        {"move drag moves the image", ZebWhiteBoardTool::move, Gesture::drag, imageCentre, 0, 0, false, false, false,
         60, false},
        {"text drag does nothing", ZebWhiteBoardTool::text, Gesture::drag, empty, 0, 0, false, false, false, 0,
         false},
        {"image tool click is a plain press and release", ZebWhiteBoardTool::image, Gesture::click, empty, 0, 0,
         false, false, false, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the page as it was: one image at its place, nothing else.
        overlay->hideSelection();
        stage->clearPage(true, false);
        stage->switchPage(page);
        for (const auto &v : stored(ZebWBVectorStrImage))
            stage->deleteVector(v);
        for (const auto &v : stored(ZebWBVectorStrText))
            stage->deleteVector(v);
        const auto picture = insertImage();
        ASSERT_TRUE(picture);
        const double startX = ZWBToolManager::convertVectorToNSRect(*picture).x();
        window = FakeWindow();
        window.overlay = overlay;
        useTool(c.tool);

        if (c.gesture == Gesture::click) {
            clickAt(c.from);
        } else {
            QTest::mousePress(overlay, Qt::LeftButton, {}, at(c.from));
            QTest::mouseMove(overlay, at(c.from + QPointF(30, 0)));
            QTest::mouseMove(overlay, at(c.from + QPointF(60, 0)));
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, at(c.from + QPointF(60, 0)));
        }

        EXPECT_EQ(stored(ZebWBVectorStrLine).size(), c.strokes);
        EXPECT_EQ(stored(ZebWBVectorStrText).size(), c.texts);
        EXPECT_EQ(overlay->textView() != nullptr, c.editing);
        EXPECT_EQ(kindsOf(picture->ID).size() == 4, c.imageSelected);
        EXPECT_EQ(overlay->deleteObjects().size() == 1 && overlay->deleteObjects().first()->ID == picture->ID,
                  c.marked);
        const auto now = storedImage(picture->ID);
        ASSERT_TRUE(now);
        EXPECT_NEAR(ZWBToolManager::convertVectorToNSRect(*now).x() - startX, c.imageMovedX, 0.05);
        EXPECT_EQ(window.ups > 0, c.pointerEvents);
        if (c.gesture == Gesture::click || c.pointerEvents) {
            EXPECT_GE(window.downs, 1);
        }
    }
}

TEST_F(Overlay, ATextIsTypedWithLineBreaksAndEndedByEscape)
{
    useTool(ZebWhiteBoardTool::text);
    clickAt(QPointF(200, 300));
    ZebVectorTextView *view = overlay->textView();
    ASSERT_NE(view, nullptr);
    QPlainTextEdit *editor = view->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("点击输入文字"));
    const QString id = view->vector()->ID;
    EXPECT_EQ(kindsOf(id), (QList<Kind>{Kind::text, Kind::resize2}));
    // The frame lies on the text.
    ZebWbExternalBorderView *border = overlay->borderView();
    EXPECT_TRUE(border->isVisible());
    EXPECT_LE((border->geometry().topLeft() - inOverlay(view, QPoint())).manhattanLength(), 1);
    EXPECT_LE(std::abs(border->height() - view->height()) + std::abs(border->width() - view->width()), 1);
    EXPECT_EQ(border->borderColor(), QColor(0x51, 0x6F, 0x9C));
    const QRectF before = ZWBToolManager::convertVectorToNSRect(*view->vector());

    QTest::keyClicks(editor, QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("c"));
    QTest::keyClick(editor, Qt::Key_Tab);
    QTest::keyClicks(editor, QStringLiteral("d"));
    for (const char *line : {"e", "f", "g"}) {
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QString::fromLatin1(line));
    }
    ASSERT_EQ(stored(ZebWBVectorStrText).size(), 1);
    const auto text = std::dynamic_pointer_cast<ZebWbVecText>(stored(ZebWBVectorStrText).first());
    EXPECT_EQ(text->text, QStringLiteral("ab\nc\nd\ne\nf\ng"));
    // Six lines do not fit the box: it grew downwards, its top edge where it was.
    const QRectF after = ZWBToolManager::convertVectorToNSRect(*text);
    EXPECT_GT(after.height(), before.height() * 1.5);
    EXPECT_NEAR(after.y() + after.height(), before.y() + before.height(), 0.1);
    EXPECT_NEAR(border->height(), after.height(), 1.0);
    // Both handles follow the box: the resize handle sits on its new bottom right corner.
    EXPECT_LE((handle(id, Kind::resize2)->geometry().center() - at(QPointF(after.right(), after.y())))
                  .manhattanLength(),
              2);
    editor->grab().save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("overlay_text_editor.png")));
    host->grab().save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("overlay_text_editing.png")));
    EXPECT_GT(ScreenshotCheck::visibleShare(*host, handle(id, Kind::text)), 0.05);

    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(TestEnv::waitFor([&] { return overlay->textView() == nullptr; }));
    EXPECT_FALSE(border->isVisible());
    EXPECT_TRUE(overlay->usedExternalBtns().isEmpty());
    EXPECT_EQ(overlay->freeExternalBtns().size(), 2);
    EXPECT_FALSE(view->isEditable());
    // The text stays, as typed.
    ASSERT_EQ(stored(ZebWBVectorStrText).size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<ZebWbVecText>(stored(ZebWBVectorStrText).first())->text,
              QStringLiteral("ab\nc\nd\ne\nf\ng"));
}

TEST_F(Overlay, AnEmptiedTextIsRemovedWhenAClickOutsideEndsTheEdit)
{
    useTool(ZebWhiteBoardTool::text);
    clickAt(QPointF(200, 300));
    ASSERT_NE(overlay->textView(), nullptr);
    const QString id = overlay->textView()->vector()->ID;
    QPlainTextEdit *editor = overlay->textView()->editor();
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    ASSERT_EQ(stored(ZebWBVectorStrText).size(), 1);

    // The click outside only ends the edit: no new text where it landed.
    clickAt(QPointF(600, 100));
    EXPECT_EQ(window.finished, 1);
    EXPECT_EQ(ZWBToolManager::sharedManager().tool(), ZebWhiteBoardTool::move);
    EXPECT_EQ(overlay->textView(), nullptr);
    EXPECT_TRUE(stored(ZebWBVectorStrText).isEmpty());
    EXPECT_TRUE(stage->textView()->findChildren<ZebVectorTextView *>(Qt::FindDirectChildrenOnly).isEmpty());
    // Removed by a remove vector naming it, in the page's stored log.
    stage->storage()->saveFile(true);
    stage->storage()->waitForWrites();
    const auto log = PlistCodec::readFile(stage->storage()->folder() + QStringLiteral("/whole_21_1.plist"));
    ASSERT_TRUE(log);
    int removes = 0;
    for (const auto &v : ZebWbBaseVector::vectorsWithArray(log->toList()))
        if (const auto remove = std::dynamic_pointer_cast<ZebWbVecRemove>(v); remove && remove->rmID == id)
            ++removes;
    EXPECT_EQ(removes, 1);
}

TEST_F(Overlay, ReopeningTheEditedTextChangesNothingAndClicksInsideItReachTheEditor)
{
    useTool(ZebWhiteBoardTool::text);
    clickAt(QPointF(200, 300));
    ZebVectorTextView *view = overlay->textView();
    ASSERT_NE(view, nullptr);
    QPlainTextEdit *editor = view->editor();
    QTest::keyClicks(editor, QStringLiteral("hello world"));
    const QString id = view->vector()->ID;
    const auto handles = overlay->usedExternalBtns();
    const QRect frame = overlay->borderView()->geometry();
    const QRect finishFrame = handle(id, Kind::text)->geometry();
    ASSERT_EQ(editor->textCursor().position(), 11);

    overlay->beginTextEditing(view, view->vector());
    EXPECT_EQ(overlay->textView(), view);
    EXPECT_EQ(overlay->usedExternalBtns(), handles);
    EXPECT_TRUE(overlay->freeExternalBtns().isEmpty());
    EXPECT_EQ(overlay->borderView()->geometry(), frame);
    EXPECT_EQ(handle(id, Kind::text)->geometry(), finishFrame);
    EXPECT_EQ(editor->textCursor().position(), 11);

    // A click at the start of the text puts the caret there; the edit goes on.
    const QPoint inText = inOverlay(view, QPoint(1, 5));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, inText);
    EXPECT_EQ(overlay->textView(), view);
    EXPECT_EQ(editor->textCursor().position(), 0);
    EXPECT_EQ(window.finished, 0);
    EXPECT_EQ(stored(ZebWBVectorStrText).size(), 1);
}

TEST_F(Overlay, ASelectedImageShowsItsCornerHandlesAndACornerDragKeepsItsAspect)
{
    const auto image = insertImage();
    ASSERT_TRUE(image);
    useTool(ZebWhiteBoardTool::move);
    clickAt(QPointF(400, 225));
    ASSERT_EQ(kindsOf(image->ID), (QList<Kind>{Kind::resize1, Kind::resize2, Kind::resize3, Kind::resize4}));
    EXPECT_EQ(overlay->imageView(), stage->imageView()->findChild<ZebVectorImageView *>());
    // The picture covers x 300..500 and y 175..275 of the overlay (y down); the frame is 2 points larger.
    EXPECT_EQ(overlay->borderView()->geometry(), QRect(298, 173, 204, 104));
    EXPECT_EQ(overlay->borderView()->borderWidth(), 2);
    const struct {
        Kind kind;
        QPoint centre;
    } corners[] = {{Kind::resize1, {500, 175}}, {Kind::resize2, {500, 275}}, {Kind::resize3, {300, 275}},
                   {Kind::resize4, {300, 175}}};
    for (const auto &c : corners) {
        const QRect g = handle(image->ID, c.kind)->geometry();
        EXPECT_EQ(g.size(), QSize(20, 20));
        EXPECT_EQ(g.topLeft() + QPoint(10, 10), c.centre) << int(c.kind);
    }
    // The picture is read in the background; the artifact shows it under its frame.
    EXPECT_TRUE(TestEnv::waitFor([&] { return !overlay->imageView()->image().isNull(); }));
    host->grab().save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("overlay_selected_image.png")));
    EXPECT_GT(ScreenshotCheck::visibleShare(*host, handle(image->ID, Kind::resize1)), 0.05);
    EXPECT_GT(ScreenshotCheck::visibleShare(*host, overlay->borderView()), 0.02);

    // Hovering a corner shows the diagonal resize cursor.
    ZebWbExternalButton *corner = handle(image->ID, Kind::resize1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), corner->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(corner, &enter);
    EXPECT_TRUE(overlay->isMouseInBtn());
    EXPECT_EQ(corner->cursor().hotSpot(), ZebCursor::shared().resizeNortheastSouthwest().hotSpot());
    EXPECT_EQ(corner->cursor().shape(), Qt::BitmapCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(corner, &leave);
    EXPECT_FALSE(overlay->isMouseInBtn());

    // Right and up on the top right corner: larger, the bottom left corner fixed, aspect kept.
    QList<ZebWbExternalView::DragingType> draggings;
    QObject::connect(overlay, &ZebWbExternalView::draggingChanged, overlay,
                     [&](ZebWbExternalView::DragingType d) { draggings.append(d); });
    dragHandle(corner, {QPoint(10, -2), QPoint(20, -5), QPoint(40, -12)});
    const QRectF grown = ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID));
    EXPECT_GT(grown.width(), 230);
    EXPECT_NEAR(grown.width() / grown.height(), 2.0, 0.01);
    EXPECT_NEAR(grown.x(), 300, 0.05);
    EXPECT_NEAR(grown.y(), 175, 0.05);
    EXPECT_EQ(draggings, (QList<ZebWbExternalView::DragingType>{ZebWbExternalView::DragingType::NEtoSW,
                                                                 ZebWbExternalView::DragingType::none}));
    // The handle followed its corner.
    EXPECT_LE((corner->geometry().center() - at(QPointF(grown.right(), grown.bottom()))).manhattanLength(), 2);

    // Right and down on the same corner: across its diagonal, nothing changes.
    dragHandle(corner, {QPoint(10, 5), QPoint(30, 15)});
    EXPECT_EQ(ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID)), grown);
}

TEST_F(Overlay, ResizingStopsAtTheSmallestSizes)
{
    const auto image = insertImage();
    ASSERT_TRUE(image);
    useTool(ZebWhiteBoardTool::move);
    clickAt(QPointF(400, 225));
    ZebWbExternalButton *corner = handle(image->ID, Kind::resize3);
    ASSERT_TRUE(corner);
    // The bottom left corner drawn in by 10 points a step, far past the smallest size.
    ZebWbExternalButton::Drag drag;
    for (int i = 0; i < 30; ++i) {
        drag.state = i == 0 ? ZebBoardGesture::State::began : ZebBoardGesture::State::changed;
        drag.translation = QPointF(10, -5);
        overlay->resizePanGestureHandler(corner, drag);
    }
    const QRectF small = ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID));
    EXPECT_GE(small.width(), 10);
    EXPECT_GE(small.height(), 10 - 0.01);
    EXPECT_LE(small.height(), 15.01);
    EXPECT_NEAR(small.right(), 500, 0.2); // the opposite corner stayed (within the stored precision)
    EXPECT_NEAR(small.bottom(), 275, 0.2);

    // A text's box: never lower than the line of its font size, never narrower than six lines.
    overlay->hideSelection();
    useTool(ZebWhiteBoardTool::text);
    clickAt(QPointF(100, 400));
    ASSERT_NE(overlay->textView(), nullptr);
    QTest::keyClicks(overlay->textView()->editor(), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
    const auto text = overlay->textView()->vector();
    const double line = ZWBToolManager::textLimitHeight(text->fontSize);
    ZebWbExternalButton *resize = handle(text->ID, Kind::resize2);
    ASSERT_TRUE(resize);
    for (int i = 0; i < 40; ++i) {
        drag.state = i == 0 ? ZebBoardGesture::State::began : ZebBoardGesture::State::changed;
        drag.translation = QPointF(-10, -10); // left and up: narrower and lower
        overlay->resizePanGestureHandler(resize, drag);
    }
    const auto narrowed = std::dynamic_pointer_cast<ZebWbVecText>(stored(ZebWBVectorStrText).first());
    const QRectF box = ZWBToolManager::convertVectorToNSRect(*narrowed);
    EXPECT_GE(box.height(), line - 0.01);
    EXPECT_GE(box.width(), 6 * line - 0.01);
    // The box stays tall enough for its text at that width.
    auto flat = ZebWbBaseVector::copyOf(*narrowed);
    flat->h = 0.0001;
    const auto [measuredLow, measured] = fitTextFrame(flat);
    ASSERT_TRUE(measuredLow);
    const double needed = ZWBToolManager::convertVectorToNSRect(*measured).height();
    EXPECT_GT(needed, line); // the text wraps at that width
    EXPECT_GE(box.height(), needed - 0.1);
}

TEST_F(Overlay, ResizeStepsCloserThanTheLimiterAreFoldedIntoTheNextOne)
{
    const auto image = insertImage();
    ASSERT_TRUE(image);
    useTool(ZebWhiteBoardTool::move);
    clickAt(QPointF(400, 225));
    ZebWbExternalButton *corner = handle(image->ID, Kind::resize1);
    ASSERT_TRUE(corner);
    QDateTime held = QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC);
    ZebOpLimiter::shared().setClock([&] { return held; });
    const QRectF start = ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID));

    ZebWbExternalButton::Drag drag; // begins with no movement yet
    overlay->resizePanGestureHandler(corner, drag);
    drag.state = ZebBoardGesture::State::changed;
    for (int ms : {20, 40}) {
        held = held.addMSecs(20);
        drag.translation += QPointF(10, -5);
        overlay->resizePanGestureHandler(corner, drag);
        EXPECT_EQ(ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID)), start) << ms;
        EXPECT_EQ(drag.translation, QPointF(10, -5) * (ms / 20)) << ms;
    }
    held = held.addMSecs(20); // 60 ms after the last handled step
    drag.translation += QPointF(10, -5);
    overlay->resizePanGestureHandler(corner, drag);
    const QRectF after = ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID));
    EXPECT_NEAR(after.width(), start.width() + 30, 0.01);
    EXPECT_NEAR(after.height(), start.height() + 15, 0.01);
    EXPECT_EQ(drag.translation, QPointF());
    EXPECT_EQ(ZebOpLimiter::shared().lastOperaterDate(), held);
}

TEST_F(Overlay, AMoveOrResizeReleasedWithinTheStepLimitEndsWhereThePointerWasReleased)
{
    // The clock stands still: every event after the first comes within 0.05 s of the last
    // handled one, so only the beginning and the release can be applied.
    QDateTime held = QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC);
    enum class Drag { moveImage, resizeCorner };
    for (Drag what : {Drag::moveImage, Drag::resizeCorner}) {
        SCOPED_TRACE(int(what));
        overlay->hideSelection();
        for (const auto &v : stored(ZebWBVectorStrImage))
            stage->deleteVector(v);
        const auto image = insertImage(); // 200 x 100 at (300, 175), y up
        ASSERT_TRUE(image);
        useTool(ZebWhiteBoardTool::move);
        ZebOpLimiter::shared().reset();
        ZebOpLimiter::shared().setClock([&] { return held; });
        if (what == Drag::moveImage) {
            QTest::mousePress(overlay, Qt::LeftButton, {}, at(QPointF(400, 225)));
            QTest::mouseMove(overlay, at(QPointF(420, 215)));
            QTest::mouseMove(overlay, at(QPointF(450, 205)));
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, at(QPointF(470, 195)));
            const QRectF r = ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID));
            EXPECT_NEAR(r.x(), 370, 0.05);
            EXPECT_NEAR(r.y(), 145, 0.05);
        } else {
            ZebOpLimiter::shared().setClock([this] { return now = now.addMSecs(100); });
            clickAt(QPointF(400, 225));
            ZebWbExternalButton *corner = handle(image->ID, Kind::resize1);
            ASSERT_TRUE(corner);
            ZebOpLimiter::shared().setClock([&] { return held; });
            dragHandle(corner, {QPoint(10, -5), QPoint(20, -10), QPoint(40, -20)});
            const QRectF r = ZWBToolManager::convertVectorToNSRect(*storedImage(image->ID));
            // The top right corner followed the pointer to its release, 40 points right.
            EXPECT_NEAR(r.right(), 540, 0.05);
            EXPECT_NEAR(r.width() / r.height(), 2.0, 0.01);
        }
        ZebOpLimiter::shared().setClock([this] { return now = now.addMSecs(100); });
    }
}

TEST_F(Overlay, TheDeleteHandleRemovesExactlyTheMarkedObject)
{
    useTool(ZebWhiteBoardTool::text);
    clickAt(QPointF(100, 400));
    ASSERT_NE(overlay->textView(), nullptr);
    QTest::keyClicks(overlay->textView()->editor(), QStringLiteral("keep"));
    const QString textID = overlay->textView()->vector()->ID;
    overlay->endTextEditing();
    const auto image = insertImage();
    ASSERT_TRUE(image);

    useTool(ZebWhiteBoardTool::delete_);
    overlay->hideSelection();
    clickAt(QPointF(400, 225));
    ASSERT_EQ(overlay->deleteObjects().size(), 1);
    EXPECT_EQ(overlay->deleteObjects().first()->ID, image->ID);
    ZebWbExternalButton *remove = handle(image->ID, Kind::delete_);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->size(), QSize(46, 46));
    // The dashed red mark is drawn on the image's edge.
    const QImage marked = host->grab().toImage();
    marked.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("overlay_deletion_mark.png")));
    int red = 0;
    for (int y = 175; y < 275; ++y) {
        const QRgb p = marked.pixel(300, y);
        if (qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80)
            ++red;
    }
    EXPECT_GT(red, 40);  // dashes ...
    EXPECT_LT(red, 95);  // ... with gaps

    // Marking nothing clears the mark; marking again and clicking the handle deletes the image only.
    clickAt(QPointF(700, 50));
    EXPECT_TRUE(overlay->deleteObjects().isEmpty());
    EXPECT_TRUE(overlay->usedExternalBtns().isEmpty());
    clickAt(QPointF(400, 225));
    remove = handle(image->ID, Kind::delete_);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    EXPECT_FALSE(storedImage(image->ID));
    ASSERT_EQ(stored(ZebWBVectorStrText).size(), 1);
    EXPECT_EQ(stored(ZebWBVectorStrText).first()->ID, textID);
    EXPECT_TRUE(overlay->deleteObjects().isEmpty());
    EXPECT_TRUE(overlay->usedExternalBtns().isEmpty());
    EXPECT_EQ(overlay->freeExternalBtns(), QList<ZebWbExternalButton *>{remove});
    EXPECT_TRUE(stage->imageView()->findChildren<ZebVectorImageView *>().isEmpty());
}

TEST_F(Overlay, HandlesAreReusedUntilHideSelectionDropsThemAll)
{
    const auto image = insertImage();
    ASSERT_TRUE(image);
    useTool(ZebWhiteBoardTool::move);
    clickAt(QPointF(400, 225));
    const auto first = overlay->usedExternalBtns().value(image->ID).values();
    ASSERT_EQ(first.size(), 4);
    // A click beside the image ends the selection; the handles wait in the pool.
    clickAt(QPointF(700, 50));
    EXPECT_TRUE(overlay->usedExternalBtns().isEmpty());
    EXPECT_EQ(overlay->freeExternalBtns().size(), 4);
    // Selected again: the same handles, none made.
    clickAt(QPointF(400, 225));
    auto again = overlay->usedExternalBtns().value(image->ID).values();
    std::sort(again.begin(), again.end());
    auto sortedFirst = first;
    std::sort(sortedFirst.begin(), sortedFirst.end());
    EXPECT_EQ(again, sortedFirst);
    EXPECT_TRUE(overlay->freeExternalBtns().isEmpty());

    QList<QPointer<ZebWbExternalButton>> watched;
    for (ZebWbExternalButton *b : first)
        watched.append(b);
    overlay->hideSelection();
    EXPECT_TRUE(overlay->usedExternalBtns().isEmpty());
    EXPECT_TRUE(overlay->freeExternalBtns().isEmpty());
    EXPECT_FALSE(overlay->borderView()->isVisible());
    EXPECT_EQ(overlay->imageView(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto &b : watched)
        EXPECT_TRUE(b.isNull());
    // The next selection makes new handles.
    clickAt(QPointF(400, 225));
    EXPECT_EQ(overlay->findChildren<ZebWbExternalButton *>().size(), 4);
}

// A text another program put on the clipboard or dragged over may hold U+0000, which shows as
// nothing. Pasted (ctrl+v) or dropped into the text box, it must not cost the page: the text
// comes in without it, and the text with the ten strokes drawn after it are all there when
// the course is closed and opened again.
TEST_F(Overlay, APastedOrDroppedNulCharacterCostsThePageNothing)
{
    const QString withNul = QStringLiteral("板书") + QChar(u'\0') + QStringLiteral("示例");
    const QString shown = QStringLiteral("板书示例");
    enum class Entry { paste, drop };
    const struct {
        const char *what;
        Entry entry;
        quint64 page;
    } cases[] = {{"pasted with ctrl+v", Entry::paste, 2}, {"dropped", Entry::drop, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page = switchPage(21, c.page, 60 + double(c.page));
        stage->switchPage(page);
        stage->relayoutVectors();

        useTool(ZebWhiteBoardTool::text);
        clickAt(QPointF(200, 300));
        ASSERT_NE(overlay->textView(), nullptr);
        QPlainTextEdit *editor = overlay->textView()->editor();
        ASSERT_NE(editor, nullptr);
        auto *data = new QMimeData;
        data->setText(withNul);
        if (c.entry == Entry::paste) {
            QGuiApplication::clipboard()->setMimeData(data);
            ASSERT_EQ(QGuiApplication::clipboard()->text(), withNul);
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        } else {
            const std::unique_ptr<QMimeData> dragged(data);
            const QPoint at = editor->viewport()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
            QApplication::sendEvent(editor->viewport(), &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
            QApplication::sendEvent(editor->viewport(), &drop);
        }
        EXPECT_EQ(editor->toPlainText(), shown);
        clickAt(QPointF(600, 100)); // ends the edit

        useTool(ZebWhiteBoardTool::pencil);
        for (int i = 0; i < 10; ++i) {
            const QPointF from(100 + 40 * i, 100);
            QTest::mousePress(overlay, Qt::LeftButton, {}, this->at(from));
            QTest::mouseMove(overlay, this->at(from + QPointF(0, 30)));
            QTest::mouseMove(overlay, this->at(from + QPointF(0, 60)));
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, this->at(from + QPointF(0, 60)));
        }
        ASSERT_EQ(stored(ZebWBVectorStrLine).size(), 10);

        reopenCourse();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !stage->isLoadingPage() && !stage->isPlacingViews(); }));
        EXPECT_EQ(stage->lineView()->lines().size(), 10);
        QStringList texts;
        for (const ZebVectorTextView *view : stage->textView()->findChildren<ZebVectorTextView *>())
            texts << view->text();
        EXPECT_EQ(texts, QStringList{shown});
    }
}
