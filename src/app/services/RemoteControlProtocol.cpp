// The protocol's vocabulary, the key and token store, and the reading, execution and answer of
// one request document.
#include "app/services/RemoteControlProtocol.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Exception.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/xml/MkXMLUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "erp/MarokinERP.h"
#include "firmware/AutomatedFWUpgrade.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/WarmupThreadUnit.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace velmora::app {

namespace {

// Both texts are Latin-1 literals that RemoteProtocolText turns into a QString at each lookup.
// Name is compared as it stands with the request's "id" text, so changing one changes what clients
// must send.
struct TRemoteRequestRow {
    const char* Name;
    const char* Description;
};

// In TRequestID order; ridNone has no name.
constexpr std::array<TRemoteRequestRow, RequestIDCount> RemoteRequestRows{{
    {"", "Unknown"},
    {"HELLO", "Hello (echo) command"},
    {"COMMANDS", "Get a list of supported commands"},
    {"VERSIONS", "Get version information"},
    {"DEVICE_LIST", "Get a list of detected devices"},
    {"DEVICE_SELECT", "Select a different device"},
    {"DEVICE_REFRESH", "Perform rescan and refresh of detected devices"},
    {"CAL_PERFORM_ADJUSTMENT", "Perform adjustment procedure"},
    {"CAL_PERFORM_CALIBRATION", "Perform calibration procedure"},
    {"CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION", "Perform adjustment and calibration check procedure"},
    {"CAL_GET_PROCEDURE_STATUS", "Get calibration procedure status"},
    {"CAL_STOP_PROCEDURE", "Stop calibration procedure"},
    {"CAL_GET_WARNING_MESSAGES", "Get calibration warning messages"},
    {"CAL_GET_TEST_STATUS", "Get current test status"},
    {"LOG_IN", "Perform log-in"},
    {"LOG_OUT", "Perform log-out"},
    {"LOG_STATUS", "Get log-in status"},
    {"ERP_LOG_STATUS", "Get ERP log-in status"},
    {"GET_VELMORA_STATUS", "Get Velmora status"},
    {"PREHEAT_PROCEDURE_START", "Starts the preheating procedure"},
    {"PREHEAT_PROCEDURE_STOP", "Stops the preheating procedure"},
    {"FW_UPGRADE", "Perform FW upgrade"},
    {"SET_TRAY_SERIAL_NUMBER", "Set tray serial number"},
}};

struct TRemoteResponseCodeRow {
    std::int32_t Code;
    const char* Text;
};

// The codes have gaps (0, 100, 101, 200 and so on), so the table is searched by Code and not
// indexed. A code without a row is answered with an empty description.
constexpr std::array<TRemoteResponseCodeRow, 16> RemoteResponseCodeRows{{
    {0, "Command performed successfully"},
    {100, "Authentication failed - invalid key or token"},
    {101, "Option not available"},
    {200, "Operation is done"},
    {201, "Operation is in progress"},
    {202, "Operation not started"},
    {203, "Error occurred during procedure"},
    {300, "Velmora is ready to start calibration procedure"},
    {301, "Velmora is starting up"},
    {302, "Rescanning of devices in progress"},
    {303, "External devices not connected correctly"},
    {304, "Connection to database is not valid"},
    {305, "Test device has error"},
    {306, "Calibration is in progress"},
    {307, "Preheating procedure is in progress"},
    {308, "FW upgrade is in progress"},
}};

QString RemoteProtocolText(const char* AText)
{
    return QString::fromLatin1(AText);
}

core::TExtendedLogData RemoteProtocolLogData(const char* AOperation)
{
    return core::TExtendedLogData::Create(QStringLiteral("RemoteControlProtocol"), QStringLiteral("TServerResponse"),
                                          QString::fromLatin1(AOperation));
}

// The nesting depth of the elements under ARoot (ARoot alone: 1), walked without recursion.
int RemoteRequestDepth(core::PVzNode ARoot)
{
    // The walk keeps its own stack of nodes with their depths, so a deeply nested document uses
    // heap memory and not the call stack. The result is exact only up to RemoteRequestMaxDepth;
    // beyond that it is the limit plus one, which is all ParseRequestInfo needs to refuse the
    // document.
    int deepest = 0;
    std::vector<std::pair<core::PVzNode, int>> pending{{ARoot, 1}};
    while (!pending.empty()) {
        // This is a copy and not a reference, because pop_back destroys the element it was read
        // from.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        // A child is pushed at its parent's depth plus one, so the first node past the limit has
        // exactly RemoteRequestMaxDepth + 1. Stopping there leaves the rest of the document
        // unwalked.
        if (deepest > RemoteRequestMaxDepth)
            break;
        for (std::int32_t i = 0, count = core::NodeChildCount(node); i < count; ++i)
            pending.emplace_back(core::NodeChild(node, i), depth + 1);
    }
    return deepest;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TServerResponseHelper

QString TServerResponseHelper::RequestIdToString(TRequestID ARequestID)
{
    // The bound is tested before the table is indexed, so a value outside the enumeration gives an
    // empty string.
    return ARequestID < RequestIDCount ? RemoteProtocolText(RemoteRequestRows[ARequestID].Name) : QString();
}

// The comparison is exact and case-sensitive: "HELLO" gives ridHello, while "hello" gives ridNone.
// The search starts at ridHello because the row of ridNone has an empty name, which is not a
// request.
TRequestID TServerResponseHelper::RequestStringToId(const QString& ARequestString)
{
    if (ARequestString.isEmpty())
        return ridNone;
    for (int id = ridHello; id < RequestIDCount; ++id) {
        if (ARequestString == QLatin1String(RemoteRequestRows[id].Name))
            return static_cast<TRequestID>(id);
    }
    return ridNone;
}

// A value past the end of the table falls back to the row of ridNone and is described as
// "Unknown".
QString TServerResponseHelper::GetRequestDescription(TRequestID ARequestID)
{
    return RemoteProtocolText(RemoteRequestRows[ARequestID < RequestIDCount ? ARequestID : ridNone].Description);
}

// HELLO, LOG_IN and ERP_LOG_STATUS work without a token, LOG_IN because it is the request that
// hands one out. ridNone is let through as well, so that an unknown request is answered with 101
// (option not available) by ExecuteRequest and not with 100. A newly added request needs a token
// unless it is listed here.
bool TServerResponseHelper::RequestRequiresToken(TRequestID ARequestID)
{
    return ARequestID != ridNone && ARequestID != ridHello && ARequestID != ridLogIn && ARequestID != ridERPLogStatus;
}

QString TServerResponseHelper::GetResponseCodeDescription(std::int32_t AResponseCode)
{
    for (const TRemoteResponseCodeRow& row : RemoteResponseCodeRows) {
        if (row.Code == AResponseCode)
            return RemoteProtocolText(row.Text);
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// TAuthManager

void TAuthManager::Initialize(const core::TArrayOfBytes& AValidKeys)
{
    // One lock covers both the new key list and the pruning of the tokens, so no other thread can
    // see a token whose key has just been withdrawn.
    const std::lock_guard lock(FLock);
    FValidKeys.clear();
    for (const QByteArray& key : AValidKeys)
        FValidKeys.push_back(QByteArray(key.constData(), key.size())); // a copy of its own
    // The second part of an entry is the digest of the key the token was given for. Tokens whose
    // key is still in the new list survive, so their clients need not log in again.
    std::erase_if(FTokenStore, [this](const std::pair<QString, QByteArray>& AEntry) {
        return !core::TAuthKeyUtils::FindKeyInList(AEntry.second, FValidKeys);
    });
}

core::TArrayOfBytes TAuthManager::ValidKeys() const
{
    // The returned copy is made before the guard releases the lock, so the caller can go through
    // it while Initialize replaces the list.
    const std::lock_guard lock(FLock);
    return FValidKeys;
}

// Sixteen random bytes become 32 upper-case hexadecimal digits; bytes 0x0A and 0xFF, for example,
// give "0AFF". The method touches no member, so GetTokenForKey can call it with FLock held.
QString TAuthManager::GenerateNewToken()
{
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes returns 1 only on success. With any other result the bytes must not become a
    // token, so the log-in ends with an exception before the store is changed.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw core::Exception(QStringLiteral("The random generator failed to make a token"));
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return QString::fromLatin1(raw.toHex().toUpper());
}

// A key has at most one token. Logging in again with the same key returns the token already held,
// so clients that share a key share the token, and a LOG_OUT by one of them ends it for the others
// too. An unknown key gives an empty string, which LOG_IN answers with code 100.
QString TAuthManager::GetTokenForKey(const QString& AKey)
{
    const QByteArray digest = core::TAuthKeyUtils::KeyDigest(AKey);
    const std::lock_guard lock(FLock);
    // The store can be searched before the key list, because Initialize removes the tokens of
    // withdrawn keys under the same lock. A digest found here therefore belongs to a key that is
    // still valid.
    for (const auto& [token, key] : FTokenStore) {
        if (core::TAuthKeyUtils::CompareKeys(key, digest))
            return token;
    }
    if (!core::TAuthKeyUtils::FindKeyInList(digest, FValidKeys))
        return QString();
    QString token = GenerateNewToken();
    // The digest is stored with the token and not the key itself; Initialize later compares it
    // with the new key list.
    FTokenStore.emplace_back(token, digest);
    return token;
}

bool TAuthManager::IsTokenHeld(const QString& AToken) const
{
    if (AToken.isEmpty())
        return false;
    const QByteArray candidate = AToken.toUtf8();
    const std::lock_guard lock(FLock);
    bool held = false;
    // The comparison stands to the left of "|| held" so that it runs for each entry, even after a
    // match. Written the other way round, it would be skipped once held is true, and the work done
    // would depend on where the token lies in the store.
    for (const auto& entry : FTokenStore)
        held = core::TAuthKeyUtils::CompareKeys(entry.first.toUtf8(), candidate) || held;
    return held;
}

// The result tells whether the token was held, so logging out a second time with the same token
// gives false.
bool TAuthManager::RemoveToken(const QString& AToken)
{
    const std::lock_guard lock(FLock);
    return std::erase_if(FTokenStore, [&](const std::pair<QString, QByteArray>& AEntry) {
               return AEntry.first == AToken;
           }) > 0;
}

// ---------------------------------------------------------------------------------------------
// TServerResponse

TServerResponse::TServerResponse(TAuthManager& AAuthManager)
    : FXML(std::make_unique<core::TXMLSetup>()), FParser(std::make_unique<core::TVzReusableParser>()),
      FAuthManager(AAuthManager)
{
}

// The body runs before the members are destroyed, so the worker threads are ended while the
// document, the state lock and the messages they may still use exist.
TServerResponse::~TServerResponse()
{
    FreeWorkThreads();
}

// Resetting an empty pointer does nothing, so this may be called repeatedly and also when no
// procedure was ever started.
void TServerResponse::FreeWorkThreads()
{
    FCalibrationTestProcedure.reset();
    FFWUpgradeProcedure.reset();
    FWarmupThread.reset();
}

// Keeps one request's parameters from reaching the next. The last messages, the notification state
// and the peer address are left alone, since they outlast a single request.
void TServerResponse::ClearRequest()
{
    FRequestID = ridNone;
    FResponseCode = -1;
    FResponseDescription.clear();
    FToken.clear();
    FKey.clear();
    FDeviceIdx = -1;
    FElapsedPreheatTime = 0;
    FTraySerialNumber.clear();
}

// False means that the body cannot be used at all: empty, too large, not readable as XML or nested
// too deeply. A readable document that is not a known request gives true with FRequestID left at
// ridNone. If it has a Velmora element, GetResponse then answers it with code 101.
bool TServerResponse::ParseRequestInfo(const QByteArray& ABody)
{
    ClearRequest();
    FXML->CloseDocument();
    // The size is tested before parsing, so an oversized body costs no parsing work. The cast
    // makes the signed Qt size comparable with the unsigned limit, and a body of exactly
    // RemoteRequestMaxBodySize bytes is still accepted.
    if (ABody.isEmpty() || static_cast<std::size_t>(ABody.size()) > RemoteRequestMaxBodySize)
        return false;
    if (!FXML->LoadFromString(ABody, *FParser, false) || FXML->StartNode() == nullptr)
        return false;
    // The depth is checked before any element is looked up, so the code below works only on
    // documents within the limit.
    if (RemoteRequestDepth(FXML->StartNode()) > RemoteRequestMaxDepth) {
        core::LogWarn(RemoteProtocolLogData("ParseRequestInfo"),
                      QStringLiteral("Request from %1 refused: elements nested deeper than %2 levels")
                          .arg(FPeerAddress.isEmpty() ? QStringLiteral("?") : FPeerAddress)
                          .arg(RemoteRequestMaxDepth));
        FXML->CloseDocument();
        return false;
    }
    core::PVzNode protocol = FXML->FindNode(FXML->StartNode(), QStringLiteral("Velmora"));
    // The version is compared as text, so only "1" is accepted; "1.0" or a missing attribute
    // leaves the request unknown.
    if (protocol == nullptr || FXML->ReadNodePropStr(protocol, QStringLiteral("Version"), QString()) != QLatin1String("1"))
        return true;
    core::PVzNode request = FXML->FindNode(protocol, QStringLiteral("request"));
    if (request == nullptr)
        return true;
    QString id;
    FXML->ReadString(request, QStringLiteral("id"), id, QString());
    // The id must be set before the parameters are read, because ParseRequestParameters chooses
    // what to read by FRequestID.
    FRequestID = TServerResponseHelper::RequestStringToId(id);
    ParseRequestParameters(FXML->FindNode(request, QStringLiteral("parameters")));
    return true;
}

// Reads only the parameters that belong to the current request; the other fields keep the values
// ClearRequest gave them. A new request with parameters needs its own case here and a reset in
// ClearRequest.
void TServerResponse::ParseRequestParameters(core::TVzNode* AParametersNode)
{
    switch (FRequestID) {
    case ridDeviceSelect:
        FXML->ReadInteger(AParametersNode, QStringLiteral("index"), FDeviceIdx, -1);
        break;
    case ridLogIn:
        FXML->ReadString(AParametersNode, QStringLiteral("key"), FKey, QString());
        break;
    case ridPreheatStart:
        FXML->ReadInteger(AParametersNode, QStringLiteral("elapsed_preheat_time"), FElapsedPreheatTime, 0);
        break;
    case ridSetTraySerialNumber:
        FXML->ReadString(AParametersNode, QStringLiteral("tray_serial_number"), FTraySerialNumber, QString());
        break;
    default:
        break;
    }
    // The token is read for all requests, from parameters/auth/token. Whether it is needed is
    // decided later by IsAuthorizedRequest.
    FXML->ReadString(FXML->FindNode(AParametersNode, QStringLiteral("auth")), QStringLiteral("token"), FToken,
                     QString());
}

bool TServerResponse::IsAuthorizedRequest() const
{
    return !TServerResponseHelper::RequestRequiresToken(FRequestID) || FAuthManager.IsTokenHeld(FToken);
}

// HELLO qualifies because its branch in ExecuteRequest only sets the response code and calls no
// handler. A request that uses handlers or the procedure objects does not belong here.
bool TServerResponse::ExecutesOnAnyThread() const
{
    return FRequestID == ridHello;
}

// These requests read the device list or start work on the devices, so they must see a finished
// scan. Authorisation is part of the test so that a request that will be refused is not held up
// first. DEVICE_REFRESH is absent because it starts a scan and waits afterwards.
bool TServerResponse::WaitsForRescanBefore() const
{
    const bool readsDevices = FRequestID == ridDeviceList || FRequestID == ridDeviceSelect
        || FRequestID == ridPreheatStart || FRequestID == ridPerformAdjustment || FRequestID == ridPerformCheck
        || FRequestID == ridPerformAdjustCheck;
    return readsDevices && FOnWaitForRescan && IsAuthorizedRequest();
}

// Meaningful only after ExecuteRequest: until then FResponseCode is -1 and the result is false. A
// refresh that was declined, for instance with 201 during a calibration, started no scan to wait
// for.
bool TServerResponse::WaitsForRescanAfter() const
{
    return FRequestID == ridDeviceRefresh && FResponseCode == rcSuccess && FOnWaitForRescan;
}

// Tests the handler itself, so it can be called without asking WaitsForRescanBefore or
// WaitsForRescanAfter first.
void TServerResponse::WaitForRescan() const
{
    if (FOnWaitForRescan)
        FOnWaitForRescan();
}

// The answer is built in the request's own document by adding a "response" element under Velmora,
// and the whole document is then saved. False is returned only when AHandOver could not run the
// request; AResponse is then left unchanged. A document without a Velmora element is saved without
// a response.
bool TServerResponse::GetResponse(QByteArray& AResponse, const TRemoteHandOver& AHandOver, bool AWaitsForRescan)
{
    // The request document holds the key in clear: it does not outlive the request.
    struct TRemoteRequestDrop {
        TServerResponse& Owner;
        // Runs on every way out, including the early return and an exception, and after
        // SaveToString has read the document. Another call therefore needs a new ParseRequestInfo
        // first.
        ~TRemoteRequestDrop()
        {
            Owner.FXML->CloseDocument();
            Owner.FKey.clear();
        }
    } drop{*this};

    core::PVzNode protocol = FXML->FindNode(FXML->StartNode(), QStringLiteral("Velmora"));
    if (protocol != nullptr) {
        core::PVzNode response = FXML->CreateNode(protocol, QStringLiteral("response"));
        FXML->CreateNode(response, QStringLiteral("code"));
        FXML->CreateNode(response, QStringLiteral("description"));
        // The wait happens here, before the hand-over, so the thread that executes the request is
        // not the one blocked by it unless both are the same.
        if (AWaitsForRescan && WaitsForRescanBefore())
            FOnWaitForRescan();
        // The token is checked after the wait, since it may have been withdrawn meanwhile. The
        // request is executed inside the condition of the next branch, so a refused request never
        // reaches AHandOver.
        if (!IsAuthorizedRequest()) {
            FResponseCode = rcAuthenticationFailed;
        } else if (!AHandOver([this]() { ExecuteRequest(); })) {
            return false;
        } else if (AWaitsForRescan && WaitsForRescanAfter()) {
            FOnWaitForRescan();
        }
        FResponseDescription = TServerResponseHelper::GetResponseCodeDescription(FResponseCode);
        // Written into the elements made above, so that both stay ahead of "data".
        FXML->WriteInteger(response, QStringLiteral("code"), FResponseCode, -1);
        FXML->WriteString(response, QStringLiteral("description"), FResponseDescription, QString());
    }
    FXML->SaveToString(AResponse, true);
    return true;
}

bool TServerResponse::CalibrationInProgress() const
{
    // A finished procedure object is kept so that its result can still be asked for; its status,
    // not its existence, tells whether a calibration is running.
    return FCalibrationTestProcedure && FCalibrationTestProcedure->GetProcedureStatus() == procedure::cpsInProgress;
}

void TServerResponse::StartCalibrationProcedure(procedure::TCalibrationProcedureType AType)
{
    if (!FOnStartCalibrationProcedure) {
        FResponseCode = rcOptionNotAvailable;
        return;
    }
    // One procedure at a time on the station: a second one would share its instruments.
    if (CalibrationInProgress() || (FOnStationBusy && FOnStationBusy())) {
        FResponseCode = rcOperationInProgress;
        return;
    }
    // The old procedure is released first. Assigning the new one directly would create it while
    // the old one still exists.
    FCalibrationTestProcedure.reset();
    FCalibrationTestProcedure = core::TThreadEx::Create<procedure::TAutomatedTestProcedure>(true);
    // The new procedure is already stored when the handler runs. Code 0 says that the handler was
    // called, not that the calibration succeeded; progress and outcome come from
    // CAL_GET_PROCEDURE_STATUS.
    FOnStartCalibrationProcedure(AType);
    FResponseCode = rcSuccess;
}

// Runs inside the hand-over of GetResponse, after the authorisation check. Each branch must set
// FResponseCode, which is -1 until then, and adds its data under the "response" element that
// GetResponse has already made.
void TServerResponse::ExecuteRequest()
{
    core::TXMLSetup& xml = *FXML;
    switch (FRequestID) {
    case ridNone:
        FResponseCode = rcOptionNotAvailable;
        break;
    case ridHello:
        FResponseCode = rcSuccess;
        break;
    case ridGetCommandsList:
        FillCommandsList();
        FResponseCode = rcSuccess;
        break;
    case ridGetVersionsInfo:
        if (!FOnGetVersionsInfo) {
            FResponseCode = rcOptionNotAvailable;
            break;
        }
        FOnGetVersionsInfo(xml);
        {
            core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                                  QStringLiteral("response"));
            core::PVzNode velmora = xml.CreateNode(
                xml.CreateNode(xml.CreateNode(response, QStringLiteral("data")), QStringLiteral("versions")),
                QStringLiteral("velmora"));
            xml.WriteInteger(velmora, QStringLiteral("protocolversion"), 1, -1);
            xml.WriteInteger(velmora, QStringLiteral("protocolrevision"), 0, -1);
        }
        FResponseCode = rcSuccess;
        break;
    case ridDeviceList:
        if (!FOnGetDevicesList) {
            FResponseCode = rcOptionNotAvailable;
            break;
        }
        FOnGetDevicesList(xml);
        FResponseCode = rcSuccess;
        break;
    case ridDeviceSelect:
        if (!FOnSelectDevice) {
            FResponseCode = rcOptionNotAvailable;
        } else if (CalibrationInProgress()) {
            FResponseCode = rcOperationInProgress;
        } else {
            // The index is passed on as it was read, -1 when the request gave none, so the handler
            // decides what a value outside the list means.
            FOnSelectDevice(FDeviceIdx);
            FResponseCode = rcSuccess;
        }
        break;
    case ridDeviceRefresh:
        if (!FOnRescanDevices) {
            FResponseCode = rcOptionNotAvailable;
        } else if (CalibrationInProgress()) {
            FResponseCode = rcOperationInProgress;
        } else {
            FOnRescanDevices();
            FResponseCode = rcSuccess;
        }
        break;
    case ridPerformAdjustment:
        StartCalibrationProcedure(procedure::cptAdjustment);
        break;
    case ridPerformCheck:
        StartCalibrationProcedure(procedure::cptCheck);
        break;
    case ridPerformAdjustCheck:
        StartCalibrationProcedure(procedure::cptAdjustmentAndCheck);
        break;
    case ridProcedureStatus:
        FillProcedureStatus();
        break;
    // Stopping is only requested here. The run ends later on its own thread, so the answer is 201
    // and the client asks for the status until it is no longer in progress.
    case ridStopCalProcedure:
        if (FOnStartCalibrationProcedure && CalibrationInProgress()) {
            FCalibrationTestProcedure->SetUserStop(true);
            FResponseCode = rcOperationInProgress;
        } else {
            FResponseCode = rcOptionNotAvailable;
        }
        break;
    case ridGetWarningMessages:
        FillWarningMessages();
        FResponseCode = rcSuccess;
        break;
    case ridGetCalTestSatus:
        FillTestStatus();
        break;
    case ridLogIn: {
        const QString token = FAuthManager.GetTokenForKey(FKey);
        if (token.isEmpty()) {
            // Who tried, never with what.
            core::LogWarn(RemoteProtocolLogData("LOG_IN"),
                          QStringLiteral("Log-in with an invalid key from %1")
                              .arg(FPeerAddress.isEmpty() ? QStringLiteral("?") : FPeerAddress));
            FResponseCode = rcAuthenticationFailed;
            break;
        }
        core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                              QStringLiteral("response"));
        core::PVzNode auth = xml.CreateNode(xml.CreateNode(response, QStringLiteral("data")), QStringLiteral("auth"));
        xml.WriteString(auth, QStringLiteral("token"), token, QString());
        FResponseCode = rcSuccess;
        break;
    }
    case ridLogOut:
        // The token was already checked before the hand-over, but another request may have removed
        // it since; the result of the removal decides the answer.
        FResponseCode = FAuthManager.RemoveToken(FToken) ? rcSuccess : rcAuthenticationFailed;
        break;
    case ridLogStatus:
        FResponseCode = FAuthManager.IsTokenHeld(FToken) ? rcSuccess : rcAuthenticationFailed;
        break;
    case ridERPLogStatus:
        FillERPLogStatus();
        FResponseCode = rcSuccess;
        break;
    case ridGetKVCalStatus:
        // The stored status is itself a response code: a value of 302 is answered with "Rescanning
        // of devices in progress".
        FResponseCode = KVCalStatus();
        break;
    case ridPreheatStart:
        if (!FOnDeviceWarmupStart) {
            FResponseCode = rcOptionNotAvailable;
            break;
        }
        // The deleter asks a running warm-up to end and waits for it (serving its synchronised
        // calls meanwhile).
        FWarmupThread.reset();
        FWarmupThread = core::TThreadEx::Create<procedure::TWarmupThread>(true);
        FOnDeviceWarmupStart(FElapsedPreheatTime);
        FResponseCode = rcSuccess;
        break;
    case ridPreheatStop:
        // Terminate only asks the thread to end. The object stays until the next start or
        // FreeWorkThreads, so the answer does not wait for the thread.
        if (FWarmupThread && FWarmupThread->Started()) {
            FWarmupThread->Terminate();
            FResponseCode = rcSuccess;
        } else {
            FResponseCode = rcOptionNotAvailable;
        }
        break;
    case ridPerformFWUpgrade:
        if (!FOnFWUpgrade) {
            FResponseCode = rcOptionNotAvailable;
            break;
        }
        // The previous upgrade object is released before the new one is made, and only once a
        // handler is known to exist.
        FFWUpgradeProcedure.reset();
        FFWUpgradeProcedure = core::TThreadEx::Create<firmware::TAutomatedFWUpgradeProcedure>(true);
        FOnFWUpgrade();
        FResponseCode = rcSuccess;
        break;
    case ridSetTraySerialNumber:
        // Without logging there is nowhere to keep the number, and the request is still answered
        // with success.
        if (core::IsLoggingAssigned())
            core::Logging().WendrixStatisticLog().SetTraySerialNumber(FTraySerialNumber);
        FResponseCode = rcSuccess;
        break;
    }
}

void TServerResponse::FillCommandsList()
{
    core::TXMLSetup& xml = *FXML;
    core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                          QStringLiteral("response"));
    core::PVzNode commands = xml.CreateNode(xml.CreateNode(response, QStringLiteral("data")), QStringLiteral("commands"));
    // Starts after ridNone, which is not a request. The list is the full vocabulary, so it also
    // names requests that answer 101 because their handler is not set.
    for (int id = ridHello; id < RequestIDCount; ++id) {
        // Passing true gives each request its own "command" element, although they all have the
        // same name under one parent.
        core::PVzNode command = xml.CreateNode(commands, QStringLiteral("command"), true);
        xml.WriteString(command, QStringLiteral("id"), TServerResponseHelper::RequestIdToString(TRequestID(id)), QString());
        xml.WriteString(command, QStringLiteral("description"),
                        TServerResponseHelper::GetRequestDescription(TRequestID(id)), QString());
    }
}

void TServerResponse::FillProcedureStatus()
{
    if (!FCalibrationTestProcedure) {
        FResponseCode = rcOptionNotAvailable;
        return;
    }
    procedure::TAutomatedTestProcedure& run = *FCalibrationTestProcedure;
    switch (run.GetProcedureStatus()) {
    case procedure::cpsNotStarted:
        FResponseCode = rcOperationNotStarted;
        break;
    case procedure::cpsInProgress:
        FResponseCode = rcOperationInProgress;
        break;
    case procedure::cpsDone:
        FResponseCode = rcOperationDone;
        break;
    }
    // A stored error message outranks the procedure's own status: a run in progress with an error
    // is answered with 203 and not 201. The message outlasts single requests, so this holds until
    // it is set to an empty text.
    if (!LastErrorMessage().isEmpty())
        FResponseCode = rcProcedureError;

    core::TXMLSetup& xml = *FXML;
    core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                          QStringLiteral("response"));
    core::PVzNode data = xml.CreateNode(response, QStringLiteral("data"));
    // Both steps are reported whichever type was started. PASS means only that no failure is
    // reported for the step, so it should be read together with its completion.
    for (const bool adjustment : {true, false}) {
        core::PVzNode step = xml.CreateNode(data, adjustment ? QStringLiteral("adjustment") : QStringLiteral("check"));
        xml.WriteInteger(step, QStringLiteral("completion"), run.GetProcedureStatusPercent(adjustment), -1);
        xml.WriteString(step, QStringLiteral("status"),
                        run.GetTestProcedureFailed(adjustment) ? QStringLiteral("FAIL") : QStringLiteral("PASS"),
                        QString());
    }
}

void TServerResponse::FillWarningMessages()
{
    core::TXMLSetup& xml = *FXML;
    core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                          QStringLiteral("response"));
    core::PVzNode messages = xml.CreateNode(xml.CreateNode(response, QStringLiteral("data")), QStringLiteral("messages"));
    // Each message is fetched under its own short lock, so the three texts may come from slightly
    // different moments.
    xml.WriteString(messages, QStringLiteral("error"), LastErrorMessage(), QString());
    xml.WriteString(messages, QStringLiteral("warning"), LastWarningMessage(), QString());
    xml.WriteString(messages, QStringLiteral("information"), LastInformationMessage(), QString());
}

void TServerResponse::FillTestStatus()
{
    if (!FCalibrationTestProcedure) {
        FResponseCode = rcOptionNotAvailable;
        return;
    }
    // The procedure writes its test details straight into the document, so this must come before
    // the "test" element is ensured below.
    FCalibrationTestProcedure->GetCurrentTestInfo(*FXML);
    // A run without a device to ask (its start was declined) still answers an empty "test".
    core::TXMLSetup& xml = *FXML;
    core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                          QStringLiteral("response"));
    core::PVzNode data = xml.CreateNode(response, QStringLiteral("data"));
    xml.CreateNode(data, QStringLiteral("test"));
    FResponseCode = rcSuccess;
}

void TServerResponse::FillERPLogStatus()
{
    // Nobody is logged in while no ERP client exists.
    QString name = QStringLiteral(" ");
    QString userName;
    // Only the assertion raised for a missing client is caught; the name then stays a single space
    // and the user name empty, and the request still succeeds. Other exceptions pass on to the
    // caller.
    try {
        erp::TMarokinERP& erp = erp::GetMarokinERP();
        name = erp.UserDisplayName();
        userName = erp.UserEmail();
    } catch (const core::EAssertionFailed&) {
    }
    core::TXMLSetup& xml = *FXML;
    core::PVzNode response = xml.FindNode(xml.FindNode(xml.StartNode(), QStringLiteral("Velmora")),
                                          QStringLiteral("response"));
    core::PVzNode user = xml.CreateNode(xml.CreateNode(response, QStringLiteral("data")), QStringLiteral("user"));
    xml.WriteString(user, QStringLiteral("name"), name, QString());
    xml.WriteString(user, QStringLiteral("username"), userName, QString());
}

// --- state written from any thread

void TServerResponse::SetLastErrorMessage(const QString& AValue)
{
    // Procedures may write these texts from their own threads while a request reads them, so the
    // setters and getters all go through FStateLock. The getters return a copy made under it.
    const std::lock_guard lock(FStateLock);
    FLastErrorMessage = AValue;
}

void TServerResponse::SetLastInformationMessage(const QString& AValue)
{
    const std::lock_guard lock(FStateLock);
    FLastInformationMessage = AValue;
}

void TServerResponse::SetLastWarningMessage(const QString& AValue)
{
    const std::lock_guard lock(FStateLock);
    FLastWarningMessage = AValue;
}

QString TServerResponse::LastErrorMessage() const
{
    const std::lock_guard lock(FStateLock);
    return FLastErrorMessage;
}

QString TServerResponse::LastInformationMessage() const
{
    const std::lock_guard lock(FStateLock);
    return FLastInformationMessage;
}

QString TServerResponse::LastWarningMessage() const
{
    const std::lock_guard lock(FStateLock);
    return FLastWarningMessage;
}

std::int32_t TServerResponse::KVCalStatus() const
{
    const std::lock_guard lock(FStateLock);
    return FKVCalStatus;
}

void TServerResponse::SetKVCalStatus(std::int32_t AValue)
{
    const std::lock_guard lock(FStateLock);
    FKVCalStatus = AValue;
}

// The pointer is not deleted here. The notification methods call the window after releasing
// FStateLock, so the window must outlive such calls even after this is set to null.
void TServerResponse::SetNotificationWindow(core::TNotificationWindowThread* AValue)
{
    const std::lock_guard lock(FStateLock);
    FNotificationWindow = AValue;
}

core::TNotificationWindowThread* TServerResponse::NotificationWindow() const
{
    const std::lock_guard lock(FStateLock);
    return FNotificationWindow;
}

std::int32_t TServerResponse::NotificationWindowID() const
{
    const std::lock_guard lock(FStateLock);
    return FNotificationWindowID;
}

void TServerResponse::ShowNotificationWindow(const QString& ANotificationString, bool AEnabled)
{
    if (!AEnabled)
        return;
    core::TNotificationWindowThread* window = NotificationWindow();
    if (window == nullptr)
        return;
    // The overlay takes its own lock; it is called outside ours.
    const std::int32_t id = window->Show(ANotificationString, -1);
    const std::lock_guard lock(FStateLock);
    FNotificationWindowID = id;
}

void TServerResponse::UpdateNotificationWindow(const QString& ANotificationString, bool AEnabled, double APercents)
{
    if (!AEnabled)
        return;
    core::TNotificationWindowThread* window = nullptr;
    std::int32_t id = -1;
    {
        // Window and id are read under one lock so that they belong together, and the window is
        // then called without it.
        const std::lock_guard lock(FStateLock);
        window = FNotificationWindow;
        id = FNotificationWindowID;
    }
    if (window != nullptr)
        window->Update(id, APercents, ANotificationString);
}

void TServerResponse::HideNotificationWindow()
{
    core::TNotificationWindowThread* window = nullptr;
    std::int32_t id = -1;
    {
        const std::lock_guard lock(FStateLock);
        window = FNotificationWindow;
        id = FNotificationWindowID;
        // The id is taken and cleared in one locked step, so it is hidden only once. If two
        // threads call this while the id is 7, one gets 7 and hides it; the other gets -1 and does
        // nothing.
        FNotificationWindowID = -1;
    }
    if (window != nullptr && id >= 0)
        window->Hide(id);
}

} // namespace velmora::app
