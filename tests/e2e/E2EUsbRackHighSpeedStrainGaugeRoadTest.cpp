// The first rack holding the high-speed bridge module (type 14, the station's rack option) in slot
// 0, from the main window, the motherboard left out: never adjusted, the check of its analog
// inputs fails every one of them (its raw path inverts); the adjustment with the dialog's defaults
// measures its eleven ranges at 1 MS/s, its offset DAC, its excitation voltage and both current
// ranges and writes their values into the module's EEPROM; the check with the dialog's defaults then passes every
// group it ticks (inputs, noise floors with either low-pass filter, the board's TEDS chip, input
// type, excitation voltages with the module's read-back, load and currents, low- and high-pass
// filters, bridges with both shunts, bridge resistances, common-mode rejection). After that, the
// factor of the 0.2 V range raised 1 % in the EEPROM fails exactly that range's tests at both
// rates.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t HighSpeedStrainGaugeSerial = 0x00C45BB1;

class E2EUsbRackHighSpeedStrainGaugeRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighSpeedStrainGaugeType};
    }
};

TEST_F(E2EUsbRackHighSpeedStrainGaugeRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsRange)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("high-speed strain-gauge", [this](const QString& AAdjustment) {
        // The factor of the 0.2 V range (range 7), which the bridges are measured on.
        const std::map<int, double> factors = E2EAdjustmentFactors(AAdjustment);
        ASSERT_EQ(factors.count(7), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at(7), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;

    // The eleven ranges at 600 kS/s and 1 MS/s.
    constexpr int inputTests = 22;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed (each factor within the -1.15 to -1.05 its plan expects), and each
    // range's factor undoes that range's hidden gain.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<int, double> factors = E2EAdjustmentFactors(adjustments[0]);
    ASSERT_EQ(factors.size(), 11u);
    for (const auto& [range, factor] : factors) {
        const double gain = 1.0
                            + platform::station::StationModuleRangeError(HighSpeedStrainGaugeSerial, range, false,
                                                                         platform::station::StationHighSpeedStrainGaugeType)
                                  .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << range;
    }

    // Its offset DAC's step on the 5 V and 2 V ranges, read through each range's raw gain: what
    // is left is the DAC's own error (0.5 % to 2 %).
    const QRegularExpression dac(QStringLiteral("<DACOffsetTest [^>]*>.*?<RangeIdx>(\\d+)</RangeIdx>.*?<Factor>([^<]+)</Factor>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    std::map<int, double> dacFactors;
    for (QRegularExpressionMatchIterator it = dac.globalMatch(QString::fromUtf8(FileBytes(adjustments[0]))); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        dacFactors[match.captured(1).toInt()] = match.captured(2).toDouble();
    }
    ASSERT_EQ(dacFactors.size(), 2u);
    for (const auto& [range, factor] : dacFactors) {
        const double gain = 1.0
                            + platform::station::StationModuleRangeError(HighSpeedStrainGaugeSerial, range, false,
                                                                         platform::station::StationHighSpeedStrainGaugeType)
                                  .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.021) << "range " << range;
        EXPECT_GT(std::fabs(factor * gain - 1.0), 0.004) << "range " << range;
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Four ranges' noise floors with either low-pass filter at 1 MS/s; the board's TEDS chip and
    // the input type; four excitation voltages and the load, each with the module's read-back,
    // five currents over both ranges; three wide-band low-pass tests and "LP 100kHz"; "HP 1Hz";
    // full, half and both quarter bridges, each with both shunts on either arm; both bridge
    // resistances; six common-mode checks.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 8},  {"TEDS", 1},           {"InputTypeTest", 1},
        {"ExcVoltage", 4},      {"InternalCheck", 5},   {"ExcVoltageLoad", 1}, {"ExcCurrent", 5},
        {"LPFilter", 4},        {"HPFilter", 1},        {"BridgeTest", 4},     {"Shunt", 16},
        {"BridgeResistanceTest", 2}, {"CMR", 6},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck),
              (QStringList{QStringLiteral("0.2V at 600000 S/s"), QStringLiteral("0.2V at 1000000 S/s")}));
}

} // namespace
} // namespace velmora::e2etests
