// orvalis-web-login: the back office's web login page, in a process of its own so that the
// application itself never loads the web engine (nor the OpenGL set-up the engine needs).
//
//   orvalis-web-login <page address> [--into <native window id>] [--size <width>x<height>]
//
// Shows the page (inside the given window of the application when --into names one, else in
// a window of its own) and puts every navigation to the same decision the application makes.
// Standard input takes one command a line: "show", "hide", "load <address>" and
// "size <width> <height>"; its end quits. Standard output carries one report a line:
//   credentials <address>  a navigation to a credentials address, not loaded; the page hides
//   refused <address>      a navigation that was not loaded (another site)
// The application checks every report again itself; nothing else is written to standard
// output.
#include "Common/ZNConfig.h"
#include "Login/ZebWebLoginNavigation.h"
#include "WebLogin/ZebWebLoginPage.h"

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxCommand = 16 * 1024;
constexpr int kLoadTimeoutMs = 60000;

void report(const QByteArray &verb, const QUrl &url)
{
    QFile out;
    if (out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        out.write(verb + ' ' + url.toEncoded(QUrl::FullyEncoded) + '\n');
}

// A page address from the command line or standard input: https, or http to a loopback host
// only (a sign-in page over plain http elsewhere could be read or changed on the way).
QUrl pageAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.userInfo().isEmpty() || !ZNConfig::isAcceptableUrl(url, QStringLiteral("https"), QStringLiteral("http")))
        return {};
    return url;
}

class WebLogin : public QObject
{
public:
    explicit WebLogin(WId into)
    {
        const QUrl backOffice(ZNConfig::webHost(), QUrl::StrictMode);
        m_view.setPage(new ZebWebLoginPage(
            [this, backOffice](const QUrl &url) {
                const ZebWebLoginNavigation decision = ZebWebLoginNavigation::decide(url, backOffice);
                switch (decision.kind) {
                case ZebWebLoginNavigation::Kind::Allow:
                    return true;
                case ZebWebLoginNavigation::Kind::CancelForeign:
                case ZebWebLoginNavigation::Kind::CancelOffSite:
                    report("refused", url);
                    return false;
                case ZebWebLoginNavigation::Kind::CancelMalformed:
                case ZebWebLoginNavigation::Kind::SignIn:
                    break;
                }
                // The page has done its part and leaves the screen.
                report("credentials", url);
                QTimer::singleShot(0, &m_view, [this] { m_view.hide(); });
                return false;
            },
            &m_view));
        m_loadTimer.setSingleShot(true);
        QObject::connect(&m_loadTimer, &QTimer::timeout, &m_view, &QWebEngineView::stop);
        QObject::connect(&m_view, &QWebEngineView::loadFinished, &m_loadTimer, qOverload<>(&QTimer::stop));
        if (into) {
            // Inside the application's window, in place of the widget that stands for it.
            if (QWindow *host = QWindow::fromWinId(into)) {
                m_host.reset(host);
                m_view.setWindowFlags(Qt::FramelessWindowHint);
                m_view.installEventFilter(this);
                m_view.winId();
                embed();
            }
        }
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        QObject::connect(m_stdin, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }

    void load(const QUrl &url)
    {
        m_view.load(url);
        m_loadTimer.start(kLoadTimeoutMs);
        m_view.show();
    }
    void resize(int width, int height)
    {
        if (width > 0 && height > 0 && width <= 16384 && height <= 16384)
            m_view.setGeometry(0, 0, width, height);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The view makes its window anew once the page's renderer arrives: embed that one too.
        if (watched == &m_view && event->type() == QEvent::WinIdChange)
            QTimer::singleShot(0, this, [this] { embed(); });
        return false;
    }

private:
    void embed()
    {
        QWindow *window = m_view.windowHandle();
        if (m_host && window && window->parent() != m_host.get()) {
            window->setParent(m_host.get());
            window->setPosition(0, 0);
        }
    }

    void readCommands()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // The application has gone (or let the page go): so does the page.
            m_stdin->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, n);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            command(line);
        }
        if (m_pending.size() > kMaxCommand)
            m_pending.clear();
    }

    void command(const QByteArray &line)
    {
        const QList<QByteArray> words = line.split(' ');
        if (line == "show") {
            m_view.show();
        } else if (line == "hide") {
            m_view.hide();
        } else if (words.size() == 2 && words[0] == "load") {
            const QUrl url = pageAddress(QString::fromUtf8(words[1]));
            if (url.isValid())
                load(url);
        } else if (words.size() == 3 && words[0] == "size") {
            resize(words[1].toInt(), words[2].toInt());
        }
    }

    std::unique_ptr<QWindow> m_host; // outlives the page's window inside it
    QWebEngineView m_view;
    QTimer m_loadTimer;
    QSocketNotifier *m_stdin = nullptr;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char *argv[])
{
    // The web engine shares its graphics context with the widgets that show it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A window placed inside the application's is composed on the GPU from the start: made
    // for plain widgets first, it would be made anew (outside) once the page's renderer came.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--into") == 0 && qEnvironmentVariableIsEmpty("QT_WIDGETS_RHI"))
            qputenv("QT_WIDGETS_RHI", "1");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationName(QStringLiteral("Orvalis"));

    QStringList args = QCoreApplication::arguments().mid(1);
    WId into = 0;
    QSize size(330, 440);
    QUrl address;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--into") && i + 1 < args.size()) {
            into = WId(args[++i].toULongLong());
        } else if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else {
            address = pageAddress(args[i]);
        }
    }
    if (!address.isValid())
        return 2;

    WebLogin page(into);
    page.resize(size.width(), size.height());
    page.load(address);
    return app.exec();
}
