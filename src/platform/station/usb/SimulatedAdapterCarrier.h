// The station's adapter carrier: a measuring device whose eight slots hold amplifier modules of
// type 16, the input of each with a sensor-interface adapter plugged in: the adapter's controller
// on the input's 1-Wire line and its own DS2431 holding the adapter's TEDS (the image the
// program's TEDS model makes). The adapter on input i sits on the cable of board channel i: its
// status byte and the chip its sensor side shows follow what the board connects there, and its
// signal path is the routing's (StationAdapters.h).
#pragma once

#include "platform/station/StationRouting.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>

namespace velmora::platform::station {

class TSimulatedAmplBus;

inline constexpr int StationCarrierInputs = 8;
// The module serial numbers: 0x00C45C01 + slot.
inline constexpr std::uint32_t StationCarrierModuleSerial = 0x00C45C01;

// One input: the adapter's chip memory from address 0 (page 0 first; the rest of the chip stays
// erased), the DS2431's serial bytes and the adapter's nominal signal path (its hidden error is
// the station's: StationCarrierAdapterError); an empty image leaves the input without adapter.
struct TStationCarrierInput {
    QByteArray TedsImage;
    std::array<std::uint8_t, 6> ChipSerial{};
    TStationAdapterSpec Adapter;
};

// The hidden error of the adapter whose chip has serial bytes ASerial, fixed by them: a gain error
// within +-2 % (none for a thermocouple adapter), an offset within +-1 mV at its output and, for an
// IEPE adapter, its coupling capacitor within +-3 %. A charge adapter: that gain error and offset
// in each of its ranges, each high-pass corner within +-3 %, its low-pass corner within +-10 %
// and, DC coupled (with a controller), a drift of 0.05 to 0.3 pC/s of either sign.
void StationCarrierAdapterError(const std::array<std::uint8_t, 6>& ASerial, TStationAdapterSpec& ASpec);

// Plugs the eight modules with their adapters into ABus and puts each adapter, with its hidden
// error, on its board channel of ARouting; the controllers answer through ARouting. With
// AFirstInput at 0 or above, slot s is the routing's input AFirstInput + s (where the DAQ
// application lists the carrier's inputs), wired to board channel s.
void PlugStationAdapterCarrier(TSimulatedAmplBus& ABus, const std::array<TStationCarrierInput, StationCarrierInputs>& AInputs,
                               const std::shared_ptr<TStationRouting>& ARouting, TStationThermocoupleEmf AEmf,
                               std::int32_t AFirstInput = -1);
// Takes the adapters off ARouting's board channels again.
void UnplugStationAdapterCarrier(TStationRouting& ARouting);

} // namespace velmora::platform::station
