/*
 * Turns a left click on the tile into the sheet that creates a course, chosen by the stored type.
 * The live branch hands over completely, while the record branch makes a draft and gets the form's
 * result back in courseEditFinished. The label starts empty, so the tile's user supplies its text.
 */
#include "Main/Cards/ZebMainAddCollectionItem.h"

#include "Shell/AppDelegate.h"
#include "Course/ZNCourseManager.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Shell/ZebCourseSheets.h"
#include "Main/ZebMainListObject.h"
#include "Kit/ZebToastView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

ZebMainAddCollectionItem::ZebMainAddCollectionItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainAddCollectionItem"));
    // Without this attribute a QWidget subclass does not paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebMainAddCollectionItem { background: rgb(248, 248, 248); border-radius: 5px; }"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #516F9C; font-size: 14px;"));
    layout->addWidget(m_titleLabel);
}

void ZebMainAddCollectionItem::onClicked()
{
    if (m_type == ZebCourseAddType::live) {
        // Only a visible tile checks the network, since the message is shown on it; the record
        // branch below makes its draft without this check.
        if (window() && isVisible() && !ZNWebSocketMgr::standard().isNetworkEnable()) {
            showMessage(this, QStringLiteral("网络异常，请检查网络。"), false, 3);
            return;
        }
        // The choice sheet opens the live course form itself; this tile is not its delegate.
        ZebCourseSheets::showLiveTypeChoice(window());
        return;
    }
    const ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
    // The tile is passed both as an object and as the edit delegate.
    ZebCourseSheets::showCourseForm(ZebCourseSheets::Form::record, window(), draft, true, this, this);
}

void ZebMainAddCollectionItem::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool)
{
    ZebMainListObject::openEditedCourse(course, isLocal);
}

void ZebMainAddCollectionItem::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A release after dragging off the tile falls outside the rectangle and creates nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onClicked();
}
