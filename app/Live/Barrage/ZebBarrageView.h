#pragma once

#include "Live/Barrage/ZebCourseBarrageManager.h"

#include <QAbstractListModel>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QTimer;
class ZebTextView;
struct ZebCourseModel;

// The rows of the barrage list: the store's lines once the history has arrived (or has
// failed: then the lines pushed since it was asked for). Rows are
// appended as lines arrive; each row's height is measured once per list width.
class ZebBarrageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ZebBarrageListModel(ZebCourseBarrageManager &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Shows every line of the store from the next sync() or restart() on.
    void setLoaded(bool loaded);
    bool isLoaded() const { return m_loaded; }
    // Catches up with the store: appends the new lines, or starts over when the store's
    // list no longer begins with the rows shown.
    void sync();
    // Builds every row anew (a new history replaced the list).
    void restart();
    // The height of row `row` for a list `width` wide (cached).
    int rowHeight(int row, int width) const;
    const Barrage *barrageAt(int row) const;

private:
    ZebCourseBarrageManager &m_store;
    bool m_loaded = false;
    int m_shown = 0;
    quint64 m_dropped = 0; // the store's dropped lines already taken off the rows
    bool m_resetNeeded = false;
    mutable QVector<int> m_heights; // -1: not measured yet
    mutable int m_heightsWidth = -1;
};

// Paints one barrage row: an icon and the line for rewards and gifts, the wrapped line for
// comments.
class ZebBarrageItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ZebBarrageItem(ZebBarrageListModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Height of a reward or gift row.
    static constexpr int kGiftRowHeight = 37;
    // Horizontal room the row takes around its text: 4 + 9 on the left, 9 + 4 on the right.
    static constexpr int kTextInset = 26;
    // The row height of a comment whose styled line measures `measured` points.
    static int textRowHeight(int measured) { return measured == 26 ? 24 : measured + 4; }
    // The height of `barrage`'s row in a list `width` wide.
    static int rowHeightFor(const Barrage &barrage, int width);

private:
    ZebBarrageListModel *m_model;
};

// The teacher's view of the audience during a live: the list of comments, rewards and
// gifts, a text box to answer, and the gift and like animations. It is the barrage store's
// delegate while its live window is open.
class ZebBarrageView : public QWidget, public BarrageDelegate
{
    Q_OBJECT
public:
    explicit ZebBarrageView(QWidget *parent = nullptr);
    // A panel on another store (tests); the store must outlive the panel.
    explicit ZebBarrageView(ZebCourseBarrageManager &store, QWidget *parent = nullptr);
    ~ZebBarrageView() override;

    QListView *collectionView() const { return m_collectionView; }
    QLabel *droppedNotice() const { return m_droppedNotice; }
    // Shown while the panel has no history because its request failed; its button asks again.
    QWidget *historyNotice() const { return m_historyNotice; }
    QPushButton *historyRetryButton() const { return m_historyRetryButton; }
    // Says how many gifts of a burst were not played one by one.
    QLabel *giftNotice() const { return m_giftNotice; }
    ZebTextView *textView() const { return m_textView; }
    QPushButton *sendButton() const { return m_sendButton; }
    ZebBarrageListModel *listModel() const { return m_model; }

    std::shared_ptr<const ZebCourseModel> course() const { return m_course; }
    void setCourse(std::shared_ptr<const ZebCourseModel> course) { m_course = std::move(course); }

    // The window that hosts the panel ("讨论区"); set by the live session.
    QWidget *barrageWindow() const { return m_barrageWindow; }
    void setBarrageWindow(QWidget *window);
    // The number of people online, shown in the host window's title ("讨论区(3人)").
    void setOnlineCount(qint64 count);
    QString windowTitleText() const;

    bool isDataLoaded() const { return m_model->isLoaded(); }
    bool isShowingGift() const { return m_isShowingGift; }
    bool isShowing() const { return m_isShowing; }
    // A line was sent and its answer has not come yet.
    bool isPosting() const { return m_posting; }
    void setShowing(bool showing) { m_isShowing = showing; }

    virtual void sendBarrage();
    virtual void playLikeAnimation();
    // Kind 1: the reward animation, 2: the flowers animation.
    virtual void enqueueGift(int kind);
    // Gifts wait their turn in a short queue: a burst keeps its newest kQueuedGifts, and the
    // ones pushed out are counted (their lines are in the list all the same).
    static constexpr int kQueuedGifts = 5;
    int pendingGifts() const { return int(m_giftQueue.size()); }
    quint64 giftsNotShown() const { return m_giftsNotShown; }

    // BarrageDelegate
    void didReceivedData(bool first) override;
    void didReceiveWithGift(int kind) override;
    void didReceiveLike() override;
    void didFailHistory() override;

    // How long a gift shows, and after how long a gift that met another one tries again.
    void setGiftTimings(int showMs, int retryMs);
    // The source of the like paths' random numbers.
    void setRandomSource(std::function<quint32()> random) { m_random = std::move(random); }

    // The like's path in the panel's own coordinates (y grows upwards): from (0.8 W, -100)
    // to (0.5 W, 400), swinging out to one side and back across to the other.
    static QPainterPath likePath(qreal width, quint32 r1, quint32 r2, quint32 r3);
    static constexpr qreal kLikeSide = 33;
    static constexpr int kLikeMs = 3000;
    // At most this many like pictures fly at once; a like that comes while they all fly is
    // counted, not animated.
    static constexpr int kMaxLikeAnimations = 20;
    // Likes received since the panel was made, and those of them that were not animated.
    quint64 likesReceived() const { return m_likesReceived; }
    quint64 likesNotAnimated() const { return m_likesNotAnimated; }

    // Gift and like pictures now on the panel.
    QList<QWidget *> giftViews() const;
    QList<QWidget *> likeViews() const;

signals:
    void statRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUp();
    void showGift(int kind);
    void giftShown();
    void showNextGift();
    void updateGiftNotice();
    void scheduleScrollToNewest();
    void onClose();

    ZebCourseBarrageManager &m_store;
    ZebBarrageListModel *m_model = nullptr;
    QListView *m_collectionView = nullptr;
    QLabel *m_droppedNotice = nullptr; // shown once the store dropped its oldest lines
    QWidget *m_historyNotice = nullptr;
    QPushButton *m_historyRetryButton = nullptr;
    QLabel *m_giftNotice = nullptr;
    QList<int> m_giftQueue;
    quint64 m_giftsNotShown = 0;
    QTimer *m_giftShowTimer = nullptr; // the gift on show goes
    QTimer *m_giftGapTimer = nullptr;  // the next gift comes
    QPointer<QWidget> m_giftView;
    ZebTextView *m_textView = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_statButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    std::shared_ptr<const ZebCourseModel> m_course;
    QPointer<QWidget> m_barrageWindow;
    std::optional<qint64> m_onlineCount;
    bool m_posting = false;
    bool m_isShowingGift = false;
    bool m_isShowing = false;
    int m_likeAnimations = 0; // like pictures flying now
    quint64 m_likesReceived = 0;
    quint64 m_likesNotAnimated = 0;
    int m_giftShowMs = 3000;
    int m_giftRetryMs = 3500;
    std::function<quint32()> m_random;
};
