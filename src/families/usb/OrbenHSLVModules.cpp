// The rack's single-path voltage amplifiers (types 13, 17 and 15): limits, plans and stored results.
#include "families/usb/OrbenHSLVModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <array>
#include <cmath>
#include <optional>

namespace velmora::families::usb {

using namespace procedure;

namespace {

using OrbenHSLVRow4 = std::array<double, 4>;

// The adjustment plans use 0.8. The check of type 13 and all three ISO 17025 plans use 0.98, while
// the checks of types 17 and 15 pass 1.0 directly.
constexpr double OrbenHSLVAdjustFraction = 0.8;
constexpr double OrbenHSLVCheckFraction = 0.98;
constexpr std::uint16_t OrbenHSLVNeutralCMRTrim = 127;
constexpr double OrbenHSLVNoiseFloorOther = 999;

// HDLV: full scales and absolute errors of ranges 0 .. 3, the noise floor by range and rate
// position.
constexpr OrbenHSLVRow4 OrbenHDLVFullScales = {100.0, 10.0, 1.0, 0.1};
constexpr OrbenHSLVRow4 OrbenHDLVAbsErrors = {0.02, 0.002, 0.0002, 0.0001};
constexpr std::array<OrbenHSLVRow4, 4> OrbenHDLVNoiseFloor = {
    {{107, 107, 104, 101}, {108, 108, 107, 104}, {107, 107, 104, 101}, {102, 96, 90, 87}}};
constexpr double OrbenHDLVNoiseFloorMaxError = 4.0;

// HSLV: the noise floor by LP filter and range 0 .. 10.
constexpr std::array<std::array<double, 11>, 2> OrbenHSLVNoiseFloor = {
    {{85, 83, 77, 75, 86, 82, 79, 78, 69, 64, 59}, {87, 87, 86, 83, 88, 86, 88, 87, 83, 81, 76}}};
constexpr double OrbenHSLVNoiseFloorMaxError = 6.0;

// HSHV: the fixed absolute errors of the early boards by range, the noise floor of ranges 0, 2, 4.
constexpr std::array<double, 7> OrbenHSHVEarlyAbsErrors = {0.7, 0.4, 0.2, 0.1, 0.05, 0.05, 0.05};
// Only the even ranges are measured, so column 0, 1 and 2 stand for range 0, 2 and 4.
// GetNoiseFloorLimit halves the range index to reach them, and the check plan builds its noise
// tests for the same three ranges.
constexpr std::array<std::array<double, 3>, 2> OrbenHSHVNoiseFloor = {{{84, 79, 71}, {86, 86, 82}}};
constexpr double OrbenHSHVNoiseFloorMaxError = 3.0;

bool OrbenHSLVDeviceIsolated(const TOrbenModule& AModule)
{
    // The slave and its memory are each tested for null before use, and a missing one counts as
    // not isolated. NeedsCMRAdjustment builds on this answer.
    devices::TKVDaqInterfaceSlave* slave = AModule.InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    return memory != nullptr && memory->IsIsolated();
}

bool OrbenHSLVCalibratorHasHF()
{
    // The check plans ask this while they are being built, so the generator present at that moment
    // decides whether they hold the 990 kHz points. Without a generator the answer is false and
    // the plan is built without them.
    const instruments::TSignalGenerator* generator = instruments::StandardExternalDevices().SigGen();
    return generator != nullptr && generator->SupportsACHighFrequency();
}

core::TExtendedLogData OrbenHSLVLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenHSLVModules"), AClass, AMethod);
}

// The excitation readings of one channel: index 0 bipolar, 1 unipolar.
struct TOrbenHSLVExcReadings {
    // An empty optional marks a voltage that has not been measured, so a reading of 0 still counts
    // as a reading. Low holds the lower reference of each polarity: 3 V for bipolar, 2 V for
    // unipolar.
    std::array<std::optional<float>, 2> At20;
    std::array<std::optional<float>, 2> Low;
    bool Any = false;

    void Take(const TExcitationVoltageTest& ATest)
    {
        // The exact comparison with 20.0 works because the adjustment plan passes that same
        // literal. Any other reference is filed as the low reading, so this type suits the tests
        // of OrbenHSLVAddSupplyAdjustment and not those of the check plans, which also use 10, 24
        // and 30 V. A second test of the same kind overwrites the first.
        const std::size_t polarity = ATest.ExcitationType == etBipolar ? 0 : 1;
        if (ATest.Reference == 20.0)
            At20[polarity] = static_cast<float>(ATest.MeasuredValue);
        else
            Low[polarity] = static_cast<float>(ATest.MeasuredValue);
        // Any and Complete together separate three cases for the callers: no finished test leaves
        // the record alone silently, some finished tests give a warning, and all four lead to new
        // factors.
        Any = true;
    }

    bool Complete() const { return At20[0] && At20[1] && Low[0] && Low[1]; }
};

// The four excitation factors of entry AEntry from complete readings; an arithmetic failure gives
// 1, 0, 1, 0.
void OrbenHSLVStoreExcitation(devices::TKVAmplStatusStruc& ARecord, std::size_t AEntry,
                              const TOrbenHSLVExcReadings& AReadings)
{
    // The optionals are dereferenced without a test, so the caller must have seen Complete()
    // return true.
    const double bi20 = double(*AReadings.At20[0]);
    const double biLow = double(*AReadings.Low[0]);
    const double un20 = double(*AReadings.At20[1]);
    const double unLow = double(*AReadings.Low[1]);
    // This is a straight line through two points: factor x (reading + offset) gives the nominal
    // voltage. 17 is 20 - 3 for bipolar, 18 is 20 - 2 for unipolar. With bipolar readings of 3.0
    // and 19.0 the factor is 17 / 16 = 1.0625 and the offset 3 / 1.0625 - 3.0 = -0.176; the upper
    // reading then gives 1.0625 x 18.824 = 20.
    const auto biFactor = static_cast<float>(17.0 / (bi20 - biLow));
    const auto biOffset = static_cast<float>(3.0 / double(biFactor) - biLow);
    const auto unFactor = static_cast<float>(18.0 / (un20 - unLow));
    const auto unOffset = static_cast<float>(2.0 / double(unFactor) - unLow);
    // Two equal readings make the divisor 0 and the factor infinite, which this test catches. One
    // bad value resets both polarities, so the record does not end up with a mix of new and
    // neutral factors.
    if (std::isfinite(biFactor) && std::isfinite(biOffset) && std::isfinite(unFactor) && std::isfinite(unOffset)) {
        ARecord.ExcBiFactor[AEntry] = biFactor;
        ARecord.ExcBiVOffset[AEntry] = biOffset;
        ARecord.ExcUnFactor[AEntry] = unFactor;
        ARecord.ExcUnVOffset[AEntry] = unOffset;
    } else {
        ARecord.ExcBiFactor[AEntry] = 1;
        ARecord.ExcBiVOffset[AEntry] = 0;
        ARecord.ExcUnFactor[AEntry] = 1;
        ARecord.ExcUnVOffset[AEntry] = 0;
    }
}

// The neutral common-mode trim of an untrimmed channel, stored at once; a refused write fails. The
// trim index names the amplifier channel (1: the second amplifier of a high-density slot).
void OrbenHSLVStoreNeutralTrim(TOrbenModule& AModule, std::int32_t AChannel)
{
    // A missing module is treated like a refused write and raises the same exception, so the
    // caller cannot go on as if the trim had been stored.
    devices::TUnitUnderTestModule* module = AModule.GetUUTModule();
    if (module == nullptr || !module->SetCmrSetting(0, AChannel, false, OrbenHSLVNeutralCMRTrim))
        throw core::Exception(QStringLiteral("Error storing the neutral CMR trim"));
}

// An HS factor-table entry: row r mod 4, column r div 4; core::ERangeError from range 12 up.
void OrbenHSLVFactorEntry(std::int32_t ARangeIndex, std::size_t& ARow, std::size_t& AColumn)
{
    // The eleven or so ranges of a high-speed module are spread over the columns of a table with
    // four rows: range 5 goes to row 1, column 1, and range 10 to row 2, column 2. Range 12 would
    // need column 3 and is refused, as is a negative index, before the remainder could turn into a
    // wrong row.
    if (ARangeIndex < 0 || ARangeIndex / 4 > 2)
        core::RangeError();
    ARow = static_cast<std::size_t>(ARangeIndex % 4);
    AColumn = static_cast<std::size_t>(ARangeIndex / 4);
}

// The HS analog input factors of the finished tests of AGroup.
void OrbenHSLVStoreHSFactors(TOrbenModule& AModule, devices::TKVAmplStatusStruc& ARecord, TTestGroupType AGroup)
{
    // The group is a parameter because type 17 stores its tgAI tests and type 15 its tgAIHV tests
    // with the same code. Entries are written while the list is walked, so a range error leaves
    // those already stored, and a later test of the same range replaces an earlier one.
    for (const auto& item : AModule.Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != AGroup)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        std::size_t row = 0;
        std::size_t column = 0;
        OrbenHSLVFactorEntry(test->RangeIndex(), row, column);
        const core::TExtendedLogData logData =
            OrbenHSLVLogData(AModule.ClassName(), QStringLiteral("StoreAdjustmentResults"));
        // A test that fails this guard is skipped before either value is calculated, so factor and
        // offset of its range stay a matching pair.
        if (!OrbenPairComputableOrLogged(AModule, *test, logData))
            continue;
        ARecord.RFactor[row][column] = static_cast<float>(test->MeasGroup().CalculateGain(false));
        ARecord.ROffset[row][column] = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
}

void OrbenHSLVAddSupplyAdjustment(TOrbenModule& AModule, std::int32_t AChIndex)
{
    // These four references are what the excitation factors are calculated from. The constants 17,
    // 18, 3 and 2 in OrbenHSLVStoreExcitation are derived from them, so a changed reference here
    // needs a change there.
    AModule.AddTypedExcitationVoltageTest(2.0, etUnipolar, AChIndex);
    AModule.AddTypedExcitationVoltageTest(20.0, etUnipolar, AChIndex);
    AModule.AddTypedExcitationVoltageTest(3.0, etBipolar, AChIndex);
    AModule.AddTypedExcitationVoltageTest(20.0, etBipolar, AChIndex);
}

} // namespace

// ---- Type 13

TOrbenHDLVModule::TOrbenHDLVModule(devices::TUnitUnderTest* AUUT) : TOrbenHDModule(AUUT) {}

QString TOrbenHDLVModule::ClassName() const { return QStringLiteral("TOrbenHDLVModule"); }

bool TOrbenHDLVModule::IsNoSupplyVariant() const
{
    // Without a status record the variant is unknown and the answer is false, so the plans then
    // include the sensor supply tests.
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return false;
    const std::int32_t subModule = status->SubModuleType();
    return subModule == 13 || subModule == 17 || subModule == 23;
}

bool TOrbenHDLVModule::NeedsCMRAdjustment() const
{
    // The trim is left out in two cases: there is no interface slave, or the device is isolated
    // and the variant has no supply. Sub-module 13 on a device that is not isolated is still
    // trimmed, and so is an isolated one with a supply. StoreAdjustmentResults uses the same
    // answer to write the neutral trim, so plan and storage agree.
    return InterfaceSlave() != nullptr && !(OrbenHSLVDeviceIsolated(*this) && IsNoSupplyVariant());
}

bool TOrbenHDLVModule::IsEarlyHardware() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return false;
    // Versions compare as a pair, board first and assembly second: 1.9 and 2.2 are early, 2.3 and
    // 3.0 are not. Without a status record the hardware does not count as early.
    const std::int32_t pcb = status->HWPCBVersion();
    return pcb < 2 || (pcb == 2 && status->HWAssemblyVersion() < 3);
}

void TOrbenHDLVModule::GetUserWarnings(QStringList& ALines) const
{
    TOrbenHDModule::GetUserWarnings(ALines);
    if (core::CalOptions().InternalModeEnabled() && IsEarlyHardware())
        ALines << QStringLiteral("Check hardware version of the module.");
}

void TOrbenHDLVModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenHDModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    // Assembly 0 expects a higher gain, 1.3 to 1.5 in place of 1.05 to 1.25, and channel 1 expects
    // the same window with a negative sign. Without a status record the window of the later
    // assemblies applies. The test must already carry its channel, since any index other than 1
    // gets the positive window.
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    const bool assembly0 = status != nullptr && status->HWAssemblyVersion() == 0;
    const bool channel1 = test->ModuleChIndex() == 1;
    if (assembly0) {
        if (channel1)
            test->SetExpectedAdjustmentGain(-1.5f, -1.3f);
        else
            test->SetExpectedAdjustmentGain(1.3f, 1.5f);
    } else if (channel1) {
        test->SetExpectedAdjustmentGain(-1.25f, -1.05f);
    } else {
        test->SetExpectedAdjustmentGain(1.05f, 1.25f);
    }
}

void TOrbenHDLVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.1"));
    for (std::int32_t c = 0; c < 2; ++c) {
        // 1. Every range at 100 S/s, range 0 also at 25000 S/s.
        for (std::int32_t r = 0; r < 4; ++r) {
            // StoreAdjustmentResults looks for the rate 100 to find gain and offset, and takes a
            // range 0 test at any other rate for the rate gain. Both rates belong to that
            // contract. Each channel ends up with five analog input tests.
            AddAITest(r, 100, OrbenHSLVAdjustFraction, c);
            if (r == 0)
                AddAITest(0, 25000, OrbenHSLVAdjustFraction, c);
        }
        // 2. The channel's common-mode trim.
        if (NeedsCMRAdjustment()) {
            // The channel is set twice because it plays two parts: the module channel routes the
            // test, and the index names which trim of the slot is set. Left at one value, both
            // passes would address the same trim.
            TCMRSetTest& cmr = AddCMRSetTest(0, 20000, 10.0);
            cmr.SetModuleChIndex(c);
            cmr.SetIndex(static_cast<std::uint8_t>(c));
        }
        // 3. The sensor supply.
        if (!IsNoSupplyVariant())
            OrbenHSLVAddSupplyAdjustment(*this, c);
    }
}

void TOrbenHDLVModule::PrepareCheck()
{
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(1, 0);
        AddNoiseFloorSweep(1, 1);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.7"));
    // The three answers hold for the whole module and are taken once, ahead of the channel loop,
    // so both channels get the same plan.
    const bool cmr = NeedsCMRAdjustment();
    const bool supply = !IsNoSupplyVariant();
    const bool early = IsEarlyHardware();
    for (std::int32_t c = 0; c < 2; ++c) {
        // 1. Common-mode rejection.
        if (cmr) {
            // Two ranges are checked at two frequencies each, which adds four tests per channel.
            // The expected rejection falls as the frequency rises, from 74 to 70 on range 0, so
            // each point carries its own typical value.
            struct TOrbenHDLVCMRPoint {
                std::int32_t Range;
                double Frequency;
                double Typical;
            };
            constexpr std::array<TOrbenHDLVCMRPoint, 4> points = {
                {{0, 400, 74}, {0, 1000, 70}, {1, 400, 86}, {1, 1000, 84}}};
            for (const TOrbenHDLVCMRPoint& point : points) {
                TCMRCheckTest& test = AddCMRCheckTest(point.Range, 50000, 7.0, point.Frequency);
                test.SetModuleChIndex(c);
                test.TypicalCMR = point.Typical;
                test.MaxErr = 0;
            }
        }
        // 2. Range 0 at every rate, the other ranges at the second rate.
        for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j) {
            // The position matters here: only the second rate also runs ranges 1 to 3. Three rates
            // would give 3 + 3 = 6 tests for a channel, and a list of one rate would leave those
            // ranges out.
            const std::int32_t rate = FAISamplerates.Items(j);
            AddAITest(0, rate, OrbenHSLVCheckFraction, c);
            if (j == 1)
                for (std::int32_t r = 1; r < 4; ++r)
                    AddAITest(r, rate, OrbenHSLVCheckFraction, c);
        }
        // 3. Noise floor of every range.
        for (std::int32_t j = 0; j < FNoiseFloorSamplerates.Count(); ++j)
            for (std::int32_t r = 0; r < 4; ++r)
                AddNoiseFloorTest(r, FNoiseFloorSamplerates.Items(j)).SetModuleChIndex(c);
        // 4. LP filters.
        TLPFilterTest& lp100k = AddLPFilterTest(100000, 200000, 1, 0, 3.0);
        // The call that adds the test has no channel argument, so without this line the test of
        // the second pass would not be assigned to channel 1.
        lp100k.SetModuleChIndex(c);
        lp100k.AddFilterPoint(10000, 0, -1);
        // Early boards fall off a little less near the cut-off, so their expected values differ at
        // 50 and 95 kHz. The -1 given as maximum error is passed on for every point of both
        // filters.
        lp100k.AddFilterPoint(50000, early ? -0.3 : -0.5, -1);
        lp100k.AddFilterPoint(95000, early ? -10.3 : -11, -1);
        TLPFilterTest& lp5k = AddLPFilterTest(5000, 200000, 1, 1, 3.0);
        lp5k.SetModuleChIndex(c);
        lp5k.AddFilterPoint(500, 0, -1);
        lp5k.AddFilterPoint(5000, -3, -1);
        lp5k.AddFilterPoint(50000, -40, -1);
        // 5. TEDS and the sensor supply.
        if (supply) {
            // The check uses other references than the adjustment, such as 24 V unipolar and 10
            // and 30 V bipolar, so the stored factors are also tried at voltages they were not
            // calculated from. The load test repeats the highest bipolar voltage.
            AddTEDSTest(instruments::tbmTeds, 0, 1000, c);
            AddTypedExcitationVoltageTest(2.0, etUnipolar, c);
            AddTypedExcitationVoltageTest(24.0, etUnipolar, c);
            for (const double reference : {3.0, 10.0, 20.0, 30.0})
                AddTypedExcitationVoltageTest(reference, etBipolar, c);
            AddTypedExcitationVoltageLoadTest(30.0, etBipolar, c);
        }
    }
}

void TOrbenHDLVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j) {
            const std::int32_t rate = FAISamplerates.Items(j);
            AddISO17025AIDCTest(0, rate, OrbenHSLVCheckFraction, c);
            // The rate value 10000 selects the pass that covers ranges 1 to 3, where PrepareCheck
            // goes by position. Without that value in the rate list the ISO plan would hold range
            // 0 only.
            if (rate == 10000)
                for (std::int32_t r = 1; r < 4; ++r)
                    AddISO17025AIDCTest(r, rate, OrbenHSLVCheckFraction, c);
        }
}

bool TOrbenHDLVModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenHDLVModule::GetMaxAIGainDrift() const { return 40; }

// Range 0 (100 V) allows 10 x 100 + 2 = 1002 and range 3 (0.1 V) allows 10 x 0.1 + 2 = 3. For an
// index outside the table GetRange gives 0, which leaves 2.
double TOrbenHDLVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 10 * GetRange(ARangeIdx) + 2; }

double TOrbenHDLVModule::GetRange(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex > 3)
        return 0;
    return OrbenHDLVFullScales[static_cast<std::size_t>(ARangeIndex)];
}

QString TOrbenHDLVModule::GetRangeName(std::int32_t ARangeIndex) const
{
    switch (ARangeIndex) {
    case 0:
        return QStringLiteral("100V");
    case 1:
        return QStringLiteral("10V");
    case 2:
        return QStringLiteral("1V");
    case 3:
        return QStringLiteral("0.1V");
    default:
        return TOrbenHDModule::GetRangeName(ARangeIndex);
    }
}

std::int32_t TOrbenHDLVModule::GetRangeCount() const { return 4; }

void TOrbenHDLVModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                      double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = ARangeIndex >= 0 && ARangeIndex <= 3 ? OrbenHDLVAbsErrors[static_cast<std::size_t>(ARangeIndex)] : 0;
}

void TOrbenHDLVModule::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.005;
}

void TOrbenHDLVModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex,
                                          double& ATypical, double& AMaxError) const
{
    // The rate position is checked first, so a bad one raises the error even when the range is
    // outside the table too. With a valid position an unknown range just gives 999. Range 3 at
    // position 3 gives 87.
    if (ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex > 3)
        core::RangeError();
    AMaxError = OrbenHDLVNoiseFloorMaxError;
    if (ARangeIndex < 0 || ARangeIndex > 3) {
        ATypical = OrbenHSLVNoiseFloorOther;
        return;
    }
    ATypical = OrbenHDLVNoiseFloor[static_cast<std::size_t>(ARangeIndex)][static_cast<std::size_t>(ANoiseFloorRateIndex)];
}

void TOrbenHDLVModule::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    const core::TExtendedLogData logData = OrbenHSLVLogData(ClassName(), QStringLiteral("StoreAdjustmentResults"));

    // Gains and offsets start neutral; the rate gains and excitation readings start absent.
    std::array<std::array<double, 2>, 4> gains{};
    std::array<std::array<double, 2>, 4> offsets{};
    std::array<std::array<bool, 2>, 4> haveGain{};
    // The default 1.0 only serves entries without a finished 100 S/s test. haveGain tells such a
    // placeholder from a measured gain, so that it is not taken for the divisor of the rate gain
    // further down.
    for (auto& row : gains)
        row.fill(1.0);
    std::array<std::optional<double>, 2> rateGains;
    std::array<TOrbenHSLVExcReadings, 2> excitation;
    bool anyAI = false;

    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone)
            continue;
        // The channel is read for every finished test but checked only inside the two branches
        // that use it as an index, so other kinds of test may carry any value. The loop writes
        // nothing to the record, which means a range error raised here leaves the record as it
        // was.
        const std::int32_t channel = item->ModuleChIndex();
        if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            if (channel < 0 || channel > 1)
                core::RangeError();
            const auto c = static_cast<std::size_t>(channel);
            if (test->SampleRate() == 100) {
                if (test->RangeIndex() < 0 || test->RangeIndex() > 3)
                    core::RangeError();
                const auto r = static_cast<std::size_t>(test->RangeIndex());
                // A test without a usable gain leaves the entry as the record holds it, unmeasured.
                const bool usable = OrbenPairComputableOrLogged(*this, *test, logData);
                // The stored values are read before anything is written to the record, so writing
                // them back below changes nothing for this entry. Setting haveGain to false also
                // keeps an old factor from being combined with a rate gain measured in this run.
                gains[r][c] = usable ? test->MeasGroup().CalculateGain(false) : double(record.RFactor[r][c]);
                offsets[r][c] = usable ? test->MeasGroup().CalculateOffset() : double(record.ROffset[r][c]);
                haveGain[r][c] = usable;
            } else if (test->RangeIndex() == 0) {
                // Any rate other than 100 on range 0 lands here. A later test that fails the guard
                // clears an earlier rate gain, so the last finished test decides.
                rateGains[c] = OrbenPairComputableOrLogged(*this, *test, logData)
                                   ? std::optional<double>(test->MeasGroup().CalculateGain(false))
                                   : std::nullopt;
            }
            anyAI = true;
        } else if (item->TestGroupType() == tgExcitation) {
            const auto* test = dynamic_cast<const TExcitationVoltageTest*>(item.get());
            if (test == nullptr)
                continue;
            if (channel < 0 || channel > 1)
                core::RangeError();
            excitation[static_cast<std::size_t>(channel)].Take(*test);
        }
    }

    for (std::size_t c = 0; c < 2; ++c) {
        // One finished analog input test on either channel is enough to write the whole table of
        // both channels. Entries whose 100 S/s test did not finish then receive the neutral 1 and
        // 0, whereas without any analog input test the table is not touched.
        if (anyAI) {
            for (std::size_t r = 0; r < 4; ++r) {
                record.RFactor[r][c] = static_cast<float>(gains[r][c]);
                record.ROffset[r][c] = static_cast<float>(offsets[r][c]);
            }
            // The rate gain relates the channel's range-0 rate test to its 100 S/s gain.
            if (rateGains[c] && haveGain[0][c])
                record.RSRDif[c] = static_cast<float>(*rateGains[c] / gains[0][c]);
            else
                core::LogProcedureWarn(logData, QStringLiteral("Module=%1 Index=%2 Channel=%3: RSRDif kept, range 0 "
                                                               "rate or 100 S/s test not finished")
                                                    .arg(ModuleName(), LongIdx())
                                                    .arg(c));
        }
        // A variant without a supply has no such tests in its plan, so it passes here without a
        // warning. Four readings are needed for a channel, and each channel is judged on its own:
        // one may get new factors while the other keeps its old ones.
        if (excitation[c].Any) {
            if (excitation[c].Complete())
                OrbenHSLVStoreExcitation(record, c, excitation[c]);
            else
                core::LogProcedureWarn(logData, QStringLiteral("Module=%1 Index=%2 Channel=%3: excitation factors "
                                                               "kept, not every excitation voltage test finished")
                                                    .arg(ModuleName(), LongIdx())
                                                    .arg(c));
        }
        // This comes last for each channel because it may throw. A refused write on channel 0 ends
        // the method before the entries of channel 1 are put into the record.
        if (!NeedsCMRAdjustment())
            OrbenHSLVStoreNeutralTrim(*this, static_cast<std::int32_t>(c));
    }
}

// ---- Type 17

TOrbenHSLVModule::TOrbenHSLVModule(devices::TUnitUnderTest* AUUT) : TOrbenHSModule(AUUT) {}

QString TOrbenHSLVModule::ClassName() const { return QStringLiteral("TOrbenHSLVModule"); }

bool TOrbenHSLVModule::IsNoSupplyVariant() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return false;
    const std::int32_t subModule = status->SubModuleType();
    // The list is longer than that of type 13: sub-modules 18 and 19 also have no supply here.
    // Without a status record the answer is false and the supply tests are planned.
    return subModule == 13 || subModule == 17 || subModule == 18 || subModule == 19 || subModule == 23;
}

bool TOrbenHSLVModule::NeedsCMRAdjustment() const
{
    // Only an isolated device whose variant has no supply goes without the trim, provided there is
    // an interface slave at all. The same answer controls the trim test in the adjustment, the
    // rejection checks and the neutral trim written when storing.
    return InterfaceSlave() != nullptr && !(OrbenHSLVDeviceIsolated(*this) && IsNoSupplyVariant());
}

bool TOrbenHSLVModule::IsAssemblyVariant() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Assembly 3 gets a 200 kHz low-pass test where the others get 100 kHz, and it is given no 990
    // kHz points. Without a status record the standard assembly is assumed.
    return status != nullptr && status->HWAssemblyVersion() == 3;
}

void TOrbenHSLVModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenHSModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest); test != nullptr)
        test->SetExpectedAdjustmentGain(1.0f, 1.5f);
}

void TOrbenHSLVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.1"));
    // One rate is enough here because the high-speed storage keeps one factor and one offset per
    // range and no rate gain. The number of ranges comes from the module, and OrbenHSLVFactorEntry
    // can place at most twelve of them.
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        AddAITest(r, 1000000, OrbenHSLVAdjustFraction, 0);
    if (NeedsCMRAdjustment())
        AddCMRSetTest(0, 20000, 10.0);
    if (!IsNoSupplyVariant())
        OrbenHSLVAddSupplyAdjustment(*this, 0);
}

void TOrbenHSLVModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("4.5"));
    // 1. Every range at every rate.
    for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAITest(r, FAISamplerates.Items(j), 1.0, 0);
    // 2. Noise floor with both LP filters.
    for (std::int32_t j = 0; j < FNoiseFloorSamplerates.Count(); ++j)
        for (const std::int32_t lp : {0, 1})
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                AddNoiseFloorTest(r, FNoiseFloorSamplerates.Items(j), 0, lp);
    // 3. Counters.
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Counters are optional on this type, so the number in the status record decides. With no
    // record there are no counter tests.
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, false);
    // 4. Current clamp, TEDS and the sensor supply.
    if (!IsNoSupplyVariant()) {
        // The clamp and TEDS tests share the condition of the sensor supply, so sub-modules 13,
        // 17, 18, 19 and 23 skip the whole block.
        AddCurrentClampIndicationTest(instruments::tbmCurrentClamp, 1.0, etUnipolar, 0);
        AddTEDSTest(instruments::tbmTeds, 0, 1000, 0);
        AddTypedExcitationVoltageTest(2.0, etUnipolar, 0);
        AddTypedExcitationVoltageTest(24.0, etUnipolar, 0);
        for (const double reference : {3.0, 10.0, 20.0})
            AddTypedExcitationVoltageTest(reference, etBipolar, 0);
        AddTypedExcitationVoltageLoadTest(20.0, etBipolar, 0);
    }
    // 5. LP filters at 1 MS/s, the 990 kHz points only with a high-frequency calibrator on the
    // standard assembly.
    const bool hf = OrbenHSLVCalibratorHasHF();
    const bool variant = IsAssemblyVariant();
    // Range is a full scale in volts that GetRangeIndex turns into an index. At50k and At490k are
    // the allowed deviations at those frequencies, but At990k is the expected level, whose
    // allowance is fixed at 1.5 below.
    struct TOrbenHSLVWideBand {
        double Range;
        double InputVoltage;
        double At50k;
        double At490k;
        double At990k;
    };
    constexpr std::array<TOrbenHSLVWideBand, 3> wideBand = {
        {{50.0, 3.0, 0.5, 1.0, -1.5}, {5.0, 3.0, 0.2, 0.5, -2.5}, {0.5, 0.3, 0.2, 0.5, -2.5}}};
    // Filter index 0 with a cut-off of 0 is used for the three ranges. The smallest range, 0.5, is
    // driven with 0.3 because the 3.0 of the others would exceed its full scale.
    for (const TOrbenHSLVWideBand& band : wideBand) {
        TLPFilterTest& test = AddLPFilterTest(0, 1000000, GetRangeIndex(band.Range), 0, band.InputVoltage);
        test.AddFilterPoint(50000, 0, band.At50k);
        test.AddFilterPoint(490000, -0.5, band.At490k);
        // At 1 MS/s half the sample rate is 500 kHz, so a 990 kHz signal appears in the samples
        // folded down to 10 kHz. The 490 kHz point is the highest one below that limit.
        if (hf && !variant)
            test.AddFilterPoint(990000, band.At990k, 1.5);
        test.UseMultimeter = false;
    }
    // Filter index 1 is tested in both branches, but its cut-off depends on the assembly. At 400
    // kHz the 200 kHz filter is one octave above its cut-off and expects -12.5, while the 100 kHz
    // filter is two octaves above and expects -37.
    if (variant) {
        TLPFilterTest& test = AddLPFilterTest(200000, 1000000, GetRangeIndex(5.0), 1, 3.0);
        test.AddFilterPoint(10000, 0, 0.5);
        test.AddFilterPoint(200000, -3, 1.0);
        test.AddFilterPoint(400000, -12.5, 3.0);
        test.UseMultimeter = false;
    } else {
        TLPFilterTest& test = AddLPFilterTest(100000, 1000000, GetRangeIndex(5.0), 1, 3.0);
        test.AddFilterPoint(10000, 0, 0.5);
        test.AddFilterPoint(100000, -2.5, 1.0);
        test.AddFilterPoint(400000, -37, 3.0);
        test.UseMultimeter = false;
    }
    // 6. HP filter.
    AddHPFilterTest(1.0, GetRangeIndex(5.0), 20000, 1, 3.0, 0.1, 0);
    // 7. Common-mode rejection.
    if (NeedsCMRAdjustment()) {
        struct TOrbenHSLVCMRPoint {
            double Range;
            double InputVoltage;
            double Frequency;
            double Typical;
        };
        // Every range is checked at 400 Hz and at 10 kHz, with a lower typical rejection at the
        // higher frequency. The 10 V range is driven with 30 V, the smaller ranges with 7 V. All
        // six tests run with LP filter 1.
        constexpr std::array<TOrbenHSLVCMRPoint, 6> points = {{{10.0, 30.0, 400, 70},
                                                               {10.0, 30.0, 10000, 45},
                                                               {1.0, 7.0, 400, 86},
                                                               {1.0, 7.0, 10000, 70},
                                                               {0.2, 7.0, 400, 100},
                                                               {0.2, 7.0, 10000, 80}}};
        for (const TOrbenHSLVCMRPoint& point : points) {
            TCMRCheckTest& test = AddCMRCheckTest(GetRangeIndex(point.Range), 50000, point.InputVoltage,
                                                  point.Frequency);
            test.WithLPFilter(1);
            test.TypicalCMR = point.Typical;
            test.MaxErr = 3;
        }
    }
}

void TOrbenHSLVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // All ranges run at every rate, unlike type 13, where a single rate covers the smaller ranges.
    // Eleven ranges would make eleven tests for each rate.
    for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddISO17025AIDCTest(r, FAISamplerates.Items(j), OrbenHSLVCheckFraction, 0);
}

bool TOrbenHSLVModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenHSLVModule::GetMaxAIGainDrift() const { return 30; }

double TOrbenHSLVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 10 * GetRange(ARangeIdx) + 2; }

void TOrbenHSLVModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                      double& AAbsolute) const
{
    // Both outputs are cleared first, so a module without a status record reports 0 and 0 and not
    // whatever the caller had in its variables.
    ARelative = 0;
    AAbsolute = 0;
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    const double fullScale = GetRange(ARangeIndex);
    ARelative = status->HWPCBVersion() == 6 ? 0.03 : 0.05;
    // The fixed part steps up at a full scale of 10: range 10 gives 0.002 + 0.002 = 0.004, range 1
    // gives 0.0002 + 0.0001 = 0.0003. The comparison includes 10 itself.
    AAbsolute = 0.0002 * fullScale + (fullScale >= 10 ? 0.002 : 0.0001);
}

void TOrbenHSLVModule::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.005;
}

void TOrbenHSLVModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                                          double& AMaxError) const
{
    AMaxError = OrbenHSLVNoiseFloorMaxError;
    // The two indices are treated differently: an unknown LP filter gives 999 and returns, but
    // with a valid filter a range outside 0 to 10 raises core::ERangeError. Filter 1 on range 10
    // gives 76.
    if (ALPFilterIndex < 0 || ALPFilterIndex > 1) {
        ATypical = OrbenHSLVNoiseFloorOther;
        return;
    }
    const auto& row = OrbenHSLVNoiseFloor[static_cast<std::size_t>(ALPFilterIndex)];
    if (ARangeIndex < 0 || static_cast<std::size_t>(ARangeIndex) >= row.size())
        core::RangeError();
    ATypical = row[static_cast<std::size_t>(ARangeIndex)];
}

void TOrbenHSLVModule::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    // The analog input factors are stored before the supply and the trim are dealt with, so a
    // warning about missing excitation readings does not hold them back.
    OrbenHSLVStoreHSFactors(*this, record, tgAI);

    TOrbenHSLVExcReadings excitation;
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgExcitation)
            continue;
        if (const auto* test = dynamic_cast<const TExcitationVoltageTest*>(item.get()); test != nullptr)
            excitation.Take(*test);
    }
    // The module has one channel, so all readings go into one set and the factors into entry 0.
    // The old factors stay if even one of the four voltages is missing, because each factor needs
    // both points of its line.
    if (excitation.Any) {
        if (excitation.Complete())
            OrbenHSLVStoreExcitation(record, 0, excitation);
        else
            core::LogProcedureWarn(OrbenHSLVLogData(ClassName(), QStringLiteral("StoreAdjustmentResults")),
                                   QStringLiteral("Module=%1 Index=%2: excitation factors kept, not every "
                                                  "excitation voltage test finished")
                                       .arg(ModuleName(), LongIdx()));
    }
    // The write may throw, so it stands after the record has been filled.
    if (!NeedsCMRAdjustment())
        OrbenHSLVStoreNeutralTrim(*this, 0);
}

// ---- Type 15

TOrbenHSHVModule::TOrbenHSHVModule(devices::TUnitUnderTest* AUUT) : TOrbenHSModule(AUUT) {}

QString TOrbenHSHVModule::ClassName() const { return QStringLiteral("TOrbenHSHVModule"); }

void TOrbenHSHVModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenHSModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest); test != nullptr)
        test->SetExpectedAdjustmentGain(-1.1f, -1.0f);
}

void TOrbenHSHVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.1"));
    // The high-voltage variant of the range test is used, and StoreAdjustmentResults must look for
    // the matching group tgAIHV. Tests planned with AddAITest would not be picked up there.
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        AddAIHVTest(r, 1000000, OrbenHSLVAdjustFraction, 0);
}

void TOrbenHSHVModule::PrepareCheck()
{
    // The early return keeps the special check down to the two sweeps and leaves the procedure
    // version unset.
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(0, 0);
        AddNoiseFloorSweep(0, 1);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.5"));
    // 1. Every range at every rate.
    for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAIHVTest(r, FAISamplerates.Items(j), 1.0, 0);
    // 2. Noise floor of ranges 0, 2 and 4 with both LP filters.
    for (std::int32_t j = 0; j < FNoiseFloorSamplerates.Count(); ++j)
        for (const std::int32_t lp : {0, 1})
            for (const std::int32_t r : {0, 2, 4})
                AddNoiseFloorTest(r, FNoiseFloorSamplerates.Items(j), 0, lp);
    // 3. LP filters at 1 MS/s; a high-frequency calibrator drives 10 V and adds the 990 kHz point.
    const bool hf = OrbenHSLVCalibratorHasHF();
    // The input level is chosen once and used for all the low-pass tests, including the 100 kHz
    // filter on range 2, so a different calibrator changes the level of the whole group and not
    // only the extra point.
    const double inputVoltage = hf ? 10.0 : 3.0;
    for (const std::int32_t r : {0, 2, 4}) {
        TLPFilterTest& test = AddLPFilterTest(0, 1000000, r, 0, inputVoltage);
        test.AddFilterPoint(50000, 0, 0.2);
        test.AddFilterPoint(490000, 0, 0.7);
        if (hf)
            test.AddFilterPoint(990000, 0, 0.8);
        test.UseMultimeter = false;
    }
    // Filter index 1 is tested on range 2 alone. The expected level falls from -2.5 at the cut-off
    // to -35 two octaves higher, and the allowance widens with it from 1.0 to 2.0.
    TLPFilterTest& lp100k = AddLPFilterTest(100000, 1000000, 2, 1, inputVoltage);
    lp100k.AddFilterPoint(10000, 0, 0.5);
    lp100k.AddFilterPoint(100000, -2.5, 1.0);
    lp100k.AddFilterPoint(400000, -35, 2.0);
    lp100k.UseMultimeter = false;
    // 4. Common-mode rejection on range 4.
    struct TOrbenHSHVCMRPoint {
        double Frequency;
        double Typical;
    };
    constexpr std::array<TOrbenHSHVCMRPoint, 3> points = {{{400, 70}, {1000, 60}, {10000, 48}}};
    for (const TOrbenHSHVCMRPoint& point : points) {
        // The rejection is tested on range 4 with 200 V at three frequencies, where the typical
        // value drops from 70 at 400 Hz to 48 at 10 kHz.
        TCMRCheckTest& test = AddCMRCheckTest(4, 50000, 200.0, point.Frequency);
        test.WithLPFilter(1);
        test.TypicalCMR = point.Typical;
        test.MaxErr = 0;
    }
}

void TOrbenHSHVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j)
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddISO17025AIHVDCTest(r, FAISamplerates.Items(j), OrbenHSLVCheckFraction, 0);
}

bool TOrbenHSHVModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenHSHVModule::GetMaxAIGainDrift() const { return 40; }

// The constant dominates for small ranges: a full scale of 100 V gives 5 x 100 + 2000 = 2500, one
// of 1000 V gives 7000.
double TOrbenHSHVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 5 * GetRange(ARangeIdx) + 2000; }

QString TOrbenHSHVModule::GetRangeName(std::int32_t ARangeIndex) const
{
    // Rounding comes before the conversion to text, so a full scale held as 999.9999 is shown as
    // "1000V" and not cut to "999V". The name has no decimals, which suits ranges in whole volts.
    return QString::number(static_cast<long long>(std::llround(GetRange(ARangeIndex)))) + QStringLiteral("V");
}

void TOrbenHSHVModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t /*ASampleRate*/, double& ARelative,
                                      double& AAbsolute) const
{
    ARelative = 0;
    AAbsolute = 0;
    // The plans build no range test without a status record; nothing is known without one.
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // Boards before version 2 use the fixed table, where range 0 allows 0.7 and an index past the
    // last entry leaves 0. Later boards scale with the range: a full scale of 1000 V allows 0.0002
    // x 1000 + 0.04 = 0.24.
    if (status->HWPCBVersion() < 2) {
        ARelative = 0.05;
        if (ARangeIndex >= 0 && static_cast<std::size_t>(ARangeIndex) < OrbenHSHVEarlyAbsErrors.size())
            AAbsolute = OrbenHSHVEarlyAbsErrors[static_cast<std::size_t>(ARangeIndex)];
    } else {
        ARelative = 0.03;
        AAbsolute = 0.0002 * GetRange(ARangeIndex) + 0.04;
    }
}

void TOrbenHSHVModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                                          double& AMaxError) const
{
    AMaxError = OrbenHSHVNoiseFloorMaxError;
    ATypical = OrbenHSLVNoiseFloorOther;
    // Odd ranges have no column in the table, so they are turned away together with those out of
    // bounds and keep 999. Without the test for odd numbers, range 3 would be halved to 1 and get
    // the figure of range 2. Range 4 with filter 1 reads column 2, which is 82.
    if (ALPFilterIndex < 0 || ALPFilterIndex > 1 || ARangeIndex < 0 || ARangeIndex > 4 || ARangeIndex % 2 != 0)
        return;
    ATypical = OrbenHSHVNoiseFloor[static_cast<std::size_t>(ALPFilterIndex)][static_cast<std::size_t>(ARangeIndex / 2)];
}

void TOrbenHSHVModule::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // Only the analog input factors are stored, since the adjustment plan of this type has no trim
    // or supply tests. The group must be the one its high-voltage tests report.
    OrbenHSLVStoreHSFactors(*this, *status->AmplStrucPtr(), tgAIHV);
}

} // namespace velmora::families::usb
