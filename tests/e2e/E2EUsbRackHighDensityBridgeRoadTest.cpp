// The first rack holding the high-density bridge module (type 9, the station's rack option) in
// slot 0, from the main window, the motherboard left out: two channels on the rack's first two
// inputs and the test board's channels 0 and 1. Never adjusted, the check of its analog inputs
// fails every one of them on both channels (their raw paths read 10 to 16 % low, the second
// channel's inverted); the adjustment with the dialog's defaults writes each channel's pair of
// every range and of its excitation output into the one record the module keeps for both; the
// check with the dialog's defaults then passes every group it ticks (inputs, noise floors,
// low-pass filters, the board's TEDS chip, excitation voltages with the module's read-back and the
// load, bridges with the shunt, bridge resistances). After that, the second channel's factor of
// the 10 V range raised 1 % in the EEPROM fails exactly that channel's 10 V tests at every rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t HighDensityBridgeSerial = 0x00C45BA1;
// The rate of the adjustment tests whose pairs the module keeps (its hardware major version 2).
constexpr int BridgeKeptRate = 1000;

class E2EUsbRackHighDensityBridgeRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityStrainGaugeType};
    }
};

TEST_F(E2EUsbRackHighDensityBridgeRoad, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("high-density bridge", [this](const QString& AAdjustment) {
        // The second channel's factor of the 10 V range.
        const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(AAdjustment, BridgeKeptRate);
        ASSERT_EQ(factors.count({2, 0}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({2, 0}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;

    // Per channel the 10 V range at each of the five rates and the other three at 10 kS/s.
    constexpr int inputTests = 2 * 8;
    EXPECT_EQ(E2EFailedChannelInputs(neverAdjusted).size(), inputTests)
        << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed (each factor within the 1.1 to 1.2 its plan expects, the second
    // channel's negative), and each channel's factor of each range undoes that channel's hidden
    // gain in that range.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(adjustments[0], BridgeKeptRate);
    ASSERT_EQ(factors.size(), 8u);
    for (const auto& [place, factor] : factors) {
        const double gain = 1.0 + platform::station::StationHighDensityRangeError(
                                      HighDensityBridgeSerial, place.second, place.first - 1,
                                      platform::station::StationHighDensityStrainGaugeType)
                                      .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "channel " << place.first << " range " << place.second;
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Per channel: every range's noise floor at the four noise-floor rates, "LP 100kHz" and
    // "LP 5kHz", the board's TEDS chip, four excitation voltages and the load, each with the
    // module's own read-back, full, half and both quarter bridges, each with the shunt, and both
    // bridge resistances.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 32}, {"LPFilter", 4},      {"TEDS", 2},
        {"ExcVoltage", 8},      {"InternalCheck", 10},  {"ExcVoltageLoad", 2}, {"BridgeTest", 8},
        {"Shunt", 8},           {"BridgeResistanceTest", 4},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("2: 10V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedChannelInputs(reports.FaultCheck), expected);
}

} // namespace
} // namespace velmora::e2etests
