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

#include <QRegularExpression>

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

// The factors of the adjustment's tests at ARate by range index and path (true: the second).
std::map<std::pair<int, bool>, double> StgmKeptFactors(const QString& AFileName, int ARate)
{
    std::map<std::pair<int, bool>, double> factors;
    E2EEachInputTest(AFileName, [&factors, ARate](int, const QXmlStreamAttributes& ATest,
                                                  const std::map<QString, QString>& AValues) {
        if (ATest.value(QLatin1String("Samplerate")).toInt() != ARate)
            return;
        const bool second = ATest.value(QLatin1String("Bivane")) == QLatin1String("Enabled");
        const auto range = AValues.find(QStringLiteral("RangeIdx"));
        const auto factor = AValues.find(QStringLiteral("Factor"));
        if (range != AValues.end() && factor != AValues.end())
            factors[{range->second.toInt(), second}] = factor->second.toDouble();
    });
    return factors;
}

// Whether a result file holds a value written as not-a-number.
bool StgmHoldsNan(const QByteArray& ABytes)
{
    static const QRegularExpression nan(QStringLiteral("\\bnan\\b"), QRegularExpression::CaseInsensitiveOption);
    return QString::fromUtf8(ABytes).contains(nan);
}

// The road of one kind; each fixture below puts its kind in slot 0.
class E2EUsbRackStgmLaterRoad : public E2EUsbRackOperator {
protected:
    void RunKind(const TStgmKind& AKind)
    {
        const TE2EOptionRoadReports reports = RunOptionRoad(AKind.Name, [this, &AKind](const QString& AAdjustment) {
            const std::map<std::pair<int, bool>, double> factors = StgmKeptFactors(AAdjustment, AKind.KeptRate);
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
        const std::map<std::pair<int, bool>, double> factors = StgmKeptFactors(adjustments[0], AKind.KeptRate);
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

        for (const QString& file : {neverAdjusted, adjustments[0], check, reports.FaultCheck})
            EXPECT_FALSE(StgmHoldsNan(FileBytes(file))) << file.toStdString();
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
    RunKind({"multi-function strain-gauge v2",
             platform::station::StationStrainGaugeMulti2Type,
             0x00C45BF1,
             100,
             -1.4,
             -1.3,
             -1.6,
             -1.5,
             1,
             false,
             {QStringLiteral("1V at 10000 S/s")},
             4,
             5,
             1,
             0,
             4});
}

// The third kind: its low rate 1000 S/s (and 18 kS/s), one window for both paths, a 14 V
// excitation test in place of the current and the input-type test of its 10 V range. The second
// path's factor of the 10 V range raised fails that path's 10 V tests at each of the five rates.
TEST_F(E2EUsbRackStgm3Road, AdjustedWithTheDefaultsItPassesItsCheckAndARaisedFactorFailsExactlyItsPath)
{
    QStringList fails;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        fails << QStringLiteral("10V at %1 S/s (second path)").arg(rate);
    RunKind({"multi-function strain-gauge v3",
             platform::station::StationStrainGaugeMulti3Type,
             0x00C45C01,
             1000,
             -1.2,
             -1.1,
             -1.2,
             -1.1,
             0,
             true,
             fails,
             5,
             6,
             0,
             1,
             8});
}

} // namespace
} // namespace velmora::e2etests
