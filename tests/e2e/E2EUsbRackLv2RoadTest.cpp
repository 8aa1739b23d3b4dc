// The first rack holding the two-path low-voltage module (type 18 in its BNC variant, the
// station's rack option) in slot 0, from the main window, the motherboard left out: never
// adjusted, the check of its analog inputs fails every one of them (its main path reads near
// 1 / 1.16, its second path inverts); the adjustment with the dialog's defaults measures both
// paths of each range at 1000 S/s (and the 200 V range at 18000 S/s, for each path's rate ratio),
// trims its common mode and writes its factor table, rate ratios and trim into the module; the
// check with the dialog's defaults then passes every group it ticks (inputs on both paths, the
// input type, noise floors, the low- and high-pass filters, four common-mode checks, which the
// trim's best setting far from the neutral one makes fail untrimmed). After that, the main
// path's factor of the 10 V range raised 1 % in the EEPROM fails exactly that range's main-path
// tests at every rate: the rates above 4999 S/s read through the same factor times the ratio.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationHighVoltage.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t Lv2Serial = 0x00C45BD1;

class E2EUsbRackLv2Road : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationLowVoltage2ModuleType};
    }
};

TEST_F(E2EUsbRackLv2Road, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsRangeAndPath)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("two-path low-voltage", [this](const QString& AAdjustment) {
        // The main path's factor of the 10 V range (range 1) as the module keeps it.
        const std::map<std::pair<int, bool>, double> factors = E2EPathFactors(AAdjustment, 1000);
        ASSERT_EQ(factors.count({1, false}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({1, false}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;

    // The 10 V range at each of the five rates and the other three ranges at 10 kS/s, on both
    // paths.
    constexpr int inputTests = 16;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted).size(), inputTests) << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed: each range's factor of each path at 1000 S/s undoes that range's
    // hidden gain on that path (within the 1.14 to 1.18 and -1.18 to -1.14 its plan expects), the
    // 200 V range's at 18000 S/s the converter's fast mode too.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]).toStdString(), "failed entries:\n");
    const auto hiddenGain = [](int ARange, bool ASecondPath) {
        return 1.0 + platform::station::StationModuleRangeError(Lv2Serial, ARange, ASecondPath,
                                                                platform::station::StationLowVoltage2ModuleType)
                         .GainError;
    };
    const std::map<std::pair<int, bool>, double> slow = E2EPathFactors(adjustments[0], 1000);
    ASSERT_EQ(slow.size(), 8u);
    for (const auto& [place, factor] : slow)
        EXPECT_NEAR(factor * hiddenGain(place.first, place.second), 1.0, 0.001)
            << "range " << place.first << (place.second ? " (second path)" : "");
    const double fastMode = 1.0 + platform::station::StationHighVoltageFastRateGainError(Lv2Serial);
    const std::map<std::pair<int, bool>, double> fast = E2EPathFactors(adjustments[0], 18000);
    ASSERT_EQ(fast.size(), 2u);
    for (const auto& [place, factor] : fast) {
        EXPECT_EQ(place.first, 0);
        EXPECT_NEAR(factor * hiddenGain(0, place.second) * fastMode, 1.0, 0.001)
            << (place.second ? "second path" : "main path");
    }
    // The one common-mode trim, kept in the module near the best setting its serial number gives
    // it (far from the neutral 127 it left the factory with).
    EXPECT_EQ(E2EElementCount(adjustments[0], "CMR"), 1);
    const std::optional<platform::station::TSimAmplModule> module = Station().Devices()[0]->Fpga().AmplBus().Module(0);
    ASSERT_TRUE(module.has_value());
    const auto trim = module->Settings[0].find(236);
    ASSERT_NE(trim, module->Settings[0].end());
    ASSERT_FALSE(trim->second.isEmpty());
    EXPECT_NEAR(double(std::uint8_t(trim->second[0])), platform::station::StationLowVoltage2CmrOptimum(Lv2Serial), 3);

    EXPECT_EQ(FailedEntries(check).toStdString(), "failed entries:\n");
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // The input type on the 10 V range; every range's noise floor at each of the four noise-floor
    // rates on both paths; "LP 100kHz" on the 200 V and 10 V ranges and "LP 5kHz" on the 10 V
    // range; the input coupling's 1 Hz on the 10 V range; two common-mode checks on each of the
    // 200 V and 10 V ranges. The BNC variant has no sensor supply, no counters and no TEDS.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"InputTypeTest", 1}, {"NoiseFloorTest", 32}, {"LPFilter", 3},
        {"HPFilter", 1},        {"CMR", 4},           {"TEDS", 0},            {"ExcVoltage", 0},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("10V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck), expected) << FailedEntries(reports.FaultCheck).toStdString();
}

} // namespace
} // namespace velmora::e2etests
