/*
 * Maps a course to and from JSON through one table of keys and members, and asks the service for
 * the course's current video. The merging in make and in the refresh, like the writing in
 * storableJson, uses the member names as keys; description prints what storableJson returns.
 * Equality and hash rest on roomID, so both stand for the course's identity and not its content.
 * The refresh is asynchronous: it first picks the id to ask for, then checks the answer against
 * that id, and only then touches the course, which it holds weakly in between.
 */
#include "Course/ZebCourseModel.h"

#include "DataRoot.h"
#include "JsonNumber.h"
#include "Course/ZNCourseServices.h"
#include "Log/ZNLogging.h"

#include <QJsonDocument>

#include <typeinfo>

const ZNModelTable<ZebCourseModel> &ZebCourseModel::modelTable()
{
    using M = ZebCourseModel;
    // Built on the first call and shared by all courses afterwards. The key "duration" is bound to
    // storedDuration and not to the duration() accessor, so the stored number survives a round
    // trip even for a live course, whose duration() reports the whiteboard length.
    static const auto table = ZNModelTable<M>()
                                  .field("zeb_local", &M::zeb_local)
                                  .field("zeb_intro", &M::zeb_intro)
                                  .custom(
                                      "zeb_createInfo", {},
                                      [](M &m, const QJsonValue &v) {
                                          return ZNModelCodec<QVariantMap>::read(v, m.zeb_createInfo);
                                      },
                                      [](const M &m) -> std::optional<QJsonValue> {
                                          // An empty map gives no value instead of an empty
                                          // object, so a course without authoring data is told
                                          // apart from one that has some.
                                          if (m.zeb_createInfo.isEmpty())
                                              return std::nullopt;
                                          return ZNModelCodec<QVariantMap>::write(m.zeb_createInfo);
                                      })
                                  .field("zeb_cloudRoomID", &M::zeb_cloudRoomID)
                                  .field("zeb_vectorDuration", &M::zeb_vectorDuration)
                                  .field("videoType", &M::videoType)
                                  .field("seriesType", &M::seriesType)
                                  .field("status", &M::status)
                                  .field("title", &M::title)
                                  .field("coverUrl", &M::coverUrl)
                                  .field("flvUrl", &M::flvUrl)
                                  .field("rtmpUrl", &M::rtmpUrl)
                                  .field("hlsUrl", &M::hlsUrl)
                                  .field("viewCnt", &M::viewCnt)
                                  .field("duration", &M::storedDuration)
                                  .field("rolename", &M::rolename)
                                  .field("updatetime", &M::updatetime)
                                  .field("whiteboardDataID", &M::whiteboardDataID)
                                  .field("uID", &M::uID)
                                  .field("cover", &M::cover)
                                  .field("startTimeEnable", &M::startTimeEnable)
                                  .field("courseType", &M::courseType)
                                  .field("pptStatus", &M::pptStatus)
                                  .field("addtime", &M::addtime)
                                  .field("roomID", &M::roomID)
                                  .field("tvSeries", &M::tvSeries)
                                  .field("liveType", &M::liveType)
                                  .field("classroomID", &M::classroomID)
                                  .field("role", &M::role)
                                  .field("income", &M::income)
                                  .field("startTime", &M::startTime)
                                  .field("enrolmentCnt", &M::enrolmentCnt)
                                  .field("coursePrice", &M::coursePrice)
                                  .field("publishStatus", &M::publishStatus)
                                  .field("videoUrl", &M::videoUrl)
                                  .field("videoStatus", &M::videoStatus)
                                  .field("host", &M::host)
                                  .field("liveStatus", &M::liveStatus)
                                  .field("publishUrl", &M::publishUrl)
                                  .field("teacher", &M::teacher)
                                  .field("teacherIntro", &M::teacherIntro)
                                  .field("intro", &M::intro)
                                  .field("liveCommand", &M::liveCommand)
                                  .field("nick", &M::nick)
                                  .field("userpic", &M::userpic)
                                  .field("livePauseRemainingTime", &M::livePauseRemainingTime)
                                  .field("liveStartTime", &M::liveStartTime)
                                  .field("liveTime", &M::liveTime)
                                  .field("test", &M::test)
                                  .field("liveDuration", &M::liveDuration)
                                  .field("shareUrl", &M::shareUrl)
                                  .field("solva_open", &M::solva_open);
    return table;
}

ZebCourseModelPtr ZebCourseModel::make(const QVariantMap &json)
{
    auto course = std::make_shared<ZebCourseModel>();
    // An empty map skips the merge and leaves every member at its default, roomID 0 included.
    if (!json.isEmpty())
        course->mergeJson(json);
    return course;
}

// The copy gets an ownership of its own: enable_shared_from_this does not carry the weak reference
// over, so a refresh started on the copy updates the copy and not the source.
ZebCourseModelPtr ZebCourseModel::copy() const
{
    // QString and QVariantMap copy on write, so the copy shares no mutable state.
    return std::make_shared<ZebCourseModel>(*this);
}

double ZebCourseModel::duration() const
{
    // With zeb_vectorDuration 90 and storedDuration 60, liveType 1 or 3 gives 90 and liveType 2
    // gives 60. A value passed to setDuration therefore shows up here only for the other live
    // types.
    if (liveType == 1 || liveType == 3)
        return zeb_vectorDuration;
    return storedDuration;
}

bool ZebCourseModel::isEqual(const ZebCourseModel *other) const
{
    // Comes before the type check so that an object of a derived class still equals itself.
    if (other == this)
        return true;
    // The null test must come first, because typeid on a dereferenced null pointer throws. The
    // virtual destructor makes typeid report the dynamic type, so an object of a derived class is
    // refused even when its roomID matches.
    if (!other || typeid(*other) != typeid(ZebCourseModel))
        return false;
    return other->roomID == roomID;
}

// Uses the same field as isEqual, so equal courses hash alike. Changing roomID while a course is a
// key in a hash container would make it unfindable there.
size_t ZebCourseModel::hash() const { return ::qHash(roomID); }

QString ZebCourseModel::description() const
{
    // The text form is for diagnostics, so it leaves out the stream key as the files do.
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(storableJson())).toJson(QJsonDocument::Compact));
}

QVariantMap ZebCourseModel::storableJson() const
{
    // The key is removed from this map alone; the course keeps its publishUrl for use in memory.
    // The text must match the table's key exactly, or the address would stay in the result.
    QVariantMap json = toVariantMap();
    json.remove(QStringLiteral("publishUrl"));
    return json;
}

void ZebCourseModel::refreshCourseInfoWithCompleteBlock(CompleteBlock block)
{
    // A local draft being published is asked for under the id the service gave it. With roomID 5,
    // publishStatus 1 and zeb_cloudRoomID 812 the request is for 812; while zeb_cloudRoomID is
    // still 0 it is for 5.
    qint64 askedID = roomID;
    if (zeb_local && publishStatus == 1 && zeb_cloudRoomID >= 1)
        askedID = zeb_cloudRoomID;

    // Captured in place of this, so a pending request neither prolongs the course's life nor
    // reaches into a destroyed one.
    const std::weak_ptr<ZebCourseModel> weakSelf = weak_from_this();
    const auto services = ZNCourseServices::standard();
    services.getCourseInfo(
        QString::number(askedID),
        [weakSelf, block, askedID](bool success, const QVariantMap &message) {
            // toMap gives an empty map for a missing or differently typed value, so a malformed
            // answer passes through these lookups without a special case and is sorted out below.
            const QVariant v = message.value(QStringLiteral("v"));
            const QVariantMap vMap = v.toMap();
            const QVariantMap d = vMap.value(QStringLiteral("data")).toMap();
            // An answer about another room than the one asked for is not this course's.
            ZebCourseModel answered;
            // Seeded with the asked id so that an answer carrying no roomID passes the comparison;
            // a different id in the data replaces the seed and is refused. The scratch object
            // keeps the merge away from the real course.
            answered.roomID = askedID;
            answered.mergeJson(d);
            if (success && answered.roomID != askedID) {
                qCWarning(lcZNNetwork).noquote()
                    << QStringLiteral("course information for room %1 answered with room %2: refused")
                           .arg(askedID)
                           .arg(answered.roomID);
                if (block)
                    block(false, QStringLiteral("failed"), message);
                return;
            }
            // Success needs "v" to be an object holding the key "data". An empty "data" still
            // counts: the block hears true and the course stays as it was.
            if (success && v.typeId() == QMetaType::QVariantMap && vMap.contains(QStringLiteral("data"))) {
                const QVariant url = d.value(QStringLiteral("videoUrl"));
                // Without a non-empty address, both the earlier videoUrl and its videoStatus are
                // kept, so the two stay a pair.
                if (url.typeId() == QMetaType::QString && !url.toString().isEmpty()) {
                    // The course is gone when its owner dropped it; the caller still hears.
                    if (const auto self = weakSelf.lock()) {
                        self->videoUrl = url.toString();
                        // A status that is absent or cannot be read as an unsigned number becomes
                        // 0, so the old status is not left beside the new address.
                        self->videoStatus =
                            JsonNumber::toUInt64(QJsonValue::fromVariant(d.value(QStringLiteral("videoStatus"))))
                                .value_or(0);
                    }
                }
                if (block)
                    block(true, QString(), message);
                return;
            }
            if (!block)
                return;
            // Also reached when the request succeeded but "data" was absent. An answer whose "v"
            // is {"err": "no room"} reports "no room"; without a usable "err" the text stays
            // "failed".
            QString error = QStringLiteral("failed");
            if (v.typeId() == QMetaType::QVariantMap) {
                const QVariant err = vMap.value(QStringLiteral("err"));
                if (err.isValid() && !err.isNull())
                    error = err.toString();
            }
            block(false, error, message);
        },
        [block] {
            if (block)
                block(false, QStringLiteral("timeout"), QVariantMap());
        });
}

QString ZebCourseModel::fileName() const
{
    // classroomID 7 and roomID 42 give "7-42".
    return QStringLiteral("%1-%2").arg(classroomID).arg(roomID);
}

// Worked out from the current ids on each call, so a course whose classroomID or roomID changes
// points to another folder from then on; nothing is moved here.
QString ZebCourseModel::courseFolder() const
{
    return DataRoot::dataRoot() + QLatin1Char('/') + fileName();
}
