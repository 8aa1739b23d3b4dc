// 200 commands "echo Marokin" through the device's SSH client against 200 bare libssh exec channels
// on one session, both on the same sshd fixture in the same run: the counters give both times and
// their ratio, which says what the client (liveness probe, lock, buffer, reply conversion) adds on
// top of the library. Needs root for the fixture; without it the benchmark reports why and skips.
#include "network/KVRTSshClient.h"
#include "support/net/TestSshd.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int SshBenchCommands = 200;
const QString SshBenchDevice = QStringLiteral("192.168.10.70");
velmora::testsupport::TTestSshd* GSshBenchSshd = nullptr;

double SshBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// The same commands on libssh alone: one session, a fresh exec channel per command, with Nagle's
// algorithm off as the client has it (else every small packet waits for the peer's delayed
// acknowledgement and the baseline is the slow side).
bool SshBenchBareRun(double& ASeconds)
{
    ssh_session session = ssh_new();
    const unsigned int port = GSshBenchSshd->Port();
    const int no = 0;
    const int yes = 1;
    const QByteArray user = GSshBenchSshd->UserName().toUtf8();
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(session, SSH_OPTIONS_NODELAY, &yes);
    bool ok = ssh_connect(session) == SSH_OK
        && ssh_userauth_password(session, nullptr, GSshBenchSshd->Password().toUtf8().constData()) == SSH_AUTH_SUCCESS;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; ok && i < SshBenchCommands; ++i) {
        ssh_channel channel = ssh_channel_new(session);
        ok = channel && ssh_channel_open_session(channel) == SSH_OK
            && ssh_channel_request_exec(channel, "echo Marokin") == SSH_OK;
        char buffer[64];
        int total = 0;
        for (int count = 0; ok && (count = ssh_channel_read(channel, buffer + total, sizeof buffer - 1 - total, 0)) > 0;)
            total += count;
        ok = ok && total == 8 && std::string(buffer, 7) == "Marokin";
        if (channel) {
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
    }
    ASeconds = SshBenchSeconds(start);
    ssh_disconnect(session);
    ssh_free(session);
    return ok;
}

void BM_SshSendCommandAgainstBareExec(benchmark::State& AState)
{
    if (!GSshBenchSshd) {
        AState.SkipWithError("no sshd fixture here");
        return;
    }
    double clientSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : AState) {
        velmora::network::TKVRTSshClient client;
        client.SetPassword(GSshBenchSshd->Password());
        client.SetIPAddress(SshBenchDevice);
        if (!client.Connect()) {
            AState.SkipWithError("the client did not connect");
            return;
        }
        bool replies = true;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < SshBenchCommands; ++i) {
            QString reply;
            replies = client.SendCommandSSH(QStringLiteral("echo Marokin"), reply, 5000, 5000)
                && reply == QLatin1String("Marokin") && replies;
        }
        clientSeconds = SshBenchSeconds(start);
        AState.SetIterationTime(clientSeconds);
        if (!replies || !SshBenchBareRun(bareSeconds)) {
            AState.SkipWithError("a command did not answer \"Marokin\"");
            return;
        }
    }
    AState.counters["client_ms"] = clientSeconds * 1000;
    AState.counters["bare_libssh_ms"] = bareSeconds * 1000;
    AState.counters["ratio_to_bare"] = bareSeconds > 0 ? clientSeconds / bareSeconds : 0;
}
BENCHMARK(BM_SshSendCommandAgainstBareExec)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    velmora::network::SetSshKnownHostsFileName(folder.filePath(QStringLiteral("known_hosts")));
    velmora::testsupport::TTestSshd sshd;
    QString reason;
    const auto started = sshd.Start(reason);
    if (started == velmora::testsupport::TTestSshd::srStarted && sshd.AddToStation(SshBenchDevice))
        GSshBenchSshd = &sshd;
    else
        std::fprintf(stderr, "sshd fixture: %s\n", qPrintable(reason));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Without root the benchmark cannot run here; a fixture that fails as root is a failure.
    return started == velmora::testsupport::TTestSshd::srFailed ? 1 : 0;
}
