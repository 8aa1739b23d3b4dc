// The wire frame: query texts (the fixed queries byte for byte, parameter values percent-encoded
// so that Qt's own URL parser reads them back whole), status classes and reason phrases, the
// JSON path reader, the ERP date format, the status texts and the record base.
#include "erp/ERPRequest.h"

#include "core/runtime/DateTime.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

// Turns a JSON literal into the value type the parser and the records take. QJsonDocument reports
// a parse failure by returning a null document, and object() on that gives an empty object, so a
// typo in a test literal shows up as missing members and not as a parse error. Tests that need a
// bare scalar build the QJsonValue directly.
QJsonValue ERPRequestTestJson(const char* AText)
{
    const QJsonDocument document = QJsonDocument::fromJson(AText);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The brackets, commas, dots and underscores in these rows must come out unescaped, so an encoder
// that is stricter about reserved characters fails here. An empty list must give an empty query
// without a lone question mark.
TEST(TERPRequestQuery, FixedQueriesGoOutAsWritten)
{
    struct TCase {
        QStringList Lines;
        QString Query;
    };
    const TCase cases[] = {
        {{}, QString()},
        {{QStringLiteral("limit=1000")}, QStringLiteral("?limit=1000")},
        {{QStringLiteral("a=1"), QStringLiteral("b=2"), QStringLiteral("c=3")}, QStringLiteral("?a=1&b=2&c=3")},
        {{QStringLiteral("limit=1000"), QStringLiteral("filter[serial_id]=4711"),
          QStringLiteral("include=product,serials")},
         QStringLiteral("?limit=1000&filter[serial_id]=4711&include=product,serials")},
        {{QStringLiteral("include=media,status,calibrationType,orderSaleItem.order")},
         QStringLiteral("?include=media,status,calibrationType,orderSaleItem.order")},
        {{QStringLiteral("include=addresses.country,addresses.state"), QStringLiteral("append=is_in_warranty")},
         QStringLiteral("?include=addresses.country,addresses.state&append=is_in_warranty")},
        {{QStringLiteral("include=product,calibrationTrayPreparedByUser")},
         QStringLiteral("?include=product,calibrationTrayPreparedByUser")},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Lines.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(TERPRequest::FormatParametersForRequest(test.Lines), test.Query);
    }
}

// Only the text after the first equals sign is the value: "search=x=y" must be read back as the
// key search with the value x=y. Each value is placed behind a fixed line, so the test also sees
// whether it spills into its neighbour.
TEST(TERPRequestQuery, ValuesWithReservedCharactersStayOneValue)
{
    const QStringList values = {QStringLiteral("A&B"),   QStringLiteral("SN#12"), QStringLiteral("1+2"),
                                QStringLiteral("AB 12"), QStringLiteral("x=y"),   QStringLiteral("50%"),
                                QStringLiteral("Mü/µ?")};
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString query =
            TERPRequest::FormatParametersForRequest({QStringLiteral("limit=1000"), QStringLiteral("search=") + value});
        // The key and its equals sign stay literal; only what follows them may be encoded. A
        // failed ASSERT leaves the whole test, so later values are then not tried.
        ASSERT_TRUE(query.startsWith(QStringLiteral("?limit=1000&search=")));
        // mid(1) drops the leading question mark. A raw # would start the URL fragment, and many
        // servers read a raw + as a space. QUrlQuery leaves + alone, so the round trip below would
        // pass for an unescaped "1+2"; this check is what catches it.
        for (const QChar c : query.mid(1))
            EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('#') && c != QLatin1Char('+'))
                << query.toStdString();
        // Qt's URL query parser as the independent reader.
        const QUrlQuery parsed(query.mid(1));
        // With an unescaped ampersand, "A&B" would split into limit, search=A and B, which makes
        // three items where two are expected.
        ASSERT_EQ(parsed.queryItems().size(), 2);
        // FullyDecoded is needed because the default decoding keeps some escapes, so "50%" would
        // come back as "50%25".
        EXPECT_EQ(parsed.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded), value);
    }
    // The round trip accepts any valid escaping, so this line pins the exact text for one value.
    EXPECT_EQ(TERPRequest::FormatParametersForRequest({QStringLiteral("search=A&B")}), QStringLiteral("?search=A%26B"));
}

// Blank lines must leave no stray separator behind: the first call may not give "?&limit=1000&",
// and a list of blanks alone gives no question mark either.
TEST(TERPRequestQuery, BlankLinesAtTheEndsDoNotCount)
{
    EXPECT_EQ(TERPRequest::FormatParametersForRequest({QString(), QStringLiteral("limit=1000"), QString()}),
              QStringLiteral("?limit=1000"));
    EXPECT_EQ(TERPRequest::FormatParametersForRequest({QString(), QString()}), QString());
}

TEST(TERPStatusCode, ClassesOfCodes)
{
    // The rows fill these fields by position, so the order of the flags here must match the
    // columns of the table.
    struct TCase {
        int Code;
        bool Informational, Success, Redirect, ClientError, ServerError, CodeSuccess;
    };
    // The classes go by known codes and not by the hundreds: 104, 209, 419, 420, 427 and 509
    // belong to none. CodeSuccess is narrower than Success, since 203, 208 and 226 count for the
    // second but not the first. The value -1, which a request holds after ClearResponse, counts as
    // a server error.
    const TCase cases[] = {
        {100, true, false, false, false, false, false}, {103, true, false, false, false, false, false},
        {104, false, false, false, false, false, false}, {200, false, true, false, false, false, true},
        {202, false, true, false, false, false, true},  {203, false, true, false, false, false, false},
        {208, false, true, false, false, false, false}, {209, false, false, false, false, false, false},
        {226, false, true, false, false, false, false}, {306, false, false, true, false, false, false},
        {308, false, false, true, false, false, false}, {418, false, false, false, true, false, false},
        {419, false, false, false, false, false, false}, {420, false, false, false, false, false, false},
        {427, false, false, false, false, false, false}, {451, false, false, false, true, false, false},
        {509, false, false, false, false, false, false}, {511, false, false, false, false, true, false},
        {-1, false, false, false, false, true, false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Code);
        EXPECT_EQ(TERPStatusCode::IsInformational(test.Code), test.Informational);
        EXPECT_EQ(TERPStatusCode::IsSuccess(test.Code), test.Success);
        EXPECT_EQ(TERPStatusCode::IsRedirect(test.Code), test.Redirect);
        EXPECT_EQ(TERPStatusCode::IsClientError(test.Code), test.ClientError);
        EXPECT_EQ(TERPStatusCode::IsServerError(test.Code), test.ServerError);
        EXPECT_EQ(TERPStatusCode::StatusCodeSuccess(test.Code), test.CodeSuccess);
    }
}

// The phrase lookup and the class checks do not cover the same codes: 306 is a redirect and -1 a
// server error in the class test, yet both have the phrase "Unknown" here. A change to one should
// be checked against the other.
TEST(TERPStatusCode, ReasonPhrasesFollowTheRegistryInRfc9110Wording)
{
    const std::pair<int, const char*> cases[] = {
        {100, "Continue"},           {103, "Early Hints"},           {201, "Created"},
        {207, "Multi-Status"},       {226, "IM Used"},               {305, "Use Proxy"},
        {306, "Unknown"},            {308, "Permanent Redirect"},    {404, "Not Found"},
        {413, "Content Too Large"},  {414, "URI Too Long"},          {416, "Range Not Satisfiable"},
        {418, "I'm a Teapot"},       {421, "Misdirected Request"},   {422, "Unprocessable Content"},
        {425, "Too Early"},          {427, "Unknown"},               {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"},
        {508, "Loop Detected"},      {509, "Unknown"},               {511, "Network Authentication Required"},
        {-1, "Unknown"},             {0, "Unknown"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(TERPStatusCode::StatusCodeToString(code), QString::fromUtf8(text));
    }
}

TEST(TERPRequest, MethodTexts)
{
    EXPECT_EQ(TERPRequest::RequestTypeToString(ertUndefined), QStringLiteral("Undefined"));
    EXPECT_EQ(TERPRequest::RequestTypeToString(ertPatch), QStringLiteral("PATCH"));
    EXPECT_EQ(TERPRequest::RequestTypeToString(ertTrace), QStringLiteral("TRACE"));
    // A number without a method text gives "Unknown", which stays distinct from "Undefined", the
    // text of ertUndefined.
    EXPECT_EQ(TERPRequest::RequestTypeToString(static_cast<TERPRequestType>(9)), QStringLiteral("Unknown"));
}

TEST(TJsonParser, WalksMembersAndArrayIndexes)
{
    TJsonParser json;
    const QJsonValue root =
        ERPRequestTestJson(R"({"data":null,"list":[{"id":7},{"id":"x"}],"n":123,"f":1.5,"t":true,"o":{},"e":[]})");
    // The root is passed in explicitly, yet the result is undefined: GetValue answers only while
    // the parser holds a value.
    EXPECT_TRUE(json.GetValue(root, {QStringLiteral("n")}).isUndefined()) << "nothing held: none";
    json.WithValue(root);
    EXPECT_TRUE(json.IsValid());

    struct TCase {
        QStringList Path;
        QString Text;
    };
    // Get is called with "x" as the default. A path that breaks off gives the default: a missing
    // member, index 2 in a list of two, -1, a word used as an index, or a step into null or a
    // number. A path that ends on JSON null gives the text "null", and one that ends on an object
    // or array gives empty text, so neither falls back to the default.
    const TCase cases[] = {
        {{QStringLiteral("data")}, QStringLiteral("null")},
        {{QStringLiteral("missing")}, QStringLiteral("x")},
        {{QStringLiteral("list"), QStringLiteral("0"), QStringLiteral("id")}, QStringLiteral("7")},
        {{QStringLiteral("list"), QStringLiteral("1"), QStringLiteral("id")}, QStringLiteral("x")},
        {{QStringLiteral("list"), QStringLiteral("2")}, QStringLiteral("x")},
        {{QStringLiteral("list"), QStringLiteral("-1")}, QStringLiteral("x")},
        {{QStringLiteral("list"), QStringLiteral("a")}, QStringLiteral("x")},
        {{QStringLiteral("data"), QStringLiteral("info")}, QStringLiteral("x")},
        {{QStringLiteral("n")}, QStringLiteral("123")},
        {{QStringLiteral("f")}, QStringLiteral("1.5")},
        {{QStringLiteral("t")}, QStringLiteral("true")},
        {{QStringLiteral("o")}, QString()},
        {{QStringLiteral("list")}, QString()},
        {{QStringLiteral("n"), QStringLiteral("x")}, QStringLiteral("x")},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Path.join(QLatin1Char('/')).toStdString());
        EXPECT_EQ(json.Get(test.Path, QStringLiteral("x")), test.Text);
    }
    EXPECT_EQ(json.GetValue(QStringList()), root);
    // -1 means the value is not an array, while 0 means an array without elements. The call
    // without a path looks at the held root, which is an object here, and so also gives -1.
    EXPECT_EQ(json.GetArrayCount(QStringLiteral("o")), -1);
    EXPECT_EQ(json.GetArrayCount(QStringLiteral("e")), 0);
    EXPECT_EQ(json.GetArrayCount(QStringLiteral("list")), 2);
    EXPECT_EQ(json.GetArrayCount(), -1);
    // Clear brings back the state before WithValue, so the explicit root is ignored once more.
    json.Clear();
    EXPECT_FALSE(json.IsValid());
    EXPECT_TRUE(json.GetValue(root, {QStringLiteral("n")}).isUndefined());
}

TEST(TJsonParser, ListsReplaceOnlyForArrays)
{
    TJsonParser json;
    json.WithValue(ERPRequestTestJson(R"({"permissions":["view-serials",5,null],"roles":"x"})"));
    // The old entry shows both outcomes. It must survive the failed call on "roles", which is a
    // string, and must be gone after the successful call, which replaces the list and does not
    // append. Elements that are not strings are turned into text, so 5 becomes "5" and null
    // becomes "null".
    QStringList list{QStringLiteral("old")};
    EXPECT_FALSE(json.GetList(QStringLiteral("roles"), list));
    EXPECT_EQ(list, QStringList{QStringLiteral("old")});
    EXPECT_TRUE(json.GetList(QStringLiteral("permissions"), list));
    EXPECT_EQ(list, (QStringList{QStringLiteral("view-serials"), QStringLiteral("5"), QStringLiteral("null")}));
}

TEST(TERPConsts, ErpDatesAreYearMonthDayWithTimeOnlyWhenSet)
{
    // EncodeDate leaves the time part at zero, and that is what selects the short form.
    EXPECT_EQ(TERPConsts::FormatDateTime(core::EncodeDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(TERPConsts::FormatDateTime(core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)),
              QStringLiteral("2024-03-05 14:30:00"));
    // The start value differs from the expected result, so the check after the parse proves that
    // the output was written.
    core::TDateTime value = 1;
    EXPECT_TRUE(TERPConsts::TryParseDateTime(QStringLiteral("2024-03-05 14:30:00"), value));
    EXPECT_DOUBLE_EQ(value, core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
    // A day-first date is refused, and the output keeps the value of the earlier successful parse.
    EXPECT_FALSE(TERPConsts::TryParseDateTime(QStringLiteral("05.03.2024"), value));
    EXPECT_DOUBLE_EQ(value, core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
    EXPECT_EQ(TERPConsts::GetUserAgent(), QStringLiteral("VOZaror/1.0"));
}

TEST(TERPRequest, StatusTexts)
{
    TERPRequest request;
    request.WithRequestData(QStringLiteral("https://erp.test/v1/serials/all"), ertGet,
                            {QStringLiteral("limit=1000"), QStringLiteral("search=AB12")})
        .WithContentType(QStringLiteral("application/json"))
        .WithStatusCode(404)
        .WithRequestException(QStringLiteral("EERPProtocolError"));
    // The short form is a single line with the exception between the status and the method. The
    // query parameters do not appear in it.
    EXPECT_EQ(request.GetShortRequestStatus(),
              QStringLiteral("StatusCode=404 (Not Found) Exception=EERPProtocolError RequestType=GET "
                             "ContentType=application/json Request=https://erp.test/v1/serials/all"));

    QBuffer body;
    body.setData(R"({"a":1})");
    body.open(QIODevice::ReadOnly);
    // The position is moved off the start so that the status text has to rewind to show the whole
    // body and then put the position back.
    body.seek(3);
    // An empty exception text removes the exception part from both status texts, as the checks
    // below show.
    request.WithRequestStream(&body).WithRequestException(QString()).WithResponse(QStringLiteral("plain"));
    const QStringList lines = request.GetFullRequestStatus().split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.value(0), QStringLiteral("Content Type: application/json"));
    EXPECT_EQ(lines.value(3), QStringLiteral("Request Parameters: (2)"));
    EXPECT_EQ(lines.value(4), QStringLiteral("  limit=1000"));
    EXPECT_EQ(lines.value(6), QStringLiteral("Request Stream: (7)"));
    EXPECT_EQ(lines.value(7), QStringLiteral("{"));
    EXPECT_EQ(body.pos(), 3) << "the stream's position is restored";
    EXPECT_TRUE(lines.contains(QStringLiteral("Success: False")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Status Code: 404 (Not Found)")));
    EXPECT_FALSE(request.GetFullRequestStatus().contains(QStringLiteral("Exception:")));
    // These lines are counted from the end, so the check does not depend on how many lines the
    // body takes. The 5 is the length of "plain", which is not JSON and is printed unchanged.
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral("Response: (5)"));
    EXPECT_EQ(lines.last(), QStringLiteral("plain"));
    EXPECT_EQ(request.GetShortRequestStatus().indexOf(QStringLiteral("Exception")), -1);
}

// There are two levels of reset. ClearResponse drops the status code, the success flag and the
// parsed JSON but keeps the request stream, while Clear also drops the stream, the method and the
// parameters. The buffer lives on the stack, so the request may only let go of the pointer and
// must not delete it.
TEST(TERPRequest, ClearForgetsTheStreamAndTheAnswer)
{
    TERPRequest request;
    QBuffer body;
    request.WithRequestData(QStringLiteral("x"), ertPost, {QStringLiteral("a=1")})
        .WithRequestStream(&body)
        .WithStatusCode(201)
        .WithSuccess(true);
    // Json() gives access to the parser inside the request, so a value set here is the one
    // ClearResponse has to drop. A bare number is enough to make the parser valid.
    request.Json().WithValue(QJsonValue(1));
    request.ClearResponse();
    EXPECT_EQ(request.StatusCode(), -1);
    EXPECT_FALSE(request.Success());
    EXPECT_FALSE(request.Json().IsValid());
    EXPECT_EQ(request.RequestStream(), &body);
    request.Clear();
    EXPECT_EQ(request.RequestStream(), nullptr);
    EXPECT_EQ(request.RequestType(), ertUndefined);
    EXPECT_TRUE(request.RequestParameters().isEmpty());
}

// The return value does not tell whether there was any data: a null value gives true as well, and
// only the empty Json() shows it. The same record is filled three times, so each call must replace
// the text of the one before.
TEST(TERPJsonRequestObject, NullValueLeavesJsonEmptyAndStillAnswersTrue)
{
    TERPJsonRequestObject record;
    TERPRequest request;
    EXPECT_TRUE(record.FromRequest(&request, QJsonValue(QJsonValue::Null)));
    EXPECT_TRUE(record.Json().isEmpty());
    EXPECT_TRUE(record.FromRequest(&request, ERPRequestTestJson(R"({"id": 5, "x": [1, 2]})")));
    // The text is written anew in compact form, so the spaces of the input are gone.
    EXPECT_EQ(record.Json(), QStringLiteral(R"({"id":5,"x":[1,2]})"));
    EXPECT_TRUE(record.FromRequest(&request, QJsonValue(QStringLiteral("a"))));
    // A bare string is kept as JSON text, quotes included, so the result has three characters and
    // not one.
    EXPECT_EQ(record.Json(), QStringLiteral("\"a\""));
}

} // namespace
} // namespace velmora::erp
