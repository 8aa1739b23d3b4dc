// The first rack holding the multi-function bridge module (type 2, "ORBEN-STGM", the station's
// rack option) in slot 0, from the main window, the motherboard left out: never adjusted, the
// check of its analog inputs fails every one of them (its raw paths invert); the adjustment with
// the dialog's defaults measures both paths of each range at 100 S/s (and the 10 V range at
// 25 kS/s) and its excitation voltage and writes their values into the module's EEPROM; the check
// with the dialog's defaults then passes every group it ticks (inputs on both paths, noise floors,
// both low-pass filters, the board's TEDS chip, excitation voltages, load and the current the
// output drives into a short, bridges with the shunt). After that, the main path's factor of the
// 10 V range raised 1 % in the EEPROM fails exactly that range's main-path tests at every rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t StgmSerial = 0x00C45BE1;
// The adjustment's AI gains and offsets are the ones it measures at this rate.
constexpr int StgmKeptRate = 100;

class E2EUsbRackStgmRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMultiType};
    }
};

TEST_F(E2EUsbRackStgmRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsRange)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("multi-function strain-gauge", [this](const QString& AAdjustment) {
        // The main path's factor of the 10 V range (range 0) as the module keeps it.
        const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(AAdjustment, StgmKeptRate);
        ASSERT_EQ(factors.count({0, false}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({0, false}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;

    // The 10 V range at each of the five rates and the other ranges at 10 kS/s, on both paths.
    constexpr int inputTests = 16;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed (each factor within the -1.4 to -1.2 of the main path and the -1.6 to
    // -1.4 of the second its plan expects), and each range's factor of each path undoes that
    // range's hidden gain on that path.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(adjustments[0], StgmKeptRate);
    ASSERT_EQ(factors.size(), 8u);
    for (const auto& [place, factor] : factors) {
        const double gain = 1.0
                            + platform::station::StationModuleRangeError(StgmSerial, place.first, place.second,
                                                                         platform::station::StationStrainGaugeMultiType)
                                  .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << place.first << (place.second ? " (second path)" : "");
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Every range's noise floor at each of the four noise-floor rates on both paths; "LP 100kHz"
    // and "LP 5kHz" on the 10 V range; the board's TEDS chip; four excitation voltages and the
    // load; the current the output drives into a short; full, half and both quarter bridges, each
    // with the one shunt. The module has no input coupling and no input-type selection.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 32}, {"LPFilter", 2},   {"HPFilter", 0},
        {"InputTypeTest", 0},   {"TEDS", 1},            {"ExcVoltage", 4}, {"ExcVoltageLoad", 1},
        {"ExcCurrent", 1},      {"BridgeTest", 4},      {"Shunt", 4},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("10V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck), expected);
}

} // namespace
} // namespace velmora::e2etests
