#pragma once

#include <functional>
#include <optional>

#include "Live/Barrage/ZebBarrageModels.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

// What the barrage panel hears from the store. Every operation has a default that does
// nothing, so a delegate implements only what it needs.
class BarrageDelegate
{
public:
    virtual ~BarrageDelegate() = default;
    // The list changed; `first` is true for the history answer.
    virtual void didReceivedData(bool first) { (void)first; }
    // Gift kind: 1 = paid reward, 2 = flowers.
    virtual void didReceiveWithGift(int kind) { (void)kind; }
    virtual void didReceiveLike() {}
    // The history could not be had (an error answer, an answer that cannot be read, or no
    // answer twice): the list holds only the lines pushed since it was asked for.
    virtual void didFailHistory() {}
};

// What the live session hears from the store: the number of people online in the room.
class BarrageOnlineDelegate
{
public:
    virtual ~BarrageOnlineDelegate() = default;
    virtual void shouldReloadOnlineWithCount(qint64 count) { (void)count; }
};

Q_DECLARE_LOGGING_CATEGORY(lcBarrage)

// The store behind the barrage of the open live class: the room's comment history, the
// teacher's own lines, and the room pushes turned into list entries and delegate calls.
//
// The store serves one room at a time, the one `fetchBarrages` was last asked for. Pushes
// that name another room are dropped (a like without a room is taken for the open one), as
// are answers to an earlier room's history request.
// Both delegates are QObjects held weakly: a closed panel or session is never called.
// Everything runs on the GUI thread.
class ZebCourseBarrageManager : public QObject
{
    Q_OBJECT
public:
    // The one store of the process, created on first use on the GUI thread.
    static ZebCourseBarrageManager &shared();

    explicit ZebCourseBarrageManager(QObject *parent = nullptr);
    ~ZebCourseBarrageManager() override;

    const QList<Barrage> &barrages() const { return m_barrages; }
    // The list keeps the newest kKeptLines lines: a busy room would otherwise grow it for the
    // whole class. Lines are dropped from the front in batches of kTrimBatch, counted here
    // since the room's history was asked for, so that a view can drop the same rows.
    static constexpr int kKeptLines = 3000;
    static constexpr int kTrimBatch = 500;
    quint64 droppedLines() const { return m_droppedLines; }
    qint64 roomID() const { return m_roomID; }

    // A delegate must be a QObject as well (the store holds it through a QPointer);
    // anything else is refused and leaves no delegate.
    BarrageDelegate *delegate() const;
    void setDelegate(BarrageDelegate *delegate);
    BarrageOnlineDelegate *onlineDelegate() const;
    void setOnlineDelegate(BarrageOnlineDelegate *delegate);

    // Empties the list and asks for the room's history ("Course.Get.Wall"). The answer
    // becomes the list, followed by the lines pushed while it was on its way that it does not
    // hold (by id), and is reported with didReceivedData(true). A time-out asks once
    // more. An error answer, an answer without a readable list, or a second time-out keeps
    // the lines pushed meanwhile and is reported with didFailHistory().
    virtual void fetchBarrages(qint64 roomID);
    // Asks the open room's history again after a failure; its answer is merged with the lines
    // shown as the first one would have been. Nothing happens without an open room.
    void reloadHistory();
    // The last history request of the open room failed and none has been asked since.
    bool historyFailed() const { return m_historyFailed; }
    // Sends one line of the teacher ("Course.Post.wall"); it shows when the room's push
    // brings it back. `finished`, when given, hears on the GUI thread whether the service took
    // it: an empty text, or why not (its error text, or that no answer came).
    using PostFinished = std::function<void(const std::optional<QString> &failure)>;
    virtual void postBarrage(const QString &content, qint64 roomID, PostFinished finished = {});
    // The live window closed: forgets the room, the list and both delegates.
    void closeRoom();

    // Handles one room push notification (the whole received message).
    virtual void serverPush(const QVariantMap &userInfo);

private:
    void requestHistory(qint64 roomID, quint64 generation, int attempt);
    void historyAnswered(qint64 roomID, quint64 generation, bool success, const QVariantMap &message);
    void historyTimedOut(qint64 roomID, quint64 generation, int attempt);
    void reportLoaded();
    void reportFailed();
    void tellDelegateLater(std::function<void(BarrageDelegate *)> tell);
    bool isForOpenRoom(qint64 roomID) const;
    void appendLine(const Barrage &line);
    void dropOldestBeyond(int kept);

    QList<Barrage> m_barrages;
    QPointer<QObject> m_delegateObject;
    BarrageDelegate *m_delegate = nullptr;
    QPointer<QObject> m_onlineObject;
    BarrageOnlineDelegate *m_onlineDelegate = nullptr;
    qint64 m_roomID = 0;
    quint64 m_generation = 0; // one per fetch; answers of an older fetch are dropped
    quint64 m_droppedLines = 0;
    bool m_historyFailed = false;
};
