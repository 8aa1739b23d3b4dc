// The system settings file objects and the names of log levels and device behaviours.
#include "network/SystemSettings.h"

#include "core/runtime/Exception.h"
#include "network/TomlFile.h"

#include <array>
#include <limits>

namespace velmora::network {

namespace {

const QString SystemIniSettingsSection = QStringLiteral("Settings");
const QString SystemIniEthercatSection = QStringLiteral("Ethercat");
const QString SystemIniServersSection = QStringLiteral("Servers.Load");

constexpr std::array<const char*, 8> SystemIniLogLevelNames{"Trace", "Debug", "Info", "Warn", "Error", "Critical", "Off", "Default"};

} // namespace

QString LogLevelToStr(TLogLevel ALevel)
{
    if (ALevel >= SystemIniLogLevelNames.size())
        return QStringLiteral("Unknown");
    return QString::fromLatin1(SystemIniLogLevelNames[ALevel]);
}

TLogLevel StrToLogLevel(const QString& AText)
{
    for (std::size_t i = 0; i < SystemIniLogLevelNames.size(); ++i)
        if (AText.compare(QLatin1String(SystemIniLogLevelNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TLogLevel>(i);
    return llDefault;
}

QString DeviceBehaviourToStr(TDeviceBehaviour ABehaviour)
{
    switch (ABehaviour) {
    case dbStandalone:
        return QStringLiteral("Standalone");
    case dbMarokinDAQ:
        return QStringLiteral("MarokinDAQ");
    case dbEtherCATSlave:
        return QStringLiteral("EtherCAT Slave");
    }
    return QStringLiteral("Unknown");
}

TDeviceBehaviour StrToDeviceBehaviour(const QString& AText)
{
    const QString text = AText.toLower();
    if (text == QLatin1String("marokindaq"))
        return dbMarokinDAQ;
    if (text == QLatin1String("ethercat slave"))
        return dbEtherCATSlave;
    return dbStandalone;
}

TEtherCATSettings::TEtherCATSettings(TTomlFile& AToml) : FTomlFile(AToml) {}

TEtherCATSettings::~TEtherCATSettings() = default;

bool TEtherCATSettings::ExternalMaster() const
{
    return FTomlFile.ReadBool(SystemIniEthercatSection, QStringLiteral("ExternalMaster"), false);
}

void TEtherCATSettings::SetExternalMaster(bool AValue)
{
    FTomlFile.WriteBool(SystemIniEthercatSection, QStringLiteral("ExternalMaster"), AValue);
}

bool TEtherCATSettings::IsEcatAcqLoopProviderEnabled() const
{
    return FTomlFile.ReadBool(SystemIniEthercatSection, QStringLiteral("AcontisExecLoopProvider"), false);
}

void TEtherCATSettings::SetIsEcatAcqLoopProviderEnabled(bool AValue)
{
    FTomlFile.WriteBool(SystemIniEthercatSection, QStringLiteral("AcontisExecLoopProvider"), AValue);
}

TDeviceServers::TDeviceServers(TTomlFile& ATomlFile) : FTomlFile(ATomlFile) {}

TDeviceServers::~TDeviceServers() = default;

void TDeviceServers::Enable(const QString& AServerId, bool AEnabled)
{
    FTomlFile.WriteBool(SystemIniServersSection, AServerId, AEnabled);
}

bool TDeviceServers::IsEnabled(const QString& AServerId) const
{
    return FTomlFile.ReadBool(SystemIniServersSection, AServerId, AServerId == QLatin1String("TarvikNativeStreaming"));
}

TSystemSettings::TSystemSettings(std::unique_ptr<TTomlFile> ATomlFile)
    : FTomlFile(std::move(ATomlFile)),
      FDeviceServers(std::make_unique<TDeviceServers>(*FTomlFile)),
      FEtherCATSection(std::make_unique<TEtherCATSettings>(*FTomlFile))
{
    FTomlFile->DeleteKey(SystemIniSettingsSection, QStringLiteral("ControlMode"));
}

TSystemSettings::~TSystemSettings() = default;

QString TSystemSettings::FileName() const
{
    return FTomlFile->FileName();
}

QString TSystemSettings::DisplayName() const
{
    return FTomlFile->ReadString(SystemIniSettingsSection, QStringLiteral("DisplayName"), QString());
}

void TSystemSettings::SetDisplayName(const QString& AValue)
{
    FTomlFile->WriteString(SystemIniSettingsSection, QStringLiteral("DisplayName"), AValue);
}

QString TSystemSettings::DisplayLocation() const
{
    return FTomlFile->ReadString(SystemIniSettingsSection, QStringLiteral("DisplayLocation"), QString());
}

void TSystemSettings::SetDisplayLocation(const QString& AValue)
{
    FTomlFile->WriteString(SystemIniSettingsSection, QStringLiteral("DisplayLocation"), AValue);
}

std::uint32_t TSystemSettings::GroupLogicalID() const
{
    const std::int64_t value = FTomlFile->ReadInt64(SystemIniSettingsSection, QStringLiteral("GroupLogicalID"), 0);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::uint32_t>(value);
}

void TSystemSettings::SetGroupLogicalID(std::uint32_t AValue)
{
    FTomlFile->WriteInteger(SystemIniSettingsSection, QStringLiteral("GroupLogicalID"), AValue);
}

TDeviceBehaviour TSystemSettings::DeviceBehaviour() const
{
    return StrToDeviceBehaviour(
        FTomlFile->ReadString(SystemIniSettingsSection, QStringLiteral("DeviceBehaviour"), QStringLiteral("MarokinDAQ")));
}

void TSystemSettings::SetDeviceBehaviour(TDeviceBehaviour AValue)
{
    FTomlFile->WriteString(SystemIniSettingsSection, QStringLiteral("DeviceBehaviour"), DeviceBehaviourToStr(AValue));
    FEtherCATSection->SetExternalMaster(AValue == dbEtherCATSlave);
}

TLogLevel TSystemSettings::LogLevel() const
{
    return StrToLogLevel(FTomlFile->ReadString(SystemIniSettingsSection, QStringLiteral("LogLevel"), QStringLiteral("Default")));
}

void TSystemSettings::SetLogLevel(TLogLevel AValue)
{
    if (AValue == llDefault)
        FTomlFile->DeleteKey(SystemIniSettingsSection, QStringLiteral("LogLevel"));
    else
        FTomlFile->WriteString(SystemIniSettingsSection, QStringLiteral("LogLevel"), LogLevelToStr(AValue));
}

} // namespace velmora::network
