// Entry point of every test program: a Qt application object (widgets for application
// tests), and a fresh data root and download folder for every single test.
#include "TestEnv.h"

#include <gtest/gtest.h>

#ifdef ORVALIS_TEST_GUI
#include "Media/MediaModule.h"

#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv::prepareProcess();
    TestApp app(argc, argv);
#ifdef ORVALIS_TEST_GUI
    // The media code is linked into application tests, so that what the application makes
    // through MediaModule is the very code the tests also use directly (the module file would
    // bring a second copy with statics of its own).
    MediaModule::useLinked(orvalis_media_module());
#endif
    TestApp::setOrganizationName(QStringLiteral("OrvalisTest"));
    TestApp::setApplicationName(QStringLiteral("OrvalisTest"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(TestEnv::freshFoldersListener());
    return RUN_ALL_TESTS();
}
