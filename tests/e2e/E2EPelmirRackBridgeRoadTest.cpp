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

class E2EPelmirRackBridgeRoad : public E2EPelmirOtherRackRoad {
protected:
    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the module by its serial number.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":44,"serial_number":"EC0000244","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/44"), 200, R"({"id":44})");
    }
    std::vector<std::uint32_t> StationRackModules() const override { return {244}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    QStringList BridgeChecks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ERackBridgeStgs8.Serial))
            .filter(QStringLiteral("/Report_"));
    }
};

// Each channel reads its excitation output in measurement mode 3 through a hidden gain and offset
// of its own; the adjustment's pair (reading + offset) x gain, which the module keeps, must bring
// that reading within 0.05 % and 1 mV of the output from 1 V to 5 V.
void E2EExpectBridgeSenseErrorsUndone(const QStringList& ACoefficients, const TE2ERackModule& AModule)
{
    for (int ch = 0; ch < AModule.Channels; ++ch) {
        SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
        const platform::station::TStationExcitationError hidden =
            platform::station::StationRackExcitationSenseError(QString::fromLatin1(AModule.Serial), ch);
        const double gain = E2ERackListedValue(ACoefficients, QStringLiteral("ExcVoltUniGain[%1]").arg(ch));
        const double offset = E2ERackListedValue(ACoefficients, QStringLiteral("ExcVoltUniOffset[%1]").arg(ch));
        ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
        EXPECT_NE(gain, 1.0) << "the adjustment wrote the pair";
        for (const double x : {1.0, 2.0, 5.0}) {
            const double read = (x * (1 + hidden.GainError) + hidden.Offset + offset) * gain;
            EXPECT_LE(std::fabs(read - x), 0.0005 * x + 0.001) << "at " << x;
        }
    }
}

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
    const QString serial = QString::fromLatin1(module.Serial);
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&module});
        // Never adjusted: the analog inputs read the hidden errors through the factory's pairs.
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        ASSERT_EQ(BridgeChecks().size(), 1);
        neverAdjusted = E2ERackFailedAITests(QString::fromUtf8(FileBytes(BridgeChecks()[0])), &neverAdjustedTests);
        // Its files go, so that the files of the check after the adjustment stand alone.
        QFile::remove(BridgeChecks()[0]);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(serial))
            QFile::remove(pdf);

        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        E2EExpectBridgeSenseErrorsUndone(SelectedCoefficients(AForm), module);
        ASSERT_EQ(BridgeChecks().size(), 1);
        xml = QString::fromUtf8(FileBytes(BridgeChecks()[0]));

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
