/*
 * Wraps the demo's sign-in handler so that one more phone number is accepted. The co-teacher's
 * phone is checked here and every other phone goes on to the demo's own handler. A shared set of
 * connection numbers, changed at sign-in, is what teacherOf() later reads to tell the two teachers
 * apart.
 */
#include "DemoSecondTeacher.h"

#include "DemoData.h"
#include "DemoReply.h"
#include "DemoTeachers.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUuid>

namespace DemoSecondTeacher {

namespace {

using namespace DemoReply;

// The connections whose last sign-in was the co-teacher's.
QSet<int> &coTeacherConnections()
{
    static QSet<int> connections;
    return connections;
}

const QString &coTeacherToken()
{
    // Made once per process, so repeated sign-ins get the same token.
    static const QString token = QUuid::createUuid().toString(QUuid::Id128);
    return token;
}

} // namespace

void enable(FakeCourseService &service)
{
    FakeCourseService::Handler demoLogin;
    // The handler is copied into the lambda below and called without a test, so demoCommands()
    // must contain this command.
    for (const DemoData::Command &c : DemoData::demoCommands()) {
        if (c.command == QLatin1String("User.Post.Login"))
            demoLogin = c.handler;
    }
    service.setHandler(QStringLiteral("User.Post.Login"), [demoLogin](const FakeCourseService::Request &request) {
        const QJsonObject v = values(request);
        if (v.value(QStringLiteral("phone")).toString() != DemoTeachers::kCoTeacherPhone) {
            // Removed before the demo's handler runs, so the connection counts as the demo
            // teacher's again even if that sign-in fails.
            coTeacherConnections().remove(request.connection);
            return demoLogin(request);
        }
        // The request carries the password as a lowercase hex MD5 digest. A wrong one leaves the
        // connection's teacher as it was.
        const QString pwd = QString::fromLatin1(QCryptographicHash::hash(kPassword.toUtf8(), QCryptographicHash::Md5).toHex());
        if (v.value(QStringLiteral("pwd")).toString() != pwd)
            return failure(QStringLiteral("手机号或密码错误"));
        coTeacherConnections().insert(request.connection);
        return success(QJsonObject{{QStringLiteral("uID"), DemoTeachers::kCoTeacherID},
                                   {QStringLiteral("token"), coTeacherToken()},
                                   {QStringLiteral("nick"), DemoTeachers::kCoTeacherNick},
                                   {QStringLiteral("phone"), DemoTeachers::kCoTeacherPhone},
                                   {QStringLiteral("role"), 1},
                                   {QStringLiteral("teacher"), 1}});
    });
}

QString teacherOf(const FakeCourseService::Request &request)
{
    return coTeacherConnections().contains(request.connection) ? DemoTeachers::kCoTeacherID : DemoTeachers::kTeacherID;
}

QString note()
{
    return QStringLiteral("Second teacher sign-in: phone %1, password %2 (%3); the live commands sent on its "
                          "connection are that teacher's")
        .arg(DemoTeachers::kCoTeacherPhone, kPassword, DemoTeachers::kCoTeacherNick);
}

} // namespace DemoSecondTeacher
