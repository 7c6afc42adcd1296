#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class ZebVectorImageView;

// The column of round avatars of the teachers on stage, under a count label ("共3人"), with
// a transparent button over the avatars. It holds address texts only.
//
// Layout happens when the avatars change and when the column is resized, once per turn of
// the event loop, never from painting.
class ZebUserIconListView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebUserIconListView(QWidget *parent = nullptr);

    QStringList iconList() const { return m_iconList; }
    QList<ZebVectorImageView *> imageViews() const { return m_imageViews; }
    qreal iconHeight() const { return m_iconHeight; }
    QPushButton *button() const { return m_button; }
    QLabel *label() const { return m_label; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *scrollContentView() const { return m_scrollContentView; }

    std::function<void()> clickHandler() const { return m_clickHandler; }
    void setClickHandler(std::function<void()> handler) { m_clickHandler = std::move(handler); }

    // Adds the avatar of `url` unless it is shown already: at the end when `append` is true
    // or `index` is not below the count, otherwise at `index` (0 = top).
    void addIcon(const QString &url, int index, bool append);
    // Removes the avatar of `url`, if shown.
    void removeIcon(const QString &url);
    // Queues one relayout.
    void layoutIcons();
    // Whether a relayout is queued.
    bool isLayoutPending() const { return m_layoutPending; }

    // The geometry of the stack in y-up coordinates (origin at the bottom-left).
    struct Geometry {
        qreal contentHeight = 0;   // of the scroll content
        QList<qreal> iconY;        // lower edge of each avatar in the content
        qreal buttonY = 0;         // lower edge of the button in the column
        qreal buttonHeight = 0;
    };
    static Geometry geometryFor(int count, qreal iconHeight, qreal scrollHeight, qreal columnHeight,
                                qreal labelHeight);

    static constexpr qreal kGap = 4;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupSubviews();
    void doLayout();

    QStringList m_iconList;
    QList<ZebVectorImageView *> m_imageViews;
    qreal m_iconHeight = 44;
    QPushButton *m_button = nullptr;
    QLabel *m_label = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_scrollContentView = nullptr;
    std::function<void()> m_clickHandler;
    bool m_layoutPending = false;
};
