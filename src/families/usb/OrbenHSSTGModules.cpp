// The single-path strain-gauge rack modules: constants, plans, shunt warnings and the adjustment
// values.
#include "families/usb/OrbenHSSTGModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "families/usb/OrbenStoredValues.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// Builds the test plans of two strain-gauge module classes, supplies the limits those tests are
// judged by, and turns finished adjustment tests into calibration values in the amplifier status
// record. The Prepare methods add tests to the module's plan; StoreAdjustmentResults later walks
// that plan, gathers readings from the finished tests and writes factors and offsets. The two
// steps are tied together: the voltages, currents and sample rates planned in PrepareAdjustment
// are the ones StoreAdjustmentResults uses to recognise and evaluate readings. The helpers in the
// anonymous namespace serve both classes, which differ in ranges, channel count and the conditions
// read from the amplifier status.
constexpr std::int32_t HSSTGRangeCount = 11;
constexpr std::array<double, HSSTGRangeCount> HSSTGRanges{50, 20, 10, 5, 2, 1, 0.4, 0.2, 0.1, 0.04, 0.02};
constexpr std::array<const char*, HSSTGRangeCount> HSSTGRangeNames{"50V", "20V", "10V", "5V",   "2V",   "1V",
                                                                   "0.4V", "0.2V", "0.1V", "0.04V", "0.02V"};
// Order matters: element 0 is compared with IntShunts(0) and element 1 with IntShunts(1) in
// GetUserWarnings.
constexpr std::array<float, 2> HSSTGExpectedShunts{59880.0f, 175000.0f};

constexpr std::int32_t HDSTGSRangeCount = 4;
constexpr std::array<double, HDSTGSRangeCount> HDSTGSRanges{10, 1, 0.1, 0.01};
constexpr std::array<const char*, HDSTGSRangeCount> HDSTGSRangeNames{"10V", "1V", "0.1V", "0.01V"};
// One entry per range, in the order of HDSTGSRanges, so a new range needs an entry here, in the
// names and in the noise table. These are final values; nothing is scaled by the range later.
constexpr std::array<double, HDSTGSRangeCount> HDSTGSAbsoluteErrors{0.002, 0.0002, 0.0001, 0.0001};
// Typical noise floor in dB by range and noise-floor rate position (2000, 10000, 50000, 100000 S/s).
constexpr std::array<std::array<double, 4>, HDSTGSRangeCount> HDSTGSNoiseFloors{
    {{105, 105, 104, 101}, {105, 104, 101, 98}, {100, 95, 88, 85}, {82, 75, 69, 66}}};
constexpr float HDSTGSExpectedShunt = 100000.0f;
constexpr std::int32_t HDSTGSShuntlessSubModule = 32;

// Returned as the typical noise floor when the tables hold no figure for the requested
// combination.
constexpr double HSSTGNoTypical = 999;
// The engine takes a negative maximum error for the default of the frequency.
constexpr double HSSTGDefaultFilterError = -1;

// One point of a low-pass filter test, passed on unchanged to AddFilterPoint.
struct THSSTGFilterPoint {
    double Frequency, Expected, MaxError;
};

// The rack's descriptor memory tells whether its inputs are isolated.
bool HSSTGRackIsIsolated(const TOrbenModule& AModule)
{
    // A missing interface slave or memory module counts as not isolated, so PrepareModule then
    // picks the input and short types of a non-isolated rack.
    devices::TKVDaqInterfaceSlave* slave = AModule.InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    return memory != nullptr && memory->IsIsolated();
}

// The calibrator of the registered instrument set can output the highest test frequencies; false
// when no set is registered (a plan built without a station).
bool HSSTGCalibratorHasHighFrequency()
{
    if (!instruments::IsStandardExternalDevicesAssigned())
        return false;
    const instruments::TSignalGenerator* calibrator = instruments::StandardExternalDevices().SigGen();
    return calibrator != nullptr && calibrator->SupportsACHighFrequency();
}

// The 1000 Ohm bridge of a module whose first stored completion resistance is 1000 Ohm: only the
// balanced measurement, within -243 .. -237 mV/V.
void HSSTGAdd1000OhmBridge(TOrbenModule& AModule, std::int32_t AChIndex)
{
    // The bridge mode is bmQ350 although the resistance passed is 1000; BridgeTypeIdx, set below,
    // is what marks the difference from the ordinary Q350 test. AddBridgeTest returns a reference
    // to the planned test, so the settings that follow change the plan itself.
    TBridgeTest& test = AModule.AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 1000, 1.0, 2.5, AChIndex);
    // The window is centred on -240 with 3 to either side, and replaces whatever limits the test
    // had when it was added.
    test.BalancedTest().MinVal = -243;
    test.BalancedTest().MaxVal = -237;
    test.BridgeTypeIdx = 2;
    test.MeasureVoltage = false;
    test.MeasureDebalanced = false;
    test.MeasureShorts = false;
    test.MeasureShunts = false;
}

// The status exists, supports its own completion resistances and the master record's first one
// is 1000 Ohm.
bool HSSTGHas1000OhmBridge(const TOrbenModule& AModule)
{
    const amplifiers::TKVAmplStatus* status = AModule.GetAmplStatus();
    // The null test must come first, since the other conditions use the status. The resistance is
    // compared exactly, so a stored 999.9 would select the 120 Ohm quarter bridge instead.
    return status != nullptr && status->SupportsCustomBrOhms() && AModule.CopyAmplStruc().BROhms[0] == 1000;
}

using THSSTGReading = TOrbenReading;

void HSSTGLogMissing(const TOrbenModule& AModule, const QString& AClass, const QString& AWhat)
{
    TOrbenNotFinishedLog(AModule, QStringLiteral("OrbenHSSTGModules"), AClass).Warn(AWhat);
}

// The readings of the excitation-voltage and bridge-resistance tests of one channel: point 0 the
// upper voltage (the 5 V bridge), point 1 the 1 V point (the other bridge).
struct THSSTGExcitationReadings {
    // Readings start absent. Together with the Have flags this separates two cases: a flag still
    // false means no such test was finished and nothing is stored or logged, while a set flag with
    // an absent reading leads to a log entry.
    std::array<THSSTGReading, 2> Excitation{};
    std::array<THSSTGReading, 2> Internal{};
    std::array<THSSTGReading, 2> MeasuredCurrent{};
    std::array<THSSTGReading, 2> RealCurrent{};
    bool HaveExcitation = false;
    bool HaveInternal = false;
    bool HaveBridge = false;
};

// Collects a finished excitation-voltage or bridge-resistance test; false for any other test.
bool HSSTGCollectExcitation(const TSingleTest& ATest, const amplifiers::TKVAmplStatus& AStatus,
                            THSSTGExcitationReadings& AReadings)
{
    if (const auto* voltage = dynamic_cast<const TExcitationVoltageTest*>(&ATest)) {
        // The class alone is not enough: a voltage test that belongs to another group is left out,
        // so it cannot overwrite an adjustment point.
        if (ATest.TestGroupType() != tgExcitation)
            return false;
        // Each reference other than 1.0 lands in point 0. This fits the adjustment plans, which
        // hold one upper voltage beside 1 V: 15 V for the high speed module and 5 V for the high
        // density module. A third voltage in such a plan would overwrite the upper reading.
        const std::size_t point = voltage->Reference == 1.0 ? 1 : 0;
        AReadings.Excitation[point] = voltage->MeasuredValue;
        AReadings.HaveExcitation = true;
        if (voltage->InternalCheckEnabled) {
            AReadings.Internal[point] = voltage->InternalCheck().MeasuredValue;
            AReadings.HaveInternal = true;
        }
        return true;
    }
    if (const auto* bridge = dynamic_cast<const TBridgeResistanceTest*>(&ATest)) {
        if (ATest.TestGroupType() != tgBridge)
            return false;
        // The 5 V test with 120 Ohm becomes point 0. The 350 Ohm test becomes point 1, whether it
        // was planned with 4 V (high speed) or 1 V (high density).
        const std::size_t point = bridge->ExcitationV == 5.0 ? 0 : 1;
        AReadings.MeasuredCurrent[point] = bridge->MeasuredCurrent;
        // The real current is worked out with the module's own internal load resistance, so that
        // it can be set against the current the module measured itself.
        AReadings.RealCurrent[point] = bridge->CalculateRealCurrent(AStatus.ExcInternalLoadResistance());
        AReadings.HaveBridge = true;
        return true;
    }
    return false;
}

// The excitation-voltage, bridge-voltage and bridge-current values of element AIndex from the
// readings; ASpan is the voltage between the two excitation points. A value whose readings are
// not all there keeps its stored value and is logged.
void HSSTGStoreExcitation(const TOrbenModule& AModule, const QString& AClass, const THSSTGExcitationReadings& AReadings,
                          double ASpan, std::size_t AIndex, double ACurrentOffsetDivisor,
                          devices::TKVAmplStatusStruc& ARecord)
{
    const QString channel = QStringLiteral(" of channel %1").arg(AIndex);
    const auto& e = AReadings.Excitation;
    const auto& in = AReadings.Internal;
    // The three blocks are independent: a gap in one kind of reading does not stop the others from
    // being stored.
    if (AReadings.HaveExcitation) {
        if (OrbenAllRead({e[0], e[1]})) {
            // Point 1 is the 1 V point.
            OrbenTwoPointValues(ASpan, 1.0, *e[0], *e[1], ARecord.ExcVFactor[AIndex], ARecord.ExcVOffset[AIndex]);
        } else {
            HSSTGLogMissing(AModule, AClass, QStringLiteral("Excitation voltage points") + channel);
        }
    }
    if (AReadings.HaveInternal) {
        // The internal check is fitted against the externally measured excitation, so all four
        // readings are needed. One absent excitation reading therefore holds back both the
        // excitation values and these, and gives two log entries.
        if (OrbenAllRead({e[0], e[1], in[0], in[1]})) {
            OrbenLineValues16(*e[0], *e[1], *in[0], *in[1], 1.0, 1, 1000, ARecord.BRVolFactor[AIndex],
                              ARecord.BRVolOffset[AIndex]);
        } else {
            HSSTGLogMissing(AModule, AClass, QStringLiteral("Excitation voltage internal check") + channel);
        }
    }
    if (AReadings.HaveBridge) {
        const auto& m = AReadings.MeasuredCurrent;
        const auto& r = AReadings.RealCurrent;
        if (OrbenAllRead({m[0], m[1], r[0], r[1]})) {
            // The calculated real currents are the reference side and the module's measured
            // currents the side to be corrected, in the same argument order as for the voltages
            // above. ACurrentOffsetDivisor affects only this call.
            OrbenLineValues16(*r[0], *r[1], *m[0], *m[1], 10.0, ACurrentOffsetDivisor, 10000,
                              ARecord.BRCurrentFactor[AIndex], ARecord.BRCurrentOffset[AIndex]);
        } else {
            HSSTGLogMissing(AModule, AClass, QStringLiteral("Bridge resistance") + channel);
        }
    }
}

} // namespace

// ---- High speed

TOrbenHSSTGModule::TOrbenHSSTGModule(devices::TUnitUnderTest* AUUT) : TOrbenHSModule(AUUT) {}

QString TOrbenHSSTGModule::ClassName() const { return QStringLiteral("TOrbenHSSTGModule"); }

bool TOrbenHSSTGModule::HasExcitationInternalCheck() const { return true; }

std::int32_t TOrbenHSSTGModule::GetRangeCount() const { return HSSTGRangeCount; }

double TOrbenHSSTGModule::GetRange(std::int32_t ARangeIndex) const
{
    // An index outside the table gives 0 instead of reading past the array. The tolerance and
    // drift methods build on this, so for such an index only their constant part remains.
    if (ARangeIndex < 0 || ARangeIndex >= HSSTGRangeCount)
        return 0;
    return HSSTGRanges[static_cast<std::size_t>(ARangeIndex)];
}

QString TOrbenHSSTGModule::GetRangeName(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= HSSTGRangeCount)
        return {};
    return QString::fromLatin1(HSSTGRangeNames[static_cast<std::size_t>(ARangeIndex)]);
}

void TOrbenHSSTGModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                       double& AAbsolute) const
{
    const double range = GetRange(ARangeIndex);
    // Index 3 is the 5 V range, so 5 V and below use the tighter limits. Example: index 3 gives 5
    // * 0.0004 + 0.00001 = 0.00201 absolute, while index 2 (10 V) gives 10 * 0.0001 + 0.005 =
    // 0.006.
    if (ARangeIndex > 2) {
        ARelative = 0.03;
        AAbsolute = range * 0.0004 + 0.00001;
    } else {
        ARelative = 0.05;
        AAbsolute = range * 0.0001 + 0.005;
    }
}

void TOrbenHSSTGModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                                           double& AMaxError) const
{
    // Both outputs are set before the early return, so a caller gets defined values for any filter
    // index.
    AMaxError = 3.0;
    ATypical = HSSTGNoTypical;
    if (ALPFilterIndex != 0 && ALPFilterIndex != 1)
        return;
    // Typical figures exist just for indexes 0, 3, 5 and 8 (50 V, 5 V, 1 V and 0.1 V), the same
    // ranges PrepareCheck plans noise-floor tests for. A range added to that plan without a case
    // here would be given the 999 placeholder.
    switch (ARangeIndex) {
    case 0:
    case 3: ATypical = 87; break;
    case 5: ATypical = ALPFilterIndex == 0 ? 80 : 82; break;
    case 8: ATypical = ALPFilterIndex == 0 ? 65 : 80; break;
    default: break;
    }
}

void TOrbenHSSTGModule::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

double TOrbenHSSTGModule::GetMaxAIGainDrift() const { return 30; }

// Grows with the range: 5 V allows 5 * 40 + 2 = 202, 0.02 V allows 2.8. The added 2 keeps the
// limit from shrinking to nearly nothing on the small ranges.
double TOrbenHSSTGModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 40 + 2; }

bool TOrbenHSSTGModule::GetSupportsISO17025Calibration() const { return true; }

bool TOrbenHSSTGModule::GetNeedsGroundedCalibrator() const { return HSSTGRackIsIsolated(*this); }

bool TOrbenHSSTGModule::SupportsInternalExcitationCheck(double /*AReference*/) const
{
    return HasExcitationInternalCheck();
}

void TOrbenHSSTGModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // The base class goes first, so that the window set below is the one that stays for analog
    // input tests; other tests keep the base limits.
    TOrbenHSModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(-1.15f, -1.05f);
}

// Plans the measurements StoreAdjustmentResults evaluates. The choice of points is part of a
// contract with that method: it expects DAC offset ranges 3 and 4, excitation at 1 V and 15 V, and
// the currents held in LowA and HighA.
void TOrbenHSSTGModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.4"));
    for (std::int32_t r = 0; r < HSSTGRangeCount; ++r)
        AddAITest(r, 1000000, 0.8, 0);
    // The raw limits are 16-bit DAC codes 0x0200 / 0xD000 and 0x4F00 / 0xB100.
    AddDACOffsetTest(3, 1000000, 512, -12288);
    AddDACOffsetTest(4, 1000000, 20224, -20224);
    // These two voltages fix the span of 14.0 passed to HSSTGStoreExcitation; changing either one
    // means changing that argument too.
    AddExcitationVoltageTest(1, 0);
    AddExcitationVoltageTest(15, 0);
    // Index 0 holds the upper current range, 17 to 44, and index 1 the lower one, 1 to 9. The
    // pairs are kept in members because StoreAdjustmentResults matches finished tests by these
    // values and also uses them as the nominal points of the calculation.
    LowA = {17, 1};
    HighA = {44, 9};
    // The tests run in rising order, 1, 9, 17, 44, which puts index 1 before index 0.
    OrbenAddExcitationCurrentTests(*this, {{static_cast<double>(LowA[1]), 0, 0, 3000, 5000, 10},
                                           {static_cast<double>(HighA[1]), 0, 0, 0, 0, 0},
                                           {static_cast<double>(LowA[0]), 0, 0, 3000, 10000, 44},
                                           {static_cast<double>(HighA[0]), 0, 0, 0, 0, 0}});
    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 4, 350);
    }
    AddCMRSetTest(0, 20000, 10);
}

void TOrbenHSSTGModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("4.10"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t r = 0; r < HSSTGRangeCount; ++r)
            AddAITest(r, rate, 1.0, 0);
    // Covers two filter settings and four ranges, which makes eight tests per noise-floor rate.
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (const std::int32_t lp : {0, 1})
            for (const std::int32_t r : {0, 3, 5, 8})
                AddNoiseFloorTest(r, rate, 0, lp);
    AddTEDSTest(instruments::tbmTeds, 0, 1000, 0);
    AddInputTypeTest(3, true, 500000, 50);
    for (const double reference : {1.0, 5.0, 10.0, 20.0})
        AddExcitationVoltageTest(reference, 0);
    AddExcitationVoltageLoadTest(20, 0);
    OrbenAddExcitationCurrentTests(*this, {{0.1, 0.1, 0.002, 3000, 5000, 10},
                                           {1, 0.1, 0.002, 0, 0, 0},
                                           {10, 0.1, 0.002, 0, 0, 0},
                                           {12, 0.5, 0.05, 3000, 10000, 44},
                                           {44, 0.5, 0.05, 0, 0, 0}});
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Without an amplifier status the counter tests are left out, as they are when the module
    // reports no counters.
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, status->SubModuleType() == 11);

    // The last point of the three wide-band tests needs a calibrator for the highest frequencies.
    struct THSSTGLPTest {
        double CutOff;
        std::int32_t Range, Filter;
        double Input;
        std::array<THSSTGFilterPoint, 3> Points;
        bool LastNeedsHighFrequency;
    };
    const std::array<THSSTGLPTest, 4> lowPass{{
        {0, 0, 0, 3.0, {{{50000, 0, 0.2}, {490000, -0.5, 1.0}, {990000, -2.0, 1.5}}}, true},
        {0, 3, 0, 3.0, {{{50000, 0, 0.2}, {490000, -0.7, 0.5}, {990000, -3.0, 1.5}}}, true},
        {0, 7, 0, 0.1, {{{50000, 0, 0.2}, {490000, -1.0, 0.5}, {990000, -3.5, 1.5}}}, true},
        {100000, 3, 1, 3.0, {{{10000, 0, 0.5}, {100000, -2.5, 1.0}, {400000, -37.0, 3.0}}}, false},
    }};
    // Also false when the plan is built with no instrument set registered, so such a plan has the
    // shorter filter tests.
    const bool highFrequency = HSSTGCalibratorHasHighFrequency();
    for (const THSSTGLPTest& lp : lowPass) {
        TLPFilterTest& test = AddLPFilterTest(lp.CutOff, 1000000, lp.Range, lp.Filter, lp.Input);
        test.UseMultimeter = false;
        // Without the high frequencies the three wide-band tests stop after 490000 and drop the
        // 990000 point, giving 2 + 2 + 2 + 3 = 9 points in total instead of 12. The 100000 cut-off
        // test keeps its three points in either case.
        const std::size_t count = lp.LastNeedsHighFrequency && !highFrequency ? 2 : 3;
        for (std::size_t i = 0; i < count; ++i)
            test.AddFilterPoint(lp.Points[i].Frequency, lp.Points[i].Expected, lp.Points[i].MaxError);
    }

    AddHPFilterTest(1.0, 3, 20000, 1, 3.0, 0.1, 0);

    TBridgeTest& full = AddBridgeTest(7, instruments::bmFull, instruments::bstNormal, 120, 1.0, 2.5, 0);
    full.MeasureShorts = false;
    TBridgeTest& half = AddBridgeTest(7, instruments::bmHalf, instruments::bstNormal, 350, 1.0, 2.5, 0);
    half.MeasureShorts = false;
    // The 1000 Ohm bridge takes the place of the 120 Ohm quarter bridge, so a plan holds one or
    // the other. The 350 Ohm quarter bridge is planned either way.
    if (HSSTGHas1000OhmBridge(*this)) {
        HSSTGAdd1000OhmBridge(*this, 0);
    } else {
        TBridgeTest& q120 = AddBridgeTest(7, instruments::bmQ120, instruments::bstNormal, 120, 1.0, 2.5, 0);
        q120.MeasureVoltage = false;
        q120.MeasureShorts = false;
        q120.MeasureDebalanced = true;
    }
    TBridgeTest& q350 = AddBridgeTest(7, instruments::bmQ350, instruments::bstNormal, 350, 1.0, 2.5, 0);
    q350.MeasureVoltage = false;
    q350.MeasureDebalanced = true;

    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 4, 350);
    }

    struct THSSTGCMRCheck {
        std::int32_t Range;
        double Input, Frequency, Typical;
    };
    constexpr std::array<THSSTGCMRCheck, 6> cmr{{
        {2, 30, 400, 70}, {2, 30, 10000, 55}, {6, 7, 400, 86}, {6, 7, 10000, 70}, {7, 7, 400, 94}, {7, 7, 10000, 80},
    }};
    // Each row becomes one test with filter index 1. For example, the last row tests range 7 (0.2
    // V) with an input of 7 at 10000 against a typical value of 80.
    for (const THSSTGCMRCheck& c : cmr) {
        TCMRCheckTest& test = AddCMRCheckTest(c.Range, 50000, c.Input, c.Frequency);
        test.WithLPFilter(1);
        test.MaxErr = 3.0;
        test.TypicalCMR = c.Typical;
    }
}

void TOrbenHSSTGModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // Every range is tested at every analog input rate, so the number of tests is eleven times the
    // number of rates. The connection type is set on the uncertainty helper of each one.
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t r = 0; r < HSSTGRangeCount; ++r)
            AddISO17025AIDCTest(r, rate, 0.98, 0).UncertaintyCalcHelper().WithConnectionType(instruments::ctDCV_HV);
}

void TOrbenHSSTGModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The loop below adjusts tests that are already in the plan, so it has to follow the base
    // class step; a test added afterwards would miss these settings.
    TOrbenHSModule::PrepareModule(ACalibrationStep);
    const bool isolated = HSSTGRackIsIsolated(*this);
    for (const auto& item : Tests()) {
        if (auto* range = dynamic_cast<TSRRangeTest*>(item.get())) {
            // An input type chosen when the test was planned is respected; only tests without one
            // get the type that suits the rack.
            if (!range->HasInputType())
                range->WithInputType(isolated ? 0 : 1);
            // Replaces the standard short only, so a short type set on purpose survives. On an
            // isolated rack the standard short stays.
            if (!isolated && range->ShortType() == instruments::stStandard)
                range->WithShortType(instruments::stNoGnd);
        }
        // Indexes 0 to 2 are the 50 V, 20 V and 10 V ranges. The same rule is applied to the ISO
        // 17025 tests below, which are a separate class and need their own cast.
        if (auto* ai = dynamic_cast<TAITest*>(item.get()); ai != nullptr && ai->RangeIndex() < 3)
            ai->SkipInternalShort = true;
        if (auto* iso = dynamic_cast<TISO17025AIDCTest*>(item.get()); iso != nullptr && iso->RangeIndex() < 3)
            iso->SkipInternalShort = true;
    }
}

void TOrbenHSSTGModule::StoreAdjustmentResults()
{
    TOrbenHSModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    const QString className = ClassName();
    const TOrbenNotFinishedLog notFinished(*this, QStringLiteral("OrbenHSSTGModules"), className);
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();

    // Low(1), High(1), Low(0), High(0).
    const std::array<double, 4> currentPoints{static_cast<double>(LowA[1]), static_cast<double>(HighA[1]),
                                              static_cast<double>(LowA[0]), static_cast<double>(HighA[0])};
    // Filled in the order of currentPoints, whatever order the tests were finished in.
    std::array<THSSTGReading, 4> current{};
    bool haveCurrent = false;
    std::array<std::optional<float>, 2> dacGain{};
    THSSTGExcitationReadings excitation;
    for (const auto& item : Tests()) {
        // Tests that were not finished are passed over, so a partly run adjustment changes only
        // the values it has measurements for.
        if (item->TestStatus() != tsDone)
            continue;
        if (const auto* ai = dynamic_cast<const TAITest*>(item.get())) {
            // Eleven ranges in the 4 x 3 table: row range mod 4, column range div 4.
            const std::int32_t r = ai->RangeIndex();
            // The bound is that of the 4 x 3 table: index 11 is its last cell, row 3 column 2.
            // Example: range 7 (0.2 V) goes to row 3 column 1, and range 10 (0.02 V) to row 2
            // column 2.
            if (r < 0 || r > 11)
                throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
            // A pair of measurements that cannot yield a gain is skipped before anything is
            // written, so factor and offset are replaced together or both stay.
            if (!notFinished.PairComputable(*ai))
                continue;
            record.RFactor[static_cast<std::size_t>(r % 4)][static_cast<std::size_t>(r / 4)] =
                static_cast<float>(ai->MeasGroup().CalculateGain(false));
            record.ROffset[static_cast<std::size_t>(r % 4)][static_cast<std::size_t>(r / 4)] =
                static_cast<float>(ai->MeasGroup().CalculateOffset());
        } else if (const auto* dac = dynamic_cast<const TDACOffsetTest*>(item.get())) {
            // A DAC reading without a value (no samples) gives no gain: the stored one stays.
            const float gain = dac->CalculateGain();
            // Range 3 fills element 0 and the other planned range, 4, fills element 1.
            if (std::isfinite(gain))
                dacGain[dac->RangeIndex() == 3 ? 0 : 1] = gain;
            else
                HSSTGLogMissing(*this, className, QStringLiteral("DAC offset range %1").arg(dac->RangeIndex()));
        } else if (const auto* amps = dynamic_cast<const TExcitationCurrentTest*>(item.get())) {
            // The test is matched by its reference current, not by its place in the plan. A
            // current that equals none of the four points is ignored.
            for (std::size_t i = 0; i < currentPoints.size(); ++i)
                if (OrbenSameValue(amps->Reference, currentPoints[i])) {
                    current[i] = amps->MeasuredValue;
                    haveCurrent = true;
                    break;
                }
        } else {
            HSSTGCollectExcitation(*item, *status, excitation);
        }
    }

    for (std::size_t i = 0; i < dacGain.size(); ++i)
        if (dacGain[i])
            record.BRDACOffsetFactor[i] = *dacGain[i];

    if (haveCurrent)
        for (std::size_t j = 0; j < 2; ++j) {
            // Maps the list order back to the index of LowA and HighA: j = 0 takes elements 2 and
            // 3 (17 and 44), j = 1 takes elements 0 and 1 (1 and 9). Mixing these up would pair
            // readings with the wrong nominal currents.
            const THSSTGReading mLow = current[j == 0 ? 2 : 0];
            const THSSTGReading mHigh = current[j == 0 ? 3 : 1];
            // Both ends of a range are needed for a factor and an offset. If only the test at 1
            // was finished, both ranges are logged and neither is changed.
            if (!OrbenAllRead({mLow, mHigh})) {
                HSSTGLogMissing(*this, className, QStringLiteral("Excitation current range %1").arg(j));
                continue;
            }
            OrbenExcitationCurrentValues(LowA[j], HighA[j], *mLow, *mHigh, j == 0 ? 10 : 1, false,
                                         record.ExcmAFactor[0][j], record.ExcmAOffset[0][j]);
        }

    // The span is 15 V minus 1 V. The single channel uses element 0, and the last number is the
    // divisor for the bridge current offset, which depends on what the status reports.
    HSSTGStoreExcitation(*this, className, excitation, 14.0, 0, status->NeedsBridgeResistanceOverflowFix() ? 10 : 1,
                         record);
}

void TOrbenHSSTGModule::GetUserWarnings(QStringList& ALines) const
{
    TOrbenHSModule::GetUserWarnings(ALines);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    OrbenAddShuntWarnings(
        status->NoOfIntShunts(),
        {{status->IntShunts(0), HSSTGExpectedShunts[0]}, {status->IntShunts(1), HSSTGExpectedShunts[1]}}, ALines);
}

// ---- High density

TOrbenHDSTGSModule::TOrbenHDSTGSModule(devices::TUnitUnderTest* AUUT) : TOrbenHDModule(AUUT) {}

QString TOrbenHDSTGSModule::ClassName() const { return QStringLiteral("TOrbenHDSTGSModule"); }

bool TOrbenHDSTGSModule::IsShuntlessVariant() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && status->SubModuleType() == HDSTGSShuntlessSubModule;
}

bool TOrbenHDSTGSModule::HasExcitationInternalCheck() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Version 1 and a missing status both mean no internal check. This decides whether bridge
    // resistance tests are planned and, through SupportsInternalExcitationCheck, what is reported
    // for excitation tests.
    return status != nullptr && status->CalibrationVersion() > 1;
}

std::int32_t TOrbenHDSTGSModule::GetRangeCount() const { return HDSTGSRangeCount; }

double TOrbenHDSTGSModule::GetRange(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= HDSTGSRangeCount)
        return 0;
    return HDSTGSRanges[static_cast<std::size_t>(ARangeIndex)];
}

QString TOrbenHDSTGSModule::GetRangeName(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= HDSTGSRangeCount)
        return {};
    return QString::fromLatin1(HDSTGSRangeNames[static_cast<std::size_t>(ARangeIndex)]);
}

void TOrbenHDSTGSModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                        double& AAbsolute) const
{
    ARelative = 0.05;
    // For an index outside the table AAbsolute keeps the value the caller passed in; only
    // ARelative is set in every case.
    if (ARangeIndex >= 0 && ARangeIndex < HDSTGSRangeCount)
        AAbsolute = HDSTGSAbsoluteErrors[static_cast<std::size_t>(ARangeIndex)];
}

void TOrbenHDSTGSModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex,
                                            double& ATypical, double& AMaxError) const
{
    AMaxError = 4.0;
    ATypical = HSSTGNoTypical;
    // The second index is a position in the list of noise-floor rates, where the high speed module
    // takes a filter index. Example: range 2 (0.1 V) at position 1 (10000 S/s) gives 95 dB.
    if (ARangeIndex >= 0 && ARangeIndex < HDSTGSRangeCount && ANoiseFloorRateIndex >= 0 && ANoiseFloorRateIndex < 4)
        ATypical = HDSTGSNoiseFloors[static_cast<std::size_t>(ARangeIndex)][static_cast<std::size_t>(ANoiseFloorRateIndex)];
}

void TOrbenHDSTGSModule::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

double TOrbenHDSTGSModule::GetMaxAIGainDrift() const { return 40; }

// Example: the 10 V range allows 10 * 10 + 2 = 102, the 0.01 V range 2.1.
double TOrbenHDSTGSModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10 + 2; }

bool TOrbenHDSTGSModule::GetSupportsISO17025Calibration() const { return true; }

bool TOrbenHDSTGSModule::SupportsInternalExcitationCheck(double /*AReference*/) const
{
    return HasExcitationInternalCheck();
}

void TOrbenHDSTGSModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenHDModule::InitAdjustmentGainLimits(ATest);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Modules of calibration version 1, and modules without a status, keep the limits of the base
    // class.
    if (status == nullptr || status->CalibrationVersion() <= 1)
        return;
    if (auto* test = dynamic_cast<TAITest*>(&ATest)) {
        // The two channels are expected to have gains of opposite sign, so the windows mirror each
        // other: 1.1 to 1.2 for channel 0 and -1.2 to -1.1 for the other.
        if (test->ModuleChIndex() == 0)
            test->SetExpectedAdjustmentGain(1.1f, 1.2f);
        else
            test->SetExpectedAdjustmentGain(-1.2f, -1.1f);
    }
}

void TOrbenHDSTGSModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // True for version 1 only. With no status the newer rates 1000 and 18000 are used, yet the
    // bridge resistance tests are still left out because HasExcitationInternalCheck is then false.
    const bool first = status != nullptr && status->CalibrationVersion() == 1;
    // Kept in a member because StoreAdjustmentResults tells the range gains from the second-rate
    // gain by comparing each test's sample rate with it.
    FLowAICalSamplerate = first ? 100 : 1000;
    const std::int32_t secondRate = first ? 25000 : 18000;
    const bool internal = HasExcitationInternalCheck();
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        for (std::int32_t r = 0; r < HDSTGSRangeCount; ++r) {
            AddAITest(r, FLowAICalSamplerate, 0.8, channel);
            // Range 0 is measured a second time at the other rate; the ratio of the two gains
            // becomes RSRDif. The two rates must differ, or the second test could not be told from
            // the first.
            if (r == 0)
                AddAITest(0, secondRate, 0.8, channel);
        }
        // The points 1 V and 5 V match the span of 4.0 used when the excitation values are stored.
        AddExcitationVoltageTest(1, channel);
        AddExcitationVoltageTest(5, channel);
        if (internal) {
            // The channel is set on the returned test. Results are later sorted by ModuleChIndex,
            // so without this step a reading could end up in the wrong channel's values.
            AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120).SetModuleChIndex(channel);
            AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350).SetModuleChIndex(channel);
        }
    }
}

void TOrbenHDSTGSModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("4.9"));
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    const bool shuntless = IsShuntlessVariant();
    const bool firstVersion = status != nullptr && status->CalibrationVersion() == 1;
    const bool internal = HasExcitationInternalCheck();
    const bool counters = status != nullptr && status->NoOfCounters() > 0;
    // The shuntless variant has no quarter-bridge tests at all, so the stored resistance is not
    // even looked up for it.
    const bool bridge1000 = !shuntless && HSSTGHas1000OhmBridge(*this);
    constexpr double def = HSSTGDefaultFilterError;
    // Version 1 modules have their own expected response: -14.5 at 95000 compared with -10.3 for
    // the others. A missing status counts as not version 1.
    const std::array<THSSTGFilterPoint, 3> lp0 =
        firstVersion ? std::array<THSSTGFilterPoint, 3>{{{10000, 0, def}, {50000, -1.5, def}, {95000, -14.5, def}}}
                     : std::array<THSSTGFilterPoint, 3>{{{10000, 0, def}, {50000, -0.3, def}, {95000, -10.3, def}}};
    const std::array<THSSTGFilterPoint, 3> lp1 =
        firstVersion ? std::array<THSSTGFilterPoint, 3>{{{500, 0, def}, {5000, -3.0, def}, {50000, -41.0, def}}}
                     : std::array<THSSTGFilterPoint, 3>{{{500, 0, def}, {5000, -3.0, def}, {50000, -40.0, def}}};

    for (std::int32_t channel = 0; channel < 2; ++channel) {
        for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
            const std::int32_t rate = FAISamplerates.Items(i);
            AddAITest(0, rate, 0.98, channel);
            // Range 0 is tested at each rate, but ranges 1 to 3 only at the second rate in the
            // list. The choice goes by position, so reordering the rates moves these tests to
            // another rate.
            if (i == 1)
                for (const std::int32_t r : {1, 2, 3})
                    AddAITest(r, rate, 0.98, channel);
        }
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t r = 0; r < HDSTGSRangeCount; ++r)
                AddNoiseFloorTest(r, rate).SetModuleChIndex(channel);
        if (!shuntless)
            AddTEDSTest(instruments::tbmTeds, 0, 1000, channel);
        // Both tuples in the braces must have the same type for the loop to compile, so the
        // cut-offs stay written as doubles and the filter indexes as integers.
        for (const auto& [cutOff, filter, points] :
             {std::make_tuple(100000.0, 0, lp0), std::make_tuple(5000.0, 1, lp1)}) {
            TLPFilterTest& test = AddLPFilterTest(cutOff, 200000, 0, filter, 3.0);
            for (const THSSTGFilterPoint& point : points)
                test.AddFilterPoint(point.Frequency, point.Expected, point.MaxError);
            test.SetModuleChIndex(channel);
        }
        if (counters)
            AddCounterTests(channel, false);
        for (const double reference : {1.0, 2.5, 5.0, 10.0})
            AddExcitationVoltageTest(reference, channel);
        AddExcitationVoltageLoadTest(10, channel);

        for (const auto& [mode, resistance] :
             {std::make_pair(instruments::bmFull, 120.0), std::make_pair(instruments::bmHalf, 350.0)}) {
            TBridgeTest& test = AddBridgeTest(2, mode, instruments::bstNormal, resistance, 1.0, 2.5, channel);
            test.MeasureShorts = false;
            // The full and half bridge tests are planned for both variants; the shuntless one only
            // leaves out the shunt measurement and is given a wider voltage tolerance.
            test.MeasureShunts = !shuntless;
            if (shuntless)
                test.VoltageTest().IncreaseTolerance(2.5);
        }
        if (!shuntless) {
            if (bridge1000) {
                HSSTGAdd1000OhmBridge(*this, channel);
            } else {
                TBridgeTest& q120 = AddBridgeTest(2, instruments::bmQ120, instruments::bstNormal, 120, 1.0, 2.5, channel);
                q120.MeasureVoltage = false;
                q120.MeasureShorts = false;
                q120.MeasureDebalanced = true;
            }
            TBridgeTest& q350 = AddBridgeTest(2, instruments::bmQ350, instruments::bstNormal, 350, 1.0, 2.5, channel);
            q350.MeasureVoltage = false;
            q350.MeasureDebalanced = true;
        }
        if (internal) {
            AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120).SetModuleChIndex(channel);
            AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350).SetModuleChIndex(channel);
        }
    }
}

void TOrbenHDSTGSModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t channel = 0; channel < 2; ++channel)
        for (const std::int32_t rate : FAISamplerates) {
            AddISO17025AIDCTest(0, rate, 0.98, channel);
            // Here the rate that covers all four ranges is chosen by value, unlike the position
            // used in PrepareCheck. If the list holds no 10000, ranges 1 to 3 get no ISO 17025
            // test.
            if (rate == 10000)
                for (const std::int32_t r : {1, 2, 3})
                    AddISO17025AIDCTest(r, rate, 0.98, channel);
        }
}

void TOrbenHDSTGSModule::StoreAdjustmentResults()
{
    TOrbenHDModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    const QString className = ClassName();
    const TOrbenNotFinishedLog notFinished(*this, QStringLiteral("OrbenHSSTGModules"), className);
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();

    // Gains and offsets are gathered here first and written after the loop, because RSRDif needs
    // two tests of the same channel and they may come in either order. The first index is the
    // range, the second the channel.
    std::array<std::array<THSSTGReading, 2>, HDSTGSRangeCount> gain{};
    std::array<std::array<THSSTGReading, 2>, HDSTGSRangeCount> offset{};
    std::array<THSSTGReading, 2> rateGain{};
    bool haveAI = false;
    std::array<THSSTGExcitationReadings, 2> excitation{};
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone)
            continue;
        const std::int32_t channel = item->ModuleChIndex();
        // The channel is used as an array index below, so tests that belong to neither of the two
        // channels are dropped here.
        if (channel < 0 || channel > 1)
            continue;
        const auto c = static_cast<std::size_t>(channel);
        if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            const std::int32_t r = test->RangeIndex();
            // A test at the low rate supplies the factor and offset of its range. At any other
            // rate only range 0 counts, as the second-rate gain; other ranges at other rates are
            // ignored.
            if (test->SampleRate() == FLowAICalSamplerate) {
                if (r < 0 || r >= HDSTGSRangeCount)
                    throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
                // A test without a usable gain leaves its reading absent.
                const bool usable = notFinished.PairComputable(*test);
                const auto ri = static_cast<std::size_t>(r);
                // An unusable test also clears a reading that an earlier test of the same range
                // and channel left behind, so the last finished test decides.
                gain[ri][c] = usable ? THSSTGReading(test->MeasGroup().CalculateGain(false)) : std::nullopt;
                offset[ri][c] = usable ? THSSTGReading(test->MeasGroup().CalculateOffset()) : std::nullopt;
                haveAI = true;
            } else if (r == 0) {
                const bool usable = notFinished.PairComputable(*test);
                rateGain[c] = usable ? THSSTGReading(test->MeasGroup().CalculateGain(false)) : std::nullopt;
                haveAI = true;
            }
        } else {
            HSSTGCollectExcitation(*item, *status, excitation[c]);
        }
    }

    for (std::size_t c = 0; c < 2; ++c) {
        // The flag covers both channels together. If analog tests were finished for channel 0
        // only, channel 1 keeps its stored values, but each of its ranges is logged as missing.
        if (haveAI) {
            for (std::size_t r = 0; r < HDSTGSRangeCount; ++r) {
                if (OrbenAllRead({gain[r][c], offset[r][c]})) {
                    record.RFactor[r][c] = static_cast<float>(*gain[r][c]);
                    record.ROffset[r][c] = static_cast<float>(*offset[r][c]);
                } else {
                    HSSTGLogMissing(*this, className, QStringLiteral("AI range %1 channel %2").arg(r).arg(c));
                }
            }
            // The ratio is the second-rate gain over the low-rate gain of range 0. For example,
            // 1.155 / 1.150 is stored as about 1.0043. The quotient goes through OrbenFinite
            // because dividing by a gain of 0 gives no finite number.
            if (OrbenAllRead({rateGain[c], gain[0][c]}))
                record.RSRDif[c] = static_cast<float>(OrbenFinite(*rateGain[c] / *gain[0][c], "RSRDif"));
            else
                HSSTGLogMissing(*this, className, QStringLiteral("AI range 0 channel %1 sample-rate gain").arg(c));
        }
        // The span is 5 V minus 1 V, the channel number selects the element to write, and the
        // bridge current offset divisor is fixed at 1 for this module.
        HSSTGStoreExcitation(*this, className, excitation[c], 4.0, c, 1, record);
    }
}

void TOrbenHDSTGSModule::GetUserWarnings(QStringList& ALines) const
{
    TOrbenHDModule::GetUserWarnings(ALines);
    if (GetAmplStatus() == nullptr)
        return;
    // The shunt count and value come from the master record, whereas the high speed module asks
    // the amplifier status for them. The variant test below still goes by the status.
    const devices::TKVAmplStatusStruc master = CopyAmplStruc();
    if (IsShuntlessVariant()) {
        // For the shuntless variant any stored shunt is itself the thing to report, so the
        // comparison with the expected resistance is skipped.
        if (master.NoOfIntShunts != 0)
            ALines.append(QStringLiteral("Number of shunts should be zero."));
        return;
    }
    OrbenAddShuntWarnings(master.NoOfIntShunts, {{master.IntShunts[0], HDSTGSExpectedShunt}}, ALines);
}

// Returns true when the module's major version is too low for its board version, and also raises
// it when ADoChange is set. With ADoChange false nothing is written, so a caller can ask first and
// change later.
bool TOrbenHDSTGSModule::GetHWVersionChangeNeeded(QString& AText, bool ADoChange)
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return false;
    const std::uint32_t version = status->AmplStrucPtr()->HWVersion;
    // The top byte is the major version and the next one the board version. Example: 0x02020005
    // has major 2 and board 2 and needs the change; 0x02010005 has board 1 and does not.
    const std::uint32_t major = (version >> 24) & 0xFF;
    const std::uint32_t pcb = (version >> 16) & 0xFF;
    if (pcb <= 1)
        return false;
    // The text is filled in before the major version is tested, so it is also set when the result
    // is false for major 3 and above. Only the return value tells whether a change is needed.
    AText = QStringLiteral("Module major HW version needs to be changed in order to perform adjustment.");
    if (major >= 3)
        return false;
    if (ADoChange) {
        // Only the top byte is replaced and the lower 24 bits are kept, so 0x02020005 becomes
        // 0x03020005.
        status->AmplStrucPtr()->HWVersion = (3u << 24) | (version & 0x00FFFFFFu);
        status->WriteEEPROM_HWVersion();
        // The status is read again after the write, and any result other than 0 raises an
        // exception. The record in memory has been changed and the write has been issued by then,
        // so the exception does not undo the new version.
        if (status->ReadStatus(false) != 0)
            throw core::Exception(QStringLiteral("Error reading module status after adjusting HW version"));
    }
    // Also true after the change has been made in this call; the result says that a change was
    // needed, not that it is still pending.
    return true;
}

} // namespace velmora::families::usb
