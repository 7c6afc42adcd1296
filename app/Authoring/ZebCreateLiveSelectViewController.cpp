/*
 * Offers two ways to start a live course, normal or test, and hands over to the course form.
 * `createLive` makes a local course, gives it to a new form on the same parent window, hides the
 * chooser and opens the form. The chooser stays alive as the form's delegate, passes the result on
 * to the main list, and is deleted when the form is destroyed. A cancel has no form to wait for,
 * so it deletes the chooser itself.
 */
#include "Authoring/ZebCreateLiveSelectViewController.h"

#include "Course/ZNCourseManager.h"
#include "Kit/ZebAssets.h"
#include "Authoring/ZebCreateLiveViewController.h"
#include "Main/ZebMainListObject.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ZebCreateLiveSelectViewController::ZebCreateLiveSelectViewController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebCreateLiveSelectViewController"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("创建直播课"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 24);
    layout->setSpacing(24);

    m_createLiveButton = new QPushButton(this);
    m_createLiveButton->setObjectName(QStringLiteral("createLiveButton"));
    m_createLiveButton->setFixedSize(400, 300);
    m_createLiveButton->setCursor(Qt::PointingHandCursor);
    m_createLiveButton->setStyleSheet(
        QStringLiteral("#createLiveButton { background: #EAF1FC; border: none; border-radius: 6px; }"));
    auto *inside = new QVBoxLayout(m_createLiveButton);
    m_createLiveImageView = new QLabel(m_createLiveButton);
    m_createLiveImageView->setAlignment(Qt::AlignCenter);
    // The picture and the caption lie on top of the button; without this they would take the
    // clicks meant for it.
    m_createLiveImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(m_createLiveImageView, 1);
    auto *caption = new QLabel(QStringLiteral("创建直播课"), m_createLiveButton);
    caption->setAlignment(Qt::AlignCenter);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption->setStyleSheet(QStringLiteral("color: #516F9C; font-size: 18px;"));
    inside->addWidget(caption);
    layout->addWidget(m_createLiveButton, 0, Qt::AlignHCenter);

    m_createTestLiveButton = new QPushButton(QStringLiteral("创建测试直播(限长15分钟)"), this);
    m_createTestLiveButton->setFlat(true);
    m_createTestLiveButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_createTestLiveButton, 0, Qt::AlignHCenter);

    layout->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setAutoDefault(false);
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);

    // Sets the same look that a Leave event restores later. Both calls need the widgets built
    // above, so they cannot move further up.
    setLiveImage(QStringLiteral("C-CreateLive-Normal"));
    setTestTitleColor(QStringLiteral("#909199"));
    m_createLiveButton->installEventFilter(this);
    m_createTestLiveButton->installEventFilter(this);

    connect(m_createLiveButton, &QPushButton::clicked, this, &ZebCreateLiveSelectViewController::onCreateLive);
    connect(m_createTestLiveButton, &QPushButton::clicked, this, &ZebCreateLiveSelectViewController::onCreateTest);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebCreateLiveSelectViewController::onCancel);
}

ZebCreateLiveSelectViewController *ZebCreateLiveSelectViewController::present(QWidget *window)
{
    auto *chooser = new ZebCreateLiveSelectViewController(window);
    // The width is the 400-pixel button plus the 40-pixel margin on each side.
    chooser->resize(480, 502);
    // `open()` returns at once, so the caller gets a chooser that is still showing. It sees to its
    // own deletion, so the caller must not delete it or keep the pointer unguarded.
    chooser->open();
    return chooser;
}

void ZebCreateLiveSelectViewController::setLiveImage(const QString &name)
{
    m_imageName = name;
    m_createLiveImageView->setPixmap(QPixmap::fromImage(assetImage(name, devicePixelRatioF())));
}

void ZebCreateLiveSelectViewController::setTestTitleColor(const QString &hex)
{
    // Replaces the whole style sheet, so the size, underline and border have to be repeated with
    // each colour.
    m_createTestLiveButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 18px; text-decoration: underline; border: none; }").arg(hex));
}

bool ZebCreateLiveSelectViewController::eventFilter(QObject *watched, QEvent *event)
{
    const bool entered = event->type() == QEvent::Enter;
    if (entered || event->type() == QEvent::Leave) {
        if (watched == m_createLiveButton)
            setLiveImage(entered ? QStringLiteral("C-CreateLive-Selected") : QStringLiteral("C-CreateLive-Normal"));
        else if (watched == m_createTestLiveButton)
            setTestTitleColor(entered ? QStringLiteral("#516F9C") : QStringLiteral("#909199"));
    }
    // The events are only observed, then passed on, so the buttons keep their own hover handling.
    return QDialog::eventFilter(watched, event);
}

void ZebCreateLiveSelectViewController::createLive(bool test)
{
    const ZebCourseModelPtr course = ZNCourseManager::getInstance().createLocalCourse();
    // Without a course the chooser stays open and unchanged, and the user can try again or cancel.
    if (!course)
        return;
    // Filled in before `setCourse`, so the form receives a course that already carries both
    // values.
    course->test = test;
    course->liveType = 1;
    QWidget *sheetParent = parentWidget();

    // The form reports to this chooser, which stays (hidden) until the form is gone.
    auto *form = new ZebCreateLiveViewController(sheetParent);
    form->setIsCreateCourse(true);
    form->setDelegate(this, this);
    form->setCourse(course);
    form->resize(780, 700);
    m_form = form;
    // Ties the chooser's life to the form's: it must outlast the form's report to its delegate,
    // and afterwards nothing else would delete it on this path.
    connect(form, &QObject::destroyed, this, &QObject::deleteLater);
    // Closes the chooser before the form opens, so the two sheets are not shown over the same
    // window together. This only hides it; the object lives on.
    done(QDialog::Accepted);
    if (!sheetParent) {
        // With no window to attach to, the form is dropped unopened. Its `destroyed` signal then
        // deletes the chooser too, through the connection above.
        form->deleteLater();
        return;
    }
    form->open();
}

void ZebCreateLiveSelectViewController::onCancel()
{
    done(QDialog::Rejected);
    // Deferred, because this runs inside the `clicked` signal of a button that the chooser owns.
    deleteLater();
}

void ZebCreateLiveSelectViewController::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool)
{
    // The course is passed on unchecked, so a cancelled form's null reaches the main list as well;
    // whether the course was newly created is not passed on.
    ZebMainListObject::openEditedCourse(course, isLocal);
}
