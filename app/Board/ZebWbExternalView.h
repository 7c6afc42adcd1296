#pragma once

#include "Board/ZebBoardGestureLayer.h"
#include "Board/ZebWbExternalActionType.h"
#include "Board/ZebWbExternalButton.h"
#include "Board/ZebWbExternalButtonDelegate.h"
#include "Board/ZebWhiteBoardView.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>

#include <cstdint>
#include <memory>

class ZebWbExternalBorderView;
class ZebWbExternalViewDelegate;
class ZebWbExternalViewMouseDelegate;

// The selection overlay: a transparent widget laid exactly over the whiteboard area of the
// live window. It takes every pointer event and gesture meant for the board and decides what
// they become. With the text (4), move (5) and delete (6) tools a click (or a press held still)
// selects: a text opens for editing with a frame and its finish and resize handles, an image
// gets a frame and four corner handles (its aspect kept while a corner is dragged), an object
// to delete gets a dashed red mark and a delete handle. With the move tool a drag moves and a
// pinch (or Ctrl+wheel) scales the object under the pointer. With any other tool every press,
// drag and release goes to the stage as a pointer event. Pointer input inside the text being
// edited goes to its editor, so clicks and drags there place the caret and select.
//
// Wiring (the live window): setDelegate(stage) and setMouseDelegate(window); the stage's
// setDelegate(overlay); then updateGestures() on set-up and after every tool change, and
// hideSelection() / endTextEditing() before the window changes tool, page, resource or camera.
// The window's cursor rules read dragging() and isMouseInBtn().
//
// Geometry is worked out in y-up coordinates (ZebWbExternalGeometry) and turned into widget
// coordinates only when widgets are placed. GUI thread only.
class ZebWbExternalView : public ZebBoardGestureLayer,
                          public ZebWhiteBoardView::Delegate,
                          public ZebWbExternalButtonDelegate
{
    Q_OBJECT
public:
    // Which diagonal resize drag is in progress, so the window keeps its cursor meanwhile.
    enum class DragingType : uint8_t { none = 0, NWtoSE = 1, NEtoSW = 2 };

    explicit ZebWbExternalView(QWidget *parent = nullptr);
    ~ZebWbExternalView() override;

    // The board this overlay serves, normally the whiteboard stage; only deleteVector() is asked
    // of another kind of delegate. Held weakly when it is a QObject.
    ZebWbExternalViewDelegate *delegate() const;
    void setDelegate(ZebWbExternalViewDelegate *delegate);
    // The window around the overlay; held weakly when it is a QObject.
    ZebWbExternalViewMouseDelegate *mouseDelegate() const;
    void setMouseDelegate(ZebWbExternalViewMouseDelegate *delegate);

    // Attaches the recognisers the current tool needs: click and press-and-hold for text, move
    // and delete; pan and magnification for move as well.
    void updateGestures();
    // Drops every handle (also the pool), the deletion mark, the text editor and the image
    // selection; the stage is not told anything.
    void hideSelection();
    // Ends the text edit or image selection; an emptied text is removed from the page.
    void endTextEditing();

    // The stage's calls (ZebWhiteBoardView::Delegate).
    void beginTextEditing(ZebVectorTextView *view, const std::shared_ptr<ZebWbVecText> &vector) override;
    void selectImage(ZebVectorImageView *view, const std::shared_ptr<ZebWbVecFile> &vector) override;
    void selectForDeletion(const std::shared_ptr<ZebWbVecSquare> &vector) override;

    // Cursor state for the window.
    DragingType dragging() const { return m_dragging; }
    void setDragging(DragingType dragging);
    bool isMouseInBtn() const override { return m_isMouseInBtn; }
    void setIsMouseInBtn(bool inside) override;

    // Selection state.
    ZebVectorTextView *textView() const { return m_textView; }
    ZebVectorImageView *imageView() const { return m_imageView; }
    ZebWbExternalBorderView *borderView() const { return m_borderView; }
    QList<std::shared_ptr<ZebWbVecSquare>> deleteObjects() const { return m_deleteObjects; }
    QList<ZebWbExternalButton *> freeExternalBtns() const { return m_freeExternalBtns; }
    // Handles on show, by object ID and kind.
    QHash<QString, QMap<ZebWbExternalActionType, ZebWbExternalButton *>> usedExternalBtns() const
    {
        return m_usedExternalBtns;
    }
    double originalImageScale() const { return m_originalImageScale; }
    bool clickGestureAttached() const { return m_clickAttached; }
    bool panGestureAttached() const { return m_panAttached; }

    // The handlers of recognised input; board points (y up). Public so that the window and tests
    // can drive them like the recognisers do.
    void clickGestureHandler(QPointF p);
    void panGestureHandler(ZebBoardGesture &gesture);
    void magnificationGestureHandler(ZebBoardGesture &gesture);
    void resizePanGestureHandler(ZebWbExternalButton *button, ZebWbExternalButton::Drag &drag);
    void rotationPanGestureHandler(ZebWbExternalButton *button, ZebWbExternalButton::Drag &drag);
    // A turn (radians) of a rotation gesture on a handle; set back to 0 when used.
    void rotationGestureHandler(ZebWbExternalButton *button, double &rotation);
    // The finish handle of a text, or the delete handle.
    void clickDoneButton(ZebWbExternalButton *button);
    // After every change of the edited text: the box grows to fit, the text is stored.
    void updateEditedText(ZebVectorTextView *view);

    // Handles: made (or taken from the pool) and placed; put back in the pool.
    ZebWbExternalButton *addButton(ZebWbExternalActionType type, const std::shared_ptr<ZebWbVecSquare> &vector,
                                   bool large);
    void layoutButton(ZebWbExternalButton *button, const std::shared_ptr<ZebWbVecSquare> &vector);
    void removeButtons(const std::shared_ptr<ZebWbVecSquare> &vector);

    static constexpr const char *kTextPlaceholder = "点击输入文字";
    static constexpr const char *kSelectionColor = "#516F9C";

signals:
    void draggingChanged(ZebWbExternalView::DragingType dragging);

protected:
    bool recognizesClicks() const override { return m_clickAttached; }
    bool recognizesPanAndMagnification() const override { return m_panAttached; }
    QPointF boardPoint(QPointF widgetPoint) const override;
    void pointerDown(QPointF p) override;
    void pointerDragged(QPointF p) override;
    void pointerUp(QPointF p) override;
    void click(QPointF p) override { clickGestureHandler(p); }
    void panStep(ZebBoardGesture &gesture) override { panGestureHandler(gesture); }
    void magnificationStep(ZebBoardGesture &gesture) override { magnificationGestureHandler(gesture); }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZebWhiteBoardView *stage() const;
    // Rectangles of the stage's whiteboard area (y up) in the overlay (y up), and back to widget
    // coordinates of the overlay (y down).
    QRectF fromBoard(const QRectF &boardRect) const;
    QRect toWidget(const QRectF &rect) const;
    QSizeF workingArea() const;
    QRectF shortened(const QRectF &rect) const;
    void setBorderFrame(const QRectF &rect);
    void tellGestureStep(const ZebBoardGesture &gesture);
    void relayoutButtons(const QString &id, const std::shared_ptr<ZebWbVecSquare> &vector);
    void stopEditing(ZebVectorTextView *view);
    void clearFocus();
    bool forwardToEditor(QMouseEvent *event);
    void dropButton(ZebWbExternalButton *button);

    QPointer<ZebVectorTextView> m_textView;
    QPointer<ZebVectorImageView> m_imageView;
    // IDs of the edited text and the selected image, so their handles go even when the stage
    // dropped the views meanwhile.
    QString m_textID;
    QString m_imageID;
    ZebWbExternalViewDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    ZebWbExternalViewMouseDelegate *m_mouseDelegate = nullptr;
    QPointer<QObject> m_mouseDelegateObject;
    bool m_mouseDelegateIsObject = false;
    ZebWbExternalBorderView *m_borderView = nullptr;
    bool m_clickAttached = false;
    bool m_panAttached = false;
    QList<std::shared_ptr<ZebWbVecSquare>> m_deleteObjects;
    QList<ZebWbExternalButton *> m_freeExternalBtns;
    QHash<QString, QMap<ZebWbExternalActionType, ZebWbExternalButton *>> m_usedExternalBtns;
    double m_originalImageScale = 1.0;
    DragingType m_dragging = DragingType::none;
    bool m_isMouseInBtn = false;
    bool m_forwarding = false; // a press inside the edited text goes on to its editor
};
