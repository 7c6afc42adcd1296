// Material uploads end to end: pages rendered from a real PDF, every file through the real
// upload job (credentials from the fake service over the real connection, bytes to the
// loopback object store), and the registration with the fake service.
#include "../Shell/UploadTestKit.h"
#include "Common/NotificationCenter.h"
#include "Materials/PageImageSource.h"
#include "PdfTestKit.h"
#include "Kit/ZebNotificationInfo.h"
#include "Materials/ZebResourceUploadManager.h"
#include "Materials/ZebResourceUploadObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace UploadTestKit;
using Answer = FakeCourseService::Answer;

namespace {

// Follows an upload from prepare(), which renders the pages into a work folder, through one
// credential request and one stored object per file, to a single registration that names all the
// file ids. Results come back by three ways: the prepare completion, the progress delegate, and,
// in the test that sets no delegate, a notification card. The fixture numbers the credential
// requests, and that number ties together request, object key and file id, so the expected values
// can be worked out from the order of requests. Later tests refuse chosen requests and check what
// a restart sends again.
const QString kCredentials = QStringLiteral("User.Aliyunsts.Upload");
const QString kRegister = QStringLiteral("Course.Whiteboard.Material.Add");

struct Listener : QObject, ZebResourceUploadProgressDelegate {
    QList<double> progress;
    QList<bool> finished;
    bool onGuiThread = true;

    void uploadProgress(ZebResourceUploadObject *, double percent) override
    {
        note();
        progress.append(percent);
    }
    void uploadFinished(ZebResourceUploadObject *, bool success) override
    {
        note();
        finished.append(success);
    }
    // Once a call has come on another thread the flag stays false, so one check at the end covers
    // the whole upload.
    void note() { onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread(); }
};

// An image store in memory that keeps what it is given under its key, so a test can see which
// pages were handed over and under which address.
struct HeldImages : PageImageSource {
    std::optional<QImage> cachedImage(const QString &key) override
    {
        return held.contains(key) ? std::optional<QImage>(held.value(key)) : std::nullopt;
    }
    // Does nothing and never calls the completion; these tests use only the storing side.
    void download(const QUrl &, QObject *, Completion) override {}
    void storeImage(const QImage &image, const QString &key) override
    {
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        held.insert(key, image);
    }
    QHash<QString, QImage> held;
    bool onGuiThread = true;
};

struct Completions {
    // Each pair is (accepted, ended). A good PDF gives {true, false} and then {true, true}, an
    // unusable one ends with {false, true}, and a busy upload answers {false, false}.
    QList<QPair<bool, bool>> calls;
    ZebResourceUploadObject::PrepareCompletion record()
    {
        // The callback holds a pointer to this object, which therefore has to outlive the
        // preparation.
        return [this](bool accepted, bool ended, ZebResourceUploadObject *) { calls.append({accepted, ended}); };
    }
};

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// compares contents should first check that there are some.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MaterialUpload : public ServiceAndStore
{
protected:
    void SetUp() override
    {
        ServiceAndStore::SetUp();
        // Every credential request gets its own object key "k<n>" and file id 1000 + n.
        service.setHandler(kCredentials, [this](const FakeCourseService::Request &) -> std::optional<Answer> {
            // Refused requests use up a number too. After refusals of requests 3 to 6, the next
            // file gets key "k7" and id 1007.
            const int n = ++credentialRequests;
            if (refuse(n))
                return answerWith(QJsonObject(), 1);
            return answerWith(target(QStringLiteral("k%1").arg(n), fileIdFor(n)));
        });
    }

    QString pdf(const QString &name, int pages)
    {
        QList<PdfTestKit::Page> list;
        // Shapes alternate: pages 1 and 3 are 400 by 300, page 2 is 300 by 600. A mix-up of pages
        // or a fixed height would show in the image sizes.
        for (int i = 0; i < pages; ++i)
            list.append({i % 2 ? QSizeF(300, 600) : QSizeF(400, 300)});
        const QString path = TestEnv::dataDir() + QLatin1Char('/') + name;
        EXPECT_TRUE(PdfTestKit::writePdf(path, list));
        return path;
    }
    // One entry per request in the order they arrived, refused ones included, so repeated tries
    // show up as repeated types.
    QStringList credentialTypes() const
    {
        QStringList types;
        for (const auto &r : service.requests(kCredentials))
            types.append(r.envelope.value(QLatin1String("v")).toObject().value(QLatin1String("type")).toString());
        return types;
    }
    QJsonObject registration(int index) const
    {
        // An index past the end gives a default request and so an empty object, not a crash; the
        // tests check the count first.
        return service.requests(kRegister).value(index).envelope.value(QLatin1String("v")).toObject();
    }
    // True once the last call reports the end, whether the PDF was accepted or not.
    bool prepared(const Completions &c) const { return !c.calls.isEmpty() && c.calls.last().second; }

    int credentialRequests = 0;
    // Called with the request number, counted from 1. Tests replace it, and `fileIdFor` below, to
    // make chosen requests fail.
    std::function<bool(int)> refuse = [](int) { return false; };
    std::function<QJsonValue(int)> fileIdFor = [](int n) { return QJsonValue(1000 + n); };
    std::shared_ptr<HeldImages> images = std::make_shared<HeldImages>();
};

} // namespace

TEST_F(MaterialUpload, ThePdfThenItsPagesThenOneRegistration)
{
    const QString path = pdf(QStringLiteral("lesson.pdf"), 3);
    auto upload = std::make_shared<ZebResourceUploadObject>(images);
    // Put into the shared list here so that the end of the test can check that a finished upload
    // has taken itself out.
    ZebResourceUploadManager::shared().addTask(upload);
    Listener listener;
    upload->setDelegate(&listener);
    Completions prepare;
    upload->prepare(path, prepare.record());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !listener.finished.isEmpty(); }, 60000));

    EXPECT_EQ(prepare.calls, (QList<QPair<bool, bool>>{{true, false}, {true, true}}));
    EXPECT_EQ(listener.finished, QList<bool>{true});
    EXPECT_TRUE(listener.onGuiThread);
    ASSERT_GE(listener.progress.size(), 8);
    // Rendering takes the first 20 percent. With three pages the steps are thirds of 20 cut to
    // whole numbers: 6.67 becomes 6, 13.33 becomes 13, then 20.
    EXPECT_EQ(listener.progress.mid(0, 4), (QList<double>{0, 6, 13, 20}));
    EXPECT_DOUBLE_EQ(listener.progress.last(), 100);
    // Equal neighbours are allowed; what must not happen is progress going back.
    EXPECT_TRUE(std::is_sorted(listener.progress.cbegin(), listener.progress.cend()));

    // The PDF first, then the pages in order, each stored whole.
    EXPECT_EQ(credentialTypes(), (QStringList{"pdf", "jpg", "jpg", "jpg"}));
    // Pages are decoded for the board on a worker and handed over on the GUI thread.
    ASSERT_TRUE(TestEnv::waitFor([&] { return images->held.size() == 3; }));
    EXPECT_TRUE(images->onGuiThread);
    EXPECT_EQ(store.object(kBucket, "k1"), readAll(path));
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        QImage image;
        // The PDF took "k1", so page 1 is "k2" and page 3 is "k4".
        ASSERT_TRUE(image.loadFromData(store.object(kBucket, QStringLiteral("k%1").arg(page + 1)), "JPEG"));
        EXPECT_EQ(image.width(), 1280);
        // Width is fixed at 1280 and the height follows the page: 300 × 1280 / 400 = 960, and for
        // page 2, 600 × 1280 / 300 = 2560.
        EXPECT_EQ(image.height(), page == 2 ? 2560 : 960);
        EXPECT_TRUE(PdfTestKit::near(image.pixelColor(100, image.height() / 2), Qt::blue));
        // JPEG does not keep colours exactly, so they are compared with a tolerance.
        EXPECT_TRUE(PdfTestKit::near(image.pixelColor(900, image.height() / 4), Qt::white, 8));
        // Held under its final address for the board.
        const QString finalUrl = QStringLiteral("https://files.orvalis.example/k%1").arg(page + 1);
        ASSERT_TRUE(images->held.contains(finalUrl));
        EXPECT_EQ(images->held.value(finalUrl).size(), image.size());
    }

    ASSERT_EQ(service.requestCount(kRegister), 1);
    const QJsonObject v = registration(0);
    EXPECT_EQ(v.value("roomID").toString(), "0");
    EXPECT_EQ(v.value("fileID").toString(), "1001");
    EXPECT_EQ(v.value("title").toString(), "lesson.pdf");
    // The page ids are joined by commas in page order, without the PDF's own id, which goes in
    // "fileID".
    EXPECT_EQ(v.value("images").toString(), "1002,1003,1004");

    const ZebWhiteBoardResource &material = upload->resource();
    EXPECT_EQ(material.fileID(), 1001);
    EXPECT_EQ(material.fileUrl(), "https://files.orvalis.example/k1");
    EXPECT_EQ(material.totalPage(), 3u);
    // The size is kept in units of 1024 bytes, with its fraction.
    EXPECT_DOUBLE_EQ(material.filesize(), double(readAll(path).size()) / 1024);
    EXPECT_TRUE(upload->finished());
    EXPECT_FALSE(upload->isUploading());
    // Done: out of the shared list, its work folder gone.
    EXPECT_FALSE(ZebResourceUploadManager::shared().tasks().contains(upload));
    // The path stays readable after the folder is gone, which lets the next line check the right
    // place.
    EXPECT_FALSE(upload->tempImagePath().isEmpty());
    EXPECT_FALSE(QDir(upload->tempImagePath()).exists());
}

TEST_F(MaterialUpload, EveryFailedJobCountsAndTheFourthStops)
{
    struct Case {
        const char *name;
        std::function<bool(int)> refuse;
        std::function<QJsonValue(int)> fileID;
    };
    // The last two cases store the PDF successfully but return an id that is no number or is 0.
    // Both count as a failed job, just like refused credentials.
    const Case cases[] = {
        {"credentials refused", [](int) { return true; }, [](int n) { return QJsonValue(1000 + n); }},
        {"stored PDF without a usable id", [](int) { return false; }, [](int) { return QJsonValue("abc"); }},
        {"stored PDF with id 0", [](int) { return false; }, [](int) { return QJsonValue(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        // Reset together with the service's records, so that each case counts from request 1.
        credentialRequests = 0;
        refuse = c.refuse;
        fileIdFor = c.fileID;
        auto upload = std::make_shared<ZebResourceUploadObject>(images);
        Listener listener;
        upload->setDelegate(&listener);
        Completions prepare;
        upload->prepare(pdf(QStringLiteral("a.pdf"), 2), prepare.record());
        ASSERT_TRUE(TestEnv::waitFor([&] { return !listener.finished.isEmpty(); }, 60000));
        ASSERT_TRUE(WebSocketTestKit::flushed()); // nothing more is asked after the failure
        EXPECT_EQ(listener.finished, QList<bool>{false});
        // All four tries are for the PDF: no page is started before the PDF has gone through.
        EXPECT_EQ(credentialTypes(), (QStringList{"pdf", "pdf", "pdf", "pdf"}));
        EXPECT_EQ(service.requestCount(kRegister), 0);
        EXPECT_FALSE(upload->isUploading());
        EXPECT_EQ(upload->resource().fileID(), 0);
        EXPECT_GT(upload->totalSize(), 0) << "stopped, not dropped";
    }
}

TEST_F(MaterialUpload, TheFailureCardRestartsWithOnlyThePendingFiles)
{
    // PDF and page 1 go through, then four refusals stop the upload after page 2's fourth try.
    refuse = [](int n) { return n >= 3 && n <= 6; };
    std::shared_ptr<ZebNotificationInfo> card;
    // `&service` is only the key under which the observer is registered and later removed. The
    // callback writes to the local `card`, so it has to be removed before the test returns.
    NotificationCenter::defaultCenter().addObserver(&service, ZebNotificationInfo::notificationName(),
                                                   [&](const QVariantMap &info) {
                                                       card = ZebNotificationInfo::fromUserInfo(info);
                                                   });
    const QString path = pdf(QStringLiteral("week 3.pdf"), 3);
    auto upload = std::make_shared<ZebResourceUploadObject>(images);
    Completions prepare;
    upload->prepare(path, prepare.record());
    ASSERT_TRUE(TestEnv::waitFor([&] { return card != nullptr; }, 60000));

    EXPECT_EQ(card->title, "上传失败");
    EXPECT_EQ(card->text, "素材《week 3.pdf》上传失败");
    EXPECT_EQ(card->dismissTs, 0);
    EXPECT_EQ(card->actions, (QStringList{"关闭", "重新上传"}));
    // One request for the PDF, one for page 1 and four for page 2; page 3 was never tried.
    EXPECT_EQ(credentialRequests, 6);
    EXPECT_FALSE(upload->isUploading());
    // The PDF's id from the first run is kept, so the restart need not send the PDF again.
    EXPECT_EQ(upload->resource().fileID(), 1001);

    // "重新上传": pages 2 and 3 only, then the registration.
    const QByteArray page2 = readAll(upload->tempImagePath() + "/2.jpg");
    const QByteArray page3 = readAll(upload->tempImagePath() + "/3.jpg");
    ASSERT_FALSE(page2.isEmpty());
    // The success card will overwrite `card`. This second pointer keeps the failure card, and with
    // it the handler being called, alive meanwhile.
    auto failure = card;
    card.reset();
    ASSERT_TRUE(failure->handler);
    // The argument is the position in `actions`: 0 closes, 1 is "重新上传", the new try.
    failure->handler(1);
    ASSERT_TRUE(TestEnv::waitFor([&] { return card != nullptr; }, 60000));
    NotificationCenter::defaultCenter().removeObserver(&service);

    EXPECT_EQ(card->title, "上传完毕");
    EXPECT_EQ(card->text, "素材《week 3.pdf》上传完毕");
    EXPECT_EQ(card->dismissTs, 5.0);
    EXPECT_EQ(card->actions, QStringList{"关闭"});
    // The first six are the run that failed; the last two are pages 2 and 3 after the restart.
    EXPECT_EQ(credentialTypes(), (QStringList{"pdf", "jpg", "jpg", "jpg", "jpg", "jpg", "jpg", "jpg"}));
    EXPECT_EQ(store.object(kBucket, "k7"), page2);
    EXPECT_EQ(store.object(kBucket, "k8"), page3);
    ASSERT_EQ(service.requestCount(kRegister), 1);
    EXPECT_EQ(registration(0).value("fileID").toString(), "1001");
    // Page 1 keeps its id from the first run, while pages 2 and 3 got request numbers 7 and 8, so
    // the list has a gap but stays in page order.
    EXPECT_EQ(registration(0).value("images").toString(), "1002,1007,1008");
    EXPECT_TRUE(upload->finished());
}

TEST_F(MaterialUpload, ARefusedRegistrationStopsAndTheRetryOnlyRegisters)
{
    // Answers are used in turn: the first registration is refused with code 7, the second
    // accepted.
    service.setAnswers(kRegister, {answerWith(QJsonObject(), 7), answerWith(QJsonObject())});
    auto upload = std::make_shared<ZebResourceUploadObject>(images);
    Listener listener;
    upload->setDelegate(&listener);
    Completions prepare;
    upload->prepare(pdf(QStringLiteral("b.pdf"), 2), prepare.record());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !listener.finished.isEmpty(); }, 60000));

    EXPECT_EQ(listener.finished, QList<bool>{false});
    EXPECT_FALSE(upload->isUploadToZeb());
    EXPECT_FALSE(upload->isUploading());
    EXPECT_FALSE(upload->finished());
    // The PDF and two pages. All files are stored by now, so only the registration is still open.
    EXPECT_EQ(credentialRequests, 3);

    // The material row's retry.
    upload->restart();
    ASSERT_TRUE(TestEnv::waitFor([&] { return listener.finished.size() == 2; }, 60000));
    EXPECT_EQ(listener.finished, (QList<bool>{false, true}));
    EXPECT_EQ(credentialRequests, 3) << "no file is sent again";
    ASSERT_EQ(service.requestCount(kRegister), 2);
    // The retry must send the same ids and title as the refused request, built from what the first
    // run kept.
    EXPECT_EQ(registration(1), registration(0));
    EXPECT_TRUE(upload->finished());
}

TEST_F(MaterialUpload, RegistrationTimeOutsAreSentAgainUntilTheFourth)
{
    // Short enough to wait for four time-outs, long enough that the credentials, which are
    // answered meanwhile, never time out on a busy machine.
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 2000;
    ZNWebSocketMgr::standard().setTimings(timings);
    Answer silent;
    silent.noAnswer = true;
    service.setAnswer(kRegister, silent);
    auto upload = std::make_shared<ZebResourceUploadObject>(images);
    Listener listener;
    upload->setDelegate(&listener);
    Completions prepare;
    upload->prepare(pdf(QStringLiteral("c.pdf"), 1), prepare.record());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !listener.finished.isEmpty(); }, 60000));
    EXPECT_EQ(listener.finished, QList<bool>{false});
    // A time-out is tried again by itself, four times in all, whereas the refusal in the test
    // before stopped the upload at the first answer.
    EXPECT_EQ(service.requestCount(kRegister), 4);
    EXPECT_FALSE(upload->isUploadToZeb());
    // One request for the PDF and one for its page: repeating the registration sends no file
    // again.
    EXPECT_EQ(credentialRequests, 2);

    // Both the answer and the timings are put back before the restart, so the next registration
    // can succeed.
    service.setAnswer(kRegister, answerWith(QJsonObject()));
    ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
    upload->restart();
    ASSERT_TRUE(TestEnv::waitFor([&] { return listener.finished.size() == 2; }, 60000));
    EXPECT_EQ(listener.finished, (QList<bool>{false, true}));
    // Four that timed out and one that was accepted.
    EXPECT_EQ(service.requestCount(kRegister), 5);
    EXPECT_EQ(credentialRequests, 2);
}

TEST_F(MaterialUpload, UnusablePdfsAndBusyUploadsAreRefused)
{
    const QString good = pdf(QStringLiteral("good.pdf"), 2);
    const QString locked = TestEnv::dataDir() + "/locked.pdf";
    QString error;
    ASSERT_TRUE(PdfTestKit::encryptWithQpdf(good, locked, &error)) << qPrintable(error);
    const QByteArray bytes = readAll(good);
    const QString cut = TestEnv::dataDir() + "/cut.pdf";
    // Keeps the first third of the bytes, so the cross-reference table and trailer at the end of
    // the file are lost.
    ASSERT_TRUE(PdfTestKit::writeBytes(cut, bytes.left(bytes.size() / 3)));
    const QString empty = TestEnv::dataDir() + "/empty.pdf";
    // A readable document structure with a page count of 0: it fails for having nothing to show,
    // not for being damaged.
    ASSERT_TRUE(PdfTestKit::writeBytes(empty, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                              "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                                              "trailer\n<< /Root 1 0 R >>\n%%EOF\n"));

    for (const QString &path : {locked, cut, empty}) {
        SCOPED_TRACE(qPrintable(path));
        auto upload = std::make_shared<ZebResourceUploadObject>(images);
        Completions prepare;
        upload->prepare(path, prepare.record());
        ASSERT_TRUE(TestEnv::waitFor([&] { return prepared(prepare); }, 60000));
        EXPECT_EQ(prepare.calls.last(), qMakePair(false, true));
        // Each refusal has to leave a reason that can be shown.
        EXPECT_FALSE(upload->errorString().isEmpty());
        EXPECT_FALSE(upload->isUploading());
    }
    // The verdict falls before any upload job starts, so the service has heard nothing of the
    // three files.
    EXPECT_EQ(credentialRequests, 0);

    // Two uploads started together keep apart; a busy upload refuses a second prepare.
    // (The registration is held back so that neither upload ends and removes its folder.)
    service.setAnswer(kRegister, answerWith(QJsonObject(), 0, 60000));
    auto first = std::make_shared<ZebResourceUploadObject>(images);
    auto second = std::make_shared<ZebResourceUploadObject>(images);
    Completions one;
    Completions two;
    first->prepare(good, one.record());
    second->prepare(pdf(QStringLiteral("three.pdf"), 3), two.record());
    Completions busy;
    first->prepare(good, busy.record());
    // Checked without a wait: the refusal is reported before prepare() returns. The running
    // preparation is not disturbed and still ends through `one`.
    EXPECT_EQ(busy.calls, (QList<QPair<bool, bool>>{{false, false}}));
    ASSERT_TRUE(TestEnv::waitFor([&] { return prepared(one) && prepared(two); }, 60000));
    EXPECT_NE(first->tempImagePath(), second->tempImagePath());
    // Both uploads name their files by page number, so with a shared folder one upload's "1.jpg"
    // would overwrite the other's.
    EXPECT_EQ(QDir(first->tempImagePath()).entryList(QDir::Files), (QStringList{"1.jpg", "2.jpg"}));
    EXPECT_EQ(QDir(second->tempImagePath()).entryList(QDir::Files), (QStringList{"1.jpg", "2.jpg", "3.jpg"}));
}
