// The settings file pass over a scratch "Settings.xml": the layout a first write gives (read back
// by xmllint), the older layout kept across a read and a write, elements no object knows kept, a
// value back at its default removed, and the failures: a file that does not load (left alone by a
// read, kept as "Settings.xml.bak" by a write) and a save that cannot write.
#include "app/services/SettingsFileUpdate.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "support/QtPrinters.h"
#include "support/XmlLint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::app {
namespace {

// The ASSERT_TRUE here ends only this helper, not the calling test, so a failed open is reported
// and the test still runs on.
void WriteSettingsPassFile(const QString& AFileName, const QByteArray& ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes may sit in the QFile buffer until the destructor closes the file on return. A
    // caller can therefore start a pass straight after the call and find the whole content on
    // disk.
    file.write(ABytes);
}

// A file that cannot be opened comes back as "<missing>" rather than as an empty array, so a
// comparison can tell it from a file that exists but is empty.
QByteArray ReadSettingsPassFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fresh options and instrument sets for every pass, as after a program start.
struct TSettingsPassObjects {
    core::TCalOptions Options;
    instruments::TStandardExternalDevices Standard;
    instruments::THighCurrentExternalDevices HighCurrent;
    QStringList OverlayCalls;
    TSettingsFileTargets Targets()
    {
        // The callback captures this, so the object must stay alive and in place for as long as
        // the returned targets are used. Pass() builds new targets for each call, while
        // OverlayCalls keeps growing over several passes on the same objects.
        return TSettingsFileTargets{Standard, HighCurrent, Options, [this](bool AVisible) {
                                        OverlayCalls << (AVisible ? QStringLiteral("show") : QStringLiteral("hide"));
                                    }};
    }
};

// Each test gets its own scratch folder and an empty dialog list. The hook stands in for the
// message dialogs, so a warning ends up in FDialogs and no test waits for an operator.
class SettingsFilePass : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no pass runs against an
        // invalid folder.
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("Settings.xml"));
        // Each dialog is recorded as "type|text", with the type as its number, and is answered
        // with its default button. The tests compare that prefix to tell a warning from other
        // kinds.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << QStringLiteral("%1|%2").arg(int(AType)).arg(AMessage);
            return ADefault;
        });
    }
    // The hook holds a pointer to this fixture. Left in place, it would be called on a destroyed
    // object by the next dialog in the same test program.
    void TearDown() override { core::SetMessageDialogHook({}); }

    bool Pass(bool AWrite, TSettingsPassObjects& AObjects) { return UpdateSettingsFile(AWrite, FFile, AObjects.Targets()); }
    // The string value of an XPath expression in the file, as xmllint reads it.
    QString XPath(const QString& AExpression) const
    {
        // Only the output is used, not the exit code. A count() arrives as text, for example "2",
        // and trimmed() removes the line end that xmllint adds, so results compare with plain
        // strings.
        const testsupport::TXmlLintRun run =
            testsupport::RunXmlLint({QStringLiteral("--xpath"), AExpression, FFile});
        return QString::fromUtf8(run.Out).trimmed();
    }

    QTemporaryDir FDir;
    QString FFile;
    QStringList FDialogs;
};

TEST_F(SettingsFilePass, AWriteWithoutAFileGivesTheSectionsInTheirOrder)
{
    if (testsupport::XmlLintPath().isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    TSettingsPassObjects objects;
    // A read with no file present succeeds without a warning, as after a first program start. The
    // later check on FDialogs covers this pass as well as the write.
    ASSERT_TRUE(Pass(false, objects));
    EXPECT_FALSE(QFileInfo::exists(FFile)) << "a read creates no file";
    ASSERT_TRUE(Pass(true, objects));
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(XPath(QStringLiteral("count(/Velmora/@*)")), QStringLiteral("0"));
    // The count of two closes the list, so an extra section would fail here. The name() checks
    // after it fix the order, which the count alone cannot see.
    EXPECT_EQ(XPath(QStringLiteral("count(/Velmora/*)")), QStringLiteral("2"));
    EXPECT_EQ(XPath(QStringLiteral("name(/Velmora/*[1])")), QStringLiteral("ExternalDevices"));
    EXPECT_EQ(XPath(QStringLiteral("name(/Velmora/*[2])")), QStringLiteral("CalOptions"));
    EXPECT_EQ(XPath(QStringLiteral("name(/Velmora/ExternalDevices/*[1])")), QStringLiteral("StandardExtDevices"));
    EXPECT_EQ(XPath(QStringLiteral("name(/Velmora/ExternalDevices/*[2])")), QStringLiteral("HighCurrentExtDevices"));
}

TEST_F(SettingsFilePass, ValuesComeBackAndAValueBackAtItsDefaultIsRemoved)
{
    {
        TSettingsPassObjects objects;
        objects.Options.SetLocation(QStringLiteral("Bench 4"));
        // The two sets get different numbers, 7 and 9, so that a pass which mixed up their
        // sections would show.
        objects.Standard.SetDueDateWarningDays(7);
        objects.HighCurrent.SetDueDateWarningDays(9);
        ASSERT_TRUE(Pass(true, objects));
    }
    ASSERT_TRUE(ReadSettingsPassFile(FFile).contains("<Location>Bench 4</Location>"));
    {
        // New objects start at their defaults, so the values checked below can only have come from
        // the file.
        TSettingsPassObjects objects;
        ASSERT_TRUE(Pass(false, objects));
        EXPECT_EQ(objects.Options.Location(), QStringLiteral("Bench 4"));
        EXPECT_EQ(objects.Standard.DueDateWarningDays(), 7);
        EXPECT_EQ(objects.HighCurrent.DueDateWarningDays(), 9);
        // "Not defined" is the default location. The file still holds "Bench 4" at this point, so
        // the write must take the existing element out, not merely leave a new one unwritten.
        objects.Options.SetLocation(QStringLiteral("Not defined"));
        ASSERT_TRUE(Pass(true, objects));
    }
    EXPECT_FALSE(ReadSettingsPassFile(FFile).contains("<Location>"));
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QStringLiteral("\n")).toStdString();
}

TEST_F(SettingsFilePass, AnOlderFileKeepsItsLayoutAndGainsTheHighCurrentSet)
{
    if (testsupport::XmlLintPath().isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    // In this layout "General" sits directly under "ExternalDevices", with no "StandardExtDevices"
    // between them.
    WriteSettingsPassFile(FFile, "<Velmora><ExternalDevices><General><DueDateWarningDays>7</DueDateWarningDays>"
                                 "</General></ExternalDevices></Velmora>");
    TSettingsPassObjects objects;
    ASSERT_TRUE(Pass(false, objects));
    EXPECT_EQ(objects.Standard.DueDateWarningDays(), 7) << "the standard set reads \"ExternalDevices\" itself";
    EXPECT_EQ(objects.HighCurrent.DueDateWarningDays(), 21) << "the high-current set has no section yet";
    // The change from 7 to 8 proves that the write updates the old element in its old place. A
    // write that left the file alone would still show 7.
    objects.Standard.SetDueDateWarningDays(8);
    ASSERT_TRUE(Pass(true, objects));
    EXPECT_EQ(XPath(QStringLiteral("/Velmora/ExternalDevices/General/DueDateWarningDays/text()")), QStringLiteral("8"));
    EXPECT_EQ(XPath(QStringLiteral("count(/Velmora/ExternalDevices/StandardExtDevices)")), QStringLiteral("0"));
    EXPECT_EQ(XPath(QStringLiteral("count(/Velmora/ExternalDevices/HighCurrentExtDevices)")), QStringLiteral("1"));

    // The file now has a high-current section beside the old "General". This second read shows
    // that the new neighbour does not make the standard set look elsewhere: it still finds 8.
    TSettingsPassObjects again;
    ASSERT_TRUE(Pass(false, again));
    EXPECT_EQ(again.Standard.DueDateWarningDays(), 8);
}

TEST_F(SettingsFilePass, ElementsNoObjectReadsSurviveAWrite)
{
    if (testsupport::XmlLintPath().isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    // The unknown elements sit at three depths: under the root, inside an instrument set and
    // inside a group of the options. Each depth could be lost separately if a write rebuilt that
    // level.
    WriteSettingsPassFile(FFile, "<Velmora><Foreign kind=\"a\">one</Foreign><ExternalDevices><StandardExtDevices>"
                                 "<Later>two</Later></StandardExtDevices></ExternalDevices>"
                                 "<CalOptions><Main><Unread>three</Unread></Main></CalOptions></Velmora>");
    TSettingsPassObjects objects;
    ASSERT_TRUE(Pass(false, objects));
    ASSERT_TRUE(Pass(true, objects));
    EXPECT_EQ(XPath(QStringLiteral("/Velmora/Foreign[@kind='a']/text()")), QStringLiteral("one"));
    EXPECT_EQ(XPath(QStringLiteral("/Velmora/ExternalDevices/StandardExtDevices/Later/text()")), QStringLiteral("two"));
    EXPECT_EQ(XPath(QStringLiteral("/Velmora/CalOptions/Main/Unread/text()")), QStringLiteral("three"));
    // The added section proves that the file really was written, so the elements above survived a
    // write and not a pass that did nothing.
    EXPECT_EQ(XPath(QStringLiteral("count(/Velmora/ExternalDevices/HighCurrentExtDevices)")), QStringLiteral("1"));
}

// A read leaves the unreadable file alone, copies it to the backup at once and says so with the
// overlay hidden; the following write keeps it as the backup instead of losing it, and writes a
// whole new file in its place.
TEST_F(SettingsFilePass, AFileThatDoesNotLoadIsKeptAsBackupByTheNextWrite)
{
    const QByteArray broken("<Velmora><ExternalDevices>");
    WriteSettingsPassFile(FFile, broken);
    TSettingsPassObjects objects;
    // A failed load still returns true, since the program can go on with defaults. Only the
    // warning tells the operator; a failed save returns false instead.
    ASSERT_TRUE(Pass(false, objects));
    ASSERT_EQ(FDialogs.size(), 1);
    // The start and the end of the message are checked separately because the load error text
    // stands between them.
    EXPECT_TRUE(FDialogs[0].startsWith(QStringLiteral("%1|Failed to load settings: \n").arg(int(core::mtWarning))))
        << FDialogs[0].toStdString();
    EXPECT_TRUE(FDialogs[0].endsWith(QStringLiteral("\nDefault settings will be applied, please check settings."
                                                    "\nThe old file was kept as Settings.xml.bak.")))
        << FDialogs[0].toStdString();
    EXPECT_EQ(objects.OverlayCalls, QStringList({QStringLiteral("hide"), QStringLiteral("show")}));
    EXPECT_EQ(ReadSettingsPassFile(FFile), broken) << "a read does not touch the file";
    EXPECT_EQ(ReadSettingsPassFile(FFile + QStringLiteral(".bak")), broken) << "a copy is kept at once";

    FDialogs.clear();
    ASSERT_TRUE(Pass(true, objects));
    // The read left the broken file in place, so the write meets the same load failure and warns
    // once more.
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].contains(QStringLiteral("\n\nDefault settings will be applied, please check settings.")))
        << FDialogs[0].toStdString();
    EXPECT_TRUE(FDialogs[0].contains(QStringLiteral("Settings.xml.bak"))) << FDialogs[0].toStdString();
    // The backup must still hold the broken bytes, not the new content.
    EXPECT_EQ(ReadSettingsPassFile(FFile + QStringLiteral(".bak")), broken);
    const QByteArray written = ReadSettingsPassFile(FFile);
    EXPECT_TRUE(written.contains("<StandardExtDevices") && written.contains("<CalOptions")) << written.constData();
    if (!testsupport::XmlLintPath().isEmpty()) {
        EXPECT_EQ(testsupport::RunXmlLint({QStringLiteral("--noout"), FFile}).ExitCode, 0);
    }
}

// A reader that holds the old file open still reads all of it after a write: the new content went
// to another file that took the name, never into the old one.
TEST_F(SettingsFilePass, AWriteReplacesTheFileInsteadOfRewritingIt)
{
    const QByteArray old("<Velmora><ExternalDevices><StandardExtDevices><General><DueDateWarningDays>7"
                         "</DueDateWarningDays></General></StandardExtDevices></ExternalDevices></Velmora>");
    WriteSettingsPassFile(FFile, old);
    QFile reader(FFile);
    // Unbuffered keeps QFile from reading ahead. Bytes fetched before the write would make the
    // comparison below pass even if the old file had been overwritten.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    TSettingsPassObjects objects;
    ASSERT_TRUE(Pass(false, objects));
    objects.Standard.SetDueDateWarningDays(9);
    ASSERT_TRUE(Pass(true, objects));
    EXPECT_EQ(reader.readAll(), old);
    EXPECT_TRUE(ReadSettingsPassFile(FFile).contains("<DueDateWarningDays>9</DueDateWarningDays>"));
    // The exact list also shows that writing over a file that loads makes no ".bak".
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Settings.xml")})
        << "no temporary file is left";
}

TEST_F(SettingsFilePass, ASaveThatCannotWriteWarnsThatChangesAreLost)
{
    // The parent folder does not exist, so the file cannot be created. Its absence alone is no
    // load failure, which is why exactly one dialog, the one about saving, is expected.
    FFile = FDir.filePath(QStringLiteral("missing-folder/Settings.xml"));
    TSettingsPassObjects objects;
    EXPECT_FALSE(Pass(true, objects));
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].startsWith(QStringLiteral("%1|Failed to save settings: \n").arg(int(core::mtWarning))))
        << FDialogs[0].toStdString();
    EXPECT_TRUE(FDialogs[0].endsWith(QStringLiteral("Changes made will be lost."))) << FDialogs[0].toStdString();
}

} // namespace
} // namespace velmora::app
