// The automated upgrade's run: package, list, selection by mode, the polled upgrade with its
// notification and automatic answers, and the rescan.
#include "firmware/AutomatedFWUpgrade.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/MKDebugUnit.h"
#include "core/logs/RemoteServerLink.h"
#include "core/logs/RemoteServerStatusLink.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/threads/MainThreadDispatcher.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "firmware/FWUpgradeHelper.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/WebDownloader.h"

#include <cmath>

namespace velmora::firmware {

namespace {

constexpr std::int32_t AutomatedFWUpgradeStatus = 308;
constexpr std::int64_t AutomatedFWUpgradePollMs = 1000;

QString AutomatedActionName(devices::TKVDaqFWUpdaterAction AAction)
{
    switch (AAction) {
    case devices::ua_ReconnectManually:
        return QStringLiteral("reconnect the device manually");
    case devices::ua_ReconnectBeforeContinuing:
        return QStringLiteral("power the device off and on");
    case devices::ua_FlashAllImage:
        return QStringLiteral("erase all data on the device's flash drive");
    case devices::ua_RemoveSDCardAndRestart:
        return QStringLiteral("remove the SD card and restart");
    }
    return QStringLiteral("action %1").arg(int(AAction));
}

bool AutomatedAutomationMode()
{
    return core::IsCalOptionsAssigned() && core::CalOptions().AutomationModeEnabled();
}

void AutomatedSetStatus(std::int32_t AStatus)
{
    if (core::IsRemoteServerStatusAssigned())
        core::GetRemoteServerStatus().SetKVCalStatus(AStatus);
}

} // namespace

TAutomatedFWUpgradeProcedure::TAutomatedFWUpgradeProcedure(bool ACreateSuspended)
    : core::TThreadEx(ACreateSuspended), FFirmwareUpgrade(std::make_unique<TFirmwareUpgrade>())
{
}

TAutomatedFWUpgradeProcedure::~TAutomatedFWUpgradeProcedure()
{
    // The run must have ended before the engine goes.
    TThreadEx::BeforeDestruction();
}

void TAutomatedFWUpgradeProcedure::SetKVDaqController(devices::TKVDaqController* AValue)
{
    FFirmwareUpgrade->SetKVDaqController(AValue);
}

bool TAutomatedFWUpgradeProcedure::Init()
{
    FInitialised = false;
    const bool checkOnline = core::IsCalOptionsAssigned() && core::CalOptions().FirmwarePackageCheckForUpdates();
    if (!checkOnline) {
        FFWPackageFilename = core::IsCalOptionsAssigned() ? core::CalOptions().FirmwarePackageFile() : QString();
        FInitialised = true;
        return true;
    }
    TFWUpgradePackageDownloader downloader;
    QString error;
    if (!downloader.DownloadPackage(error)) {
        const QString message = QStringLiteral("Firmware package download failed: ") + error;
        core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Init"), message);
        if (core::IsRemoteServerAssigned())
            core::GetRemoteServer().SetLastErrorMessage(message);
        AutomatedSetStatus(core::KVCalStatusReady);
        FFWPackageFilename.clear();
        return false;
    }
    FFWPackageFilename = TFWUpgradeHelper::GetLocalFWPackageFileName();
    FInitialised = true;
    return true;
}


std::int32_t TAutomatedFWUpgradeProcedure::TotalPercent(const TFWUpgradeDeviceList& AList)
{
    if (AList.Count() == 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < AList.Count(); ++i)
        if (AList.Items(i)->Selected())
            sum += AList.Items(i)->UpgradingPercent();
    // The default rounding mode takes halves to the even neighbour.
    return std::int32_t(std::nearbyint(sum / AList.Count()));
}

bool TAutomatedFWUpgradeProcedure::AutomaticAnswer(devices::TKVDaqFWUpdaterAction AAction)
{
    // Erasing a whole flash image loses the device's data: never without an operator.
    return AAction != devices::ua_FlashAllImage;
}

void TAutomatedFWUpgradeProcedure::AnswerPendingActions()
{
    TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
    for (int i = 0; i < list.Count(); ++i) {
        TFWUpgradeDevice* item = list.Items(i);
        if (!item->DoUpgradingAction())
            continue;
        const devices::TKVDaqFWUpdaterAction action = item->UpgradingAction();
        const bool answer = AutomaticAnswer(action);
        core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Execute"),
                           QStringLiteral("%1: asked to %2, answered %3")
                               .arg(item->LongName(), AutomatedActionName(action),
                                    answer ? QStringLiteral("yes") : QStringLiteral("no")));
        item->AnswerUpgradingAction(answer);
    }
}

void TAutomatedFWUpgradeProcedure::Execute()
{
    if (!FInitialised)
        return;
    const bool automation = AutomatedAutomationMode();
    const bool server = core::IsRemoteServerStatusAssigned();
    AutomatedSetStatus(AutomatedFWUpgradeStatus);

    if (server)
        core::GetRemoteServerStatus().ShowNotificationWindow(QStringLiteral("Loading firmware upgrade package..."), automation);
    bool packageLoaded = false;
    try {
        packageLoaded = FFirmwareUpgrade->LoadFirmwarePackage(FFWPackageFilename);
        if (!packageLoaded)
            core::ShowMessageDialog(FFirmwareUpgrade->PackageLoadFailedMessage(), core::mtError,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        // The device layer's ports belong to the user-interface thread: the list is built there,
        // and the automatic scan stays off while devices restart under their new firmware.
        Synchronize([this]() {
            devices::TKVDaqController* controller = FFirmwareUpgrade->KVDaqController();
            if (controller != nullptr) {
                FPausedAutoScan = controller->AutoScanEnabled();
                FAutoScanPaused = true;
                controller->SetAutoScanEnabled(false);
            }
            FFirmwareUpgrade->BuildUpgradeList();
            const core::TFirmwareUpgradeMode mode =
                core::IsCalOptionsAssigned() ? core::CalOptions().FirmwareUpgradeMode() : core::fumUpgradeAndDowngrade;
            TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
            for (int i = 0; i < list.Count(); ++i) {
                TFWUpgradeDevice* item = list.Items(i);
                item->SetSelected(mode == core::fumUpgradeAndDowngrade || item->UpgradeDeviceStatus() == usUpgrade);
            }
        });
    } catch (const std::exception& e) {
        core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Execute"), QString::fromUtf8(e.what()));
    }
    if (server)
        core::GetRemoteServerStatus().HideNotificationWindow();

    const QString progress = QStringLiteral("Firmware upgrade in progress...");
    if (server)
        core::GetRemoteServerStatus().ShowNotificationWindow(progress, automation);
    try {
        FFirmwareUpgrade->StartUpgradeDevices();
        while (FFirmwareUpgrade->IsUpgrading()) {
            AnswerPendingActions();
            if (server)
                core::GetRemoteServerStatus().UpdateNotificationWindow(progress, automation,
                                                                        TotalPercent(FFirmwareUpgrade->UpgradeList()));
            core::SleepMs(AutomatedFWUpgradePollMs);
        }
        // Without a package the package's message is the reason that stands.
        if (!FFirmwareUpgrade->StopUpgradeDevices() && packageLoaded)
            ReportFailedItems();
    } catch (const std::exception& e) {
        core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Execute"), QString::fromUtf8(e.what()));
    }
    if (server)
        core::GetRemoteServerStatus().HideNotificationWindow();
    RescanAndFinish();
}

void TAutomatedFWUpgradeProcedure::ReportFailedItems()
{
    // Each item that failed or did not start, with its result: the remote client reads it as the
    // last error once the status is back at ready.
    QStringList failures;
    TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
    for (int i = 0; i < list.Count(); ++i) {
        const TFWUpgradeDevice* item = list.Items(i);
        if (!item->Selected() || item->UpgradingResult() == 0)
            continue;
        QString text = QStringLiteral("%1: error code %2").arg(item->LongName()).arg(item->UpgradingResult());
        if (const QString description = item->UpgradingResultDescription(); !description.isEmpty())
            text += QStringLiteral(" [%1]").arg(description);
        failures << text;
    }
    if (failures.isEmpty())
        return;
    const QString message = QStringLiteral("Firmware upgrade failed: ") + failures.join(QStringLiteral("; "));
    core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Execute"), message);
    if (core::IsRemoteServerAssigned())
        core::GetRemoteServer().SetLastErrorMessage(message);
}

void TAutomatedFWUpgradeProcedure::RescanAndFinish()
{
    // The automatic scan comes back on the user-interface thread while the controller surely
    // lives (its owner waits for this thread before it goes).
    try {
        Synchronize([this]() {
            devices::TKVDaqController* controller = FFirmwareUpgrade->KVDaqController();
            if (controller != nullptr && FAutoScanPaused)
                controller->SetAutoScanEnabled(FPausedAutoScan);
            FAutoScanPaused = false;
        });
    } catch (const std::exception& e) {
        core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Execute"), QString::fromUtf8(e.what()));
    }
    // A copy: the procedure may be freed before the queued call runs.
    auto finish = [rescan = FOnRescanDevices]() {
        try {
            if (rescan)
                rescan();
        } catch (const std::exception& e) {
            core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TAutomatedFWUpgradeProcedure.Execute"),
                                QString::fromUtf8(e.what()));
        }
        // Ready only once the list shows the devices with their new firmware.
        AutomatedSetStatus(core::KVCalStatusReady);
    };
    if (core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher())
        dispatcher->Post(finish);
    else
        finish();
}

} // namespace velmora::firmware
