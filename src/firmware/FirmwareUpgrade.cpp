// The upgrade list, its binding to the package, the selection rules and the threaded run.
#include "firmware/FirmwareUpgrade.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/FirmwareFolders.h"
#include "core/logs/MKDebugUnit.h"
#include "core/options/GlobalXMLSettingsUnit.h"
#include "core/runtime/Clock.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "ethercat/SIIDefinitionParserUnit.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/WebDownloader.h"
#include "core/i18n/GNUGetText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace velmora::firmware {

namespace {

// Group and element under which the constructor reads the last package name and the destructor
// writes it back. Both must use the same pair, or the remembered name is lost between runs.
const QString UpgradeSettingsGroup = QStringLiteral("Update/Firmware");
const QString UpgradePackageElement = QStringLiteral("FWPackFileName");

// Process-wide and never reset, so thread names stay distinct across runs and engine objects.
std::atomic<int> UpgradeThreadCounter{0};

// The slave-information revision: the 32-bit little-endian value at byte 24.
QString UpgradeSiiRevision(const QString& AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // The value takes bytes 24 to 27, so 28 bytes are the least that can be read. A shorter or
    // unopenable file gives an empty text, which BindItem treats as no known revision.
    if (data.size() < 28)
        return {};
    std::uint32_t value = 0;
    // Runs from the highest byte down. Bytes 03 00 12 00 at 24 to 27 build 0x00, 0x12, 0x1200 and
    // then 0x120003, returned as "1179651". The cast to an unsigned byte keeps a byte of 0x80 or
    // more from being sign-extended over the bits already gathered.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(data.at(24 + i));
    return QString::number(std::int32_t(value));
}

} // namespace

// ---- the thread -----------------------------------------------------------------------------

TFWUpgradeThread::TFWUpgradeThread(TExecuteEvent AOnExecute, TFWUpgradeDevice* ASender)
    : core::TThreadEx(true), FOnExecute(std::move(AOnExecute)), FSender(ASender)
{
}

TFWUpgradeThread::~TFWUpgradeThread() = default;

void TFWUpgradeThread::Execute()
{
    NameThreadForDebugging(QStringLiteral("FWUpgradeThread__%1").arg(++UpgradeThreadCounter));
    // The children are raw pointers to threads owned by other items, so those threads must not be
    // freed before this loop is through. StopUpgradeDevices keeps to that by waiting for all
    // threads first.
    for (TFWUpgradeThread* child : FChildThreads)
        child->WaitFor();
    if (FOnExecute)
        FOnExecute(FSender);
}

// ---- the item -------------------------------------------------------------------------------

TFWUpgradeDevice::TFWUpgradeDevice(TFirmwareUpgrade* AOwner) : FOwner(AOwner) {}

TFWUpgradeDevice::~TFWUpgradeDevice() = default;

QString TFWUpgradeDevice::LongName() const
{
    return FSerialNumber.isEmpty() ? FName : FName + QStringLiteral(" (") + FSerialNumber + QLatin1Char(')');
}

QString TFWUpgradeDevice::FWPackageVersion() const
{
    return FDevicePackage != nullptr ? FDevicePackage->Version() : QString();
}

bool TFWUpgradeDevice::IsReadOnly() const
{
    return FIsReadOnly;
}

// A dependent's own FSelected is not consulted: its group decides, so both run or neither does.
// Read-only is tested first and keeps a dependent out even when its group is selected.
bool TFWUpgradeDevice::Selected() const
{
    if (IsReadOnly())
        return false;
    if (FGroupParent != nullptr)
        return FGroupParent->Selected();
    return FSelected;
}

void TFWUpgradeDevice::SetSelected(bool AValue)
{
    if (IsReadOnly()) {
        FSelected = false;
    } else if (FGroupParent != nullptr) {
        // The group may turn a true value down, so its resulting state is read back instead of
        // storing AValue.
        FGroupParent->SetSelected(AValue);
        FSelected = FGroupParent->Selected();
    } else {
        FSelected = AValue;
    }
}

bool TFWUpgradeDevice::HasUpgradableStatus() const
{
    // Read once into a local, because the item's thread may change the atomic between the
    // comparisons.
    const TFWUpgradeStatus status = UpgradeDeviceStatus();
    return status == usUpgrade || status == usDowngrade || status == usUpToDate || status == usNotProgrammed;
}

// A dependent is upgradable only together with its group. The group in turn asks its dependents
// for HasUpgradableStatus, not IsUpgradable, which would lead back here without end.
bool TFWUpgradeDevice::IsUpgradable() const
{
    const bool result = HasUpgradableStatus();
    if (result && FGroupParent != nullptr)
        return FGroupParent->IsUpgradable();
    return result;
}

// Entries are looked up by type, so a new type normally drops the bound entry, and BindItem takes
// the latest one of the new type and sets the selection afresh.
void TFWUpgradeDevice::SetXMLDeviceType(const QString& AValue)
{
    FXMLDeviceType = AValue;
    FOwner->BindFirmwarePackage();
}

// The entry is stored before binding, so BindItem sees it as the old one. If it belongs to the
// item's type it is kept, and the selection stays; otherwise, as with nullptr, the latest entry
// replaces it.
void TFWUpgradeDevice::SetDevicePackage(TFWDevice* AValue)
{
    FDevicePackage = AValue;
    FOwner->BindFirmwarePackage();
}

void TFWUpgradeDevice::InitPackageRevisionNumber()
{
    // Cleared first, so that each early return and a failed match leave an empty revision.
    // BindItem turns that into 0 and then compares versions alone.
    FPackageRevisionNumber.clear();
    if (FFWUpdater == nullptr || FFWUpdater->GetSlave() == nullptr || FDevicePackage == nullptr)
        return;
    const QString folder = FirmwareExtractionFolder();
    QStringList siiFiles;
    for (const TFWFile& file : FDevicePackage->Files())
        if (file.FFileName.contains(QLatin1String(".sii")))
            siiFiles << folder + file.FFileName;
    const int bus = FFWUpdater->IsConnectedToSecondaryBus() ? 2 : 1;
    // With no type chosen for the item, the bound entry's own type is used for the match.
    const QString type = FXMLDeviceType.isEmpty() ? FDevicePackage->DeviceType() : FXMLDeviceType;
    const QString matched =
        ethercat::TSIIFileDescription::GetMatchedEsiFilename(siiFiles, FFWUpdater->GetSlaveFullName(), bus, type);
    if (!matched.isEmpty())
        FPackageRevisionNumber = UpgradeSiiRevision(matched);
}

QString TFWUpgradeDevice::UpgradingResultDescription() const
{
    // Not asked of the updater: a module's updater goes with its entry when the device's own
    // upgrade reconnects it and the amplifier list is built anew, so after a run it may be gone.
    // No updater has texts of its own for the codes.
    return devices::TKVDaqFWUpdater::ResultCodeText(UpgradingResult());
}

// The thread object stays until StopUpgradeDevices frees it, so its presence alone does not mean a
// running upgrade.
bool TFWUpgradeDevice::IsUpgrading() const
{
    return FUpgradingThread && !FUpgradingThread->IsThreadFinished();
}

void TFWUpgradeDevice::AnswerUpgradingAction(bool AResult)
{
    // The waiting thread goes on as soon as it sees the flag cleared and reads the answer at once.
    // Clearing the flag first could hand it the false that OnUpdateAction stored beforehand.
    FUpgradingActionResult.store(AResult);
    FDoUpgradingAction.store(false);
}

// Runs on the item's thread and reports through the atomics only. The status stays usProcessing
// afterwards, whatever the result, until the item is bound again.
void TFWUpgradeDevice::OnUpgrade()
{
    FUpgradeDeviceStatus.store(usProcessing);
    FUpgradingPercent.store(0);
    FUpgradingResult.store(0);
    FDoUpgradingAction.store(false);
    FNeedsPowerCycle.store(false);
    try {
        QStringList files;
        const QString folder = FirmwareExtractionFolder();
        if (FDevicePackage != nullptr)
            for (const TFWFile& file : FDevicePackage->Files())
                files << folder + file.FFileName;
        // Blocks for the whole upload. The updater calls back into this item through the captured
        // pointer, so the item must outlive the call; the engine's destructor therefore stops the
        // threads before it clears the list.
        FUpgradingResult.store(FFWUpdater->UpgradeFirmware(
            FXMLDeviceType, files, FWPackageVersion(),
            [this](devices::TKVDaqFWUpdater* ASender, std::int32_t AStatus, std::int32_t APercent) {
                OnUpdateStatus(ASender, AStatus, APercent);
            },
            [this](devices::TKVDaqFWUpdater* ASender, devices::TKVDaqFWUpdaterAction AAction) {
                return OnUpdateAction(ASender, AAction);
            },
            FBus2Upgrade));
        // Reached only when the upload returned without an exception; after one, the flag keeps
        // the false set above.
        FNeedsPowerCycle.store(FFWUpdater->GetNeedsPowerCycle());
    } catch (const std::exception& e) {
        // An exception is turned into a result code here, so it does not leave the thread's body
        // and StopUpgradeDevices still sees a failure through the non-zero result.
        core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFWUpgradeDevice.OnUpgrade"),
                           QStringLiteral("%1: %2").arg(LongName(), QString::fromUtf8(e.what())));
        FUpgradingResult.store(devices::ur_UnknownError);
    } catch (...) {
        FUpgradingResult.store(devices::ur_UnknownError);
    }
}

void TFWUpgradeDevice::OnUpdateStatus(devices::TKVDaqFWUpdater*, std::int32_t AStatus, std::int32_t APercent)
{
    // An amplifier-firmware upload keeps its word while its steps report plain uploading.
    if (!(AStatus == devices::ps_UploadingFirmware && FUpgradingStatus.load() == devices::ps_UploadingAmplifierFirmware))
        FUpgradingStatus.store(AStatus);
    FUpgradingPercent.store(APercent);
}

// Called by the updater on the item's thread, which it holds until the watcher has answered.
bool TFWUpgradeDevice::OnUpdateAction(devices::TKVDaqFWUpdater*, devices::TKVDaqFWUpdaterAction AAction)
{
    FUpgradingAction.store(AAction);
    FUpgradingActionResult.store(false);
    // Raised last, so a watcher that sees the flag also finds the action that belongs to it, and
    // an answer it stores is not overwritten by the reset above.
    FDoUpgradingAction.store(true);
    // Polls every 100 ms without a time limit, so an action that nobody answers holds the thread,
    // and each thread waiting for it. Clearing the flag without storing an answer counts as a
    // refusal.
    while (FDoUpgradingAction.load())
        core::SleepMs(100);
    return FUpgradingActionResult.load();
}

// ---- the group ------------------------------------------------------------------------------

TFWUpgradeDeviceGroup::TFWUpgradeDeviceGroup(TFirmwareUpgrade* AOwner) : TFWUpgradeDevice(AOwner)
{
    FIsGridGroup = true;
}

TFWUpgradeDeviceGroup::~TFWUpgradeDeviceGroup() = default;

void TFWUpgradeDeviceGroup::SetSelected(bool AValue)
{
    bool value = AValue;
    // Only selecting is checked; deselecting goes through in every case. A dependent's
    // IsUpgradable also asks this group's own state, so one unsuitable member keeps the whole
    // group unselected.
    if (value)
        for (const TFWUpgradeDevice* dependent : FDependentUpgrades)
            if (!dependent->IsUpgradable())
                value = false;
    TFWUpgradeDevice::SetSelected(value);
}

bool TFWUpgradeDeviceGroup::HasUpgradableStatus() const
{
    if (!TFWUpgradeDevice::HasUpgradableStatus())
        return false;
    // For a group without dependents this is true, and its own state alone decides.
    return std::all_of(FDependentUpgrades.begin(), FDependentUpgrades.end(),
                       [](const TFWUpgradeDevice* ADependent) { return ADependent->HasUpgradableStatus(); });
}

// Links both directions with plain pointers; the list owns both items. From here on the
// dependent's selection is that of the group.
void TFWUpgradeDeviceGroup::AddDependent(TFWUpgradeDevice* ADevice)
{
    FDependentUpgrades.push_back(ADevice);
    ADevice->FGroupParent = this;
}

// ---- the list -------------------------------------------------------------------------------

TFWUpgradeDevice* TFWUpgradeDeviceList::Add(std::unique_ptr<TFWUpgradeDevice> AItem)
{
    // The list holds pointers, so an item's address stays the same when the vector grows. Groups,
    // threads and callers keep such addresses until Clear.
    FItems.push_back(std::move(AItem));
    return FItems.back().get();
}

TFWUpgradeDevice* TFWUpgradeDeviceList::FindItemByUpdater(const devices::TKVDaqFWUpdater* AUpdater) const
{
    for (const auto& item : FItems)
        if (item->FWUpdater() == AUpdater)
            return item.get();
    return nullptr;
}

// ---- the engine -----------------------------------------------------------------------------

TFirmwareUpgrade::TFirmwareUpgrade() : TFirmwareUpgrade(core::FirmwareWorkingFolder()) {}

// Only the name of the last package is read here; the package itself stays empty until one is
// loaded. If the settings cannot be read, the error is logged and the name stays empty.
TFirmwareUpgrade::TFirmwareUpgrade(const QString& AExtractionDir) : FFirmwarePackage(std::make_unique<TFirmwarePackage>())
{
    FExtractionDir = QDir::fromNativeSeparators(AExtractionDir);
    // Created before it is published as the extraction folder. The result is not needed here,
    // since a package load checks the folder itself.
    CreatePrivateFirmwareFolder(FExtractionDir);
    SetFirmwareExtractionFolder(FExtractionDir);
    try {
        core::TGlobalXMLSettingsRef settings;
        settings->XMLSetup().ReadString(settings->ReadNode(UpgradeSettingsGroup), UpgradePackageElement,
                                        FSelectedFWPackageName, QString());
    } catch (const std::exception& e) {
        core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgrade.Create"), QString::fromUtf8(e.what()));
    }
}

// Threads end first, because they work on the items. The list is then cleared by hand: members are
// destroyed in reverse order of declaration, so the package would otherwise go before the items
// that point into it.
TFirmwareUpgrade::~TFirmwareUpgrade()
{
    StopUpgradeDevices();
    try {
        core::TGlobalXMLSettingsRef settings;
        // Nothing loaded and nothing remembered: the file is left as it is.
        if (!FSelectedFWPackageName.isEmpty() || settings->ReadNode(UpgradeSettingsGroup) != nullptr)
            settings->XMLSetup().UpdateString(settings->UpdateNode(UpgradeSettingsGroup, true), UpgradePackageElement,
                                              FSelectedFWPackageName, QString());
    } catch (const std::exception& e) {
        core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgrade.Destroy"), QString::fromUtf8(e.what()));
    }
    // The items refer to the package's entries: they go first.
    FUpgradeList.Clear();
}

bool TFirmwareUpgrade::LoadFirmwarePackage(const QString& AFileName)
{
    return UseFirmwarePackage(ReadFirmwarePackage(AFileName), AFileName);
}

// Static, so it cannot reach the engine's members. The extraction folder is shared by the process,
// however, so a successful read has already updated the files on disk before UseFirmwarePackage
// binds the entries.
TFirmwareUpgrade::TPackageRead TFirmwareUpgrade::ReadFirmwarePackage(const QString& AFileName)
{
    TPackageRead read;
    read.Package = std::make_unique<TFirmwarePackage>();
    read.Loaded = read.Package->LoadFile(AFileName);
    return read;
}

bool TFirmwareUpgrade::UseFirmwarePackage(TPackageRead ARead, const QString& AFileName)
{
    // A caller that passes no package gets it read here, on its own thread.
    if (!ARead.Package)
        ARead = ReadFirmwarePackage(AFileName);
    // The items still point into the previous package while they are bound anew.
    std::unique_ptr<TFirmwarePackage> previous = std::exchange(FFirmwarePackage, std::move(ARead.Package));
    // A failed load keeps the remembered name, yet the failed, empty package still becomes the
    // current one. Binding then leaves the items without an entry, and PackageLoadFailedMessage
    // can ask that package for the reason.
    if (ARead.Loaded)
        FSelectedFWPackageName = AFileName;
    BindFirmwarePackage();
    previous.reset();
    return ARead.Loaded;
}

QString TFirmwareUpgrade::PackageLoadFailedMessage() const
{
    // The old format takes precedence over LastError, because the user needs another package, not
    // the details of the failure.
    if (FFirmwarePackage->IsObsolite()) {
        const QString site = FirmwareDownloadSettings().WebSite;
        return site.isEmpty() ? QStringLiteral("Old file format is not supported. Please download new firmware package.")
                              : QStringLiteral("Old file format is not supported. Please download new firmware package from ") + site;
    }
    QString message = core::Translate(QStringLiteral("Invalid firmware package file."));
    if (!FFirmwarePackage->LastError().isEmpty())
        message += QLatin1Char('\n') + FFirmwarePackage->LastError();
    return message;
}

void TFirmwareUpgrade::BuildUpgradeList()
{
    // Frees all items, so no upgrade thread may still be running and no item pointer from before
    // may be used afterwards. Without a controller the list simply stays empty.
    FUpgradeList.Clear();
    if (FKVDaqController != nullptr) {
        devices::TKVDaqInterfaceList& interfaces = FKVDaqController->DaqInterfaces();
        for (int i = 0; i < interfaces.Count(); ++i) {
            devices::TKVDaqInterface* daqInterface = interfaces.Items(i);
            for (int p = 0; p < daqInterface->PortCount(); ++p) {
                devices::TKVDaqInterfacePort* port = daqInterface->InterfacePorts(p);
                if (!port->Disabled())
                    ScanPort(port);
            }
        }
    }
    BindFirmwarePackage();
}

void TFirmwareUpgrade::ScanPort(devices::TKVDaqInterfacePort* APort)
{
    // A port in the middle of connecting is left alone and adds no items to the list.
    if (APort->Connecting())
        return;
    bool notAllConnected = false;
    // One visible slave that is not connected is enough to have the whole port connected anew;
    // hidden slaves do not count.
    for (int s = 0; s < APort->SlaveCount(); ++s) {
        devices::TKVDaqInterfaceSlave* slave = APort->Slaves(s);
        if (slave->Visible() && !slave->Connected())
            notAllConnected = true;
    }
    bool wasConnected = false;
    if (notAllConnected) {
        // Remembered before the disconnect, since it decides below whether the port is connected
        // again or left disconnected as it was found.
        wasConnected = APort->Connected();
        if (wasConnected)
            APort->Disconnect();
        APort->QuickConnect();
    }
    // Starts empty for each port, so a slice device never joins a group of another port.
    TFWUpgradeDevice* currentGroup = nullptr;
    for (int s = 0; s < APort->SlaveCount(); ++s) {
        devices::TKVDaqInterfaceSlave* slave = APort->Slaves(s);
        // Slaves that the quick connect did not reach are left out of the list.
        if (slave->Visible() && slave->Connected())
            AddSlave(slave, currentGroup);
    }
    // The quick connection served only to read the devices and is ended in either case. An already
    // fully connected port is not touched.
    if (notAllConnected) {
        APort->Disconnect();
        if (wasConnected) {
            // As a connect thread connects: the connect under every lock of the port, then the
            // slaves' initiation.
            APort->SyncConnectAndInitiate().lock();
            try {
                APort->EnterInSyncPort();
                try {
                    APort->Connect();
                } catch (...) {
                    // The port's inner lock is released on the failing path as well, and the
                    // exception goes on to the outer handler, which logs it so that the scan of
                    // the other ports can continue.
                    APort->LeaveInSyncPort();
                    throw;
                }
                APort->LeaveInSyncPort();
                APort->Initiate();
            } catch (const std::exception& e) {
                core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgrade.BuildUpgradeList"),
                                   QStringLiteral("Reconnecting %1 failed: %2").arg(APort->PortName(), QString::fromUtf8(e.what())));
            }
            APort->SyncConnectAndInitiate().unlock();
        }
    }
}

void TFirmwareUpgrade::AddSlave(devices::TKVDaqInterfaceSlave* ASlave, TFWUpgradeDevice*& ACurrentGroup)
{
    devices::TKVDaqFWUpdater* updater = ASlave->FWUpdater();
    const bool group = ASlave->IsUpgradeGroup();
    // A group head is listed even when it cannot be upgraded itself, because the slice devices
    // after it need it as their parent.
    if (updater != nullptr && (group || updater->SupportsFirmwareUpgrade())) {
        TFWUpgradeDevice* item = AddUpdaterItem(updater, QString(), group, !ASlave->IsSliceDevice());
        // Depends on the order of the slaves: slice devices following a group head become its
        // dependents until the next head appears. With the order head A, slice 1, slice 2, head B,
        // slice 3, the first two belong to A and the third to B.
        if (group)
            ACurrentGroup = item;
        else if (ACurrentGroup != nullptr && ASlave->IsSliceDevice())
            if (auto* parent = dynamic_cast<TFWUpgradeDeviceGroup*>(ACurrentGroup))
                parent->AddDependent(item);
    }
    if (!ASlave->HasAmplifiers())
        return;
    auto* bus = dynamic_cast<amplifiers::TKVAmplModule*>(ASlave->AmplModule());
    if (bus == nullptr)
        return;
    int number = 0;
    // Master amplifiers come first and outputs after them, in one list, so the numbers shown run
    // on. With two masters the first output gets the prefix "3 - ".
    std::vector<amplifiers::TKVAmplStatus*> modules(bus->MasterAmplList().begin(), bus->MasterAmplList().end());
    for (const auto& output : bus->AmplOutList())
        modules.push_back(output.get());
    for (amplifiers::TKVAmplStatus* module : modules) {
        // Counts each module, also those that are not listed, so the number shows the module's
        // place and not its rank among the upgradable ones.
        ++number;
        // Taken before the quick connect, which may change the answer. ClearStatus below is meant
        // only for modules that were not detected beforehand.
        const bool detected = module->IsDetected();
        if (!detected)
            module->QuickConnect();
        devices::TKVDaqFWUpdater* moduleUpdater = module->FWUpdater();
        if (moduleUpdater != nullptr && moduleUpdater->SupportsFirmwareUpgrade())
            AddUpdaterItem(moduleUpdater, QString::number(number) + QStringLiteral(" - "), false, false);
        if (!detected)
            module->ClearStatus();
    }
}

TFWUpgradeDevice* TFirmwareUpgrade::AddUpdaterItem(devices::TKVDaqFWUpdater* AUpdater, const QString& APrefix,
                                                   bool AGroup, bool AIsDevice)
{
    // One item per updater: an updater met again refreshes the texts of its item instead of adding
    // a second one that would start a second upload to the same device.
    TFWUpgradeDevice* item = FUpgradeList.FindItemByUpdater(AUpdater);
    if (item == nullptr) {
        std::unique_ptr<TFWUpgradeDevice> created = AGroup ? std::make_unique<TFWUpgradeDeviceGroup>(this)
                                                           : std::make_unique<TFWUpgradeDevice>(this);
        item = FUpgradeList.Add(std::move(created));
        item->FIsDevice = AIsDevice;
        item->FFWUpdater = AUpdater;
        item->FSupported = AUpdater->SupportsFirmwareUpgrade();
        item->FNeedsRestart = AUpdater->GetNeedsRestartAfterUpgrade();
        item->FDefaultXMLDeviceType = AUpdater->GetFirmwareDeviceType();
        item->FXMLDeviceType = item->FDefaultXMLDeviceType;
        item->FXMLSupportsDeviceTypes = AUpdater->SupportsDeviceTypes();
        item->FUpgradingPriority = AUpdater->GetPriority();
    }
    // From here on the values are set for new and known items alike. They are copied, so later
    // queries, including those during a run, do not need the updater.
    item->FIsReadOnly = AUpdater->IsReadOnly();
    const QString name = AUpdater->GetDeviceName();
    item->FName = APrefix + (name.isEmpty() ? QStringLiteral("Unknown") : name);
    item->FSerialNumber = AUpdater->GetDeviceSN();
    item->FFWVersion = AUpdater->GetFWVersion();
    item->FRevisionNumber = AUpdater->GetRevisionNumber();
    return item;
}

void TFirmwareUpgrade::BindFirmwarePackage()
{
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        BindItem(FUpgradeList.Items(i));
}

void TFirmwareUpgrade::BindItem(TFWUpgradeDevice* AItem)
{
    TFWDevice* old = AItem->FDevicePackage;
    // The package is searched by the name the updater gives for the chosen type, not by that type
    // directly.
    const QString key = AItem->FFWUpdater->GetGeneralDeviceName(AItem->FXMLDeviceType);
    AItem->FDevicePackages = FFirmwarePackage->FindDevices(key);
    // An entry of an earlier package is never among the found ones.
    if (std::find(AItem->FDevicePackages.begin(), AItem->FDevicePackages.end(), old) == AItem->FDevicePackages.end())
        AItem->FDevicePackage = FFirmwarePackage->FindLatesDevice(key);
    // Must follow the choice of the entry and precede the status, which uses the revision when the
    // versions are equal.
    AItem->InitPackageRevisionNumber();

    TFWUpgradeStatus status;
    // The order of the tests matters. An empty device version converts to 0, so without its own
    // case an unprogrammed device would look like one with a very old version and would be
    // preselected.
    if (!AItem->FSupported) {
        status = usNotSupported;
    } else if (AItem->FDevicePackage == nullptr) {
        status = usUnknown;
    } else if (AItem->FFWVersion.isEmpty()) {
        status = usNotProgrammed;
    } else {
        // Taken in 64 bits, because the difference of two 32-bit values may not fit in 32. Device
        // 1.2.3 against package 1.3.0 gives 10203 - 10300 = -97, an upgrade.
        std::int64_t difference = std::int64_t(TFirmwarePackage::VersionToInteger(AItem->FFWVersion)) -
                                  TFirmwarePackage::VersionToInteger(AItem->FDevicePackage->Version());
        const std::int32_t packageRevision = TFirmwarePackage::VersionToInteger(AItem->PackageRevisionNumber());
        const std::int32_t deviceRevision = TFirmwarePackage::VersionToInteger(AItem->FRevisionNumber);
        // Revisions decide only between equal versions and only when both are known. Device
        // revision 5 against package revision 7 gives -2, an upgrade; a missing one counts as 0
        // and leaves the item up to date.
        if (difference == 0 && packageRevision > 0 && deviceRevision > 0)
            difference = std::int64_t(deviceRevision) - packageRevision;
        status = difference == 0 ? usUpToDate : (difference < 0 ? usUpgrade : usDowngrade);
    }
    AItem->FUpgradeDeviceStatus.store(status);

    // The selection is set only when the bound entry changed, so binding again because another
    // item got a new type keeps the user's choice. Only an upgrade is preselected; downgrades and
    // unprogrammed devices are left to the user.
    if (AItem->FDevicePackage != old)
        AItem->SetSelected(status == usUpgrade);
    else if (AItem->FDevicePackage == nullptr)
        AItem->SetSelected(false);
}

void TFirmwareUpgrade::StartUpgradeDevices()
{
    std::vector<TFWUpgradeDevice*> started;
    for (int i = 0; i < FUpgradeList.Count(); ++i) {
        TFWUpgradeDevice* item = FUpgradeList.Items(i);
        // Reset for unselected items too, or a mark from an earlier run would make
        // StopUpgradeDevices report failure.
        item->FNotStarted = false;
        if (!item->Selected())
            continue;
        if (item->FDevicePackage == nullptr) {
            // Nothing to upload: the package has no entry of the item's type.
            item->FNotStarted = true;
            item->FUpgradingResult.store(devices::ur_FilesNotFound);
            core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgrade.StartUpgradeDevices"),
                               QStringLiteral("%1 not upgraded: the package has no firmware of type \"%2\"")
                                   .arg(item->LongName(), item->FXMLDeviceType));
            continue;
        }
        // Created but not yet started, since the links between the threads are still to be made.
        item->FUpgradingThread = core::TThreadEx::Create<TFWUpgradeThread>(
            [](TFWUpgradeDevice* ASender) { ASender->OnUpgrade(); }, item);
        started.push_back(item);
    }
    // An item waits for every started item of a higher priority; equal priorities run together.
    for (TFWUpgradeDevice* a : started)
        for (TFWUpgradeDevice* b : started)
            if (a->FUpgradingPriority < b->FUpgradingPriority)
                a->FUpgradingThread->AddChildThread(b->FUpgradingThread.get());
    // Starting comes after all links are made, because Execute walks the child list without a
    // lock.
    for (TFWUpgradeDevice* item : started)
        item->FUpgradingThread->Start();
}

bool TFirmwareUpgrade::StopUpgradeDevices()
{
    // Every thread ends before any is freed: a device's thread waits for its modules' threads
    // first, so a module's thread freed while its device's thread had not yet reached that wait
    // would be waited for after it was gone.
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (TFWUpgradeDevice* item = FUpgradeList.Items(i); item->FUpgradingThread)
            item->FUpgradingThread->WaitFor();
    bool result = true;
    for (int i = 0; i < FUpgradeList.Count(); ++i) {
        TFWUpgradeDevice* item = FUpgradeList.Items(i);
        // Tested before the thread, as such an item has none and would otherwise be passed over.
        if (item->FNotStarted)
            result = false;
        if (!item->FUpgradingThread)
            continue;
        // Only the thread is freed; the result stays in the item for display. A second call finds
        // no threads and returns false only for items still marked as not started.
        item->FUpgradingThread.reset();
        if (item->FUpgradingResult.load() != 0)
            result = false;
    }
    return result;
}

bool TFirmwareUpgrade::IsUpgrading() const
{
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (FUpgradeList.Items(i)->IsUpgrading())
            return true;
    return false;
}

// Dependents count as items of their own: a selected group with three dependents gives 4 when none
// of them is read-only.
std::int32_t TFirmwareUpgrade::NoOfItemsSelected() const
{
    std::int32_t count = 0;
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (FUpgradeList.Items(i)->Selected())
            ++count;
    return count;
}

bool TFirmwareUpgrade::HasAnyUnassignedType() const
{
    // Looks at the type the updater reported, not the one chosen since, so the answer stays true
    // after the user has picked a type.
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (FUpgradeList.Items(i)->FSupported && FUpgradeList.Items(i)->FDefaultXMLDeviceType.isEmpty())
            return true;
    return false;
}

bool TFirmwareUpgrade::IsEEPROMUpgradePossible() const
{
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (!FUpgradeList.Items(i)->FRevisionNumber.isEmpty())
            return true;
    return false;
}

// Items whose upgrade has been started are in usProcessing and no longer count here until they are
// bound again.
bool TFirmwareUpgrade::IsAnyItemNotProgrammed() const
{
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (FUpgradeList.Items(i)->UpgradeDeviceStatus() == usNotProgrammed)
            return true;
    return false;
}

bool TFirmwareUpgrade::AnyItemNeedsRestart() const
{
    // Asks every listed item, selected or not.
    for (int i = 0; i < FUpgradeList.Count(); ++i)
        if (FUpgradeList.Items(i)->FNeedsRestart)
            return true;
    return false;
}

} // namespace velmora::firmware
