// Battery packs: feature-report exchanges with the type's pause, the cached status report, the
// per-type read-outs, EEPROM access, connection; the pack list; the HID system box on a pack.
#include "devices/system/KVBatteryPackUnit.h"

#include "devices/KVDaqUtils.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velmora::devices {

namespace {

struct TProductRow {
    const char* ProductString;
    TBatteryPackType Type;
};

// The product strings in the order they are matched (exactly, letter case included).
constexpr TProductRow ProductTable[] = {
    {"Battery Controller", ppt_Battery},
    {"Marokin Power Controller", ppt_PowerController},
    {"Marokin Power Controller V2", ppt_PowerControllerV2},
    {"Battery Controller V2", ppt_BatteryV2},
    {"Battery Controller V3", ppt_BatteryV3},
    {"Generic Battery Controller", ppt_GenericBatteryController},
};

// Raised inside an operation and answered there as a result code.
class EBatteryPackError : public core::Exception {
public:
    using core::Exception::Exception;
};

// The mean of AValues; an empty set has no mean (the read-out answers 1).
double Mean(const std::vector<double>& AValues)
{
    if (AValues.empty())
        throw core::EInvalidOp(QStringLiteral("Invalid floating point operation"));
    double sum = 0;
    for (double value : AValues)
        sum += value;
    return sum / double(AValues.size());
}

double Largest(const std::vector<double>& AValues, double AStart)
{
    double result = AStart;
    for (double value : AValues)
        result = std::max(result, value);
    return result;
}

double Sum(const std::vector<double>& AValues)
{
    double sum = 0;
    for (double value : AValues)
        sum += value;
    return sum;
}

bool IsPresentIn(const TBatteryStatus& AStatus, std::int32_t AIndex, std::int32_t ACount)
{
    return AIndex >= 0 && AIndex < ACount && ((AStatus.Batt_Present >> AIndex) & 1u);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TBatteryStatus

TBatteryStatus TBatteryStatus::FromBytes(const std::uint8_t* AData, std::size_t ALength)
{
    std::array<std::uint8_t, Size> raw{};
    std::copy_n(AData, std::min<std::size_t>(ALength, Size), raw.begin());
    const std::uint8_t* d = raw.data();
    TBatteryStatus status;
    status.Cmd = d[0];
    status.VersionHI = d[1];
    status.VersionLO = d[2];
    status.FanSpeed = d[3];
    status.Temperatura = std::int16_t(GetUInt16LE(d + 4));
    status.RunTimeToEmpty = GetUInt16LE(d + 6);
    for (std::size_t i = 0; i < 4; ++i) {
        status.Voltage[i] = GetUInt16LE(d + 8 + 2 * i);
        status.Current[i] = std::int16_t(GetUInt16LE(d + 16 + 2 * i));
        status.Temperature[i] = std::int16_t(GetUInt16LE(d + 24 + 2 * i));
        status.StateOfCharge[i] = d[40 + i];
    }
    status.SystemPower = std::int16_t(GetUInt16LE(d + 32));
    status.OnExternalPower = d[34];
    status.Batt_Present = d[35];
    status.Batt_Charging = d[36];
    status.Batt_Fault = d[37];
    status.StateOfChargeAverage = d[38];
    status.CalRefOn = d[39];
    status.OutputVoltage = GetUInt16LE(d + 44);
    status.OutputCurrent = std::int16_t(GetUInt16LE(d + 46));
    status.InputVoltage = std::int16_t(GetUInt16LE(d + 48));
    status.InternalTemperature = std::int16_t(GetUInt16LE(d + 50));
    return status;
}

// ---------------------------------------------------------------------------------------------
// TKVBatteryPack

TKVBatteryPack::TKVBatteryPack() = default;

TKVBatteryPack::~TKVBatteryPack()
{
    CloseDevice();
}

void TKVBatteryPack::CloseDevice()
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    try {
        THID::Close(FHIDDevice);
    } catch (...) {
        // A failing close leaves nothing to undo.
    }
    FHIDDevice.reset();
}

bool TKVBatteryPack::IsStatusType(TBatteryPackType AType)
{
    return AType == ppt_BatteryV2 || AType == ppt_BatteryV3 || AType == ppt_PowerControllerV2
           || AType == ppt_GenericBatteryController;
}

void TKVBatteryPack::SetHIDData(const QString& AName, const QString& ASerialNumber, std::int32_t AVID, std::int32_t APID)
{
    FName = AName;
    FSerialNumber = ASerialNumber;
    FVID = AVID;
    FPID = APID;
}

void TKVBatteryPack::SetBatteryType(TBatteryPackType AValue)
{
    FBatteryType = AValue;
    // The newer controllers need a pause after every report exchange.
    FCmdSleep = (AValue == ppt_BatteryV2 || AValue == ppt_BatteryV3 || AValue == ppt_PowerControllerV2) ? 50 : 0;
}

std::int32_t TKVBatteryPack::GetFeature(std::uint8_t AReportId, std::array<std::uint8_t, ReportBufferSize>& ABuffer)
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    ABuffer.fill(0);
    ABuffer[0] = AReportId;
    const std::int32_t result = THID::GetFeatureReport(FHIDDevice.get(), ABuffer.data(), ABuffer.size());
    core::SleepMs(FCmdSleep);
    return result < 0 ? -1 : 0;
}

std::int32_t TKVBatteryPack::SendFeature(const std::array<std::uint8_t, ReportBufferSize>& ABuffer)
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    const std::int32_t result = THID::SendFeatureReport(FHIDDevice.get(), ABuffer.data(), ABuffer.size());
    return result < 0 ? -1 : result;
}

std::int32_t TKVBatteryPack::UpdateStatus(bool AForced)
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    // Only a read that succeeded is reused: a failed one would otherwise pass for good values.
    if (IsStatusType(FBatteryType) && !AForced && FLastStatusOk && FLastStatusCall >= 0
        && core::NowMs() - FLastStatusCall < StatusReuseMs)
        return 0;
    std::array<std::uint8_t, ReportBufferSize> buffer;
    const std::int32_t result = GetFeature(0x62, buffer);
    FStatus = TBatteryStatus::FromBytes(buffer.data(), buffer.size());
    FLastStatusCall = core::NowMs();
    FLastStatusOk = result == 0;
    return result;
}

std::int32_t TKVBatteryPack::RefreshedStatus(TBatteryStatus& AStatus, bool AForced)
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    const std::int32_t result = UpdateStatus(AForced);
    AStatus = FStatus;
    return result;
}

TBatteryStatus TKVBatteryPack::Status()
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    return FStatus;
}

std::int32_t TKVBatteryPack::FirmwareNumber()
{
    const TBatteryStatus status = Status();
    return status.VersionHI * 1000 + status.VersionLO;
}

std::int32_t TKVBatteryPack::LegacyValue16(std::uint8_t AReportId, int AOffset, std::int16_t& AValue)
{
    std::array<std::uint8_t, ReportBufferSize> buffer;
    if (GetFeature(AReportId, buffer) != 0)
        return -1;
    AValue = std::int16_t(GetUInt16LE(buffer.data() + AOffset));
    return 0;
}

std::int32_t TKVBatteryPack::GetBatteryCount() const
{
    if (FBatteryType != ppt_GenericBatteryController)
        return 4;
    switch (FDeviceType) {
    case bdtKVBP2i: return 2;
    case bdtKVBP4i: return 4;
    default: return 0;
    }
}

bool TKVBatteryPack::GetIsValidBatteryIndex(std::int32_t AIndex) const
{
    return AIndex >= 0 && AIndex < GetBatteryCount();
}

bool TKVBatteryPack::IsBatteryPresent(std::int32_t AIndex)
{
    if (!IsStatusType(FBatteryType))
        return false;
    return IsPresentIn(Status(), AIndex, GetBatteryCount());
}

bool TKVBatteryPack::SupportsIndividualBatteryData() const
{
    return FBatteryType == ppt_BatteryV3 || FBatteryType == ppt_GenericBatteryController;
}

bool TKVBatteryPack::SupportsInputOutputVoltageCurrentInformation() const
{
    return FBatteryType == ppt_GenericBatteryController;
}

bool TKVBatteryPack::SupportsDeviceType() const
{
    return FBatteryType == ppt_GenericBatteryController;
}

double TKVBatteryPack::ConvertmKToDegC(double AValue)
{
    return AValue / 10.0 - 273.15;
}

std::int32_t TKVBatteryPack::GetVoltageInfo(double& AVoltage)
{
    try {
        if (!IsStatusType(FBatteryType)) {
            std::int16_t raw = 0;
            if (LegacyValue16(0x20, 3, raw) != 0)
                return -1;
            AVoltage = raw / 100.0;
            return 0;
        }
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        std::vector<double> volts;
        for (std::int32_t i = 0; i < GetBatteryCount(); ++i) {
            if (IsPresentIn(status, i, GetBatteryCount()))
                volts.push_back(status.Voltage[std::size_t(i)] / 1000.0);
        }
        AVoltage = FBatteryType == ppt_GenericBatteryController ? Largest(volts, 0) : Mean(volts);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetCurrentInfo(double& ACurrent)
{
    try {
        if (!IsStatusType(FBatteryType)) {
            std::int16_t raw = 0;
            if (LegacyValue16(0x30, 3, raw) != 0)
                return -1;
            ACurrent = raw / 100.0;
            return 0;
        }
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        std::vector<double> amps;
        for (std::int32_t i = 0; i < GetBatteryCount(); ++i) {
            if (IsPresentIn(status, i, GetBatteryCount()))
                amps.push_back(status.Current[std::size_t(i)] / 1000.0);
        }
        const bool summed = FBatteryType == ppt_BatteryV3 || FBatteryType == ppt_GenericBatteryController;
        ACurrent = summed ? Sum(amps) : Mean(amps);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetTemperature(double& ATemperature)
{
    try {
        if (!IsStatusType(FBatteryType)) {
            std::int16_t raw = 0;
            if (LegacyValue16(0x41, 1, raw) != 0)
                return -1;
            ATemperature = FirmwareNumber() > 1015 ? raw / 100.0 : double(raw);
            return 0;
        }
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        std::vector<double> temperatures;
        const bool hundredths = FBatteryType == ppt_BatteryV2 || FBatteryType == ppt_PowerControllerV2;
        for (std::int32_t i = 0; i < GetBatteryCount(); ++i) {
            if (!IsPresentIn(status, i, GetBatteryCount()))
                continue;
            const double raw = status.Temperature[std::size_t(i)];
            temperatures.push_back(hundredths ? double(core::Round(raw / 100.0)) : ConvertmKToDegC(raw));
        }
        if (hundredths)
            ATemperature = double(core::Round(Mean(temperatures)));
        else if (FBatteryType == ppt_BatteryV3)
            ATemperature = Mean(temperatures);
        else
            ATemperature = Largest(temperatures, status.InternalTemperature / 10.0);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetActivePower(std::int16_t& APower)
{
    try {
        if (!IsStatusType(FBatteryType))
            return LegacyValue16(0x42, 3, APower);
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        double power = 0;
        for (std::int32_t i = 0; i < GetBatteryCount(); ++i) {
            if (IsPresentIn(status, i, GetBatteryCount()))
                power += status.Voltage[std::size_t(i)] / 1000.0 * (status.Current[std::size_t(i)] / 1000.0);
        }
        APower = std::int16_t(core::Round(power));
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetRemainingCapacity(std::int32_t& APercent)
{
    try {
        if (!IsStatusType(FBatteryType)) {
            std::array<std::uint8_t, ReportBufferSize> buffer;
            if (GetFeature(0x52, buffer) != 0)
                return -1;
            APercent = buffer[1];
            return 0;
        }
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        APercent = status.StateOfChargeAverage;
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetRunTimeToEmpty(std::int32_t& ARunTime)
{
    try {
        if (FBatteryType == ppt_BatteryV2 || FBatteryType == ppt_BatteryV3 || FBatteryType == ppt_PowerControllerV2) {
            TBatteryStatus status;
            if (RefreshedStatus(status) != 0)
                return -1;
            ARunTime = status.RunTimeToEmpty;
            return 0;
        }
        std::array<std::uint8_t, ReportBufferSize> buffer;
        if (GetFeature(0x60, buffer) != 0)
            return -1;
        ARunTime = std::int32_t(buffer[1] | (buffer[2] << 8) | (buffer[3] << 16));
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetPowerStatusInfo(TActivePowerStatus& AStatus)
{
    try {
        if (!IsStatusType(FBatteryType)) {
            std::array<std::uint8_t, ReportBufferSize> buffer;
            if (GetFeature(0x40, buffer) != 0)
                return -1;
            const std::uint8_t flags = buffer[2];
            if (!(flags & 0x80))
                AStatus = aps_battery_not_present;
            else if (flags & 0x04)
                AStatus = aps_charging;
            else if (flags & 0x40)
                AStatus = aps_AC_present;
            else
                AStatus = aps_discharging;
            return 0;
        }
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        bool anyPresent = false;
        for (std::int32_t i = 0; i < GetBatteryCount(); ++i)
            anyPresent = anyPresent || IsPresentIn(status, i, GetBatteryCount());
        if (!anyPresent)
            AStatus = aps_battery_not_present;
        else if (status.Batt_Charging)
            AStatus = aps_charging;
        else if (status.OnExternalPower)
            AStatus = aps_AC_present;
        else
            AStatus = aps_discharging;
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetFanSpeedTempStatus(std::uint8_t& AMajor, std::uint8_t& AMinor,
                                                   std::int32_t& AFanPercent, std::int32_t& ATemperature)
{
    try {
        TBatteryStatus status;
        if (RefreshedStatus(status) != 0)
            return -1;
        AMajor = status.VersionHI;
        AMinor = status.VersionLO;
        AFanPercent = std::int32_t(core::Round(status.FanSpeed / 128.0 * 100.0));
        ATemperature = std::int32_t(core::Round(status.Temperatura / 10.0));
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::GetBatteryData(std::int32_t AIndex, TBatteryData& AData)
{
    if (!SupportsIndividualBatteryData() || !GetIsValidBatteryIndex(AIndex))
        return 1;
    try {
        TBatteryStatus status;
        const std::int32_t result = RefreshedStatus(status);
        AData = TBatteryData();
        AData.Present = IsPresentIn(status, AIndex, GetBatteryCount());
        if (AData.Present) {
            const auto i = std::size_t(AIndex);
            AData.Voltage = float(status.Voltage[i] / 1000.0);
            AData.Current = float(status.Current[i] / 1000.0);
            AData.Power = AData.Voltage * AData.Current;
            AData.Temperature = float(ConvertmKToDegC(status.Temperature[i]));
            AData.StateOfCharge = std::min<std::uint8_t>(status.StateOfCharge[i], 100);
        }
        return result;
    } catch (const std::exception&) {
        return 1;
    }
}

bool TKVBatteryPack::GetInputVoltage(double& AValue)
{
    TBatteryStatus status;
    if (!SupportsInputOutputVoltageCurrentInformation() || RefreshedStatus(status) != 0)
        return false;
    AValue = status.InputVoltage / 100.0;
    return true;
}

bool TKVBatteryPack::GetOutputVoltage(double& AValue)
{
    TBatteryStatus status;
    if (!SupportsInputOutputVoltageCurrentInformation() || RefreshedStatus(status) != 0)
        return false;
    AValue = status.OutputVoltage / 100.0;
    return true;
}

bool TKVBatteryPack::GetOutputCurrent(double& AValue)
{
    TBatteryStatus status;
    if (!SupportsInputOutputVoltageCurrentInformation() || RefreshedStatus(status) != 0)
        return false;
    AValue = status.OutputCurrent / 100.0;
    return true;
}

std::int32_t TKVBatteryPack::ReadEEPROM(std::int32_t AAddress, std::int32_t ASize, std::uint8_t* AData)
{
    std::lock_guard<std::recursive_mutex> guard(FSync);
    try {
        if (AAddress < 0 || ASize < 0 || AAddress + ASize > std::int32_t(EepromSize))
            throw EBatteryPackError(QStringLiteral("Wrong address or size"));
        std::array<std::uint8_t, ReportBufferSize> buffer;
        if (GetFeature(0x63, buffer) != 0)
            return -1;
        std::copy_n(buffer.begin() + AAddress + 1, ASize, AData);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int32_t TKVBatteryPack::WriteEEPROM(std::int32_t AAddress, std::int32_t ASize, const std::uint8_t* AData)
{
    std::lock_guard<std::recursive_mutex> guard(FSync);
    try {
        if (AAddress < 0 || ASize < 0 || AAddress + ASize > std::int32_t(EepromSize))
            throw EBatteryPackError(QStringLiteral("Wrong address or size"));
        std::array<std::uint8_t, ReportBufferSize> buffer{};
        buffer[0] = 0x64;
        buffer[1] = 0xAA;
        buffer[2] = std::uint8_t(AAddress);
        buffer[3] = std::uint8_t(ASize);
        std::copy_n(AData, ASize, buffer.begin() + 4);
        const std::int32_t result = SendFeature(buffer);
        // The controller needs 10 ms per EEPROM byte.
        core::SleepMs(std::int64_t(ASize) * 10);
        return result;
    } catch (const std::exception&) {
        return 1;
    }
}

QString TKVBatteryPack::Name()
{
    if (FBatteryType == ppt_GenericBatteryController)
        return GetDeviceTypeName(FDeviceType);
    return FName;
}

QString TKVBatteryPack::Description()
{
    return QStringLiteral("Marokin battery pack");
}

bool TKVBatteryPack::SupportsHWVersion()
{
    return FBatteryType == ppt_GenericBatteryController;
}

bool TKVBatteryPack::SupportsSerialNumber()
{
    return FBatteryType == ppt_GenericBatteryController;
}

QString TKVBatteryPack::HWVersion()
{
    return FHWVersion;
}

void TKVBatteryPack::SetHWVersion(const QString& AValue)
{
    if (SupportsHWVersion())
        WriteHWVersion(AValue);
}

QString TKVBatteryPack::SerialNumber()
{
    return FSerialNumber;
}

void TKVBatteryPack::SetSerialNumber(const QString& AValue)
{
    if (SupportsSerialNumber())
        WriteSerialNumber(AValue);
}

QString TKVBatteryPack::FWVersion()
{
    TBatteryStatus status;
    if (RefreshedStatus(status) != 0)
        return QString();
    return QStringLiteral("%1.%2").arg(status.VersionHI).arg(status.VersionLO);
}

bool TKVBatteryPack::SupportsCalRef()
{
    if (!IsConnected() || (FBatteryType != ppt_BatteryV2 && FBatteryType != ppt_BatteryV3))
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(FStatusSync);
        if (FLastStatusCall < 0)
            UpdateStatus();
    }
    return FirmwareNumber() > 1003;
}

bool TKVBatteryPack::CalRefOn()
{
    std::lock_guard<std::recursive_mutex> guard(FSync);
    if (!SupportsCalRef())
        throw core::Exception(QStringLiteral("Not supported"));
    TBatteryStatus status;
    RefreshedStatus(status);
    return status.CalRefOn != 0;
}

void TKVBatteryPack::SetCalRefOn(bool AValue)
{
    std::lock_guard<std::recursive_mutex> guard(FSync);
    try {
        std::array<std::uint8_t, ReportBufferSize> buffer{};
        buffer[0] = 0x65;
        buffer[1] = AValue ? 1 : 0;
        SendFeature(buffer);
        core::SleepMs(FCmdSleep);
        UpdateStatus(true);
    } catch (const std::exception&) {
        // A failed switch shows in the next status read.
    }
}

QString TKVBatteryPack::ReadHWVersion()
{
    if (FBatteryType != ppt_GenericBatteryController)
        return QString();
    std::lock_guard<std::recursive_mutex> guard(FSync);
    std::uint8_t data[4] = {};
    if (ReadEEPROM(8, 4, data) != 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(data[0]).arg(data[1]).arg(data[2]).arg(data[3]);
}

QString TKVBatteryPack::ReadSerialNumber()
{
    if (FBatteryType != ppt_GenericBatteryController)
        return FSerialNumber;
    std::lock_guard<std::recursive_mutex> guard(FSync);
    std::uint8_t data[8] = {};
    if (ReadEEPROM(0, 8, data) != 0)
        return FSerialNumber;
    std::uint64_t serial = 0;
    for (int i = 0; i < 8; ++i)
        serial |= std::uint64_t(data[i]) << (8 * i);
    return QString::number(serial, 16).toUpper();
}

TBatteryDeviceType TKVBatteryPack::ReadDeviceType()
{
    if (FBatteryType != ppt_GenericBatteryController)
        return bdtUnknown;
    std::lock_guard<std::recursive_mutex> guard(FSync);
    std::array<std::uint8_t, ReportBufferSize> buffer;
    if (GetFeature(0x67, buffer) != 0 || buffer[0] != 0x67 || buffer[1] >= 3)
        return bdtUnknown;
    return TBatteryDeviceType(buffer[1]);
}

bool TKVBatteryPack::WriteHWVersion(const QString& AValue)
{
    if (FBatteryType != ppt_GenericBatteryController)
        return false;
    const QStringList parts = AValue.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint8_t data[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::int32_t value = 0;
        if (!core::TryStrToInt(parts[i], value))
            return false;
        data[i] = std::uint8_t(value & 0xFF);
    }
    return WriteEEPROM(8, 4, data) > 0;
}

bool TKVBatteryPack::WriteSerialNumber(const QString& AValue)
{
    if (FBatteryType != ppt_GenericBatteryController)
        return false;
    std::uint64_t serial = 0;
    if (AValue.isEmpty() || !core::TryStrToUInt64(QStringLiteral("$") + AValue, serial))
        return false;
    std::uint8_t data[8] = {};
    for (int i = 0; i < 8; ++i)
        data[i] = std::uint8_t((serial >> (8 * i)) & 0xFF);
    return WriteEEPROM(0, 8, data) > 0;
}

bool TKVBatteryPack::WriteDeviceType(TBatteryDeviceType AValue)
{
    if (FBatteryType != ppt_GenericBatteryController)
        return false;
    std::lock_guard<std::recursive_mutex> guard(FSync);
    std::array<std::uint8_t, ReportBufferSize> buffer{};
    buffer[0] = 0x66;
    buffer[1] = 0xAA;
    buffer[2] = AValue;
    const std::int32_t result = SendFeature(buffer);
    core::SleepMs(FCmdSleep);
    return result >= 0;
}

bool TKVBatteryPack::GotoBootLoad()
{
    try {
        std::array<std::uint8_t, ReportBufferSize> buffer{};
        buffer[0] = 0x61;
        buffer[1] = 0xAA;
        const std::int32_t first = SendFeature(buffer);
        core::SleepMs(FCmdSleep);
        const std::int32_t second = SendFeature(buffer);
        core::SleepMs(FCmdSleep);
        // Both requests must have been taken; -1 is the library's failure, not a success.
        return first > 0 && second > 0;
    } catch (const std::exception&) {
        return false;
    }
}

QString TKVBatteryPack::GetDeviceTypeName(TBatteryDeviceType AValue)
{
    switch (AValue) {
    case bdtKVBP2i: return QStringLiteral("RI-ZO2d");
    case bdtKVBP4i: return QStringLiteral("DO-ZI4v");
    default: return QStringLiteral("Generic Battery Controller");
    }
}

bool TKVBatteryPack::IsConnected()
{
    std::lock_guard<std::recursive_mutex> guard(FStatusSync);
    return FHIDDevice != nullptr;
}

bool TKVBatteryPack::Connect()
{
    if (THID::LoadLibrary() != 0)
        return false;
    if (IsConnected())
        return true;
    {
        std::lock_guard<std::recursive_mutex> guard(FStatusSync);
        FHIDDevice = THID::Open(std::uint16_t(FVID), std::uint16_t(FPID), FSerialNumber);
    }
    if (!IsConnected()) {
        Disconnect();
        return false;
    }
    if (!THID::SetNonBlocking(FHIDDevice.get(), true)) {
        Disconnect();
        return false;
    }
    UpdateStatus();
    FHWVersion = ReadHWVersion();
    FSerialNumber = ReadSerialNumber();
    FDeviceType = ReadDeviceType();
    core::EventLogInfo(core::eg_AI, QStringLiteral("TKVBatteryPack.Connect"),
                       QStringLiteral("BatteryInfo SerialNum: [") + FSerialNumber + QStringLiteral("]   HWVersion: [")
                           + FHWVersion + QStringLiteral("]   FWVersion: [") + FWVersion() + QStringLiteral("]"));
    return true;
}

void TKVBatteryPack::Disconnect()
{
    if (IsConnected()) {
        core::EventLogWarning(core::eg_AI, QStringLiteral("TKVBatteryPack.Disconnect"),
                              core::Format(QStringLiteral("Battery pack disconnected. VID=0x%.4x PID=0x%.4x Serial=\"%s\""),
                                           {FVID, FPID, FSerialNumber}));
    }
    CloseDevice();
}

// ---------------------------------------------------------------------------------------------
// TKVBatteryPackList

bool TKVBatteryPackList::BatteryTypeOfProduct(const QString& AProductString, TBatteryPackType& AType)
{
    for (const TProductRow& row : ProductTable) {
        if (AProductString == QLatin1String(row.ProductString)) {
            AType = row.Type;
            return true;
        }
    }
    return false;
}

bool TKVBatteryPackList::Enum(TSystemDeviceList& AList)
{
    if (THID::LoadLibrary() != 0 || !THID::Init())
        return false;
    bool appended = false;
    THIDDeviceInfoList devices = THID::Enumerate(0, 0);
    for (const THIDDeviceInfo& info : devices) {
        TBatteryPackType type = ppt_Battery;
        if (!BatteryTypeOfProduct(info.ProductString, type))
            continue;
        auto pack = std::make_unique<TKVBatteryPack>();
        pack->SetHIDData(info.ProductString, info.SerialNumber, info.VendorId, info.ProductId);
        pack->SetBatteryType(type);
        AList.Add(pack.release());
        appended = true;
    }
    THID::FreeEnumeration(devices);
    return appended;
}

bool TKVBatteryPackList::Enum()
{
    Clear();
    return Enum(*this);
}

bool TKVBatteryPackList::Connect()
{
    for (int i = 0; i < Count(); ++i) {
        if (!Item(i)->Connect())
            return false;
    }
    return true;
}

TKVBatteryPack* TKVBatteryPackList::GetFirstBatteryPack()
{
    for (int i = 0; i < Count(); ++i) {
        if (auto* pack = dynamic_cast<TKVBatteryPack*>(Item(i)))
            return pack;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TKVSystemHIDBoxDevice

TKVSystemHIDBoxDevice::TKVSystemHIDBoxDevice(TKVBatteryPack* ABatteryPack) : FBatteryPack(ABatteryPack)
{
    FArhitectureDeviceType = at_Kelbo;
    FATXMode = dam_atx;
}

TKVSystemHIDBoxDevice::~TKVSystemHIDBoxDevice()
{
    // The poll calls this object's PollStatus: it ends while the object is whole.
    Stop();
}

QString TKVSystemHIDBoxDevice::Description()
{
    return QStringLiteral("Marokin HID system device");
}

bool TKVSystemHIDBoxDevice::IsConnected()
{
    if (!FBatteryPack || !FBatteryPack->IsConnected())
        return false;
    const TBatteryPackType type = FBatteryPack->BatteryType();
    return type == ppt_BatteryV2 || type == ppt_BatteryV3 || type == ppt_PowerController || type == ppt_PowerControllerV2;
}

bool TKVSystemHIDBoxDevice::IsComputer()
{
    return FBatteryPack && FBatteryPack->BatteryType() == ppt_PowerControllerV2;
}

bool TKVSystemHIDBoxDevice::SupportsATXMode()
{
    return IsFirmwareAtLeast(1, 18);
}

bool TKVSystemHIDBoxDevice::SupportsCalRef()
{
    return FBatteryPack && FBatteryPack->SupportsCalRef();
}

bool TKVSystemHIDBoxDevice::CalRefOn()
{
    return SupportsCalRef() && FBatteryPack->CalRefOn();
}

void TKVSystemHIDBoxDevice::SetCalRefOn(bool AValue)
{
    if (SupportsCalRef())
        FBatteryPack->SetCalRefOn(AValue);
}

bool TKVSystemHIDBoxDevice::Connect()
{
    const bool connected = IsConnected();
    if (!connected)
        return false;
    std::lock_guard<std::recursive_mutex> guard(FBatteryPack->Sync());
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::int32_t fan = 0;
    std::int32_t temperature = 0;
    if (FBatteryPack->GetFanSpeedTempStatus(major, minor, fan, temperature) == 0) {
        FFWMajor = major;
        FFWMinor = minor;
    }
    std::uint8_t data[TKVBoxProperties::Size] = {};
    if (FBatteryPack->ReadEEPROM(EepromSerial, 8, data) == 0) {
        std::uint64_t serial = 0;
        for (int i = 0; i < 8; ++i)
            serial |= std::uint64_t(data[i]) << (8 * i);
        FSerial = std::int64_t(serial);
    }
    if (FBatteryPack->ReadEEPROM(EepromHWVersion, 4, data) == 0)
        FHWVersion = std::uint32_t(data[0]) | (std::uint32_t(data[1]) << 8) | (std::uint32_t(data[2]) << 16)
                     | (std::uint32_t(data[3]) << 24);
    if (FBatteryPack->ReadEEPROM(EepromProperties, TKVBoxProperties::Size, data) == 0) {
        TKVBoxProperties properties =
            TKVBoxProperties::FromBytes(QByteArray(reinterpret_cast<const char*>(data), TKVBoxProperties::Size));
        if (properties.Key != TKVBoxProperties::ValidKey)
            properties = TKVBoxProperties();
        if (properties.Version < 2)
            properties.Options = 0;
        if (properties.Version == 0)
            properties.SystemSerialNumber = 0;
        FProperties = properties;
    }
    if (FBatteryPack->ReadEEPROM(EepromRemoteMode, 1, data) == 0)
        FRemoteMode = (data[0] >= 1 && data[0] <= 3) ? TDBoxRemoteMode(data[0]) : drm_remoteOff;
    if (SupportsATXMode() && FBatteryPack->ReadEEPROM(EepromATXMode, 1, data) == 0)
        FATXMode = data[0] == 0 ? dam_at : (data[0] == 2 ? dam_auto : dam_atx);
    return connected;
}

bool TKVSystemHIDBoxDevice::PollStatus()
{
    std::lock_guard<std::recursive_mutex> guard(FBatteryPack->Sync());
    FTmpSysTemp = -100.0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::int32_t fan = 0;
    std::int32_t temperature = 0;
    if (FBatteryPack->GetFanSpeedTempStatus(major, minor, fan, temperature) == 0)
        FTmpSysTemp = temperature;
    return true;
}

bool TKVSystemHIDBoxDevice::WriteATXMode(TDBoxATXMode AMode)
{
    std::lock_guard<std::recursive_mutex> guard(FBatteryPack->Sync());
    const std::uint8_t value = AMode;
    if (FBatteryPack->WriteEEPROM(EepromATXMode, 1, &value) <= 0)
        return false;
    FATXMode = AMode;
    return true;
}

bool TKVSystemHIDBoxDevice::WriteRemoteMode(TDBoxRemoteMode AMode)
{
    std::lock_guard<std::recursive_mutex> guard(FBatteryPack->Sync());
    const std::uint8_t value = AMode;
    // The stored mode is not changed here; it is read again on the next connect.
    return FBatteryPack->WriteEEPROM(EepromRemoteMode, 1, &value) > 0;
}

bool TKVSystemHIDBoxDevice::WriteProperties(const TKVBoxProperties& AProperties)
{
    std::lock_guard<std::recursive_mutex> guard(FBatteryPack->Sync());
    TKVBoxProperties record = AProperties;
    record.Key = TKVBoxProperties::ValidKey;
    record.Version = 2;
    const QByteArray bytes = record.ToBytes();
    return FBatteryPack->WriteEEPROM(EepromProperties, TKVBoxProperties::Size,
                                     reinterpret_cast<const std::uint8_t*>(bytes.constData()))
           > 0;
}

bool TKVSystemHIDBoxDevice::WriteHWVersionAndSerial(const QString& AHWVersion, const QString& ASerial)
{
    std::uint32_t hw = 0;
    std::int64_t serial = 0;
    if (!ParseHWVersionAndSerial(AHWVersion, ASerial, hw, serial))
        return false;
    std::lock_guard<std::recursive_mutex> guard(FBatteryPack->Sync());
    std::uint8_t serialBytes[8] = {};
    for (int i = 0; i < 8; ++i)
        serialBytes[i] = std::uint8_t((std::uint64_t(serial) >> (8 * i)) & 0xFF);
    if (FBatteryPack->WriteEEPROM(EepromSerial, 8, serialBytes) <= 0)
        return false;
    std::uint8_t hwBytes[4] = {};
    for (int i = 0; i < 4; ++i)
        hwBytes[i] = std::uint8_t((hw >> (8 * i)) & 0xFF);
    return FBatteryPack->WriteEEPROM(EepromHWVersion, 4, hwBytes) > 0;
}

bool TKVSystemHIDBoxDevice::Enum(TSystemDeviceList& AList, TSystemDeviceList& ABatteryPacks)
{
    bool appended = false;
    for (int i = 0; i < ABatteryPacks.Count(); ++i) {
        auto* pack = dynamic_cast<TKVBatteryPack*>(ABatteryPacks[i]);
        if (!pack)
            continue;
        auto box = std::make_unique<TKVSystemHIDBoxDevice>(pack);
        if (box->Connect()) {
            AList.Add(box.release());
            appended = true;
        }
    }
    return appended;
}

} // namespace velmora::devices
