// The high-speed and high-density IEPE amplifiers of the rack: limits, plans and the write-back of
// their adjustment.
#include "families/usb/OrbenHSIEPEModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>

namespace velmora::families::usb {

using namespace procedure;

namespace {

// Each table below is indexed by the range index of the tests, so a further range needs an entry
// in the names, the errors and both noise tables too. A forgotten entry in an initialiser still
// compiles and is filled with 0, or with a null name. Type 20 shares the errors and has its own
// noise table, but does not override GetRange. The order of its ranges must therefore agree with
// the rows here.
constexpr std::int32_t HSIEPERangeCount = 4;
constexpr std::array<double, HSIEPERangeCount> HSIEPERanges = {10, 5, 1, 0.2};
constexpr std::array<const char*, HSIEPERangeCount> HSIEPERangeNames = {"10V", "5V", "1V", "0.2V"};
constexpr double HSIEPERelativeError = 0.05;
constexpr std::array<double, HSIEPERangeCount> HSIEPEAbsoluteErrors = {0.002, 0.001, 0.0002, 0.0001};
constexpr double HSIEPEMaxGainDrift = 30;
constexpr double HSIEPEAdjustFraction = 0.8;
constexpr double HSIEPEHSCheckFraction = 1.0;
constexpr double HSIEPEHDCheckFraction = 0.98;
constexpr double HSIEPEISOFraction = 0.98;
// Typical noise floor (dB) of type 10 by LP filter index and range.
constexpr std::array<std::array<double, HSIEPERangeCount>, 2> HSIEPEHSNoise = {{{88, 88, 86, 74}, {89, 89, 89, 88}}};
constexpr double HSIEPEHSNoiseMaxError = 4.0;
// Typical noise floor (dB) of type 20 by range and noise-floor rate position (2000, 10000, 50000,
// 100000 S/s).
constexpr std::array<std::array<double, 4>, HSIEPERangeCount> HSIEPEHDNoise = {
    {{109, 109, 108, 105}, {109, 109, 108, 105}, {108, 108, 106, 103}, {105, 102, 97, 94}}};
constexpr double HSIEPEHDNoiseMaxError = 3.0;
// The largest figure in the two noise tables is 109, so 999 cannot be mistaken for a real typical
// value.
constexpr double HSIEPENoTypical = 999;
// The engine takes a negative maximum error for the default of the frequency.
constexpr double HSIEPEDefaultFilterError = -1;
constexpr std::int32_t HSIEPEHSStatusWaitMs = 3000;
constexpr std::int32_t HSIEPEHDStatusWaitMs = 3500;
constexpr double HSIEPEFilterInput = 3.0;

// One point of a filter curve: the frequency in Hz, the level expected there and the deviation
// allowed from it. With the 5000 Hz filter of type 20, the point at 5000 expects -3 and the one at
// 50000 expects -40. A MaxError of HSIEPEDefaultFilterError leaves the allowance to the engine.
struct THSIEPEFilterPoint {
    double Frequency;
    double Expected;
    double MaxError;
};

// N is deduced from the array, which is why callers spell out the std::array type: a bare brace
// list would give the template nothing to deduce from. The test comes back by reference so that a
// caller can go on to set its channel.
template <std::size_t N>
TLPFilterTest& HSIEPEAddPoints(TLPFilterTest& ATest, const std::array<THSIEPEFilterPoint, N>& APoints)
{
    for (const THSIEPEFilterPoint& point : APoints)
        ATest.AddFilterPoint(point.Frequency, point.Expected, point.MaxError);
    return ATest;
}

// The rack's descriptor memory tells whether its inputs are isolated.
bool HSIEPERackIsIsolated(const TOrbenModule& AModule)
{
    // Each pointer is tested before it is followed, so a module without a slave, or a slave
    // without descriptor memory, counts as not isolated. Both PrepareModule methods then take the
    // branch that shorts without ground.
    devices::TKVDaqInterfaceSlave* slave = AModule.InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    return memory != nullptr && memory->IsIsolated();
}

// Every range test shorted without ground.
void HSIEPEShortWithoutGround(const TDeviceModule::TTestList& ATests)
{
    // The cast picks out the range tests, and other kinds in the list keep the short type they
    // have. The loop reaches just the tests present at the time of the call, so it has to run
    // after the plan has been built.
    for (const auto& test : ATests)
        if (auto* range = dynamic_cast<TSRRangeTest*>(test.get()))
            range->WithShortType(instruments::stNoGnd);
}

void HSIEPEAbsoluteError(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute)
{
    // AAbsolute is left untouched for an index outside the table, so a caller must set it
    // beforehand. Both GetAITolerance methods put 0 there first, and range 4 therefore gives 0.05
    // relative and 0 absolute.
    ARelative = HSIEPERelativeError;
    if (ARangeIndex >= 0 && ARangeIndex < HSIEPERangeCount)
        AAbsolute = HSIEPEAbsoluteErrors[static_cast<std::size_t>(ARangeIndex)];
}

core::TExtendedLogData HSIEPELogData()
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenHSIEPEModules"), QStringLiteral("TOrbenHDAccModule"),
                                          QStringLiteral("StoreAdjustmentResults"));
}

} // namespace

// ---- Type 10

TOrbenHSAccModule::TOrbenHSAccModule(devices::TUnitUnderTest* AUUT) : TOrbenHSModule(AUUT)
{
    // The entry is appended to the list set up by the base class, and its position is the filter
    // index that tests use. PrepareCheck passes index 1 to AddHPFilterTest for this filter, so
    // inserting another entry before it would change which filter is tested.
    FHPFilters << QStringLiteral("HP 1Hz");
}

QString TOrbenHSAccModule::ClassName() const { return QStringLiteral("TOrbenHSAccModule"); }

bool TOrbenHSAccModule::HSAccRackIsIsolated() const { return HSIEPERackIsIsolated(*this); }

bool TOrbenHSAccModule::GetNeedsGroundedCalibrator() const { return false; }

void TOrbenHSAccModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // The base limits come first so that the narrower window below replaces them for analog input
    // tests. For any other kind of test the cast gives null and the base limits stand.
    TOrbenHSModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(-1.2f, -1.0f);
}

void TOrbenHSAccModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    for (std::int32_t r = 0; r < HSIEPERangeCount; ++r)
        AddAITest(r, 1000000, HSIEPEAdjustFraction, 0);
}

void TOrbenHSAccModule::PrepareCheck()
{
    // The special check is decided before the procedure version is set and returns early, so the
    // two sweeps are not mixed with the regular tests.
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        // The whole plan; the procedure version stays unset.
        AddNoiseFloorSweep(0, 0);
        AddNoiseFloorSweep(0, 1);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.6"));
    // Each rate is run through the four ranges before the next rate starts. Two rates, for
    // example, would give 2 x 4 = 8 tests. The noise tests below nest the LP filter between rate
    // and range, which makes eight of them for each noise rate.
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t r = 0; r < HSIEPERangeCount; ++r)
            AddAITest(r, rate, HSIEPEHSCheckFraction, 0);
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (const std::int32_t lp : {0, 1})
            for (std::int32_t r = 0; r < HSIEPERangeCount; ++r)
                AddNoiseFloorTest(r, rate, 0, lp);
    AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, 0);
    // The first test runs with filter index 0 and a cut-off of 0 and expects a flat 0 at its three
    // points, with an allowance that widens from 0.2 to 1.0 as the frequency rises. The second
    // uses filter index 1 at 100 kHz and expects the fall: -2 at the cut-off, -25 at three times
    // that frequency.
    HSIEPEAddPoints(AddLPFilterTest(0, 1000000, 0, 0, HSIEPEFilterInput),
                    std::array<THSIEPEFilterPoint, 3>{{{10000, 0, 0.2}, {100000, 0, 0.5}, {300000, 0, 1.0}}});
    HSIEPEAddPoints(AddLPFilterTest(100000, 1000000, 0, 1, HSIEPEFilterInput),
                    std::array<THSIEPEFilterPoint, 3>{{{10000, 0, HSIEPEDefaultFilterError},
                                                       {100000, -2, HSIEPEDefaultFilterError},
                                                       {300000, -25, 2.0}}});
    // 1.0 matches the "HP 1Hz" entry and stays when there is no status record or no custom filter.
    // Otherwise the first custom entry, divided by 1000, replaces it: 1000 gives 1.0 and 100 gives
    // 0.1. The divisor is a floating-point literal, so values below 1 are not cut down to 0.
    double cutOff = 1.0;
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->AmplStrucPtr()->NoOfCustHPFilters > 0)
        cutOff = status->AmplStrucPtr()->HPFilterRanges[0] / 1000.0;
    AddHPFilterTest(cutOff, 0, 20000, 1, HSIEPEFilterInput, 0.1, 0).WithLPFilter(1);
    AddIEPECurrentTest(1, 8, 0, 1.5, 0);
    AddIEPECurrentTest(0, 4, 0, 1.0, 0);
    AddExcitationStatusTest(1, 0).AdditionalWaitTime = HSIEPEHSStatusWaitMs;
}

void TOrbenHSAccModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t r = 0; r < HSIEPERangeCount; ++r)
            AddISO17025AIDCTest(r, rate, HSIEPEISOFraction, 0);
}

void TOrbenHSAccModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The base class runs first, so that tests it puts in the list are covered by the shorting
    // pass at the end. An isolated rack leaves early and keeps both the connection flag and the
    // short types as the base class set them.
    TOrbenHSModule::PrepareModule(ACalibrationStep);
    if (HSAccRackIsIsolated())
        return;
    FNeedsSeparateConnection = true;
    HSIEPEShortWithoutGround(Tests());
}

bool TOrbenHSAccModule::GetSupportsISO17025Calibration() const { return true; }

double TOrbenHSAccModule::GetMaxAIGainDrift() const { return HSIEPEMaxGainDrift; }

// The limit grows with the full scale: range 0 (10 V) allows 10 x 20 + 3 = 203, range 3 (0.2 V)
// allows 0.2 x 20 + 3 = 7. An index outside the table has a range of 0 and so gets the constant 3.
double TOrbenHSAccModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 20 + 3; }

double TOrbenHSAccModule::GetRange(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= HSIEPERangeCount)
        return 0;
    return HSIEPERanges[static_cast<std::size_t>(ARangeIndex)];
}

QString TOrbenHSAccModule::GetRangeName(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= HSIEPERangeCount)
        return {};
    return QString::fromLatin1(HSIEPERangeNames[static_cast<std::size_t>(ARangeIndex)]);
}

std::int32_t TOrbenHSAccModule::GetRangeCount() const { return HSIEPERangeCount; }

void TOrbenHSAccModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                       double& AAbsolute) const
{
    AAbsolute = 0;
    HSIEPEAbsoluteError(ARangeIndex, ARelative, AAbsolute);
}

void TOrbenHSAccModule::StoreAdjustmentResults()
{
    TOrbenHSModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    // Only finished analog input tests count; the rest leave their entries as they are. Values go
    // into the record during the walk, so a range error raised halfway leaves the entries written
    // before it in place. If two finished tests share a range, the later one in the list wins.
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgAI)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        const std::int32_t range = test->RangeIndex();
        if (range < 0 || range >= HSIEPERangeCount)
            core::RangeError();
        // This guard has to precede both calculations. A test that fails it is skipped as a whole,
        // so factor and offset of a range are either both replaced or both kept.
        if (!OrbenPairComputableOrLogged(*this, *test, HSIEPELogData()))
            continue;
        record.RFactor[static_cast<std::size_t>(range)][0] = static_cast<float>(test->MeasGroup().CalculateGain(false));
        record.ROffset[static_cast<std::size_t>(range)][0] = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
}

void TOrbenHSAccModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                                           double& AMaxError) const
{
    // Both outputs are set before the lookup, so an index outside the table raises nothing and
    // yields 999 with the usual 4 dB. Range 3 shows why the LP filter is part of the key: 74 with
    // filter 0, 88 with filter 1.
    AMaxError = HSIEPEHSNoiseMaxError;
    ATypical = HSIEPENoTypical;
    if (ARangeIndex >= 0 && ARangeIndex < HSIEPERangeCount && ALPFilterIndex >= 0 && ALPFilterIndex < 2)
        ATypical = HSIEPEHSNoise[static_cast<std::size_t>(ALPFilterIndex)][static_cast<std::size_t>(ARangeIndex)];
}

// ---- Type 11

QString TOrbenHSAccPlusModule::ClassName() const { return QStringLiteral("TOrbenHSAccPlusModule"); }

bool TOrbenHSAccPlusModule::HasLemoCounters() const { return true; }

void TOrbenHSAccPlusModule::PrepareCheck()
{
    // The base method may return early with just the noise-floor sweeps, and the counter tests are
    // then appended to that short plan as well.
    TOrbenHSAccModule::PrepareCheck();
    AddCounterTests(0, false);
}

// ---- Type 20

TOrbenHDAccModule::TOrbenHDAccModule(devices::TUnitUnderTest* AUUT) : TOrbenHDModule(AUUT) {}

QString TOrbenHDAccModule::ClassName() const { return QStringLiteral("TOrbenHDAccModule"); }

bool TOrbenHDAccModule::GetNeedsGroundedCalibrator() const { return HSIEPERackIsIsolated(*this); }

void TOrbenHDAccModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // The channel decides the sign of the expected gain, so the test must carry its channel index
    // before this runs. Limits are passed lower bound first, which for channel 1 means -1.18
    // before -1.14. A channel other than 0 or 1 keeps the base limits.
    TOrbenHDModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    if (test->ModuleChIndex() == 0)
        test->SetExpectedAdjustmentGain(1.14f, 1.18f);
    else if (test->ModuleChIndex() == 1)
        test->SetExpectedAdjustmentGain(-1.18f, -1.14f);
}

void TOrbenHDAccModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    // With four ranges each channel gets five tests: range 0 at 1000 and at 18000 S/s, then ranges
    // 1 to 3 at 1000. StoreAdjustmentResults recognises the main readings by the rate 1000 and
    // takes any other rate on range 0 for the rate gain, so the rates here and there have to
    // change together.
    for (std::int32_t channel = 0; channel < 2; ++channel)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
            AddAITest(r, 1000, HSIEPEAdjustFraction, channel);
            if (r == 0)
                AddAITest(0, 18000, HSIEPEAdjustFraction, channel);
        }
}

void TOrbenHDAccModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("4.1"));
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        // The loop runs by position because the second rate in the list is the one that also
        // covers the remaining ranges. With three rates and four ranges that makes 3 + 3 = 6 tests
        // per channel. A list with a single rate would leave ranges 1 and up untested here.
        for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
            const std::int32_t rate = FAISamplerates.Items(i);
            AddAITest(0, rate, HSIEPEHDCheckFraction, channel);
            if (i == 1)
                for (std::int32_t r = 1; r < GetRangeCount(); ++r)
                    AddAITest(r, rate, HSIEPEHDCheckFraction, channel);
        }
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                AddNoiseFloorTest(r, rate).SetModuleChIndex(channel);
        AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, channel);
        // Every filter point of this plan uses the engine's default allowance. The highest one, 95
        // kHz, stays below 100 kHz, half of the 200 kS/s sample rate. AddLPFilterTest takes no
        // channel, so it is set on the returned test; the calls further down take it as their last
        // argument.
        constexpr double def = HSIEPEDefaultFilterError;
        HSIEPEAddPoints(AddLPFilterTest(100000, 200000, 0, 0, HSIEPEFilterInput),
                        std::array<THSIEPEFilterPoint, 3>{{{10000, 0, def}, {50000, -0.3, def}, {95000, -11.4, def}}})
            .SetModuleChIndex(channel);
        HSIEPEAddPoints(AddLPFilterTest(100000, 200000, 1, 0, HSIEPEFilterInput),
                        std::array<THSIEPEFilterPoint, 1>{{{95000, -11.4, def}}})
            .SetModuleChIndex(channel);
        HSIEPEAddPoints(AddLPFilterTest(100000, 200000, 3, 0, 0.05),
                        std::array<THSIEPEFilterPoint, 1>{{{95000, -12.4, def}}})
            .SetModuleChIndex(channel);
        HSIEPEAddPoints(AddLPFilterTest(5000, 200000, 0, 1, HSIEPEFilterInput),
                        std::array<THSIEPEFilterPoint, 3>{{{500, 0, def}, {5000, -3, def}, {50000, -40, def}}})
            .SetModuleChIndex(channel);
        AddHPFilterTest(0.1, 0, 20000, 1, HSIEPEFilterInput, 0.1, channel);
        AddHPFilterTest(1.0, 0, 20000, 2, HSIEPEFilterInput, 0.1, channel);
        AddIEPECurrentTest(2, 12, 0, 2.0, channel);
        AddIEPECurrentTest(1, 8, 0, 1.5, channel);
        AddIEPECurrentTest(0, 4, 0, 1.0, channel);
        AddExcitationStatusTest(1, channel).AdditionalWaitTime = HSIEPEHDStatusWaitMs;
    }
}

void TOrbenHDAccModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // The other ranges are tied to the rate value 10000, not to a position in the list as in
    // PrepareCheck. If the rate list no longer held 10000, only range 0 would be covered.
    for (std::int32_t channel = 0; channel < 2; ++channel)
        for (const std::int32_t rate : FAISamplerates) {
            AddISO17025AIDCTest(0, rate, HSIEPEISOFraction, channel);
            if (rate == 10000)
                for (std::int32_t r = 1; r < GetRangeCount(); ++r)
                    AddISO17025AIDCTest(r, rate, HSIEPEISOFraction, channel);
        }
}

void TOrbenHDAccModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    TOrbenHDModule::PrepareModule(ACalibrationStep);
    if (!HSIEPERackIsIsolated(*this))
        HSIEPEShortWithoutGround(Tests());
}

bool TOrbenHDAccModule::GetSupportsISO17025Calibration() const { return true; }

double TOrbenHDAccModule::GetMaxAIGainDrift() const { return HSIEPEMaxGainDrift; }

double TOrbenHDAccModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10 + 2; }

void TOrbenHDAccModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                       double& AAbsolute) const
{
    AAbsolute = 0;
    HSIEPEAbsoluteError(ARangeIndex, ARelative, AAbsolute);
}

void TOrbenHDAccModule::StoreAdjustmentResults()
{
    TOrbenHDModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // Every reading starts absent; a field is written only from the readings it needs.
    using TReading = std::optional<double>;
    // Readings are collected here first and reach the record only after the loop, so a range error
    // raised during the walk leaves the entries written below untouched by it. An empty optional
    // means "not measured", which a plain 0 could not express.
    std::array<std::array<TReading, 2>, HSIEPERangeCount> gain{};
    std::array<std::array<TReading, 2>, HSIEPERangeCount> offset{};
    std::array<TReading, 2> rateGain{};
    bool anyFinished = false;
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgAI)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        const std::int32_t range = test->RangeIndex();
        const std::int32_t channel = test->ModuleChIndex();
        if (range < 0 || range >= HSIEPERangeCount || channel < 0 || channel > 1)
            core::RangeError();
        const auto r = static_cast<std::size_t>(range);
        const auto c = static_cast<std::size_t>(channel);
        // A test without a usable gain leaves its reading absent.
        const bool usable = (test->SampleRate() == 1000 || range == 0) &&
                            OrbenPairComputableOrLogged(*this, *test, HSIEPELogData());
        // Gain and offset come from the same test and are set or cleared together. If a channel
        // and range occur twice, the later finished test replaces the earlier reading, even when
        // it has no usable gain. Tests at another rate on ranges 1 to 3 are ignored, and the
        // condition above keeps them from being examined at all.
        if (test->SampleRate() == 1000) {
            gain[r][c] = usable ? TReading(test->MeasGroup().CalculateGain(false)) : std::nullopt;
            offset[r][c] = usable ? TReading(test->MeasGroup().CalculateOffset()) : std::nullopt;
            anyFinished = true;
        } else if (range == 0) {
            rateGain[c] = usable ? TReading(test->MeasGroup().CalculateGain(false)) : std::nullopt;
            anyFinished = true;
        }
    }
    if (!anyFinished)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    QStringList missing;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t r = 0; r < HSIEPERangeCount; ++r) {
            if (gain[r][c] && offset[r][c]) {
                record.RFactor[r][c] = static_cast<float>(*gain[r][c]);
                record.ROffset[r][c] = static_cast<float>(*offset[r][c]);
            } else {
                missing << QStringLiteral("channel %1 range %2 at 1000 S/s").arg(c).arg(r);
            }
        }
        // The ratio needs both gains from this run; a factor already stored in the record is not
        // used in place of a missing one. Gains of 1.165 at the other rate and 1.160 at 1000 S/s
        // give about 1.0043.
        if (rateGain[c] && gain[0][c])
            record.RSRDif[c] = static_cast<float>(*rateGain[c] / *gain[0][c]);
        else
            missing << QStringLiteral("channel %1 sample-rate gain of range 0").arg(c);
    }
    // All gaps of both channels are gathered into one warning. Nothing is logged when no relevant
    // test finished, since the method has returned by then.
    if (!missing.isEmpty())
        core::LogProcedureWarn(HSIEPELogData(),
                               QStringLiteral("Module=%1 Index=%2: adjustment tests not finished, stored values kept: %3")
                                   .arg(ModuleName(), LongIdx(), missing.join(QStringLiteral(", "))));
}

void TOrbenHDAccModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex,
                                           double& ATypical, double& AMaxError) const
{
    AMaxError = HSIEPEHDNoiseMaxError;
    ATypical = HSIEPENoTypical;
    // The range is checked before the rate position, so a range outside the table gives 999
    // whatever the position is. For a valid range the position must be 0 to 3: range 2 at position
    // 2 (50000 S/s) gives 106.
    if (ARangeIndex < 0 || ARangeIndex >= HSIEPERangeCount)
        return;
    if (ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex > 3)
        core::RangeError();
    ATypical = HSIEPEHDNoise[static_cast<std::size_t>(ARangeIndex)][static_cast<std::size_t>(ANoiseFloorRateIndex)];
}

} // namespace velmora::families::usb
