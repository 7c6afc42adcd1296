// The recorded course form with the real course cache, real picture files in a temporary
// download folder and the real crop panel; only the file chooser is replaced.

#include "AuthoringTestKit.h"
#include "../../ZebNetwork/WebSocketTestKit.h"

#include "TestEnv.h"
#include "Course/ZNCourseManager.h"
#include "Authoring/ZebCourseEditDelegate.h"
#include "Authoring/ZebCreateRecordViewController.h"
#include "Authoring/ZebImageCropPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using AuthoringTestKit::photoLikeImage;

// Notification name under which the first test counts reload requests after a draft is stored.
const QString kReloadRecord = QStringLiteral("msg.main.record.should.reload.data");

// What the form told its presenter.
class Presenter : public QObject, public ZebCourseEditDelegate
{
public:
    // One delegate call as it arrived. The test cases compare these records rather than reacting
    // inside the callback.
    struct Call {
        ZebCourseModelPtr course;
        bool isLocal = false;
        bool isCreate = true;
        bool formVisible = true;
    };
    // Samples the form's visibility at the moment of the call, because that is the only time the
    // order of closing and telling can be seen. A form already destroyed counts as not visible.
    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override
    {
        calls.append({course, isLocal, isCreate, form && form->isVisible()});
    }
    // Set by open() once the form exists. QPointer turns null when the form is deleted, so the
    // visibility check above never touches a dead widget.
    QPointer<QWidget> form;
    QList<Call> calls;
};

// A single-colour 16:9 picture, so one pixel from the middle of a saved cover tells which source
// picture it came from.
QImage filled(const QColor &colour)
{
    QImage image(960, 540, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Each test gets its own course cache, installed as the global instance, and a form opened over a
// shown main window. The file chooser is a lambda that answers with nextPicture, and the crop
// panel is caught through the form's cropPanelOpened signal. Tests drive both with cropCover() and
// read the outcome from presenter.calls, the cache and the files on disk.
class RecordForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cache = std::make_unique<ZNCourseManager>();
        ZNCourseManager::setInstance(cache.get());
        cache->reload();
        dependencies.timings = {200, 100};
        // The path is copied when the chooser is asked, so changing nextPicture afterwards does
        // not alter an answer already queued. An empty nextPicture plays the user who closes the
        // dialog without choosing.
        dependencies.chooseFile = [this](QWidget *, std::function<void(const QString &)> chosen) {
            ++choices;
            const QString path = nextPicture;
            // Answers later, as a file dialog does.
            QMetaObject::invokeMethod(qApp, [chosen, path] { chosen(path); }, Qt::QueuedConnection);
        };
        window.resize(1000, 700);
        window.show();
    }

    // The order matters: the form goes first, while the cache is still there, then the cache's
    // workers finish, and the global instance is cleared before the object behind it is destroyed.
    void TearDown() override
    {
        if (form)
            delete form.data();
        cache->waitForWorkers();
        ZNCourseManager::setInstance(nullptr);
        cache.reset();
    }

    // Opens the form for a course and keeps it in a QPointer, since the form deletes itself after
    // closing. The same presenter object is passed twice because it is both a QObject and the
    // delegate. Connecting after present() loses no signal, as a crop panel appears only after a
    // later click on the cover.
    ZebCreateRecordViewController *open(const ZebCourseModelPtr &course)
    {
        form = ZebCreateRecordViewController::present(&window, course, &presenter, &presenter, dependencies);
        presenter.form = form.data();
        QObject::connect(form, &ZebCreateRecordViewController::cropPanelOpened, &window,
                         [this](QDialog *panel) { cropPanel = qobject_cast<ZebImageCropPanel *>(panel); });
        return form;
    }

    // A picture file the chooser hands out next.
    QString pictureFile(const QString &name, const QImage &image)
    {
        const QString path = QDir(TestEnv::dataDir()).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Chooses `path` by clicking the cover and confirms the crop; false when no crop panel came.
    bool cropCover(const QString &path, bool confirm = true)
    {
        // Must be set before the click, because the chooser reads it as soon as it is asked.
        nextPicture = path;
        // Forgets the panel of an earlier crop, which would otherwise end the wait below at once
        // and be confirmed in place of the new one.
        cropPanel = nullptr;
        QTest::mouseClick(form->coverImageView(), Qt::LeftButton);
        if (!TestEnv::waitFor([&] { return cropPanel != nullptr; }, 10000))
            return false;
        if (confirm)
            cropPanel->onConfirm();
        else
            cropPanel->onCancel();
        return true;
    }

    // Where a course's cover belongs: room id 42 gives Picture/42.jpg under the download folder.
    // It only builds the path and creates nothing.
    static QString coverFile(qint64 roomID)
    {
        return QDir(TestEnv::downloadDir()).filePath(QStringLiteral("Picture/%1.jpg").arg(roomID));
    }

    // An unreadable or absent file gives an invalid colour whose channels read 0, so the checks
    // for a channel above 200 fail instead of passing by accident.
    static QColor centreOf(const QString &path)
    {
        const QImage image(path);
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    QMainWindow window;
    ZebCreateRecordViewController::Dependencies dependencies;
    std::unique_ptr<ZNCourseManager> cache;
    Presenter presenter;
    QPointer<ZebCreateRecordViewController> form;
    QPointer<ZebImageCropPanel> cropPanel;
    QString nextPicture;
    // Counts how often the chooser was asked. When the user gives up, this is the only sign that
    // the click arrived.
    int choices = 0;
};

TEST_F(RecordForm, ANameOnlyDraftIsStoredWithItsSpacesAndNoCoverFile)
{
    WebSocketTestKit::NotificationRecorder reloads({kReloadRecord});
    // The draft is not in the cache's list yet; it gets there only when the form is finished.
    const ZebCourseModelPtr draft = cache->createLocalCourse();
    open(draft);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("创建录播课"));
    EXPECT_TRUE(form->nameTextField()->text().isEmpty());
    EXPECT_FALSE(form->coverImageView()->pixmap().isNull()); // the "no cover" picture
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);

    // Spaces in front, doubled inside and at the end: trimming or collapsing any of them would
    // make the comparison with the stored title fail.
    const QString name = QStringLiteral("  物理  实验 ");
    // insert() puts the text in at the cursor and is subject to the field's validator, so a field
    // refusing spaces would show up here.
    form->nameTextField()->insert(name);
    form->teacherTextField()->insert(QStringLiteral("王老师"));
    form->finishButton()->click();

    // No wait is needed: without a new cover the presenter is told during the click itself. The
    // tests with a cropped cover wait for the call.
    ASSERT_EQ(presenter.calls.size(), 1);
    const Presenter::Call call = presenter.calls.first();
    EXPECT_FALSE(call.formVisible); // told after closing
    EXPECT_TRUE(call.isLocal);
    EXPECT_FALSE(call.isCreate);
    ASSERT_TRUE(call.course);
    // The presenter gets another object than the draft it passed in, which is why the draft's
    // title can still be empty further down.
    EXPECT_NE(call.course, draft);
    EXPECT_EQ(reloads.count(kReloadRecord), 1);

    const ZebCourseModelPtr stored = cache->getLocalCourseWithRoomID(draft->roomID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, name);
    EXPECT_EQ(stored->teacher, QStringLiteral("王老师"));
    EXPECT_TRUE(stored->coverUrl.isEmpty());
    EXPECT_GT(stored->updatetime, 0);
    EXPECT_EQ(cache->getLocalCourseCount(), 1);
    // The presenter's own object is not the one edited.
    EXPECT_TRUE(draft->title.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(coverFile(draft->roomID)));
    // The form is destroyed later by the event loop, not within the click.
    EXPECT_TRUE(TestEnv::waitFor([&] { return form.isNull(); }));

    // The stored draft survives a fresh cache reading the files.
    cache->waitForWorkers();
    // A second cache with nothing in memory, so whatever it finds after reload() came from disk.
    // It is not installed as the global instance.
    ZNCourseManager reread;
    reread.reload();
    ASSERT_TRUE(reread.getLocalCourseWithRoomID(draft->roomID));
    EXPECT_EQ(reread.getLocalCourseWithRoomID(draft->roomID)->title, name);
}

TEST_F(RecordForm, ANameMissingOrOfSpacesOnlyIsRefusedAndTheTipClears)
{
    const struct {
        QString typed;
        QString message;
    } cases[] = {
        {QString(), ZebCreateRecordViewController::kEmptyNameMessage},
        {QStringLiteral("   "), ZebCreateRecordViewController::kBlankNameMessage},
    };
    open(cache->createLocalCourse());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Both cases use the same open form, since a refusal must leave it open, tell the presenter
    // nothing and store nothing.
    for (const auto &c : cases) {
        form->nameTextField()->setText(c.typed);
        form->finishButton()->click();
        EXPECT_EQ(form->nameTipLabel()->text(), c.message) << qPrintable(c.typed);
        EXPECT_TRUE(form->nameTextField()->styleSheet().contains(QStringLiteral("#FF2600")));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(presenter.calls.isEmpty());
        EXPECT_EQ(cache->getLocalCourseCount(), 0);
        // The message goes away by itself after a while. Waiting for it also brings the form back
        // to its starting state before the next case.
        ASSERT_TRUE(TestEnv::waitFor([&] { return form->nameTipLabel()->text().isEmpty(); }));
        EXPECT_FALSE(form->nameTextField()->styleSheet().contains(QStringLiteral("#FF2600")));
    }
}

TEST_F(RecordForm, ACroppedCoverIsWrittenOnlyOnFinishAndNeverOnCancel)
{
    // Both rounds are the same up to the last button, so any difference in files, cache or
    // presenter comes from finishing or cancelling.
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finish" : "cancel");
        presenter.calls.clear();
        const ZebCourseModelPtr draft = cache->createLocalCourse();
        open(draft);
        form->nameTextField()->setText(QStringLiteral("化学"));
        ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("photo.png"), photoLikeImage(1280, 720))));
        // The 1280x720 source is scaled down to the cover size of 736x414; both are 16:9.
        EXPECT_EQ(form->coverImage().size(), QSize(736, 414));
        // The address is settled at crop time from the room id, before the file it points to
        // exists.
        const QString expected = QUrl::fromLocalFile(coverFile(draft->roomID)).toString();
        EXPECT_EQ(form->coverURL(), expected);
        EXPECT_TRUE(form->coverURL().startsWith(QStringLiteral("file://")));
        // Cropping creates the folder but not the file; the next check holds the second half of
        // that rule.
        EXPECT_TRUE(QFileInfo(QDir(TestEnv::downloadDir()).filePath(QStringLiteral("Picture"))).isDir());
        EXPECT_FALSE(QFileInfo::exists(coverFile(draft->roomID)));
        EXPECT_TRUE(draft->coverUrl.isEmpty());

        if (finish)
            form->finishButton()->click();
        else
            form->cancelButton()->click();
        // The call may come after the click returns, so it is waited for. Once it has come, the
        // cover file must already be complete, as it is read straight away below.
        ASSERT_TRUE(TestEnv::waitFor([&] { return !presenter.calls.isEmpty(); }));
        ASSERT_EQ(presenter.calls.size(), 1);
        EXPECT_TRUE(presenter.calls.first().isLocal);
        if (finish) {
            const QImage written(coverFile(draft->roomID));
            EXPECT_EQ(written.size(), QSize(736, 414));
            ASSERT_TRUE(presenter.calls.first().course);
            EXPECT_EQ(presenter.calls.first().course->coverUrl, expected);
            ASSERT_TRUE(cache->getLocalCourseWithRoomID(draft->roomID));
            EXPECT_EQ(cache->getLocalCourseWithRoomID(draft->roomID)->coverUrl, expected);
        } else {
            // A null course is how the presenter learns of a cancel.
            EXPECT_FALSE(presenter.calls.first().course);
            EXPECT_FALSE(QFileInfo::exists(coverFile(draft->roomID)));
            EXPECT_FALSE(cache->getLocalCourseWithRoomID(draft->roomID));
        }
        EXPECT_TRUE(draft->coverUrl.isEmpty());
        ASSERT_TRUE(TestEnv::waitFor([&] { return form.isNull(); }));
    }
}

TEST_F(RecordForm, ACoverIsKeptWhenTheDownloadsFolderDoesNotExistYet)
{
    const QString downloads = TestEnv::downloadDir();
    // Removes the whole download folder, so finishing has to bring back both it and the Picture
    // folder inside it.
    ASSERT_TRUE(QDir(downloads).removeRecursively());
    const ZebCourseModelPtr draft = cache->createLocalCourse();
    open(draft);
    form->nameTextField()->setText(QStringLiteral("物理"));
    ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("fresh.png"), photoLikeImage(1280, 720))));
    form->finishButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !presenter.calls.isEmpty(); }));
    EXPECT_EQ(QImage(coverFile(draft->roomID)).size(), QSize(736, 414));
    ASSERT_TRUE(presenter.calls.first().course);
    EXPECT_EQ(presenter.calls.first().course->coverUrl, QUrl::fromLocalFile(coverFile(draft->roomID)).toString());
    // Leaves the folder in place for later tests; mkpath also succeeds when it already exists.
    QDir().mkpath(downloads);
}

TEST_F(RecordForm, EditingKeepsTheCoverOrRewritesItWithTheLastCrop)
{
    // Two drafts, the older one second in the list, with a cover file of its own.
    auto older = cache->createLocalCourse();
    older->title = QStringLiteral("旧课");
    older->teacher = QStringLiteral("李老师");
    older->zeb_intro = QStringLiteral("简介");
    ASSERT_TRUE(QDir(TestEnv::downloadDir()).mkpath(QStringLiteral("Picture")));
    // The old cover is green and the later crops are red and blue, so the middle pixel tells the
    // three apart.
    ASSERT_TRUE(filled(Qt::green).save(coverFile(older->roomID), "JPEG"));
    older->coverUrl = QUrl::fromLocalFile(coverFile(older->roomID)).toString();
    ASSERT_TRUE(cache->addLocalCourse(older));
    auto newer = cache->createLocalCourse();
    newer->title = QStringLiteral("新课");
    ASSERT_TRUE(cache->addLocalCourse(newer));
    // New drafts go to the front: after both additions the list is newer, older, so index 1 is the
    // older one.
    const ZebCourseModelPtr edited = cache->getLocalCourseWithIndex(1);
    ASSERT_TRUE(edited);
    // Taken before the form opens, to show afterwards that saving without a new cover did not
    // touch the file.
    const QDateTime before = QFileInfo(coverFile(older->roomID)).lastModified();

    // Without a new cover: the old address stays and no file is written.
    open(edited);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("编辑录播课"));
    EXPECT_EQ(form->nameTextField()->text(), QStringLiteral("旧课"));
    EXPECT_EQ(form->teacherTextField()->text(), QStringLiteral("李老师"));
    EXPECT_EQ(form->introTextField()->text(), QStringLiteral("简介"));
    form->nameTextField()->setText(QStringLiteral("旧课（改）"));
    form->finishButton()->click();
    ASSERT_EQ(presenter.calls.size(), 1);
    EXPECT_EQ(cache->getLocalCourseWithIndex(1)->title, QStringLiteral("旧课（改）"));
    EXPECT_EQ(cache->getLocalCourseWithIndex(1)->coverUrl, older->coverUrl);
    EXPECT_EQ(cache->getLocalCourseCount(), 2);
    EXPECT_EQ(QFileInfo(coverFile(older->roomID)).lastModified(), before);
    EXPECT_EQ(edited->title, QStringLiteral("旧课")); // the cache's snapshot is not edited
    ASSERT_TRUE(TestEnv::waitFor([&] { return form.isNull(); }));

    // Two crops: the path of the first, the picture of the last.
    open(cache->getLocalCourseWithIndex(1));
    // The list is asked again for index 1 above because the first edit replaced the stored title.
    ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("red.png"), filled(Qt::red))));
    const QString fixed = form->coverURL();
    ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("blue.png"), filled(Qt::blue))));
    EXPECT_EQ(form->coverURL(), fixed);
    // JPEG is lossy, so colours are compared with limits rather than exact values.
    EXPECT_GT(centreOf(coverFile(older->roomID)).green(), 200); // cropping wrote nothing yet
    form->finishButton()->click();
    // The calls were not cleared, so the first edit accounts for one and this one makes two.
    ASSERT_TRUE(TestEnv::waitFor([&] { return presenter.calls.size() == 2; }));
    const QColor centre = centreOf(coverFile(older->roomID));
    // A leftover red crop would fail the red and blue checks, and the untouched old cover the
    // green and blue ones.
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 60);
    EXPECT_LT(centre.green(), 60);
    EXPECT_EQ(cache->getLocalCourseWithIndex(1)->roomID, older->roomID); // its place is kept
}

TEST_F(RecordForm, CoverChoicesThatEndEarlyChangeNothing)
{
    const QString unreadable = QDir(TestEnv::dataDir()).filePath(QStringLiteral("broken.png"));
    {
        // The inner scope closes the file, so its bytes are on disk before the form tries to read
        // it.
        QFile file(unreadable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    enum class Ends { givenUp, unreadable, cropCancelled };
    for (const Ends ends : {Ends::givenUp, Ends::unreadable, Ends::cropCancelled}) {
        SCOPED_TRACE(int(ends));
        presenter.calls.clear();
        const ZebCourseModelPtr draft = cache->createLocalCourse();
        open(draft);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // The picture shown before any choice; it must be the same pixel for pixel after the
        // choice ends early.
        const QImage shown = form->coverImageView()->pixmap().toImage();
        bool reported = false;
        // The lambda refers to a variable of this round. That holds because the round ends only
        // after the form, and with it the connection, is gone.
        QObject::connect(form, &ZebCreateRecordViewController::coverUnreadable, &window, [&] { reported = true; });
        const int choicesBefore = choices;
        switch (ends) {
        case Ends::givenUp:
            nextPicture.clear();
            QTest::mouseClick(form->coverImageView(), Qt::LeftButton);
            ASSERT_TRUE(TestEnv::waitFor([&] { return choices == choicesBefore + 1; }));
            // The counter rises before the queued answer is delivered, so the count alone proves
            // little. This gives the empty answer time to arrive before checking that no panel
            // opened.
            TestEnv::waitPast(100);
            EXPECT_FALSE(cropPanel);
            break;
        case Ends::unreadable:
            nextPicture = unreadable;
            QTest::mouseClick(form->coverImageView(), Qt::LeftButton);
            ASSERT_TRUE(TestEnv::waitFor([&] { return reported; }));
            break;
        case Ends::cropCancelled:
            ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("photo.png"), photoLikeImage(800, 600)), false));
            break;
        }
        EXPECT_TRUE(form->coverURL().isEmpty());
        EXPECT_TRUE(form->coverImage().isNull());
        EXPECT_EQ(form->coverImageView()->pixmap().toImage(), shown);
        form->nameTextField()->setText(QStringLiteral("课"));
        form->finishButton()->click();
        ASSERT_EQ(presenter.calls.size(), 1);
        EXPECT_TRUE(presenter.calls.first().course->coverUrl.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(coverFile(draft->roomID)));
        ASSERT_TRUE(TestEnv::waitFor([&] { return form.isNull(); }));
        // Keeps a panel from this round from being taken for one opened in the next.
        cropPanel = nullptr;
    }
}

// The cover file takes its name from the room id, so 0 and -7 give no usable name, and a Picture
// folder that is a link would lead the file elsewhere. In each case the course is still saved, but
// without a cover address.
TEST_F(RecordForm, ACoverIsNamedOnlyByAUsableRoomIdAndStaysInsideThePictureFolder)
{
    const QString outside = QDir(TestEnv::dataDir()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(outside));
    enum class Case { noRoomId, negativeRoomId, folderIsALink };
    for (const Case c : {Case::noRoomId, Case::negativeRoomId, Case::folderIsALink}) {
        SCOPED_TRACE(int(c));
        presenter.calls.clear();
        // Starts each case with an empty download folder, so a Picture folder or link from the
        // case before cannot affect it.
        QDir(TestEnv::downloadDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(TestEnv::downloadDir()));
        auto course = cache->createLocalCourse();
        if (c == Case::noRoomId)
            course->roomID = 0;
        else if (c == Case::negativeRoomId)
            course->roomID = -7;
        else
            ASSERT_TRUE(QFile::link(outside, QDir(TestEnv::downloadDir()).filePath(QStringLiteral("Picture"))));
        open(course);
        form->nameTextField()->setText(QStringLiteral("课"));
        ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("photo.png"), photoLikeImage(800, 450))));
        EXPECT_FALSE(form->coverImage().isNull()); // shown, but no place to write it
        EXPECT_TRUE(form->coverURL().isEmpty());
        form->finishButton()->click();
        ASSERT_TRUE(TestEnv::waitFor([&] { return presenter.calls.size() == 1; }));
        EXPECT_TRUE(presenter.calls.first().course->coverUrl.isEmpty());
        // Checked in each case; for the link it shows that nothing was written through to the
        // target.
        EXPECT_TRUE(QDir(outside).entryList(QDir::Files).isEmpty());
        const QDir pictures(QDir(TestEnv::downloadDir()).filePath(QStringLiteral("Picture")));
        // A folder that does not exist lists no files either, so this holds whether or not Picture
        // was created.
        EXPECT_TRUE(pictures.entryList(QDir::Files).isEmpty());
        ASSERT_TRUE(TestEnv::waitFor([&] { return form.isNull(); }));
        cropPanel = nullptr;
    }
}

TEST_F(RecordForm, ScreenshotWithACroppedCover)
{
    open(cache->createLocalCourse());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->nameTextField()->setText(QStringLiteral("高一物理：力与运动"));
    form->teacherTextField()->setText(QStringLiteral("王老师"));
    form->introTextField()->setText(QStringLiteral("从生活中的例子认识力"));
    ASSERT_TRUE(cropCover(pictureFile(QStringLiteral("photo.png"), photoLikeImage(1600, 900))));
    // Takes the focus away from the text fields, so no text cursor appears in the picture.
    form->finishButton()->setFocus();
    TestEnv::waitPast(0); // laid out
    EXPECT_TRUE(form->grab().save(TestEnv::artifactsDir() + QStringLiteral("/record_form.png")));
    // Closes through the cancel path, so the sample course is not stored.
    form->onCancel();
}

} // namespace
