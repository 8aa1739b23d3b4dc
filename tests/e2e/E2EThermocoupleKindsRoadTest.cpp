// The fast and the isolated thermocouple modules of both families, each on a rack of its own behind
// the gate, driven from the main window: a check before any adjustment, the adjustment with the
// dialog's defaults (the gains, offsets and cold-junction gains written into the module's
// dictionary), the check with the dialog's defaults that passes every group at the plan's counts,
// and one gain raised 1 % in the dictionary that fails exactly its channel, range and rate.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/StationChannel.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace velmora::e2etests {
namespace {

// The check's analog-input and noise-floor rates, one in each sample-rate group.
const std::array<int, 4> E2EFastThermoRates = {10, 100, 1000, 10000};

struct TE2EFastThermocouple {
    const char* Name; // of the road, for its timing line
    TE2ERackModule Module;
    std::uint32_t DeviceId;
    int ErpId;
};

const TE2EFastThermocouple E2EFastThermocouples[] = {
    {"rack fast thermocouple module",
     {.Entry = "PELMIRir-8xTH-HS (ED0000243)", .Serial = "ED0000243", .Slave = 1, .Channels = 8, .Ranges = {1, 0.1},
      .RangeCount = 2, .Defaults = true},
     platform::station::StationPelmirFastThermocoupleDeviceId, 56},
    {"first family's fast thermocouple module",
     {.Entry = "TAVRENi-8xTH-HS (D80000120)", .Serial = "D80000120", .Slave = 1, .Channels = 8, .Ranges = {1, 0.1},
      .RangeCount = 2, .Defaults = true},
     platform::station::StationFastThermocoupleDeviceId, 57},
};

// A thermocouple input's analog-input test ends with the noise floor of its range and rate, whose
// mean compensates the thermocouple connector's offset.
const QStringList E2EFastThermoFinishers = {QStringLiteral("Noise floor")};

float E2EEntryFloat(platform::station::TSimulatedEthercatSlave& ASlave, int AChannel, std::uint8_t ASub)
{
    EXPECT_NE(ASub, 0);
    const QByteArray bytes = ASlave.EntryValue(static_cast<std::uint16_t>(0x8040 + AChannel), ASub);
    float value = std::nanf("");
    if (bytes.size() == 4)
        std::memcpy(&value, bytes.constData(), 4);
    return value;
}

// The prompts a road met, each once.
QByteArray E2EPromptsMet(const QStringList& ADialogs)
{
    QStringList met = ADialogs;
    met.removeDuplicates();
    return met.join(QStringLiteral(" | ")).toUtf8();
}

class E2EFastThermocoupleRoad : public E2EPelmirOneModuleRackRoad, public ::testing::WithParamInterface<int> {
protected:
    const TE2EFastThermocouple& Kind() const { return E2EFastThermocouples[GetParam()]; }
    const TE2ERackModule& RackModule() const override { return Kind().Module; }
    std::uint32_t RackModuleOption() const override { return Kind().DeviceId; }
    int RackModuleErpId() const override { return Kind().ErpId; }

    // Raises the gain channel AChannel applies on range ARange in the sample-rate group of
    // ARate 1 % in its dictionary and checks its analog inputs (with their noise floors): the
    // analog-input tests that failed, and in ATests how many the check had.
    QSet<QString> CheckWithARaisedGroupGain(app::TMainForm& AForm, int AChannel, int ARange, int ARate, int& ATests)
    {
        const TE2ERackModule& module = RackModule();
        const auto index = static_cast<std::uint16_t>(0x8040 + AChannel);
        platform::station::TSimulatedCoefficientLayout layout;
        EXPECT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(module), layout));
        const std::uint8_t sub = platform::station::SimulatedGainSub(
            layout, ARange, int(platform::station::StationRateGroup(layout.RateGroupBounds, ARate)));
        platform::station::TSimulatedCoeEntry entry = Slave(module).Dictionary()[index].Entries[sub];
        EXPECT_EQ(entry.Value.size(), 4);
        if (entry.Value.size() != 4)
            return {};
        float gain = 0;
        std::memcpy(&gain, entry.Value.constData(), 4);
        EXPECT_NE(gain, 1.0f) << "the adjustment wrote the gain";
        gain *= 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(module).SetEntry(index, sub, entry);
        const QStringList before = ModuleChecks();
        EXPECT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, QStringList{QStringLiteral("Analog IN")} + E2EFastThermoFinishers);
        QString check;
        for (const QString& file : ModuleChecks())
            if (!before.contains(file))
                check = file;
        EXPECT_FALSE(check.isEmpty());
        if (check.isEmpty())
            return {};
        return E2ERackFailedAITests(QString::fromUtf8(FileBytes(check)), &ATests);
    }
};

// Each input's two ranges read the calibrator's thermocouple connector through hidden gain errors
// of 0.1 % to 0.4 % and those of the sample-rate groups, its cold-junction divider through the
// sensor's hidden error of 0.1 % to 0.3 % (SimulatedThermocoupleModule.h). Never adjusted, every
// analog-input test of the check fails; the adjustment runs at 20, 200, 2000 and 10000 S/s and
// stores a pair for each channel, range and sample-rate group that undoes the range's and the
// group's errors within 0.02 %, and cold-junction gains that undo the sensor's; the check with the dialog's defaults (its type T temperatures, both ranges and their
// noise floors at 10, 100, 1000 and 10000 S/s) passes every test and dates the module; and channel
// 4's 1 V gain of the 1000 S/s group raised 1 % fails exactly that range at that rate. Each road
// takes minutes (its readings at 10 S/s gather their samples in real time): run them with
// --gtest_also_run_disabled_tests.
TEST_P(E2EFastThermocoupleRoad, DISABLED_TheFastThermocoupleModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    const TE2ERackModule& module = RackModule();
    const QString serial = QString::fromLatin1(module.Serial);
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests, E2EFastThermoFinishers);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        platform::station::TSimulatedEthercatSlave& slave = Slave(module);
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(slave, layout));
        for (int ch = 0; ch < module.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const platform::station::TStationThermocoupleErrors hidden = platform::station::StationThermocoupleErrors(serial, ch, true);
            for (int g = 0; g < 4; ++g) {
                const double group = 1 + hidden.RateGroupGainError[std::size_t(g)];
                for (int r = 0; r < 2; ++r) {
                    const float gain = E2EEntryFloat(slave, ch, platform::station::SimulatedGainSub(layout, r, g));
                    EXPECT_NEAR(gain * (1 + hidden.GainError[std::size_t(r)]) * group, 1.0, 2e-4) << "group " << g << " range " << r;
                }
                const float cold = E2EEntryFloat(slave, ch, platform::station::SimulatedColdJunctionGainSub(layout, g));
                EXPECT_NEAR(cold * (1 + hidden.SensorError), 1.0, 5e-4) << "group " << g;
            }
        }

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "the full check dates the module";
        CheckTheCheckFiles(module);
        xml = ModuleCheck();

        raised = CheckWithARaisedGroupGain(AForm, 3, 0, 1000, raisedTests);
    });
    ExpectOnlyPrompts();
    // Per channel and rate: the type T temperatures and both ranges, then both ranges' noise
    // floors at each rate; then the retransmitted samples. All of it passed with numbers.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
    const int aiTests = module.Channels * module.RangeCount * int(E2EFastThermoRates.size());
    int checked = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &checked).isEmpty());
    EXPECT_EQ(checked, aiTests);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), aiTests) << xml.toStdString();
    int temperatures = 0;
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("Temperature"), &temperatures).isEmpty());
    EXPECT_EQ(temperatures, module.Channels * int(E2EFastThermoRates.size()));

    EXPECT_EQ(neverAdjustedTests, aiTests);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(aiTests)) << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, aiTests);
    EXPECT_EQ(raised, QSet<QString>{QStringLiteral("4 1V 1000")});
    std::printf("%s road: %lld ms wall, %.0f s CPU; prompts: %s\n", Kind().Name, static_cast<long long>(wall.elapsed()),
                double(std::clock() - cpu) / CLOCKS_PER_SEC, E2EPromptsMet(Dialogs()).constData());
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, E2EFastThermocoupleRoad, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& AInfo) { return AInfo.param == 0 ? "Rack" : "FirstFamily"; });

// The isolated modules: type K on one 0.1 V range, checked by their temperatures alone.
struct TE2EIsolatedThermocouple {
    const char* Name;
    TE2ERackModule Module;
    std::uint32_t DeviceId;
    int ErpId;
    // The check's temperature rates, and the channel (from 0) and rate of the raised gain.
    std::vector<int> Rates;
    int RaisedChannel;
    int RaisedRate;
};

const TE2EIsolatedThermocouple E2EIsolatedThermocouples[] = {
    {"rack isolated thermocouple module",
     {.Entry = "PELMIRhr-4xTH (ED0000235)", .Serial = "ED0000235", .Slave = 1, .Channels = 4, .Ranges = {0.1},
      .RangeCount = 1, .Defaults = true},
     platform::station::StationPelmirIsolatedThermocoupleDeviceId, 58, {10, 100, 1000, 10000}, 1, 1000},
    {"first family's isolated thermocouple module",
     {.Entry = "TAVRENh-1xTH (D80000160)", .Serial = "D80000160", .Slave = 1, .Channels = 1, .Ranges = {0.1},
      .RangeCount = 1, .Defaults = true},
     platform::station::StationIsolatedThermocoupleDeviceId, 59, {100}, 0, 100},
};

// The temperature tests of a check's result file that did not pass, "channel rate" (the channel
// counted from 1), and in ACount how many it holds.
QSet<QString> E2EFailedTemperatures(const QString& AXml, int& ACount)
{
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression test(QStringLiteral(R"re(<Temperature ([^>]*)>(.*?)</Temperature>)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rate(QStringLiteral(R"re(Samplerate="(\d+)")re"));
    QSet<QString> failed;
    ACount = 0;
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch found = t.next();
            ++ACount;
            if (found.captured(2).contains(QStringLiteral("<Pass>False</Pass>")))
                failed.insert(QStringLiteral("%1 %2").arg(one.captured(1), rate.match(found.captured(1)).captured(1)));
        }
    }
    return failed;
}

class E2EIsolatedThermocoupleRoad : public E2EPelmirOneModuleRackRoad, public ::testing::WithParamInterface<int> {
protected:
    const TE2EIsolatedThermocouple& Kind() const { return E2EIsolatedThermocouples[GetParam()]; }
    const TE2ERackModule& RackModule() const override { return Kind().Module; }
    std::uint32_t RackModuleOption() const override { return Kind().DeviceId; }
    int RackModuleErpId() const override { return Kind().ErpId; }

    // A check of the module's temperatures alone: the tests that failed, in ATests how many it
    // had. With ADrop its files go, so that the files of a later check stand alone.
    QSet<QString> CheckTemperatures(app::TMainForm& AForm, int& ATests, bool ADrop)
    {
        const QStringList before = ModuleChecks();
        EXPECT_NO_FATAL_FAILURE(SelectModule(AForm, RackModule()));
        CheckKeeping(AForm, {QStringLiteral("Temperature")});
        QString check;
        for (const QString& file : ModuleChecks())
            if (!before.contains(file))
                check = file;
        EXPECT_FALSE(check.isEmpty());
        if (check.isEmpty())
            return {};
        const QSet<QString> failed = E2EFailedTemperatures(QString::fromUtf8(FileBytes(check)), ATests);
        if (ADrop) {
            QFile::remove(check);
            for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(QString::fromLatin1(RackModule().Serial)))
                QFile::remove(pdf);
        }
        return failed;
    }
};

// Each input's range reads the calibrator's thermocouple connector through a hidden gain error of
// 0.1 % to 0.4 % (on the 4-channel module and that of the rate's sample-rate group;
// SimulatedThermocoupleModule.h): never adjusted, the type K temperatures up to 1300 degrees
// fail. The single-channel module keeps its gain and its PT1000's as gain - 1, the 4-channel one
// a gain per sample-rate group and one gain for the temperature its sensor reports;
// after the adjustment with the dialog's defaults every temperature of the check passes, and with
// one channel's gain of one group raised 1 % exactly that channel's temperatures at that rate
// fail. Run them with --gtest_also_run_disabled_tests.
TEST_P(E2EIsolatedThermocoupleRoad, DISABLED_TheIsolatedThermocoupleModuleIsAdjustedAndCheckedThroughTheLoop)
{
    namespace station = platform::station;
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    const TE2EIsolatedThermocouple& kind = Kind();
    const TE2ERackModule& module = kind.Module;
    const QString serial = QString::fromLatin1(module.Serial);
    const bool grouped = kind.DeviceId == station::StationPelmirIsolatedThermocoupleDeviceId;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&module});
        neverAdjusted = CheckTemperatures(AForm, neverAdjustedTests, true);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        station::TSimulatedEthercatSlave& slave = Slave(module);
        station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(station::SimulatedCoefficientLayout(slave, layout));
        for (int ch = 0; ch < module.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const station::TStationThermocoupleErrors hidden = station::StationThermocoupleErrors(serial, ch, grouped);
            if (grouped) {
                for (int g = 0; g < 4; ++g)
                    EXPECT_NEAR(E2EEntryFloat(slave, ch, station::SimulatedGainSub(layout, 0, g)) * (1 + hidden.GainError[0])
                                    * (1 + hidden.RateGroupGainError[std::size_t(g)]),
                                1.0, 2e-4) << "group " << g;
                // Its cold-junction test reads the thermocouple's voltage uncompensated for the
                // input's offset of a few microvolts (some 0.1 K of the 24.6 degrees).
                EXPECT_NEAR(station::SimulatedColdJunctionGain(slave, layout, ch)
                                * (1 + station::StationReportedColdJunctionShare * hidden.SensorError),
                            1.0, 0.008);
            } else {
                EXPECT_NEAR((1 + E2EEntryFloat(slave, ch, station::SimulatedGainSub(layout, 0))) * (1 + hidden.GainError[0]), 1.0, 2e-4);
                EXPECT_NEAR(station::SimulatedColdJunctionGain(slave, layout, ch), 1 + hidden.SensorError, 8e-4);
            }
        }

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "the full check dates the module";
        CheckTheCheckFiles(module);
        xml = ModuleCheck();

        // One channel's gain of one group raised 1 %.
        const std::uint8_t sub =
            station::SimulatedGainSub(layout, 0, int(station::StationRateGroup(layout.RateGroupBounds, kind.RaisedRate)));
        const auto index = static_cast<std::uint16_t>(0x8040 + kind.RaisedChannel);
        station::TSimulatedCoeEntry entry = slave.Dictionary()[index].Entries[sub];
        ASSERT_EQ(entry.Value.size(), 4);
        float gain = 0;
        std::memcpy(&gain, entry.Value.constData(), 4);
        gain = grouped ? gain * 1.01f : (1 + gain) * 1.01f - 1;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        slave.SetEntry(index, sub, entry);
        raised = CheckTemperatures(AForm, raisedTests, false);
    });
    ExpectOnlyPrompts();
    const int temperatures = module.Channels * int(kind.Rates.size());
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
    int checked = 0;
    EXPECT_TRUE(E2EFailedTemperatures(xml, checked).isEmpty());
    EXPECT_EQ(checked, temperatures);
    EXPECT_EQ(neverAdjustedTests, temperatures);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(temperatures)) << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, temperatures);
    EXPECT_EQ(raised, QSet<QString>{QStringLiteral("%1 %2").arg(kind.RaisedChannel + 1).arg(kind.RaisedRate)});
    std::printf("%s road: %lld ms wall, %.0f s CPU; prompts: %s\n", kind.Name, static_cast<long long>(wall.elapsed()),
                double(std::clock() - cpu) / CLOCKS_PER_SEC, E2EPromptsMet(Dialogs()).constData());
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, E2EIsolatedThermocoupleRoad, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& AInfo) { return AInfo.param == 0 ? "Rack" : "FirstFamily"; });

} // namespace
} // namespace velmora::e2etests
