// The simulated pack's feature reports: status and legacy reads, the EEPROM image read and
// write, calibration reference, device type and boot-loader requests, with counts and failures.
#include "platform/station/usb/SimulatedBatteryPack.h"

#include <algorithm>
#include <cstring>

namespace velmora::platform::station {

namespace {

void Put16(QByteArray& AData, int AOffset, std::uint16_t AValue)
{
    AData[AOffset] = char(AValue & 0xFF);
    AData[AOffset + 1] = char(AValue >> 8);
}

} // namespace

TSimulatedBatteryPack::TSimulatedBatteryPack(TSimBatteryKind AKind) : FKind(AKind) {}

QString TSimulatedBatteryPack::ProductString(TSimBatteryKind AKind)
{
    switch (AKind) {
    case sbkBattery: return QStringLiteral("Battery Controller");
    case sbkPowerController: return QStringLiteral("Marokin Power Controller");
    case sbkPowerControllerV2: return QStringLiteral("Marokin Power Controller V2");
    case sbkBatteryV2: return QStringLiteral("Battery Controller V2");
    case sbkBatteryV3: return QStringLiteral("Battery Controller V3");
    case sbkGenericController: return QStringLiteral("Generic Battery Controller");
    }
    return QString();
}

hid::THidDeviceInfo TSimulatedBatteryPack::DeviceInfo(std::uint16_t AVendorId, std::uint16_t AProductId,
                                                      const QString& ASerialNumber) const
{
    hid::THidDeviceInfo info;
    info.VendorId = AVendorId;
    info.ProductId = AProductId;
    info.SerialNumber = ASerialNumber;
    info.ManufacturerString = QStringLiteral("Marokin");
    info.ProductString = ProductString(FKind);
    info.InterfaceNumber = 0;
    return info;
}

TSimBatteryStatus TSimulatedBatteryPack::Status() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FStatus;
}

void TSimulatedBatteryPack::SetStatus(const TSimBatteryStatus& AStatus)
{
    std::lock_guard<std::mutex> guard(FLock);
    FStatus = AStatus;
}

TSimBatteryLegacyValues TSimulatedBatteryPack::LegacyValues() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLegacy;
}

void TSimulatedBatteryPack::SetLegacyValues(const TSimBatteryLegacyValues& AValues)
{
    std::lock_guard<std::mutex> guard(FLock);
    FLegacy = AValues;
}

std::array<std::uint8_t, SimBatteryEepromSize> TSimulatedBatteryPack::Eeprom() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEeprom;
}

void TSimulatedBatteryPack::SetEeprom(std::size_t AAddress, const QByteArray& AData)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (int i = 0; i < AData.size() && AAddress + std::size_t(i) < SimBatteryEepromSize; ++i)
            FEeprom[AAddress + std::size_t(i)] = std::uint8_t(AData[i]);
    }
    FListeners.Notify();
}

std::uint8_t TSimulatedBatteryPack::DeviceType() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FDeviceType;
}

void TSimulatedBatteryPack::SetDeviceType(std::uint8_t AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FDeviceType = AValue;
}

int TSimulatedBatteryPack::BootLoaderRequests() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FBootLoaderRequests;
}

int TSimulatedBatteryPack::ReadCount(std::uint8_t AReportId) const
{
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FReads.find(AReportId);
    return it == FReads.end() ? 0 : it->second;
}

int TSimulatedBatteryPack::SendCount(std::uint8_t AReportId) const
{
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FSends.find(AReportId);
    return it == FSends.end() ? 0 : it->second;
}

void TSimulatedBatteryPack::SetFailingReport(std::uint8_t AReportId, bool AFailing)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (AFailing)
        FFailing.insert(AReportId);
    else
        FFailing.erase(AReportId);
}

QByteArray TSimulatedBatteryPack::EncodeStatus(const TSimBatteryStatus& AStatus)
{
    QByteArray data(int(SimBatteryStatusSize), '\0');
    data[0] = char(0x62);
    data[1] = char(AStatus.VersionHI);
    data[2] = char(AStatus.VersionLO);
    data[3] = char(AStatus.FanSpeed);
    Put16(data, 4, std::uint16_t(AStatus.Temperatura));
    Put16(data, 6, AStatus.RunTimeToEmpty);
    for (int i = 0; i < 4; ++i) {
        Put16(data, 8 + 2 * i, AStatus.Voltage[std::size_t(i)]);
        Put16(data, 16 + 2 * i, std::uint16_t(AStatus.Current[std::size_t(i)]));
        Put16(data, 24 + 2 * i, std::uint16_t(AStatus.Temperature[std::size_t(i)]));
        data[40 + i] = char(AStatus.StateOfCharge[std::size_t(i)]);
    }
    Put16(data, 32, std::uint16_t(AStatus.SystemPower));
    data[34] = char(AStatus.OnExternalPower);
    data[35] = char(AStatus.BattPresent);
    data[36] = char(AStatus.BattCharging);
    data[37] = char(AStatus.BattFault);
    data[38] = char(AStatus.StateOfChargeAverage);
    data[39] = char(AStatus.CalRefOn);
    Put16(data, 44, AStatus.OutputVoltage);
    Put16(data, 46, std::uint16_t(AStatus.OutputCurrent));
    Put16(data, 48, std::uint16_t(AStatus.InputVoltage));
    Put16(data, 50, std::uint16_t(AStatus.InternalTemperature));
    return data;
}

QByteArray TSimulatedBatteryPack::ReportLocked(std::uint8_t AReportId) const
{
    QByteArray data(8, '\0');
    data[0] = char(AReportId);
    switch (AReportId) {
    case 0x20: Put16(data, 3, std::uint16_t(FLegacy.Voltage)); return data;
    case 0x30: Put16(data, 3, std::uint16_t(FLegacy.Current)); return data;
    case 0x40: data[2] = char(FLegacy.PowerStatus); return data;
    case 0x41: Put16(data, 1, std::uint16_t(FLegacy.Temperature)); return data;
    case 0x42: Put16(data, 3, std::uint16_t(FLegacy.ActivePower)); return data;
    case 0x52: data[1] = char(FLegacy.Capacity); return data;
    case 0x60:
        data[1] = char(FLegacy.RunTime & 0xFF);
        data[2] = char((FLegacy.RunTime >> 8) & 0xFF);
        data[3] = char((FLegacy.RunTime >> 16) & 0xFF);
        return data;
    case 0x62: return EncodeStatus(FStatus);
    case 0x63: {
        QByteArray image(int(SimBatteryEepromSize) + 1, '\0');
        image[0] = char(0x63);
        std::memcpy(image.data() + 1, FEeprom.data(), SimBatteryEepromSize);
        return image;
    }
    case 0x67: data[1] = char(FDeviceType); return data;
    default: return QByteArray();
    }
}

std::int32_t TSimulatedBatteryPack::GetFeatureReport(std::uint8_t* AData, std::size_t ALength)
{
    if (!AData || ALength == 0)
        return -1;
    std::lock_guard<std::mutex> guard(FLock);
    const std::uint8_t reportId = AData[0];
    ++FReads[reportId];
    if (FFailing.count(reportId))
        return -1;
    const QByteArray report = ReportLocked(reportId);
    if (report.isEmpty())
        return -1;
    const std::size_t count = std::min(ALength, std::size_t(report.size()));
    std::memcpy(AData, report.constData(), count);
    return std::int32_t(count);
}

std::int32_t TSimulatedBatteryPack::SendFeatureReport(const std::uint8_t* AData, std::size_t ALength)
{
    bool changed = false;
    const std::int32_t result = SendFeatureReportLocked(AData, ALength, changed);
    if (changed)
        FListeners.Notify();
    return result;
}

QByteArray TSimulatedBatteryPack::KeptImage() const
{
    std::lock_guard<std::mutex> guard(FLock);
    QByteArray image(reinterpret_cast<const char*>(FEeprom.data()), qsizetype(SimBatteryEepromSize));
    image.append(static_cast<char>(FDeviceType));
    return image;
}

void TSimulatedBatteryPack::RestoreKeptImage(const QByteArray& AImage)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (AImage.size() != qsizetype(SimBatteryEepromSize) + 1)
        return; // another pack's layout: the pack stays as it is
    std::memcpy(FEeprom.data(), AImage.constData(), SimBatteryEepromSize);
    FDeviceType = static_cast<std::uint8_t>(AImage.back());
}

std::int32_t TSimulatedBatteryPack::SendFeatureReportLocked(const std::uint8_t* AData, std::size_t ALength, bool& AChanged)
{
    if (!AData || ALength == 0)
        return -1;
    std::lock_guard<std::mutex> guard(FLock);
    const std::uint8_t reportId = AData[0];
    ++FSends[reportId];
    if (FFailing.count(reportId))
        return -1;
    switch (reportId) {
    case 0x61:
        if (ALength < 2 || AData[1] != 0xAA)
            return -1;
        ++FBootLoaderRequests;
        return std::int32_t(ALength);
    case 0x64: {
        if (ALength < 4 || AData[1] != 0xAA)
            return -1;
        const std::size_t address = AData[2];
        const std::size_t length = AData[3];
        if (address + length > SimBatteryEepromSize || 4 + length > ALength)
            return -1;
        std::memcpy(FEeprom.data() + address, AData + 4, length);
        AChanged = length > 0;
        return std::int32_t(ALength);
    }
    case 0x65:
        if (ALength < 2)
            return -1;
        FStatus.CalRefOn = AData[1] ? 1 : 0;
        return std::int32_t(ALength);
    case 0x66:
        if (ALength < 3 || AData[1] != 0xAA)
            return -1;
        AChanged = FDeviceType != AData[2];
        FDeviceType = AData[2];
        return std::int32_t(ALength);
    default:
        return -1;
    }
}

} // namespace velmora::platform::station
