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
    // A charge calibration adapter plugged straight into the input in place of an adapter: its
    // capacitor as it truly is (pF; 0: none). The input's charge amplifier then measures the
    // charge the board's voltage moves through it, and the input is wired to the board channel of
    // its slot; its chip is the adapter's own, without an adapter controller or signal path.
    double CalibrationCapacitance = 0;
    // The station's reference capacitor for that input (pF), which the operator plugs in in its
    // place when asked to.
    double ReferenceCapacitance = 0;
};

// The charge amplifier behind a charge calibration adapter on a carrier input: its ranges (pC, by
// the range index the application sets: 10000 pC at index 1) and the hidden gain error of each,
// fixed by the module's serial number (within +-0.3 %).
void StationCarrierChargeAmplifier(std::uint32_t AModuleSerial, TStationChannel& AChannel);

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
// The charge calibration adapter's place on carrier input AInput (the routing's input): the
// station's reference capacitor (AReference) or the adapter itself in front of the input's charge
// amplifier, as the operator swaps them. False when no charge calibration adapter is plugged there.
bool ConnectStationCarrierCapacitor(TStationRouting& ARouting, const TStationCarrierInput& AInput, std::int32_t ARoutingInput,
                                    bool AReference);
// Takes the adapters off ARouting's board channels again.
void UnplugStationAdapterCarrier(TStationRouting& ARouting);

} // namespace velmora::platform::station
