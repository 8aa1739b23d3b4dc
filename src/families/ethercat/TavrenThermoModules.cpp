// The thermocouple and RTD modules of the first EtherCAT family: their constant tables, plans and
// write-back into the module's coefficient set.
#include "families/ethercat/TavrenThermoModules.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/RtdCalib.h"
#include "ethercat/calibration/ThermocoupleCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/SensorScalingUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora::families::ethercat {

using velmora::ethercat::calibration::TTavrenRTD_HSCalib;
using velmora::ethercat::calibration::TTavrenRTDCalib;
using velmora::ethercat::calibration::TTavrenTH1_HVCalib;
using velmora::ethercat::calibration::TTavrenTH_HSCalib;
using velmora::ethercat::calibration::TTavrenTHCalib;

namespace {

// Fraction of full scale that most AI tests here apply. The 0.1 V range gets 0.098 V. On the 1 V
// range the thermocouple modules compute 0.98 V, which THAmplitudeFor then cuts to THMaxAmplitude,
// while the RTD tests using this fraction have no such cap and apply the full 0.98 V.
constexpr double ThermoFraction = 0.98;
// The thermocouple connector takes at most 300 mV.
constexpr double THMaxAmplitude = 0.3;

// ---- TH: two ranges, index 0 = 1 V, index 1 = 0.1 V.
constexpr double THRanges[] = {1.0, 0.1};
// Feeds both the AI list and the noise floor list of the TH module. A rate added here also needs a
// row per range in THNoiseFloor, because TavrenTypicalAt matches rates exactly and returns 999 for
// one that is not listed.
constexpr std::int32_t THRates[] = {10, 50, 100};
constexpr std::int32_t THAdjustmentRate = 50;
constexpr std::int32_t THTemperatureRate = 100;
// Upper limit on the AI channel count. The RTD module passes the same constant in its own
// InitModuleChannels, so a change here reaches both module kinds.
constexpr std::int32_t THMaxChannels = 16;
// The first index is the range, and each pair holds a sample rate and its typical noise floor. At
// rate 50, range 0 (1 V) gives 105 and range 1 (0.1 V) gives 100.
constexpr TTavrenRatePoint THNoiseFloor[2][3] = {{{10, 114}, {50, 105}, {100, 105}}, {{10, 109}, {50, 100}, {100, 100}}};
// Pairs of reference temperature and permitted absolute error. The Type T test adds them with a
// relative error of 0, so the second number alone sets the tolerance: 0.986 at -150 and 0.728 at
// 390.
constexpr TTavrenTemperaturePoint THTemperaturePoints[] = {{-150, 0.986}, {0, 0.758}, {100, 0.732}, {390, 0.728}};

// ---- TH_HS: per sample-rate group.
constexpr std::int32_t TH_HSAdjustmentRates[] = {20, 200, 2000, 10000};
// Each check rate lands in the same group of GetSRGroupIdx as one adjustment rate: 10 and 20 in
// group 0, 100 and 200 in group 1, 1000 and 2000 in group 2, 10000 in group 3. Moving a rate
// across a group border would leave a group adjusted twice or not at all.
constexpr std::int32_t TH_HSCheckRates[] = {10, 100, 1000, 10000};
constexpr double TH_HSAbsTolerance[] = {5e-5, 7e-6};
// Rows are keyed by the check rates, one row per rate and range. Range 0 at 1000 gives 110 and
// range 1 at the same rate gives 100.
constexpr TTavrenRatePoint TH_HSNoiseFloor[2][4] = {{{10, 130}, {100, 120}, {1000, 110}, {10000, 104}},
                                              {{10, 120}, {100, 110}, {1000, 100}, {10000, 90}}};
constexpr TTavrenTemperaturePoint TH_HSTemperaturePoints[] = {{-150, 0.8526}, {0, 0.679}, {100, 0.659}, {390, 0.644}};
// The expected gain of range 1 rises with the rate (the input filter's gain), by group.
constexpr double TH_HSRange1GainCentre[] = {1.025, 1.035, 1.045, 1.06};
// Range 0 uses one centre for all rates, unlike range 1, whose centre is picked by rate group.
constexpr double TH_HSRange0GainCentre = 0.99;
// Distance from the centre to either limit, so range 0 accepts gains from 0.89 to 1.09.
constexpr double TH_HSGainHalfWindow = 0.1;

// ---- TH1_HV: one 0.1 V range on one channel.
constexpr double TH1_HVRange = 0.1;
constexpr std::int32_t TH1_HVPT1000Rate = 50;
constexpr std::int32_t TH1_HVTemperatureRate = 100;
// Type K points, again pairs of reference temperature and absolute error. They reach 1300, the
// same upper end as the Type K sweep in PrepareSRCheck, whereas the Type T tables stop at 390.
constexpr TTavrenTemperaturePoint TH1_HVTemperaturePoints[] = {{-150, 0.9643}, {0, 0.753}, {100, 0.762},
                                                         {400, 0.815},   {700, 0.878}, {1300, 1.086}};

// ---- RTD and RTD_HS.
constexpr double RTDRanges[] = {1.0, 0.1};
constexpr double RTDResistanceRanges[] = {1000, 10000}; // ohm
// Indexed by range like RTDExcitationCurrent. Both go into GetResistanceADCResolution, so the two
// tables need an entry for the same ranges.
constexpr double RTDADCGain[] = {8, 2};
constexpr double RTDExcitationCurrent[] = {440e-6, 244e-6}; // A
constexpr double RTD_HSExcitationCurrent[] = {400e-6, 150e-6};
constexpr std::int32_t RTDAIRates[] = {10, 40, 100};
constexpr std::int32_t RTDNoiseFloorRates[] = {100};
constexpr std::int32_t RTD_HSAdjustmentRates[] = {20, 200, 2000, 10000};
// The fast RTD check rates also serve as its noise floor rates in either calibration step, so both
// noise floor tables below are keyed by exactly these four values.
constexpr std::int32_t RTD_HSCheckRates[] = {10, 100, 1000, 10000};
constexpr TTavrenRatePoint RTD_HSNoiseFloorRange1[] = {{10, 118}, {100, 108}, {1000, 98}, {10000, 89}};
constexpr TTavrenRatePoint RTD_HSNoiseFloorOther[] = {{10, 128}, {100, 119}, {1000, 110}, {10000, 103}};
constexpr instruments::TFlukeSubType RTDCalibrators[] = {instruments::fst5520, instruments::fst5522,
                                                         instruments::fst5502, instruments::fst5530,
                                                         instruments::fst5540, instruments::fst5550};

// The standard set's calibrator takes a low thermocouple amplitude.
bool CalibratorNeedsLowTHAmplitude()
{
    // dynamic_cast yields null both when no generator is present and when the generator is not a
    // Fluke, so in either case the answer is false and the usual amplitude applies.
    const auto* fluke = dynamic_cast<const instruments::TFlukeSignalGenerator*>(
        instruments::StandardExternalDevices().SigGen());
    return fluke != nullptr && TavrenCalibratorTakesLowTHAmplitude(fluke->FlukeSubType());
}

// A 4-wire RTD temperature test of a range, scaled PT1000 or PT100, without points.
procedure::TTemperatureTest& AddRTDTemperatureBase(TTavrenTestModule& AModule, std::int32_t ASampleRate,
                                                   std::int32_t AChannel, std::int32_t ARangeIndex,
                                                   std::int32_t ALPFilter, bool APT1000)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TTemperatureTest>());
    test.WithRangeIndex(ARangeIndex);
    test.WithMeasurementType(0);
    test.WithSampleRate(ASampleRate);
    test.WithLPFilter(ALPFilter);
    test.WithTestBoardMode(instruments::tbmResistance4Wire);
    test.SetModuleChIndex(AChannel);
    test.WithRange(APT1000 ? QStringLiteral("PT1000") : QStringLiteral("PT100"));
    test.ScalingType = APT1000 ? instruments::sstPT1000 : instruments::sstPT100;
    return test;
}

// Builds a thermocouple sweep for the sample rate checks, with a point every 10 degrees. Type T
// from -200 to 400 gives 61 points and Type K from -200 to 1300 gives 151. The member function of
// the same name in the RTD module is separate and has its own step and tolerance.
procedure::TTemperatureTest& AddSweepTemperatureTest(TTavrenTestModule& AModule, const QString& ARange,
                                                     instruments::TSensorScalingType AScaling, std::int32_t ARate,
                                                     std::int32_t AWait, std::int32_t AChannel, double AFrom,
                                                     double ATo)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TTemperatureTest>());
    test.WithRange(ARange);
    test.WithSampleRate(ARate);
    test.WithLPFilter(0);
    test.WithTestWaitTime(AWait);
    test.SetModuleChIndex(AChannel);
    test.ScalingType = AScaling;
    // The small margin on the upper bound keeps the last point when repeated addition ends a hair
    // above ATo.
    for (double t = AFrom; t <= ATo + 1e-9; t += 10)
        test.AddMeasPoint(t, 1.0, 0.02);
    return test;
}

} // namespace

// Looks for an exact match and does not interpolate between rates. With the TH table of range 0,
// rate 100 gives 105 while rate 75 has no row and falls through to 999. If a rate were listed
// twice, the first row would win.
double TavrenTypicalAt(std::span<const TTavrenRatePoint> ARows, std::int32_t ASampleRate)
{
    for (const TTavrenRatePoint& row : ARows)
        if (row.SampleRate == ASampleRate)
            return row.Typical;
    return 999;
}

// ARelErr is shared by all points of the table, while the absolute error comes from each row.
// Points are added to whatever the test already holds, in table order.
void AddTavrenTemperaturePoints(procedure::TTemperatureTest& ATest, std::span<const TTavrenTemperaturePoint> APoints,
                                double ARelErr)
{
    for (const TTavrenTemperaturePoint& point : APoints)
        ATest.AddMeasPoint(point.Reference, point.AbsErr, ARelErr);
}

// ---- TH

TTavrenTHTestModule::TTavrenTHTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    SetSkipPassInitialization(true);
    // The class name is spelled out because a virtual call made in a constructor cannot reach a
    // derived override. A derived module such as TH_HS therefore fills the lists again in its own
    // constructor.
    TTavrenTHTestModule::FillAISampleratesList();
    TTavrenTHTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenTHTestModule::ClassName() const { return QStringLiteral("TTavrenTHTestModule"); }
bool TTavrenTHTestModule::GetNeedsMultimeter() const { return false; }
bool TTavrenTHTestModule::GetNeedsDuvEzi() const { return false; }
bool TTavrenTHTestModule::NeedsChannelSRDiv() const { return true; }
bool TTavrenTHTestModule::IsThermocoupleModule() const { return true; }
std::int32_t TTavrenTHTestModule::GetMeasurementTypeIndex() const { return 1; }
std::int32_t TTavrenTHTestModule::GetRangeCount() const { return static_cast<std::int32_t>(std::size(THRanges)); }

double TTavrenTHTestModule::GetRange(std::int32_t ARangeIndex) const
{
    // An index outside the table yields 0 instead of an error. Values derived from it follow:
    // GetAITolerance then gives an absolute tolerance of 0, and THAmplitudeFor an amplitude of 0.
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? THRanges[ARangeIndex] : 0;
}

void TTavrenTHTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                         double& AAbsolute) const
{
    ARelative = 0.02;
    // The absolute part scales with the range: 1e-4 V on the 1 V range and 1e-5 V on the 0.1 V
    // range. The relative part is 0.02 for both.
    AAbsolute = GetRange(ARangeIndex) * 1e-4;
}

void TTavrenTHTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                     double& ATypical, double& AMaxError) const
{
    AMaxError = 6.0;
    // The range index is checked before the table is touched, and a bad index gives the same 999
    // as an unlisted rate.
    ATypical = ARangeIndex >= 0 && ARangeIndex < 2 ? TavrenTypicalAt(THNoiseFloor[ARangeIndex], ASampleRate) : 999;
}

void TTavrenTHTestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, THRates);
}

void TTavrenTHTestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, THRates);
}

void TTavrenTHTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    // The base class runs first and this window then replaces its limits for AI tests. Other test
    // kinds fail the cast and keep what the base class gave them. The adjustment gain is expected
    // within one percent of 1.
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(0.99f, 1.01f);
}

// Shared channel setup of the TH family. AStoredCount selects which of the set's two counts is
// used, ALimit is passed on as the cap, and AAdjustmentDaqChannels matters only in the adjustment
// step.
void TTavrenTHTestModule::BuildTHChannels(bool AStoredCount, std::int32_t ALimit, std::int32_t AAdjustmentDaqChannels)
{
    // The set is owned here and released on return. A null result means there are no channels to
    // build, so the function leaves without calling BuildLimitedTavrenAIChannels.
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = StartTavrenChannelList();
    if (!set)
        return;
    // During adjustment the TH module passes 3 and TH_HS passes 2; in any other step the factor is
    // 1. The result depends on the step at the time of the call, so the channels have to be
    // rebuilt when the step changes.
    const std::int32_t k = CalibrationStep() == procedure::csAdjustment ? AAdjustmentDaqChannels : 1;
    BuildLimitedTavrenAIChannels(AStoredCount ? set->ChannelCount() : set->AIChannelCount(), ALimit, k);
}

void TTavrenTHTestModule::InitModuleChannels() { BuildTHChannels(false, THMaxChannels, 3); }

// Kept apart from the device lookup so that the decision needs only a subtype.
// CalibratorNeedsLowTHAmplitude supplies the subtype of the connected generator.
bool TavrenCalibratorTakesLowTHAmplitude(instruments::TFlukeSubType ASubType)
{
    return ASubType == instruments::fst5540 || ASubType == instruments::fst5530 || ASubType == instruments::fst5550
           || ASubType == instruments::fst5560;
}

double TTavrenTHTestModule::THAmplitudeFor(double AFullScale, double AFraction, double ASubstitute,
                                           bool ALowAmplitudeCalibrator)
{
    // The substitute replaces the amplitude only above the 0.1 V range. With such a calibrator the
    // 1 V range uses ASubstitute, 0.12 V in adjustment and 0.1 V in the check, while the 0.1 V
    // range still gets 0.098 V. The comparison is strict, so a full scale of exactly 0.1 is not
    // replaced.
    if (AFullScale > 0.1 && ALowAmplitudeCalibrator)
        return ASubstitute;
    // Without the substitute, 1 V times 0.98 is cut to 0.3 V by the connector limit, and 0.1 V
    // times 0.98 passes unchanged as 0.098 V.
    return std::min(AFullScale * AFraction, THMaxAmplitude);
}

double TTavrenTHTestModule::THAmplitude(std::int32_t ARangeIndex, double AFraction, double ASubstitute) const
{
    return THAmplitudeFor(GetRange(ARangeIndex), AFraction, ASubstitute, CalibratorNeedsLowTHAmplitude());
}

procedure::TAITest& TTavrenTHTestModule::AddAIAdjustmentTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                             std::int32_t ARangeIndex, double AFraction)
{
    // AddTest takes over the test and hands back a reference to it, so the returned reference lets
    // callers such as the TH_HS plan change settings afterwards. The tolerance comes from the
    // virtual GetAITolerance, which means TH_HS gets its own values through this same function.
    auto& test = AddTest(std::make_unique<procedure::TAITest>());
    test.WithBivane(false, false);
    test.SetModuleChIndex(AChannel);
    test.UseTHConnector = true;
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                    THAmplitude(ARangeIndex, AFraction, 0.12), QStringLiteral("V"));
    return test;
}

procedure::TAITest& TTavrenTHTestModule::AddAICheckTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                        std::int32_t ARangeIndex, double AFraction)
{
    auto& test = AddTest(std::make_unique<procedure::TAITest>());
    test.WithBivane(false, false);
    test.SetModuleChIndex(AChannel);
    test.UseTHConnector = true;
    test.WithTestWaitTime(TavrenRateWaitTime(ASampleRate));
    // The check asks for additional compensation, a rate-dependent wait and an uncertainty
    // resolution, none of which AddAIAdjustmentTest sets. TH_HS turns the compensation on for its
    // adjustment tests itself.
    test.NeedsAdditionalCompensation = true;
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                    THAmplitude(ARangeIndex, AFraction, 0.1), QStringLiteral("V"));
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    return test;
}

procedure::TPT1000AdjustTest& TTavrenTHTestModule::AddPT1000AdjustTest(std::int32_t ASampleRate, std::int32_t AChannel)
{
    auto& test = AddTest(std::make_unique<procedure::TPT1000AdjustTest>());
    test.WithRangeIndex(0);
    test.WithSampleRate(ASampleRate);
    test.SetModuleChIndex(AChannel);
    // Only a default: TH_HS overwrites the kind and adds a scaling type through the returned
    // reference.
    test.PT1000AdjustTestType = procedure::ptaDefault;
    return test;
}

procedure::TTemperatureTest& TTavrenTHTestModule::AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel)
{
    // Range 1 is the 0.1 V range, so the uncertainty of the Type T test is computed from the ADC
    // resolution of that range and not of the 1 V range.
    return AddTypeTTemperatureTest(ASampleRate, AChannel, THTemperaturePoints, GetRange(1));
}

procedure::TTemperatureTest& TTavrenTHTestModule::AddTypeTTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                                          std::span<const TTavrenTemperaturePoint> APoints,
                                                                          std::optional<double> AResolutionRange)
{
    auto& test = AddTest(std::make_unique<procedure::TTemperatureTest>());
    test.WithRange(QStringLiteral("Type T"));
    test.WithSampleRate(ASampleRate);
    test.WithTestWaitTime(TavrenRateWaitTime(ASampleRate));
    test.SetModuleChIndex(AChannel);
    test.ScalingType = instruments::sstTypeT;
    // An empty AResolutionRange leaves the uncertainty helper untouched, which lets a caller add
    // the test without declaring an ADC resolution.
    if (AResolutionRange)
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(*AResolutionRange));
    AddTavrenTemperaturePoints(test, APoints, 0);
    return test;
}

void TTavrenTHTestModule::PrepareAdjustment() { AddTHAdjustmentPlan(QStringLiteral("1.1"), THAdjustmentRate); }

// Takes the version and rate as arguments so that a related module can reuse the plan. Each
// channel gets one AI test per range and then one PT1000 test; with two ranges and 16 channels
// that makes 48 tests. Zero channels give an empty plan.
void TTavrenTHTestModule::AddTHAdjustmentPlan(const QString& AVersion, std::int32_t ARate)
{
    SetProcedureVersion(AVersion);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAIAdjustmentTest(ARate, ch, range, ThermoFraction);
        AddPT1000AdjustTest(ARate, ch);
    }
}

// Each channel gets one temperature test at a fixed rate, then for each range the AI tests over
// all AI rates and the noise floor tests over theirs. With the three rates of THRates that is 1 +
// 2 * (3 + 3) = 13 tests per channel. The rate lists are used as they stand, since for TH they do
// not depend on the calibration step.
void TTavrenTHTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.7"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddTemperatureTest(THTemperatureRate, ch);
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            for (const std::int32_t rate : FAISamplerates)
                AddAICheckTest(rate, ch, range, ThermoFraction);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                AddNoiseFloorTest(range, rate, ch);
        }
    }
    // Sits outside the channel loop, so the retransmit test is added once for the module, even
    // when there are no channels.
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TTavrenTHTestModule::ApplyAdjustment(TTavrenTHCalib& ASet) const { StoreTHAdjustment(ASet); }

template <class TSet>
bool TTavrenTHTestModule::StoreTHAdjustment(TSet& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            // A pair from which no gain can be computed is skipped, which leaves the old
            // coefficient of that channel and range in place and lets the loop go on with the
            // other tests.
            if (!TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex()))
                continue;
            // The TH set holds the deviation from 1, not the gain itself: a gain of 1.002 is
            // stored as 0.002. The PT1000 gain below follows the same rule. TH_HS stores its
            // PT1000 gain without the subtraction, so the two conventions must not be mixed.
            const auto gain = static_cast<float>(ai->MeasGroup().CalculateGain(false) - 1);
            // Range 0 (1 V) belongs to VoltageGain2 and every other index, here only the 0.1 V
            // range, to VoltageGain32.
            if (ai->RangeIndex() == 0)
                TavrenCell(ASet.VoltageGain2, ai->ModuleChIndex(), "VoltageGain2") = gain;
            else
                TavrenCell(ASet.VoltageGain32, ai->ModuleChIndex(), "VoltageGain32") = gain;
            stored = true;
        } else if (const auto* pt = FinishedTavrenTest<procedure::TPT1000AdjustTest>(single)) {
            TavrenCell(ASet.Pt1000Gain, pt->ModuleChIndex(), "Pt1000Gain") = static_cast<float>(pt->CalculatePT1000Gain() - 1);
            stored = true;
        }
    }
    return stored;
}

// The template body lives in this source file, so code elsewhere can link only against the set
// types instantiated here. Another set type needs its own line, and it must offer VoltageGain2,
// VoltageGain32 and Pt1000Gain.
template bool TTavrenTHTestModule::StoreTHAdjustment(TTavrenTHCalib&) const;
template bool TTavrenTHTestModule::StoreTHAdjustment(velmora::ethercat::calibration::TPelmirTHCalib&) const;

void TTavrenTHTestModule::AdjustModule()
{
    // The set type named here is the one this class's ApplyAdjustment takes. TH_HS overrides both
    // together with its own set type.
    AdjustTavrenCoefficientSet<TTavrenTHCalib>(*this);
}

void TTavrenTHTestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

// ---- TH_HS

TTavrenTH_HSTestModule::TTavrenTH_HSTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTHTestModule(AUUT)
{
    // The base constructor has already filled both lists with the TH rates, so they are filled
    // again here. The AI list also depends on the calibration step, which may change later; the
    // Prepare methods therefore refill it before use.
    TTavrenTH_HSTestModule::FillAISampleratesList();
    TTavrenTH_HSTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenTH_HSTestModule::ClassName() const { return QStringLiteral("TTavrenTH_HSTestModule"); }
bool TTavrenTH_HSTestModule::IsFastThermocoupleModule() const { return true; }

// Maps a sample rate to the coefficient group it is adjusted in. The upper bounds are inclusive:
// 80 is still group 0, 81 and 200 are group 1, 2000 is group 2, and anything above is group 3.
// There is no error case, and the result is always a valid index for the four-element gain table.
std::int32_t TTavrenTH_HSTestModule::GetSRGroupIdx(std::int32_t ASampleRate)
{
    if (ASampleRate <= 80)
        return 0;
    if (ASampleRate <= 200)
        return 1;
    if (ASampleRate <= 2000)
        return 2;
    return 3;
}

void TTavrenTH_HSTestModule::GainWindow(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& AMin, double& AMax)
{
    // Range 1 at rate 2000 falls in group 2 with centre 1.045, which gives limits of 0.945 and
    // 1.145. Any index other than 1 takes the range 0 centre.
    const double centre = ARangeIndex == 1 ? TH_HSRange1GainCentre[GetSRGroupIdx(ASampleRate)] : TH_HSRange0GainCentre;
    AMin = centre - TH_HSGainHalfWindow;
    AMax = centre + TH_HSGainHalfWindow;
}

void TTavrenTH_HSTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The inherited call sets the narrow TH window of 0.99 to 1.01 on AI tests, so it has to run
    // before the wider window below replaces it. The test must already carry its range index and
    // sample rate, because GainWindow reads both.
    TTavrenTHTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        double low = 0;
        double high = 0;
        GainWindow(test->RangeIndex(), test->SampleRate(), low, high);
        test->SetExpectedAdjustmentGain(static_cast<float>(low), static_cast<float>(high));
    }
}

// Unlike TH, this module uses the set's ChannelCount, passes 0 as the limit and uses a factor of 2
// in the adjustment step.
void TTavrenTH_HSTestModule::InitModuleChannels() { BuildTHChannels(true, 0, 2); }

void TTavrenTH_HSTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                            double& AAbsolute) const
{
    ARelative = 0.02;
    AAbsolute = ARangeIndex >= 0 && ARangeIndex < 2 ? TH_HSAbsTolerance[ARangeIndex] : 0;
}

void TTavrenTH_HSTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                        double& ATypical, double& AMaxError) const
{
    AMaxError = 4.0;
    ATypical = ARangeIndex >= 0 && ARangeIndex < 2 ? TavrenTypicalAt(TH_HSNoiseFloor[ARangeIndex], ASampleRate) : 999;
}

void TTavrenTH_HSTestModule::FillAISampleratesList()
{
    TTavrenTHTestModule::FillAISampleratesList();
    // The adjustment runs at the top of each rate group, the check at other rates in the same
    // groups except at 10000, which both use.
    if (CalibrationStep() == procedure::csAdjustment)
        FillTavrenRates(FAISamplerates, TH_HSAdjustmentRates);
    else
        FillTavrenRates(FAISamplerates, TH_HSCheckRates);
}

void TTavrenTH_HSTestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTHTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, TH_HSCheckRates);
}

procedure::TTemperatureTest& TTavrenTH_HSTestModule::AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel)
{
    // Passes 0.1 as the resolution range directly, the same value that TH obtains from
    // GetRange(1).
    return AddTypeTTemperatureTest(ASampleRate, AChannel, TH_HSTemperaturePoints, 0.1);
}

void TTavrenTH_HSTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.3"));
    // The list may still hold check rates from construction or an earlier plan. Without this
    // refill the tests could run at rates meant for the other step.
    FillAISampleratesList();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                procedure::TAITest& test = AddAIAdjustmentTest(rate, ch, range, ThermoFraction);
                // These settings go on top of AddAIAdjustmentTest, which sets neither. With two
                // ranges and four rates, each channel ends up with 4 * (2 * 2 + 1) = 20 tests: an
                // AI and a noise floor test per range, plus one PT1000 test per rate.
                test.NeedsAdditionalCompensation = true;
                test.WithTestWaitTime(2000);
                AddNoiseFloorTest(range, rate, ch);
            }
            procedure::TPT1000AdjustTest& pt = AddPT1000AdjustTest(rate, ch);
            pt.PT1000AdjustTestType = procedure::ptaTavrenTHHS;
            pt.ScalingType = instruments::sstTypeT1C;
        }
}

void TTavrenTH_HSTestModule::PrepareCheck() { AddTH_HSCheckPlan(QStringLiteral("1.5")); }

// Per channel, all AI rates come first, each with a temperature test and one AI test per range,
// and the noise floor tests follow. Four rates and two ranges give 4 * 3 + 4 * 2 = 20 tests. The
// version is an argument, so a related module can use the plan under its own number.
void TTavrenTH_HSTestModule::AddTH_HSCheckPlan(const QString& AVersion)
{
    SetProcedureVersion(AVersion);
    // A module that ran the adjustment before holds the adjustment rates.
    FillAISampleratesList();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const std::int32_t rate : FAISamplerates) {
            AddTemperatureTest(rate, ch);
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddAICheckTest(rate, ch, range, ThermoFraction);
        }
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddNoiseFloorTest(range, rate, ch).WithTestWaitTime(TavrenRateWaitTime(rate));
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

// Adds AI linearity tests for every channel first and only then the Type T sweeps for every
// channel. For the uncalibrated special check it returns before anything is added.
void TTavrenTH_HSTestModule::PrepareSRCheck()
{
    if (core::CalOptions().SpecialCheck() == core::scGainOverSamplerateUncalibrated)
        return;
    FillAISampleratesList();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                test.WithLPFilter(0);
                test.WithBivane(false, false);
                // The wait shrinks as the rate grows: 6667 at rate 10, 667 at rate 100 and 7 at
                // rate 10000. The sweep below uses the same formula, so change both together.
                test.WithTestWaitTime(static_cast<std::int32_t>(core::Round(2000.0 / rate * 100 / 3)));
                test.SetModuleChIndex(ch);
                test.UseTHConnector = true;
                test.NeedsAdditionalCompensation = false;
                double relative = 0;
                double absolute = 0;
                GetAITolerance(range, rate, relative, absolute);
                // Uses full scale without ThermoFraction, but still within the connector limit.
                // The 1 V range runs from -0.3 to 0.3 V in steps of 0.03 V, and the 0.1 V range
                // from -0.1 to 0.1 V in steps of 0.01 V.
                const double h = std::min(GetRange(range), THMaxAmplitude);
                test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -h, h, h / 10,
                                       QStringLiteral("V"));
            }
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            AddSweepTemperatureTest(*this, QStringLiteral("Type T"), instruments::sstTypeT, rate,
                                    static_cast<std::int32_t>(core::Round(2000.0 / rate * 100 / 3)), ch, -200, 400);
}

void TTavrenTH_HSTestModule::ApplyAdjustment(TTavrenTH_HSCalib& ASet) const { StoreTH_HSAdjustment(ASet); }

template <class TSet>
bool TTavrenTH_HSTestModule::StoreTH_HSAdjustment(TSet& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            if (!TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex()))
                continue;
            // Gain and offset go to the group of the rate the test ran at. Two finished tests for
            // the same channel and range within one group would write the same cells, so the
            // adjustment rates must stay one per group.
            StoreTavrenGroupedGainAndOffset(ASet.VoltageGain, ASet.VoltageOffset, GetSRGroupIdx(ai->SampleRate()), *ai);
            stored = true;
        } else if (const auto* pt = FinishedTavrenTest<procedure::TPT1000AdjustTest>(single)) {
            // The cell is addressed first by channel and then by rate group. The gain is stored
            // whole, without subtracting 1 as the TH set requires.
            TavrenCell(TavrenCell(ASet.PT1000Gain, pt->ModuleChIndex(), "PT1000Gain"), GetSRGroupIdx(pt->SampleRate()),
                       "PT1000Gain group") = static_cast<float>(pt->CalculatePT1000Gain());
            stored = true;
        }
    }
    return stored;
}

template bool TTavrenTH_HSTestModule::StoreTH_HSAdjustment(TTavrenTH_HSCalib&) const;
template bool TTavrenTH_HSTestModule::StoreTH_HSAdjustment(velmora::ethercat::calibration::TPelmirTH_HSCalib&) const;

void TTavrenTH_HSTestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenTH_HSCalib>(*this);
}

// ---- TH1_HV

TTavrenTH1_HVTestModule::TTavrenTH1_HVTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    SetSkipPassInitialization(true);
    TTavrenTH1_HVTestModule::FillAISampleratesList();
}

QString TTavrenTH1_HVTestModule::ClassName() const { return QStringLiteral("TTavrenTH1_HVTestModule"); }
bool TTavrenTH1_HVTestModule::GetNeedsMultimeter() const { return false; }
bool TTavrenTH1_HVTestModule::GetNeedsDuvEzi() const { return false; }
bool TTavrenTH1_HVTestModule::NeedsChannelSRDiv() const { return true; }
bool TTavrenTH1_HVTestModule::IsThermocoupleModule() const { return true; }
double TTavrenTH1_HVTestModule::GetRange(std::int32_t) const { return TH1_HVRange; }
void TTavrenTH1_HVTestModule::FillAISampleratesList() { TTavrenTestModule::FillAISampleratesList(); }

void TTavrenTH1_HVTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(0.99f, 1.01f);
}

void TTavrenTH1_HVTestModule::InitModuleChannels()
{
    // The limit of 1 keeps this module to a single channel whatever count the set reports. If the
    // set cannot be obtained, no channel is built.
    if (const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = StartTavrenChannelList())
        BuildLimitedTavrenAIChannels(set->AIChannelCount(), 1, CalibrationStep() == procedure::csAdjustment ? 3 : 1);
}

// The tolerance is fixed here at 0.02 relative and 0.01 absolute, not taken from GetAITolerance.
// With the 0.1 V range and a fraction of 0.98 the amplitude is 0.098 V, below the connector limit.
void TTavrenTH1_HVTestModule::AddAIAdjustmentTests(std::int32_t ASampleRate, std::int32_t ARangeIndex, double AFraction)
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& test = AddTest(std::make_unique<procedure::TAITest>());
        test.WithBivane(false, false);
        test.SetModuleChIndex(ch);
        test.UseTHConnector = true;
        test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, 0.02, 0.01,
                        std::min(GetRange(ARangeIndex) * AFraction, THMaxAmplitude), QStringLiteral("V"));
    }
}

void TTavrenTH1_HVTestModule::AddPT1000AdjustTests()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& test = AddTest(std::make_unique<procedure::TPT1000AdjustTest>());
        test.WithRangeIndex(0);
        test.WithSampleRate(TH1_HVPT1000Rate);
        test.SetModuleChIndex(ch);
        test.ScalingType = instruments::sstTypeK;
        test.PT1000AdjustTestType = procedure::ptaTavren1THHV;
    }
}

void TTavrenTH1_HVTestModule::AddTemperatureTests()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& test = AddTest(std::make_unique<procedure::TTemperatureTest>());
        test.WithRange(QStringLiteral("Type K"));
        test.WithSampleRate(TH1_HVTemperatureRate);
        test.WithTestWaitTime(2000);
        test.SetModuleChIndex(ch);
        test.ScalingType = instruments::sstTypeK;
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(0.1));
        AddTavrenTemperaturePoints(test, TH1_HVTemperaturePoints, 0);
    }
}

void TTavrenTH1_HVTestModule::PrepareAdjustment()
{
    // The base class prepares first, and the version set afterwards is the one that remains.
    // PrepareCheck keeps the same order.
    TTavrenTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.1"));
    AddAIAdjustmentTests(THAdjustmentRate, 0, ThermoFraction);
    AddPT1000AdjustTests();
}

void TTavrenTH1_HVTestModule::PrepareCheck()
{
    TTavrenTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.3"));
    // The check verifies this module through Type K temperatures alone and adds no separate
    // voltage or noise floor tests of its own.
    AddTemperatureTests();
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TTavrenTH1_HVTestModule::PrepareSRCheck()
{
    if (core::CalOptions().SpecialCheck() == core::scGainOverSamplerateUncalibrated)
        return;
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            AddSweepTemperatureTest(*this, QStringLiteral("Type K"), instruments::sstTypeK, rate,
                                    TavrenRateWaitTime(rate), ch, -200, 1300);
}

void TTavrenTH1_HVTestModule::ApplyAdjustment(TTavrenTH1_HVCalib& ASet) const
{
    // The gains here are single values, not one per channel, so a later finished test would
    // overwrite an earlier one; the limit of one channel in InitModuleChannels keeps that from
    // happening. Both are stored as the deviation from 1. This module's only range is 0.1 V with
    // index 0, yet its gain goes to VoltageGain32, as TH's 0.1 V range does.
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            if (TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex()))
                ASet.VoltageGain32 = static_cast<float>(ai->MeasGroup().CalculateGain(false) - 1);
        } else if (const auto* pt = FinishedTavrenTest<procedure::TPT1000AdjustTest>(single)) {
            ASet.Pt1000Gain = static_cast<float>(pt->CalculatePT1000Gain() - 1);
        }
    }
}

void TTavrenTH1_HVTestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenTH1_HVCalib>(*this);
}

void TTavrenTH1_HVTestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

// ---- RTD

TTavrenRTDTestModule::TTavrenRTDTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT)
{
    TTavrenRTDTestModule::FillAISampleratesList();
    TTavrenRTDTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenRTDTestModule::ClassName() const { return QStringLiteral("TTavrenRTDTestModule"); }
bool TTavrenRTDTestModule::GetNeedsGroundedCalibrator() const { return false; }
bool TTavrenRTDTestModule::GetSupportsISO17025Calibration() const { return false; }
double TTavrenRTDTestModule::GetMaxAIGainDrift() const { return 10; }
double TTavrenRTDTestModule::GetMaxAIOffsetDrift(std::int32_t) const { return 0.2; }
std::int32_t TTavrenRTDTestModule::GetMeasurementTypeIndex() const { return 2; }
std::int32_t TTavrenRTDTestModule::GetRangeCount() const { return static_cast<std::int32_t>(std::size(RTDRanges)); }
bool TTavrenRTDTestModule::UsesMarokinShort() const { return true; }
bool TTavrenRTDTestModule::NeedsChannelSRDiv() const { return true; }
double TTavrenRTDTestModule::GetADCReferenceVoltage() const { return 4.096; }

double TTavrenRTDTestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? RTDRanges[ARangeIndex] : 0;
}

double TTavrenRTDTestModule::GetResistanceRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < 2 ? RTDResistanceRanges[ARangeIndex] : 0;
}

// Throws for an index other than 0 or 1, unlike GetRange and GetResistanceRange, which return 0.
// The gain is a divisor in GetResistanceADCResolution, so a zero would turn into an infinite
// resolution there.
double TTavrenRTDTestModule::GetADCGain(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex > 1)
        throw core::Exception(QStringLiteral("Undefined ADC gain range"));
    return RTDADCGain[ARangeIndex];
}

double TTavrenRTDTestModule::GetExcitationCurrent(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex > 1)
        throw core::Exception(QStringLiteral("Undefined excitation current range"));
    return RTDExcitationCurrent[ARangeIndex];
}

void TTavrenRTDTestModule::GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const
{
    AList.assign(std::begin(RTDCalibrators), std::end(RTDCalibrators));
}

void TTavrenRTDTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                          double& AAbsolute) const
{
    ARelative = 0.02;
    // A fixed 1e-5 V is added to the range-dependent part, giving 1.1e-4 V on the 1 V range and
    // 2e-5 V on the 0.1 V range.
    AAbsolute = GetRange(ARangeIndex) * 1e-4 + 1e-5;
}

void TTavrenRTDTestModule::GetNoiseFloorSpecification(std::int32_t, std::int32_t, double& ATypical,
                                                      double& AMaxError) const
{
    ATypical = 98;
    AMaxError = 3.0;
}

void TTavrenRTDTestModule::FillAISampleratesList()
{
    TTavrenTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, RTDAIRates);
}

void TTavrenRTDTestModule::FillNoiseFloorSampleratesList()
{
    TTavrenTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, RTDNoiseFloorRates);
}

void TTavrenRTDTestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TTavrenTestModule::InitAdjustmentGainLimits(ATest);
    // AI and resistance tests share the same window of two percent around 1. Tests of any other
    // kind keep the limits set by the base class.
    if (auto* ai = dynamic_cast<procedure::TAITest*>(&ATest))
        ai->SetExpectedAdjustmentGain(0.98f, 1.02f);
    else if (auto* resistance = dynamic_cast<procedure::TResistanceTest*>(&ATest))
        resistance->SetExpectedAdjustmentGain(0.98f, 1.02f);
}

void TTavrenRTDTestModule::InitModuleChannels()
{
    if (const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = StartTavrenChannelList())
        BuildLimitedTavrenAIChannels(set->AIChannelCount(), THMaxChannels, 1);
}

bool TTavrenRTDTestModule::FirmwareAllowsLPFilter(const QString& AFirmware)
{
    const QStringList parts = AFirmware.split(QLatin1Char('.'));
    return parts.size() == 2 && parts[0] >= QStringLiteral("1") && parts[1] >= QStringLiteral("01");
}

// Decides on the third part of the version text. "1.0.2" allows the check, "1.0.1" does not, and
// "1.0" is refused because it has no third part.
bool TTavrenRTDTestModule::HardwareAllowsThreeWireCheck(const QString& AHardware)
{
    const QStringList parts = AHardware.split(QLatin1Char('.'));
    return parts.size() >= 3 && parts[2] != QStringLiteral("1");
}

bool TTavrenRTDTestModule::SupportsLPFilter() const
{
    const velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    return slave != nullptr && FirmwareAllowsLPFilter(slave->FWVersion());
}

bool TTavrenRTDTestModule::SupportsThreeWireCheck() const
{
    const velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    const instruments::TSignalGenerator* calibrator = instruments::StandardExternalDevices().SigGen();
    // All conditions must hold, and they are evaluated from left to right, so the null checks have
    // to stay ahead of the calls through slave and calibrator. The calibrator has to support
    // three-wire resistance and internal mode has to be on, as well as the firmware and hardware
    // fitting.
    return slave != nullptr && calibrator != nullptr && calibrator->SupportsResistance3Wire()
           && core::CalOptions().InternalModeEnabled()
           && velmora::ethercat::TEthercatMaster::Supports(slave->FWVersion(), QStringLiteral("0.50"))
           && HardwareAllowsThreeWireCheck(slave->HWVersion());
}

std::int32_t TTavrenRTDTestModule::GetTestWaitTime(std::int32_t ASampleRate) const
{
    return TavrenRateWaitTime(ASampleRate);
}

void TTavrenRTDTestModule::GetResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double& ARelative,
                                                  double& AAbsolute) const
{
    GetRTDResistanceTolerance(ARangeIndex, AThreeWire, 1e-4, ARelative, AAbsolute);
}

void TTavrenRTDTestModule::GetRTDResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double AFactor,
                                                     double& ARelative, double& AAbsolute) const
{
    // A three-wire test gets a flat 2 ohm with no relative part, whatever the range and AFactor.
    // Otherwise the absolute part is the range times AFactor: with 1e-4 that is 0.1 ohm on the
    // 1000 ohm range and 1 ohm on the 10000 ohm range.
    if (AThreeWire) {
        ARelative = 0;
        AAbsolute = 2.0;
        return;
    }
    ARelative = 0.02;
    AAbsolute = GetResistanceRange(ARangeIndex) * AFactor;
}

double TTavrenRTDTestModule::GetResistanceADCResolution(std::int32_t ARangeIndex) const
{
    // Valid only for range indexes 0 and 1, since both GetADCGain and GetExcitationCurrent throw
    // for others. Each extra ADC bit halves the result.
    return GetADCReferenceVoltage() / GetADCGain(ARangeIndex) * 2200000 / std::pow(2.0, GetAIADCBitCount())
           / GetExcitationCurrent(ARangeIndex);
}

procedure::TAITest& TTavrenRTDTestModule::AddRTDAITest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                       std::int32_t ARangeIndex, double AFraction, bool ASettle,
                                                       bool AAllowGroup)
{
    // Filter and wait exclude each other. If the module supports the filter, ASettle picks a wait
    // with the filter off, and without ASettle the filter is on and the wait is 0. A module
    // without filter support gets neither, so a caller that needs a wait in any case sets it on
    // the returned test.
    const bool lp = SupportsLPFilter();
    auto& test = AddTest(std::make_unique<procedure::TAITest>());
    test.WithLPFilter(lp && !ASettle ? 1 : 0);
    test.WithBivane(false, false);
    test.WithTestWaitTime(lp && ASettle ? GetTestWaitTime(ASampleRate) : 0);
    test.WithTestBoardMode(instruments::tbmAI_RTD);
    test.SetModuleChIndex(AChannel);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    test.AllowGroupTests = AAllowGroup;
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                    GetRange(ARangeIndex) * AFraction, QStringLiteral("V"));
    return test;
}

procedure::TISO17025AIDCTest& TTavrenRTDTestModule::AddRTDISO17025AIDCTest(std::int32_t ASampleRate,
                                                                           std::int32_t AChannel,
                                                                           std::int32_t ARangeIndex, double AFraction,
                                                                           bool ASettle, bool AAllowGroup)
{
    // Follows the same choice between filter and wait as AddRTDAITest, applied to a test that
    // AddISO17025AIDCTest has already set up.
    const bool lp = SupportsLPFilter();
    procedure::TISO17025AIDCTest& test = AddISO17025AIDCTest(ARangeIndex, ASampleRate, AChannel, AFraction);
    test.WithLPFilter(lp && !ASettle ? 1 : 0);
    test.WithTestWaitTime(lp && ASettle ? GetTestWaitTime(ASampleRate) : 0);
    test.WithTestBoardMode(instruments::tbmAI_RTD);
    test.AllowGroupTests = AAllowGroup;
    return test;
}

// Configures a test the caller has already added, so that plain resistance tests and resistance
// adjust tests share one setup. It leaves the wait time alone, which the callers set before or
// after.
void TTavrenRTDTestModule::FillResistanceTest(procedure::TResistanceTest& ATest, std::int32_t ASampleRate,
                                              std::int32_t AChannel, std::int32_t ARangeIndex,
                                              std::int32_t AConnection, double AMinimum, double AMaximum, double AStep,
                                              bool AWithResolution)
{
    ATest.WithConnectionTypeIdx(AConnection);
    // Connection type 1 is the three-wire case. The flag has to be set before the tolerance is
    // fetched further down, because ThreeWireCheck() is read back there to choose between the two
    // tolerance rules.
    ATest.WithThreeWireCheck(AConnection == 1);
    ATest.WithMeasurementType(1);
    ATest.WithLPFilter(SupportsLPFilter() ? 1 : 0);
    ATest.SetModuleChIndex(AChannel);
    if (AWithResolution)
        ATest.UncertaintyCalcHelper().SetUncertProperties(GetResistanceADCResolution(ARangeIndex));
    double relative = 0;
    double absolute = 0;
    GetResistanceTolerance(ARangeIndex, ATest.ThreeWireCheck(), relative, absolute);
    // The range text is built from the table value, for example "1000 Ohm". Minimum, maximum and
    // step define the points: 100, 900 and 800 give just the two points 100 and 900.
    ATest.InitLinearityTest(ARangeIndex, QString::number(GetResistanceRange(ARangeIndex)) + QStringLiteral(" Ohm"),
                            ASampleRate, relative, absolute, AMinimum, AMaximum, AStep, QStringLiteral("Ohm"));
}

procedure::TResistanceTest& TTavrenRTDTestModule::AddResistanceTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                                    std::int32_t ARangeIndex, std::int32_t AConnection,
                                                                    double AMinimum, double AMaximum, double AStep)
{
    auto& test = AddTest(std::make_unique<procedure::TResistanceTest>());
    FillResistanceTest(test, ASampleRate, AChannel, ARangeIndex, AConnection, AMinimum, AMaximum, AStep, true);
    return test;
}

procedure::TTemperatureTest& TTavrenRTDTestModule::AddRTDTemperatureTest(std::int32_t ASampleRate,
                                                                         std::int32_t AChannel,
                                                                         std::int32_t ARangeIndex)
{
    // The -1 means that no wait time is set, so the test keeps its default. The fast module
    // overrides this with a relative error of 0.02 and an explicit wait.
    return AddPTTemperatureTest(ASampleRate, AChannel, ARangeIndex, 0.05, SupportsLPFilter() ? 1 : 0, -1, true);
}

procedure::TTemperatureTest& TTavrenRTDTestModule::AddPTTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                                        std::int32_t ARangeIndex, double ARelErr,
                                                                        std::int32_t ALPFilter, std::int32_t AWait,
                                                                        bool AWithResolution)
{
    // Index 3 stands for PT1000 here and any other index for PT100; the check plans pass 0 and 3.
    // The PT1000 test ends at 600 degrees and the PT100 test at 800.
    const bool pt1000 = ARangeIndex == 3;
    procedure::TTemperatureTest& test = AddRTDTemperatureBase(*this, ASampleRate, AChannel, ARangeIndex, ALPFilter, pt1000);
    const double top = pt1000 ? 600 : 800;
    test.AddMeasPoint(-100, 0.2, ARelErr);
    // At a reference of 0 a relative error contributes nothing, so only the absolute 0.2 is given.
    test.AddMeasPoint(0, 0.2, 0);
    test.AddMeasPoint(100, 0.2, ARelErr);
    test.AddMeasPoint(top, 0.2, ARelErr);
    if (AWait >= 0)
        test.WithTestWaitTime(AWait);
    if (AWithResolution)
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    return test;
}

void TTavrenRTDTestModule::AddSweepTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                   std::int32_t ARangeIndex, double AStep, std::int32_t ALPFilter)
{
    // The index is read differently from AddPTTemperatureTest: 0 is PT100 and every other index,
    // including 1, is PT1000. That suits a caller looping over the module's ranges. With a step of
    // 10 the sweep has 91 points for PT100 and 71 for PT1000.
    const bool pt100 = ARangeIndex == 0;
    procedure::TTemperatureTest& test = AddRTDTemperatureBase(*this, ASampleRate, AChannel, ARangeIndex, ALPFilter, !pt100);
    const double top = pt100 ? 800 : 600;
    for (double t = -100; t <= top + 1e-9; t += AStep)
        test.AddMeasPoint(t, 0.25, 0);
}

procedure::TResistanceTest& TTavrenRTDTestModule::AddSweepResistanceTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                                         std::int32_t ARangeIndex, std::int32_t ALPFilter)
{
    auto& test = AddTest(std::make_unique<procedure::TResistanceTest>());
    test.WithConnectionTypeIdx(0);
    test.WithThreeWireCheck(false);
    test.WithMeasurementType(1);
    test.WithLPFilter(ALPFilter);
    test.SetModuleChIndex(AChannel);
    double relative = 0;
    double absolute = 0;
    GetResistanceTolerance(ARangeIndex, false, relative, absolute);
    const double range = GetResistanceRange(ARangeIndex);
    // Sweeps from 0 to full range in steps of one twentieth, 50 ohm on the 1000 ohm range and 500
    // ohm on the 10000 ohm range. It is never a three-wire test, so the range-based tolerance
    // applies.
    test.InitLinearityTest(ARangeIndex, QString::number(range) + QStringLiteral(" Ohm"), ASampleRate, relative, absolute,
                           0, range, range / 20, QStringLiteral("Ohm"));
    return test;
}

procedure::TAITest& TTavrenRTDTestModule::AddRTDLinearityTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                              std::int32_t ARangeIndex)
{
    auto& test = AddTest(std::make_unique<procedure::TAITest>());
    test.WithLPFilter(0);
    test.WithBivane(false, false);
    // Waits only when the module supports the filter, although the filter itself stays off for
    // this test.
    test.WithTestWaitTime(SupportsLPFilter() ? GetTestWaitTime(ASampleRate) : 0);
    test.WithTestBoardMode(instruments::tbmAI_RTD);
    test.SetModuleChIndex(AChannel);
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double fullScale = GetRange(ARangeIndex);
    test.InitLinearityTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute, -fullScale,
                           fullScale, fullScale / 20, QStringLiteral("V"));
    return test;
}

void TTavrenRTDTestModule::PrepareAdjustment()
{
    TTavrenTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddRTDAITest(100, ch, range, ThermoFraction, true, true);
        // Two points per resistance range, at 10 and 90 percent: 100 and 900 ohm, then 1000 and
        // 9000 ohm. The range index decides which ResistanceGain cell ApplyAdjustment writes, so
        // the points must match the index.
        AddResistanceTest(40, ch, 0, 0, 100, 900, 800).WithTestWaitTime(2000);
        AddResistanceTest(40, ch, 1, 0, 1000, 9000, 8000).WithTestWaitTime(2000);
    }
}

void TTavrenRTDTestModule::PrepareCheck()
{
    TTavrenTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.8"));
    // Asked once before the loop, so all channels of a plan are treated alike.
    const bool threeWire = SupportsThreeWireCheck();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            for (const std::int32_t rate : FAISamplerates)
                AddRTDAITest(rate, ch, range, ThermoFraction, true, true);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                AddNoiseFloorTest(range, rate, ch).WithTestBoardMode(instruments::tbmAI_RTD);
        }
        for (const std::int32_t rate : FAISamplerates) {
            AddResistanceTest(rate, ch, 0, 0, 0, 1000, 500).WithTestWaitTime(GetTestWaitTime(rate));
            AddResistanceTest(rate, ch, 1, 0, 0, 10000, 5000).WithTestWaitTime(GetTestWaitTime(rate));
        }
        // Minimum and maximum are equal, which leaves a single point at 1000 ohm. Connection type
        // 1 makes it a three-wire test with the flat tolerance of 2 ohm.
        if (threeWire)
            AddResistanceTest(100, ch, 0, 1, 1000, 1000, 500).WithTestWaitTime(GetTestWaitTime(100));
        AddRTDTemperatureTest(40, ch, 0);
        AddRTDTemperatureTest(40, ch, 3);
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TTavrenRTDTestModule::PrepareISO17025Check()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddRTDISO17025AIDCTest(rate, ch, range, ThermoFraction, true, true);
}

void TTavrenRTDTestModule::PrepareSRCheck()
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
                AddAITest(range, rate, ch, ThermoFraction).WithTestBoardMode(instruments::tbmAI_RTD);
                AddNoiseFloorTest(range, rate, ch).WithTestBoardMode(instruments::tbmAI_RTD);
                AddRTDLinearityTest(rate, ch, range);
            }
}

void TTavrenRTDTestModule::ApplyAdjustment(TTavrenRTDCalib& ASet) const
{
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            // When no gain can be computed, the test is skipped and the cell keeps its earlier
            // value. Gains in this set are stored whole, without subtracting 1.
            if (!TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex()))
                continue;
            // The module keeps the 1 V range in the second cell of the channel.
            TavrenCell(TavrenCell(ASet.VoltageGain, ai->ModuleChIndex(), "VoltageGain"), ai->RangeIndex() == 0 ? 1 : 0,
                       "VoltageGain range") = static_cast<float>(ai->MeasGroup().CalculateGain(false));
        } else if (const auto* resistance = FinishedTavrenTest<procedure::TResistanceTest>(single)) {
            if (!TavrenPairComputableOrLogged(resistance->MeasGroup(), resistance->ModuleChIndex(), resistance->RangeIndex()))
                continue;
            // Resistance cells follow the range index directly; only the voltage cells above are
            // swapped.
            TavrenCell(TavrenCell(ASet.ResistanceGain, resistance->ModuleChIndex(), "ResistanceGain"),
                       resistance->RangeIndex(), "ResistanceGain range") =
                static_cast<float>(resistance->MeasGroup().CalculateGain(false));
        }
    }
}

void TTavrenRTDTestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenRTDCalib>(*this);
}

void TTavrenRTDTestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

// ---- RTD_HS

TTavrenRTD_HSTestModule::TTavrenRTD_HSTestModule(devices::TUnitUnderTest* AUUT) : TFastRTDModule(AUUT)
{
    // Refills the lists with this class's version, since the base constructors could not reach it.
    // The plans call FillAISampleratesList again because the rates depend on the calibration step.
    TTavrenRTD_HSTestModule::FillAISampleratesList();
    TTavrenRTD_HSTestModule::FillNoiseFloorSampleratesList();
}

QString TTavrenRTD_HSTestModule::ClassName() const { return QStringLiteral("TTavrenRTD_HSTestModule"); }
double TTavrenRTD_HSTestModule::GetMaxAIGainDrift() const { return 0; }
double TTavrenRTD_HSTestModule::GetMaxAIOffsetDrift(std::int32_t) const { return 0; }
// Names the RTD version explicitly, so the channels are built from the set's AI channel count with
// the limit of 16 and a factor of 1 in every step.
void TTavrenRTD_HSTestModule::InitModuleChannels() { TTavrenRTDTestModule::InitModuleChannels(); }

procedure::TResistanceAdjustTest& TTavrenRTD_HSTestModule::AddResistanceAdjustTest(
    std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t ARangeIndex, std::int32_t AConnection,
    double AMinimum, double AMaximum, double AStep)
{
    // The last argument leaves out the ADC resolution for the uncertainty, matching the false that
    // PrepareAdjustment passes to the shared plan.
    return AddFastRTDResistanceAdjustTest(ASampleRate, AChannel, ARangeIndex, AConnection, AMinimum, AMaximum, AStep,
                                          false);
}

procedure::TTemperatureTest& TTavrenRTD_HSTestModule::AddRTDTemperatureTest(std::int32_t ASampleRate,
                                                                            std::int32_t AChannel,
                                                                            std::int32_t ARangeIndex)
{
    return AddPTTemperatureTest(ASampleRate, AChannel, ARangeIndex, 0.02, SupportsLPFilter() ? 1 : 0,
                                GetTestWaitTime(ASampleRate), true);
}

void TTavrenRTD_HSTestModule::PrepareAdjustment() { AddFastRTDAdjustmentPlan(QStringLiteral("1.0"), false); }

void TTavrenRTD_HSTestModule::PrepareCheck()
{
    AddFastRTDCheckPlan(QStringLiteral("1.2"), SupportsLPFilter() ? 1 : 0, true);
}

void TTavrenRTD_HSTestModule::ApplyAdjustment(TTavrenRTD_HSCalib& ASet) const { ApplyFastRTDAdjustment(ASet); }

void TTavrenRTD_HSTestModule::AdjustModule()
{
    AdjustTavrenCoefficientSet<TTavrenRTD_HSCalib>(*this);
}

// ---- The fast RTD module's steps of both families

double TTavrenRTDTestModule::FastRTDExcitationCurrent(std::int32_t ARangeIndex)
{
    if (ARangeIndex < 0 || ARangeIndex > 1)
        throw core::Exception(QStringLiteral("Undefined excitation current range"));
    return RTD_HSExcitationCurrent[ARangeIndex];
}

std::int32_t TTavrenRTDTestModule::FastRTDTestWaitTime(std::int32_t ASampleRate)
{
    const std::int32_t wait = TavrenRateWaitTime(ASampleRate);
    // Below 1000 the usual wait is halved. A TavrenRateWaitTime of 3000 would become 1500 at rate
    // 100 and stay 3000 at rate 1000.
    return ASampleRate < 1000 ? static_cast<std::int32_t>(core::Round(wait / 2.0)) : wait;
}

void TTavrenRTDTestModule::GetFastRTDAITolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.02;
    // The factor doubles on the small range: 1e-4 V on the 1 V range and 2e-5 V on the 0.1 V
    // range. Other indexes give 0.
    if (ARangeIndex == 0)
        AAbsolute = GetRange(0) * 1e-4;
    else if (ARangeIndex == 1)
        AAbsolute = GetRange(1) * 2e-4;
    else
        AAbsolute = 0;
}

void TTavrenRTDTestModule::GetFastRTDNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                             double& ATypical, double& AMaxError)
{
    AMaxError = 4.0;
    // Only index 1 has its own table; every other index uses the second one. At rate 1000 that is
    // 98 for range 1 and 110 for range 0.
    ATypical = ARangeIndex == 1 ? TavrenTypicalAt(RTD_HSNoiseFloorRange1, ASampleRate) : TavrenTypicalAt(RTD_HSNoiseFloorOther, ASampleRate);
}

void TTavrenRTDTestModule::FillFastRTDAIRates()
{
    // The result depends on the step at the time of the call, so a list filled for one step is
    // stale in the other.
    if (CalibrationStep() == procedure::csAdjustment)
        FillTavrenRates(FAISamplerates, RTD_HSAdjustmentRates);
    else
        FillTavrenRates(FAISamplerates, RTD_HSCheckRates);
}

void TTavrenRTDTestModule::FillFastRTDNoiseFloorRates() { FillTavrenRates(FNoiseFloorSamplerates, RTD_HSCheckRates); }

void TTavrenRTDTestModule::SetFastRTDAdjustmentGain(procedure::TSingleTest& ATest)
{
    // A much wider window than the 0.98 to 1.02 of the slower RTD module. TResistanceAdjustTest is
    // a TResistanceTest, so the second cast covers it too.
    if (auto* ai = dynamic_cast<procedure::TAITest*>(&ATest))
        ai->SetExpectedAdjustmentGain(0.7f, 1.3f);
    else if (auto* resistance = dynamic_cast<procedure::TResistanceTest*>(&ATest))
        resistance->SetExpectedAdjustmentGain(0.7f, 1.3f);
}

procedure::TResistanceAdjustTest& TTavrenRTDTestModule::AddFastRTDResistanceAdjustTest(
    std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t ARangeIndex, std::int32_t AConnection,
    double AMinimum, double AMaximum, double AStep, bool AWithResolution)
{
    auto& test = AddTest(std::make_unique<procedure::TResistanceAdjustTest>());
    // Set before FillResistanceTest, which does not touch the wait time.
    test.WithTestWaitTime(2000);
    FillResistanceTest(test, ASampleRate, AChannel, ARangeIndex, AConnection, AMinimum, AMaximum, AStep, AWithResolution);
    return test;
}

void TTavrenRTDTestModule::AddFastRTDAdjustmentPlan(const QString& AVersion, bool AResistanceResolution)
{
    SetProcedureVersion(AVersion);
    // Must run before the loops, since the list may still hold the rates of the check.
    FillAISampleratesList();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                // Applies 90 percent of full scale, 0.9 V and 0.09 V, and lets only range 0 run in
                // a group. Passing false for ASettle turns the filter on where it is supported and
                // sets the wait to 0, so the explicit wait of 2000 has to follow this call.
                procedure::TAITest& test = AddRTDAITest(rate, ch, range, 0.9, false, range == 0);
                test.WithTestWaitTime(2000);
                test.WithShortType(instruments::stAIRTD);
            }
            // The extra point at 0 joins the two points at 100 and 900 ohm. ApplyFastRTDAdjustment
            // takes the offset from it, so without it there would be no offset for this range and
            // rate group.
            AddFastRTDResistanceAdjustTest(rate, ch, 0, 0, 100, 900, 800, AResistanceResolution).AddMeasurement(0);
            AddFastRTDResistanceAdjustTest(rate, ch, 1, 0, 1000, 9000, 8000, AResistanceResolution).AddMeasurement(0);
        }
}

void TTavrenRTDTestModule::AddFastRTDCheckPlan(const QString& AVersion, std::int32_t ATemperatureLPFilter,
                                               bool ATemperatureResolution)
{
    SetProcedureVersion(AVersion);
    FillAISampleratesList();
    const bool threeWire = SupportsThreeWireCheck();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (const std::int32_t rate : FAISamplerates) {
            // Computed per rate and set on each test after it is added, which replaces the 0 that
            // AddRTDAITest sets when called without settling.
            const std::int32_t wait = GetTestWaitTime(rate);
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                procedure::TAITest& test = AddRTDAITest(rate, ch, range, ThermoFraction, false, range == 0);
                test.WithTestWaitTime(wait);
                test.WithShortType(instruments::stAIRTD);
            }
            AddResistanceTest(rate, ch, 0, 0, 0, 1000, 200).WithTestWaitTime(wait);
            AddResistanceTest(rate, ch, 1, 0, 0, 10000, 2000).WithTestWaitTime(wait);
            if (threeWire) {
                // Single points at full range, 1000 and 10000 ohm, because minimum and maximum are
                // equal. They bring the total for four rates to 40 tests per channel, noise floor
                // tests included, against 32 without the three-wire check.
                AddResistanceTest(rate, ch, 0, 1, 1000, 1000, 500).WithTestWaitTime(wait);
                AddResistanceTest(rate, ch, 1, 1, 10000, 10000, 5000).WithTestWaitTime(wait);
            }
            // The index 3 selects PT1000 in AddPTTemperatureTest and 0 selects PT100; they are not
            // indexes from the loop over GetRangeCount().
            for (const std::int32_t ptRange : {0, 3})
                AddPTTemperatureTest(rate, ch, ptRange, 0.02, ATemperatureLPFilter, wait, ATemperatureResolution);
        }
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddNoiseFloorTest(range, rate, ch).WithTestWaitTime(GetTestWaitTime(rate));
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TTavrenRTDTestModule::AddFastRTDSRCheckPlan()
{
    FillAISampleratesList();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                AddRTDLinearityTest(rate, ch, range).AllowGroupTests = range == 0;
                // The loop's range index picks the sensor: range 0 sweeps as PT100 and range 1 as
                // PT1000. The step is 10 degrees and the filter stays off, as in the resistance
                // sweep below.
                AddSweepTemperatureTest(rate, ch, range, 10, 0);
                AddSweepResistanceTest(rate, ch, range, 0);
            }
}

// Writes the results into the set for both module families and reports whether anything was
// stored. The coefficients are kept per channel, rate group and range, and the group comes from
// the set type's own GetSRGroupIdx, so it follows the layout of the set and not a rule of this
// class.
bool TTavrenRTDTestModule::ApplyFastRTDAdjustment(velmora::ethercat::calibration::TPelmirRTD_HSCalib& ASet) const
{
    using velmora::ethercat::calibration::TPelmirRTD_HSCalib;
    bool stored = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            if (!TavrenPairComputableOrLogged(ai->MeasGroup(), ai->ModuleChIndex(), ai->RangeIndex()))
                continue;
            StoreTavrenGroupedGainAndOffset(ASet.VoltageGain, ASet.VoltageOffset,
                                            TPelmirRTD_HSCalib::GetSRGroupIdx(ai->SampleRate()), *ai);
            stored = true;
        } else if (const auto* resistance = FinishedTavrenTest<procedure::TResistanceAdjustTest>(single)) {
            const std::int32_t group = TPelmirRTD_HSCalib::GetSRGroupIdx(resistance->SampleRate());
            const std::int32_t ch = resistance->ModuleChIndex();
            const std::int32_t range = resistance->RangeIndex();
            // The extra true marks the variant with the zero point. If the check fails, neither
            // offset nor gain is written, so the two stay a matching pair from the same run.
            if (!TavrenPairComputableOrLogged(resistance->MeasGroup(), ch, range, true))
                continue;
            // The offset from the zero point alone, the gain from the two points without it.
            TavrenCell(TavrenCell(TavrenCell(ASet.ResistanceOffset, ch, "ResistanceOffset"), group, "ResistanceOffset group"),
                       range, "ResistanceOffset range") = static_cast<float>(resistance->MeasGroup().CalculateRTD_HSOffset(range));
            TavrenCell(TavrenCell(TavrenCell(ASet.ResistanceGain, ch, "ResistanceGain"), group, "ResistanceGain group"), range,
                       "ResistanceGain range") = static_cast<float>(resistance->MeasGroup().CalculateGain(true));
            stored = true;
        }
    }
    return stored;
}

} // namespace velmora::families::ethercat
