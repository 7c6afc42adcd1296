/*
 * Builds a fixed column of nine buttons once and gives the upper three a new role whenever the
 * mode changes. refresh() reads the shared tool manager and writes pictures, values and action
 * types into the buttons; clicks go the other way, into the manager, and then update the marks or
 * the number shown. The mode decides how a click is read, so refresh() has to follow setType()
 * before the popover is used.
 */
#include "Board/ZebWBToolDetailView.h"

#include "Manager/ZWBToolManager.h"
#include "Kit/ZebAssets.h"
#include "Board/ZebWBColorButton.h"
#include "Board/ZebWBControlButton.h"

std::optional<ZebWBToolDetailViewAction> toolDetailViewAction(const QVariant &actionType)
{
    bool ok = false;
    const int raw = actionType.toInt(&ok);
    // The test relies on lineWidth being the lowest and color the highest raw value; a new action
    // has to lie between them or the bounds must move.
    if (!ok || raw < int(ZebWBToolDetailViewAction::lineWidth) || raw > int(ZebWBToolDetailViewAction::color))
        return std::nullopt;
    return ZebWBToolDetailViewAction(raw);
}

namespace {

QVariant raw(ZebWBToolDetailViewAction action) { return QVariant(int(action)); }

} // namespace

ZebWBToolDetailView::ZebWBToolDetailView(QWidget *parent)
    : ZebPopover(parent)
{
    setObjectName(QStringLiteral("ZebWBToolDetailView"));
    setFixedSize(kSize);
    setupUI();
}

void ZebWBToolDetailView::setupUI()
{
    int y = 0;
    // y runs on through both loops: the swatches begin at 3 * 44 = 132 and the last one ends at
    // 396, the full height of kSize.
    for (int i = 0; i < 3; ++i, y += kButtonSize) {
        auto *b = new ZebWBControlButton(QRect(0, y, kButtonSize, kButtonSize), this);
        b->setActionType(raw(ZebWBToolDetailViewAction::lineWidth));
        m_controlBtns.append(b);
        b->setLineWidth(ZWBToolManager::lineWidth(i));
        b->showLineWidth();
        connect(b, &QPushButton::clicked, this, [this, b] { clickControlButton(b); });
    }
    for (int i = 0; i < 6; ++i, y += kButtonSize) {
        auto *b = new ZebWBColorButton(QRect(0, y, kButtonSize, kButtonSize), this);
        b->setActionType(raw(ZebWBToolDetailViewAction::color));
        m_colorBtns.append(b);
        b->setColorStr(ZWBToolManager::colorStringWithIndex(i));
        b->showColor();
        connect(b, &QPushButton::clicked, this, [this, b] { clickColorButton(b); });
    }
}

void ZebWBToolDetailView::refresh()
{
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
    QString colour;
    if (m_type == ZebWBToolDetailViewType::line) {
        for (int i = 0; i < m_controlBtns.size(); ++i) {
            ZebWBControlButton *b = m_controlBtns[i];
            b->setLineWidth(ZWBToolManager::lineWidth(i));
            b->showLineWidth();
            // Text mode puts other actions on these same three buttons, so line mode has to write
            // its own back.
            b->setActionType(raw(ZebWBToolDetailViewAction::lineWidth));
            b->setSelected(i == tools.lineWidthIndex());
            b->updateSelectedBorder();
        }
        colour = tools.lineColor();
    } else {
        // The order is fixed here as plus, size, minus from top to bottom; clickControlButton()
        // counts on the size being at position 1.
        if (m_controlBtns.size() == 3) {
            m_controlBtns[0]->setActionType(raw(ZebWBToolDetailViewAction::fontPlus));
            m_controlBtns[0]->setBgImage(assetImage(QStringLiteral("cp_font_plus")));
            m_controlBtns[0]->showImage();
            m_controlBtns[1]->setActionType(raw(ZebWBToolDetailViewAction::fontSize));
            m_controlBtns[1]->setFontSize(tools.textFontSize());
            m_controlBtns[1]->showFontSize();
            m_controlBtns[2]->setActionType(raw(ZebWBToolDetailViewAction::fontMinus));
            m_controlBtns[2]->setBgImage(assetImage(QStringLiteral("cp_font_minus")));
            m_controlBtns[2]->showImage();
        }
        colour = tools.textColor();
    }
    markColor(ZWBToolManager::indexOfColor(colour));
}

// At most one swatch ends up selected, and an index that matches no button clears them all.
void ZebWBToolDetailView::markColor(qint64 index)
{
    for (int i = 0; i < m_colorBtns.size(); ++i) {
        m_colorBtns[i]->setSelected(i == index);
        m_colorBtns[i]->updateSelectedBorder();
    }
}

void ZebWBToolDetailView::clickControlButton(ZebWBControlButton *button)
{
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
    if (m_type == ZebWBToolDetailViewType::line) {
        // The loop visits every button, even after the match, so that the earlier choice loses its
        // border.
        for (int i = 0; i < m_controlBtns.size(); ++i) {
            ZebWBControlButton *b = m_controlBtns[i];
            b->setSelected(b == button);
            b->updateSelectedBorder();
            if (b == button)
                tools.setLineWidthIndex(i);
        }
        return;
    }
    if (m_controlBtns.size() != 3 || !button)
        return;
    // The button's stored action decides, not its position. Before refresh() has run for text mode
    // the buttons still carry lineWidth, and a click falls through to the plain return below.
    const auto action = toolDetailViewAction(button->actionType());
    if (!action)
        return;
    const double size = tools.textFontSize();
    // The limit is tested before the step: with a maximum of 24, 23 becomes 24 and a further click
    // changes nothing.
    if (*action == ZebWBToolDetailViewAction::fontPlus) {
        if (size < tools.textFontMaxSize())
            tools.setTextFontSize(size + 1);
    } else if (*action == ZebWBToolDetailViewAction::fontMinus) {
        if (tools.textFontMinSize() < size)
            tools.setTextFontSize(size - 1);
    } else {
        return;
    }
    // The size is read back from the manager, so the button shows what was actually kept.
    m_controlBtns[1]->setFontSize(tools.textFontSize());
    m_controlBtns[1]->showFontSize();
}

void ZebWBToolDetailView::clickColorButton(ZebWBColorButton *button)
{
    if (!button)
        return;
    // The colour goes to its index and back, so the swatch marked and the string stored belong to
    // the same palette entry.
    const qint64 index = ZWBToolManager::indexOfColor(button->colorStr());
    markColor(index);
    const QString colour = ZWBToolManager::colorStringWithIndex(index);
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
    if (m_type == ZebWBToolDetailViewType::line)
        tools.setLineColor(colour);
    else
        tools.setTextColor(colour);
}
