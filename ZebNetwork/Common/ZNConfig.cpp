/*
 * Chooses the service addresses: an environment variable wins when its URL passes
 * isAcceptableUrl(), otherwise the compiled-in constant is used. The variables are read again on
 * each call.
 */
#include "Common/ZNConfig.h"

#include "Log/ZNLogging.h"

#include <QHostAddress>

namespace ZNConfig {

namespace {

QString overridden(const char *variable, const char *compiledIn, const QString &secure, const QString &plain,
                   QString *error)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    // A variable that is unset, empty or only spaces means no override and is not reported.
    if (value.isEmpty())
        return QString::fromLatin1(compiledIn);
    if (isAcceptableUrl(QUrl(value, QUrl::StrictMode), secure, plain))
        return value;
    const QString message = QStringLiteral("%1 ignored: it must be a %2:// URL, or %3:// to a loopback host")
                                .arg(QLatin1String(variable), secure, plain);
    qCWarning(lcZNConfig).noquote() << message;
    // `error` is written only on a refusal, so a caller that tests it must pass an empty string.
    if (error)
        *error = message;
    return QString::fromLatin1(compiledIn);
}

} // namespace

// Both scheme arguments must be lower case, since only the URL's own scheme is lowered before
// comparing.
bool isAcceptableUrl(const QUrl &url, const QString &secureScheme, const QString &plainScheme)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == secureScheme)
        return true;
    if (scheme != plainScheme)
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // QHostAddress parses literal addresses and resolves no names, hence the separate test for
    // "localhost"; any other name gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString serviceUrl(QString *error)
{
    return overridden("ORVALIS_SERVICE_URL", kServiceUrl, QStringLiteral("wss"), QStringLiteral("ws"), error);
}

QString webHost(QString *error)
{
    QString host = overridden("ORVALIS_WEB_HOST", kWebHost, QStringLiteral("https"), QStringLiteral("http"), error);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

} // namespace ZNConfig
