// The rack modules' station inputs and their sample sources.
#include "platform/station/ethercat/SimulatedRackInputs.h"

#include "platform/station/Station.h"
#include "platform/station/StationChannel.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/ethercat/SimulatedEthercatProcessData.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::platform::station {

namespace {

// Where a session of one source began, on both clocks.
struct TRackInputSession {
    std::mutex Lock;
    bool Started = false;
    std::uint32_t LastIndex = 0;
    std::int64_t LastNs = 0;
    double Rate = 0; // S/s, from consecutive samples' due times
    std::int64_t FirstNs = 0;
    double FirstStationMs = 0;
    // The last sample showed a filter's response at its time after the change.
    bool Replaying = false;
};

} // namespace

TStationChannelErrors StationRackInputErrors(const QString& ASerial, int AChannel, int ARange)
{
    return StationHiddenErrors(ASerial, 0x100 + 16 * AChannel + ARange);
}

std::array<double, 2> StationRackLowRateBandErrors(const QString& ASerial, int AChannel)
{
    // A quarter of the seeded gain errors of two ranges no module with bands has (12 and 13, as
    // the bands' corrections lie in its channel objects).
    return {StationRackInputErrors(ASerial, AChannel, 12).GainError / 4,
            StationRackInputErrors(ASerial, AChannel, 13).GainError / 4};
}

TSimulatedSampleSource StationRackInputSampleSource(TStationChannel& AChannel, TTimeSource AStationNow, int ABits)
{
    const double top = std::ldexp(1.0, std::clamp(ABits, 2, 32) - 1) - 1;
    auto session = std::make_shared<TRackInputSession>();
    TTimeSource now = AStationNow ? std::move(AStationNow) : TTimeSource(SteadyNowMs);
    return [&AChannel, session, now, top](std::uint32_t AIndex, std::int64_t ATimeNs) -> std::int64_t {
        double stationMs = 0;
        double rate = 0;
        const TStationChannel::TConverterState state = AChannel.ConverterState();
        const std::optional<TStationEvolution>& evolution = state.Evolution;
        // A sample at this station time or later reads the input as it is now, settled.
        const double settledFromMs = state.LastChangeMs + (evolution ? evolution->SettledAfterMs : 0.0);
        {
            std::lock_guard lock(session->Lock);
            // A new session numbers its samples from 0 again.
            if (!session->Started || AIndex == 0 || AIndex < session->LastIndex) {
                session->Started = true;
                session->FirstNs = ATimeNs;
                session->FirstStationMs = double(now());
                session->Rate = 0;
                session->Replaying = false;
            } else if (AIndex > session->LastIndex && ATimeNs > session->LastNs) {
                session->Rate = double(AIndex - session->LastIndex) * 1e9 / double(ATimeNs - session->LastNs);
            }
            session->LastIndex = AIndex;
            session->LastNs = ATimeNs;
            rate = session->Rate;
            stationMs = session->FirstStationMs + double(ATimeNs - session->FirstNs) / 1e6;
            const double nowMs = double(now());
            // While a filter's response to the input's last change is in progress the module
            // converts it at the time its samples lie after the change on its own clock, however
            // far the station's clock ran ahead since (a hurried settle wait) or stayed behind
            // (a clock held while a thread it woke has yet to run): its samples hold the step and
            // the response at their own spacing, as on a real clock. Held at the station's now,
            // the samples of a held clock would repeat one value and then drop to the response
            // where the clock moves on, and a decay timed across that drop reads a corner that
            // is not the filter's.
            const double replayMs =
                evolution ? evolution->SinceMs + (double(ATimeNs) / 1e6 - evolution->SinceSteadyMs) : 0;
            double target = 0;
            const bool replayed = std::exchange(session->Replaying, false);
            if (evolution && replayMs - evolution->SinceMs < evolution->SettledAfterMs) {
                target = replayMs;
                session->Replaying = true;
            } else if (replayed || stationMs < settledFromMs)
                // The response has settled, or a station clock ran ahead of the slave's past a
                // change: the module converts the input as it is now (settled), never as it was,
                // and keeps the spacing after it.
                target = std::max(stationMs, nowMs);
            else
                // Nothing changed since: the samples keep their own spacing however the station's
                // clock moves on meanwhile, so that a sine keeps its phase from sample to sample
                // (moved up to the clock at every step of it, each run of samples would start at
                // the phase of a whole millisecond, and a 1 kHz sine would read a mean of its own).
                target = stationMs;
            session->FirstStationMs += target - stationMs;
            stationMs = target;
        }
        const double fullScale = state.FullScale;
        const double reading = AChannel.SampleAt(stationMs, rate);
        const double code = fullScale > 0 ? std::round(reading / fullScale * top) : 0.0;
        return static_cast<std::int64_t>(std::clamp(code, -top - 1, top));
    };
}

bool WidenRackModuleLayout(TSimulatedProcessDataLayout& ALayout, std::uint32_t ADeviceId, int ASampleBits)
{
    // One entry holds at most 255 bits: eight 24-bit samples. A module that sends more a message
    // maps further entries of eight right after each channel's, read as one run of samples.
    const int perEntry = 192 / std::clamp(ASampleBits, 8, 192);
    const auto entryBits = static_cast<std::uint8_t>(perEntry * std::clamp(ASampleBits, 8, 192));
    const int entries = std::max(1, RackModuleSamplesPerMessage(ADeviceId) / perEntry);
    bool widened = false;
    for (TSimulatedSyncManagerLayout& manager : ALayout.SyncManagers)
        for (TSimulatedPdo& pdo : manager.Pdos) {
            std::vector<TSimulatedPdoEntry> mapped;
            int channels = 0;
            for (TSimulatedPdoEntry entry : pdo.Entries) {
                const bool channel = entry.Name.startsWith(QLatin1String("T AD ")) || entry.Name.startsWith(QLatin1String("CH "));
                if (!channel) {
                    mapped.push_back(entry);
                    continue;
                }
                ++channels;
                entry.BitLength = entryBits;
                entry.DataType = 0x000A; // octet string
                mapped.push_back(entry);
                const QString number = entry.Name.section(QLatin1Char(' '), -1);
                for (int more = 1; more < entries; ++more) {
                    TSimulatedPdoEntry further = entry;
                    further.SubIndex = static_cast<std::uint8_t>(entry.SubIndex + more);
                    further.Name = QStringLiteral("%1 %2 of %3").arg(QLatin1String(SimulatedFurtherSamplesName)).arg(more).arg(number);
                    mapped.push_back(further);
                }
                widened = true;
            }
            // Where one object maps several channel entries (a thermocouple input's converter
            // channels), each entry keeps a sub-index of its own, in their order.
            if (channels > 1)
                for (std::size_t e = 0; e < mapped.size(); ++e)
                    mapped[e].SubIndex = static_cast<std::uint8_t>(e + 1);
            pdo.Entries = std::move(mapped);
        }
    return widened;
}

bool WidenRackModuleMessages(TSimulatedEthercatSlave& ASlave, int ASampleBits)
{
    const std::uint32_t id = ASlave.Identity().DeviceId;
    TSimulatedProcessDataLayout layout;
    if (!SimulatedProcessDataLayout(id, layout) || !WidenRackModuleLayout(layout, id, ASampleBits))
        return false;
    InstallProcessData(ASlave, layout);
    return true;
}

int RackModuleSamplesPerMessage(std::uint32_t /*ADeviceId*/)
{
    // Every module's plans read at up to 40000 S/s: more than eight samples a message carries at
    // the master's message rate.
    return 16;
}

double StationRackNoiseFactor(const QString& ASerial, int AChannel)
{
    // The station's seeded noise factor of an input, at places no rack channel's errors use.
    return StationHiddenNetworkInputErrors(ASerial, 0x1000 + AChannel).NoiseFactor;
}

TStationNetworkInputErrors StationRackExcitationErrors(const QString& ASerial, int AChannel)
{
    return StationHiddenNetworkInputErrors(ASerial, 0x1000 + AChannel);
}

TStationExcitationError StationRackExcitationCurrentError(const QString& ASerial, int AChannel)
{
    // The voltage outputs' seeded error at places none of them uses, its millivolts as microamps.
    const TStationExcitationError error = StationHiddenNetworkInputErrors(ASerial, 0x1400 + AChannel).Unipolar;
    return {error.GainError, error.Offset};
}

TStationExcitationError StationRackExcitationSenseError(const QString& ASerial, int AChannel)
{
    // The excitation outputs' seeded error at places none of them uses.
    return StationHiddenNetworkInputErrors(ASerial, 0x1900 + AChannel).Unipolar;
}

TStationExcitationError StationRackExcitationCurrentSenseError(const QString& ASerial, int AChannel)
{
    // The voltage outputs' seeded error at places none of them uses, its millivolts as microamps.
    return StationHiddenNetworkInputErrors(ASerial, 0x1A00 + AChannel).Unipolar;
}

TStationRackCounterSupplies StationRackCounterSupplies(const QString& ASerial, int AChannel, double AFive, double ATwelve)
{
    // The excitation outputs' seeded errors at places none of them uses.
    const TStationNetworkInputErrors errors = StationHiddenNetworkInputErrors(ASerial, 0x1800 + AChannel);
    return {AFive * (1 + errors.Unipolar.GainError) + errors.Unipolar.Offset,
            ATwelve * (1 + errors.Bipolar.GainError) + errors.Bipolar.Offset};
}

double StationRackCmrOptimum(const QString& ASerial, int AChannel)
{
    // A seeded unit value (the noise factor's 0.8 to 1.1 of places no other error uses).
    const double unit = (StationHiddenNetworkInputErrors(ASerial, 0x1100 + AChannel).NoiseFactor - 0.8) / 0.3;
    return 67 + std::round(std::clamp(unit, 0.0, 1.0) * 120);
}

namespace {

// A seeded unit value of channel AChannel at place APlace (the noise factor's 0.8 to 1.1 of
// places no other error uses).
double StationRackUnit(const QString& ASerial, int APlace, int AChannel)
{
    const double unit = (StationHiddenNetworkInputErrors(ASerial, APlace + AChannel).NoiseFactor - 0.8) / 0.3;
    return std::clamp(unit, 0.0, 1.0);
}

} // namespace

double StationRackInternalShuntError(const QString& ASerial, int AChannel)
{
    return (2 * StationRackUnit(ASerial, 0x1200, AChannel) - 1) * 0.005;
}

double StationRackQuarterLeadOhm(const QString& ASerial, int AChannel)
{
    return 2.3 + 0.2 * StationRackUnit(ASerial, 0x1300, AChannel);
}

void WireStationRackBridges(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                            const std::vector<std::int32_t>& AInputs, double AShuntOhm, bool AShuntTrimmed,
                            bool AQuarterCompletions)
{
    for (std::size_t k = 0; k < AInputs.size(); ++k) {
        TStationChannel& channel = AStation.Channel(AInputs[k]);
        TStationAmplifierModel model = channel.Model();
        const double shunt = AShuntOhm * (AShuntTrimmed ? 1.0 : 1 + StationRackInternalShuntError(ASerial, int(k)));
        model.ShuntOhms = {shunt};
        model.ShuntArmPairs = true;
        if (AQuarterCompletions)
            model.QuarterBridgeCompletions = {0, 0, 0, 0, 120, 350, 120, 350};
        channel.SetModel(model);
        if (AQuarterCompletions) {
            TStationChannelErrors errors = channel.Errors();
            errors.QuarterBridgeLeadOhm = StationRackQuarterLeadOhm(ASerial, int(k));
            channel.SetErrors(errors);
        }
        ASlave.SetChannelInternalShunts(int(k), {static_cast<std::uint32_t>(std::lround(shunt))});
    }
}

TStationChannelErrors StationRackFilterErrors(const QString& ASerial, int AChannel)
{
    return StationHiddenNetworkInputErrors(ASerial, 0x1000 + AChannel).Errors;
}

double StationRackAntiAliasCornerError(const QString& ASerial, int AChannel)
{
    // A fifth of the seeded low-pass corner error: the converter's digital filter follows its
    // clock, only its analogue front moves the corner a little.
    return StationRackFilterErrors(ASerial, AChannel).LowPassCornerError / 5;
}

std::vector<std::int32_t> WireStationRackModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                                                int AChannels, const std::vector<double>& ARanges, int AShunts,
                                                double AScale, double ARangeNoiseDensity,
                                                const TStationRackFilters& AFilters, const TStationRackPaths& APaths)
{
    const int ranges = int(ARanges.size());
    std::vector<std::int32_t> inputs;
    for (int k = 0; k < AChannels; ++k) {
        const std::int32_t input = AStation.Routing().AddInput(k % 8);
        TStationChannel& channel = AStation.Channel(input);
        TStationAmplifierModel model = channel.Model();
        model.Ranges = ARanges;
        model.RangeNoiseDensity = ARangeNoiseDensity * StationRackNoiseFactor(ASerial, k);
        model.AntiAliasOrder = AFilters.AntiAliasOrder;
        model.AntiAliasCorner = AFilters.AntiAliasCorner * (1 + StationRackAntiAliasCornerError(ASerial, k));
        model.AntiAliasCornerPerRate = AFilters.AntiAliasCornerPerRate;
        if (!AFilters.HighPassCorners.empty())
            model.HighPassCorners = AFilters.HighPassCorners;
        model.RangeHighPassCorners = AFilters.RangeHighPassCorners;
        // Its converters measure volts: a bridge reading is their volts over the excitation.
        model.BridgeRatioOfRanges = true;
        if (AShunts > 0) {
            const auto mode = std::size_t(std::max(APaths.CurrentMode, 0));
            if (model.MeasurementKinds.size() <= mode)
                model.MeasurementKinds.resize(mode + 1, mkVoltage);
            model.MeasurementKinds[mode] = mkCurrent;
            model.ShuntRangeBase = ranges;
        }
        channel.SetModel(model);
        TStationChannelErrors errors = channel.Errors();
        errors.HighPassCornerError = StationRackFilterErrors(ASerial, k).HighPassCornerError;
        // A corner that follows the rate takes the channel's error from its low-pass corner error.
        if (AFilters.AntiAliasCornerPerRate > 0)
            errors.LowPassCornerError = StationRackAntiAliasCornerError(ASerial, k);
        channel.SetErrors(errors);
        for (int r = 0; r < ranges + std::max(AShunts, 0); ++r) {
            const TStationChannelErrors errors = StationRackInputErrors(ASerial, k, r);
            // The divider is the voltage ranges'; the shunt paths read the current directly.
            const double scale = std::size_t(r) < APaths.Scales.size() ? APaths.Scales[std::size_t(r)] : r < ranges ? AScale : 1.0;
            channel.SetRangeError(r, StationRackScaledGainError(scale, errors.GainError), errors.Offset);
        }
        TStationRouting& routing = AStation.Routing();
        // The module reads a sensor's TEDS chip on the channel's input pins.
        routing.SetTedsOnInputPins(input);
        ASlave.ProcessData().SetSampleSource(k, StationRackInputSampleSource(channel, [&routing] { return routing.NowMs(); }));
        inputs.push_back(input);
    }
    AStation.AddExternalDevice(ASerial, inputs);
    return inputs;
}

} // namespace velmora::platform::station
