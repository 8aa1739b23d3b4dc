// The rack's 8-channel thermocouple and RTD modules, each on a rack of its own behind the gate,
// driven from the main window: a check of its analog inputs before any adjustment, the adjustment
// with the dialog's defaults (the gains written into the module's dictionary), the check with the
// dialog's defaults that passes every group at the plan's counts, and one channel's 1 V gain
// raised 1 % in the dictionary that fails exactly that channel and range. Their converters are
// quieter than the first family's modules', as their stricter noise floors expect.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/ethercat/SimulatedRtdModule.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// Their plans' analog-input tests run at 10, 50 and 100 S/s.
constexpr int E2ERackThermoRates = 3;
const QSet<QString> E2ERackThermoRaised = {QStringLiteral("4 1V 10"), QStringLiteral("4 1V 50"), QStringLiteral("4 1V 100")};

const TE2ERackModule E2ERackThermocouple8 = {.Entry = "PELMIRr-8xTH (ED0000253)", .Serial = "ED0000253", .Slave = 1,
                                             .Channels = 8, .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true};
const TE2ERackModule E2ERackRtd8 = {.Entry = "PELMIRr-8xRTD (ED0000254)", .Serial = "ED0000254", .Slave = 1,
                                    .Channels = 8, .Ranges = {1, 0.1}, .RangeCount = 2, .Defaults = true};

// Every test of a check's result file passed and measured a number.
void E2EExpectAllPassedWithNumbers(const QString& AXml)
{
    EXPECT_EQ(AXml.count(QStringLiteral("<Pass>False</Pass>")), 0) << AXml.toStdString();
    EXPECT_FALSE(AXml.contains(QStringLiteral("NAN"), Qt::CaseInsensitive)) << AXml.toStdString();
    EXPECT_FALSE(AXml.contains(QRegularExpression(QStringLiteral(R"re([>"][-+]?inf[<"])re"), QRegularExpression::CaseInsensitiveOption)))
        << AXml.toStdString();
}

// A thermocouple input's analog-input test ends with the noise floor of its range and rate,
// whose mean compensates the thermocouple connector's offset: a check of the analog inputs ticks
// the noise floors too.
const QStringList E2ERackThermocoupleFinishers = {QStringLiteral("Noise floor")};

class E2EPelmirRackThermocoupleRoad : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackThermocouple8; }
    std::uint32_t RackModuleOption() const override { return platform::station::StationPelmirThermocoupleDeviceId; }
    int RackModuleErpId() const override { return 53; }
};

// Each input's two ranges read the calibrator's thermocouple connector through hidden gain errors
// of 0.1 % to 0.4 % (SimulatedThermocoupleModule.h); the module keeps each range's gain and its
// cold-junction sensor's as gain - 1.
TEST_F(E2EPelmirRackThermocoupleRoad, TheThermocoupleModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackThermocouple8;
    const QString serial = QString::fromLatin1(module.Serial);
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests, E2ERackThermocoupleFinishers);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        // The 1 V range's gain (VoltageGain2) and the 0.1 V range's (VoltageGain32) undo their
        // hidden errors within 0.02 %; the sensor's gain is found at the temperature the
        // thermocouple's voltage stands for.
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        const QStringList coefficients = SelectedCoefficients(AForm);
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(module), layout));
        for (int ch = 0; ch < module.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const platform::station::TStationThermocoupleErrors hidden = platform::station::StationThermocoupleErrors(serial, ch);
            const double kept[] = {E2ERackListedValue(coefficients, QStringLiteral("VoltageGain2[%1]").arg(ch)),
                                   E2ERackListedValue(coefficients, QStringLiteral("VoltageGain32[%1]").arg(ch))};
            for (int r = 0; r < 2; ++r) {
                ASSERT_FALSE(std::isnan(kept[r])) << coefficients.join(QLatin1Char('\n')).toStdString();
                EXPECT_NEAR((1 + kept[r]) * (1 + hidden.GainError[std::size_t(r)]), 1.0, 2e-4) << "range " << r;
            }
            EXPECT_NEAR(platform::station::SimulatedColdJunctionGain(Slave(module), layout, ch), 1 + hidden.SensorError, 8e-4);
        }

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "the full check dates the module";
        CheckTheCheckFiles(module);
        xml = ModuleCheck();

        raised = CheckWithARaisedGain(AForm, module, 3, 0, raisedTests, QStringLiteral("Analog IN"), E2ERackThermocoupleFinishers);
    });
    ExpectOnlyPrompts();
    // Per channel: both ranges at the three rates, each with its noise floor at the three rates,
    // and the type T temperatures; then the retransmitted samples. All of it passed.
    E2EExpectAllPassedWithNumbers(xml);
    const int aiTests = module.Channels * module.RangeCount * E2ERackThermoRates;
    int checked = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &checked).isEmpty());
    EXPECT_EQ(checked, aiTests);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), aiTests) << xml.toStdString();
    int temperatures = 0;
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("Temperature"), &temperatures).isEmpty());
    EXPECT_EQ(temperatures, module.Channels);

    // Never adjusted, every analog-input test failed.
    EXPECT_EQ(neverAdjustedTests, aiTests);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(aiTests)) << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    // Channel 4's 1 V gain raised 1 %: exactly its 1 V tests fail, at each rate.
    EXPECT_EQ(raisedTests, aiTests);
    EXPECT_EQ(raised, E2ERackThermoRaised);
    std::printf("rack thermocouple module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

// The module takes a 5502 calibrator alone ("Connected FLUKE model not supported for at least one
// module." with any other): the station's bench for it has one.
class E2EPelmirRackRtdRoad : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackRtd8; }
    std::uint32_t RackModuleOption() const override { return platform::station::StationPelmirRtdDeviceId; }
    int RackModuleErpId() const override { return 54; }
};

// Each input's voltage ranges err by hidden gains of 0.1 % to 0.4 %, its resistance ranges by
// their excitation currents' hidden errors (SimulatedRtdModule.h); the module keeps one gain per
// range, the 1 V range's in the channel's second voltage cell.
TEST_F(E2EPelmirRackRtdRoad, TheRtdModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackRtd8;
    const QString serial = QString::fromLatin1(module.Serial);
    EXPECT_EQ(Station().Station().Calibrator().Model(), QStringLiteral("5502E"));
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        const QStringList coefficients = SelectedCoefficients(AForm);
        for (int ch = 0; ch < module.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const platform::station::TStationRtdErrors hidden = platform::station::StationRtdErrors(serial, ch);
            for (int r = 0; r < 2; ++r) {
                const double voltage = E2ERackListedValue(coefficients, QStringLiteral("VoltageGain[%1][%2]").arg(ch).arg(1 - r));
                const double resistance = E2ERackListedValue(coefficients, QStringLiteral("ResistanceGain[%1][%2]").arg(ch).arg(r));
                ASSERT_FALSE(std::isnan(voltage) || std::isnan(resistance)) << coefficients.join(QLatin1Char('\n')).toStdString();
                EXPECT_NEAR(voltage * (1 + hidden.VoltageGainError[std::size_t(r)]), 1.0, 2e-4) << "voltage range " << r;
                EXPECT_NEAR(resistance * (1 + hidden.ResistanceGainError[std::size_t(r)]), 1.0, 2e-4) << "resistance range " << r;
            }
        }

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "the full check dates the module";
        CheckTheCheckFiles(module);
        xml = ModuleCheck();

        raised = CheckWithARaisedGain(AForm, module, 3, 0, raisedTests);
    });
    ExpectOnlyPrompts();
    // Per channel: both voltage ranges at the three rates, each range's noise floor at 100 S/s,
    // both resistance ranges at the three rates, the PT100 and PT1000 temperatures; then the
    // retransmitted samples. All of it passed.
    E2EExpectAllPassedWithNumbers(xml);
    const int aiTests = module.Channels * module.RangeCount * E2ERackThermoRates;
    int checked = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &checked).isEmpty());
    EXPECT_EQ(checked, aiTests);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), module.RangeCount * module.Channels) << xml.toStdString();
    int resistances = 0;
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("ResistanceTest"), &resistances).isEmpty());
    EXPECT_EQ(resistances, module.Channels * 2 * E2ERackThermoRates);
    int temperatures = 0;
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("Temperature"), &temperatures).isEmpty());
    EXPECT_EQ(temperatures, 2 * module.Channels);

    EXPECT_EQ(neverAdjustedTests, aiTests);
    EXPECT_EQ(neverAdjusted.size(), std::size_t(aiTests)) << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, aiTests);
    EXPECT_EQ(raised, E2ERackThermoRaised);
    std::printf("rack RTD module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
