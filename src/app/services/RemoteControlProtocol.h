// The remote-control protocol: the request names, response codes and their texts, the access keys
// and tokens, and TServerResponse, which reads one XML request document, executes it and turns it
// into the response document. The HTTPS server (RemoteServerUnit.h) carries it.
//
// Threads: TServerResponseHelper is stateless. TAuthManager locks itself; any thread. A
// TServerResponse is driven by one connection thread at a time (the server's request lock); the
// execution step runs on the main thread through the hand-over the caller gives, which also
// creates and frees the work threads. The status code, the last messages and the overlay id are
// guarded by their own lock and may be read and written from any thread.
#pragma once

#include "core/options/AuthKeyUnit.h"
#include "core/threads/ThreadEx.h"
#include "procedure/CalProcedureUnit.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::core {
class TNotificationWindowThread;
class TVzReusableParser;
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::procedure {
class TAutomatedTestProcedure;
class TWarmupThread;
} // namespace velmora::procedure

namespace velmora::firmware {
class TAutomatedFWUpgradeProcedure;
} // namespace velmora::firmware

namespace velmora::app {

enum TRequestID : std::uint8_t {
    ridNone, ridHello, ridGetCommandsList, ridGetVersionsInfo, ridDeviceList, ridDeviceSelect, ridDeviceRefresh,
    ridPerformAdjustment, ridPerformCheck, ridPerformAdjustCheck, ridProcedureStatus, ridStopCalProcedure,
    ridGetWarningMessages, ridGetCalTestSatus, ridLogIn, ridLogOut, ridLogStatus, ridERPLogStatus,
    ridGetKVCalStatus, ridPreheatStart, ridPreheatStop, ridPerformFWUpgrade, ridSetTraySerialNumber
};
constexpr int RequestIDCount = ridSetTraySerialNumber + 1;

// Response codes of the protocol.
constexpr std::int32_t rcSuccess = 0;
constexpr std::int32_t rcAuthenticationFailed = 100;
constexpr std::int32_t rcOptionNotAvailable = 101;
constexpr std::int32_t rcOperationDone = 200;
constexpr std::int32_t rcOperationInProgress = 201;
constexpr std::int32_t rcOperationNotStarted = 202;
constexpr std::int32_t rcProcedureError = 203;
constexpr std::int32_t rcStatusStartingUp = 301;

// The largest request body the server reads; larger bodies are refused before parsing.
constexpr std::size_t RemoteRequestMaxBodySize = 1024 * 1024;
// The deepest element nesting a request may have: the answer carries the whole request back, and
// a deeply nested one would grow many times over in its indented form.
constexpr int RemoteRequestMaxDepth = 64;

class TServerResponseHelper {
public:
    TServerResponseHelper() = delete;

    // The request name; empty for ridNone.
    static QString RequestIdToString(TRequestID ARequestID);
    // The request whose name equals the text exactly; ridNone otherwise.
    static TRequestID RequestStringToId(const QString& ARequestString);
    // "Unknown" for ridNone.
    static QString GetRequestDescription(TRequestID ARequestID);
    // False for ridNone, ridHello, ridLogIn and ridERPLogStatus.
    static bool RequestRequiresToken(TRequestID ARequestID);
    // Empty for a code outside the table.
    static QString GetResponseCodeDescription(std::int32_t AResponseCode);
};

// The valid access keys (SHA-512 digests) and the tokens issued for them. Neither keys nor tokens
// are ever logged. Thread-safe.
class TAuthManager {
public:
    // Copies the keys, then forgets every token whose key is no longer among them.
    void Initialize(const core::TArrayOfBytes& AValidKeys);
    core::TArrayOfBytes ValidKeys() const;
    // 16 bytes of OpenSSL's random generator as 32 upper-case hexadecimal digits. Raises
    // core::Exception when the generator fails.
    static QString GenerateNewToken();
    // The token held for the key text's digest; else a new token when the digest is a valid key;
    // else empty.
    QString GetTokenForKey(const QString& AKey);
    // The token text equals a held token exactly (compared in constant time per token).
    bool IsTokenHeld(const QString& AToken) const;
    // False when the token was not held.
    bool RemoveToken(const QString& AToken);

private:
    mutable std::mutex FLock;
    core::TArrayOfBytes FValidKeys;
    std::vector<std::pair<QString, QByteArray>> FTokenStore; // token, key digest
};

// Runs the execution step of a request on the main thread and waits for it; false when the
// hand-over was cancelled before the work ran (the work then never runs). An exception of the
// work comes back through it.
using TRemoteHandOver = std::function<bool(const std::function<void()>& AWork)>;

using TFillResponseXMLEvent = std::function<void(core::TXMLSetup& AXML)>;
using TStartCalibrationProcedureEvent = std::function<void(procedure::TCalibrationProcedureType AProcedureType)>;
using TSelectDeviceEvent = std::function<void(std::int32_t ADeviceIdx)>;
using TStartPreheatEvent = std::function<void(std::int32_t AElapsedTime)>;
using TRemoteNotifyEvent = std::function<void()>;
// True while the station is busy with a procedure that the server did not start.
using TRemoteBusyQuery = std::function<bool()>;

class TServerResponse {
public:
    explicit TServerResponse(TAuthManager& AAuthManager);
    // Frees the automated run, the firmware upgrade and the warm-up, each asked to end and waited
    // for. On the main thread.
    ~TServerResponse();
    TServerResponse(const TServerResponse&) = delete;
    TServerResponse& operator=(const TServerResponse&) = delete;

    // Clears the request and reads the request document; false when there is no body, the body
    // is larger than RemoteRequestMaxBodySize, not a well-formed XML document or nested deeper
    // than RemoteRequestMaxDepth.
    bool ParseRequestInfo(const QByteArray& ABody);
    // The address of the client whose request is served next, for the log.
    void SetPeerAddress(const QString& AAddress) { FPeerAddress = AAddress; }
    // Builds the response document into AResponse: the execution goes through AHandOver. False
    // when the hand-over was cancelled (no response document). The request document, and with it
    // any key it carried, is dropped afterwards.
    // AWaitsForRescan false: the waits for a rescan in progress (before a request that reads the
    // devices, after a DEVICE_REFRESH) are the caller's, with WaitsForRescanBefore/After.
    bool GetResponse(QByteArray& AResponse, const TRemoteHandOver& AHandOver, bool AWaitsForRescan = true);
    bool IsAuthorizedRequest() const;
    // The parsed request is answered only once the devices are known (an authorized request that
    // reads them), and the answered one waits for the rescan it started (a DEVICE_REFRESH).
    bool WaitsForRescanBefore() const;
    bool WaitsForRescanAfter() const;
    // The parsed request's execution reads and writes nothing but its own answer (HELLO): it may
    // run on the connection's thread instead of the main thread.
    bool ExecutesOnAnyThread() const;
    // Waits while the devices are being found; any thread, without any of this object's state.
    void WaitForRescan() const;

    TRequestID RequestID() const { return FRequestID; }
    // The parser the requests are read with, kept from one request to the next; the names it
    // keeps are bounded (core::TVzReusableParser).
    const core::TVzReusableParser& RequestParser() const { return *FParser; }
    const QString& Token() const { return FToken; }

    // --- events (connected on the main thread)
    void SetOnGetDevicesList(TFillResponseXMLEvent AValue) { FOnGetDevicesList = std::move(AValue); }
    void SetOnRescanDevices(TRemoteNotifyEvent AValue) { FOnRescanDevices = std::move(AValue); }
    // Called on the connection thread, outside the hand-over, where a request needs the device
    // list: after a DEVICE_REFRESH that OnRescanDevices took, and before DEVICE_LIST,
    // DEVICE_SELECT, DEVICE_WARMUP_START and the three starts. Returns once no device scan runs, so that the answer
    // comes when the list is known while the main thread keeps serving.
    void SetOnWaitForRescan(TRemoteNotifyEvent AValue) { FOnWaitForRescan = std::move(AValue); }
    void SetOnStartCalibrationProcedure(TStartCalibrationProcedureEvent AValue)
    {
        FOnStartCalibrationProcedure = std::move(AValue);
    }
    void SetOnGetVersionsInfo(TFillResponseXMLEvent AValue) { FOnGetVersionsInfo = std::move(AValue); }
    void SetOnSelectDevice(TSelectDeviceEvent AValue) { FOnSelectDevice = std::move(AValue); }
    void SetOnDeviceWarmupStart(TStartPreheatEvent AValue) { FOnDeviceWarmupStart = std::move(AValue); }
    void SetOnFWUpgrade(TRemoteNotifyEvent AValue) { FOnFWUpgrade = std::move(AValue); }
    // Asked before an automated run is made: while it answers true (the operator's own procedure
    // runs on the station) a start request is refused as in progress and the kept run stays.
    // Unset: the station is never busy with other work.
    void SetOnStationBusy(TRemoteBusyQuery AValue) { FOnStationBusy = std::move(AValue); }

    // --- the work threads (main thread)
    // Frees the automated run, the firmware upgrade and the warm-up, each asked to end and waited
    // for; they may still report to the server meanwhile.
    void FreeWorkThreads();
    procedure::TAutomatedTestProcedure* CalibrationTestProcedure() const { return FCalibrationTestProcedure.get(); }
    firmware::TAutomatedFWUpgradeProcedure* FWUpgradeProcedure() const { return FFWUpgradeProcedure.get(); }
    procedure::TWarmupThread* WarmupThread() const { return FWarmupThread.get(); }

    // --- state written from any thread
    void SetLastErrorMessage(const QString& AValue);
    void SetLastInformationMessage(const QString& AValue);
    void SetLastWarningMessage(const QString& AValue);
    QString LastErrorMessage() const;
    QString LastInformationMessage() const;
    QString LastWarningMessage() const;
    std::int32_t KVCalStatus() const;
    void SetKVCalStatus(std::int32_t AValue);

    // --- the overlay of remote-controlled work (not owned)
    void SetNotificationWindow(core::TNotificationWindowThread* AValue);
    core::TNotificationWindowThread* NotificationWindow() const;
    // With AEnabled: shows the text without progress and cancel button, remembering its id.
    void ShowNotificationWindow(const QString& ANotificationString, bool AEnabled);
    void UpdateNotificationWindow(const QString& ANotificationString, bool AEnabled, double APercents);
    // Hides the remembered entry, if any, and forgets it.
    void HideNotificationWindow();
    std::int32_t NotificationWindowID() const;

private:
    void ClearRequest();
    void ParseRequestParameters(core::TVzNode* AParametersNode);
    // The dispatch on the request id; sets FResponseCode. Main thread.
    void ExecuteRequest();
    bool CalibrationInProgress() const;
    void StartCalibrationProcedure(procedure::TCalibrationProcedureType AType);
    void FillProcedureStatus();
    void FillCommandsList();
    void FillWarningMessages();
    void FillTestStatus();
    void FillERPLogStatus();

    std::unique_ptr<core::TXMLSetup> FXML;
    std::unique_ptr<core::TVzReusableParser> FParser;
    TRequestID FRequestID = ridNone;
    std::int32_t FResponseCode = -1;
    QString FResponseDescription;
    std::int32_t FDeviceIdx = -1;
    std::int32_t FElapsedPreheatTime = 0;
    QString FTraySerialNumber;
    QString FKey;
    QString FPeerAddress;
    QString FToken;
    TAuthManager& FAuthManager;

    TFillResponseXMLEvent FOnGetDevicesList;
    TRemoteNotifyEvent FOnRescanDevices;
    TRemoteNotifyEvent FOnWaitForRescan;
    TStartCalibrationProcedureEvent FOnStartCalibrationProcedure;
    TFillResponseXMLEvent FOnGetVersionsInfo;
    TSelectDeviceEvent FOnSelectDevice;
    TStartPreheatEvent FOnDeviceWarmupStart;
    TRemoteNotifyEvent FOnFWUpgrade;
    TRemoteBusyQuery FOnStationBusy;

    mutable std::mutex FStateLock; // guards the three messages, the status, the overlay and its id
    QString FLastErrorMessage;
    QString FLastInformationMessage;
    QString FLastWarningMessage;
    std::int32_t FKVCalStatus = rcStatusStartingUp;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    std::int32_t FNotificationWindowID = -1;

    core::TThreadExPtr<procedure::TAutomatedTestProcedure> FCalibrationTestProcedure;
    core::TThreadExPtr<firmware::TAutomatedFWUpgradeProcedure> FFWUpgradeProcedure;
    core::TThreadExPtr<procedure::TWarmupThread> FWarmupThread;
};

} // namespace velmora::app
