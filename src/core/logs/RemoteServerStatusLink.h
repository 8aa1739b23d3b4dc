// The link from the procedure engine to the remote-control server's program status and its
// progress notification: the warm-up reports "preheating" and "ready" through it, the remote run
// shows its progress. The application registers the server at start-up. Registration and lookup
// are thread-safe; the owner keeps the server alive while it is registered.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::core {

// Program status codes reported to remote clients.
constexpr std::int32_t KVCalStatusReady = 300;
constexpr std::int32_t KVCalStatusPreheating = 307;

// Every operation may be called from any thread and returns without waiting for the user
// interface.
class IRemoteServerStatus {
public:
    virtual ~IRemoteServerStatus();
    // The status code the server reports to its clients from now on.
    virtual void SetKVCalStatus(std::int32_t AStatus) = 0;
    // The progress notification of a remote-controlled operation; shown only when AEnabled.
    virtual void ShowNotificationWindow(const QString& AText, bool AEnabled) = 0;
    virtual void HideNotificationWindow() = 0;
    virtual void UpdateNotificationWindow(const QString& AText, bool AEnabled, std::int32_t APercent) = 0;
};

// The registered server; EAssertionFailed "RemoteServer object is not assigned." when none is.
IRemoteServerStatus& GetRemoteServerStatus();
// Registers the server (nullptr clears the registration).
void SetRemoteServerStatus(IRemoteServerStatus* AServer);
bool IsRemoteServerStatusAssigned();

} // namespace velmora::core
