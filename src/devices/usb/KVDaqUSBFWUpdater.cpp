// The upgrade of a USB measuring device: boot EEPROM image, flash erase, bitstream, power cycles and
// reconnects.
#include "devices/usb/KVDaqUSBFWUpdater.h"

#include "core/i18n/ResourceStrings.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/layer/KVDaqInterface.h"

#include <QFile>

#include <algorithm>

namespace velmora::devices {

namespace {

// The whole file, opened read-only; raises when it cannot be read.
QByteArray UsbFWReadWholeFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw core::EStreamError(core::TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2"))
                                     .arg(AFileName, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        throw core::EStreamError(QStringLiteral("Stream read error"));
    return bytes;
}

// Holds the port's sync lock for one scope.
class TUsbFWSyncPortGuard {
public:
    explicit TUsbFWSyncPortGuard(TKVDaqInterfacePort* APort) : FPort(APort) { FPort->EnterInSyncPort(); }
    ~TUsbFWSyncPortGuard() { FPort->LeaveInSyncPort(); }
    TUsbFWSyncPortGuard(const TUsbFWSyncPortGuard&) = delete;
    TUsbFWSyncPortGuard& operator=(const TUsbFWSyncPortGuard&) = delete;

private:
    TKVDaqInterfacePort* FPort;
};

} // namespace

TKVDaqUSBFWUpdater::TKVDaqUSBFWUpdater(TKVDaqInterfaceSlave* ASlave) : FInterfaceSlave(ASlave) {}

TKVDaqUSBFWUpdater::~TKVDaqUSBFWUpdater() = default;

QStringList TKVDaqUSBFWUpdater::DeviceTypesOf(std::int32_t ADeviceId)
{
    switch (ADeviceId) {
    case 2: return {QStringLiteral("MARO-43")};
    case 3: return {QStringLiteral("KV-GPS-CLOCK")};
    case 4:
    case 200:
        return {QStringLiteral("ORBEN"), QStringLiteral("ORBEN-CD"), QStringLiteral("ORBEN-CDI"),
                QStringLiteral("ORBEN-CDA")};
    case 5: return {QStringLiteral("KV-CAN2")};
    case 6: return {QStringLiteral("QTR-VB7")};
    case 7:
    case 202: return {QStringLiteral("ORBEN-HS"), QStringLiteral("ORBEN-HS-I")};
    case 8: return {QStringLiteral("KV-CAN8"), QStringLiteral("KV-CAN8-I")};
    default: return {};
    }
}

std::uint8_t TKVDaqUSBFWUpdater::ReverseBits(std::uint8_t AValue)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (AValue & (1u << bit))
            result |= static_cast<std::uint8_t>(0x80u >> bit);
    return result;
}

QString TKVDaqUSBFWUpdater::GetDeviceName()
{
    return FInterfaceSlave->Connected() ? FInterfaceSlave->DeviceName() : QString();
}

QString TKVDaqUSBFWUpdater::GetDeviceSN()
{
    return FInterfaceSlave->Connected() ? FInterfaceSlave->DeviceSerialNumber() : QString();
}

QString TKVDaqUSBFWUpdater::GetFWVersion()
{
    TKVDadezFpgaModule* fpga = FInterfaceSlave->FPGAModule();
    return FInterfaceSlave->Connected() && fpga ? fpga->FWVersion() : QString();
}

QStringList TKVDaqUSBFWUpdater::SupportsDeviceTypes()
{
    QStringList types = TKVDaqFWUpdater::SupportsDeviceTypes();
    types += DeviceTypesOf(FInterfaceSlave->DeviceID());
    return types;
}

QString TKVDaqUSBFWUpdater::GetFirmwareDeviceType()
{
    const QStringList types = SupportsDeviceTypes();
    if (types.isEmpty())
        return {};
    if (types.size() == 1)
        return types.front();
    TKVDadezFpgaModule* fpga = FInterfaceSlave->FPGAModule();
    if (!fpga)
        return {};
    // The FPGA family, asked in this order; the first that holds wins: 0 Spartan-3, 1 Spartan-6 S,
    // 2 Spartan-6 B, 3 Artix-7.
    int family = -1;
    if (fpga->IsSpartan3())
        family = 0;
    else if (fpga->IsSpartan6S())
        family = 1;
    else if (fpga->IsSpartan6B())
        family = 2;
    else if (fpga->IsArtix7())
        family = 3;
    int index = -1;
    switch (FInterfaceSlave->DeviceID()) {
    case 4:
    case 200: index = family; break;
    case 7:
    case 202:
    case 8: index = family == 1 ? 0 : family == 2 ? 1 : -1; break;
    default: break;
    }
    return index >= 0 && index < types.size() ? types[index] : QString();
}

bool TKVDaqUSBFWUpdater::GetNeedsSwappedBits(const QString& ADeviceType)
{
    return ADeviceType != QLatin1String("ORBEN-CDI") && ADeviceType != QLatin1String("ORBEN-HS-I")
        && ADeviceType != QLatin1String("KV-CAN8-I");
}

std::int32_t TKVDaqUSBFWUpdater::UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                                 const QString& APackageVersion,
                                                 TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                                 TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool AIsConnectedToBus2)
{
    TKVDaqFWUpdater::UpgradeFirmware(ADeviceType, AFileList, APackageVersion, std::move(AOnUpdateStatus),
                                     std::move(AOnUpdateAction), AIsConnectedToBus2);
    if (AFileList.size() != 2)
        return ur_FilesNotFound;
    // Both files are read and checked before the device is touched, so that a bad file never
    // leaves it powered off.
    const QByteArray image = UsbFWReadWholeFile(AFileList[0]);
    const QByteArray bitstream = UsbFWReadWholeFile(AFileList[1]);
    if (image.size() > MaxEEPROMImageSize)
        return ur_InvalidFile;

    TKVDaqInterfacePort* port = FInterfaceSlave->InterfacePort();
    TUsbFWSyncPortGuard sync(port);
    if (!FInterfaceSlave->Connected())
        port->QuickConnect();
    if (!FInterfaceSlave->Connected())
        return ur_ConnectionFailed;
    TKVDadezFx2Module* fx2 = FInterfaceSlave->Fx2Module();
    if (!fx2)
        return ur_ConnectionFailed;

    FFilesSize = 2 * static_cast<std::int64_t>(image.size()) + bitstream.size();
    if (fx2->PowerOnOff(false) != 0)
        return ur_PowerOff;
    const std::int32_t programmed = ProgramDevice(ADeviceType, image, bitstream);
    if (programmed != ur_Success) {
        // The device is not left without power: on again through a connection of its own when
        // the failure came while it was disconnected.
        if (!FInterfaceSlave->Connected())
            port->QuickConnect();
        if (FInterfaceSlave->Connected())
            fx2->PowerOnOff(true);
        return programmed;
    }

    UpdateStatus(ps_Disconnecting);
    port->Disconnect();
    if (ADeviceType == QLatin1String("QTR-VB7")) {
        UpdateStatus(ps_Reconnecting);
        DoUpdateAction(ua_ReconnectManually); // the answer does not matter: the device is awaited below
    }
    for (int attempt = 1;; ++attempt) {
        core::SleepMs(ReconnectWaitMs);
        UpdateStatus(ps_Connecting);
        if (!port->Connected())
            port->Connect();
        port->Initiate();
        if (attempt >= ReconnectAttempts)
            return ur_ConnectionFailed;
        if (port->Connected())
            return ur_Success;
    }
}

std::int32_t TKVDaqUSBFWUpdater::ProgramDevice(const QString& ADeviceType, const QByteArray& AImage,
                                               const QByteArray& ABitstream)
{
    TKVDaqInterfacePort* port = FInterfaceSlave->InterfacePort();
    UpdateStatus(ps_UploadingFx2);
    if (const std::int32_t result = WriteEEPROM(AImage); result != ur_Success)
        return result;

    UpdateStatus(ps_Disconnecting);
    port->Disconnect();
    for (int attempt = 1;; ++attempt) {
        core::SleepMs(ReconnectWaitMs);
        UpdateStatus(ps_Connecting);
        if (!port->Connected())
            port->QuickConnect();
        if (attempt >= ReconnectAttempts)
            return ur_ConnectionFailed;
        if (port->Connected())
            break;
    }

    UpdateStatus(ps_Erasing);
    if (const std::int32_t result = EraseFlash(); result != ur_Success)
        return result;
    UpdateStatus(ps_UploadingFPGA);
    if (const std::int32_t result = WriteFlash(ADeviceType, ABitstream); result != ur_Success)
        return result;
    if (FInterfaceSlave->Fx2Module()->PowerOnOff(true) != 0)
        return ur_PowerOff;
    return ur_Success;
}

std::int32_t TKVDaqUSBFWUpdater::WriteEEPROM(const QByteArray& AImage)
{
    if (AImage.size() > MaxEEPROMImageSize)
        return ur_InvalidFile;
    TKVDadezFx2Module* fx2 = FInterfaceSlave->Fx2Module();
    const auto data = reinterpret_cast<const std::uint8_t*>(AImage.constData());
    const qsizetype size = AImage.size();
    constexpr qsizetype block = TKVDadezFx2Module::EEPROMChunkSize;
    for (qsizetype address = 0; address < size; address += block) {
        const auto n = static_cast<std::uint32_t>(std::min(block, size - address));
        if (fx2->EEPROMWrite(static_cast<std::uint16_t>(address), data + address, n) != 0)
            return ur_EEPROMWrite;
        AddProgress(n);
    }
    std::uint8_t readBack[TKVDadezFx2Module::EEPROMChunkSize];
    for (qsizetype address = 0; address < size; address += block) {
        const auto n = static_cast<std::uint32_t>(std::min(block, size - address));
        if (fx2->EEPROMRead(static_cast<std::uint16_t>(address), n, readBack) != 0)
            return ur_EEPROMRead;
        if (!std::equal(readBack, readBack + n, data + address))
            return ur_Verification;
        AddProgress(n);
    }
    return ur_Success;
}

std::int32_t TKVDaqUSBFWUpdater::EraseFlash()
{
    TKVDadezFx2Module* fx2 = FInterfaceSlave->Fx2Module();
    // A refused erase request leaves the old bitstream in place: writing over it would not work.
    if (fx2->FlashErase() != 0)
        return ur_EraseFlash;
    for (int poll = 1;; ++poll) {
        core::SleepMs(ErasePollMs);
        TRUVARED_Status status;
        if (fx2->ReadStatus(status) != 0)
            return ur_EraseFlash;
        if (!status.FlashBusy)
            break;
        // A flash still busy after 20 s has not been erased.
        if (poll >= EraseBusyPolls)
            return ur_EraseFlash;
    }
    core::SleepMs(EraseSettleMs);
    return ur_Success;
}

std::int32_t TKVDaqUSBFWUpdater::WriteFlash(const QString& ADeviceType, const QByteArray& ABitstream)
{
    TKVDadezFx2Module* fx2 = FInterfaceSlave->Fx2Module();
    const bool banked = ADeviceType == QLatin1String("ORBEN-CDA");
    const bool swapped = GetNeedsSwappedBits(ADeviceType);
    const qsizetype size = ABitstream.size();
    for (qsizetype address = 0; address < size;) {
        if (banked && address % FlashBankSize == 0) {
            QByteArray bank;
            bank.append(static_cast<char>(23));
            bank.append(static_cast<char>(address / FlashBankSize));
            if (fx2->FlashWriteCmd(bank) != 0)
                return ur_FlashCommandError;
        }
        QByteArray block = ABitstream.mid(address, FlashBlockSize);
        if (swapped)
            for (char& byte : block)
                byte = static_cast<char>(ReverseBits(static_cast<std::uint8_t>(byte)));
        if (fx2->FlashWrite(static_cast<std::uint32_t>(address), block) != 0)
            return ur_FlashWrite;
        address += block.size();
        AddProgress(block.size());
    }
    return ur_Success;
}

} // namespace velmora::devices
