// The first rack holding the high-speed charge module (type 19, the station's rack option) in slot
// 0, from the main window, the motherboard left out: never adjusted, the check of its analog
// inputs fails every one of them (its raw path inverts); the adjustment with the dialog's
// defaults measures its seven voltage ranges at 1 MS/s and both charge ranges through the charge
// calibration adapter in front of the input and writes their factors into the module's EEPROM;
// the check with the dialog's defaults then passes every group it ticks. After that, the factor
// of the 10000 pC charge range raised 1 % in the EEPROM fails exactly that range's charge test.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationModules.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint8_t HighSpeedChargeType = 19;
constexpr std::uint32_t HighSpeedChargeSerial = 0x00C45B71;
// Where the module's EEPROM keeps the factor of its charge ranges but the 100000 pC one: the
// entry after the factor of the 100000 pC range, which follows its seven voltage ranges' (index 8
// of the table, RFactor[0][2]).
constexpr std::uint8_t SmallChargeFactorAddress = 73;

class E2EUsbRackHighSpeedChargeRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {HighSpeedChargeType}; }
};

TEST_F(E2EUsbRackHighSpeedChargeRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedChargeFactorFailsExactlyItsRange)
{
    float raised = 0;
    // The 10000 pC range's charge factor, raised 1 %; the fault check reads the charge group
    // (after the charge calibration adapter's memory, which "Init/Prepare" reads: without it the
    // charge tests know no capacitance and fail).
    const TE2EOptionRoadReports reports = RunOptionRoad("high-speed charge", [&](const QString&) {
        platform::station::TSimulatedAmplBus& bus = Station().Devices()[0]->Fpga().AmplBus();
        const std::optional<platform::station::TSimAmplModule> module = bus.Module(0);
        ASSERT_TRUE(module.has_value());
        float factor = 0;
        std::memcpy(&factor, module->Memory.Eeprom.data() + SmallChargeFactorAddress, sizeof factor);
        // Its raw charge does not invert, its range 0 does: the factor is negative, near -1.
        EXPECT_LT(factor, -0.9F);
        EXPECT_GT(factor, -1.1F);
        factor *= 1.01F;
        raised = factor;
        QByteArray bytes(sizeof factor, '\0');
        std::memcpy(bytes.data(), &factor, sizeof factor);
        ASSERT_TRUE(bus.OverwriteEeprom(0, SmallChargeFactorAddress, bytes));
    }, {QStringLiteral("Init/Prepare"), QStringLiteral("Charge")});
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;
    const QString& faultCheck = reports.FaultCheck;
    EXPECT_NE(raised, 0);

    // The seven ranges at 600 kS/s and 1 MS/s.
    constexpr int inputTests = 14;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed, and each range's factor undoes that range's hidden gain.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    EXPECT_EQ(E2EElementCount(adjustments[0], "Charge"), 2);
    const std::map<int, double> factors = E2EAdjustmentFactors(adjustments[0]);
    ASSERT_EQ(factors.size(), 7u);
    for (const auto& [range, factor] : factors) {
        const double gain = 1.0
                            + platform::station::StationModuleRangeError(HighSpeedChargeSerial, range, false,
                                                                         HighSpeedChargeType)
                                  .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << range;
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Every range's noise floor with either low-pass filter at 1 MS/s; three low-pass tests; four
    // voltage high-pass filters and three charge ones (all "HPFilter"); the board's TEDS chip and
    // three IEPE currents with the sensor status; the two charge ranges, the charge generator and
    // four charge offsets.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"OverloadIndication", 1}, {"NoiseFloorTest", 14}, {"TEDS", 1},
        {"IEPECurrent", 3},     {"LPFilter", 3},           {"HPFilter", 7},        {"Charge", 2},
        {"ChargeInjection", 1}, {"ChargeOffset", 4},       {"ExcitationStatus", 1},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    // The 100000 pC range reads through a factor of its own: only the 10000 pC test fails, and
    // the charge generator and the offsets pass.
    EXPECT_EQ(E2EFailedChargeTests(faultCheck), QStringList{QStringLiteral("10000 pC")}) << FailedEntries(faultCheck).toStdString();
    EXPECT_EQ(E2EElementCount(faultCheck, "Charge"), 2);
    EXPECT_EQ(E2EElementCount(faultCheck, "ChargeOffset"), 4);
    EXPECT_EQ(FileBytes(faultCheck).count("<Pass>False</Pass>"), 1) << "no other test of the charge group fails";
}

} // namespace
} // namespace velmora::e2etests
