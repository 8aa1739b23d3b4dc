// The ERP client's operations. Bodies are compact JSON written member by member, so that their
// members go out in the order the ERP's interface lists them; every body buffer lives only for
// its exchange and the request forgets it afterwards.
#include "erp/MarokinERP.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/ERPLink.h"
#include "core/threads/MainThreadDispatcher.h"
#include "erp/ERPAuthentication.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPHttpClient.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPPartner.h"
#include "erp/ERPSerial.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

#include <atomic>

namespace velmora::erp {

// ---------------------------------------------------------------------------------------------
// The thread of an asynchronous log-in

class TMarokinERPLogInThread : public core::TThreadEx {
public:
    // The owner is held as a plain pointer and must stay alive while Execute runs, since Execute
    // works on its FAuthentication and writes its FLogInErrorText.
    explicit TMarokinERPLogInThread(TMarokinERP* AOwner) : core::TThreadEx(true), FOwner(AOwner) {}

protected:
    void Execute() override
    {
        // Whatever the log-in does, the completion is posted: it is the only place that ends
        // the running state.
        std::int32_t code = MarokinERPLogInErrorCode;
        QString errorText;
        try {
            code = FOwner->FAuthentication->LogIn();
        } catch (const std::exception& error) {
            // An exception without a text gets a substitute, because LogInAsyncCompleted takes an
            // empty FLogInErrorText to mean that nothing was thrown and would report LastError
            // instead.
            errorText = QString::fromUtf8(error.what());
            if (errorText.isEmpty())
                errorText = QStringLiteral("Log-in failed with an error.");
        } catch (...) {
            errorText = QStringLiteral("Log-in failed with an error.");
        }
        // Stored before the completion is handed over: LogInAsyncCompleted reads this text and may
        // run on another thread as soon as it is queued.
        FOwner->FLogInErrorText = errorText;
        const core::TNotifyIntEvent done(FOwner, &TMarokinERP::LogInAsyncCompleted, FOwner->FLifeGuard);
        // The event queue is tried first, then the main-thread dispatcher. With neither installed
        // the completion runs right here, so UpdateUserData and the FOnLogInUpdate handler then
        // run on the log-in thread.
        if (core::TWMEventSync* queue = core::WMEventSyncInstance()) {
            queue->AddEvent(done, FOwner, code);
        } else if (core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher()) {
            dispatcher->Post([done, owner = FOwner, code]() { done.Invoke(owner, code); });
        } else {
            done.Invoke(FOwner, code);
        }
    }

private:
    TMarokinERP* FOwner;
};

namespace {

const QString MarokinERPUnit = QStringLiteral("MarokinERP");
const QString MarokinERPClass = QStringLiteral("TMarokinERP");

core::TExtendedLogData MarokinERPLog(const QString& AMethod)
{
    return core::TExtendedLogData::Create(MarokinERPUnit, MarokinERPClass, AMethod);
}

QString MarokinERPCode(const TERPRequest& ARequest)
{
    return QStringLiteral("Code=%1 (%2)").arg(ARequest.StatusCode()).arg(TERPStatusCode::StatusCodeToString(ARequest.StatusCode()));
}

// A JSON object whose members keep the order they are added in (Qt's objects sort their keys).
class TMarokinERPJsonObject {
public:
    TMarokinERPJsonObject& Add(const QString& AName, const QJsonValue& AValue)
    {
        // A name is not checked for repetition; adding it twice writes the member twice. Callers
        // that may meet a name again ask Contains first, as UpdateSerial does.
        return AddRaw(AName, ValueText(AValue));
    }
    TMarokinERPJsonObject& Add(const QString& AName, const TMarokinERPJsonObject& AObject)
    {
        // The nested object is taken over as finished text, so it must be filled completely before
        // it is added; members given to it later do not appear here.
        return AddRaw(AName, AObject.Text());
    }
    bool Contains(const QString& AName) const { return FNames.contains(AName); }
    bool IsEmpty() const { return FNames.isEmpty(); }
    // Without members this gives "{}", which CreateSerial sends as its data when none of the
    // optional fields is set.
    QByteArray Text() const { return "{" + FMembers.join(',') + "}"; }

private:
    static QByteArray ValueText(const QJsonValue& AValue)
    {
        // A QJsonDocument holds only an array or an object at its top, so a single value is
        // wrapped in an array and the brackets are cut off again. The text AB becomes ["AB"], six
        // characters, and mid(1, 4) leaves "AB" with its quotes and any escaping in place.
        const QByteArray wrapped = QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }
    TMarokinERPJsonObject& AddRaw(const QString& AName, const QByteArray& AText)
    {
        // The plain name is kept for Contains, while the member text below holds its quoted and
        // escaped form.
        FNames.append(AName);
        FMembers.append(ValueText(AName) + ":" + AText);
        return *this;
    }
    QStringList FNames;
    QByteArrayList FMembers;
};

// A data field as it goes out: the text "null" (what a JSON null reads as) is sent empty.
QString MarokinERPDataText(const QString& AValue) { return AValue == QLatin1String("null") ? QString() : AValue; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Life and configuration

TMarokinERP::TMarokinERP() : FAuthentication(std::make_unique<TERPAuthentication>())
{
    // The client is set up in a local object and becomes FConnection only as the last step. An
    // error on the way is logged, not raised: the object then exists without a connection,
    // IsAvailable answers false and ExecuteRequest reports the missing client.
    try {
        auto connection = std::make_unique<TERPHttpClient>();
        SetUserAgent(*connection);
        connection->SetFollowRedirects(true);
        connection->SetReadTimeoutMs(10000);
        connection->SetConnectTimeoutMs(10000);
        connection->SetRequestDeadlineMs(ERPInstallationSettings().RequestDeadlineMs);
        const QString caFile = ERPInstallationSettings().CaCertFile;
        if (!caFile.isEmpty()) {
            QFile file(caFile);
            // The PEM marker must lie completely within the first 64 bytes, so a file with a
            // longer text in front of it is refused. The check makes a wrong CA setting show up
            // here, in the log, instead of at the first exchange. An empty setting skips the block
            // and leaves the client's own CA choice alone.
            if (!file.open(QIODevice::ReadOnly) || !file.read(64).contains("-----BEGIN"))
                throw EERPTlsError(QStringLiteral("The CA file \"%1\" cannot be read as PEM.").arg(caFile));
            connection->SetCaCertFile(caFile);
        }
        FConnection = std::move(connection);
    } catch (const std::exception& error) {
        FConnection.reset();
        core::LogError(MarokinERPLog(QStringLiteral("Create")), QString::fromUtf8(error.what()), &error);
    }
}

TMarokinERP::~TMarokinERP()
{
    // The log-in thread ends by itself (at the latest after the redirect time-out); its queued
    // completion is dropped once this object is gone.
    FLogInThread.reset();
    // Runs after the thread object is released, because the log-in thread and Uninitialize both
    // work on FAuthentication.
    Uninitialize();
}

bool TMarokinERP::Initialize()
{
    // A repeated call is harmless: it answers true without initializing a second time.
    if (FAuthentication->Initialized())
        return true;
    // All four settings must be present before the authentication is touched. Until Initialize has
    // succeeded IsAvailable stays false, and the log-in methods return without doing anything.
    if (FAuthentication->PublishableKey().isEmpty() || FAuthentication->OAuthClientId().isEmpty() ||
        FAuthentication->ServiceName().isEmpty() || FAuthentication->CredentialKey().isEmpty())
        return false;
    return FAuthentication->Initialize();
}

bool TMarokinERP::Uninitialize()
{
    // Calling this without a prior Initialize, or a second time, does nothing; the answer is true
    // in each case.
    if (FAuthentication->Initialized())
        FAuthentication->Uninitialize();
    return true;
}

QString TMarokinERP::SetUserAgent(TERPHttpClient& AConnection)
{
    // The program's text is appended to the agent the connection already has, so a second call on
    // the same connection would append it again. The connection is a parameter because the
    // constructor calls this before FConnection is set.
    const QString agent = AConnection.UserAgent().trimmed() + QLatin1Char(' ') + TERPConsts::GetUserAgent();
    AConnection.SetUserAgent(agent);
    return agent;
}

bool TMarokinERP::IsAvailable() const
{
    // This looks at local state only: no server is asked, and whether a user is logged in plays no
    // part. The host is read on each call, so a change of the setting takes effect at once.
    return FConnection && FAuthentication->Initialized() && !TERPEndpoints::GetERPApiHost().isEmpty();
}

bool TMarokinERP::IsUserAuthenticated() const
{
    // A token being present is enough here; nothing is refreshed. Operations that need a usable
    // log-in go through CheckLogIn instead.
    return FAuthentication->Initialized() && !FAuthentication->UserToken().isEmpty();
}

QString TMarokinERP::UserEmail() const { return FAuthentication->UserEmail(); }
QString TMarokinERP::UserDisplayName() const { return FAuthentication->UserDisplayName(); }
QString TMarokinERP::UserAvatarLink() const { return FAuthentication->UserAvatarUrl(); }
const QImage& TMarokinERP::UserAvatar() const { return FAuthentication->UserAvatar(); }
QString TMarokinERP::UserAuthenticationToken() const { return FAuthentication->UserToken(); }
core::TDateTime TMarokinERP::UserLoginTime() const { return FAuthentication->UserLoginTime(); }
core::TDateTime TMarokinERP::UserExpireTime() const { return FAuthentication->UserExpireTime(); }

void TMarokinERP::SetOnLogInOpenAuthorizeLink(TMarokinERPLogInOpenAuthorizeLink AHandler)
{
    FOnLogInOpenAuthorizeLink = std::move(AHandler);
    // The member is tested, not AHandler, which has just been moved from. The installed function
    // looks up FOnLogInOpenAuthorizeLink when it is called, and an empty handler also detaches the
    // authentication, so that it does not see a handler that could only answer false.
    if (FOnLogInOpenAuthorizeLink)
        FAuthentication->SetOnOpenAuthorizeLink([this](const QString& ALink) { return DoOpenAuthorizeLink(ALink); });
    else
        FAuthentication->SetOnOpenAuthorizeLink({});
}

bool TMarokinERP::DoOpenAuthorizeLink(const QString& ALink)
{
    // False tells the authentication that nobody opened the link.
    return FOnLogInOpenAuthorizeLink ? FOnLogInOpenAuthorizeLink(ALink) : false;
}

// ---------------------------------------------------------------------------------------------
// Log-in

void TMarokinERP::NotifyLogInUpdate(std::int32_t ACode, const QString& AMessage)
{
    if (FOnLogInUpdate)
        FOnLogInUpdate(ACode, AMessage);
}

void TMarokinERP::LogIn()
{
    // Returning here is silent: FOnLogInUpdate is not called, so a caller must not wait for a
    // notification after a refused start.
    if (!IsAvailable() || FAuthenticationActive)
        return;
    // The caller waits for the browser, but the user-interface thread keeps serving its events
    // meanwhile: the link dialog, repaints, and the clipboard, whose owner must hand the copied
    // link to the browser that pastes it. The log-in itself runs as LogInAsync's does.
    FAuthenticationActive = true;
    std::int32_t code = 0;
    try {
        // Events served during the wait can lead back into this object. With FAuthenticationActive
        // already set, a second log-in or a log-out returns at once and CheckLogIn answers false,
        // so operations that depend on it send nothing until the log-in ends.
        code = core::RunWithEventsServed([this]() { return FAuthentication->LogIn(); });
    } catch (...) {
        // Without this reset an exception would leave the flag set, and every later log-in,
        // log-out and CheckLogIn would be refused.
        FAuthenticationActive = false;
        throw;
    }
    // Must come before UpdateUserData, whose CheckLogIn refuses while the flag is set; the
    // permissions would otherwise not be loaded.
    FAuthenticationActive = false;
    // Only a log-in that ended with 0 loads the user's data. The code reported below is that of
    // the log-in, whatever UpdateUserData returns.
    if (code == 0)
        UpdateUserData();
    NotifyLogInUpdate(code, FAuthentication->LastError());
}

void TMarokinERP::LogInAsync()
{
    if (!IsAvailable() || FAuthenticationActive)
        return;
    // Set before the thread starts, so that a second call cannot start another one. For this path
    // LogInAsyncCompleted is what clears it again.
    FAuthenticationActive = true;
    FLogInThread.reset(); // a finished thread of an earlier log-in
    // Emptied before Start: from then on the thread writes this text, and it is read again only in
    // LogInAsyncCompleted.
    FLogInErrorText.clear();
    FLogInThread = core::TThreadEx::Create<TMarokinERPLogInThread>(this);
    FLogInThread->NameThreadForDebugging(QStringLiteral("ERP log-in"));
    FLogInThread->Start();
}

void TMarokinERP::LogInAsyncCompleted(core::TEventSender /*ASender*/, std::int32_t ACode)
{
    // Cleared first for the same reason as in LogIn: the CheckLogIn inside UpdateUserData would
    // refuse otherwise.
    FAuthenticationActive = false;
    std::int32_t code = ACode;
    QString message = FLogInErrorText;
    // A thrown error leaves its text here, a refused log-in a code other than 0; in both cases
    // there is no user whose data could be read.
    if (message.isEmpty() && code == 0) {
        try {
            UpdateUserData();
        } catch (const std::exception& error) {
            // The completion runs inside the event queue: an error must not leave it. It is
            // reported like an error of the log-in itself.
            code = MarokinERPLogInErrorCode;
            message = QString::fromUtf8(error.what());
        }
    }
    // No text means nothing was thrown, and the authentication's own message is passed on without
    // an error entry in the log. Only errors that came as exceptions are logged here.
    if (message.isEmpty())
        message = FAuthentication->LastError();
    else
        core::LogError(MarokinERPLog(QStringLiteral("LogInAsync")), message);
    NotifyLogInUpdate(code, message);
}

void TMarokinERP::RestoreLogin()
{
    if (!IsAvailable() || FAuthenticationActive)
        return;
    // Runs on the calling thread and returns when done. FAuthenticationActive is not set, so
    // UpdateUserData can follow directly.
    const std::int32_t code = FAuthentication->RestoreLogIn();
    if (code == 0)
        UpdateUserData();
    NotifyLogInUpdate(code, FAuthentication->LastError());
}

void TMarokinERP::LogOut()
{
    if (!IsAvailable() || FAuthenticationActive)
        return;
    const std::int32_t code = FAuthentication->LogOut();
    // The permissions go whatever the code says, so a log-out that reports a failure leaves no
    // rights behind either.
    FUserPermissions.Clear();
    NotifyLogInUpdate(code, FAuthentication->LastError());
}

bool TMarokinERP::RefreshLogin() { return CheckLogIn(); }

bool TMarokinERP::CheckLogIn()
{
    // Most operations begin with this method. While a log-in is running it answers false, so they
    // give up without sending anything and without asking the user again.
    if (!IsAvailable() || FAuthenticationActive)
        return false;
    const std::int32_t code = FAuthentication->RefreshLogin();
    // When the user has to log in anew, the handler's answer is the result and is not checked
    // again here; without a handler the answer is false. Any other code than 0 fails without
    // asking.
    if (IsClerkLogInRequired(code))
        return FOnLogInRequired ? FOnLogInRequired() : false;
    return code == 0;
}

bool TMarokinERP::UpdateUserData()
{
    if (!CheckLogIn())
        return false;
    TERPRequest request;
    request.WithRequestData(TERPEndpoints::GetUsersMeEndpoint(), ertGet);
    const bool completed = ExecuteRequest(request);
    core::LogInfo(MarokinERPLog(QStringLiteral("UpdateUserData")),
                  MarokinERPCode(request) + QStringLiteral(" User=") + FAuthentication->UserEmail());
    // The answer must belong to the user who logged in before its rights are taken over. Both
    // comparisons stand ahead of Clear, so a mismatch raises while the permissions held so far are
    // still unchanged.
    if (completed && request.Json().IsValid()) {
        const TJsonParser& json = request.Json();
        if (json.Get(QStringLiteral("email"), QString()) != FAuthentication->UserEmail())
            throw core::Exception(QStringLiteral("User email does not match"));
        if (json.Get(QStringLiteral("display_name"), QString()) != FAuthentication->UserDisplayName())
            throw core::Exception(QStringLiteral("User display name does not match"));
        // The new lists replace the old ones instead of adding to them, so a right withdrawn in
        // the ERP disappears here too. A list missing from the answer leaves its part empty.
        FUserPermissions.Clear();
        QStringList permissions;
        if (json.GetList(QStringLiteral("permissions"), permissions))
            FUserPermissions.GrantPermissions(permissions);
        QStringList roles;
        if (json.GetList(QStringLiteral("roles"), roles))
            FUserPermissions.GrantRoles(roles);
    }
    // Only status 200 counts as success here; another 2xx status gives false.
    return request.StatusCode() == 200;
}

// ---------------------------------------------------------------------------------------------
// Executing requests

void TMarokinERP::PrepareRequestHeaders()
{
    // Set anew for each exchange, because the connection is shared by all requests and the token
    // can change between two of them. FConnection must exist, which ExecuteRequest checks
    // beforehand.
    FConnection->SetAccept(QStringLiteral("application/json"));
    const QString token = FAuthentication->UserToken();
    // No token, no header: after a log-out nothing of the old session goes out.
    if (token.isEmpty())
        FConnection->RemoveCustomHeader(QStringLiteral("Authorization"));
    else
        FConnection->SetCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
}

bool TMarokinERP::ExecuteRequest(TERPRequest& ARequest)
{
    bool completed = false;
    if (!FConnection) {
        // A request object can be used again, so the answer of an earlier exchange is dropped; its
        // status and JSON would otherwise pass for the result of this call.
        ARequest.ClearResponse();
        core::LogError(MarokinERPLog(QStringLiteral("PerformRequest")),
                       QStringLiteral("Exception=EERPRequestError Message=No HTTP client."));
    } else {
        PrepareRequestHeaders();
        try {
            // Exceptions of the exchange end here: they are logged and the caller sees false.
            // EERPError has its own handler, placed first, because it can name its Kind in the
            // log.
            completed = ARequest.PerformRequest(*FConnection);
        } catch (const EERPError& error) {
            core::LogError(MarokinERPLog(QStringLiteral("PerformRequest")),
                           QStringLiteral("Exception=%1 Message=%2").arg(error.Kind(), error.Message()), &error);
        } catch (const std::exception& error) {
            core::LogError(MarokinERPLog(QStringLiteral("PerformRequest")),
                           QStringLiteral("Exception=Exception Message=%1").arg(QString::fromUtf8(error.what())),
                           &error);
        }
    }
    // Reached on every path, also after a missing client or a caught exception, so FLastStatusCode
    // always belongs to the latest request. The handler is called for any status outside 200 to
    // 299: not for 204, but for 302 or 404.
    FLastStatusCode = ARequest.StatusCode();
    if ((FLastStatusCode < 200 || FLastStatusCode > 299) && FOnRequestError)
        FOnRequestError(ARequest);
    if (FLogging)
        core::LogInfo(MarokinERPLog(QStringLiteral("PerformRequest")), ARequest.GetShortRequestStatus());
    // This tells that the exchange was carried out, not that the ERP agreed; callers therefore
    // look at the status, the success flag or the answer as well.
    return completed;
}

bool TMarokinERP::ExecuteJsonRequest(TERPRequest& ARequest, const QByteArray& ABody)
{
    // The buffer lives on this stack frame and must be open for reading before the request takes
    // its bytes. It is still attached while ExecuteRequest runs, including its error handler.
    QBuffer body;
    body.setData(ABody);
    body.open(QIODevice::ReadOnly);
    ARequest.WithContentType(QStringLiteral("application/json")).WithRequestStream(&body);
    const bool completed = ExecuteRequest(ARequest);
    // Needed because the request often belongs to a record, as in CreateSerial, and outlives the
    // buffer; the pointer would dangle after the return.
    ARequest.WithRequestStream(nullptr);
    return completed;
}

bool TMarokinERP::TestConnection()
{
    // CheckLogIn is left out on purpose of the test: the ERP can be probed without a user. A token
    // that happens to be present is still sent by PrepareRequestHeaders.
    TERPRequest request;
    request.WithRequestData(TERPEndpoints::GetApiHealthEndpoint(), ertGet);
    const bool completed = ExecuteRequest(request);
    core::LogInfo(MarokinERPLog(QStringLiteral("TestConnection")), MarokinERPCode(request));
    // A reachable server is not enough: the answer must be JSON whose "health" member is exactly
    // "OK", in capitals.
    return completed && request.Json().IsValid() &&
           request.Json().Get(QStringLiteral("health"), QString()) == QLatin1String("OK");
}

// ---------------------------------------------------------------------------------------------
// Serials

bool TMarokinERP::GetSerialById(const QString& AId, TERPSerial& ASerial)
{
    // Emptied before any check, so after a failure the caller does not find the previous serial in
    // the record.
    ASerial.Clear();
    // The id is tested first, so a call without one causes no refresh and no log-in prompt. The
    // other reading methods keep the same order.
    if (AId.isEmpty() || !CheckLogIn())
        return false;
    // The request belongs to the record, so the caller can still look at its status and answer
    // after this method has returned.
    TERPRequest& request = ASerial.Request();
    request.WithRequestData(TERPEndpoints::GetSerialsEndpoint() + QLatin1Char('/') + AId, ertGet,
                            {QStringLiteral("include=product,calibrationTrayPreparedByUser")});
    // A good status is only half of the result: the outcome of FromRequest becomes the success
    // flag, so an answer that does not fill the record makes the method return false.
    if (ExecuteRequest(request) && request.IsSuccess() && request.Json().IsValid())
        request.WithSuccess(ASerial.FromRequest(&request, request.Json().Value()));
    return request.IsSuccess();
}

bool TMarokinERP::GetSerialBySerialNumber(const QString& ASerialNumber, TERPSerial& ASerial)
{
    ASerial.Clear();
    if (ASerialNumber.isEmpty() || !CheckLogIn())
        return false;
    TERPRequest& request = ASerial.Request();
    // The search text only narrows the list; the exact choice is made in the loop below, among at
    // most 1000 entries.
    request.WithRequestData(TERPEndpoints::GetSerialsEndpoint() + QStringLiteral("/all"), ertGet,
                            {QStringLiteral("limit=1000"), QStringLiteral("search=") + ASerialNumber,
                             QStringLiteral("append=is_in_warranty"),
                             QStringLiteral("include=product,calibrationTrayPreparedByUser")});
    if (ExecuteRequest(request) && request.IsSuccess() && request.Json().IsValid()) {
        const TJsonParser& json = request.Json();
        const int count = json.GetArrayCount();
        // The count covers everything the search returned, so the warning can appear although just
        // one entry matches exactly.
        if (count > 1)
            core::LogWarn(MarokinERPLog(QStringLiteral("GetSerialBySerialNumber")),
                          QStringLiteral("SerialNumber=%1 Count=%2 : Multiple serials found!").arg(ASerialNumber).arg(count));
        bool taken = false;
        // Each entry is tried in a separate record, so that ASerial is filled only from the one
        // that fits. Clearing it in every round keeps values of the previous entry out of the
        // comparison.
        TERPSerial scratch;
        for (int index = 0; index < count && !taken; ++index) {
            const QJsonValue element = json.GetValue({QString::number(index)});
            scratch.Clear();
            // Number and alias are compared in full and with case. If the search for 123 returns
            // 1234 and then 123, index 0 is passed over and index 1 is read a second time, into
            // ASerial. The first match ends the loop.
            if (scratch.FromRequest(&request, element) &&
                (scratch.SerialNumber() == ASerialNumber || scratch.SerialNumberAlias() == ASerialNumber))
                taken = ASerial.FromRequest(&request, element);
        }
        // An answer without a match counts as a failure, and so does one that is no array: its
        // count of -1 keeps the loop from running.
        request.WithSuccess(taken);
    }
    return request.IsSuccess();
}

bool TMarokinERP::GetSerialsByParentId(const QString& AParentId, TTERPSerialList& ASerials)
{
    ASerials.Clear();
    if (AParentId.isEmpty() || !CheckLogIn())
        return false;
    TERPRequest& request = ASerials.Request();
    request.WithRequestData(TERPEndpoints::GetSerialsEndpoint() + QStringLiteral("/all"), ertGet,
                            {QStringLiteral("limit=1000"), QStringLiteral("filter[parent_id]=") + AParentId});
    if (ExecuteRequest(request) && request.IsSuccess() && request.Json().IsValid()) {
        const TJsonParser& json = request.Json();
        const int count = json.GetArrayCount();
        for (int index = 0; index < count; ++index) {
            auto serial = std::make_unique<TERPSerial>();
            // An entry that cannot be read is skipped and the others are kept. The list takes
            // ownership of each serial moved into it.
            if (serial->FromRequest(&request, json.GetValue({QString::number(index)})))
                ASerials.List().push_back(std::move(serial));
        }
        // A parent without children ends with false as well, so a false result does not by itself
        // mean that the exchange failed.
        request.WithSuccess(!ASerials.List().empty());
    }
    return request.IsSuccess();
}

bool TMarokinERP::GetSerialBomBySerialId(const QString& ASerialId, TERPSerialBom& ASerialBom)
{
    ASerialBom.Clear();
    if (ASerialId.isEmpty() || !CheckLogIn())
        return false;
    TERPRequest& request = ASerialBom.Request();
    request.WithRequestData(TERPEndpoints::GetSerialBomEndpoint() + QStringLiteral("/all"), ertGet,
                            {QStringLiteral("limit=1000"), QStringLiteral("filter[serial_id]=") + ASerialId,
                             QStringLiteral("include=product,serials")});
    if (ExecuteRequest(request) && request.IsSuccess() && request.Json().IsValid()) {
        // Only the first element of the answered array is used. For an empty array the value is
        // undefined, and the test below keeps it from being read as a bill of materials.
        const QJsonValue first = request.Json().GetValue({QStringLiteral("0")});
        request.WithSuccess(!first.isUndefined() && ASerialBom.FromRequest(&request, first));
    }
    return request.IsSuccess();
}

bool TMarokinERP::CreateSerial(TERPSerial& ASerial)
{
    // Only the request is reset. The record itself is the input here, and clearing it as the
    // reading methods do would lose what is to be sent.
    ASerial.Request().Clear();
    if (ASerial.SerialNumber().isEmpty() || !CheckLogIn())
        return false;
    TMarokinERPJsonObject data;
    const std::pair<const char*, QString> fields[] = {{"info", ASerial.DataInfo()},
                                                      {"device_id", ASerial.DataDeviceId()},
                                                      {"hw_version", ASerial.DataHWVersion()},
                                                      {"fw_version", ASerial.DataFWVersion()}};
    // Fields without a value are left out instead of being sent as empty texts.
    for (const auto& [name, value] : fields)
        if (!value.isEmpty())
            data.Add(QString::fromLatin1(name), value);
    TMarokinERPJsonObject body;
    body.Add(QStringLiteral("serial_number"), ASerial.SerialNumber()).Add(QStringLiteral("data"), data);
    TERPRequest& request = ASerial.Request();
    request.WithRequestData(TERPEndpoints::GetSerialsEndpoint(), ertPost);
    // The ERP's answer is read back into the same record, which afterwards shows the serial as the
    // ERP returned it.
    if (ExecuteJsonRequest(request, body.Text()) && request.IsSuccess() && request.Json().IsValid())
        request.WithSuccess(ASerial.FromRequest(&request, request.Json().Value()));
    return request.IsSuccess();
}

bool TMarokinERP::UpdateSerial(TERPSerial& ASerial)
{
    ASerial.Request().Clear();
    // The id is needed for the address and the serial number is always part of the body, so
    // neither may be empty.
    if (ASerial.Id().isEmpty() || ASerial.SerialNumber().isEmpty() || !CheckLogIn())
        return false;
    TMarokinERPJsonObject body;
    body.Add(QStringLiteral("serial_number"), ASerial.SerialNumber());
    // The parent is sent only when it was changed, so other updates leave the assignment alone. An
    // empty parent goes out as JSON null, not as an empty text, to take the serial off its parent.
    if (ASerial.ParentIdChanged())
        body.Add(QStringLiteral("parent_id"),
                 ASerial.ParentId().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ASerial.ParentId()));
    // A date of zero, or anything up to 0.1, counts as not set; the member is then left out and
    // the date held by the ERP is not overwritten.
    if (ASerial.DateLastCalibration() > 0.1)
        body.Add(QStringLiteral("date_last_calibration"), TERPConsts::FormatDateTime(ASerial.DateLastCalibration()));
    if (ASerial.DataChanged()) {
        const std::pair<const char*, QString> known[] = {
            {"info", ASerial.DataInfo()},
            {"device_id", ASerial.DataDeviceId()},
            {"hw_version", ASerial.DataHWVersion()},
            {"fw_version", ASerial.DataFWVersion()},
            {"modul_name", ASerial.DataModuleName()},
            {"position_index", ASerial.DataPositionIndex()},
            {"calibration_date", ASerial.DataCalibrationDate()},
        };
        // The return value says whether the name is a known one, which is separate from its value
        // being empty; the loop below needs that difference.
        auto knownValue = [&known](const QString& AName, QString& AValue) {
            for (const auto& [name, value] : known)
                if (AName == QLatin1String(name)) {
                    AValue = value;
                    return true;
                }
            return false;
        };
        TMarokinERPJsonObject data;
        // The members the ERP holds, in the order of the last read: known ones take the record's
        // values, others are carried over when they are numbers, texts or null.
        const QJsonObject held = QJsonDocument::fromJson(ASerial.DataJson().toUtf8()).object();
        // A known member the ERP already holds is sent even when the record's value is empty,
        // which is how a field gets blanked. With {"info":"a","x":5} held, an empty info and
        // fw_version "2" in the record, the result is {"info":"","x":5,"fw_version":"2"}. DataJson
        // that does not parse gives no members here, and only the non-empty known values remain.
        for (auto member = held.constBegin(); member != held.constEnd(); ++member) {
            QString value;
            if (knownValue(member.key(), value)) {
                data.Add(member.key(), MarokinERPDataText(value));
            } else {
                const QJsonValue other = member.value();
                // A number with a fraction keeps its value (the ERP's integers stay integers).
                if (other.isDouble() || other.isString() || other.isNull())
                    data.Add(member.key(), other);
            }
        }
        // Adds the known fields the ERP did not hold yet, provided they have a value. Contains is
        // asked because a member from the loop above would otherwise be written twice.
        for (const auto& [name, value] : known)
            if (!value.isEmpty() && !data.Contains(QString::fromLatin1(name)))
                data.Add(QString::fromLatin1(name), MarokinERPDataText(value));
        body.Add(QStringLiteral("data"), data);
    }
    TERPRequest& request = ASerial.Request();
    request.WithRequestData(TERPEndpoints::GetSerialsEndpoint() + QLatin1Char('/') + ASerial.Id(), ertPatch);
    if (ExecuteJsonRequest(request, body.Text()) && request.IsSuccess() && request.Json().IsValid())
        request.WithSuccess(ASerial.FromRequest(&request, request.Json().Value()));
    return request.IsSuccess();
}

// ---------------------------------------------------------------------------------------------
// ISO calibrations and partners

bool TMarokinERP::GetIsoCalibrationsBySerialId(const QString& ASerialId, TERPIsoCalibrations& AIsoCalibrations)
{
    AIsoCalibrations.Clear();
    if (ASerialId.isEmpty() || !CheckLogIn())
        return false;
    TERPRequest& request = AIsoCalibrations.Request();
    request.WithRequestData(TERPEndpoints::GetIsoCalibrationsEndpoint(), ertGet,
                            {QStringLiteral("limit=1000"), QStringLiteral("filter[serial_id]=") + ASerialId,
                             QStringLiteral("include=media,status,calibrationType,orderSaleItem.order")});
    if (ExecuteRequest(request) && request.IsSuccess() && request.Json().IsValid()) {
        const TJsonParser& json = request.Json();
        const QString data = QStringLiteral("data");
        // The entries are expected in the "data" member here, whereas the serial lookups above
        // read an array at the top of the answer.
        const int count = json.GetArrayCount(data);
        bool taken = false;
        TERPIsoCalibrations scratch;
        for (int index = 0; index < count && !taken; ++index) {
            const QJsonValue element = json.GetValue({data, QString::number(index)});
            scratch.Clear();
            // The first calibration that is open wins and ends the loop; closed ones are read into
            // the scratch record only. When none is open the method returns false and
            // AIsoCalibrations has not been filled.
            if (scratch.FromRequest(&request, element) && scratch.IsOpen())
                taken = AIsoCalibrations.FromRequest(&request, element);
        }
        request.WithSuccess(taken);
    }
    return request.IsSuccess();
}

bool TMarokinERP::GetPartnerById(const QString& AId, TERPPartner& APartner)
{
    APartner.Clear();
    if (AId.isEmpty() || !CheckLogIn())
        return false;
    TERPRequest& request = APartner.Request();
    request.WithRequestData(TERPEndpoints::GetPartnersEndpoint(), ertGet,
                            {QStringLiteral("limit=1000"), QStringLiteral("filter[id]=") + AId,
                             QStringLiteral("include=addresses.country,addresses.state")});
    if (ExecuteRequest(request) && request.IsSuccess() && request.Json().IsValid()) {
        const TJsonParser& json = request.Json();
        const QString data = QStringLiteral("data");
        const int count = json.GetArrayCount(data);
        bool taken = false;
        // The id filter has already made the choice, so there is no further comparison: the first
        // entry that reads as a partner is taken.
        for (int index = 0; index < count && !taken; ++index)
            taken = APartner.FromRequest(&request, json.GetValue({data, QString::number(index)}));
        request.WithSuccess(taken);
    }
    return request.IsSuccess();
}

// ---------------------------------------------------------------------------------------------
// Field updates

std::unique_ptr<TERPRequest> TMarokinERP::PerformERPUpdateField(const QString& ATable, const QString& AId,
                                                                const QString& AField, const QString& AValue)
{
    // Created before the checks, so the caller gets an object in every case, also when nothing was
    // sent; GetERPUpdateField uses the result without a null test.
    auto request = std::make_unique<TERPRequest>();
    // An empty AValue is permitted, unlike an empty id or field: UpdateCalibrationDate passes one
    // when no date is set.
    if (AId.isEmpty() || AField.isEmpty() || !CheckLogIn())
        return request;
    TMarokinERPJsonObject body;
    body.Add(QStringLiteral("table"), ATable)
        .Add(QStringLiteral("id"), AId)
        .Add(QStringLiteral("field"), AField)
        .Add(QStringLiteral("value"), AValue);
    request->WithRequestData(TERPEndpoints::GetUpdateFieldEndpoint(), ertPatch);
    // The message in the answer decides, not the status alone: a 200 with any other message, or
    // with none, counts as a failed update.
    if (ExecuteJsonRequest(*request, body.Text()) && request->Json().IsValid())
        request->WithSuccess(request->Json().Get(QStringLiteral("message"), QString()) ==
                             QLatin1String("MSG_FIELD_UPDATED_SUCCESSFULLY"));
    core::LogInfo(MarokinERPLog(QStringLiteral("PerformERPSerialUpdateField")),
                  MarokinERPCode(*request) + QStringLiteral(" Id=%1 Field=%2 Value=%3").arg(AId, AField, AValue));
    return request;
}

std::unique_ptr<TERPRequest> TMarokinERP::PerformERPUpdateFields(const QString& ATable, const QString& AId,
                                                                 const QString& AField,
                                                                 const QList<QPair<QString, QString>>& AValues)
{
    auto request = std::make_unique<TERPRequest>();
    // Here an empty list of values is refused too, since the update would carry an empty object.
    if (AId.isEmpty() || AField.isEmpty() || AValues.isEmpty() || !CheckLogIn())
        return request;
    TMarokinERPJsonObject values;
    // The pairs keep the caller's order and every value goes out as text: ("a","1") and ("b","2")
    // become {"a":"1","b":"2"} under the single member "value". Names are not checked for
    // repetition.
    for (const auto& [name, value] : AValues)
        values.Add(name, value);
    TMarokinERPJsonObject body;
    body.Add(QStringLiteral("table"), ATable)
        .Add(QStringLiteral("id"), AId)
        .Add(QStringLiteral("field"), AField)
        .Add(QStringLiteral("value"), values);
    request->WithRequestData(TERPEndpoints::GetUpdateFieldEndpoint(), ertPatch);
    if (ExecuteJsonRequest(*request, body.Text()) && request->Json().IsValid())
        request->WithSuccess(request->Json().Get(QStringLiteral("message"), QString()) ==
                             QLatin1String("MSG_FIELD_UPDATED_SUCCESSFULLY"));
    core::LogInfo(MarokinERPLog(QStringLiteral("PerformERPSerialUpdateFields")),
                  MarokinERPCode(*request) +
                      QStringLiteral(" Id=%1 Field=%2 Value=%3").arg(AId, AField, QString::fromUtf8(body.Text())));
    return request;
}

bool TMarokinERP::GetERPUpdateField(const QString& ATable, const QString& AId, const QString& AField,
                                    const QString& AValue)
{
    // The request ends with this statement; callers that need the status or the answer use
    // PerformERPUpdateField itself.
    return PerformERPUpdateField(ATable, AId, AField, AValue)->IsSuccess();
}

bool TMarokinERP::GetERPUpdateFields(const QString& ATable, const QString& AId, const QString& AField,
                                     const QList<QPair<QString, QString>>& AValues)
{
    return PerformERPUpdateFields(ATable, AId, AField, AValues)->IsSuccess();
}

// ---------------------------------------------------------------------------------------------
// Report upload

bool TMarokinERP::UploadFile(TERPCalibrationReportUploadRequest& ARequest, QStringList* ARefused)
{
    // Emptied before anything can fail, so a false result with an empty list means that no file
    // was refused: the request was not valid or named no file.
    if (ARefused)
        ARefused->clear();
    // No CheckLogIn is made here; the token at hand goes out with the upload as it is.
    if (!ARequest.IsValid())
        return false;
    using TUpload = TERPCalibrationReportUploadRequest;
    bool sent = false;
    bool allAccepted = true;
    // Each file goes out in an exchange of its own, the XML before the PDF. An empty name is
    // skipped, so either file may be missing.
    for (const QString& fileName : {ARequest.FileNameXml(), ARequest.FileNamePdf()}) {
        if (fileName.isEmpty())
            continue;
        // The wire texts first: an undefined one raises before anything is sent.
        const QString model = TUpload::GetIdType(ARequest.IdType());
        TMarokinERPJsonObject data;
        data.Add(QStringLiteral("type"), TUpload::GetReportType(ARequest.ReportType()));
        // Optional members are left out when not set, so the ERP can tell a missing value from an
        // empty one.
        if (ARequest.HasCertificateNumber())
            data.Add(QStringLiteral("certificate_number"), ARequest.CertificateNumber());
        data.Add(QStringLiteral("status"), TUpload::GetReportResult(ARequest.ReportResult()));
        if (ARequest.HasFoundLeftStatus())
            data.Add(QStringLiteral("found_left_status"), TUpload::GetFoundLeftStatus(ARequest.FoundLeftStatus()));

        QFile file(fileName);
        // A file that cannot be opened raises instead of being listed in ARefused, as nothing has
        // been sent for it.
        if (!file.open(QIODevice::ReadOnly))
            throw core::EStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
        const QByteArray content = file.readAll();
        // Only the bare file name goes out, without the local directory.
        const QString shortName = QFileInfo(fileName).fileName();
        // The type is found from the extension alone. The name has no directory any more, so the
        // file could not be found for a look at its content.
        const QString mimeType = QMimeDatabase().mimeTypeForFile(shortName, QMimeDatabase::MatchExtension).name();

        // Form and request are made anew for each file, so neither parts nor the answer of the
        // first upload can show up in the second.
        TERPMultipartFormDataStream form;
        form.AddFormField(QStringLiteral("model_id"), ARequest.Id().toUtf8());
        form.AddFormField(QStringLiteral("model"), model.toUtf8());
        form.AddFormField(QStringLiteral("collection"), ARequest.CollectionName().toUtf8());
        form.AddFile(QStringLiteral("file"), shortName, content, mimeType);
        form.AddFormField(QStringLiteral("data"), data.Text(), QStringLiteral("application/json"),
                          QStringLiteral("utf-8"));
        TERPRequest request;
        request.WithRequestData(TERPEndpoints::GetMediaEndpoint(), ertPost).WithRequestStream(&form);
        const bool completed = ExecuteRequest(request);
        request.WithRequestStream(nullptr);
        // Every file must be accepted: a rejected result file is not made good by its PDF. A 2xx
        // answer whose body does not read still means the file was taken: counting it as refused
        // would send it again on the retry, a duplicate in the ERP.
        const bool accepted = completed && request.StatusCode() >= 200 && request.StatusCode() < 300;
        if (accepted && !request.Json().IsValid())
            core::LogWarn(MarokinERPLog(QStringLiteral("UploadFile")),
                          QStringLiteral("%1 was accepted (status %2), but the answer does not read as JSON")
                              .arg(shortName)
                              .arg(request.StatusCode()));
        sent = true;
        // One refused file settles the result, but the other is still sent. If the XML gets 201
        // and the PDF 500, the method returns false and ARefused holds just the PDF, so a retry
        // can leave the XML out.
        allAccepted = allAccepted && accepted;
        // The name is listed as ARequest gave it, not shortened, so the caller can compare it with
        // FileNameXml and FileNamePdf.
        if (!accepted && ARefused)
            ARefused->append(fileName);
        core::LogInfo(MarokinERPLog(QStringLiteral("UploadFile")),
                      MarokinERPCode(request) + QStringLiteral(" XmlFileName=%1 PdfFileName=%2")
                                                    .arg(QFileInfo(ARequest.FileNameXml()).fileName(),
                                                         QFileInfo(ARequest.FileNamePdf()).fileName()));
    }
    // The flag sent covers a request with both names empty: without it, a call that uploaded
    // nothing would report success.
    return sent && allAccepted;
}

bool TMarokinERP::UpdateCalibrationDate(TERPCalibrationReportUploadRequest& ARequest)
{
    if (!CheckLogIn())
        return false;
    // The ERP's own date format: "yyyy-MM-dd", with the time when one is set.
    const QString date =
        ARequest.CalibrationDate() > 0 ? TERPConsts::FormatDateTime(ARequest.CalibrationDate()) : QString();
    // The row is sought in the table "serials", so ARequest.Id() must be a serial's id; IdType is
    // not consulted here. An unset date is sent as an empty value.
    const std::unique_ptr<TERPRequest> request =
        PerformERPUpdateField(QStringLiteral("serials"), ARequest.Id(), QStringLiteral("date_last_calibration"), date);
    core::LogInfo(MarokinERPLog(QStringLiteral("UpdateCalibrationDate")),
                  MarokinERPCode(*request) + QStringLiteral(" Id=%1").arg(ARequest.Id()));
    return request->IsSuccess();
}

// ---------------------------------------------------------------------------------------------
// The process-wide object

namespace {

// Holds a pointer only and does not own the object. Whoever destroys the object has to call
// SetMarokinERP(nullptr) first, or GetMarokinERP would hand out a dead one.
std::atomic<TMarokinERP*> GMarokinERP{nullptr};

} // namespace

TMarokinERP& GetMarokinERP()
{
    // Read once into a local, so the object tested is the object returned even if another thread
    // replaces the pointer in between.
    TMarokinERP* erp = GMarokinERP.load();
    if (!erp)
        throw core::EAssertionFailed(QStringLiteral("Marokin ERP object is not assigned."));
    return *erp;
}

void SetMarokinERP(TMarokinERP* AMarokinERP)
{
    // The pointer is stored before the connection test is installed, because the test calls
    // GetMarokinERP, which raises while none is set. The test captures no object and looks it up
    // on each run, so it follows a later replacement; passing null removes it.
    GMarokinERP.store(AMarokinERP);
    if (AMarokinERP)
        core::SetERPConnectionTest([]() { return GetMarokinERP().TestConnection(); });
    else
        core::SetERPConnectionTest({});
}

} // namespace velmora::erp
