// The desktop shell's program start: the parameter text is parted as a command line, so a quoted
// file name with blanks reaches the program as one argument without its quotes.
#include "platform/system/Shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::platform {
namespace {

TEST(ShellArguments, QuotesGroupAndAreTakenAway)
{
    const struct {
        QString Parameters;
        QStringList Arguments;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("\"/data/My report.pdf\""), {QStringLiteral("/data/My report.pdf")}},
        {QStringLiteral("/data/report.pdf"), {QStringLiteral("/data/report.pdf")}},
        {QStringLiteral("-v \"a b\" c"), {QStringLiteral("-v"), QStringLiteral("a b"), QStringLiteral("c")}},
        {QStringLiteral("\"say \"\"\"hi\"\"\"\""), {QStringLiteral("say \"hi\"")}},
    };
    for (const auto& item : cases)
        EXPECT_EQ(ShellArguments(item.Parameters), item.Arguments) << item.Parameters.toStdString();
}

TEST(ShellRunProgram, TheDesktopShellHandsAQuotedNameToTheProgramAsOneArgument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("show-args.sh"));
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"%1.tmp\" && mv \"%1.tmp\" \"%1\"\n")
                       .arg(out)
                       .toUtf8());
    }
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString report = dir.filePath(QStringLiteral("My report.pdf"));
    ASSERT_TRUE(Shell().RunProgram(script, QLatin1Char('"') + report + QLatin1Char('"')));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!QFile::exists(out) && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the program did not run";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("1|") + report);
}


// A folder goes to the desktop's opener alone: with no opener on the path the shell says it could
// not, and with one (and a program for folders named) the opener gets the folder.
TEST(ShellOpenFolder, OnlyTheDesktopsOpenerTakesAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString out = dir.filePath(QStringLiteral("opened.txt"));
    const QByteArray savedPath = qgetenv("PATH");
    struct TRestorePath {
        QByteArray Path;
        ~TRestorePath() { qputenv("PATH", Path); }
    } restore{savedPath};
    qputenv("PATH", bin.toUtf8());

    const QString folder = dir.filePath(QStringLiteral("Database"));
    EXPECT_FALSE(Shell().OpenFolder(folder)) << "no opener on the path";

    const auto writeScript = [&](const QString& AName, const QString& ABody) {
        QFile file(QDir(bin).filePath(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("#!/bin/sh\n") + ABody).toUtf8());
        file.close();
        ASSERT_TRUE(QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    writeScript(QStringLiteral("xdg-mime"), QStringLiteral("echo files.desktop\n"));
    writeScript(QStringLiteral("xdg-open"),
                QStringLiteral("printf '%s' \"$1\" > \"%1.tmp\" && /bin/mv \"%1.tmp\" \"%1\"\n").arg(out));
    ASSERT_TRUE(Shell().OpenFolder(folder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!QFile::exists(out) && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the opener did not run";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), folder);

    // A desktop that names no program for folders: the opener would fail without a word.
    writeScript(QStringLiteral("xdg-mime"), QStringLiteral("exit 0\n"));
    EXPECT_FALSE(Shell().OpenFolder(folder));
}

} // namespace
} // namespace velmora::platform
