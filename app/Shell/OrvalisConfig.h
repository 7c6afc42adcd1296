#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Configuration compiled into the application. Values that tests and local runs need to
// point elsewhere can be overridden by environment variables, named beside each value.
namespace OrvalisConfig {

// Appended to the region endpoint name that the service hands out with upload
// credentials ("<endpoint><suffix>" is the object store's host). Override:
// ORVALIS_OBJECT_STORAGE_DOMAIN.
QString objectStorageDomainSuffix();

// Where the published upgrade manifest lives (a "ts" query is added per fetch).
// Override: ORVALIS_UPDATE_MANIFEST_URL.
QUrl updateManifestUrl();

// The application store's lookup service and this application's identifier there.
// Overrides: ORVALIS_STORE_LOOKUP_URL, ORVALIS_STORE_APP_ID.
QUrl storeLookupUrl();
qint64 storeAppId();

// Hosts besides the back office that the web login page may show (the scan-to-sign-in
// service's pages); reached over https only. Override: ORVALIS_WEB_SIGN_IN_HOSTS, names
// separated by commas.
QStringList webSignInHosts();

// The page where the user writes a review of the application; empty (the default, as there
// is no application store to send a user to) keeps the review prompt off. Override:
// ORVALIS_REVIEW_URL.
QUrl writeReviewUrl();

// The version and build number of this build.
QString appVersion();
QString buildVersion();

// True for https addresses, and for http only when the host is a loopback address
// (tests and local runs). Everything the application fetches passes this check.
bool isAllowedHttpUrl(const QUrl &url);

// True when `host` (without port) names the local machine: localhost, 127.0.0.0/8, ::1.
bool isLoopbackHost(const QString &host);

} // namespace OrvalisConfig
