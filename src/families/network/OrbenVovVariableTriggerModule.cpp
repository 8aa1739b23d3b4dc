// The OrbenVOV variable-trigger test module.
#include "families/network/OrbenVovVariableTriggerModule.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTSystemProperties.h"
#include "network/KVRTUnitUnderTest.h"
#include "procedure/TestKindsUnit.h"

#include <exception>

namespace velmora::families::network {

namespace {

// The DAQ application's show style after the restart in normal mode.
constexpr std::int32_t KRestartShowStyle = 7;

// One step of the adjustment plan, copied by PrepareAdjustment into a setup object. The amplitude
// is 0.3 above the reference in both rows; a new row also has to pass ValidateSetups.
struct TAdjustSetupRow {
    double Reference;
    std::uint16_t Low;
    std::uint16_t High;
    double Amplitude;
};
// The register pairs sit just below the reference voltage on a nominal device, so that the points
// derived for the reference voltages stay inside the window the raw-point check allows.
constexpr TAdjustSetupRow KAdjustSetups[] = {{1, 244, 264, 1.3}, {45, 3552, 3584, 45.3}};
// Slower than the check's 0.05 and paired with more multimeter samples, 27000 against 8000.
constexpr double KAdjustFrequency = 0.01;
constexpr std::int32_t KAdjustSamples = 27000;

// One step of the check plan: the trigger levels to set and the sine applied to them. In both rows
// the levels are 0.5 apart and the amplitude is 0.3 above the upper one.
struct TCheckSetupRow {
    double Low;
    double High;
    double Amplitude;
};
constexpr TCheckSetupRow KCheckSetups[] = {{2.5, 3, 3.3}, {24.5, 25, 25.3}};
constexpr double KCheckFrequency = 0.05;
constexpr std::int32_t KCheckSamples = 8000;
// Handed to the checker as its repeat count; it does not raise the number of tests in the plan.
constexpr std::int32_t KCheckRounds = 3;

// Only shows the text and returns. It does not throw, so the caller has to report the failure
// itself.
void ModuleError(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
}

velmora::network::TKVRTUnitUnderTest* RTUnitOf(devices::TUnitUnderTest* AUUT)
{
    // Yields null for a missing unit as well as for one of another kind, so callers need a single
    // check.
    return dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(AUUT);
}

} // namespace

TOrbenVovVariableTriggerTestModule::TOrbenVovVariableTriggerTestModule(devices::TUnitUnderTest* AUUT)
    : TRTLinuxTestModule(AUUT)
{
}

TOrbenVovVariableTriggerTestModule::~TOrbenVovVariableTriggerTestModule() = default;

QString TOrbenVovVariableTriggerTestModule::ClassName() const
{
    return QStringLiteral("TOrbenVovVariableTriggerTestModule");
}

// Tells whether unit and instruments can carry the variable-trigger plan. When it is false, both
// prepare methods return early and leave the plan of the inherited step in place.
bool TOrbenVovVariableTriggerTestModule::PlanPreconditionHolds() const
{
    if (UUT() == nullptr || !UUT()->Properties().HasVariableTriggers())
        return false;
    // Has to come before StandardExternalDevices() is used below.
    if (!instruments::IsStandardExternalDevicesAssigned())
        return false;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    return devices.Multimeter() != nullptr && devices.Multimeter()->SupportsRawVoltageMeasurement() &&
           devices.SigGen() != nullptr && devices.SigGen()->SupportsSquareWaveAndLowFrequency();
}

void TOrbenVovVariableTriggerTestModule::PrepareAdjustment()
{
    TRTLinuxTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    if (!PlanPreconditionHolds())
        return;
    // Drops the tests the inherited step may have added, so that test i belongs to setup i;
    // PerformAdjustment relies on that pairing.
    FTests.clear();
    for (std::size_t i = 0; i < FAdjustSetups.size(); ++i) {
        // Setups and table share the index, so KAdjustSetups needs at least as many rows as
        // FAdjustSetups has places.
        const TAdjustSetupRow& row = KAdjustSetups[i];
        FAdjustSetups[i] = std::make_unique<TVariableTrigAdjustSetup>();
        FAdjustSetups[i]
            ->WithReferenceVoltage(row.Reference)
            .WithLowRegisterValue(row.Low)
            .WithHighRegisterValue(row.High)
            .SineWave()
            .WithAmplitude(row.Amplitude)
            .WithFrequency(KAdjustFrequency)
            .WithMultimeterSampleCount(KAdjustSamples);
    }
    // Checked before any test is added: a wrong table stops the preparation with an empty test
    // list.
    if (!TVariableTrigAdjuster::ValidateSetups(FAdjustSetups))
        throw core::Exception(QStringLiteral("Variable triggers adjuster tests configured wrong"));
    for (std::size_t i = 0; i < FAdjustSetups.size(); ++i)
        AddTest(std::make_unique<procedure::TVariableTriggerTest>()).ProjectFileName = ProjectFileName();
}

void TOrbenVovVariableTriggerTestModule::PrepareCheck()
{
    TRTLinuxTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    if (!PlanPreconditionHolds())
        return;
    FTests.clear();
    // The setups are appended below, so without this a second preparation would double them.
    FCheckSetups.clear();
    FRepeatCount = KCheckRounds;
    for (const TCheckSetupRow& row : KCheckSetups) {
        auto setup = std::make_unique<TVariableTrigCheckSetup>();
        setup->WithSetTriggerLow(row.Low)
            .WithSetTriggerHigh(row.High)
            .SineWave()
            .WithAmplitude(row.Amplitude)
            .WithFrequency(KCheckFrequency)
            .WithMultimeterSampleCount(KCheckSamples);
        FCheckSetups.push_back(std::move(setup));
    }
    if (!TVariableTrigChecker::ValidateSetups(FCheckSetups, FRepeatCount))
        throw core::Exception(QStringLiteral("Variable triggers checker tests configured wrong"));
    // Two tests per setup and trigger input: the two rows of KCheckSetups make four for each
    // input.
    for (std::size_t i = 0; i < FCheckSetups.size() * 2 * std::size_t(VariableTriggerInputCount); ++i)
        AddTest(std::make_unique<procedure::TVariableTriggerTest>()).ProjectFileName = ProjectFileName();
}

// The serial number is that of the IP board, since the header below also takes versions and date
// from there; other kinds of unit give an empty text.
QString TOrbenVovVariableTriggerTestModule::GetSerialNumber() const
{
    velmora::network::TKVRTUnitUnderTest* unit = RTUnitOf(UUT());
    return unit != nullptr ? unit->SystemProperties().IpBoardProperties().SerialNumber() : QString();
}

QString TOrbenVovVariableTriggerTestModule::GetSystemSN() const
{
    return UUT() != nullptr ? UUT()->SystemSerialNumber() : QString();
}

void TOrbenVovVariableTriggerTestModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TRTLinuxTestModule::WriteXMLModuleHeader(AXML, ANode);
    devices::TUnitUnderTest* unit = UUT();
    AXML.WriteString(ANode, QStringLiteral("SN"), GetSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("MotherboardSN"), unit != nullptr ? unit->SerialNumber() : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), GetSystemSN(), QString());
    AXML.WriteString(ANode, QStringLiteral("ModuleID"), ModuleName(), QString());
    velmora::network::TKVRTUnitUnderTest* rt = RTUnitOf(unit);
    // Versions and calibration date exist only on the RT unit's board, so for other units the
    // header ends here.
    if (rt == nullptr)
        return;
    const velmora::network::TKVRTIpBoardProperties& board = rt->SystemProperties().IpBoardProperties();
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), board.HWVersion(), QString());
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), board.FWVersion(), QString());
    // A time set by FixCalibrationDate on this object takes precedence over the date held in the
    // board properties; 0 means none has been set.
    const core::TDateTime date = FCalibrationTime != 0 ? FCalibrationTime : board.CalibrationDate();
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"), date > 0 ? core::DateToStrDMY(date) : QString(),
                     QString());
}

void TOrbenVovVariableTriggerTestModule::FixCalibrationDate()
{
    // Kept in the field so that the device and the result-file header get the same time.
    FCalibrationTime = core::Now();
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    if (tool == nullptr || !tool->SetVariableCntCalibrationDate(FCalibrationTime))
        throw ERTRecordError(QStringLiteral("the calibration date of the variable triggers could not be stored"));
}

// Leaves FCalibrationTime alone, so an adjustment does not change the calibration date shown in
// the header.
void TOrbenVovVariableTriggerTestModule::FixAdjustmentDate()
{
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    if (tool == nullptr || !tool->SetVariableCntAdjustmentDate(core::Now()))
        throw ERTRecordError(QStringLiteral("the adjustment date of the variable triggers could not be stored"));
}

// Used when an adjuster or checker cannot initialize, so that no planned test is left without a
// result.
void TOrbenVovVariableTriggerTestModule::FinishAllFailed()
{
    for (const std::unique_ptr<procedure::TSingleTest>& test : FTests)
        test->FinishTestFailed();
}

// Brings the DAQ application back with the given project and setup, outside the calibration mode.
// A failed step shows a dialog and returns false, and the setup is then not loaded.
bool TOrbenVovVariableTriggerTestModule::RestartMarokinNormally(const QString& AProject, const QString& ASetup)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // The running instance is stopped before path, project and mode are set for the next start.
    marokin.StopMarokin();
    marokin.Init(devices.MarokinFilenameAbsPath(), devices.MarokinVisible(), KRestartShowStyle);
    marokin.CopyProject(AProject);
    // Switched off before the project is prepared and the application started, so that it comes up
    // in normal mode.
    marokin.SetVariableCntCalibrationMode(false);
    if (!marokin.PrepareProject()) {
        ModuleError(QStringLiteral("Failed to prepare project."));
        return false;
    }
    marokin.SetNotificationEnabled(false);
    if (!marokin.StartMarokin()) {
        ModuleError(QStringLiteral("Marokin failed to start."));
        return false;
    }
    // Loaded only after a successful start.
    devices.LoadMarokinSetup(ASetup);
    return true;
}

// A return of true does not mean success: if the adjuster cannot initialize, that shows only in
// the failed tests. Later errors leave as exceptions, after the levels have been restored.
bool TOrbenVovVariableTriggerTestModule::PerformAdjustment()
{
    velmora::network::TDeviceInfoTool* tool = GetDeviceInfoTool();
    if (tool == nullptr)
        throw ERTRecordError(QStringLiteral("the device cannot be reached"));
    TVariableTrigAdjuster adjuster(*tool, FAdjustSetups);
    if (!adjuster.Initialize()) {
        FinishAllFailed();
        return true;
    }
    // Whatever happens from here, every input gets its levels back.
    adjuster.SaveLevels();
    try {
        for (std::size_t setup = 0; setup < FAdjustSetups.size(); ++setup) {
            // Works on the adjuster's current setup; NextSetup then moves on, so the two calls
            // must stay paired, once per setup.
            adjuster.PerformAdjust();
            adjuster.NextSetup();
            // The bound check covers a plan with fewer tests than setups.
            if (setup < FTests.size())
                FTests[setup]->FinishTest(true);
        }
        // All 48 points are computed and checked before the first is written.
        adjuster.CalculateRawPoints();
        adjuster.WriteRawPointsToDevice();
        adjuster.WriteReferencePointsToDevice();
        // Comes last, so an exception from the calculation or from a write leaves the adjustment
        // date unchanged.
        FixAdjustmentDate();
    } catch (...) {
        // The levels are put back before the original exception travels on; the normal path does
        // the same after the try block.
        adjuster.RestoreLevels();
        throw;
    }
    adjuster.RestoreLevels();
    return true;
}

bool TOrbenVovVariableTriggerTestModule::PerformCheck()
{
    // Plain pointers into FTests, which keeps ownership; the list must not be cleared while the
    // checker is in use.
    std::vector<procedure::TVariableTriggerTest*> tests;
    for (const std::unique_ptr<procedure::TSingleTest>& test : FTests)
        if (auto* trigger = dynamic_cast<procedure::TVariableTriggerTest*>(test.get()))
            tests.push_back(trigger);
    TVariableTrigChecker checker(GetSystemSN(), std::move(tests), FCheckSetups, FRepeatCount);
    if (!checker.Initialize()) {
        FinishAllFailed();
        return true;
    }
    for (std::size_t setup = 0; setup < FCheckSetups.size(); ++setup) {
        checker.PerformCheck();
        checker.NextSetup();
    }
    // Stored only after the loop over the setups has ended; a failed Initialize returns earlier
    // and leaves the date as it was.
    FixCalibrationDate();
    return true;
}

// Entry point of the run: the calibration step selects adjustment or check, and any other step
// goes straight to the release of generator and test board.
bool TOrbenVovVariableTriggerTestModule::PerformVariableTriggerTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // Project and setup are noted before any work starts, because the restart after an adjustment
    // has to bring back exactly these.
    const QString lastProject = marokin.LastProject();
    const QString lastSetup = devices.LastMarokinSetup();
    // Connected only if both the module and the device set ask for it.
    if (NeedsDuvEzi() && devices.NeedsDuvEzi())
        devices.ConnectDuvEzi();
    if (FCalibrationStep == procedure::csAdjustment) {
        // The result is not used, since the adjustment reports through its tests and exceptions.
        // The restart follows even when the tests were marked failed.
        PerformAdjustment();
        if (!RestartMarokinNormally(lastProject, lastSetup))
            return false;
    } else if (FCalibrationStep == procedure::csCheck) {
        PerformCheck();
    }
    devices.SigGen()->Uninitialize();
    devices.TestBoard()->Reset();
    return true;
}

} // namespace velmora::families::network
