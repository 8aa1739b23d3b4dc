// The first rack holding the charge module (type 12, the station's rack option) in slot 0, from
// the main window, the motherboard left out: never adjusted, the check of its analog inputs fails
// every one of them (its raw paths read 10 to 16 % low); the adjustment with the dialog's defaults
// measures both voltage cores and both charge ranges through the charge calibration adapter in
// front of the input and writes their factors into the module's EEPROM; the check with the
// dialog's defaults then passes every group it ticks. After that, the factor of the 10000 pC
// charge range raised 1 % in the EEPROM fails exactly that range's charge test.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedUsbDevice.h"


#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint8_t ChargeModuleType = 12;
// Where the module's EEPROM keeps the factor of its 10000 pC charge range (RFactor[3][0]).
constexpr std::uint8_t ChargeFactorAddress = 137;

class E2EUsbRackChargeRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {ChargeModuleType}; }
};

TEST_F(E2EUsbRackChargeRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedChargeFactorFailsExactlyItsRange)
{
    float raised = 0;
    // The 10000 pC range's charge factor, raised 1 %; the fault check runs every group the
    // dialog ticks.
    const TE2EOptionRoadReports reports = RunOptionRoad("charge-module", [&](const QString&) {
        platform::station::TSimulatedAmplBus& bus = Station().Devices()[0]->Fpga().AmplBus();
        const std::optional<platform::station::TSimAmplModule> module = bus.Module(0);
        ASSERT_TRUE(module.has_value());
        float factor = 0;
        std::memcpy(&factor, module->Memory.Eeprom.data() + ChargeFactorAddress, sizeof factor);
        // The charge path inverts: its factor is negative, near -1.
        EXPECT_LT(factor, -0.9F);
        EXPECT_GT(factor, -1.1F);
        factor *= 1.01F;
        raised = factor;
        QByteArray bytes(sizeof factor, '\0');
        std::memcpy(bytes.data(), &factor, sizeof factor);
        ASSERT_TRUE(bus.OverwriteEeprom(0, ChargeFactorAddress, bytes));
    }, {});
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;
    const QString& faultCheck = reports.FaultCheck;
    EXPECT_NE(raised, 0);

    // The 10 V range on both paths at each of the five rates and the 0.5 V range at 10 kS/s.
    constexpr int inputTests = 11;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    EXPECT_EQ(E2EElementCount(adjustments[0], "AITest"), 4);
    EXPECT_EQ(E2EElementCount(adjustments[0], "Charge"), 2);

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Every noise floor at its four rates (the 10 V range on both paths, the 0.5 V range); four
    // voltage high-pass filters and three charge ones (all "HPFilter"); the board's TEDS chip
    // and three IEPE currents with the sensor status; the two charge ranges, the charge generator and four offsets.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"OverloadIndication", 1}, {"NoiseFloorTest", 12}, {"TEDS", 1},
        {"IEPECurrent", 3},     {"LPFilter", 1},           {"HPFilter", 7},        {"Charge", 2},
        {"ChargeInjection", 1}, {"ChargeOffset", 4},       {"ExcitationStatus", 1},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    EXPECT_EQ(E2EFailedChargeTests(faultCheck), QStringList{QStringLiteral("10000 pC")}) << FailedEntries(faultCheck).toStdString();
    EXPECT_TRUE(E2EFailedInputTests(faultCheck).isEmpty());
    EXPECT_EQ(FileBytes(faultCheck).count("<Pass>False</Pass>"), 1) << "no other test of any group fails";
}

} // namespace
} // namespace velmora::e2etests
