// The first family's 6-channel strain-gauge module on a rack of its own behind the gate, driven
// from the main window: its inputs read through a divider and hidden gain and offset errors per
// channel and range, its excitation outputs through hidden errors, both corrected by the pairs the
// module keeps. Never adjusted, its analog-input tests fail; the adjustment with the dialog's
// defaults writes the pairs into the module's dictionary; the check with the defaults then passes
// every group at the plan's counts; and one channel's gain of one range raised 1 % fails exactly
// that channel and range.
#include "e2e/E2EPelmirRackRoad.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// Its plan has analog inputs and noise floors at 100 and 20000 S/s, its excitation against the
// multimeter (also under load), full, half and quarter bridges with the internal shunt across
// either arm, a TEDS read, two low-pass filter tests per channel and the retransmitted samples.
const TE2ERackModule E2ETavrenStg6 = {.Entry = "TAVREN-6xSTG (D80000112)", .Serial = "D80000112", .Slave = 1,
                                      .Channels = 6, .Ranges = {10, 1, 0.1, 0.01}, .RangeCount = 4,
                                      .RangeScales = {1 / 1.22, 1 / 1.22, 1 / 1.14, 1 / 1.14}, .Bridges = true,
                                      .Defaults = true, .LowPassTests = 2};
// The plan's analog-input rates.
constexpr int E2EStgRates = 2;

class E2ETavrenStrainGaugeRoad : public E2EPelmirOtherRackRoad {
protected:
    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":47,"serial_number":"D80000112","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/47"), 200, R"({"id":47})");
    }
    std::vector<std::uint32_t> StationRackModules() const override { return {104}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    QStringList StgChecks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ETavrenStg6.Serial))
            .filter(QStringLiteral("/Report_"));
    }
};

// Each channel's excitation pair undoes its output's hidden errors: the module drives a set x as
// (x + offset) x gain through an output that gives (1 + g) x + o, which must lie within 0.05 % and
// 2 mV of x from 1 V to 15 V.
void E2EExpectStgExcitationUndone(const QStringList& ACoefficients)
{
    for (int ch = 0; ch < E2ETavrenStg6.Channels; ++ch) {
        SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
        const platform::station::TStationExcitationError hidden =
            platform::station::StationRackExcitationErrors(QString::fromLatin1(E2ETavrenStg6.Serial), ch).Unipolar;
        const double gain = E2ERackListedValue(ACoefficients, QStringLiteral("ExcGain[%1]").arg(ch));
        const double offset = E2ERackListedValue(ACoefficients, QStringLiteral("ExcOffset[%1]").arg(ch));
        ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
        EXPECT_NE(gain, 1.0) << "the adjustment wrote the pair";
        for (const double x : {1.0, 2.5, 15.0}) {
            const double output = (x + offset) * gain * (1 + hidden.GainError) + hidden.Offset;
            EXPECT_LE(std::fabs(output - x), 0.0005 * x + 0.002) << "at " << x;
        }
    }
}

TEST_F(E2ETavrenStrainGaugeRoad, TheSixChannelStrainGaugeModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ETavrenStg6;
    const QString serial = QString::fromLatin1(module.Serial);
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&module});
        // Never adjusted: the inputs read their dividers and hidden errors through the factory's pairs.
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        ASSERT_EQ(StgChecks().size(), 1);
        neverAdjusted = E2ERackFailedAITests(QString::fromUtf8(FileBytes(StgChecks()[0])), &neverAdjustedTests);
        // Its files go, so that the files of the check after the adjustment stand alone.
        QFile::remove(StgChecks()[0]);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(serial))
            QFile::remove(pdf);

        // The adjustment (its pairs undo every range's errors), then the check with the defaults.
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        E2EExpectStgExcitationUndone(SelectedCoefficients(AForm));
        ASSERT_EQ(StgChecks().size(), 1);
        xml = QString::fromUtf8(FileBytes(StgChecks()[0]));

        raised = CheckWithARaisedGain(AForm, module, 2, 1, raisedTests);
    });
    ExpectOnlyPrompts();
    // The check with the dialog's defaults, per channel: four ranges at both rates with their
    // noise floors, the excitation at 1, 2.5, 5, 10 and 15 V and under load at 15 V, the four
    // bridges (two shunt windows each), a TEDS read; all of it passed, with no unknown number.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
    int aiTests = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &aiTests).isEmpty());
    EXPECT_EQ(aiTests, module.Channels * module.RangeCount * E2EStgRates);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), module.Channels * module.RangeCount * E2EStgRates);
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltage Reference=")), 5 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltageLoad ")), module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<TEDS Type=")), module.Channels) << xml.toStdString();

    // Never adjusted, every analog-input test failed.
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount * E2EStgRates);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(module.Channels * module.RangeCount * E2EStgRates))
        << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    // Channel 3's 1 V gain raised 1 %: exactly its 1 V tests fail, at each rate.
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount * E2EStgRates);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("3 1V 100"), QStringLiteral("3 1V 20000")}));
    std::printf("6-channel strain-gauge module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
