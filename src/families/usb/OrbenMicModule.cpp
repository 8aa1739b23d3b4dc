// The microphone amplifier of the rack: limits, AC plans and the write-back of its adjustment.
#include "families/usb/OrbenMicModule.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>

namespace velmora::families::usb {

using namespace procedure;

namespace {

// The main path's full scale; GetCoreRange divides it by the path ratio, so the second path gets
// 10 / 20 = 0.5 V. Changing either constant also changes the range names and the levels of the
// sample-rate check.
constexpr double OrbenMicMainRange = 10.0;
constexpr double OrbenMicPathRatio = 20.0;
constexpr double OrbenMicNoiseFloorMaxError = 4.0;
// Both tables are indexed by the position of the noise-floor rate, 0 to 3, and GetNoiseFloorLimit
// checks that position before it reads them. A fifth rate position needs a new entry in both
// tables and a wider check there.
constexpr std::array<double, 4> OrbenMicNoiseMain = {109, 109, 109, 105};
constexpr std::array<double, 4> OrbenMicNoiseSecond = {131, 131, 125, 123};
constexpr double OrbenMicMaxGainDrift = 40;
constexpr double OrbenMicExcitationAbsError = 2.5;
// The amplitude of 135 dB re 1 uV, and how near an amplitude must be to count as it.
constexpr double OrbenMicHighAmplitude = 5.62;
// The window is needed because the plans compute the amplitude from decibels: 135 dB gives about
// 5.6234 V, which differs from 5.62 by 0.0034 and so counts as the high amplitude. The value for
// 134.97 dB, about 5.604 V, is already outside.
constexpr double OrbenMicAmplitudeWindow = 0.01;
constexpr std::int32_t OrbenMicTopRate = 200000;
constexpr double OrbenMicWideTolerancedB = 0.1;
constexpr double OrbenMicNarrowTolerancedB = 0.02;
constexpr std::int32_t OrbenMicNoiseFloorWaitMs = 10000;
constexpr std::int32_t OrbenMicSRCheckFirstRate = 3000;
constexpr std::int32_t OrbenMicFilterComparisonRate = 100000;
constexpr std::int32_t OrbenMicSRCheckPoints = 100;
constexpr double OrbenMicFilterComparisonRMS = 18;
constexpr double OrbenMicModuleImpedance = 50000;

bool OrbenMicIsHighAmplitude(double AAmplitude)
{
    return std::abs(AAmplitude - OrbenMicHighAmplitude) <= OrbenMicAmplitudeWindow;
}

// Format 'g' with 15 digits drops trailing zeros, so 10.0 becomes "10V" and 0.5 becomes "0.5V".
QString OrbenMicRangeText(double AFullScale) { return QString::number(AFullScale, 'g', 15) + QStringLiteral("V"); }

} // namespace

QString TOrbenZED200Module::ClassName() const { return QStringLiteral("TOrbenZED200Module"); }

// The base runs first so that the limits set here are the ones that stay. Tests of neither type
// keep what the base gave them.
void TOrbenZED200Module::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    if (auto* ai = dynamic_cast<TAITest*>(&ATest))
        ai->SetExpectedAdjustmentGain(1.05f, 1.25f);
    else if (auto* polarization = dynamic_cast<TPolarizationVoltageAdjustTest*>(&ATest))
        polarization->SetExpectedAdjustmentGain(0.995f, 1.005f);
}

// Plans one slow and one fast sine test per path, four in all, plus the polarization voltage. The
// sample rates matter beyond the measurement: StoreAdjustmentResults files a result at 1000 S/s or
// less under the slow factors and a faster one under the fast factors. Without both rates, one set
// of factors would keep its old values.
void TOrbenZED200Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.3"));
    const struct {
        bool Bivane;
        double Amplitude;
    } paths[] = {{false, 6.0}, {true, 0.35}};
    for (const auto& path : paths) {
        // The extra point at 0 gives the group a second level beside the amplitude, as a gain and
        // an offset are both calculated from it later. Each amplitude stays below its path's full
        // scale: 6.0 under 10 V and 0.35 under 0.5 V.
        AddAIACTest(0, path.Bivane, 1000, 20, path.Amplitude).MeasGroup().AddMeasurement(0);
        AddAIACTest(0, path.Bivane, 50000, 1000, path.Amplitude).MeasGroup().AddMeasurement(0);
    }
    auto& polarization = AddPolarizationVoltageAdjustTest(200, 0);
    polarization.ModuleImpedance = OrbenMicModuleImpedance;
    polarization.TestBoardMode = instruments::tbmExcShunt;
}

void TOrbenZED200Module::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    const double high = core::FromDecibelMicro(135);
    const double low = core::FromDecibelMicro(105);
    // Two tests are added at each of the three rates. The top rate alone runs on past the continue
    // and adds six more, so the loop makes twelve AC tests.
    for (const std::int32_t rate : {50000, 100000, 200000}) {
        AddAIACTest(0, true, rate, 1000, high);
        AddAIACTest(0, true, rate, 1000, low);
        if (rate != OrbenMicTopRate)
            continue;
        AddAIACTest(0, false, rate, 1000, high);
        AddAIACTest(1, false, rate, 1000, low);
        for (const double frequency : {12800.0, 25600.0, 40000.0})
            AddAIACTest(0, true, rate, frequency, high);
        AddAIACTest(0, true, rate, 1000, core::FromDecibelMicro(120));
    }

    // One test per combination of rate, path and range: four rates and two ranges would give 4 x 2
    // x 2 = 16 tests. Each has its own 10000 ms wait, so a longer rate list lengthens the check
    // noticeably.
    for (std::int32_t i = 0; i < FNoiseFloorSamplerates.Count(); ++i)
        for (const bool bivane : {false, true})
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddNoiseFloorTest(range, bivane, FNoiseFloorSamplerates.Items(i))
                    .WithTestWaitTime(OrbenMicNoiseFloorWaitMs);

    AddHPFilterTest(0.35, 0, 20000, 0, 2.0, 0.1, 0).WithBivane(true, false).WithTestBoardMode(instruments::tbmAI);

    auto& polarization = AddPolarizationVoltageCheckTest(0, true, 50000, 1000, 6.0);
    // The expected voltage follows the polarization factor held in the amplifier's record, the one
    // StoreAdjustmentResults writes. With a factor of 1.002, a typical value of 6.0 becomes 6.012.
    // Without an amplifier status the nominal value stays.
    if (amplifiers::TKVAmplStatus* status = GetAmplStatus()) {
        const double factor = status->AmplStrucPtr()->ExcVFactor[0];
        polarization.AdjustGain = factor;
        // Calling front() on an empty vector is undefined, hence the test before the first point
        // is scaled.
        auto& points = polarization.MeasGroup().SingleMeasurements;
        if (!points.empty())
            points.front().TypicalValue *= factor;
    }

    AddExcitationVoltageLoadTest(27.0, 0).TestBoardMode = instruments::tbmExcVoltage;
    AddTEDSTest(instruments::tbmTEDSInverse, 0, 1000, 0);
}

void TOrbenZED200Module::PrepareSRCheck()
{
    for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
        const std::int32_t rate = FAISamplerates.Items(i);
        if (rate < OrbenMicSRCheckFirstRate)
            continue;
        for (const bool bivane : {false, true}) {
            // These tests are created directly and not through AddAIACTest, so the board mode and
            // the group permission which that method sets are not applied here.
            auto& test = AddTest(std::make_unique<TAIACTest>());
            test.WithBivane(true, bivane);
            test.Frequency = 1000;
            double relative = 0;
            double relativeIndB = 0;
            // An amplitude of 0 can't match the high amplitude, so the narrow 0.02 dB tolerance
            // applies at each rate, 200000 S/s included.
            GetACTolerance(rate, 1000, 0, relative, relativeIndB);
            const double fullScale = GetCoreRange(0, bivane);
            test.InitEmptyAITest(0, OrbenMicRangeText(fullScale), rate, relative, relativeIndB, QStringLiteral("V"));
            // The step scales with the path's full scale: the value converted grows by 0.2 per
            // point on the 10 V path and by 0.01 on the 0.5 V path. Both paths therefore get the
            // same number of points.
            for (std::int32_t k = 0; k <= OrbenMicSRCheckPoints; ++k)
                test.AddMeasurement(core::RMSToPeakPeak(2 * (k * fullScale / OrbenMicSRCheckPoints)));
        }
    }

    // Nine values from 100 to 900 Hz and fifty from 1000 to 50000 Hz make 59 frequencies, or 118
    // tests over both paths. The last one is half the 100000 S/s comparison rate, the highest
    // frequency that rate can represent.
    std::vector<std::int32_t> frequencies;
    for (std::int32_t f = 100; f <= 900; f += 100)
        frequencies.push_back(f);
    for (std::int32_t f = 1000; f <= 50000; f += 1000)
        frequencies.push_back(f);
    for (const bool bivane : {false, true}) {
        for (const std::int32_t frequency : frequencies) {
            auto& test = AddTest(std::make_unique<TAIACTest>());
            test.WithBivane(true, bivane);
            test.Frequency = frequency;
            double relative = 0;
            double relativeIndB = 0;
            GetACTolerance(OrbenMicFilterComparisonRate, frequency, 0, relative, relativeIndB);
            test.InitEmptyAITest(0, OrbenMicRangeText(GetCoreRange(0, bivane)), OrbenMicFilterComparisonRate,
                                 relative, relativeIndB, QStringLiteral("V"));
            // The name sets these tests apart in the results from the sample-rate tests above,
            // which use the same test class.
            test.SetXMLName(QStringLiteral("FilterComparison"));
            test.AddMeasurement(core::RMSToPeakPeak(OrbenMicFilterComparisonRMS));
        }
    }
}

void TOrbenZED200Module::GetSupportedDuvEziTypes(std::vector<instruments::TDuvEziType>& AList) const
{
    AList.push_back(instruments::cbtDuvEzi2);
}

// A drift of 0 stands for "not known". The present constant of 40 makes the answer true,
// independently of GetSupportsISO17025Calibration, which still answers false.
bool TOrbenZED200Module::GetISO17025CalibrationValid() const { return GetMaxAIGainDrift() != 0; }

bool TOrbenZED200Module::GetSupportsISO17025Calibration() const { return false; }

double TOrbenZED200Module::GetMaxAIGainDrift() const { return OrbenMicMaxGainDrift; }

QString TOrbenZED200Module::GetRangeName(std::int32_t ARangeIndex) const
{
    // GetCoreRange ignores the range index, so the path flag has to carry the choice: index 1
    // selects the second path and any other index names the main path's 10 V.
    return OrbenMicRangeText(GetCoreRange(ARangeIndex, ARangeIndex == 1));
}

void TOrbenZED200Module::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    // With no relative part the tolerance does not grow with the reference: it is 2.5 V at 200 V
    // and at 27 V alike.
    ARelative = 0;
    AAbsolute = OrbenMicExcitationAbsError;
}

// Changes the amplifier's record in memory; the code here does not write the EEPROM itself.
// Unfinished tests are passed over, so their old factors stay in the record. If two finished tests
// share a path and a speed, the later one in the list wins.
void TOrbenZED200Module::StoreAdjustmentResults()
{
    TOrbenBivaneModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone)
            continue;
        if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            // Column 0 of the factor tables belongs to the second path and column 1 to the main
            // path. Swapping them would apply each path's correction to the other.
            const std::size_t column = test->Bivane() ? 0 : 1;
            const core::TExtendedLogData logData = core::TExtendedLogData::Create(
                QStringLiteral("OrbenMicModule"), ClassName(), QStringLiteral("StoreAdjustmentResults"));
            // The check comes before the calculation, so a pair that gives no usable gain or
            // offset leaves the stored factors as they were.
            if (!OrbenPairComputableOrLogged(*this, *test, logData))
                continue;
            const auto gain = static_cast<float>(test->MeasGroup().CalculateGain(false));
            const auto offset = static_cast<float>(test->MeasGroup().CalculateOffset());
            // The limit includes 1000 S/s, so the 1000 S/s tests of PrepareAdjustment land in the
            // slow factors and the 50000 S/s tests in the fast ones.
            if (test->SampleRate() <= 1000) {
                record.SlowFactor[column] = gain;
                record.SlowOffset[column] = offset;
            } else {
                record.FastFactor[column] = gain;
                record.FastOffset[column] = offset;
            }
        } else if (item->TestGroupType() == tgExcitation) {
            const auto* test = dynamic_cast<const TPolarizationVoltageAdjustTest*>(item.get());
            if (test == nullptr)
                continue;
            // A gain that cannot be computed (no reading: a division by zero) stores the neutral 1.0.
            double gain = 1.0;
            try {
                gain = test->CalculateGain();
            } catch (const std::exception&) {
                gain = 1.0;
            }
            // A floating-point division by zero need not throw but can yield infinity or NaN,
            // which the catch above would miss. Storing such a value would spoil the expected
            // voltage that PrepareCheck derives from this factor.
            record.ExcVFactor[0] = std::isfinite(gain) ? static_cast<float>(gain) : 1.0f;
        }
    }
}

TAIACTest& TOrbenZED200Module::AddAIACTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                           double AFrequency, double AAmplitude)
{
    // The class qualifier is required: an unqualified call would come back to this override and
    // recurse without end.
    TAIACTest& test = TOrbenBivaneModule::AddAIACTest(ARangeIndex, ABivane, ASampleRate, AFrequency, AAmplitude);
    test.WithTestBoardMode(instruments::tbmAI);
    test.AllowGroupTests = true;
    return test;
}

double TOrbenZED200Module::GetCoreRange(std::int32_t /*ARangeIndex*/, bool ABivane) const
{
    return ABivane ? OrbenMicMainRange / OrbenMicPathRatio : OrbenMicMainRange;
}

void TOrbenZED200Module::RangeLimit(std::int32_t /*ARangeIndex*/, bool /*ABivane*/, double& ARelative,
                                    double& AAbsolute) const
{
    ARelative = 0;
    AAbsolute = 0;
}

void TOrbenZED200Module::GetNoiseFloorLimit(std::int32_t /*ARangeIndex*/, bool ABivane,
                                            std::int32_t ANoiseFloorRateIndex, double& ATypical,
                                            double& AMaxError) const
{
    // The check must come before the cast below, which would turn a negative position into a huge
    // index. For position 3 the typical value is 105 on the main path and 123 on the second.
    if (ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex > 3)
        core::RangeError();
    const auto position = static_cast<std::size_t>(ANoiseFloorRateIndex);
    AMaxError = OrbenMicNoiseFloorMaxError;
    ATypical = ABivane ? OrbenMicNoiseSecond[position] : OrbenMicNoiseMain[position];
}

double TOrbenZED200Module::GetACTypicalValue(std::int32_t ASampleRate, double AFrequency, double AAmplitude) const
{
    // The amplitude is compared through the window because it is calculated, while the rate and
    // frequencies are whole numbers that compare exactly. At 40000 Hz the expected value lies 0.18
    // dB below the 135 dB nominal; at other frequencies the amplitude comes back unchanged.
    if (ASampleRate == OrbenMicTopRate && OrbenMicIsHighAmplitude(AAmplitude)) {
        if (AFrequency == 12800)
            return core::FromDecibelMicro(134.97);
        if (AFrequency == 25600)
            return core::FromDecibelMicro(134.925);
        if (AFrequency == 40000)
            return core::FromDecibelMicro(134.82);
    }
    return AAmplitude;
}

void TOrbenZED200Module::GetACTolerance(std::int32_t ASampleRate, double AFrequency, double AAmplitude,
                                        double& ARelative, double& ARelativeIndB) const
{
    // Callers must pass the nominal amplitude. The reduced typical value for 40000 Hz, about 5.51
    // V, falls outside the window and would select the narrow tolerance.
    const bool wide = ASampleRate == OrbenMicTopRate && AFrequency == 40000 && OrbenMicIsHighAmplitude(AAmplitude);
    ARelativeIndB = wide ? OrbenMicWideTolerancedB : OrbenMicNarrowTolerancedB;
    // 0.1 dB gives about 1.158 percent and 0.02 dB about 0.2305 percent.
    ARelative = (std::pow(10.0, ARelativeIndB / 20) - 1) * 100;
}

} // namespace velmora::families::usb
