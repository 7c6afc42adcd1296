/*
 * Holds one key filter for a single-line edit and applies it to key releases; key presses take the
 * ordinary QLineEdit path.
 */
#pragma once

#include "Kit/ZebKeyboardOverrideDelegate.h"

#include <QLineEdit>

// A one-line text field whose owner may filter or swallow key releases.
class ZebTextField : public QLineEdit, public ZebKeyboardOverrideDelegate
{
    Q_OBJECT
public:
    explicit ZebTextField(QWidget *parent = nullptr);

    KeyFilter keyboardOverrideTranslute() const override { return m_keyFilter; }
    void setKeyboardOverrideTranslute(KeyFilter filter) override { m_keyFilter = std::move(filter); }

    QString stringValue() const { return text(); }
    void setStringValue(const QString &value) { setText(value); }

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // Setting a filter replaces the previous one; filters are not chained.
    KeyFilter m_keyFilter;
};
