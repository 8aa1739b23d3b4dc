// The strain-gauge (bridge) amplifiers the station's first rack can hold in a slot (type 4, front
// version 0: the plain module with input-type selection; type 9, the two-channel high-density
// bridge module; type 14, the high-speed bridge module; types 2, 8 and 21, the multi-function
// bridge module and its two later kinds in their variants without analog output, the third kind
// also with its single-line counter):
// what their inputs offer beyond the voltage ranges, what their EEPROMs leave the factory with and
// the hidden errors of their excitation outputs (and offset DAC), fixed by the serial number.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>

namespace velmora::platform::station {

struct TSimAmplEepromRecord;

// The amplifier type of the module.
constexpr std::uint8_t StationStrainGaugeModuleType = 4;
// The amplifier type of the high-density bridge module: two channels of 10, 1, 0.1 and 0.01 V,
// each with a bridge input, an excitation voltage output and one internal shunt of its own.
constexpr std::uint8_t StationHighDensityStrainGaugeType = 9;
// The amplifier type of the high-speed bridge module: one converter path read at up to 1 MS/s,
// eleven ranges from 50 V to 0.02 V (50, 20, 10, 5, 2, 1, 0.4, 0.2, 0.1, 0.04, 0.02 V).
constexpr std::uint8_t StationHighSpeedStrainGaugeType = 14;
// The amplifier type of the multi-function bridge module: 10, 1, 0.1 and 0.05 V on a main path
// and a twentieth of each on its second, a bridge input, an excitation voltage output that limits
// the current it drives into a short and one internal shunt.
constexpr std::uint8_t StationStrainGaugeMultiType = 2;
// The amplifier types of its later kinds: 10, 1, 0.1 and 0.01 V on the main path and a twentieth
// of each on the second, the bridge input, the voltage output with its current limit and the
// shunt of the first kind.
constexpr std::uint8_t StationStrainGaugeMulti2Type = 8;
constexpr std::uint8_t StationStrainGaugeMulti3Type = 21;

// The numbers UsbRackModules names the bridge modules' variants by (a variant's module reports
// the amplifier type of its line and differs in its hardware version): the high-density bridge
// module's first hardware (major version 1: its calibration version 1) and its variant without
// internal shunt (front version 7: sub-module 32); the multi-function bridge module's second kind
// in its later hardware (major version 2: calibration version 2).
constexpr std::uint8_t StationHighDensityStrainGaugeV1Option = 0x89;
constexpr std::uint8_t StationHighDensityStrainGaugeShuntlessOption = 0xC9;
constexpr std::uint8_t StationStrainGaugeMulti2LaterOption = 0x88;
// The multi-function bridge module's third kind with its single-line counter (front version 4:
// sub-module 11, "-L2B10f").
constexpr std::uint8_t StationStrainGaugeMulti3CounterOption = 0x95;

// The amplifier type of the module an entry of UsbRackModules puts in its slot: a variant's type,
// else the entry itself.
constexpr std::uint8_t StationUsbRackModuleType(std::uint8_t AOption)
{
    switch (AOption) {
    case StationHighDensityStrainGaugeV1Option:
    case StationHighDensityStrainGaugeShuntlessOption: return StationHighDensityStrainGaugeType;
    case StationStrainGaugeMulti2LaterOption: return StationStrainGaugeMulti2Type;
    case StationStrainGaugeMulti3CounterOption: return StationStrainGaugeMulti3Type;
    default: return AOption;
    }
}

// What the bridge modules' variants are by a module's type and hardware version (major, PCB,
// assembly and front version from the top byte down).
constexpr bool StationHighDensityStrainGaugeFirstHardware(std::uint8_t AModuleType, std::uint32_t AHWVersion)
{
    return AModuleType == StationHighDensityStrainGaugeType && (AHWVersion >> 24) == 1;
}
constexpr bool StationHighDensityStrainGaugeShuntless(std::uint8_t AModuleType, std::uint32_t AHWVersion)
{
    return AModuleType == StationHighDensityStrainGaugeType && (AHWVersion & 0xFF) == 7;
}
// The multi-function bridge module's second kind from hardware major version 2 on (also once the
// program has raised its major version to 3 before an adjustment).
constexpr bool StationStrainGaugeMulti2LaterHardware(std::uint8_t AModuleType, std::uint32_t AHWVersion)
{
    return AModuleType == StationStrainGaugeMulti2Type && (AHWVersion >> 24) >= 2;
}

// The counters a module of type AModuleType and hardware version AHWVersion brings: the
// multi-function bridge module's third kind one in front version 4 (its single-line counter),
// every other module the station models none.
constexpr std::int32_t StationModuleCounterCount(std::uint8_t AModuleType, std::uint32_t AHWVersion)
{
    return AModuleType == StationStrainGaugeMulti3Type && (AHWVersion & 0xFF) == 4 ? 1 : 0;
}

// Whether the type is one of the multi-function bridge module's kinds (2, 8 or 21).
constexpr bool StationStrainGaugeMultiKind(std::uint8_t AModuleType)
{
    return AModuleType == StationStrainGaugeMultiType || AModuleType == StationStrainGaugeMulti2Type
           || AModuleType == StationStrainGaugeMulti3Type;
}

// Its two internal shunts (ohm), in the order its EEPROM's shunt block lists them.
constexpr float StationStrainGaugeShunts[2] = {59880.0F, 175000.0F};

// The high-density bridge module's one internal shunt (ohm); the multi-function bridge module's
// is the same.
constexpr float StationHighDensityStrainGaugeShunt = 100000.0F;

// The current the multi-function bridge module's excitation voltage output drives into a short
// (mA), whatever voltage is set; its later kinds' limit.
constexpr double StationStrainGaugeMultiCurrentLimit = 42;
constexpr double StationStrainGaugeMulti2CurrentLimit = 46;

// The excitation-current ranges: range 0 up to 50 mA, range 1 up to 10 mA.
constexpr double StationStrainGaugeCurrentRanges[2] = {50, 10};

// What the module's input offers, for a module of type AModuleType (other types keep AModel's):
// the converters' third-order anti-alias filter 3 dB down at 63 kHz ("LP 100kHz": 1 dB down at
// 50 kHz and 11 dB at 95 kHz, as its plan expects of the 10 V range), the 50 V range's attenuator
// a further first-order roll-off at 117 kHz (1.7 and 13.2 dB, its plan 1.2 and 13.2), "LP 5kHz" a
// second-order low-pass (filter index 1) and no high-pass (the module has no input coupling); voltage (mode 0) and bridge (mode 1) measurement, the bridge read as the ratio of the
// converter's volts to the excitation it drives; its two internal shunts across the arm facing
// the measured one; its excitation current in two ranges.
// The high-density bridge module (type 9) on each channel: the same bridge measurement with its
// one shunt of 100 kOhm across the arm facing the measured one and no excitation current (its
// converter and filters are the high-density voltage module's, SimulatedStationHighDensity.h);
// a front-end noise of 10 nV per square root of Hz on top of the converter's, which sets its
// 0.01 V range's noise floor (near 70 dB at 100 kS/s, where its plan expects 66 dB).
// The high-speed bridge module (type 14): the strain-gauge module's bridge parts (both shunts,
// both current ranges) behind the high-speed converter (StationModuleFilters), whose 5 V and
// 0.2 V ranges' gain stages roll off further (first order at 2.2 and 1.4 MHz: 0.7 and 1.0 dB in
// all at 490 kHz, as its plan expects); each shunt across either arm of the measured half; its
// bridge offset DAC (offset binary, 32768 codes to the range's full scale); a front-end noise of 15 nV per square root of Hz, which
// sets its small ranges' noise floors (the 0.1 V range near 76 dB at 1 MS/s, where its plan
// expects 65 dB, and 81 dB with "LP 100kHz", where it expects 80 dB).
// The multi-function bridge module (type 2): the strain-gauge module's converters, filters and
// bridge measurement, its 10 V range's input network rolling off at 108 kHz too (first order:
// "LP 100kHz" 1.8 dB down at 50 kHz and 13.6 dB at 95 kHz in all, where its plan expects 1.5
// and 14 dB), one shunt of 100 kOhm across the arm facing the measured one and no excitation
// current source: its voltage output into a short drives StationStrainGaugeMultiCurrentLimit.
// Its later kinds the same, with StationStrainGaugeMulti2CurrentLimit into a short: type 8's
// 10 V range's input network rolls off at 100 kHz ("LP 100kHz" 1.9 dB down at 50 kHz and 13.9 dB
// at 95 kHz in all, where the plan of its calibration version 1 expects 1.5 and 14.5 dB); type
// 21 measures through the high-density modules' fourth-order anti-alias filter, 3 dB down at
// 70 kHz, without that network ("LP 100kHz" 0.3 and 11 dB, where its plan expects 0.5 and 11),
// and its shunt goes across either arm of the measured half.
// The variants, by AHWVersion: the high-density bridge module's first hardware with its 10 V
// range's input network rolling off at 89 kHz, its shuntless variant without a shunt; the second
// kind's later hardware measures through the third kind's anti-alias filter without the input
// network ("LP 100kHz" 0.3 and 11 dB, where the plan of its calibration version 2 expects 0.5
// and 11 dB), and its shunt goes across either arm of the measured half, as the third kind's.
void StationStrainGaugeModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel, std::uint32_t AHWVersion = 0);

// The factory's shunt block of the module's EEPROM (two shunts of 59.88 and 175 kOhm; the
// high-density and multi-function bridge modules' (every kind's) one of 100 kOhm; the high-speed
// bridge module's the two of the strain-gauge module; by AHWVersion, none for the high-density
// bridge module's shuntless variant).
void StationStrainGaugeRecord(std::uint8_t AModuleType, TSimAmplEepromRecord& ARecord, std::uint32_t AHWVersion = 0);

// The hidden errors of its excitation output, fixed by ASerial: the voltage (set in V, whatever
// the excitation type) off by a gain error of 0.2 % to 0.6 % and an offset of 2 to 8 mV, the
// current (set in mA, both ranges) by 0.2 % to 0.6 % and 2 to 8 uA, each of either sign. The
// high-density bridge module's voltage outputs err alike, each channel by the serial number its
// caller draws that channel's errors with; the high-speed bridge module's voltage and current
// outputs as the strain-gauge module's, and the step of its offset DAC by 0.5 % to 2 %. The
// multi-function bridge module's voltage output (of every kind) errs as the strain-gauge
// module's, and the current it limits to by 1 % to 3 %.
void StationStrainGaugeErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel);

// The parts other bridge-capable modules share with it, whatever their type: the bridge
// measurement (mode 1, read as the converter's volts over the excitation), the two internal
// shunts across the arm facing the measured one, the excitation current's two ranges (the
// ranges' highest currents in mA), the shunt block of the EEPROM and the excitation errors above.
void StationStrainGaugeBridgeParts(TStationAmplifierModel& AModel, double ARange0Milliamps = StationStrainGaugeCurrentRanges[0]);
void StationStrainGaugeShuntRecord(TSimAmplEepromRecord& ARecord);
void StationStrainGaugeExcitationErrors(std::uint32_t ASerial, TStationChannel& AChannel);

} // namespace velmora::platform::station
