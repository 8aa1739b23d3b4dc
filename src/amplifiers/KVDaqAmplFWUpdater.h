// The firmware updater of one plug-in amplifier module: re-programs the module's microcontroller
// through its bootloader over the device's amplifier bus from one of up to four Intel-HEX files,
// one per hardware variant of the bootloader. Modules are upgraded before their device.
#pragma once

#include "devices/KVDaqFWUpdater.h"

#include <QByteArray>

#include <cstdint>

namespace velmora::amplifiers {

class TKVAmplStatus;

// The Intel-HEX file for a bootloader, read by record address as the tools write it.
// Threads: any; no shared state.
class TKVAmplHexFile {
public:
    // Checks every record up to the end record, which must be there: a colon, hexadecimal pairs,
    // the record's length, its checksum and the address and end records' forms. Empty when the
    // file is sound, else the reason; raises when the file cannot be read.
    static QString Check(const QString& AFileName);
    // The data at the addresses from ASkip on into AImage from place 0 on (data below ASkip lies in
    // the bootloader's area and is dropped; gaps keep AImage's bytes). Empty on success, else the
    // reason: a fault Check finds, no data for the image, data beyond it, or one address given
    // twice with different data. Raises when the file cannot be read.
    static QString Load(const QString& AFileName, std::int64_t ASkip, QByteArray& AImage);
};

// Threads: the queries on the thread that owns the upgrade list; UpgradeFirmware on the module's
// upgrade thread. Each bus command holds the device's amplifier bus lock for its own exchange, so
// the modules of one device are programmed side by side; only the reading of HEX files is
// serialised, by one process-wide lock.
class TKVDaqAmplFWUpdater : public devices::TKVDaqFWUpdater {
public:
    static constexpr int MaxFiles = 4;
    static constexpr int BlockSize = 8;
    static constexpr int GroupBlocks = 8;
    static constexpr std::int32_t EnterWaitMs = 50;
    static constexpr std::int32_t GroupWaitMs = 100;

    // AAmpl: the module that owns the updater (not owned).
    explicit TKVDaqAmplFWUpdater(TKVAmplStatus* AAmpl);
    ~TKVDaqAmplFWUpdater() override;

    QString GetDeviceName() override;
    QString GetDeviceSN() override;
    QString GetFWVersion() override;
    // 1: modules go before their device.
    std::int32_t GetPriority() override;
    QStringList SupportsDeviceTypes() override;
    // AFileList: one to four HEX files, in the order of the bootloader variants. 0, or 3, 5, 9, 11;
    // every file is read and checked before the bootloader is entered: a file that is not sound or
    // does not fit the image gives 5, with a log line naming it and the reason, and the module
    // keeps its firmware. An unreadable file raises.
    std::int32_t UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                 const QString& APackageVersion, devices::TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                 devices::TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool AIsConnectedToBus2) override;

    TKVAmplStatus* Ampl() const { return FAmpl; }
    const QByteArray& BinData() const { return FBinData; }

    // The firmware type and image size of a module type; empty and 0 for types without one.
    static QString FirmwareTypeOf(std::uint8_t AModuleType);
    static std::int64_t ImageSizeOf(std::uint8_t AModuleType);
    // Where the image of the bootloader variant AVariant starts: 2048 for variant 3, else 1536.
    static std::uint32_t StartAddressOf(int AVariant);

private:
    std::int32_t UploadImage(std::uint32_t AStartAddress);

    TKVAmplStatus* FAmpl;
    QByteArray FBinData;
};

} // namespace velmora::amplifiers
