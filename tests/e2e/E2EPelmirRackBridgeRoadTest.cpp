// The rack's 8-channel bridge module on a rack of its own behind the gate, driven from the main
// window: a check of its analog inputs before any adjustment, the adjustment with the dialog's
// defaults (its voltage ranges and its reading of its own excitation output, each pair written into
// the module's dictionary), the check with the dialog's defaults that passes every group, and one
// channel's gain of one range raised 1 % in the dictionary that fails exactly that channel and range.
#include "e2e/E2EPelmirRackRoad.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// Its plan has analog inputs, noise floors, common-mode checks and an input-type check, its
// excitation read back against the multimeter (also under load), bridges with the internal shunt
// across either arm, a low-pass filter and the retransmitted samples: the station models them all.
const TE2ERackModule E2ERackBridgeStgs8 = {.Entry = "PELMIRr-8xSTGS (EC0000244)", .Serial = "EC0000244", .Slave = 1,
                                           .Channels = 8, .Ranges = {1, 0.1, 0.02}, .RangeCount = 3,
                                           .Defaults = true, .LowPassTests = 1, .CmrTests = 4};

class E2EPelmirRackBridgeRoad : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackBridgeStgs8; }
    std::uint32_t RackModuleOption() const override { return 244; }
    int RackModuleErpId() const override { return 44; }
};

// Never adjusted, every analog-input test fails (three ranges at three rates on eight channels);
// the adjustment with the dialog's defaults writes pairs that undo every range's hidden errors and
// every channel's excitation sense errors; the check with the dialog's defaults passes every group
// at the plan's counts and dates the module; and with channel 6's gain of its 0.1 V range raised
// 1 % in the dictionary a check of the analog inputs fails exactly that range of that channel, at
// each of its rates.
TEST_F(E2EPelmirRackBridgeRoad, TheEightChannelBridgeModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackBridgeStgs8;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        // Never adjusted: the analog inputs read the hidden errors through the factory's pairs.
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);

        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        E2EExpectBridgeSenseErrorsUndone(SelectedCoefficients(AForm), module);
        xml = ModuleCheck();

        raised = CheckWithARaisedGain(AForm, module, 5, 1, raisedTests);
    });
    ExpectOnlyPrompts();
    // The check with the dialog's defaults, per channel: range 0's noise floor at two rates and the
    // others' at one, an input-type check, the excitation at 1, 2 and 5 V against the multimeter
    // (its reference and its read-back) and under load, the full, half and two quarter bridges with
    // the shunt across either arm; all of it passed.
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<InputTypeTest>")), module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationReferenceTest ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcitationSenseTest ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltageLoad ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<BridgeTest ")), 4 * module.Channels) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<Shunt Index=")), 8 * module.Channels) << xml.toStdString();
    // Every channel's three ranges at each of the check's three rates.
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(module.Channels * module.RangeCount * 3))
        << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("6 0.1V 100"), QStringLiteral("6 0.1V 1000"), QStringLiteral("6 0.1V 20000")}));
    std::printf("bridge module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
