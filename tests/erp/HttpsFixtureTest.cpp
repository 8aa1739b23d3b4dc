// The HTTPS fixtures themselves: OpenSSL's own verifier accepts the test server certificate under
// the test CA and refuses the untrusted one, and a TLS client reaches the test server only when
// it trusts the signer.
#include "support/net/TestHttpsServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

namespace velmora::testsupport {
namespace {

// "openssl verify" as an independent judge of the files.
int HttpsFixtureOpensslVerify(const TTestTlsFiles& AFiles, const QString& AHostOption, QByteArray* AOutput)
{
    // Negative results are kept apart from the tool's own exit codes: -2 means openssl is not
    // installed, which lets the tests skip, and -3 means the run did not finish.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (tool.isEmpty())
        return -2;
    QStringList arguments{QStringLiteral("verify"), QStringLiteral("-CAfile"), AFiles.CaCertFile};
    if (!AHostOption.isEmpty())
        arguments << AHostOption.split(QLatin1Char(' '));
    arguments << AFiles.ServerCertFile;
    QProcess process;
    // Error text goes to standard error; merging it lets a failed expectation print the reason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // This is false after 20 seconds and also when the process could not start. AOutput is left
    // untouched in both cases.
    if (!process.waitForFinished(20000))
        return -3;
    *AOutput = process.readAll();
    return process.exitCode();
}

TEST(TTestTlsAuthority, OpensslVerifiesTheTrustedServerCertificateForLocalhostAndLoopback)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TTestTlsFiles files = MakeTestTls(dir.path());
    // The same certificate has to pass once by name and once by address, because clients may reach
    // the server as localhost or as 127.0.0.1.
    for (const QString& host : {QStringLiteral("-verify_hostname localhost"), QStringLiteral("-verify_ip 127.0.0.1")}) {
        SCOPED_TRACE(host.toStdString());
        QByteArray output;
        const int code = HttpsFixtureOpensslVerify(files, host, &output);
        if (code == -2)
            GTEST_SKIP() << "openssl command not installed";
        EXPECT_EQ(code, 0) << output.constData();
    }
    QByteArray output;
    // The files are those that passed above; the changed host name is what has to make the check
    // fail.
    EXPECT_NE(HttpsFixtureOpensslVerify(files, QStringLiteral("-verify_hostname example.org"), &output), 0);
}

TEST(TTestTlsAuthority, OpensslRefusesTheUntrustedServerCertificate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TTestTlsFiles trusted = MakeTestTls(dir.path());
    // A second set in the same folder keeps the CA file but gets its own server certificate, so
    // the trusted one is not overwritten and the CA offered below is not the signer.
    const TTestTlsFiles untrusted = MakeTestTls(dir.path(), false);
    EXPECT_EQ(untrusted.CaCertFile, trusted.CaCertFile);
    EXPECT_NE(untrusted.ServerCertFile, trusted.ServerCertFile);
    QByteArray output;
    // No host option is given, so the chain alone is judged.
    const int code = HttpsFixtureOpensslVerify(untrusted, {}, &output);
    if (code == -2)
        GTEST_SKIP() << "openssl command not installed";
    EXPECT_NE(code, 0) << output.constData();
}

TEST(TTestHttpsServer, AnswersAClientThatTrustsTheTestCaAndNoOtherClient)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TTestTlsFiles trustedFiles = MakeTestTls(dir.path());
    const TTestTlsFiles untrustedFiles = MakeTestTls(dir.path(), false);
    TTestHttpsServer trusted(trustedFiles);
    TTestHttpsServer untrusted(untrustedFiles);
    // Both servers count into this one variable. A final value of 1 shows that the refused client
    // did not reach a handler.
    int hits = 0;
    for (TTestHttpsServer* server : {&trusted, &untrusted})
        server->Server().Get("/ping", [&hits](const httplib::Request&, httplib::Response& AResponse) {
            ++hits;
            AResponse.set_content("pong", "text/plain");
        });

    httplib::SSLClient good("127.0.0.1", trusted.Port());
    good.set_ca_cert_path(trustedFiles.CaCertFile.toStdString());
    good.enable_server_certificate_verification(true);
    const httplib::Result answer = good.Get("/ping");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->body, "pong");

    httplib::SSLClient bad("127.0.0.1", untrusted.Port());
    bad.set_ca_cert_path(untrustedFiles.CaCertFile.toStdString());
    bad.enable_server_certificate_verification(true);
    const httplib::Result refused = bad.Get("/ping");
    EXPECT_FALSE(refused);
    // The kind of error matters: a server that was merely unreachable would also give no answer,
    // but not a verification error.
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
    EXPECT_EQ(hits, 1);
}

} // namespace
} // namespace velmora::testsupport
