#include "platform/station/usb/SimulatedStationHighDensity.h"

#include "platform/station/StationDraw.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

namespace velmora::platform::station {

std::int32_t StationModuleInputCount(std::uint8_t AModuleType)
{
    const std::uint8_t type = StationUsbRackModuleType(AModuleType);
    return type == 9 || type == 13 || type == 20 ? 2 : 1;
}

std::vector<TStationModuleInput> StationModuleInputs(const std::vector<std::uint8_t>& ATypes)
{
    std::size_t slots = 0;
    for (std::size_t slot = 0; slot < ATypes.size() && slot < 8; ++slot)
        if (ATypes[slot] != 0)
            slots = slot + 1;
    std::vector<TStationModuleInput> inputs;
    for (std::size_t slot = 0; (slot < slots || inputs.size() < 2) && inputs.size() < 8; ++slot) {
        const std::uint8_t type = slot < ATypes.size() ? ATypes[slot] : 0;
        const std::int32_t count = StationModuleInputCount(type);
        for (std::int32_t channel = 0; channel < count && inputs.size() < 8; ++channel) {
            TStationModuleInput input;
            input.Slot = std::int32_t(slot);
            input.SubChannel = channel;
            input.BoardChannel = count > 1 ? (2 * std::int32_t(slot) + channel) % 8 : std::int32_t(slot);
            inputs.push_back(input);
        }
    }
    return inputs;
}

void StationHighDensityModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    // The high-density bridge module (type 9) measures through the voltage module's converter.
    if (AModuleType != StationHighDensityVoltageType && AModuleType != StationHighDensityIEPEType
        && AModuleType != 9)
        return;
    AModel.AntiAliasOrder = 4;
    AModel.AntiAliasCorner = 70000;
    AModel.LowPassCorners = {0, 5000};
    AModel.LowPassOrders = {1, 2};
    AModel.HighPassCorners = {0};
    if (AModuleType != StationHighDensityIEPEType)
        return;
    // The IEPE module's check expects 11.4 dB at 95 kHz on its upper ranges (69 kHz, fourth
    // order) and 12.4 dB on its 0.2 V range, whose gain stage adds 1 dB there.
    AModel.AntiAliasCorner = 69000;
    AModel.RangeInputCorners = {0, 0, 0, 187000};
    AModel.HighPassCorners = {0, 0.1, 1.0};
    AModel.MeasurementKinds = {mkVoltage, mkIEPE};
    AModel.IEPECurrents = {4, 8, 12};
    AModel.IEPEComplianceVolts = 24;
    // Its IEPE front end's own noise, 7 nV per square root of Hz whatever the range, sets the
    // small ranges' noise floors (the 0.2 V range near 98 dB at 100 kS/s, where its data sheet
    // gives 94 dB).
    AModel.InputNoiseDensity = 7e-9;
}

TStationModuleRangeError StationHighDensityRangeError(std::uint32_t ASerial, std::int32_t ARange, std::int32_t AChannel,
                                                      std::uint8_t AModuleType)
{
    // The second channel draws its errors as a second path of the same module would.
    TStationModuleRangeError error = StationModuleRangeError(ASerial, ARange, AChannel != 0);
    if (AModuleType == StationHighDensityIEPEType) {
        const std::uint64_t key = (std::uint64_t(ASerial) << 32) ^ (std::uint64_t(std::uint32_t(ARange)) << 8)
                                  ^ (AChannel != 0 ? 0x80u : 0u) ^ 0x14u;
        error.GainError = (1.0 + 0.012 * StationDraw(key)) / 1.16 - 1.0;
    }
    if (AChannel != 0)
        error.GainError = -(1.0 + error.GainError) - 1.0;
    return error;
}

} // namespace velmora::platform::station
