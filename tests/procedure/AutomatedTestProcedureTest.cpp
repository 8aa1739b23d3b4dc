// The remote-controlled run on scripted devices: a check alone, an adjustment followed by a check
// with raw mode switched on the user interface thread and the status kept in progress between
// the parts, a stop in the adjustment and a grounding conflict answered with Abort.
#include "procedure/AutomatedTestProcedureUnit.h"

#include "core/xml/XMLSetupUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "procedure/ProcedureTestUSBUnit.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureThreadFixture;
using proceduretests::TFakeModule;
using proceduretests::ThreadMark;
using proceduretests::TProcedureDevice;

// A USB unit that records the raw-mode switches it gets.
class TRawModeUnit : public proceduretests::TProcedureTestUSBUnit {
public:
    // The callback is stored by value and called directly from SetRawMode, on whatever thread the
    // procedure uses for the switch. That is what lets the log show the thread.
    explicit TRawModeUnit(std::function<void(bool)> AOnRawMode) : FOnRawMode(std::move(AOnRawMode)) {}
    void SetRawMode(bool ARawMode) override { FOnRawMode(ARawMode); }

private:
    std::function<void(bool)> FOnRawMode;
};

// Wires one procedure to a controller with a single recording unit. The devices, the unit and the
// end callback write to the same FEvents list, so one list comparison checks the order of steps
// across all of them.
class AutomatedTestProcedure : public ProcedureThreadFixture {
protected:
    void SetUp() override
    {
        ProcedureThreadFixture::SetUp();
        FOptions.SetAutomationModeEnabled(true);
        FDaq = std::make_unique<devices::TKVDaqControllerInstance>();
        FController = std::make_unique<devices::TUnitUnderTestController>();
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        // The lambda reads FProcedure when it is called, not when it is created. It may therefore
        // be set up before the procedure exists, but must not run before FProcedure is assigned.
        list->Add(devices::TUnitUnderTest::Create<TRawModeUnit>([this](bool ARawMode) {
            FEvents << QStringLiteral("RawMode %1 status=%2").arg(int(ARawMode)).arg(int(FProcedure->GetProcedureStatus()))
                           + ThreadMark();
            if (OnRawMode)
                OnRawMode(ARawMode);
        }));
        FController->SetUUTList(std::move(list));
        FProcedure = core::TThreadEx::Create<TAutomatedTestProcedure>(true);
        FProcedure->SetUUTController(FController.get());
        FProcedure->SetOnEndProcedure([this](TAutomatedTestProcedure* ASender) {
            FEvents << QStringLiteral("OnEndProcedure sender=%1").arg(ASender == nullptr ? "nil" : "set") + ThreadMark();
        });
    }
    void TearDown() override
    {
        // The procedure holds a plain pointer to the controller, so it has to be destroyed before
        // the controller it points to. The base class is torn down last, the reverse of SetUp.
        FProcedure.reset();
        FController.reset();
        FDaq.reset();
        ProcedureThreadFixture::TearDown();
    }

    // The adjustment and the check device of one unit, each with one test, as the main window
    // builds, prepares and binds them.
    void BuildDevices(TCalibrationProcedureType AType)
    {
        auto adjustment = std::make_unique<TProcedureDevice>(FEvents, QStringLiteral("adj"));
        auto check = std::make_unique<TProcedureDevice>(FEvents, QStringLiteral("chk"));
        // These pointers do not own the modules. Moving the device into the procedure moves the
        // ownership and not the object, so they stay usable until the procedure lets go of the
        // device.
        FAdjustmentModule = &adjustment->AddFakeModule(QStringLiteral("M"));
        FAdjustmentModule->AddFakeTest(tgAI, 0, QStringLiteral("AdjTest"));
        FCheckModule = &check->AddFakeModule(QStringLiteral("M"));
        FCheckModule->AddFakeTest(tgAI, 0, QStringLiteral("ChkTest"));
        adjustment->PrepareDevice(csAdjustment);
        check->PrepareDevice(csCheck);
        FProcedure->SetAdjustmentTestDevice(std::move(adjustment));
        FProcedure->SetCheckTestDevice(std::move(check));
        FProcedure->SetCalibrationType(AType);
        // Both parts are initialised last, when the devices are prepared and handed over and the
        // type of the run is known.
        FProcedure->InitAdjustmentProcedure();
        FProcedure->InitCheckProcedure();
    }
    // The name of the current test in the remote reply.
    QString CurrentTestName() const
    {
        core::TXMLSetup reply;
        // The reply needs the response element first, because the test information is added below
        // it.
        EXPECT_TRUE(reply.LoadFromString(
            QStringLiteral("<Robot><Velmora><request/><response><code>0</code></response></Velmora></Robot>"), false));
        FProcedure->GetCurrentTestInfo(reply);
        QString name;
        // The default "none" separates a reply without a test name from one with an empty name.
        reply.ReadString(reply.GetNode(QStringLiteral("Velmora/response/data/test"), false), QStringLiteral("name"), name,
                         QStringLiteral("none"));
        return name;
    }
    // Records, while a test is measured, what the remote server would read.
    void RecordQueriesDuringTests()
    {
        // Runs inside the fake measurement, at the moment a remote query could arrive. It reads
        // the first test of the module, so a module that uses it needs at least one. In the log
        // the percentage of the adjustment comes first, then that of the check.
        const auto record = [this](TFakeModule& AModule) {
            FEvents << QStringLiteral("%1 measured: status=%2 current=%3 percent=%4/%5")
                           .arg(AModule.Tests()[0]->XMLName())
                           .arg(int(FProcedure->GetProcedureStatus()))
                           .arg(CurrentTestName())
                           .arg(FProcedure->GetProcedureStatusPercent(true))
                           .arg(FProcedure->GetProcedureStatusPercent(false));
        };
        FAdjustmentModule->OnPerform = record;
        FCheckModule->OnPerform = record;
    }

    std::unique_ptr<devices::TKVDaqControllerInstance> FDaq;
    std::unique_ptr<devices::TUnitUnderTestController> FController;
    core::TThreadExPtr<TAutomatedTestProcedure> FProcedure;
    TFakeModule* FAdjustmentModule = nullptr;
    TFakeModule* FCheckModule = nullptr;
    std::function<void(bool)> OnRawMode;
};

TEST_F(AutomatedTestProcedure, ACheckAloneRunsOnlyTheCheckPart)
{
    BuildDevices(cptCheck);
    RecordQueriesDuringTests();
    // Set on the procedure as a whole. Both parts receive it, as the last check before the
    // procedure is freed shows for the adjustment that did not run.
    FProcedure->SetUploadToDatabase(true);
    EXPECT_EQ(FProcedure->GetProcedureStatus(), cpsNotStarted);
    // A check alone has no adjustment to wait for, so that part reports 100 percent before the run
    // has even started.
    EXPECT_EQ(FProcedure->GetProcedureStatusPercent(true), 100);
    EXPECT_EQ(FProcedure->GetProcedureStatusPercent(false), 0);
    RunToEnd(*FProcedure);

    // Taken on the thread of the test body. Events that carry the same mark were therefore handed
    // over to this thread, while those without it are logged by the fakes with no mark.
    const QString ui = ThreadMark();
    // Raw mode is switched off even without a preceding adjustment. The 1 behind WriteReport and
    // UpdateUnderWarrantyFlag goes with the upload setting above; the run without it logs 0.
    EXPECT_EQ(FEvents, (QStringList{"RawMode 0 status=1" + ui, "chk PrepareProcedure",
                                    "ChkTest measured: status=1 current=ChkTest percent=100/0", "chk EndProcedure",
                                    "chk WriteReport 1" + ui, "chk FixCalibrationDate", "chk UpdateUnderWarrantyFlag 1",
                                    "OnEndProcedure sender=nil"}));
    EXPECT_EQ(FRemoteStatus.Lines(),
              (QStringList{"Show Check in progress... 1", "Update Check in progress... 1 100",
                           "Update Check in progress... 1 100", "Hide"}));
    EXPECT_EQ(FProcedure->GetProcedureStatus(), cpsDone);
    EXPECT_EQ(FProcedure->AdjustmentTestProcedure().ProcedureStatus(), cpsNotStarted);
    EXPECT_FALSE(FProcedure->GetTestProcedureFailed(false));
    EXPECT_TRUE(FProcedure->AdjustmentTestProcedure().UploadToDatabase());

    // Freeing it does not run the adjustment procedure that never started.
    FProcedure.reset();
    // Destroying the procedure could still have added events, so the log is searched after the
    // reset and not before it.
    EXPECT_TRUE(FEvents.filter(QStringLiteral("adj ")).isEmpty());
    EXPECT_TRUE(Unhandled().isEmpty());
}

TEST_F(AutomatedTestProcedure, AnAdjustmentAndCheckStaysInProgressBetweenItsParts)
{
    BuildDevices(cptAdjustmentAndCheck);
    RecordQueriesDuringTests();
    // Between the parts the progress already tells of the check.
    OnRawMode = [this](bool ARawMode) {
        if (!ARawMode)
            FProcedure->UpdateProgress();
    };
    RunToEnd(*FProcedure);

    const QString ui = ThreadMark();
    // The adjustment is written to the device after its report and before raw mode goes off, so
    // the check measures an adjusted unit. Status 1 at the second switch proves that a remote
    // query between the parts does not see a finished run. The calibration date is fixed by the
    // check part alone.
    EXPECT_EQ(FEvents, (QStringList{"RawMode 1 status=1" + ui,
                                    "adj PrepareProcedure",
                                    "AdjTest measured: status=1 current=AdjTest percent=0/0",
                                    "adj EndProcedure",
                                    "adj WriteReport 0" + ui,
                                    "adj AdjustDevice",
                                    "RawMode 0 status=1" + ui,
                                    "chk PrepareProcedure",
                                    "ChkTest measured: status=1 current=ChkTest percent=100/0",
                                    "chk EndProcedure",
                                    "chk WriteReport 0" + ui,
                                    "chk FixCalibrationDate",
                                    "chk UpdateUnderWarrantyFlag 0",
                                    "OnEndProcedure sender=nil"}));
    // The extra "Update Check in progress... 1 0" comes from the update between the parts. It
    // names the check with 0 percent, not the adjustment that has just ended. A run of the check
    // alone has no such line.
    EXPECT_EQ(FRemoteStatus.Lines(),
              (QStringList{"Show Adjustment in progress... 1", "Update Adjustment in progress... 1 100",
                           "Update Adjustment in progress... 1 100", "Hide", "Show Check in progress... 1",
                           "Update Check in progress... 1 0", "Update Check in progress... 1 100",
                           "Update Check in progress... 1 100", "Hide"}));
    EXPECT_EQ(FProcedure->GetProcedureStatus(), cpsDone);

    // A new selection sets a finished procedure back, so that the server may replace it.
    FProcedure->ResetProcedureStatus();
    EXPECT_EQ(FProcedure->GetProcedureStatus(), cpsNotStarted);
    // The reset reaches the parts as well, not just the status of the whole procedure.
    EXPECT_EQ(FProcedure->CheckTestProcedure().ProcedureStatus(), cpsNotStarted);
}

TEST_F(AutomatedTestProcedure, AStopInTheAdjustmentSkipsTheCheck)
{
    BuildDevices(cptAdjustmentAndCheck);
    // The stop is raised from inside the running measurement, so the adjustment has been prepared
    // and still has to be ended properly.
    FAdjustmentModule->OnPerform = [this](TFakeModule&) { FProcedure->SetUserStop(true); };
    RunToEnd(*FProcedure);

    // EndProcedure still runs after the stop, but the report, AdjustDevice, the switch back from
    // raw mode and the whole check are left out. The end callback comes in any case here, so the
    // caller learns that the run is over.
    EXPECT_EQ(FEvents, (QStringList{"RawMode 1 status=1" + ThreadMark(), "adj PrepareProcedure", "adj EndProcedure",
                                    "OnEndProcedure sender=nil"}));
    // A stop by the user counts as an abort of the calibration, yet the status ends as done and
    // does not remain in progress.
    EXPECT_TRUE(FProcedure->AbortCalibration());
    EXPECT_EQ(FProcedure->GetProcedureStatus(), cpsDone);
    EXPECT_EQ(FProcedure->CheckTestProcedure().ProcedureStatus(), cpsNotStarted);
    EXPECT_EQ(FRemoteStatus.Lines().filter(QStringLiteral("Check")), QStringList());
}

TEST_F(AutomatedTestProcedure, AGroundingConflictAnsweredWithAbortEndsTheRunAtOnce)
{
    auto adjustment = std::make_unique<TProcedureDevice>(FEvents, QStringLiteral("adj"));
    adjustment->AddFakeModule(QStringLiteral("Grounded"), 1, 0);
    // The second module wants the opposite grounding of the first, and that difference raises the
    // question. Both modules belong to one device, so the conflict shows up when the adjustment
    // part is initialised.
    adjustment->AddFakeModule(QStringLiteral("Floating"), 1, 1).Grounded = false;
    adjustment->PrepareDevice(csAdjustment);
    FProcedure->SetAdjustmentTestDevice(std::move(adjustment));
    // The check device has no modules and so cannot raise a conflict of its own.
    FProcedure->SetCheckTestDevice(std::make_unique<TProcedureDevice>(FEvents, QStringLiteral("chk")));
    FProcedure->SetCalibrationType(cptAdjustmentAndCheck);

    FProcedure->InitAdjustmentProcedure(); // the default answer Ignore goes on
    EXPECT_FALSE(FProcedure->AbortCalibration());
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].startsWith(QStringLiteral("Modules require different signal generator output setting:")));
    EXPECT_TRUE(FDialogs[0].endsWith(
        QStringLiteral("\r\n\r\nPress \"Abort\" to cancel calibration or \"Ignore\" to continue anyway.")));
    // A warning with Abort and Ignore (mask bits 4 and 6), Ignore the default.
    EXPECT_EQ(FDialogDetails[0], QStringLiteral("type=0 buttons=80 default=5 sound=0"));

    FAnswer = core::mrAbort;
    // Initialising again repeats the question, this time answered with Abort. The check part is
    // initialised afterwards as usual, and the abort has to survive that call.
    FProcedure->InitAdjustmentProcedure();
    FProcedure->InitCheckProcedure();
    ASSERT_TRUE(FProcedure->AbortCalibration());
    // The thread is started despite the abort, because it must still come to its end and leave a
    // final status.
    RunToEnd(*FProcedure);

    // An abort before the start leaves no trace in the log: raw mode is not switched, no device is
    // prepared and the end callback is not called. This differs from a stop during the adjustment,
    // which does report the end.
    EXPECT_TRUE(FEvents.isEmpty());
    EXPECT_TRUE(FRemoteStatus.Lines().isEmpty());
    EXPECT_EQ(FProcedure->GetProcedureStatus(), cpsDone);
}

} // namespace
} // namespace velmora::procedure
