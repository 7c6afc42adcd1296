/*
 * Checks the ways a file can be shown to the person: the desktop's file manager is asked over
 * D-Bus, and when it refuses or cannot be reached, the file's folder is handed to a folder opener
 * supplied by the test. A toast in the window then names the place if the bus was of no use. The
 * first test plays the file manager itself, on a second bus connection in this process, while the
 * other two use a connection that never reached a bus. All of them go through one helper, which
 * gathers the signal, the opened folders and the completion in an Outcome.
 */
#include "Shell/DesktopFileManagerReveal.h"
#include "TestEnv.h"
#include "Kit/ZebToastView.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The desktop's file manager, on a bus connection of its own in this process.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
    // When set, ShowItems answers with an error and records nothing, so shown and startupIds stay
    // as they were.
    bool refuse = false;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        if (refuse) {
            // QDBusContext knows the message being handled, so the error goes back to its caller.
            // It also marks the reply as already taken care of, and the plain return below sends
            // no second answer.
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
            return;
        }
        shown << uris;
        startupIds << startupId;
    }
};

// What one reveal led to. The revealed signal fills the first two lists in step, the test's own
// folder opener fills foldersOpened, and the completion callback counts done.
struct Outcome {
    QStringList revealed;
    QList<bool> byFileManager;
    QList<QUrl> foldersOpened;
    int done = 0;
};

// Runs one reveal to its end. The signal connection keeps a reference to outcome for as long as
// reveal lives, so callers declare outcome before reveal. The function returns void because
// ASSERT_TRUE requires it.
void revealWith(DesktopFileManagerReveal &reveal, const QString &path, Outcome &outcome)
{
    QObject::connect(&reveal, &DesktopFileManagerReveal::revealed, &reveal, [&outcome](const QString &p, bool fm) {
        outcome.revealed << p;
        outcome.byFileManager << fm;
    });
    // Still false while reveal() is on the stack, so a completion called from inside it fails the
    // check. The wait below keeps this variable alive until the callback has run.
    bool returned = false;
    reveal.reveal(path, [&] {
        EXPECT_TRUE(returned) << "done is never called within the call";
        ++outcome.done;
    });
    returned = true;
    ASSERT_TRUE(TestEnv::waitFor([&] { return outcome.done == 1; }));
}

// Leaves a one-byte file in the download folder. The QFile closes as it goes out of scope, so the
// content is on disk before the caller uses the path.
QString makeFile(const QString &name)
{
    const QString path = QDir(TestEnv::downloadDir()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return path;
}

TEST(FileManagerReveal, TheFileManagerShowsTheFileOrTheFolderIsOpened)
{
    // The fake gets a named connection apart from sessionBus(), which the reveal uses, so the two
    // meet as separate peers on the bus.
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
    ORVALIS_SKIP_UNLESS(serviceBus.isConnected(), "a D-Bus session bus");
    FakeFileManager fake;
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                          QDBusConnection::ExportAllSlots));
    // The object is registered before the name, so no call can reach the name while nothing
    // answers behind it. A desktop whose real file manager holds the name skips the test instead
    // of failing it.
    ORVALIS_SKIP_UNLESS(serviceBus.registerService(QStringLiteral("org.freedesktop.FileManager1")),
                        "a free file manager name on the D-Bus session bus");

    // The name tests the encoding: left unescaped, '#' would start a fragment and "1-7.mp4" would
    // drop out of the path.
    const QString path = makeFile(QStringLiteral("回放 #1-7.mp4"));
    struct Case {
        const char *name;
        bool refuse;
    };
    for (const Case c : {Case{"the file manager shows it", false}, Case{"the file manager refuses", true}}) {
        SCOPED_TRACE(c.name);
        // One fake serves both cases, so its list is emptied for each. startupIds is not, and its
        // check holds because the accepting case runs once, and first.
        fake.shown.clear();
        fake.refuse = c.refuse;
        Outcome outcome;
        DesktopFileManagerReveal reveal(QDBusConnection::sessionBus(),
                                        [&](const QUrl &folder) {
                                            outcome.foldersOpened << folder;
                                            return true;
                                        });
        revealWith(reveal, path, outcome);
        EXPECT_EQ(outcome.revealed, QStringList{path});
        // The flag is the opposite of the refusal: with refuse true the list must be {false}, and
        // the folder must have been opened instead.
        EXPECT_EQ(outcome.byFileManager, QList<bool>{!c.refuse});
        if (c.refuse) {
            EXPECT_EQ(outcome.foldersOpened, QList<QUrl>{QUrl::fromLocalFile(TestEnv::downloadDir())});
        } else {
            EXPECT_TRUE(outcome.foldersOpened.isEmpty());
            ASSERT_EQ(fake.shown.size(), 1);
            // One file address, encoded as an address (the space and '#' do not cut it).
            EXPECT_EQ(fake.shown.first(), QStringList{QUrl::fromLocalFile(path).toString()});
            EXPECT_EQ(QUrl(fake.shown.first().first()).toLocalFile(), path);
            EXPECT_EQ(fake.startupIds, QStringList{QString()});
        }
    }

    // The well-known name and the connection are given back, so a later test in this process can
    // claim them again.
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

TEST(FileManagerReveal, WithoutABusTheFolderIsOpened)
{
    // A connection that never reached a bus answers every call with an error at once.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-bus"));
    const QString path = makeFile(QStringLiteral("a.mp4"));
    Outcome outcome;
    DesktopFileManagerReveal reveal(none, [&](const QUrl &folder) {
        outcome.foldersOpened << folder;
        return true;
    });
    revealWith(reveal, path, outcome);
    EXPECT_EQ(outcome.byFileManager, QList<bool>{false});
    EXPECT_EQ(outcome.foldersOpened, QList<QUrl>{QUrl::fromLocalFile(TestEnv::downloadDir())});
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST(FileManagerReveal, WithoutTheFileManagerAWindowSaysWhereTheFileIs)
{
    // Qt keeps bus connections by name and returns the existing one for a known name, so this test
    // uses a name of its own.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-bus-2"));
    const QString path = makeFile(QStringLiteral("回放 2.mp4"));
    struct Case {
        const char *name;
        bool folderOpened;   // what the desktop's folder handler answers
        bool askerCloses;    // the sheet that asked closes at once, as the download panel does
        QString message;
        bool success;
    };
    const QList<Case> cases{
        {"no handler of folders", false, false, DesktopFileManagerReveal::notShownMessage(path), false},
        // A handler that starts says nothing of what appeared: the place is told all the same.
        {"a handler took the folder", true, false, DesktopFileManagerReveal::folderOpenedMessage(path), true},
        {"the asking sheet has closed", true, true, DesktopFileManagerReveal::folderOpenedMessage(path), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The toast is searched for among this window's children. A new window for every case
        // keeps an earlier case's toast from being found.
        QMainWindow window;
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QDialog sheet(&window);
        if (c.askerCloses) {
            // The sheet becomes the active window here and closes just before the reveal, so the
            // place has to be told although the window that asked is gone.
            sheet.show();
            sheet.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        }
        Outcome outcome;
        DesktopFileManagerReveal reveal(none, [&](const QUrl &folder) {
            outcome.foldersOpened << folder;
            return c.folderOpened;
        });
        if (c.askerCloses)
            sheet.close();
        revealWith(reveal, path, outcome);
        // The folder opener is tried once in every case, whatever it answers. Its answer decides
        // which message the toast carries.
        EXPECT_EQ(outcome.foldersOpened.size(), 1);
        ASSERT_TRUE(TestEnv::waitFor([&] { return !window.findChildren<ZebToastView *>().isEmpty(); }));
        ZebToastView *toast = window.findChildren<ZebToastView *>().last();
        EXPECT_EQ(toast->textLabel()->text(), c.message);
        EXPECT_TRUE(toast->textLabel()->text().contains(path));
        EXPECT_EQ(toast->success(), c.success);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus-2"));
}

} // namespace

#include "file_manager_reveal_test.moc"
