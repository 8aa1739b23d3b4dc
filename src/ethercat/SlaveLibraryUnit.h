// The detected slaves of an EtherCAT chain: identity, capability and vendor flags, port layout,
// group membership and the command slots of the device command channel. The master owns the
// list and is the only writer, apart from the slots that its cyclic thread fills.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// ---- EEPROM record, device flags and firmware progress ------------------------------------------
// The production flags of a device: words 0x204 and 0x206 of its EEPROM, the extended warranty of
// its object dictionary; IsRugged is not stored by the master.
struct TDeviceFlags {
    bool IsIsolated = false;
    bool IsFanless = false;
    bool IsWaterproof = false;
    bool IsEtherCAT = false;
    bool IsMini = false;
    bool HasGPS = false;
    bool ExternalPPS = false;
    bool IsDemo = false;
    bool HasExtendedWarranty = false;
    bool IsRugged = false;
};

// The image of EEPROM words 0 and 1.
struct TEEPROMStruct {
    std::uint16_t Key = 0;
    std::uint16_t LogicalID = 0;
};
static_assert(sizeof(TEEPROMStruct) == 4);

// One progress call of a file transfer; Slave is the library's 1-based slave number.
struct TFirmwareUploadStatus {
    std::uint16_t Slave = 0;
    int PacketNumber = 0;
    int DataSize = 0;
    int TotalSize = 0;
};
// The receiver owns the status.
using TFirmwareStatusEvent = std::function<void(std::unique_ptr<TFirmwareUploadStatus> AStatus)>;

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

    // ---- EEPROM record, flags, output image and firmware progress --------------------------------
    TDeviceFlags DeviceFlags;
    TEEPROMStruct EEPROMData;
    // The output image (4 bytes per analog output line). Writers and the cyclic copy hold
    // OutputLock while they touch it.
    std::vector<std::uint8_t> Outputs;
    std::mutex OutputLock;
    TFirmwareStatusEvent OnFirmwareStatusUpdate;
    // Copies the whole output image to ATarget under the output lock; the number of bytes copied.
    std::size_t CopyOutputs(std::uint8_t* ATarget, std::size_t ACapacity);
};

using TSlaveList = std::vector<std::unique_ptr<TSlave>>;

} // namespace velmora::ethercat
