// The automated firmware upgrade that the remote server starts on FW_UPGRADE, reduced to what the
// server and the program status see of it: while it runs the status is 308 ("FW upgrade is in
// progress") with the overlay's loading text, and at its end it calls its rescan event and sets
// 300. A placeholder that the firmware-upgrade subsystem replaces with the real package loading
// and upgrade of the selected devices; it upgrades nothing.
//
// Threads: the owner sets it up on the user interface thread before Start; the rescan event is
// raised on the user interface thread through a synchronised call. Terminate is not looked at:
// WaitFor returns when the run has ended.
#pragma once

#include "core/threads/ThreadEx.h"

#include <QString>

#include <functional>

namespace velmora::devices {
class TKVDaqController;
} // namespace velmora::devices

namespace velmora::app {

class TAutomatedFWUpgradeProcedure : public core::TThreadEx {
public:
    using TRescanEvent = std::function<void()>;

    // Created suspended, as the server does.
    explicit TAutomatedFWUpgradeProcedure(bool ACreateSuspended = true);
    ~TAutomatedFWUpgradeProcedure() override;

    void SetOnRescanDevices(TRescanEvent AValue) { FOnRescanDevices = std::move(AValue); }
    devices::TKVDaqController* KVDaqController() const { return FKVDaqController; }
    void SetKVDaqController(devices::TKVDaqController* AValue) { FKVDaqController = AValue; }
    // Chooses and loads the package: the stand-in has none to load and answers true.
    bool Init();

protected:
    void Execute() override;

private:
    TRescanEvent FOnRescanDevices;
    devices::TKVDaqController* FKVDaqController = nullptr;
};

} // namespace velmora::app
