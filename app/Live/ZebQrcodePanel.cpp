/*
 * Opens the share sheet of a course and brings in its QR picture. showQrcodePanel() checks the
 * course and the login, fills in the texts, then shows the cached picture or starts fetchQrcode().
 * The answer arrives later and ends in showImage(), or on failure in showRefreshButton(), whose
 * click starts another attempt. The panel deletes itself when it closes, possibly while a request
 * is still running, so the deferred steps hold it through a QPointer and test that first.
 */
#include "Live/ZebQrcodePanel.h"

#include "Shell/Clipboard.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Shell/ZebCourseSheets.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Live/ZebMiniProgramQrcode.h"
#include "Kit/ZebProgressIndicator.h"
#include "Kit/ZebToastView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kQrSide = 150;

ZebQrcodePanel::Timings &currentTimings()
{
    // One set of timings for all panels, created at first use. The delay is read when a refresh
    // fails, so a change also reaches panels already open.
    static ZebQrcodePanel::Timings timings;
    return timings;
}

} // namespace

void ZebQrcodePanel::setTimings(const Timings &timings)
{
    currentTimings() = timings;
}

ZebQrcodePanel::ZebQrcodePanel(QWidget *parent)
    : QDialog(parent)
{
    // A pointer to the panel is good only until the sheet ends; whoever keeps one longer needs a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("分享课程"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_titleLabel = new QLabel(this);
    // The course title is shown as it is, even if it contains markup characters.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);

    m_instructLabel = new QLabel(this);
    m_instructLabel->setTextFormat(Qt::PlainText);
    m_instructLabel->setAlignment(Qt::AlignCenter);
    m_instructLabel->setStyleSheet(QStringLiteral("color: #606266;"));

    auto *qrArea = new QWidget(this);
    qrArea->setFixedSize(kQrSide, kQrSide);
    m_imageView = new QLabel(qrArea);
    m_imageView->setGeometry(0, 0, kQrSide, kQrSide);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_indicator = new ZebProgressIndicator(qrArea);
    m_indicator->setGeometry((kQrSide - 30) / 2, (kQrSide - 30) / 2, 30, 30);
    m_indicator->setDisplayedWhenStopped(false);
    m_indicator->hide();
    m_refreshButton = new QPushButton(QStringLiteral("刷新"), qrArea);
    // The button must have its final size before it is centred by hand, as no layout manages this
    // square: at 80x24 it lands at (35, 63).
    m_refreshButton->adjustSize();
    m_refreshButton->move((kQrSide - m_refreshButton->width()) / 2, (kQrSide - m_refreshButton->height()) / 2);
    m_refreshButton->hide();

    m_urlTextField = new QLineEdit(this);
    m_urlTextField->setReadOnly(true);
    m_copyButton = new QPushButton(QStringLiteral("复制链接"), this);
    m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the link field
    // would then click one of them.
    m_closeButton->setAutoDefault(false);
    m_copyButton->setAutoDefault(false);
    m_refreshButton->setAutoDefault(false);
    m_closeButton->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_instructLabel);
    layout->addWidget(qrArea, 0, Qt::AlignHCenter);
    auto *linkRow = new QHBoxLayout;
    linkRow->addWidget(m_urlTextField, 1);
    linkRow->addWidget(m_copyButton);
    layout->addLayout(linkRow);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);
    setFixedWidth(420);

    connect(m_copyButton, &QPushButton::clicked, this, &ZebQrcodePanel::copyButtonOnClicked);
    connect(m_refreshButton, &QPushButton::clicked, this, &ZebQrcodePanel::refreshButtonOnClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &ZebQrcodePanel::clickCloseButton);
}

ZebQrcodePanel *ZebQrcodePanel::showQrcodePanel(QWidget *window, const ZebCourseModelPtr &course, bool isLiving,
                                                bool modal)
{
    if (!course || !ZNUserInfoMgr::getInstance().isLogined())
        return nullptr;
    // Any widget inside the presenting window will do, since its top-level window becomes the
    // parent. Without one the sheet opens application-modal, even if `modal` is false.
    QWidget *parent = window ? window->window() : nullptr;
    auto *panel = new ZebQrcodePanel(parent);
    const QString title = course->title.isEmpty() ? QStringLiteral("课程名") : course->title;
    panel->m_titleLabel->setText(QStringLiteral("《") + title + QStringLiteral("》"));
    panel->m_course = course;
    // A course without a share link leaves the field empty.
    panel->m_urlTextField->setText(courseShareLink(*course).value_or(QString()));
    // Shows a long link from its beginning instead of its end.
    panel->m_urlTextField->setCursorPosition(0);
    panel->m_instructLabel->setText(isLiving ? QStringLiteral("课程正在直播中，可通过微信或网页观看")
                                             : QStringLiteral("使用微信扫码，分享给微信好友"));

    // A cached picture is put in before this call returns, so imageShown() has already been
    // emitted by the time the caller gets the panel; shownImage() tells whether that happened.
    if (const auto cached = cachedShareQRCode(*course))
        panel->showImage(*cached);
    else
        panel->fetchQrcode(window ? static_cast<QObject *>(window) : panel, Attempt::first);

    if (modal || !parent) {
        // Application-modal, but never a loop of its own: the call returns at once.
        panel->setWindowModality(Qt::ApplicationModal);
        panel->show();
    } else {
        // The close button appears in this form alone; the application-modal one leaves it hidden.
        panel->m_closeButton->show();
        panel->open(); // window-modal over the presenting window
    }
    return panel;
}

void ZebQrcodePanel::installOpener()
{
    ZebCourseSheets::openers().share = [](QWidget *window, const ZebCourseModelPtr &course, bool isLiving,
                                          bool modal) { showQrcodePanel(window, course, isLiving, modal); };
}

void ZebQrcodePanel::showImage(const QImage &image)
{
    // The full-size picture is kept for shownImage(), while the label gets a copy fitted into the
    // square: 300x200 becomes 150x100.
    m_image = image;
    m_imageView->setPixmap(QPixmap::fromImage(
        image.scaled(kQrSide, kQrSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_refreshButton->hide();
    emit imageShown();
}

void ZebQrcodePanel::startIndicator()
{
    m_indicator->show();
    m_indicator->raise();
    m_indicator->startAnimation();
}

void ZebQrcodePanel::stopIndicator()
{
    m_indicator->stopAnimation();
    m_indicator->hide();
}

void ZebQrcodePanel::showRefreshButton()
{
    QPointer<ZebQrcodePanel> self(this);
    // Queued on the panel itself, so the call is dropped if the panel is destroyed first. Until it
    // runs, the indicator stays as it was; button and indicator then change places in the same
    // turn.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->m_refreshButton->show();
            self->m_refreshButton->raise();
            self->stopIndicator();
        },
        Qt::QueuedConnection);
}

void ZebQrcodePanel::refreshButtonOnClicked()
{
    // A panel built by its constructor alone has no course, and fetchQrcode() dereferences
    // m_course without a test of its own.
    if (!m_course)
        return;
    // With the button hidden, no second click can start a parallel request while this one runs.
    m_refreshButton->hide();
    // A refresh reports bad answers on the panel; the first load reports them on the caller's
    // widget, if there is one.
    fetchQrcode(this, Attempt::refresh);
}

void ZebQrcodePanel::fetchQrcode(QObject *receiver, Attempt attempt)
{
    startIndicator();
    QPointer<ZebQrcodePanel> self(this);
    // The completion works on its own copy of the course, so the picture is cached for the course
    // as it was when asked for, whatever becomes of the panel.
    const ZebCourseModel snapshot = *m_course;
    fetchMiniProgramQrcode(receiver, snapshot, [self, snapshot, attempt](const std::optional<QImage> &image) {
        // The cache keeps what the first load found; a refreshed picture is only shown.
        if (image && attempt == Attempt::first)
            cacheShareQRCode(*image, snapshot);
        // Tested after the caching, so a first load that ends after the sheet was closed still
        // fills the cache.
        if (!self)
            return;
        if (image) {
            self->stopIndicator();
            self->showImage(*image);
            return;
        }
        showMessage(self, kLoadFailed, false, 3);
        // After the first load the button comes on the next turn. After a refresh it waits, 500 ms
        // by default, with the indicator still running, so that a quick failure does not bring the
        // button straight back.
        if (attempt == Attempt::first) {
            self->showRefreshButton();
            return;
        }
        // The panel is the timer's context object, so destroying it cancels the call.
        QTimer::singleShot(currentTimings().refreshButtonDelayMs, self, [self] {
            if (self)
                self->showRefreshButton();
        });
    });
}

void ZebQrcodePanel::copyButtonOnClicked()
{
    // The copy is read back: a clipboard that did not take the link says so.
    if (Clipboard::copyText(m_urlTextField->text()))
        showMessage(this, kCopied, true, 3);
    else
        showMessage(this, kCopyFailed, false, 3);
}

void ZebQrcodePanel::clickCloseButton()
{
    // Ends the dialog as Escape does; with WA_DeleteOnClose set, this also disposes of the panel,
    // so nothing may rely on it afterwards.
    reject();
}
