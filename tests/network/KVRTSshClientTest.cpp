// The SSH client against a real sshd (the fixture's private root): replies, time-outs, log-in,
// host keys, transfers, remote file operations, dropped sessions, the device commands, and the
// client without a library. No message of any test may hold the password.
#include "network/KVRTSshClient.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "network/LibSSHUnit.h"
#include "network/SshdTestFixture.h"
#include "platform/ssh/SshLibrary.h"
#include "support/net/TestSshd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace velmora::network::networktests {
namespace {

using testsupport::TTestSshd;
using ::testing::HasSubstr;

const QString SshTestDevice = SshdTestDevice;

// A file that cannot be opened yields a marker text instead of empty bytes, so a comparison tells
// a missing file from an empty one and the failure output shows which it was.
QByteArray SshTestReadFile(const QString& APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each test starts with a client that has the right password but no session yet. Clients made
// through NewClient report into the same FMessages, which TearDown searches for the password.
class TKVRTSshClientOnSshd : public TSshdTestSuite {
protected:
    void SetUp() override
    {
        TSshdTestSuite::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that call, so it has to be
        // checked here. Leaving early keeps FSshd null and FClient empty, and TearDown copes with
        // both.
        if (IsSkipped() || HasFatalFailure())
            return;
        FSshd = &Sshd();
        FClient = NewClient(FSshd->Password());
    }

    void TearDown() override
    {
        // The client goes first, so that anything it still reports while closing is in the list
        // before the list is searched, and so that it is gone before the base class tears down.
        FClient.reset();
        // Null when SetUp stopped early; there is then no password to look for.
        if (FSshd) {
            // Only what is still in the list gets checked: a test that clears FMessages takes the
            // earlier messages out of this search.
            for (const QString& message : FMessages) {
                EXPECT_FALSE(message.contains(FSshd->Password())) << message.toStdString();
            }
        }
        TSshdTestSuite::TearDown();
    }

    // A second client made here shares FMessages with FClient, so a test that uses both sees their
    // messages mixed in one list.
    std::unique_ptr<TKVRTSshClient> NewClient(const QString& APassword)
    {
        auto client = NewDeviceClient(FMessages);
        client->SetPassword(APassword);
        return client;
    }

    // Needs no Connect beforehand, because SendCommandSSH dials by itself when there is no
    // session. A failed command is recorded as a non-fatal failure and the test goes on with
    // whatever text the reply holds.
    QString Reply(const QString& ACommand, std::int32_t ABufferSize = TKVRTSshClient::DefaultOutBufferSize)
    {
        QString reply;
        EXPECT_TRUE(FClient->SendCommandSSH(ACommand, reply, 10000, ABufferSize)) << ACommand.toStdString();
        return reply;
    }

    // Not owned; it points at the server that the base suite hands out by reference.
    TTestSshd* FSshd = nullptr;
    std::unique_ptr<TKVRTSshClient> FClient;
    // Clients keep reporting into this list after they are created. It is declared after FClient
    // and so destroyed before it, which is one more reason for TearDown to reset the client
    // explicitly.
    QStringList FMessages;
};

// The final line feed is removed before the remaining ones become CR LF: "a\n\n" turns into "a\n"
// and then "a\r\n", while a lone "\n" leaves nothing.
TEST_F(TKVRTSshClientOnSshd, ReplyLosesOneFinalLineFeedAndEndsLinesWithCrLf)
{
    // The doubled backslashes reach the device as \n inside single quotes, so it is the remote
    // printf that produces the line feeds.
    const struct {
        const char* Command;
        const char* Reply;
    } cases[] = {
        {"printf '\\n'", ""},
        {"printf 'a\\n\\n'", "a\r\n"},
        {"printf 'a\\nb\\n'", "a\r\nb"},
        {"printf 'no line end'", "no line end"},
        {"echo Marokin", "Marokin"},
        // Standard error is not part of the reply.
        {"echo out; echo err >&2", "out"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Command);
        EXPECT_EQ(Reply(QString::fromLatin1(item.Command)), QString::fromLatin1(item.Reply));
    }
    // No test step called Connect: the first command opened the session, and it is still open
    // after the last one.
    EXPECT_TRUE(FClient->GetConnected());
}

// The flag in this overload says whether an empty reply is expected. A lone line feed counts as
// empty because it is stripped first. The two mismatches, one in each direction, return false and
// leave one message each with the command and the reply received.
TEST_F(TKVRTSshClientOnSshd, EmptyReplyExpectationDecidesTheResult)
{
    EXPECT_TRUE(FClient->SendCommandSSH(QStringLiteral("printf '\\n'"), true, 10000));
    EXPECT_TRUE(FClient->SendCommandSSH(QStringLiteral("echo x"), false, 10000));
    EXPECT_FALSE(FClient->SendCommandSSH(QStringLiteral("true"), false, 10000));
    EXPECT_FALSE(FClient->SendCommandSSH(QStringLiteral("echo x"), true, 10000));
    EXPECT_THAT(FMessages, ::testing::ElementsAre(QStringLiteral("SSH: Failed command=true, reply="),
                                                  QStringLiteral("SSH: Failed command=echo x, reply=x")));
}

// One byte of the buffer is not available to the text: size 5 keeps "abcd" of ten letters, and the
// default keeps 4999 of 20000. Cutting the output does not make the command fail, as Reply expects
// success.
TEST_F(TKVRTSshClientOnSshd, ReplyKeepsAtMostBufferSizeLessOneBytes)
{
    EXPECT_EQ(Reply(QStringLiteral("printf abcdefghij"), 5), QStringLiteral("abcd"));
    // A long output is cut at the 5000-byte buffer and the command still ends cleanly.
    EXPECT_EQ(Reply(QStringLiteral("head -c 20000 /dev/zero | tr '\\0' x")), QString(4999, QLatin1Char('x')));
    // The next command gets its own reply, so none of the output cut off above is left over in the
    // session.
    EXPECT_EQ(Reply(QStringLiteral("echo Marokin")), QStringLiteral("Marokin"));
}

// A command that runs into its time-out leaves the device unanswered: the session is closed and
// every later command and transfer fails at once without dialling, until the device is connected
// again; then the session goes on.
TEST_F(TKVRTSshClientOnSshd, CommandOverItsTimeOutMarksTheDeviceUnansweredUntilItIsConnectedAgain)
{
    // Starts out filled, so that the emptiness check below proves the failed call cleared it.
    QString reply = QStringLiteral("stale");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FClient->SendCommandSSH(QStringLiteral("sleep 3; echo late"), reply, 1000, 5000));
    EXPECT_TRUE(reply.isEmpty());
    // The bound lies between the 1000 ms time-out and the 3 seconds the command sleeps, so passing
    // it shows that the call did not wait for the command to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    // Fatal, because the next lines index both messages.
    ASSERT_EQ(FMessages.size(), 2);
    EXPECT_TRUE(FMessages[0].startsWith(QLatin1String("SSH: ssh_sendCommand failed -"))) << FMessages[0].toStdString();
    EXPECT_THAT(FMessages[1].toStdString(), HasSubstr("got no answer within 1000 ms"));
    EXPECT_TRUE(FClient->Unanswered());
    EXPECT_FALSE(FClient->GetConnected());

    // The command, the file test and the download share one limit of 500 ms, far below the 10000
    // ms the command alone would be allowed, so none of them can have waited for the device.
    const auto later = std::chrono::steady_clock::now();
    EXPECT_FALSE(FClient->SendCommandSSH(QStringLiteral("echo Marokin"), reply, 10000, 5000));
    EXPECT_FALSE(FClient->FileExistsSFTP(QStringLiteral("/etc/hostname")));
    EXPECT_FALSE(FClient->DownloadFileSFTP(QStringLiteral("/etc/hostname"), FLocal.filePath(QStringLiteral("h"))));
    EXPECT_LT(std::chrono::steady_clock::now() - later, std::chrono::milliseconds(500));

    // An explicit Connect is what lifts the unanswered state. This differs from a dropped session,
    // where the next command reconnects by itself.
    EXPECT_TRUE(FClient->Connect());
    EXPECT_FALSE(FClient->Unanswered());
    EXPECT_EQ(Reply(QStringLiteral("echo Marokin")), QStringLiteral("Marokin"));
}

// The command after the failed Connect has to fail as well, and whatever either call reports must
// be the log-in message. The number of messages is left open.
TEST_F(TKVRTSshClientOnSshd, WrongPasswordStaysDisconnected)
{
    auto client = NewClient(QStringLiteral("not-the-password"));
    EXPECT_FALSE(client->Connect());
    EXPECT_FALSE(client->GetConnected());
    QString reply;
    EXPECT_FALSE(client->SendCommandSSH(QStringLiteral("echo Marokin"), reply, 5000, 5000));
    // Without this an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(FMessages.isEmpty());
    for (const QString& message : FMessages) {
        EXPECT_TRUE(message.startsWith(QLatin1String("SSH: ssh_authenticate_user failed "))) << message.toStdString();
        // TearDown searches for the server's real password, so the wrong one used here needs its
        // own check.
        EXPECT_FALSE(message.contains(QLatin1String("not-the-password")));
    }
    // The server's own log shows that the attempt reached password authentication and was not
    // turned away earlier.
    EXPECT_THAT(FSshd->ServerLog().toStdString(), HasSubstr("Failed password for velmoratest"));
}

// Runs through three states of the known-hosts file: no entry, where the key is stored; the same
// key, where the file stays as it is; and a different key, where the session is refused.
TEST_F(TKVRTSshClientOnSshd, FirstHostKeyIsKeptAndAChangedOneRefusesTheSession)
{
    ASSERT_TRUE(FClient->Connect());
    FClient->Disconnect();
    // OpenSSH's own tool finds the device's key under its address, and it is the server's key.
    QProcess find;
    find.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), SshTestDevice, QStringLiteral("-f"), KnownHostsFile()});
    ASSERT_TRUE(find.waitForFinished(30000));
    EXPECT_EQ(find.exitCode(), 0);
    // A public key line is type, key data and an optional comment, separated by spaces. Only the
    // first two are compared, since the comment need not match.
    const QList<QByteArray> serverKey = FSshd->HostPublicKey().split(' ');
    ASSERT_GE(serverKey.size(), 2);
    EXPECT_THAT(find.readAllStandardOutput().toStdString(),
                HasSubstr((SshTestDevice.toUtf8() + ' ' + serverKey[0] + ' ' + serverKey[1]).toStdString()));

    // The same key again: connected, the file unchanged.
    const QByteArray kept = SshTestReadFile(KnownHostsFile());
    ASSERT_TRUE(FClient->Connect());
    FClient->Disconnect();
    EXPECT_EQ(SshTestReadFile(KnownHostsFile()), kept);

    // Another key on file for the address: refused before any password is sent.
    QProcess keygen;
    // A newly generated key is well formed, so the refusal comes from the mismatch and not from an
    // entry that cannot be read.
    const QString otherKey = FLocal.filePath(QStringLiteral("other_key"));
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                QStringLiteral("-N"), QString(), QStringLiteral("-f"), otherKey});
    ASSERT_TRUE(keygen.waitForFinished(30000));
    const QList<QByteArray> other = SshTestReadFile(otherKey + QStringLiteral(".pub")).trimmed().split(' ');
    QFile file(KnownHostsFile());
    // Truncating drops the stored entry, leaving the other key as the one line for this address.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(SshTestDevice.toUtf8() + ' ' + other[0] + ' ' + other[1] + '\n');
    file.close();
    // The phrase matches both accepted and failed password lines in the server log. The earlier
    // connections already left some, so the count is compared before and after instead of with
    // zero.
    const int passwordLinesBefore = FSshd->ServerLog().count(QLatin1String("password for"));
    // Leaves just the messages of the refused connection for the exact comparison below.
    FMessages.clear();
    const core::TScopedProgramFolder programFolder(FLocal.path());
    core::TVelmoraLogging logging;
    // This registers the address of a local object, so it is set back to null right after the one
    // call whose log output is wanted, well before the object ends.
    core::SetLogging(&logging);
    logging.StartLog(logging.Log(), QStringLiteral("Velmora"));
    EXPECT_FALSE(FClient->Connect());
    core::SetLogging(nullptr);
    EXPECT_FALSE(FClient->GetConnected());
    EXPECT_THAT(FMessages, ::testing::ElementsAre(
                               QStringLiteral("SSH: host key of 192.168.10.50 changed; connection refused")));
    EXPECT_EQ(FSshd->ServerLog().count(QLatin1String("password for")), passwordLinesBefore);

    // The general log names the device and both keys by the fingerprints OpenSSH's tool gives.
    const auto fingerprintOf = [&](const QByteArray& APublicKeyLine) {
        const QString file = FLocal.filePath(QStringLiteral("fingerprinted.pub"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(APublicKeyLine + '\n');
        out.close();
        QProcess tool;
        tool.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                                  QStringLiteral("-f"), file});
        // Non-fatal checks are used in here because the fatal ones return without a value, which a
        // lambda returning a string does not allow.
        EXPECT_TRUE(tool.waitForFinished(30000));
        return QString::fromLatin1(tool.readAllStandardOutput().split(' ').value(1));
    };
    const QString offered = fingerprintOf(FSshd->HostPublicKey().trimmed());
    const QString onFile = fingerprintOf(other[0] + ' ' + other[1]);
    // Stops the test if the tool gave no fingerprint, since the log text below would then be built
    // from empty strings.
    ASSERT_TRUE(offered.startsWith(QLatin1String("SHA256:")) && onFile.startsWith(QLatin1String("SHA256:")));
    const QString log = QString::fromUtf8(SshTestReadFile(logging.Log().FileName()));
    EXPECT_TRUE(log.contains(QStringLiteral("The host key of the network device 192.168.10.50 has changed: it offers %1, "
                                            "the key on file is %2.")
                                 .arg(offered, onFile)))
        << log.toStdString();
}

// Sends random bytes both ways, so any change to zero bytes, line ends or length would show up in
// the comparisons.
TEST_F(TKVRTSshClientOnSshd, OneMebibyteGoesUpAndComesBackByteIdentical)
{
    QByteArray data(1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(76);
    for (char& byte : data)
        byte = static_cast<char>(generator.bounded(256));
    const QString local = FLocal.filePath(QStringLiteral("up.bin"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();

    // The callback overwrites these on each call, so after the upload they hold the last report,
    // where done and total must both equal 1048576.
    std::int64_t lastDone = 0;
    std::int64_t lastTotal = 0;
    int progressCalls = 0;
    ASSERT_TRUE(FClient->Connect());
    // The space and the apostrophe check that the remote name survives quoting in both directions.
    const QString remote = QStringLiteral("/tmp/up load's.bin");
    EXPECT_TRUE(FClient->UploadFileSFTP(remote, local, nullptr, [&](std::int64_t ADone, std::int64_t ATotal) {
        ++progressCalls;
        lastDone = ADone;
        lastTotal = ATotal;
    }));
    EXPECT_EQ(SshTestReadFile(FSshd->HostPath(remote)), data);
    // More than one call means that progress is reported on the way and not just once at the end.
    EXPECT_GT(progressCalls, 1);
    EXPECT_EQ(lastDone, data.size());
    EXPECT_EQ(lastTotal, data.size());

    // Downloads to a second name, so the comparison cannot be met by the file that was uploaded.
    const QString back = FLocal.filePath(QStringLiteral("down.bin"));
    EXPECT_TRUE(FClient->DownloadFileSFTP(remote, back));
    EXPECT_EQ(SshTestReadFile(back), data);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
}

// Each of the four transfers returns false and leaves one message, with the remote path before the
// local one for both directions. Failed downloads must not leave a local file behind, not even an
// empty one.
TEST_F(TKVRTSshClientOnSshd, CancelledOrMissingTransfersFailWithTheirMessage)
{
    ASSERT_TRUE(FSshd->WriteDeviceFile(QStringLiteral("/tmp/present.bin"), QByteArray(300000, 'p')));
    const QString local = FLocal.filePath(QStringLiteral("local.bin"));
    const QString missingLocal = FLocal.filePath(QStringLiteral("missing.bin"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300000, 'l'));
    file.close();
    ASSERT_TRUE(FClient->Connect());

    // Set before the transfers start, so this covers a cancel that is already pending, not one
    // that arrives halfway.
    const platform::ssh::TSshCancelFlag cancel{true};
    const QString got = FLocal.filePath(QStringLiteral("got.bin"));
    EXPECT_FALSE(FClient->DownloadFileSFTP(QStringLiteral("/tmp/present.bin"), got, &cancel));
    EXPECT_FALSE(QFile::exists(got));
    EXPECT_FALSE(FClient->UploadFileSFTP(QStringLiteral("/tmp/cancelled.bin"), local, &cancel));
    EXPECT_FALSE(FClient->DownloadFileSFTP(QStringLiteral("/tmp/missing.bin"), got));
    EXPECT_FALSE(QFile::exists(got));
    EXPECT_FALSE(FClient->UploadFileSFTP(QStringLiteral("/tmp/never.bin"), missingLocal));
    // A missing local file must be noticed before anything is created on the device.
    EXPECT_FALSE(QFile::exists(FSshd->HostPath(QStringLiteral("/tmp/never.bin"))));
    EXPECT_THAT(FMessages, ::testing::ElementsAre(
                               QStringLiteral("SSH: scp_download_file failed /tmp/present.bin %1").arg(got),
                               QStringLiteral("SSH: scp_upload_file failed /tmp/cancelled.bin %1").arg(local),
                               QStringLiteral("SSH: scp_download_file failed /tmp/missing.bin %1").arg(got),
                               QStringLiteral("SSH: scp_upload_file failed /tmp/never.bin %1").arg(missingLocal)));
    // The session survives the aborted transfers.
    EXPECT_EQ(Reply(QStringLiteral("echo Marokin")), QStringLiteral("Marokin"));
}

// Existence is checked by kind: a file is not a directory, a directory is not a file, and a
// missing path is neither. The results are also checked on the host's side of the private root,
// not just through the client.
TEST_F(TKVRTSshClientOnSshd, RemoteFilesAndFoldersAreTestedCreatedAndRemoved)
{
    const QString file = QStringLiteral("/opt/work/it's a file.txt");
    const QString folder = QStringLiteral("/opt/work/sub dir");
    ASSERT_TRUE(FSshd->WriteDeviceFile(file, "content"));
    ASSERT_TRUE(FSshd->WriteDeviceFile(folder + QStringLiteral("/deeper/inner.txt"), "inner"));
    ASSERT_TRUE(FClient->Connect());

    EXPECT_TRUE(FClient->FileExistsSFTP(file));
    EXPECT_FALSE(FClient->DirectoryExistsSFTP(file));
    EXPECT_TRUE(FClient->DirectoryExistsSFTP(folder));
    EXPECT_FALSE(FClient->FileExistsSFTP(folder));
    EXPECT_FALSE(FClient->FileExistsSFTP(QStringLiteral("/opt/work/none")));

    EXPECT_TRUE(FClient->DeleteFileSFTP(file));
    EXPECT_FALSE(QFile::exists(FSshd->HostPath(file)));
    // The folder still holds deeper/inner.txt, so this has to delete recursively.
    EXPECT_TRUE(FClient->DeleteDirectorySFTP(folder));
    EXPECT_FALSE(QFile::exists(FSshd->HostPath(folder)));

    // Its parent /opt/work/new does not exist yet either, so missing levels must be created along
    // the way.
    EXPECT_TRUE(FClient->CreateDirectorySFTP(QStringLiteral("/opt/work/new/deep")));
    EXPECT_TRUE(QFileInfo(FSshd->HostPath(QStringLiteral("/opt/work/new/deep"))).isDir());

    // A path is a path, never a second command.
    for (const QString& path : {QStringLiteral("/opt/work/y; touch /opt/work/injected"),
                                QStringLiteral("/opt/work/x'; touch /opt/work/injected; '"),
                                QStringLiteral("/opt/work/$(touch /opt/work/injected)")}) {
        SCOPED_TRACE(path.toStdString());
        // The paths try a bare separator, a quote that ends the quoting early, and a command
        // substitution. Their slashes also make them several levels deep: the first is a folder
        // "y; touch " with opt/work/injected below it, which is different from the
        // /opt/work/injected checked at the end.
        EXPECT_TRUE(FClient->CreateDirectorySFTP(path));
        EXPECT_TRUE(QFileInfo(FSshd->HostPath(path)).isDir());
        EXPECT_TRUE(FClient->DirectoryExistsSFTP(path));
        EXPECT_TRUE(FClient->DeleteDirectorySFTP(path));
        EXPECT_FALSE(QFile::exists(FSshd->HostPath(QStringLiteral("/opt/work/injected"))));
    }
}

// The remote path names the target folder itself: a.txt ends up in /mnt/up/tree, not in a second
// tree folder below it. A local folder that does not exist makes the upload return false.
TEST_F(TKVRTSshClientOnSshd, FolderUploadCopiesTheContent)
{
    QDir(FLocal.path()).mkpath(QStringLiteral("tree/sub"));
    for (const auto& [name, content] : {std::pair{"tree/a.txt", "a"}, std::pair{"tree/sub/b.txt", "bb"}}) {
        QFile file(FLocal.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ASSERT_TRUE(FClient->Connect());
    EXPECT_TRUE(FClient->UploadDirectorySFTP(QStringLiteral("/mnt/up/tree"), FLocal.filePath(QStringLiteral("tree"))));
    EXPECT_EQ(SshTestReadFile(FSshd->HostPath(QStringLiteral("/mnt/up/tree/a.txt"))), "a");
    EXPECT_EQ(SshTestReadFile(FSshd->HostPath(QStringLiteral("/mnt/up/tree/sub/b.txt"))), "bb");
    EXPECT_FALSE(FClient->UploadDirectorySFTP(QStringLiteral("/mnt/up/none"), FLocal.filePath(QStringLiteral("none"))));
}

TEST_F(TKVRTSshClientOnSshd, DroppedSessionReadsNotConnectedAndTheNextCommandReconnects)
{
    ASSERT_TRUE(FClient->Connect());
    ASSERT_TRUE(FClient->GetConnected());
    FSshd->KillSessions();
    // The loss is noticed without sending a command first.
    EXPECT_FALSE(FClient->GetConnected());
    // Reply dials again by itself here, because the session was dropped and not marked unanswered.
    EXPECT_EQ(Reply(QStringLiteral("echo Marokin")), QStringLiteral("Marokin"));
    EXPECT_TRUE(FClient->GetConnected());
    EXPECT_TRUE(FClient->CheckConnection());
}

TEST_F(TKVRTSshClientOnSshd, CommandsOfAllDevicesRunOneAfterTheOther)
{
    // Two clients on two threads: the process-wide lock lets one command run at a time, so the
    // device sees the second start only after the first ended.
    auto other = NewClient(FSshd->Password());
    // Both sessions are opened beforehand, so that neither log-in falls into the stretch being
    // timed.
    ASSERT_TRUE(FClient->Connect());
    ASSERT_TRUE(other->Connect());
    // Prints the start and end time around a 0.4 second pause, long enough for two commands
    // running side by side to overlap visibly.
    const QString command = QStringLiteral("date +%s.%N; sleep 0.4; date +%s.%N");
    QString first;
    QString second;
    // The results of both calls are not looked at; a failed command shows up below as a reply that
    // does not have two lines.
    std::thread worker([&] { other->SendCommandSSH(command, second, 10000, 5000); });
    FClient->SendCommandSSH(command, first, 10000, 5000);
    worker.join();
    // The reply has CR LF between the two stamps and no final line end, so it splits into exactly
    // two parts.
    const QStringList a = first.split(QStringLiteral("\r\n"));
    const QStringList b = second.split(QStringLiteral("\r\n"));
    ASSERT_EQ(a.size(), 2) << first.toStdString();
    ASSERT_EQ(b.size(), 2) << second.toStdString();
    // Either thread may get the lock first, so the replies are put in order by their start time
    // before comparing.
    const bool aFirst = a[0].toDouble() < b[0].toDouble();
    const QStringList& earlier = aFirst ? a : b;
    const QStringList& later = aFirst ? b : a;
    EXPECT_LE(earlier[1].toDouble(), later[0].toDouble()) << first.toStdString() << " / " << second.toStdString();
}

// The zone is cut from the percent sign on: a closing bracket stays, as in "[fe80::1%2]" to
// "[fe80::1]", and "%4" is kept whole because no address stands before the sign.
TEST_F(TKVRTSshClientOnSshd, AddressLosesItsZoneAndOnlyANewAddressClosesTheSession)
{
    const struct {
        const char* Set;
        const char* Stored;
    } cases[] = {
        {"fe80::1%eth0", "fe80::1"},
        {"[fe80::1%2]", "[fe80::1]"},
        {"%4", "%4"},
        {"10.0.0.5", "10.0.0.5"},
    };
    // A separate client that does not connect, so the odd addresses do not disturb FClient's
    // session.
    TKVRTSshClient client;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Set);
        client.SetIPAddress(QString::fromLatin1(item.Set));
        EXPECT_EQ(client.IPAddress(), QString::fromLatin1(item.Stored));
    }

    ASSERT_TRUE(FClient->Connect());
    // The number of server processes would reveal a hidden reconnect, which GetConnected alone
    // would not show.
    const int sessions = FSshd->SessionProcessCount();
    FClient->SetIPAddress(SshTestDevice);
    EXPECT_TRUE(FClient->GetConnected());
    EXPECT_EQ(FSshd->SessionProcessCount(), sessions);
    FClient->SetIPAddress(QStringLiteral("192.168.10.51"));
    EXPECT_FALSE(FClient->GetConnected());
}

// Both calls fail without a message, in contrast to a failed log-in, which does report one.
TEST_F(TKVRTSshClientOnSshd, AnAddressOutsideTheStationIsNeverDialled)
{
    FClient->SetIPAddress(QStringLiteral("192.168.77.1"));
    EXPECT_FALSE(FClient->Connect());
    QString reply;
    EXPECT_FALSE(FClient->SendCommandSSH(QStringLiteral("echo Marokin"), reply, 1000, 5000));
    EXPECT_TRUE(FMessages.isEmpty());
}

// A forced reboot gives no reply to judge by, so losing the session counts as success. The fake's
// call list confirms that exactly "/sbin/reboot -f" was run.
TEST_F(TKVRTSshClientOnSshd, ForcedRebootIsTrueWhenTheDeviceDropsTheSession)
{
    ASSERT_TRUE(FSshd->InstallFake(QStringLiteral("reboot"), QStringLiteral("/sbin/reboot")));
    FSshd->ClearFakeCalls(QStringLiteral("reboot"));
    ASSERT_TRUE(FClient->Connect());
    EXPECT_TRUE(FClient->Reboot(true));
    EXPECT_THAT(FSshd->FakeCalls(QStringLiteral("reboot")),
                ::testing::ElementsAre(QStringList{QStringLiteral("/sbin/reboot"), QStringLiteral("-f")}));
    EXPECT_FALSE(FClient->GetConnected());
}

// The fake gives the same reply to both requests, so each row checks that one request's
// confirmation is not accepted for the other. The whole text has to match: "OK:rebooting device
// now" is refused.
TEST_F(TKVRTSshClientOnSshd, CleanRebootAndShutdownNeedTheExactReply)
{
    const QString script = QStringLiteral("/opt/marokin/scripts/platform_control.sh");
    ASSERT_TRUE(FSshd->InstallFake(QStringLiteral("platform_control.sh"), script));
    ASSERT_TRUE(FClient->Connect());
    const struct {
        const char* Reply;
        bool Reboot;
        bool Shutdown;
    } cases[] = {
        {"OK:rebooting device\n", true, false},
        {"OK:shutting down device\n", false, true},
        {"OK:rebooting device now\n", false, false},
        {"ERR:busy\n", false, false},
        {"", false, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Reply);
        ASSERT_TRUE(FSshd->SetFakeReply(QStringLiteral("platform_control.sh"), item.Reply));
        // Cleared in each round, so the list checked below holds just this round's reboot and
        // shutdown calls, in that order.
        FSshd->ClearFakeCalls(QStringLiteral("platform_control.sh"));
        EXPECT_EQ(FClient->Reboot(false), item.Reboot);
        EXPECT_EQ(FClient->Shutdown(), item.Shutdown);
        EXPECT_THAT(FSshd->FakeCalls(QStringLiteral("platform_control.sh")),
                    ::testing::ElementsAre(QStringList{script, QStringLiteral("reboot"), QStringLiteral("cleanly")},
                                           QStringList{script, QStringLiteral("shutdown"), QStringLiteral("cleanly")}));
    }
}

// Checks the fixture that other tests rely on: the recorded arguments must match what was sent,
// including an empty one, spaces, quotes, a backslash, shell expansions and a line feed.
TEST_F(TKVRTSshClientOnSshd, FakeToolsLogTheirArgvUnchanged)
{
    const QStringList arguments{QStringLiteral("plain"), QString(), QStringLiteral("two words"),
                                QStringLiteral("q\"b\\d$HOME`id`'s"), QStringLiteral("line\nbreak")};
    // Called by bare name, so the full path expected as the first recorded argument shows which
    // program the device's search path found.
    QString command = QStringLiteral("platform_control.sh");
    for (const QString& argument : arguments)
        command += QLatin1Char(' ') + QString::fromUtf8(platform::ssh::ShellQuote(argument.toUtf8()));
    Sshd().ClearFakeCalls(QStringLiteral("platform_control.sh"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh"), "OK:done\n"));
    EXPECT_EQ(Reply(command), QStringLiteral("OK:done"));
    EXPECT_THAT(Sshd().FakeCalls(QStringLiteral("platform_control.sh")),
                ::testing::ElementsAre(QStringList{QStringLiteral("/fakedevice/bin/platform_control.sh")} + arguments));
}

TEST_F(TKVRTSshClientOnSshd, DeviceClockUptimeAndFolders)
{
    // Unlike SendCommandSSH, the clock and uptime queries do not dial by themselves; without a
    // session they return -1 and 0.
    EXPECT_EQ(FClient->GetSysTime(), -1) << "not connected yet";
    EXPECT_EQ(FClient->GetSysUpTime(), 0);
    ASSERT_TRUE(FClient->Connect());
    // The fixture's clock is this machine's.
    EXPECT_NEAR(FClient->GetSysTime(), core::Now(), 5.0 / core::SecsPerDay);
    // The first field is the uptime in seconds. The test server runs on this machine, so both
    // sides read the same value apart from the time between the two reads.
    QFile uptime(QStringLiteral("/proc/uptime"));
    ASSERT_TRUE(uptime.open(QIODevice::ReadOnly));
    EXPECT_NEAR(FClient->GetSysUpTime(), uptime.readAll().split(' ').value(0).toDouble(), 5.0);
    EXPECT_EQ(FClient->GetCurrentDir(), QStringLiteral("/home/velmoratest"));
    EXPECT_TRUE(FClient->SetCurrentDir(QStringLiteral("/tmp")));
    // The whole text is taken as one folder name, which does not exist. If the shell split it at
    // the semicolon, the change to /tmp would succeed.
    EXPECT_FALSE(FClient->SetCurrentDir(QStringLiteral("/tmp; echo moved")));
    // With its output redirected and the process in the background, the command returns at once
    // while sleep keeps running long enough to be found.
    Reply(QStringLiteral("sleep 30 >/dev/null 2>&1 &"));
    EXPECT_TRUE(FClient->IsAppRunning(QStringLiteral("sleep")));
    EXPECT_FALSE(FClient->IsAppRunning(QStringLiteral("no-such-application")));
}

TEST_F(TKVRTSshClientOnSshd, DeviceClockReplyIsReadAsYearMonthDay)
{
    // The server can be reached without the fixture object and may serve later tests, so the
    // prepared date reply has to go. A destructor does this even when a fatal check leaves the
    // test early.
    struct TRemoveReply {
        ~TRemoveReply() { QFile::remove(Sshd().HostPath(QStringLiteral("/fakedevice/reply/date"))); }
    } removeReply;
    ASSERT_TRUE(FClient->Connect());
    // Just the year-month-day form is accepted. A day-first date, month 13, plain words and an
    // empty reply each give -1, the same value as without a session.
    const struct {
        const char* Reply;
        core::TDateTime Time;
    } cases[] = {
        {"2025-03-05 14:07:09\n", core::EncodeDateTime(2025, 3, 5, 14, 7, 9, 0)},
        {"1999-12-31 23:59:59\n", core::EncodeDateTime(1999, 12, 31, 23, 59, 59, 0)},
        {"05.03.2025 14:07:09\n", -1},
        {"2025-13-05 14:07:09\n", -1},
        {"no clock\n", -1},
        {"", -1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Reply);
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("date"), item.Reply));
        Sshd().ClearFakeCalls(QStringLiteral("date"));
        EXPECT_DOUBLE_EQ(FClient->GetSysTime(), item.Time);
        // The format arrives as a single argument in spite of the space in it.
        EXPECT_THAT(Sshd().FakeCalls(QStringLiteral("date")),
                    ::testing::ElementsAre(QStringList{QStringLiteral("/fakedevice/bin/date"),
                                                       QStringLiteral("+%Y-%m-%d %H:%M:%S")}));
    }
}

// The two routes differ at the end of the text. As a command reply the log loses its final line
// feed; fetched as a file it keeps it, so "boot\nready\n" becomes "boot\r\nready\r\n".
TEST_F(TKVRTSshClientOnSshd, SysLogComesThroughTheTemporaryFolderAndIsEmptyWhenItCannot)
{
    ASSERT_TRUE(FSshd->SetFakeReply(QStringLiteral("dmesg"), "boot\nready\n"));
    ASSERT_TRUE(FClient->Connect());
    EXPECT_EQ(FClient->ReadSysLog(), QStringLiteral("boot\r\nready"));

    FClient->SetTempDir(QStringLiteral("/tmp/"), FLocal.path() + QLatin1Char('/'));
    EXPECT_EQ(FClient->ReadSysLog(), QStringLiteral("boot\r\nready\r\n"));
    // Neither the device nor the local folder keeps the intermediate file.
    EXPECT_FALSE(QFile::exists(FSshd->HostPath(QStringLiteral("/tmp/SysLog.txt"))));
    EXPECT_FALSE(QFile::exists(FLocal.filePath(QStringLiteral("SysLog.txt"))));

    // The remote file cannot be written, so nothing arrives: an empty log, no exception.
    FClient->SetTempDir(QStringLiteral("/no/such/folder/"), FLocal.path() + QLatin1Char('/'));
    EXPECT_EQ(FClient->ReadSysLog(), QString());
}

TEST_F(TKVRTSshClientOnSshd, WithoutTheLibraryEverythingFailsQuietly)
{
    // The library state is shared by the whole process, so it has to be restored even when a check
    // ends the test early. Loading is allowed again first, because the load would fail while the
    // flag is set.
    struct TRestore {
        ~TRestore()
        {
            platform::ssh::SetSshLibraryUnavailable(false);
            LoadSshLibrary(QString::fromLatin1(SshLibraryFileName));
        }
    } restore;
    // Set before unloading, so that no later call can load the library again; the failed load
    // below confirms it.
    platform::ssh::SetSshLibraryUnavailable(true);
    UnloadSshLibrary();
    EXPECT_FALSE(LoadSshLibrary(QString::fromLatin1(SshLibraryFileName)));
    EXPECT_FALSE(SshLibraryUsable());

    EXPECT_FALSE(FClient->Connect());
    EXPECT_FALSE(FClient->GetConnected());
    EXPECT_EQ(FClient->GetSysTime(), -1);
    EXPECT_EQ(FClient->ReadSysLog(), QString());
    QString reply;
    EXPECT_FALSE(FClient->SendCommandSSH(QStringLiteral("echo Marokin"), reply, 1000, 5000));
    EXPECT_FALSE(FClient->DownloadFileSFTP(QStringLiteral("/tmp/x"), FLocal.filePath(QStringLiteral("x"))));
    // A missing library leaves no message either; callers see just the false, -1 or empty results.
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace velmora::network::networktests
