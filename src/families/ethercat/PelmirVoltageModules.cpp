// The rack family's low-current, voltage and high-voltage modules: constant tables, plans and the
// adjustment arithmetic.
#include "families/ethercat/PelmirVoltageModules.h"

#include "families/ethercat/TavrenCoefficientSets.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/PelmirCurrentCalib.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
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
#include <set>
#include <utility>

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;

namespace {

// Share of full scale handed to the voltage tests of the check, SR check and ISO 17025 plans. The
// adjustment plans hand over the smaller share below, or 0.8 on the low-gain layout of the LV16.
constexpr double RackPelmirCheckFraction = 0.98;
constexpr double RackPelmirAdjustFraction = 0.9;
// Goes out as the maximum error beside every typical noise figure of these modules, also beside
// the 999 that marks a missing figure.
constexpr double RackPelmirNoiseShortfall = 3.0;
// The comparisons are >= and <, so 5000 itself counts as fast. In the LA and LV8 adjustments this
// decides where a result goes: a fast test writes the gain and offset of its channel and range, a
// slower one only a correction factor for its channel.
constexpr std::int32_t RackPelmirFastRate = 5000;   // from here on a test sets gain and offset
// Of the slow rates the LA and LV8 adjustments plan, 100 falls into band 1 and 1000 into band 0.
constexpr std::int32_t RackPelmirSlowBandTop = 400; // up to here the second correction band
constexpr std::int32_t RackPelmirLastAIRate = 20000;

// One table row: a sample rate and its figures. A row that lists fewer than four figures leaves
// the rest at 0, which is not the 999 marker, so a range without a specification needs its 999
// written out wherever it can be asked for.
struct RackTPelmirRateTypical {
    std::int32_t SampleRate;
    double Typical[4]; // dB by range index
};

// The typical noise floor of a rate and range in a table (999 where it has none).
template <std::size_t N>
double RackPelmirNoiseAt(const RackTPelmirRateTypical (&ARows)[N], std::int32_t ARangeIndex, std::int32_t ASampleRate)
{
    // The bound is the width of a row, not the range count of the module. It has to follow the
    // size of the Typical array, or the lookup would read past the row.
    if (ARangeIndex < 0 || ARangeIndex > 3)
        return 999;
    // The rate has to match exactly; nothing is interpolated. In the standard LV8 table, range 1
    // at 10000 gives 98, while a rate of 5000 matches no row and ends at 999.
    for (const RackTPelmirRateTypical& row : ARows)
        if (row.SampleRate == ASampleRate)
            return row.Typical[ARangeIndex];
    return 999;
}

// The gain of a group is computable: the engine answers a neutral 1 for equal readings or missing
// points, which the modules that specify neutral coefficients must tell from a real gain of 1.
bool RackPelmirGainComputable(const procedure::TAnalogMeasGroup& AGroup)
{
    // The checks run from cheap to costly: enough points, distinct readings, finite readings, and
    // only then the engine's own gain. The count checks must stay first because the indexing below
    // relies on them.
    const auto& points = AGroup.SingleMeasurements;
    if (AGroup.IsStandardGroup()) {
        // In a standard group the zero point is compared with the points at index 0 and 1, so it
        // has to stand behind them. The shunt adjustments add their points in that order: -18, 18
        // and then 0 mA on the 20 mA range.
        const std::int32_t zero = AGroup.ZeroPointIndex();
        if (zero < 0 || points.size() < 3)
            return false;
        const double z = points[static_cast<std::size_t>(zero)].MeasuredValue;
        if (points[0].MeasuredValue == z || points[1].MeasuredValue == z)
            return false;
    } else {
        if (points.size() < 2)
            return false;
        // Without a zero point, neighbouring readings are compared, so one repeated value is
        // enough to refuse the group: 1.0, 5.0, 5.0 gives no gain. Equal readings that are not
        // neighbours pass this loop.
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i].MeasuredValue == points[i - 1].MeasuredValue)
                return false;
    }
    // This loop is needed besides the comparisons above because not-a-number is unequal to
    // everything, itself included, and would pass as a distinct reading.
    for (const procedure::TASingleMeasurement& point : points)
        if (!std::isfinite(point.MeasuredValue))
            return false;
    // Readings can be finite and distinct and still divide to infinity, so the result itself is
    // tested as well.
    return std::isfinite(AGroup.CalculateGain(false));
}

// A finished test whose readings give no gain (a reading that got no samples is not a number):
// its range keeps the pair the set holds, and the log names it.
bool RackPairComputableOrLogged(const TTavrenTestModule& AModule, const procedure::TAnalogMeasGroup& AGroup,
                                std::int32_t AChannel, std::int32_t ARange)
{
    // The offset is calculated only once the gain has proved computable. Both must be finite,
    // because the caller stores them as a pair and would otherwise mix a new value with an old
    // one.
    if (RackPelmirGainComputable(AGroup) && std::isfinite(AGroup.CalculateOffset()))
        return true;
    // The message counts channels from 1 but gives the range as its plain index, so channel index
    // 0 on range index 1 reads "channel 1 range 1".
    core::LogProcedureWarn(core::TExtendedLogData::Create(QStringLiteral("PelmirVoltageModules"), AModule.ClassName(),
                                                          QStringLiteral("AdjustModule")),
                           QStringLiteral("%1 channel %2 range %3: no valid gain; the stored values are kept.")
                               .arg(AModule.SerialNumber())
                               .arg(AChannel + 1)
                               .arg(ARange));
    return false;
}

// Gain and offset of a finished group, or gain 1 and offset 0 when the gain cannot be computed.
TPelmirGainOffset RackPelmirNeutralOrGainOffset(const procedure::TAnalogMeasGroup& AGroup)
{
    // The opposite choice to RackPairComputableOrLogged. The LA16 and LV16 store whatever comes
    // back, so a finished test without a usable gain overwrites the old pair with 1 and 0 instead
    // of leaving it in the set.
    if (!RackPelmirGainComputable(AGroup))
        return {};
    return PelmirGroupGainOffset(AGroup);
}

// The correction of a slow band: the slow gain over the fast gain the set holds; 1 when either
// cannot be used.
double RackPelmirBandCorrection(const procedure::TAnalogMeasGroup& ASlow, float AFastGain)
{
    // A factor of 1 leaves the fast gain as it is for this band, so readings that give no gain end
    // in no correction.
    if (!RackPelmirGainComputable(ASlow))
        return 1;
    // Example: a slow gain of 1.6915 over a held fast gain of 1.7 gives 0.995. The factor is thus
    // relative, and it is right only together with the very gain it was divided by.
    const double correction = ASlow.CalculateGain(false) / static_cast<double>(AFastGain);
    // A held gain of 0 makes the quotient infinite or not a number, and a slow gain of 0 makes it
    // 0. All of these become 1, because a stored factor of 0 would wipe out every reading taken in
    // that band.
    return std::isfinite(correction) && correction != 0 ? correction : 1;
}

// The finished tests of kind TTest of a module whose rate is at least / below the fast rate.
template <class TTest>
std::set<std::pair<std::int32_t, std::int32_t>> RackFinishedFastPairs(const procedure::TDeviceModule& AModule)
{
    // Keys are channel and range, both counted from 0. A set is used because only the presence of
    // a pair matters; repeated fast tests of one pair collapse into one entry.
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;
    for (const auto& single : AModule.Tests())
        if (const auto* test = FinishedTavrenTest<TTest>(single); test != nullptr && test->SampleRate() >= RackPelmirFastRate)
            pairs.emplace(test->ModuleChIndex(), test->RangeIndex());
    return pairs;
}

// The low-rate gain corrections: each finished TTest below the fast rate sets its channel's band
// (1 up to the slow band's top, 0 above) from its gain over the gain AGains holds, when this run's
// fast test of the same channel and range finished; otherwise the band keeps its value (relative
// to an older adjustment's gain it would be wrong). True when one was stored.
template <class TTest, class TGains, class TBands>
bool RackStoreBandCorrections(const procedure::TDeviceModule& AModule, TGains& AGains, const char* AGainName,
                              const char* AGainRangeName, TBands& ABands)
{
    bool stored = false;
    // Collected in a pass of its own before the slow tests are looked at, so a slow test may stand
    // ahead of its fast partner in the list.
    const auto fast = RackFinishedFastPairs<TTest>(AModule);
    for (const auto& single : AModule.Tests()) {
        const auto* test = FinishedTavrenTest<TTest>(single);
        if (test == nullptr || test->SampleRate() >= RackPelmirFastRate)
            continue;
        const std::int32_t ch = test->ModuleChIndex();
        const std::int32_t r = test->RangeIndex();
        // This reads the gain array as it stands now, so the caller must have written the fast
        // gains of this run before it calls here. LA and LV8 both finish their fast loop first.
        const float held = TavrenCell(TavrenCell(AGains, ch, AGainName), r, AGainRangeName);
        // The cell is addressed by channel and band, with no range. Two slow tests of one channel
        // in the same band would overwrite each other, which is why the LA and LV8 plans run their
        // slow rates on range 0 alone.
        auto& band = TavrenCell(TavrenCell(ABands, ch, "SRGainCorrection"),
                                test->SampleRate() <= RackPelmirSlowBandTop ? 1 : 0, "SRGainCorrection band");
        if (fast.count({ch, r}) == 0)
            continue;
        band = static_cast<float>(RackPelmirBandCorrection(test->MeasGroup(), held));
        stored = true;
    }
    return stored;
}

// A finished test's offset and gain into the cells [channel][range] of the voltage arrays; false
// (logged, the set's pair kept) when its readings give no pair.
template <class TSet, class TTest>
bool RackStoreVoltagePair(const TTavrenTestModule& AModule, TSet& ASet, const TTest& ATest)
{
    const std::int32_t ch = ATest.ModuleChIndex();
    const std::int32_t r = ATest.RangeIndex();
    // Both cells are written after this test or neither is. A refused test also returns false, so
    // it does not by itself make the set count as changed.
    if (!RackPairComputableOrLogged(AModule, ATest.MeasGroup(), ch, r))
        return false;
    TavrenCell(TavrenCell(ASet.VoltageOffset, ch, "VoltageOffset"), r, "VoltageOffset range") =
        static_cast<float>(ATest.MeasGroup().CalculateOffset());
    TavrenCell(TavrenCell(ASet.VoltageGain, ch, "VoltageGain"), r, "VoltageGain range") =
        static_cast<float>(ATest.MeasGroup().CalculateGain(false));
    return true;
}

// The ISO 17025 DC tests of every channel, by range and within a range by rate (the high-voltage
// kind when AHighVoltage).
void RackAddISO17025Plan(TTavrenTestModule& AModule, bool AHighVoltage)
{
    // The rate loop is the innermost, so all rates of one range follow each other before the
    // calibrator has to move to the next range. The list of rates is the module's own and must be
    // filled before this runs.
    for (std::int32_t ch = 0; ch < AModule.NumOfChannels(); ++ch)
        for (std::int32_t r = 0; r < AModule.GetRangeCount(); ++r)
            for (const std::int32_t rate : AModule.AISamplerates()) {
                if (AHighVoltage)
                    AModule.AddISO17025AIHVDCTest(r, rate, ch, RackPelmirCheckFraction);
                else
                    AModule.AddISO17025AIDCTest(r, rate, ch, RackPelmirCheckFraction);
            }
}

// Every rate of a list, the rates of a table.
template <std::size_t N>
void RackFillRates(procedure::TSampleRateList& AList, const std::int32_t (&ARates)[N])
{
    FillTavrenRates(AList, ARates);
}

// A voltage LP filter test on range 0 (or ARangeIndex) with the standard inputs.
procedure::TLPFilterTest& RackAddVoltageLPFilterTest(TTavrenTestModule& AModule, std::int32_t ARangeIndex, const QString& ARange,
                                                 std::int32_t AChannel, std::int32_t ASampleRate)
{
    // The module takes ownership of the test, and the reference handed back lets the caller finish
    // it. The filter name is left to the caller, since the LA first sets the test board mode and
    // only then has the name prepared.
    auto& test = AModule.AddTest(std::make_unique<procedure::TLPFilterTest>());
    test.WithRangeIndex(ARangeIndex).WithRange(ARange).WithSampleRate(ASampleRate).WithLPFilter(0).WithHPFilter(0).WithBivane(false, false);
    // The default input for the voltage modules. The LA replaces it with its own value and
    // switches the input to current.
    test.InV = 7.0;
    test.UseMultimeter = false;
    // The ADC resolution is taken for the full scale of the chosen range, so the range index has
    // to be one the module knows; the range text passed beside it is not consulted here.
    test.UncertaintyCalcHelper().SetUncertProperties(AModule.GetAIADCResolution(AModule.GetRange(ARangeIndex)));
    test.SetModuleChIndex(AChannel);
    return test;
}

// The rounded full scale of range 0 and "V" ("100V").
QString RackRoundedRangeName(const TTavrenTestModule& AModule)
{
    return QString::number(core::Round(AModule.GetRange(0))) + QStringLiteral("V");
}

// A linearity test -A .. A in steps of A / ADivider on a range.
template <class TTest>
TTest& RackAddLinearityTest(TTavrenTestModule& AModule, std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChannel,
                        double AAmplitude, double ADivider)
{
    // The test kind is a template parameter because the HV4 needs the high-voltage test where the
    // LV8, LV16 and LVe8 use the plain voltage test.
    auto& test = AModule.AddTest(std::make_unique<TTest>());
    test.WithBivane(false, false);
    test.SetModuleChIndex(AChannel);
    double relative = 0;
    double absolute = 0;
    AModule.GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    // The step follows from the divider: 100 V with a divider of 20 runs from -100 V to 100 V in 5
    // V steps, the same range with a divider of 10 in 10 V steps. The limits come from the
    // module's tolerance for this range and rate.
    test.InitLinearityTest(ARangeIndex, AModule.GetRangeName(ARangeIndex), ASampleRate, relative, absolute, -AAmplitude,
                           AAmplitude, AAmplitude / ADivider, QStringLiteral("V"));
    return test;
}

// One common-mode rejection check: the range, the frequency of the applied voltage and the
// rejection expected there. The sample rate and the voltage are shared by a whole table and are
// passed separately.
struct RackTPelmirCMRRow {
    std::int32_t RangeIndex;
    double Frequency;  // Hz
    double TypicalCMR; // dB
};

// Turns a table into one CMR test per row for one channel, in table order. N is deduced from the
// array, so a row can be added to a table without touching the callers.
template <std::size_t N>
void RackAddCMRChecks(TPelmirTestModule& AModule, std::int32_t AChannel, std::int32_t ASampleRate, double AInputVoltage,
                  const RackTPelmirCMRRow (&ARows)[N])
{
    for (const RackTPelmirCMRRow& row : ARows) {
        // The channel is not among the arguments of this call, so it has to be set on the returned
        // test; the same goes for the rejection figure and the allowed error of 3.
        procedure::TCMRCheckTest& test = AModule.AddCMRCheckTest(row.RangeIndex, ASampleRate, AInputVoltage, row.Frequency);
        test.MaxErr = 3;
        test.TypicalCMR = row.TypicalCMR;
        test.SetModuleChIndex(AChannel);
    }
}

// True for the two FLUKE subtypes that the module's user warning is about. It looks at the signal
// generator connected at the time of the call, so the answer may change when the equipment does.
bool RackCalibratorLacksInternalShunt()
{
    // The cast gives null both when no generator is set and when it is of another make. In either
    // case the answer is false and no warning appears.
    const auto* fluke = dynamic_cast<const instruments::TFlukeSignalGenerator*>(instruments::StandardExternalDevices().SigGen());
    return fluke != nullptr && (fluke->FlukeSubType() == instruments::fst5720 || fluke->FlukeSubType() == instruments::fst5730);
}

// ---- LA and LA16
constexpr std::int32_t RackLAAdjustmentRates[] = {20000, 1000, 100};
constexpr double RackLACurrents[] = {20, 2}; // mA by range
constexpr double RackLAAbsTolerance[] = {0.01, 0.002};
constexpr double RackLARelTolerance = 0.05;
constexpr double RackLAGainHalfWindow = 0.2;
// At this rate the shunt check measures five points; at the other rates it measures three.
constexpr std::int32_t RackLAFivePointRate = 20000;
constexpr double RackLAFilterInV = 2.8;

// ---- LV8
constexpr double RackLV8Ranges[2][2] = {{100, 10}, {10, 1}}; // standard, 10 V variant
constexpr double RackLV8AbsTolerance[] = {0.05, 0.005};
constexpr RackTPelmirRateTypical RackLV8NoiseFloor[2][2] = {{{1000, {115, 999}}, {10000, {105, 98}}},
                                                     {{1000, {110, 999}}, {10000, {100, 93}}}};
// A magnitude only. The sign is chosen from the front version when the gain limits are set.
constexpr float RackLV8GainCentre = 1.7f;
constexpr double RackLV8GainHalfWindow = 0.2;
struct RackTLV8AdjustRow {
    std::int32_t RangeIndex;
    std::int32_t SampleRate;
};
// Range 1 appears at the fast rate alone. The slow rows exist for the correction bands, which are
// kept per channel and therefore need one range as their source.
constexpr RackTLV8AdjustRow RackLV8AdjustmentRows[] = {{0, 20000}, {1, 20000}, {0, 1000}, {0, 100}};

// ---- LV16
constexpr double RackLV16Ranges[] = {200, 10};
constexpr std::int32_t RackLV16NoiseRatesTenOnly[] = {100, 1000, 10000, 20000};
constexpr std::int32_t RackLV16NoiseRates[] = {1000, 10000};
constexpr RackTPelmirRateTypical RackLV16NoiseFloorTenOnly[] = {
    {100, {116, 116, 116, 116}}, {1000, {106, 106, 106, 106}}, {10000, {97, 97, 97, 97}}, {20000, {94, 94, 94, 94}}};
// 1000 S/s has a figure for the 200 V range only. The check plan leaves the matching test on the
// 10 V range out, so both have to be changed together.
constexpr RackTPelmirRateTypical RackLV16NoiseFloor[] = {{1000, {122, 999, 999, 999}}, {10000, {115, 105, 999, 999}}};
constexpr RackTPelmirCMRRow RackLV16CMRTenOnly[] = {{0, 50, 92}, {0, 400, 92}, {0, 1000, 88}};
constexpr RackTPelmirCMRRow RackLV16CMR[] = {{0, 400, 88}, {0, 1000, 87}, {1, 400, 82}, {1, 1000, 80}};
constexpr std::int32_t RackLV16AdjustmentRate = 5000;

// ---- LVe8
constexpr double RackLVe8Ranges[] = {100, 5};
constexpr RackTPelmirRateTypical RackLVe8NoiseFloor[] = {{1000, {121, 109, 999, 999}}, {10000, {114, 99, 999, 999}}};
constexpr RackTPelmirCMRRow RackLVe8CMR[] = {{1, 400, 88}, {1, 1000, 88}, {0, 400, 85}, {0, 1000, 85}};
// The adjustment arithmetic sorts the results into two slots by these values: 5 goes to the first
// slot and everything else to the second. Another low value, or a third one, would also need a
// change in ApplyAdjustment.
constexpr double RackLVe8AdjustExcitations[] = {5, 15};
constexpr double RackLVe8CheckExcitations[] = {2.5, 5, 10, 20};
constexpr double RackLVe8MonitorResistance = 700; // ohm, both adjustment monitoring tests
constexpr std::int32_t RackLVe8AdjustmentRate = 5000;

// ---- HV4
constexpr double RackHV4Ranges[] = {2000, 1000, 400, 200};
constexpr std::int32_t RackHV4AIRates[] = {100, 1000, 40000};
constexpr std::int32_t RackHV4NoiseRates[] = {100, 1000, 10000};
// Indexed by range, in the order of RackHV4Ranges: 113 belongs to 2000 V and 104 to 200 V.
constexpr double RackHV4NoiseAt10000[] = {113, 112, 109, 104};
constexpr RackTPelmirCMRRow RackHV4CMR[] = {{3, 50, 80}, {3, 400, 64}, {3, 1000, 56}};
// Caps the linearity sweep, since two of the four ranges reach or exceed it. On the 2000 V range
// the sweep covers -1000 V to 1000 V, half of the full scale.
constexpr double RackHV4MaxAmplitude = 1000; // V, what the calibrator applies
constexpr std::int32_t RackHV4AdjustmentRate = 5000;

} // namespace

// ---- LA

TPelmirLATestModule::TPelmirLATestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT) {}

QString TPelmirLATestModule::ClassName() const { return QStringLiteral("TPelmirLATestModule"); }
bool TPelmirLATestModule::IsLowCurrentModule() const { return true; }
std::int32_t TPelmirLATestModule::GetRangeCount() const { return 2; }

// An index outside the module's ranges gives 0 instead of an exception. The limit comes from the
// virtual GetRangeCount, and GetRange and GetRangeName both go through this method, so an override
// of it changes all three.
double TPelmirLATestModule::GetInternalShuntCurrent(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? RackLACurrents[ARangeIndex] : 0;
}

// For this module a range is a current in mA, not a voltage, so code that formats or scales a
// range must not assume volts.
double TPelmirLATestModule::GetRange(std::int32_t ARangeIndex) const { return GetInternalShuntCurrent(ARangeIndex); }

QString TPelmirLATestModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return QString::number(GetInternalShuntCurrent(ARangeIndex)) + QStringLiteral("mA");
}

// The relative part is the same for both ranges. The absolute part is 0.01 for 20 mA and 0.002 for
// 2 mA, and 0 for an index the module does not have.
void TPelmirLATestModule::GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                                           double& AAbsolute) const
{
    ARelative = RackLARelTolerance;
    AAbsolute = ARangeIndex >= 0 && ARangeIndex < 2 ? RackLAAbsTolerance[ARangeIndex] : 0;
}

void TPelmirLATestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                     double& ATypical, double& AMaxError) const
{
    // The base answers first, then both results are overwritten on every path that returns, so the
    // base's figures never reach the caller.
    TPelmirTestModule::GetNoiseFloorSpecification(ARangeIndex, ASampleRate, ATypical, AMaxError);
    AMaxError = RackPelmirNoiseShortfall;
    if (ASampleRate == 1000) {
        ATypical = 106;
    } else if (ASampleRate == 10000) {
        // Only the 10000 S/s figures depend on the range, so only here does a wrong index raise a
        // range error. At 1000 S/s the index is not looked at, and other rates give 999.
        if (ARangeIndex < 0 || ARangeIndex > 1)
            core::RangeError();
        ATypical = ARangeIndex == 0 ? 96 : 92;
    } else {
        ATypical = 999;
    }
}

void TPelmirLATestModule::GetUserWarnings(QStringList& ALines) const
{
    TPelmirTestModule::GetUserWarnings(ALines);
    // Every analog test of the module runs through its internal shunt.
    if (RackCalibratorLacksInternalShunt())
        ALines << QStringLiteral("Connected FLUKE model does not support performing internal shunt current tests!");
}

void TPelmirLATestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest)) {
        // A second front has a positive gain, any other a negative one, and a missing unit counts
        // as any other. The window is therefore 0.52 to 0.92 or -0.92 to -0.52, and a result with
        // the wrong sign falls outside it.
        const double centre = UUT() != nullptr && UUT()->HWFrontVersion() == 2 ? 0.72 : -0.72;
        test->SetExpectedAdjustmentGain(static_cast<float>(centre - RackLAGainHalfWindow),
                                        static_cast<float>(centre + RackLAGainHalfWindow));
    }
}

// Frequency in Hz and expected level. The method is virtual so that AddLPFilterTests can serve the
// LA16 too, which supplies other points. The last point, 9800 Hz, lies just below half of the
// 20000 S/s the test runs at.
std::vector<TPelmirLATestModule::TFilterPoint> TPelmirLATestModule::LPFilterPoints() const
{
    return {{1000, 0}, {5000, 0}, {9800, -2.5}};
}

void TPelmirLATestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.1"));
    // The 20000 S/s tests first: the slow corrections are relative to their gains.
    for (const std::int32_t rate : RackLAAdjustmentRates)
        for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
                // Skips range 1 at the slow rates, which leaves four tests per channel: both
                // ranges at 20000 and range 0 at 1000 and at 100. A slow test on range 1 would
                // write into the same correction band as the one on range 0.
                if (rate != 20000 && r != 0)
                    continue;
                const double current = GetInternalShuntCurrent(r);
                // The tolerances are 0 because these tests supply gain and offset; they are not
                // judged against the accuracy limits the check uses.
                auto& test = AddInternalShuntCurrentTest(r, GetRangeName(r), rate, 0, 0, QStringLiteral("mA"));
                test.WithInputType(0);
                test.SetModuleChIndex(ch);
                // The two signal points come first and the zero last, since
                // RackPelmirGainComputable compares the points at index 0 and 1 with the zero. The
                // 2 mA range gets -1.8, 1.8 and 0 mA.
                test.AddMeasurements({-0.9 * current, 0.9 * current, 0});
            }
}

// Adds the shunt tests of one channel and range, one for each AI rate. The LA and the LA16 share
// it; the flag says whether the range index and input type are also set explicitly, which the LA
// asks for and the LA16 does not.
void TPelmirLATestModule::AddShuntCheckTests(std::int32_t AChannel, std::int32_t ARangeIndex, bool AWithRangeAndInput)
{
    double relative = 0;
    double absolute = 0;
    GetInternalShuntCurrentTolerance(ARangeIndex, relative, absolute);
    const double current = GetInternalShuntCurrent(ARangeIndex);
    for (const std::int32_t rate : FAISamplerates) {
        auto& test = AddInternalShuntCurrentTest(ARangeIndex, GetRangeName(ARangeIndex), rate, relative, absolute,
                                                 QStringLiteral("mA"));
        if (AWithRangeAndInput)
            test.WithRangeIndex(ARangeIndex).WithInputType(0);
        test.SetModuleChIndex(AChannel);
        // The fast rate gets two inner points at a fifth of full scale, so 20 mA is measured at
        // -20, -4, 0, 4 and 20. The slower rates keep the ends and the zero.
        if (rate == RackLAFivePointRate)
            test.AddMeasurements({-current, -current / 5, 0, current / 5, current});
        else
            test.AddMeasurements({-current, 0, current});
    }
}

void TPelmirLATestModule::AddLPFilterTests()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& test = RackAddVoltageLPFilterTest(*this, 0, QStringLiteral("20mA"), ch, 20000);
        // The board mode is set before the filter name is prepared in the next step, and the input
        // kind is switched to current as well, because the shared helper builds a voltage test.
        test.WithTestBoardMode(instruments::tbmAICurrent);
        test.WithFilterName(test.PrepareFilterName());
        test.InV = RackLAFilterInV;
        test.Input = procedure::fiCurrent;
        // The points come from the virtual method, so the LA16 runs this same loop with its own
        // two points.
        for (const TFilterPoint& point : LPFilterPoints())
            test.AddFilterPoint(point.Frequency, point.Expected, -1);
    }
}

void TPelmirLATestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
            // Passes true, so range index and input type are set on every shunt test of this
            // module.
            AddShuntCheckTests(ch, r, true);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (!(rate == 1000 && r == 1))
                    AddNoiseFloorTest(r, rate, ch).WithTestBoardMode(instruments::tbmAICurrent);
        }
    // Called after the channel loops and looping over the channels itself, so the filter tests of
    // all channels stand together behind the shunt and noise tests.
    AddLPFilterTests();
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

void TPelmirLATestModule::PrepareSRCheck()
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
                double relative = 0;
                double absolute = 0;
                GetInternalShuntCurrentTolerance(r, relative, absolute);
                const double current = GetInternalShuntCurrent(r);
                auto& test = AddInternalShuntCurrentTest(r, GetRangeName(r), rate, relative, absolute, QStringLiteral("mA"));
                test.WithRangeIndex(r).WithInputType(0);
                test.SetModuleChIndex(ch);
                // Steps of a twentieth of full scale: 1 mA on the 20 mA range and 0.1 mA on the 2
                // mA range. This call sets the measuring points, so none are added by hand as in
                // the check.
                test.InitLinearityTest(r, GetRangeName(r), rate, relative, absolute, -current, current, current / 20,
                                       QStringLiteral("mA"));
            }
}

// Works in two passes over the same test list. The result is true when either pass stored
// something, which is what AdjustModule hands on to the storing routine.
bool TPelmirLATestModule::ApplyAdjustment(calib::TPelmirLACalib& ASet) const
{
    bool stored = false;
    // The fast tests first, whatever the list order: a correction needs this run's gain.
    for (const auto& single : Tests()) {
        const auto* test = FinishedTavrenTest<procedure::TInternalShuntCurrentTest>(single);
        if (test == nullptr || test->SampleRate() < RackPelmirFastRate)
            continue;
        auto& offset = TavrenCell(TavrenCell(ASet.CurrentOffset, test->ModuleChIndex(), "CurrentOffset"), test->RangeIndex(),
                                  "CurrentOffset range");
        auto& gain = TavrenCell(TavrenCell(ASet.CurrentGain, test->ModuleChIndex(), "CurrentGain"), test->RangeIndex(),
                                "CurrentGain range");
        offset = static_cast<float>(test->MeasGroup().CalculateOffset());
        gain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        stored = true;
    }
    // Must stay behind the loop above: the correction divides by CurrentGain as the set holds it
    // at this moment, and before the loop that would still be the gain of an earlier adjustment.
    if (RackStoreBandCorrections<procedure::TInternalShuntCurrentTest>(*this, ASet.CurrentGain, "CurrentGain",
                                                                       "CurrentGain range", ASet.SRGainCorrection))
        stored = true;
    return stored;
}

// The lambda receives the coefficient set, hands it over as this module's own type and returns
// whether any value was stored. The same pattern serves every module here; only the set type
// differs.
void TPelmirLATestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirLACalib>(ASet, SerialNumber()));
    });
}

void TPelmirLATestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- LA16

TPelmirLA16TestModule::TPelmirLA16TestModule(devices::TUnitUnderTest* AUUT) : TPelmirLATestModule(AUUT) {}

QString TPelmirLA16TestModule::ClassName() const { return QStringLiteral("TPelmirLA16TestModule"); }
// With a count of 1, the plans and AddLPFilterTests inherited from the LA can only meet range 0,
// the 20 mA range.
std::int32_t TPelmirLA16TestModule::GetRangeCount() const { return 1; }
// Replaces the LA's linearity plan with nothing, so an SR check adds no tests for this module.
void TPelmirLA16TestModule::PrepareSRCheck() {}

// Needed although the base has the same method: here index 1 has to give 0, and the current of
// range 0 is shared with the LA through the first table entry.
double TPelmirLA16TestModule::GetInternalShuntCurrent(std::int32_t ARangeIndex) const
{
    return ARangeIndex == 0 ? RackLACurrents[0] : 0;
}

double TPelmirLA16TestModule::GetRange(std::int32_t ARangeIndex) const { return GetInternalShuntCurrent(ARangeIndex); }

void TPelmirLA16TestModule::GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                                             double& AAbsolute) const
{
    ARelative = RackLARelTolerance;
    AAbsolute = ARangeIndex == 0 ? RackLAAbsTolerance[0] : 0;
}

void TPelmirLA16TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    // Calls the common base and not the LA, whose version would raise a range error at 10000 S/s
    // for an index above 1. The two figures here do not depend on the range at all.
    TPelmirTestModule::GetNoiseFloorSpecification(ARangeIndex, ASampleRate, ATypical, AMaxError);
    AMaxError = RackPelmirNoiseShortfall;
    ATypical = ASampleRate == 1000 ? 100 : ASampleRate == 10000 ? 91 : 999;
}

void TPelmirLA16TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // Goes past the LA on purpose of the class chain: the LA would set a window around 0.72 or
    // -0.72, while this module is accepted between 0.8 and 1.2 whatever its front version.
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest))
        test->SetExpectedAdjustmentGain(static_cast<float>(1.0 - RackLAGainHalfWindow), static_cast<float>(1.0 + RackLAGainHalfWindow));
}

std::vector<TPelmirLATestModule::TFilterPoint> TPelmirLA16TestModule::LPFilterPoints() const
{
    // The second point is the 3 dB corner at 0.433 of the 20000 S/s sample rate, which makes 8660
    // Hz. The same ratio returns in the filter points of the LV16, LVe8 and HV4.
    return {{1000, 0}, {8660, -3}};
}

void TPelmirLA16TestModule::PrepareAdjustment()
{
    // Skips the LA's plan by calling the common base directly; going through the LA would add its
    // slow-rate tests as well.
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    const double current = GetInternalShuntCurrent(0);
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // One fast test per channel is the whole adjustment. There are no slow tests because
        // ApplyAdjustment of this module stores no correction bands.
        auto& test = AddInternalShuntCurrentTest(0, GetRangeName(0), RackPelmirLastAIRate, 0, 0, QStringLiteral("mA"));
        test.SetModuleChIndex(ch);
        test.AddMeasurements({-0.9 * current, 0.9 * current, 0});
    }
}

void TPelmirLA16TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // Passes false: the range index and input type stay as AddInternalShuntCurrentTest leaves
        // them.
        AddShuntCheckTests(ch, 0, false);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            AddNoiseFloorTest(0, rate, ch).WithTestBoardMode(instruments::tbmAICurrent);
    }
    AddLPFilterTests();
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

bool TPelmirLA16TestModule::ApplyAdjustment(calib::TPelmirLA16Calib& ASet) const
{
    bool stored = false;
    // There is no filter by rate as in the LA, since the plan holds one rate. A second finished
    // test of the same channel would overwrite the first, so the last one in the list counts.
    for (const auto& single : Tests()) {
        const auto* test = FinishedTavrenTest<procedure::TInternalShuntCurrentTest>(single);
        if (test == nullptr)
            continue;
        // These arrays are indexed by channel alone, in contrast to the LA's channel and range,
        // because the module has a single range.
        auto& gain = TavrenCell(ASet.CurrentGain, test->ModuleChIndex(), "CurrentGain");
        auto& offset = TavrenCell(ASet.CurrentOffset, test->ModuleChIndex(), "CurrentOffset");
        // A finished test always writes here. If its readings give no gain the channel gets 1 and
        // 0, and the set still counts as changed.
        const TPelmirGainOffset pair = RackPelmirNeutralOrGainOffset(test->MeasGroup());
        gain = static_cast<float>(pair.Gain);
        offset = static_cast<float>(pair.Offset);
        stored = true;
    }
    return stored;
}

// Overrides the LA's version because the set has another type; the date-only method
// FixCalibrationDate is inherited unchanged.
void TPelmirLA16TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirLA16Calib>(ASet, SerialNumber()));
    });
}

// ---- LV8

TPelmirLV8TestModule::TPelmirLV8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT) {}

QString TPelmirLV8TestModule::ClassName() const { return QStringLiteral("TPelmirLV8TestModule"); }
bool TPelmirLV8TestModule::GetSupportsISO17025Calibration() const { return true; }
double TPelmirLV8TestModule::GetMaxAIGainDrift() const { return 40; }
std::int32_t TPelmirLV8TestModule::GetRangeCount() const { return 2; }

// Scales with the full scale and differs by variant. The standard module allows 1000 on 100 V and
// 100 on 10 V, the 10 V variant 160 on 10 V and 25 on 1 V.
double TPelmirLV8TestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    return FHas10VRange ? GetRange(ARangeIdx) * 15 + 10 : GetRange(ARangeIdx) * 10;
}

// The variant flag picks the row, so everything that asks for a range, including plans, drift
// limits and range names, depends on the flag being set before the plan is built.
double TPelmirLV8TestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < 2 ? RackLV8Ranges[FHas10VRange ? 1 : 0][ARangeIndex] : 0;
}

void TPelmirLV8TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.03;
    // Chosen by range index and not by voltage, so the first range has 0.05 on both variants
    // although it is 100 V on one and 10 V on the other.
    AAbsolute = ARangeIndex >= 0 && ARangeIndex < 2 ? RackLV8AbsTolerance[ARangeIndex] : 0;
}

void TPelmirLV8TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double& ATypical, double& AMaxError) const
{
    AMaxError = RackPelmirNoiseShortfall;
    ATypical = RackPelmirNoiseAt(RackLV8NoiseFloor[FHas10VRange ? 1 : 0], ARangeIndex, ASampleRate);
}

void TPelmirLV8TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    // The 10 V variant keeps whatever limits the base has set; the window below applies to the
    // standard module only.
    if (FHas10VRange)
        return;
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        // The standard inputs invert on all but the second front.
        const double centre = UUT() != nullptr && UUT()->HWFrontVersion() == 2 ? static_cast<double>(RackLV8GainCentre)
                                                                               : -static_cast<double>(RackLV8GainCentre);
        test->SetExpectedAdjustmentGain(static_cast<float>(centre - RackLV8GainHalfWindow),
                                        static_cast<float>(centre + RackLV8GainHalfWindow));
    }
}

void TPelmirLV8TestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const RackTLV8AdjustRow& row : RackLV8AdjustmentRows)
            AddAITest(row.RangeIndex, row.SampleRate, ch, RackPelmirAdjustFraction);
}

void TPelmirLV8TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(r, rate, ch, RackPelmirCheckFraction);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (rate != 1000 || r == 0)
                    AddNoiseFloorTest(r, rate, ch);
        }
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& test = RackAddVoltageLPFilterTest(*this, 0, RackRoundedRangeName(*this), ch, 20000);
        test.WithFilterName(test.PrepareFilterName());
        test.AddFilterPoint(1000, 0, -1);
        test.AddFilterPoint(5000, 0, -1);
        // Expected to be 2.5 down at 9800 Hz, just under half of the 20000 S/s rate, with the two
        // lower points flat. The LA is given the same three points.
        test.AddFilterPoint(9800, -2.5, -1);
    }
    AddECATRetransmitTest(20000, 5000);
}

void TPelmirLV8TestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
                AddAITest(r, rate, ch, RackPelmirCheckFraction);
                AddNoiseFloorTest(r, rate, ch);
                // The divider of 20 gives 5 V steps on the 100 V range and 0.5 V steps on a 10 V
                // range.
                RackAddLinearityTest<procedure::TAITest>(*this, r, rate, ch, GetRange(r), 20);
            }
}

void TPelmirLV8TestModule::PrepareISO17025Check()
{
    TPelmirTestModule::PrepareISO17025Check();
    SetProcedureVersion(QStringLiteral("1.0"));
    RackAddISO17025Plan(*this, false);
}

bool TPelmirLV8TestModule::ApplyAdjustment(calib::TPelmirLV8Calib& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        const auto* test = FinishedTavrenTest<procedure::TAITest>(single);
        // Slow tests are passed over here and picked up by the band corrections below. Without
        // this filter a test at 100 S/s on range 0 would overwrite the gain the corrections are
        // meant to refer to.
        if (test == nullptr || test->SampleRate() < RackPelmirFastRate)
            continue;
        if (RackStoreVoltagePair(*this, ASet, *test))
            stored = true;
    }
    // Runs after the loop so that VoltageGain already holds the fast gains just stored.
    if (RackStoreBandCorrections<procedure::TAITest>(*this, ASet.VoltageGain, "VoltageGain", "VoltageGain range",
                                                     ASet.SRGainCorrection))
        stored = true;
    return stored;
}

void TPelmirLV8TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirLV8Calib>(ASet, SerialNumber()));
    });
}

void TPelmirLV8TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

std::unique_ptr<TTavrenTestModule> MakePelmirLV8TestModule(devices::TUnitUnderTest* AUUT)
{
    auto module = std::make_unique<TPelmirLV8TestModule>(AUUT);
    // The variant is fixed here, right after construction, from hardware major version 2. A
    // missing unit gives the standard ranges of 100 V and 10 V.
    module->SetHas10VRange(AUUT != nullptr && AUUT->HWMajorVersion() == 2);
    return module;
}

// ---- LV16

TPelmirLV16TestModule::TPelmirLV16TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT)
{
    // The class name is written out because a virtual call in a constructor does not reach a class
    // derived from this one. The list is built for the flag's initial value and is filled again in
    // PrepareCheck.
    TPelmirLV16TestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirLV16TestModule::ClassName() const { return QStringLiteral("TPelmirLV16TestModule"); }
bool TPelmirLV16TestModule::GetSupportsISO17025Calibration() const { return true; }
double TPelmirLV16TestModule::GetMaxAIGainDrift() const { return 40; }
double TPelmirLV16TestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 5; }
// Becomes 1 as soon as the coefficient set reports the 10 V variant, which shortens every loop
// over ranges in the plans below.
std::int32_t TPelmirLV16TestModule::GetRangeCount() const { return FHas10VRangeOnly ? 1 : 2; }

double TPelmirLV16TestModule::GetRange(std::int32_t ARangeIndex) const
{
    // This answer comes before the index check, so the variant gives 10 for any index. The other
    // variants give 0 outside 0 and 1.
    if (FHas10VRangeOnly)
        return 10;
    if (ARangeIndex < 0 || ARangeIndex > 1)
        return 0;
    // The order matters for the 20 V variant too: index 0 is 20 V and index 1 is 1 V.
    return FHas20VRange ? RackLV16Ranges[ARangeIndex] / 10 : RackLV16Ranges[ARangeIndex];
}

void TPelmirLV16TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                           double& AAbsolute) const
{
    ARelative = 0.03;
    // Follows the range, so no table is needed: 0.04 on 200 V and 0.002 on 10 V. An index without
    // a range gives 0.
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

void TPelmirLV16TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    AMaxError = RackPelmirNoiseShortfall;
    // The 10 V variant is looked up at index 0 whatever index was asked for, which fits GetRange.
    // The other table keeps separate columns for the two ranges.
    ATypical = FHas10VRangeOnly ? RackPelmirNoiseAt(RackLV16NoiseFloorTenOnly, 0, ASampleRate)
                                : RackPelmirNoiseAt(RackLV16NoiseFloor, ARangeIndex, ASampleRate);
}

void TPelmirLV16TestModule::FillNoiseFloorSampleratesList()
{
    TPelmirTestModule::FillNoiseFloorSampleratesList();
    if (FHas10VRangeOnly)
        RackFillRates(FNoiseFloorSamplerates, RackLV16NoiseRatesTenOnly);
    else
        RackFillRates(FNoiseFloorSamplerates, RackLV16NoiseRates);
}

// The variant is read from the coefficient set before the base does its part, because range count,
// ranges, gain limits and plans all depend on the flag.
void TPelmirLV16TestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    if (ECatSlave() != nullptr) {
        const std::unique_ptr<calib::TTavrenCalib> set = ReadTavrenCoefficientSet(*this);
        // The cast gives null when no set was read or when it is of another type. The flag then
        // keeps its former value, just as it does without a slave.
        if (const auto* lv16 = dynamic_cast<const calib::TPelmirLV16Calib*>(set.get()))
            FHas10VRangeOnly = lv16->Has10VRangeOnly();
    }
    TPelmirTestModule::PrepareModule(ACalibrationStep);
}

bool TPelmirLV16TestModule::LowGainLayout() const
{
    // Two independent reasons lead to the low-gain layout. The first one needs no unit, so the
    // null test guards only the layout version.
    return FHas10VRangeOnly || (UUT() != nullptr && UUT()->HWModuleLayoutVersion() == 1);
}

void TPelmirLV16TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest)) {
        // The window is 0.80 to 0.84 for the low-gain layout and 0.98 to 1.02 otherwise. The two
        // do not overlap, so a layout that was recognised wrongly shows up as a gain out of
        // limits.
        const double centre = LowGainLayout() ? 0.82 : 1.0;
        test->SetExpectedAdjustmentGain(static_cast<float>(centre - 0.02), static_cast<float>(centre + 0.02));
    }
}

void TPelmirLV16TestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.3"));
    // The low-gain layout is driven to 0.8 of full scale instead of 0.9, for example 8 V instead
    // of 9 V on a 10 V range.
    const double fraction = UUT() != nullptr && LowGainLayout() ? 0.8 : RackPelmirAdjustFraction;
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAITest(r, RackLV16AdjustmentRate, ch, fraction);
}

void TPelmirLV16TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.7"));
    // The variant is known only now.
    FillNoiseFloorSampleratesList();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(r, rate, ch, RackPelmirCheckFraction);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (FHas10VRangeOnly || rate != 1000 || r == 0)
                    AddNoiseFloorTest(r, rate, ch);
        }
        // The tables differ in their range indices: the one for the 10 V variant refers to range 0
        // alone, while the other also uses range 1, which the variant does not have.
        if (FHas10VRangeOnly)
            RackAddCMRChecks(*this, ch, 20000, 7.0, RackLV16CMRTenOnly);
        else
            RackAddCMRChecks(*this, ch, 20000, 7.0, RackLV16CMR);
    }
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& test = RackAddVoltageLPFilterTest(*this, 0, RackRoundedRangeName(*this), ch, 20000);
        test.WithFilterName(test.PrepareFilterName());
        test.AddFilterPoint(1000, 0, -1);
        // The corner at 8660 Hz is 0.433 of the 20000 S/s rate; the point at 1000 Hz checks that
        // the passband is flat.
        test.AddFilterPoint(8660, -3, -1);
    }
    AddECATRetransmitTest(20000, 5000);
}

void TPelmirLV16TestModule::PrepareSRCheck()
{
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
                RackAddLinearityTest<procedure::TAITest>(*this, r, rate, ch, GetRange(r), 20);
}

void TPelmirLV16TestModule::PrepareISO17025Check()
{
    TPelmirTestModule::PrepareISO17025Check();
    SetProcedureVersion(QStringLiteral("1.0"));
    RackAddISO17025Plan(*this, false);
}

// Writes a pair for every finished voltage test without looking at its rate, since the plan uses
// 5000 S/s throughout. Readings without a gain store 1 and 0, unlike on the LV8, which keeps its
// old pair.
bool TPelmirLV16TestModule::ApplyAdjustment(calib::TPelmirLV16Calib& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        const auto* test = FinishedTavrenTest<procedure::TAITest>(single);
        if (test == nullptr)
            continue;
        const std::int32_t ch = test->ModuleChIndex();
        const std::int32_t r = test->RangeIndex();
        auto& offset = TavrenCell(TavrenCell(ASet.VoltageOffset, ch, "VoltageOffset"), r, "VoltageOffset range");
        auto& gain = TavrenCell(TavrenCell(ASet.VoltageGain, ch, "VoltageGain"), r, "VoltageGain range");
        const TPelmirGainOffset pair = RackPelmirNeutralOrGainOffset(test->MeasGroup());
        offset = static_cast<float>(pair.Offset);
        gain = static_cast<float>(pair.Gain);
        stored = true;
    }
    return stored;
}

void TPelmirLV16TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmirLV16Calib>(ASet, SerialNumber()));
    });
}

void TPelmirLV16TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

std::unique_ptr<TTavrenTestModule> MakePelmirLV16TestModule(devices::TUnitUnderTest* AUUT)
{
    auto module = std::make_unique<TPelmirLV16TestModule>(AUUT);
    // The factory decides for the 200 V and 10 V ranges. Whether the module has the 10 V range
    // only is found out later, in PrepareModule.
    module->SetHas20VRange(false);
    return module;
}

// ---- LVe8

TPelmirLVe8TestModule::TPelmirLVe8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT) {}

QString TPelmirLVe8TestModule::ClassName() const { return QStringLiteral("TPelmirLVe8TestModule"); }
bool TPelmirLVe8TestModule::GetSupportsISO17025Calibration() const { return true; }
double TPelmirLVe8TestModule::GetMaxAIGainDrift() const { return 20; }
double TPelmirLVe8TestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10; }
std::int32_t TPelmirLVe8TestModule::GetRangeCount() const { return 2; }

double TPelmirLVe8TestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < 2 ? RackLVe8Ranges[ARangeIndex] : 0;
}

void TPelmirLVe8TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                           double& AAbsolute) const
{
    ARelative = 0.03;
    // 0.02 on the 100 V range and 0.001 on the 5 V range.
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

void TPelmirLVe8TestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

void TPelmirLVe8TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    AMaxError = RackPelmirNoiseShortfall;
    ATypical = RackPelmirNoiseAt(RackLVe8NoiseFloor, ARangeIndex, ASampleRate);
}

void TPelmirLVe8TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    // The narrowest window of these modules, a gain within 0.01 of 1 for both ranges.
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(0.99f, 1.01f);
}

// Decides whether the excitation tests are planned at all. The option is recognised by the slave
// reporting exactly two modules; without a slave or master the module is treated as one that lacks
// it.
bool TPelmirLVe8TestModule::HasExcitationOption() const
{
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = ECatSlave();
    if (slave == nullptr || slave->Master() == nullptr)
        return false;
    return slave->Master()->GetNumberOfModules(slave->SlaveNo()) == 2;
}

void TPelmirLVe8TestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    // Asked once before the loop, so all channels of a plan are treated alike.
    const bool excitation = HasExcitationOption();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAITest(r, RackLVe8AdjustmentRate, ch, RackPelmirAdjustFraction);
        if (!excitation)
            continue;
        for (const double volts : RackLVe8AdjustExcitations) {
            procedure::TExcitationVoltageTest& test = AddTypedExcitationVoltageTest(volts, procedure::etUnipolar, ch);
            // ApplyAdjustment tells the two points apart by this field, so it has to carry the
            // nominal voltage.
            test.Range = volts;
            test.MeasurementIdx = 0;
            // External sensing is a condition for the result to be used: ApplyAdjustment skips
            // excitation voltage tests with any other setting.
            test.ExcitationSense = procedure::esExternal;
        }
        for (const double volts : RackLVe8AdjustExcitations) {
            procedure::TExcitationMonitoringTest& test = AddExcitationMonitoringTest(ch, 0, volts, 0.05, RackLVe8MonitorResistance);
            // Puts the nominal voltage into the name, which gives "Excitation sense monitoring (5
            // V)" and "(15 V)" and keeps the two tests of a channel apart.
            test.Name = QString::asprintf("Excitation sense monitoring (%.0f %s)", volts, "V");
        }
    }
}

void TPelmirLVe8TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.3"));
    const bool excitation = HasExcitationOption();
    const QString ohm = QStringLiteral("\u03A9");
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // Rates form the outer loop here and ranges the inner one, the reverse of the LV8 and LV16
        // checks. No noise test is skipped either, since the table has figures for both ranges at
        // both rates.
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                AddAITest(r, rate, ch, RackPelmirCheckFraction);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                AddNoiseFloorTest(r, rate, ch);
        RackAddCMRChecks(*this, ch, 20000, 10.0, RackLVe8CMR);
        AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
        // Ends the work for this channel only. The filter tests stand in a loop of their own
        // below, so modules without the option still get them.
        if (!excitation)
            continue;
        for (const double volts : RackLVe8CheckExcitations) {
            procedure::TExcitationVoltageTest& test = AddTypedExcitationVoltageTest(volts, procedure::etUnipolar, ch);
            test.Range = volts;
            test.MeasurementIdx = 0;
            test.ExcitationSense = procedure::esExternal;
        }
        AddTypedExcitationVoltageLoadTest(20, procedure::etUnipolar, ch).ExcitationSense = procedure::esExternal;
        procedure::TExcitationMonitoringTest& low = AddExcitationMonitoringTest(ch, 0, 5.0, 0.1, 240);
        // The 240 ohm test has its resistance mode set explicitly, while the 700 ohm test below
        // keeps the one it is created with. The names show the resistance because the two tests
        // differ in both load and voltage.
        low.ResistanceMode = instruments::bmResistance240;
        low.Name = QStringLiteral("Excitation sense monitoring (240 ") + ohm + QStringLiteral(")");
        procedure::TExcitationMonitoringTest& high = AddExcitationMonitoringTest(ch, 0, 14.0, 0.1, 700);
        high.Name = QStringLiteral("Excitation sense monitoring (700 ") + ohm + QStringLiteral(")");
    }
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& fast = AddLPFilterTest(0, ch, 20000);
        fast.AddFilterPoint(1000, 0, 0.5);
        fast.AddFilterPoint(8660, -3, 0.5);
        // The corner moves with the sample rate: 8660 Hz at 20000 S/s and 4330 Hz at 10000 S/s,
        // both 0.433 of the rate.
        AddLPFilterTest(0, ch, 10000).AddFilterPoint(4330, -3, 0.5);
    }
    AddECATRetransmitTest(20000, 5000);
}

procedure::TLPFilterTest& TPelmirLVe8TestModule::AddLPFilterTest(std::int32_t ARangeIndex, std::int32_t AChannel,
                                                                 std::int32_t ASampleRate)
{
    procedure::TLPFilterTest& test = RackAddVoltageLPFilterTest(*this, ARangeIndex, GetRangeName(ARangeIndex), AChannel, ASampleRate);
    test.WithFilterName(test.PrepareFilterName());
    return test;
}

void TPelmirLVe8TestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                RackAddLinearityTest<procedure::TAITest>(*this, r, rate, ch, GetRange(r), 10);
}

void TPelmirLVe8TestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    RackAddISO17025Plan(*this, false);
}

namespace {

// Two points of one channel and what was seen of each.
struct RackTLVe8Points {
    double Measured[2] = {};
    // What the standard measured at each point, paired by index with the module's reading in
    // Measured.
    double Reference[2] = {};
    // Marks a slot as filled by a finished test. Without it an untouched 0 could not be told from
    // a measured 0.
    bool Seen[2] = {};
    bool Complete() const { return Seen[0] && Seen[1]; }
};
// The same idea for the monitoring tests, with three readings per point: the current and sense
// voltage the module reported, and the excitation measured at that moment, from which both
// references are derived.
struct RackTLVe8MonitorPoints {
    double Current[2] = {};    // A
    double Sense[2] = {};      // V
    double Excitation[2] = {}; // V
    bool Seen[2] = {};
    bool Complete() const { return Seen[0] && Seen[1]; }
};

} // namespace

// First gathers all finished tests, then calculates per channel. The split is needed because an
// excitation pair takes two tests, and the monitor pairs in turn need the finished excitation
// pair, in whatever order the tests stand in the list.
bool TPelmirLVe8TestModule::ApplyAdjustment(calib::TPelmir8xLVeCalib& ASet) const
{
    // Also sizes the two local arrays, and it limits the loop at the end, so a higher channel
    // count of the module cannot run past the arrays.
    constexpr std::size_t channels = 8; // the set's excitation arrays
    RackTLVe8Points excitation[channels];
    RackTLVe8MonitorPoints monitors[channels];
    bool stored = false;
    for (const auto& single : Tests()) {
        if (const auto* ai = FinishedTavrenTest<procedure::TAITest>(single)) {
            const std::int32_t ch = ai->ModuleChIndex();
            const std::int32_t r = ai->RangeIndex();
            const double gain = ai->MeasGroup().CalculateGain(false);
            TavrenCell(TavrenCell(ASet.VoltageGain, ch, "VoltageGain"), r, "VoltageGain range") = static_cast<float>(gain);
            // The offset in output units.
            TavrenCell(TavrenCell(ASet.VoltageOffset, ch, "VoltageOffset"), r, "VoltageOffset range") =
                static_cast<float>(ai->MeasGroup().CalculateOffset() * gain);
            stored = true;
        } else if (const auto* voltage = FinishedTavrenTest<procedure::TExcitationVoltageTest>(single)) {
            if (voltage->ExcitationSense != procedure::esExternal)
                continue;
            RackTLVe8Points& points = TavrenCell(excitation, voltage->ModuleChIndex(), "ExcVoltUni");
            // Slot 0 is the 5 V point and slot 1 takes every other voltage, 15 V in the adjustment
            // plan. A repeated test replaces the earlier one in its slot.
            const std::size_t k = PelmirSameValue(voltage->Range, 5) ? 0 : 1;
            points.Measured[k] = voltage->MeasuredValue;
            points.Reference[k] = voltage->Reference;
            points.Seen[k] = true;
        } else if (const auto* monitor = FinishedTavrenTest<procedure::TExcitationMonitoringTest>(single)) {
            RackTLVe8MonitorPoints& points = TavrenCell(monitors, monitor->ModuleChIndex(), "ExcSense");
            // An exact comparison suffices because 5 can be represented exactly in floating point
            // and comes straight from the table of excitations.
            const std::size_t k = monitor->ExcitationV == 5.0 ? 0 : 1;
            // The reading is in mA and is kept in A, so that it can be set against volts divided
            // by ohms below.
            points.Current[k] = monitor->MeasuredCurrent / 1000;
            points.Sense[k] = monitor->MeasuredExcSenseVoltage;
            points.Excitation[k] = monitor->MeasuredExcV;
            points.Seen[k] = true;
        }
    }
    for (std::int32_t ch = 0; ch < FNumOfChannels && ch < static_cast<std::int32_t>(channels); ++ch) {
        // A pair only from both of the channel's own points; otherwise the values read stay.
        const RackTLVe8Points& e = excitation[ch];
        // With one of the two points missing, the excitation pair in the set stays as it was read,
        // and the monitor part below still goes on with that pair.
        if (e.Complete()) {
            const TPelmirGainOffset pair = PelmirTwoPointPair(e.Reference[0], e.Reference[1], e.Measured[0], e.Measured[1]);
            ASet.ExcVoltUniGain[ch] = static_cast<float>(pair.Gain);
            // The set holds this offset in thousandths of a volt, hence the factor here and the
            // division by 1000 when it is read back below.
            ASet.ExcVoltUniOffset[ch] = static_cast<float>(pair.Offset * 1000);
            stored = true;
        }
        const RackTLVe8MonitorPoints& m = monitors[ch];
        if (!m.Complete())
            continue;
        // The true excitation through the excitation pair as the set holds it now (this run's
        // when its points finished).
        const double g = ASet.ExcVoltUniGain[ch];
        const double o = ASet.ExcVoltUniOffset[ch];
        double v[2];
        for (std::size_t k = 0; k < 2; ++k)
            v[k] = (m.Excitation[k] + o / g / 1000) * g;
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
            v[0] = v[1] = 0; // no usable excitation pair: both monitor pairs fall back to neutral
        // References first, readings second, as in the excitation pair above: the corrected
        // excitation is what the sense monitor should have shown.
        const TPelmirGainOffset sense = PelmirTwoPointPair(v[0], v[1], m.Sense[0], m.Sense[1]);
        ASet.VExcSenseGain[ch] = static_cast<float>(sense.Gain);
        ASet.VExcSenseOffset[ch] = static_cast<float>(sense.Offset * 1000);
        const TPelmirGainOffset current =
            PelmirTwoPointPair(v[0] / RackLVe8MonitorResistance, v[1] / RackLVe8MonitorResistance, m.Current[0], m.Current[1]);
        ASet.IExcSenseGain[ch] = static_cast<float>(current.Gain);
        // Back from A to mA, so this offset is in a different unit from the currents used in the
        // calculation.
        ASet.IExcSenseOffset[ch] = static_cast<float>(current.Offset * 1000);
        stored = true;
    }
    return stored;
}

void TPelmirLVe8TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmir8xLVeCalib>(ASet, SerialNumber()));
    });
}

void TPelmirLVe8TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- HV4

TPelmirHV4TestModule::TPelmirHV4TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT)
{
    // Both lists are filled here with the class name written out, because during construction a
    // virtual call would not go beyond this class anyway. The base's rates do not include this
    // module's 40000 S/s plan by themselves.
    TPelmirHV4TestModule::FillAISampleratesList();
    TPelmirHV4TestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirHV4TestModule::ClassName() const { return QStringLiteral("TPelmirHV4TestModule"); }
bool TPelmirHV4TestModule::GetSupportsISO17025Calibration() const { return true; }
double TPelmirHV4TestModule::GetMaxAIGainDrift() const { return 25; }
// A fixed part of 200 is added to the range-dependent one: 8200 on 2000 V and 1000 on 200 V.
double TPelmirHV4TestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 4 + 200; }
// Taken from the table, so the range count follows when a range is added there. The noise figures
// at 10000 S/s are a separate array and have to grow with it.
std::int32_t TPelmirHV4TestModule::GetRangeCount() const { return static_cast<std::int32_t>(std::size(RackHV4Ranges)); }
void TPelmirHV4TestModule::FillAISampleratesList() { RackFillRates(FAISamplerates, RackHV4AIRates); }
void TPelmirHV4TestModule::FillNoiseFloorSampleratesList() { RackFillRates(FNoiseFloorSamplerates, RackHV4NoiseRates); }

double TPelmirHV4TestModule::GetRange(std::int32_t ARangeIndex) const
{
    return ARangeIndex >= 0 && ARangeIndex < GetRangeCount() ? RackHV4Ranges[ARangeIndex] : 0;
}

void TPelmirHV4TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.03;
    // 0.4 on the 2000 V range, down to 0.04 on the 200 V range.
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

void TPelmirHV4TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double& ATypical, double& AMaxError) const
{
    AMaxError = RackPelmirNoiseShortfall;
    ATypical = 999;
    // The two low rates are specified for the largest range only. The range is recognised by its
    // voltage, not by its index, so the table could be reordered without changing this rule.
    const bool fullRange = PelmirSameValue(GetRange(ARangeIndex), 2000);
    if (ASampleRate == 100 && fullRange)
        ATypical = 125;
    else if (ASampleRate == 1000 && fullRange)
        ATypical = 122;
    else if (ASampleRate == 10000 && ARangeIndex >= 0 && ARangeIndex < GetRangeCount())
        ATypical = RackHV4NoiseAt10000[ARangeIndex];
}

void TPelmirHV4TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(0.98f, 1.02f);
}

void TPelmirHV4TestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAIHVTest(r, RackHV4AdjustmentRate, ch, RackPelmirAdjustFraction);
}

void TPelmirHV4TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
            for (const std::int32_t rate : FAISamplerates)
                AddAIHVTest(r, rate, ch, RackPelmirCheckFraction);
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (rate == 10000 || r == 0)
                    AddNoiseFloorTest(r, rate, ch);
        }
        // The rejection is checked on range 3, the 200 V range, at 40000 S/s with 200 V applied.
        RackAddCMRChecks(*this, ch, 40000, 200.0, RackHV4CMR);
    }
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        procedure::TLPFilterTest& full = AddLPFilterTest(0, ch, 40000);
        full.AddFilterPoint(1000, 0, -1);
        full.AddFilterPoint(17320, -3, -1);
        AddLPFilterTest(0, ch, 10000).AddFilterPoint(4330, -3, -1);
        // The corner is tested on the smallest range as well as on the largest. 17320 Hz is 0.433
        // of 40000 S/s, as 4330 Hz is of 10000 S/s.
        AddLPFilterTest(3, ch, 40000).AddFilterPoint(17320, -3, -1);
    }
    AddECATRetransmitTest(LastTavrenRate(FAISamplerates), 5000);
}

procedure::TLPFilterTest& TPelmirHV4TestModule::AddLPFilterTest(std::int32_t ARangeIndex, std::int32_t AChannel,
                                                                std::int32_t ASampleRate)
{
    procedure::TLPFilterTest& test = RackAddVoltageLPFilterTest(*this, ARangeIndex, GetRangeName(ARangeIndex), AChannel, ASampleRate);
    test.WithFilterName(test.PrepareFilterName());
    return test;
}

void TPelmirHV4TestModule::PrepareSRCheck()
{
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                RackAddLinearityTest<procedure::TAIHVTest>(*this, r, rate, ch, std::min(GetRange(r), RackHV4MaxAmplitude), 10)
                    .WithBivane(false, false);
}

void TPelmirHV4TestModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // Passing true selects the high-voltage test kind for the whole plan.
    RackAddISO17025Plan(*this, true);
}

bool TPelmirHV4TestModule::ApplyAdjustment(calib::TPelmir4xHVCalib& ASet) const
{
    bool stored = false;
    for (const auto& single : Tests()) {
        // Looks for the high-voltage test kind, the one PrepareAdjustment plans. Plain voltage
        // tests would be passed over.
        const auto* test = FinishedTavrenTest<procedure::TAIHVTest>(single);
        if (test == nullptr)
            continue;
        // A test without a usable pair leaves its range as it was read and is logged. If that
        // happens to all tests the method returns false.
        if (RackStoreVoltagePair(*this, ASet, *test))
            stored = true;
    }
    return stored;
}

void TPelmirHV4TestModule::AdjustModule()
{
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        return ApplyAdjustment(PelmirCalibAs<calib::TPelmir4xHVCalib>(ASet, SerialNumber()));
    });
}

void TPelmirHV4TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

} // namespace velmora::families::ethercat
