// The simulated DAQ application and its host: the installation, processes and registration the
// process control sees, the sample clock of the channels, amplifiers keeping their settings, CAN
// frames to and from a peer, and the injected failures.
#include "core/runtime/Utils.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include "support/QtPrinters.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::platform::station {
namespace {

using daqapp::EOleException;
using daqapp::EOleSysError;

// Gives each test its own host, installation folder and clock, since gtest builds a new fixture
// per test. Time stands still unless a test adds milliseconds to FNow, so sample counts and
// start-up states come out exact and no test has to sleep.
class TSimulatedMarokinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a host without an installation.
        ASSERT_TRUE(FDir.isValid());
        // The lambda reads FNow through the fixture at every call, which is how a later "FNow +=
        // 500" reaches the host. It must not be called once the fixture is gone.
        FHost->SetTimeSource([this] { return FNow; });
        FExe = FHost->Install(FDir.path() + QStringLiteral("/Marokin"));
    }
    // Launches the installed executable and hands back the application the host then runs. A shell
    // result above 32 means success, as with ShellExecute. The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    TSimulatedMarokinPtr Start()
    {
        const process::TLaunchResult launch = FHost->Launch(FExe, QStringLiteral("/SUPPRESSMESSAGES"), QString(), 7);
        EXPECT_GT(launch.ShellResult, 32);
        return FHost->App();
    }

    // Members are destroyed in reverse order, so the fixture lets go of the host before the clock
    // its time source reads and before the folder holding the installation.
    QTemporaryDir FDir;
    std::int64_t FNow = 10000;
    std::shared_ptr<TSimulatedMarokinHost> FHost = std::make_shared<TSimulatedMarokinHost>();
    QString FExe;
};

TEST_F(TSimulatedMarokinTest, InstallationLeavesRegistryExecutableAndSystemFolder)
{
    using process::rrClassesRoot;
    using process::rrLocalMachine;
    EXPECT_EQ(FHost->ReadRegistryString(rrLocalMachine, QStringLiteral("SOFTWARE\\Marokin\\MarokinX"),
                                        QStringLiteral("AppDirectory")),
              QFileInfo(FExe).absolutePath());
    EXPECT_EQ(FHost->ReadRegistryString(
                  rrClassesRoot, QStringLiteral("CLSID\\{58A7D77D-64F1-4DB8-A6CB-F2B4CAB84056}\\LocalServer32"), QString()),
              FExe);
    // The executable is a 64-bit image as the platform check reads it.
    EXPECT_TRUE(core::IsPE64File(FExe));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(FExe).absolutePath() + QStringLiteral("/System/GlobalSettings.xml")));
    EXPECT_EQ(FHost->FileVersion(FExe), QStringLiteral("7.26.2.26276"));
}

TEST_F(TSimulatedMarokinTest, LaunchRegistrationAndClassFactory)
{
    // Registration through the elevated run writes and removes the server key.
    FHost->SetRegistryString(process::rrClassesRoot, TSimulatedMarokinHost::ComRegistrationKey(), QString(), std::nullopt);
    // The inner handler checks code and text, then throws again: without that the outer
    // EXPECT_THROW would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                FHost->CreateApp();
            } catch (const EOleSysError& e) {
                EXPECT_EQ(e.ErrorCode(), daqapp::hrClassNotRegistered);
                EXPECT_EQ(e.Message(), QStringLiteral("Class not registered"));
                throw;
            }
        },
        EOleSysError);
    // The elevated run returns 0 on success and an error code otherwise. It also puts back the key
    // removed above, which CreateApp needs further down.
    EXPECT_EQ(FHost->RunElevated(FExe, QStringLiteral("/regserver"), QFileInfo(FExe).absolutePath()), 0);
    EXPECT_TRUE(FHost->Processes().empty()) << "registration leaves no process behind";
    EXPECT_EQ(FHost->RunElevated(FDir.path() + QStringLiteral("/missing.exe"), QStringLiteral("/regserver"), QString()),
              process::weFileNotFound);

    // The class factory starts the registered server when none runs, and attaches to a running one.
    const daqapp::IAppPtr created = FHost->CreateApp();
    ASSERT_EQ(FHost->Processes().size(), 1u);
    EXPECT_EQ(FHost->Processes()[0].Caption, QStringLiteral("Marokin.exe"));
    // Comparing the pointers shows that the second call attached to the running application
    // instead of starting another.
    EXPECT_EQ(FHost->CreateApp(), created);

    // A failed launch adds no process: ending the single one below leaves the list empty.
    EXPECT_EQ(FHost->Launch(FDir.path() + QStringLiteral("/none.exe"), QString(), QString(), 7).ShellResult,
              process::weFileNotFound);
    EXPECT_TRUE(FHost->Terminate(FHost->Processes()[0].ProcessId));
    EXPECT_TRUE(FHost->Processes().empty());
}

TEST_F(TSimulatedMarokinTest, RunModeStartupAndCloseMessage)
{
    // Set before the launch so that it covers this start. The clock goes from 10000 to 12000, and
    // the run mode changes from 0 to 1 once the full 2000 ms have passed.
    FHost->SetInitDurationMs(2000);
    const TSimulatedMarokinPtr app = Start();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->RunMode(), 0);
    FNow += 2000;
    EXPECT_EQ(app->RunMode(), 1);
    app->SetStartupSwitchB(true);
    EXPECT_TRUE(app->StartupSwitch(1));
    EXPECT_FALSE(app->StartupSwitch(0));

    FHost->PostCloseMessage(app->MainWindowHandle());
    EXPECT_TRUE(FHost->Processes().empty());
    // The test's pointer keeps the object alive after its process has ended, so a call on it must
    // raise an error as a lost server would, not answer from old state.
    EXPECT_THROW(app->RunMode(), EOleException);
}

TEST_F(TSimulatedMarokinTest, SamplesFollowTheAcquisitionClockAndStaySteadyInADataSync)
{
    const TSimulatedMarokinPtr app = Start();
    const daqapp::IChannelPtr ai = app->AnalogInputChannels()->Item(0);
    EXPECT_EQ(ai->DataCount(), 0) << "no acquisition yet";

    app->SetAcquisitionSampleRate(1000.0);
    // With no noise and no frequency the signal is a constant 2.5, so the block read below can be
    // compared value by value.
    app->AnalogInputs()[0]->SetSignalModel({2.5, 0.0, 0.0});
    app->EnterSetupMode();
    FNow += 1500;
    EXPECT_EQ(ai->DataCount(), 1500);
    // The divider thins the count already reached: 1500 / 4 = 375. It goes back to 1 so that the
    // later counts are at the full rate again.
    ai->SetRateDivider(4);
    EXPECT_EQ(ai->DataCount(), 375);
    ai->SetRateDivider(1);

    const daqapp::IDataObjectPtr data = app->DataObject();
    // The sync freezes what callers see, not the acquisition: the 500 ms that pass inside it
    // appear at once when it stops, 1500 + 500 = 2000.
    data->StartDataSync();
    FNow += 500;
    EXPECT_EQ(ai->DataCount(), 1500) << "counts do not move inside a data sync";
    data->StopDataSync();
    EXPECT_EQ(ai->DataCount(), 2000);

    const auto block = ai->ReadSamples(1990, 10);
    ASSERT_TRUE(block);
    for (const double value : *block)
        EXPECT_DOUBLE_EQ(value, 2.5);
    // Samples 1995 to 2004 are asked for and only 2000 are held, so the whole read fails instead
    // of returning the five that exist. A negative start is refused too.
    EXPECT_FALSE(ai->ReadSamples(1995, 10)) << "a range beyond the held samples is not an array";
    EXPECT_FALSE(ai->ReadSamples(-1, 1));

    app->StopAcquisition();
    FNow += 1000;
    EXPECT_EQ(ai->DataCount(), 2000) << "a stopped acquisition keeps its samples";
}

TEST_F(TSimulatedMarokinTest, SignalModelGivesRmsNoiseAndRepeatableSamples)
{
    // A 50 Hz sine whose RMS is the model value, sampled over whole periods.
    TModelSignal sine({3.0, 0.0, 50.0});
    double sumSquares = 0;
    // At 1 ms per sample a 50 Hz period takes 20 samples, so 1000 samples hold exactly 50 periods.
    // A partial period would shift the RMS beyond the 1e-9 tolerance.
    for (int i = 0; i < 1000; ++i) {
        const double x = sine.SampleAt(i, i / 1000.0);
        sumSquares += x * x;
    }
    EXPECT_NEAR(std::sqrt(sumSquares / 1000), 3.0, 1e-9);
    EXPECT_NEAR(sine.SampleAt(5, 0.005), 3.0 * std::sqrt(2.0), 1e-9) << "peak at a quarter period";

    TModelSignal noisy({1.0, 0.01, 0.0}, 7);
    double sum = 0;
    double sum2 = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        // The time is 0 for every sample, so the spread measured here can come only from the
        // sample index.
        const double x = noisy.SampleAt(i, 0);
        sum += x;
        sum2 += x * x;
    }
    const double mean = sum / n;
    // For independent samples the mean of 20000 scatters by about 0.01 / sqrt(20000) = 0.00007, so
    // a tolerance of 0.0005 leaves ample room.
    EXPECT_NEAR(mean, 1.0, 0.0005);
    EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 0.01, 0.0005);
    EXPECT_EQ(noisy.SampleAt(123, 0), noisy.SampleAt(123, 0)) << "a sample reads the same every time";
}

TEST_F(TSimulatedMarokinTest, ReplacedSignalAndScriptedSamplesFeedTheChannel)
{
    // Returns the index as the value, so a block read shows exactly which samples were asked for.
    class TRamp : public IChannelSignal {
    public:
        double SampleAt(std::int64_t AIndex, double) override { return double(AIndex); }
    };
    const TSimulatedMarokinPtr app = Start();
    app->AnalogInputs()[1]->SetSignal(std::make_shared<TRamp>());
    // No rate is set here: reading samples 97 to 99 after 100 ms relies on a default of at least
    // 1000 samples per second.
    app->EnterMeasureMode();
    FNow += 100;
    const daqapp::IChannelPtr ai = app->AnalogInputChannels()->Item(1);
    EXPECT_EQ(ai->ReadSamples(97, 3), (std::vector<double>{97, 98, 99}));

    // Scripted samples replace the clock as the source of the count: it becomes 3, however much
    // time has passed.
    app->AnalogInputs()[1]->SetScriptedSamples({1.0, 2.0, 4.0});
    EXPECT_EQ(ai->DataCount(), 3);
    EXPECT_EQ(ai->ReadSamples(0, 3), (std::vector<double>{1.0, 2.0, 4.0}));
}

TEST_F(TSimulatedMarokinTest, AmplifierKeepsSettingsAndAnswersGettersAndTeds)
{
    const TSimulatedMarokinPtr app = Start();
    const daqapp::IAmplifierSlotPtr slot = app->Amplifiers()->Item(2);
    const daqapp::IAmplifierPtr amplifier = slot->Item(0);
    QVariant out;
    EXPECT_EQ(amplifier->IOControl(113, 5, out), 0);
    EXPECT_EQ(amplifier->IOControl(217, true, out), 0);
    EXPECT_EQ(app->AmplifierSlots()[2]->Amplifier().Setting(113), QVariant(5));
    EXPECT_EQ(amplifier->IOControl(216, QVariant(std::uint8_t(0)), out), 0);
    EXPECT_EQ(out, QVariant(true)) << "GetDisabled answers what SetDisabled set";

    // Forces the result of one control code. The value sent with a failing call must not be
    // stored, so the setting stays an invalid QVariant.
    app->AmplifierSlots()[2]->Amplifier().SetResult(124, 7);
    EXPECT_EQ(amplifier->IOControl(124, 1, out), 7);
    EXPECT_FALSE(app->AmplifierSlots()[2]->Amplifier().Setting(124).isValid()) << "a failing call changes nothing";
    EXPECT_EQ(amplifier->IOControl(99999, QVariant(), out), -1);

    EXPECT_EQ(slot->Control(10001, QVariant(), out), -99) << "no TEDS support";
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and hold nothing.
    app->AmplifierSlots()[2]->SetTeds(QByteArray("\x00\xff\x80", 3), QStringLiteral("records"));
    EXPECT_EQ(slot->Control(10001, QVariant(), out), 0);
    const QVariantList items = out.toList();
    ASSERT_EQ(items.size(), 6);
    const QString teds = items[3].toString();
    ASSERT_EQ(teds.size(), 3);
    EXPECT_EQ(teds[1].unicode(), 0xFF) << "one character per byte";
    EXPECT_EQ(items[5].toString(), QStringLiteral("records"));
}

// Settings made in the setup mode reach the device with an update, or, where none brought them,
// as the application goes to measure mode; that is not counted as an update, and an amplifier with
// nothing new is left alone.
TEST_F(TSimulatedMarokinTest, SettingsNoUpdateBroughtReachTheDeviceAsMeasureModeStarts)
{
    const TSimulatedMarokinPtr app = Start();
    std::vector<std::vector<std::int32_t>> reached(3);
    // The slot number is captured by value because the loop variable ends with each pass; the list
    // is shared by reference. Codes other than 10000 are dropped, so merely setting a range does
    // not count as reaching the device.
    for (std::size_t i = 0; i < reached.size(); ++i)
        app->AmplifierSlots()[i]->Amplifier().SetOnControl([&reached, i](std::int32_t ACode) {
            if (ACode == 10000)
                reached[i].push_back(ACode);
        });
    QVariant out;
    // Slot 0 is updated, slot 1 only set, slot 2 untouched.
    EXPECT_EQ(app->Amplifiers()->Item(0)->Item(0)->IOControl(113, 2, out), 0);
    EXPECT_EQ(app->Amplifiers()->Item(0)->Item(0)->IOControl(10000, QVariant(), out), 0);
    EXPECT_EQ(app->Amplifiers()->Item(1)->Item(0)->IOControl(113, 1, out), 0);
    EXPECT_EQ(reached[1].size(), 0u);
    app->EnterMeasureMode();
    EXPECT_EQ(reached[0].size(), 1u) << "nothing new since its update";
    EXPECT_EQ(reached[1].size(), 1u) << "its range reaches the device";
    EXPECT_EQ(reached[2].size(), 0u);
    // The callback ran for this slot, yet its update count stays 0: the transfer made on entering
    // measure mode is kept apart from updates a caller asked for.
    EXPECT_EQ(app->AmplifierSlots()[1]->Amplifier().UpdateCount(), 0);
    app->EnterSetupMode();
    app->EnterMeasureMode();
    EXPECT_EQ(reached[1].size(), 1u) << "brought once";
}

TEST_F(TSimulatedMarokinTest, CanPortSendsToThePeerAndReadsItsAnswer)
{
    const TSimulatedMarokinPtr app = Start();
    const TSimulatedCANPortPtr port = app->CANPortList()[0];
    // Answers each frame with a copy whose last byte is 0xA5, so the reader can tell the answer
    // from an echo of what was sent.
    port->SetPeer([](TSimulatedCANPort& APort, const TSimCANFrame& AFrame) {
        std::array<std::uint8_t, 8> answer = AFrame.Data;
        answer[7] = 0xA5;
        APort.Deliver(0x30, answer, 8);
    });
    const daqapp::ICANPortPtr can = app->CANPorts()->Item(0);
    // Two separate conditions block sending: listen-only mode, on at first, and transmission not
    // being enabled. Refused frames are not recorded, which is why SentFrames holds one entry
    // after three attempts.
    EXPECT_TRUE(can->ListenOnly());
    EXPECT_FALSE(can->SendMessage(0, 0x20, 0x0102, 2)) << "listen-only sends nothing";
    can->SetListenOnly(false);
    EXPECT_FALSE(can->SendMessage(0, 0x20, 0x0102, 2)) << "transmission not enabled";
    can->SetTransmitEnabled(true);
    EXPECT_TRUE(can->SendMessage(0, 0x20, 0x0807060504030201ull, 8));
    ASSERT_EQ(port->SentFrames().size(), 1u);
    EXPECT_EQ(port->SentFrames()[0].Data[0], 0x01);

    can->BeginRead();
    EXPECT_EQ(can->ReceivedCount(), 1);
    double stamp = 0;
    std::int32_t id = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    EXPECT_TRUE(can->ReadMessage(stamp, id, low, high));
    can->EndRead();
    EXPECT_EQ(id, 0x30);
    // Bytes are packed lowest first: 01 02 03 04 gives 0x04030201, and 05 06 07 A5 gives
    // 0xA5070605.
    EXPECT_EQ(low, 0x04030201u);
    EXPECT_EQ(high, 0xA5070605u);
    EXPECT_FALSE(can->ReadMessage(stamp, id, low, high));
}

TEST_F(TSimulatedMarokinTest, InjectedRpcFailureAndCrash)
{
    const TSimulatedMarokinPtr app = Start();
    // The fault is tied to a method name, so the LoadedProject call in between neither fails nor
    // uses it up. It strikes before the call takes effect.
    app->InjectFault({smfRpcFailure, QStringLiteral("IApp.LoadProject"), 1, 0});
    try {
        app->LoadProject(QStringLiteral("P"));
        FAIL() << "no failure raised";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode(), daqapp::hrRpcCallFailed);
        EXPECT_EQ(e.Message(), QStringLiteral("The remote procedure call failed"));
    }
    EXPECT_EQ(app->LoadedProject(), QString()) << "the failed call did nothing";
    app->LoadProject(QStringLiteral("P"));
    EXPECT_EQ(app->LoadedProject(), QStringLiteral("P")) << "the fault was used up";

    const daqapp::IChannelPtr ai = app->AnalogInputChannels()->Item(0);
    // Unlike the RPC failure, a crash lasts: it removes the process, and later calls to other
    // methods fail as well, with the text for an unavailable server.
    app->InjectFault({smfCrash, QStringLiteral("IChannel.DataCount"), 1, 0});
    EXPECT_THROW(ai->DataCount(), EOleException);
    EXPECT_TRUE(FHost->Processes().empty()) << "the crashed process is gone";
    try {
        app->Visible();
        FAIL() << "a crashed application answered";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The RPC server is unavailable"));
    }
}

TEST(TFakeProcessControl, RefusesEachStepAndListsForeignProcesses)
{
    auto host = std::make_shared<TSimulatedMarokinHost>();
    process::TFakeProcessControl fake(host);
    const std::uint32_t foreign = fake.AddForeignProcess(QStringLiteral("notmarokin.exe"));
    ASSERT_EQ(fake.Processes().size(), 1u);
    fake.RefuseLaunch(2);
    EXPECT_EQ(fake.Launch(QStringLiteral("/x/Marokin.exe"), QString(), QString(), 7).ShellResult, 2);
    fake.RefuseElevation(process::weCancelled);
    // Nothing is installed at this path, yet the answer is the cancellation and not a missing
    // file, so a set refusal comes before the host's own lookup.
    EXPECT_EQ(fake.RunElevated(QStringLiteral("/x/Marokin.exe"), QStringLiteral("/regserver"), QString()),
              process::weCancelled);
    fake.RefuseTerminate(true);
    EXPECT_FALSE(fake.Terminate(foreign));
    fake.RefuseTerminate(false);
    EXPECT_TRUE(fake.Terminate(foreign));
    EXPECT_TRUE(fake.Processes().empty());
    fake.OverrideRegistry(process::rrLocalMachine, QStringLiteral("K"), QStringLiteral("V"), QStringLiteral("x"));
    // Asked for in lower case although set in upper case: names match regardless of case, as in
    // the Windows registry.
    EXPECT_EQ(fake.ReadRegistryString(process::rrLocalMachine, QStringLiteral("k"), QStringLiteral("v")),
              QStringLiteral("x"));
    // One launch, one elevated run and two terminations make 4. Refused calls count too, while
    // registry reads and process listings do not.
    EXPECT_EQ(fake.Calls().size(), 4);
}

} // namespace
} // namespace velmora::platform::station
