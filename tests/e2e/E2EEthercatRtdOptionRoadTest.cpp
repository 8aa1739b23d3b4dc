// The RTD modules of both EtherCAT families beyond the standard ones, each on a rack of its own
// behind the gate, driven from the main window: the rack's module with three resistance ranges
// and an alternating excitation (RTDp, the standard module's device id with device interface 1)
// and both families' fast modules (RTD-HS), which keep a pair per range and sample-rate group. A
// check of the analog inputs before any adjustment fails every analog-input test; the adjustment
// with the dialog's defaults writes coefficients that undo each channel's hidden errors; the
// check with the dialog's defaults passes every group at the plan's counts; and one coefficient
// raised 1 % in the module's dictionary fails exactly the tests read through it. Each road reads
// its resistances and temperatures one channel after the other from samples that come in real
// time: on demand only (--gtest_also_run_disabled_tests).
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/DefaultStation.h"
#include "platform/station/ethercat/SimulatedRtdModule.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace velmora::e2etests {
namespace {

// A run's preview may stay open this long (s): the checks read some hundred resistance tests of
// three to six points one channel after the other at 10 to 100 S/s.
constexpr int E2ERtdPreviewSeconds = 3600;

// One module kind's road: the module, the number the options name it by, its id in the ERP, its
// kind on the station; its check's counts per channel (analog-input tests, noise floors,
// resistance tests, temperature tests and alternating-excitation checks); the coefficient its
// fault road raises (channel, sub-index of its channel object), the group that check keeps, the
// element of the tests read through it and those of them that fail.
struct TE2ERtdOption {
    const char* Name;
    TE2ERackModule Module;
    std::uint32_t Option;
    int ErpId;
    platform::station::TStationRtdKind Kind;
    int AITests;
    int NoiseFloors;
    int ResistanceTests;
    int Temperatures;
    int AcChecks;
    int RaisedChannel;
    std::uint8_t RaisedSub;
    const char* RaisedGroup;
    const char* RaisedElement;
    QSet<QString> Raised;
};

const TE2ERtdOption E2ERtdOptions[] = {
    // RTDp: at 10, 20, 40, 50 and 100 S/s both voltage ranges and the three resistance ranges,
    // those but at 100 S/s with the alternating excitation too; noise floors at 20 and 100 S/s;
    // the PT100 and PT1000 temperatures; the alternating-excitation check. Channel 4's 10000 ohm
    // gain (sub-index 7) raised: its tests on that range at every rate, direct and alternating.
    {"Rtdp",
     {.Entry = "PELMIRr-8xRTDp (ED0001254)", .Serial = "ED0001254", .Slave = 1, .Channels = 8, .Ranges = {1, 0.1},
      .RangeCount = 2, .Defaults = true},
     platform::station::StationRackRtdpOption, 56, platform::station::srkThreeRanges, 10, 4, 27, 2, 1, 3, 7, "Resistance",
     "ResistanceTest",
     {QStringLiteral("4 10000 Ohm 10"), QStringLiteral("4 10000 Ohm 20"), QStringLiteral("4 10000 Ohm 40"),
      QStringLiteral("4 10000 Ohm 50"), QStringLiteral("4 10000 Ohm 100")}},
    // RTD-HS: at 10, 100, 1000 and 10000 S/s both voltage ranges, both resistance ranges and the
    // PT100 and PT1000 temperatures; noise floors of both ranges at the same rates. The rack's
    // module with channel 4's 1 V gain of the group up to 200 S/s raised (sub-index 6 + 8), the
    // first family's with channel 2's 0.1 V gain of the group above 2000 S/s (8 + 24).
    {"PelmirRtdHs",
     {.Entry = "PELMIRr-8xRTD-HS (ED0000242)", .Serial = "ED0000242", .Slave = 1, .Channels = 8, .Ranges = {1, 0.1},
      .RangeCount = 2, .Defaults = true},
     platform::station::StationPelmirFastRtdDeviceId, 57, platform::station::srkFast, 8, 8, 8, 8, 0, 3, 14, "Analog IN",
     "AITest", {QStringLiteral("4 1V 100")}},
    {"TavrenRtdHs",
     {.Entry = "TAVREN-8xRTD-HS (D80000113)", .Serial = "D80000113", .Slave = 1, .Channels = 8, .Ranges = {1, 0.1},
      .RangeCount = 2, .Defaults = true},
     platform::station::StationTavrenFastRtdDeviceId, 58, platform::station::srkFast, 8, 8, 8, 8, 0, 1, 32, "Analog IN",
     "AITest", {QStringLiteral("2 0.1V 10000")}},
};

class E2EEthercatRtdOptionRoad : public E2EPelmirOneModuleRackRoad, public testing::WithParamInterface<TE2ERtdOption> {
protected:
    const TE2ERackModule& RackModule() const override { return GetParam().Module; }
    std::uint32_t RackModuleOption() const override { return GetParam().Option; }
    int RackModuleErpId() const override { return GetParam().ErpId; }

    // Raises the float32 at ASub of channel AChannel's object 1 % and checks keeping AGroup: the
    // tests AElement of that check that failed, and in ATests how many it had.
    QSet<QString> CheckWithARaisedCoefficient(app::TMainForm& AForm, int AChannel, std::uint8_t ASub, const QString& AGroup,
                                              const QString& AElement, int& ATests)
    {
        const TE2ERackModule& module = RackModule();
        const auto index = static_cast<std::uint16_t>(0x8040 + AChannel);
        platform::station::TSimulatedCoeEntry entry = Slave(module).Dictionary()[index].Entries[ASub];
        EXPECT_EQ(entry.Value.size(), 4);
        if (entry.Value.size() != 4)
            return {};
        float value = 0;
        std::memcpy(&value, entry.Value.constData(), 4);
        EXPECT_NE(value, 1.0f) << "the adjustment wrote the coefficient";
        value *= 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&value), 4);
        Slave(module).SetEntry(index, ASub, entry);
        const QStringList before = ModuleChecks();
        EXPECT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, {AGroup}, E2ERtdPreviewSeconds);
        QString check;
        for (const QString& file : ModuleChecks())
            if (!before.contains(file))
                check = file;
        EXPECT_FALSE(check.isEmpty());
        if (check.isEmpty())
            return {};
        reports::TDeviceReport faulty;
        faulty.SetXMLFileName(check);
        faulty.InitReport();
        EXPECT_FALSE(faulty.Header.CalibrationPass);
        return E2ERackFailedRangeTests(QString::fromUtf8(FileBytes(check)), AElement, &ATests);
    }

    // The coefficients the adjustment wrote undo each channel's hidden errors: RTDp's gain of
    // each voltage range (the 1 V range's in the channel's second voltage cell) and of its three
    // resistance ranges; a fast module's gain of each range and sample-rate group, and its
    // resistance offsets (in volts at the range's excitation, as its firmware reckons them) the
    // reading at 0 ohm.
    void ExpectRtdErrorsUndone(const QStringList& ACoefficients)
    {
        const TE2ERackModule& module = RackModule();
        const QString serial = QString::fromLatin1(module.Serial);
        const auto listed = [&](const QString& AName) {
            const double value = E2ERackListedValue(ACoefficients, AName);
            EXPECT_FALSE(std::isnan(value)) << AName.toStdString() << "\n" << ACoefficients.join(QLatin1Char('\n')).toStdString();
            return value;
        };
        for (int ch = 0; ch < module.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const platform::station::TStationRtdErrors hidden = platform::station::StationRtdErrors(serial, ch, GetParam().Kind);
            if (GetParam().Kind == platform::station::srkThreeRanges) {
                for (int r = 0; r < 2; ++r)
                    EXPECT_NEAR(listed(QStringLiteral("VoltageGain[%1][%2]").arg(ch).arg(1 - r)) * (1 + hidden.VoltageGainError[std::size_t(r)]),
                                1.0, 2e-4) << "voltage range " << r;
                for (int r = 0; r < 3; ++r)
                    EXPECT_NEAR(listed(QStringLiteral("ResistanceGain[%1][%2]").arg(ch).arg(r)) * (1 + hidden.ResistanceGainError[std::size_t(r)]),
                                1.0, 2e-4) << "resistance range " << r;
                continue;
            }
            constexpr double VoltsPerOhm[] = {0.0003996, 0.0001499};
            for (int g = 0; g < 4; ++g)
                for (int r = 0; r < 2; ++r) {
                    SCOPED_TRACE(QStringLiteral("group %1 range %2").arg(g).arg(r).toStdString());
                    const QString cell = QStringLiteral("[%1][%2][%3]").arg(ch).arg(g).arg(r);
                    const double group = 1 + hidden.RateGroupGainError[std::size_t(g)];
                    EXPECT_NEAR(listed(QStringLiteral("VoltageGain") + cell) * (1 + hidden.VoltageGainError[std::size_t(r)]) * group, 1.0, 2e-4);
                    EXPECT_NEAR(listed(QStringLiteral("ResistanceGain") + cell) * (1 + hidden.ResistanceGainError[std::size_t(r)]) * group, 1.0,
                                2e-4);
                    // The reading at 0 ohm is the hidden offset, which the stored offset takes back.
                    const double ohm = listed(QStringLiteral("ResistanceOffset") + cell) / VoltsPerOhm[r];
                    EXPECT_NEAR(ohm, -hidden.ResistanceOffset[std::size_t(r)], 0.002 * (r == 0 ? 1 : 10));
                }
        }
    }
};

TEST_P(E2EEthercatRtdOptionRoad, DISABLED_TheModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    const TE2ERtdOption& option = GetParam();
    const TE2ERackModule& module = option.Module;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERtdPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        ExpectRtdErrorsUndone(SelectedCoefficients(AForm));

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERtdPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "the full check dates the module";
        CheckTheCheckFiles(module);
        xml = ModuleCheck();

        raised = CheckWithARaisedCoefficient(AForm, option.RaisedChannel, option.RaisedSub, QString::fromLatin1(option.RaisedGroup),
                                             QString::fromLatin1(option.RaisedElement), raisedTests);
    });
    ExpectOnlyPrompts();
    // Every test of the check passed and measured a number.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << E2EFailedEntries(ModuleChecks().value(0)).toStdString();
    EXPECT_FALSE(xml.contains(QRegularExpression(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"),
                                                 QRegularExpression::CaseInsensitiveOption)));
    const int channels = module.Channels;
    int count = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &count).isEmpty());
    EXPECT_EQ(count, option.AITests * channels);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), option.NoiseFloors * channels) << xml.toStdString();
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("ResistanceTest"), &count).isEmpty());
    EXPECT_EQ(count, option.ResistanceTests * channels);
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("Temperature"), &count).isEmpty());
    EXPECT_EQ(count, option.Temperatures * channels);
    EXPECT_EQ(xml.count(QStringLiteral("<ACExcCheck")), option.AcChecks * channels) << xml.toStdString();
    if (option.Kind == platform::station::srkThreeRanges) {
        // Its alternating-excitation resistance tests say so.
        EXPECT_EQ(xml.count(QStringLiteral("<ACExcitationEnabled>True</ACExcitationEnabled>")), 12 * channels) << xml.toStdString();
    }

    // Never adjusted, every analog-input test failed.
    EXPECT_EQ(neverAdjustedTests, option.AITests * channels);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(option.AITests * channels))
        << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    // The raised coefficient fails exactly the tests read through it.
    EXPECT_GT(raisedTests, 0);
    EXPECT_EQ(raised, option.Raised) << QStringList(raised.values()).join(QLatin1Char(' ')).toStdString();
    std::printf("%s road: %lld ms wall, %.0f s CPU\n", option.Name, static_cast<long long>(wall.elapsed()),
                double(std::clock() - cpu) / CLOCKS_PER_SEC);
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2EEthercatRtdOptionRoad, testing::ValuesIn(E2ERtdOptions),
                         [](const testing::TestParamInfo<TE2ERtdOption>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace velmora::e2etests
