// The SSH library seam: a session is dialled only to the loopback endpoint the station table maps a
// device address to, and paths reach the shell as one quoted word (checked with /bin/sh itself).
#include "platform/network/NetworkDeviceProbe.h"
#include "platform/ssh/SshLibrary.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmora::platform::ssh {
namespace {

struct TSshSeamStationEntry {
    explicit TSshSeamStationEntry(const QString& AAddress, std::uint16_t APort) : Address(AAddress)
    {
        network::TSimulatedDeviceEndpoint endpoint;
        endpoint.Host = QHostAddress(QHostAddress::LocalHost);
        endpoint.SshPort = APort;
        Added = network::StationNetworkDeviceProbe().AddSimulatedDevice(AAddress, endpoint);
    }
    ~TSshSeamStationEntry() { network::StationNetworkDeviceProbe().RemoveSimulatedDevice(Address); }
    QString Address;
    bool Added = false;
};

TEST(SshLibrarySeam, DialsOnlyTheStationsLoopbackEndpoint)
{
    TSshLibrary* library = OpenSshLibrary(QStringLiteral("didARIZAZA.dll"));
    ASSERT_NE(library, nullptr);
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QByteArray port = QByteArray::number(listener.serverPort());

    // Neither a device address the station does not serve nor a bare loopback address is dialled.
    for (const QByteArray& host : {QByteArray("root@192.168.10.60"), QByteArray("root@127.0.0.1"),
                                  QByteArray("root@127.0.0.1:") + port, QByteArray("root@localhost")}) {
        SCOPED_TRACE(host.constData());
        EXPECT_EQ(library->ssh_connection(host, listener.serverPort(), 1), nullptr);
        EXPECT_FALSE(listener.waitForNewConnection(50));
    }

    // The mapped device is dialled at its endpoint (which speaks no SSH here, so no session).
    const TSshSeamStationEntry entry(QStringLiteral("192.168.10.60"), listener.serverPort());
    ASSERT_TRUE(entry.Added);
    EXPECT_EQ(library->ssh_connection("root@192.168.10.60", 22, 1), nullptr);
    EXPECT_TRUE(listener.waitForNewConnection(1000));
}

TEST(SshLibrarySeam, ShellQuoteGivesTheShellOneWord)
{
    const QByteArray cases[] = {"", "plain", "two words", "it's", "''", "a'b'c", "$(touch x); `id` \"$HOME\" \\ *",
                                "-rf", "line\nbreak"};
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.constData());
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8("printf '%s|' " + ShellQuote(text))});
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(shell.readAllStandardOutput(), text + '|');
    }
}

TEST(SshLibrarySeam, TestSwitchHidesTheLibrary)
{
    SetSshLibraryUnavailable(true);
    EXPECT_EQ(OpenSshLibrary(QStringLiteral("didARIZAZA.dll")), nullptr);
    SetSshLibraryUnavailable(false);
    EXPECT_NE(OpenSshLibrary(QStringLiteral("didARIZAZA.dll")), nullptr);
}

} // namespace
} // namespace velmora::platform::ssh
