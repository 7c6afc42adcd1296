#include "DamagedPlists.h"
#include "ReadOnlyFolder.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "Common/ZWBLog.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The course clock runs on a fake wall clock that each test moves by hand, and the store's
// 20-second rule reads the same fake time.
class PageStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        course = TestEnv::dataDir() + u"/course_9"_s;
        ZebWbVectorManager &clock = ZebWbVectorManager::shareManager();
        clock.setClock([this] { return wallSeconds; });
        clock.setUserID(u"42"_s);
        clock.setCourseCreateTs(wallSeconds - 100, wallSeconds, wallSeconds);
        clock.setIsRunning(true);
        ZWBToolManager::setToDefault();
        ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));
    }
    void TearDown() override
    {
        ZebWbVectorManager &clock = ZebWbVectorManager::shareManager();
        clock.setIsRunning(false);
        clock.setClock({});
        ZWBLog::setSink({});
    }

    std::unique_ptr<ZWBVectorStorage> newStore()
    {
        auto s = std::make_unique<ZWBVectorStorage>(
            course, [this] { return QDateTime::fromMSecsSinceEpoch(qint64(wallSeconds * 1000), QTimeZone::utc()); });
        return s;
    }
    static std::shared_ptr<ZebWbVecSwitchPage> page(qint64 wbid, quint64 cur, double ts = 0)
    {
        auto p = std::static_pointer_cast<ZebWbVecSwitchPage>(ZWBToolManager::genVectorWithType(12));
        p->WBID = wbid;
        p->curPage = cur;
        p->totalPage = 5;
        if (ts)
            p->ts = ts;
        return p;
    }
    // A store showing page 1_1 that records changes.
    std::unique_ptr<ZWBVectorStorage> openOnPage()
    {
        auto s = newStore();
        s->setIgnoreChanges(false);
        s->switchPage(page(1, 1));
        return s;
    }
    void tick(double seconds = 0.01) { wallSeconds += seconds; }

    static std::shared_ptr<ZebWbVecLine> penAt(double x, double y)
    {
        auto v = std::static_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::pencil));
        v->x = x;
        v->y = y;
        return v;
    }
    // A stroke as the board sends it: a pointer-down vector, then copies carrying only
    // their newest point.
    std::shared_ptr<ZebWbVecLine> drawStroke(ZWBVectorStorage &s, int drags)
    {
        auto down = penAt(0, 0);
        s.saveVector(down);
        for (int i = 1; i <= drags + 1; ++i) {
            tick();
            auto c = ZebWbBaseVector::copyOf(*down);
            c->path.reset();
            c->x = i * 0.001;
            c->y = -i * 0.001;
            c->ts = ZebWbVectorManager::shareManager().genTs();
            s.saveVector(c);
        }
        return down;
    }
    std::shared_ptr<ZebWbVecText> textAt(double x, const QString &text)
    {
        auto t = std::static_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text));
        t->x = x;
        t->text = text;
        return t;
    }
    static QStringList types(const ZebWbVectorList &list)
    {
        QStringList out;
        for (const auto &v : list)
            out << v->type;
        return out;
    }
    QString file(const QString &name) const { return course + u"/whiteBoard/"_s + name; }

    double wallSeconds = 1'700'000'000.0;
    QString course;
};

QList<QVariantMap> dictionaries(const ZebWbVectorList &list)
{
    QList<QVariantMap> out;
    for (const auto &v : list)
        out << v->toDictionary();
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(PageStore, NewStoreCreatesItsFolderAndIgnoresChanges)
{
    auto s = newStore();
    EXPECT_TRUE(QFileInfo(file({})).isDir());
    EXPECT_FALSE(s->latestPage());
    EXPECT_TRUE(s->ignoreChanges());
    // Shown, not recorded, and nothing saved while changes are ignored.
    const auto p = page(1, 1);
    EXPECT_TRUE(s->switchPage(p).isEmpty());
    s->saveVector(penAt(0.1, 0.1));
    s->saveFile(true);
    s->waitForWrites();
    EXPECT_FALSE(s->latestPage());
    EXPECT_FALSE(s->hasNewChange());
    EXPECT_FALSE(QFileInfo::exists(file(u"page.plist"_s)));
    EXPECT_FALSE(QFileInfo::exists(file(u"whole_1_1.plist"_s)));
    EXPECT_EQ(s->currentPage()->pageInfo(), u"1_1"_s);
    EXPECT_NE(s->currentPage().get(), p.get());
    EXPECT_TRUE(s->switchPage(page(1, 1)).isEmpty()) << "the current page again answers nothing";
}

TEST_F(PageStore, StreamedStrokeBecomesOneStrokeWithEveryPoint)
{
    auto s = openOnPage();
    const auto down = drawStroke(*s, 48);
    s->saveFile(true);
    s->waitForWrites();

    const ZebWbVectorList snap = s->snapWithPage(*page(1, 1));
    ASSERT_EQ(snap.size(), 1);
    const auto stroke = std::dynamic_pointer_cast<ZebWbVecLine>(snap.first());
    ASSERT_TRUE(stroke && stroke->path);
    ASSERT_EQ(stroke->path->size(), 50);
    EXPECT_EQ(stroke->path->at(49).at(0), 0.049);
    EXPECT_TRUE(std::is_sorted(stroke->path->cbegin(), stroke->path->cend(),
                               [](const ZebWbPathPoint &a, const ZebWbPathPoint &b) { return a.at(2) < b.at(2); }));
    // What the board handed over is left as it was.
    ASSERT_TRUE(down->path);
    EXPECT_EQ(down->path->size(), 1);

    const auto whole = PlistCodec::readFile(file(u"whole_1_1.plist"_s));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->toList().size(), 50);

    // A fresh store reads back what this one wrote.
    s.reset();
    auto fresh = newStore();
    ASSERT_TRUE(fresh->latestPage());
    EXPECT_EQ(fresh->latestPage()->pageInfo(), u"1_1"_s);
    EXPECT_TRUE(fresh->hasVectorsWithPage(*page(1, 1)));
    EXPECT_FALSE(fresh->hasVectorsWithPage(*page(1, 2)));
    const ZebWbVectorList reread = fresh->switchPage(page(1, 1));
    ASSERT_EQ(reread.size(), 1);
    const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(reread.first());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->path->size(), 50);
    EXPECT_TRUE(line->isEqual(*stroke));
}

TEST_F(PageStore, QuickClickAfterAStrokeIsNotMergedIntoIt)
{
    auto s = openOnPage();
    // Made within the same hundredth of a second: the clock does not move between them.
    auto stroke = penAt(0.1, 0.1);
    auto dot = penAt(0.3, 0.3);
    ASSERT_NE(stroke->ID, dot->ID);
    s->saveVector(stroke);
    s->saveVector(dot);
    EXPECT_EQ(s->snapWithPage(*page(1, 1)).size(), 2);
}

TEST_F(PageStore, RemoveClearAndTransientVectors)
{
    auto s = openOnPage();
    auto text = textAt(0.1, u"hi"_s);
    s->saveVector(text);
    tick();
    drawStroke(*s, 2);
    tick();
    auto remove = std::static_pointer_cast<ZebWbVecRemove>(ZWBToolManager::genVectorWithType(11));
    remove->rmID = text->ID;
    s->saveVector(remove);
    EXPECT_EQ(types(s->snapWithPage(*page(1, 1))), QStringList{u"line"_s});

    // A pointer stays only until the next vector arrives. Each move is a vector of its own
    // (the one saved before belongs to the store), and the log keeps every position.
    auto cursor = std::static_pointer_cast<ZebWbVecFile>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::cursor));
    cursor->x = 0.25;
    s->saveVector(cursor);
    auto moved = ZebWbBaseVector::copyOf(*cursor);
    moved->x = 0.5;
    moved->end = true;
    s->saveVector(moved);
    EXPECT_EQ(types(s->snapWithPage(*page(1, 1))), (QStringList{u"line"_s, u"cursor"_s}));
    tick();
    drawStroke(*s, 1);
    EXPECT_EQ(types(s->snapWithPage(*page(1, 1))), (QStringList{u"line"_s, u"line"_s}));

    auto clear = std::static_pointer_cast<ZebWbVecClear>(ZWBToolManager::genVectorWithType(10));
    s->saveVector(clear);
    EXPECT_TRUE(s->snapWithPage(*page(1, 1)).isEmpty());
    s->saveFile(true);
    s->waitForWrites();
    const QVariantList log = PlistCodec::readFile(file(u"whole_1_1.plist"_s))->toList();
    ASSERT_EQ(log.size(), 1 + 4 + 1 + 2 + 3 + 1);
    EXPECT_EQ(log.first().toMap().value(u"type"_s), u"text"_s);
    EXPECT_EQ(log.at(5).toMap().value(u"rmID"_s), text->ID);
    const ZebWbVectorList pointer = ZebWbBaseVector::vectorsWithArray(log.mid(6, 2));
    ASSERT_EQ(pointer.size(), 2);
    const auto *from = dynamic_cast<const ZebWbVecFile *>(pointer.at(0).get());
    const auto *to = dynamic_cast<const ZebWbVecFile *>(pointer.at(1).get());
    ASSERT_TRUE(from && to);
    EXPECT_EQ(std::make_pair(from->x, from->end), std::make_pair(0.25, false));
    EXPECT_EQ(std::make_pair(to->x, to->end), std::make_pair(0.5, true));
    EXPECT_EQ(log.last().toMap().value(u"type"_s), u"clear"_s);
    EXPECT_TRUE(PlistCodec::readFile(file(u"snap_1_1.plist"_s))->toList().isEmpty());
}

TEST_F(PageStore, EditedTextMovesToTheTopWithTheEditMerged)
{
    auto s = openOnPage();
    auto text = textAt(0.1, u"draft"_s);
    s->saveVector(text);
    tick();
    drawStroke(*s, 2);
    tick();
    drawStroke(*s, 2);

    auto edit = ZebWbBaseVector::copyOf(*text);
    edit->x = 0.2;
    edit->y = -0.1;
    edit->w = 0.3;
    edit->h = 0.15;
    edit->text = u"final"_s;
    edit->ts = ZebWbVectorManager::shareManager().genTs();
    s->saveVector(edit);

    ZebWbVectorList snap = s->snapWithPage(*page(1, 1));
    ASSERT_EQ(types(snap), (QStringList{u"line"_s, u"line"_s, u"text"_s}));
    auto shown = std::dynamic_pointer_cast<ZebWbVecText>(snap.last());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->ID, text->ID);
    EXPECT_EQ(shown->text, u"final"_s);
    EXPECT_EQ(shown->x, 0.2);
    EXPECT_EQ(shown->w, 0.3);
    EXPECT_EQ(text->text, u"draft"_s) << "the vector saved first is left as it was";

    // Editing the topmost entry merges it where it is.
    auto again = ZebWbBaseVector::copyOf(*shown);
    again->text = u"final!"_s;
    again->w = 0; // no size in this edit
    s->saveVector(again);
    snap = s->snapWithPage(*page(1, 1));
    ASSERT_EQ(types(snap), (QStringList{u"line"_s, u"line"_s, u"text"_s}));
    const auto merged = std::dynamic_pointer_cast<ZebWbVecText>(snap.last());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->text, u"final!"_s);
    EXPECT_EQ(merged->w, 0.3);
    EXPECT_EQ(shown->text, u"final"_s) << "the entry handed out before is left as it was";
}

TEST_F(PageStore, SwitchHistoryKeepsOneEntryPerMillisecond)
{
    const struct {
        double first, second;
        int kept;
    } cases[] = {{12.3456, 12.3459, 1}, {12.3456, 12.3466, 2}};
    for (const auto &c : cases) {
        ZWBVectorStorage::waitForClosedStores(); // a store that went writes what it held
        QDir(course).removeRecursively();
        {
            auto s = newStore();
            s->setIgnoreChanges(false);
            s->switchPage(page(1, 1, c.first));
            s->switchPage(page(1, 2, c.second));
            ASSERT_EQ(s->pageArray().size(), c.kept) << c.second;
            EXPECT_EQ(s->latestPage()->curPage, 2u);
        }
        auto fresh = newStore();
        EXPECT_EQ(fresh->pageArray().size(), c.kept) << c.second;
        EXPECT_EQ(fresh->latestPage()->ts, c.second);
    }
}

TEST_F(PageStore, AWriteHoldsThePageAsItWasWhenItWasDue)
{
    auto s = openOnPage();
    auto down = drawStroke(*s, 48); // 50 points
    s->saveFile(true);
    // The stroke goes on while the files are being written.
    for (int i = 0; i < 300; ++i) {
        tick();
        auto c = ZebWbBaseVector::copyOf(*down);
        c->path.reset();
        c->x = -i * 0.001;
        c->ts = ZebWbVectorManager::shareManager().genTs();
        s->saveVector(c);
    }
    s->waitForWrites();
    const QVariantList snap = PlistCodec::readFile(file(u"snap_1_1.plist"_s))->toList();
    ASSERT_EQ(snap.size(), 1);
    EXPECT_EQ(snap.first().toMap().value(u"path"_s).toList().size(), 50);
    const QVariantList whole = PlistCodec::readFile(file(u"whole_1_1.plist"_s))->toList();
    ASSERT_EQ(whole.size(), 50);
    // The log holds every vector as it came: the first one of the stroke with its one point.
    EXPECT_EQ(whole.first().toMap().value(u"path"_s).toList().size(), 1);
}

// Whatever the store merges into an entry, the vectors it was given and the lists it handed
// out stay as they were: a writer or a layer reading them on another thread never sees them
// change.
TEST_F(PageStore, MergingNeverChangesAVectorHandedInOrOut)
{
    struct Case {
        const char *name;
        std::function<ZebWbVectorPtr()> first;
        std::function<ZebWbVectorPtr(const ZebWbVectorPtr &)> update;
    };
    const Case cases[] = {
        {"a point added to a stroke", []() -> ZebWbVectorPtr { return penAt(0.1, 0.1); },
         [](const ZebWbVectorPtr &first) -> ZebWbVectorPtr {
             auto c = ZebWbBaseVector::copyOf(static_cast<const ZebWbVecLine &>(*first));
             c->path.reset();
             c->x = 0.2;
             c->ts = ZebWbVectorManager::shareManager().genTs();
             return c;
         }},
        {"a text edited", [this]() -> ZebWbVectorPtr { return textAt(0.1, u"before"_s); },
         [](const ZebWbVectorPtr &first) -> ZebWbVectorPtr {
             auto c = ZebWbBaseVector::copyOf(static_cast<const ZebWbVecText &>(*first));
             c->text = u"after"_s;
             c->x = 0.3;
             return c;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = openOnPage();
        const ZebWbVectorPtr first = c.first();
        s->saveVector(first);
        const QVariantMap given = first->toDictionary();
        const ZebWbVectorList shown = s->snapWithPage(*page(1, 1));
        ASSERT_EQ(shown.size(), 1);
        const QVariantMap handedOut = shown.first()->toDictionary();
        tick();
        const ZebWbVectorPtr update = c.update(first);
        s->saveVector(update);
        tick();
        s->saveVector(c.update(first)); // merged a second time, into the store's own copy
        EXPECT_EQ(first->toDictionary(), given);
        EXPECT_EQ(shown.first()->toDictionary(), handedOut);
        const ZebWbVectorList now = s->snapWithPage(*page(1, 1));
        ASSERT_EQ(now.size(), 1);
        EXPECT_NE(now.first()->toDictionary(), handedOut) << "the merge reached the picture";
        s->clear();
    }
}

// Long logs: a save holds exactly the entries received before it, in order, however the
// page grows while it is written, also where the log's length meets a multiple of its
// block size.
TEST_F(PageStore, ASaveOfALongLogHoldsExactlyTheEntriesBeforeIt)
{
    const auto texts = [](const QString &path) {
        QStringList out;
        for (const QVariant &entry : PlistCodec::readFile(path).value_or(QVariant()).toList())
            out << entry.toMap().value(u"text"_s).toString();
        return out;
    };
    const qsizetype block = ZWBVectorLog::kBlock;
    for (const qsizetype first : {block - 1, block, block + 1, 2 * block + 1}) {
        SCOPED_TRACE(first);
        auto s = openOnPage();
        QStringList expected;
        const auto add = [&](qsizetype count) {
            for (qsizetype i = 0; i < count; ++i) {
                tick();
                expected << QString::number(expected.size());
                s->saveVector(textAt(0, expected.constLast()));
            }
        };
        add(first);
        s->saveFile(true);
        const QStringList atFirstSave = expected;
        add(block + 3); // while the writer works
        s->waitForWrites();
        EXPECT_EQ(texts(file(u"whole_1_1.plist"_s)), atFirstSave);
        EXPECT_EQ(texts(file(u"snap_1_1.plist"_s)), atFirstSave);
        s->saveFile(true);
        s->waitForWrites();
        EXPECT_EQ(texts(file(u"whole_1_1.plist"_s)), expected);
        EXPECT_EQ(texts(file(u"snap_1_1.plist"_s)), expected);
        s->clear();
    }
}

TEST_F(PageStore, FilesAreWrittenOnlyAfterTwentySeconds)
{
    auto s = openOnPage(); // the last write (the store's creation) is "now"
    tick(20);
    s->saveVector(penAt(0.1, 0.1));
    s->waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(file(u"whole_1_1.plist"_s))) << "exactly 20 s is not enough";
    tick(0.5);
    s->saveVector(penAt(0.2, 0.2));
    s->waitForWrites();
    ASSERT_TRUE(QFileInfo::exists(file(u"whole_1_1.plist"_s)));
    EXPECT_EQ(PlistCodec::readFile(file(u"snap_1_1.plist"_s))->toList().size(), 2);

    // Each new change makes the page due again: the next save after 20 s writes it.
    tick(5);
    s->saveVector(penAt(0.3, 0.3));
    s->waitForWrites();
    EXPECT_EQ(PlistCodec::readFile(file(u"snap_1_1.plist"_s))->toList().size(), 2);
    tick(16);
    s->saveVector(penAt(0.4, 0.4));
    s->waitForWrites();
    EXPECT_EQ(PlistCodec::readFile(file(u"snap_1_1.plist"_s))->toList().size(), 4);

    // Switching away writes the page it leaves at once.
    tick(1);
    s->saveVector(penAt(0.5, 0.5));
    s->switchPage(page(1, 2));
    s->waitForWrites();
    EXPECT_EQ(PlistCodec::readFile(file(u"snap_1_1.plist"_s))->toList().size(), 5);
    EXPECT_EQ(s->switchPage(page(1, 1)).size(), 5) << "a page comes back from memory";
}

// A change the interval held back is written once the interval is up, with no further call:
// a program killed later loses nothing. The interval is the store's clock's.
TEST_F(PageStore, AHeldBackChangeIsWrittenWhenTheIntervalIsUp)
{
    auto s = std::make_unique<ZWBVectorStorage>(
        course, [this] { return QDateTime::fromMSecsSinceEpoch(qint64(wallSeconds * 1000), QTimeZone::utc()); },
        std::chrono::milliseconds(50));
    s->setIgnoreChanges(false);
    s->switchPage(page(1, 1));
    drawStroke(*s, 3);
    tick(0.06);
    EXPECT_TRUE(TestEnv::waitFor([&] {
        s->waitForWrites();
        const auto snap = PlistCodec::readFile(file(u"snap_1_1.plist"_s));
        return snap && snap->toList().size() == 1; // the stroke
    }));
    EXPECT_FALSE(s->hasNewChange());
}

// A store that goes writes what the interval still held back.
TEST_F(PageStore, AStoreThatGoesWritesWhatTheIntervalHeldBack)
{
    auto s = openOnPage();
    drawStroke(*s, 3);
    s.reset();
    ZWBVectorStorage::waitForClosedStores();
    EXPECT_EQ(types(newStore()->snapWithPage(*page(1, 1))), (QStringList{u"line"_s}));
}

namespace {

// What a write changes: an atomic write puts a new file (a new inode) in place.
struct FileStamp {
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

} // namespace

// Leaving a page writes it only when something was drawn on it since its last write, and
// then once: showing a page (the board stores its page vector each time) is not a change.
TEST_F(PageStore, LeavingAPageWritesItOnlyWhenItChangedAndThenOnce)
{
    const struct {
        const char *name;
        std::function<void(ZWBVectorStorage &)> onThePage;
        bool written;
    } cases[] = {
        {"nothing", [](ZWBVectorStorage &) {}, false},
        {"the page vector only", [](ZWBVectorStorage &s) { s.saveVector(s.currentPage()); }, false},
        {"a stroke", [this](ZWBVectorStorage &s) { drawStroke(s, 3); }, true},
        {"a text edit",
         [this](ZWBVectorStorage &s) {
             const auto edit = ZebWbBaseVector::copyOf(*std::static_pointer_cast<ZebWbVecText>(s.snapWithPage(*page(1, 1)).at(1)));
             ASSERT_EQ(edit->type, u"text"_s);
             edit->text = u"edited"_s;
             tick();
             s.saveVector(edit);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZWBVectorStorage::waitForClosedStores(); // a store that went writes what it held
        QDir(course).removeRecursively();
        auto s = openOnPage();
        drawStroke(*s, 5);
        tick();
        s->saveVector(textAt(0.1, u"hello"_s));
        s->switchPage(page(1, 2));
        s->waitForWrites();
        const QString whole = file(u"whole_1_1.plist"_s), snap = file(u"snap_1_1.plist"_s);
        const FileStamp wholeBefore = stampOf(whole), snapBefore = stampOf(snap);
        ASSERT_GT(wholeBefore.size, 0);
        const int shownBefore = int(s->snapWithPage(*page(1, 1)).size());

        // Back to the page, as the board shows it, then away again and a forced save.
        tick(30);
        s->switchPage(page(1, 1));
        s->saveVector(s->currentPage());
        c.onThePage(*s);
        tick(30);
        s->switchPage(page(1, 2));
        s->waitForWrites();
        const FileStamp wholeAfter = stampOf(whole), snapAfter = stampOf(snap);
        EXPECT_EQ(wholeAfter == wholeBefore, !c.written);
        EXPECT_EQ(snapAfter == snapBefore, !c.written);
        EXPECT_FALSE(QFileInfo::exists(file(u"whole_1_2.plist"_s))) << "an empty page shown is not written";

        // Saved once: nothing changed since, so nothing is written again.
        s->saveFile(true);
        tick(30);
        s->switchPage(page(1, 1));
        s->switchPage(page(1, 2));
        s->saveFile(true);
        s->waitForWrites();
        EXPECT_EQ(stampOf(whole), wholeAfter);
        EXPECT_EQ(stampOf(snap), snapAfter);

        // What is on disk is the page as it was left.
        const auto shown = ZebWbBaseVector::vectorsWithArray(PlistCodec::readFile(snap)->toList());
        if (c.written)
            EXPECT_EQ(dictionaries(shown), dictionaries(s->snapWithPage(*page(1, 1))));
        else
            EXPECT_EQ(shown.size(), shownBefore);
    }
}

TEST_F(PageStore, UnreadablePageFilesLoadEmptyAndStayUntilThePageChanges)
{
    // The store reads a page's two files on two threads, and both may report.
    std::mutex errorsMutex;
    QStringList errors;
    ZWBLog::setSink([&errors, &errorsMutex](ZWBLog::Level level, const QString &text) {
        std::lock_guard lock(errorsMutex);
        if (level == ZWBLog::Level::Error)
            errors << text;
    });
    const QByteArray goodStroke = PlistCodec::toXml(QVariantList{penAt(0.1, 0.1)->toDictionary()});
    struct Case {
        const char *name;
        QByteArray bytes;
        int vectors;
    };
    QList<Case> cases{
        {"truncated", goodStroke.left(goodStroke.size() / 2), 0},
        {"not a plist", "\x00\x01garbage", 0},
        {"empty", "", 0},
        {"root is a dictionary", PlistCodec::toXml(QVariantMap{{u"type"_s, u"line"_s}}), 0},
        {"mixed entries", PlistCodec::toXml(QVariantList{1, u"x"_s, penAt(0.2, 0.2)->toDictionary()}), 1},
    };
    // Files damaged in the ways that once aborted the program.
    for (const DamagedPlists::Sample &sample : DamagedPlists::all())
        cases.append({sample.name, sample.bytes, 0});
    const qint64 memoryBefore = DamagedPlists::peakResidentBytes();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZWBVectorStorage::waitForClosedStores(); // a store that went writes what it held
        QDir(course).removeRecursively();
        QDir().mkpath(file({}));
        for (const QString &name : {u"page.plist"_s, u"whole_1_1.plist"_s, u"snap_1_1.plist"_s}) {
            QFile f(file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        {
            std::lock_guard lock(errorsMutex);
            errors.clear();
        }

        auto s = newStore();
        EXPECT_FALSE(s->latestPage());
        // The live window opens the course: the page is shown without being recorded.
        ZebWbVectorList shown = s->switchPage(page(1, 1));
        EXPECT_EQ(shown.size(), c.vectors);
        if (c.vectors == 0) {
            std::lock_guard lock(errorsMutex);
            EXPECT_GE(errors.size(), 3) << errors.join(u'\n').toStdString();
        }
        s->saveFile(true);
        s->waitForWrites();
        for (const QString &name : {u"page.plist"_s, u"whole_1_1.plist"_s, u"snap_1_1.plist"_s})
            EXPECT_EQ(readAll(file(name)), c.bytes) << name.toStdString() << " was overwritten";

        // The first change writes the page anew.
        s->setIgnoreChanges(false);
        s->saveVector(penAt(0.3, 0.3));
        s->saveFile(true);
        s->waitForWrites();
        const auto snap = PlistCodec::readFile(file(u"snap_1_1.plist"_s));
        ASSERT_TRUE(snap.has_value());
        EXPECT_EQ(snap->toList().size(), c.vectors + 1);
    }
    EXPECT_LT(DamagedPlists::peakResidentBytes() - memoryBefore, qint64(256) << 20);
}

TEST_F(PageStore, OtherPagesAndClearing)
{
    auto s = openOnPage();
    drawStroke(*s, 1);
    s->saveFile(true);

    // A batch for another page: strokes fold by identifier, a clear empties the picture.
    auto other = page(2, 1);
    auto a = penAt(0.1, 0.1);
    a->path = ZebWbPath{{0.1, 0.1, a->ts}};
    tick();
    auto a2 = ZebWbBaseVector::copyOf(*a);
    a2->path.reset();
    a2->ts = ZebWbVectorManager::shareManager().genTs();
    auto b = textAt(0.0, u"b"_s);
    s->appendVectors({a, a2, b}, other);
    s->waitForWrites();
    const ZebWbVectorList otherPicture = s->snapWithPage(*other);
    EXPECT_EQ(types(otherPicture), (QStringList{u"line"_s, u"text"_s}));
    const auto folded = std::dynamic_pointer_cast<ZebWbVecLine>(otherPicture.value(0));
    ASSERT_TRUE(folded && folded->path);
    EXPECT_EQ(folded->path->size(), 2);
    EXPECT_EQ(a->path->size(), 1);
    EXPECT_EQ(PlistCodec::readFile(file(u"whole_2_1.plist"_s))->toList().size(), 3);
    EXPECT_TRUE(s->hasVectorsWithPage(*other));

    s->clearPage(*other);
    s->waitForWrites();
    EXPECT_FALSE(s->hasVectorsWithPage(*other));
    EXPECT_FALSE(QFileInfo::exists(file(u"snap_2_1.plist"_s)));

    s->clear();
    EXPECT_FALSE(s->latestPage());
    s->waitForWrites();
    EXPECT_TRUE(QFileInfo(file({})).isDir());
    EXPECT_FALSE(QFileInfo::exists(file(u"whole_1_1.plist"_s)));
}

namespace {

// The identity of a file on disk: an atomic write replaces it with a new one.
quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

} // namespace

// A program ended between writing a page's log and its picture leaves the picture one save
// behind (or without any picture); the page shows every stroke again and is saved healed.
TEST_F(PageStore, PictureBehindItsLogIsRebuiltWhenThePageIsLoaded)
{
    for (const bool pictureMissing : {false, true}) {
        SCOPED_TRACE(pictureMissing ? "picture missing" : "picture one save behind");
        ZWBVectorStorage::waitForClosedStores(); // a store that went writes what it held
        QDir(course).removeRecursively();
        QList<QVariantMap> expected;
        QByteArray olderPicture;
        {
            auto s = openOnPage();
            drawStroke(*s, 3);
            // A stroke still being drawn when the first save happens.
            auto down = penAt(0.2, 0.2);
            s->saveVector(down);
            const auto extend = [&](double x) {
                tick();
                auto c = ZebWbBaseVector::copyOf(*down);
                c->path.reset();
                c->x = x;
                c->ts = ZebWbVectorManager::shareManager().genTs();
                s->saveVector(c);
            };
            extend(0.21);
            s->saveFile(true);
            s->waitForWrites();
            olderPicture = readAll(file(u"snap_1_1.plist"_s));
            ASSERT_FALSE(olderPicture.isEmpty());

            extend(0.22);
            extend(0.23);
            tick();
            drawStroke(*s, 2);
            tick();
            s->saveVector(textAt(0.1, u"hello"_s));
            s->saveFile(true);
            s->waitForWrites();
            expected = dictionaries(s->snapWithPage(*page(1, 1)));
        }
        ASSERT_EQ(expected.size(), 4);
        // The files as the interrupted save left them.
        if (pictureMissing)
            ASSERT_TRUE(QFile::remove(file(u"snap_1_1.plist"_s)));
        else {
            QFile snap(file(u"snap_1_1.plist"_s));
            ASSERT_TRUE(snap.open(QIODevice::WriteOnly | QIODevice::Truncate));
            snap.write(olderPicture);
        }

        auto s = newStore();
        EXPECT_EQ(dictionaries(s->snapWithPage(*page(1, 1))), expected) << "a page not shown yet reads healed";
        EXPECT_EQ(dictionaries(s->switchPage(page(1, 1))), expected);
        s->waitForWrites();
        const auto saved = PlistCodec::readFile(file(u"snap_1_1.plist"_s));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(dictionaries(ZebWbBaseVector::vectorsWithArray(saved->toList())), expected);
        // Recording goes on from the healed picture.
        s->setIgnoreChanges(false);
        tick();
        s->saveVector(penAt(-0.3, 0.3));
        EXPECT_EQ(s->snapWithPage(*page(1, 1)).size(), 5);
    }
}

// A folder the store wrote itself, in every way it writes, is loaded without a single write.
TEST_F(PageStore, ConsistentFolderIsLoadedWithoutChange)
{
    {
        auto s = openOnPage();
        auto first = drawStroke(*s, 3);
        tick();
        drawStroke(*s, 2);
        tick();
        auto text = textAt(0.1, u"a"_s);
        s->saveVector(text);
        tick();
        auto edit = ZebWbBaseVector::copyOf(*text);
        edit->text = u"ab"_s;
        s->saveVector(edit);
        tick();
        auto remove = std::static_pointer_cast<ZebWbVecRemove>(ZWBToolManager::genVectorWithType(11));
        remove->rmID = first->ID;
        s->saveVector(remove);
        tick();
        s->saveVector(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::cursor));
        tick();
        s->saveFile(true);
        // Another page filled by a batch, as when a page arrives from another teacher.
        ZebWbVectorList batch{penAt(0.4, 0.4), textAt(0.2, u"t"_s)};
        s->appendVectors(batch, page(1, 2));
        s->waitForWrites();
    }
    const QStringList names = QDir(file({})).entryList(QDir::Files);
    QHash<QString, quint64> before;
    for (const QString &name : names)
        before.insert(name, inodeOf(file(name)));
    ASSERT_GE(names.size(), 5) << names.join(u' ').toStdString();

    auto s = newStore();
    s->switchPage(page(1, 1));
    s->switchPage(page(1, 2));
    s->snapWithPage(*page(1, 1));
    s->waitForWrites();
    EXPECT_EQ(QDir(file({})).entryList(QDir::Files), names);
    for (const QString &name : names)
        EXPECT_EQ(inodeOf(file(name)), before.value(name)) << name.toStdString() << " was written again";
}

TEST_F(PageStore, LeftoversOfInterruptedWritesAreRemovedWhenTheStoreOpens)
{
    QDir().mkpath(file({}));
    const QStringList leftovers{u"whole_1_1.plist.a1B2c3"_s, u"snap_1_1.plist.XyZ789"_s, u"page.plist.Q0w9E8"_s};
    const QStringList kept{u"whole_1_1.plist"_s, u"notes.plist.txt"_s, u"whole_1_1.plist.bak"_s};
    for (const QString &name : leftovers + kept) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PlistCodec::toXml(QVariantList{penAt(0.1, 0.1)->toDictionary()}));
    }
    auto s = newStore();
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(file(name))) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(file(name))) << name.toStdString();
}

namespace {

// Closed until opened; every thread that arrives waits there. A thread that waits for long
// gives up (and says so), so that a test whose store waits for the held writer fails
// instead of hanging.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool open = false;
    bool gaveUp = false;
    void pass()
    {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; }))
            gaveUp = true;
    }
    bool heldUntilNow()
    {
        std::lock_guard lock(mutex);
        return !gaveUp;
    }
    void waitForArrival()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return arrived; });
    }
    void openUp()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A text whose writing waits at a gate: it holds the store's writer as long as the test likes.
class HeldText : public ZebWbVecText
{
    ZWB_VECTOR_CLASS(HeldText, ZebWbVecText)
public:
    std::shared_ptr<Gate> gate;
    void writeFields(QVariantMap &record) const override
    {
        if (gate)
            gate->pass();
        ZebWbVecText::writeFields(record);
    }
};

} // namespace

namespace {

QStringList textsOf(const ZebWbVectorList &vectors)
{
    QStringList out;
    for (const ZebWbVectorPtr &v : vectors) {
        if (const auto t = std::dynamic_pointer_cast<ZebWbVecText>(v))
            out << t->text;
    }
    return out;
}

} // namespace

// A store that goes (the live window closing) does not wait for its writer, which yields to
// the interface thread and can take seconds; what the store was given is still written
// whole, and a store opened on the folder afterwards reads it all back.
TEST_F(PageStore, AStoreThatGoesLeavesItsWritesToFinishAndLosesNothing)
{
    auto s = openOnPage();
    auto gate = std::make_shared<Gate>();
    auto held = std::make_shared<HeldText>(ZebWBVectorStrText);
    held->text = u"held"_s;
    held->gate = gate;
    s->saveVector(held);
    s->saveFile(true);
    gate->waitForArrival(); // the writer is in the page's files now
    QStringList expected{u"held"_s};
    for (int i = 0; i < 300; ++i) {
        tick();
        expected << QString::number(i);
        s->saveVector(textAt(0, expected.constLast()));
    }
    s->saveFile(true); // what the window does as it closes
    s.reset();
    EXPECT_TRUE(gate->heldUntilNow()) << "the store waited for its writer as it went";
    gate->openUp();

    auto reopened = newStore(); // once the writer left behind is done
    EXPECT_EQ(textsOf(reopened->snapWithPage(*page(1, 1))), expected);
    EXPECT_EQ(PlistCodec::readFile(file(u"whole_1_1.plist"_s)).value_or(QVariant()).toList().size(), expected.size());
    reopened.reset();
    ZWBVectorStorage::waitForClosedStores();
    EXPECT_EQ(textsOf(newStore()->snapWithPage(*page(1, 1))), expected);
}

// clear() does not wait for the writer to delete the folder (after the writes queued
// before): the store starts over at once, the old files count as gone, and what is saved
// after the clear lands in the new folder.
TEST_F(PageStore, ClearStartsOverAtOnceAndTheOldFilesAreGone)
{
    auto s = openOnPage();
    s->saveVector(textAt(0, u"old"_s));
    tick();
    auto gate = std::make_shared<Gate>();
    auto held = std::make_shared<HeldText>(ZebWBVectorStrText);
    held->text = u"held"_s;
    held->gate = gate;
    s->saveVector(held);
    s->saveFile(true);
    gate->waitForArrival();

    s->clear();
    EXPECT_TRUE(gate->heldUntilNow()) << "clear() waited for the writer";
    EXPECT_FALSE(s->latestPage());
    EXPECT_FALSE(s->hasVectorsWithPage(*page(1, 1)));
    EXPECT_FALSE(s->needsLoading(*page(1, 1)));
    EXPECT_TRUE(s->snapWithPage(*page(1, 1)).isEmpty());
    EXPECT_TRUE(s->switchPage(page(1, 2)).isEmpty());
    tick();
    EXPECT_TRUE(s->switchPage(page(1, 1)).isEmpty());
    tick();
    s->saveVector(textAt(0, u"new"_s));
    s->saveFile(true);
    gate->openUp();
    s->waitForWrites();
    EXPECT_TRUE(QFileInfo(file({})).isDir());
    s.reset();

    auto fresh = newStore();
    EXPECT_EQ(fresh->pageArray().size(), 2);
    EXPECT_EQ(textsOf(fresh->snapWithPage(*page(1, 1))), QStringList{u"new"_s});
}

namespace {

// What the store's log sink received, from whichever thread.
class LogLines
{
public:
    LogLines()
    {
        ZWBLog::setSink([this](ZWBLog::Level, const QString &text) {
            std::lock_guard lock(m_mutex);
            m_lines << text;
        });
    }
    QStringList matching(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.filter(part);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

// A text holding U+0000 (pasted), which a property list cannot hold, costs the page nothing:
// its log and picture are written with U+FFFD in that place, the change is logged, and a store
// opened again gives back the text and all ten strokes after it. A material page whose
// address from the service holds U+0000 keeps the page history as well.
TEST_F(PageStore, OneCharacterAPropertyListCannotHoldCostsThePageNothing)
{
    const LogLines log;
    const QString pasted = u"板书"_s + QChar(u'\0') + u"示例"_s;
    {
        auto s = openOnPage();
        s->saveVector(textAt(10, pasted));
        for (int i = 0; i < 10; ++i)
            drawStroke(*s, 3);
        s->saveFile(true);
        tick();
        auto material = page(2, 1);
        material->url = u"https://materials.example/p"_s + QChar(u'\0') + u".png"_s;
        s->switchPage(material);
        s->waitForWrites();
    }
    EXPECT_FALSE(log.matching(u"U+FFFD"_s).isEmpty());
    EXPECT_TRUE(log.matching(u"cannot write"_s).isEmpty()) << log.matching(u"cannot write"_s).join(u'\n').toStdString();

    auto reopened = newStore();
    const auto history = reopened->pageArray();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(1)->url, u"https://materials.example/p\uFFFD.png"_s);
    const ZebWbVectorList shown = reopened->switchPage(page(1, 1));
    EXPECT_EQ(shown.size(), 11);
    QStringList texts;
    int strokes = 0;
    for (const auto &v : shown) {
        if (const auto text = std::dynamic_pointer_cast<ZebWbVecText>(v))
            texts << text->text;
        if (const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(v); line && line->path && line->path->size() == 5)
            ++strokes;
    }
    EXPECT_EQ(texts, QStringList{u"板书\uFFFD示例"_s});
    EXPECT_EQ(strokes, 10);
}

// A save that fails (the folder is read-only) keeps the page in memory, is logged each time
// and told once per reason, not at every save; once the folder can be written again the next
// save holds everything, the strokes drawn meanwhile included.
TEST_F(PageStore, AFailedSaveIsToldOncePerReasonAndTheNextOneKeepsEverything)
{
    const LogLines log;
    auto s = newStore(); // makes the folder; its writer starts with the first write
    std::mutex mutex;
    QStringList told;
    s->setSaveFailureHandler([&](const QString &reason) {
        std::lock_guard lock(mutex);
        told << reason;
    });
    {
        ReadOnlyFolder readOnly(s->folder());
        ASSERT_TRUE(readOnly.holds());
        s->setIgnoreChanges(false);
        s->switchPage(page(1, 1));
        for (int save = 0; save < 3; ++save) {
            drawStroke(*s, 3);
            s->saveFile(true);
            s->waitForWrites();
        }
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        EXPECT_FALSE(told.first().contains(s->folder())) << told.first().toStdString();
    }
    EXPECT_GE(log.matching(u"cannot write"_s).size(), 7); // the history, then log and picture three times
    EXPECT_FALSE(QFileInfo::exists(file(u"whole_1_1.plist"_s)));

    drawStroke(*s, 3);
    s->saveFile(true);
    s->waitForWrites();
    s.reset();
    EXPECT_EQ(newStore()->switchPage(page(1, 1)).size(), 4);
    std::lock_guard lock(mutex);
    EXPECT_EQ(told.size(), 1);
}
