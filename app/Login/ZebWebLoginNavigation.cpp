/*
 * Sorts a navigation of the login page into load, refuse or sign in. An address whose text carries
 * all three credential markers takes the strict path: its origin is checked first, then its items
 * are collected and counted. An address lacking a marker is judged by its site alone. Nothing is
 * loaded or signed in here; the result only names the outcome.
 */
#include "Login/ZebWebLoginNavigation.h"

#include "Common/ZNConfig.h"
#include "Shell/ZebWorkspace.h"

#include <QUrlQuery>

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    // A missing port counts as the scheme's default, so an https address without one matches the
    // same host with port 443.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort)
        && ZNConfig::isAcceptableUrl(a, QStringLiteral("https"), QStringLiteral("http"));
}

// The query items of the address and of the query part of its fragment (pages that route
// by fragment put their parameters there).
QList<std::pair<QString, QString>> credentialItems(const QUrl &url)
{
    // Both query parts fill one list and repeats are kept, so decide() also refuses a uID in the
    // query with a second one in the fragment.
    QList<std::pair<QString, QString>> items;
    auto add = [&items](const QString &query) {
        const QUrlQuery q(query);
        for (const auto &item : q.queryItems(QUrl::FullyDecoded))
            items.append({item.first, item.second});
    };
    // Passed on still encoded: an escaped & inside a value must not split it into two items.
    add(url.query(QUrl::FullyEncoded));
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    const qsizetype mark = fragment.indexOf(QLatin1Char('?'));
    if (mark >= 0)
        add(fragment.mid(mark + 1));
    return items;
}

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

ZebWebLoginNavigation ZebWebLoginNavigation::decide(const QUrl &url, const QUrl &backOffice,
                                                    const QStringList &signInHosts)
{
    ZebWebLoginNavigation decision;
    if (url.isEmpty() || url.toString() == QLatin1String("about:blank"))
        return decision;
    const QString text = url.toString(QUrl::FullyEncoded);
    // A rough test on the text: from=macos beside the other two passes it as well, but on the back
    // office it ends as CancelMalformed.
    if (!text.contains(QLatin1String("uID=")) || !text.contains(QLatin1String("token="))
        || !text.contains(QLatin1String("from=mac"))) {
        const bool signInSite = url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
            && signInHosts.contains(url.host().toLower());
        if (!signInSite && !sameOrigin(url, backOffice))
            decision.kind = Kind::CancelOffSite;
        return decision;
    }

    if (!sameOrigin(url, backOffice)) {
        decision.kind = Kind::CancelForeign;
        return decision;
    }
    // Set ahead of the checks, so the early return below already carries the refusal.
    decision.kind = Kind::CancelMalformed;
    QStringList uIDs, tokens;
    bool fromMac = false;
    for (const auto &[key, value] : credentialItems(url)) {
        if (key == QLatin1String("uID"))
            uIDs << value;
        else if (key == QLatin1String("token"))
            tokens << value;
        else if (key == QLatin1String("from") && value == QLatin1String("mac"))
            fromMac = true;
    }
    if (!fromMac || uIDs.size() != 1 || tokens.size() != 1 || !allDigits(uIDs.first()) || tokens.first().isEmpty())
        return decision;
    decision.kind = Kind::SignIn;
    decision.uID = uIDs.first();
    decision.token = tokens.first();
    return decision;
}

QUrl ZebWebLoginNavigation::loginPageUrl()
{
    return ZebWorkspace::backOfficeUrl(QStringLiteral("/login-phone?from=mac&scan=true&_=2"));
}
