// The first rack holding the high-voltage module (type 3, the station's rack option) in slot 0,
// from the main window, the motherboard left out: never adjusted, the check of its high-voltage
// inputs fails every test (its raw path reads near 1 / 1.42); the adjustment with the dialog's
// defaults measures its 1000 V and 50 V ranges at 1000 S/s and at 15000 S/s on the board's
// high-voltage path and writes each range's slow and fast pair into the module's EEPROM; the check
// with the dialog's defaults then passes its inputs on both paths, its noise floors and both
// low-pass filters. After that, the 1000 V range's slow factor raised 1 % in the EEPROM fails
// exactly that range's tests at the one slow rate of the check (2000 S/s), on both paths: the
// second path reads through the range's own pair, and the fast pair serves every other rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationHighVoltage.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t HighVoltageSerial = 0x00C45BC1;

class E2EUsbRackHighVoltageRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighVoltageModuleType};
    }
};

TEST_F(E2EUsbRackHighVoltageRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedSlowFactorFailsExactlyItsRange)
{
    const QStringList inputs = {QStringLiteral("High voltage IN")};
    const TE2EOptionRoadReports reports = RunOptionRoad(
        "high-voltage",
        [this](const QString& AAdjustment) {
            // By channel and range: the 1000 V range (range 0) of the module's one channel.
            const std::map<std::pair<int, int>, double> slow = E2EChannelFactors(AAdjustment, 1000);
            ASSERT_EQ(slow.size(), 2u);
            ASSERT_EQ(slow.begin()->first.second, 0);
            ASSERT_NE(RaiseModuleEepromValue(0, slow.begin()->second, 1.01F), 0);
        },
        inputs, inputs.front());
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());

    // The 1000 V range at each of the five rates on both paths and the 50 V range at 10000 S/s.
    constexpr int inputTests = 11;
    EXPECT_EQ(E2EFailedInputTests(reports.NeverAdjusted).size(), inputTests)
        << FailedEntries(reports.NeverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(reports.NeverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed, and each range's slow and fast factor undoes that range's hidden gain
    // (the fast one with the converter's fast mode).
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const double fastMode = 1.0 + platform::station::StationHighVoltageFastRateGainError(HighVoltageSerial);
    const std::map<std::pair<int, int>, double> slow = E2EChannelFactors(adjustments[0], 1000);
    const std::map<std::pair<int, int>, double> fast = E2EChannelFactors(adjustments[0], 15000);
    ASSERT_EQ(slow.size(), 2u);
    ASSERT_EQ(fast.size(), 2u);
    for (const auto& [place, factor] : slow) {
        const double gain = 1.0 + platform::station::StationModuleRangeError(
                                      HighVoltageSerial, place.second, false,
                                      platform::station::StationHighVoltageModuleType)
                                      .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.0005) << "range " << place.second;
        ASSERT_EQ(fast.count(place), 1u);
        EXPECT_NEAR(fast.at(place) * gain * fastMode, 1.0, 0.0005) << "range " << place.second;
    }

    EXPECT_EQ(FailedEntries(reports.Check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(reports.Check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Range 0 on both paths and range 1 at the four noise-floor rates, the 100 kHz and 5 kHz
    // low-pass filters.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 12}, {"LPFilter", 2}};
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(reports.Check, element), count) << element;

    const QStringList expected = {QStringLiteral("1000V at 2000 S/s"),
                                  QStringLiteral("1000V at 2000 S/s (second path)")};
    EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck), expected) << FailedEntries(reports.FaultCheck).toStdString();
}

} // namespace
} // namespace velmora::e2etests
