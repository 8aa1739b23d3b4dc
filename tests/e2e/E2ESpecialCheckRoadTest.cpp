// The gain-over-sample-rate check of the station's modules that no other road takes through it,
// chosen in the settings' "Special test" list and started from the main window after the
// adjustment with the dialog's defaults: the first EtherCAT family's single-channel voltage,
// high-voltage and strain-gauge modules, its 8-channel IEPE, 6-channel strain-gauge and RTD
// modules, and the rack's 8-channel voltage, 4-channel high-voltage, 8-channel IEPE, 8-channel
// bridge, thermocouple, RTD and low-current modules, its 16-channel voltage and 6-channel
// strain-gauge modules and its voltage module with the excitation option, each on a rack of its
// own; the rack's RTD module with three resistance ranges and both families' fast RTD and fast
// thermocouple modules, station options each on a rack of its own; the X-series device's
// universal modules, its strain-gauge module and its voltage module with excitation, each alone
// in the rack; the OrbenVOV's high-voltage, IEPE and universal modules.
// Before the check one factor is raised in the module's own memory (a fast sample-rate
// correction where the module keeps one, else the gain of one range or one table, of one
// sample-rate group where the module keeps a pair per group): every test
// the run holds is there, and exactly the tests read through the raised factor fail (the
// thermocouple and RTD modules' temperature and resistance sweeps left out). Each road
// spends more CPU than the suite can (some 15 s to 4.5 minutes under the sanitizers: the
// adjustment, then sweeps of every range at every rate); run them with
// --gtest_also_run_disabled_tests.
#include "e2e/E2EOrbenVovSensorRoad.h"
#include "e2e/E2EPelmirRackRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "network/records/CalibrationRecordClasses.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/ethercat/SimulatedRtdModule.h"

#include <QBuffer>
#include <QListWidget>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace velmora::e2etests {
namespace {

constexpr char E2ESpecialPrompt[] = "Special check is enabled. Want to continue?";

// The tests of a special check's result file against its plan: AExpected tests, each passing
// unless AFault names it. Returns how many failed.
int E2ESpecialExpectRateTests(const std::vector<TE2ERateTest>& ATests, std::size_t AExpected,
                    const std::function<bool(const TE2ERateTest&)>& AFault)
{
    EXPECT_EQ(ATests.size(), AExpected);
    int failed = 0;
    for (const TE2ERateTest& test : ATests) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 %3 %4 S/s")
                         .arg(test.Channel)
                         .arg(test.Kind, test.Range)
                         .arg(test.SampleRate)
                         .toStdString());
        EXPECT_EQ(test.Pass, !AFault(test));
        failed += test.Pass ? 0 : 1;
    }
    return failed;
}

// The report files of ANow not in ABefore.
QStringList E2ENewFiles(const QStringList& ANow, const QStringList& ABefore)
{
    QStringList added;
    for (const QString& file : ANow)
        if (!ABefore.contains(file))
            added << file;
    return added;
}

// ---- the first EtherCAT family's modules, each on a rack of its own

struct TE2ESingleSpecial {
    TE2ERackModule Module;
    std::uint32_t Option;
    int ErpId;
    // The plan's rates and, per rate and range, its tests (the 98 % point and the sweep, or the
    // sweep alone).
    std::vector<int> Rates;
    int TestsPerRange;
    // The range whose gain is raised, and on a module of more channels the channel (from 0).
    int RaisedRange;
    int RaisedChannel = 0;
    // A module that keeps a pair per range and sample-rate group: the group whose gain is raised,
    // and the planned rates that group serves, the only ones read through it (empty: the module
    // keeps one pair per range for every rate).
    int RaisedRateGroup = 0;
    std::vector<int> RaisedRates = {};
    // How long a run's preview may stay open (s).
    int PreviewSeconds = E2ERackPreviewSeconds;
    // The groups the check leaves out.
    QStringList LeftOut = {QStringLiteral("Noise floor")};
    // A row's name among its table's.
    const char* Name = "";
};

// The voltage module: four ranges at 100, 1000 and 40000 S/s, the 98 % point and a sweep of 21
// points each (its noise floors left out).
const TE2ESingleSpecial E2ESpecialLv1 = {
    .Module = {.Entry = "TAVREN-1xLV (D80000161)", .Serial = "D80000161", .Slave = 1, .Channels = 1,
               .Ranges = {50, 10, 1, 0.1}, .RangeCount = 4, .RangeScales = {-1 / 1.22, -1 / 1.69, -1 / 1.14, -1 / 1.14},
               .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenLV1DeviceId, .ErpId = 66,
    .Rates = {100, 1000, 40000}, .TestsPerRange = 2, .RaisedRange = 1};
// The high-voltage module: its 1000 V range at 100, 1000 and 40000 S/s, a sweep each.
const TE2ESingleSpecial E2ESpecialHv1 = {
    .Module = {.Entry = "TAVREN-1xHV (D80000152)", .Serial = "D80000152", .Slave = 1, .Channels = 1, .Ranges = {1000},
               .RangeCount = 1, .Scale = 1.0, .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenHV1DeviceId, .ErpId = 67,
    .Rates = {100, 1000, 40000}, .TestsPerRange = 1, .RaisedRange = 0};
// The 8-channel IEPE module: four ranges of every channel at 100, 1000 and 20000 S/s, the 98 %
// point and a sweep of 21 points each (its noise floors left out); channel 6's gain of its 1 V
// range raised.
const TE2ESingleSpecial E2ESpecialAcc8 = {
    .Module = {.Entry = "TAVREN-8xACC (D80000108)", .Serial = "D80000108", .Slave = 1, .Channels = 8,
               .Ranges = {10, 5, 1, 0.2}, .RangeCount = 4, .RangeScales = {1 / 1.23, 1 / 1.23, 1 / 1.175, 1 / 1.21},
               .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenIEPEDeviceId, .ErpId = 64,
    .Rates = {100, 1000, 20000}, .TestsPerRange = 2, .RaisedRange = 2, .RaisedChannel = 5};

class E2ESpecialSingleRoad : public E2EPelmirOneModuleRackRoad {
protected:
    virtual const TE2ESingleSpecial& Special() const = 0;
    const TE2ERackModule& RackModule() const override { return Special().Module; }
    std::uint32_t RackModuleOption() const override { return Special().Option; }
    int RackModuleErpId() const override { return Special().ErpId; }

    // The gain-over-sample-rate check of the module, the row's groups left out: its result file.
    QString SpecialCheck(app::TMainForm& AForm)
    {
        const QStringList before = ModuleChecks();
        FPlatform.Answer = core::mrYes;
        EXPECT_NO_FATAL_FAILURE(SelectModule(AForm, RackModule()));
        Start(AForm, 1, Special().LeftOut, nullptr, Special().PreviewSeconds);
        const QStringList added = E2ENewFiles(ModuleChecks(), before);
        EXPECT_EQ(added.size(), 1) << added.join(QLatin1Char(' ')).toStdString();
        return added.size() == 1 ? added[0] : QString();
    }

    // The module's gain of channel AChannel's range ARange (of sample-rate group AGroup where it
    // keeps a pair per group) raised 1 % in its dictionary, where its layout keeps that gain (as
    // gain - 1 on a thermocouple module: raised in the gain it applies).
    void RaiseGain(int AChannel, int ARange, int AGroup)
    {
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(RackModule()), layout));
        ASSERT_LT(AGroup, platform::station::SimulatedRateGroups(layout));
        const auto index = static_cast<std::uint16_t>(0x8040 + AChannel);
        const std::uint8_t sub = platform::station::SimulatedGainSub(layout, ARange, AGroup);
        platform::station::TSimulatedCoeEntry entry = Slave(RackModule()).Dictionary()[index].Entries[sub];
        ASSERT_EQ(entry.Value.size(), 4);
        float gain = 0;
        std::memcpy(&gain, entry.Value.constData(), 4);
        EXPECT_NE(gain, layout.GainsAsDeviations ? 0.0f : 1.0f) << "the adjustment wrote the gain";
        gain = layout.GainsAsDeviations ? (1 + gain) * 1.01f - 1 : gain * 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(RackModule()).SetEntry(index, sub, entry);
    }

    // The adjustment with the dialog's defaults; a special check with every range as adjusted
    // (where the raised range would leave none to pass) and one with a range's gain raised.
    void Run()
    {
        const TE2ESingleSpecial& special = Special();
        const bool alone = special.Module.RangeCount == 1;
        QString passing;
        QString raised;
        RunProgram([&](app::TMainForm& AForm) {
            ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, RackModule()));
            Start(AForm, 0, {}, nullptr, special.PreviewSeconds);
            AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
            ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
            EXPECT_EQ(AForm.CalOptions().SpecialCheck(), core::scGainOverSamplerate);
            if (alone)
                passing = SpecialCheck(AForm);
            ASSERT_NO_FATAL_FAILURE(RaiseGain(special.RaisedChannel, special.RaisedRange, special.RaisedRateGroup));
            raised = SpecialCheck(AForm);
        });
        EXPECT_EQ(Dialogs().filter(QString::fromLatin1(E2ESpecialPrompt)).size(), alone ? 2 : 1)
            << Dialogs().join(QStringLiteral(" | ")).toStdString();
        const std::size_t planned =
            special.Rates.size() * std::size_t(special.Module.Channels * special.Module.RangeCount * special.TestsPerRange);
        const auto atPlannedRate = [&](const TE2ERateTest& ATest) {
            return std::find(special.Rates.begin(), special.Rates.end(), ATest.SampleRate) != special.Rates.end();
        };
        if (alone) {
            ASSERT_FALSE(passing.isEmpty());
            const std::vector<TE2ERateTest> tests = E2ERateTests(passing);
            EXPECT_EQ(E2ESpecialExpectRateTests(tests, planned, [](const TE2ERateTest&) { return false; }), 0);
            for (const TE2ERateTest& test : tests)
                EXPECT_TRUE(atPlannedRate(test)) << test.SampleRate;
        }
        // Exactly the raised channel's range fails, at each rate (each rate of the raised group where
        // the module keeps a pair per group); neither result goes to the ERP.
        ASSERT_FALSE(raised.isEmpty());
        const std::vector<TE2ERateTest> tests = E2ERateTests(raised);
        const std::vector<int>& failingRates = special.RaisedRates.empty() ? special.Rates : special.RaisedRates;
        const auto raisedRange = [&](const TE2ERateTest& ATest) {
            return ATest.RangeIndex == special.RaisedRange
                   && (special.Module.Channels == 1 || ATest.Channel == special.RaisedChannel + 1)
                   && std::find(failingRates.begin(), failingRates.end(), ATest.SampleRate) != failingRates.end();
        };
        EXPECT_EQ(E2ESpecialExpectRateTests(tests, planned, raisedRange), int(failingRates.size()) * special.TestsPerRange);
        for (const TE2ERateTest& test : tests)
            EXPECT_TRUE(atPlannedRate(test)) << test.SampleRate;
        for (const QString& file : {passing, raised})
            if (!file.isEmpty()) {
                EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(file).fileName())) << file.toStdString();
            }
    }
};

class E2ESpecialLv1Road : public E2ESpecialSingleRoad {
protected:
    const TE2ESingleSpecial& Special() const override { return E2ESpecialLv1; }
};

class E2ESpecialHv1Road : public E2ESpecialSingleRoad {
protected:
    const TE2ESingleSpecial& Special() const override { return E2ESpecialHv1; }
};

class E2ESpecialAcc8Road : public E2ESpecialSingleRoad {
protected:
    const TE2ESingleSpecial& Special() const override { return E2ESpecialAcc8; }
};

TEST_F(E2ESpecialLv1Road, DISABLED_TheSingleChannelVoltageModulesCheckPassesEveryRateAndARaisedRangeFailsExactlyItsTests) { Run(); }

TEST_F(E2ESpecialHv1Road, DISABLED_TheHighVoltageModulesCheckPassesEveryRateAndARaisedGainFailsEachOfThem) { Run(); }

TEST_F(E2ESpecialAcc8Road, DISABLED_TheEightChannelIepeModulesCheckPassesEveryRateAndARaisedRangeFailsExactlyItsTests) { Run(); }

// The first family's strain-gauge modules and the rack's modules, one row each: the module's
// tests at each of its rates on every channel and range.
// The single-channel strain-gauge module: four ranges at 100, 1000 and 40000 S/s, the 98 % point
// and a sweep of 21 points each; its 10 V range's gain raised.
const TE2ESingleSpecial E2ESpecialStg1 = {
    .Module = {.Entry = "TAVREN-1xSTG (D80000109)", .Serial = "D80000109", .Slave = 1, .Channels = 1,
               .Ranges = {50, 10, 1, 0.1}, .RangeCount = 4, .Defaults = true, .LowPassTests = 1},
    .Option = 158, .ErpId = 68, .Rates = {100, 1000, 40000}, .TestsPerRange = 2, .RaisedRange = 1,
    .Name = "TavrenStg1"};
// The 6-channel strain-gauge module: four ranges at 100 and 20000 S/s, the 98 % point and a sweep
// of 21 points each; channel 4's gain of its 1 V range raised.
const TE2ESingleSpecial E2ESpecialStg6 = {
    .Module = {.Entry = "TAVREN-6xSTG (D80000112)", .Serial = "D80000112", .Slave = 1, .Channels = 6,
               .Ranges = {10, 1, 0.1, 0.01}, .RangeCount = 4, .RangeScales = {1 / 1.22, 1 / 1.22, 1 / 1.14, 1 / 1.14},
               .Bridges = true, .Defaults = true, .LowPassTests = 2},
    .Option = 104, .ErpId = 47, .Rates = {100, 20000}, .TestsPerRange = 2, .RaisedRange = 1, .RaisedChannel = 3,
    .Name = "TavrenStg6"};
// The rack's 8-channel voltage module: two ranges at 100, 1000 and 20000 S/s, the 98 % point and
// a sweep each; channel 6's gain of its 10 V range raised (a pair kept apart from its 100 V
// range's).
const TE2ESingleSpecial E2ESpecialRackLv8 = {
    .Module = {.Entry = "PELMIRr-8xLV (E90000105)", .Serial = "E90000105", .Slave = 1, .Channels = 8,
               .Ranges = {100, 10}, .RangeCount = 2, .Scale = -1.0 / 1.7, .Defaults = true, .LowPassTests = 1},
    .Option = 249, .ErpId = 69, .Rates = {100, 1000, 20000}, .TestsPerRange = 2, .RaisedRange = 1, .RaisedChannel = 5,
    .Name = "RackLv8"};
// The rack's high-voltage module: four ranges at 100, 1000 and 40000 S/s, a sweep each, none
// beyond the calibrator's 1000 V; channel 3's gain of its 400 V range raised.
const TE2ESingleSpecial E2ESpecialRackHv4 = {
    .Module = {.Entry = "PELMIRr-4xHV (E80000106)", .Serial = "E80000106", .Slave = 1, .Channels = 4,
               .Ranges = {2000, 1000, 400, 200}, .RangeCount = 4, .Defaults = true, .LowPassTests = 3, .CmrTests = 3},
    .Option = 240, .ErpId = 70, .Rates = {100, 1000, 40000}, .TestsPerRange = 1, .RaisedRange = 2, .RaisedChannel = 2,
    .Name = "RackHv4"};
// The rack's IEPE module: four ranges at 100, 1000 and 40000 S/s, the 98 % point and a sweep of 21
// points each; channel 2's gain of its 5 V range raised.
const TE2ESingleSpecial E2ESpecialRackAcc8 = {
    .Module = {.Entry = "PELMIRr-8xACC (E60000107)", .Serial = "E60000107", .Slave = 1, .Channels = 8,
               .Ranges = {10, 5, 1, 0.2}, .RangeCount = 4, .Defaults = true, .LowPassTests = 2, .CmrTests = 3},
    .Option = 241, .ErpId = 71, .Rates = {100, 1000, 40000}, .TestsPerRange = 2, .RaisedRange = 1, .RaisedChannel = 1,
    .Name = "RackAcc8"};
// The rack's bridge module: three ranges at 100, 1000 and 20000 S/s, a sweep of 201 points each
// (its check takes some 25 minutes and 4 minutes of CPU: the samples of 14472 readings come in
// real time); channel 5's gain of its 0.1 V range raised.
const TE2ESingleSpecial E2ESpecialRackStgs8 = {
    .Module = {.Entry = "PELMIRr-8xSTGS (EC0000244)", .Serial = "EC0000244", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1, 0.02}, .RangeCount = 3, .Defaults = true, .LowPassTests = 1, .CmrTests = 4},
    .Option = 244, .ErpId = 44, .Rates = {100, 1000, 20000}, .TestsPerRange = 1, .RaisedRange = 1, .RaisedChannel = 4,
    .PreviewSeconds = 2700, .Name = "RackStgs8"};

// The rack's 8-channel voltage module with its excitation option: two ranges at 100, 1000 and
// 20000 S/s, a sweep of 21 points each; channel 4's gain of its 5 V range raised (its offsets kept
// in output units, after the gain).
const TE2ESingleSpecial E2ESpecialRackLve8 = {
    .Module = {.Entry = "PELMIRr-8xLVe (EE0000239)", .Serial = "EE0000239", .Slave = 1, .Channels = 8,
               .Ranges = {100, 5}, .RangeCount = 2, .Defaults = true, .LowPassTests = 2, .CmrTests = 4,
               .OffsetsAfterGain = true},
    .Option = 239, .ErpId = 49, .Rates = {100, 1000, 20000}, .TestsPerRange = 1, .RaisedRange = 1, .RaisedChannel = 3,
    .Name = "RackLve8"};
// The rack's low-current module: its 20 mA and 2 mA ranges at 100, 1000 and 20000 S/s, a sweep of
// 41 points through the internal shunt each (its check takes some 19 minutes and 3 minutes of
// CPU: the 1968 points are read one channel after the other from samples that come in real
// time); channel 7's gain of its 20 mA range raised.
const TE2ESingleSpecial E2ESpecialRackLa8 = {
    .Module = {.Entry = "PELMIRr-8xLA (E90000249)", .Serial = "E90000249", .Slave = 1, .Channels = 8,
               .Ranges = {20, 2}, .RangeCount = 2, .Scale = -1.0 / 0.72, .Defaults = true, .LowPassTests = 1,
               .GainName = "CurrentGain", .OffsetName = "CurrentOffset"},
    .Option = platform::station::StationRackLowCurrentOption, .ErpId = 55, .Rates = {100, 1000, 20000},
    .TestsPerRange = 1, .RaisedRange = 0, .RaisedChannel = 6, .PreviewSeconds = 2700, .Name = "RackLa8"};

// The thermocouple and RTD modules read their inputs at 10 to 100 S/s, the samples of every point
// coming in real time, and their plans' temperature and resistance sweeps are read one point
// after the other: their checks leave those sweeps out (the rack's thermocouple module's type T
// sweeps alone hold 14424 points, a degree apart from -200 to 400 degrees C on every channel at
// every rate). The rack's thermocouple module: its 1 V and 0.1 V ranges at 10, 50 and 100 S/s on
// the calibrator's thermocouple connector, a sweep of 21 points each; channel 6's 1 V gain raised
// (kept as gain - 1).
const TE2ESingleSpecial E2ESpecialRackTh8 = {
    .Module = {.Entry = "PELMIRr-8xTH (ED0000253)", .Serial = "ED0000253", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = 253, .ErpId = 53, .Rates = {10, 50, 100}, .TestsPerRange = 1, .RaisedRange = 0, .RaisedChannel = 5,
    .PreviewSeconds = 2700, .LeftOut = {QStringLiteral("Temperature")}, .Name = "RackTh8"};
// The RTD modules: their 1 V and 0.1 V ranges at each rate, the 98 % point and a sweep of 41
// points each; channel 3's 0.1 V gain raised. The rack's module at 10, 50 and 100 S/s with the
// station's 5502 calibrator, the first family's at 10, 40 and 100 S/s.
const TE2ESingleSpecial E2ESpecialRackRtd8 = {
    .Module = {.Entry = "PELMIRr-8xRTD (ED0000254)", .Serial = "ED0000254", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = 254, .ErpId = 54, .Rates = {10, 50, 100}, .TestsPerRange = 2, .RaisedRange = 1, .RaisedChannel = 2,
    .PreviewSeconds = 2700,
    .LeftOut = {QStringLiteral("Noise floor"), QStringLiteral("Temperature"), QStringLiteral("Resistance")},
    .Name = "RackRtd8"};
const TE2ESingleSpecial E2ESpecialTavrenRtd8 = {
    .Module = {.Entry = "TAVRENi-8xRTD (D80000106)", .Serial = "D80000106", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = 106, .ErpId = 46, .Rates = {10, 40, 100}, .TestsPerRange = 2, .RaisedRange = 1, .RaisedChannel = 2,
    .PreviewSeconds = 2700, .Name = "TavrenRtd8"};
// The rack's 16-channel voltage module: its 200 V and 10 V ranges at 100, 1000 and 20000 S/s, a
// sweep of 41 points each and no other test; channels 9 to 16 share the board's channels with 1 to
// 8 (the operator connects each half in turn); channel 10's gain of its 10 V range raised.
const TE2ESingleSpecial E2ESpecialRackLv16 = {
    .Module = {.Entry = "PELMIRr-16xLV (EE0000248)", .Serial = "EE0000248", .Slave = 1, .Channels = 16,
               .Ranges = {200, 10}, .RangeCount = 2, .Defaults = true, .LowPassTests = 1, .CmrTests = 4},
    .Option = 248, .ErpId = 48, .Rates = {100, 1000, 20000}, .TestsPerRange = 1, .RaisedRange = 1, .RaisedChannel = 9,
    .PreviewSeconds = 2700, .Name = "RackLv16"};
// The rack's 6-channel strain-gauge module (without the 3 V range): four ranges at 100 and 20000
// S/s, the 98 % point and a sweep of 41 points each (its noise floors left out); channel 5's gain
// of its 10 V range raised.
const TE2ESingleSpecial E2ESpecialRackStg6 = {
    .Module = {.Entry = "PELMIRr-6xSTG (EC0000252)", .Serial = "EC0000252", .Slave = 1, .Channels = 6,
               .Ranges = {50, 10, 1, 0.1}, .RangeCount = 4, .RangeScales = {1 / 1.22, 1 / 1.22, 1 / 1.14, 1 / 1.14}},
    .Option = platform::station::StationRackStrainGaugeDeviceId, .ErpId = 52, .Rates = {100, 20000},
    .TestsPerRange = 2, .RaisedRange = 1, .RaisedChannel = 4, .PreviewSeconds = 2700, .Name = "RackStg6"};

class E2ESpecialModuleRoad : public E2ESpecialSingleRoad, public ::testing::WithParamInterface<const TE2ESingleSpecial*> {
protected:
    const TE2ESingleSpecial& Special() const override { return *GetParam(); }
};

TEST_P(E2ESpecialModuleRoad, ItsCheckHoldsEveryPlannedTestAndARaisedRangeFailsExactlyItsTests) { Run(); }

std::string E2ESpecialModuleName(const ::testing::TestParamInfo<const TE2ESingleSpecial*>& AInfo)
{
    return AInfo.param->Name;
}

INSTANTIATE_TEST_SUITE_P(DISABLED_OnDemand, E2ESpecialModuleRoad,
                         ::testing::Values(&E2ESpecialStg1, &E2ESpecialStg6, &E2ESpecialRackLv8, &E2ESpecialRackHv4,
                                           &E2ESpecialRackAcc8, &E2ESpecialRackStgs8, &E2ESpecialRackLve8,
                                           &E2ESpecialRackLa8, &E2ESpecialRackTh8, &E2ESpecialRackRtd8,
                                           &E2ESpecialTavrenRtd8, &E2ESpecialRackLv16, &E2ESpecialRackStg6),
                         E2ESpecialModuleName);

// The fast thermocouple modules of both families: their 1 V and 0.1 V ranges at 10, 100, 1000 and
// 10000 S/s on the calibrator's thermocouple connector, a sweep each (41 points on the rack's, 21
// on the first family's), their type T sweeps left out as the 8xTH's. They keep a gain for each
// channel, range and sample-rate group (up to 80, 200 and 2000 S/s, then above), one rate of the
// plan in each: the raised gain fails its range at that group's rate alone. The rack's module with
// channel 6's 1 V gain of the 1000 S/s group raised, the first family's with channel 3's 0.1 V
// gain of the 10 S/s group.
const TE2ESingleSpecial E2ESpecialRackThHs8 = {
    .Module = {.Entry = "PELMIRir-8xTH-HS (ED0000243)", .Serial = "ED0000243", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = 243, .ErpId = 56, .Rates = {10, 100, 1000, 10000},
    .TestsPerRange = 1, .RaisedRange = 0, .RaisedChannel = 5, .RaisedRateGroup = 2, .RaisedRates = {1000}, .PreviewSeconds = 2700,
    .LeftOut = {QStringLiteral("Temperature")}, .Name = "RackThHs8"};
const TE2ESingleSpecial E2ESpecialTavrenThHs8 = {
    .Module = {.Entry = "TAVRENi-8xTH-HS (D80000120)", .Serial = "D80000120", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = 112, .ErpId = 57, .Rates = {10, 100, 1000, 10000},
    .TestsPerRange = 1, .RaisedRange = 1, .RaisedChannel = 2, .RaisedRateGroup = 0, .RaisedRates = {10}, .PreviewSeconds = 2700,
    .LeftOut = {QStringLiteral("Temperature")}, .Name = "TavrenThHs8"};

INSTANTIATE_TEST_SUITE_P(DISABLED_OnDemandThermocoupleOptions, E2ESpecialModuleRoad,
                         ::testing::Values(&E2ESpecialRackThHs8, &E2ESpecialTavrenThHs8), E2ESpecialModuleName);

// The rack's RTD module with three resistance ranges and an alternating excitation (RTDp) and
// both families' fast RTD modules (RTD-HS), station options each on a rack of their own, as the
// RTD rows above: their temperature and resistance sweeps left out. RTDp: its 1 V and 0.1 V
// ranges at 10, 20, 40, 50 and 100 S/s, the 98 % point and a sweep of 21 points each (its noise
// floors left out, and its 240 resistance sweeps of 21 points, direct and alternating, read one
// channel after the other); channel 5's 1 V gain raised.
const TE2ESingleSpecial E2ESpecialRackRtdp = {
    .Module = {.Entry = "PELMIRr-8xRTDp (ED0001254)", .Serial = "ED0001254", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = platform::station::StationRackRtdpOption, .ErpId = 56, .Rates = {10, 20, 40, 50, 100}, .TestsPerRange = 2,
    .RaisedRange = 0, .RaisedChannel = 4, .PreviewSeconds = 3600,
    .LeftOut = {QStringLiteral("Noise floor"), QStringLiteral("Resistance")}, .Name = "RackRtdp"};
// The fast RTD modules: their 1 V and 0.1 V ranges at 10, 100, 1000 and 10000 S/s, a sweep of 41
// points each (the plan holds no 98 % point and no noise floor; its PT100 and PT1000 sweeps of 91
// and 71 points and its resistance sweeps left out). They keep a pair per range and sample-rate
// group (up to 80, 200 and 2000 S/s and above), each of the four rates in a group of its own:
// the rack's module with channel 4's 1 V gain of the group up to 200 S/s raised (100 S/s fails),
// the first family's with channel 2's 0.1 V gain of the group above 2000 S/s (10000 S/s fails).
const TE2ESingleSpecial E2ESpecialPelmirRtdHs = {
    .Module = {.Entry = "PELMIRr-8xRTD-HS (ED0000242)", .Serial = "ED0000242", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = platform::station::StationPelmirFastRtdDeviceId, .ErpId = 57, .Rates = {10, 100, 1000, 10000},
    .TestsPerRange = 1, .RaisedRange = 0, .RaisedChannel = 3, .RaisedRateGroup = 1, .RaisedRates = {100},
    .PreviewSeconds = 3600, .LeftOut = {QStringLiteral("Temperature"), QStringLiteral("Resistance")},
    .Name = "PelmirRtdHs"};
const TE2ESingleSpecial E2ESpecialTavrenRtdHs = {
    .Module = {.Entry = "TAVREN-8xRTD-HS (D80000113)", .Serial = "D80000113", .Slave = 1, .Channels = 8,
               .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true},
    .Option = platform::station::StationTavrenFastRtdDeviceId, .ErpId = 58, .Rates = {10, 100, 1000, 10000},
    .TestsPerRange = 1, .RaisedRange = 1, .RaisedChannel = 1, .RaisedRateGroup = 3, .RaisedRates = {10000},
    .PreviewSeconds = 3600, .LeftOut = {QStringLiteral("Temperature"), QStringLiteral("Resistance")},
    .Name = "TavrenRtdHs"};

INSTANTIATE_TEST_SUITE_P(DISABLED_OnDemandRtdOptions, E2ESpecialModuleRoad,
                         ::testing::Values(&E2ESpecialRackRtdp, &E2ESpecialPelmirRtdHs, &E2ESpecialTavrenRtdHs),
                         E2ESpecialModuleName);

// ---- the X-series device's modules, each alone in the rack

// A module's special check reads every channel's sweeps at every rate, each point after the
// calibrator settled (the long sleeps pass at once); a run's preview may stay open (s):
constexpr int E2ESpecialXPreviewSeconds = 1800;

struct TE2ESpecialX {
    int ModuleType;
    const char* Serial;
    int Channels;
    int Ranges;
    std::vector<int> Rates;
    // The points of each sweep.
    std::size_t Points;
    // The channel (from 0) whose factor is raised: its fast sample-rate correction (above
    // FastAbove S/s), or where the module keeps none (FastAbove 0) the gain of range RaisedRange.
    int RaisedChannel;
    int FastAbove;
    int RaisedRange;
};

// Raises ASpecial's factor in ARecord: the fast correction 0.5 % where the module keeps one, else
// the gain of the range 1 %.
template <class TRecord>
void E2ESpecialRaiseX(TRecord& ARecord, const TE2ESpecialX& ASpecial)
{
    const int ch = ASpecial.RaisedChannel;
    if (ASpecial.FastAbove > 0) {
        if constexpr (requires { ARecord.GetAnalogInFastSRCorr(ch); }) {
            EXPECT_NE(ARecord.GetAnalogInFastSRCorr(ch), 1.0f) << "the adjustment wrote the correction";
            ARecord.SetAnalogInFastSRCorr(ch, ARecord.GetAnalogInFastSRCorr(ch) * 1.005f);
        } else {
            ADD_FAILURE() << "the record keeps no fast correction";
        }
        return;
    }
    velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn(ch, ASpecial.RaisedRange);
    raised.Gain *= 1.01f;
    ARecord.SetAnalogIn(ch, ASpecial.RaisedRange, raised);
}

class E2ESpecialXRoad : public E2EOperatorRoad {
protected:
    virtual const TE2ESpecialX& Special() const = 0;
    std::vector<int> StationNetworkRackModules() const override { return {Special().ModuleType}; }

    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     QStringLiteral(R"([{"id":22,"serial_number":"SYS0002047","is_in_warranty":true},)"
                                    R"({"id":23,"serial_number":"PLX0002047","is_in_warranty":true},)"
                                    R"({"id":24,"serial_number":"%1","is_in_warranty":true}])")
                         .arg(QString::fromLatin1(Special().Serial))
                         .toUtf8());
        for (const int id : {22, 23, 24})
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }

    // The laboratory calibrates without the sample rates of 2 MHz and above.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetHighSampleRateCalibrationEnabled(false);
    }

    void SelectRack(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*PelmirX \\(PLX0002047\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        ASSERT_NE(AForm.UUTController().SelectedUUT(), nullptr);
    }

    platform::station::network::TStationNetworkDevice& Rack() { return Station().NetworkRack()->Device(); }

    // The factor raised in the record the module keeps.
    void RaiseFactor()
    {
        const TE2ESpecialX& special = Special();
        std::unique_ptr<velmora::network::TRTDeviceCalibration> record = velmora::network::CreateCalibrationRecord(special.ModuleType);
        ASSERT_NE(record, nullptr);
        QBuffer in;
        in.setData(Rack().ModuleRecord(0));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && record->LoadFromStream(in));
        if (auto* uni = dynamic_cast<velmora::network::TPelmirXUNICalibrationBase*>(record.get()))
            E2ESpecialRaiseX(*uni, special);
        else if (auto* lve = dynamic_cast<velmora::network::TPelmirXLVE8TestModuleCalibration*>(record.get()))
            E2ESpecialRaiseX(*lve, special);
        else if (auto* stgs = dynamic_cast<velmora::network::TPelmirXSTGS8TestModuleCalibration*>(record.get()))
            E2ESpecialRaiseX(*stgs, special);
        else
            FAIL() << "no record of a module this road knows";
        record->RecalculateCRC();
        QBuffer out;
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && record->SaveToStream(out));
        Rack().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), out.data());
    }

    // The adjustment with the dialog's defaults, the factor raised, and the special check of the
    // analog inputs (the sweeps of the sensor supply and current left out).
    void Run()
    {
        const TE2ESpecialX& special = Special();
        FClock->SetQuickWaits(true);
        QString result;
        RunProgram([&](app::TMainForm& AForm) {
            ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
            Start(AForm, 0, {}, nullptr, E2ESpecialXPreviewSeconds);
            ASSERT_NO_FATAL_FAILURE(RaiseFactor());
            AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
            ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
            FPlatform.Answer = core::mrYes;
            ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
            AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
                QListWidget* groups = ADialog.TestGroupList();
                for (int i = 0; i < groups->count(); ++i)
                    groups->item(i)->setCheckState(groups->item(i)->text() == QLatin1String("Analog IN") ? Qt::Checked : Qt::Unchecked);
                ADialog.ButtonStartClick();
                return ADialog.result();
            };
            TE2EPreviewWatcher watcher(nullptr, E2ESpecialXPreviewSeconds);
            AForm.ButtonStartProcedureClick(1);
            EXPECT_EQ(watcher.Previews(), 1);
            EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
            const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
            ASSERT_EQ(results.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
            result = results[0];
        });
        ASSERT_FALSE(result.isEmpty());
        EXPECT_EQ(Dialogs().filter(QString::fromLatin1(E2ESpecialPrompt)).size(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(result).fileName()));
        // Every channel's sweep of every range at every rate.
        const std::vector<TE2ERateTest> tests = E2ERateTests(result);
        std::map<int, int> rates;
        for (const TE2ERateTest& test : tests) {
            ++rates[test.SampleRate];
            EXPECT_EQ(test.Points.size(), special.Points);
        }
        for (const int rate : special.Rates)
            EXPECT_EQ(rates[rate], special.Channels * special.Ranges) << rate << " S/s";
        const auto fault = [&](const TE2ERateTest& ATest) {
            if (ATest.Channel != special.RaisedChannel + 1)
                return false;
            return special.FastAbove > 0 ? ATest.SampleRate > special.FastAbove : ATest.RangeIndex == special.RaisedRange;
        };
        const int faults = special.FastAbove > 0 ? special.Ranges : int(special.Rates.size());
        EXPECT_EQ(E2ESpecialExpectRateTests(tests, special.Rates.size() * std::size_t(special.Channels * special.Ranges), fault), faults);
    }
};

// The 8-channel universal module: five ranges at 200000, 10000, 1000 and 100 S/s, sweeps of 101
// points; above 100 kS/s its converter runs its fast mode, read through channel 3's fast
// correction raised 0.5 %.
const TE2ESpecialX E2ESpecialUni8 = {208, "XUNI800917", 8, 5, {200000, 10000, 1000, 100}, 101, 2, 100000, 0};
// The 4-channel universal module: four ranges at 500000, 100000, 10000, 1000 and 100 S/s; no
// fast mode, so channel 2's gain of its 1 V range raised 1 %.
const TE2ESpecialX E2ESpecialUni4 = {211, "XUNI401018", 4, 4, {500000, 100000, 10000, 1000, 100}, 101, 1, 0, 2};
// The strain-gauge module: three ranges at 50000, 10000, 1000 and 100 S/s, sweeps of 401 points;
// no fast mode, so channel 6's gain of its second range raised 1 %.
const TE2ESpecialX E2ESpecialStgs8 = {206, "XSTG800816", 8, 3, {50000, 10000, 1000, 100}, 401, 5, 0, 1};
// The voltage module with excitation: two ranges at 200000, 10000, 1000 and 100 S/s, sweeps of
// 41 points; above 100 kS/s its fast mode, read through channel 5's fast correction raised 0.5 %.
const TE2ESpecialX E2ESpecialLve8 = {205, "XLVE800614", 8, 2, {200000, 10000, 1000, 100}, 41, 4, 100000, 0};

class E2ESpecialXUni8Road : public E2ESpecialXRoad {
protected:
    const TE2ESpecialX& Special() const override { return E2ESpecialUni8; }
};
class E2ESpecialXUni4Road : public E2ESpecialXRoad {
protected:
    const TE2ESpecialX& Special() const override { return E2ESpecialUni4; }
};
class E2ESpecialXLve8Road : public E2ESpecialXRoad {
protected:
    const TE2ESpecialX& Special() const override { return E2ESpecialLve8; }
};
class E2ESpecialXStgs8Road : public E2ESpecialXRoad {
protected:
    const TE2ESpecialX& Special() const override { return E2ESpecialStgs8; }
};

TEST_F(E2ESpecialXUni8Road, DISABLED_TheEightChannelUniversalModulesCheckPassesEveryRateAndARaisedFastCorrectionFailsItsFastRate) { Run(); }

TEST_F(E2ESpecialXUni4Road, DISABLED_TheFourChannelUniversalModulesCheckPassesEveryRateAndARaisedRangeFailsItAtEachRate) { Run(); }

TEST_F(E2ESpecialXLve8Road, DISABLED_TheVoltageModuleWithExcitationsCheckPassesEveryRateAndARaisedFastCorrectionFailsItsFastRate) { Run(); }

TEST_F(E2ESpecialXStgs8Road, DISABLED_TheStrainGaugeModulesCheckPassesEveryRateAndARaisedRangeFailsItAtEachRate) { Run(); }

// ---- the OrbenVOV's sensor modules

struct TE2ESpecialVov {
    std::vector<int> Modules;
    const char* Tag;
    // The plan's tests and the raised factor's.
    std::size_t Tests;
    std::function<void(QByteArray&)> Raise;
    std::function<bool(const TE2ERateTest&)> Fault;
    int Faults;
    // The group the plan's inputs are in.
    QString Group = QStringLiteral("Analog IN");
};

class E2ESpecialVovRoad : public E2EOrbenVovSensorRoad {
protected:
    virtual const TE2ESpecialVov& Special() const = 0;
    std::vector<int> StationNetworkDeviceModules() const override { return Special().Modules; }

    // The adjustment of the module in slot 0 with the dialog's defaults, the factor raised in its
    // record on the device, and its special check of its inputs' group.
    void Run()
    {
        const TE2ESpecialVov& special = Special();
        const QString tag = QString::fromLatin1(special.Tag);
        FClock->SetQuickWaits(true);
        QString result;
        RunProgram([&](app::TMainForm& AForm) {
            ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
            StartModule(AForm, 0, tag, {}, E2ESpecialXPreviewSeconds);
            QByteArray record = Device().ModuleRecord(0);
            ASSERT_NO_FATAL_FAILURE(special.Raise(record));
            Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), record);
            AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
            ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
            FPlatform.Answer = core::mrYes;
            ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
            StartModule(AForm, 1, tag, {special.Group}, E2ESpecialXPreviewSeconds);
            result = NewCheck(Checks(), {});
            ASSERT_FALSE(result.isEmpty()) << Checks().join(QLatin1Char(' ')).toStdString();
            EXPECT_FALSE(Passes(result));
        });
        ASSERT_FALSE(result.isEmpty());
        EXPECT_EQ(Dialogs().filter(QString::fromLatin1(E2ESpecialPrompt)).size(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(result).fileName()));
        EXPECT_EQ(E2ESpecialExpectRateTests(E2ERateTests(result), special.Tests, special.Fault), special.Faults);
    }
};

// A record of type TRecord loaded from ABytes, changed by AChange and saved back into it.
template <typename TRecord>
void E2ESpecialChangeRecord(QByteArray& ABytes, const std::function<void(TRecord&)>& AChange)
{
    TRecord record;
    QBuffer in;
    in.setData(ABytes);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && record.LoadFromStream(in));
    AChange(record);
    record.RecalculateCRC();
    QBuffer out;
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && record.SaveToStream(out));
    ABytes = out.data();
}

// The IEPE module: six ranges at 1 MS/s (the laboratory leaves out 15 MS/s), the 98 % point and
// a sweep of 41 points each; its 2 V range's gain raised 1 %.
const TE2ESpecialVov E2ESpecialVovAcc = {
    {39, 35}, "[ACC]", 6 * 2,
    [](QByteArray& ABytes) {
        E2ESpecialChangeRecord<velmora::network::TOrbenVovACCTestModuleCalibration>(ABytes, [](auto& ARecord) {
            velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn(2);
            raised.Gain *= 1.01f;
            ARecord.SetAnalogIn(2, raised);
        });
    },
    [](const TE2ERateTest& ATest) { return ATest.RangeIndex == 2; }, 2};

// The universal module: eleven ranges at 15 MS/s, 10 MS/s, 234375 S/s and 100 kS/s, a sweep
// with the filter out and one with it in. Its 20 V range's gain raised 1 % in the table of the
// 10 MHz clock with the filter in: the sweeps with the filter in at 10 MS/s and 100 kS/s.
const TE2ESpecialVov E2ESpecialVovUni = {
    {41, 35}, "[UNI]", 4 * 11 * 2,
    [](QByteArray& ABytes) {
        E2ESpecialChangeRecord<velmora::network::TOrbenVovUNITestModuleCalibration>(ABytes, [](auto& ARecord) {
            velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn(2, false, true);
            raised.Gain *= 1.01f;
            ARecord.SetAnalogIn(2, false, true, raised);
        });
    },
    [](const TE2ERateTest& ATest) {
        return ATest.RangeIndex == 2 && ATest.LPFilter > 0 && (ATest.SampleRate == 10000000 || ATest.SampleRate == 100000);
    },
    2};

// The high-voltage module: four ranges at 1 MS/s and 15 MS/s (its plan takes both whatever the
// settings allow), the 98 % point (1000 V at most) and a sweep of 41 points over the range (to
// 1000 V at most) each, its noise floors left out; its 400 V range's gain raised 1 %.
const TE2ESpecialVov E2ESpecialVovHv = {
    {36, 35}, "[HV]", 2 * 4 * 2,
    [](QByteArray& ABytes) {
        E2ESpecialChangeRecord<velmora::network::TOrbenVovHVTestModuleCalibration>(ABytes, [](auto& ARecord) {
            velmora::network::TSingleGainOffset raised = ARecord.GetAnalogIn(2);
            EXPECT_NE(raised.Gain, 1.0f) << "the adjustment wrote the gain";
            raised.Gain *= 1.01f;
            ARecord.SetAnalogIn(2, raised);
        });
    },
    [](const TE2ERateTest& ATest) { return ATest.RangeIndex == 2; }, 2 * 2, QStringLiteral("High voltage IN")};

class E2ESpecialVovHvRoad : public E2ESpecialVovRoad {
protected:
    const TE2ESpecialVov& Special() const override { return E2ESpecialVovHv; }
};
class E2ESpecialVovAccRoad : public E2ESpecialVovRoad {
protected:
    const TE2ESpecialVov& Special() const override { return E2ESpecialVovAcc; }
};
class E2ESpecialVovUniRoad : public E2ESpecialVovRoad {
protected:
    const TE2ESpecialVov& Special() const override { return E2ESpecialVovUni; }
};

TEST_F(E2ESpecialVovHvRoad, DISABLED_TheHighVoltageModulesCheckPassesBothRatesAndARaisedGainFailsExactlyItsRange) { Run(); }

TEST_F(E2ESpecialVovAccRoad, DISABLED_TheIepeModulesCheckPassesEveryRangeAndARaisedGainFailsExactlyItsRange) { Run(); }

TEST_F(E2ESpecialVovUniRoad, DISABLED_TheUniversalModulesCheckPassesEveryTableAndARaisedTableFailsExactlyItsRates) { Run(); }

} // namespace
} // namespace velmora::e2etests
