// The simulated network device's shell: quoting, lists and "$?" judged against the host's /bin/sh
// for lines that touch no files, then redirections, the file tools over the virtual file system,
// added commands and unknown ones.
#include "platform/station/network/StationShell.h"

#include "platform/station/network/StationDeviceInfo.h"

#include "support/QtPrinters.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace velmora::platform::station::network {
namespace {

TEST(StationShellLists, QuotesListsAndStatusAsTheHostShell)
{
    if (!QFileInfo::exists(QStringLiteral("/bin/sh")))
        GTEST_SKIP() << "no /bin/sh";
    const char* lines[] = {
        "echo one two",
        "echo 'a  b' \"c  d\" e\\ f",
        "echo \"it's\" 'say \"hi\"' \"\\$x \\\" \\\\\"",
        "false; echo $?",
        "true && echo yes || echo no",
        "false && echo yes || echo no",
        "false || false && echo never; echo $?",
        "false; echo \"status $?\" '$?'",
        "echo -n first; echo second",
        "true & echo after",
        "false",
        "",
        "echo a;echo b&&echo c",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        QProcess host;
        host.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(line)});
        ASSERT_TRUE(host.waitForFinished(10000));
        TStationFileSystem files;
        TStationShell shell(files);
        const TShellOutput output = shell.Run(QString::fromUtf8(line));
        EXPECT_EQ(output.Out, host.readAllStandardOutput());
        EXPECT_EQ(output.Status, host.exitCode());
    }
}

TEST(StationShellFiles, RedirectionsAndFileTools)
{
    TStationFileSystem files;
    TStationShell shell(files);
    files.Put(QStringLiteral("/opt/a/one.json"), "{}");
    files.Put(QStringLiteral("/opt/a/two.txt"), "text");

    EXPECT_EQ(shell.Run(QStringLiteral("ls /opt/a")).Out, QByteArray("one.json\ntwo.txt\n"));
    EXPECT_EQ(shell.Run(QStringLiteral("echo hi > /tmp/x")).Status, 2); // no /tmp yet
    EXPECT_EQ(shell.Run(QStringLiteral("mkdir -p /tmp && echo hi > /tmp/x && echo more >> /tmp/x")).Status, 0);
    EXPECT_EQ(shell.Run(QStringLiteral("cat /tmp/x")).Out, QByteArray("hi\nmore\n"));
    EXPECT_EQ(shell.Run(QStringLiteral("cat < /tmp/x")).Out, QByteArray("hi\nmore\n"));
    const TShellOutput missing = shell.Run(QStringLiteral("cat /nope 2> /tmp/err; echo $?"));
    EXPECT_EQ(missing.Out, QByteArray("1\n"));
    EXPECT_TRUE(missing.Err.isEmpty());
    EXPECT_TRUE(shell.Run(QStringLiteral("cat /tmp/err")).Out.contains("No such file"));
    EXPECT_EQ(shell.Run(QStringLiteral("cp /opt/a/two.txt /tmp && mv /tmp/two.txt '/tmp/it'\\''s'")).Status, 0);
    EXPECT_EQ(shell.Run(QStringLiteral("cat \"/tmp/it's\"")).Out, QByteArray("text"));
    EXPECT_EQ(shell.Run(QStringLiteral("test -f /opt/a/one.json && [ -d /opt/a ] && ! true")).Status, 127);
    EXPECT_EQ(shell.Run(QStringLiteral("test -f /opt/a && echo file || echo folder")).Out, QByteArray("folder\n"));
    EXPECT_EQ(shell.Run(QStringLiteral("rm /opt/a")).Status, 1);
    EXPECT_EQ(shell.Run(QStringLiteral("rm -rf /opt/a; rm -f /opt/none; ls /opt")).Out, QByteArray());
    EXPECT_FALSE(files.IsFile(QStringLiteral("/opt/a/one.json")));
    // Paths never leave the device's root.
    EXPECT_EQ(TStationFileSystem::NormalPath(QStringLiteral("/../../etc/./x/..//passwd")), QStringLiteral("/etc/passwd"));
}

TEST(StationShellCommands, AddedUnknownAndRecorded)
{
    TStationFileSystem files;
    TStationShell shell(files);
    QList<QStringList> calls;
    shell.AddCommand(QStringLiteral("deviceinfo"), [&calls](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        calls.append(AArgs);
        AOutput.Out += "1.2.3\n";
        return 0;
    });
    shell.AddCommand(QStringLiteral("/sbin/reboot"), [](const QStringList&, const QByteArray&, TShellOutput&) { return 0; });
    files.Put(QStringLiteral("/opt/marokin/software/tools/deviceinfo"), {});

    EXPECT_EQ(shell.Run(QStringLiteral("/opt/marokin/software/tools/deviceinfo -p 'module 2' -g version")).Out, QByteArray("1.2.3\n"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{QStringLiteral("/opt/marokin/software/tools/deviceinfo"), QStringLiteral("-p"),
                                     QStringLiteral("module 2"), QStringLiteral("-g"), QStringLiteral("version")}));
    EXPECT_EQ(shell.Run(QStringLiteral("/sbin/reboot -f")).Status, 0);
    // A tool path the device does not hold is not the tool.
    const TShellOutput absent = shell.Run(QStringLiteral("/app/tools/deviceinfo -g version"));
    EXPECT_EQ(absent.Status, 127);
    EXPECT_EQ(absent.Err, QByteArray("sh: /app/tools/deviceinfo: not found\n"));
    const TShellOutput unknown = shell.Run(QStringLiteral("killall -9 x; echo $?"));
    EXPECT_EQ(unknown.Err, QByteArray("sh: killall: not found\n"));
    EXPECT_EQ(unknown.Out, QByteArray("127\n"));
    EXPECT_EQ(shell.Run(QStringLiteral("echo 'open")).Status, 2);
    EXPECT_EQ(shell.Run(QStringLiteral("&& echo x")).Status, 2);
    EXPECT_EQ(shell.CommandLines().size(), 6);
    EXPECT_EQ(shell.CommandLines().first(), QStringLiteral("/opt/marokin/software/tools/deviceinfo -p 'module 2' -g version"));
}

// The tool as the program's client calls it: its argument lines, the record through a device file.
TEST(StationDeviceInfoTool, KeyStorePerTargetAndRecordsThroughFiles)
{
    TStationFileSystem files;
    TStationShell shell(files);
    TStationDeviceInfo tool(files);
    tool.Install(shell);
    files.MakeDir(QStringLiteral("/tmp"), true);

    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -g version")).Out, QByteArray("1.2.0\n"));
    const TShellOutput unset = shell.Run(QStringLiteral("deviceinfo -p device -g flagsmask"));
    EXPECT_EQ(unset.Status, 1);
    EXPECT_TRUE(unset.Out.isEmpty());
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p device -s serialnumber -v \"D 1\\\"\\$x\"")).Status, 0);
    EXPECT_EQ(tool.Value(QStringLiteral("device"), QStringLiteral("serialnumber")), QByteArray("D 1\"$x"));
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p device -g serialnumber")).Out, QByteArray("D 1\"$x"));
    // Targets keep their own keys.
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p 1 -g serialnumber")).Status, 1);

    tool.SetValue(QStringLiteral("2"), QStringLiteral("calibration"), QByteArray("\x01\x00\x80", 3));
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p 2 -g calibration -v /tmp/calibration2.bin")).Status, 0);
    QByteArray read;
    ASSERT_TRUE(files.Read(QStringLiteral("/tmp/calibration2.bin"), read));
    EXPECT_EQ(read, QByteArray("\x01\x00\x80", 3));
    files.Put(QStringLiteral("/tmp/calibration3.bin"), "new");
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p 3 -s calibration -v /tmp/calibration3.bin")).Status, 0);
    EXPECT_EQ(tool.Value(QStringLiteral("3"), QStringLiteral("calibration")), QByteArray("new"));
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p 4 -g calibration -v /tmp/calibration4.bin")).Status, 1);
    EXPECT_EQ(shell.Run(QStringLiteral("deviceinfo -p 4 -x")).Status, 2);
}

} // namespace
} // namespace velmora::platform::station::network
