// The stand-in service program as scripts/run.sh starts it: it answers as soon as it says it
// listens, although its demo video is still being made; the ffmpeg that makes the video
// never outlives it; its file server answers byte ranges unless told not to.

#include "DemoServiceProgram.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QHostAddress>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

// Processes whose command line names a file under `folder` (the program's ffmpeg writes
// its clip into a temporary folder there).
QList<qint64> processesWritingInto(const QString &folder)
{
    // Linux only: it scans /proc, where each running process has a directory named by its pid and
    // other directories such as "sys" stand beside them.
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Only names that are whole numbers are processes: "4711" passes, "sys" does not.
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process may end between the listing above and this open, so a failure here only means
        // there is nothing left to look at.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes. A zombie has an empty command line,
        // which splits into one empty argument and so fails the ffmpeg check below.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        // Matching the end of the first argument accepts both a bare "ffmpeg" and one started with
        // its full path.
        if (arguments.isEmpty() || !arguments.first().endsWith("ffmpeg"))
            continue;
        for (const QByteArray &argument : arguments) {
            // The added slash keeps a folder from matching a longer sibling: with "/tmp/a", the
            // argument "/tmp/a/clip.mp4" counts and "/tmp/ab/clip.mp4" does not.
            if (argument.startsWith(folder.toUtf8() + '/')) {
                found.append(pid);
                // One matching argument is enough; going on could list the same pid twice, and the
                // caller counts the entries.
                break;
            }
        }
    }
    return found;
}

// Gone, or a zombie left to be reaped: it runs no more.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or parentheses, hence the search from the end. In "4711 (ffmpeg) S 1" the last
    // parenthesis is at index 12 and the letter at 14. A process held by SIGSTOP shows "T" and so
    // has not ended; an empty read counts as ended.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// A client of the program on a WebSocket of its own, as the application speaks to it.
class ServiceClient
{
public:
    explicit ServiceClient(const QString &url)
    {
        // Answers are filed under the "s" of their request, so ask() finds its own whatever else
        // arrives in between. Messages without an "s", such as pushes, are dropped. Going through
        // a variant accepts the id as a JSON string or a number.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("s")))
                m_answers.insert(message.value(QStringLiteral("s")).toVariant().toString(),
                                 message.value(QStringLiteral("v")).toObject());
        });
        m_socket.open(QUrl(url));
        // The result is not checked here, since a constructor cannot use ASSERT; a connection that
        // never came up shows later as empty answers from ask().
        TestEnv::waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    // Sends `command` with the values `v`; the answer's "v" (empty when none came).
    QJsonObject ask(const QString &command, const QJsonObject &v)
    {
        // Ids count up from "1" within one client, so no two requests on a connection share an
        // answer slot.
        const QString id = QString::number(++m_sent);
        const QJsonObject request{{QStringLiteral("c"), command}, {QStringLiteral("s"), id}, {QStringLiteral("v"), v}};
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        TestEnv::waitFor([&] { return m_answers.contains(id); });
        // After a timeout this yields an empty object. Callers therefore read "ret" with a default
        // that fails their check, as 0 stands for success.
        return m_answers.value(id);
    }

    QJsonObject signIn(const QString &phone, const QString &password)
    {
        // The password travels as the MD5 of its UTF-8 bytes, written as 32 lower-case hex digits.
        const QString pwd = QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
        return ask(QStringLiteral("User.Post.Login"), {{QStringLiteral("phone"), phone}, {QStringLiteral("pwd"), pwd}});
    }

private:
    QWebSocket m_socket;
    QHash<QString, QJsonObject> m_answers;
    int m_sent = 0;
};

// Signs in with the demo account over a WebSocket of its own; the answer's "v".
QJsonObject signIn(const DemoServiceProgram &program)
{
    // The client is a temporary that lives until the answer has been copied out, so its connection
    // is gone when this returns.
    return ServiceClient(program.url()).signIn(program.phone(), program.password());
}

struct Fetched {
    // Stays 0 when no HTTP answer came, which no expected status equals.
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
};

// Fetches `url` with a network manager of its own, so no connection or cache is shared between
// calls. An empty `range` sends no Range header at all, which is how the whole file is requested
// for comparison.
Fetched fetch(const QUrl &url, const QByteArray &range = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QPointer<QNetworkReply> reply = network.get(request);
    TestEnv::waitFor([&reply] { return reply->isFinished(); }, 60000);
    Fetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.body = reply->readAll();
    f.contentRange = reply->rawHeader("Content-Range");
    // Deleted while `network`, its parent, still exists; the body and headers were copied into `f`
    // before.
    delete reply;
    return f;
}

// How the program's life ends: stopped as run.sh and Ctrl+C do, or killed outright.
struct Ending {
    const char *name;
    bool killed;
};

// Carries only the parameter; each run starts a program of its own, so one ending cannot affect
// the other.
class DemoServiceEnding : public ::testing::TestWithParam<Ending>
{
};

TEST_P(DemoServiceEnding, AnswersWhileTheVideoIsMadeAndTheFfmpegEndsWithIt)
{
    DemoServiceProgram program;
    ASSERT_TRUE(program.start()) << qPrintable(program.printed());
    // The clip is made after the program says it listens; catch its ffmpeg and hold it, so
    // that the video is surely still being made while the demo account signs in.
    QList<qint64> ffmpeg;
    // The ffmpeg is looked up anew on each try, and the list filled by the last try is what the
    // rest of the test uses.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            ffmpeg = processesWritingInto(program.temporaryPath());
            return !ffmpeg.isEmpty();
        },
        20000))
        << "no ffmpeg making the demo video\n" << qPrintable(program.printed());
    ASSERT_EQ(ffmpeg.size(), 1);
    // SIGSTOP cannot be caught or ignored, so the clip cannot be finished from here on. Without it
    // a fast machine might complete the video before the sign-in and prove nothing.
    ASSERT_EQ(::kill(pid_t(ffmpeg.first()), SIGSTOP), 0);

    const QJsonObject answer = signIn(program);
    // The default of -1 keeps a missing answer from passing as the success value 0.
    EXPECT_EQ(answer.value(QStringLiteral("ret")).toInt(-1), 0) << qPrintable(program.printed());
    EXPECT_FALSE(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString().isEmpty());
    // The program prints this line once the video is ready; its absence shows that the sign-in was
    // answered before that.
    EXPECT_FALSE(program.printed().contains(QStringLiteral("Demo replay video served at")));

    // A killed program gets no chance to tidy up, so the temporary files are checked only after an
    // orderly stop.
    if (GetParam().killed) {
        program.kill();
    } else {
        EXPECT_TRUE(program.stop()) << qPrintable(program.printed());
        EXPECT_TRUE(program.leftNoTemporaryFiles());
    }
    // The ffmpeg is still stopped here. A stopped process keeps a SIGTERM pending until it is
    // continued, so it passes only if it is ended with SIGKILL or woken as well.
    EXPECT_TRUE(TestEnv::waitFor([&] { return ended(ffmpeg.first()); }))
        << "ffmpeg " << ffmpeg.first() << " outlived the program";
    // The expectation above does not leave the test, so a surviving ffmpeg, frozen as it is, is
    // removed here instead of staying behind on the machine.
    if (!ended(ffmpeg.first()))
        ::kill(pid_t(ffmpeg.first()), SIGKILL);
}

// The names become the ends of the test names, as in ".../stopped", so they may hold only letters,
// digits and underscores and must differ.
INSTANTIATE_TEST_SUITE_P(Endings, DemoServiceEnding,
                         ::testing::Values(Ending{"stopped", false}, Ending{"killed", true}),
                         [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

TEST(DemoServiceFiles, AnswersByteRangesUnlessSwitchedOff)
{
    for (const bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "with byte ranges" : "with --no-byte-ranges");
        DemoServiceProgram program;
        ASSERT_TRUE(program.start(ranges ? QStringList() : QStringList{QStringLiteral("--no-byte-ranges")}))
            << qPrintable(program.printed());
        QString address;
        // This line comes only after the video has been made, hence the long limit of two minutes;
        // the address is whatever non-blank text follows "at".
        ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral("Demo replay video served at (\\S+)")),
                                        &address, nullptr, 120000))
            << qPrintable(program.printed());
        const Fetched whole = fetch(QUrl(address));
        ASSERT_EQ(whole.status, 200);
        const qint64 size = whole.body.size();
        // The cases below cut at fixed places such as bytes 100 to 199 and the last 10, so the
        // file must be clearly longer than these for them to differ from one another.
        ASSERT_GT(size, 1000);
        const QByteArray total = QByteArray::number(size);

        struct Case {
            QByteArray range;
            int status;
            QByteArray body;
            QByteArray contentRange;
        };
        const QList<Case> cases =
            ranges ? QList<Case>{
                         {"bytes=100-199", 206, whole.body.mid(100, 100), "bytes 100-199/" + total},
                         {"bytes=0-", 206, whole.body, "bytes 0-" + QByteArray::number(size - 1) + '/' + total},
                         {"bytes=-10", 206, whole.body.right(10), "bytes " + QByteArray::number(size - 10) + '-'
                                                                        + QByteArray::number(size - 1) + '/' + total},
                         {"bytes=" + QByteArray::number(size - 5) + "-" + QByteArray::number(size + 500), 206,
                          whole.body.right(5),
                          "bytes " + QByteArray::number(size - 5) + '-' + QByteArray::number(size - 1) + '/' + total},
                         {"bytes=" + total + "-", 416, QByteArray(), "bytes */" + total},
                         {"bytes=0-9,20-29", 200, whole.body, QByteArray()}, // several ranges: the whole file
                         {"bytes=9-0", 200, whole.body, QByteArray()},       // malformed: ignored
                     }
                   : QList<Case>{
                         {"bytes=100-199", 200, whole.body, QByteArray()},
                         {"bytes=-10", 200, whole.body, QByteArray()},
                     };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.range.constData());
            const Fetched part = fetch(QUrl(address), c.range);
            EXPECT_EQ(part.status, c.status);
            EXPECT_EQ(part.contentRange, c.contentRange);
            if (c.status != 416) {
                // Compared as a plain truth value so that a mismatch prints two sizes and not the
                // bytes of a whole video.
                EXPECT_TRUE(part.body == c.body) << part.body.size() << " bytes instead of " << c.body.size();
            }
        }
        EXPECT_TRUE(program.stop());
    }
}

// The RTMP server reports each publisher starting and ending (nginx's on_publish and
// on_publish_done, a form POST read to the end of the connection); the course's room hears
// of the stream as it starts and as it stops, with one sequence.
TEST(DemoServiceRoom, TheRtmpServersReportsBecomeStreamPushes)
{
    DemoServiceProgram program;
    // The test plays the RTMP server's part itself through report(), so nothing in it connects to
    // the given address.
    ASSERT_TRUE(program.start({QStringLiteral("--rtmp"), QStringLiteral("rtmp://127.0.0.1:1")})) << qPrintable(program.printed());
    QString files;
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral("Demo files served at (\\S+)")), &files));

    // This socket never signs in, and still has to receive the room's pushes.
    QWebSocket socket;
    QList<QJsonObject> entries;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&entries](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value(QStringLiteral("C")).toString() != QLatin1String("Rooms.Push.Message"))
            return;
        // One push may carry several entries, which are collected singly in the order they came.
        for (const QJsonValue &e : message.value(QStringLiteral("v")).toObject().value(QStringLiteral("data")).toArray())
            entries.append(e.toObject());
    });
    socket.open(QUrl(program.url()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

    // As the RTMP server does: HTTP/1.0, the answer read until the connection ends.
    const QUrl notify = QUrl(files).resolved(QUrl(QStringLiteral("rtmp/notify")));
    // Sends one report over a raw socket, writing the HTTP/1.0 request by hand; of `notify` only
    // the port is used. An ASSERT failing in here leaves only the lambda, not the test.
    const auto report = [&](const QByteArray &call) {
        const QByteArray body = "app=live&flashver=FMLE&addr=127.0.0.1&clientid=1&call=" + call + "&name=demo5010201&type=live";
        QTcpSocket http;
        http.connectToHost(QHostAddress::LocalHost, quint16(notify.port()));
        ASSERT_TRUE(http.waitForConnected(5000));
        http.write("POST /rtmp/notify HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        // The wait ends only when the program closes the connection, so an answer followed by an
        // open connection fails even if its text is right. Bytes are gathered on each try because
        // the answer may arrive in pieces.
        EXPECT_TRUE(TestEnv::waitFor([&] {
            answer += http.readAll();
            return http.state() == QAbstractSocket::UnconnectedState;
        })) << "the connection stays open after the answer";
        answer += http.readAll();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    };
    // Finds the data of the first entry of a type; here 10 is the stream's start and 11 its stop.
    // Being optional, it tells "not pushed yet" from an entry with empty data.
    const auto entryOf = [&](int type) -> std::optional<QJsonObject> {
        for (const QJsonObject &e : entries) {
            if (e.value(QStringLiteral("type")).toInt() == type)
                return e.value(QStringLiteral("data")).toObject();
        }
        return std::nullopt;
    };

    report("publish");
    ASSERT_TRUE(TestEnv::waitFor([&] { return entryOf(10).has_value(); }));
    const QJsonObject started = *entryOf(10);
    // The room number is the tail of the reported stream name: "demo5010201" gives 5010201.
    EXPECT_EQ(started.value(QStringLiteral("roomID")).toInteger(), 5010201);
    EXPECT_TRUE(started.value(QStringLiteral("liveTime")).isDouble());
    EXPECT_FALSE(started.value(QStringLiteral("sequence")).toString().isEmpty());

    report("publish_done");
    ASSERT_TRUE(TestEnv::waitFor([&] { return entryOf(11).has_value(); }));
    EXPECT_EQ(entryOf(11)->value(QStringLiteral("roomID")).toInteger(), 5010201);
    EXPECT_EQ(entryOf(11)->value(QStringLiteral("sequence")), started.value(QStringLiteral("sequence")));
    EXPECT_TRUE(program.stop());
}

// Started with --second-teacher, the demo's co-teacher signs in on a connection of its own, and
// a live it starts over the demo teacher's and stops is its own: the teacher list has it living
// in the demo teacher's place, and its stop leaves the room stopped with nobody living. Without
// the option that sign-in is refused.
TEST(DemoServiceRoom, ASecondTeacherActsOnTheRoomAsItself)
{
    const QString room = QStringLiteral("5010201");
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "--second-teacher" : "one account");
        DemoServiceProgram program;
        ASSERT_TRUE(program.start(enabled ? QStringList{QStringLiteral("--second-teacher")} : QStringList()))
            << qPrintable(program.printed());
        QString phone, password;
        if (enabled) {
            ASSERT_TRUE(program.waitForLine(
                QRegularExpression(QStringLiteral("Second teacher sign-in: phone (\\d+), password (\\S+)")), &phone, &password));
        } else {
            // Without the option no second account is printed, so its phone is tried with the demo
            // teacher's password.
            phone = QStringLiteral("13800000002");
            password = program.password();
        }
        ServiceClient demoTeacher(program.url());
        ServiceClient coTeacher(program.url());
        ASSERT_EQ(demoTeacher.signIn(program.phone(), program.password()).value(QStringLiteral("ret")).toInt(-1), 0);
        const QJsonObject signedIn = coTeacher.signIn(phone, password);
        if (!enabled) {
            // The default is 0 here, the other way round from the sign-ins that must succeed: a
            // missing answer must not pass as a refusal.
            EXPECT_NE(signedIn.value(QStringLiteral("ret")).toInt(0), 0);
            continue;
        }
        ASSERT_EQ(signedIn.value(QStringLiteral("ret")).toInt(-1), 0);
        EXPECT_EQ(signedIn.value(QStringLiteral("data")).toObject().value(QStringLiteral("uID")).toString(), QStringLiteral("10002"));

        // Lists the uIDs whose actStatus is 2, joined by spaces. Two teachers living at once would
        // read "10001 10002", so comparing with a single uID also proves that the other is not
        // living.
        const auto living = [&] {
            QStringList uIDs;
            const QJsonObject v = demoTeacher.ask(QStringLiteral("Multiplayer.Course.Teachers"), {{QStringLiteral("roomID"), room}});
            for (const QJsonValue &t : v.value(QStringLiteral("data")).toArray()) {
                if (t.toObject().value(QStringLiteral("actStatus")).toInt() == 2)
                    uIDs << t.toObject().value(QStringLiteral("uID")).toString();
            }
            return uIDs.join(QLatin1Char(' '));
        };
        // Puts both fields into one string so that a failure shows the whole state, as in "status
        // 1 command 1".
        const auto course = [&] {
            const QJsonObject c = demoTeacher.ask(QStringLiteral("Course.Get.Info"), {{QStringLiteral("roomID"), room}})
                                      .value(QStringLiteral("data"))
                                      .toObject();
            return QStringLiteral("status %1 command %2")
                .arg(c.value(QStringLiteral("liveStatus")).toInt())
                .arg(c.value(QStringLiteral("liveCommand")).toInt());
        };
        // Sends a live command for the given client, 1 to start and 3 to stop, and returns "ret",
        // or -1 when no answer came.
        const auto live = [&](ServiceClient &who, int command) {
            return who.ask(QStringLiteral("Course.Play.Live"), {{QStringLiteral("roomID"), room}, {QStringLiteral("command"), command}})
                .value(QStringLiteral("ret"))
                .toInt(-1);
        };
        ASSERT_EQ(live(demoTeacher, 1), 0);
        EXPECT_EQ(living(), QStringLiteral("10001"));
        // The demo teacher has not stopped, so this start has to take the live over and not add a
        // second one beside it.
        ASSERT_EQ(live(coTeacher, 1), 0);
        EXPECT_EQ(living(), QStringLiteral("10002"));
        EXPECT_EQ(course(), QStringLiteral("status 1 command 1"));
        // The stop comes from the co-teacher, who holds the live now; the demo teacher must not
        // come back as living afterwards.
        ASSERT_EQ(live(coTeacher, 3), 0);
        EXPECT_EQ(living(), QString());
        EXPECT_EQ(course(), QStringLiteral("status 0 command 3"));
        EXPECT_TRUE(program.stop());
    }
}

} // namespace
