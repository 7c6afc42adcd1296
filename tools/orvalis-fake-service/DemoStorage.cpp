/*
 * Hands out upload targets, serves the uploaded objects and keeps the list of whiteboard
 * materials, all around one shared state. An upload command reserves a file id and a key, the
 * client then puts the object into the store, and addMaterial() accepts only ids whose object has
 * arrived. setStore() has to run first, since targets are refused without a listening store. The
 * built-in handout doesn't pass through the store: its files are registered with DemoFiles
 * directly.
 */
#include "DemoStorage.h"

#include "DemoFiles.h"
#include "DemoPictures.h"
#include "DemoReply.h"

#include "FakeObjectStorage.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace DemoStorage {

namespace {

using namespace DemoReply;

// Made up for the demo: they open nothing outside this program.
const QString kAccessKeyId = QStringLiteral("demo-sts-access");
const QString kAccessKeySecret = QStringLiteral("demo-sts-secret");
const QString kSecurityToken = QStringLiteral("demo-sts-token");
const QString kBucket = QStringLiteral("orvalis-demo");

// Where a file belongs in the bucket, and its type as checked by uploadTarget().
struct Target {
    QString key;
    QString type;
};

struct StorageState {
    // Turns null by itself when the store is destroyed, hence the tests of it before use.
    QPointer<FakeObjectStorage> store;
    QHash<qint64, Target> targets; // by file id
    QList<QJsonObject> materials;   // newest first
    // Starts above 7900 to 7902, the ids that the built-in handout uses, so the two can't clash.
    qint64 nextFileID = 8001;
    quint64 nextMaterialID = 301;
};

StorageState &state()
{
    static StorageState s;
    return s;
}

QString storePath(const QString &key)
{
    return QStringLiteral("/store/%1/%2").arg(kBucket, key);
}

// A reserved target is not enough: this is true only once the object is in the store.
bool stored(qint64 fileID)
{
    const auto it = state().targets.constFind(fileID);
    return it != state().targets.cend() && state().store && state().store->hasObject(kBucket, it->key);
}

// The reverse of storePath(): strips the prefix, decodes the rest and takes it as the key. Paths
// outside the prefix and keys without an object give no file.
std::optional<DemoFiles::File> storedFile(const QString &path)
{
    const QString prefix = QStringLiteral("/store/%1/").arg(kBucket);
    if (!state().store || !path.startsWith(prefix))
        return std::nullopt;
    const QString key = QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8());
    if (!state().store->hasObject(kBucket, key))
        return std::nullopt;
    // The type is told from the key's ending. The other kinds that can be uploaded, such as mp4 or
    // zip, go out as plain binary data.
    QByteArray type = "application/octet-stream";
    if (key.endsWith(QLatin1String(".pdf")))
        type = "application/pdf";
    else if (key.endsWith(QLatin1String(".jpg")))
        type = "image/jpeg";
    else if (key.endsWith(QLatin1String(".png")))
        type = "image/png";
    return DemoFiles::File{state().store->object(kBucket, key), type};
}

// A target for one file: where it goes in the store, with credentials for an hour.
std::optional<FakeCourseService::Answer> uploadTarget(const FakeCourseService::Request &request, const QString &folder)
{
    // The type becomes the ending of the key, from which storedFile() later picks the content
    // type.
    static const QRegularExpression types(QStringLiteral("^(pdf|jpg|png|mp4|txt|zip|tar\\.gz)$"));
    const QJsonObject v = values(request);
    const QString type = v.value(QStringLiteral("type")).toString();
    const QString name = v.value(QStringLiteral("name")).toString();
    if (!types.match(type).hasMatch())
        return failure(QStringLiteral("不支持的文件类型"));
    // The name is only kept with the target; the key is made of the file id alone.
    const bool control = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    // The length counts UTF-16 units. Target has no field for the name, which is just sent back in
    // the answer.
    if (name.isEmpty() || name.size() > 255 || control)
        return failure(QStringLiteral("无效的文件名"));
    // Port 0 is treated like having no store, since a client could not reach it.
    if (!state().store || state().store->port() == 0)
        return failure(QStringLiteral("演示服务没有文件存储"));
    // Taken after all the checks, so a refused request uses up no id.
    const qint64 fileID = state().nextFileID++;
    // For a PDF with id 8001 the key is "material/", the day as yyyyMMdd, then "/8001.pdf". The id
    // alone keeps keys of one day apart.
    const QString key = QStringLiteral("%1/%2/%3.%4")
                            .arg(folder, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
                            .arg(fileID)
                            .arg(type);
    // Recorded before anything is uploaded. The file URL in the answer is likewise given in
    // advance and leads to the file once the object has arrived.
    state().targets.insert(fileID, Target{key, type});
    return success(QJsonObject{
        {QStringLiteral("bucket"), kBucket},
        {QStringLiteral("endpoint"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("path"), key},
        {QStringLiteral("name"), name},
        {QStringLiteral("fileID"), fileID},
        {QStringLiteral("fileUrl"), DemoFiles::url(storePath(key)).toString()},
        {QStringLiteral("sts"),
         QJsonObject{{QStringLiteral("AccessKeyId"), kAccessKeyId},
                     {QStringLiteral("AccessKeySecret"), kAccessKeySecret},
                     {QStringLiteral("SecurityToken"), kSecurityToken},
                     {QStringLiteral("Expiration"),
                      QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate)},
                     {QStringLiteral("status"), QStringLiteral("200")}}}});
}

std::optional<FakeCourseService::Answer> fileTarget(const FakeCourseService::Request &request)
{
    return uploadTarget(request, QStringLiteral("material"));
}

// Logs differ from materials in the folder alone and draw on the same file ids.
std::optional<FakeCourseService::Answer> logTarget(const FakeCourseService::Request &request)
{
    return uploadTarget(request, QStringLiteral("log"));
}

std::optional<FakeCourseService::Answer> materials(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    // Here "start" is an index from 0, not a page number as in the replay list: start 1 with limit
    // 2 gives the second and third materials. A limit of 0 gives an empty list.
    const qint64 start = std::max<qint64>(0, integer(v.value(QStringLiteral("start"))));
    const qint64 limit = std::max<qint64>(0, integer(v.value(QStringLiteral("limit")), 50));
    QJsonArray list;
    for (qint64 i = start; i < state().materials.size() && i < start + limit; ++i)
        list.append(state().materials.at(i));
    return success(list);
}

// Registers an uploaded PDF with the pictures of its pages (their file ids, in page order).
std::optional<FakeCourseService::Answer> addMaterial(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 fileID = integer(v.value(QStringLiteral("fileID")));
    const QString title = v.value(QStringLiteral("title")).toString().trimmed();
    if (title.isEmpty())
        return failure(QStringLiteral("请填写素材名称"));
    // All checks come before the first change, so a refused request leaves the list and the id
    // counter as they were.
    if (!stored(fileID))
        return failure(QStringLiteral("素材文件尚未上传"));
    QJsonArray images;
    // The page ids come as one text separated by commas. "8002, 8003," gives two pages, as blanks
    // are trimmed and empty parts skipped. A single bad or missing page refuses the whole
    // material.
    for (const QString &id : v.value(QStringLiteral("images")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 pageID = id.trimmed().toLongLong(&ok);
        if (!ok || !stored(pageID))
            return failure(QStringLiteral("素材页面尚未上传"));
        images.append(QJsonObject{{QStringLiteral("fileID"), pageID},
                                  {QStringLiteral("fileUrl"), uploadedUrl(pageID).toString()}});
    }
    if (images.isEmpty())
        return failure(QStringLiteral("素材没有页面"));
    // Read back only for its length, given below in bytes as "size" and in units of 1024 bytes as
    // "filesize": 2048 bytes give 2.0.
    const QByteArray pdf = state().store->object(kBucket, state().targets.value(fileID).key);
    const QJsonObject material{{QStringLiteral("id"), qint64(state().nextMaterialID++)},
                               {QStringLiteral("fileID"), fileID},
                               {QStringLiteral("fileUrl"), uploadedUrl(fileID).toString()},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("images"), images},
                               {QStringLiteral("totalPage"), images.size()},
                               {QStringLiteral("size"), pdf.size()},
                               {QStringLiteral("filesize"), double(pdf.size()) / 1024.0}};
    // Put in front to keep the list newest first.
    state().materials.prepend(material);
    return success(material);
}

std::optional<FakeCourseService::Answer> deleteMaterial(const FakeCourseService::Request &request)
{
    // A missing or unreadable id becomes 0, which matches nothing because material ids start at
    // 301.
    const qint64 id = integer(values(request).value(QStringLiteral("id")));
    for (qsizetype i = 0; i < state().materials.size(); ++i) {
        if (integer(state().materials.at(i).value(QStringLiteral("id"))) == id) {
            // Only the list entry goes; the uploaded objects and their targets stay, so the same
            // file ids can be registered again.
            state().materials.removeAt(i);
            return success();
        }
    }
    return failure(QStringLiteral("素材不存在"));
}

} // namespace

// Also registers storedFile() as the file server's lookup, which is how the URLs of uploaded files
// find their bytes.
void setStore(FakeObjectStorage *store)
{
    state().store = store;
    DemoFiles::setLookup(storedFile);
}

QString domainSuffix()
{
    // A store on port 9000 gives ":9000"; without a listening store the text is empty.
    return state().store && state().store->port() != 0 ? QStringLiteral(":%1").arg(state().store->port()) : QString();
}

// The pages are drawn once and used for both the pictures and the PDF. Each call adds another
// entry with a new material id.
void addDemoMaterial()
{
    const QList<QByteArray> pages = DemoPictures::materialPages();
    const QByteArray pdf = DemoPictures::materialPdf(pages);
    QJsonArray images;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QUrl url = DemoFiles::add(QStringLiteral("/material/demo-%1.jpg").arg(i + 1), {pages.at(i), "image/jpeg"});
        images.append(QJsonObject{{QStringLiteral("fileID"), 7900 + i + 1}, {QStringLiteral("fileUrl"), url.toString()}});
    }
    const QUrl pdfUrl = DemoFiles::add(QStringLiteral("/material/demo.pdf"), {pdf, "application/pdf"});
    // Goes to the end of the list as the oldest entry, behind anything uploaded.
    state().materials.append(QJsonObject{{QStringLiteral("id"), qint64(state().nextMaterialID++)},
                                         {QStringLiteral("fileID"), 7900},
                                         {QStringLiteral("fileUrl"), pdfUrl.toString()},
                                         {QStringLiteral("title"), QStringLiteral("演示讲义.pdf")},
                                         {QStringLiteral("images"), images},
                                         {QStringLiteral("totalPage"), images.size()},
                                         {QStringLiteral("size"), pdf.size()},
                                         {QStringLiteral("filesize"), double(pdf.size()) / 1024.0}});
}

QUrl uploadedUrl(qint64 fileID)
{
    // An empty URL means that the file was never reserved or has not arrived yet. addMaterial()
    // tests stored() beforehand, so that it can refuse the request instead of listing an empty
    // address.
    if (!stored(fileID))
        return {};
    return DemoFiles::url(storePath(state().targets.value(fileID).key));
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("User.Aliyunsts.Upload"), fileTarget},
        {QStringLiteral("User.Aliyunsts.Uploadlog"), logTarget},
        {QStringLiteral("Course.Whiteboard.Material.Items"), materials},
        {QStringLiteral("Course.Whiteboard.Material.Add"), addMaterial},
        {QStringLiteral("Course.Whiteboard.Material.Delete"), deleteMaterial},
    };
}

} // namespace DemoStorage
