// The STG, STGS, STGSv2 and CFB4 modules: constants, plans, the CFB's sense and bridge steps and
// the adjustments.
#include "families/ethercat/PelmirBridgeModules.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "ethercat/calibration/BridgeCalib.h"
#include "ethercat/calibration/PelmirCFB4Calib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;

namespace {

// ---- what the classes share

struct TBridgePlanRow {
    // Selects both the bridge wiring and, through AddBridgeTest, the test built for it. The STGS
    // maps such a mode to its own type index in GetBridgeTypeIndex.
    instruments::TBridgeMode Mode;
    double Resistance; // ohm
    bool Quarter;      // quarter bridges measure no voltage; the others no shorts
};
// The STG and STGS checks add one bridge test per row and channel. The CFB4 check skips the rows
// marked Quarter, so a new quarter row reaches the first two modules but not the CFB4.
constexpr TBridgePlanRow PelmirBridgePlanRows[] = {
    {instruments::bmFull, 120, false},
    {instruments::bmHalf, 350, false},
    {instruments::bmQ120, 120, true},
    {instruments::bmQ350, 350, true},
};

struct TPelmirLPPoint {
    double Frequency;
    double Expected; // dB; the maximum error is the test's default
};

// Handed out as AMaxError by the three GetNoiseFloorSpecification methods below, whatever range
// and rate are asked for, so changing it moves the noise limit of the STG, STGS and CFB4 together.
constexpr double PelmirBridgeNoiseShortfall = 3;

// "50V" .. "0V": the rounded full scale of the linearity tests.
QString PelmirRoundedRangeName(double AFullScale) { return QString::number(core::Round(AFullScale)) + QStringLiteral("V"); }

// The shortest decimal form followed by AUnit: "20mA", "2V", "0.1V".
QString PelmirShortestName(double AValue, const char* AUnit) { return QString::number(AValue) + QString::fromLatin1(AUnit); }

QString PelmirMonitoringName(double AResistance)
{
    // asprintf reads a %s argument as UTF-8, so the narrow literal has to reach it in that
    // encoding for the ohm sign to show. %.0f drops decimals: 240 gives "240".
    return QString::asprintf("Excitation sense monitoring (%.0f %s)", AResistance, "\u03A9");
}

// One LP filter test per channel on range 0.
template <std::size_t N>
void AddPelmirBridgeLPFilterTests(TTavrenTestModule& AModule, const QString& ARangeName, std::int32_t ASampleRate,
                                  double AInputVoltage, const TPelmirLPPoint (&APoints)[N])
{
    for (std::int32_t ch = 0; ch < AModule.NumOfChannels(); ++ch) {
        auto& test = AModule.AddTest(std::make_unique<procedure::TLPFilterTest>());
        test.WithRangeIndex(0).WithRange(ARangeName).WithSampleRate(ASampleRate).WithLPFilter(0).WithHPFilter(0).WithBivane(false, false);
        // The name is asked from the test itself, so this comes after the range, rate and filter
        // indices are set on it.
        test.WithFilterName(test.PrepareFilterName());
        test.InV = AInputVoltage;
        test.UseMultimeter = false;
        // The resolution belongs to range 0, the same range the test is given above. A test moved
        // to another range needs both changed.
        test.UncertaintyCalcHelper().SetUncertProperties(AModule.GetAIADCResolution(AModule.GetRange(0)));
        test.SetModuleChIndex(ch);
        for (const TPelmirLPPoint& point : APoints)
            test.AddFilterPoint(point.Frequency, point.Expected, -1);
    }
}

// The linearity test of range r: -full scale .. +full scale in steps of full scale / ADivisions.
void AddPelmirLinearityTest(TTavrenTestModule& AModule, std::int32_t ARangeIndex, std::int32_t ASampleRate,
                            std::int32_t AChannel, double ADivisions)
{
    // GetAITolerance fills these through references, and being virtual it answers with the figures
    // of the module that asks, so one helper serves both the STG and the STGS.
    double relative = 0;
    double absolute = 0;
    AModule.GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double range = AModule.GetRange(ARangeIndex);
    auto& test = AModule.AddTest(std::make_unique<procedure::TAITest>());
    test.WithBivane(false, false);
    test.SetModuleChIndex(AChannel);
    // For the STG's 50 V range and 20 divisions the limits are -50 and 50 with a step of 2.5 V;
    // for the STGS's 1 V range and 100 divisions the step is 0.01 V. An index outside the module's
    // ranges would give a range of 0 and so a step of 0, so callers stay below GetRangeCount.
    test.InitLinearityTest(ARangeIndex, PelmirRoundedRangeName(range), ASampleRate, relative, absolute, -range, range,
                           range / ADivisions, QStringLiteral("V"));
}

// One point of a two-point pair, once a finished test gave it.
struct TPelmirBridgePoint {
    // Tells a point that was measured from one that merely holds zeros, since 0 is a possible
    // reading.
    bool Present = false;
    double R = 0; // set value
    double M = 0; // measured
};

// The pair (M + offset) x gain = R through both points; false when a point is missing, the
// readings are equal or the result is not a finite, non-zero gain and a finite offset. AGainCast
// rounds the gain as it is stored before the offset is formed from it.
bool PelmirTryPair(const TPelmirBridgePoint (&APoints)[2], bool AOffsetFromStoredGain, double& AGain, double& AOffset)
{
    if (!APoints[0].Present || !APoints[1].Present)
        return false;
    // Equal readings are caught before the division. A NaN reading passes this test but makes the
    // gain NaN, which the isfinite check further down rejects.
    const double denominator = APoints[1].M - APoints[0].M;
    if (denominator == 0)
        return false;
    // Example: set values 1 and 20 read as 1.1 and 20.1. The gain is 19 / 19 = 1 and the offset 1
    // / 1 - 1.1 = -0.1, so the second point comes back as (20.1 - 0.1) x 1 = 20.
    const double gain = (APoints[1].R - APoints[0].R) / denominator;
    // The module multiplies by the single precision gain. Forming the offset from that same
    // rounded value makes the first point come out right with the gain that is really stored, not
    // with the slightly different double.
    const double divisor = AOffsetFromStoredGain ? static_cast<double>(static_cast<float>(gain)) : gain;
    // A divisor of 0, which a tiny gain can become when rounded to float, makes this infinite or
    // NaN. The check below then refuses the pair.
    const double offset = APoints[0].R / divisor - APoints[0].M;
    if (!std::isfinite(gain) || gain == 0 || !std::isfinite(offset))
        return false;
    // The outputs are written only after the checks have passed, so a refused pair leaves the
    // caller's variables as they were.
    AGain = gain;
    AOffset = offset;
    return true;
}

// Stores a two-point pair, or logs why the values read stay.
bool PelmirStorePair(const TTavrenTestModule& AModule, const QString& APair, std::int32_t AChannel,
                     const TPelmirBridgePoint (&APoints)[2], const QString& APointNames, bool AOffsetFromStoredGain,
                     float& AGain, float& AOffset)
{
    // Work values in double. AGain and AOffset refer straight into the coefficient set in most
    // calls, so they are not touched until the pair is known to be usable.
    double gain = 0;
    double offset = 0;
    if (!PelmirTryPair(APoints, AOffsetFromStoredGain, gain, offset)) {
        // PelmirTryPair gives one false for several causes. Looking at Present again separates a
        // test that was not finished from readings that were there but gave no usable line.
        const QString reason = !APoints[0].Present || !APoints[1].Present
                                   ? QStringLiteral("missing the test of %1").arg(APointNames)
                                   : QStringLiteral("the readings give no usable gain");
        LogTavrenModuleWarning(AModule, QStringLiteral("AdjustModule"),
                               QStringLiteral("Channel %1: %2 not adjusted (%3); the stored values stay.")
                                   .arg(AChannel)
                                   .arg(APair, reason));
        // The caller ORs this result into its own flag, so a refused pair does not count as
        // something stored, while pairs already accepted still do.
        return false;
    }
    AGain = static_cast<float>(gain);
    AOffset = static_cast<float>(offset);
    return true;
}

// ---- STG

constexpr double STGRangesWith3V[] = {50, 10, 3, 1, 0.1};
// Leaving out 3 V moves 1 V from index 3 to 2 and 0.1 V from 4 to 3. Code that means a certain
// voltage must therefore choose its index by FHas3VRange, as PrepareCheck does for the input type
// and bridge tests.
constexpr double STGRangesWithout3V[] = {50, 10, 1, 0.1};
constexpr std::int32_t STGAISamplerates[] = {100, 20000};
constexpr std::int32_t STGNoiseFloorSamplerates[] = {1000, 10000};
// Size of the point arrays in AdjustModule and the bound its channel numbers are checked against.
// It also limits the loop that writes the excitation pairs into the set.
constexpr std::int32_t STGSetChannels = 6;
constexpr std::int32_t STGAdjustmentRate = 5000;
constexpr std::int32_t STGShuntRate = 20000;
constexpr double STGShuntCurrents[] = {20, 2}; // mA
// The same limit serves volts and milliamperes: references of 1 land in point 0, references of 10,
// 20 and 40 in point 1. Adjustment references must keep one value on each side of it.
constexpr double STGExcitationLowPointLimit = 8; // a reference above it is the high point

// Noise floor by rate, columns 50, 10, 3, 1, 0.1 V.
struct TSTGNoiseRow {
    std::int32_t SampleRate;
    double Typical[5];
};
// 999 is also what GetNoiseFloorSpecification returns for a rate or index outside this table. At
// 1000 S/s only the 50 V column differs from it, which is why the check measures that rate on
// range 0 alone.
constexpr TSTGNoiseRow STGNoiseRows[] = {{1000, {113, 999, 999, 999, 999}}, {10000, {103, 97, 0, 103, 94}}};

struct TSTGExcitationRow {
    double Reference;
    procedure::TExcitationType Type;
};
// Two rows per polarity, one below and one above STGExcitationLowPointLimit, so that AdjustModule
// can draw a line through them. The voltages are also spelled out in its log texts, so a change
// here has to be made there too.
constexpr TSTGExcitationRow STGAdjustmentExcitations[] = {
    {1, procedure::etUnipolar}, {20, procedure::etUnipolar}, {1, procedure::etBipolar}, {10, procedure::etBipolar}};
// The low and the high point of the excitation current pair, in mA. AdjustModule sorts them by the
// same limit as the voltages and names both in its warning.
constexpr double STGAdjustmentCurrents[] = {1, 40};
constexpr double STGCheckUnipolar[] = {1, 2, 5, 10, 15, 24};
constexpr double STGCheckBipolar[] = {1, 2, 5, 10, 12};
constexpr double STGCheckLoad = 12;
constexpr double STGCheckCurrents[] = {1, 10, 24, 42};
constexpr TPelmirLPPoint STGLPPoints[] = {{1000, 0}, {5000, 0}, {9800, -2.5}};

// Expected adjustment gains by range, single precision as stored.
constexpr float STGGainWith3V[] = {1.22f, 1.22f, 1.365f, 1.14f, 1.14f};
// Follows STGRangesWithout3V index by index, so 1.14 belongs to 1 V and 0.1 V here as in the
// longer table.
constexpr float STGGainWithout3V[] = {1.22f, 1.22f, 1.14f, 1.14f};
constexpr float STGOtherGain = 1.0f;
constexpr float STGShuntGain = 1.21f;
// Taken to both sides of the nominal gain: 1.22 allows 1.02 to 1.42, and 1.365 on the 3 V range
// allows 1.165 to 1.565.
constexpr double STGGainHalfWindow = 0.2;

const char* const STGUpgradeText = "Module major HW version needs to be changed in order to correctly adjust the module. "
                                   "Power cycling the device is required after the change is performed.";

// ---- STGS

constexpr double STGSRanges[] = {1, 0.1, 0.02};
// Counted from the table, so the loops and the noise arrays sized with it follow when a range is
// added. The noise arrays would then be filled up with 0 until they get their own figures.
constexpr std::int32_t STGSRangeCount = static_cast<std::int32_t>(std::size(STGSRanges));
constexpr std::int32_t STGSSetChannels = 8;
// Bound for range indices written to the coefficient set. It is one more than the ranges in use,
// so this check alone does not tell that an index has an entry in STGSRanges.
constexpr std::int32_t STGSSetRanges = 4;
constexpr std::int32_t STGSAdjustmentRate = 5000;
constexpr std::int32_t STGSCheckRate = 20000;
constexpr double STGSAdjustmentExcitations[] = {1, 5};
constexpr double STGSCheckExcitations[] = {1, 2, 5};
constexpr double STGSNoise1k[STGSRangeCount] = {110, 999, 999};
constexpr double STGSNoise10k[STGSRangeCount] = {106, 99, 87};
constexpr float STGSGainMin = 0.8f;
constexpr float STGSGainMax = 1.2f;
struct TSTGSCMRRow {
    std::int32_t RangeIndex;
    double Frequency;
    double Typical; // dB
};
// Each row names its range by index: {1, 400, 90} is the 0.1 V range at 400 Hz with 90 dB typical.
// The indices must stay valid for STGSRanges.
constexpr TSTGSCMRRow STGSCMRRows[] = {{0, 400, 74}, {0, 1000, 73}, {1, 400, 90}, {2, 400, 91}};
constexpr double STGSCMRInputVoltage = 0.707;
constexpr double STGSv2CMRInputVoltage = 0.6302;
constexpr TPelmirLPPoint STGSLPPoints[] = {{1000, 0}, {8660, -3.2}};
// The two monitoring points of the four-wire adjustment: 5 V over 240 ohm, 1 V over 700 ohm.
constexpr double STGSMonitoringHighExcitation = 5.0;
// The two adjustment points lie far apart in current: 5 V / 240 ohm is about 20.8 mA and 1 V / 700
// ohm about 1.43 mA. That distance is what the gain is computed from.
constexpr double STGSMonitoringLowResistance = 240;
constexpr double STGSMonitoringHighResistance = 700;

// ---- CFB4

constexpr double CFBRanges[] = {10, 1, 0.1, 0.01};
constexpr std::int32_t CFBRangeCount = static_cast<std::int32_t>(std::size(CFBRanges));
constexpr double CFBSenseRanges[] = {1, 2, 5, 10};
// Has to stay equal to CFBRangeCount while AdjustModule checks the range index of voltage and
// sense tests against that one bound.
constexpr std::int32_t CFBSenseRangeCount = static_cast<std::int32_t>(std::size(CFBSenseRanges));
constexpr std::int32_t CFBSampleRate = 5000;
constexpr double CFBNoise[CFBRangeCount] = {115, 115, 100, 80};
constexpr float CFBGainNominal = 0.999f;
// Gives a window of about 0.989 to 1.009 around the nominal 0.999, far narrower than the STG's
// 0.2.
constexpr double CFBGainHalfWindow = 0.01;
constexpr std::int32_t CFBSetChannels = 4;
constexpr double CFBExcitationReferences[] = {1, 2, 5};
constexpr TPelmirLPPoint CFBLPPoints[] = {{1000, 0}, {2186, -3}};
constexpr std::int32_t CFBChannel0MeasurementType = 3;
constexpr double CFBMeanSeconds = 0.5;
// Wait after the debalance or a shunt is switched on, before the mean is read. PerformBridgeTest
// blocks for this time once per such step.
constexpr std::int32_t CFBSettleMs = 1000;

// Guards plain array accesses that follow right after the call. The callers count on
// core::RangeError not returning, since nothing after it stops them from using the index.
void CheckPelmirIndex(std::int32_t AIndex, std::int32_t ACount)
{
    if (AIndex < 0 || AIndex >= ACount)
        core::RangeError();
}

} // namespace

// ==== STG

TPelmirSTGTestModule::TPelmirSTGTestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT)
{
    // While the base constructor runs, virtual calls do not reach this class yet, so the lists are
    // filled here. The class name in front makes it plain that this class's own version runs, even
    // for a derived object.
    TPelmirSTGTestModule::FillAISampleratesList();
    TPelmirSTGTestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirSTGTestModule::ClassName() const { return QStringLiteral("TPelmirSTGTestModule"); }
bool TPelmirSTGTestModule::GetNeedsGroundedCalibrator() const { return false; }
bool TPelmirSTGTestModule::GetSupportsISO17025Calibration() const { return true; }
double TPelmirSTGTestModule::GetMaxAIGainDrift() const { return 40; }
// Grows with the range: 50 V gives 50 x 10 + 2 = 502 and 0.1 V gives 3.
double TPelmirSTGTestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10 + 2; }

void TPelmirSTGTestModule::GetUserWarnings(QStringList& ALines) const
{
    TPelmirTestModule::GetUserWarnings(ALines);
    // The cast yields null both for a missing generator and for one of another make, so the
    // warning is given only for a connected Fluke of the two listed subtypes.
    const auto* fluke = dynamic_cast<const instruments::TFlukeSignalGenerator*>(instruments::StandardExternalDevices().SigGen());
    if (fluke != nullptr && (fluke->FlukeSubType() == instruments::fst5720 || fluke->FlukeSubType() == instruments::fst5730))
        ALines << QStringLiteral("Connected FLUKE model does not support performing internal shunt current tests!");
}

// The same index means different voltages with and without the 3 V range: index 2 is 3 V in one
// case and 1 V in the other. An index outside the table gives 0 instead of an error.
double TPelmirSTGTestModule::GetRange(std::int32_t ARangeIndex) const
{
    if (FHas3VRange)
        return ARangeIndex >= 0 && ARangeIndex < 5 ? STGRangesWith3V[ARangeIndex] : 0.0;
    return ARangeIndex >= 0 && ARangeIndex < 4 ? STGRangesWithout3V[ARangeIndex] : 0.0;
}

std::int32_t TPelmirSTGTestModule::GetRangeCount() const { return FHas3VRange ? 5 : 4; }

// The rate does not matter here. The absolute part is 0.02 % of the range plus a fixed 0.0001 V:
// 0.0101 V on 50 V and 0.00012 V on 0.1 V, where the fixed part dominates.
void TPelmirSTGTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.0001;
}

void TPelmirSTGTestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

void TPelmirSTGTestModule::GetExcCurrentTolerance(double AReference, double& ARelative, double& AAbsolute) const
{
    // Exactly 10 mA still belongs to the tighter branch. Of the check currents, 1 and 10 therefore
    // get 0.1 %, and 24 and 42 get 0.5 %. The modified excitation widens only the absolute part of
    // the lower branch.
    if (AReference > 10) {
        ARelative = 0.5;
        AAbsolute = 0.005;
    } else {
        ARelative = 0.1;
        AAbsolute = FHasModifiedExcitation ? 0.02 : 0.002;
    }
}

// The two tolerance arguments are ignored and replaced by the module's own figures for the
// reference. That is why the plans below can pass 0, 0 without creating a test with no tolerance.
procedure::TExcitationCurrentTest& TPelmirSTGTestModule::AddExcitationCurrentTest(double AReference, double, double,
                                                                                  std::int32_t AChIndex)
{
    double relative = 0;
    double absolute = 0;
    GetExcCurrentTolerance(AReference, relative, absolute);
    procedure::TExcitationCurrentTest& test = TPelmirTestModule::AddExcitationCurrentTest(AReference, relative, absolute, AChIndex);
    test.UseAutoRange = FHasModifiedExcitation;
    return test;
}

void TPelmirSTGTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double& ATypical, double& AMaxError) const
{
    // Defaults first, so an invalid range index or a rate without a row still returns defined
    // values.
    ATypical = 999;
    AMaxError = PelmirBridgeNoiseShortfall;
    if (ARangeIndex < 0 || ARangeIndex >= GetRangeCount())
        return;
    // Without the 3 V range the 1 V and 0.1 V ranges sit one column further on.
    const std::int32_t column = !FHas3VRange && ARangeIndex >= 2 ? ARangeIndex + 1 : ARangeIndex;
    // Example: without the 3 V range, index 2 means 1 V and reads column 3, which is 103 at 10000
    // S/s. Unshifted it would read the 3 V column and get 0.
    for (const TSTGNoiseRow& row : STGNoiseRows)
        if (row.SampleRate == ASampleRate)
            ATypical = row.Typical[column];
}

// Despite the name of the parameter this is the index of the shunt current, 0 for 20 mA and 1 for
// 2 mA, and has nothing to do with the voltage ranges.
double TPelmirSTGTestModule::GetInternalShuntCurrent(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < 2 ? STGShuntCurrents[ARangeIndex] : 0.0;
}

void TPelmirSTGTestModule::GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                                            double& AAbsolute) const
{
    ARelative = 0.03;
    // Gives 0.0040021 mA for the 20 mA current and 0.0004021 mA for the 2 mA one.
    AAbsolute = GetInternalShuntCurrent(ARangeIndex) * 0.0002 + 0.0000021;
}

void TPelmirSTGTestModule::FillAISampleratesList()
{
    // Emptied first, so that a second call does not leave the rates in the list twice and double
    // the tests planned from it. The highest rate goes in last, where PrepareCheck picks it up for
    // the retransmit test.
    FAISamplerates.Clear();
    for (const std::int32_t rate : STGAISamplerates)
        FAISamplerates.Add(rate);
}

void TPelmirSTGTestModule::FillNoiseFloorSampleratesList()
{
    FNoiseFloorSamplerates.Clear();
    for (const std::int32_t rate : STGNoiseFloorSamplerates)
        FNoiseFloorSamplerates.Add(rate);
}

void TPelmirSTGTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base sets its limits first and the ones below replace them for the two kinds of test
    // known here. Other tests keep what the base gave them.
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* ai = dynamic_cast<procedure::TAITest*>(&ATest)) {
        // An index outside the current table falls back to STGOtherGain, so the window becomes 0.8
        // to 1.2 and no table is read past its end.
        const std::int32_t r = ai->RangeIndex();
        float nominal = STGOtherGain;
        if (FHas3VRange && r >= 0 && r < 5)
            nominal = STGGainWith3V[r];
        else if (!FHas3VRange && r >= 0 && r < 4)
            nominal = STGGainWithout3V[r];
        // The window is formed in double from the float value and rounded once at the end. Writing
        // 1.365 as a double literal instead could move a limit by the last digit of a float.
        const double widened = static_cast<double>(nominal);
        ai->SetExpectedAdjustmentGain(static_cast<float>(widened - STGGainHalfWindow),
                                      static_cast<float>(widened + STGGainHalfWindow));
    } else if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest)) {
        // The same half window around 1.21 gives 1.01 to 1.41. It is set on the measurement group
        // here, not on the test itself as for the voltage ranges.
        const double widened = static_cast<double>(STGShuntGain);
        shunt->MeasGroup().SetExpectedAdjustmentGain(static_cast<float>(widened - STGGainHalfWindow),
                                                     static_cast<float>(widened + STGGainHalfWindow));
    }
}

void TPelmirSTGTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // The ranges and windows follow the module actually connected.
    FHas3VRange = false;
    // Both flags are cleared before the set is read, so a module without a readable STG set does
    // not inherit what an earlier module on this object had.
    FHasModifiedExcitation = false;
    // The set lives only for this if statement. The two answers are copied into the fields because
    // the object is gone before the plan is built.
    if (const std::unique_ptr<calib::TTavrenCalib> set = CreateTavrenCalib())
        if (const auto* stg = dynamic_cast<const calib::TPelmirSTGCalib*>(set.get())) {
            FHas3VRange = stg->Supports3VRange();
            FHasModifiedExcitation = stg->HasModifiedExcitation();
        }
    // Comes last because GetRange, GetRangeCount and the current tolerance depend on the flags.
    // Called earlier, the base would work with the ranges of the wrong hardware.
    TPelmirTestModule::PrepareModule(ACalibrationStep);
}

bool TPelmirSTGTestModule::GetHWVersionChangeNeeded(QString& AText, bool ADoChange)
{
    // The base's answer; its text (it has none) must not clear the caller's.
    QString baseText;
    bool result = TPelmirTestModule::GetHWVersionChangeNeeded(baseText, ADoChange);
    const std::unique_ptr<calib::TTavrenCalib> set = CreateTavrenCalib();
    auto* stg = dynamic_cast<calib::TPelmirSTGCalib*>(set.get());
    // Covers a missing set, a set of another type and a missing slave in one test. The slave
    // number is read only after it.
    if (stg == nullptr || ECatSlave() == nullptr)
        return result;
    const std::int32_t slave = ECatSlave()->SlaveNo();
    // Modules that already have the 3 V range, or cannot get it, keep the base's answer and the
    // caller's text.
    if (!stg->Supports3VRange() && stg->GetCanSupport3VRange(slave)) {
        AText = QString::fromLatin1(STGUpgradeText);
        // ADoChange is passed on, so the same path serves both the question and the change itself.
        // The answer replaces the base's result; it is not combined with it.
        result = stg->UpdateSupports3VRange(slave, ADoChange);
    }
    return result;
}

void TPelmirSTGTestModule::AddShuntTest(std::int32_t AChannel, std::int32_t AShunt, bool ACheck)
{
    // An adjustment test keeps zero tolerances, because it is there to deliver a gain and offset.
    // Only the check asks for the limits.
    double relative = 0;
    double absolute = 0;
    if (ACheck)
        GetInternalShuntCurrentTolerance(AShunt, relative, absolute);
    const double current = GetInternalShuntCurrent(AShunt);
    auto& test = AddInternalShuntCurrentTest(AShunt, PelmirShortestName(current, "mA"), STGShuntRate, relative, absolute,
                                             QStringLiteral("mA"));
    test.WithMeasurementType(3).WithInputType(2).WithTestBoardMode(instruments::tbmAICurrentAux);
    test.SetModuleChIndex(AChannel);
    // The adjustment uses 5 % and 90 % of the nominal current, 1 and 18 mA or 0.1 and 1.8 mA. The
    // check uses 20 % and 100 %, 4 and 20 mA or 0.4 and 2 mA, so it does not simply repeat the
    // points the line was drawn through.
    if (!ACheck)
        test.AddMeasurements(AShunt == 0 ? std::vector<double>{1, 18} : std::vector<double>{0.1, 1.8});
    else
        test.AddMeasurements(AShunt == 0 ? std::vector<double>{4, 20} : std::vector<double>{0.4, 2});
}

void TPelmirSTGTestModule::AddLPFilterTests()
{
    AddPelmirBridgeLPFilterTests(*this, QStringLiteral("50V"), 20000, 7.0, STGLPPoints);
}

void TPelmirSTGTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.3"));
    // What is planned here is exactly what AdjustModule turns into coefficients: the AI and shunt
    // tests each give a pair on their own, while the excitation tests give one only together with
    // their partner.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAITest(r, STGAdjustmentRate, ch, 0.9).WithInputType(1);
        for (const TSTGExcitationRow& row : STGAdjustmentExcitations)
            AddTypedExcitationVoltageTest(row.Reference, row.Type, ch);
        for (const double current : STGAdjustmentCurrents)
            AddExcitationCurrentTest(current, 0, 0, ch);
        for (std::int32_t j = 0; j < 2; ++j)
            AddShuntTest(ch, j, false);
    }
}

void TPelmirSTGTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.7"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(r, rate, ch, 0.98).WithInputType(1);
            // The 3 V range has no noise-floor figure at 10000 S/s.
            if (FHas3VRange && r == 2)
                continue;
            // 1000 S/s is measured only on range 0, the one range with its own figure at that
            // rate. The skip above is placed after the AI tests, so the 3 V range loses its noise
            // tests but not its accuracy tests.
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (rate != 1000 || r == 0)
                    AddNoiseFloorTest(r, rate, ch);
        }
        for (const double reference : STGCheckUnipolar)
            AddTypedExcitationVoltageTest(reference, procedure::etUnipolar, ch);
        for (const double reference : STGCheckBipolar)
            AddTypedExcitationVoltageTest(reference, procedure::etBipolar, ch);
        AddTypedExcitationVoltageLoadTest(STGCheckLoad, procedure::etBipolar, ch);
        for (const double current : STGCheckCurrents)
            AddExcitationCurrentTest(current, 0, 0, ch);
        // The 1 V range either way.
        AddInputTypeTest(FHas3VRange ? 3 : 2, true, 500000, 100).SetModuleChIndex(ch);
        for (std::int32_t j = 0; j < 2; ++j)
            AddShuntTest(ch, j, true);
        AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
        for (const TBridgePlanRow& row : PelmirBridgePlanRows) {
            // Index 2 is the 3 V range where it exists. Without it index 2 would mean 1 V, so the
            // bridge test goes one step up to index 1, the 10 V range.
            procedure::TBridgeTest& test =
                AddBridgeTest(FHas3VRange ? 2 : 1, row.Mode, instruments::bstNormal, row.Resistance, 1.0, 2.5, ch);
            test.ExcitationType = QStringLiteral("BIPOLAR");
            // One of the two measurements is switched off for each wiring; what is not assigned
            // keeps the default of the test.
            if (row.Quarter)
                test.MeasureVoltage = false;
            else
                test.MeasureShorts = false;
        }
    }
    AddLPFilterTests();
    // Takes the last rate in the list, 20000 as FillAISampleratesList leaves it. This needs a list
    // that is not empty and ends with the rate wanted.
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TPelmirSTGTestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
                AddAITest(r, rate, ch, 0.98);
                AddNoiseFloorTest(r, rate, ch);
                // 20 divisions put the points 5 % of the full scale apart, 2.5 V on the 50 V
                // range. The STGS uses 100 divisions in its own version of this plan.
                AddPelmirLinearityTest(*this, r, rate, ch, 20);
            }
}

void TPelmirSTGTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            for (const std::int32_t rate : FAISamplerates)
                AddISO17025AIDCTest(r, rate, ch, 0.98).WithInputType(1);
}

void TPelmirSTGTestModule::AdjustModule()
{
    // The lambda fills the coefficient set it is handed and returns whether it stored anything. It
    // captures this because it reads the tests and the serial number.
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        auto& set = PelmirCalibAs<calib::TPelmirSTGCalib>(ASet, SerialNumber());
        // A pair needs two tests, which may be anywhere in the list, so the points are gathered
        // here first and evaluated after the loop. Entries without a finished test stay not
        // Present.
        TPelmirBridgePoint voltage[STGSetChannels][2][2]; // channel, polarity (bipolar 1), point
        TPelmirBridgePoint current[STGSetChannels][2];
        bool stored = false;
        for (const auto& single : Tests()) {
            procedure::TSingleTest* test = single.get();
            // Tests that were skipped, stopped or never run leave their coefficients as read, so a
            // partial adjustment changes only what it measured.
            if (test->TestStatus() != procedure::tsDone)
                continue;
            const std::int32_t ch = test->ModuleChIndex();
            if (auto* ai = dynamic_cast<procedure::TAITest*>(test)) {
                // The channel indexes plain arrays in the set and the local point arrays, so it is
                // checked before the first access in each branch.
                CheckPelmirIndex(ch, STGSetChannels);
                const TPelmirGainOffset pair = PelmirGroupGainOffset(ai->MeasGroup());
                TavrenCoefficient(set.VoltageOffset[ch], ai->RangeIndex()) = static_cast<float>(pair.Offset);
                TavrenCoefficient(set.VoltageGain[ch], ai->RangeIndex()) = static_cast<float>(pair.Gain);
                stored = true;
            } else if (auto* excitation = dynamic_cast<procedure::TExcitationVoltageTest*>(test)) {
                CheckPelmirIndex(ch, STGSetChannels);
                // Anything that is not bipolar counts as unipolar, so an excitation test of a
                // third type would end up in the unipolar pair.
                const int polarity = excitation->ExcitationType == procedure::etBipolar ? 1 : 0;
                const int point = excitation->Reference > STGExcitationLowPointLimit ? 1 : 0;
                // A second finished test for the same channel, polarity and point overwrites the
                // first, so the later one in the list counts.
                voltage[ch][polarity][point] = {true, excitation->Reference, excitation->MeasuredValue};
            } else if (auto* exc = dynamic_cast<procedure::TExcitationCurrentTest*>(test)) {
                CheckPelmirIndex(ch, STGSetChannels);
                // The reference is in mA here, 1 for the low and 40 for the high point.
                const int point = exc->Reference > STGExcitationLowPointLimit ? 1 : 0;
                current[ch][point] = {true, exc->Reference, exc->MeasuredValue};
            } else if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(test)) {
                CheckPelmirIndex(ch, STGSetChannels);
                const TPelmirGainOffset pair = PelmirGroupGainOffset(shunt->MeasGroup());
                TavrenCoefficient(set.CurrentGain[ch], shunt->RangeIndex()) = static_cast<float>(pair.Gain);
                TavrenCoefficient(set.CurrentOffset[ch], shunt->RangeIndex()) = static_cast<float>(pair.Offset);
                stored = true;
            }
        }
        // Each pair from both points of its own channel and polarity; the others keep what the
        // module holds.
        const auto anyPoint = [](const TPelmirBridgePoint (&APoints)[2]) { return APoints[0].Present || APoints[1].Present; };
        // Covers the full size of the set. A channel with no excitation test at all is passed over
        // without a message; a channel with just one of two points goes to PelmirStorePair, which
        // logs the missing one.
        for (std::int32_t ch = 0; ch < STGSetChannels; ++ch) {
            if (anyPoint(voltage[ch][0]))
                stored |= PelmirStorePair(*this, QStringLiteral("unipolar excitation voltage"), ch, voltage[ch][0],
                                          QStringLiteral("1 V and 20 V"), false, set.ExcVoltUniGain[ch], set.ExcVoltUniOffset[ch]);
            if (anyPoint(voltage[ch][1]))
                stored |= PelmirStorePair(*this, QStringLiteral("bipolar excitation voltage"), ch, voltage[ch][1],
                                          QStringLiteral("1 V and 10 V"), false, set.ExcVoltBiGain[ch], set.ExcVoltBiOffset[ch]);
            // The one pair here whose offset is formed from the gain as stored; the two voltage
            // pairs above use the unrounded gain. The coefficients differ in their last digits if
            // the flag is changed.
            if (anyPoint(current[ch]))
                stored |= PelmirStorePair(*this, QStringLiteral("excitation current"), ch, current[ch],
                                          QStringLiteral("1 mA and 40 mA"), true, set.ExcCurrentGain[ch], set.ExcCurrentOffset[ch]);
        }
        return stored;
    });
}

void TPelmirSTGTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ==== STGS

TPelmirSTGSTestModule::TPelmirSTGSTestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT) {}

bool TPelmirSTGSTestModule::GetSupports4Wire(velmora::ethercat::TEthercatMaster* AMaster, std::int32_t ASlaveNo)
{
    return calib::TPelmirSTGS8Calib::GetSupports4Wire(AMaster, ASlaveNo);
}

QString TPelmirSTGSTestModule::ClassName() const { return QStringLiteral("TPelmirSTGSTestModule"); }
bool TPelmirSTGSTestModule::GetNeedsGroundedCalibrator() const { return false; }
bool TPelmirSTGSTestModule::GetSupportsISO17025Calibration() const { return false; }
double TPelmirSTGSTestModule::GetMaxAIGainDrift() const { return 20; }
// 1 V gives 9.1 and 0.02 V gives 0.28, so the fixed part matters mainly on the small ranges.
double TPelmirSTGSTestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 9 + 0.1; }
bool TPelmirSTGSTestModule::SupportsInternalShort() const { return true; }

double TPelmirSTGSTestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < STGSRangeCount ? STGSRanges[ARangeIndex] : 0.0;
}

std::int32_t TPelmirSTGSTestModule::GetRangeCount() const { return STGSRangeCount; }

void TPelmirSTGSTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.02;
    // 0.00021 V on the 1 V range and 0.000014 V on the 0.02 V range, where the fixed 0.00001 V is
    // the larger part.
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.00001;
}

void TPelmirSTGSTestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.02;
    AAbsolute = 0.00025;
}

// The numbers are positions in the module's own bridge type list and not the values of the enum.
// They have gaps at 1 and 3, so they cannot be computed from the order of the modes. A mode not
// listed is passed on with its enum value.
std::int32_t TPelmirSTGSTestModule::GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const
{
    switch (ABridgeMode) {
    case instruments::bmFull:
        return 0;
    case instruments::bmHalf:
        return 2;
    case instruments::bmQ120:
        return 4;
    case instruments::bmQ350:
        return 5;
    case instruments::bmQ120_4wire:
        return 6;
    case instruments::bmQ350_4wire:
        return 7;
    default:
        return static_cast<std::int32_t>(ABridgeMode);
    }
}

void TPelmirSTGSTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    // Set before the checks, so a rate other than 1000 or 10000 or an invalid index leaves 999.
    ATypical = 999;
    AMaxError = PelmirBridgeNoiseShortfall;
    if (ARangeIndex < 0 || ARangeIndex >= STGSRangeCount)
        return;
    if (ASampleRate == 1000)
        ATypical = STGSNoise1k[ARangeIndex];
    else if (ASampleRate == 10000)
        ATypical = STGSNoise10k[ARangeIndex];
}

void TPelmirSTGSTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(STGSGainMin, STGSGainMax);
}

void TPelmirSTGSTestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // The base call comes first here, unlike in the STG, because the loop below changes the tests
    // that exist after it.
    TPelmirTestModule::PrepareModule(ACalibrationStep);
    for (const auto& single : Tests())
        if (auto* test = dynamic_cast<procedure::TSRRangeTest*>(single.get())) {
            // An input type that a test already has is respected, while the short type below is
            // replaced in each of these tests.
            if (!test->HasInputType())
                test->WithInputType(0);
            test->WithShortType(instruments::stNoGndMidExc);
        }
}

void TPelmirSTGSTestModule::AddMonitoringTest(std::int32_t AChannel, double AExcitation, double ATolerance,
                                              double AResistance, bool AMode240)
{
    auto& test = AddExcitationMonitoringTest(AChannel, 0, AExcitation, ATolerance, AResistance);
    // Without this flag the test keeps its default resistance mode. The resistance passed as a
    // number serves the calculation and the name, so flag and value have to be given to match: 240
    // with true, 700 with false.
    if (AMode240)
        test.ResistanceMode = instruments::bmResistance240;
    test.Name = PelmirMonitoringName(AResistance);
}

// Shared by the STGS and the STGSv2, which adds its monitoring tests afterwards. A change here
// affects both modules and what StoreAdjustment finds.
void TPelmirSTGSTestModule::BuildAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < STGSRangeCount; ++r)
            AddAITest(r, STGSAdjustmentRate, ch, 0.9);
        for (const double v : STGSAdjustmentExcitations) {
            auto& test = AddExcitationVoltageTest(v, ch);
            // More than a setting: StoreAdjustment tells the 1 V point from the 5 V point by
            // Range. Without it both tests would fall on the same point and the pair would be
            // refused.
            test.Range = v;
            test.HasMultimeterReference = true;
            test.MeasurementIdx = 3;
            test.Samplerate = STGSAdjustmentRate;
        }
    }
}

void TPelmirSTGSTestModule::PrepareAdjustment() { BuildAdjustment(); }

// One plan for both STGS generations. They differ in the procedure version, the common-mode input
// voltage and whether the excitation current monitoring is checked.
void TPelmirSTGSTestModule::BuildCheck(const char* AVersion, double ACMRInputVoltage, bool AMonitoring)
{
    SetProcedureVersion(QString::fromLatin1(AVersion));
    // Asked once for the whole plan. A missing generator counts as one without DC offset, so the
    // check is still built, just without the common-mode tests.
    const bool dcOffset = instruments::StandardExternalDevices().SigGen() != nullptr
                          && instruments::StandardExternalDevices().SigGen()->SupportsDCOffset();
    // The excitation tests below take the resolution of range 0 for their uncertainty, whatever
    // their own voltage is.
    const double resolution0 = GetAIADCResolution(GetRange(0));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < STGSRangeCount; ++r) {
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(r, rate, ch, 0.98);
            // The 1000 S/s noise figure exists for the 1 V range only; the other two hold 999 in
            // STGSNoise1k.
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (rate != 1000 || r == 0)
                    AddNoiseFloorTest(r, rate, ch);
        }
        // Without a DC offset on the calibrator's AC output there is no common-mode test.
        if (dcOffset)
            for (const TSTGSCMRRow& row : STGSCMRRows) {
                auto& test = AddCMRCheckTest(row.RangeIndex, STGSCheckRate, ACMRInputVoltage, row.Frequency);
                test.SetDCOffset(2.5);
                test.MaxErr = 3;
                test.TypicalCMR = row.Typical;
                test.SetModuleChIndex(ch);
            }
        AddInputTypeTest(2, false, 500000, 80).SetModuleChIndex(ch);
        // Each voltage gets three tests: the reference, the sense reading and the reading under
        // load.
        for (const double v : STGSCheckExcitations) {
            auto& reference = AddTavrenExcitationReferenceTest(v, 3.0, 0.05, ch);
            reference.Range = v;
            reference.MeasurementIdx = 3;
            reference.Samplerate = STGSCheckRate;
            procedure::TExcitationVoltageTest& sense = AddTavrenExcitationSenseTest(v, ch);
            procedure::TExcitationVoltageTest& load = AddExcitationVoltageLoadTest(v, ch);
            // Sense and load tests share one setup. The list holds pointers, so the loop changes
            // the tests in the module and not copies of them.
            for (procedure::TExcitationVoltageTest* test : {&sense, &load}) {
                test->Range = v;
                test->HasMultimeterReference = true;
                test->MeasurementIdx = 3;
                test->Samplerate = STGSCheckRate;
                test->UncertaintyCalcHelper().SetUncertProperties(resolution0);
            }
            // Set after the shared setup and for the load test alone, which gets a wider relative
            // error than the sense test created with the module's 0.02.
            load.RelErr = 3.0;
        }
        // Both resistors are checked at 2 V, about 8.33 mA through 240 ohm and 2.86 mA through 700
        // ohm. These currents lie between the two adjustment points of the STGSv2.
        if (AMonitoring) {
            AddMonitoringTest(ch, 2.0, 0.1, STGSMonitoringLowResistance, true);
            AddMonitoringTest(ch, 2.0, 0.1, STGSMonitoringHighResistance, false);
        }
        for (const TBridgePlanRow& row : PelmirBridgePlanRows) {
            // Index 2 is the 0.02 V range, the smallest of the three.
            procedure::TBridgeTest& test = AddBridgeTest(2, row.Mode, instruments::bstNormal, row.Resistance, 1.0, 2.0, ch);
            test.ExcReference = 2;
            test.HasMultimeterReference = true;
            if (row.Quarter)
                test.MeasureVoltage = false;
            else
                test.MeasureShorts = false;
        }
    }
    AddPelmirBridgeLPFilterTests(*this, QStringLiteral("1V"), STGSCheckRate, 0.7, STGSLPPoints);
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TPelmirSTGSTestModule::PrepareCheck() { BuildCheck("1.6", STGSCMRInputVoltage, false); }

void TPelmirSTGSTestModule::PrepareSRCheck()
{
    // 100 divisions make steps of 1 % of the full scale, 0.01 V on the 1 V range and 0.0002 V on
    // the 0.02 V range.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < STGSRangeCount; ++r)
                AddPelmirLinearityTest(*this, r, rate, ch, 100);
}

void TPelmirSTGSTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < STGSRangeCount; ++r)
            for (const std::int32_t rate : FAISamplerates)
                AddISO17025AIDCTest(r, rate, ch, 0.98);
}

// AMonitoring is true for the STGSv2 only. With false, monitoring tests in the list are ignored
// and the current sense coefficients stay as read.
void TPelmirSTGSTestModule::StoreAdjustment(bool AMonitoring)
{
    StorePelmirAdjustment(*this, [this, AMonitoring](calib::TTavrenCalib& ASet) {
        auto& set = PelmirCalibAs<calib::TPelmirSTGS8Calib>(ASet, SerialNumber());
        TPelmirBridgePoint excitation[STGSSetChannels][2];
        // The monitoring points: the sense current (A) as measured, against the current the
        // excitation voltage drives through the box's resistor.
        TPelmirBridgePoint monitoring[STGSSetChannels][2];
        bool stored = false;
        for (const auto& single : Tests()) {
            procedure::TSingleTest* test = single.get();
            if (test->TestStatus() != procedure::tsDone)
                continue;
            const std::int32_t ch = test->ModuleChIndex();
            if (auto* ai = dynamic_cast<procedure::TAITest*>(test)) {
                CheckPelmirIndex(ch, STGSSetChannels);
                // Unlike the STG, the range indexes the set's arrays directly here, so it needs
                // its own check beside the channel's.
                CheckPelmirIndex(ai->RangeIndex(), STGSSetRanges);
                const TPelmirGainOffset pair = PelmirGroupGainOffset(ai->MeasGroup());
                set.VoltageOffset[ch][ai->RangeIndex()] = static_cast<float>(pair.Offset);
                set.VoltageGain[ch][ai->RangeIndex()] = static_cast<float>(pair.Gain);
                stored = true;
            } else if (auto* exc = dynamic_cast<procedure::TExcitationVoltageTest*>(test)) {
                CheckPelmirIndex(ch, STGSSetChannels);
                // Point 0 is the test with Range 1; any other value counts as the 5 V point.
                // BuildAdjustment sets Range to match.
                const int point = PelmirSameValue(exc->Range, 1) ? 0 : 1;
                excitation[ch][point] = {true, exc->Reference, exc->MeasuredValue};
            } else if (auto* monitor = dynamic_cast<procedure::TExcitationMonitoringTest*>(test); monitor != nullptr && AMonitoring) {
                CheckPelmirIndex(ch, STGSSetChannels);
                // Here point 0 is the 5 V test, so the pair runs from the high current to the low
                // one. The line through two points is the same in either order.
                const int point = PelmirSameValue(monitor->ExcitationV, STGSMonitoringHighExcitation) ? 0 : 1;
                // The test's voltage alone decides which resistor is assumed. A plan with 5 V over
                // 700 ohm would be evaluated with 240 ohm and give a wrong gain.
                const double resistance = point == 0 ? STGSMonitoringLowResistance : STGSMonitoringHighResistance;
                // Both values are brought to amperes. 5.0 V over 240 ohm gives a set value of
                // 0.020833, and a reading of 20.8 mA becomes 0.0208. Using the measured voltage
                // instead of the nominal one keeps an excitation error out of the current gain.
                monitoring[ch][point] = {true, monitor->MeasuredExcV / resistance, monitor->MeasuredCurrent / 1000};
            }
        }
        const auto anyPoint = [](const TPelmirBridgePoint (&APoints)[2]) { return APoints[0].Present || APoints[1].Present; };
        // Limited by the size of the set as well as by the channels of the module, so a module
        // with fewer channels than the set leaves the rest alone.
        for (std::int32_t ch = 0; ch < std::min<std::int32_t>(FNumOfChannels, STGSSetChannels); ++ch) {
            if (anyPoint(excitation[ch]))
                stored |= PelmirStorePair(*this, QStringLiteral("excitation voltage"), ch, excitation[ch],
                                          QStringLiteral("1 V and 5 V"), false, set.ExcVoltUniGain[ch], set.ExcVoltUniOffset[ch]);
            if (AMonitoring && anyPoint(monitoring[ch])) {
                // Local copies, because the offset still has to be converted before it may go into
                // the set. If the pair is refused, neither coefficient is touched.
                float gain = set.IExcSenseGain[ch];
                float offset = 0;
                if (PelmirStorePair(*this, QStringLiteral("excitation current sense"), ch, monitoring[ch],
                                    QStringLiteral("5 V over 240 ohm and 1 V over 700 ohm"), false, gain, offset)) {
                    // The module keeps the sense offset in mA.
                    set.IExcSenseGain[ch] = gain;
                    // Example: an offset of 0.00002 A is stored as 0.02. The gain has no unit and
                    // needs no conversion.
                    set.IExcSenseOffset[ch] = static_cast<float>(static_cast<double>(offset) * 1000);
                    stored = true;
                }
            }
        }
        return stored;
    });
}

void TPelmirSTGSTestModule::AdjustModule() { StoreAdjustment(false); }

void TPelmirSTGSTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

QString TPelmirSTGSv2TestModule::ClassName() const { return QStringLiteral("TPelmirSTGSv2TestModule"); }

void TPelmirSTGSv2TestModule::PrepareAdjustment()
{
    BuildAdjustment();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // Voltage and resistance must match what StoreAdjustment assumes: 5 V means 240 ohm and
        // anything else 700 ohm. The order of the two tests does not matter.
        AddMonitoringTest(ch, STGSMonitoringHighExcitation, 0.5, STGSMonitoringLowResistance, true);
        AddMonitoringTest(ch, 1.0, 0.5, STGSMonitoringHighResistance, false);
    }
}

void TPelmirSTGSv2TestModule::PrepareCheck() { BuildCheck("1.1", STGSv2CMRInputVoltage, true); }

void TPelmirSTGSv2TestModule::AdjustModule() { StoreAdjustment(true); }

// ==== CFB4

TPelmirCFB4TestModule::TPelmirCFB4TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT)
{
    // Filled here for the same reason as in the STG's constructor: the base constructor cannot
    // reach these overrides.
    TPelmirCFB4TestModule::FillAISampleratesList();
    TPelmirCFB4TestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirCFB4TestModule::ClassName() const { return QStringLiteral("TPelmirCFB4TestModule"); }
bool TPelmirCFB4TestModule::GetNeedsGroundedCalibrator() const { return false; }

double TPelmirCFB4TestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < CFBRangeCount ? CFBRanges[ARangeIndex] : 0.0;
}

std::int32_t TPelmirCFB4TestModule::GetRangeCount() const { return CFBRangeCount; }

void TPelmirCFB4TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.03;
    // 0.0021 V on the 10 V range and 0.000102 V on the 0.01 V range, which is about 1 % of that
    // range.
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.0001;
}

std::int32_t TPelmirCFB4TestModule::GetSenseRangeCount() const { return CFBSenseRangeCount; }

double TPelmirCFB4TestModule::GetSenseRange(std::int32_t ARangeIndex) const
{
    // An invalid index gives NaN here, not 0 as GetRange does. It carries on through
    // GetSenseTolerance, whose absolute part then becomes NaN too.
    return ARangeIndex >= 0 && ARangeIndex < CFBSenseRangeCount ? CFBSenseRanges[ARangeIndex]
                                                                : std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> TPelmirCFB4TestModule::GetSenseMeasurementPoints(std::int32_t ARangeIndex, double AFactor) const
{
    if (ARangeIndex < 0 || ARangeIndex >= GetSenseRangeCount())
        return {};
    if (ARangeIndex >= CFBSenseRangeCount)
        throw core::Exception(QStringLiteral("Invalid range"));
    // Example: index 2 with factor 0.9 gives 4.5, -4.5 and 0 V. With these three points the steps
    // 0 to 2 are measurements, and step 3 is the extra zero step of PerformAISenseTest.
    const double scale = CFBSenseRanges[ARangeIndex];
    return {scale * AFactor, -scale * AFactor, 0};
}

void TPelmirCFB4TestModule::GetSenseTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetSenseRange(ARangeIndex) * 0.0002 + 0.0001;
}

void TPelmirCFB4TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = PelmirBridgeNoiseShortfall;
    // Figures exist for 5000 S/s alone, the single rate both lists below contain.
    if (ASampleRate == CFBSampleRate && ARangeIndex >= 0 && ARangeIndex < CFBRangeCount)
        ATypical = CFBNoise[ARangeIndex];
}

void TPelmirCFB4TestModule::FillAISampleratesList()
{
    FAISamplerates.Clear();
    FAISamplerates.Add(CFBSampleRate);
}

void TPelmirCFB4TestModule::FillNoiseFloorSampleratesList()
{
    FNoiseFloorSamplerates.Clear();
    FNoiseFloorSamplerates.Add(CFBSampleRate);
}

void TPelmirCFB4TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base's limits come first and are then replaced, as in the other two modules.
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    // A sense test is an AI test too.
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        const double nominal = static_cast<double>(CFBGainNominal);
        test->SetExpectedAdjustmentGain(static_cast<float>(nominal - CFBGainHalfWindow),
                                        static_cast<float>(nominal + CFBGainHalfWindow));
    }
}

procedure::TAISenseTest& TPelmirCFB4TestModule::AddAISenseTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                               std::int32_t AChannel, double AFactor)
{
    // The module owns the test through the unique_ptr it is given. The reference stays usable for
    // further setup by the caller.
    auto& test = AddTest(std::make_unique<procedure::TAISenseTest>());
    double relative = 0;
    double absolute = 0;
    GetSenseTolerance(ARangeIndex, relative, absolute);
    test.InitEmptyAITest(ARangeIndex, PelmirShortestName(GetSenseRange(ARangeIndex), "V"), ASampleRate, relative, absolute,
                         QStringLiteral("V"));
    // The order of the points fixes the order of the steps, as PerformAISenseTest uses the step
    // number as index into them.
    test.AddMeasurements(GetSenseMeasurementPoints(ARangeIndex, AFactor));
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    test.SetModuleChIndex(AChannel);
    // Only the first channel switches the sense measurement.
    test.WithMeasurementType(AChannel == 0 ? CFBChannel0MeasurementType : -1).WithTestBoardMode(instruments::tbmExcSense);
    return test;
}

void TPelmirCFB4TestModule::AddExcitationReferenceTests()
{
    // Without a unit the version counts as 0, which falls into the 3 % branch below together with
    // versions 1 and 2. Later assemblies get 5 %.
    const std::int32_t assembly = FUUT != nullptr ? FUUT->HWAssemblyVersion() : 0;
    const double relative = assembly <= 2 ? 3 : 5;
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const double v : CFBExcitationReferences) {
            auto& test = AddTavrenExcitationReferenceTest(v, relative, 0, ch);
            test.Range = v;
            test.ExcitationType = procedure::etDC;
            test.TestBoardMode = instruments::tbmExcVoltage;
            test.MeasurementIdx = 0;
            test.Samplerate = CFBSampleRate;
        }
}

void TPelmirCFB4TestModule::AddLPFilterTests()
{
    // The name comes from GetRange(0) and reads "10V", so it follows the table. The STG and STGS
    // pass theirs as fixed text.
    AddPelmirBridgeLPFilterTests(*this, PelmirRoundedRangeName(GetRange(0)), CFBSampleRate, 7.0, CFBLPPoints);
}

void TPelmirCFB4TestModule::PrepareAdjustment()
{
    // The base's part runs first and the version is set after it, so the module's own number is
    // the one that remains.
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("0.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            for (std::int32_t r = 0; r < CFBRangeCount; ++r)
                AddAITest(r, rate, ch, 0.9);
            // Sense tests share rate and range indices with the voltage tests. AdjustModule keeps
            // the two apart by their class alone.
            for (std::int32_t j = 0; j < CFBSenseRangeCount; ++j)
                AddAISenseTest(j, rate, ch, 0.9);
        }
}

void TPelmirCFB4TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("0.8"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const std::int32_t rate : FAISamplerates) {
            for (std::int32_t r = 0; r < CFBRangeCount; ++r)
                AddAITest(r, rate, ch, 0.98);
            // The sense points stay at 0.9 of the range in the check too, while the voltage tests
            // go to 0.98.
            for (std::int32_t j = 0; j < CFBSenseRangeCount; ++j)
                AddAISenseTest(j, rate, ch, 0.9);
        }
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t r = 0; r < CFBRangeCount; ++r)
                AddNoiseFloorTest(r, rate, ch);
        AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
        for (const TBridgePlanRow& row : PelmirBridgePlanRows) {
            // Leaves one full bridge at 120 ohm and one half bridge at 350 ohm per channel.
            if (row.Quarter)
                continue;
            procedure::TBridgeTest& test = AddBridgeTest(2, row.Mode, instruments::bstNormal, row.Resistance, 1.0, 2.0, ch);
            test.MeasureShorts = false;
            test.ExcReference = 2;
            test.HasMultimeterReference = true;
        }
    }
    // These two helpers loop over the channels themselves, so they stand outside the channel loop.
    // Inside it, each would add its tests once per channel too often.
    AddExcitationReferenceTests();
    AddLPFilterTests();
    AddECATRetransmitTest(CFBSampleRate, 5000);
}

void TPelmirCFB4TestModule::PrepareAISenseTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // Called again for each step of the same tests. Step 0 sets up the amplifiers, the steps in
    // between need nothing here, and the step after the last point applies the internal short.
    const std::int32_t step = CurrentTestStep();
    std::int32_t rate = static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate()));
    bool shortStep = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        // A cast to a reference throws when a test in the group is not an AI test, so a wrong
        // grouping stops at once instead of being measured.
        auto& test = dynamic_cast<procedure::TAITest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        const std::int32_t ch = channel.MarokinChIdx();
        // Ends as the lowest rate of the acquisition and the tests running together, since they
        // share one rate for ApplyChannelSampleRates.
        rate = std::min(rate, test.SampleRate());
        if (step == 0) {
            // The sense test's own measurement type, where it has one.
            if (test.HasMeasurementType())
                marokin.SetMeasurementMode(ch, test.MeasurementTypeIndex());
            if (test.HasRangeIndex())
                marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
            if (test.HasInputType())
                marokin.SetInputType(ch, test.InputTypeIndex());
            if (test.HasHPFilter())
                marokin.SetHPFilter(ch, test.HPFilterIndex());
            if (test.HasLPFilter())
                marokin.SetLPFilter(ch, test.LPFilterIndex());
            // Called once after the settings of the channel, so they go to the amplifier together.
            marokin.UpdateAmplifier(ch);
            if (NeedsDuvEzi() && devices.TestBoard() != nullptr)
                devices.TestBoard()->EnableChannel(channel.TestBoardChIdx());
        }
        // With three points the steps 0 to 2 measure them, and step 3 is the one that needs the
        // inputs shorted.
        if (step == test.MeasGroup().NumOfMeasurements() && SupportsInternalShort())
            shortStep = true;
    }
    // Done after the loop because a single test reaching its extra step puts the short on the
    // channels of the whole group.
    if (shortStep)
        for (procedure::TSingleTest* single : ModuleTests())
            marokin.SetShort(ChannelOf(*single).MarokinChIdx(), true);
    if (NeedsChannelSRDiv() && step == 0)
        ApplyChannelSampleRates(rate);
}

bool TPelmirCFB4TestModule::PerformAISenseTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TAITest&>(*single);
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        const std::int32_t points = group.NumOfMeasurements();
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        // Averages over 80 % of the wait time, converted from milliseconds to seconds: 1000 ms
        // gives 0.8 s.
        marokin.GetMeanValueAndTypeAUncert(ch, test.GetWaitTime() * 0.8 / 1000, mean, typeA, samples);
        if (step < points) {
            procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            double external = 0;
            // The uncertainty is computed from the reference or taken from the generator, and
            // stays 0 if there is none. A multimeter used as reference overrides either source
            // below.
            if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
                external = instruments::TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(point.Reference);
            else if (devices.SigGen() != nullptr)
                external = devices.SigGen()->LastUncertainty();
            if (test.HasMultimeterReference && devices.Multimeter() != nullptr)
                external = devices.Multimeter()->LastUncertainty();
            // Has to come before FinishMeasurement, so that the uncertainty is in place when the
            // point is closed.
            test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(external);
            test.FinishMeasurement(step, mean, -1);
        } else {
            // The extra step reads the zero for the offset.
            group.CompensateOffset(mean);
            if (SupportsInternalShort()) {
                // Takes off the short that PrepareAISenseTest put on, so that the next test does
                // not measure a shorted input.
                marokin.SetShort(ch, false);
                marokin.UpdateAmplifier(ch);
            }
        }
        // With the test board there is one step more than points, so a three-point test ends at
        // step 3, otherwise at step 2. Without the board the zero step never comes and the offset
        // is not compensated.
        if (step == (NeedsDuvEzi() ? points : points - 1)) {
            // The test is rated by its worst point, and that rating is taken after the offset has
            // been compensated.
            test.FinishTest(group.MaxPercOfTolerance());
            done = true;
        }
    }
    return done;
}

bool TPelmirCFB4TestModule::PerformBridgeTest()
{
    auto& test = dynamic_cast<procedure::TBridgeTest&>(*CurrentTest());
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t ch = ChannelOf(test).MarokinChIdx();
    // Starts at 0 and only grows, so the bridge test ends with the highest percentage among the
    // parts that were run.
    double worst = 0;
    const auto keepWorst = [&worst](const procedure::TSingleTest& ASubTest) {
        worst = std::max(worst, ASubTest.PercentOfTolerance());
    };
    const auto mean = [&] {
        double value = 0;
        marokin.GetMeanValue(ch, CFBMeanSeconds, value);
        return value;
    };

    // The bridge is configured and sent to the amplifier before anything is measured, since the
    // voltage, balance and shunt steps all rely on this setup.
    marokin.SetBridge(ch, test.MeasurementIndex, test.RangeIdx, test.BridgeTypeIdx);
    marokin.UpdateAmplifier(ch);
    if (test.MeasureVoltage) {
        instruments::TMultimeter& multimeter = *devices.Multimeter();
        const double voltage = multimeter.GetDCValue();
        if (test.HasMultimeterReference) {
            // Replaces the nominal excitation, so the lead correction further down works with the
            // measured voltage.
            test.ExcitationV = voltage;
            double relative = 0;
            double absolute = 0;
            GetExcitationTolerance(voltage, relative, absolute);
            // The relative tolerance is in percent, hence the division by 100. The error from the
            // wires of the test board is added on top, so the window widens with it.
            const double halfWidth = voltage * relative / 100 + absolute
                                     + test.TestboardWireResistanceError(static_cast<float>(voltage));
            test.VoltageTest().InitMinMaxTest(voltage - halfWidth, voltage + halfWidth);
        }
        // The reading at the board plus what the leads to the bridge take.
        const double r = test.BridgeResistance;
        // 4000 r / (2 r + 2000) is 2 r in parallel with 2000 ohm, and 0.13 ohm lies in series with
        // it. For r = 120 the load is 214.29 ohm, the share 0.13 / 214.42 = 0.000606, and 2 V of
        // excitation add about 1.2 mV.
        test.VoltageTest().FinishMinMaxTest(voltage + test.ExcitationV * 0.13 / (4000 * r / (2 * r + 2000) + 0.13));
        test.VoltageTest().SetUncertainty(multimeter.LastUncertainty());
        keepWorst(test.VoltageTest());
    }
    // Must run before the next two parts, because both subtract the value measured here.
    if (test.MeasureBalanced) {
        test.BalancedTest().FinishMinMaxTest(mean());
        keepWorst(test.BalancedTest());
    }
    if (test.MeasureDebalanced) {
        instruments::TDuvEziTestBoard& board = *devices.TestBoard();
        board.EnableDebalance(true);
        board.Apply();
        core::SleepMs(CFBSettleMs);
        // Only the change against the balanced bridge counts, so a zero offset of the channel
        // drops out.
        test.DebalancedTest().FinishMinMaxTest(mean() - test.BalancedTest().MeasuredValue);
        keepWorst(test.DebalancedTest());
        // The debalance is removed before the shunts are measured; left on, it would add to each
        // shunt reading.
        board.EnableDebalance(false);
        board.Apply();
    }
    if (test.MeasureShunts) {
        auto& shunts = test.ShuntsTest();
        for (std::size_t i = 0; i < shunts.size(); ++i) {
            // Shunts are numbered from 1 on the device and from 0 in the list. With a single shunt
            // there is nothing to select.
            if (shunts.size() > 1)
                marokin.SetShunt(ch, static_cast<std::int32_t>(i) + 1);
            marokin.SetShuntOnOff(ch, true);
            marokin.UpdateAmplifier(ch);
            core::SleepMs(CFBSettleMs);
            shunts[i]->FinishMinMaxTest(mean() - test.BalancedTest().MeasuredValue);
            keepWorst(*shunts[i]);
            // Switched off after each reading, so the next one sees one shunt alone and the bridge
            // is left without any at the end.
            marokin.SetShuntOnOff(ch, false);
            marokin.UpdateAmplifier(ch);
        }
    }
    marokin.ChSetupMode();
    // The excitation is set to 0 once the parts are done, so the bridge is not left powered after
    // the test.
    marokin.SetExcitation(ch, 0, QStringLiteral("V"));
    marokin.UpdateAmplifier(ch);
    test.FinishTest(worst);
    // The whole bridge test runs within one call, so there is no further step to ask for.
    return true;
}

void TPelmirCFB4TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        auto& set = PelmirCalibAs<calib::TPelmirCFB4Calib>(ASet, SerialNumber());
        bool stored = false;
        for (const auto& single : Tests()) {
            const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
            // Covers other kinds of test and unfinished ones in one go; their coefficients stay as
            // read.
            if (test == nullptr || test->TestStatus() != procedure::tsDone)
                continue;
            const std::int32_t ch = test->ModuleChIndex();
            const std::int32_t r = test->RangeIndex();
            CheckPelmirIndex(ch, CFBSetChannels);
            // One bound fits both kinds of test because the voltage and the sense table have four
            // ranges each.
            CheckPelmirIndex(r, CFBRangeCount);
            // A pair whose arithmetic fails is stored neutral (gain 1, offset 0).
            const TPelmirGainOffset pair = PelmirGroupGainOffset(test->MeasGroup());
            // Sense tests are AI tests too: they are recognised first.
            if (dynamic_cast<const procedure::TAISenseTest*>(test) != nullptr) {
                set.SenseGain[ch][r] = static_cast<float>(pair.Gain);
                set.SenseOffset[ch][r] = static_cast<float>(pair.Offset);
            } else {
                set.VoltageGain[ch][r] = static_cast<float>(pair.Gain);
                set.VoltageOffset[ch][r] = static_cast<float>(pair.Offset);
            }
            // Set for each finished AI test, also when its pair was stored as neutral.
            stored = true;
        }
        return stored;
    });
}

void TPelmirCFB4TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

} // namespace velmora::families::ethercat
