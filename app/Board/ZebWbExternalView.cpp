/*
 * Shows the current selection above the board and turns input on it into changed vectors. A
 * selection is a text being edited or an image, with border and handles, or an object marked for
 * deletion. Handle drags and typing change a copy of the vector, pass it to the stage and then lay
 * out the handles from that copy. Handles are filed by vector ID and kind and return to a pool
 * when a selection ends. The stage is the delegate seen as a ZebWhiteBoardView, so with another
 * delegate, or none, most of these steps do nothing.
 */
#include "Board/ZebWbExternalView.h"

#include "Manager/ZWBToolManager.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebHelpers.h"
#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWBTextView.h"
#include "Board/ZebWbExternalBorderView.h"
#include "Board/ZebWbExternalGeometry.h"
#include "Board/ZebWbExternalViewDelegate.h"
#include "Board/ZebWbExternalViewMouseDelegate.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cmath>
#include <utility>

using Kind = ZebWbExternalActionType;
using Geo = ZebWbExternalGeometry;

namespace {

// Read afresh at each use, so a handler goes by the tool chosen at the time of the event.
ZebWhiteBoardTool currentTool() { return ZWBToolManager::sharedManager().tool(); }

bool isTextVector(const ZebWbBaseVector &v) { return v.type == ZebWBVectorStrText; }
bool isImageVector(const ZebWbBaseVector &v) { return v.type == ZebWBVectorStrImage; }

} // namespace

ZebWbExternalView::ZebWbExternalView(QWidget *parent) : ZebBoardGestureLayer(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    m_borderView = new ZebWbExternalBorderView(this);
    m_borderView->setGeometry(QRect());
    m_borderView->setBorderColor(QColor(0x00, 0x7A, 0xFF)); // the system blue until a selection sets its own
    m_borderView->setBorderWidth(1);
    // A hidden border doubles as the sign that nothing is selected: clickGestureHandler and
    // endTextEditing both test it.
    m_borderView->hide();
}

ZebWbExternalView::~ZebWbExternalView()
{
    // An editor left open must not call back into a half-destroyed overlay, nor the stage.
    if (m_textView)
        stopEditing(m_textView);
    // Only this overlay's own registration is withdrawn; a delegate set on the stage since then
    // keeps its place.
    if (ZebWhiteBoardView *s = stage(); s && s->delegate() == this)
        s->setDelegate(nullptr);
}

// ---- wiring ----

ZebWbExternalViewDelegate *ZebWbExternalView::delegate() const
{
    // A delegate that is a QObject counts as gone once m_delegateObject is null. One that is not a
    // QObject is returned as it was set, so its owner must reset it here before destroying it.
    return (m_delegateIsObject && !m_delegateObject) ? nullptr : m_delegate;
}

void ZebWbExternalView::setDelegate(ZebWbExternalViewDelegate *delegate)
{
    m_delegate = delegate;
    // A cross cast, since the interface itself need not derive from QObject. A null delegate
    // leaves both object fields empty, and delegate() then returns null.
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

ZebWbExternalViewMouseDelegate *ZebWbExternalView::mouseDelegate() const
{
    return (m_mouseDelegateIsObject && !m_mouseDelegateObject) ? nullptr : m_mouseDelegate;
}

void ZebWbExternalView::setMouseDelegate(ZebWbExternalViewMouseDelegate *delegate)
{
    // Follows the same scheme as setDelegate, so a mouse delegate that is a QObject also reads as
    // null once it is gone.
    m_mouseDelegate = delegate;
    auto *object = dynamic_cast<QObject *>(delegate);
    m_mouseDelegateObject = object;
    m_mouseDelegateIsObject = object != nullptr;
}

// Null when the delegate is missing or of another class; callers test the result before use.
ZebWhiteBoardView *ZebWbExternalView::stage() const { return dynamic_cast<ZebWhiteBoardView *>(delegate()); }

void ZebWbExternalView::setDragging(DragingType dragging)
{
    // The signal marks real changes only, so hideSelection can set none whether or not a drag was
    // going on.
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    emit draggingChanged(dragging);
}

void ZebWbExternalView::setIsMouseInBtn(bool inside) { m_isMouseInBtn = inside; }

// ---- coordinates ----

QRectF ZebWbExternalView::fromBoard(const QRectF &r) const
{
    // Both sides have y pointing up but may differ in height and position, so the top left corner
    // travels through global widget coordinates. With a board 600 high lying 20 below the top of
    // an overlay 640 high, (10, 100, 50, 40) has its top at 460 on the board and 480 here, and
    // comes back with y = 640 - 480 - 40 = 120. Without a board the rectangle is returned
    // unchanged.
    ZebWhiteBoardView *s = stage();
    if (!s || !s->whiteBoardView())
        return r;
    QWidget *board = s->whiteBoardView();
    const QPointF topLeft =
        mapFromGlobal(board->mapToGlobal(QPointF(r.x(), board->height() - r.y() - r.height())));
    return QRectF(topLeft.x(), height() - topLeft.y() - r.height(), r.width(), r.height());
}

QPointF ZebWbExternalView::boardPoint(QPointF widgetPoint) const
{
    // The reverse way for a point, which has no height to subtract: with the sizes used for
    // fromBoard, widget y 480 is 460 on the board and gives 600 - 460 = 140.
    ZebWhiteBoardView *s = stage();
    if (!s || !s->whiteBoardView())
        return ZebBoardGestureLayer::boardPoint(widgetPoint);
    QWidget *board = s->whiteBoardView();
    const QPointF p = board->mapFromGlobal(mapToGlobal(widgetPoint));
    return QPointF(p.x(), board->height() - p.y());
}

QRect ZebWbExternalView::toWidget(const QRectF &r) const
{
    // Takes overlay coordinates with y up, not board coordinates. In an overlay 640 high, (10,
    // 120, 50, 40) lands at widget y 480. Position and size are rounded separately.
    return QRect(qRound(r.x()), qRound(height() - r.y() - r.height()), qRound(r.width()), qRound(r.height()));
}

QSizeF ZebWbExternalView::workingArea() const
{
    ZebWhiteBoardView *s = stage();
    return s ? Geo::workingArea(QSizeF(size()), s->width(), s->cameraColumnShown()) : QSizeF(size());
}

QRectF ZebWbExternalView::shortened(const QRectF &rect) const
{
    ZebWhiteBoardView *s = stage();
    return s ? Geo::shortenedAtCameraColumn(rect, s->width(), s->cameraColumnShown()) : rect;
}

void ZebWbExternalView::setBorderFrame(const QRectF &rect) { m_borderView->setGeometry(toWidget(rect)); }

// ---- recognisers ----

void ZebWbExternalView::updateGestures()
{
    // The result is stored, so this has to run again after a change of tool for the two flags to
    // follow it.
    const ZebWhiteBoardTool tool = currentTool();
    m_clickAttached = tool == ZebWhiteBoardTool::text || tool == ZebWhiteBoardTool::move ||
                      tool == ZebWhiteBoardTool::delete_;
    m_panAttached = tool == ZebWhiteBoardTool::move;
}

void ZebWbExternalView::pointerDown(QPointF p)
{
    // The mouse delegate hears of the press before the stage acts on it, and either may be missing
    // without stopping the other. Dragging and releasing keep the same order.
    if (auto *m = mouseDelegate())
        m->externalViewMouseDown();
    if (ZebWhiteBoardView *s = stage())
        s->externalMouseDown(p);
}

void ZebWbExternalView::pointerDragged(QPointF p)
{
    if (auto *m = mouseDelegate())
        m->externalViewMouseDragged();
    if (ZebWhiteBoardView *s = stage())
        s->externalMouseDragged(p);
}

void ZebWbExternalView::pointerUp(QPointF p)
{
    if (auto *m = mouseDelegate())
        m->externalViewMouseUp();
    if (ZebWhiteBoardView *s = stage())
        s->externalMouseUp(p);
}

void ZebWbExternalView::clickGestureHandler(QPointF p)
{
    // Sent before the tool is examined, so the mouse delegate also hears of clicks that are then
    // ignored.
    if (auto *m = mouseDelegate())
        m->externalViewMouseDown();
    const ZebWhiteBoardTool tool = currentTool();
    ZebWhiteBoardView *s = stage();
    if ((tool != ZebWhiteBoardTool::text && tool != ZebWhiteBoardTool::move && tool != ZebWhiteBoardTool::delete_) ||
        !s || s->fullCamera())
        return;
    // Nothing is selected, so the click belongs to the board at once.
    if (m_borderView->isHidden()) {
        s->handleClick(p);
        return;
    }
    if (m_textView && s->textView()->textViews(p).contains(m_textView.data()))
        return; // the click stays in the text
    // Must be read before endTextEditing, which clears m_textView. A click that ends an edit is
    // used up by that and reported as a finished text; one that only ends an image selection goes
    // on to the stage and can pick the next object.
    const bool wasEditing = m_textView != nullptr;
    endTextEditing();
    if (!wasEditing) {
        s->handleClick(p);
    } else if (auto *m = mouseDelegate()) {
        m->externalViewDidFinishText();
    }
}

void ZebWbExternalView::tellGestureStep(const ZebBoardGesture &gesture)
{
    // A pan or pinch that begins ends any edit; the window hears of it as a press, then drags.
    if (gesture.state == ZebBoardGesture::State::began) {
        endTextEditing();
        if (auto *m = mouseDelegate())
            m->externalViewMouseDown();
    } else if (auto *m = mouseDelegate()) {
        // Sent for the ending step too: every state but began counts as a drag here, and no
        // release follows from this method.
        m->externalViewMouseDragged();
    }
}

void ZebWbExternalView::panGestureHandler(ZebBoardGesture &gesture)
{
    tellGestureStep(gesture);
    ZebWhiteBoardView *s = stage();
    // The press step has normally ended any edit by now. The test on m_textView keeps the object
    // still if a text is open all the same, for instance one opened while the pan is under way.
    if (s && currentTool() == ZebWhiteBoardTool::move && !m_textView)
        s->moveObject(gesture);
}

void ZebWbExternalView::magnificationGestureHandler(ZebBoardGesture &gesture)
{
    tellGestureStep(gesture);
    ZebWhiteBoardView *s = stage();
    if (s && currentTool() == ZebWhiteBoardTool::move)
        s->scaleImage(gesture);
}

// ---- pointer input inside the edited text ----

bool ZebWbExternalView::forwardToEditor(QMouseEvent *event)
{
    // Returns false without an editor, which lets the callers fall back to the base class instead
    // of losing the event.
    QPlainTextEdit *editor = m_textView ? m_textView->editor() : nullptr;
    if (!editor)
        return false;
    // A QPlainTextEdit takes its mouse input through the viewport, so the copy is addressed to it,
    // with the position worked out from the global one.
    QWidget *target = editor->viewport();
    const QPointF local = target->mapFromGlobal(event->globalPosition());
    QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
                     event->buttons(), event->modifiers(), event->pointingDevice());
    QApplication::sendEvent(target, &copy);
    return true;
}

void ZebWbExternalView::mousePressEvent(QMouseEvent *event)
{
    // Decided afresh by each press and then kept until the release, so a text selection dragged
    // beyond the text's rectangle still reaches the editor.
    m_forwarding = false;
    if (m_textView && m_textView->editor() && !m_borderView->isHidden()) {
        // Text view and overlay are compared in window coordinates, which works wherever the two
        // sit in the widget tree.
        const QRect textRect(m_textView->mapTo(window(), QPoint()), m_textView->size());
        const QPoint at = mapTo(window(), event->position().toPoint());
        if (textRect.contains(at)) {
            m_forwarding = forwardToEditor(event);
            if (m_forwarding)
                return;
        }
    }
    ZebBoardGestureLayer::mousePressEvent(event);
}

void ZebWbExternalView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_forwarding && forwardToEditor(event))
        return;
    ZebBoardGestureLayer::mouseMoveEvent(event);
}

void ZebWbExternalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_forwarding) {
        // Cleared first, so the state is over even if the editor has gone meanwhile and the
        // release falls through to the base class.
        m_forwarding = false;
        if (forwardToEditor(event))
            return;
    }
    ZebBoardGestureLayer::mouseReleaseEvent(event);
}

void ZebWbExternalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_forwarding && forwardToEditor(event))
        return;
    ZebBoardGestureLayer::mouseDoubleClickEvent(event);
}

// ---- text editing ----

void ZebWbExternalView::beginTextEditing(ZebVectorTextView *view, const std::shared_ptr<ZebWbVecText> &vector)
{
    const ZebWhiteBoardTool tool = currentTool();
    if ((tool != ZebWhiteBoardTool::text && tool != ZebWhiteBoardTool::move) || !view || !vector)
        return;
    // Another begin on the same vector changes nothing, which leaves the cursor where it is. For a
    // different vector the old handles go back to the pool before new ones are taken.
    if (m_textView && m_textView->vector()) {
        if (m_textView->vector()->ID == vector->ID)
            return;
        removeButtons(m_textView->vector());
        // Only one text is edited at a time: the other one stops taking input.
        if (m_textView != view)
            stopEditing(m_textView);
    }

    // Has to come before editor(), whose result is used unchecked from here on.
    view->setEditable(true);
    QPlainTextEdit *editor = view->editor();
    editor->setPlaceholderText(QString::fromUtf8(kTextPlaceholder));
    editor->installEventFilter(this);
    // Paired with the disconnect in stopEditing. Connecting twice without it would run
    // updateEditedText twice for each change.
    connect(view, &ZebVectorTextView::textEdited, this, [this, view] { updateEditedText(view); });
    m_textView = view;
    // Kept apart from the view, so endTextEditing can still find the handles after the view has
    // gone.
    m_textID = vector->ID;
    editor->setFocus(Qt::OtherFocusReason);

    const QRectF rect = shortened(fromBoard(ZWBToolManager::convertVectorToNSRect(*vector)));
    // Typing continues after the existing text.
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);

    setBorderFrame(rect);
    m_borderView->setBorderColor(hexColor(QString::fromLatin1(kSelectionColor)));
    m_borderView->setBorderWidth(1);
    m_borderView->show();
    // Raised before the handles are added; addButton raises each of those in turn, so they lie
    // above the border.
    m_borderView->raise();
    addButton(Kind::text, vector, true);
    addButton(Kind::resize2, vector, true);
}

void ZebWbExternalView::stopEditing(ZebVectorTextView *view)
{
    // The signal is cut first, so nothing the following steps change in the editor can start
    // updateEditedText.
    disconnect(view, &ZebVectorTextView::textEdited, this, nullptr);
    if (QPlainTextEdit *editor = view->editor()) {
        editor->removeEventFilter(this);
        editor->setPlaceholderText(QString());
    }
    view->setEditable(false);
}

void ZebWbExternalView::clearFocus()
{
    // Takes the focus from whichever widget of the window holds it, not just from the text editor.
    if (QWidget *focus = window() ? window()->focusWidget() : nullptr)
        focus->clearFocus();
}

void ZebWbExternalView::endTextEditing()
{
    ZebWhiteBoardView *s = stage();
    // Also ends image selections, despite its name. With a hidden border or no stage it leaves
    // everything as it is, including m_textView and the IDs; hideSelection is the way to clear
    // without these conditions.
    if (m_borderView->isHidden() || !s)
        return;
    // Held by a shared pointer before the view is changed, because the handles and the stage's
    // check for empty text still need the vector afterwards.
    const std::shared_ptr<ZebWbVecText> text = m_textView ? m_textView->vector() : nullptr;
    if (m_textView)
        stopEditing(m_textView);
    clearFocus();
    m_borderView->hide();
    m_forwarding = false;
    if (text) {
        removeButtons(text);
        s->removeEmptyText(text);
    }
    const std::shared_ptr<ZebWbVecFile> image = m_imageView ? m_imageView->vector() : nullptr;
    if (image)
        removeButtons(image);
    // Handles whose views the stage dropped meanwhile go back to the pool by their IDs.
    for (const QString &id : {m_textID, m_imageID}) {
        // Only IDs that the calls above did not deal with are still in the map. If the text view
        // vanished during the edit, for example, text is null but m_textID still leads to its two
        // handles.
        if (id.isEmpty() || !m_usedExternalBtns.contains(id))
            continue;
        // A bare square serves as a carrier, since removeButtons reads nothing but the ID.
        auto any = std::make_shared<ZebWbVecSquare>();
        any->ID = id;
        removeButtons(any);
    }
    m_textView = nullptr;
    m_imageView = nullptr;
    m_textID.clear();
    m_imageID.clear();
}

bool ZebWbExternalView::eventFilter(QObject *watched, QEvent *event)
{
    QPlainTextEdit *editor = m_textView ? m_textView->editor() : nullptr;
    if (watched == editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            // A line break, never the end of the edit or a tab character.
            editor->insertPlainText(QStringLiteral("\n"));
            // Returning true keeps the key from the editor, which would otherwise handle it a
            // second time.
            return true;
        case Qt::Key_Escape: {
            // The editor is inside its own key event here; it goes once that event is over.
            QPointer<ZebVectorTextView> view = m_textView;
            QMetaObject::invokeMethod(
                this,
                [this, view] {
                    // By the time the queued call runs, the view may be gone or another text open;
                    // that newer edit must not be ended by the old key press.
                    if (view && view == m_textView)
                        endTextEditing();
                },
                Qt::QueuedConnection);
            return true;
        }
        default:
            break;
        }
    }
    return ZebBoardGestureLayer::eventFilter(watched, event);
}

void ZebWbExternalView::updateEditedText(ZebVectorTextView *view)
{
    ZebWhiteBoardView *s = stage();
    if (!s || !view || !view->vector())
        return;
    auto copy = ZebWbBaseVector::copyOf(*view->vector());
    const QRectF frame = view->frame();
    // The extra 1000 in height leaves room to measure a text that has outgrown its present frame,
    // while the width stays fixed and decides the wrapping.
    const QSizeF measured =
        textBoundingSize(view->font(), view->text(), QSizeF(frame.width(), frame.height() + 1000));
    const QRectF rect = ZWBToolManager::convertVectorToNSRect(*copy);
    // The frame grows but does not shrink here when text is removed. With y = 300, height 40 and a
    // measured height of 64, y becomes 276 and the top edge remains at 340.
    if (rect.height() < measured.height()) {
        // Grows downwards: the top edge stays where the teacher put it.
        const QRectF grown(rect.x(), rect.y() - (measured.height() - rect.height()), rect.width(), measured.height());
        // With y up, topLeft() of the rectangle is its lower left corner. The new frame must be in
        // the copy before the stage receives it.
        ZWBToolManager::convertPoint(grown.topLeft(), grown.size(), *copy);
        setBorderFrame(shortened(fromBoard(grown)));
    }
    copy->text = view->text();
    s->updateVector(copy);
    // The handles take over the new copy, because a resize drag starts from the vector its handle
    // holds; an older one would bring back the earlier text.
    relayoutButtons(copy->ID, copy);
}

// ---- images and deletion ----

void ZebWbExternalView::selectImage(ZebVectorImageView *view, const std::shared_ptr<ZebWbVecFile> &vector)
{
    ZebWhiteBoardView *s = stage();
    if (currentTool() != ZebWhiteBoardTool::move || !s || !vector)
        return;
    if (m_textView)
        endTextEditing();
    // The ID alone also counts as a selection, since an image can be selected without a view.
    // Selecting the same image again through a live view changes nothing; otherwise the old
    // selection is taken down first.
    if (m_imageView || !m_imageID.isEmpty()) {
        if (m_imageView && m_imageView->vector() && m_imageView->vector()->ID == vector->ID)
            return;
        endTextEditing();
    }
    m_imageView = view;
    m_imageID = vector->ID;

    QRectF rect;
    // With a view, the border follows the geometry on screen, and the view must have a parent for
    // the mapping. Without one, the rectangle stored in the vector stands in.
    if (view) {
        const QRect g = view->geometry();
        const QPointF topLeft = mapFromGlobal(view->parentWidget()->mapToGlobal(QPointF(g.topLeft())));
        rect = QRectF(topLeft.x(), height() - topLeft.y() - g.height(), g.width(), g.height());
    } else {
        rect = fromBoard(ZWBToolManager::convertVectorToNSRect(*vector));
    }
    // The border is 2 wide and is moved out by 2 on each side, so it surrounds the image instead
    // of covering its edge: (100, 100, 200, 150) becomes (98, 98, 204, 154).
    setBorderFrame(shortened(rect).adjusted(-2, -2, 2, 2));
    m_borderView->setBorderColor(hexColor(QString::fromLatin1(kSelectionColor)));
    m_borderView->setBorderWidth(2);
    m_borderView->show();
    m_borderView->raise();
    for (Kind kind : {Kind::resize1, Kind::resize2, Kind::resize3, Kind::resize4})
        addButton(kind, vector, false);
}

void ZebWbExternalView::selectForDeletion(const std::shared_ptr<ZebWbVecSquare> &vector)
{
    if (currentTool() != ZebWhiteBoardTool::delete_)
        return;
    const auto marked = m_deleteObjects;
    for (const auto &object : marked)
        removeButtons(object);
    m_deleteObjects.clear();
    // At most one object is marked at a time, and a null vector simply clears the mark.
    if (vector) {
        m_deleteObjects.append(vector);
        addButton(Kind::delete_, vector, true);
    }
    // The dashed mark is painted by this widget itself, so it changes only with a repaint; the
    // handles are child widgets and need none.
    update();
}

void ZebWbExternalView::paintEvent(QPaintEvent *)
{
    if (m_deleteObjects.isEmpty())
        return;
    QPainter painter(this);
    painter.save();
    QPen pen(Qt::red, 2);
    // Dash lengths of a pen count in pen widths: 5 on, 2 off, starting 1 point in.
    pen.setDashPattern({5.0 / 2, 2.0 / 2});
    pen.setDashOffset(1.0 / 2);
    // Qt's default square cap would lengthen each dash by half the pen width at both ends: 5 would
    // become 7 and the gap of 2 would close.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QSizeF drawable(std::floor(workingArea().width()), height());
    for (const auto &object : m_deleteObjects) {
        const QRectF r = Geo::deletionMark(fromBoard(ZWBToolManager::convertVectorToNSRect(*object)), drawable);
        // Up the left edge, along the top, down the right edge and back (y up, drawn y down).
        auto at = [&](double x, double y) { return QPointF(x, height() - y); };
        QPainterPath path(at(r.x(), r.y()));
        path.lineTo(at(r.x(), r.y() + r.height()));
        path.lineTo(at(r.x() + r.width(), r.y() + r.height()));
        path.lineTo(at(r.x() + r.width(), r.y()));
        path.lineTo(at(r.x(), r.y()));
        painter.drawPath(path);
    }
    painter.restore();
}

// ---- handles ----

ZebWbExternalButton *ZebWbExternalView::addButton(Kind type, const std::shared_ptr<ZebWbVecSquare> &vector,
                                                  bool large)
{
    if (!vector)
        return nullptr;
    // The size matters from the start, because layoutButton reads it back from the button to place
    // the frame. A pooled handle still has its former size and is reset for that reason.
    const int side = int(large ? Geo::kLargeHandle : Geo::kSmallHandle);
    ZebWbExternalButton *button = nullptr;
    if (!m_freeExternalBtns.isEmpty()) {
        button = m_freeExternalBtns.takeFirst();
        button->setGeometry(0, 0, side, side);
    } else {
        button = new ZebWbExternalButton(QRect(0, 0, side, side), this);
    }
    button->setActionType(type);
    button->setVector(vector);
    button->setDelegate(this);

    // Creates the entry for an ID not seen before. The reference stays valid below because
    // dropButton does not touch the map.
    auto &kinds = m_usedExternalBtns[vector->ID];
    // Each vector has at most one handle of a kind; an earlier one is dropped, or it would remain
    // on screen with nothing pointing to it.
    if (ZebWbExternalButton *before = kinds.value(type); before && before != button)
        dropButton(before);
    kinds.insert(type, button);

    switch (type) {
    case Kind::text:
    case Kind::delete_:
        button->setClickHandler([this](ZebWbExternalButton *b) { clickDoneButton(b); });
        break;
    case Kind::rotaion:
        // Overrides the size asked for by the caller, and must do so before the layout below.
        button->resize(int(Geo::kRotationHandle), int(Geo::kRotationHandle));
        button->setDragHandler(
            [this](ZebWbExternalButton *b, ZebWbExternalButton::Drag &d) { rotationPanGestureHandler(b, d); });
        break;
    default:
        if (Geo::isResize(type))
            button->setDragHandler(
                [this](ZebWbExternalButton *b, ZebWbExternalButton::Drag &d) { resizePanGestureHandler(b, d); });
        // Other clicks on a handle only keep them from reaching the board.
        break;
    }
    button->show();
    button->raise();
    // Comes last, as it depends on the type and size set above.
    layoutButton(button, vector);
    return button;
}

void ZebWbExternalView::layoutButton(ZebWbExternalButton *button, const std::shared_ptr<ZebWbVecSquare> &vector)
{
    if (!button || !vector)
        return;
    const bool onText = isTextVector(*vector);
    const Kind kind = button->actionType();
    // The full rectangle is passed on, not one cut at the camera column; handleFrame does the
    // limiting through the working area.
    const QRectF object = fromBoard(ZWBToolManager::convertVectorToNSRect(*vector));
    const QRectF frame = Geo::handleFrame(kind, object, onText && kind == Kind::resize2, QSizeF(button->size()),
                                          workingArea());
    button->setGeometry(toWidget(frame));
    button->setImage(assetImage(Geo::handleImageName(kind, onText), devicePixelRatioF()));
}

void ZebWbExternalView::relayoutButtons(const QString &id, const std::shared_ptr<ZebWbVecSquare> &vector)
{
    // An unknown ID yields an empty map, so the call then does nothing.
    const auto kinds = m_usedExternalBtns.value(id);
    for (ZebWbExternalButton *button : kinds) {
        button->setVector(vector);
        layoutButton(button, vector);
    }
}

void ZebWbExternalView::removeButtons(const std::shared_ptr<ZebWbVecSquare> &vector)
{
    if (!vector)
        return;
    const auto it = m_usedExternalBtns.find(vector->ID);
    if (it == m_usedExternalBtns.end())
        return;
    // Copied before the erase, which destroys the entry the iterator points to.
    const auto kinds = it.value();
    m_usedExternalBtns.erase(it);
    for (ZebWbExternalButton *button : kinds) {
        button->hide();
        button->setVector(nullptr);
        button->setActionType(Kind::unkonwn);
        // A pooled handle must not keep its old behaviour: addButton sets only the handler that
        // the new kind needs and does not clear the other.
        button->removeHandlers();
        button->unsetCursor();
        m_freeExternalBtns.append(button);
    }
}

// Leaves the maps and the pool alone; the caller has to remove or overwrite its entry, since the
// pointer is no longer valid once the deferred deletion has run.
void ZebWbExternalView::dropButton(ZebWbExternalButton *button)
{
    // Deleted later: the handle may be the one whose click is being handled.
    button->hide();
    button->removeHandlers();
    button->setVector(nullptr);
    button->deleteLater();
}

void ZebWbExternalView::clickDoneButton(ZebWbExternalButton *button)
{
    const ZebWhiteBoardTool tool = currentTool();
    if (tool == ZebWhiteBoardTool::text || tool == ZebWhiteBoardTool::move) {
        endTextEditing();
        if (auto *m = mouseDelegate())
            m->externalViewDidFinishText();
    } else if (tool == ZebWhiteBoardTool::delete_) {
        // Taken before removeButtons, which sets the button's vector to null.
        const std::shared_ptr<ZebWbVecSquare> object = button ? button->vector() : nullptr;
        if (object) {
            removeButtons(object);
            if (auto *d = delegate())
                d->deleteVector(object);
            for (qsizetype i = 0; i < m_deleteObjects.size(); ++i) {
                // Compared by ID, so the mark is found even if the handle holds a different copy
                // of the object than the list does.
                if (m_deleteObjects.at(i)->ID == object->ID) {
                    m_deleteObjects.removeAt(i);
                    break;
                }
            }
        }
        update();
    }
}

void ZebWbExternalView::hideSelection()
{
    // Clears everything whatever the state of border and stage. Unlike endTextEditing it deletes
    // the handles instead of pooling them and does not ask the stage to remove an empty text.
    m_deleteObjects.clear();
    for (const auto &kinds : std::as_const(m_usedExternalBtns))
        for (ZebWbExternalButton *button : kinds)
            dropButton(button);
    m_usedExternalBtns.clear();
    for (ZebWbExternalButton *button : std::as_const(m_freeExternalBtns))
        dropButton(button);
    m_freeExternalBtns.clear();
    m_borderView->hide();
    if (m_textView)
        stopEditing(m_textView);
    m_textView = nullptr;
    m_imageView = nullptr;
    m_textID.clear();
    m_imageID.clear();
    m_forwarding = false;
    setDragging(DragingType::none);
    clearFocus();
    update();
}

// ---- resizing and rotating ----

void ZebWbExternalView::resizePanGestureHandler(ZebWbExternalButton *button, ZebWbExternalButton::Drag &drag)
{
    const bool beginning = drag.state == ZebBoardGesture::State::began;
    const Kind kind = button ? button->actionType() : Kind::unkonwn;
    if (beginning) {
        // resize1 and resize3 are the upper right and lower left corners, so they share one
        // diagonal; resize2 and resize4 share the other. Edge handles report none.
        if (kind == Kind::resize1 || kind == Kind::resize3)
            setDragging(DragingType::NEtoSW);
        else if (kind == Kind::resize2 || kind == Kind::resize4)
            setDragging(DragingType::NWtoSE);
        else
            setDragging(DragingType::none);
    } else if (drag.state == ZebBoardGesture::State::ended) {
        setDragging(DragingType::none);
    }

    QPointF d = drag.translation;
    ZebWhiteBoardView *s = stage();
    // Tested only after the dragging state is set, so a drag whose object or stage has gone still
    // ends in none.
    if (!button || !button->vector() || !s)
        return;
    ZebOpLimiter &limiter = ZebOpLimiter::shared();
    if (limiter.shouldDrop(beginning || drag.state == ZebBoardGesture::State::ended))
        return; // the translation keeps adding up for the next handled step
    // The handle's vector stays untouched until a step is accepted, so a refused step leaves
    // nothing to undo.
    auto copy = ZebWbBaseVector::copyOf(*button->vector());
    const QRectF rect = ZWBToolManager::convertVectorToNSRect(*copy);
    const bool image = m_imageView && isImageVector(*copy);
    if (Geo::isCorner(kind) && image) {
        // Measured once at the start and kept for the whole drag, so small errors of single steps
        // do not add up in the ratio. A height of 0 would make the division meaningless and is
        // left out.
        if (beginning && rect.height() > 0)
            m_originalImageScale = rect.width() / rect.height();
        if (m_originalImageScale > 0)
            d = Geo::aspectLocked(d, m_originalImageScale);
    }
    const QRectF next = Geo::resized(kind, rect, d, isImageVector(*copy));

    std::shared_ptr<ZebWbVecSquare> stored;
    if (next != rect) {
        ZWBToolManager::convertPoint(next.topLeft(), next.size(), *copy);
        if (m_textView && isTextVector(*copy)) {
            auto text = std::dynamic_pointer_cast<ZebWbVecText>(copy);
            const double limit = ZWBToolManager::textLimitHeight(text ? text->fontSize : 0);
            // A text keeps a minimum size: with a limit of 30, a frame less than 30 high or 180
            // wide is refused and the old one stays.
            if (text && limit <= next.height() && 6 * limit <= next.width()) {
                const auto [grew, fitted] = fitTextFrame(text);
                // A step that goes neither left nor up keeps the dragged frame. For other steps
                // the vector from fitTextFrame is stored if the first value it returned is true.
                stored = ((d.x() >= 0 && d.y() >= 0) || !grew) ? copy : fitted;
            }
        } else if (image) {
            const double limit = ZWBToolManager::imageLimitSize();
            // Both sides must reach the limit; otherwise the whole step is refused, which also
            // preserves the ratio.
            if (next.width() >= limit && next.height() >= limit)
                stored = copy;
        }
    }
    if (stored) {
        s->updateVector(stored);
        const QRectF shown = shortened(fromBoard(ZWBToolManager::convertVectorToNSRect(*stored)));
        // The same margin of 2 as in selectImage, so the border does not jump when a drag begins.
        setBorderFrame(image ? shown.adjusted(-2, -2, 2, 2) : shown);
        relayoutButtons(stored->ID, stored);
    }
    // Reset even after a refused step, so the next one carries only the movement made since. Only
    // steps that get this far are recorded with the limiter.
    drag.translation = QPointF();
    limiter.record();
}

void ZebWbExternalView::rotationPanGestureHandler(ZebWbExternalButton *button, ZebWbExternalButton::Drag &drag)
{
    ZebWhiteBoardView *s = stage();
    if (!button || !button->vector() || !isImageVector(*button->vector()) || !s)
        return;
    auto copy = std::dynamic_pointer_cast<ZebWbVecFile>(button->vector()->mutableCopy());
    if (!copy)
        return;
    // Converted to QRectF first, because the centre of an integer QRect is rounded: for a handle
    // of 80 by 80 this gives (40, 40) instead of (39, 39).
    const QPointF centre = QRectF(button->rect()).center();
    copy->rotation += Geo::rotationChange(drag.location, drag.translation, centre);
    s->updateVector(copy);
    relayoutButtons(copy->ID, copy);
    // rotationChange expects the movement since the last step, so the translation has to start
    // from zero again.
    drag.translation = QPointF();
}

void ZebWbExternalView::rotationGestureHandler(ZebWbExternalButton *button, double &rotation)
{
    ZebWhiteBoardView *s = stage();
    if (!m_imageView || !button || !button->vector() || !isImageVector(*button->vector()) || !s)
        return;
    auto copy = std::dynamic_pointer_cast<ZebWbVecFile>(button->vector()->mutableCopy());
    if (!copy)
        return;
    // The value is an increment. It is added to the stored rotation and set to 0 at the end, so
    // the caller's next value must not include it again.
    copy->rotation += rotation;
    s->updateVector(copy);
    // Read after the stage has the new vector, so the border takes the geometry the view has by
    // then.
    const QRect g = m_imageView->geometry();
    const QPointF topLeft = mapFromGlobal(m_imageView->parentWidget()->mapToGlobal(QPointF(g.topLeft())));
    setBorderFrame(shortened(QRectF(topLeft.x(), height() - topLeft.y() - g.height(), g.width(), g.height())));
    relayoutButtons(copy->ID, copy);
    rotation = 0;
}
