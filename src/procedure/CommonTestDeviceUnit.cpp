// The test-device engine: preparing the modules, passes, groups and the test sets with their steps.
#include "procedure/CommonTestDeviceUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/ReportPhase.h"
#include "procedure/DeviceModuleUnit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace velmora::procedure {

namespace {

// Runs a calibration procedure over the device's modules, one test group at a time. PrepareDevice
// sets the modules up and fills the enabled list, which the rest of the engine works on;
// InitPasses then spreads channels that share a test board input over several passes.
// PerformTestGroup takes the next open test as an example, lets all modules join in with a
// matching test, and repeats steps until the set is done, the operator stops or the step limit is
// reached. Progress is published as a copy under a mutex for readers outside the loop.
core::TExtendedLogData TestDeviceLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("CommonTestDeviceUnit"), QStringLiteral("TTestDevice"),
                                          AMethod);
}

void LogTestDeviceGroup(const QString& AMethod, TTestGroupType AGroup)
{
    core::LogProcedureInfo(TestDeviceLogData(AMethod),
                           QStringLiteral("GroupType=%1").arg(TestGroupTypeToString(AGroup)));
}

void LogTestDeviceStep(const QString& AMethod, const TSingleTest& ATest, std::int32_t AStep)
{
    core::LogProcedureInfo(TestDeviceLogData(AMethod),
                           QStringLiteral("Test=%1 Step=%2").arg(ATest.XMLName()).arg(AStep));
}

} // namespace

TTestDevice::TTestDevice() : FChannelOffsets(std::make_unique<devices::TUnitUnderTestChannelsCount>()) {}

TTestDevice::~TTestDevice()
{
    // The enabled list only refers to modules of the owning list.
    FEnabledModules.clear();
}

// This hook and the ones after it just leave a log entry here. They mark the fixed points around a
// group or a step at which device-specific work can be done.
void TTestDevice::BeforePrepareTestGroupModules(TTestGroupType AGroup)
{
    LogTestDeviceGroup(QStringLiteral("BeforePrepareTestGroupModules"), AGroup);
}

void TTestDevice::AfterPrepareTestGroupModules(TTestGroupType AGroup)
{
    LogTestDeviceGroup(QStringLiteral("AfterPrepareTestGroupModules"), AGroup);
}

void TTestDevice::AfterFinishTestGroupModules(TTestGroupType AGroup)
{
    LogTestDeviceGroup(QStringLiteral("AfterFinishTestGroupModules"), AGroup);
}

void TTestDevice::BeforePrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    LogTestDeviceStep(QStringLiteral("BeforePrepareCurrentTest"), ATest, AStep);
}

void TTestDevice::AfterPrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    LogTestDeviceStep(QStringLiteral("AfterPrepareCurrentTest"), ATest, AStep);
}

void TTestDevice::AfterPerformCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    LogTestDeviceStep(QStringLiteral("AfterPerformCurrentTest"), ATest, AStep);
}

// The start and finish hooks add nothing here, not even a log entry, and answer true.
bool TTestDevice::BeforeStartCurrentTest(TSingleTest& /*ATest*/, std::int32_t /*AStep*/) { return true; }

bool TTestDevice::AfterFinishCurrentTest(TSingleTest& /*ATest*/, std::int32_t /*AStep*/) { return true; }

// Puts all owned modules on the enabled list as plain pointers; FModules keeps the ownership. The
// order inside matters, since the tests get their calibration step before limits and tolerances
// are set up.
void TTestDevice::InitEnabledModules()
{
    for (const auto& module : FModules) {
        FEnabledModules.push_back(module.get());
        const auto& tests = module->Tests();
        for (auto test = tests.rbegin(); test != tests.rend(); ++test)
            (*test)->SetCalibrationStep(FCalibrationStep);
    }
    // Gain limits are set up for an adjustment run alone, and for all modules before the first
    // tolerance is initialised.
    if (FCalibrationStep == csAdjustment) {
        for (TDeviceModule* module : FEnabledModules) {
            for (const auto& test : module->Tests())
                module->InitAdjustmentGainLimits(*test);
        }
    }
    for (TDeviceModule* module : FEnabledModules)
        module->InitTestTolerances();
}

std::int32_t TTestDevice::GetNoOfAIChannels() const { return FNoOfAIChannels; }

void TTestDevice::UpdateChannelOffsets() {}

bool TTestDevice::PrepareProcedure() { return false; }

bool TTestDevice::EndProcedure() { return true; }

void TTestDevice::AdjustDevice() {}

void TTestDevice::FixCalibrationDate() {}

// Hands the work to the installed report phase. Without one the call does nothing, and WriteReport
// behaves the same way.
void TTestDevice::UpdateUnderWarrantyFlag(bool AUploadToDatabase)
{
    if (IReportPhase* phase = InstalledReportPhase())
        phase->UpdateUnderWarrantyFlag(*this, AUploadToDatabase);
}

void TTestDevice::WriteReport(bool AUploadToDatabase)
{
    if (IReportPhase* phase = InstalledReportPhase())
        phase->WriteReport(*this, AUploadToDatabase);
}

// Brings the calibrator, the test board and the DAQ application back to a neutral state. A
// std::exception in one part is logged with the name of that part and does not keep the later
// parts from running.
void TTestDevice::EnterSafeState()
{
    const core::TExtendedLogData data = TestDeviceLogData(QStringLiteral("EnterSafeState"));
    // Each step on its own: a calibrator that does not answer must not keep the board switched.
    const auto attempt = [&data](const QString& AStep, const std::function<void()>& AAction) {
        try {
            AAction();
        } catch (const std::exception& error) {
            core::LogProcedureError(data, AStep + QStringLiteral(" failed"), &error);
        }
    };
    if (NeedsSigGen())
        attempt(QStringLiteral("Calibrator standby"), [] {
            // The instrument may be needed by a module and still not be present, so the pointer is
            // checked before use. The same goes for the board below.
            if (instruments::TSignalGenerator* calibrator = instruments::StandardExternalDevices().SigGen())
                calibrator->EnterStandbyMode();
        });
    if (NeedsDuvEzi())
        attempt(QStringLiteral("Test board reset"), [] {
            if (instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard())
                board->Reset();
        });
    attempt(QStringLiteral("DAQ application settings"), [] {
        daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
        // When all four special modes are already off there is nothing to restore, and the project
        // is not prepared again.
        if (!marokin.CalibrationMode() && !marokin.UncalibratedMode() && !marokin.HWDebugChannels()
            && !marokin.VCXOCalibrationMode())
            return;
        // The settings for normal use, as the end of a procedure writes them.
        marokin.SetCalibrationMode(false);
        marokin.SetUncalibratedMode(false);
        marokin.SetKVIAdapters(true);
        marokin.SetVCXOCalibrationMode(false);
        marokin.SetHWDebugChannels(false);
        // The setters above are followed by preparing the project, so a refusal here is raised as
        // an error and not passed over as success.
        if (!marokin.PrepareProject())
            throw core::Exception(QStringLiteral("Failed to prepare project."));
    });
}

// Takes ownership and returns a reference for further setup. The pointer must not be null. The
// reference is taken before the move and stays valid when the list grows, because the list moves
// pointers and not the modules.
TDeviceModule& TTestDevice::AddModule(std::unique_ptr<TDeviceModule> AModule)
{
    TDeviceModule& module = *AModule;
    FModules.push_back(std::move(AModule));
    return module;
}

// Must run before the groups and passes, which work on the enabled list filled at its end.
void TTestDevice::PrepareDevice(TCalibrationStep AStep)
{
    // A stop request left from an earlier run would end the new one before its first test.
    FUserStop = false;
    FCalibrationStep = AStep;
    for (const auto& module : FModules) {
        // The report and ERP data are handed over before PrepareModule, so they are already in
        // place while the module prepares itself.
        module->SetOverviewReport(FProcedureXMLOverviewReport);
        module->SetERPSerial(FERPSerial);
        module->SetERPIsoCalibrations(FERPIsoCalibrations);
        // A module with an unsupported version skips its own preparation, but InitEnabledModules
        // below still puts it on the enabled list.
        if (module->IsSupportedVersion())
            module->PrepareModule(AStep);
    }
    InitEnabledModules();
}

// Remembers the group so that FinishTestGroup, which takes no argument, can pass the same one to
// its hook. Call the two as a pair.
void TTestDevice::PrepareTestGroup(TTestGroupType AGroup)
{
    FCurGroupType = AGroup;
    BeforePrepareTestGroupModules(AGroup);
    for (TDeviceModule* module : FEnabledModules)
        module->PrepareTestGroup(AGroup);
    AfterPrepareTestGroupModules(FCurGroupType);
}

void TTestDevice::FinishTestGroup() { AfterFinishTestGroupModules(FCurGroupType); }

// Returns the first module in list order that still needs the group, or null. The list order
// therefore decides which module leads the next test set.
TDeviceModule* TTestDevice::FirstModuleNeeding(TTestGroupType AGroup) const
{
    for (TDeviceModule* module : FEnabledModules) {
        if (module->NeedsTestGroup(AGroup))
            return module;
    }
    return nullptr;
}

// Each round of the outer loop handles one test set. The leader is looked up afresh every time,
// since the set just finished may have completed tests in several modules. The loop ends when no
// module needs the group or a stop was requested.
void TTestDevice::PerformTestGroup(TTestGroupType AGroup)
{
    while (!FUserStop) {
        TDeviceModule* leader = FirstModuleNeeding(AGroup);
        if (leader == nullptr)
            break;
        TSingleTest* example = leader->FindNextTest(AGroup);
        FCurrentTest = example;
        // Published before the null check, so a failed lookup also clears the state that remote
        // readers see.
        PublishCurrentTest();
        if (example == nullptr)
            throw core::Exception(QStringLiteral(
                "PerformTestGroup error: Module with test was found, but module cannot find \"current test\"!"));

        std::int32_t step = 0;
        bool done = false;
        try {
            // A stop request is noticed between steps; a step that has begun runs to its end. A
            // set that needs three steps gets the numbers 0, 1 and 2.
            while (!done && !FUserStop) {
                // A set whose routine never completes would otherwise be offered for ever, and
                // an unattended station has nobody to press Stop.
                if (step >= MaxStepsPerTestSet) {
                    // The counter equals the steps already performed, so steps 0 to
                    // MaxStepsPerTestSet - 1 have run when this is reached. Failing the open tests
                    // is what keeps the outer loop from picking the same set again.
                    FailUnfinishedStepTests(*example, step);
                    break;
                }
                done = PerformTestStep(*example, step);
                ++step;
                PublishCurrentTest();
            }
        } catch (...) {
            // Readers get the status the test had when the step failed. The exception itself goes
            // on to the caller unchanged, and the finished callback is not called.
            PublishCurrentTest();
            throw;
        }
        // Also called when the set ended through a stop or the step limit, so a handler must not
        // take it as a sign of success.
        if (FOnTestsFinished)
            FOnTestsFinished(this);
    }
}

// Runs one step for all modules in lockstep: find the matching tests, prepare, measure, finish.
// Each phase is completed for all modules before the next begins, because they share the
// instruments. Returns true when no module asks for another step.
bool TTestDevice::PerformTestStep(TSingleTest& AExample, std::int32_t AStep)
{
    // Must come first, since it decides which modules have a current test, and the loops below
    // skip the others.
    for (TDeviceModule* module : FEnabledModules)
        module->FindCurrentTest(AExample, AStep);
    // Announced once per set, after the modules have found their tests and before any of them is
    // prepared.
    if (AStep == 0 && FOnTestsPrepared)
        FOnTestsPrepared(this);
    // Clears errors of earlier steps, so that HandleStepIOControlErrors reports those of this step
    // alone.
    instruments::StandardExternalDevices().Marokin().SetIOControlErrString(QString());

    BeforeStartCurrentTest(AExample, AStep);
    BeforePrepareCurrentTest(AExample, AStep);
    for (TDeviceModule* module : FEnabledModules) {
        if (module->HasCurrentTest())
            module->PrepareCurrentTest();
    }
    AfterPrepareCurrentTest(AExample, AStep);
    // Starts as true and turns false with the first module that is not ready. Answers of true,
    // false, true give false, and a step in which no module has a test counts as done.
    bool done = true;
    for (TDeviceModule* module : FEnabledModules) {
        // Every module measures, also after one of them needs another step.
        if (module->HasCurrentTest())
            done = module->PerformCurrentTest() && done;
    }
    AfterPerformCurrentTest(AExample, AStep);
    for (TDeviceModule* module : FEnabledModules) {
        if (module->HasCurrentTest())
            module->FinishCurrentTest();
    }
    AfterFinishCurrentTest(AExample, AStep);
    // Comes after all modules have finished their tests, so the dialog it may show does not hold
    // up an open measurement.
    HandleStepIOControlErrors(AExample);
    return done;
}

// Gathers the example and the tests of all modules taking part, and fails those that are still
// open. Results of tests already done are kept.
void TTestDevice::FailUnfinishedStepTests(TSingleTest& AExample, std::int32_t ASteps)
{
    core::LogProcedureError(TestDeviceLogData(QStringLiteral("PerformTestGroup")),
                            QStringLiteral("Test %1 did not finish within %2 steps; its unfinished tests failed.")
                                .arg(AExample.XMLName())
                                .arg(ASteps));
    // The same test can be in this list more than once, for example when the example is also the
    // leader's current test. That is why the status is read again right before each call.
    std::vector<TSingleTest*> tests{&AExample};
    for (TDeviceModule* module : FEnabledModules) {
        if (!module->HasCurrentTest())
            continue;
        tests.push_back(module->CurrentTest());
        tests.insert(tests.end(), module->ModuleTests().begin(), module->ModuleTests().end());
    }
    for (TSingleTest* test : tests) {
        if (test->TestStatus() != tsDone)
            test->FinishTestFailed();
    }
    PublishCurrentTest();
}

// Logs the IO-control errors of the step, and in internal mode also asks the operator whether to
// go on. Outside that mode the run continues without a question.
void TTestDevice::HandleStepIOControlErrors(const TSingleTest& AExample)
{
    const QString errors = instruments::StandardExternalDevices().Marokin().IOControlErrString();
    if (errors.isEmpty())
        return;
    // Recorded in every mode: the results of the step were measured with these settings failing.
    core::LogProcedureWarn(TestDeviceLogData(QStringLiteral("PerformTestGroup")),
                           QStringLiteral("IO-control errors during test %1: %2").arg(AExample.XMLName(), errors));
    if (!core::CalOptions().InternalModeEnabled())
        return;
    const core::TModalResult answer = core::ShowMessageDialog(errors, core::mtWarning, {core::mbAbort, core::mbIgnore},
                                                              core::mrIgnore, core::sfNone);
    // Ignore continues; it never takes back a stop the operator asked for meanwhile.
    if (answer != core::mrIgnore)
        FUserStop = true;
}

// Gives each channel the pass in which it is measured and returns the number of passes. Channels
// wired to the same test board input cannot be measured together, so they are numbered in turn. If
// two modules both use board channel 0, the first gets pass 0, the second pass 1, and the result
// is 2.
std::int32_t TTestDevice::InitPasses()
{
    // One counter per board channel, shared by all modules. Starting it anew for each module would
    // put channels on the same input into the same pass.
    std::array<std::int32_t, TModuleChannel::GetTestBoardChannelCount()> nextPass{};
    for (TDeviceModule* module : FEnabledModules) {
        // Such a module neither takes a place in the counters nor has its channels' pass indices
        // changed here, but its highest pass still counts below.
        if (module->SkipPassInitialization())
            continue;
        for (const auto& channel : module->ModuleChannels()) {
            if (channel->IsTestBoardIndexValid()) {
                auto& counter = nextPass[static_cast<std::size_t>(channel->TestBoardChIdx())];
                channel->SetPassIndex(counter++);
            } else {
                // A channel without a board input competes with no other and can go into the first
                // pass.
                channel->SetPassIndex(0);
            }
        }
    }
    // There is at least one pass, even without enabled modules. The test indices are set after all
    // channels have their pass. Indices start at zero, hence the + 1.
    std::int32_t passes = 1;
    for (TDeviceModule* module : FEnabledModules) {
        module->InitTestPassIndices();
        passes = std::max(passes, module->GetMaxPassIndex() + 1);
    }
    return passes;
}

// Moves all modules on together, so that they stay in the same pass. The upper limit is not
// checked here; the caller goes by the count from InitPasses.
void TTestDevice::IncreasePass()
{
    for (TDeviceModule* module : FEnabledModules)
        module->SetCurrentPass(module->CurrentPass() + 1);
}

// Lists the channels that take part in the current pass, one per line, with channel numbers
// starting at one.
QString TTestDevice::CurrentPassModulesString() const
{
    QStringList lines;
    for (TDeviceModule* module : FEnabledModules) {
        for (const auto& channel : module->ModuleChannels()) {
            if (channel->PassIndex() == module->CurrentPass())
                lines << QStringLiteral("Channel %1 (%2)").arg(channel->ChannelIndex() + 1).arg(module->LongIdx());
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

bool TTestDevice::HasTestGroup(TTestGroupType AGroup) const { return FirstModuleNeeding(AGroup) != nullptr; }

std::int32_t TTestDevice::NumOfTests(TTestGroupType AGroup) const
{
    std::int32_t result = 0;
    for (TDeviceModule* module : FEnabledModules)
        result += module->NumOfTests(AGroup);
    return result;
}

std::int32_t TTestDevice::NumOfUnfinishedTests(TTestGroupType AGroup) const
{
    std::int32_t result = 0;
    for (TDeviceModule* module : FEnabledModules)
        result += module->NumOfUnfinishedTests(AGroup);
    return result;
}

// Covers the tests of all groups, not just the current one. With 8 tests and 5 unfinished, 3 / 8
// gives 37.5, which is rounded to 38.
std::int32_t TTestDevice::ProgressPercent() const
{
    std::int64_t total = 0;
    std::int64_t unfinished = 0;
    for (TTestGroupType group : AllTestGroupTypes) {
        total += NumOfTests(group);
        unfinished += NumOfUnfinishedTests(group);
    }
    // Without tests there is nothing left to do, so the progress is complete. This also avoids
    // dividing by zero.
    if (total == 0)
        return 100;
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(total - unfinished) / static_cast<double>(total) * 100.0));
}

bool TTestDevice::TestProcedureFailed() const
{
    for (TDeviceModule* module : FEnabledModules) {
        if (module->TestProcedureFailed())
            return true;
    }
    return false;
}

// Reaches the modules on the enabled list, so it has an effect once PrepareDevice has filled that
// list. The same holds for SetFoundLeftString.
void TTestDevice::SetUserComment(const QString& AValue)
{
    for (TDeviceModule* module : FEnabledModules)
        module->SetUserComment(AValue);
}

void TTestDevice::SetFoundLeftString(const QString& AValue)
{
    for (TDeviceModule* module : FEnabledModules)
        module->SetFoundLeftString(AValue);
}

// Copies what a remote reply needs out of the current test. Readers work on this copy and never on
// the test object, which the loop goes on changing. Call it after each change that should be
// visible outside.
void TTestDevice::PublishCurrentTest()
{
    TCurrentTestState state;
    if (FCurrentTest != nullptr) {
        state.Assigned = true;
        state.Name = FCurrentTest->XMLName();
        state.Status = FCurrentTest->TestStatus();
        state.Result = FCurrentTest->TestResult();
        // For any other kind of test the cast gives null, and IsRangeTest stays unset, which makes
        // GetCurrentTestInfo leave out the range fields.
        if (const auto* range = dynamic_cast<const TSRRangeTest*>(FCurrentTest)) {
            state.IsRangeTest = true;
            state.HasMeasurementType = range->HasMeasurementType();
            state.MeasurementTypeIndex = range->MeasurementTypeIndex();
            state.Range = range->Range();
            state.SampleRate = range->SampleRate();
            state.HasInputType = range->HasInputType();
            state.InputTypeIndex = range->InputTypeIndex();
            state.HasLPFilter = range->HasLPFilter();
            state.LPFilterIndex = range->LPFilterIndex();
            state.HasHPFilter = range->HasHPFilter();
            state.HPFilterIndex = range->HPFilterIndex();
            state.HasBivane = range->HasBivane();
            state.Bivane = range->Bivane();
        }
    }
    // The copy is built before locking, so the mutex is held just for the move and a reader hardly
    // delays the loop.
    const std::lock_guard<std::mutex> lock(FSync);
    FCurrentTestState = std::move(state);
}

} // namespace velmora::procedure
