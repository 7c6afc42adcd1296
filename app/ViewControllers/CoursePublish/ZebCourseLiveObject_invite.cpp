// The live session's part in co-teaching: stage invitations and their answers, the on-stage
// teacher panel, and what the session does when the course's teacher list has been reloaded.

#include "ZebCourseLiveObject.h"

#include "AlertQueue.h"
#include "ZebLiveLog.h"
#include "ZebActionButton.h"
#include "ZebCoursePublishViewController.h"
#include "ZebCourseUserListViewController.h"
#include "ZebNotificationInfo.h"
#include "ZebToastView.h"
#include "ZebUserIconListView.h"
#include "ZebWBLivePauseView.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QThread>

namespace {


// Gives nullopt for a missing, empty, non-decimal or overflowing text, so "12" yields 12 while
// "12a" yields nothing. Without the ok flag a bad text would read as 0, which callers could take
// for a real number.
std::optional<qint64> decimalID(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 id = text->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A message from the service itself has no sender, or the sender "0".
bool fromService(const ZebLiveInviteObject &message)
{
    return !message.from || message.from->isEmpty() || *message.from == QLatin1String("0");
}

QString displayName(const ZebPlayerTeacher &teacher)
{
    return teacher.nick && !teacher.nick->isEmpty() ? *teacher.nick : QStringLiteral("主讲人");
}

// The order is part of the contract: the card reports the index of the chosen action, and
// answerInvite and answerHostInvite take index 0 as acceptance.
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
    const auto id = decimalID(uID);
    // "0" names the service, never a teacher (whatever record a list may hold for id 0).
    if (!id || *id <= 0)
        return nullptr;
    // Null entries and records without an id are skipped, and the first match wins. The result
    // shares the list's own record instead of copying it, so a caller that sets actStatus on it
    // changes what the list shows.
    for (const auto &teacher : m_teacherCtrl->teachers()) {
        if (teacher && teacher->uID && *teacher->uID == *id)
            return teacher;
    }
    return nullptr;
}

// Acts that change this user's own stage are taken only from the course's leader or the
// service: anyone else in the room could otherwise take the publishing teacher off the stage.
bool ZebCourseLiveObject::isFromLeaderOrService(const ZebLiveInviteObject &message) const
{
    if (fromService(message))
        return true;
    const auto leader = hostEntry();
    const auto sender = teacherWithID(message.from);
    // The comparison is by pointer, which works because look-ups hand out shared records. Both
    // must exist: otherwise an unknown sender and a missing leader, two nulls, would compare equal
    // and let the message through.
    return leader && sender && leader == sender;
}

// A service finish about a stream that is no longer the current one (or about a dropped
// connection) must not stop the live that runs now.
bool ZebCourseLiveObject::dropsFinish(const ZebLiveInviteObject &message) const
{
    // The core decides from the sender, the reason and the two sequences. When no stream is
    // current it gets no sequence to compare with, rather than an empty text.
    const bool drop = LiveSessionCore::dropsServiceFinish(
        fromService(message), message.reason.value_or(QString()), message.sequence,
        m_currentStreamInfo ? m_currentStreamInfo->sequence : std::nullopt);
    if (drop) {
        const QString current = m_currentStreamInfo ? m_currentStreamInfo->sequence.value_or(QString()) : QString();
        liveLog("handleInviteToMe(_:teacher:nick:invite:) ",
                QStringLiteral("drop action ") + jsonText(message.toJson()) + QStringLiteral("\ncurrent sequence ") + current);
    }
    return drop;
}

// ---------------------------------------------------------------------------------------------
// Presentation helpers

void ZebCourseLiveObject::postStageCard(const QString &title, const QString &text, const QStringList &actions,
                                        std::function<void(qint64 index)> handler)
{
    // Stays until answered or removed, just above the live button.
    auto info = std::make_shared<ZebNotificationInfo>(title, text, 0);
    info->bigMode = true;
    // The card is anchored to the live button's area; once the screen has gone there is no anchor
    // and the card is posted without one.
    info->baseView = m_root ? m_root->videoControlBgView() : nullptr;
    info->actions = actions;
    info->handler = std::move(handler);
    info->post();
}

void ZebCourseLiveObject::showRefusalAlert(const ZebPlayerTeacher &sender)
{
    // The alert belongs to the teacher panel while that is visible, otherwise to the live window.
    // With neither of them there is nothing to attach it to and the refusal goes unannounced.
    QWidget *window = nullptr;
    if (m_teacherCtrlVC && m_teacherCtrlVC->isVisible())
        window = m_teacherCtrlVC;
    else if (m_root)
        window = m_root->window();
    if (!window)
        return;
    AlertQueue::shared().post(QStringLiteral("拒绝邀请"), displayName(sender) + QStringLiteral("拒绝了你的上台邀请。"),
                              std::nullopt, {QStringLiteral("确定")}, AlertQueue::Style::Informational, window);
}

void ZebCourseLiveObject::showStageToast(const QString &text)
{
    // The panel is preferred whenever it exists, visible or not, unlike in showRefusalAlert. The
    // cast gives both branches of the conditional a common pointer type.
    QObject *receiver = m_teacherCtrlVC ? static_cast<QObject *>(m_teacherCtrlVC.data()) : m_root.data();
    if (receiver)
        showMessage(receiver, text, true, 3.0);
}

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
        // On another thread the method only posts itself to the session's thread and returns; the
        // second pass does the checks below. The message is copied into the call because the
        // caller's reference may be gone by then, and the guarded pointer turns null if the
        // session dies first.
        QPointer<ZebCourseLiveObject> self(this);
        QMetaObject::invokeMethod(
            this, [self, message] {
                if (self)
                    self->handleLiveInvite(message);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_removed || !message.act)
        return;
    // A message without a room counts as foreign, just like one for another room.
    if (!message.roomID || *message.roomID != m_course->roomID)
        return;
    if (message.isFromMe())
        return;
    const ZebLiveInviteAct act = *message.act;
    QPointer<ZebCourseLiveObject> self(this);
    // Both routes are queued, so the handlers run after this call has returned. The session may be
    // removed in between, which is why each queued call tests m_removed again.
    if (!message.isToMe()) {
        QMetaObject::invokeMethod(
            this, [self, message, act] {
                if (self && !self->m_removed)
                    self->handleInviteToOthers(message, act);
            },
            Qt::QueuedConnection);
        return;
    }
    const QString senderName =
        message.fromNick && !message.fromNick->isEmpty() ? *message.fromNick : QStringLiteral("主持人");
    // Cleared for a message addressed to this user even when the list has no entry for him and the
    // message is then dropped.
    setAbnormalStoped(ZebLiveAbnormalType::none);
    const auto own = ownEntry();
    if (!own)
        return;
    // The call shares ownership of the own record, so it stays valid even if a reload takes it out
    // of the list before the handler runs.
    QMetaObject::invokeMethod(
        this, [self, act, own, senderName, message] {
            if (self && !self->m_removed)
                self->handleInviteToMe(act, own, senderName, message);
        },
        Qt::QueuedConnection);
}

// Applies a message addressed to this user. Cases that end in break reach the panel reload at the
// bottom, even if they changed nothing; messages that are ignored or dropped return early and
// leave the panel as it is.
void ZebCourseLiveObject::handleInviteToMe(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &own,
                                           const QString &senderName, const ZebLiveInviteObject &message)
{
    const char *fn = "handleInviteToMe(_:teacher:nick:invite:) ";
    switch (act) {
    case ZebLiveInviteAct::invite: {
        if (!isFromLeaderOrService(message)) {
            liveLog(fn, QStringLiteral("ignore invite from ") + message.from.value_or(QString()));
            return;
        }
        // A user already invited or on the stage gets no second card.
        if (own->actStatus != ZebPlayerTeacherActStatus::none)
            break;
        // Set before the card is posted, so a repeated invitation stops at the test above while
        // this one awaits its answer.
        own->actStatus = ZebPlayerTeacherActStatus::invite;
        QPointer<ZebCourseLiveObject> self(this);
        postStageCard(QStringLiteral("上台邀请"), senderName + QStringLiteral("邀请你上台直播"), stageActions(),
                      [self, message, own](qint64 index) {
                          if (self && !self->m_removed)
                              self->answerInvite(index, message, own);
                      });
        break;
    }
    case ZebLiveInviteAct::refuse: {
        // The sender is the teacher who declined, so his record is reset, not this user's. The
        // alert is limited to the host.
        const auto sender = teacherWithID(message.from);
        if (!sender)
            break;
        sender->actStatus = ZebPlayerTeacherActStatus::none;
        if (m_teacherCtrl->isHost())
            showRefusalAlert(*sender);
        break;
    }
    case ZebLiveInviteAct::cancel:
        if (!isFromLeaderOrService(message)) {
            liveLog(fn, QStringLiteral("ignore cancel from ") + message.from.value_or(QString()));
            return;
        }
        // A cancel only withdraws a pending invitation. If the user has already gone on the stage,
        // his status and his live stay as they are.
        if (own->actStatus != ZebPlayerTeacherActStatus::invite)
            break;
        own->actStatus = ZebPlayerTeacherActStatus::none;
        if (m_root)
            m_root->removeAllNotifications();
        showStageToast(senderName + QStringLiteral("取消邀请你上台。"));
        break;
    case ZebLiveInviteAct::finish:
        // Checked before anything else, so an outdated finish neither stops the live nor triggers
        // a reload.
        if (dropsFinish(message))
            return;
        // What a finish does depends on who receives it. A user on the stage stops his own live,
        // provided the sender may ask for that. A host who is not on the stage ends the other
        // stages, except when the reason is "user transfer". Everyone else just reloads the list.
        if (own->actStatus == ZebPlayerTeacherActStatus::living) {
            if (!isFromLeaderOrService(message)) {
                liveLog(fn, QStringLiteral("ignore finish from ") + message.from.value_or(QString()));
                return;
            }
            stopLiveStream(LiveSessionCore::StopReason::stageEnded);
            showStageToast(senderName + QStringLiteral("结束了你的直播。"));
        } else if (m_teacherCtrl->isHost() && message.reason.value_or(QString()) != QLatin1String("user transfer")) {
            m_teacherCtrl->endOtherStages(own);
        } else {
            m_teacherCtrl->refreshTeachers(false, 0);
        }
        break;
    case ZebLiveInviteAct::agree:
        // The record is marked at once, so the panel reload below shows the new teacher on the
        // stage without waiting for a fresh list.
        if (const auto sender = teacherWithID(message.from))
            sender->actStatus = ZebPlayerTeacherActStatus::living;
        break;
    }
    reloadTeacherPanel();
}

// Follows messages between other people, to keep the local records in step. A listed sender takes
// the first branch; the service takes the second, because teacherWithID finds nobody for a missing
// sender or "0". An unknown sender changes no record and only causes the panel reload.
void ZebCourseLiveObject::handleInviteToOthers(const ZebLiveInviteObject &message, ZebLiveInviteAct act)
{
    if (const auto sender = teacherWithID(message.from)) {
        const auto host = hostEntry();
        // A message from the host clears the abnormal mark even when it is meant for someone else.
        if (host && host == sender)
            setAbnormalStoped(ZebLiveAbnormalType::none);
        switch (act) {
        case ZebLiveInviteAct::agree:
            sender->actStatus = ZebPlayerTeacherActStatus::living;
            break;
        case ZebLiveInviteAct::invite:
            // Someone else is invited: a pending invitation of this user is void. A user on
            // the stage stays there until the finish for him arrives.
            if (const auto own = ownEntry(); own && own->actStatus == ZebPlayerTeacherActStatus::invite)
                own->actStatus = ZebPlayerTeacherActStatus::none;
            if (m_root)
                m_root->removeAllNotifications();
            break;
        case ZebLiveInviteAct::refuse:
            // Only the host's client records the refusal and shows the alert; on other clients the
            // record is left alone.
            if (m_teacherCtrl->isHost()) {
                sender->actStatus = ZebPlayerTeacherActStatus::none;
                showRefusalAlert(*sender);
            }
            break;
        // A cancel or finish that one teacher sends to another changes nothing here; those acts
        // count in this handler when the service sends them.
        default:
            break;
        }
    } else if (fromService(message)) {
        // The service has no record of its own, so the act is applied to the person it is
        // addressed to.
        if (const auto addressee = teacherWithID(message.to)) {
            if (act == ZebLiveInviteAct::cancel) {
                addressee->actStatus = ZebPlayerTeacherActStatus::none;
            } else if (act == ZebLiveInviteAct::finish) {
                addressee->actStatus = ZebPlayerTeacherActStatus::none;
                // The teacher on the stage was taken off by the service: the course counts as paused.
                const auto own = ownEntry();
                // Needs an own entry that is not on the stage: a user who is publishing keeps the
                // status at start, since the finish was for someone else. For example, with status
                // start and own status none, the course goes to pause; with own status living it
                // does not.
                if (liveStatus() == CourseLiveStatusCommand::start && own
                    && own->actStatus != ZebPlayerTeacherActStatus::living)
                    setLiveStatus(CourseLiveStatusCommand::pause);
            }
        }
    }
    reloadTeacherPanel();
}

// Index 0 accepts, and any other index is a refusal. Accepting leaves the own status at invite, as
// handleInviteToMe set it; refusing resets it to none, so that a later invitation can post a card
// again.
void ZebCourseLiveObject::answerInvite(qint64 index, const ZebLiveInviteObject &message,
                                       const std::shared_ptr<ZebPlayerTeacher> &own)
{
    if (m_removed)
        return;
    ZebLiveReplyObject reply;
    reply.roomID = m_course->roomID;
    reply.uID = message.from;
    if (index == 0) {
        // The live button's action runs before the reply is sent, so the agreement goes out after
        // the start has been requested.
        clickVideoControlButton();
        reply.act = ZebLiveInviteAct::agree;
    } else {
        reply.act = ZebLiveInviteAct::refuse;
        if (own)
            own->actStatus = ZebPlayerTeacherActStatus::none;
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
    // The window is needed as the parent of the panel, so a screen without one shows no panel.
    if (m_removed || !m_root || !m_root->window())
        return;
    // Placed before the test for an open panel, so asking again for a panel that is already there
    // also brings a fresh list.
    m_teacherCtrl->refreshTeachers(false, 0);
    if (m_teacherCtrlVC) {
        m_teacherCtrlVC->raise();
        return;
    }
    auto *panel = new ZebCourseUserListViewController(m_root->window());
    // The panel gets a plain pointer; the session keeps the owning one.
    panel->setTeacherCtlr(m_teacherCtrl.get());
    panel->setDelegate(this);
    // Stored before the panel opens, so that reloads and userListDidClose already find it.
    m_teacherCtrlVC = panel;
    panel->resize(780, 500);
    panel->open();
}

void ZebCourseLiveObject::userListDidClose(ZebCourseUserListViewController *panel)
{
    // Only the panel currently held clears the pointer, so a late close from an earlier panel
    // cannot make the session forget a newer one.
    if (m_teacherCtrlVC == panel)
        m_teacherCtrlVC = nullptr;
}

// Handles what the user does with his own entry in the panel. The entry must be the very record
// that ownEntry returns, and a null teacher matches nothing because own has been tested first.
void ZebCourseLiveObject::teacherAction(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher)
{
    if (m_removed)
        return;
    const auto own = ownEntry();
    if (!own || teacher != own)
        return;
    switch (act) {
    case ZebLiveInviteAct::finish:
        if (own->actStatus == ZebPlayerTeacherActStatus::living) {
            // A teacher prepared in the panel gets the invitation when the pause has gone through.
            stopLiveStream(LiveSessionCore::StopReason::ownStageAction);
            return;
        }
        // With the user off the stage, a prepared invitation can go out at once, to the first
        // match in list order. If A is prepared but offline and B and C are prepared and online, B
        // is invited and C stays prepared.
        for (const auto &t : m_teacherCtrl->teachers()) {
            if (t && t->online && t->prepareActStatus == ZebPlayerTeacherActStatus::invite) {
                // Cleared before sending, so the next finish does not invite the same teacher
                // again.
                t->prepareActStatus = ZebPlayerTeacherActStatus::none;
                m_teacherCtrl->sendAct(ZebLiveInviteAct::invite, t);
                return;
            }
        }
        return;
    case ZebLiveInviteAct::invite: {
        // The plan is fed to the core before the stage is looked at: when another teacher is on
        // it, this method returns and the plan is what remains of the user's wish to start.
        LiveSessionCore::Event plan{LiveSessionCore::EventKind::planAfterPause};
        plan.status = LiveSessionCore::LiveStatus::start;
        feed(plan);
        // Someone else on the stage: this client starts when that teacher's pause arrives.
        if (livingTeacher())
            return;
        // The stage is free, so there is no pause to wait for.
        clickVideoControlButton();
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Reloaded teacher list

bool ZebCourseLiveObject::previewEnabledWhileConnected() const
{
    // The preview is off in two cases: this user is on the stage, or the stage is empty and he is
    // not in the list. With another teacher on the stage, or an empty stage and an own entry, it
    // is on. Testing living before the comparison keeps two nulls from counting as this user being
    // on the stage.
    const auto living = livingTeacher();
    const auto me = ownEntry();
    return !((living && living == me) || (!living && !me));
}

// Runs after a reload of the teacher list. It brings clocks, room and view in line at once, then
// queues teacherListDecision, which decides on cards and on resuming.
void ZebCourseLiveObject::teacherCtrlUpdate(ZebPlayerTeacherControl *control)
{
    if (m_removed)
        return;
    // This client is running, so its own entry counts as online whatever the reloaded list says.
    if (const auto own = ownEntry())
        own->online = true;
    QPointer<ZebCourseLiveObject> self(this);
    if (!m_core.canForceStart) {
        if (liveStatus() == CourseLiveStatusCommand::start) {
            QMetaObject::invokeMethod(
                this, [self] {
                    // The publisher's state is read when the queued call runs, not when the list
                    // arrived, so a start or stop in between is taken into account.
                    if (!self || self->m_removed)
                        return;
                    // Another teacher publishes: the live clock runs here; this client's own
                    // publisher drives the clock itself.
                    if (self->m_rtmpPusher->state() == ZebRtmpPusher::PublishState::stop)
                        self->startLiveCountTimer();
                    else
                        self->stopTimer(self->m_liveCountTimer);
                },
                Qt::QueuedConnection);
        } else if (liveStatus() == CourseLiveStatusCommand::pause && m_course->livePauseRemainingTime > 0.0
                   && !m_liveControlTimer) {
            // A pause clock already running keeps its own count.
            m_pauseTotalTime = m_course->livePauseRemainingTime;
            setLiveStatus(CourseLiveStatusCommand::pause);
            // While the core is reconnecting the view is asked for with false.
            showPauseView(!m_core.reconnecting);
        }
    }
    // Reached on each reload that finds the session alive, so the room is entered again whenever
    // the rule allows it.
    if (roomRuleAllows())
        enterLeaveLiveRoom(true);
    if (liveControlStatus() == ZebCourseLiveControlStatus::connected) {
        // Who is on the stage shows in the live button too.
        refreshLiveControlView();
    } else {
        // Outside the connected state just the preview switch is updated, and it is off only while
        // connecting.
        show([this](LiveViewState &view) { view.previewEnabled = liveControlStatus() != ZebCourseLiveControlStatus::connecting; });
    }
    updateUserIcons();
    QPointer<ZebPlayerTeacherControl> ctrl(control);
    // Queued so that the decision runs after this update has returned; the removal test is
    // repeated for the time in between.
    QMetaObject::invokeMethod(
        this, [self, ctrl] {
            if (self && !self->m_removed)
                self->teacherListDecision(ctrl);
        },
        Qt::QueuedConnection);
}

// Reduces the current list and publisher to plain facts, lets teacherListStep work out a new state
// and a list of effects, then carries the effects out in the order given. The rules sit in that
// step; this method supplies its input and does the visible work.
void ZebCourseLiveObject::teacherListDecision(ZebPlayerTeacherControl *)
{
    using namespace LiveSessionCore;
    const auto living = livingTeacher();
    const auto own = ownEntry();
    const auto host = hostEntry();
    const auto publisher = m_rtmpPusher->state();
    TeacherListFacts facts;
    // Means a stage held by others alone: false when nobody is living, and also false when the own
    // entry is living. A user without an entry counts as not on the stage.
    facts.othersOnStage = living && (!own || own->actStatus != ZebPlayerTeacherActStatus::living);
    facts.ownListed = own != nullptr;
    // Without an entry the status is passed as 0; ownListed tells that apart from a real status.
    facts.ownActStatus = own ? int(own->actStatus) : 0;
    // A failed publisher counts as idle, just like a stopped one.
    facts.publisherIdle = publisher == ZebRtmpPusher::PublishState::stop || publisher == ZebRtmpPusher::PublishState::failed;
    // The host must be someone else and must have an id, because the invitation card below
    // dereferences that id.
    facts.hostInvites = host && host != own && host->uID;
    // The old state is kept for stateChanged, which compares it with the new one. m_core is
    // replaced before that call and before the effects, so whatever they trigger already works on
    // the new state.
    const State before = m_core;
    const TeacherListResult result = teacherListStep(m_core, facts);
    m_core = result.state;
    stateChanged(before, EventKind::abnormalNoted);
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
            // Earlier cards go first, so the question whether to continue does not stand beside an
            // outdated one.
            if (m_root)
                m_root->removeAllNotifications();
            liveLog("teacherCtrlUpdate(_:) ", QStringLiteral("显示直播异常暂停"));
            postStageCard(QStringLiteral("直播暂停"), QStringLiteral("当前网络不稳定，已暂停了直播，是否继续直播？"),
                          {QStringLiteral("继续直播"), QStringLiteral("取消")}, [self](qint64 index) {
                              if (self && !self->m_removed)
                                  self->answerAbnormalPause(index, self->m_teacherCtrl.get());
                          });
            break;
        case TeacherListEffect::hostInviteCard: {
            liveLog("teacherCtrlUpdate(_:) ", QStringLiteral("显示上台邀请"));
            // Copied out as a number, so the handler needs no hold on the host's record. The own
            // record is captured itself, because a refusal has to reset its status.
            const qint64 hostID = *host->uID;
            postStageCard(QStringLiteral("上台邀请"), QStringLiteral("主持人邀请你上台直播"), stageActions(),
                          [self, hostID, own](qint64 index) {
                              if (self && !self->m_removed)
                                  self->answerHostInvite(index, hostID, own);
                          });
            break;
        }
        case TeacherListEffect::resume:
            // The user asked to resume and nobody else is on the stage: start.
            if (m_root)
                m_root->removeAllNotifications();
            // Puts the own entry in the same state as an accepted invitation, since no card set it
            // on this path.
            if (own)
                own->actStatus = ZebPlayerTeacherActStatus::invite;
            // Skipped when this user is the host, who has nobody to answer to.
            if (host && host != own)
                m_teacherCtrl->sendAct(ZebLiveInviteAct::agree, host);
            // Takes back the notice that answerAbnormalPause switched on when the user chose to
            // continue.
            show([](LiveViewState &view) { view.resuming = false; });
            liveLog("teacherCtrlUpdate(_:) ", QStringLiteral("准备启动直播"));
            // The start comes last, after the status is set and the host has been told.
            clickVideoControlButton();
            break;
        }
    }
}

// Takes the answer to the resume card. Continuing does not start the live directly: it records the
// wish in the core and reloads the teacher list, and the start follows only if teacherListDecision
// then gets the resume effect, so a stage taken in the meantime is noticed first.
void ZebCourseLiveObject::answerAbnormalPause(qint64 index, ZebPlayerTeacherControl *)
{
    if (m_removed)
        return;
    LiveSessionCore::Event answer{LiveSessionCore::EventKind::resumeAnswered};
    answer.success = index == 0;
    // Fed for a refusal too, with success false, so the core learns that the question has been
    // answered.
    feed(answer);
    if (index != 0)
        return;
    liveLog("answerAbnormalPause(_:) ", QStringLiteral("拉取课程状态，尝试恢复直播"));
    // Stops the pause clock before its card is taken down, as the resuming notice replaces both.
    stopTimer(m_liveControlTimer);
    show([](LiveViewState &view) {
        view.card = LiveViewState::Card::none;
        view.resuming = true;
    });
    m_teacherCtrl->refreshTeachers(false, 0);
}

// The counterpart of answerInvite for a card raised from the teacher list. There is no message to
// reply to, so the address is built from the host's id: 42 becomes the text "42". Index 0 accepts
// and starts; any other index refuses and resets the own status.
void ZebCourseLiveObject::answerHostInvite(qint64 index, qint64 hostID, const std::shared_ptr<ZebPlayerTeacher> &own)
{
    if (m_removed)
        return;
    ZebLiveReplyObject reply;
    reply.roomID = m_course->roomID;
    reply.uID = QString::number(hostID);
    if (index == 0) {
        clickVideoControlButton();
        reply.act = ZebLiveInviteAct::agree;
    } else {
        reply.act = ZebLiveInviteAct::refuse;
        if (own)
            own->actStatus = ZebPlayerTeacherActStatus::none;
    }
    sendReply(reply, 0);
}
