// The STG, STG2, STG1 and ASI modules: their constant tables, plans, excitation-current steps,
// sensor-memory check and write-back into the module's coefficient set.
#include "families/ethercat/TavrenBridgeModules.h"

#include "devices/uut/UnitUnderTestUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "ethercat/calibration/BridgeCalib.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "platform/station/ethercat/SensorInterfaceFixture.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace velmora::families::ethercat {

using velmora::ethercat::calibration::TTavrenQUAVEL_10KCalib;
using velmora::ethercat::calibration::TTavrenSTG1Calib;
using velmora::ethercat::calibration::TTavrenSTGCalib;

namespace {

// Handed to the AI, ISO 17025 and sample-rate plans of the four modules as their fraction
// argument. STG1's adjustment plan is the exception and passes 0.9.
constexpr double BridgeFraction = 0.98;
// The STG, STG2 and STG1 adjustment plans take their AI readings at this rate. It is in none of
// the modules' AI rate lists, so changing those lists leaves the adjustment untouched.
constexpr std::int32_t BridgeAdjustmentRate = 5000;

// One table row: a sample rate and the typical figure for range index 0 to 3. An entry of 999
// stands for a range with no figure at that rate, the same value the lookup returns when it finds
// no row.
struct TRangeRatePoint {
    std::int32_t SampleRate;
    double Typical[4]; // dB by range
};

// Finds the row by exact rate; there is no interpolation between rates. In STGNoiseFloor, range 2
// at 20000 S/s gives 91, while range 2 at 5000 S/s has no row and gives 999.
template <std::size_t N>
double RangeTypicalAt(const TRangeRatePoint (&ARows)[N], std::int32_t ARangeIndex, std::int32_t ASampleRate)
{
    // The bound follows the four entries of Typical, not the module's range count, so a module
    // with a fifth range needs a wider row as well as a new bound.
    if (ARangeIndex < 0 || ARangeIndex > 3)
        return 999;
    for (const TRangeRatePoint& row : ARows)
        if (row.SampleRate == ASampleRate)
            return row.Typical[ARangeIndex];
    return 999;
}

// The strain-gauge modules' noise floor: the typical figure of the range and rate, 3 dB short of
// it at most.
template <std::size_t N>
void StrainGaugeNoiseFloor(const TRangeRatePoint (&ARows)[N], std::int32_t ARangeIndex, std::int32_t ASampleRate,
                           double& ATypical, double& AMaxError)
{
    // The permitted deviation is set even when the lookup yields 999, so both output arguments are
    // written on each call.
    AMaxError = 3.0;
    ATypical = RangeTypicalAt(ARows, ARangeIndex, ASampleRate);
}

// ---- STG and STG2: six channels, four ranges.
constexpr double STGRanges[] = {10.0, 1.0, 0.1, 0.01};
constexpr std::int32_t STGAIRates[] = {100, 20000};
constexpr std::int32_t STGNoiseFloorRates[] = {100, 20000};
constexpr std::int32_t STG2NoiseFloorRates[] = {1000, 10000};
constexpr TRangeRatePoint STGNoiseFloor[] = {{100, {107, 106, 95, 77}}, {20000, {106, 105, 91, 71}}};
// The three 999 entries belong with STG2Range0OnlyRate, which keeps those ranges out of the check
// plan at 1000 S/s. Giving them real figures has no effect on that plan until the exclusion is
// lifted too.
constexpr TRangeRatePoint STG2NoiseFloor[] = {{1000, {116, 999, 999, 999}}, {10000, {106, 105, 97, 78}}};
// The STG2 noise floor at 1000 S/s is specified for range 0 only.
constexpr std::int32_t STG2Range0OnlyRate = 1000;

// The extra settling wait of an excitation test, by reference (the output's slew and its filter).
struct TExcitationWaitRow {
    double Reference; // V
    bool Load;
    std::int32_t Wait; // ms
};
// AddSTGExcitationTest picks the row by reference and load flag together: 15 V waits 3500 ms
// without load and 4000 ms with it. A reference that has no row keeps the wait its test was
// created with.
constexpr TExcitationWaitRow STGExcitationWaits[] = {
    {1, false, 2000}, {2.5, false, 2000}, {5, false, 2500}, {10, false, 3000}, {15, false, 3500}, {15, true, 4000},
};

// One bridge configuration of the check plans. STG and STG2 use the four fields; STG1 reads the
// mode, the resistance and MeasureVoltage, so a change to MeasureShorts here reaches STG and STG2
// alone.
struct TBridgeRow {
    instruments::TBridgeMode Mode;
    double Resistance; // ohm
    bool MeasureVoltage;
    bool MeasureShorts;
};
constexpr TBridgeRow STGBridges[] = {
    {instruments::bmFull, 120, true, false},
    {instruments::bmHalf, 350, true, false},
    {instruments::bmQ120, 120, false, false},
    {instruments::bmQ350, 350, false, true},
};

struct TFilterPoint {
    double Frequency; // Hz
    double Expected;  // dB
};

// ---- STG1: one channel, four ranges, an inverting input.
constexpr double STG1Ranges[] = {50.0, 10.0, 1.0, 0.1};
// The centres are negative because the input inverts. GainWindow spreads 0.2 to either side of
// them, and range 1 lies clearly apart from the rest.
constexpr float STG1GainCentre[] = {-1.22f, -1.69f, -1.14f, -1.14f};
constexpr float STG1OtherGainCentre = -1.0f;
constexpr double STG1ShuntCurrents[] = {20.0, 2.0}; // mA
constexpr std::int32_t STG1AIRates[] = {100, 1000, 40000};
constexpr std::int32_t STG1NoiseFloorRates[] = {1000, 10000};
// The 999 entries at 1000 S/s go with STG1Range0OnlyRate: PrepareCheck plans range 0 alone at that
// rate, so the two have to change together.
constexpr TRangeRatePoint STG1NoiseFloor[] = {{1000, {113, 999, 999, 999}}, {10000, {103, 99, 103, 96}}};
constexpr std::int32_t STG1Range0OnlyRate = 1000;
// Shared by the adjustment and the check of the shunt currents, so the stored coefficients are
// checked at the rate they were taken at.
constexpr std::int32_t STG1ShuntRate = 40000;

// ---- ASI: one 2.5 V range, inputs centred on 2.5 V.
constexpr double ASIRange = 2.5;
constexpr std::int32_t ASIAIRates[] = {100, 1000, 40000};
constexpr std::int32_t ASINoiseFloorRates[] = {100, 40000};
constexpr double ASISupply = 5.0; // V

// Creates a low-pass test on range index 0 with the high-pass filter off and adds it to the
// module's list. The caller still has to set the filter name and add the frequency points, and a
// filter frequency where the plan has one. The returned reference is to the test held by the
// module.
procedure::TLPFilterTest& AddBridgeLPFilterTest(TTavrenTestModule& AModule, const QString& ARangeName,
                                                std::int32_t ASampleRate, std::int32_t ALPFilter, double AInV,
                                                std::int32_t AChannel, double AResolutionRange)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TLPFilterTest>());
    test.WithRangeIndex(0);
    test.WithRange(ARangeName);
    test.WithSampleRate(ASampleRate);
    test.WithLPFilter(ALPFilter);
    test.WithHPFilter(0);
    test.WithBivane(false, false);
    test.InV = AInV;
    test.SetModuleChIndex(AChannel);
    test.UseMultimeter = false;
    // The uncertainty rests on the converter resolution of AResolutionRange, which is separate
    // from the range text shown for the test; a caller that changes one should consider the other.
    test.UncertaintyCalcHelper().SetUncertProperties(AModule.GetAIADCResolution(AResolutionRange));
    return test;
}

template <std::size_t N>
void AddFilterPoints(procedure::TLPFilterTest& ATest, const TFilterPoint (&APoints)[N])
{
    for (const TFilterPoint& point : APoints)
        ATest.AddFilterPoint(point.Frequency, point.Expected, -1);
}

// A fit through two references and their readings: gain (r1 - r0) / (m1 - m0), offset r0 / gain - m0;
// empty when a reading is missing, the readings are equal or the result is not finite.
struct TTwoPointFit {
    // Gain and offset apply as (reading + offset) x gain, so these defaults leave a reading
    // unchanged.
    double Gain = 1;
    double Offset = 0;
};
// The optionals tell a missing test from a true reading of 0. Slot order is free for the fit,
// because both differences change sign together: STG puts 10 V in slot 0, STG1 its low point.
struct TTwoPoints {
    std::optional<double> Reference[2];
    std::optional<double> Measured[2];
};

// References 1 and 10 with readings 0.6 and 5.1 give gain 9 / 4.5 = 2 and offset 1 / 2 - 0.6 =
// -0.1. Back through the correction, (5.1 - 0.1) x 2 = 10. An empty result tells the caller to
// keep the coefficients it has.
std::optional<TTwoPointFit> FitTwoPoints(const TTwoPoints& APoints)
{
    if (!APoints.Measured[0] || !APoints.Measured[1] || !APoints.Reference[0] || !APoints.Reference[1])
        return std::nullopt;
    const double denominator = *APoints.Measured[1] - *APoints.Measured[0];
    if (denominator == 0)
        return std::nullopt;
    TTwoPointFit fit;
    fit.Gain = (*APoints.Reference[1] - *APoints.Reference[0]) / denominator;
    // Equal references give gain 0, which would divide by zero in the offset below, so this test
    // has to come before it.
    if (!std::isfinite(fit.Gain) || fit.Gain == 0)
        return std::nullopt;
    fit.Offset = *APoints.Reference[0] / fit.Gain - *APoints.Measured[0];
    if (!std::isfinite(fit.Offset))
        return std::nullopt;
    return fit;
}

// "missing 1 V and 10 V" style text of the points a fit lacked, or why it was not usable.
QString FitProblem(const TTwoPoints& APoints, const QString& ALowName, const QString& AHighName)
{
    // Meant for use after FitTwoPoints came back empty. With both readings missing and the names
    // "10 V" and "1 V" the text is "no finished test at 10 V and 1 V"; with both present the cause
    // lies in their values.
    QStringList missing;
    if (!APoints.Measured[0])
        missing << ALowName;
    if (!APoints.Measured[1])
        missing << AHighName;
    if (!missing.isEmpty())
        return QStringLiteral("no finished test at ") + missing.join(QStringLiteral(" and "));
    return QStringLiteral("the readings give no usable fit");
}

} // namespace

// Returns an empty text when the shunt matches, which the callers use as the sign to add no line.
// The comparison is exact, with no tolerance, and channel index 0 is reported as "Channel 1".
QString TavrenShuntWarning(std::int32_t AChannel, std::int32_t ARead)
{
    const auto read = static_cast<float>(ARead);
    if (read == TavrenExpectedShunt)
        return QString();
    return QString::asprintf("Channel %d shunt is %.0f Ohm (should be %.0f Ohm).", AChannel + 1,
                             static_cast<double>(read), static_cast<double>(TavrenExpectedShunt));
}

// ---- What the strain-gauge modules answer alike

bool TTavrenStrainGaugeModule::GetNeedsGroundedCalibrator() const { return false; }
bool TTavrenStrainGaugeModule::GetSupportsISO17025Calibration() const { return true; }
double TTavrenStrainGaugeModule::GetMaxAIGainDrift() const { return 40; }
// Grows with the range through the virtual GetRange: 10 V gives 102, 0.01 V gives 2.1. The fixed 2
// keeps the limit from shrinking towards zero on the small ranges.
double TTavrenStrainGaugeModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10 + 2; }

// The sample rate is ignored. The absolute part has a share that follows the range and a fixed
// floor: 10 V gives 0.002 + 0.0001 = 0.0021, 0.01 V gives 0.000102. A range index without a range
// leaves the floor alone.
void TTavrenStrainGaugeModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                              double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetRange(ARangeIndex) * 2e-4 + 1e-4;
}

void TTavrenStrainGaugeModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

// ---- STG

TTavrenSTGTestModule::TTavrenSTGTestModule(devices::TUnitUnderTest* AUUT) : TTavrenStrainGaugeModule(AUUT)
{
    // The calls are qualified because a constructor runs its own class's versions, not those of a
    // derived class. A derived module with other rates must therefore fill the lists again in its
    // own constructor, as STG2 does.
    TTavrenSTGTestModule::FillAISampleratesList();
    TTavrenSTGTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenSTGTestModule::ClassName() const { return QStringLiteral("TTavrenSTGTestModule"); }
std::int32_t TTavrenSTGTestModule::GetRangeCount() const { return static_cast<std::int32_t>(std::size(STGRanges)); }

double TTavrenSTGTestModule::GetRange(std::int32_t ARangeIndex) const
{
    // An index outside the table gives 0 instead of failing, and the tolerances and drift limits
    // computed from it then fall back to their fixed parts.
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? STGRanges[ARangeIndex] : 0;
}

void TTavrenSTGTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double& ATypical, double& AMaxError) const
{
    StrainGaugeNoiseFloor(STGNoiseFloor, ARangeIndex, ASampleRate, ATypical, AMaxError);
}

void TTavrenSTGTestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, STGAIRates);
}

void TTavrenSTGTestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, STGNoiseFloorRates);
}

void TTavrenSTGTestModule::GetUserWarnings(QStringList& ALines) const
{
    TTavrenTestModule::GetUserWarnings(ALines);
    // The shunts are read from the live slave, so without one the list holds just the base's
    // warnings.
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    if (slave == nullptr)
        return;
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        const QString warning = TavrenShuntWarning(ch, slave->ReadInternalShunt(ch, 0));
        if (!warning.isEmpty())
            ALines << warning;
    }
}

void TTavrenSTGTestModule::InitModuleChannels()
{
    // The coefficient set decides the number of analog channels. It stays alive for the whole
    // statement; without a set no channels are built here.
    if (const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = StartTavrenChannelList())
        BuildLimitedTavrenAIChannels(set->AIChannelCount(), 16, 1);
}

// The base runs first, then the loop fills in input type 0 on the sample-rate range tests in the
// list that have none. A test that was given an input type keeps it.
void TTavrenSTGTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TTavrenTestModule::PrepareModule(ACalibrationStep);
    for (const auto& single : Tests())
        if (auto* test = dynamic_cast<procedure::TSRRangeTest*>(single.get()); test != nullptr && !test->HasInputType())
            test->WithInputType(0);
}

void TTavrenSTGTestModule::AddSTGExcitationTest(double AReference, std::int32_t AChannel, bool ALoad)
{
    procedure::TExcitationVoltageTest& test =
        ALoad ? AddExcitationVoltageLoadTest(AReference, AChannel) : AddExcitationVoltageTest(AReference, AChannel);
    // The references are compared as doubles for equality. That holds because plans and table use
    // the same literals; a computed reference might miss its row and lose the extra wait.
    for (const TExcitationWaitRow& row : STGExcitationWaits)
        if (row.Reference == AReference && row.Load == ALoad)
            test.AdditionalWaitTime = row.Wait;
}

// Builds one bridge test per table row. The full and half rows measure the excitation voltage, the
// two Q rows the debalanced bridge instead, and the bmQ350 row adds the shorts measurement.
void TTavrenSTGTestModule::AddSTGBridgeTests(std::int32_t AChannel)
{
    for (const TBridgeRow& row : STGBridges) {
        procedure::TBridgeTest& test =
            AddBridgeTest(2, row.Mode, instruments::bstNormal, row.Resistance, 1.0, 2.5, AChannel);
        test.MeasureShorts = row.MeasureShorts;
        if (!row.MeasureVoltage) {
            test.MeasureVoltage = false;
            test.MeasureDebalanced = true;
        }
    }
}

// For STG this makes eight AI and eight noise floor tests per channel (four ranges at two rates).
// With AOnlyRange0At1000, as STG2 calls it, the 1000 S/s noise floor stays on range 0, leaving 1 +
// 4 = 5 noise floor tests.
void TTavrenSTGTestModule::AddSTGAITestsAndNoiseFloor(std::int32_t AChannel, bool AOnlyRange0At1000)
{
    for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
        for (const std::int32_t rate : FAISamplerates)
            AddAITest(range, rate, AChannel, BridgeFraction);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            if (!AOnlyRange0At1000 || rate != STG2Range0OnlyRate || range == 0)
                AddNoiseFloorTest(range, rate, AChannel);
    }
}

void TTavrenSTGTestModule::PrepareAdjustment()
{
    TTavrenTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, BridgeAdjustmentRate, ch, BridgeFraction);
        // ApplyAdjustment needs exactly this pair: it assumes the references 1 V and 10 V when it
        // fits the excitation. Without either test the channel keeps its excitation coefficients.
        AddSTGExcitationTest(1, ch, false);
        AddSTGExcitationTest(10, ch, false);
    }
}

void TTavrenSTGTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.8"));
    // The tests of a channel are planned together, range by range and then excitation, bridge and
    // TEDS. The filter tests loop over the channels themselves, so they and the retransmit test
    // follow after this loop.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddSTGAITestsAndNoiseFloor(ch, false);
        for (const double reference : {1.0, 2.5, 5.0, 10.0, 15.0})
            AddSTGExcitationTest(reference, ch, false);
        AddSTGExcitationTest(15, ch, true);
        AddSTGBridgeTests(ch);
        AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
    }
    AddLPFilterTests();
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

// One test per channel, range and AI rate, which makes eight for each channel. Excitation, bridge
// and TEDS are not part of this plan.
void TTavrenSTGTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (const std::int32_t rate : FAISamplerates)
                AddISO17025AIDCTest(range, rate, ch, BridgeFraction);
}

void TTavrenSTGTestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                AddAITest(range, rate, ch, BridgeFraction);
                AddNoiseFloorTest(range, rate, ch);
                // The linearity test runs over the whole bipolar span and is judged by the same
                // tolerance as the plain AI tests. On the 0.1 V range the figures passed are -0.1,
                // 0.1 and 0.01.
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                test.WithBivane(false, false);
                test.SetModuleChIndex(ch);
                double relative = 0;
                double absolute = 0;
                GetAITolerance(range, rate, relative, absolute);
                const double fullScale = GetRange(range);
                test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -fullScale, fullScale,
                                       fullScale / 10, QStringLiteral("V"));
            }
}

void TTavrenSTGTestModule::AddLPFilterTests()
{
    // Two filter settings are tested on each channel. With filter index 0 the response is down 3
    // dB at 9800 Hz; with index 1 the 3 dB point is at 1000 Hz and 9800 Hz is expected at -38.5
    // dB.
    static constexpr TFilterPoint open[] = {{1000, 0}, {9800, -3}};
    static constexpr TFilterPoint filtered[] = {{100, 0}, {1000, -3}, {9800, -38.5}};
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& first = AddBridgeLPFilterTest(*this, QStringLiteral("10V"), 20000, 0, 7.0, ch, GetRange(0));
        // The name is taken from the test itself, so the filter frequency is set before
        // PrepareFilterName is called.
        first.WithFilterFrequency(20000);
        first.WithFilterName(first.PrepareFilterName());
        AddFilterPoints(first, open);
        procedure::TLPFilterTest& second = AddBridgeLPFilterTest(*this, QStringLiteral("10V"), 20000, 1, 7.0, ch, GetRange(0));
        second.WithFilterFrequency(1000);
        second.WithFilterName(second.PrepareFilterName());
        AddFilterPoints(second, filtered);
    }
}

// Walks the finished tests once. AI results go straight into the set by channel and range, while
// excitation readings are collected per channel first, because their fit needs two tests. Whatever
// cannot be computed keeps the value already in the set.
void TTavrenSTGTestModule::ApplyAdjustment(TTavrenSTGCalib& ASet) const
{
    // Per channel the excitation readings at 10 V (point 0) and at 1 V (point 1).
    TTwoPoints excitation[sizeof(TTavrenSTGCalib::ExcGain) / sizeof(float)];
    bool excitationSeen = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            const std::int32_t ch = ai->ModuleChIndex();
            // A measurement group whose gain and offset cannot be computed is skipped as a pair,
            // so the set does not end up with a new offset beside an old gain.
            if (!TavrenPairComputableOrLogged(ai->MeasGroup(), ch, ai->RangeIndex()))
                continue;
            TavrenCell(TavrenCell(ASet.VoltageOffset, ch, "VoltageOffset"), ai->RangeIndex(), "VoltageOffset range") =
                static_cast<float>(ai->MeasGroup().CalculateOffset());
            TavrenCell(TavrenCell(ASet.VoltageGain, ch, "VoltageGain"), ai->RangeIndex(), "VoltageGain range") =
                static_cast<float>(ai->MeasGroup().CalculateGain(false));
        } else if (const auto* exc = FinishedTavrenTest<procedure::TExcitationVoltageTest>(single)) {
            TTwoPoints& points = TavrenCell(excitation, exc->ModuleChIndex(), "Excitation channel");
            // Whatever is not 1 V lands in slot 0 and is later taken as 10 V. A third excitation
            // reference in the adjustment plan would overwrite the 10 V reading, so the plan and
            // this line must change together.
            const std::size_t point = exc->Reference == 1.0 ? 1 : 0;
            points.Measured[point] = exc->MeasuredValue;
            excitationSeen = true;
        }
    }
    // When no excitation test finished, the coefficients stay as they are without a warning per
    // channel. Once a single one has finished, the channels lacking a point are reported.
    if (!excitationSeen)
        return;
    // Bounded by both the module's channel count and the size of the set's array, so a module with
    // fewer channels leaves the remaining entries alone.
    for (std::int32_t ch = 0; ch < FNumOfChannels && ch < static_cast<std::int32_t>(std::size(excitation)); ++ch) {
        // The module's excitation fit maps the 10 V and 1 V readings onto the 9 V between them.
        TTwoPoints points = excitation[ch];
        points.Reference[0] = 10.0;
        points.Reference[1] = 1.0;
        // Used here to decide whether the readings are usable. The stored values come from the
        // formula below, which describes the same line.
        const std::optional<TTwoPointFit> fit = FitTwoPoints(points);
        if (!fit) {
            LogTavrenModuleWarning(*this, QStringLiteral("AdjustModule"),
                                   QStringLiteral("Channel %1: excitation coefficients kept: %2.")
                                       .arg(ch + 1)
                                       .arg(FitProblem(points, QStringLiteral("10 V"), QStringLiteral("1 V"))));
            continue;
        }
        // gain = 9 / (m10 - m1), offset = -(gain x m1 - 1) / gain: the fit through (m1, 1) and (m10, 10).
        const double gain = 9.0 / (*points.Measured[0] - *points.Measured[1]);
        // With 5.1 read at 10 V and 0.6 at 1 V the gain is 9 / 4.5 = 2 and the offset -(2 x 0.6 -
        // 1) / 2 = -0.1. The double gain is used for the offset, so rounding to float happens once
        // per coefficient.
        ASet.ExcGain[ch] = static_cast<float>(gain);
        ASet.ExcOffset[ch] = static_cast<float>(-(gain * *points.Measured[1] - 1) / gain);
    }
}

void TTavrenSTGTestModule::AdjustModule()
{
    // The template argument selects the coefficient set and has to be the type that this class's
    // ApplyAdjustment takes.
    AdjustTavrenCoefficientSet<TTavrenSTGCalib>(*this);
}

void TTavrenSTGTestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

// ---- STG2

TTavrenSTG2TestModule::TTavrenSTG2TestModule(devices::TUnitUnderTest* AUUT) : TTavrenSTGTestModule(AUUT)
{
    // The STG constructor has already filled the lists with STG's rates, as it cannot reach this
    // class's overrides. These calls put the STG2 rates in place.
    TTavrenSTG2TestModule::FillAISampleratesList();
    TTavrenSTG2TestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenSTG2TestModule::ClassName() const { return QStringLiteral("TTavrenSTG2TestModule"); }

bool TTavrenSTG2TestModule::IsHWVariant2Or3Text(const QString& AHardware)
{
    const QStringList parts = AHardware.split(QLatin1Char('.'));
    return parts.size() >= 4 && (parts[3] == QStringLiteral("2") || parts[3] == QStringLiteral("3"));
}

bool TTavrenSTG2TestModule::IsHWVariant2Or3() const
{
    const velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    // Without a slave the answer is false, and the check is then planned with the input type and
    // TEDS tests.
    return slave != nullptr && IsHWVariant2Or3Text(slave->HWVersion());
}

void TTavrenSTG2TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    StrainGaugeNoiseFloor(STG2NoiseFloor, ARangeIndex, ASampleRate, ATypical, AMaxError);
}

void TTavrenSTG2TestModule::FillAISampleratesList()
{
    TTavrenSTGTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, STGAIRates);
}

void TTavrenSTG2TestModule::FillNoiseFloorSampleratesList()
{
    TTavrenSTGTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, STG2NoiseFloorRates);
}

// Carries the same 1 V and 10 V excitation pair as STG's plan, which the fit in STG's
// ApplyAdjustment depends on.
void TTavrenSTG2TestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, BridgeAdjustmentRate, ch, BridgeFraction);
        AddSTGExcitationTest(1, ch, false);
        AddSTGExcitationTest(10, ch, false);
    }
}

void TTavrenSTG2TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.10"));
    // Asked once before the loop, so the channels get the same plan even though the answer comes
    // from the slave.
    const bool variant2Or3 = IsHWVariant2Or3();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddSTGAITestsAndNoiseFloor(ch, true);
        for (const double reference : {1.0, 2.5, 5.0, 10.0, 15.0})
            AddSTGExcitationTest(reference, ch, false);
        AddSTGExcitationTest(15, ch, true);
        // Hardware variants 2 and 3 get neither the input type test nor the TEDS test; the rest of
        // the plan is the same for them.
        if (!variant2Or3) {
            AddInputTypeTest(0, true, 500000, 50).SetModuleChIndex(ch);
            AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
        }
        AddSTGBridgeTests(ch);
    }
    AddLPFilterTests();
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TTavrenSTG2TestModule::PrepareISO17025Check() { TTavrenSTGTestModule::PrepareISO17025Check(); }

void TTavrenSTG2TestModule::AddLPFilterTests()
{
    // One filter setting per channel here, against STG's two: flat up to 5000 Hz and down 2.5 dB
    // at 9800 Hz.
    static constexpr TFilterPoint points[] = {{1000, 0}, {5000, 0}, {9800, -2.5}};
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& test = AddBridgeLPFilterTest(*this, QStringLiteral("10V"), 20000, 0, 7.0, ch, GetRange(0));
        test.WithFilterName(test.PrepareFilterName());
        AddFilterPoints(test, points);
    }
}

// ---- STG1

TTavrenSTG1TestModule::TTavrenSTG1TestModule(devices::TUnitUnderTest* AUUT) : TTavrenStrainGaugeModule(AUUT)
{
    TTavrenSTG1TestModule::FillAISampleratesList();
    TTavrenSTG1TestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenSTG1TestModule::ClassName() const { return QStringLiteral("TTavrenSTG1TestModule"); }
std::int32_t TTavrenSTG1TestModule::GetRangeCount() const { return static_cast<std::int32_t>(std::size(STG1Ranges)); }

double TTavrenSTG1TestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? STG1Ranges[ARangeIndex] : 0;
}

double TTavrenSTG1TestModule::GetInternalShuntCurrent(std::int32_t ARangeIndex) const
{
    // Just the first two range indexes have a shunt current, 20 mA and 2 mA, although the module
    // has four voltage ranges. Other indexes give 0.
    return ARangeIndex >= 0 && ARangeIndex < 2 ? STG1ShuntCurrents[ARangeIndex] : 0;
}

void TTavrenSTG1TestModule::GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                                             double& AAbsolute) const
{
    ARelative = 0.03;
    // The 20 mA range gives 0.004 + 0.0000021 = 0.0040021 mA, the 2 mA range 0.0004021 mA.
    AAbsolute = GetInternalShuntCurrent(ARangeIndex) * 2e-4 + 2.1e-6;
}

void TTavrenSTG1TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    StrainGaugeNoiseFloor(STG1NoiseFloor, ARangeIndex, ASampleRate, ATypical, AMaxError);
}

void TTavrenSTG1TestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, STG1AIRates);
}

void TTavrenSTG1TestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, STG1NoiseFloorRates);
}

void TTavrenSTG1TestModule::GetUserWarnings(QStringList& ALines) const
{
    TTavrenTestModule::GetUserWarnings(ALines);
    if (velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave()) {
        const QString warning = TavrenShuntWarning(0, slave->ReadInternalShunt(0, 0));
        if (!warning.isEmpty())
            ALines << warning;
    }
}

// Range 0 gives about -1.42 to -1.02 and range 1 about -1.89 to -1.49. An index without an entry
// takes the window around -1. AMin is the more negative end.
void TTavrenSTG1TestModule::GainWindow(std::int32_t ARangeIndex, double& AMin, double& AMax)
{
    const float centre = ARangeIndex >= 0 && ARangeIndex < static_cast<std::int32_t>(std::size(STG1GainCentre))
                             ? STG1GainCentre[ARangeIndex]
                             : STG1OtherGainCentre;
    AMin = static_cast<double>(centre) - 0.2;
    AMax = static_cast<double>(centre) + 0.2;
}

void TTavrenSTG1TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base sets its limits first and the module's own values follow, so they win for AI and
    // shunt current tests. Other kinds of test keep what the base gave them.
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* ai = dynamic_cast<procedure::TAITest*>(&ATest)) {
        double low = 0;
        double high = 0;
        GainWindow(ai->RangeIndex(), low, high);
        ai->SetExpectedAdjustmentGain(static_cast<float>(low), static_cast<float>(high));
    } else if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest)) {
        shunt->SetExpectedAdjustmentGain(-1.41f, -1.01f);
    }
}

void TTavrenSTG1TestModule::InitModuleChannels()
{
    // One channel whatever the set reports: every test is for channel 0.
    if (StartTavrenChannelList())
        BuildLimitedTavrenAIChannels(1, 0, 1);
}

// Adjustment and check both build their shunt tests here, so input type, board mode and rate stay
// equal. The points are in mA and are measured in the order given, which matters for the zero
// point of the adjustment.
void TTavrenSTG1TestModule::AddSTG1ShuntCurrentTest(std::int32_t ARangeIndex, double ARelative, double AAbsolute,
                                                    std::initializer_list<double> APoints)
{
    auto& test = AddInternalShuntCurrentTest(ARangeIndex, QString::number(GetInternalShuntCurrent(ARangeIndex)) + QStringLiteral("mA"),
                                             STG1ShuntRate, ARelative, AAbsolute, QStringLiteral("mA"));
    test.WithMeasurementType(3);
    test.WithInputType(2);
    test.WithTestBoardMode(instruments::tbmAICurrentAux);
    test.AddMeasurements(std::vector<double>(APoints));
    test.SetModuleChIndex(0);
}

void TTavrenSTG1TestModule::AddLPFilterTests()
{
    static constexpr TFilterPoint points[] = {{1000, 0}, {19600, -2.5}};
    procedure::TLPFilterTest& test = AddBridgeLPFilterTest(*this, QStringLiteral("10V"), 40000, 0, 7.0, 0, GetRange(0));
    test.WithFilterName(test.PrepareFilterName());
    AddFilterPoints(test, points);
}

void TTavrenSTG1TestModule::PrepareAdjustment()
{
    TTavrenTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.2"));
    // The four voltage ranges are taken at 0.9 here, a little below the 0.98 that the check uses.
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        AddAITest(range, BridgeAdjustmentRate, 0, 0.9);
    // The current ranges' gains come from two points: the plan's own point alone would leave the
    // group's gain at its neutral 1, outside the window the inverting input gives, and no shunt
    // current test of a later check could pass. The zero point comes first, so the stored offset
    // is the one at no current.
    AddSTG1ShuntCurrentTest(0, 0, 0, {0.0, 1.0});
    // The second point is a twentieth of the range, as on the 20 mA range above: 1.0 of 20 mA and
    // 0.1 of 2 mA. The zero tolerances are passed for both ranges.
    AddSTG1ShuntCurrentTest(1, 0, 0, {0.0, 0.1});
    // Two points for each of the three excitation fits. ApplyAdjustment tells low from high by
    // whether the reference exceeds 8, so a pair must keep one value on either side: 1 and 20, 1
    // and 10, 1 and 40.
    AddTypedExcitationVoltageTest(1, procedure::etUnipolar, 0);
    AddTypedExcitationVoltageTest(20, procedure::etUnipolar, 0);
    AddTypedExcitationVoltageTest(1, procedure::etBipolar, 0);
    AddTypedExcitationVoltageTest(10, procedure::etBipolar, 0);
    AddExcitationCurrentTest(1, 0, 0, 0);
    AddExcitationCurrentTest(40, 0, 0, 0);
}

void TTavrenSTG1TestModule::PrepareCheck()
{
    TTavrenTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.6"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
        // Twelve AI tests in total, from four ranges at three rates. The noise floor loop adds two
        // tests on range 0 and one on each other range, five together.
        for (const std::int32_t rate : FAISamplerates)
            AddAITest(range, rate, 0, BridgeFraction);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            if (rate != STG1Range0OnlyRate || range == 0)
                AddNoiseFloorTest(range, rate, 0);
    }
    AddInputTypeTest(2, true, 500000, 80).SetModuleChIndex(0);
    for (std::int32_t range = 0; range < 2; ++range) {
        double relative = 0;
        double absolute = 0;
        GetInternalShuntCurrentTolerance(range, relative, absolute);
        // Checked at a fifth of the range: 4 mA on the 20 mA range and 0.4 mA on the 2 mA range,
        // both with the module's real tolerance instead of the adjustment's zeros.
        AddSTG1ShuntCurrentTest(range, relative, absolute, {range == 0 ? 4.0 : 0.4});
    }
    AddLPFilterTests();
    AddTEDSTest(instruments::tbmTeds, 0, 100, 0);
    for (const double reference : {1.0, 2.0, 5.0, 10.0, 15.0, 24.0})
        AddTypedExcitationVoltageTest(reference, procedure::etUnipolar, 0);
    for (const double reference : {1.0, 2.0, 5.0, 10.0, 12.0})
        AddTypedExcitationVoltageTest(reference, procedure::etBipolar, 0);
    AddTypedExcitationVoltageLoadTest(12, procedure::etBipolar, 0);
    // The two lower currents are held to tighter limits than the two upper ones, 0.1 and 0.002
    // against 0.5 and 0.005.
    AddExcitationCurrentTest(1, 0.1, 0.002, 0);
    AddExcitationCurrentTest(10, 0.1, 0.002, 0);
    AddExcitationCurrentTest(24, 0.5, 0.005, 0);
    AddExcitationCurrentTest(42, 0.5, 0.005, 0);
    for (const TBridgeRow& row : STGBridges) {
        procedure::TBridgeTest& test = AddBridgeTest(1, row.Mode, instruments::bstNormal, row.Resistance, 1.0, 2.5, 0);
        // Bipolar whatever polarity the channel was left in by the excitation tests before.
        test.ExcitationType = QStringLiteral("BIPOLAR");
        if (row.MeasureVoltage)
            test.MeasureShorts = false;
        else
            test.MeasureVoltage = false;
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TTavrenSTG1TestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        for (const std::int32_t rate : FAISamplerates)
            AddISO17025AIDCTest(range, rate, 0, BridgeFraction);
}

void TTavrenSTG1TestModule::PrepareSRCheck()
{
    // The module has a single channel, so the plan comes from the shared single-channel helper
    // rather than from nested loops as in STG.
    AddSingleChannelSRCheck(BridgeFraction);
}

// Drives the warm-up current of each test that asks for one and waits its time out, one after the
// other. The current is left on at the end; PerformExcitationCurrentTest brings the output to 0 V
// before it switches the board.
void TTavrenSTG1TestModule::PrepareExcitationCurrentTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto* test = dynamic_cast<procedure::TExcitationCurrentTest*>(single);
        if (test == nullptr || !test->HasWarmUp())
            continue;
        const std::int32_t ch = ChannelOf(*test).MarokinChIdx();
        marokin.SetExcitation(ch, test->WarmUpCurrent, QStringLiteral("mA"));
        marokin.UpdateAmplifier(ch);
        core::SleepMs(test->WarmUpTime);
    }
}

// Runs the module's excitation current tests in one call. Each goes through the same cycle: output
// to zero, board switched, current driven and measured, output back to zero, board channel
// released. The return value is true whatever the results, which are kept in the tests.
bool TTavrenSTG1TestModule::PerformExcitationCurrentTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto* test = dynamic_cast<procedure::TExcitationCurrentTest*>(single);
        if (test == nullptr)
            continue;
        const procedure::TModuleChannel& channel = ChannelOf(*test);
        const std::int32_t ch = channel.MarokinChIdx();
        // The output goes to 0 V and gets 200 ms before the board changes its mode, so the
        // switching below does not happen under the current left from the warm-up or a previous
        // test.
        marokin.SetExcitation(ch, 0, QStringLiteral("V"));
        marokin.UpdateAmplifier(ch);
        core::SleepMs(200);
        // The Fluke path needs both the instrument and a test that enables the resistance mode;
        // otherwise the board takes its ordinary current mode. Mode and channel take effect
        // together with the Apply below.
        board.SetMode(devices.HasFlukeCurrentMode() && test->EnableResistanceMode ? instruments::tbmExcFlukeCurrent
                                                                                   : instruments::tbmExcCurrent);
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(200);
        // The current is switched on once the board has had 200 ms to settle, so it flows into a
        // finished connection.
        marokin.SetExcitation(ch, test->Reference, QStringLiteral("mA"));
        marokin.UpdateAmplifier(ch);
        if (test->HasWarmUp())
            core::SleepMs(test->WarmUpTime);
        // This second is waited in addition to the warm-up time, so a test without warm-up still
        // gets time to settle.
        core::SleepMs(1000);
        double uncertainty = 0;
        const double value = MeasureExcitationCurrent(test->EnableResistanceMode, test->Reference, uncertainty, test->UseAutoRange);
        // The current is taken down first and the output then returned to 0 V, with a wait, before
        // the board channel is released. Releasing the channel earlier would open the circuit
        // under current.
        marokin.SetExcitation(ch, 0, QStringLiteral("mA"));
        marokin.UpdateAmplifier(ch);
        marokin.SetExcitation(ch, 0, QStringLiteral("V"));
        marokin.UpdateAmplifier(ch);
        core::SleepMs(200);
        test->FinishAbsRelTest(value);
        test->SetUncertainty(uncertainty);
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
    }
    return true;
}

// AI and shunt current results are written as they are met, by range index since there is one
// channel. Excitation readings are gathered into two voltage pairs and one current pair and fitted
// after the loop. A pair that cannot be fitted leaves its coefficients as they were.
void TTavrenSTG1TestModule::ApplyAdjustment(TTavrenSTG1Calib& ASet) const
{
    TTwoPoints voltage[2]; // unipolar, bipolar
    TTwoPoints current;
    bool voltageSeen = false;
    bool currentSeen = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            if (!TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex()))
                continue;
            TavrenCell(ASet.VoltageOffset, ai->RangeIndex(), "VoltageOffset") = static_cast<float>(ai->MeasGroup().CalculateOffset());
            TavrenCell(ASet.VoltageGain, ai->RangeIndex(), "VoltageGain") = static_cast<float>(ai->MeasGroup().CalculateGain(false));
        } else if (const auto* exc = FinishedTavrenTest<procedure::TExcitationVoltageTest>(single)) {
            // Anything that is not bipolar counts as unipolar. The two polarities have their own
            // coefficients, so their points must not mix.
            TTwoPoints& points = voltage[exc->ExcitationType == procedure::etBipolar ? 1 : 0];
            // With the adjustment's references, 1 V goes to the low slot and 20 V or 10 V to the
            // high one. Several finished tests on the same side of 8 overwrite each other and the
            // last in the list counts.
            const std::size_t point = exc->Reference > 8 ? 1 : 0;
            points.Reference[point] = exc->Reference;
            points.Measured[point] = exc->MeasuredValue;
            voltageSeen = true;
        } else if (const auto* cur = FinishedTavrenTest<procedure::TExcitationCurrentTest>(single)) {
            // The same limit of 8 applies to the currents, here in mA: 1 is the low point and 40
            // the high one.
            const std::size_t point = cur->Reference > 8 ? 1 : 0;
            current.Reference[point] = cur->Reference;
            current.Measured[point] = cur->MeasuredValue;
            currentSeen = true;
        } else if (const auto* shunt = FinishedTavrenTest<procedure::TInternalShuntCurrentTest>(single)) {
            if (!TavrenPairComputableOrLogged(shunt->MeasGroup(), shunt->ModuleChIndex(), shunt->RangeIndex()))
                continue;
            TavrenCell(ASet.CurrentGain, shunt->RangeIndex(), "CurrentGain") = static_cast<float>(shunt->MeasGroup().CalculateGain(false));
            TavrenCell(ASet.CurrentOffset, shunt->RangeIndex(), "CurrentOffset") = static_cast<float>(shunt->MeasGroup().CalculateOffset());
        }
    }
    const QString low = QStringLiteral("the low point");
    const QString high = QStringLiteral("the high point");
    // If one polarity has points and the other none, the second is still visited and gets a
    // warning that names both missing points.
    if (voltageSeen) {
        struct TKind {
            const char* Name;
            float* Gain;
            float* Offset;
        };
        const TKind kinds[] = {{"unipolar", &ASet.ExcVoltUniGain, &ASet.ExcVoltUniOffset},
                               {"bipolar", &ASet.ExcVoltBiGain, &ASet.ExcVoltBiOffset}};
        for (std::size_t t = 0; t < 2; ++t) {
            // Unipolar readings of 0.6 at 1 V and 10.1 at 20 V give gain 19 / 9.5 = 2 and offset 1
            // / 2 - 0.6 = -0.1; the correction then returns (10.1 - 0.1) x 2 = 20.
            if (const std::optional<TTwoPointFit> fit = FitTwoPoints(voltage[t])) {
                *kinds[t].Gain = static_cast<float>(fit->Gain);
                *kinds[t].Offset = static_cast<float>(fit->Offset);
            } else {
                LogTavrenModuleWarning(*this, QStringLiteral("AdjustModule"),
                                       QStringLiteral("The %1 excitation voltage coefficients are kept: %2.")
                                           .arg(QString::fromLatin1(kinds[t].Name), FitProblem(voltage[t], low, high)));
            }
        }
    }
    // Current readings of 0.9 at 1 mA and 39.9 at 40 mA give gain 39 / 39 = 1 and offset 1 / 1 -
    // 0.9 = 0.1. Without a finished current test the pair stays untouched and nothing is logged.
    if (currentSeen) {
        if (const std::optional<TTwoPointFit> fit = FitTwoPoints(current)) {
            ASet.ExcCurrentGain = static_cast<float>(fit->Gain);
            // The offset is taken from the gain as stored.
            ASet.ExcCurrentOffset = static_cast<float>(*current.Reference[0] / ASet.ExcCurrentGain - *current.Measured[0]);
        } else {
            LogTavrenModuleWarning(*this, QStringLiteral("AdjustModule"),
                                   QStringLiteral("The excitation current coefficients are kept: %1.")
                                       .arg(FitProblem(current, low, high)));
        }
    }
}

void TTavrenSTG1TestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenSTG1Calib>(*this);
}

void TTavrenSTG1TestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

// ---- ASI

TTavrenASITestModule::TTavrenASITestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenASITestModule::FillAISampleratesList();
    TTavrenASITestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenASITestModule::ClassName() const { return QStringLiteral("TTavrenASITestModule"); }
bool TTavrenASITestModule::IsSensorInterfaceModule() const { return true; }
// The sole range has index 0; other indexes give 0 V.
double TTavrenASITestModule::GetRange(std::int32_t ARangeIndex) const { return ARangeIndex == 0 ? ASIRange : 0; }

// One tolerance serves the module's single range at the different rates, so both index arguments
// are ignored.
void TTavrenASITestModule::GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.001;
}

void TTavrenASITestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 5.0;
    AAbsolute = 0;
}

void TTavrenASITestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double& ATypical, double& AMaxError) const
{
    AMaxError = 3.0;
    // Starts from 999, meaning no figure, and replaces it for the two rates of the noise floor
    // list, 100 and 40000 S/s. A rate added to that list needs a branch here as well.
    ATypical = 999;
    if (ARangeIndex == 0 && ASampleRate == 100)
        ATypical = 110;
    else if (ARangeIndex == 0 && ASampleRate == 40000)
        ATypical = 100;
}

void TTavrenASITestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, ASIAIRates);
}

void TTavrenASITestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, ASINoiseFloorRates);
}

// The window is centred on +1, unlike STG1's negative one, since this input does not invert.
void TTavrenASITestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* ai = dynamic_cast<procedure::TAITest*>(&ATest))
        ai->SetExpectedAdjustmentGain(0.8f, 1.2f);
}

void TTavrenASITestModule::InitModuleChannels()
{
    // Without a set no analog channels, but the tacho input all the same.
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = StartTavrenChannelList();
    // Without a set the count is 0 and the code goes on to the tacho input. When the helper
    // returns false the function ends here and no tacho channel is added.
    if (!BuildLimitedTavrenAIChannels(set ? set->AIChannelCount() : 0, 16, 1))
        return;
    // The tacho input.
    auto tacho = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
    tacho->SetChannelIndex(2);
    // The offset is the number of AI channels counted before this module, so the fixed index 2 is
    // relative to the module.
    tacho->SetChannelOffset(ChannelOffsets().AICount());
    tacho->SetTestBoardChIdx(2);
    AddChannel(std::move(tacho));
}

// The range tests of the list get 2.5 V as their DC offset, because the inputs are centred there
// and not on 0 V. The base has to run first, as the loop reaches just the tests already in the
// list.
void TTavrenASITestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TTavrenTestModule::PrepareModule(ACalibrationStep);
    for (const auto& single : Tests())
        if (auto* test = dynamic_cast<procedure::TSRRangeTest*>(single.get()))
            test->WithDCOffset(ASIRange);
}

// Planned once for the module, on channel index 1. Unlike the strain-gauge filter tests it gives
// its points a third argument of 0.2, and its name is prepared without a filter frequency being
// set.
void TTavrenASITestModule::AddASILPFilterTest()
{
    auto& test = AddTest(std::make_unique<procedure::TLPFilterTest>());
    test.WithRangeIndex(0);
    test.WithRange(QStringLiteral("2.5V"));
    test.WithSampleRate(40000);
    test.WithLPFilter(0);
    test.WithHPFilter(0);
    test.WithBivane(false, false);
    test.SetModuleChIndex(1);
    test.WithFilterName(test.PrepareFilterName());
    test.InV = 1.0;
    test.AddFilterPoint(10000, -0.09, 0.2);
    test.AddFilterPoint(18700, -0.3, 0.2);
    test.UseMultimeter = false;
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(ASIRange));
}

void TTavrenASITestModule::PrepareAdjustment()
{
    TTavrenTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    // The supply tests stand in a loop of their own ahead of the AI tests, because
    // AfterRatiometricSupplyTest sets up the AI measurement groups again from the measured supply.
    // The check plan keeps the same order.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddRatiometricSupplyTest(ASISupply, ch);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddAITest(0, 5000, ch, BridgeFraction);
}

void TTavrenASITestModule::PrepareCheck()
{
    TTavrenTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddRatiometricSupplyTest(ASISupply, ch);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const std::int32_t rate : FAISamplerates)
            AddAITest(0, rate, ch, BridgeFraction);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            AddNoiseFloorTest(0, rate, ch);
    }
    AddASILPFilterTest();
    AddTachoTests(TachoChannelIndex, 12, 10, 1000, 3.5, 5.0, 1.0);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddI2CSensorMemTest(ch);
}

void TTavrenASITestModule::PrepareSRCheck()
{
    TTavrenTestModule::PrepareSRCheck();
    for (const std::int32_t rate : FAISamplerates) {
        for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
            AddAITest(0, rate, ch, BridgeFraction);
            AddNoiseFloorTest(0, rate, ch);
        }
        // 0.5 V to 4.5 V around the 2.5 V centre, read by the reference multimeter.
        for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
            // Covers 0.2 x 2.5 = 0.5 V to 1.8 x 2.5 = 4.5 V, with 2.5 / 20 = 0.125 V as the last
            // figure. The span lies around 2.5 V, so it does not reach below 0 V as STG's
            // linearity test does.
            auto& test = AddTest(std::make_unique<procedure::TAITest>());
            test.WithBivane(false, false);
            test.SetModuleChIndex(ch);
            test.HasMultimeterReference = true;
            double relative = 0;
            double absolute = 0;
            GetAITolerance(0, rate, relative, absolute);
            test.InitLinearityTest(0, QString::number(core::Round(ASIRange)) + QStringLiteral("V"), rate, relative,
                                   absolute, 0.2 * ASIRange, 1.8 * ASIRange, ASIRange / 20, QStringLiteral("V"));
        }
    }
}

// Type, hardware version and serial number must all equal the fixture row of the channel. A
// channel outside the fixture table is answered with false before the row is read.
bool TTavrenASITestModule::IsExpectedSensorInformation(std::int32_t AChannel, std::int32_t ASensorType,
                                                       const QString& AHWVersion, std::uint64_t ASerialNumber)
{
    if (AChannel < 0 || AChannel >= static_cast<std::int32_t>(std::size(platform::station::SensorInterfaceFixture)))
        return false;
    const platform::station::TSensorInterfaceFixtureRow& row = platform::station::SensorInterfaceFixture[AChannel];
    return ASensorType == row.SensorType && AHWVersion == QLatin1String(row.HardwareVersion)
           && ASerialNumber == row.SerialNumber;
}

// Reads the sensor memory of the current test's channel and finishes the test with the comparison
// result. Without a slave the starting values go into the comparison. The return value is true in
// either case, since pass or fail is recorded in the test.
bool TTavrenASITestModule::PerformI2CSensorMemTest()
{
    procedure::TSingleTest& test = *CurrentTest();
    std::int32_t type = -1;
    QString hardware;
    std::uint64_t serial = 0;
    if (velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave())
        slave->ReadSensorInformation(test.ModuleChIndex(), type, hardware, serial);
    test.FinishTest(IsExpectedSensorInformation(test.ModuleChIndex(), type, hardware, serial));
    return true;
}

// Matches supply and AI tests by channel index and rebuilds the AI group from that channel's
// measured supply, at whatever rate the AI test runs. In a plan without supply tests the outer
// loop finds nothing and the groups stay as planned.
void TTavrenASITestModule::AfterRatiometricSupplyTest()
{
    for (const auto& supply : Tests()) {
        const auto* test = dynamic_cast<const procedure::TRatiometricSupplyTest*>(supply.get());
        if (test == nullptr)
            continue;
        for (const auto& single : Tests())
            if (auto* ai = dynamic_cast<procedure::TAITest*>(single.get()); ai != nullptr && ai->ModuleChIndex() == test->ModuleChIndex())
                ai->MeasGroup().ReInitRatiometricMeasGroup(test->MeasuredValue);
    }
}

// Gain and offset are kept per channel, with no range index, since there is one range. If several
// AI tests of a channel have finished, the last one in the list sets the pair; the adjustment plan
// has one per channel.
void TTavrenASITestModule::ApplyAdjustment(TTavrenQUAVEL_10KCalib& ASet) const
{
    for (const auto& single : Tests())
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single);
            ai != nullptr && TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex())) {
            TavrenCell(ASet.VoltageGain, ai->ModuleChIndex(), "VoltageGain") = static_cast<float>(ai->MeasGroup().CalculateGain(false));
            TavrenCell(ASet.VoltageOffset, ai->ModuleChIndex(), "VoltageOffset") = static_cast<float>(ai->MeasGroup().CalculateOffset());
        }
}

void TTavrenASITestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenQUAVEL_10KCalib>(*this);
}

void TTavrenASITestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

} // namespace velmora::families::ethercat
