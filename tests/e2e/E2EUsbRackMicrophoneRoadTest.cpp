// The first rack holding the microphone module (type 38, the station's rack option) in slot 0,
// from the main window, the motherboard left out: never adjusted, the check of its analog inputs
// fails every one of its sine tests (its raw paths read 10 to 16 % low); the adjustment with the
// dialog's defaults measures each path at 1000 S/s and at 50000 S/s and its polarization voltage
// through the meter's load, and writes the slow and fast pair of each path and the polarization
// factor into the module's EEPROM; the check with the dialog's defaults then passes every group it
// ticks, the input's roll-off at 12.8, 25.6 and 40 kHz, its 0.35 Hz coupling and the
// preamplifier's TEDS included. After that, the main path's fast factor raised 1 % in the EEPROM
// fails exactly the main path's two tests (its 10 V and 0.5 V ranges at 200000 S/s).
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedStationMicrophone.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

constexpr std::uint32_t MicrophoneSerial = 0x00C45B91;
// The rate of the adjustment's fast tests (its slow ones run at 1000 S/s).
constexpr int FastRate = 50000;

// The factors of an adjustment's sine tests by path (true: the second) and sample rate.
std::map<std::pair<bool, int>, double> E2EMicrophoneFactors(const QString& AFileName)
{
    std::map<std::pair<bool, int>, double> factors;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return factors;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("AIACTest")) {
            const bool second = xml.attributes().value(QLatin1String("Bivane")) == QLatin1String("Enabled");
            const int rate = xml.attributes().value(QLatin1String("Samplerate")).toInt();
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Factor"))
                    factors[{second, rate}] = xml.readElementText().toDouble();
                else
                    xml.skipCurrentElement();
            }
        }
    return factors;
}

class E2EUsbRackMicrophoneRoad : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        return {platform::station::StationMicrophoneModuleType};
    }
};

TEST_F(E2EUsbRackMicrophoneRoad, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFastFactorFailsExactlyItsPath)
{
    const TE2EOptionRoadReports reports = RunOptionRoad("microphone", [this](const QString& AAdjustment) {
        const std::map<std::pair<bool, int>, double> factors = E2EMicrophoneFactors(AAdjustment);
        ASSERT_EQ(factors.count({false, FastRate}), 1u);
        ASSERT_NE(RaiseModuleEepromValue(0, factors.at({false, FastRate}), 1.01F), 0);
    });
    ASSERT_FALSE(reports.NeverAdjusted.isEmpty() || reports.Check.isEmpty() || reports.FaultCheck.isEmpty());
    const QString& neverAdjusted = reports.NeverAdjusted;
    const QString& check = reports.Check;

    // Two sine tests on the second path at each of 50000, 100000 and 200000 S/s and six more at
    // 200000 S/s (two on the main path), none within 0.02 dB of what the calibrator applies.
    constexpr int inputTests = 12;
    EXPECT_EQ(E2EFailedInputTests(neverAdjusted, "AIACTest").size(), inputTests)
        << FailedEntries(neverAdjusted).toStdString();
    EXPECT_TRUE(FileBytes(neverAdjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    // The adjustment passed; each path's slow and fast factor undoes that path's hidden gain (the
    // fast one with the converter's fast mode), and the polarization factor the output's error as
    // the meter's 10 Mohm sees it through the module's 50 kohm.
    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const platform::station::TStationMicrophoneErrors hidden =
        platform::station::StationMicrophoneHiddenErrors(MicrophoneSerial);
    const std::map<std::pair<bool, int>, double> factors = E2EMicrophoneFactors(adjustments[0]);
    ASSERT_EQ(factors.size(), 4u);
    for (const auto& [place, factor] : factors) {
        const double gain = (1.0 + platform::station::StationModuleRangeError(
                                       MicrophoneSerial, 0, place.first, platform::station::StationMicrophoneModuleType)
                                       .GainError)
                            * (place.second > 1000 ? 1.0 + hidden.FastRateGainError : 1.0);
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << (place.first ? "second" : "main") << " path at " << place.second;
    }
    EXPECT_GT(std::fabs(factors.at({false, FastRate}) / factors.at({false, 1000}) - 1.0), 0.0008)
        << "the fast pair differs from the slow one";
    const QRegularExpression polarization(
        QStringLiteral("<ExcVoltage Reference=\"200\"[^>]*>.*?<Factor>([^<]+)</Factor>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch factor = polarization.match(QString::fromUtf8(FileBytes(adjustments[0])));
    ASSERT_TRUE(factor.hasMatch());
    EXPECT_NEAR(factor.captured(1).toDouble() * (1.0 + hidden.PolarizationGainError), 1.0, 2.5e-4);

    EXPECT_EQ(FailedEntries(check), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(check).contains("<CalibrationPass>True</CalibrationPass>"));
    // Both ranges' noise floors on both paths at the four noise-floor rates, the input coupling,
    // the sine read with the polarization on, the polarization output under load and the
    // preamplifier's TEDS.
    const std::vector<std::pair<const char*, int>> measured = {
        {"AIACTest", inputTests}, {"NoiseFloorTest", 16}, {"HPFilter", 1},
        {"PolarizationVoltage", 1}, {"ExcVoltageLoad", 1}, {"TEDS", 1},
    };
    for (const auto& [element, count] : measured)
        EXPECT_EQ(E2EElementCount(check, element), count) << element;
    // No value of any result file is not a number or infinite.
    const QRegularExpression notFinite(QStringLiteral("[>\"\\s+-](nan|inf|infinity)[<\"\\s]"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& file : {neverAdjusted, adjustments[0], check, reports.FaultCheck})
        EXPECT_FALSE(QString::fromUtf8(FileBytes(file)).contains(notFinite)) << file.toStdString();

    const QStringList expected = {QStringLiteral("10V at 200000 S/s"), QStringLiteral("0.5V at 200000 S/s")};
    EXPECT_EQ(E2EFailedInputTests(reports.FaultCheck, "AIACTest"), expected)
        << FailedEntries(reports.FaultCheck).toStdString();
}

} // namespace
} // namespace velmora::e2etests
