// The program entry: the single-instance lock, the Ctrl key read as the message closes, and the
// main window's life until its window closes.
#include "app/main/MainFormFixtures.h"

#include "app/main/ProgramEntry.h"
#include "app/main/VelmoraApplication.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "platform/system/SingleInstance.h"

#include <QLockFile>
#include <QProcess>

#include <signal.h>

namespace velmora::app::maintests {
namespace {

class ProgramEntry : public MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        FDeviceController.reset(); // the entry makes its own
    }
    // Runs the entry; a started window records what it saw and closes at once.
    int Run(const QStringList& AArguments = QStringList())
    {
        TProgramEntryOptions options;
        options.RemoteServerBindAddress = QStringLiteral("127.0.0.1");
        options.OnMainFormCreated = [this](TMainForm&) { ++FCreated; };
        options.OnSettingsRead = &MainFormFixture::LoopbackFirstStart;
        options.OnMainFormShown = [this](TMainForm& AForm) {
            FShownVisible = AForm.isVisible();
            FShownAutomation = AForm.CalOptions().AutomationModeEnabled();
            FLoggingDuringRun = core::IsLoggingAssigned();
            AForm.close();
        };
        return RunProgramEntry(AArguments, FLock, options);
    }
    platform::TRecordingSingleInstance FLock;
    int FCreated = 0;
    bool FShownVisible = false;
    bool FShownAutomation = false;
    bool FLoggingDuringRun = false;
};

TEST_F(ProgramEntry, ASecondInstanceWithoutCtrlSaysSoAndEndsWithNothingMade)
{
    FLock.HeldElsewhere = true;
    FCtrl->Held = false;
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(FPlatform.Shown().size(), 1u);
    EXPECT_EQ(FPlatform.Shown().front().Message, QStringLiteral("Velmora is already running."));
    EXPECT_EQ(FPlatform.Shown().front().Type, core::mtInformation);
    EXPECT_EQ(FPlatform.Shown().front().Buttons, core::TMsgDlgButtons{core::mbOK});
    EXPECT_EQ(FCtrl->Queries, 1);
    EXPECT_EQ(FCreated, 0);
    EXPECT_FALSE(core::IsLoggingAssigned());
    EXPECT_THROW(core::CalOptions(), core::Exception);
    EXPECT_FALSE(FLock.Held);
}

TEST_F(ProgramEntry, CtrlHeldAsTheMessageClosesStartsASecondFullInstance)
{
    FLock.HeldElsewhere = true;
    // The key is read once the operator has closed the message, not before.
    FCtrl->Held = false;
    FPlatform.OnShow = [this]() { FCtrl->Held = true; };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FPlatform.Messages().count(QStringLiteral("Velmora is already running.")), 1);
    EXPECT_EQ(FCreated, 1);
    EXPECT_TRUE(FShownVisible);
    EXPECT_TRUE(FLoggingDuringRun);
    // Everything is gone again once the window closed.
    EXPECT_FALSE(core::IsLoggingAssigned());
}

TEST_F(ProgramEntry, TheFirstInstanceStartsWithoutAskingAndReleasesTheLockAtTheEnd)
{
    EXPECT_EQ(Run({QStringLiteral("--MODE=AUTOMATION")}), 0);
    EXPECT_EQ(FCtrl->Queries, 0);
    EXPECT_FALSE(FPlatform.Messages().contains(QStringLiteral("Velmora is already running.")));
    EXPECT_EQ(FCreated, 1);
    EXPECT_TRUE(FShownAutomation);
    EXPECT_EQ(FLock.AcquireCalls, 1);
    EXPECT_FALSE(FLock.Held);
    EXPECT_GE(FLock.ReleaseCalls, 1);
    // The window's close wrote the settings file.
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("Settings.xml"))));
}

TEST_F(ProgramEntry, SigtermClosesTheWindowAsItsExitDoesAndTheSettingsAreWritten)
{
    TProgramEntryOptions options;
    options.RemoteServerBindAddress = QStringLiteral("127.0.0.1");
    options.OnSettingsRead = &MainFormFixture::LoopbackFirstStart;
    options.OnMainFormShown = [](TMainForm& AForm) {
        AForm.CalOptions().SetRemoteServerPort(4711); // written only by the close
        ::raise(SIGTERM);
    };
    EXPECT_EQ(RunProgramEntry({}, FLock, options), 0);
    QFile settings(FDir.filePath(QStringLiteral("Settings.xml")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("4711"));
    // The signal's own disposition is back once the entry has ended.
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(SingleInstanceLock, ALiveOwnerKeepsTheLockAndADeadOnesLockIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::TLockFileSingleInstance first(dir.path());
    EXPECT_EQ(first.FileName(), dir.filePath(QStringLiteral("VelmoraMutex.lock")));
    ASSERT_TRUE(first.TryAcquire());
    {
        // Another process's view: a second lock object on the same file (QLockFile is per object).
        platform::TLockFileSingleInstance second(dir.path());
        EXPECT_FALSE(second.TryAcquire());
    }
    first.Release();
    EXPECT_FALSE(QFile::exists(first.FileName()));

    // A lock file left by a process that has ended: a child's pid once it has been reaped.
    QProcess ended;
    ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QByteArray deadPid = ended.readAllStandardOutput().trimmed();
    ASSERT_FALSE(deadPid.isEmpty());
    {
        QFile stale(first.FileName());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(deadPid + "\nvelmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    platform::TLockFileSingleInstance third(dir.path());
    EXPECT_TRUE(third.TryAcquire());
}

TEST(SingleInstanceLock, AnAttemptBegunBesideOtherWorkAnswersTheNextTryAndIsUndoneByRelease)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::TLockFileSingleInstance first(dir.path());
    first.BeginAcquire();
    first.BeginAcquire(); // one attempt at a time
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_TRUE(QFile::exists(first.FileName()));
    {
        // A second instance's attempt, begun while the first holds the file: refused.
        platform::TLockFileSingleInstance second(dir.path());
        second.BeginAcquire();
        EXPECT_FALSE(second.TryAcquire());
        // Nothing left under way: the next try asks the file again.
        EXPECT_FALSE(second.TryAcquire());
    }
    first.Release();
    EXPECT_FALSE(QFile::exists(first.FileName()));

    // Released without ever being asked: the attempt ends first, and its lock goes with it.
    {
        platform::TLockFileSingleInstance unasked(dir.path());
        unasked.BeginAcquire();
        unasked.Release();
        EXPECT_FALSE(QFile::exists(unasked.FileName()));
        EXPECT_TRUE(unasked.TryAcquire());
    }
    // Its destructor released it again.
    platform::TLockFileSingleInstance last(dir.path());
    EXPECT_TRUE(last.TryAcquire());
}

TEST_F(MainFormFixture, AnExceptionOutOfAnEventHandlerIsShownAsAnErrorAndDeliveryGoesOn)
{
    CreateForm();
    FPlatform.Clear();
    QObject receiver;
    EXPECT_FALSE(TVelmoraApplication::DeliverShowingErrors(&receiver, []() -> bool {
        throw core::Exception(QStringLiteral("The board does not answer."));
    }));
    EXPECT_FALSE(TVelmoraApplication::DeliverShowingErrors(&receiver, []() -> bool { throw std::runtime_error("bad"); }));
    EXPECT_TRUE(TVelmoraApplication::DeliverShowingErrors(&receiver, []() { return true; }));
    ASSERT_EQ(FPlatform.Shown().size(), 2u);
    EXPECT_EQ(FPlatform.Shown()[0].Message, QStringLiteral("The board does not answer."));
    EXPECT_EQ(FPlatform.Shown()[0].Type, core::mtError);
    EXPECT_EQ(FPlatform.Shown()[1].Message, QStringLiteral("bad"));
}

} // namespace
} // namespace velmora::app::maintests
