// The rack family's road on the default station, driven from the main window: the universal module
// and the LV-BAN module behind the rack's gate, each channel and range with hidden gain and offset
// errors, chosen in the device list, adjusted (every reading through the EtherCAT loop), their
// coefficient sets read fresh through the unit undo the errors within the tests' tolerance, and the
// check that follows passes; its files are read by independent tools and received byte for byte
// by the ERP. Beside it the faults: the module's frames withheld, the calibrator falling silent mid
// adjustment, a coefficient download the module refuses, the adapter's link pulled during a check,
// a worn cable into a module.
#include "e2e/E2EFaultTools.h"
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2EPelmirRackRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/ethercat/SimulatedSyncJunction.h"
#include "platform/station/Station.h"
#include "platform/station/StationSyncWire.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace velmora::e2etests {
namespace {

// The universal module's plan has every group the dialog ticks: the station models them all.
const TE2ERackModule E2ERackUni = {.Entry = "PELMIRr-4xUNI (E70000102)", .Serial = "E70000102", .Slave = 1,
                                   .Filters = true, .Teds = true, .Supplies = true, .Bridges = true, .Defaults = true,
                                   .LowPassTests = 1, .CmrTests = 9};
// The LV-BAN module's plan has no TEDS, excitation, common-mode or bridge tests: its check with
// the dialog's defaults is its analog inputs, noise floor, filters and retransmitted samples.
const TE2ERackModule E2ERackLvBan = {.Entry = "PELMIRr-4xLV-BAN (E20000103)", .Serial = "E20000103", .Slave = 2,
                                     .Filters = true, .Defaults = true, .LowPassTests = 1};
// The gate heading the rack: no inputs, its sync connectors on the test board's sync cable.
// (The list names it by the rack's system serial number, its unit and files by its own.)
const TE2ERackModule E2ERackGate = {"PELMIRr-GATE (FA0000100)", "FA0000101", 0, 0, {}, 0};
// A rack of the 8-channel voltage module, one of the 4-channel high-voltage module and one of the
// 8-channel IEPE module. (Every module on the chain samples at the acquisition's rate, so each
// rack holds only the modules its road measures.)
// The 8-channel voltage module's plan has analog inputs, noise floors and low-pass filters (and
// the retransmitted samples): the station models them all.
const TE2ERackModule E2ERackLv8 = {.Entry = "PELMIRr-8xLV (E90000105)", .Serial = "E90000105", .Slave = 1, .Channels = 8,
                                   .Ranges = {100, 10}, .RangeCount = 2, .Scale = -1.0 / 1.7, .Defaults = true,
                                   .LowPassTests = 1};
// The high-voltage module's plan has analog inputs on the high-voltage path, noise floors,
// common-mode checks and low-pass filters at two rates: the station models them all.
const TE2ERackModule E2ERackHv4 = {.Entry = "PELMIRr-4xHV (E80000106)", .Serial = "E80000106", .Slave = 1, .Channels = 4,
                                   .Ranges = {2000, 1000, 400, 200}, .RangeCount = 4, .Defaults = true, .LowPassTests = 3,
                                   .CmrTests = 3};
// The IEPE module's plan has analog inputs, noise floors, a TEDS read, IEPE currents, common-mode
// checks, its high-pass decays at 0.1 Hz and 1 Hz and low-pass filters at two rates: the station
// models them all.
const TE2ERackModule E2ERackAcc8 = {.Entry = "PELMIRr-8xACC (E60000107)", .Serial = "E60000107", .Slave = 1, .Channels = 8,
                                    .Ranges = {10, 5, 1, 0.2}, .RangeCount = 4, .Defaults = true, .LowPassTests = 2,
                                    .CmrTests = 3};
// A rack of the 16-channel analog-output module, its outputs on board channels 0 to 7 twice.
const TE2ERackModule E2ERackAo16 = {"PELMIRr-16xAO (EA0000108)", "EA0000108", 1, 16, {10}, 1};
// A rack of the 4-channel counter module: its plan has its channels' sensor supplies and counters
// ("Counters") and no adjustment.
const TE2ERackModule E2ERackCnt4 = {"PELMIRr-4xCNT (EB0000110)", "EB0000110", 1, 4, {}, 0};
// A rack of the first family's single-channel strain-gauge module: its plan has analog inputs on
// an inverting input, noise floors, an input-type check, its internal shunt's two current ranges,
// a low-pass filter, a TEDS read, unipolar and bipolar excitation voltages, excitation currents,
// bridges and the retransmitted samples: the station models them all.
const TE2ERackModule E2ERackStg1 = {.Entry = "TAVREN-1xSTG (D80000109)", .Serial = "D80000109", .Slave = 1, .Channels = 1,
                                    .Ranges = {50, 10, 1, 0.1}, .RangeCount = 4, .Defaults = true, .LowPassTests = 1};

TEST_F(E2EPelmirRackRoad, TheProgramLooksForEachRackModulesChannelsWhereTheApplicationListsThem)
{
    RunProgram([&](app::TMainForm& AForm) {
        for (const TE2ERackModule& module : {E2ERackUni, E2ERackLvBan}) {
            SCOPED_TRACE(module.Serial);
            ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        }
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The gate's sync test of a check's result file: each pin entry ("Input 1 Clk") with its pass.
QMap<QString, bool> E2EGatePins(const QString& AXml)
{
    QMap<QString, bool> pins;
    for (const QString& direction : {QStringLiteral("Input"), QStringLiteral("Output")}) {
        const qsizetype begin = AXml.indexOf(QStringLiteral("<%1>").arg(direction));
        const qsizetype end = AXml.indexOf(QStringLiteral("</%1>").arg(direction), begin);
        if (begin < 0 || end < 0)
            continue;
        static const QRegularExpression pin(
            QStringLiteral(R"re(<Pin Connector="(\d)" PinName="(\w+)">\s*<Pass>(True|False)</Pass>)re"));
        for (auto match = pin.globalMatch(AXml.mid(begin, end - begin)); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            pins.insert(QStringLiteral("%1 %2 %3").arg(direction, m.captured(1), m.captured(2)), m.captured(3) == QLatin1String("True"));
        }
    }
    return pins;
}

// The LV-BAN module after its adjustment, checked with the gain-over-sample-rate check chosen in
// the settings: each channel on each of its four ranges at 100, 1000 and 20000 S/s, a sweep of 21
// points over the range, passes with unit gain; its result stays on this computer. Every reading
// after a range or calibrator change waits for fresh samples from the loop in real time: the road
// takes some three minutes of wall time but only some 40 s of CPU under the sanitizers, so it runs
// as an entry of its own beside the others.
TEST_F(E2EPelmirRackRoad, TheLvBanModulesGainOverRateCheckPassesEveryChannelRangeAndRateAfterTheAdjustment)
{
    std::vector<TE2ERateTest> tests;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(Adjust(AForm, E2ERackLvBan, QString()));
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackLvBan));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                       .filter(QString::fromLatin1(E2ERackLvBan.Serial))
                                       .filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1);
        EXPECT_TRUE(FileBytes(checks[0]).contains("<CalibrationPass>True</CalibrationPass>"))
            << E2EFailedEntries(checks[0]).toStdString();
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(checks[0]).fileName()));
        tests = E2ERateTests(checks[0]);
    });
    EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("Special check is enabled. Want to continue?")})
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(tests.size(), std::size_t(E2ERackLvBan.Channels * 3 * E2ERackLvBan.RangeCount));
    std::map<std::pair<int, int>, int> seen; // (channel, rate) -> ranges
    for (const TE2ERateTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 at %3 S/s").arg(test.Channel).arg(test.Range).arg(test.SampleRate).toStdString());
        EXPECT_TRUE(test.SampleRate == 100 || test.SampleRate == 1000 || test.SampleRate == 20000);
        ++seen[{test.Channel, test.SampleRate}];
        EXPECT_TRUE(test.Pass);
        ASSERT_EQ(test.Points.size(), 21u);
        const double range = std::fabs(test.Points.front().first);
        EXPECT_NEAR(std::fabs(test.Points.back().first), range, 1e-9 * range);
        std::vector<std::pair<double, double>> inside;
        for (const auto& point : test.Points)
            if (std::fabs(point.first) < 0.95 * range)
                inside.push_back(point);
        EXPECT_NEAR(E2EPointsGain(inside), 1.0, 5e-4);
    }
    EXPECT_EQ(seen.size(), std::size_t(E2ERackLvBan.Channels * 3));
}

// The universal module's special check reads some 1500 points and 860 excitations through the
// loop: ten minutes with two runs beside it, its analog inputs alone seven and a half (s).
constexpr int E2ERackSpecialPreviewSeconds = 1800;

// The universal module after its adjustment, checked with the gain-over-sample-rate check chosen
// in the settings: each channel's linearity sweeps on its four ranges at 100, 1000 and 20000 S/s,
// its internal shunt at each rate, its excitation voltage and current sweeps and its excitation
// monitoring over the bridge at 1 V to 15 V; every test passes. Then channel 2's gain of its 10 V
// range is raised 1 % in the module's dictionary: a second special check of its analog inputs
// fails exactly that channel's 10 V sweep at each rate. Neither result goes to the ERP.
// The dialog's "Init/Prepare" group, the common-mode trim sweeps (256 settings at five
// frequencies a channel, each read for 300 ms from the loop in real time: some half an hour), is
// left out. Even so every reading after a range, calibrator or excitation change waits for fresh
// samples from the loop in real time: the road takes some 18.5 minutes, beyond what the suite can
// spend: run it with --gtest_also_run_disabled_tests.
TEST_F(E2EPelmirRackRoad, DISABLED_TheUniversalModulesGainOverRateCheckPassesAndARaisedGainFailsExactlyItsChannelRangeAndRates)
{
    QString passing;
    QString faulty;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(Adjust(AForm, E2ERackUni, QString()));
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        EXPECT_EQ(AForm.CalOptions().SpecialCheck(), core::scGainOverSamplerate);
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackUni));
        Start(AForm, 1, {QStringLiteral("Init/Prepare")}, nullptr, E2ERackSpecialPreviewSeconds);
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                       .filter(QString::fromLatin1(E2ERackUni.Serial))
                                       .filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1);
        passing = checks[0];

        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(E2ERackUni).Identity().DeviceId, layout));
        const std::uint8_t gainSub = platform::station::SimulatedGainSub(layout, 1);
        platform::station::TSimulatedCoeEntry entry = Slave(E2ERackUni).Dictionary()[0x8041].Entries[gainSub];
        ASSERT_EQ(entry.Value.size(), 4);
        float gain = 0;
        std::memcpy(&gain, entry.Value.constData(), 4);
        EXPECT_NE(gain, 1.0f) << "the adjustment wrote channel 2's 10 V gain";
        gain *= 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(E2ERackUni).SetEntry(0x8041, gainSub, entry);
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackUni));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")}, E2ERackSpecialPreviewSeconds);
        for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                       .filter(QString::fromLatin1(E2ERackUni.Serial))
                                       .filter(QStringLiteral("/Report_")))
            if (file != passing)
                faulty = file;
        ASSERT_FALSE(faulty.isEmpty());
    });
    ASSERT_FALSE(passing.isEmpty());
    ASSERT_FALSE(faulty.isEmpty());
    EXPECT_EQ(Dialogs().filter(QStringLiteral("Special check is enabled. Want to continue?")).size(), 2)
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
    for (const QString& file : {passing, faulty})
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(file).fileName())) << file.toStdString();

    const QString xml = QString::fromUtf8(FileBytes(passing));
    EXPECT_TRUE(xml.contains(QStringLiteral("<CalibrationPass>True</CalibrationPass>"))) << E2EFailedEntries(passing).toStdString();
    // Per channel: 47 bipolar and 45 unipolar excitation voltages, 109 currents and fifteen
    // monitors over the bridge.
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltage Reference=")), 92 * E2ERackUni.Channels);
    EXPECT_EQ(xml.count(QStringLiteral("<ExcCurrent Reference=")), 109 * E2ERackUni.Channels);
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationMonitoringTest ")), 15 * E2ERackUni.Channels);
    const std::vector<TE2ERateTest> tests = E2ERateTests(passing);
    std::map<std::pair<int, int>, int> seen; // (channel, rate) -> voltage ranges
    for (const TE2ERateTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 at %3 S/s").arg(test.Channel).arg(test.Range).arg(test.SampleRate).toStdString());
        EXPECT_TRUE(test.SampleRate == 100 || test.SampleRate == 1000 || test.SampleRate == 20000);
        EXPECT_TRUE(test.Pass);
        if (test.Range.endsWith(QStringLiteral("mA")))
            continue;
        ++seen[{test.Channel, test.SampleRate}];
        ASSERT_EQ(test.Points.size(), 21u);
        const double range = std::fabs(test.Points.front().first);
        std::vector<std::pair<double, double>> inside;
        for (const auto& point : test.Points)
            if (std::fabs(point.first) < 0.95 * range)
                inside.push_back(point);
        EXPECT_NEAR(E2EPointsGain(inside), 1.0, 5e-4);
    }
    EXPECT_EQ(seen.size(), std::size_t(E2ERackUni.Channels * 3));
    for (const auto& [key, ranges] : seen)
        EXPECT_EQ(ranges, E2ERackUni.RangeCount) << "channel " << key.first << " at " << key.second;

    // The fault: "channel range rate" of every sweep that failed.
    QSet<QString> failed;
    int sweeps = 0;
    for (const TE2ERateTest& test : E2ERateTests(faulty)) {
        sweeps += test.Range.endsWith(QStringLiteral("mA")) ? 0 : 1;
        if (!test.Pass)
            failed.insert(QStringLiteral("%1 %2 %3").arg(test.Channel).arg(test.Range).arg(test.SampleRate));
    }
    EXPECT_EQ(sweeps, E2ERackUni.Channels * E2ERackUni.RangeCount * 3);
    EXPECT_EQ(failed, (QSet<QString>{QStringLiteral("2 10V 100"), QStringLiteral("2 10V 1000"), QStringLiteral("2 10V 20000")}))
        << E2EFailedEntries(faulty).toStdString();
}

// The gate's clock runs 30 ppm off its reference until the adjustment stores the flywheel value
// it measures: a check before it fails the flywheel check, the check after it passes that and the
// pin test, every pin of both connectors driven each way over the sync cable. A clock pin stuck
// low on the cable's second connector fails exactly its two entries in the next check. Every run
// takes the dialog's defaults.
TEST_F(E2EPelmirRackRoad, TheGatesFlywheelIsAdjustedAndItsPinsAreCheckedOverTheSyncCable)
{
    QStringList seen;
    // The result file of the run that just ended, read through the project's reader.
    const auto lastCheck = [&](reports::TDeviceReport& AReport) {
        QStringList reports = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                  .filter(QString::fromLatin1(E2ERackGate.Serial))
                                  .filter(QStringLiteral("/Report_"));
        for (const QString& file : seen)
            reports.removeAll(file);
        EXPECT_EQ(reports.size(), 1) << reports.join(QLatin1Char(' ')).toStdString();
        if (reports.size() != 1)
            return QString();
        seen << reports[0];
        AReport.SetXMLFileName(reports[0]);
        AReport.InitReport();
        return QString::fromUtf8(FileBytes(reports[0]));
    };
    static const QRegularExpression flywheel(
        QStringLiteral(R"re(<FreqAccuracy Unit="PPM">\s*<PercOfTolerance>[^<]*</PercOfTolerance>\s*<Pass>(True|False)</Pass>)re"
                       R"re(\s*<Min>-20</Min>\s*<Max>20</Max>\s*<Measured>([^<]*)</Measured>)re"));
    RunProgram([&](app::TMainForm& AForm) {
        const std::shared_ptr<platform::station::TSimulatedSyncJunction> junction =
            platform::station::TSimulatedSyncJunction::Of(Slave(E2ERackGate));
        ASSERT_NE(junction, nullptr);
        platform::station::TStationSyncWire* cable = Station().Station().SyncWire();
        ASSERT_NE(cable, nullptr);
        EXPECT_EQ(junction->AdjustedFlywheel(), 0) << "factory-fresh";

        ASSERT_NE(ChooseModule(AForm, E2ERackGate), nullptr);
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        {
            reports::TDeviceReport report;
            const QString xml = lastCheck(report);
            EXPECT_FALSE(report.Header.CalibrationPass);
            const QRegularExpressionMatch m = flywheel.match(xml);
            ASSERT_TRUE(m.hasMatch()) << xml.toStdString();
            EXPECT_EQ(m.captured(1), QStringLiteral("False"));
            EXPECT_NEAR(m.captured(2).toDouble(), 30.0, 0.01);
        }

        ASSERT_NE(ChooseModule(AForm, E2ERackGate), nullptr);
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(junction->AdjustedFlywheel(), junction->CurrentFlywheel()) << "the adjustment stored the measured value";

        ASSERT_NE(ChooseModule(AForm, E2ERackGate), nullptr);
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        {
            reports::TDeviceReport report;
            const QString xml = lastCheck(report);
            EXPECT_TRUE(report.Header.CalibrationPass) << xml.toStdString();
            const QRegularExpressionMatch m = flywheel.match(xml);
            ASSERT_TRUE(m.hasMatch()) << xml.toStdString();
            EXPECT_EQ(m.captured(1), QStringLiteral("True"));
            EXPECT_NEAR(m.captured(2).toDouble(), 0.0, 0.01);
            const QMap<QString, bool> pins = E2EGatePins(xml);
            EXPECT_EQ(pins.size(), 12) << xml.toStdString();
            EXPECT_EQ(pins.keys(false), QStringList()) << xml.toStdString();
            const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), seen.last()});
            ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
            EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
        }

        cable->SetStuckPin(1, platform::station::sspClock, false);
        ASSERT_NE(ChooseModule(AForm, E2ERackGate), nullptr);
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        cable->SetStuckPin(1, platform::station::sspClock, std::nullopt);
        {
            reports::TDeviceReport report;
            const QString xml = lastCheck(report);
            EXPECT_FALSE(report.Header.CalibrationPass);
            const QMap<QString, bool> pins = E2EGatePins(xml);
            EXPECT_EQ(pins.size(), 12) << xml.toStdString();
            EXPECT_EQ(pins.keys(false), QStringList({QStringLiteral("Input 1 Clk"), QStringLiteral("Output 1 Clk")}))
                << xml.toStdString();
        }
    });
    // The gate's runs ask the operator nothing.
    for (const QString& dialog : Dialogs())
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Device warranty"))) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The universal and the LV-BAN module's converters carry their noise at the rate they sample: the
// check's noise floor reads a real dB figure on every channel, range and rate (the figure depends
// on no coefficient) and passes.
void E2EExpectRealNoiseFloors(const QString& AXml)
{
    static const QRegularExpression test(QStringLiteral(R"re(<NoiseFloorTest ([^>]*)>(.*?)</NoiseFloorTest>)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression measured(QStringLiteral(R"re(<Measured>([-0-9.Ee+]+)</Measured>)re"));
    int tests = 0;
    QSet<QString> rates;
    for (auto match = test.globalMatch(AXml); match.hasNext(); ++tests) {
        const QRegularExpressionMatch one = match.next();
        const QString body = one.captured(2);
        SCOPED_TRACE(one.captured(1).toStdString());
        rates.insert(one.captured(1).section(QStringLiteral("Samplerate=\""), 1).section(QLatin1Char('"'), 0, 0));
        EXPECT_TRUE(body.contains(QStringLiteral("<Pass>True</Pass>")));
        const QRegularExpressionMatch value = measured.match(body);
        ASSERT_TRUE(value.hasMatch());
        // The modules' figures lie between 94 and 135 dB; the converters' noise is below them.
        EXPECT_GT(value.captured(1).toDouble(), 90);
        EXPECT_LT(value.captured(1).toDouble(), 150);
    }
    EXPECT_GE(tests, 4 * 4) << "at least a test a channel and rate";
    EXPECT_EQ(rates, (QSet<QString>{QStringLiteral("100"), QStringLiteral("1000"), QStringLiteral("10000"), QStringLiteral("40000")}));
}

// Each module's road: listed, adjusted, its coefficients read back, checked with the dialog's
// defaults, its files.
class E2EPelmirRackModuleRoad : public E2EPelmirRackRoad, public ::testing::WithParamInterface<const char*> {};


// The LV-BAN module's fault road after its passing check: channel 2's gain of its 10 V range is
// raised 1 % in the module's dictionary, and a check of its analog inputs fails exactly that
// channel's 10 V range at every rate; every other analog-input test passes.
TEST_P(E2EPelmirRackModuleRoad, TheModuleIsAdjustedThroughTheLoopAndItsCheckPasses)
{
    const QString shot = QString::fromLatin1(GetParam());
    const TE2ERackModule& module = shot == QLatin1String("uni") ? E2ERackUni : E2ERackLvBan;
    QString faultCheck;
    RunProgram([&](app::TMainForm& AForm) {
        const QString entries = DeviceEntries(AForm).join(QLatin1Char('|'));
        EXPECT_TRUE(entries.contains(QString::fromLatin1(E2ERackUni.Entry))) << entries.toStdString();
        EXPECT_TRUE(entries.contains(QString::fromLatin1(E2ERackLvBan.Entry))) << entries.toStdString();
        if (shot == QLatin1String("uni"))
            Shoot(AForm, QStringLiteral("ethercat-rack-listed"));
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, shot));
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                       .filter(QString::fromLatin1(module.Serial))
                                       .filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1);
        E2EExpectRealNoiseFloors(QString::fromUtf8(FileBytes(checks[0])));
        if (&module != &E2ERackLvBan)
            return;
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(module).Identity().DeviceId, layout));
        const auto gainSub = static_cast<std::uint8_t>(layout.GainSub + layout.Step * 1);
        platform::station::TSimulatedCoeEntry entry = Slave(module).Dictionary()[0x8041].Entries[gainSub];
        ASSERT_EQ(entry.Value.size(), 4);
        float gain = 0;
        std::memcpy(&gain, entry.Value.constData(), 4);
        EXPECT_NE(gain, 1.0f) << "the adjustment wrote channel 2's 10 V gain";
        gain *= 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(module).SetEntry(0x8041, gainSub, entry);
        const QStringList before = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_")))
            if (!before.contains(file))
                faultCheck = file;
        ASSERT_FALSE(faultCheck.isEmpty());
        reports::TDeviceReport faulty;
        faulty.SetXMLFileName(faultCheck);
        faulty.InitReport();
        EXPECT_FALSE(faulty.Header.CalibrationPass);
    });
    if (&module == &E2ERackLvBan) {
        ASSERT_FALSE(faultCheck.isEmpty());
        int aiTests = 0;
        const QSet<QString> failed = E2ERackFailedAITests(QString::fromUtf8(FileBytes(faultCheck)), &aiTests);
        // Every channel and range at each of the check's rates.
        EXPECT_EQ(aiTests % (module.Channels * module.RangeCount), 0) << aiTests;
        const int rates = aiTests / (module.Channels * module.RangeCount);
        EXPECT_GE(rates, 2) << aiTests;
        EXPECT_EQ(failed.size(), rates) << E2EFailedEntries(faultCheck).toStdString();
        for (const QString& entry : failed)
            EXPECT_TRUE(entry.startsWith(QStringLiteral("2 10V "))) << entry.toStdString() << "\n"
                                                                    << E2EFailedEntries(faultCheck).toStdString();
    }
    for (const QString& dialog : Dialogs())
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Please connect")) || dialog.startsWith(QStringLiteral("Device warranty")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modules, E2EPelmirRackModuleRoad, ::testing::Values("uni", "lvban"));


class E2EPelmirRackVoltageRoad : public E2EPelmirOtherRackRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {249}; }
};

// After its passing check, channel 6's gain of its 10 V range and channel 3's gain correction of
// its low-rate band 0 (the rates below 5000 S/s and above 400 S/s, sub-index 12) are raised 1 % in
// the module's dictionary: a check of the analog inputs fails exactly that channel's 10 V range at
// every rate and that channel's two ranges at 1000 S/s.
TEST_F(E2EPelmirRackVoltageRoad, TheEightChannelVoltageModuleIsAdjustedThroughTheLoopAndItsCheckPasses)
{
    QSet<QString> failed;
    int tests = 0;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackLv8});
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, E2ERackLv8, QStringLiteral("lv8")));
        platform::station::TSimulatedCoeEntry band = Slave(E2ERackLv8).Dictionary()[0x8042].Entries[12];
        ASSERT_EQ(band.Value.size(), 4);
        float correction = 0;
        std::memcpy(&correction, band.Value.constData(), 4);
        EXPECT_NE(correction, 1.0f) << "the adjustment wrote channel 3's band 0 correction";
        correction *= 1.01f;
        band.Value = QByteArray(reinterpret_cast<const char*>(&correction), 4);
        Slave(E2ERackLv8).SetEntry(0x8042, 12, band);
        failed = CheckWithARaisedGain(AForm, E2ERackLv8, 5, 1, tests);
    });
    ExpectOnlyPrompts();
    // Every channel and range at each of the check's three rates.
    EXPECT_EQ(tests, E2ERackLv8.Channels * E2ERackLv8.RangeCount * 3);
    EXPECT_EQ(failed, (QSet<QString>{QStringLiteral("6 10V 100"), QStringLiteral("6 10V 1000"), QStringLiteral("6 10V 20000"),
                                     QStringLiteral("3 100V 1000"), QStringLiteral("3 10V 1000")}));
}

// The 40000 S/s readings of a check are the most the station's loop carries: each of these racks
// holds its one module and leaves the first family's voltage module off the chain.
class E2EPelmirRackHighVoltageRoad : public E2EPelmirOtherRackRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {240}; }
    bool WantsEthercatVoltageModule() const override { return false; }
};

class E2EPelmirRackIepeRoad : public E2EPelmirOtherRackRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {241}; }
    bool WantsEthercatVoltageModule() const override { return false; }
};

// The high-voltage module's adjustment reads at 5000 S/s on the board's high-voltage path, its
// check at 40000 S/s too, sixteen samples a message through the loop. After its passing check,
// channel 3's gain of its 400 V range is raised 1 % in the module's dictionary: a check of the
// high-voltage inputs fails exactly that channel's 400 V range at every rate.
TEST_F(E2EPelmirRackHighVoltageRoad, TheHighVoltageModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QSet<QString> failed;
    int tests = 0;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackHv4});
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, E2ERackHv4, QStringLiteral("hv4")));
        failed = CheckWithARaisedGain(AForm, E2ERackHv4, 2, 2, tests, QStringLiteral("High voltage IN"));
    });
    ExpectOnlyPrompts();
    // Every channel and range at each of the check's three rates.
    EXPECT_EQ(tests, E2ERackHv4.Channels * E2ERackHv4.RangeCount * 3);
    EXPECT_EQ(failed, (QSet<QString>{QStringLiteral("3 400V 100"), QStringLiteral("3 400V 1000"), QStringLiteral("3 400V 40000")}));
}

// The IEPE module's adjustment reads at 5000 S/s on the normal path, its check at every rate up
// to 40000 S/s, its two high-pass filters by the decay of a step (0.1 Hz and 1 Hz, each within
// the test's 20 %). After its passing check, channel 5's gain of its 5 V range is raised 1 % in
// the module's dictionary: a check of the analog inputs fails exactly that channel's 5 V range at
// every rate.
TEST_F(E2EPelmirRackIepeRoad, TheIEPEModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QSet<QString> failed;
    int tests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackAcc8});
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, E2ERackAcc8, QString()));
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                       .filter(QString::fromLatin1(E2ERackAcc8.Serial)).filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1);
        xml = QString::fromUtf8(FileBytes(checks[0]));
        failed = CheckWithARaisedGain(AForm, E2ERackAcc8, 4, 1, tests);
    });
    ExpectOnlyPrompts();
    // Each channel's decays measured their corners (off by the channel's hidden error of at most
    // 2 %, read within a few per cent).
    static const QRegularExpression decay(
        QStringLiteral(R"re(<HPFilter [^>]*FilterName="HP ([0-9.]+)Hz">.*?<Measured>([^<]*)</Measured>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    int decays = 0;
    for (auto m = decay.globalMatch(xml); m.hasNext(); ++decays) {
        const QRegularExpressionMatch one = m.next();
        EXPECT_NEAR(one.captured(2).toDouble(), one.captured(1).toDouble(), 0.05 * one.captured(1).toDouble()) << one.captured(0).toStdString();
    }
    EXPECT_EQ(decays, 2 * E2ERackAcc8.Channels);
    // Every channel and range at each of the check's three rates.
    EXPECT_EQ(tests, E2ERackAcc8.Channels * E2ERackAcc8.RangeCount * 3);
    EXPECT_EQ(failed, (QSet<QString>{QStringLiteral("5 5V 100"), QStringLiteral("5 5V 1000"), QStringLiteral("5 5V 40000")}));
}

class E2EPelmirRackOutputRoad : public E2EPelmirOtherRackRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {247}; }
    // The operator chooses the module; the DAQ application lists its sixteen outputs under its
    // serial number.
    void SelectOutputModule(app::TMainForm& AForm)
    {
        ASSERT_NE(ChooseModule(AForm, E2ERackAo16), nullptr);
        int outputs = 0;
        ASSERT_NO_FATAL_FAILURE(LookAtApplication([&](platform::station::TSimulatedMarokin& AApp) {
            for (const platform::station::TSimulatedChannelPtr& channel : AApp.AllChannels())
                if (channel->GroupId() == platform::daqapp::cgAnalogOutput
                    && channel->DeviceSerial() == QString::fromLatin1(E2ERackAo16.Serial))
                    ++outputs;
        }));
        EXPECT_EQ(outputs, E2ERackAo16.Channels);
    }
    float StoredFloat(int AChannel, std::uint8_t ASub)
    {
        const QByteArray bytes = Slave(E2ERackAo16).EntryValue(static_cast<std::uint16_t>(0x8040 + AChannel), ASub);
        float value = std::numeric_limits<float>::quiet_NaN();
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
};

// Each output puts out gain x (value + offset / 1000) of its pair through its hidden errors, read
// by the multimeter on the board's channel k mod 8: after the adjustment every output gives its
// value within 0.5 mV at -10, 0 and 10 V, and the check passes. Then output 11's gain is raised
// 1 % in the module's dictionary: a check fails exactly that output's tests.
TEST_F(E2EPelmirRackOutputRoad, TheAnalogOutputModuleIsAdjustedAndCheckedOnTheMultimeter)
{
    QString faulty;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackAo16});
        ASSERT_NO_FATAL_FAILURE(SelectOutputModule(AForm));
        // The dialog's defaults: the module's plan has its outputs and nothing the station leaves out.
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(E2ERackAo16, true), QDate::currentDate()) << "the adjustment dates the module";
        for (int ch = 0; ch < E2ERackAo16.Channels; ++ch) {
            SCOPED_TRACE(ch);
            const double offset = StoredFloat(ch, 3);
            const double gain = StoredFloat(ch, 4);
            ASSERT_TRUE(std::isfinite(gain) && std::isfinite(offset));
            EXPECT_NE(gain, 1.0) << "the adjustment wrote this output";
            const platform::station::TStationChannelErrors hidden =
                platform::station::StationRackInputErrors(QString::fromLatin1(E2ERackAo16.Serial), ch, 0);
            for (const double x : {-10.0, 0.0, 10.0})
                EXPECT_NEAR((1 + hidden.GainError) * gain * (x + offset / 1000) + hidden.Offset, x, 0.0005) << "at " << x;
        }
        ASSERT_NO_FATAL_FAILURE(SelectOutputModule(AForm));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        // A full check, which dates the module.
        EXPECT_EQ(KeptDate(E2ERackAo16, false), QDate::currentDate());
        CheckTheCheckFiles(E2ERackAo16);

        // The fault: output 11's gain (sub 4 of its object) raised 1 %, in the module's memory.
        const auto index = static_cast<std::uint16_t>(0x8040 + 10);
        platform::station::TSimulatedCoeEntry entry = Slave(E2ERackAo16).Dictionary()[index].Entries[4];
        ASSERT_EQ(entry.Value.size(), 4);
        float gain = StoredFloat(10, 4) * 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(E2ERackAo16).SetEntry(index, 4, entry);
        const QStringList before = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        ASSERT_NO_FATAL_FAILURE(SelectOutputModule(AForm));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_")))
            if (!before.contains(file))
                faulty = file;
        ASSERT_FALSE(faulty.isEmpty());
        reports::TDeviceReport report;
        report.SetXMLFileName(faulty);
        report.InitReport();
        EXPECT_FALSE(report.Header.CalibrationPass);
    });
    // Each run has the operator connect the first eight outputs, then the other eight.
    const QStringList dialogs = Dialogs();
    for (const QString& dialog : dialogs)
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Connect channels:")) || dialog.startsWith(QStringLiteral("Device warranty")))
            << dialog.toStdString();
    EXPECT_EQ(dialogs.filter(QStringLiteral("Channel 1 (16xAO)")).size(), 3) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(dialogs.filter(QStringLiteral("Channel 16 (16xAO)")).size(), 3) << dialogs.join(QStringLiteral(" | ")).toStdString();
    // The faulty check failed exactly output 11's tests.
    ASSERT_FALSE(faulty.isEmpty());
    int tests = 0;
    EXPECT_EQ(E2ERackFailedTests(QString::fromUtf8(FileBytes(faulty)), QStringLiteral("AOTest"), &tests),
              (QSet<QString>{QStringLiteral("11")}))
        << E2EFailedEntries(faulty).toStdString();
    EXPECT_GE(tests, E2ERackAo16.Channels);
}

class E2EPelmirRackCounterRoad : public E2EPelmirOtherRackRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {246}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    // The operator chooses the module; the DAQ application lists its four counters under its
    // serial number, each with its encoder's two ends after them.
    void SelectCounterModule(app::TMainForm& AForm)
    {
        ASSERT_NE(ChooseModule(AForm, E2ERackCnt4), nullptr);
        QStringList counters;
        ASSERT_NO_FATAL_FAILURE(LookAtApplication([&](platform::station::TSimulatedMarokin& AApp) {
            for (const platform::station::TSimulatedChannelPtr& channel : AApp.AllChannels())
                if (channel->GroupId() == platform::daqapp::cgCounter && channel->DeviceSerial() == QString::fromLatin1(E2ERackCnt4.Serial))
                    counters << channel->Name();
        }));
        ASSERT_EQ(counters.size(), 12) << counters.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(counters[0], QStringLiteral("EB0000110/CNT 1"));
        EXPECT_EQ(counters[3], QStringLiteral("EB0000110/CNT 4"));
        EXPECT_EQ(counters[4], QStringLiteral("EB0000110/CNT 1/MIN"));
        EXPECT_EQ(counters[5], QStringLiteral("EB0000110/CNT 1/MAX"));
    }
    // The module's check files so far.
    QStringList Checks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ERackCnt4.Serial))
            .filter(QStringLiteral("/Report_"));
    }
    // A check from the main window with the dialog's defaults; its result file.
    QString CheckWithTheDefaults(app::TMainForm& AForm)
    {
        const QStringList before = Checks();
        EXPECT_NO_FATAL_FAILURE(SelectCounterModule(AForm));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        for (const QString& file : Checks())
            if (!before.contains(file))
                return file;
        ADD_FAILURE() << "no new result file";
        return QString();
    }
};

// The supply tests of a check's result file: "channel reference" (the channel counted from 1) and
// what was measured; AFailed gets those that did not pass.
std::map<QString, double> E2ERackCounterSupplies(const QString& AXml, QSet<QString>* AFailed = nullptr)
{
    std::map<QString, double> measured;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression test(QStringLiteral(R"re(<CounterExc[ >](.*?)</CounterExc>)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression reference(QStringLiteral(R"re(Reference[=">]+([-0-9.eE+]+))re"));
    static const QRegularExpression value(QStringLiteral(R"re(<Measured>([^<]*)</Measured>)re"));
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QString body = t.next().captured(0);
            const QString key = QStringLiteral("%1 %2").arg(one.captured(1), reference.match(body).captured(1));
            measured[key] = value.match(body).captured(1).toDouble();
            if (AFailed != nullptr && body.contains(QStringLiteral("<Pass>False</Pass>")))
                AFailed->insert(key);
        }
    }
    return measured;
}

// The counter module has no adjustment (the main window says so when asked for one). Its check
// with the dialog's defaults ("Counters") passes:
// each channel's 5.1 V and 12.1 V sensor supplies, read by the multimeter on the board channel of
// its number, are what the module's hidden errors make of them; each counter counts the board's
// 1000 pulses on line A and on line B and decodes the encoder's turn from 0 to 360 degrees; the
// check dates the module. Then channel 3's counter input loses two pulses of every burst and
// channel 2's 12 V supply sags 6 %: the next check fails exactly channel 3's counter test and
// channel 2's 12.1 V supply test.
TEST_F(E2EPelmirRackCounterRoad, TheCounterModulesSuppliesAndCountersAreCheckedFromTheMainWindow)
{
    const QString serial = QString::fromLatin1(E2ERackCnt4.Serial);
    QString passing;
    QString faulty;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackCnt4});
        EXPECT_FALSE(KeptDate(E2ERackCnt4, false).isValid()) << "never checked";
        // Its plan has no adjustment: the main window says so and starts nothing.
        const QByteArray adjusted = Slave(E2ERackCnt4).EntryValue(0x8020, 5);
        ASSERT_NO_FATAL_FAILURE(SelectCounterModule(AForm));
        {
            TE2EPreviewWatcher watcher(nullptr, 10);
            AForm.ButtonStartProcedureClick(0);
            EXPECT_EQ(watcher.Previews(), 0);
        }
        EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("This device cannot be adjusted.")});
        EXPECT_EQ(Slave(E2ERackCnt4).EntryValue(0x8020, 5), adjusted);
        passing = CheckWithTheDefaults(AForm);
        ASSERT_FALSE(passing.isEmpty());
        EXPECT_EQ(KeptDate(E2ERackCnt4, false), QDate::currentDate()) << "a full check dates the module";
        EXPECT_FALSE(KeptDate(E2ERackCnt4, true).isValid()) << "nothing adjusted it";
        CheckTheCheckFiles(E2ERackCnt4);

        // The faults: on the station's side of the module's cables.
        const std::vector<std::int32_t> counters = Station().EthercatRackCounterInputs();
        ASSERT_EQ(counters.size(), 4u);
        platform::station::TStationRouting& routing = Station().Station().Routing();
        platform::station::TStationCounterFaults faults;
        faults.MissedPulses = 2;
        routing.SetCounterFaults(counters[2], faults);
        const platform::station::TStationRackCounterSupplies supplies = platform::station::StationRackCounterSupplies(serial, 1);
        routing.SetBoardChannelSupplyVoltages(1, supplies.FiveVolt, supplies.TwelveVolt * 0.94);
        faulty = CheckWithTheDefaults(AForm);
        ASSERT_FALSE(faulty.isEmpty());
        reports::TDeviceReport report;
        report.SetXMLFileName(faulty);
        report.InitReport();
        EXPECT_FALSE(report.Header.CalibrationPass);
    });
    for (const QString& dialog : Dialogs().mid(1))
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Device warranty")) || dialog.startsWith(QStringLiteral("The unit under calibration did not pass")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();
    ASSERT_FALSE(passing.isEmpty());
    const QString xml = QString::fromUtf8(FileBytes(passing));
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << E2EFailedEntries(passing).toStdString();
    // Every channel's supplies read what the module gives them (the multimeter within 0.1 mV).
    const std::map<QString, double> measured = E2ERackCounterSupplies(xml);
    EXPECT_EQ(measured.size(), 8u) << xml.toStdString();
    for (int ch = 0; ch < E2ERackCnt4.Channels; ++ch) {
        const platform::station::TStationRackCounterSupplies given = platform::station::StationRackCounterSupplies(serial, ch);
        const auto five = measured.find(QStringLiteral("%1 5.1").arg(ch + 1));
        const auto twelve = measured.find(QStringLiteral("%1 12.1").arg(ch + 1));
        ASSERT_TRUE(five != measured.end() && twelve != measured.end()) << "channel " << ch + 1 << "\n" << xml.toStdString();
        EXPECT_NEAR(five->second, given.FiveVolt, 1e-4) << "channel " << ch + 1;
        EXPECT_NEAR(twelve->second, given.TwelveVolt, 1e-4) << "channel " << ch + 1;
        EXPECT_NE(five->second, 5.1) << "the supply's hidden error";
    }
    // Every counter counted both lines and decoded the encoder.
    static const QRegularExpression counted(QStringLiteral(R"re(<CounterTest[ >](.*?)</CounterTest>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    int counterTests = 0;
    for (auto m = counted.globalMatch(xml); m.hasNext(); ++counterTests) {
        const QString body = m.next().captured(1);
        EXPECT_TRUE(body.contains(QStringLiteral("<CountA>1000</CountA>"))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("<CountB>1000</CountB>"))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("<EncoderPass>True</EncoderPass>"))) << body.toStdString();
    }
    EXPECT_EQ(counterTests, 4);

    ASSERT_FALSE(faulty.isEmpty());
    const QString faultyXml = QString::fromUtf8(FileBytes(faulty));
    int tests = 0;
    EXPECT_EQ(E2ERackFailedTests(faultyXml, QStringLiteral("CounterTest"), &tests), (QSet<QString>{QStringLiteral("3")}))
        << E2EFailedEntries(faulty).toStdString();
    EXPECT_EQ(tests, 4);
    QSet<QString> failedSupplies;
    EXPECT_EQ(E2ERackCounterSupplies(faultyXml, &failedSupplies).size(), 8u);
    EXPECT_EQ(failedSupplies, (QSet<QString>{QStringLiteral("2 12.1")})) << E2EFailedEntries(faulty).toStdString();
    EXPECT_TRUE(faultyXml.contains(QStringLiteral("<CountA>998</CountA>"))) << E2EFailedEntries(faulty).toStdString();
}

class E2ETavrenRackStrainGaugeRoad : public E2EPelmirOtherRackRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {158}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    // The check's result files of the module so far.
    QStringList Checks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ERackStg1.Serial))
            .filter(QStringLiteral("/Report_"));
    }
};

// The module's converters see its input inverted through a divider of their own per range, its
// internal shunt's current ranges likewise (SimulatedRackInputs.h); its excitation outputs and its
// excitation current err by hidden errors of its serial number. A check of the analog inputs before
// any adjustment fails every one of their tests; the adjustment with the dialog's defaults writes
// pairs that undo every hidden error of the voltage ranges, the excitation voltages and the
// excitation current and of the internal shunt's two current ranges; the check with the dialog's
// defaults then passes every test and dates the module; and with range 1's gain raised 1 % in the
// module's dictionary a check of the analog inputs fails exactly that range among the voltage
// ranges, at each of its rates.
TEST_F(E2ETavrenRackStrainGaugeRoad, TheSingleChannelStrainGaugeModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const QString serial = QString::fromLatin1(E2ERackStg1.Serial);
    // The dividers the station's module has on its voltage ranges 0 to 3.
    const double scales[] = {-1 / 1.22, -1 / 1.69, -1 / 1.14, -1 / 1.14};
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackStg1});
        // Never adjusted: the analog inputs read the hidden errors through the factory's pairs.
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackStg1));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        ASSERT_EQ(Checks().size(), 1);
        neverAdjusted = E2ERackFailedAITests(QString::fromUtf8(FileBytes(Checks()[0])), &neverAdjustedTests);
        // Its files go, so that the files of the check after the adjustment stand alone.
        QFile::remove(Checks()[0]);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(serial))
            QFile::remove(pdf);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackStg1));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(E2ERackStg1, true), QDate::currentDate()) << "the adjustment dates the module";
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackStg1));
        const QStringList coefficients = SelectedCoefficients(AForm);
        const auto listed = [&](const QString& AName) {
            const double value = E2ERackListedValue(coefficients, AName);
            EXPECT_FALSE(std::isnan(value)) << AName.toStdString() << "\n" << coefficients.join(QLatin1Char('\n')).toStdString();
            return value;
        };
        // Each voltage range: (reading + offset / 1000) x gain within 0.03 % and 0.02 % of the full
        // scale of the true value at 0 and 90 % of the full scale either way.
        for (int r = 0; r < E2ERackStg1.RangeCount; ++r) {
            SCOPED_TRACE(QStringLiteral("range %1").arg(r).toStdString());
            const double gain = listed(QStringLiteral("VoltageGain[%1]").arg(r));
            const double offset = listed(QStringLiteral("VoltageOffset[%1]").arg(r));
            const platform::station::TStationChannelErrors hidden = platform::station::StationRackInputErrors(serial, 0, r);
            const double scale = E2ERackStg1.Ranges[std::size_t(r)];
            for (const double x : {-0.9 * scale, 0.0, 0.9 * scale}) {
                const double read = (scales[r] * (1 + hidden.GainError) * x + hidden.Offset + offset / 1000) * gain;
                EXPECT_LE(std::fabs(read - x), 0.0003 * std::fabs(x) + 0.0002 * scale + 0.0001) << "at " << x;
            }
        }
        // The current ranges' gains undo the inverting divider of the station's shunt path, within
        // the window the plan expects.
        for (int r = 0; r < 2; ++r) {
            const double gain = listed(QStringLiteral("CurrentGain[%1]").arg(r));
            EXPECT_GT(gain, -1.41) << "current range " << r;
            EXPECT_LT(gain, -1.01) << "current range " << r;
        }
        // The excitation outputs and the excitation current: the module drives a set x as
        // (x + offset) x gain through the source's hidden error.
        const platform::station::TStationNetworkInputErrors outputs = platform::station::StationRackExcitationErrors(serial, 0);
        const std::tuple<const char*, platform::station::TStationExcitationError, std::vector<double>> sources[] = {
            {"ExcVoltUni", outputs.Unipolar, {1, 10, 24}},
            {"ExcVoltBi", outputs.Bipolar, {1, 5, 12}},
            {"ExcCurrent", platform::station::StationRackExcitationCurrentError(serial, 0), {1, 10, 42}}};
        for (const auto& [name, error, points] : sources) {
            SCOPED_TRACE(name);
            const double gain = listed(QLatin1String(name) + QStringLiteral("Gain"));
            const double offset = listed(QLatin1String(name) + QStringLiteral("Offset"));
            EXPECT_NE(gain, 1.0) << "the adjustment wrote this pair";
            for (const double x : points)
                EXPECT_LE(std::fabs((x + offset) * gain * (1 + error.GainError) + error.Offset - x), 0.0005 * x + 0.002) << "at " << x;
        }

        // The check with the dialog's defaults: a full one, which dates the module.
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackStg1));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(E2ERackStg1, false), QDate::currentDate());
        const QStringList checks = Checks();
        ASSERT_EQ(checks.size(), 1);
        const QString xml = QString::fromUtf8(FileBytes(checks[0]));
        // Every test passes, the shunt's two current tests among them.
        EXPECT_TRUE(E2ERackFailedAITests(xml).isEmpty()) << E2EFailedEntries(checks[0]).toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << E2EFailedEntries(checks[0]).toStdString();
        const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), checks[0]});
        ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
        EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
        static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?nan[<"])re"), QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
        // Every group of the plan measured: noise floors (range 0 at two rates, the others at one),
        // the filter, six unipolar and five bipolar excitations and the load one, four currents,
        // the four bridges and the TEDS read.
        EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 5) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<LPFilter ")), 1) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltage Reference=")), 11) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltageLoad Reference=")), 1) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<ExcCurrent Reference=")), 4) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<BridgeTest ")), 4) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<TEDS Type=")), 1) << xml.toStdString();

        raised = CheckWithARaisedGain(AForm, E2ERackStg1, 0, 1, raisedTests);
    });
    ExpectOnlyPrompts();
    // Every range at each of the check's three rates, and the shunt's two current ranges.
    EXPECT_EQ(neverAdjustedTests, 14);
    EXPECT_EQ(neverAdjusted.size(), 14) << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, 14);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("1 10V 100"), QStringLiteral("1 10V 1000"), QStringLiteral("1 10V 40000")}));
    std::printf("strain-gauge road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

// Every store into a module's channel objects (0x8040 + channel), as the module sees them.
class TE2ERackStoreJournal {
public:
    explicit TE2ERackStoreJournal(platform::station::TSimulatedEthercatSlave& ASlave)
        : FSlave(ASlave), FListener(ASlave.StoreListeners().Add([this](std::uint16_t AIndex) {
              if (AIndex >= 0x8040 && AIndex < 0x8050) {
                  std::lock_guard lock(FLock);
                  FStores.push_back(AIndex);
              }
          }))
    {
    }
    ~TE2ERackStoreJournal() { FSlave.StoreListeners().Remove(FListener); }
    std::vector<std::uint16_t> Stores() const
    {
        std::lock_guard lock(FLock);
        return FStores;
    }

private:
    platform::station::TSimulatedEthercatSlave& FSlave;
    mutable std::mutex FLock;
    std::vector<std::uint16_t> FStores;
    int FListener;
};

class E2EPelmirRackFaults : public E2EPelmirRackRoad {
protected:
    // The result files of the module whose header says the calibration passed.
    QStringList FilesClaimingAPass(const TE2ERackModule& AModule) const
    {
        QStringList claims;
        for (const QString& name : Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QString::fromLatin1(AModule.Serial))) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("<CalibrationPass>True</CalibrationPass>"))
                claims << name;
        }
        return claims;
    }

    // Installed over the suite's clock before the program's services start.
    std::shared_ptr<TE2EFaultClock> FFaultClock = std::make_shared<TE2EFaultClock>();
    core::TScopedClock FFaultClockScope{FFaultClock};
};

TEST_F(E2EPelmirRackFaults, ACalibratorFallingSilentMidAdjustmentEndsTheRunAndWritesNoCoefficient)
{
    TE2ERackStoreJournal journal(Slave(E2ERackLvBan));
    bool fired = false;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackLvBan));
        platform::station::TSimulatedFlukeCalibrator& calibrator = Station().Station().Calibrator();
        TE2EFaultTrigger silence(calibrator, 6, [this, &calibrator]() {
            calibrator.SetSilent(true);
            FFaultClock->Compress();
        });
        Start(AForm, 0, E2ERackInputGroups);
        fired = silence.Fired();
        calibrator.SetSilent(false);
    });
    ASSERT_TRUE(fired) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    const QStringList dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Procedure error: "))) << dialogs[0].toStdString();
    EXPECT_TRUE(journal.Stores().empty()) << "no coefficient object was written";
    EXPECT_TRUE(FilesClaimingAPass(E2ERackLvBan).isEmpty());
}

TEST_F(E2EPelmirRackFaults, ACoefficientDownloadTheModuleRefusesFailsTheAdjustment)
{
    // The module refuses the master's write of channel 1's range-0 gain.
    Slave(E2ERackLvBan).SetEntryReadOnly(0x8040, 13);
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackLvBan));
        Start(AForm, 0, E2ERackInputGroups, nullptr, E2ERackPreviewSeconds);
    });
    const QStringList dialogs = Dialogs();
    const QStringList failures = dialogs.filter(QStringLiteral("Device adjustment failed: Writing calibration data failed: "));
    EXPECT_EQ(failures.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    // The refused entry keeps what the module had; no check claims a pass. (The adjustment's own
    // result file, written before the write-back, records the readings the adjustment took.)
    const float kept = 1.0f;
    EXPECT_EQ(Slave(E2ERackLvBan).EntryValue(0x8040, 13), QByteArray(reinterpret_cast<const char*>(&kept), 4));
    EXPECT_TRUE(FilesClaimingAPass(E2ERackLvBan).filter(QStringLiteral("/Report_")).isEmpty());
    EXPECT_EQ(Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Adjustment_")).size(), 1);
}

TEST_F(E2EPelmirRackFaults, TheAdaptersLinkPulledDuringACheckEndsTheRunAndTheListDropsTheModules)
{
    bool fired = false;
    QStringList after;
    QElapsedTimer timer;
    timer.start();
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackLvBan));
        TE2EFaultTrigger pull(Station().Station().Calibrator(), 3, [this]() {
            EXPECT_TRUE(Station().SetEthercatLinkPlugged(false));
            FFaultClock->Compress();
        });
        Start(AForm, 1, E2ERackInputGroups);
        fired = pull.Fired();
        QElapsedTimer wait;
        wait.start();
        while (DeviceEntries(AForm).join(QLatin1Char('|')).contains(QStringLiteral("PELMIRr")) && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        after = DeviceEntries(AForm);
        Shoot(AForm, QStringLiteral("ethercat-link-pulled"));
        EXPECT_TRUE(Station().SetEthercatLinkPlugged(true));
    });
    ASSERT_TRUE(fired) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    const QStringList dialogs = Dialogs();
    EXPECT_FALSE(dialogs.filter(QRegularExpression(QStringLiteral("error|failed"), QRegularExpression::CaseInsensitiveOption)).isEmpty())
        << dialogs.join(QStringLiteral(" | ")).toStdString();
    for (const QString& entry : after)
        EXPECT_FALSE(entry.contains(QStringLiteral("PELMIRr"))) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(after.isEmpty()) << "the other devices stay listed";
    EXPECT_TRUE(FilesClaimingAPass(E2ERackLvBan).isEmpty());
    EXPECT_LT(timer.elapsed(), 120000);
}

// The cable into the LV-BAN module is pulled while the DAQ application acquires for its check:
// the master finds the LV-BAN module and the voltage module behind it gone from the frames and
// closes both, the check fails their channels without a measured value and claims no pass, and
// the list after the run keeps the gate and the universal module before the cable only.
TEST_F(E2EPelmirRackFaults, DISABLED_TheCableToAModulePulledWhileItsCheckAcquiresFailsItsChannelsAndTheListDropsTheModulesBehindIt)
{
    bool fired = false;
    QStringList after;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackLvBan));
        TE2EFaultTrigger pull(Station().Station().Calibrator(), 3, [this]() {
            // The operator pulls it while the application measures.
            platform::station::TSimulatedMarokinHost& host = *Station().Station().Host();
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 5000) {
                const platform::station::TSimulatedMarokinPtr app = host.App();
                if (app && app->ExternalAcquisitionRunning())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(Station().SetEthercatCablePlugged(E2ERackLvBan.Slave, false));
            FFaultClock->Compress();
        });
        Start(AForm, 1, E2ERackInputGroups);
        fired = pull.Fired();
        after = DeviceEntries(AForm);
        Shoot(AForm, QStringLiteral("ethercat-cable-pulled"));
        EXPECT_TRUE(Station().SetEthercatCablePlugged(E2ERackLvBan.Slave, true));
    });
    ASSERT_TRUE(fired) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    const QString listed = after.join(QStringLiteral(" | "));
    EXPECT_FALSE(listed.contains(QString::fromLatin1(E2ERackLvBan.Entry))) << listed.toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("TAVREN"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("PELMIRr-GATE (FA0000100)"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("PELMIRr-4xUNI (E70000102)"))) << listed.toStdString();
    EXPECT_TRUE(FilesClaimingAPass(E2ERackLvBan).isEmpty());
    // The check still leaves its result file (claiming no pass, above).
    const QStringList results =
        Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QString::fromLatin1(E2ERackLvBan.Serial));
    EXPECT_FALSE(results.isEmpty());
}

// The cable into the LV-BAN module is pulled while its check acquires and put back some 300 ms
// later: the master finds both modules behind it back, reads their serial numbers, restarts the
// port and the run ends without claiming a pass, the modules listed again afterwards. A run that
// does not end within five minutes fails here (the process ends) rather than waiting on.
TEST_F(E2EPelmirRackFaults, DISABLED_TheCableToAModulePutBackWhileItsCheckAcquiresEndsTheRunAndTheModulesComeBack)
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&]() {
        std::unique_lock<std::mutex> guard(lock);
        if (!ended.wait_for(guard, std::chrono::minutes(5), [&done]() { return done; })) {
            std::fprintf(stderr, "the run did not end within five minutes of the cable put back\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    bool fired = false;
    QStringList after;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ERackLvBan));
        TE2EFaultTrigger replug(Station().Station().Calibrator(), 3, [this]() {
            platform::station::TSimulatedMarokinHost& host = *Station().Station().Host();
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 5000) {
                const platform::station::TSimulatedMarokinPtr app = host.App();
                if (app && app->ExternalAcquisitionRunning())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(Station().SetEthercatCablePlugged(E2ERackLvBan.Slave, false));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(Station().SetEthercatCablePlugged(E2ERackLvBan.Slave, true));
        });
        Start(AForm, 1, E2ERackInputGroups, nullptr, 240);
        fired = replug.Fired();
        QElapsedTimer wait;
        wait.start();
        while (!DeviceEntries(AForm).join(QLatin1Char('|')).contains(QString::fromLatin1(E2ERackLvBan.Entry))
               && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        after = DeviceEntries(AForm);
        Shoot(AForm, QStringLiteral("ethercat-cable-put-back"));
    });
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    ASSERT_TRUE(fired) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    const QString listed = after.join(QStringLiteral(" | "));
    EXPECT_TRUE(listed.contains(QString::fromLatin1(E2ERackLvBan.Entry))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("PELMIRr-4xUNI (E70000102)"))) << listed.toStdString();
    EXPECT_TRUE(FilesClaimingAPass(E2ERackLvBan).isEmpty());
}

// The lines of the program's logs that contain AText.
QStringList E2ELogLines(const QStringList& ALogs, const QString& AText)
{
    QStringList lines;
    for (const QString& name : ALogs) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(AText);
    }
    return lines;
}

// After its adjustment the cable into the LV-BAN module is worn: one cyclic frame in a thousand
// comes back corrupted and the adapter drops it. The master asks the module for each lost message
// again and gets it, so that the check of its analog inputs and its connection passes over that
// cable with no sample lost. Worn further, one frame in twenty lost, the module's resent messages
// are lost too often: the master gives up samples, the program logs them lost, the readings that
// would hold them got no samples and their tests fail saying so, and the check claims no pass.
TEST_F(E2EPelmirRackFaults, DISABLED_AWornCablesLostFramesAreResentAndThoseBeyondRetransmissionFailTheirReadings)
{
    QStringList logs;
    QString failed;
    QByteArray worse;
    std::uint64_t corrupted = 0;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(Adjust(AForm, E2ERackLvBan, QString()));
        QStringList seen = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        // The result file of the check just run.
        auto newCheck = [&]() {
            QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
            for (const QString& file : seen)
                checks.removeAll(file);
            seen << checks;
            return checks;
        };
        ASSERT_TRUE(Station().SetEthercatCableFrameLoss(E2ERackLvBan.Slave, 0.001));
        Start(AForm, 1, E2ERackInputGroups, nullptr, E2ERackPreviewSeconds);
        const QStringList worn = newCheck();
        ASSERT_EQ(worn.size(), 1);
        EXPECT_TRUE(FileBytes(worn[0]).contains("<CalibrationPass>True</CalibrationPass>")) << E2EFailedEntries(worn[0]).toStdString();
        corrupted = Station().EthercatCorruptedFrames();
        logs = Files(QStringLiteral("Logs"), QStringLiteral("*.log"));
        EXPECT_TRUE(E2ELogLines(logs, QStringLiteral("sample messages lost")).isEmpty());

        ASSERT_TRUE(Station().SetEthercatCableFrameLoss(E2ERackLvBan.Slave, 0.05));
        Start(AForm, 1, E2ERackInputGroups, nullptr, E2ERackPreviewSeconds);
        const QStringList checks = newCheck();
        ASSERT_EQ(checks.size(), 1);
        worse = FileBytes(checks[0]);
        failed = E2EFailedEntries(checks[0]);
        EXPECT_TRUE(Station().SetEthercatCableFrameLoss(E2ERackLvBan.Slave, 0));
    });
    EXPECT_GT(corrupted, 10u);
    EXPECT_FALSE(E2ELogLines(logs, QStringLiteral(" Retransmit idx: ")).isEmpty());
    EXPECT_TRUE(worse.contains("<CalibrationPass>False</CalibrationPass>"));
    EXPECT_TRUE(failed.contains(QStringLiteral("<SamplesCount>-1</SamplesCount>"))) << failed.toStdString();
    EXPECT_FALSE(E2ELogLines(Files(QStringLiteral("Logs"), QStringLiteral("*.log")), QStringLiteral("sample messages lost")).isEmpty());
    EXPECT_FALSE(E2ELogLines(Files(QStringLiteral("Logs"), QStringLiteral("*.log")),
                             QStringLiteral("No samples received, the test fails without a measured value!"))
                     .isEmpty());
    EXPECT_EQ(FilesClaimingAPass(E2ERackLvBan).filter(QStringLiteral("/Report_")).size(), 1) << "the first check only";
}

} // namespace
} // namespace velmora::e2etests
