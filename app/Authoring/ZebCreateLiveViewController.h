#pragma once

#include "Course/ZebCourseModel.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "Live/Session/ZebPlayerTeacherControlDelegate.h"
#include "Kit/DelegatePointer.h"

#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
class ZebCalendarButton;
class ZebCorpTeacherControl;
class ZebCourseEditDelegate;
class ZebFileUploader;
class ZebPlayerTeacherControl;
class ZebRemoveTeacherCollectionViewItem;
class ZebTextField;

// The live course form: a window-modal sheet in which a teacher creates a live course (a
// normal one or a 15-minute test course) or edits one. It fills itself from its course, offers
// the start time, charge type, price, viewing permission, enrolment information, co-teachers,
// two introductions and a cover picture, checks and sends the course ("Course.Post.Create" or
// "Course.Post.Update", one retry), stores the answer in the course cache, uploads a newly
// cropped cover and registers it with the course.
//
// Use: create it over the window, `setCourse`, `setIsCreateCourse`, `setDelegate`, then
// `open()`. The form works on its own copy of the course; the cache gets the changed course
// through its add and refresh calls. It closes on Cancel, on Escape or after a successful
// submission, and then tells its delegate once (`courseEditFinished`): Cancel, and Escape on a
// new course never sent, report no course; Escape on anything else reports the form's course;
// a submission reports the sent course. The form deletes itself once closed (after a cover
// upload that is still running has ended).
class ZebCreateLiveViewController : public QDialog, public ZebPlayerTeacherControlDelegate
{
    Q_OBJECT
public:
    enum class LiveTime : int { set = 0, unset = 1 };
    enum class LiveMoney : int { free = 0, charge = 1 };
    enum class PreviewType : int { limit = 0, all = 1 };
    enum class LiveInfo : int { nameAndPhone = 0, nameOnly = 1, none = 2 };

    static inline const QString cellIdentify = QStringLiteral("ZebRemoveTeacherCollectionViewItem");

    // How long a field error stays, and how old the newest error of a field must be for the
    // clearing to take it away.
    struct Timings {
        int fieldErrorClearMs = 3000;
        int fieldErrorKeepMs = 2000;
    };
    // What the form takes from outside; tests hand in short timings.
    struct Dependencies {
        Timings timings;
    };

    explicit ZebCreateLiveViewController(QWidget *parent = nullptr);
    ZebCreateLiveViewController(QWidget *parent, Dependencies dependencies);
    ~ZebCreateLiveViewController() override;

    // Installs the openers of the live course form and of the course type choice in the
    // course sheet table (a recorded course form opener installed before stays in charge of
    // recorded courses).
    static void installOpeners();

    // ---- Pure rules ----
    // The height of the form's document: 922 for a test course (or without a course), 898
    // otherwise, less the rows that are hidden.
    static int containerHeight(bool testOrNoCourse, bool dateHidden, bool priceHidden, bool teacherStripHidden,
                               bool previewHidden);
    // Now plus five minutes, moved on to the next whole five minutes (seconds kept).
    static QDateTime defaultStartTime(const QDateTime &now);
    // The size of a co-teacher tag for a nick: 30 high, text width + 30 (110 from 80 on);
    // 30 x 30 without a nick.
    static QSize teacherItemSize(const std::optional<QString> &nick);
    // The name cut to 30 grapheme clusters, or none when it is not longer.
    static std::optional<QString> limitedName(const QString &name);
    // What the window behind says when the cover of a course just created could not be
    // uploaded.
    static QString coverFailedMessage(const QString &title);
    // The registeInfo code sent for an enrolment choice.
    static quint64 registeInfo(LiveInfo info);
    // The enrolment choice an edited course shows, from its row's flag and its columns
    // (`current` when no column decides).
    static LiveInfo enrolmentChoice(bool enrollTableEnable, const QVariantList &columns, LiveInfo current);

    // ---- State ----
    ZebCourseModelPtr course() const { return m_course; }
    // Takes a copy of `course`: the form never changes an object it was handed.
    void setCourse(const ZebCourseModelPtr &course);
    bool isCreateCourse() const { return m_isCreateCourse; }
    void setIsCreateCourse(bool on) { m_isCreateCourse = on; }
    // The delegate is held weakly through `lifetime`.
    void setDelegate(QObject *lifetime, ZebCourseEditDelegate *delegate);
    bool enrollTableEnable() const { return m_enrollTableEnable; }
    QVariantList enrolmentColumn() const { return m_enrolmentColumn; }
    bool coverChanged() const { return m_coverChanged; }
    QString coverUrl() const { return m_coverUrl; }
    QImage coverImage() const { return m_coverImage; }
    LiveTime timeType() const { return m_timeType; }
    PreviewType previewType() const { return m_previewType; }
    LiveMoney moneyType() const { return m_moneyType; }
    LiveInfo infoType() const { return m_infoType; }
    bool canEdit() const { return m_canEdit; }
    bool previewEnabled() const;
    int containerHeight() const;
    ZebPlayerTeacherControl *teacherCtrl() const { return m_teacherCtrl; }
    ZebCorpTeacherControl *corpTeahcerCtrl() const { return m_corpTeahcerCtrl; }

    // ---- Views ----
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *documentView() const { return m_documentView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QWidget *testTipView() const { return m_testTipView; }
    QLabel *courseNameLabel() const { return m_courseNameLabel; }
    QLineEdit *courseNameTextField() const { return m_courseNameTextField; }
    QLabel *dateNameLabel() const { return m_dateNameLabel; }
    QLabel *dateSetDisableLabel() const { return m_dateSetDisableLabel; }
    QWidget *dateSetableStackView() const { return m_dateSetableStackView; }
    QRadioButton *time1Button() const { return m_time1Button; }
    QRadioButton *time2Button() const { return m_time2Button; }
    QWidget *previewStackView() const { return m_previewStackView; }
    QLabel *previewNameLabel() const { return m_previewNameLabel; }
    QLabel *previewStatusLabel() const { return m_previewStatusLabel; }
    QWidget *previewButtonStackView() const { return m_previewButtonStackView; }
    QRadioButton *preview1Button() const { return m_preview1Button; }
    QRadioButton *preview2Button() const { return m_preview2Button; }
    ZebCalendarButton *dateButton() const { return m_dateButton; }
    ZebCalendarButton *timeButton() const { return m_timeButton; }
    QWidget *dateStackView() const { return m_dateStackView; }
    QWidget *priceTypeStackView() const { return m_priceTypeStackView; }
    QLabel *chargeNameLabel() const { return m_chargeNameLabel; }
    QLabel *priceNameLabel() const { return m_priceNameLabel; }
    QLineEdit *priceTextField() const { return m_priceTextField; }
    QWidget *priceStackView() const { return m_priceStackView; }
    QLabel *createrNameLabel() const { return m_createrNameLabel; }
    ZebTextField *teacherIntroTextField() const { return m_teacherIntroTextField; }
    ZebTextField *courseIntroTextField() const { return m_courseIntroTextField; }
    QLabel *coverImageView() const { return m_coverImageView; }
    QPushButton *coverImageButton() const { return m_coverImageButton; }
    QLabel *titleTipsLabel() const { return m_titleTipsLabel; }
    QLabel *priceTipsLabel() const { return m_priceTipsLabel; }
    QPushButton *finishButton() const { return m_finishButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *addTeacherButton() const { return m_addTeacherButton; }
    QWidget *teacherCollectionView() const { return m_teacherCollectionView; }
    QWidget *teacherBgView() const { return m_teacherBgView; }
    QRadioButton *money1Button() const { return m_money1Button; }
    QRadioButton *money2Button() const { return m_money2Button; }
    QLabel *courseTypeLabel() const { return m_courseTypeLabel; }
    QRadioButton *info1Button() const { return m_info1Button; }
    QRadioButton *info2Button() const { return m_info2Button; }
    QRadioButton *info3Button() const { return m_info3Button; }
    // The co-teacher tags shown, in order.
    QList<ZebRemoveTeacherCollectionViewItem *> teacherItems() const;
    // The file choice opened by the cover button, while it is open.
    QFileDialog *coverFileDialog() const { return m_coverFileDialog; }

    // ---- Actions ----
    void imageOnClicked();
    // A picture file chosen for the cover: read on a worker and offered for cropping (a
    // picture that cannot be read, or is too large, is refused with a toast).
    void coverFileChosen(const QString &path);
    void switchTimeOnClicked(QAbstractButton *sender);
    void switchPreviewOnClicked(QAbstractButton *sender);
    void switchMoneyOnClicked(QAbstractButton *sender);
    void switchInfoOnClicked(QAbstractButton *sender);
    void onAddteacher();
    void cancelOnClicked();
    // Escape.
    void cancelOperation();
    void reject() override { cancelOperation(); }
    void finishOnClicked() { validateForm(); }
    void validateForm();
    // Closes the form and reports the course (asynchronously).
    void finishEditing();

    // Co-teacher strip.
    void refreshTeacherStrip();
    void teacherCtrlUpdate(ZebPlayerTeacherControl *control) override;

    // Enrolment choice.
    void loadCourseRow();
    void loadEnrolmentColumns();
    void applyEnrolmentColumns();

signals:
    // The form has closed and told its delegate (also when it has none).
    void editFinished(const ZebCourseModelPtr &course, bool isCreate);

protected:
    void showEvent(QShowEvent *event) override;

private:
    using SubmitCompletion = std::function<void(qint64 roomID, const QString &error)>;

    void buildViews();
    // The parts of the form, top to bottom; `doc` is the scrolled document, `form` its layout.
    void buildTitle(QVBoxLayout *outer);
    void buildNameRows(QWidget *doc, QVBoxLayout *form);
    void buildStartTimeRows(QWidget *doc, QVBoxLayout *form);
    void buildChargeRows(QWidget *doc, QVBoxLayout *form);
    void buildPreviewRow(QWidget *doc, QVBoxLayout *form);
    void buildEnrolmentRow(QWidget *doc, QVBoxLayout *form);
    void buildTeacherRows(QWidget *doc, QVBoxLayout *form);
    void buildIntroductionRows(QWidget *doc, QVBoxLayout *form);
    void buildCoverRow(QWidget *doc, QVBoxLayout *form);
    void buildButtonRow(QVBoxLayout *outer);
    void connectControls();
    void fillFromCourse();
    void updateTimeViews();
    void updatePreviewViews();
    void updateMoneyViews();
    void updateInfoViews();
    void updateContainerHeight();
    void controlTextDidChange();
    void viewWillAppear();
    void viewDidAppear();
    void submitCourse(const QString &title, qint64 startTime, bool solvaOpen, double price, int retried,
                      SubmitCompletion completion);
    void submissionEnded(qint64 roomID, const QString &error, const QString &title, qint64 startTime,
                         bool solvaOpen);
    void cropPicture(const QImage &image);
    void uploadCover(qint64 roomID);
    void startCoverUpload(const QByteArray &jpeg, qint64 roomID);
    void coverUploaded(const QString &url, const QString &fileID, qint64 roomID);
    void coverStepEnded(bool success);
    void createdCourseCoverEnded(bool success);
    void showFieldError(const QString &message, bool isPrice);
    QString failurePrefix() const;
    QString teacher2() const;
    // Closes the sheet and reports (course or none) once.
    void closeAndReport(const ZebCourseModelPtr &course, bool isCreate);
    void deleteWhenDone();

    DelegatePointer<ZebCourseEditDelegate> m_delegate;
    bool m_enrollTableEnable = false;
    QVariantList m_enrolmentColumn;
    bool m_coverChanged = false;
    Dependencies m_dependencies;
    ZebCourseModelPtr m_course;
    QString m_coverUrl;
    QImage m_coverImage;
    bool m_isCreateCourse = true;
    QDateTime m_lastTitleErrorDate;
    QDateTime m_lastPriceErrorDate;
    LiveTime m_timeType = LiveTime::set;
    PreviewType m_previewType = PreviewType::limit;
    LiveMoney m_moneyType = LiveMoney::free;
    LiveInfo m_infoType = LiveInfo::none;
    bool m_canEdit = true;
    ZebPlayerTeacherControl *m_teacherCtrl = nullptr;
    ZebCorpTeacherControl *m_corpTeahcerCtrl = nullptr;
    bool m_reported = false;
    bool m_closed = false;
    bool m_coverUploading = false;
    bool m_stayOpenForCover = false;

    QScrollArea *m_scrollView = nullptr;
    QWidget *m_documentView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_testTipView = nullptr;
    QLabel *m_courseNameLabel = nullptr;
    QLineEdit *m_courseNameTextField = nullptr;
    QLabel *m_dateNameLabel = nullptr;
    QLabel *m_dateSetDisableLabel = nullptr;
    QWidget *m_dateSetableStackView = nullptr;
    QRadioButton *m_time1Button = nullptr;
    QRadioButton *m_time2Button = nullptr;
    QWidget *m_previewStackView = nullptr;
    QLabel *m_previewNameLabel = nullptr;
    QLabel *m_previewStatusLabel = nullptr;
    QWidget *m_previewButtonStackView = nullptr;
    QRadioButton *m_preview1Button = nullptr;
    QRadioButton *m_preview2Button = nullptr;
    ZebCalendarButton *m_dateButton = nullptr;
    ZebCalendarButton *m_timeButton = nullptr;
    QWidget *m_dateStackView = nullptr;
    QWidget *m_priceTypeStackView = nullptr;
    QLabel *m_chargeNameLabel = nullptr;
    QLabel *m_priceNameLabel = nullptr;
    QLineEdit *m_priceTextField = nullptr;
    QWidget *m_priceStackView = nullptr;
    QLabel *m_createrNameLabel = nullptr;
    ZebTextField *m_teacherIntroTextField = nullptr;
    ZebTextField *m_courseIntroTextField = nullptr;
    QLabel *m_coverImageView = nullptr;
    QPushButton *m_coverImageButton = nullptr;
    QLabel *m_titleTipsLabel = nullptr;
    QLabel *m_priceTipsLabel = nullptr;
    QPushButton *m_finishButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_addTeacherButton = nullptr;
    QWidget *m_teacherCollectionView = nullptr;
    QWidget *m_teacherBgView = nullptr;
    QRadioButton *m_money1Button = nullptr;
    QRadioButton *m_money2Button = nullptr;
    QLabel *m_courseTypeLabel = nullptr;
    QRadioButton *m_info1Button = nullptr;
    QRadioButton *m_info2Button = nullptr;
    QRadioButton *m_info3Button = nullptr;
    // The four choices; each button's id is the raw value of the choice it stands for.
    QButtonGroup *m_timeGroup = nullptr;
    QButtonGroup *m_previewGroup = nullptr;
    QButtonGroup *m_moneyGroup = nullptr;
    QButtonGroup *m_infoGroup = nullptr;
    QPointer<QFileDialog> m_coverFileDialog;
};
