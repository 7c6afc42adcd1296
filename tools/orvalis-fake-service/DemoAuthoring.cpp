/*
 * Keeps courses made or edited in the demo in memory and runs a small cover store beside them.
 * create and update check a request with readCourseValues and then change the shared state():
 * created courses are kept whole, while edits of demo courses are kept as changed keys that
 * applyEdits lays over them at listing. A cover takes three steps: uploadForm issues a signed
 * form, storeCover takes the file posted with it, and update links the stored file to a course by
 * its file id. startStorage has to succeed before uploadForm issues a form.
 */
#include "DemoAuthoring.h"

#include "DemoLive.h"
#include "HttpFixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace DemoAuthoring {

namespace {

const QString kTeacherID = QStringLiteral("10001"); // the demo account
// The demo store's form key. Made up for the demo: it signs nothing outside this program.
const QByteArray kFormSecret = QByteArrayLiteral("orvalis-demo-form-secret");
const QString kAccessId = QStringLiteral("demo-access");

// A cover form handed out by "User.Get.Upload", by its file id.
struct IssuedForm {
    // Full object key, "cover/<yyyyMMdd>/<32 hex digits>.jpg"; the upload has to name exactly this
    // text.
    QString key;
    QString policy;
    QString signature;
    // Set by the first accepted upload. From then on the form takes no second file, and update and
    // uploadedUrl accept its file id.
    bool stored = false;
};

struct AuthoringState {
    std::function<QString()> classroom;
    QList<QJsonObject> created;       // newest first
    QHash<qint64, QJsonObject> edits; // changed keys of demo courses, by room
    // Starts above the demo rooms, whose highest number is 5020302, so a created room cannot share
    // a number with one of them.
    qint64 nextRoomID = 5090001;
    qint64 nextFileID = 7001;
    QHash<qint64, IssuedForm> forms;
    QHash<QString, QByteArray> objects; // stored covers by object key
    QUrl storage;                       // http://127.0.0.1:<port>
};

AuthoringState &state()
{
    static AuthoringState s;
    return s;
}

QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

// Ids arrive as JSON numbers or as text, and both "5090001" and 5090001 give the same value. A
// missing key or unreadable text gives 0, which callers treat as no id.
qint64 integer(const QJsonValue &value)
{
    return value.isString() ? value.toString().toLongLong() : value.toVariant().toLongLong();
}

FakeCourseService::Answer success(const QJsonValue &data)
{
    FakeCourseService::Answer a;
    a.data = data;
    return a;
}

FakeCourseService::Answer failure(const QString &err)
{
    FakeCourseService::Answer a;
    a.ret = 1;
    a.err = err;
    return a;
}

QString coverUrl(const QString &key)
{
    QUrl url = state().storage;
    url.setPath(QLatin1Char('/') + key);
    return url.toString();
}

// The course keys a form request sets, checked the way the service would: an error text,
// or the changes.
QString readCourseValues(const QJsonObject &v, bool create, QJsonObject *out)
{
    // Changes are gathered here and reach *out only after the last check, so a refused request
    // leaves the caller's object as it was.
    QJsonObject changes;
    if (v.contains(QStringLiteral("title")) || create) {
        const QString title = v.value(QStringLiteral("title")).toString();
        if (title.trimmed().isEmpty())
            return QStringLiteral("请填写课程名称");
        changes.insert(QStringLiteral("title"), title);
    }
    // An edit reads the price only together with courseType; a coursePrice sent alone is ignored.
    if (v.contains(QStringLiteral("courseType")) || create) {
        const qint64 type = integer(v.value(QStringLiteral("courseType")));
        if (type != 1 && type != 2)
            return QStringLiteral("无效的收费类型");
        const double price = v.value(QStringLiteral("coursePrice")).toDouble();
        if (type == 2 && price <= 0)
            return QStringLiteral("请填写课程价格");
        changes.insert(QStringLiteral("courseType"), type);
        // Type 2 needs a price above 0, and type 1 drops whatever price was sent: type 1 with 99
        // is stored as 0.
        changes.insert(QStringLiteral("coursePrice"), type == 2 ? price : 0.0);
    }
    // The time is read as local time and must parse even when startTimeEnable is false.
    if (v.contains(QStringLiteral("startTime")) || create) {
        const QDateTime start = QDateTime::fromString(v.value(QStringLiteral("startTime")).toString(),
                                                      QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!start.isValid())
            return QStringLiteral("无效的开课时间");
        const bool enabled = v.value(QStringLiteral("startTimeEnable")).toBool();
        changes.insert(QStringLiteral("startTime"), start.toSecsSinceEpoch());
        changes.insert(QStringLiteral("startTimeEnable"), enabled ? 1 : 0);
        // A course without an enabled start time counts as upcoming. With it enabled, a start of
        // 10:00 sent at 10:05 gives status 2, and a start of 10:10 gives status 1.
        const bool upcoming = !enabled || start > QDateTime::currentDateTime();
        changes.insert(QStringLiteral("status"), upcoming ? 1 : 2);
    }
    // The switch and the columns travel together: sending the switch without enrollcols stores an
    // empty column list.
    if (v.contains(QStringLiteral("enrollTableEnable"))) {
        changes.insert(QStringLiteral("enrollTableEnable"), v.value(QStringLiteral("enrollTableEnable")).toBool());
        changes.insert(QStringLiteral("enrollcols"), v.value(QStringLiteral("enrollcols")).toArray());
    }
    const QString cover = v.value(QStringLiteral("cover")).toString();
    // An empty cover means no change, so it does not overwrite the picture the course has.
    if (!cover.isEmpty())
        changes.insert(QStringLiteral("coverUrl"), cover);
    for (const char *key : {"teacher2", "teacherIntro", "intro"}) {
        // Unlike the cover, an empty string counts here, so an edit can clear these texts.
        if (v.value(QLatin1String(key)).isString())
            changes.insert(QLatin1String(key), v.value(QLatin1String(key)).toString());
    }
    for (const char *key : {"test", "solva_open"}) {
        if (v.contains(QLatin1String(key)))
            changes.insert(QLatin1String(key), v.value(QLatin1String(key)).toBool());
    }
    *out = changes;
    return {};
}

void merge(QJsonObject &into, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        into.insert(it.key(), it.value());
}

std::optional<FakeCourseService::Answer> create(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    if (integer(v.value(QStringLiteral("liveType"))) != 1)
        return failure(QStringLiteral("演示服务只能创建直播课"));
    QJsonObject course;
    if (const QString error = readCourseValues(v, true, &course); !error.isEmpty())
        return failure(error);
    // Asked at each creation, so the course lands in the classroom that is current at that moment;
    // 501 is used when no source has been set.
    const QString classroom = state().classroom ? state().classroom() : QStringLiteral("501");
    course.insert(QStringLiteral("roomID"), state().nextRoomID++);
    course.insert(QStringLiteral("liveType"), 1);
    course.insert(QStringLiteral("classroomID"), classroom.toLongLong());
    course.insert(QStringLiteral("uID"), kTeacherID.toLongLong());
    course.insert(QStringLiteral("addtime"), QDateTime::currentSecsSinceEpoch());
    // Prepending keeps the newest-first order that createdCourses passes on.
    state().created.prepend(course);
    return success(course);
}

// A form edit ("roomID" as text and the course keys), or the registration of an uploaded
// cover ("coverMediaId" with "oss" 1).
std::optional<FakeCourseService::Answer> update(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 room = integer(v.value(QStringLiteral("roomID")));
    QJsonObject changes;
    // Registering a cover is a request of its own: form keys sent along with coverMediaId are not
    // read.
    if (v.contains(QStringLiteral("coverMediaId"))) {
        const qint64 fileID = integer(v.value(QStringLiteral("coverMediaId")));
        const auto form = state().forms.constFind(fileID);
        if (form == state().forms.cend() || !form->stored)
            return failure(QStringLiteral("封面不存在"));
        changes.insert(QStringLiteral("cover"), fileID);
        changes.insert(QStringLiteral("coverUrl"), coverUrl(form->key));
    } else if (const QString error = readCourseValues(v, false, &changes); !error.isEmpty()) {
        return failure(error);
    }
    // Created courses are changed in place, by reference. They are looked for first, because
    // applyEdits is not run on them and an entry in edits would not show.
    for (QJsonObject &course : state().created) {
        if (integer(course.value(QStringLiteral("roomID"))) == room) {
            merge(course, changes);
            return success(QJsonObject());
        }
    }
    // A missing or unreadable roomID has become 0 by now and is refused here.
    if (room < 1)
        return failure(QStringLiteral("课程不存在"));
    // A demo course: the listing applies the edits.
    merge(state().edits[room], changes);
    return success(QJsonObject());
}

// Base64 of the HMAC-SHA1 over the policy's base64 text, not over its JSON. The same policy gives
// the same signature, so uploadForm can call this twice and storeCover can compare with the stored
// copy.
QString sign(const QString &policy)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(policy.toUtf8(), kFormSecret, QCryptographicHash::Sha1).toBase64());
}

std::optional<FakeCourseService::Answer> uploadForm(const FakeCourseService::Request &request)
{
    if (values(request).value(QStringLiteral("type")).toString() != QLatin1String("jpg"))
        return failure(QStringLiteral("演示服务只接受 jpg 封面"));
    // The address stays invalid until startStorage has succeeded.
    if (!state().storage.isValid())
        return failure(QStringLiteral("演示服务没有封面存储"));
    const qint64 fileID = state().nextFileID++;
    const QString dir = QStringLiteral("cover/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    // The answer carries dir and name separately and without the extension, so the client has to
    // join them as dir/name.jpg to hit this key.
    const QString key = dir + QLatin1Char('/') + name + QStringLiteral(".jpg");
    const QByteArray policyJson = QJsonDocument(QJsonObject{
        {QStringLiteral("expiration"), QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate)},
        {QStringLiteral("conditions"), QJsonArray{QJsonArray{QStringLiteral("eq"), QStringLiteral("$key"), key}}}})
                                      .toJson(QJsonDocument::Compact);
    const QString policy = QString::fromLatin1(policyJson.toBase64());
    // Remembered before the answer goes out; storeCover accepts only keys found in this table.
    state().forms.insert(fileID, IssuedForm{key, policy, sign(policy)});
    const QString host = QStringLiteral("%1:%2").arg(state().storage.host()).arg(state().storage.port());
    return success(QJsonObject{{QStringLiteral("accessid"), kAccessId},
                               {QStringLiteral("dir"), dir},
                               {QStringLiteral("host"), host},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("policy"), policy},
                               {QStringLiteral("signature"), sign(policy)},
                               {QStringLiteral("fileID"), fileID}});
}

// Returns the first part of that name. A missing part reads as empty data, and fileName is then
// left untouched.
QByteArray field(const HttpFixture::Request &request, const QByteArray &name, QByteArray *fileName = nullptr)
{
    for (const HttpFixture::FormPart &part : request.parts) {
        if (part.name == name) {
            if (fileName)
                *fileName = part.fileName;
            return part.data;
        }
    }
    return {};
}

// The store's side of the form upload: a form handed out and not used yet, signed as
// handed out, with the key it was made for, stores the file and answers 200 without body.
HttpFixture::Response storeCover(const HttpFixture::Request &request)
{
    const HttpFixture::Response refused(403, QByteArray(), QByteArray());
    const QString key = QString::fromUtf8(field(request, "key"));
    QByteArray fileName;
    const QByteArray data = field(request, "file", &fileName);
    // Keys contain a fresh UUID, so at most one form matches and its checks decide the upload.
    for (IssuedForm &form : state().forms) {
        if (form.key != key)
            continue;
        // Policy and signature are compared as text with what was handed out. The file must also
        // begin with the two bytes that start a JPEG.
        if (form.stored || QString::fromUtf8(field(request, "policy")) != form.policy
            || QString::fromUtf8(field(request, "signature")) != form.signature
            || field(request, "OSSAccessKeyId") != kAccessId.toUtf8() || data.isEmpty()
            || !data.startsWith("\xff\xd8"))
            return refused;
        form.stored = true;
        state().objects.insert(key, data);
        // The form may ask for 200 or 201. Any other value, or no such field (read as 0), is
        // answered with 204.
        const int status = field(request, "success_action_status").toInt();
        return HttpFixture::Response(status == 200 || status == 201 ? status : 204, QByteArray(), QByteArray());
    }
    return refused;
}

HttpFixture::Response storage(const HttpFixture::Request &request)
{
    if (request.method == "POST" && request.path == QLatin1String("/"))
        return storeCover(request);
    if (request.method == "GET") {
        // Object keys have no leading slash, so "/cover/a.jpg" is looked up as "cover/a.jpg".
        const auto object = state().objects.constFind(request.path.mid(1));
        if (object != state().objects.cend())
            return HttpFixture::Response(200, *object, "image/jpeg");
    }
    return HttpFixture::Response(404, QByteArray(), QByteArray());
}

} // namespace

void setClassroomSource(std::function<QString()> classroom)
{
    state().classroom = std::move(classroom);
}

// On failure the storage address is not set, so uploadForm keeps refusing. error is written
// without a check and must not be null.
bool startStorage(HttpFixture &server, QString *error)
{
    if (!server.listen()) {
        *error = QStringLiteral("cannot serve covers: %1").arg(server.errorString());
        return false;
    }
    server.setHandler(storage);
    // Only scheme, host and port are kept; coverUrl puts the object key in as the path.
    state().storage = server.url(QString());
    state().storage.setPath(QString());
    return true;
}

QUrl storageUrl()
{
    return state().storage;
}

QList<QJsonObject> createdCourses(const QString &classroom)
{
    QList<QJsonObject> list;
    // Taken by value on purpose: decorate works on the copy, and the stored course keeps just its
    // own keys.
    for (QJsonObject course : state().created) {
        if (QString::number(integer(course.value(QStringLiteral("classroomID")))) != classroom)
            continue;
        DemoLive::decorate(course);
        list.append(course);
    }
    return list;
}

// Does not check that the room exists: an unknown number becomes an entry in edits, so callers
// look the course up first.
void change(qint64 roomID, const QJsonObject &changes)
{
    for (QJsonObject &course : state().created) {
        if (integer(course.value(QStringLiteral("roomID"))) == roomID) {
            merge(course, changes);
            return;
        }
    }
    merge(state().edits[roomID], changes);
}

// An unknown id and a form whose file has not arrived both give an empty address.
QUrl uploadedUrl(qint64 fileID)
{
    const auto form = state().forms.constFind(fileID);
    if (form == state().forms.cend() || !form->stored)
        return {};
    return QUrl(coverUrl(form->key));
}

// Demo courses are built anew for each listing, so this has to run each time. A room without edits
// yields an empty object and the course stays as it is.
void applyEdits(QJsonObject &course)
{
    merge(course, state().edits.value(integer(course.value(QStringLiteral("roomID")))));
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Course.Post.Create"), create},
        {QStringLiteral("Course.Post.Update"), update},
        {QStringLiteral("User.Get.Upload"), uploadForm},
    };
}

} // namespace DemoAuthoring
