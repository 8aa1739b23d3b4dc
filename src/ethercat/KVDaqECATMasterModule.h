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
#include "ethercat/SlaveLibraryUnit.h"
#include "ethercat/SoemTimer.h"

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
    // True when AVersion is at least AMinimum, both dotted.
    static bool Supports(const QString& AVersion, const QString& AMinimum);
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

    std::atomic<bool> FIsHwDataLossTriggered{false};
    int FTimeRegulationDevicePosition = -1;

    // Clock of the ready wait (monotonic ns and a sleep in ms); the steady clock by default.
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
    TECX_Context ecx_context{};

protected:
    bool LayerConnected() const override { return FConnected; }
    std::int32_t LayerSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                  std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout) override;

private:
    void SetupSlave(int AIndex);
    std::uint8_t* SendSlot(int ASlaveNo);
    std::uint8_t* RcvSlot(int ASlaveNo);
    void AdvanceCommandID(int ASlaveNo);

    std::unique_ptr<std::atomic<std::uint16_t>[]> FSendCommandID;
    std::size_t FSendCommandIDCount = 0;
    std::function<std::int64_t()> FNowNs;
    std::function<void(int)> FSleepMs;
};

} // namespace velmora::ethercat
