#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// What the course model and the course cache use of the rest of the library: the signed-in
// user, the state of the connection, the clock, the three course commands and the file
// writer. standard() wires them to the shared instances; tests may replace single members
// (the clock, a slow disk).
struct ZNCourseServices {
    struct User {
        QString uID;            // decimal text, as the user model holds it
        QString classroom;      // the current classroom's id, decimal text
        QString classroomTitle; // for log lines
    };
    // Answer of a command on the main thread: success flag and the whole answer message.
    using Answer = std::function<void(bool success, const QVariantMap &message)>;
    using Timeout = std::function<void()>;

    std::function<std::optional<User>()> currentUser;
    std::function<bool()> isConnectionOpen;
    std::function<qint64()> nowSeconds;

    // "Course.Get.Items": one page of the classroom's recorded courses.
    std::function<void(const QString &classroomID, qint64 page, qint64 limit, qint64 uID, Answer, Timeout)>
        getRecordPage;
    // "Course.Get.Coming": one page of the live courses of a status.
    std::function<void(qint64 page, qint64 limit, qint64 classroomID, qint64 uID, bool containTest, quint64 status,
                       Answer, Timeout)>
        getLivePage;
    // "Course.Get.Info": one course.
    std::function<void(const QString &roomID, Answer, Timeout)> getCourseInfo;

    // The cache's files, called on its writer thread: writes one property list atomically
    // (false with `error` set when it could not), and removes a file or a folder.
    std::function<bool(const QString &path, const QVariant &value, QString *error)> writeFile;
    std::function<void(const QString &path)> removePath;

    static ZNCourseServices standard();

    // The standard file writer. A course record is the service's text, and one odd value of
    // it must not cost the cache the whole course: a U+0000 in a key or string, which a
    // property list cannot hold, is written as U+FFFD (and logged), as the page files do.
    static bool writeCourseFile(const QString &path, const QVariant &value, QString *error);
};
