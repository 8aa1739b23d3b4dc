#include "platform/station/usb/SimulatedClampCarrier.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <algorithm>

namespace velmora::platform::station {

namespace {

constexpr std::uint8_t StationClampCarrierModuleType = 6;
constexpr std::uint8_t StationClampCarrierDs2433 = 0x23;

} // namespace

void PlugStationClampCarrier(TSimulatedAmplBus& ABus,
                             const std::array<TStationClampInput, StationClampCarrierInputs>& AInputs)
{
    for (int slot = 0; slot < StationClampCarrierInputs; ++slot) {
        TSimAmplModule module;
        module.ModuleType = StationClampCarrierModuleType;
        module.Serial = StationClampCarrierModuleSerial + std::uint32_t(slot);
        module.FWVersion = 0x0200;
        TSimAmplEepromRecord record;
        record.ModuleType = StationClampCarrierModuleType;
        // The serial number's high 32 bits (the module's serial fits in the low ones, which it
        // answers with): a second copy of it here would read as a ten-digit number of both.
        record.SerialNumber2 = 0;
        record.CalDay = 15;
        record.CalMonth = 3;
        record.CalYear = 2024;
        module.Memory.Eeprom = MakeSimAmplEeprom(record, TSimAmplEepromState::NotAdjusted);
        module.TedsLines[0] = std::make_shared<TSimOneWireLine>();
        const TStationClampInput& input = AInputs[std::size_t(slot)];
        if (input.Chip) {
            auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(StationClampCarrierDs2433, input.ChipSerial));
            const qsizetype size = std::min(input.TedsImage.size(), chip->Memory.size());
            chip->Memory.replace(0, size, input.TedsImage.left(size));
            module.TedsLines[0]->SetChip(std::move(chip));
        }
        ABus.Plug(slot, module);
    }
}

} // namespace velmora::platform::station
