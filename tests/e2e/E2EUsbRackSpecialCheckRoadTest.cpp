// The first rack holding one of its option modules in slot 0, from the main window, the
// motherboard left out: the adjustment with the dialog's defaults, then the gain-over-sample-rate
// check chosen in the settings. After the adjustment of its analog inputs (of every group where
// the check reads its sources too) the check passes every rate of its plan with unit gain and
// every other test it holds; then one factor the adjustment wrote is raised 1 % in the
// module's EEPROM, and a second special check fails exactly the tests that read through it, at
// every rate, reading 1 % high there and with unit gain everywhere else. A special check is no
// calibration: nothing goes to the ERP.
#include "e2e/E2ESpecialCheck.h"
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationHighDensity.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

// The rates of the two-path modules' single-range check: 100 to 900, 1000 to 9000 and 10000 to
// 200000 S/s in their steps.
std::set<int> E2ESpecialCheckRates()
{
    std::set<int> rates;
    for (int rate = 100; rate < 1000; rate += 100)
        rates.insert(rate);
    for (int rate = 1000; rate < 10000; rate += 1000)
        rates.insert(rate);
    for (int rate = 10000; rate <= 200000; rate += 10000)
        rates.insert(rate);
    return rates;
}

// An option module's special check: its plan's tests and rates, the factor of the adjustment's
// result file that is raised and the tests that raise fails.
struct TE2ESpecialCheckKind {
    const char* Name;
    std::uint8_t Type;
    // The rate tests of the check (AITest and LinearityTest) and the rates among them.
    int Tests;
    std::set<int> Rates;
    // The value the adjustment wrote that the fault raises, read from its result file.
    std::function<double(const QString& AAdjustment)> Factor;
    // Whether the raised factor serves a test of the check, and how many it serves.
    std::function<bool(const TE2ERateTest& ATest)> Fault;
    int Faults;
    // The plan's other tests by element name and count, each passing in both checks.
    std::vector<std::pair<const char*, int>> Others = {};
    // The groups its adjustment keeps of those the dialog ticks (empty: all of them): the
    // analog inputs alone where the check reads nothing else.
    QStringList AdjustedGroups = {QStringLiteral("Analog IN")};
};

class E2EUsbRackSpecialCheckRoad : public E2EUsbRackOperator, public ::testing::WithParamInterface<TE2ESpecialCheckKind> {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {GetParam().Type}; }
};

// The full scale of a test's range by its name ("50V", "0.5V").
double E2ERangeVolts(const QString& ARange)
{
    QString volts = ARange;
    volts.chop(1);
    return volts.toDouble();
}

// The gain a test's points show, those at the ends of a sweep over the whole range left out.
double E2ERateTestGain(const TE2ERateTest& ATest)
{
    const double range = E2ERangeVolts(ATest.Range);
    std::vector<std::pair<double, double>> inside;
    for (const auto& point : ATest.Points)
        if (std::fabs(point.first) < 0.99 * range)
            inside.push_back(point);
    return E2EPointsGain(inside);
}

TEST_P(E2EUsbRackSpecialCheckRoad, AfterTheAdjustmentItPassesEveryRateAndARaisedFactorFailsExactlyItsTests)
{
    // Every point waits for the calibrator to settle: long sleeps pass at once.
    FClock->SetQuickWaits(true);
    const TE2ESpecialCheckKind& kind = GetParam();
    const QStringList motherboard = {QStringLiteral("ORBEN-CDA")};
    QString check;
    QString faultCheck;
    QElapsedTimer timer;
    timer.start();
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 0, motherboard, {}, kind.AdjustedGroups);
        const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
        ASSERT_EQ(adjustments.size(), 1);
        EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));

        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        EXPECT_EQ(AForm.CalOptions().SpecialCheck(), core::scGainOverSamplerate);
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
        check = NewModuleFile(QStringLiteral("Report_*.xml"), {});

        ASSERT_NE(RaiseModuleEepromValue(0, kind.Factor(adjustments[0]), 1.01F), 0);
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
        faultCheck = NewModuleFile(QStringLiteral("Report_*.xml"), {check});
    });
    std::printf("%s special check road: %lld ms\n", kind.Name, static_cast<long long>(timer.elapsed()));
    ASSERT_FALSE(check.isEmpty() || faultCheck.isEmpty());
    EXPECT_EQ(Dialogs().filter(QStringLiteral("Special check is enabled. Want to continue?")).size(), 2)
        << Dialogs().join(QStringLiteral(" | ")).toStdString();

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    int faults = 0;
    for (const QString& file : {check, faultCheck}) {
        SCOPED_TRACE(file.toStdString());
        const bool raised = file == faultCheck;
        const std::vector<TE2ERateTest> tests = E2ERateTests(file);
        EXPECT_EQ(int(tests.size()), kind.Tests);
        std::set<int> rates;
        for (const TE2ERateTest& test : tests) {
            SCOPED_TRACE(QStringLiteral("%1 channel %2 %3 at %4 S/s")
                             .arg(test.Kind)
                             .arg(test.Channel)
                             .arg(test.Range)
                             .arg(test.SampleRate)
                             .toStdString());
            rates.insert(test.SampleRate);
            const bool fault = raised && kind.Fault(test);
            faults += fault ? 1 : 0;
            EXPECT_EQ(test.Pass, !fault);
            ASSERT_GE(test.Points.size(), 3u);
            EXPECT_NEAR(E2ERateTestGain(test), fault ? 1.01 : 1.0, 1e-3);
        }
        EXPECT_EQ(rates, kind.Rates);
        for (const auto& [element, count] : kind.Others)
            EXPECT_EQ(E2EElementCount(file, element), count) << element;
    }
    EXPECT_EQ(faults, kind.Faults);
    EXPECT_TRUE(FileBytes(faultCheck).contains("<CalibrationPass>False</CalibrationPass>"));
    for (const QString& file : {check, faultCheck})
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(file).fileName())) << file.toStdString();
}

std::string E2ESpecialCheckKindName(const ::testing::TestParamInfo<TE2ESpecialCheckKind>& AInfo)
{
    return std::string(AInfo.param.Name);
}

// The high-density voltage module: its 100 V range on both channels at 38 rates from 100 S/s to
// 200 kS/s, each channel through the one pair it keeps for the range; the second channel's raised
// fails that channel's 38 tests.
INSTANTIATE_TEST_SUITE_P(
    Kinds, E2EUsbRackSpecialCheckRoad,
    ::testing::Values(TE2ESpecialCheckKind{"HighDensityVoltage", platform::station::StationHighDensityVoltageType, 2 * 38,
                                           E2ESpecialCheckRates(),
                                           [](const QString& AAdjustment) {
                                               const std::map<std::pair<int, int>, double> factors =
                                                   E2EChannelFactors(AAdjustment, 100);
                                               EXPECT_EQ(factors.count({2, 0}), 1u);
                                               return factors.count({2, 0}) == 1 ? factors.at({2, 0}) : 0.0;
                                           },
                                           [](const TE2ERateTest& ATest) { return ATest.Channel == 2; }, 38}),
    E2ESpecialCheckKindName);

// The strain-gauge module: linearity sweeps of 41 points over every range on both paths at the
// five rates of its plans; the main path's 10 V factor raised fails that range's five sweeps, and
// the same range's second path (0.5 V), which reads through a pair of its own, passes. Its 3280
// readings twice take some 40 s of CPU under the sanitizers alone and five minutes of wall time
// beside the suite's other tests on two cores, beyond what the suite can spend: run it with
// --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_OnDemand, E2EUsbRackSpecialCheckRoad,
    ::testing::Values(TE2ESpecialCheckKind{"StrainGauge", 4, 5 * 2 * 4, {2000, 10000, 50000, 100000, 200000},
                                           [](const QString& AAdjustment) {
                                               const std::map<int, double> factors = E2EAdjustmentFactors(AAdjustment, false);
                                               EXPECT_EQ(factors.count(1), 1u);
                                               return factors.count(1) == 1 ? factors.at(1) : 0.0;
                                           },
                                           [](const TE2ERateTest& ATest) { return ATest.Range == QLatin1String("10V"); },
                                           5},
                      // The universal module: sweeps of 41 points over its four ranges on both
                      // paths (the second's ranges a twentieth of the main's) at the five rates of
                      // its plan, then in steps of 0.5 its excitation voltage from 0.5 V to 20 V
                      // (each with the module's own read-back), its excitation current from 0.5 mA
                      // to 60 mA and its IEPE current from 2 mA to 20 mA: the adjustment with every
                      // group the dialog ticks. The main path's 1 V factor raised fails that
                      // range's five sweeps alone. Some 50 s of CPU under the sanitizers.
                      TE2ESpecialCheckKind{"Universal", 42, 5 * 2 * 4, {2000, 10000, 50000, 100000, 200000},
                                           [](const QString& AAdjustment) {
                                               const std::map<int, double> factors = E2EAdjustmentFactors(AAdjustment, false);
                                               EXPECT_EQ(factors.count(2), 1u);
                                               return factors.count(2) == 1 ? factors.at(2) : 0.0;
                                           },
                                           [](const TE2ERateTest& ATest) { return ATest.Range == QLatin1String("1V"); },
                                           5, {{"ExcVoltage", 40}, {"InternalCheck", 40}, {"ExcCurrent", 120}, {"IEPECurrent", 37}}, {}}),
    E2ESpecialCheckKindName);

} // namespace
} // namespace velmora::e2etests
