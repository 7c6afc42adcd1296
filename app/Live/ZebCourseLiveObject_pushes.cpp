// The live session's handling of the room's pushes: presence, stream starts and stops, other
// teachers' live commands, the service's end of a test course and stage invitations.

#include "Live/ZebCourseLiveObject.h"

#include "Live/Session/LiveSessionCore.h"

#include "Live/Session/ZebLiveLog.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/Session/ZebLiveIntegerValue.h"
#include "Live/ZebUserIconListView.h"
#include "Live/ZebWBLivePauseView.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

// Shared log tag, so that all entries of one push can be found under the same name.
const char *const kPushFunction = "serverNotications(notification:)";

// The compact form has no line breaks, which keeps each logged object on one line.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Expects {"v": {"data": [{"type": 1, "data": {...}}, ...]}}. A wrong outer shape drops the whole
// push, whereas a malformed entry is skipped and the entries after it are still handled.
void ZebCourseLiveObject::serverNotications(const QVariantMap &notification)
{
    if (isRemoved())
        return;
    const QVariant value = notification.value(QStringLiteral("v"));
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant data = value.toMap().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return;
    const QVariantList entries = data.toList();
    for (const QVariant &item : entries) {
        // A handler may end the session (a finished test course closes the window).
        if (isRemoved())
            return;
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QJsonObject entry = QJsonObject::fromVariantMap(item.toMap());
        // An entry whose type cannot be read as an unsigned integer is passed over before anything
        // is logged.
        const auto type = ZebLiveIntegerValue::readUnsigned(entry.value(QStringLiteral("type")));
        if (!type)
            continue;
        liveLog(kPushFunction, QStringLiteral("server command %1").arg(*type));
        const QJsonValue payload = entry.value(QStringLiteral("data"));
        switch (*type) {
        case 1:
        // Type 1 is an arrival and 13 a departure. They differ only in the online flag, so they
        // share one path.
        case 13: {
            if (!payload.isObject())
                break;
            const auto record = ZebPlayerTeacher::fromJson(payload.toObject());
            // Past this test the id is known to be set, so a listed teacher without an id cannot
            // match it by both being empty.
            if (!record.uID)
                break;
            const bool online = *type == 1;
            std::shared_ptr<ZebPlayerTeacher> found;
            for (const auto &teacher : m_teacherCtrl->teachers()) {
                if (teacher && teacher->uID == record.uID) {
                    found = teacher;
                    break;
                }
            }
            liveLog(kPushFunction, (online ? QStringLiteral("user enter ") : QStringLiteral("user leave "))
                                              + QString::number(*record.uID) + QLatin1Char(' ')
                                              + record.nick.value_or(QString()));
            // Someone who is not in the teacher list is logged but not added; the avatars are
            // refreshed either way.
            if (found)
                m_teacherCtrl->setOnline(found, online);
            QPointer<ZebCourseLiveObject> self(this);
            // Queued so that the view is rebuilt outside this loop, with a fresh check that the
            // session still exists.
            QMetaObject::invokeMethod(
                this, [self] {
                    if (self && !self->isRemoved())
                        self->updateUserIcons();
                },
                Qt::QueuedConnection);
            break;
        }
        case 10:
        case 11: {
            if (!payload.isObject())
                break;
            auto info = ZebLiveStreamInfo::fromJson(payload.toObject());
            // The entry's type decides between start and stop and overrides whatever fromJson put
            // into the field.
            info.isStart = *type == 10;
            liveLog(kPushFunction, QStringLiteral("stream state ") + jsonText(info.toJson()));
            handleStreamInfo(info);
            break;
        }
        case 30: {
            if (!payload.isObject())
                break;
            const auto command = ZebLiveCommandObject::fromJson(payload.toObject());
            liveLog(kPushFunction, QStringLiteral("live command changed ") + jsonText(command.toJson()));
            receiveLiveCommand(command);
            break;
        }
        case 35: {
            // Only the end of this room's test course: an entry for another room, or for a
            // course that is no test, must not end a live irreversibly.
            const auto room = payload.isObject() ? ZebLiveIntegerValue::read(payload.toObject().value(QStringLiteral("roomID")))
                                                 : std::nullopt;
            // The room is optional here, and an empty optional differs from every room id. A
            // payload that is no object, or has no readable roomID, is therefore refused like one
            // for another room.
            if (!m_course->test || room != m_course->roomID) {
                liveLog(kPushFunction, QStringLiteral("test course end ignored: not this room's test course"));
                break;
            }
            finishTestCourse(m_course);
            break;
        }
        case 70: {
            if (!payload.isObject())
                break;
            const auto invite = ZebLiveInviteObject::fromJson(payload.toObject());
            liveLog(kPushFunction, QStringLiteral("user control ") + jsonText(invite.toJson()));
            // handleLiveInvite only queues the message, so an invitation card or alert never
            // appears in the middle of this loop.
            handleLiveInvite(invite);
            break;
        }
        default:
            // Gifts, comments and likes (4, 9, 12) are the barrage's; the rest is unknown.
            break;
        }
    }
}

// Rebuilds the avatar row from the whole list instead of patching it, so it can be called after
// any change of presence or of the list. An open teacher panel is reloaded along with it, which
// keeps the two views in step.
void ZebCourseLiveObject::updateUserIcons()
{
    const auto host = hostEntry();
    QList<LiveViewState::Avatar> avatars;
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        // Teachers without a picture get no avatar, so the row can be shorter than the teacher
        // list.
        if (teacher && teacher->userpic)
            avatars.append({*teacher->userpic, m_teacherCtrl->isOnline(teacher), teacher == host});
    }
    show([&](LiveViewState &view) { view.avatars = avatars; });
    reloadTeacherPanel();
}

void ZebCourseLiveObject::handleStreamInfo(const ZebLiveStreamInfo &info)
{
    // A stream report that names no room is refused, just like one for another room.
    if (!info.roomID || *info.roomID != m_course->roomID)
        return;
    if (info.isStart) {
        liveLog("handleStreamInfo(_:)", QStringLiteral("start stream ") + jsonText(info.toJson()));
        // counted separates a reported time of zero from no report at all. A liveTime of 90
        // arrives as counted with 90; a missing one arrives as not counted with 0, and that 0 is
        // only a filler.
        feed(LiveSessionCore::StreamStarted{.sequence = info.sequence,
                                            .counted = info.liveTime.has_value(),
                                            .liveTime = double(info.liveTime.value_or(0)),
                                            .now = now()});
        // Without a reported time the label is left alone here. With one, the refresh is queued
        // and reads the clock after the core has taken the event.
        if (info.liveTime) {
            QPointer<ZebCourseLiveObject> self(this);
            QMetaObject::invokeMethod(
                this, [self] {
                    if (self && !self->isRemoved())
                        self->updateDurationLabel();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // Without a current stream the sequence held for comparison is empty, even if m_core still
    // stores an old one. A stop for "B" while "A" is running therefore ends at the next test.
    const std::optional<QString> current = m_core.hasStream ? m_core.streamSequence : std::nullopt;
    if (info.sequence != current)
        return;
    liveLog("handleStreamInfo(_:)", QStringLiteral("stop stream ") + jsonText(info.toJson()));
}

// The text is derived from the core's clock at the moment of the call and not from a counter kept
// here, so calling it late or twice does no harm. Feed the core first when an event changes the
// clock.
void ZebCourseLiveObject::updateDurationLabel()
{
    show([this](LiveViewState &view) { view.duration = durationText(m_core.clock.elapsed(now())); });
}

// Turns the command into plain facts and lets commandDecision choose: ignore it, drop it, drop it
// and report the start again, or apply it. Only the last choice leads on to applyLiveCommand.
void ZebCourseLiveObject::receiveLiveCommand(const ZebLiveCommandObject &command)
{
    const bool thisRoom = command.roomID && *command.roomID == m_course->roomID;
    const auto me = ownEntry();
    LiveSessionCore::CommandFacts facts;
    facts.thisRoom = thisRoom;
    facts.fromMe = command.isFromMe();
    // A missing command becomes none, so the decision works on a definite value.
    facts.command = command.command.value_or(CourseLiveStatusCommand::none);
    facts.sequence = command.sequence;
    facts.hasCurrentStream = m_core.hasStream;
    facts.currentSequence = m_core.streamSequence;
    facts.ownListed = me != nullptr;
    facts.ownActStatus = m_teacherCtrl->actStatus(me);
    // Asked before the decision and independent of it: a prepared teacher can be invited even when
    // the command itself is then ignored or dropped.
    if (LiveSessionCore::invitesPrepared(facts))
        invitePrepared();
    const auto decision = LiveSessionCore::commandDecision(facts);
    if (decision == LiveSessionCore::CommandDecision::ignore) {
        // Commands for other rooms and echoes of this user's own are ignored silently; only an
        // unexpected one from somebody else in this room is logged.
        if (thisRoom && !facts.fromMe)
            liveLog("receiveLiveCommand(_:)", QStringLiteral("unknown live command ignored ") + jsonText(command.toJson()));
        return;
    }
    if (decision != LiveSessionCore::CommandDecision::apply) {
        liveLog("receiveLiveCommand(_:)",
                QStringLiteral("drop info ") + jsonText(command.toJson()) + QStringLiteral("\ncurrent sequence ")
                    + m_core.streamSequence.value_or(QString()));
        // The pause was for another stream: this teacher's live goes on, and the service is
        // told so again.
        if (decision == LiveSessionCore::CommandDecision::dropAndReassertStart)
            m_sendStatus(CourseLiveStatusCommand::start, QString::number(m_course->roomID),
                                                        m_course->test, 10.0, nullptr);
        // Both kinds of drop end here, so the queued step below is reached for apply alone.
        return;
    }
    QPointer<ZebCourseLiveObject> self(this);
    // The command is copied into the lambda, because the caller's object lives only as long as its
    // turn of the push loop.
    QMetaObject::invokeMethod(
        this, [self, command] {
            if (self && !self->isRemoved())
                self->applyLiveCommand(command);
        },
        Qt::QueuedConnection);
}

void ZebCourseLiveObject::applyLiveCommand(const ZebLiveCommandObject &command)
{
    // Stays null when the command has no usable id or the teacher is not listed. The core learns
    // this through senderListed.
    std::shared_ptr<ZebPlayerTeacher> issuer;
    if (const auto id = ZebLiveModelFields::userNumber(command.uID)) {
        for (const auto &teacher : m_teacherCtrl->teachers()) {
            if (teacher && teacher->uID == id) {
                issuer = teacher;
                break;
            }
        }
    }
    if (!command.command)
        return; // never reaches here: such commands are ignored on receipt
    using namespace LiveSessionCore;
    // Time, publisher state and host role are read now, not on receipt, because the command waited
    // in the event queue and they may have changed.
    const RoomCommand applied{.status = *command.command,
                              .now = now(),
                              .fromService = !command.uID || *command.uID == QLatin1String("0"),
                              .publishing = m_rtmpPusher->state() == ZebRtmpPusher::PublishState::start,
                              .host = m_teacherCtrl->isHost(),
                              .senderListed = issuer != nullptr};
    // Only a status change for the sender is carried out in this callback, since the issuer's
    // record is known just here.
    feed(applied, [&](const Effect &effect) {
        if (effect.kind == EffectKind::setActStatus && effect.who == Teacher::sender)
            m_teacherCtrl->setActStatus(issuer, effect.actStatus);
    });
    // Applying a command can end the session, so this must be checked before the view is touched
    // again.
    if (isRemoved())
        return;
    updateDurationLabel();
}

// What follows an applied pause of the room's live, as the core decided it.
void ZebCourseLiveObject::carryOutAfterPause(LiveSessionCore::AfterPause next)
{
    switch (next) {
    case LiveSessionCore::AfterPause::stopAndClose:
        // The reason passed along lets stopLiveStream tell this stop from one the user asked for.
        stopLiveStream(LiveSessionCore::StopReason::afterOthersPause);
        break;
    case LiveSessionCore::AfterPause::startOwn:
        // The own entry is marked before the button is pressed, the same order as in the resume
        // branch of teacherListDecision. A user missing from the list skips the mark, but the
        // start still goes ahead.
        if (const auto me = ownEntry())
            m_teacherCtrl->setActStatus(me, ZebPlayerTeacherActStatus::invite);
        clickVideoControlButton();
        break;
    case LiveSessionCore::AfterPause::serverPaused:
        // Open cards were raised before the pause and may offer a start that no longer fits, so
        // they are removed.
        clearCards();
        break;
    case LiveSessionCore::AfterPause::reloadAsAbnormal: // the core loads the list
    case LiveSessionCore::AfterPause::nothing:
        break;
    }
}
