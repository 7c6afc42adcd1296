#include "Login/ZebWebLoginView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

namespace {

// Longest report line taken from the helper; a longer one is dropped whole.
constexpr qsizetype kMaxReport = 16 * 1024;
// How long a helper that was let go may take to end before it is killed.
constexpr int kHelperExitMs = 3000;

} // namespace

ZebWebLoginView::ZebWebLoginView(QWidget *parent) : QWidget(parent)
{
    // The helper's page is placed inside this widget's own window on X11 (a native window
    // of its own, over the screen's other widgets; they stay as they are).
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
}

ZebWebLoginView::~ZebWebLoginView()
{
    if (!m_helper)
        return;
    // Closing its input ends the helper; it is not waited for here, and killed if it lingers.
    QProcess *helper = m_helper;
    helper->disconnect(this);
    helper->setParent(QCoreApplication::instance());
    if (helper->state() == QProcess::NotRunning) {
        helper->deleteLater();
        return;
    }
    connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
    helper->closeWriteChannel();
    QTimer::singleShot(kHelperExitMs, helper, [helper] { helper->kill(); });
}

QString ZebWebLoginView::helperProgram()
{
    const QString chosen = qEnvironmentVariable("ORVALIS_WEB_LOGIN_PROGRAM");
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-web-login") : chosen;
}

void ZebWebLoginView::load(const QUrl &url)
{
    show();
    if (m_helper && m_helper->state() != QProcess::NotRunning) {
        send("load " + url.toEncoded(QUrl::FullyEncoded));
        return;
    }
    if (!QFileInfo(helperProgram()).isExecutable()) {
        QTimer::singleShot(0, this, [this] { emit helperFailed(); });
        return;
    }
    auto *helper = new QProcess(this);
    m_helper = helper;
    m_pending.clear();
    m_skipLine = false;
    helper->setStandardErrorFile(QProcess::nullDevice());
    connect(helper, &QProcess::readyReadStandardOutput, this, &ZebWebLoginView::readReports);
    connect(helper, &QProcess::errorOccurred, this, [this, helper](QProcess::ProcessError error) {
        if (helper != m_helper || (error != QProcess::FailedToStart && error != QProcess::Crashed))
            return;
        emit helperFailed();
    });
    connect(helper, &QProcess::finished, this, [this, helper](int, QProcess::ExitStatus status) {
        if (helper != m_helper)
            return;
        m_helper = nullptr;
        helper->deleteLater();
        if (status == QProcess::NormalExit)
            emit helperFailed();
    });
    QStringList args{QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)), QStringLiteral("--size"),
                     QStringLiteral("%1x%2").arg(width()).arg(height())};
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        args << QStringLiteral("--into") << QString::number(quint64(winId()));
        // Making this window made its siblings' windows too, over it: it goes back on top.
        raise();
    }
    helper->start(helperProgram(), args);
}

void ZebWebLoginView::send(const QByteArray &command)
{
    if (m_helper && m_helper->state() != QProcess::NotRunning)
        m_helper->write(command + '\n');
}

void ZebWebLoginView::readReports()
{
    if (!m_helper)
        return;
    m_pending += m_helper->readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (m_skipLine) {
            m_skipLine = false;
            continue;
        }
        if (line.size() > kMaxReport)
            continue;
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray verb = line.left(space);
        const QUrl url = QUrl::fromEncoded(line.mid(space + 1), QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            continue;
        if (verb == "credentials")
            emit credentialsReported(url);
        else if (verb == "refused")
            emit refusalReported(url);
    }
    // A line longer than any report is dropped up to its end.
    if (m_pending.size() > kMaxReport) {
        m_pending.clear();
        m_skipLine = true;
    }
}

void ZebWebLoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    send("show");
}

void ZebWebLoginView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    send("hide");
}

void ZebWebLoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    send("size " + QByteArray::number(width()) + ' ' + QByteArray::number(height()));
}
