// The rack family's thermocouple and RTD modules: their constant tables, plans and write-back.
#include "families/ethercat/PelmirThermoModules.h"

#include "families/ethercat/PelmirTestModule.h"
#include "families/ethercat/TavrenCoefficientSets.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "ethercat/calibration/RtdCalib.h"
#include "ethercat/calibration/ThermocoupleCalib.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/SensorScalingUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;

namespace {

// Plans the tests of the rack thermocouple and RTD modules and stores their adjustment results.
// The Prepare methods queue tests from the rate lists, the channel count and the tables below, so
// lists and channels must be ready before a plan is made. After the run, ApplyAdjustment copies
// the gains of finished tests into the cells of a coefficient set. AdjustModule wraps this in
// StorePelmirAdjustment, which reads the set from the module first and writes it back only when
// ApplyAdjustment reports that it stored something.
constexpr double RackThermoCheckFraction = 0.98;
constexpr double RackThermoMaxAmplitude = 0.3; // the thermocouple connector's limit, V

// ---- TH
constexpr std::int32_t RackTHAdjustmentRate = 50;
// The check plan measures temperature at this one rate, once per channel.
constexpr std::int32_t RackTHTemperatureRate = 100;
constexpr double RackTHNoiseShortfall = 6.0;
// The first index is the range and each pair is a rate with its typical value: range 1 at 50 S/s
// gives 100.
constexpr TTavrenRatePoint RackTHNoiseFloor[2][3] = {{{10, 115}, {50, 106}, {100, 106}}, {{10, 110}, {50, 100}, {100, 100}}};
constexpr TTavrenTemperaturePoint RackTHTemperaturePoints[] = {{-150, 0.986}, {0, 0.758}, {100, 0.732}, {390, 0.728}};

// ---- TH_HS
constexpr TTavrenTemperaturePoint RackTH_HSTemperaturePoints[] = {{-150, 0.8526}, {0, 0.679}, {100, 0.659}, {390, 0.644}};

// ---- TH_HV4: one 0.1 V range, type K.
constexpr double RackTH_HVRange = 0.1;
// Each rate here falls into a group of its own in GetSRGroupIdx (20 in group 0, 200 in 1, 2000 in
// 2, 20000 in 3), so an adjustment fills every gain group once per channel.
constexpr std::int32_t RackTH_HVAdjustmentRates[] = {20, 200, 2000, 20000};
// These rates land in the same four groups as the adjustment rates: 10 uses group 0 like 20, and
// 10000 uses group 3 like 20000.
constexpr std::int32_t RackTH_HVCheckRates[] = {10, 100, 1000, 10000};
constexpr std::int32_t RackTH_HVGroupBounds[] = {20, 200, 2000}; // the last group takes every higher rate
// Keyed by the adjustment rates; ExpectedGain looks for an exact match, so a new adjustment rate
// needs a row here as well.
constexpr TTavrenRatePoint RackTH_HVExpectedGains[] = {{20, 1.025}, {200, 1.034}, {2000, 1.045}, {20000, 1.06}};
constexpr double RackTH_HVGainHalfWindow = 0.1;
constexpr TTavrenTemperaturePoint RackTH_HVTemperaturePoints[] = {{-150, 0.8375}, {0, 0.6774}, {100, 0.68911},
                                                             {400, 0.7433}, {700, 0.8061}, {1300, 1.0284}};
constexpr double RackTH_HVSweepOffsetError = 0.007; // mV
constexpr double RackTH_HVSweepGainError = 0.02;    // %
constexpr double RackTH_HVSweepFirstStep = 1e-9;    // the difference step at the lowest point
// Both ends are included in the sweep, which makes 1501 points at one degree apart.
constexpr std::int32_t RackTH_HVSweepFrom = -200;
constexpr std::int32_t RackTH_HVSweepTo = 1300;
// Group 3 takes the rates above 2000 S/s, which in the adjustment plan is 20000 S/s alone.
constexpr std::int32_t RackTH_HVStoredPT1000Group = 3;

// ---- RTD and its variants
constexpr std::int32_t RackRTDAIRates[] = {10, 50, 100};
constexpr double RackRTDNoiseFloor[] = {107, 101}; // dB at every rate, by range
constexpr double RackRTDNoiseShortfall = 3.0;
constexpr instruments::TFlukeSubType RackRTDCalibrators[] = {instruments::fst5502};
constexpr instruments::TFlukeSubType RackRTDVariantCalibrators[] = {instruments::fst5520, instruments::fst5522,
                                                                instruments::fst5502, instruments::fst5530,
                                                                instruments::fst5540, instruments::fst5550,
                                                                instruments::fst5560};

constexpr std::int32_t RackRTDpAIRates[] = {10, 20, 40, 50, 100};
constexpr std::int32_t RackRTDpNoiseFloorRates[] = {20, 100};
// Each row pairs a rate with its typical value, by range. The rates must match
// RackRTDpNoiseFloorRates, because the noise tests are planned from that list and looked up here.
constexpr TTavrenRatePoint RackRTDpNoiseFloor[2][2] = {{{20, 113}, {100, 107}}, {{20, 106}, {100, 100}}};
constexpr double RackRTDpAbsTolerance[] = {0.00011, 0.00002};
// The number of entries here is the resistance range count, and it also bounds the index into the
// gain, current and point tables below. A range added here needs an entry in each of them.
constexpr double RackRTDpResistanceRanges[] = {100, 1000, 10000};
constexpr double RackRTDpADCGain[] = {2, 2, 8};
constexpr double RackRTDpExcitationCurrent[] = {2e-3, 2e-3, 4e-3}; // A
constexpr std::int32_t RackRTDpAdjustmentRate = 40;
// Two points per range, at 1 % and 80 % of full scale: 1 and 80 Ohm in the 100 Ohm range.
constexpr double RackRTDpAdjustmentPoints[3][2] = {{1, 80}, {10, 800}, {100, 8000}};
// The check adds a middle point at 50 % of full scale to the two adjustment points.
constexpr double RackRTDpCheckPoints[3][3] = {{1, 50, 80}, {10, 500, 800}, {100, 5000, 8000}};
// Takes the place of the last row above at 100 S/s, where the highest point is then 4000 Ohm
// instead of 8000 Ohm.
constexpr double RackRTDpCheckPointsRange2At100[] = {100, 2500, 4000};
constexpr std::int32_t RackRTDpTemperatureRate = 40;


// The standard wait time of a rate: round(2000 / rate x AFactor) ms.
std::int32_t RackPelmirRateWait(std::int32_t ASampleRate, double AFactor)
{
    // A rate of 0 or below gives 0 ms instead of a division by zero. At 100 S/s a factor of 250
    // gives 2000 / 100 x 250 = 5000 ms.
    return ASampleRate > 0 ? static_cast<std::int32_t>(core::Round(2000.0 / ASampleRate * AFactor)) : 0;
}

// The thermocouple SR check plans ask this first and queue nothing when it is true.
bool RackPelmirUncalibratedSpecialCheck()
{
    return core::CalOptions().SpecialCheck() == core::scGainOverSamplerateUncalibrated;
}

// A thermocouple linearity test of the gain-over-rate plans: -A .. A, A = min(full scale, 0.3 V).
void RackAddTHLinearityTest(TTavrenTHTestModule& AModule, std::int32_t ASampleRate, std::int32_t AChannel,
                        std::int32_t ARangeIndex, std::int32_t AWait, double AStepDivider)
{
    // The module's list owns the test from here on; the reference is only used to finish setting
    // it up.
    auto& test = AModule.AddTest(std::make_unique<procedure::TAITest>());
    test.WithLPFilter(0);
    test.WithBivane(false, false);
    test.WithTestWaitTime(AWait);
    test.SetModuleChIndex(AChannel);
    test.UseTHConnector = true;
    test.NeedsAdditionalCompensation = false;
    double relative = 0;
    double absolute = 0;
    // The tolerance is asked for the range itself, not for the amplitude that may be cut down
    // below.
    AModule.GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    // A 1 V full scale would be cut to 0.3 V, and a step divider of 10 then gives 0.03 V steps
    // from -0.3 V to 0.3 V.
    const double amplitude = std::min(AModule.GetRange(ARangeIndex), RackThermoMaxAmplitude);
    test.InitLinearityTest(ARangeIndex, AModule.GetRangeName(ARangeIndex), ASampleRate, relative, absolute, -amplitude,
                           amplitude, amplitude / AStepDivider, QStringLiteral("V"));
}

// A type T sweep of the gain-over-rate plans: every AStep degrees from -200 to 400 °C.
void RackAddTypeTSweep(TTavrenTestModule& AModule, std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t AWait,
                   std::int32_t AStep)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TTemperatureTest>());
    test.WithRange(QStringLiteral("Type T"));
    test.WithSampleRate(ASampleRate);
    test.WithLPFilter(0);
    test.WithTestWaitTime(AWait);
    test.SetModuleChIndex(AChannel);
    test.ScalingType = instruments::sstTypeT;
    // The span of 600 degrees is a multiple of the steps in use, so 400 °C is always reached: a
    // step of 1 gives 601 points and a step of 10 gives 61.
    for (std::int32_t t = -200; t <= 400; t += AStep)
        test.AddMeasPoint(t, 1.0, 0.02);
}

} // namespace

// ---- TH

TPelmirTHTestModule::TPelmirTHTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTHTestModule(AUUT)
{
    SetSkipPassInitialization(true);
}

QString TPelmirTHTestModule::ClassName() const { return QStringLiteral("TPelmirTHTestModule"); }

void TPelmirTHTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                     double& ATypical, double& AMaxError) const
{
    AMaxError = RackTHNoiseShortfall;
    // The index is checked before the table is read; a range other than 0 or 1 gets 999 instead of
    // a table value.
    ATypical = ARangeIndex >= 0 && ARangeIndex < 2 ? TavrenTypicalAt(RackTHNoiseFloor[ARangeIndex], ASampleRate) : 999;
}

procedure::TTemperatureTest& TPelmirTHTestModule::AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel)
{
    return AddTypeTTemperatureTest(ASampleRate, AChannel, RackTHTemperaturePoints, std::nullopt);
}

void TPelmirTHTestModule::PrepareAdjustment() { AddTHAdjustmentPlan(QStringLiteral("1.1"), RackTHAdjustmentRate); }

void TPelmirTHTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.6"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // For each range the AI tests at all rates come first, then the noise-floor tests at their
        // own rates.
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            for (const std::int32_t rate : FAISamplerates)
                AddAICheckTest(rate, ch, range, RackThermoCheckFraction);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                AddNoiseFloorTest(range, rate, ch);
        }
        // Sits outside the range loop, so a channel gets one temperature test however many ranges
        // it has.
        AddTemperatureTest(RackTHTemperatureRate, ch);
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TPelmirTHTestModule::PrepareSRCheck()
{
    if (RackPelmirUncalibratedSpecialCheck())
        return;
    // The linearity tests of all channels are queued before the first temperature sweep, which is
    // why the channels and rates are looped over a second time below.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                RackAddTHLinearityTest(*this, rate, ch, range, TavrenRateWaitTime(rate), 10);
    // A step of one degree here makes 601 points for each channel and rate.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            RackAddTypeTSweep(*this, rate, ch, TavrenRateWaitTime(rate), 1);
}

bool TPelmirTHTestModule::ApplyAdjustment(calib::TPelmirTHCalib& ASet) const { return StoreTHAdjustment(ASet); }

void TPelmirTHTestModule::AdjustModule()
{
    // The callback runs between the read and the write. PelmirCalibAs throws when the set is of
    // another module type, so a wrong set ends the adjustment with nothing written.
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirTHCalib>(ASet, SerialNumber()));
    });
}

void TPelmirTHTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- TH_HS

TPelmirTH_HSTestModule::TPelmirTH_HSTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTH_HSTestModule(AUUT) {}

QString TPelmirTH_HSTestModule::ClassName() const { return QStringLiteral("TPelmirTH_HSTestModule"); }

procedure::TTemperatureTest& TPelmirTH_HSTestModule::AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel)
{
    return AddTypeTTemperatureTest(ASampleRate, AChannel, RackTH_HSTemperaturePoints, std::nullopt);
}

void TPelmirTH_HSTestModule::PrepareCheck() { AddTH_HSCheckPlan(QStringLiteral("1.4")); }

void TPelmirTH_HSTestModule::PrepareSRCheck()
{
    if (RackPelmirUncalibratedSpecialCheck())
        return;
    // Fills the list again, so that the loops run on the rates valid now and not on those of an
    // earlier fill.
    FillAISampleratesList();
    // The wait factor of 100 / 3 gives 667 ms at 100 S/s, and the divider of 20 halves the voltage
    // step used in the TH plan.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                RackAddTHLinearityTest(*this, rate, ch, range, RackPelmirRateWait(rate, 100.0 / 3), 20);
    // Every tenth degree only: 61 points per sweep against the 601 of the TH plan.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            RackAddTypeTSweep(*this, rate, ch, RackPelmirRateWait(rate, 100.0 / 3), 10);
}

bool TPelmirTH_HSTestModule::ApplyAdjustment(calib::TPelmirTH_HSCalib& ASet) const
{
    // The rack set's own arrays: the module ends holding these after the write.
    return StoreTH_HSAdjustment(ASet);
}

void TPelmirTH_HSTestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirTH_HSCalib>(ASet, SerialNumber()));
    });
}

void TPelmirTH_HSTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- TH_HV4

TPelmirTH_HV4TestModule::TPelmirTH_HV4TestModule(devices::TUnitUnderTest* AUUT)
    : TTavrenTHTestModule(AUUT),
      FScaling(std::make_unique<instruments::TSensorScaling>(instruments::sstTypeKInversePolynomial,
                                                             std::numeric_limits<double>::quiet_NaN()))
{
    SetSkipPassInitialization(true);
    // A first fill by the calibration step known at construction; PrepareModule fills the list
    // again once the real step is set.
    TPelmirTH_HV4TestModule::FillAISampleratesList();
}

// Deleting the object behind FScaling needs the complete TSensorScaling type, which this file
// includes.
TPelmirTH_HV4TestModule::~TPelmirTH_HV4TestModule() = default;

QString TPelmirTH_HV4TestModule::ClassName() const { return QStringLiteral("TPelmirTH_HV4TestModule"); }
bool TPelmirTH_HV4TestModule::NeedsChannelSRDiv() const { return false; }
std::int32_t TPelmirTH_HV4TestModule::GetRangeCount() const { return 1; }
// There is one range, so any index but 0 answers 0 V.
double TPelmirTH_HV4TestModule::GetRange(std::int32_t ARangeIndex) const { return ARangeIndex == 0 ? RackTH_HVRange : 0; }

void TPelmirTH_HV4TestModule::FillAISampleratesList()
{
    // The list depends on the calibration step, so it is out of date as soon as the step changes
    // and has to be filled again.
    if (CalibrationStep() == procedure::csAdjustment)
        FillTavrenRates(FAISamplerates, RackTH_HVAdjustmentRates);
    else
        FillTavrenRates(FAISamplerates, RackTH_HVCheckRates);
}

void TPelmirTH_HV4TestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // The step must be set before the lists are filled, because FillAISampleratesList picks its
    // rates by it. The base call comes last, so that it finds the lists of this step.
    SetCalibrationStep(ACalibrationStep);
    FillAISampleratesList();
    FillNoiseFloorSampleratesList();
    TTavrenTHTestModule::PrepareModule(ACalibrationStep);
}

std::int32_t TPelmirTH_HV4TestModule::GetSRGroupIdx(std::int32_t ASampleRate)
{
    // Counts the bounds that the rate exceeds, each bound belonging to the lower group: 200 S/s
    // gives group 1, 201 gives group 2, and anything above 2000 gives group 3.
    std::int32_t group = 0;
    for (const std::int32_t bound : RackTH_HVGroupBounds) {
        if (ASampleRate <= bound)
            return group;
        ++group;
    }
    return group;
}

double TPelmirTH_HV4TestModule::ExpectedGain(std::int32_t ASampleRate)
{
    // The value passes through float, so the centre of the gain window is the table value in
    // single precision.
    for (const TTavrenRatePoint& row : RackTH_HVExpectedGains)
        if (row.SampleRate == ASampleRate)
            return static_cast<float>(row.Typical);
    // A rate without a row, such as the check rate 10000, is expected to have a gain of 1.
    return 1.0;
}

void TPelmirTH_HV4TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // Only AI tests get a window here, and the base is not called. At 20 S/s the expected gain of
    // 1.025 gives limits of 0.925 and 1.125.
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        const double centre = ExpectedGain(test->SampleRate());
        test->SetExpectedAdjustmentGain(static_cast<float>(centre - RackTH_HVGainHalfWindow),
                                        static_cast<float>(centre + RackTH_HVGainHalfWindow));
    }
}

void TPelmirTH_HV4TestModule::InitModuleChannels() { BuildTHChannels(false, 0, 2); }

// Turns a voltage offset error and a gain error into one temperature error. The temperature
// becomes a type K voltage, the Seebeck coefficient at that voltage converts each error to
// degrees, and the two are combined. The limit therefore follows the curve instead of being one
// number for the whole span.
double TPelmirTH_HV4TestModule::CalcTCAbsoluteError(double ATemperature, double AVoltageOffsetError,
                                                    double AVoltageGainError, double AStep) const
{
    // Set on every call, so that the result does not depend on how the object behind FScaling was
    // left; the method is const but still changes that object.
    FScaling->SetScalingType(instruments::sstTypeKInversePolynomial);
    const double voltage = FScaling->GetScaledValue(ATemperature);
    // NaN means that no step was given, and the offset error then serves as the difference step,
    // which is 0.007 in the sweep.
    const double step = std::isnan(AStep) ? AVoltageOffsetError : AStep;
    const double seebeck = FScaling->GetSeebeckCoefficient(voltage, step);
    // Without a usable slope the errors cannot be expressed in degrees, so this ends the
    // preparation of the plan instead of returning a meaningless limit.
    if (std::isnan(seebeck) || seebeck == 0)
        throw core::Exception(QStringLiteral("Invalid temperature test point or voltage offset error is out of range"));
    return instruments::TSensorScaling::GetTotalRelError(
        instruments::TSensorScaling::GetTCOffsetError(AVoltageOffsetError, seebeck),
        instruments::TSensorScaling::GetGainError(voltage, AVoltageGainError, seebeck));
}

procedure::TTemperatureTest& TPelmirTH_HV4TestModule::AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel)
{
    auto& test = AddTest(std::make_unique<procedure::TTemperatureTest>());
    test.WithRange(QStringLiteral("Type K"));
    test.WithSampleRate(ASampleRate);
    test.SetModuleChIndex(AChannel);
    test.ScalingType = instruments::sstTypeK1C;
    AddTavrenTemperaturePoints(test, RackTH_HVTemperaturePoints, 0);
    return test;
}

void TPelmirTH_HV4TestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // Four rates with two tests each make eight tests per channel. As each rate has its own gain
    // group, no two tests of the same kind write the same cell in ApplyAdjustment.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            AddAIAdjustmentTest(rate, ch, 0, RackThermoCheckFraction);
            procedure::TPT1000AdjustTest& pt = AddPT1000AdjustTest(rate, ch);
            pt.PT1000AdjustTestType = procedure::ptaPelmirTHHV;
            pt.ScalingType = instruments::sstTypeK1C;
        }
}

void TPelmirTH_HV4TestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    // The check consists of temperature tests, one per channel and rate; voltage is not tested
    // separately here.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            AddTemperatureTest(rate, ch);
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TPelmirTH_HV4TestModule::PrepareSRCheck()
{
    if (RackPelmirUncalibratedSpecialCheck())
        return;
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates) {
            // One test holds the whole sweep of a channel and rate, so its 1501 points share one
            // rate and one wait time.
            auto& test = AddTest(std::make_unique<procedure::TTemperatureTest>());
            test.WithRange(QStringLiteral("Type K"));
            test.WithSampleRate(rate);
            test.WithTestWaitTime(TavrenRateWaitTime(rate));
            test.SetModuleChIndex(ch);
            test.ScalingType = instruments::sstTypeK1C;
            for (std::int32_t t = RackTH_HVSweepFrom; t <= RackTH_HVSweepTo; ++t) {
                // The lowest point sits at the end of the characteristic: a tiny difference step.
                const double error =
                    t == RackTH_HVSweepFrom
                        ? CalcTCAbsoluteError(t, RackTH_HVSweepOffsetError, RackTH_HVSweepGainError, RackTH_HVSweepFirstStep)
                        : CalcTCAbsoluteError(t, RackTH_HVSweepOffsetError, RackTH_HVSweepGainError);
                // A tolerance of zero or NaN would leave the point without a usable limit, so the
                // plan stops with an exception here.
                if (std::isnan(error) || error == 0)
                    throw core::Exception(QStringLiteral("Absolute tolerance for a temperature test is not valid or defined"));
                // The calculated error becomes the absolute tolerance of this one point, with no
                // relative part added.
                test.AddMeasPoint(t, error, 0);
            }
        }
}

bool TPelmirTH_HV4TestModule::ApplyAdjustment(calib::TPelmirTH_HVCalib& ASet) const
{
    bool stored = false;
    bool otherPT1000Groups = false;
    // A test of another kind or one that did not finish matches neither branch, and its cell keeps
    // the value read from the module.
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            // The first index is the channel and the second the rate group, so a test at 2000 S/s
            // fills group 2 of its channel.
            TavrenCell(TavrenCell(ASet.VoltageGain, ai->ModuleChIndex(), "VoltageGain"), GetSRGroupIdx(ai->SampleRate()),
                       "VoltageGain group") = static_cast<float>(ai->MeasGroup().CalculateGain(false));
            stored = true;
        } else if (const auto* pt = FinishedTavrenTest<procedure::TPT1000AdjustTest>(single)) {
            // The gain goes into the set for every group, although the module keeps only group 3;
            // the flag records that others were measured.
            const std::int32_t group = GetSRGroupIdx(pt->SampleRate());
            TavrenCell(TavrenCell(ASet.PT1000Gain, pt->ModuleChIndex(), "PT1000Gain"), group, "PT1000Gain group") =
                static_cast<float>(pt->CalculatePT1000Gain());
            otherPT1000Groups = otherPT1000Groups || group != RackTH_HVStoredPT1000Group;
            stored = true;
        }
    }
    // Checked after the loop, so the warning appears once per adjustment and not once per test.
    // The normal plan measures three other groups, so a finished run logs it.
    if (otherPT1000Groups)
        LogTavrenModuleWarning(*this, QStringLiteral("AdjustModule"),
                               QStringLiteral("The module keeps one PT1000 gain per channel: only the gain measured at "
                                              "20000 S/s is stored"));
    return stored;
}

void TPelmirTH_HV4TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirTH_HVCalib>(ASet, SerialNumber()));
    });
}

void TPelmirTH_HV4TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- RTD

TPelmirRTDTestModule::TPelmirRTDTestModule(devices::TUnitUnderTest* AUUT) : TTavrenRTDTestModule(AUUT)
{
    // Fills the list with this class's rates; a derived class runs its own fill after this
    // constructor.
    TPelmirRTDTestModule::FillAISampleratesList();
}

QString TPelmirRTDTestModule::ClassName() const { return QStringLiteral("TPelmirRTDTestModule"); }
bool TPelmirRTDTestModule::SupportsLPFilter() const { return true; }

bool TPelmirRTDTestModule::SupportsThreeWireCheck() const
{
    const instruments::TSignalGenerator* calibrator = instruments::StandardExternalDevices().SigGen();
    // The null check comes first, so without a calibrator the answer is false and nothing is
    // called on it. Three-wire tests also need internal mode to be on.
    return calibrator != nullptr && calibrator->SupportsResistance3Wire() && core::CalOptions().InternalModeEnabled();
}

void TPelmirRTDTestModule::GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const
{
    // Replaces whatever the caller's list held; this class accepts a single calibrator type, while
    // the RTDp and RTD_HS classes take the longer list.
    AList.assign(std::begin(RackRTDCalibrators), std::end(RackRTDCalibrators));
}

void TPelmirRTDTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t, double& ATypical,
                                                      double& AMaxError) const
{
    AMaxError = RackRTDNoiseShortfall;
    // The rate plays no part here: range 0 is 107 and range 1 is 101 at any rate, and any other
    // index gives 999.
    ATypical = ARangeIndex >= 0 && ARangeIndex < 2 ? RackRTDNoiseFloor[ARangeIndex] : 999;
}

void TPelmirRTDTestModule::FillAISampleratesList() { FillTavrenRates(FAISamplerates, RackRTDAIRates); }

void TPelmirRTDTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddRTDAITest(100, ch, range, 0.9, range == 0, range == 0);
        // A step as wide as the span leaves just the two end points, 100 and 900 Ohm here and 1000
        // and 9000 Ohm for the next range.
        AddResistanceTest(40, ch, 0, 0, 100, 900, 800);
        AddResistanceTest(40, ch, 1, 0, 1000, 9000, 8000);
    }
}

void TPelmirRTDTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.3"));
    // Asked once while the plan is made, so every channel gets the same set of tests and a later
    // change of calibrator or option does not alter a plan already queued.
    const bool threeWire = SupportsThreeWireCheck();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            for (const std::int32_t rate : FAISamplerates)
                AddRTDAITest(rate, ch, range, RackThermoCheckFraction, range == 0, range == 0);
            // The board mode is set on the returned test, because the noise must be measured
            // through the RTD connection.
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                AddNoiseFloorTest(range, rate, ch).WithTestBoardMode(instruments::tbmAI_RTD);
        }
        for (const std::int32_t rate : FAISamplerates) {
            // From 0 to 1000 Ohm in steps of 500 gives three points; the next range uses the same
            // pattern at ten times the values.
            AddResistanceTest(rate, ch, 0, 0, 0, 1000, 500);
            AddResistanceTest(rate, ch, 1, 0, 0, 10000, 5000);
        }
        // Start and end are both 1000 Ohm, so this three-wire test has a single point, in range 0
        // and at 100 S/s only.
        if (threeWire)
            AddResistanceTest(100, ch, 0, 1, 1000, 1000, 500);
        AddRTDTemperatureTest(40, ch, 0);
        AddRTDTemperatureTest(40, ch, 3);
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TPelmirRTDTestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddRTDISO17025AIDCTest(rate, ch, range, RackThermoCheckFraction, range == 0, range == 0);
}

void TPelmirRTDTestModule::PrepareSRCheck()
{
    // Queues five tests for each combination of channel, rate and range, keeping those of one
    // combination together. This plan does not ask for the uncalibrated special check.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                AddAITest(range, rate, ch, RackThermoCheckFraction).WithTestBoardMode(instruments::tbmAI_RTD);
                AddNoiseFloorTest(range, rate, ch).WithTestBoardMode(instruments::tbmAI_RTD);
                AddRTDLinearityTest(rate, ch, range);
                AddSweepTemperatureTest(rate, ch, range, 50, 1);
                AddSweepResistanceTest(rate, ch, range, 1);
            }
}

// Copies the gains of finished tests into the set. The voltage gains are stored with the two
// ranges swapped, range 0 in cell 1 and range 1 in cell 0, while the resistance gains keep their
// range index. Cells without a finished test keep what the module held.
bool TPelmirRTDTestModule::ApplyAdjustment(calib::TPelmirRTDCalib& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            // The module keeps the 1 V range in the second cell of the channel.
            TavrenCell(TavrenCell(ASet.VoltageGain, ai->ModuleChIndex(), "VoltageGain"), ai->RangeIndex() == 0 ? 1 : 0,
                       "VoltageGain range") = static_cast<float>(ai->MeasGroup().CalculateGain(false));
            stored = true;
        } else if (const auto* resistance = FinishedTavrenTest<procedure::TResistanceTest>(single)) {
            TavrenCell(TavrenCell(ASet.ResistanceGain, resistance->ModuleChIndex(), "ResistanceGain"),
                       resistance->RangeIndex(), "ResistanceGain range") =
                static_cast<float>(resistance->MeasGroup().CalculateGain(false));
            stored = true;
        }
    }
    return stored;
}

void TPelmirRTDTestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirRTDCalib>(ASet, SerialNumber()));
    });
}

void TPelmirRTDTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- RTDp

TPelmirRTDpTestModule::TPelmirRTDpTestModule(devices::TUnitUnderTest* AUUT) : TPelmirRTDTestModule(AUUT)
{
    // The base constructor has already run its own class's fill, since virtual calls do not reach
    // this class from there. These calls set the lists up for this class.
    TPelmirRTDpTestModule::FillAISampleratesList();
    TPelmirRTDpTestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirRTDpTestModule::ClassName() const { return QStringLiteral("TPelmirRTDpTestModule"); }
bool TPelmirRTDpTestModule::SupportsLPFilter() const { return false; }
std::int32_t TPelmirRTDpTestModule::GetResistanceRangeCount() const
{
    // Taken from the table, so the loops and index checks follow when a range is added.
    return static_cast<std::int32_t>(std::size(RackRTDpResistanceRanges));
}

void TPelmirRTDpTestModule::GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const
{
    AList.assign(std::begin(RackRTDVariantCalibrators), std::end(RackRTDVariantCalibrators));
}

void TPelmirRTDpTestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                           double& AAbsolute) const
{
    ARelative = 0.02;
    // The absolute part depends on the range and is 0 for an unknown one, while the relative part
    // is the same for both ranges.
    AAbsolute = ARangeIndex >= 0 && ARangeIndex < 2 ? RackRTDpAbsTolerance[ARangeIndex] : 0;
}

void TPelmirRTDpTestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    TPelmirRTDTestModule::GetNoiseFloorSpecification(ARangeIndex, ASampleRate, ATypical, AMaxError);
    // Both outputs are set again after the base call, because here the typical value depends on
    // the rate too: range 0 gives 113 at 20 S/s and 107 at 100 S/s.
    AMaxError = RackRTDNoiseShortfall;
    ATypical = ARangeIndex >= 0 && ARangeIndex < 2 ? TavrenTypicalAt(RackRTDpNoiseFloor[ARangeIndex], ASampleRate) : 999;
}

void TPelmirRTDpTestModule::FillAISampleratesList()
{
    TPelmirRTDTestModule::FillAISampleratesList();
    FillTavrenRates(FAISamplerates, RackRTDpAIRates);
}

void TPelmirRTDpTestModule::FillNoiseFloorSampleratesList()
{
    TPelmirRTDTestModule::FillNoiseFloorSampleratesList();
    FillTavrenRates(FNoiseFloorSamplerates, RackRTDpNoiseFloorRates);
}

double TPelmirRTDpTestModule::GetADCGain(std::int32_t ARangeIndex) const
{
    // A bad index throws here and in GetExcitationCurrent, whereas GetResistanceRange answers it
    // with 0.
    if (ARangeIndex < 0 || ARangeIndex >= GetResistanceRangeCount())
        throw core::Exception(QStringLiteral("Undefined ADC gain range"));
    return RackRTDpADCGain[ARangeIndex];
}

double TPelmirRTDpTestModule::GetExcitationCurrent(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= GetResistanceRangeCount())
        throw core::Exception(QStringLiteral("Undefined excitation current range"));
    return RackRTDpExcitationCurrent[ARangeIndex];
}

double TPelmirRTDpTestModule::GetResistanceRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < GetResistanceRangeCount() ? RackRTDpResistanceRanges[ARangeIndex] : 0;
}

void TPelmirRTDpTestModule::GetResistanceTolerance(std::int32_t ARangeIndex, bool, double& ARelative,
                                                   double& AAbsolute) const
{
    ARelative = 0.02;
    // One ten-thousandth of full scale: 0.01 Ohm in the 100 Ohm range and 1 Ohm in the 10000 Ohm
    // range. The three-wire flag does not change it.
    AAbsolute = GetResistanceRange(ARangeIndex) * 1e-4;
}

procedure::TACExcitationCheckTest& TPelmirRTDpTestModule::AddACExcitationCheckTest(std::int32_t AChannel)
{
    auto& test = AddTest(std::make_unique<procedure::TACExcitationCheckTest>());
    test.MeasurementIdx = 1;
    test.InitAbsRelTest(5.2, 5, 0);
    test.SetModuleChIndex(AChannel);
    return test;
}

procedure::TResistanceTest& TPelmirRTDpTestModule::AddRTDpResistanceTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                                         std::int32_t ARangeIndex, std::int32_t AConnection,
                                                                         const std::vector<double>& APoints)
{
    auto& test = AddTest(std::make_unique<procedure::TResistanceTest>());
    test.SetModuleChIndex(AChannel);
    test.WithConnectionTypeIdx(AConnection);
    // Connection type 1 is the three-wire one, so the flag follows from the argument and the two
    // cannot disagree.
    test.WithThreeWireCheck(AConnection == 1);
    test.WithMeasurementType(1);
    test.WithLPFilter(0);
    // The ADC resolution differs by resistance range, so the uncertainty calculation is given the
    // one of this range.
    test.UncertaintyCalcHelper().SetUncertProperties(GetResistanceADCResolution(ARangeIndex));
    double relative = 0;
    double absolute = 0;
    GetResistanceTolerance(ARangeIndex, test.ThreeWireCheck(), relative, absolute);
    // The points are resistances: the group's unit is the ohm, as for every other resistance test.
    test.InitEmptyAITest(ARangeIndex, QString::number(GetResistanceRange(ARangeIndex)) + QStringLiteral(" Ohm"), ASampleRate,
                         relative, absolute, QStringLiteral("Ohm"));
    // The points go in last, since InitEmptyAITest sets the range, rate, tolerances and unit of a
    // test that has no points yet.
    test.AddMeasurements(APoints);
    return test;
}

void TPelmirRTDpTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddRTDAITest(RackRTDpAdjustmentRate, ch, range, 0.9, range == 0, range == 0).WithTestWaitTime(10000);
        // The wait of 12500 ms equals what the check plan calculates at this rate: 2000 / 40 x
        // 250.
        for (std::int32_t range = 0; range < GetResistanceRangeCount(); ++range)
            AddRTDpResistanceTest(RackRTDpAdjustmentRate, ch, range, 0,
                                  {RackRTDpAdjustmentPoints[range][0], RackRTDpAdjustmentPoints[range][1]})
                .WithTestWaitTime(12500);
    }
}

void TPelmirRTDpTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // The noise-floor tests of a channel come before its other tests and wait twice the
        // standard time of their rate.
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                AddNoiseFloorTest(range, rate, ch)
                    .WithTestWaitTime(2 * TavrenRateWaitTime(rate))
                    .WithTestBoardMode(instruments::tbmAI_RTD);
        for (const std::int32_t rate : FAISamplerates) {
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddRTDAITest(rate, ch, range, RackThermoCheckFraction, range == 0, range == 0)
                    .WithTestWaitTime(2 * TavrenRateWaitTime(rate));
            // The factor of 250 gives 50000 ms at 10 S/s and 5000 ms at 100 S/s, so the slow rates
            // take up most of the time of this plan.
            const std::int32_t resistanceWait = RackPelmirRateWait(rate, 250);
            for (std::int32_t range = 0; range < GetResistanceRangeCount(); ++range) {
                // Binds to one of the constant tables without copying it. Only range 2 at 100 S/s
                // takes the lower points; every other case uses its row of the general table.
                const double(&points)[3] = range == 2 && rate == 100 ? RackRTDpCheckPointsRange2At100 : RackRTDpCheckPoints[range];
                AddRTDpResistanceTest(rate, ch, range, 0, {points[0], points[1], points[2]}).WithTestWaitTime(resistanceWait);
            }
            // Repeats the resistance tests with AC excitation at each rate except 100 S/s, so the
            // lower range 2 points are not needed here. With five rates a channel gets 15 tests
            // without AC excitation and 12 with it.
            if (rate != 100)
                for (std::int32_t range = 0; range < GetResistanceRangeCount(); ++range) {
                    procedure::TResistanceTest& test = AddRTDpResistanceTest(
                        rate, ch, range, 0, {RackRTDpCheckPoints[range][0], RackRTDpCheckPoints[range][1], RackRTDpCheckPoints[range][2]});
                    test.WithSupportsACExcitation(true).WithACExcitationEnabled(true);
                    test.WithTestWaitTime(resistanceWait);
                }
        }
        AddRTDTemperatureTest(RackRTDpTemperatureRate, ch, 0).WithTestWaitTime(10000);
        AddRTDTemperatureTest(RackRTDpTemperatureRate, ch, 3).WithTestWaitTime(10000);
        // One test per channel, independent of rate and range, and therefore outside both loops.
        AddACExcitationCheckTest(ch);
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TPelmirRTDpTestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
                AddAITest(range, rate, ch, RackThermoCheckFraction);
                AddNoiseFloorTest(range, rate, ch);
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                test.WithLPFilter(0);
                test.WithBivane(false, false);
                test.WithTestBoardMode(instruments::tbmAI_RTD);
                test.SetModuleChIndex(ch);
                double relative = 0;
                double absolute = 0;
                GetAITolerance(range, rate, relative, absolute);
                const double fullScale = GetRange(range);
                // Runs over the full range in both polarities, with a step of a tenth of full
                // scale; a 1 V range gives 0.1 V steps.
                test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -fullScale, fullScale,
                                       fullScale / 10, QStringLiteral("V"));
            }
    // The resistance sweeps follow after the voltage tests of all channels. Five rates, three
    // ranges and both excitation modes make 30 sweeps per channel.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t range = 0; range < GetResistanceRangeCount(); ++range)
                for (const bool ac : {false, true})
                    AddSweepResistanceTest(rate, ch, range, 0).WithACExcitationEnabled(ac);
}

// Uses the RTD module's cell order for a set of its own type: voltage range 0 goes to cell 1 and
// range 1 to cell 0, while resistance ranges 0 to 2 keep their index.
bool TPelmirRTDpTestModule::ApplyAdjustment(calib::TPelmirRTDpCalib& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            TavrenCell(TavrenCell(ASet.VoltageGain, ai->ModuleChIndex(), "VoltageGain"), ai->RangeIndex() == 0 ? 1 : 0,
                       "VoltageGain range") = static_cast<float>(ai->MeasGroup().CalculateGain(false));
            stored = true;
        } else if (const auto* resistance = FinishedTavrenTest<procedure::TResistanceTest>(single)) {
            // A resistance test gives a gain only; no offset is stored for it.
            TavrenCell(TavrenCell(ASet.ResistanceGain, resistance->ModuleChIndex(), "ResistanceGain"),
                       resistance->RangeIndex(), "ResistanceGain range") =
                static_cast<float>(resistance->MeasGroup().CalculateGain(false));
            stored = true;
        }
    }
    return stored;
}

void TPelmirRTDpTestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirRTDpCalib>(ASet, SerialNumber()));
    });
}

// ---- RTD_HS

TPelmirRTD_HSTestModule::TPelmirRTD_HSTestModule(devices::TUnitUnderTest* AUUT) : TFastRTDModule(AUUT)
{
    // Filled here with this class's own versions, because the base constructor cannot reach them
    // through virtual calls.
    TPelmirRTD_HSTestModule::FillAISampleratesList();
    TPelmirRTD_HSTestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirRTD_HSTestModule::ClassName() const { return QStringLiteral("TPelmirRTD_HSTestModule"); }

void TPelmirRTD_HSTestModule::GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const
{
    AList.assign(std::begin(RackRTDVariantCalibrators), std::end(RackRTDVariantCalibrators));
}

// Unlike the first family's class: the resistance adjustment tests carry the ADC resolution, the
// temperature tests do not.
procedure::TResistanceAdjustTest& TPelmirRTD_HSTestModule::AddResistanceAdjustTest(
    std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t ARangeIndex, std::int32_t AConnection,
    double AMinimum, double AMaximum, double AStep)
{
    return AddFastRTDResistanceAdjustTest(ASampleRate, AChannel, ARangeIndex, AConnection, AMinimum, AMaximum, AStep,
                                          true);
}

procedure::TTemperatureTest& TPelmirRTD_HSTestModule::AddRTD_HSTemperatureTest(std::int32_t ASampleRate,
                                                                               std::int32_t AChannel,
                                                                               std::int32_t ARangeIndex)
{
    // The wait time comes from the module's own rule for the rate, and the last argument leaves
    // out the ADC resolution.
    return AddPTTemperatureTest(ASampleRate, AChannel, ARangeIndex, 0.02, 0, GetTestWaitTime(ASampleRate), false);
}

void TPelmirRTD_HSTestModule::PrepareAdjustment() { AddFastRTDAdjustmentPlan(QStringLiteral("1.2"), true); }

void TPelmirRTD_HSTestModule::PrepareCheck() { AddFastRTDCheckPlan(QStringLiteral("1.3"), 0, false); }

bool TPelmirRTD_HSTestModule::ApplyAdjustment(calib::TPelmirRTD_HSCalib& ASet) const
{
    return ApplyFastRTDAdjustment(ASet);
}

void TPelmirRTD_HSTestModule::AdjustModule()
{
    // The answer of ApplyFastRTDAdjustment decides about the write: when it is false, the set and
    // the adjustment date in the module stay as they are.
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirRTD_HSCalib>(ASet, SerialNumber()));
    });
}

} // namespace velmora::families::ethercat
