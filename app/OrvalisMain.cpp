#include "OrvalisMain.h"

#include "AppDelegate.h"
#include "ZNFileLog.h"
#include "ZebLoginWindowController.h"

#include <QApplication>

int orvalisMain(int argc, char *argv[])
{
    // Media plays through FFmpeg unless the environment chooses another backend.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // The web login page shares the application's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    // Every Qt message (ours by category, Qt's own warnings) goes to the file log, masked.
    ZNFileLog::installMessageHandler(ZNFileLog::standard());
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    AppDelegate delegate;
    // The login window is the first window of every run; loading it registers it with the
    // delegate and configures the connection.
    ZebLoginWindowController *login = ZebLoginWindowController::instantiate();
    login->makeKeyAndOrderFront();
    delegate.applicationDidFinishLaunching();

    const int rc = app.exec();
    delegate.applicationWillTerminate();
    return rc;
}
