#pragma once

#include "ZebCourseLiveObject.h"
#include "ZebCourseModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;

// The content of the live classroom window of one course. Its delegate is the course's live
// session.
class ZebCoursePublishViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ZebCoursePublishViewController(ZebCourseModelPtr course, QWidget *parent = nullptr);

    ZebCourseModelPtr course() const { return m_course; }
    ZebCourseLiveObject *delegate() const { return m_delegate; }
    void setDelegate(ZebCourseLiveObject *delegate) { m_delegate = delegate; }

private:
    ZebCourseModelPtr m_course;
    QPointer<ZebCourseLiveObject> m_delegate;
    QLabel *m_titleLabel = nullptr;
};
