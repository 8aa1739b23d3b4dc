// The device-side tools of a network device running the device runtime: the device-information
// tool (identity, dates, calibration records, CMR settings, VCXO values, the variable-trigger
// calibration), the initialisation tool and the IP-board script, reached over the SSH client, and
// the power cycle of an analog front end. Failures are false results; only a few operations raise
// on invalid arguments. Values go onto the tools' command lines so that the device's shell hands
// them over unchanged.
// Threads: one thread at a time; the SSH client's process-wide lock orders the device exchanges.
#pragma once

#include "network/KVRTLinux.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::network {

class TKVRTLinuxClient;

struct TToolVersion {
    std::uint8_t Maj = 0;
    std::uint8_t Min = 0;
    std::uint8_t Patch = 0;
};

// The input-filter mode of a variable-trigger counter input.
enum TVariableTriggerDIMode : std::uint8_t { vtmDefault, vtmLowPass, vtmHighPass };

// "version" replies of the tools: exactly three dot-separated numbers 0 to 255 fill AVersion
// (true); another count of parts gives false and leaves AVersion; a part that is not a number or
// is above 255 raises EConvertError or ERangeError.
bool ParseToolVersion(const QString& AReply, TToolVersion& AVersion);

// The argument lines of the device-information tool: "-p target", "-g key" or "-s key", "-v" and
// the value in double quotes (each '"', '\', '$' and '`' escaped), the extra arguments; empty parts
// left out.
QString BuildDeviceInfoGetArgs(const QString& ATarget, const QString& AKey, const QString& AValue = {},
                               const QString& AExtra = {});
QString BuildDeviceInfoSetArgs(const QString& ATarget, const QString& AKey, const QString& AValue,
                               const QString& AExtra = {});

class TDeviceInfoTool {
public:
    explicit TDeviceInfoTool(TKVRTLinuxClient& AClient);

    const TToolVersion& ToolVersion() const { return FToolVersion; }

    bool GetDeviceInfoToolVersion(QString& AVersion);
    bool GetDeviceInfoToolVersion(TToolVersion& AVersion);
    bool ReadToolVersion();

    bool GetVCXOValue(std::uint32_t& AValue);
    bool SetVCXOValue(std::uint32_t AValue);
    bool SetVolatileVCXOValue(std::uint32_t AValue);
    // The mask is 0 after a failure.
    bool GetFlagsMask(std::uint64_t& AMask);
    bool SetFlagsMask(std::uint64_t AMask);
    bool GetMaxDeviceSampleRate(std::uint64_t& AValue);
    bool SetMaxDeviceSampleRate(std::uint64_t AValue);
    bool SetMaxAiCount(std::uint16_t AValue);
    bool SetCanPortMask(std::int32_t AValue);
    bool GetHasSyncConnector();
    bool SetSyncConnector(bool AValue);
    bool SetAdjustmentDate(core::TDateTime AValue);
    bool SetCalibrationDate(core::TDateTime AValue);
    bool SetDeviceType(std::uint8_t AValue);
    bool SetHardwareVersion(const QString& AValue);
    bool SetSerialNumber(const QString& AValue);
    bool SetSystemSerialNumber(const QString& AValue);
    bool SetStructKey(std::uint32_t AValue);
    bool SetStructVersion(std::uint32_t AValue);
    bool GenerateSystemXML();

    bool GetCalibrationDataSize(std::uint32_t AModule, std::int32_t& ASize);
    bool GetLatestSupportedCalibrationRecordVersion(std::uint32_t AModule, std::uint16_t& AVersion);
    bool GetModuleRawMode(std::uint32_t AModule);
    void SetModuleRawMode(std::uint32_t AModule, bool AValue);
    bool SetModuleCalibrationDate(std::uint32_t AModule, core::TDateTime AValue);
    bool SetModuleConnectorType(std::uint32_t AModule, std::int32_t AValue);
    bool SetModuleHardwareVersion(std::uint32_t AModule, const QString& AValue);
    bool SetModuleHWCapabilities(std::uint32_t AModule, std::int32_t AValue);
    bool SetModuleSerialNumber(std::uint32_t AModule, const QString& AValue);
    // AValue is 127 after a failed command.
    bool GetCmrSetting(std::uint32_t AModule, std::uint8_t AIndex, std::uint16_t AChannel, bool AVolatile, std::int16_t& AValue);
    bool SetCmrSetting(std::uint32_t AModule, std::uint8_t AIndex, std::uint16_t AChannel, bool AVolatile, std::uint16_t AValue);
    // The module's record through "/tmp/calibration<module>.bin" on the device.
    bool ReadCalibration(std::uint32_t AModule, const QString& ALocalFile);
    bool WriteCalibration(std::uint32_t AModule, const QString& ALocalFile);

    bool GetHasVariableCnt();
    bool GetVariableCntCalibrationVersion(std::int32_t& AVersion);
    bool GetVariableCntSerialNumber(QString& AValue);
    bool SetVariableCntSerialNumber(const QString& AValue);
    bool GetVariableCntHwVersion(QString& AValue);
    bool SetVariableCntHwVersion(const QString& AValue);
    bool GetVariableCntAdjustmentDate(core::TDateTime& AValue);
    bool SetVariableCntAdjustmentDate(core::TDateTime AValue);
    bool GetVariableCntCalibrationDate(core::TDateTime& AValue);
    bool SetVariableCntCalibrationDate(core::TDateTime AValue);
    // Point 1 or 2, else EArgumentOutOfRangeException; 65535 from the device means "not set".
    bool GetVariableCntCalReferencePoint(std::int32_t APointIdx, std::uint16_t& AMillivolts);
    // A value above 50000 sends nothing.
    bool SetVariableCntCalReferencePoint(std::int32_t APointIdx, std::uint16_t AMillivolts);
    // 4096 or more sends nothing.
    bool SetVariableCntLowRawValue(std::uint32_t AInput, std::uint16_t ARawValue);
    bool SetVariableCntHighRawValue(std::uint32_t AInput, std::uint16_t ARawValue);
    // The raw level an input's comparator works at now (false when the device keeps none).
    bool GetVariableCntLowRawValue(std::uint32_t AInput, std::uint16_t& ARawValue);
    bool GetVariableCntHighRawValue(std::uint32_t AInput, std::uint16_t& ARawValue);
    // Low-pass or high-pass only (else EArgumentException "Invalid DI mode"), point 1 or 2.
    bool GetVariableCntRawPoint(std::uint32_t AInput, TVariableTriggerDIMode AMode, std::int32_t APointIdx, std::uint16_t& AValue);
    bool SetVariableCntRawPoint(std::uint32_t AInput, TVariableTriggerDIMode AMode, std::int32_t APointIdx, std::uint16_t AValue);
    bool GetVariableCntDIModePin(std::uint32_t AInput, TVariableTriggerDIMode& AMode);
    bool SetVariableCntDIModePin(std::uint32_t AInput, TVariableTriggerDIMode AMode);
    bool SetVariableCntDIModeAllPins(TVariableTriggerDIMode AMode);

private:
    bool Get(const QString& ATarget, const QString& AKey, QString& AReply, const QString& AValue = {}, const QString& AExtra = {});
    bool Set(const QString& ATarget, const QString& AKey, const QString& AValue, const QString& AExtra = {});
    bool GetDate(const QString& AKey, core::TDateTime& AValue);

    TKVRTLinuxClient& FClient;
    TToolVersion FToolVersion;
};

class TInitDeviceTool {
public:
    explicit TInitDeviceTool(TKVRTLinuxClient& AClient);

    const TToolVersion& ToolVersion() const { return FToolVersion; }

    bool GetInitDeviceToolVersion(QString& AVersion);
    bool GetInitDeviceToolVersion(TToolVersion& AVersion);
    bool ReadToolVersion();
    bool InitializeDevice();
    bool InitializeIpboard();
    bool ResetDevice();
    bool ResetIpboard();

private:
    bool Run(const QString& AArgument);

    TKVRTLinuxClient& FClient;
    TToolVersion FToolVersion;
};

class TIpBoardTool {
public:
    explicit TIpBoardTool(TKVRTLinuxClient& AClient);

    bool IsIpBoardRunning();
    bool IsIpBoardHalted();
    bool GetBoardVersion(QString& AVersion);
    // Uploads the file to the board's temporary folder and flashes it once the application is
    // stopped; raises core::Exception "Can not kill OrbenVOV process for FW instalation" when the
    // application is still running at the third look.
    bool FlashFirmware(const QString& ALocalFile);
    static QString GetDefaultTempPath() { return QStringLiteral("/mnt/mmc/temp/"); }

private:
    TKVRTLinuxClient& FClient;
};

class TKVRTLinuxClient : public TKVRTLinux {
public:
    TKVRTLinuxClient();
    ~TKVRTLinuxClient() override;

    TDeviceInfoTool& DeviceInfoTool() { return *FDeviceInfoTool; }
    TInitDeviceTool& InitDeviceTool() { return *FInitDeviceTool; }
    TIpBoardTool& IpBoardTool() { return *FIpBoardTool; }

    // Re-reads both tools' versions when connected.
    void Update();
    bool DetectIsTarvik();
    static QString GetDefaultRemotePath() { return QStringLiteral("/opt/marokin/software/tools/"); }
    static QString GetDefaultLocalPath();
    static QString GetDeviceInfoToolName() { return QStringLiteral("deviceinfo"); }
    static QString GetInitDeviceToolName() { return QStringLiteral("initdevice"); }
    static QString GetIpBoardToolName() { return QStringLiteral("ip2_control.sh"); }
    static QString GetCalScriptName() { return QStringLiteral("vlmcal_control.sh"); }

    bool SendDeviceInfoCommand(const QString& ACommand, QString& AReply);
    bool SendInitDeviceCommand(const QString& ACommand, QString& AReply);
    // False without running anything when the script is missing.
    bool SendIpBoardCommand(const QString& ACommand, QString& AReply, std::int32_t ATimeout);
    bool SendCalCommand(const QString& ACommand, QString& AReply);
    // Front end 1 is "AFE0", every other index "AFE1": off, then on in any case.
    bool SendResetPSOCCommand(std::int32_t AIndex, QString& AReply);

    // The command that starts a tool: its path in the tools folder, or through chroot into the
    // application root when only that copy exists.
    QString ToolCommand(const QString& AToolName);

private:
    std::unique_ptr<devices::TNetworkSettings> FOwnNetworkSettings;
    std::unique_ptr<TDeviceInfoTool> FDeviceInfoTool;
    std::unique_ptr<TInitDeviceTool> FInitDeviceTool;
    std::unique_ptr<TIpBoardTool> FIpBoardTool;
};

} // namespace velmora::network
