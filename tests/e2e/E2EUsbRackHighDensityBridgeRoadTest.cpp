// The first rack holding the high-density bridge module (type 9, the station's rack option) in
// slot 0, from the main window, the motherboard left out: two channels on the rack's first two
// inputs and the test board's channels 0 and 1. Never adjusted, the check of its analog inputs
// fails every one of them on both channels (their raw paths read 10 to 16 % low, the second
// channel's inverted); the adjustment with the dialog's defaults writes each channel's pair of
// every range and of its excitation output into the one record the module keeps for both; the
// check with the dialog's defaults then passes every group it ticks (inputs, noise floors,
// low-pass filters, the board's TEDS chip, excitation voltages with the module's read-back and the
// load, bridges with the shunt, bridge resistances). After that, one channel's factor of one range
// raised 1 % in the EEPROM fails exactly that channel's tests of that range.
// Its variants the same road: the first hardware (calibration version 1: its pairs measured at
// 100 S/s and 25 kS/s, no read-back of its excitation and no bridge resistances, its own
// low-pass limits) and the variant without internal shunt (no TEDS test, full and half bridges
// without the shunt, no quarter bridges).
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

// What the road expects of a variant.
struct THighDensityBridgeVariant {
    const char* Name;
    std::uint32_t Serial;
    // The rate of the adjustment tests whose pairs the module keeps.
    int KeptRate;
    // The adjustment's window of the first channel's factors (the second channel's is its
    // negation); none where the plan sets none.
    std::optional<std::pair<double, double>> Window;
    // The factor raised 1 % after the passing check: its channel (from 1) and range.
    int FaultChannel, FaultRange;
    QStringList FaultFails;
    // The counts of the check's groups that differ between the variants (both channels).
    int TEDS, InternalCheck, BridgeTest, Shunt, BridgeResistanceTest;
};

// The road of one variant; each fixture below puts its variant in slot 0.
class E2EUsbRackHighDensityBridgeVariantRoad : public E2EUsbRackOperator {
protected:
    void RunVariant(const THighDensityBridgeVariant& AVariant)
    {
        const TE2EOptionRoadReports reports = RunOptionRoad(AVariant.Name, [this, &AVariant](const QString& AAdjustment) {
            const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(AAdjustment, AVariant.KeptRate);
            const std::pair<int, int> place{AVariant.FaultChannel, AVariant.FaultRange};
            ASSERT_EQ(factors.count(place), 1u);
            ASSERT_NE(RaiseModuleEepromValue(0, factors.at(place), 1.01F), 0);
        });
        ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
        const QString& neverAdjusted = reports.NeverAdjusted;
        const QString& check = reports.Check;

        // Per channel the 10 V range at each of the five rates and the other three at 10 kS/s.
        constexpr int inputTests = 2 * 8;
        EXPECT_EQ(E2EFailedChannelInputs(neverAdjusted).size(), inputTests)
            << FailedEntries(neverAdjusted).toStdString();
        EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

        // The adjustment passed (each factor within its plan's window, the second channel's
        // negative; without a window the points of its analog inputs are judged against the
        // calibrator's values, which their raw paths miss, while the tests pass), and each
        // channel's factor of each range undoes that channel's hidden gain in that range.
        const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
        ASSERT_EQ(adjustments.size(), 1);
        if (AVariant.Window)
            EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
        else
            EXPECT_EQ(E2EFailedChannelInputs(adjustments[0]), QStringList());
        EXPECT_EQ(E2EElementCount(adjustments[0], "BridgeResistanceTest"), AVariant.BridgeResistanceTest);
        const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(adjustments[0], AVariant.KeptRate);
        ASSERT_EQ(factors.size(), 8u);
        for (const auto& [place, factor] : factors) {
            SCOPED_TRACE(testing::Message() << "channel " << place.first << " range " << place.second);
            const double gain = 1.0 + platform::station::StationHighDensityRangeError(
                                          AVariant.Serial, place.second, place.first - 1,
                                          platform::station::StationHighDensityStrainGaugeType)
                                          .GainError;
            EXPECT_NEAR(factor * gain, 1.0, 0.002);
            if (AVariant.Window) {
                const double sign = place.first == 1 ? 1 : -1;
                EXPECT_GE(sign * factor, AVariant.Window->first);
                EXPECT_LE(sign * factor, AVariant.Window->second);
            }
        }

        EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
        EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
        // Per channel: every range's noise floor at the four noise-floor rates, "LP 100kHz" and
        // "LP 5kHz", the board's TEDS chip, four excitation voltages and the load (with the
        // module's own read-back where it has one), the bridges (with the shunt where it has
        // one) and the bridge resistances.
        const std::vector<std::pair<const char*, int>> measured = {
            {"AITest", inputTests},
            {"NoiseFloorTest", 32},
            {"LPFilter", 4},
            {"TEDS", AVariant.TEDS},
            {"ExcVoltage", 8},
            {"InternalCheck", AVariant.InternalCheck},
            {"ExcVoltageLoad", 2},
            {"BridgeTest", AVariant.BridgeTest},
            {"Shunt", AVariant.Shunt},
            {"BridgeResistanceTest", AVariant.BridgeResistanceTest},
        };
        for (const auto& [element, count] : measured)
            EXPECT_EQ(E2EElementCount(check, element), count) << element;
        // The shunts its EEPROM lists are the ones its plan expects: the operator saw no warning.
        EXPECT_FALSE(Dialogs().join(QLatin1Char('\n')).contains(QLatin1String("shunts")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();

        EXPECT_EQ(E2EFailedChannelInputs(reports.FaultCheck), AVariant.FaultFails);
    }
};

class E2EUsbRackHighDensityBridgeRoad : public E2EUsbRackHighDensityBridgeVariantRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityStrainGaugeType};
    }
};

class E2EUsbRackHighDensityBridgeV1Road : public E2EUsbRackHighDensityBridgeVariantRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityStrainGaugeV1Option};
    }
};

class E2EUsbRackHighDensityBridgeShuntlessRoad : public E2EUsbRackHighDensityBridgeVariantRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityStrainGaugeShuntlessOption};
    }
};

// Hardware major version 2: its pairs at 1000 S/s (and 18 kS/s), each factor within 1.1 to 1.2;
// full, half and both quarter bridges with the shunt; the excitation's read-back and both bridge
// resistances. The second channel's factor of the 10 V range raised fails that channel's 10 V
// tests at each of the five rates.
TEST_F(E2EUsbRackHighDensityBridgeRoad, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    QStringList fails;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        fails << QStringLiteral("2: 10V at %1 S/s").arg(rate);
    RunVariant({.Name = "high-density bridge",
                .Serial = 0x00C45BA1,
                .KeptRate = 1000,
                .Window = std::pair{1.1, 1.2},
                .FaultChannel = 2,
                .FaultRange = 0,
                .FaultFails = fails,
                .TEDS = 2,
                .InternalCheck = 10,
                .BridgeTest = 8,
                .Shunt = 8,
                .BridgeResistanceTest = 4});
}

// The first hardware, calibration version 1: its pairs at 100 S/s (and 25 kS/s), no window on
// the factors (the points of its adjustment's inputs fail against the calibrator's values, the
// tests pass); no read-back of its excitation and no bridge resistances; its 10 V range's input
// network within the low-pass limits of its version. The first channel's factor of the 1 V range
// raised fails that channel's one test of the range.
TEST_F(E2EUsbRackHighDensityBridgeV1Road, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    RunVariant({.Name = "high-density bridge, first hardware",
                .Serial = 0x00C45BA2,
                .KeptRate = 100,
                .Window = std::nullopt,
                .FaultChannel = 1,
                .FaultRange = 1,
                .FaultFails = {QStringLiteral("1: 1V at 10000 S/s")},
                .TEDS = 2,
                .InternalCheck = 0,
                .BridgeTest = 8,
                .Shunt = 8,
                .BridgeResistanceTest = 0});
}

// Sub-module 32, without internal shunt: no TEDS test, the full and half bridges without the
// shunt, no quarter bridges. The second channel's factor of the 0.1 V range raised fails that
// channel's one test of the range.
TEST_F(E2EUsbRackHighDensityBridgeShuntlessRoad, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    RunVariant({.Name = "high-density bridge, shuntless",
                .Serial = 0x00C45BA3,
                .KeptRate = 1000,
                .Window = std::pair{1.1, 1.2},
                .FaultChannel = 2,
                .FaultRange = 2,
                .FaultFails = {QStringLiteral("2: 0.1V at 10000 S/s")},
                .TEDS = 0,
                .InternalCheck = 10,
                .BridgeTest = 4,
                .Shunt = 0,
                .BridgeResistanceTest = 4});
}

} // namespace
} // namespace velmora::e2etests
