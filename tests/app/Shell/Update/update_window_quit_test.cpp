// 退出 in the update window, clicked where it is on screen, ends the application's event loop
// as quitting does, before a download and while one runs; the unfinished installer goes.
// The window comes from a real version check against a local HTTP server.
#include "DataFolderFiles.h"
#include "HttpFixture.h"
#include "TestEnv.h"
#include "Shell/Update/VersionCheck.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"
#include "Shell/Update/ZebUpdateWindow.h"
#include "Shell/ZebLiveAppInfo.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

ZebUpdateWindow *shownUpdateWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *u = dynamic_cast<ZebUpdateWindow *>(w); u && u->isVisible())
            return u;
    }
    return nullptr;
}

// A press and release at the centre of `button`, delivered to its window at that place.
void clickOnScreen(QPushButton *button)
{
    QWidget *window = button->window();
    const QPoint at = button->mapTo(window, button->rect().center());
    ASSERT_EQ(window->childAt(at), button) << "the button is not what lies at its place";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

} // namespace

TEST(UpdateWindowQuit, QuitEndsTheApplicationAndLeavesNoInstallerBehind)
{
    const struct {
        const char *what;
        bool downloading;
    } cases[] = {{"while downloading", true}, {"before downloading", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HttpFixture http;
        ASSERT_TRUE(http.listen());
        ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.2"), QStringLiteral("1"));
        QSettings().setValue(QStringLiteral("ZebAppStoreVersionKey"), QStringLiteral("2.0"));
        const QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("2.1.0")},
                                   {QStringLiteral("downloadUrl"), http.url(QStringLiteral("/dl/Orvalis.deb")).toString()}};
        http.serve(QStringLiteral("/upgrade.json"),
                   HttpFixture::Response(200, QJsonDocument(manifest).toJson(), "application/json"));
        // Part of the installer comes, then nothing more: the download stays under way.
        HttpFixture::Response stalled(200, QByteArray(1 << 20, 'i'));
        stalled.stallAfterBytes = 64 * 1024;
        http.serve(QStringLiteral("/dl/Orvalis.deb"), stalled);

        // The window the launch shows stays open behind the prompt: the loop can end only
        // through the quit, not because the last window closed.
        QWidget launchWindow;
        launchWindow.show();
        VersionCheck check;
        check.setManifestUrl(http.url(QStringLiteral("/upgrade.json")));
        check.checkOnlineVersion(
            [&check](const QString &version, const QVariantMap &info) { check.updateOnlineVersion(version, info); });
        ASSERT_TRUE(TestEnv::waitFor([] { return shownUpdateWindow() != nullptr; }));
        QPointer<ZebUpdateWindow> window = shownUpdateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        const QMap<QString, qint64> before = DataFolderFiles::withOwnOpenFiles();
        if (c.downloading) {
            clickOnScreen(window->downloadButton);
            // The first part of the installer is written.
            ASSERT_TRUE(TestEnv::waitFor([&] {
                const QMap<QString, qint64> now = DataFolderFiles::withOwnOpenFiles();
                for (auto it = now.cbegin(); it != now.cend(); ++it) {
                    if (!before.contains(it.key()) && it.value() > 0)
                        return true;
                }
                return false;
            }));
        }

        bool aboutToQuit = false;
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&aboutToQuit] { aboutToQuit = true; });
        QTimer::singleShot(0, window, [window] { clickOnScreen(window->nextButton); });
        // Only a failure waits this long: the loop ends with the click.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        deadline.start(20000);
        const int rc = QApplication::exec();
        QObject::disconnect(watch);

        EXPECT_EQ(rc, 0) << "the application did not quit";
        EXPECT_TRUE(aboutToQuit);
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        // As the application does before its application object goes: the download object ends,
        // once its writer has dropped what it had.
        ZebUpdateDownloadObject::endShared();
        EXPECT_EQ(DataFolderFiles::withOwnOpenFiles().keys().join(QStringLiteral(", ")).toStdString(),
                  before.keys().join(QStringLiteral(", ")).toStdString())
            << "the unfinished installer stays";
        delete window;
    }
}
