// A recorded course's window, opened from its card as a teacher opens it: a whiteboard with its
// pages, materials and tools, and nothing of a live (no live, watch, share or audience controls,
// no discussion window, no entry into a live room). A live course's window, opened the same
// way, is the yardstick: it shows those controls and enters its room.

#include "../Main/MainTestKit.h"

#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWBToolDetailView.h"
#include "Board/ZebWbExternalView.h"
#include "Board/ZebWhiteBoardView.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Course/ZNCourseManager.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Live/ZebUserIconListView.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/Grid/SectionedGridView.h"
#include "Manager/ZWBToolManager.h"
#include "Materials/ZebResourseAddViewController.h"
#include "Storage/ZWBVectorStorage.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QPointer>

using namespace MainTestKit;

namespace {

constexpr qint64 kLiveRoom = 2001;
constexpr qint64 kPublishedRoom = 9000;

const QString kEnter = QStringLiteral("Live.Room.Post.Enter");
const QString kLeave = QStringLiteral("Live.Room.Post.Leave");
const QString kMaterials = QStringLiteral("Course.Whiteboard.Material.Items");
// What the main window behind asks of its own accord.
const QStringList kMainWindowLists{QStringLiteral("Course.Get.Coming"), QStringLiteral("Course.Get.Items")};

QJsonArray materials()
{
    QJsonArray list;
    for (int id = 1; id <= 2; ++id) {
        const QString title = QStringLiteral("material-%1.pdf").arg(id);
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("fileID"), 5000 + id},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("fileUrl"), QStringLiteral("https://files.orvalis.example/") + title},
                                {QStringLiteral("images"),
                                 QJsonArray{QJsonObject{{QStringLiteral("fileUrl"),
                                                         QStringLiteral("https://files.orvalis.example/p1.jpg")}}}}});
    }
    return list;
}

class RecordedCourseWindow : public MainTest
{
protected:
    void SetUp() override
    {
        // A cache of this test's own, so that nothing of an earlier test is in memory.
        cache = std::make_unique<ZNCourseManager>();
        ZNCourseManager::setInstance(cache.get());
        // One live course in progress, one published recorded course.
        service.setHandler(QStringLiteral("Course.Get.Coming"), [](const FakeCourseService::Request &request) {
            const QJsonObject v = request.envelope.value(QStringLiteral("v")).toObject();
            QJsonArray list;
            if (v.value(QStringLiteral("status")).toInt() == 2 && v.value(QStringLiteral("start")).toInt(1) <= 1)
                list.append(liveCourse());
            return std::optional(answerWith(list));
        });
        service.setAnswer(QStringLiteral("Course.Get.Info"), answerWith(liveCourse()));
        service.setHandler(QStringLiteral("Course.Get.Items"), [](const FakeCourseService::Request &request) {
            const QJsonObject v = request.envelope.value(QStringLiteral("v")).toObject();
            QJsonArray list;
            if (v.value(QStringLiteral("start")).toInt(1) <= 1)
                list.append(QJsonObject{{QStringLiteral("roomID"), kPublishedRoom},
                                        {QStringLiteral("liveType"), 2},
                                        {QStringLiteral("publishStatus"), 1},
                                        {QStringLiteral("classroomID"), 42},
                                        {QStringLiteral("addtime"), 1781596800},
                                        {QStringLiteral("duration"), 1800},
                                        {QStringLiteral("title"), QStringLiteral("录播：光的折射")}});
            return std::optional(answerWith(list));
        });
        service.setAnswer(kMaterials, answerWith(materials()));
        MainTest::SetUp();
        mainController->window()->resize(1100, 700);
    }

    void TearDown() override
    {
        if (QWidget *live = liveWindow())
            live->close();
        delegate->switchWindow(WCType::main);
        delegate->removeWindowController(WCType::whiteboard);
        MainTest::TearDown();
        cache->waitForWorkers();
        ZNCourseManager::setInstance(nullptr);
        cache.reset();
    }

    static QJsonObject liveCourse()
    {
        return QJsonObject{{QStringLiteral("roomID"), kLiveRoom},
                           {QStringLiteral("liveType"), 1},
                           {QStringLiteral("status"), 2},
                           {QStringLiteral("classroomID"), 42},
                           {QStringLiteral("uID"), 1001},
                           {QStringLiteral("startTimeEnable"), 1},
                           {QStringLiteral("startTime"), 1781596800},
                           {QStringLiteral("title"), QStringLiteral("物理：光的折射")}};
    }

    ZebCourseModelPtr addDraft()
    {
        auto draft = cache->createLocalCourse();
        draft->title = QStringLiteral("草稿：电与磁");
        draft->addtime = 1781596800;
        cache->addLocalCourse(draft);
        return cache->getLocalCourseWithRoomID(draft->roomID);
    }

    // The card of room `room` on `page`, once the page shows it and its lists have loaded.
    ZebMainCollectionItem *cardOf(ZebMainDetailViewController *page, qint64 room)
    {
        content->showDetail(page);
        settle(300);
        ZebMainCollectionItem *found = nullptr;
        TestEnv::waitFor([&] {
            for (QWidget *item : page->collectionView()->visibleItems()) {
                auto *card = qobject_cast<ZebMainCollectionItem *>(item);
                if (card && card->course() && card->course()->roomID == room && card->isVisible())
                    found = card;
            }
            return found != nullptr;
        });
        return found;
    }

    // Clicks the card of room `room` on `page` as a teacher does, and answers the window's screen
    // once it is on screen.
    ZebCoursePublishViewController *openFromCard(ZebMainDetailViewController *page, qint64 room)
    {
        ZebMainCollectionItem *card = cardOf(page, room);
        if (!card) {
            ADD_FAILURE() << "no card of room " << room;
            return nullptr;
        }
        const int infos = service.requestCount(QStringLiteral("Course.Get.Info"));
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        ZebCoursePublishViewController *screen = nullptr;
        TestEnv::waitFor([&] {
            auto *controller = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
            screen = controller ? controller->screen() : nullptr;
            return screen && screen->course() && screen->course()->roomID == room && screen->isVisible()
                   && screen->whiteBoardView()->width() > 0;
        });
        if (!screen)
            ADD_FAILURE() << "no window for room " << room << "; course refreshes asked "
                          << service.requestCount(QStringLiteral("Course.Get.Info")) - infos;
        return screen;
    }

    // Gives the window of `screen` one size for every course, so that places on one window are
    // places on another; true once it has it.
    static bool resizeWindow(ZebCoursePublishViewController *screen)
    {
        QWidget *window = screen->window();
        window->setMinimumSize(0, 0);
        window->resize(kWindowSize);
        return TestEnv::waitFor([&] { return window->size() == kWindowSize && screen->whiteBoardView()->width() > 0; });
    }
    static constexpr QSize kWindowSize{780, 440};

    QWidget *liveWindow() const
    {
        auto *controller = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
        return controller && controller->screen() ? controller->screen()->window() : nullptr;
    }

    // The discussion window, when one is on screen.
    static QWidget *visibleDiscussionWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("讨论区"))
                return w;
        return nullptr;
    }

    // Waits until every request the window sent before now has reached the service: a request
    // sent now on the same connection arrives after them.
    void requestsArrived()
    {
        const int before = service.requestCount(QStringLiteral("Course.Get.Info"));
        ZNAPIHelper::getCourseInfo(QString::number(kLiveRoom), nullptr, nullptr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Info")) > before; }));
    }

    std::unique_ptr<ZNCourseManager> cache;
};

// What a live window shows of a live, widget by widget.
struct LivePart {
    const char *name;
    QWidget *(*widget)(ZebCoursePublishViewController *);
};
const LivePart kLiveParts[] = {
    {"直播", [](ZebCoursePublishViewController *s) -> QWidget * { return s->videoControlButton(); }},
    {"▾", [](ZebCoursePublishViewController *s) -> QWidget * { return s->videoControlButton1(); }},
    {"预览", [](ZebCoursePublishViewController *s) -> QWidget * { return s->previewButton(); }},
    {"分享", [](ZebCoursePublishViewController *s) -> QWidget * { return s->courseSharedButton(); }},
    {"讨论区", [](ZebCoursePublishViewController *s) -> QWidget * { return s->peopleOnlineButton(); }},
    {"麦克风", [](ZebCoursePublishViewController *s) -> QWidget * { return s->audioDeviceButton(); }},
    {"avatars", [](ZebCoursePublishViewController *s) -> QWidget * { return s->userIconListView(); }},
};

TEST_F(RecordedCourseWindow, ARecordedCoursesWindowIsAWhiteboardWithoutTheLive)
{
    // The yardstick: a live course's window shows the live's controls and its discussion window,
    // and enters its room.
    // (Opened as its card does once the service confirmed the course: the live page's lists
    // still loading may rebuild the card under a click.)
    ASSERT_TRUE(delegate->switchWindow(WCType::whiteboard, ZebCourseModel::make(liveCourse().toVariantMap())));
    auto *controller = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    ASSERT_TRUE(controller && controller->screen());
    ZebCoursePublishViewController *live = controller->screen();
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->isVisible() && live->whiteBoardView()->width() > 0; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kEnter) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return visibleDiscussionWindow() != nullptr; }));
    // The teacher closes the discussion window with its button, and the window takes the room.
    QTest::mouseClick(live->peopleOnlineButton(), Qt::LeftButton, {}, live->peopleOnlineButton()->rect().center());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !visibleDiscussionWindow(); }));
    ASSERT_TRUE(resizeWindow(live));
    // Where each of the live's buttons lies in a live window of this size.
    QHash<QString, QPoint> placeOf;
    for (const LivePart &part : kLiveParts) {
        QWidget *widget = part.widget(live);
        EXPECT_TRUE(widget->isVisible()) << part.name;
        placeOf.insert(QString::fromUtf8(part.name), widget->mapTo(live->window(), widget->rect().center()));
    }
    live->window()->close();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !delegate->windowControllerOf(WCType::whiteboard); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kLeave) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !visibleDiscussionWindow(); }));

    addDraft();
    struct Case {
        const char *name;
        int section; // of the record page: 1 the drafts, 2 the published courses
    };
    for (const Case &c : {Case{"local draft", 1}, Case{"published recorded course", 2}}) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        const ZebCourseModelPtr course = c.section == 1 ? cache->getLocalCourseWithIndex(0) : cache->getRecordCourseWithIndex(0);
        ASSERT_TRUE(course);
        ASSERT_EQ(course->liveType, 2u);
        ZebCoursePublishViewController *screen = openFromCard(content->recordVC(), course->roomID);
        ASSERT_TRUE(screen);
        QWidget *window = screen->window();
        ASSERT_TRUE(resizeWindow(screen));

        // Nothing of the live shows: neither its controls nor the discussion window.
        for (const LivePart &part : kLiveParts)
            EXPECT_FALSE(part.widget(screen)->isVisible()) << part.name;
        EXPECT_FALSE(visibleDiscussionWindow());
        EXPECT_FALSE(screen->barrageWindow() && screen->barrageWindow()->isVisible());

        // A click where each of the live's buttons lies in a live window does nothing: no menu,
        // no sheet, no window, no toast, no request.
        const QWidgetList windowsBefore = QApplication::topLevelWidgets();
        requestsArrived();
        const int requestsBefore = service.requests().size();
        for (auto it = placeOf.cbegin(); it != placeOf.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            QWidget *there = window->childAt(it.value());
            if (!there)
                there = window;
            QTest::mouseClick(there, Qt::LeftButton, {}, there->mapFrom(window, it.value()));
            MainTest::settle(50);
            EXPECT_FALSE(QApplication::activePopupWidget());
            EXPECT_FALSE(window->findChild<QMenu *>() && window->findChild<QMenu *>()->isVisible());
            for (ZebToastView *toast : window->findChildren<ZebToastView *>())
                EXPECT_FALSE(toast->isVisible()) << qPrintable(toast->textLabel()->text());
            for (QWidget *w : QApplication::topLevelWidgets())
                EXPECT_TRUE(!w->isVisible() || windowsBefore.contains(w))
                    << w->metaObject()->className() << " " << qPrintable(w->windowTitle());
        }
        requestsArrived();
        QStringList sent;
        for (const FakeCourseService::Request &request : service.requests().mid(requestsBefore))
            if (!kMainWindowLists.contains(request.command))
                sent << request.command;
        EXPECT_EQ(sent.join(QLatin1Char(' ')).toStdString(), "Course.Get.Info") << "only the test's own request";

        // The board: a pen stroke lands on the page.
        QTest::mouseClick(screen->toolPencilButton(), Qt::LeftButton, {}, screen->toolPencilButton()->rect().center());
        EXPECT_EQ(ZWBToolManager::sharedManager().tool(), ZebWhiteBoardTool::pencil);
        screen->toolDetailView()->hide();
        ZebWhiteBoardView *board = screen->whiteBoardView();
        const auto strokes = [&] {
            int n = 0;
            for (const auto &v : board->storage()->snapWithPage(*screen->currentPage()))
                n += v && v->type == ZebWBVectorStrLine;
            return n;
        };
        const int strokesBefore = strokes();
        QWindow *handle = window->windowHandle();
        ASSERT_TRUE(handle);
        ZebWbExternalView *overlay = screen->wbExternalView();
        const QPoint from = overlay->mapTo(window, overlay->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(40, 10));
        QTest::mouseMove(handle, from + QPoint(80, 30));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(80, 30));
        EXPECT_EQ(strokes() - strokesBefore, 1);

        // The pages: the next page grows the blank board.
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nextPageButton()->isEnabled(); }));
        const quint64 page = screen->currentPage()->curPage;
        QTest::mouseClick(screen->nextPageButton(), Qt::LeftButton, {}, screen->nextPageButton()->rect().center());
        EXPECT_EQ(screen->currentPage()->curPage, page + 1);
        EXPECT_EQ(strokes(), 0);
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->lastPageButton()->isEnabled(); }));
        QTest::mouseClick(screen->lastPageButton(), Qt::LeftButton, {}, screen->lastPageButton()->rect().center());
        EXPECT_EQ(screen->currentPage()->curPage, page);
        EXPECT_EQ(strokes(), strokesBefore + 1);

        // The materials: the sheet opens and lists the library.
        QTest::mouseClick(screen->resourceAddButton(), Qt::LeftButton, {}, screen->resourceAddButton()->rect().center());
        QPointer<ZebResourseAddViewController> sheet;
        ASSERT_TRUE(TestEnv::waitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *s = qobject_cast<ZebResourseAddViewController *>(w); s && s->isVisible())
                    sheet = s;
            return sheet && !sheet->isLoading() && sheet->rows().size() == 2;
        }));
        sheet->close();

        // The connection comes back: the window still enters no room.
        const int connections = service.connectionCount();
        service.dropConnections();
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return service.connectionCount() > connections && ZNWebSocketMgr::standard().isOpen();
        }));
        requestsArrived();

        window->close();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !delegate->windowControllerOf(WCType::whiteboard); }));
        requestsArrived();
        EXPECT_EQ(service.requestCount(kEnter), 0);
        EXPECT_EQ(service.requestCount(kLeave), 0);
        EXPECT_FALSE(visibleDiscussionWindow());
    }
}

} // namespace
