// The first rack holding one of the multi-function bridge module's later kinds in slot 0 (type 8,
// "ORBEN-STGMv2", and type 21, "ORBEN-STGMv3", the station's rack options), from the main window,
// the motherboard left out: never adjusted, the check of its analog inputs fails every one of them
// (its raw paths invert); the adjustment with the dialog's defaults measures both paths of each
// range at its low rate (and the 10 V range at a second rate), its excitation voltage and the
// board's two bridge resistances, and writes their values into the module's EEPROM; the check with
// the dialog's defaults then passes every group it ticks (inputs on both paths, noise floors, both
// low-pass filters, the board's TEDS chip, excitation voltages with the module's read-back, load,
// bridges with the shunt, bridge resistances; the second kind the current its output drives into a
// short, the third kind 14 V excitation and its input type instead). After that, one factor raised
// 1 % in the EEPROM fails exactly that range and path.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

// What the road expects of a kind.
struct TStgmKind {
    const char* Name;
    std::uint8_t Type;
    std::uint32_t Serial;
    // The adjustment keeps the AI gains and offsets it measures at this rate.
    int KeptRate;
    // The adjustment's windows of the factors, main path and second path.
    double MainMin, MainMax, SecondMin, SecondMax;
    // The factor raised 1 % after the passing check: its range and path.
    int FaultRange;
    bool FaultSecondPath;
    // The tests that factor fails.
    QStringList FaultFails;
    // The counts of the check's groups that differ between the kinds.
    int ExcVoltage, InternalCheck, ExcCurrent, InputType, Shunt;
};

// The road of one kind; each fixture below puts its kind in slot 0.
class E2EUsbRackStgmLaterRoad : public E2EUsbRackOperator {
protected:
    void RunKind(const TStgmKind& AKind)
    {
        const TE2EOptionRoadReports reports = RunOptionRoad(AKind.Name, [this, &AKind](const QString& AAdjustment) {
            const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(AAdjustment, AKind.KeptRate);
            const std::pair<int, bool> place{AKind.FaultRange, AKind.FaultSecondPath};
            ASSERT_EQ(factors.count(place), 1u);
            ASSERT_NE(RaiseModuleEepromValue(0, factors.at(place), 1.01F), 0);
        });
        ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
        const QString& neverAdjusted = reports.NeverAdjusted;
        const QString& check = reports.Check;

        // The 10 V range at each of the five rates and the other ranges at 10 kS/s, on both paths.
        constexpr int inputTests = 16;
        EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
        EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

        // The adjustment passed (each factor within its plan's window), and each range's factor of
        // each path undoes that range's hidden gain on that path.
        const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
        ASSERT_EQ(adjustments.size(), 1);
        EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
        EXPECT_EQ(E2EElementCount(adjustments[0], "BridgeResistanceTest"), 2);
        const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(adjustments[0], AKind.KeptRate);
        ASSERT_EQ(factors.size(), 8u);
        for (const auto& [place, factor] : factors) {
            SCOPED_TRACE(testing::Message() << "range " << place.first << (place.second ? " (second path)" : ""));
            const double gain =
                1.0 + platform::station::StationModuleRangeError(AKind.Serial, place.first, place.second, AKind.Type).GainError;
            EXPECT_NEAR(factor * gain, 1.0, 0.002);
            EXPECT_GE(factor, place.second ? AKind.SecondMin : AKind.MainMin);
            EXPECT_LE(factor, place.second ? AKind.SecondMax : AKind.MainMax);
        }

        EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
        EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
        // Every range's noise floor at each of the four noise-floor rates on both paths; "LP
        // 100kHz" and "LP 5kHz" on the 10 V range; the board's TEDS chip; the excitation voltages
        // (each with the module's read-back, as the load) and the load; full, half and both
        // quarter bridges, each with the one shunt (the third kind's on either arm); both bridge
        // resistances. The module has no input coupling.
        const std::vector<std::pair<const char*, int>> measured = {
            {"AITest", inputTests},
            {"NoiseFloorTest", 32},
            {"LPFilter", 2},
            {"HPFilter", 0},
            {"TEDS", 1},
            {"ExcVoltage", AKind.ExcVoltage},
            {"InternalCheck", AKind.InternalCheck},
            {"ExcVoltageLoad", 1},
            {"ExcCurrent", AKind.ExcCurrent},
            {"BridgeTest", 4},
            {"Shunt", AKind.Shunt},
            {"BridgeResistanceTest", 2},
            {"InputTypeTest", AKind.InputType},
        };
        for (const auto& [element, count] : measured)
            EXPECT_EQ(E2EElementCount(check, element), count) << element;

        EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck), AKind.FaultFails);
    }
};

class E2EUsbRackStgm2Road : public E2EUsbRackStgmLaterRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMulti2Type};
    }
};

class E2EUsbRackStgm3Road : public E2EUsbRackStgmLaterRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMulti3Type};
    }
};

// The second kind, calibration version 1: its low rate 100 S/s (and 25 kS/s), the windows that
// differ by path, the excitation current into a short (46 mA, within 4 mA). The main path's
// factor of the 1 V range raised fails that range's one test.
TEST_F(E2EUsbRackStgm2Road, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsRange)
{
    RunKind({.Name = "multi-function strain-gauge v2",
             .Type = platform::station::StationStrainGaugeMulti2Type,
             .Serial = 0x00C45BF1,
             .KeptRate = 100,
             .MainMin = -1.4,
             .MainMax = -1.3,
             .SecondMin = -1.6,
             .SecondMax = -1.5,
             .FaultRange = 1,
             .FaultSecondPath = false,
             .FaultFails = {QStringLiteral("1V at 10000 S/s")},
             .ExcVoltage = 4,
             .InternalCheck = 5,
             .ExcCurrent = 1,
             .InputType = 0,
             .Shunt = 4});
}

// The third kind: its low rate 1000 S/s (and 18 kS/s), one window for both paths, a 14 V
// excitation test in place of the current and the input-type test of its 10 V range. The second
// path's factor of the 10 V range raised fails that path's 10 V tests at each of the five rates.
TEST_F(E2EUsbRackStgm3Road, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsPath)
{
    QStringList fails;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        fails << QStringLiteral("10V at %1 S/s (second path)").arg(rate);
    RunKind({.Name = "multi-function strain-gauge v3",
             .Type = platform::station::StationStrainGaugeMulti3Type,
             .Serial = 0x00C45C01,
             .KeptRate = 1000,
             .MainMin = -1.2,
             .MainMax = -1.1,
             .SecondMin = -1.2,
             .SecondMax = -1.1,
             .FaultRange = 0,
             .FaultSecondPath = true,
             .FaultFails = fails,
             .ExcVoltage = 5,
             .InternalCheck = 6,
             .ExcCurrent = 0,
             .InputType = 1,
             .Shunt = 8});
}

} // namespace
} // namespace velmora::e2etests
