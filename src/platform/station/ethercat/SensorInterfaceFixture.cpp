// The sensor-interface fixture's memories as the simulated module reads them.
#include "platform/station/ethercat/SensorInterfaceFixture.h"

#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <iterator>

namespace velmora::platform::station {

namespace {

// Writes the sensor identities of a fixed table into a simulated module's object dictionary, as if
// the module had read them from its sensor memories. Each input gets one settings object, created
// if absent, holding type, hardware version and serial number. Numbers go through SifLittle, which
// turns them into the byte form the entries store.
constexpr std::uint16_t SifFirstChannelObject = 0x8040;
constexpr std::uint16_t SifTypeInteger32 = 0x0004;
constexpr std::uint8_t SifTypeSub = 1;
constexpr std::uint8_t SifHardwareSub = 6;
constexpr std::uint8_t SifSerialSub = 7;

template <typename T>
QByteArray SifLittle(T AValue)
{
    QByteArray bytes(static_cast<int>(sizeof(T)), '\0');
    std::memcpy(bytes.data(), &AValue, sizeof(T)); // the station runs little-endian
    return bytes;
}

} // namespace

void PlugSensorInterfaceFixture(TSimulatedEthercatSlave& ASlave, bool AReversed)
{
    constexpr int inputs = static_cast<int>(std::size(SensorInterfaceFixture));
    // This copy is taken before the loop adds anything. That is enough, because every input has
    // its own index and asks only about that one.
    const auto dictionary = ASlave.Dictionary();
    for (int k = 0; k < inputs; ++k) {
        // Only the row is mirrored, not the object: reversed with two inputs, k = 0 writes row 1
        // into 0x8040.
        const TSensorInterfaceFixtureRow& row = SensorInterfaceFixture[AReversed ? inputs - 1 - k : k];
        const auto index = static_cast<std::uint16_t>(SifFirstChannelObject + k);
        if (dictionary.count(index) == 0)
            ASlave.AddObject(index, QStringLiteral("Channel %1 settings").arg(k + 1));
        ASlave.SetEntryValue(index, SifTypeSub, QStringLiteral("Sensor type"), SifTypeInteger32,
                             SifLittle<std::int32_t>(row.SensorType));
        ASlave.SetEntryValue(index, SifHardwareSub, QStringLiteral("Sensor hardware version"), CoeTypeVisibleString,
                             QByteArray(row.HardwareVersion));
        ASlave.SetEntryValue(index, SifSerialSub, QStringLiteral("Sensor serial number"), CoeTypeUnsigned64,
                             SifLittle<std::uint64_t>(row.SerialNumber));
    }
}

} // namespace velmora::platform::station
