// The detected slaves of an EtherCAT chain: identity, capability and vendor flags, port layout,
// group membership, the command slots of the device command channel, the sample rings and output
// queue, and the process-data model (sync managers, PDO assignments, mapped entries) from which a
// slave derives its channel lists, the offsets of its control entries and the place of every
// entry in its group's image. The master owns the list and is the only writer, apart from the
// slots and rings that its cyclic thread fills and the output image under OutputLock.
#pragma once

#include "ethercat/SoemBuffer.h"

#include <QString>

#include <array>
#include <cfloat>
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
    int RToggle = -1;
    int WToggle = -1;
    int BufCount = -1;
    int SampleCount = -1;
    int MsgCounter = -1;
    int LEDs = -1;
    int Frame1 = -1;
    int IntTimeStamp = -1;
    int ExtTimeStamp = -1;
    int JBLocked = -1;
    int JBWarning = -1;
    int JBError = -1;
    int JBGPSLength = -1;
    int JBGPSData = -1;
    int Output = -1;
    int SendCommand = -1;
    int ReceiveCommand = -1;
    int PWMDutyCycle = -1;
    int PWMPeriod = -1;
    int SensorTemperature = -1;
    int SensorTemperature1 = -1;
    int LENCEncoderErrors = -1;
    int ReadPacketNumber = -1;
    int WritePacketNumber = -1;
    int RestransmitSize = -1;
    int RetransmitCnt = -1;
    int OutputWriteToggle = -1;
    int OutputWritePacketLength = -1;
    int OutputWritePacketNumber = -1;
    int OutputRTRCount = -1;
    int FiberOpticSwitchChannel = -1;
    int FiberTimeStamp = -1;
    int CANErrorCounter = -1;
};

struct TECATTimer {
    std::int64_t QPCOfSample = 0;
    double Time = -1.0;
    bool AcqStarted = false;
};

struct TStatistic {
    std::int64_t RetransmittedSamples = 0;
    std::int64_t LostSamples = 0;
    std::int64_t TotalSamples = 0;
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
// A notification with its sender (the slave).
using TSlaveNotifyEvent = std::function<void(void* ASender)>;

// ---- process-data model ----------------------------------------------------------------------------
class TPDOAssign;

// One mapped entry of a PDO. ByteOffset and BitOffset are relative to the start of the PDO's data;
// the absolute pair is the entry's place in its group's image (bit 0..7).
class TPDO {
public:
    QString Name;
    std::int32_t ECATDataType = 0;
    std::int32_t BitLength = 0;
    std::int32_t ByteOffset = 0;
    std::int32_t BitOffset = 0;
    std::int32_t AbsoluteByteOffset = 0;
    std::int32_t AbsoluteBitOffset = 0;
    std::uint16_t Index = 0;
    std::uint8_t SubIndex = 0;
    TPDOAssign* ParentAssign = nullptr;
    bool Active = false;
    bool CNTEnable = false;
    bool IsCh = false;
};

// One assigned PDO of a sync manager; owns its entries.
class TPDOAssign {
public:
    std::vector<std::unique_ptr<TPDO>> FPDOList;
    std::uint16_t Index = 0;
    bool Active = false;
    // The channel of a transmit PDO: Index - 0x1A60 from 0x1A60 on, else Index - 0x1A40.
    int GetChNum() const { return Index >= 0x1A60 ? Index - 0x1A60 : Index - 0x1A40; }
};

// One process-data sync manager (type 3 outputs, 4 inputs); owns its assignments.
class TSyncManager {
public:
    std::vector<std::unique_ptr<TPDOAssign>> FPDOAssignList;
    std::uint8_t IO = 0;
    std::uint16_t Index = 0; // 0x1C10 + the sync manager's number
    // The first assignment of that PDO, nullptr when none.
    TPDOAssign* FindPDOAssign(std::uint16_t AIndex) const;
};

using TPDOList = std::vector<TPDO*>; // entries owned by their assignment

class TSlave {
public:
    TSlave();
    ~TSlave();
    TSlave(const TSlave&) = delete;
    TSlave& operator=(const TSlave&) = delete;

    // Every entry of every assignment of every sync manager, in that nesting order, appended to
    // APDOList (nothing for nullptr).
    void GetPDOList(TPDOList* APDOList) const;
    // Sorts the entries into the data, transmit-data, counter and digital-input-only lists.
    void BuildChPDOList(bool ARawChannels_TH_HS, bool ADebugChannels);
    // The control offsets by entry name; meaningful after the group's absolute offsets.
    void UpdateControlPDOOffset();
    int GetNoOfActiveChannels() const;
    int GetNoOfActiveCntChannels() const;
    int GetNoOfActiveDIDataCntChannels() const;
    bool IsGroupUsed() const { return !Offline && !DisableGroup; }
    TStatistic GetStatistic() const;
    // AbsoluteByteOffset of the first entry named exactly AName (case-sensitive); -1 when none.
    int FindPDOByteOffset(const QString& AName) const;
    // Copies the whole output image to ATarget under the output lock; the number of bytes copied.
    std::size_t CopyOutputs(std::uint8_t* ATarget, std::size_t ACapacity);

    std::vector<std::unique_ptr<TSyncManager>> FSyncManagerList;
    TControlPDOOffset FControlPDOOffset;
    std::uint8_t FExpectedToggle = 0;
    std::uint32_t FExpectedMsgCounter = 0;
    std::uint32_t FOldExpectedMsgCounter = 0;
    TPDOList FChPDODataList;
    TPDOList FChPDOTxDataList;
    TPDOList FChPDOCntList;
    TPDOList FChPDODIDataOnlyCntList;
    bool FSupportsLock = false;
    bool FHasSyncChannels = false;
    bool FFirstSampleRecieved = false;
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
    int NumOfCalibChs = 0;
    bool Offline = false;
    std::uint8_t PortsOpen = 0;
    int Group = 0;
    int CmdGroup = 0;
    int GroupType = -1;
    int LostMsgs = 0;
    int SyncJunctionLostSamples = 0;
    int ConnectorType = 0;
    TDeviceFlags DeviceFlags;
    bool Retransmit = false;
    std::uint8_t RetransmitCnt = 0;
    bool SupportsFilter = false;
    bool FilterOn = false;
    bool SupportsFactorRead = false;
    bool MissingSamples = false;
    bool TimeRegulationSlave = false;
    double OPStartOffset = 0.0;
    // Brand flags: each set when the vendor id is that brand's EtherCAT vendor id.
    bool Skelda = false;
    bool Drelka = false;
    bool Ormith = false;
    bool PELMIRd = false;
    bool PELMIRc = false;
    std::uint16_t DeviceSubType = 0;
    std::uint16_t DeviceInterface = 0;
    bool DataReceived = false;
    bool ValidData = false;
    TECATTimer Timer;
    std::uint8_t MasterCompatibility = 0;
    bool SupportsEcatFrameResize = false;
    double MaxInternalTemperature = DBL_MAX;
    std::int64_t SoftSyncFastStartTime = 0;
    float SensorTemperature1 = 0, OrientationX1 = 0, OrientationY1 = 0, OrientationZ1 = 0;
    float SensorTemperature2 = 0, OrientationX2 = 0, OrientationY2 = 0, OrientationZ2 = 0;
    float RPMSensorPeriod = 0;
    std::uint32_t LENCEncoderErrors = 0;
    int LEDsOn = 0;
    int OrbenActiveChsCount = 0;
    int OrbenActiveCntChsCount = 0;
    int MaxChannels = 0;
    std::array<std::uint8_t, 16> OrbenFWVersions{};
    std::unique_ptr<TSoemBuffer> DataBuffer;
    std::unique_ptr<TSoemBuffer> TransmitCanDataBuffer;
    std::unique_ptr<TSoemBuffer> CNTBuffer;
    std::unique_ptr<TSoemBuffer> CNTDIDataOnlyBuffer;
    std::unique_ptr<TSoemOutputBuffer> DataOutputBuffer;
    int SyncJunctionDataSlave = -1;
    float SyncJunctionDataMultiplier = 0;
    // Set by the cyclic collection of a sync junction under the master's time lock.
    bool SyncJunctionWarning = false;
    bool SyncJunctionError = false;
    std::uint16_t JBMode = 0;
    bool SupportsConnectionType = false;
    // The output image (one byte per digital output sub-module, 4 bytes per analog output line)
    // and the PWM settings of the digital outputs (8 per output sub-module, 4 on device 156).
    // Writers and the cyclic copy hold OutputLock while they touch them.
    std::vector<std::uint8_t> Outputs;
    std::vector<float> PWMDutyCycle;
    std::vector<bool> PWMEnabled;
    std::mutex OutputLock;
    TEEPROMStruct EEPROMData;
    TFirmwareStatusEvent OnFirmwareStatusUpdate;
    std::int64_t StartTime = 0;
    TSlaveNotifyEvent OnHWDataLost;
    TRetransmitPackage LastRetransmitPackage;
    TCmdSlot SendCmdSlave;
    TCmdSlot RcvCmdSlave;
    THWConnectionInfo HWConnectionInfo;
    bool IgnoreNumOfSamplesOnDevice = false;
    bool DisableGroup = false;
    bool SupportsCalibrationInfo = false;
    std::uint8_t OutputBufferToggle = 0;
    std::uint32_t OutputBufferWriteIdx = 0;
    bool IsAOBufferedModeUsed = false;
    std::int64_t FRetransmittedSamples = 0;
    std::uint32_t WrongSamplesInARow = 0;
};

// The slaves of a chain, owned, indexed by slave number.
class TSlaveList : public std::vector<std::unique_ptr<TSlave>> {
public:
    using std::vector<std::unique_ptr<TSlave>>::vector;

    // The first slave with both ids, nullptr when none.
    TSlave* FindSlave(std::uint32_t AVendorID, std::uint32_t ASlaveId) const;
    // The list index of that object, -1 when absent.
    int GetSlaveNum(const TSlave* ASlave) const;
    // Places every entry of the group's slaves in the group's image: all outputs first, then all
    // inputs. AKVInSetup takes inactive assignments too.
    void CalculateAbsoluteOffsets(bool AKVInSetup, int AGroup);
};

} // namespace velmora::ethercat
