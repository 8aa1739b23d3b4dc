// The DAQ-application device on the simulated station: the preparation of a run (application,
// project, setup, calibration flags, test board, calibrator) with each of its failures, the end
// of a run also after a failed start, the step before every group, a whole run on the procedure
// thread; and the device's plain services (terminator lists, grounding, reference values, sample
// rate lists, the serial number of an interface slave).
#include "procedure/MarokinTestDeviceUnit.h"

#include "core/options/VersionUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/MarokinDeviceStation.h"
#include "procedure/TestKindsUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::procedure {
namespace {

namespace station = platform::station;

using proceduretests::MarokinDeviceStation;
using proceduretests::TFakeMarokinDevice;
using proceduretests::TFakeMarokinModule;

// The downcast is unchecked, so this helper fits only devices whose first module is a
// TFakeMarokinModule, and the module list must not be empty.
TFakeMarokinModule& FirstMarokinModule(TTestDevice& ADevice)
{
    return static_cast<TFakeMarokinModule&>(*ADevice.Modules().front());
}

// Checks one run in two halves. The state after PrepareProcedure is compared with the state after
// EndProcedure, so a setting that is switched for the run and not switched back shows up in the
// second half.
TEST_F(MarokinDeviceStation, APreparedRunHasTheApplicationTheBoardAndTheCalibratorReady)
{
    auto device = MakeDevice(csCheck);
    ASSERT_TRUE(device->PrepareProcedure()) << device->ErrorStr().toStdString();
    EXPECT_TRUE(device->ErrorList().isEmpty());
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('\n')).toStdString();

    const station::TSimulatedMarokinPtr app = FHost->App();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->LoadedProject(), QStringLiteral("Calibration"));
    EXPECT_TRUE(app->ProjectLoadFinished());
    // Both sides go through cleanPath, so a doubled separator or a dot segment in either path does
    // not fail the comparison.
    EXPECT_EQ(QDir::cleanPath(app->LoadedSetup()), QDir::cleanPath(FDir.path() + QStringLiteral("/Templates/Calibration.vzs")));
    EXPECT_TRUE(app->InSetupMode());
    const daq::TMarokin& marokin = FDevices.Marokin();
    EXPECT_TRUE(marokin.CalibrationMode());
    EXPECT_FALSE(marokin.UncalibratedMode());
    EXPECT_FALSE(marokin.KVIAdapters());
    EXPECT_FALSE(marokin.VCXOCalibrationMode());
    EXPECT_FALSE(marokin.HWDebugChannels());
    EXPECT_FALSE(marokin.VariableCntCalibrationMode());
    EXPECT_FALSE(marokin.NotificationEnabled()) << "no start notices over the procedure window";
    // The flag is read a second way here. The checks above ask the application object, this one
    // asks the stored setting, and the two have to agree while the run is prepared.
    EXPECT_TRUE(GlobalSetting(QStringLiteral("CalibrationMode")));
    EXPECT_TRUE(MarokinStartedByProcedure());
    // Comparing the whole list proves that the hook ran exactly once. Its argument is the
    // uncalibrated flag, which is false for a check.
    EXPECT_EQ(device->BeforePrepareProjectCalls, QList<bool>{false});

    EXPECT_EQ(BoardCommands(BoardEchoId), 1);
    EXPECT_EQ(BoardCommands(BoardGetSerialId), 1);
    EXPECT_EQ(FDevices.TestBoard()->SerialNumber(), QStringLiteral("D00042"));
    EXPECT_NE(std::find(Sleeps().begin(), Sleeps().end(), 500), Sleeps().end()) << "the board settles before its info";
    EXPECT_EQ(FirstMarokinModule(*device).TemperatureReads, std::vector<TTemperatureType>{ttBeforeCalibration});

    // An assertion, because the checks below describe the state after a successful end and would
    // mean little without one.
    ASSERT_TRUE(device->EndProcedure());
    EXPECT_FALSE(MarokinStartedByProcedure());
    EXPECT_TRUE(FHost->RunningApps().empty()) << "the application is closed";
    EXPECT_FALSE(marokin.CalibrationMode());
    // This flag runs opposite to the calibration flags: it is off during the run and on again for
    // normal use.
    EXPECT_TRUE(marokin.KVIAdapters());
    EXPECT_FALSE(GlobalSetting(QStringLiteral("CalibrationMode"))) << "written back for normal use";
    // The count has been running since the preparation, so the check asks for at least one reset
    // and not for an exact number.
    EXPECT_GE(BoardCommands(BoardHardwareResetId), 1) << "the board is reset";
    // The list grows over the run, so this also checks the order: one reading before the
    // calibration, then one after it.
    EXPECT_EQ(FirstMarokinModule(*device).TemperatureReads,
              (std::vector<TTemperatureType>{ttBeforeCalibration, ttAfterCalibration}));
    EXPECT_TRUE(FDialogs.isEmpty());
}

// The uncalibrated flag and the variable-counter flag are decided independently of each other, so
// the rows vary the inputs of both. Each row runs a full preparation and end, and both flags are
// checked at both points.
TEST_F(MarokinDeviceStation, TheCalibrationFlagsFollowTheStepTheSpecialCheckAndTheModules)
{
    // The rows fit two rules. Uncalibrated is true for an adjustment, unless the device always
    // needs calibration, and for the special check scGainOverSamplerateUncalibrated.
    // VariableCounters is true for an adjustment with a VTC module. The last row separates them:
    // AlwaysCalibrated turns the first flag off and leaves the second on.
    const struct {
        const char* Name;
        TCalibrationStep Step;
        core::TSpecialCheck SpecialCheck;
        bool AlwaysCalibrated;
        QStringList Modules; // by short index
        bool Uncalibrated;
        bool VariableCounters;
    } cases[] = {
        {"adjustment with a VTC module", csAdjustment, core::scDisabled, false, {"AI", "VTC"}, true, true},
        {"adjustment", csAdjustment, core::scDisabled, false, {"AI"}, true, false},
        {"check with a VTC module", csCheck, core::scDisabled, false, {"VTC"}, false, false},
        {"uncalibrated gain over sample rate", csCheck, core::scGainOverSamplerateUncalibrated, false, {"AI"}, true,
         false},
        {"gain over sample rate", csCheck, core::scGainOverSamplerate, false, {"AI"}, false, false},
        {"adjustment of a device that always needs calibration", csAdjustment, core::scDisabled, true, {"VTC"}, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written in every row, also with scDisabled, so the special check of an earlier row does
        // not carry over into the next one.
        FOptions.SetSpecialCheck(c.SpecialCheck);
        auto device = MakeDevice(c.Step, c.Modules);
        // Must be set before PrepareProcedure, which is where the flags are worked out.
        device->AlwaysCalibrated = c.AlwaysCalibrated;
        ASSERT_TRUE(device->PrepareProcedure()) << device->ErrorStr().toStdString();
        const daq::TMarokin& marokin = FDevices.Marokin();
        EXPECT_EQ(marokin.UncalibratedMode(), c.Uncalibrated);
        EXPECT_EQ(GlobalSetting(QStringLiteral("Uncalibrated")), c.Uncalibrated) << "as the project was prepared";
        EXPECT_EQ(marokin.VariableCntCalibrationMode(), c.VariableCounters);
        // The hook receives the same value that ends up in the application object and in the
        // stored setting.
        EXPECT_EQ(device->BeforePrepareProjectCalls, QList<bool>{c.Uncalibrated});
        ASSERT_TRUE(device->EndProcedure());
        EXPECT_FALSE(marokin.UncalibratedMode());
        EXPECT_FALSE(GlobalSetting(QStringLiteral("Uncalibrated")));
        // The first row ends with this flag true and the second expects false after its
        // preparation, so the flag has to be cleared again in between. Code that only switches it
        // on would fail the second row.
        EXPECT_EQ(marokin.VariableCntCalibrationMode(), c.VariableCounters) << "the end leaves it";
    }
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('\n')).toStdString();
}

// This failure takes another way out than the ones in the next test: the user sees a dialog,
// PrepareProcedure returns false and the error list stays empty. A caller that looks only at the
// list would miss it.
TEST_F(MarokinDeviceStation, AProjectThatCannotBePreparedIsShownAndNotListed)
{
    auto device = MakeDevice(csCheck);
    // Replaces the project name before the preparation reads it. No such project exists in the
    // station's folder, so the run fails before the application is started.
    device->Project = QStringLiteral("Missing.vzp");
    EXPECT_FALSE(device->PrepareProcedure());
    EXPECT_TRUE(device->ErrorList().isEmpty());
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("Failed to prepare project.")});
    // The recorded details pin the kind of dialog: an error with a single OK button and no default
    // button.
    EXPECT_EQ(FDialogDetails, QStringList{QStringLiteral("type=%1 buttons=%2 default=%3")
                                              .arg(int(core::mtError))
                                              .arg(core::MsgDlgButtonsToMask({core::mbOK}))
                                              .arg(core::mrNone)});
    EXPECT_TRUE(FHost->RunningApps().empty()) << "not started";

    // The end writes the settings for normal use through the same project, and says so too.
    EXPECT_FALSE(device->EndProcedure());
    // FDialogs was not cleared, so two means one dialog from the preparation and one from the end.
    EXPECT_EQ(FDialogs.size(), 2);
    // The first temperature was read although the project failed. The reading after the
    // calibration is missing, because the end did not get through.
    EXPECT_EQ(FirstMarokinModule(*device).TemperatureReads, std::vector<TTemperatureType>{ttBeforeCalibration});
}

// Every row breaks one step, expects exactly one text in the error list, and then expects
// EndProcedure to succeed all the same. A caller can therefore end a run whose preparation failed
// at one of these steps.
TEST_F(MarokinDeviceStation, EachFailedPreparationStepLeavesItsTextInTheErrorList)
{
    // Taken from the program itself, so the expected text stays right when the minimum version is
    // raised.
    const QString minimum = core::TVersionInformation::GetMinMarokinSupportedVersion();
    // Arrange sets up the fault on the simulated host or board. The two board rows fail at
    // different points: a silent board is not recognized at all, while the port that fails on the
    // info command lets the recognition pass first.
    const struct {
        const char* Name;
        std::function<void()> Arrange;
        QString Error;
    } cases[] = {
        {"start", [this] { FHost->SetCreateAppFailure(0x80004005u); },
         QStringLiteral("Marokin did not start successfully for the calibration procedure to continue.")},
        {"running version",
         [this] {
             // Installs an application that reports an older interface version. It can still be
             // started, so the refusal comes from checking the running version and not from the
             // start.
             station::TSimMarokinVersion old;
             old.ComVersion = 1;
             FHost->Install(FDir.path() + QStringLiteral("/Marokin"), old);
         },
         QStringLiteral("Running version of Marokin is not compatible.\r\nThis version of Velmora requires Marokin ") +
             minimum + QStringLiteral(" or newer.")},
        {"silent board", [this] { FBoard.SetSilent(true); },
         QStringLiteral("Test board not recognized")},
        {"board port failing during the info", [this] { FBoardPortFailsOnInfo = true; },
         QStringLiteral("Test board did not answer to info command.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fault has to be in place before the device is prepared, since one PrepareProcedure
        // call walks through all the steps.
        c.Arrange();
        auto device = MakeDevice(csCheck);
        EXPECT_FALSE(device->PrepareProcedure());
        EXPECT_EQ(device->ErrorList(), QStringList{c.Error});
        EXPECT_TRUE(device->EndProcedure());
        // Holds for the rows that got the application running as well: the end closes it although
        // the preparation stopped halfway.
        EXPECT_TRUE(FHost->RunningApps().empty());

        // All four faults are undone after each row, whichever one was set, because the host and
        // the board are shared by the rows. Installing again without a version replaces the old
        // one from the second row.
        FHost->SetCreateAppFailure(std::nullopt);
        FHost->Install(FDir.path() + QStringLiteral("/Marokin"));
        FBoard.SetSilent(false);
        FBoardPortFailsOnInfo = false;
    }
}

// The project is written before the application starts, so a failed start leaves calibration
// settings stored with nothing running. The end then has to restore the settings without touching
// an application that does not exist.
TEST_F(MarokinDeviceStation, EndingAfterAFailedStartStopsNoAcquisitionButWritesTheSettingsBack)
{
    FHost->SetCreateAppFailure(0x80004005u);
    auto device = MakeDevice(csAdjustment);
    ASSERT_FALSE(device->PrepareProcedure());
    EXPECT_FALSE(MarokinStartedByProcedure());
    EXPECT_TRUE(GlobalSetting(QStringLiteral("CalibrationMode"))) << "the project was prepared before the start";
    // Drops whatever the failed start showed, so the check below sees only dialogs from the end.
    FDialogs.clear();

    // Declared outside the macro to keep the result of the call. It starts as false, so an
    // exception fails the next expectation as well.
    bool ended = false;
    EXPECT_NO_THROW(ended = device->EndProcedure());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('\n')).toStdString();
    // The log would hold this entry if a stop had been tried, so its absence shows that the end
    // skipped the acquisition.
    EXPECT_FALSE(ProcedureLogText().contains(QStringLiteral("TMarokin.Stop:")));
    EXPECT_FALSE(GlobalSetting(QStringLiteral("CalibrationMode")));
    // The run was an adjustment, which normally stores this flag as true, so it has to be written
    // back along with the calibration mode.
    EXPECT_FALSE(GlobalSetting(QStringLiteral("Uncalibrated")));
    // The second temperature is read even though nothing was measured. After a project that cannot
    // be prepared it is not.
    EXPECT_EQ(FirstMarokinModule(*device).TemperatureReads,
              (std::vector<TTemperatureType>{ttBeforeCalibration, ttAfterCalibration}));
}

// The rows vary the mode, the serial number and whether the info is answered. The preparation
// succeeds in all of them, so an odd serial number leads to a question and not to a failed run.
TEST_F(MarokinDeviceStation, TheBoardSerialNumberIsExaminedOnlyInInternalMode)
{
    // The serial number appears as hexadecimal digits: 0x1234 reads as 1234, and 0xD00042 reads as
    // D00042, which is how it comes to start with D.
    const QString question = QStringLiteral("Read invalid serial number from VO-REZ test board: 1234");
    // Answers are used up one per dialog, and without one the dialog takes its default, Ignore. In
    // the last row Retry reads the same number again and asks again, then Ignore ends it, which
    // makes two dialogs and two reads.
    const struct {
        const char* Name;
        bool InternalMode;
        std::uint64_t Serial;
        bool InfoAnswered;
        QList<core::TModalResult> Answers;
        QStringList Dialogs;
        int InfoReads;
    } cases[] = {
        {"internal mode off", false, 0x1234, true, {}, {}, 1},
        {"serial starting with D", true, 0xD00042, true, {}, {}, 1},
        {"info not answered: no serial", true, 0x1234, false, {}, {}, 0}, // withheld before the board sees it
        {"other serial, ignored by default", true, 0x1234, true, {}, {question}, 1},
        {"other serial, read again and ignored", true, 0x1234, true, {core::mrRetry, core::mrIgnore},
         {question, question}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetInternalModeEnabled(c.InternalMode);
        FBoard.SetIdentity(c.Serial, 0x01040000, 0x0302);
        // When the info is dropped there is no serial number to examine, so no question follows
        // and the preparation still succeeds. A port that fails during the info command does end
        // the preparation, as an earlier test shows.
        FBoardDropsInfo = !c.InfoAnswered;
        FAnswers = c.Answers;
        FDialogs.clear();
        FDialogDetails.clear();
        // The recorders are cleared in every row, so the dialog list and the command count below
        // belong to this row alone.
        FBoard.ClearReceivedCommands();
        auto device = MakeDevice(csCheck);
        EXPECT_TRUE(device->PrepareProcedure()) << device->ErrorStr().toStdString();
        EXPECT_EQ(FDialogs, c.Dialogs);
        // The loop body does not run in rows without a dialog. In the others each dialog must be a
        // warning with Retry and Ignore, and Ignore as the default.
        for (const QString& details : FDialogDetails)
            EXPECT_EQ(details, QStringLiteral("type=%1 buttons=%2 default=%3")
                                   .arg(int(core::mtWarning))
                                   .arg(core::MsgDlgButtonsToMask({core::mbRetry, core::mbIgnore}))
                                   .arg(core::mrIgnore));
        EXPECT_EQ(BoardCommands(BoardGetSerialId), c.InfoReads);
        EXPECT_TRUE(device->EndProcedure());
    }
}

// Calls the step directly, without running a group, so that what it does to the application, the
// unit, the board and the waits can be seen on its own.
TEST_F(MarokinDeviceStation, BeforeEveryGroupTheAcquisitionStopsTheFanIsSetAndTheBoardIsReset)
{
    FOptions.SetUncertaintyCalculationLoggingEnabled(true);
    // Two modules, so the uncertainty log has to give each its own entry with its own index.
    auto device = MakeDevice(csCheck, {"M1", "M2"});
    ASSERT_TRUE(device->PrepareProcedure());
    const station::TSimulatedMarokinPtr app = FHost->App();
    ASSERT_TRUE(app);
    // The fan setting depends on the group: 0 for the noise floor and 50 for the analog inputs.
    const struct {
        TTestGroupType Group;
        QString Fan;
    } cases[] = {{tgNoiseFloor, QStringLiteral("fan 0")}, {tgAI, QStringLiteral("fan 50")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(TestGroupTypeToString(c.Group).toStdString());
        // Calls, journal and board commands are emptied, so the checks below see the effect of one
        // call. The preparation has already left entries of its own in them.
        app->ClearCalls();
        FUnit->Journal.clear();
        FBoard.ClearReceivedCommands();
        // The recorded sleeps are not cleared, so their count marks where this step begins.
        const std::size_t sleepsBefore = Sleeps().size();
        device->BeforePrepareTestGroupModules(c.Group);
        EXPECT_EQ(FUnit->Journal, QStringList{c.Fan});
        const QStringList calls = app->Calls();
        // Looks for the stop among the calls instead of comparing the whole list, so the step may
        // make other calls too.
        EXPECT_TRUE(calls.contains(QStringLiteral("IApp.StopAcquisition")));
        EXPECT_TRUE(app->InSetupMode());
        EXPECT_EQ(BoardCommands(BoardHardwareResetId), 1);
        const std::vector<std::int64_t> sleeps = Sleeps();
        // Searches from the mark onward. A 100 ms wait from the preparation or from the previous
        // group would otherwise satisfy the check.
        EXPECT_NE(std::find(sleeps.begin() + std::ptrdiff_t(sleepsBefore), sleeps.end(), 100), sleeps.end());
    }
    FLogging->UncertaintyLog().EndLog(); // written out
    // Read only after the log has ended. The line breaks around each expected block make it match
    // whole lines with their indentation.
    const QString uncertainty = proceduretests::ReadProcedureTestFile(FLogging->UncertaintyLog().FileName());
    EXPECT_TRUE(uncertainty.contains(QStringLiteral("\r\n  Device=Fake rack\r\n  SerialNumber=R1234\r\n")))
        << uncertainty.toStdString();
    EXPECT_TRUE(uncertainty.contains(QStringLiteral("\r\n  Module=M1\r\n  Index=0\r\n  SerialNumber=87654321\r\n")));
    // Both fake modules report the same serial number, so the name and the index are what tell the
    // entries apart.
    EXPECT_TRUE(uncertainty.contains(QStringLiteral("\r\n  Module=M2\r\n  Index=1\r\n  SerialNumber=87654321\r\n")));
    EXPECT_TRUE(device->EndProcedure());
}

// Nothing here calls PrepareProcedure or EndProcedure; the procedure does both on its own thread.
// The test only supplies the device and looks at what is left afterwards.
TEST_F(MarokinDeviceStation, AWholeRunStartsTheApplicationOnTheProcedureThreadAndClosesIt)
{
    // A default thread id stands for no thread. That makes the two checks below separate
    // statements: the callback did run, and it ran on another thread than this one.
    std::thread::id createdOn;
    FHost->SetOnAppCreated([this, &createdOn](station::TSimulatedMarokin& AApp) {
        createdOn = std::this_thread::get_id();
        // The application and its CAN ports exist only from this moment, so the board has to be
        // attached here and not before the run.
        FBoard.AttachTo(*AApp.CANPortList().at(0));
    });
    auto device = MakeDevice(csCheck);
    // One short test gives the run something to perform. It is added before the procedure gets the
    // device.
    TTEDSTest& teds = FirstMarokinModule(*device).AddTest(std::make_unique<TTEDSTest>());
    auto procedure = core::TThreadEx::Create<TTestProcedure>(true);
    // The procedure gets a plain pointer. The device is declared first and therefore destroyed
    // last, so it outlives the procedure.
    procedure->SetTestDevice(device.get());
    procedure->SetDisableReportGeneration(true);
    RunToEnd(*procedure);

    EXPECT_EQ(procedure->ErrorString(), QString());
    EXPECT_NE(createdOn, std::thread::id());
    EXPECT_NE(createdOn, std::this_thread::get_id());
    // The test is done and failed, while the procedure's own error text stays empty: a bad
    // measurement result is not a procedure error.
    EXPECT_EQ(teds.TestStatus(), tsDone);
    EXPECT_EQ(teds.TestResult(), trFail); // the station's input has no TEDS memory
    EXPECT_TRUE(FHost->RunningApps().empty());
    EXPECT_TRUE(Unhandled().isEmpty());
}

// The hooks are called in pairs for each step, as a filter test would pass through them, and the
// board mode, the acquisition and the waits are read in between.
TEST_F(MarokinDeviceStation, TheHighPassHooksDriveBoardAcquisitionAndWaitsStepByStep)
{
    auto device = MakeDevice(csCheck);
    ASSERT_TRUE(device->PrepareProcedure());
    const station::TSimulatedMarokinPtr app = FHost->App();
    ASSERT_TRUE(app);
    // Removes the simulated start delay, so the waits come from the hooks and not from a slow
    // application.
    app->SetAcquisitionStartDelayMs(0);
    instruments::TDuvEziTestBoard& board = *FDevices.TestBoard();
    // Returns the waits above 100 ms that one step added. A hook that polls twice for 100 ms and
    // then waits 2000 ms gives {2000}. A wait of 100 ms or less in a hook would stay unseen here.
    const auto waitsOf = [this](const std::function<void()>& AStep) {
        const std::size_t before = Sleeps().size();
        AStep();
        const std::vector<std::int64_t> sleeps = Sleeps();
        std::vector<std::int64_t> waits;
        // The acquisition polls in steps of 100 ms; the hooks' own waits are longer.
        for (auto sleep = sleeps.begin() + std::ptrdiff_t(before); sleep != sleeps.end(); ++sleep)
            if (*sleep > 100)
                waits.push_back(*sleep);
        return waits;
    };

    // Above 10 Hz the attenuation of a sine: the channel is set up, then measured after 2 s.
    THPFilterTest attenuation;
    attenuation.WithFilterFrequency(100);
    attenuation.WithSampleRate(5000).WithTestBoardMode(instruments::tbmAIHV);
    // The decay delay is set here although this branch should not use it: the expected wait is
    // 2000 and not 3210.
    attenuation.WithInputVoltage(2).WithDecayDelayTime(3210);
    // The first hook only sets up, leaving the application in setup mode. The acquisition starts
    // in the second.
    device->BeforePrepareHPFilterTest(attenuation, 0);
    EXPECT_EQ(board.GetMode(), instruments::tbmAIHV);
    EXPECT_TRUE(app->InSetupMode());
    EXPECT_DOUBLE_EQ(app->AcquisitionSampleRate(), 5000.0);
    EXPECT_EQ(waitsOf([&] { device->AfterPrepareHPFilterTest(attenuation, 0); }), std::vector<std::int64_t>{2000});
    EXPECT_TRUE(app->AcquisitionRunning());

    // Below 10 Hz the decay of a step over four steps.
    const struct {
        const char* Name;
        std::function<std::unique_ptr<THPFilterTest>()> Make;
        bool CustomCompensation;
        std::vector<std::int64_t> Step0Waits;
    } cases[] = {
        {"plain", [] { return std::make_unique<THPFilterTest>(); }, false, {}},
        {"custom compensation", [] { return std::make_unique<THPFilterTest>(); }, true, {3210}},
        {"charge", [] { return std::make_unique<TChargeHPFilterTest>(); }, false, {2000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<THPFilterTest> decay = c.Make();
        decay->WithFilterFrequency(0.5);
        decay->WithSampleRate(200).WithTestBoardMode(instruments::tbmAI);
        decay->WithInputVoltage(3).WithDecayDelayTime(3210).WithCustomCompensation(c.CustomCompensation, 1, 1);
        // Cleared first, so the mode checked after the hook was set by the hook and is not left
        // over from the previous case.
        board.SetMode(instruments::tbmNone);
        device->BeforePrepareHPFilterTest(*decay, 0);
        EXPECT_EQ(board.GetMode(), instruments::tbmAI);
        EXPECT_DOUBLE_EQ(app->AcquisitionSampleRate(), 200.0);
        EXPECT_EQ(waitsOf([&] { device->AfterPrepareHPFilterTest(*decay, 0); }), c.Step0Waits);
        EXPECT_TRUE(app->AcquisitionRunning());
        device->BeforePrepareHPFilterTest(*decay, 1);
        device->AfterPrepareHPFilterTest(*decay, 1);
        EXPECT_EQ(board.GetMode(), instruments::tbmNone) << "the board's state reset";
        // Step 1 has reset the board, so step 2 must set the mode again before it waits for the
        // decay.
        device->BeforePrepareHPFilterTest(*decay, 2);
        EXPECT_EQ(board.GetMode(), instruments::tbmAI);
        EXPECT_EQ(waitsOf([&] { device->AfterPrepareHPFilterTest(*decay, 2); }), std::vector<std::int64_t>{3210});
        // The last step leaves the measurement by going back to setup mode.
        device->BeforePrepareHPFilterTest(*decay, 3);
        EXPECT_TRUE(app->InSetupMode());
    }
    EXPECT_TRUE(device->EndProcedure());
}

// ---- The device's plain services

class MarokinDeviceServices : public proceduretests::ProcedureOptionsFixture {
protected:
    // Declared before the device, which takes its pointer. Members are destroyed in reverse order,
    // so the unit also outlives the device.
    std::unique_ptr<proceduretests::TMarokinFakeUnit> FUnit = proceduretests::MakeMarokinFakeUnit();
    TFakeMarokinDevice FDevice{FUnit.get()};
};

// A module is listed only if it asks for the terminator and also has a test of that kind. Modules
// B and C each miss one of the two conditions.
TEST_F(MarokinDeviceServices, TerminatorListsNameTheBoardChannelsOfModulesThatNeedThem)
{
    // Two channels starting at board index 2. The list counts from one, so they appear as Channel
    // 3 and Channel 4.
    TFakeMarokinModule& needing = FDevice.AddMarokinModule(QStringLiteral("A"), 2, 2);
    needing.NoiseFloorTerminator = true;
    needing.AddTest(std::make_unique<TNoiseFloorTest>());
    TFakeMarokinModule& withoutTests = FDevice.AddMarokinModule(QStringLiteral("B"), 1, 5);
    withoutTests.NoiseFloorTerminator = true;
    withoutTests.FilterTerminator = true;
    TFakeMarokinModule& notNeeding = FDevice.AddMarokinModule(QStringLiteral("C"), 1, 6);
    notNeeding.AddTest(std::make_unique<TNoiseFloorTest>());
    TFakeMarokinModule& filters = FDevice.AddMarokinModule(QStringLiteral("D"), 1, 0);
    filters.FilterTerminator = true;
    filters.AddTest(std::make_unique<THPFilterTest>());
    FDevice.PrepareDevice(csCheck);

    // Each name ends with a line break, the last one too.
    EXPECT_EQ(FDevice.GetNoiseFloorTerminatorChannels(), QStringLiteral("Channel 3\r\nChannel 4\r\n"));
    EXPECT_EQ(FDevice.GetFilterTerminatorChannels(), QStringLiteral("Channel 1\r\n"));
}

TEST_F(MarokinDeviceServices, TheCalibratorIsGroundedUnlessAnEnabledModuleObjects)
{
    EXPECT_TRUE(FDevice.GetNeedsGroundedCalibrator()) << "no enabled module";
    FDevice.AddMarokinModule(QStringLiteral("A"));
    TFakeMarokinModule& floating = FDevice.AddMarokinModule(QStringLiteral("B"));
    FDevice.PrepareDevice(csCheck);
    // Changed after PrepareDevice, in both directions, so the answer must be worked out at each
    // call and not kept from the preparation. One objecting module is enough.
    floating.Grounded = false;
    EXPECT_FALSE(FDevice.GetNeedsGroundedCalibrator());
    floating.Grounded = true;
    EXPECT_TRUE(FDevice.GetNeedsGroundedCalibrator());
}

TEST_F(MarokinDeviceServices, AReferenceValueReachesThatPointOfEveryAnalogInputTest)
{
    TFakeMarokinModule& first = FDevice.AddMarokinModule(QStringLiteral("A"));
    TFakeMarokinModule& second = FDevice.AddMarokinModule(QStringLiteral("B"));
    TAITest& ai = first.AddAITest(0, 1000, 0, 0.9);
    TAIHVTest& hv = second.AddAIHVTest(3, 1000, 0, 0.5);
    TNoiseFloorTest& other = second.AddTest(std::make_unique<TNoiseFloorTest>());
    // The first argument is the index of the point within the group, counted from zero. The value
    // occurs nowhere else in the test.
    FDevice.SetAIReferenceValue(1, -7.25);
    EXPECT_DOUBLE_EQ(ai.MeasGroup().SingleMeasurements.at(1).Reference, -7.25);
    EXPECT_DOUBLE_EQ(hv.MeasGroup().SingleMeasurements.at(1).Reference, -7.25) << "descendants too";
    EXPECT_DOUBLE_EQ(ai.MeasGroup().SingleMeasurements.at(0).Reference, 9.0) << "only that point";
    EXPECT_EQ(other.TestStatus(), tsWaiting);
    // Three points have the indexes 0 to 2, so 3 is the first one outside, and it must be refused
    // rather than skipped.
    EXPECT_THROW(FDevice.SetAIReferenceValue(3, 1.0), core::ERangeError) << "a standard group has three points";
}

TEST_F(MarokinDeviceServices, AllModulesFinishedOnlyWhenEveryEnabledModuleIs)
{
    // Without modules there is nothing left to finish, so the answer is true.
    EXPECT_TRUE(FDevice.AllModulesFinished());
    TFakeMarokinModule& module = FDevice.AddMarokinModule(QStringLiteral("A"));
    TAITest& test = module.AddAITest(0, 1000, 0, 0.9);
    FDevice.PrepareDevice(csCheck);
    EXPECT_FALSE(FDevice.AllModulesFinished());
    test.FinishTest(true);
    EXPECT_TRUE(FDevice.AllModulesFinished());
}

// Both methods return an index: AddOnce that of the new or already present entry, Replace that of
// the changed entry or -1.
TEST(TMarokinSampleRateList, AddOnceKeepsOneEntryPerRateAndReplaceOnlyChangesAPresentOne)
{
    TSampleRateList rates;
    EXPECT_EQ(rates.AddOnce(1000), 0);
    EXPECT_EQ(rates.AddOnce(20000), 1);
    EXPECT_EQ(rates.AddOnce(1000), 0);
    EXPECT_EQ(rates.Count(), 2);
    // The rate to replace is absent. The next check shows that nothing was added in its place.
    EXPECT_EQ(rates.Replace(500, 100), -1);
    EXPECT_EQ(std::vector<std::int32_t>(rates.begin(), rates.end()), (std::vector<std::int32_t>{1000, 20000}));
    // The new rate takes over the position of the old one, so indexes held elsewhere keep pointing
    // at the same entry.
    EXPECT_EQ(rates.Replace(20000, 50000), 1);
    EXPECT_EQ(std::vector<std::int32_t>(rates.begin(), rates.end()), (std::vector<std::int32_t>{1000, 50000}));
    EXPECT_THROW(rates.Items(2), core::ERangeError);
}

// The first row sets both numbers, so it shows which one wins. In the second the system serial is
// empty and the device serial takes its place.
TEST(TMarokinInterfaceSlaveTestDevice, TheSerialNumberIsTheSlavesSystemSerialElseItsDeviceSerial)
{
    const struct {
        QString System;
        QString Device;
        QString Expected;
    } cases[] = {{"SYS42", "DEV7", "SYS42"}, {"", "DEV7", "DEV7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        // A local class that supplies the two default names, which the serial number does not
        // depend on.
        class TSlaveDevice : public TMarokinInterfaceSlaveTestDevice {
        public:
            using TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;
            QString GetDefaultProject() const override { return {}; }
            QString GetDefaultSetup() const override { return {}; }
        } device(nullptr);
        devices::TKVDaqInterfaceSlave slave(nullptr);
        slave.SetDeviceSysSerialNumber(c.System);
        slave.SetDeviceSerialNumber(c.Device);
        // A visible starting value, so the next check proves that the call clears the argument
        // when there is no slave and does not just leave it alone.
        QString serial = QStringLiteral("unchanged");
        device.GetDeviceSerialNumber(serial);
        EXPECT_EQ(serial, QString()) << "without a slave";
        device.SetInterfaceSlave(&slave);
        device.GetDeviceSerialNumber(serial);
        EXPECT_EQ(serial, c.Expected);
    }
}

} // namespace
} // namespace velmora::procedure
