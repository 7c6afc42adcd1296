#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;

// The base of grid items that pop up while the pointer rests on them (the course card, the
// replay cell). While hovered, copies of the item's `flipViews` float above the neighbouring
// items, enlarged to 105 % with a shadow, and the `tintLabels` turn #516F9C; when the
// pointer leaves, the copies go and the labels get their own colours back. A subclass names
// the views and labels; this class does the rest. Pictures and texts shown in QLabels are
// copied; other views count for the pop-up frame but are not copied.
class ZebFlipableCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr double scaleUpRatio = 0.05;
    static inline const QColor hoverTint{81, 111, 156};

    explicit ZebFlipableCollectionViewItem(QWidget *parent = nullptr);
    ~ZebFlipableCollectionViewItem() override;

    const QList<QPointer<QWidget>> &flipViews() const { return m_flipViews; }
    void setFlipViews(const QList<QWidget *> &views);
    const QList<QPointer<QLabel>> &tintLabels() const { return m_tintLabels; }
    void setTintLabels(const QList<QLabel *> &labels);
    const QList<QColor> &oldColors() const { return m_oldColors; }
    QWidget *popedView() const { return m_popedView; }

    // The union of the non-empty flip view frames (in item coordinates) and the first flip
    // view whose corner is the union's corner; an empty rectangle without flip views.
    struct PopUpFrame {
        QRect rect;
        QWidget *anchor = nullptr;
    };
    PopUpFrame popUpFrame() const;
    // Whether hovering does anything at all.
    bool isTrackingHover() const { return !popUpFrame().rect.isEmpty(); }

    // Hover start and end (also reached through the pointer entering and leaving the item).
    void hoverStarted();
    void hoverEnded();

protected:
    // Where the parts every card shows go: the cover picture (with its corner radius and the
    // colour behind a missing picture), the duration badge over the cover, the bold title
    // below it and the grey date below that.
    struct CardGeometry {
        QRect cover;
        int coverRadius = 0;
        QString coverBackground;
        QRect duration;
        QRect title;
        QRect date;
    };
    struct CardParts {
        QLabel *cover = nullptr;
        QLabel *duration = nullptr;
        QLabel *title = nullptr;
        QLabel *date = nullptr;
    };
    // Makes the four parts as children of this card, named for tests ("coverImageView",
    // "durationLabel", "titleLabel", "dateLabel"); texts are shown as plain text.
    CardParts makeCardParts(const CardGeometry &geometry);
    // A borderless text button of the card's bottom row, #909399 turning #516F9C on hover.
    QPushButton *makeCardButton(const QString &text, const QString &name, const QRect &geometry, int fontPixels);

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void removePopedView();

    QList<QPointer<QWidget>> m_flipViews;
    QList<QPointer<QLabel>> m_tintLabels;
    QList<QColor> m_oldColors;
    QPointer<QWidget> m_popedView;
    bool m_tinted = false;
};
