/*
 * Fills a view with its content at most once: a virtual hook builds the widget, which by default
 * yields none, and a layout without margins pins it to the edges.
 */
#include "Kit/XibNSView.h"

#include <QVBoxLayout>

XibNSView::XibNSView(QWidget *parent)
    : QWidget(parent)
{
}

QWidget *XibNSView::makeXibContent(const QString &)
{
    return nullptr;
}

void XibNSView::loadXib(const QString &name)
{
    if (m_containsView)
        return;
    QWidget *content = makeXibContent(name);
    if (!content)
        return;
    content->setParent(this);
    content->setGeometry(rect());
    auto *pin = new QVBoxLayout(this);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->setSpacing(0);
    pin->addWidget(content);
    m_containsView = content;
}
