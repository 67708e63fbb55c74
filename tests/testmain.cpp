#include "dialogs.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Each test program gets a private program folder and a private Firebird lock folder, so
    // programs that CTest runs side by side never share state.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zarpo-home-XXXXXX"));
    if (qEnvironmentVariableIsEmpty("ZARPO_HOME"))
        qputenv("ZARPO_HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        QDir().mkpath(home.path() + QStringLiteral("/fblock"));
        qputenv("FIREBIRD_LOCK", (home.path() + QStringLiteral("/fblock")).toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    Dialogs::setTestMode(true);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
