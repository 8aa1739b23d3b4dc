// The single-box module: ranges, tolerances, the three plans, the supply-voltage step, and the
// write-back of adjustment results and calibration dates into the ADC2 descriptor of the device's
// descriptor memory. Waits go through the program's clock, dates through its Now source.
#include "families/usb/Maro43Module.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// Bounds the channel loops of the plans and the first index into the descriptor tables in
// AdjustModule, which refuses a test whose channel lies outside 0 to 7.
constexpr std::int32_t Maro43ChannelCount = 8;
// Must match the length of both arrays below; the range index also serves as the second index of
// the descriptor's gain and offset tables.
constexpr std::int32_t Maro43RangeCount = 4;
// The order is part of the contract: index 0 is the main range, tested at every rate of the check,
// and stored adjustment values are filed under the same indexes.
constexpr std::array<double, Maro43RangeCount> Maro43Ranges = {10.0, 1.0, 0.1, 0.01};
// Absolute AI error per range in volts; the relative error is 0.05 % of the reading everywhere.
constexpr std::array<double, Maro43RangeCount> Maro43AbsoluteErrors = {0.001, 0.0002, 0.0001, 0.0001};
// A percentage, not a fraction: a reading of 9.8 V contributes 9.8 * 0.05 / 100 = 0.0049 V.
constexpr double Maro43RelativeError = 0.05;

// The rates of the adjustment's AI tests, and the table each rate's results go to.
constexpr std::int32_t Maro43SlowRate = 1000;  // slow gain
// AdjustModule recognises a test's purpose by comparing its rate with these constants, so the
// adjustment plan has to use the same ones.
constexpr std::int32_t Maro43FastRate = 27000; // fast gain and slow offset
constexpr std::int32_t Maro43HighRate = 130000; // fast offset (any rate other than the two above)

// The noise-floor problem check: every multiple of 10 from 100 to 20000 S/s.
constexpr std::int32_t Maro43ProblemFirstRate = 100;
// Inclusive, which gives (20000 - 100) / 10 + 1 = 1991 rates; with eight channels per rate the
// problem check plans 15928 tests.
constexpr std::int32_t Maro43ProblemLastRate = 20000;
constexpr std::int32_t Maro43ProblemRateStep = 10;

// Upper bound of the wait before a high-pass decay measurement; AddHPFilterTest reaches it once
// the decay constant is 6 or more, as 6 * 2500 = 15000.
constexpr std::int32_t Maro43MaxDecayDelayMs = 15000;

// The VCXO test and the frequency tests of the plans need the frequency tests enabled and a board
// generation that has them.
bool Maro43FrequencyTestsPlanned()
{
    return core::CalOptions().FrequencyTestsEnabled()
           && instruments::StandardExternalDevices().DuvEziProps().DuvEziType() != instruments::cbtDuvEzi1v1;
}

// A passed VCXO adjustment: the search found a pulse width whose deviation lies inside the
// test's limits. An adjustment run marks every finished VCXO test passed (the kind does not judge
// itself there), so the verdict alone cannot tell a failed search (9999) from a found one.
bool Maro43PassedVCXOAdjustment(const TVCXOTest& ATest)
{
    // Both limits are inclusive. With the plan's limits of -20 and 20, a measured 9999 is rejected
    // and AdjustModule leaves the stored pulse width alone.
    return ATest.Adjustment && ATest.TestResult() != trFail && ATest.MinVal <= ATest.MeasuredValue
           && ATest.MeasuredValue <= ATest.MaxVal;
}

// The returned reference belongs to the module's channel list and dies when InitModuleChannels
// clears it. A negative index becomes a huge unsigned value in the cast, so at() throws instead of
// reading outside the list.
const TModuleChannel& Maro43Channel(const TDeviceModule::TChannelList& AChannels, std::int32_t AIndex)
{
    return *AChannels.at(static_cast<std::size_t>(AIndex));
}

} // namespace

TMaro43Module::TMaro43Module(devices::TUnitUnderTest* AUUT) : TKVUSBDeviceModule(AUUT)
{
    // Both filter lists hold one entry, so the filter index 0 that the low-pass tests use for LP
    // and HP is the first and last valid one.
    FLPFilters << QStringLiteral("LP");
    FHPFilters << QStringLiteral("HP Off");
    // The position matters: entry 1 (10000 S/s) is the rate at which the checks cover all ranges
    // and which the result file names as MainSR. Inserting a rate before it moves both.
    for (const std::int32_t rate : {2000, 10000, 50000, 100000, 200000})
        FAISamplerates.Add(rate);
    for (const std::int32_t rate : {2000, 10000, 50000, 100000})
        FNoiseFloorSamplerates.Add(rate);
    SetXLSTemplate(QStringLiteral("TemplateMaro43.xlsx"));
}

QString TMaro43Module::ClassName() const { return QStringLiteral("TMaro43Module"); }

bool TMaro43Module::GetNeedsGroundedCalibrator() const { return false; }
bool TMaro43Module::GetNeedsTimingSource() const { return true; }
bool TMaro43Module::HasLemoCounters() const { return true; }
bool TMaro43Module::GetSupportsISO17025Calibration() const { return true; }
double TMaro43Module::GetMaxAIGainDrift() const { return 40; }
// Grows with the range: 105 for the 10 V range, 5.1 for the 0.01 V range. An index outside the
// table gives 5, because GetRange then returns 0.
double TMaro43Module::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 10 + 5; }
std::int32_t TMaro43Module::GetAIADCBitCount() const { return 24; }
std::int32_t TMaro43Module::GetRangeCount() const { return Maro43RangeCount; }
QString TMaro43Module::GetSerialNumber() const { return FDeviceSN; }
QString TMaro43Module::GetSystemSN() const { return FSystemSN; }

double TMaro43Module::GetRange(std::int32_t ARangeIndex) const
{
    // An unknown index yields 0 rather than an exception, so callers that compute with the range
    // have to expect a zero.
    if (ARangeIndex < 0 || ARangeIndex >= Maro43RangeCount)
        return 0;
    return Maro43Ranges[static_cast<std::size_t>(ARangeIndex)];
}

void TMaro43Module::GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                                   double& AAbsolute) const
{
    // The base class runs first so that both outputs are set; the lines below then replace them.
    // For an index outside the table the relative error is still replaced, while the absolute one
    // stays as the base class left it.
    TKVUSBDeviceModule::GetAITolerance(ARangeIndex, ASampleRate, ARelative, AAbsolute);
    ARelative = Maro43RelativeError;
    if (ARangeIndex >= 0 && ARangeIndex < Maro43RangeCount)
        AAbsolute = Maro43AbsoluteErrors[static_cast<std::size_t>(ARangeIndex)];
}

void TMaro43Module::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TKVUSBDeviceModule::InitAdjustmentGainLimits(ATest);
    // The cast gives null for tests of other kinds; those, and AI tests with an unknown range,
    // keep the limits set by the base class.
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test != nullptr && test->RangeIndex() >= 0 && test->RangeIndex() < Maro43RangeCount)
        test->SetExpectedAdjustmentGain(1.4f, 1.5f);
}

void TMaro43Module::InitModuleChannels()
{
    // Emptied first so that a second call rebuilds the eight channels instead of appending eight
    // more. References to the old channels become invalid here.
    FModuleChannels.clear();
    for (std::int32_t i = 0; i < Maro43ChannelCount; ++i) {
        auto channel = std::make_unique<TModuleChannel>(mctAI);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(ChannelOffsets().AICount());
        // Wraps around when the test board has fewer channels than the module: on a board with
        // four, module channel 5 would be wired to board channel 1.
        channel->SetTestBoardChIdx(i % TModuleChannel::GetTestBoardChannelCount());
        channel->SetAmplIndex(i);
        // Ownership passes to the module with this call, so the channel has to be fully set up
        // before it.
        AddChannel(std::move(channel));
    }
}

// ---- Builders

void TMaro43Module::AddChannelAITests(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AFraction)
{
    for (std::int32_t c = 0; c < Maro43ChannelCount; ++c)
        AddAITest(ARangeIndex, ASampleRate, c, AFraction).WithBivane(false, false);
}

void TMaro43Module::AddSupplyTests()
{
    // Three tests per channel, 24 in all, kept together so that one channel is finished before the
    // next begins.
    for (std::int32_t c = 0; c < Maro43ChannelCount; ++c) {
        auto& excitation = AddTest(std::make_unique<TExcitationVoltageTest>());
        excitation.SetModuleChIndex(c);
        excitation.InitAbsRelTest(10, 0, 0.01);
        auto& load = AddTest(std::make_unique<TExcitationVoltageLoadTest>());
        load.SetModuleChIndex(c);
        load.InitAbsRelTest(10, 0, 0.01);
        // The class itself is the switch: PerformCurrentTest recognises it by its type and sends
        // the step to PerformSupplyVoltageTest instead of the base class.
        auto& supply = AddTest(std::make_unique<TMaro43SupplyVoltageTest>());
        supply.SetModuleChIndex(c);
        supply.InitAbsRelTest(12, 0, 1);
    }
}

// The test belongs to the module's test list; the returned reference lets the caller add the
// filter points and the channel, which are not set here.
TLPFilterTest& TMaro43Module::AddLPFilterTest(double ACutOff, std::int32_t ASampleRate, std::int32_t ARangeIndex,
                                              std::int32_t ALPFilterIndex)
{
    auto& test = AddTest(std::make_unique<TLPFilterTest>());
    test.WithRangeIndex(ARangeIndex)
        .WithRange(GetRangeName(ARangeIndex))
        .WithSampleRate(ASampleRate)
        .WithLPFilter(ALPFilterIndex)
        .WithHPFilter(0)
        .WithBivane(false, false);
    test.WithFilterFrequency(ACutOff);
    // The name is produced by the test itself, so it is asked for after the cut-off frequency and
    // the filter indexes are in place.
    test.WithFilterName(test.PrepareFilterName());
    test.InV = 3.0;
    // The uncertainty rests on the converter's resolution in the chosen range, so it has to be
    // computed from the same range index as the test.
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    return test;
}

void TMaro43Module::AddNoiseFloorProblemTests(std::int32_t ASampleRate)
{
    // One call covers one sample rate on all channels, in range 0; PrepareCheck repeats it for
    // each rate of the problem check.
    for (std::int32_t c = 0; c < Maro43ChannelCount; ++c) {
        auto& test = AddTest(std::make_unique<TNoiseFloorTest>());
        test.WithBivane(false, false);
        test.SetModuleChIndex(c);
        test.InitNoiseFloorTest(0, GetRangeName(0), ASampleRate, 100, 4);
    }
}

THPFilterTest& TMaro43Module::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor, std::int32_t AChIndex)
{
    // The base class creates and registers the test; this override adds the module's own
    // specifications to the same object and hands it on.
    THPFilterTest& test = TKVUSBDeviceModule::AddHPFilterTest(ACutOffFrequency, ARangeIndex, ASampleRate,
                                                              AHPFilterIndex, AInputVoltage, AMaxErrorFactor, AChIndex);
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    // Milliseconds, 2500 per unit of the decay constant: 0.4 gives 1000, while 10 would give 25000
    // and is cut to 15000. The comparison below is made on the double, before the cast, so a huge
    // value cannot overflow the integer.
    const double delay = std::nearbyint(test.GetDecayRateConstant() * 2500.0);
    test.WithNoiseFloorSpecificationTypical(107)
        .WithTimeAccuracySpecificationTypical(20)
        .WithAIRangeSpecification(GetRange(ARangeIndex))
        .WithAbsoluteAIErrorSpecification(absolute)
        .WithRelativeAIErrorSpecification(relative)
        .WithResetHPFilterIndex(0)
        .WithDecayDelayTime(delay < Maro43MaxDecayDelayMs ? static_cast<std::int32_t>(delay) : Maro43MaxDecayDelayMs);
    return test;
}

// ---- Plans

void TMaro43Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.5"));
    if (Maro43FrequencyTestsPlanned()) {
        // The Adjustment flag and the limits set here are what Maro43PassedVCXOAdjustment later
        // checks before the pulse width is written to the device.
        auto& vcxo = AddTest(std::make_unique<TVCXOTest>());
        vcxo.Adjustment = true;
        vcxo.InitMinMaxTest(-20, 20);
    }
    // Four ranges, three rates and eight channels make 96 tests. All three rates are needed for a
    // complete set: the first gives slow gain, the second fast gain and slow offset, the third
    // fast offset.
    for (std::int32_t r = 0; r < GetRangeCount(); ++r) {
        AddChannelAITests(r, Maro43SlowRate, 0.8);
        AddChannelAITests(r, Maro43FastRate, 0.8);
        AddChannelAITests(r, Maro43HighRate, 0.8);
    }
}

void TMaro43Module::PrepareCheck()
{
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        // The whole plan; the procedure version stays unset.
        for (std::int32_t rate = Maro43ProblemFirstRate; rate <= Maro43ProblemLastRate; rate += Maro43ProblemRateStep)
            AddNoiseFloorProblemTests(rate);
        // Leaves before the normal plan is begun, so the noise-floor tests are not mixed with any
        // other kind.
        return;
    }
    SetProcedureVersion(QStringLiteral("4.7"));

    double low = 0;
    double high = 0;
    // Fills both references: the lower one is used for the 5 V lines of the two CAN connectors,
    // the higher one for their 12 V lines.
    GetCANExcitationModuleReferences(low, high);
    AddCANExcitationTest(low, instruments::tbcsCAN1_5V);
    AddCANExcitationTest(high, instruments::tbcsCAN1_12V);
    AddCANExcitationTest(low, instruments::tbcsCAN2_5V);
    AddCANExcitationTest(high, instruments::tbcsCAN2_12V);

    AddTest(std::make_unique<TCANDataTest>());
    AddTest(std::make_unique<TSyncTest>());

    if (Maro43FrequencyTestsPlanned()) {
        auto& vcxo = AddTest(std::make_unique<TVCXOTest>());
        vcxo.InitMinMaxTest(-20, 20);
        vcxo.CounterTimebase = 102400000.0;
    }

    // Range 0 is tested at all five rates, the other three ranges at the second rate alone: 5 * 8
    // + 3 * 8 = 64 tests. This keeps the plan well below the 160 of the full combination.
    for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
        const std::int32_t rate = FAISamplerates.Items(i);
        AddChannelAITests(0, rate, 0.98);
        if (i == 1) {
            for (std::int32_t r = 1; r < Maro43RangeCount; ++r)
                AddChannelAITests(r, rate, 0.98);
        }
    }

    for (std::int32_t c = 0; c < Maro43ChannelCount; ++c)
        AddInputTypeTest(0, false, 500000, 50).SetModuleChIndex(c);

    // A missing memory module is tolerated here and treated as a device that is not an MKRack08,
    // so the supply, TEDS and per-channel counter tests are planned.
    devices::TKVDadezMemoryModule* memory = Maro43Memory();
    const bool rack08 = memory != nullptr && memory->IsMKRack08();
    if (!rack08)
        AddSupplyTests();

    for (std::int32_t c = 0; c < Maro43ChannelCount; ++c) {
        TLPFilterTest& filter = AddLPFilterTest(100000, 200000, 0, 0);
        filter.AddFilterPoint(10000, 0, -1);
        filter.AddFilterPoint(50000, -0.5, -1);
        filter.AddFilterPoint(95000, -9.2, -1);
        filter.SetModuleChIndex(c);
        // On an MKRack08 the loop adds low-pass tests alone; TEDS is left out and the counters
        // follow after the loop.
        if (!rack08) {
            AddTEDSTest(instruments::tbmTeds, 0, 1000, c);
            AddCounterTests(c, false);
        }
    }
    // The rack variant gets counter tests for indexes 0 and 1 instead of one set per channel.
    if (rack08) {
        AddCounterTests(0, false);
        AddCounterTests(1, false);
    }
}

void TMaro43Module::PrepareISO17025Check()
{
    // Called before the version is set, so that "1.0" is the value that stays whatever the base
    // class sets.
    TKVUSBDeviceModule::PrepareISO17025Check();
    SetProcedureVersion(QStringLiteral("1.0"));
    // The same 64 combinations of rate, range and channel as in PrepareCheck, but ordered by
    // channel: all eight tests of channel 0 come before those of channel 1.
    for (std::int32_t c = 0; c < Maro43ChannelCount; ++c) {
        for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
            const std::int32_t rate = FAISamplerates.Items(i);
            AddISO17025AIDCTest(0, rate, c, 0.98);
            if (i == 1) {
                for (std::int32_t r = 1; r < Maro43RangeCount; ++r)
                    AddISO17025AIDCTest(r, rate, c, 0.98);
            }
        }
    }
}

// ---- Steps

bool TMaro43Module::PerformCurrentTest()
{
    // The null check has to come first, since the step may be called without a current test; that
    // case goes to the base class like any ordinary test.
    if (CurrentTest() != nullptr && CurrentTest()->TestGroupType() == tgExcitation
        && dynamic_cast<TMaro43SupplyVoltageTest*>(CurrentTest()) != nullptr)
        return PerformSupplyVoltageTest();
    return TKVUSBDeviceModule::PerformCurrentTest();
}

bool TMaro43Module::PerformSupplyVoltageTest()
{
    // The cast to a reference throws std::bad_cast for another test class; PerformCurrentTest has
    // already checked the type.
    auto& test = dynamic_cast<TMaro43SupplyVoltageTest&>(*CurrentTest());
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& daq = devices.Marokin();
    daq.ChSetupMode();
    const TModuleChannel& channel = Maro43Channel(ModuleChannels(), test.ModuleChIndex());
    instruments::TDuvEziTestBoard* board = devices.TestBoard();
    instruments::TMultimeter* multimeter = devices.Multimeter();
    // Checked before the first use of either pointer, so a missing instrument ends the step with a
    // readable message and no verdict.
    if (board == nullptr || multimeter == nullptr)
        throw core::Exception(QStringLiteral("The supply-voltage test needs the test board and the multimeter"));
    board->SetMode(instruments::tbmRI43Supply12V);
    board->EnableChannel(channel.TestBoardChIdx());
    board->Apply();
    // Gives the supply one second to settle after the board has switched; a reading taken at once
    // could catch the transition.
    core::SleepMs(1000);
    const double value = multimeter->GetDCValue();
    // The excitation is set to zero once the reading is held in value, so switching it off cannot
    // influence the result.
    daq.SetExcitation(channel.MarokinChIdx(), 0, QStringLiteral("V"));
    daq.UpdateAmplifier(channel.MarokinChIdx());
    test.FinishAbsRelTest(value);
    // Refers to the multimeter's latest reading, so no other measurement may be placed between
    // GetDCValue and this line.
    test.SetUncertainty(multimeter->LastUncertainty());
    board->SetMode(instruments::tbmNone);
    board->Apply();
    return true;
}

// ---- Write-backs

devices::TKVDadezMemoryModule* TMaro43Module::Maro43Memory() const
{
    // Null when there is no interface slave or it has no memory module. PrepareCheck and the
    // result file cope with that; the two write-backs raise an exception.
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    return slave != nullptr ? slave->MemoryModule() : nullptr;
}

void TMaro43Module::AdjustModule()
{
    devices::TKVDadezMemoryModule* memory = Maro43Memory();
    if (memory == nullptr)
        throw core::Exception(QStringLiteral("Error adjusting module"));
    // Works on a local copy that reaches the device in a single SetDescADC2 call at the end. An
    // exception on the way therefore leaves the stored descriptor as it was.
    devices::TRUVARED_Desc_ADC2 record = memory->MKUSBADCDesc2();
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(core::Now(), year, month, day);

    // Entries without a finished test of their rate keep the stored values.
    devices::TADC2Table slowGain = record.SlowFactor;
    devices::TADC2Table fastGain = record.FastFactor;
    devices::TADC2Table slowOffset = record.SlowOffset;
    devices::TADC2Table fastOffset = record.FastOffset;
    bool haveAIResults = false;
    bool haveVCXO = false;
    std::int64_t pulseWidth = 0;
    for (const auto& item : Tests()) {
        // Skipped or unfinished tests contribute nothing, so a partial run can still be written
        // back.
        if (item->TestStatus() != tsDone)
            continue;
        if (item->TestGroupType() == tgMotherboard) {
            const auto* vcxo = dynamic_cast<const TVCXOTest*>(item.get());
            if (vcxo == nullptr || !Maro43PassedVCXOAdjustment(*vcxo))
                continue;
            // The descriptor field has 16 bits; a larger value would be silently truncated by the
            // cast below, for example 65536 to 0.
            if (vcxo->VCXOValue < 0 || vcxo->VCXOValue > 65535)
                throw core::ERangeError(QStringLiteral("VCXO pulse width %1 out of range").arg(vcxo->VCXOValue));
            pulseWidth = vcxo->VCXOValue;
            haveVCXO = true;
        } else if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            const std::int32_t c = test->ModuleChIndex();
            const std::int32_t r = test->RangeIndex();
            // Both indexes are checked before they address the tables; one bad index abandons the
            // whole write-back, not just this test.
            if (c < 0 || c >= Maro43ChannelCount)
                throw core::ERangeError(QStringLiteral("Channel index %1 out of range").arg(c));
            if (r < 0 || r >= Maro43RangeCount)
                throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
            const auto ci = static_cast<std::size_t>(c);
            const auto ri = static_cast<std::size_t>(r);
            // Set before the check for computable results: it records that finished AI tests
            // exist, not that they yielded values.
            haveAIResults = true;
            const core::TExtendedLogData logData = core::TExtendedLogData::Create(
                QStringLiteral("Maro43Module"), ClassName(), QStringLiteral("AdjustModule"));
            // A test whose gain and offset cannot be computed is passed over, and its table
            // entries keep the stored values.
            if (!OrbenPairComputableOrLogged(*this, *test, logData))
                continue;
            // The rate picks the table, channel and range pick the cell: a 27000 S/s test of
            // channel 2 in the 0.1 V range fills fastGain[2][2] and slowOffset[2][2].
            if (test->SampleRate() == Maro43SlowRate) {
                slowGain[ci][ri] = static_cast<float>(test->MeasGroup().CalculateGain(false));
            } else if (test->SampleRate() == Maro43FastRate) {
                fastGain[ci][ri] = static_cast<float>(test->MeasGroup().CalculateGain(false));
                slowOffset[ci][ri] = static_cast<float>(test->MeasGroup().CalculateOffset());
            } else {
                fastOffset[ci][ri] = static_cast<float>(test->MeasGroup().CalculateOffset());
            }
        }
    }

    // The four tables are taken over together or not at all: a failure in the AI group keeps the
    // stored gains and offsets. The VCXO value and the date below do not depend on this condition.
    if (haveAIResults && !TestGroupFailed(tgAI)) {
        record.SlowFactor = slowGain;
        record.FastFactor = fastGain;
        record.SlowOffset = slowOffset;
        record.FastOffset = fastOffset;
    }
    if (haveVCXO)
        record.VCXOPulseWidth = static_cast<std::uint16_t>(pulseWidth);
    record.CalYear = static_cast<std::uint16_t>(year);
    record.CalMonth = static_cast<std::uint8_t>(month);
    record.CalDay = static_cast<std::uint8_t>(day);
    record.CalDateOffset = 0;
    // A result other than 0 means the descriptor was not accepted, and the caller learns of it
    // through the exception.
    const std::int32_t result = memory->SetDescADC2(record);
    if (result != 0)
        throw core::Exception(QStringLiteral("Error adjusting module"));
}

void TMaro43Module::WriteCalCheckDate()
{
    TKVUSBDeviceModule::WriteCalCheckDate();
    devices::TKVDadezMemoryModule* memory = Maro43Memory();
    if (memory == nullptr)
        throw core::Exception(QStringLiteral("Error adjusting calibration date"));
    devices::TRUVARED_Desc_ADC2 record = memory->MKUSBADCDesc2();
    // When the helper returns false the descriptor is not written at all, which spares the device
    // memory a needless write.
    if (!MoveCalibrationDateToToday(record, core::Now()))
        return;
    const std::int32_t result = memory->SetDescADC2(record);
    if (result != 0)
        throw core::Exception(QStringLiteral("Error adjusting calibration date"));
}

// ---- Result file

void TMaro43Module::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TKVUSBDeviceModule::WriteXMLModuleHeader(AXML, ANode);
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = Maro43Memory();
    // Without a slave or one of its modules the header is still written: the texts and dates
    // become empty and the device ID becomes 0.
    devices::TKVDadezFpgaModule* fpga = slave != nullptr ? slave->FPGAModule() : nullptr;
    AXML.WriteString(ANode, QStringLiteral("SN"), SerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("SystemSN"), SystemSerialNumber(), QString());
    AXML.WriteString(ANode, QStringLiteral("HWVersion"), memory != nullptr ? memory->HWVersion() : QString(),
                     QString());
    // At most the first 32 characters of the firmware version reach the result file; a shorter
    // text is kept whole.
    AXML.WriteString(ANode, QStringLiteral("FWVersion"), fpga != nullptr ? fpga->FWVersion().left(32) : QString(),
                     QString());
    AXML.WriteString(ANode, QStringLiteral("LastAdjustmentDate"),
                     memory != nullptr ? core::DateToStrDMY(memory->AdjustDate()) : QString(), QString());
    AXML.WriteString(ANode, QStringLiteral("LastCalibrationDate"),
                     memory != nullptr ? core::DateToStrDMY(memory->CalDate()) : QString(), QString());
    AXML.WriteInteger(ANode, QStringLiteral("DeviceID"), memory != nullptr ? memory->DeviceID() : 0, 0);

    QStringList aiRates;
    for (const std::int32_t rate : FAISamplerates)
        aiRates << QString::number(rate);
    QStringList noiseRates;
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        noiseRates << QString::number(rate);
    core::TVzNode* settings = AXML.CreateNode(ANode, QStringLiteral("Settings"));
    AXML.WriteStringList(settings, QStringLiteral("AISamplerates"), aiRates);
    AXML.WriteStringList(settings, QStringLiteral("NoiseFloorSamplerates"), noiseRates);
    // Entry 1 is 10000 S/s, the rate at which the checks cover all ranges, so the list needs at
    // least two entries.
    AXML.WriteInteger(settings, QStringLiteral("MainSR"), FAISamplerates.Items(1), 0);
    AXML.WriteStringList(settings, QStringLiteral("LPFilters"), FLPFilters);
    AXML.WriteStringList(settings, QStringLiteral("HPFilters"), FHPFilters);

    QStringList ranges;
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        ranges << GetRangeName(r);
    core::TVzNode* rangesNode = AXML.CreateNode(ANode, QStringLiteral("Ranges"));
    AXML.WriteStringList(rangesNode, QStringLiteral("Ranges"), ranges);
    // Range index 0, the 10 V range, matching the one that the checks run at all sample rates.
    AXML.WriteString(rangesNode, QStringLiteral("MainRange"), GetRangeName(0), QString());
}

} // namespace velmora::families::usb
