// The 8-channel thermocouple modules of both families on the station's rack: each input hangs on the
// calibrator's thermocouple connector and reads it through a 1 V and a 0.1 V range, each with a
// hidden gain and offset error of its own, corrected by the gain the module keeps for the range;
// beside each input a PT1000 cold-junction sensor, excited through a reference resistor, whose
// hidden resistance error the cold-junction gain the module keeps undoes. In measurement mode 0
// an input reports the type T temperature of its corrected 0.1 V reading, compensated by its
// cold junction's temperature as the sensor reads it; in mode 1 it reports volts. The DAQ
// application's uncalibrated listing shows each input's three converter channels in a row (the
// thermocouple, the sensor, the reference resistor), the calibrated one the inputs alone.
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

// The first family's module and the rack family's (the program's device ids).
inline constexpr std::uint32_t StationThermocoupleDeviceId = 100;
inline constexpr std::uint32_t StationPelmirThermocoupleDeviceId = 253;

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

// The hidden errors of channel AChannel of the thermocouple module with serial number ASerial:
// each range's gain (0.1 % to 0.4 %) and offset (1 to 6 uV, a thermocouple input's own), either
// way, and the relative error of its cold-junction PT1000 (0.1 % to 0.3 %, some 0.3 K to 0.8 K).
struct TStationThermocoupleErrors {
    std::array<double, 2> GainError{};
    std::array<double, 2> Offset{};
    double SensorError = 0;
};
TStationThermocoupleErrors StationThermocoupleErrors(const QString& ASerial, int AChannel);

// R(T) / R(0) of a platinum resistor (IEC 60751) and its inverse from 0 degrees up.
double StationPlatinumRatio(double ATemperature);
double StationPlatinumTemperature(double ARatio);
// The temperature of a type T thermocouple reading AVolts against a cold junction at
// AColdJunction (AEmf: millivolts of a type at a temperature); NaN outside the type's curve.
double StationTypeTTemperature(const TStationThermocoupleEmf& AEmf, double AVolts, double AColdJunction);

class TStationThermocoupleModule {
public:
    // Wires the AChannels inputs of the module ASlave (serial number ASerial as the application
    // lists it) into AStation: their station inputs on the calibrator's thermocouple connector
    // (input k on the test board's channel k mod 8 besides), the sensors' and the reference
    // resistors' converter channels, the slave's sample sources (input k's channels at k, 8 + k
    // and 16 + k), both listings and the following of the coefficients the module keeps. Its
    // converters' noise is ANoiseDensity.
    TStationThermocoupleModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels,
                               TStationThermocoupleEmf AEmf, double ANoiseDensity = StationThermocoupleNoiseDensity);
    ~TStationThermocoupleModule();
    TStationThermocoupleModule(const TStationThermocoupleModule&) = delete;
    TStationThermocoupleModule& operator=(const TStationThermocoupleModule&) = delete;

    // The station inputs of the thermocouples, in channel order.
    const std::vector<std::int32_t>& Inputs() const { return FInputs; }

private:
    // The cold-junction gains the module applies now, by channel.
    struct TState {
        std::array<std::atomic<double>, 16> ColdJunctionGains;
    };
    void FollowColdJunctionGains();

    TSimulatedEthercatSlave& FSlave;
    std::shared_ptr<TState> FState = std::make_shared<TState>();
    std::vector<std::int32_t> FInputs;
    std::unique_ptr<TSimulatedCoefficientFollower> FFollower;
    int FListener = 0;
};

} // namespace velmora::platform::station
