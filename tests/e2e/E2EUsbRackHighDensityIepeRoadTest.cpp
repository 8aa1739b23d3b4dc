// The first rack holding the high-density IEPE module (type 20, the station's rack option) in slot
// 0, from the main window, the motherboard left out: two channels on the rack's first two inputs
// and the test board's channels 0 and 1. Never adjusted, the check of its analog inputs fails
// every one of them on both channels (their raw paths read near 1 / 1.16, the second channel's
// inverted); the adjustment with the dialog's defaults writes each channel's pair of every range
// into the one record the module keeps for both; the check with the dialog's defaults then passes
// every group it ticks, its IEPE sources, the board's TEDS chip and its input coupling included.
// After that, the first channel's factor of the 10 V range raised 1 % in the EEPROM fails exactly
// that channel's 10 V tests at every rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationHighDensity.h"

#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t HighDensityIEPESerial = 0x00C45B81;
// The rate of the adjustment tests whose pairs the module keeps.
constexpr int KeptRate = 1000;

class E2EUsbRackHighDensityIepeRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityIEPEType};
    }
};

TEST_F(E2EUsbRackHighDensityIepeRoad, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("high-density IEPE", [this](const QString& AAdjustment) {
        // The first channel's factor of the 10 V range.
        const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(AAdjustment, KeptRate);
        ASSERT_EQ(factors.count({1, 0}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({1, 0}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;

    // Per channel the 10 V range at each of the five rates and the other three at 10 kS/s.
    constexpr int inputTests = 2 * 8;
    EXPECT_EQ(E2EFailedChannelInputs(neverAdjusted).size(), inputTests)
        << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed (each factor within the 1.14 to 1.18 its plan expects, the second
    // channel's negative), and each channel's factor of each range undoes that channel's hidden
    // gain in that range.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(adjustments[0], KeptRate);
    ASSERT_EQ(factors.size(), 8u);
    for (const auto& [place, factor] : factors) {
        const double gain = 1.0 + platform::station::StationHighDensityRangeError(
                                      HighDensityIEPESerial, place.second, place.first - 1,
                                      platform::station::StationHighDensityIEPEType)
                                      .GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "channel " << place.first << " range " << place.second;
    }

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Per channel: every range's noise floor at the four noise-floor rates, "LP 100kHz" on three
    // ranges and "LP 5kHz", the 0.1 and 1 Hz input coupling, the board's TEDS chip read through
    // the channel's IEPE source, its 4, 8 and 12 mA and the sensor status; no common-mode test.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 32}, {"LPFilter", 8},         {"HPFilter", 4},
        {"TEDS", 2},            {"IEPECurrent", 6},     {"ExcitationStatus", 2}, {"CMR", 0},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;
    // Each channel's IEPE source was measured at each of its currents: off its nominal by that
    // source's own error (within 3 %), the two channels' sources apart.
    std::map<int, std::vector<double>> currents;
    const QRegularExpression current(QStringLiteral("<IEPECurrent Reference=\"(\\d+)\"[^>]*>.*?<Measured>([^<]+)</Measured>"),
                                     QRegularExpression::DotMatchesEverythingOption);
    for (QRegularExpressionMatchIterator it = current.globalMatch(QString::fromUtf8(FileBytes(check))); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        currents[match.captured(1).toInt()].push_back(match.captured(2).toDouble());
    }
    ASSERT_EQ(currents.size(), 3u);
    for (const auto& [nominal, measured] : currents) {
        SCOPED_TRACE(nominal);
        ASSERT_EQ(measured.size(), 2u);
        for (const double value : measured) {
            EXPECT_NE(value, double(nominal));
            EXPECT_NEAR(value, nominal, 0.031 * nominal);
        }
        EXPECT_NE(measured[0], measured[1]);
    }
    // No value of any result file is not a number or infinite.
    const QRegularExpression notFinite(QStringLiteral("[>\"\\s+-](nan|inf|infinity)[<\"\\s]"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& file : {neverAdjusted, adjustments[0], check, reports.FaultCheck})
        EXPECT_FALSE(QString::fromUtf8(FileBytes(file)).contains(notFinite)) << file.toStdString();

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("1: 10V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedChannelInputs(reports.FaultCheck), expected);
}

} // namespace
} // namespace velmora::e2etests
