// The universal-input rack module: constants, plans, shunt warnings, the excitation-current steps
// and the adjustment values.
#include "families/usb/OrbenUNIModule.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "families/usb/OrbenStoredValues.h"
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

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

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
constexpr TUNINoiseRow UNIRangeWindowSecondPathNoise{121, 114, 111, 110};
constexpr double UNINoiseMaxError = 3.0;
constexpr std::array<float, 2> UNIExpectedShunts{59880.0f, 175000.0f};
// Centres of the adjustment gain windows by range with the range gain windows.
constexpr std::array<float, UNIRangeCount> UNIGainCentres{1.27f, 1.15f, 1.15f, 1.1f};

bool UNIInRange(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 0 && ARangeIndex < UNIRangeCount;
}

// The single-precision value of a finite result inside its range; nullopt otherwise.
std::optional<float> UNISingle(double AValue)
{
    if (!std::isfinite(AValue) || std::fabs(AValue) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(AValue);
}

double UNIFinite(double AValue, const char* AWhat)
{
    if (!UNISingle(AValue))
        throw core::EInvalidOp(QStringLiteral("Invalid floating point operation computing %1").arg(QLatin1String(AWhat)));
    return AValue;
}

void UNILogMissing(const TOrbenUNIModule& AModule, const QString& AWhat)
{
    core::LogProcedureWarn(core::TExtendedLogData::Create(QStringLiteral("OrbenUNIModule"),
                                                          QStringLiteral("TOrbenUNIModule"),
                                                          QStringLiteral("StoreAdjustmentResults")),
                           QStringLiteral("Module=%1 Index=%2: %3 not finished; the stored values stay")
                               .arg(AModule.ModuleName(), AModule.LongIdx(), AWhat));
}

// Puts the multimeter's integration time back when the measurement ends, however it ends.
class TUNIMultimeterNPLCGuard {
public:
    TUNIMultimeterNPLCGuard(instruments::TMultimeter& AMultimeter, double ANPLC)
        : FMultimeter(AMultimeter), FSaved(AMultimeter.NPLC())
    {
        FMultimeter.SetNPLC(ANPLC);
    }
    ~TUNIMultimeterNPLCGuard() { FMultimeter.SetNPLC(FSaved); }
    TUNIMultimeterNPLCGuard(const TUNIMultimeterNPLCGuard&) = delete;
    TUNIMultimeterNPLCGuard& operator=(const TUNIMultimeterNPLCGuard&) = delete;

private:
    instruments::TMultimeter& FMultimeter;
    double FSaved;
};

} // namespace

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

bool TOrbenUNIModule::UsesRangeGainWindows() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr || status->HWPCBVersion() != 1)
        return false;
    const std::int32_t assembly = status->HWAssemblyVersion();
    return assembly == 8 || assembly == 9 || assembly == 10;
}

bool TOrbenUNIModule::IsVoltageOnlyVariant() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    return status != nullptr && (status->SubModuleType() == 13 || status->SubModuleType() == 17);
}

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

void TOrbenUNIModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    if (UNIInRange(ARangeIndex))
        AAbsolute = UNIAbsoluteErrors[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0];
}

void TOrbenUNIModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    TOrbenBivaneModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
    AMaxError = UNINoiseMaxError;
    if (!UNIInRange(ARangeIndex) || ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex >= 4)
        return;
    const auto rate = static_cast<std::size_t>(ANoiseFloorRateIndex);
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
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    if (!UsesRangeGainWindows()) {
        test->SetExpectedAdjustmentGain(1.0f, 1.3f);
        return;
    }
    const std::int32_t r = test->RangeIndex();
    if (r < 0 || r >= UNIRangeCount)
        throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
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
            AddAITest(r, bivane, 1000, 0.8);
            if (r == 0)
                AddAITest(0, bivane, 18000, 0.8);
        }
    if (IsVoltageOnlyVariant())
        return;
    const std::int32_t settle = GetExcitationSettleTime();
    AddExcitationVoltageTest(1, 0).AdditionalWaitTime = settle;
    AddExcitationVoltageTest(19, 0).AdditionalWaitTime = settle;
    for (const double current : {GetExcitationCurrentLow(1), GetExcitationCurrentHigh(1), GetExcitationCurrentLow(0),
                                 GetExcitationCurrentHigh(0)}) {
        TExcitationCurrentTest& test = AddExcitationCurrentTest(current, 0, 0, 0);
        test.WaitTime = 10000;
        test.NPLC = 100;
    }
    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350);
    }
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
    for (const TUNILPTest& lp : lowPass) {
        TLPFilterTest& test = AddLPFilterTest(lp.CutOff, 200000, lp.Range, false, lp.Filter);
        for (const auto& point : lp.Points)
            test.AddFilterPoint(point[0], point[1], -1);
    }
    AddHPFilterTest(0.16, 1, 20000, 1, 3.0, 0.125, 0).WithBivane(true, false);

    if (IsVoltageOnlyVariant())
        return;
    AddInputTypeTest(1, true, 500000, 50);
    AddTEDSTest(instruments::tbmTeds, 0, 1000, 0).SetReportDescription(QStringLiteral("Voltage"));
    AddTEDSTest(instruments::tbmTedsIEPE, 2, 1000, 0).SetReportDescription(QStringLiteral("IEPE"));
    const std::int32_t settle = GetExcitationSettleTime();
    for (const double volts : {1.0, 5.0, 10.0, 20.0})
        AddExcitationVoltageTest(volts, 0).AdditionalWaitTime = settle;
    AddExcitationVoltageLoadTest(20, 0).AdditionalWaitTime = settle;
    const struct {
        double Reference, Relative, Absolute;
    } currents[] = {{0.1, 0.05, 0.002}, {1, 0.05, 0.002}, {10, 0.05, 0.002},
                    {12, 0.1, 0.02},    {30, 0.1, 0.02},  {60, 0.1, 0.02}};
    for (const auto& c : currents)
        AddExcitationCurrentTest(c.Reference, c.Relative, c.Absolute, 0).WaitTime = 5000;
    AddIEPEVoltageTest(1, 24, 0, 1.0, 0).MeasurementIndex = 2;
    for (const double current : {2.0, 4.0, 8.0, 12.0, 16.0, 20.0})
        AddIEPECurrentMeasurementTest(current, 5.0, 0.2, 2, 0);
    AddExcitationStatusTest(2, 0);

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
    for (std::int32_t k = 1; k / 2.0 < 60.01; ++k) {
        const double v = k / 2.0;
        if (v <= 10)
            AddExcitationCurrentTest(v, 0.05, 0.002, 0);
        else
            AddExcitationCurrentTest(v, 0.01, 0.02, 0);
    }
    for (std::int32_t k = 4; k / 2.0 < 20.01; ++k)
        AddIEPECurrentMeasurementTest(k / 2.0, 5.0, 0.0002, 2, 0);
}

void TOrbenUNIModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (const bool bivane : {false, true}) {
            AddISO17025AIDCTest(1, bivane, rate, 0.98);
            if (rate == 10000)
                for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                    if (GetRangeName(r) != MainRange())
                        AddISO17025AIDCTest(r, bivane, rate, 0.98);
        }
}

void TOrbenUNIModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    TOrbenBivaneModule::PrepareModule(ACalibrationStep);
    for (const auto& item : Tests()) {
        if (auto* range = dynamic_cast<TSRRangeTest*>(item.get()); range != nullptr && !range->HasInputType())
            range->WithInputType(0);
        if (auto* ai = dynamic_cast<TAITest*>(item.get()); ai != nullptr && ai->RangeIndex() == 0)
            ai->SkipInternalShort = true;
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

    using TReading = std::optional<double>;
    // A reference and the reading taken at it.
    struct TUNIPoint {
        double Reference = 0;
        TReading Reading;
    };
    std::array<std::array<TReading, 2>, UNIRangeCount> gain{};
    std::array<std::array<TReading, 2>, UNIRangeCount> offset{};
    std::array<TReading, 2> rateGain{};
    // Point 0 at 5 V or less, point 1 above.
    std::array<TUNIPoint, 2> excitation{};
    std::array<TReading, 2> internal{};
    // Low(1), High(1), Low(0), High(0).
    std::array<TUNIPoint, 4> current{};
    // Point 0 at 10 mA or less, point 1 above.
    std::array<TUNIPoint, 2> iepe{};
    // Point 0 the 120 Ohm test, point 1 the other.
    std::array<TReading, 2> measuredCurrent{};
    std::array<TReading, 2> realCurrent{};
    bool haveAI = false;
    bool haveExcitation = false;
    bool haveInternal = false;
    bool haveCurrent = false;
    bool haveIEPE = false;
    bool haveBridge = false;

    const std::array<double, 4> currentPoints{GetExcitationCurrentLow(1), GetExcitationCurrentHigh(1),
                                              GetExcitationCurrentLow(0), GetExcitationCurrentHigh(0)};
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone)
            continue;
        if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            const std::int32_t r = test->RangeIndex();
            const std::size_t p = test->Bivane() ? 0 : 1;
            if (test->SampleRate() == 1000) {
                if (!UNIInRange(r))
                    throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
                gain[static_cast<std::size_t>(r)][p] = test->MeasGroup().CalculateGain(false);
                offset[static_cast<std::size_t>(r)][p] = test->MeasGroup().CalculateOffset();
                haveAI = true;
            } else if (r == 0) {
                rateGain[p] = test->MeasGroup().CalculateGain(false);
                haveAI = true;
            }
        } else if (item->TestGroupType() == tgExcitation) {
            if (const auto* voltage = dynamic_cast<const TExcitationVoltageTest*>(item.get())) {
                const std::size_t point = voltage->Reference <= 5 ? 0 : 1;
                excitation[point] = {voltage->Reference, voltage->MeasuredValue};
                haveExcitation = true;
                if (voltage->InternalCheckEnabled) {
                    internal[point] = voltage->InternalCheck().MeasuredValue;
                    haveInternal = true;
                }
            } else if (const auto* amps = dynamic_cast<const TExcitationCurrentTest*>(item.get())) {
                for (std::size_t i = 0; i < currentPoints.size(); ++i)
                    if (OrbenSameValue(amps->Reference, currentPoints[i])) {
                        current[i] = {amps->Reference, amps->MeasuredValue};
                        haveCurrent = true;
                        break;
                    }
            } else if (const auto* supply = dynamic_cast<const TIEPECurrentTest*>(item.get())) {
                const std::size_t point = supply->Reference <= 10 ? 0 : 1;
                iepe[point] = {supply->Reference, supply->MeasuredValue};
                haveIEPE = true;
            }
        } else if (item->TestGroupType() == tgBridge) {
            if (const auto* bridge = dynamic_cast<const TBridgeResistanceTest*>(item.get())) {
                const std::size_t point = bridge->BridgeMode == instruments::bmResistance120 ? 0 : 1;
                measuredCurrent[point] = bridge->MeasuredCurrent;
                realCurrent[point] = bridge->CalculateRealCurrent(status->ExcInternalLoadResistance());
                haveBridge = true;
            }
        }
    }

    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    const auto all = [](std::initializer_list<TReading> AReadings) {
        return std::all_of(AReadings.begin(), AReadings.end(), [](const TReading& AReading) { return AReading.has_value(); });
    };
    // F := (reference 1 - reference 0) / (reading 1 - reading 0), offset (reference 0 - reading 0 x
    // F) / F with the stored F; the neutral pair when that fails.
    const auto twoPoint = [](const std::array<TUNIPoint, 2>& APoints, float& AFactor, float& AOffset) {
        const std::optional<float> factor =
            UNISingle((APoints[1].Reference - APoints[0].Reference) / (*APoints[1].Reading - *APoints[0].Reading));
        const std::optional<float> off =
            factor && *factor != 0.0f
                ? UNISingle((APoints[0].Reference - *APoints[0].Reading * static_cast<double>(*factor))
                            / static_cast<double>(*factor))
                : std::nullopt;
        AFactor = off ? *factor : 1.0f;
        AOffset = off ? *off : 0.0f;
    };

    if (haveAI)
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t r = 0; r < UNIRangeCount; ++r) {
                if (all({gain[r][p], offset[r][p]})) {
                    record.RFactor[r][p] = static_cast<float>(*gain[r][p]);
                    record.ROffset[r][p] = static_cast<float>(*offset[r][p]);
                } else {
                    UNILogMissing(*this, QStringLiteral("AI range %1 path %2 at 1000 S/s").arg(r).arg(p));
                }
            }
            if (all({rateGain[p], gain[0][p]}))
                record.RSRDif[p] = static_cast<float>(UNIFinite(*rateGain[p] / *gain[0][p], "RSRDif"));
            else
                UNILogMissing(*this, QStringLiteral("AI range 0 path %1 sample-rate gain").arg(p));
        }

    if (haveExcitation) {
        if (all({excitation[0].Reading, excitation[1].Reading}))
            twoPoint(excitation, record.ExcVFactor[0], record.ExcVOffset[0]);
        else
            UNILogMissing(*this, QStringLiteral("Excitation voltage at 5 V or less or above 5 V"));
    }

    if (haveInternal) {
        if (all({excitation[0].Reading, excitation[1].Reading, internal[0], internal[1]})) {
            const double k = (*excitation[1].Reading - *excitation[0].Reading) / (*internal[1] - *internal[0]);
            const double o = *excitation[0].Reading - k * *internal[0];
            const std::optional<std::int16_t> factor = OrbenRound16(1.0 / k);
            const std::optional<std::int16_t> off = OrbenRound16(o * 100000);
            record.BRVolFactor[0] = factor && off ? *factor : std::int16_t{1000};
            record.BRVolOffset[0] = factor && off ? *off : std::int16_t{0};
        } else {
            UNILogMissing(*this, QStringLiteral("Excitation voltage internal check"));
        }
    }

    if (haveCurrent)
        for (const std::size_t j : {std::size_t{0}, std::size_t{1}}) {
            const TUNIPoint& low = current[j == 0 ? 2 : 0];
            const TUNIPoint& high = current[j == 0 ? 3 : 1];
            if (!all({low.Reading, high.Reading})) {
                UNILogMissing(*this, QStringLiteral("Excitation current range %1").arg(j));
                continue;
            }
            const double d = j == 0 ? 10 : 1;
            const auto factor = static_cast<float>(
                UNIFinite(((high.Reference - low.Reference) / d) / (*high.Reading - *low.Reading), "ExcmAFactor"));
            record.ExcmAFactor[0][j] = factor;
            record.ExcmAOffset[0][j] = static_cast<float>(
                UNIFinite((high.Reference / d) / static_cast<double>(factor) - *high.Reading, "ExcmAOffset"));
        }

    if (haveIEPE) {
        if (all({iepe[0].Reading, iepe[1].Reading}))
            twoPoint(iepe, record.ExcIEPEmAFactor[0][0], record.ExcIEPEmAOffset[0][0]);
        else
            UNILogMissing(*this, QStringLiteral("IEPE current at 10 mA or less or above 10 mA"));
    }

    if (haveBridge) {
        if (all({measuredCurrent[0], measuredCurrent[1], realCurrent[0], realCurrent[1]})) {
            const double k = (*realCurrent[1] - *realCurrent[0]) / (*measuredCurrent[1] - *measuredCurrent[0]);
            const double o = *realCurrent[0] - k * *measuredCurrent[0];
            const double d = status->NeedsBridgeResistanceOverflowFix() ? 10 : 1;
            const std::optional<std::int16_t> factor = OrbenRound16(10.0 / k);
            const std::optional<std::int16_t> off = OrbenRound16(o * 100000 / d);
            record.BRCurrentFactor[0] = factor && off ? *factor : std::int16_t{10000};
            record.BRCurrentOffset[0] = factor && off ? *off : std::int16_t{0};
        } else {
            UNILogMissing(*this, QStringLiteral("Bridge resistance 120 Ohm or 350 Ohm"));
        }
    }
}

void TOrbenUNIModule::GetUserWarnings(QStringList& ALines) const
{
    TOrbenBivaneModule::GetUserWarnings(ALines);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    if (status->NoOfIntShunts() != 2)
        ALines.append(QStringLiteral("Different number of shunts configured."));
    for (std::int32_t i = 0; i < 2; ++i) {
        const float stored = status->IntShunts(i);
        const float expected = UNIExpectedShunts[static_cast<std::size_t>(i)];
        if (stored != expected)
            ALines.append(QString::asprintf("Shunt %d is %.0f Ohm (should be %.0f Ohm).", i + 1,
                                            static_cast<double>(stored), static_cast<double>(expected)));
    }
}

// ---- Excitation-current steps

void TOrbenUNIModule::PrepareExcitationCurrentTest()
{
    daq::TMarokin& daq = instruments::StandardExternalDevices().Marokin();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TExcitationCurrentTest*>(single);
        if (test == nullptr || !test->HasWarmUp())
            continue;
        const std::int32_t index = test->ModuleChIndex();
        if (index < 0 || index >= static_cast<std::int32_t>(FModuleChannels.size()))
            throw core::Exception(QStringLiteral("Test %1 has no module channel %2").arg(test->XMLName()).arg(index));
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

        daq.SetExcitation(ch, 0, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);
        board->SetMode(devices.HasFlukeCurrentMode() && test->EnableResistanceMode ? instruments::tbmExcFlukeCurrent
                                                                                   : instruments::tbmExcCurrent);
        board->EnableChannel(channel.TestBoardChIdx());
        board->Apply();
        core::SleepMs(200);

        daq.SetExcitation(ch, test->Reference, QStringLiteral("mA"));
        daq.UpdateAmplifier(ch);
        if (test->WaitTime < 0)
            throw core::ERangeError(QStringLiteral("Wait time %1 out of range").arg(test->WaitTime));
        core::SleepMs(test->WaitTime);

        double uncertainty = 0;
        double value = 0;
        {
            const TUNIMultimeterNPLCGuard integration(*multimeter, test->NPLC);
            value = MeasureExcitationCurrent(test->EnableResistanceMode, test->Reference, uncertainty,
                                             test->UseAutoRange);
        }

        daq.SetExcitation(ch, 0, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);
        board->DisableChannel(channel.TestBoardChIdx());
        board->Apply();
        core::SleepMs(200);

        test->FinishAbsRelTest(value);
        test->SetUncertainty(uncertainty);
        performed = true;
    }
    return performed;
}

QString TOrbenUNIModule::ClassName() const
{
    return QStringLiteral("TOrbenUNIModule");
}

} // namespace velmora::families::usb
