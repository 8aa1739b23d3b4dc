// The remote-control server against real clients on 127.0.0.1 (curl, openssl s_client and an
// HTTPS client with a kept-alive connection): the protocol over HTTPS, the TLS versions, the body
// limit, many clients at once, restarts with the same or other keys, the certificate file and
// tool, a port in use, and stopping or freeing the server while a request waits for the main
// thread. The fixture's certificate comes from the test authority; curl checks it against the
// test CA.
#include "app/services/RemoteServerUnit.h"

#include "app/services/RemoteServerFixtures.h"
#include "support/QtPrinters.h"
#include "support/net/TestTlsAuthority.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using remotetests::ParseRemoteReply;
using remotetests::RemoteRequest;
using remotetests::RemoteServerFixture;
using remotetests::TRemoteReply;

struct TRemoteToolRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs a program to its end (at most 60 s), feeding AInput to its standard input.
TRemoteToolRun RunRemoteTestTool(const QString& AProgram, const QStringList& AArguments, const QByteArray& AInput = QByteArray())
{
    TRemoteToolRun run;
    QProcess process;
    process.start(AProgram, AArguments);
    if (!process.waitForStarted(10000))
        return run;
    process.write(AInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    process.waitForFinished(1000);
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

struct TRemoteHttpAnswer {
    int Status = 0; // 0: no HTTP answer
    TRemoteReply Reply;
};

// The local port of a client's connection.
int RemoteTestLocalPort(int ASocket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(ASocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

class RemoteServerHttps : public RemoteServerFixture {
protected:
    void SetUp() override
    {
        RemoteServerFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("tls"))));
        FTls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("tls")));
        WriteCertificateFile();
    }

    // "certificate.pem" beside the executable: the server's certificate followed by its key.
    void WriteCertificateFile()
    {
        QByteArray pem;
        for (const QString& name : {FTls.ServerCertFile, FTls.ServerKeyFile}) {
            QFile part(name);
            ASSERT_TRUE(part.open(QIODevice::ReadOnly));
            pem += part.readAll();
        }
        QFile file(CertificateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pem);
    }
    QString CertificateFile() const { return FDir.filePath(QStringLiteral("certificate.pem")); }

    static core::TArrayOfBytes Digests(const QStringList& AKeys)
    {
        core::TArrayOfBytes digests;
        for (const QString& key : AKeys)
            digests.push_back(core::TAuthKeyUtils::KeyDigest(key));
        return digests;
    }
    bool Start(const QStringList& AKeys = {QStringLiteral("robot-key")}, std::uint16_t APort = 0)
    {
        return FServer->StartServer(APort, Digests(AKeys));
    }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(FServer->ListeningPort()); }

    // Runs a tool while this thread serves the main thread.
    TRemoteToolRun RunServing(const QString& AProgram, const QStringList& AArguments, const QByteArray& AInput = QByteArray())
    {
        TRemoteToolRun run;
        ServeWhile([&]() { run = RunRemoteTestTool(AProgram, AArguments, AInput); });
        return run;
    }

    // The curl arguments of one POST of the file ABodyFile, answer into AOutFile.
    QStringList CurlPostArguments(const QString& ABodyFile, const QString& AOutFile) const
    {
        return {QStringLiteral("-s"), QStringLiteral("--cacert"), FTls.CaCertFile, QStringLiteral("--data-binary"),
                QLatin1Char('@') + ABodyFile, QStringLiteral("-o"), AOutFile, QStringLiteral("-w"),
                QStringLiteral("%{http_code}"), Url()};
    }
    QString WriteBody(const QByteArray& ABody)
    {
        const QString name = FDir.filePath(QStringLiteral("body-%1.xml").arg(++FBodyCount));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ABody);
        return name;
    }
    TRemoteHttpAnswer AnswerOf(const TRemoteToolRun& ARun, const QString& AOutFile)
    {
        TRemoteHttpAnswer answer;
        answer.Status = ARun.Out.toInt();
        QFile out(AOutFile);
        if (out.open(QIODevice::ReadOnly))
            answer.Reply = ParseRemoteReply(out.readAll());
        return answer;
    }
    // POSTs ABody with curl; AOptions go before the address.
    TRemoteHttpAnswer Post(const QByteArray& ABody, const QStringList& AOptions = QStringList())
    {
        const QString out = FDir.filePath(QStringLiteral("answer-%1.xml").arg(++FBodyCount));
        QFile::remove(out);
        return AnswerOf(RunServing(QStringLiteral("curl"), AOptions + CurlPostArguments(WriteBody(ABody), out)), out);
    }
    TRemoteHttpAnswer Ask(const QString& AId, const QString& AParameters = QString(), const QString& AToken = QString())
    {
        return Post(RemoteRequest(AId, AParameters, AToken));
    }
    QString LogIn(const QString& AKey = QStringLiteral("robot-key"))
    {
        return Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(AKey)).Reply.DataText(QStringLiteral("auth/token"));
    }
    // A script named like the certificate tool beside the executable.
    void WriteCertificateTool(const QByteArray& AScript, bool AExecutable = true)
    {
        QFile tool(FDir.filePath(QStringLiteral("Sealwright.exe")));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tool.write(AScript);
        tool.close();
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (AExecutable)
            permissions |= QFileDevice::ExeOwner;
        tool.setPermissions(permissions);
    }

    testsupport::TTestTlsFiles FTls;
    int FBodyCount = 0;
};

TEST_F(RemoteServerHttps, ServesTheProtocolToCurl)
{
    ASSERT_TRUE(Start());
    const TRemoteHttpAnswer hello = Ask(QStringLiteral("HELLO"));
    EXPECT_EQ(hello.Status, 200);
    EXPECT_EQ(hello.Reply.Doc.documentElement().tagName(), QStringLiteral("Robot"));
    EXPECT_EQ(hello.Reply.Protocol().firstChildElement(QStringLiteral("request")).firstChildElement(QStringLiteral("id")).text(),
              QStringLiteral("HELLO"));
    EXPECT_EQ(hello.Reply.Code(), 0);
    EXPECT_EQ(hello.Reply.Description(), QStringLiteral("Command performed successfully"));
    EXPECT_TRUE(hello.Reply.Data().isNull());

    const TRemoteHttpAnswer commands = Ask(QStringLiteral("COMMANDS"));
    EXPECT_EQ(commands.Status, 200);
    EXPECT_EQ(commands.Reply.Code(), 100);
    EXPECT_TRUE(commands.Reply.Data().isNull());

    const QString token = LogIn();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(LogIn(), token);
    EXPECT_EQ(Ask(QStringLiteral("COMMANDS"), QString(), token).Reply.Code(), 0);
    EXPECT_EQ(Ask(QStringLiteral("LOG_OUT"), QString(), token).Reply.Code(), 0);
    EXPECT_EQ(Ask(QStringLiteral("COMMANDS"), QString(), token).Reply.Code(), 100);

    const TRemoteHttpAnswer version2 = Post(QByteArrayLiteral(
        "<Robot><Velmora Version=\"2\"><request><id>HELLO</id></request></Velmora></Robot>"));
    EXPECT_EQ(version2.Status, 200);
    EXPECT_TRUE(version2.Reply.HasResponse());
    EXPECT_EQ(version2.Reply.Code(), 101);

    EXPECT_EQ(Post(QByteArrayLiteral("no XML here")).Status, 500);
    EXPECT_EQ(Post(QByteArray()).Status, 500);
    // The server goes on after a failed request.
    EXPECT_EQ(Ask(QStringLiteral("HELLO")).Reply.Code(), 0);
}

TEST_F(RemoteServerHttps, SpeaksTls12And13AndRefusesTls11)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(Ask(QStringLiteral("HELLO"), QString(), QString()).Status, 200);
    for (const QStringList& versions : {QStringList{QStringLiteral("--tlsv1.3")},
                                        QStringList{QStringLiteral("--tlsv1.2"), QStringLiteral("--tls-max"), QStringLiteral("1.2")}}) {
        SCOPED_TRACE(versions.join(QLatin1Char(' ')).toStdString());
        const TRemoteHttpAnswer answer = Post(RemoteRequest(QStringLiteral("HELLO")), versions);
        EXPECT_EQ(answer.Status, 200);
        EXPECT_EQ(answer.Reply.Code(), 0);
    }
    // s_client at security level 0 offers TLS 1.1 only: the server's least version refuses it.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(FServer->ListeningPort());
    const TRemoteToolRun tls11 = RunServing(QStringLiteral("openssl"),
                                      {QStringLiteral("s_client"), QStringLiteral("-brief"), QStringLiteral("-connect"),
                                       address, QStringLiteral("-tls1_1"), QStringLiteral("-cipher"),
                                       QStringLiteral("DEFAULT@SECLEVEL=0")});
    EXPECT_NE(tls11.ExitCode, 0);
    EXPECT_FALSE(tls11.Err.contains("Protocol version: TLSv1.1")) << tls11.Err.toStdString();
    const TRemoteToolRun tls12 = RunServing(QStringLiteral("openssl"),
                                      {QStringLiteral("s_client"), QStringLiteral("-brief"), QStringLiteral("-connect"),
                                       address, QStringLiteral("-tls1_2")});
    EXPECT_TRUE(tls12.Err.contains("Protocol version: TLSv1.2")) << tls12.Err.toStdString();
}

TEST_F(RemoteServerHttps, RefusesABodyOfTwoMebibytesAndServesOneOfOne)
{
    ASSERT_TRUE(Start());
    // A well-formed HELLO of the given size, padded with blanks between the declaration and the root.
    const QByteArray hello = RemoteRequest(QStringLiteral("HELLO"));
    const qsizetype root = hello.indexOf("<Robot>");
    const auto padded = [&](qsizetype ASize) {
        return hello.left(root) + QByteArray(ASize - hello.size(), ' ') + hello.mid(root);
    };
    // curl's default content type (a form) has a far smaller limit in the HTTP library.
    const QStringList xml{QStringLiteral("-H"), QStringLiteral("Content-Type: application/xml")};
    const TRemoteHttpAnswer refused = Post(padded(2 * 1024 * 1024), xml);
    EXPECT_EQ(refused.Status, 413);
    EXPECT_FALSE(refused.Reply.HasResponse());
    const TRemoteHttpAnswer served = Post(padded(1024 * 1024), xml);
    EXPECT_EQ(served.Status, 200);
    EXPECT_EQ(served.Reply.Code(), 0);
}

TEST_F(RemoteServerHttps, AnswersFiftyClientsOfTwentyRequestsEach)
{
    ASSERT_TRUE(Start());
    const QString body = WriteBody(RemoteRequest(QStringLiteral("HELLO")));
    constexpr int clients = 50;
    constexpr int requests = 20;
    std::vector<QString> configs;
    for (int c = 0; c < clients; ++c) {
        QString config;
        for (int r = 0; r < requests; ++r) {
            config += QStringLiteral("url = \"%1\"\ncacert = \"%2\"\ndata-binary = \"@%3\"\noutput = \"%4\"\n"
                                     "write-out = \"%{http_code} %{size_download}\\n\"\nsilent\n")
                          .arg(Url(), FTls.CaCertFile, body, FDir.filePath(QStringLiteral("fifty-%1-%2.xml").arg(c).arg(r)));
            if (r + 1 < requests)
                config += QStringLiteral("next\n");
        }
        configs.push_back(FDir.filePath(QStringLiteral("client-%1.conf").arg(c)));
        QFile file(configs.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config.toUtf8());
    }
    std::vector<QByteArray> outputs(clients);
    ServeWhile([&]() {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int c = 0; c < clients; ++c) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(QStringLiteral("curl"), {QStringLiteral("-K"), configs[c]});
        }
        for (int c = 0; c < clients; ++c) {
            processes[c]->waitForFinished(120000);
            outputs[c] = processes[c]->readAllStandardOutput();
        }
    });
    for (int c = 0; c < clients; ++c) {
        const QList<QByteArray> lines = outputs[c].trimmed().split('\n');
        ASSERT_EQ(lines.size(), requests) << "client " << c << ": " << outputs[c].toStdString();
        for (const QByteArray& line : lines)
            EXPECT_TRUE(line.startsWith("200 ")) << "client " << c << ": " << line.toStdString();
    }
    QFile last(FDir.filePath(QStringLiteral("fifty-%1-%2.xml").arg(clients - 1).arg(requests - 1)));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseRemoteReply(last.readAll()).Code(), 0);
}

TEST_F(RemoteServerHttps, StartingAgainWithTheSamePortAndKeysKeepsAKeptAliveConnection)
{
    const QStringList keys{QStringLiteral("key A"), QStringLiteral("key B")};
    ASSERT_TRUE(Start(keys));
    const std::uint16_t port = FServer->ListeningPort();
    ASSERT_TRUE(Start(keys, port)); // now listening on that port by its number
    ASSERT_EQ(FServer->ListeningPort(), port);

    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(FTls.CaCertFile.toStdString());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    const std::string hello = RemoteRequest(QStringLiteral("HELLO")).toStdString();
    const auto askHello = [&](int& ALocalPort) {
        int status = 0;
        ServeWhile([&]() {
            const httplib::Result result = client.Post("/", hello, "application/xml");
            status = result ? result->status : 0;
            ALocalPort = RemoteTestLocalPort(static_cast<int>(client.socket()));
        });
        return status;
    };
    int firstPort = -1;
    ASSERT_EQ(askHello(firstPort), 200);
    ASSERT_GT(firstPort, 0);

    ASSERT_TRUE(Start(keys, port));
    int secondPort = -1;
    EXPECT_EQ(askHello(secondPort), 200);
    EXPECT_EQ(secondPort, firstPort);

    // The same keys in another order restart the server: the kept connection is not served on.
    ASSERT_TRUE(Start({keys[1], keys[0]}, port));
    int thirdPort = -1;
    const int third = askHello(thirdPort);
    EXPECT_FALSE(third == 200 && thirdPort == firstPort);
}

TEST_F(RemoteServerHttps, AKeyDroppedAtARestartLosesItsTokenAndTheOtherKeepsIts)
{
    ASSERT_TRUE(Start({QStringLiteral("key A"), QStringLiteral("key B")}));
    const QString tokenA = LogIn(QStringLiteral("key A"));
    const QString tokenB = LogIn(QStringLiteral("key B"));
    ASSERT_FALSE(tokenA.isEmpty());
    ASSERT_FALSE(tokenB.isEmpty());

    ASSERT_TRUE(Start({QStringLiteral("key B")}, FServer->ListeningPort()));
    EXPECT_EQ(Ask(QStringLiteral("COMMANDS"), QString(), tokenA).Reply.Code(), 100);
    EXPECT_EQ(Ask(QStringLiteral("COMMANDS"), QString(), tokenB).Reply.Code(), 0);
    EXPECT_EQ(LogIn(QStringLiteral("key A")), QString());
}

TEST_F(RemoteServerHttps, WithoutCertificateFileSaysSoAtEveryStartAndRunsNothing)
{
    ASSERT_TRUE(QFile::remove(CertificateFile()));
    const QString marker = FDir.filePath(QStringLiteral("tool-ran"));
    WriteCertificateTool("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    EXPECT_FALSE(Start());
    EXPECT_FALSE(Start());
    EXPECT_FALSE(FServer->Active());
    EXPECT_EQ(FServer->ListeningPort(), 0);
    const QString message = QStringLiteral("certificate.pem file not found. Remote server will not start!");
    EXPECT_EQ(Dialogs(), QStringList({message, message}));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(RemoteServerHttps, LogsWhatTheCertificateToolDidAndStartsAnyway)
{
    struct TCase {
        const char* Name;
        const char* Script; // nullptr: no tool
        bool Executable;
        const char* LogLine; // nullptr: nothing logged
    };
    const TCase cases[] = {
        {"exit code 3", "#!/bin/sh\nexit 3\n", true, "RemoteServerUnit.TRemoteServer.ShellExecuteAndWait: Error=3"},
        {"still running", "#!/bin/sh\nsleep 20\n", true, "RemoteServerUnit.TRemoteServer.ShellExecuteAndWait: Error=259"},
        {"missing", nullptr, true, "RemoteServerUnit.TRemoteServer.PrepareCertificate: Sealwright missing"},
        {"cannot be started", "#!/bin/sh\nexit 3\n", false, nullptr},
        {"success", "#!/bin/sh\nexit 0\n", true, nullptr},
    };
    FServer->SetCertificateToolTimeoutMs(500);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(FDir.filePath(QStringLiteral("Sealwright.exe")));
        if (c.Script != nullptr)
            WriteCertificateTool(c.Script, c.Executable);
        const qsizetype logBefore = GeneralLog().size();
        FServer->StopServer();
        EXPECT_TRUE(Start());
        const QString logged = GeneralLog().mid(logBefore);
        if (c.LogLine != nullptr) {
            EXPECT_TRUE(logged.contains(QLatin1String(c.LogLine))) << logged.toStdString();
        } else {
            EXPECT_FALSE(logged.contains(QLatin1String("Sealwright")) || logged.contains(QLatin1String("Error=")))
                << logged.toStdString();
        }
        EXPECT_EQ(Ask(QStringLiteral("HELLO")).Reply.Code(), 0);
    }
    EXPECT_TRUE(Dialogs().isEmpty());
}

TEST_F(RemoteServerHttps, APortInUseIsLoggedAndShownOnceAndStartUpGoesOn)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const std::uint16_t taken = occupant.serverPort();
    bool started = true;
    EXPECT_NO_THROW(started = Start({QStringLiteral("robot-key")}, taken));
    EXPECT_FALSE(started);
    EXPECT_FALSE(FServer->Active());
    ASSERT_EQ(Dialogs().size(), 1);
    EXPECT_TRUE(Dialogs().front().contains(QString::number(taken))) << Dialogs().front().toStdString();
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("TRemoteServer.StartServer: Port %1").arg(taken)));

    ASSERT_TRUE(Start({QStringLiteral("robot-key")}));
    EXPECT_EQ(Ask(QStringLiteral("HELLO")).Reply.Code(), 0);
}

class RemoteServerWaiting : public RemoteServerHttps {
protected:
    // Starts a DEVICE_REFRESH with curl on a thread of its own and waits until its execution has
    // been handed to the main thread, which this thread does not serve meanwhile.
    void StartWaitingRequest()
    {
        ASSERT_TRUE(Start());
        FToken = LogIn();
        FServer->SetOnRescanDevices([this]() { ++FRescans; });
        FDispatcher.Pump(); // no message left over from the log-in
        ASSERT_EQ(FDispatcher.PostedCount(), 0);
        const QString out = FDir.filePath(QStringLiteral("waiting.xml"));
        const QStringList arguments = CurlPostArguments(WriteBody(RemoteRequest(QStringLiteral("DEVICE_REFRESH"), QString(), FToken)), out);
        FClient = std::thread([this, arguments]() {
            FClientRun = RunRemoteTestTool(QStringLiteral("curl"), arguments);
            FClientDone.store(true);
        });
        ASSERT_TRUE(FDispatcher.WaitForPosted(1, 20000));
    }
    // Waits (without serving the main thread) until the client has its answer.
    bool WaitForClient(int AMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (!FClientDone.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return FClientDone.load();
    }
    void TearDown() override
    {
        if (FClient.joinable()) {
            ServeUntil([this]() { return FClientDone.load(); }, 60000);
            FClient.join();
        }
        RemoteServerHttps::TearDown();
    }

    QString FToken;
    int FRescans = 0;
    std::thread FClient;
    std::atomic<bool> FClientDone{false};
    TRemoteToolRun FClientRun;
};

TEST_F(RemoteServerWaiting, StoppingAnswersARequestWaitingForTheMainThreadWithoutRunningIt)
{
    StartWaitingRequest();
    FServer->StopServer();
    ASSERT_TRUE(WaitForClient(10000));
    EXPECT_EQ(FClientRun.Out, QByteArray("500"));
    FDispatcher.Pump(); // the cancelled hand-over comes round and does nothing
    EXPECT_EQ(FRescans, 0);
    EXPECT_FALSE(FServer->Active());
}

TEST_F(RemoteServerWaiting, FreeingTheServerAnswersARequestWaitingForTheMainThread)
{
    StartWaitingRequest();
    FServer.reset();
    ASSERT_TRUE(WaitForClient(10000));
    EXPECT_EQ(FClientRun.Out, QByteArray("500"));
    FDispatcher.Pump();
    EXPECT_EQ(FRescans, 0);
}

TEST_F(RemoteServerHttps, ARequestWhoseExecutionStopsTheServerIsStillAnswered)
{
    ASSERT_TRUE(Start());
    const QString token = LogIn();
    FServer->SetOnRescanDevices([this]() { FServer->StopServer(); });
    const TRemoteHttpAnswer answer = Ask(QStringLiteral("DEVICE_REFRESH"), QString(), token);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Reply.Code(), 0);
    EXPECT_FALSE(FServer->Active());
}

} // namespace
} // namespace velmora::app
