// The firmware package on archives made by Python's zipfile: the manifest rules, the choice of
// the latest entry, version arithmetic, the extraction cache and the refusal of paths that would
// leave the extraction folder.
#include "firmware/FirmwarePackage.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "support/ZipFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

#include <unistd.h>

namespace velmora::firmware {
namespace {

using testsupport::TZipFixtureEntry;

// Returns a marker for a file that cannot be opened, so that a missing file is not mistaken for an
// empty one.
QByteArray PackageTestRead(const QString& AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so a test can plant a file anywhere below its scratch folder.
// The ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void PackageTestWrite(const QString& AFile, const QByteArray& AData)
{
    QDir().mkpath(QFileInfo(AFile).path());
    QFile file(AFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

// System and Hidden widen the listing to special files, dangling links and dot files, so that
// anything unexpected written by an extraction shows up in a comparison.
QStringList PackageTestFilesBelow(const QString& AFolder)
{
    QStringList files;
    QDirIterator it(AFolder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(AFolder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Gives each test its own scratch folder with a private extraction folder in it. The extraction
// folder is a process-wide setting, so TearDown resets it before the scratch folder disappears.
class FirmwarePackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        FExtract = FDir.filePath(QStringLiteral("work/extract"));
        // As the engine makes it: readable by its owner only.
        ASSERT_TRUE(CreatePrivateFirmwareFolder(FExtract));
        SetFirmwareExtractionFolder(FExtract);
    }
    void TearDown() override { SetFirmwareExtractionFolder(QString()); }

    // A package file with the manifest and the further entries.
    QString MakePackage(const QString& AName, const QByteArray& AManifest, std::vector<TZipFixtureEntry> AEntries = {})
    {
        // The manifest always becomes the first entry; AEntries needs to hold just the files it
        // lists, or fewer when a test wants one to be missing.
        AEntries.insert(AEntries.begin(), TZipFixtureEntry{QStringLiteral("updates.xml"), AManifest});
        const QString file = FDir.filePath(AName);
        QString error;
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns a string.
        if (!testsupport::MakeZipFixture(file, AEntries, error))
            ADD_FAILURE() << error.toStdString();
        return file;
    }

    QTemporaryDir FDir;
    QString FExtract;
    TFirmwarePackage FPackage;
};

// Each part weighs a hundred times the next: 1.2.3 gives 1 * 10000 + 2 * 100 + 3 = 10203. A
// missing part is not filled in, so 1.2 gives 102 while 1.2.0 gives 10200.
TEST(FirmwareVersion, VersionToInteger)
{
    struct TCase {
        const char* Version;
        std::int32_t Value;
    };
    // A part that is empty or not a number makes the whole value 0, and a space separates like a
    // dot. The limit is that of a 32-bit signed integer: 21.0.0.0.0 gives 2100000000 and fits,
    // 22.0.0.0.0 would give 2200000000 and becomes 0. Leading zero parts do not count as overflow,
    // however many there are.
    const TCase cases[] = {
        {"", 0},           {"7", 7},          {"1.2.3", 10203},         {"4.23.1.12", 4230112},
        {"1.x", 0},        {"1..2", 0},       {"22.0.0.0.0", 0},        {"21.0.0.0.0", 2100000000},
        {"1.2 3", 10203},  {"1.2", 102},      {"1.2.0", 10200},         {"1.10", 110},
        {"1.9", 109},      {"99999999999", 0}, {"0.0.0.0.0.0.0.0.0.0.0.1", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Version);
        EXPECT_EQ(TFirmwarePackage::VersionToInteger(QString::fromLatin1(c.Version)), c.Value);
    }
}

// The root element decides: "updates" is accepted, "firmwares" is the old layout. The good package
// is loaded first, so the empty name and device list afterwards show that a refused load clears
// what was there.
TEST_F(FirmwarePackage, OldLayoutIsRefusedAndEmptiesThePackage)
{
    const QString good = MakePackage(QStringLiteral("good.vzu"), R"(<updates><firmwares><item id="A"/></firmwares></updates>)");
    const QString old = MakePackage(QStringLiteral("old.vzu"), R"(<firmwares><item id="A"/></firmwares>)");
    ASSERT_TRUE(FPackage.LoadFile(good));
    EXPECT_FALSE(FPackage.IsObsolite());
    EXPECT_FALSE(FPackage.LoadFile(old));
    EXPECT_TRUE(FPackage.IsObsolite());
    EXPECT_TRUE(FPackage.FileName().isEmpty());
    EXPECT_TRUE(FPackage.DeviceList().empty());
    // A failure before the manifest is read keeps the flag of the last manifest.
    EXPECT_FALSE(FPackage.LoadFile(FDir.filePath(QStringLiteral("missing.vzu"))));
    EXPECT_TRUE(FPackage.IsObsolite());
}

TEST_F(FirmwarePackage, ManifestRules)
{
    // Each item covers one rule. Only a release stage counts, in whatever case it is written, and
    // the name of the version element does not matter. Files are taken by index from 0 until one
    // is missing: MIX has 0, 1 and 3, so d.bin is left out. BOTH has an esi and a file at index 0,
    // and the file wins.
    const QByteArray manifest = R"(<updates><firmwares>
  <item id="NOREL" name="No release"><versions stage="beta"><v version="9.9"/></versions></item>
  <other id="IGNORED"/>
  <item id="MIX" name="Mixed">
    <versions stage="beta"><v version="3.0"><files><file ind="0">beta.bin</file></files></v></versions>
    <versions stage="Release"><version version="2.1"><changelog>log.txt</changelog>
      <files><file ind="0">a.bin</file><esi ind="1">b.sii</esi><file ind="3">d.bin</file></files></version></versions>
  </item>
  <item id="BOTH"><versions stage="release"><x version="1.0">
      <files><esi ind="0">e.sii</esi><file ind="0">f.bin</file></files></x></versions></item>
  <item id="EMPTY"><versions stage="release"/></item>
</firmwares></updates>)";
    // Holds just the files the rules should select. That d.bin, e.sii and beta.bin are absent and
    // the load still succeeds shows that entries passed over are not demanded from the archive.
    const QString file = MakePackage(QStringLiteral("p.vzu"), manifest,
                                     {{QStringLiteral("updates\\firmwares\\MIX\\log.txt"), "changes"},
                                      {QStringLiteral("updates\\firmwares\\MIX\\2.1\\a.bin"), "A"},
                                      {QStringLiteral("updates\\firmwares\\MIX\\2.1\\b.sii"), "B"},
                                      {QStringLiteral("updates\\firmwares\\BOTH\\1.0\\f.bin"), "F"}});
    ASSERT_TRUE(FPackage.LoadFile(file));
    // NOREL, MIX, BOTH and EMPTY. Items without a usable release stay in the list, with no version
    // and no files; the element called "other" does not count as an item.
    ASSERT_EQ(FPackage.DeviceList().size(), 4U);

    const std::vector<TFWDevice*> norel = FPackage.FindDevices(QStringLiteral("NOREL"));
    ASSERT_EQ(norel.size(), 1U);
    EXPECT_EQ(norel[0]->DeviceName(), QStringLiteral("No release"));
    EXPECT_TRUE(norel[0]->Version().isEmpty());
    EXPECT_TRUE(norel[0]->Files().empty());
    EXPECT_TRUE(norel[0]->ChangeLogFile().isEmpty());

    TFWDevice* mix = FPackage.FindLatesDevice(QStringLiteral("MIX"));
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->Version(), QStringLiteral("2.1"));
    // The change log lies in the folder of the item, not in that of the version, unlike the
    // firmware files below.
    EXPECT_EQ(mix->ChangeLogFile(), QStringLiteral("updates/firmwares/MIX/log.txt"));
    ASSERT_EQ(mix->Files().size(), 2U);
    EXPECT_EQ(mix->Files()[0].FIndex, 0);
    EXPECT_EQ(mix->Files()[0].FFileName, QStringLiteral("updates/firmwares/MIX/2.1/a.bin"));
    EXPECT_EQ(mix->Files()[1].FIndex, 1);
    EXPECT_EQ(mix->Files()[1].FFileName, QStringLiteral("updates/firmwares/MIX/2.1/b.sii"));

    TFWDevice* both = FPackage.FindLatesDevice(QStringLiteral("BOTH"));
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->Files().size(), 1U);
    EXPECT_EQ(both->Files()[0].FFileName, QStringLiteral("updates/firmwares/BOTH/1.0/f.bin"));

    // The identifier is compared with its case, in contrast to the stage.
    EXPECT_TRUE(FPackage.FindDevices(QStringLiteral("mix")).empty());
    EXPECT_TRUE(FPackage.FindDevices(QStringLiteral("IGNORED")).empty());
    EXPECT_EQ(PackageTestRead(FExtract + QStringLiteral("/updates/firmwares/MIX/log.txt")), QByteArray("changes"));
    EXPECT_EQ(PackageTestRead(FExtract + QStringLiteral("/updates/firmwares/MIX/2.1/b.sii")), QByteArray("B"));
}

// For T the values are 109 for 1.9 and 110 for 1.10, so the second entry wins, where a comparison
// as text would choose 1.9. For U both 2.0 and 2.00 give 200, and the entry listed first is kept.
// An unknown identifier gives a null pointer.
TEST_F(FirmwarePackage, LatestEntryByVersionValueFirstOnTies)
{
    const QByteArray manifest = R"(<updates><firmwares>
  <item id="T" name="first"><versions stage="release"><v version="1.9"/></versions></item>
  <item id="T" name="second"><versions stage="release"><v version="1.10"/></versions></item>
  <item id="U" name="first"><versions stage="release"><v version="2.0"/></versions></item>
  <item id="U" name="second"><versions stage="release"><v version="2.00"/></versions></item>
</firmwares></updates>)";
    ASSERT_TRUE(FPackage.LoadFile(MakePackage(QStringLiteral("p.vzu"), manifest)));
    EXPECT_EQ(FPackage.FindDevices(QStringLiteral("T")).size(), 2U);
    EXPECT_EQ(FPackage.FindLatesDevice(QStringLiteral("T"))->Version(), QStringLiteral("1.10"));
    EXPECT_EQ(FPackage.FindLatesDevice(QStringLiteral("U"))->DeviceName(), QStringLiteral("first"));
    EXPECT_EQ(FPackage.FindLatesDevice(QStringLiteral("V")), nullptr);
}

// Tells a repeated extraction from a skipped one by editing the extracted file: the edit survives
// when the cache matches and is overwritten when it does not.
TEST_F(FirmwarePackage, ExtractsOnceAndAgainWhenThePackageFileChanges)
{
    const QByteArray manifest = R"(<updates><firmwares><item id="T"><versions stage="release"><v version="1.0">
  <files><file ind="0">t.bin</file></files></v></versions></item></firmwares></updates>)";
    const QString file = MakePackage(QStringLiteral("p.vzu"), manifest, {{QStringLiteral("updates\\firmwares\\T\\1.0\\t.bin"), "T1"}});
    const QString extracted = FExtract + QStringLiteral("/updates/firmwares/T/1.0/t.bin");
    const QString stale = FExtract + QStringLiteral("/updates/firmwares/OLD/stale.bin");
    // Lies in a top-level "firmwares" folder, beside the "updates" tree; a new extraction has to
    // clear both.
    const QString staleOld = FExtract + QStringLiteral("/firmwares/stale.bin");
    ASSERT_TRUE(FPackage.LoadFile(file));
    EXPECT_EQ(PackageTestRead(extracted), QByteArray("T1"));
    EXPECT_TRUE(QFile::exists(FExtract + QStringLiteral("/FirmwareCache.xml")));

    // The same file again: nothing is extracted, so changes in the folder stay.
    PackageTestWrite(extracted, "edited");
    // Neither file belongs to the package. They stay while the cache matches and must be gone
    // after the next real extraction.
    PackageTestWrite(stale, "s");
    PackageTestWrite(staleOld, "s");
    ASSERT_TRUE(FPackage.LoadFile(file));
    EXPECT_EQ(PackageTestRead(extracted), QByteArray("edited"));

    // A touched package file (new age) replaces both old trees.
    QFile touched(file);
    // ReadWrite opens the file without cutting it, so content and size stay as they are and the
    // time is all that differs.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // The time moves an hour into the past. An older package counts as changed too, so the cache
    // must look for a difference and not for a newer time.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    ASSERT_TRUE(FPackage.LoadFile(file));
    EXPECT_EQ(PackageTestRead(extracted), QByteArray("T1"));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(staleOld));
}

// The manifest is valid and of the current layout, so the failure does not set the old-layout
// flag, but the device list stays empty.
TEST_F(FirmwarePackage, ListedFileMissingFromTheArchiveFailsAndIsExtractedAgainLater)
{
    const QByteArray manifest = R"(<updates><firmwares><item id="T"><versions stage="release"><v version="1.0">
  <files><file ind="0">gone.bin</file></files></v></versions></item></firmwares></updates>)";
    const QString file = MakePackage(QStringLiteral("p.vzu"), manifest);
    EXPECT_FALSE(FPackage.LoadFile(file));
    EXPECT_FALSE(FPackage.IsObsolite());
    EXPECT_TRUE(FPackage.DeviceList().empty());
    // The failed extraction is not remembered as done.
    EXPECT_FALSE(FPackage.LoadFile(file));
}

// Three ways to fail before a manifest can be judged: not a zip archive, a zip without
// updates.xml, and a manifest whose elements are never closed. None of them may be reported as the
// old layout.
TEST_F(FirmwarePackage, InvalidArchivesFail)
{
    const QString notZip = FDir.filePath(QStringLiteral("text.vzu"));
    PackageTestWrite(notZip, "plain text");
    const QString noManifest = FDir.filePath(QStringLiteral("nomanifest.vzu"));
    QString error;
    ASSERT_TRUE(testsupport::MakeZipFixture(noManifest, {{QStringLiteral("other.xml"), "<a/>"}}, error));
    const QString badXml = MakePackage(QStringLiteral("bad.vzu"), "<updates><firmwares>");
    for (const QString& file : {notZip, noManifest, badXml}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(FPackage.LoadFile(file));
        EXPECT_FALSE(FPackage.IsObsolite());
        EXPECT_TRUE(FPackage.FileName().isEmpty());
    }
}

// The names in the manifest and in the archive match in every case, so a refusal cannot come from
// a missing entry; the error text is checked for the real reason.
TEST_F(FirmwarePackage, PathsLeavingTheFolderFailAndWriteNothing)
{
    struct TCase {
        const char* Id;
        const char* File;
        const char* StoredName;
        bool Symlink;
    };
    // Covers steps upwards with both kinds of slash, an absolute path, a drive letter, an
    // identifier that is itself "..", and an entry stored as a symbolic link whose name alone
    // looks harmless.
    const TCase cases[] = {
        {"T", "../../../../x", "updates/firmwares/T/1.0/../../../../x", false},
        {"T", "..\\..\\..\\..\\x", "updates\\firmwares\\T\\1.0\\..\\..\\..\\..\\x", false},
        {"T", "/etc/x", "updates/firmwares/T/1.0//etc/x", false},
        {"T", "C:\\x", "updates\\firmwares\\T\\1.0\\C:\\x", false},
        {"..", "x", "updates/firmwares/../1.0/x", false},
        {"T", "link", "updates\\firmwares\\T\\1.0\\link", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // A fresh folder for each case, so that a file written by one cannot hide in the listing
        // of the next.
        QTemporaryDir dir;
        // Four levels down on purpose: a file written up to four levels above the extraction
        // folder would still lie within dir and change the listing compared below.
        const QString extract = dir.filePath(QStringLiteral("a/b/c/d"));
        ASSERT_TRUE(CreatePrivateFirmwareFolder(extract));
        SetFirmwareExtractionFolder(extract);
        // Lists ok.bin ahead of the refused path. If files were written while they are being
        // checked, ok.bin would appear on disk, so the unchanged listing shows that the check
        // comes before the first write.
        const QByteArray manifest = QStringLiteral("<updates><firmwares><item id=\"%1\"><versions stage=\"release\"><v version=\"1.0\">"
                                                   "<files><file ind=\"0\">ok.bin</file><file ind=\"1\">%2</file></files>"
                                                   "</v></versions></item></firmwares></updates>")
                                        .arg(QString::fromLatin1(c.Id).toHtmlEscaped(), QString::fromLatin1(c.File).toHtmlEscaped())
                                        .toUtf8();
        const QString file = dir.filePath(QStringLiteral("p.vzu"));
        QString error;
        // For the link case, the entry's content is the target of the link and the third field
        // marks it as a link.
        ASSERT_TRUE(testsupport::MakeZipFixture(
            file,
            {{QStringLiteral("updates.xml"), manifest},
             {QStringLiteral("updates/firmwares/%1/1.0/ok.bin").arg(QString::fromLatin1(c.Id)), "ok"},
             {QString::fromLatin1(c.StoredName), c.Symlink ? QByteArray("/etc/passwd") : QByteArray("evil"), c.Symlink}},
            error))
            << error.toStdString();
        // A previous extraction with its cache file: the refused package leaves it as it was
        // and writes nothing anywhere.
        PackageTestWrite(extract + QStringLiteral("/updates/firmwares/OLD/1.0/old.bin"), "old");
        PackageTestWrite(extract + QStringLiteral("/FirmwareCache.xml"), "<FirmwareCache><Size>3</Size><Age>4</Age></FirmwareCache>");
        // Taken over the whole scratch folder, package file included, and not just over the
        // extraction folder.
        const QStringList before = PackageTestFilesBelow(dir.path());
        EXPECT_FALSE(FPackage.LoadFile(file));
        // A link is reported with a reason of its own; the other cases share one message.
        EXPECT_TRUE(FPackage.LastError().contains(c.Symlink ? QStringLiteral("symbolic link") : QStringLiteral("Unsafe path")))
            << FPackage.LastError().toStdString();
        EXPECT_EQ(PackageTestFilesBelow(dir.path()), before);
        EXPECT_EQ(PackageTestRead(extract + QStringLiteral("/updates/firmwares/OLD/1.0/old.bin")), QByteArray("old"));
        EXPECT_EQ(PackageTestRead(extract + QStringLiteral("/FirmwareCache.xml")),
                  QByteArray("<FirmwareCache><Size>3</Size><Age>4</Age></FirmwareCache>"));
    }
}

// A manifest with 8000 file entries is read in linear time: the load (refused here at once since
// the archive holds none of the files) takes well under half a second.
TEST_F(FirmwarePackage, AManifestOfManyFilesIsReadQuickly)
{
    // Indexes run from 0 without a gap, so all 8000 entries belong to the item. A search through
    // the whole list for each index would take 8000 * 8000 = 64 million steps.
    QByteArray manifest = "<updates><firmwares><item id=\"T\"><versions stage=\"release\"><v version=\"1.0\"><files>";
    for (int i = 0; i < 8000; ++i)
        manifest += "<file ind=\"" + QByteArray::number(i) + "\">" + QByteArray::number(i) + ".bin</file>";
    manifest += "</files></v></versions></item></firmwares></updates>";
    const QString file = MakePackage(QStringLiteral("many.vzu"), manifest);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(FPackage.LoadFile(file));
    // A wall-clock limit in milliseconds, covering the whole load and not just the parsing.
    EXPECT_LT(timer.elapsed(), 500);
    // The first listed file is the one named as missing, which also shows that the manifest was
    // read before the load failed.
    EXPECT_TRUE(FPackage.LastError().contains(QStringLiteral("updates/firmwares/T/1.0/0.bin"))) << FPackage.LastError().toStdString();
}

// Entries that together unpack to more than the cap (each below it) are refused before anything
// is written; the previous extraction stays.
TEST_F(FirmwarePackage, APackageUnpackingBeyondTheCapIsRefusedAndKeepsThePreviousExtraction)
{
    const QByteArray manifest = R"(<updates><firmwares><item id="T"><versions stage="release"><v version="1.0">
  <files><file ind="0">a.bin</file><file ind="1">b.bin</file><file ind="2">c.bin</file></files></v></versions></item>
  </firmwares></updates>)";
    // 400 * 1024 = 409600 bytes, below the cap of 1048576; three of them make 1228800, which is
    // above it. Zeros compress very well, so the package itself stays tiny.
    const QByteArray big(400 * 1024, '\0');
    const QString file = MakePackage(QStringLiteral("bomb.vzu"), manifest,
                                     {{QStringLiteral("updates/firmwares/T/1.0/a.bin"), big},
                                      {QStringLiteral("updates/firmwares/T/1.0/b.bin"), big},
                                      {QStringLiteral("updates/firmwares/T/1.0/c.bin"), big}});
    // Makes sure that the size of the package gives no hint: less than 16 KiB on disk unpacks to
    // about 1.2 MB.
    ASSERT_LT(QFileInfo(file).size(), 16 * 1024);
    PackageTestWrite(FExtract + QStringLiteral("/updates/firmwares/OLD/1.0/old.bin"), "old");
    // The limit is static and would carry over into later tests. The destructor resets it even
    // when an ASSERT leaves the test early.
    struct TRestoreLimit {
        ~TRestoreLimit() { TFirmwarePackage::SetExtractionLimit(0); }
    } restore;
    TFirmwarePackage::SetExtractionLimit(1024 * 1024);
    EXPECT_FALSE(FPackage.LoadFile(file));
    EXPECT_TRUE(FPackage.LastError().contains(QStringLiteral("more than 1048576 bytes"))) << FPackage.LastError().toStdString();
    // Neither part of the new package nor a cache file is there, only the file planted before.
    EXPECT_EQ(PackageTestFilesBelow(FExtract), QStringList{QStringLiteral("updates/firmwares/OLD/1.0/old.bin")});
    // Within the cap the same package loads and replaces the previous extraction.
    TFirmwarePackage::SetExtractionLimit(2 * 1024 * 1024);
    // The cap is now 2097152 bytes, above the 1228800 needed. The old file is gone from the
    // listing below, and the cache file is there.
    ASSERT_TRUE(FPackage.LoadFile(file)) << FPackage.LastError().toStdString();
    EXPECT_EQ(PackageTestFilesBelow(FExtract),
              (QStringList{QStringLiteral("FirmwareCache.xml"), QStringLiteral("updates/firmwares/T/1.0/a.bin"),
                           QStringLiteral("updates/firmwares/T/1.0/b.bin"), QStringLiteral("updates/firmwares/T/1.0/c.bin")}));
    // The built-in limit must be at least 2 to the power of 30, or 1073741824 bytes, so that
    // packages of ordinary size are not refused.
    EXPECT_TRUE(TFirmwarePackage::DefaultExtractionLimit >= std::int64_t(1) << 30);
}

} // namespace
} // namespace velmora::firmware

namespace velmora::firmware {
namespace {

// Another account could plant firmware and a matching cache file in a folder it can write or owns:
// such a folder is refused with a log line, and nothing is extracted into it.
TEST_F(FirmwarePackage, AnExtractionFolderOpenToOthersOrOwnedByAnotherAccountIsRefused)
{
    // The log gets a folder of its own, apart from the one that holds the package and the
    // extraction folder.
    QTemporaryDir logs;
    core::TScopedProgramFolder programFolder(logs.path());
    core::TVelmoraLogging logging;
    core::SetLogging(&logging);
    logging.StartLog(logging.Log(), QStringLiteral("Firmware"));
    const QByteArray manifest = R"(<updates><firmwares><item id="T"><versions stage="release"><v version="1.0">
  <files><file ind="0">t.bin</file></files></v></versions></item></firmwares></updates>)";
    const QString file = MakePackage(QStringLiteral("p.vzu"), manifest, {{QStringLiteral("updates/firmwares/T/1.0/t.bin"), "T1"}});
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                      QFile::ExeOther;
    // Checks the starting point: CreatePrivateFirmwareFolder has left no rights to group or
    // others, so the refusals below come from the rights set in the loop.
    EXPECT_EQ(QFileInfo(FExtract).permissions() & others, QFile::Permissions());

    struct TCase {
        const char* Trace;
        QFile::Permissions Permissions;
        const char* Reason;
    };
    // Reading alone is enough for a refusal, as the second case shows; write access is not
    // required.
    for (const TCase& c : {TCase{"group may write", owner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup, "open to other accounts"},
                           TCase{"others may read", owner | QFile::ReadOther | QFile::ExeOther, "open to other accounts"}}) {
        SCOPED_TRACE(c.Trace);
        ASSERT_TRUE(QFile::setPermissions(FExtract, c.Permissions));
        EXPECT_FALSE(FPackage.LoadFile(file));
        EXPECT_TRUE(FPackage.DeviceList().empty());
        // With no cache file present, the refused attempt cannot later pass for a finished
        // extraction.
        EXPECT_FALSE(QFile::exists(FExtract + QStringLiteral("/FirmwareCache.xml")));
        EXPECT_TRUE(QString::fromUtf8(PackageTestRead(logging.Log().FileName())).contains(QString::fromLatin1(c.Reason)));
    }
    // A link in place of the folder is refused as well, wherever it points.
    const QString link = FDir.filePath(QStringLiteral("work/link"));
    // Closes the folder again before linking to it, so that the link is the one thing left to
    // object to.
    ASSERT_TRUE(QFile::setPermissions(FExtract, owner));
    ASSERT_TRUE(QFile::link(FExtract, link));
    SetFirmwareExtractionFolder(link);
    EXPECT_FALSE(FPackage.LoadFile(file));
    // Back to the real folder, which the ownership check and the final load both use.
    SetFirmwareExtractionFolder(FExtract);
    // Changing the owner of a folder needs root, so this part is skipped for an ordinary account.
    if (::geteuid() == 0) {
        // Root can hand the folder to another account: refused although closed to everyone else.
        ASSERT_EQ(::chown(QFile::encodeName(FExtract).constData(), 65534, 65534), 0);
        EXPECT_FALSE(FPackage.LoadFile(file));
        EXPECT_TRUE(QString::fromUtf8(PackageTestRead(logging.Log().FileName())).contains(QStringLiteral("belongs to another account")));
        // Root gets the folder back; otherwise the load below would be refused for the same
        // reason.
        ASSERT_EQ(::chown(QFile::encodeName(FExtract).constData(), 0, 0), 0);
    }
    // The same package and the same folder now load, so the refusals above were due to the state
    // of the folder and not to the package.
    EXPECT_TRUE(FPackage.LoadFile(file));
    EXPECT_EQ(PackageTestRead(FExtract + QStringLiteral("/updates/firmwares/T/1.0/t.bin")), QByteArray("T1"));
    // The logging object is local to this test, so the global pointer has to be cleared before it
    // goes out of scope.
    core::SetLogging(nullptr);
}

} // namespace
} // namespace velmora::firmware
