// The procedure thread on a scripted device: the order of events of a good check, the channel
// prompts of several passes, every way the test part fails or stops with its text and what still
// runs (the safe state after an exception), the report phase of checks and adjustments with its
// failures, and custom fields on an unattended station.
#include "procedure/CalProcedureUnit.h"

#include "core/logs/RemoteServerLink.h"
#include "daq/MarokinUnit.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureThreadFixture;
using proceduretests::ReadProcedureTestFile;
using proceduretests::TFakeModule;
using proceduretests::ThreadMark;
using proceduretests::TProcedureDevice;

// Events from the scripted device and from the handlers below land in one list, the fixture's
// FEvents, so a test can compare the order across both sources. FDevice holds a reference to that
// list. This works because the list belongs to the base class, which is built before FDevice and
// destroyed after it.
class TestProcedure : public ProcedureThreadFixture {
protected:
    // A procedure of FDevice whose window events are recorded.
    core::TThreadExPtr<TTestProcedure> MakeProcedure(TProcedureDevice& ADevice)
    {
        auto procedure = core::TThreadEx::Create<TTestProcedure>(true);
        procedure->SetTestDevice(&ADevice);
        ADevice.HookWindowEvents();
        // ThreadMark() is evaluated inside the handler, so the text records the thread the handler
        // ran on. The expected lists append the mark taken on the test's own thread, so a handler
        // called from the procedure thread would not match.
        procedure->SetOnProcedureStep([this](TTestProcedure* ASender) {
            FEvents << QStringLiteral("OnProcedureStep status=%1").arg(int(ASender->ProcedureStatus())) + ThreadMark();
        });
        // The status is read while the handler runs. The lists expect 2 here and the tests find
        // cpsDone afterwards, so the status has to be final before this event is raised.
        procedure->SetOnProcedureEnded([this](TTestProcedure* ASender) {
            FEvents << QStringLiteral("OnProcedureEnded status=%1").arg(int(ASender->ProcedureStatus())) + ThreadMark();
        });
        // Unlike the other window events, the expected lists hold OnPlaySound without a mark, so
        // this handler must not run on the test's thread.
        procedure->SetOnPlaySound([this](TTestProcedure*) { FEvents << QStringLiteral("OnPlaySound") + ThreadMark(); });
        // The window asks the operator and confirms at once.
        procedure->SetOnUserFoundLeftInput([this](TTestProcedure* ASender) {
            // The wait flag is recorded before it is cleared, so "wait=1" shows that the procedure
            // had set it before asking. The two strings are stored first and the flag is cleared
            // last, so they are in place once the wait ends.
            FEvents << QStringLiteral("OnUserFoundLeftInput wait=%1").arg(int(ASender->WaitForUser())) + ThreadMark();
            ASender->SetFoundLeftString(QStringLiteral("As-found"));
            ASender->SetUserComment(QStringLiteral("Lid scratched"));
            ASender->SetWaitForUser(false);
        });
        return procedure;
    }
    void AddCustomFields()
    {
        // One field of each kind. "last unit" stands for a value left from an earlier device: it
        // must not survive into the next run, neither as the text offered in the dialog nor in the
        // stored value. The predefined "Room 2" has to stay.
        FOptions.CustomFields().AddField(QStringLiteral("Operator"), QStringLiteral("last unit"), core::cfBeforeCalibration);
        FOptions.CustomFields().AddField(QStringLiteral("Lab"), QStringLiteral("Room 2"), core::cfPredefined);
        FOptions.CustomFields().AddField(QStringLiteral("Seal"), QStringLiteral("last unit"), core::cfAfterCalibration);
    }
    QStringList FieldValues()
    {
        // Values come back in the order the fields were added, so after AddCustomFields they are
        // Operator, Lab, Seal.
        QStringList values;
        for (int i = 0; i < FOptions.CustomFields().Count(); ++i)
            values << FOptions.CustomFields().Items(i)->Value;
        return values;
    }
    // The events from the end of the test part on.
    QStringList EventsAfter(const QString& AEvent) const { return FEvents.mid(FEvents.indexOf(AEvent) + 1); }

    TProcedureDevice FDevice{FEvents};
};

TEST_F(TestProcedure, AGoodCheckRaisesItsEventsInOrderAndWritesAFullReport)
{
    AddCustomFields();
    TFakeModule& m1 = FDevice.AddFakeModule(QStringLiteral("M1"), 1, 0);
    TFakeModule& m2 = FDevice.AddFakeModule(QStringLiteral("M2"), 1, 1);
    // The two modules sit on board channels 0 and 1, so tests A and B fit into a single pass. That
    // is why the list below has one OnProcedureStep and no connection dialog is expected.
    m1.AddFakeTest(tgAI, 0, QStringLiteral("A")).SetupKey = 1;
    m2.AddFakeTest(tgAI, 0, QStringLiteral("B")).SetupKey = 1;
    FDevice.PrepareDevice(csCheck);
    auto procedure = MakeProcedure(FDevice);
    // With the upload on, the expected events read "WriteReport 1" and "UpdateUnderWarrantyFlag
    // 1". The report phase test leaves this setting alone and expects 0 in both places.
    procedure->SetUploadToDatabase(true);
    EXPECT_EQ(procedure->ProcedureStatus(), cpsNotStarted);
    RunToEnd(*procedure);

    // "CustomFields Operator=" has nothing after the equals sign although the field was added with
    // "last unit": the old value is gone before the dialog opens. The fields asked before
    // calibration come ahead of the first step, those asked after it follow EndProcedure and
    // precede the report.
    const QStringList expected = {
        "PrepareProcedure",
        "CustomFields Operator=" + ThreadMark(),
        "OnProcedureStep status=1" + ThreadMark(),
        "OnTestsPrepared",
        "OnTestFinished A",
        "OnTestFinished B",
        "OnTestsFinished",
        "EndProcedure",
        "OnPlaySound",
        "CustomFields Seal=" + ThreadMark(),
        "OnUserFoundLeftInput wait=1" + ThreadMark(),
        "WriteReport 1" + ThreadMark(),
        "FixCalibrationDate",
        "UpdateUnderWarrantyFlag 1",
        "OnProcedureEnded status=2" + ThreadMark(),
    };
    // An empty mark would make marked and unmarked events look the same, and the comparison below
    // would no longer tell which thread an event came from.
    ASSERT_FALSE(ThreadMark().isEmpty());
    EXPECT_EQ(FEvents, expected);
    EXPECT_TRUE(procedure->ErrorString().isEmpty());
    EXPECT_EQ(procedure->ProcedureStatus(), cpsDone);
    EXPECT_TRUE(procedure->ProcedureFinishedHelper());
    EXPECT_TRUE(procedure->IsFullReport());
    // The operator's input reaches every module; the predefined field is never asked.
    EXPECT_EQ(m2.FoundLeftString(), QStringLiteral("As-found"));
    EXPECT_EQ(m1.UserComment(), QStringLiteral("Lid scratched"));
    EXPECT_EQ(FieldValues(), (QStringList{"Operator entered", "Room 2", "Seal entered"}));
    EXPECT_GE(FUserInterface.FrontCount, 2);
    EXPECT_TRUE(FProfiler.IsFinished());
    // "RunningTime=" is how the profiler's log summary begins, so finding it shows that the
    // summary was written to the procedure log.
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("RunningTime=")));
    EXPECT_TRUE(FDialogs.isEmpty());
}

TEST_F(TestProcedure, OnlySeveralPassesAskToConnectTheChannelsOfEachPass)
{
    struct TCase {
        const char* Name;
        std::int32_t SecondBoardChannel; // the same board channel as M1 makes a second pass
        QStringList Prompts;
    };
    // With board channels 0 and 1 both modules can stay connected together, so nothing is asked.
    // With 0 and 0 they compete for one channel: M1 and M2 take turns, and a prompt comes before
    // each of the two passes.
    const TCase cases[] = {
        {"OnePass", 1, {}},
        {"TwoPasses", 0, {"Connect channels: \r\nChannel 1 (M1)", "Connect channels: \r\nChannel 1 (M2)"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // These lists belong to the fixture and outlive a case. Without clearing, the second case
        // would also count the events and dialogs of the first.
        FEvents.clear();
        FDialogs.clear();
        FDialogDetails.clear();
        // A new device per case keeps pass counters and test states from carrying over. It is
        // declared before the procedure that points to it, so it is destroyed after the procedure
        // pointer.
        TProcedureDevice device(FEvents);
        device.AddFakeModule(QStringLiteral("M1"), 1, 0).AddFakeTest(tgAI, 0, QStringLiteral("A"));
        device.AddFakeModule(QStringLiteral("M2"), 1, c.SecondBoardChannel).AddFakeTest(tgAI, 0, QStringLiteral("B"));
        device.PrepareDevice(csAdjustment);
        auto procedure = MakeProcedure(device);
        RunToEnd(*procedure);

        EXPECT_EQ(FDialogs, c.Prompts);
        // A confirmation with OK (mask bit 2), OK as the default and the alarm sound.
        for (const QString& details : FDialogDetails)
            EXPECT_EQ(details, QStringLiteral("type=3 buttons=4 default=1 sound=5"));
        // One step event per pass: no prompts means a single pass and 1 event, two prompts mean
        // two passes and 2 events.
        EXPECT_EQ(FEvents.filter(QStringLiteral("OnProcedureStep")).size(), c.Prompts.isEmpty() ? 1 : 2);
        EXPECT_EQ(FEvents.filter(QStringLiteral("OnTestFinished")), (QStringList{"OnTestFinished A", "OnTestFinished B"}));
        EXPECT_TRUE(procedure->ErrorString().isEmpty());
    }
}

TEST_F(TestProcedure, AFailedOrStoppedTestPartEndsWithItsTextAndWritesNoReport)
{
    struct TCase {
        const char* Name;
        // Arrange runs when the device is prepared and the procedure exists, but before the run
        // starts, so it may change either of them.
        std::function<void(TProcedureDevice&, TTestProcedure&)> Arrange;
        QString Error;
        QStringList Events;
    };
    const QString ui = ThreadMark();
    // The lists are complete, so they also show what must not happen. A failed preparation or a
    // stop goes through EndProcedure, while an exception leads to EnterSafeState instead.
    // OnProcedureEnded comes last in all of them, and no list contains WriteReport.
    const TCase cases[] = {
        {"PreparationFails",
         [](TProcedureDevice& ADevice, TTestProcedure&) { ADevice.Prepared = false; },
         "Procedure failed: \r\nUnknown error",
         {"PrepareProcedure", "EndProcedure", "OnProcedureEnded status=2" + ui}},
        {"ProgramExceptionInATest",
         [](TProcedureDevice& ADevice, TTestProcedure&) {
             // Module 0 is M1, which holds test A. The exception leaves its test unfinished, so
             // the list has no "OnTestFinished A" and the second pass is not reached.
             static_cast<TFakeModule&>(*ADevice.Modules()[0]).OnPerform = [](TFakeModule&) {
                 throw core::Exception(QStringLiteral("Calibrator did not answer"));
             };
         },
         "Procedure error: \r\nCalibrator did not answer",
         {"PrepareProcedure", "OnProcedureStep status=1" + ui, "OnTestsPrepared", "EnterSafeState",
          "OnProcedureEnded status=2" + ui}},
        {"StandardExceptionInATest",
         [](TProcedureDevice& ADevice, TTestProcedure&) {
             // std::length_error is not a core::Exception, yet its what() text has to reach
             // ErrorString with the same prefix and the same safe state.
             static_cast<TFakeModule&>(*ADevice.Modules()[0]).OnPerform = [](TFakeModule&) {
                 throw std::length_error("vector too long");
             };
         },
         "Procedure error: \r\nvector too long",
         {"PrepareProcedure", "OnProcedureStep status=1" + ui, "OnTestsPrepared", "EnterSafeState",
          "OnProcedureEnded status=2" + ui}},
        {"CustomFieldsDialogFailsBeforeTheTests",
         [this](TProcedureDevice&, TTestProcedure&) {
             FOptions.CustomFields().AddField(QStringLiteral("Operator"), QString(), core::cfBeforeCalibration);
             // The dialog is recorded before it fails, so its event is in the list. The failure
             // comes before the first step, hence no OnProcedureStep, but the safe state is still
             // entered.
             FUserInterface.Error = QStringLiteral("Grid has no columns");
         },
         "Procedure error: \r\nGrid has no columns",
         {"PrepareProcedure", "CustomFields Operator=" + ui, "EnterSafeState", "OnProcedureEnded status=2" + ui}},
        {"StopInTheFirstOfTwoPasses",
         [](TProcedureDevice& ADevice, TTestProcedure& AProcedure) {
             // The capture refers to the procedure itself, which lives until the end of the loop
             // body and so outlasts the run. The stop is requested while A is being performed: A
             // still finishes, B does not start, and the error text stays empty.
             static_cast<TFakeModule&>(*ADevice.Modules()[0]).OnPerform = [&AProcedure](TFakeModule&) {
                 AProcedure.SetUserStop(true);
             };
         },
         QString(),
         {"PrepareProcedure", "OnProcedureStep status=1" + ui, "OnTestsPrepared", "OnTestFinished A",
          "OnTestsFinished", "EndProcedure", "OnProcedureEnded status=2" + ui}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FEvents.clear();
        // The case with the failing dialog adds a field and sets an error. Left in place, both
        // would make the stop case after it fail in the dialog.
        FOptions.CustomFields().Clear();
        FUserInterface.Error.clear();
        TProcedureDevice device(FEvents);
        // Two modules on one board channel: two passes.
        TFakeModule& first = device.AddFakeModule(QStringLiteral("M1"), 1, 0);
        TFakeModule& second = device.AddFakeModule(QStringLiteral("M2"), 1, 0);
        first.AddFakeTest(tgAI, 0, QStringLiteral("A"));
        second.AddFakeTest(tgAI, 0, QStringLiteral("B"));
        device.PrepareDevice(csCheck);
        auto procedure = MakeProcedure(device);
        c.Arrange(device, *procedure);
        RunToEnd(*procedure);

        EXPECT_EQ(procedure->ErrorString(), c.Error);
        EXPECT_EQ(FEvents, c.Events);
        EXPECT_EQ(procedure->ProcedureStatus(), cpsDone);
        // Exceptions thrown in a test or a dialog must end up in ErrorString and not escape from
        // the procedure.
        EXPECT_TRUE(Unhandled().isEmpty());
        if (QString(c.Name) == QLatin1String("StopInTheFirstOfTwoPasses")) {
            EXPECT_EQ(first.CurrentPass(), 1); // one IncreasePass, the second pass never started
            EXPECT_EQ(second.Tests()[0]->TestStatus(), tsWaiting);
        }
    }
}

TEST_F(TestProcedure, TheReportPhaseOfChecksAndAdjustments)
{
    struct TCase {
        const char* Name;
        TCalibrationStep Step;
        std::function<void(TProcedureDevice&, TTestProcedure&)> Arrange;
        QString Error;
        // The events after EndProcedure, before OnProcedureEnded.
        QStringList Events;
    };
    const QString ui = ThreadMark();
    const auto noArrange = [](TProcedureDevice&, TTestProcedure&) {};
    // Checks ask for fields and the found/left text and then update the date; adjustments skip all
    // of that and write to the device after the report. A failed report does not hold back
    // AdjustDevice, and its error text is kept.
    const TCase cases[] = {
        {"FullCheck", csCheck, noArrange, QString(),
         {"OnPlaySound", "CustomFields Seal=" + ui, "OnUserFoundLeftInput wait=1" + ui, "WriteReport 0" + ui,
          "FixCalibrationDate", "UpdateUnderWarrantyFlag 0"}},
        // The device has tests of the group that is left out: the calibration date stays.
        {"CheckWithoutOneOfItsGroups", csCheck,
         [](TProcedureDevice&, TTestProcedure& AProcedure) {
             AProcedure.SetTestGroupEnabled(tgAO, false);
         },
         QString(), {"OnPlaySound", "CustomFields Seal=" + ui, "OnUserFoundLeftInput wait=1" + ui, "WriteReport 0" + ui}},
        {"CheckWithoutDateUpdate", csCheck,
         [](TProcedureDevice&, TTestProcedure& AProcedure) { AProcedure.SetUpdateCalDate(false); },
         QString(), {"OnPlaySound", "CustomFields Seal=" + ui, "OnUserFoundLeftInput wait=1" + ui, "WriteReport 0" + ui}},
        {"CheckWithoutReports", csCheck,
         [](TProcedureDevice&, TTestProcedure& AProcedure) {
             // Switching reports off removes more than WriteReport: the field dialog, the
             // found/left question and the date update go with it, and just the sound remains.
             AProcedure.SetDisableReportGeneration(true);
         },
         QString(), {"OnPlaySound"}},
        {"CheckWithoutFoundLeftInput", csCheck,
         [](TProcedureDevice&, TTestProcedure& AProcedure) { AProcedure.SetOnUserFoundLeftInput({}); },
         QString(), {"OnPlaySound", "CustomFields Seal=" + ui, "WriteReport 0" + ui, "FixCalibrationDate",
                     "UpdateUnderWarrantyFlag 0"}},
        {"Adjustment", csAdjustment, noArrange, QString(), {"OnPlaySound", "WriteReport 0" + ui, "AdjustDevice"}},
        {"ReportFailsInAnAdjustment", csAdjustment,
         [](TProcedureDevice& ADevice, TTestProcedure&) { ADevice.ReportError = "Disk full"; },
         "Report generation failed: Disk full", {"OnPlaySound", "WriteReport 0" + ui, "AdjustDevice"}},
        {"AfterFieldsFailInACheck", csCheck,
         [this](TProcedureDevice&, TTestProcedure&) {
             // The dialog comes first in the report phase, so its failure also prevents the
             // question, the report and the date update. The text gets the report prefix, not the
             // "Procedure error" one.
             FUserInterface.Error = QStringLiteral("Grid has no columns");
         },
         "Report generation failed: Grid has no columns", {"OnPlaySound", "CustomFields Seal=" + ui}},
        {"AdjustmentWriteFails", csAdjustment,
         [](TProcedureDevice& ADevice, TTestProcedure&) {
             // By the time the device write fails, the report has already been written. This error
             // has a prefix of its own.
             ADevice.AdjustError = "EEPROM write failed";
         },
         "Device adjustment failed: EEPROM write failed", {"OnPlaySound", "WriteReport 0" + ui, "AdjustDevice"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FEvents.clear();
        FOptions.CustomFields().Clear();
        FOptions.CustomFields().AddField(QStringLiteral("Seal"), QString(), core::cfAfterCalibration);
        FUserInterface.Error.clear();
        TProcedureDevice device(FEvents);
        TFakeModule& module = device.AddFakeModule(QStringLiteral("M"), 2);
        module.AddFakeTest(tgAI, 0, QStringLiteral("A"));
        // A second group in the same module lets a case leave out tgAO while A in tgAI still runs.
        TSingleTest& output = module.AddFakeTest(tgAO, 1, QStringLiteral("B"));
        device.PrepareDevice(c.Step);
        auto procedure = MakeProcedure(device);
        c.Arrange(device, *procedure);
        // Read after Arrange, because a case may have switched the group off. The value decides
        // the three expectations at the end: with the group on, B is done, 1 test is counted and
        // the report is full; with it off, B is waiting, the count is 0 and the report is not
        // full.
        const bool outputEnabled = procedure->TestGroupEnabled(tgAO);
        RunToEnd(*procedure);

        EXPECT_EQ(procedure->ErrorString(), c.Error);
        // If EndProcedure were absent, indexOf would give -1 and EventsAfter would return the
        // whole list, so the comparison below would fail instead of passing by accident. The list
        // must not be empty when takeLast removes the closing event.
        QStringList reportPhase = EventsAfter(QStringLiteral("EndProcedure"));
        ASSERT_FALSE(reportPhase.isEmpty());
        EXPECT_EQ(reportPhase.takeLast(), "OnProcedureEnded status=2" + ui);
        EXPECT_EQ(reportPhase, c.Events);
        // A group left out is never run and counts no tests.
        EXPECT_EQ(output.TestStatus(), outputEnabled ? tsDone : tsWaiting);
        EXPECT_EQ(procedure->NumOfTests(tgAO), outputEnabled ? 1 : 0);
        EXPECT_EQ(procedure->IsFullReport(), outputEnabled);
    }
}

TEST_F(TestProcedure, AnUnattendedStationShowsNoCustomFieldsAndLogsTheirNames)
{
    class TRemoteMessages : public core::IRemoteServerMessages {
    public:
        void SetLastErrorMessage(const QString&) override {}
        void SetLastInformationMessage(const QString&) override {}
        void SetLastWarningMessage(const QString&) override {}
    } messages;
    // The link is a plain pointer to a local object, so it has to be reset before the test
    // returns.
    core::SetRemoteServer(&messages);
    // The automation log must be enabled and started before the run, since its file is read back
    // at the end.
    FLogging->AutomationModeLog().SetEnabled(true);
    FLogging->AutomationModeLog().StartLog(QString());
    FOptions.SetAutomationModeEnabled(true);
    AddCustomFields();
    FDevice.AddFakeModule(QStringLiteral("M")).AddFakeTest(tgAI, 0, QStringLiteral("A"));
    FDevice.PrepareDevice(csCheck);
    auto procedure = MakeProcedure(FDevice);
    procedure->SetOnUserFoundLeftInput({}); // no procedure window on a remote run
    RunToEnd(*procedure);
    core::SetRemoteServer(nullptr);

    EXPECT_TRUE(FEvents.filter(QStringLiteral("CustomFields")).isEmpty());
    EXPECT_FALSE(FEvents.filter(QStringLiteral("WriteReport")).isEmpty());
    // The "last unit" values are emptied even though nobody is asked, so an earlier device's
    // entries do not pass into this run. The predefined value stays.
    EXPECT_EQ(FieldValues(), (QStringList{"", "Room 2", ""}));
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("Custom fields not asked in automation mode: Operator")));
    const QString automationLog = ReadProcedureTestFile(FLogging->AutomationModeLog().FileName());
    EXPECT_TRUE(automationLog.contains(QStringLiteral("Custom fields not asked in automation mode: Operator")));
    EXPECT_TRUE(automationLog.contains(QStringLiteral("Custom fields not asked in automation mode: Seal")));
}

TEST_F(TestProcedure, TheFoundLeftAlertPlaysOnTheUserInterfaceThreadBeforeTheQuestion)
{
    // The program's player may be used on the user interface thread only.
    class TThreadOfSounds : public core::ISoundPlayer {
    public:
        explicit TThreadOfSounds(QStringList& AEvents) : FEvents(AEvents) {}
        void Play(const QString& AFileName) override
        {
            // Just the file name is recorded, because the folder is a temporary one whose path
            // differs between runs.
            FEvents << QStringLiteral("Play ") + QFileInfo(AFileName).fileName() + ThreadMark();
        }

    private:
        QStringList& FEvents;
    } player(FEvents);
    // An empty file is enough: the recording player notes the name and does not open it.
    QFile alert(FDir.filePath(QStringLiteral("Alert1.wav")));
    ASSERT_TRUE(alert.open(QIODevice::WriteOnly));
    alert.close();
    const QString previousFolder = core::SoundFolder();
    core::SetSoundFolder(FDir.path());
    // The player and the sound folder are global settings. The earlier ones are kept and put back
    // after the run, before the local player is destroyed.
    core::ISoundPlayer* previousPlayer = core::InstallSoundPlayer(&player);
    FDevice.AddFakeModule(QStringLiteral("M")).AddFakeTest(tgAI, 0, QStringLiteral("A"));
    FDevice.PrepareDevice(csCheck);
    auto procedure = MakeProcedure(FDevice);
    RunToEnd(*procedure);
    core::InstallSoundPlayer(previousPlayer);
    core::SetSoundFolder(previousFolder);

    // The anchor matters: without it "Play" would also match the OnPlaySound event. The filter
    // keeps the order, so the comparison shows the alert before the question, both on the test's
    // thread.
    const QStringList asked = FEvents.filter(QRegularExpression(QStringLiteral("^(Play|OnUserFoundLeftInput)")));
    EXPECT_EQ(asked, (QStringList{"Play Alert1.wav" + ThreadMark(), "OnUserFoundLeftInput wait=1" + ThreadMark()}));
}

TEST_F(TestProcedure, TheSafeStateGivesTheDAQApplicationItsSettingsForNormalUse)
{
    daq::TMarokin& marokin = FDevices.Marokin();
    // All three settings start at the opposite of what is expected below, so the checks can pass
    // only if EnterSafeState changes them.
    marokin.SetCalibrationMode(true);
    marokin.SetUncalibratedMode(true);
    marokin.SetKVIAdapters(false);
    // No procedure is run here, so the test starts the log itself; the failure message is looked
    // for in it afterwards.
    FLogging->ProcedureLog().StartLog(QStringLiteral("SafeState"));
    FDevice.AddFakeModule(QStringLiteral("M"));
    FDevice.PrepareDevice(csAdjustment);
    FDevice.EnterSafeState();

    EXPECT_FALSE(marokin.CalibrationMode());
    EXPECT_FALSE(marokin.UncalibratedMode());
    EXPECT_TRUE(marokin.KVIAdapters());
    // No project was prepared in this run: the failure is logged and the step goes on.
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("DAQ application settings failed")));
}

} // namespace
} // namespace velmora::procedure
