// The firmware updater of a USB measuring device: writes and verifies the bridge chip's boot
// EEPROM image, erases the FPGA's configuration flash and writes the bitstream, power-cycling and
// reconnecting the device between the steps, all through the slave's bridge-chip module.
#pragma once

#include "devices/KVDaqFWUpdater.h"

#include <QByteArray>

namespace velmora::devices {

class TKVDaqInterfaceSlave;

// Threads: the queries on the thread that owns the upgrade list; UpgradeFirmware on the upgrade
// thread, holding the port's sync lock from the first packet to the result, so no other command
// reaches the device meanwhile. Every wait goes through the core clock.
class TKVDaqUSBFWUpdater : public TKVDaqFWUpdater {
public:
    // The boot EEPROM image may fill the EEPROM up to the descriptor memory at 0x1E00.
    static constexpr std::int64_t MaxEEPROMImageSize = 7680;
    static constexpr std::int64_t ReconnectWaitMs = 4000;
    static constexpr int ReconnectAttempts = 11;
    static constexpr int EraseBusyPolls = 200;
    static constexpr std::int64_t ErasePollMs = 100;
    static constexpr std::int64_t EraseSettleMs = 10000;
    static constexpr int FlashBlockSize = 32;
    // The flash of "ORBEN-CDA" is addressed in banks of this many bytes (decimal, not 16 MiB).
    static constexpr std::uint32_t FlashBankSize = 16000000;

    // ASlave: the USB slave that owns the updater (not owned).
    explicit TKVDaqUSBFWUpdater(TKVDaqInterfaceSlave* ASlave);
    ~TKVDaqUSBFWUpdater() override;

    QString GetDeviceName() override;
    QString GetDeviceSN() override;
    QString GetFWVersion() override;
    QStringList SupportsDeviceTypes() override;
    // Chosen by the FPGA family where a device id has several types.
    QString GetFirmwareDeviceType() override;
    // False for the isolated variants "ORBEN-CDI", "ORBEN-HS-I" and "KV-CAN8-I".
    bool GetNeedsSwappedBits(const QString& ADeviceType) override;
    // AFileList: the EEPROM image, then the bitstream. 0, or 3, 4, 5, 6, 7, 8, 9, 10, 11, 29;
    // a file that cannot be read raises before the device is touched.
    std::int32_t UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                 const QString& APackageVersion, TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                 TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool AIsConnectedToBus2) override;

    TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }

    // The supported types of a device id, in their order.
    static QStringList DeviceTypesOf(std::int32_t ADeviceId);
    // The byte with its bit order reversed (0x01 gives 0x80, 0x0F gives 0xF0).
    static std::uint8_t ReverseBits(std::uint8_t AValue);

private:
    // The steps between the two power switches; the caller holds the sync lock.
    std::int32_t ProgramDevice(const QString& ADeviceType, const QByteArray& AImage, const QByteArray& ABitstream);
    std::int32_t WriteEEPROM(const QByteArray& AImage);
    std::int32_t EraseFlash();
    std::int32_t WriteFlash(const QString& ADeviceType, const QByteArray& ABitstream);

    TKVDaqInterfaceSlave* FInterfaceSlave;
};

} // namespace velmora::devices
