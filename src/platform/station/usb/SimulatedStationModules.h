// The amplifier modules of the station's first measuring device, with the memory chips on their
// inputs: slot 0 an accelerometer amplifier (type 1) whose input holds a DS2431 with the TEDS of
// an accelerometer (manufacturer 106, model 25 A1, serial 240315, standard template 25 with a
// sensitivity of 0.0102 V/(m/s2) and the calibration date 15.03.2024), slot 1 a low-voltage
// amplifier (type 6) whose input holds a DS2431 with the TEDS of a charge calibration adapter
// (maker's template 9: serial "CA-0001", 1 nF, certificate "CC-7", calibrated 15.03.2024 for 365
// days, model number 2). The images are page 0 of each chip as the program writes it (checksum
// byte, then the image's bytes); the other pages stay erased. Both modules leave the factory
// with a programmed EEPROM that was never adjusted (dated 15.03.2024).
// A station input that follows a module measures through the module's hidden errors (fixed by its
// serial number) and the corrections the module's own EEPROM holds.
#pragma once

#include "platform/station/StationChannel.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace velmora::platform::station {

class TSimulatedAmplBus;
class TStation;

// What the calibration values of a module's EEPROM make of its input's readings.
struct TStationModuleCorrections {
    // The module measures on a main and a second converter path.
    bool TwoPaths = false;
    // By range and path (true: the second); a range without an entry reads uncorrected. A
    // two-channel module's first input.
    std::map<std::pair<std::int32_t, bool>, TStationCoefficients> Coefficients;
    // By range: a two-channel module's second input (one path).
    std::map<std::int32_t, TStationCoefficients> SecondChannel;
    // What the module drives its excitation output through, by excitation type ("UNIPOLAR",
    // "BIPOLAR"); a type without an entry is driven as set.
    std::map<QString, TStationCoefficients> Excitation;
    // The same of a two-channel module's second input.
    std::map<QString, TStationCoefficients> SecondChannelExcitation;
    // What the module multiplies its corrected readings by at its converter's fast sample rates.
    double FastRateGain = 1;
    // By analog output (an output module's): its slow pair and, above FastAboveRate, its fast
    // pair; the output puts out Gain x (value - Offset), the offset in volts.
    std::vector<TStationCoefficients> Outputs;
};
// Reads them from the module's type and EEPROM image; the device layer knows the layout, so the
// program installs the reader.
using TStationModuleMemoryReader =
    std::function<TStationModuleCorrections(std::uint8_t AModuleType, const std::array<std::uint8_t, 256>& AEeprom)>;

// The hidden error of a module's input in range ARange on one path, fixed by its serial number:
// the raw paths read 10 to 16 % low (the modules' adjustment expects factors of 1.0 to 1.3) and
// carry an offset within +-0.5 mV, different in every range and path.
struct TStationModuleRangeError {
    double GainError = 0; // relative
    double Offset = 0;    // V
};
TStationModuleRangeError StationModuleRangeError(std::uint32_t ASerial, std::int32_t ARange, bool ASecondPath);
// The same for a module of type AModuleType, whose raw main path may read lower by design (the
// microphone module's ranges share range 0's error of each path): the IEPE module's 10 V range
// near 1 / 1.35, the voltage module's 50 V range near 1 / 2.35 and both ranges of the
// high-voltage module near 1 / 1.42 (the factors their adjustments expect), the high-speed IEPE
// module's every range near -1 / 1.1 and the high-speed high-voltage and charge modules' near
// -1 / 1.05, the multi-function bridge module's main path near -1 / 1.3 and its second near
// -1 / 1.5 (its second kind's near -1 / 1.35 and -1 / 1.55, its third kind's and, by AHWVersion,
// the second kind's later hardware's both near -1 / 1.15), within +-3 % fixed by the serial
// number; the two-path low-voltage module's main path near 1 / 1.16 and its second near -1 / 1.16
// on each of its four ranges, within +-1 %.
TStationModuleRangeError StationModuleRangeError(std::uint32_t ASerial, std::int32_t ARange, bool ASecondPath,
                                                 std::uint8_t AModuleType, std::uint32_t AHWVersion = 0);

// From now on the rack's inputs from AFirstInput on (StationModuleInputs: slot s's input, a
// two-channel module's second input right after its first) follow the module of their slot in
// ABus whenever it is plugged or changes what it keeps: the range list it reports (as FollowStationAmplifierRanges), its hidden
// errors for every range and path, of its IEPE source and (the high-speed modules) of its filter
// corners (within 2 %), the corrections AReader finds in its EEPROM (applied unless
// the application runs uncalibrated) and its CMR trims (command 234 volatile, 236 permanent,
// trim index 0; each channel of a two-channel module its own sub-channel's). Slots without an
// input are left out. StopFollowingStationAmplifierModules
// ends it; call it before the station or the bus goes.
void FollowStationAmplifierModules(TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput,
                                   TStationModuleMemoryReader AReader);
void StopFollowingStationAmplifierModules(TSimulatedAmplBus& ABus);

// Plugs the modules of ATypes into the bus, slot by slot (an amplifier type or the number of a
// variant by slot, 0 or a type the station does not model: an empty slot), each factory-fresh with its own serial number. The
// station models the IEPE module (type 1, serial 00C45B11, 10 V and 0.5 V, the accelerometer's
// chip on its input), the voltage module (type 6, 00C45B12, 50 V and 5 V, the charge calibration
// adapter's chip), the high-voltage module (type 3, 00C45BC1, PCB version 0: 1000 V and, by the
// gain 20 of its range table, 50 V; SimulatedStationHighVoltage.h), the two-path low-voltage
// module (type 18, 00C45BD1, its BNC variant without sensor supply: 200, 10, 1 and 0.1 V and, by
// the gain 20, a twentieth of each on its second path; SimulatedStationHighVoltage.h) and the
// high-speed voltage
// module (type 17, 00C45B21: its BNC variant without sensor supply, PCB version 2, eleven ranges
// from 100 V to 0.05 V), the high-speed high-voltage
// module (type 15, 00C45B23, PCB version 2, seven ranges from 1600 V to 20 V) and the high-speed
// IEPE module (type 10, 00C45B22, 10, 5, 1 and 0.2 V, the accelerometer's chip), the
// analog-output module (type 7, 00C45B31, hardware major version 2: eight outputs) and the
// single-output module (type 40, 00C45B32), whose station outputs PlugStationModuleOutputs adds,
// the strain-gauge module (type 4, 00C45B41, 50, 10, 1 and 0.1 V on two paths, its two shunts
// in its EEPROM's shunt block; SimulatedStationStrainGauge.h), the high-density voltage module
// (type 13, 00C45B51, two channels of 100, 10, 1 and 0.1 V; SimulatedStationHighDensity.h), the
// universal module (type 42, 00C45B42, 100, 10, 1 and 0.1 V on two paths;
// SimulatedStationUniversal.h), the charge module (type 12, 00C45B61, firmware 2.1: 10 and
// 0.5 V, its charge filters in its memory; SimulatedStationCharge.h), the high-speed charge
// module (type 19, 00C45B71, firmware 2.1: 10 V to 0.1 V on one path), the high-density IEPE
// module (type 20, 00C45B81, two channels of 10, 5, 1 and 0.2 V; SimulatedStationHighDensity.h),
// the high-density bridge module (type 9, 00C45BA1, two channels of 10, 1, 0.1 and 0.01 V,
// its one shunt in its EEPROM's shunt block; SimulatedStationStrainGauge.h) and its variants
// (StationHighDensityStrainGaugeV1Option: 00C45BA2, hardware major version 1;
// StationHighDensityStrainGaugeShuntlessOption: 00C45BA3, front version 7, no shunt), the high-speed
// bridge module (type 14, 00C45BB1, PCB version 2: eleven ranges from 50 V to 0.02 V, its two
// shunts in its EEPROM's shunt block; SimulatedStationStrainGauge.h), the multi-function bridge
// module (type 2, 00C45BE1, 10, 1, 0.1 and 0.05 V on two paths, its one shunt in its EEPROM's
// shunt block; SimulatedStationStrainGauge.h), its second and third kinds (types 8 and 21,
// 00C45BF1 and 00C45C01, 10, 1, 0.1 and 0.01 V on two paths; SimulatedStationStrainGauge.h), the
// second kind's later hardware (StationStrainGaugeMulti2LaterOption: 00C45BF2, hardware version
// 2.2.0.0), the third kind's variant with its single-line counter
// (StationStrainGaugeMulti3CounterOption: 00C45C02, front version 4) and the microphone module (type 38, 00C45B91,
// 10 V and 0.5 V on two paths; SimulatedStationMicrophone.h).
// By default both modules of
// the station's first rack with their chips (slots 0 and 1).
void PlugStationAmplifierModules(TSimulatedAmplBus& ABus, const std::vector<std::uint8_t>& ATypes = {1, 6});

// The filters of the station's rack modules by module type: both converters' anti-alias filter
// (third order, -3 dB at 63 kHz: about -1 dB at 50 kHz and -11 dB at 95 kHz, the modules'
// "LP 100kHz"), the voltage and high-voltage modules' second-order 5 kHz low-pass (filter index
// 1, the two-path low-voltage module's too) and the IEPE and two-path low-voltage modules' 1 Hz
// high-pass (filter index 1); the high-speed modules' first-order roll-off at
// 1.4 MHz, their third-order low-pass (filter index 1: 100 kHz, the IEPE module's 109 kHz) and
// 1 Hz high-pass (index 1).
// Other types keep AModel's.
void StationModuleFilters(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The IEPE source of the IEPE modules (types 1 and 10): measurement mode 1 feeds the input with 4 mA
// (excitation index 0) or 8 mA (index 1), rising to 24 V into an open input, which is how the
// module tells an open, present or shorted sensor apart. Other types keep AModel's.
void StationModuleIEPESource(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The hidden errors of a module's IEPE source, fixed by its serial number: its current within
// 0.2 % to 3 % and its open-input voltage within 0.1 % to 1 %, of either sign.
void StationModuleIEPEErrors(std::uint32_t ASerial, TStationChannelErrors& AErrors);

// The station's inputs follow the amplifiers on ABus: input AFirstInput + s takes the range list
// the module in slot s reports (full scales of 0.1 V a unit), so that a reading clips at the
// range the application set on that module; inputs of empty slots and modules without a range
// list keep theirs.
void FollowStationAmplifierRanges(const TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput = 0);

// Page 0 of the chip on slot 0's input and of the chip on slot 1's input.
QByteArray StationSensorTedsPage();
QByteArray StationAdapterTedsPage();

} // namespace velmora::platform::station
