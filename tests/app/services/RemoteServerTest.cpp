// The remote-control server against real clients on 127.0.0.1 (curl, openssl s_client and an
// HTTPS client with a kept-alive connection): the protocol over HTTPS, the TLS versions, the body
// limit, many clients at once, restarts with the same or other keys, the certificate file and
// tool, a port in use, and stopping or freeing the server while a request waits for the main
// thread. The fixture's certificate comes from the test authority; curl checks it against the
// test CA.
#include "app/services/RemoteServerUnit.h"

#include "app/services/RemoteServerFixtures.h"
#include "core/logs/LogUnit.h"
#include "support/QtPrinters.h"
#include "support/net/TestTlsAuthority.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QTcpServer>

#include <httplib.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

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
    void WriteCertificateFile() { ASSERT_TRUE(testsupport::WriteServerPemFile(FTls, CertificateFile())); }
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

    // A HELLO from 127.0.0.1 on a new connection, the test thread serving the main thread: its
    // status (0: no answer within ATimeoutSeconds to connect and as long to read) and how long it
    // took.
    std::pair<int, qint64> TimedHello(int ATimeoutSeconds = 5)
    {
        httplib::SSLClient client("127.0.0.1", FServer->ListeningPort());
        client.set_ca_cert_path(FTls.CaCertFile.toStdString());
        client.enable_server_certificate_verification(true);
        client.set_connection_timeout(ATimeoutSeconds);
        client.set_read_timeout(ATimeoutSeconds);
        int status = 0;
        qint64 elapsedMs = 0;
        ServeWhile([&]() {
            QElapsedTimer timer;
            timer.start();
            const httplib::Result result = client.Post("/", RemoteRequest(QStringLiteral("HELLO")).toStdString(), "application/xml");
            elapsedMs = timer.elapsed();
            status = result ? result->status : 0;
        });
        return {status, elapsedMs};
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

TEST_F(RemoteServerHttps, AnotherClientsHelloAndStatusAreAnsweredWhileADeviceRefreshWaitsForItsRescan)
{
    ASSERT_TRUE(Start());
    const QString token = LogIn();
    std::atomic<bool> rescanning{false};
    std::atomic<bool> release{false};
    FServer->SetOnRescanDevices([&]() {
        rescanning.store(true);
        FServer->SetKVCalStatus(302);
    });
    FServer->SetOnWaitForRescan([&]() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rescanning.load() && !release.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    httplib::SSLClient refreshing("127.0.0.1", FServer->ListeningPort());
    refreshing.enable_server_certificate_verification(false);
    refreshing.set_read_timeout(15);
    int refreshStatus = 0;
    std::thread refresh([&]() {
        const httplib::Result result = refreshing.Post(
            "/", RemoteRequest(QStringLiteral("DEVICE_REFRESH"), QString(), token).toStdString(), "application/xml");
        refreshStatus = result ? result->status : 0;
    });
    ASSERT_TRUE(ServeUntil([&]() { return rescanning.load(); }));

    httplib::SSLClient other("127.0.0.1", FServer->ListeningPort());
    other.enable_server_certificate_verification(false);
    other.set_keep_alive(true);
    other.set_read_timeout(5);
    const auto timed = [&](const QString& AId, TRemoteReply& AReply) {
        QElapsedTimer timer;
        timer.start();
        ServeWhile([&]() {
            const httplib::Result result = other.Post("/", RemoteRequest(AId, QString(), token).toStdString(), "application/xml");
            if (result && result->status == 200)
                AReply = ParseRemoteReply(QByteArray::fromStdString(result->body));
        });
        return timer.elapsed();
    };
    other.Post("/", RemoteRequest(QStringLiteral("HELLO")).toStdString(), "application/xml"); // the handshake
    TRemoteReply hello;
    EXPECT_LT(timed(QStringLiteral("HELLO"), hello), 250);
    EXPECT_EQ(hello.Code(), 0);
    TRemoteReply status;
    timed(QStringLiteral("GET_VELMORA_STATUS"), status);
    EXPECT_EQ(status.Code(), 302);
    EXPECT_EQ(refreshStatus, 0) << "the refresh was answered before its rescan ended";

    release.store(true);
    ServeUntil([&]() { return refreshStatus != 0; });
    refresh.join();
    EXPECT_EQ(refreshStatus, 200);
}

// A TLS client on its own socket that completes its handshake and then sends the start of a
// request one header line at a time, never its end: what a slow or hostile client does.
class TRemoteSlowClient {
public:
    // ASource: the loopback address the client connects from (127.0.0.1 when empty).
    TRemoteSlowClient(SSL_CTX* AContext, std::uint16_t APort, const char* ASource = nullptr)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{5, 0}; // a handshake the server never answers fails instead of hanging
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        if (ASource != nullptr) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, ASource, &source.sin_addr);
            if (::bind(FSocket, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0)
                return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(APort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return;
        FSsl = SSL_new(AContext);
        SSL_set_fd(FSsl, FSocket);
        FConnected = SSL_connect(FSsl) == 1 && Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml\r\n");
    }
    ~TRemoteSlowClient()
    {
        if (FSsl)
            SSL_free(FSsl);
        if (FSocket >= 0)
            ::close(FSocket);
    }
    TRemoteSlowClient(const TRemoteSlowClient&) = delete;
    TRemoteSlowClient& operator=(const TRemoteSlowClient&) = delete;

    bool Connected() const { return FConnected; }
    bool Send(const std::string& AText) { return SSL_write(FSsl, AText.data(), static_cast<int>(AText.size())) > 0; }
    // True when the server has closed the connection (the read ends without data).
    bool ClosedByTheServer()
    {
        char byte = 0;
        return SSL_read(FSsl, &byte, 1) <= 0;
    }
    // One whole HTTP answer: its head and as much body as its Content-Length names.
    std::string ReceiveAnswer()
    {
        std::string answer = Receive(65536, "\r\n\r\n");
        const std::size_t headEnd = answer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return answer;
        const std::size_t length = answer.find("Content-Length: ");
        const std::size_t bodyLength = length < headEnd ? std::stoul(answer.substr(length + 16)) : 0;
        while (answer.size() < headEnd + 4 + bodyLength) {
            const std::string more = Receive(headEnd + 4 + bodyLength - answer.size());
            if (more.empty())
                break;
            answer += more;
        }
        return answer;
    }
    // What the server sends until it closes the connection or the read time-out passes, at most
    // AMax bytes; or until AUntil has arrived, when given.
    std::string Receive(std::size_t AMax = 65536, const std::string& AUntil = std::string())
    {
        std::string received;
        char buffer[4096];
        while (received.size() < AMax && (AUntil.empty() || received.find(AUntil) == std::string::npos)) {
            const int got = SSL_read(FSsl, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

private:
    int FSocket = -1;
    SSL* FSsl = nullptr;
    bool FConnected = false;
};

struct TRemoteSslContextFree {
    void operator()(SSL_CTX* AContext) const { SSL_CTX_free(AContext); }
};

TEST_F(RemoteServerHttps, SixtyFourSlowClientsStarveNobodyAndAreClosedAtTheirDeadline)
{
    TRemoteConnectionLimits limits;
    limits.RequestReadDeadline = std::chrono::milliseconds(4000);
    FServer->SetConnectionLimits(limits);
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);

    constexpr int slowCount = 64;
    std::vector<std::unique_ptr<TRemoteSlowClient>> slow(slowCount);
    {
        std::vector<std::thread> connecting;
        for (int i = 0; i < slowCount; ++i)
            connecting.emplace_back([&, i]() { slow[i] = std::make_unique<TRemoteSlowClient>(context.get(), FServer->ListeningPort()); });
        for (std::thread& thread : connecting)
            thread.join();
    }
    const auto connected = std::count_if(slow.begin(), slow.end(), [](const auto& AClient) { return AClient->Connected(); });
    EXPECT_EQ(connected, slowCount) << "handshakes that no thread of the server took";
    for (auto& client : slow)
        if (client->Connected())
            client->Send("X-Slow: 1\r\n");

    // Another client's HELLO while they all hold their connections.
    httplib::SSLClient client("127.0.0.1", FServer->ListeningPort());
    client.set_ca_cert_path(FTls.CaCertFile.toStdString());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    int status = 0;
    qint64 elapsedMs = 0;
    ServeWhile([&]() {
        QElapsedTimer timer;
        timer.start();
        const httplib::Result result = client.Post("/", RemoteRequest(QStringLiteral("HELLO")).toStdString(), "application/xml");
        elapsedMs = timer.elapsed();
        status = result ? result->status : 0;
    });
    EXPECT_EQ(status, 200);
    EXPECT_LT(elapsedMs, 1000);

    // None of them completes a request within the deadline: the server ends every one of them.
    int closed = 0;
    for (auto& slowClient : slow)
        if (slowClient->Connected() && slowClient->ClosedByTheServer())
            ++closed;
    EXPECT_EQ(closed, connected);
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("no whole request within 4 s"))) << GeneralLog().toStdString();
}

TEST_F(RemoteServerHttps, OneClientAddressHasAtMostItsBoundOfConnections)
{
    TRemoteConnectionLimits limits;
    limits.MaxConnectionsPerPeer = 3;
    FServer->SetConnectionLimits(limits);
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    std::vector<std::unique_ptr<TRemoteSlowClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<TRemoteSlowClient>(context.get(), FServer->ListeningPort()));
        EXPECT_TRUE(held.back()->Connected()) << i;
    }
    TRemoteSlowClient fourth(context.get(), FServer->ListeningPort());
    EXPECT_FALSE(fourth.Connected());
    const QString refusal = QStringLiteral("Connection from 127.0.0.1 refused: 3 connections");
    for (int wait = 0; wait < 100 && !GeneralLog().contains(refusal); ++wait) // written by the server's thread
        QThread::msleep(20);
    EXPECT_TRUE(GeneralLog().contains(refusal)) << GeneralLog().toStdString();

    held.pop_back();
    bool servedAgain = false;
    for (int attempt = 0; attempt < 50 && !servedAgain; ++attempt) { // the server notices the close soon after
        TRemoteSlowClient next(context.get(), FServer->ListeningPort());
        servedAgain = next.Connected();
        if (!servedAgain)
            QThread::msleep(20);
    }
    EXPECT_TRUE(servedAgain);
}

// The current resident memory of this process.
long RemoteTestResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writes AText over and over (at most ATotal bytes, or until the server stops taking them) on a
// thread on which a closed connection gives EPIPE instead of SIGPIPE.
std::size_t RemoteTestFlood(TRemoteSlowClient& AClient, const std::string& AText, std::size_t ATotal)
{
    std::size_t sent = 0;
    std::thread flood([&]() {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::string chunk;
        while (chunk.size() < 16384)
            chunk += AText;
        while (sent < ATotal && AClient.Send(chunk))
            sent += chunk.size();
    });
    flood.join();
    return sent;
}

TEST_F(RemoteServerHttps, ARequestHeadPastItsBoundIsAnswered431AndTheRestIsNeverHeld)
{
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::string hello = RemoteRequest(QStringLiteral("HELLO")).toStdString();
    std::string extra;
    for (int i = 0; i < 96; ++i) // with the three lines of the slow client and Content-Length: 100 lines
        extra += "X-Extra-" + std::to_string(i) + ": 1\r\n";
    struct TCase {
        const char* Name;
        std::string Head; // after the request line, Host and Content-Type
        std::size_t Repeat;
        const char* Status;
    };
    const TCase cases[] = {
        {"100 header lines", extra + "Content-Length: " + std::to_string(hello.size()) + "\r\n\r\n" + hello, 1,
         "HTTP/1.1 200"},
        {"header lines without end", "X-More: 1\r\n", 2 * 1024 * 1024, "HTTP/1.1 431"},
        {"few long lines", "X-Long: " + std::string(7000, 'a') + "\r\n", 3 * 7010, "HTTP/1.1 431"},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        TRemoteSlowClient client(context.get(), FServer->ListeningPort());
        ASSERT_TRUE(client.Connected());
        std::string answer;
        ServeWhile([&]() {
            if (item.Repeat == 1)
                client.Send(item.Head);
            else
                RemoteTestFlood(client, item.Head, item.Repeat);
            answer = client.ReceiveAnswer();
        });
        EXPECT_EQ(answer.substr(0, 12), item.Status) << answer.substr(0, 200);
    }
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("Request from 127.0.0.1 refused: its header has more than 100 lines")))
        << GeneralLog().toStdString();
}

TEST_F(RemoteServerHttps, FourClientsSendingHeadersWithoutEndLeaveTheMemoryAsItWas)
{
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const long before = RemoteTestResidentKiB();
    std::atomic<bool> flooding{true};
    std::atomic<long> highest{before};
    std::thread sampler([&]() {
        while (flooding.load()) {
            highest.store(std::max(highest.load(), RemoteTestResidentKiB()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::string> answers(4);
    std::vector<std::size_t> sent(4);
    {
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([&, i]() {
                TRemoteSlowClient client(context.get(), FServer->ListeningPort());
                sent[i] = RemoteTestFlood(client, "X-A: 1\r\n", 8 * 1024 * 1024);
                answers[i] = client.ReceiveAnswer();
            });
        for (std::thread& client : clients)
            client.join();
    }
    flooding.store(false);
    sampler.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(answers[i].substr(0, 12), "HTTP/1.1 431");
        EXPECT_GE(sent[i], 8u * 1024 * 1024) << "bytes the server took before it closed";
    }
    EXPECT_LT(highest.load() - before, 50 * 1024) << "KiB more while 32 MiB of header lines arrived";
}

TEST_F(RemoteServerHttps, OneConnectionCarriesRequestsForAsLongAsItsClientKeepsIt)
{
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::string hello = RemoteRequest(QStringLiteral("HELLO")).toStdString();
    const std::string next = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml\r\n";
    TRemoteSlowClient client(context.get(), FServer->ListeningPort());
    ASSERT_TRUE(client.Connected());
    int answered = 0;
    ServeWhile([&]() {
        for (int i = 0; i < 30; ++i) {
            client.Send((i > 0 ? next : std::string()) + "Content-Length: " + std::to_string(hello.size()) + "\r\n\r\n" + hello);
            const std::string answer = client.ReceiveAnswer();
            if (answer.substr(0, 12) != "HTTP/1.1 200" || answer.find("Connection: close") != std::string::npos)
                break;
            ++answered;
        }
    });
    EXPECT_EQ(answered, 30);
}

TEST_F(RemoteServerHttps, RequestsSentTogetherInOneRecordAreEachAnswered)
{
    // The server reads what the connection holds at once: the requests behind the first one
    // arrive with it and must still be served, in order, on the same connection.
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::string hello = RemoteRequest(QStringLiteral("HELLO")).toStdString();
    // The client has sent the first request's start line and its first header lines.
    const std::string rest = "Content-Length: " + std::to_string(hello.size()) + "\r\n\r\n" + hello;
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml\r\n" + rest;
    TRemoteSlowClient client(context.get(), FServer->ListeningPort());
    ASSERT_TRUE(client.Connected());
    std::string answers;
    ServeWhile([&]() {
        client.Send(rest + request + request);
        auto count = [&answers]() {
            std::size_t found = 0;
            for (std::size_t at = answers.find("HTTP/1.1 200 "); at != std::string::npos;
                 at = answers.find("HTTP/1.1 200 ", at + 1))
                ++found;
            return found;
        };
        while (count() < 3) {
            const std::string more = client.ReceiveAnswer();
            if (more.empty())
                break;
            answers += more;
        }
        client.Send(request);
        answers += client.ReceiveAnswer();
    });
    std::size_t answered = 0;
    for (std::size_t at = answers.find("HTTP/1.1 200 "); at != std::string::npos; at = answers.find("HTTP/1.1 200 ", at + 1))
        ++answered;
    EXPECT_EQ(answered, 4u) << answers.substr(0, 400);
    EXPECT_EQ(answers.find("Connection: close"), std::string::npos);
}

TEST_F(RemoteServerHttps, ManySlowClientsOfSeveralAddressesLeaveRoomForAnotherAddress)
{
    TRemoteConnectionLimits limits;
    limits.MaxConnections = 24;
    limits.MaxConnectionsPerPeer = 12;
    FServer->SetConnectionLimits(limits);
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Three addresses each try 12; all 24 places are taken (the third address gets what is left).
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::vector<std::unique_ptr<TRemoteSlowClient>> slow;
    for (const char* source : sources)
        for (int i = 0; i < 12; ++i)
            slow.push_back(std::make_unique<TRemoteSlowClient>(context.get(), FServer->ListeningPort(), source));

    httplib::SSLClient client("127.0.0.1", FServer->ListeningPort());
    client.set_ca_cert_path(FTls.CaCertFile.toStdString());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    int status = 0;
    qint64 elapsedMs = 0;
    ServeWhile([&]() {
        QElapsedTimer timer;
        timer.start();
        const httplib::Result result = client.Post("/", RemoteRequest(QStringLiteral("HELLO")).toStdString(), "application/xml");
        elapsedMs = timer.elapsed();
        status = result ? result->status : 0;
    });
    EXPECT_EQ(status, 200);
    EXPECT_LT(elapsedMs, 1000);
    const QString log = GeneralLog();
    // The third address had its places from the first two.
    EXPECT_TRUE(log.contains(QStringLiteral("Connection from 127.0.0.2 closed: 24 connections are open, 12 of them from "
                                            "that address, and 127.0.0.4 connects")))
        << log.toStdString();
}

TEST_F(RemoteServerHttps, RepeatedRefusalsOfOneAddressAreLoggedOnceWithTheirCount)
{
    TRemoteConnectionLimits limits;
    limits.MaxConnectionsPerPeer = 1;
    FServer->SetConnectionLimits(limits);
    ASSERT_TRUE(Start());
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    TRemoteSlowClient held(context.get(), FServer->ListeningPort());
    ASSERT_TRUE(held.Connected());
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE(TRemoteSlowClient(context.get(), FServer->ListeningPort()).Connected());
    // Garbage instead of a handshake, from another address.
    for (int i = 0; i < 40; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.5", &address.sin_addr);
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        address.sin_port = htons(FServer->ListeningPort());
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            const char garbage[] = "\x16\x03\x01\x00\x05garbage and more garbage\r\n";
            ::send(socket, garbage, sizeof(garbage) - 1, MSG_NOSIGNAL);
            char answer[256];
            ::recv(socket, answer, sizeof(answer), 0); // the server's alert or its close
        }
        ::close(socket);
    }
    FServer->StopServer();
    for (int wait = 0; wait < 100 && !GeneralLog().contains(QStringLiteral("refusals of 127.0.0.5")); ++wait)
        QThread::msleep(20); // written when the stopped server's accept loop ends
    const QString log = GeneralLog();
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("Connect: Connection from 127.0.0.1 refused"))), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("39 more refusals of 127.0.0.1"))) << log.toStdString();
    // A connection whose garbage is still being refused holds the address's one place, so the next
    // one may be refused at the door before the first one's handshake failure is written: either
    // comes first, the rest is counted.
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("Connect: (TLS handshake with 127.0.0.5 failed|Connection from "
                                                          "127.0.0.5 refused)"))),
              1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("39 more refusals of 127.0.0.5"))) << log.toStdString();
}

// A plain TCP connection to the server from the loopback address ASource (its port left to the
// connect), blocking for at most ASeconds; -1 when it could not be made.
int RemoteTestConnectFrom(const char* ASource, std::uint16_t APort, int ASeconds = 5)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    timeval timeout{ASeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const int noPort = 1; // the port is chosen at the connect, per destination: many connections per address
    setsockopt(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof(noPort));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ASource, &address.sin_addr);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    address.sin_port = htons(APort);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Raises the process's soft limit of open files to at least ANeeded (within the hard limit);
// false when the hard limit is lower.
bool RemoteTestRaiseOpenFiles(rlim_t ANeeded)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= ANeeded)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < ANeeded)
        return false;
    limit.rlim_cur = ANeeded;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The bytes of the files in the log folder (its sub-folders left out).
qint64 RemoteTestLogFolderBytes()
{
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(core::TLogBase::LogFolder()).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// The loopback addresses 127.0.0.2 to 127.0.0.11, the sources of the many-address tests.
std::vector<std::string> RemoteTestSourceAddresses()
{
    std::vector<std::string> sources;
    for (int host = 2; host <= 11; ++host)
        sources.push_back("127.0.0." + std::to_string(host));
    return sources;
}

TEST_F(RemoteServerHttps, TwelveHundredSlowClientsOfTenAddressesLeaveAHelloAnsweredWithinASecond)
{
    // The clients' sockets, the server's connections and the process's other files.
    if (!RemoteTestRaiseOpenFiles(4096))
        GTEST_SKIP() << "the hard limit of open files is below 4096";
    ASSERT_TRUE(Start()); // the bounds as the program runs them: 512 connections, 128 per address
    std::unique_ptr<SSL_CTX, TRemoteSslContextFree> context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::vector<std::string> sources = RemoteTestSourceAddresses();
    const std::uint16_t port = FServer->ListeningPort();

    // 120 per address: 10 complete their handshake and then send one header line at a time, the
    // other 110 (cheaper for the test) send the start of a handshake record and then nothing.
    constexpr int perAddress = 120;
    constexpr int handshaking = 10;
    std::vector<std::unique_ptr<TRemoteSlowClient>> slow(sources.size() * handshaking);
    std::thread handshakes([&]() {
        std::vector<std::thread> connecting;
        for (std::size_t i = 0; i < slow.size(); ++i)
            connecting.emplace_back([&, i]() {
                slow[i] = std::make_unique<TRemoteSlowClient>(context.get(), port, sources[i % sources.size()].c_str());
            });
        for (std::thread& thread : connecting)
            thread.join();
    });
    std::vector<int> stalled;
    for (int k = 0; k < perAddress - handshaking; ++k)
        for (const std::string& source : sources) {
            const int socket = RemoteTestConnectFrom(source.c_str(), port);
            if (socket < 0)
                continue;
            const char recordStart[] = "\x16\x03\x01\x02\x00\x01";
            ::send(socket, recordStart, sizeof(recordStart) - 1, MSG_NOSIGNAL);
            stalled.push_back(socket);
        }
    handshakes.join();
    EXPECT_EQ(stalled.size(), sources.size() * (perAddress - handshaking)) << "connections that could not be made";
    for (auto& client : slow)
        if (client->Connected())
            client->Send("X-Slow: 1\r\n");

    const auto [status, elapsedMs] = TimedHello();
    EXPECT_EQ(status, 200);
    EXPECT_LT(elapsedMs, 1000);
    // The total bound held: the 1200 did not all get a place.
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("512 connections are open"))) << GeneralLog().left(4000).toStdString();
    for (const int socket : stalled)
        ::close(socket);
}

// Garbage in place of a ClientHello, ATotal times from the ten source addresses in turn: connect,
// write, close; four clients at once. The count of connections made. A connect that gets no answer
// while the server's backlog is full (its SYN dropped, resent later by the kernel) is tried again:
// the server never saw such a connection, so it counts only the one that is made.
int RemoteTestRefusedHandshakes(std::uint16_t APort, int ATotal)
{
    const std::vector<std::string> sources = RemoteTestSourceAddresses();
    constexpr int clients = 4;
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c]() {
            for (int i = c; i < ATotal; i += clients) {
                int socket = -1;
                for (int attempt = 0; attempt < 3 && socket < 0; ++attempt)
                    socket = RemoteTestConnectFrom(sources[static_cast<std::size_t>(i) % sources.size()].c_str(), APort, 20);
                if (socket < 0)
                    continue;
                const char garbage[] = "GET / HTTP/1.0\r\n\r\n";
                ::send(socket, garbage, sizeof(garbage) - 1, MSG_NOSIGNAL);
                ::close(socket);
                ++made;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return made.load();
}

// How long a test after a flood of refused handshakes waits for the server to have taken them all
// in: each is a thread on the server, which a loaded machine runs late.
constexpr int RemoteTestFloodSeconds = 60;

// The refusals of the source addresses that ALog accounts for: each first line and the counts of
// the summaries.
int RemoteTestCountedRefusals(const QString& ALog)
{
    static const QRegularExpression more(QStringLiteral("(\\d+) more refusals of 127\\.0\\.0\\.(\\d+) within"));
    static const QRegularExpression first(QStringLiteral("Connect: (TLS handshake with|Connection from) 127\\.0\\.0\\.(\\d+) "));
    int sum = 0;
    for (auto it = more.globalMatch(ALog); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        sum += match.captured(2) != QLatin1String("1") ? match.captured(1).toInt() : 0;
    }
    for (auto it = first.globalMatch(ALog); it.hasNext();)
        sum += it.next().captured(2) != QLatin1String("1") ? 1 : 0;
    return sum;
}

// Many refused handshakes grow the log by a few lines per address and interval, whatever their
// count: 6000 of them (a hundred thousand, each a thread on the server, cost more than the suite
// may spend) written one line each would take more than half a megabyte.
TEST_F(RemoteServerHttps, ThousandsOfRefusedHandshakesGrowTheLogFolderByAFewLinesAndAreAllCounted)
{
    ASSERT_TRUE(Start());
    const qint64 before = RemoteTestLogFolderBytes();
    constexpr int total = 6000;
    EXPECT_EQ(RemoteTestRefusedHandshakes(FServer->ListeningPort(), total), total);
    // Answered once the server has accepted every connection before it (a stop would drop those
    // still waiting to be accepted); on a loaded machine that can take many seconds.
    EXPECT_EQ(TimedHello(RemoteTestFloodSeconds).first, 200);
    FServer->StopServer(); // the accept loop writes the counts not yet written as it ends
    for (int wait = 0; wait < RemoteTestFloodSeconds * 50 && RemoteTestCountedRefusals(GeneralLog()) < total; ++wait)
        QThread::msleep(20);
    EXPECT_EQ(RemoteTestCountedRefusals(GeneralLog()), total) << GeneralLog().left(4000).toStdString();
    const qint64 grown = RemoteTestLogFolderBytes() - before;
    EXPECT_LT(grown, core::TLogBounds().MaxFolderBytes);
    EXPECT_LT(grown, 16 * 1024) << GeneralLog().left(4000).toStdString();
}

// Intervals that end while the accept loop is busy lose none of their counts.
TEST_F(RemoteServerHttps, RefusalsOverManyShortIntervalsAreAllCounted)
{
    TRemoteConnectionLimits limits;
    limits.RefusalLogInterval = std::chrono::milliseconds(50);
    FServer->SetConnectionLimits(limits);
    ASSERT_TRUE(Start());
    constexpr int total = 3000;
    EXPECT_EQ(RemoteTestRefusedHandshakes(FServer->ListeningPort(), total), total);
    EXPECT_EQ(TimedHello(RemoteTestFloodSeconds).first, 200);
    FServer->StopServer();
    for (int wait = 0; wait < RemoteTestFloodSeconds * 50 && RemoteTestCountedRefusals(GeneralLog()) < total; ++wait)
        QThread::msleep(20);
    EXPECT_EQ(RemoteTestCountedRefusals(GeneralLog()), total);
}

// A connection shut to make room for a newcomer is one refusal, however its handshake then ends:
// three stalled handshakes of one address fill the server, a fourth address's connection pushes
// the oldest out, and the four connections are counted as four refusals.
TEST_F(RemoteServerHttps, AConnectionPushedOutForANewcomerIsCountedOnce)
{
    TRemoteConnectionLimits limits;
    limits.MaxConnections = 3;
    FServer->SetConnectionLimits(limits);
    ASSERT_TRUE(Start());
    const std::uint16_t port = FServer->ListeningPort();
    const char recordStart[] = "\x16\x03\x01\x02\x00\x01";
    std::vector<int> sockets;
    for (const char* source : {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3"}) {
        const int socket = RemoteTestConnectFrom(source, port);
        ASSERT_GE(socket, 0);
        ::send(socket, recordStart, sizeof(recordStart) - 1, MSG_NOSIGNAL);
        sockets.push_back(socket);
        QThread::msleep(100); // admitted in this order
    }
    const QString pushedOut = QStringLiteral("Connection from 127.0.0.2 closed: 3 connections are open");
    for (int wait = 0; wait < 250 && !GeneralLog().contains(pushedOut); ++wait)
        QThread::msleep(20);
    ASSERT_TRUE(GeneralLog().contains(pushedOut)) << GeneralLog().toStdString();
    QThread::msleep(300); // the pushed-out connection's thread has seen its socket shut
    for (const int socket : sockets)
        ::close(socket);
    for (int wait = 0; wait < 250 && RemoteTestCountedRefusals(GeneralLog()) < 4; ++wait)
        QThread::msleep(20);
    FServer->StopServer();
    QThread::msleep(200);
    EXPECT_EQ(RemoteTestCountedRefusals(GeneralLog()), 4) << GeneralLog().toStdString();
}

// HELLO touches nothing but its answer: it is answered on its connection's thread while the main
// thread serves nothing, and the request that reads the program's state still waits for it.
TEST_F(RemoteServerHttps, AHelloIsAnsweredWithoutTheMainThreadAndOtherRequestsStillWaitForIt)
{
    ASSERT_TRUE(Start());
    const QString out = FDir.filePath(QStringLiteral("hello.xml"));
    const TRemoteHttpAnswer hello = AnswerOf(RunRemoteTestTool(QStringLiteral("curl"), CurlPostArguments(WriteBody(RemoteRequest(QStringLiteral("HELLO"))), out)), out);
    EXPECT_EQ(hello.Status, 200);
    EXPECT_EQ(hello.Reply.Code(), 0);
    EXPECT_EQ(FDispatcher.PostedCount(), 0);

    const QString token = LogIn();
    FDispatcher.Pump(); // no message left over from the log-in
    const QString commandsOut = FDir.filePath(QStringLiteral("commands.xml"));
    std::atomic<bool> done{false};
    TRemoteToolRun run;
    std::thread asking([&]() {
        run = RunRemoteTestTool(QStringLiteral("curl"), CurlPostArguments(WriteBody(RemoteRequest(QStringLiteral("COMMANDS"), QString(), token)), commandsOut));
        done = true;
    });
    ASSERT_TRUE(FDispatcher.WaitForPosted(1, 20000)); // handed to the main thread, not yet answered
    EXPECT_FALSE(done.load());
    ServeUntil([&]() { return done.load(); }, 20000);
    asking.join();
    const TRemoteHttpAnswer commands = AnswerOf(run, commandsOut);
    EXPECT_EQ(commands.Status, 200);
    EXPECT_EQ(commands.Reply.Code(), 0);
}

TEST_F(RemoteServerHttps, AKeptAliveConnectionIsNotHeldBackByDelayedAcknowledgements)
{
    ASSERT_TRUE(Start());
    httplib::SSLClient client("127.0.0.1", FServer->ListeningPort());
    client.set_ca_cert_path(FTls.CaCertFile.toStdString());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // the client's side is not what is measured
    const std::string hello = RemoteRequest(QStringLiteral("HELLO")).toStdString();
    constexpr int requests = 60;
    int answered = 0;
    qint64 elapsedMs = 0;
    ServeWhile([&]() {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < requests; ++i) {
            const httplib::Result result = client.Post("/", hello, "application/xml");
            answered += result && result->status == 200 ? 1 : 0;
        }
        elapsedMs = timer.elapsed();
    });
    EXPECT_EQ(answered, requests);
    // With a 40 ms wait for the peer's acknowledgement on every answer this takes 2.4 s or more.
    EXPECT_LT(elapsedMs, 1500) << requests << " requests";
}

TEST_F(RemoteServerHttps, TakesTheBodyWhateverItsContentTypeAndRefusesDeeplyNestedRequests)
{
    ASSERT_TRUE(Start());
    const QByteArray hello = RemoteRequest(QStringLiteral("HELLO"));
    const qsizetype root = hello.indexOf("<Robot>");
    const QByteArray padded = hello.left(root) + QByteArray(512 * 1024, ' ') + hello.mid(root);
    // curl's default content type is a form.
    const TRemoteHttpAnswer form = Post(padded);
    EXPECT_EQ(form.Status, 200);
    EXPECT_EQ(form.Reply.Code(), 0);
    EXPECT_EQ(Post(hello.left(root) + QByteArray(2 * 1024 * 1024, ' ') + hello.mid(root)).Status, 413);

    // A HELLO nested inside AExtra more levels.
    const auto nested = [&](int AExtra) {
        QByteArray open;
        QByteArray close;
        for (int i = 0; i < AExtra; ++i) {
            open += "<n>";
            close.prepend("</n>");
        }
        return QByteArray("<Robot>") + open + hello.mid(root + 7, hello.indexOf("</Robot>") - root - 7) + close + "</Robot>";
    };
    // Robot, the nested levels, Velmora, request, parameters: the deepest allowed.
    const TRemoteHttpAnswer deepest = Post(nested(RemoteRequestMaxDepth - 4));
    EXPECT_EQ(deepest.Status, 200);
    const TRemoteHttpAnswer tooDeep = Post(nested(250));
    EXPECT_EQ(tooDeep.Status, 500);
    EXPECT_FALSE(tooDeep.Reply.HasResponse());
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("nested deeper than 64 levels")));
}

TEST_F(RemoteServerHttps, Tls12OffersOnlyForwardSecretAuthenticatedSuites)
{
    ASSERT_TRUE(Start());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(FServer->ListeningPort());
    const struct {
        const char* Cipher;
        bool Accepted;
    } cases[] = {
        {"ECDHE+AESGCM", true},
        {"ECDHE+CHACHA20", true},
        {"AES128-SHA", false},
        {"AES256-GCM-SHA384", false}, // no forward secrecy
        {"ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA", false}, // CBC with SHA-1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cipher);
        const TRemoteToolRun run = RunServing(QStringLiteral("openssl"),
                                              {QStringLiteral("s_client"), QStringLiteral("-brief"), QStringLiteral("-connect"), address,
                                               QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QString::fromLatin1(c.Cipher)});
        EXPECT_EQ(run.Err.contains("Protocol version: TLSv1.2"), c.Accepted) << run.Err.toStdString();
    }
}

TEST_F(RemoteServerHttps, LogsAReadableKeyFileAndARefusedLogInButNeitherKeyNorClosingConnections)
{
    QFile::setPermissions(CertificateFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ReadOther);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("can be read by other users"))) << GeneralLog().toStdString();
    EXPECT_EQ(Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>not-the-secret-key</key>")).Reply.Code(), 100);
    EXPECT_EQ(Ask(QStringLiteral("HELLO")).Status, 200);
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Log-in with an invalid key from 127.0.0.1"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not-the-secret-key")));
    EXPECT_FALSE(log.contains(QStringLiteral("close notify"))) << log.toStdString();

    FServer->StopServer();
    QFile::setPermissions(CertificateFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qsizetype before = GeneralLog().count(QStringLiteral("can be read by other users"));
    ASSERT_TRUE(Start({QStringLiteral("other key")}));
    EXPECT_EQ(GeneralLog().count(QStringLiteral("can be read by other users")), before);
}

} // namespace
} // namespace velmora::app
