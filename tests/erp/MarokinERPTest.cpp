// The ERP client against the fake ERP over TLS: every operation's method, path, query, headers
// and body as they arrive and the record it reads; the log-in states the requests depend on (the
// scripted log-in library stands in for the identity service); the asynchronous log-in that
// always completes; the registration and the options' connection test; an ERP without address.
#include "erp/MarokinERP.h"

#include "erp/ERPAuthentication.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPHttpClient.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPPartner.h"
#include "erp/ERPSerial.h"

#include "ScriptedLoginLibrary.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/ERPLink.h"
#include "core/runtime/DateTime.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "support/QtPrinters.h"
#include "support/net/FakeErpServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::erp {
namespace {

using testsupport::TFakeErpAnswer;
using testsupport::TFakeErpRequest;
using testsupport::TFakeErpServer;

// The fake ERP, installation settings pointing at it, a general log to read, the scripted log-in
// library and a client configured for it.
class MarokinERPClient : public ::testing::Test {
protected:
    // The settings and the log are in place before the client is made. Tests that need other
    // settings build their own client after changing them.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FTls = testsupport::MakeTestTls(FDir.path());
        FServer = std::make_unique<TFakeErpServer>(FTls);
        SetERPInstallationSettings({FServer->BaseUrl(), QStringLiteral("https://erp-web.invalid"), FTls.CaCertFile});
        core::SetLogging(FLogging.get());
        FLogging->Log().SetEnabled(true);
        FLogging->Log().StartLog(QStringLiteral("ErpTest"));
        FErp = MakeClient();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the client is destroyed, or it would be left
        // dangling. The log is detached after that, so it is still there while the client shuts
        // down.
        SetMarokinERP(nullptr);
        FErp.reset();
        core::SetLogging(nullptr);
        SetERPInstallationSettings({});
    }
    static std::unique_ptr<TMarokinERP> MakeClient()
    {
        // The names given here are passed on before Initialize is called; the tests call that
        // themselves, so a test can also start from a client that is not initialised.
        auto erp = std::make_unique<TMarokinERP>();
        erp->Authentication()
            .WithClerkConfig(QStringLiteral("pk_test_velmora"), QStringLiteral("client-1"))
            .WithCredentialConfig(QStringLiteral("Velmora"), QStringLiteral("erp-session"));
        return erp;
    }
    // Initialised and logged in from the saved session of the scripted library.
    void LogIn()
    {
        // A fatal assertion leaves only this helper, not the test that calls it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(FErp->Initialize());
        ASSERT_TRUE(FErp->IsAvailable());
        FErp->RestoreLogin();
        ASSERT_TRUE(FErp->IsUserAuthenticated()) << FErp->Authentication().LastError().toStdString();
        // What the log-in itself sent is dropped, so a test counts its own requests from zero.
        FServer->ClearRequests();
    }
    QString LogText() const
    {
        // The log is read back from its file at the moment of the call. A file that cannot be
        // opened gives an empty text, which makes a "contains" check fail.
        QFile file(FLogging->Log().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Pass false when nobody is logged in: the Authorization header must then be absent
    // altogether, not merely empty.
    void ExpectErpHeaders(const TFakeErpRequest& ARequest, bool AWithBearer = true) const
    {
        EXPECT_EQ(ARequest.Header(QStringLiteral("Accept")), QStringLiteral("application/json"));
        EXPECT_TRUE(ARequest.Header(QStringLiteral("User-Agent")).endsWith(QStringLiteral(" VOZaror/1.0")))
            << ARequest.Header(QStringLiteral("User-Agent")).toStdString();
        if (AWithBearer) {
            EXPECT_EQ(ARequest.Header(QStringLiteral("Authorization")), QStringLiteral("Bearer token-1"));
        } else {
            EXPECT_FALSE(ARequest.HasHeader(QStringLiteral("Authorization")));
        }
    }

    // The folder is declared first because the next member takes its path, and members are
    // destroyed in reverse order, so the folder outlives what is built on it.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<TFakeErpServer> FServer;
    // Declared before the client, so the scripted library outlives it.
    testsupport::TScriptedLoginLibrary FLibrary;
    std::unique_ptr<TMarokinERP> FErp;
};

TEST_F(MarokinERPClient, EveryOperationSendsItsRequestAndReadsItsRecord)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // The rows share these records and run in table order. UpdateSerial, for one, works on the
    // serial that CreateSerial left behind with id 44, so moving rows changes what is sent.
    TERPSerial serial;
    TTERPSerialList serials;
    TERPSerialBom bom;
    TERPIsoCalibrations task;
    TERPPartner partner;
    struct TCase {
        const char* Name;
        const char* Method;
        const char* Path;
        QStringList Query;
        QByteArray Answer;
        int Status;
        std::function<bool()> Run;
        QByteArray Body; // expected, byte for byte
        std::function<void()> Check;
    };
    // In each row, Run performs the operation and returns its result, and Check looks at the
    // record afterwards. The query list holds the items in the order they must be sent.
    const TCase cases[] = {
        {"GetSerialById", "GET", "/v1/serials/17", {QStringLiteral("include=product,calibrationTrayPreparedByUser")},
         R"({"id":17,"serial_number":"AB12","product":{"short_name":"Orben"}})", 200,
         [&] { return FErp->GetSerialById(QStringLiteral("17"), serial); }, {},
         [&] {
             // The answer carries the id as a number, while the record gives it as text.
             EXPECT_EQ(serial.Id(), QStringLiteral("17"));
             EXPECT_EQ(serial.ShortName(), QStringLiteral("Orben"));
             EXPECT_TRUE(serial.Request().Success());
         }},
        {"GetSerialBySerialNumber", "GET", "/v1/serials/all",
         {QStringLiteral("limit=1000"), QStringLiteral("search=AB12"), QStringLiteral("append=is_in_warranty"),
          QStringLiteral("include=product,calibrationTrayPreparedByUser")},
         R"([{"id":1,"serial_number":"AB123"},{"id":2,"serial_number":"AB12"}])", 200,
         [&] { return FErp->GetSerialBySerialNumber(QStringLiteral("AB12"), serial); }, {},
         [&] {
             // The search also finds "AB123", which comes first. The record takes the entry whose
             // number equals the one asked for, so id 2 wins over id 1, and the log notes that
             // there were two hits.
             EXPECT_EQ(serial.Id(), QStringLiteral("2"));
             EXPECT_TRUE(LogText().contains(QStringLiteral("SerialNumber=AB12 Count=2 : Multiple serials found!")));
         }},
        {"GetSerialsByParentId", "GET", "/v1/serials/all",
         {QStringLiteral("limit=1000"), QStringLiteral("filter[parent_id]=5")}, R"([{"id":1},{"x":1},{"id":3}])", 200,
         [&] { return FErp->GetSerialsByParentId(QStringLiteral("5"), serials); }, {},
         [&] {
             // The middle entry has no id and is left out without failing the whole list: three
             // entries give two serials, and index 1 is id 3.
             ASSERT_EQ(serials.List().size(), 2u);
             EXPECT_EQ(serials.List()[1]->Id(), QStringLiteral("3"));
             EXPECT_TRUE(serials.Request().Success());
         }},
        {"GetSerialBomBySerialId", "GET", "/v1/serial-bom/all",
         {QStringLiteral("limit=1000"), QStringLiteral("filter[serial_id]=5"), QStringLiteral("include=product,serials")},
         R"([{"id":9},{"id":10}])", 200, [&] { return FErp->GetSerialBomBySerialId(QStringLiteral("5"), bom); }, {},
         [&] { EXPECT_EQ(bom.Id(), QStringLiteral("9")); }},
        {"CreateSerial", "POST", "/v1/serials", {}, R"({"id":44,"serial_number":"N1"})", 201,
         [&] {
             // Clearing drops what the earlier rows read, so the body holds just the fields set
             // here. The umlaut must go out as UTF-8, which is why the expected body is converted
             // with toUtf8.
             serial.Clear();
             serial.WithSerialNumber(QStringLiteral("N1")).WithDataInfo(QStringLiteral("Ü")).WithDataHWVersion(QStringLiteral("2"));
             return FErp->CreateSerial(serial);
         },
         QStringLiteral(R"({"serial_number":"N1","data":{"info":"Ü","hw_version":"2"}})").toUtf8(),
         [&] { EXPECT_EQ(serial.Id(), QStringLiteral("44")); }},
        {"UpdateSerial", "PATCH", "/v1/serials/44", {}, R"({"id":44,"serial_number":"N1"})", 200,
         [&] {
             // Setting an empty parent is a change and is sent as null, which detaches the serial.
             // The data object is absent from the expected body: creating the serial has already
             // sent it and it was not changed since.
             serial.WithParentId(QString()).WithDateLastCalibration(core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
             return FErp->UpdateSerial(serial);
         },
         R"({"serial_number":"N1","parent_id":null,"date_last_calibration":"2024-03-05 14:30:00"})",
         [&] { EXPECT_FALSE(serial.ParentIdChanged()); }},
        {"GetIsoCalibrationsBySerialId", "GET", "/v1/iso-calibrations",
         {QStringLiteral("limit=1000"), QStringLiteral("filter[serial_id]=5"),
          QStringLiteral("include=media,status,calibrationType,orderSaleItem.order")},
         R"({"data":[{"id":1,"document_number":"ISO-1","status":{"status_id":9}},
                     {"id":2,"document_number":"ISO-2","status":{"status_id":7},"media":[{"file_name":"a.pdf"}]}]})",
         200, [&] { return FErp->GetIsoCalibrationsBySerialId(QStringLiteral("5"), task); }, {},
         [&] {
             // Two calibrations come back and the second is the one read, so the position in the
             // list does not decide.
             EXPECT_EQ(task.Id(), QStringLiteral("2"));
             EXPECT_EQ(task.MediaFiles(), QStringList{QStringLiteral("a.pdf")});
         }},
        {"GetPartnerById", "GET", "/v1/partners",
         {QStringLiteral("limit=1000"), QStringLiteral("filter[id]=P1"),
          QStringLiteral("include=addresses.country,addresses.state")},
         R"({"data":[{"long_name":"no id"},{"id":"P1","long_name":"Lab"}]})", 200,
         [&] { return FErp->GetPartnerById(QStringLiteral("P1"), partner); }, {},
         [&] { EXPECT_EQ(partner.LongName(), QStringLiteral("Lab")); }},
        {"GetERPUpdateField", "PATCH", "/v1/update-field", {}, R"({"message":"MSG_FIELD_UPDATED_SUCCESSFULLY"})", 200,
         [&] { return FErp->GetERPUpdateField(QStringLiteral("serials"), QStringLiteral("44"), QStringLiteral("note"), QStringLiteral("a\"b")); },
         R"({"table":"serials","id":"44","field":"note","value":"a\"b"})", [] {}},
        {"GetERPUpdateFields", "PATCH", "/v1/update-field", {}, R"({"message":"MSG_FIELD_UPDATED_SUCCESSFULLY"})", 200,
         [&] {
             // "b" stands before "a" on purpose: the members must be sent in the order given and
             // not sorted by name.
             return FErp->GetERPUpdateFields(QStringLiteral("serials"), QStringLiteral("44"), QStringLiteral("data"),
                                             {{QStringLiteral("b"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}});
         },
         R"({"table":"serials","id":"44","field":"data","value":{"b":"1","a":"2"}})", [] {}},
        {"UpdateUserData", "GET", "/v1/users/me", {},
         R"({"email":"ada@lab.test","display_name":"Ada Byron","permissions":["view-serials","update-serials"],"roles":["kv-tools-level-1"]})",
         200, [&] { return FErp->UpdateUserData(); }, {},
         [&] {
             // The listing starts with a line break, so section 0 is empty and section 1 is its
             // first line. The email and display name in the answer have to match the logged-in
             // user, or UpdateUserData raises an error.
             EXPECT_EQ(FErp->UserPermissions().GetCalibrationPermissionListing().section(QStringLiteral("\r\n"), 1, 1),
                       QStringLiteral("  \u2022 Serials: view, update"));
             EXPECT_TRUE(FErp->UserPermissions().HasRole(100));
         }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Several rows use the same method and path, so the answer is set anew for each row before
        // it runs.
        FServer->Answer(QString::fromLatin1(test.Method), QString::fromLatin1(test.Path), test.Status, test.Answer);
        FServer->ClearRequests();
        EXPECT_TRUE(test.Run());
        // Exactly one request per operation; the fatal form also guards the read of the last
        // request below.
        ASSERT_EQ(FServer->RequestCount(), 1);
        const TFakeErpRequest sent = FServer->LastRequest();
        EXPECT_EQ(sent.Method, QString::fromLatin1(test.Method));
        EXPECT_EQ(sent.Path, QString::fromLatin1(test.Path));
        EXPECT_EQ(sent.RawQueryItems(), test.Query);
        ExpectErpHeaders(sent);
        // Rows without a body compare with an empty array, so a GET that sends content fails here
        // too.
        EXPECT_EQ(sent.Body, test.Body);
        if (!test.Body.isEmpty()) {
            EXPECT_EQ(sent.Header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        }
        test.Check();
    }
}

TEST_F(MarokinERPClient, SearchValuesWithReservedCharactersArriveWhole)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                    R"([{"id":7,"serial_number":"X","serial_number_alias":"A&B #1+2"}])");
    TERPSerial serial;
    // Each special character would do its own damage if sent unescaped: '&' would start a new
    // item, '#' would cut off the rest of the address, and '+' would arrive as a space.
    ASSERT_TRUE(FErp->GetSerialBySerialNumber(QStringLiteral("A&B #1+2"), serial));
    EXPECT_EQ(serial.Id(), QStringLiteral("7")) << "a hit by its alias is taken";
    const TFakeErpRequest sent = FServer->LastRequest();
    // Four items, namely limit, search, append and include: the '&' inside the value has not added
    // a fifth.
    ASSERT_EQ(sent.QueryItems.size(), 4);
    EXPECT_EQ(sent.QueryItems[1], qMakePair(QStringLiteral("search"), QStringLiteral("A&B #1+2")));
    EXPECT_EQ(sent.QueryItems[2].first, QStringLiteral("append"));
}

TEST_F(MarokinERPClient, EmptyArgumentsSendNothing)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    TERPSerial serial;
    TERPPartner partner;
    EXPECT_FALSE(FErp->GetSerialBySerialNumber(QString(), serial));
    EXPECT_FALSE(FErp->GetSerialById(QString(), serial));
    EXPECT_FALSE(FErp->GetPartnerById(QString(), partner));
    // The record is empty at this point, so there is no serial number to create. The next line
    // adds a number, but an update also needs an id and is refused.
    EXPECT_FALSE(FErp->CreateSerial(serial));
    EXPECT_FALSE(FErp->UpdateSerial(serial.WithSerialNumber(QStringLiteral("N"))));
    EXPECT_FALSE(FErp->GetERPUpdateFields(QStringLiteral("serials"), QStringLiteral("1"), QStringLiteral("data"), {}));
    // -1 is the status of a request that was not sent, which tells it apart from an HTTP failure.
    EXPECT_EQ(serial.Request().StatusCode(), -1);
    EXPECT_EQ(FServer->RequestCount(), 0);
}

TEST_F(MarokinERPClient, NotFoundLeavesTheResponseEmptyAndReportsTheRequest)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    QString failed;
    FErp->SetOnRequestError([&](TERPRequest& ARequest) { failed = ARequest.GetShortRequestStatus(); });
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/99"), 404, R"({"message":"No query results"})");
    TERPSerial serial;
    EXPECT_FALSE(FErp->GetSerialById(QStringLiteral("99"), serial));
    EXPECT_EQ(serial.Request().StatusCode(), 404);
    // The server did send a JSON message with the 404, but the body of a failed request is not
    // kept as the response. The status is what remains, in the record and in the client.
    EXPECT_TRUE(serial.Request().Response().isEmpty());
    EXPECT_FALSE(serial.IsValid());
    EXPECT_EQ(FErp->LastStatusCode(), 404);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("StatusCode=404 (Not Found)"))) << failed.toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral("PerformRequest: StatusCode=404 (Not Found)")));
}

TEST_F(MarokinERPClient, UpdateSerialMergesTheDataObjectItHolds)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    TERPRequest answer;
    // The record is filled from a local answer, so it holds a data object as if it had been read
    // from the ERP, without a request.
    answer.Json().WithValue(QJsonDocument::fromJson(
        R"({"id":44,"serial_number":"N1","data":{"info":"old","extra":5,"flag":true,"list":[1],"note":null,"position_index":4}})")
                                .object());
    TERPSerial serial;
    ASSERT_TRUE(serial.FromRequest(&answer, answer.Json().Value()));
    // Three kinds of field meet here: "info" replaces a held value, "fw_version" is new, and the
    // text "null" for the device id is sent as an empty string. The held number 4 of
    // position_index goes out as the text "4", while the boolean and the list are dropped.
    serial.WithDataInfo(QStringLiteral("new")).WithDataFWVersion(QStringLiteral("3.0")).WithDataDeviceId(QStringLiteral("null"));
    FServer->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/44"), 200, R"({"id":44,"serial_number":"N1"})");
    ASSERT_TRUE(FErp->UpdateSerial(serial));
    // Held members in the order read (extra, flag, info, list, note, position_index): known ones
    // take the record's values, the others only when number, text or null; then the new fields.
    EXPECT_EQ(FServer->LastRequest().Body,
              QByteArray(R"({"serial_number":"N1","data":{"extra":5,"info":"new","note":null,"position_index":"4",)"
                         R"("device_id":"","fw_version":"3.0"}})"));
    // A successful update clears the change mark, so the next update does not send the same data
    // again.
    EXPECT_FALSE(serial.DataChanged());
}

TEST_F(MarokinERPClient, ConnectionTestNeedsNoLogInAndLogsItsCode)
{
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    EXPECT_TRUE(FErp->TestConnection());
    ExpectErpHeaders(FServer->LastRequest(), false);
    EXPECT_TRUE(FServer->LastRequest().Header(QStringLiteral("User-Agent")) ==
                TERPHttpClient::DefaultUserAgent() + QStringLiteral(" VOZaror/1.0"));

    // Success needs both halves: status 200 with another health value fails, and so does "OK"
    // under status 500.
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"DEGRADED"})");
    EXPECT_FALSE(FErp->TestConnection());
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 500, R"({"health":"OK"})");
    EXPECT_FALSE(FErp->TestConnection());
    EXPECT_TRUE(LogText().contains(QStringLiteral("TestConnection: Code=500 (Internal Server Error)")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("TestConnection: Code=200 (OK)")));
}

TEST_F(MarokinERPClient, RegistrationInstallsTheOptionsConnectionTest)
{
    // Nothing is registered yet: the fixture makes a client but leaves the registration to the
    // test.
    EXPECT_THROW(GetMarokinERP(), core::EAssertionFailed);
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    // The registration keeps a plain pointer; the fixture still owns the client. It also puts the
    // connection test of the options in place, and the call with nullptr below takes it out again.
    SetMarokinERP(FErp.get());
    EXPECT_EQ(&GetMarokinERP(), FErp.get());
    EXPECT_TRUE(core::TestERPConnection());
    EXPECT_EQ(FServer->RequestCount(), 1);
    SetMarokinERP(nullptr);
    // The exception is caught by hand because its text is checked too. ADD_FAILURE is reached only
    // when nothing was thrown.
    try {
        core::TestERPConnection();
        ADD_FAILURE() << "no error";
    } catch (const core::EAssertionFailed& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Marokin ERP object is not assigned."));
    }
}

TEST_F(MarokinERPClient, AfterLogOutNoRequestCarriesTheBearer)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    // The health check does not need a user, yet it carries the bearer while one is logged in.
    // That makes it a fit probe for the header before and after the log-out.
    ASSERT_TRUE(FErp->TestConnection());
    EXPECT_EQ(FServer->LastRequest().Header(QStringLiteral("Authorization")), QStringLiteral("Bearer token-1"));
    // A grant is made first, so that the empty list after the log-out shows real clearing.
    FErp->UserPermissions().GrantPermission(0);
    // Preset to a value other than 0, so the 0 expected below must have come from the callback.
    std::int32_t updated = 1;
    FErp->SetOnLogInUpdate([&](std::int32_t ACode, const QString&) { updated = ACode; });
    FErp->LogOut();
    EXPECT_EQ(updated, 0);
    EXPECT_FALSE(FErp->IsUserAuthenticated());
    EXPECT_TRUE(FErp->UserPermissions().Permissions().isEmpty());
    // Logging out deletes the saved session as well; otherwise the next restore would log the user
    // in again.
    EXPECT_FALSE(FLibrary.Snapshot().SessionSaved);
    ASSERT_TRUE(FErp->TestConnection());
    EXPECT_FALSE(FServer->LastRequest().HasHeader(QStringLiteral("Authorization")));

    // Nobody logged in: requests that need a user send nothing and do not ask for a log-in.
    int asked = 0;
    FErp->SetOnLogInRequired([&] {
        ++asked;
        return false;
    });
    FServer->ClearRequests();
    TERPSerial serial;
    EXPECT_FALSE(FErp->GetSerialById(QStringLiteral("1"), serial));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(FServer->RequestCount(), 0);
}

TEST_F(MarokinERPClient, AnExpiredLogInAsksForANewOne)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // The user is logged in, but the library now fails the check of the log-in. Unlike after a
    // log-out, the client asks for a new one, once; the handler declines with false and the
    // request is dropped unsent.
    FLibrary.Change([](testsupport::TScriptedLogin& AState) { AState.VerifyCode = -7; });
    int asked = 0;
    FErp->SetOnLogInRequired([&] {
        ++asked;
        return false;
    });
    TERPSerial serial;
    EXPECT_FALSE(FErp->GetSerialById(QStringLiteral("1"), serial));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FServer->RequestCount(), 0);
}

TEST_F(MarokinERPClient, UpdateCalibrationDateSendsTheErpDateFormat)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    FServer->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/update-field"), 200,
                    R"({"message":"MSG_FIELD_UPDATED_SUCCESSFULLY"})");
    struct TCase {
        core::TDateTime Date;
        const char* Value;
    };
    // A date with a time of day is sent with it, and a date at midnight is sent as the day alone.
    // So 2024-11-28 carries no "00:00:00".
    const TCase cases[] = {{core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0), "2024-03-05 14:30:00"},
                           {core::EncodeDate(2024, 11, 28), "2024-11-28"}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Value);
        TERPCalibrationReportUploadRequest upload;
        upload.WithId(QStringLiteral("44")).WithCalibrationDate(test.Date);
        EXPECT_TRUE(FErp->UpdateCalibrationDate(upload));
        const QJsonObject body = QJsonDocument::fromJson(FServer->LastRequest().Body).object();
        EXPECT_EQ(body.value(QStringLiteral("table")).toString(), QStringLiteral("serials"));
        EXPECT_EQ(body.value(QStringLiteral("id")).toString(), QStringLiteral("44"));
        EXPECT_EQ(body.value(QStringLiteral("field")).toString(), QStringLiteral("date_last_calibration"));
        EXPECT_EQ(body.value(QStringLiteral("value")).toString(), QString::fromLatin1(test.Value));
        // The ERP's own reading of the date gives it back.
        core::TDateTime read = 0;
        EXPECT_TRUE(TERPConsts::TryParseDateTime(body.value(QStringLiteral("value")).toString(), read));
        // Reading the sent text back must give the same value, so that neither form loses a part
        // of the date on the way.
        EXPECT_DOUBLE_EQ(read, test.Date);
    }
    EXPECT_TRUE(LogText().contains(QStringLiteral("UpdateCalibrationDate: Code=200 (OK) Id=44")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("PerformERPSerialUpdateField: Code=200 (OK) Id=44 Field=date_last_calibration Value=2024-11-28")));
}

// Report files in the scratch folder and an upload request for them.
class MarokinERPUpload : public MarokinERPClient {
protected:
    void SetUp() override
    {
        MarokinERPClient::SetUp();
        FXml = WriteFile(QStringLiteral("S-100_Check.xml"), "<Velmora Version=\"1.0\"/>");
        // The length is passed because the content is binary: 9 characters up to the line break
        // and 3 raw bytes make 12. The byte 0xff is not valid UTF-8, so a detour through text
        // would change it.
        FPdf = WriteFile(QStringLiteral("S-100_Check.pdf"), QByteArray("%PDF-1.4\n\x01\x02\xff", 12));
        // These are the full set of optional and required fields; tests add the files and
        // overwrite single fields to reach their case.
        FRequest.WithId(QStringLiteral("44"))
            .WithIdType(eitSerials)
            .WithCollectionName(QStringLiteral("calibration_reports"))
            .WithReportType(ecrtCalibration)
            .WithReportResult(ecrrPass)
            .WithCertificateNumber(QStringLiteral("C-17"))
            .WithFoundLeftStatus(ecrfNone);
    }
    QString WriteFile(const QString& AName, const QByteArray& AContent)
    {
        const QString fileName = FDir.filePath(AName);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        // The file is closed when the local QFile goes out of scope after this, so its content is
        // on disk before a test uploads it.
        return fileName;
    }
    // Answers the media endpoint with the given status and body for the next uploads, in order.
    void AnswerUploads(std::initializer_list<std::pair<int, QByteArray>> AAnswers)
    {
        for (const auto& [status, body] : AAnswers) {
            TFakeErpAnswer answer;
            answer.Status = status;
            answer.Body = body;
            // Queued answers are used up one by one, so the first goes to the first upload and the
            // second to the next.
            FServer->AnswerOnce(QStringLiteral("POST"), QStringLiteral("/v1/media"), answer);
        }
    }

    QString FXml;
    QString FPdf;
    TERPCalibrationReportUploadRequest FRequest;
};

TEST_F(MarokinERPUpload, EachFileGoesAsOneMultipartRequestWithItsPartsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // One call of UploadFile sends two requests, so two answers are queued. The XML file goes
    // first and the PDF second, the order of the expected files below.
    AnswerUploads({{201, R"({"id":1})"}, {201, R"({"id":2})"}});
    FRequest.WithFileNameXml(FXml).WithFileNamePdf(FPdf);
    EXPECT_TRUE(FErp->UploadFile(FRequest));
    const QList<TFakeErpRequest> sent = FServer->Requests();
    ASSERT_EQ(sent.size(), 2);
    const std::pair<QString, QByteArray> files[] = {{QStringLiteral("S-100_Check.xml"), "<Velmora Version=\"1.0\"/>"},
                                                    {QStringLiteral("S-100_Check.pdf"), QByteArray("%PDF-1.4\n\x01\x02\xff", 12)}};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        const TFakeErpRequest& request = sent[index];
        EXPECT_EQ(request.Method, QStringLiteral("POST"));
        EXPECT_EQ(request.Path, QStringLiteral("/v1/media"));
        ExpectErpHeaders(request);
        ASSERT_EQ(request.Parts.size(), 5);
        QStringList names;
        for (const auto& part : request.Parts)
            names << part.Name;
        EXPECT_EQ(names, (QStringList{QStringLiteral("model_id"), QStringLiteral("model"), QStringLiteral("collection"),
                                      QStringLiteral("file"), QStringLiteral("data")}));
        EXPECT_EQ(request.Parts[0].Content, QByteArray("44"));
        EXPECT_EQ(request.Parts[1].Content, QByteArray("serials"));
        EXPECT_EQ(request.Parts[2].Content, QByteArray("calibration_reports"));
        // The request holds full paths, but the ERP is sent the bare file name, so no local folder
        // name leaves the machine in this part.
        EXPECT_EQ(request.Parts[3].FileName, files[index].first);
        EXPECT_EQ(request.Parts[3].Content, files[index].second);
        EXPECT_EQ(request.Parts[4].ContentType, QStringLiteral("application/json; charset=utf-8"));
        // A found-left status of none is sent as an empty text. A status that was not set is left
        // out instead, as the next test shows.
        EXPECT_EQ(request.Parts[4].Content,
                  QByteArray(R"({"type":"Report","certificate_number":"C-17","status":"Pass","found_left_status":""})"));
    }
    EXPECT_EQ(sent[0].Parts[3].ContentType, QStringLiteral("application/xml"));
    EXPECT_EQ(sent[1].Parts[3].ContentType, QStringLiteral("application/pdf"));
    // One log line covers both files of the call.
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("UploadFile: Code=201 (Created) XmlFileName=S-100_Check.xml PdfFileName=S-100_Check.pdf")));
}

TEST_F(MarokinERPUpload, SucceedsOnlyWhenEveryFileSentWasAccepted)
{
    struct TCase {
        const char* Name;
        bool Xml;
        bool Pdf;
        std::vector<std::pair<int, QByteArray>> Answers;
        bool Result;
        int Sent;
    };
    // A rejected file does not stop the other one: both rows with one rejection still send 2
    // requests, while the result is false. With no file at all the result is false as well, so
    // "nothing failed" is not enough for success.
    const TCase cases[] = {
        {"no file at all", false, false, {}, false, 0},
        {"both accepted", true, true, {{201, R"({"id":1})"}, {201, R"({"id":2})"}}, true, 2},
        {"rejected result file before an accepted PDF", true, true, {{422, R"({"message":"bad"})"}, {201, R"({"id":2})"}}, false, 2},
        {"accepted result file before a rejected PDF", true, true, {{201, R"({"id":1})"}, {500, "{}"}}, false, 2},
        {"only a PDF", false, true, {{201, R"({"id":2})"}}, true, 1},
        // Any 2xx means the ERP took the file: a retry would store it twice.
        {"200 as well as 201", false, true, {{200, R"({"id":2})"}}, true, 1},
        {"201 without JSON", false, true, {{201, "stored"}}, true, 1},
        {"a redirect is no acceptance", false, true, {{304, ""}}, false, 1},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        FServer->ClearRequests();
        // The answers are queued one at a time in the order of the row. As many are queued as
        // files are sent, so none is left over for the next row.
        for (const auto& [status, body] : test.Answers)
            AnswerUploads({{status, body}});
        // A fresh request for each row; a reused one would carry the file names of the row before.
        TERPCalibrationReportUploadRequest request;
        request.WithId(QStringLiteral("44")).WithIdType(eitIsoCalibrations).WithReportType(ecrtISO17025Calibration)
            .WithReportResult(ecrrFail);
        if (test.Xml)
            request.WithFileNameXml(FXml);
        if (test.Pdf)
            request.WithFileNamePdf(FPdf);
        EXPECT_EQ(FErp->UploadFile(request), test.Result);
        EXPECT_EQ(FServer->RequestCount(), test.Sent);
    }
    // QList::value gives a default part when there are fewer than five, so a malformed request
    // fails the comparison instead of reading out of range.
    const QByteArray data = FServer->LastRequest().Parts.value(4).Content;
    EXPECT_EQ(data, QByteArray(R"({"type":"ISO17025","status":"Fail"})")) << "optional members left out";
    EXPECT_TRUE(LogText().contains(QStringLiteral("was accepted (status 201), but the answer does not read as JSON")))
        << LogText().toStdString();
}

TEST_F(MarokinERPUpload, UndefinedTextsRaiseBeforeAnythingIsSent)
{
    FRequest.WithFileNameXml(FXml).WithIdType(eitUndefined);
    EXPECT_THROW(FErp->UploadFile(FRequest), EERPUploadRequestError);
    // The first undefined field is repaired and another is broken, so this error must come from
    // the report result and not from the id type.
    FRequest.WithIdType(eitSerials).WithReportResult(ecrrUndefined);
    EXPECT_THROW(FErp->UploadFile(FRequest), EERPUploadRequestError);
    EXPECT_EQ(FServer->RequestCount(), 0);
    // The report result is still undefined here, yet no exception comes. The missing id is checked
    // before the texts are formed and gives a plain false.
    EXPECT_FALSE(FErp->UploadFile(FRequest.WithId(QString()))) << "no id, no upload";
}

// An ERP without configured address: nothing is available and nothing is sent.
TEST(MarokinERPUnconfigured, WithoutAddressNothingIsSent)
{
    // The settings are shared by the whole process, so they are emptied explicitly before the
    // client is made.
    SetERPInstallationSettings({});
    testsupport::TScriptedLoginLibrary library;
    TMarokinERP erp;
    erp.Authentication()
        .WithClerkConfig(QStringLiteral("pk"), QStringLiteral("client"))
        .WithCredentialConfig(QStringLiteral("Velmora"), QStringLiteral("erp-session"));
    // Initialising succeeds without an address; whether the ERP can be used is a separate question
    // that IsAvailable answers.
    EXPECT_TRUE(erp.Initialize());
    EXPECT_FALSE(erp.IsAvailable());
    int errors = 0;
    // The failed test is still reported through the callback, once, with the path it wanted and
    // the class name of the error. The caller gets false and no exception.
    erp.SetOnRequestError([&](TERPRequest& ARequest) {
        ++errors;
        EXPECT_EQ(ARequest.Request(), QStringLiteral("/api/health"));
        EXPECT_EQ(ARequest.RequestException(), QStringLiteral("EERPRequestError"));
    });
    EXPECT_FALSE(erp.TestConnection());
    EXPECT_EQ(errors, 1);
    erp.RestoreLogin();
    EXPECT_FALSE(erp.IsUserAuthenticated()) << "log-in operations wait for an available client";
}

TEST(MarokinERPUnconfigured, AnUnreadableCaFileLeavesNoConnection)
{
    QTemporaryDir dir;
    // The folder is new and the file is not created, so a configured CA file cannot be read. The
    // client then has no connection at all, and does not fall back on another trust source.
    SetERPInstallationSettings({QStringLiteral("https://127.0.0.1:1"), QString(), dir.filePath(QStringLiteral("missing.pem"))});
    TMarokinERP erp;
    EXPECT_EQ(erp.Connection(), nullptr);
    EXPECT_FALSE(erp.IsAvailable());
    EXPECT_FALSE(erp.TestConnection());
    SetERPInstallationSettings({});
}

TEST(MarokinERPCertificates, AnUntrustedErpGetsNoRequest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testsupport::TTestTlsFiles untrusted = testsupport::MakeTestTls(dir.path(), false);
    TFakeErpServer server(untrusted);
    server.Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    // The first round trusts the test CA, which did not sign this server. The second names no CA
    // file, so the system's certificates decide. Neither leads to the signer.
    for (const QString& caFile : {untrusted.CaCertFile, QString()}) {
        SCOPED_TRACE(caFile.isEmpty() ? "system store" : "configured CA file");
        SetERPInstallationSettings({server.BaseUrl(), QString(), caFile});
        TMarokinERP erp;
        // Preset to 0, so the expected -1 shows that the callback ran and that no HTTP status was
        // received.
        std::int32_t status = 0;
        erp.SetOnRequestError([&](TERPRequest& ARequest) { status = ARequest.StatusCode(); });
        EXPECT_FALSE(erp.TestConnection());
        EXPECT_EQ(status, -1);
    }
    // Checked after both rounds: the connection ended before a request was sent in either of them.
    EXPECT_EQ(server.RequestCount(), 0);
    SetERPInstallationSettings({});
}

// The main-thread services pumped by hand: the asynchronous log-in's completion arrives through
// the event queue.
class MarokinERPAsyncLogIn : public MarokinERPClient {
protected:
    void SetUp() override
    {
        // The services are up before the base class makes the client, and the teardown runs the
        // other way round: first the client goes, then the services, and the last pump clears what
        // is still queued.
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        MarokinERPClient::SetUp();
    }
    void TearDown() override
    {
        MarokinERPClient::TearDown();
        FServices.reset();
        FDispatcher.Pump();
    }
    // Pumps (bounded, real time) until ADone.
    bool PumpUntil(const std::function<bool()>& ADone)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before each wait, so a result that is already there returns at
        // once. The wait is short, which keeps the deadline effective when nothing is posted.
        while (!ADone() && std::chrono::steady_clock::now() < deadline) {
            FDispatcher.WaitForPosted(1, 50);
            FDispatcher.PumpOnce();
        }
        // The condition is asked once more, so the result tells whether the goal was reached and
        // not merely that time ran out.
        return ADone();
    }

    // Declared before the services, which hold its address, so it is destroyed after them.
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
};

TEST_F(MarokinERPAsyncLogIn, CompletesOnTheMainThreadWithTheUserData)
{
    ASSERT_TRUE(FErp->Initialize());
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                    R"({"email":"ada@lab.test","display_name":"Ada Byron","permissions":["view-serials"],"roles":[]})");
    bool done = false;
    std::int32_t code = 1;
    std::thread::id thread;
    // The callback runs only while the queue is pumped on this thread, so the captured variables
    // need no lock.
    FErp->SetOnLogInUpdate([&](std::int32_t ACode, const QString&) {
        done = true;
        code = ACode;
        thread = std::this_thread::get_id();
    });
    FErp->LogInAsync();
    // The log-in counts as active as soon as the call returns, before anything has been pumped.
    // This is the state that makes the next call refuse.
    EXPECT_TRUE(FErp->IsAuthenticationActive());
    FErp->LogIn(); // refused while the asynchronous one runs
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(code, 0);
    // The log-in works in the background, but its completion must arrive on the thread that pumps,
    // since handlers touch the user interface.
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_FALSE(FErp->IsAuthenticationActive());
    EXPECT_TRUE(FErp->IsUserAuthenticated());
    EXPECT_TRUE(FErp->UserPermissions().HasViewSerialsPermission());
}

TEST_F(MarokinERPAsyncLogIn, AnErrorInsideTheLogInStillCompletesIt)
{
    ASSERT_TRUE(FErp->Initialize());
    // The library throws while the saved session is loaded, which is inside the background work.
    // The error must be turned into a code and a message there, or the completion would not be
    // posted.
    FLibrary.Change([](testsupport::TScriptedLogin& AState) { AState.ThrowOnLoad = true; });
    bool done = false;
    // Preset to 0, the code of success, so the error code checked below must have been delivered.
    std::int32_t code = 0;
    QString message;
    FErp->SetOnLogInUpdate([&](std::int32_t ACode, const QString& AMessage) {
        done = true;
        code = ACode;
        message = AMessage;
    });
    FErp->LogInAsync();
    ASSERT_TRUE(PumpUntil([&] { return done; })) << "the completion never came";
    EXPECT_EQ(code, MarokinERPLogInErrorCode);
    EXPECT_EQ(message, QStringLiteral("credential store is unreadable"));
    // If the active mark stayed set after an error, later log-ins would be refused as in the test
    // above. The second log-in below checks that it does not.
    EXPECT_FALSE(FErp->IsAuthenticationActive());

    // The next log-in is possible again.
    FLibrary.Change([](testsupport::TScriptedLogin& AState) { AState.ThrowOnLoad = false; });
    // Without this reset the second wait would end at once on the result of the first log-in.
    done = false;
    FErp->LogInAsync();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace velmora::erp

namespace velmora::erp {
namespace {

TEST_F(MarokinERPClient, UserDataOfAnotherUserIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // A known right is in place beforehand. Both answers below offer a different one, so the final
    // checks can tell kept permissions from replaced ones.
    FErp->UserPermissions().GrantPermission(0);
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                    R"({"email":"eve@lab.test","display_name":"Ada Byron","permissions":["delete-serials"]})");
    try {
        FErp->UpdateUserData();
        ADD_FAILURE() << "no error";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("User email does not match"));
    }
    // Now the email matches and the display name differs. Either mismatch is enough for an error.
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                    R"({"email":"ada@lab.test","display_name":"Ada B.","permissions":["delete-serials"]})");
    EXPECT_THROW(FErp->UpdateUserData(), core::Exception);
    // The user is compared before the permissions are taken over, so a refused answer leaves the
    // old grants untouched.
    EXPECT_TRUE(FErp->UserPermissions().HasViewSerialsPermission()) << "the permissions stay as they were";
    EXPECT_FALSE(FErp->UserPermissions().HasDeleteSerialsPermission());
    EXPECT_TRUE(LogText().contains(QStringLiteral("UpdateUserData: Code=200 (OK) User=ada@lab.test")));
}

TEST_F(MarokinERPAsyncLogIn, UserDataOfAnotherUserEndsTheLogInWithAnErrorCode)
{
    ASSERT_TRUE(FErp->Initialize());
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                    R"({"email":"eve@lab.test","display_name":"Ada Byron"})");
    bool done = false;
    // The same mismatch that UpdateUserData raises as an exception has to reach the handler as a
    // code here. 0 is preset so that a callback without a code would be noticed.
    std::int32_t code = 0;
    QString message;
    FErp->SetOnLogInUpdate([&](std::int32_t ACode, const QString& AMessage) {
        done = true;
        code = ACode;
        message = AMessage;
    });
    FErp->LogInAsync();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(code, MarokinERPLogInErrorCode);
    EXPECT_EQ(message, QStringLiteral("User email does not match"));
    // The refused user data also ends the active state, so a new attempt is possible.
    EXPECT_FALSE(FErp->IsAuthenticationActive());
}

// The log-in that waits (the ISO 17025 re-authentication) still serves the user-interface thread:
// its link dialog opens there, and what else is queued runs while the browser is awaited (on X11
// the clipboard's owner must hand the copied link to the browser).
TEST_F(MarokinERPAsyncLogIn, TheWaitingLogInServesTheMainThreadWhileTheBrowserIsAwaited)
{
    ASSERT_TRUE(FErp->Initialize());
    // No saved session exists, so the log-in must take the whole way through the link and the
    // browser; the scripted browser then signs in without a person.
    FLibrary.Change([](testsupport::TScriptedLogin& AState) {
        AState.SessionSaved = false;
        AState.BrowserSignsIn = true;
    });
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                    R"({"email":"ada@lab.test","display_name":"Ada Byron","permissions":["view-serials"],"roles":[]})");
    std::thread::id linkThread;
    FErp->SetOnLogInOpenAuthorizeLink([&](const QString&) {
        linkThread = std::this_thread::get_id();
        return true;
    });
    bool returned = false;
    bool servedWhileWaiting = false;
    // Posted before the log-in starts and run only when the queue is served. The test does not
    // pump it itself, so the flag turns true only if LogIn serves the queue before it returns.
    FDispatcher.Post([&]() { servedWhileWaiting = !returned; });
    int updates = 0;
    FErp->SetOnLogInUpdate([&](std::int32_t ACode, const QString&) {
        ++updates;
        EXPECT_EQ(ACode, 0);
    });
    // This call blocks until the log-in is complete, so the checks below need no waiting.
    FErp->LogIn();
    returned = true;
    EXPECT_TRUE(servedWhileWaiting);
    EXPECT_EQ(linkThread, std::this_thread::get_id());
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(FErp->IsAuthenticationActive());
    EXPECT_TRUE(FErp->IsUserAuthenticated());
    // The code from the browser was traded for tokens exactly once, which also shows that the
    // log-in did not come from a saved session.
    EXPECT_EQ(FLibrary.Snapshot().Exchanges, 1);
}

} // namespace
} // namespace velmora::erp
