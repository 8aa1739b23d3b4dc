// A simulated battery pack or power controller on the HID bus: the status report, the legacy
// one-value reports, the 60-byte EEPROM, the calibration reference output, the device type and
// the boot-loader request, answered as feature reports. Plugged into a fake HID library.
#pragma once

#include "platform/hid/FakeHidApi.h"
#include "platform/station/usb/SimulatedMemoryNotice.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace velmora::platform::station {

// The six kinds, in the order of their product strings.
enum TSimBatteryKind : std::uint8_t {
    sbkBattery,            // "Battery Controller": one report per value
    sbkPowerController,    // "Marokin Power Controller": one report per value
    sbkPowerControllerV2,  // "Marokin Power Controller V2"
    sbkBatteryV2,          // "Battery Controller V2"
    sbkBatteryV3,          // "Battery Controller V3"
    sbkGenericController,  // "Generic Battery Controller"
};

// The values of the status report 0x62 (little-endian, 52 bytes, laid out field by field).
struct TSimBatteryStatus {
    std::uint8_t VersionHI = 1;
    std::uint8_t VersionLO = 0;
    std::uint8_t FanSpeed = 0;             // 128 = 100 %
    std::int16_t Temperatura = 0;          // tenths of a degree Celsius
    std::uint16_t RunTimeToEmpty = 0;
    std::array<std::uint16_t, 4> Voltage{}; // mV
    std::array<std::int16_t, 4> Current{};  // mA
    std::array<std::int16_t, 4> Temperature{};
    std::int16_t SystemPower = 0;
    std::uint8_t OnExternalPower = 0;
    std::uint8_t BattPresent = 0;          // bit i: battery i present
    std::uint8_t BattCharging = 0;
    std::uint8_t BattFault = 0;
    std::uint8_t StateOfChargeAverage = 0;
    std::uint8_t CalRefOn = 0;
    std::array<std::uint8_t, 4> StateOfCharge{};
    std::uint16_t OutputVoltage = 0;       // hundredths of a volt
    std::int16_t OutputCurrent = 0;        // hundredths of an ampere
    std::int16_t InputVoltage = 0;         // hundredths of a volt
    std::int16_t InternalTemperature = 0;  // tenths of a degree Celsius
};

// The values of the one-value reports of the older controllers.
struct TSimBatteryLegacyValues {
    std::int16_t Voltage = 0;       // report 0x20, byte 3: hundredths of a volt
    std::int16_t Current = 0;       // report 0x30, byte 3: hundredths of an ampere
    std::uint8_t PowerStatus = 0;   // report 0x40, byte 2: bit 7 present, bit 6 AC, bit 2 charging
    std::int16_t Temperature = 0;   // report 0x41, byte 1
    std::int16_t ActivePower = 0;   // report 0x42, byte 3: W
    std::uint8_t Capacity = 0;      // report 0x52, byte 1: percent
    std::uint32_t RunTime = 0;      // report 0x60, bytes 1..3
};

constexpr std::size_t SimBatteryStatusSize = 52;
constexpr std::size_t SimBatteryEepromSize = 60;

// Threads: any thread; every call takes the pack's lock.
class TSimulatedBatteryPack : public hid::IFakeHidResponder {
public:
    explicit TSimulatedBatteryPack(TSimBatteryKind AKind);

    static QString ProductString(TSimBatteryKind AKind);
    // The enumeration record of this pack with the given ids and HID serial number.
    hid::THidDeviceInfo DeviceInfo(std::uint16_t AVendorId, std::uint16_t AProductId, const QString& ASerialNumber) const;

    TSimBatteryKind Kind() const { return FKind; }
    TSimBatteryStatus Status() const;
    void SetStatus(const TSimBatteryStatus& AStatus);
    TSimBatteryLegacyValues LegacyValues() const;
    void SetLegacyValues(const TSimBatteryLegacyValues& AValues);
    std::array<std::uint8_t, SimBatteryEepromSize> Eeprom() const;
    void SetEeprom(std::size_t AAddress, const QByteArray& AData);
    // The model byte of report 0x67 (the generic controller's device type).
    std::uint8_t DeviceType() const;
    void SetDeviceType(std::uint8_t AValue);
    int BootLoaderRequests() const;
    // What the pack keeps when it is switched off (its EEPROM, then the device type byte), and
    // the listeners told after a report or SetEeprom changed it; RestoreKeptImage puts an image
    // back without telling them (an image of another length is ignored).
    QByteArray KeptImage() const;
    void RestoreKeptImage(const QByteArray& AImage);
    TSimMemoryListeners<>& ChangeListeners() { return FListeners; }

    // Reads of report AReportId so far, and sends of it.
    int ReadCount(std::uint8_t AReportId) const;
    int SendCount(std::uint8_t AReportId) const;
    // Makes every exchange of report AReportId fail (-1) until cleared.
    void SetFailingReport(std::uint8_t AReportId, bool AFailing);

    // The status report with its id, 52 bytes.
    static QByteArray EncodeStatus(const TSimBatteryStatus& AStatus);

    std::int32_t GetFeatureReport(std::uint8_t* AData, std::size_t ALength) override;
    std::int32_t SendFeatureReport(const std::uint8_t* AData, std::size_t ALength) override;

private:
    QByteArray ReportLocked(std::uint8_t AReportId) const;
    std::int32_t SendFeatureReportLocked(const std::uint8_t* AData, std::size_t ALength, bool& AChanged);

    const TSimBatteryKind FKind;
    mutable std::mutex FLock;
    TSimBatteryStatus FStatus;
    TSimBatteryLegacyValues FLegacy;
    std::array<std::uint8_t, SimBatteryEepromSize> FEeprom{};
    std::uint8_t FDeviceType = 0;
    int FBootLoaderRequests = 0;
    std::map<std::uint8_t, int> FReads;
    std::map<std::uint8_t, int> FSends;
    std::set<std::uint8_t> FFailing;
    TSimMemoryListeners<> FListeners;
};

} // namespace velmora::platform::station
