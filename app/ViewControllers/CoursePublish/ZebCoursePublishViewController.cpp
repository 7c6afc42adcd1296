/*
 * Builds a dark page with the course title centred between two equal stretches; the title is read
 * once, in the constructor, so a later change of the course does not reach the label.
 */
#include "ZebCoursePublishViewController.h"

#include "ZebCourseLiveObject.h"
#include "ZebViewBackground.h"

#include <QLabel>
#include <QVBoxLayout>

ZebCoursePublishViewController::ZebCoursePublishViewController(ZebCourseModelPtr course, QWidget *parent)
    : QWidget(parent)
    , m_course(std::move(course))
{
    setObjectName(QStringLiteral("ZebCoursePublishViewController"));
    setViewBackground(this, QColor(0x30, 0x30, 0x33));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    m_titleLabel = new QLabel(m_course ? m_course->title : QString(), this);
    // Left to guess, QLabel would render a title that looks like HTML as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 20px;"));
    layout->addStretch(1);
    layout->addWidget(m_titleLabel);
    layout->addStretch(1);
}
