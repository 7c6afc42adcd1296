#include "DemoData.h"

#include <QJsonObject>

namespace DemoData {

QList<Command> demoCommands()
{
    // One entry per command, for example:
    //   {QStringLiteral("Course.Room.Info"), [](const FakeCourseService::Request &request) {
    //        FakeCourseService::Answer a;
    //        a.data = QJsonObject{...};
    //        return std::optional(a);
    //    }},
    return {};
}

QStringList demoNotes()
{
    QStringList names;
    for (const Command &c : demoCommands())
        names << c.command;
    if (names.isEmpty())
        return {QStringLiteral("The demo answers the heartbeat only; every command gets an error answer.")};
    return {QStringLiteral("The demo answers: %1").arg(names.join(QStringLiteral(", ")))};
}

void install(FakeCourseService &service)
{
    FakeCourseService::Answer unknown;
    unknown.ret = 404;
    unknown.err = QStringLiteral("演示服务暂不支持此命令");
    service.setDefaultAnswer(unknown);
    for (const Command &c : demoCommands())
        service.setHandler(c.command, c.handler);
}

} // namespace DemoData
