// The universal modules' constant models, plans and adjustment. The four-channel classes and the
// wide ones (six and eight channels) share their step kinds but differ in order, points and
// tolerances; every such difference is a field of the model below.
#include "families/ethercat/PelmirUniversalModules.h"

#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "ethercat/calibration/PelmirUniversalCalib.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <cmath>
#include <iterator>
#include <type_traits>

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;

// ---- the models

struct TPelmirNoiseFloorRow {
    // Lookup key for the row: PelmirNoiseFloorOf compares it for equality and never interpolates,
    // so a rate of 20000 finds no row even though 10000 and 40000 are both present.
    std::int32_t SampleRate;
    // The column follows PelmirRanges. In the four-channel row for 100 S/s, {135, 135, 132, 115},
    // the 100 V range reads 135 and the 0.1 V range 115.
    double Typical[4]; // by range
};

// One frequency and the expected value there, handed on unchanged as the first two arguments of
// AddFilterPoint.
struct TPelmirFilterPoint {
    double Frequency;
    double Expected;
};

// One constant row per module kind. The rows are positional aggregates, so a field added or moved
// here has to be added or moved at the same place in each row of PelmirUniversalModels; a trailing
// value left out would silently become zero.
struct TPelmirUniversalModel {
    const char* ClassName;
    // AdjustModule picks the coefficient set type from this: 6 and 8 are tested for, and another
    // value takes the four-channel set. The plans do not use it; they loop over the module's own
    // FNumOfChannels.
    std::int32_t SetChannels; // the channels of the module's coefficient set
    bool Wide;         // six or eight channels: their plan order, points and tolerances
    bool HighVoltage;  // the high-voltage front: other bridge sub types, sensed sweeps
    const char* AdjustmentVersion;
    const char* CheckVersion;
    const char* SRCheckVersion;
    // These and the high points serve twice: PrepareAdjustment sets them as references, and
    // UpdateUniversalSet recognises a finished test by comparing its reference with them. All six
    // values of a model must therefore differ, as 0.1, 2, 28 and 0.8, 18, 92 do.
    double ExcCurrentLow[3];  // mA, by setting
    double ExcCurrentHigh[3];
    // The pointer carries no length. The lookup walks as many rows as PelmirNoiseFloorSamplerates
    // has entries, so a table must have at least that many.
    const TPelmirNoiseFloorRow* NoiseFloor; // four rows: 100, 1000, 10000, 40000 S/s
    double CMRTypicalRange0[3];             // dB at 50, 400, 1000 Hz
    TPelmirFilterPoint LPFilterPoints[3];
    // Bounds the shunt loops and the index accepted by GetInternalShuntCurrent. With 1, setting 1
    // answers 0 mA although PelmirShuntCurrents has a second entry.
    std::int32_t ShuntSettings;             // 20 mA (and 2 mA)
    double MonitoringCheckTolerance;
};

namespace {

constexpr std::int32_t PelmirRangeCount = 4;
// Full scales in volts, widest first. The index is also the column of the noise tables and the
// second subscript of the voltage gain and offset cells, so reordering this array would reassign
// stored coefficients.
constexpr double PelmirRanges[PelmirRangeCount] = {100, 10, 1, 0.1};
// The order matters: PrepareCheck takes the last entry, 20000, as the rate of the retransmit test.
constexpr std::int32_t PelmirAISamplerates[] = {100, 1000, 20000};
// One entry per noise table row. Adding a rate here without adding a row to both tables would make
// the lookup read past their end.
constexpr std::int32_t PelmirNoiseFloorSamplerates[] = {100, 1000, 10000, 40000};
constexpr std::int32_t PelmirAdjustmentRate = 20000;
constexpr double PelmirShuntCurrents[] = {20, 2}; // mA, by shunt setting
constexpr double PelmirNoiseShortfall = 3.0;

constexpr TPelmirNoiseFloorRow FourChannelNoiseFloor[] = {
    {100, {135, 135, 132, 115}}, {1000, {126, 128, 126, 109}}, {10000, {116, 116, 116, 99}}, {40000, {111, 111, 110, 94}}};
constexpr TPelmirNoiseFloorRow WideNoiseFloor[] = {
    {100, {131, 132, 131, 117}}, {1000, {125, 125, 124, 108}}, {10000, {115, 115, 114, 99}}, {40000, {109, 109, 108, 93}}};

// Indexed by the numeric value of TPelmirUniversalKind, so the row order has to match the
// enumerators.
constexpr TPelmirUniversalModel PelmirUniversalModels[] = {
    {"TPelmirUNI4TestModule", 4, false, false, "1.2", "1.6", "1.1", {0.1, 2, 28}, {0.8, 18, 92}, FourChannelNoiseFloor,
     {82, 67, 59}, {{1000, 0}, {15625, 0}, {17480, -3}}, 1, 0.1},
    {"TPelmirUNI4HVTestModule", 4, false, true, "1.0", "1.1", "1.0", {0.1, 2, 28}, {0.8, 18, 92}, FourChannelNoiseFloor,
     {82, 67, 59}, {{1000, 0}, {15625, 0}, {17480, -3}}, 1, 0.1},
    {"TPelmirUNI6TestModule", 6, true, false, "1.0", "1.1", "1.0", {0.1, 2, 28}, {0.9, 18, 92}, WideNoiseFloor,
     {85, 69, 60}, {{1000, 0}, {15624, 0}, {17320, -3}}, 2, 0.2},
    {"TPelmirUNI8TestModule", 8, true, false, "1.2", "1.4", "1.1", {0.1, 2, 28}, {0.9, 18, 92}, WideNoiseFloor,
     {85, 69, 60}, {{1000, 0}, {15625, 0}, {17320, -3}}, 2, 0.2},
};

// CMR checks of ranges 1 and 2 (range 0 is the model's) and the common-mode voltage per range.
constexpr double CMRTypicalRange1[3] = {85, 85, 85};
// The columns of these tables pair with CMRCheckFrequencies: here 105 at 50 Hz and 400 Hz, and 102
// at 1000 Hz.
constexpr double CMRTypicalRange2[3] = {105, 105, 102};
constexpr double CMRCheckFrequencies[3] = {50, 400, 1000};
// Indexed by range, each value being 63 % of full scale: 63 V on the 100 V range, 6.3 V on 10 V
// and 0.63 V on 1 V.
constexpr double CMRCheckInputVoltages[3] = {63, 6.3, 0.63};
constexpr std::int32_t CMRCheckSampleRate = 10000;
constexpr double CMRCheckMaxErr = 3;
// The trim: range 0 at 20000 S/s with 30 V common mode; a coarse scan of Trunc(j x 31.875).
constexpr double CMRTrimInputVoltage = 30;
constexpr std::int32_t CMRTrimSettings = 9;
// This is 255 / 8, so nine settings span the whole scale: j = 0 to 8 gives 0, 31, 63, 95, 127,
// 159, 191, 223 and 255. Changing the number of settings needs a new step, or the scan no longer
// ends at 255.
constexpr double CMRTrimStep = 31.875;
constexpr std::int32_t CMRTrimMaxSetting = 255;
// Used by the SR check, which scans all 256 settings at each of these frequencies; the adjustment
// makes one coarse scan at 10 Hz.
constexpr double CMRTrimSweepFrequencies[] = {10, 50, 100, 1000, 2000};

// Excitation voltages: the adjustment's two points per type and the check's references.
struct TPelmirExcitationRow {
    // AddExcitationVoltageTests takes a pointer and a count, and PrepareAdjustment passes the
    // address of this field with a count of 1.
    double Reference;
    procedure::TExcitationType Type;
};
// Each type needs one reference at or below ExcitationLowPointLimit and one above it. With 2 and
// 20, or 1 and 10, the two readings land in separate slots; two references on the same side would
// overwrite each other and leave the pair incomplete.
constexpr TPelmirExcitationRow AdjustmentExcitations[] = {
    {2, procedure::etUnipolar}, {20, procedure::etUnipolar}, {1, procedure::etBipolar}, {10, procedure::etBipolar}};
constexpr double CheckUnipolarExcitations[] = {2, 5, 10, 15, 24};
constexpr double CheckBipolarExcitations[] = {1, 2, 5, 10, 15, 24};
constexpr double CheckExcitationCurrents[] = {0.1, 1, 10, 50, 100};
constexpr double LoadExcitation = 24;
// An excitation reference above this is the high point of its type.
constexpr double ExcitationLowPointLimit = 8;

constexpr double FourChannelIEPECurrents[] = {2, 4, 6};
constexpr double WideIEPECurrents[] = {2, 4, 12, 20};

// The calibration box's resistor of the monitoring tests and the adjustment's two excitations.
constexpr double MonitoringResistance = 700;
// Also a key: UpdateUniversalSet files a monitoring test at this excitation as the low point and a
// test at another voltage as the high one.
constexpr double MonitoringLowExcitation = 1;

struct TPelmirBridgeRow {
    instruments::TBridgeMode Mode;
    double Resistance;
    // Splits the rows into two ways of testing: quarter bridges skip the voltage measurement, full
    // and half bridges skip the shorts. On the high-voltage front it also chooses the sub type.
    bool Quarter;
    float BalancedShift; // four-channel classes only; single precision as stored
};
constexpr TPelmirBridgeRow BridgeRows[] = {
    {instruments::bmFull, 120, false, 0.0f},
    {instruments::bmHalf, 350, false, 0.0f},
    {instruments::bmQ120, 120, true, 5.0f},
    {instruments::bmQ350, 350, true, 1.7f},
};

// Adjustment-gain windows of the wide classes: nominal +- 0.2, nominal by range or shunt setting.
constexpr float WideAIGainNominal[PelmirRangeCount] = {1.1f, 1.1f, 1.1f, 1.3f};
// Indexed by shunt setting: 1.1 for 20 mA, which gives a window of 0.9 to 1.3, and 1.4 for 2 mA,
// which gives 1.2 to 1.6.
constexpr float WideShuntGainNominal[2] = {1.1f, 1.4f};
constexpr double WideGainHalfWindow = 0.2;
// The four-channel window does not depend on the range or setting and is shared by the voltage and
// shunt tests.
constexpr double FourChannelGainMin = 0.9;
constexpr double FourChannelGainMax = 1.1;

// A resistance of 700 gives "Excitation sense monitoring (700 Ω)". QString::asprintf reads a %s
// argument as UTF-8, so the literal has to be compiled to UTF-8 for the ohm sign to come out
// right.
QString MonitoringName(double AResistance)
{
    return QString::asprintf("Excitation sense monitoring (%.0f %s)", AResistance, "\u03A9");
}

// "100V" .. "0V": the rounded full scale of the linearity tests.
QString RoundedRangeName(double AFullScale) { return QString::number(core::Round(AFullScale)) + QStringLiteral("V"); }

// QString::number drops trailing zeros, so 20 becomes "20mA" and 2 becomes "2mA".
QString ShuntRangeName(double ACurrent) { return QString::number(ACurrent) + QStringLiteral("mA"); }

} // namespace

// The cast is used directly as a subscript, so AKind must be an enumerator that has a row. The
// result refers to a constant with static lifetime and may be kept.
const TPelmirUniversalModel& PelmirUniversalModel(TPelmirUniversalKind AKind)
{
    return PelmirUniversalModels[static_cast<std::size_t>(AKind)];
}

namespace {

// One LP filter test per channel: range 0 at 40000 S/s with 7 V from the calibrator.
void AddPelmirLPFilterTests(TTavrenTestModule& AModule, const TPelmirUniversalModel& AModel)
{
    // Covers all channels of the module in one call, so a plan has to call it once, outside its
    // own channel loop.
    for (std::int32_t ch = 0; ch < AModule.NumOfChannels(); ++ch) {
        auto& test = AModule.AddTest(std::make_unique<procedure::TLPFilterTest>());
        test.WithRangeIndex(0).WithRange(QStringLiteral("100V")).WithSampleRate(40000).WithHPFilter(0).WithBivane(false, false);
        test.WithFilterName(test.PrepareFilterName());
        test.InV = 7.0;
        test.UseMultimeter = false;
        for (const TPelmirFilterPoint& point : AModel.LPFilterPoints)
            test.AddFilterPoint(point.Frequency, point.Expected, -1);
        // The resolution is asked for the 100 V full scale, the same range that index 0 selects
        // above.
        test.UncertaintyCalcHelper().SetUncertProperties(AModule.GetAIADCResolution(PelmirRanges[0]));
        test.SetModuleChIndex(ch);
    }
}

} // namespace

double PelmirFourChannelRange(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 0 && ARangeIndex < PelmirRangeCount ? PelmirRanges[ARangeIndex] : 0.0;
}

void PelmirFourChannelAITolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute)
{
    // On the 100 V range the absolute part is 100 x 0.0002 + 0.0001 = 0.0201; on 0.1 V it is
    // 0.00012. An unknown range counts as 0 and leaves just the 0.0001.
    ARelative = 0.03;
    AAbsolute = PelmirFourChannelRange(ARangeIndex) * 0.0002 + 0.0001;
}

// Returns false for an unknown range or rate and then leaves both outputs as they were.
// GetNoiseFloorSpecification depends on this to keep the figures it fetched beforehand.
static bool PelmirNoiseFloorOf(const TPelmirNoiseFloorRow* ARows, std::int32_t ARangeIndex, std::int32_t ASampleRate,
                        double& ATypical, double& AMaxError)
{
    if (ARangeIndex < 0 || ARangeIndex >= PelmirRangeCount)
        return false;
    for (std::size_t i = 0; i < std::size(PelmirNoiseFloorSamplerates); ++i)
        if (ARows[i].SampleRate == ASampleRate) {
            ATypical = ARows[i].Typical[ARangeIndex];
            // The same allowance applies to all rates and ranges; the typical value alone varies.
            AMaxError = PelmirNoiseShortfall;
            return true;
        }
    return false;
}

bool PelmirFourChannelNoiseFloor(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical, double& AMaxError)
{
    return PelmirNoiseFloorOf(FourChannelNoiseFloor, ARangeIndex, ASampleRate, ATypical, AMaxError);
}

// Takes the filter points of the four-channel model but the channel count of AModule, so it works
// for a module that is not one of the universal classes.
void AddPelmirFourChannelLPFilterTests(TTavrenTestModule& AModule)
{
    AddPelmirLPFilterTests(AModule, PelmirUniversalModel(pukUNI4));
}

void FillPelmirAISamplerates(procedure::TSampleRateList& AList)
{
    // Emptying the list first makes a repeated call harmless; otherwise the rates would be
    // doubled, and each plan loop over them would add its tests twice.
    AList.Clear();
    for (const std::int32_t rate : PelmirAISamplerates)
        AList.Add(rate);
}

void FillPelmirNoiseFloorSamplerates(procedure::TSampleRateList& AList)
{
    AList.Clear();
    for (const std::int32_t rate : PelmirNoiseFloorSamplerates)
        AList.Add(rate);
}

// ---- construction and answers

template <class TBase>
TPelmirUniversalModule<TBase>::TPelmirUniversalModule(devices::TUnitUnderTest* AUUT, TPelmirUniversalKind AKind)
    : TBase(AUUT), FModel(PelmirUniversalModel(AKind))
{
    // The plans loop over these two lists, so they are filled at construction. A virtual call in a
    // constructor never reaches a class derived further; the qualified names make that explicit,
    // and a subclass with other rates has to refill the lists itself.
    TPelmirUniversalModule::FillAISampleratesList();
    TPelmirUniversalModule::FillNoiseFloorSampleratesList();
}

template <class TBase>
QString TPelmirUniversalModule<TBase>::ClassName() const
{
    // The name comes from the model because the four kinds share two template instantiations, so
    // the C++ type alone could not tell them apart.
    return QString::fromLatin1(FModel.ClassName);
}

template <class TBase>
void TPelmirUniversalModule<TBase>::InitModuleChannels()
{
    // Calls the TMarokinInterfaceSlaveTestModule version directly, not that of TBase, and then
    // builds the channels from the count PelmirAIChannelCount gives for this module.
    procedure::TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    this->BuildModuleChannels(PelmirAIChannelCount(*this));
}

template <class TBase>
bool TPelmirUniversalModule<TBase>::GetNeedsGroundedCalibrator() const
{
    return false;
}

template <class TBase>
void TPelmirUniversalModule<TBase>::GetUserWarnings(QStringList& ALines) const
{
    // The base writes its lines first, so the one added here comes after them.
    TBase::GetUserWarnings(ALines);
    // The cast yields null both when there is no generator and when it is of another kind; the
    // check below covers both, and no warning is added.
    const auto* fluke = dynamic_cast<const instruments::TFlukeSignalGenerator*>(instruments::StandardExternalDevices().SigGen());
    if (fluke != nullptr && (fluke->FlukeSubType() == instruments::fst5720 || fluke->FlukeSubType() == instruments::fst5730))
        ALines << QStringLiteral("Connected FLUKE model does not support performing internal shunt current tests!");
}

// The base sets its limits first, and two kinds of test then get the window of this family. Other
// tests keep what the base gave them.
template <class TBase>
void TPelmirUniversalModule<TBase>::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TBase::InitAdjustmentGainLimits(ATest);
    if (auto* ai = dynamic_cast<procedure::TAITest*>(&ATest)) {
        if (!FModel.Wide) {
            ai->SetExpectedAdjustmentGain(static_cast<float>(FourChannelGainMin), static_cast<float>(FourChannelGainMax));
            return;
        }
        const std::int32_t r = ai->RangeIndex();
        // A wide module on range 3 has the nominal 1.3 and so accepts 1.1 to 1.5. An index outside
        // the table falls back to 1.0, that is 0.8 to 1.2.
        const double nominal = r >= 0 && r < PelmirRangeCount ? static_cast<double>(WideAIGainNominal[r]) : 1.0;
        ai->SetExpectedAdjustmentGain(static_cast<float>(nominal - WideGainHalfWindow),
                                      static_cast<float>(nominal + WideGainHalfWindow));
    } else if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest)) {
        if (!FModel.Wide) {
            shunt->MeasGroup().SetExpectedAdjustmentGain(static_cast<float>(FourChannelGainMin),
                                                         static_cast<float>(FourChannelGainMax));
            return;
        }
        const std::int32_t k = shunt->RangeIndex();
        const double nominal = k >= 0 && k < 2 ? static_cast<double>(WideShuntGainNominal[k]) : 1.0;
        // The window goes to the measurement group inside the shunt test, whereas the voltage test
        // above takes it directly. UpdateUniversalSet later reads the shunt gain from that same
        // group.
        shunt->MeasGroup().SetExpectedAdjustmentGain(static_cast<float>(nominal - WideGainHalfWindow),
                                                     static_cast<float>(nominal + WideGainHalfWindow));
    }
}

template <class TBase>
bool TPelmirUniversalModule<TBase>::UsesExcitationForIEPE() const
{
    return true;
}

template <class TBase>
double TPelmirUniversalModule<TBase>::GetRange(std::int32_t ARangeIndex) const
{
    return PelmirFourChannelRange(ARangeIndex);
}

template <class TBase>
std::int32_t TPelmirUniversalModule<TBase>::GetRangeCount() const
{
    return PelmirRangeCount;
}

template <class TBase>
void TPelmirUniversalModule<TBase>::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                                   double& AAbsolute) const
{
    const double range = GetRange(ARangeIndex);
    ARelative = 0.03;
    if (!FModel.Wide)
        AAbsolute = range * 0.0002 + 0.0001;
    else
        AAbsolute = range * 0.00025 + (range >= 10 ? 0.001 : 0.00004);
}

// The same pair holds for all excitation voltages, so the first argument has no name.
template <class TBase>
void TPelmirUniversalModule<TBase>::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

template <class TBase>
void TPelmirUniversalModule<TBase>::GetExcCurrentTolerance(double ACurrent, double& ARelative, double& AAbsolute) const
{
    // The four-channel classes switch at 10 mA, with 10 itself in the upper band. The wide bands
    // include their upper ends: 1 mA takes 0.2 and 0.0005, and 20 mA takes 0.15 and 0.002.
    if (!FModel.Wide) {
        ARelative = ACurrent < 10 ? 0.1 : 0.5;
        AAbsolute = ACurrent < 10 ? 0.000002 : 0.000005;
    } else if (ACurrent > 0.1 && ACurrent <= 1) {
        ARelative = 0.2;
        AAbsolute = 0.0005;
    } else if (ACurrent > 1 && ACurrent <= 20) {
        ARelative = 0.15;
        AAbsolute = 0.002;
    } else {
        ARelative = 0.01;
        AAbsolute = 0.04;
    }
}

// Replaces the tolerances the caller passes with those from GetExcCurrentTolerance. That is why
// callers in this class pass 0 for both: the zeros never reach the test.
template <class TBase>
procedure::TExcitationCurrentTest& TPelmirUniversalModule<TBase>::AddExcitationCurrentTest(double AReference, double,
                                                                                           double, std::int32_t AChIndex)
{
    double relative = 0;
    double absolute = 0;
    GetExcCurrentTolerance(AReference, relative, absolute);
    // The TBase qualifier is needed; without it the call would come back to this override and
    // recurse without end.
    return TBase::AddExcitationCurrentTest(AReference, relative, absolute, AChIndex);
}

template <class TBase>
double TPelmirUniversalModule<TBase>::GetExcCurrentLowPoint(std::int32_t ASetting) const
{
    // An unknown setting throws here, unlike GetRange and GetInternalShuntCurrent, which answer 0.
    // The valid settings are 0 to 2.
    if (ASetting < 0 || ASetting > 2)
        throw core::Exception(QStringLiteral("Unsupported range"));
    return FModel.ExcCurrentLow[ASetting];
}

template <class TBase>
double TPelmirUniversalModule<TBase>::GetExcCurrentHighPoint(std::int32_t ASetting) const
{
    if (ASetting < 0 || ASetting > 2)
        throw core::Exception(QStringLiteral("Unsupported range"));
    return FModel.ExcCurrentHigh[ASetting];
}

// Maps a bridge mode to its type index. Half is 2, not 1, and the quarter modes run from 4 to 7,
// so the numbers cannot be taken from the order of the cases. A mode not listed keeps its own
// enumerator value.
template <class TBase>
std::int32_t TPelmirUniversalModule<TBase>::GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const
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

template <class TBase>
void TPelmirUniversalModule<TBase>::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                               double& ATypical, double& AMaxError) const
{
    // A rate outside the table keeps the base's figures, against which no channel passes.
    TBase::GetNoiseFloorSpecification(ARangeIndex, ASampleRate, ATypical, AMaxError);
    // The order matters: the base has already filled both outputs, and the table overwrites them
    // on a match. The result can be ignored because a failed lookup changes nothing.
    PelmirNoiseFloorOf(FModel.NoiseFloor, ARangeIndex, ASampleRate, ATypical, AMaxError);
}

template <class TBase>
double TPelmirUniversalModule<TBase>::GetInternalShuntCurrent(std::int32_t ARangeIndex) const
{
    // A setting beyond the model's count gives 0 mA, and so does a negative one.
    return ARangeIndex >= 0 && ARangeIndex < FModel.ShuntSettings ? PelmirShuntCurrents[ARangeIndex] : 0.0;
}

template <class TBase>
void TPelmirUniversalModule<TBase>::GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                                                     double& AAbsolute) const
{
    ARelative = 0.03;
    // At 20 mA the absolute part is 0.004 + 0.0000021 = 0.0040021; at 2 mA it is 0.0004021. A
    // setting the model lacks keeps just the constant.
    AAbsolute = GetInternalShuntCurrent(ARangeIndex) * 0.0002 + 0.0000021;
}

template <class TBase>
std::int32_t TPelmirUniversalModule<TBase>::GetInternalShuntRangeCount() const
{
    return FModel.ShuntSettings;
}

template <class TBase>
void TPelmirUniversalModule<TBase>::FillAISampleratesList()
{
    FillPelmirAISamplerates(this->FAISamplerates);
}

template <class TBase>
void TPelmirUniversalModule<TBase>::FillNoiseFloorSampleratesList()
{
    FillPelmirNoiseFloorSamplerates(this->FNoiseFloorSamplerates);
}

// ---- step builders

template <class TBase>
void TPelmirUniversalModule<TBase>::AddShuntTest(std::int32_t AChannel, std::int32_t ASetting, std::int32_t ASampleRate,
                                                 bool ACheck)
{
    // The tolerances stay zero for an adjustment step; a check step gets the limits of its
    // setting. ACheck also decides which reference points are added below.
    double relative = 0;
    double absolute = 0;
    if (ACheck)
        GetInternalShuntCurrentTolerance(ASetting, relative, absolute);
    const double current = GetInternalShuntCurrent(ASetting);
    auto& test = this->AddInternalShuntCurrentTest(ASetting, ShuntRangeName(current), ASampleRate, relative, absolute,
                                                   QStringLiteral("mA"));
    test.WithMeasurementType(5).WithInputType(2).WithTestBoardMode(instruments::tbmAICurrentAux);
    test.SetModuleChIndex(AChannel);
    if (!ACheck) {
        // The adjustment's two points of each setting.
        if (!FModel.Wide)
            test.AddMeasurements({0, 18});
        else if (ASetting == 0)
            test.AddMeasurements({1, 18});
        else
            test.AddMeasurements({0, 1.8});
    } else if (ASetting == 0) {
        // Symmetric points at 2 %, 10 % and 100 % of the 20 mA setting. The 2 mA setting below
        // uses 10 % and 100 %.
        test.AddMeasurements({-20, -2, -0.4, 0.4, 2, 20});
    } else {
        test.AddMeasurements({-2, -0.2, 0.2, 2});
    }
}

// Adds one trim test on range 0. AAllSettings chooses between the coarse scan of nine settings and
// all 256, with the same limits of 0 to 255 for both.
template <class TBase>
void TPelmirUniversalModule<TBase>::AddCMRTrimTest(std::int32_t AChannel, double AFrequency, bool AAllSettings)
{
    // The trim's index is one byte; a channel beyond it has no trim of its own.
    if (AChannel < 0 || AChannel > 255)
        core::RangeError();
    auto& test = this->AddCMRPolynomialSetTest(0, PelmirAdjustmentRate, CMRTrimInputVoltage, AFrequency);
    test.WithInputType(0).WithMeasureTime(300).WithTestWaitTime(200);
    test.SetModuleChIndex(AChannel);
    // The check at the top of the method makes this narrowing lossless; without it channel 256
    // would wrap round to index 0 and address the trim of the first channel.
    test.SetIndex(static_cast<std::uint8_t>(AChannel));
    test.Measurements().MinReference = 0;
    test.Measurements().MaxReference = CMRTrimMaxSetting;
    if (AAllSettings) {
        // The counter is wider than a byte so that it can reach 256 and end the loop; an 8-bit
        // counter would wrap from 255 to 0 and never stop.
        for (std::int32_t setting = 0; setting <= CMRTrimMaxSetting; ++setting)
            test.Measurements().Add(setting);
    } else {
        for (std::int32_t j = 0; j < CMRTrimSettings; ++j)
            test.Measurements().Add(static_cast<std::int32_t>(std::trunc(j * CMRTrimStep)));
    }
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddMonitoringTest(std::int32_t AChannel, std::int32_t ARangeIndex, double AExcitation,
                                                      double ATolerance, double AResistance, instruments::TBridgeMode AMode)
{
    // The base helper creates the test; its resistance mode and name are then set here, so the
    // name shows the resistance actually passed, for example 240 or 700.
    auto& test = this->AddExcitationMonitoringTest(AChannel, ARangeIndex, AExcitation, ATolerance, AResistance);
    test.ResistanceMode = AMode;
    test.Name = MonitoringName(AResistance);
}

// Adds one test per reference, with or without load, and sets external sense on each. A single
// value can be passed as its address with a count of 1.
template <class TBase>
void TPelmirUniversalModule<TBase>::AddExcitationVoltageTests(std::int32_t AChannel, const double* AReferences,
                                                              std::size_t ACount, procedure::TExcitationType AType,
                                                              bool ALoad)
{
    for (std::size_t i = 0; i < ACount; ++i) {
        procedure::TExcitationVoltageTest& test =
            ALoad ? this->AddTypedExcitationVoltageLoadTest(AReferences[i], AType, AChannel)
                  : this->AddTypedExcitationVoltageTest(AReferences[i], AType, AChannel);
        test.ExcitationSense = procedure::esExternal;
    }
}

// Auto range is switched on for these point tests. AddExcitationCurrentSweep calls
// AddExcitationCurrentTest itself and leaves that setting as the test was created.
template <class TBase>
void TPelmirUniversalModule<TBase>::AddExcitationCurrentTests(std::int32_t AChannel, const double* AReferences,
                                                              std::size_t ACount)
{
    for (std::size_t i = 0; i < ACount; ++i)
        AddExcitationCurrentTest(AReferences[i], 0, 0, AChannel).UseAutoRange = true;
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddBridgeTests(std::int32_t AChannel)
{
    for (const TPelmirBridgeRow& row : BridgeRows) {
        instruments::TBridgeSubType subType = instruments::bstNormal;
        // On the high-voltage front the quarter bridges take one sub type and the full and half
        // bridges the inverted one, which also gets leg position 1 below. Other classes use the
        // normal sub type throughout.
        if (FModel.HighVoltage)
            subType = row.Quarter ? instruments::bstQuarterBridgeInMinusToR : instruments::bstInverted;
        procedure::TBridgeTest& test = this->AddBridgeTest(2, row.Mode, subType, row.Resistance, 1.0, 2.5, AChannel);
        if (FModel.HighVoltage && !row.Quarter)
            test.WithBridgeLegPosition(1);
        if (!row.Quarter) {
            test.MeasureShorts = false;
        } else {
            test.MeasureVoltage = false;
            if (!FModel.Wide) {
                // Both limits move by the same amount, so the window is shifted but not widened:
                // by 5.0 for the 120 ohm quarter bridge and by 1.7 for the 350 ohm one. It adds to
                // the limits AddBridgeTest left, so it must run once per test.
                test.BalancedTest().MinVal += row.BalancedShift;
                test.BalancedTest().MaxVal += row.BalancedShift;
            }
        }
    }
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddTEDSTests(std::int32_t AChannel)
{
    // Two TEDS tests per channel, told apart in the report by their descriptions. The IEPE one
    // alone gets the extra waiting time.
    auto& iepe = this->AddTEDSTest(instruments::tbmTedsIEPE, 2, 100, AChannel);
    iepe.SetReportDescription(QStringLiteral("IEPE"));
    iepe.AdditionalWaitTime = 10000;
    this->AddTEDSTest(instruments::tbmTeds, 0, 100, AChannel).SetReportDescription(QStringLiteral("Voltage"));
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddCMRCheckTests(std::int32_t AChannel)
{
    // The first row comes from the model and the other two are shared by all classes, so a wide
    // module expects 69 on range 0 at 400 Hz and a four-channel one 67. Three ranges by three
    // frequencies make nine tests per channel; the 0.1 V range has none.
    const double* typical[3] = {FModel.CMRTypicalRange0, CMRTypicalRange1, CMRTypicalRange2};
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::size_t f = 0; f < std::size(CMRCheckFrequencies); ++f) {
            auto& test = this->AddCMRCheckTest(r, CMRCheckSampleRate, CMRCheckInputVoltages[r], CMRCheckFrequencies[f]);
            test.TypicalCMR = typical[r][f];
            test.MaxErr = CMRCheckMaxErr;
            test.SetModuleChIndex(AChannel);
        }
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddHPFilterTests(std::int32_t AChannel)
{
    // The high-pass filter is tested on the 100 V and 10 V ranges and not on the two smaller ones.
    for (const std::int32_t r : {0, 1}) {
        procedure::THPFilterTest& test = this->AddHPFilterTest(0.15, r, PelmirAdjustmentRate, 1, 3.0, 0.2, AChannel);
        test.WithRange(this->GetRangeName(r)).WithInputType(1).WithBivane(false, false);
    }
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddNoiseFloorTests(std::int32_t AChannel)
{
    // The rate 1000 is tested on range 0 alone. That makes four tests for range 0 and three for
    // each other range, 13 per channel.
    for (std::int32_t r = 0; r < PelmirRangeCount; ++r)
        for (const std::int32_t rate : this->FNoiseFloorSamplerates)
            if (rate != 1000 || r == 0)
                this->AddNoiseFloorTest(r, rate, AChannel);
}

// Adds the tests of all channels at once, unlike its neighbours, which take a channel number.
template <class TBase>
void TPelmirUniversalModule<TBase>::AddLPFilterTests()
{
    AddPelmirLPFilterTests(*this, FModel);
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddLinearityTests(std::int32_t AChannel)
{
    // Number of steps from zero to full scale. On the 100 V range ten divisions give 10 V steps
    // from -100 to 100 V, and twenty give 5 V steps.
    const double divisions = FModel.Wide ? 20 : 10;
    for (const std::int32_t rate : this->FAISamplerates)
        for (std::int32_t r = 0; r < PelmirRangeCount; ++r) {
            double relative = 0;
            double absolute = 0;
            // The tolerance is fetched through the class's own method, so wide modules are
            // measured against their own absolute part.
            GetAITolerance(r, rate, relative, absolute);
            const double range = GetRange(r);
            auto& test = this->AddTest(std::make_unique<procedure::TAITest>());
            test.InitLinearityTest(r, RoundedRangeName(range), rate, relative, absolute, -range, range, range / divisions,
                                   QStringLiteral("V"));
            test.WithInputType(1);
            test.SetModuleChIndex(AChannel);
        }
    for (std::int32_t k = 0; k < FModel.ShuntSettings; ++k)
        for (const std::int32_t rate : this->FAISamplerates) {
            double relative = 0;
            double absolute = 0;
            GetInternalShuntCurrentTolerance(k, relative, absolute);
            const double current = GetInternalShuntCurrent(k);
            auto& test = this->AddInternalShuntCurrentTest(k, ShuntRangeName(current), rate, relative, absolute,
                                                           QStringLiteral("mA"));
            test.WithRangeIndex(k).WithMeasurementType(5).WithInputType(2).WithTestBoardMode(instruments::tbmAICurrentAux);
            test.SetModuleChIndex(AChannel);
            // Four-channel classes step by 1 mA. Wide ones divide the setting by 20, which gives 1
            // mA at 20 mA and 0.1 mA at 2 mA, so both settings have the same number of points.
            const double step = FModel.Wide ? current / 20 : 1;
            test.InitLinearityTest(k, ShuntRangeName(current), rate, relative, absolute, -current, current, step,
                                   QStringLiteral("mA"));
        }
}

template <class TBase>
void TPelmirUniversalModule<TBase>::AddExcitationSweeps(std::int32_t AChannel)
{
    // Bipolar 1 .. 24 V, then unipolar from 2 V (four channels) or 1 V, in 0.5 V steps.
    const double unipolarStart = FModel.Wide ? 1.0 : 2.0;
    const struct {
        procedure::TExcitationType Type;
        double Start;
    } sweeps[] = {{procedure::etBipolar, 1.0}, {procedure::etUnipolar, unipolarStart}};
    // Each voltage is computed from k instead of being summed. Multiples of 0.5 are exact in
    // binary, so 24.0 is included: 47 steps from 1 V and 45 from 2 V.
    for (const auto& sweep : sweeps)
        for (std::int32_t k = 0; sweep.Start + 0.5 * k <= 24.0; ++k) {
            auto& test = this->AddTypedExcitationVoltageTest(sweep.Start + 0.5 * k, sweep.Type, AChannel);
            // Sense is set to external for the high-voltage front alone; the other classes keep
            // what the helper set. The adjustment and check steps use external sense for all
            // classes.
            if (FModel.HighVoltage)
                test.ExcitationSense = procedure::esExternal;
        }
}

// The ninth sum, 0.8999999999999999, is still below 0.9 and so adds one more tenth. The next step
// of 1 rounds to exactly 2, after which the values are whole and 100 is reached: 109 tests per
// channel. Changing the start, the step or the 0.9 limit can shift the later values off the whole
// milliamperes.
template <class TBase>
void TPelmirUniversalModule<TBase>::AddExcitationCurrentSweep(std::int32_t AChannel)
{
    // Tenths up to 1 mA, then whole milliamperes, summed as the values run (the tenth value is
    // 1 mA less one unit in the last place).
    for (double current = 0.1; current <= 100; current += current < 0.9 ? 0.1 : 1.0)
        AddExcitationCurrentTest(current, 0, 0, AChannel);
}

// ---- plans

template <class TBase>
void TPelmirUniversalModule<TBase>::PrepareAdjustment()
{
    this->SetProcedureVersion(QString::fromLatin1(FModel.AdjustmentVersion));
    // The plan is built channel by channel, and the order within a channel depends on the class:
    // wide modules run their shunt tests right after the voltage ranges, four-channel ones after
    // the excitation currents.
    for (std::int32_t ch = 0; ch < this->FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < PelmirRangeCount; ++r)
            this->AddAITest(r, PelmirAdjustmentRate, ch, 0.9);
        if (FModel.Wide)
            for (std::int32_t k = 0; k < FModel.ShuntSettings; ++k)
                AddShuntTest(ch, k, PelmirAdjustmentRate, false);
        for (const TPelmirExcitationRow& row : AdjustmentExcitations)
            AddExcitationVoltageTests(ch, &row.Reference, 1, row.Type, false);
        // Each of the three settings gets its low and high point, six current tests per channel.
        // UpdateUniversalSet needs both points of a setting before it writes that pair.
        for (std::int32_t i = 0; i < 3; ++i) {
            const double points[] = {GetExcCurrentLowPoint(i), GetExcCurrentHighPoint(i)};
            AddExcitationCurrentTests(ch, points, std::size(points));
        }
        if (!FModel.Wide) {
            AddShuntTest(ch, 0, PelmirAdjustmentRate, false);
            AddCMRTrimTest(ch, 10, false);
        }
        // The two excitations become the two points of the monitor pairs: 1 V is filed as the low
        // one and 7 V as the high one. A third value would overwrite the high point.
        for (const double excitation : {MonitoringLowExcitation, 7.0})
            AddMonitoringTest(ch, 0, excitation, 0.5, MonitoringResistance, instruments::bmHalf);
        // On wide modules the trim closes the channel; on four-channel modules it comes before the
        // monitoring tests.
        if (FModel.Wide)
            AddCMRTrimTest(ch, 10, false);
    }
}

// Runs the per-channel part for the class, then the filter tests and a single retransmit test for
// the whole module. The retransmit rate is the last entry of the sample rate list, 20000, so that
// list must not be empty here.
template <class TBase>
void TPelmirUniversalModule<TBase>::PrepareCheck()
{
    this->SetProcedureVersion(QString::fromLatin1(FModel.CheckVersion));
    if (FModel.Wide)
        PrepareWideCheck();
    else
        PrepareFourChannelCheck();
    AddLPFilterTests();
    this->AddECATRetransmitTest(this->FAISamplerates.Items(this->FAISamplerates.Count() - 1), 5000);
}

// The order of the statements is the order in which the tests are added. It differs from
// PrepareWideCheck on purpose of the plan alone, so a step changed here may need the same change
// there.
template <class TBase>
void TPelmirUniversalModule<TBase>::PrepareFourChannelCheck()
{
    for (std::int32_t ch = 0; ch < this->FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < PelmirRangeCount; ++r)
            for (const std::int32_t rate : this->FAISamplerates)
                this->AddAITest(r, rate, ch, 0.98).WithInputType(1);
        AddExcitationVoltageTests(ch, CheckUnipolarExcitations, std::size(CheckUnipolarExcitations), procedure::etUnipolar, false);
        AddExcitationVoltageTests(ch, CheckBipolarExcitations, std::size(CheckBipolarExcitations), procedure::etBipolar, false);
        AddExcitationCurrentTests(ch, CheckExcitationCurrents, std::size(CheckExcitationCurrents));
        this->AddExcitationStatusTest(2, ch).AdditionalWaitTime = 3500;
        AddExcitationVoltageTests(ch, &LoadExcitation, 1, procedure::etBipolar, true);
        AddExcitationVoltageTests(ch, &LoadExcitation, 1, procedure::etUnipolar, true);
        this->AddInputTypeTest(0, true, 500000, 100).SetModuleChIndex(ch);
        // The first monitoring test uses a 240 ohm resistance with its own mode, the second the
        // 700 ohm resistance as a half bridge. Both take the tolerance from the model, 0.1 for
        // four channels and 0.2 for wide ones.
        AddMonitoringTest(ch, 1, MonitoringLowExcitation, FModel.MonitoringCheckTolerance, 240, instruments::bmResistance240);
        AddMonitoringTest(ch, 1, 10, FModel.MonitoringCheckTolerance, MonitoringResistance, instruments::bmHalf);
        this->AddIEPEVoltageTest(2, 24, 0, 1.0, ch).MeasurementIndex = 2;
        for (const double current : FourChannelIEPECurrents)
            this->AddIEPECurrentMeasurementTest(current, 10, 0, 2, ch);
        // Four-channel classes have one shunt setting, so index 0 is passed directly where the
        // wide plan loops over ShuntSettings.
        AddShuntTest(ch, 0, PelmirAdjustmentRate, true);
        AddNoiseFloorTests(ch);
        AddBridgeTests(ch);
        AddTEDSTests(ch);
        AddCMRCheckTests(ch);
        AddHPFilterTests(ch);
    }
}

// Uses the same step builders as the four-channel plan, but with both shunt settings, four IEPE
// currents instead of three, and the common-mode checks last.
template <class TBase>
void TPelmirUniversalModule<TBase>::PrepareWideCheck()
{
    for (std::int32_t ch = 0; ch < this->FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < PelmirRangeCount; ++r)
            for (const std::int32_t rate : this->FAISamplerates)
                this->AddAITest(r, rate, ch, 0.98).WithInputType(1);
        for (std::int32_t k = 0; k < FModel.ShuntSettings; ++k)
            AddShuntTest(ch, k, PelmirAdjustmentRate, true);
        AddExcitationVoltageTests(ch, CheckUnipolarExcitations, std::size(CheckUnipolarExcitations), procedure::etUnipolar, false);
        AddExcitationVoltageTests(ch, CheckBipolarExcitations, std::size(CheckBipolarExcitations), procedure::etBipolar, false);
        AddExcitationCurrentTests(ch, CheckExcitationCurrents, std::size(CheckExcitationCurrents));
        AddExcitationVoltageTests(ch, &LoadExcitation, 1, procedure::etBipolar, true);
        AddExcitationVoltageTests(ch, &LoadExcitation, 1, procedure::etUnipolar, true);
        this->AddExcitationStatusTest(2, ch).AdditionalWaitTime = 3500;
        AddMonitoringTest(ch, 1, MonitoringLowExcitation, FModel.MonitoringCheckTolerance, 240, instruments::bmResistance240);
        AddMonitoringTest(ch, 1, 10, FModel.MonitoringCheckTolerance, MonitoringResistance, instruments::bmHalf);
        AddTEDSTests(ch);
        this->AddInputTypeTest(0, true, 500000, 100).SetModuleChIndex(ch);
        AddBridgeTests(ch);
        for (const double current : WideIEPECurrents)
            this->AddIEPECurrentMeasurementTest(current, 10, 0, 2, ch);
        this->AddIEPEVoltageTest(2, 24, 0, 1.0, ch).MeasurementIndex = 2;
        AddHPFilterTests(ch);
        AddNoiseFloorTests(ch);
        AddCMRCheckTests(ch);
    }
}

template <class TBase>
void TPelmirUniversalModule<TBase>::PrepareSRCheck()
{
    this->SetProcedureVersion(QString::fromLatin1(FModel.SRCheckVersion));
    for (std::int32_t ch = 0; ch < this->FNumOfChannels; ++ch) {
        AddLinearityTests(ch);
        AddExcitationSweeps(ch);
        AddExcitationCurrentSweep(ch);
        // Fifteen monitoring tests at 1 to 15 V, written once because their place varies: before
        // the trim scans on wide modules and after them on four-channel ones.
        const auto monitoringSweep = [&] {
            for (std::int32_t excitation = 1; excitation <= 15; ++excitation)
                AddMonitoringTest(ch, 0, excitation, 0.2, MonitoringResistance, instruments::bmHalf);
        };
        if (FModel.Wide)
            monitoringSweep();
        for (const double frequency : CMRTrimSweepFrequencies)
            AddCMRTrimTest(ch, frequency, true);
        if (!FModel.Wide)
            monitoringSweep();
    }
}

// ---- adjustment

namespace {

// One point of a two-point table: the set value and what was measured, once a test gave it.
struct TPelmirPoint {
    // Stays false until a finished test fills the point, so a point that was not measured cannot
    // be mistaken for a measured zero.
    bool Present = false;
    double R = 0;
    double M = 0;
};
// Holds both sides of the two monitor pairs. The currents are kept in amperes, so the measured one
// is converted from mA when it is stored.
struct TPelmirMonitoringPoint {
    bool Present = false;
    double MultimeterVoltage = 0; // Vm
    double SenseVoltage = 0;      // Vs
    double BoxCurrent = 0;        // It = Vs / 700, A
    double SenseCurrent = 0;      // Im, A
};

// Called before an index is used as a subscript, because the set's cells and the local tables are
// plain arrays.
void CheckIndex(std::int32_t AIndex, std::int32_t ACount)
{
    if (AIndex < 0 || AIndex >= ACount)
        core::RangeError();
}

// The shunt gain and offset cells of a set: one per channel (four channels) or per channel and
// shunt setting.
template <class TSet>
std::pair<float*, float*> ShuntCells(TSet& ASet, std::int32_t ACh, std::int32_t ASetting)
{
    // The branch is chosen at compile time because the cells have different dimensions: [channel]
    // here and [channel][setting] below. With an ordinary if, both branches would have to compile
    // for each set type. The setting is not used here, as this class has just one.
    if constexpr (std::is_same_v<TSet, calib::TPelmirUNI4Calib>) {
        return {&ASet.InternalShuntGain[ACh], &ASet.InternalShuntOffset[ACh]};
    } else {
        CheckIndex(ASetting, 2);
        return {&ASet.InternalShuntGain[ACh][ASetting], &ASet.InternalShuntOffset[ACh][ASetting]};
    }
}

// Turns finished tests into coefficients in two passes. Voltage and shunt tests each give a full
// gain and offset pair and are stored at once; excitation and monitoring values need two tests, so
// they are collected first and paired afterwards. C arrives as an integral_constant so that it can
// size the local arrays. The result tells whether at least one cell was written.
template <class TModule, class TSet, int C>
bool UpdateUniversalSet(const TModule& AModule, TSet& ASet, std::integral_constant<int, C>)
{
    // Subscripts are channel, type (0 unipolar, 1 bipolar) and point (0 low, 1 high). The current
    // table below uses channel, setting and point.
    TPelmirPoint voltage[C][2][2];
    TPelmirPoint current[C][3][2];
    TPelmirMonitoringPoint monitoring[C][2];
    bool stored = false;
    // Coefficient writes go through here so that the narrowing to float and the flag returned at
    // the end cannot get out of step.
    const auto store = [&stored](float& ACell, double AValue) {
        ACell = static_cast<float>(AValue);
        stored = true;
    };

    for (const auto& single : AModule.Tests()) {
        procedure::TSingleTest* test = single.get();
        // A test that ran counts, passed or failed; one that never finished does not.
        if (test->TestStatus() != procedure::tsDone)
            continue;
        const std::int32_t ch = test->ModuleChIndex();
        if (auto* ai = dynamic_cast<procedure::TAITest*>(test)) {
            CheckIndex(ch, C);
            CheckIndex(ai->RangeIndex(), PelmirRangeCount);
            // The pair comes from the test's own measurement group, so one finished test is enough
            // for its range; a range without a finished test keeps its cells.
            const TPelmirGainOffset pair = PelmirGroupGainOffset(ai->MeasGroup());
            store(ASet.VoltageOffset[ch][ai->RangeIndex()], pair.Offset);
            store(ASet.VoltageGain[ch][ai->RangeIndex()], pair.Gain);
        } else if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(test)) {
            CheckIndex(ch, C);
            const TPelmirGainOffset pair = PelmirGroupGainOffset(shunt->MeasGroup());
            const auto [gain, offset] = ShuntCells(ASet, ch, shunt->RangeIndex());
            store(*gain, pair.Gain);
            store(*offset, pair.Offset);
        } else if (auto* excitation = dynamic_cast<procedure::TExcitationVoltageTest*>(test)) {
            CheckIndex(ch, C);
            const int type = excitation->ExcitationType == procedure::etBipolar ? 1 : 0;
            // With the adjustment's references, 2 and 1 give point 0 while 20 and 10 give point 1.
            // If two finished tests fall on the same point, the later one in the list wins.
            const int point = excitation->Reference > ExcitationLowPointLimit ? 1 : 0;
            voltage[ch][type][point] = {true, excitation->Reference, excitation->MeasuredValue};
        } else if (auto* exc = dynamic_cast<procedure::TExcitationCurrentTest*>(test)) {
            CheckIndex(ch, C);
            // Finds which setting and point the test belongs to by comparing its reference with
            // the module's own points. A reference that matches none is ignored.
            for (std::int32_t i = 0; i < 3; ++i) {
                int point = -1;
                if (PelmirSameValue(exc->Reference, AModule.GetExcCurrentLowPoint(i)))
                    point = 0;
                else if (PelmirSameValue(exc->Reference, AModule.GetExcCurrentHighPoint(i)))
                    point = 1;
                if (point >= 0) {
                    current[ch][i][point] = {true, exc->Reference, exc->MeasuredValue};
                    break;
                }
            }
        } else if (auto* monitor = dynamic_cast<procedure::TExcitationMonitoringTest*>(test)) {
            CheckIndex(ch, C);
            const int point = PelmirSameValue(monitor->ExcitationV, MonitoringLowExcitation) ? 0 : 1;
            // Sense voltage over the 700 ohm gives the reference current: 7 V makes 0.01 A. The
            // measured current is divided by 1000 to put it in amperes as well, so the two can be
            // paired.
            monitoring[ch][point] = {true, monitor->MeasuredExcV, monitor->MeasuredExcSenseVoltage,
                                     monitor->MeasuredExcSenseVoltage / MonitoringResistance,
                                     monitor->MeasuredCurrent / 1000};
        }
    }

    // A pair is made only from both points of its own channel; otherwise the values read stay.
    const auto storePair = [&](const TPelmirPoint (&APoints)[2], float& AGain, float& AOffset) {
        // With one point missing no line can be drawn, so the cells keep the values the set came
        // with and the stored flag is not touched.
        if (!APoints[0].Present || !APoints[1].Present)
            return;
        // Argument order is both set values first, then both measured ones. Swapping the groups
        // would give the inverse correction.
        const TPelmirGainOffset pair = PelmirTwoPointPair(APoints[0].R, APoints[1].R, APoints[0].M, APoints[1].M);
        store(AGain, pair.Gain);
        store(AOffset, pair.Offset);
    };
    for (int ch = 0; ch < C; ++ch) {
        storePair(voltage[ch][0], ASet.ExcVoltUniGain[ch], ASet.ExcVoltUniOffset[ch]);
        storePair(voltage[ch][1], ASet.ExcVoltBiGain[ch], ASet.ExcVoltBiOffset[ch]);
        for (int i = 0; i < 3; ++i)
            storePair(current[ch][i], ASet.ExcCurrentGain[ch][i], ASet.ExcCurrentOffset[ch][i]);
        const TPelmirMonitoringPoint& p0 = monitoring[ch][0];
        const TPelmirMonitoringPoint& p1 = monitoring[ch][1];
        if (p0.Present && p1.Present) {
            // The current monitor with its offset in mA: (Im + offset / 1000) x gain = It.
            TPelmirGainOffset currentMonitor = PelmirTwoPointPair(p0.BoxCurrent, p1.BoxCurrent, p0.SenseCurrent, p1.SenseCurrent);
            // The pair was computed in amperes, so an offset of 0.00002 A is stored as 0.02 mA.
            // The gain is a ratio and needs no conversion.
            currentMonitor.Offset *= 1000;
            store(ASet.ExcCurrentSenseGain[ch], currentMonitor.Gain);
            store(ASet.ExcCurrentSenseOffset[ch], currentMonitor.Offset);
            // The voltage monitor: (Vs + offset) x gain = Vm.
            const TPelmirGainOffset voltageMonitor =
                PelmirTwoPointPair(p0.MultimeterVoltage, p1.MultimeterVoltage, p0.SenseVoltage, p1.SenseVoltage);
            store(ASet.ExcVoltageSenseGain[ch], voltageMonitor.Gain);
            store(ASet.ExcVoltageSenseOffset[ch], voltageMonitor.Offset);
        }
    }
    return stored;
}

} // namespace

// Hands StorePelmirAdjustment a callback that edits the coefficient set. The set type must match
// the model, because the types differ in channel count and in the shape of their shunt cells; the
// constant passed along has to equal that channel count.
template <class TBase>
void TPelmirUniversalModule<TBase>::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        const QString serial = this->SerialNumber();
        if (FModel.SetChannels == 6)
            return UpdateUniversalSet(*this, PelmirCalibAs<calib::TPelmirUNI6Calib>(ASet, serial), std::integral_constant<int, 6>());
        if (FModel.SetChannels == 8)
            return UpdateUniversalSet(*this, PelmirCalibAs<calib::TPelmirUNI8Calib>(ASet, serial), std::integral_constant<int, 8>());
        return UpdateUniversalSet(*this, PelmirCalibAs<calib::TPelmirUNI4Calib>(ASet, serial), std::integral_constant<int, 4>());
    });
}

template <class TBase>
void TPelmirUniversalModule<TBase>::FixCalibrationDate()
{
    StorePelmirCalibrationDate(*this);
}

// The member templates are defined in this source file, so other files can link against these two
// instantiations only. A module on another base needs its own line here.
template class TPelmirUniversalModule<TPelmirTestModule>;
template class TPelmirUniversalModule<TTavrenTestModule>;

} // namespace velmora::families::ethercat
