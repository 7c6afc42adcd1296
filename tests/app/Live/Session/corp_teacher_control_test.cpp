/*
 * Drives ZebCorpTeacherControl against a scripted service and checks both the requests it sends
 * and the results it reports. Loading the teacher list reports through the delegate, which
 * Listener turns into counters, while addEmployee reports through the completion that record()
 * builds. Each test sets the service's answers first, starts the call, waits for a counter or flag
 * to change, and only then compares requests and results.
 */
#include "../LiveTestKit.h"
#include "Live/Session/ZebCorpTeacherControl.h"

using LiveTestKit::teacher;

namespace {

const QString kTeachers = QStringLiteral("Multiplayer.Classroom.Teachers");
const QString kAdd = QStringLiteral("Corporation.Employee.Add");

class Listener : public QObject, public ZebCorpTeacherControlDelegate
{
public:
    void corpTeacherCtrlUpdate(ZebCorpTeacherControl *) override { ++updates; }
    void corpTeacherCtrlFailed(ZebCorpTeacherControl *) override { ++failures; }
    int updates = 0;
    int failures = 0;
};

class CorpTeacherTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        signIn(QStringLiteral("1"), QStringLiteral("314"));
        control.setDelegate(&listener);
    }

    // The outcome of one addEmployee call.
    struct Added {
        // Tells a completion that brought neither teacher nor failure from one that has not run
        // yet.
        bool called = false;
        std::shared_ptr<ZebPlayerTeacher> teacher;
        std::optional<ZebApiResponse> failure;
    };
    // The completion writes through a reference, so the Added passed in must outlive the call.
    // Tests wait for `called` before they read the rest.
    ZebCorpTeacherControl::AddCompletion record(Added &added)
    {
        return [&added](const std::shared_ptr<ZebPlayerTeacher> &t, const std::optional<ZebApiResponse> &f) {
            EXPECT_FALSE(added.called) << "completion called twice";
            added.called = true;
            added.teacher = t;
            added.failure = f;
        };
    }

    // Declared before the control, so it is destroyed after it and the delegate pointer stays
    // valid for the control's whole life.
    Listener listener;
    ZebCorpTeacherControl control{105}; // the creator of the course being edited
};

} // namespace

TEST_F(CorpTeacherTest, LoadsEveryPageAndLeavesTheCreatorOut)
{
    // `start` is a page number, not an offset, and a page with fewer than 50 entries ends the
    // loading. 120 teachers take pages of 50, 50 and 20; exactly 50 fill page 1, so an empty page
    // 2 is asked for as well. Creator 999 is not among the 3 teachers, so nobody is left out
    // there.
    const struct {
        int count;
        qint64 creater;
        QList<int> starts;
        int kept;
    } cases[] = {{120, 105, {1, 2, 3}, 119}, {50, 105, {1, 2}, 49}, {3, 999, {1}, 3}};
    for (const auto &c : cases) {
        ZebCorpTeacherControl ctrl(c.creater);
        ctrl.setDelegate(&listener);
        listener.updates = 0;
        service.clearRecords();
        servePages(kTeachers, LiveTestKit::teachers(c.count, 100));
        ctrl.startLoading();
        ASSERT_TRUE(TestEnv::waitFor([&] { return listener.updates == 1; })) << c.count;
        QList<int> starts;
        for (const QJsonObject &v : sent(kTeachers)) {
            // The expected start is copied from the request itself, so this line checks the other
            // keys; the page order is compared after the loop.
            EXPECT_EQ(v, QJsonObject({{"classroomID", 314}, {"start", v.value("start")}, {"limit", 50}}));
            starts.append(v.value("start").toInt());
        }
        EXPECT_EQ(starts, c.starts) << c.count;
        EXPECT_TRUE(ctrl.finished());
        EXPECT_EQ(ctrl.teachers().size(), c.kept) << c.count;
        for (const auto &t : ctrl.teachers())
            EXPECT_NE(t->uID, c.creater);

        // A complete list is not loaded again.
        ctrl.startLoading();
        ASSERT_TRUE(flushed());
        EXPECT_EQ(service.requestCount(kTeachers), c.starts.size());
        EXPECT_EQ(listener.updates, 1);
    }
}

TEST_F(CorpTeacherTest, APageFailingThreeTimesTellsTheFailureAndTheNextStartBeginsAgain)
{
    servePages(kTeachers, LiveTestKit::teachers(70, 100), {2});
    control.startLoading();
    ASSERT_TRUE(TestEnv::waitFor([&] { return listener.failures == 1; }));
    // One request for page 1 and three tries of page 2.
    EXPECT_EQ(service.requestCount(kTeachers), 4);
    EXPECT_FALSE(control.finished());
    EXPECT_EQ(control.teachers().size(), 50); // what arrived stays until the next start
    EXPECT_EQ(listener.updates, 0);

    servePages(kTeachers, LiveTestKit::teachers(70, 100));
    control.startLoading();
    ASSERT_TRUE(TestEnv::waitFor([&] { return listener.updates == 1; }));
    // 70 teachers less the creator: the 50 kept from the failed run were not added to.
    EXPECT_EQ(control.teachers().size(), 69);
}

TEST_F(CorpTeacherTest, WithoutANumericClassroomTheListIsAskedWithoutIt)
{
    signIn(QStringLiteral("1"), QStringLiteral("x1"));
    servePages(kTeachers, {});
    control.startLoading();
    ASSERT_TRUE(TestEnv::waitFor([&] { return listener.updates == 1; }));
    // An empty first page is still a complete list and is told as an update.
    EXPECT_EQ(sent(kTeachers), QList<QJsonObject>({{{"start", 1}, {"limit", 50}}}));
}

TEST_F(CorpTeacherTest, AddingSendsPhoneAndNameUnderTheirOwnKeys)
{
    QJsonObject created = teacher(555);
    created["name"] = QStringLiteral("Li Lei");
    service.setAnswer(kAdd, LiveTestKit::answer(created));
    Added added;
    control.addEmployee(QStringLiteral("13800000000"), QStringLiteral("Li Lei"), 0, record(added));
    ASSERT_TRUE(TestEnv::waitFor([&] { return added.called; }));
    // The classroom goes out as a string here, while the list request carries it as a number; the
    // avatar 0 is a string too.
    EXPECT_EQ(sent(kAdd), QList<QJsonObject>({{{"classroomID", "314"},
                                               {"mobile", "13800000000"},
                                               {"name", "Li Lei"},
                                               {"avatar", "0"}}}));
    ASSERT_TRUE(added.teacher);
    EXPECT_EQ(added.teacher->uID, 555);
    EXPECT_EQ(added.teacher->name, QStringLiteral("Li Lei"));
    EXPECT_FALSE(added.failure);

    // A success without a record hands over neither.
    service.setAnswer(kAdd, LiveTestKit::answer(QJsonValue(QJsonArray())));
    Added empty;
    control.addEmployee(QStringLiteral("13900000000"), QStringLiteral("Han"), 0, record(empty));
    ASSERT_TRUE(TestEnv::waitFor([&] { return empty.called; }));
    EXPECT_FALSE(empty.teacher);
    EXPECT_FALSE(empty.failure);
}

TEST_F(CorpTeacherTest, FailuresOfAdding)
{
    const struct {
        int ret;
        int requests;
    } cases[] = {{2, 1}, {1, 2}, {500, 2}};
    for (const auto &c : cases) {
        service.clearRecords();
        FakeCourseService::Answer refusal = LiveTestKit::answer(QJsonObject(), c.ret);
        refusal.err = QStringLiteral("该手机号已是本机构老师");
        service.setAnswer(kAdd, refusal);
        Added added;
        control.addEmployee(QStringLiteral("13800000000"), QStringLiteral("Li Lei"), 0, record(added));
        ASSERT_TRUE(TestEnv::waitFor([&] { return added.called; }));
        ASSERT_TRUE(flushed());
        EXPECT_EQ(service.requestCount(kAdd), c.requests) << c.ret;
        EXPECT_FALSE(added.teacher);
        // Both levels are checked before the lines below dereference them.
        ASSERT_TRUE(added.failure && added.failure->v) << c.ret;
        EXPECT_EQ(added.failure->v->ret, c.ret);
        EXPECT_EQ(added.failure->v->err, QStringLiteral("该手机号已是本机构老师"));
    }
}

TEST_F(CorpTeacherTest, TwoTimeOutsEndWithAnEmptyResponse)
{
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    // An empty optional leaves the request unanswered, so each of the two tries runs into the 150
    // ms limit.
    service.setHandler(kAdd, [](const FakeCourseService::Request &) { return std::optional<FakeCourseService::Answer>(); });
    Added added;
    control.addEmployee(QStringLiteral("13800000000"), QStringLiteral("Li Lei"), 0, record(added));
    ASSERT_TRUE(TestEnv::waitFor([&] { return added.called; }));
    EXPECT_EQ(service.requestCount(kAdd), 2);
    EXPECT_FALSE(added.teacher);
    // The failure is present but holds no response, unlike a success without a record, where the
    // failure itself is absent.
    ASSERT_TRUE(added.failure);
    EXPECT_FALSE(added.failure->v);
}
