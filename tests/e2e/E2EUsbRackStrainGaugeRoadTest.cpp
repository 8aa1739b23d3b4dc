// The first rack holding the strain-gauge module (type 4, the station's rack option) in slot 0,
// from the main window, the motherboard left out: never adjusted, the check of its analog inputs
// fails every one of them (its raw paths read 10 to 16 % low); the adjustment with the dialog's
// defaults writes the factors of both paths of each range and the excitation pairs into the
// module's EEPROM; the check with the dialog's defaults then passes every group it ticks (inputs
// on both paths, noise floors, low-pass filters, input type, TEDS, excitation voltages, load and
// currents, bridges with their shunts). After that, the factor of the 10 V range's main path raised 1 % in
// the EEPROM fails exactly that range's main-path tests at every rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationModules.h"


#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint8_t StrainGaugeType = 4;
constexpr std::uint32_t StrainGaugeSerial = 0x00C45B41;

class E2EUsbRackStrainGaugeRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {StrainGaugeType}; }
};

TEST_F(E2EUsbRackStrainGaugeRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsRange)
{
    float raised = 0;
    const TE2EOptionRoadReports reports = RunOptionRoad("strain-gauge", [&](const QString& AAdjustment) {
        // The main path's factor of the 10 V range (range 1): the one Single of the EEPROM that
        // holds the adjustment's value.
        const std::map<int, double> factors = E2EAdjustmentFactors(AAdjustment, false);
        ASSERT_EQ(factors.count(1), 1u);
        raised = RaiseModuleEepromValue(0, factors.at(1), 1.01F);
        ASSERT_NE(raised, 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;
    const QString& faultCheck = reports.FaultCheck;
    EXPECT_NE(raised, 0);

    // The 10 V range at each of the five rates and the other ranges at 10 kS/s, on both paths.
    constexpr int inputTests = 16;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed, and each range's main-path factor undoes that range's hidden gain.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<int, double> factors = E2EAdjustmentFactors(adjustments[0], false);
    ASSERT_EQ(factors.size(), 4u);
    for (const auto& [range, factor] : factors) {
        const double gain =
            1.0 + platform::station::StationModuleRangeError(StrainGaugeSerial, range, false, StrainGaugeType).GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << range;
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Every range's noise floor at each of the four noise-floor rates on both paths; "LP 100kHz"
    // on the 50 V and 10 V ranges and "LP 5kHz"; the board's TEDS chip; four excitation voltages
    // and the load, five currents over both current ranges; full, half and both quarter bridges,
    // each with both shunts. The module has no high-pass filter, so the check has no test of one.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 32}, {"LPFilter", 3},       {"HPFilter", 0},
        {"InputTypeTest", 1},   {"TEDS", 1},            {"ExcVoltage", 4},     {"ExcVoltageLoad", 1},
        {"ExcCurrent", 5},      {"BridgeTest", 4},      {"Shunt", 8},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("10V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedInputTests(faultCheck), expected);
}

} // namespace
} // namespace velmora::e2etests
