// The zip reader on archives made by Python's zipfile: names with either separator, reading one
// entry, extracting all, and the refusal of names and links that would write outside the folder.
#include "platform/zip/ZipArchive.h"

#include "support/ZipFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::zip {
namespace {

using testsupport::MakeZipFixture;
using testsupport::TZipFixtureEntry;

QByteArray ZipTestReadFile(const QString& AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList ZipTestFilesBelow(const QString& AFolder)
{
    QStringList files;
    QDirIterator it(AFolder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(AFolder).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST(ZipArchive, SafeRelativePathRule)
{
    struct TCase {
        const char* Path;
        bool Safe;
    };
    const TCase cases[] = {
        {"updates.xml", true},         {"updates\\firmwares\\A\\1.0\\a.bin", true},
        {"a/b/", true},                {"a..b/c", true},
        {"", false},                   {"../x", false},
        {"..\\x", false},              {"a/../../x", false},
        {"a\\..\\x", false},           {"/etc/x", false},
        {"\\x", false},                {"C:\\x", false},
        {"C:x", false},                {"a//b", false},
        {"a/./b", false},              {"a/\tb", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(IsSafeRelativePath(QString::fromLatin1(c.Path)), c.Safe);
    }
}

TEST(ZipArchive, IndexesNamesWithSlashesAndReadsEntries)
{
    QTemporaryDir dir;
    const QString zipFile = dir.filePath(QStringLiteral("p.zip"));
    QString error;
    if (!MakeZipFixture(zipFile,
                        {{QStringLiteral("updates.xml"), "<a/>"},
                         {QStringLiteral("updates\\firmwares\\T\\1.0\\f.bin"), QByteArray(70000, '\x5a')}},
                        error))
        GTEST_SKIP() << error.toStdString();
    TZipArchive archive;
    ASSERT_TRUE(archive.Open(zipFile, error)) << error.toStdString();
    EXPECT_EQ(archive.EntryNames(), (QStringList{QStringLiteral("updates.xml"), QStringLiteral("updates/firmwares/T/1.0/f.bin")}));
    QByteArray data;
    ASSERT_TRUE(archive.ReadEntry(QStringLiteral("updates\\firmwares\\T\\1.0\\f.bin"), data, error));
    EXPECT_EQ(data, QByteArray(70000, '\x5a'));
    EXPECT_TRUE(archive.ReadEntry(QStringLiteral("updates/firmwares/T/1.0/f.bin"), data, error));
    EXPECT_FALSE(archive.ReadEntry(QStringLiteral("missing.bin"), data, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ZipArchive, ExtractAllWritesStoredPathsAndReplacesFiles)
{
    QTemporaryDir dir;
    const QString zipFile = dir.filePath(QStringLiteral("p.zip"));
    QString error;
    if (!MakeZipFixture(zipFile, {{QStringLiteral("UpdatePackage.vzu"), "new"}, {QStringLiteral("docs\\readme.txt"), "r"}},
                        error))
        GTEST_SKIP() << error.toStdString();
    const QString target = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    QFile old(target + QStringLiteral("/UpdatePackage.vzu"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and longer package");
    old.close();

    TZipArchive archive;
    ASSERT_TRUE(archive.Open(zipFile, error));
    ASSERT_TRUE(archive.ExtractAll(target, error)) << error.toStdString();
    EXPECT_EQ(ZipTestReadFile(target + QStringLiteral("/UpdatePackage.vzu")), QByteArray("new"));
    EXPECT_EQ(ZipTestReadFile(target + QStringLiteral("/docs/readme.txt")), QByteArray("r"));
}

TEST(ZipArchive, UnsafeEntriesFailBeforeAnythingIsWritten)
{
    struct TCase {
        const char* Name;
        bool Symlink;
    };
    const TCase cases[] = {{"../x", false}, {"..\\x", false}, {"/etc/x", false}, {"C:\\x", false}, {"x", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString zipFile = dir.filePath(QStringLiteral("p.zip"));
        QString error;
        // A harmless entry first: the refusal must come before it is written too.
        if (!MakeZipFixture(zipFile,
                            {{QStringLiteral("first.txt"), "1"},
                             {QString::fromLatin1(c.Name), c.Symlink ? QByteArray("/etc/passwd") : QByteArray("evil"),
                              c.Symlink}},
                            error))
            GTEST_SKIP() << error.toStdString();
        const QString target = dir.filePath(QStringLiteral("a/b"));
        QDir().mkpath(target);
        TZipArchive archive;
        ASSERT_TRUE(archive.Open(zipFile, error));
        EXPECT_FALSE(archive.ExtractAll(target, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ZipTestFilesBelow(dir.path()), QStringList{QStringLiteral("p.zip")});
        QByteArray data;
        if (c.Symlink) {
            EXPECT_FALSE(archive.ReadEntry(QString::fromLatin1(c.Name), data, error));
        }
    }
}

TEST(ZipArchive, WriteFileBelowRefusesALinkPlantedInTheFolder)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("in"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(target);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/sub")));
    QString error;
    EXPECT_FALSE(WriteFileBelow(target, QStringLiteral("sub/x"), "x", error));
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(WriteFileBelow(target, QStringLiteral("other\\x"), "x", error)) << error.toStdString();
    EXPECT_EQ(ZipTestReadFile(target + QStringLiteral("/other/x")), QByteArray("x"));
}

TEST(ZipArchive, OpenFailsOnAMissingOrBrokenArchive)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.zip"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 this is not a complete archive");
    file.close();
    TZipArchive archive;
    QString error;
    EXPECT_FALSE(archive.Open(broken, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(archive.Open(dir.filePath(QStringLiteral("missing.zip")), error));
    EXPECT_FALSE(archive.IsOpen());
}

} // namespace
} // namespace velmora::platform::zip
