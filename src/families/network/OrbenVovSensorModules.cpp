// The OrbenVOV ACC, UNI and CHG modules: constant tables, plans and write-backs.
#include "families/network/OrbenVovSensorModules.h"

#include "devices/uut/UnitUnderTestUnit.h"
#include "families/network/OrbenVovVoltageModules.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/RangeCheck.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace velmora::families::network {

namespace {

// Marks table cells and index combinations that have no typical noise figure. The
// GetNoiseFloorSpec methods hand it out as the typical value.
constexpr double SensorNoFigure = 999;
constexpr std::int32_t SensorLPRate = 5000000;

// An index outside the table gives 0 instead of an error. GetRange relies on this, so a tolerance
// worked out for an unknown range shrinks to its constant part.
template <std::size_t N>
double SensorTableAt(const double (&ATable)[N], std::int32_t AIndex)
{
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < N ? ATable[AIndex] : 0.0;
}

core::TExtendedLogData SensorLogData(const QString& AClass)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenVovSensorModules"), AClass,
                                          QStringLiteral("AdjustModule"));
}

// One calibration point: what was applied and what the device showed for it. Two such points make
// a Fit.
struct TSensorPoint {
    double Reference = 0;
    double Measured = 0;
};

// gain = (refH - refL) / (measH - measL) as stored, offset = ref(AOffsetFromHigh ? H : L) / gain -
// meas(same); nothing when a point is missing or the fit is not finite.
std::optional<velmora::network::TSingleGainOffset> Fit(const std::optional<TSensorPoint>& ALow,
                                                       const std::optional<TSensorPoint>& AHigh, bool AOffsetFromHigh = false,
                                                       double AOffsetFactor = 1)
{
    // Both points are needed, and equal measured values would divide by zero. The caller treats an
    // empty result as a reason to leave the stored pair as it is.
    if (!ALow || !AHigh || AHigh->Measured - ALow->Measured == 0.0)
        return std::nullopt;
    // The pair corrects as (measured + offset) * gain. References 2 and 18 measured as 3 and 11
    // give gain 16 / 8 = 2 and offset 2 / 2 - 3 = -2, and (11 - 2) * 2 is 18 again. The gain is
    // cut to float first, so the offset is worked out with the gain that is really stored.
    const float gain = static_cast<float>((AHigh->Reference - ALow->Reference) / (AHigh->Measured - ALow->Measured));
    if (!std::isfinite(gain) || gain == 0.0f)
        return std::nullopt;
    // On an exact line both ends give the same offset. The choice decides at which point the float
    // rounding of the gain is cancelled out.
    const TSensorPoint& base = AOffsetFromHigh ? *AHigh : *ALow;
    const float offset = static_cast<float>((base.Reference / gain - base.Measured) * AOffsetFactor);
    if (!std::isfinite(offset))
        return std::nullopt;
    return velmora::network::TSingleGainOffset{gain, offset};
}

// Called where a gain and offset could not be formed. Nothing is written to the record for that
// item, so the log entry is the only trace of it.
void LogKept(const procedure::TDeviceModule& AModule, const QString& AWhat)
{
    core::LogProcedureError(SensorLogData(AModule.ClassName()),
                            QStringLiteral("%1: %2 has no complete finished points, its stored values stay.")
                                .arg(AModule.LongIdx(), AWhat));
}

bool IsDone(const procedure::TSingleTest& ATest) { return ATest.TestStatus() == procedure::tsDone; }

// ---- ACC tables

constexpr double ACCRanges[] = {10, 5, 2, 1, 0.4, 0.2};
// Rows follow the sample rate index and columns the range index, as GetNoiseFloorSpec reads them.
constexpr double ACCNoise[4][6] = {{85, 84, 83, 82, 77, 72},
                                   {98, 98, 97, 95, 92, 87},
                                   {109, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure},
                                   {119, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure}};
// The index and the current it is tested with. Index 3 is left out on purpose of the table's form:
// the index is a field of its own and not the row number.
constexpr struct {
    std::int32_t Index;
    double Reference;
} ACCIEPECurrents[] = {{0, 2}, {1, 4}, {2, 8}, {4, 16}};
// Test frequency and the typical CMR expected there.
constexpr double ACCCMR[][2] = {{400, 70}, {1000, 60}, {10000, 37}};

// ---- UNI tables

constexpr double UNIRanges[] = {100, 50, 20, 10, 5, 2.5, 1, 0.5, 0.25, 0.1, 0.05};
constexpr std::int32_t UNIAIRates[] = {15000000, 10000000, 234375, 100000};
// The ranges that have noise figures. The position in this list is the column of UNINoise, so both
// must change together.
constexpr std::int32_t UNINoiseRanges[] = {0, 4, 7, 10};
constexpr double UNINoise[4][4] = {{81, 81, 75, 56}, {94, 94, 84, 64}, {104, 105, 100, 81}, {113, 114, 107, 88}};
// Low and high test point of each excitation current range. The adjustment plan takes its
// references from these two tables and AdjustModule recognises the points by comparing with them
// again, so a changed value stays consistent only if both keep using the tables.
constexpr double UNICurrentLow[] = {26, 2, 0.015};
constexpr double UNICurrentHigh[] = {95, 18, 0.95};
// The check's currents, each with its own relative and absolute error limits.
constexpr struct {
    double Reference;
    double RelError;
    double AbsError;
} UNICheckCurrents[] = {{0.1, 0.2, 0.0005}, {1.0, 0.2, 0.0005}, {2.0, 0.15, 0.002},
                        {20, 0.15, 0.002},  {30, 0.01, 0.04},   {100, 0.01, 0.04}};
constexpr double UNIIEPECurrents[] = {2, 4, 8, 12, 16, 20};
// The input is a little under two thirds of the range: 63 on range 0 (100), 3.2 on range 4 (5) and
// 0.32 on range 7 (0.5). The typical CMR is given for 400 and 10000.
constexpr struct {
    std::int32_t Range;
    double InV;
    double Typical400;
    double Typical10k;
} UNICMR[] = {{0, 63, 82, 67}, {4, 3.2, 91, 77}, {7, 0.32, 89, 77}};
const QString OhmSign = QString(QChar(0x03A9));

// ---- CHG tables

constexpr double CHGRanges[] = {10, 5, 1, 0.5, 0.1};
// Gain around which InitAdjustmentGainLimits sets the window, by range index.
constexpr float CHGGains[] = {1.11f, 1.09f, 1.10f, 1.08f, 1.09f};
constexpr std::int32_t CHGAIRates[] = {15000000, 10000000};
// The rate that each row of CHGNoise belongs to. GetNoiseFloorSpec searches this list by rate, so
// the table does not depend on the order of the module's own rate list.
constexpr std::int32_t CHGNoiseRates[] = {15000000, 1000000, 100000, 10000};
constexpr double CHGNoise[4][5] = {{75, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure},
                                   {89, 89, 88, 88, 80},
                                   {99, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure},
                                   {109, SensorNoFigure, SensorNoFigure, SensorNoFigure, SensorNoFigure}};
// Cut-offs by generation (4, 5), range class (0, 1..4) and filter index.
constexpr double CHGFilters4[2][3] = {{0, 0.0143, 0.143}, {0, 0.145, 1.45}};
// Generation 5 has one lower cut-off more than generation 4, so the same cut-off sits one index
// higher. Looking filters up by cut-off, as PrepareCheck does, works for both.
constexpr double CHGFilters5[2][4] = {{0, 0.00143, 0.0143, 0.143}, {0, 0.0145, 0.145, 1.45}};
// Name and voltage of each charge range, by range index. All rows keep one ratio of 25000 pC per
// volt: 500000 / 20 as well as 1000 / 0.04.
constexpr struct {
    const char* Name;
    double Voltage;
} CHGChargeRanges[] = {{"500000 pC", 20}, {"50000 pC", 2}, {"10000 pC", 0.4}, {"5000 pC", 0.2}, {"1000 pC", 0.04}};
// One charge high-pass test. PrepareCheck uses only the rows of the module's own generation, and
// FilterIndex must be valid for that generation.
struct TCHGFilterRow {
    std::int32_t Generation;
    std::int32_t Range;
    std::int32_t FilterIndex;
    std::int32_t SampleRate;
};
constexpr TCHGFilterRow CHGFilterTests[] = {{4, 0, 1, 150},  {4, 0, 2, 1500},  {4, 1, 1, 1500},  {4, 1, 2, 15000},
                                            {5, 0, 1, 100},  {5, 0, 2, 150},   {5, 0, 3, 1500},  {5, 1, 1, 150},
                                            {5, 1, 2, 1500}, {5, 1, 3, 15000}};

} // namespace

// ---- ACC

TOrbenVovACCModule::TOrbenVovACCModule(devices::TUnitUnderTest* AUUT) : TOrbenVovTestModule(AUUT) {}

QString TOrbenVovACCModule::ClassName() const { return QStringLiteral("TOrbenVovACCModule"); }
bool TOrbenVovACCModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenVovACCModule::GetMaxAIGainDrift() const { return 30; }
// Grows with the range: 42 for the 10 range, 2.8 for the 0.2 range.
double TOrbenVovACCModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 4 * GetRange(ARangeIdx) + 2; }
double TOrbenVovACCModule::GetRange(std::int32_t ARangeIndex) const { return SensorTableAt(ACCRanges, ARangeIndex); }
std::int32_t TOrbenVovACCModule::GetRangeCount() const { return 6; }

void TOrbenVovACCModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                        double& AAbsolute) const
{
    ARelative = 0.03;
    // A share of the range plus a fixed part: 0.00205 for range 10 and 0.00009 for range 0.2. The
    // fixed part dominates on the small ranges.
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.00005;
}

void TOrbenVovACCModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                           double& AMaxError) const
{
    // A range outside the table is a programming error and raises, as the array is indexed
    // directly below. An unknown sample rate index is allowed and merely has no figure.
    if (ARangeIndex < 0 || ARangeIndex >= 6)
        core::RangeError();
    AMaxError = 3;
    ATypical = ASampleRateIndex >= 0 && ASampleRateIndex <= 3 ? ACCNoise[ASampleRateIndex][ARangeIndex] : SensorNoFigure;
}

void TOrbenVovACCModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The inherited limits are set first, so that the window around this module's own gain is the
    // one that remains.
    TOrbenVovTestModule::InitAdjustmentGainLimits(ATest);
    SetGainWindow(ATest, 1.14f);
}

void TOrbenVovACCModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        ApplyNewFirmwareLP(AddAITest(range, 1000000, 0, 0.9));
}

void TOrbenVovACCModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    // The plan is grouped by rate: all ranges of one rate, then the next rate. Rates that are not
    // enabled are left out.
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                ApplyNewFirmwareLP(AddAITest(range, rate, 0, 0.98));
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate) && (range == 0 || rate == 1000000)) {
                auto& test = AddVovNoiseFloorTest(range, rate);
                if (rate <= 1000000)
                    test.WithLPFilter(HasNewFirmware() ? 2 : 1);
            }
    AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, 0);
    AddIEPEVoltageTest(1, 24, 0, 1.0, 0);
    for (const auto& row : ACCIEPECurrents)
        AddIEPECurrentTest(row.Index, row.Reference, 10, 0, 0);
    // The input is 70 percent of the range: 7.0 on range 0 (10) and 0.7 on range 3 (1). Each range
    // is tested without and with the 1000000 filter, and only the figure for the 1000000 point
    // moves, from -0.2 to -3.8.
    for (const std::int32_t range : {0, 3}) {
        const double inV = range == 0 ? 7.0 : 0.7;
        AddFilterPoints(AddVovLPFilterTest(0, SensorLPRate, range, 0, inV), 100000, 0, 0.5, 1000000, -0.2, 0.5);
        AddFilterPoints(AddVovLPFilterTest(1000000, SensorLPRate, range, 1, inV), 100000, 0, 0.5, 1000000, -3.8, 0.5);
    }
    AddHPFilterTest(0.1, 0, 20000, 1, 3.0, 0.1, 0).WithLPFilter(1);
    AddHPFilterTest(1.0, 0, 20000, 2, 3.0, 0.1, 0).WithLPFilter(1);
    for (const auto& row : ACCCMR) {
        auto& test = AddCMRCheckTest(0, 50000, 10, row[0]);
        test.WithLPFilter(1);
        test.TypicalCMR = row[1];
        test.MaxErr = 3;
    }
}

void TOrbenVovACCModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                ApplyNewFirmwareLP(AddVovISO17025AIDCTest(range, rate, 0, 0.98));
}

void TOrbenVovACCModule::PrepareSRCheck()
{
    for (const std::int32_t rate : {1000000, 15000000}) {
        // The 15000000 rate is planned only when calibration at high sample rates is switched on;
        // 1000000 is always planned.
        if (!core::CalOptions().HighSampleRateCalibrationEnabled() && rate > 1000000)
            continue;
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            AddAITest(range, rate, 0, 0.98);
            AddVovNoiseFloorTest(range, rate);
            // Each module channel gets a linearity sweep of its own over the whole range in steps
            // of a twentieth of it. On the 10 range this runs from -10 to 10 in steps of 0.5, with
            // the tolerance of that range.
            for (std::size_t ch = 0; ch < ModuleChannels().size(); ++ch) {
                double relative = 0;
                double absolute = 0;
                GetAITolerance(range, rate, relative, absolute);
                const double fs = GetRange(range);
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                test.WithBivane(false, false);
                test.SetModuleChIndex(static_cast<std::int32_t>(ch));
                test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -fs, fs, fs / 20,
                                       QStringLiteral("V"));
            }
        }
    }
}

void TOrbenVovACCModule::AdjustModule()
{
    // The lambda fills the record that WriteBackRecord passes in, one gain and offset per range.
    // Ranges without a finished test are not touched, so a partly run plan changes only what it
    // measured.
    WriteBackRecord<velmora::network::TOrbenVovACCTestModuleCalibration>(
        [this](velmora::network::TOrbenVovACCTestModuleCalibration& ARecord) {
            for (const auto& single : Tests()) {
                const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
                if (test == nullptr || !IsDone(*test))
                    continue;
                float gain = 1;
                float offset = 0;
                // A failed calculation must not store the neutral 1 and 0 set above. Such a range
                // is logged and keeps its earlier pair.
                if (VovAIGainOffset(*test, gain, offset))
                    ARecord.SetAnalogIn(test->RangeIndex(), velmora::network::TSingleGainOffset{gain, offset});
                else
                    LogKept(*this, QStringLiteral("range %1").arg(test->RangeIndex()));
            }
        },
        false);
}

// ---- UNI

TOrbenVovUNIModule::TOrbenVovUNIModule(devices::TUnitUnderTest* AUUT) : TOrbenVovTestModule(AUUT)
{
    // The inherited rates are replaced, not extended. The four rates here decide the AI tests of
    // all plans of this module.
    FAISamplerates.Clear();
    for (const std::int32_t rate : UNIAIRates)
        FAISamplerates.Add(rate);
}

QString TOrbenVovUNIModule::ClassName() const { return QStringLiteral("TOrbenVovUNIModule"); }
bool TOrbenVovUNIModule::GetNeedsGroundedCalibrator() const { return false; }
bool TOrbenVovUNIModule::GetNeedsTerminationForNoiseFloorTests() const { return true; }
bool TOrbenVovUNIModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenVovUNIModule::GetMaxAIGainDrift() const { return 30; }
bool TOrbenVovUNIModule::UsesExcitationForIEPE() const { return true; }

double TOrbenVovUNIModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    const double fs = GetRange(ARangeIdx);
    // The limit changes its form at range 10: the 5 range gets 44, the 10 range 210.
    return fs < 10 ? 4 + 8 * fs : 150 + 6 * fs;
}

double TOrbenVovUNIModule::GetRange(std::int32_t ARangeIndex) const { return SensorTableAt(UNIRanges, ARangeIndex); }
std::int32_t TOrbenVovUNIModule::GetRangeCount() const { return 11; }

// True for rates that divide 15000000 evenly but not 10000000. 15000000 and 234375 (a 64th of it)
// qualify; 10000000 does not, nor does 100000, which divides both. The test for a positive rate
// also keeps the modulo from dividing by zero. Tolerance and write-back both depend on this split.
bool TOrbenVovUNIModule::IsHighClockSampleRate(std::int32_t ASampleRate)
{
    return ASampleRate > 0 && 15000000 % ASampleRate == 0 && 10000000 % ASampleRate != 0;
}

void TOrbenVovUNIModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                                        double& AAbsolute) const
{
    const double fs = GetRange(ARangeIndex);
    ARelative = IsHighClockSampleRate(ASampleRate) ? 0.08 : 0.03;
    // Range 10 gets 0.0025 + 0.001 = 0.0035, range 5 gets 0.00125 + 0.00004 = 0.00129. The fixed
    // part drops sharply below range 10.
    AAbsolute = fs * 0.00025 + (fs >= 10 ? 0.001 : 0.00004);
}

void TOrbenVovUNIModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

bool TOrbenVovUNIModule::Supports2MHzFilter() const { return UnitHWCapabilities() == 2; }

// Hardware and firmware must both offer it. The result decides on the monitoring tests and on the
// finer trim settings in the adjustment plan.
bool TOrbenVovUNIModule::HasExtendedCapabilities() const
{
    return UnitHWCapabilities() > 0 && UnitFWCapabilities() > 1;
}

double TOrbenVovUNIModule::GetExcitationCurrentLowPoint(std::int32_t ARange)
{
    // The table has three entries and is indexed directly, so any other range raises instead of
    // reading past its end.
    if (ARange < 0 || ARange > 2)
        throw core::Exception(QStringLiteral("Unsupported excitation current range."));
    return UNICurrentLow[ARange];
}

double TOrbenVovUNIModule::GetExcitationCurrentHighPoint(std::int32_t ARange)
{
    if (ARange < 0 || ARange > 2)
        throw core::Exception(QStringLiteral("Unsupported excitation current range."));
    return UNICurrentHigh[ARange];
}

void TOrbenVovUNIModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                           double& AMaxError) const
{
    AMaxError = 3;
    ATypical = SensorNoFigure;
    // The range index is translated into a column through UNINoiseRanges. Range 7 is column 2, so
    // rate index 2 gives 100. Ranges that are not listed keep the no-figure mark.
    const auto* column = std::find(std::begin(UNINoiseRanges), std::end(UNINoiseRanges), ARangeIndex);
    if (column != std::end(UNINoiseRanges) && ASampleRateIndex >= 0 && ASampleRateIndex <= 3)
        ATypical = UNINoise[ASampleRateIndex][column - std::begin(UNINoiseRanges)];
}

std::int32_t TOrbenVovUNIModule::GetBridgeShuntCount() const { return 4; }

double TOrbenVovUNIModule::GetBridgeShuntResistance(std::int32_t AIndex) const
{
    // Connector type 2 has other shunt values. Odd indexes return the resistance of the index
    // before them with a negative sign, and an index beyond the four returns 0.
    const bool type2 = UnitConnectorType() == 2;
    const double r1 = type2 ? 50000 : 59880;
    const double r2 = type2 ? 100000 : 175000;
    switch (AIndex) {
    case 0:
        return r1;
    case 1:
        return -r1;
    case 2:
        return r2;
    case 3:
        return -r2;
    default:
        return 0;
    }
}

std::int32_t TOrbenVovUNIModule::LPRule(std::int32_t ASampleRate) const
{
    // Up to 1000000 the filter is on, with index 2 on new firmware and 1 on old; faster rates run
    // with it off. AdjustModule tells the two cases apart only by an index above 0, so either
    // firmware's index is stored as filter on.
    return ASampleRate <= 1000000 ? (HasNewFirmware() ? 2 : 1) : 0;
}

void TOrbenVovUNIModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TOrbenVovTestModule::InitAdjustmentGainLimits(ATest);
    // Units with hardware capability 0 get a window around a negative gain, all others around a
    // positive one.
    SetGainWindow(ATest, UnitHWCapabilities() > 0 ? 1.2f : -1.2f);
}

procedure::TExcitationCurrentTest& TOrbenVovUNIModule::AddExcitationCurrentTest(double AReference, double ARelError,
                                                                                double AAbsError, std::int32_t AChIndex)
{
    procedure::TExcitationCurrentTest& test =
        TOrbenVovTestModule::AddExcitationCurrentTest(AReference, ARelError, AAbsError, AChIndex);
    // The default warm-up for this module. PrepareAdjustment shortens it to 2000 on the returned
    // test, which works because the later InitWarmUp call replaces this one.
    test.InitWarmUp(5000, 0, 0);
    test.WithEnableResistanceMode(false);
    return test;
}

procedure::TExcitationVoltageTest& TOrbenVovUNIModule::AddTypedExcitationVoltageTest(
    double AReference, procedure::TExcitationType AExcitationType, std::int32_t AChIndex)
{
    procedure::TExcitationVoltageTest& test =
        TOrbenVovTestModule::AddTypedExcitationVoltageTest(AReference, AExcitationType, AChIndex);
    test.InputTypeIndex = 0;
    return test;
}

procedure::TIEPECurrentTest& TOrbenVovUNIModule::AddIEPECurrentMeasurementTest(double AReference, double ARelError,
                                                                               double AAbsError,
                                                                               std::int32_t AMeasurementIndex,
                                                                               std::int32_t AChIndex)
{
    procedure::TIEPECurrentTest& test = TOrbenVovTestModule::AddIEPECurrentMeasurementTest(
        AReference, ARelError, AAbsError, AMeasurementIndex, AChIndex);
    test.AdditionalWaitTime = 1000;
    return test;
}

void TOrbenVovUNIModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    // All eleven ranges are planned at all four rates without asking IsSampleRateEnabled, unlike
    // the ISO 17025 plan below.
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        for (const std::int32_t rate : FAISamplerates) {
            auto& test = AddAITest(range, rate, 0, 0.8);
            test.WithLPFilter(LPRule(rate)).WithInputType(0).WithMeasureTime(1000).WithTestWaitTime(2000);
        }
    // Each polarity needs one point on either side of 8, since AdjustModule sorts a reference
    // above 8 into the high slot. 1 and 23 fill both slots; two values on the same side would
    // leave the fit without a point.
    AddTypedExcitationVoltageTest(1, procedure::etUnipolar, 0);
    AddTypedExcitationVoltageTest(23, procedure::etUnipolar, 0);
    AddTypedExcitationVoltageTest(1, procedure::etBipolar, 0);
    AddTypedExcitationVoltageTest(23, procedure::etBipolar, 0);
    // Low and high point of each of the three current ranges, taken from the same tables that
    // AdjustModule matches them with. A reference from elsewhere would not be recognised there.
    for (std::int32_t range = 0; range < 3; ++range)
        for (const double reference : {GetExcitationCurrentLowPoint(range), GetExcitationCurrentHighPoint(range)})
            AddExcitationCurrentTest(reference, 0, 0, 0).InitWarmUp(2000, 0, 0);
    // Two points at 5 and 15 for the sense fits. The load of 700 must stay in step with
    // AdjustModule, which divides the sense voltage by 700 to get the reference current.
    if (HasExtendedCapabilities())
        for (const double excitation : {5.0, 15.0}) {
            auto& test = AddExcitationMonitoringTest(0, 0, excitation, 0.05, 700);
            test.Name = QString::asprintf("Excitation sense monitoring (%.0f ", 700.0) + OhmSign + QStringLiteral(")");
            test.WithInputTypeIndex(0);
        }
    // The coarse trim settings: trunc(i x AStep) for i below ACount, within 0 .. AMaxReference.
    const auto addPolynomial = [this](std::int32_t ARange, double AInV, std::uint8_t ASet, std::int32_t ACount,
                                      double AStep, std::int32_t AMaxReference) {
        auto& test = AddCMRPolynomialSetTest(ARange, 20000, AInV, 10);
        test.WithInputType(0).WithLPFilter(HasNewFirmware() ? 2 : 1).WithMeasureTime(300).WithTestWaitTime(400);
        test.SetIndex(ASet);
        test.Measurements().MinReference = 0;
        test.Measurements().MaxReference = AMaxReference;
        // Fractions are cut off, not rounded: a step of 85.25 gives 0, 85, 170, 255, 341 and so on
        // up to 937 for twelve settings. A step of 31.875 with nine settings ends exactly at the
        // maximum of 255.
        for (std::int32_t i = 0; i < ACount; ++i)
            test.Measurements().Add(static_cast<std::int32_t>(std::trunc(i * AStep)));
    };
    // Set 0 on range 4 uses trim values up to 1023 on units with extended capabilities and up to
    // 255 on others. Set 1 on range 3 has the 255 scale in both cases.
    if (HasExtendedCapabilities())
        addPolynomial(4, 3.3, 0, 12, 85.25, 1023);
    else
        addPolynomial(4, 3.3, 0, 9, 31.875, 255);
    addPolynomial(3, 6.7, 1, 9, 31.875, 255);
}

void TOrbenVovUNIModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.6"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        for (const std::int32_t rate : FAISamplerates) {
            auto& test = AddAITest(range, rate, 0, 0.98);
            test.WithLPFilter(LPRule(rate)).WithInputType(0).WithMeasureTime(1000).WithTestWaitTime(2000);
        }
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (const std::int32_t range : UNINoiseRanges) {
            auto& test = AddVovNoiseFloorTest(range, rate);
            test.WithInputType(1);
            // 15000000 is measured with the filter off. For the slower rates the filter is set
            // only on new firmware; old firmware keeps what AddVovNoiseFloorTest chose.
            if (rate == 15000000)
                test.WithLPFilter(0);
            else if (HasNewFirmware())
                test.WithLPFilter(2);
        }
    AddTypedExcitationVoltageTest(2, procedure::etUnipolar, 0);
    AddTypedExcitationVoltageTest(24, procedure::etUnipolar, 0);
    for (const double reference : {0.5, 3.0, 10.0, 24.0})
        AddTypedExcitationVoltageTest(reference, procedure::etBipolar, 0);
    AddTypedExcitationVoltageLoadTest(10, procedure::etBipolar, 0).InputTypeIndex = 0;
    for (const auto& row : UNICheckCurrents)
        AddExcitationCurrentTest(row.Reference, row.RelError, row.AbsError, 0);
    for (const double reference : UNIIEPECurrents)
        AddIEPECurrentMeasurementTest(reference, 0.2, 0.002, 2, 0);
    // Four combinations of load and excitation, twice as many as the adjustment needs for its fit.
    // Only the 240 load has the board's resistance mode set explicitly.
    if (HasExtendedCapabilities())
        for (const double load : {240.0, 700.0})
            for (const double excitation : {5.0, 15.0}) {
                auto& test = AddExcitationMonitoringTest(0, 0, excitation, 0.1, load);
                test.Name = QString::asprintf("Excitation sense monitoring (%.0f V %.0f ", excitation, load) + OhmSign
                            + QStringLiteral(")");
                test.WithInputTypeIndex(0);
                if (load == 240.0)
                    test.ResistanceMode = instruments::bmResistance240;
            }
    // With a 2000000 filter the 1000000 point is still expected at 0; with the 1000000 filter it
    // is expected at -3. The filter and its expected figure therefore have to be chosen by the
    // same flag.
    const bool twoMHz = Supports2MHzFilter();
    for (const std::int32_t range : {3, 4}) {
        const double inV = range == 3 ? 7.0 : 3.15;
        AddFilterPoints(AddVovLPFilterTest(0, SensorLPRate, range, 0, inV), 100000, 0, 0.18, 1000000, 0, 0.46);
        AddFilterPoints(AddVovLPFilterTest(twoMHz ? 2000000 : 1000000, SensorLPRate, range, 1, inV), 100000, 0, 0.5,
                        1000000, twoMHz ? 0 : -3, 0.5);
    }
    for (const std::int32_t range : {3, 4})
        AddHPFilterTest(0.15, range, 20000, 1, 3.0, 0.1, 0).WithInputType(1);
    for (const auto& row : UNICMR)
        for (const double frequency : {400.0, 10000.0}) {
            auto& test = AddCMRCheckTest(row.Range, 100000, row.InV, frequency);
            test.WithLPFilter(2);
            // The typical value belongs to the frequency of the inner loop. A third frequency
            // would silently take the 10000 figure.
            test.TypicalCMR = frequency == 400.0 ? row.Typical400 : row.Typical10k;
            test.MaxErr = 3;
        }
    AddInputTypeTest(0, true, 475000, 50);
    AddTEDSTest(instruments::tbmTeds, 0, 1000, 0).SetReportDescription(QStringLiteral("Voltage"));
    AddTEDSTest(instruments::tbmTedsIEPE, 2, 1000, 0).SetReportDescription(QStringLiteral("IEPE"));
    auto& status = AddExcitationStatusTest(2, 0);
    status.InputTypeIndex = 0;
    status.Excitation = 4.0;
    status.ExcitationUnit = QStringLiteral("mA");
    status.AdditionalWaitTime = 1000;
    // Four bridge types are tested on range 7: full, half and the two quarter bridges. The quarter
    // bridges leave out the voltage measurement.
    auto& full = AddVovBridgeTest(7, instruments::bmFull, instruments::bstNormal, 120, 1.0);
    full.LPFilterIdx = 2;
    full.MeasureShorts = false;
    auto& half = AddVovBridgeTest(7, instruments::bmHalf, instruments::bstNormal, 350, 1.0);
    half.LPFilterIdx = 2;
    half.MeasureShorts = false;
    auto& q120 = AddVovBridgeTest(7, instruments::bmQ120, instruments::bstNormal, 120, 1.0);
    q120.LPFilterIdx = 2;
    q120.MeasureVoltage = false;
    q120.MeasureShorts = false;
    // The only one of the four bridge tests that keeps MeasureShorts as AddVovBridgeTest set it.
    auto& q350 = AddVovBridgeTest(7, instruments::bmQ350, instruments::bstNormal, 350, 1.0);
    q350.LPFilterIdx = 2;
    q350.MeasureVoltage = false;
}

void TOrbenVovUNIModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                AddVovISO17025AIDCTest(range, rate, 0, 0.98)
                    .WithLPFilter(LPRule(rate))
                    .WithInputType(0)
                    .WithMeasureTime(1000)
                    .WithTestWaitTime(2000);
}

void TOrbenVovUNIModule::PrepareSRCheck()
{
    // Every combination of rate, range and channel is swept twice, with the filter off and with
    // filter 2. With four rates and eleven ranges that makes 88 tests per channel, so the plan
    // grows quickly with each added rate.
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (std::size_t ch = 0; ch < ModuleChannels().size(); ++ch)
                for (const std::int32_t lp : {0, 2}) {
                    double relative = 0;
                    double absolute = 0;
                    GetAITolerance(range, rate, relative, absolute);
                    const double fs = GetRange(range);
                    auto& test = AddTest(std::make_unique<procedure::TAITest>());
                    test.WithBivane(false, false);
                    test.SetModuleChIndex(static_cast<std::int32_t>(ch));
                    test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -fs, fs, fs / 20,
                                           QStringLiteral("V"));
                    test.WithLPFilter(lp).WithInputType(1).WithTestWaitTime(2000).WithMeasureTime(1000);
                }
}

void TOrbenVovUNIModule::AdjustModule()
{
    // Analog input pairs are stored as soon as their test is met. Excitation values need two
    // points from different tests, so these are collected first and fitted after the loop, which
    // makes the order of the excitation tests irrelevant.
    WriteBackRecord<velmora::network::TOrbenVovUNITestModuleCalibration>(
        [this](velmora::network::TOrbenVovUNITestModuleCalibration& ARecord) {
            // First index 1 for bipolar and 0 for unipolar, second index 1 for the high point. An
            // empty entry means that no finished test supplied it, and Fit then returns nothing.
            std::optional<TSensorPoint> voltage[2][2];
            // First index is the current range, second index 1 the high point.
            std::optional<TSensorPoint> current[3][2];
            std::optional<TSensorPoint> iepe[2];
            // Point 0 at 5 V, point 1 otherwise: (reference voltage, sense voltage) and
            // (reference current, measured current).
            std::optional<TSensorPoint> senseVoltage[2];
            std::optional<TSensorPoint> senseCurrent[2];
            // These flags separate a kind of test that was not run at all from one that ran
            // without giving both points. Only the second case is logged as kept.
            bool seenMonitoring = false;
            bool seenVoltage = false;
            bool seenCurrent = false;
            bool seenIEPE = false;
            for (const auto& single : Tests()) {
                if (!IsDone(*single))
                    continue;
                if (const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get());
                    ai != nullptr && ai->TestGroupType() == procedure::tgAI) {
                    float gain = 1;
                    float offset = 0;
                    if (VovAIGainOffset(*ai, gain, offset))
                        ARecord.SetAnalogIn(ai->RangeIndex(), IsHighClockSampleRate(ai->SampleRate()),
                                            ai->LPFilterIndex() > 0, velmora::network::TSingleGainOffset{gain, offset});
                    else
                        LogKept(*this, QStringLiteral("range %1").arg(ai->RangeIndex()));
                    continue;
                }
                // From here on only the excitation group counts. Finished tests of other groups,
                // such as noise or filter tests, add nothing to the record.
                if (single->TestGroupType() != procedure::tgExcitation)
                    continue;
                if (const auto* monitoring = dynamic_cast<const procedure::TExcitationMonitoringTest*>(single.get())) {
                    seenMonitoring = true;
                    // The exact comparison holds because the plan passes the literal 5.0, which a
                    // double represents exactly. Any other excitation counts as point 1.
                    const int point = monitoring->ExcitationV == 5 ? 0 : 1;
                    const double vs = monitoring->MeasuredExcSenseVoltage;
                    senseVoltage[point] = TSensorPoint{monitoring->MeasuredExcV, vs};
                    // The reference current follows from the sense voltage over the 700 load, so
                    // 14 gives 0.02. The measured current is divided by 1000 to bring it to the
                    // same scale: 20 becomes 0.02 too.
                    senseCurrent[point] = TSensorPoint{vs / 700, monitoring->MeasuredCurrent / 1000};
                } else if (const auto* test = dynamic_cast<const procedure::TExcitationVoltageTest*>(single.get())) {
                    seenVoltage = true;
                    // References above 8 are the high point, so the plan's 1 and 23 land in slots
                    // 0 and 1. A repeated test at the same side replaces the earlier point.
                    voltage[test->ExcitationType == procedure::etBipolar ? 1 : 0][test->Reference > 8 ? 1 : 0] =
                        TSensorPoint{test->Reference, test->MeasuredValue};
                } else if (const auto* cur = dynamic_cast<const procedure::TExcitationCurrentTest*>(single.get())) {
                    seenCurrent = true;
                    // The range is not stored with the test, so it is recognised by its reference.
                    // The small relative tolerance allows for rounding only; a reference that
                    // matches no table entry is ignored.
                    for (std::int32_t j = 0; j < 3; ++j) {
                        if (std::fabs(cur->Reference - UNICurrentLow[j]) <= 1e-12 * std::fabs(UNICurrentLow[j]))
                            current[j][0] = TSensorPoint{cur->Reference, cur->MeasuredValue};
                        if (std::fabs(cur->Reference - UNICurrentHigh[j]) <= 1e-12 * std::fabs(UNICurrentHigh[j]))
                            current[j][1] = TSensorPoint{cur->Reference, cur->MeasuredValue};
                    }
                } else if (const auto* ie = dynamic_cast<const procedure::TIEPECurrentTest*>(single.get())) {
                    seenIEPE = true;
                    // References above 10 are the high point.
                    iepe[ie->Reference > 10 ? 1 : 0] = TSensorPoint{ie->Reference, ie->MeasuredValue};
                }
            }
            if (seenVoltage) {
                // The offset is taken at the low point here, the default of Fit.
                if (const auto fit = Fit(voltage[1][0], voltage[1][1]))
                    ARecord.SetExcitationVoltageBipolar(*fit);
                else
                    LogKept(*this, QStringLiteral("the bipolar excitation voltage"));
                if (const auto fit = Fit(voltage[0][0], voltage[0][1]))
                    ARecord.SetExcitationVoltageUnipolar(*fit);
                else
                    LogKept(*this, QStringLiteral("the unipolar excitation voltage"));
            }
            if (seenCurrent)
                for (std::int32_t j = 0; j < 3; ++j) {
                    // The current fits take their offset from the high point, unlike the voltage
                    // fits. Each range is fitted alone, so one incomplete range does not hold back
                    // the others.
                    if (const auto fit = Fit(current[j][0], current[j][1], true))
                        ARecord.SetExcitationCurrent(j, *fit);
                    else
                        LogKept(*this, QStringLiteral("excitation current range %1").arg(j));
                }
            if (seenIEPE) {
                if (const auto fit = Fit(iepe[0], iepe[1]))
                    ARecord.SetExcitationIEPE(*fit);
                else
                    LogKept(*this, QStringLiteral("the IEPE current"));
            }
            // Point 1 is passed as the low and point 0 as the high one, so that the offset taken
            // from the high side is that of point 0. The gain does not suffer from the swap, since
            // both differences change their sign.
            if (seenMonitoring) {
                // Offsets from point 0: (Vr0 / g - Vs0) and (Ir0 / g - Im0) x 1000.
                if (const auto fit = Fit(senseVoltage[1], senseVoltage[0], true))
                    ARecord.SetVoltageSense(*fit);
                else
                    LogKept(*this, QStringLiteral("the voltage sense"));
                // The factor 1000 brings the offset back to the scale that MeasuredCurrent had
                // before it was divided by 1000. The gain is a ratio and needs no factor.
                if (const auto fit = Fit(senseCurrent[1], senseCurrent[0], true, 1000))
                    ARecord.SetCurrentSense(*fit);
                else
                    LogKept(*this, QStringLiteral("the current sense"));
            }
        },
        true);
}

// ---- CHG

TOrbenVovCHGModule::TOrbenVovCHGModule(devices::TUnitUnderTest* AUUT) : TOrbenVovTestModule(AUUT)
{
    // Only the two fast rates remain for the analog inputs. AdjustModule has record entries for
    // exactly these two.
    FAISamplerates.Clear();
    for (const std::int32_t rate : CHGAIRates)
        FAISamplerates.Add(rate);
}

QString TOrbenVovCHGModule::ClassName() const { return QStringLiteral("TOrbenVovCHGModule"); }
bool TOrbenVovCHGModule::GetNeedsGroundedCalibrator() const { return true; }
bool TOrbenVovCHGModule::GetNeedsTerminationForNoiseFloorTests() const { return true; }
instruments::TChargeAdapterType TOrbenVovCHGModule::GetNeedsChargeAdapterType() const { return instruments::catRevision2; }
double TOrbenVovCHGModule::GetRange(std::int32_t ARangeIndex) const { return SensorTableAt(CHGRanges, ARangeIndex); }
std::int32_t TOrbenVovCHGModule::GetRangeCount() const { return 5; }

std::int32_t TOrbenVovCHGModule::GetChargeGeneration() const
{
    devices::TUnitUnderTestModule* module = UUT() != nullptr ? UUT()->Modules().GetModule(ModuleIndex()) : nullptr;
    // Generation 4 is reported only for a module that is present and has hardware capability 0.
    // Without a unit or module the answer is 5.
    return module == nullptr || module->HWCapabilities() != 0 ? 5 : 4;
}

std::int32_t TOrbenVovCHGModule::GetChargeHPFilterCount(std::int32_t) const
{
    // Counts the entries of the filter tables, including index 0 with its cut-off of 0. It must
    // match the column counts of CHGFilters4 and CHGFilters5, because GetChargeHPFilter uses it as
    // its bounds check.
    return GetChargeGeneration() == 4 ? 3 : 4;
}

double TOrbenVovCHGModule::GetChargeHPFilter(std::int32_t ARangeIndex, std::int32_t AFilterIndex) const
{
    // Returns -1 for an invalid range or filter, which cannot be mistaken for a cut-off because
    // index 0 legitimately has 0.
    if (ARangeIndex < 0 || ARangeIndex > 4 || AFilterIndex < 0 || AFilterIndex >= GetChargeHPFilterCount(ARangeIndex))
        return -1;
    // Range 0 has a row of its own and ranges 1 to 4 share the other. Range 2 with filter 2 gives
    // 1.45 in generation 4 and 0.145 in generation 5.
    const int row = ARangeIndex == 0 ? 0 : 1;
    return GetChargeGeneration() == 4 ? CHGFilters4[row][AFilterIndex] : CHGFilters5[row][AFilterIndex];
}

void TOrbenVovCHGModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                        double& AAbsolute) const
{
    ARelative = 0.03;
    // 0.00205 on range 10 and 0.00007 on range 0.1, where the fixed part outweighs the share of
    // the range.
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.00005;
}

void TOrbenVovCHGModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                           double& AMaxError) const
{
    AMaxError = 3;
    ATypical = SensorNoFigure;
    if (ASampleRateIndex < 0 || ASampleRateIndex >= FNoiseFloorSamplerates.Count() || ARangeIndex < 0
        || ARangeIndex > 4)
        return;
    // The index is first turned into a rate and the rate into a table row. A rate that the table
    // does not know keeps the no-figure mark.
    const std::int32_t rate = FNoiseFloorSamplerates.Items(ASampleRateIndex);
    for (std::size_t row = 0; row < std::size(CHGNoiseRates); ++row)
        if (CHGNoiseRates[row] == rate)
            ATypical = CHGNoise[row][ARangeIndex];
}

void TOrbenVovCHGModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TOrbenVovTestModule::InitAdjustmentGainLimits(ATest);
    const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest);
    // Only AI tests have an expected gain per range; other tests keep the inherited limits. The
    // range is checked before it indexes the table, and a wrong one raises.
    if (test == nullptr)
        return;
    if (test->RangeIndex() < 0 || test->RangeIndex() > 4)
        core::RangeError();
    SetGainWindow(ATest, CHGGains[test->RangeIndex()]);
}

void TOrbenVovCHGModule::AddChargeTests()
{
    // The same five tests serve adjustment and check. In an adjustment their measured charges
    // become the factors from which AdjustModule derives the charge gains.
    for (std::int32_t range = 0; range < 5; ++range) {
        auto& test = AddChargeTest(range, QString::fromLatin1(CHGChargeRanges[range].Name),
                                   CHGChargeRanges[range].Voltage, 100);
        test.WithReferenceCapacitance(10000).WithRelativeError(0.5);
        test.WithTestBoardMode(instruments::tbmAI);
        test.WithMeasurementType(2).WithLPFilter(1).WithHPFilter(2).WithMeasureTime(500).WithSampleRate(20000);
    }
}

void TOrbenVovCHGModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    // The read fills the module's adapter properties, which the charge tests take the capacitance from.
    AddChargeAdapterReadTest().WithMeasurementTypeIndex(1).WithChargeAdapterProps(&ChargeAdapterProps());
    // Two rates, each with filter on (2) and off (0), give the four sets of analog values the
    // record holds. AdjustModule builds every charge range from all four, so each is measured
    // here. Range 4 uses a smaller factor with the filter off, 0.85 instead of 0.9.
    for (const std::int32_t rate : {10000000, 15000000}) {
        for (std::int32_t range = 0; range < 5; ++range)
            AddAITest(range, rate, 0, 0.9).WithLPFilter(2);
        for (std::int32_t range = 0; range < 5; ++range)
            AddAITest(range, rate, 0, range == 4 ? 0.85 : 0.9).WithLPFilter(0);
    }
    // 4 and 20 lie on either side of 10, where AdjustModule separates the low from the high point.
    // Both are needed for the fit.
    AddIEPECurrentTest(1, 4, 10, 0, 0);
    AddIEPECurrentTest(5, 20, 10, 0, 0);
    // The charge tests belong after the AI tests. AdjustModule goes through the tests once and
    // divides each charge result by the 10 MHz gain in the record, which must be the newly
    // measured one by then.
    AddChargeTests();
}

void TOrbenVovCHGModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    // The read fills the module's adapter properties, which the charge tests take the capacitance from.
    AddChargeAdapterReadTest().WithMeasurementTypeIndex(1).WithChargeAdapterProps(&ChargeAdapterProps());
    for (const std::int32_t rate : FAISamplerates) {
        if (!IsSampleRateEnabled(rate))
            continue;
        for (std::int32_t range = 0; range < 5; ++range)
            AddAITest(range, rate, 0, 0.98).WithLPFilter(2);
        for (std::int32_t range = 0; range < 5; ++range)
            AddAITest(range, rate, 0, range == 4 ? 0.9 : 0.98).WithLPFilter(0);
    }
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (std::int32_t range = 0; range < 5; ++range)
            if (IsSampleRateEnabled(rate) && (range == 0 || rate == 1000000)) {
                auto& test = AddVovNoiseFloorTest(range, rate);
                if (HasNewFirmware())
                    test.WithLPFilter(rate <= 1000000 ? 2 : 0);
            }
    AddFilterPoints(AddVovLPFilterTest(0, SensorLPRate, 0, 0, 7.0), 100000, 0, 0.17, 1000000, 0, 0.46);
    AddFilterPoints(AddVovLPFilterTest(1000000, SensorLPRate, 0, 1, 7.0), 100000, 0, 0.17, 1000000, -3, 0.5);
    AddHPFilterTest(0.1, 0, 20000, 1, 3.0, 0.1, 0).WithLPFilter(2);
    AddHPFilterTest(1.0, 0, 20000, 2, 3.0, 0.1, 0).WithLPFilter(2);
    const std::int32_t generation = GetChargeGeneration();
    for (const TCHGFilterRow& row : CHGFilterTests) {
        // Only rows of the module's own generation apply, since a filter index means another
        // cut-off in the other one.
        if (row.Generation != generation)
            continue;
        const double cutOff = GetChargeHPFilter(row.Range, row.FilterIndex);
        auto& test = AddChargeHPFilterTest(cutOff, row.SampleRate, row.Range,
                                           QString::fromLatin1(CHGChargeRanges[row.Range].Name));
        test.WithMeasurementType(2).WithLPFilter(2);
        test.WithInputVoltage(row.Range == 0 ? 20 : 2);
        // Both cut-offs are the highest of their range class and exist in both generations, so the
        // lookup by value finds index 2 in generation 4 and index 3 in generation 5.
        test.WithResetHPFilterIndex(GetChargeHPFilterIndex(row.Range, row.Range == 0 ? 0.143 : 1.45));
        // 1500 times the decay constant, rounded to a whole number: a constant of 1.1 gives 1650.
        // The delay follows the filter, so a slow one gets a longer wait.
        test.WithDecayDelayTime(static_cast<std::int32_t>(core::Round(test.GetDecayRateConstant() * 1500)));
    }
    for (const auto& [index, reference] : {std::pair{0, 2.0}, std::pair{1, 4.0}, std::pair{2, 8.0}, std::pair{4, 16.0}})
        AddIEPECurrentTest(index, reference, 10, 0, 0);
    AddIEPEVoltageTest(1, 24, 0, 1.0, 0);
    AddExcitationStatusTest(1, 0).ExcitationIndex = 1;
    AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, 0);
    AddChargeTests();
    for (const std::int32_t range : {0, 1}) {
        // Measuring and resetting both use the filter with the highest cut-off of the range class,
        // looked up by value because its index depends on the generation.
        const std::int32_t hp = GetChargeHPFilterIndex(range, range == 0 ? 0.143 : 1.45);
        auto& test = AddChargeOffsetTest(range, QString::fromLatin1(CHGChargeRanges[range].Name), 2, hp,
                                         range == 0 ? 252.0 : 27.0);
        test.WithResetFilterIndex(hp);
        test.WithTestBoardMode(instruments::tbmAI);
        test.WithSampleRate(20000);
    }
    // Drift is watched on the same two ranges as the offset, over an interval of 30000.
    for (const std::int32_t range : {0, 1}) {
        auto& test = AddChargeDriftTest(range, range == 0 ? QStringLiteral("500000 pC") : QStringLiteral("50000 pc"), 0,
                                        2, 5);
        test.WithIntervalTime(30000);
        test.WithTestBoardMode(instruments::tbmAI);
        test.WithMeasurementType(2).WithSampleRate(20000);
    }
    auto& injection = AddChargeInjectionTest(0, QStringLiteral("500000 pC"));
    injection.WithReferenceCapacitance(10000).WithInternalCapacitance(110000).WithRelativeError(5);
    injection.WithTestBoardMode(instruments::tbmAI);
    injection.WithSampleRate(20000)
        .WithMeasurementType(2)
        .WithLPFilter(2)
        .WithHPFilter(GetChargeHPFilterIndex(0, 0.143))
        .WithTestWaitTime(5000)
        .WithMeasureTime(200);
}

void TOrbenVovCHGModule::AdjustModule()
{
    using velmora::network::TOrbenVovCHGTestModuleCalibration;
    using velmora::network::TSingleGainOffset;
    WriteBackRecord<TOrbenVovCHGTestModuleCalibration>(
        [this](TOrbenVovCHGTestModuleCalibration& ARecord) {
            std::optional<TSensorPoint> iepe[2];
            // One factor per charge range, empty until a finished charge test gives a finite one.
            // Ranges left empty are skipped at the end, and their stored charge values stay.
            std::optional<double> factor[5];
            bool seenIEPE = false;
            for (const auto& single : Tests()) {
                if (!IsDone(*single))
                    continue;
                if (const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get())) {
                    float gain = 1;
                    float offset = 0;
                    // Neither the neutral 1 and 0 nor a half-computed pair may reach the record,
                    // so the test is logged and passed over.
                    if (!VovAIGainOffset(*ai, gain, offset)) {
                        LogKept(*this, QStringLiteral("range %1").arg(ai->RangeIndex()));
                        continue;
                    }
                    const TSingleGainOffset value{gain, offset};
                    const bool filterOn = ai->LPFilterIndex() >= 1;
                    // The rate and the filter state select one of four sets of analog values. A
                    // test at any other rate is ignored.
                    if (ai->SampleRate() == 10000000) {
                        if (filterOn)
                            ARecord.SetAnalogIn10MHzFilterOn(ai->RangeIndex(), value);
                        else
                            ARecord.SetAnalogIn10MHzFilterOff(ai->RangeIndex(), value);
                    } else if (ai->SampleRate() == 15000000) {
                        if (filterOn)
                            ARecord.SetAnalogIn15MHzFilterOn(ai->RangeIndex(), value);
                        else
                            ARecord.SetAnalogIn15MHzFilterOff(ai->RangeIndex(), value);
                    }
                } else if (const auto* ie = dynamic_cast<const procedure::TIEPECurrentTest*>(single.get())) {
                    seenIEPE = true;
                    iepe[ie->Reference > 10 ? 1 : 0] = TSensorPoint{ie->Reference, ie->MeasuredValue};
                } else if (const auto* charge = dynamic_cast<const procedure::TChargeTest*>(single.get())) {
                    const std::int32_t r = charge->RangeIndex();
                    if (r < 0 || r > 4)
                        continue;
                    // Charge range 0 has no analog range of its own here and is worked out with
                    // analog range 1, the same one charge range 1 uses. The final loop must apply
                    // the same mapping, or the gain divided out here would not be the one
                    // multiplied in there.
                    const std::int32_t a = r == 0 ? 1 : r;
                    // Dividing by the gain that was active leaves a factor without the analog
                    // part. A reference of 50000 measured as 40000 with gain 1.25 gives 1.25 /
                    // 1.25 = 1.
                    const double f = charge->ReferenceCharge() / charge->MeasuredCharge()
                                     / ARecord.GetAnalogIn10MHzFilterOn(a).Gain;
                    // A measured charge or gain of zero makes the factor infinite or NaN; it is
                    // dropped and the range counts as not measured.
                    if (std::isfinite(f))
                        factor[r] = f;
                }
            }
            if (seenIEPE) {
                if (const auto fit = Fit(iepe[0], iepe[1]))
                    ARecord.SetExcitationIEPE(*fit);
                else
                    LogKept(*this, QStringLiteral("the IEPE current"));
            }
            // Runs after all tests have been read, so the analog values taken from the record are
            // final. Ranges without new analog values use those already stored in it.
            for (std::int32_t j = 0; j < 5; ++j) {
                if (!factor[j])
                    continue;
                const std::int32_t a = j == 0 ? 1 : j;
                const auto store = [&](TSingleGainOffset AAnalog, auto ASetter) {
                    // The factor is combined with the analog gain of one rate and filter setting.
                    // With a factor of 1 and an analog gain of 1.2, the stored charge gain is -1.2
                    // and the analog offset is multiplied by 1.2. The gain is stored with its sign
                    // reversed, while the offset uses the value before the reversal.
                    const double v = *factor[j] * AAnalog.Gain;
                    const float gain = static_cast<float>(-v);
                    const float offset = static_cast<float>(AAnalog.Offset * v);
                    // The setter arrives as a member pointer, so one lambda serves all four sets.
                    // A pair that does not fit a finite float is left out.
                    if (std::isfinite(gain) && std::isfinite(offset))
                        (ARecord.*ASetter)(j, TSingleGainOffset{gain, offset});
                };
                // In this set the analog gain cancels out, leaving reference over measured charge.
                // The other three carry the same factor over to settings in which no charge was
                // measured.
                store(ARecord.GetAnalogIn10MHzFilterOn(a), &TOrbenVovCHGTestModuleCalibration::SetCharge10MHzFilterOn);
                store(ARecord.GetAnalogIn10MHzFilterOff(a), &TOrbenVovCHGTestModuleCalibration::SetCharge10MHzFilterOff);
                store(ARecord.GetAnalogIn15MHzFilterOn(a), &TOrbenVovCHGTestModuleCalibration::SetCharge15MHzFilterOn);
                store(ARecord.GetAnalogIn15MHzFilterOff(a), &TOrbenVovCHGTestModuleCalibration::SetCharge15MHzFilterOff);
            }
        },
        false);
}

} // namespace velmora::families::network
