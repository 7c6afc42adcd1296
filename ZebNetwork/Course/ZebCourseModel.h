#pragma once

#include "Common/ZNModel.h"
#include "Course/ZebCourseDefines.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

struct ZebCourseModel;
using ZebCourseModelPtr = std::shared_ptr<ZebCourseModel>;

// One course: a live course, a recorded course on the service or a local draft (a recorded
// course authored on this machine, whose own fields start with "zeb_"). The field names are
// the keys of the course's JSON object, in the service's answers and in the cache files.
// Courses are shared by reference (ZebCourseModelPtr); they have no lock, and their users
// agree on the thread.
struct ZebCourseModel : ZNModel<ZebCourseModel>, std::enable_shared_from_this<ZebCourseModel> {
    using CompleteBlock = std::function<void(bool ok, const QString &error, const QVariantMap &message)>;

    ZebCourseModel() = default;
    ZebCourseModel(const ZebCourseModel &) = default;
    ZebCourseModel &operator=(const ZebCourseModel &) = default;
    virtual ~ZebCourseModel() = default;

    bool zeb_local = false;          // a local draft made on this machine
    QString zeb_intro;               // introduction kept with a local draft
    QVariantMap zeb_createInfo;      // authoring data of a local draft, not interpreted here
    qint64 zeb_cloudRoomID = 0;      // room id the service gave a draft when it was published
    double zeb_vectorDuration = 0;   // seconds of recorded whiteboard
    quint64 videoType = 0;
    qint64 seriesType = 0;
    quint64 status = 0;              // a CourseStatus value
    QString title;
    QString coverUrl;
    QString flvUrl;
    QString rtmpUrl;
    QString hlsUrl;
    qint64 viewCnt = 0;
    double storedDuration = 0;       // JSON key "duration"; read through duration()
    QString rolename;
    qint64 updatetime = 0;
    qint64 whiteboardDataID = 0;
    qint64 uID = 0;                  // owner
    qint64 cover = 0;
    qint64 startTimeEnable = 0;
    quint64 courseType = 0;          // charge type
    qint64 pptStatus = 0;
    qint64 addtime = 0;
    qint64 roomID = 0;               // the course's identity
    qint64 tvSeries = 0;
    quint64 liveType = 0;            // 1 live course, 2 recorded course, 3 handled like 1
    qint64 classroomID = 0;
    qint64 role = 0;
    qint64 income = 0;
    qint64 startTime = 0;
    qint64 enrolmentCnt = 0;
    double coursePrice = 0;          // the decimal price as its nearest double (19.99 stays 19.99)
    quint64 publishStatus = 0;       // 99 unpublished draft, 1 draft being published
    QString videoUrl;
    quint64 videoStatus = 0;
    QString host;
    quint64 liveStatus = 0;
    QString publishUrl;              // RTMP publishing address; holds the stream key
    QString teacher;
    QString teacherIntro;
    QString intro;
    quint64 liveCommand = 0;         // a CourseLiveStatusCommand value
    QString nick;
    QString userpic;
    double livePauseRemainingTime = 0;
    double liveStartTime = 0;
    double liveTime = 0;
    bool test = false;
    double liveDuration = 0;
    QString shareUrl;
    bool solva_open = false;

    static const ZNModelTable<ZebCourseModel> &modelTable();

    static ZebCourseModelPtr make(const QVariantMap &json = {});
    ZebCourseModelPtr copy() const;

    // The recorded whiteboard's length for live courses (liveType 1 or 3), the stored
    // duration otherwise.
    double duration() const;
    void setDuration(double seconds) { storedDuration = seconds; }
    bool isEditting() const { return zeb_local; }

    // Equal to the very same course, or to a course of exactly this class with the same
    // roomID; the hash follows roomID alone.
    bool isEqual(const ZebCourseModel *other) const;
    size_t hash() const;

    // The JSON object as text.
    QString description() const;

    // The course's JSON object without what must not reach a file: the publishing address
    // carries the stream key.
    QVariantMap storableJson() const;

    // Asks the service for the course's current video and copies "videoUrl"/"videoStatus"
    // into it when the answer has a video address. The block gets (ok, error, answer) on
    // the main thread: (YES, none, answer) on success, (NO, "err" or "failed", answer) on a
    // failure, (NO, "timeout", {}) on a time-out. The course is held weakly meanwhile (a
    // course not owned by a ZebCourseModelPtr is not changed by the answer).
    void refreshCourseInfoWithCompleteBlock(CompleteBlock block);

    // Folder layout of a course under the data root.
    QString fileName() const;      // "<classroomID>-<roomID>"
    QString courseFolder() const;  // <data root>/<fileName>; not created
};

inline bool operator==(const ZebCourseModel &a, const ZebCourseModel &b) { return a.isEqual(&b); }
inline size_t qHash(const ZebCourseModel &c, size_t seed = 0) { return c.hash() ^ seed; }
