// Files written whole or not at all: when the disk refuses part of a write (a full disk, a file
// size limit), the saving call fails and the previous file stays as it was, even when the refused
// bytes were still in the save file's buffer at commit time.
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace velmora::core {
namespace {

QByteArray FailedWriteFileBytes(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs ASave with files limited to 100 bytes; answers whether it raised.
bool RaisesUnderFileSizeLimit(const std::function<void()>& ASave)
{
    rlimit previous{};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0)
        return false;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limited);
    bool raised = false;
    try {
        ASave();
    } catch (const EStreamError&) {
        raised = true;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    return raised;
}

TEST(FailedWrite, SavedFilesStayAsTheyWereWhenTheDiskRefusesTheBufferedRest)
{
    // 4000 bytes fit in the save file's buffer, so the refusal comes only when it is flushed.
    const QString longText(4000, QLatin1Char('x'));
    struct TCase {
        const char* Name;
        std::function<void(const QString&, const QString&)> Save;
    };
    const TCase cases[] = {
        {"string list", [](const QString& AFile, const QString& AText) {
             TStringList list;
             list.SetText(AText);
             list.SaveToFile(AFile);
         }},
        {"settings document", [](const QString& AFile, const QString& AText) {
             TXMLSetup setup;
             setup.CreateXmlDocument(QStringLiteral("Root"), 1);
             setup.SetWrite(true);
             setup.WriteString(setup.StartNode(), QStringLiteral("A"), AText, QString());
             setup.SaveToFile(AFile, false);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("saved.txt"));
        c.Save(name, QStringLiteral("short"));
        const QByteArray before = FailedWriteFileBytes(name);
        ASSERT_FALSE(before.isEmpty());

        EXPECT_TRUE(RaisesUnderFileSizeLimit([&]() { c.Save(name, longText); }));
        EXPECT_EQ(FailedWriteFileBytes(name), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved.txt")})
            << "no half-written file stays behind";
    }
}

} // namespace
} // namespace velmora::core
