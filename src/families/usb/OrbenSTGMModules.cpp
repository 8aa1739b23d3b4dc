// The multi-function strain-gauge rack modules: constants, plans, warnings, the excitation-current
// measurement and the adjustment values.
#include "families/usb/OrbenSTGMModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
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
#include <utility>
#include <vector>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

constexpr std::int32_t STGMRangeCount = 4;
// The second signal path covers a twentieth of the main range: 0.5 V next to 10 V, and 0.0025 V
// next to 0.05 V.
constexpr double STGMSecondPathDivisor = 20;
constexpr std::array<double, STGMRangeCount> STGMMainRanges{10, 1, 0.1, 0.05};
constexpr std::array<double, STGMRangeCount> STGM2MainRanges{10, 1, 0.1, 0.01};
constexpr std::array<const char*, STGMRangeCount> STGMRangeNames{"10V", "1V", "0.1V", "0.05V"};
constexpr std::array<const char*, STGMRangeCount> STGM2RangeNames{"10V", "1V", "0.1V", "0.01V"};
// Absolute AI errors in V: main path, second path.
using TSTGMAbsoluteErrors = std::array<std::array<double, 2>, STGMRangeCount>;
constexpr TSTGMAbsoluteErrors STGMAbsoluteErrors{{{0.01, 0.01}, {0.001, 0.001}, {0.0002, 0.0002}, {0.0002, 0.0002}}};
constexpr TSTGMAbsoluteErrors STGM2AbsoluteErrors{
    {{0.005, 0.002}, {0.0005, 0.0002}, {0.0002, 0.0002}, {0.0002, 0.0002}}};
constexpr TSTGMAbsoluteErrors STGM3AbsoluteErrors{
    {{0.005, 0.002}, {0.0005, 0.0002}, {0.0001, 0.0001}, {0.0001, 0.0001}}};
// Typical noise floor in dB by noise-floor rate position (2000, 10000, 50000, 100000 S/s): main
// path, second path.
using TSTGMNoiseTable = std::array<std::array<std::array<double, 4>, 2>, STGMRangeCount>;
constexpr TSTGMNoiseTable STGMNoiseFloors{{
    {{{105, 105, 104, 101}, {126, 121, 116, 113}}},
    {{{105, 104, 101, 98}, {117, 111, 104, 102}}},
    {{{103, 100, 94, 91}, {107, 101, 94, 91}}},
    {{{100, 94, 88, 85}, {101, 95, 88, 85}}},
}};
constexpr TSTGMNoiseTable STGM2NoiseFloors{{
    {{{105, 105, 104, 101}, {126, 122, 116, 113}}},
    {{{105, 104, 101, 98}, {117, 114, 104, 102}}},
    {{{100, 95, 88, 85}, {102, 95, 88, 86}}},
    {{{82, 75, 69, 66}, {82, 75, 69, 66}}},
}};
constexpr double STGMNoiseMaxError = 4.0;
constexpr float STGMExpectedShunt = 100000.0f;
// StoreAdjustmentResults sorts the output tests by this rate: a test at it fills the slow DAC
// values, a test at another rate the fast ones. PrepareAdjustment passes the same 10000 as a
// literal, so both have to change together.
constexpr std::int32_t STGMAOSlowRate = 10000;

bool STGMInRange(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 0 && ARangeIndex < STGMRangeCount;
}

QString STGMRangeName(const std::array<const char*, STGMRangeCount>& ANames, std::int32_t ARangeIndex)
{
    return STGMInRange(ARangeIndex) ? QString::fromLatin1(ANames[static_cast<std::size_t>(ARangeIndex)]) : QString();
}

double STGMCoreRange(const std::array<double, STGMRangeCount>& ARanges, std::int32_t ARangeIndex, bool ABivane)
{
    if (!STGMInRange(ARangeIndex))
        return 0;
    const double range = ARanges[static_cast<std::size_t>(ARangeIndex)];
    return ABivane ? range / STGMSecondPathDivisor : range;
}

// Outside the table AAbsolute keeps what the caller put in, so a caller that may pass such an
// index has to set it beforehand.
void STGMAbsoluteError(const TSTGMAbsoluteErrors& AErrors, std::int32_t ARangeIndex, bool ABivane,
                       double& AAbsolute)
{
    if (STGMInRange(ARangeIndex))
        AAbsolute = AErrors[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0];
}

// The typical value is written only when both the range and the rate position exist in the table.
// Otherwise the value from the inherited method, which runs first, remains.
void STGMTypicalNoise(const TSTGMNoiseTable& ATable, std::int32_t ARangeIndex, bool ABivane,
                      std::int32_t ARateIndex, double& ATypical)
{
    if (STGMInRange(ARangeIndex) && ARateIndex >= 0 && ARateIndex < 4)
        ATypical = ATable[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0][static_cast<std::size_t>(ARateIndex)];
}

} // namespace

// ---- TOrbenSTGMModule

TOrbenSTGMModule::TOrbenSTGMModule(devices::TUnitUnderTest* AUUT) : TOrbenBivaneModule(AUUT)
{
    FLPFilters.append(QStringLiteral("LP 5kHz"));
}

void TOrbenSTGMModule::GetExcitationCurrentReference(double& AReference, double& AAbsError) const
{
    AReference = 42;
    AAbsError = 2;
}

bool TOrbenSTGMModule::HasExcitationInternalCheck() const
{
    return false;
}

// Only hardware major version 2 with board version 6, 7 or 8 counts as GM. Both parts are needed,
// so board version 7 under another major version is normal, as is a slot without status.
instruments::TBridgeSubType TOrbenSTGMModule::GetBridgeSubType() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->HWMajVersion() == 2
        && (status->HWPCBVersion() == 6 || status->HWPCBVersion() == 7 || status->HWPCBVersion() == 8))
        return instruments::bstGM;
    return instruments::bstNormal;
}

// The relative error is 0, so the absolute one alone sets the window: 40 to 44 here, and 42 to 50
// where the virtual call reaches the reference of 46 with an error of 4 in TOrbenSTGM2Module.
void TOrbenSTGMModule::AddExcitationCurrentCheckTest()
{
    double reference = 0;
    double absolute = 0;
    GetExcitationCurrentReference(reference, absolute);
    AddExcitationCurrentTest(reference, 0, absolute, 0);
}

std::int32_t TOrbenSTGMModule::GetRangeCount() const
{
    return STGMRangeCount;
}

QString TOrbenSTGMModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return STGMRangeName(STGMRangeNames, ARangeIndex);
}

double TOrbenSTGMModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    return STGMCoreRange(STGMMainRanges, ARangeIndex, ABivane);
}

void TOrbenSTGMModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    STGMAbsoluteError(STGMAbsoluteErrors, ARangeIndex, ABivane, AAbsolute);
}

void TOrbenSTGMModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                          double& ATypical, double& AMaxError) const
{
    TOrbenBivaneModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
    AMaxError = STGMNoiseMaxError;
    STGMTypicalNoise(STGMNoiseFloors, ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical);
}

// The voltage is ignored: the same pair of errors applies to the 1 V point and to the 14 V point.
void TOrbenSTGMModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.01;
}

double TOrbenSTGMModule::GetMaxAIGainDrift() const
{
    return 40;
}

double TOrbenSTGMModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // The main path's range is used whichever path is tested: 10 * 10 + 2 = 102 for range 0 and
    // 0.05 * 10 + 2 = 2.5 for range 3. Through the virtual GetCoreRange the latter becomes 2.1 for
    // TOrbenSTGM2Module, and an index outside the table gives 2.
    return GetCoreRange(ARangeIdx, false) * 10 + 2;
}

bool TOrbenSTGMModule::GetSupportsISO17025Calibration() const
{
    return true;
}

bool TOrbenSTGMModule::SupportsInternalExcitationCheck(double) const
{
    return HasExcitationInternalCheck();
}

void TOrbenSTGMModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // The inherited limits are set first and then replaced for AI tests; a test of another kind
    // keeps them. The window depends on the path, and GetAdjustmentGainWindows is virtual, so a
    // derived type can bring its own numbers.
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest)) {
        const TSTGMGainWindows windows = GetAdjustmentGainWindows();
        if (test->Bivane())
            test->SetExpectedAdjustmentGain(windows.SecondMin, windows.SecondMax);
        else
            test->SetExpectedAdjustmentGain(windows.MainMin, windows.MainMax);
    }
}

TOrbenSTGMModule::TSTGMGainWindows TOrbenSTGMModule::GetAdjustmentGainWindows() const
{
    return {-1.6f, -1.4f, -1.4f, -1.2f};
}

// ---- Plans

void TOrbenSTGMModule::AddSTGMAdjustmentAITests(std::int32_t ALowRate, std::int32_t ASecondRate)
{
    // Four ranges on two paths give eight tests at the low rate, and range 0 adds one per path at
    // the second rate, ten in all. The low rate is the one StoreAdjustmentResults hands on as
    // AIRate.
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        for (const bool bivane : {false, true}) {
            AddAITest(r, bivane, ALowRate, 0.8);
            if (r == 0)
                AddAITest(0, bivane, ASecondRate, 0.8);
        }
}

void TOrbenSTGMModule::AddSTGMBridgeResistanceTests()
{
    // The tests pair 5 V with 120 Ohm and 1 V with 350 Ohm. With the 5 % limits of
    // AddBridgeResistanceTest they accept 114 to 126 Ohm and 332.5 to 367.5 Ohm.
    AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
    AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350);
}

void TOrbenSTGMModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    // Set before the tests are added and read again by StoreAdjustmentResults, so that the results
    // are evaluated at the rate the plan was built with.
    FLowAICalSamplerate = 100;
    AddSTGMAdjustmentAITests(FLowAICalSamplerate, 25000);
    // Both points are needed: StoreAdjustmentResults works over the span from 1 V to 5 V, the 4.0
    // it passes to StoreExcitationVoltage.
    AddExcitationVoltageTest(1, 0);
    AddExcitationVoltageTest(5, 0);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (!FHasAOExtension && status != nullptr && status->NoOfAOChannels() > 0) {
        AddAOTest(10000, 8.0, 0, 0, 0).TestBoardMode = instruments::tbmAOMulti;
        AddAOTest(80000, 8.0, 0, 0, 0).TestBoardMode = instruments::tbmAOMulti;
    }
}

void TOrbenSTGMModule::AddSTGMCheckPlan(const TSTGMCheckShape& AShape)
{
    // This special check replaces the whole plan by two noise-floor sweeps of range 0, main path
    // and second path, and returns before the procedure version is set.
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(0, false);
        AddNoiseFloorSweep(0, true);
        return;
    }
    SetProcedureVersion(QString::fromLatin1(AShape.Version));
    const std::vector<std::int32_t> rates(FAISamplerates.begin(), FAISamplerates.end());
    for (std::size_t i = 0; i < rates.size(); ++i)
        for (const bool bivane : {false, true}) {
            AddAITest(0, bivane, rates[i], 0.98);
            // Range 0 runs at every rate, the other three ranges only at the second rate of the
            // list. With N rates, N being 2 or more, that makes 2N + 6 tests, for example 14 for
            // four rates.
            if (i == 1)
                for (std::int32_t r = 1; r < GetRangeCount(); ++r)
                    AddAITest(r, bivane, rates[1], 0.98);
        }
    AddNoiseFloorTests();
    AddTEDSTest(instruments::tbmTeds, 0, 1000, 0);

    TLPFilterTest& lp100 = AddLPFilterTest(100000, 200000, 0, false, 0);
    lp100.AddFilterPoint(10000, 0, -1);
    lp100.AddFilterPoint(50000, AShape.LP100At50k, -1);
    lp100.AddFilterPoint(95000, AShape.LP100At95k, -1);
    TLPFilterTest& lp5 = AddLPFilterTest(5000, 200000, 0, false, 1);
    lp5.AddFilterPoint(500, 0, -1);
    lp5.AddFilterPoint(5000, AShape.LP5At5k, -1);
    lp5.AddFilterPoint(50000, AShape.LP5At50k, -1);

    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, AShape.CounterSingleLine);
    if (AShape.AOTests && status != nullptr && !FHasAOExtension && status->NoOfAOChannels() > 0)
        for (const std::int32_t rate : FAOSamplerates)
            AddAOTest(rate, 9.9, 0.1, 0.02, 0).TestBoardMode = instruments::tbmAOMulti;

    for (const double volts : {1.0, 2.5, 5.0, 10.0})
        AddExcitationVoltageTest(volts, 0);
    AddExcitationVoltageLoadTest(10, 0);
    // A module type without the current measurement gets a 14 V excitation point in its place.
    if (AShape.ExcitationCurrentTest)
        AddExcitationCurrentCheckTest();
    else
        AddExcitationVoltageTest(14, 0);

    // The four bridge tests use range 2, which is 0.1 V in both range tables, at 2.5 V excitation.
    // The two quarter bridges skip the voltage measurement, and whether they measure the
    // debalanced state depends on the shape.
    TBridgeTest& full = AddBridgeTest(2, instruments::bmFull, AShape.SubType, 120, AShape.BalancedLimit, 2.5, 0);
    full.MeasureShorts = false;
    TBridgeTest& half = AddBridgeTest(2, instruments::bmHalf, AShape.SubType, 350, AShape.BalancedLimit, 2.5, 0);
    half.MeasureShorts = false;
    TBridgeTest& q120 = AddBridgeTest(2, instruments::bmQ120, AShape.SubType, 120, AShape.BalancedLimit, 2.5, 0);
    q120.MeasureVoltage = false;
    q120.MeasureShorts = false;
    q120.MeasureDebalanced = AShape.QuarterDebalanced;
    TBridgeTest& q350 = AddBridgeTest(2, instruments::bmQ350, AShape.SubType, 350, AShape.BalancedLimit, 2.5, 0);
    q350.MeasureVoltage = false;
    q350.MeasureDebalanced = AShape.QuarterDebalanced;

    if (AShape.BridgeResistanceTests)
        AddSTGMBridgeResistanceTests();
}

void TOrbenSTGMModule::PrepareCheck()
{
    const instruments::TBridgeSubType subType = GetBridgeSubType();
    // The shape is filled by position, so the values must stay in the order of its declaration.
    // For the GM subtype two entries change: the subtype itself and the flag right after it, which
    // turns false.
    AddSTGMCheckPlan({"4.5", false, true, true, 1.5, subType, subType != instruments::bstGM, -1.5, -14.0, -3.0,
                      -41.0, false});
}

void TOrbenSTGMModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (const bool bivane : {false, true}) {
            AddISO17025AIDCTest(0, bivane, rate, 0.98);
            // The other ranges are tied to the rate value 10000 here, not to the second position
            // as in AddSTGMCheckPlan. A rate list without 10000 gives tests of range 0 alone.
            if (rate == 10000)
                for (std::int32_t r = 1; r < GetRangeCount(); ++r)
                    AddISO17025AIDCTest(r, bivane, rate, 0.98);
        }
}

// ---- Adjustment values

void TOrbenSTGMModule::StoreAdjustmentResults()
{
    TOrbenBivaneModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // This refers to the status's own record, so the values below change the status in memory;
    // writing them to the amplifier is the task of WriteAdjustmentValues.
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();

    // Excitation-current tests are not evaluated; the output's values are written as its tests
    // are visited.
    TOrbenAdjustmentRules rules;
    rules.AIRate = FLowAICalSamplerate;
    rules.VoltagePoint = OrbenStrainVoltagePoint;
    rules.BridgePoint = OrbenStrainBridgePoint;
    rules.OtherTest = [&record](const TSingleTest& ATest) {
        if (ATest.TestGroupType() != tgAO)
            return;
        if (const auto* ao = dynamic_cast<const TAOTest*>(&ATest)) {
            const auto factor = static_cast<float>(ao->MeasGroup().CalculateGain(false));
            // The correction is the calculated offset with its sign turned and divided by 1000: an
            // offset of 5 is stored as -0.005.
            const auto aoOffset = static_cast<float>(-ao->MeasGroup().CalculateOffset() / 1000);
            if (ao->Samplerate == STGMAOSlowRate) {
                record.DACSlowFactor[0] = factor;
                record.DACSlowOffset[0] = aoOffset;
            } else {
                record.DACFastFactor[0] = factor;
                record.DACFastOffset[0] = aoOffset;
            }
        }
    };
    const TOrbenAdjustmentReadings readings(
        std::move(rules), Tests(), *status,
        TOrbenNotFinishedLog(*this, QStringLiteral("OrbenSTGMModules"), ClassName()));

    for (std::size_t p = 0; p < 2; ++p)
        readings.StoreAIPath(record, p);
    // 4 V is the span between the 5 V and the 1 V point.
    readings.StoreExcitationVoltage(record, 1, 4.0, QStringLiteral("Excitation voltage 1 V or 5 V"));
    readings.StoreInternalCheck(record);
    // The bridge-current offset is not divided for overflow on this family.
    readings.StoreBridgeResistance(record, 1, QStringLiteral("Bridge resistance 5 V or 1 V"));
}

void TOrbenSTGMModule::GetUserWarnings(QStringList& ALines) const
{
    TOrbenBivaneModule::GetUserWarnings(ALines);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // One shunt of 100000 Ohm is expected, so a configured count other than 1 brings a warning as
    // well. The null check above has to come first, because CopyAmplStruc raises without an
    // amplifier bus where GetAmplStatus gives nullptr.
    OrbenAddShuntWarnings(CopyAmplStruc().NoOfIntShunts, {{status->IntShunts(0), STGMExpectedShunt}}, ALines);
    if (FHasAOExtension && status->NoOfAOChannels() > 0)
        ALines.append(QStringLiteral("Simultaneous calibration of AO on MULTI module and backside AO will cause "
                                     "invalid calibration results."));
}

bool TOrbenSTGMModule::PerformExcitationCurrentTest()
{
    auto* test = dynamic_cast<TExcitationCurrentTest*>(FCurrentTest);
    if (test == nullptr)
        throw core::Exception(QStringLiteral("The current test is not a TExcitationCurrentTest"));
    const std::int32_t index = test->ModuleChIndex();
    if (index < 0 || index >= static_cast<std::int32_t>(FModuleChannels.size()))
        throw core::Exception(QStringLiteral("Test %1 has no module channel %2").arg(test->XMLName()).arg(index));
    const TModuleChannel& channel = *FModuleChannels[static_cast<std::size_t>(index)];
    // The channel carries two indexes: this one addresses the data-acquisition side,
    // TestBoardChIdx the test board. Mixing them up could excite one channel and measure another.
    const std::int32_t ch = channel.MarokinChIdx();
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TDuvEziTestBoard* board = devices.TestBoard();
    if (board == nullptr)
        throw core::Exception(QStringLiteral("No test board"));
    daq::TMarokin& daq = devices.Marokin();

    board->SetMode(devices.HasFlukeCurrentMode() && test->EnableResistanceMode ? instruments::tbmExcFlukeCurrent
                                                                               : instruments::tbmExcCurrent);
    board->EnableChannel(channel.TestBoardChIdx());
    board->Apply();

    // The board is set up before the excitation comes on, and the wait of one second gives the
    // current time to settle before it is measured.
    daq.SetExcitation(ch, 10, QStringLiteral("V"));
    daq.UpdateAmplifier(ch);
    core::SleepMs(1000);

    double uncertainty = 0;
    const double value = MeasureExcitationCurrent(test->EnableResistanceMode, 100, uncertainty, test->UseAutoRange);

    // The excitation is set back to 0 V before the result is judged, so the load is not driven
    // longer than the measurement takes.
    daq.SetExcitation(ch, 0, QStringLiteral("V"));
    daq.UpdateAmplifier(ch);

    test->FinishAbsRelTest(value);
    test->SetUncertainty(uncertainty);
    core::SleepMs(100);
    // True means that the measurement was carried out; whether the value passes is kept in the
    // test itself. The failures found above raise instead of returning false.
    return true;
}

QString TOrbenSTGMModule::ClassName() const
{
    return QStringLiteral("TOrbenSTGMModule");
}

// ---- TOrbenSTGM2Module

bool TOrbenSTGM2Module::HasExcitationCurrentTest() const
{
    return true;
}

bool TOrbenSTGM2Module::HasCalibrationVersion1() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && status->CalibrationVersion() == 1;
}

instruments::TBridgeSubType TOrbenSTGM2Module::GetBridgeSubType() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->HWFrontVersion() == 1)
        return instruments::bstScania;
    return instruments::bstNormal;
}

void TOrbenSTGM2Module::GetExcitationCurrentReference(double& AReference, double& AAbsError) const
{
    AReference = 46;
    AAbsError = 4;
}

bool TOrbenSTGM2Module::HasExcitationInternalCheck() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // The version text must match exactly; any other text, older or newer, counts as having the
    // check. The answer also decides whether the adjustment plan contains the bridge-resistance
    // tests.
    return status != nullptr && status->HWVersion() != QStringLiteral("1.1.0.0");
}

QString TOrbenSTGM2Module::GetRangeName(std::int32_t ARangeIndex) const
{
    return STGMRangeName(STGM2RangeNames, ARangeIndex);
}

double TOrbenSTGM2Module::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    return STGMCoreRange(STGM2MainRanges, ARangeIndex, ABivane);
}

void TOrbenSTGM2Module::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    STGMAbsoluteError(STGM2AbsoluteErrors, ARangeIndex, ABivane, AAbsolute);
}

void TOrbenSTGM2Module::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                           double& ATypical, double& AMaxError) const
{
    // The inherited call fills both values from its own table, then only the typical one is
    // replaced. Range 3 on the main path at rate position 0 is first 100 dB and then 82 dB, while
    // the maximum error stays 4.0.
    TOrbenSTGMModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
    STGMTypicalNoise(STGM2NoiseFloors, ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical);
}

void TOrbenSTGM2Module::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

TOrbenSTGMModule::TSTGMGainWindows TOrbenSTGM2Module::GetAdjustmentGainWindows() const
{
    if (HasCalibrationVersion1())
        return {-1.6f, -1.5f, -1.4f, -1.3f};
    return {-1.2f, -1.1f, -1.2f, -1.1f};
}

void TOrbenSTGM2Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    const bool version1 = HasCalibrationVersion1();
    FLowAICalSamplerate = version1 ? 100 : 1000;
    AddSTGMAdjustmentAITests(FLowAICalSamplerate, version1 ? 25000 : 18000);
    AddExcitationVoltageTest(1, 0);
    AddExcitationVoltageTest(5, 0);
    if (HasExcitationInternalCheck())
        AddSTGMBridgeResistanceTests();
}

void TOrbenSTGM2Module::PrepareCheck()
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    const bool version1 = HasCalibrationVersion1();
    // Filled by position as in TOrbenSTGMModule::PrepareCheck. The virtual calls let
    // TOrbenSTGM3Module change the plan without a shape of its own: it gets no current test, and
    // its filter levels are -0.5, -11, -3.1 and -40.
    AddSTGMCheckPlan({"4.7", status != nullptr && status->SubModuleType() == 11, false, HasExcitationCurrentTest(),
                      1.0, GetBridgeSubType(), true, version1 ? -1.5 : -0.5, version1 ? -14.5 : -11.0,
                      version1 ? -3.0 : -3.1, version1 ? -41.0 : -40.0, HasExcitationInternalCheck()});
}

void TOrbenSTGM2Module::PrepareISO17025Check()
{
    TOrbenSTGMModule::PrepareISO17025Check();
}

bool TOrbenSTGM2Module::GetHWVersionChangeNeeded(QString& AText, bool ADoChange)
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr || status->HWPCBVersion() <= 1)
        return false;
    AText = QStringLiteral("Module major HW version needs to be changed in order to perform adjustment.");
    if (status->HWMajVersion() >= 3)
        return false;
    if (ADoChange) {
        devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
        // The major version sits in the top byte, and the mask keeps the lower 24 bits: 0x02010305
        // becomes 0x03010305.
        record.HWVersion = (record.HWVersion & 0x00FFFFFFu) | (3u << 24);
        status->WriteEEPROM_HWVersion();
        // Reading the module again brings the status in line with the amplifier. A failure raises
        // after the write, so the new version may already be stored by then.
        if (status->ReadStatus(false) != 0)
            throw core::Exception(QStringLiteral("Error reading module status adjusting HW version"));
    }
    // Without ADoChange, true reports that the change is needed; with it, that the change was
    // made. Once the status shows major version 3, a further call returns false.
    return true;
}

QString TOrbenSTGM2Module::ClassName() const
{
    return QStringLiteral("TOrbenSTGM2Module");
}

// ---- TOrbenSTGM3Module

bool TOrbenSTGM3Module::HasExcitationCurrentTest() const
{
    // Makes the inherited check plan take the 14 V excitation point instead of the current test.
    return false;
}

bool TOrbenSTGM3Module::HasCalibrationVersion1() const
{
    return false;
}

bool TOrbenSTGM3Module::HasExcitationInternalCheck() const
{
    return true;
}

void TOrbenSTGM3Module::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    // Ranges 2 and 3 allow 0.0001 V in place of 0.0002 V; ranges 0 and 1 have the same limits as
    // in TOrbenSTGM2Module.
    STGMAbsoluteError(STGM3AbsoluteErrors, ARangeIndex, ABivane, AAbsolute);
}

void TOrbenSTGM3Module::PrepareCheck()
{
    TOrbenSTGM2Module::PrepareCheck();
    // Must follow the inherited call, which can set version 4.7 and would overwrite this one.
    SetProcedureVersion(QStringLiteral("4.8"));
    AddInputTypeTest(0, true, 500000, 50);
}

void TOrbenSTGM3Module::PrepareModule(TCalibrationStep ACalibrationStep)
{
    TOrbenSTGM2Module::PrepareModule(ACalibrationStep);
    // Runs after the inherited preparation because the plan's tests are in the list only then.
    // Range tests without an input type get type 0, and those that already have one keep it.
    for (const auto& item : Tests())
        if (auto* range = dynamic_cast<TSRRangeTest*>(item.get()); range != nullptr && !range->HasInputType())
            range->WithInputType(0);
}

bool TOrbenSTGM3Module::GetHWVersionChangeNeeded(QString& AText, bool)
{
    // This module type asks for no version change: the inherited rewrite of the version is not
    // reached, and text left in AText by an earlier call is removed.
    AText.clear();
    return false;
}

QString TOrbenSTGM3Module::ClassName() const
{
    return QStringLiteral("TOrbenSTGM3Module");
}

} // namespace velmora::families::usb
