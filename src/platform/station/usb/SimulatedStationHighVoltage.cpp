/*
 * Derives the converter's fast-mode gain error and the common-mode trim optimum from the serial
 * number alone, so a module gets the same values each time its input is set up.
 */
#include "platform/station/usb/SimulatedStationHighVoltage.h"

#include "platform/station/StationDraw.h"

#include <cmath>

namespace velmora::platform::station {

void StationHighVoltageModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType != StationHighVoltageModuleType && AModuleType != StationLowVoltage2ModuleType)
        return;
    AModel.FastRateAbove = 4999;
}

double StationHighVoltageFastRateGainError(std::uint32_t ASerial)
{
    // The final 1 keeps this draw apart from the trim's, which ends in 2.
    const double draw = StationDraw((std::uint64_t(ASerial) << 32) ^ (0x4856ull << 8) ^ 1);
    const double size = 0.001 + 0.003 * std::fabs(draw);
    return draw < 0 ? -size : size;
}

double StationLowVoltage2CmrOptimum(std::uint32_t ASerial)
{
    const double draw = StationDraw((std::uint64_t(ASerial) << 32) ^ (0x4856ull << 8) ^ 2);
    // A draw of -0.4 gives 25 + 14 = 39 steps, so an optimum of 88.
    const double steps = std::round(25 + 35 * std::fabs(draw));
    return draw < 0 ? 127 - steps : 127 + steps;
}

void StationHighVoltageErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel)
{
    if (AModuleType != StationHighVoltageModuleType && AModuleType != StationLowVoltage2ModuleType)
        return;
    // Starts from the channel's present errors, so those set earlier, such as the IEPE source's,
    // are kept.
    TStationChannelErrors errors = AChannel.Errors();
    errors.FastRateGainError = StationHighVoltageFastRateGainError(ASerial);
    AChannel.SetErrors(errors);
    if (AModuleType == StationLowVoltage2ModuleType)
        AChannel.SetCmrOptimum(0, StationLowVoltage2CmrOptimum(ASerial));
}

} // namespace velmora::platform::station
