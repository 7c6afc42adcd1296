// orvalis-service-proxy --port N --to ws://127.0.0.1:M/: the test kit's WebSocket proxy as a
// program, to try the application by hand over a bad network. Point the application at it
// (ORVALIS_SERVICE_URL=ws://127.0.0.1:N/) and write "pass", "swallow" or "cut", one a line, to
// its standard input. It prints each change and, for every message the application sends,
// the command's name (and a live command's number) and whether it went through or was held;
// nothing else of a request, which may carry a password or a token.

#include "WebSocketProxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

void say(const QString &line)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm:ss.zzz"));
    std::fprintf(stdout, "%s %s\n", stamp.toUtf8().constData(), line.toUtf8().constData());
    std::fflush(stdout);
}

const char *modeName(WebSocketProxy::Mode mode)
{
    switch (mode) {
    case WebSocketProxy::Mode::pass:
        return "pass";
    case WebSocketProxy::Mode::swallow:
        return "swallow";
    case WebSocketProxy::Mode::cut:
        return "cut";
    }
    return "?";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("N"));
    const QCommandLineOption toOption(QStringLiteral("to"), QStringLiteral("The service's ws:// address."), QStringLiteral("URL"));
    parser.addOption(portOption);
    parser.addOption(toOption);
    parser.process(app);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535 || !parser.value(toOption).startsWith(QLatin1String("ws://"))) {
        std::fprintf(stderr, "orvalis-service-proxy: --port N and --to ws://... are needed\n");
        return 2;
    }
    WebSocketProxy proxy(parser.value(toOption));
    if (!proxy.listen(quint16(port))) {
        std::fprintf(stderr, "orvalis-service-proxy: cannot listen: %s\n", proxy.errorString().toUtf8().constData());
        return 1;
    }
    QObject::connect(&proxy, &WebSocketProxy::modeChanged, &app,
                     [](WebSocketProxy::Mode mode) { say(QStringLiteral("mode %1").arg(QLatin1String(modeName(mode)))); });
    QObject::connect(&proxy, &WebSocketProxy::linkOpened, &app, [] { say(QStringLiteral("connection taken")); });
    QObject::connect(&proxy, &WebSocketProxy::clientMessage, &app, [&proxy](const QString &text) {
        const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
        QString what = request.value(QStringLiteral("c")).toString();
        if (what.isEmpty())
            what = text.size() <= 8 ? text : QStringLiteral("(message)");
        if (what == QLatin1String("Course.Play.Live") || what.endsWith(QLatin1String("Teachercontrol"))) {
            const QJsonObject v = request.value(QStringLiteral("v")).toObject();
            for (const QString &key : {QStringLiteral("command"), QStringLiteral("act")}) {
                if (v.contains(key))
                    what += QStringLiteral(" %1=%2").arg(key, v.value(key).toVariant().toString());
            }
        }
        say(QStringLiteral("%1 %2").arg(proxy.mode() == WebSocketProxy::Mode::pass ? QStringLiteral("->")
                                                                                    : QStringLiteral("held"),
                                        what));
    });

    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    std::string pending;
    QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false); // the input ended: the proxy stays as it is
            return;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QString word = QString::fromStdString(pending.substr(0, end)).trimmed();
            pending.erase(0, end + 1);
            if (word == QLatin1String("pass"))
                proxy.pass();
            else if (word == QLatin1String("swallow"))
                proxy.swallow();
            else if (word == QLatin1String("cut"))
                proxy.cut();
            else if (!word.isEmpty())
                say(QStringLiteral("unknown word: %1").arg(word));
        }
    });
    say(QStringLiteral("proxy on %1 for %2").arg(proxy.url(), parser.value(toOption)));
    return app.exec();
}
