// The identities that the sensor memories of the station's sensor-interface test fixture hold, one
// row per input of the two-input module; the module's check compares what it reads with them, and a
// simulated fixture answers them. A header of constants only.
#pragma once

#include <cstdint>

namespace velmora::platform::station {

struct TSensorInterfaceFixtureRow {
    std::int32_t SensorType;
    const char* HardwareVersion;
    std::uint64_t SerialNumber;
};

inline constexpr TSensorInterfaceFixtureRow SensorInterfaceFixture[] = {
    {2, "1.0.0.1", 0x4153490000000101ULL},
    {2, "1.0.0.2", 0x4153490000000102ULL},
};

} // namespace velmora::platform::station
