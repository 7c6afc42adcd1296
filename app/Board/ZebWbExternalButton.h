#pragma once

#include "Board/ZebBoardGestureLayer.h"
#include "Board/ZebWbExternalActionType.h"
#include "Vector/ZebWbVecSquare.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointF>

#include <functional>
#include <memory>

class ZebWbExternalButtonDelegate;

// A handle of the selection overlay: shows its picture only and turns the pointer into a click
// or a drag for whoever set the handlers (the overlay, by the handle's kind). Entering and
// leaving it tell the delegate; entering also shows the resize cursor of the handle's kind.
class ZebWbExternalButton : public QAbstractButton
{
    Q_OBJECT
public:
    // A drag step on the handle. The translation is the movement since it was last set back to
    // zero, as the handle sees it (x to the right, y downwards); the handler sets it back when it
    // has used it, otherwise it keeps adding up. The location is the pointer in the handle.
    struct Drag {
        ZebBoardGesture::State state = ZebBoardGesture::State::began;
        QPointF translation;
        QPointF location;
    };
    using ClickHandler = std::function<void(ZebWbExternalButton *)>;
    using DragHandler = std::function<void(ZebWbExternalButton *, Drag &)>;

    explicit ZebWbExternalButton(const QRect &frame, QWidget *parent = nullptr);

    ZebWbExternalActionType actionType() const { return m_actionType; }
    void setActionType(ZebWbExternalActionType type) { m_actionType = type; }
    std::shared_ptr<ZebWbVecSquare> vector() const { return m_vector; }
    void setVector(std::shared_ptr<ZebWbVecSquare> vector) { m_vector = std::move(vector); }
    // A plain back reference to the overlay that made the handle.
    ZebWbExternalButtonDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZebWbExternalButtonDelegate *delegate) { m_delegate = delegate; }

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    // What a click (press and release without a drag) and a drag do; none: nothing.
    void setClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }
    void setDragHandler(DragHandler handler) { m_onDrag = std::move(handler); }
    bool hasClickHandler() const { return bool(m_onClick); }
    bool hasDragHandler() const { return bool(m_onDrag); }
    // Drops both handlers and any drag in progress.
    void removeHandlers();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void step(QPointF global, ZebBoardGesture::State state);

    ZebWbExternalActionType m_actionType = ZebWbExternalActionType::unkonwn;
    std::shared_ptr<ZebWbVecSquare> m_vector;
    ZebWbExternalButtonDelegate *m_delegate = nullptr;
    QImage m_image;
    ClickHandler m_onClick;
    DragHandler m_onDrag;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressGlobal;
    QPointF m_lastGlobal;
    Drag m_drag;
};
