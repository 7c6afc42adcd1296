/*
 * Keeps a list of online teachers on screen and turns a click on a row into a stage change.
 * reloadOnlines copies the control's online teachers into m_onlines, and reloadView then matches
 * m_items to that list index by index and redraws. A click runs through rowAction, which picks the
 * act from the teacher's current stage, then usually confirm, and ends at the delegate or in
 * confirmedRowAct. Room pushes arrive in serverNotications and lead to the same reload. The
 * control is held by a QPointer and can vanish, so it is tested before use.
 */
#include "Live/ZebCourseUserListViewController.h"

#include "Kit/AlertQueue.h"
#include "Common/NotificationCenter.h"
#include "Live/Session/ZebLiveLog.h"
#include "Common/ZNNotificationNames.h"
#include "Live/ZebCourseUserListItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {


// The fallback is used only when nick is absent; a nick that is present but empty is returned as
// it is.
QString displayName(const ZebPlayerTeacher &teacher)
{
    return teacher.nick.value_or(QStringLiteral("主讲人"));
}

// Push entry types that change who is present, live or invited.
bool reloadsPanel(quint64 type)
{
    return type == 1 || type == 13 || type == 30 || type == 70;
}

} // namespace

ZebCourseUserListViewController::ZebCourseUserListViewController(QWidget *parent) : QDialog(parent)
{
    // Qt deletes the dialog after it closes, so callbacks that can outlive it hold a QPointer and
    // test it first.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ZebCourseUserListViewController"));
    setWindowTitle(QStringLiteral("讲台"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("headerView"));
    m_headerView->setAttribute(Qt::WA_StyledBackground);
    // The object name selector keeps the grey on the header itself; a bare rule would also reach
    // its labels and button.
    m_headerView->setStyleSheet(QStringLiteral("#headerView { background-color: #F2F5FC; }"));
    m_titleLabel = new QLabel(QStringLiteral("讲台老师"), m_headerView);
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    m_detailLabel = new QLabel(m_headerView);
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setStyleSheet(QStringLiteral("color: #606266;"));
    m_actionLabel = new QLabel(QStringLiteral("同一时间只能有一位老师在讲台上直播"), m_headerView);
    m_actionLabel->setTextFormat(Qt::PlainText);
    m_actionLabel->setStyleSheet(QStringLiteral("color: #909399;"));
    m_colseButton = new QPushButton(QStringLiteral("关闭"), m_headerView);
    // Push buttons in a dialog are auto-default, so without this Enter could press the button and
    // close the panel.
    m_colseButton->setAutoDefault(false);
    connect(m_colseButton, &QPushButton::clicked, this, &ZebCourseUserListViewController::onClose);

    auto *header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(20, 12, 20, 12);
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_detailLabel);
    header->addLayout(texts, 1);
    header->addWidget(m_actionLabel);
    header->addWidget(m_colseButton);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(true);
    m_collectionView = new QWidget;
    m_rows = new QVBoxLayout(m_collectionView);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays last in the layout and takes the spare height, which keeps a short list at
    // the top.
    m_rows->addStretch(1);
    m_scrollView->setWidget(m_collectionView);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_headerView);
    column->addWidget(m_scrollView, 1);

    // No control is set yet, so this finds no teachers and writes a count of 0; the real fill
    // happens in showEvent.
    reloadOnlines();
}

ZebCourseUserListViewController::~ZebCourseUserListViewController()
{
    // The registered callback captures a bare this, so it must not stay registered after the
    // object is gone, even when the panel is destroyed without being closed.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebCourseUserListViewController::setDelegate(QObject *lifetime, ZebCourseUserListVCDelegate *delegate)
{
    m_delegate.set(lifetime, delegate);
}

ZebCourseUserListVCDelegate *ZebCourseUserListViewController::delegate() const
{
    return m_delegate.get();
}

// Looks for a host in a first pass and for a creater only in a second, so list order cannot put a
// creater ahead of a host. For the list creater A, host B the result is B; without B it is A.
// Returns null when there is neither, or no control.
std::shared_ptr<ZebPlayerTeacher> ZebCourseUserListViewController::leader() const
{
    if (!m_teacherCtlr)
        return nullptr;
    for (const auto &t : m_teacherCtlr->teachers()) {
        if (t && t->role == ZebPlayerTeacherRole::host)
            return t;
    }
    for (const auto &t : m_teacherCtlr->teachers()) {
        if (t && t->role == ZebPlayerTeacherRole::creater)
            return t;
    }
    return nullptr;
}

bool ZebCourseUserListViewController::isLeader() const
{
    // Without a control nobody counts as leader, so the buttons stay hidden and rowAction refuses
    // to act.
    return m_teacherCtlr && m_teacherCtlr->isHost();
}

void ZebCourseUserListViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_actionLabel->setVisible(isLeader());
    auto &center = NotificationCenter::defaultCenter();
    // The panel can be shown more than once; removing the old registration first leaves one, so a
    // push is handled once.
    center.removeObserver(this);
    center.addObserver(this, ZNNotificationPushZebMessage,
                       [this](const QVariantMap &notification) { serverNotications(notification); });
    // The view is loaded at its first showing, after the opener handed the control over.
    reloadOnlines();
    // Once more a moment later: the list the opener asked for may have arrived by then.
    QTimer::singleShot(1000, this, [this] { reloadView(); });
}

void ZebCourseUserListViewController::hideEvent(QHideEvent *event)
{
    // Pushes missed while hidden do no harm, because showEvent registers again and rebuilds the
    // list.
    NotificationCenter::defaultCenter().removeObserver(this);
    QDialog::hideEvent(event);
}

void ZebCourseUserListViewController::reloadOnlines()
{
    // The list is rebuilt from nothing each time, so without a control it ends up empty and
    // reloadView removes the rows.
    m_onlines.clear();
    if (m_teacherCtlr) {
        const auto lead = leader();
        for (const auto &t : m_teacherCtlr->teachers()) {
            if (!t || !m_teacherCtlr->isOnline(t))
                continue;
            // Compares the pointers, so it matches the very record leader() returned. With A, B
            // and C online and B the leader, the result is B, A, C. A leader who is offline was
            // skipped above and gets no row.
            if (lead && lead == t)
                m_onlines.prepend(t);
            else
                m_onlines.append(t);
        }
    }
    reloadView();
}

void ZebCourseUserListViewController::reloadView()
{
    // A flag shown as a number: the search stops at the first teacher on stage, so it is 0 or 1.
    // It covers the control's whole list, not just m_onlines, so a teacher on stage counts even
    // when not listed as online.
    int living = 0;
    if (m_teacherCtlr) {
        for (const auto &t : m_teacherCtlr->teachers()) {
            if (t && m_teacherCtlr->actStatus(t) == ZebPlayerTeacherActStatus::living) {
                living = 1;
                break;
            }
        }
    }
    m_detailLabel->setText(QStringLiteral("共 ") + QString::number(m_onlines.size()) + QStringLiteral(" 位老师，已上台 ")
                           + QString::number(living) + QStringLiteral(" 位"));

    // Existing rows are reused: surplus ones are deleted from the end and missing ones added, so
    // afterwards both lists have the same length and the loop below can use one index for both.
    // Deleting a row also takes it out of the layout.
    while (m_items.size() > m_onlines.size())
        delete m_items.takeLast();
    while (m_items.size() < m_onlines.size()) {
        auto *item = new ZebCourseUserListItem(m_collectionView);
        item->setObjectName(cellIdentify);
        // The index puts the new row after the existing rows but before the stretch. With 2 rows
        // the stretch is at 2; the third row goes in there and pushes the stretch to 3.
        m_rows->insertWidget(m_items.size(), item);
        item->show();
        m_items.append(item);
    }
    const bool leaderButtons = isLeader();
    QPointer<ZebCourseUserListViewController> self(this);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        ZebCourseUserListItem *item = m_items.at(i);
        const auto &teacher = m_onlines.at(i);
        // The control's stage takes precedence; the teacher's own actStatus is the fallback. This
        // must come before updateUI, which draws from what is stored here.
        item->setTeacher(teacher, m_teacherCtlr ? m_teacherCtlr->actStatus(teacher) : teacher->actStatus);
        item->updateUI();
        item->actionHanler = [self](const std::shared_ptr<ZebPlayerTeacher> &teacher) {
            if (self)
                self->rowAction(teacher);
        };
        item->actionButton()->setVisible(leaderButtons);
    }
}

// Expects a map under "v" holding a list under "data", whose entries are maps with a numeric
// "type". A notification of another shape is ignored, and so is a single entry of another shape.
void ZebCourseUserListViewController::serverNotications(const QVariantMap &notification)
{
    const QVariant v = notification.value(QStringLiteral("v"));
    if (v.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant data = v.toMap().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return;
    bool reload = false;
    for (const QVariant &entry : data.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        bool ok = false;
        // ok is false for a missing or non-numeric type, which would otherwise read as 0.
        const quint64 type = entry.toMap().value(QStringLiteral("type")).toULongLong(&ok);
        if (ok && reloadsPanel(type)) {
            // One match is enough: for the types 5, 13, 30 the loop stops at 13, and a single
            // reload covers the whole push.
            reload = true;
            break;
        }
    }
    if (!reload)
        return;
    // After every other observer of the same push has handled it.
    QPointer<ZebCourseUserListViewController> self(this);
    QMetaObject::invokeMethod(
        this, [self] {
            if (self)
                self->reloadOnlines();
        },
        Qt::QueuedConnection);
}

void ZebCourseUserListViewController::onClose()
{
    // The flag is set before the delegate is called, so a delegate that closes the panel from
    // inside userListDidClose does not get the news a second time.
    if (!m_closed) {
        m_closed = true;
        if (ZebCourseUserListVCDelegate *d = delegate())
            d->userListDidClose(this);
    }
    NotificationCenter::defaultCenter().removeObserver(this);
    // The call must name the base class: this class overrides reject() to call onClose, so a plain
    // reject() would recurse without end.
    QDialog::reject();
}

void ZebCourseUserListViewController::confirm(const QString &title, const QString &text, std::function<void()> confirmed)
{
    QPointer<ZebCourseUserListViewController> self(this);
    // The confirming button stands first in the list, which is why the handler compares with
    // kFirstButtonResponse; another answer drops the act.
    AlertQueue::shared().post(title, text, std::nullopt, {QStringLiteral("确定"), QStringLiteral("取消")},
                              AlertQueue::Style::Informational, this, [self, confirmed](int response) {
                                  // The leader is asked again: the list may have changed while the
                                  // question was open.
                                  if (self && response == AlertQueue::kFirstButtonResponse && self->isLeader())
                                      confirmed();
                              });
}

void ZebCourseUserListViewController::rowAction(const std::shared_ptr<ZebPlayerTeacher> &teacher)
{
    if (!teacher || !isVisible())
        return;
    // A hidden button is no check: only the course's leader acts on rows.
    if (!isLeader()) {
        liveLog("rowAction(_:) ", QStringLiteral("不是主持人，忽略讲台操作"));
        return;
    }
    QPointer<ZebCourseUserListViewController> self(this);
    // The stage as the session keeps it; without the control, what the list said.
    const ZebPlayerTeacherActStatus stage = m_teacherCtlr ? m_teacherCtlr->actStatus(teacher) : teacher->actStatus;
    // The user's own row goes through the delegate, since the session has to act itself; other
    // teachers' rows go on to confirmedRowAct. Leaving the stage is done without a question, going
    // onto it asks first.
    if (teacher->isMe()) {
        switch (stage) {
        case ZebPlayerTeacherActStatus::living:
            liveLog("rowAction(_:) ", QStringLiteral(" 自己退出讲堂"));
            if (ZebCourseUserListVCDelegate *d = delegate())
                d->teacherAction(ZebLiveInviteAct::finish, teacher);
            reloadView();
            return;
        case ZebPlayerTeacherActStatus::invite:
            // An invitation to oneself is already under way, so a further click neither repeats
            // nor cancels it.
            return;
        case ZebPlayerTeacherActStatus::none:
            confirm(QStringLiteral("上台确认"), QStringLiteral("你确定要上讲台吗？"), [self, teacher] {
                liveLog("rowAction(_:) ", QStringLiteral(" 邀请自己上台"));
                if (!self)
                    return;
                // Through the teachers' one writer: a list asked for before cannot take it back.
                if (self->m_teacherCtlr)
                    self->m_teacherCtlr->setActStatus(teacher, ZebPlayerTeacherActStatus::invite);
                if (ZebCourseUserListVCDelegate *d = self->delegate())
                    d->teacherAction(ZebLiveInviteAct::invite, teacher);
                // The delegate's call may have closed the panel, so self is tested again here and
                // once more before closing. Closing comes last because the steps before it still
                // need the panel and its control.
                if (self && self->m_teacherCtlr)
                    self->m_teacherCtlr->endOtherStages(teacher);
                if (self)
                    self->onClose();
            });
            return;
        }
        // Keeps the user's own row out of the code for other teachers below, whatever value stage
        // holds.
        return;
    }

    const QString nick = displayName(*teacher);
    QString title, text;
    ZebPlayerTeacherActStatus newStatus = ZebPlayerTeacherActStatus::none;
    ZebLiveInviteAct act = ZebLiveInviteAct::invite;
    // Picks the question, the act to send and the stage to record afterwards. A teacher at none is
    // invited and becomes invite; one at invite is cancelled and goes back to none.
    switch (stage) {
    case ZebPlayerTeacherActStatus::none:
        title = QStringLiteral("邀请上台");
        text = QStringLiteral("确定向") + nick + QStringLiteral("发送上台邀请吗？");
        newStatus = ZebPlayerTeacherActStatus::invite;
        act = ZebLiveInviteAct::invite;
        break;
    case ZebPlayerTeacherActStatus::invite:
        title = QStringLiteral("取消上台");
        text = QStringLiteral("确定取消") + nick + QStringLiteral("的上台邀请吗？");
        newStatus = ZebPlayerTeacherActStatus::none;
        act = ZebLiveInviteAct::cancel;
        break;
    case ZebPlayerTeacherActStatus::living:
        title = QStringLiteral("退出讲台");
        text = QStringLiteral("确定让") + nick + QStringLiteral("退出讲台吗？");
        // The recorded stage stays living when the finish is sent; this code does not itself mark
        // the teacher as off the stage.
        newStatus = ZebPlayerTeacherActStatus::living;
        act = ZebLiveInviteAct::finish;
        break;
    }
    liveLog("rowAction(_:) ", text);
    // newStatus and act are copied into the handler, so what is carried out is what the question
    // named.
    confirm(title, text, [self, teacher, newStatus, act] {
        if (self)
            self->confirmedRowAct(teacher, newStatus, act);
    });
}

void ZebCourseUserListViewController::confirmedRowAct(const std::shared_ptr<ZebPlayerTeacher> &teacher,
                                                      ZebPlayerTeacherActStatus newStatus, ZebLiveInviteAct act)
{
    // Drops earlier prepared invitations from the whole list, so at most the one set below is
    // waiting.
    if (m_teacherCtlr) {
        for (const auto &t : m_teacherCtlr->teachers()) {
            if (t)
                t->prepareActStatus = ZebPlayerTeacherActStatus::none;
        }
    }
    // Handing the stage over while the leader is on it: the leader leaves first, and the
    // session sends the prepared invitation once the leader's pause is through. Only an
    // invitation waits for that; a cancel or a finish concerns another teacher alone and is
    // sent at once, so it never takes the leader off the stage.
    const auto lead = leader();
    if (act == ZebLiveInviteAct::invite && lead && m_teacherCtlr
        && m_teacherCtlr->actStatus(lead) == ZebPlayerTeacherActStatus::living) {
        // Example: leader A is living and invites B. B is marked as prepared before the delegate
        // is told to finish A, and the return leaves B's actual stage untouched with nothing sent
        // to B yet. If A were not living, B would be set to invite and the act sent right away.
        teacher->prepareActStatus = newStatus;
        if (ZebCourseUserListVCDelegate *d = delegate())
            d->teacherAction(ZebLiveInviteAct::finish, lead);
        return;
    }
    if (m_teacherCtlr) {
        m_teacherCtlr->setActStatus(teacher, newStatus);
        m_teacherCtlr->sendAct(act, teacher);
    }
    // Redraws from the stage just recorded, without waiting for a push.
    reloadView();
}
