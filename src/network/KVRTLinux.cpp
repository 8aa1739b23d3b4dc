// Control of one Linux-based network device: connect sequence, settings scripts, remote files.
#include "network/KVRTLinux.h"

#include "core/i18n/GNUGetText.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"
#include "network/KVRTLog.h"
#include "network/KVRTSshClient.h"
#include "network/KVRTSystemProperties.h"
#include "network/SystemSettings.h"
#include "network/TomlFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>

namespace velmora::network {

namespace {

const QString LinuxScriptsFolder = QStringLiteral("/opt/marokin/scripts/");
const QString LinuxNetworkScript = QStringLiteral("/opt/marokin/scripts/network_control.sh");
const QString LinuxWlanScript = QStringLiteral("/opt/marokin/scripts/wlan_control.sh");
const QString LinuxPlatformScript = QStringLiteral("/opt/marokin/scripts/platform_control.sh");
const QString LinuxSystemXml = QStringLiteral("/opt/marokin/scripts/system.xml");
const QString LinuxSystemIni = QStringLiteral("/opt/marokin/software/system/system.ini");
const QString LinuxAppLogFolder = QStringLiteral("/opt/marokin/software/app/log/");
constexpr std::int32_t LinuxBufferSize = 5000;
constexpr std::int64_t LinuxBootWaitMs = 10000;
constexpr std::int64_t LinuxBootPollMs = 50;
constexpr std::int64_t LinuxReconnectWaitMs = 30000;
constexpr std::int64_t LinuxReconnectPollMs = 1000;
constexpr QChar LinuxRecordSeparator = QChar(30);
constexpr QChar LinuxUnitSeparator = QChar(31);

// A failure inside a settings operation; its text follows the operation's failure text in the log.
class ELinuxControlError : public core::Exception {
public:
    using core::Exception::Exception;
};

[[noreturn]] void RaiseLinuxNotConnected()
{
    throw ELinuxControlError(QStringLiteral("Not connected"));
}

// "key=value" items of a comma text: blanks also separate items, double-quoted parts stay together.
template <typename Handler>
void ForEachLinuxKeyValue(const QString& AText, Handler AHandler)
{
    core::TStringList items;
    items.SetCommaText(AText);
    for (int i = 0; i < items.Count(); ++i) {
        core::TStringList pair;
        pair.SetDelimiter(QLatin1Char('='));
        pair.SetDelimitedText(items[i]);
        if (pair.Count() == 2)
            AHandler(pair[0], pair[1]);
    }
}

QString LinuxPatternArgument(const QString& APattern)
{
    static const QRegularExpression openName(QStringLiteral("^[A-Za-z0-9._*?-]+$"));
    const qsizetype slash = APattern.lastIndexOf(QLatin1Char('/'));
    const QString folder = APattern.left(slash + 1);
    const QString name = APattern.mid(slash + 1);
    if (!openName.match(name).hasMatch() || name == QLatin1String(".") || name == QLatin1String(".."))
        return RemoteShellQuote(APattern);
    return (folder.isEmpty() ? QString() : RemoteShellQuote(folder)) + name;
}

} // namespace

QString RemoteShellQuote(const QString& AText)
{
    QString quoted = AText;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool IsPlainRemoteFileName(const QString& AName)
{
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String("..") || AName.contains(QLatin1Char('/'))
        || AName.contains(QLatin1Char('\\')))
        return false;
    return std::none_of(AName.begin(), AName.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

QString IncludeRemoteTrailingPathDelimiter(const QString& APath)
{
    if (APath.isEmpty() || APath.endsWith(QLatin1Char('/')))
        return APath;
    return APath + QLatin1Char('/');
}

QString ExcludeRemoteTrailingPathDelimiter(const QString& APath)
{
    if (APath.endsWith(QLatin1Char('/')))
        return APath.left(APath.size() - 1);
    return APath;
}

bool IsOkReply(const QString& AReply)
{
    return AReply.size() >= 3 && AReply.startsWith(QLatin1String("OK"));
}

bool IsDottedIPv4Address(const QString& AText)
{
    const QStringList parts = AText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

TKVRTLinux::TKVRTLinux()
    : FSSHClient(std::make_unique<TKVRTSshClient>()), FSystemProperties(std::make_unique<TKVRTSystemProperties>())
{
    FSSHClient->SetOnDebugString([this](const QString& AMsg) { LogMessage(AMsg); });
}

TKVRTLinux::~TKVRTLinux()
{
    FSSHClient->SetOnDebugString({});
}

std::uint32_t TKVRTLinux::GroupLogicalID() const
{
    if (!FSystemSettings)
        return 0;
    try {
        return FSystemSettings->GroupLogicalID();
    } catch (const std::exception&) {
        return 0;
    }
}

void TKVRTLinux::SetGroupLogicalID(std::uint32_t AValue)
{
    if (!FSystemSettings)
        return;
    try {
        FSystemSettings->SetGroupLogicalID(AValue);
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to set system settings: ") + e.Message());
        return;
    }
    WriteSystemSettings();
}

void TKVRTLinux::LogMessage(const QString& AMsg)
{
    if (FRTLog)
        FRTLog->WriteDebugMsg(QStringLiteral("TKVRTLinux"), AMsg);
}

QString TKVRTLinux::LocalTempFolder() const
{
    const QString folder = FTempFolder.isEmpty() ? QDir::tempPath() : FTempFolder;
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool TKVRTLinux::Connect()
{
    LogMessage(QStringLiteral("Connecting..."));
    FSSHClient->SetIPAddress(FIPAddress);
    FSSHClient->Connect();
    if (FNetworkSettings)
        FNetworkSettings->Clear();
    if (!IsConnected()) {
        LogMessage(QStringLiteral("Failed to connect!"));
        return false;
    }
    FBootingStatus = CheckBootingDone();
    ReadNetworkSettings();
    ReadSystemSettings();
    if (FBootingStatus < 0)
        GenerateSystemXML(); // a firmware without the booting query writes no fresh description itself

    QTemporaryFile description(LocalTempFolder() + QStringLiteral("system-XXXXXX.xml"));
    if (!description.open()) {
        LogMessage(QStringLiteral("Failed to read system properties: ") + description.errorString());
        return false;
    }
    description.close();
    bool result = true;
    if (DownloadFile(LinuxSystemXml, description.fileName())) {
        try {
            FSystemProperties->ReadSystemProperties(description.fileName());
        } catch (const std::exception& e) {
            LogMessage(QStringLiteral("Failed to read system properties: ") + QString::fromUtf8(e.what()));
            result = false;
        }
    }
    return result;
}

std::int32_t TKVRTLinux::CheckBootingDone()
{
    std::int32_t result = -1;
    const std::int64_t start = core::NowMs();
    for (;;) {
        QString reply;
        if (!FSSHClient->SendShCommand(LinuxPlatformScript + QStringLiteral(" info booting"), reply, ScriptTimeoutMs))
            break;
        if (core::NowMs() - start >= LinuxBootWaitMs)
            break;
        if (reply == QLatin1String("ERR:invalid mode info")) {
            result = -1;
            break;
        }
        if (IsOkReply(reply)) {
            result = 1;
            break;
        }
        result = 0;
        core::SleepMs(LinuxBootPollMs);
    }
    if (result < 0)
        LogMessage(QStringLiteral("Failed to read booting property"));
    return result;
}

bool TKVRTLinux::WaitForReconnect()
{
    const std::int64_t start = core::NowMs();
    while (!IsConnected()) {
        if (core::NowMs() - start >= LinuxReconnectWaitMs)
            return false;
        core::SleepMs(LinuxReconnectPollMs);
        Connect();
    }
    return true;
}

void TKVRTLinux::Disconnect()
{
    LogMessage(QStringLiteral("Disconnecting..."));
    FSSHClient->Disconnect();
}

bool TKVRTLinux::IsConnected()
{
    return FSSHClient->Connected();
}

bool TKVRTLinux::GenerateSystemXML()
{
    if (!IsConnected())
        return false;
    LogMessage(QStringLiteral("Please upgrade firmware"));
    return FSSHClient->SendShCommand(LinuxPlatformScript + QStringLiteral(" sysinfo > ") + LinuxSystemXml, ScriptTimeoutMs);
}

bool TKVRTLinux::RebootSystem(bool AForce, bool AReconnect)
{
    if (!IsConnected()) {
        LogMessage(QStringLiteral("Failed to reboot: Not connected"));
        return false;
    }
    if (!FSSHClient->Reboot(AForce))
        return false;
    Disconnect();
    if (AReconnect)
        WaitForReconnect();
    return true;
}

bool TKVRTLinux::ShutdownSystem()
{
    if (!IsConnected() || !FSSHClient->Shutdown())
        return false;
    Disconnect();
    return true;
}

QString TKVRTLinux::SendCommand(const QString& ACommand, std::int32_t ABufferSize, std::int32_t ATimeout)
{
    QString reply;
    if (IsConnected() && FSSHClient->SendCommandSSH(ACommand, reply, ATimeout, ABufferSize))
        return reply;
    return QStringLiteral("Error");
}

bool TKVRTLinux::UpgradeFromExtDrive()
{
    if (!IsConnected())
        return false;
    QString reply;
    return FSSHClient->SendShCommand(QStringLiteral("/opt/mgmt/flash_emmc.sh silent"), reply, 60000) && IsOkReply(reply);
}

core::TDateTime TKVRTLinux::GetSystemTime()
{
    return IsConnected() ? FSSHClient->GetSysTime() : -1;
}

double TKVRTLinux::GetSysUpTime()
{
    return IsConnected() ? FSSHClient->GetSysUpTime() : 0;
}

bool TKVRTLinux::SetSystemTime(core::TDateTime AUtcTime)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    core::DecodeDateTime(AUtcTime, year, month, day, hour, minute, second, milli);
    const auto two = [](int AValue) { return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0')); };
    const QString time = QStringLiteral("%1.%2.%3-%4:%5:%6")
                             .arg(year, 4, 10, QLatin1Char('0'))
                             .arg(two(month), two(day), two(hour), two(minute), two(second));
    const QString reply = SendCommand(LinuxPlatformScript + QStringLiteral(" date set ") + time, LinuxBufferSize, ScriptTimeoutMs);
    return reply != QLatin1String("Error") && !reply.startsWith(QLatin1String("ERR:"));
}

QString TKVRTLinux::ReadSystemLog()
{
    if (!IsConnected())
        return QString();
    if (!RemoteDirectoryExists(LinuxAppLogFolder))
        return SendCommand(QStringLiteral("dmesg"), LinuxBufferSize, ScriptTimeoutMs);

    QString result;
    QString reply;
    if (!FSSHClient->SendCommandSSH(LinuxAppLogFolder + QStringLiteral("generate_log.sh marokin_rt_device.log"), reply,
                                    ScriptTimeoutMs, LinuxBufferSize))
        result = QStringLiteral("Error");
    const QString local = LocalTempFolder() + QStringLiteral("marokin_rt_device.log");
    QFile::remove(local);
    if (!DownloadFile(LinuxAppLogFolder + QStringLiteral("marokin_rt_device.log"), local))
        result = QStringLiteral("Error");
    QFile file(local);
    if (!file.exists())
        return QStringLiteral("Log file could not be generated.");
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QString text = core::AnsiToUnicode(file.readAll());
    file.close();
    file.remove();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

bool TKVRTLinux::SupportsOption(std::int32_t AId)
{
    return FSystemSettings && FSystemProperties->SupportsOption(AId);
}

bool TKVRTLinux::SupportsOption(const QString& ADesc)
{
    return FSystemProperties->SupportsOption(ADesc);
}

bool TKVRTLinux::SendShCommandChecked(const QString& ACommand, QString& AReply, const QString& AFailureText)
{
    if (!FSSHClient->SendShCommand(ACommand, AReply, ScriptTimeoutMs))
        throw ELinuxControlError(AFailureText);
    return true;
}

void TKVRTLinux::ReadNetworkSettings()
{
    LogMessage(QStringLiteral("Reading network settings..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!FNetworkSettings)
            throw ELinuxControlError(QStringLiteral("No network settings"));
        QString reply;
        SendShCommandChecked(LinuxNetworkScript + QStringLiteral(" active"), reply, QStringLiteral("Network script (active)"));
        FNetworkSettings->Clear();
        ForEachLinuxKeyValue(reply, [&](const QString& AKey, const QString& AValue) {
            if (AKey.compare(QLatin1String("OK:mac"), Qt::CaseInsensitive) == 0)
                FNetworkSettings->SetMACAddress(AValue.toUpper());
            else if (AKey.compare(QLatin1String("address"), Qt::CaseInsensitive) == 0)
                FNetworkSettings->SetIPAddress(AValue);
            else if (AKey.compare(QLatin1String("netmask"), Qt::CaseInsensitive) == 0)
                FNetworkSettings->SetSubnetMask(AValue);
            else if (AKey.compare(QLatin1String("gateway"), Qt::CaseInsensitive) == 0)
                FNetworkSettings->SetGateway(AValue);
            else if (AKey.compare(QLatin1String("interface"), Qt::CaseInsensitive) == 0)
                FNetworkSettings->SetConnectionInterface(AValue);
            else
                LogMessage(QStringLiteral("Unknown settings: ") + AKey);
        });
        SendShCommandChecked(LinuxNetworkScript + QStringLiteral(" status"), reply, QStringLiteral("Network script (status)"));
        FNetworkSettings->SetDHCPEnabled(reply.compare(QLatin1String("OK:mode=dhcp"), Qt::CaseInsensitive) == 0);
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to read network settings: ") + e.Message());
    }
}

bool TKVRTLinux::WriteNetworkSettings()
{
    LogMessage(QStringLiteral("Set network settings..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!FNetworkSettings)
            throw ELinuxControlError(QStringLiteral("No network settings"));
        QString arguments;
        if (FNetworkSettings->DHCPEnabled()) {
            arguments = QStringLiteral("dhcp");
        } else {
            arguments = QStringLiteral("static -a ") + FNetworkSettings->IPAddress() + QStringLiteral(" -m ")
                        + FNetworkSettings->SubnetMask();
            if (FNetworkSettings->IsGatewayDefined())
                arguments += QStringLiteral(" -g ") + FNetworkSettings->Gateway();
            // The addresses go onto the command line as they are: only dotted IPv4 texts are sent.
            if (!IsDottedIPv4Address(FNetworkSettings->IPAddress()) || !IsDottedIPv4Address(FNetworkSettings->SubnetMask())
                || (FNetworkSettings->IsGatewayDefined() && !IsDottedIPv4Address(FNetworkSettings->Gateway())))
                throw ELinuxControlError(QStringLiteral("Network script (") + arguments + QLatin1Char(')'));
        }
        QString reply;
        SendShCommandChecked(LinuxNetworkScript + QLatin1Char(' ') + arguments, reply,
                             QStringLiteral("Network script (") + arguments + QLatin1Char(')'));
        return IsOkReply(reply);
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Faild to set network settings: ") + e.Message());
        return false;
    }
}

bool TKVRTLinux::ApplyNetworkSettings()
{
    if (!IsConnected()) {
        LogMessage(QStringLiteral("Failed to apply network settings: Not connected"));
        return false;
    }
    QString reply;
    if (!FSSHClient->SendShCommand(LinuxNetworkScript + QStringLiteral(" restart"), reply, ScriptTimeoutMs))
        return false;
    Disconnect();
    WaitForReconnect();
    return true;
}

void TKVRTLinux::ReadWiFiNetworkSettings()
{
    LogMessage(QStringLiteral("Reading WiFi network settings..."));
    try {
        if (!FWiFiNetworkSettings)
            throw ELinuxControlError(QStringLiteral("No WiFi settings"));
        FWiFiNetworkSettings->SetSupportsWiFi(false);
        if (!IsConnected())
            RaiseLinuxNotConnected();
        QString reply;
        if (!FSSHClient->SendCommandSSH(QStringLiteral("test -f ") + LinuxWlanScript + QStringLiteral(" && echo 1"), reply,
                                        ScriptTimeoutMs, LinuxBufferSize))
            throw ELinuxControlError(QStringLiteral("WiFi Network script file check"));
        if (reply == QLatin1String("1")) {
            SendShCommandChecked(LinuxWlanScript + QStringLiteral(" get_has_wireless_chip"), reply,
                                 QStringLiteral("WiFi Network script (get_has_wireless_chip)"));
            FWiFiNetworkSettings->SetSupportsWiFi(reply.compare(QLatin1String("OK:1"), Qt::CaseInsensitive) == 0);
        }
        if (FWiFiNetworkSettings->SupportsWiFi()) {
            SendShCommandChecked(LinuxWlanScript + QStringLiteral(" get_network_info"), reply,
                                 QStringLiteral("WiFi Network script (get_network_info)"));
            FWiFiNetworkSettings->Clear();
            if (reply.size() > 2 && !reply.startsWith(QLatin1String("OK:"), Qt::CaseInsensitive))
                throw ELinuxControlError(QStringLiteral("WiFi Network script (get_network_info) failed to execute"));
            ForEachLinuxKeyValue(reply.mid(3), [&](const QString& AKey, const QString& AValue) {
                if (AKey.compare(QLatin1String("mac"), Qt::CaseInsensitive) == 0)
                    FWiFiNetworkSettings->SetMACAddress(AValue.toUpper());
                else if (AKey.compare(QLatin1String("address"), Qt::CaseInsensitive) == 0)
                    FWiFiNetworkSettings->SetIPAddress(AValue);
                else if (AKey.compare(QLatin1String("netmask"), Qt::CaseInsensitive) == 0)
                    FWiFiNetworkSettings->SetSubnetMask(AValue);
                else
                    LogMessage(QStringLiteral("Unknown settings: ") + AKey);
            });
        }
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" get_wifi_mode"), reply,
                             QStringLiteral("WiFi Network script (get_wifi_mode)"));
        const QStringList parts = reply.split(QLatin1Char(':'));
        const int mode = parts.size() > 1 ? std::clamp(core::StrToIntDef(parts[1], 0), 0, 2) : 0;
        FWiFiNetworkSettings->SetWiFiMode(static_cast<devices::TRTWiFiMode>(mode));
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to read network settings: ") + e.Message());
    }
}

void TKVRTLinux::ReadWiFiAccessPointSettings()
{
    LogMessage(QStringLiteral("Reading WiFi access point settings..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!FWiFiAccessPointSettings)
            throw ELinuxControlError(QStringLiteral("No WiFi access point settings"));
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" get_ap_info"), reply,
                             QStringLiteral("WiFi Access Point script (get_ap_info)"));
        FWiFiAccessPointSettings->Clear();
        for (const QString& record : reply.split(LinuxRecordSeparator)) {
            const QStringList fields = record.split(LinuxUnitSeparator);
            if (fields.size() != 2)
                continue;
            if (fields[0].compare(QLatin1String("OK:SSID"), Qt::CaseInsensitive) == 0)
                FWiFiAccessPointSettings->SetSSID(fields[1]);
            else if (fields[0].compare(QLatin1String("RAW_PSK"), Qt::CaseInsensitive) == 0)
                FWiFiAccessPointSettings->SetPassword(fields[1]);
            else
                LogMessage(QStringLiteral("Unknown settings: ") + fields[0]);
        }
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to read wifi access point settings: ") + e.Message());
    }
}

void TKVRTLinux::UpdateWiFiMode(devices::TRTWiFiMode AWiFiMode)
{
    LogMessage(QStringLiteral("Changing WiFi mode..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        const QString mode = QString::number(static_cast<int>(AWiFiMode));
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" change_wifi_mode ") + mode, reply,
                             QStringLiteral("Failure on WiFi mode change script (") + mode + QLatin1Char(')'));
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to update wifi mode: ") + e.Message());
    }
}

namespace {

// The checks before a Wi-Fi start or connect: false with AErrorMessage extended when a text would
// break out of its single quotes.
bool LinuxWiFiTextsAllowed(const QString& ASSID, const QString& APassword, QString& AErrorMessage)
{
    if (ASSID.contains(QLatin1Char('\''))) {
        AErrorMessage += QStringLiteral(": ") + core::Translate(QStringLiteral("SSID cannot contain single quotes"));
        return false;
    }
    if (APassword.contains(QLatin1Char('\''))) {
        AErrorMessage += QStringLiteral(": ") + core::Translate(QStringLiteral("Password cannot contain single quotes"));
        return false;
    }
    return true;
}

} // namespace

bool TKVRTLinux::UpdateAccessPoint(const QString& ASSID, const QString& APassword, QString& AErrorMessage)
{
    LogMessage(QStringLiteral("Starting WiFi..."));
    AErrorMessage = core::Translate(QStringLiteral("Failed to update access point settings"));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!LinuxWiFiTextsAllowed(ASSID, APassword, AErrorMessage))
            return false;
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" start '") + ASSID + QStringLiteral("' '") + APassword
                                 + QLatin1Char('\''),
                             reply, QStringLiteral("Failure on starting WiFi script (start)"));
        if (reply.contains(QLatin1String("EXITED_WITH_ERROR:"), Qt::CaseInsensitive)) {
            AErrorMessage += QStringLiteral(": ") + reply.mid(18);
            return false;
        }
        AErrorMessage.clear();
        return true;
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to start wifi: ") + e.Message());
        return false;
    }
}

bool TKVRTLinux::ConnectToExternalWiFi(const QString& ASSID, const QString& APassword, QString& AErrorMessage)
{
    LogMessage(QStringLiteral("Connecting to client WiFi..."));
    AErrorMessage = core::Translate(QStringLiteral("Failed to connect to WiFi"));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!LinuxWiFiTextsAllowed(ASSID, APassword, AErrorMessage))
            return false;
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" connect '") + ASSID + QStringLiteral("' '") + APassword
                                 + QLatin1Char('\''),
                             reply, QStringLiteral("Failure on connecting to WiFi script (connect)"));
        return reply.contains(QLatin1String("OK:client_connection_is_confirmed:1"), Qt::CaseInsensitive);
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to connect to wifi: ") + e.Message());
        return false;
    }
}

void TKVRTLinux::DisconnectFromExternalWiFi()
{
    LogMessage(QStringLiteral("Disconnecting from client WiFi..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" disconnect"), reply,
                             QStringLiteral("Failure on disconnecting from client WiFi script (disconnect)"));
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to disconnect from client wifi: ") + e.Message());
    }
}

bool TKVRTLinux::IsConnectedToExternalWiFi()
{
    LogMessage(QStringLiteral("Checking if WiFi client is connected..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" get_is_client_connected"), reply,
                             QStringLiteral("Failure on checking WiFi client connection status (get_is_client_connected)"));
        return reply.compare(QLatin1String("OK:1"), Qt::CaseInsensitive) == 0;
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to check WiFi client connected status: ") + e.Message());
        return false;
    }
}

void TKVRTLinux::InitiateWiFiDiscovery()
{
    LogMessage(QStringLiteral("Initiating WiFi discovery..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" initiate_wifi_network_discovery > foo.out 2> foo.err < /dev/null &"),
                             reply, QStringLiteral("Failure on initiate discovery of WiFi script (initiate_wifi_network_discovery)"));
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to initiate discovery of WiFi: ") + e.Message());
    }
}

bool TKVRTLinux::ReadWiFiDiscoveryResult(QStringList& AWiFiDiscoveredNetworks, double AAllowedTimestampDifference,
                                         bool& ARestartDiscovery)
{
    LogMessage(QStringLiteral("Reading discovered WiFi networks..."));
    ARestartDiscovery = false;
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        QString reply;
        SendShCommandChecked(LinuxWlanScript + QStringLiteral(" read_wifi_network_discovery"), reply,
                             QStringLiteral("Failure on reading discovered WiFi networks (read_wifi_network_discovery)"));
        if (reply.contains(QLatin1String("EXITED_WITH_ERROR:")))
            return false;
        const QStringList parts = reply.split(LinuxRecordSeparator);
        if (reply.isEmpty() || parts.isEmpty()) {
            ARestartDiscovery = true;
            return false;
        }
        double age = AAllowedTimestampDifference;
        core::TryStrToFloat(parts.last().trimmed(), age, core::InvariantFormatSettings());
        if (age > AAllowedTimestampDifference || parts.size() < 2) {
            ARestartDiscovery = true;
            return false;
        }
        AWiFiDiscoveredNetworks.clear();
        for (const QString& network : parts[1].split(LinuxUnitSeparator))
            AWiFiDiscoveredNetworks.append(network);
        return true;
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to read discovered WiFi networks: ") + e.Message());
        return false;
    }
}

void TKVRTLinux::ReadSystemSettings()
{
    LogMessage(QStringLiteral("Reading system settings..."));
    FSystemSettings.reset();
    FSystemSettingsFile.reset();
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!RemoteFileExists(LinuxSystemIni))
            return;
        auto file = std::make_unique<QTemporaryFile>(LocalTempFolder() + QStringLiteral("system-XXXXXX.ini"));
        if (!file->open())
            throw ELinuxControlError(QStringLiteral("Failed to download system settings file"));
        file->close();
        if (!DownloadFile(LinuxSystemIni, file->fileName()))
            throw ELinuxControlError(QStringLiteral("Failed to download system settings file"));
        FSystemSettings = std::make_unique<TSystemSettings>(std::make_unique<TTomlFile>(file->fileName()));
        FSystemSettingsFile = std::move(file);
    } catch (const core::Exception& e) {
        FSystemSettings.reset();
        LogMessage(QStringLiteral("Failed to read system settings: ") + e.Message());
    }
}

bool TKVRTLinux::WriteSystemSettings()
{
    LogMessage(QStringLiteral("Set system settings..."));
    try {
        if (!IsConnected())
            RaiseLinuxNotConnected();
        if (!FSystemSettings)
            throw ELinuxControlError(QStringLiteral("Read system settings first"));
        if (!UploadFile(LinuxSystemIni, FSystemSettings->FileName()))
            throw ELinuxControlError(QStringLiteral("Failed to upload system settings"));
        return true;
    } catch (const core::Exception& e) {
        LogMessage(QStringLiteral("Failed to set system settings: ") + e.Message());
        return false;
    }
}

bool TKVRTLinux::DownloadFile(const QString& ARemoteFileName, const QString& ALocalFileName,
                              const platform::ssh::TSshCancelFlag* ACancel, const platform::ssh::TSshProgress& AProgress)
{
    return IsConnected() && FSSHClient->DownloadFileSFTP(ARemoteFileName, ALocalFileName, ACancel, AProgress);
}

bool TKVRTLinux::UploadFile(const QString& ARemoteFileName, const QString& ALocalFileName,
                            const platform::ssh::TSshCancelFlag* ACancel, const platform::ssh::TSshProgress& AProgress)
{
    return IsConnected() && FSSHClient->UploadFileSFTP(ARemoteFileName, ALocalFileName, ACancel, AProgress);
}

bool TKVRTLinux::UploadDirectory(const QString& ARemoteDir, const QString& ALocalDir, const platform::ssh::TSshCancelFlag* ACancel)
{
    const platform::ssh::TSshCancelFlag notCancelled{false};
    return IsConnected() && FSSHClient->UploadDirectorySFTP(ARemoteDir, ALocalDir, ACancel ? ACancel : &notCancelled);
}

bool TKVRTLinux::UploadFileIfHashDifferent(const QString& ARemoteFile, const QString& ALocalFile)
{
    QString localHash;
    if (!IsConnected() || !GetLocalFileSHA1Checksum(ALocalFile, localHash))
        return false;
    if (RemoteFileExists(ARemoteFile)) {
        QString remoteHash;
        if (!GetRemoteFileSHA1Checkum(ARemoteFile, remoteHash) || remoteHash == localHash)
            return false;
    }
    return UploadFile(ARemoteFile, ALocalFile);
}

bool TKVRTLinux::UnzipToDirectory(const QString& AZipFileName, const QString& ATargetDirectory, std::int32_t ATimeout)
{
    QString reply;
    return IsConnected()
           && FSSHClient->SendCommandSSH(QStringLiteral("unzip -qq ") + RemoteShellQuote(AZipFileName) + QStringLiteral(" -d ")
                                             + RemoteShellQuote(ATargetDirectory),
                                         reply, ATimeout, LinuxBufferSize);
}

bool TKVRTLinux::CreateDirectory(const QString& ADirectoryPath)
{
    return IsConnected() && FSSHClient->CreateDirectorySFTP(ADirectoryPath);
}

bool TKVRTLinux::RemoveDirectory(const QString& ADirectoryPath)
{
    return IsConnected() && FSSHClient->DeleteDirectorySFTP(ADirectoryPath);
}

bool TKVRTLinux::CopyDirectory(const QString& ASourcePath, const QString& ADestinationPath)
{
    QString reply;
    return IsConnected()
           && FSSHClient->SendCommandSSH(QStringLiteral("cp -r ") + RemoteShellQuote(ASourcePath) + QLatin1Char(' ')
                                             + RemoteShellQuote(ADestinationPath),
                                         reply, ScriptTimeoutMs, LinuxBufferSize);
}

bool TKVRTLinux::CopyFile(const QString& ASourceFileName, const QString& ADestinationFileName)
{
    QString reply;
    return IsConnected()
           && FSSHClient->SendCommandSSH(QStringLiteral("cp -f ") + RemoteShellQuote(ASourceFileName) + QLatin1Char(' ')
                                             + RemoteShellQuote(ADestinationFileName),
                                         reply, ScriptTimeoutMs, LinuxBufferSize);
}

bool TKVRTLinux::MoveFile(const QString& ARemoteFileName, const QString& ANewRemoteFileName)
{
    QString reply;
    return IsConnected()
           && FSSHClient->SendCommandSSH(QStringLiteral("mv -f ") + RemoteShellQuote(ARemoteFileName) + QLatin1Char(' ')
                                             + RemoteShellQuote(ANewRemoteFileName),
                                         reply, ScriptTimeoutMs, LinuxBufferSize);
}

bool TKVRTLinux::MakeFileExecutable(const QString& AExecutablePath)
{
    QString reply;
    return IsConnected()
           && FSSHClient->SendCommandSSH(QStringLiteral("chmod +x ") + RemoteShellQuote(AExecutablePath), reply, ScriptTimeoutMs,
                                         LinuxBufferSize);
}

bool TKVRTLinux::RemoveFilesPattern(const QString& APattern)
{
    QString reply;
    return FSSHClient->SendCommandSSH(QStringLiteral("rm ") + LinuxPatternArgument(APattern), reply, ScriptTimeoutMs,
                                      LinuxBufferSize);
}

bool TKVRTLinux::IsFile(const QString& APattern)
{
    QString reply;
    return FSSHClient->SendCommandSSH(QStringLiteral("test -d ") + RemoteShellQuote(APattern)
                                          + QStringLiteral(" && echo dir || echo file"),
                                      reply, ScriptTimeoutMs, LinuxBufferSize)
           && reply == QLatin1String("file");
}

bool TKVRTLinux::ListDirectory(const QString& ADirectory, QStringList& AList)
{
    QString reply;
    const bool result =
        FSSHClient->SendCommandSSH(QStringLiteral("ls ") + RemoteShellQuote(ADirectory), reply, ScriptTimeoutMs, LinuxBufferSize);
    core::TStringList lines;
    core::SplitToStrings(lines, reply, QStringLiteral("\r\n"));
    AList.clear();
    // Names the device lists are used as file names only.
    for (const QString& line : lines.Items())
        if (IsPlainRemoteFileName(line))
            AList.append(line);
    return result;
}

bool TKVRTLinux::RunScript(const QString& AScriptPath)
{
    return FSSHClient->SendShCommand(AScriptPath, ScriptTimeoutMs);
}

bool TKVRTLinux::RunScript(const QString& AScriptPath, QString& AReply)
{
    return RunScript(AScriptPath, AReply, 120000);
}

bool TKVRTLinux::RunScript(const QString& AScriptPath, QString& AReply, std::int32_t ATimeout)
{
    AReply.clear();
    return FSSHClient->SendShCommand(AScriptPath, AReply, ATimeout);
}

bool TKVRTLinux::RemoteFileExists(const QString& ARemotePath)
{
    return IsConnected() && FSSHClient->FileExistsSFTP(ARemotePath);
}

bool TKVRTLinux::RemoteDirectoryExists(const QString& ARemotePath)
{
    return IsConnected() && FSSHClient->DirectoryExistsSFTP(ARemotePath);
}

bool TKVRTLinux::GetRemoteFileSHA1Checkum(const QString& AFileName, QString& AHash)
{
    if (!IsConnected() || !RemoteFileExists(AFileName))
        return false;
    QString reply;
    if (!FSSHClient->SendCommandSSH(QStringLiteral("sha1sum ") + RemoteShellQuote(AFileName), reply, ScriptTimeoutMs,
                                    LinuxBufferSize))
        return false;
    const QStringList parts = reply.toLower().split(QStringLiteral("  "));
    if (parts.size() != 2)
        return false;
    AHash = parts[0];
    return true;
}

bool TKVRTLinux::GetLocalFileSHA1Checksum(const QString& AFileName, QString& AHash)
{
    QFile file(AFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    while (!file.atEnd())
        hash.addData(file.read(32768));
    AHash = QString::fromLatin1(hash.result().toHex());
    return true;
}

} // namespace velmora::network
