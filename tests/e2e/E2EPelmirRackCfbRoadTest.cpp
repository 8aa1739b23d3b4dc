// The rack's 4-channel CFB module on a rack of its own behind the gate, driven from the main
// window: a check of its analog inputs before any adjustment, the adjustment with the dialog's
// defaults (its voltage ranges and the sense ranges of its bridge connector's sense lines, each
// pair written into the module's dictionary), the check with the dialog's defaults that passes
// every group, and one channel's gain of one range raised 1 % in the dictionary that fails
// exactly that channel and range.
#include "e2e/E2EPelmirRackRoad.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// Its plan has analog inputs, the sense lines read on four sense ranges, noise floors, TEDS,
// bridges, its excitation against the multimeter, a low-pass filter and the retransmitted
// samples: the station models them all.
const TE2ERackModule E2ERackCfb4 = {.Entry = "PELMIRr-4xCFB (EA0000234)", .Serial = "EA0000234", .Slave = 1, .Channels = 4,
                                    .Ranges = {10, 1, 0.1, 0.01}, .RangeCount = 4, .Defaults = true, .LowPassTests = 1};

// The sense ranges by index (V).
constexpr double E2ECfbSenseRanges[] = {1, 2, 5, 10};

class E2EPelmirRackCfbRoad : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackCfb4; }
    std::uint32_t RackModuleOption() const override { return 234; }
    int RackModuleErpId() const override { return 46; }
};

// Each channel reads its sense lines on sense range j through a hidden gain and offset of its own;
// the adjustment's pair (reading + offset / 1000) x gain, which the module keeps, must bring that
// reading within 0.03 % of x and 0.02 % of the full scale + 0.1 mV of x at 0 and at 90 % of the
// full scale either way.
void E2EExpectCfbSenseErrorsUndone(const QStringList& ACoefficients, const TE2ERackModule& AModule)
{
    for (int ch = 0; ch < AModule.Channels; ++ch)
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE(QStringLiteral("channel %1 sense range %2").arg(ch).arg(j).toStdString());
            const double gain = E2ERackListedValue(ACoefficients, QStringLiteral("SenseGain[%1][%2]").arg(ch).arg(j));
            const double offset = E2ERackListedValue(ACoefficients, QStringLiteral("SenseOffset[%1][%2]").arg(ch).arg(j));
            ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
            EXPECT_NE(gain, 1.0) << "the adjustment wrote this range";
            const platform::station::TStationChannelErrors hidden =
                platform::station::StationRackInputErrors(QString::fromLatin1(AModule.Serial), ch, 8 + j);
            const double scale = E2ECfbSenseRanges[j];
            for (const double x : {-0.9 * scale, 0.0, 0.9 * scale}) {
                const double read = ((1 + hidden.GainError) * x + hidden.Offset + offset / 1000) * gain;
                EXPECT_LE(std::fabs(read - x), 0.0003 * std::fabs(x) + 0.0002 * scale + 0.0001) << "at " << x;
            }
        }
}

// Never adjusted, the analog-input tests of the 10 V, 1 V and 0.1 V ranges fail on every channel
// at 5000 S/s, and every channel's sense tests; the adjustment with the dialog's defaults writes pairs that undo every
// range's and every sense range's hidden errors; the check with the dialog's defaults passes every
// group at the plan's counts and dates the module; and with channel 2's gain of its 1 V range
// raised 1 % in the dictionary a check of the analog inputs fails exactly that range of that
// channel.
TEST_F(E2EPelmirRackCfbRoad, TheFourChannelCfbModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackCfb4;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> senseNeverAdjusted;
    int senseTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        // Never adjusted: the inputs and the sense lines read their hidden errors through the
        // factory's pairs.
        ExpectListed(AForm, {&module});
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        const QString first = ModuleCheck();
        senseNeverAdjusted = E2ERackFailedTests(first, QStringLiteral("AISenseTest"), &senseTests);
        QFile::remove(ModuleChecks().value(0));
        neverAdjusted = E2ERackFailedAITests(first, &neverAdjustedTests);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(QString::fromLatin1(module.Serial)))
            QFile::remove(pdf);

        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        E2EExpectCfbSenseErrorsUndone(SelectedCoefficients(AForm), module);
        xml = ModuleCheck();

        raised = CheckWithARaisedGain(AForm, module, 1, 1, raisedTests);
    });
    ExpectOnlyPrompts();
    // The check with the dialog's defaults, per channel: its sense ranges, its four noise floors,
    // a TEDS read, the full and the half bridge, and its excitation at 1, 2 and 5 V against the
    // multimeter; all of it passed.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<AISenseTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<TEDS Type=")), module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<BridgeTest ")), 2 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationReferenceTest ")), 3 * module.Channels) << xml.toStdString();
    // Every channel's four ranges and four sense ranges at the check's one rate; all but the 0.01
    // V range (whose window of 1 % of its full scale may hold a small hidden offset) fail.
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount);
    for (int ch = 1; ch <= module.Channels; ++ch)
        for (const char* range : {"10V", "1V", "0.1V"})
            EXPECT_TRUE(neverAdjusted.contains(QStringLiteral("%1 %2 5000").arg(ch).arg(QLatin1String(range))))
                << ch << " " << range << ": " << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(senseTests, module.Channels * 4);
    EXPECT_EQ(senseNeverAdjusted, (QSet<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("2 1V 5000")}));
    std::printf("CFB module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
