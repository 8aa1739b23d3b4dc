#include "platform/station/usb/SimulatedStationMicrophone.h"

#include "platform/station/StationDraw.h"

#include <cmath>

namespace velmora::platform::station {

namespace {

// A value in [-1, 1) fixed by the serial number and what it is for.
double StationMicrophoneDraw(std::uint32_t ASerial, std::uint32_t AWhat)
{
    return StationDraw((std::uint64_t(ASerial) << 32) ^ (0x5A44ull << 8) ^ AWhat);
}

// A magnitude between ALow and AHigh of the draw's sign.
double StationMicrophoneSigned(std::uint32_t ASerial, std::uint32_t AWhat, double ALow, double AHigh)
{
    const double draw = StationMicrophoneDraw(ASerial, AWhat);
    const double size = ALow + (AHigh - ALow) * std::fabs(draw);
    return draw < 0 ? -size : size;
}

} // namespace

void StationMicrophoneModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType != StationMicrophoneModuleType)
        return;
    AModel.AntiAliasOrder = 1;
    AModel.AntiAliasCorner = 185000;
    AModel.RangeInputCorners = {};
    AModel.LowPassCorners = {0};
    AModel.LowPassOrders = {};
    // The input is always AC coupled: its one high-pass index ("HP Off" in its list) is the
    // coupling itself.
    AModel.HighPassCorners = {0.35};
    AModel.MeasurementKinds = {mkVoltage};
    AModel.FastRateAbove = 1000;
    // Its second path amplifies the input 20 times before its converter.
    AModel.SecondPathNoiseScale = 0.05;
    AModel.PolarizationSourceOhm = StationMicrophonePolarizationOhm;
}

TStationMicrophoneErrors StationMicrophoneHiddenErrors(std::uint32_t ASerial)
{
    TStationMicrophoneErrors errors;
    errors.FastRateGainError = StationMicrophoneSigned(ASerial, 1, 0.001, 0.004);
    errors.PolarizationGainError = StationMicrophoneSigned(ASerial, 2, 0.0005, 0.003);
    errors.PolarizationOffset = 0.02 * StationMicrophoneDraw(ASerial, 3);
    errors.HighPassCornerError = 0.02 * StationMicrophoneDraw(ASerial, 4);
    return errors;
}

void StationMicrophoneErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel)
{
    if (AModuleType != StationMicrophoneModuleType)
        return;
    const TStationMicrophoneErrors hidden = StationMicrophoneHiddenErrors(ASerial);
    TStationChannelErrors errors = AChannel.Errors();
    errors.FastRateGainError = hidden.FastRateGainError;
    errors.ExcitationGainError = hidden.PolarizationGainError;
    errors.ExcitationOffset = hidden.PolarizationOffset;
    errors.HighPassCornerError = hidden.HighPassCornerError;
    AChannel.SetErrors(errors);
}

} // namespace velmora::platform::station
