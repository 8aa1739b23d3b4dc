// The firmware updater of one device or plug-in module: its firmware identity for the upgrade list,
// the programming status numbers and result codes every updater and firmware window share, the
// progress arithmetic and the user-action handshake. The plain base supports nothing; the USB,
// EtherCAT and amplifier-module updaters descend from it.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace velmora::ethercat {
class TSlave;
}

namespace velmora::devices {

class TKVDaqFWUpdater;

// What an updater asks the operator to do while it upgrades; true from the handler means go on.
enum TKVDaqFWUpdaterAction : std::uint8_t {
    ua_ReconnectManually,         // disconnect every cable, wait at least 5 s, reconnect
    ua_ReconnectBeforeContinuing, // power the device off, wait at least 1 s, power it on
    ua_FlashAllImage,             // confirm that all data on the device's flash drive will be lost
    ua_RemoveSDCardAndRestart,    // remove the SD card, reboot and reconfigure the system
};

// Status and progress (percent 0 ... 100) of the running upgrade.
using TKVDaqFWUpdaterStatusEvent =
    std::function<void(TKVDaqFWUpdater* ASender, std::int32_t AStatus, std::int32_t APercent)>;
// The operator's answer to an action; blocks the upgrade thread until it is given.
using TKVDaqFWUpdaterActionEvent = std::function<bool(TKVDaqFWUpdater* ASender, TKVDaqFWUpdaterAction AAction)>;

// Programming status numbers (the progress window shows their words with "..." appended).
enum TKVDaqFWProgrammingStatus : std::int32_t {
    ps_Started = 1,
    ps_Connecting = 2,
    ps_Disconnecting = 3,
    ps_UploadingPIC = 4,
    ps_UploadingFPGA = 5,
    ps_UploadingFx2 = 6,
    ps_UploadingImage = 7,
    ps_Erasing = 8,
    ps_Reconnecting = 9,
    ps_Starting = 10,
    ps_Stopping = 11,
    ps_Extracting = 12,
    ps_Rebooting = 13,
    ps_InstallingBitstream = 14,
    ps_InstallingUboot = 15,
    ps_InstallingImage = 16,
    ps_CopyingApplication = 17,
    ps_UpdatingAmplifiers = 18,
    ps_VerifyingVersions = 19,
    ps_UploadingFirmware = 20,
    ps_UploadingAmplifierFirmware = 21,
    ps_UploadingESI = 22,
};

// Result codes of UpgradeFirmware (texts from GetUpgradeResultDescription).
enum TKVDaqFWUpgradeResult : std::int32_t {
    ur_Success = 0,
    ur_NotSupported = 1,
    ur_UnknownError = 2,
    ur_FilesNotFound = 3,
    ur_PowerOff = 4,
    ur_InvalidFile = 5,
    ur_EEPROMWrite = 6,
    ur_EEPROMRead = 7,
    ur_Verification = 8,
    ur_ConnectionFailed = 9,
    ur_EraseFlash = 10,
    ur_FlashWrite = 11,
    ur_FlashRead = 12,
    ur_StartApp = 13,
    ur_StopApp = 14,
    ur_UploadingFailed = 15,
    ur_ExtractingFailed = 16,
    ur_Canceled = 17,
    ur_CopyFailed = 18,
    ur_MoveFailed = 19,
    ur_ChangefileSet = 20,
    ur_DeletingFileFailed = 21,
    ur_InstallingBitStream = 22,
    ur_InstallingBootloader = 23,
    ur_InstallingImage = 24,
    ur_CopyingSoftware = 25,
    ur_ImageError = 26,
    ur_BitstreamError = 27,
    ur_SoftwareError = 28,
    ur_FlashCommandError = 29,
};

// Threads: the queries run on the thread that owns the upgrade list while no upgrade runs;
// UpgradeFirmware, the progress calls and both handlers run on the item's upgrade thread, one
// thread per device or module. GetNeedsPowerCycle is asked on the upgrade thread right after
// UpgradeFirmware; GetUpgradeResultDescription after the thread has ended. A descendant reports a
// failure by its result code; an exception that leaves UpgradeFirmware counts as result 2.
class TKVDaqFWUpdater {
public:
    TKVDaqFWUpdater();
    virtual ~TKVDaqFWUpdater();
    TKVDaqFWUpdater(const TKVDaqFWUpdater&) = delete;
    TKVDaqFWUpdater& operator=(const TKVDaqFWUpdater&) = delete;

    // ---- virtual operations, in the order of the base's slots
    virtual QString GetDeviceName();
    virtual QString GetDeviceSN();
    virtual QString GetFWVersion();
    virtual QString GetRevisionNumber();
    // A higher number is upgraded earlier (amplifier modules before their device).
    virtual std::int32_t GetPriority();
    // True when SupportsDeviceTypes names at least one firmware type.
    virtual bool SupportsFirmwareUpgrade();
    // The firmware type names (matched exactly, with case, against the package's items).
    virtual QStringList SupportsDeviceTypes();
    // The one supported type, else empty.
    virtual QString GetFirmwareDeviceType();
    virtual bool GetNeedsPowerCycle();
    virtual bool GetNeedsSwappedBits(const QString& ADeviceType);
    virtual bool GetNeedsRestartAfterUpgrade();
    virtual bool ShowPowerCycleWarning();
    virtual QString GetUpgradeResultDescription(std::int32_t AErrCode);
    // The base stores the handlers, zeroes the progress, reports status 1 with 0 % and answers 1
    // ("Not supported"); a descendant calls it first and then does its own work.
    virtual std::int32_t UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                         const QString& APackageVersion, TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                         TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool AIsConnectedToBus2);
    virtual bool IsConnectedToSecondaryBus();
    // The EtherCAT master's detected-slave record; nullptr in the base.
    virtual ethercat::TSlave* GetSlave();
    virtual QString GetSlaveFullName();
    // The id under which the package files ASpecificName; ASpecificName in the base.
    virtual QString GetGeneralDeviceName(const QString& ASpecificName);
    virtual bool IsReadOnly();

    // ---- progress and status (upgrade thread)
    // FProgrammingStatus := AStatus, then reports the current percentage.
    void UpdateStatus(std::int32_t AStatus);
    // FFilesPos += ADelta (an overflow raises ERangeError), then reports.
    void AddProgress(std::int64_t ADelta);
    // FFilesPos := AValue, then reports.
    void SetProgress(std::int64_t AValue);
    // The operator's answer; asking without an action handler is an assertion failure.
    bool DoUpdateAction(TKVDaqFWUpdaterAction AAction);

    // True for "ORBEN", "ORBEN-CD", "ORBEN-CDI" and "ORBEN-HS" (exact, with case).
    static bool IsOrben(const QString& ADeviceType);
    // The percentage of APos in ASize: 0 for a size of 0, else truncated and clamped to 0 ... 100.
    static std::int32_t ProgressPercent(std::int64_t APos, std::int64_t ASize);
    // The word a status shows as, translated ("Uploading" with a suffix for some).
    static QString ProgrammingStatusText(std::int32_t AStatus);
    // The text of a result code (not translated); empty for 0 and codes outside 1 ... 29.
    static QString ResultCodeText(std::int32_t AErrCode);

    // ---- properties
    QString DeviceName() { return GetDeviceName(); }
    QString DeviceSN() { return GetDeviceSN(); }
    QString FWVersion() { return GetFWVersion(); }
    QString RevisionNumber() { return GetRevisionNumber(); }
    std::int32_t Priority() { return GetPriority(); }
    std::int32_t ProgrammingStatus() const { return FProgrammingStatus; }
    std::int64_t FilesSize() const { return FFilesSize; }
    void SetFilesSize(std::int64_t AValue) { FFilesSize = AValue; }
    std::int64_t FilesPos() const { return FFilesPos; }
    // A plain store: it does not report.
    void SetFilesPos(std::int64_t AValue) { FFilesPos = AValue; }

protected:
    std::int32_t FProgrammingStatus = 0;
    std::int64_t FFilesSize = 0;
    std::int64_t FFilesPos = 0;
    TKVDaqFWUpdaterStatusEvent FOnUpdateStatus;
    TKVDaqFWUpdaterActionEvent FOnUpdateAction;
};

} // namespace velmora::devices
