#include "OrvalisMain.h"

#include "ZNConfig.h"
#include "ZNFileLog.h"
#include "ZNWebSocketMgr.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int orvalisMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvalis"));
    window.setCentralWidget(new QLabel(QStringLiteral("Orvalis"), &window));
    window.resize(330, 440);
    window.show();

    // The connection to the course service opens once the network is reported reachable.
    ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
    connection.setApiServerUrl(ZNConfig::serviceUrl());
    connection.watchNetworkStatus();

    const int rc = app.exec();
    ZNFileLog::standard().saveLog();
    return rc;
}
