// The live session's part in co-teaching: stage invitations and their answers, the on-stage
// teacher panel, and what the session does when the course's teacher list has been reloaded.

#include "Live/ZebCourseLiveObject.h"

#include "Kit/AlertQueue.h"
#include "Live/Session/ZebLiveLog.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCourseUserListViewController.h"
#include "Kit/ZebNotificationInfo.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebUserIconListView.h"
#include "Live/ZebWBLivePauseView.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QThread>

namespace {

// A message from the service itself has no sender, or the sender "0".
bool fromService(const ZebLiveInviteObject &message)
{
    // A sender of "0" gives true here, while teacherWithID returns null for the same id, so
    // stageMessage reports such a message as coming from the service and not from a listed
    // teacher.
    return !message.from || message.from->isEmpty() || *message.from == QLatin1String("0");
}

// An unset nick and an empty one are treated alike, so the alert text never begins with a blank
// name.
QString displayName(const ZebPlayerTeacher &teacher)
{
    return teacher.nick && !teacher.nick->isEmpty() ? *teacher.nick : QStringLiteral("主讲人");
}

// The order is part of the contract: answerInvite takes index 0 as acceptance and every other
// index as refusal, so the accepting label has to stay first.
QStringList stageActions()
{
    return {QStringLiteral("上台"), QStringLiteral("拒绝")};
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Look-ups

std::shared_ptr<ZebPlayerTeacher> ZebCourseLiveObject::teacherWithID(const std::optional<QString> &uID) const
{
    // An id that yields no number is handled like an unknown teacher. Callers get null in both
    // cases and must check before using the result.
    const auto id = ZebLiveModelFields::userNumber(uID);
    // "0" names the service, never a teacher (whatever record a list may hold for id 0).
    if (!id || *id <= 0)
        return nullptr;
    // List entries may be null or lack an id, hence both tests before the comparison. The first
    // match wins.
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && teacher->uID && *teacher->uID == *id)
            return teacher;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Presentation helpers

void ZebCourseLiveObject::postStageCard(const QString &title, const QString &text, const QStringList &actions,
                                        std::function<void(qint64 index)> handler)
{
    // Stays until answered or removed, just above the live button.
    auto info = std::make_shared<ZebNotificationInfo>(title, text, 0);
    info->bigMode = true;
    // Without a root view the card is posted with no base view instead of being dropped.
    info->baseView = m_root ? m_root->videoControlBgView() : nullptr;
    info->actions = actions;
    // The card can be answered long after this call returns, so a handler must own what it uses
    // and check that the session still exists. The handlers passed in this file capture a QPointer
    // and copies for that reason.
    info->handler = std::move(handler);
    info->post();
}

// The alert belongs over the teacher panel while that is visible, otherwise over the session's
// screen window. With neither, no alert is posted.
void ZebCourseLiveObject::showRefusalAlert(const ZebPlayerTeacher &sender)
{
    QWidget *window = nullptr;
    if (m_teacherCtrlVC && m_teacherCtrlVC->isVisible())
        window = m_teacherCtrlVC;
    else
        window = screenWindow();
    if (!window)
        return;
    m_alerts->post(QStringLiteral("拒绝邀请"), displayName(sender) + QStringLiteral("拒绝了你的上台邀请。"),
                              std::nullopt, {QStringLiteral("确定")}, AlertQueue::Style::Informational, window);
}

void ZebCourseLiveObject::showStageToast(const QString &text)
{
    // An existing panel takes the toast even when it is hidden, unlike the refusal alert, which
    // asks for a visible one. The cast gives both branches of the conditional a common pointer
    // type.
    QObject *receiver = m_teacherCtrlVC ? static_cast<QObject *>(m_teacherCtrlVC.data()) : m_root.data();
    if (receiver)
        showMessage(receiver, text, true, 3.0);
}

// Does nothing while no panel exists, so updateUserIcons can call it after every presence change
// without checking first.
void ZebCourseLiveObject::reloadTeacherPanel()
{
    if (m_teacherCtrlVC)
        m_teacherCtrlVC->reloadOnlines();
}

// ---------------------------------------------------------------------------------------------
// Protocol messages

void ZebCourseLiveObject::handleLiveInvite(const ZebLiveInviteObject &message)
{
    // The session's fields and the teacher list belong to the GUI thread.
    if (QThread::currentThread() != thread()) {
        QPointer<ZebCourseLiveObject> self(this);
        // The lambda holds a copy of the message because the caller's reference may be gone by the
        // time the GUI thread runs it. The second call then passes the thread test and continues
        // below.
        QMetaObject::invokeMethod(
            this, [self, message] {
                if (self)
                    self->handleLiveInvite(message);
            },
            Qt::QueuedConnection);
        return;
    }
    // stageMessage dereferences message.act without a test, so a message lacking an act has to
    // stop here.
    if (isRemoved() || !message.act)
        return;
    QPointer<ZebCourseLiveObject> self(this);
    // The work is queued even when already on the GUI thread, so it runs after the caller has
    // returned, for instance after serverNotications has gone through the remaining entries of a
    // push. The session may be removed in the meantime, which is why the lambda checks again.
    QMetaObject::invokeMethod(
        this, [self, message] {
            if (self && !self->isRemoved())
                self->stageMessage(message);
        },
        Qt::QueuedConnection);
}

// One co-teacher message, as the core decides it: the teachers it names are looked up here.
void ZebCourseLiveObject::stageMessage(const ZebLiveInviteObject &message)
{
    using namespace LiveSessionCore;
    const auto sender = teacherWithID(message.from);
    const auto addressee = teacherWithID(message.to);
    const auto host = hostEntry();
    StageMessage event{.now = now()};
    withStageFacts(event);
    event.act = *message.act;
    event.thisRoom = message.roomID && *message.roomID == m_course->roomID;
    event.fromMe = message.isFromMe();
    event.toMe = message.isToMe();
    event.fromService = fromService(message);
    // Records are compared by identity, and both must exist. Without the null tests, a list with
    // no host and an unlisted sender would compare null with null and make a stranger the leader.
    event.fromLeader = host && sender && host == sender;
    event.senderListed = sender != nullptr;
    event.addresseeListed = addressee != nullptr;
    // This name also appears in the invitation card, so the fallback keeps its sentence complete
    // when the message carries no nick.
    event.senderName = message.fromNick && !message.fromNick->isEmpty() ? *message.fromNick : QStringLiteral("主持人");
    event.why = message.reason.value_or(QString());
    event.sequence = message.sequence;
    // Looked up once before the feed, so that the status effects and a later answer to the card
    // work on the same record.
    const auto own = ownEntry();
    QPointer<ZebCourseLiveObject> self(this);
    // This callback captures the locals by reference and is valid only during this call. The card
    // handler created inside it outlives the call and therefore copies the inviter's id and the
    // own record.
    feed(event, [&](const Effect &effect) {
        switch (effect.kind) {
        case EffectKind::setActStatus: {
            // Whatever is neither own nor sender falls to the addressee. The chosen record can be
            // null when that teacher is not listed, and the effect is then skipped.
            const auto &teacher = effect.who == Teacher::own ? own : effect.who == Teacher::sender ? sender : addressee;
            if (teacher)
                m_teacherCtrl->setActStatus(teacher, effect.actStatus);
            break;
        }
        case EffectKind::inviteCard:
            postStageCard(QStringLiteral("上台邀请"), event.senderName + QStringLiteral("邀请你上台直播"), stageActions(),
                          [self, from = message.from, own](qint64 index) {
                              if (self && !self->isRemoved())
                                  self->answerInvite(index, from, own);
                          });
            break;
        case EffectKind::refusalAlert:
            if (sender)
                showRefusalAlert(*sender);
            break;
        case EffectKind::ignored: {
            QString details = jsonText(message.toJson());
            // A dropped message is logged in full next to the current stream sequence, so the two
            // can be compared. For other ignored messages the sender's id replaces the JSON.
            if (effect.text.startsWith(QLatin1String("drop")))
                details += QStringLiteral("\ncurrent sequence ") + m_core.streamSequence.value_or(QString());
            else
                details = message.from.value_or(QString());
            liveLog("handleInviteToMe(_:teacher:nick:invite:) ", effect.text + details);
            break;
        }
        default:
            break;
        }
    });
}

// Serves both kinds of invitation card: the one from a pushed message and the one
// teacherListDecision raises from the reloaded list. Each passes the inviter's id as text and the
// own record it held when the card was posted.
void ZebCourseLiveObject::answerInvite(qint64 index, const std::optional<QString> &inviter,
                                       const std::shared_ptr<ZebPlayerTeacher> &own)
{
    if (isRemoved())
        return;
    ZebLiveReplyObject reply;
    reply.roomID = m_course->roomID;
    // The reply carries the id of the teacher who sent the invitation, not that of the user
    // answering it.
    reply.uID = inviter;
    if (index == 0) {
        // Accepting acts as a press of the live button, so starting from an invitation takes the
        // same path as starting by hand. The reply is sent after it in either case.
        clickVideoControlButton();
        reply.act = ZebLiveInviteAct::agree;
    } else {
        reply.act = ZebLiveInviteAct::refuse;
        // Refusing takes back the own invitation status, so that a later look at the list does not
        // find it still pending.
        if (own)
            m_teacherCtrl->setActStatus(own, ZebPlayerTeacherActStatus::none);
    }
    sendReply(reply, 0);
}

void ZebCourseLiveObject::sendReply(const ZebLiveReplyObject &reply, int retryCount)
{
    m_teacherCtrl->sendLiveReply(reply, retryCount);
}

// ---------------------------------------------------------------------------------------------
// The on-stage teacher panel

void ZebCourseLiveObject::showTeacherPanel()
{
    // The screen window becomes the panel's parent, so without one there is nothing to open.
    if (isRemoved() || !screenWindow())
        return;
    // Requested before the test for an open panel, so asking for the panel again also refreshes
    // the list it shows.
    m_teacherCtrl->refreshTeachers(false, 0);
    if (m_teacherCtrlVC) {
        m_teacherCtrlVC->raise();
        return;
    }
    auto *panel = new ZebCourseUserListViewController(screenWindow());
    // The panel only borrows the teacher control; the session keeps ownership.
    panel->setTeacherCtlr(m_teacherCtrl.get());
    panel->setDelegate(this);
    m_teacherCtrlVC = panel;
    panel->resize(780, 500);
    panel->open();
}

void ZebCourseLiveObject::userListDidClose(ZebCourseUserListViewController *panel)
{
    // Only the panel currently tracked clears the pointer. A late close from an earlier panel must
    // not make the session forget a newer one.
    if (m_teacherCtrlVC == panel)
        m_teacherCtrlVC = nullptr;
}

void ZebCourseLiveObject::teacherAction(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher)
{
    if (isRemoved())
        return;
    // Panel actions are accepted for the user's own entry only, compared by identity. Another
    // teacher's row, or a user who is not listed, ends here before the core sees anything.
    const auto own = ownEntry();
    if (!own || teacher != own)
        return;
    LiveSessionCore::PanelAction action{.act = act};
    withStageFacts(action);
    feed(action);
}

// The first online teacher prepared in the panel gets the invitation.
void ZebCourseLiveObject::invitePrepared()
{
    // At most one invitation goes out per call. With A prepared but offline and B and C prepared
    // and online, in that order, B is invited, while A and C keep their mark for a later call.
    for (const auto &t : m_teacherCtrl->teachers()) {
        if (t && m_teacherCtrl->isOnline(t) && t->prepareActStatus == ZebPlayerTeacherActStatus::invite) {
            // The mark is cleared before sending, so the next call cannot invite the same teacher
            // twice.
            t->prepareActStatus = ZebPlayerTeacherActStatus::none;
            m_teacherCtrl->sendAct(ZebLiveInviteAct::invite, t);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reloaded teacher list

bool ZebCourseLiveObject::previewEnabledWhileConnected() const
{
    const auto living = livingTeacher();
    const auto me = ownEntry();
    // False in two cases: this user is the one living, or nobody is living and this user is not
    // listed. With another teacher living, or an empty stage and a listed user, it is true.
    return !((living && living == me) || (!living && !me));
}

void ZebCourseLiveObject::teacherCtrlUpdate(ZebPlayerTeacherControl *control)
{
    if (isRemoved())
        return;
    // A reloaded list may show this user as offline although the session is running. Correcting
    // that first lets the avatars and the panel below show the right presence.
    if (const auto own = ownEntry(); own && !m_teacherCtrl->isOnline(own))
        m_teacherCtrl->setOnline(own, true);
    QPointer<ZebCourseLiveObject> self(this);
    // The core hears of the reload before the view is refreshed and before the queued
    // teacherListDecision, which continues from the state this event leaves in m_core.
    feed(LiveSessionCore::TeacherListLoaded{.publisher = m_rtmpPusher->state(),
                                            .remaining = double(m_course->livePauseRemainingTime),
                                            .now = now(),
                                            .ownLiving = m_teacherCtrl->actStatus(ownEntry()) == ZebPlayerTeacherActStatus::living,
                                            .host = m_teacherCtrl->isHost(),
                                            .othersLiving = stageFacts().othersLiving,
                                            .loaded = control->lastListLoaded()});
    if (roomRuleAllows())
        enterLeaveLiveRoom(true);
    if (liveControlStatus() == ZebCourseLiveControlStatus::connected) {
        // Who is on the stage shows in the live button too.
        refreshLiveControlView();
    } else {
        show([this](LiveViewState &view) { view.previewEnabled = liveControlStatus() != ZebCourseLiveControlStatus::connecting; });
    }
    updateUserIcons();
    QPointer<ZebPlayerTeacherControl> ctrl(control);
    // The decision runs in a later turn of the event loop, and teacherListDecision reads the
    // teachers and the publisher afresh then, so it judges the situation at that moment.
    QMetaObject::invokeMethod(
        this, [self, ctrl] {
            if (self && !self->isRemoved())
                self->teacherListDecision(ctrl);
        },
        Qt::QueuedConnection);
}

// Collects the facts, lets teacherListStep compute the next state together with a list of effects,
// stores the state and then carries out the effects in the order given. New rules belong in the
// step; this method only supplies facts and performs results.
void ZebCourseLiveObject::teacherListDecision(ZebPlayerTeacherControl *)
{
    using namespace LiveSessionCore;
    const auto living = livingTeacher();
    const auto own = ownEntry();
    const auto host = hostEntry();
    const auto publisher = m_rtmpPusher->state();
    TeacherListFacts facts;
    // True only if somebody is living and this user's own status is not. If the list shows this
    // user as living, it stays false even when livingTeacher returns someone else.
    facts.othersOnStage = living && m_teacherCtrl->actStatus(own) != ZebPlayerTeacherActStatus::living;
    facts.ownListed = own != nullptr;
    facts.ownActStatus = m_teacherCtrl->actStatus(own);
    facts.publisherIdle = publisher == ZebRtmpPusher::PublishState::stop || publisher == ZebRtmpPusher::PublishState::failed;
    // The hostInviteCard branch dereferences host and host->uID without testing them, so it relies
    // on that effect being produced only when this fact is true.
    facts.hostInvites = host && host != own && host->uID;
    // stateChanged needs the state from before the step, so the copy must be taken before m_core
    // is overwritten.
    const State before = m_core;
    const TeacherListResult result = teacherListStep(m_core, facts);
    m_core = result.state;
    stateChanged(before, EventKind::abnormalNoted);
    // A resume given up (someone else is on the stage) ends "正在尝试恢复直播...".
    if (m_view.resuming && !m_core.canForceStart && !startUnderWay(m_core.phase)
        && !result.effects.contains(TeacherListEffect::resume))
        show([](LiveViewState &view) { view.resuming = false; });
    QPointer<ZebCourseLiveObject> self(this);
    for (const TeacherListEffect effect : result.effects) {
        switch (effect) {
        case TeacherListEffect::toastOthersStarted:
            if (m_root)
                showMessage(m_root, QStringLiteral("其他人已经启动了直播"), false, 5.0);
            break;
        case TeacherListEffect::markStageAbnormal:
            // The list puts this user on the stage while this client does not publish.
            m_teacherCtrl->refreshTeachers(true, quint64(CourseLiveStatusCommand::pause));
            break;
        case TeacherListEffect::resumeCard:
            // Cards stay until answered, so older ones are removed first; otherwise each reload
            // that finds the live paused could add another.
            clearCards();
            liveLog("teacherCtrlUpdate(_:) ", QStringLiteral("显示直播异常暂停"));
            postStageCard(QStringLiteral("直播暂停"), QStringLiteral("当前网络不稳定，已暂停了直播，是否继续直播？"),
                          {QStringLiteral("继续直播"), QStringLiteral("取消")}, [self](qint64 index) {
                              if (self && !self->isRemoved())
                                  self->answerAbnormalPause(index, self->m_teacherCtrl.get());
                          });
            break;
        case TeacherListEffect::hostInviteCard: {
            liveLog("teacherCtrlUpdate(_:) ", QStringLiteral("显示上台邀请"));
            // The list holds ids as numbers, while answerInvite expects text as in a pushed
            // message.
            const std::optional<QString> hostID = QString::number(*host->uID);
            postStageCard(QStringLiteral("上台邀请"), QStringLiteral("主持人邀请你上台直播"), stageActions(),
                          [self, hostID, own](qint64 index) {
                              if (self && !self->isRemoved())
                                  self->answerInvite(index, hostID, own);
                          });
            break;
        }
        case TeacherListEffect::resume:
            // The user asked to resume and nobody else is on the stage: start.
            clearCards();
            // Resuming repeats the steps of an accepted invitation: mark the own entry, tell the
            // host, then press the live button. The host is skipped when there is none or when it
            // is this user.
            if (own)
                m_teacherCtrl->setActStatus(own, ZebPlayerTeacherActStatus::invite);
            if (host && host != own)
                m_teacherCtrl->sendAct(ZebLiveInviteAct::agree, host);
            show([](LiveViewState &view) { view.resuming = false; });
            liveLog("teacherCtrlUpdate(_:) ", QStringLiteral("准备启动直播"));
            clickVideoControlButton();
            break;
        }
    }
}

void ZebCourseLiveObject::answerAbnormalPause(qint64 index, ZebPlayerTeacherControl *)
{
    if (isRemoved())
        return;
    // Both answers reach the core, so a cancelled resume is recorded too. Nothing is started here:
    // the live restarts when teacherListDecision later receives the resume effect.
    feed(LiveSessionCore::ResumeAnswered{.success = index == 0});
    if (index != 0)
        return;
    liveLog("answerAbnormalPause(_:) ", QStringLiteral("拉取课程状态，尝试恢复直播"));
    // The session takes the pause card away while the resume is under way.
    show([](LiveViewState &view) { view.resuming = true; });
}
