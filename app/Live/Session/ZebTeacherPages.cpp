/*
 * Fetches one page of teachers and retries by calling itself: a failed answer and a time-out run
 * the same closure, which sends the request again with a higher count or gives up with none. A
 * successful answer is parsed by teachersOf and delivered even when empty, so an empty page stays
 * distinct from a failed one.
 */
#include "Live/Session/ZebTeacherPages.h"

#include "APIHelper/ZNAPIHelper.h"
#include "Live/Session/ZebLiveLog.h"

#include <QPointer>

namespace ZebTeacherPages {

namespace {
constexpr int kAttempts = 3;
}

void request(const QString &command, const QVariantMap &values, QObject *owner, int retryCount,
             Completion completion)
{
    // A null owner counts as one already gone: the request is sent, but completion is not called.
    QPointer<QObject> guard(owner);
    auto retryOrGiveUp = [command, values, guard, retryCount, completion] {
        if (!guard)
            return;
        // With retryCount 0 or 1 the page is asked for again; with 2, 2 + 1 is not below 3 and
        // completion gets none.
        if (retryCount + 1 < kAttempts) {
            request(command, values, guard, retryCount + 1, completion);
            return;
        }
        qCWarning(lcLiveModels).noquote() << command << "page" << values.value(QStringLiteral("start")).toString()
                                          << "failed" << kAttempts << "times";
        completion(std::nullopt);
    };
    ZNAPIHelper::requestWithCommand(
        command, values,
        [guard, completion, retryOrGiveUp](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!guard)
                return;
            if (success)
                completion(teachersOf(message));
            else
                retryOrGiveUp();
        },
        [retryOrGiveUp](const ZNRequestItem &) { retryOrGiveUp(); });
}

ZebPlayerTeacherList teachersOf(const QVariantMap &message)
{
    ZebPlayerTeacherList list;
    const QVariant v = message.value(QStringLiteral("v"));
    if (v.typeId() != QMetaType::QVariantMap)
        return list;
    const QVariant data = v.toMap().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return list;
    for (const QVariant &element : data.toList()) {
        if (element.typeId() == QMetaType::QVariantMap)
            list.append(std::make_shared<ZebPlayerTeacher>(ZebPlayerTeacher::fromJson(element.toMap())));
    }
    return list;
}

} // namespace ZebTeacherPages
