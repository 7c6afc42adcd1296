#pragma once

#include "Authoring/ZebCourseEditDelegate.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class ZebCreateLiveViewController;

// The choice of the kind of live course to create: a normal live course (a large button with
// a picture) or a 15-minute test course (an underlined text button). A choice makes a new
// draft course, closes the chooser and opens the live course form on the same window. The
// chooser stays alive, hidden, until that form reports: a created course is then read again
// from the service and its live window opens. Cancel or Escape closes it without a course.
class ZebCreateLiveSelectViewController : public QDialog, public ZebCourseEditDelegate
{
    Q_OBJECT
public:
    explicit ZebCreateLiveSelectViewController(QWidget *parent = nullptr);

    // A chooser (480 by 502) opened window-modal over `window`.
    static ZebCreateLiveSelectViewController *present(QWidget *window);

    QPushButton *createLiveButton() const { return m_createLiveButton; }
    QLabel *createLiveImageView() const { return m_createLiveImageView; }
    QPushButton *createTestLiveButton() const { return m_createTestLiveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The name of the picture shown on the normal-live choice.
    QString createLiveImageName() const { return m_imageName; }
    // The form opened by the last choice, while it exists.
    ZebCreateLiveViewController *form() const { return m_form; }

    // Makes the draft and opens the form; nothing happens without a course cache or a draft.
    void createLive(bool test);
    void onCreateLive() { createLive(false); }
    void onCreateTest() { createLive(true); }
    void onCancel();
    // Escape.
    void reject() override { onCancel(); }

    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setLiveImage(const QString &name);
    void setTestTitleColor(const QString &hex);

    QPushButton *m_createLiveButton = nullptr;
    QLabel *m_createLiveImageView = nullptr;
    QPushButton *m_createTestLiveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QString m_imageName;
    QPointer<ZebCreateLiveViewController> m_form;
};
