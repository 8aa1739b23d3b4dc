// The universal-input rack module: constants, plans, shunt warnings, the excitation-current steps
// and the adjustment values.
#include "families/usb/OrbenUNIModule.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// Builds the test plans and limits of a four-range, two-path amplifier module, measures its
// excitation currents and turns finished adjustment tests into calibration values. The tables here
// feed the limit methods, while the Prepare methods fill the test list that PrepareModule then
// goes over once more. StoreAdjustmentResults reads that list back and finds tests by rate,
// reference and bridge mode, so the planned points and the point functions below have to agree.
// Variants are told apart by the amplifier status; without one the module counts as an ordinary
// one with supplies. The excitation-current steps work on FModuleTests and FModuleChannels instead
// of the whole plan.
constexpr std::int32_t UNIRangeCount = 4;
constexpr std::array<double, UNIRangeCount> UNIMainRanges{100, 10, 1, 0.1};
constexpr double UNISecondPathDivisor = 20;
constexpr std::array<const char*, UNIRangeCount> UNIRangeNames{"100V", "10V", "1V", "0.1V"};
// Absolute AI errors in V: main path, second path.
constexpr std::array<std::array<double, 2>, UNIRangeCount> UNIAbsoluteErrors{
    {{0.02, 0.01}, {0.002, 0.001}, {0.0002, 0.0002}, {0.0001, 0.0001}}};
// Typical noise floor in dB by noise-floor rate position (2000, 10000, 50000, 100000 S/s): main
// path, second path; range 0's second path with the range gain windows apart.
using TUNINoiseRow = std::array<double, 4>;
constexpr std::array<std::array<TUNINoiseRow, 2>, UNIRangeCount> UNINoiseFloors{{
    {{{109, 109, 108, 105}, {128, 122, 116, 113}}},
    {{{109, 109, 108, 105}, {131, 126, 120, 117}}},
    {{{109, 108, 105, 102}, {121, 114, 107, 104}}},
    {{{105, 100, 93, 90}, {107, 100, 93, 90}}},
}};
// Replaces just the second row of range 0 in UNINoiseFloors: at rate position 0 the typical value
// becomes 121 instead of 128.
constexpr TUNINoiseRow UNIRangeWindowSecondPathNoise{121, 114, 111, 110};
constexpr double UNINoiseMaxError = 3.0;
// The order follows the shunt index: GetUserWarnings pairs entry 0 with IntShunts(0) and entry 1
// with IntShunts(1).
constexpr std::array<float, 2> UNIExpectedShunts{59880.0f, 175000.0f};
// Centres of the adjustment gain windows by range with the range gain windows.
constexpr std::array<float, UNIRangeCount> UNIGainCentres{1.27f, 1.15f, 1.15f, 1.1f};

// Has to run before an index is cast to std::size_t, because -1 would turn into a huge subscript
// there.
bool UNIInRange(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 0 && ARangeIndex < UNIRangeCount;
}

// The adjustment's AI gains and offsets are taken at this rate.
constexpr std::int32_t UNIAICalSamplerate = 1000;

// Point 0 is the excitation test at 5 V or less, point 1 the one above.
std::size_t UNIVoltagePoint(double AReference)
{
    // The adjustment plan has one voltage on each side of the limit: 1 V gives point 0 and 19 V
    // gives point 1.
    return AReference <= 5 ? 0 : 1;
}

// Point 0 is the IEPE-current test at 10 mA or less, point 1 the one above.
std::size_t UNIIEPEPoint(double AReference)
{
    // The planned 4 mA test gives point 0 and the 20 mA test point 1; exactly 10 mA would still be
    // point 0.
    return AReference <= 10 ? 0 : 1;
}

// Point 0 is the 120 Ohm bridge-resistance test, point 1 the other one.
std::size_t UNIBridgePoint(const TBridgeResistanceTest& ATest)
{
    // Whatever is not the 120 Ohm mode lands on point 1, which is enough because PrepareAdjustment
    // plans just the 120 and 350 Ohm modes.
    return ATest.BridgeMode == instruments::bmResistance120 ? 0 : 1;
}

// Puts the multimeter's integration time back when the measurement ends, however it ends.
class TUNIMultimeterNPLCGuard {
public:
    // The old integration time is read in the initialiser list, before the body sets the new one;
    // the other way round the destructor would put back the test's own value.
    TUNIMultimeterNPLCGuard(instruments::TMultimeter& AMultimeter, double ANPLC)
        : FMultimeter(AMultimeter), FSaved(AMultimeter.NPLC())
    {
        FMultimeter.SetNPLC(ANPLC);
    }
    // Runs during stack unwinding too, so an exception from the measurement does not leave a long
    // integration time on the shared multimeter.
    ~TUNIMultimeterNPLCGuard() { FMultimeter.SetNPLC(FSaved); }
    // A copy would write the saved value a second time, possibly in the middle of another
    // measurement.
    TUNIMultimeterNPLCGuard(const TUNIMultimeterNPLCGuard&) = delete;
    TUNIMultimeterNPLCGuard& operator=(const TUNIMultimeterNPLCGuard&) = delete;

private:
    // Held by reference, so the multimeter has to outlive the guard.
    instruments::TMultimeter& FMultimeter;
    double FSaved;
};

} // namespace

// Range 0 is the larger one. These points are used twice, for the plan in PrepareAdjustment and
// for CurrentPoints in StoreAdjustmentResults, so a value changed here stays the same in both.
double TOrbenUNIModule::GetExcitationCurrentLow(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 11;
    if (ACurrentRange == 1)
        return 1;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

double TOrbenUNIModule::GetExcitationCurrentHigh(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 60;
    if (ACurrentRange == 1)
        return 9;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

// Decides two things: the gain windows in InitAdjustmentGainLimits and the typical noise of range
// 0's second path. Without a status the ordinary limits apply.
bool TOrbenUNIModule::UsesRangeGainWindows() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr || status->HWPCBVersion() != 1)
        return false;
    const std::int32_t assembly = status->HWAssemblyVersion();
    return assembly == 8 || assembly == 9 || assembly == 10;
}

// Ends the adjustment and check plans early, before the supply tests. A missing status gives
// false, so the supply tests are then planned.
bool TOrbenUNIModule::IsVoltageOnlyVariant() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && (status->SubModuleType() == 13 || status->SubModuleType() == 17);
}

// The limit itself is excluded: firmware number 276 still gives 0, 277 gives 3000. The result goes
// into AdditionalWaitTime of the voltage tests.
std::int32_t TOrbenUNIModule::GetExcitationSettleTime() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && status->AmplStruc().FWVersion > 276 ? 3000 : 0;
}

bool TOrbenUNIModule::HasExcitationInternalCheck() const
{
    return true;
}

// ---- Constants

std::int32_t TOrbenUNIModule::GetRangeCount() const
{
    return UNIRangeCount;
}

QString TOrbenUNIModule::GetRangeName(std::int32_t ARangeIndex) const
{
    if (!UNIInRange(ARangeIndex))
        return {};
    return QString::fromLatin1(UNIRangeNames[static_cast<std::size_t>(ARangeIndex)]);
}

// For example range 1 gives 10 V on the main path and 10 / 20 = 0.5 V on the second. The 0 for a
// bad index also flows into GetMaxAIOffsetDrift.
double TOrbenUNIModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    if (!UNIInRange(ARangeIndex))
        return 0;
    const double range = UNIMainRanges[static_cast<std::size_t>(ARangeIndex)];
    return ABivane ? range / UNISecondPathDivisor : range;
}

QString TOrbenUNIModule::MainRange() const
{
    return GetRangeName(1);
}

// For an index outside the table AAbsolute keeps what the caller put in, while ARelative is set in
// every case; callers should therefore initialise AAbsolute.
void TOrbenUNIModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    if (UNIInRange(ARangeIndex))
        AAbsolute = UNIAbsoluteErrors[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0];
}

void TOrbenUNIModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    // The inherited call comes first because it supplies the typical value that remains when the
    // range or rate position is outside the table. The maximum error is overwritten in every case.
    TOrbenBivaneModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
    AMaxError = UNINoiseMaxError;
    if (!UNIInRange(ARangeIndex) || ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex >= 4)
        return;
    const auto rate = static_cast<std::size_t>(ANoiseFloorRateIndex);
    // For range 0, second path, rate position 1 this gives 114 with the range gain windows and 122
    // without them.
    if (ARangeIndex == 0 && ABivane && UsesRangeGainWindows())
        ATypical = UNIRangeWindowSecondPathNoise[rate];
    else
        ATypical = UNINoiseFloors[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0][rate];
}

void TOrbenUNIModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

double TOrbenUNIModule::GetMaxAIGainDrift() const
{
    return 40;
}

double TOrbenUNIModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // Uses the main path's full scale for both paths: range 1 allows 10 x 10 + 0.8 = 100.8 and
    // range 3 allows 0.1 x 10 + 0.8 = 1.8.
    return GetCoreRange(ARangeIdx, false) * 10 + 0.8;
}

bool TOrbenUNIModule::GetSupportsISO17025Calibration() const
{
    return true;
}

bool TOrbenUNIModule::SupportsInternalExcitationCheck(double) const
{
    return HasExcitationInternalCheck();
}

bool TOrbenUNIModule::UsesExcitationForIEPE() const
{
    return true;
}

void TOrbenUNIModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // Tests that are not analog input tests keep the limits set by this inherited call.
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    if (!UsesRangeGainWindows()) {
        test->SetExpectedAdjustmentGain(1.0f, 1.3f);
        return;
    }
    const std::int32_t r = test->RangeIndex();
    // The index is checked just for modules with range gain windows, since the common window needs
    // no table lookup.
    if (r < 0 || r >= UNIRangeCount)
        throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
    // The window is centred on the range's own gain: range 0 expects 1.07 to 1.47, range 3 expects
    // 0.9 to 1.3.
    const float centre = UNIGainCentres[static_cast<std::size_t>(r)];
    test->SetExpectedAdjustmentGain(centre - 0.2f, centre + 0.2f);
}

// ---- Plans

void TOrbenUNIModule::PrepareAdjustment()
{
    TOrbenBivaneModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.3"));
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        for (const bool bivane : {false, true}) {
            // The rate has to equal UNIAICalSamplerate, because StoreAdjustmentResults takes gains
            // and offsets at that rate. Four ranges on two paths give eight such tests.
            AddAITest(r, bivane, 1000, 0.8);
            // Range 0 gets one more test per path at 18000, which brings the analog input tests of
            // this loop to ten.
            if (r == 0)
                AddAITest(0, bivane, 18000, 0.8);
        }
    if (IsVoltageOnlyVariant())
        return;
    const std::int32_t settle = GetExcitationSettleTime();
    AddExcitationVoltageTest(1, 0).AdditionalWaitTime = settle;
    AddExcitationVoltageTest(19, 0).AdditionalWaitTime = settle;
    // The order is 1, 9, 11 and 60 mA, the same as CurrentPoints in StoreAdjustmentResults. Both
    // tolerances are 0, as these readings serve to derive calibration values.
    for (const double current : {GetExcitationCurrentLow(1), GetExcitationCurrentHigh(1), GetExcitationCurrentLow(0),
                                 GetExcitationCurrentHigh(0)}) {
        TExcitationCurrentTest& test = AddExcitationCurrentTest(current, 0, 0, 0);
        // The wait is in milliseconds, so the four currents take at least 40 seconds. An NPLC of
        // 100 means 100 mains periods per reading, 2 seconds at 50 Hz.
        test.WaitTime = 10000;
        test.NPLC = 100;
    }
    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350);
    }
    // One current on each side of UNIIEPEPoint's 10 mA limit, so that both points get a reading.
    AddIEPECurrentMeasurementTest(4, 0, 0, 2, 0);
    AddIEPECurrentMeasurementTest(20, 0, 0, 2, 0);
}

void TOrbenUNIModule::PrepareCheck()
{
    TOrbenBivaneModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.5"));
    AddAIRateTests(1, 0.98);
    AddNoiseFloorTests();

    struct TUNILPTest {
        double CutOff;
        std::int32_t Range, Filter;
        std::array<std::array<double, 2>, 3> Points;
    };
    static constexpr std::array<TUNILPTest, 3> lowPass{{
        {100000, 0, 0, {{{10000, 0}, {50000, -0.5}, {95000, -11.0}}}},
        {100000, 1, 0, {{{10000, 0}, {50000, -0.5}, {95000, -11.0}}}},
        {5000, 1, 1, {{{500, 0}, {5000, -3.1}, {50000, -40.0}}}},
    }};
    // Each point pairs a frequency with its expected level: the 5000 filter should be flat at 500,
    // down 3.1 at its cut-off and down 40 a decade above.
    for (const TUNILPTest& lp : lowPass) {
        TLPFilterTest& test = AddLPFilterTest(lp.CutOff, 200000, lp.Range, false, lp.Filter);
        for (const auto& point : lp.Points)
            test.AddFilterPoint(point[0], point[1], -1);
    }
    AddHPFilterTest(0.16, 1, 20000, 1, 3.0, 0.125, 0).WithBivane(true, false);

    // Everything from here on needs a sensor supply or the further input types, so the
    // voltage-only variant stops with the rate, noise and filter tests.
    if (IsVoltageOnlyVariant())
        return;
    AddInputTypeTest(1, true, 500000, 50);
    AddTEDSTest(instruments::tbmTeds, 0, 1000, 0).SetReportDescription(QStringLiteral("Voltage"));
    AddTEDSTest(instruments::tbmTedsIEPE, 2, 1000, 0).SetReportDescription(QStringLiteral("IEPE"));
    const std::int32_t settle = GetExcitationSettleTime();
    for (const double volts : {1.0, 5.0, 10.0, 20.0})
        AddExcitationVoltageTest(volts, 0).AdditionalWaitTime = settle;
    AddExcitationVoltageLoadTest(20, 0).AdditionalWaitTime = settle;
    // The tolerance widens with the current: references up to 10 mA use 0.05 and 0.002, those from
    // 12 mA upwards 0.1 and 0.02.
    const struct {
        double Reference, Relative, Absolute;
    } currents[] = {{0.1, 0.05, 0.002}, {1, 0.05, 0.002}, {10, 0.05, 0.002},
                    {12, 0.1, 0.02},    {30, 0.1, 0.02},  {60, 0.1, 0.02}};
    // The check waits 5 seconds per current, half the time of the adjustment.
    for (const auto& c : currents)
        AddExcitationCurrentTest(c.Reference, c.Relative, c.Absolute, 0).WaitTime = 5000;
    AddIEPEVoltageTest(1, 24, 0, 1.0, 0).MeasurementIndex = 2;
    for (const double current : {2.0, 4.0, 8.0, 12.0, 16.0, 20.0})
        AddIEPECurrentMeasurementTest(current, 5.0, 0.2, 2, 0);
    AddExcitationStatusTest(2, 0);

    // Each bridge type leaves out different parts: full and half skip the shorts, the 120 Ohm
    // quarter bridge skips voltage and shorts, and the 350 Ohm one skips the voltage alone.
    TBridgeTest& full = AddBridgeTest(2, instruments::bmFull, instruments::bstNormal, 120, 1.0, 2.5, 0);
    full.MeasureShorts = false;
    TBridgeTest& half = AddBridgeTest(2, instruments::bmHalf, instruments::bstNormal, 350, 1.0, 2.5, 0);
    half.MeasureShorts = false;
    TBridgeTest& q120 = AddBridgeTest(2, instruments::bmQ120, instruments::bstNormal, 120, 1.0, 2.5, 0);
    q120.MeasureVoltage = false;
    q120.MeasureShorts = false;
    AddBridgeTest(2, instruments::bmQ350, instruments::bstNormal, 350, 1.0, 2.5, 0).MeasureVoltage = false;
    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 1, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350);
    }
    // Without a status the number of counters is unknown, so no counter tests are planned.
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, status->SubModuleType() == 11);
}

void TOrbenUNIModule::PrepareSRCheck()
{
    AddLinearitySweeps();
    // The sources in steps of 0.5 (v = k / 2, exact in binary).
    for (std::int32_t k = 1; k / 2.0 < 20.01; ++k)
        AddExcitationVoltageTest(k / 2.0, 0);
    // The bound lies just above 60 so that the end point is included: k = 120 gives 60 mA and is
    // planned, k = 121 gives 60.5 and ends the loop.
    for (std::int32_t k = 1; k / 2.0 < 60.01; ++k) {
        const double v = k / 2.0;
        // The tolerance changes after 10 mA: 10 still takes the first pair, 10.5 the second.
        if (v <= 10)
            AddExcitationCurrentTest(v, 0.05, 0.002, 0);
        else
            AddExcitationCurrentTest(v, 0.01, 0.02, 0);
    }
    // Starts at k = 4, so the sweep runs from 2 to 20 mA in 37 tests.
    for (std::int32_t k = 4; k / 2.0 < 20.01; ++k)
        AddIEPECurrentMeasurementTest(k / 2.0, 5.0, 0.0002, 2, 0);
}

void TOrbenUNIModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (const bool bivane : {false, true}) {
            // Range 1, the main range, is tested at every listed rate on both paths; the other
            // ranges follow at 10000 alone.
            AddISO17025AIDCTest(1, bivane, rate, 0.98);
            if (rate == 10000)
                for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                    if (GetRangeName(r) != MainRange())
                        AddISO17025AIDCTest(r, bivane, rate, 0.98);
        }
}

void TOrbenUNIModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The inherited preparation goes first so that the loop also reaches the tests it adds to the
    // list.
    TOrbenBivaneModule::PrepareModule(ACalibrationStep);
    for (const auto& item : Tests()) {
        // An input type that a test already carries is kept; 0 is filled in just where none was
        // set.
        if (auto* range = dynamic_cast<TSRRangeTest*>(item.get()); range != nullptr && !range->HasInputType())
            range->WithInputType(0);
        if (auto* ai = dynamic_cast<TAITest*>(item.get()); ai != nullptr && ai->RangeIndex() == 0)
            ai->SkipInternalShort = true;
        // The ISO 17025 tests are matched by their own cast, so the exception for range 0 holds
        // for them as well as for the plain analog input tests.
        if (auto* iso = dynamic_cast<TISO17025AIDCTest*>(item.get()); iso != nullptr && iso->RangeIndex() == 0)
            iso->SkipInternalShort = true;
    }
}

// ---- Adjustment values

void TOrbenUNIModule::StoreAdjustmentResults()
{
    TOrbenBivaneModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;

    // The rules tell the readings which test belongs to which stored point. They have to mirror
    // PrepareAdjustment: a planned reference that maps to the wrong point would put its reading in
    // the wrong place.
    TOrbenAdjustmentRules rules;
    rules.AIRate = UNIAICalSamplerate;
    rules.VoltagePoint = UNIVoltagePoint;
    rules.BridgePoint = UNIBridgePoint;
    rules.CurrentPoints = std::array<double, 4>{GetExcitationCurrentLow(1), GetExcitationCurrentHigh(1),
                                                GetExcitationCurrentLow(0), GetExcitationCurrentHigh(0)};
    rules.IEPEPoint = UNIIEPEPoint;
    // The rules are moved into the readings and must not be used after this. The log object names
    // this module for the tests that are missing.
    const TOrbenAdjustmentReadings readings(
        std::move(rules), Tests(), *status,
        TOrbenNotFinishedLog(*this, QStringLiteral("OrbenUNIModule"), QStringLiteral("TOrbenUNIModule")));

    // A reference into the status's own record, so each Store call below changes it directly and
    // needs no copying back.
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    for (std::size_t p = 0; p < 2; ++p)
        readings.StoreAIPath(record, p);
    readings.StoreExcitationVoltage(record, 0, std::nullopt,
                                    QStringLiteral("Excitation voltage at 5 V or less or above 5 V"));
    readings.StoreInternalCheck(record);
    for (std::size_t j = 0; j < 2; ++j)
        readings.StoreExcitationCurrent(record, j, ocrTestReferencesHighOffset);
    readings.StoreIEPECurrent(record, QStringLiteral("IEPE current at 10 mA or less or above 10 mA"));
    readings.StoreBridgeResistance(record, status->NeedsBridgeResistanceOverflowFix() ? 10 : 1,
                                   QStringLiteral("Bridge resistance 120 Ohm or 350 Ohm"));
}

void TOrbenUNIModule::GetUserWarnings(QStringList& ALines) const
{
    // Called before the status check, so the inherited warnings appear even when there is no
    // status to read shunts from.
    TOrbenBivaneModule::GetUserWarnings(ALines);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    OrbenAddShuntWarnings(status->NoOfIntShunts(),
                          {{status->IntShunts(0), UNIExpectedShunts[0]}, {status->IntShunts(1), UNIExpectedShunts[1]}},
                          ALines);
}

// ---- Excitation-current steps

void TOrbenUNIModule::PrepareExcitationCurrentTest()
{
    daq::TMarokin& daq = instruments::StandardExternalDevices().Marokin();
    // Tests of other kinds or without a warm-up are passed over. The method sets the currents
    // without waiting, and they are still on when it returns.
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TExcitationCurrentTest*>(single);
        if (test == nullptr || !test->HasWarmUp())
            continue;
        const std::int32_t index = test->ModuleChIndex();
        if (index < 0 || index >= static_cast<std::int32_t>(FModuleChannels.size()))
            throw core::Exception(QStringLiteral("Test %1 has no module channel %2").arg(test->XMLName()).arg(index));
        // The test counts channels within the module, whereas the DAQ needs its own channel
        // number, hence the lookup through FModuleChannels.
        const std::int32_t ch = FModuleChannels[static_cast<std::size_t>(index)]->MarokinChIdx();
        daq.SetExcitation(ch, test->WarmUpCurrent, QStringLiteral("mA"));
        daq.UpdateAmplifier(ch);
    }
}

bool TOrbenUNIModule::PerformExcitationCurrentTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& daq = devices.Marokin();
    bool performed = false;
    // The tests run strictly one after another, since they share one board and one multimeter. For
    // each, the supply is zeroed, the board switched, the current applied and measured, and then
    // everything is undone in reverse.
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TExcitationCurrentTest*>(single);
        if (test == nullptr)
            continue;
        const std::int32_t index = test->ModuleChIndex();
        if (index < 0 || index >= static_cast<std::int32_t>(FModuleChannels.size()))
            throw core::Exception(QStringLiteral("Test %1 has no module channel %2").arg(test->XMLName()).arg(index));
        const TModuleChannel& channel = *FModuleChannels[static_cast<std::size_t>(index)];
        const std::int32_t ch = channel.MarokinChIdx();
        instruments::TDuvEziTestBoard* board = devices.TestBoard();
        if (board == nullptr)
            throw core::Exception(QStringLiteral("No test board"));
        instruments::TMultimeter* multimeter = devices.Multimeter();
        if (multimeter == nullptr)
            throw core::Exception(QStringLiteral("No multimeter"));

        // The supply goes to 0 V before the board switches, so that the connection is not changed
        // under current; the 200 ms lets the output settle.
        daq.SetExcitation(ch, 0, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);
        // The Fluke mode needs both the equipment and the test's consent; if either is missing the
        // normal current mode is used.
        board->SetMode(devices.HasFlukeCurrentMode() && test->EnableResistanceMode ? instruments::tbmExcFlukeCurrent
                                                                                   : instruments::tbmExcCurrent);
        board->EnableChannel(channel.TestBoardChIdx());
        board->Apply();
        core::SleepMs(200);

        daq.SetExcitation(ch, test->Reference, QStringLiteral("mA"));
        daq.UpdateAmplifier(ch);
        // Checked before the wait, because a negative time has no meaning as a sleep.
        if (test->WaitTime < 0)
            throw core::ERangeError(QStringLiteral("Wait time %1 out of range").arg(test->WaitTime));
        core::SleepMs(test->WaitTime);

        double uncertainty = 0;
        double value = 0;
        {
            // The inner block ends the guard right after the reading, so the old integration time
            // is back before the supply and board are switched off.
            const TUNIMultimeterNPLCGuard integration(*multimeter, test->NPLC);
            value = MeasureExcitationCurrent(test->EnableResistanceMode, test->Reference, uncertainty,
                                             test->UseAutoRange);
        }

        // Mirrors the start: current off and settled first, and then the board channel is opened,
        // leaving it free for the next test.
        daq.SetExcitation(ch, 0, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);
        board->DisableChannel(channel.TestBoardChIdx());
        board->Apply();
        core::SleepMs(200);

        test->FinishAbsRelTest(value);
        test->SetUncertainty(uncertainty);
        // Set after a completed measurement, so a step without excitation-current tests returns
        // false.
        performed = true;
    }
    return performed;
}

QString TOrbenUNIModule::ClassName() const
{
    return QStringLiteral("TOrbenUNIModule");
}

} // namespace velmora::families::usb
