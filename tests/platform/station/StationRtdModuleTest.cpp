// The station's RTD module: the platinum curve's inverse against IEC 60751's table, and an input
// wired on the station reading the calibrator's resistance and simulated platinum thermometers
// through the hidden errors of its resistance ranges and the gains the module keeps for them; the
// variant with three resistance ranges and an alternating excitation, and the fast module that
// keeps a pair per range and sample-rate group.
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRtdModule.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include "StationFixture.h"

#include <cmath>
#include <cstring>

namespace velmora::platform::station::stationtests {
namespace {

// IEC 60751's table for a PT100: 60.256 ohm at -100 degrees, 138.506 at 100, 345.28 at 700 and
// 375.704 at 800; beyond -200 and 850 degrees the curve gives no temperature.
TEST(StationPlatinumCurve, TheInverseGivesTheTemperaturesOfIec60751sTable)
{
    const struct {
        double Ohm;
        double Temperature;
    } table[] = {{60.256, -100}, {100, 0}, {138.506, 100}, {345.28, 700}, {375.704, 800}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.Temperature);
        EXPECT_NEAR(StationPlatinumTemperatureOf(row.Ohm / 100), row.Temperature, 0.02);
    }
    EXPECT_TRUE(std::isnan(StationPlatinumTemperatureOf(0.1)));
    EXPECT_TRUE(std::isnan(StationPlatinumTemperatureOf(5)));
}

// The relays of the board's 4-wire resistance mode on its first channel.
const std::vector<const char*> ResistanceOnInput1{"A1", "A6", "A8", "A11", "A12", "IN1", "BR1"};

class StationRtdModule : public TStationFixture {
protected:
    // Input 0 of a wired module, read in measurement mode AMode on range ARange now.
    double Read(TStationChannel& AChannel, std::int32_t AMode, std::int32_t ARange)
    {
        TStationAmplifierState amplifier = AChannel.Amplifier();
        amplifier.MeasurementMode = AMode;
        amplifier.Range = ARange;
        AChannel.SetAmplifier(amplifier);
        Advance(100);
        return AChannel.SampleAt(double(FNow.load()));
    }
    static void SetGain(TSimulatedEthercatSlave& ASlave, std::uint8_t ASub, float AGain)
    {
        TSimulatedCoeEntry entry = ASlave.Dictionary()[0x8040].Entries[ASub];
        ASSERT_EQ(entry.Value.size(), 4) << "sub-index " << int(ASub);
        entry.Value = QByteArray(reinterpret_cast<const char*>(&AGain), 4);
        ASlave.SetEntry(0x8040, ASub, entry);
    }
};

// Through the board's resistance mode the calibrator's resistance reaches the input, which reads
// it on each resistance range through that range's hidden error until the gain the module keeps
// at sub-index 2 or 3 undoes it; an open input reads beyond the range. The calibrator's PT100 and
// PT1000 curves reach it as their resistances, which temperature ranges 0 and 3 report in degrees.
TEST_F(StationRtdModule, AnInputReadsResistancesAndThermometersThroughItsRangesGains)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 106;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("D80000106");
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0D80000106ULL, 8));
    const TStationRtdModule module(*FStation, slave, serial, 8);
    ASSERT_EQ(module.Inputs().size(), 8u);
    EXPECT_EQ(FStation->Routing().BoardChannel(module.Inputs()[7]), 7);
    TStationChannel& channel = FStation->Channel(module.Inputs()[0]);
    const TStationRtdErrors hidden = StationRtdErrors(serial, 0);

    Relays(ResistanceOnInput1);
    EXPECT_GT(Read(channel, 1, 0), 1000) << "open: beyond the range";
    Calibrator("OUT 500 OHM;OPER");
    for (std::int32_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const double read = Read(channel, 1, r);
        EXPECT_NEAR(read, 500 * (1 + hidden.ResistanceGainError[std::size_t(r)]) + hidden.ResistanceOffset[std::size_t(r)], 1e-6);
        EXPECT_GT(std::fabs(read - 500), 0.4) << "a hidden error";
    }
    SetGain(slave, 2, float(1 / (1 + hidden.ResistanceGainError[0])));
    EXPECT_NEAR(Read(channel, 1, 0), 500, 0.005);
    EXPECT_GT(std::fabs(Read(channel, 1, 1) - 500), 0.4) << "the other range keeps its error";

    // A PT1000 at 100 degrees through the 10000 ohm range, its gain kept at sub-index 3.
    SetGain(slave, 3, float(1 / (1 + hidden.ResistanceGainError[1])));
    Calibrator("TSENS_TYPE RTD");
    Calibrator("RTD_TYPE PT385_1K");
    Calibrator("OUT 100 CEL;OPER");
    EXPECT_NEAR(Read(channel, 0, 3), 100, 0.02);
    // A PT100 at -100 degrees through the 1000 ohm range.
    Calibrator("RTD_TYPE PT385");
    Calibrator("OUT -100 CEL;OPER");
    EXPECT_NEAR(Read(channel, 0, 0), -100, 0.02);
    // The voltage ranges keep their gains apart: the 1 V range's at sub-index 6.
    Calibrator("OUT 0.5 V;OPER");
    Relays(CalibratorOnInput1);
    EXPECT_NEAR(Read(channel, 2, 0), 0.5 * (1 + hidden.VoltageGainError[0]) + hidden.VoltageOffset[0], 1e-7);
    SetGain(slave, 6, float(1 / (1 + hidden.VoltageGainError[0])));
    EXPECT_NEAR(Read(channel, 2, 0), 0.5, 1e-5);
}

// The variant that reports device interface 1 keeps a third resistance range: its 100, 1000 and
// 10000 ohm ranges read through their own errors and the gains at sub-indices 2, 3 and 7, its
// PT100 through the 1000 ohm range; its excitation set to "AC" shows some 5.2 V on open lines.
TEST_F(StationRtdModule, TheThreeRangeVariantReadsThroughItsThirdRangesGainAndDrivesAnAlternatingExcitation)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = StationPelmirRtdDeviceId;
    TSimulatedEthercatSlave slave(identity);
    slave.SetEntryValue(0x8000, 1, QStringLiteral("Device interface"), CoeTypeUnsigned16, QByteArray("\x01\x00", 2));
    const QString serial = QStringLiteral("ED0001254");
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0ED0001254ULL, 8));
    ASSERT_EQ(StationRtdKindOf(StationPelmirRtdDeviceId, 1), srkThreeRanges);
    const TStationRtdModule module(*FStation, slave, serial, 8, StationPelmirRtdNoiseDensity, srkThreeRanges);
    TStationChannel& channel = FStation->Channel(module.Inputs()[0]);
    const TStationRtdErrors hidden = StationRtdErrors(serial, 0, srkThreeRanges);

    Relays(ResistanceOnInput1);
    Calibrator("OUT 80 OHM;OPER");
    for (std::int32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(Read(channel, 1, r), 80 * (1 + hidden.ResistanceGainError[std::size_t(r)]) + hidden.ResistanceOffset[std::size_t(r)], 1e-6);
    }
    Calibrator("OUT 8000 OHM;OPER");
    SetGain(slave, 7, float(1 / (1 + hidden.ResistanceGainError[2])));
    EXPECT_NEAR(Read(channel, 1, 2), 8000, 0.05);
    // A PT100 at 100 degrees (138.506 ohm) reads through the 1000 ohm range and its gain at 3.
    Calibrator("TSENS_TYPE RTD");
    Calibrator("RTD_TYPE PT385");
    Calibrator("OUT 100 CEL;OPER");
    EXPECT_GT(std::fabs(Read(channel, 0, 0) - 100), 0.02);
    SetGain(slave, 3, float(1 / (1 + hidden.ResistanceGainError[1])));
    EXPECT_NEAR(Read(channel, 0, 0), 100, 0.02);

    TStationAmplifierState amplifier = channel.Amplifier();
    EXPECT_EQ(channel.ExcitationOutput(), 0) << "direct excitation, none set";
    amplifier.ExcitationType = QStringLiteral("AC");
    channel.SetAmplifier(amplifier);
    EXPECT_NEAR(channel.ExcitationOutput(), 5.2 * (1 + hidden.AcExcitationError), 1e-9);
    EXPECT_GT(std::fabs(hidden.AcExcitationError), 0.004);
    EXPECT_LT(std::fabs(hidden.AcExcitationError), 0.021);
}

// A fast module's readings go through the hidden gain error of the sample-rate group they are
// taken in and the pair its dictionary keeps for the range and group (sub-indices 5 + 8 g on):
// a pair written for group 1 (81 to 200 S/s) corrects 100 and 200 S/s alone, and a resistance
// offset is kept in volts at the range's excitation (0.3996 mV an ohm on the 1000 ohm range).
TEST_F(StationRtdModule, TheFastModuleReadsThroughThePairOfItsRatesGroup)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = StationPelmirFastRtdDeviceId;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("ED0000242");
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0ED0000242ULL, 8));
    const TStationRtdModule module(*FStation, slave, serial, 8, 0, srkFast);
    TStationChannel& channel = FStation->Channel(module.Inputs()[0]);
    const TStationRtdErrors hidden = StationRtdErrors(serial, 0, srkFast);
    const auto readAt = [&](std::int32_t AMode, std::int32_t ARange, double ARate) {
        Read(channel, AMode, ARange);
        return channel.SampleAt(double(FNow.load()), ARate);
    };

    Relays(ResistanceOnInput1);
    Calibrator("OUT 500 OHM;OPER");
    const struct {
        double Rate;
        std::size_t Group;
    } rates[] = {{10, 0}, {80, 0}, {100, 1}, {200, 1}, {1000, 2}, {2000, 2}, {10000, 3}};
    const auto uncorrected = [&](std::size_t AGroup) {
        return 500 * (1 + hidden.ResistanceGainError[0]) * (1 + hidden.RateGroupGainError[AGroup]) + hidden.ResistanceOffset[0];
    };
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.Rate);
        EXPECT_NEAR(readAt(1, 0, rate.Rate), uncorrected(rate.Group), 1e-6);
    }
    EXPECT_GT(std::fabs(hidden.RateGroupGainError[1] - hidden.RateGroupGainError[2]), 1e-5) << "groups err apart";
    // Group 1's pair of the 1000 ohm range: its offset at 9 + 8, its gain at 10 + 8.
    const double gain = 1 / ((1 + hidden.ResistanceGainError[0]) * (1 + hidden.RateGroupGainError[1]));
    SetGain(slave, 18, float(gain));
    SetGain(slave, 17, float(-hidden.ResistanceOffset[0] * 0.0003996));
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.Rate);
        const double read = readAt(1, 0, rate.Rate);
        EXPECT_NEAR(read, rate.Group == 1 ? 500 : uncorrected(rate.Group), rate.Group == 1 ? 0.002 : 1e-6);
    }
    // The 0.1 V range's pair of group 3 (offset in mV at 7 + 24, gain at 8 + 24).
    Calibrator("OUT 0.05 V;OPER");
    Relays(CalibratorOnInput1);
    const double raw = 0.05 * (1 + hidden.VoltageGainError[1]) * (1 + hidden.RateGroupGainError[3]) + hidden.VoltageOffset[1];
    EXPECT_NEAR(readAt(2, 1, 10000), raw, 1e-9);
    SetGain(slave, 32, 2.0f);
    SetGain(slave, 31, 1.0f);
    EXPECT_NEAR(readAt(2, 1, 10000), (raw + 0.001) * 2, 1e-7);
    EXPECT_NEAR(readAt(2, 1, 1000), 0.05 * (1 + hidden.VoltageGainError[1]) * (1 + hidden.RateGroupGainError[2]) + hidden.VoltageOffset[1],
                1e-9);
}

} // namespace
} // namespace velmora::platform::station::stationtests
