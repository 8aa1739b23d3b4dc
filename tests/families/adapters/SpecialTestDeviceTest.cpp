// The laboratory multimeter as unit under test: the chain's last factory (what it builds, what it
// refuses), the multimeter's check plan, and the check run on the station's calibrator, test board
// and multimeter behind their real drivers, with the operator connecting the multimeter to the
// board channel each prompt names. The DAQ application plays no part.
#include "families/adapters/SpecialTestDeviceFactoryUnit.h"
#include "families/adapters/SpecialTestDeviceUnit.h"

#include "families/adapters/DMMUnitUnderTestUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/multimeters/SimulatedMultimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "platform/station/Station.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/TestDeviceFactoryUnit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::families::adapters {
namespace {

using namespace velmora::procedure;

// A multimeter unit that answers another device id.
class TOtherIdDMMUnit : public TDMMUnitUnderTest {
public:
    // Any id other than the one TDMMUnitUnderTest reports will do. The class still passes as a
    // TDMMUnitUnderTest, so a refusal can only come from the id, not from the C++ type.
    std::int32_t DeviceId() override { return 3; }
};

// A device of another family.
class TOtherTestDevice : public TTestDevice {
public:
    void GetDeviceSerialNumber(QString& ASerialNumber) override { ASerialNumber.clear(); }
};

// Fixture for the factory and the check plan, with a simulated multimeter in place of a station.
// The factory classes and the options pointer are shared by the whole program, so each test sets
// them up and takes them back.
class SpecialTestDeviceFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        InstallSpecialTestDeviceFactory();
        // FMeter is declared before FUnit and is therefore destroyed after it, so the pointer
        // handed over here stays valid for the unit's whole life.
        FUnit->SetMultimeter(&FMeter);
    }
    void TearDown() override
    {
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        core::SetCalOptions(nullptr);
    }

    core::TCalOptions FOptions;
    instruments::TSimulatedMultimeter FMeter;
    std::unique_ptr<TDMMUnitUnderTest> FUnit = devices::TUnitUnderTest::Create<TDMMUnitUnderTest>();
};

TEST_F(SpecialTestDeviceFactory, BuildsTheMultimeterDeviceInEitherModeAndRefusesWhatItCannotCalibrate)
{
    const struct {
        const char* Name;
        core::TCalibrationMode Mode;
        bool ISO17025;
        bool OtherId;
        const char* Error; // nullptr: built
    } cases[] = {
        {"standard mode", core::cmStandard, false, false, nullptr},
        {"high-current mode", core::cmHighCurrent, false, false, nullptr},
        {"ISO 17025 calibration", core::cmStandard, true, false, "ISO 17025 calibration not supported."},
        {"another device id", core::cmStandard, false, true, "Unsupported device."},
    };
    // The calibration mode is the internal mode's setting.
    FOptions.SetInternalModeEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetCalibrationMode(c.Mode);
        // Guards the table itself: if the options ignored the mode, the high-current case would
        // run in standard mode and prove nothing.
        ASSERT_EQ(FOptions.CalibrationMode(), c.Mode);
        // Both ISO 17025 switches are written in each pass, false included. Otherwise the third
        // case's true would still stand in the fourth, which could then be refused for the wrong
        // reason.
        FOptions.SetISO17025CalibrationEnabled(c.ISO17025);
        FOptions.ISO17025Calibration().Enabled = c.ISO17025;
        // Made in each pass but handed over only where OtherId is set. It gets the same multimeter
        // as FUnit, which leaves the device id as the one difference.
        std::unique_ptr<TDMMUnitUnderTest> other = devices::TUnitUnderTest::Create<TOtherIdDMMUnit>();
        other->SetMultimeter(&FMeter);
        TDMMUnitUnderTest* unit = c.OtherId ? other.get() : FUnit.get();
        // Set to true first so that the EXPECT_FALSE below shows the build clearing the flag;
        // starting from false, it would pass even if the build never touched it.
        SetMarokinInUse(true);
        if (c.Error != nullptr) {
            try {
                // A refusal arrives as an exception, not as a null device, so reaching the next
                // line means the unit was wrongly accepted.
                TTestDeviceFactory::CreateAndBuildTestDevice(unit);
                ADD_FAILURE() << "built";
            } catch (const core::Exception& AError) {
                EXPECT_EQ(AError.Message(), QString::fromLatin1(c.Error));
            }
            continue;
        }
        std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(unit);
        // A null device also gives a null cast, so this one assertion stops the case before either
        // a missing or a wrong device is dereferenced.
        ASSERT_NE(dynamic_cast<TDMMTestDevice*>(device.get()), nullptr);
        EXPECT_FALSE(MarokinInUse()) << "the multimeter's device does not use the DAQ application";
        ASSERT_EQ(device->Modules().size(), 1u);
        const TDeviceModule& module = *device->Modules().front();
        EXPECT_NE(dynamic_cast<const TDMMTestDeviceModule*>(&module), nullptr);
        EXPECT_EQ(module.ShortIdx(), QStringLiteral("DMM"));
        EXPECT_EQ(module.LongIdx(), QStringLiteral("Multimeter"));
        EXPECT_EQ(module.ModuleName(), QStringLiteral("Simulator"));
        // Starts non-empty, so the empty result proves that the device cleared the text rather
        // than left it alone.
        QString serial = QStringLiteral("x");
        device->GetDeviceSerialNumber(serial);
        EXPECT_TRUE(serial.isEmpty());
    }
}

TEST_F(SpecialTestDeviceFactory, AnotherUnitOrDeviceIsNotTheMultimeters)
{
    // Calls the factory's steps directly instead of going through the registered classes. Here a
    // refusal is a return value (false, null or dbsDeviceNotPresent), not the exception that
    // CreateAndBuildTestDevice raises.
    TSpecialTestDeviceFactory factory;
    // A valid unit is attached first, so the refusal of the foreign device below cannot be put
    // down to a missing unit.
    EXPECT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
    TOtherTestDevice device;
    EXPECT_EQ(factory.BuildModules(device), dbsDeviceNotPresent);
    EXPECT_TRUE(device.Modules().empty());
    EXPECT_FALSE(factory.AttachUnitUnderTest(nullptr));
    EXPECT_EQ(factory.CreateTestDevice(nullptr), nullptr);
}

TEST_F(SpecialTestDeviceFactory, TheCheckHas21TestsOnEachOfTheEightChannelsAndTheAdjustmentNone)
{
    TDMMTestDeviceModule module(FUnit.get());
    // Prepared before the check, while the module is still fresh: the empty list is then the
    // adjustment's own result.
    module.PrepareModule(csAdjustment);
    EXPECT_TRUE(module.Tests().empty());

    module.PrepareModule(csCheck);
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.0"));
    ASSERT_EQ(module.ModuleChannels().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(module.ModuleChannels()[i]->ChannelIndex(), static_cast<int>(i));
        EXPECT_EQ(module.ModuleChannels()[i]->TestBoardChIdx(), static_cast<int>(i));
        EXPECT_EQ(module.ModuleChannels()[i]->ChannelType(), mctAI);
    }
    // 8 channels times 21 tests. The assertion also keeps the index below in range, whose largest
    // value is 7 * 21 + 20 = 167.
    ASSERT_EQ(module.Tests().size(), 168u);
    const double lowVoltage[] = {0.00049, 0.00245, 0.0049, 0.0098, 0.0196, 0.0392, 0.049, 0.098, 0.196,
                                 0.49,    0.98,    1.96,   4.9,    9.8,    19.6,   49,     98,    196};
    const double highVoltage[] = {392, 784, 980};
    for (std::size_t channel = 0; channel < 8; ++channel) {
        for (std::size_t k = 0; k < 21; ++k) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " test " << k);
            // Tests are ordered by channel, then by voltage, with the three high-voltage ones
            // last. Channel 2 with k = 19 is test 61, whose reference is highVoltage[1], 784 V.
            const TSingleTest& single = *module.Tests()[channel * 21 + k];
            const auto* test = dynamic_cast<const TDMMAITest*>(&single);
            ASSERT_NE(test, nullptr);
            const bool hv = k >= 18;
            // The cast to TDMMAITest succeeds for both kinds, so this second cast tells them
            // apart: it must succeed for k = 18 to 20 and fail for the 18 tests before.
            EXPECT_EQ(dynamic_cast<const TDMMAIHVTest*>(test) != nullptr, hv);
            EXPECT_EQ(test->TestGroupType(), hv ? tgAIHV : tgAI);
            EXPECT_EQ(test->ModuleChIndex(), static_cast<int>(channel));
            const TAnalogMeasGroup& group = test->MeasGroup();
            // The next check reads the first measurement, which an empty group would not have.
            ASSERT_GT(group.NumOfMeasurements(), 0);
            EXPECT_NEAR(group.SingleMeasurements.front().Reference, hv ? highVoltage[k - 18] : lowVoltage[k], 1e-12);
            EXPECT_DOUBLE_EQ(group.RelErr, 0.1);
            EXPECT_DOUBLE_EQ(group.AbsErr, 0.001);
        }
    }
}

// Moves its time by each sleep at once and sleeps at most 3 ms for real: the instruments on their
// pseudo-terminals answer long before the drivers' deadlines, and a check of 21 tests a channel,
// each with its settling waits, stays short.
class TDMMStationClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        // A wait of zero or less still moves the time by 1 ms, so a loop that polls with
        // SleepMs(0) reaches its deadline instead of spinning for ever.
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        FNow += step;
        // A wait of 500 ms moves the time by 500 but costs 3 ms for real; a wait of 1 ms costs 1.
        // Some real sleep is needed to let the simulated instruments' side run and answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 3 ? step : 3));
    }

private:
    // Atomic, so that one thread can read the time while another is inside SleepMs.
    std::atomic<std::int64_t> FNow{1000};
};

// The station's calibrator, second-generation test board and 34401A on pseudo-terminals behind
// the real drivers; the DAQ application is installed but not started.
class DMMCheckOnTheStation : public ::testing::Test {
protected:
    // The order matters: the uncertainty files must be in the temporary program folder and the
    // station must be running before the device set is configured from the station's ports. A
    // failed ASSERT here skips the test body, but TearDown still runs and must cope with a
    // half-built fixture.
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        core::SetLogging(FLogging.get());
        ASSERT_TRUE(FDir.isValid());
        const QDir shipped(
            QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties")));
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates/ExtDeviceUncertainties")));
        for (const QString& name : shipped.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped.filePath(name),
                                    FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties/") + name));
        platform::station::TStationOptions options;
        options.InstallFolder = FDir.path() + QStringLiteral("/Marokin");
        // The station takes its time from core::NowMs() as well, so the simulated instruments and
        // the code driving them do not measure by different clocks.
        options.TimeSource = [] { return core::NowMs(); };
        options.CalibratorSettlingMs = 20;
        options.MultimeterModel = platform::station::smm34401A;
        FStation = std::make_unique<platform::station::TStation>(options);
        ASSERT_TRUE(FStation->Start());
        // Counts each start of the DAQ application, so even one that was started and closed again
        // during the check would show.
        FStation->AddAppCreatedHook([this](platform::station::TSimulatedMarokin&) { ++FAppsStarted; });

        FOptions.SetSimulationEnabled(false);
        // These lines only fill in the settings. ApplySettings has to follow the last of them and
        // come before the test board and the multimeter are fetched.
        FDevices.SigGenProps().SetComPort(FStation->CalibratorPort());
        FDevices.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
        FDevices.MultimeterProps().SetComPort(FStation->MultimeterPort());
        FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        FDevices.DuvEziProps().SetComPort(FStation->TestBoardPort());
        FDevices.SetMarokinFilename(FStation->MarokinExecutable());
        FDevices.ApplySettings();
        instruments::SetStandardExternalDevices(&FDevices);
        ASSERT_NE(FDevices.TestBoard(), nullptr);
        // The board is connected explicitly, whereas the multimeter is expected to be connected
        // already once the settings are applied.
        ASSERT_TRUE(FDevices.TestBoard()->Connect());
        ASSERT_NE(FDevices.Multimeter(), nullptr);
        ASSERT_TRUE(FDevices.Multimeter()->IsConnected());

        // The operator: connects the multimeter where a prompt says (FMisplugged: one channel
        // further) and confirms every dialog.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult, core::TSoundFile ASound) {
            static const QRegularExpression prompt(QStringLiteral("^Connect (LV|HV) channel (\\d) directly to multimeter\\.$"));
            const QRegularExpressionMatch match = prompt.match(AMessage);
            // Prompts count channels from 1, the routing from 0: "channel 2" gives 2 - 1 + 0 = 1.
            // With FMisplugged at 1, "channel 1" also gives 1, the neighbour. "Short multimeter."
            // does not match and leaves the leads where they are.
            if (match.hasMatch())
                FStation->Routing().SetMeterLeadsOnBoardChannel(match.captured(2).toInt() - 1 + FMisplugged);
            std::lock_guard<std::mutex> lock(FLock);
            FMessages << AMessage;
            FSounds << ASound;
            return core::mrOk;
        });
        // FUnit exists from construction, but the multimeter's driver only since ApplySettings, so
        // the two are joined last.
        FUnit->SetMultimeter(FDevices.Multimeter());
    }
    void TearDown() override
    {
        // The hook captures this fixture and the device set is one of its members, so both global
        // references go before the members are destroyed. The station is ended while logging and
        // options are still in place.
        core::SetMessageDialogHook({});
        instruments::SetStandardExternalDevices(nullptr);
        FStation.reset();
        core::SetLogging(nullptr);
        core::SetCalOptions(nullptr);
    }

    // A check of the multimeter's channels 0 .. AChannels - 1 (the others' tests count as done),
    // as the engine runs it: preparation, both groups, the end.
    std::unique_ptr<TTestDevice> RunCheck(std::int32_t AChannels)
    {
        // The factory is used directly, since this fixture registers no factory classes.
        TSpecialTestDeviceFactory factory;
        std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(FUnit.get());
        EXPECT_EQ(factory.BuildModules(*device), dbsValid);
        device->PrepareDevice(csCheck);
        // The tests exist only after PrepareDevice, so the marking has to come after it.
        // RunCheck(2) leaves 42 of the 168 tests to run.
        for (const auto& test : device->Modules().front()->Tests())
            if (test->ModuleChIndex() >= AChannels)
                test->SetTestStatus(tsDone);
        device->InitPasses();
        EXPECT_TRUE(device->PrepareProcedure()) << device->ErrorStr().toStdString();
        // Low voltage runs to its end before high voltage starts, which gives the prompt order the
        // first test below expects.
        for (TTestGroupType group : {tgAI, tgAIHV}) {
            device->PrepareTestGroup(group);
            device->PerformTestGroup(group);
            device->FinishTestGroup();
        }
        // Holds for a check with failed tests too, as the wrong-channel test also runs through
        // here; the verdict is read from TestProcedureFailed.
        EXPECT_TRUE(device->EndProcedure());
        return device;
    }
    // The tests of channel AChannel that passed / were judged.
    static std::pair<int, int> Passed(const TTestDevice& ADevice, std::int32_t AChannel)
    {
        int passed = 0;
        int judged = 0;
        for (const auto& test : ADevice.Modules().front()->Tests()) {
            if (test->ModuleChIndex() != AChannel)
                continue;
            // Counts each test of the channel whatever its result, so one that never ran lowers
            // only the first number: {20, 21}.
            ++judged;
            passed += test->TestResult() == trPass ? 1 : 0;
        }
        return {passed, judged};
    }
    // Counts the voltage settings the calibrator received: commands that begin with "OUT " and end
    // in "V". Other commands, and outputs in another unit, are left out.
    int VoltageSettings() const
    {
        int count = 0;
        for (const QString& command : FStation->Calibrator().ReceivedCommands())
            if (command.startsWith(QLatin1String("OUT ")) && command.endsWith(QLatin1Char('V')))
                ++count;
        return count;
    }

    // First member, so the replaced clock is in force before the rest of the fixture is built and
    // is given back after all of it is gone.
    core::TScopedClock FClock{std::make_shared<TDMMStationClock>()};
    core::TCalOptions FOptions;
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    QTemporaryDir FDir;
    // Needs FDir's path, so it has to stay declared after FDir.
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<platform::station::TStation> FStation;
    instruments::TStandardExternalDevices FDevices;
    std::unique_ptr<TDMMUnitUnderTest> FUnit = devices::TUnitUnderTest::Create<TDMMUnitUnderTest>();
    std::mutex FLock;
    QStringList FMessages;
    QList<core::TSoundFile> FSounds;
    int FMisplugged = 0;
    int FAppsStarted = 0;
};

TEST_F(DMMCheckOnTheStation, TheMultimeterOnEachPromptedChannelPassesWithoutTheDAQApplication)
{
    // Drops whatever the calibrator received during SetUp, so that only the check's own settings
    // are counted.
    FStation->Calibrator().ClearReceivedCommands();
    const std::unique_ptr<TTestDevice> device = RunCheck(2);
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(Passed(*device, channel), std::make_pair(21, 21));
    }
    // Each group asks once for the short and then once per channel, not once per test: the 18
    // low-voltage tests of a channel share one connection.
    EXPECT_EQ(FMessages, (QStringList{QStringLiteral("Short multimeter."),
                                      QStringLiteral("Connect LV channel 1 directly to multimeter."),
                                      QStringLiteral("Connect LV channel 2 directly to multimeter."),
                                      QStringLiteral("Short multimeter."),
                                      QStringLiteral("Connect HV channel 1 directly to multimeter."),
                                      QStringLiteral("Connect HV channel 2 directly to multimeter.")}));
    for (const core::TSoundFile sound : FSounds)
        EXPECT_EQ(sound, core::sfAlarm);
    const auto* dmm = dynamic_cast<const TSpecialTestDevice*>(device.get());
    ASSERT_NE(dmm, nullptr);
    // These indices count from 0, so 1 is the second channel. Channel 2, whose tests were only
    // marked as done, must not appear as tested.
    EXPECT_TRUE(dmm->LVChannelTested(1) && dmm->HVChannelTested(1));
    EXPECT_FALSE(dmm->LVChannelTested(2) || dmm->HVChannelTested(2));
    // Three points a test (+, -, 0 V); the offset step finds the calibrator at 0 V already.
    EXPECT_EQ(VoltageSettings(), 42 * 3);
    EXPECT_DOUBLE_EQ(FDevices.Multimeter()->NPLC(), 10.0);
    EXPECT_EQ(FAppsStarted, 0);
    EXPECT_EQ(FStation->App(), nullptr);
}

TEST_F(DMMCheckOnTheStation, AMultimeterOnTheWrongChannelFailsTheLowVoltageTests)
{
    // Has to be set before the run, as the hook reads it at each prompt. A reading of 0 V misses
    // 0.00049 V by less than the 0.001 V allowed, but misses the next reference, 0.00245 V, by
    // more.
    FMisplugged = 1;
    const std::unique_ptr<TTestDevice> device = RunCheck(1);
    // The board connects the calibrator to the low-voltage inputs of the tested channel only: of
    // those, the 0.49 mV reference alone lies within the absolute error of 0 V. The high-voltage
    // path reaches every channel's inputs, so its three tests still pass.
    EXPECT_EQ(Passed(*device, 0), std::make_pair(1 + 3, 21));
    EXPECT_TRUE(device->TestProcedureFailed());
}

} // namespace
} // namespace velmora::families::adapters
