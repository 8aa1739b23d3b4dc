// The first rack holding the high-density voltage module (type 13, the station's rack option) in
// slot 0, from the main window, the motherboard left out: two channels on the rack's first two
// inputs and the test board's channels 0 and 1. Never adjusted, the check of its analog inputs
// fails every one of them on both channels (their raw paths read 10 to 16 % low, the second
// channel's inverted); the adjustment with the dialog's defaults writes each channel's pair of
// every range into the one record the module keeps for both; the check with the dialog's defaults
// then passes every group it ticks. After that, the second channel's factor of the 100 V range
// raised 1 % in the EEPROM fails exactly that channel's 100 V tests at every rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t HighDensitySerial = 0x00C45B51;

class E2EUsbRackHighDensityRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityVoltageType};
    }
};

TEST_F(E2EUsbRackHighDensityRoad, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("high-density voltage", [this](const QString& AAdjustment) {
        // The second channel's factor of the 100 V range.
        const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(AAdjustment, 100);
        ASSERT_EQ(factors.count({2, 0}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({2, 0}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;
    const QString& faultCheck = reports.FaultCheck;

    // Per channel the 100 V range at each of the five rates and the other three at 10 kS/s.
    constexpr int inputTests = 2 * 8;
    EXPECT_EQ(E2EFailedChannelInputs(neverAdjusted).size(), inputTests)
        << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed, and each channel's factor of each range undoes that channel's hidden
    // gain in that range (the second channel's negative).
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(adjustments[0], 100);
    ASSERT_EQ(factors.size(), 8u);
    for (const auto& [place, factor] : factors) {
        const double gain =
            1.0 + platform::station::StationHighDensityRangeError(HighDensitySerial, place.second, place.first - 1).GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "channel " << place.first << " range " << place.second;
    }
    EXPECT_EQ(E2EElementCount(adjustments[0], "CMR"), 2);

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Per channel: every range's noise floor at the four noise-floor rates, "LP 100kHz" and
    // "LP 5kHz" on the 10 V range, four common-mode checks; the module has no input coupling and
    // no sensor supply, so no high-pass, TEDS or excitation test.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 32}, {"LPFilter", 4}, {"CMR", 8},
        {"HPFilter", 0},        {"TEDS", 0},            {"ExcVoltage", 0},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("2: 100V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedChannelInputs(faultCheck), expected);
}

} // namespace
} // namespace velmora::e2etests
