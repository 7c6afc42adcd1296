/*
 * Sets the cursor of buttons through a filter on the application object, and styles their titles
 * through free functions. The filter goes in from a startup hook by way of the event loop. The
 * title colour lives in a dynamic property on the button itself, which setTitleColor writes and
 * titleColor and setTitle read back, so no table of buttons is needed.
 */
#include "Kit/Buttons/ZebButtonCursorExtension.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPalette>

namespace {

const char *const kTitleColorProperty = "zebTitleColor";

void updateCursor(QAbstractButton *button)
{
    if (button->isEnabled())
        button->setCursor(Qt::PointingHandCursor);
    else
        button->unsetCursor();
}

class ButtonCursorFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        // Polish comes before a widget is first shown, which catches new buttons; EnabledChange
        // catches later switches.
        if (t == QEvent::Polish || t == QEvent::EnabledChange) {
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                updateCursor(button);
        }
        // False lets the event go on to its receiver.
        return false;
    }
};

const char *const kFilterName = "ZebButtonCursorFilter";

// Runs while the application object is still being made, before it is a widget application:
// the filter goes in at the first turn of the event loop.
void installOnApplication()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &ZebButtonCursorExtension::install, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installOnApplication)

namespace ZebButtonCursorExtension {

void install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The filter's object name is the mark that it is already installed.
    if (!app || app->findChild<QObject *>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new ButtonCursorFilter(app);
    filter->setObjectName(QLatin1String(kFilterName));
    app->installEventFilter(filter);
}

} // namespace ZebButtonCursorExtension

std::optional<QColor> titleColor(const QAbstractButton *button)
{
    if (!button || button->text().isEmpty())
        return std::nullopt;
    const QVariant v = button->property(kTitleColorProperty);
    if (!v.isValid())
        return std::nullopt;
    return v.value<QColor>();
}

void setTitleColor(QAbstractButton *button, const std::optional<QColor> &color)
{
    if (!button || !color)
        return;
    button->setProperty(kTitleColorProperty, *color);
    QPalette pal = button->palette();
    // Disabled is set too, or a button would lose the colour when switched off.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::ButtonText, *color);
        pal.setColor(group, QPalette::WindowText, *color);
    }
    button->setPalette(pal);
}

void setTitle(QAbstractButton *button, const QString &title, const std::optional<QFont> &font,
              const std::optional<QColor> &color, bool underline)
{
    if (!button)
        return;
    // Read before setText, because titleColor gives none for an empty title: a red button whose
    // text is empty gets black here unless a colour is passed.
    const QColor useColor = color ? *color : titleColor(button).value_or(QColor(Qt::black));
    QFont useFont;
    if (font) {
        useFont = *font;
    } else if (button->testAttribute(Qt::WA_SetFont)) {
        useFont = button->font();
    } else {
        useFont = QApplication::font();
        useFont.setPixelSize(14);
    }
    // Set either way, so an underline from an earlier call does not stay in the reused font.
    useFont.setUnderline(underline);
    button->setFont(useFont);
    button->setText(title);
    setTitleColor(button, useColor);
}
