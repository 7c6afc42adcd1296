/*
 * Shows a text by painting it, and swaps in a child editor while it is being edited. m_text is the
 * lasting copy: it fills a new editor, follows its changes, and is what gets painted once the
 * editor is gone. The frame is kept exact in board coordinates while the widget covers whole
 * pixels, and textRect makes up the difference when painting.
 */
#include "Board/ZebVectorTextView.h"

#include <QEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextOption>

namespace {

// The board's text editor. A text pasted or dropped may hold U+0000 (another program put it
// on the clipboard); it shows as nothing, yet a page's files cannot hold it as it is, so it is
// kept out of the text as it comes in.
class BoardTextEditor final : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source || !source->hasText() || !source->text().contains(QChar(u'\0'))) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QMimeData clean;
        clean.setText(source->text().remove(QChar(u'\0')));
        QPlainTextEdit::insertFromMimeData(&clean);
    }
};

} // namespace

ZebVectorTextView::ZebVectorTextView(QWidget *parent) : QWidget(parent) {}

void ZebVectorTextView::setText(const QString &text)
{
    m_text = text;
    // Setting equal text again would reset the editor's cursor and undo history.
    if (m_editor && m_editor->toPlainText() != text)
        m_editor->setPlainText(text);
    update();
}

void ZebVectorTextView::setTextColor(const QColor &color)
{
    m_textColor = color;
    styleEditor();
    update();
}

void ZebVectorTextView::setFrame(const QRectF &boardRect)
{
    m_frame = boardRect;
    const double parentHeight = parentWidget() ? parentWidget()->height() : 0;
    // Board y is the lower edge measured up from the parent's bottom: in a parent 600 high, a
    // rectangle at y 100 and 50 high has its top at 450.
    const QRectF widgetRect(boardRect.x(), parentHeight - boardRect.y() - boardRect.height(), boardRect.width(),
                            boardRect.height());
    // Rounding goes outwards so the widget covers the whole frame: x 10.3 with width 20 becomes 10
    // to 31.
    setGeometry(widgetRect.toAlignedRect());
    update();
}

QRectF ZebVectorTextView::textRect() const
{
    if (m_frame.isNull())
        return rect(); // a plain label placed by its own geometry
    const double parentHeight = parentWidget() ? parentWidget()->height() : 0;
    // Gives back the fraction lost to whole pixels: a frame at x 10.3 in a widget at 10 starts its
    // text at 0.3.
    const QPointF origin(m_frame.x() - x(), parentHeight - m_frame.y() - m_frame.height() - y());
    return QRectF(origin, m_frame.size());
}

void ZebVectorTextView::setEditable(bool editable)
{
    // This also guarantees an editor exists in the branch below, which reads it.
    if (editable == isEditable())
        return;
    if (!editable) {
        m_text = m_editor->toPlainText();
        // Deleting the editor clears the guarded pointer, which turns isEditable() false and lets
        // paintEvent draw again.
        delete m_editor.data();
        update();
        return;
    }
    m_editor = new BoardTextEditor(this);
    m_editor->setObjectName(QStringLiteral("textEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setWordWrapMode(QTextOption::WrapAnywhere);
    // Without the document's default margin the text starts at the editor's corner, as the painted
    // text does in its rectangle.
    m_editor->document()->setDocumentMargin(0);
    m_editor->viewport()->setAutoFillBackground(false);
    // The text goes in before textChanged is connected, so opening the editor emits no textEdited.
    m_editor->setPlainText(m_text);
    styleEditor();
    m_editor->setGeometry(rect());
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_text = m_editor->toPlainText();
        emit textEdited(m_text);
    });
    m_editor->show();
    m_editor->setFocus();
    update();
}

void ZebVectorTextView::styleEditor()
{
    if (!m_editor)
        return;
    m_editor->setFont(font());
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, m_textColor);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);
}

void ZebVectorTextView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        styleEditor();
    QWidget::changeEvent(event);
}

void ZebVectorTextView::resizeEvent(QResizeEvent *event)
{
    if (m_editor)
        m_editor->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void ZebVectorTextView::paintEvent(QPaintEvent *)
{
    // The editor's background is transparent, so painting here as well would show the text twice.
    if (m_editor || m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_textColor);
    painter.drawText(textRect(), kTextFlags, m_text);
}
