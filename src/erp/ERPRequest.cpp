// Requests, status codes, endpoints and ERP constants. The query text percent-encodes what the
// parameters carry, so that a serial number with "&", "#", "+" or a blank stays one value on the
// wire, while the program's fixed queries ("limit=1000", "filter[serial_id]=7",
// "include=product,serials") go out exactly as written.
#include "erp/ERPRequest.h"

#include "erp/ERPHttpClient.h"
#include "platform/system/Shell.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QUrl>

#include <utility>

namespace velmora::erp {
namespace {

// Builds ERP requests, sends them through the HTTP client and keeps the outcome for the record
// classes to read. PerformRequest clears the last outcome, picks query text, form body or stream
// by request type, stores the answer and parses it into the JSON that CanReadFields later checks.
// Endpoint addresses are put together on every call from installation settings shared under one
// lock, so these must be set before the first request. The record bases at the end store the JSON
// text of one element and leave its fields to derived classes.
QMutex GERPInstallationLock;
TERPInstallationSettings GERPInstallation; // guarded by GERPInstallationLock

// Removes outer blanks and then every trailing slash, since the endpoint paths start with their
// own. For example " host// " becomes "host".
QString ERPRequestTrimSlash(QString AHost)
{
    AHost = AHost.trimmed();
    while (AHost.endsWith(QLatin1Char('/')))
        AHost.chop(1);
    return AHost;
}

// Percent-encoding of one query component (UTF-8, upper-case hex). Letters, digits, "-", ".",
// "_", "~" and "," stay; AKeepBrackets also keeps "[" and "]" (the names "filter[...]").
QString ERPRequestEncodeComponent(const QString& AText, bool AKeepBrackets)
{
    static const char* const hex = "0123456789ABCDEF";
    QString result;
    const QByteArray utf8 = AText.toUtf8();
    result.reserve(utf8.size());
    for (const char byte : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // index outside the hex table below.
        const auto c = static_cast<unsigned char>(byte);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == ',' || (AKeepBrackets && (c == '[' || c == ']'));
        if (keep) {
            result += QLatin1Char(static_cast<char>(c));
        } else {
            result += QLatin1Char('%');
            // High four bits first, then the low four: "&" is 0x26 and gives "%26". A character of
            // several UTF-8 bytes gives one group per byte, so "é" becomes "%C3%A9".
            result += QLatin1Char(hex[c >> 4]);
            result += QLatin1Char(hex[c & 0x0F]);
        }
    }
    return result;
}

// "name=value" pairs, encoded, joined with "&"; a line without "=" is a name alone.
QString ERPRequestEncodePairs(const QStringList& ALines)
{
    QStringList pairs;
    for (const QString& line : ALines) {
        // Only the first "=" separates name and value; a later one belongs to the value and is
        // encoded, so "a=b=c" goes out as "a=b%3Dc". Brackets are kept in the name but encoded in
        // the value.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            pairs << ERPRequestEncodeComponent(line, true);
        else
            pairs << ERPRequestEncodeComponent(line.left(equals), true) + QLatin1Char('=') +
                         ERPRequestEncodeComponent(line.mid(equals + 1), false);
    }
    return pairs.join(QLatin1Char('&'));
}

// The JSON text of any value, scalars included, compact or indented.
QString ERPRequestJsonText(const QJsonValue& AValue, QJsonDocument::JsonFormat AFormat)
{
    if (AValue.isObject())
        return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(AFormat)).trimmed();
    if (AValue.isArray())
        return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(AFormat)).trimmed();
    // Must be tested before the wrapping below, because an undefined value put into an array would
    // come out as null.
    if (AValue.isUndefined())
        return QString();
    // QJsonDocument holds only an object or an array at its top, so a scalar is written as a
    // one-element array and the two brackets are cut off: 7 becomes "[7]" and then "7". Compact
    // form is needed here, as indentation would add line breaks inside the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Any JSON text (a bare scalar too) as a value; undefined when it is no JSON.
QJsonValue ERPRequestParseJson(const QByteArray& AText)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(AText, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return document.object();
        if (document.isArray())
            return document.array();
    }
    // Empty text is no value at all; it is answered here without trying the wrapped parse.
    if (AText.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // A second try for bare scalars: "7" is parsed as "[7]" and its only element returned. The
    // size check turns away text such as "1,2", which would be a valid array of two once wrapped.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + AText + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    return QJsonValue(QJsonValue::Undefined);
}

// Text that is not JSON comes back unchanged, so an HTML error page, for instance, still shows in
// the status text.
QString ERPRequestIndentedOrPlain(const QString& AText)
{
    const QJsonValue value = ERPRequestParseJson(AText.toUtf8());
    if (value.isUndefined())
        return AText;
    // Qt indents with LF; the status text's lines end with CR LF throughout.
    return ERPRequestJsonText(value, QJsonDocument::Indented).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// Reads the whole content from the start, wherever the stream stands, and then puts the position
// back. This lets the status text show a stream without disturbing a later send. A null stream
// gives an empty body.
QByteArray ERPRequestReadStream(QIODevice* AStream)
{
    if (!AStream)
        return QByteArray();
    const qint64 position = AStream->pos();
    AStream->seek(0);
    QByteArray content = AStream->readAll();
    AStream->seek(position);
    return content;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Status codes

bool TERPStatusCode::IsInformational(std::int32_t AStatusCode) { return AStatusCode >= 100 && AStatusCode <= 103; }

// Wider than StatusCodeSuccess: 204, for example, is a success here but not there.
bool TERPStatusCode::IsSuccess(std::int32_t AStatusCode)
{
    return (AStatusCode >= 200 && AStatusCode <= 208) || AStatusCode == 226;
}

bool TERPStatusCode::IsRedirect(std::int32_t AStatusCode) { return AStatusCode >= 300 && AStatusCode <= 308; }

// Lists the codes in groups and leaves gaps, so 419, 420, 427 and 430 are not client errors.
bool TERPStatusCode::IsClientError(std::int32_t AStatusCode)
{
    return (AStatusCode >= 400 && AStatusCode <= 418) || (AStatusCode >= 421 && AStatusCode <= 426) ||
           AStatusCode == 428 || AStatusCode == 429 || AStatusCode == 431 || AStatusCode == 451;
}

// Negative codes count as server errors, which includes the -1 that ClearResponse sets while there
// is no answer.
bool TERPStatusCode::IsServerError(std::int32_t AStatusCode)
{
    return AStatusCode < 0 || (AStatusCode >= 500 && AStatusCode <= 508) || AStatusCode == 510 ||
           AStatusCode == 511;
}

// Accepts 200, 201 and 202 only; use IsSuccess for the whole range of success codes.
bool TERPStatusCode::StatusCodeSuccess(std::int32_t AStatusCode) { return AStatusCode >= 200 && AStatusCode <= 202; }

// Codes without an entry, including the initial -1, give "Unknown", so the result is never empty.
// A new code needs an entry here and a place in the matching range test above.
QString TERPStatusCode::StatusCodeToString(std::int32_t AStatusCode)
{
    const char* text = nullptr;
    switch (AStatusCode) {
    case 100: text = "Continue"; break;
    case 101: text = "Switching Protocols"; break;
    case 102: text = "Processing"; break;
    case 103: text = "Early Hints"; break;
    case 200: text = "OK"; break;
    case 201: text = "Created"; break;
    case 202: text = "Accepted"; break;
    case 203: text = "Non-Authoritative Information"; break;
    case 204: text = "No Content"; break;
    case 205: text = "Reset Content"; break;
    case 206: text = "Partial Content"; break;
    case 207: text = "Multi-Status"; break;
    case 208: text = "Already Reported"; break;
    case 226: text = "IM Used"; break;
    case 300: text = "Multiple Choices"; break;
    case 301: text = "Moved Permanently"; break;
    case 302: text = "Found"; break;
    case 303: text = "See Other"; break;
    case 304: text = "Not Modified"; break;
    case 305: text = "Use Proxy"; break;
    case 307: text = "Temporary Redirect"; break;
    case 308: text = "Permanent Redirect"; break;
    case 400: text = "Bad Request"; break;
    case 401: text = "Unauthorized"; break;
    case 402: text = "Payment Required"; break;
    case 403: text = "Forbidden"; break;
    case 404: text = "Not Found"; break;
    case 405: text = "Method Not Allowed"; break;
    case 406: text = "Not Acceptable"; break;
    case 407: text = "Proxy Authentication Required"; break;
    case 408: text = "Request Timeout"; break;
    case 409: text = "Conflict"; break;
    case 410: text = "Gone"; break;
    case 411: text = "Length Required"; break;
    case 412: text = "Precondition Failed"; break;
    case 413: text = "Content Too Large"; break;
    case 414: text = "URI Too Long"; break;
    case 415: text = "Unsupported Media Type"; break;
    case 416: text = "Range Not Satisfiable"; break;
    case 417: text = "Expectation Failed"; break;
    case 418: text = "I'm a Teapot"; break;
    case 421: text = "Misdirected Request"; break;
    case 422: text = "Unprocessable Content"; break;
    case 423: text = "Locked"; break;
    case 424: text = "Failed Dependency"; break;
    case 425: text = "Too Early"; break;
    case 426: text = "Upgrade Required"; break;
    case 428: text = "Precondition Required"; break;
    case 429: text = "Too Many Requests"; break;
    case 431: text = "Request Header Fields Too Large"; break;
    case 451: text = "Unavailable For Legal Reasons"; break;
    case 500: text = "Internal Server Error"; break;
    case 501: text = "Not Implemented"; break;
    case 502: text = "Bad Gateway"; break;
    case 503: text = "Service Unavailable"; break;
    case 504: text = "Gateway Timeout"; break;
    case 505: text = "HTTP Version Not Supported"; break;
    case 506: text = "Variant Also Negotiates"; break;
    case 507: text = "Insufficient Storage"; break;
    case 508: text = "Loop Detected"; break;
    case 510: text = "Not Extended"; break;
    case 511: text = "Network Authentication Required"; break;
    default: text = "Unknown"; break;
    }
    return QString::fromLatin1(text);
}

// ---------------------------------------------------------------------------------------------
// Endpoints and constants

TERPInstallationSettings ERPInstallationSettings()
{
    // The copy is made while the lock is held, so a caller gets one consistent set of settings
    // even if another thread replaces them meanwhile.
    QMutexLocker lock(&GERPInstallationLock);
    return GERPInstallation;
}

void SetERPInstallationSettings(const TERPInstallationSettings& ASettings)
{
    QMutexLocker lock(&GERPInstallationLock);
    GERPInstallation = ASettings;
}

// Reads the settings anew on each call, so a changed host applies to the next address built. With
// no host set, the endpoint methods return just the path.
QString TERPEndpoints::GetERPApiHost() { return ERPRequestTrimSlash(ERPInstallationSettings().ApiHost); }
QString TERPEndpoints::GetERPHost() { return ERPRequestTrimSlash(ERPInstallationSettings().WebHost); }
QString TERPEndpoints::GetApiHealthEndpoint() { return GetERPApiHost() + QStringLiteral("/api/health"); }
QString TERPEndpoints::GetOAuthTokenEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/oauth/token"); }
QString TERPEndpoints::GetUsersMeEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/users/me"); }
QString TERPEndpoints::GetLogOutEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/logout"); }
QString TERPEndpoints::GetSerialsEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/serials"); }
QString TERPEndpoints::GetSerialBomEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/serial-bom"); }
QString TERPEndpoints::GetIsoCalibrationsEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/iso-calibrations"); }
QString TERPEndpoints::GetPartnersEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/partners"); }
QString TERPEndpoints::GetMediaEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/media"); }
QString TERPEndpoints::GetUpdateFieldEndpoint() { return GetERPApiHost() + QStringLiteral("/v1/update-field"); }
// Links to pages use the web host, unlike the endpoints above, which use the API host. The id is
// appended as it is, without encoding.
QString TERPEndpoints::GetSerialsLink(const QString& AId) { return GetERPHost() + QStringLiteral("/serials/") + AId; }

QString TERPEndpoints::GetIsoCalibrationsLink(const QString& AId)
{
    return GetERPHost() + QStringLiteral("/iso-calibrations/") + AId;
}

bool TERPEndpoints::OpenLink(const QString& ALink) { return platform::Shell().OpenUrl(ALink); }

// Built once on first use; initialisation of a local static is thread-safe in C++, so the shared
// reference needs no lock.
const core::TFormatSettings& TERPConsts::GetDateTimeFormat()
{
    static const core::TFormatSettings settings = [] {
        core::TFormatSettings result = core::TFormatSettings::Invariant();
        result.DateSeparator = QLatin1Char('-');
        result.TimeSeparator = QLatin1Char(':');
        result.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        // "mm" is the month in the date part, so the minutes are written "nn".
        result.LongDateFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");
        result.ShortTimeFormat = QStringLiteral("hh:nn:ss");
        result.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return result;
    }();
    return settings;
}

// A value at exactly midnight is written as a date alone: "2024-03-05", but "2024-03-05 14:07:09"
// with a time. A date-time that happens to fall on midnight therefore loses its time part too.
QString TERPConsts::FormatDateTime(core::TDateTime AValue)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    core::DecodeTime(AValue, hour, minute, second, msec);
    // Milliseconds count although they are not printed, so one millisecond past midnight is still
    // written with "00:00:00".
    const bool midnight = hour == 0 && minute == 0 && second == 0 && msec == 0;
    return core::FormatDateTime(midnight ? QStringLiteral("yyyy-mm-dd") : QStringLiteral("yyyy-mm-dd hh:nn:ss"), AValue,
                                GetDateTimeFormat());
}

// AValue is written only on success; after a failure the caller's earlier value is untouched.
// Blanks around the text are ignored.
bool TERPConsts::TryParseDateTime(const QString& AText, core::TDateTime& AValue)
{
    core::TDateTime value = 0;
    if (!core::TryStrToDateTime(AText.trimmed(), value, GetDateTimeFormat()))
        return false;
    AValue = value;
    return true;
}

QString TERPConsts::GetUserAgent() { return QStringLiteral("VOZaror/1.0"); }

// ---------------------------------------------------------------------------------------------
// Multipart body

TERPMultipartFormDataStream::TERPMultipartFormDataStream()
{
    // A boundary that cannot occur in the parts: 32 random hexadecimal digits after a fixed stem.
    FBoundary = QByteArrayLiteral("----VelmoraFormBoundary") +
                QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0') +
                QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    // Even without parts the buffer holds the closing boundary line. The boundary must be set
    // before this, since Body uses it.
    buffer() = Body();
    open(QIODevice::ReadOnly);
}

// Each header line in AHeaders must already end with CR LF; the extra CR LF added after them makes
// the blank line that separates headers from content.
void TERPMultipartFormDataStream::AppendPart(const QByteArray& AHeaders, const QByteArray& AContent)
{
    FParts += "--" + FBoundary + "\r\n" + AHeaders + "\r\n" + AContent + "\r\n";
    // The closing line is not stored in FParts, so further parts can follow. The buffer is rebuilt
    // each time to keep the readable stream equal to Body.
    buffer() = Body();
}

void TERPMultipartFormDataStream::AddFormField(const QString& AName, const QByteArray& AValue,
                                               const QString& AContentType, const QString& ACharset)
{
    QByteArray headers = "Content-Disposition: form-data; name=\"" + AName.toUtf8() + "\"\r\n";
    // The charset is written only along with a content type; given alone, it is ignored.
    if (!AContentType.isEmpty()) {
        headers += "Content-Type: " + AContentType.toUtf8();
        if (!ACharset.isEmpty())
            headers += "; charset=" + ACharset.toUtf8();
        headers += "\r\n";
    }
    AppendPart(headers, AValue);
}

void TERPMultipartFormDataStream::AddFile(const QString& AName, const QString& AFileName, const QByteArray& AContent,
                                          const QString& AContentType)
{
    QString fileName = AFileName;
    // The name is written between double quotes, so a quote inside it would end it early: a"b.pdf
    // is sent as a_b.pdf.
    fileName.replace(QLatin1Char('"'), QLatin1Char('_'));
    const QByteArray headers = "Content-Disposition: form-data; name=\"" + AName.toUtf8() + "\"; filename=\"" +
                               fileName.toUtf8() + "\"\r\nContent-Type: " + AContentType.toUtf8() +
                               "\r\nContent-Transfer-Encoding: binary\r\n";
    AppendPart(headers, AContent);
}

// Gives the boundary without the two dashes that start each boundary line in the body. The two
// must come from the same object, or the server cannot split the parts.
QString TERPMultipartFormDataStream::RequestContentType() const
{
    return QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(FBoundary);
}

// Returns the complete body whatever the read position of the stream; PerformRequest sends this
// rather than reading the device.
QByteArray TERPMultipartFormDataStream::Body() const { return FParts + "--" + FBoundary + "--\r\n"; }

// ---------------------------------------------------------------------------------------------
// Request

TERPRequest::TERPRequest() { Clear(); }

TERPRequest::~TERPRequest() = default;

void TERPRequest::Clear()
{
    ClearRequest();
    ClearResponse();
}

void TERPRequest::ClearRequest()
{
    FContentType.clear();
    FRequest.clear();
    FRequestType = ertUndefined;
    FRequestParameters.clear();
    // Only the pointer is dropped. The request does not own the stream, so the caller must keep it
    // alive as long as it is set here, including for GetFullRequestStatus.
    FRequestStream = nullptr;
}

void TERPRequest::ClearResponse()
{
    FResponse.clear();
    FRequestException.clear();
    // Marks that no answer has come; TERPStatusCode treats it as a server error.
    FStatusCode = -1;
    FSuccess = false;
    FJson.WithValue(QJsonValue(QJsonValue::Undefined));
}

TERPRequest& TERPRequest::WithContentType(const QString& AContentType)
{
    FContentType = AContentType;
    return *this;
}

TERPRequest& TERPRequest::WithRequest(const QString& ARequest)
{
    FRequest = ARequest;
    return *this;
}

TERPRequest& TERPRequest::WithRequestType(TERPRequestType ARequestType)
{
    FRequestType = ARequestType;
    return *this;
}

// Copies the list, so the caller may change or free it afterwards; null empties the parameters.
TERPRequest& TERPRequest::WithRequestParameters(const QStringList* ARequestParameters)
{
    if (ARequestParameters)
        FRequestParameters = *ARequestParameters;
    else
        FRequestParameters.clear();
    return *this;
}

TERPRequest& TERPRequest::WithRequestParameters(const QStringList& ARequestParameters)
{
    return WithRequestParameters(&ARequestParameters);
}

TERPRequest& TERPRequest::WithRequestStream(QIODevice* ARequestStream)
{
    FRequestStream = ARequestStream;
    return *this;
}

// Sets the text only; the JSON value stays as it was until ParseResponse is called.
TERPRequest& TERPRequest::WithResponse(const QString& AResponse)
{
    FResponse = AResponse;
    return *this;
}

TERPRequest& TERPRequest::WithStatusCode(std::int32_t AStatusCode)
{
    FStatusCode = AStatusCode;
    return *this;
}

TERPRequest& TERPRequest::WithRequestException(const QString& ARequestException)
{
    FRequestException = ARequestException;
    return *this;
}

TERPRequest& TERPRequest::WithSuccess(bool ASuccess)
{
    FSuccess = ASuccess;
    return *this;
}

// Leaves the content type and stream as they are. A stream set earlier still goes ahead of the
// parameters in a POST, so call ClearRequest when reusing the object for a different kind of
// request.
TERPRequest& TERPRequest::WithRequestData(const QString& ARequest, TERPRequestType ARequestType,
                                          const QStringList& ARequestParameters)
{
    FRequest = ARequest;
    FRequestType = ARequestType;
    FRequestParameters = ARequestParameters;
    return *this;
}

// Gives the query with its leading "?", or nothing when there are no parameters, so the result can
// be appended to any address that has no query yet. "limit=1000" and "include=product,serials"
// give "?limit=1000&include=product,serials".
QString TERPRequest::FormatParametersForRequest(const QStringList& AParameters)
{
    // The lines as one text, trimmed: blank lines at either end do not count.
    const QString joined = AParameters.join(QLatin1Char('\n')).trimmed();
    if (joined.isEmpty())
        return QString();
    return QLatin1Char('?') + ERPRequestEncodePairs(joined.split(QLatin1Char('\n')));
}

// These texts are also the method names PerformRequest hands to the client, so the wording of the
// real methods must not change.
QString TERPRequest::RequestTypeToString(TERPRequestType ARequestType)
{
    switch (ARequestType) {
    case ertUndefined: return QStringLiteral("Undefined");
    case ertGet: return QStringLiteral("GET");
    case ertPost: return QStringLiteral("POST");
    case ertPut: return QStringLiteral("PUT");
    case ertDelete: return QStringLiteral("DELETE");
    case ertPatch: return QStringLiteral("PATCH");
    case ertHead: return QStringLiteral("HEAD");
    case ertOptions: return QStringLiteral("OPTIONS");
    case ertTrace: return QStringLiteral("TRACE");
    }
    return QStringLiteral("Unknown");
}

// Text that is not JSON leaves an undefined value rather than raising an error.
void TERPRequest::ParseResponse() { FJson.WithValue(ERPRequestParseJson(FResponse.toUtf8())); }

// Returns true or throws; it never returns false. It does not touch the success flag after
// clearing it: the caller sets that with WithSuccess, for instance after judging the status code.
bool TERPRequest::PerformRequest(TERPHttpClient& AConnection)
{
    // Comes first so that a failed request cannot leave the status, text or JSON of the one
    // before.
    ClearResponse();
    // An empty content type leaves the client's own setting alone.
    if (!FContentType.isEmpty())
        AConnection.SetContentType(FContentType);
    try {
        const QString method = RequestTypeToString(FRequestType);
        TERPHttpAnswer answer;
        switch (FRequestType) {
        case ertGet:
        case ertDelete:
        case ertOptions:
        case ertTrace:
        case ertHead:
            // These methods carry their parameters in the address and send no body; a stream that
            // is set is not used.
            answer = AConnection.Send(method, FRequest + FormatParametersForRequest(FRequestParameters));
            break;
        case ertPost:
            if (!FRequestStream) {
                // Without a stream the parameters become the form body, encoded as in a query but
                // without the "?". With a stream, the parameters are not sent.
                answer = AConnection.Send(method, FRequest, ERPRequestEncodePairs(FRequestParameters).toUtf8(),
                                          QStringLiteral("application/x-www-form-urlencoded"));
            } else if (auto* multipart = dynamic_cast<TERPMultipartFormDataStream*>(FRequestStream)) {
                // The content type has to come from the stream here, because it names the boundary
                // used in the body.
                answer = AConnection.Send(method, FRequest, multipart->Body(), multipart->RequestContentType());
            } else {
                answer = AConnection.Send(method, FRequest, ERPRequestReadStream(FRequestStream));
            }
            break;
        case ertPut:
        case ertPatch:
            // PUT and PATCH send only the stream; the parameters are not used, and without a
            // stream the body is empty.
            answer = AConnection.Send(method, FRequest, ERPRequestReadStream(FRequestStream));
            break;
        default:
            throw EERPRequestError(QStringLiteral("Request type is not defined."));
        }
        // An answer to HEAD has no body by definition, so the response text stays empty.
        if (FRequestType != ertHead)
            FResponse = QString::fromUtf8(answer.Body);
        FStatusCode = answer.StatusCode;
    } catch (const EERPProtocolError& error) {
        // The server's status code is kept for the caller, and the exception text stays empty on
        // this path. The response text is still empty too, so the JSON becomes undefined before
        // the error is passed on.
        FStatusCode = error.StatusCode();
        ParseResponse();
        throw;
    } catch (const EERPError& error) {
        // Here no status code is stored: it stays -1, and the kind of error tells what happened.
        FRequestException = error.Kind();
        ParseResponse();
        throw;
    } catch (const std::exception&) {
        FRequestException = QStringLiteral("Exception");
        ParseResponse();
        throw;
    }
    ParseResponse();
    return true;
}

// One line for logs, without parameters, stream or response text.
QString TERPRequest::GetShortRequestStatus() const
{
    QString text = QStringLiteral("StatusCode=%1 (%2)").arg(FStatusCode).arg(TERPStatusCode::StatusCodeToString(FStatusCode));
    if (!FRequestException.isEmpty())
        text += QStringLiteral(" Exception=%1").arg(FRequestException);
    // The three texts go in with a single arg call, which replaces all places in one pass. Chained
    // calls would also replace a "%2" that came in with the address, as in the encoded "%20".
    text += QStringLiteral(" RequestType=%1 ContentType=%2 Request=%3")
                .arg(RequestTypeToString(FRequestType), FContentType, FRequest);
    return text;
}

// Builds a report of request and answer with lines joined by CR LF. Parameters and response appear
// in full, so the text can be long and holds whatever data they carry.
QString TERPRequest::GetFullRequestStatus() const
{
    QStringList lines;
    lines << QStringLiteral("Content Type: ") + FContentType << QStringLiteral("Request: ") + FRequest
          << QStringLiteral("Request Type: ") + RequestTypeToString(FRequestType);
    if (!FRequestParameters.isEmpty()) {
        lines << QStringLiteral("Request Parameters: (%1)").arg(FRequestParameters.size());
        for (const QString& parameter : FRequestParameters)
            lines << QStringLiteral("  ") + parameter;
    }
    // The stream is read at the time of this call, not when the request was sent, so the pointer
    // must still be valid.
    if (FRequestStream && FRequestStream->size() > 0) {
        lines << QStringLiteral("Request Stream: (%1)").arg(FRequestStream->size());
        // A multipart body may hold binary files, so a fixed marker stands in for its content;
        // other streams are shown as text, indented if they are JSON.
        if (dynamic_cast<TERPMultipartFormDataStream*>(FRequestStream))
            lines << QStringLiteral("(TIdMultiPartFormDataStream)");
        else
            lines << ERPRequestIndentedOrPlain(QString::fromUtf8(ERPRequestReadStream(FRequestStream)));
    }
    lines << QStringLiteral("Success: ") + (FSuccess ? QStringLiteral("True") : QStringLiteral("False"));
    lines << QStringLiteral("Status Code: %1 (%2)").arg(FStatusCode).arg(TERPStatusCode::StatusCodeToString(FStatusCode));
    if (!FRequestException.isEmpty())
        lines << QStringLiteral("Exception: ") + FRequestException;
    // The count is in QString characters, which can differ from the number of bytes received.
    lines << QStringLiteral("Response: (%1)").arg(FResponse.size());
    lines << ERPRequestIndentedOrPlain(FResponse);
    return lines.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Record bases

TERPRequestObject::TERPRequestObject() : FRequest(std::make_unique<TERPRequest>()) { TERPRequestObject::Clear(); }

TERPRequestObject::~TERPRequestObject() = default;

// Resets the request object in place, so pointers to it stay valid.
void TERPRequestObject::Clear() { FRequest->Clear(); }

void TERPJsonRequestObject::Clear()
{
    FJson.clear();
    TERPRequestObject::Clear();
}

// Keeps the element's compact JSON text, or an empty text for null and undefined. It answers true
// in every case; derived classes call it first, then read their fields and return their own
// validity.
bool TERPJsonRequestObject::FromRequest(const TERPRequest* /*ARequest*/, const QJsonValue& AValue)
{
    FJson = AValue.isUndefined() || AValue.isNull() ? QString() : ERPRequestJsonText(AValue, QJsonDocument::Compact);
    return true;
}

// Returns the base type, so in a chain it has to follow the setters of the derived class.
TERPJsonRequestObject& TERPJsonRequestObject::WithJson(const QString& AJson)
{
    FJson = AJson;
    return *this;
}

// Derived classes ask this before reading fields. The request pointer is tested first because the
// last test uses it, and the request must already have parsed its response. AValue is expected to
// be an element of that same response.
bool TERPJsonRequestObject::CanReadFields(const TERPRequest* ARequest, const QJsonValue& AValue)
{
    return ARequest && !AValue.isUndefined() && ARequest->Json().IsValid();
}

} // namespace velmora::erp
