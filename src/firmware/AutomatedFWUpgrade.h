// The automated firmware upgrade behind the remote request "FW_UPGRADE": it takes the package
// named in the options, or first downloads the current one when checking for updates is on,
// builds and binds the upgrade list, selects by the configured mode, runs the upgrade while the
// remote server's notification shows the progress, and has the devices rescanned. The program
// status is 308 while it runs and 300 once the devices have been rescanned. Nobody is at the
// station, so the run answers its items' questions itself: reconnect, power and SD-card
// questions yes, the question to erase a whole flash image no, each answer logged.
//
// Threads: created suspended and set up on the user-interface thread, where Init (and the
// download) runs; the body runs on its own thread and drives the engine there, except that the
// upgrade list is built on the user-interface thread (a synchronised call), where the device
// layer's ports live, with the controller's automatic scan paused until the rescan. The rescan is
// a queued call to the user-interface thread. Terminate is not looked at once the run started.
#pragma once

#include "core/threads/ThreadEx.h"
#include "devices/KVDaqFWUpdater.h"

#include <QString>

#include <functional>
#include <memory>

namespace velmora::devices {
class TKVDaqController;
} // namespace velmora::devices

namespace velmora::firmware {

class TFirmwareUpgrade;
class TFWUpgradeDeviceList;

class TAutomatedFWUpgradeProcedure : public core::TThreadEx {
public:
    using TRescanEvent = std::function<void()>;

    // Created suspended, as the server does; the engine extracts into FirmwareWorkingFolder.
    explicit TAutomatedFWUpgradeProcedure(bool ACreateSuspended = true);
    ~TAutomatedFWUpgradeProcedure() override;

    void SetOnRescanDevices(TRescanEvent AValue) { FOnRescanDevices = std::move(AValue); }
    void SetKVDaqController(devices::TKVDaqController* AValue);
    // Chooses the package, downloading it first when checking for updates is on. False when the
    // download failed: then nothing was extracted, the failure is logged and is the remote
    // client's newest error message, the status is 300, and the thread must not be started
    // (started anyway, it does nothing).
    bool Init();

    const QString& FWPackageFilename() const { return FFWPackageFilename; }
    TFirmwareUpgrade& FirmwareUpgrade() { return *FFirmwareUpgrade; }

    // The percentages of the selected items summed, divided by the number of all items and
    // rounded half to even; 0 for an empty list.
    static std::int32_t TotalPercent(const TFWUpgradeDeviceList& AList);
    // The answer the run gives to an item's question.
    static bool AutomaticAnswer(devices::TKVDaqFWUpdaterAction AAction);

protected:
    void Execute() override;

private:
    void AnswerPendingActions();
    // Logs the items whose upgrade failed, with their results, and hands them to the remote server
    // as its last error.
    void ReportFailedItems();
    void RescanAndFinish();

    std::unique_ptr<TFirmwareUpgrade> FFirmwareUpgrade;
    TRescanEvent FOnRescanDevices;
    QString FFWPackageFilename;
    bool FInitialised = false;
    bool FPausedAutoScan = false; // the controller's automatic scan before the run
    bool FAutoScanPaused = false;
};

} // namespace velmora::firmware
