// The 8-channel RTD modules of both families on the station's rack: each input hangs on the test
// board's channel of its number and measures in three modes, a voltage on its 1 V and 0.1 V
// ranges (mode 2), a resistance on its 1000 ohm and 10000 ohm ranges (mode 1) from the voltage its
// excitation current (440 uA and 244 uA) drops across the terminals, and the temperature of a
// platinum thermometer (mode 0: PT100, PT200, PT500 or PT1000 by range index, through the 1000 ohm
// range for the first two and the 10000 ohm range for the others). Each voltage range has a
// hidden gain and offset error, each resistance range the hidden error of its excitation current
// and an offset of its own; the module corrects each by the gain it keeps for the range (the fast
// modules by the pair they keep for the range and the rate's group). The other kinds differ as
// TStationRtdKind says.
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

// The first family's module and the rack family's (the program's device ids); the rack family's
// module with three resistance ranges shares its device id and reports device interface 1. Both
// families' fast modules.
inline constexpr std::uint32_t StationRtdDeviceId = 106;
inline constexpr std::uint32_t StationPelmirRtdDeviceId = 254;
inline constexpr std::uint32_t StationPelmirFastRtdDeviceId = 242;
inline constexpr std::uint32_t StationTavrenFastRtdDeviceId = 113;

// What a kind of RTD module differs in. The standard module: resistance ranges of 1000 and
// 10000 ohm (440 uA and 244 uA of excitation), its platinum thermometers through them. The module
// with three resistance ranges (RTDp): 100, 1000 and 10000 ohm (2, 2 and 4 mA), its thermometers
// through the 1000 ohm range for PT100 and PT200 and the 10000 ohm range for the others, and an
// alternating excitation: set to the excitation type "AC", its current source drives some 5.2 V
// RMS on open excitation lines (off by 0.5 % to 2 %, either way, fixed by the serial number),
// and its resistance readings are those of its direct excitation. The fast module (RTD_HS): the
// standard module's ranges (400 uA and 150 uA), converters whose decimation filters differ by
// sample-rate group (up to 80, 200 and 2000 S/s and above), each group off by a gain error of its
// own on every range (0.0125 % to 0.05 %, either way), and a pair (offset and gain) per range and
// group, which its readings go through at the rate they are taken at; it sends 32-bit samples,
// several a message, at up to 10000 S/s.
enum TStationRtdKind : std::uint8_t { srkStandard, srkThreeRanges, srkFast };
// The kind of an RTD module by its device id and device interface.
TStationRtdKind StationRtdKindOf(std::uint32_t ADeviceId, std::uint16_t ADeviceInterface);
// The resistance ranges (ohm) of a kind, by range index.
std::vector<double> StationRtdResistanceRanges(TStationRtdKind AKind);

// The hidden errors of channel AChannel of the RTD module with serial number ASerial: each
// voltage range's gain (0.1 % to 0.4 %) and offset (1 to 6 uV), either way; each resistance
// range's gain, the error of its excitation current (0.1 % to 0.4 %), and its offset (0.5 to
// 3 mohm a 1000 ohm of the range's full scale: on the 1000 ohm range 0.5 to 3 mohm, on the
// 10000 ohm range 5 to 30 mohm); each sample-rate group's gain (a fast module's); the
// alternating excitation's error (a module that has one).
struct TStationRtdErrors {
    std::array<double, 2> VoltageGainError{};
    std::array<double, 2> VoltageOffset{};
    std::array<double, 3> ResistanceGainError{};
    std::array<double, 3> ResistanceOffset{};
    std::array<double, 4> RateGroupGainError{};
    double AcExcitationError = 0;
};
TStationRtdErrors StationRtdErrors(const QString& ASerial, int AChannel, TStationRtdKind AKind = srkStandard);

// The temperature (degrees Celsius) of a platinum thermometer (IEC 60751) whose resistance is
// ARatio times its resistance at 0 degrees, from -200 to 850 degrees; NaN outside.
double StationPlatinumTemperatureOf(double ARatio);

// The converters' white noise per unit of the range's full scale and square root of Hz (each
// channel's within -20 % and +10 % of it). The first family's module: some 98 dB below full scale
// at 100 S/s, its noise floor. The rack family's module is quieter by some 9.5 dB (107.5 dB), as
// its noise floors (104 dB on the 1 V range and 98 dB on the 0.1 V range at the least) expect.
// The fast modules' converters, some 132 dB below full scale at 10 S/s and 102 dB at 10000 S/s,
// as their noise floors at 10 to 10000 S/s expect (124 dB and 99 dB at the least on the 1 V range).
inline constexpr double StationRtdNoiseDensity = 1.2e-6;
inline constexpr double StationPelmirRtdNoiseDensity = 4.0e-7;
inline constexpr double StationFastRtdNoiseDensity = 8.0e-8;

class TStationRtdModule {
public:
    // Wires the AChannels inputs of the module ASlave (serial number ASerial as the application
    // lists it) into AStation: input k on the test board's channel k mod 8, the slave's process
    // data and sample sources, the application's listing and the following of the gains the
    // module keeps. Its converters' noise is ANoiseDensity; its kind AKind.
    TStationRtdModule(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial, int AChannels,
                      double ANoiseDensity = StationRtdNoiseDensity, TStationRtdKind AKind = srkStandard);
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
