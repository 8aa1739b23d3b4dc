// Entry of every test executable: a Qt application object for the code that needs one (a
// QApplication for the widget tests, a QGuiApplication for those that paint), the offscreen
// platform, and a fixed user locale so that results do not depend on the machine.
#include "core/runtime/SysUtils.h"
#include "platform/system/NamedMutex.h"

#ifdef VELMORA_TEST_WIDGETS
#include <QApplication>
using TTestApplication = QApplication;
#elif defined(VELMORA_TEST_GUI)
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test process runs a simulated station of its own: its named device locks are its own
    // too (a child process started by a test keeps its parent's).
    const bool ownLockScope = qEnvironmentVariableIsEmpty("VELMORA_NAMED_LOCK_SCOPE");
    if (ownLockScope)
        qputenv("VELMORA_NAMED_LOCK_SCOPE", "velmora-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    TTestApplication app(argc, argv);
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The lock files of the scope this process made go with it.
    if (ownLockScope)
        velmora::platform::RemoveNamedLockScope();
    return result;
}
