// The second generation of the rack's 8-channel bridge module on a rack of its own behind the
// gate, driven from the main window: a check of its analog inputs before any adjustment, the
// adjustment with the dialog's defaults (its voltage ranges, its reading of its own excitation
// output and its four-wire reading of the excitation current, each pair written into the module's
// dictionary), the check with the dialog's defaults that passes every group, and one channel's
// gain of one range raised 1 % in the dictionary that fails exactly that channel and range.
#include "e2e/E2EPelmirRackRoad.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// The first generation's plan and, for each channel, the excitation current it senses over four
// wires with 240 ohm and 700 ohm across its excitation: the station models them all.
const TE2ERackModule E2ERackBridgeStgs8v2 = {.Entry = "PELMIRr-8xSTGSv2 (EC0000245)", .Serial = "EC0000245", .Slave = 1,
                                             .Channels = 8, .Ranges = {1, 0.1, 0.02}, .RangeCount = 3,
                                             .Defaults = true, .LowPassTests = 1, .CmrTests = 4};

class E2EPelmirRackBridgeV2Road : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackBridgeStgs8v2; }
    std::uint32_t RackModuleOption() const override { return platform::station::StationRackBridgeV2Option; }
    int RackModuleErpId() const override { return 45; }
};

// Each channel senses the current it drives (mA) through a hidden gain and offset of its own; the
// adjustment's pair (sensed + offset) x gain, which the module keeps, must bring that reading
// within 0.05 % and 1 uA of the current through the loads the plans put across the excitation
// (1 V and 2 V over 700 ohm, 2 V and 5 V over 240 ohm).
void E2EExpectBridgeCurrentSenseErrorsUndone(const QStringList& ACoefficients, const TE2ERackModule& AModule)
{
    for (int ch = 0; ch < AModule.Channels; ++ch) {
        SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
        const platform::station::TStationExcitationError hidden =
            platform::station::StationRackExcitationCurrentSenseError(QString::fromLatin1(AModule.Serial), ch);
        const double gain = E2ERackListedValue(ACoefficients, QStringLiteral("IExcSenseGain[%1]").arg(ch));
        const double offset = E2ERackListedValue(ACoefficients, QStringLiteral("IExcSenseOffset[%1]").arg(ch));
        ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
        EXPECT_NE(gain, 1.0) << "the adjustment wrote the pair";
        for (const double current : {1.0 / 700, 2.0 / 700, 2.0 / 240, 5.0 / 240}) {
            const double mA = current * 1000;
            const double read = (mA * (1 + hidden.GainError) + hidden.Offset + offset) * gain;
            EXPECT_LE(std::fabs(read - mA), 0.0005 * mA + 0.001) << "at " << mA << " mA";
        }
    }
}

// Never adjusted, every analog-input test fails (three ranges at three rates on eight channels);
// the adjustment with the dialog's defaults writes pairs that undo every range's hidden errors,
// every channel's excitation read-back errors and its current sense errors; the check with the
// dialog's defaults passes every group at the plan's counts, the current monitored at 240 ohm and
// 700 ohm too, and dates the module; and with channel 3's gain of its 0.02 V range raised 1 % in
// the dictionary a check of the analog inputs fails exactly that range of that channel, at each of
// its rates.
TEST_F(E2EPelmirRackBridgeV2Road, TheSecondGenerationBridgeModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackBridgeStgs8v2;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);

        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        const QStringList coefficients = SelectedCoefficients(AForm);
        E2EExpectBridgeSenseErrorsUndone(coefficients, module);
        E2EExpectBridgeCurrentSenseErrorsUndone(coefficients, module);
        xml = ModuleCheck();

        raised = CheckWithARaisedGain(AForm, module, 2, 2, raisedTests);
    });
    ExpectOnlyPrompts();
    // The check with the dialog's defaults, per channel: the first generation's tests and the
    // excitation current monitored at 2 V over 240 ohm and over 700 ohm; all of it passed.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<InputTypeTest>")), module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationReferenceTest ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationSenseTest ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltageLoad ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationMonitoringTest ")), 2 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<BridgeTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<Shunt Index=")), 8 * module.Channels) << xml.toStdString();
    // Every channel's three ranges at each of the check's three rates.
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(module.Channels * module.RangeCount * 3))
        << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("3 0.02V 100"), QStringLiteral("3 0.02V 1000"), QStringLiteral("3 0.02V 20000")}));
    std::printf("second-generation bridge module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
