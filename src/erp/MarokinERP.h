// The one ERP client of the process: the HTTPS connection every ERP request runs on, the browser
// log-in and the logged-in user's permissions, and the operations that turn the program's
// questions (does the ERP answer, which serial has this number, update this serial, upload this
// report) into one request each. Operations answer a Boolean and keep the request for diagnostics;
// network and HTTP failures never raise out of them.
//
// Threads: every operation is called on the user-interface thread and blocks it for its exchange.
// The only other threads are the one of LogInAsync, which touches only the log-in and hands its
// completion to the main thread through the event queue (TWMEventSync), and the worker on which
// LogIn waits for the browser while the main thread serves its events; the running flag is
// written on the main thread only and keeps every other log-in out meanwhile. Nothing is locked.
#pragma once

#include "erp/ERPRequest.h"
#include "erp/ERPUserPermissions.h"

#include "core/threads/ThreadEx.h"
#include "core/threads/WMEventSync.h"

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QImage;

namespace velmora::erp {

class TERPAuthentication;
class TERPCalibrationReportUploadRequest;
class TERPHttpClient;
class TERPIsoCalibrations;
class TERPPartner;
class TERPSerial;
class TERPSerialBom;
class TTERPSerialList;
class TMarokinERPLogInThread;

// Result of a log-in, restore or log-out: the code (0 success) and the log-in's last error text.
using TMarokinERPLogInUpdate = std::function<void(std::int32_t AStatusCode, const QString& AMessage)>;
// Asked when a request needs a new log-in; true when the user is logged in afterwards.
using TMarokinERPLogInRequired = std::function<bool()>;
// Asked to open the log-in link; true when it was opened or handed on.
using TMarokinERPLogInOpenAuthorizeLink = std::function<bool(const QString& ALink)>;
// An executed request ended without a 2xx status (also without any answer).
using TMarokinERPRequestError = std::function<void(TERPRequest& ARequest)>;

// The code an asynchronous log-in completes with when the log-in, or the reading of the user's
// data after it, raised an error instead of answering a code; the message of OnLogInUpdate is
// then the error's text.
inline constexpr std::int32_t MarokinERPLogInErrorCode = -98;

class TMarokinERP {
public:
    // Sets up the HTTPS client (user agent, TLS 1.2, redirects, read time-out 10 s, the CA file
    // of the installation settings); a failure there leaves no client and creation goes on.
    TMarokinERP();
    ~TMarokinERP();
    TMarokinERP(const TMarokinERP&) = delete;
    TMarokinERP& operator=(const TMarokinERP&) = delete;

    // Initialises the log-in when its four configuration texts are set; true when it is initialised.
    bool Initialize();
    bool Uninitialize();

    // The client's default user agent, trimmed, a blank and "VOZaror/1.0"; stored and returned.
    static QString SetUserAgent(TERPHttpClient& AConnection);

    // --- log-in (each does nothing unless available and no asynchronous log-in runs)
    void LogIn();
    // Runs the log-in on a thread of its own; the completion (user data, OnLogInUpdate) follows on
    // the main thread. The completion always comes, also when the log-in raises.
    void LogInAsync();
    void RestoreLogin();
    void LogOut();
    bool RefreshLogin();
    bool UpdateUserData();
    // Refreshes or verifies the log-in; -4, -7 and -8 ask OnLogInRequired. True when a request
    // that needs a user may go.
    bool CheckLogIn();

    // --- requests
    // True when the health endpoint answers JSON whose "health" is "OK"; logs "Code=%d (%s)".
    bool TestConnection();
    bool GetSerialById(const QString& AId, TERPSerial& ASerial);
    bool GetSerialBySerialNumber(const QString& ASerialNumber, TERPSerial& ASerial);
    bool GetSerialsByParentId(const QString& AParentId, TTERPSerialList& ASerials);
    bool GetSerialBomBySerialId(const QString& ASerialId, TERPSerialBom& ASerialBom);
    bool CreateSerial(TERPSerial& ASerial);
    bool UpdateSerial(TERPSerial& ASerial);
    bool GetIsoCalibrationsBySerialId(const QString& ASerialId, TERPIsoCalibrations& AIsoCalibrations);
    bool GetPartnerById(const QString& AId, TERPPartner& APartner);
    // The update-field request (never none); its Success is true when the ERP answered
    // "MSG_FIELD_UPDATED_SUCCESSFULLY". AValues go out as members in their order.
    std::unique_ptr<TERPRequest> PerformERPUpdateField(const QString& ATable, const QString& AId, const QString& AField,
                                                       const QString& AValue);
    std::unique_ptr<TERPRequest> PerformERPUpdateFields(const QString& ATable, const QString& AId, const QString& AField,
                                                        const QList<QPair<QString, QString>>& AValues);
    bool GetERPUpdateField(const QString& ATable, const QString& AId, const QString& AField, const QString& AValue);
    bool GetERPUpdateFields(const QString& ATable, const QString& AId, const QString& AField,
                            const QList<QPair<QString, QString>>& AValues);

    // --- report upload
    // One multipart request per file (XML, then PDF); true only when at least one file was sent
    // and every file sent was accepted (a 2xx answer). Undefined texts raise before the file is
    // sent; a file that cannot be read raises core::EStreamError. ARefused, when given, receives
    // the file names the ERP did not accept (a retry sends only these again).
    bool UploadFile(TERPCalibrationReportUploadRequest& ARequest, QStringList* ARefused = nullptr);
    // Writes the request's calibration date into the serial's "date_last_calibration" in the
    // ERP's date format.
    bool UpdateCalibrationDate(TERPCalibrationReportUploadRequest& ARequest);

    // --- properties
    TERPAuthentication& Authentication() { return *FAuthentication; }
    TERPHttpClient* Connection() { return FConnection.get(); }
    bool IsAuthenticationActive() const { return FAuthenticationActive; }
    std::int32_t LastStatusCode() const { return FLastStatusCode; }
    bool Logging() const { return FLogging; }
    void SetLogging(bool AValue) { FLogging = AValue; }
    // The HTTP client exists, the ERP's address is configured and the log-in is initialised.
    bool IsAvailable() const;
    bool IsUserAuthenticated() const;
    QString UserEmail() const;
    QString UserDisplayName() const;
    QString UserAvatarLink() const;
    const QImage& UserAvatar() const;
    QString UserAuthenticationToken() const;
    core::TDateTime UserLoginTime() const;
    core::TDateTime UserExpireTime() const;
    TERPUserPermissions& UserPermissions() { return FUserPermissions; }

    const TMarokinERPLogInUpdate& OnLogInUpdate() const { return FOnLogInUpdate; }
    void SetOnLogInUpdate(TMarokinERPLogInUpdate AHandler) { FOnLogInUpdate = std::move(AHandler); }
    const TMarokinERPLogInRequired& OnLogInRequired() const { return FOnLogInRequired; }
    void SetOnLogInRequired(TMarokinERPLogInRequired AHandler) { FOnLogInRequired = std::move(AHandler); }
    const TMarokinERPLogInOpenAuthorizeLink& OnLogInOpenAuthorizeLink() const { return FOnLogInOpenAuthorizeLink; }
    // Also routes the log-in's link opening to this client (none: the desktop opens the link).
    void SetOnLogInOpenAuthorizeLink(TMarokinERPLogInOpenAuthorizeLink AHandler);
    const TMarokinERPRequestError& OnRequestError() const { return FOnRequestError; }
    void SetOnRequestError(TMarokinERPRequestError AHandler) { FOnRequestError = std::move(AHandler); }

private:
    friend class TMarokinERPLogInThread;

    bool ExecuteRequest(TERPRequest& ARequest);
    void PrepareRequestHeaders();
    bool DoOpenAuthorizeLink(const QString& ALink);
    void NotifyLogInUpdate(std::int32_t ACode, const QString& AMessage);
    // On the main thread: ends the asynchronous log-in.
    void LogInAsyncCompleted(core::TEventSender ASender, std::int32_t ACode);
    // A JSON body on a buffer the request only references while it runs.
    bool ExecuteJsonRequest(TERPRequest& ARequest, const QByteArray& ABody);

    std::unique_ptr<TERPHttpClient> FConnection;
    std::unique_ptr<TERPAuthentication> FAuthentication;
    bool FAuthenticationActive = false;
    std::int32_t FLastStatusCode = -1;
    bool FLogging = true;
    TERPUserPermissions FUserPermissions;
    TMarokinERPLogInUpdate FOnLogInUpdate;
    TMarokinERPLogInRequired FOnLogInRequired;
    TMarokinERPLogInOpenAuthorizeLink FOnLogInOpenAuthorizeLink;
    TMarokinERPRequestError FOnRequestError;
    core::TThreadExPtr<TMarokinERPLogInThread> FLogInThread;
    QString FLogInErrorText; // written by the log-in thread before it posts its completion
    core::TLifeGuard FLifeGuard;
};

// The process-wide client; EAssertionFailed "Marokin ERP object is not assigned." before one is
// registered. SetMarokinERP also installs (and with nullptr removes) the options' connection test.
TMarokinERP& GetMarokinERP();
void SetMarokinERP(TMarokinERP* AMarokinERP);

} // namespace velmora::erp
