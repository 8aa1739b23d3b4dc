// The inputs of the station's EtherCAT rack modules: each channel of a module is a station input
// wired to the test board's channel (channel mod 8), with hidden gain and offset errors per range
// fixed by the module's serial number; the module samples it into its process data as its
// converter reads it; the DAQ application lists the module's channels under its serial number and
// drives the inputs' amplifier settings, and takes their samples through the external acquisition.
// Threads: the wiring on the station builder's thread before the program runs; a sample source is
// called by the slave on the master's cyclic thread (the input takes the routing's lock).
#pragma once

#include "platform/station/StationChannel.h"
#include "platform/station/StationClock.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::platform::station {

class TStation;
class TStationChannel;
class TSimulatedEthercatSlave;
struct TSimulatedProcessDataLayout;

// The first family's 8-channel and single-channel IEPE modules, as their EtherCAT identities
// report them (rows of the rack's table).
inline constexpr std::uint32_t StationTavrenIEPEDeviceId = 108;
inline constexpr std::uint32_t StationTavrenIEPE1DeviceId = 157;
// The first family's single-channel voltage (BNC) and high-voltage modules.
inline constexpr std::uint32_t StationTavrenLV1DeviceId = 161;
inline constexpr std::uint32_t StationTavrenHV1DeviceId = 152;
// The rack's 6-channel strain-gauge module.
inline constexpr std::uint32_t StationRackStrainGaugeDeviceId = 252;
// The first family's single-channel analog-output, CAN and CAN-FD modules and its single-channel
// and 4-channel counter modules.
inline constexpr std::uint32_t StationTavrenAO1DeviceId = 153;
inline constexpr std::uint32_t StationTavrenCAN1DeviceId = 154;
inline constexpr std::uint32_t StationTavrenCANFD1DeviceId = 163;
inline constexpr std::uint32_t StationTavrenCNT1DeviceId = 159;
inline constexpr std::uint32_t StationTavrenCNT4DeviceId = 107;

// The hidden gain and offset errors of channel AChannel's range ARange of the rack module with
// serial number ASerial: every channel and range its own, fixed by the serial number.
TStationChannelErrors StationRackInputErrors(const QString& ASerial, int AChannel, int ARange);
// The relative gain errors channel AChannel's converter adds in the low-rate bands 0 and 1 of the
// rack module with serial number ASerial (its decimation at those rates; 0.025 % to 0.1 % either
// way, the same on every range), fixed by the serial number.
std::array<double, 2> StationRackLowRateBandErrors(const QString& ASerial, int AChannel);

// A station input as a rack module's converter of ABits bits reads it: sample i of a session is
// the input at the station's time of that sample, as a code of the full scale of the range the
// input's amplifier has in force (code = round(reading / full scale x (2^(ABits-1) - 1)),
// clamped). The station's time of a session's first sample is the station's now when the module
// makes it; each later sample lies its due time on the slave's clock after it, so the samples
// keep their spacing, except that a sample is never taken before the station's now: where the
// station's clock runs ahead of the slave's (a hurried test clock) the session moves up to it, so
// a reading shows the input as it is; while a filter's response to the input's last change is in
// progress (TStationChannel::Evolution) a sample shows it at the time the sample lies after the
// change on the slave's (steady) clock, so the samples show the step and what follows it at their
// own spacing (the decay a high-pass test times), whatever the station's clock did since (ran
// ahead, or stood still while the test clock waited for a thread it woke). The input's noise is
// that of the rate the module samples at (from the due times of consecutive samples). AChannel
// outlives the source.
TSimulatedSampleSource StationRackInputSampleSource(TStationChannel& AChannel, TTimeSource AStationNow, int ABits = 24);

// Gives a rack module with 24-bit converters (every analogue-input module of the rack) channel
// entries that carry RackModuleSamplesPerMessage samples a message in place of its layout's single
// sample: at one message per group delay (320 µs) the master fetches some 2700 messages a second,
// too few for 40000 S/s one sample at a time and also at eight. One entry holds at most eight
// 24-bit samples (192 bits); right after each channel's entry the layout maps further entries of
// eight ("Further samples k of n", names the master takes for no channel of its own), read as one
// run with the channel's, and the module fills every sample its layout carries while it holds
// them. Call before the slave's sync managers are given their types. False for a device without
// such a layout (nothing changed). A module whose samples are ASampleBits wide (32: four bytes a
// sample) carries as many whole samples in an entry of at most 192 bits (six) and as many such
// entries as make up at most RackModuleSamplesPerMessage samples.
bool WidenRackModuleMessages(TSimulatedEthercatSlave& ASlave, int ASampleBits = 24);
// The same on a layout of the caller's for the module ADeviceId, before it is installed; false
// when the layout has no channel entries.
bool WidenRackModuleLayout(TSimulatedProcessDataLayout& ALayout, std::uint32_t ADeviceId, int ASampleBits);
// The most samples one message of a rack module carries on the station: 16, enough for 40000 S/s
// (some 44000 at the master's message rate).
int RackModuleSamplesPerMessage(std::uint32_t ADeviceId);

// The filters of a rack module's inputs: its converters' anti-alias low-pass, a Butterworth of
// AntiAliasOrder with its -3 dB corner at AntiAliasCorner Hz (0: none), each channel's corner
// within 0.1 % to 0.4 % of it (StationRackAntiAliasCornerError); and the high-pass corners in Hz
// by filter index (index 0 DC coupled; empty: the station's defaults), each channel's within
// 0.5 % to 2 % of them (its HighPassCornerError), and those of the ranges whose input network
// moves them, by range index (an empty list: HighPassCorners). Both errors are fixed by the
// serial number.
// A converter whose anti-alias filter follows the rate it samples at has its corner at
// AntiAliasCornerPerRate x that rate in place of AntiAliasCorner (each channel's off by its
// StationRackAntiAliasCornerError).
struct TStationRackFilters {
    std::int32_t AntiAliasOrder = 0;
    double AntiAliasCorner = 0;
    double AntiAliasCornerPerRate = 0;
    std::vector<double> HighPassCorners;
    std::vector<std::vector<double>> RangeHighPassCorners;
};

// The paths of a rack module's inputs beyond its ranges: the divider each path's converter sees
// the input through, by path (the voltage ranges, then the internal shunt's current ranges; empty:
// the voltage ranges' divider for them and none for the shunt's), and the measurement mode in
// which the input measures current through its internal shunt.
struct TStationRackPaths {
    std::vector<double> Scales;
    std::int32_t CurrentMode = 5;
};

// Wires the AChannels channels of the module ASlave with serial number ASerial (as the DAQ
// application lists it) into the station: one new station input each on board channel k mod 8,
// the module's ranges (full scales by range index) and its hidden errors per range, the slave's
// sample source of channel k, and the external device the DAQ application lists. A module with
// AShunts internal-shunt settings (a universal module) measures current in its measurement mode
// RackCurrentMeasurementMode: the current the board drives into the input, in mA, through shunt
// k = the range index, with hidden errors and the module's coefficients of its own (kept as range
// ARanges.size() + k, beside the voltage ranges). A module whose converters see the input through
// a divider reads the input x as AScale x (1 + gain error) x + offset until its coefficients
// undo that (the 8-channel voltage module: -1 / 1.7). A module whose converters have white noise
// of ARangeNoiseDensity per unit of full scale and square root of Hz gives each channel its own
// density, within -20 % and +10 % of it, fixed by the serial number (StationRackNoiseFactor); a
// sample carries it over half the rate the module samples at. AFilters: the inputs' filters.
// Each channel reads a TEDS chip on its input pins (what the board puts there as a sensor's).
// APaths: dividers per path and the current mode (above). Returns the station inputs.
std::vector<std::int32_t> WireStationRackModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                                                int AChannels, const std::vector<double>& ARanges, int AShunts = 0,
                                                double AScale = 1.0, double ARangeNoiseDensity = 0,
                                                const TStationRackFilters& AFilters = {},
                                                const TStationRackPaths& APaths = {});

// The relative error of channel AChannel's anti-alias corner of the rack module with serial
// number ASerial (0.1 % to 0.4 % either way), fixed by the serial number.
double StationRackAntiAliasCornerError(const QString& ASerial, int AChannel);
// The hidden errors of channel AChannel's excitation outputs, unipolar and bipolar (0.2 % to
// 0.6 % of gain, 2 mV to 8 mV of offset either way), fixed by the serial number.
TStationNetworkInputErrors StationRackExcitationErrors(const QString& ASerial, int AChannel);
// The hidden error of channel AChannel's excitation-current source (0.2 % to 0.6 % of gain, 2 uA
// to 8 uA of offset either way; the offset in mA), fixed by the serial number.
TStationExcitationError StationRackExcitationCurrentError(const QString& ASerial, int AChannel);
// The hidden error of channel AChannel's reading of its own excitation output (0.2 % to 0.6 % of
// gain, 2 mV to 8 mV of offset either way; the offset in V), fixed by the serial number.
TStationExcitationError StationRackExcitationSenseError(const QString& ASerial, int AChannel);
// The hidden error of channel AChannel's four-wire reading of the excitation current it drives
// (0.2 % to 0.6 % of gain, 2 uA to 8 uA of offset either way; the offset in mA), fixed by the
// serial number.
TStationExcitationError StationRackExcitationCurrentSenseError(const QString& ASerial, int AChannel);
// What the sensor supplies of channel AChannel of the rack's counter module with serial number
// ASerial give (V): nominally 5.1 V and 12.1 V (or the nominal values AFive and ATwelve of a
// counter module of another kind), each off by a hidden gain error of 0.2 % to 0.6 % and an
// offset of 2 mV to 8 mV either way, fixed by the serial number.
struct TStationRackCounterSupplies {
    double FiveVolt = 0;
    double TwelveVolt = 0;
};
inline constexpr double StationRackCounterSupplyFive = 5.1;
inline constexpr double StationRackCounterSupplyTwelve = 12.1;
TStationRackCounterSupplies StationRackCounterSupplies(const QString& ASerial, int AChannel,
                                                       double AFive = StationRackCounterSupplyFive,
                                                       double ATwelve = StationRackCounterSupplyTwelve);
// The first family's single-channel counter module's supplies: nominally 5.0 V and 12.0 V.
inline constexpr double StationTavrenCounterSupplyFive = 5.0;
inline constexpr double StationTavrenCounterSupplyTwelve = 12.0;

// The common-mode trim setting (trim index AChannel) at which channel AChannel of the rack module
// with serial number ASerial rejects common mode best: a whole setting from 67 to 187, fixed by
// the serial number.
double StationRackCmrOptimum(const QString& ASerial, int AChannel);
// The hidden errors of channel AChannel's filters and noise (the corner errors, the noise factor).
TStationChannelErrors StationRackFilterErrors(const QString& ASerial, int AChannel);

// The bridge inputs of a rack module (the universal and strain-gauge modules): each channel switches an internal
// shunt of nominally AShuntOhm across either arm of the bridge's measured half (shunt index 1 the
// facing arm, 2 the measured one), the resistor off its nominal value by its hidden error
// (StationRackInternalShuntError), and keeps the value its production measured (whole ohms), which
// the master reads with command 174; the quarter-bridge types 4 and 6 complete the bridge with
// 120 ohm of the module's own, 5 and 7 with 350 ohm, the gauge reaching the input through a lead
// of StationRackQuarterLeadOhm. A module whose production trims its shunts (AShuntTrimmed) has
// each at its nominal value, and keeps that. A module without completions of its own
// (!AQuarterCompletions) leaves a quarter bridge to the board's completion, lead and all.
void WireStationRackBridges(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                            const std::vector<std::int32_t>& AInputs, double AShuntOhm, bool AShuntTrimmed = false,
                            bool AQuarterCompletions = true);
// The relative error of channel AChannel's internal bridge shunt (within 0.5 % either way) and the
// lead in series with its quarter-bridge gauge (2.3 ohm to 2.5 ohm), fixed by the serial number.
double StationRackInternalShuntError(const QString& ASerial, int AChannel);
double StationRackQuarterLeadOhm(const QString& ASerial, int AChannel);

// The factor of channel AChannel's converter noise of the rack module with serial number ASerial
// (0.8 to 1.1), fixed by the serial number.
double StationRackNoiseFactor(const QString& ASerial, int AChannel);

// The gain error of a rack input whose converter sees it through AScale (what the station's input
// model keeps): AScale x (1 + AGainError) - 1.
constexpr double StationRackScaledGainError(double AScale, double AGainError) { return AScale * (1 + AGainError) - 1; }

// The universal modules' measurement mode of the internal-shunt current (TStationRackPaths'
// default).
constexpr std::int32_t RackCurrentMeasurementMode = 5;

} // namespace velmora::platform::station
