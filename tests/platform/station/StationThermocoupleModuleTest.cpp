// The station's thermocouple modules: their cold-junction arithmetic against IEC 60751's platinum
// values, a thermocouple input's reading in degrees through the errors and coefficients of the
// range it measures on, the fast and isolated modules' pairs and cold-junction gains by sample-rate
// group, the rate they sample at, and the application's uncalibrated listing of several channels
// an input.
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include "StationFixture.h"

#include <cmath>
#include <cstring>

namespace velmora::platform::station::stationtests {
namespace {

// IEC 60751's resistance ratios of a platinum resistor (A = 3.9083e-3, B = -5.775e-7,
// C = -4.183e-12): its table gives 138.5055 ohm at 100 degrees and 60.2558 ohm at -100 for a
// PT100.
TEST(StationPlatinumSensor, RatiosFollowIec60751AndTheInverseGivesTheTemperatureBack)
{
    EXPECT_NEAR(StationPlatinumRatio(0), 1.0, 1e-12);
    EXPECT_NEAR(StationPlatinumRatio(100), 1.385055, 1e-6);
    EXPECT_NEAR(StationPlatinumRatio(-100), 0.602558, 1e-6);
    EXPECT_NEAR(StationPlatinumTemperature(1.385055), 100.0, 1e-4);
    EXPECT_NEAR(StationPlatinumTemperature(StationPlatinumRatio(StationThermocoupleColdJunction)),
                StationThermocoupleColdJunction, 1e-9);
}

// A type T curve of 40 uV per degree: the temperature of a reading is the one whose voltage
// against the cold junction it is; a reading beyond the curve's ends has none.
TEST(StationPlatinumSensor, ThermocoupleTemperatureCompensatesTheColdJunction)
{
    const TStationThermocoupleEmf emf = [](char AType, double ATemperature) {
        return AType == 'T' ? 0.04 * ATemperature : std::nan("");
    };
    EXPECT_NEAR(StationTypeTTemperature(emf, 0.004, 0), 100, 1e-4);
    EXPECT_NEAR(StationTypeTTemperature(emf, 0.004 - 0.04e-3 * 24.6, 24.6), 100, 1e-4);
    EXPECT_NEAR(StationTypeTTemperature(emf, -0.04e-3 * 24.6, 24.6), 0, 1e-4);
    EXPECT_TRUE(std::isnan(StationTypeTTemperature(emf, 0.5, 24.6)));
    EXPECT_TRUE(std::isnan(StationTypeTTemperature({}, 0.004, 24.6)));
}

// In its thermocouple mode an input reports the temperature of its reading on the range it
// measures on, whatever range is set: that range's hidden error and the device's coefficients of
// it apply, and its readings' full scale is the model's.
TEST(StationThermocoupleInput, ReadsTheTemperatureOfTheCorrectedVoltageOfItsRange)
{
    std::recursive_mutex lock;
    TStationChannel channel(lock, [] { return std::int64_t(1000); }, 3);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = {1.0, 0.1};
    model.MeasurementKinds = {mkThermocouple, mkVoltage};
    model.ThermocoupleRange = 1;
    model.ThermocoupleFullScale = 2000;
    model.ThermocoupleTemperature = [](double AVolts, double) { return AVolts / 40e-6; };
    channel.SetModel(model);
    channel.SetRangeError(0, 0.01, 0);
    channel.SetRangeError(1, 0.002, 0);
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    input.Bus.Dc = 0.004;
    channel.SetInput(input);
    TStationAmplifierState amplifier;
    amplifier.MeasurementMode = 0;
    amplifier.Range = 0;
    channel.SetAmplifier(amplifier);
    EXPECT_DOUBLE_EQ(channel.RangeFullScale(), 2000);
    EXPECT_NEAR(channel.SampleAt(1000, 100), 100 * 1.002, 1e-9);
    // The coefficients of the range it measures on undo its error.
    TStationCoefficients coefficients;
    coefficients.Gain = 1 / 1.002;
    channel.SetCoefficients(1, coefficients);
    EXPECT_NEAR(channel.SampleAt(1000, 100), 100, 1e-9);
    // In its voltage mode the range set holds, in volts.
    amplifier.MeasurementMode = 1;
    channel.SetAmplifier(amplifier);
    EXPECT_DOUBLE_EQ(channel.RangeFullScale(), 1.0);
    EXPECT_NEAR(channel.SampleAt(1000, 100), 0.004 * 1.01, 1e-12);
}

// The fast modules' cold-junction divider: a PT1000 under 4990 ohm on 3.3 V gives 3.3 x 1000 /
// 5990 = 0.550918 V at 0 degrees and, at 138.5055 % of that resistance (IEC 60751 at 100
// degrees), 0.716963 V; the divider's voltage gives its temperature back, and a voltage outside
// the supply none. A type K curve reaches past the type T curve's 400 degrees.
TEST(StationPlatinumSensor, FastModulesDividerAndTypeKTemperatures)
{
    EXPECT_NEAR(StationFastColdJunctionVolts(0), 0.5509182, 1e-7);
    EXPECT_NEAR(StationFastColdJunctionVolts(100), 0.7169635, 1e-7);
    EXPECT_NEAR(StationFastColdJunctionTemperature(StationFastColdJunctionVolts(24.6)), 24.6, 1e-9);
    EXPECT_TRUE(std::isnan(StationFastColdJunctionTemperature(3.3)));
    const TStationThermocoupleEmf emf = [](char AType, double ATemperature) {
        return AType == 'K' || AType == 'T' ? 0.041 * ATemperature : std::nan("");
    };
    EXPECT_NEAR(StationThermocoupleTemperature(emf, 'K', 0.041, 0), 1000, 1e-4);
    EXPECT_NEAR(StationThermocoupleTemperature(emf, 'K', 0.041 - 0.041e-3 * 24.6, 24.6), 1000, 1e-4);
    EXPECT_TRUE(std::isnan(StationThermocoupleTemperature(emf, 'T', 0.041, 0)));
}

// A type T (and K) curve of 40 uV per degree for the modules wired on the station.
const TStationThermocoupleEmf StationLinearEmf = [](char, double ATemperature) { return 0.04 * ATemperature; };

class StationFastThermocoupleModule : public TStationFixture {
protected:
    static void SetFloat(TSimulatedEthercatSlave& ASlave, int AChannel, std::uint8_t ASub, float AValue)
    {
        const auto index = static_cast<std::uint16_t>(0x8040 + AChannel);
        TSimulatedCoeEntry entry = ASlave.Dictionary()[index].Entries[ASub];
        ASSERT_EQ(entry.Value.size(), 4) << "sub-index " << int(ASub);
        entry.Value = QByteArray(reinterpret_cast<const char*>(&AValue), 4);
        ASlave.SetEntry(index, ASub, entry);
    }
    // The calibrator sources 124.6 degrees of type AType on its thermocouple connector.
    void SourceOnTheConnector(char AType)
    {
        Calibrator("TSENS_TYPE TC");
        Calibrator(AType == 'K' ? "TC_TYPE K" : "TC_TYPE T");
        Calibrator("OUT 124.6 CEL;OPER");
    }
    // Input AChannel's reading in measurement mode AMode on range ARange at ARate S/s.
    double ReadAt(TStationChannel& AChannel, std::int32_t AMode, std::int32_t ARange, double ARate)
    {
        TStationAmplifierState amplifier = AChannel.Amplifier();
        amplifier.MeasurementMode = AMode;
        amplifier.Range = ARange;
        AChannel.SetAmplifier(amplifier);
        Advance(100);
        return AChannel.SampleAt(double(FNow.load()), ARate);
    }
};

// The rack's fast module reads the calibrator's thermocouple connector through its range's hidden
// error and that of the rate's group, and corrects it by the pair its dictionary keeps for the
// range and group (group g's 0.1 V offset in mV at 5 + 6 g, gain at 6 + 6 g): a pair written for
// group 1 (81 to 200 S/s) serves 100 and 200 S/s alone. Its temperatures compensate the cold
// junction by its divider's reading times the group's cold-junction gain (8 + 6 g).
TEST_F(StationFastThermocoupleModule, ReadsThroughThePairAndColdJunctionGainOfItsRatesGroup)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = StationPelmirFastThermocoupleDeviceId;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("ED0000243");
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0ED0000243ULL, 8));
    const TStationThermocoupleModule module(*FStation, slave, serial, 8, StationLinearEmf, 0);
    TStationChannel& channel = FStation->Channel(module.Inputs()[0]);
    const TStationThermocoupleErrors hidden = StationThermocoupleErrors(serial, 0, true);
    EXPECT_GT(std::fabs(hidden.RateGroupGainError[1] - hidden.RateGroupGainError[2]), 1e-5) << "groups err apart";
    // The connector at 124.6 degrees against the terminal block's 24.6: 4 mV.
    SourceOnTheConnector('T');
    const struct {
        double Rate;
        std::size_t Group;
    } rates[] = {{10, 0}, {80, 0}, {100, 1}, {200, 1}, {1000, 2}, {2000, 2}, {10000, 3}};
    const auto uncorrected = [&](std::size_t AGroup) {
        return 0.004 * (1 + hidden.GainError[1]) * (1 + hidden.RateGroupGainError[AGroup]) + hidden.Offset[1];
    };
    for (const auto& rate : rates)
        EXPECT_NEAR(ReadAt(channel, 1, 1, rate.Rate), uncorrected(rate.Group), 1e-9) << rate.Rate << " S/s";
    const double gain = 1 / ((1 + hidden.GainError[1]) * (1 + hidden.RateGroupGainError[1]));
    SetFloat(slave, 0, 6 + 6, float(gain));
    SetFloat(slave, 0, 5 + 6, float(-hidden.Offset[1] * 1000));
    for (const auto& rate : rates)
        EXPECT_NEAR(ReadAt(channel, 1, 1, rate.Rate), rate.Group == 1 ? 0.004 : uncorrected(rate.Group), 1e-9) << rate.Rate << " S/s";
    // In measurement mode 0 the corrected 0.1 V reading against the divider's cold junction: off
    // by the sensor's error until group 1's cold-junction gain undoes it.
    const double offColdJunction = StationFastColdJunctionTemperature(StationFastColdJunctionVolts(StationThermocoupleColdJunction)
                                                                      * (1 + hidden.SensorError));
    EXPECT_GT(std::fabs(offColdJunction - StationThermocoupleColdJunction), 0.1);
    EXPECT_NEAR(ReadAt(channel, 0, 0, 100), 100 + offColdJunction, 1e-4);
    SetFloat(slave, 0, 8 + 6, float(1 / (1 + hidden.SensorError)));
    EXPECT_NEAR(ReadAt(channel, 0, 0, 100), 100 + StationThermocoupleColdJunction, 1e-3);
    // Group 2 keeps its factory pair and cold-junction gain.
    EXPECT_NEAR(ReadAt(channel, 0, 0, 1000), uncorrected(2) / 40e-6 + offColdJunction, 1e-3);
}

// The rack's isolated module keeps its 0.1 V range's gain by sample-rate group (up to 20, 200 and
// 2000 S/s and above; at 3, 5, 7 and 9, no offsets) and one gain of the cold-junction temperature
// its sensor reports (at 11) for every group.
TEST_F(StationFastThermocoupleModule, TheRacksIsolatedModuleKeepsAGainByGroupAndOneColdJunctionGain)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = StationPelmirIsolatedThermocoupleDeviceId;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("ED0000235");
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0ED0000235ULL, 4));
    const TStationThermocoupleModule module(*FStation, slave, serial, 4, StationLinearEmf, 0);
    ASSERT_EQ(module.Inputs().size(), 4U);
    TStationChannel& channel = FStation->Channel(module.Inputs()[1]);
    const TStationThermocoupleErrors hidden = StationThermocoupleErrors(serial, 1, true);
    SourceOnTheConnector('K');
    const auto volts = [&](std::size_t AGroup) {
        return 0.004 * (1 + hidden.GainError[0]) * (1 + hidden.RateGroupGainError[AGroup]) + hidden.Offset[0];
    };
    EXPECT_NEAR(ReadAt(channel, 1, 0, 20), volts(0), 1e-9);
    EXPECT_NEAR(ReadAt(channel, 1, 0, 21), volts(1), 1e-9);
    SetFloat(slave, 1, 5, 2.0f);
    EXPECT_NEAR(ReadAt(channel, 1, 0, 20), volts(0), 1e-9);
    EXPECT_NEAR(ReadAt(channel, 1, 0, 200), 2 * volts(1), 1e-9);
    // The sensor reports 24.6 degrees off by ten times the channel's sensor error.
    const double reported = StationThermocoupleColdJunction * (1 + StationReportedColdJunctionShare * hidden.SensorError);
    EXPECT_NEAR(ReadAt(channel, 0, 0, 10), volts(0) / 40e-6 + reported, 1e-4);
    SetFloat(slave, 1, 11, float(StationThermocoupleColdJunction / reported));
    EXPECT_NEAR(ReadAt(channel, 0, 0, 10), volts(0) / 40e-6 + StationThermocoupleColdJunction, 1e-3);
    EXPECT_NEAR(ReadAt(channel, 0, 0, 10000), volts(3) / 40e-6 + StationThermocoupleColdJunction, 1e-3);
}

// The master writes the fast and the rack's isolated thermocouple modules the rate itself (a
// 16-bit 10 for 10 S/s), the 8-channel ones a divider's code (5 for 10 S/s); each samples at the
// rate it was asked for.
TEST(StationThermocoupleRates, EachModuleSamplesAtTheRateTheMasterWroteIt)
{
    const struct {
        std::uint32_t DeviceId;
        std::uint16_t Written;
        int Rate;
    } cases[] = {{StationPelmirFastThermocoupleDeviceId, 10, 10},   {StationFastThermocoupleDeviceId, 10, 10},
                 {StationPelmirIsolatedThermocoupleDeviceId, 10, 10}, {StationPelmirFastThermocoupleDeviceId, 10000, 10000},
                 {StationPelmirIsolatedThermocoupleDeviceId, 2, 2},   {StationPelmirThermocoupleDeviceId, 5, 10},
                 {StationIsolatedThermocoupleDeviceId, 2, 50}};
    for (const auto& one : cases) {
        TSimulatedSlaveIdentity identity;
        identity.DeviceId = one.DeviceId;
        TSimulatedEthercatSlave slave(identity);
        slave.SetEntryValue(0x8020, 1, QStringLiteral("Sample rate"), CoeTypeUnsigned16,
                            QByteArray(reinterpret_cast<const char*>(&one.Written), 2));
        slave.RequestState(2);
        slave.RequestState(4);
        ASSERT_TRUE(slave.ProcessData().Exchange(nullptr, nullptr, false));
        EXPECT_EQ(slave.ProcessData().SampleRate(), one.Rate) << one.DeviceId << " written " << one.Written;
    }
}

// Uncalibrated, the application lists each input of the thermocouple module three times in a
// row; the inputs after it move on, and the station wires none of the further places by place.
TEST(SimUncalibratedLayout, ListsSeveralChannelsForEachInputOfTheDevice)
{
    TSimMarokinLayout layout;
    layout.AnalogInputs = 5;
    layout.InputSerials = {{1, QStringLiteral("TH")}, {2, QStringLiteral("TH")}, {3, QStringLiteral("VOV")}};
    layout.UncalibratedChannelsPerInput = {{QStringLiteral("TH"), 3}};
    const TSimMarokinLayout listed = SimUncalibratedLayout(layout);
    EXPECT_EQ(listed.AnalogInputs, 9);
    const std::map<std::int32_t, QString> serials = {{1, QStringLiteral("TH")}, {2, QStringLiteral("TH")},
                                                     {3, QStringLiteral("TH")}, {4, QStringLiteral("TH")},
                                                     {5, QStringLiteral("TH")}, {6, QStringLiteral("TH")},
                                                     {7, QStringLiteral("VOV")}};
    EXPECT_EQ(listed.InputSerials, serials);
    EXPECT_EQ(listed.UnwiredInputs, (std::set<std::int32_t>{2, 3, 5, 6}));
    // Without such a device the listing stays as it is.
    layout.UncalibratedChannelsPerInput.clear();
    EXPECT_EQ(SimUncalibratedLayout(layout).AnalogInputs, 5);
}

} // namespace
} // namespace velmora::platform::station::stationtests
