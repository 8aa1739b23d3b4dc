#include "platform/station/usb/SimulatedStationModules.h"

#include "platform/station/Station.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <array>
#include <memory>
#include <optional>

namespace velmora::platform::station {

namespace {

constexpr std::uint8_t StationModulesDs2431 = 0x2D;

std::shared_ptr<TSimOneWireChip> StationModulesChip(const std::array<std::uint8_t, 6>& ASerial, const QByteArray& APage)
{
    auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(StationModulesDs2431, ASerial));
    chip->Memory.replace(0, APage.size(), APage);
    return chip;
}

void StationModulesPlug(TSimulatedAmplBus& ABus, std::int32_t ASlot, std::uint8_t AType, std::uint32_t ASerial,
                        std::shared_ptr<TSimOneWireChip> AChip)
{
    TSimAmplModule module;
    module.ModuleType = AType;
    module.Serial = ASerial;
    module.FWVersion = 0x0200;
    module.TedsLines[0] = std::make_shared<TSimOneWireLine>();
    module.TedsLines[0]->SetChip(std::move(AChip));
    ABus.Plug(ASlot, module);
}

} // namespace

QByteArray StationSensorTedsPage()
{
    return QByteArray::fromHex("4b6a40062004bbaa0364b01308000000102b01000000000e0000000000000000");
}

QByteArray StationAdapterTedsPage()
{
    return QByteArray::fromHex("566a8000200467120025dc30d882c160310000c01f321cb66e62250080b63800");
}

void PlugStationAmplifierModules(TSimulatedAmplBus& ABus)
{
    StationModulesPlug(ABus, 0, 1, 0x00C45B11,
                       StationModulesChip({0x11, 0x5B, 0xC4, 0x00, 0x00, 0x00}, StationSensorTedsPage()));
    StationModulesPlug(ABus, 1, 6, 0x00C45B12,
                       StationModulesChip({0x12, 0x5B, 0xC4, 0x00, 0x00, 0x00}, StationAdapterTedsPage()));
}

void FollowStationAmplifierRanges(const TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput)
{
    for (std::int32_t slot = 0; slot <= 8 && AFirstInput + slot < AStation.ChannelCount(); ++slot) {
        const std::optional<TSimAmplModule> module = ABus.Module(slot);
        if (!module || module->Memory.Ranges.empty())
            continue;
        TStationChannel& channel = AStation.Channel(AFirstInput + slot);
        TStationAmplifierModel model = channel.Model();
        model.Ranges.clear();
        for (const std::uint16_t range : module->Memory.Ranges)
            model.Ranges.push_back(range / 10.0);
        channel.SetModel(model);
    }
}

} // namespace velmora::platform::station
