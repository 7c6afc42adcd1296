#pragma once

#include "Shell/OrvalisConfig.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// What the web login page does with one navigation. The back office ends its sign-in by
// navigating to an address that carries the user's id and session token ("from=mac",
// "uID", "token" in its query, or in the query part of its fragment). Such an address is
// never loaded; its credentials are taken only when it comes from the configured back
// office (same scheme, host and port; https, or http on a loopback host) and holds exactly
// one "uID" of digits, exactly one non-empty "token" and "from=mac". Any other address loads
// only when it is on the back office itself or on one of the sign-in hosts over https.
struct ZebWebLoginNavigation {
    enum class Kind {
        Allow,           // load it
        CancelForeign,   // credentials from another origin: ignored, not loaded
        CancelMalformed, // credentials address of the back office that does not fit: not loaded
        CancelOffSite,   // neither the back office nor a sign-in host: not loaded
        SignIn,          // not loaded; sign in with uID and token
    };

    Kind kind = Kind::Allow;
    QString uID;
    QString token;

    // The decision for a navigation to `url`; `backOffice` is the configured web host.
    static ZebWebLoginNavigation decide(const QUrl &url, const QUrl &backOffice,
                                        const QStringList &signInHosts = OrvalisConfig::webSignInHosts());
    // The web login page: "<web host>/backend/#/login-phone?from=mac&scan=true&_=2".
    static QUrl loginPageUrl();
};
