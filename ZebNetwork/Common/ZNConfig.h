#pragma once

#include <QString>
#include <QUrl>

// Addresses of the course service compiled into the library. ORVALIS_SERVICE_URL and
// ORVALIS_WEB_HOST replace them for tests and local runs; a replacement is accepted when it
// is wss:// (https://) with a host, or plain ws:// (http://) to a loopback host.
namespace ZNConfig {

inline constexpr char kServiceUrl[] = "wss://service.orvalis.example/";
inline constexpr char kWebHost[] = "https://www.orvalis.example";

// The service's WebSocket URL. An unacceptable ORVALIS_SERVICE_URL is reported on stderr and
// in `error` (when given), and the compiled-in URL is used.
QString serviceUrl(QString *error = nullptr);
// The web host (scheme and host, no trailing slash), with the same rules.
QString webHost(QString *error = nullptr);

// True when `url` uses `secureScheme`, or `plainScheme` with a loopback host.
bool isAcceptableUrl(const QUrl &url, const QString &secureScheme, const QString &plainScheme);

} // namespace ZNConfig
