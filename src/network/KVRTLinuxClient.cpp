// The device-side tools: command lines, replies and the tool wrappers.
#include "network/KVRTLinuxClient.h"

#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "network/DeviceDates.h"
#include "network/KVRTSshClient.h"
#include "network/KVRTSystemProperties.h"
#include "network/NetworkExceptions.h"

#include <QFileInfo>

#include <limits>
#include <type_traits>

namespace velmora::network {

namespace {

constexpr std::int32_t ToolTimeoutMs = 20000;
constexpr std::int32_t ToolBufferSize = 5000;
constexpr std::int64_t ToolKillWaitMs = 7000;
const QString ToolDeviceTarget = QStringLiteral("device");
const QString ToolAppRootCandidate = QStringLiteral("/app/app/tools/");
const QString ToolIpBoardScript = QStringLiteral("/opt/marokin/scripts/ip2_control.sh");

// A whole decimal number of the type's range.
template <typename T>
bool ParseToolInteger(const QString& AReply, T& AValue)
{
    bool ok = false;
    if constexpr (std::is_signed_v<T>) {
        const qlonglong value = AReply.toLongLong(&ok, 10);
        if (!ok || value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
            return false;
        AValue = static_cast<T>(value);
    } else {
        if (AReply.trimmed().startsWith(QLatin1Char('-')))
            return false;
        const qulonglong value = AReply.toULongLong(&ok, 10);
        if (!ok || value > std::numeric_limits<T>::max())
            return false;
        AValue = static_cast<T>(value);
    }
    return true;
}

QString ToolModuleTarget(std::uint32_t AModule)
{
    return QString::number(AModule);
}

QString ToolDIModeText(TVariableTriggerDIMode AMode)
{
    switch (AMode) {
    case vtmLowPass:
        return QStringLiteral("lowpass");
    case vtmHighPass:
        return QStringLiteral("highpass");
    case vtmDefault:
        break;
    }
    return QStringLiteral("default");
}

QString ToolRawPointKey(TVariableTriggerDIMode AMode, std::int32_t APointIdx)
{
    if (APointIdx != 1 && APointIdx != 2)
        throw EArgumentOutOfRangeException(QStringLiteral("APointIdx must be 1 or 2. Actual value: %1").arg(APointIdx));
    if (AMode != vtmLowPass && AMode != vtmHighPass)
        throw EArgumentException(QStringLiteral("Invalid DI mode"));
    return QStringLiteral("variable_cnt_%1_rawpoint%2")
        .arg(AMode == vtmLowPass ? QStringLiteral("levellow") : QStringLiteral("levelhigh"))
        .arg(APointIdx);
}

QString ToolReferencePointKey(std::int32_t APointIdx)
{
    if (APointIdx != 1 && APointIdx != 2)
        throw EArgumentOutOfRangeException(QStringLiteral("APointIdx must be 1 or 2. Actual value: %1").arg(APointIdx));
    return QStringLiteral("variable_cnt_cal_refpoint%1").arg(APointIdx);
}

QString ToolCalibrationFile(std::uint32_t AModule)
{
    return QStringLiteral("/tmp/calibration%1.bin").arg(AModule);
}

QString JoinToolArguments(const QStringList& AParts)
{
    QStringList parts;
    for (const QString& part : AParts)
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QLatin1Char(' '));
}

QString ToolQuotedValue(const QString& AValue)
{
    QString escaped;
    escaped.reserve(AValue.size() + 2);
    for (const QChar c : AValue) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString BuildDeviceInfoArgs(const QString& ASwitch, const QString& ATarget, const QString& AKey, const QString& AValue,
                            const QString& AExtra, bool AWithValue)
{
    return JoinToolArguments({ATarget.isEmpty() ? QString() : QStringLiteral("-p ") + ATarget, ASwitch + AKey,
                              AWithValue ? QStringLiteral("-v ") + ToolQuotedValue(AValue) : QString(), AExtra});
}

} // namespace

bool ParseToolVersion(const QString& AReply, TToolVersion& AVersion)
{
    const QStringList parts = AReply.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    std::uint8_t numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::int32_t value = core::StrToInt(parts[i]);
        if (value < 0 || value > 255)
            throw core::ERangeError(QStringLiteral("Range check error"));
        numbers[i] = static_cast<std::uint8_t>(value);
    }
    AVersion.Maj = numbers[0];
    AVersion.Min = numbers[1];
    AVersion.Patch = numbers[2];
    return true;
}

QString BuildDeviceInfoGetArgs(const QString& ATarget, const QString& AKey, const QString& AValue, const QString& AExtra)
{
    return BuildDeviceInfoArgs(QStringLiteral("-g "), ATarget, AKey, AValue, AExtra, !AValue.isEmpty());
}

QString BuildDeviceInfoSetArgs(const QString& ATarget, const QString& AKey, const QString& AValue, const QString& AExtra)
{
    return BuildDeviceInfoArgs(QStringLiteral("-s "), ATarget, AKey, AValue, AExtra, true);
}

// --- TDeviceInfoTool

TDeviceInfoTool::TDeviceInfoTool(TKVRTLinuxClient& AClient) : FClient(AClient) {}

bool TDeviceInfoTool::Get(const QString& ATarget, const QString& AKey, QString& AReply, const QString& AValue,
                          const QString& AExtra)
{
    return FClient.SendDeviceInfoCommand(BuildDeviceInfoGetArgs(ATarget, AKey, AValue, AExtra), AReply);
}

bool TDeviceInfoTool::Set(const QString& ATarget, const QString& AKey, const QString& AValue, const QString& AExtra)
{
    QString reply;
    return FClient.SendDeviceInfoCommand(BuildDeviceInfoSetArgs(ATarget, AKey, AValue, AExtra), reply);
}

bool TDeviceInfoTool::GetDate(const QString& AKey, core::TDateTime& AValue)
{
    QString reply;
    core::TDateTime value = 0;
    if (!Get(ToolDeviceTarget, AKey, reply) || !TryDeviceStrToDateTime(reply, value) || DeviceDateTimeToStr(value) != reply)
        return false;
    AValue = value;
    return true;
}

bool TDeviceInfoTool::GetDeviceInfoToolVersion(QString& AVersion)
{
    if (Get(QString(), QStringLiteral("version"), AVersion))
        return true;
    AVersion.clear();
    return false;
}

bool TDeviceInfoTool::GetDeviceInfoToolVersion(TToolVersion& AVersion)
{
    QString reply;
    return Get(QString(), QStringLiteral("version"), reply) && ParseToolVersion(reply, AVersion);
}

bool TDeviceInfoTool::ReadToolVersion()
{
    return GetDeviceInfoToolVersion(FToolVersion);
}

bool TDeviceInfoTool::GetVCXOValue(std::uint32_t& AValue)
{
    QString reply;
    return Get(ToolDeviceTarget, QStringLiteral("vcxovalue"), reply) && ParseToolInteger(reply, AValue);
}

bool TDeviceInfoTool::SetVCXOValue(std::uint32_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("vcxovalue"), QString::number(AValue));
}

bool TDeviceInfoTool::SetVolatileVCXOValue(std::uint32_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("vcxovalue_volatile"), QString::number(AValue));
}

bool TDeviceInfoTool::GetFlagsMask(std::uint64_t& AMask)
{
    QString reply;
    if (Get(ToolDeviceTarget, QStringLiteral("flagsmask"), reply) && ParseToolInteger(reply, AMask))
        return true;
    AMask = 0;
    return false;
}

bool TDeviceInfoTool::SetFlagsMask(std::uint64_t AMask)
{
    return Set(ToolDeviceTarget, QStringLiteral("flagsmask"), QString::number(AMask));
}

bool TDeviceInfoTool::GetMaxDeviceSampleRate(std::uint64_t& AValue)
{
    QString reply;
    return Get(ToolDeviceTarget, QStringLiteral("maxdevicesamplerate"), reply) && ParseToolInteger(reply, AValue);
}

bool TDeviceInfoTool::SetMaxDeviceSampleRate(std::uint64_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("maxdevicesamplerate"), QString::number(AValue));
}

bool TDeviceInfoTool::SetMaxAiCount(std::uint16_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("maxaicount"), QString::number(AValue));
}

bool TDeviceInfoTool::SetCanPortMask(std::int32_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("canportmask"), QString::number(AValue));
}

bool TDeviceInfoTool::GetHasSyncConnector()
{
    QString reply;
    std::int64_t value = 0;
    return Get(ToolDeviceTarget, QStringLiteral("syncconnector"), reply) && ParseToolInteger(reply, value) && value == 1;
}

bool TDeviceInfoTool::SetSyncConnector(bool AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("syncconnector"), AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TDeviceInfoTool::SetAdjustmentDate(core::TDateTime AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("adjustmentdate"), DeviceDateTimeToStr(AValue));
}

bool TDeviceInfoTool::SetCalibrationDate(core::TDateTime AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("calibrationdate"), DeviceDateTimeToStr(AValue));
}

bool TDeviceInfoTool::SetDeviceType(std::uint8_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("id"), QString::number(AValue));
}

bool TDeviceInfoTool::SetHardwareVersion(const QString& AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("hwversion"), AValue);
}

bool TDeviceInfoTool::SetSerialNumber(const QString& AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("serialnumber"), AValue);
}

bool TDeviceInfoTool::SetSystemSerialNumber(const QString& AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("systemserialnumber"), AValue);
}

bool TDeviceInfoTool::SetStructKey(std::uint32_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("structkey"), QString::number(AValue));
}

bool TDeviceInfoTool::SetStructVersion(std::uint32_t AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("structversion"), QString::number(AValue));
}

bool TDeviceInfoTool::GenerateSystemXML()
{
    return FClient.GenerateSystemXML();
}

bool TDeviceInfoTool::GetCalibrationDataSize(std::uint32_t AModule, std::int32_t& ASize)
{
    QString reply;
    return Get(ToolModuleTarget(AModule), QStringLiteral("calibrationsize"), reply) && ParseToolInteger(reply, ASize);
}

bool TDeviceInfoTool::GetLatestSupportedCalibrationRecordVersion(std::uint32_t AModule, std::uint16_t& AVersion)
{
    QString reply;
    std::uint16_t version = 0;
    if (!Get(ToolModuleTarget(AModule), QStringLiteral("calibrationversion"), reply) || !ParseToolInteger(reply, version))
        return false;
    AVersion = version;
    return true;
}

bool TDeviceInfoTool::GetModuleRawMode(std::uint32_t AModule)
{
    QString reply;
    std::int64_t value = 0;
    return Get(ToolModuleTarget(AModule), QStringLiteral("rawmode"), reply) && ParseToolInteger(reply, value) && value == 1;
}

void TDeviceInfoTool::SetModuleRawMode(std::uint32_t AModule, bool AValue)
{
    Set(ToolModuleTarget(AModule), QStringLiteral("rawmode"), AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TDeviceInfoTool::SetModuleCalibrationDate(std::uint32_t AModule, core::TDateTime AValue)
{
    return Set(ToolModuleTarget(AModule), QStringLiteral("calibrationdate"), DeviceDateTimeToStr(AValue));
}

bool TDeviceInfoTool::SetModuleConnectorType(std::uint32_t AModule, std::int32_t AValue)
{
    return Set(ToolModuleTarget(AModule), QStringLiteral("connectortype"), QString::number(AValue));
}

bool TDeviceInfoTool::SetModuleHardwareVersion(std::uint32_t AModule, const QString& AValue)
{
    return Set(ToolModuleTarget(AModule), QStringLiteral("hwversion"), AValue);
}

bool TDeviceInfoTool::SetModuleHWCapabilities(std::uint32_t AModule, std::int32_t AValue)
{
    return Set(ToolModuleTarget(AModule), QStringLiteral("hwcapabilities"), QString::number(AValue));
}

bool TDeviceInfoTool::SetModuleSerialNumber(std::uint32_t AModule, const QString& AValue)
{
    return Set(ToolModuleTarget(AModule), QStringLiteral("serialnumber"), AValue);
}

bool TDeviceInfoTool::GetCmrSetting(std::uint32_t AModule, std::uint8_t AIndex, std::uint16_t AChannel, bool AVolatile,
                                    std::int16_t& AValue)
{
    QString reply;
    const QString extra = QStringLiteral("-i %1 -c %2").arg(AIndex).arg(AChannel);
    if (!Get(ToolModuleTarget(AModule), AVolatile ? QStringLiteral("cmr_volatile") : QStringLiteral("cmr"), reply, {}, extra)) {
        AValue = 127;
        return false;
    }
    std::int64_t value = 0;
    if (!ParseToolInteger(reply, value))
        return false;
    AValue = static_cast<std::int16_t>(value);
    return true;
}

bool TDeviceInfoTool::SetCmrSetting(std::uint32_t AModule, std::uint8_t AIndex, std::uint16_t AChannel, bool AVolatile,
                                    std::uint16_t AValue)
{
    const QString extra = QStringLiteral("-i %1 -c %2").arg(AIndex).arg(AChannel);
    return Set(ToolModuleTarget(AModule), AVolatile ? QStringLiteral("cmr_volatile") : QStringLiteral("cmr"),
               QString::number(AValue), extra);
}

bool TDeviceInfoTool::ReadCalibration(std::uint32_t AModule, const QString& ALocalFile)
{
    QString reply;
    const QString deviceFile = ToolCalibrationFile(AModule);
    if (!Get(ToolModuleTarget(AModule), QStringLiteral("calibration"), reply, deviceFile))
        return false;
    return FClient.DownloadFile(deviceFile, ALocalFile);
}

bool TDeviceInfoTool::WriteCalibration(std::uint32_t AModule, const QString& ALocalFile)
{
    const QString deviceFile = ToolCalibrationFile(AModule);
    if (!FClient.UploadFile(deviceFile, ALocalFile))
        return false;
    return Set(ToolModuleTarget(AModule), QStringLiteral("calibration"), deviceFile);
}

bool TDeviceInfoTool::GetHasVariableCnt()
{
    QString reply;
    bool value = false;
    return Get(ToolDeviceTarget, QStringLiteral("variable_cnt_supported"), reply) && core::TryStrToBool(reply.trimmed(), value)
           && value;
}

bool TDeviceInfoTool::GetVariableCntCalibrationVersion(std::int32_t& AVersion)
{
    QString reply;
    return Get(ToolDeviceTarget, QStringLiteral("variable_cnt_cal_version"), reply) && ParseToolInteger(reply, AVersion);
}

bool TDeviceInfoTool::GetVariableCntSerialNumber(QString& AValue)
{
    return Get(ToolDeviceTarget, QStringLiteral("variable_cnt_serialnumber"), AValue);
}

bool TDeviceInfoTool::SetVariableCntSerialNumber(const QString& AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("variable_cnt_serialnumber"), AValue);
}

bool TDeviceInfoTool::GetVariableCntHwVersion(QString& AValue)
{
    return Get(ToolDeviceTarget, QStringLiteral("variable_cnt_hwversion"), AValue);
}

bool TDeviceInfoTool::SetVariableCntHwVersion(const QString& AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("variable_cnt_hwversion"), AValue);
}

bool TDeviceInfoTool::GetVariableCntAdjustmentDate(core::TDateTime& AValue)
{
    return GetDate(QStringLiteral("variable_cnt_adjustmentdate"), AValue);
}

bool TDeviceInfoTool::SetVariableCntAdjustmentDate(core::TDateTime AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("variable_cnt_adjustmentdate"), DeviceDateTimeToStr(AValue));
}

bool TDeviceInfoTool::GetVariableCntCalibrationDate(core::TDateTime& AValue)
{
    return GetDate(QStringLiteral("variable_cnt_calibrationdate"), AValue);
}

bool TDeviceInfoTool::SetVariableCntCalibrationDate(core::TDateTime AValue)
{
    return Set(ToolDeviceTarget, QStringLiteral("variable_cnt_calibrationdate"), DeviceDateTimeToStr(AValue));
}

bool TDeviceInfoTool::GetVariableCntCalReferencePoint(std::int32_t APointIdx, std::uint16_t& AMillivolts)
{
    const QString key = ToolReferencePointKey(APointIdx);
    QString reply;
    std::uint16_t value = 0;
    if (!Get(ToolDeviceTarget, key, reply) || !ParseToolInteger(reply, value) || value == 65535)
        return false;
    AMillivolts = value;
    return true;
}

bool TDeviceInfoTool::SetVariableCntCalReferencePoint(std::int32_t APointIdx, std::uint16_t AMillivolts)
{
    const QString key = ToolReferencePointKey(APointIdx);
    if (AMillivolts > 50000)
        return false;
    return Set(ToolDeviceTarget, key, QString::number(AMillivolts));
}

bool TDeviceInfoTool::SetVariableCntLowRawValue(std::uint32_t AInput, std::uint16_t ARawValue)
{
    if (ARawValue >= 4096)
        return false;
    return Set(QString::number(AInput), QStringLiteral("variable_cnt_levellow_rawvalue"), QString::number(ARawValue));
}

bool TDeviceInfoTool::SetVariableCntHighRawValue(std::uint32_t AInput, std::uint16_t ARawValue)
{
    if (ARawValue >= 4096)
        return false;
    return Set(QString::number(AInput), QStringLiteral("variable_cnt_levelhigh_rawvalue"), QString::number(ARawValue));
}

bool TDeviceInfoTool::GetVariableCntLowRawValue(std::uint32_t AInput, std::uint16_t& ARawValue)
{
    QString reply;
    return Get(QString::number(AInput), QStringLiteral("variable_cnt_levellow_rawvalue"), reply)
           && ParseToolInteger(reply, ARawValue);
}

bool TDeviceInfoTool::GetVariableCntHighRawValue(std::uint32_t AInput, std::uint16_t& ARawValue)
{
    QString reply;
    return Get(QString::number(AInput), QStringLiteral("variable_cnt_levelhigh_rawvalue"), reply)
           && ParseToolInteger(reply, ARawValue);
}

bool TDeviceInfoTool::GetVariableCntRawPoint(std::uint32_t AInput, TVariableTriggerDIMode AMode, std::int32_t APointIdx,
                                             std::uint16_t& AValue)
{
    const QString key = ToolRawPointKey(AMode, APointIdx);
    QString reply;
    std::uint16_t value = 0;
    if (!Get(QString::number(AInput), key, reply) || !ParseToolInteger(reply, value) || value == 65535)
        return false;
    AValue = value;
    return true;
}

bool TDeviceInfoTool::SetVariableCntRawPoint(std::uint32_t AInput, TVariableTriggerDIMode AMode, std::int32_t APointIdx,
                                             std::uint16_t AValue)
{
    if (AValue >= 4096)
        return false; // before the point index is looked at
    const QString key = ToolRawPointKey(AMode, APointIdx);
    return Set(QString::number(AInput), key, QString::number(AValue));
}

bool TDeviceInfoTool::GetVariableCntDIModePin(std::uint32_t AInput, TVariableTriggerDIMode& AMode)
{
    QString reply;
    if (!Get(QString::number(AInput), QStringLiteral("variable_cnt_dimode"), reply))
        return false;
    for (const TVariableTriggerDIMode mode : {vtmDefault, vtmLowPass, vtmHighPass}) {
        if (reply == ToolDIModeText(mode)) {
            AMode = mode;
            return true;
        }
    }
    return false;
}

bool TDeviceInfoTool::SetVariableCntDIModePin(std::uint32_t AInput, TVariableTriggerDIMode AMode)
{
    return Set(QString::number(AInput), QStringLiteral("variable_cnt_dimode"), ToolDIModeText(AMode));
}

bool TDeviceInfoTool::SetVariableCntDIModeAllPins(TVariableTriggerDIMode AMode)
{
    return Set(ToolDeviceTarget, QStringLiteral("variable_cnt_dimode"), ToolDIModeText(AMode));
}

// --- TInitDeviceTool

TInitDeviceTool::TInitDeviceTool(TKVRTLinuxClient& AClient) : FClient(AClient) {}

bool TInitDeviceTool::Run(const QString& AArgument)
{
    QString reply;
    return FClient.SendInitDeviceCommand(AArgument, reply);
}

bool TInitDeviceTool::GetInitDeviceToolVersion(QString& AVersion)
{
    if (FClient.SendInitDeviceCommand(QStringLiteral("--version"), AVersion))
        return true;
    AVersion.clear();
    return false;
}

bool TInitDeviceTool::GetInitDeviceToolVersion(TToolVersion& AVersion)
{
    QString reply;
    return FClient.SendInitDeviceCommand(QStringLiteral("--version"), reply) && ParseToolVersion(reply, AVersion);
}

bool TInitDeviceTool::ReadToolVersion()
{
    return GetInitDeviceToolVersion(FToolVersion);
}

bool TInitDeviceTool::InitializeDevice()
{
    return Run(QStringLiteral("--init"));
}

bool TInitDeviceTool::InitializeIpboard()
{
    return Run(QStringLiteral("--init=ipboard"));
}

bool TInitDeviceTool::ResetDevice()
{
    return Run(QStringLiteral("--reset"));
}

bool TInitDeviceTool::ResetIpboard()
{
    return Run(QStringLiteral("--reset=ipboard"));
}

// --- TIpBoardTool

TIpBoardTool::TIpBoardTool(TKVRTLinuxClient& AClient) : FClient(AClient) {}

bool TIpBoardTool::IsIpBoardRunning()
{
    QString reply;
    return FClient.SendIpBoardCommand(QStringLiteral("status"), reply, ToolTimeoutMs)
           && reply.toLower().contains(QLatin1String("board is running"));
}

bool TIpBoardTool::IsIpBoardHalted()
{
    QString reply;
    return FClient.SendIpBoardCommand(QStringLiteral("status"), reply, ToolTimeoutMs)
           && reply.toLower().contains(QLatin1String("board is halted"));
}

bool TIpBoardTool::GetBoardVersion(QString& AVersion)
{
    return FClient.SendIpBoardCommand(QStringLiteral("version"), AVersion, ToolTimeoutMs);
}

bool TIpBoardTool::FlashFirmware(const QString& ALocalFile)
{
    const QString folder = GetDefaultTempPath();
    if (!FClient.RemoteDirectoryExists(folder) && !FClient.CreateDirectory(folder))
        return false;
    const QString name = QFileInfo(ALocalFile).fileName();
    if (!IsPlainRemoteFileName(name))
        return false;
    const QString deviceFile = folder + name;
    if (!FClient.UploadFile(deviceFile, ALocalFile))
        return false;

    TKVRTSshClient& ssh = FClient.SSHClient();
    for (int attempt = 0;;) {
        QString reply;
        if (!ssh.SendCommandSSH(QStringLiteral("pidof orbenxhs"), reply, ToolTimeoutMs, ToolBufferSize) || reply.trimmed().isEmpty()) {
            const bool result =
                FClient.SendIpBoardCommand(QStringLiteral("flash ") + RemoteShellQuote(deviceFile), reply, 500000);
            ssh.SendCommandSSH(QStringLiteral("rm ") + RemoteShellQuote(deviceFile), reply, ToolTimeoutMs, ToolBufferSize);
            FClient.SendIpBoardCommand(QStringLiteral("reset"), reply, ToolTimeoutMs);
            return result;
        }
        bool stopped = true;
        if (ssh.SendCommandSSH(QStringLiteral("pidof app_watchdog.sh"), reply, ToolTimeoutMs, ToolBufferSize)
            && !reply.trimmed().isEmpty())
            stopped = ssh.SendCommandSSH(QStringLiteral("killall app_watchdog.sh"), true, ToolTimeoutMs);
        if (stopped)
            stopped = ssh.SendCommandSSH(QStringLiteral("killall -q orbenxhs"), true, ToolTimeoutMs);
        if (!stopped)
            return false;
        if (++attempt > 2)
            throw core::Exception(QStringLiteral("Can not kill OrbenVOV process for FW instalation"));
        core::SleepMs(ToolKillWaitMs);
    }
}

// --- TKVRTLinuxClient

TKVRTLinuxClient::TKVRTLinuxClient()
    : FDeviceInfoTool(std::make_unique<TDeviceInfoTool>(*this)),
      FInitDeviceTool(std::make_unique<TInitDeviceTool>(*this)),
      FIpBoardTool(std::make_unique<TIpBoardTool>(*this))
{
    if (!NetworkSettings()) {
        FOwnNetworkSettings = std::make_unique<devices::TNetworkSettings>();
        SetNetworkSettings(FOwnNetworkSettings.get());
    }
}

TKVRTLinuxClient::~TKVRTLinuxClient()
{
    if (NetworkSettings() == FOwnNetworkSettings.get())
        SetNetworkSettings(nullptr);
}

void TKVRTLinuxClient::Update()
{
    if (!IsConnected())
        return;
    try {
        FDeviceInfoTool->ReadToolVersion();
        FInitDeviceTool->ReadToolVersion();
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to read tool versions: ") + e.Message());
    }
}

bool TKVRTLinuxClient::DetectIsTarvik()
{
    if (SystemProperties().KVVersion() >= 2024)
        return true;
    const QString versionFile = QStringLiteral("/app/.version");
    if (!RemoteFileExists(versionFile))
        return false;
    QString reply;
    return SSHClient().SendCommandSSH(QStringLiteral("cat ") + versionFile, reply, ToolTimeoutMs, ToolBufferSize)
           && reply.contains(QLatin1String("tarvik"));
}

QString TKVRTLinuxClient::GetDefaultLocalPath()
{
    return core::ProgramFolder() + QLatin1Char('/');
}

QString TKVRTLinuxClient::ToolCommand(const QString& AToolName)
{
    const QString first = GetDefaultRemotePath() + AToolName;
    if (SSHClient().FileExistsSFTP(first))
        return first;
    const QString second = ToolAppRootCandidate + AToolName;
    if (SSHClient().FileExistsSFTP(second))
        return QStringLiteral("chroot /app /app/tools/") + AToolName; // the tool runs inside the application root
    return second;
}

bool TKVRTLinuxClient::SendDeviceInfoCommand(const QString& ACommand, QString& AReply)
{
    AReply.clear();
    return SSHClient().SendCommandSSH(ToolCommand(GetDeviceInfoToolName()) + QLatin1Char(' ') + ACommand, AReply, ToolTimeoutMs,
                                      ToolBufferSize);
}

bool TKVRTLinuxClient::SendInitDeviceCommand(const QString& ACommand, QString& AReply)
{
    AReply.clear();
    return SSHClient().SendCommandSSH(ToolCommand(GetInitDeviceToolName()) + QLatin1Char(' ') + ACommand, AReply, ToolTimeoutMs,
                                      ToolBufferSize);
}

bool TKVRTLinuxClient::SendIpBoardCommand(const QString& ACommand, QString& AReply, std::int32_t ATimeout)
{
    AReply.clear();
    if (!SSHClient().FileExistsSFTP(ToolIpBoardScript))
        return false;
    return SSHClient().SendCommandSSH(ToolIpBoardScript + QLatin1Char(' ') + ACommand, AReply, ATimeout, ToolBufferSize);
}

bool TKVRTLinuxClient::SendCalCommand(const QString& ACommand, QString& AReply)
{
    AReply.clear();
    return SSHClient().SendCommandSSH(GetDefaultRemotePath() + GetCalScriptName() + QLatin1Char(' ') + ACommand, AReply,
                                      ToolTimeoutMs, ToolBufferSize);
}

bool TKVRTLinuxClient::SendResetPSOCCommand(std::int32_t AIndex, QString& AReply)
{
    const QString frontEnd = AIndex == 1 ? QStringLiteral("AFE0") : QStringLiteral("AFE1");
    const QString command = QStringLiteral("chroot /app /app/tools/daqctrl -a ") + frontEnd;
    AReply.clear();
    const bool off = SSHClient().SendCommandSSH(command + QStringLiteral(" -p off  > /dev/null 2>&1; echo $?"), AReply,
                                                ToolTimeoutMs, ToolBufferSize)
                     && AReply == QLatin1String("0");
    AReply.clear();
    const bool on = SSHClient().SendCommandSSH(command + QStringLiteral(" -p on  > /dev/null 2>&1; echo $?"), AReply,
                                               ToolTimeoutMs, ToolBufferSize)
                    && AReply == QLatin1String("0");
    return off && on;
}

} // namespace velmora::network
