// The ERP client against the station's own ERP with a token the station's identity service issued
// to the station user (its log-in page submitted by curl): the user's permissions, a station
// device's serial record, its open ISO 17025 task and the ordering partner as the client reads
// them, and an unknown serial number found nowhere.
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPAuthentication.h"
#include "erp/ERPPartner.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "ScriptedLoginLibrary.h"
#include "core/ProgramFolder.h"
#include "core/options/ERPLink.h"
#include "platform/login/IdentityService.h"
#include "platform/login/MkSysLibObjects.h"
#include "platform/login/Pkce.h"
#include "platform/station/StationMakerServices.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

// The station user's access token: the authorisation link followed and its form submitted with
// the station's password by curl, the code exchanged by the program's identity calls.
std::string StationAccessToken(const platform::station::TStationMakerServices& AServices)
{
    // The password is cut out of the services' user file. The checks in this function are EXPECT
    // and not ASSERT because an ASSERT cannot return from a function with a result; after a
    // failure the steps run on, and the caller's check for an empty token ends the test.
    QFile userFile(AServices.UserFile());
    EXPECT_TRUE(userFile.open(QIODevice::ReadOnly));
    const QString password =
        QRegularExpression(QStringLiteral("password: (\\S+)")).match(QString::fromUtf8(userFile.readAll())).captured(1);
    const mk_clerk_config config{platform::station::TStationMakerServices::PublishableKey,
                                 platform::station::TStationMakerServices::ClientId, AServices.IdentityAddress(),
                                 AServices.CaFile()};
    const platform::login::TIdentityService identity(config);
    // The challenge is derived from the verifier on the next line. The same object must serve the
    // link and the later exchange: the server keeps the challenge and compares it with the hash of
    // the verifier it gets with the code.
    mk_clerk_pkce pkce{platform::login::PkceNewVerifier().toStdString(), {}, "state-1"};
    pkce.Challenge = platform::login::PkceS256Challenge(QByteArray::fromStdString(pkce.Verifier)).toStdString();
    const QUrlQuery link(QUrl(QString::fromStdString(identity.AuthorizeUrl(pkce, 9876, "", "login"))));
    // curl does not follow a redirect unless told to, so nothing has to listen at its target. The
    // page body is dropped, and standard output then holds only the address of the redirect, from
    // which the code is taken.
    QStringList arguments{QStringLiteral("--silent"), QStringLiteral("--cacert"), AServices.CaFile(),
                          QStringLiteral("--write-out"), QStringLiteral("%{redirect_url}"), QStringLiteral("--output"),
                          QStringLiteral("/dev/null")};
    // curl encodes what follows the first equals sign itself, so the values are handed over fully
    // decoded; encoded ones would arrive encoded twice.
    for (const auto& [name, value] : link.queryItems(QUrl::FullyDecoded))
        arguments << QStringLiteral("--data-urlencode") << name + QLatin1Char('=') + value;
    arguments << QStringLiteral("--data-urlencode") << QStringLiteral("email=") + AServices.UserEmail()
              << QStringLiteral("--data-urlencode") << QStringLiteral("password=") + password
              << AServices.IdentityAddress() + QStringLiteral("/oauth/authorize");
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    EXPECT_TRUE(curl.waitForFinished(20000));
    // Without a redirect curl prints an empty address and the code is empty too.
    const QString code = QUrlQuery(QUrl(QString::fromUtf8(curl.readAllStandardOutput()))).queryItemValue(QStringLiteral("code"));
    platform::login::TLoginTokenSet tokens;
    EXPECT_EQ(identity.ExchangeCode(code.toStdString(), pkce, 9876, tokens), 0) << platform::login::LoginLastError();
    return tokens.AccessToken;
}

TEST(StationErpRecords, TheClientReadsTheStationsUserSerialTaskAndPartner)
{
    // Declared first, so that the folder is removed only after the services working in it and the
    // program folder's scope have ended.
    QTemporaryDir dir;
    const core::TScopedProgramFolder programFolder(dir.path());
    platform::station::TStationMakerServicesOptions options;
    options.Folder = dir.filePath(QStringLiteral("Services"));
    options.DeviceSerials = {QStringLiteral("D00000C45B00")};
    platform::station::TStationMakerServices services(options);
    ASSERT_TRUE(services.Running());
    const std::string token = StationAccessToken(services);
    ASSERT_FALSE(token.empty());

    testsupport::TScriptedLoginLibrary library;
    // The script gets the real token, while the saved session and the verification answer stay at
    // their defaults, "exists" and 0. The log-in below is therefore restored without a browser,
    // yet the ERP requests carry a token that the station issued.
    library.Change([&](testsupport::TScriptedLogin& AScript) {
        AScript.AccessToken = QString::fromStdString(token);
        AScript.UserInfoJson = QStringLiteral(R"({"user_id":"station-1","first_name":"Station","last_name":"Operator","email":"%1","avatar_url":""})")
                                   .arg(services.UserEmail());
    });
    // These settings are global to the program. The inner block ends the client's life before they
    // are reset at the end of the test.
    SetERPInstallationSettings({services.ErpAddress(), services.ErpAddress(), services.CaFile()});
    {
        TMarokinERP erp;
        erp.Authentication()
            .WithClerkConfig(QString::fromLatin1(platform::station::TStationMakerServices::PublishableKey),
                             QString::fromLatin1(platform::station::TStationMakerServices::ClientId))
            .WithCredentialConfig(QStringLiteral("Velmora"), QStringLiteral("station-session"));
        ASSERT_TRUE(erp.Initialize());
        EXPECT_TRUE(erp.TestConnection());
        erp.RestoreLogin();
        ASSERT_TRUE(erp.IsUserAuthenticated());
        // Serials (view, create, update) and ISO calibrations (view, create, update).
        EXPECT_TRUE(erp.UserPermissions().HasPermissions({0, 1, 2, 8, 9, 10}));

        TERPSerial serial;
        // Each lookup feeds the next: the serial number gives the record's id, the id gives the
        // task, and the task gives the partner's id. The steps are ASSERTs because a later one
        // means nothing without the result before it.
        ASSERT_TRUE(erp.GetSerialBySerialNumber(QStringLiteral("D00000C45B00"), serial));
        ASSERT_TRUE(serial.IsValid());
        TERPIsoCalibrations task;
        ASSERT_TRUE(erp.GetIsoCalibrationsBySerialId(serial.Id(), task));
        EXPECT_TRUE(task.IsOpen());
        EXPECT_TRUE(task.IsISO17025Calibration());
        TERPPartner partner;
        ASSERT_TRUE(erp.GetPartnerById(task.PartnerId(), partner));
        EXPECT_EQ(partner.LongName(), QStringLiteral("Station Laboratory"));

        TERPSerial unknown;
        // Two answers pass for an unknown number: a false return, or a true one with a record that
        // is not valid. Only success together with a valid record fails.
        EXPECT_FALSE(erp.GetSerialBySerialNumber(QStringLiteral("DA17999999"), unknown) && unknown.IsValid());
    }
    SetERPInstallationSettings({});
}

} // namespace
} // namespace velmora::erp
