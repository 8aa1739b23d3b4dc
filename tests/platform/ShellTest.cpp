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

} // namespace
} // namespace velmora::platform
