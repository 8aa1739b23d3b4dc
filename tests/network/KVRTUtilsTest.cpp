// The small services under the network-device layer: echo addresses, the hash of files and
// folders, the build-hash file, polling, the device log and the version triple.
#include "network/IcmpEcho.h"
#include "network/KVRTLog.h"
#include "network/KVRTUtils.h"
#include "network/NetworkExceptions.h"
#include "network/VersionInfo.h"

#include "core/runtime/Clock.h"
#include "platform/network/IcmpEcho.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velmora::network {
namespace {

class CountingIcmpSender final : public platform::network::TIcmpSender {
public:
    platform::network::TIcmpEchoReply Send(const QHostAddress& ALoopbackHost, std::uint16_t, std::uint32_t) override
    {
        Hosts.push_back(ALoopbackHost);
        platform::network::TIcmpEchoReply reply;
        reply.Status = platform::network::IcmpStatusSuccess;
        return reply;
    }
    std::vector<QHostAddress> Hosts;
};

void WriteBytes(const QString& AFileName, const QByteArray& ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

TEST(MurmurHash2, GivesSmHashersVerificationValue)
{
    // SMHasher's check: hash the keys {}, {0}, {0,1}, ... {0..254} with seed 256 - length, then the
    // 1024 bytes of those hashes (little-endian) with seed 0.
    std::array<char, 256> key{};
    QByteArray hashes;
    for (int i = 0; i < 256; ++i) {
        key[static_cast<std::size_t>(i)] = static_cast<char>(i);
        const std::uint32_t h = MurmurHash2(QByteArrayView(key.data(), i), static_cast<std::uint32_t>(256 - i));
        for (int b = 0; b < 4; ++b)
            hashes.append(static_cast<char>(h >> (8 * b)));
    }
    EXPECT_EQ(MurmurHash2(hashes, 0), 0x27864C1Eu);
}

TEST(KVRTUtils, FolderHashIsTheExclusiveOrOfItsFilesAndSubFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteBytes(dir.filePath(QStringLiteral("a.bin")), "alpha");
    QDir(dir.path()).mkpath(QStringLiteral("sub/deeper"));
    WriteBytes(dir.filePath(QStringLiteral("sub/deeper/b.bin")), "bravo");
    const std::uint32_t a = MurmurHash2("alpha", TKVRTUtils::FileHashSeed);
    const std::uint32_t b = MurmurHash2("bravo", TKVRTUtils::FileHashSeed);
    EXPECT_EQ(TKVRTUtils::CalcFileHash(dir.filePath(QStringLiteral("a.bin"))), a);
    EXPECT_EQ(TKVRTUtils::CalcDirHash(dir.path()), a ^ b);

    // A second identical file anywhere in the tree cancels the first.
    WriteBytes(dir.filePath(QStringLiteral("sub/a-copy.bin")), "alpha");
    EXPECT_EQ(TKVRTUtils::CalcDirHash(dir.path()), b);
    EXPECT_THROW(TKVRTUtils::CalcFileHash(dir.filePath(QStringLiteral("missing"))), core::EStreamError);
}

TEST(KVRTUtils, PingSendsOnlyToLoopbackAndStationDevices)
{
    CountingIcmpSender sender;
    const platform::network::TScopedIcmpSender scoped(sender);
    EXPECT_FALSE(TKVRTUtils::Ping(QStringLiteral("192.168.10.1")));
    EXPECT_FALSE(TKVRTUtils::Ping(QStringLiteral("not an address")));
    EXPECT_FALSE(TKVRTUtils::Ping(QStringLiteral("fe80::1%eth0")));
    EXPECT_TRUE(sender.Hosts.empty());
    EXPECT_TRUE(TKVRTUtils::Ping(QStringLiteral("127.0.0.1")));
    ASSERT_EQ(sender.Hosts.size(), 1u);
}

TEST(IcmpEcho, SetAddressTakesIPv6WithNumericZonesAndDottedIPv4)
{
    TIcmpEcho echo;
    echo.SetAddress(QStringLiteral("[fe80::1%4]"));
    EXPECT_TRUE(echo.UseIPv6());
    EXPECT_EQ(echo.Address(), QStringLiteral("fe80::1"));
    EXPECT_EQ(echo.ScopeId(), 4u);

    echo.SetAddress(QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(echo.UseIPv6());
    EXPECT_EQ(echo.Address(), QStringLiteral("10.0.0.5"));

    for (const char* bad : {"fe80::1%eth0", "10.0.0.256", "10.0.0", "host"}) {
        SCOPED_TRACE(bad);
        try {
            echo.SetAddress(QString::fromLatin1(bad));
            ADD_FAILURE() << "no exception";
        } catch (const EArgumentException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid IPv4 address."));
        }
    }
}

TEST(IcmpEcho, AFailedEchoRaisesItsIpStatus)
{
    TIcmpEcho echo(QStringLiteral("192.168.10.1"), 100, 32);
    try {
        echo.Ping();
        ADD_FAILURE() << "no exception";
    } catch (const EIcmpException& e) {
        EXPECT_EQ(e.ErrCode(), 11010u);
        EXPECT_EQ(e.Message(), QStringLiteral("The request timed out."));
    }
    EXPECT_EQ(EIcmpException(11050).Message(),
              QStringLiteral("A general failure. This error can be returned for some malformed ICMP packets."));
}

TEST(KVRTUtils, AddressFormsAndBuildHashFile)
{
    EXPECT_EQ(TKVRTUtils::ToHostAddress(QStringLiteral("10.0.0.5:4840")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TKVRTUtils::ToHostAddress(QStringLiteral("10.0.0.5")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TKVRTUtils::ToClientAddress(QStringLiteral("10.0.0.5:4840")), QStringLiteral("opc.tcp://10.0.0.5:4840"));

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("build.ini"));
    EXPECT_EQ(TKVRTUtils::ReadHashBuildCode(ini), 2147483647);
    TKVRTUtils::WriteHashBuildCode(ini, -42);
    EXPECT_EQ(TKVRTUtils::ReadHashBuildCode(ini), -42);
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), QByteArray("[Build]\nBuildHashCode=-42"));
}

TEST(KVRTUtils, WaitForPollsEvery50MsUntilTrueOrTimeOut)
{
    const auto clock = std::make_shared<core::TFakeClock>();
    const core::TScopedClock scoped(clock);
    int calls = 0;
    EXPECT_TRUE(TKVRTUtils::WaitFor([&] { return ++calls == 3; }, 1000));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(clock->Slept(), 100);

    calls = 0;
    EXPECT_FALSE(TKVRTUtils::WaitFor([&] { ++calls; return false; }, 200));
    EXPECT_EQ(calls, 5); // at 0, 50, 100, 150 and 200 ms
}

TEST(KVRTUtils, FolderHelpers)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(source + QStringLiteral("/inner"));
    WriteBytes(source + QStringLiteral("/one.txt"), "1");
    WriteBytes(source + QStringLiteral("/.hidden"), "h");
    WriteBytes(source + QStringLiteral("/inner/two.txt"), "2");
    EXPECT_EQ(TKVRTUtils::CountFilesInFolder(source), 2);

    const QString copy = dir.filePath(QStringLiteral("copy"));
    TKVRTUtils::CopyFiles(source, copy);
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/inner/two.txt")));
    EXPECT_EQ(TKVRTUtils::CalcDirHash(copy), TKVRTUtils::CalcDirHash(source));

    TKVRTUtils::DeleteFilesInFolder(copy);
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral("/one.txt")));
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/.hidden")));
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/inner/two.txt")));
    TKVRTUtils::DeleteFolder(copy);
    EXPECT_FALSE(QDir(copy).exists());
}

TEST(KVRTLog, DebugMessagesAreOneLineAndAMissingFileIsQuiet)
{
    QTemporaryDir dir;
    TKVRTLog log(dir.filePath(QStringLiteral("rt.log")));
    log.WriteDebugMsg(QStringLiteral("TKVRTLinux"), QStringLiteral("first\r\nsecond"));
    log.Write(QStringLiteral("tail"));
    const QByteArray content = log.ReadAllFile();
    EXPECT_TRUE(content.startsWith('[')) << content.constData();
    EXPECT_TRUE(content.endsWith("] TKVRTLinux: firstsecond\r\ntail")) << content.constData();
    EXPECT_EQ(content.count('\n'), 1);
    log.Write(QStringLiteral("!"));
    EXPECT_TRUE(log.ReadAllFile().endsWith("tail!"));

    TKVRTLog nowhere(dir.filePath(QStringLiteral("no/such/folder/rt.log")));
    nowhere.Writeln(QStringLiteral("lost"));
    EXPECT_TRUE(nowhere.ReadAllFile().isEmpty());
}

TEST(VersionInfo, OrderAndCompatibility)
{
    EXPECT_TRUE(TVersionInfo(1, 2, 4).IsNewerThan(1, 2, 3));
    EXPECT_FALSE(TVersionInfo(1, 2, 3).IsNewerThan(1, 2, 3));
    EXPECT_FALSE(TVersionInfo(1, 2, 9).IsNewerThan(1, 3, 0));
    EXPECT_TRUE(TVersionInfo(2, 0, 0).IsNewerThan(TVersionInfo(1, 9, 9)));
    EXPECT_TRUE(TVersionInfo(2, 4, 0).IsCompatible(TVersionInfo(2, 5, 0)));
    EXPECT_FALSE(TVersionInfo(2, 4, 0).IsCompatible(TVersionInfo(2, 3, 0)));
    EXPECT_FALSE(TVersionInfo(2, 4, 0).IsCompatible(TVersionInfo(3, 0, 0)));
    EXPECT_EQ(TVersionInfo(2024, 1, 0).ToString(), QStringLiteral("2024.1.0"));
}

} // namespace
} // namespace velmora::network
