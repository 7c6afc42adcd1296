#pragma once

#include "Course/ZebCourseModel.h"
#include "Kit/DelegatePointer.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class ZebCourseEditDelegate;

// The window-modal sheet that creates or edits a recorded course kept only on this machine
// (a local draft of the course cache): its name (required), the teacher, an introduction and
// a cover picture. The form makes no service call.
//
// The cover is chosen in a file chooser, cropped to 16:9 (736 by 414) in the crop panel and
// written as a JPEG file "<downloads>/Picture/<roomID>.jpg" only when the form is finished;
// the course then points to it with a file: address. Only a room id of 1 or more names a
// cover file, and the file must lie in that folder.
//
// Use: create it over a window, setCourse() (a draft from ZNCourseManager::createLocalCourse()
// or a cached course), setDelegate(), open(). The form reads the course once, when it is
// first shown, and edits a copy: the caller's object is never changed. Finishing stores the
// copy in the cache (added when new, saved in place otherwise), posts
// "msg.main.record.should.reload.data", closes, and then tells the delegate once with the
// saved copy; cancel and Escape close and tell it with no course. The form deletes itself
// after closing.
class ZebCreateRecordViewController : public QDialog
{
    Q_OBJECT
public:
    static inline const QString kEmptyNameMessage = QStringLiteral("请先输入课程名称");
    static inline const QString kBlankNameMessage = QStringLiteral("课程名称不能为空");

    // Asks the user for a picture file and calls `chosen` once with its path, or with an
    // empty text when the user gave up. Never blocks: it answers from the event loop.
    using FileChooser = std::function<void(QWidget *parent, std::function<void(const QString &path)> chosen)>;
    // The file dialog, as a sheet of `parent`.
    static void chooseWithFileDialog(QWidget *parent, std::function<void(const QString &path)> chosen);

    // How long a name error stays, and how recent a newer error must be to keep it.
    struct Timings {
        int errorClearMs = 3000;
        int errorRecentMs = 2000;
    };

    // What the form takes from outside; tests hand in a chooser that answers by itself and
    // short timings.
    struct Dependencies {
        FileChooser chooseFile = chooseWithFileDialog;
        Timings timings;
    };

    // Makes the course lists open this form for recorded courses (start-up).
    static void installOpener();
    // Opens the form as a sheet of `window` for `course`, reporting to `delegate` for as long
    // as `delegateLifetime` lives.
    static ZebCreateRecordViewController *present(QWidget *window, const ZebCourseModelPtr &course,
                                                  QObject *delegateLifetime, ZebCourseEditDelegate *delegate);
    static ZebCreateRecordViewController *present(QWidget *window, const ZebCourseModelPtr &course,
                                                  QObject *delegateLifetime, ZebCourseEditDelegate *delegate,
                                                  Dependencies dependencies);

    // The folder of local covers, <downloads>/Picture (not created here).
    static QString coverFolder();
    // The cover file of a room id, or an empty text when the id names none (below 1).
    static QString coverFilePath(qint64 roomID);

    explicit ZebCreateRecordViewController(QWidget *parent = nullptr);
    ZebCreateRecordViewController(QWidget *parent, Dependencies dependencies);
    ~ZebCreateRecordViewController() override;

    ZebCourseModelPtr course() const { return m_course; }
    // Set before the form is first shown.
    void setCourse(const ZebCourseModelPtr &course) { m_course = course; }
    void setDelegate(QObject *lifetime, ZebCourseEditDelegate *delegate);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QLineEdit *teacherTextField() const { return m_teacherTextField; }
    QLineEdit *introTextField() const { return m_introTextField; }
    QLabel *coverImageView() const { return m_coverImageView; }
    QLabel *nameTipLabel() const { return m_nameTipLabel; }
    QPushButton *finishButton() const { return m_finishButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // The file: address of the cover file once a new cover was cropped, else empty.
    QString coverURL() const { return m_coverURL; }
    // The cropped picture waiting to be written on finish (null before a crop).
    QImage coverImage() const { return m_coverImage; }

    void chooseCover();
    void finishRecordCourse();
    void onCancel();
    // Escape: the same as cancel.
    void reject() override;

signals:
    // The picture file chosen could not be read, or the crop panel is open (tests and
    // screenshots follow the form through these).
    void coverUnreadable(const QString &path);
    void cropPanelOpened(QDialog *panel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void viewDidLoad();

private:
    void loadPicture(const QString &path);
    void cropPicture(const QImage &picture);
    void cropFinished(int response, const QImage &image);
    void showCover(const QImage &image);
    // Writes the cropped cover and calls `done` on the GUI thread once it is on disk (or the
    // write failed, which is logged and otherwise ignored).
    void writeCoverImage(std::function<void()> done);
    void saveAndClose();
    void showNameError(const QString &message);
    void clearNameError();
    void setNameBorder(const QString &colour);
    void setBusy(bool busy);
    void closeAndTell(const ZebCourseModelPtr &course);

    QLabel *m_titleLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QLineEdit *m_teacherTextField = nullptr;
    QLineEdit *m_introTextField = nullptr;
    QLabel *m_coverImageView = nullptr;
    QLabel *m_nameTipLabel = nullptr;
    QPushButton *m_finishButton = nullptr;
    QPushButton *m_cancelButton = nullptr;

    Dependencies m_dependencies;
    QString m_coverURL;
    QImage m_coverImage;
    QDateTime m_lastErrorDate;
    ZebCourseModelPtr m_course;
    DelegatePointer<ZebCourseEditDelegate> m_delegate;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_closed = false;
    bool m_choosing = false;
};
