// The process-data layouts of the simulated EtherCAT modules, one table by device id: the process
// sync managers (object 0x1C00), their PDO assignments (0x1C1n), the mapping objects with the
// entries they map and the names the entries carry, the channel count of the SII and, for the
// digital I/O modules, the sub-module types (0xF030). The slave's dictionary is filled from its
// layout, so the master reads it through SDO information like any other object; the cyclic
// exchange builds its frames from the same layouts. Pure data: safe from any thread.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::platform::station {

class TSimulatedEthercatSlave;

// One mapped entry: the object it maps (Index 0 is padding), its length and type, its name.
struct TSimulatedPdoEntry {
    std::uint16_t Index = 0;
    std::uint8_t SubIndex = 0;
    std::uint8_t BitLength = 0;
    std::uint16_t DataType = 0;
    QString Name;
};

// One PDO: its mapping object (0x16xx outputs, 0x1Axx inputs) and its entries in mapping order.
struct TSimulatedPdo {
    std::uint16_t Index = 0;
    std::vector<TSimulatedPdoEntry> Entries;
};

// One process-data sync manager: its type (3 outputs, 4 inputs) and its assigned PDOs.
struct TSimulatedSyncManagerLayout {
    std::uint8_t Type = 0;
    std::vector<TSimulatedPdo> Pdos;
};

struct TSimulatedProcessDataLayout {
    std::uint32_t DeviceId = 0;
    int Channels = 0; // SII word 0x200
    // From sync manager 2 on.
    std::vector<TSimulatedSyncManagerLayout> SyncManagers;
    // Sub-module types of a digital I/O module (0xF030:1..4); empty for other modules.
    std::vector<std::int32_t> ModuleTypes;
};

// The layout of a device id; false when the simulation gives that device no process data.
bool SimulatedProcessDataLayout(std::uint32_t ADeviceId, TSimulatedProcessDataLayout& ALayout);
// The layout of the first family's thermocouple module with AChannels inputs as the station's
// rack holds it: each channel's PDO carries three readings (SimulatedThermocoupleModule.h). Not
// in the table by device id, whose chains elsewhere take that id for a module without process data.
TSimulatedProcessDataLayout SimulatedThermocoupleProcessDataLayout(int AChannels);
// The layout of the first family's RTD module with AChannels inputs as the station's rack holds
// it: one 32-bit reading a channel ("T AD n"). Not in the table by device id either.
TSimulatedProcessDataLayout SimulatedRtdProcessDataLayout(int AChannels);
// The device ids that have a layout.
std::vector<std::uint32_t> SimulatedProcessDataDeviceIds();
// Fills the slave's dictionary and SII channel word from the layout.
void InstallProcessData(TSimulatedEthercatSlave& ASlave, const TSimulatedProcessDataLayout& ALayout);

} // namespace velmora::platform::station
