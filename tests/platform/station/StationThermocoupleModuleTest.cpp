// The station's thermocouple module: its cold-junction arithmetic against IEC 60751's platinum
// values, a thermocouple input's reading in degrees through the errors and coefficients of the
// range it measures on, and the application's uncalibrated listing of several channels an input.
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include "StationFixture.h"

#include <cmath>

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
    model.ThermocoupleTemperature = [](double AVolts) { return AVolts / 40e-6; };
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
