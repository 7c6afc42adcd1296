// The version check against a local HTTP server: store lookup, manifest, price flag,
// update window, installer download.
#include "HttpFixture.h"
#include "RecordingFileManagerReveal.h"
#include "TestEnv.h"
#include "Shell/Update/VersionCheck.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Kit/ZebProgressView.h"
#include "Shell/ZebShowPrice.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"
#include "Shell/Update/ZebUpdateWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The lookup must send this id as "id=4242" and pick the store result whose trackId equals it.
constexpr qint64 kAppId = 4242;

QByteArray jsonText(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Hidden windows are left out, so the count is what a user would see. The pointers are good only
// until the event loop next runs, because a window may be waiting for its deferred deletion.
QList<ZebUpdateWindow *> updateWindows()
{
    QList<ZebUpdateWindow *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *u = dynamic_cast<ZebUpdateWindow *>(w); u && u->isVisible())
            found.append(u);
    }
    return found;
}

// The windows refuse close(), so they are removed with deleteLater(). That takes effect only when
// the event loop runs, which the wait provides; until then a window still counts as open.
void closeUpdateWindows()
{
    for (ZebUpdateWindow *w : updateWindows())
        w->deleteLater();
    TestEnv::waitFor([] { return updateWindows().isEmpty(); });
}

// Each test starts with no remembered versions, an installed version of 2.0.2, a local server for
// both addresses, and counters in place of quitting and of showing a file.
class VersionCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here ends SetUp and skips the test body, though gtest still calls TearDown.
        // The addresses set below come from this server.
        ASSERT_TRUE(http.listen());
        QSettings settings;
        // Settings outlive a test. A store version left behind would decide whether the next
        // test's check asks the store at all.
        settings.remove(QStringLiteral("ZebOnlineVersionKey"));
        settings.remove(QStringLiteral("ZebAppStoreVersionKey"));
        ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.2"), QStringLiteral("1"));
        resetShowPriceForTesting();
        check.setManifestUrl(http.url(QStringLiteral("/upgrade/zeb-cast-mac-version.json")));
        check.setStoreLookupUrl(http.url(QStringLiteral("/lookup")));
        check.setStoreAppId(kAppId);
        // The handler captures the fixture, so TearDown has to replace it before the fixture goes
        // away.
        ZebUpdateWindow::setQuitHandler([this] { ++quits; });
        reveal = RecordingFileManagerReveal::install();
    }
    void TearDown() override
    {
        // The windows go first, while the quit handler and the reveal recorder they may still call
        // are in place.
        closeUpdateWindows();
        ZebUpdateWindow::setQuitHandler({});
        FileManagerReveal::setShared(nullptr);
        resetShowPriceForTesting();
    }

    void serveManifest(const QJsonObject &manifest)
    {
        http.serve(QStringLiteral("/upgrade/zeb-cast-mac-version.json"),
                   HttpFixture::Response(200, jsonText(manifest), "application/json"));
    }
    // Runs one check as the launch does and waits until it has ended: every answer it asked for
    // handled (its replies are deleted once handled) and the update window it may have queued
    // shown. True when the manifest was read.
    bool runCheck()
    {
        // Shared with the callback, so a late answer after a timed-out wait still writes to live
        // memory.
        auto completed = std::make_shared<bool>(false);
        check.checkOnlineVersion([this, completed](const QString &version, const QVariantMap &manifest) {
            *completed = true;
            // The manifest is handed back to the same check, as this second step is what acts on
            // the version. Without it a test could see the manifest read but no window.
            check.updateOnlineVersion(version, manifest);
        });
        // The replies are children of the check, so an empty list means no request is open. A
        // check that refuses its address and sends nothing passes this wait too, and the result is
        // then false.
        EXPECT_TRUE(TestEnv::waitFor([this] { return check.findChildren<QNetworkReply *>().isEmpty(); }))
            << "the check never ended";
        // The window is queued on the check: a call queued after it runs after it.
        auto delivered = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(&check, [delivered] { *delivered = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(TestEnv::waitFor([delivered] { return *delivered; }));
        return *completed;
    }
    // The file is a path on the local server, so the address is loopback http. The notes are
    // empty, which makes the window show its default text.
    QVariantMap manifestFor(const QString &version, const QString &file)
    {
        return {{QStringLiteral("version"), version},
                {QStringLiteral("downloadUrl"), http.url(file).toString()},
                {QStringLiteral("releaseNotes"), QString()}};
    }

    HttpFixture http;
    // Declared after the server and so destroyed before it: replies still owned by the check are
    // gone before the server is.
    VersionCheck check;
    int quits = 0;
    std::shared_ptr<RecordingFileManagerReveal> reveal;
};

} // namespace

// Walks one installed version, 2.0.2, past an equal, an older and two newer manifest versions. The
// window needs a strictly newer version, while the price flag is also set for an equal one.
TEST_F(VersionCheckTest, PromptAndPriceFollowTheManifestVersion)
{
    // Above 1.1.5, so each check goes straight to the manifest. It has to be written here because
    // SetUp clears it.
    QSettings().setValue(QStringLiteral("ZebAppStoreVersionKey"), QStringLiteral("1.1.6"));
    const struct {
        const char *online;
        bool prompt;
        bool price;
    } cases[] = {{"2.0.2", false, true}, {"2.0.1", false, false}, {"2.1.0", true, true}, {"2.0.2.1", true, true}};
    for (const auto &c : cases) {
        ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.2"), QStringLiteral("1"));
        serveManifest({{QStringLiteral("version"), QString::fromLatin1(c.online)}});
        ASSERT_TRUE(runCheck()) << c.online;
        EXPECT_EQ(showPrice(), c.price) << c.online;
        EXPECT_EQ(ZebLiveAppInfo::onlineVersion(), QString::fromLatin1(c.online));
        EXPECT_EQ(updateWindows().size(), c.prompt ? 1 : 0) << c.online;
        closeUpdateWindows();
    }
    EXPECT_TRUE(http.requests(QStringLiteral("/lookup")).isEmpty()) << "the store lists 1.1.6: no lookup";
    const auto manifestRequests = http.requests(QStringLiteral("/upgrade/zeb-cast-mac-version.json"));
    ASSERT_FALSE(manifestRequests.isEmpty());
    // Only the start of the query is fixed; the value after "ts=" is left open.
    EXPECT_TRUE(manifestRequests[0].query.startsWith(QLatin1String("ts=")));
}

// Follows three checks in a row. A listing of exactly 1.1.5 stops before the manifest, 1.2.0 lets
// the same check go on to it, and the check after that skips the lookup because 1.2.0 is now
// stored.
TEST_F(VersionCheckTest, TheStoreIsAskedFirstUntilItListsAVersionAbove115)
{
    serveManifest({{QStringLiteral("version"), QStringLiteral("2.1.0")}});
    // The first result belongs to another trackId and carries the higher version 9.9. Code that
    // took the first entry, or the highest version, would store 9.9 instead of the version given
    // here.
    const auto lookupAnswer = [](const char *version) {
        const QJsonArray results{QJsonObject{{QStringLiteral("trackId"), 1}, {QStringLiteral("version"), QStringLiteral("9.9")}},
                                 QJsonObject{{QStringLiteral("trackId"), kAppId}, {QStringLiteral("version"), QString::fromLatin1(version)}}};
        return HttpFixture::Response(200, jsonText({{QStringLiteral("results"), results}}), "application/json");
    };

    http.serve(QStringLiteral("/lookup"), lookupAnswer("1.1.5"));
    // 1.1.5 is the boundary itself: it is stored, but it is not above 1.1.5, so the manifest
    // callback never runs.
    EXPECT_FALSE(runCheck());
    EXPECT_EQ(ZebLiveAppInfo::appStoreVersion(), QStringLiteral("1.1.5"));
    ASSERT_EQ(http.requests(QStringLiteral("/lookup")).size(), 1);
    EXPECT_EQ(http.requests(QStringLiteral("/lookup"))[0].query, QStringLiteral("id=4242"));
    EXPECT_TRUE(http.requests(QStringLiteral("/upgrade/zeb-cast-mac-version.json")).isEmpty());

    http.serve(QStringLiteral("/lookup"), lookupAnswer("1.2.0"));
    // One check does both requests here: the lookup answers 1.2.0 and the manifest is read right
    // after it.
    EXPECT_TRUE(runCheck());
    // This stored value is what lets the next check leave out the lookup.
    EXPECT_EQ(QSettings().value(QStringLiteral("ZebAppStoreVersionKey")).toString(), QStringLiteral("1.2.0"));

    // Now listed above 1.1.5: the manifest is read at once.
    http.clearRecords();
    EXPECT_TRUE(runCheck());
    EXPECT_TRUE(http.requests(QStringLiteral("/lookup")).isEmpty());
}

// A refused manifest must leave no trace: the callback is not called and no online version is
// stored.
TEST_F(VersionCheckTest, ManifestsWithUnusableVersionsOrAddressesAreIgnored)
{
    // Skips the store step. Otherwise the checks would stop at the lookup, for which nothing is
    // served here, and the manifest versions would never be looked at.
    QSettings().setValue(QStringLiteral("ZebAppStoreVersionKey"), QStringLiteral("2.0"));
    // In turn: a path inside the version, a leading letter, a suffix after a space, five parts
    // where four are accepted, a number instead of a string, and null. The path case matters
    // because the version becomes part of the installer's file name.
    for (const QJsonValue &version : {QJsonValue(QStringLiteral("2.1.0/../../x")), QJsonValue(QStringLiteral("v2")),
                                      QJsonValue(QStringLiteral("2.1.0 beta")), QJsonValue(QStringLiteral("1.2.3.4.5")),
                                      QJsonValue(3), QJsonValue()}) {
        serveManifest({{QStringLiteral("version"), version}});
        EXPECT_FALSE(runCheck()) << qPrintable(version.toVariant().toString());
    }
    EXPECT_FALSE(QSettings().contains(QStringLiteral("ZebOnlineVersionKey")));

    // The manifest address itself must be https (or loopback http).
    check.setManifestUrl(QUrl(QStringLiteral("http://static.orvalis.example/upgrade/zeb-cast-mac-version.json")));
    EXPECT_FALSE(runCheck());

    // Installer names: only dotted versions and known extensions stay inside the folder.
    const QString root = QDir(TestEnv::dataDir()).absolutePath();
    // The name is built from the version and the address's extension: 2.1.0 and /a/Orvalis.deb
    // give install_ZebCastMac_2.1.0.deb. The server's own base name is dropped.
    EXPECT_EQ(ZebUpdateDownloadObject::installerPath(manifestFor(QStringLiteral("2.1.0"), QStringLiteral("/a/Orvalis.deb"))),
              root + QStringLiteral("/install_ZebCastMac_2.1.0.deb"));
    // Each pair breaks one rule: .sh is not an installer extension, "../2" is not a dotted version
    // and would climb out of the folder, and the last address has no extension. The answer is no
    // path at all, not a corrected one.
    for (const auto &[version, file] : {std::pair{"2.1.0", "/a/run.sh"}, {"../2", "/a/x.deb"}, {"2.1", "/a/noext"}})
        EXPECT_EQ(ZebUpdateDownloadObject::installerPath(manifestFor(QString::fromLatin1(version), QString::fromLatin1(file))),
                  std::nullopt)
            << version << file;
}

TEST_F(VersionCheckTest, TheWindowOffersTheVersionAndShowsNotesAsPlainText)
{
    // Differs from the fixture's 2.0.2, so the label below shows that the installed version is
    // read when the window opens.
    ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.3"), QStringLiteral("1"));
    QVariantMap info = manifestFor(QStringLiteral("2.1.0"), QStringLiteral("/Orvalis.deb"));
    ZebUpdateWindow *window = ZebUpdateWindow::show(QStringLiteral("2.1.0"), info);
    EXPECT_EQ(window->versionLabel->text(), QStringLiteral("Orvalis2.1.0现在可以更新--当前 2.0.3。你想现在下载吗？"));
    // Empty release notes are replaced by this default line.
    EXPECT_EQ(window->releaseNotesTextView->toPlainText(), QStringLiteral("1. 解决已知问题。"));
    EXPECT_TRUE(window->isModal());
    EXPECT_FALSE(window->close()) << "only the two buttons lead on";
    // The first window is still alive until the event loop runs, so both exist for the rest of the
    // test. The pointer moves on to the second.
    window->deleteLater();

    // If the notes were taken as rich text, the tags would be consumed and toPlainText() would
    // return only "1. 更快".
    info.insert(QStringLiteral("releaseNotes"), QStringLiteral("<b>1.</b> 更快"));
    window = ZebUpdateWindow::show(QStringLiteral("2.1.0"), info);
    EXPECT_EQ(window->releaseNotesTextView->toPlainText(), QStringLiteral("<b>1.</b> 更快"));
    window->nextButton->click();
    // The button goes through the fixture's quit handler, which raises the count from 0 to 1.
    EXPECT_EQ(quits, 1);
}

// Goes through the bar alone, a download started from the window, a repeat with the file in place,
// and a fresh download after the file is removed. The later parts depend on the file and the
// manifest values left by the earlier ones.
TEST_F(VersionCheckTest, DownloadFillsTheBarThenShowsTheInstallerWithoutRunningIt)
{
    const QByteArray installer(300 * 1024, 'i');
    HttpFixture::Response slow(200, installer);
    // 300 KiB in pieces of 64 KiB makes five, the last of 44 KiB, so the download spans several
    // turns of the event loop.
    slow.chunkBytes = 64 * 1024;
    slow.chunkIntervalMs = 5;
    http.serve(QStringLiteral("/dl/Orvalis-2.1.0.deb"), slow);
    const QVariantMap info = manifestFor(QStringLiteral("2.1.0"), QStringLiteral("/dl/Orvalis-2.1.0.deb"));

    ZebUpdateWindow *window = ZebUpdateWindow::show(QStringLiteral("2.1.0"), info);
    // Read through the bar's own minimum and maximum, so the checks hold whatever range the bar
    // uses.
    const auto barFraction = [window] {
        return ZebProgressView::barFraction(window->progress->doubleValue(), window->progress->minValue(),
                                            window->progress->maxValue());
    };
    window->showProgress(0.5);
    EXPECT_DOUBLE_EQ(barFraction(), 0.5);
    window->showProgress(-1); // a size the server did not send
    EXPECT_DOUBLE_EQ(barFraction(), 0.5);
    window->showProgress(1.0);
    EXPECT_DOUBLE_EQ(barFraction(), 1.0) << "a whole download fills the bar";

    window->downloadButton->click();
    // Checked right after the click, before the event loop runs: a second click cannot start
    // another download.
    EXPECT_FALSE(window->downloadButton->isEnabled());
    EXPECT_FALSE(window->isModal()) << "the window stays, modeless, while downloading";
    // Quitting is the last step of a successful download, so the file, the reveal and the closed
    // window can be checked after this wait.
    ASSERT_TRUE(TestEnv::waitFor([&] { return quits > 0; }, 10000));

    const QString path = QDir(TestEnv::dataDir()).absolutePath() + QStringLiteral("/install_ZebCastMac_2.1.0.deb");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as a plain truth value, so a mismatch does not print 300 KiB of bytes twice.
    EXPECT_TRUE(file.readAll() == installer);
    // No execute bit for owner, group or others.
    EXPECT_FALSE(file.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    EXPECT_EQ(reveal->paths, QStringList{path});
    EXPECT_TRUE(updateWindows().isEmpty());

    // The installer is already there: full progress and done, without a second download.
    http.clearRecords();
    QList<double> fractions;
    bool complete = false;
    // This is the same shared object the window used. The callbacks hold references to locals, so
    // the test must wait for completion before those locals go away.
    ZebUpdateDownloadObject::shared().download(
        info, [&](double f) { fractions.append(f); }, [&] { complete = true; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return complete; }));
    // Exactly one report of 1.0, with no steps before it.
    EXPECT_EQ(fractions, QList<double>{1.0});
    EXPECT_TRUE(http.requests().isEmpty());

    // A fresh download reports growing fractions that end at 1.
    QFile::remove(path);
    http.serve(QStringLiteral("/dl/Orvalis-2.1.0.deb"), HttpFixture::Response(200, installer));
    // The 1.0 from the previous round would otherwise stand first and break the ordering check.
    fractions.clear();
    complete = false;
    ZebUpdateDownloadObject::shared().download(
        info, [&](double f) { fractions.append(f); }, [&] { complete = true; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return complete; }));
    ASSERT_FALSE(fractions.isEmpty());
    // Equal neighbours pass: a fraction may repeat but must not fall.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
}

TEST_F(VersionCheckTest, ADownloadStartedAfterAnInstallerFoundInPlaceHearsOnlyOfItsOwn)
{
    // The first installer is in place, so its answer comes on the next turn of the event loop;
    // a second download started before that turn replaces it, and must be told it is complete
    // only once its own file is.
    const QVariantMap inPlace = manifestFor(QStringLiteral("2.1.0"), QStringLiteral("/dl/Orvalis-2.1.0.deb"));
    const std::optional<QString> inPlacePath = ZebUpdateDownloadObject::installerPath(inPlace);
    ASSERT_TRUE(inPlacePath);
    // An empty file with the right name stands in for the first installer.
    QFile placed(*inPlacePath);
    ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
    placed.close();
    // 100 KiB in pieces of 16 KiB makes seven, the last of 4 KiB, with pauses between them. A
    // stray answer meant for the first download would therefore arrive long before this file is
    // complete.
    const QByteArray installer(100 * 1024, 'n');
    HttpFixture::Response paced(200, installer);
    paced.chunkBytes = 16 * 1024;
    paced.chunkIntervalMs = 5;
    http.serve(QStringLiteral("/dl/Orvalis-2.2.0.deb"), paced);
    const QVariantMap fresh = manifestFor(QStringLiteral("2.2.0"), QStringLiteral("/dl/Orvalis-2.2.0.deb"));

    // Counters are shared with the callbacks, so one that comes after the test has stopped waiting
    // still finds them alive.
    auto firstCompletions = std::make_shared<int>(0);
    // The event loop must not run between this call and the next download. A wait here would let
    // the first answer through and the replacement would go untested.
    ZebUpdateDownloadObject::shared().download(inPlace, {}, [firstCompletions] { ++*firstCompletions; });
    auto completions = std::make_shared<int>(0);
    auto fileAtCompletion = std::make_shared<QByteArray>();
    // With no path this falls back to an empty one. Opening it then fails and the content check
    // reports the problem.
    const QString freshPath = ZebUpdateDownloadObject::installerPath(fresh).value_or(QString());
    ZebUpdateDownloadObject::shared().download(fresh, {}, [completions, fileAtCompletion, freshPath] {
        ++*completions;
        // Read inside the callback, to catch the file as it is at the moment completion is
        // announced and not some time later.
        QFile file(freshPath);
        if (file.open(QIODevice::ReadOnly))
            *fileAtCompletion = file.readAll();
    });
    ASSERT_TRUE(TestEnv::waitFor([completions] { return *completions > 0; }));
    EXPECT_TRUE(*fileAtCompletion == installer) << "complete before its file was in place";
    // The download has ended (its file is in place): nothing else is still to come.
    ASSERT_TRUE(TestEnv::waitFor([] { return !ZebUpdateDownloadObject::shared().isDownloading(); }));
    EXPECT_EQ(*completions, 1);
    EXPECT_EQ(*firstCompletions, 0) << "a replaced download is not answered";
}

TEST_F(VersionCheckTest, AFailedDownloadIsReportedAndTheButtonWorksAgain)
{
    // A body of 200 KiB whose connection is dropped after 1000 bytes, so the download fails with
    // part of the data received.
    HttpFixture::Response cut(200, QByteArray(200 * 1024, 'x'));
    cut.abortAfterBytes = 1000;
    http.serve(QStringLiteral("/dl/cut.deb"), cut);
    http.serve(QStringLiteral("/dl/missing.deb"), HttpFixture::Response(404));
    // The first two fail in the server's answer, the last two through the address itself. The ftp
    // address names the loopback host, so its host is not what rules it out.
    const struct {
        const char *what;
        QString url;
    } cases[] = {
        {"cut off", http.url(QStringLiteral("/dl/cut.deb")).toString()},
        {"not found", http.url(QStringLiteral("/dl/missing.deb")).toString()},
        {"plain http to another host", QStringLiteral("http://downloads.orvalis.example/x.deb")},
        {"not http", QStringLiteral("ftp://127.0.0.1/x.deb")},
    };
    for (const auto &c : cases) {
        const QVariantMap info{{QStringLiteral("version"), QStringLiteral("2.2.0")}, {QStringLiteral("downloadUrl"), c.url}};
        ZebUpdateWindow *window = ZebUpdateWindow::show(QStringLiteral("2.2.0"), info);
        window->downloadButton->click();
        // The button is disabled while a download runs, so its return marks the failure as
        // handled.
        ASSERT_TRUE(TestEnv::waitFor([&] { return window->downloadButton->isEnabled(); })) << c.what;
        // The label that offered the version now carries the failure text.
        EXPECT_TRUE(window->versionLabel->text().contains(QStringLiteral("失败"))) << c.what;
        EXPECT_TRUE(window->isVisible()) << c.what;
        window->deleteLater();
    }
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(reveal->paths.isEmpty());
    // No file with an installer name is left, not even the first 1000 bytes of the cut download. A
    // leftover would look like a finished installer next time.
    EXPECT_TRUE(QDir(TestEnv::dataDir()).entryList({QStringLiteral("install_*")}, QDir::Files).isEmpty());
}

TEST_F(VersionCheckTest, OnlyEarlierInstallersAreRemovedAtLaunch)
{
    const QString root = TestEnv::dataDir();
    // Three go: the two install_ZebCastMac files with a version and the Orvalis package. Two stay:
    // notes.pkg has an installer's extension but not its name, and the .txt has the name's start
    // but no version or installer extension.
    const QStringList names{QStringLiteral("install_ZebCastMac_2.1.0.dmg"), QStringLiteral("Orvalis_2.0_Mac.pkg"),
                            QStringLiteral("notes.pkg"), QStringLiteral("install_ZebCastMac_2.2.0.deb"),
                            QStringLiteral("install_ZebCastMac_notes.txt")};
    for (const QString &name : names) {
        // Opening for writing creates an empty file, and the handle is closed at the end of each
        // round, before the removal runs.
        QFile f(root + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
    }
    VersionCheck::removeOldInstallers();
    // The whole folder is compared, sorted by name, so any other file in it would fail the test as
    // well.
    EXPECT_EQ(QDir(root).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("install_ZebCastMac_notes.txt"), QStringLiteral("notes.pkg")}));
}
