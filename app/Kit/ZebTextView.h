#pragma once

#include "Kit/ZebKeyboardOverrideDelegate.h"

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>

#include <optional>

// A multi-line plain-text box that draws a placeholder while it is empty and lets its owner
// filter or swallow key presses.
class ZebTextView : public QPlainTextEdit, public ZebKeyboardOverrideDelegate
{
    Q_OBJECT
public:
    explicit ZebTextView(QWidget *parent = nullptr);

    KeyFilter keyboardOverrideTranslute() const override { return m_keyFilter; }
    void setKeyboardOverrideTranslute(KeyFilter filter) override { m_keyFilter = std::move(filter); }

    std::optional<QFont> zebFont() const { return m_zebFont; }
    void setZebFont(const std::optional<QFont> &font);
    std::optional<QColor> zebTextColor() const { return m_zebTextColor; }
    void setZebTextColor(const std::optional<QColor> &color);
    QString placeholderString() const { return m_placeholderString; }
    void setPlaceholderString(const QString &text);

    // Light grey, or the text colour's red, green and blue with a third of its alpha.
    static QColor placeholderColor(const std::optional<QColor> &textColor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    KeyFilter m_keyFilter;
    std::optional<QFont> m_zebFont;
    std::optional<QColor> m_zebTextColor;
    QString m_placeholderString;
};
