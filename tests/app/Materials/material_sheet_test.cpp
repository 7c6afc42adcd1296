// The material sheet and its rows over the real connection to the fake service, with real
// PDFs uploaded to the loopback object store and the real course resource store.
#include "Shell/FileChoiceFolder.h"
#include "../Shell/UploadTestKit.h"
#include "Kit/AlertQueue.h"
#include "PdfTestKit.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Kit/ZebProgressView.h"
#include "Materials/ZebResourceEditCollectionItem.h"
#include "Materials/ZebResourceEditCollectionItemDelegate.h"
#include "Materials/ZebResourceUploadManager.h"
#include "Materials/ZebResourceUploadObject.h"
#include "Materials/ZebResourseAddViewController.h"
#include "Kit/ZebToastView.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace UploadTestKit;
using Answer = FakeCourseService::Answer;

namespace {

// Presents the sheet on a window, acts on its buttons and rows, and checks the outcome in three
// places: the rows shown, the requests the fake service recorded, and the course's resource store.
// Answers are set per request name and arrive through the event loop, so a test sets an answer
// first, acts, and then waits for a state before it checks. Alerts and upload tasks live in
// objects shared by the whole process, which is why the fixture clears them around its tests. The
// row tests at the end need no service and call the row directly.
const QString kItems = QStringLiteral("Course.Whiteboard.Material.Items");
const QString kDelete = QStringLiteral("Course.Whiteboard.Material.Delete");
const QString kCredentials = QStringLiteral("User.Aliyunsts.Upload");
const QString kRegister = QStringLiteral("Course.Whiteboard.Material.Add");

// The file id is 5000 above the id, so a check can tell the two apart: material 4 has file id
// 5004.
QJsonObject record(int id, const QString &title)
{
    return QJsonObject{{"id", id},
                       {"fileID", 5000 + id},
                       {"title", title},
                       {"fileUrl", QStringLiteral("https://files.orvalis.example/%1").arg(title)},
                       {"images", QJsonArray{QJsonObject{{"fileUrl", "https://files.orvalis.example/p1.jpg"}}}}};
}

// Ids run on from `firstId` and the titles follow them: records(3, 11) gives materials 11, 12 and
// 13, from "material-11.pdf" on.
QJsonArray records(int count, int firstId = 1)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(record(firstId + i, QStringLiteral("material-%1.pdf").arg(firstId + i)));
    return list;
}

// `first`, then `rest`.
QJsonArray join(const QJsonObject &first, const QJsonArray &rest)
{
    QJsonArray list{first};
    for (const QJsonValue &v : rest)
        list.append(v);
    return list;
}

// The room is not 0, so the "0" that the list request carries cannot have come from this course.
ZebCourseModel course()
{
    ZebCourseModel c;
    c.roomID = 9130;
    return c;
}

// Looks through children at any depth, and earlier toasts may still be among them, so callers ask
// whether a text is contained and do not compare the whole list.
QStringList toastTexts(QWidget *window)
{
    QStringList texts;
    for (ZebToastView *t : window->findChildren<ZebToastView *>())
        texts.append(t->textLabel()->text());
    return texts;
}

// Gives null both when no alert is up and when the alert has no such button, so it can be polled
// inside waitFor. Callers that click the result at once must already know that the alert is there.
QAbstractButton *alertButton(const QString &title)
{
    QMessageBox *alert = AlertQueue::shared().currentAlert();
    if (!alert)
        return nullptr;
    for (QAbstractButton *b : alert->buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Keeps the finished uploads with the index the row reported; clicks on delete and radio are
// ignored.
struct RowListener : ZebResourceEditCollectionItemDelegate {
    QList<std::tuple<int, QString, bool>> finished;
    void editItemDidClickDelete(int) override {}
    void editItemDidClickRadio(int) override {}
    void editItemDidFinishUpload(int index, const QString &name, bool ok) override { finished.append({index, name, ok}); }
};

class MaterialSheet : public ServiceAndStore
{
protected:
    void SetUp() override
    {
        ServiceAndStore::SetUp();
        // The manager outlives a single test. A task left behind would break the checks that
        // expect its list to be empty.
        for (const auto &task : ZebResourceUploadManager::shared().tasks())
            ZebResourceUploadManager::shared().removeTask(task.get());
        window.resize(900, 700);
        window.show();
        // The default library has materials 1 to 3. Tests that need another first list replace
        // this answer before open().
        service.setAnswer(kItems, answerWith(QJsonValue(records(3))));
    }
    void TearDown() override
    {
        // The pointer is null when the test has already closed its sheet and the sheet was
        // deleted.
        if (sheet)
            sheet->close();
        // The queue is shared too, so an alert left open here would still be the current one in
        // the next test.
        if (QMessageBox *alert = AlertQueue::shared().currentAlert())
            alert->close();
        for (const auto &task : ZebResourceUploadManager::shared().tasks())
            ZebResourceUploadManager::shared().removeTask(task.get());
        ServiceAndStore::TearDown();
    }

    // Each call makes a new sheet, so signal connections have to be made again after it. The
    // resource store is handed over before the sheet is presented.
    ZebResourseAddViewController *open()
    {
        sheet = new ZebResourseAddViewController(&window);
        sheet->setResourceManager(&resources);
        sheet->present();
        return sheet;
    }
    // Waits for the end of loading as well as for the count. The count alone can already be right
    // before a reload: the upload test has four rows while uploading and expects four again
    // afterwards.
    bool listed(int count)
    {
        return TestEnv::waitFor([&] { return sheet && !sheet->isLoading() && sheet->rows().size() == count; });
    }
    QString pdf(const QString &name, int pages = 2)
    {
        QList<PdfTestKit::Page> list;
        for (int i = 0; i < pages; ++i)
            list.append({QSizeF(400, 300)});
        const QString path = TestEnv::dataDir() + QLatin1Char('/') + name;
        EXPECT_TRUE(PdfTestKit::writePdf(path, list));
        return path;
    }
    // Chooses `path` in the sheet's file chooser, as the user does.
    void choose(const QString &path)
    {
        // The button is off until the list has answered, so callers wait for listed() first.
        QTest::mouseClick(sheet->uploadPdfButton(), Qt::LeftButton);
        // A failed ASSERT leaves only this function; the calling test goes on and fails at its
        // next wait.
        ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->fileDialog() && sheet->fileDialog()->isVisible(); }));
        // Named for what it chooses, and opened among the user's documents (or at home), not
        // in the folder the program was started from.
        EXPECT_EQ(sheet->fileDialog()->windowTitle(), QStringLiteral("选择课件"));
        EXPECT_EQ(sheet->fileDialog()->directory().absolutePath(), QDir(FileChoiceFolder::documents()).absolutePath());
        sheet->fileDialog()->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The cast makes it callable,
        // and as it is virtual, the file dialog's own version still runs.
        static_cast<QDialog *>(sheet->fileDialog())->accept();
    }

    QWidget window;
    ZebCourseResourceManager resources{course()};
    // Becomes null by itself when the sheet is deleted, which the tests take as the sign that it
    // has closed.
    QPointer<ZebResourseAddViewController> sheet;
};

} // namespace

TEST_F(MaterialSheet, ListsTheFirstFiftyMaterialsOfTheLibrary)
{
    // The fake sends all 60 whatever limit was asked for, so 50 rows mean that the sheet also cuts
    // the answer itself.
    service.setAnswer(kItems, answerWith(QJsonValue(records(60))));
    open();
    EXPECT_FALSE(sheet->uploadPdfButton()->isEnabled()) << "until the list answers";
    EXPECT_TRUE(sheet->isLoading());
    ASSERT_TRUE(listed(50));
    EXPECT_TRUE(sheet->uploadPdfButton()->isEnabled());
    const QJsonObject v = service.requests(kItems).first().envelope.value("v").toObject();
    // The ids travel as texts, and "0" is sent even though the course has a room of its own.
    EXPECT_EQ(v.value("roomID").toString(), "0");
    EXPECT_EQ(v.value("courseID").toString(), "0");
    EXPECT_EQ(v.value("start").toInt(), 0);
    EXPECT_EQ(v.value("limit").toInt(), 50);
    const auto rows = sheet->rows();
    EXPECT_EQ(rows[0]->titleLabel()->text(), "material-1.pdf");
    EXPECT_EQ(rows[49]->titleLabel()->text(), "material-50.pdf");
    EXPECT_EQ(rows[0]->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(rows[0]->radioButton()->isEnabled());
    EXPECT_TRUE(rows[0]->hoverEnabled());

    // The chosen radio stays on the same material across a reload.
    QTest::mouseClick(rows[3]->radioButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->selectResource().has_value());
    EXPECT_EQ(sheet->selectResource()->fileID(), 5004);
    // The new list puts a material in front and keeps materials 1 to 10, so material 4 moves from
    // index 3 to index 4. A selection kept by index would now point at material 3.
    service.setAnswer(kItems, answerWith(QJsonValue(join(record(99, "new.pdf"), records(10)))));
    sheet->loadMaterials();
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->rows().size() == 11; }));
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(sheet->rows()[i]->radioButton()->isChecked(), i == 4) << i;
}

TEST_F(MaterialSheet, AListThatTimesOutKeepsTheUploadButtonOff)
{
    auto timings = WebSocketTestKit::fastTimings();
    // Shortened before open(), so that the list request runs into the time-out quickly.
    timings.requestTimeoutMs = 300;
    ZNWebSocketMgr::standard().setTimings(timings);
    Answer none;
    // The service receives the request but stays silent, which leads to the time-out path and not
    // to a refusal.
    none.noAnswer = true;
    service.setAnswer(kItems, none);
    open();
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastTexts(sheet).contains("无法拉取素材列表，请检查网络"); }));
    EXPECT_FALSE(sheet->isLoading());
    // Loading has ended, yet the button stays off: it needs a list that was really received, not
    // merely a finished request.
    EXPECT_FALSE(sheet->uploadPdfButton()->isEnabled());
    EXPECT_TRUE(sheet->rows().isEmpty());
}

TEST_F(MaterialSheet, AFileNamedLikeAListedMaterialIsNotUploaded)
{
    open();
    ASSERT_TRUE(listed(3));
    choose(pdf("material-2.pdf"));
    // The file name is compared with the listed titles, and the toast says that the material
    // already exists.
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastTexts(sheet).contains("素材《material-2.pdf》已存在。"); }));
    // No task may remain for the refused file, and the button is usable again for another choice.
    EXPECT_TRUE(ZebResourceUploadManager::shared().tasks().isEmpty());
    EXPECT_TRUE(sheet->uploadPdfButton()->isEnabled());
    EXPECT_EQ(sheet->rows().size(), 3);
}

TEST_F(MaterialSheet, DeletesTheConfirmedMaterialEvenWhenTheListChangedMeanwhile)
{
    // Ids start at 11, so neither a row index nor a position can pass for an id in the delete
    // request.
    service.setAnswer(kItems, answerWith(QJsonValue(records(3, 11))));
    open();
    ASSERT_TRUE(listed(3));
    // No to the question: nothing is sent.
    sheet->rows()[0]->deleteButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([] { return alertButton("取消") != nullptr; }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), "删除素材");
    alertButton("取消")->click();
    // A count of 0 means something only once anything sent by mistake has had the chance to reach
    // the service.
    ASSERT_TRUE(WebSocketTestKit::flushed());
    EXPECT_EQ(service.requestCount(kDelete), 0);

    // Yes, after the list gained a material in front while the question was up.
    sheet->rows()[1]->deleteButton()->click(); // material 12
    ASSERT_TRUE(TestEnv::waitFor([] {
        return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible();
    }));
    // The list becomes 30, 11, 12, 13. Material 12 moves from index 1 to index 2 while the
    // question is open, and index 1 now holds material 11, so a delete that remembered the index
    // would hit the wrong one.
    service.setAnswer(kItems, answerWith(QJsonValue(join(record(30, "front.pdf"), records(3, 11)))));
    sheet->loadMaterials();
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->rows().size() == 4; }));
    // The delete is left unanswered at first, which makes the state between request and agreement
    // visible. The test sends the agreement by hand further down.
    Answer held;
    held.noAnswer = true;
    service.setAnswer(kDelete, held);
    alertButton("删除")->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kDelete) == 1; }));
    EXPECT_EQ(service.requests(kDelete).first().envelope.value("v").toObject().value("id").toInteger(), 12);
    EXPECT_EQ(sheet->resources().size(), 4) << "removed only once the service agreed";
    service.answer(service.requests(kDelete).first(), answerWith(QJsonValue()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->rows().size() == 3; }));
    QStringList titles;
    for (const auto &r : sheet->resources())
        titles.append(r.title());
    EXPECT_EQ(titles, (QStringList{"front.pdf", "material-11.pdf", "material-13.pdf"}));

    // A refused delete changes nothing.
    service.setAnswer(kDelete, answerWith(QJsonValue(), 1));
    sheet->rows()[0]->deleteButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([] { return alertButton("删除") != nullptr; }));
    alertButton("删除")->click();
    // The count includes the delete that succeeded above, so the refused one is the second.
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kDelete) == 2; }));
    ASSERT_TRUE(WebSocketTestKit::flushed()); // the refusal has been handled
    EXPECT_EQ(sheet->resources().size(), 3);
}

TEST_F(MaterialSheet, FinishAddsTheChosenMaterialToTheCourseOnce)
{
    // Nothing chosen: closes, adds nothing.
    open();
    ASSERT_TRUE(listed(3));
    QList<std::shared_ptr<ZebWhiteBoardResource>> added;
    QObject::connect(sheet, &ZebResourseAddViewController::resourceAdded, &window,
                     [&](const auto &r) { added.append(r); });
    QTest::mouseClick(sheet->finishButton(), Qt::LeftButton);
    // Closing also deletes the sheet, and that happens through the event loop, hence the wait.
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet.isNull(); }));
    EXPECT_TRUE(added.isEmpty());
    // The store holds one entry before anything is added. A size of 1 therefore means that nothing
    // came in, and index 1 is where the first added material goes.
    EXPECT_EQ(resources.resources().size(), 1);

    // Cancel after a choice: nothing either.
    open();
    ASSERT_TRUE(listed(3));
    QTest::mouseClick(sheet->rows()[1]->radioButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet.isNull(); }));
    EXPECT_EQ(resources.resources().size(), 1);

    // The second round chooses the same material in a new sheet. The store stays at two entries,
    // but the signal is still sent, so `added` grows to 2.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        open();
        ASSERT_TRUE(listed(3));
        QObject::connect(sheet, &ZebResourseAddViewController::resourceAdded, &window,
                         [&](const auto &r) { added.append(r); });
        QTest::mouseClick(sheet->rows()[1]->radioButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->finishButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] { return sheet.isNull(); }));
        ASSERT_EQ(resources.resources().size(), 2) << "no duplicate";
        ASSERT_EQ(added.size(), round + 1);
        // Compares pointers, not contents: in the second round, too, the signal must carry the
        // entry already stored and not an equal copy.
        EXPECT_EQ(added.last(), resources.resources()[1]) << "the store's own entry";
        EXPECT_EQ(added.last()->fileID(), 5002);
    }
}

TEST_F(MaterialSheet, AnUploadRowFollowsItsUploadThroughFailureAndRetry)
{
    // The handler holds these locals by reference, so setting `refuse` to false later changes the
    // very next answer.
    int credentialRequests = 0;
    bool refuse = true;
    service.setHandler(kCredentials, [&](const FakeCourseService::Request &) -> std::optional<Answer> {
        const int n = ++credentialRequests;
        if (refuse)
            return answerWith(QJsonObject(), 1);
        // The last argument holds the answer back, so the row is still uploading when it is
        // examined right after the retry.
        return answerWith(target(QStringLiteral("k%1").arg(n), 1000 + n), 0, 400);
    });
    service.setAnswer(kRegister, answerWith(QJsonObject()));
    open();
    ASSERT_TRUE(listed(3));
    choose(pdf("fresh.pdf"));
    EXPECT_FALSE(sheet->uploadPdfButton()->isEnabled()) << "while the PDF is prepared";
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->rows().size() == 4; }, 60000));
    // The upload's row stands above the three listed ones. Its radio is off because the upload is
    // not a material that could be chosen yet.
    ZebResourceEditCollectionItem *row = sheet->rows()[0];
    EXPECT_EQ(row->titleLabel()->text(), "fresh.pdf");
    EXPECT_FALSE(row->radioButton()->isEnabled());
    EXPECT_FALSE(row->hoverEnabled());

    // Four refusals stop the upload: a red row with retry and delete, and a toast.
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastTexts(sheet).contains("《fresh.pdf》上传失败，请重试。"); }, 60000));
    EXPECT_TRUE(sheet->uploadPdfButton()->isEnabled());
    // Taken from the sheet again, since the event loop ran during the wait and the earlier pointer
    // is not relied on.
    row = sheet->rows()[0];
    EXPECT_EQ(row->titleColor(), QColor("#F56C6C"));
    EXPECT_FALSE(row->uploadButton()->isHidden());
    EXPECT_FALSE(row->deleteButton()->isHidden());
    EXPECT_FALSE(row->typeImageView()->isHidden());
    EXPECT_FALSE(row->typeImageView()->pixmap().isNull());
    EXPECT_TRUE(row->uploadProgressView()->isHidden());
    EXPECT_FALSE(row->isSpinning());

    // Retry goes on; the row is busy again and shows the progress.
    refuse = false;
    row->uploadButton()->click();
    // Checked without waiting: the row has to switch to its busy look within the click itself.
    EXPECT_TRUE(row->isSpinning());
    EXPECT_TRUE(row->uploadButton()->isHidden());
    EXPECT_EQ(row->titleColor(), QColor("#303033"));
    EXPECT_FALSE(row->uploadProgressView()->isHidden());
    // Keeps a picture of the uploading state; nothing is checked on it.
    sheet->grab().save(TestEnv::artifactsDir() + "/material_sheet_uploading.png");

    // Done: a success toast and the list is asked for again.
    service.setAnswer(kItems, answerWith(QJsonValue(join(record(77, "fresh.pdf"), records(3)))));
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastTexts(sheet).contains("《fresh.pdf》上传成功。"); }, 60000));
    ASSERT_TRUE(listed(4));
    EXPECT_EQ(sheet->rows()[0]->titleLabel()->text(), "fresh.pdf");
    // The row is now an ordinary listed material, so it can be chosen, unlike the upload row that
    // stood in its place.
    EXPECT_TRUE(sheet->rows()[0]->radioButton()->isEnabled());
    // One request came from opening the sheet and one from the finished upload; the failure and
    // the retry caused none.
    EXPECT_EQ(service.requestCount(kItems), 2);
}

TEST_F(MaterialSheet, AnUnreadablePdfIsDroppedWithAnAlert)
{
    open();
    ASSERT_TRUE(listed(3));
    // The file starts like a PDF but holds no document, so it can be chosen and fails only when it
    // is opened.
    const QString path = writeFile("broken.pdf", "%PDF-1.4 not really");
    choose(path);
    ASSERT_TRUE(TestEnv::waitFor([] { return alertButton("了解") != nullptr; }, 60000));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), "PDF打开失败");
    EXPECT_TRUE(sheet->uploadPdfButton()->isEnabled());
    // Neither a row nor a task remains, unlike after a failed upload, whose row stays for a retry.
    EXPECT_EQ(sheet->rows().size(), 3);
    EXPECT_TRUE(ZebResourceUploadManager::shared().tasks().isEmpty());
    alertButton("了解")->click();
}

TEST(MaterialRow, ProgressIsShownInWholePercentCappedAt100)
{
    ZebResourceEditCollectionItem row;
    struct Case {
        double percent;
        const char *label;
        double bar;
    };
    // The label cuts to whole percent while the bar keeps the fraction: 37.9 shows "37%" with the
    // bar at 37.9. Above 100 both are capped, so 120 gives "100%" and 100.
    const Case cases[] = {{0, "0%", 0}, {37.9, "37%", 37.9}, {100, "100%", 100}, {120, "100%", 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        row.setUploadProgress(c.percent);
        EXPECT_FALSE(row.uploadProgressView()->isHidden());
        EXPECT_EQ(row.uploadProgressLabel()->text(), QString::fromLatin1(c.label));
        EXPECT_DOUBLE_EQ(row.uploadProgressIndicator()->doubleValue(), c.bar);
    }
}

TEST(MaterialRow, AReusedRowIgnoresItsFormerUpload)
{
    auto former = std::make_shared<ZebResourceUploadObject>();
    auto current = std::make_shared<ZebResourceUploadObject>();
    ZebResourceEditCollectionItem row;
    RowListener listener;
    row.setDelegate(&listener);
    // The listener gets this index back with the result, which tells it which row has finished.
    row.setIndex(2);
    row.setUploader(former);
    row.uploadProgress(former.get(), 10);
    EXPECT_EQ(row.uploadProgressLabel()->text(), "10%");
    // Taking a new upload also has to let go of the former one, so that it no longer reports to
    // this row.
    row.setUploader(current);
    EXPECT_EQ(current->delegate(), &row);
    EXPECT_NE(former->delegate(), &row);
    row.uploadProgress(current.get(), 30);
    // Late calls from the former upload are told apart by the pointer they pass: its 90 must not
    // replace the 30, and its finish must not reach the listener.
    row.uploadProgress(former.get(), 90);
    row.uploadFinished(former.get(), true);
    EXPECT_EQ(row.uploadProgressLabel()->text(), "30%");
    EXPECT_TRUE(listener.finished.isEmpty());
    // Comes from the current upload, so it is the one result passed on, with index 2 and a
    // failure.
    row.uploadFinished(current.get(), false);
    ASSERT_EQ(listener.finished.size(), 1);
    EXPECT_EQ(std::get<0>(listener.finished[0]), 2);
    EXPECT_FALSE(std::get<2>(listener.finished[0]));
    // An upload that was never prepared cannot be retried, only dropped.
    row.uploadButton()->click();
    // The click starts nothing, so the row must not look busy, and delete stays on offer.
    EXPECT_FALSE(row.isSpinning());
    EXPECT_FALSE(row.deleteButton()->isHidden());
}
