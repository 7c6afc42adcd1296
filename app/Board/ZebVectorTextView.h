#pragma once

#include "Vector/ZebWbVecText.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

#include <QPlainTextEdit>

// One text of the board, or a plain borderless label elsewhere: plain text (never markup)
// wrapped at any character, drawn without background or border. Shown texts are painted;
// an editor is swapped in only while the text is being edited, so a page of hundreds of
// texts stays light to switch and to capture.
class ZebVectorTextView : public QWidget
{
    Q_OBJECT
public:
    // The layout flags of every board text; measuring uses the same (fitTextFrame).
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

    explicit ZebVectorTextView(QWidget *parent = nullptr);

    std::shared_ptr<ZebWbVecText> vector() const { return m_vector; }
    void setVector(std::shared_ptr<ZebWbVecText> vector) { m_vector = std::move(vector); }

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);

    // The text's rectangle in board coordinates (y up), exact; the widget's own geometry is
    // that rectangle on whole pixels. The parent's height turns one into the other.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &boardRect);

    // While editable an editor with the same font, colour and wrapping covers the text.
    bool isEditable() const { return m_editor != nullptr; }
    void setEditable(bool editable);
    QPlainTextEdit *editor() const { return m_editor; }

signals:
    // The text as the user changed it in the editor.
    void textEdited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF textRect() const; // where the text lies inside the widget
    void styleEditor();

    std::shared_ptr<ZebWbVecText> m_vector;
    QString m_text;
    QColor m_textColor = Qt::black;
    QRectF m_frame;
    QPointer<QPlainTextEdit> m_editor;
};
