// The default station's EtherCAT rack: one wired adapter of the station with a chain behind it, a
// gate heading a universal module and a banana-socket voltage module (or the rack modules the
// options name: an 8-channel voltage, a 4-channel high-voltage, an 8-channel IEPE module, an
// analog-output module, a 4-channel counter module, the first family's single-channel strain-gauge,
// voltage, high-voltage and analog-output modules, its single-port CAN and CAN-FD modules, its
// single-channel and 4-channel counter modules, its 8-channel thermocouple, IEPE and low-current
// modules, the fast and isolated thermocouple modules of both families, an 8-channel bridge module of either generation, a 4-channel CFB module, a 16-channel
// voltage module, an 8-channel voltage module with its excitation option and an 8-channel
// low-current module can sit there too), and after them the first module family's 8-channel
// voltage module.
// Each module carries what the program reads of it: identity, versions, serial number and dates,
// its channel count in the information EEPROM and its coefficient objects (gains 1, offsets 0 as
// the factory leaves them). The rack modules' channels are station inputs on the test board's
// channels, listed by the DAQ application under the modules' serial numbers
// (SimulatedRackInputs.h); so are the voltage module's eight inputs, which have the hidden errors
// of its serial number (one pair per channel, as its coefficients are) and read through the
// coefficients it holds. With a memory folder every module keeps what was written into it from one
// run to the next.
#include "platform/station/DefaultStation.h"

#include "platform/network/NetworkAdapters.h"
#include "platform/station/Station.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/ethercat/SimulatedCanFdModule.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "platform/station/ethercat/SimulatedMemsModule.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/ethercat/SimulatedSyncJunction.h"
#include "platform/station/ethercat/SimulatedRtdModule.h"
#include "platform/station/ethercat/SimulatedStrainGaugeModule.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

namespace {

constexpr std::uint32_t StationEthercatVendorId = 0x00000A5Bu;

template <typename T>
QByteArray StationLittle(T AValue)
{
    QByteArray bytes(static_cast<int>(sizeof(T)), '\0');
    std::memcpy(bytes.data(), &AValue, sizeof(T)); // the station runs little-endian
    return bytes;
}

struct TStationEthercatModule {
    std::uint32_t DeviceId;
    const char* Name;
    std::uint64_t Serial;
    std::uint16_t Channels;
    const char* HWVersion;
    // Sub-module 0's hardware version (0x9000:2, the first dotted part in the top byte); 0: none.
    std::uint32_t SubModuleHW = 0;
    // The sub type its information EEPROM holds (word 0x202), which tells modules of one device id
    // apart.
    std::uint16_t SubType = 0;
    // The firmware it reports (0x100A); the first family's 8-channel modules report their sub type
    // from firmware 3.14 on.
    const char* Firmware = "1.30";
    // The device interface it reports (0x8000:1), which tells variants of one device id apart;
    // 0: it reports none.
    std::uint16_t DeviceInterface = 0;
};

// The gate (device 250, sub type 0, distributed clocks, firmware 1.30, system serial number), a
// sync junction whose connectors hang on the test board's sync cable.
constexpr TStationEthercatModule StationEthercatGate = {250, "PELMIRr-GATE", 0x0FA0000101ULL, 0, "1.0.0.1"};
constexpr std::uint64_t StationRackSystemSerial = 0x0FA0000100ULL;
// The gate's clock runs 30 ppm off the distributed clock's reference (flywheel steps of 1/8e7 s a
// second) until an adjustment stores what it measures; it locks at once.
constexpr std::int16_t StationGateFlywheel = 2400;

// The modules the rack can hold behind its gate (front version 1, hardware major version 1), the
// voltage ranges of their inputs by range index (V), their internal shunts and the divider their
// converters see an input through. The 8-channel voltage module reads an input of x as some
// -x / 1.7 until its gains undo it (they lie near -1.7).
struct TStationRackModuleKind {
    TStationEthercatModule Module;
    std::array<double, 4> Ranges;
    int RangeCount;
    int Shunts;
    double Scale;
    // The converters' white noise per unit of the range's full scale and square root of Hz (each
    // channel's own within some -20 % and +10 % of it); 0: none.
    double RangeNoiseDensity = 0;
    // The converters' anti-alias filter: a Butterworth of this order with its -3 dB corner (Hz);
    // 0: none. And the corner of high-pass filter 1 (Hz; 0: the station's default corners).
    std::int32_t AntiAliasOrder = 0;
    double AntiAliasCorner = 0;
    double HighPassCorner = 0;
    // Each channel drives unipolar and bipolar excitation voltages, off by hidden errors of its
    // own (StationRackExcitationErrors); its common-mode trim (index = channel) rejects best at a
    // setting of its own (StationRackCmrOptimum).
    bool Excitation = false;
    // The corner of high-pass filter 1 on the ranges whose input network moves it, by range index
    // (0: HighPassCorner).
    std::array<double, 4> RangeHighPassCorners{};
    // The bridge inputs' internal shunt (ohm, nominal; 0: no bridge inputs), with the module's own
    // quarter-bridge completions (WireStationRackBridges).
    double BridgeShuntOhm = 0;
    // An anti-alias filter that follows the rate: its corner at this share of the rate (in place
    // of AntiAliasCorner; 0: a fixed corner).
    double AntiAliasCornerPerRate = 0;
    // The corner of high-pass filter 2 (Hz; 0: none of its own).
    double SecondHighPassCorner = 0;
    // The measurement mode in which each channel supplies an IEPE sensor (0: none) with the
    // currents (mA) of IEPECurrents by IEPE index 0, 1, ... (up to the first 0), or with the
    // excitation current set in mA.
    std::int32_t IEPEMode = 0;
    std::array<double, 3> IEPECurrents{2, 4, 6};
    // The dividers the converters see an input through by path, the voltage ranges' and then the
    // internal shunt's current ranges' (PathCount of them; 0: Scale for the voltage ranges and
    // none for the shunt's), and the measurement mode of the shunt's current.
    std::array<double, 6> PathScales{};
    int PathCount = 0;
    std::int32_t CurrentMode = RackCurrentMeasurementMode;
    // Each channel has an excitation-current source of one range up to this current (mA; 0: none)
    // with a hidden error of its own (StationRackExcitationCurrentError).
    double ExcitationCurrentRange = 0;
    // The bridge shunts are trimmed to their nominal value (no hidden error), and each channel
    // keeps that value (ohm, uint32) at this sub-index of its channel object, where the strain-gauge
    // modules' master reads it (0: the universal modules' shunt command).
    bool ShuntTrimmed = false;
    std::uint8_t ShuntValueSub = 0;
    // The measurement mode in which each channel reads its own unipolar excitation output (0:
    // none): through a hidden gain and offset of its own, corrected by the excitation pair the
    // module keeps (SimulatedModuleCoefficients.h). The output itself is driven as set, off by
    // the channel's hidden unipolar error, which no pair of the module corrects.
    std::int32_t ExcitationSenseMode = 0;
    // The bridge inputs complete a quarter bridge themselves, the gauge behind a lead
    // (WireStationRackBridges); false: the board's completion does.
    bool QuarterCompletions = true;
    // The number the options name the kind by (0: its device id): a later generation that shares
    // its device id with the first.
    std::uint32_t Option = 0;
    // Each channel senses the excitation current it drives over four wires (mA), through a
    // hidden gain and offset of its own (StationRackExcitationCurrentSenseError), corrected by the
    // current-sense pair the module keeps (SimulatedModuleCoefficients.h); the resistance it
    // reports is the excitation over that current.
    bool ExcitationCurrentSense = false;
    // Each channel reads the sense lines of its bridge connector in this measurement mode (0:
    // none) on the sense ranges (V) by range index, each through a hidden gain and offset of its
    // own (StationRackInputErrors of range 8 + the index) and the sense pair the module keeps for
    // it; the module's first channel switches the sense lines of all its channels. Its one
    // excitation output (DC, also when set without a type) errs by the channel's hidden unipolar
    // error, which no pair corrects.
    std::int32_t SenseLinesMode = 0;
    std::array<double, 4> SenseRanges{};
    // The width of the samples the module sends (bits): 24, three bytes a sample, or 32, its
    // converter's code in the upper three of four bytes.
    int SampleBits = 24;
    // Each channel supplies its sensor with a unipolar excitation output, off by the channel's
    // hidden unipolar error and corrected by the excitation pair the module keeps, and monitors
    // it: the voltage of its sense lines through a hidden gain and offset of its own
    // (StationRackExcitationSenseError) and the pair the module keeps for it, the current as
    // ExcitationCurrentSense senses it, and the resistance as the one over the other. The module
    // lists the option as its second module (0xF010).
    bool ExcitationMonitors = false;
    // The calibrator of the bench a rack holding the module stands on, as it identifies itself
    // (the module's plans take no other); nullptr: the station's own.
    const char* CalibratorModel = nullptr;
    // Every channel is a current input: whatever its measurement mode, it reads the current the
    // board drives through it (mA) across its shunt, its ranges (the full scales its converter
    // spans, mA) being the shunt's paths, with the range errors and the pairs the module keeps
    // for them.
    bool CurrentInputs = false;
    // The converters run in their fast mode above this rate (S/s), read through the fast gain the
    // module keeps beside its gain (0: no fast mode).
    double FastRateAbove = 0;
    // White noise of each sample whatever the rate, in the reading's unit (the front end's, beside
    // the converters' RangeNoiseDensity); 0: none.
    double SampleNoise = 0;
    // The nominal sensor supplies of a counter module's channels (V; 0: the rack's counter
    // module's 5.1 V and 12.1 V).
    std::array<double, 2> CounterSupplies{};
    // The bench's cables reach half of the module's inputs at a time, its even channels or its
    // odd ones as the operator plugs them (PlugEthercatRackCables); it comes with them on its even
    // channels. An input without its cable is open: no signal, no load and no TEDS chip on it,
    // and the board's meter does not reach its source.
    bool HalfCabled = false;
    // Its converters' gain differs in the low-rate bands its layout keeps corrections for, by a
    // hidden error per channel and band (StationRackLowRateBandErrors), the same on every range.
    bool LowRateBandErrors = false;
};
// The universal and LV-BAN modules' converters pass 15625 Hz within 0.3 dB and are 3 dB down at
// 17480 Hz (a twelfth-order response); their high-pass filter 1 is at 0.15 Hz, but on the LV-BAN
// module's 100 V range (behind its input divider) at 0.015 Hz.
constexpr TStationRackModuleKind StationRackModuleKinds[] = {
    {.Module = {231, "PELMIRr-4xUNI", 0x0E70000102ULL, 4, "1.0.0.1"}, .Ranges = {100, 10, 1, 0.1}, .RangeCount = 4,
     .Shunts = 1, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 12, .AntiAliasCorner = 17480,
     .HighPassCorner = 0.15, .Excitation = true, .BridgeShuntOhm = 100000, .IEPEMode = 2},
    {{226, "PELMIRr-4xLV-BAN", 0x0E20000103ULL, 4, "1.0.0.1"}, {100, 10, 1, 0.1}, 4, 0, 1.0, 1.0e-8, 12, 17480, 0.15,
     false, {0.015}},
    // The 8-channel voltage module's converters: 3e-8 of their full scale per square root of Hz
    // (some 110 dB below it at 10000 S/s, 120 dB at 1000 S/s), an anti-alias response 2.5 dB
    // down at 9800 Hz and flat to 5000 Hz at the 20000 S/s its filter is read at (a fourth order
    // with its corner at 10120 Hz), and a gain of their own in the two low-rate bands.
    {.Module = {249, "PELMIRr-8xLV", 0x0E90000105ULL, 8, "1.0.0.1"}, .Ranges = {100, 10}, .RangeCount = 2, .Shunts = 0,
     .Scale = -1.0 / 1.7, .RangeNoiseDensity = 3.0e-8, .AntiAliasOrder = 4, .AntiAliasCorner = 10120,
     .LowRateBandErrors = true},
    // The high-voltage module's converters: 1.5e-8 of their full scale per square root of Hz (some
    // 116 dB below it at 10000 S/s), and an anti-alias filter that follows the rate, 3 dB down at
    // 0.433 of it (17320 Hz at 40000 S/s, 4330 Hz at 10000 S/s; a sixth order).
    {{240, "PELMIRr-4xHV", 0x0E80000106ULL, 4, "1.0.0.1"}, {2000, 1000, 400, 200}, 4, 0, 1.0, 1.5e-8, 6, 0, 0, false,
     {}, 0, 0.433},
    // The IEPE module's converters: 1e-8 of their full scale per square root of Hz (some 120 dB
    // below it at 10000 S/s), an anti-alias filter that follows the rate as the high-voltage
    // module's, high-pass filters 1 and 2 at 0.1 Hz and 1 Hz, and an IEPE supply on each input in
    // measurement mode 1.
    {{241, "PELMIRr-8xACC", 0x0E60000107ULL, 8, "1.0.0.1"}, {10, 5, 1, 0.2}, 4, 0, 1.0, 1.0e-8, 6, 0, 0.1, false,
     {}, 0, 0.433, 1.0, 1},
    // outputs only: sixteen of ±10 V
    {{247, "PELMIRr-16xAO", 0x0EA0000108ULL, 16, "1.0.0.1"}, {10}, 1, 0, 1.0},
    // counter inputs only: four on the board's counter lines, each with its two sensor supplies
    {{246, "PELMIRr-4xCNT", 0x0EB0000110ULL, 4, "1.0.0.1"}, {}, 0, 0, 1.0},
    // CAN-FD ports only: four, each with its two sensor supplies (SimulatedCanFdModule.h)
    {{StationCanFdDeviceId, "PELMIRr-4xCAN-FD", 0x0EF0000236ULL, 4, "1.0.0.1"}, {}, 0, 0, 1.0},
    // The first family's single-channel analog output (one of ±10 V, as the 16-channel module's
    // are), its single-port CAN and CAN-FD modules (each port on the board's CAN connector,
    // SimulatedCanFdModule.h) and its single-channel and 4-channel counter modules (on the
    // board's counter lines as the 4-channel counter module's channels are, the single-channel
    // module's sensor supplies nominally 5.0 V and 12.0 V).
    {.Module = {StationTavrenAO1DeviceId, "TAVREN-1xAO", 0x0D80000153ULL, 1, "1.0.0.0"}, .Ranges = {10}, .RangeCount = 1,
     .Shunts = 0, .Scale = 1.0},
    {.Module = {StationTavrenCAN1DeviceId, "TAVREN-1xCAN", 0x0D80000154ULL, 1, "1.0.0.0"}, .Ranges = {}, .RangeCount = 0,
     .Shunts = 0, .Scale = 1.0},
    {.Module = {StationTavrenCANFD1DeviceId, "TAVREN-1xCAN-FD", 0x0D80000163ULL, 1, "1.0.0.0"}, .Ranges = {},
     .RangeCount = 0, .Shunts = 0, .Scale = 1.0},
    {.Module = {StationTavrenCNT1DeviceId, "TAVREN-1xCNT", 0x0D80000159ULL, 1, "1.0.0.0"}, .Ranges = {}, .RangeCount = 0,
     .Shunts = 0, .Scale = 1.0, .CounterSupplies = {StationTavrenCounterSupplyFive, StationTavrenCounterSupplyTwelve}},
    {.Module = {StationTavrenCNT4DeviceId, "TAVREN-4xCNT", 0x0D80000107ULL, 4, "1.0.0.0"}, .Ranges = {}, .RangeCount = 0,
     .Shunts = 0, .Scale = 1.0},
    // The first family's single-channel strain-gauge module: an inverting input whose gains lie
    // near -1.22, -1.69, -1.14 and -1.14 by range and near -1.21 on both current ranges of its
    // internal shunt (measurement mode 3); converter noise of 1e-8 of the full scale per square
    // root of Hz (some 120 dB below it at 10000 S/s) and an anti-alias filter that follows the
    // rate, a sixth order 3 dB down at half of it (2.5 dB down at 19600 Hz at 40000 S/s); unipolar
    // and bipolar excitation voltages and an excitation current up to 50 mA; bridge inputs with a
    // trimmed internal shunt of 100 kohm, whose value each channel keeps at sub-index 30.
    {.Module = {158, "TAVREN-1xSTG", 0x0D80000109ULL, 1, "1.0.0.0"}, .Ranges = {50, 10, 1, 0.1}, .RangeCount = 4,
     .Shunts = 2, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6, .Excitation = true,
     .BridgeShuntOhm = 100000, .AntiAliasCornerPerRate = 0.5,
     .PathScales = {-1 / 1.22, -1 / 1.69, -1 / 1.14, -1 / 1.14, -1 / 1.21, -1 / 1.21}, .PathCount = 6,
     .CurrentMode = 3, .ExcitationCurrentRange = 50, .ShuntTrimmed = true, .ShuntValueSub = 30},
    // The rack's 6-channel strain-gauge module (its standard hardware, without the 3 V range): its
    // converters see an input through 1/1.22 on its 50 V and 10 V ranges and 1/1.14 on its 1 V and
    // 0.1 V ranges, and the current its internal shunt takes in measurement mode 3 through 1/1.21
    // on both current ranges (its gains near 1.22, 1.14 and 1.21 undo them), each channel, range
    // and path with hidden errors of its own corrected by the pairs it keeps (the single-channel
    // strain-gauge module's sub-indices); converter noise of 1e-8 of the full scale per square
    // root of Hz and an anti-alias filter that follows the rate, a sixth order 3 dB down at 0.49
    // of it; unipolar and bipolar excitation voltages and an excitation current up to 50 mA on
    // every channel. Its bridges, TEDS lines and input types are not modelled.
    {.Module = {StationRackStrainGaugeDeviceId, "PELMIRr-6xSTG", 0x0EC0000252ULL, 6, "1.0.0.1"}, .Ranges = {50, 10, 1, 0.1},
     .RangeCount = 4, .Shunts = 2, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6, .Excitation = true,
     .AntiAliasCornerPerRate = 0.49, .PathScales = {1 / 1.22, 1 / 1.22, 1 / 1.14, 1 / 1.14, 1 / 1.21, 1 / 1.21},
     .PathCount = 6, .CurrentMode = 3, .ExcitationCurrentRange = 50},
    // The 8-channel bridge module: ranges of 1 V, 0.1 V and 0.02 V with converter noise of 1e-8 of
    // the full scale per square root of Hz (some 120 dB below it at 10000 S/s), an anti-alias filter
    // that follows the rate, a sixth order 3 dB down at 0.433 of it (8660 Hz at 20000 S/s, where
    // its filter test reads); bridge inputs with an internal shunt of 100 kohm (off by up to 0.5 %
    // by serial number), whose measured value each channel keeps at sub-index 30, its quarter
    // bridges completed by the board (no arm or lead of its own); each channel's unipolar
    // excitation read back in measurement mode 3.
    // Its sub-module reports hardware 1.0.0.1, before the four-wire sense of the excitation current.
    {.Module = {244, "PELMIRr-8xSTGS", 0x0EC0000244ULL, 8, "1.0.0.1", 0x01000001}, .Ranges = {1, 0.1, 0.02}, .RangeCount = 3,
     .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6, .BridgeShuntOhm = 100000,
     .AntiAliasCornerPerRate = 0.433, .ShuntValueSub = 30, .ExcitationSenseMode = 3, .QuarterCompletions = false},
    // Its second generation (sub-module hardware 1.5.0.0): the same inputs, and each channel
    // senses its excitation current over four wires.
    {.Module = {244, "PELMIRr-8xSTGSv2", 0x0EC0000245ULL, 8, "1.0.0.1", 0x01050000}, .Ranges = {1, 0.1, 0.02},
     .RangeCount = 3, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6,
     .BridgeShuntOhm = 100000, .AntiAliasCornerPerRate = 0.433, .ShuntValueSub = 30, .ExcitationSenseMode = 3,
     .QuarterCompletions = false, .Option = StationRackBridgeV2Option, .ExcitationCurrentSense = true},
    // The 4-channel CFB module: ranges of 10 V down to 0.01 V with converter noise of 1e-8 of the
    // full scale per square root of Hz and an anti-alias filter that follows the rate, a sixth
    // order 3 dB down at 0.4372 of it (2186 Hz at the 5000 S/s its filter test reads at); bridge
    // inputs without internal shunts, completed by the board; sense lines read in measurement
    // mode 3 on ranges of 1, 2, 5 and 10 V; four bytes a sample.
    {.Module = {234, "PELMIRr-4xCFB", 0x0EA0000234ULL, 4, "1.0.0.1"}, .Ranges = {10, 1, 0.1, 0.01}, .RangeCount = 4,
     .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6, .AntiAliasCornerPerRate = 0.4372,
     .SenseLinesMode = 3, .SenseRanges = {1, 2, 5, 10}, .SampleBits = 32},
    // The 16-channel voltage module (its channels on the board's eight channels twice): ranges of
    // 200 V and 10 V with converter noise of 1.5e-8 of the full scale per square root of Hz (some
    // 116 dB below it at 10000 S/s) and an anti-alias filter that follows the rate, a sixth order
    // 3 dB down at 0.433 of it (8660 Hz at the 20000 S/s its filter tests read at).
    {.Module = {248, "PELMIRr-16xLV", 0x0EE0000248ULL, 16, "1.0.0.1"}, .Ranges = {200, 10}, .RangeCount = 2,
     .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.5e-8, .AntiAliasOrder = 6, .AntiAliasCornerPerRate = 0.433},
    // The 8-channel voltage module with its excitation option: ranges of 100 V and 5 V with
    // converter noise of 2e-8 of the full scale per square root of Hz and the anti-alias filter of
    // the 16-channel one (4330 Hz at 10000 S/s); each channel's excitation output and its two
    // monitors.
    {.Module = {239, "PELMIRr-8xLVe", 0x0EE0000239ULL, 8, "1.0.0.1"}, .Ranges = {100, 5}, .RangeCount = 2,
     .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 2e-8, .AntiAliasOrder = 6, .AntiAliasCornerPerRate = 0.433,
     .ExcitationCurrentSense = true, .ExcitationMonitors = true},
    // The 8-channel low-current module (the 8-channel voltage module's device id, sub type 2 in
    // its information EEPROM): current inputs of 20 mA and 2 mA whose converters span 30 mA and
    // 3 mA and read a current x as some -x / 0.72 until its gains undo it (they lie near -0.72),
    // with converter noise of 7.5e-8 of that span per square root of Hz (some 99 dB below the
    // range's current at 10000 S/s) and the 8-channel voltage module's anti-alias filter (2.5 dB
    // down at 9800 Hz at 20000 S/s).
    {.Module = {249, "PELMIRr-8xLA", 0x0E90000249ULL, 8, "1.0.0.1", 0, 2}, .Ranges = {30, 3}, .RangeCount = 2,
     .Shunts = 0, .Scale = -1.0 / 0.72, .RangeNoiseDensity = 7.5e-8, .AntiAliasOrder = 4, .AntiAliasCorner = 10120,
     .Option = StationRackLowCurrentOption, .CurrentInputs = true},
    // The first family's 6-channel strain-gauge module: its converters see an input through
    // 1/1.22 on its 10 V and 1 V ranges and 1/1.14 on its 0.1 V and 0.01 V ranges (its gains near
    // 1.22 and 1.14 undo them), with converter noise of 1e-8 of the full scale per square root of
    // Hz and an anti-alias filter that follows the rate, a sixth order 3 dB down at 0.49 of it
    // (9800 Hz at the 20000 S/s its filter tests read at); bridge inputs completed by the board,
    // with a trimmed internal shunt of 100 kohm whose value each channel keeps at sub-index 30;
    // its filters and excitation output in SimulatedStrainGaugeModule.h.
    {.Module = {StationStrainGaugeDeviceId, "TAVREN-6xSTG", 0x0D80000112ULL, 6, "1.0.0.0"}, .Ranges = {10, 1, 0.1, 0.01},
     .RangeCount = 4, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6,
     .BridgeShuntOhm = 100000, .AntiAliasCornerPerRate = 0.49, .PathScales = {1 / 1.22, 1 / 1.22, 1 / 1.14, 1 / 1.14},
     .PathCount = 4, .ShuntTrimmed = true, .ShuntValueSub = 30, .QuarterCompletions = false},
    // The first family's three-axis MEMS module: ranges of 2.048, 4.096 and 8.192 g, its sensor
    // reading some 2 % low on each (its gains near 1.02 undo it), with white noise of 5e-6 of the
    // full scale per square root of Hz (some 10 ug per square root of Hz on its 2 g range); its
    // axes read the gravity the module lies in (SimulatedMemsModule.h).
    {.Module = {StationMemsDeviceId, "TAVREN-3xMEMS", 0x0D80000162ULL, 3, "2.0.0.0"}, .Ranges = {2.048, 4.096, 8.192},
     .RangeCount = 3, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 5e-6,
     .PathScales = {StationMemsSensitivity, StationMemsSensitivity, StationMemsSensitivity}, .PathCount = 3},
    // The first family's IEPE modules: the 8-channel module's converters see an input through
    // 1/1.23 on its 10 V and 5 V ranges, 1/1.175 on its 1 V range and 1/1.21 on its 0.2 V range
    // (its gains near 1.23, 1.175 and 1.21 undo them), the single-channel module's through 1/1.25
    // on every range; both with converter noise of 3e-8 of the full scale per square root of Hz
    // (some 120 dB below it at 1000 S/s, 110 dB at 10000 S/s), an anti-alias filter that follows
    // the rate, a sixth order 3 dB down at half of it (2.5 dB down at 9800 Hz at the 20000 S/s
    // the 8-channel module's filter test reads at), high-pass filters 1 and 2 at 0.1 Hz and 1 Hz,
    // and an IEPE supply on each input in measurement mode 1 of 4 mA and 8 mA by IEPE index 0
    // and 1.
    {.Module = {StationTavrenIEPEDeviceId, "TAVREN-8xACC", 0x0D80000108ULL, 8, "1.0.0.0"}, .Ranges = {10, 5, 1, 0.2},
     .RangeCount = 4, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 3.0e-8, .AntiAliasOrder = 6, .HighPassCorner = 0.1,
     .AntiAliasCornerPerRate = 0.5, .SecondHighPassCorner = 1.0, .IEPEMode = 1, .IEPECurrents = {4, 8},
     .PathScales = {1 / 1.23, 1 / 1.23, 1 / 1.175, 1 / 1.21}, .PathCount = 4},
    // The 8-channel module's hardware whose inputs are checked in two passes (1.F.4.0): the
    // one-pass hardware's model, its inputs half cabled at a time.
    {.Module = {StationTavrenIEPEDeviceId, "TAVREN-8xACC", 0x0D80001108ULL, 8, "1.F.4.0"}, .Ranges = {10, 5, 1, 0.2},
     .RangeCount = 4, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 3.0e-8, .AntiAliasOrder = 6, .HighPassCorner = 0.1,
     .AntiAliasCornerPerRate = 0.5, .SecondHighPassCorner = 1.0, .IEPEMode = 1, .IEPECurrents = {4, 8},
     .PathScales = {1 / 1.23, 1 / 1.23, 1 / 1.175, 1 / 1.21}, .PathCount = 4, .Option = StationTavrenIEPETwoPassOption,
     .HalfCabled = true},
    {.Module = {StationTavrenIEPE1DeviceId, "TAVREN-1xACC", 0x0D80000157ULL, 1, "1.0.0.0"}, .Ranges = {10, 5, 1, 0.2},
     .RangeCount = 4, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 3.0e-8, .AntiAliasOrder = 6, .HighPassCorner = 0.1,
     .AntiAliasCornerPerRate = 0.5, .SecondHighPassCorner = 1.0, .IEPEMode = 1, .IEPECurrents = {4, 8},
     .PathScales = {1 / 1.25, 1 / 1.25, 1 / 1.25, 1 / 1.25}, .PathCount = 4},
    // The first family's single-channel voltage module (its input on a BNC connector): the
    // single-channel strain-gauge module's inverting input without its bridge, shunt and
    // excitation, its gains near -1.22, -1.69, -1.14 and -1.14 by range, the same converter noise
    // and anti-alias filter (2.5 dB down at 19600 Hz at the 40000 S/s its filter test reads at).
    {.Module = {StationTavrenLV1DeviceId, "TAVREN-1xLV", 0x0D80000161ULL, 1, "1.0.0.0"}, .Ranges = {50, 10, 1, 0.1},
     .RangeCount = 4, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.0e-8, .AntiAliasOrder = 6,
     .AntiAliasCornerPerRate = 0.5, .PathScales = {-1 / 1.22, -1 / 1.69, -1 / 1.14, -1 / 1.14}, .PathCount = 4},
    // The first family's single-channel high-voltage module: one 1000 V range on the board's
    // high-voltage path, read directly (a gain near 1), with the 4-channel high-voltage module's
    // converter noise (some 116 dB below full scale at 10000 S/s) and the anti-alias filter of the
    // single-channel voltage module.
    {.Module = {StationTavrenHV1DeviceId, "TAVREN-1xHV", 0x0D80000152ULL, 1, "1.0.0.0"}, .Ranges = {1000},
     .RangeCount = 1, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = 1.5e-8, .AntiAliasOrder = 6,
     .AntiAliasCornerPerRate = 0.5},
    // The first family's 8-channel low-current module (the first family's 8-channel voltage
    // module's device id, sub type 1 in its information EEPROM, which its firmware 3.20 reports;
    // hardware 2.0.0.0, as the voltage module's, without a filter): every channel a current input
    // of 20 mA through its internal shunt (its converters span 25 mA), read as some x / 1.37
    // until its gains undo it (they lie near 1.37), one pair per channel kept as the voltage
    // module keeps its own (offset counts, slow and fast gain; its converters' fast mode above
    // 10000 S/s); a front-end noise of 3.2e-5 mA in every sample and converter noise of 1.08e-7
    // of the 25 mA per square root of Hz (some 109 dB below the range's current at 100 S/s, 92 dB
    // at 20000 S/s, each channel's within 1.5 dB of them), and the rack's low-current module's
    // anti-alias filter (2.5 dB down at 9800 Hz, flat to 5000 Hz).
    {.Module = {101, "TAVREN-8xLA", 0x0D80000101ULL, 8, "2.0.0.0", 0, 1, "3.20"}, .Ranges = {25}, .RangeCount = 1,
     .Shunts = 0, .Scale = 1.0 / 1.37, .RangeNoiseDensity = 1.08e-7, .AntiAliasOrder = 4, .AntiAliasCorner = 10120,
     .Option = StationTavrenLowCurrentOption, .CurrentInputs = true, .FastRateAbove = 10000, .SampleNoise = 3.2e-5},
    // The first family's 8-channel thermocouple module: its inputs on the calibrator's
    // thermocouple connector, each with its cold-junction sensor (SimulatedThermocoupleModule.h).
    {.Module = {100, "TAVREN-8xTH", 0x0D80000111ULL, 8, "1.0.0.0"}, .Ranges = {1, 0.1}, .RangeCount = 2, .Shunts = 0,
     .Scale = 1.0},
    // The first family's 8-channel RTD module: voltage, resistance and platinum-thermometer
    // readings of the board's channels (SimulatedRtdModule.h).
    {.Module = {106, "TAVREN-8xRTD", 0x0D80000106ULL, 8, "1.0.0.0"}, .Ranges = {1, 0.1}, .RangeCount = 2, .Shunts = 0,
     .Scale = 1.0},
    // The rack family's 8-channel thermocouple and RTD modules: the first family's models, their
    // converters quieter (their noise densities in SimulatedThermocoupleModule.h and
    // SimulatedRtdModule.h). The RTD module is checked with a 5502 calibrator alone.
    {.Module = {StationPelmirThermocoupleDeviceId, "PELMIRr-8xTH", 0x0ED0000253ULL, 8, "1.0.0.1"}, .Ranges = {1, 0.1},
     .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationPelmirThermocoupleNoiseDensity},
    {.Module = {StationPelmirRtdDeviceId, "PELMIRr-8xRTD", 0x0ED0000254ULL, 8, "1.0.0.1"}, .Ranges = {1, 0.1},
     .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationPelmirRtdNoiseDensity,
     .CalibratorModel = "5502E"},
    // Its variant with three resistance ranges and an alternating excitation (RTDp, device
    // interface 1), as quiet; its plans take the station's own calibrator.
    {.Module = {StationPelmirRtdDeviceId, "PELMIRr-8xRTDp", 0x0ED0001254ULL, 8, "1.0.0.1", 0, 0, "1.30", 1},
     .Ranges = {1, 0.1}, .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationPelmirRtdNoiseDensity,
     .Option = StationRackRtdpOption},
    // Both families' fast RTD modules (SimulatedRtdModule.h), their converters quieter still.
    {.Module = {StationPelmirFastRtdDeviceId, "PELMIRr-8xRTD-HS", 0x0ED0000242ULL, 8, "1.0.0.1"}, .Ranges = {1, 0.1},
     .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationFastRtdNoiseDensity},
    {.Module = {StationTavrenFastRtdDeviceId, "TAVREN-8xRTD-HS", 0x0D80000113ULL, 8, "1.0.0.0"}, .Ranges = {1, 0.1},
     .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationFastRtdNoiseDensity},
    // Both families' fast thermocouple modules and the isolated ones, type K on one 0.1 V range:
    // the first family's single-channel module and the rack's 4-channel one
    // (SimulatedThermocoupleModule.h).
    {.Module = {StationPelmirFastThermocoupleDeviceId, "PELMIRr-8xTH-HS", 0x0ED0000243ULL, 8, "1.0.0.1"},
     .Ranges = {1, 0.1}, .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationFastThermocoupleNoiseDensity},
    {.Module = {StationFastThermocoupleDeviceId, "TAVREN-8xTH-HS", 0x0D80000120ULL, 8, "1.0.0.0"}, .Ranges = {1, 0.1},
     .RangeCount = 2, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationFastThermocoupleNoiseDensity},
    {.Module = {StationPelmirIsolatedThermocoupleDeviceId, "PELMIRr-4xTH-HV", 0x0ED0000235ULL, 4, "1.0.0.1"},
     .Ranges = {0.1}, .RangeCount = 1, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationPelmirThermocoupleNoiseDensity},
    {.Module = {StationIsolatedThermocoupleDeviceId, "TAVREN-1xTH", 0x0D80000160ULL, 1, "1.0.0.0"}, .Ranges = {0.1},
     .RangeCount = 1, .Shunts = 0, .Scale = 1.0, .RangeNoiseDensity = StationThermocoupleNoiseDensity},
};

// The span a bridge module's converter reads its channel's excitation output at in the
// excitation-sense mode (V): its outputs go up to 10 V, past any of its input ranges.
constexpr double StationRackExcitationSenseFullScale = 10;

// The rack modules whose channels are outputs or counters (the application lists no analog
// inputs of theirs).
bool StationRackModuleDrives(std::uint32_t ADeviceId) { return ADeviceId == 247 || ADeviceId == StationTavrenAO1DeviceId; }
bool StationRackModuleCounts(std::uint32_t ADeviceId)
{
    return ADeviceId == 246 || ADeviceId == StationTavrenCNT1DeviceId || ADeviceId == StationTavrenCNT4DeviceId;
}
// The first family's single-port CAN modules, their port on the board's CAN connector.
bool StationRackModuleOnCanConnector(std::uint32_t ADeviceId)
{
    return ADeviceId == StationTavrenCAN1DeviceId || ADeviceId == StationTavrenCANFD1DeviceId;
}
// The CAN modules, whose channels are CAN ports.
bool StationRackModuleHasCanPorts(std::uint32_t ADeviceId)
{
    return ADeviceId == StationCanFdDeviceId || StationRackModuleOnCanConnector(ADeviceId);
}
// The thermocouple modules, whose model is their own (SimulatedThermocoupleModule.h).
bool StationRackModuleIsThermocouple(std::uint32_t ADeviceId)
{
    return StationThermocoupleKindOf(ADeviceId) != nullptr;
}
// The RTD modules, whose model is their own too (SimulatedRtdModule.h).
bool StationRackModuleIsRtd(std::uint32_t ADeviceId)
{
    return ADeviceId == StationRtdDeviceId || ADeviceId == StationPelmirRtdDeviceId || ADeviceId == StationPelmirFastRtdDeviceId
           || ADeviceId == StationTavrenFastRtdDeviceId;
}
bool StationRackModuleHasInputs(std::uint32_t ADeviceId)
{
    return !StationRackModuleDrives(ADeviceId) && !StationRackModuleCounts(ADeviceId) && !StationRackModuleHasCanPorts(ADeviceId);
}

// The kind the options name by AOption.
const TStationRackModuleKind* StationRackModuleKind(std::uint32_t AOption)
{
    for (const TStationRackModuleKind& kind : StationRackModuleKinds)
        if ((kind.Option != 0 ? kind.Option : kind.Module.DeviceId) == AOption)
            return &kind;
    return nullptr;
}

// The kind a slave of the rack is (by its device id and serial number).
const TStationRackModuleKind* StationRackModuleKindOf(const TSimulatedEthercatSlave& ASlave)
{
    for (const TStationRackModuleKind& kind : StationRackModuleKinds)
        if (kind.Module.DeviceId == ASlave.Identity().DeviceId
            && static_cast<std::uint32_t>(kind.Module.Serial) == ASlave.Identity().SerialNumber)
            return &kind;
    return nullptr;
}

// The converters' noise of a thermocouple or RTD module: its kind's, or the first family's
// module's (AFirstFamily) where its kind names none.
double StationThermoNoiseDensity(const TSimulatedEthercatSlave& ASlave, double AFirstFamily)
{
    const TStationRackModuleKind* kind = StationRackModuleKindOf(ASlave);
    return kind != nullptr && kind->RangeNoiseDensity > 0 ? kind->RangeNoiseDensity : AFirstFamily;
}

// After the rack, the first family's 8-channel voltage module (101, hardware major version 2, no
// filter: offsets in counts of 120 V).
constexpr TStationEthercatModule StationTavrenLV = {101, "TAVREN-8xLV", 0x0650000104ULL, 8, "2.0.0.0"};
constexpr std::uint32_t StationLVDeviceId = 101;
// The voltage module, told apart by its serial number from the first family's low-current module
// the rack can hold, which has its device id.
bool StationIsTavrenLV(const TStationEthercatModule& AModule)
{
    return AModule.DeviceId == StationLVDeviceId && AModule.Serial == StationTavrenLV.Serial;
}
// The inputs each measuring device's amplifier bus lists (its eight slots).
constexpr std::int32_t StationEthercatMeasuringDeviceInputs = 8;
// The voltage module's inputs: ranges of 100 V and 10 V (the program measures on the first).
const std::vector<double> StationLVRanges{100, 10};

// Above 10 kS/s the voltage module's converter runs in its fast mode, read through the fast gain
// its channels keep beside the gain of the slower rates.
constexpr double StationLVFastRateAbove = 10000;
// The voltage module's converter noise (V rms, the same at every rate): 98 dB below its 100 V
// range, the module's typical noise floor.
constexpr double StationLVNoise = 100.0 / 79432.8;

// The chain: the gate, the rack modules by device id in their order (ids the rack cannot hold are
// left out), then the first family's voltage module unless the options leave it out.
std::vector<TStationEthercatModule> StationEthercatChainModules(const TDefaultStationOptions& AOptions)
{
    std::vector<TStationEthercatModule> modules{StationEthercatGate};
    for (const std::uint32_t id : AOptions.EthercatRackModules)
        if (const TStationRackModuleKind* kind = StationRackModuleKind(id))
            modules.push_back(kind->Module);
    if (AOptions.EthercatVoltageModule)
        modules.push_back(StationTavrenLV);
    return modules;
}

// A module's serial number as the program names it (and the DAQ application lists it): the high
// half in hexadecimal, then the low half in eight hexadecimal digits.
QString StationRackSerialText(std::uint64_t ASerial)
{
    return QString::number(static_cast<std::uint32_t>(ASerial >> 32), 16).toUpper()
           + QString::number(static_cast<std::uint32_t>(ASerial), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// The information EEPROM's size and layout version (words 0x3E, 0x3F: 16 kbit, version 1) and its
// categories from word 0x40 as the maker writes them: the strings (the module's name), the general
// category that names the module by it, the end mark.
void WriteStationSiiCategories(TSimulatedEthercatSlave& ASlave, const QByteArray& AName)
{
    ASlave.SetSiiWord(0x3E, 15);
    ASlave.SetSiiWord(0x3F, 1);
    std::vector<std::uint8_t> strings{1, static_cast<std::uint8_t>(AName.size())};
    strings.insert(strings.end(), AName.begin(), AName.end());
    if (strings.size() % 2 != 0)
        strings.push_back(0);
    std::vector<std::uint8_t> general(32, 0);
    general[2] = 1; // order index: string 1
    general[3] = 1; // name index: string 1
    std::uint16_t word = 0x40;
    const auto category = [&ASlave, &word](std::uint16_t AType, const std::vector<std::uint8_t>& AData) {
        ASlave.SetSiiWord(word++, AType);
        ASlave.SetSiiWord(word++, static_cast<std::uint16_t>(AData.size() / 2));
        for (std::size_t i = 0; i + 1 < AData.size(); i += 2)
            ASlave.SetSiiWord(word++, static_cast<std::uint16_t>(AData[i] | (AData[i + 1] << 8)));
    };
    category(10, strings);
    category(30, general);
    ASlave.SetSiiWord(word, 0xFFFF);
}

void FillStationModule(TSimulatedEthercatSlave& ASlave, const TStationEthercatModule& AModule)
{
    ASlave.SetEntryValue(0x100A, 0, QStringLiteral("Manufacturer software version"), CoeTypeVisibleString,
                         QByteArray(AModule.Firmware));
    ASlave.SetEntryValue(0x1009, 0, QStringLiteral("Manufacturer hardware version"), CoeTypeVisibleString,
                         QByteArray(AModule.HWVersion));
    const bool gate = AModule.DeviceId == 250;
    if (gate) {
        // The gate's serial number at sub-index 8, its dates, the rack's system serial number.
        ASlave.SetEntryValue(0x8020, 8, QStringLiteral("Serial number"), CoeTypeUnsigned64,
                             StationLittle<std::uint64_t>(AModule.Serial));
        ASlave.SetEntryValue(0x8020, 5, QStringLiteral("Adjustment date"), 0x0011, StationLittle<double>(0.0));
        ASlave.SetEntryValue(0x8020, 6, QStringLiteral("Calibration date"), 0x0011, StationLittle<double>(0.0));
        ASlave.SetEntryValue(0x8000, 8, QStringLiteral("System serial number"), CoeTypeUnsigned64,
                             StationLittle<std::uint64_t>(StationRackSystemSerial));
    } else {
        // Sub-module 0 (0x9000), whose hardware version tells a module's generations apart; then
        // serial number, dates and coefficient objects 0x8040 + channel, as the generation keeps them.
        if (AModule.SubModuleHW != 0)
            ASlave.SetEntryValue(0x9000, 2, QStringLiteral("Hardware version"), CoeTypeUnsigned32,
                                 StationLittle<std::uint32_t>(AModule.SubModuleHW));
        if (AModule.DeviceInterface != 0)
            ASlave.SetEntryValue(0x8000, 1, QStringLiteral("Device interface"), CoeTypeUnsigned16,
                                 StationLittle<std::uint16_t>(AModule.DeviceInterface));
        InstallSimulatedCoefficients(ASlave, AModule.Serial, AModule.Channels);
    }
    WriteStationSiiCategories(ASlave, QByteArray(AModule.Name));
    // The information EEPROM: channel count, sub type, no device flag (the flags are active-low).
    ASlave.SetSiiWord(0x200, AModule.Channels);
    ASlave.SetSiiWord(0x202, AModule.SubType);
    ASlave.SetSiiWord(0x204, 0xFFFF);
    // The command channel's sync managers: mailbox out and in, process data out and in twice.
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("Sync manager types"), CoeTypeUnsigned8, QByteArray(1, 6));
    const char types[6] = {1, 2, 3, 4, 3, 4};
    for (std::uint8_t sub = 1; sub <= 6; ++sub)
        ASlave.SetEntryValue(0x1C00, sub, QString(), CoeTypeUnsigned8, QByteArray(1, types[sub - 1]));
    ASlave.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
}

QString StationEthercatSerialText(std::uint64_t ASerial)
{
    return QString::number(ASerial >> 32, 16).toUpper()
           + QString::number(ASerial & 0xFFFFFFFFu, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace

void TDefaultStation::LayOutEthercatRack(TSimMarokinLayout& ALayout) const
{
    if (!FOptions.EthercatRack)
        return;
    // After the single box's inputs and the eight slots of each measuring device's amplifier bus
    // (places not wired list under no device), each module's inputs under its serial number.
    const std::int32_t first =
        std::max(ALayout.AnalogInputs, FirstModuleInput() + StationEthercatMeasuringDeviceInputs * MeasuringDeviceCount());
    for (std::int32_t i = ALayout.AnalogInputs; i < first; ++i)
        ALayout.InputSerials[i] = QString();
    std::int32_t next = first;
    for (const TStationEthercatModule& module : StationEthercatChainModules(FOptions)) {
        for (int ch = 0; ch < module.Channels && StationRackModuleHasInputs(module.DeviceId); ++ch)
            ALayout.InputSerials[next++] =
                StationIsTavrenLV(module) ? StationEthercatSerialText(module.Serial) : StationRackSerialText(module.Serial);
        // Uncalibrated, a thermocouple module shows three converter channels for each input (two
        // where its cold junction has no reference resistor).
        if (StationRackModuleIsThermocouple(module.DeviceId))
            ALayout.UncalibratedChannelsPerInput[StationRackSerialText(module.Serial)] =
                StationThermocoupleKindOf(module.DeviceId)->ColdJunction == cjBridge ? 3 : 2;
        // No device before the rack has CAN ports the program counts: the CAN-FD module's ports
        // are the application's first.
        if (StationRackModuleHasCanPorts(module.DeviceId))
            ALayout.CANPorts = std::max<std::int32_t>(ALayout.CANPorts, module.Channels);
    }
    ALayout.AnalogInputs = next;
}

QString TDefaultStation::EthercatRackCalibratorModel() const
{
    if (!FOptions.EthercatRack)
        return QString();
    for (const std::uint32_t id : FOptions.EthercatRackModules)
        if (const TStationRackModuleKind* kind = StationRackModuleKind(id); kind != nullptr && kind->CalibratorModel != nullptr)
            return QString::fromLatin1(kind->CalibratorModel);
    return QString();
}

std::int32_t TDefaultStation::EthercatRackModuleCount() const
{
    return std::int32_t(StationEthercatChainModules(FOptions).size());
}

QString TDefaultStation::EthercatAdapterGuid()
{
    return QStringLiteral("{5E7A7100-0EC0-4A1B-9C2D-00000000EC01}");
}

QString TDefaultStation::EthercatLinkName()
{
    return platform::network::TSimulatedNetworkAdapters::LinkName(EthercatAdapterGuid());
}

void TDefaultStation::StartEthercatRack()
{
    if (!FOptions.EthercatRack)
        return;
    FEthercatChain = std::make_unique<TSimulatedEthercatChain>(EthercatLinkName());
    for (const TStationEthercatModule& module : StationEthercatChainModules(FOptions)) {
        TSimulatedSlaveIdentity identity;
        identity.VendorId = StationEthercatVendorId;
        identity.DeviceId = module.DeviceId;
        identity.Revision = 0x00010002;
        identity.SerialNumber = static_cast<std::uint32_t>(module.Serial);
        identity.Name = QString::fromLatin1(module.Name);
        identity.HasDC = true;
        TSimulatedEthercatSlave& slave = FEthercatChain->AddSlave(identity);
        const bool rackModule = module.Channels > 0 && !StationIsTavrenLV(module);
        // The 24-bit converters keep 40000 S/s only with sixteen samples a message (the
        // thermocouple module sends one 32-bit sample a message at its rates of up to 100 S/s).
        if (module.Channels > 0 && !StationRackModuleIsThermocouple(module.DeviceId) && !StationRackModuleIsRtd(module.DeviceId))
            WidenRackModuleMessages(slave);
        FillStationModule(slave, module);
        // The controller's quick serial number register holds the module's whole serial number, as
        // its serial number object does: a master that finds a device back on the ring reads it
        // there to tell the same module from another one.
        slave.SetRegisters(EscQuickSerialNumber, StationLittle<std::uint64_t>(module.Serial));
        if (TSimulatedSyncJunction::IsSyncJunctionDevice(module.DeviceId)) {
            const std::shared_ptr<TSimulatedSyncJunction> junction = TSimulatedSyncJunction::Install(slave);
            junction->SetLocked(true);
            junction->SetCurrentFlywheel(StationGateFlywheel);
            // Its time reference receives UTC (a receiver with a fix on the rack's antenna input);
            // its own clock counts from its power-up, far from it until the master sets it.
            junction->SetTimeReference(&TSimulatedSyncJunction::UtcNowNs);
        }
        // What the module kept from its last run replaces the factory's.
        if (FMemories)
            FMemories->KeepEthercatSlave(slave);
        // The gate's sync connectors are on the test board's sync cable.
        if (module.DeviceId == StationEthercatGate.DeviceId && FStation->SyncWire() != nullptr)
            FStation->SyncWire()->AttachGate(slave);
        if (rackModule && StationRackModuleDrives(module.DeviceId))
            StartEthercatRackOutputs(slave, StationRackSerialText(module.Serial), module.Channels);
        else if (rackModule && StationRackModuleCounts(module.DeviceId))
            StartEthercatRackCounters(slave, StationRackSerialText(module.Serial), module.Channels);
        else if (rackModule && StationRackModuleOnCanConnector(module.DeviceId))
            SupplyStationCanConnectorPort(*FStation, StationRackSerialText(module.Serial));
        else if (rackModule && StationRackModuleHasCanPorts(module.DeviceId))
            SupplyStationCanFdPorts(*FStation, StationRackSerialText(module.Serial), module.Channels);
        else if (rackModule && StationRackModuleIsThermocouple(module.DeviceId))
            FEthercatThermocouples.push_back(std::make_unique<TStationThermocoupleModule>(
                *FStation, slave, StationRackSerialText(module.Serial), module.Channels, FOptions.ThermocoupleEmf,
                StationThermoNoiseDensity(slave, StationThermocoupleNoiseDensity)));
        else if (rackModule && StationRackModuleIsRtd(module.DeviceId))
            FEthercatRtdModules.push_back(std::make_unique<TStationRtdModule>(
                *FStation, slave, StationRackSerialText(module.Serial), module.Channels,
                StationThermoNoiseDensity(slave, StationRtdNoiseDensity), StationRtdKindOf(module.DeviceId, module.DeviceInterface)));
        else if (rackModule)
            StartEthercatRackInputs(slave, StationRackSerialText(module.Serial), module.Channels);
        if (StationIsTavrenLV(module))
            StartEthercatLVInputs(slave, StationEthercatSerialText(module.Serial), module.Channels);
    }
    platform::network::TSimulatedNetworkAdapter adapter;
    adapter.Guid = EthercatAdapterGuid();
    adapter.Description = "Station EtherCAT adapter";
    adapter.OperStatus = platform::network::AdapterStatusOperational;
    platform::network::StationNetworkAdapters().AddAdapter(adapter);
}

void TDefaultStation::StartEthercatRackInputs(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels)
{
    // The module's inputs read through the gains and offsets it holds per channel and range, so
    // what an adjustment writes into it corrects the hidden errors of the readings after it.
    std::vector<TStationChannel*> inputs;
    const TStationRackModuleKind* kind = StationRackModuleKindOf(ASlave);
    if (kind == nullptr)
        return;
    // The universal module measures current through its internal shunt, the others do not.
    const std::vector<double> ranges(kind->Ranges.begin(), kind->Ranges.begin() + kind->RangeCount);
    TStationRackFilters filters;
    filters.AntiAliasOrder = kind->AntiAliasOrder;
    filters.AntiAliasCorner = kind->AntiAliasCorner;
    filters.AntiAliasCornerPerRate = kind->AntiAliasCornerPerRate;
    if (kind->HighPassCorner > 0)
        filters.HighPassCorners = {0, kind->HighPassCorner};
    if (kind->HighPassCorner > 0 && kind->SecondHighPassCorner > 0)
        filters.HighPassCorners.push_back(kind->SecondHighPassCorner);
    for (std::size_t r = 0; r < kind->RangeHighPassCorners.size(); ++r)
        if (kind->RangeHighPassCorners[r] > 0) {
            filters.RangeHighPassCorners.resize(r + 1);
            filters.RangeHighPassCorners[r] = {0, kind->RangeHighPassCorners[r]};
        }
    TStationRackPaths paths;
    paths.Scales.assign(kind->PathScales.begin(), kind->PathScales.begin() + kind->PathCount);
    paths.CurrentMode = kind->CurrentMode;
    const std::vector<std::int32_t> wired = WireStationRackModule(*FStation, ASlave, ASerial, AChannels, ranges, kind->Shunts,
                                                                  kind->Scale, kind->RangeNoiseDensity, filters, paths);
    if (kind->SampleBits != 24)
        for (std::size_t k = 0; k < wired.size(); ++k) {
            TStationRouting& routing = FStation->Routing();
            ASlave.ProcessData().SetSampleSource(int(k), StationRackInputSampleSource(FStation->Channel(wired[k]),
                                                                                      [&routing] { return routing.NowMs(); },
                                                                                      kind->SampleBits));
        }
    if (kind->BridgeShuntOhm > 0)
        WireStationRackBridges(*FStation, ASlave, ASerial, wired, kind->BridgeShuntOhm, kind->ShuntTrimmed,
                               kind->QuarterCompletions);
    if (kind->Module.DeviceId == StationStrainGaugeDeviceId)
        ShapeStationStrainGaugeInputs(*FStation, ASerial, wired);
    if (kind->Module.DeviceId == StationMemsDeviceId) {
        // Its firmware keeps and applies the angle corrections (2.3 on).
        ASlave.SetEntryValue(0x100A, 0, QStringLiteral("Manufacturer software version"), CoeTypeVisibleString, QByteArray("2.30"));
        FEthercatMems = TStationMemsMount::Mount(*FStation, ASlave, ASerial, wired);
    }
    if (kind->BridgeShuntOhm > 0 && kind->ShuntValueSub != 0)
        for (int ch = 0; ch < AChannels && std::size_t(ch) < wired.size(); ++ch) {
            const auto index = static_cast<std::uint16_t>(0x8040 + ch);
            // The value its production measured (the trimmed one's nominal value); what the
            // module kept from its last run stands.
            const std::vector<double> shunts = FStation->Channel(wired[std::size_t(ch)]).Model().ShuntOhms;
            const double ohm = shunts.empty() ? kind->BridgeShuntOhm : shunts.front();
            if (ASlave.EntryValue(index, kind->ShuntValueSub).isEmpty())
                ASlave.SetEntryValue(index, kind->ShuntValueSub, QStringLiteral("Internal shunt"), CoeTypeUnsigned32,
                                     StationLittle<std::uint32_t>(static_cast<std::uint32_t>(std::lround(ohm))));
        }
    if (kind->ExcitationMonitors)
        ASlave.SetEntryValue(0xF010, 0, QStringLiteral("Module profile list"), CoeTypeUnsigned8, QByteArray(1, 2));
    for (const std::int32_t input : wired) {
        TStationChannel& channel = FStation->Channel(input);
        const auto iepeMode = std::size_t(kind->IEPEMode);
        if (iepeMode > 0) {
            TStationAmplifierModel model = channel.Model();
            if (model.MeasurementKinds.size() <= iepeMode)
                model.MeasurementKinds.resize(iepeMode + 1, mkVoltage);
            model.MeasurementKinds[iepeMode] = mkIEPE;
            model.IEPECurrents.assign(kind->IEPECurrents.begin(),
                                      std::find(kind->IEPECurrents.begin(), kind->IEPECurrents.end(), 0.0));
            channel.SetModel(model);
            // Its source's current and open-input voltage err by the channel's hidden errors,
            // which no pair of the module corrects.
            const TStationChannelErrors hidden = StationHiddenNetworkInputErrors(ASerial, 0x1000 + int(inputs.size())).Errors;
            TStationChannelErrors errors = channel.Errors();
            errors.IEPECurrentError = hidden.IEPECurrentError;
            errors.IEPEVoltageError = hidden.IEPEVoltageError;
            channel.SetErrors(errors);
        }
        if (kind->Excitation) {
            const int k = int(inputs.size());
            channel.SetExcitationError(QStringLiteral("UNIPOLAR"), StationRackExcitationErrors(ASerial, k).Unipolar);
            channel.SetExcitationError(QStringLiteral("BIPOLAR"), StationRackExcitationErrors(ASerial, k).Bipolar);
            channel.SetCmrOptimum(k, StationRackCmrOptimum(ASerial, k));
        }
        if (kind->ExcitationSenseMode > 0) {
            // The unipolar output (the module's one output, also when set without a type) errs
            // uncorrected; the channel's reading of it errs by a gain and an offset of its own,
            // which the module's excitation pair corrects.
            const int k = int(inputs.size());
            channel.SetExcitationError(QStringLiteral("UNIPOLAR"), StationRackExcitationErrors(ASerial, k).Unipolar);
            channel.SetExcitationError(QString(), StationRackExcitationErrors(ASerial, k).Unipolar);
            TStationAmplifierModel model = channel.Model();
            const auto mode = std::size_t(kind->ExcitationSenseMode);
            if (model.MeasurementKinds.size() <= mode)
                model.MeasurementKinds.resize(mode + 1, mkVoltage);
            model.MeasurementKinds[mode] = mkExcitationSense;
            model.ExcitationSenseFullScale = StationRackExcitationSenseFullScale;
            channel.SetModel(model);
            const TStationExcitationError sensing = StationRackExcitationSenseError(ASerial, k);
            TStationChannelErrors errors = channel.Errors();
            errors.SenseVoltageError = sensing.GainError;
            errors.SenseVoltageOffset = sensing.Offset;
            channel.SetErrors(errors);
        }
        if (kind->SenseLinesMode > 0) {
            const int k = int(inputs.size());
            TStationAmplifierModel model = channel.Model();
            const auto mode = std::size_t(kind->SenseLinesMode);
            if (model.MeasurementKinds.size() <= mode)
                model.MeasurementKinds.resize(mode + 1, mkVoltage);
            model.MeasurementKinds[mode] = mkSenseLines;
            model.SenseRanges.assign(kind->SenseRanges.begin(),
                                     std::find(kind->SenseRanges.begin(), kind->SenseRanges.end(), 0.0));
            channel.SetModel(model);
            for (std::size_t j = 0; j < model.SenseRanges.size(); ++j) {
                const TStationChannelErrors errors = StationRackInputErrors(ASerial, k, 8 + int(j));
                channel.SetRangeError(model.SenseRangeBase + std::int32_t(j), errors.GainError, errors.Offset);
            }
            if (k > 0)
                FStation->Routing().SetMeasurementModeLeader(input, wired.front(), kind->SenseLinesMode);
            channel.SetExcitationError(QString(), StationRackExcitationErrors(ASerial, k).Unipolar);
            channel.SetExcitationError(QStringLiteral("DC"), StationRackExcitationErrors(ASerial, k).Unipolar);
        }
        if (kind->ExcitationMonitors) {
            // The one output (also when set without a type) errs by the channel's hidden unipolar
            // error; the pairs of the output and of its voltage sense correct them.
            const int k = int(inputs.size());
            channel.SetExcitationError(QStringLiteral("UNIPOLAR"), StationRackExcitationErrors(ASerial, k).Unipolar);
            channel.SetExcitationError(QString(), StationRackExcitationErrors(ASerial, k).Unipolar);
            TStationAmplifierModel model = channel.Model();
            model.ExcitationSenseMonitor = true;
            channel.SetModel(model);
            const TStationExcitationError sensing = StationRackExcitationSenseError(ASerial, k);
            TStationChannelErrors errors = channel.Errors();
            errors.SenseVoltageError = sensing.GainError;
            errors.SenseVoltageOffset = sensing.Offset;
            channel.SetErrors(errors);
        }
        if (kind->ExcitationCurrentSense) {
            const TStationExcitationError sensing = StationRackExcitationCurrentSenseError(ASerial, int(inputs.size()));
            TStationChannelErrors errors = channel.Errors();
            errors.SenseCurrentError = sensing.GainError;
            errors.SenseCurrentOffset = sensing.Offset;
            channel.SetErrors(errors);
        }
        if (kind->CurrentInputs) {
            TStationAmplifierModel model = channel.Model();
            model.MeasurementKinds.assign(model.MeasurementKinds.size(), mkCurrent);
            model.ShuntRangeBase = 0;
            channel.SetModel(model);
        }
        if (kind->FastRateAbove > 0) {
            TStationAmplifierModel model = channel.Model();
            model.FastRateAbove = kind->FastRateAbove;
            channel.SetModel(model);
        }
        if (TSimulatedCoefficientLayout layout; kind->LowRateBandErrors && SimulatedCoefficientLayout(ASlave, layout)) {
            // The bands as the module's corrections take them (band 1 in group 0, band 0 in group 1).
            TStationAmplifierModel model = channel.Model();
            model.RateGroupBounds = SimulatedCorrectionBandBounds(layout);
            channel.SetModel(model);
            const std::array<double, 2> bands = StationRackLowRateBandErrors(ASerial, int(inputs.size()));
            TStationChannelErrors errors = channel.Errors();
            errors.RateGroupGainErrors = {bands[1], bands[0], 0, 0};
            channel.SetErrors(errors);
        }
        if (kind->SampleNoise > 0) {
            TStationChannelErrors errors = channel.Errors();
            errors.Noise = kind->SampleNoise;
            channel.SetErrors(errors);
        }
        if (kind->ExcitationCurrentRange > 0) {
            TStationAmplifierModel model = channel.Model();
            model.ExcitationCurrentRanges = {kind->ExcitationCurrentRange};
            channel.SetModel(model);
            channel.SetExcitationError(QLatin1String(StationExcitationCurrentType),
                                       StationRackExcitationCurrentError(ASerial, int(inputs.size())));
        }
        inputs.push_back(&channel);
    }
    if (kind->HalfCabled) {
        FEthercatCabledInputs[ASerial] = wired;
        PlugEthercatRackCables(ASerial, {0, 2, 4, 6});
    }
    FEthercatFollowers.push_back(std::make_unique<TSimulatedCoefficientFollower>(ASlave, std::move(inputs)));
}

bool TDefaultStation::PlugEthercatRackCables(const QString& ASerial, const std::vector<int>& AChannels)
{
    const auto found = FEthercatCabledInputs.find(ASerial);
    if (found == FEthercatCabledInputs.end())
        return false;
    const std::vector<std::int32_t>& inputs = found->second;
    const bool even = std::all_of(AChannels.begin(), AChannels.end(), [](int ACh) { return ACh % 2 == 0; });
    const bool odd = std::all_of(AChannels.begin(), AChannels.end(), [](int ACh) { return ACh % 2 == 1; });
    const bool inRange = std::all_of(AChannels.begin(), AChannels.end(),
                                     [&inputs](int ACh) { return ACh >= 0 && std::size_t(ACh) < inputs.size(); });
    if (!inRange || !(even || odd))
        return false;
    // Channel k is on the board's channel k when its cable is plugged, on none otherwise.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const bool plugged = std::find(AChannels.begin(), AChannels.end(), int(k)) != AChannels.end();
        FStation->Routing().SetBoardChannel(inputs[k], plugged ? int(k % 8) : -1);
    }
    return true;
}

// An analog-output module while the rack runs: its slave (nullptr once stopped) and its station
// outputs. The hooks of the application's instances hold it.
struct TStationRackOutputs {
    std::mutex Lock;
    TSimulatedEthercatSlave* Slave = nullptr;
    TSimulatedCoefficientLayout Layout;
    std::vector<std::int32_t> Outputs;
};

void TDefaultStation::StartEthercatRackOutputs(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels)
{
    auto outputs = std::make_shared<TStationRackOutputs>();
    if (!SimulatedCoefficientLayout(ASlave.Identity().DeviceId, outputs->Layout))
        return;
    outputs->Slave = &ASlave;
    TStationRouting& routing = FStation->Routing();
    for (int ch = 0; ch < AChannels; ++ch) {
        const std::int32_t number = routing.AddOutput(ch % 8);
        const TStationChannelErrors errors = StationRackInputErrors(ASerial, ch, 0);
        routing.SetAnalogOutputError(number, errors.GainError, errors.Offset);
        outputs->Outputs.push_back(number);
    }
    // The module puts out gain x (value + offset / 1000) of the pair it holds for the output (the
    // offset in millivolts), so that the pair an adjustment measures undoes the output's errors.
    const std::weak_ptr<TStationRouting> routingRef = FStation->RoutingPtr();
    FStation->AddAppCreatedHook([outputs, routingRef, ASerial](TSimulatedMarokin& AApp) {
        for (std::size_t ch = 0; ch < outputs->Outputs.size(); ++ch) {
            const TSimulatedChannelPtr channel =
                AApp.AddChannel(daqapp::cgAnalogOutput, QStringLiteral("%1/AO %2").arg(ASerial).arg(ch + 1), ASerial);
            channel->SetOnOutput([outputs, routingRef, ch](TSimulatedChannel&, double AValue) {
                const auto routing = routingRef.lock();
                std::lock_guard lock(outputs->Lock);
                if (!routing || outputs->Slave == nullptr)
                    return;
                const TStationCoefficients pair =
                    SimulatedAppliedCoefficients(*outputs->Slave, outputs->Layout, int(ch), 0);
                // The applied pair is the gain and gain x offset: the output is gain x value + that.
                routing->SetAnalogOutput(outputs->Outputs[ch], pair.Gain * AValue + pair.Offset);
            });
        }
    });
    FEthercatOutputs.push_back(std::move(outputs));
}

// A counter module while the rack runs: the station's counter inputs of its channels. The hooks
// of the application's instances hold it.
struct TStationRackCounters {
    std::mutex Lock;
    bool Running = true;
    std::vector<std::int32_t> Counters;
};

// Where a counter's session began on the station's clock.
struct TStationCounterSession {
    std::mutex Lock;
    bool Started = false;
    std::uint32_t LastIndex = 0;
    double StartMs = 0;
};

void TDefaultStation::StartEthercatRackCounters(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels)
{
    // Channel k is cabled to the board's channel k mod 8: its counter input takes the board's
    // counter lines, and its two sensor supplies, off by the hidden errors of the module's serial
    // number, are that board channel's supply lines.
    auto counters = std::make_shared<TStationRackCounters>();
    TStationRouting& routing = FStation->Routing();
    const TStationRackModuleKind* kind = StationRackModuleKindOf(ASlave);
    const bool ownSupplies = kind != nullptr && kind->CounterSupplies[0] > 0;
    for (int ch = 0; ch < AChannels; ++ch) {
        const TStationRackCounterSupplies supplies =
            ownSupplies ? StationRackCounterSupplies(ASerial, ch, kind->CounterSupplies[0], kind->CounterSupplies[1])
                        : StationRackCounterSupplies(ASerial, ch);
        routing.SetBoardChannelSupplyVoltages(ch % 8, supplies.FiveVolt, supplies.TwelveVolt);
        const std::int32_t counter = routing.AddCounter();
        counters->Counters.push_back(counter);
        // Its process data: each sample the count since the session's first sample.
        auto session = std::make_shared<TStationCounterSession>();
        ASlave.ProcessData().SetSampleSource(ch, [&routing, counter, session](std::uint32_t AIndex, std::int64_t) -> std::int64_t {
            const double now = double(routing.NowMs());
            std::lock_guard lock(session->Lock);
            if (!session->Started || AIndex < session->LastIndex) {
                session->Started = true;
                session->StartMs = now;
            }
            session->LastIndex = AIndex;
            return static_cast<std::int64_t>(routing.CounterValueAt(counter, scvCount, session->StartMs, now));
        });
    }
    // The application lists the module's counters under its serial number.
    const std::weak_ptr<TStationRouting> routingRef = FStation->RoutingPtr();
    FStation->AddAppCreatedHook([counters, routingRef, ASerial](TSimulatedMarokin& AApp) {
        const auto routing = routingRef.lock();
        std::lock_guard lock(counters->Lock);
        if (!routing || !counters->Running)
            return;
        std::vector<TSimulatedChannelPtr> channels;
        for (std::size_t ch = 0; ch < counters->Counters.size(); ++ch)
            channels.push_back(AApp.AddChannel(daqapp::cgCounter, QStringLiteral("%1/CNT %2").arg(ASerial).arg(ch + 1), ASerial));
        routing->BindCounters(AApp, channels, counters->Counters);
    });
    FEthercatCounters.push_back(std::move(counters));
}

std::vector<std::int32_t> TDefaultStation::EthercatRackCounterInputs() const
{
    if (FEthercatCounters.empty())
        return {};
    std::lock_guard lock(FEthercatCounters.front()->Lock);
    return FEthercatCounters.front()->Counters;
}

void TDefaultStation::StartEthercatLVInputs(TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels)
{
    // On the test board's channels (k mod 8) like the rack modules' inputs, but with one hidden
    // error per channel for all its ranges: the module keeps one gain and offset per channel.
    TStationRouting& routing = FStation->Routing();
    std::vector<std::int32_t> numbers;
    std::vector<TStationChannel*> inputs;
    for (int ch = 0; ch < AChannels; ++ch) {
        const std::int32_t number = routing.AddInput(ch % 8);
        TStationChannel& input = FStation->Channel(number);
        TStationAmplifierModel model = input.Model();
        model.Ranges = StationLVRanges;
        model.FastRateAbove = StationLVFastRateAbove;
        input.SetModel(model);
        TStationChannelErrors errors = StationHiddenErrors(ASerial, ch);
        errors.Noise = StationLVNoise;
        input.SetErrors(errors);
        ASlave.ProcessData().SetSampleSource(ch, StationRackInputSampleSource(input, [&routing] { return routing.NowMs(); }));
        numbers.push_back(number);
        inputs.push_back(&input);
    }
    FStation->AddExternalDevice(ASerial, numbers);
    FEthercatInputs = inputs;
    FEthercatFollowers.push_back(std::make_unique<TSimulatedCoefficientFollower>(ASlave, std::move(inputs)));
}

void TDefaultStation::StopEthercatRack()
{
    if (!FEthercatChain)
        return;
    platform::network::StationNetworkAdapters().RemoveAdapter(EthercatAdapterGuid());
    if (FStation->SyncWire() != nullptr)
        FStation->SyncWire()->DetachGate();
    FEthercatFollowers.clear();
    FEthercatThermocouples.clear();
    FEthercatRtdModules.clear();
    for (const std::shared_ptr<TStationRackOutputs>& outputs : FEthercatOutputs) {
        std::lock_guard lock(outputs->Lock);
        outputs->Slave = nullptr;
    }
    FEthercatOutputs.clear();
    for (const std::shared_ptr<TStationRackCounters>& counters : FEthercatCounters) {
        std::lock_guard lock(counters->Lock);
        counters->Running = false;
    }
    FEthercatCounters.clear();
    if (FEthercatMems)
        FEthercatMems->Release();
    FEthercatMems.reset();
    if (FMemories)
        FMemories->ReleaseEthercatSlaves();
    for (int i = 0; i < FEthercatChain->SlaveCount(); ++i)
        for (int ch = 0; ch < static_cast<int>(FEthercatInputs.size()); ++ch)
            FEthercatChain->Slave(i).ProcessData().SetSampleSource(ch, {});
    FEthercatChain.reset();
    FEthercatInputs.clear();
    FEthercatCabledInputs.clear();
}

bool TDefaultStation::SetEthercatLinkPlugged(bool APlugged)
{
    if (!FRunning || !FEthercatChain)
        return false;
    // A pulled cable: the chain answers no frame, and the adapter reports its link down.
    for (int i = 0; i < FEthercatChain->SlaveCount(); ++i)
        FEthercatChain->Slave(i).SetOffRing(!APlugged);
    // The DAQ application loses the modules with the cable, as it loses an unplugged USB device.
    for (const TStationEthercatModule& module : StationEthercatChainModules(FOptions))
        if (module.Channels > 0)
            FStation->SetDeviceConnected(StationRackSerialText(module.Serial), APlugged);
    return platform::network::StationNetworkAdapters().SetLinkUp(EthercatAdapterGuid(), APlugged);
}

bool TDefaultStation::SetEthercatCablePlugged(int APosition, bool APlugged)
{
    if (!FRunning || !FEthercatChain || APosition < 1 || APosition >= FEthercatChain->SlaveCount())
        return false;
    // The DAQ application reads the modules through the program's master: it learns of them gone
    // from the samples that stop coming, as the master learns of it from the frames.
    for (int i = APosition; i < FEthercatChain->SlaveCount(); ++i)
        FEthercatChain->Slave(i).SetOffRing(!APlugged);
    return true;
}

bool TDefaultStation::SetEthercatCableFrameLoss(int APosition, double AFrameLoss)
{
    if (!FRunning || !FEthercatChain || APosition < 0 || APosition >= FEthercatChain->SlaveCount() || !(AFrameLoss >= 0)
        || AFrameLoss > 1)
        return false;
    FEthercatChain->SetCableFault(APosition, {.FrameLoss = AFrameLoss});
    return true;
}

std::uint64_t TDefaultStation::EthercatCorruptedFrames() const
{
    return FEthercatChain ? FEthercatChain->CorruptedFrames() : 0;
}

} // namespace velmora::platform::station
