// The X-series LV16, ACC8 / 6-channel ACC, LVE8 and CAN FD modules: constant tables, plans and
// write-backs; and the module class of a module type.
#include "families/network/PelmirXModules.h"

#include "core/runtime/RangeCheck.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <array>
#include <cmath>
#include <iterator>
#include <optional>

namespace velmora::families::network {

using velmora::network::TSingleGainOffset;

namespace {

// Stands in for a typical noise floor where the tables give none for a range and rate. The base
// class answers the same 999, so a lookup that finds nothing here gives the same result as a
// module class without its own figures.
constexpr double XVNoFigure = 999;
// Built from the code point, so the unit label does not depend on the encoding of the source file.
const QString XVOhmSign = QString(QChar(0x03A9));

// Looks up a table by index and answers 0.0 for a negative or too large index instead of reading
// past the array. The negative case is tested before the cast, since a negative index cast to
// std::size_t would become a huge positive one. Tolerances derived from a range therefore become 0
// for an unknown range index.
template <std::size_t N>
double XVTableAt(const double (&ATable)[N], std::int32_t AIndex)
{
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < N ? ATable[AIndex] : 0.0;
}

// The write-backs take results from finished tests alone; a test that was skipped or broken off
// must not reach a calibration record.
bool XVIsDone(const procedure::TSingleTest& ATest) { return ATest.TestStatus() == procedure::tsDone; }

// One common-mode check: the range index, the input voltage, the frequency and the typical CMR,
// handed to AddCMRCheck together with the module's highest sample rate.
struct XVTCMRRow {
    std::int32_t Range;
    double InV;
    double Frequency;
    double Typical;
};

// ---- LV16

constexpr double XVLV16Ranges[] = {200, 10};
// Expected adjustment gain by range index. SetGainWindow puts +- 0.2 around it, so range 0 accepts
// 0.9 to 1.3 and range 1 accepts 0.89 to 1.29. The table must keep the order of XVLV16Ranges.
constexpr float XVLV16Gains[] = {1.1f, 1.09f};
// Range 1 has a figure at 10000 S/s alone, which fits AddNoiseFloorSweep: it measures range 0 at
// every rate but the other ranges at 10000 S/s only. Each rate occurs once, and the lookup relies
// on an exact match.
constexpr struct {
    std::int32_t Rate;
    double Range0;
    double Range1;
} XVLV16Noise[] = {{100000, 98, XVNoFigure}, {10000, 108, 105}, {1000, 118, XVNoFigure}, {100, 126, XVNoFigure}};
constexpr XVTCMRRow XVLV16CMR[] = {{0, 100, 50, 88}, {0, 100, 400, 88}, {1, 7, 50, 82}, {1, 7, 400, 82}, {1, 7, 1000, 80}};

// ---- ACC

constexpr double XVACCRanges[] = {10, 5, 1, 0.2};
constexpr float XVACCGains[] = {1.095f, 1.1f, 1.1f, 1.095f};
// By rate: range 0 .. 3, ACC8 then the 6-channel ACC.
constexpr struct {
    // The rates must match those of the noise-floor list exactly; a rate without a row yields 999.
    // The index into either array is the range index, so a further range needs a further column in
    // both.
    std::int32_t Rate;
    double ACC8[4];
    double ACC6[4];
} XVACCNoise[] = {{200000, {106, XVNoFigure, XVNoFigure, XVNoFigure}, {106, XVNoFigure, XVNoFigure, XVNoFigure}},
                {10000, {116, 116, 115, 106}, {116, 116, 114, 105}},
                {1000, {124, XVNoFigure, XVNoFigure, XVNoFigure}, {125, XVNoFigure, XVNoFigure, XVNoFigure}},
                {100, {129, XVNoFigure, XVNoFigure, XVNoFigure}, {130, XVNoFigure, XVNoFigure, XVNoFigure}}};
constexpr struct {
    double Frequency;
    double ACC8;
    double ACC6;
} XVACCCMR[] = {{50, 108, 108}, {400, 107, 108}, {1000, 103, 106}};

// ---- LVE8

constexpr double XVLVE8Ranges[] = {100, 5};
constexpr float XVLVE8Gains[] = {1.13f, 1.12f};
// Excitation voltages of the check without load; AddExcitationChecks also uses each one as the
// test's Range.
constexpr double XVLVE8CheckExcitations[] = {2.5, 5, 10, 20};
constexpr XVTCMRRow XVLVE8CMR[] = {{0, 100, 400, 80}, {0, 100, 1000, 80}, {1, 5, 400, 83}, {1, 5, 1000, 83}};
// Load of the monitoring tests in the adjustment plan. AdjustModule divides the excitation voltage
// by the same constant to get the expected current, so plan and evaluation must keep sharing it:
// 15 V / 700 ohm is about 0.0214 A.
constexpr double XVLVE8MonitoringLoad = 700;

} // namespace

// ---- LV16

TPelmirXLV16TestModule::TPelmirXLV16TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXTestModule(AUUT)
{
    // A virtual call from the base constructor cannot reach this class's override, so the lists
    // are filled here. The qualified name states that exactly this version runs, even when a class
    // derived from this one is being built.
    TPelmirXLV16TestModule::FillSampleRateLists();
}

QString TPelmirXLV16TestModule::ClassName() const { return QStringLiteral("TPelmirXLV16TestModule"); }
std::int32_t TPelmirXLV16TestModule::GetChannelCount() const { return 16; }
double TPelmirXLV16TestModule::GetRange(std::int32_t ARangeIndex) const { return XVTableAt(XVLV16Ranges, ARangeIndex); }
std::int32_t TPelmirXLV16TestModule::GetRangeCount() const { return 2; }

// Takes the base lists and swaps the highest rate, leaving 100000, 10000, 1000 and 100 S/s. The
// base call has to come first, because Replace needs the 200000 entry to be there. The result
// matches the rates in XVLV16Noise.
void TPelmirXLV16TestModule::FillSampleRateLists()
{
    TPelmirXTestModule::FillSampleRateLists();
    FAISamplerates.Replace(200000, 100000);
    FNoiseFloorSamplerates.Replace(200000, 100000);
}

void TPelmirXLV16TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                            double& AAbsolute) const
{
    ARelative = 0.03;
    // The two ranges use different fractions of full scale: 200 x 0.00025 = 0.05 for range 0 and
    // 10 x 0.0005 = 0.005 for range 1. Another index gets no absolute allowance.
    AAbsolute = ARangeIndex == 0 ? GetRange(0) * 0.00025 : ARangeIndex == 1 ? GetRange(1) * 0.0005 : 0.0;
}

void TPelmirXLV16TestModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                               double& AMaxError) const
{
    AMaxError = 3;
    ATypical = XVNoFigure;
    // The range index is checked only once a row matches the rate. An unknown rate thus answers
    // 999 for whatever index, while a known rate with an index other than 0 or 1 goes to
    // core::RangeError.
    for (const auto& row : XVLV16Noise)
        if (row.Rate == ASampleRate) {
            if (ARangeIndex < 0 || ARangeIndex > 1)
                core::RangeError();
            ATypical = ARangeIndex == 0 ? row.Range0 : row.Range1;
        }
}

// The base limits are set first and the gain window afterwards, so the window is what remains for
// an analog-input test. The cast serves to read the range index; tests of other kinds keep the
// base limits. A range index outside the table centres the window on 1.0.
void TPelmirXLV16TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirXTestModule::InitAdjustmentGainLimits(ATest);
    if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest))
        SetGainWindow(ATest, test->RangeIndex() == 0 ? XVLV16Gains[0] : test->RangeIndex() == 1 ? XVLV16Gains[1] : 1.0f);
}

void TPelmirXLV16TestModule::PrepareAdjustment()
{
    TPelmirXTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    // One test per channel and range, 32 for 16 channels. AdjustModule stores the result of each
    // finished analog-input test without looking at its rate, so a second rate added here would
    // overwrite the first one's gain.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, 5000, ch, 0.98);
}

void TPelmirXLV16TestModule::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.1"));
    // Per channel the sweeps give 4 rates x 2 ranges = 8 analog-input tests and 4 + 1 = 5
    // noise-floor tests, followed by one filter test and five CMR checks.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddAICheckSweep(ch);
        AddNoiseFloorSweep(ch);
        // Two points of the frequency response at 100000 S/s: flat at 10000 and -3 at 43300, which
        // is 0.433 of the sample rate, each with 0.5 allowed. A change of the top sample rate
        // moves the second point as well.
        auto& lp = AddLPFilterTest(0, 100000, 0, 0, 7.0, ch);
        lp.AddFilterPoint(10000, 0, 0.5);
        lp.AddFilterPoint(43300, -3, 0.5);
        lp.UseMultimeter = false;
        // AddCMRCheck takes no channel, so the channel is set on the test it returns; without that
        // the checks of different channels could not be told apart by their index.
        for (const XVTCMRRow& row : XVLV16CMR)
            AddCMRCheck(row.Range, 100000, row.InV, row.Frequency, row.Typical).SetModuleChIndex(ch);
    }
}

void TPelmirXLV16TestModule::PrepareSRCheck()
{
    // Divisor 400 makes fine steps: 200 / 400 = 0.5 in range 0 and 10 / 400 = 0.025 in range 1,
    // from minus to plus full scale, at each of the four rates.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddLinearityTests(ch, 400);
}

// Fills the record from the finished analog-input tests. Unlike the ACC and LVE8 modules, which
// keep the stored values of a bad channel and go on, a single unusable result here ends the
// filling with an exception; AdjustDevice then names the module as failed and goes on with the
// others.
void TPelmirXLV16TestModule::AdjustModule()
{
    using velmora::network::TPelmirXLV16TestModuleCalibration;
    WriteBackRecord<TPelmirXLV16TestModuleCalibration>(
        [this](TPelmirXLV16TestModuleCalibration& ARecord) {
            for (const auto& single : Tests()) {
                const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
                if (test == nullptr || !XVIsDone(*test))
                    continue;
                float gain = 1;
                float offset = 0;
                // False for a missing reading, a value that is not finite, or a gain of 0. The
                // message counts channels from 1, as the operator does, while the record index
                // counts from 0.
                if (!AIGainOffset(*test, gain, offset))
                    throw ERTRecordError(QStringLiteral("no finite gain for channel %1, range %2")
                                             .arg(test->ModuleChIndex() + 1)
                                             .arg(GetRangeName(test->RangeIndex())));
                ARecord.SetAnalogIn(test->ModuleChIndex(), test->RangeIndex(), TSingleGainOffset{gain, offset});
            }
        },
        true);
}

// ---- ACC

TPelmirXACCTestModuleBase::TPelmirXACCTestModuleBase(devices::TUnitUnderTest* AUUT, bool AIsACC8)
    : TPelmirXTestModule(AUUT), FIsACC8(AIsACC8)
{
}

bool TPelmirXACCTestModuleBase::GetNeedsGroundedCalibrator() const { return true; }
double TPelmirXACCTestModuleBase::GetRange(std::int32_t ARangeIndex) const { return XVTableAt(XVACCRanges, ARangeIndex); }
std::int32_t TPelmirXACCTestModuleBase::GetRangeCount() const { return 4; }

void TPelmirXACCTestModuleBase::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                               double& AAbsolute) const
{
    ARelative = 0.02;
    // 0.02 % of full scale in every range: 0.002 for range 0 (10) and 0.00004 for range 3 (0.2).
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

void TPelmirXACCTestModuleBase::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                                  double& AMaxError) const
{
    AMaxError = 3;
    ATypical = XVNoFigure;
    for (const auto& row : XVACCNoise)
        if (row.Rate == ASampleRate) {
            // Only at 10000 S/s, where all four ranges have figures, is a wrong range index an
            // error. At the other rates it leaves the 999 set above, and the second check keeps
            // the index inside the arrays.
            if (ASampleRate == 10000 && (ARangeIndex < 0 || ARangeIndex > 3))
                core::RangeError();
            if (ARangeIndex >= 0 && ARangeIndex <= 3)
                ATypical = FIsACC8 ? row.ACC8[ARangeIndex] : row.ACC6[ARangeIndex];
        }
}

void TPelmirXACCTestModuleBase::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirXTestModule::InitAdjustmentGainLimits(ATest);
    if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest)) {
        const std::int32_t range = test->RangeIndex();
        // The bounds test guards the array; an index outside 0 to 3 centres the window on 1.0.
        SetGainWindow(ATest, range >= 0 && range <= 3 ? XVACCGains[range] : 1.0f);
    }
}

void TPelmirXACCTestModuleBase::PrepareAdjustment()
{
    TPelmirXTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // The fast test of range 0 serves the sample-rate correction, not the gain itself.
        // FillACCRecord tells the two kinds apart by their rates, 200000 and 5000, so these
        // numbers have to change in both places together.
        AddAITest(0, 200000, ch, 0.9);
        // Range 3, the most sensitive at 0.2, is kept out of group tests, here as in the check and
        // the linearity plan.
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, 5000, ch, 0.9).AllowGroupTests = range != 3;
    }
}

void TPelmirXACCTestModuleBase::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(FIsACC8 ? QStringLiteral("1.4") : QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // The sweep creates its tests itself, so the group exclusion of range 3 is applied through
        // the callback that receives each one.
        AddAICheckSweep(ch, [](procedure::TAITest& ATest) { ATest.AllowGroupTests = ATest.RangeIndex() != 3; });
        AddNoiseFloorSweep(ch);
        auto& a = AddLPFilterTest(0, 200000, 0, 0, 7.0, ch);
        a.AddFilterPoint(10000, 0, 0.5);
        a.AddFilterPoint(86400, -3, 0.5);
        a.UseMultimeter = false;
        // At 10000 S/s only the -3 point is tested, at 0.433 of the rate. The flat point at 10000
        // used above would lie beyond half this sample rate and cannot be reused.
        auto& b = AddLPFilterTest(0, 10000, 0, 0, 7.0, ch);
        b.AddFilterPoint(4330, -3, 0.5);
        b.UseMultimeter = false;
        AddHPFilterTest(0.1, 0, 20000, 1, 3.0, 0.2, ch);
        AddHPFilterTest(1.0, 0, 20000, 2, 3.0, 0.2, ch);
        AddTEDSTest(instruments::tbmTedsIEPE, 1, 100, ch);
        // Pairs of current index and expected value. The two module types differ in the third
        // alone, 6.0 for ACC8 and 6.4 for the 6-channel module.
        const std::array<std::pair<std::int32_t, double>, 3> currents{
            {{0, 2.0}, {1, 4.0}, {2, FIsACC8 ? 6.0 : 6.4}}};
        for (const auto& [index, reference] : currents) {
            auto& iepe = AddIEPECurrentTest(index, reference, 10, 0, ch);
            if (FIsACC8)
                iepe.AdditionalWaitTime = 200;
        }
        AddIEPEVoltageTest(1, 24.7, 2, 0, ch);
        // Planned for ACC8 only; the 6-channel plan has no excitation status test.
        if (FIsACC8) {
            auto& status = AddExcitationStatusTest(1, ch);
            status.AdditionalWaitTime = 3000;
            status.ExcitationIndex = 1;
        }
        for (const auto& row : XVACCCMR)
            AddCMRCheck(0, 200000, 10, row.Frequency, FIsACC8 ? row.ACC8 : row.ACC6).SetModuleChIndex(ch);
    }
}

void TPelmirXACCTestModuleBase::PrepareSRCheck()
{
    TPelmirXTestModule::PrepareSRCheck();
    SetProcedureVersion(FIsACC8 ? QStringLiteral("0.2") : QStringLiteral("1.0"));
    // Divisor 20 gives coarser steps than on LV16: 10 / 20 = 0.5 in range 0 and 0.2 / 20 = 0.01 in
    // range 3.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddLinearityTests(ch, 20, [](procedure::TAITest& ATest) { ATest.AllowGroupTests = ATest.RangeIndex() != 3; });
}

// Shared by both ACC write-backs; TRecord needs SetAnalogIn, GetAnalogIn and
// SetAnalogInFastSRCorr. It runs through the tests twice: first the 5000 S/s results set gain and
// offset, then the 200000 S/s results become a correction relative to the gain just stored. A
// result that cannot be used leaves the record's value in place and is logged, without stopping
// the rest.
template <class TRecord>
void TPelmirXACCTestModuleBase::FillACCRecord(TRecord& ARecord)
{
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || !XVIsDone(*test) || test->SampleRate() != 5000)
            continue;
        float gain = 1;
        float offset = 0;
        if (AIGainOffset(*test, gain, offset))
            ARecord.SetAnalogIn(test->ModuleChIndex(), test->RangeIndex(), TSingleGainOffset{gain, offset});
        else
            LogKept(QStringLiteral("channel %1, range %2").arg(test->ModuleChIndex() + 1).arg(test->RangeIndex()));
    }
    // A separate pass is needed because the plan puts the fast test before the 5000 S/s tests of
    // its channel. In a single pass the division would use the gain from before this adjustment.
    for (const auto& single : Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || !XVIsDone(*test) || test->SampleRate() != 200000)
            continue;
        float gain = 1;
        float offset = 0;
        const std::int32_t ch = test->ModuleChIndex();
        // Ratio of the fast gain to the range 0 gain in the record: 1.098 / 1.095 is about 1.0027.
        // If the 5000 S/s test gave nothing, the divisor is the gain the record already held. A
        // failed fast test yields NAN and a stored gain of 0 an infinite ratio, so the one finite
        // check below covers both.
        const float correction = AIGainOffset(*test, gain, offset) ? gain / ARecord.GetAnalogIn(ch, 0).Gain : NAN;
        if (std::isfinite(correction))
            ARecord.SetAnalogInFastSRCorr(ch, correction);
        else
            LogKept(QStringLiteral("the fast sample-rate correction of channel %1").arg(ch + 1));
    }
}

TPelmirXACC8TestModule::TPelmirXACC8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXACCTestModuleBase(AUUT, true)
{
}

QString TPelmirXACC8TestModule::ClassName() const { return QStringLiteral("TPelmirXACC8TestModule"); }
std::int32_t TPelmirXACC8TestModule::GetChannelCount() const { return 8; }

void TPelmirXACC8TestModule::AdjustModule()
{
    using velmora::network::TPelmirXACC8TestModuleCalibration;
    WriteBackRecord<TPelmirXACC8TestModuleCalibration>(
        [this](TPelmirXACC8TestModuleCalibration& ARecord) { FillACCRecord(ARecord); }, true);
}

TTavrenXACC6TestModule::TTavrenXACC6TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXACCTestModuleBase(AUUT, false)
{
}

QString TTavrenXACC6TestModule::ClassName() const { return QStringLiteral("TTavrenXACC6TestModule"); }
std::int32_t TTavrenXACC6TestModule::GetChannelCount() const { return 6; }

void TTavrenXACC6TestModule::AdjustModule()
{
    using velmora::network::TTavrenXACC6TestModuleCalibration;
    WriteBackRecord<TTavrenXACC6TestModuleCalibration>(
        [this](TTavrenXACC6TestModuleCalibration& ARecord) { FillACCRecord(ARecord); }, true);
}

// ---- LVE8

TPelmirXLVE8TestModule::TPelmirXLVE8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXTestModule(AUUT) {}

QString TPelmirXLVE8TestModule::ClassName() const { return QStringLiteral("TPelmirXLVE8TestModule"); }
std::int32_t TPelmirXLVE8TestModule::GetChannelCount() const { return 8; }
double TPelmirXLVE8TestModule::GetRange(std::int32_t ARangeIndex) const { return XVTableAt(XVLVE8Ranges, ARangeIndex); }
std::int32_t TPelmirXLVE8TestModule::GetRangeCount() const { return 2; }

void TPelmirXLVE8TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                            double& AAbsolute) const
{
    ARelative = 0.03;
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

void TPelmirXLVE8TestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.008;
}

void TPelmirXLVE8TestModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                               double& AMaxError) const
{
    AMaxError = 3;
    ATypical = XVNoFigure;
    // Compares with a literal from the range table, so the exact comparison holds for index 0
    // alone. An unknown index gives range 0.0 and ends at 999; unlike LV16 and ACC, no range error
    // is raised here.
    const bool fullScale100 = GetRange(ARangeIndex) == 100.0;
    switch (ASampleRate) {
    case 200000:
        ATypical = fullScale100 ? 101 : XVNoFigure;
        break;
    case 1000:
        ATypical = fullScale100 ? 123 : XVNoFigure;
        break;
    case 100:
        ATypical = fullScale100 ? 125 : XVNoFigure;
        break;
    case 10000:
        ATypical = ARangeIndex == 0 ? 114 : ARangeIndex == 1 ? 99 : XVNoFigure;
        break;
    default:
        break;
    }
}

void TPelmirXLVE8TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirXTestModule::InitAdjustmentGainLimits(ATest);
    if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest))
        SetGainWindow(ATest, test->RangeIndex() == 0 ? XVLVE8Gains[0] : test->RangeIndex() == 1 ? XVLVE8Gains[1] : 1.0f);
}

// Any capability value above 0 counts as bipolar; a unit without this module counts as not
// bipolar, so the plans can still be built.
bool TPelmirXLVE8TestModule::HasBipolarExcitation() const
{
    devices::TUnitUnderTestModule* module = UnitModule();
    return module != nullptr && module->HWCapabilities() > 0;
}

// A module that can do both must be told to go unipolar for the ordinary tests; one without the
// choice keeps the default type.
procedure::TExcitationType TPelmirXLVE8TestModule::ExcitationKind() const
{
    return HasBipolarExcitation() ? procedure::etUnipolar : procedure::etDefault;
}

// Adds five tests per channel, or seven on a bipolar module: four voltages without load and one at
// 24 V with load, then 10 V bipolar in both forms. External sense is set on all of them.
void TPelmirXLVE8TestModule::AddExcitationChecks(std::int32_t AChIndex)
{
    const procedure::TExcitationType kind = ExcitationKind();
    const bool bipolar = HasBipolarExcitation();
    for (const double voltage : XVLVE8CheckExcitations) {
        auto& test = AddTypedExcitationVoltageTest(voltage, kind, AChIndex);
        test.Range = voltage;
        test.MeasurementIdx = 0;
        test.ExcitationSense = procedure::esExternal;
    }
    if (bipolar) {
        auto& test = AddTypedExcitationVoltageTest(10, procedure::etBipolar, AChIndex);
        test.Range = 10;
        test.MeasurementIdx = 0;
        test.ExcitationSense = procedure::esExternal;
        // Sets explicit limits of 1.0 and 0 around the reference the test already carries; the
        // bipolar load test below gets the same.
        test.InitAbsRelTest(test.Reference, 1.0, 0);
    }
    AddTypedExcitationVoltageLoadTest(24, kind, AChIndex).ExcitationSense = procedure::esExternal;
    if (bipolar) {
        auto& load = AddTypedExcitationVoltageLoadTest(10, procedure::etBipolar, AChIndex);
        load.InitAbsRelTest(load.Reference, 1.0, 0);
        load.ExcitationSense = procedure::esExternal;
    }
}

void TPelmirXLVE8TestModule::PrepareAdjustment()
{
    TPelmirXTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.2"));
    const procedure::TExcitationType kind = ExcitationKind();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddAITest(0, 200000, ch, 0.9);
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, 5000, ch, 0.9);
        // The two points of the excitation fit. AdjustModule sorts them by Range, where exactly
        // 5.0 is point 0 and anything else point 1, and uses only tests with external sense.
        // Dropping either assignment would leave the fit without its points.
        for (const double voltage : {5.0, 15.0}) {
            auto& test = AddTypedExcitationVoltageTest(voltage, kind, ch);
            test.Range = voltage;
            test.MeasurementIdx = 0;
            test.ExcitationSense = procedure::esExternal;
        }
        // Again two points, for the voltage and current sense fits; here the voltage passed in
        // decides the point. The load has to be the constant that AdjustModule divides by. The
        // name shows the voltage, for example "Excitation sense monitoring (5 V)", since the load
        // is the same for both.
        for (const double voltage : {5.0, 15.0}) {
            auto& test = AddExcitationMonitoringTest(ch, 0, voltage, 0.05, XVLVE8MonitoringLoad);
            test.WithExcitationType(kind);
            test.Name = QString::asprintf("Excitation sense monitoring (%.0f %s)", voltage, "V");
        }
    }
}

void TPelmirXLVE8TestModule::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.4"));
    const procedure::TExcitationType kind = ExcitationKind();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddAICheckSweep(ch);
        AddNoiseFloorSweep(ch);
        auto& a = AddLPFilterTest(0, 200000, 0, 0, 7.0, ch);
        a.AddFilterPoint(10000, 0, 0.5);
        a.AddFilterPoint(86600, -3, 0.5);
        a.UseMultimeter = false;
        auto& b = AddLPFilterTest(0, 10000, 0, 0, 7.0, ch);
        b.AddFilterPoint(4330, -3, 0.5);
        b.UseMultimeter = false;
        AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
        AddExcitationChecks(ch);
        // Here the load differs between the two tests, so the name shows the resistance instead of
        // the voltage. The 240 ohm case also needs its own resistance mode.
        for (const auto& [voltage, load] : {std::pair{5.0, 240.0}, std::pair{14.0, 700.0}}) {
            auto& test = AddExcitationMonitoringTest(ch, 0, voltage, 0.1, load);
            test.WithExcitationType(kind);
            if (load == 240.0)
                test.ResistanceMode = instruments::bmResistance240;
            test.Name = QString::asprintf("Excitation sense monitoring (%.0f ", load) + XVOhmSign + QStringLiteral(")");
        }
        for (const XVTCMRRow& row : XVLVE8CMR)
            AddCMRCheck(row.Range, 200000, row.InV, row.Frequency, row.Typical).SetModuleChIndex(ch);
    }
}

void TPelmirXLVE8TestModule::PrepareSRCheck()
{
    TPelmirXTestModule::PrepareSRCheck();
    SetProcedureVersion(QStringLiteral("0.1"));
    const procedure::TExcitationType kind = ExcitationKind();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddLinearityTests(ch, 20);
        // 48 steps of 0.5 V, from 0.5 V to 24 V, the voltage that the check also tests under load.
        for (std::int32_t step = 1; step <= 48; ++step) {
            const double voltage = step * 0.5;
            auto& test = AddTypedExcitationVoltageTest(voltage, kind, ch);
            test.Range = voltage;
            test.MeasurementIdx = 0;
            test.ExcitationSense = procedure::esExternal;
        }
    }
}

// Collects the finished tests in one pass, then works in an order that matters: gains, fast
// correction, excitation, and last the two sense fits, which read the excitation values from the
// record. A quantity without a usable result is logged and keeps its stored values.
void TPelmirXLVE8TestModule::AdjustModule()
{
    using velmora::network::TPelmirXLVE8TestModuleCalibration;
    WriteBackRecord<TPelmirXLVE8TestModuleCalibration>(
        [this](TPelmirXLVE8TestModuleCalibration& ARecord) {
            // Point 0 at 5 V, point 1 at the other voltage; a later test of a point replaces an
            // earlier one.
            std::optional<TPelmirXPoint> excitation[8][2];
            std::optional<TPelmirXPoint> monitoring[8][2]; // (measured excitation, sense)
            std::optional<double> current[8][2];
            // Set for the module as a whole. When no excitation or monitoring test finished, that
            // part is passed over silently; as soon as one channel has such a test, every channel
            // without a usable fit is logged as kept.
            bool seenExcitation = false;
            bool seenMonitoring = false;
            for (const auto& single : Tests()) {
                if (!XVIsDone(*single))
                    continue;
                const std::int32_t ch = single->ModuleChIndex();
                if (const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get())) {
                    if (ai->SampleRate() != 5000)
                        continue;
                    float gain = 1;
                    float offset = 0;
                    if (AIGainOffset(*ai, gain, offset))
                        ARecord.SetAnalogIn(ch, ai->RangeIndex(), TSingleGainOffset{gain, offset});
                    else
                        LogKept(QStringLiteral("channel %1, range %2").arg(ch + 1).arg(ai->RangeIndex()));
                    continue;
                }
                // Guards the fixed arrays of 8. Analog-input tests were dealt with above and do
                // not use them.
                if (ch < 0 || ch >= 8)
                    continue;
                if (const auto* exc = dynamic_cast<const procedure::TExcitationVoltageTest*>(single.get())) {
                    seenExcitation = true;
                    if (exc->ExcitationSense == procedure::esExternal)
                        excitation[ch][exc->Range == 5.0 ? 0 : 1] = TPelmirXPoint{exc->Reference, exc->MeasuredValue};
                } else if (const auto* mon = dynamic_cast<const procedure::TExcitationMonitoringTest*>(single.get())) {
                    seenMonitoring = true;
                    const int p = mon->ExcitationV == 5.0 ? 0 : 1;
                    monitoring[ch][p] = TPelmirXPoint{mon->MeasuredExcV, mon->MeasuredExcSenseVoltage};
                    // Scaled by 1000 so that the current is in the same unit as volts divided by
                    // ohms, with which it is paired further down.
                    current[ch][p] = mon->MeasuredCurrent / 1000;
                }
            }
            // Runs after the loop above for the same reason as on the ACC modules: the range 0
            // gain of this adjustment must be in the record before the ratio is taken.
            for (const auto& single : Tests()) {
                const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get());
                if (ai == nullptr || !XVIsDone(*ai) || ai->SampleRate() != 200000)
                    continue;
                float gain = 1;
                float offset = 0;
                const std::int32_t ch = ai->ModuleChIndex();
                const float correction = AIGainOffset(*ai, gain, offset) ? gain / ARecord.GetAnalogIn(ch, 0).Gain : NAN;
                if (std::isfinite(correction))
                    ARecord.SetAnalogInFastSRCorr(ch, correction);
                else
                    LogKept(QStringLiteral("the fast sample-rate correction of channel %1").arg(ch + 1));
            }
            for (std::int32_t k = 0; k < FNumOfChannels && k < 8; ++k) {
                if (seenExcitation) {
                    // With Reference = (Measured + Base) x Gain, the stored offset is -Base x
                    // Gain. Example: references 5 and 15 with readings 5.5 and 13.5 give gain 10 /
                    // 8 = 1.25, base 5 / 1.25 - 5.5 = -1.5 and offset 1.875. A missing point gives
                    // no fit.
                    if (const auto fit = PelmirXTwoPointFit(excitation[k][0], excitation[k][1]))
                        ARecord.SetExcVoltage(k, TSingleGainOffset{static_cast<float>(fit->Gain),
                                                                   static_cast<float>(-fit->Base * fit->Gain)});
                    else
                        LogKept(QStringLiteral("the excitation voltage of channel %1").arg(k + 1));
                }
                if (!seenMonitoring)
                    continue;
                // The monitored excitation through the excitation correction now in the record.
                const TSingleGainOffset exc = ARecord.GetExcVoltage(k);
                std::optional<TPelmirXPoint> sense[2];
                std::optional<TPelmirXPoint> cur[2];
                for (int p = 0; p < 2; ++p)
                    if (monitoring[k][p] && current[k][p]) {
                        const double x = (monitoring[k][p]->Reference + exc.Offset / exc.Gain) * exc.Gain;
                        sense[p] = TPelmirXPoint{x, monitoring[k][p]->Measured};
                        cur[p] = TPelmirXPoint{x / XVLVE8MonitoringLoad, *current[k][p]};
                    }
                // The offset is -Base without the gain, so it is on the scale of the reading: the
                // points of the excitation example would give 1.5 here, not 1.875.
                if (const auto fit = PelmirXTwoPointFit(sense[0], sense[1]))
                    ARecord.SetVoltageSense(k, TSingleGainOffset{static_cast<float>(fit->Gain),
                                                                 static_cast<float>(-fit->Base)});
                else
                    LogKept(QStringLiteral("the voltage sense of channel %1").arg(k + 1));
                // The factor 1000 undoes the scaling of the measured current for the offset; the
                // gain is a ratio and needs none.
                if (const auto fit = PelmirXTwoPointFit(cur[0], cur[1]))
                    ARecord.SetCurrentSense(k, TSingleGainOffset{static_cast<float>(fit->Gain),
                                                                 static_cast<float>(-fit->Base * 1000)});
                else
                    LogKept(QStringLiteral("the current sense of channel %1").arg(k + 1));
            }
        },
        true);
}

// ---- CAN FD

TPelmirXCANFD4TestModule::TPelmirXCANFD4TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXTestModule(AUUT) {}

QString TPelmirXCANFD4TestModule::ClassName() const { return QStringLiteral("TPelmirXCANFD4TestModule"); }
std::int32_t TPelmirXCANFD4TestModule::GetChannelCount() const { return 4; }

// Calls the grandparent's version on purpose, because the direct base would create analog-input
// channels. The list is cleared before the four CAN channels are added, so they are the only ones
// in it.
void TPelmirXCANFD4TestModule::InitModuleChannels()
{
    TRTLinuxTestModule::InitModuleChannels();
    FNumOfChannels = 4;
    FModuleChannels.clear();
    for (std::int32_t i = 0; i < FNumOfChannels; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctCAN);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(ChannelOffsets().CANCount());
        // Wraps around when a module has more channels than the test board.
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AddChannel(std::move(channel));
    }
}

void TPelmirXCANFD4TestModule::GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const
{
    AFirst = 5.3;
    ASecond = 12.0;
}

// Chooses the tolerance by a window around each of the two references above: 5.3 lies in 4 to 6
// and gets an absolute 0.2, 12.0 lies in 11 to 13 and gets a relative 10. A reference outside both
// windows gets no allowance, so a changed reference must stay within its window.
void TPelmirXCANFD4TestModule::GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const
{
    ARelative = 0;
    AAbsolute = 0;
    if (AReference >= 4 && AReference <= 6) {
        AAbsolute = 0.2;
    } else if (AReference >= 11 && AReference <= 13) {
        ARelative = 10;
    }
}

void TPelmirXCANFD4TestModule::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t i = 0; i < FNumOfChannels; ++i) {
        auto& can = AddTest(std::make_unique<procedure::TCANTest>());
        // The last channel, index 3 of 4, passes reset index 0 and the others pass -1. The
        // condition follows FNumOfChannels, so it stays with the last test if the count changes.
        can.WithCANChannelIndex(i).WithCANChannelResetIndex(i == FNumOfChannels - 1 ? 0 : -1).WithWaitTime(2250);
        can.SetModuleChIndex(i);
        AddCANExcitationModuleTests(i);
    }
}

} // namespace velmora::families::network
