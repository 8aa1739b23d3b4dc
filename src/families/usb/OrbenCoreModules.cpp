// The two-path, single-path, high-speed and high-density bases of the rack's amplifier modules:
// their lists and test builders.
#include "families/usb/OrbenCoreModules.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace velmora::families::usb {

using namespace procedure;

namespace {

// The highest reference a two-path builder asks of the high-voltage output, and the cap of the
// single-path analog input builders.
constexpr double OrbenCoreMaxHVReference = 1000.0;
// Applies to the plain and the high-voltage single-path builders alike, so a 1000 V range at
// fraction 1.0 is fed 990 V. The ISO 17025 builders of the same class do not use it: their
// high-voltage kind stops at 1000 V and their low-voltage kind has no cap.
constexpr double OrbenCoreMaxSingleCoreReference = 990.0;
// The upper limit of the decay delay of high-pass filter tests, in ms.
constexpr std::int32_t OrbenCoreMaxDecayDelayMs = 15000;
// The input amplitude of the filter tests that do not take one.
constexpr double OrbenCoreFilterInputVoltage = 7.0;
// Sweeps and problem checks judge against these.
constexpr double OrbenCoreSweepTypical = 100.0;
constexpr double OrbenCoreSweepMaxError = 4.0;
// With this step a two-path sweep from 100 to 200000 S/s creates 19991 tests and a single-path
// sweep up to 20000 S/s creates 1991. A smaller step multiplies the length of the plan
// accordingly.
constexpr std::int32_t OrbenCoreSweepStep = 10;
constexpr std::int32_t OrbenCoreSweepFirstRate = 100;
constexpr std::int32_t OrbenCoreBivaneSweepLastRate = 200000;
constexpr std::int32_t OrbenCoreSingleSweepLastRate = 20000;
// The time accuracy (typical, ppm) of every rack high-pass test.
constexpr double OrbenCoreTimeAccuracyTypical = 20.0;
// The records of the amplifier hold 15 ranges.
constexpr std::int32_t OrbenCoreMaxRangeIndex = 14;

// The rate lists of the two-path and the high-density amplifiers: AI 2000, 10000, 50000, 100000,
// 200000; noise floor 2000 .. 100000; AO 20000, 80000.
void OrbenCoreAddRackRates(TSampleRateList& AAI, TSampleRateList& ANoiseFloor, TSampleRateList& AAO)
{
    // The 10000 entry has a second role: AddAIRateTests adds the ranges other than the main one at
    // that rate, so without it those ranges would drop out of the rate tests.
    for (const std::int32_t rate : {2000, 10000, 50000, 100000, 200000})
        AAI.Add(rate);
    // The order matters, because the noise-floor builders turn a rate into its position here and
    // pass that to GetNoiseFloorLimit: 2000 is 0, 10000 is 1, 50000 is 2 and 100000 is 3.
    // Inserting a rate shifts the rows of every limit table indexed by position, and the high-pass
    // builders that ask for position 1 would then get another rate's limit.
    for (const std::int32_t rate : {2000, 10000, 50000, 100000})
        ANoiseFloor.Add(rate);
    for (const std::int32_t rate : {20000, 80000})
        AAO.Add(rate);
}

// The low-pass filter test's range, rate and filters (HP filter 0), its path marking, cut-off and
// filter name.
void OrbenCoreInitLPFilter(const TOrbenModule& AModule, TLPFilterTest& ATest, double ACutOff, std::int32_t ASampleRate,
                           std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, bool AHasBivane, bool ABivane)
{
    ATest.WithRangeIndex(ARangeIndex)
        .WithRange(AModule.GetRangeName(ARangeIndex))
        .WithSampleRate(ASampleRate)
        .WithLPFilter(ALPFilterIndex)
        .WithHPFilter(0)
        .WithBivane(AHasBivane, ABivane);
    // The frequency is set before the name, because PrepareFilterName takes no arguments and can
    // draw only on what the test already holds.
    ATest.WithFilterFrequency(ACutOff);
    ATest.WithFilterName(ATest.PrepareFilterName());
}

// The rates of the gain-over-sample-rate check: 100 .. 900, 1000 .. 9000, 10000 .. 200000.
std::vector<std::int32_t> OrbenCoreSRCheckRates()
{
    // The three decades join without duplicates, since 900 is followed by 1000 and 9000 by 10000.
    // That makes 9 + 9 + 20 = 38 rates, and as many tests per channel in a sample-rate check.
    std::vector<std::int32_t> rates;
    for (std::int32_t rate = 100; rate <= 900; rate += 100)
        rates.push_back(rate);
    for (std::int32_t rate = 1000; rate <= 9000; rate += 1000)
        rates.push_back(rate);
    for (std::int32_t rate = 10000; rate <= 200000; rate += 10000)
        rates.push_back(rate);
    return rates;
}

// The decay-rate constant x 2500 in whole milliseconds (halves to even), at most 15000.
std::int32_t OrbenCoreDecayDelay(const THPFilterTest& ATest)
{
    // A constant of 0.8 gives 2000 ms. From a constant of 6 on, the product reaches 15000 and the
    // limit is returned.
    const double delay = ATest.GetDecayRateConstant() * 2500.0;
    // The negated comparison also catches a delay that is not a number, which compares false with
    // everything and so ends at the limit. Written as a plain "greater or equal", such a value
    // would reach the cast to an integer, where the result is undefined.
    if (!(delay < OrbenCoreMaxDecayDelayMs))
        return OrbenCoreMaxDecayDelayMs;
    return static_cast<std::int32_t>(core::Round(delay));
}

// Marked as not returning, so that GetRangeIndex may end with this call without a return value of
// its own.
[[noreturn]] void OrbenCoreRaiseNoRange(double AValue)
{
    // As the rack base writes it: with a point in any locale.
    throw core::Exception(QStringLiteral("Range does not exist: ") + QString::number(AValue, 'g', 15));
}

// The typical noise floor and the engine's setup common to the single-path high-pass tests.
void OrbenCoreSingleHPSpecs(const TOrbenSingleCoreModule& AModule, THPFilterTest& ATest, std::int32_t ARangeIndex,
                            std::int32_t ASampleRate, double ANoiseFloorTypical)
{
    // Expects a test that the engine's AddHPFilterTest has already set up, because the decay delay
    // at the end is derived from the test's own decay-rate constant. The tolerance depends on both
    // the range and the rate here, whereas the two-path modules take theirs from RangeLimit, which
    // knows no rate.
    double relative = 0;
    double absolute = 0;
    AModule.GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    ATest.WithNoiseFloorSpecificationTypical(ANoiseFloorTypical)
        .WithTimeAccuracySpecificationTypical(OrbenCoreTimeAccuracyTypical)
        .WithAIRangeSpecification(AModule.GetRange(ARangeIndex))
        .WithAbsoluteAIErrorSpecification(absolute)
        .WithRelativeAIErrorSpecification(relative)
        .WithResetHPFilterIndex(0)
        .WithDecayDelayTime(OrbenCoreDecayDelay(ATest));
}

} // namespace

// ---- Two paths

TOrbenBivaneModule::TOrbenBivaneModule(devices::TUnitUnderTest* AUUT) : TOrbenModule(AUUT)
{
    // The lists and filter names are addressed by position elsewhere, so entries added by a
    // derived class belong behind these. LP filter 0 is the 100 kHz filter, the one the charge
    // high-pass builder selects.
    OrbenCoreAddRackRates(FAISamplerates, FNoiseFloorSamplerates, FAOSamplerates);
    FLPFilters << QStringLiteral("LP 100kHz");
    FHPFilters << QStringLiteral("HP Off");
    FHasBivane = true;
}

QString TOrbenBivaneModule::ClassName() const { return QStringLiteral("TOrbenBivaneModule"); }

// The full scale of one path in volts. The record stores ranges in tenths, so an entry of 100
// means 10 V on the main path; the second path is the same range divided by the gain, which at a
// gain of 20 gives 0.5 V.
double TOrbenBivaneModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Without a status the result is 0 for whatever index is passed, as this check comes before
    // the index check. Callers that build tests then get a reference voltage of 0 rather than an
    // exception.
    if (status == nullptr)
        return 0;
    // The index goes straight into the fixed array of the record, so both ends are checked first.
    // Index 14 is the last one accepted.
    if (ARangeIndex < 0 || ARangeIndex > OrbenCoreMaxRangeIndex)
        core::RangeError();
    const devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    double range = static_cast<double>(record.Ranges[static_cast<std::size_t>(ARangeIndex)]) / 10;
    if (ABivane)
        range /= record.Gain;
    return range;
}

// Fallback limits for a module without a table of its own. No argument is looked at, so any range
// or rate position is accepted here, while an overriding table such as that of TOrbenCHGModule may
// raise for a position it does not hold.
void TOrbenBivaneModule::GetNoiseFloorLimit(std::int32_t /*ARangeIndex*/, bool /*ABivane*/,
                                            std::int32_t /*ANoiseFloorRateIndex*/, double& ATypical,
                                            double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3.0;
}

// OrbenCoreInitACPoint passes this on as the typical value of the AC test, so 0 is what the test
// carries as long as this version applies.
double TOrbenBivaneModule::GetACTypicalValue(std::int32_t /*ASampleRate*/, double /*AFrequency*/,
                                             double /*AAmplitude*/) const
{
    return 0;
}

// Both outputs are written, so the caller never reads stale values. Zero here means that an AC
// point is built with no relative and no dB tolerance at all; a module that plans AC points has to
// supply its own figures.
void TOrbenBivaneModule::GetACTolerance(std::int32_t /*ASampleRate*/, double /*AFrequency*/, double /*AAmplitude*/,
                                        double& ARelative, double& ARelativeIndB) const
{
    ARelative = 0;
    ARelativeIndB = 0;
}

// The main path's full scale serves as the reference even where the noise of the second path is
// concerned, since the method has no path argument.
double TOrbenBivaneModule::GetNoiseFloorFullScale(std::int32_t ARangeIndex) const
{
    return GetCoreRange(ARangeIndex, false);
}

std::int32_t TOrbenBivaneModule::GetRangeIndex(double AValue) const
{
    // Without a status there are no ranges to compare with, so the answer is index 0 instead of
    // the exception raised for an unknown value.
    if (GetAmplStatus() == nullptr)
        return 0;
    for (std::int32_t i = 0; i < GetRangeCount(); ++i)
        if (GetCoreRange(i, false) == AValue)
            return i;
    OrbenCoreRaiseNoRange(AValue);
}

// The result is proportional to the full scale and halves with each additional converter bit. For
// a full scale of 10 and 16 bits it is 22000000 / 65536, about 335.7; for 0.5 it is about 16.8.
// Callers must therefore pass the full scale of the path under test, not that of the main path.
double TOrbenBivaneModule::GetAIADCResolution(double ARangeMax) const
{
    return ARangeMax * 2200000.0 / std::ldexp(1.0, GetAIADCBitCount());
}

// Adds 38 tests on the main path of range 0, in ascending order of rate. The fraction 0.98 keeps
// the reference just inside the range: 9.8 V on a 10 V range.
void TOrbenBivaneModule::PrepareSRCheck()
{
    for (const std::int32_t rate : OrbenCoreSRCheckRates())
        AddAITest(0, false, rate, 0.98);
}

THPFilterTest& TOrbenBivaneModule::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                                   std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                                   double AInputVoltage, double AMaxErrorFactor, std::int32_t AChIndex)
{
    // The qualified call runs the rack base's builder, which creates the test and adds it to the
    // plan; what follows only refines that same test. An unqualified call would come back to this
    // method and recurse without end.
    THPFilterTest& test = TOrbenModule::AddHPFilterTest(ACutOffFrequency, ARangeIndex, ASampleRate, AHPFilterIndex,
                                                        AInputVoltage, AMaxErrorFactor, AChIndex);
    double typical = 0;
    double maxError = 0;
    // Position 1 is the 10000 S/s entry of the noise-floor rates, whatever ASampleRate is. The
    // high-pass specification therefore uses one fixed typical noise floor per range.
    GetNoiseFloorLimit(ARangeIndex, false, 1, typical, maxError);
    double relative = 0;
    double absolute = 0;
    RangeLimit(ARangeIndex, false, relative, absolute);
    const double mainRange = GetCoreRange(ARangeIndex, false);
    // All specifications refer to the main path, matching the false passed to RangeLimit and
    // GetCoreRange above. The decay delay needs the decay-rate constant, which the base builder
    // must have prepared by now.
    test.WithNoiseFloorSpecificationTypical(typical)
        .WithTimeAccuracySpecificationTypical(OrbenCoreTimeAccuracyTypical)
        .WithAIRangeSpecification(mainRange)
        .WithAbsoluteAIErrorSpecification(absolute)
        .WithRelativeAIErrorSpecification(relative)
        .WithResetHPFilterIndex(0)
        .WithDecayDelayTime(OrbenCoreDecayDelay(test));
    // The ADC resolution enters the uncertainty only when the test does not run in decay mode; in
    // decay mode the helper keeps what the base builder left in it.
    if (!test.DecayMode())
        test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(mainRange));
    return test;
}

namespace {

// An AC point on a path (either AC kind): the frequency in whole Hz, the tolerance and typical value
// of the point, the ADC resolution of the path's full scale. The relative error in dB is also the
// test's absolute error when ADBAsAbsolute is set, else that is 0.
template <class TKind>
void OrbenCoreInitACPoint(const TOrbenBivaneModule& AModule, TKind& ATest, std::int32_t ARangeIndex, bool ABivane,
                          std::int32_t ASampleRate, double AFrequency, double AAmplitude, bool ADBAsAbsolute)
{
    // Shared by the AC input test and the polarization voltage check, hence the template: it needs
    // only the members both kinds offer.
    ATest.WithBivane(true, ABivane);
    // Only the stored frequency is rounded. The tolerance and typical value below are still looked
    // up with the exact one, so 1000.4 Hz is stored as 1000 but judged by the limits for 1000.4.
    ATest.Frequency = static_cast<std::int32_t>(core::Round(AFrequency));
    double relative = 0;
    double relativeIndB = 0;
    AModule.GetACTolerance(ASampleRate, AFrequency, AAmplitude, relative, relativeIndB);
    const double typical = AModule.GetACTypicalValue(ASampleRate, AFrequency, AAmplitude);
    // The absolute error argument carries either the dB figure or 0, depending on the test kind.
    // The relative error is passed in both cases.
    ATest.InitAIACTest(ARangeIndex, AModule.GetRangeName(ARangeIndex), ASampleRate, relative,
                       ADBAsAbsolute ? relativeIndB : 0, AAmplitude, typical, QStringLiteral("V"));
    // The dB limit has no argument of its own in InitAIACTest, so it is written to the test
    // directly.
    ATest.RelErrIndB = relativeIndB;
    ATest.UncertaintyCalcHelper().SetUncertProperties(
        AModule.GetAIADCResolution(AModule.GetCoreRange(ARangeIndex, ABivane)));
}

} // namespace

// Passes false for the last argument: the absolute error stays 0 and the test is judged by its
// relative error and the separate dB figure. As with the other builders, AddTest takes ownership
// and the caller gets a reference through which it can refine the test.
TAIACTest& TOrbenBivaneModule::AddAIACTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                           double AFrequency, double AAmplitude)
{
    auto& test = AddTest(std::make_unique<TAIACTest>());
    OrbenCoreInitACPoint(*this, test, ARangeIndex, ABivane, ASampleRate, AFrequency, AAmplitude, false);
    return test;
}

namespace {

// The shared part of the two-path analog input builders: the path's limits and reference (capped
// at AMaxReference), and in a check on the second path the low-gain points of the main path.
template <class TKind>
void OrbenCoreInitBivaneAI(const TOrbenBivaneModule& AModule, TKind& ATest, std::int32_t ARangeIndex, bool ABivane,
                           std::int32_t ASampleRate, double AFraction, double AMaxReference, double& ARelative,
                           double& AAbsolute)
{
    // The limits are handed back through ARelative and AAbsolute because the ISO 17025 builders
    // need the same figures again for their uncertainty calculation. Fetching them once keeps the
    // test's tolerance and its stated accuracy identical.
    ATest.WithBivane(true, ABivane);
    AModule.RangeLimit(ARangeIndex, ABivane, ARelative, AAbsolute);
    // The cap works on the finished product, not on the range: a range of 1200 V at fraction 0.98
    // would ask for 1176 V and is held at 1000 V by a cap of 1000. An infinite cap leaves the
    // product as it is.
    const double reference = std::min(AModule.GetCoreRange(ARangeIndex, ABivane) * AFraction, AMaxReference);
    ATest.InitAITest(ARangeIndex, AModule.GetRangeName(ARangeIndex), ASampleRate, ARelative, AAbsolute, reference,
                     QStringLiteral("V"));
    // Relies on the module's calibration step, so it must be set before a builder is called. With
    // a main range of 10 V, a second path of 0.5 V and fraction 0.98, the check feeds 0.49 V for
    // the second path itself and adds low-gain points at 9.8 V; during an adjustment only the
    // first reference is used.
    if (AModule.CalibrationStep() == csCheck && ABivane)
        ATest.AddLowGainTestMeasurements(
            std::min(AModule.GetCoreRange(ARangeIndex, false) * AFraction, AMaxReference), QStringLiteral("V"));
}

} // namespace

// Infinity as the cap means that range times fraction is used unchanged, so the caller must choose
// a range the low-voltage output can deliver.
TAITest& TOrbenBivaneModule::AddAITest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                       double AFraction)
{
    auto& test = AddTest(std::make_unique<TAITest>());
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitBivaneAI(*this, test, ARangeIndex, ABivane, ASampleRate, AFraction,
                          std::numeric_limits<double>::infinity(), relative, absolute);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetCoreRange(ARangeIndex, ABivane)));
    return test;
}

// Differs from AddAITest in the test kind and in the cap of 1000 V, which also limits the low-gain
// points of the main path added during a check.
TAIHVTest& TOrbenBivaneModule::AddAIHVTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                           double AFraction)
{
    auto& test = AddTest(std::make_unique<TAIHVTest>());
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitBivaneAI(*this, test, ARangeIndex, ABivane, ASampleRate, AFraction, OrbenCoreMaxHVReference,
                          relative, absolute);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetCoreRange(ARangeIndex, ABivane)));
    return test;
}

// The reference is uncapped as in AddAITest, but the uncertainty helper needs more: the
// low-voltage connection, the accuracy just determined and the module's permitted gain and offset
// drift. The drift figures are taken per module and per range, not per path.
TISO17025AIDCTest& TOrbenBivaneModule::AddISO17025AIDCTest(std::int32_t ARangeIndex, bool ABivane,
                                                           std::int32_t ASampleRate, double AFraction)
{
    auto& test = AddTest(std::make_unique<TISO17025AIDCTest>());
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitBivaneAI(*this, test, ARangeIndex, ABivane, ASampleRate, AFraction,
                          std::numeric_limits<double>::infinity(), relative, absolute);
    test.UncertaintyCalcHelper()
        .WithConnectionType(instruments::ctDCV_LV)
        .WithADCResolution(GetAIADCResolution(GetCoreRange(ARangeIndex, ABivane)))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    return test;
}

// The high-voltage counterpart of AddISO17025AIDCTest. The connection type and the 1000 V cap
// belong together: changing one without the other would calculate the uncertainty for a connection
// that does not fit the reference.
TISO17025AIHVDCTest& TOrbenBivaneModule::AddISO17025AIHVDCTest(std::int32_t ARangeIndex, bool ABivane,
                                                               std::int32_t ASampleRate, double AFraction)
{
    auto& test = AddTest(std::make_unique<TISO17025AIHVDCTest>());
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitBivaneAI(*this, test, ARangeIndex, ABivane, ASampleRate, AFraction, OrbenCoreMaxHVReference,
                          relative, absolute);
    test.UncertaintyCalcHelper()
        .WithConnectionType(instruments::ctDCV_HV)
        .WithADCResolution(GetAIADCResolution(GetCoreRange(ARangeIndex, ABivane)))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    return test;
}

// The path decides both the marking of the test and the full scale behind its ADC resolution, so
// the two must stay the same value.
TLPFilterTest& TOrbenBivaneModule::AddLPFilterTest(double ACutOff, std::int32_t ASampleRate, std::int32_t ARangeIndex,
                                                   bool ABivane, std::int32_t ALPFilterIndex)
{
    auto& test = AddTest(std::make_unique<TLPFilterTest>());
    OrbenCoreInitLPFilter(*this, test, ACutOff, ASampleRate, ARangeIndex, ALPFilterIndex, true, ABivane);
    // The amplitude is a fixed 7 V for any range and path. The single-path builder takes its
    // amplitude from the caller instead.
    test.InV = OrbenCoreFilterInputVoltage;
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetCoreRange(ARangeIndex, ABivane)));
    return test;
}

// Picks its limits by range, path and rate, then takes the ADC resolution from the full scale of
// the same path.
TNoiseFloorTest& TOrbenBivaneModule::AddNoiseFloorTest(std::int32_t ARangeIndex, bool ABivane,
                                                       std::int32_t ASampleRate)
{
    auto& test = AddTest(std::make_unique<TNoiseFloorTest>());
    test.WithBivane(true, ABivane);
    double typical = 0;
    double maxError = 0;
    // The rate is translated into its list position, so it should be one of the noise-floor rates
    // of the module: 50000 S/s becomes 2. TOrbenCHGModule raises for a position outside 0 .. 3, so
    // a fifth rate also needs a row in its table.
    GetNoiseFloorLimit(ARangeIndex, ABivane, FNoiseFloorSamplerates.IndexOf(ASampleRate), typical, maxError);
    test.InitNoiseFloorTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, typical, maxError);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetCoreRange(ARangeIndex, ABivane)));
    return test;
}

// Bypasses GetNoiseFloorLimit, since nearly all rates of the sweep are missing from the
// noise-floor list and have no position in a limit table. Fixed sweep limits take its place, and
// no ADC resolution is set for the uncertainty.
void TOrbenBivaneModule::AddNoiseFloorSweep(std::int32_t ARangeIndex, bool ABivane)
{
    const QString range = GetRangeName(ARangeIndex);
    for (std::int32_t rate = OrbenCoreSweepFirstRate; rate <= OrbenCoreBivaneSweepLastRate;
         rate += OrbenCoreSweepStep) {
        auto& test = AddTest(std::make_unique<TNoiseFloorTest>());
        test.WithBivane(true, ABivane);
        test.InitNoiseFloorTest(ARangeIndex, range, rate, OrbenCoreSweepTypical, OrbenCoreSweepMaxError);
    }
}

// The rack base knows no path for a charge test, so the marking is added to the finished test
// here. The range text is passed by the caller and need not be one of the voltage range names.
TChargeTest& TOrbenBivaneModule::AddChargeTest(std::int32_t ARangeIndex, const QString& ARange, bool ABivane,
                                               double AReferenceVoltage, double AFrequency)
{
    TChargeTest& test = TOrbenModule::AddChargeTest(ARangeIndex, ARange, AReferenceVoltage, AFrequency);
    test.WithBivane(true, ABivane);
    return test;
}

// Like AddChargeTest, it lets the rack base build the test and then marks the path on it.
TChargeInjectionTest& TOrbenBivaneModule::AddChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARange,
                                                                 bool ABivane)
{
    TChargeInjectionTest& test = TOrbenModule::AddChargeInjectionTest(ARangeIndex, ARange);
    test.WithBivane(true, ABivane);
    return test;
}

// The permitted offset AAbsError comes from the caller and goes to the rack base unchanged; the
// path has no influence on it.
TChargeOffsetTest& TOrbenBivaneModule::AddChargeOffsetTest(std::int32_t ARangeIndex, const QString& ARange,
                                                           bool ABivane, std::int32_t ALPFilterIndex,
                                                           std::int32_t AHPFilterIndex, double AAbsError)
{
    TChargeOffsetTest& test =
        TOrbenModule::AddChargeOffsetTest(ARangeIndex, ARange, ALPFilterIndex, AHPFilterIndex, AAbsError);
    test.WithBivane(true, ABivane);
    return test;
}

// Builds the test from scratch instead of refining one from the rack base, so all settings of this
// kind are made here. The LP filter is fixed at index 0, and the HP filter index is looked up from
// the range and the cut-off.
TChargeHPFilterTest& TOrbenBivaneModule::AddChargeHPFilterTest(double ACutOffFrequency, std::int32_t ASampleRate,
                                                               std::int32_t ARangeIndex, const QString& ARange,
                                                               bool ABivane, double AMaxErrorFactor)
{
    auto& test = AddTest(std::make_unique<TChargeHPFilterTest>());
    test.WithRangeIndex(ARangeIndex)
        .WithRange(ARange)
        .WithSampleRate(ASampleRate)
        .WithLPFilter(0)
        .WithHPFilter(GetChargeHPFilterIndex(ARangeIndex, ACutOffFrequency))
        .WithBivane(true, ABivane)
        .WithTestBoardMode(instruments::tbmAI);
    test.WithFilterFrequency(ACutOffFrequency);
    test.WithFilterName(test.PrepareFilterName());
    // The permitted deviation scales with the cut-off: 10 Hz with a factor of 0.2 allows 2 Hz
    // either way of the expected frequency.
    test.WithInputVoltage(OrbenCoreFilterInputVoltage)
        .WithExpectedFrequency(ACutOffFrequency)
        .WithMaxError(ACutOffFrequency * AMaxErrorFactor);
    // Comes last, because the delay is calculated from the decay-rate constant of the test and so
    // should see its final filter settings.
    test.WithDecayDelayTime(OrbenCoreDecayDelay(test));
    return test;
}

// The two figures behind the reference are the same for any voltage, so the reference and the
// module channel are all that tells two such tests apart.
TPolarizationVoltageAdjustTest& TOrbenBivaneModule::AddPolarizationVoltageAdjustTest(double AReference,
                                                                                    std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TPolarizationVoltageAdjustTest>());
    test.InitAbsRelTest(AReference, 1, 0);
    test.SetModuleChIndex(AChIndex);
    return test;
}

// Passes true for the last argument, unlike AddAIACTest: the dB limit then serves as the absolute
// error of the test as well.
TPolarizationVoltageCheckTest& TOrbenBivaneModule::AddPolarizationVoltageCheckTest(std::int32_t ARangeIndex,
                                                                                  bool ABivane,
                                                                                  std::int32_t ASampleRate,
                                                                                  double AFrequency, double AAmplitude)
{
    auto& test = AddTest(std::make_unique<TPolarizationVoltageCheckTest>());
    OrbenCoreInitACPoint(*this, test, ARangeIndex, ABivane, ASampleRate, AFrequency, AAmplitude, true);
    return test;
}

// ---- Two paths: plan parts

void TOrbenBivaneModule::AddAIRateTests(std::int32_t AMainRangeIndex, double AFraction)
{
    // AMainRangeIndex must be the index of the range named by MainRange(). The inner loop skips
    // ranges by name, so with another index that range would be tested twice at 10000 S/s and the
    // main range not at all.
    for (const std::int32_t rate : FAISamplerates)
        for (const bool bivane : {false, true}) {
            AddAITest(AMainRangeIndex, bivane, rate, AFraction);
            // The other ranges are covered at this one rate to keep the plan short. With five
            // rates, two paths and two ranges that makes 10 tests of the main range and 2 of the
            // other, 12 in all, instead of 20.
            if (rate == 10000)
                for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                    if (GetRangeName(r) != MainRange())
                        AddAITest(r, bivane, rate, AFraction);
        }
}

// Full coverage of rates, paths and ranges, ordered by rate first: four rates, two paths and two
// ranges give 16 tests. The main path precedes the second one at each rate.
void TOrbenBivaneModule::AddNoiseFloorTests()
{
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (const bool bivane : {false, true})
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                AddNoiseFloorTest(r, bivane, rate);
}

// Each combination of rate, path and range becomes one test that runs through the whole range
// itself, so five rates and two ranges give 20 tests.
void TOrbenBivaneModule::AddLinearitySweeps()
{
    for (const std::int32_t rate : FAISamplerates)
        for (const bool bivane : {false, true})
            for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
                auto& test = AddTest(std::make_unique<TAITest>());
                test.WithBivane(true, bivane);
                double relative = 0;
                double absolute = 0;
                RangeLimit(r, bivane, relative, absolute);
                const double range = GetCoreRange(r, bivane);
                // The label is the full scale of the path, not the range name, so the two paths of
                // one range can be told apart: 10V on the main path and 0.5V on the second one at
                // a gain of 20.
                const QString label = QString::number(range, 'g', 15) + QLatin1Char('V');
                // Runs from negative to positive full scale in steps of a twentieth of the range:
                // on 10 V that is 0.5 V per step, or 40 steps over the 20 V span.
                test.InitLinearityTest(r, label, rate, relative, absolute, -range, range, range / 20,
                                       QStringLiteral("V"));
            }
}

// ---- One path

TOrbenSingleCoreModule::TOrbenSingleCoreModule(devices::TUnitUnderTest* AUUT) : TOrbenModule(AUUT)
{
    // Matches the WithBivane(false, false) that the builders of this class set on their tests.
    FHasBivane = false;
}

QString TOrbenSingleCoreModule::ClassName() const { return QStringLiteral("TOrbenSingleCoreModule"); }

TChargeHPFilterTest& TOrbenSingleCoreModule::AddChargeHPFilterTest(double ACutOffFrequency, std::int32_t ASampleRate,
                                                                   std::int32_t ARangeIndex, const QString& ARange)
{
    return TOrbenModule::AddChargeHPFilterTest(ACutOffFrequency, ASampleRate, ARangeIndex, ARange);
}

// Built by the rack base; the explicit marking then states that there is no second path and that
// the test does not run on one.
TChargeTest& TOrbenSingleCoreModule::AddChargeTest(std::int32_t ARangeIndex, const QString& ARange,
                                                   double AReferenceVoltage, double AFrequency)
{
    TChargeTest& test = TOrbenModule::AddChargeTest(ARangeIndex, ARange, AReferenceVoltage, AFrequency);
    test.WithBivane(false, false);
    return test;
}

TChargeOffsetTest& TOrbenSingleCoreModule::AddChargeOffsetTest(std::int32_t ARangeIndex, const QString& ARange,
                                                               std::int32_t ALPFilterIndex,
                                                               std::int32_t AHPFilterIndex, double AAbsError)
{
    return TOrbenModule::AddChargeOffsetTest(ARangeIndex, ARange, ALPFilterIndex, AHPFilterIndex, AAbsError);
}

// Marked as single-path in the same way as the charge test.
TChargeInjectionTest& TOrbenSingleCoreModule::AddChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARange)
{
    TChargeInjectionTest& test = TOrbenModule::AddChargeInjectionTest(ARangeIndex, ARange);
    test.WithBivane(false, false);
    return test;
}

namespace {

// The shared part of the single-path analog input builders.
template <class TKind>
void OrbenCoreInitSingleAI(const TOrbenSingleCoreModule& AModule, TKind& ATest, std::int32_t ARangeIndex,
                           std::int32_t ASampleRate, double AFraction, std::int32_t AChIndex, double AMaxReference,
                           double& ARelative, double& AAbsolute)
{
    // The single-path counterpart of OrbenCoreInitBivaneAI. It takes the tolerance by range and
    // rate, has no low-gain points to add, and hands the limits back for the ISO 17025 builders.
    ATest.WithBivane(false, false);
    AModule.GetAITolerance(ARangeIndex, ASampleRate, ARelative, AAbsolute);
    // The cap is applied after the fraction: 1000 V at 0.98 gives 980 V and passes a cap of 990,
    // while fraction 1.0 is cut to 990 V.
    ATest.InitAITest(ARangeIndex, AModule.GetRangeName(ARangeIndex), ASampleRate, ARelative, AAbsolute,
                     std::min(AModule.GetRange(ARangeIndex) * AFraction, AMaxReference), QStringLiteral("V"));
    // Needed by modules with more than one input: the high-density sample-rate check creates the
    // same test for channels 0 and 1, and this index is what separates them.
    ATest.SetModuleChIndex(AChIndex);
}

// A plain single-path analog input test of either kind: at most 990 V, the ADC resolution of the
// range.
template <class TKind>
void OrbenCoreFinishSingleAI(const TOrbenSingleCoreModule& AModule, TKind& ATest, std::int32_t ARangeIndex,
                             std::int32_t ASampleRate, double AFraction, std::int32_t AChIndex)
{
    // The limits are needed here just as output arguments; the tests already hold them after the
    // call, and the plain kinds give their uncertainty helper no more than the ADC resolution.
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitSingleAI(AModule, ATest, ARangeIndex, ASampleRate, AFraction, AChIndex,
                          OrbenCoreMaxSingleCoreReference, relative, absolute);
    ATest.UncertaintyCalcHelper().SetUncertProperties(AModule.GetAIADCResolution(AModule.GetRange(ARangeIndex)));
}

} // namespace

// Shares its whole setup with AddAIHVTest, including the 990 V cap. The two differ only in the
// kind of test created.
TAITest& TOrbenSingleCoreModule::AddAITest(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AFraction,
                                           std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TAITest>());
    OrbenCoreFinishSingleAI(*this, test, ARangeIndex, ASampleRate, AFraction, AChIndex);
    return test;
}

TAIHVTest& TOrbenSingleCoreModule::AddAIHVTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AFraction,
                                               std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TAIHVTest>());
    OrbenCoreFinishSingleAI(*this, test, ARangeIndex, ASampleRate, AFraction, AChIndex);
    return test;
}

// Has no cap, unlike AddAITest of this class, so range times fraction must itself stay within what
// the low-voltage connection can supply.
TISO17025AIDCTest& TOrbenSingleCoreModule::AddISO17025AIDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                               double AFraction, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TISO17025AIDCTest>());
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitSingleAI(*this, test, ARangeIndex, ASampleRate, AFraction, AChIndex,
                          std::numeric_limits<double>::infinity(), relative, absolute);
    test.UncertaintyCalcHelper()
        .WithConnectionType(instruments::ctDCV_LV)
        .WithADCResolution(GetAIADCResolution(GetRange(ARangeIndex)))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    return test;
}

TISO17025AIHVDCTest& TOrbenSingleCoreModule::AddISO17025AIHVDCTest(std::int32_t ARangeIndex,
                                                                   std::int32_t ASampleRate, double AFraction,
                                                                   std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TISO17025AIHVDCTest>());
    double relative = 0;
    double absolute = 0;
    OrbenCoreInitSingleAI(*this, test, ARangeIndex, ASampleRate, AFraction, AChIndex, OrbenCoreMaxHVReference,
                          relative, absolute);
    test.UncertaintyCalcHelper()
        .WithConnectionType(instruments::ctDCV_HV)
        .WithADCResolution(GetAIADCResolution(GetRange(ARangeIndex)))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    return test;
}

// The caller chooses the amplitude, which has to suit the range, since nothing here limits it to
// the full scale.
TLPFilterTest& TOrbenSingleCoreModule::AddLPFilterTest(double ACutOff, std::int32_t ASampleRate,
                                                       std::int32_t ARangeIndex, std::int32_t ALPFilterIndex,
                                                       double AInputVoltage)
{
    auto& test = AddTest(std::make_unique<TLPFilterTest>());
    OrbenCoreInitLPFilter(*this, test, ACutOff, ASampleRate, ARangeIndex, ALPFilterIndex, false, false);
    test.InV = AInputVoltage;
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    return test;
}

// The raw DAC limits are passed through unchecked, so the caller is responsible for a sensible
// order and for values the converter accepts.
TDACOffsetTest& TOrbenSingleCoreModule::AddDACOffsetTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                         std::int32_t AMinRawDACValue, std::int32_t AMaxRawDACValue)
{
    auto& test = AddTest(std::make_unique<TDACOffsetTest>());
    test.WithBivane(false, false);
    test.InitDACOffsetTest(ARangeIndex, GetRangeName(ARangeIndex), GetRange(ARangeIndex), ASampleRate, AMinRawDACValue,
                           AMaxRawDACValue);
    return test;
}

// Creates the 1991 tests of a sweep and leaves what differs between the module lines to the
// callback: the high-speed line sets the LP filter, the high-density line the channel. The
// callback must not be empty, as calling an empty std::function throws.
void TOrbenSingleCoreModule::AddSingleNoiseFloorSweep(std::int32_t ARangeIndex,
                                                      const std::function<void(TNoiseFloorTest&)>& AEach)
{
    const QString range = GetRangeName(ARangeIndex);
    for (std::int32_t rate = OrbenCoreSweepFirstRate; rate <= OrbenCoreSingleSweepLastRate;
         rate += OrbenCoreSweepStep) {
        auto& test = AddTest(std::make_unique<TNoiseFloorTest>());
        test.WithBivane(false, false);
        test.InitNoiseFloorTest(ARangeIndex, range, rate, OrbenCoreSweepTypical, OrbenCoreSweepMaxError);
        // Called after InitNoiseFloorTest, so the callback has the last word on the settings of
        // the test.
        AEach(test);
    }
}

namespace {

// The engine's high-pass test on a single-path module with the single-path specifications; the
// typical noise floor is the module's GetNoiseFloorLimit at position 1 (the LP filter of the
// high-speed line, the rate position of the high-density line).
template <class TSingleModule>
THPFilterTest& OrbenCoreSingleHPFilterTest(TSingleModule& AModule, double ACutOffFrequency, std::int32_t ARangeIndex,
                                           std::int32_t ASampleRate, std::int32_t AHPFilterIndex, double AInputVoltage,
                                           double AMaxErrorFactor, std::int32_t AChIndex)
{
    // The class name in the call is essential. The high-speed and high-density modules have an
    // AddHPFilterTest of their own that leads here, so an unqualified call would recurse without
    // end.
    THPFilterTest& test = AModule.TOrbenSingleCoreModule::AddHPFilterTest(
        ACutOffFrequency, ARangeIndex, ASampleRate, AHPFilterIndex, AInputVoltage, AMaxErrorFactor, AChIndex);
    double typical = 0;
    double maxError = 0;
    // Position 1 is the LP 100kHz filter for the high-speed line and the 10000 S/s rate for the
    // high-density line. Reordering either list changes the noise floor the high-pass tests are
    // judged by.
    AModule.GetNoiseFloorLimit(ARangeIndex, 1, typical, maxError);
    OrbenCoreSingleHPSpecs(AModule, test, ARangeIndex, ASampleRate, typical);
    return test;
}

} // namespace

// ---- High speed

TOrbenHSModule::TOrbenHSModule(devices::TUnitUnderTest* AUUT) : TOrbenSingleCoreModule(AUUT)
{
    // Only the input rates and the single noise-floor rate are filled in; this constructor adds no
    // output rates.
    for (const std::int32_t rate : {600000, 1000000})
        FAISamplerates.Add(rate);
    FNoiseFloorSamplerates.Add(1000000);
    // The positions are relied on: index 1 is what PrepareModule selects for the analog input
    // tests and what the high-pass builder uses to look up the noise floor. Another filter must
    // therefore go behind these two.
    FLPFilters << QStringLiteral("LP Off") << QStringLiteral("LP 100kHz");
    FHPFilters << QStringLiteral("HP Off");
}

QString TOrbenHSModule::ClassName() const { return QStringLiteral("TOrbenHSModule"); }

// The second argument is an LP filter index here, not a rate position as in the two-path and
// high-density modules. An override has to index its table accordingly.
void TOrbenHSModule::GetNoiseFloorLimit(std::int32_t /*ARangeIndex*/, std::int32_t /*ALPFilterIndex*/,
                                        double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3.0;
}

// Gives 65536 converter codes, a figure that any resolution derived from the bit count depends on.
std::int32_t TOrbenHSModule::GetAIADCBitCount() const { return 16; }

bool TOrbenHSModule::IsRackHSModule() const { return true; }

void TOrbenHSModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // Must run first, since the loop below works on the finished list of tests.
    TOrbenSingleCoreModule::PrepareModule(ACalibrationStep);
    // Puts the analog input tests on the LP 100kHz filter with HP off, overwriting whatever the
    // plan had set on them. Tests of neither kind keep the filters their builders chose.
    for (const auto& test : FTests) {
        // The high-voltage and ISO 17025 high-voltage kinds derive from these two.
        if (dynamic_cast<TAITest*>(test.get()) != nullptr || dynamic_cast<TISO17025AIDCTest*>(test.get()) != nullptr)
            static_cast<TSRRangeTest*>(test.get())->WithLPFilter(1).WithHPFilter(0);
    }
}

THPFilterTest& TOrbenHSModule::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                               std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                               double AInputVoltage, double AMaxErrorFactor, std::int32_t AChIndex)
{
    return OrbenCoreSingleHPFilterTest(*this, ACutOffFrequency, ARangeIndex, ASampleRate, AHPFilterIndex,
                                       AInputVoltage, AMaxErrorFactor, AChIndex);
}

// The limits follow from the range and the LP filter; the sample rate has no influence on them.
TNoiseFloorTest& TOrbenHSModule::AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                   std::int32_t AHPFilterIndex, std::int32_t ALPFilterIndex)
{
    auto& test = AddTest(std::make_unique<TNoiseFloorTest>());
    test.WithBivane(false, false);
    double typical = 0;
    double maxError = 0;
    GetNoiseFloorLimit(ARangeIndex, ALPFilterIndex, typical, maxError);
    test.InitNoiseFloorTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, typical, maxError);
    // The filters are set after the initialisation, and the LP index must be the one the limits
    // were looked up with.
    test.WithLPFilter(ALPFilterIndex).WithHPFilter(AHPFilterIndex);
    // Index 0 is reported as "LP Off" and 1 as "LP 100kHz". The bounds check is required because
    // at() must not be called with an index outside the list; -1 or 2 yields "Unknown" instead.
    test.SetReportDescription(ALPFilterIndex >= 0 && ALPFilterIndex < FLPFilters.size() ? FLPFilters.at(ALPFilterIndex)
                                                                                       : QStringLiteral("Unknown"));
    test.SetReportDescriptionColName(QStringLiteral("Filter"));
    return test;
}

void TOrbenHSModule::AddNoiseFloorSweep(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex)
{
    // The filter index is captured by value and put on each test of the sweep. The sweep stays at
    // 100 to 20000 S/s, far below the regular rates of this line, and keeps its fixed limits
    // whichever filter is chosen.
    AddSingleNoiseFloorSweep(ARangeIndex,
                             [ALPFilterIndex](TNoiseFloorTest& ATest) { ATest.WithLPFilter(ALPFilterIndex); });
}

// ---- High density

TOrbenHDModule::TOrbenHDModule(devices::TUnitUnderTest* AUUT) : TOrbenSingleCoreModule(AUUT)
{
    OrbenCoreAddRackRates(FAISamplerates, FNoiseFloorSamplerates, FAOSamplerates);
    // Index 0 is the 100 kHz filter and 1 the 5 kHz filter, whereas the high-speed line has "LP
    // Off" at 0. A filter index therefore cannot be carried over from one line to the other.
    FLPFilters << QStringLiteral("LP 100kHz") << QStringLiteral("LP 5kHz");
    FHPFilters << QStringLiteral("HP Off");
}

QString TOrbenHDModule::ClassName() const { return QStringLiteral("TOrbenHDModule"); }

// The second argument is the position in the noise-floor rates, as with the two-path modules.
// These fallback limits ignore it.
void TOrbenHDModule::GetNoiseFloorLimit(std::int32_t /*ARangeIndex*/, std::int32_t /*ANoiseFloorRateIndex*/,
                                        double& ATypical, double& AMaxError) const
{
    ATypical = 999;
    AMaxError = 3.0;
}

void TOrbenHDModule::InitModuleChannels()
{
    // Starts from an empty list, so a repeated call replaces the channels instead of adding two
    // more.
    FModuleChannels.clear();
    for (std::int32_t i = 0; i < 2; ++i) {
        auto channel = std::make_unique<TModuleChannel>(mctAI);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(ChannelOffsets().AICount());
        // Consecutive modules take consecutive pairs of test board channels: module 0 gets 0 and
        // 1, module 3 gets 6 and 7. The remainder wraps the numbering round once the board has no
        // further channels.
        channel->SetTestBoardChIdx((2 * ModuleIndex() + i) % TModuleChannel::GetTestBoardChannelCount());
        // Both channels belong to the same module and so share its amplifier index.
        channel->SetAmplIndex(ModuleIndex());
        AddChannel(std::move(channel));
    }
}

void TOrbenHDModule::PrepareSRCheck()
{
    // Runs all 38 rates on channel 0 before it turns to channel 1, 76 tests in all, so the channel
    // changes just once.
    for (std::int32_t channel = 0; channel < 2; ++channel)
        for (const std::int32_t rate : OrbenCoreSRCheckRates())
            AddAITest(0, rate, 0.98, channel);
}

THPFilterTest& TOrbenHDModule::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                               std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                               double AInputVoltage, double AMaxErrorFactor, std::int32_t AChIndex)
{
    return OrbenCoreSingleHPFilterTest(*this, ACutOffFrequency, ARangeIndex, ASampleRate, AHPFilterIndex,
                                       AInputVoltage, AMaxErrorFactor, AChIndex);
}

TNoiseFloorTest& TOrbenHDModule::AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate)
{
    auto& test = AddTest(std::make_unique<TNoiseFloorTest>());
    test.WithBivane(false, false);
    double typical = 0;
    double maxError = 0;
    // The rate should come from the noise-floor rates of the module, because its list position
    // selects the limit: 100000 S/s becomes 3.
    GetNoiseFloorLimit(ARangeIndex, FNoiseFloorSamplerates.IndexOf(ASampleRate), typical, maxError);
    test.InitNoiseFloorTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, typical, maxError);
    return test;
}

void TOrbenHDModule::AddNoiseFloorSweep(std::int32_t ARangeIndex, std::int32_t AChIndex)
{
    // The index is captured by value and decides which of the two inputs the whole sweep runs on;
    // a full picture of the module takes one call per channel.
    AddSingleNoiseFloorSweep(ARangeIndex, [AChIndex](TNoiseFloorTest& ATest) { ATest.SetModuleChIndex(AChIndex); });
}

// Looks up the status object belonging to this module on the interface's amplifier bus. The result
// stays owned by the lists of the bus and must not be deleted or kept beyond them. Null means that
// there is no interface, no matching bus or, for a module index above 7, an empty output list.
amplifiers::TKVAmplStatus* TOrbenHDModule::GetHDAmplStatus() const
{
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    // The cast yields null both for a missing amplifier module and for one of another type, so a
    // single check covers these cases and the missing interface.
    auto* bus = slave != nullptr ? dynamic_cast<amplifiers::TKVAmplModule*>(slave->AmplModule()) : nullptr;
    if (bus == nullptr)
        return nullptr;
    // Indices above 7 do not take part in the pair numbering below; they all share the first entry
    // of the output list.
    if (ModuleIndex() > 7)
        return bus->AmplOutList().empty() ? nullptr : bus->AmplOutList().front().get();
    // Each module occupies two consecutive entries and the second one is used: module 0 reads
    // entry 1, module 3 entry 7 and module 7 entry 15. The list must hold at least 16 entries for
    // all eight modules to be found.
    const std::int32_t index = 2 * ModuleIndex() + 1;
    // The sign is tested before the conversion to an unsigned type, where a negative index would
    // turn into a huge one. A list that is too short raises a range error here, unlike the empty
    // output list above, which gives null.
    if (index < 0 || static_cast<std::size_t>(index) >= bus->AmplList().size())
        core::RangeError();
    return bus->AmplList()[static_cast<std::size_t>(index)].get();
}

} // namespace velmora::families::usb
