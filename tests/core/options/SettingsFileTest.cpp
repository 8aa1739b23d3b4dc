// Opening the program's settings file: a file that loads, a missing file, and a file that does not
// load, which is kept as "Settings.xml.bak" and named in the warning before defaults replace it.
#include "core/options/SettingsFileUnit.h"

#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora::core;

namespace {

// Replaces any earlier content. A failed open marks the test as failed but returns to the test
// body, which carries on.
void WriteSettingsFileBytes(const QString& AFileName, const QByteArray& ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
}

// The placeholder keeps a missing file apart from an empty one in the comparisons.
QByteArray SettingsFileBytes(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops before the paths are built, as without a valid folder they would not lead into a
        // scratch location.
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("Settings.xml"));
        FBackup = FDir.filePath(QStringLiteral("Settings.xml.bak"));
    }

    QTemporaryDir FDir;
    QString FFile;
    QString FBackup;
};

} // namespace

TEST_F(SettingsFile, AFileThatLoadsIsReadAndNothingIsBackedUp)
{
    // The extra element lets the test tell the loaded document from a newly created one, which
    // would have the same root name.
    WriteSettingsFileBytes(FFile, "<Velmora><Kept>1</Kept></Velmora>");
    TXMLSetup setup;
    const TSettingsFileLoad load = LoadSettingsFileOrBackUp(setup, FFile, QStringLiteral("Velmora"));
    EXPECT_EQ(load.State, sfsLoaded);
    EXPECT_TRUE(load.MaySave());
    EXPECT_TRUE(SettingsFileLoadWarning(load).isEmpty());
    EXPECT_NE(setup.FindNode(setup.StartNode(), QStringLiteral("Kept")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(FBackup));
}

TEST_F(SettingsFile, AMissingFileGivesANewDocumentWithoutWarning)
{
    TXMLSetup setup;
    const TSettingsFileLoad load = LoadSettingsFileOrBackUp(setup, FFile, QStringLiteral("Velmora"));
    // Missing is a state of its own: as after a good load, saving is allowed and there is nothing
    // to warn about, but the document is new and has just its root.
    EXPECT_EQ(load.State, sfsMissing);
    EXPECT_TRUE(load.MaySave());
    EXPECT_TRUE(SettingsFileLoadWarning(load).isEmpty());
    EXPECT_EQ(setup.GetNodeName(setup.StartNode()), QStringLiteral("Velmora"));
    EXPECT_FALSE(QFileInfo::exists(FBackup));
}

TEST_F(SettingsFile, AFileThatDoesNotLoadIsKeptAsBakAndTheWarningSaysSo)
{
    // Not well-formed, because the Calibrator element is still open when the root is closed.
    const QByteArray broken = "<Velmora><Calibrator>COM3</Velmora>";
    // The older backup must give way to the file that has just failed to load.
    WriteSettingsFileBytes(FBackup, "an older backup");
    WriteSettingsFileBytes(FFile, broken);
    TXMLSetup setup;
    const TSettingsFileLoad load = LoadSettingsFileOrBackUp(setup, FFile, QStringLiteral("Velmora"));
    EXPECT_EQ(load.State, sfsBackedUp);
    EXPECT_TRUE(load.MaySave());
    EXPECT_FALSE(load.Error.isEmpty());
    EXPECT_EQ(SettingsFileBytes(FBackup), broken);
    EXPECT_FALSE(QFileInfo::exists(FFile));
    EXPECT_EQ(setup.GetNodeName(setup.StartNode()), QStringLiteral("Velmora"));
    // Nothing of the broken file may remain in the document, not even the elements before the
    // error.
    EXPECT_EQ(setup.GetChildCount(setup.StartNode()), 0);

    // The defaults the program then writes leave the backup alone.
    setup.SaveToFile(FFile, false);
    EXPECT_EQ(SettingsFileBytes(FBackup), broken);

    // The whole text is compared: the parser's error is inserted after the first line, and the
    // backup is named without its folder.
    EXPECT_EQ(SettingsFileLoadWarning(load),
              QStringLiteral("Failed to load settings: \n") + load.Error +
                  QStringLiteral("\n\nDefault settings will be applied, please check settings.\n"
                                 "The old file was kept as Settings.xml.bak."));
}

TEST_F(SettingsFile, AFileThatCannotBeMovedAsideIsNotToBeOverwritten)
{
    // A folder in the backup's place that cannot be removed because it is not empty.
    ASSERT_TRUE(QDir().mkpath(FBackup + QStringLiteral("/inner")));
    WriteSettingsFileBytes(FFile, "not xml");
    TXMLSetup setup;
    const TSettingsFileLoad load = LoadSettingsFileOrBackUp(setup, FFile, QStringLiteral("Velmora"));
    // With the backup impossible, the broken file is the single copy of the user's settings.
    // MaySave() therefore turns false, which tells the caller not to write defaults over it.
    EXPECT_EQ(load.State, sfsKept);
    EXPECT_FALSE(load.MaySave());
    EXPECT_EQ(SettingsFileBytes(FFile), QByteArray("not xml"));
    const QString warning = SettingsFileLoadWarning(load);
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Failed to load settings: \n") + load.Error +
                                   QStringLiteral("\n\nDefault settings will be applied, please check settings.\n")))
        << warning.toStdString();
    // For the ending it is enough that the backup's name appears; the exact wording is left open.
    EXPECT_TRUE(warning.contains(QStringLiteral("Settings.xml.bak")));
}
