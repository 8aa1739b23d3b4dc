// The stand-in run of the automated firmware upgrade: the status and overlay it shows, the rescan
// at its end.
#include "app/services/standin/AutomatedFWUpgradeStandIn.h"

#include "core/logs/RemoteServerStatusLink.h"
#include "core/options/CalOptionsUnit.h"

namespace velmora::app {

namespace {

constexpr std::int32_t FWUpgradeStandInStatus = 308;

} // namespace

TAutomatedFWUpgradeProcedure::TAutomatedFWUpgradeProcedure(bool ACreateSuspended) : core::TThreadEx(ACreateSuspended)
{
}

TAutomatedFWUpgradeProcedure::~TAutomatedFWUpgradeProcedure() = default;

bool TAutomatedFWUpgradeProcedure::Init()
{
    return true;
}

void TAutomatedFWUpgradeProcedure::Execute()
{
    core::IRemoteServerStatus& server = core::GetRemoteServerStatus();
    const bool automation = core::IsCalOptionsAssigned() && core::CalOptions().AutomationModeEnabled();
    server.SetKVCalStatus(FWUpgradeStandInStatus);
    server.ShowNotificationWindow(QStringLiteral("Loading firmware upgrade package..."), automation);
    server.HideNotificationWindow();
    // The devices come back with their new firmware: the owner rescans on the user interface
    // thread (Synchronize passes an exception of the event to the application's handler).
    if (FOnRescanDevices)
        Synchronize([this]() { FOnRescanDevices(); });
    server.SetKVCalStatus(core::KVCalStatusReady);
}

} // namespace velmora::app
