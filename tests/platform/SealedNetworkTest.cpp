// The test run's network seal: when scripts/test runs the suite inside a namespace of its own, that
// namespace has the loopback interface and nothing else, and no route leads anywhere. The test only
// reads the kernel's tables; it sends nothing.
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

bool RunIsSealed()
{
    return qEnvironmentVariable("VELMORA_NETWORK_SEALED") == QLatin1String("1");
}

QStringList ProcLines(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines.append(QString::fromLatin1(line));
    return lines;
}

TEST(SealedNetwork, OnlyLoopbackAndNoRoute)
{
    if (!RunIsSealed())
        GTEST_SKIP() << "the run is not sealed off the network (VELMORA_NETWORK_SEALED is not 1)";

    // /proc/net/dev belongs to the reader's namespace (/sys/class/net is that of whoever mounted it):
    // two header lines, then one line an interface.
    const QStringList devices = ProcLines(QStringLiteral("/proc/net/dev"));
    ASSERT_GE(devices.size(), 2) << "/proc/net/dev cannot be read";
    QStringList interfaces;
    for (const QString& line : devices.mid(2))
        interfaces.append(line.section(QLatin1Char(':'), 0, 0).trimmed());
    EXPECT_EQ(interfaces, QStringList{QStringLiteral("lo")});

    // The IPv4 main table: a header line and no route at all.
    const QStringList ipv4 = ProcLines(QStringLiteral("/proc/net/route"));
    ASSERT_FALSE(ipv4.isEmpty()) << "/proc/net/route cannot be read";
    EXPECT_EQ(ipv4.size(), 1) << ipv4.join(QLatin1Char('\n')).toStdString();

    // IPv6 lists every table, the local one included: whatever is there goes through loopback.
    for (const QString& line : ProcLines(QStringLiteral("/proc/net/ipv6_route"))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 10) << line.toStdString();
        EXPECT_EQ(fields.last(), QLatin1String("lo")) << line.toStdString();
    }
}

} // namespace
} // namespace velmora::platform
