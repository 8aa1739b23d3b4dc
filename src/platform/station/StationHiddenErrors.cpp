// The seeded hidden errors of the station's devices.
#include "platform/station/StationHiddenErrors.h"

#include "platform/station/StationDraw.h"

#include <cmath>

namespace velmora::platform::station {

namespace {

// FNV-1a over the serial's UTF-8, then the input mixed in with a SplitMix64 step: a fixed value
// per serial and input on every platform and run.
std::uint64_t StationHiddenErrorsHash(const QString& ASerial, std::int32_t AInput, std::uint64_t AWhich)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : ASerial.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return StationMix(hash ^ (std::uint64_t(std::uint32_t(AInput)) << 8) ^ AWhich);
}

// A magnitude between ALow and AHigh with a sign, from the hash.
double StationHiddenErrorsValue(std::uint64_t AHash, double ALow, double AHigh)
{
    const double unit = double(AHash >> 11) / 9007199254740992.0; // [0, 1)
    const double magnitude = ALow + (AHigh - ALow) * unit;
    return (AHash & 1) ? -magnitude : magnitude;
}

} // namespace

TStationChannelErrors StationHiddenErrors(const QString& ASerial, std::int32_t AInput)
{
    TStationChannelErrors errors;
    errors.GainError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 1), 0.001, 0.004);
    errors.Offset = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 2), 0.00005, 0.0003);
    errors.FastRateGainError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 12), 0.001, 0.003);
    return errors;
}

TStationNetworkInputErrors StationHiddenNetworkInputErrors(const QString& ASerial, std::int32_t AInput)
{
    TStationNetworkInputErrors hidden;
    hidden.Errors = StationHiddenErrors(ASerial, AInput);
    hidden.Errors.LowPassCornerError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 3), 0.005, 0.02);
    hidden.Errors.HighPassCornerError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 4), 0.005, 0.02);
    hidden.Errors.FastRateGainError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 12), 0.001, 0.004);
    // The IEPE source, where the module has one: its current within 3 % and its open-input
    // voltage within 1 %.
    hidden.Errors.IEPECurrentError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 10), 0.002, 0.03);
    hidden.Errors.IEPEVoltageError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 11), 0.001, 0.01);
    const double unit = std::fabs(StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 5), 0, 1));
    hidden.NoiseFactor = 0.8 + 0.3 * unit;
    hidden.Unipolar.GainError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 6), 0.002, 0.006);
    hidden.Unipolar.Offset = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 7), 0.002, 0.008);
    hidden.Bipolar.GainError = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 8), 0.002, 0.006);
    hidden.Bipolar.Offset = StationHiddenErrorsValue(StationHiddenErrorsHash(ASerial, AInput, 9), 0.002, 0.008);
    return hidden;
}

} // namespace velmora::platform::station
