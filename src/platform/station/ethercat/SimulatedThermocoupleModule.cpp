// The station's model of the 8-channel thermocouple modules: their inputs, cold-junction
// sensors, listings and the coefficients they apply.
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include "platform/station/Station.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/ethercat/SimulatedEthercatProcessData.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::platform::station {

namespace {

// The module's voltage ranges by range index (V); the thermocouples are read on the second.
const std::vector<double> StationThermocoupleRanges{1.0, 0.1};
constexpr std::int32_t StationThermocoupleRange = 1;
// The temperatures an input reports span this much either way (its readings' full scale).
constexpr double StationThermocoupleFullScale = 2000;
// A thermocouple input's offset is a few microvolts: a share of the station's seeded offsets.
constexpr double StationThermocoupleOffsetShare = 0.02;
// The type T curve the module linearises (degrees Celsius).
constexpr double StationTypeTLowest = -270;
constexpr double StationTypeTHighest = 400;
// IEC 60751 above 0 degrees.
constexpr double StationPlatinumA = 3.9083e-3;
constexpr double StationPlatinumB = -5.775e-7;
constexpr double StationPlatinumC = -4.183e-12;

// A seeded unit value of channel AChannel at a place of its own (the noise factor's 0.8 to 1.1).
double StationThermocoupleUnit(const QString& ASerial, int AChannel)
{
    const double unit = (StationHiddenNetworkInputErrors(ASerial, 0x1900 + AChannel).NoiseFactor - 0.8) / 0.3;
    return std::clamp(unit, 0.0, 1.0);
}

} // namespace

TStationThermocoupleErrors StationThermocoupleErrors(const QString& ASerial, int AChannel)
{
    TStationThermocoupleErrors errors;
    for (int r = 0; r < 2; ++r) {
        const TStationChannelErrors range = StationRackInputErrors(ASerial, AChannel, r);
        errors.GainError[std::size_t(r)] = range.GainError;
        errors.Offset[std::size_t(r)] = range.Offset * StationThermocoupleOffsetShare;
    }
    const double sign = StationRackInputErrors(ASerial, AChannel, 2).GainError < 0 ? -1 : 1;
    errors.SensorError = sign * (0.001 + 0.002 * StationThermocoupleUnit(ASerial, AChannel));
    return errors;
}

double StationPlatinumRatio(double ATemperature)
{
    const double t = ATemperature;
    if (t < 0)
        return 1 + StationPlatinumA * t + StationPlatinumB * t * t + StationPlatinumC * (t - 100) * t * t * t;
    return 1 + StationPlatinumA * t + StationPlatinumB * t * t;
}

double StationPlatinumTemperature(double ARatio)
{
    const double root = StationPlatinumA * StationPlatinumA - 4 * StationPlatinumB * (1 - ARatio);
    return root >= 0 ? (-StationPlatinumA + std::sqrt(root)) / (2 * StationPlatinumB) : std::nan("");
}

double StationTypeTTemperature(const TStationThermocoupleEmf& AEmf, double AVolts, double AColdJunction)
{
    if (!AEmf)
        return std::nan("");
    const double target = AVolts * 1000 + AEmf('T', AColdJunction);
    double low = StationTypeTLowest;
    double high = StationTypeTHighest;
    const double atLow = AEmf('T', low);
    const double atHigh = AEmf('T', high);
    if (!std::isfinite(target) || !std::isfinite(atLow) || !std::isfinite(atHigh) || target < atLow || target > atHigh)
        return std::nan("");
    // The curve rises throughout: halve the bracket to well below a millikelvin.
    for (int i = 0; i < 60 && high - low > 1e-7; ++i) {
        const double middle = (low + high) / 2;
        (AEmf('T', middle) < target ? low : high) = middle;
    }
    return (low + high) / 2;
}

TStationThermocoupleModule::TStationThermocoupleModule(TStation& AStation, TSimulatedEthercatSlave& ASlave,
                                                       const QString& ASerial, int AChannels, TStationThermocoupleEmf AEmf,
                                                       double ANoiseDensity)
    : FSlave(ASlave)
{
    TStationRouting& routing = AStation.Routing();
    const TTimeSource now = [&routing] { return routing.NowMs(); };
    const int channels = std::clamp(AChannels, 0, 8);
    InstallProcessData(ASlave, SimulatedThermocoupleProcessDataLayout(channels));
    std::vector<std::int32_t> sensors;
    std::vector<std::int32_t> references;
    std::vector<TStationChannel*> thermocouples;
    for (int k = 0; k < channels; ++k) {
        const TStationThermocoupleErrors errors = StationThermocoupleErrors(ASerial, k);
        const double noise = ANoiseDensity * StationRackNoiseFactor(ASerial, k);
        // The converter channels all read through the input's ranges and their errors.
        const auto converter = [&](int ABoardChannel, std::vector<TStationMeasurementKind> AKinds) {
            const std::int32_t input = routing.AddInput(ABoardChannel);
            TStationChannel& channel = AStation.Channel(input);
            TStationAmplifierModel model = channel.Model();
            model.Ranges = StationThermocoupleRanges;
            model.MeasurementKinds = std::move(AKinds);
            model.RangeNoiseDensity = noise;
            channel.SetModel(model);
            for (int r = 0; r < 2; ++r)
                channel.SetRangeError(r, errors.GainError[std::size_t(r)], errors.Offset[std::size_t(r)]);
            return input;
        };
        const std::int32_t input = converter(k % 8, {mkThermocouple, mkVoltage});
        const std::int32_t sensor = converter(-1, {mkVoltage, mkVoltage});
        const std::int32_t reference = converter(-1, {mkVoltage, mkVoltage});
        // Measurement mode 0: the type T temperature of the corrected 0.1 V reading against the
        // cold junction the sensor reports, its ratio to the reference resistor over the gain the
        // module keeps for it.
        TStationChannel& thermocouple = AStation.Channel(input);
        TStationAmplifierModel model = thermocouple.Model();
        model.ThermocoupleRange = StationThermocoupleRange;
        model.ThermocoupleFullScale = StationThermocoupleFullScale;
        const double ratio = (1 + errors.SensorError) * StationPlatinumRatio(StationThermocoupleColdJunction);
        const std::shared_ptr<TState> state = FState;
        model.ThermocoupleTemperature = [AEmf, state, ratio, k](double AVolts) {
            const double gain = state->ColdJunctionGains[std::size_t(k)].load();
            const double coldJunction = StationPlatinumTemperature(ratio / (gain != 0 ? gain : 1));
            const double temperature = StationTypeTTemperature(AEmf, AVolts, coldJunction);
            return std::isfinite(temperature) ? std::clamp(temperature, -StationThermocoupleFullScale, StationThermocoupleFullScale)
                                              : 0.0;
        };
        thermocouple.SetModel(model);
        // The sensor and the reference resistor carry the excitation.
        TStationChannelInput sensed;
        sensed.Kind = sikCalibrator;
        sensed.Bus.Dc = StationColdJunctionExcitation * 1000 * (1 + errors.SensorError)
                        * StationPlatinumRatio(StationThermocoupleColdJunction);
        routing.SetExternalInput(sensor, sensed);
        sensed.Bus.Dc = StationColdJunctionExcitation * StationColdJunctionReferenceOhm;
        routing.SetExternalInput(reference, sensed);
        // The module sends one 32-bit sample a message for each channel, its converter's 24 bits
        // left-aligned.
        ASlave.ProcessData().SetSampleSource(3 * k, StationRackInputSampleSource(thermocouple, now, 32));
        ASlave.ProcessData().SetSampleSource(3 * k + 1, StationRackInputSampleSource(AStation.Channel(sensor), now, 32));
        ASlave.ProcessData().SetSampleSource(3 * k + 2, StationRackInputSampleSource(AStation.Channel(reference), now, 32));
        FInputs.push_back(input);
        sensors.push_back(sensor);
        references.push_back(reference);
        thermocouples.push_back(&thermocouple);
    }
    routing.SetThermocoupleConnectorInputs(FInputs, AEmf, StationThermocoupleColdJunction);
    // Uncalibrated, the application lists input k's three converter channels in a row, the
    // device's channels 3 k to 3 k + 2; calibrated, the thermocouples alone.
    std::vector<std::int32_t> listed;
    std::vector<std::int32_t> indexes;
    std::vector<std::int32_t> thermocoupleIndexes;
    for (int k = 0; k < channels; ++k) {
        listed.insert(listed.end(), {FInputs[std::size_t(k)], sensors[std::size_t(k)], references[std::size_t(k)]});
        indexes.insert(indexes.end(), {3 * k, 3 * k + 1, 3 * k + 2});
        thermocoupleIndexes.push_back(3 * k);
    }
    AStation.SetChannelListing(ASerial, thermocoupleIndexes, listed, indexes);
    AStation.AddExternalDevice(ASerial, FInputs);
    FFollower = std::make_unique<TSimulatedCoefficientFollower>(ASlave, std::move(thermocouples));
    FListener = FSlave.StoreListeners().Add([this](std::uint16_t AIndex) {
        if (AIndex >= 0x8040 && AIndex < 0x8050)
            FollowColdJunctionGains();
    });
    FollowColdJunctionGains();
}

TStationThermocoupleModule::~TStationThermocoupleModule() { FSlave.StoreListeners().Remove(FListener); }

void TStationThermocoupleModule::FollowColdJunctionGains()
{
    TSimulatedCoefficientLayout layout;
    SimulatedCoefficientLayout(FSlave.Identity().DeviceId, layout);
    for (std::size_t ch = 0; ch < FState->ColdJunctionGains.size(); ++ch)
        FState->ColdJunctionGains[ch].store(SimulatedColdJunctionGain(FSlave, layout, int(ch)));
}

} // namespace velmora::platform::station
