// The detected slaves of an EtherCAT chain: identity, capability and vendor flags, port layout,
// group membership and the command slots of the device command channel. The master owns the
// list and is the only writer, apart from the slots that its cyclic thread fills.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::ethercat {

struct THWConnectionInfo {
    std::uint32_t PhysicalPortConfiguration = 0;
    std::uint8_t Topology = 0;
    std::uint8_t ActivePorts = 0;
    std::uint8_t ConsumedPorts = 0;
    std::uint16_t Parent = 0;
    std::uint8_t ParentPort = 0;
    std::uint8_t EntryPort = 0;
};

// Byte offsets of the control entries of a slave in the image of its group; -1 when absent.
struct TControlPDOOffset {
    int SendCommand = -1;
    int ReceiveCommand = -1;
};

struct TECATTimer {
    std::int64_t QPCOfSample = 0;
    double Time = -1.0;
    bool AcqStarted = false;
};

constexpr int CmdSlotSize = 14;
// One command slot: bytes 0-1 the command id (0: nothing pending), 2-13 the command record.
// The id is reached as one 16-bit value, hence the alignment.
struct alignas(2) TCmdSlot {
    std::array<std::uint8_t, CmdSlotSize> Bytes{};
};

class TSlave {
public:
    int Index = 0;
    std::uint32_t VendorId = 0;
    std::uint32_t SlaveId = 0;
    std::uint8_t SlaveSubId = 0;
    std::uint16_t ConfigAdr = 0;
    QString HWVersion;
    QString FWVersion;
    QString RevisionNumber;
    QString OpenPort;
    QString Name;
    bool CompleteAccess = false;
    bool HasDC = false;
    bool SupportsCalibrationInfo = false;
    bool IgnoreNumOfSamplesOnDevice = false;
    std::uint8_t MasterCompatibility = 0;
    bool Skelda = false;
    bool DUD = false;
    bool ZEZ = false;
    bool PELMIRd = false;
    bool PELMIRc = false;
    std::uint16_t DeviceSubType = 0;
    std::uint16_t DeviceInterface = 0;
    THWConnectionInfo HWConnectionInfo;
    bool Offline = false;
    int Group = 0;
    int CmdGroup = 0;
    int GroupType = -1;
    int LEDsOn = 0;
    TECATTimer Timer;
    TControlPDOOffset FControlPDOOffset;
    TCmdSlot SendCmdSlave;
    TCmdSlot RcvCmdSlave;

    // ---- capabilities, buffered outputs and the sync junction's state ---------------------------
    bool SupportsFilter = false;
    bool FilterOn = false;
    bool IsAOBufferedModeUsed = false;
    std::uint16_t JBMode = 0;
    int SyncJunctionDataSlave = -1;
    // Set by the cyclic collection of a sync junction under the master's time lock.
    bool SyncJunctionWarning = false;
    bool SyncJunctionError = false;
};

using TSlaveList = std::vector<std::unique_ptr<TSlave>>;

} // namespace velmora::ethercat
