// The first rack holding the high-density voltage module (type 13, the station's rack option) in
// slot 0, from the main window, the motherboard left out: two channels on the rack's first two
// inputs and the test board's channels 0 and 1. Never adjusted, the check of its analog inputs
// fails every one of them on both channels (their raw paths read 10 to 16 % low, the second
// channel's inverted); the adjustment with the dialog's defaults writes each channel's pair of
// every range into the one record the module keeps for both; the check with the dialog's defaults
// then passes every group it ticks. After that, the second channel's factor of the 100 V range
// raised 1 % in the EEPROM fails exactly that channel's 100 V tests at every rate.
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedUsbDevice.h"


#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t HighDensitySerial = 0x00C45B51;

// Walks the analog-input tests of a result file with the channel (from 1) whose group holds them.
void E2EEachInputTest(const QString& AFileName,
                      const std::function<void(int AChannel, const QXmlStreamAttributes& ATest,
                                               const std::map<QString, QString>& AValues)>& AEach)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    QXmlStreamReader xml(&file);
    int channel = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Channel")) {
            channel = xml.attributes().value(QLatin1String("Index")).toInt();
        } else if (xml.name() == QLatin1String("AITest")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            std::map<QString, QString> values;
            while (xml.readNextStartElement())
                values[xml.name().toString()] = xml.readElementText(QXmlStreamReader::SkipChildElements);
            AEach(channel, attributes, values);
        }
    }
}

// "<channel>: <range> at <rate> S/s" of every failed analog-input test.
QStringList E2EFailedChannelInputs(const QString& AFileName)
{
    QStringList failed;
    E2EEachInputTest(AFileName, [&failed](int AChannel, const QXmlStreamAttributes& ATest,
                                          const std::map<QString, QString>& AValues) {
        if (AValues.count(QStringLiteral("Pass")) == 0 || AValues.at(QStringLiteral("Pass")) != QLatin1String("True"))
            failed << QStringLiteral("%1: %2 at %3 S/s")
                          .arg(AChannel)
                          .arg(ATest.value(QLatin1String("Range")).toString(),
                               ATest.value(QLatin1String("Samplerate")).toString());
    });
    return failed;
}

// The factors of the adjustment's 100 S/s tests (the ones the module keeps) by channel (from 1)
// and range index.
std::map<std::pair<int, int>, double> E2EChannelFactors(const QString& AFileName)
{
    std::map<std::pair<int, int>, double> factors;
    E2EEachInputTest(AFileName, [&factors](int AChannel, const QXmlStreamAttributes& ATest,
                                           const std::map<QString, QString>& AValues) {
        if (ATest.value(QLatin1String("Samplerate")) != QLatin1String("100"))
            return;
        const auto range = AValues.find(QStringLiteral("RangeIdx"));
        const auto factor = AValues.find(QStringLiteral("Factor"));
        if (range != AValues.end() && factor != AValues.end())
            factors[{AChannel, range->second.toInt()}] = factor->second.toDouble();
    });
    return factors;
}

class E2EUsbRackHighDensityRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationHighDensityVoltageType};
    }
};

TEST_F(E2EUsbRackHighDensityRoad, AdjustedWithTheDefaultsBothChannelsPassTheCheckAndARaisedFactorFailsExactlyItsChannelAndRange)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("high-density voltage", [this](const QString& AAdjustment) {
        // The second channel's factor of the 100 V range.
        const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(AAdjustment);
        ASSERT_EQ(factors.count({2, 0}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({2, 0}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;
    const QString& faultCheck = reports.FaultCheck;

    // Per channel the 100 V range at each of the five rates and the other three at 10 kS/s.
    constexpr int inputTests = 2 * 8;
    EXPECT_EQ(E2EFailedChannelInputs(neverAdjusted).size(), inputTests)
        << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed, and each channel's factor of each range undoes that channel's hidden
    // gain in that range (the second channel's negative).
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<std::pair<int, int>, double> factors = E2EChannelFactors(adjustments[0]);
    ASSERT_EQ(factors.size(), 8u);
    for (const auto& [place, factor] : factors) {
        const double gain =
            1.0 + platform::station::StationHighDensityRangeError(HighDensitySerial, place.second, place.first - 1).GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "channel " << place.first << " range " << place.second;
    }
    EXPECT_EQ(E2EElementCount(adjustments[0], "CMR"), 2);

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Per channel: every range's noise floor at the four noise-floor rates, "LP 100kHz" and
    // "LP 5kHz" on the 10 V range, four common-mode checks; the module has no input coupling and
    // no sensor supply, so no high-pass, TEDS or excitation test.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AITest", inputTests}, {"NoiseFloorTest", 32}, {"LPFilter", 4}, {"CMR", 8},
        {"HPFilter", 0},        {"TEDS", 0},            {"ExcVoltage", 0},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;

    QStringList expected;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        expected << QStringLiteral("2: 100V at %1 S/s").arg(rate);
    EXPECT_EQ(E2EFailedChannelInputs(faultCheck), expected);
}

} // namespace
} // namespace velmora::e2etests
