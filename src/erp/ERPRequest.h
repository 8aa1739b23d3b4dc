// The wire frame of the ERP REST client: one TERPRequest per HTTP exchange (method, address,
// query parameters, content type and body out; status, body text, parsed JSON, error kind and the
// operation's success back), the status-code classes and reason phrases, the endpoint addresses,
// the ERP's date format and user agent, and the base classes of the records read from answers.
// None of these objects is shared between threads.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "erp/JsonParser.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QIODevice;

namespace velmora::erp {

class TERPHttpClient;

enum TERPRequestType : std::uint8_t {
    ertUndefined,
    ertGet,
    ertPost,
    ertPut,
    ertDelete,
    ertPatch,
    ertHead,
    ertOptions,
    ertTrace
};

class TERPStatusCode {
public:
    static bool IsInformational(std::int32_t AStatusCode);
    static bool IsSuccess(std::int32_t AStatusCode);
    static bool IsRedirect(std::int32_t AStatusCode);
    static bool IsClientError(std::int32_t AStatusCode);
    // Also every negative code: no answer was received.
    static bool IsServerError(std::int32_t AStatusCode);
    // 200 to 202.
    static bool StatusCodeSuccess(std::int32_t AStatusCode);
    // The registered reason phrase (RFC 9110 wording); "Unknown" for every other code.
    static QString StatusCodeToString(std::int32_t AStatusCode);
};

// Where the ERP lives. The addresses are settings of the installation (scheme and host, no
// trailing slash); nothing is built in, and while they are empty no request goes anywhere.
struct TERPInstallationSettings {
    QString ApiHost;    // the REST API, e.g. "https://erp-api.example"
    QString WebHost;    // the web application whose pages the program links to
    QString CaCertFile; // PEM file of the trusted certificate authorities; empty: the system's store
    std::int64_t RequestDeadlineMs = 30000; // the time one whole ERP exchange may take
};
// Thread-safe; the main window sets them at start from the installation's settings.
TERPInstallationSettings ERPInstallationSettings();
void SetERPInstallationSettings(const TERPInstallationSettings& ASettings);

class TERPEndpoints {
public:
    static QString GetERPApiHost();
    static QString GetERPHost();
    static QString GetApiHealthEndpoint();
    static QString GetOAuthTokenEndpoint();
    static QString GetUsersMeEndpoint();
    static QString GetLogOutEndpoint();
    static QString GetSerialsEndpoint();
    static QString GetSerialBomEndpoint();
    static QString GetIsoCalibrationsEndpoint();
    static QString GetPartnersEndpoint();
    static QString GetMediaEndpoint();
    static QString GetUpdateFieldEndpoint();
    static QString GetSerialsLink(const QString& AId);
    static QString GetIsoCalibrationsLink(const QString& AId);
    // Hands the link to the shell's "open" action (platform/system/Shell); true when that succeeded.
    static bool OpenLink(const QString& ALink);
};

class TERPConsts {
public:
    // Invariant settings with date separator "-", short date "yyyy-mm-dd", long date
    // "yyyy-mm-dd hh:nn:ss", time separator ":".
    static const core::TFormatSettings& GetDateTimeFormat();
    // "yyyy-MM-dd", and " HH:nn:ss" when the time of day is not midnight.
    static QString FormatDateTime(core::TDateTime AValue);
    // "yyyy-MM-dd" with an optional " HH:nn:ss"; false (AValue untouched) when it does not parse.
    static bool TryParseDateTime(const QString& AText, core::TDateTime& AValue);
    static QString GetUserAgent();
};

// A multipart form-data body built part by part; the request sends it with its own boundary.
class TERPMultipartFormDataStream : public QBuffer {
public:
    TERPMultipartFormDataStream();
    // A text field; AContentType and ACharset are sent in the part's header when not empty.
    void AddFormField(const QString& AName, const QByteArray& AValue, const QString& AContentType = QString(),
                      const QString& ACharset = QString());
    // A file part with its name (without folder) and content type.
    void AddFile(const QString& AName, const QString& AFileName, const QByteArray& AContent,
                 const QString& AContentType);
    // "multipart/form-data; boundary=...".
    QString RequestContentType() const;
    // The whole body with its closing boundary.
    QByteArray Body() const;

private:
    void AppendPart(const QByteArray& AHeaders, const QByteArray& AContent);
    QByteArray FBoundary;
    QByteArray FParts;
};

class TERPRequest {
public:
    TERPRequest();
    ~TERPRequest();
    TERPRequest(const TERPRequest&) = delete;
    TERPRequest& operator=(const TERPRequest&) = delete;

    void Clear();
    void ClearRequest();
    void ClearResponse();

    TERPRequest& WithContentType(const QString& AContentType);
    TERPRequest& WithRequest(const QString& ARequest);
    TERPRequest& WithRequestType(TERPRequestType ARequestType);
    // A null pointer empties the parameters.
    TERPRequest& WithRequestParameters(const QStringList* ARequestParameters);
    TERPRequest& WithRequestParameters(const QStringList& ARequestParameters);
    TERPRequest& WithRequestStream(QIODevice* ARequestStream);
    TERPRequest& WithResponse(const QString& AResponse);
    TERPRequest& WithStatusCode(std::int32_t AStatusCode);
    TERPRequest& WithRequestException(const QString& ARequestException);
    TERPRequest& WithSuccess(bool ASuccess);
    TERPRequest& WithRequestData(const QString& ARequest, TERPRequestType ARequestType,
                                 const QStringList& ARequestParameters = QStringList());

    // One exchange on AConnection; true when it completed. Errors are recorded (status code of an
    // error answer, error kind) and then raised to the caller.
    bool PerformRequest(TERPHttpClient& AConnection);

    // "?name=value&..." of "name=value" lines; empty for no lines. Values (and names, but for the
    // brackets of "filter[...]") are percent-encoded, keeping letters, digits, "-", ".", "_",
    // "~" and ",", so "limit=1000" and "include=a,b" go out as written and "A&B" stays one value.
    static QString FormatParametersForRequest(const QStringList& AParameters);
    static QString RequestTypeToString(TERPRequestType ARequestType);

    QString GetShortRequestStatus() const;
    QString GetFullRequestStatus() const;

    const QString& ContentType() const { return FContentType; }
    const QString& Request() const { return FRequest; }
    TERPRequestType RequestType() const { return FRequestType; }
    const QStringList& RequestParameters() const { return FRequestParameters; }
    QStringList& RequestParameters() { return FRequestParameters; }
    QIODevice* RequestStream() const { return FRequestStream; }
    const QString& Response() const { return FResponse; }
    std::int32_t StatusCode() const { return FStatusCode; }
    const QString& RequestException() const { return FRequestException; }
    bool Success() const { return FSuccess; }
    const TJsonParser& Json() const { return FJson; }
    TJsonParser& Json() { return FJson; }

    bool IsInformational() const { return TERPStatusCode::IsInformational(FStatusCode); }
    bool IsSuccess() const { return TERPStatusCode::IsSuccess(FStatusCode); }
    bool IsRedirect() const { return TERPStatusCode::IsRedirect(FStatusCode); }
    bool IsClientError() const { return TERPStatusCode::IsClientError(FStatusCode); }
    bool IsServerError() const { return TERPStatusCode::IsServerError(FStatusCode); }

private:
    void ParseResponse();

    QString FContentType;
    QString FRequest;
    TERPRequestType FRequestType = ertUndefined;
    QStringList FRequestParameters;
    QIODevice* FRequestStream = nullptr;
    QString FResponse;
    std::int32_t FStatusCode = -1;
    QString FRequestException;
    bool FSuccess = false;
    TJsonParser FJson;
};

// The base of every record read from an answer: it owns the request that fetches or sends it.
class TERPRequestObject {
public:
    TERPRequestObject();
    virtual ~TERPRequestObject();
    TERPRequestObject(const TERPRequestObject&) = delete;
    TERPRequestObject& operator=(const TERPRequestObject&) = delete;

    virtual void Clear();
    TERPRequest& Request() { return *FRequest; }
    const TERPRequest& Request() const { return *FRequest; }

protected:
    std::unique_ptr<TERPRequest> FRequest;
};

class TERPJsonRequestObject : public TERPRequestObject {
public:
    void Clear() override;
    // Json becomes the compact text of AValue (empty for none and for null); true. Records read
    // their fields after calling this and answer their own validity.
    virtual bool FromRequest(const TERPRequest* ARequest, const QJsonValue& AValue);
    const QString& Json() const { return FJson; }
    TERPJsonRequestObject& WithJson(const QString& AJson);

protected:
    // True when fields may be read: ARequest and AValue are given and ARequest holds an answer.
    static bool CanReadFields(const TERPRequest* ARequest, const QJsonValue& AValue);
    QString FJson;
};

} // namespace velmora::erp
