#pragma once

#include "Authoring/ZebCourseEditDelegate.h"

#include <QWidget>

class QLabel;

// What an add tile creates.
enum class ZebCourseAddType : int { live = 0, record = 1 };

// The tile that starts creating a course: a live tile opens the choice of the kind of live
// course (not while the network is down), a record tile the recorded course form for a new
// draft, whose close with a course opens that course's live window. The sheets come through
// ZebCourseSheets::openers(); until they are installed a click opens nothing. Used by the
// live and record pages as the item of their title section.
class ZebMainAddCollectionItem : public QWidget, public ZebCourseEditDelegate
{
    Q_OBJECT
public:
    explicit ZebMainAddCollectionItem(QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    ZebCourseAddType type() const { return m_type; }
    void setType(ZebCourseAddType type) { m_type = type; }

    void onClicked();
    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_titleLabel = nullptr;
    ZebCourseAddType m_type = ZebCourseAddType::live;
};
