/*
 * The first show stores the widget's geometry as reference, and later resizes divide its sides by
 * the current ones.
 */
#include "Media/ZebOpenGLView.h"

#include <QPainter>

ZebOpenGLView::ZebOpenGLView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZebOpenGLView::prepare()
{
    m_originalFrame = geometry();
    m_prepared = true;
}

void ZebOpenGLView::reshape()
{
    // A zero side would be a divisor below; the previous scale stays.
    if (width() <= 0 || height() <= 0)
        return;
    // Prepared at 400x300 and now 800x600 gives 0.5 by 0.5.
    m_scale = QSizeF(m_originalFrame.width() / width(), m_originalFrame.height() / height());
}

void ZebOpenGLView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_prepared)
        prepare();
}

void ZebOpenGLView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_prepared)
        reshape();
}

void ZebOpenGLView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}
