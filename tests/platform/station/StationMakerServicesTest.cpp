// The station's identity service and ERP, spoken to by curl (the browser's and a plain client's
// side) and by the program's own log-in calls: the station user logs in with the password of the
// station's file and a wrong one is refused on the page; the code is exchanged once with its PKCE
// verifier; the ERP answers only a live token; an upload is kept under a safe name and listed; a
// restart keeps the ports, the user, the records and the uploads; secrets stay in owner-only files.
#include "platform/login/IdentityService.h"
#include "platform/login/MkSysLibObjects.h"
#include "platform/login/Pkce.h"
#include "platform/station/StationMakerServices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::platform::station {
namespace {

// Each test starts the station's services in a temporary folder and talks to them from two sides:
// curl as a child process loads pages and sends ERP requests, and the identity client makes the
// token calls. A log-in link built from a PKCE verifier goes through the page's form and comes
// back as a redirect with a code. That code and the same verifier give a token set, whose access
// token then opens the ERP as a bearer header. State passes between service instances only through
// the folder, so building a second instance on the same options is how a restart is tested. The
// machine running the tests needs curl on its path.
struct TCurlAnswer {
    int Status = -1;
    // Empty when the answer is not a redirect.
    QString Location;
    QByteArray Body;
};

// curl with the station's CA; the status and the redirect's target come after the body.
TCurlAnswer Curl(const QString& ACaFile, QStringList AArguments)
{
    // QProcess hands the arguments to curl without a shell, so spaces, ampersands and brackets in
    // them need no quoting.
    QProcess curl;
    // Without --globoff curl would read the brackets of queries such as filter[serial_id]= as a
    // pattern of its own. Redirects are not followed because --location is not given, so a test
    // sees the 302 itself and nothing has to listen on the redirect's port. --fail is left out
    // too, so the body of a 401 still arrives.
    AArguments << QStringLiteral("--silent") << QStringLiteral("--globoff") << QStringLiteral("--cacert") << ACaFile << QStringLiteral("--write-out")
               << QStringLiteral("\n%{http_code} %{redirect_url}");
    curl.start(QStringLiteral("curl"), AArguments);
    // A function that returns a value cannot use ASSERT, so a timeout is recorded and the function
    // goes on; with no output the status becomes 0 and the caller's own check fails as well.
    EXPECT_TRUE(curl.waitForFinished(20000));
    const QByteArray out = curl.readAllStandardOutput();
    // The last newline is the one --write-out adds, as neither the status nor the URL contains
    // one; newlines inside the body therefore stay in the body. Output "a\nb\n200 " gives the body
    // "a\nb" and the tail "200 ".
    const qsizetype tail = out.lastIndexOf('\n');
    TCurlAnswer answer;
    answer.Body = out.left(tail);
    // A tail without a redirect, "200 ", splits into "200" and an empty word; value() also gives
    // an empty array for a missing word, so short output does not index out of range.
    const QList<QByteArray> words = out.mid(tail + 1).split(' ');
    answer.Status = words.value(0).toInt();
    answer.Location = QString::fromUtf8(words.value(1));
    return answer;
}

// Takes the password from the readable user file, as the run of non-space characters after
// "password: ". Without a match the result is an empty string.
QString StationPassword(const TStationMakerServices& AServices)
{
    QFile file(AServices.UserFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("password: (\\S+)")).match(QString::fromUtf8(file.readAll()));
    return match.captured(1);
}

// GoogleTest builds a new fixture object for each test, so the tests share no folder, user or
// session.
class StationMakerServicesTest : public ::testing::Test {
protected:
    // Every call within one test names the same folder, which lets a second services object find
    // what the first one stored. The serials matter to the tests: D00000C45B00 is the one updated
    // over the ERP, and 4000000001 is the one searched for.
    TStationMakerServicesOptions Options() const
    {
        TStationMakerServicesOptions options;
        // A subfolder keeps the services' files apart from files a test writes itself, such as
        // cert.pdf.
        options.Folder = FDir.filePath(QStringLiteral("Services"));
        options.DeviceSerials = {QStringLiteral("D00000C45B00"), QStringLiteral("D00000C45B01")};
        options.AdapterSerials = {QStringLiteral("4000000001")};
        return options;
    }
    ::mk_clerk_config Config(const TStationMakerServices& AServices) const
    {
        // The values fill the structure in its declaration order, so a change to that order must
        // be followed here. The addresses are read from the given instance; after a restart the
        // configuration is built again from the new one.
        return ::mk_clerk_config{TStationMakerServices::PublishableKey, TStationMakerServices::ClientId,
                                      AServices.IdentityAddress(), AServices.CaFile()};
    }
    // Follows the authorisation link as a browser does and submits the page's form.
    TCurlAnswer SubmitLogIn(const TStationMakerServices& AServices, const std::string& ALink, const QString& AEmail,
                            const QString& APassword, const QString& AAction = QStringLiteral("login"))
    {
        // The form is loaded afresh for each submission, so one link can serve several attempts in
        // a test, refused ones included.
        const TCurlAnswer form = Curl(AServices.CaFile(), {QString::fromStdString(ALink)});
        EXPECT_EQ(form.Status, 200);
        EXPECT_TRUE(form.Body.contains("type=\"password\""));
        QStringList arguments;
        // The pattern expects the attributes in the order type, name, value. If the page wrote
        // them in another order nothing would match, and the form would be sent back without its
        // hidden fields.
        static const QRegularExpression hidden(QStringLiteral("type=\"hidden\" name=\"(\\w+)\" value=\"([^\"]*)\""));
        // Hidden values are read from HTML source, so "&amp;" is turned back into "&" before
        // sending; otherwise a value holding a query string would come back altered. curl encodes
        // only what follows the first equals sign, which suits names made of word characters.
        for (const QRegularExpressionMatch& match : hidden.globalMatch(QString::fromUtf8(form.Body)))
            arguments << QStringLiteral("--data-urlencode") << match.captured(1) + QLatin1Char('=') + match.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // The data arguments make curl send a POST and join the fields with "&". Empty
        // credentials, as in the cancel case, are still sent as empty fields.
        arguments << QStringLiteral("--data-urlencode") << QStringLiteral("email=") + AEmail << QStringLiteral("--data-urlencode")
                  << QStringLiteral("password=") + APassword << QStringLiteral("--data-urlencode")
                  << QStringLiteral("action=") + AAction << AServices.IdentityAddress() + QStringLiteral("/oauth/authorize");
        return Curl(AServices.CaFile(), arguments);
    }

    // The folder is deleted with the fixture, which outlives the services objects local to a
    // test's body.
    QTemporaryDir FDir;
};

// The steps build on one another: the accepted log-in gives a code, the code a token set, and that
// set the bearer header and the refresh at the end. Calls on the identity client return 0 on
// success, so the refusals are checked as "not 0".
TEST_F(StationMakerServicesTest, StationUserLogsInWithItsPasswordAndReachesTheErpWithItsToken)
{
    TStationMakerServices services(Options());
    ASSERT_TRUE(services.Running());
    const ::mk_clerk_config config = Config(services);
    const login::TIdentityService identity(config);
    ::mk_clerk_pkce pkce{login::PkceNewVerifier().toStdString(), {}, login::PkceNewState().toStdString()};
    // The link carries only the challenge, a hash of the verifier; the verifier itself is first
    // shown at the code exchange, so the same pkce object must serve both calls.
    pkce.Challenge = login::PkceS256Challenge(QByteArray::fromStdString(pkce.Verifier)).toStdString();
    // Port 9876 is part of the redirect address, so the link, the expected address and each code
    // exchange have to name the same port.
    const std::string link = identity.AuthorizeUrl(pkce, 9876, "", "login");

    // A wrong password and an unknown user stay on the page with the message and get no code.
    for (const auto& [email, password] : {std::pair{services.UserEmail(), QStringLiteral("wrong")},
                                          std::pair{QStringLiteral("nobody@station.invalid"), StationPassword(services)}}) {
        // The unknown user comes with the right password and must get the same status and message
        // as a wrong password, so the page does not tell which of the two was at fault.
        const TCurlAnswer refused = SubmitLogIn(services, link, email, password);
        EXPECT_EQ(refused.Status, 401);
        EXPECT_TRUE(refused.Body.contains("Wrong e-mail address or password.")) << refused.Body.constData();
        EXPECT_TRUE(refused.Location.isEmpty());
    }
    // Cancel sends the browser back with access_denied.
    const TCurlAnswer cancelled = SubmitLogIn(services, link, QString(), QString(), QStringLiteral("cancel"));
    // The credentials sent with the cancel are empty, so a 302 instead of a 401 shows that the
    // action is honoured without checking them.
    EXPECT_EQ(cancelled.Status, 302);
    EXPECT_TRUE(cancelled.Location.contains(QLatin1String("error=access_denied"))) << cancelled.Location.toStdString();

    // The upper-case address shows that the e-mail is matched without regard to case.
    const TCurlAnswer accepted = SubmitLogIn(services, link, services.UserEmail().toUpper(), StationPassword(services));
    ASSERT_EQ(accepted.Status, 302);
    const QUrl back(accepted.Location);
    // With the query removed, only the scheme, host, port and path are compared; the state and
    // code in the query are checked separately.
    EXPECT_EQ(back.toString(QUrl::RemoveQuery), QString::fromStdString(login::LoginRedirectUri(9876)));
    const QUrlQuery answer(back);
    // The state must come back unchanged, as it is what ties the redirect to the log-in that was
    // started.
    EXPECT_EQ(answer.queryItemValue(QStringLiteral("state")).toStdString(), pkce.State);
    const std::string code = answer.queryItemValue(QStringLiteral("code")).toStdString();

    // The code needs its own verifier and is good once.
    ::mk_clerk_pkce other = pkce;
    // Only the verifier differs; the challenge and state stay those of the link, so the refusal
    // can be put down to the verifier.
    other.Verifier = login::PkceNewVerifier().toStdString();
    login::TLoginTokenSet tokens;
    EXPECT_NE(identity.ExchangeCode(code, other, 9876, tokens), 0);
    // A second log-in supplies a new code, so the test does not depend on whether the failed
    // exchange used up the first one.
    const TCurlAnswer again = SubmitLogIn(services, link, services.UserEmail(), StationPassword(services));
    const std::string secondCode = QUrlQuery(QUrl(again.Location)).queryItemValue(QStringLiteral("code")).toStdString();
    ASSERT_EQ(identity.ExchangeCode(secondCode, pkce, 9876, tokens), 0) << login::LoginLastError();
    // The token set from the successful exchange is passed in again, and the steps below still use
    // it, so a refused exchange must leave it as it was.
    EXPECT_NE(identity.ExchangeCode(secondCode, pkce, 9876, tokens), 0);
    EXPECT_EQ(identity.Verify(tokens), 0);
    std::string info;
    ASSERT_EQ(identity.UserInfo(tokens, info), 0);
    // Text that is not JSON gives an empty object here, so a bad answer shows up as failed
    // comparisons and not as a crash.
    const QJsonObject user = QJsonDocument::fromJson(QByteArray::fromStdString(info)).object();
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), services.UserEmail());
    EXPECT_EQ(user.value(QStringLiteral("first_name")).toString(), QStringLiteral("Station"));

    // The ERP: the user's permissions and the station's serials for a live token only.
    const QString bearer = QStringLiteral("Authorization: Bearer ") + QString::fromStdString(tokens.AccessToken);
    const TCurlAnswer me = Curl(services.CaFile(), {QStringLiteral("-H"), bearer, services.ErpAddress() + QStringLiteral("/v1/users/me")});
    ASSERT_EQ(me.Status, 200);
    const QJsonObject meJson = QJsonDocument::fromJson(me.Body).object();
    EXPECT_EQ(meJson.value(QStringLiteral("display_name")).toString(), QStringLiteral("Station Operator"));
    // The main window's pre-checks ask for these: a calibration for the serial ones, an ISO 17025
    // calibration for all four ISO ones.
    for (const char* permission : {"view-serials", "create-serials", "update-serials", "view-iso-calibrations",
                                   "create-iso-calibrations", "update-iso-calibrations", "delete-iso-calibrations"})
        EXPECT_TRUE(meJson.value(QStringLiteral("permissions")).toArray().contains(QString::fromLatin1(permission))) << permission;
    // This endpoint answers with a bare array, while the calibration and partner lists wrap theirs
    // in "data". One hit means the search left out the two device serials.
    const TCurlAnswer serials = Curl(services.CaFile(), {QStringLiteral("-H"), bearer,
                                                         services.ErpAddress() + QStringLiteral("/v1/serials/all?limit=1000&search=4000000001")});
    EXPECT_EQ(QJsonDocument::fromJson(serials.Body).array().size(), 1) << serials.Body.constData();
    EXPECT_EQ(Curl(services.CaFile(), {services.ErpAddress() + QStringLiteral("/v1/users/me")}).Status, 401);
    // The health check is the one ERP request here that is answered without a token.
    EXPECT_EQ(Curl(services.CaFile(), {services.ErpAddress() + QStringLiteral("/api/health")}).Status, 200);

    // A refresh rotates: the old refresh token is refused, the old access token still works until revoked.
    login::TLoginTokenSet refreshed;
    ASSERT_EQ(identity.Refresh(tokens, refreshed), 0);
    login::TLoginTokenSet unused;
    // The refused refresh writes to a set of its own, so the refreshed one stays intact for the
    // revocation below.
    EXPECT_NE(identity.Refresh(tokens, unused), 0);
    EXPECT_EQ(identity.Revoke(refreshed), 0);
    EXPECT_NE(identity.Verify(refreshed), 0);
    // The ERP has to refuse the token as well, which shows that a revocation at the identity
    // service takes effect there.
    EXPECT_EQ(Curl(services.CaFile(), {QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + QString::fromStdString(refreshed.AccessToken),
                                       services.ErpAddress() + QStringLiteral("/v1/users/me")})
                  .Status,
              401);
}

// The first instance creates a session, an upload and a serial update and is then destroyed; the
// second must show all of them from the folder alone. The last part reads the files directly to
// check what they reveal.
TEST_F(StationMakerServicesTest, UploadsSerialUpdatesPortsAndUserOutliveARestart)
{
    // Declared outside the inner block because these values must outlive the first instance to be
    // compared with the second.
    QString identityAddress;
    QString erpAddress;
    QString password;
    login::TLoginTokenSet tokens;
    const QByteArray certificate = "%PDF-1.4 a certificate\n";
    QFile source(FDir.filePath(QStringLiteral("cert.pdf")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(certificate);
    // Closing writes out the buffered data before curl, a separate process, opens the file.
    source.close();
    {
        // The block ends this instance before the next one starts, as both use the same folder and
        // the same ports.
        TStationMakerServices services(Options());
        ASSERT_TRUE(services.Running());
        identityAddress = services.IdentityAddress();
        erpAddress = services.ErpAddress();
        password = StationPassword(services);
        EXPECT_EQ(password.size(), 16);
        ::mk_clerk_config config = Config(services);
        const login::TIdentityService identity(config);
        ::mk_clerk_pkce pkce{login::PkceNewVerifier().toStdString(), {}, "s"};
        pkce.Challenge = login::PkceS256Challenge(QByteArray::fromStdString(pkce.Verifier)).toStdString();
        const TCurlAnswer accepted = SubmitLogIn(services, identity.AuthorizeUrl(pkce, 9876, "", "login"), services.UserEmail(), password);
        ASSERT_EQ(identity.ExchangeCode(QUrlQuery(QUrl(accepted.Location)).queryItemValue(QStringLiteral("code")).toStdString(), pkce, 9876, tokens), 0);
        const QString bearer = QStringLiteral("Authorization: Bearer ") + QString::fromStdString(tokens.AccessToken);
        // A name that would leave the folder is kept inside it.
        const TCurlAnswer upload = Curl(services.CaFile(), {QStringLiteral("-H"), bearer, QStringLiteral("-F"), QStringLiteral("model_id=11"),
                                                            QStringLiteral("-F"), QStringLiteral("file=@%1;filename=../../x y.pdf").arg(source.fileName()),
                                                            erpAddress + QStringLiteral("/v1/media")});
        EXPECT_EQ(upload.Status, 201) << upload.Body.constData();
        // The ERP addresses a serial by its id, so the id is looked up first. An unknown serial
        // would give 0, and the update's status check below would be the place to notice it.
        const QString serialId = QString::number(services.Serial(QStringLiteral("D00000C45B00")).value(QStringLiteral("id")).toInt());
        const TCurlAnswer patched = Curl(services.CaFile(), {QStringLiteral("-H"), bearer, QStringLiteral("-X"), QStringLiteral("PATCH"),
                                                             QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                                                             QStringLiteral(R"({"serial_number":"D00000C45B00","date_last_calibration":"2026-12-18"})"),
                                                             erpAddress + QStringLiteral("/v1/serials/") + serialId});
        EXPECT_EQ(patched.Status, 200) << patched.Body.constData();
        const TCurlAnswer tasks = Curl(services.CaFile(), {QStringLiteral("-H"), bearer, erpAddress + QStringLiteral("/v1/iso-calibrations?filter[serial_id]=") + serialId});
        // The open task as the ERP client reads it: status and type ids, the ordering partner.
        const QJsonArray task = QJsonDocument::fromJson(tasks.Body).object().value(QStringLiteral("data")).toArray();
        // The list must hold exactly one task before its first element is read.
        ASSERT_EQ(task.size(), 1) << tasks.Body.constData();
        const QJsonObject open = task.at(0).toObject();
        EXPECT_EQ(open.value(QStringLiteral("status")).toObject().value(QStringLiteral("status_id")).toInt(), 1);
        EXPECT_EQ(open.value(QStringLiteral("calibration_type")).toObject().value(QStringLiteral("id")).toInt(), 1);
        // Each missing level of the nested objects reads as an empty object, so a changed
        // structure ends in partner id 0 and not in a crash.
        const QString partner = QString::number(open.value(QStringLiteral("order_sale_item")).toObject().value(QStringLiteral("order")).toObject().value(QStringLiteral("partner_id")).toInt());
        const TCurlAnswer partners = Curl(services.CaFile(), {QStringLiteral("-H"), bearer, erpAddress + QStringLiteral("/v1/partners?limit=1000&filter[id]=") + partner});
        // Reading past the end of a QJsonArray gives an undefined value, so an empty list fails
        // the name comparison and prints the body.
        EXPECT_EQ(QJsonDocument::fromJson(partners.Body).object().value(QStringLiteral("data")).toArray().at(0).toObject().value(QStringLiteral("long_name")).toString(),
                  QStringLiteral("Station Laboratory")) << partners.Body.constData();
    }
    TStationMakerServices services(Options());
    ASSERT_TRUE(services.Running());
    // The addresses contain the ports, so equal addresses mean the restart took up the same ports
    // again.
    EXPECT_EQ(services.IdentityAddress(), identityAddress);
    EXPECT_EQ(services.ErpAddress(), erpAddress);
    EXPECT_EQ(StationPassword(services), password);
    // The session goes on: the token is still live and its refresh token refreshes once.
    const ::mk_clerk_config config = Config(services);
    const login::TIdentityService identity(config);
    // These tokens were issued by the first instance, so the second can accept them only from what
    // was kept in the folder.
    EXPECT_EQ(identity.Verify(tokens), 0) << login::LoginLastError();
    login::TLoginTokenSet refreshed;
    EXPECT_EQ(identity.Refresh(tokens, refreshed), 0) << login::LoginLastError();
    // The refused call gets the same output set as the successful one. The session check at the
    // end needs its refresh token still in place: an empty token would count as found in any text.
    EXPECT_NE(identity.Refresh(tokens, refreshed), 0);
    EXPECT_EQ(services.Serial(QStringLiteral("D00000C45B00")).value(QStringLiteral("date_last_calibration")).toString(), QStringLiteral("2026-12-18"));
    const QJsonArray uploads = services.Uploads();
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject entry = uploads.at(0).toObject();
    // The record keeps the name exactly as the client sent it, folder steps included; only the
    // name on disk is changed.
    EXPECT_EQ(entry.value(QStringLiteral("file_name")).toString(), QStringLiteral("../../x y.pdf"));
    EXPECT_EQ(entry.value(QStringLiteral("fields")).toObject().value(QStringLiteral("model_id")).toString(), QStringLiteral("11"));
    QFile stored(QDir(services.UploadsFolder()).filePath(entry.value(QStringLiteral("stored")).toString()));
    // "../../x y.pdf" loses its folder steps, its space becomes an underscore and a four-digit
    // number goes in front, which gives "0001-x_y.pdf" directly in the uploads folder.
    EXPECT_EQ(stored.fileName(), QDir(services.UploadsFolder()).filePath(QStringLiteral("0001-x_y.pdf")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), certificate);

    // The deployment values for the program; the password only in the owner's file, the user's
    // record holding its hash.
    QFile deployment(services.DeploymentFile());
    ASSERT_TRUE(deployment.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(deployment.readAll());
    for (const QString& expected : {QStringLiteral("<ERPApiHost>%1</ERPApiHost>").arg(erpAddress),
                                    QStringLiteral("<IdentityServiceAddress>%1</IdentityServiceAddress>").arg(identityAddress),
                                    QStringLiteral("<CaFile>%1</CaFile>").arg(services.CaFile())})
        EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    // This is the services' own user record, not the readable file that StationPassword reads.
    QFile user(QDir(Options().Folder).filePath(QStringLiteral("User.json")));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const QByteArray userText = user.readAll();
    EXPECT_FALSE(userText.contains(password.toUtf8()));
    EXPECT_TRUE(userText.contains("pbkdf2-sha256$"));
    QFile sessions(QDir(Options().Folder).filePath(QStringLiteral("Sessions.json")));
    ASSERT_TRUE(sessions.open(QIODevice::ReadOnly));
    const QByteArray sessionsText = sessions.readAll();
    // The first token dates from before the restart and the second from after it, so neither
    // instance may have written its tokens in plain text.
    EXPECT_FALSE(sessionsText.contains(QByteArray::fromStdString(tokens.AccessToken)));
    EXPECT_FALSE(sessionsText.contains(QByteArray::fromStdString(refreshed.RefreshToken)));
    // Only the read permissions of group and others are tested; the owner's permissions are masked
    // out and may be anything.
    for (const QString& secret : {services.UserFile(), QDir(Options().Folder).filePath(QStringLiteral("certificate.pem")),
                                  sessions.fileName()})
        EXPECT_EQ(QFile::permissions(secret) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions()) << secret.toStdString();
}

} // namespace
} // namespace velmora::platform::station
