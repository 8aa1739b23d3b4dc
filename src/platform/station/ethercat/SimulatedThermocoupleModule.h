// The 8-channel thermocouple modules of both families on the station's rack: each input hangs on the
// calibrator's thermocouple connector and reads it through a 1 V and a 0.1 V range, each with a
// hidden gain and offset error of its own, corrected by the gain the module keeps for the range;
// beside each input a PT1000 cold-junction sensor, excited through a reference resistor, whose
// hidden resistance error the cold-junction gain the module keeps undoes. In measurement mode 0
// an input reports the type T temperature of its corrected 0.1 V reading, compensated by its
// cold junction's temperature as the sensor reads it; in mode 1 it reports volts. The DAQ
// application's uncalibrated listing shows each input's three converter channels in a row (the
// thermocouple, the sensor, the reference resistor), the calibrated one the inputs alone.
// The other kinds differ as TStationThermocoupleKind says.
// Threads: made and dropped on the station builder's thread while the program does not run; the
// cold-junction gains follow the module's dictionary on the writer's thread, the sample sources
// read them on the master's cyclic thread.
#pragma once

#include "platform/station/StationAdapters.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::platform::station {

class TStation;
class TSimulatedCoefficientFollower;
class TSimulatedEthercatSlave;

// The first family's module and the rack family's (the program's device ids); both families' fast
// modules; the first family's single-channel isolated module and the rack's 4-channel one.
inline constexpr std::uint32_t StationThermocoupleDeviceId = 100;
inline constexpr std::uint32_t StationPelmirThermocoupleDeviceId = 253;
inline constexpr std::uint32_t StationFastThermocoupleDeviceId = 112;
inline constexpr std::uint32_t StationPelmirFastThermocoupleDeviceId = 243;
inline constexpr std::uint32_t StationIsolatedThermocoupleDeviceId = 160;
inline constexpr std::uint32_t StationPelmirIsolatedThermocoupleDeviceId = 235;

// How a module knows its cold junction: a PT1000 carrying an excitation beside a reference
// resistor (three converter channels an input), a PT1000 in a divider read by a converter channel
// of its own (two), or a sensor that reports the temperature itself (two).
enum TStationColdJunctionCircuit : std::uint8_t { cjBridge, cjDivider, cjReported };

// What a kind of thermocouple module differs in; the coefficients each keeps are its row of the
// module table (SimulatedModuleCoefficients.h). The 8-channel modules: type T on a 1 V and a 0.1 V
// range, the PT1000 beside a reference resistor, one 32-bit sample a message for each converter
// channel. The fast modules (TH-HS): the same ranges and type, read at up to 10000 S/s, converters
// whose decimation filters differ by sample-rate group (up to 80, 200 and 2000 S/s and above),
// each group off by a gain error of its own (0.0125 % to 0.05 %, either way), a pair per range and
// group and a cold-junction gain per group; the PT1000 sits in a divider under 4990 ohm on 3.3 V
// read by a converter channel of its own; runs of 32-bit samples, 8 bytes apart. The single-channel
// isolated module: type K on one 0.1 V range, the bridge circuit, and its plan reads its voltage
// tests in the temperature mode, so uncalibrated the application lists the thermocouple's raw
// converter channel (volts in every mode). The rack's 4-channel isolated module: type K on one
// 0.1 V range, sample-rate groups (up to 20, 200 and 2000 S/s and above) off by gain errors of
// their own as the fast modules' are, a gain per group, a sensor that reports the cold junction's
// temperature (off by ten times the channel's sensor error) which one kept gain multiplies, runs
// of 32-bit samples.
struct TStationThermocoupleKind {
    std::uint32_t DeviceId = 0;
    char Type = 'T';                        // the thermocouple type it linearises
    std::array<double, 2> Ranges{1.0, 0.1}; // V, by range index
    int RangeCount = 2;
    std::int32_t ThermocoupleRange = 1; // the range its temperatures read through
    TStationColdJunctionCircuit ColdJunction = cjBridge;
    bool RawListing = false;
    // Runs of samples a message, sample-rate groups with gain errors of their own.
    bool Fast = false;
};
// The kind of a device id; nullptr for one that is no thermocouple module the station models.
const TStationThermocoupleKind* StationThermocoupleKindOf(std::uint32_t ADeviceId);

// The temperature (degrees Celsius) of the module's terminal block, where every input's cold
// junction and sensor sit.
inline constexpr double StationThermocoupleColdJunction = 24.6;
// The sensor's circuit: a PT1000 in series with a reference resistor of 1000 ohm, both carrying
// an excitation of 50 uA, each read on the 0.1 V range.
inline constexpr double StationColdJunctionExcitation = 50e-6;
inline constexpr double StationColdJunctionReferenceOhm = 1000;
// The converters' white noise per unit of the range's full scale and square root of Hz (each
// channel's within -20 % and +10 % of it). The first family's module: some 110 dB below the 1 V
// range at 10 S/s, 104 dB at 50 S/s and 100 dB at 100 S/s, as its noise floors expect. The rack
// family's module is quieter by some 3 dB (113 dB at 10 S/s, 103 dB at 100 S/s), as its stricter
// noise floors (109 dB and 100 dB at the least) expect.
inline constexpr double StationThermocoupleNoiseDensity = 9.5e-7;
inline constexpr double StationPelmirThermocoupleNoiseDensity = 6.5e-7;
// The fast modules' converters: some 134 dB below the range's full scale at 10 S/s and 104 dB at
// 10000 S/s, as their noise floors (130 dB and 104 dB on the 1 V range, 120 dB and 90 dB on the
// 0.1 V range) expect.
inline constexpr double StationFastThermocoupleNoiseDensity = 6e-8;

// The hidden errors of channel AChannel of the thermocouple module with serial number ASerial:
// each range's gain (0.1 % to 0.4 %) and offset (1 to 6 uV, a thermocouple input's own), either
// way, the relative error of its cold-junction PT1000 (0.1 % to 0.3 %, some 0.3 K to 0.8 K) and,
// on a fast module (AFast), each sample-rate group's gain error.
struct TStationThermocoupleErrors {
    std::array<double, 2> GainError{};
    std::array<double, 2> Offset{};
    double SensorError = 0;
    std::array<double, 4> RateGroupGainError{};
};
TStationThermocoupleErrors StationThermocoupleErrors(const QString& ASerial, int AChannel, bool AFast = false);

// The fast modules' cold-junction divider: a PT1000 under this resistor (ohm) across this supply
// (V); its converter channel spans the supply. The voltage across the PT1000 at ATemperature, and
// the temperature a voltage stands for (NaN outside the supply).
inline constexpr double StationFastColdJunctionSupply = 3.3;
inline constexpr double StationFastColdJunctionResistorOhm = 4990;
double StationFastColdJunctionVolts(double ATemperature);
double StationFastColdJunctionTemperature(double AVolts);
// The rack's isolated module's sensor reports the cold junction's temperature off by this many
// times the channel's sensor error (1 % to 3 %), on a converter channel spanning this much
// (degrees Celsius).
inline constexpr double StationReportedColdJunctionShare = 10;
inline constexpr double StationReportedColdJunctionSpan = 200;

// R(T) / R(0) of a platinum resistor (IEC 60751) and its inverse from 0 degrees up.
double StationPlatinumRatio(double ATemperature);
double StationPlatinumTemperature(double ARatio);
// The temperature of a thermocouple of type AType ('T' or 'K') reading AVolts against a cold
// junction at AColdJunction (AEmf: millivolts of a type at a temperature); NaN outside the type's
// curve. StationTypeTTemperature: type T.
double StationThermocoupleTemperature(const TStationThermocoupleEmf& AEmf, char AType, double AVolts, double AColdJunction);
double StationTypeTTemperature(const TStationThermocoupleEmf& AEmf, double AVolts, double AColdJunction);

class TStationThermocoupleModule {
public:
    // Wires the AChannels inputs of the module ASlave (serial number ASerial as the application
    // lists it) into AStation: their station inputs on the calibrator's thermocouple connector
    // (input k on the test board's channel k mod 8 besides), the sensors' and the reference
    // resistors' converter channels, the slave's sample sources (input k's converter channels in a
    // row from n k on, n the converter channels an input of its kind has), both listings and the following of the coefficients
    // the module keeps. Its kind is that of the slave's device id; its converters' noise is
    // ANoiseDensity.
    TStationThermocoupleModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels,
                               TStationThermocoupleEmf AEmf, double ANoiseDensity = StationThermocoupleNoiseDensity);
    ~TStationThermocoupleModule();
    TStationThermocoupleModule(const TStationThermocoupleModule&) = delete;
    TStationThermocoupleModule& operator=(const TStationThermocoupleModule&) = delete;

    // The station inputs of the thermocouples, in channel order.
    const std::vector<std::int32_t>& Inputs() const { return FInputs; }

private:
    // The cold-junction gains the module applies now, by channel and sample-rate group (one for
    // every group where the module keeps one).
    struct TState {
        std::array<std::array<std::atomic<double>, 4>, 16> ColdJunctionGains;
    };
    void FollowColdJunctionGains();

    TSimulatedEthercatSlave& FSlave;
    std::shared_ptr<TState> FState = std::make_shared<TState>();
    std::vector<std::int32_t> FInputs;
    std::unique_ptr<TSimulatedCoefficientFollower> FFollower;
    int FListener = 0;
};

} // namespace velmora::platform::station
