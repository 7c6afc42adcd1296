/*
 * Builds the window-modal form for a recorded course, fills it on first show and saves an edited
 * copy when the user finishes. A new cover travels from chooseCover through loadPicture and
 * cropPicture to cropFinished, which only records the picture and its address; finishRecordCourse
 * then checks the name, has a worker write the JPEG and goes on to saveAndClose. Saving and
 * cancelling both end in closeAndTell, which reports to the delegate. The flags m_loaded,
 * m_choosing, m_busy and m_closed keep these steps from overlapping or repeating, and callbacks
 * that may outlive the form hold it through a QPointer.
 */
#include "Authoring/ZebCreateRecordViewController.h"

#include "Authoring/CoverPictureLoader.h"

#include "DataRoot.h"
#include "Common/NotificationCenter.h"
#include "Course/ZNCourseManager.h"
#include "Kit/ZebAssets.h"
#include "Authoring/ZebCourseEditDelegate.h"
#include "Shell/ZebCourseSheets.h"
#include "Authoring/ZebImageCropFreeScaleView.h"
#include "Authoring/ZebImageCropPanel.h"
#include "Kit/ZebImageLoader.h"
#include "Shell/ZebNotificationNames.h"
#include "Kit/ZebToastView.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRecordForm, "orvalis.authoring.recordform", QtInfoMsg)

namespace {

const QString kPictureFolder = QStringLiteral("Picture");
// Same 16:9 shape as the cropped cover. It includes the 1 px border, which showCover subtracts
// before scaling.
constexpr QSize kCoverViewSize(320, 180);
constexpr int kCoverWidth = 736;
// Height divided by width, so a cover 736 wide is 736 × 0.5625 = 414 high.
constexpr qreal kCoverRatio = 0.5625;
constexpr int kJpegQuality = 90;

} // namespace

// The dialog answers through its signals.
void ZebCreateRecordViewController::chooseWithFileDialog(QWidget *parent,
                                                         std::function<void(const QString &path)> chosen)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("选择封面"));
    dialog->setDirectory(CoverPictureLoader::startFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("图片 (*.jpg *.png *.jpeg *.tiff *.JPG *.PNG *.JPEG *.TIFF)"));
    // Shared by both handlers below, so the flag lives as long as either connection and the caller
    // hears one answer per dialog.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, answered](const QString &path) {
        *answered = true;
        chosen(path);
    });
    // Turns giving up into an empty path. exchange sets the flag and returns its old value, so
    // nothing more is sent when fileSelected has already answered. This relies on fileSelected
    // coming first, because that handler does not test the flag.
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, answered](int) {
        if (!std::exchange(*answered, true))
            chosen(QString());
    });
    // open() returns at once, so the dialog has to live on the heap and delete itself on closing.
    dialog->open();
}

namespace {

// True when `folder` is the real cover folder inside the download root: a folder, not a
// link to somewhere else.
bool isCoverFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // isDir() follows links and is true for a link to a folder, so links need their own test.
    if (!info.isDir() || info.isSymLink())
        return false;
    // Both sides are compared in canonical form, so a download root that is itself reached through
    // a link still matches. canonicalFilePath() is empty for a path that does not exist, and an
    // empty root has to be refused before it is joined with the folder name.
    const QString root = QFileInfo(DataRoot::downloadRoot()).canonicalFilePath();
    return !root.isEmpty() && info.canonicalFilePath() == QDir(root).filePath(kPictureFolder);
}

// Encodes `image` as JPEG into `path`, atomically. Runs on a worker.
bool writeJpeg(const QImage &image, const QString &path, QString *error)
{
    // The folder was already checked when the cover was cropped, but it may have been replaced
    // before the form is finished, so the check is made again right before writing.
    const QFileInfo target(path);
    // The written file must be the cover file itself, never what a link points to.
    if (target.isSymLink() || !isCoverFolder(target.absolutePath())) {
        *error = QStringLiteral("not a cover file in the cover folder");
        return false;
    }
    // QSaveFile writes to a temporary file and renames it over the target in commit(). Until then
    // an older cover stays whole, and each early return below leaves it untouched.
    QSaveFile file(path);
    // Without the fallback, open() fails when no temporary file can be created, instead of
    // overwriting the cover in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!image.save(&file, "JPEG", kJpegQuality)) {
        // Discards the partly written temporary file so that it cannot replace the existing cover.
        file.cancelWriting();
        *error = QStringLiteral("JPEG encoding failed");
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

// Stores the function that opens this form in the shared openers. The pointer returned by
// present() is dropped because the form deletes itself on closing.
void ZebCreateRecordViewController::installOpener()
{
    ZebCourseSheets::openers().recordForm = [](QWidget *window, const ZebCourseModelPtr &course,
                                               QObject *delegateLifetime, ZebCourseEditDelegate *delegate) {
        present(window, course, delegateLifetime, delegate);
    };
}

ZebCreateRecordViewController *ZebCreateRecordViewController::present(QWidget *window, const ZebCourseModelPtr &course,
                                                                      QObject *delegateLifetime,
                                                                      ZebCourseEditDelegate *delegate)
{
    return present(window, course, delegateLifetime, delegate, Dependencies{});
}

// The course has to be set before open(), since the first show reads it and later shows do not.
// The returned pointer is valid only until the form closes and deletes itself; a caller that keeps
// it should use a QPointer.
ZebCreateRecordViewController *ZebCreateRecordViewController::present(QWidget *window, const ZebCourseModelPtr &course,
                                                                      QObject *delegateLifetime,
                                                                      ZebCourseEditDelegate *delegate,
                                                                      Dependencies dependencies)
{
    auto *form = new ZebCreateRecordViewController(window, std::move(dependencies));
    form->setCourse(course);
    form->setDelegate(delegateLifetime, delegate);
    form->open();
    return form;
}

QString ZebCreateRecordViewController::coverFolder()
{
    return QDir(DataRoot::downloadRoot()).filePath(kPictureFolder);
}

// Room id 42 gives "<downloads>/Picture/42.jpg", while 0 or a negative id gives an empty text.
// Callers must check for the empty result, as cropFinished does before it builds an address.
QString ZebCreateRecordViewController::coverFilePath(qint64 roomID)
{
    if (roomID < 1)
        return {};
    // The name is the id formatted by us, never text from elsewhere.
    return DataRoot::resolveInside(coverFolder(), QString::number(roomID) + QStringLiteral(".jpg"));
}

ZebCreateRecordViewController::ZebCreateRecordViewController(QWidget *parent)
    : ZebCreateRecordViewController(parent, Dependencies{})
{
}

// Creates the widgets without course data, which viewDidLoad fills in later, because setCourse is
// called after construction.
ZebCreateRecordViewController::ZebCreateRecordViewController(QWidget *parent, Dependencies dependencies)
    : QDialog(parent), m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("ZebCreateRecordViewController"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("ZebCreateRecordViewController { background: #FFFFFF; }"));
    resize(560, 520);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 20, 32, 24);
    outer->setSpacing(16);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #303033;"));
    outer->addWidget(m_titleLabel);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    auto caption = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("color: #606166;"));
        return label;
    };
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_nameTextField = new QLineEdit(this);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(QStringLiteral("请输入课程名称"));
    m_nameTipLabel = new QLabel(this);
    m_nameTipLabel->setObjectName(QStringLiteral("nameTipLabel"));
    m_nameTipLabel->setTextFormat(Qt::PlainText);
    m_nameTipLabel->setStyleSheet(QStringLiteral("color: #FF2600; font-size: 12px;"));
    // Keeps room for the tip row while it is empty, so the fields below do not jump when an error
    // appears.
    m_nameTipLabel->setMinimumHeight(16);
    m_teacherTextField = new QLineEdit(this);
    m_teacherTextField->setObjectName(QStringLiteral("teacherTextField"));
    m_teacherTextField->setPlaceholderText(QStringLiteral("请输入授课老师"));
    m_introTextField = new QLineEdit(this);
    m_introTextField->setObjectName(QStringLiteral("introTextField"));
    m_introTextField->setPlaceholderText(QStringLiteral("请输入课程简介"));
    for (QLineEdit *field : {m_nameTextField, m_teacherTextField, m_introTextField}) {
        field->setMinimumHeight(30);
        field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CCCCCC; padding: 0 6px; }"));
    }
    m_coverImageView = new QLabel(this);
    m_coverImageView->setObjectName(QStringLiteral("coverImageView"));
    m_coverImageView->setFixedSize(kCoverViewSize);
    m_coverImageView->setAlignment(Qt::AlignCenter);
    m_coverImageView->setCursor(Qt::PointingHandCursor);
    m_coverImageView->setToolTip(QStringLiteral("点击选择封面"));
    m_coverImageView->setStyleSheet(QStringLiteral("QLabel#coverImageView { border: 1px solid #CCCCCC; }"));
    // QLabel has no click signal, so eventFilter watches the label's mouse events instead.
    m_coverImageView->installEventFilter(this);

    grid->addWidget(m_nameLabel, 0, 0);
    grid->addWidget(m_nameTextField, 0, 1);
    grid->addWidget(m_nameTipLabel, 1, 1);
    grid->addWidget(caption(QStringLiteral("授课老师：")), 2, 0);
    grid->addWidget(m_teacherTextField, 2, 1);
    grid->addWidget(caption(QStringLiteral("课程简介：")), 3, 0);
    grid->addWidget(m_introTextField, 3, 1);
    auto *coverCaption = caption(QStringLiteral("课程封面："));
    coverCaption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(coverCaption, 4, 0);
    grid->addWidget(m_coverImageView, 4, 1, Qt::AlignLeft);
    auto *hint = new QLabel(QStringLiteral("建议尺寸 736×414，支持 jpg、png、tiff"), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px;"));
    grid->addWidget(hint, 5, 1);
    outer->addLayout(grid);
    outer->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // With auto-default off, Cancel does not become the default button when it has the focus, so
    // Enter still triggers Finish.
    m_cancelButton->setAutoDefault(false);
    m_finishButton = new QPushButton(QStringLiteral("完成"), this);
    m_finishButton->setObjectName(QStringLiteral("finishButton"));
    m_finishButton->setDefault(true);
    for (QPushButton *b : {m_cancelButton, m_finishButton}) {
        b->setMinimumSize(96, 32);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &ZebCreateRecordViewController::onCancel);
    connect(m_finishButton, &QPushButton::clicked, this, &ZebCreateRecordViewController::finishRecordCourse);
}

// Withdraws the cover request made for the label. The label still exists here, as child widgets
// are deleted only after this body has run.
ZebCreateRecordViewController::~ZebCreateRecordViewController()
{
    ZebImageLoader::shared().cancel(m_coverImageView);
}

void ZebCreateRecordViewController::setDelegate(QObject *lifetime, ZebCourseEditDelegate *delegate)
{
    m_delegate.set(lifetime, delegate);
}

// A mouse release on the cover opens the chooser and is consumed. While the form is busy or
// disabled the event takes the normal route, so the cover cannot change during a save.
bool ZebCreateRecordViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_coverImageView && event->type() == QEvent::MouseButtonRelease && isEnabled() && !m_busy) {
        chooseCover();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A widget can be shown more than once. Loading only on the first show keeps a later one from
// overwriting what the user has typed.
void ZebCreateRecordViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!std::exchange(m_loaded, true))
        viewDidLoad();
}

void ZebCreateRecordViewController::viewDidLoad()
{
    // Rich text is needed for the two colours, the red star and the grey caption. The markup is
    // fixed text, whereas labels that show variable text are set to plain text.
    m_nameLabel->setTextFormat(Qt::RichText);
    m_nameLabel->setText(QStringLiteral("<span style=\"color:#F56C6C\">*</span>"
                                        "<span style=\"color:#606166\">课程名称：</span>"));
    // The cache decides the wording: a course it already contains is edited, while a new draft or
    // no course at all gets the "create" title.
    const bool known = m_course && ZNCourseManager::getInstance().containCourse(m_course);
    const QString title = known ? QStringLiteral("编辑录播课") : QStringLiteral("创建录播课");
    m_titleLabel->setText(title);
    setWindowTitle(title);
    if (!m_course)
        return;
    m_nameTextField->setText(m_course->title);
    m_teacherTextField->setText(m_course->teacher);
    m_introTextField->setText(m_course->zeb_intro);

    const QString address = m_course->coverUrl.trimmed();
    if (address.isEmpty()) {
        showCover(assetImage(QStringLiteral("items")));
        return;
    }
    // The loader may answer after the form is gone, hence the guarded pointer. A failed load
    // leaves the cover view as it is.
    QPointer<ZebCreateRecordViewController> self(this);
    auto show = [self](const ZebImageLoader::Result &result) {
        // A cover cropped meanwhile stays.
        if (self && result.ok() && self->m_coverImage.isNull())
            self->showCover(result.image);
    };
    // File addresses are read from disk and other loadable ones go through the general loader. An
    // address of neither kind is ignored and the view stays empty.
    const QUrl url(address);
    if (url.isLocalFile())
        ZebImageLoader::shared().loadFile(url.toLocalFile(), coverFolder(), m_coverImageView, show);
    else if (ZebImageLoader::isLoadableAddress(address))
        ZebImageLoader::shared().load(address, m_coverImageView, show);
}

void ZebCreateRecordViewController::showCover(const QImage &image)
{
    if (image.isNull()) {
        m_coverImageView->clear();
        return;
    }
    // Leaves out the 1 px border on each side, giving 318 × 178. A 736 × 414 cover is limited by
    // the height and becomes 316 × 178.
    const QSize inside = kCoverViewSize - QSize(2, 2);
    m_coverImageView->setPixmap(
        QPixmap::fromImage(image.scaled(inside, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// m_choosing stays set until the chooser answers, so further clicks cannot open a second dialog. A
// replacement chooser must therefore call back on giving up too, or no other cover can be picked.
void ZebCreateRecordViewController::chooseCover()
{
    if (m_busy || m_choosing || m_closed)
        return;
    // Set before the chooser is called, because an injected chooser may answer immediately and its
    // callback clears the flag.
    m_choosing = true;
    QPointer<ZebCreateRecordViewController> self(this);
    auto chosen = [self](const QString &path) {
        if (!self)
            return;
        self->m_choosing = false;
        if (!path.isEmpty() && !self->m_closed)
            self->loadPicture(path);
    };
    m_dependencies.chooseFile(this, chosen);
}

void ZebCreateRecordViewController::loadPicture(const QString &path)
{
    QPointer<ZebCreateRecordViewController> self(this);
    // The chooser's callback has just cleared the flag. Setting it again blocks another choice
    // until the picture has been read or refused.
    m_choosing = true;
    CoverPictureLoader::load(this, path, [self, path](const QImage &picture) {
        if (!self)
            return;
        self->m_choosing = false;
        if (self->m_closed)
            return;
        if (picture.isNull()) {
            qCWarning(lcRecordForm).noquote() << QStringLiteral("封面图片无法读取");
            showMessage(self.data(), CoverPictureLoader::kRefusedMessage, false, 3);
            emit self->coverUnreadable(path);
            return;
        }
        self->cropPicture(picture);
    });
}

// Opens the crop panel with the 16:9 ratio fixed. The minimum width is set before the panel opens,
// and a null panel ends the attempt without changing the current cover.
void ZebCreateRecordViewController::cropPicture(const QImage &picture)
{
    QPointer<ZebCreateRecordViewController> self(this);
    ZebImageCropPanel *panel =
        ZebImageCropPanel::show(picture, this, kCoverRatio, [self](int response, const QImage &image) {
            if (self)
                self->cropFinished(response, image);
        });
    if (!panel)
        return;
    panel->bgView()->setMinWidth(kCoverWidth);
    panel->open();
    emit cropPanelOpened(panel);
}

// Takes the cropped picture as the pending cover and fixes its address. If the folder or the room
// id turns out unusable, the picture is still shown but m_coverURL stays empty, so finishing
// writes no file and keeps the course's old cover address.
void ZebCreateRecordViewController::cropFinished(int response, const QImage &image)
{
    if (response != ZebImageCropPanel::kContinue || image.isNull() || m_closed)
        return;
    // Stops a slower load of the old cover from replacing the new picture in the view.
    ZebImageLoader::shared().cancel(m_coverImageView);
    m_coverImage = image;
    showCover(image);
    // The path depends only on the room id, so a second crop just replaces m_coverImage and keeps
    // the address. After a failed attempt the address is still empty and the next crop tries the
    // folder again.
    if (!m_coverURL.isEmpty())
        return;
    // The cover's place is fixed by the first crop; nothing is written before finishing.
    const QString folder = coverFolder();
    // A fresh account may have no downloads folder yet: make the whole path, and say so when
    // it cannot be made rather than finishing the course without the cover the teacher chose.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qCWarning(lcRecordForm).noquote() << QStringLiteral("封面文件夹无法创建");
        showMessage(this, QStringLiteral("封面无法保存：无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder)), false, 3);
        return;
    }
    if (!isCoverFolder(folder)) {
        qCWarning(lcRecordForm).noquote() << QStringLiteral("封面文件夹不可用");
        return;
    }
    if (!m_course)
        return;
    const QString path = coverFilePath(m_course->roomID);
    if (path.isEmpty()) {
        qCWarning(lcRecordForm).noquote() << QStringLiteral("课程编号无效，封面不保存");
        return;
    }
    m_coverURL = QUrl::fromLocalFile(path).toString();
}

// With nothing to write, `done` runs before this method returns; otherwise it runs later from the
// event loop. Callers must have their state ready before the call. If the form is destroyed
// meanwhile, `done` is not called.
void ZebCreateRecordViewController::writeCoverImage(std::function<void()> done)
{
    if (m_coverURL.isEmpty() || m_coverImage.isNull()) {
        done();
        return;
    }
    const QString path = m_coverURL.contains(QStringLiteral("file://")) ? QUrl(m_coverURL).toLocalFile() : m_coverURL;
    // An implicitly shared copy lets the worker encode the picture without touching the form's
    // members.
    const QImage image = m_coverImage;
    QPointer<ZebCreateRecordViewController> self(this);
    QThreadPool::globalInstance()->start([self, path, image, done = std::move(done)] {
        QString error;
        const bool written = !path.isEmpty() && writeJpeg(image, path, &error);
        // Queued to the application object, which outlives the form, so a failed write is logged
        // even when the form is gone. The guarded pointer is tested only there, on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, written, error, done] {
                if (!written)
                    qCWarning(lcRecordForm).noquote() << QStringLiteral("封面写入失败：%1").arg(error);
                if (self)
                    done();
            },
            Qt::QueuedConnection);
    });
}

// Validates the name, then writes the cover before saving, so the course is not stored while its
// cover is still being written. A failed write does not stop the save.
void ZebCreateRecordViewController::finishRecordCourse()
{
    if (m_busy || m_closed)
        return;
    const QString name = m_nameTextField->text();
    if (name.isEmpty()) {
        showNameError(kEmptyNameMessage);
        return;
    }
    // Spaces are removed from a temporary copy for the test only. "   " is refused as blank, while
    // " Art " passes and is saved with its spaces.
    if (QString(name).remove(QLatin1Char(' ')).isEmpty()) {
        showNameError(kBlankNameMessage);
        return;
    }
    // Locks the form until the cover step is over, so the text saved later is the text checked
    // above and neither Cancel nor Escape can close the form in between.
    setBusy(true);
    QPointer<ZebCreateRecordViewController> self(this);
    writeCoverImage([self] {
        if (!self)
            return;
        self->setBusy(false);
        self->saveAndClose();
    });
}

void ZebCreateRecordViewController::saveAndClose()
{
    if (!m_course)
        return;
    // All edits go into the copy, so whoever shares the original course object sees no change.
    const ZebCourseModelPtr copy = m_course->copy();
    if (!copy)
        return;
    copy->title = m_nameTextField->text();
    copy->teacher = m_teacherTextField->text();
    copy->zeb_intro = m_introTextField->text();
    // Without a new cover the copy keeps the address it already had.
    if (!m_coverURL.isEmpty())
        copy->coverUrl = m_coverURL;
    copy->updatetime = QDateTime::currentSecsSinceEpoch();
    // Only local courses are put in the cache. For others the notification and the delegate call
    // below still carry on with the edited copy.
    if (m_course->zeb_local) {
        ZNCourseManager &cache = ZNCourseManager::getInstance();
        if (cache.containCourse(copy))
            cache.saveLocalCourse(copy);
        else
            cache.addLocalCourse(copy);
    }
    NotificationCenter::defaultCenter().post(ZebNotificationMainRecordShouldReloadData);
    closeAndTell(copy);
}

void ZebCreateRecordViewController::onCancel()
{
    if (m_busy)
        return;
    closeAndTell(nullptr);
}

// QDialog sends both Escape and the window's close button here. While busy, onCancel does nothing,
// so the form stays open until the cover is written.
void ZebCreateRecordViewController::reject()
{
    onCancel();
}

// A null course means cancelled. The first call sets m_closed and later ones return, so the
// delegate is told at most once.
void ZebCreateRecordViewController::closeAndTell(const ZebCourseModelPtr &course)
{
    if (std::exchange(m_closed, true))
        return;
    // Copied first, so that nothing after done() needs a member of the form, which closing
    // schedules for deletion.
    const DelegatePointer<ZebCourseEditDelegate> delegate = m_delegate;
    // Calls the base done() directly. Going through reject() would lead back here, where m_closed
    // is already set, and the dialog would never close.
    QDialog::done(course ? QDialog::Accepted : QDialog::Rejected);
    if (ZebCourseEditDelegate *d = delegate.get())
        d->courseEditFinished(course, true, false);
}

// Covers the buttons and text fields only. The cover view is guarded by the m_busy tests in
// eventFilter and chooseCover.
void ZebCreateRecordViewController::setBusy(bool busy)
{
    m_busy = busy;
    m_finishButton->setEnabled(!busy);
    m_cancelButton->setEnabled(!busy);
    for (QLineEdit *field : {m_nameTextField, m_teacherTextField, m_introTextField})
        field->setReadOnly(busy);
}

void ZebCreateRecordViewController::setNameBorder(const QString &colour)
{
    // Replaces the field's whole style sheet, so the padding has to be repeated and kept equal to
    // the one set in the constructor.
    m_nameTextField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; padding: 0 6px; }").arg(colour));
}

void ZebCreateRecordViewController::showNameError(const QString &message)
{
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    setNameBorder(QStringLiteral("#FF2600"));
    m_nameTipLabel->setText(message);
    m_lastErrorDate = QDateTime::currentDateTime();
    // Each error starts its own timer and earlier ones keep running; clearNameError sorts out
    // which may clear. The timer is tied to the form and does not fire after its destruction.
    QTimer::singleShot(m_dependencies.timings.errorClearMs, this, &ZebCreateRecordViewController::clearNameError);
}

// With the default timings, errors at 0 ms and 1500 ms are checked at 3000 and 4500 ms. The first
// check finds an error 1500 ms old, within 2000, and keeps it; the second finds it 3000 ms old and
// clears it. errorRecentMs must stay below errorClearMs, or an error's own check would find it too
// recent and leave it standing.
void ZebCreateRecordViewController::clearNameError()
{
    // A newer error keeps its tip until its own check.
    if (m_lastErrorDate.msecsTo(QDateTime::currentDateTime()) <= m_dependencies.timings.errorRecentMs)
        return;
    m_nameTipLabel->clear();
    setNameBorder(QStringLiteral("#CCCCCC"));
}
