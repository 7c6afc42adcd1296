/*
 * Hands checked addresses to the browser, or to a replacement set beforehand, and builds
 * back-office addresses from the configured host.
 */
#include "Shell/ZebWorkspace.h"

#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"
#include "Common/ZNConfig.h"

#include <QDesktopServices>

namespace ZebWorkspace {

namespace {
std::function<bool(const QUrl &)> &opener()
{
    static std::function<bool(const QUrl &)> fn;
    return fn;
}
} // namespace

bool openURL(const QUrl &url)
{
    if (!url.isValid() || !OrvalisConfig::isAllowedHttpUrl(url)) {
        qCWarning(lcDesktop).noquote() << "not opened, not an https address:" << url.scheme() << url.host();
        return false;
    }
    // The check above applies to a replaced opener too, so it never receives a refused address.
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setOpener(std::function<bool(const QUrl &)> fn)
{
    opener() = std::move(fn);
}

QUrl backOfficeUrl(const QString &fragment)
{
    QUrl url(ZNConfig::webHost() + QStringLiteral("/backend/"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    // DecodedMode takes the text literally: a percent sign gets encoded, not read as an escape.
    url.setFragment(fragment, QUrl::DecodedMode);
    return url;
}

QUrl registerUrl()
{
    return backOfficeUrl(QStringLiteral("/register"));
}

} // namespace ZebWorkspace
