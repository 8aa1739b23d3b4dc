#include "platform/station/usb/SimulatedAdapterCarrier.h"

#include "platform/station/StationDraw.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <algorithm>
#include <cmath>

namespace velmora::platform::station {

namespace {

constexpr std::uint8_t StationCarrierModuleType = 16;
constexpr std::uint8_t StationCarrierDs2431 = 0x2D;
constexpr std::uint8_t StationCarrierDs2433 = 0x23;

// A value in [-1, 1) fixed by the serial bytes and what it is for.
double StationCarrierDraw(const std::array<std::uint8_t, 6>& ASerial, std::uint32_t AWhat)
{
    std::uint64_t key = AWhat;
    for (const std::uint8_t byte : ASerial)
        key = (key << 8) ^ byte;
    return StationDraw(key);
}

} // namespace

void StationCarrierAdapterError(const std::array<std::uint8_t, 6>& ASerial, TStationAdapterSpec& ASpec)
{
    // A thermocouple adapter passes the EMF through unamplified: its error is an offset alone.
    ASpec.GainError = ASpec.Kind == sakThermocouple ? 0.0 : 0.02 * StationCarrierDraw(ASerial, 1);
    ASpec.Offset = 0.001 * StationCarrierDraw(ASerial, 2);
    // The IEPE coupling's capacitor within +-3 % of its nominal value.
    ASpec.CouplingError = ASpec.Kind == sakIEPE ? 0.03 * StationCarrierDraw(ASerial, 3) : 0.0;
    if (ASpec.Kind != sakCharge)
        return;
    // The first range keeps the draws above; each further one has its own.
    for (std::size_t r = 0; r < ASpec.ChargeRanges.size(); ++r) {
        TStationChargeRange& range = ASpec.ChargeRanges[r];
        range.GainError = r == 0 ? ASpec.GainError : 0.02 * StationCarrierDraw(ASerial, std::uint32_t(10 + 2 * r));
        range.Offset = r == 0 ? ASpec.Offset : 0.001 * StationCarrierDraw(ASerial, std::uint32_t(11 + 2 * r));
    }
    for (std::size_t f = 0; f < ASpec.ChargeFilterHz.size(); ++f)
        ASpec.ChargeFilterHz[f] *= 1 + 0.03 * StationCarrierDraw(ASerial, std::uint32_t(20 + f));
    ASpec.ChargeLowPassHz *= 1 + 0.1 * StationCarrierDraw(ASerial, 30);
    if (ASpec.Controller == 1) {
        const double draw = StationCarrierDraw(ASerial, 31);
        ASpec.ChargeDrift = (draw < 0 ? -1 : 1) * (0.05 + 0.25 * std::abs(draw));
    }
}

void StationCarrierChargeAmplifier(std::uint32_t AModuleSerial, TStationChannel& AChannel)
{
    TStationAmplifierModel model = AChannel.Model();
    model.Ranges = {100000, 10000, 1000, 100};
    AChannel.SetModel(model);
    std::array<std::uint8_t, 6> serial{};
    for (std::size_t i = 0; i < 4; ++i)
        serial[i] = std::uint8_t(AModuleSerial >> (8 * i));
    for (std::int32_t r = 0; r < std::int32_t(model.Ranges.size()); ++r)
        AChannel.SetRangeError(r, 0.003 * StationCarrierDraw(serial, std::uint32_t(40 + r)), 0);
}

bool ConnectStationCarrierCapacitor(TStationRouting& ARouting, const TStationCarrierInput& AInput, std::int32_t ARoutingInput,
                                    bool AReference)
{
    if (!(AInput.CalibrationCapacitance > 0) || ARoutingInput < 0 || ARoutingInput >= ARouting.ChannelCount())
        return false;
    ARouting.Channel(ARoutingInput).SetChargeAdapter(AReference ? AInput.ReferenceCapacitance : AInput.CalibrationCapacitance);
    return true;
}

void UnplugStationAdapterCarrier(TStationRouting& ARouting)
{
    for (int slot = 0; slot < StationCarrierInputs; ++slot)
        ARouting.SetBoardAdapter(slot, nullptr);
}

void PlugStationAdapterCarrier(TSimulatedAmplBus& ABus, const std::array<TStationCarrierInput, StationCarrierInputs>& AInputs,
                               const std::shared_ptr<TStationRouting>& ARouting, TStationThermocoupleEmf AEmf,
                               std::int32_t AFirstInput)
{
    const std::weak_ptr<TStationRouting> routing = ARouting;
    for (int slot = 0; slot < StationCarrierInputs; ++slot) {
        TSimAmplModule module;
        module.ModuleType = StationCarrierModuleType;
        module.Serial = StationCarrierModuleSerial + std::uint32_t(slot);
        module.FWVersion = 0x0200;
        TSimAmplEepromRecord record;
        record.ModuleType = StationCarrierModuleType;
        // The serial number's high 32 bits (the module's serial fits in the low ones, which it
        // answers with): a second copy of it here would read as a ten-digit number of both.
        record.SerialNumber2 = 0;
        record.CalDay = 15;
        record.CalMonth = 3;
        record.CalYear = 2024;
        module.Memory.Eeprom = MakeSimAmplEeprom(record, TSimAmplEepromState::NotAdjusted);
        module.TedsLines[0] = std::make_shared<TSimOneWireLine>();
        const TStationCarrierInput& input = AInputs[std::size_t(slot)];
        if (!input.TedsImage.isEmpty()) {
            auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(StationCarrierDs2431, input.ChipSerial));
            chip->Memory.replace(0, std::min(input.TedsImage.size(), chip->Memory.size()),
                                 input.TedsImage.left(chip->Memory.size()));
            module.TedsLines[0]->SetChip(std::move(chip));
            if (input.CalibrationCapacitance > 0) {
                // A capacitor with its chip, straight on the input's charge amplifier.
                if (AFirstInput >= 0 && AFirstInput + slot < ARouting->ChannelCount()) {
                    ARouting->SetBoardChannel(AFirstInput + slot, slot);
                    StationCarrierChargeAmplifier(module.Serial, ARouting->Channel(AFirstInput + slot));
                    ConnectStationCarrierCapacitor(*ARouting, input, AFirstInput + slot, false);
                }
                ABus.Plug(slot, module);
                continue;
            }
            auto adapter = std::make_shared<TSimOneWireAdapter>();
            adapter->StatusSource = [routing, slot]() {
                const auto route = routing.lock();
                return route ? route->BoardAdapterStatus(slot) : TStationAdapter::Status(sikOpen);
            };
            // The board's TEDS calibration chip as the sensor: a DS2433 with its pattern.
            const std::array<std::uint8_t, 6> sensorSerial{0x33, 0x5C, 0xC4, std::uint8_t(slot), 0x00, 0x00};
            adapter->SensorSource = [routing, slot, sensorSerial]() -> std::shared_ptr<TSimOneWireChip> {
                const auto route = routing.lock();
                const std::optional<QByteArray> image = route ? route->BoardSensorTeds(slot) : std::nullopt;
                if (!image)
                    return nullptr;
                auto sensor = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(StationCarrierDs2433, sensorSerial));
                sensor->Memory.replace(0, std::min(image->size(), sensor->Memory.size()), image->left(sensor->Memory.size()));
                return sensor;
            };
            module.TedsLines[0]->SetAdapter(std::move(adapter));
            TStationAdapterSpec spec = input.Adapter;
            StationCarrierAdapterError(input.ChipSerial, spec);
            ARouting->SetBoardAdapter(slot, std::make_shared<TStationAdapter>(spec, AEmf));
            if (AFirstInput >= 0)
                ARouting->SetBoardAdapterInput(slot, AFirstInput + slot);
        }
        ABus.Plug(slot, module);
    }
}

} // namespace velmora::platform::station
