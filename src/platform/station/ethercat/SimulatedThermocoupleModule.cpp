// The station's model of the thermocouple modules: their inputs, cold-junction sensors, listings
// and the coefficients they apply.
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

// The temperatures an input reports span this much either way (its readings' full scale).
constexpr double StationThermocoupleFullScale = 2000;
// A thermocouple input's offset is a few microvolts: a share of the station's seeded offsets.
constexpr double StationThermocoupleOffsetShare = 0.02;
// The curves the modules linearise (degrees Celsius).
constexpr double StationThermocoupleLowest = -270;
constexpr double StationTypeTHighest = 400;
constexpr double StationTypeKHighest = 1372;
// IEC 60751 above 0 degrees.
constexpr double StationPlatinumA = 3.9083e-3;
constexpr double StationPlatinumB = -5.775e-7;
constexpr double StationPlatinumC = -4.183e-12;
// A fast module's sample-rate groups are each off by this share of the station's seeded gain
// errors (0.1 % to 0.4 %: 0.0125 % to 0.05 %), kept at these places of the hidden errors.
constexpr double StationFastThermocoupleGroupGainShare = 0.125;
constexpr int StationThermocoupleRateGroupErrorBase = 5;

// A seeded unit value of channel AChannel at a place of its own (the noise factor's 0.8 to 1.1).
double StationThermocoupleUnit(const QString& ASerial, int AChannel)
{
    const double unit = (StationHiddenNetworkInputErrors(ASerial, 0x1900 + AChannel).NoiseFactor - 0.8) / 0.3;
    return std::clamp(unit, 0.0, 1.0);
}

// The fast modules' divider channel spans their supply on every range, the rack's isolated
// module's sensor channel its temperatures.
const std::vector<double> StationFastDividerRanges{StationFastColdJunctionSupply, StationFastColdJunctionSupply};
const std::vector<double> StationReportedColdJunctionRanges{StationReportedColdJunctionSpan, StationReportedColdJunctionSpan};

const TStationThermocoupleKind StationThermocoupleKinds[] = {
    {.DeviceId = StationThermocoupleDeviceId},
    {.DeviceId = StationPelmirThermocoupleDeviceId},
    {.DeviceId = StationFastThermocoupleDeviceId, .ColdJunction = cjDivider, .Fast = true},
    {.DeviceId = StationPelmirFastThermocoupleDeviceId, .ColdJunction = cjDivider, .Fast = true},
    {.DeviceId = StationIsolatedThermocoupleDeviceId, .Type = 'K', .Ranges = {0.1, 0.1}, .RangeCount = 1,
     .ThermocoupleRange = 0, .RawListing = true},
    {.DeviceId = StationPelmirIsolatedThermocoupleDeviceId, .Type = 'K', .Ranges = {0.1, 0.1}, .RangeCount = 1,
     .ThermocoupleRange = 0, .ColdJunction = cjReported, .Fast = true},
};

} // namespace

const TStationThermocoupleKind* StationThermocoupleKindOf(std::uint32_t ADeviceId)
{
    for (const TStationThermocoupleKind& kind : StationThermocoupleKinds)
        if (kind.DeviceId == ADeviceId)
            return &kind;
    return nullptr;
}

TStationThermocoupleErrors StationThermocoupleErrors(const QString& ASerial, int AChannel, bool AFast)
{
    TStationThermocoupleErrors errors;
    for (int r = 0; r < 2; ++r) {
        const TStationChannelErrors range = StationRackInputErrors(ASerial, AChannel, r);
        errors.GainError[std::size_t(r)] = range.GainError;
        errors.Offset[std::size_t(r)] = range.Offset * StationThermocoupleOffsetShare;
    }
    const double sign = StationRackInputErrors(ASerial, AChannel, 2).GainError < 0 ? -1 : 1;
    errors.SensorError = sign * (0.001 + 0.002 * StationThermocoupleUnit(ASerial, AChannel));
    if (AFast)
        for (std::size_t g = 0; g < errors.RateGroupGainError.size(); ++g)
            errors.RateGroupGainError[g] = StationRackInputErrors(ASerial, AChannel, StationThermocoupleRateGroupErrorBase + int(g)).GainError
                                           * StationFastThermocoupleGroupGainShare;
    return errors;
}

double StationFastColdJunctionVolts(double ATemperature)
{
    const double ohm = 1000 * StationPlatinumRatio(ATemperature);
    return StationFastColdJunctionSupply * ohm / (ohm + StationFastColdJunctionResistorOhm);
}

double StationFastColdJunctionTemperature(double AVolts)
{
    if (!(AVolts > 0 && AVolts < StationFastColdJunctionSupply))
        return std::nan("");
    const double ohm = StationFastColdJunctionResistorOhm * AVolts / (StationFastColdJunctionSupply - AVolts);
    return StationPlatinumTemperature(ohm / 1000);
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

double StationThermocoupleTemperature(const TStationThermocoupleEmf& AEmf, char AType, double AVolts, double AColdJunction)
{
    if (!AEmf)
        return std::nan("");
    const double target = AVolts * 1000 + AEmf(AType, AColdJunction);
    double low = StationThermocoupleLowest;
    double high = AType == 'K' ? StationTypeKHighest : StationTypeTHighest;
    const double atLow = AEmf(AType, low);
    const double atHigh = AEmf(AType, high);
    if (!std::isfinite(target) || !std::isfinite(atLow) || !std::isfinite(atHigh) || target < atLow || target > atHigh)
        return std::nan("");
    // The curve rises throughout: halve the bracket to well below a millikelvin.
    for (int i = 0; i < 60 && high - low > 1e-7; ++i) {
        const double middle = (low + high) / 2;
        (AEmf(AType, middle) < target ? low : high) = middle;
    }
    return (low + high) / 2;
}

double StationTypeTTemperature(const TStationThermocoupleEmf& AEmf, double AVolts, double AColdJunction)
{
    return StationThermocoupleTemperature(AEmf, 'T', AVolts, AColdJunction);
}

TStationThermocoupleModule::TStationThermocoupleModule(TStation& AStation, TSimulatedEthercatSlave& ASlave,
                                                       const QString& ASerial, int AChannels, TStationThermocoupleEmf AEmf,
                                                       double ANoiseDensity)
    : FSlave(ASlave)
{
    const TStationThermocoupleKind* found = StationThermocoupleKindOf(ASlave.Identity().DeviceId);
    const TStationThermocoupleKind& kind = found != nullptr ? *found : StationThermocoupleKinds[0];
    TSimulatedCoefficientLayout coefficients;
    SimulatedCoefficientLayout(ASlave, coefficients);
    TStationRouting& routing = AStation.Routing();
    const TTimeSource now = [&routing] { return routing.NowMs(); };
    const int channels = std::clamp(AChannels, 0, 8);
    // Each input's PDO carries its converter channels: the thermocouple, the cold-junction sensor
    // and, beside a bridge, the reference resistor; after them the thermocouple's raw channel on a
    // module that lists it. Each sample is 32 bits (the 8-channel modules' converters' 24 bits
    // left-aligned), one a message, or runs of them on the fast kinds.
    TSimulatedProcessDataLayout layout = SimulatedThermocoupleProcessDataLayout(channels);
    const bool referenced = kind.ColdJunction == cjBridge;
    const int perInput = (referenced ? 3 : 2) + (kind.RawListing ? 1 : 0);
    for (TSimulatedSyncManagerLayout& manager : layout.SyncManagers)
        for (TSimulatedPdo& pdo : manager.Pdos)
            if (pdo.Entries.size() == 3 && pdo.Entries.front().Name.startsWith(QLatin1String("T AD "))) {
                if (!referenced)
                    pdo.Entries.pop_back();
                if (kind.RawListing) {
                    TSimulatedPdoEntry raw = pdo.Entries.front();
                    raw.SubIndex = static_cast<std::uint8_t>(pdo.Entries.back().SubIndex + 1);
                    raw.Name += QStringLiteral(" raw");
                    pdo.Entries.push_back(raw);
                }
            }
    if (kind.Fast)
        WidenRackModuleLayout(layout, kind.DeviceId, 32);
    InstallProcessData(ASlave, layout);
    const std::vector<double> ranges(kind.Ranges.begin(), kind.Ranges.begin() + kind.RangeCount);
    const std::array<double, 3> groupBounds = coefficients.RateGroupBounds;
    const bool groupedColdJunction = coefficients.ColdJunctionGainByGroup;
    std::vector<std::int32_t> sensors;
    std::vector<std::int32_t> references;
    std::vector<std::int32_t> raws;
    std::vector<TStationChannel*> thermocouples;
    for (int k = 0; k < channels; ++k) {
        const TStationThermocoupleErrors errors = StationThermocoupleErrors(ASerial, k, kind.Fast);
        const double noise = ANoiseDensity * StationRackNoiseFactor(ASerial, k);
        // The converter channels read through the input's ranges and their errors (AOwnRanges:
        // through ranges of their own, off by ASensorError alone).
        const auto converter = [&](int ABoardChannel, std::vector<TStationMeasurementKind> AKinds,
                                   const std::vector<double>* AOwnRanges = nullptr, double ASensorError = 0) {
            const std::int32_t input = routing.AddInput(ABoardChannel);
            TStationChannel& channel = AStation.Channel(input);
            TStationAmplifierModel model = channel.Model();
            model.Ranges = AOwnRanges != nullptr ? *AOwnRanges : ranges;
            model.MeasurementKinds = std::move(AKinds);
            model.RangeNoiseDensity = noise;
            if (AOwnRanges == nullptr && kind.Fast)
                model.RateGroupBounds = groupBounds;
            channel.SetModel(model);
            for (int r = 0; r < 2; ++r) {
                if (AOwnRanges != nullptr)
                    channel.SetRangeError(r, ASensorError, 0);
                else
                    channel.SetRangeError(r, errors.GainError[std::size_t(r)], errors.Offset[std::size_t(r)]);
            }
            if (AOwnRanges == nullptr && kind.Fast) {
                TStationChannelErrors hidden = channel.Errors();
                hidden.RateGroupGainErrors = errors.RateGroupGainError;
                channel.SetErrors(hidden);
            }
            return input;
        };
        const std::int32_t input = converter(k % 8, {mkThermocouple, mkVoltage});
        if (kind.RawListing)
            raws.push_back(converter(-1, {mkVoltage, mkVoltage}));
        TStationChannel& thermocouple = AStation.Channel(input);
        TStationAmplifierModel model = thermocouple.Model();
        model.ThermocoupleRange = kind.ThermocoupleRange;
        model.ThermocoupleFullScale = StationThermocoupleFullScale;
        const std::shared_ptr<TState> state = FState;
        const char type = kind.Type;
        const auto report = [AEmf, type](double AVolts, double AColdJunction) {
            const double temperature = StationThermocoupleTemperature(AEmf, type, AVolts, AColdJunction);
            return std::isfinite(temperature) ? std::clamp(temperature, -StationThermocoupleFullScale, StationThermocoupleFullScale)
                                              : 0.0;
        };
        // The cold-junction gain of the rate's group the module applies now.
        const auto gainAt = [state, k, groupBounds, groupedColdJunction](double ASampleRate) {
            const std::size_t group = groupedColdJunction ? StationRateGroup(groupBounds, ASampleRate) : 0;
            const double gain = state->ColdJunctionGains[std::size_t(k)][group].load();
            return gain != 0 ? gain : 1.0;
        };
        TStationChannelInput sensed;
        sensed.Kind = sikCalibrator;
        std::int32_t sensor = -1;
        std::int32_t reference = -1;
        switch (kind.ColdJunction) {
        case cjBridge: {
            // Measurement mode 0: the temperature of the corrected reading against the cold
            // junction the sensor reports, its ratio to the reference resistor over the gain the
            // module keeps for it. The sensor and the reference resistor carry the excitation.
            sensor = converter(-1, {mkVoltage, mkVoltage});
            reference = converter(-1, {mkVoltage, mkVoltage});
            const double ratio = (1 + errors.SensorError) * StationPlatinumRatio(StationThermocoupleColdJunction);
            model.ThermocoupleTemperature = [report, gainAt, ratio](double AVolts, double ASampleRate) {
                return report(AVolts, StationPlatinumTemperature(ratio / gainAt(ASampleRate)));
            };
            sensed.Bus.Dc = StationColdJunctionExcitation * 1000 * ratio;
            routing.SetExternalInput(sensor, sensed);
            sensed.Bus.Dc = StationColdJunctionExcitation * StationColdJunctionReferenceOhm;
            routing.SetExternalInput(reference, sensed);
            break;
        }
        case cjDivider: {
            // The divider's reading, off by the sensor's hidden error, times the group's
            // cold-junction gain, stands for the cold junction's temperature.
            sensor = converter(-1, {mkVoltage, mkVoltage}, &StationFastDividerRanges, errors.SensorError);
            const double divider = StationFastColdJunctionVolts(StationThermocoupleColdJunction) * (1 + errors.SensorError);
            model.ThermocoupleTemperature = [report, gainAt, divider](double AVolts, double ASampleRate) {
                return report(AVolts, StationFastColdJunctionTemperature(divider * gainAt(ASampleRate)));
            };
            sensed.Bus.Dc = StationFastColdJunctionVolts(StationThermocoupleColdJunction);
            routing.SetExternalInput(sensor, sensed);
            break;
        }
        case cjReported: {
            // The sensor reports the cold junction's temperature, off by its hidden error, which
            // the gain the module keeps for it undoes.
            const double sensorError = StationReportedColdJunctionShare * errors.SensorError;
            sensor = converter(-1, {mkVoltage, mkVoltage}, &StationReportedColdJunctionRanges, sensorError);
            const double read = StationThermocoupleColdJunction * (1 + sensorError);
            model.ThermocoupleTemperature = [report, gainAt, read](double AVolts, double ASampleRate) {
                return report(AVolts, read * gainAt(ASampleRate));
            };
            sensed.Bus.Dc = StationThermocoupleColdJunction;
            routing.SetExternalInput(sensor, sensed);
            break;
        }
        }
        thermocouple.SetModel(model);
        const int first = perInput * k;
        ASlave.ProcessData().SetSampleSource(first, StationRackInputSampleSource(thermocouple, now, 32));
        ASlave.ProcessData().SetSampleSource(first + 1, StationRackInputSampleSource(AStation.Channel(sensor), now, 32));
        if (reference >= 0)
            ASlave.ProcessData().SetSampleSource(first + 2, StationRackInputSampleSource(AStation.Channel(reference), now, 32));
        if (kind.RawListing)
            ASlave.ProcessData().SetSampleSource(first + perInput - 1, StationRackInputSampleSource(AStation.Channel(raws.back()), now, 32));
        FInputs.push_back(input);
        sensors.push_back(sensor);
        references.push_back(reference);
        thermocouples.push_back(&thermocouple);
    }
    std::vector<std::int32_t> connected = FInputs;
    connected.insert(connected.end(), raws.begin(), raws.end());
    routing.SetThermocoupleConnectorInputs(connected, AEmf, StationThermocoupleColdJunction);
    // Uncalibrated, the application lists input k's converter channels in a row, the device's
    // channels from perInput x k on (the thermocouple or its raw channel, the sensor and, beside a
    // bridge, its reference resistor); calibrated, the thermocouples alone.
    std::vector<std::int32_t> listed;
    std::vector<std::int32_t> indexes;
    std::vector<std::int32_t> thermocoupleIndexes;
    for (int k = 0; k < channels; ++k) {
        const int first = perInput * k;
        listed.push_back(kind.RawListing ? raws[std::size_t(k)] : FInputs[std::size_t(k)]);
        indexes.push_back(kind.RawListing ? first + perInput - 1 : first);
        listed.push_back(sensors[std::size_t(k)]);
        indexes.push_back(first + 1);
        if (references[std::size_t(k)] >= 0) {
            listed.push_back(references[std::size_t(k)]);
            indexes.push_back(first + 2);
        }
        thermocoupleIndexes.push_back(first);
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
    SimulatedCoefficientLayout(FSlave, layout);
    for (std::size_t ch = 0; ch < FState->ColdJunctionGains.size(); ++ch)
        for (std::size_t g = 0; g < FState->ColdJunctionGains[ch].size(); ++g)
            FState->ColdJunctionGains[ch][g].store(SimulatedColdJunctionGain(FSlave, layout, int(ch), int(g)));
}

} // namespace velmora::platform::station
