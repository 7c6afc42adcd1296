#pragma once

#include "Kit/ZebPopover.h"

#include <QList>
#include <QVariant>

#include <optional>

class ZebWBColorButton;
class ZebWBControlButton;
class ZebSelectedToolButton;

// What the popover shows.
enum class ZebWBToolDetailViewType : int {
    line = 0, // three pen widths
    text = 1, // text size with plus and minus
};

// What an option button stands for, kept in its actionType as the raw number.
enum class ZebWBToolDetailViewAction : int {
    lineWidth = 0,
    fontSize = 1,
    fontPlus = 2,
    fontMinus = 3,
    color = 4,
};
// The case of a button's actionType; none for anything else.
std::optional<ZebWBToolDetailViewAction> toolDetailViewAction(const QVariant &actionType);

// The column of options next to the whiteboard tool bar: three pen widths (line mode) or a
// text size with plus and minus (text mode), then six colour swatches. Every choice goes at
// once into the shared ZWBToolManager, which keeps all tool state; the view only shows it.
//
// Use: set `type`, call refresh(), then popUp() it beside the pressed tool button
// (44 × 396).
class ZebWBToolDetailView : public ZebPopover
{
    Q_OBJECT
public:
    static constexpr int kButtonSize = 44;
    static constexpr QSize kSize{44, 9 * 44};

    explicit ZebWBToolDetailView(QWidget *parent = nullptr);

    ZebWBToolDetailViewType type() const { return m_type; }
    void setType(ZebWBToolDetailViewType type) { m_type = type; }
    const QList<ZebWBControlButton *> &controlBtns() const { return m_controlBtns; }
    const QList<ZebWBColorButton *> &colorBtns() const { return m_colorBtns; }

    // Brings the buttons in line with the tool manager and the mode.
    void refresh();
    void clickControlButton(ZebWBControlButton *button);
    void clickColorButton(ZebWBColorButton *button);

protected:
    void setupUI();

private:
    void markColor(qint64 index);

    ZebWBToolDetailViewType m_type = ZebWBToolDetailViewType::line;
    QList<ZebWBControlButton *> m_controlBtns;
    QList<ZebWBColorButton *> m_colorBtns;
};
