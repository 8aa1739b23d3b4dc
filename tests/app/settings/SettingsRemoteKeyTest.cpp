// A key typed into the settings dialog's key list reaches the remote-control server as its digest:
// after OK the server starts with the options' keys and curl, a real HTTPS client on 127.0.0.1,
// logs in with the new key while the key it replaced is refused.
#include "app/services/RemoteServerFixtures.h"
#include "app/settings/SettingsRows.h"
#include "app/settings/SettingsUnit.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/options/AuthKeyUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "support/net/TestTlsAuthority.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace velmora::app::settingstests {
namespace {

class SettingsRemoteKey : public remotetests::RemoteServerFixture {
protected:
    // The token a LOG_IN with AKey gets from curl (empty when refused).
    QString CurlLogIn(const testsupport::TTestTlsFiles& ATls, const QString& AKey)
    {
        const QString body = FDir.filePath(QStringLiteral("login-%1.xml").arg(++FRuns));
        const QString out = FDir.filePath(QStringLiteral("answer-%1.xml").arg(FRuns));
        QFile file(body);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(remotetests::RemoteRequest(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(AKey)));
        file.close();
        ServeWhile([&]() {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("--cacert"), ATls.CaCertFile,
                        QStringLiteral("--data-binary"), QLatin1Char('@') + body, QStringLiteral("-o"), out,
                        QStringLiteral("https://127.0.0.1:%1/").arg(FServer->ListeningPort())});
            curl.waitForFinished(60000);
        });
        QFile answer(out);
        if (!answer.open(QIODevice::ReadOnly))
            return QString();
        return remotetests::ParseRemoteReply(answer.readAll()).DataText(QStringLiteral("auth/token"));
    }
    int FRuns = 0;
};

TEST_F(SettingsRemoteKey, ARealHttpsClientLogsInWithTheKeyTypedInTheDialog)
{
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("tls"))));
    const testsupport::TTestTlsFiles tls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("tls")));
    ASSERT_TRUE(testsupport::WriteServerPemFile(tls, FDir.filePath(QStringLiteral("certificate.pem"))));

    FOptions.SetLocation(QStringLiteral("Lab 3"));
    FOptions.SetAdvancedModeEnabled(true);
    FOptions.SetRemoteServerEnabled(true);
    FOptions.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("old robot key")),
                                           QStringLiteral("robot"));
    instruments::TStandardExternalDevices standard;
    instruments::THighCurrentExternalDevices highCurrent;
    TSettingsForm form(TSettingsFormTargets{FOptions, standard, highCurrent}, TSettingsAccess::Load({}));
    form.InitForm();
    controls::TKVCellInput input;
    input.SetText(QStringLiteral("new robot key"));
    form.AuthKeyCellInput(0, 1, input);
    ASSERT_TRUE(form.ButtonOKClick());

    ASSERT_TRUE(FServer->StartServer(0, FOptions.RemoteServerAuthKeys().GetKeys()));
    EXPECT_FALSE(CurlLogIn(tls, QStringLiteral("new robot key")).isEmpty());
    EXPECT_TRUE(CurlLogIn(tls, QStringLiteral("old robot key")).isEmpty());
}

} // namespace
} // namespace velmora::app::settingstests
