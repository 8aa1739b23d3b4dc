// The station's model of the 8-channel RTD modules: their inputs' voltage, resistance and
// temperature readings, their listing and the gains they apply.
#include "platform/station/ethercat/SimulatedRtdModule.h"

#include "platform/station/Station.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/ethercat/SimulatedEthercatProcessData.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include <algorithm>
#include <cmath>

namespace velmora::platform::station {

namespace {

// The voltage ranges (V) and the resistance ranges (ohm) by range index; the resistance ranges'
// errors and gains are kept after the voltage ranges' (paths 2 and on).
const std::vector<double> StationRtdVoltageRanges{1.0, 0.1};
const std::vector<double> StationRtdStandardResistanceRanges{1000, 10000};
const std::vector<double> StationRtdThreeResistanceRanges{100, 1000, 10000};
constexpr std::int32_t StationRtdResistancePathBase = 2;
// The platinum thermometers of the temperature ranges (their resistance at 0 degrees) and the
// resistance range each reads through, by kind.
constexpr std::array<double, 4> StationRtdNominalOhms{100, 200, 500, 1000};
const std::vector<std::int32_t> StationRtdTemperatureResistanceRanges{0, 0, 1, 1};
const std::vector<std::int32_t> StationRtdThreeRangeTemperatureResistanceRanges{1, 1, 2, 2};
// The temperatures an input reports span this much either way (its readings' full scale).
constexpr double StationRtdTemperatureFullScale = 1000;
// A voltage input's offset is a few microvolts: a share of the station's seeded offsets (50 to
// 300 uV); a resistance range's offset, in ohm, is the seeded offset times this many ohm a volt
// for each 100 ohm of the range's full scale.
constexpr double StationRtdVoltageOffsetShare = 0.02;
constexpr double StationRtdResistanceOffsetScalePer100Ohm = 1;
// A fast module's sample-rate groups (their highest rates) and the share of the station's seeded
// gain errors (0.1 % to 0.4 %) each group is off by (0.0125 % to 0.05 %: never enough to undo a
// range's own error, so a module never adjusted reads beyond its tolerance at every rate); the
// hidden errors' places of the groups and of the alternating excitation (after the resistance
// ranges').
constexpr std::array<double, 3> StationFastRtdRateGroups{80, 200, 2000};
constexpr double StationFastRtdGroupGainShare = 0.125;
constexpr int StationRtdRateGroupErrorBase = 5;
constexpr int StationRtdAcExcitationErrorPlace = 9;
// The alternating excitation on open lines (V RMS), and the share of the seeded gain errors its
// error is (0.5 % to 2 %).
constexpr double StationRtdAcExcitationVolts = 5.2;
constexpr double StationRtdAcExcitationErrorShare = 5;
// The coldest and hottest temperature of the platinum curve.
constexpr double StationPlatinumLowest = -200;
constexpr double StationPlatinumHighest = 850;

} // namespace

TStationRtdKind StationRtdKindOf(std::uint32_t ADeviceId, std::uint16_t ADeviceInterface)
{
    if (ADeviceId == StationPelmirFastRtdDeviceId || ADeviceId == StationTavrenFastRtdDeviceId)
        return srkFast;
    return ADeviceId == StationPelmirRtdDeviceId && ADeviceInterface == 1 ? srkThreeRanges : srkStandard;
}

std::vector<double> StationRtdResistanceRanges(TStationRtdKind AKind)
{
    return AKind == srkThreeRanges ? StationRtdThreeResistanceRanges : StationRtdStandardResistanceRanges;
}

TStationRtdErrors StationRtdErrors(const QString& ASerial, int AChannel, TStationRtdKind AKind)
{
    TStationRtdErrors errors;
    for (std::size_t r = 0; r < 2; ++r) {
        const TStationChannelErrors voltage = StationRackInputErrors(ASerial, AChannel, int(r));
        errors.VoltageGainError[r] = voltage.GainError;
        errors.VoltageOffset[r] = voltage.Offset * StationRtdVoltageOffsetShare;
    }
    const std::vector<double> ranges = StationRtdResistanceRanges(AKind);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const TStationChannelErrors resistance = StationRackInputErrors(ASerial, AChannel, StationRtdResistancePathBase + int(r));
        errors.ResistanceGainError[r] = resistance.GainError;
        errors.ResistanceOffset[r] = resistance.Offset * StationRtdResistanceOffsetScalePer100Ohm * ranges[r] / 100;
    }
    if (AKind == srkFast)
        for (std::size_t g = 0; g < errors.RateGroupGainError.size(); ++g)
            errors.RateGroupGainError[g] =
                StationRackInputErrors(ASerial, AChannel, StationRtdRateGroupErrorBase + int(g)).GainError * StationFastRtdGroupGainShare;
    if (AKind == srkThreeRanges)
        errors.AcExcitationError =
            StationRackInputErrors(ASerial, AChannel, StationRtdAcExcitationErrorPlace).GainError * StationRtdAcExcitationErrorShare;
    return errors;
}

double StationPlatinumTemperatureOf(double ARatio)
{
    double low = StationPlatinumLowest;
    double high = StationPlatinumHighest;
    if (!std::isfinite(ARatio) || ARatio < StationPlatinumRatio(low) || ARatio > StationPlatinumRatio(high))
        return std::nan("");
    // The curve rises throughout: halve the bracket to well below a millikelvin.
    for (int i = 0; i < 60 && high - low > 1e-7; ++i) {
        const double middle = (low + high) / 2;
        (StationPlatinumRatio(middle) < ARatio ? low : high) = middle;
    }
    return (low + high) / 2;
}

TStationRtdModule::TStationRtdModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                                     int AChannels, double ANoiseDensity, TStationRtdKind AKind)
{
    TStationRouting& routing = AStation.Routing();
    const TTimeSource now = [&routing] { return routing.NowMs(); };
    const int channels = std::clamp(AChannels, 0, 8);
    // The fast modules send several 32-bit samples a message, the others one.
    const bool fast = AKind == srkFast;
    if (!fast || !WidenRackModuleMessages(ASlave, 32))
        InstallProcessData(ASlave, SimulatedRtdProcessDataLayout(channels));
    const std::vector<double> resistanceRanges = StationRtdResistanceRanges(AKind);
    std::vector<TStationChannel*> inputs;
    for (int k = 0; k < channels; ++k) {
        const TStationRtdErrors errors = StationRtdErrors(ASerial, k, AKind);
        const std::int32_t input = routing.AddInput(k % 8);
        TStationChannel& channel = AStation.Channel(input);
        TStationAmplifierModel model = channel.Model();
        model.Ranges = StationRtdVoltageRanges;
        // Measurement modes 0 (temperature), 1 (resistance) and 2 (voltage).
        model.MeasurementKinds = {mkRtdTemperature, mkResistance, mkVoltage};
        model.ResistanceRanges = resistanceRanges;
        model.ResistancePathBase = StationRtdResistancePathBase;
        model.RtdResistanceRanges = AKind == srkThreeRanges ? StationRtdThreeRangeTemperatureResistanceRanges
                                                            : StationRtdTemperatureResistanceRanges;
        model.RtdFullScale = StationRtdTemperatureFullScale;
        model.RtdTemperature = [](std::int32_t ARange, double AOhm) {
            const double nominal = StationRtdNominalOhms[std::size_t(std::clamp<std::int32_t>(ARange, 0, 3))];
            const double temperature = StationPlatinumTemperatureOf(AOhm / nominal);
            // Beyond the curve (an open or shorted input) the reading stops at its full scale.
            if (!std::isfinite(temperature))
                return AOhm > nominal ? StationRtdTemperatureFullScale : -StationRtdTemperatureFullScale;
            return temperature;
        };
        // The module's low-pass filter smooths a DC reading, which the station's readings are;
        // it is not modelled as a corner.
        model.LowPassCorners = {0, 0};
        model.HighPassCorners = {0};
        model.RangeNoiseDensity = ANoiseDensity * StationRackNoiseFactor(ASerial, k);
        if (fast)
            model.RateGroupBounds = StationFastRtdRateGroups;
        if (AKind == srkThreeRanges)
            model.AcExcitationOpenVolts = StationRtdAcExcitationVolts;
        channel.SetModel(model);
        for (std::size_t r = 0; r < 2; ++r)
            channel.SetRangeError(std::int32_t(r), errors.VoltageGainError[r], errors.VoltageOffset[r]);
        for (std::size_t r = 0; r < resistanceRanges.size(); ++r)
            channel.SetRangeError(StationRtdResistancePathBase + std::int32_t(r), errors.ResistanceGainError[r],
                                  errors.ResistanceOffset[r]);
        if (fast) {
            TStationChannelErrors hidden = channel.Errors();
            hidden.RateGroupGainErrors = errors.RateGroupGainError;
            channel.SetErrors(hidden);
        }
        if (AKind == srkThreeRanges)
            channel.SetExcitationError(QStringLiteral("AC"), {errors.AcExcitationError, 0});
        // One 32-bit sample a channel (its converter's 24 bits left-aligned, or the fast module's
        // 32), one a message or, on the fast module, several.
        ASlave.ProcessData().SetSampleSource(k, StationRackInputSampleSource(channel, now, 32));
        FInputs.push_back(input);
        inputs.push_back(&channel);
    }
    AStation.AddExternalDevice(ASerial, FInputs);
    FFollower = std::make_unique<TSimulatedCoefficientFollower>(ASlave, std::move(inputs));
}

TStationRtdModule::~TStationRtdModule() = default;

} // namespace velmora::platform::station
