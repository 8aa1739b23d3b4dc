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
// 1 % in the EEPROM fails exactly that range and path. The second kind's later hardware (2.2.0.0,
// calibration version 2) the same road with the third kind's rates, window and low-pass limits;
// before its adjustment the program offers to raise its major hardware version, and the operator
// lets it. The third kind's variant with its single-line counter the third kind's road with the
// count of the board's pulses on its counter, and a counter input that loses pulses fails it.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/StationRouting.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

// What the road expects of a kind.
struct TStgmKind {
    const char* Name;
    std::uint8_t Type;
    std::uint32_t Serial;
    // The module's hardware version from the factory and after the road (the program raises the
    // major version before the adjustment where it offers to).
    std::uint32_t HWVersion, HWVersionAfter;
    // The adjustment keeps the AI gains and offsets it measures at this rate; the 10 V range's
    // second rate.
    int KeptRate, SecondRate;
    // The adjustment's windows of the factors, main path and second path.
    double MainMin, MainMax, SecondMin, SecondMax;
    // The factor raised 1 % after the passing check: its range and path.
    int FaultRange;
    bool FaultSecondPath;
    // The tests that factor fails.
    QStringList FaultFails;
    // The counts of the check's groups that differ between the kinds.
    int ExcVoltage, InternalCheck, ExcCurrent, InputType, Shunt, Counter;
};

// The road of one kind; each fixture below puts its kind in slot 0.
class E2EUsbRackStgmLaterRoad : public E2EUsbRackOperator {
protected:
    void RunKind(const TStgmKind& AKind)
    {
        // A module with a counter: its counter input also loses two pulses of each burst, and the
        // last check takes the counters too.
        QStringList faultGroups = {QStringLiteral("Analog IN")};
        if (AKind.Counter > 0)
            faultGroups << QStringLiteral("Counters");
        const TE2EOptionRoadReports reports = RunOptionRoad(AKind.Name, [this, &AKind](const QString& AAdjustment) {
            const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(AAdjustment, AKind.KeptRate);
            const std::pair<int, bool> place{AKind.FaultRange, AKind.FaultSecondPath};
            ASSERT_EQ(factors.count(place), 1u);
            ASSERT_NE(RaiseModuleEepromValue(0, factors.at(place), 1.01F), 0);
            if (AKind.Counter > 0) {
                ASSERT_EQ(Station().UsbRackCounterInputs().size(), 1u);
                platform::station::TStationCounterFaults faults;
                faults.MissedPulses = 2;
                Station().Station().Routing().SetCounterFaults(Station().UsbRackCounterInputs()[0], faults);
            }
        }, faultGroups);
        ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
        // The offer to change the hardware version came once, before the adjustment, exactly where
        // the module's version changed.
        const bool changed = AKind.HWVersionAfter != AKind.HWVersion;
        EXPECT_EQ(Dialogs().filter(QStringLiteral("Perform required changes?")).size(), changed ? 1 : 0)
            << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(Dialogs().filter(QStringLiteral("Module major HW version needs to be changed in order to perform "
                                                  "adjustment.")).size(),
                  changed ? 1 : 0);
        const std::optional<platform::station::TSimAmplModule> module = Station().Devices()[0]->Fpga().AmplBus().Module(0);
        ASSERT_TRUE(module.has_value());
        EXPECT_EQ(module->HWVersion, AKind.HWVersionAfter);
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
        EXPECT_EQ(E2EPathFactors(adjustments[0], AKind.SecondRate).size(), 2u);
        const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(adjustments[0], AKind.KeptRate);
        ASSERT_EQ(factors.size(), 8u);
        for (const auto& [place, factor] : factors) {
            SCOPED_TRACE(testing::Message() << "range " << place.first << (place.second ? " (second path)" : ""));
            const double gain = 1.0 + platform::station::StationModuleRangeError(AKind.Serial, place.first, place.second,
                                                                                 AKind.Type, AKind.HWVersion)
                                          .GainError;
            EXPECT_NEAR(factor * gain, 1.0, 0.002);
            EXPECT_GE(factor, place.second ? AKind.SecondMin : AKind.MainMin);
            EXPECT_LE(factor, place.second ? AKind.SecondMax : AKind.MainMax);
        }

        EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
        EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
        // Every range's noise floor at each of the four noise-floor rates on both paths; "LP
        // 100kHz" and "LP 5kHz" on the 10 V range; the board's TEDS chip; the excitation voltages
        // (each with the module's read-back, as the load) and the load; full, half and both
        // quarter bridges, each with the one shunt (the third kind's and the second kind's later
        // hardware's on either arm); both bridge resistances; the counter variant's count of the
        // board's pulses. The module has no input coupling.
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
            {"CounterTest", AKind.Counter},
        };
        for (const auto& [element, count] : measured)
            EXPECT_EQ(E2EElementCount(check, element), count) << element;

        EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck), AKind.FaultFails);
        // The counter counted the board's 1000 pulses, and 998 once its input lost two of them.
        if (AKind.Counter > 0) {
            EXPECT_TRUE(FileBytes(check).contains("<CountA>1000</CountA>"));
            EXPECT_TRUE(FileBytes(reports.FaultCheck).contains("<CountA>998</CountA>"));
            EXPECT_TRUE(FileBytes(reports.FaultCheck).contains("<CounterPass>False</CounterPass>"));
        }
    }
};

class E2EUsbRackStgm2Road : public E2EUsbRackStgmLaterRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMulti2Type};
    }
};

class E2EUsbRackStgm2LaterRoad : public E2EUsbRackStgmLaterRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMulti2LaterOption};
    }
};

class E2EUsbRackStgm3Road : public E2EUsbRackStgmLaterRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMulti3Type};
    }
};

class E2EUsbRackStgm3CounterRoad : public E2EUsbRackStgmLaterRoad {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationStrainGaugeMulti3CounterOption};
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
             .HWVersion = 0x01000000,
             .HWVersionAfter = 0x01000000,
             .KeptRate = 100,
             .SecondRate = 25000,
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
             .Shunt = 4,
             .Counter = 0});
}

// The second kind's later hardware, calibration version 2 on PCB version 2: before the adjustment
// the operator lets the program raise its major version to 3 (calibration version 2 still); its
// low rate 1000 S/s (and 18 kS/s), one window for both paths, the low-pass limits of its version,
// the internal excitation check, the bridge resistances, the current into a short and the shunt on
// either arm. The second path's factor of the 0.1 V range raised fails that path's one test of
// the range.
TEST_F(E2EUsbRackStgm2LaterRoad, OfferedTheHardwareChangeTheOperatorAcceptsItAndTheDefaultsAdjustAndPassAtItsVersion)
{
    RunKind({.Name = "multi-function strain-gauge v2, later hardware",
             .Type = platform::station::StationStrainGaugeMulti2Type,
             .Serial = 0x00C45BF2,
             .HWVersion = 0x02020000,
             .HWVersionAfter = 0x03020000,
             .KeptRate = 1000,
             .SecondRate = 18000,
             .MainMin = -1.2,
             .MainMax = -1.1,
             .SecondMin = -1.2,
             .SecondMax = -1.1,
             .FaultRange = 2,
             .FaultSecondPath = true,
             .FaultFails = {QStringLiteral("0.1V at 10000 S/s (second path)")},
             .ExcVoltage = 4,
             .InternalCheck = 5,
             .ExcCurrent = 1,
             .InputType = 0,
             .Shunt = 8,
             .Counter = 0});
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
             .HWVersion = 0x01000000,
             .HWVersionAfter = 0x01000000,
             .KeptRate = 1000,
             .SecondRate = 18000,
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
             .Shunt = 8,
             .Counter = 0});
}

// The third kind's variant with the single-line counter (sub-module 11): its check counts the
// pulses the board sends on its counter, without the counter's supplies; the rest as the third
// kind. The main path's factor of the 1 V range raised fails that path's one test of the range.
TEST_F(E2EUsbRackStgm3CounterRoad, AdjustedWithTheDefaultsItPassesItsCheckWithItsCounterAndARaisedFactorFailsExactlyItsRange)
{
    RunKind({.Name = "multi-function strain-gauge v3 with counter",
             .Type = platform::station::StationStrainGaugeMulti3Type,
             .Serial = 0x00C45C02,
             .HWVersion = 0x01000004,
             .HWVersionAfter = 0x01000004,
             .KeptRate = 1000,
             .SecondRate = 18000,
             .MainMin = -1.2,
             .MainMax = -1.1,
             .SecondMin = -1.2,
             .SecondMax = -1.1,
             .FaultRange = 1,
             .FaultSecondPath = false,
             .FaultFails = {QStringLiteral("1V at 10000 S/s")},
             .ExcVoltage = 5,
             .InternalCheck = 6,
             .ExcCurrent = 0,
             .InputType = 1,
             .Shunt = 8,
             .Counter = 1});
}

} // namespace
} // namespace velmora::e2etests
