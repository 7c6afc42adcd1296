// Upload jobs end to end: credentials from the fake service over the real connection, the
// file to a loopback object store that checks every signature.
#include "UploadTestKit.h"
#include "Log/ZNFileLog.h"
#include "Shell/Upload/ZebUploadFileObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace UploadTestKit;
using namespace WebSocketTestKit;
using Answer = FakeCourseService::Answer;

namespace {

// Keeps the arguments of the last report and the state sampled inside it, and counts reports by
// kind. Size and uploadingInCallback start at values the success test rejects, so a report that
// never came cannot pass for a good one. A timeout leaves finalUrl, fileID and size untouched.
struct Recorder : QObject, ZebUploadFileObjectDelegate {
    int successes = 0;
    int timeouts = 0;
    QVariant sign;
    QString finalUrl;
    QString fileID;
    double size = -1;
    bool uploadingInCallback = true;
    bool onGuiThread = true;

    void uploadFileSuccess(ZebUploadFileObject *job, const QVariant &s, const QString &url, const QString &id,
                           double bytes) override
    {
        ++successes;
        note(job, s);
        finalUrl = url;
        fileID = id;
        size = bytes;
    }
    void uploadFileTimeout(ZebUploadFileObject *job, const QVariant &s) override
    {
        ++timeouts;
        note(job, s);
    }
    // Samples the job during the callback, not after it: the job must already be idle when its
    // delegate hears of the outcome, so that a delegate may start it again at once.
    void note(ZebUploadFileObject *job, const QVariant &s)
    {
        sign = s;
        uploadingInCallback = job->isUploading();
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    // Waits poll this sum, so an unexpected kind of outcome ends the wait at once and the separate
    // counts then show which kind it was.
    int outcomes() const { return successes + timeouts; }
};

using UploadJob = ServiceAndStore;

} // namespace

TEST_F(UploadJob, SendsTheFileInPartsAndReportsTheTargetOnce)
{
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = QStringLiteral("7");
    user->token = QStringLiteral("session-token-x");
    ZNUserInfoMgr::getInstance().setUserInfo(user);
    service.setAnswer(QStringLiteral("User.Aliyunsts.Upload"), answerWith(target(QStringLiteral("docs/lesson.pdf"))));

    const QByteArray data = randomBytes(1300 * 1000);
    const QString path = writeFile(QStringLiteral("lesson.v2.pdf"), data);
    // Declared before the job, so it is destroyed after it and the pointer given to setDelegate
    // stays valid for the job's whole life here.
    Recorder delegate;
    auto job = ZebUploadFileObject::create(ZebUploadFileType::pdf, QStringLiteral("tag-1"), path, std::nullopt,
                                           {{QStringLiteral("roomID"), 5}}, false);
    job->setDelegate(&delegate);
    ASSERT_TRUE(job->upload());
    EXPECT_FALSE(job->upload()) << "a second upload while busy";
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.outcomes() > 0; }, 10000));
    // A condition that is never true spends the full 100 ms, which gives a wrongly repeated report
    // time to arrive before the counts are checked.
    TestEnv::waitFor([] { return false; }, 100);

    EXPECT_EQ(delegate.successes, 1);
    EXPECT_EQ(delegate.timeouts, 0);
    EXPECT_EQ(delegate.sign, QVariant(QStringLiteral("tag-1")));
    EXPECT_EQ(delegate.fileID, QStringLiteral("42")) << "a numeric file id arrives as its text";
    EXPECT_EQ(delegate.finalUrl, QStringLiteral("https://files.orvalis.example/docs/lesson.pdf"));
    EXPECT_EQ(delegate.size, 1300000.0);
    EXPECT_FALSE(delegate.uploadingInCallback);
    EXPECT_TRUE(delegate.onGuiThread);
    // With equal parts and a shorter last one, 1,300,000 bytes make three parts only for a part
    // size from 433,334 to 649,999 bytes. A change of part size outside that range needs a new
    // count here.
    EXPECT_EQ(store.partsOfObject(kBucket, QStringLiteral("docs/lesson.pdf")), 3);
    EXPECT_TRUE(store.object(kBucket, QStringLiteral("docs/lesson.pdf")) == data);
    EXPECT_EQ(store.rejectedRequests(), 0);

    const auto requests = service.requests(QStringLiteral("User.Aliyunsts.Upload"));
    // One request also shows that the refused second upload() sent nothing. It has to be an
    // ASSERT, as the next line indexes the list.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject v = requests[0].envelope.value(QLatin1String("v")).toObject();
    EXPECT_EQ(v.value(QLatin1String("type")).toString(), QStringLiteral("pdf"));
    // The name starts with the user's uID, and only the last suffix is cut from the file name:
    // lesson.v2.pdf gives lesson.v2.
    EXPECT_EQ(v.value(QLatin1String("name")).toString(), QStringLiteral("7_MAC_lesson.v2"));
    EXPECT_EQ(v.value(QLatin1String("roomID")).toInt(), 5);

    // Idle again: the same job can go once more, with a new request.
    ASSERT_TRUE(job->upload());
    // The recorder still holds the first run's success, so the wait is for a total of two; "more
    // than zero" would be true at once.
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.outcomes() == 2; }, 10000));
    EXPECT_EQ(delegate.successes, 2);

    // Nothing of the credentials or the signatures reached the log.
    ZNFileLog::standard().synchronizeFile();
    QDirIterator files(ZNFileLog::standard().logDirPath(), QDir::Files);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The key id is looked for with "OSS " in front, as it stands in a signed request's
        // Authorization header.
        for (const QString &secret : {kSecret, kToken, QStringLiteral("OSS ") + kKeyId})
            EXPECT_FALSE(text.contains(secret.toUtf8())) << qPrintable(f.fileName());
    }
}

TEST_F(UploadJob, EveryFailureEndsInExactlyOneTimeout)
{
    QJsonObject noExpiration = target(QStringLiteral("a.zip"));
    QJsonObject sts = noExpiration.value(QLatin1String("sts")).toObject();
    // value() returned a copy of the nested object, so the removal takes effect only once sts is
    // inserted back.
    sts.remove(QStringLiteral("Expiration"));
    noExpiration.insert(QStringLiteral("sts"), sts);
    QJsonObject noUrl = target(QStringLiteral("a.zip"));
    noUrl.remove(QStringLiteral("fileUrl"));
    // Everything but the secret stays well formed, so this case passes the checks on the
    // credentials and fails only at the store.
    QJsonObject wrongSecret = target(QStringLiteral("a.zip"));
    QJsonObject otherSts = wrongSecret.value(QLatin1String("sts")).toObject();
    otherSts.insert(QStringLiteral("AccessKeySecret"), QStringLiteral("not-the-secret"));
    wrongSecret.insert(QStringLiteral("sts"), otherSts);

    Answer unanswered;
    unanswered.noAnswer = true;
    const struct {
        const char *what;
        Answer answer;
    } cases[] = {
        {"credentials without expiry", answerWith(noExpiration)},
        {"refused request", answerWith(target(QStringLiteral("a.zip")), 5)},
        {"no file address", answerWith(noUrl)},
        {"no data", answerWith(QJsonValue())},
        {"store refuses the signature", answerWith(wrongSecret)},
        {"no answer", unanswered},
    };
    ZNWebSocketMgr::Timings timings = fastTimings();
    // Lets the unanswered case end after 150 ms. The 300 ms wait after each outcome is twice that,
    // so a request timer left running would still fire and be counted as a second timeout.
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    const QString path = writeFile(QStringLiteral("a.zip"), randomBytes(100));
    for (const auto &c : cases) {
        service.setAnswer(QStringLiteral("User.Aliyunsts.Uploadlog"), c.answer);
        Recorder delegate;
        // The last argument picks the request: true asks for User.Aliyunsts.Uploadlog, false for
        // User.Aliyunsts.Upload. A fresh job and recorder for each case start the counts at zero.
        auto job = ZebUploadFileObject::create(ZebUploadFileType::zip, 9, path, std::nullopt, {}, true);
        job->setDelegate(&delegate);
        ASSERT_TRUE(job->upload()) << c.what;
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.outcomes() > 0; }, 10000)) << c.what;
        TestEnv::waitFor([] { return false; }, 300);
        EXPECT_EQ(delegate.timeouts, 1) << c.what;
        EXPECT_EQ(delegate.successes, 0) << c.what;
        EXPECT_FALSE(job->isUploading()) << c.what;
        EXPECT_EQ(delegate.sign, QVariant(9)) << c.what;
    }
    // The total covers all six cases, so it also shows that a refused signature is not tried
    // again.
    EXPECT_EQ(store.requests().size(), 1) << "only the refused signature reached the store";
    EXPECT_FALSE(store.hasObject(kBucket, QStringLiteral("a.zip")));

    // Data without a path: its size is reported by the job, and it fails once the
    // credentials have arrived. Without a signed-in user the name is the time in ms.
    service.setAnswer(QStringLiteral("User.Aliyunsts.Upload"), answerWith(target(QStringLiteral("b.txt"))));
    Recorder delegate;
    auto job = ZebUploadFileObject::create(ZebUploadFileType::txt, {}, std::nullopt, QByteArray(11, 'x'), {}, false);
    EXPECT_EQ(job->size(), 11.0);
    job->setDelegate(&delegate);
    // Starting succeeds even with no file to send; the failure comes through the delegate, like
    // the others.
    ASSERT_TRUE(job->upload());
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.outcomes() > 0; }));
    EXPECT_EQ(delegate.timeouts, 1);
    const QString name = service.requests(QStringLiteral("User.Aliyunsts.Upload"))
                             .last()
                             .envelope.value(QLatin1String("v"))
                             .toObject()
                             .value(QLatin1String("name"))
                             .toString();
    // Milliseconds since 1970 have thirteen digits, where seconds would have ten; the anchors also
    // rule out a user prefix or a suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{13}$")).match(name).hasMatch()) << qPrintable(name);
}

TEST_F(UploadJob, AJobReleasedBeforeTheAnswerReportsNothing)
{
    service.setAnswer(QStringLiteral("User.Aliyunsts.Upload"), answerWith(target(QStringLiteral("c.png")), 0, 150));
    const QString path = writeFile(QStringLiteral("c.png"), randomBytes(100));
    Recorder delegate;
    auto job = ZebUploadFileObject::create(ZebUploadFileType::png, {}, path, std::nullopt, {}, false);
    job->setDelegate(&delegate);
    ASSERT_TRUE(job->upload());
    // Drops the test's only reference before the event loop has run again, so the answer finds no
    // job to report for.
    job.reset();
    TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Aliyunsts.Upload")) > 0; });
    // Outlasts the 150 ms by which the answer is held back, so the answer has come by the time the
    // checks run.
    TestEnv::waitFor([] { return false; }, 400);
    EXPECT_EQ(delegate.outcomes(), 0);
    // The late credentials must not start a transfer either.
    EXPECT_TRUE(store.requests().isEmpty());
}
