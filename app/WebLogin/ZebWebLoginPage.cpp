/*
 * Asks the stored callback about a navigation, subframes included; an empty callback allows it.
 */
#include "WebLogin/ZebWebLoginPage.h"

ZebWebLoginPage::ZebWebLoginPage(Decider decider, QObject *parent)
    : QWebEnginePage(parent)
    , m_decider(std::move(decider))
{
}

bool ZebWebLoginPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    return m_decider ? m_decider(url) : true;
}
