#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// Paints the whole of `view` in `color` behind its children (a layer background colour).
inline void setViewBackground(QWidget *view, const QColor &color)
{
    view->setAutoFillBackground(true);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, color);
    view->setPalette(p);
}
