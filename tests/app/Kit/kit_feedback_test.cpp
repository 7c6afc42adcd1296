/*
 * Checks the parts of the kit that talk to the user: toasts, the loading overlay, the alert queue,
 * notification cards and the popover. Calls that show or post something take effect later, in the
 * event loop, so the tests poll with waitFor for the expected state and use waitPast to show that
 * nothing more arrives. Alerts pass through one shared queue, which its fixture empties after each
 * test. Cards travel through the shared notification centre to a controller, which must be visible
 * to take them.
 */
#include "Kit/AlertQueue.h"
#include "Common/NotificationCenter.h"
#include "TestEnv.h"
#include "Log/ZNFileLog.h"
#include "Kit/ZebLoadingView.h"
#include "Kit/ZebNotificationButton.h"
#include "Kit/ZebNotificationInfo.h"
#include "Kit/ZebNotificationViewController.h"
#include "Kit/ZebPopover.h"
#include "Kit/ZebToastView.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Looks at direct children only, so a hit also proves that the toast was placed on this very
// container. Null means there is none, which the tests use to wait both for a toast's arrival and
// for its removal.
ZebToastView *toastIn(QWidget *container)
{
    return container->findChild<ZebToastView *>(QString(), Qt::FindDirectChildrenOnly);
}

// A window controller as the shell makes them: an object that names its window.
class WindowOwner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QWidget *window READ window CONSTANT)
public:
    explicit WindowOwner(QWidget *window)
        : m_window(window)
    {
    }
    // This class is local to the test, so showMessage cannot know its type; the Qt property named
    // window is what leads from the object to its window.
    QWidget *window() const { return m_window; }

private:
    // Borrowed, not owned. The test declares the owner after the window, so the owner is destroyed
    // first.
    QWidget *m_window;
};

} // namespace

// Catches the toast, stops its animation and steps it by hand through its key moments, so the
// positions do not depend on the speed of the machine. Then it waits for the toast's removal and
// looks for its text in the log file.
TEST(Toast, SlidesInStaysSlidesOutAndIsRemovedAfterDurationPlusQuarterSecond)
{
    QWidget window; // never shown: the toast still comes and goes
    window.resize(400, 300);
    // Long enough that a stalled test process still finds the toast before it is removed.
    // The toast's text reaches the file log through the message handler the application
    // installs at start-up.
    ZNFileLog::installMessageHandler(ZNFileLog::standard());
    showMessage(&window, QStringLiteral("网络异常，请检查网络。"), false, 1.0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastIn(&window) != nullptr; }));
    ZebToastView *toast = toastIn(&window);
    EXPECT_EQ(toast->textLabel()->text(), QStringLiteral("网络异常，请检查网络。"));
    EXPECT_FALSE(toast->success());
    EXPECT_EQ(toast->cardGeometry().height(), 36);
    EXPECT_EQ(toast->cardGeometry().width(), toast->textLabel()->width() + 62);
    // The card is centred in the 400-point window: a card 200 wide would start at 100. The
    // tolerance of 1 covers the rounding of an odd remainder.
    EXPECT_NEAR(toast->cardGeometry().x(), (400 - toast->cardGeometry().width()) / 2.0, 1);

    // Key frames: above the top edge, then its top 20 points below the top, then back up.
    QVariantAnimation *animation = toast->animation();
    animation->pause();
    // The moments belong to a duration of 1.0 s: a quarter second to slide in, rest until 1000, a
    // quarter second to slide out. At -36 the card, 36 high, sits exactly above the top edge.
    const struct {
        int ms;
        int y;
    } frames[] = {{0, -36}, {250, 20}, {1000, 20}, {1250, -36}};
    for (const auto &f : frames) {
        animation->setCurrentTime(f.ms);
        EXPECT_EQ(toast->cardGeometry().y(), f.y) << f.ms;
        // Above the edge the toast shows nothing, its shadow included.
        EXPECT_EQ(toast->isVisibleTo(&window), f.y > -36) << f.ms;
    }
    // Halfway through the slide in. The test asks just for a place between the two ends, so the
    // easing curve can change without breaking it.
    animation->setCurrentTime(125);
    EXPECT_GT(toast->cardGeometry().y(), -36);
    EXPECT_LT(toast->cardGeometry().y(), 20);

    // Nothing resumes the animation after the pause above, yet the toast must still be removed.
    EXPECT_TRUE(TestEnv::waitFor([&] { return toastIn(&window) == nullptr; }));
    ZNFileLog::standard().synchronizeFile();
    QFile log(ZNFileLog::standard().logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("网络异常，请检查网络。")));
}

// Compares real grabs of the screen in three states: plain white before, clearly darker while the
// toast is up, and plain white again after it has gone. A strip left unpainted after the removal
// would show up here.
TEST(Toast, NothingOfItStaysOnScreenOnceItIsGone)
{
    // What the window holds on screen (its backing store), not a fresh rendering.
    QMainWindow window;
    auto *content = new QWidget;
    // With a purely white content, whatever is darker in the band under the top edge must come
    // from the toast.
    content->setAutoFillBackground(true);
    QPalette white = content->palette();
    white.setColor(QPalette::Window, Qt::white);
    content->setPalette(white);
    window.setCentralWidget(content);
    window.resize(500, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto onScreen = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The darkest pixel of the band under the top edge where the card and its shadow pass.
    const auto darkest = [&](const QImage &shot) {
        // Starts from white, so an untouched band returns 255. The 80 rows hold the card at rest,
        // from 20 to 56, and leave room for the shadow under it.
        int least = 255;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < shot.width(); ++x)
                least = std::min(least, qGray(shot.pixel(x, y)));
        return least;
    };
    // The baseline: if the band were not white before the toast, the final comparison would mean
    // nothing.
    ASSERT_EQ(darkest(onScreen()), 255);

    // Long enough that a busy machine still paints it before it goes.
    showMessage(&window, QStringLiteral("已删除"), true, 2);
    ZebToastView *seen = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        // The message was addressed to the main window, but the toast is expected on its central
        // widget.
        seen = toastIn(content);
        return seen && seen->isVisible() && seen->cardGeometry().y() >= 20;
    }));
    // The toast deletes itself while the test is waiting. The QPointer turns null at that moment,
    // where the raw pointer would be left dangling.
    QPointer<ZebToastView> toast(seen);
    QImage shown;
    // A visible widget is not yet a painted one, so the screen is polled until it darkens. The
    // wait also ends when the toast has gone, because then it can no longer appear.
    EXPECT_TRUE(TestEnv::waitFor([&] {
        shown = onScreen();
        return darkest(shown) < 200 || !toast;
    }));
    EXPECT_TRUE(shown.save(TestEnv::artifactsDir() + QStringLiteral("/toast_shown.png")));
    EXPECT_LT(darkest(shown), 200) << "the toast was never on screen";

    ASSERT_TRUE(TestEnv::waitFor([&] { return !toast; }));
    QImage after;
    // Removing the toast and repainting the area beneath it are separate steps, so the screen gets
    // time to turn white. The result is left to the check below, after the picture has been saved.
    TestEnv::waitFor([&] {
        after = onScreen();
        return darkest(after) == 255;
    });
    EXPECT_TRUE(after.save(TestEnv::artifactsDir() + QStringLiteral("/toast_gone.png")));
    EXPECT_EQ(darkest(after), 255) << "a trace of the toast stayed under the top edge";
}

// Four receivers, two toasts. A view inside the window and an object naming the window both lead
// to the central widget; an object without a window and a deleted receiver must lead to nothing.
TEST(Toast, FindsTheContentViewOfEveryKindOfReceiver)
{
    QMainWindow main;
    main.resize(500, 400);
    auto *central = new QWidget;
    main.setCentralWidget(central);
    auto *inner = new QWidget(central);
    WindowOwner owner(&main);
    QObject stranger;

    showMessage(inner, QStringLiteral("a view"), true, 5);
    showMessage(&owner, QStringLiteral("a window controller"), true, 5);
    showMessage(&stranger, QStringLiteral("nobody's"), true, 5);
    QWidget *gone = new QWidget;
    showMessage(gone, QStringLiteral("a receiver that goes away"), true, 5);
    // Deleted before the event loop runs again, so the pending message has to notice that its
    // receiver no longer exists.
    delete gone;

    ASSERT_TRUE(TestEnv::waitFor([&] { return central->findChildren<ZebToastView *>().size() == 2; }));
    // Two toasts could be seen just before a wrong third one arrives, so the count is checked
    // again a little later.
    TestEnv::waitPast(20);
    EXPECT_EQ(central->findChildren<ZebToastView *>().size(), 2);
    EXPECT_TRUE(toastIn(central)->success());
}

// The main thread is blocked in wait() while the worker posts, so showMessage must return without
// waiting for the main thread; otherwise both would hang. The toasts come up once waitFor lets the
// event loop run.
TEST(Toast, CallsFromAWorkerThreadAreShownInOrder)
{
    QWidget window;
    window.resize(300, 200);
    QThread *worker = QThread::create([&window] {
        for (int i = 0; i < 3; ++i)
            showMessage(&window, QStringLiteral("第%1条").arg(i), true, 5);
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(TestEnv::waitFor([&] { return window.findChildren<ZebToastView *>().size() == 3; }));
    // findChildren follows the order of the parent's child list, so index i is the toast added by
    // call i.
    const auto toasts = window.findChildren<ZebToastView *>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(toasts.at(i)->textLabel()->text(), QStringLiteral("第%1条").arg(i));
}

// Takes one overlay through its life: shown twice, hidden, shown and hidden in one go, then
// started again. The same overlay must serve throughout, which the counts of 1 confirm.
TEST(LoadingOverlay, IsReusedKeepsItsColourWhileAnimatingAndHidesInOrder)
{
    QWidget view;
    view.resize(300, 200);
    // Both calls are made before the event loop runs. The second must find the overlay of the
    // first and replace its text instead of adding another.
    showLoading(&view, QStringLiteral("正在登录..."), Qt::red, Qt::transparent);
    showLoading(&view, QStringLiteral("网络不稳定，努力重连中..."), Qt::blue, Qt::transparent);
    ASSERT_TRUE(TestEnv::waitFor([&] {
        auto *l = view.findChild<ZebLoadingView *>();
        return l && l->statusLabel()->text() == QStringLiteral("网络不稳定，努力重连中...");
    }));
    const auto overlays = view.findChildren<ZebLoadingView *>();
    ASSERT_EQ(overlays.size(), 1);
    ZebLoadingView *loading = overlays.first();
    EXPECT_TRUE(loading->isAnimating());
    EXPECT_FALSE(loading->isHidden());
    EXPECT_EQ(loading->circleViews().size(), 8);
    // Red from the first call, not blue from the second: the ring was already turning when the
    // second call was carried out.
    EXPECT_EQ(loading->circleColor(), QColor(Qt::red));
    EXPECT_EQ(loading->geometry().center(), view.rect().center());
    EXPECT_EQ(loading->width(), loading->height());
    EXPECT_DOUBLE_EQ(loading->bigRadius(), 23.68421052631579);

    // Show then hide at once: the hide wins because both run in call order.
    hideLoading(&view);
    showLoading(&view, std::nullopt, Qt::green, Qt::transparent);
    hideLoading(&view);
    ASSERT_TRUE(TestEnv::waitFor([&] { return loading->isHidden() && !loading->isAnimating(); }));
    // Gives a late show the chance to bring the overlay back before it is checked once more.
    TestEnv::waitPast(20);
    EXPECT_TRUE(loading->isHidden());
    EXPECT_EQ(view.findChildren<ZebLoadingView *>().size(), 1);

    // Started again after a stop, a new colour applies; no text hides the label.
    showLoading(&view, QString(), Qt::green, Qt::transparent);
    ASSERT_TRUE(TestEnv::waitFor([&] { return loading->isAnimating(); }));
    EXPECT_EQ(loading->circleColor(), QColor(Qt::green));
    EXPECT_TRUE(loading->statusLabel()->isHidden());

    // Hiding on a view that has no overlay must do nothing, and above all not create one.
    QWidget bare;
    hideLoading(&bare);
    TestEnv::waitPast(10);
    EXPECT_TRUE(bare.findChildren<ZebLoadingView *>().isEmpty());
}

// Checks the arithmetic behind the ring without a view. For a smaller side of 40 the two radii add
// up to 20, half of that side. For 400 they add up to 30, the same ring as in the 300 by 200 view
// above, so beyond some size it stops growing.
TEST(LoadingOverlay, RingSizeFollowsTheViewsSmallerSide)
{
    const auto small = ZebLoadingView::radiiForFrame(QSizeF(40, 100));
    EXPECT_NEAR(small.bigRadius, 15.79, 0.01);
    EXPECT_NEAR(small.circleViewRadius, 4.21, 0.01);
    const auto large = ZebLoadingView::radiiForFrame(QSizeF(600, 400));
    EXPECT_DOUBLE_EQ(large.bigRadius, 23.68421052631579);
    EXPECT_DOUBLE_EQ(large.circleViewRadius, 6.315789473684211);
    // Circle 2 sits straight above the centre (measured upwards), circle 6 straight below.
    const QRectF top = ZebLoadingView::circleFrameYUp(2, 76, 76, large.bigRadius, large.circleViewRadius);
    // The frame is 76 by 76, so its centre is at 38. The y axis points upwards here, so a circle
    // above the centre has the larger y.
    EXPECT_NEAR(top.center().x(), 38, 1e-9);
    EXPECT_NEAR(top.center().y(), 38 + large.bigRadius, 1e-9);
    // The first argument is the time in milliseconds, the second the circle. Circle 0 has scale 0
    // at the start and 1 at 600 ms; at 100 ms circle 1 still has 40 ms to wait.
    EXPECT_EQ(ZebLoadingView::circleScaleAt(0, 0), 0);
    EXPECT_EQ(ZebLoadingView::circleScaleAt(600, 0), 1);
    EXPECT_EQ(ZebLoadingView::circleScaleAt(100, 1), 0); // starts 0.14 s after circle 0
}

namespace {

// Two shown windows to attach alerts to. They must be visible, because the queue gives up an alert
// whose window is hidden.
struct AlertFixture : testing::Test {
    QWidget first;
    QWidget second;
    void SetUp() override
    {
        for (QWidget *w : {&first, &second}) {
            w->resize(480, 320);
            w->show();
        }
    }
    // Runs while both windows still exist, so leftover alerts can be answered normally. Answering
    // one may bring up the next, hence the loop until none is current.
    void TearDown() override
    {
        // Leave the shared queue idle for the next test.
        while (QMessageBox *box = AlertQueue::shared().currentAlert()) {
            box->buttons().first()->click();
            // The box may be gone by now, so its address is compared but not used to reach the
            // object.
            TestEnv::waitFor([box] { return AlertQueue::shared().currentAlert() != box; });
        }
    }
    // Waits until the alert with this title is up and returns it. After a timeout it looks once
    // more and returns null if there is no alert or a different one, so the caller must check the
    // result before using it.
    static QMessageBox *waitForAlert(const QString &title)
    {
        TestEnv::waitFor([&] {
            QMessageBox *box = AlertQueue::shared().currentAlert();
            return box && box->isVisible() && box->text() == title;
        });
        QMessageBox *box = AlertQueue::shared().currentAlert();
        return box && box->text() == title ? box : nullptr;
    }
    // Finds the button by its text, so a test does not depend on the order in which the box lists
    // its buttons. It returns right after the click and leaves the box alone from then on. A
    // missing button is recorded as a failure without ending the test.
    static void click(QMessageBox *box, const QString &buttonTitle)
    {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == buttonTitle) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << buttonTitle.toStdString();
    }
};

} // namespace

// Posts four requests at once: one with three buttons, one without buttons or handler, one without
// a window and one with two buttons. They must appear one by one in that order, with the
// windowless one left out.
TEST_F(AlertFixture, ShowsOneAlertAtATimeAndAnswers1000PlusTheButtonIndex)
{
    QList<int> answers;
    QStringList seen;
    auto &queue = AlertQueue::shared();
    queue.post(QStringLiteral("上台确认"), QStringLiteral("<b>not markup</b>"), std::nullopt,
               {QStringLiteral("上台"), QStringLiteral("拒绝"), QStringLiteral("稍后")}, AlertQueue::Style::Warning,
               &first, [&](int r) { answers << r; seen << QStringLiteral("A"); });
    queue.post(QStringLiteral("没有处理"), std::nullopt, std::nullopt, {}, AlertQueue::Style::Informational, &second);
    // The handler stores the negated answer, so if it were called by mistake the list would hold a
    // number that no other request can produce.
    queue.post(QStringLiteral("无窗口"), std::nullopt, std::nullopt, {QStringLiteral("好")},
               AlertQueue::Style::Critical, nullptr, [&](int r) { answers << -r; });
    queue.post(QStringLiteral("关闭窗口失败"), std::nullopt, std::nullopt, {QStringLiteral("确定"), QStringLiteral("取消")},
               AlertQueue::Style::Critical, &first, [&](int r) {
                   answers << r;
                   seen << QStringLiteral("C");
               });

    QMessageBox *a = waitForAlert(QStringLiteral("上台确认"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->windowModality(), Qt::WindowModal);
    EXPECT_EQ(a->informativeText(), QStringLiteral("<b>not markup</b>"));
    // Qt gives the label for the informative text this object name. Plain text format is what
    // makes the tags appear as typed instead of turning the words bold.
    EXPECT_EQ(a->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))->textFormat(), Qt::PlainText);
    // One alert is up and three wait, so the request without a window is still counted here; it is
    // dropped when its turn comes.
    EXPECT_EQ(queue.waitingCount(), 3);
    TestEnv::waitPast(20);
    EXPECT_EQ(queue.currentAlert(), a); // the others wait
    click(a, QStringLiteral("稍后"));

    // Without a handler: shown, answered, and the next one follows.
    QMessageBox *b = waitForAlert(QStringLiteral("没有处理"));
    ASSERT_NE(b, nullptr);
    // The request named no buttons, but the user needs a way to close the box, so one is expected.
    EXPECT_EQ(b->buttons().size(), 1);
    b->buttons().first()->click();

    // The request without a window is dropped; the fourth comes next.
    QMessageBox *c = waitForAlert(QStringLiteral("关闭窗口失败"));
    ASSERT_NE(c, nullptr);
    click(c, QStringLiteral("取消"));
    // Just two of the four requests can answer: the second has no handler and the third was
    // dropped.
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers.size() == 2; }));
    // 1002 is the third button of the first alert, index 2; 1001 is the second button of the last
    // alert, index 1.
    EXPECT_EQ(answers, (QList<int>{1002, 1001}));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

// Hides the window while its alert is up. The queue must move on to the next request, and the
// abandoned alert must not report an answer, because the user gave none.
TEST_F(AlertFixture, AHiddenWindowDoesNotBlockTheQueue)
{
    bool staleAnswered = false;
    int next = 0;
    AlertQueue::shared().post(QStringLiteral("旧的"), std::nullopt, std::nullopt, {QStringLiteral("好")},
                              AlertQueue::Style::Warning, &first, [&](int) { staleAnswered = true; });
    ASSERT_NE(waitForAlert(QStringLiteral("旧的")), nullptr);
    first.hide();
    AlertQueue::shared().post(QStringLiteral("新的"), std::nullopt, std::nullopt, {QStringLiteral("好")},
                              AlertQueue::Style::Warning, &second, [&](int r) { next = r; });
    QMessageBox *fresh = waitForAlert(QStringLiteral("新的"));
    ASSERT_NE(fresh, nullptr);
    fresh->buttons().first()->click();
    // The button is the one at index 0, so the answer is 1000 + 0.
    ASSERT_TRUE(TestEnv::waitFor([&] { return next == 1000; }));
    EXPECT_FALSE(staleAnswered);
}

TEST_F(AlertFixture, PostsFromAWorkerThreadKeepTheirOrder)
{
    QStringList answered;
    QThread *worker = QThread::create([&] {
        // The handler runs long after this loop has ended, so it keeps its own copy of t; answered
        // lives in the test body and is taken by reference.
        for (const QString &t : {QStringLiteral("一"), QStringLiteral("二")})
            AlertQueue::shared().post(t, std::nullopt, std::nullopt, {QStringLiteral("好")},
                                      AlertQueue::Style::Informational, &first, [&answered, t](int) { answered << t; });
    });
    worker->start();
    // The main thread waits here, so post must not depend on it to return. Both requests are
    // queued before the first alert can appear.
    worker->wait();
    delete worker;
    // The second alert comes up after the first has been answered, so the boxes are awaited and
    // clicked in turn.
    for (const QString &t : {QStringLiteral("一"), QStringLiteral("二")}) {
        QMessageBox *box = waitForAlert(t);
        ASSERT_NE(box, nullptr);
        box->buttons().first()->click();
    }
    ASSERT_TRUE(TestEnv::waitFor([&] { return answered.size() == 2; }));
    EXPECT_EQ(answered, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
}

namespace {

// Counts dismissals and passes them on to the base class, so the controller's own handling still
// takes place.
class CardScreen : public ZebNotificationViewController
{
public:
    int dismissed = 0;
    void notificationViewDidDismiss(ZebNotificationView *view) override
    {
        ++dismissed;
        ZebNotificationViewController::notificationViewDidDismiss(view);
    }
};

// Makes a card with a fixed body text, ready to post. The dismiss time is in seconds, and 0 keeps
// the card until the user acts. Without actions its button area stays hidden.
std::shared_ptr<ZebNotificationInfo> card(const QString &title, double dismissTs = 0, QStringList actions = {})
{
    auto info = std::make_shared<ZebNotificationInfo>(title, QStringLiteral("正文"), dismissTs);
    info->actions = std::move(actions);
    return info;
}

// The screen is shown before each test, since a hidden one takes no cards. Its 800 points of width
// are the base of the positions worked out below.
struct CardFixture : testing::Test {
    CardScreen screen;
    void SetUp() override
    {
        screen.resize(800, 600);
        screen.show();
    }
    // Waits for exactly n cards, so a surplus card fails the wait just as a missing one does. It
    // returns false on a timeout.
    bool waitForCards(qsizetype n)
    {
        return TestEnv::waitFor([&] { return screen.nitificationViews().size() == n; });
    }
};

} // namespace

TEST_F(CardFixture, CardsStackDownTheTopRightCornerAndMoveUpWhenOneGoes)
{
    // This card alone has a time limit, 0.15 s, so it is the one that leaves without a click.
    card(QStringLiteral("一"), 0.15)->post();
    card(QStringLiteral("二"))->post();
    card(QStringLiteral("三"))->post();
    ASSERT_TRUE(waitForCards(3));
    const auto cards = screen.nitificationViews();
    for (int i = 0; i < 3; ++i) {
        // Each card ends 10 points from the right edge, at x = 446. The first is 20 from the top,
        // and the next ones follow after a card height and a gap of 20, at 103 and 186.
        EXPECT_EQ(cards.at(i)->geometry(), QRect(800 - 10 - 344, 20 + i * (63 + 20), 344, 63)) << i;
        EXPECT_TRUE(cards.at(i)->isVisible());
    }
    EXPECT_EQ(cards.at(0)->titleLabel()->text(), QStringLiteral("一"));
    EXPECT_TRUE(cards.at(0)->buttonAreaView()->isHidden());
    EXPECT_EQ(cards.at(1)->dismissTimer(), nullptr); // 0 keeps the card until the user acts

    // The first times out; the others move up.
    ASSERT_TRUE(waitForCards(2));
    EXPECT_EQ(screen.nitificationViews().at(0)->titleLabel()->text(), QStringLiteral("二"));
    EXPECT_EQ(screen.nitificationViews().at(0)->y(), 20);
    EXPECT_EQ(screen.nitificationViews().at(1)->y(), 103);

    // A click on a card dismisses it without any handler.
    QTest::mouseClick(screen.nitificationViews().at(0), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_TRUE(waitForCards(1));
    EXPECT_EQ(screen.nitificationViews().at(0)->y(), 20);
    // One dismissal from the timeout and one from the click: both ways must reach the same
    // callback.
    EXPECT_EQ(screen.dismissed, 2);

    // The column follows the screen's size.
    screen.resize(1000, 600);
    // Checked straight after the resize without a wait, so the cards must be moved as part of the
    // resize itself.
    EXPECT_EQ(screen.nitificationViews().at(0)->x(), 1000 - 10 - 344);
}

// Posts a card with two actions and follows a click on the second from the button to the handler.
// The dismiss time of 5 s is long enough to finish before the card leaves by itself.
TEST_F(CardFixture, ActionButtonsShareTheHeightAndAnswerTheirIndex)
{
    QList<qint64> chosen;
    auto info = card(QStringLiteral("上台邀请"), 5, {QStringLiteral("上台"), QStringLiteral("拒绝")});
    info->handler = [&](qint64 i) { chosen << i; };
    info->post();
    ASSERT_TRUE(waitForCards(1));
    ZebNotificationView *view = screen.nitificationViews().first();
    const auto buttons = view->buttonView()->findChildren<ZebNotificationButton *>();
    ASSERT_EQ(buttons.size(), 2);
    const int h = view->buttonView()->height();
    // An odd height cannot be halved evenly: 63 would split into 31 and 32, which the tolerance of
    // 1 allows.
    EXPECT_NEAR(buttons.at(0)->height(), h / 2.0, 1);
    EXPECT_NEAR(buttons.at(1)->height(), h / 2.0, 1);
    EXPECT_EQ(buttons.at(1)->y(), buttons.at(0)->y() + buttons.at(0)->height());
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("拒绝"));

    // Configuring a second time changes nothing.
    view->configure(card(QStringLiteral("别的")), true);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("上台邀请"));
    EXPECT_EQ(view->buttonView()->findChildren<ZebNotificationButton *>().size(), 2);

    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    ASSERT_TRUE(waitForCards(0));
    // Exactly one answer, the index 1 of the second button, so the click must not be reported
    // twice.
    EXPECT_EQ(chosen, QList<qint64>{1});
}

// Follows a big card through three situations: refused by a screen that does not take it, placed
// next to its base view, and moved into the column once that view has gone. At the end both
// remaining cards are removed together.
TEST_F(CardFixture, BigCardsBaseViewsAndRemovingAll)
{
    auto *base = new QWidget(&screen);
    base->setGeometry(100, 400, 200, 50);
    auto big = card(QStringLiteral("上台邀请"), 0, {QStringLiteral("上台"), QStringLiteral("拒绝")});
    big->bigMode = true;
    big->baseView = base;
    big->post();
    card(QStringLiteral("普通"))->post();
    ASSERT_TRUE(waitForCards(1)); // this screen does not take big cards
    // Gives the refused big card time to turn up by mistake before the count is checked again.
    TestEnv::waitPast(20);
    EXPECT_EQ(screen.nitificationViews().size(), 1);

    screen.setShowBigModeNotification(true);
    // The same details are posted again; the first attempt must not have used them up.
    big->post();
    ASSERT_TRUE(waitForCards(2));
    ZebNotificationView *bigView = screen.nitificationViews().at(1);
    // Its bottom edge 10 points above the base view, shifted left by half the base's width.
    EXPECT_EQ(bigView->geometry(), QRect(100 - 100, 400 - 10 - 90, 400, 90));
    // The card must notice that the view has been deleted instead of measuring it. It then takes
    // the place under the normal card, at y = 103, aligned to the right edge with its own width of
    // 400.
    delete base; // without its base view the card joins the column, inside the screen
    screen.layoutNotifications();
    EXPECT_EQ(bigView->geometry(), QRect(800 - 10 - 400, 20 + 63 + 20, 400, 90));

    // A card without the right details is ignored.
    NotificationCenter::defaultCenter().post(ZebNotificationInfo::notificationName(),
                                             {{QStringLiteral("info"), QStringLiteral("text")}});
    // Reset so that the count below covers just the two cards removed here.
    screen.dismissed = 0;
    screen.removeAllNotifications();
    ASSERT_TRUE(waitForCards(0));
    EXPECT_EQ(screen.dismissed, 2);
    // The views themselves must be gone as well, not merely missing from the controller's list.
    EXPECT_TRUE(screen.findChildren<ZebNotificationView *>().isEmpty());
}

// Hiding the screen drops its cards at once, and a card posted meanwhile is lost rather than kept
// for later. After showing the screen again, a card posted from a worker thread must arrive as the
// only one.
TEST_F(CardFixture, AHiddenScreenNeitherKeepsNorReceivesCards)
{
    card(QStringLiteral("一"))->post();
    ASSERT_TRUE(waitForCards(1));
    screen.hide();
    EXPECT_TRUE(screen.nitificationViews().isEmpty());
    card(QStringLiteral("二"))->post();
    TestEnv::waitPast(20);
    EXPECT_TRUE(screen.nitificationViews().isEmpty());
    screen.show();
    QThread *worker = QThread::create([] { card(QStringLiteral("三"))->post(); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitForCards(1));
    // The title tells the new card from the one posted while the screen was hidden, which would
    // otherwise satisfy the count too.
    EXPECT_EQ(screen.nitificationViews().first()->titleLabel()->text(), QStringLiteral("三"));
}

#include "kit_feedback_test.moc"

// A popover's window is cut to its rounded shape, so that a desktop without compositing
// shows no dark corners around it.
TEST(Popover, TheWindowIsCutToItsRoundedCorners)
{
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.show();
    ZebPopover popover(&anchor);
    popover.resize(160, 90);
    popover.popUp(&anchor, ZebPopover::Edge::Below);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // Read once the window is exposed, so it is the shape in use on screen. An empty region would
    // mean that the window is not cut at all, hence the assertion.
    const QRegion mask = popover.mask();
    ASSERT_FALSE(mask.isEmpty());
    // The last pixel of a 160 by 90 window is (159, 89), so these are its four outermost pixels.
    for (const QPoint corner : {QPoint(0, 0), QPoint(159, 0), QPoint(0, 89), QPoint(159, 89)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    // The middle of the straight edges must stay, and so must points 6 pixels in from a corner,
    // which keeps the cut from growing too deep.
    for (const QPoint inside : {QPoint(80, 45), QPoint(80, 0), QPoint(0, 45), QPoint(6, 6), QPoint(153, 83)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    // A new size is cut again.
    popover.resize(60, 200);
    // This corner would also lie outside the old mask, which ended at row 89. The next check, the
    // middle of the new bottom edge, is the one that proves the mask was made anew.
    EXPECT_FALSE(popover.mask().contains(QPoint(59, 199)));
    EXPECT_TRUE(popover.mask().contains(QPoint(30, 199)));
    popover.hide();
}
