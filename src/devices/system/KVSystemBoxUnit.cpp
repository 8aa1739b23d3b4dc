// The system box: record layouts, read-outs and naming, the slot table, the status poll thread,
// and the USB box's exchanges, connect, poll, writes and enumeration.
#include "devices/system/KVSystemBoxUnit.h"

#include "devices/KVDaqUtils.h"
#include "devices/usb/RUVARED_Enum.h"
#include "core/i18n/GNUGetText.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include <algorithm>

namespace velmora::devices {

namespace {

void Put16(QByteArray& AData, int AOffset, std::uint16_t AValue)
{
    AData[AOffset] = char(AValue & 0xFF);
    AData[AOffset + 1] = char(AValue >> 8);
}

std::uint8_t ByteAt(const QByteArray& AData, int AIndex)
{
    return std::uint8_t(AData[AIndex]);
}

// One row of the slot topology, by device type. Types 5, 9, 11 and 12 turn their horizontal
// slots round when the box's properties carry the reverse-orientation bit.
struct TSliceTopology {
    std::int32_t SliceCount;
    TSliceOrientation Orientation;
    bool Reversible;
    bool SupportsUsbTopology;
    bool HasValidUsbTopology;
    bool SupportsSliceSlotIndex;
    bool IsComputer;
};

constexpr TSliceTopology SliceTopology[] = {
    {8, soVertical, false, false, false, false, true},     // 0 ddt_unknown
    {1, soHorizontal, false, false, false, false, true},   // 1 ddt_Zorbel
    {0, soHorizontal, false, false, false, false, true},   // 2 ddt_Kelbo
    {0, soHorizontal, false, false, false, false, true},   // 3 ddt_KelboS
    {1, soHorizontal, false, false, false, false, true},   // 4 ddt_ZorbelS
    {2, soHorizontal, true, true, false, true, true},      // 5 ddt_R2
    {3, soHorizontal, false, false, false, false, true},   // 6 ddt_R3
    {8, soVertical, false, false, false, true, true},      // 7 ddt_R8
    {1, soUndefined, false, false, false, false, true},    // 8 ddt_TavrenCPU
    {4, soHorizontal, true, true, true, true, true},       // 9 ddt_R4
    {1, soHorizontal, false, false, false, false, true},   // 10 ddt_R1
    {4, soHorizontal, true, true, true, true, false},      // 11 ddt_R4HUB: a hub, not a computer
    {2, soHorizontal, true, true, true, true, false},      // 12 ddt_R2HUB: a hub, not a computer
};
constexpr TSliceTopology UnknownTopology = {0, soUndefined, false, false, false, false, true}; // 13 and above

const TSliceTopology& TopologyOf(std::int32_t ADeviceType)
{
    if (ADeviceType < 0 || ADeviceType >= std::int32_t(std::size(SliceTopology)))
        return UnknownTopology;
    return SliceTopology[ADeviceType];
}

bool IsDecimalNumber(const QString& AText)
{
    const int start = AText.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (AText.size() <= start)
        return false;
    for (int i = start; i < AText.size(); ++i) {
        if (AText[i].unicode() < u'0' || AText[i].unicode() > u'9')
            return false;
    }
    return true;
}

bool ParseHex64(const QString& AText, std::int64_t& AValue)
{
    if (AText.isEmpty() || AText.size() > 16)
        return false;
    std::uint64_t value = 0;
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return false;
        value = (value << 4) | std::uint64_t(digit);
    }
    AValue = std::int64_t(value);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

QByteArray TKVBoxCalibration::ToBytes() const
{
    QByteArray data(Size, '\0');
    data[0] = char(Key);
    data[1] = char(Version);
    Put16(data, 2, std::uint16_t(PowerSupplyVoltScale));
    Put16(data, 4, std::uint16_t(PowerSupplyVoltOffset));
    return data;
}

TKVBoxCalibration TKVBoxCalibration::FromBytes(const QByteArray& AData)
{
    TKVBoxCalibration record;
    if (AData.size() < Size)
        return record;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(AData.constData());
    record.Key = bytes[0];
    record.Version = bytes[1];
    record.PowerSupplyVoltScale = std::int16_t(GetUInt16LE(bytes + 2));
    record.PowerSupplyVoltOffset = std::int16_t(GetUInt16LE(bytes + 4));
    return record;
}

QByteArray TKVBoxProperties::ToBytes() const
{
    QByteArray data(Size, '\0');
    data[0] = char(Key);
    data[1] = char(Version);
    data[2] = char(GPSType1);
    data[3] = char(FKVDeviceType);
    for (int i = 0; i < 4; ++i)
        data[4 + i] = char((Options >> (8 * i)) & 0xFF);
    const auto serial = std::uint64_t(SystemSerialNumber);
    for (int i = 0; i < 8; ++i)
        data[8 + i] = char((serial >> (8 * i)) & 0xFF);
    return data;
}

TKVBoxProperties TKVBoxProperties::FromBytes(const QByteArray& AData)
{
    TKVBoxProperties record;
    if (AData.size() < Size)
        return record;
    record.Key = ByteAt(AData, 0);
    record.Version = ByteAt(AData, 1);
    record.GPSType1 = ByteAt(AData, 2);
    record.FKVDeviceType = ByteAt(AData, 3);
    for (int i = 0; i < 4; ++i)
        record.Options |= std::uint32_t(ByteAt(AData, 4 + i)) << (8 * i);
    std::uint64_t serial = 0;
    for (int i = 0; i < 8; ++i)
        serial |= std::uint64_t(ByteAt(AData, 8 + i)) << (8 * i);
    record.SystemSerialNumber = std::int64_t(serial);
    return record;
}

// ---------------------------------------------------------------------------------------------
// Poll thread

TSystemBoxDeviceThread::TSystemBoxDeviceThread(TKVSystemBoxDevice* AParent) : core::TThreadEx(true), FParent(AParent)
{
    SetPriority(core::tpIdle);
}

TSystemBoxDeviceThread::~TSystemBoxDeviceThread() = default;

void TSystemBoxDeviceThread::BeforeDestruction()
{
    SetEndEvent();
    core::TThreadEx::BeforeDestruction();
}

bool TSystemBoxDeviceThread::WaitForEndEvent(std::int64_t AMilliseconds)
{
    // Short slices keep the end of the thread prompt; the wait itself goes through the clock.
    constexpr std::int64_t Slice = 10;
    const std::int64_t deadline = core::NowMs() + AMilliseconds;
    while (!FEndEvent.load()) {
        const std::int64_t now = core::NowMs();
        if (now >= deadline)
            return false;
        core::SleepMs(std::min(Slice, deadline - now));
    }
    return true;
}

void TSystemBoxDeviceThread::Execute()
{
    NameThreadForDebugging(QStringLiteral("SystemBoxPoll"));
    while (!FEndEvent.load() && !Terminated()) {
        if (FParent->IsConnected() && FParent->PollStatus())
            FParent->PublishStatus();
        if (WaitForEndEvent(1000))
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// TKVSystemBoxDevice

TKVSystemBoxDevice::TKVSystemBoxDevice() = default;

TKVSystemBoxDevice::~TKVSystemBoxDevice()
{
    Stop();
}

bool TKVSystemBoxDevice::OptionBit(TKVBoxOption ABit)
{
    return (FProperties.Options >> ABit) & 1u;
}

QString TKVSystemBoxDevice::Name()
{
    if (!IsConnected())
        return QString();
    QString name;
    if (FProperties.FKVDeviceType != ddt_unknown) {
        name = GetDevTypeName(FProperties.FKVDeviceType, name);
        if (HasDisplay())
            name += QLatin1Char('D');
        if (HasBattery())
            name += QLatin1Char('B');
        if (IsWaterproof())
            name += QLatin1Char('w');
        if (IsFanless())
            name += QLatin1Char('f');
        if (HasEtherCAT())
            name += QLatin1Char('e');
        return name;
    }
    switch (FArhitectureDeviceType) {
    case at_Zorbel: return QStringLiteral("Zorbel");
    case at_Kelbo: return QStringLiteral("KELBO");
    default: return QString();
    }
}

QString TKVSystemBoxDevice::Description()
{
    return QStringLiteral("Marokin system device");
}

QString TKVSystemBoxDevice::HWVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(FHWVersion & 0xFF)
        .arg((FHWVersion >> 8) & 0xFF)
        .arg((FHWVersion >> 16) & 0xFF)
        .arg((FHWVersion >> 24) & 0xFF);
}

QString TKVSystemBoxDevice::FWVersion()
{
    if (!IsConnected())
        return QString();
    return QStringLiteral("%1.%2").arg(FFWMajor).arg(FFWMinor);
}

QString TKVSystemBoxDevice::SerialNumber()
{
    if (!IsConnected() || FSerial == -1)
        return QString();
    if (FSerial > 1999999)
        return QString::number(FSerial, 16).toUpper();
    return QString::number(FSerial);
}

QString TKVSystemBoxDevice::SystemSerialNumber()
{
    if (!IsConnected() || FProperties.SystemSerialNumber == 0)
        return QString();
    return QString::number(std::uint64_t(FProperties.SystemSerialNumber), 16).toUpper();
}

void TKVSystemBoxDevice::Disconnect()
{
    Stop();
}

bool TKVSystemBoxDevice::HasGPS()
{
    return IsConnected() && FProperties.Key == TKVBoxProperties::ValidKey && FProperties.GPSType1 != bdtNone;
}

bool TKVSystemBoxDevice::IsComputer()
{
    return TopologyOf(DeviceType()).IsComputer;
}

bool TKVSystemBoxDevice::PollStatus() { return false; }

void TKVSystemBoxDevice::PublishStatus()
{
    std::lock_guard<std::recursive_mutex> guard(FSyncThread);
    FUpTimeInSec = FTmpUpTime;
    FSysTemperature = FTmpSysTemp;
    FPowerSupplyVoltage = FTmpPowerSupplyVoltage;
}

bool TKVSystemBoxDevice::WriteCalibration(const TKVBoxCalibration& ACalibration) { return false; }
bool TKVSystemBoxDevice::WriteHWVersionAndSerial(const QString& AHWVersion, const QString& ASerial) { return false; }
bool TKVSystemBoxDevice::WriteProperties(const TKVBoxProperties& AProperties) { return false; }
bool TKVSystemBoxDevice::WriteRemoteMode(TDBoxRemoteMode AMode) { return false; }
bool TKVSystemBoxDevice::WriteFanSimulation(bool AValue) { return false; }
bool TKVSystemBoxDevice::WriteATXMode(TDBoxATXMode AMode) { return false; }

bool TKVSystemBoxDevice::HasDisplay() { return OptionBit(boDisplay); }
bool TKVSystemBoxDevice::IsFanless() { return OptionBit(boFanless); }
bool TKVSystemBoxDevice::IsWaterproof() { return OptionBit(boWaterproof); }
bool TKVSystemBoxDevice::HasEtherCAT() { return OptionBit(boEtherCAT); }
bool TKVSystemBoxDevice::HasBattery() { return OptionBit(boBattery); }
bool TKVSystemBoxDevice::HasReverseOrientation() { return OptionBit(boReverseOrientation); }
bool TKVSystemBoxDevice::SupportsUpTime() { return false; }
bool TKVSystemBoxDevice::SupportsPowerSupplyVoltage() { return false; }
bool TKVSystemBoxDevice::SupportsFanSimulation() { return false; }
bool TKVSystemBoxDevice::SupportsCalibration() { return false; }
bool TKVSystemBoxDevice::SupportsATXMode() { return false; }
bool TKVSystemBoxDevice::SupportsAlwaysOnRemoteMode() { return false; }

bool TKVSystemBoxDevice::SupportsSliceSlotIndex()
{
    return TopologyOf(DeviceType()).SupportsSliceSlotIndex;
}

TSliceOrientation TKVSystemBoxDevice::GetSliceOrientation()
{
    const TSliceTopology& row = TopologyOf(DeviceType());
    if (row.Reversible && HasReverseOrientation())
        return soReversedHorizontal;
    return row.Orientation;
}

std::int32_t TKVSystemBoxDevice::GetSliceCount()
{
    return TopologyOf(DeviceType()).SliceCount;
}

bool TKVSystemBoxDevice::SupportsUsbTopology(std::int32_t ADeviceType)
{
    return TopologyOf(ADeviceType).SupportsUsbTopology;
}

bool TKVSystemBoxDevice::HasValidUsbTopology(std::int32_t ADeviceType)
{
    return TopologyOf(ADeviceType).HasValidUsbTopology;
}

TArhitectureDeviceType TKVSystemBoxDevice::ArhitectureDeviceType()
{
    return IsConnected() ? FArhitectureDeviceType : at_unknown;
}

TKVDeviceType TKVSystemBoxDevice::DeviceType()
{
    return IsConnected() ? TKVDeviceType(FProperties.FKVDeviceType) : ddt_unknown;
}

TDBoxATXMode TKVSystemBoxDevice::ATXMode()
{
    return IsConnected() ? FATXMode : dam_at;
}

TDBoxRemoteMode TKVSystemBoxDevice::RemoteMode()
{
    return IsConnected() ? FRemoteMode : drm_remot_on_off;
}

bool TKVSystemBoxDevice::FanSimulation()
{
    return IsConnected() && FFanSimulation;
}

double TKVSystemBoxDevice::UpTimeInSec()
{
    if (!IsConnected())
        return 0;
    std::lock_guard<std::recursive_mutex> guard(FSyncThread);
    return FUpTimeInSec;
}

double TKVSystemBoxDevice::SysTemperature()
{
    if (!IsConnected())
        return 0;
    std::lock_guard<std::recursive_mutex> guard(FSyncThread);
    return FSysTemperature;
}

double TKVSystemBoxDevice::PowerSupplyVoltage()
{
    if (!IsConnected())
        return 0;
    std::lock_guard<std::recursive_mutex> guard(FSyncThread);
    return FPowerSupplyVoltage;
}

double TKVSystemBoxDevice::PowerSupplyVoltScale()
{
    return IsConnected() ? FCalibration.PowerSupplyVoltScale / 10000.0 : 1.0;
}

double TKVSystemBoxDevice::PowerSupplyVoltOffset()
{
    return IsConnected() ? FCalibration.PowerSupplyVoltOffset / 10000.0 : 0.0;
}

TKVBoxProperties TKVSystemBoxDevice::Properties()
{
    return IsConnected() ? FProperties : TKVBoxProperties();
}

QString TKVSystemBoxDevice::GPSComPort()
{
    if (!HasGPS())
        return QString();
    switch (FArhitectureDeviceType) {
    case at_Zorbel: return QStringLiteral("COM2");
    case at_Kelbo: return QStringLiteral("COM3");
    default: return QString();
    }
}

bool TKVSystemBoxDevice::GetSupportedRemoteModeList(QStringList* AList)
{
    if (!AList)
        return false;
    AList->clear();
    AList->append(core::Translate(QStringLiteral("Disabled")));
    AList->append(core::Translate(QStringLiteral("Remote power on on external pin")));
    AList->append(core::Translate(QStringLiteral("Remote power on and off on external pin")));
    if (SupportsAlwaysOnRemoteMode())
        AList->append(core::Translate(QStringLiteral("Always on")));
    return true;
}

void TKVSystemBoxDevice::Start()
{
    VELMORA_ASSERT(FThread == nullptr);
    if (!IsConnected())
        return;
    FThread = core::TThreadEx::Create<TSystemBoxDeviceThread>(this);
    FThread->Start();
}

void TKVSystemBoxDevice::Stop()
{
    // The deleter sets the end event and waits for the thread.
    FThread.reset();
}

bool TKVSystemBoxDevice::IsFirmwareAtLeast(std::uint8_t AMajor, std::uint8_t AMinor) const
{
    return FFWMajor * 256 + FFWMinor >= AMajor * 256 + AMinor;
}

QString TKVSystemBoxDevice::GetDevTypeName(std::int32_t AValue, const QString& AUnchanged)
{
    static const char* const Names[] = {"Default",    "Zorbel",     "KELBO",        "KELBO-S",     "Zorbel-S",
                                        "ORBEN-R2",   "ORBEN-R3",   "ORBEN-R8",     "Tavren-CPU",  "ORBEN-R4",
                                        "ORBEN-R1",   "ORBEN-R4-HUB", "ORBEN-R2-HUB"};
    if (AValue < 0 || AValue >= std::int32_t(std::size(Names)))
        return AUnchanged;
    return QString::fromLatin1(Names[AValue]);
}

QString TKVSystemBoxDevice::GetDBoxGPSTypeName(std::int32_t AValue)
{
    static const char* const Names[] = {"None", "GPS 1 Hz", "GPS 10 Hz", "GPS 20 Hz", "GPS 100 Hz"};
    if (AValue < 0 || AValue >= std::int32_t(std::size(Names)))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(Names[AValue]);
}

QString TKVSystemBoxDevice::GetDBoxRemoteMode(std::int32_t AValue, const QString& AUnchanged)
{
    static const char* const Names[] = {"Disabled", "Remote power on on external pin",
                                        "Remote power on and off on external pin", "Always on"};
    if (AValue < 0 || AValue >= std::int32_t(std::size(Names)))
        return AUnchanged;
    return QString::fromLatin1(Names[AValue]);
}

QString TKVSystemBoxDevice::GetDBoxATXModeName(std::int32_t AValue)
{
    static const char* const Names[] = {"AT", "ATX", "Auto (AT/ATX)"};
    if (AValue < 0 || AValue >= std::int32_t(std::size(Names)))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(Names[AValue]);
}

namespace {

bool GetOption(const TKVBoxProperties& AProperties, TKVBoxOption ABit)
{
    return (AProperties.Options >> ABit) & 1u;
}

void SetOption(TKVBoxProperties& AProperties, TKVBoxOption ABit, bool AValue)
{
    if (AValue)
        AProperties.Options |= 1u << ABit;
    else
        AProperties.Options &= ~(1u << ABit);
}

} // namespace

bool TKVSystemBoxDevice::GetDisplayOption(const TKVBoxProperties& AProperties) { return GetOption(AProperties, boDisplay); }
void TKVSystemBoxDevice::SetDisplayOption(TKVBoxProperties& AProperties, bool AValue) { SetOption(AProperties, boDisplay, AValue); }
bool TKVSystemBoxDevice::GetFanlessOption(const TKVBoxProperties& AProperties) { return GetOption(AProperties, boFanless); }
void TKVSystemBoxDevice::SetFanlessOption(TKVBoxProperties& AProperties, bool AValue) { SetOption(AProperties, boFanless, AValue); }
bool TKVSystemBoxDevice::GetWaterproofOption(const TKVBoxProperties& AProperties) { return GetOption(AProperties, boWaterproof); }
void TKVSystemBoxDevice::SetWaterproofOption(TKVBoxProperties& AProperties, bool AValue) { SetOption(AProperties, boWaterproof, AValue); }
bool TKVSystemBoxDevice::GetEtherCATOption(const TKVBoxProperties& AProperties) { return GetOption(AProperties, boEtherCAT); }
void TKVSystemBoxDevice::SetEtherCATOption(TKVBoxProperties& AProperties, bool AValue) { SetOption(AProperties, boEtherCAT, AValue); }
bool TKVSystemBoxDevice::GetBatteryOption(const TKVBoxProperties& AProperties) { return GetOption(AProperties, boBattery); }
void TKVSystemBoxDevice::SetBatteryOption(TKVBoxProperties& AProperties, bool AValue) { SetOption(AProperties, boBattery, AValue); }
bool TKVSystemBoxDevice::GetCalRefOption(const TKVBoxProperties& AProperties) { return GetOption(AProperties, boCalRef); }
void TKVSystemBoxDevice::SetCalRefOption(TKVBoxProperties& AProperties, bool AValue) { SetOption(AProperties, boCalRef, AValue); }
bool TKVSystemBoxDevice::GetReverseOrientationOption(const TKVBoxProperties& AProperties)
{
    return GetOption(AProperties, boReverseOrientation);
}
void TKVSystemBoxDevice::SetReverseOrientationOption(TKVBoxProperties& AProperties, bool AValue)
{
    SetOption(AProperties, boReverseOrientation, AValue);
}

TKVBoxProperties TKVSystemBoxDevice::NormalizeUsbProperties(const TKVBoxProperties& AProperties)
{
    if (AProperties.Key != TKVBoxProperties::ValidKey)
        return TKVBoxProperties();
    TKVBoxProperties record = AProperties;
    if (record.Version == 0)
        record.FKVDeviceType = ddt_unknown;
    if (record.Version < 2)
        record.Options = 0;
    if (record.Version < 3)
        record.SystemSerialNumber = 0;
    if (record.Version < 4)
        SetReverseOrientationOption(record, false);
    return record;
}

bool TKVSystemBoxDevice::ParseHWVersionAndSerial(const QString& AHWVersion, const QString& ASerial, std::uint32_t& AHW,
                                                 std::int64_t& ASerialValue)
{
    const QStringList parts = AHWVersion.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!IsDecimalNumber(parts[i]) || !core::TryStrToInt(parts[i], values[i]))
            return false;
    }
    const std::uint32_t hw = (std::uint32_t(values[3]) << 24) | (std::uint32_t(values[2]) << 16)
                             | (std::uint32_t(values[1]) << 8) | std::uint32_t(values[0]);
    if (std::int32_t(hw) < 0)
        return false;
    std::int64_t serial = 0;
    if (!ParseHex64(ASerial, serial))
        return false;
    AHW = hw;
    ASerialValue = serial;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TKVSystemUSBBoxDevice

TKVSystemUSBBoxDevice::TKVSystemUSBBoxDevice(const QString& ALinkName, std::uint32_t AParentID)
    : FLinkName(ALinkName), FParentID(AParentID)
{
}

TKVSystemUSBBoxDevice::~TKVSystemUSBBoxDevice()
{
    // The poll calls this object's PollStatus: it ends before the handle closes.
    Disconnect();
}

QString TKVSystemUSBBoxDevice::Description()
{
    return QStringLiteral("Marokin USB system device");
}

bool TKVSystemUSBBoxDevice::IsConnected()
{
    return FHandle != InvalidDeviceHandle;
}

void TKVSystemUSBBoxDevice::Disconnect()
{
    TKVSystemBoxDevice::Disconnect();
    std::lock_guard<std::recursive_mutex> guard(FHandleSync);
    CloseDevice(FHandle);
}

bool TKVSystemUSBBoxDevice::SupportsPowerSupplyVoltage()
{
    return FArhitectureDeviceType == at_Kelbo;
}

bool TKVSystemUSBBoxDevice::SupportsAlwaysOnRemoteMode()
{
    return IsFirmwareAtLeast(3, 23);
}

bool TKVSystemUSBBoxDevice::Exchange(const QByteArray& ACommand, std::int32_t AAnswerLength, bool AAtLeast)
{
    FUSBDataTX = TUSBData();
    const int length = std::min<int>(ACommand.size(), int(FUSBDataTX.Data.size()));
    std::copy_n(reinterpret_cast<const std::uint8_t*>(ACommand.constData()), length, FUSBDataTX.Data.begin());
    FUSBDataTX.DataLen = length;
    std::uint32_t answerLength = std::uint32_t(FUSBDataRX.Data.size());
    const std::int32_t result = DeviceTransaction(FHandle, FUSBDataTX.Data.data(), std::uint32_t(FUSBDataTX.DataLen),
                                                  FUSBDataRX.Data.data(), answerLength, ExchangeTimeoutMs);
    FUSBDataRX.DataLen = std::int32_t(answerLength);
    if (result != 0)
        return false;
    return AAtLeast ? FUSBDataRX.DataLen >= AAnswerLength : FUSBDataRX.DataLen == AAnswerLength;
}

bool TKVSystemUSBBoxDevice::ReadMemory(std::uint8_t AAddress, std::uint8_t ALength, QByteArray& AData)
{
    std::lock_guard<std::recursive_mutex> guard(FHandleSync);
    QByteArray command;
    command.append(char(CmdReadMemory)).append(char(AAddress)).append(char(ALength));
    if (!Exchange(command, ALength))
        return false;
    AData = QByteArray(reinterpret_cast<const char*>(FUSBDataRX.Data.data()), ALength);
    return true;
}

bool TKVSystemUSBBoxDevice::WriteMemory(std::uint8_t AAddress, const QByteArray& AData)
{
    std::lock_guard<std::recursive_mutex> guard(FHandleSync);
    QByteArray command;
    command.append(char(CmdWriteMemory)).append(char(AAddress)).append(char(AData.size())).append(AData);
    if (!Exchange(command, std::int32_t(AData.size())))
        return false;
    return QByteArray(reinterpret_cast<const char*>(FUSBDataRX.Data.data()), AData.size()) == AData;
}

bool TKVSystemUSBBoxDevice::ReadRegister(std::uint8_t AAddress, std::uint8_t& AValue)
{
    QByteArray data;
    if (!ReadMemory(AAddress, 1, data))
        return false;
    AValue = std::uint8_t(data[0]);
    return true;
}

bool TKVSystemUSBBoxDevice::WriteRegister(std::uint8_t AAddress, std::uint8_t AValue)
{
    return WriteMemory(AAddress, QByteArray(1, char(AValue)));
}

bool TKVSystemUSBBoxDevice::ReadIdentity()
{
    static const std::uint8_t Identification[6] = {0xAA, 0xA5, 0x55, 0x5A, 0xAA, 0xBC};
    if (!Exchange(QByteArray(1, char(CmdIdentify)), 6)
        || !std::equal(std::begin(Identification), std::end(Identification), FUSBDataRX.Data.begin()))
        return false;

    if (!Exchange(QByteArray(1, char(CmdGetFirmwareVersion)), 2)) {
        FFWMajor = 0;
        FFWMinor = 0;
        return false;
    }
    FFWMajor = FUSBDataRX.Data[0];
    FFWMinor = FUSBDataRX.Data[1];
    if (!IsFirmwareAtLeast(3, 0))
        return false;

    if (!Exchange(QByteArray(1, char(CmdGetArchitecture)), 1)) {
        FArhitectureDeviceType = at_unknown;
        return false;
    }
    FArhitectureDeviceType = TArhitectureDeviceType(FUSBDataRX.Data[0]);

    if (!Exchange(QByteArray(1, char(CmdGetSerialNumber)), 8)) {
        FSerial = -1;
        return false;
    }
    std::uint64_t serial = 0;
    for (int i = 0; i < 8; ++i)
        serial |= std::uint64_t(FUSBDataRX.Data[std::size_t(i)]) << (8 * i);
    FSerial = std::int64_t(serial);

    if (!Exchange(QByteArray(1, char(CmdGetHWVersion)), 4)) {
        FHWVersion = 0;
        return false;
    }
    FHWVersion = 0;
    for (int i = 0; i < 4; ++i)
        FHWVersion |= std::uint32_t(FUSBDataRX.Data[std::size_t(i)]) << (8 * i);
    return true;
}

void TKVSystemUSBBoxDevice::ReadSettings()
{
    QByteArray data;
    if (ReadMemory(MemCalibration, TKVBoxCalibration::Size, data)) {
        FCalibration = TKVBoxCalibration::FromBytes(data);
    } else {
        FCalibration = TKVBoxCalibration();
    }
    if (FCalibration.Key != TKVBoxCalibration::ValidKey || FCalibration.PowerSupplyVoltScale == 0) {
        FCalibration = TKVBoxCalibration();
        FCalibration.PowerSupplyVoltScale = 10000;
    }

    if (ReadMemory(MemProperties, TKVBoxProperties::Size, data))
        FProperties = NormalizeUsbProperties(TKVBoxProperties::FromBytes(data));
    else
        FProperties = TKVBoxProperties();

    std::uint8_t value = 0;
    if (ReadRegister(RegRemoteMode, value)) {
        // A value outside the modes is a failed read: the mode keeps its value and the box stays
        // usable, so one bad byte does not abort the device scan that connects it.
        if (value > drm_remote_always_on)
            core::EventLogWarning(core::eg_UNDEFINED, QStringLiteral("TKVSystemUSBBoxDevice.Connect"),
                                  QStringLiteral("Unknown Remote Mode (%1)").arg(value));
        else
            FRemoteMode = TDBoxRemoteMode(value);
    }
    if (ReadRegister(RegFanSimulation, value))
        FFanSimulation = value != 0;
    if (ReadRegister(RegATXMode, value))
        FATXMode = value == 0 ? dam_at : (value == 2 ? dam_auto : dam_atx);
}

bool TKVSystemUSBBoxDevice::Connect()
{
    if (IsConnected())
        return true;
    OpenDevice(FLinkName, FHandle);
    if (IsConnected()) {
        if (ReadIdentity())
            ReadSettings();
        else
            Disconnect();
    }
    return IsConnected();
}

bool TKVSystemUSBBoxDevice::PollStatus()
{
    std::lock_guard<std::recursive_mutex> guard(FHandleSync);
    bool ok = Exchange(QByteArray(1, char(CmdGetUpTime)), 4);
    if (ok) {
        const std::uint8_t* data = FUSBDataRX.Data.data();
        FTmpUpTime = GetUInt16LE(data) * 3600.0 + data[2] * 60.0 + data[3];
        ok = Exchange(QByteArray(1, char(CmdGetTemperatures)), 1, true);
    }
    if (ok) {
        const std::uint8_t* data = FUSBDataRX.Data.data();
        // Only the values the answer really carries count.
        const int count = std::min<int>(data[0], (FUSBDataRX.DataLen - 1) / 2);
        double temperature = -100.0;
        for (int i = 0; i < count; ++i)
            temperature = std::max(temperature, std::int16_t(GetUInt16LE(data + 1 + 2 * i)) / 10.0);
        FTmpSysTemp = temperature;
        if (SupportsPowerSupplyVoltage()) {
            ok = Exchange(QByteArray(1, char(CmdGetPowerSupply)), 1, true);
            if (ok && FUSBDataRX.Data[0] != 0) {
                const double raw = std::int16_t(GetUInt16LE(FUSBDataRX.Data.data() + 1));
                FTmpPowerSupplyVoltage = raw * 0.0044335 * FCalibration.PowerSupplyVoltScale / 10000.0
                                         + FCalibration.PowerSupplyVoltOffset / 10000.0;
            }
        }
    }
    if (!ok) {
        FTmpUpTime = -1.0;
        FTmpSysTemp = -100.0;
        FTmpPowerSupplyVoltage = 0;
    }
    return true;
}

bool TKVSystemUSBBoxDevice::WriteCalibration(const TKVBoxCalibration& ACalibration)
{
    TKVBoxCalibration record = ACalibration;
    record.Key = TKVBoxCalibration::ValidKey;
    record.Version = 0;
    return WriteMemory(MemCalibration, record.ToBytes());
}

bool TKVSystemUSBBoxDevice::WriteProperties(const TKVBoxProperties& AProperties)
{
    TKVBoxProperties record = AProperties;
    record.Key = TKVBoxProperties::ValidKey;
    record.Version = 4;
    return WriteMemory(MemProperties, record.ToBytes());
}

bool TKVSystemUSBBoxDevice::WriteRemoteMode(TDBoxRemoteMode AMode)
{
    if (!WriteRegister(RegRemoteMode, AMode))
        return false;
    FRemoteMode = AMode;
    return true;
}

bool TKVSystemUSBBoxDevice::WriteFanSimulation(bool AValue)
{
    if (!WriteRegister(RegFanSimulation, AValue ? 1 : 0))
        return false;
    FFanSimulation = AValue;
    return true;
}

bool TKVSystemUSBBoxDevice::WriteATXMode(TDBoxATXMode AMode)
{
    if (!WriteRegister(RegATXMode, AMode))
        return false;
    FATXMode = AMode;
    return true;
}

bool TKVSystemUSBBoxDevice::WriteHWVersionAndSerial(const QString& AHWVersion, const QString& ASerial)
{
    std::uint32_t hw = 0;
    std::int64_t serial = 0;
    if (!ParseHWVersionAndSerial(AHWVersion, ASerial, hw, serial))
        return false;
    std::lock_guard<std::recursive_mutex> guard(FHandleSync);
    QByteArray hwBytes;
    for (int i = 0; i < 4; ++i)
        hwBytes.append(char((hw >> (8 * i)) & 0xFF));
    if (!Exchange(QByteArray(1, char(CmdSetHWVersion)) + hwBytes, 4)
        || QByteArray(reinterpret_cast<const char*>(FUSBDataRX.Data.data()), 4) != hwBytes)
        return false;
    QByteArray serialBytes;
    for (int i = 0; i < 8; ++i)
        serialBytes.append(char((std::uint64_t(serial) >> (8 * i)) & 0xFF));
    return Exchange(QByteArray(1, char(CmdSetSerialNumber)) + serialBytes, 8)
           && QByteArray(reinterpret_cast<const char*>(FUSBDataRX.Data.data()), 8) == serialBytes;
}

bool TKVSystemUSBBoxDevice::Enum(TSystemDeviceList& AList)
{
    TDeviceList links;
    links.Initialize(RuvaredInterfaceClass(), RuvaredSystemBoxPID, false, QString());
    QStringList linkNames;
    for (int i = 0; i < links.Count(); ++i)
        linkNames.append(links.Items(i).LinkName);

    for (int i = AList.Count() - 1; i >= 0; --i) {
        auto* box = dynamic_cast<TKVSystemUSBBoxDevice*>(AList[i]);
        if (box && !linkNames.contains(box->LinkName()))
            AList.Delete(i);
    }

    for (int i = 0; i < links.Count(); ++i) {
        const TDeviceListEntry& entry = links.Items(i);
        TKVSystemUSBBoxDevice* known = nullptr;
        for (int j = 0; j < AList.Count() && !known; ++j) {
            auto* box = dynamic_cast<TKVSystemUSBBoxDevice*>(AList[j]);
            if (box && box->LinkName() == entry.LinkName)
                known = box;
        }
        if (known) {
            known->Disconnect();
            if (!known->Connect())
                std::unique_ptr<TSystemDevice> freed(AList.Extract(AList.IndexOf(known)));
            continue;
        }
        auto box = std::make_unique<TKVSystemUSBBoxDevice>(entry.LinkName, entry.ParentDevInst);
        if (box->Connect())
            AList.Add(box.release());
    }
    return true;
}

} // namespace velmora::devices
