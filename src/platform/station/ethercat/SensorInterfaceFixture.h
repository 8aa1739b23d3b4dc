// The station's sensor-interface test fixture: the identities its sensor memories hold, one row per
// input of the two-input module (the module's check compares what it reads with them), and the
// memories themselves plugged into a simulated module, where the module keeps what it reads of
// each input's sensor memory.
#pragma once

#include <cstdint>

namespace velmora::platform::station {

class TSimulatedEthercatSlave;

struct TSensorInterfaceFixtureRow {
    std::int32_t SensorType;
    const char* HardwareVersion;
    std::uint64_t SerialNumber;
};

inline constexpr TSensorInterfaceFixtureRow SensorInterfaceFixture[] = {
    {2, "1.0.0.1", 0x4153490000000101ULL},
    {2, "1.0.0.2", 0x4153490000000102ULL},
};

// Plugs the fixture into ASlave: input k's sensor memory (the table's row k) appears in the
// module's object 0x8040 + k as sensor type (sub-index 1, integer32), hardware version text
// (sub-index 6) and serial number (sub-index 7, unsigned64). AReversed plugs the fixture's
// cable the wrong way round (row 1 on input 0, row 0 on input 1).
void PlugSensorInterfaceFixture(TSimulatedEthercatSlave& ASlave, bool AReversed = false);

} // namespace velmora::platform::station
