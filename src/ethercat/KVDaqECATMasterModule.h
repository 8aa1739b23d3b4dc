// The EtherCAT master of one network adapter: the library's working memory and context, the
// connection and bring-up of the chain to PreOp, the detected slaves and their identification,
// and the device command channel (by SDO in PreOp, through the command slots of the process data
// in SafeOp and Op). Threads: the port's thread calls everything under the port mutex, except
// that commands may come from any thread (one at a time per slave) and the cyclic thread runs
// CopyPendingCommandSlots and CollectCmd.
#pragma once

#include "devices/ET1100Module.h"
#include "devices/KVDaqModule.h"
#include "devices/layer/KVDaqEthercatMaster.h"
#include "ethercat/AdditionalSoemFunctions.h"
#include "ethercat/KVDaqECATMasterPlanning.h"
#include "ethercat/SlaveLibraryUnit.h"
#include "ethercat/SoemTimer.h"
#include "teds/AmplConstUnit.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::ethercat {

constexpr int MaxSlavesInChain = 64;
constexpr int CmdGroup1 = 30;
constexpr int CmdGroup2 = 31;
constexpr int ResultInvalidHandle = 6;
constexpr int ResultTimeout = 1460;
constexpr int ResultNotSupported = 50;
constexpr std::uint16_t CmdSlotObject = 0x7020;
constexpr std::uint16_t CmdEchoObject = 0x6004;

// ---- EEPROM, firmware upload and module accessor types ----------------------------------------------
// The firmware updater's events: status (Status, Percent) and action. The updater passes them.
using TKVDaqFWUpdaterStatusEvent = std::function<void(void* ASender, int AStatus, int APercent)>;
using TKVDaqFWUpdaterActionEvent = std::function<void(void* ASender, int AAction)>;
// An EEPROM image as the complete read gives it.
using TEEPROM = std::array<std::uint8_t, 1023>;
constexpr std::uint16_t EEPROMRecordKey = 0xFAF3;
// Status codes of the firmware upload: the next image begins; the EEPROM phase and its progress.
constexpr int FWStatusNextImage = 21;
constexpr int FWStatusEEPROM = 22;

// A protected segment of the vendor area of the EEPROM.
struct TEEPROMSegment {
    std::uint16_t StartAddr;
    const char* Name;
};
extern const std::array<TEEPROMSegment, 4> EEPROMProtectedSegments;

// The codes a range or filter list reports, in the order of the module's sub-indices.
constexpr int DeviceRangesCapacity = 20;
struct TDeviceRangesInfo {
    std::uint16_t Cnt = 0;
    std::array<std::uint16_t, DeviceRangesCapacity> Ranges{};
};

// The owner's hooks of the link status: a lost slave (by index); the slaves that came back.
using TECATNotifyEvent = std::function<void(void* ASender, int ASlave)>;
using TECATReconnectNotifyEvent = std::function<void(void* ASender, const std::vector<int>& ASlavesToReconnect)>;

struct TGroupType {
    int SR = 0;
    int SlaveID = 0;
    bool IgnoreSamplesLeft = false;
};

struct TDeviceReadyInfo {
    int SlaveNo = 0;
    int SlaveId = 0;
};

struct TInternalGPSAbsTime {
    double Time = -1.0;
    std::int64_t PerformanceCounter = 0;
};

// ---- types of the module command set's second share --------------------------------------------------
// TTimeMeasurement (the measured and the wanted time of the time regulation) is in KVDaqECATMasterPlanning.h.
// The sync junction's flywheel calibration commands, written as their ordinal.
enum TFlywheelCalibrationCmd : std::uint8_t { fcReset, fcAdjust, fcCheck, fcGetAdjusted };
// A channel label as the caller holds it: the limits, the unit code and the 12 name bytes as the
// module stores them, and the name and unit as the user edits them.
struct TChECATLabel {
    float MaxP = 0;
    float MinP = 0;
    std::uint32_t RawUnit = 0;
    std::uint32_t RawStr4Bytes = 0; // name bytes 8-11
    std::uint64_t RawStr8Bytes = 0; // name bytes 0-7
    QString Name;
    QString UnitName;
};
// The unit code of a unit text (0 for a text the table lacks) and the 12 name bytes of a name (UTF-8
// cut at the last whole character that fits).
std::uint32_t ECATLabelUnitCode(const QString& AUnitName);
QByteArray ECATLabelNameBytes(const QString& AName);

// A manual-reset event: a flag under a mutex with its condition variable.
class TCmdRcvEvent {
public:
    void Set();
    void Reset();
    // True when set before the monotonic deadline.
    bool WaitUntil(std::chrono::steady_clock::time_point ADeadline);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSet = false;
};

// The device layer's view of the master. The master's connection flag is a field named like the
// interface's question, and its command channel takes unsigned sizes; this base answers both
// interface members through the two hooks, so that inside the master the field and the channel's
// own signature stay what callers see.
class TEthercatMasterLayerBase : public devices::IEthercatMaster {
public:
    bool FConnected() const final { return LayerConnected(); }
    std::int32_t EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                     std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout) final
    {
        return LayerSendCommand(ASlaveNo, ACommand, ACommandSize, AReply, AMaxReplySize, ATimeout);
    }

protected:
    virtual bool LayerConnected() const = 0;
    virtual std::int32_t LayerSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                          std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout) = 0;
};

class TEthercatMaster : public devices::TKVDaqModule,
                        public devices::IEthercatCommandChannel,
                        public TEthercatMasterLayerBase {
public:
    TEthercatMaster();
    ~TEthercatMaster() override;
    TEthercatMaster(const TEthercatMaster&) = delete;
    TEthercatMaster& operator=(const TEthercatMaster&) = delete;

    // ---- connection and bring-up --------------------------------------------------------------
    void Connect(const QString& ANICStr, const QString& ADriverPath);
    // 0 success, 6 failure (too many slaves, a locked device).
    int InitConnection();
    int CheckSlavesNumber();
    void WaitForDevices(int ANumOfSlaves);
    static void ReadEepromParalel(TECX_Context* AContext, int ASlaveIndex, int& AReturnSlaveId);
    // True when a position answers AL status code 0x8004 (a locked device).
    bool CheckIfLockedSlaveExists(int ANumOfSlaves);
    TECX_Context BuildSoemContext();
    TSlaveList BuildSlaveList(TECX_Context AContext);
    void DetectWronglyConnectedSlaves();
    // Builds the slave list anew, reads every slave's information (one thread per slave, at most
    // 64 at a time, the caller waiting), sizes the command channel, configures the distributed
    // clocks and logs one description per slave.
    void UpdateSlavesInfo();
    void Init();
    void PreOp(std::vector<int>& ASampleRates);
    void OnStartDisconnect() { FDisconnecting = true; }
    void Disconnect();
    bool ReconnectNIC() { return false; }
    void ResetTime();
    void ResetInternalGpsAbsTime() { FInternalGpsAbsTime = {}; }
    bool CheckLock(int ASlaveNo);
    // The adapter names the library's own capture driver supports; ERangeError beyond 20.
    QStringList GetDriverNICList();

    // ---- identification -------------------------------------------------------------------------
    static int VersionPartToInt(const QString& APart);
    static QString GetVersionNumberAtPosition(const QString& AVersion, int APosition);
    // True when AVersion is at least AVersionSupported (AInverted: at most), both dotted; only as
    // many parts as the shorter text has are compared, two-character parts above one-character ones.
    static bool Supports(const QString& AVersion, const QString& AVersionSupported, bool AInverted = false);
    static bool SupportsDIDataOnlyCnt(const TSlave& ASlave);
    static bool SupportsRetransmit(const TSlave& ASlave);
    // True for a slave number beyond the detected list and for junctions whose firmware predates
    // the multiple absolute-clock setups.
    bool SyncJunctionSupportOnlySingleAbsClockSetup(int ASlaveNo) const;
    static bool IsECATDataSlave(int ASlaveID);
    static bool IsECATNotDataClockSlave(int ASlaveID);
    static bool IsECATNotDataSlave(int ASlaveID);
    static bool IsECATSlave(int ASlaveID);
    static std::vector<int> CreatePelmirDeviceIDList();
    static bool IsPelmirDevice(int ADeviceID);
    static bool IsMasterCompatible(const TSlave* ASlave) { return ASlave != nullptr && ASlave->MasterCompatibility == 0; }
    bool AreAllSlavesMasterCompatible() const;
    bool UsesSlaveCmdArea(int ASlaveNo) const;
    int GetCmdSlaveCount() const;
    int GetCmdGroupSlot(int ASlaveNo) const;
    QString GetFirmwareID(int ASlaveNo);
    QString GetHardwareID(int ASlaveNo);
    QString GetFormatedModuleFW(int ASlaveNo, std::uint32_t AVersion, bool AHasLongModuleVersion) const;
    void BuildGroupTypes(const std::vector<int>& ASampleRates);
    // The message delay of one slave in the cyclic plan and the largest of a group (the command
    // groups 30 and 31 count every command slave); EAssertionFailed for a group without slaves.
    int GetSlaveMsgDelay(int ADeviceId, int ASampleRate, int ASlaveNo) const;
    int GetGroupMsgDelay(int AGroup, const std::vector<int>& ASampleRates) const;
    QString GetQuickSerialNumber(int ASlaveNo);
    // Part APos of a dotted version as VersionPartToInt gives it; -1 when there is no such part.
    static int GetVersionPartInt(const QString& AVersion, int APos);
    // 0 for a slave number at or beyond the count; ERangeError when negative (HW) or invalid (FW).
    int GetHWVersionInt(int ASlaveNo, int APos) const;
    int GetFWVersionInt(int ASlaveNo, int APos) const;
    int GetMajorHWVersion(int ASlaveNo) const { return GetHWVersionInt(ASlaveNo, 0); }
    int GetMajorFWVersion(int ASlaveNo) const { return GetFWVersionInt(ASlaveNo, 0); }
    // "dadiREZ " and the driver version for the capture driver, "WinPCAP" for driver 1, else empty.
    QString GetDriverName() const;
    // Moves slaves between the detected and the inactive list by their connection status,
    // keeping the detected list ordered by chain position.
    void SetActiveDevices();
    bool SlaveSupportsRawValues(const TSlave& ASlave);
    // 0x8000:1, 0 when the upload fails.
    int GetDeviceInterface(int ASlaveNo) override;
    // Signed whole degrees from 0x8000:2 (CPU), 0x8000:3 and 4 (board); a value counts only in
    // -40..120; two board readings of exactly 0 are no reading.
    bool GetMbCpuTemperature(float& ATemperature, int ASlaveNo);
    bool GetMbPcbTemperature(float& ATemperature1, float& ATemperature2, int ASlaveNo);
    // System information command 149, sub-index 16 and 17: flag byte 0 tells whether one (bit 0)
    // or two values (bit 1) came, in hundredths of a degree.
    bool GetMbCpuTemperatureCmd(float& ATemperature, int ASlaveNo);
    bool GetMbPcbTemperatureCmd(float& ATemperature1, float& ATemperature2, int ASlaveNo);
    // 0x8040 + ChNum sub-index 18 in PreOp, else command 250 on channel ChNum (ERangeError
    // above 255).
    float GetACCDaqGain(int ASlaveNo, int AChNum);
    // The hardware version of sub-module AModuleIndex (object 0x9000 + n, sub-index 2) as text.
    QString GetModuleHW(int ASlaveNo, int AModuleIndex);

    // ---- slave information and process-data mapping -----------------------------------------------
    // The refresh of one slave: capability flags, device flags, sub-type, the process-data sync
    // managers (read in PreOp only) with their assignments and entries, the channel lists and the
    // output arrays. Runs on its own thread per slave; writes only ASlave and its library record's
    // hascmd.
    void UpdateSlaveInformation(TSlave& ASlave);
    // The PDO assignment of one sync manager: an input manager of a slave other than 102 and 110
    // takes the channel count + 1 indexes (+ 2 with its own command area) when it lists more.
    void ReadPDOAssignment(TSyncManager& AManager, TSlave& ASlave, bool ACompleteAccess, int AChannelCount);
    void ReadPDOEntries(TPDOAssign& AAssign, TSlave& ASlave, bool ACompleteAccess);
    // Every assignment's entries read again, the channel lists rebuilt.
    void ReloadPDOEntries(TSlave& ASlave);
    void UpdateControlPDOOffsets();
    void FindFirstECATDataSlave();
    void FindSyncJunctionDevice();
    // Cyclic thread: one received frame's report of the answering slaves and of a slave whose
    // link state changed; lost slaves go offline and reach FCloseDeviceEvent, and once all answer
    // again FReconnectSlavesEvent gets the list of those that came back (at most once per loss).
    void UpdateSlaveStatus(const platform::soem::TEC_PdoPacketDesc& APacket);
    // The description line of one slave as the enumeration logs it.
    QString SlaveDescription(const TSlave& ASlave) const;

    // ---- slave information EEPROM, firmware upload ---------------------------------------------------
    // Bulk EEPROM access in 4-byte steps from word AAddr; EAssertionFailed for an odd address or a
    // length that is no multiple of 4. A write stops at the first unanswered word; a read fails on
    // the first unanswered step.
    bool WriteEEPROM(const void* AData, std::uint16_t ADataLength, std::uint16_t AAddr, int ASlaveNo,
                     const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus = {}, const TKVDaqFWUpdaterActionEvent& AOnUpdateAction = {});
    bool WriteEEPROM(const void* AData, std::uint16_t ADataLength, std::uint16_t AAddr, const TSlave& ASlave,
                     const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus = {}, const TKVDaqFWUpdaterActionEvent& AOnUpdateAction = {});
    bool ReadEEPROM(void* AData, std::uint16_t ADataLength, std::uint16_t AAddr, const TSlave& ASlave);
    // The first 1024 bytes of AEEPROM become words 0 to 511.
    bool WriteEEPROMComplete(const TSlave& ASlave, const std::uint8_t* AEEPROM, const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus = {},
                             const TKVDaqFWUpdaterActionEvent& AOnUpdateAction = {});
    // 1023 bytes from word 0 (the last step read whole, its last byte dropped); zeros after a failure.
    TEEPROM ReadEEPROMComplete(const TSlave& ASlave);
    // A file of 1024 bytes or more through WriteEEPROMComplete; a shorter one over what the EEPROM
    // holds (read first), so the words beyond it stay. False with a warning for a file that cannot
    // be read, is empty, or whose EEPROM cannot be read.
    bool WriteEEPROMFile(const TSlave& ASlave, const QString& AFullFileName, const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus = {},
                         const TKVDaqFWUpdaterActionEvent& AOnUpdateAction = {});
    // Words 0-1 are the controller's CRC-guarded configuration area: nothing is written; 29.
    int WriteEEPROMStruc(TSlave& ASlave);
    // 0 when words 0-1 hold the record key, else 13 with EEPROMData cleared.
    int ReadEEPROMStruc(TSlave& ASlave);
    bool WriteEEPROMChNum(const TSlave& ASlave, std::uint16_t ANumOfCh);
    // Word readers: an unanswered word logs a warning and reads 0 (flags: all false).
    int ReadEEPROMChNum(const TSlave& ASlave);
    bool WriteEEPROMDeviceSubType(int ASlaveNo, std::uint16_t ADeviceSubType);
    std::uint16_t ReadEEPROMDeviceSubType(int ASlaveNo) override;
    bool WriteEEPROMDeviceFlags(const TSlave& ASlave, const TDeviceFlags& ADeviceFlags);
    // HasExtendedWarranty and IsRugged come from the slave's own DeviceFlags.
    TDeviceFlags ReadEEPROMDeviceFlags(const TSlave& ASlave);
    bool WriteEEPROMDeviceLogicalID(int ASlaveNo, std::uint16_t ALogicalID);
    std::uint16_t ReadEEPROMDeviceLogicalID(int ASlaveNo);
    // ERangeError for an ordinal outside 16 bits (before anything is written).
    bool WriteEEPROMSerialNumber(int ASlaveNo, int ASlaveID, std::uint64_t ASerialNumber, int AOrdinalNumber);
    std::uint64_t ReadEEPROMSerialNumber(int ASlaveNo, std::uint16_t& AIndex);
    // Devices 208 and 209 keep it in the EEPROM with its ordinal, every other device by SDO.
    void WriteSerialNumber(int ASlaveNo, int ASlaveID, std::uint64_t ASerialNumber, int AIndex = 0);
    void WriteSystemSerialNumber(int ASlaveNo, std::uint64_t ASerialNumber);
    // The high half in hex (at least one digit) and the low half as 8 hex digits; empty when the
    // device has none or the upload fails.
    QString ReadSystemSerialNumber(int ASlaveNo);
    static bool SupportsSystemSerialNumber(int ADeviceID);
    void WriteSDODeviceFlags(const TSlave& ASlave, const TDeviceFlags& ADeviceFlags);
    void ReadSDODeviceFlags(const TSlave& ASlave, TDeviceFlags& ADeviceFlags);
    // Bit 0 of the calibration-info word 0x8000:7 of a slave that has one.
    void SetExtendedWarranty(int ASlaveNo, bool AHasExtendedWarranty);

    // Uploads the package's images over FoE (skipped on bus 2), one per upload name, then writes the
    // matching ESI file into the EEPROM. An unreadable image throws core::EStreamError.
    bool WriteFirmware(const QStringList& AFullFileNames, TSlave& ASlave, const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus,
                       const TKVDaqFWUpdaterActionEvent& AOnUpdateAction, bool ASwapBits, bool AIsConnectedToBus2,
                       const QString& ADeviceType, const QString& ASlaveFullName);
    static bool ContainsBUS2_ESIUpgradeFile(const QStringList& AFullFileNames);
    static bool SlaveHasUFW(const TSlave& ASlave);
    // "Tavren.fwu" and the device's micro-firmware names.
    static QStringList FirmwareUploadNames(const TSlave& ASlave);
    // The micro-firmware upload names of a device id; core::Exception "uFW filename not defined!"
    // for an id without any.
    static QStringList UFWUploadNames(int ADeviceId);
    static QByteArray ReverseBitsOfBytes(const QByteArray& AImage);
    // Fan speed in percent by mode (255 custom: ASpeed, 1..9 raised to 10) into 0x9020:1 and :2.
    void WriteFanControlSettings(int ASlaveNo, std::uint8_t AFanMode, int ASpeed) override;
    // The FoE progress hook: a status for the slave's OnFirmwareStatusUpdate; 0.
    static std::int32_t FirmwareStatus(void* AObject, void* AHookContext, std::uint16_t ASlave, std::uint32_t APacketNumber,
                                       std::uint32_t ADataSize, std::uint32_t ATotalSize);
    // Time-outs and waits of the upload (tests shorten them).
    int FFoeTimeout = 6000000;
    int FRestartPauseMs = 500;

    // ---- module accessors: master core, analog inputs and excitation, special modules -----------------
    // Each reads or writes one entry by SDO (PreOp, or every state) or by device command (other
    // states); a failed transfer gives the accessor's default. Range-index rules per accessor: an
    // exception "<name> invalid range.", the default without a transfer, or a range-check error
    // when the sub-index passes 255.
    float GetAO1VoltageGain(int ASlaveNo);
    float GetAO1VoltageOffset(int ASlaveNo);
    float GetSensorWaveLengthHigh(int ASlaveNo, int AChNum);
    float GetSensorWaveLengthLow(int ASlaveNo, int AChNum);
    std::uint32_t GetDecimationFilterTypeCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetSelfTestSwitchCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGMeasureType(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGBridgeMode(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGRange(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGFilter(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGInputSEDif(int ASlaveNo, int AChNum);
    std::uint16_t GetInputSEDifCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGUExc(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGExcUnit(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGBridgeShunt(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGBridgeShort(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGUserUnit(int ASlaveNo, int AChNum);
    float GetSTGOffset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetSTGGain(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetSTGEcxOffset(int ASlaveNo, int AChNum);
    float GetSTGExcGain(int ASlaveNo, int AChNum);
    float GetSTGUserOffset(int ASlaveNo, int AChNum);
    float GetSTGUserGain(int ASlaveNo, int AChNum);
    float GetSTGDaqOffset(int ASlaveNo, int AChNum);
    float GetSTGDaqGain(int ASlaveNo, int AChNum);
    float GetSTGCalcOffset(int ASlaveNo, int AChNum);
    float GetSTGCalcGain(int ASlaveNo, int AChNum);
    float GetSTGCalcExcitation(int ASlaveNo, int AChNum);
    float GetSTGBridgeUnbalance(int ASlaveNo, int AChNum);
    std::uint32_t GetSTGIntShunts(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGBridgeLeg(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGRangeVersion(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGGainDiff(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGExcVersion(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGExcVMax(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGExcIMax(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGExcVMaxBipolar(int ASlaveNo, int AChNum);
    std::uint16_t GetSTGStatus(int ASlaveNo, int AChNum);
    std::uint16_t GetTEDSStatus(int ASlaveNo, int AChNum);
    std::uint16_t GetSTG_1Coupling(int ASlaveNo, int AChNum);
    void SetSTG_1Coupling(int ASlaveNo, int AChNum, std::uint16_t AValue);
    float GetSTG_1UExc(int ASlaveNo, int AChNum);
    std::uint16_t GetSTG_1IExc(int ASlaveNo, int AChNum);
    std::uint16_t GetSTG_1ExcUnit(int ASlaveNo, int AChNum);
    std::uint16_t GetSTG_1ExcType(int ASlaveNo, int AChNum);
    float GetSTG_1ExcCurrentOffset(int ASlaveNo, int AChNum);
    float GetSTG_1ExcCurrentGain(int ASlaveNo, int AChNum);
    void SetSTG_1ExcCurrentOffset(int ASlaveNo, int AChNum, float AValue);
    void SetSTG_1ExcCurrentGain(int ASlaveNo, int AChNum, float AValue);
    float GetSTG_1ExcVoltUniOffset(int ASlaveNo, int AChNum);
    float GetSTG_1ExcVoltUniGain(int ASlaveNo, int AChNum);
    float GetSTG_1ExcVoltBiOffset(int ASlaveNo, int AChNum);
    float GetSTG_1ExcVoltBiGain(int ASlaveNo, int AChNum);
    void SetSTG_1ExcVoltUniOffset(int ASlaveNo, int AChNum, float AValue);
    void SetSTG_1ExcVoltUniGain(int ASlaveNo, int AChNum, float AValue);
    void SetSTG_1ExcVoltBiOffset(int ASlaveNo, int AChNum, float AValue);
    void SetSTG_1ExcVoltBiGain(int ASlaveNo, int AChNum, float AValue);
    float GetSTG_1CurrentOffset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetSTG_1CurrentGain(int ASlaveNo, int AChNum, int ARangeIdx);
    void SetSTG_1CurrentOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue);
    void SetSTG_1CurrentGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue);
    std::uint16_t GetSTG_1CurrentRange(int ASlaveNo, int AChNum);
    void SetSTG_1CurrentRange(int ASlaveNo, int AChNum, std::uint16_t AValue);
    std::uint16_t GetCurrentRangeCmd(int ASlaveNo, int AChNum);
    void SetCurrentRangeCmd(int ASlaveNo, int AChNum, std::uint16_t AValue);
    std::uint16_t GetSTG_1CurrentShuntInternal(int ASlaveNo, int AChNum);
    float GetCurrentShuntExternalCmd(int ASlaveNo, int AChNum);
    void SetCurrentShuntExternalCmd(int ASlaveNo, int AChNum, float AValue);
    std::int32_t GetPelmir8xSTGSExcitationIndex(int ASlaveNo, int AChNum);
    float GetPelmir8xSTGSSenseCurrentOffset(int ASlaveNo, int AChNum);
    float GetPelmir8xSTGSSenseCurrentGain(int ASlaveNo, int AChNum);
    std::uint16_t GetLVRange(int ASlaveNo, int AChNum);
    float GetLVDaqOffset(int ASlaveNo, int AChNum);
    float GetLVDaqGain(int ASlaveNo, int AChNum);
    float GetPelmirLVeOffset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetPelmirLVeGain(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetPelmirLVeExcVoltUniOffset(int ASlaveNo, int AChNum);
    float GetPelmirLVeExcVoltUniGain(int ASlaveNo, int AChNum);
    float GetPelmirLVeIExcSenseOffset(int ASlaveNo, int AChNum);
    float GetPelmirLVeIExcSenseGain(int ASlaveNo, int AChNum);
    float GetPelmirLVeVExcSenseOffset(int ASlaveNo, int AChNum);
    float GetPelmirLVeVExcSenseGain(int ASlaveNo, int AChNum);
    float GetLVeExcitationCmd(int ASlaveNo, int AChNum);
    std::int32_t GetLVeExcitationSenseCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetACC1MeasureType(int ASlaveNo, int AChNum);
    void SetACCMeasureType(int ASlaveNo, int AChNum, std::uint16_t AValue);
    std::uint16_t GetACC1Range(int ASlaveNo, int AChNum);
    void SetACCRange(int ASlaveNo, int AChNum, std::uint16_t AValue);
    std::uint16_t GetACC1Coupling(int ASlaveNo, int AChNum);
    void SetACCCoupling(int ASlaveNo, int AChNum, std::uint16_t AValue);
    std::uint16_t GetACC1IEPEExc(int ASlaveNo, int AChNum);
    void SetACC1IEPEExc(int ASlaveNo, int AChNum, std::uint16_t AValue);
    float GetACC1Offset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetACC1Gain(int ASlaveNo, int AChNum, int ARangeIdx);
    void SetACC1Offset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue);
    void SetACC1Gain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue);
    float GetACCDaqOffset(int ASlaveNo, int AChNum);
    std::uint16_t GetACC1ExcIMax(int ASlaveNo, int AChNum);
    std::uint16_t GetACC1Status(int ASlaveNo, int AChNum);
    float GetPelmir8xACCOffset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetPelmir8xACCGain(int ASlaveNo, int AChNum, int ARangeIdx);
    std::uint32_t GetPelmirACCCouplingCmd(int ASlaveNo, int AChNum);
    void SetPelmirACCCouplingCmd(int ASlaveNo, int AChNum, std::uint32_t AValue);
    std::uint32_t GetCouplingCmd(int ASlaveNo, int AChNum);
    void SetCouplingCmd(int ASlaveNo, int AChNum, std::uint32_t AValue);
    std::uint32_t GetIEPEExcitationCmd(int ASlaveNo, int AChNum);
    float GetHV1Offset(int ASlaveNo);
    float GetHV1Gain(int ASlaveNo);
    float GetPelmir4xHVOffset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetPelmir4xHVGain(int ASlaveNo, int AChNum, int ARangeIdx);
    std::uint16_t GetHighVoltageFrontRelayCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetRTDPTType(int ASlaveNo, int AChNum);
    float GetRTDResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetRTDVoltageGain(int ASlaveNo, int AChNum, int ARangeIdx);
    std::uint16_t GetRTDVoltageRange(int ASlaveNo, int AChNum);
    std::uint16_t GetRTDResistanceRange(int ASlaveNo, int AChNum);
    std::uint16_t GetRTDMeasureType(int ASlaveNo, int AChNum);
    std::uint16_t GetRTDConnectionType(int ASlaveNo, int AChNum);
    std::uint16_t GetRTDpExcitationType(int ASlaveNo, int AChNum);
    std::uint16_t GetRtdThModeInputTypeCmd(int ASlaveNo, int AChNum);
    float GetTavrenTH_HSDaqOffset(int ASlaveNo, int AChNum);
    float GetTavrenTH_HSDaqGain(int ASlaveNo, int AChNum);
    float GetNTCBetaCmd(int ASlaveNo, int AChNum);
    void SetNTCBetaCmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCR0Cmd(int ASlaveNo, int AChNum);
    void SetNTCR0Cmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCT0Cmd(int ASlaveNo, int AChNum);
    void SetNTCT0Cmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCSHH_ACmd(int ASlaveNo, int AChNum);
    void SetNTCSHH_ACmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCSHH_BCmd(int ASlaveNo, int AChNum);
    void SetNTCSHH_BCmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCSHH_CCmd(int ASlaveNo, int AChNum);
    void SetNTCSHH_CCmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCTMinCmd(int ASlaveNo, int AChNum);
    void SetNTCTMinCmd(int ASlaveNo, int AChNum, float AValue);
    float GetNTCTMaxCmd(int ASlaveNo, int AChNum);
    void SetNTCTMaxCmd(int ASlaveNo, int AChNum, float AValue);
    float GetDaqOffsetCmd(int ASlaveNo, int AChNum);
    float GetDaqGainCmd(int ASlaveNo, int AChNum);
    std::uint32_t GetRangeCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetExcitationSenseCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetExcitationTypeCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetMEMSRange(int ASlaveNo, int AChNum);
    void SetMEMSRange(int ASlaveNo, int AChNum, std::uint16_t AValue);
    float GetMEMSDaqOffset(int ASlaveNo, int AChNum);
    float GetMEMSDaqGain(int ASlaveNo, int AChNum);
    float GetMEMSOffset(int ASlaveNo, int AChNum, int ARangeIdx);
    float GetMEMSGain(int ASlaveNo, int AChNum, int ARangeIdx);
    void SetMEMSOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue);
    void SetMEMSGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue);
    float GetMEMSAngle(int ASlaveNo, int AChNum);
    void SetMEMSAngle(int ASlaveNo, int AChNum, float AValue);
    std::int32_t GetQUAVEL_10KSensorType(int ASlaveNo, int AChNum);
    float GetQUAVEL_10KAdcOffset(int ASlaveNo, int AChNum);
    float GetQUAVEL_10KAdcGain(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KAdcOffset(int ASlaveNo, int AChNum, float AValue);
    void SetQUAVEL_10KAdcGain(int ASlaveNo, int AChNum, float AValue);
    float GetQUAVEL_10KDaqOffset(int ASlaveNo, int AChNum);
    float GetQUAVEL_10KDaqGain(int ASlaveNo, int AChNum);
    std::uint64_t GetQUAVEL_10KSensorSerialNumber(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KSensorSerialNumber(int ASlaveNo, int AChNum, std::uint64_t AValue);
    float GetQUAVEL_10KSensorRange(int ASlaveNo, int AChNum);
    float GetQUAVEL_10KSensorCalOffset(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KSensorCalOffset(int ASlaveNo, int AChNum, float AValue);
    float GetQUAVEL_10KSensorCalSensitivity(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KSensorCalSensitivity(int ASlaveNo, int AChNum, float AValue);
    double GetQUAVEL_10KSensorCalibDate(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KSensorCalibDate(int ASlaveNo, int AChNum, double AValue);
    double GetQUAVEL_10KSensorAdjustDate(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KSensorAdjustDate(int ASlaveNo, int AChNum, double AValue);
    std::uint16_t GetSJMode(int ASlaveNo);
    std::uint16_t GetSJIrigYear(int ASlaveNo);
    std::uint16_t GetSJCameraTrigRate(int ASlaveNo);
    void SetCNTSettings(int ASlaveNo, int AChNum, std::uint16_t AValue);
    void SetAdvanceCNTSettings(int ASlaveNo, std::uint16_t AValue);
    std::uint16_t GetDOPWM(int ASlaveNo);
    std::uint16_t GetDOInvertedMode(int ASlaveNo);
    std::uint32_t GetDOInvertedModePelmir(int ASlaveNo);
    std::uint16_t GetDOInvertedDefaultValue(int ASlaveNo);
    float GetDOPWMPeriod(int ASlaveNo, int AChNum);
    std::uint32_t GetDOWatchDogEnable(int ASlaveNo);
    float GetDOPWMDutyCylce(int ASlaveNo, int AChNum);
    std::uint32_t GetAOWatchdogEnableCmd(int ASlaveNo, int AChNum);
    void SetAOWatchdogEnableCmd(int ASlaveNo, int AChNum, std::uint32_t AValue);
    std::uint32_t GetAOWatchdogOpModeCmd(int ASlaveNo, int AChNum);
    void SetAOWatchdogOpModeCmd(int ASlaveNo, int AChNum, std::uint32_t AValue);
    std::uint32_t GetAOWatchdogTimeoutCmd(int ASlaveNo, int AChNum);
    void SetAOWatchdogTimeoutCmd(int ASlaveNo, int AChNum, std::uint32_t AValue);
    std::uint32_t GetAOFailSafeModeCmd(int ASlaveNo, int AChNum);
    void SetAO1VoltageOffset(int ASlaveNo, float AValue);
    void SetAO1VoltageGain(int ASlaveNo, float AValue);
    float GetPelmirAOOffset(int ASlaveNo, int AChNum);
    float GetPelmirAOGain(int ASlaveNo, int AChNum);
    std::int32_t GetFBGDeviceMode(int ASlaveNo);
    float GetFBGTargetWaveLength(int ASlaveNo, int AChNum);
    std::int32_t GetTavrenLENCEncoderType(int ASlaveNo, int AChNum);
    std::uint8_t GetPelmirtTH_HVMeasureType(int ASlaveNo, int AChNum);
    // Gain code k = 1..8 as 2^(k-1); any other code 0.
    std::uint16_t GetVoltageGain(int ASlaveNo, int AChNum);
    std::uint16_t GetPrimaryPort(int ASlaveNo, int& ASDOReadResult);
    std::array<std::int32_t, 4> DIOReadModuleType(int ASlaveNo);
    void DIOResetOnStopMeasure(int ASlaveNo, const std::vector<std::uint8_t>& AValue);
    bool IsModuleDetected(int ASlaveNo, int AChIndex, bool AWarning);
    void GetECATErrors();
    // One 32-byte TEDS page in three commands; 31 bytes on success (the first dropped). A failing
    // command gives its result with AFound false and AData 32 bytes long.
    int ReadTEDS(int ASlaveNo, std::uint8_t AChNum, std::uint8_t APage, bool& AFound, QByteArray& AData);
    int SetBridgeUnbalanceCmd(int ASlaveNo, int AChNum, float ABridgeUnbalance);
    TDeviceRangesInfo GetDeviceRanges(int ASlaveNo, int AChNum);
    TDeviceRangesInfo GetACC1Ranges(int ASlaveNo, int AChNum);
    TDeviceRangesInfo GetMEMSRanges(int ASlaveNo, int AChNum);
    TDeviceRangesInfo GetSTG_1CurrentRanges(int ASlaveNo, int AChNum);
    // A count of 4 or more is logged and read as 4 (five entries).
    TDeviceRangesInfo GetSTGFilterRanges(int ASlaveNo, int AChNum);
    void SetSTG_1Excitation(int ASlaveNo, int AChNum, float AUExc, float AIExc, std::uint16_t AExcUnit, std::uint16_t AExcType);
    bool GetLVHas10VRangeOnly(int ASlaveNo);
    float GetPelmirLVOffset(int ASlaveNo, int AChNum, std::uint8_t ARange);
    float GetPelmirLVGain(int ASlaveNo, int AChNum, std::uint8_t ARange);
    float GetPelmirLVGainCorrection(int ASlaveNo, int AChNum, std::uint8_t AIndex);
    QString GetACC1ModuleFW(int ASlaveNo, int AChNum);
    float GetRTDpResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx);
    bool GetRTDInternalShort(int ASlaveNo);
    std::uint16_t GetRTDConnectionTypeMode(int ASlaveNo, int AChNum);
    std::uint8_t GetTCTypeIndex(int ASlaveNo, int AChNum);
    std::uint8_t GetTCTypeTH1Index(int ASlaveNo, int AChNum);
    void GetTavrenTH_HSMeasureModeAndRange(int ASlaveNo, int AChNum, std::uint32_t& AMeasureMode, std::uint32_t& ARange);
    void GetTHMode(int ASlaveNo, int AChNum, std::uint16_t& AMeasureType, std::uint16_t& ARange);
    void GetInternalShuntCmd(int ASlaveNo, int AChNum, int AShuntIndex, std::uint32_t& AShuntVal, int& AMaxShuntIndex);
    float GetPelmirAmplBalanceOffset(int ASlaveNo, int AChNum, int ARangeIndex);
    void GetPelmirAmplBalanceAdjustDateAndTemp(int ASlaveNo, double& AOutAdjustDate, std::int16_t& AOutAdjustTemp);
    void GetExcitationSettingsCmd(int ASlaveNo, int AChNum, float& AUExc, std::uint8_t& AExcUnit, std::uint8_t& AExcType);
    void GetCFBExcitationSettingsCmd(int ASlaveNo, int AChNum, std::uint32_t& AExcIndex, std::uint16_t& AIExc, std::uint8_t& AExcUnit,
                                     std::uint8_t& AExcType);
    teds::TAmplifierAlignType GetMEMSAlignment(int ASlaveNo);
    void SetMEMSAlignment(int ASlaveNo, teds::TAmplifierAlignType AAlignment);
    teds::TAmplifierGravityCorrType GetMEMSGravityCorr(int ASlaveNo);
    void SetMEMSGravityCorr(int ASlaveNo, teds::TAmplifierGravityCorrType AGravityCorr);
    teds::TAmplifierAngleCorrType GetMEMSAngleCorr(int ASlaveNo);
    void SetMEMSAngleCorr(int ASlaveNo, teds::TAmplifierAngleCorrType AAngleCorr);
    // ERangeError at the first missing element of a vector shorter than three.
    void GetMEMSAlignmentVector(int ASlaveNo, teds::TAmplifierAlignmentVectorType AVectorType, std::vector<float>& AVector);
    void SetMEMSAlignmentVector(int ASlaveNo, teds::TAmplifierAlignmentVectorType AVectorType, const std::vector<float>& AVector);
    void GetMEMSGravityVectorSum(int ASlaveNo, teds::TAmplifierAlignmentVectorSumType AVectorSumType, float& AVectorSum);
    void SetMEMSGravityVectorSum(int ASlaveNo, teds::TAmplifierAlignmentVectorSumType AVectorSumType, float AVectorSum);
    // The write-enable word, the type, the write-protect word, 150 ms apart.
    void SetQUAVEL_10KSensorType(int ASlaveNo, int AChNum, std::int32_t ASensorType);
    QString GetQUAVEL_10KSensorHWVersion(int ASlaveNo, int AChNum);
    void SetQUAVEL_10KSensorHWVersion(int ASlaveNo, int AChNum, const QString& AHWVersion);
    std::uint8_t GetSJDigitalInStatus(int ASlaveNo);
    void GetSJStatus(int ASlaveNo, bool& ALocked, bool& AWarning, bool& AError);
    void SetNBRPrescalarForTavrenCANFD(int ASlaveNo, std::uint16_t APrescalar, int APortInd);
    void SetNBRSEG1ForTavrenCANFD(int ASlaveNo, std::uint16_t ASEG1, int APortInd);
    void SetNBRSEG2ForTavrenCANFD(int ASlaveNo, std::uint16_t ASEG2, int APortInd);
    void SetNBRSJWForTavrenCANFD(int ASlaveNo, std::uint16_t ASJW, int APortInd);
    void SetAOFailSafeModeCmd(int ASlaveNo, int AChNum, std::uint32_t AMode, float AValue);
    // Stores the value at byte ALine × 4 of the slave's output image under its output lock;
    // ERangeError when the 4 bytes are not inside the image.
    void SetAOut(int ASlaveNo, int ALine, float AValue);
    std::uint32_t GetFBGActiveChannels(int ASlaveNo);

    // ---- module command set, second share: bridge, temperature, excitation and range settings, rack
    // coefficient writers, digital outputs, CAN, sync junction and time, FBG, device settings, channel
    // label, power-on defaults and TEDS. Object setters write 0x8040 + channel (or the device objects)
    // by SDO; command setters send one device command (channel above 255: ERangeError before anything
    // is built); state-dispatched ones write the object in PreOp and send the command otherwise. A
    // range index outside the accessor's ranges writes nothing (SetSTGGain and SetSTGOffset raise
    // "<name> invalid range."); getters give 0 after a failed transfer. Setters drop the result unless
    // they return it.
    void SetSTGMeasureType(int ASlaveNo, int AChNum, std::uint16_t AMeasureType);
    void SetSTGBridgeMode(int ASlaveNo, int AChNum, std::uint16_t ABridgeMode);
    void SetSTGRange(int ASlaveNo, int AChNum, std::uint16_t ARange);
    void SetSTGFilter(int ASlaveNo, int AChNum, std::uint16_t AFilter);
    void SetSTGInputSEDif(int ASlaveNo, int AChNum, std::uint16_t AInputSEDif);
    void SetSTGBridgeShunt(int ASlaveNo, int AChNum, std::uint16_t ABridgeShunt);
    void SetSTGBridgeShort(int ASlaveNo, int AChNum, std::uint16_t ABridgeShort);
    void SetSTGCalcExcitation(int ASlaveNo, int AChNum, float ACalcExcitation);
    void SetSTGBridgeLeg(int ASlaveNo, int AChNum, std::uint32_t ABridgeLeg);
    void SetPelmir8xSTGS_1Excitation(int ASlaveNo, int AChNum, std::uint32_t AExcIndex);
    void SetSTGUExc(int ASlaveNo, int AChNum, std::uint16_t AUExc);
    void SetSTGExcUnit(int ASlaveNo, int AChNum, std::uint16_t AExcUnit);
    void SetSTGUserUnit(int ASlaveNo, int AChNum, std::uint16_t AUserUnit);
    void SetSTGOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AOffset);
    void SetSTGGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    void SetSTGExcOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetSTGExcGain(int ASlaveNo, int AChNum, float AGain);
    void SetSTGUserOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetSTGUserGain(int ASlaveNo, int AChNum, float AGain);
    void SetSTGDaqOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetSTGDaqGain(int ASlaveNo, int AChNum, float AGain);
    void SetSTGCalcOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetSTGCalcGain(int ASlaveNo, int AChNum, float AGain);
    void SetSTGBridgeUnbalance(int ASlaveNo, int AChNum, float ABridgeUnbalance);
    void SetSTGIntShunts(int ASlaveNo, int AChNum, std::uint32_t AIntShunts);
    void SetPelmir8xSTGSSenseCurrentOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetPelmir8xSTGSSenseCurrentGain(int ASlaveNo, int AChNum, float AGain);
    void SetBridgeLegCmd(int ASlaveNo, int AChNum, std::uint32_t ABridgeLeg);
    void SetBridgeModeCmd(int ASlaveNo, int AChNum, std::uint16_t ABridgeMode);
    void SetBridgeShuntCmd(int ASlaveNo, int AChNum, std::uint16_t ABridgeShunt);
    void SetBridgeShortCmd(int ASlaveNo, int AChNum, std::uint16_t ABridgeShort);
    std::uint32_t GetBridgeLegCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetBridgeModeCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetBridgeShuntCmd(int ASlaveNo, int AChNum);
    std::uint16_t GetBridgeShortCmd(int ASlaveNo, int AChNum);
    void SetInputSEDifCmd(int ASlaveNo, int AChNum, std::uint16_t AInputSEDif);
    // The shunt index rides in the command's fourth byte: ERangeError outside 0..255.
    void SetInternalShuntCmd(int ASlaveNo, int AChNum, int AShuntIndex, std::uint32_t AInternalShunt);
    // The device command's result: 0, 50 not supported, 1460 time-out, 6 no command channel.
    std::int32_t SetUserOffsetCmd(int ASlaveNo, int AChNum, float AOffset);
    std::int32_t SetUserGainCmd(int ASlaveNo, int AChNum, float AGain);

    void SetRTDPTType(int ASlaveNo, int AChNum, std::uint16_t APTType);
    void SetRTDResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    // Range indices 0, 1, 2 write sub-indices 2, 3, 7.
    void SetRTDpResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    void SetRTDVoltageGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    void SetRTDVoltageRange(int ASlaveNo, int AChNum, std::uint16_t AVoltageRange);
    void SetRTDResistanceRange(int ASlaveNo, int AChNum, std::uint16_t AResistanceRange);
    void SetRTDMeasureType(int ASlaveNo, int AChNum, std::uint16_t AMeasureType);
    void SetRTDConnectionType(int ASlaveNo, int AChNum, std::uint16_t AConnectionType);
    void SetRTDpExcitationType(int ASlaveNo, int AChNum, std::uint16_t AExcitationType);
    void SetRTDInternalShort(int ASlaveNo, bool AInternalShort);
    void SetTavrenTH_HSDaqOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetTavrenTH_HSDaqGain(int ASlaveNo, int AChNum, float AGain);
    void SetPelmirtTH_HVMeasureType(int ASlaveNo, int AChNum, std::uint8_t AVMRange);
    // Only switches the mode on (0x8020:18 := 1).
    void SetPelmirTH_HSAdvancedDebugMode(int ASlaveNo);
    // Type index 0..8 as the type code; any other index writes nothing.
    void SetTCTypeIndex(int ASlaveNo, int AChNum, int ATypeIndex);
    // Only index 0, written as type code 4.
    void SetTCTypeTH1Index(int ASlaveNo, int AChNum, int ATypeIndex);
    void SetMeasureModeCmd(int ASlaveNo, int AChNum, std::uint32_t AMeasureType);
    std::uint32_t GetMeasureModeCmd(int ASlaveNo, int AChNum);
    void SetRtdThModeInputTypeCmd(int ASlaveNo, int AChNum, std::uint32_t ARtdThModeInputType);
    void SetTavrenTH_HSMeasureModeAndRange(int ASlaveNo, int AChNum, std::uint32_t AMeasureMode, std::uint32_t ARange);
    // Command 140 built by hand; on device 253 with measure type 1 the range 0, 1, other goes as
    // 3, 6, 1. ERangeError for a slave number outside the detected list.
    void SetTHMode(int ASlaveNo, int AChNum, std::uint16_t AMeasureType, std::uint16_t ARange);
    void SetRTDConnectionTypeMode(int ASlaveNo, int AChNum, std::uint32_t AConnectionType);

    void SetExcitationSettingsCmd(int ASlaveNo, int AChNum, float AUExc, std::uint8_t AExcUnit, std::uint8_t AExcType);
    void SetCFBExcitationSettingsCmd(int ASlaveNo, int AChNum, std::uint32_t AExcIndex, std::uint16_t AIExc, std::uint8_t AExcUnit,
                                     std::uint8_t AExcType);
    void SetLVeExcitationCmd(int ASlaveNo, int AChNum, float AExcitation);
    void SetExcitationSenseCmd(int ASlaveNo, int AChNum, std::uint16_t AExcitationSense);
    void SetLVeExcitationSenseCmd(int ASlaveNo, int AChNum, std::int32_t AExcitationSense);
    void SetExcitationTypeCmd(int ASlaveNo, int AChNum, std::uint16_t AExcitationType);
    void SetIEPEExcitationCmd(int ASlaveNo, int AChNum, std::uint32_t AIEPEExc);
    void SetRangeCmd(int ASlaveNo, int AChNum, std::uint32_t ARange);
    void SetHighVoltageFrontRelayCmd(int ASlaveNo, int AChNum, std::uint16_t ARelayState);
    void SetSelfTestSwitchCmd(int ASlaveNo, int AChNum, std::uint16_t ASelfTestSwitch);
    void SetLVRange(int ASlaveNo, int AChNum, std::uint16_t ARange);
    void SetHV1Offset(int ASlaveNo, float AOffset);
    void SetHV1Gain(int ASlaveNo, float AGain);
    // Gain 0, 1, 2, 4, ... 128 as code 0..8; any other gain writes nothing.
    void SetVoltageGain(int ASlaveNo, int AChNum, std::uint16_t AGain);
    // The filter coefficient's sub-index by device id (100, 160: 8; 106: 17; 235: 12); other devices
    // and slave numbers beyond the list write nothing.
    void SetFilterType(int ASlaveNo, int AChNum, float AFilterType);
    void SetFilterTypeCmd(int ASlaveNo, int AChNum, float AFilterType);
    void SetFilerOn(int ASlaveNo, bool AFilterOn);

    void SetPelmir4xHVOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AOffset);
    void SetPelmir4xHVGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    void SetPelmir8xACCOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AOffset);
    void SetPelmir8xACCGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    // Ranges 0 and 1 only: sub-indices 15 and 16 of a third range are the excitation corrections.
    void SetPelmirLVeOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AOffset);
    void SetPelmirLVeGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain);
    void SetPelmirLVeExcVoltUniOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetPelmirLVeExcVoltUniGain(int ASlaveNo, int AChNum, float AGain);
    void SetPelmirLVeIExcSenseOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetPelmirLVeIExcSenseGain(int ASlaveNo, int AChNum, float AGain);
    void SetPelmirLVeVExcSenseOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetPelmirLVeVExcSenseGain(int ASlaveNo, int AChNum, float AGain);
    void SetPelmirAOOffset(int ASlaveNo, int AChNum, float AOffset);
    void SetPelmirAOGain(int ASlaveNo, int AChNum, float AGain);
    // Range (index) 1 the second coefficient, any other value the first.
    void SetPelmirLVOffset(int ASlaveNo, int AChNum, std::uint8_t ARange, float AOffset);
    void SetPelmirLVGain(int ASlaveNo, int AChNum, std::uint8_t ARange, float AGain);
    void SetPelmirLVGainCorrection(int ASlaveNo, int AChNum, std::uint8_t AIndex, float AGain);
    // The range index is the command's sub-index: ERangeError outside 0..255.
    void SetPelmirAmplBalanceOffset(int ASlaveNo, int AChNum, int ARangeIndex, float AOffset);
    void SetPelmirAmplBalanceIgnoreOffset(int ASlaveNo, bool AIgnoreFlag);
    void SetPelmirAmplBalanceAdjustDate(int ASlaveNo, double ADateTime);

    // Output bit AChNum of the output image (byte AChNum div 8), under the output lock the cyclic
    // copy takes: value 0 clears it, otherwise the value's lowest bit is ORed in. ERangeError beyond
    // the image or the detected list.
    void SetDOut(int ASlaveNo, int AChNum, std::uint8_t AValue);
    void SetDOInvertedMode(int ASlaveNo, std::uint16_t AValue);
    void SetDOInvertedModePelmir(int ASlaveNo, std::uint32_t AValue);
    void SetDOInvertedDefaultValue(int ASlaveNo, std::uint16_t AValue);
    void SetDoManualReset(int ASlaveNo, std::uint32_t AValue);
    // PWMEnabled[i] := bit 2i of the word (under the output lock), then the word to 0x8020:8.
    void SetDOPWM(int ASlaveNo, std::uint32_t APWM);
    // Kept in PWMDutyCycle under the output lock; a channel beyond the array is ignored, a negative
    // one is an ERangeError.
    void SetDOPWMDutyCycle(int ASlaveNo, int AChNum, float ADutyCycle);
    void SetDOPWMPeriod(int ASlaveNo, int AChNum, float APeriod);
    void SetDOWatchDogEnable(int ASlaveNo, std::uint32_t AValue);
    // ESC register 0x0420 of the slave's station address in 100 µs units, at most 65535; ERangeError
    // for a negative time-out.
    void SetDOWatchDogTimeout(int ASlaveNo, float ATimeout);
    void SetPelmir4xCNTAdvanceSettings(int ASlaveNo, std::uint16_t AValue);
    void SetPelmir4xCNTDoManualReset(int ASlaveNo, std::uint32_t AValue);

    // The port-indexed CAN settings write 0x8040 + port.
    void SetCANBusSpeed(int ASlaveNo, int APortNum, std::uint16_t ASpeed);
    void SetCANFDMode(int ASlaveNo, bool AEnabled, int APortInd);
    std::uint8_t GetCANFDMode(int ASlaveNo);
    void SetCANSilentMode(int ASlaveNo, std::uint16_t AMode, int APortInd);
    void SetCANAutoRetransmission(int ASlaveNo, std::uint16_t AMode);
    void SetDBRPrescalarForTavrenCANFD(int ASlaveNo, std::uint16_t APrescalar, int APortInd);
    void SetDBRSEG1ForTavrenCANFD(int ASlaveNo, std::uint16_t ASEG1, int APortInd);
    void SetDBRSEG2ForTavrenCANFD(int ASlaveNo, std::uint16_t ASEG2, int APortInd);
    void SetDBRSJWForTavrenCANFD(int ASlaveNo, std::uint16_t ASJW, int APortInd);
    // CAN statistics and error counters of object 0x8080.
    void ClearStatistics(int ASlaveNo, std::uint8_t AResetVal);
    std::uint32_t GetCANRxBytesDebug(int ASlaveNo);
    std::uint32_t GetCANRxMessagesDebug(int ASlaveNo);
    std::uint32_t GetCANTxBytesDebug(int ASlaveNo);
    std::uint32_t GetCANTxMessagesDebug(int ASlaveNo);
    std::uint8_t GetCANBussError(int ASlaveNo);
    std::uint8_t GetCANWarningTresholdReached(int ASlaveNo);
    std::uint8_t GetCANPassiveTresholdReached(int ASlaveNo);
    std::uint8_t GetCANDataLostError(int ASlaveNo);
    std::uint8_t GetCANLastErrorCode(int ASlaveNo);
    std::uint32_t GetCANBussOffErrorCounter(int ASlaveNo);
    std::uint32_t GetCANWarningLevelErrorCounter(int ASlaveNo);
    std::uint32_t GetCANPassiveLevelErrorCounter(int ASlaveNo);
    std::uint32_t GetCANBitStuffingErrorCounter(int ASlaveNo);
    std::uint32_t GetCANFormattingErrorCounter(int ASlaveNo);
    std::uint32_t GetCANAcknowledgeErrorCounter(int ASlaveNo);
    std::uint32_t GetCANBusBit_1StateErrorCounter(int ASlaveNo);
    std::uint32_t GetCANBusBit_0StateErrorCounter(int ASlaveNo);
    std::uint32_t GetCANCRCErrorCounter(int ASlaveNo);
    std::uint32_t GetCANDataLostErrorCounter(int ASlaveNo);
    std::uint32_t GetCANRxBufferWLErrorCounter(int ASlaveNo);
    std::uint32_t GetCANRxBufferFullErrorCounter(int ASlaveNo);
    std::uint32_t GetCANTxBufferWLErrorCounter(int ASlaveNo);
    std::uint32_t GetCANTxBufferFullErrorCounter(int ASlaveNo);

    // A mode other than the slave's JBMode is logged, written and restarts the time filters and
    // the absolute clock. ERangeError for a slave number outside the detected list.
    void SetSJMode(int ASlaveNo, std::uint16_t AMode);
    // Restarts the absolute clock whether or not the write went through.
    void SetSJIrigYear(int ASlaveNo, std::uint16_t AYear);
    void SetSJCameraTrigRate(int ASlaveNo, std::uint16_t ARate);
    void SetSJDigitalOutStatus(int ASlaveNo, std::uint8_t AStatus);
    // Writes the command, reads the flywheel value back (0 when the read fails).
    void SendSJFlywheelCommand(int ASlaveNo, TFlywheelCalibrationCmd ACommand, std::int16_t& AFlywheelValue);
    // The time fields the cyclic thread reads: each is written and read under FTimeSync.
    void SetECATTimeAcqStarted(int ASlaveNo, bool AAcqStarted);
    void SetInternalGPSAbsTime(const TInternalGPSAbsTime& AInternalGPSAbsTime);
    TInternalGPSAbsTime GetInternalGPSAbsTime() const;
    void SetMeasuredTime(std::uint64_t AMeasuredTime, std::uint64_t AWantedTime);
    // WantedTime - MeasuredTime; negative when the measured time is the later one.
    double GetMeasuredTimeDiffInNs() const;
    void SetOPStartOffset(int ASlaveNo, double AOffset);

    void SetFBGActiveChannels(int ASlaveNo, std::uint32_t AMask);
    void SetFBGDeviceMode(int ASlaveNo, std::int32_t AMode);
    void SetFBGTargetWaveLength(int ASlaveNo, int AChNum, float AWaveLength);
    void SetSensorWaveLengthLow(int ASlaveNo, int AChNum, float AWaveLength);
    void SetSensorWaveLengthHigh(int ASlaveNo, int AChNum, float AWaveLength);
    // Command 18 on channel byte 3 whatever the channel; nothing in PreOp.
    void SetFBGTest(int ASlaveNo, int AChNum, std::int64_t AValue);
    void FBGSaveToFlash(int ASlaveNo);

    void SetLedOnOff(int ASlaveNo, int AChNum, bool AOn);
    // The result of the hardware-id write.
    std::int32_t SetHardwareID(int ASlaveNo, const QString& AHardwareID);
    // Only on a slave with calibration information.
    void SetCalibrationInfo(int ASlaveNo, std::uint16_t AValue);
    void SetRawValues(const TSlave& ASlave, bool ARaw);
    // 0 when saving is requested, 1 when not.
    void SetSaveSettings(int ASlaveNo, bool ASave);
    // Clear (5) or restore (2): command 249 with that sub-index on a slave with a command channel,
    // else 0x8020:13 on device 253 and 0x8020:2 on others.
    void SetPowerOnDefault(int ASlaveNo, bool AClear);
    void ToggleDynamicEcatFrameResize(int ASlaveNo, bool AOn);
    void ToggleSecondaryBusTurnOff(int ASlaveNo, bool AOn);

    // The stored label of a channel (object 0x9030 + channel); a part that cannot be read stays 0,
    // Name and UnitName stay empty.
    void GetChECATLabel(int ASlaveNo, int AChNum, TChECATLabel& ALabel);
    // Sends the parts of ANewLabel that differ from ACurrentLabel with command 144 (limits within
    // max(min(|a|, |b|) * 1e-4, 1e-4) count as equal) and copies each part the module took into
    // ACurrentLabel, so that a failed part goes again next time.
    void SetChECATLabel(int ASlaveNo, int AChNum, TChECATLabel& ANewLabel, TChECATLabel& ACurrentLabel);

    // The module's power-on defaults file "SPoDSettings" over FoE (no progress hook): the bytes read
    // (empty after a failure, with a warning); a read that fills the 2048-byte buffer warns that the
    // file may be longer. The write tells whether the file was stored.
    QByteArray FOEReadPowerOnDefaultBytes(int ASlaveIndex);
    bool FOEWritePowerOnDefaultBytes(const QByteArray& AData, int ASlaveIndex);

    // A channel's 1-Wire TEDS memory through the module (commands 208, 82, 83, 87; 3000 ms each).
    // Results are the command channel's codes; 29 for write data of the wrong length (nothing sent).
    // ROM code: the family code and the 16 hex digits CRC, serial bytes, family code.
    int TedsReadBasics(int ASlaveNo, std::uint8_t AChNum, std::int16_t& AFamCode, QByteArray& AUniqueSN);
    // A 32-byte page: the checksum byte and the 31 data bytes. A failure gives 31 zero bytes and no
    // checksum, with the first command's result or -1 when a later part fails.
    int TedsReadData(int ASlaveNo, std::uint8_t AChNum, std::uint8_t APageNr, QByteArray& AData, QByteArray& AChkSum);
    // The 8 bytes of the OTP page (page 0; data pages start at APageOffset 1) and whether its lock
    // byte holds 0x5A; the result of the failing command, with Locked false.
    int TedsReadOTP(int ASlaveNo, std::uint8_t AChNum, bool& ALocked, QByteArray& AData, int& APageOffset);
    int TedsWriteData(int ASlaveNo, std::uint8_t AChNum, std::uint8_t APageNr, const QByteArray& AData);
    // The 8 bytes, then the lock byte (0x5A with ALockIt, else 0) and zeros in chunks 1-3.
    int TedsWriteOTP(int ASlaveNo, std::uint8_t AChNum, bool ALockIt, const QByteArray& AData);

    TTimeMeasurement FTimeMeasurement;

    // ---- device command channel -----------------------------------------------------------------
    bool IsSlaveConnected(std::int32_t ASlaveNo) override;
    std::int32_t EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                     std::uint8_t* AAnswer, std::uint32_t& AAnswerLength, std::uint32_t ATimeout) override;
    int EthercatSendCommandPreOp(int ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandSize,
                                 std::uint8_t* AReply, std::uint32_t& AMaxReplySize, int ATimeout);
    int EthercatSendCommandSafeOp(int ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandSize,
                                  std::uint8_t* AReply, std::uint32_t& AMaxReplySize, int ATimeout);
    int EthercatDeviceSendCommand(int ASlaveNo, std::uint8_t AParam1, std::uint8_t AParam2, std::uint8_t AParam3,
                                  std::uint8_t AParam4, const void* AData, int ADataSize, std::uint8_t* AReply,
                                  std::uint32_t& AMaxReplySize, int ATimeout);
    bool SupportsDeviceCommands(int ASlaveNo) const;
    // Cyclic thread: the pending command slots into the output images, then after a received
    // packet the replies out of them.
    void CopyPendingCommandSlots();
    void CollectCmd();
    // The id the slave's next command carries.
    std::uint16_t SendCommandID(int ASlaveNo) const;
    void SetSendCommandID(int ASlaveNo, std::uint16_t AId);
    static std::uint16_t NextCommandID(std::uint16_t AId) { return AId >= 255 ? 1 : static_cast<std::uint16_t>(AId + 1); }
    // Group slot s (0-based) of the send or reply buffer.
    std::uint8_t* SendCmdGroupSlot(int ASlot) { return FSendCmdGroup.data() + ASlot * CmdSlotSize; }
    std::uint8_t* RcvCmdGroupSlot(int ASlot) { return FRcvCmdGroup.data() + ASlot * CmdSlotSize; }

    // ---- the device layer's interface, identification, accessors and queries (second part) ------
    void SetRawValues(std::int32_t ASlaveNo, bool ARaw) override;
    // Index 0 the mainboard CPU, 1 and 2 the board temperatures: by system information command,
    // by SDO when the command gives nothing; false (and 0) for any other index or no reading.
    bool ReadTemperature(std::int32_t ASlaveNo, std::int32_t AIndex, float& ATemperature) override;
    // The adapter names the capture driver supports, appended to AStrList; a count above 20 is an
    // ERangeError at the 21st name, after the first 20 were appended.
    void GetDriverNICList(QStringList& AStrList);

    // Object 0x8000:7 when the slave has calibration information, else 0; bit 0 the extended
    // warranty. ERangeError for a slave number outside the detected list.
    std::uint16_t GetCalibrationInfo(int ASlaveNo);
    bool GetExtendedWarranty(int ASlaveNo) { return (GetCalibrationInfo(ASlaveNo) & 1) != 0; }
    // Whether the slave's EEPROM carries a device sub-type word.
    bool SupportsDeviceSubType(const TSlave& ASlave) const;
    std::uint16_t GetDeviceSubType(const TSlave& ASlave);
    // Closes or opens the module's access lock with command 32 and reads the lock back: false for
    // a password that is not 4 bytes or has bit 31 of its word set (nothing is sent). The password
    // is the caller's and is never logged.
    bool SetLock(int ASlaveNo, const QByteArray& APassword, bool ALock);

    static bool IsPelmirDistributedDevice(const TSlave& ASlave);
    // The EEPROM's isolation flag is active-low on every device except 100, 101, 106, 112, 243.
    static bool IsolatedFlagActiveLow(int ADeviceID)
    {
        return !(ADeviceID == 100 || ADeviceID == 101 || ADeviceID == 106 || ADeviceID == 112 || ADeviceID == 243);
    }
    bool CheckIfSyncJunctionIsOnCorrectPosition() const { return FFirstECATDataSlave == FSyncJunctionDevicePosition; }
    bool IsPelmirHighIsolatedDevice(int ADeviceID, int ASlaveNo) const;
    // Sub-index of object 0x8020 with the buffered-mode switch; the switch reads 1 or 5 when on.
    int GetBufferedModeSubIndex(int ASlaveNo) const;
    bool GetBufferedMode(int ASlaveNo);
    void SetBufferedMode(int ASlaveNo, bool AValue);
    bool SupportsSoftSyncFastStart() const;
    void GetAdditionalSlaveInfo(TAdditionalSlaveInfo& AInfo) const;

    // Sub-modules (object 0x9000 + n): versions, channel status, count (0xF010).
    QString GetModuleFW(int ASlaveNo, int AModuleIndex);
    bool GetModuleHW(int ASlaveNo, int AModuleIndex, std::uint32_t& AVersion);
    void SetModuleHW(int ASlaveNo, int AModuleIndex, std::uint32_t AHWVersion);
    std::uint16_t GetModuleChannelStatus(int ASlaveNo, int AModuleNum);
    int GetNumberOfModules(int ASlaveNo);
    // System information command 149 by sub-index; every output is 0 before the command and the
    // result tells whether the flag bits the value needs came.
    bool GetModuleCpuTemperatureCmd(float& AModuleCpuTemperature, int ASlaveNo, int AChNum);
    bool GetModuleMbTemperatureCmd(float& AModuleMbTemperature, int ASlaveNo, int AChNum);
    bool GetPowerSupplyStatusCmd(int& APowerSupplyStatus, int ASlaveNo);
    bool GetPowerSupplyDetailActualCmd(float& AVoltage, float& ACurrent, int ASlaveNo);
    bool GetPowerSupplyDetailMinMaxCmd(float& AVoltMin, float& AVoltMax, float& ACurrMin, float& ACurrMax, int ASlaveNo);
    bool GetDebugDataCmd(int& ADebugData1, int& ADebugData2, int ASlaveNo);
    bool GetUptimeCmd(int& AUptime, int ASlaveNo);
    std::uint16_t GetIsPowerOnDefaultSet(int ASlaveNo);
    std::uint64_t GetGenericDeviceSelfTestResult(int ASlaveNo, std::uint16_t& ASDOIndex, std::uint8_t& ASDOSubIndex);
    std::uint64_t GetGenericDeviceSelfTestTested(int ASlaveNo, std::uint16_t& ASDOIndex, std::uint8_t& ASDOSubIndex);
    // Command 240 outside PreOp; in PreOp the outputs stay as they are.
    void GetStatusRegisters(int ASlaveNo, int AChNum, std::uint8_t& AExcResPowerStatus0, float& AExcResPowerStatus1,
                            float& AExcResPowerStatus2);
    bool GetFilterOn(int ASlaveNo);
    float GetFilterType(int ASlaveNo, int AChNum);
    float GetFilterTypeCmd(int ASlaveNo, int AChNum);
    void SetDecimationFilterTypeCmd(int ASlaveNo, int AChNum, std::uint32_t AFilterType);
    void SetCustomSyncOffset(int ASlaveNo, int AOffset);

    // Master queries.
    void GetTimeSyncStatuses(int ASlaveNo, bool& ATracking, bool& ASyncError);
    TECATTimer GetECATTime(int ASlaveNo);
    int GetGroupType(int AIndex) const;
    static int GetOutputSampleSize(const TSlave& ASlave) { return ASlave.SlaveId == 153 ? 20 : 0; }
    bool IsStoppingOrDataLost() const { return FDisconnecting || FIsHwDataLossTriggered; }
    bool SlaveSupportsCalibrationInfo(const TSlave& ASlave);
    bool SlaveSupportsLock(const TSlave& ASlave);
    bool SlaveSupportsConnectionType(const TSlave& ASlave) const;
    static bool SlaveSupportsFactorRead(const TSlave& ASlave);
    bool SlaveSupportsFilter(const TSlave& ASlave) const;
    bool GetRawValues(const TSlave& ASlave);

    // ---- acquisition planning (before the cyclic timer starts) ----------------------------------
    // Data groups per group type (split at 1452 bytes, at most group 29: a slave beyond gets
    // DisableGroup and an error line), renumbered so that the slowest messages come first, then
    // the command groups 30 and 31 (51 slaves each).
    void SetGroups(const std::vector<int>& ASampleRates, bool ASetupMode);
    // Group and command group into the library's records; a group is used when any of its
    // slaves is; the command groups when command slaves use them; never group 0.
    void ApplyGroupsToLibrary();
    // Used groups whose slaves all buffer outputs become output groups of 80 images each.
    void InitOutputGroups();
    // Bytes of the first two sync managers' entries (active ones only outside setup mode, and
    // only active entries for devices 102 and 110).
    static int SlaveProcessDataSize(const TSlave& ASlave, bool ASetupMode);
    bool SlaveHasCmd(int ASlaveNo) const;
    bool HasCmdSlaves() const;
    static bool SupportsOutputBuffer(const TSlave& ASlave) { return ASlave.SlaveId == 153 || ASlave.SlaveId == 236; }
    bool ReportsBufferLevel(int ASlaveNo) const;
    void EnableAOBufferedMode(int ASlaveNo);
    // The sample-rate codes of object 0x8020:1; ERangeError outside 0..65535.
    static std::uint16_t SampleRateDividerCode(int ADivider);
    static std::uint16_t SampleRateCode(int ARate);
    // Every online slave's rate (the early pass: devices 101, 166, 169, 233, 248, 249 only);
    // every value is checked before the first write.
    void WriteSampleRateSettings(const std::vector<int>& ASampleRates, bool AEarlyPass);
    // Resets the regulation state and pairs each online timing device with the first online
    // data slave of positive group rate.
    void AssignSyncJunctionDataSlaves();
    void FindTimeRegulationSlave(const TSlaveList& ASlaves);
    // Cyclic thread: zero samples for every lost message of a slave that does not retransmit.
    void FillLostSamples(const TSlaveList& ASlaves);
    static int ActiveChannelIndex(const TPDOList& AList, int AChannel);
    void TriggerHWDataLoss(TSlave& ASlave);
    void UpdateTimeRegulation(const TTimeMeasurement& AMeasurement, bool AUseNTP);
    static void FilterNTPTimeDiff(TTimeRegulationValues& AValues);
    void SetTakeTimeSample(std::uint8_t AValue);
    static std::uint8_t InvertToggle(std::uint8_t AToggle) { return AToggle == 0 ? 1 : 0; }
    void InitiateBuffer(const std::vector<int>& ASampleRates);
    void InitiateCANOutputBuffer(int ASlaveNo, int ASampleRate, int AMaxMessageSize);
    void InitiateAOBuffer(int ASlaveNo, int ASampleRate);
    void BuildMsgInfo(bool ASetupMode, const std::vector<int>& ASampleRates);
    void ResetSlaveCounters(const TSlaveList& ASlaves, bool ASetupMode);
    // The timer's period and its call of FOnTimerTick with the timer's setup-mode flag.
    void InitiateTimer(int AIntervalInMs);
    // Aligns every slave's distributed clock with the owner's absolute start when the junction
    // at ASlaveNo runs in a mode that takes one.
    void InitiateSyncJunction(int ASlaveNo);
    static void RegulateTime(const TTimeRegulationInputs& AInputs, TTimeRegulationOutputs& AOutputs, std::int64_t& ALimitCnt);
    void RegulateTimeNTP(const TTimeRegulationInputs& AInputs, TTimeRegulationOutputs& AOutputs, bool AReset);
    bool SyncJunctionInMode24() const;

    TTimeDeviceInfo FTimeDeviceInfo;
    TEC_MarokinMsgInfo FMsgInfo{};
    TEC_MarokinMsgOutputInfo FMsgOutputInfo{};
    std::vector<std::array<std::uint8_t, OutputBufferSamples * IOMapGroupBytes>> FIOMapOutputBuffers;
    std::vector<std::uint8_t> FIOMapOutputGroups;
    std::vector<std::uint32_t> FOutputCurrentSample;
    std::vector<std::uint32_t> FOutputNumOfSamples;
    std::array<int, 32> FMaxAllowedSamples{};
    std::array<int, 32> FSamplesLeft{};
    std::int64_t FLimitCnt = 0;
    TTestProcedures FTestProcedures;
    // The owner's absolute start of an acquisition (a date-time); asked by InitiateSyncJunction.
    std::function<void(void* ASender, core::TDateTime& AStart)> FOnGetStartAbsClock;
    // The cyclic routine the timer calls (the master as context, the setup-mode flag).
    std::function<void(bool ASetupMode)> FOnTimerTick;

    std::atomic<bool> FIsHwDataLossTriggered{false};
    int FTimeRegulationDevicePosition = -1;

    // ---- cyclic process data: checks of the received messages and input collection ---------------
    // Cyclic thread. AImage is a copy of the group's 1486-byte image; the packet number is read
    // from the live image. ValidData of every detected slave is set anew.
    void ValidateGroupData(const std::uint8_t* AImage, int AGroup);
    int GetExpectedSampleCount(int ASlaveNo, const std::uint8_t* AImage) const;
    int GetSampleCount(int ASlaveNo, const std::uint8_t* AImage) const;
    // ACounter is the running number of the last sample of the message, ASamples their count. A
    // number behind the expected one (a restarted device) resynchronises without a loss.
    bool IsDataNew(std::uint32_t ACounter, std::uint32_t ASamples, std::uint8_t AFirst, TSlave& ASlave);
    static bool IsToggleNew(std::uint8_t AToggle, TSlave& ASlave);
    bool IsNewPacketNumber(int AGroup, TSlave& ASlave);
    // A sync junction's message counter (bit 31 cleared) that is neither the expected nor the
    // last one: a lost sample. The counter then becomes the last one, 16 on the expected one.
    bool CheckSyncJunctionSample(const std::uint8_t* AImage, int AGroup, TSlave& ASlave);
    // The BufCount offset of the first valid slave of the group with the highest buffer counter
    // (-1 when none) and its index in ASlaveIdx.
    int GetBufCountOffsetWithHighestValue(const std::uint8_t* AImage, int AGroup, int& ASlaveIdx) const;
    static bool AnyGroupHasSamples(const TEC_MarokinMsgInfo& AInfo);
    bool GroupHasTimeDevice(int AGroup) const;
    bool HasLostMessages() const;
    static bool GroupSupportsOutputBuffer(int AGroup, const TSlaveList& ASlaves);
    // Zero samples for the lost messages of the slaves that do not retransmit.
    void HandleLostMessages() { FillLostSamples(FDetectedSlaves); }
    // The samples and status values of every slave of the group out of its image into the slaves'
    // rings, with the start and sample times, the junction's time measurement and the regulation.
    void CollectData(int AGroup, const platform::soem::TEC_PdoPacketDesc& APacket, bool ASetupMode);
    // The GPS record of every slave of the group; a length that does not fit the image is refused.
    void CollectGPSData(int AGroup, const platform::soem::TEC_PdoPacketDesc& APacket);
    // True when this packet of the slave is dropped to exercise the retransmission.
    bool RetransmitTest(TSlave& ASlave, std::uint32_t AIdx);
    // Busy-waits on the master's clock (SetClock).
    void WaitMicroseconds(int AMicroseconds);

    // Cyclic thread: the output frames of this cycle. CAN messages (device 236) are packed up to
    // 296 bytes a frame, at most 80 frames; what does not fit stays queued. Analog outputs
    // (153) fill frames of GetOutputSampleSize values; a device without a frame layout is
    // skipped with one log line.
    void PrepareCANOutputBuffers();
    void PrepareAOOutputBuffers();
    // The index of a cyclic group among the output groups, -1 when it is none.
    int OutputGroupIndex(int AGroup) const;
    std::vector<int> FAOSkippedSlaves;

    // The timer thread's tick: two passes over the used groups, the outputs written before each
    // send and every received frame collected; in setup mode frame by frame with a busy wait of
    // the largest group delay between sends.
    void SoemTimerFunc(void* AContext, bool ASetupMode);
    void StartTimer(bool ASetupMode, int ACycleTime);
    void StopTimer();
    void LoopExchange(bool ASetupMode, std::uint32_t& ACapacity);
    int ReceiveLoopFrames(bool ARetransmit, int AMaxFrames);
    void CollectLoopGroup(int AGroup, const platform::soem::TEC_PdoPacketDesc& APacket, bool ARetransmit);
    void WriteLoopOutputs();
    void WriteLedsAndRetransmits(bool ARetransmits);
    void ZeroLoopOutputImages();
    void CheckLoopDataLoss(int AGroup);
    bool FFirstSendCycle = false;
    std::int64_t StartLoopTime = 0;
    // When StartTimer last started the loop (PerformanceCounterNs), before its first frame: the
    // slaves' samples of the session are made no earlier.
    std::int64_t LoopStartedNs = 0;
    std::int64_t EndLoopTime = 0;
    std::int64_t FRetransmittedSamples = 0;
    std::array<int, 32> FLoopFirstCount{};
    std::array<int, 32> FLoopLastCount{};
    int FLoopLargestDelay = 0;
    // Send rounds of the setup-mode exchange since the master was made.
    int FLoopSendRounds = 0;

    // ---- acquisition start and stop ------------------------------------------------------------
    struct TSampleRateInfo {
        int SlaveIndex = 0;
        int SR = 0;
    };
    // One rate per detected slave; entries beyond the chain are ignored, later ones win.
    std::vector<int> BuildSampleRateArray(const std::vector<TSampleRateInfo>& ASRInfo) const;
    void ClearOutputNumOfSamples();
    void CleareBuffer();
    // The wait until the first data slave's clock reaches ACount (ns): slept but for its last few
    // milliseconds, which are spun; none when there is no data slave in the library's range, a
    // target more than 3.5 s ahead, or one already past.
    void WaitForSlaveStart(std::int64_t ACount);
    static std::int64_t SlaveStartWaitUs(std::int64_t ATarget, std::int64_t ASlaveTime);
    // The largest start offset of the slaves in ns (0 when none is positive).
    std::int64_t OPStartOffsetNs() const;
    void SafeOP(bool AKVInSetup, std::vector<int>& ASampleRates, std::int64_t ASyncDelay, std::int64_t& AMaxStartTime);
    void OP(std::int64_t AMaxStartTime);
    void ActivateConfiguration(bool AKVInSetup);
    // The PDO entries of every slave that resizes its frames read back from the devices, one
    // thread per slave, at most 64 at a time, each batch joined before the next.
    void ReloadResizedSlavesPDOMapping();
    void OnBeforeInitiate(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo);
    void OnPreInitiate(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo);
    void OnInitiate(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo);
    void OnClear(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo);
    void OnStopTransfer();
    std::array<int, 32> expectedWKC{};

    struct TGPSSample {
        double Time = -1.0;
        std::array<std::uint8_t, IOMapGroupBytes> Data{};
    };
    std::atomic<bool> FAcqStopping{false};
    TGPSSample FGPSSample;
    std::int64_t FMaxStartTime = 0;

    // The master's clock: monotonic ns (the performance counter by default) for its busy waits,
    // and a sleep in ms (the program's sleeper by default) for its longer waits.
    void SetClock(std::function<std::int64_t()> ANowNs, std::function<void(int)> ASleepMs);

    // ---- fields ---------------------------------------------------------------------------------
    std::array<TEC_Slave, platform::soem::EcMaxSlave> ec_slave{};
    std::array<std::int32_t, 2> ec_slavecount{};
    std::array<TEC_Group, platform::soem::EcMaxGroup> ec_group{};
    std::array<std::uint8_t, 4096> esibuf{};
    std::array<std::uint32_t, 128> esimap{};
    TEC_ERing ec_elist{};
    std::uint16_t ec_PosNumActiveSlaves = 0, ec_BRDStatus = 0, ec_NumActiveSlaves = 0;
    std::uint8_t EcatError = 0;
    std::int64_t ec_DCtime = 0;
    TIOMaps IOmaps;
    std::unique_ptr<std::mutex> FTimeSync;
    TSlaveList FDetectedSlaves;
    TSlaveList FInactiveSlaves;
    std::unique_ptr<TSoemTimer> FSoemTimer;
    int FMaxSlavesInOneCmdGroup = 51;
    std::atomic<bool> FConnected{false};
    int FSlavesState = 0;
    int FFirstECATDataSlave = -1;
    bool FBlockSlaveReconnect = true;
    int FTryPreOp = 0;
    std::atomic<bool> FDisconnecting{false};
    std::array<bool, 32> FUsedGroups{};
    std::vector<std::unique_ptr<TCmdRcvEvent>> FCmdRcvEvent;
    std::vector<std::uint8_t> FRcvCmdGroup, FSendCmdGroup;
    QString FNICName;
    bool FDebugChs = false;
    int FPortNo = 0;
    QString FPortLinkName;
    int FTimerMs = 0;
    bool FResetTimeFilters = false;
    std::vector<TGroupType> FGroupTypes;
    int FSyncJunctionDevicePosition = -1;
    bool FActivateNTP = false;
    bool FNeedAbsClockRestart = false;
    TConnectionStatus FConnectionStatus;
    int FSoemDriver = -1;
    QString FSoemDriverVersion;
    std::array<std::uint8_t, 6> FSourceMacAddress{};
    TInternalGPSAbsTime FInternalGpsAbsTime;
    std::vector<int> SlavesToReconnect;
    // The owner's hooks of a lost slave and of lost slaves that came back; called on the cyclic
    // thread, they must not block.
    TECATNotifyEvent FCloseDeviceEvent;
    TECATReconnectNotifyEvent FReconnectSlavesEvent;
    // Master-wide preferences of the refresh: modules deliver raw values; raw TH_HS channels.
    bool FRawValuesPreference = false;
    bool FRawChannelsTH_HS = false;
    // The library record is packed; aligned here so that its pointer fields sit on their natural bounds.
    alignas(8) TECX_Context ecx_context{};

protected:
    bool LayerConnected() const override { return FConnected; }
    std::int32_t LayerSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                  std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout) override;

private:
    std::uint8_t* SendSlot(int ASlaveNo);
    std::uint8_t* RcvSlot(int ASlaveNo);
    void AdvanceCommandID(int ASlaveNo);

    std::unique_ptr<std::atomic<std::uint16_t>[]> FSendCommandID;
    std::size_t FSendCommandIDCount = 0;
    std::function<std::int64_t()> FNowNs;
    std::function<void(int)> FSleepMs;
};

} // namespace velmora::ethercat
