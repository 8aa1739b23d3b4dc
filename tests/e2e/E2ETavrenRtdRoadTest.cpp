// The first family's 8-channel RTD module on a rack of its own behind the gate, driven from the
// main window: its inputs on the test board's channels with hidden gain and offset errors per
// channel and voltage range and a hidden excitation-current error per resistance range, read
// through the gains the module keeps. Never adjusted, its analog-input tests fail; the
// adjustment with the dialog's defaults writes the gains into the module's dictionary; the check
// with the defaults then passes every group at the plan's counts; and one channel's 1 V gain
// raised 1 % fails exactly that channel's 1 V tests.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/ethercat/SimulatedRtdModule.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

const TE2ERackModule E2ETavrenRtd8 = {.Entry = "TAVRENi-8xRTD (D80000106)", .Serial = "D80000106", .Slave = 1,
                                      .Channels = 8, .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true};
// The check's rates (the plan's analog-input rates, 10, 40 and 100 S/s).
constexpr int E2ERtdRates = 3;

class E2ETavrenRtdRoad : public E2EPelmirOtherRackRoad {
protected:
    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":46,"serial_number":"D80000106","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/46"), 200, R"({"id":46})");
    }
    std::vector<std::uint32_t> StationRackModules() const override { return {106}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    QStringList RtdChecks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ETavrenRtd8.Serial))
            .filter(QStringLiteral("/Report_"));
    }
};

// Each gain the adjustment wrote undoes its range's hidden gain error within 0.02 %: the 1 V
// range's in the channel's second cell, the 0.1 V range's in its first, the resistance ranges' by
// range.
void E2EExpectRtdGainsUndoTheErrors(const QStringList& ACoefficients)
{
    for (int ch = 0; ch < E2ETavrenRtd8.Channels; ++ch) {
        SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
        const platform::station::TStationRtdErrors hidden =
            platform::station::StationRtdErrors(QString::fromLatin1(E2ETavrenRtd8.Serial), ch);
        for (int r = 0; r < 2; ++r) {
            const double voltage = E2ERackListedValue(ACoefficients, QStringLiteral("VoltageGain[%1][%2]").arg(ch).arg(1 - r));
            const double resistance = E2ERackListedValue(ACoefficients, QStringLiteral("ResistanceGain[%1][%2]").arg(ch).arg(r));
            ASSERT_FALSE(std::isnan(voltage) || std::isnan(resistance)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
            EXPECT_NEAR(voltage * (1 + hidden.VoltageGainError[std::size_t(r)]), 1.0, 2e-4) << "voltage range " << r;
            EXPECT_NEAR(resistance * (1 + hidden.ResistanceGainError[std::size_t(r)]), 1.0, 2e-4) << "resistance range " << r;
        }
    }
}

TEST_F(E2ETavrenRtdRoad, TheRtdModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ETavrenRtd8;
    const QString serial = QString::fromLatin1(module.Serial);
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&module});
        // Never adjusted: the inputs read their hidden errors through the factory's gains of 1.
        // (Its resistance tests, which read one channel after the other in real time, would fail
        // too; the road leaves them to the full check.)
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        ASSERT_EQ(RtdChecks().size(), 1);
        neverAdjusted = E2ERackFailedAITests(QString::fromUtf8(FileBytes(RtdChecks()[0])), &neverAdjustedTests);
        // Its files go, so that the files of the check after the adjustment stand alone.
        QFile::remove(RtdChecks()[0]);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(serial))
            QFile::remove(pdf);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        E2EExpectRtdGainsUndoTheErrors(SelectedCoefficients(AForm));

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "the full check dates the module";
        CheckTheCheckFiles(module);
        ASSERT_EQ(RtdChecks().size(), 1);
        xml = QString::fromUtf8(FileBytes(RtdChecks()[0]));

        raised = CheckWithARaisedGain(AForm, module, 3, 0, raisedTests);
    });
    ExpectOnlyPrompts();
    // Per channel: both voltage ranges at the three rates, each range's noise floor at 100 S/s,
    // both resistance ranges at the three rates, the PT100 and PT1000 temperatures; then the
    // retransmitted samples. All of it passed, with no unknown number.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
    int aiTests = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &aiTests).isEmpty());
    EXPECT_EQ(aiTests, module.Channels * 2 * E2ERtdRates);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 2 * module.Channels) << xml.toStdString();
    int resistanceTests = 0;
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("ResistanceTest"), &resistanceTests).isEmpty());
    EXPECT_EQ(resistanceTests, module.Channels * 2 * E2ERtdRates);
    int temperatureTests = 0;
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("Temperature"), &temperatureTests).isEmpty());
    EXPECT_EQ(temperatureTests, 2 * module.Channels);

    // Never adjusted, every analog-input test failed.
    EXPECT_EQ(neverAdjustedTests, module.Channels * 2 * E2ERtdRates);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(module.Channels * 2 * E2ERtdRates))
        << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    // Channel 4's 1 V gain raised 1 %: exactly its 1 V tests fail, at each rate.
    EXPECT_EQ(raisedTests, module.Channels * 2 * E2ERtdRates);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("4 1V 10"), QStringLiteral("4 1V 40"), QStringLiteral("4 1V 100")}));
    std::printf("RTD module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
