// The analog outputs of the station's first rack: each output of an analog-output module (type 7)
// or a single-output module (type 40) is a station output on a test-board channel, listed by the
// DAQ application under the module's serial number, putting out through its EEPROM's pair and
// hidden errors. The counters of its modules that have them (StationModuleCounterCount) count
// the board's counter lines, listed under the module's serial number too. Threads: plug on the
// main thread; outputs are set under the application's lock.
#pragma once

#include "platform/station/usb/SimulatedStationModules.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::platform::station {

class TSimulatedUsbDevice;
class TStation;

// The output module's converter runs in its fast mode above this rate (S/s); there the module
// puts out through the fast pair its EEPROM keeps for the output, below it through the slow pair
// (the adjustment measures the slow pair at 10000 S/s, the fast one at 80000 S/s).
inline constexpr double StationOutputFastAboveRate = 40000;

// The hidden errors of one output of the module with serial number ASerial: output = value x (1 +
// GainError) + Offset, in fast mode x (1 + FastGainError) more. The gain errs by 0.5 % to 2 %, the
// offset by 2 mV to 10 mV and the fast mode by 0.1 % to 0.4 %, each of either sign.
struct TStationOutputErrors {
    double GainError = 0;
    double Offset = 0; // V
    double FastGainError = 0;
};
TStationOutputErrors StationModuleOutputErrors(std::uint32_t ASerial, std::int32_t AOutput);

// What an output with the pair APair (Gain and Offset; the fast pair above FastAboveRate) puts out
// at the sample rate ARate for the value AValue: Gain x (AValue - Offset) through AErrors, the pair
// left out while the application runs uncalibrated.
double StationModuleOutputValue(const TStationCoefficients& APair, const TStationOutputErrors& AErrors, double AValue,
                                double ARate, bool AUncalibrated);

// The outputs of the output modules on ADevice's amplifier bus, as plugged now: each gets its
// station output on its board channel and its channel "<serial>/AO <n>" in
// every application instance started from now on, which puts out through the pair AReader finds
// in the module's EEPROM when the value is set. Holds the device weakly: once it is gone its
// outputs stay where they are.
void PlugStationModuleOutputs(const std::shared_ptr<TSimulatedUsbDevice>& ADevice, TStation& AStation,
                              TStationModuleMemoryReader AReader);

// The counters of the modules on ADevice's amplifier bus, as plugged now: each is a counter input
// on the board's counter lines (TStationRouting::AddCounter), listed in every application instance
// started from now on as "<serial>/CNT <n>" (with its "/MIN" and "/MAX" encoder channels) under
// the module's serial number. Returns the counter inputs, in slot order.
std::vector<std::int32_t> PlugStationModuleCounters(const std::shared_ptr<TSimulatedUsbDevice>& ADevice,
                                                    TStation& AStation);

} // namespace velmora::platform::station
