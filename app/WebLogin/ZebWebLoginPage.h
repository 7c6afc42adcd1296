#pragma once

#include <QWebEnginePage>

#include <functional>

// The web login page: every navigation is put to the owner's decision before it loads.
class ZebWebLoginPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using Decider = std::function<bool(const QUrl &url)>;

    ZebWebLoginPage(Decider decider, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    Decider m_decider;
};
