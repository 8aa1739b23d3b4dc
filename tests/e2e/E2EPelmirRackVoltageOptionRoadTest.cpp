// The rack's 16-channel voltage module and its 8-channel voltage module with the excitation option,
// each on a rack of its own behind the gate, driven from the main window: a check of the analog
// inputs before any adjustment, the adjustment with the dialog's defaults (the inputs' pairs, and
// for the excitation option each channel's output pair and the pairs of its two monitors, written
// into the module's dictionary), the check with the dialog's defaults that passes every group at
// the plan's counts, and one channel's gain of one range raised 1 % in the dictionary that fails
// exactly that channel and range.
#include "e2e/E2EPelmirRackRoad.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// The 16-channel voltage module's plan has analog inputs, noise floors, common-mode checks,
// low-pass filters and the retransmitted samples: the station models them all. Channels 9 to 16
// share the board's channels with 1 to 8.
const TE2ERackModule E2ERackLv16 = {.Entry = "PELMIRr-16xLV (EE0000248)", .Serial = "EE0000248", .Slave = 1,
                                    .Channels = 16, .Ranges = {200, 10}, .RangeCount = 2, .Defaults = true,
                                    .LowPassTests = 1, .CmrTests = 4};
// The 8-channel voltage module with its excitation option: analog inputs, noise floors,
// common-mode checks, a TEDS read, its excitation output and monitors, low-pass filters at two
// rates and the retransmitted samples. Its offsets are kept in output units.
const TE2ERackModule E2ERackLve8 = {.Entry = "PELMIRr-8xLVe (EE0000239)", .Serial = "EE0000239", .Slave = 1,
                                    .Channels = 8, .Ranges = {100, 5}, .RangeCount = 2, .Defaults = true,
                                    .LowPassTests = 2, .CmrTests = 4, .OffsetsAfterGain = true};

class E2EPelmirRackLv16Road : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackLv16; }
    std::uint32_t RackModuleOption() const override { return 248; }
    int RackModuleErpId() const override { return 48; }
};

class E2EPelmirRackLve8Road : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackLve8; }
    std::uint32_t RackModuleOption() const override { return 239; }
    int RackModuleErpId() const override { return 49; }
};

// Every channel, range and rate of a check of the analog inputs ("channel range rate"), the
// channel counted from 1.
QSet<QString> E2EEveryAITest(const TE2ERackModule& AModule, const QStringList& ARangeNames)
{
    QSet<QString> all;
    for (int ch = 1; ch <= AModule.Channels; ++ch)
        for (const QString& range : ARangeNames)
            for (const int rate : {100, 1000, 20000})
                all.insert(QStringLiteral("%1 %2 %3").arg(ch).arg(range).arg(rate));
    return all;
}

// Never adjusted, every channel's analog-input tests fail on both ranges at each of the check's
// three rates; the adjustment with the dialog's defaults writes pairs that undo every channel's
// and range's hidden errors; the check with the dialog's defaults passes every group at the plan's
// counts and dates the module; and with channel 10's gain of its 10 V range raised 1 % in the
// dictionary (channel 10 on the board's channel 2, beside channel 2) a check of the analog inputs
// fails exactly that range of that channel. The station makes the sixteen channels' samples in
// real time (some 0.3 of a core throughout its three minutes, 70 s of CPU under the sanitizers), and
// with seven copies on two cores the loop fell behind and lost samples: beyond what the suite can
// spend on two cores, so run it with --gtest_also_run_disabled_tests.
TEST_F(E2EPelmirRackLv16Road, DISABLED_TheSixteenChannelVoltageModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackLv16;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        xml = ModuleCheck();
        raised = CheckWithARaisedGain(AForm, module, 9, 1, raisedTests);
    });
    // Each of the four runs asks the operator to connect channels 1 to 8 and then 9 to 16 to the
    // board's eight channels; nothing else but the usual prompts.
    QList<QList<int>> connected;
    static const QRegularExpression named(QStringLiteral(R"re(Channel (\d+) \(16xLV\))re"));
    for (const QString& dialog : Dialogs()) {
        if (!dialog.startsWith(QStringLiteral("Connect channels:"))) {
            EXPECT_TRUE(dialog.startsWith(QStringLiteral("Please connect")) || dialog.startsWith(QStringLiteral("Device warranty")))
                << dialog.toStdString();
            continue;
        }
        QList<int> channels;
        for (auto match = named.globalMatch(dialog); match.hasNext();)
            channels << match.next().captured(1).toInt();
        connected << channels;
    }
    const QList<int> low{1, 2, 3, 4, 5, 6, 7, 8};
    const QList<int> high{9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(connected, (QList<QList<int>>{low, high, low, high, low, high, low, high}));
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(neverAdjusted, E2EEveryAITest(module, {QStringLiteral("200V"), QStringLiteral("10V")}));
    // The check with the dialog's defaults, per channel: both ranges at three rates, the 200 V
    // range's noise floor at 1000 and 10000 S/s and the 10 V range's at 10000 S/s, four
    // common-mode checks and a low-pass filter; all of it passed.
    int aiTests = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &aiTests).isEmpty());
    EXPECT_EQ(aiTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("10 10V 100"), QStringLiteral("10 10V 1000"), QStringLiteral("10 10V 20000")}));
    std::printf("16-channel voltage module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

// Each channel's excitation output errs by a hidden gain and offset of its own; the output pair
// the adjustment wrote, which the module drives a set x through as (x + offset / 1000) x gain,
// must bring it within 0.05 % and 2 mV of x from 2.5 V to 20 V. Its two monitors read that output
// through hidden errors of their own, and the adjustment calibrated them against the output as
// this run's pair gives it (x gain + offset / 1000 of the true output x): with the pairs they
// keep, the voltage sense must read that within 0.05 % and 1 mV at 5 V and 14 V, and the current
// sense (mA) that over 700 ohm within 0.05 % and 1 uA.
void E2EExpectExcitationMonitorsCalibrated(const QStringList& ACoefficients, const TE2ERackModule& AModule)
{
    for (int ch = 0; ch < AModule.Channels; ++ch) {
        SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
        const QString serial = QString::fromLatin1(AModule.Serial);
        const auto listed = [&](const char* AName) {
            return E2ERackListedValue(ACoefficients, QStringLiteral("%1[%2]").arg(QLatin1String(AName)).arg(ch));
        };
        const double gain = listed("ExcVoltUniGain");
        const double offset = listed("ExcVoltUniOffset");
        const double senseGain = listed("VExcSenseGain");
        const double senseOffset = listed("VExcSenseOffset");
        const double currentGain = listed("IExcSenseGain");
        const double currentOffset = listed("IExcSenseOffset");
        ASSERT_FALSE(std::isnan(gain + offset + senseGain + senseOffset + currentGain + currentOffset))
            << ACoefficients.join(QLatin1Char('\n')).toStdString();
        for (const double written : {gain, senseGain, currentGain})
            EXPECT_NE(written, 1.0) << "the adjustment wrote the pair";
        const platform::station::TStationExcitationError output =
            platform::station::StationRackExcitationErrors(serial, ch).Unipolar;
        for (const double x : {2.5, 10.0, 20.0}) {
            const double driven = (x + offset / 1000) * gain * (1 + output.GainError) + output.Offset;
            EXPECT_LE(std::fabs(driven - x), 0.0005 * x + 0.002) << "output at " << x;
        }
        const platform::station::TStationExcitationError sense = platform::station::StationRackExcitationSenseError(serial, ch);
        const platform::station::TStationExcitationError current =
            platform::station::StationRackExcitationCurrentSenseError(serial, ch);
        for (const double x : {5.0, 14.0}) {
            const double expected = x * gain + offset / 1000;
            const double sensed = (x * (1 + sense.GainError) + sense.Offset + senseOffset / 1000) * senseGain;
            EXPECT_LE(std::fabs(sensed - expected), 0.0005 * x + 0.001) << "voltage sense at " << x;
            const double milliamps = (x / 700 * 1000 * (1 + current.GainError) + current.Offset + currentOffset) * currentGain;
            EXPECT_LE(std::fabs(milliamps - expected / 700 * 1000), 0.0005 * x / 700 * 1000 + 0.001) << "current sense at " << x;
        }
    }
}

// Never adjusted, every channel's analog-input tests fail on both ranges at each of the check's
// three rates; the adjustment with the dialog's defaults writes the inputs' pairs and each
// channel's excitation and monitor pairs; the check with the dialog's defaults passes every group
// at the plan's counts and dates the module; and with channel 3's gain of its 100 V range raised
// 1 % in the dictionary a check of the analog inputs fails exactly that range of that channel.
TEST_F(E2EPelmirRackLve8Road, TheVoltageModuleWithItsExcitationOptionIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackLve8;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        xml = ModuleCheck();
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        E2EExpectExcitationMonitorsCalibrated(SelectedCoefficients(AForm), module);
        raised = CheckWithARaisedGain(AForm, module, 2, 0, raisedTests);
    });
    ExpectOnlyPrompts();
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(neverAdjusted, E2EEveryAITest(module, {QStringLiteral("100V"), QStringLiteral("5V")}));
    // The check with the dialog's defaults, per channel: both ranges at three rates, both ranges'
    // noise floors at 1000 and 10000 S/s, four common-mode checks, a TEDS read, the excitation at
    // 2.5, 5, 10 and 20 V and at 20 V under load, the monitors at 240 and 700 ohm and two low-pass
    // filters; all of it passed.
    int aiTests = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &aiTests).isEmpty());
    EXPECT_EQ(aiTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<TEDS Type=")), module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltage Reference=")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltageLoad ")), module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationMonitoringTest ")), 2 * module.Channels) << xml.toStdString();
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("3 100V 100"), QStringLiteral("3 100V 1000"), QStringLiteral("3 100V 20000")}));
    std::printf("8-channel voltage module with excitation road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
