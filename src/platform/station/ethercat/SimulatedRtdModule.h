// The 8-channel RTD modules of both families on the station's rack: each input hangs on the test
// board's channel of its number and measures in three modes, a voltage on its 1 V and 0.1 V
// ranges (mode 2), a resistance on its 1000 ohm and 10000 ohm ranges (mode 1) from the voltage its
// excitation current (440 uA and 244 uA) drops across the terminals, and the temperature of a
// platinum thermometer (mode 0: PT100, PT200, PT500 or PT1000 by range index, through the 1000 ohm
// range for the first two and the 10000 ohm range for the others). Each voltage range has a
// hidden gain and offset error, each resistance range the hidden error of its excitation current
// and an offset of its own; the module corrects each by the gain it keeps for the range.
// Threads: made and dropped on the station builder's thread while the program does not run; the
// sample sources are called on the master's cyclic thread, the coefficient follower on the
// dictionary writer's.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::platform::station {

class TStation;
class TSimulatedCoefficientFollower;
class TSimulatedEthercatSlave;

// The first family's module and the rack family's (the program's device ids).
inline constexpr std::uint32_t StationRtdDeviceId = 106;
inline constexpr std::uint32_t StationPelmirRtdDeviceId = 254;

// The hidden errors of channel AChannel of the RTD module with serial number ASerial: each
// voltage range's gain (0.1 % to 0.4 %) and offset (1 to 6 uV), either way; each resistance
// range's gain, the error of its excitation current (0.1 % to 0.4 %), and its offset (0.5 to
// 3 mohm on the 1000 ohm range, 5 to 30 mohm on the 10000 ohm range).
struct TStationRtdErrors {
    std::array<double, 2> VoltageGainError{};
    std::array<double, 2> VoltageOffset{};
    std::array<double, 2> ResistanceGainError{};
    std::array<double, 2> ResistanceOffset{};
};
TStationRtdErrors StationRtdErrors(const QString& ASerial, int AChannel);

// The temperature (degrees Celsius) of a platinum thermometer (IEC 60751) whose resistance is
// ARatio times its resistance at 0 degrees, from -200 to 850 degrees; NaN outside.
double StationPlatinumTemperatureOf(double ARatio);

// The converters' white noise per unit of the range's full scale and square root of Hz (each
// channel's within -20 % and +10 % of it). The first family's module: some 98 dB below full scale
// at 100 S/s, its noise floor. The rack family's module is quieter by some 9.5 dB (107.5 dB), as
// its noise floors (104 dB on the 1 V range and 98 dB on the 0.1 V range at the least) expect.
inline constexpr double StationRtdNoiseDensity = 1.2e-6;
inline constexpr double StationPelmirRtdNoiseDensity = 4.0e-7;

class TStationRtdModule {
public:
    // Wires the AChannels inputs of the module ASlave (serial number ASerial as the application
    // lists it) into AStation: input k on the test board's channel k mod 8, the slave's process
    // data and sample sources, the application's listing and the following of the gains the
    // module keeps. Its converters' noise is ANoiseDensity.
    TStationRtdModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels,
                      double ANoiseDensity = StationRtdNoiseDensity);
    ~TStationRtdModule();
    TStationRtdModule(const TStationRtdModule&) = delete;
    TStationRtdModule& operator=(const TStationRtdModule&) = delete;

    // The station inputs of the channels, in channel order.
    const std::vector<std::int32_t>& Inputs() const { return FInputs; }

private:
    std::vector<std::int32_t> FInputs;
    std::unique_ptr<TSimulatedCoefficientFollower> FFollower;
};

} // namespace velmora::platform::station
