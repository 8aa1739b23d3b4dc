// The plain firmware updater: supports nothing, and holds the progress and handshake every updater
// shares.
#include "devices/KVDaqFWUpdater.h"

#include "core/i18n/GNUGetText.h"
#include "core/runtime/Exception.h"

#include <algorithm>
#include <cmath>

namespace velmora::devices {

TKVDaqFWUpdater::TKVDaqFWUpdater() = default;

TKVDaqFWUpdater::~TKVDaqFWUpdater() = default;

QString TKVDaqFWUpdater::GetDeviceName()
{
    return {};
}

QString TKVDaqFWUpdater::GetDeviceSN()
{
    return {};
}

QString TKVDaqFWUpdater::GetFWVersion()
{
    return {};
}

QString TKVDaqFWUpdater::GetRevisionNumber()
{
    return {};
}

std::int32_t TKVDaqFWUpdater::GetPriority()
{
    return 0;
}

bool TKVDaqFWUpdater::SupportsFirmwareUpgrade()
{
    return !SupportsDeviceTypes().isEmpty();
}

QStringList TKVDaqFWUpdater::SupportsDeviceTypes()
{
    return {};
}

QString TKVDaqFWUpdater::GetFirmwareDeviceType()
{
    const QStringList types = SupportsDeviceTypes();
    return types.size() == 1 ? types.front() : QString();
}

bool TKVDaqFWUpdater::GetNeedsPowerCycle()
{
    return false;
}

bool TKVDaqFWUpdater::GetNeedsSwappedBits(const QString&)
{
    return true;
}

bool TKVDaqFWUpdater::GetNeedsRestartAfterUpgrade()
{
    return false;
}

bool TKVDaqFWUpdater::ShowPowerCycleWarning()
{
    return false;
}

QString TKVDaqFWUpdater::GetUpgradeResultDescription(std::int32_t AErrCode)
{
    return ResultCodeText(AErrCode);
}

std::int32_t TKVDaqFWUpdater::UpgradeFirmware(const QString&, const QStringList&, const QString&,
                                              TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                              TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool)
{
    FOnUpdateStatus = std::move(AOnUpdateStatus);
    FOnUpdateAction = std::move(AOnUpdateAction);
    FFilesSize = 0;
    FFilesPos = 0;
    UpdateStatus(ps_Started);
    return ur_NotSupported;
}

bool TKVDaqFWUpdater::IsConnectedToSecondaryBus()
{
    return false;
}

ethercat::TSlave* TKVDaqFWUpdater::GetSlave()
{
    return nullptr;
}

QString TKVDaqFWUpdater::GetSlaveFullName()
{
    return {};
}

QString TKVDaqFWUpdater::GetGeneralDeviceName(const QString& ASpecificName)
{
    return ASpecificName;
}

bool TKVDaqFWUpdater::IsReadOnly()
{
    return false;
}

void TKVDaqFWUpdater::UpdateStatus(std::int32_t AStatus)
{
    FProgrammingStatus = AStatus;
    AddProgress(0);
}

void TKVDaqFWUpdater::AddProgress(std::int64_t ADelta)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(FFilesPos, ADelta, &sum))
        throw core::EIntOverflow();
    FFilesPos = sum;
    if (!FOnUpdateStatus)
        return;
    FOnUpdateStatus(this, FProgrammingStatus, ProgressPercent(FFilesPos, FFilesSize));
}

void TKVDaqFWUpdater::SetProgress(std::int64_t AValue)
{
    FFilesPos = AValue;
    AddProgress(0);
}

bool TKVDaqFWUpdater::DoUpdateAction(TKVDaqFWUpdaterAction AAction)
{
    VELMORA_ASSERT(FOnUpdateAction);
    return FOnUpdateAction(this, AAction);
}

bool TKVDaqFWUpdater::IsOrben(const QString& ADeviceType)
{
    static const QStringList orben = {QStringLiteral("ORBEN"), QStringLiteral("ORBEN-CD"), QStringLiteral("ORBEN-CDI"),
                                      QStringLiteral("ORBEN-HS")};
    return orben.contains(ADeviceType, Qt::CaseSensitive);
}

std::int32_t TKVDaqFWUpdater::ProgressPercent(std::int64_t APos, std::int64_t ASize)
{
    if (ASize == 0)
        return 0;
    const double percent = std::trunc(static_cast<double>(APos) / static_cast<double>(ASize) * 100.0);
    return static_cast<std::int32_t>(std::clamp(percent, 0.0, 100.0));
}

QString TKVDaqFWUpdater::ProgrammingStatusText(std::int32_t AStatus)
{
    const auto uploading = [](const char* ASuffix) {
        return core::Translate(QStringLiteral("Uploading")) + QString::fromLatin1(ASuffix);
    };
    switch (AStatus) {
    case ps_Connecting: return core::Translate(QStringLiteral("Connecting"));
    case ps_Disconnecting: return core::Translate(QStringLiteral("Disconnecting"));
    case ps_UploadingPIC: return uploading(" PIC");
    case ps_UploadingFPGA: return uploading(" FPGA");
    case ps_UploadingFx2: return uploading(" Fx2");
    case ps_UploadingImage: return uploading(" Image");
    case ps_Erasing: return core::Translate(QStringLiteral("Erasing"));
    case ps_Reconnecting: return core::Translate(QStringLiteral("Reconnecting"));
    case ps_Starting: return core::Translate(QStringLiteral("Starting"));
    case ps_Stopping: return core::Translate(QStringLiteral("Stopping"));
    case ps_Extracting: return core::Translate(QStringLiteral("Extracting"));
    case ps_Rebooting: return core::Translate(QStringLiteral("Rebooting"));
    case ps_InstallingBitstream: return core::Translate(QStringLiteral("Installing bitstream"));
    case ps_InstallingUboot: return core::Translate(QStringLiteral("Installing uboot"));
    case ps_InstallingImage: return core::Translate(QStringLiteral("Installing image"));
    case ps_CopyingApplication: return core::Translate(QStringLiteral("Copying application"));
    case ps_UpdatingAmplifiers: return core::Translate(QStringLiteral("Updating amplifiers"));
    case ps_VerifyingVersions: return core::Translate(QStringLiteral("Verifying versions"));
    case ps_UploadingFirmware: return uploading(" firmware");
    case ps_UploadingAmplifierFirmware: return uploading(" amplifier firmware");
    case ps_UploadingESI: return uploading(" ESI");
    default: return uploading("");
    }
}

QString TKVDaqFWUpdater::ResultCodeText(std::int32_t AErrCode)
{
    static const char* const texts[] = {
        "",                      // 0 success
        "Not supported",         // 1
        "Unknown error",         // 2
        "Files were not found",  // 3
        "Power off",             // 4
        "Invalid file",          // 5
        "EEPROM write",          // 6
        "EEPROM read",           // 7
        "Verification",          // 8
        "(Re)Connection failed", // 9
        "Erase flash",           // 10
        "Flash write",           // 11
        "Flash read",            // 12
        "Start app",             // 13
        "Stop app",              // 14
        "Uploading failed",      // 15
        "Extracting failed",     // 16
        "Canceled",              // 17
        "Copy failed",           // 18
        "Move failed",           // 19
        "Changefile set",        // 20
        "Deleting file failed",  // 21
        "Installing bit-stream", // 22
        "Installing bootloader", // 23
        "Installing image",      // 24
        "Copying software",      // 25
        "Image error",           // 26
        "Bitstream error",       // 27
        "Software error",        // 28
        "Flash command error",   // 29
    };
    if (AErrCode < 1 || AErrCode >= static_cast<std::int32_t>(std::size(texts)))
        return {};
    return QString::fromLatin1(texts[AErrCode]);
}

} // namespace velmora::devices
