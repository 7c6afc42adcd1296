/*
 * Keeps one child view for each text vector and turns board font sizes into fonts. An incoming
 * vector is matched by ID against the layer's direct children, which are the only record of the
 * texts: hit testing and removal walk the same list. Showing, measuring and warming up all take
 * their font from scaledFont(), so a box is fitted with the font its text is drawn in. Sizes
 * follow the tool manager's current canvas width, so a font made before a canvas change keeps its
 * old size until its vector is passed to updateText() again.
 */
#include "Board/ZebWBTextView.h"

#include "Manager/ZWBToolManager.h"
#include "Kit/ZebColors.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace {

QFont fontOfPixelSize(QFont font, double pixels)
{
    // Board sizes are in points of the board, which are screen pixels here; fonts take
    // typographic points, so convert with the screen's logical resolution.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dpi, 24 pixels become 24 * 72 / 96 = 18 points. The floor of 0.5 matters because Qt
    // refuses a point size of zero or less.
    font.setPointSizeF(std::max(0.5, pixels * 72.0 / (dpi > 0 ? dpi : 96.0)));
    return font;
}

} // namespace

double scaledFontSize(const ZebWbVecText &vector)
{
    const ZWBToolManager &tools = ZWBToolManager::sharedManager();
    const double base = tools.wbBaseSize().width();
    // Without a reference width the text keeps its own size instead of dividing by zero.
    const double scale = base > 0 ? tools.wbSize().width() / base : 1.0;
    if (!vector.fontName.isEmpty())
        return scale * vector.fontSize;
    // With fontSize 20 and a scale of 0.5 this gives about 9.52 instead of 10; at exactly 0.8 the
    // full 16 is kept.
    return (scale < 0.8 ? scale / 1.05 : scale) * vector.fontSize;
}

QFont scaledFont(const ZebWbVecText &vector)
{
    // A named font that is not installed falls back to the system font family.
    QFont font = vector.fontName.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                           : QFont(vector.fontName);
    return fontOfPixelSize(font, scaledFontSize(vector));
}

std::pair<bool, std::shared_ptr<ZebWbVecText>> fitTextFrame(const std::shared_ptr<ZebWbVecText> &vector)
{
    if (!vector)
        return {false, vector};
    const QRectF rect = ZWBToolManager::convertVectorToNSRect(*vector);
    const double width = std::max(rect.width(), 6 * ZWBToolManager::textLimitHeight(vector->fontSize));
    const QFontMetricsF metrics(scaledFont(*vector));
    // The height limit is practically endless, so only the width restricts the layout and the
    // measured height is what the whole text needs.
    const QSizeF measured =
        metrics.boundingRect(QRectF(0, 0, width, std::numeric_limits<int>::max() / 4.0), ZebVectorTextView::kTextFlags,
                             vector->text)
            .size();
    // A box exactly as high as its text goes on and yields a copy, so the first value can be true
    // without a change in height.
    if (rect.height() > measured.height())
        return {false, vector};
    auto copy = ZebWbBaseVector::copyOf(*vector);
    // With y up, the top edge is y plus height. A box at y 100 with height 50 has its top at 150;
    // text 80 high moves y to 70, so the box grows downwards. The caller's vector stays untouched.
    const double top = rect.y() + rect.height();
    ZWBToolManager::convertPoint(QPointF(rect.x(), top - measured.height()), *copy);
    ZWBToolManager::convertSize(QSizeF(std::max(rect.width(), measured.width()), measured.height()), *copy);
    return {true, copy};
}

ZebWBTextView::ZebWBTextView(QWidget *parent) : QWidget(parent) { warmUpFont(); }

ZebWBTextView::ZebWBTextView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    warmUpFont();
}

void ZebWBTextView::warmUpFont()
{
    ZebWbVecText sample;
    sample.fontSize = 24;
    const QFont font = scaledFont(sample);
    // The font is captured by value and the job paints on an image of its own, so the worker uses
    // no member of this widget.
    m_fontWarmUp.start([font] {
        if (DrawingPool::stopped())
            return;
        QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(QRectF(image.rect()), ZebVectorTextView::kTextFlags, QStringLiteral("Aa 0123"));
    });
}

ZebVectorTextView *ZebWBTextView::makeTextView(const std::shared_ptr<ZebWbVecText> &vector)
{
    auto *view = new ZebVectorTextView(this);
    view->setVector(vector);
    view->setFrame(ZWBToolManager::convertVectorToNSRect(*vector));
    view->setText(vector->text);
    view->show();
    return view;
}

ZebVectorTextView *ZebWBTextView::updateText(const std::shared_ptr<ZebWbBaseVector> &vector)
{
    const auto text = std::dynamic_pointer_cast<ZebWbVecText>(vector);
    if (!text || text->type != ZebWBVectorStrText)
        return nullptr;
    ZebVectorTextView *view = nullptr;
    for (QObject *child : children()) {
        auto *candidate = qobject_cast<ZebVectorTextView *>(child);
        if (candidate && candidate->vector() && candidate->vector()->ID == text->ID) {
            view = candidate;
            break;
        }
    }
    // A new view gets its text, vector and frame again below, together with font and colour, so an
    // override of makeTextView() need not style it. It must not return null, as the result is used
    // unchecked.
    if (!view)
        view = makeTextView(text);
    view->setFont(scaledFont(*text));
    view->setText(text->text);
    view->setTextColor(hexColor(text->color).value_or(QColor(Qt::black)));
    view->setVector(text);
    view->setFrame(ZWBToolManager::convertVectorToNSRect(*text));
    return view;
}

QList<ZebVectorTextView *> ZebWBTextView::textViews(const QPointF &point) const
{
    QList<ZebVectorTextView *> found;
    const QObjectList &kids = children();
    // Qt paints later children above earlier ones, so walking backwards gives the topmost view
    // first.
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto *view = qobject_cast<ZebVectorTextView *>(*it);
        if (!view)
            continue;
        const QRectF f = view->frame();
        // On board coordinates QRectF's top() is the smaller y, thus the lower edge on screen.
        // Leaving out the far edges means a point on the border shared by two adjoining frames
        // hits just one of them.
        if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom())
            found << view;
    }
    return found;
}

void ZebWBTextView::removeAllTexts()
{
    // Deleting a child takes it out of children(), so the loop runs over a copy of the list.
    const QObjectList kids = children();
    for (QObject *child : kids) {
        if (auto *view = qobject_cast<ZebVectorTextView *>(child))
            delete view;
    }
}
