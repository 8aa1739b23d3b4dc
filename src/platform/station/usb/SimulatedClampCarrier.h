// The station's clamp carrier: a measuring device whose eight slots hold low-voltage amplifier
// modules (type 6), each input a current clamp's plug: the clamp's own TEDS memory (a DS2433) on
// the input's 1-Wire line, or none for a clamp without TEDS or an empty input. The program writes
// what the chips hold (the clamp models and adapter types are its own); the station keeps them.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

namespace velmora::platform::station {

class TSimulatedAmplBus;

inline constexpr int StationClampCarrierInputs = 8;
// The module serial numbers: 0x00C45D01 + slot.
inline constexpr std::uint32_t StationClampCarrierModuleSerial = 0x00C45D01;

// One input: whether a memory chip answers there, its memory from address 0 (per page the
// checksum byte and the page's data; the rest stays erased, so an empty image is a chip nobody
// initialised) and its serial bytes.
struct TStationClampInput {
    bool Chip = false;
    QByteArray TedsImage;
    std::array<std::uint8_t, 6> ChipSerial{};
};

// Plugs the eight modules with the chips on their inputs into ABus.
void PlugStationClampCarrier(TSimulatedAmplBus& ABus,
                             const std::array<TStationClampInput, StationClampCarrierInputs>& AInputs);

} // namespace velmora::platform::station
