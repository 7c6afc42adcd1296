/*
 * Runs replay downloads end to end against a local HTTP server. A test serves a response, wraps
 * its address in a replay and starts the download by a cell's button, a panel or the manager
 * itself; the panel or a card then tells the end, and the download folder shows what was kept. The
 * fixture makes its own manager the shared one, so a test reads the same state that the widgets
 * change. Panels are fetched through a static current(), so a test that needs a fresh one first
 * waits until the old one is destroyed. The last test checks only how sizes, speeds and remaining
 * times are written.
 */
#include "../Shell/ShellTestKit.h"

#include "Kit/AlertQueue.h"
#include "HostileMedia.h"
#include "HttpFixture.h"
#include "Common/NotificationCenter.h"
#include "RecordingFileManagerReveal.h"
#include "Replays/ReplayCollectionViewItem.h"
#include "Replays/ReplayDownloadManager.h"
#include "Replays/ReplayDownloadPanel.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Kit/ZebNotificationInfo.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <cmath>

using namespace ShellTestKit;

namespace {

// The generator has a fixed seed, so a given size yields the same bytes in every run and a failing
// comparison can be repeated.
QByteArray randomBytes(qsizetype size)
{
    // The generator fills whole 32-bit words, so the buffer is rounded up to a multiple of four
    // and cut back afterwards: for 5 bytes it holds 8, two words are filled, and 5 remain.
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    return bytes;
}

// The kit's one-second clip, an MP4 whose index comes first.
QByteArray testClip()
{
    // Made on the first call and kept for the whole program, so the encoder runs once. An empty
    // result is kept too, and later calls return it without another try.
    static const QByteArray clip = [] {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("clip.mp4"));
        QString error;
        if (!makeTestClip(1, {QStringLiteral("-movflags"), QStringLiteral("+faststart"), path}, &error))
            ADD_FAILURE() << qPrintable(error);
        // The bytes are read into memory here because the temporary folder is removed when the
        // lambda returns. If the clip was not made, the open fails and the result is empty, which
        // callers check for.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}

// A playable video of exactly `size` bytes: the clip followed by a "free" box, which readers
// skip.
QByteArray videoOfSize(qsizetype size)
{
    // The clip stays at the front unchanged, so the result plays just as the clip does; only the
    // tail depends on the size asked for.
    QByteArray video = testClip();
    const qsizetype padding = size - video.size();
    // A box needs 8 bytes for its header alone, so a gap of 0 to 7 bytes cannot be filled. The
    // test is marked failed and the clip is returned unpadded.
    if (video.isEmpty() || padding < 8) {
        ADD_FAILURE() << "the clip has " << video.size() << " bytes, more than " << size;
        return video;
    }
    // A box header is a 32-bit big-endian length followed by a four-letter type, and the length
    // counts the header too. For a gap of 1000 bytes it says 1000, and 992 random bytes follow it.
    QByteArray box(8, '\0');
    qToBigEndian<quint32>(quint32(padding), box.data());
    box.replace(4, 4, "free");
    return video + box + randomBytes(padding - 8);
}

// Each test gets its own server, manager and window. The shared manager, the shared file manager
// reveal and the result delay are global, so TearDown has to put them back for the next test.
class ReplayDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test body be skipped, but TearDown still runs, so it must
        // cope with a set-up that stopped at this point.
        ASSERT_TRUE(http.listen());
        ReplayDownloadManager::setShared(&manager);
        // Shortened so that tests need not sit through the delay of 2000 that TearDown sets again.
        ReplayDownloadPanel::setResultDelay(10);
        reveal = RecordingFileManagerReveal::install();
        // Cards are kept in the order they are posted, so a test can tell that none came, or look
        // at the first and second by index.
        NotificationCenter::defaultCenter().addObserver(&host, ZebNotificationInfo::notificationName(),
                                                        [this](const QVariantMap &userInfo) {
                                                            cards << ZebNotificationInfo::fromUserInfo(userInfo);
                                                        });
        host.resize(800, 600);
        host.show();
    }

    // Clears away whatever a test left on screen, also after an assertion ended it early, before
    // the shared objects are detached.
    void TearDown() override
    {
        // The empty title picks the last button whatever the alert is about. Without an alert on
        // screen this does nothing.
        answerAlert(QString());
        // Deleted rather than closed, so that it is gone at once and the next test does not find
        // it through current().
        if (ReplayDownloadPanel *panel = ReplayDownloadPanel::current())
            delete panel;
        // The manager is a member of the fixture and dies with it, so the shared pointer must let
        // go of it first.
        ReplayDownloadManager::setShared(nullptr);
        FileManagerReveal::setShared(nullptr);
        ReplayDownloadPanel::setResultDelay(2000);
    }

    // Every replay made here has room 12. A test that needs replays to differ in more than title
    // and address sets the room itself.
    ReplayInfoPtr replay(const QString &title, const QString &path)
    {
        auto info = std::make_shared<ReplayInfo>();
        info->title = title;
        info->roomID = 12;
        info->replayUrl = http.url(path).toString();
        return info;
    }

    // A cell on screen showing `info`.
    ReplayCollectionViewItem *cellFor(const ReplayInfoPtr &info)
    {
        // The window owns the cell, so tests make as many as they like and never delete them.
        auto *cell = new ReplayCollectionViewItem(&host);
        cell->setInfo(info);
        cell->reloadInfo();
        cell->show();
        return cell;
    }

    // A box that is current but not visible counts as none, so a null result means that the user
    // sees no alert.
    static QMessageBox *alert()
    {
        QMessageBox *box = AlertQueue::shared().currentAlert();
        return box && box->isVisible() ? box : nullptr;
    }
    // Clicks `title` on the alert on screen (the last button when empty).
    static void answerAlert(const QString &title)
    {
        QMessageBox *box = alert();
        if (!box)
            return;
        // The loop does not stop at a match: with an empty title each button replaces the one
        // before and the last remains. With a title that no button has, the pointer stays null and
        // the check below fails, naming the title.
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons())
            if (title.isEmpty() || button->text() == title)
                chosen = button;
        ASSERT_TRUE(chosen) << qPrintable(title);
        chosen->click();
        TestEnv::waitFor([box] { return !box->isVisible(); });
    }

    // The close button appears on success and on failure alike, so callers still have to read the
    // speed label to learn which it was. Visibility is asked relative to the panel, so it does not
    // depend on the panel itself being on screen.
    static bool waitForResult(ReplayDownloadPanel *panel)
    {
        return TestEnv::waitFor([&] { return panel->closeButton()->isVisibleTo(panel); });
    }

    // A missing file reads as empty, so comparing the result with a non-empty video also proves
    // that the file exists.
    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Partial files count as well, which is how the tests notice leftovers. Sub-folders are
    // neither listed nor searched.
    static QStringList downloadFiles() { return QDir(TestEnv::downloadDir()).entryList(QDir::Files); }

    // Members are destroyed from the last to the first: the window with its cells goes before the
    // manager, and the server goes last, after everything that may still be talking to it.
    HttpFixture http;
    ReplayDownloadManager manager;
    std::shared_ptr<RecordingFileManagerReveal> reveal;
    QList<std::shared_ptr<ZebNotificationInfo>> cards;
    QWidget host;
};

// Follows one replay through its whole life: downloaded, offered instead of fetched again, shown
// by the panel's own button, and downloaded anew once its file is gone.
TEST_F(ReplayDownload, AThrottledVideoArrivesWholeThenIsOfferedToView)
{
    // Exactly 5 * 1048576 bytes, which the panel must show as 5.00MB. In pieces of 256 * 1024
    // bytes that makes 20, ample for the three progress steps asked for below.
    const QByteArray video = videoOfSize(5 * 1024 * 1024);
    HttpFixture::Response response(200, video, "video/mp4");
    response.chunkBytes = 256 * 1024;
    // Each further piece goes once the download has reported the bytes before it, so that
    // progress is seen while the transfer runs however busy the machine is.
    response.chunkIntervalMs = 5;
    // While the manager has no progress to give, the answer is false and the server holds back the
    // next piece.
    response.sendNextWhen = [this](qint64 sent) {
        const auto progress = manager.progressInfo();
        return progress && progress->downloaded >= sent;
    };
    http.serve(QStringLiteral("/r/lesson.mp4"), response);
    const ReplayInfoPtr info = replay(QStringLiteral("第一课"), QStringLiteral("/r/lesson.mp4"));
    ReplayCollectionViewItem *cell = cellFor(info);

    cell->downloadButton()->click();
    ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->nameLabel()->text(), QStringLiteral("第一课"));
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("~"));
    EXPECT_EQ(panel->actionButton()->text(), QStringLiteral("取消下载"));
    EXPECT_FALSE(panel->closeButton()->isVisibleTo(panel));
    QStringList speeds, times;
    QList<int> progress;
    // The labels are read inside the handler, so each text is the one shown at the moment the bar
    // moved, not just the one left at the end.
    QObject::connect(panel->progressIndicator(), &QProgressBar::valueChanged, panel, [&](int value) {
        progress << value;
        speeds << panel->speedLabel()->text();
        times << panel->timeLabel()->text();
    });
    ASSERT_TRUE(waitForResult(panel));

    const QString path = *info->localFilePath();
    EXPECT_TRUE(contentsOf(path) == video) << "byte-identical to the source";
    EXPECT_EQ(downloadFiles(), QStringList{QFileInfo(path).fileName()}) << "no partial file is left";
    EXPECT_EQ(panel->totalLabel()->text(), QStringLiteral("5.00MB"));
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载完成"));
    EXPECT_EQ(panel->actionButton()->text(), QStringLiteral("本地查看"));
    EXPECT_TRUE(panel->actionButton()->isChecked());
    EXPECT_FALSE(panel->timeLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->progressIndicator()->value(), 100);
    ASSERT_GE(progress.size(), 3) << "progress is reported as the chunks arrive";
    // Equal neighbours would pass; what must not happen is the bar going back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Either whole bytes, such as 512B/s, or two decimals with a unit, such as 3.50MB/s; a lone ~
    // stands for a speed not known yet.
    const QRegularExpression speed(QStringLiteral("^(\\d+B/s|\\d+\\.\\d\\d[KMG]B/s|~)$"));
    const QRegularExpression left(QStringLiteral("^(剩余时间:\\d\\d:\\d\\d:\\d\\d|~)$"));
    for (const QString &s : speeds)
        EXPECT_TRUE(speed.match(s).hasMatch()) << qPrintable(s);
    for (const QString &t : times)
        EXPECT_TRUE(left.match(t).hasMatch()) << qPrintable(t);
    // The ~ is allowed along the way, but by the last step a real speed must have been measured.
    EXPECT_TRUE(speeds.last().endsWith(QStringLiteral("B/s")));
    EXPECT_TRUE(cards.isEmpty()) << "the panel listened, so no card";
    // After a success the manager lets go of the replay; after a failed transfer it keeps it so
    // that a retry is possible.
    EXPECT_EQ(manager.replayInfo(), nullptr);

    // Asking again offers the saved file, and shows it in the file manager.
    cell->downloadButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("视频已下载"));
    answerAlert(QStringLiteral("本地查看"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !reveal->paths.isEmpty(); }));
    EXPECT_EQ(reveal->paths, QStringList{path});
    EXPECT_EQ(http.requests(QStringLiteral("/r/lesson.mp4")).size(), 1) << "not fetched again";

    // The panel's own button does the same and closes it.
    QPointer<ReplayDownloadPanel> alive(panel);
    panel->actionButton()->click();
    // The path appears twice, once from the alert and once from this button. There is no wait in
    // between, so the click itself must do the showing.
    EXPECT_EQ(reveal->paths, (QStringList{path, path}));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));

    // Once the file is gone, the download starts again.
    QFile::remove(path);
    // With the file gone there is no alert to answer: the click must lead straight to a new panel.
    cell->downloadButton()->click();
    ASSERT_TRUE(ReplayDownloadPanel::current());
    ASSERT_TRUE(waitForResult(ReplayDownloadPanel::current()));
    EXPECT_TRUE(contentsOf(path) == video);
}

TEST_F(ReplayDownload, CancelLeavesNoFileAndNoCard)
{
    // 64 pieces with 50 ms between them take over three seconds, so the transfer is still running
    // through all the steps before the cancel. Random bytes will do, since this body never gets to
    // its end.
    HttpFixture::Response slow(200, randomBytes(4 * 1024 * 1024), "video/mp4");
    slow.chunkBytes = 64 * 1024;
    slow.chunkIntervalMs = 50;
    http.serve(QStringLiteral("/r/slow.mp4"), slow);
    const ReplayInfoPtr info = replay(QStringLiteral("慢课"), QStringLiteral("/r/slow.mp4"));
    ReplayCollectionViewItem *cell = cellFor(info);
    const QString part = *info->localFilePath() + QStringLiteral(".part");

    cell->downloadButton()->click();
    ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
    ASSERT_TRUE(panel);
    // Waits for both the progress and the partial file, so that the cancel has something to
    // remove; otherwise an empty folder afterwards would prove nothing.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->progressIndicator()->value() > 0 && QFile::exists(part); }));

    // Another replay meanwhile: the user is told which one is under way.
    ReplayCollectionViewItem *other = cellFor(replay(QStringLiteral("另一课"), QStringLiteral("/r/other.mp4")));
    other->downloadButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("正在下载视频"));
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("你正在下载课程视频《慢课》，待下载完成后再下载新的视频。"));
    answerAlert(QStringLiteral("查看进度"));
    EXPECT_EQ(ReplayDownloadPanel::current(), panel) << "the one panel, rejoined";
    // The very same object, so the panel has not been switched to the replay that was asked for
    // meanwhile.
    EXPECT_EQ(panel->info(), info);
    EXPECT_EQ(http.requests(QStringLiteral("/r/slow.mp4")).size(), 1) << "rejoining does not start again";

    QPointer<ReplayDownloadPanel> alive(panel);
    ASSERT_EQ(panel->actionButton()->text(), QStringLiteral("取消下载"));
    panel->actionButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
    // The panel may be gone before the partial file is, so the folder gets a wait of its own.
    ASSERT_TRUE(TestEnv::waitFor([] { return downloadFiles().isEmpty(); })) << qPrintable(downloadFiles().join(','));
    EXPECT_FALSE(manager.isDownloading());
    EXPECT_EQ(manager.replayInfo(), nullptr);
    TestEnv::waitPast(200); // what the cancelled download still had on its way has arrived
    EXPECT_TRUE(cards.isEmpty());
    EXPECT_TRUE(downloadFiles().isEmpty());
}

TEST_F(ReplayDownload, FailuresLeaveNoFileAndARetrySucceeds)
{
    const QByteArray video = videoOfSize(600 * 1024);
    HttpFixture::Response cut(200, video, "video/mp4");
    cut.chunkBytes = 64 * 1024;
    // The server breaks off after 200 of 600 KiB, so this case fails in the middle of a body,
    // while the other two fail by their status.
    cut.abortAfterBytes = 200 * 1024;
    struct Case {
        const char *name;
        HttpFixture::Response response;
    };
    const QList<Case> cases{
        {"the server cuts the body", cut},
        {"not found", HttpFixture::Response(404, QByteArray("<html>no such video</html>"), "text/html")},
        {"server error", HttpFixture::Response(500, QByteArray("oops"), "text/plain")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the list makes the address, /r/0.mp4 to /r/2.mp4. This works only
        // because the loop takes each case by reference; the address of a copy would not lie
        // within the list.
        const QString urlPath = QStringLiteral("/r/%1.mp4").arg(&c - cases.data());
        http.serve(urlPath, c.response);
        const ReplayInfoPtr info = replay(QStringLiteral("失败课"), urlPath);
        ReplayCollectionViewItem *cell = cellFor(info);
        cell->downloadButton()->click();
        ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(waitForResult(panel));
        EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载失败"));
        EXPECT_EQ(panel->actionButton()->text(), QStringLiteral("重新下载"));
        EXPECT_TRUE(downloadFiles().isEmpty()) << qPrintable(downloadFiles().join(','));
        // The panel's retry needs this: it restarts the same replay without a cell being clicked.
        EXPECT_EQ(manager.replayInfo(), info) << "kept for a retry";

        // The server mends; the retry writes the whole video.
        http.serve(urlPath, HttpFixture::Response(200, video, "video/mp4"));
        // The retry reuses the open panel, and its button must turn into the cancel button at
        // once, before any byte has arrived.
        panel->actionButton()->click();
        EXPECT_EQ(panel->actionButton()->text(), QStringLiteral("取消下载"));
        ASSERT_TRUE(waitForResult(panel));
        EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载完成"));
        EXPECT_TRUE(contentsOf(*info->localFilePath()) == video);
        // The cases share title and room, and each one expects an empty folder after its failure,
        // so the finished video must not stay.
        QFile::remove(*info->localFilePath());
        QPointer<ReplayDownloadPanel> alive(panel);
        panel->closeButton()->click();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
    }
    EXPECT_TRUE(cards.isEmpty());
}

TEST_F(ReplayDownload, AMissingDownloadFolderIsMade)
{
    const QByteArray saved = qgetenv("ORVALIS_DOWNLOAD_DIR");
    // Two levels are missing, so making only the last folder would not be enough.
    const QString folder = QDir(TestEnv::downloadDir()).filePath(QStringLiteral("fresh/account"));
    qputenv("ORVALIS_DOWNLOAD_DIR", QFile::encodeName(folder));
    const QByteArray video = videoOfSize(100 * 1024);
    http.serve(QStringLiteral("/r/fresh.mp4"), HttpFixture::Response(200, video, "video/mp4"));
    const ReplayInfoPtr info = replay(QStringLiteral("新课"), QStringLiteral("/r/fresh.mp4"));
    cellFor(info)->downloadButton()->click();
    ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
    ASSERT_TRUE(panel);
    const bool ended = waitForResult(panel);
    // The path depends on the download folder, so it is read while the variable still names the
    // new one. An empty string stands in for no path, so nothing is dereferenced before the
    // checks.
    const QString path = info->localFilePath().value_or(QString());
    // Put back before the assertion on the outcome, because a fatal one returns from the test and
    // would leave later tests with this folder.
    qputenv("ORVALIS_DOWNLOAD_DIR", saved);
    ASSERT_TRUE(ended);
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载完成"));
    EXPECT_TRUE(path.startsWith(folder)) << qPrintable(path);
    EXPECT_TRUE(contentsOf(path) == video);
}

TEST_F(ReplayDownload, WithoutAPanelCardsReportTheEnd)
{
    const QByteArray video = videoOfSize(300 * 1024);
    http.serve(QStringLiteral("/r/card.mp4"), HttpFixture::Response(404));
    // The markup in the title must come out in the card's text letter for letter, neither stripped
    // nor escaped.
    const ReplayInfoPtr info = replay(QStringLiteral("卡片<b>课</b>"), QStringLiteral("/r/card.mp4"));
    ReplayDownloadPanel *panel = ReplayDownloadPanel::show(info);
    ASSERT_TRUE(panel);
    panel->close(); // by its frame: the download goes on unheard
    ASSERT_TRUE(TestEnv::waitFor([&] { return cards.size() == 1; }));
    EXPECT_EQ(cards.at(0)->title, QStringLiteral("下载失败"));
    EXPECT_EQ(cards.at(0)->text, QStringLiteral("课程视频《卡片<b>课</b>》下载失败"));
    EXPECT_EQ(cards.at(0)->dismissTs, 0);
    EXPECT_EQ(cards.at(0)->actions, (QStringList{QStringLiteral("关闭"), QStringLiteral("重新下载")}));
    EXPECT_TRUE(downloadFiles().isEmpty());

    // Replaces the 404 at the same address before the card's second action asks for it again.
    http.serve(QStringLiteral("/r/card.mp4"), HttpFixture::Response(200, video, "video/mp4"));
    // The number is the position in the card's actions: 1 is the retry here, and the local view on
    // the card that follows.
    cards.at(0)->handler(1);
    ASSERT_TRUE(TestEnv::waitFor([&] { return cards.size() == 2; }));
    EXPECT_EQ(cards.at(1)->title, QStringLiteral("下载完毕"));
    EXPECT_EQ(cards.at(1)->text, QStringLiteral("课程视频《卡片<b>课</b>》下载完成"));
    EXPECT_EQ(cards.at(1)->dismissTs, 5);
    EXPECT_EQ(cards.at(1)->actions, (QStringList{QStringLiteral("关闭"), QStringLiteral("本地查看")}));
    EXPECT_TRUE(contentsOf(*info->localFilePath()) == video);
    cards.at(1)->handler(1);
    EXPECT_EQ(reveal->paths, QStringList{*info->localFilePath()});
}

TEST_F(ReplayDownload, OnlySafeAddressesAreFetched)
{
    // Plain http to another host, ftp even to this machine, a local file, text that is no address,
    // and nothing at all. The checks after the loop show the other side: https to another host and
    // the fixture's own http address are accepted.
    for (const QString &address : {QStringLiteral("http://media.example/r/1.mp4"), QStringLiteral("ftp://127.0.0.1/1.mp4"),
                                   QStringLiteral("file:///etc/passwd"), QStringLiteral("not an address"), QString()}) {
        SCOPED_TRACE(qPrintable(address));
        auto info = std::make_shared<ReplayInfo>();
        info->title = QStringLiteral("x");
        info->replayUrl = address;
        // The manager is asked directly, without a panel. A refusal is told by the return value
        // and leaves no replay behind to be retried.
        EXPECT_FALSE(manager.startDownload(info));
        EXPECT_EQ(manager.replayInfo(), nullptr);
    }
    EXPECT_TRUE(ReplayDownloadManager::isDownloadableAddress(QStringLiteral("https://media.example/r/1.mp4")));
    EXPECT_TRUE(ReplayDownloadManager::isDownloadableAddress(http.url(QStringLiteral("/r/1.mp4")).toString()));
}

TEST_F(ReplayDownload, ARefusedAddressShowsTheFailureAtOnce)
{
    for (const QString &address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                                   QStringLiteral("http://media.example/r/1.mp4")}) {
        SCOPED_TRACE(qPrintable(address));
        auto info = std::make_shared<ReplayInfo>();
        info->title = QStringLiteral("拒绝课");
        info->roomID = 12;
        info->replayUrl = address;
        ReplayCollectionViewItem *cell = cellFor(info);
        QTest::mouseClick(cell->downloadButton(), Qt::LeftButton);
        ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
        ASSERT_TRUE(panel);
        // Right after the click, with no transfer to wait for: the failure and a way out.
        EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载失败"));
        EXPECT_TRUE(panel->closeButton()->isVisibleTo(panel));
        // There is no transfer, so the button must not offer to cancel one.
        EXPECT_NE(panel->actionButton()->text(), QStringLiteral("取消下载"));
        // Unlike after a failed transfer, nothing is kept, since a retry of the same address would
        // be refused again.
        EXPECT_EQ(manager.replayInfo(), nullptr);
        EXPECT_TRUE(http.requests().isEmpty());
        QPointer<ReplayDownloadPanel> alive(panel);
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
    }
    EXPECT_TRUE(downloadFiles().isEmpty());
}

TEST_F(ReplayDownload, AFailedDownloadLeavesTheNextOneFree)
{
    const QByteArray video = videoOfSize(100 * 1024);
    http.serve(QStringLiteral("/r/gone.mp4"), HttpFixture::Response(404));
    http.serve(QStringLiteral("/r/next.mp4"), HttpFixture::Response(200, video, "video/mp4"));
    const ReplayInfoPtr failed = replay(QStringLiteral("失败课"), QStringLiteral("/r/gone.mp4"));
    const ReplayInfoPtr next = replay(QStringLiteral("下一课"), QStringLiteral("/r/next.mp4"));
    // The two replays now differ in room as well as in title and address.
    next->roomID = 13;

    QTest::mouseClick(cellFor(failed)->downloadButton(), Qt::LeftButton);
    ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitForResult(panel));
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载失败"));

    // The next replay downloads without "正在下载视频" naming the failed one.
    QTest::mouseClick(cellFor(next)->downloadButton(), Qt::LeftButton);
    TestEnv::waitPast(200); // an alert the click raised would be up by now
    EXPECT_EQ(alert(), nullptr);
    // The panel left open by the failure is taken over by the next replay; no second one is made.
    ASSERT_EQ(ReplayDownloadPanel::current(), panel);
    EXPECT_EQ(panel->nameLabel()->text(), QStringLiteral("下一课"));
    ASSERT_TRUE(waitForResult(panel));
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载完成"));
    EXPECT_TRUE(contentsOf(*next->localFilePath()) == video);
}

TEST_F(ReplayDownload, ABodyLargerThanTheFreeSpaceIsRefusedBeforeWriting)
{
    const QStorageInfo disk(TestEnv::downloadDir());
    ASSERT_TRUE(disk.isValid());
    // Announces what is free on the disk now: no room left for anything else.
    HttpFixture::Response huge(200, randomBytes(64 * 1024), "video/mp4");
    // Only 64 KiB are really there, which would fit with ease. The failure must therefore come
    // from the announced length, not from a disk that fills up.
    huge.declaredLength = disk.bytesAvailable();
    http.serve(QStringLiteral("/r/huge.mp4"), huge);
    const ReplayInfoPtr info = replay(QStringLiteral("大课"), QStringLiteral("/r/huge.mp4"));
    QStringList seenFiles;
    QTimer watch;
    // Looks into the folder every millisecond while events run and collects the names found; an
    // empty folder adds nothing. A partial file that was made and removed again would thus show
    // up, which the check at the end alone would miss.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] { seenFiles << downloadFiles(); });
    watch.start(1);

    QTest::mouseClick(cellFor(info)->downloadButton(), Qt::LeftButton);
    ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitForResult(panel));
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载失败"));
    EXPECT_TRUE(seenFiles.isEmpty()) << qPrintable(seenFiles.join(','));
    EXPECT_TRUE(downloadFiles().isEmpty());
}

// Whatever answers at a replay's address, only a playable video is kept. A playlist (naming
// files on this machine, or segments elsewhere) or a web page fails with its reason on the
// panel and leaves nothing in the download folder, so the player never prefers it to the
// address; nothing it names is opened or fetched.
TEST_F(ReplayDownload, WhatIsNotAPlayableVideoFailsAndIsNotKept)
{
    OutsideCanary canary;
    ASSERT_TRUE(canary.isReady()) << qPrintable(canary.error());
    ASSERT_TRUE(canary.isOutsideTheApplicationsFolders());
    HttpFixture segments;
    ASSERT_TRUE(segments.listen());
    // A second server holds the segment, so a request there can only come from something that
    // followed the playlist. What it serves are the canary's own bytes, read here by the test
    // itself.
    segments.serve(QStringLiteral("/seg0.ts"), HttpFixture::Response(200, contentsOf(canary.path()), "video/mp2t"));
    canary.touched(); // the read just above
    const QByteArray playlistType = "application/vnd.apple.mpegurl";
    struct Case {
        const char *name;
        QString path;
        HttpFixture::Response response;
    };
    // The local playlist names the canary both as a bare path and as a file URL, so neither form
    // may be opened.
    const QList<Case> cases{
        {"a playlist naming files on this machine", QStringLiteral("/r/local.mp4"),
         HttpFixture::Response(200,
                               hlsPlaylistNaming({canary.path(), QUrl::fromLocalFile(canary.path()).toString()}),
                               playlistType)},
        {"a playlist naming segments elsewhere", QStringLiteral("/r/remote.m3u8"),
         HttpFixture::Response(200, hlsPlaylistNaming({segments.url(QStringLiteral("/seg0.ts")).toString()}),
                               playlistType)},
        {"a web page", QStringLiteral("/r/page.mp4"), HttpFixture::Response(200, htmlPage(), "text/html")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        http.serve(c.path, c.response);
        const ReplayInfoPtr info = replay(QStringLiteral("伪装课"), c.path);
        // Rooms 20, 21 and 22, one for each case, since the title is the same throughout.
        info->roomID = 20 + (&c - cases.data());
        QTest::mouseClick(cellFor(info)->downloadButton(), Qt::LeftButton);
        ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(waitForResult(panel));
        EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载失败"));
        // The label that shows the size after a success carries the reason here.
        EXPECT_EQ(panel->totalLabel()->text(), QStringLiteral("不是可播放的视频文件"));
        EXPECT_EQ(panel->actionButton()->text(), QStringLiteral("重新下载"));
        QDir().mkpath(TestEnv::artifactsDir());
        // Each case writes to the same name, so the picture that stays is that of the last one.
        panel->grab().save(TestEnv::artifactsDir() + QStringLiteral("/download-refused.png"));
        // One request is all: judging the content must not fetch the address a second time.
        EXPECT_EQ(http.requests(c.path).size(), 1);
        EXPECT_TRUE(downloadFiles().isEmpty()) << qPrintable(downloadFiles().join(','));
        EXPECT_FALSE(manager.downloadedPath(*info));
        // With no downloaded file on record, the player has to fall back on the replay's address.
        const std::optional<QUrl> source = ZebPlayerViewController::sourceFor(Previewable(info));
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->isLocalFile()) << qPrintable(source->toString());
        QPointer<ReplayDownloadPanel> alive(panel);
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
    }
    // Asked once after all the cases, so it covers the downloads, the judging of their content and
    // the choice of the player's source.
    const QStringList touched = canary.touched();
    EXPECT_TRUE(touched.isEmpty()) << touched.size() << " opens or reads: " << qPrintable(touched.join(','));
    EXPECT_TRUE(segments.requests().isEmpty());
    EXPECT_TRUE(cards.isEmpty());
}

// The kit's clip arrives as it was sent and plays from the download folder.
TEST_F(ReplayDownload, ADownloadedVideoPlaysFromTheDownloadFolder)
{
    // The clip goes out without padding, so what is played afterwards is byte for byte what the
    // encoder wrote.
    const QByteArray video = testClip();
    ASSERT_FALSE(video.isEmpty());
    http.serve(QStringLiteral("/r/good.mp4"), HttpFixture::Response(200, video, "video/mp4"));
    const ReplayInfoPtr info = replay(QStringLiteral("好课"), QStringLiteral("/r/good.mp4"));
    QTest::mouseClick(cellFor(info)->downloadButton(), Qt::LeftButton);
    ReplayDownloadPanel *panel = ReplayDownloadPanel::current();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitForResult(panel));
    EXPECT_EQ(panel->speedLabel()->text(), QStringLiteral("下载完成"));
    const QString path = *info->localFilePath();
    EXPECT_TRUE(contentsOf(path) == video);

    // Closing the window ends its controller.
    QPointer<ZebPlayerWindowController> controller = ZebPlayerWindowController::loadFromStoryboard();
    // A failed assertion returns early and would leave the window open. After a normal close the
    // pointer is already null, and deleting null does nothing.
    auto ended = qScopeGuard([&] { delete controller.data(); });
    auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
    ASSERT_TRUE(view);
    view->setInfo(Previewable(info));
    controller->makeKeyAndOrderFront();
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->innerPlayer() != nullptr; }));
    // The replay still carries its http address, so this shows that the downloaded file is
    // preferred.
    EXPECT_EQ(view->currentSource(), QUrl::fromLocalFile(path));
    auto *playback = qobject_cast<QtMediaPlayback *>(view->innerPlayer());
    ASSERT_TRUE(playback);
    // A source that opens is not enough: several frames must really have been shown.
    ASSERT_TRUE(TestEnv::waitFor([&] { return playback->player()->framesShown() > 5; }, 60000))
        << qPrintable(view->messageLabel()->text());
    EXPECT_FALSE(view->messageLabel()->isVisible());
    controller->window()->close();
    EXPECT_TRUE(TestEnv::waitFor([&] { return controller.isNull(); }));
    EXPECT_EQ(http.requests(QStringLiteral("/r/good.mp4")).size(), 1) << "played from the file";
}

TEST(ReplayDownloadTexts, SizesSpeedsAndTimeLeft)
{
    const double nan = std::nan("");
    // Units step by 1024: 1023 stays in bytes, 1024 becomes 1.00KB and 1048576 becomes 1.00MB. A
    // negative size means unknown. The first pair spells out its type so that the shorter ones
    // after it can be deduced.
    for (const auto &[bytes, text] : {std::pair<qint64, const char *>{1023, "1023B"}, {1024, "1.00KB"},
                                      {1048576, "1.00MB"}, {5 * 1048576, "5.00MB"}, {1073741824, "1.00GB"},
                                      {-1, "~"}})
        EXPECT_EQ(ReplayDownloadPanel::sizeText(bytes), QString::fromUtf8(text)) << bytes;
    // Bytes are cut, not rounded, so 512.7 gives 512B/s. Larger speeds keep two decimals, and a
    // speed that is not finite gives ~.
    for (const auto &[speed, text] : {std::pair<double, const char *>{512.7, "512B/s"}, {2048, "2.00KB/s"},
                                      {3.5 * 1048576, "3.50MB/s"}, {nan, "~"}, {INFINITY, "~"}})
        EXPECT_EQ(ReplayDownloadPanel::speedText(speed), QString::fromUtf8(text)) << speed;
    // 3725.9 is one hour, two minutes and 5.9 seconds, with the fraction dropped. Zero is a real
    // time, while 1e300 is finite but far beyond any integer type, so it has to be caught before a
    // conversion.
    for (const auto &[seconds, text] : {std::pair<double, const char *>{3725.9, "剩余时间:01:02:05"},
                                        {0, "剩余时间:00:00:00"}, {nan, "~"}, {INFINITY, "~"}, {1e300, "~"}})
        EXPECT_EQ(ReplayDownloadPanel::timeLeftText(seconds), QString::fromUtf8(text)) << seconds;
}

} // namespace
