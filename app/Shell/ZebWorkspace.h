#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Opens addresses with the user's default browser, and forms the addresses of the back
// office's pages on the configured web host.
namespace ZebWorkspace {

// Opens `url` in the default browser. Only https addresses open (http only to a loopback
// host, for local runs); anything else (another scheme, an invalid address, credentials in
// the address) opens nothing (false).
bool openURL(const QUrl &url);
// Replaces the browser (tests); an empty function restores it.
void setOpener(std::function<bool(const QUrl &)> opener);

// "<web host>/backend/#<fragment>", for example fragment "/" or "/login-phone?reset=true";
// invalid when the web host cannot form an address.
QUrl backOfficeUrl(const QString &fragment);
// The registration page.
QUrl registerUrl();

} // namespace ZebWorkspace
