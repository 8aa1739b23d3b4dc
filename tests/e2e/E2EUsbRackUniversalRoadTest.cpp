// The first rack holding the universal module (type 42, the station's rack option) in slot 0, from
// the main window, the motherboard left out: never adjusted, the check of its analog inputs fails
// every one of them (its raw paths read 10 to 16 % low); the adjustment with the dialog's defaults
// writes the factors of both paths of each range and the excitation, excitation-current and IEPE
// pairs into the module's EEPROM; the check with the dialog's defaults then passes every group it
// ticks at the plan's counts. After that, the factor of the 1 V range's main path raised 1 % in
// the EEPROM fails exactly that range's main-path test.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationModules.h"


#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint8_t UniversalType = 42;
constexpr std::uint32_t UniversalSerial = 0x00C45B42;

class E2EUsbRackUniversalRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {UniversalType}; }
};

TEST_F(E2EUsbRackUniversalRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsRange)
{
    float raised = 0;
    const TE2EOptionRoadReports reports = RunOptionRoad("universal-module", [&](const QString& AAdjustment) {
        // The main path's factor of the 1 V range (range 2), as the adjustment wrote it.
        const std::map<int, double> factors = E2EAdjustmentFactors(AAdjustment, false);
        ASSERT_EQ(factors.count(2), 1u);
        raised = RaiseModuleEepromValue(0, factors.at(2), 1.01F);
        ASSERT_NE(raised, 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;
    const QString& faultCheck = reports.FaultCheck;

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
            1.0 + platform::station::StationModuleRangeError(UniversalSerial, range, false, UniversalType).GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << range;
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Every range's noise floor at each of the four noise-floor rates on both paths; "LP 100kHz" on
    // the 100 V and 10 V ranges and "LP 5kHz"; the 0.16 Hz high-pass; the board's TEDS chip read as
    // a voltage and as an IEPE sensor; four excitation voltages and the load, each with the
    // module's own read-back; six excitation currents over both current ranges; the IEPE source's
    // open voltage and six currents; open, present and shorted sensors; full, half and both
    // quarter bridges, each with both shunts on either arm; both bridge resistances.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests},   {"NoiseFloorTest", 32}, {"LPFilter", 3},         {"HPFilter", 1},
        {"InputTypeTest", 1},     {"TEDS", 2},            {"ExcVoltage", 4},       {"InternalCheck", 5},
        {"ExcVoltageLoad", 1},    {"ExcCurrent", 6},      {"IEPEVoltage", 1},      {"IEPECurrent", 6},
        {"ExcitationStatus", 1},  {"BridgeTest", 4},      {"Shunt", 16},           {"BridgeResistanceTest", 2},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    EXPECT_EQ(E2EFailedInputTests(faultCheck), QStringList{QStringLiteral("1V at 10000 S/s")});
}

} // namespace
} // namespace velmora::e2etests
