// The IEPE amplifiers of the rack: limits, plans and the write-back of their adjustment.
#include "families/usb/OrbenIEPEModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <array>
#include <cstddef>

namespace velmora::families::usb {

using namespace procedure;

namespace {

constexpr std::int32_t OrbenIEPERangeCount = 2;
constexpr double OrbenIEPEMainRange = 10.0;
constexpr double OrbenIEPELowRange = 0.5;
// A percentage, not a factor: 0.1 stands for 0.1 % of the reading, to which the absolute errors
// below are added in volts.
constexpr double OrbenIEPERelativeError = 0.1;
constexpr double OrbenIEPEWideAbsError = 0.01;
constexpr double OrbenIEPENarrowAbsError = 0.001;
constexpr double OrbenIEPENoiseFloorMaxError = 4.0;
constexpr double OrbenIEPEMaxGainDrift = 30;
constexpr double OrbenIEPECheckFraction = 0.98;
constexpr double OrbenIEPEAdjustFraction = 0.8;
constexpr std::int32_t OrbenIEPEStatusWaitMs = 3000;
// Typical noise floor (dB) at the noise-floor rates 2000, 10000, 50000, 100000 S/s.
constexpr std::array<double, 4> OrbenIEPENoiseMain0 = {107, 107, 107, 103};
// Second path of range 0. Like its two neighbours it is indexed by noise-floor rate position, so
// its four entries must stay in the order of the rates.
constexpr std::array<double, 4> OrbenIEPENoiseSecond0 = {131, 130, 125, 122};
constexpr std::array<double, 4> OrbenIEPENoiseRange1 = {105, 104, 100, 96};
// A filter point whose maximum error the engine takes for its frequency.
constexpr double OrbenIEPEDefaultFilterError = -1;

struct TOrbenIEPEFilterPoint {
    double Frequency;
    double Expected;
};
// Each entry pairs a test frequency with the level expected there. The points run from the pass
// band, where 0 is expected, to just below the 100000 cut-off the test is created with.
constexpr std::array<TOrbenIEPEFilterPoint, 3> OrbenIEPEAccLPPoints = {{{10000, 0}, {50000, -1}, {95000, -11}}};
constexpr std::array<TOrbenIEPEFilterPoint, 3> OrbenIEPEAcc2LP0Points = {{{10000, 0}, {50000, -0.5}, {95000, -11}}};
// For the 5000 filter: flat a decade below the cut-off, -3.1 at the cut-off itself and -40 a
// decade above it.
constexpr std::array<TOrbenIEPEFilterPoint, 3> OrbenIEPEAcc2LP1Points = {{{500, 0}, {5000, -3.1}, {50000, -40}}};
// The IEPE currents of types 22 and 23 by excitation index, in mA.
constexpr std::array<double, 6> OrbenIEPEAcc2Currents = {2, 4, 8, 12, 16, 20};

// N is deduced from the table, so a table may grow or shrink without a change here. The points go
// into the caller's test object, which has to be the one already in the plan.
template <std::size_t N>
void OrbenIEPEAddLPPoints(TLPFilterTest& ATest, const std::array<TOrbenIEPEFilterPoint, N>& APoints)
{
    for (const TOrbenIEPEFilterPoint& point : APoints)
        ATest.AddFilterPoint(point.Frequency, point.Expected, OrbenIEPEDefaultFilterError);
}

// Rate class of RFactor and ROffset: 100 S/s -> 0, 2000 S/s -> 1, any other -> 2.
std::size_t OrbenIEPERateClass(std::int32_t ASampleRate)
{
    // Exact matches, tied to the rates in TOrbenAccModule::PrepareAdjustment: 100, 2000 and 30000
    // give 0, 1 and 2. A rate changed there but not here falls into class 2 and shares its record
    // entries with the 30000 S/s test.
    if (ASampleRate == 100)
        return 0;
    if (ASampleRate == 2000)
        return 1;
    return 2;
}

core::TExtendedLogData OrbenIEPELogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenIEPEModules"), QStringLiteral("TOrbenAcc2Module"),
                                          AMethod);
}

} // namespace

// ---- Type 1

TOrbenAccModule::TOrbenAccModule(devices::TUnitUnderTest* AUUT) : TOrbenBivaneModule(AUUT)
{
    FHPFilters << QStringLiteral("HP 1Hz");
}

QString TOrbenAccModule::ClassName() const { return QStringLiteral("TOrbenAccModule"); }

bool TOrbenAccModule::AccRackIsIsolated() const
{
    // The rack's descriptor memory tells whether its inputs are isolated.
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave();
    // Without an interface or a descriptor memory the answer is false, so such a module is handled
    // like one on a rack that is not isolated.
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    return memory != nullptr && memory->IsIsolated();
}

bool TOrbenAccModule::GetNeedsGroundedCalibrator() const { return AccRackIsIsolated(); }

void TOrbenAccModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    // The inherited limits are already set at this point. Tests that are not analog input tests
    // keep them, and so does an analog input test of a range other than 0 and 1.
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    if (test->RangeIndex() == 0)
        test->SetExpectedAdjustmentGain(1.25f, 1.45f);
    else if (test->RangeIndex() == 1)
        test->SetExpectedAdjustmentGain(1.1f, 1.3f);
}

void TOrbenAccModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    // Six tests, all on the main path. Their rates and ranges are the keys by which
    // StoreAdjustmentResults finds the record entry, one test for each of the three rate classes
    // and two columns.
    for (const std::int32_t range : {0, 1})
        for (const std::int32_t rate : {100, 2000, 30000})
            AddAITest(range, false, rate, OrbenIEPEAdjustFraction);
}

void TOrbenAccModule::AddAccCheckGrid()
{
    for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
        const std::int32_t rate = FAISamplerates.Items(i);
        AddAITest(0, false, rate, OrbenIEPECheckFraction);
        // Range 1 is tied to the position in the rate list, not to a rate, so reordering the list
        // moves this test to another rate.
        if (i == 1)
            AddAITest(1, false, rate, OrbenIEPECheckFraction);
        AddAITest(0, true, rate, OrbenIEPECheckFraction);
    }
    for (std::int32_t i = 0; i < FNoiseFloorSamplerates.Count(); ++i) {
        const std::int32_t rate = FNoiseFloorSamplerates.Items(i);
        AddNoiseFloorTest(0, false, rate);
        AddNoiseFloorTest(0, true, rate);
        AddNoiseFloorTest(1, false, rate);
    }
}

void TOrbenAccModule::AddAccISO17025Grid()
{
    for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i) {
        const std::int32_t rate = FAISamplerates.Items(i);
        AddISO17025AIDCTest(0, false, rate, OrbenIEPECheckFraction);
        // Chosen by value, unlike the check grid: if the rate list holds no 10000, the plan gets
        // no range 1 test at all.
        if (rate == 10000)
            AddISO17025AIDCTest(1, false, rate, OrbenIEPECheckFraction);
        AddISO17025AIDCTest(0, true, rate, OrbenIEPECheckFraction);
    }
}

void TOrbenAccModule::PrepareAccCheck()
{
    SetProcedureVersion(QStringLiteral("4.7"));
    AddAccCheckGrid();
    AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, 0);
    OrbenIEPEAddLPPoints(AddLPFilterTest(100000, 200000, 0, false, 0), OrbenIEPEAccLPPoints);

    // The fixed 1 Hz filter applies unless the status record lists custom high-pass filters. Their
    // values are in thousandths, so a stored 500 gives a cut-off of 0.5.
    double cutOff = 1.0;
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->AmplStrucPtr()->NoOfCustHPFilters > 0)
        cutOff = status->AmplStrucPtr()->HPFilterRanges[0] / 1000.0;
    AddHPFilterTest(cutOff, 0, 20000, 1, 2.0, 0.1, 0).WithBivane(true, false);

    // Excitation index 1 is 8 mA and index 0 is 4 mA here. The numbering differs from
    // OrbenIEPEAcc2Currents, where index 1 is 4 mA, so that table cannot serve this type.
    AddIEPECurrentTest(1, 8, 0, 1.5, 0);
    AddIEPECurrentTest(0, 4, 0, 1.0, 0);
    AddExcitationStatusTest(1, 0).AdditionalWaitTime = OrbenIEPEStatusWaitMs;
}

void TOrbenAccModule::PrepareCheck()
{
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        // The whole plan; the procedure version stays unset.
        AddNoiseFloorSweep(0, false);
        AddNoiseFloorSweep(0, true);
        // Leaving here keeps the regular check out of the plan. A derived class that calls this
        // method gets no sign of which branch ran and has to test the option itself, as
        // TOrbenAccPlusModule does.
        return;
    }
    PrepareAccCheck();
}

void TOrbenAccModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddAccISO17025Grid();
}

void TOrbenAccModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    TOrbenBivaneModule::PrepareModule(ACalibrationStep);
    // Asks the rack directly and not through GetNeedsGroundedCalibrator. The derived types
    // override that method and may answer false on an isolated rack, which must not bring in the
    // short without ground.
    if (AccRackIsIsolated())
        return;
    // Runs after the inherited preparation because it changes the tests which that call leaves in
    // the plan. Tests that are not range tests are passed over.
    for (const auto& test : Tests())
        if (auto* range = dynamic_cast<TSRRangeTest*>(test.get()))
            range->WithShortType(instruments::stNoGnd);
}

bool TOrbenAccModule::GetSupportsISO17025Calibration() const { return true; }

double TOrbenAccModule::GetMaxAIGainDrift() const { return OrbenIEPEMaxGainDrift; }

double TOrbenAccModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // Uses the main path's full scale: range 0 gives 10 x 10 + 2 = 102, range 1 gives 0.5 x 10 + 2
    // = 7.
    return GetCoreRange(ARangeIdx, false) * 10 + 2;
}

QString TOrbenAccModule::GetRangeName(std::int32_t ARangeIndex) const
{
    // Any index but 0 yields "0.5V", with no empty name for an invalid one, so callers have to
    // stay below GetRangeCount.
    return ARangeIndex == 0 ? QStringLiteral("10V") : QStringLiteral("0.5V");
}

std::int32_t TOrbenAccModule::GetRangeCount() const { return OrbenIEPERangeCount; }

void TOrbenAccModule::StoreAdjustmentResults()
{
    TOrbenBivaneModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    for (const auto& item : Tests()) {
        // Unfinished tests and other test groups are skipped, so their entries in the record keep
        // the stored values.
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgAI)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        const std::size_t rateClass = OrbenIEPERateClass(test->SampleRate());
        // The column runs opposite to the range index: range 0 goes to column 1, range 1 to column
        // 0. A finished test of range 0 at 2000 S/s therefore fills RFactor[1][1] and
        // ROffset[1][1].
        const std::size_t column = test->RangeIndex() == 0 ? 1 : 0;
        // Has to come before the gain and offset are taken: a test whose readings do not allow
        // them is skipped, and both stored values stay as they are.
        if (!OrbenPairComputableOrLogged(*this, *test, OrbenIEPELogData(QStringLiteral("StoreAdjustmentResults"))))
            continue;
        record.RFactor[rateClass][column] = static_cast<float>(test->MeasGroup().CalculateGain(false));
        record.ROffset[rateClass][column] = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
}

double TOrbenAccModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    // The 10 V scale needs both range 0 and the main path. Range 0 on the second path and range 1
    // on either path give 0.5 V.
    return ARangeIndex == 0 && !ABivane ? OrbenIEPEMainRange : OrbenIEPELowRange;
}

void TOrbenAccModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = OrbenIEPERelativeError;
    // The same condition as in GetCoreRange, so the wide error goes with the 10 V scale. A reading
    // of 8 V is allowed 0.008 + 0.01 = 0.018 V, one of 0.4 V on the second path 0.0004 + 0.001 =
    // 0.0014 V.
    AAbsolute = ARangeIndex == 0 && !ABivane ? OrbenIEPEWideAbsError : OrbenIEPENarrowAbsError;
}

void TOrbenAccModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    // Checked before the cast, which would turn a negative index into a huge position. The limits
    // cover four rates, so a fifth noise-floor rate needs a further entry in each of the three
    // tables.
    if (ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex > 3)
        core::RangeError();
    const auto position = static_cast<std::size_t>(ANoiseFloorRateIndex);
    AMaxError = OrbenIEPENoiseFloorMaxError;
    // Range 1 has one table for both paths; the path counts for range 0 alone. At position 2 the
    // typical values are 100 for range 1, 125 for range 0 on the second path and 107 on the main
    // path.
    if (ARangeIndex != 0)
        ATypical = OrbenIEPENoiseRange1[position];
    else
        ATypical = ABivane ? OrbenIEPENoiseSecond0[position] : OrbenIEPENoiseMain0[position];
}

// ---- Type 5

QString TOrbenAccPlusModule::ClassName() const { return QStringLiteral("TOrbenAccPlusModule"); }

// Drops the inherited dependence on the rack's isolation: the answer is the same on every rack.
bool TOrbenAccPlusModule::GetNeedsGroundedCalibrator() const { return false; }

bool TOrbenAccPlusModule::HasLemoCounters() const { return true; }

void TOrbenAccPlusModule::PrepareCheck()
{
    TOrbenAccModule::PrepareCheck();
    // The inherited method returns early for this special check, with a plan of noise-floor sweeps
    // alone. Without the repeated test of the option, counter tests would be appended to that
    // plan.
    if (core::CalOptions().SpecialCheck() != core::scNoiseFloorProblemTest)
        AddCounterTests(0, false);
}

// ---- Types 22 and 23

TOrbenAcc2Module::TOrbenAcc2Module(devices::TUnitUnderTest* AUUT) : TOrbenAccModule(AUUT)
{
    // The TOrbenAccModule constructor has already run and added "HP 1Hz". The list is emptied
    // first so that "HP Off" is its sole entry.
    FHPFilters.clear();
    FHPFilters << QStringLiteral("HP Off");
}

QString TOrbenAcc2Module::ClassName() const { return QStringLiteral("TOrbenAcc2Module"); }

bool TOrbenAcc2Module::GetNeedsGroundedCalibrator() const
{
    // Without a device (specifications files) the module has no counter inputs to go by.
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Counter inputs take precedence over isolation: a module that has them answers false even on
    // an isolated rack.
    if (status != nullptr && status->NoOfCounters() > 0)
        return false;
    return AccRackIsIsolated();
}

void TOrbenAcc2Module::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // Skips TOrbenAccModule on purpose of scope: calling the direct parent would impose the type 1
    // gains, such as 1.25 to 1.45 on range 0.
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
}

void TOrbenAcc2Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // Four tests, range 0 on each path at two rates. StoreAdjustmentResults looks for exactly 1000
    // and 18000, so the rates must be changed in both places together.
    for (const bool bivane : {false, true}) {
        AddAITest(0, bivane, 1000, OrbenIEPEAdjustFraction);
        AddAITest(0, bivane, 18000, OrbenIEPEAdjustFraction);
    }
}

void TOrbenAcc2Module::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    AddAccCheckGrid();
    AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, 0);
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // The same condition as in GetNeedsGroundedCalibrator. Without a status the plan is still
    // built, just without counter tests.
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, false);
    OrbenIEPEAddLPPoints(AddLPFilterTest(100000, 200000, 0, false, 0), OrbenIEPEAcc2LP0Points);
    OrbenIEPEAddLPPoints(AddLPFilterTest(5000, 200000, 0, false, 1), OrbenIEPEAcc2LP1Points);
    AddHPFilterTest(0.1, 0, 20000, 1, 2.0, 0.1, 0).WithBivane(true, false);
    AddHPFilterTest(1.0, 0, 20000, 2, 2.0, 0.1, 0).WithBivane(true, false);
    AddExcitationStatusTest(1, 0).AdditionalWaitTime = OrbenIEPEStatusWaitMs;
    // The position in the table is the excitation index handed to the test, so index 3 is checked
    // at 12 mA. Reordering the table would pair currents with the wrong index.
    for (std::size_t i = 0; i < OrbenIEPEAcc2Currents.size(); ++i)
        AddIEPECurrentTest(static_cast<std::int32_t>(i), OrbenIEPEAcc2Currents[i], 10, 0, 0);
}

void TOrbenAcc2Module::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    AddAccISO17025Grid();
}

void TOrbenAcc2Module::StoreAdjustmentResults()
{
    // Goes past TOrbenAccModule, whose mapping does not fit these tests: 1000 and 18000 S/s would
    // both fall into rate class 2, and the later test would overwrite the earlier one.
    TOrbenBivaneModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // Every reading starts absent; a column is written only from the readings it has.
    struct TReading {
        bool Present = false;
        double Gain = 0;
        double Offset = 0;
    };
    // Both arrays are indexed by record column, 1 for the main path and 0 for the second. The
    // readings are collected first because the ratio needs two tests, which may come in any order.
    std::array<TReading, 2> slow{};
    std::array<TReading, 2> fast{};
    bool anyFinished = false;
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgAI)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        const std::size_t column = test->Bivane() ? 0 : 1;
        // A test without a usable gain leaves its reading absent.
        const bool slowTest = test->SampleRate() == 1000;
        const bool fastTest = test->SampleRate() == 18000 && test->RangeIndex() == 0;
        const bool usable =
            (slowTest || fastTest) &&
            OrbenPairComputableOrLogged(*this, *test, OrbenIEPELogData(QStringLiteral("StoreAdjustmentResults")));
        if (slowTest) {
            // The numbers of an unusable test are stored too but not used, since the write-back
            // below looks at Present first. The test still counts as finished, so its gap is named
            // in the warning.
            slow[column] = {usable, test->MeasGroup().CalculateGain(false), test->MeasGroup().CalculateOffset()};
            anyFinished = true;
        } else if (fastTest) {
            // The offset stays 0 because the record takes its offset from the 1000 S/s test.
            fast[column] = {usable, test->MeasGroup().CalculateGain(false), 0};
            anyFinished = true;
        }
    }
    // With no finished test at either rate there is nothing to write. Going on would log all four
    // readings as missing.
    if (!anyFinished)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    QStringList missing;
    // The main path comes first, which sets the order of the names in the warning.
    for (const std::size_t column : {std::size_t{1}, std::size_t{0}}) {
        const QString path = column == 1 ? QStringLiteral("main path") : QStringLiteral("second path");
        if (!slow[column].Present) {
            missing << path + QStringLiteral(" at 1000 S/s");
        } else {
            record.RFactor[0][column] = static_cast<float>(slow[column].Gain);
            record.ROffset[0][column] = static_cast<float>(slow[column].Offset);
        }
        if (!fast[column].Present)
            missing << path + QStringLiteral(" at 18000 S/s");
        else if (slow[column].Present)
            record.RSRDif[column] = static_cast<float>(fast[column].Gain / slow[column].Gain);
    }
    // One warning collects the gaps of both paths, for example "main path at 18000 S/s, second
    // path at 1000 S/s".
    if (!missing.isEmpty())
        core::LogWarn(OrbenIEPELogData(QStringLiteral("StoreAdjustmentResults")),
                      QStringLiteral("Adjustment tests not finished, stored values kept: ") +
                          missing.join(QStringLiteral(", ")));
}

void TOrbenAcc2Module::RangeLimit(std::int32_t ARangeIndex, bool /*ABivane*/, double& ARelative,
                                  double& AAbsolute) const
{
    ARelative = OrbenIEPERelativeError;
    // The path plays no part here, so range 0 gets 0.01 V on the second path as well, where type 1
    // allows 0.001 V.
    AAbsolute = ARangeIndex == 0 ? OrbenIEPEWideAbsError : OrbenIEPENarrowAbsError;
}

} // namespace velmora::families::usb
