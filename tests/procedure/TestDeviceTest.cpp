// The test-device engine and its services: preparing a run, passes on shared board channels, the
// order of hooks and module calls in a step, further steps, stops, the IO-control failures of a
// step, progress, the operator checks, the group details and the remote current-test reply.
#include "procedure/CommonTestDeviceUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace velmora::procedure {
namespace {

using proceduretests::MakeFakeAITest;
using proceduretests::ProcedureOptionsFixture;
using proceduretests::TFakeDevice;
using proceduretests::TFakeModule;
using proceduretests::TFakeTest;

// A simulated standard instrument set behind the DAQ wrapper, an open procedure log, a dialog hook
// that records every question and gives the scripted answer, and a journal of hooks and calls.
class TestDevice : public ProcedureOptionsFixture {
protected:
    // The base fixture runs first because it prepares the options that are changed here. Logging
    // is installed before the procedure log starts, and simulation is on before a test body
    // touches the instruments. What is installed here reaches beyond the fixture: the instrument
    // set, the log and the dialog hook point at its members, so each needs its counterpart in
    // TearDown.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FOptions.SetSimulationEnabled(true);
        instruments::SetStandardExternalDevices(&FDevices);
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("EngineTest"));
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            // The question is recorded before it is answered, so a test can count the dialogs and
            // compare their text whatever the answer was.
            FDialogs.append(AMessage);
            // mrNone means that no answer is scripted: the hook then returns the default the
            // caller offered, as if the operator had simply confirmed. With mrAbort in FAnswer,
            // every question gets Abort until the test changes it.
            return FAnswer == core::mrNone ? ADefault : FAnswer;
        });
    }
    // The dialog hook captures this, and the log and the instrument set are members, so all three
    // are detached while the fixture still exists. Otherwise a later test could reach destroyed
    // objects through them. The base fixture is torn down last, the reverse of SetUp.
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        core::SetLogging(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }
    // Reads the log file again on each call, so entries written since the previous call are seen.
    // A file that cannot be opened gives an empty string, which lets a check for an expected entry
    // fail.
    QString ProcedureLogText() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The "test" element of a current-test reply, on one line.
    QString CurrentTestReply(const TTestDevice& ADevice) const
    {
        // The reply starts as a bare response with code 0, and GetCurrentTestInfo fills in the
        // part below response/data/test. Only that node is saved. Line ends are then removed and
        // everything before the test element is cut off, so the expected texts can be written as
        // one string.
        core::TXMLSetup reply;
        EXPECT_TRUE(reply.LoadFromString(
            QStringLiteral("<Robot><Velmora><request/><response><code>0</code></response></Velmora></Robot>"), false));
        ADevice.GetCurrentTestInfo(reply);
        QString text;
        reply.SaveToString(text, false, reply.GetNode(QStringLiteral("Velmora/response/data/test"), false));
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        return text.mid(text.indexOf(QStringLiteral("<test")));
    }

    // The order of these members matters. The program folder takes its path from FDir, so the
    // directory must be created first and removed last. FDevice holds a pointer to FJournal and is
    // declared after it, so the journal outlives the device during destruction.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    instruments::TStandardExternalDevices FDevices;
    QStringList FJournal;
    QStringList FDialogs;
    core::TModalResult FAnswer = core::mrNone;
    TFakeDevice FDevice{&FJournal};
};

// Preparation clears an old stop request, passes the calibration step to the device, its supported
// modules and their tests, and gives the test its tolerance factor of 1.0. An unsupported module
// stays in the enabled list but is not prepared: B writes nothing to the journal and keeps csNone.
// Code that walks the enabled modules can therefore meet unprepared ones.
TEST_F(TestDevice, PrepareDeviceEnablesAndPreparesTheSupportedModules)
{
    TFakeModule& supported = FDevice.AddFakeModule(QStringLiteral("A"));
    TFakeModule& old = FDevice.AddFakeModule(QStringLiteral("B"));
    old.Supported = false;
    TFakeTest& test = supported.AddFakeTest(tgAI, 0, QStringLiteral("T"));
    FDevice.SetUserStop(true);
    FDevice.PrepareDevice(csAdjustment);

    EXPECT_FALSE(FDevice.UserStop());
    EXPECT_EQ(FDevice.CalibrationStep(), csAdjustment);
    EXPECT_EQ(FJournal, QStringList{QStringLiteral("A PrepareAdjustment")});
    EXPECT_EQ(FDevice.EnabledModules(), (std::vector<TDeviceModule*>{&supported, &old}));
    EXPECT_EQ(test.CalibrationStep(), csAdjustment);
    EXPECT_EQ(supported.GainLimitTests, std::set<const TSingleTest*>{&test});
    EXPECT_EQ(test.ToleranceFactors, std::vector<double>{1.0});
    EXPECT_EQ(supported.CalibrationStep(), csAdjustment);
    EXPECT_EQ(old.CalibrationStep(), csNone);

    // The base device cannot get ready and says so.
    EXPECT_FALSE(FDevice.PrepareProcedure());
    // With an empty error list ErrorStr falls back to a fixed text, so a failed preparation never
    // shows an empty message. With entries, they are joined by CR LF in the order they were added.
    EXPECT_EQ(FDevice.ErrorStr(), QStringLiteral("Unknown error"));
    FDevice.ErrorList() << QStringLiteral("No DAQ application") << QStringLiteral("No board");
    EXPECT_EQ(FDevice.ErrorStr(), QStringLiteral("No DAQ application\r\nNo board"));
}

// A pass may use a board channel for one module only. M1 and M2 both sit on the first board
// channel, so they get pass indexes 0 and 1 and InitPasses returns 2. M3 has no board channel
// (-1), cannot collide with anything and stays in pass 0.
TEST_F(TestDevice, ModulesOnOneBoardChannelAreMeasuredInSuccessivePasses)
{
    TFakeModule& first = FDevice.AddFakeModule(QStringLiteral("M1"));
    TFakeModule& second = FDevice.AddFakeModule(QStringLiteral("M2"));
    TFakeModule& unwired = FDevice.AddFakeModule(QStringLiteral("M3"), 1, -1);
    TFakeTest& firstTest = first.AddFakeTest(tgAI, 0, QStringLiteral("T1"));
    TFakeTest& secondTest = second.AddFakeTest(tgAI, 0, QStringLiteral("T2"));
    firstTest.SetupKey = secondTest.SetupKey = 1; // they could share a step, but not a pass
    FDevice.PrepareDevice(csCheck);
    ASSERT_EQ(FDevice.InitPasses(), 2);
    EXPECT_EQ(secondTest.MultiPassIndex(), 1);
    EXPECT_EQ(unwired.ModuleChannels()[0]->PassIndex(), 0);

    // M3 is listed as Channel 1 although its board channel is -1, so the number shown is not the
    // board's.
    EXPECT_EQ(FDevice.CurrentPassModulesString(), QStringLiteral("Channel 1 (M1)\r\nChannel 1 (M3)"));
    FDevice.PerformTestGroup(tgAI);
    EXPECT_EQ(firstTest.TestStatus(), tsDone);
    EXPECT_EQ(secondTest.TestStatus(), tsWaiting);
    EXPECT_FALSE(FDevice.HasTestGroup(tgAI)); // waiting tests of later passes do not count
    // The unfinished count looks across all passes, unlike HasTestGroup. T2 belongs to pass 1 and
    // still waits, so the count is 1 while the current pass has nothing left to do.
    EXPECT_EQ(FDevice.NumOfUnfinishedTests(tgAI), 1);

    // Only the pass index moves on here; no module is prepared again. T2 becomes visible to
    // HasTestGroup and is measured by the same call that skipped it before.
    FDevice.IncreasePass();
    EXPECT_EQ(FDevice.CurrentPassModulesString(), QStringLiteral("Channel 1 (M2)"));
    EXPECT_TRUE(FDevice.HasTestGroup(tgAI));
    FDevice.PerformTestGroup(tgAI);
    EXPECT_EQ(secondTest.TestStatus(), tsDone);
    EXPECT_FALSE(FJournal.filter(QStringLiteral("M2 PerformCurrentTest T2")).isEmpty());

    // A module that keeps its own pass indexes.
    TFakeDevice device;
    // A and B share a board channel again, but B's index is fixed at 4 and InitPasses must leave
    // it alone. The number of passes is the highest index plus one, 4 + 1 = 5, even though passes
    // 1 to 3 hold no module. A does not collide with B in pass 0 and stays there.
    TFakeModule& a = device.AddFakeModule(QStringLiteral("A"));
    TFakeModule& b = device.AddFakeModule(QStringLiteral("B"));
    b.SetSkipPassInitialization(true);
    b.ModuleChannels()[0]->SetPassIndex(4);
    a.AddFakeTest(tgAI, 0, QStringLiteral("T"));
    b.AddFakeTest(tgAI, 0, QStringLiteral("T"));
    device.PrepareDevice(csCheck);
    EXPECT_EQ(device.InitPasses(), 5);
    EXPECT_EQ(a.ModuleChannels()[0]->PassIndex(), 0);
}

// M1 and M2 use different board channels and the same SetupKey, so their tests share one pass and
// one step. M3 has only an analog output test: it is prepared with the group but takes no part in
// the step. The expected list fixes the whole order, in which all modules finish one phase before
// the next phase begins.
TEST_F(TestDevice, OneStepCallsHooksOnceAndEveryModuleWithATest)
{
    TFakeModule& m1 = FDevice.AddFakeModule(QStringLiteral("M1"), 1, 0);
    TFakeModule& m2 = FDevice.AddFakeModule(QStringLiteral("M2"), 1, 1);
    TFakeModule& idle = FDevice.AddFakeModule(QStringLiteral("M3"), 1, 2);
    m1.AddFakeTest(tgAI, 0, QStringLiteral("A")).SetupKey = 1;
    m2.AddFakeTest(tgAI, 0, QStringLiteral("B")).SetupKey = 1;
    idle.AddFakeTest(tgAO, 0, QStringLiteral("C"));
    int prepared = 0;
    int finished = 0;
    FDevice.SetOnTestsPrepared([&prepared](TTestDevice*) { ++prepared; });
    FDevice.SetOnTestsFinished([&finished](TTestDevice*) { ++finished; });
    FDevice.PrepareDevice(csCheck);
    FDevice.InitPasses();
    // Preparing the device also writes to the journal, so it is emptied here to leave only the
    // entries of the group run.
    FJournal.clear();

    FDevice.PrepareTestGroup(tgAI);
    FDevice.PerformTestGroup(tgAI);
    FDevice.FinishTestGroup();
    const QStringList expected = {
        "BeforePrepareTestGroupModules",
        "M1 PrepareTestGroup",
        "M2 PrepareTestGroup",
        "M3 PrepareTestGroup",
        "AfterPrepareTestGroupModules",
        "BeforeStartCurrentTest A 0",
        "BeforePrepareCurrentTest A 0",
        "M1 PrepareCurrentTest A",
        "M2 PrepareCurrentTest B",
        "AfterPrepareCurrentTest A 0",
        "M1 PerformCurrentTest A",
        "M2 PerformCurrentTest B",
        "AfterPerformCurrentTest A 0",
        "M1 FinishCurrentTest A",
        "M2 FinishCurrentTest B",
        "AfterFinishCurrentTest A 0",
        "AfterFinishTestGroupModules",
    };
    // The device hooks run once per step and name one example test, here A of the first module,
    // followed by the step number. The module entries name each module's own test. The last entry
    // comes from FinishTestGroup, not from PerformTestGroup.
    EXPECT_EQ(FJournal, expected);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(FDevice.CurGroupType(), tgAI);
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("Test=A Step=0")));
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("GroupType=Analog IN")));

    // A group without tests raises nothing.
    FJournal.clear();
    // With no test in the group, not even the prepared and finished events are raised, so both
    // counters stay at 1.
    FDevice.PerformTestGroup(tgBridge);
    EXPECT_TRUE(FJournal.isEmpty());
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(finished, 1);
}

// M1's test is still waiting after step 0, so the engine adds a step for it instead of starting a
// new set. The prepared event therefore comes once, although M1 measures twice. M2 is done after
// step 0 and must not be measured again.
TEST_F(TestDevice, AModuleThatNeedsAnotherStepGetsItWithinTheSameSet)
{
    TFakeModule& m1 = FDevice.AddFakeModule(QStringLiteral("M1"), 1, 0);
    TFakeModule& m2 = FDevice.AddFakeModule(QStringLiteral("M2"), 1, 1);
    m1.AddFakeTest(tgAI, 0, QStringLiteral("A")).SetupKey = 1;
    m2.AddFakeTest(tgAI, 0, QStringLiteral("B")).SetupKey = 1;
    m1.NeedsSecondStep = true;
    int prepared = 0;
    FDevice.SetOnTestsPrepared([&prepared](TTestDevice*) { ++prepared; });
    FDevice.PrepareDevice(csCheck);
    FDevice.InitPasses();
    FJournal.clear();
    FDevice.PerformTestGroup(tgAI);

    EXPECT_EQ(prepared, 1);
    // Both modules measure in step 0; in step 1 only the module whose test still waits.
    EXPECT_EQ(FJournal.filter(QStringLiteral("PerformCurrentTest")),
              (QStringList{"M1 PerformCurrentTest A", "M2 PerformCurrentTest B", "AfterPerformCurrentTest A 0",
                           "M1 PerformCurrentTest A", "AfterPerformCurrentTest A 1"}));
    EXPECT_TRUE(m1.AllTestsFinished());
    EXPECT_TRUE(m2.AllTestsFinished());
}

// The stop is requested once step 0 is prepared. The engine does not break off there: it still
// performs and finishes A, so the module is not left halfway through a step, and it raises the
// finished event. It only refuses to start another step, which leaves B as the one unfinished
// test.
TEST_F(TestDevice, AStopDuringAStepEndsTheSetAfterTheStep)
{
    TFakeModule& module = FDevice.AddFakeModule(QStringLiteral("M"), 2);
    module.AddFakeTest(tgAI, 0, QStringLiteral("A"));
    module.AddFakeTest(tgAI, 1, QStringLiteral("B"));
    int finished = 0;
    FDevice.SetOnTestsFinished([&finished](TTestDevice*) { ++finished; });
    FDevice.OnAfterPrepare = [](TFakeDevice& ADevice) { ADevice.SetUserStop(true); };
    FDevice.PrepareDevice(csCheck);
    FDevice.InitPasses();
    FJournal.clear();
    FDevice.PerformTestGroup(tgAI);

    EXPECT_EQ(FJournal.last(), QStringLiteral("AfterFinishCurrentTest A 0"));
    EXPECT_EQ(FJournal.filter(QStringLiteral("BeforeStartCurrentTest")).size(), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(module.NumOfUnfinishedTests(tgAI), 1);
}

// ClaimsEveryGroup makes the module report a test it cannot hand over. The engine must raise an
// exception here, since otherwise it would go on without a current test.
TEST_F(TestDevice, AModuleWithoutTheTestItReportedEndsTheRun)
{
    TFakeModule& module = FDevice.AddFakeModule(QStringLiteral("M"));
    module.ClaimsEveryGroup = true;
    FDevice.PrepareDevice(csCheck);
    try {
        FDevice.PerformTestGroup(tgAI);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PerformTestGroup error: Module with test was found, but module "
                                              "cannot find \"current test\"!"));
    }
    // The lock is free: a reply from another thread does not wait.
    QString reply;
    // The reply is fetched on a second thread because a lock that its own thread may take again
    // would hide one left held by the exception. If it were still held, the join would not return.
    // The test element is empty because no example test was ever chosen.
    std::thread reader([&] { reply = CurrentTestReply(FDevice); });
    reader.join();
    EXPECT_EQ(reply, QStringLiteral("<test></test>"));
}

// The two tests have different setup keys and therefore run in two steps, and OnPerform leaves a
// failure text in the DAQ wrapper during each of them. The text set before the run must not be
// blamed on the first test, so the engine has to drop old failures before it measures.
TEST_F(TestDevice, IOControlFailuresOfAStepAreLoggedAndAskedAboutInInternalMode)
{
    TFakeModule& module = FDevice.AddFakeModule(QStringLiteral("M"));
    module.AddFakeTest(tgAI, 0, QStringLiteral("RangeTest")).SetupKey = 1;
    module.AddFakeTest(tgAI, 0, QStringLiteral("Second")).SetupKey = 2;
    module.OnPerform = [this](TFakeModule&) {
        FDevices.Marokin().SetIOControlErrString(QStringLiteral("SetRange failed on channel 1"));
    };
    FDevices.Marokin().SetIOControlErrString(QStringLiteral("left from before"));
    FDevice.PrepareDevice(csCheck);
    FDevice.InitPasses();

    // Outside internal mode: no question, the run goes on, the failure is in the procedure log.
    FDevice.PerformTestGroup(tgAI);
    EXPECT_TRUE(FDialogs.isEmpty());
    EXPECT_TRUE(module.AllTestsFinished());
    const QString log = ProcedureLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("IO-control errors during test RangeTest: SetRange failed on channel 1")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("left from before")));

    // Internal mode: Abort stops after the step.
    for (const auto& test : module.Tests())
        test->SetTestStatus(tsWaiting);
    // Both tests wait again, so the group can run a second time. The first step fails and raises
    // one question, and Abort becomes a user stop. The second step never starts: 2 tests minus 1
    // done leaves 1 unfinished and a single dialog.
    FOptions.SetInternalModeEnabled(true);
    ASSERT_TRUE(FOptions.InternalModeEnabled());
    FAnswer = core::mrAbort;
    FDevice.PerformTestGroup(tgAI);
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("SetRange failed on channel 1")});
    EXPECT_TRUE(FDevice.UserStop());
    EXPECT_EQ(module.NumOfUnfinishedTests(tgAI), 1);

    // Ignore goes on, but does not take back a stop asked for during the step.
    FDevice.SetUserStop(false);
    // The test left over from the aborted run gives this run its one step and the second dialog.
    // Ignore must not write false into the stop flag, because the operator may have asked for a
    // stop before the question appeared.
    FAnswer = core::mrIgnore;
    FDevice.OnAfterPrepare = [](TFakeDevice& ADevice) { ADevice.SetUserStop(true); };
    FDevice.PerformTestGroup(tgAI);
    EXPECT_EQ(FDialogs.size(), 2);
    EXPECT_TRUE(FDevice.UserStop());
}

// A device without tests counts as complete and passed, which also avoids dividing by zero. A
// failed test counts as finished: A passed, B failed and C waits, so 2 of 3 gives 66.7, shown as
// 67.
TEST_F(TestDevice, ProgressCountsEveryGroup)
{
    TFakeDevice empty;
    EXPECT_EQ(empty.ProgressPercent(), 100);
    EXPECT_TRUE(empty.TestProcedurePassed());

    TFakeModule& module = FDevice.AddFakeModule(QStringLiteral("M"));
    module.AddFakeTest(tgAI, 0, QStringLiteral("A")).FinishTest(true);
    module.AddFakeTest(tgMEMS, 0, QStringLiteral("B")).FinishTest(false);
    module.AddFakeTest(tgTC, 0, QStringLiteral("C"));
    FDevice.PrepareDevice(csCheck);
    EXPECT_EQ(FDevice.ProgressPercent(), 67);
    EXPECT_EQ(FDevice.NumOfTests(tgMEMS), 1);
    EXPECT_TRUE(FDevice.TestProcedureFailed());
    // The verdict is taken from the enabled modules only. Once the list is empty, the failed test
    // B no longer counts and the procedure is passed.
    FDevice.EnabledModules().clear();
    EXPECT_TRUE(FDevice.TestProcedurePassed());

    // Halves round to even: 1 of 8 is 12.5 %.
    TFakeDevice eighths;
    TFakeModule& m = eighths.AddFakeModule(QStringLiteral("M"));
    for (int i = 0; i < 8; ++i)
        m.AddFakeTest(tgAI, 0, QStringLiteral("T"));
    m.Tests()[0]->FinishTest(true);
    eighths.PrepareDevice(csCheck);
    EXPECT_EQ(eighths.ProgressPercent(), 12);
}

// B is taken out of the enabled list after preparation, and the setters then copy the texts only
// to the modules still in it. Texts must therefore be set once the selection of modules is final.
TEST_F(TestDevice, TextsCopyIntoTheEnabledModules)
{
    TFakeModule& enabled = FDevice.AddFakeModule(QStringLiteral("A"));
    TFakeModule& disabled = FDevice.AddFakeModule(QStringLiteral("B"));
    FDevice.PrepareDevice(csCheck);
    FDevice.EnabledModules().pop_back();
    FDevice.SetUserComment(QStringLiteral("ok"));
    FDevice.SetFoundLeftString(QStringLiteral("As found"));
    EXPECT_EQ(enabled.UserComment(), QStringLiteral("ok"));
    EXPECT_EQ(enabled.FoundLeftString(), QStringLiteral("As found"));
    EXPECT_TRUE(disabled.UserComment().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Services

TEST_F(TestDevice, InstrumentNeedsAndSupportedTypes)
{
    EXPECT_TRUE(FDevice.SupportsDuvEziType(instruments::cbtDuvEzi3)); // no enabled modules
    TFakeModule& a = FDevice.AddFakeModule(QStringLiteral("A"));
    TFakeModule& b = FDevice.AddFakeModule(QStringLiteral("B"));
    // One module that needs an instrument is enough for the device to need it. A needs neither
    // board nor calibrator, but B needs both, so both answers are true until B drops the board as
    // well. The charge adapter type likewise comes from B, the only module that was given one.
    a.NeedsBoard = false;
    a.NeedsCalibrator = false;
    b.ChargeAdapter = instruments::catRevision2;
    FDevice.PrepareDevice(csCheck);
    EXPECT_TRUE(FDevice.NeedsDuvEzi());
    EXPECT_TRUE(FDevice.NeedsSigGen());
    EXPECT_FALSE(FDevice.NeedsChromaSigGen());
    EXPECT_EQ(FDevice.NeedsChargeAdapterType(), instruments::catRevision2);
    b.NeedsBoard = false;
    EXPECT_FALSE(FDevice.NeedsDuvEzi());

    // With enabled modules the board type is checked against them, so the type accepted above for
    // an empty device is now refused.
    EXPECT_TRUE(FDevice.SupportsDuvEziType(instruments::cbtDuvEzi2));
    EXPECT_FALSE(FDevice.SupportsDuvEziType(instruments::cbtDuvEzi3));
    EXPECT_TRUE(FDevice.SupportsFlukeSigGenType(instruments::fstUnknown)); // simulation
    // An unknown generator type is accepted only because nothing real is connected in simulation.
    // Outside it the generator must be of a supported type, such as fst5560.
    FOptions.SetSimulationEnabled(false);
    EXPECT_FALSE(FDevice.SupportsFlukeSigGenType(instruments::fstUnknown));
    EXPECT_TRUE(FDevice.SupportsFlukeSigGenType(instruments::fst5560));
}

// The result answers whether the operator wants to stop: false without warnings or after Ignore,
// true after Abort. All warnings go into one question, grouped by module, and B, which has none,
// gets no heading. The device is not prepared here, so the check does not depend on PrepareDevice.
TEST_F(TestDevice, OperatorWarningsOfAllModules)
{
    TFakeModule& a = FDevice.AddFakeModule(QStringLiteral("A"));
    FDevice.AddFakeModule(QStringLiteral("B"));
    TFakeModule& c = FDevice.AddFakeModule(QStringLiteral("C"));
    EXPECT_FALSE(FDevice.DisplayUserWarnings());
    EXPECT_TRUE(FDialogs.isEmpty());

    a.Warnings = QStringList{QStringLiteral("Fan is off"), QStringLiteral("Lid open")};
    c.Warnings = QStringList{QStringLiteral("Old firmware")};
    EXPECT_FALSE(FDevice.DisplayUserWarnings()); // the default answer Ignore goes on
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_EQ(FDialogs[0], QStringLiteral("Module A:\r\nFan is off\r\nLid open\r\r\nModule C:\r\nOld firmware"));
    FAnswer = core::mrAbort;
    EXPECT_TRUE(FDevice.DisplayUserWarnings());
}

// Only modules that need the calibrator are compared. D is not grounded but needs none, so it
// causes no conflict and is missing from the message. An empty result means that the others agree,
// whether all are grounded, as at first, or none is, as at the end.
TEST_F(TestDevice, CalibratorGroundingOfTheModules)
{
    TFakeModule& a = FDevice.AddFakeModule(QStringLiteral("A"));
    TFakeModule& b = FDevice.AddFakeModule(QStringLiteral("B"));
    TFakeModule& c = FDevice.AddFakeModule(QStringLiteral("C"));
    TFakeModule& d = FDevice.AddFakeModule(QStringLiteral("D"));
    d.NeedsCalibrator = false;
    d.Grounded = false;
    FDevice.PrepareDevice(csCheck);
    EXPECT_TRUE(FDevice.CheckGroundedSignalGenerator().isEmpty());

    b.Grounded = false;
    c.Grounded = false;
    EXPECT_EQ(FDevice.CheckGroundedSignalGenerator(),
              QStringLiteral("Modules require different signal generator output setting:\r\n - Grounded: A\r\n"
                             " - Not grounded: B, C\r\n\r\nIt is recommended that those groups of modules are "
                             "connected and calibrated seperately.\r\n"));
    a.Grounded = false;
    EXPECT_TRUE(FDevice.CheckGroundedSignalGenerator().isEmpty());
}

// Without pending changes the check succeeds and asks nothing. Otherwise the changes of all
// modules are put into one question, so the operator accepts or refuses them together. Module
// numbers follow the position in the device, which is why B is Module 2 although A has nothing to
// change. After No, the result is false and nothing is applied.
TEST_F(TestDevice, HardwareVersionChanges)
{
    FDevice.AddFakeModule(QStringLiteral("A"));
    TFakeModule& b = FDevice.AddFakeModule(QStringLiteral("B"));
    TFakeModule& c = FDevice.AddFakeModule(QStringLiteral("C"));
    EXPECT_TRUE(FDevice.CheckSupportedVersion());
    EXPECT_TRUE(FDialogs.isEmpty());

    b.HWChangeText = QStringLiteral("Set HW version 3");
    c.HWChangeText = QStringLiteral("Set HW version 4");
    FAnswer = core::mrNo;
    EXPECT_FALSE(FDevice.CheckSupportedVersion());
    EXPECT_FALSE(b.HWChangesApplied);
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_EQ(FDialogs[0], QStringLiteral("-- Module 2 (B) --\r\nSet HW version 3\r\n\r\n-- Module 3 (C) --\r\n"
                                          "Set HW version 4\r\n\r\nPerform required changes?"));
    FAnswer = core::mrNone; // the default Yes
    EXPECT_TRUE(FDevice.CheckSupportedVersion());
    EXPECT_TRUE(b.HWChangesApplied);
    EXPECT_TRUE(c.HWChangesApplied);
}

// By default only failed tests and warnings are listed, each module under its heading and closed
// by a line of 53 dashes. The failed analog output test belongs to another group and must not
// appear. While no test is finished, the list is empty and has no headings either.
TEST_F(TestDevice, GroupDetailsListTheJudgedTestsOfEveryModule)
{
    TFakeModule& two = FDevice.AddFakeModule(QStringLiteral("M1"), 2);
    TFakeModule& one = FDevice.AddFakeModule(QStringLiteral("M2"), 1, 2);
    two.Serial = QStringLiteral("111");
    one.Serial = QStringLiteral("222");
    TAITest& passed = two.AddTest(MakeFakeAITest(0, 10, 1000));
    TAITest& failed = two.AddTest(MakeFakeAITest(1, 10, 1000));
    TFakeTest& warned = one.AddFakeTest(tgAI, 0, QStringLiteral("Plain"));
    one.AddFakeTest(tgAO, 0, QStringLiteral("OtherGroup")).FinishTest(false);
    FDevice.PrepareDevice(csCheck);
    EXPECT_TRUE(FDevice.GetTestGroupDetails(tgAI).isEmpty());

    passed.FinishTest(12.4);
    failed.FinishTest(150.0);
    warned.FinishTest(false);
    // FinishTest(false) sets the verdict to failed, so the warning has to be set after it.
    warned.SetTestResult(trWarn);
    // Twelve blanks, the percentage in ten places, the verdict in seven.
    const QString indent(12, QLatin1Char(' '));
    const QString ch2 = indent + QStringLiteral("       150 %  FAILED - CH: 2/2 - AITest | SR: 1000, Range: 10V");
    EXPECT_EQ(FDevice.GetTestGroupDetails(tgAI),
              (QStringList{QStringLiteral("M1: M1 (111)"), ch2, QString(53, QLatin1Char('-')),
                           QStringLiteral("M2: M2 (222)"),
                           indent + QStringLiteral("       100 % WARNING - Plain"),
                           QString(53, QLatin1Char('-'))}));

    // Colour by percent shows every judged test, and custom serial numbers name the modules.
    FOptions.SetColorByPercentsEnabled(true);
    // The seven lines expected below are heading, two tests and dashes for M1, then heading, one
    // test and dashes for M2. The passed test now appears too, its 12.4 shown as 12. Only serial
    // number 111 has a custom one.
    FOptions.SetCustomSerialNumbersEnabled(true);
    TCustomSerialNumberProp custom;
    custom.SetCustomSerialNumber(QStringLiteral("CUST-1"));
    CustomSerialNumbers().AddOrSetValue(QStringLiteral("111"), custom);
    const QStringList lines = FDevice.GetTestGroupDetails(tgAI);
    // The dictionary is shared beyond this test. It is cleared before the assertion on the size,
    // because a failed ASSERT leaves the test at once and would carry the entry into later tests.
    CustomSerialNumbers().Clear();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("M1: M1 (CUST-1)"));
    EXPECT_EQ(lines[1],
              indent + QStringLiteral("        12 %  Passed - CH: 1/2 - AITest | SR: 1000, Range: 10V"));
}

// The reply is empty until a set has run, and afterwards it keeps describing that set's example
// test. The high-pass filter is set to -1 and gets no element in the reply, while the low-pass
// filter was not set here and is reported as 0.
TEST_F(TestDevice, CurrentTestReplyDescribesTheExampleOfTheLastSet)
{
    TFakeModule& module = FDevice.AddFakeModule(QStringLiteral("M"));
    TAITest& range = module.AddTest(MakeFakeAITest(0, 10, 1000));
    range.WithMeasurementType(2).WithInputType(1).WithHPFilter(-1).WithBivane(true, true);
    module.AddFakeTest(tgAO, 0, QStringLiteral("Plain"));
    FDevice.PrepareDevice(csCheck);
    EXPECT_EQ(CurrentTestReply(FDevice), QStringLiteral("<test></test>"));

    QString during;
    // The second thread asks for the reply in the middle of a step while the measuring thread
    // waits in join, so the engine must not hold its lock while this hook runs or both would wait
    // forever. The test is prepared but not measured yet, hence WAITING and NONE.
    FDevice.OnAfterPrepare = [&](TFakeDevice& ADevice) {
        std::thread reader([&] { during = CurrentTestReply(ADevice); });
        reader.join();
    };
    range.SetOnTestFinished([](TSingleTest*) {});
    module.OnPerform = [&range](TFakeModule&) { range.StartTest(); };
    FDevice.PerformTestGroup(tgAI);
    EXPECT_EQ(during, QStringLiteral("<test><name>AITest</name><status>WAITING</status><result>NONE</result>"
                                     "<measurement_idx>2</measurement_idx><range>10V</range>"
                                     "<samplerate>1000</samplerate><input_type_idx>1</input_type_idx>"
                                     "<LP_filter_idx>0</LP_filter_idx><bivane>Enabled</bivane></test>"));
    EXPECT_EQ(CurrentTestReply(FDevice),
              QStringLiteral("<test><name>AITest</name><status>DONE</status><result>PASS</result>"
                             "<measurement_idx>2</measurement_idx><range>10V</range>"
                             "<samplerate>1000</samplerate><input_type_idx>1</input_type_idx>"
                             "<LP_filter_idx>0</LP_filter_idx><bivane>Enabled</bivane></test>"));

    // The hook is removed so that the next group runs without it; it also refers to a local
    // variable of this test, while the device belongs to the fixture.
    FDevice.OnAfterPrepare = {};
    // Plain is not a TAITest, so its reply has only name, status and result. The range, sample
    // rate and filter elements of the previous example must not remain.
    FDevice.PerformTestGroup(tgAO);
    EXPECT_EQ(CurrentTestReply(FDevice),
              QStringLiteral("<test><name>Plain</name><status>DONE</status><result>PASS</result></test>"));
}

} // namespace
} // namespace velmora::procedure
