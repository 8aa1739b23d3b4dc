// TRemoteServer: the program's one remote-control server. An HTTPS server (TLS 1.2 or 1.3, the
// server certificate and key from "certificate.pem" beside the executable, no client certificate)
// that takes the XML requests of the remote-control protocol, checks their tokens and executes
// them on the main thread through the callbacks the main window connects. It also keeps the
// program status, the newest automation-log lines, the work threads of remote requests and the
// overlay of remote-controlled work, which other subsystems reach through the core links
// (SetRemoteServer registers it for both).
//
// Threads: create, start, stop and free it on the main thread, where the installed main-thread
// dispatcher runs. Every connection has a thread of its own (TRemoteHttpServer: bounded in all
// and per client address, each request's head bounded and each request read whole within a
// deadline, kept alive while the client keeps it); one lock (the request guard) is held
// for the handling of a request, whose execution is handed to the main thread while the
// connection thread waits; a wait for a rescan in progress holds no lock. Stopping cancels every hand-over that has not run yet, and never waits
// on the main thread for a connection thread (which may itself wait for the main thread): the
// stopped listener is joined on a thread of its own and at the latest by the destructor. The
// status, the messages and the overlay may be set from any thread.
#pragma once

#include "app/services/RemoteControlProtocol.h"
#include "app/services/RemoteServerConnections.h"
#include "core/logs/RemoteServerLink.h"
#include "core/logs/RemoteServerStatusLink.h"
#include "core/options/AuthKeyUnit.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::app {

class TRemoteServer : public core::IRemoteServerMessages, public core::IRemoteServerStatus {
public:
    // ABindAddress: the IPv4 address every start binds to ("0.0.0.0" in the program, a loopback
    // address in tests). Created stopped, with status 301.
    explicit TRemoteServer(const QString& ABindAddress = QStringLiteral("0.0.0.0"));
    // Stops the server, waits for its connection threads, then frees the work threads (an
    // automated run still in progress is waited for). Unregisters itself when registered.
    ~TRemoteServer() override;
    TRemoteServer(const TRemoteServer&) = delete;
    TRemoteServer& operator=(const TRemoteServer&) = delete;

    // Starts or restarts the server: nothing when it listens on APort with the same key list;
    // without "certificate.pem" shows "certificate.pem file not found. Remote server will not
    // start!" and stays stopped; runs the certificate tool; listens on APort (0: a free port). A
    // port that cannot be opened is logged and shown in one message, and the server stays
    // stopped. True when the server listens afterwards.
    bool StartServer(std::uint16_t APort, const core::TArrayOfBytes& AValidKeys);
    // Stops listening and ends the connections; hand-overs that have not run are cancelled and
    // their requests answered with HTTP status 500.
    void StopServer();
    bool Active() const;
    // The port listened on (the chosen one after a start with port 0); 0 when stopped.
    std::uint16_t ListeningPort() const;

    // The bounded wait for the certificate tool; 10000 ms unless a test shortens it.
    void SetCertificateToolTimeoutMs(int AValue) { FCertificateToolTimeoutMs = AValue; }
    // The bounds of the connections (threads, per client address, the deadline for reading a
    // request whole) the next start uses.
    void SetConnectionLimits(const TRemoteConnectionLimits& AValue) { FConnectionLimits = AValue; }

    TServerResponse& ServerResponse() { return *FServerResponse; }
    TAuthManager& AuthManager() { return *FAuthManager; }

    // --- events and work threads, passed through to the response
    void SetOnGetDevicesList(TFillResponseXMLEvent AValue) { FServerResponse->SetOnGetDevicesList(std::move(AValue)); }
    void SetOnRescanDevices(TRemoteNotifyEvent AValue) { FServerResponse->SetOnRescanDevices(std::move(AValue)); }
    void SetOnWaitForRescan(TRemoteNotifyEvent AValue) { FServerResponse->SetOnWaitForRescan(std::move(AValue)); }
    void SetOnStartCalibrationProcedure(TStartCalibrationProcedureEvent AValue)
    {
        FServerResponse->SetOnStartCalibrationProcedure(std::move(AValue));
    }
    void SetOnGetVersionsInfo(TFillResponseXMLEvent AValue) { FServerResponse->SetOnGetVersionsInfo(std::move(AValue)); }
    void SetOnSelectDevice(TSelectDeviceEvent AValue) { FServerResponse->SetOnSelectDevice(std::move(AValue)); }
    void SetOnDeviceWarmupStart(TStartPreheatEvent AValue) { FServerResponse->SetOnDeviceWarmupStart(std::move(AValue)); }
    void SetOnFWUpgrade(TRemoteNotifyEvent AValue) { FServerResponse->SetOnFWUpgrade(std::move(AValue)); }
    void SetOnStationBusy(TRemoteBusyQuery AValue) { FServerResponse->SetOnStationBusy(std::move(AValue)); }
    procedure::TAutomatedTestProcedure* CalibrationTestProcedure() const
    {
        return FServerResponse->CalibrationTestProcedure();
    }
    firmware::TAutomatedFWUpgradeProcedure* FWUpgradeProcedure() const { return FServerResponse->FWUpgradeProcedure(); }
    procedure::TWarmupThread* WarmupThread() const { return FServerResponse->WarmupThread(); }
    core::TNotificationWindowThread* NotificationWindow() const { return FServerResponse->NotificationWindow(); }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FServerResponse->SetNotificationWindow(AValue); }
    std::int32_t KVCalStatus() const { return FServerResponse->KVCalStatus(); }

    // --- core::IRemoteServerMessages and core::IRemoteServerStatus: any thread
    void SetLastErrorMessage(const QString& AMessage) override;
    void SetLastInformationMessage(const QString& AMessage) override;
    void SetLastWarningMessage(const QString& AMessage) override;
    void SetKVCalStatus(std::int32_t AStatus) override;
    void ShowNotificationWindow(const QString& AText, bool AEnabled) override;
    void HideNotificationWindow() override;
    void UpdateNotificationWindow(const QString& AText, bool AEnabled, std::int32_t APercent) override;

private:
    struct TListener;
    struct THandOverState;

    // Runs the certificate tool beside the executable, logging what the start depends on.
    void PrepareCertificate();
    // One request on a connection thread of AListener: the status and the body of the reply.
    void ServeRequest(TListener& AListener, const QString& APeerAddress, const std::string& ABody, int& AStatus,
                      QByteArray& AReply);
    static void WarnOfAReadableCertificateKey(const QString& ACertificate);
    // The hand-over of one request's execution to the main thread.
    bool HandOverToMainThread(TListener& AListener, const std::function<void()>& AWork);
    // The same for an execution that may run on any thread: run here, under the same conditions
    // (a main thread to hand to, the listener not cancelled).
    bool ExecuteHere(TListener& AListener, const std::function<void()>& AWork);
    // Cancels the listener's pending hand-overs, stops it and hands its join to a reaper thread.
    void RetireListener();
    void JoinFinishedReapers(bool AAll);

    QString FBindAddress;
    int FCertificateToolTimeoutMs = 10000;
    TRemoteConnectionLimits FConnectionLimits;
    std::mutex FGuard; // held for the handling of one request, but not while it waits for a rescan
    std::unique_ptr<TAuthManager> FAuthManager;
    std::unique_ptr<TServerResponse> FServerResponse;

    // The current listener and its settings; main thread.
    std::shared_ptr<TListener> FListener;
    std::uint16_t FDefaultPort = 0;

    // Hand-overs not yet finished, of every listener; guarded by FHandOverLock.
    std::mutex FHandOverLock;
    std::vector<std::shared_ptr<THandOverState>> FHandOvers;

    struct TReaper {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TReaper> FReapers;
};

// The registered server: EAssertionFailed "RemoteServer object is not assigned." when none is.
TRemoteServer& GetRemoteServer();
// Registers the server (nullptr clears), also as the core's message and status link.
void SetRemoteServer(TRemoteServer* AServer);

} // namespace velmora::app
