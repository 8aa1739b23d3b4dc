// The shared settings file in the current folder: holders sharing one document, the write-back by
// the last holder only when something changed, and a damaged file kept as a backup.
#include "core/options/GlobalXMLSettingsUnit.h"

#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora::core;

namespace {

// A file that cannot be opened gives the text "<missing>" instead of an empty array, so a
// comparison against expected content fails with a readable value and cannot be taken for an empty
// file.
QByteArray ReadSettingsFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The assertion ends just this helper, so after a failed open the test is marked failed but its
// body goes on.
void WriteAll(const QString& AFileName, const QByteArray& AData)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AData);
}

// Parses the saved file with Qt's own XML reader, independent of the class under test and of its
// document in memory. An element missing along the path yields a null element and so an empty
// text. A missing file ends as "<unparsable>", because the text "<missing>" is not well-formed XML
// either.
QString FirmwareFileOnDisk()
{
    QDomDocument doc;
    if (!doc.setContent(ReadSettingsFile(TGlobalXMLSettings::FileName())))
        return QStringLiteral("<unparsable>");
    return doc.documentElement()
        .firstChildElement(QStringLiteral("Update"))
        .firstChildElement(QStringLiteral("Firmware"))
        .firstChildElement(QStringLiteral("FWPackFileName"))
        .text();
}

// The flag given to UpdateNode sets the direction: true makes the following UpdateString store the
// value, false in ReadFirmwareFile makes the same call fetch it. AValue is a copy because
// UpdateString needs a variable it may assign to.
void WriteFirmwareFile(TGlobalXMLSettings& ASettings, QString AValue)
{
    ASettings.XMLSetup().UpdateString(ASettings.UpdateNode(QStringLiteral("Update/Firmware"), true),
                                      QStringLiteral("FWPackFileName"), AValue, QString());
}

QString ReadFirmwareFile(TGlobalXMLSettings& ASettings)
{
    // The start value differs from the default passed below, so a call that left the variable
    // alone would show as "<unset>" and not as an empty string.
    QString value = QStringLiteral("<unset>");
    ASettings.XMLSetup().UpdateString(ASettings.UpdateNode(QStringLiteral("Update/Firmware"), false),
                                      QStringLiteral("FWPackFileName"), value, QString());
    return value;
}

// Asks the singleton registry directly, so counting does not need a holder that would itself
// change the count.
int HolderCount()
{
    return TSingleton::RefCount(TSingleton::ClassKey<TGlobalXMLSettings>());
}

// The elements stand on one line without indentation, unlike the indented form a save produces. A
// needless save would therefore change the bytes as well as the time stamp.
const QByteArray FileWithPack = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<MarokinSettings><Update><Firmware><FWPackFileName>a.fwp</FWPackFileName>"
                                "</Firmware></Update></MarokinSettings>\r\n";

// Runs each test in an empty temporary folder made current.
class TGlobalXMLSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    }
    // Runs after the test body, when its local holders are gone. An instance still alive here
    // would carry its document into the next test's folder.
    void TearDown() override
    {
        EXPECT_FALSE(TSingleton::InstanceExists<TGlobalXMLSettings>());
        QDir::setCurrent(FOldCurrent);
    }

    // Initialised when the fixture is constructed, before SetUp changes the folder. TearDown
    // restores it before FDir is destroyed, so the temporary folder is no longer the current one
    // when it is removed.
    QString FOldCurrent = QDir::currentPath();
    QTemporaryDir FDir;
};

} // namespace

TEST_F(TGlobalXMLSettingsTest, WithoutAFileReadsDefaultsAndAReadOnlyUseCreatesNoFile)
{
    {
        TGlobalXMLSettingsRef settings;
        EXPECT_EQ(settings->XMLSetup().GetNodeName(settings->XMLSetup().StartNode()), QStringLiteral("MarokinSettings"));
        EXPECT_EQ(settings->ReadNode(QStringLiteral("Startup")), nullptr);
        // Starts at 7, not at the default 0, so the 0 checked below proves that the default was
        // assigned.
        int total = 7;
        settings->XMLSetup().UpdateInteger(settings->UpdateNode(QStringLiteral("Startup"), false),
                                           QStringLiteral("TotalMessages"), total, 0);
        EXPECT_EQ(total, 0);
        EXPECT_FALSE(settings->XMLSetup().Write());
    }
    EXPECT_FALSE(QFileInfo::exists(TGlobalXMLSettings::FileName()));
}

TEST_F(TGlobalXMLSettingsTest, WritingCreatesTheGroupOnceAndTheLastHolderSavesItIndented)
{
    {
        TGlobalXMLSettingsRef settings;
        // With false the group's existing content stays. Creating the missing group already counts
        // as a change, which the Write() check after it confirms.
        PVzNode first = settings->WriteNode(QStringLiteral("Update/Firmware"), false);
        EXPECT_TRUE(settings->XMLSetup().Write());
        WriteFirmwareFile(*settings, QStringLiteral("C:/packs/one.fwp"));
        WriteFirmwareFile(*settings, QStringLiteral("C:/packs/two.fwp"));
        // Blanks separate steps like "/" does.
        EXPECT_EQ(settings->ReadNode(QStringLiteral("Update Firmware")), first);
        TXMLSetup& setup = settings->XMLSetup();
        EXPECT_EQ(setup.GetChildCount(setup.StartNode()), 1);
        EXPECT_EQ(setup.GetChildCount(setup.FindNode(setup.StartNode(), QStringLiteral("Update"))), 1);
        // Nothing reaches the disk while the holder lives; the save happens when the block ends.
        EXPECT_FALSE(QFileInfo::exists(TGlobalXMLSettings::FileName()));
    }
    EXPECT_EQ(FirmwareFileOnDisk(), QStringLiteral("C:/packs/two.fwp"));
    EXPECT_TRUE(ReadSettingsFile(TGlobalXMLSettings::FileName()).contains("\r\n\t<Update>"));

    TGlobalXMLSettingsRef again;
    EXPECT_EQ(ReadFirmwareFile(*again), QStringLiteral("C:/packs/two.fwp"));
}

TEST_F(TGlobalXMLSettingsTest, WriteNodeWithDeleteOldEmptiesTheGroup)
{
    WriteAll(TGlobalXMLSettings::FileName(), FileWithPack);
    TGlobalXMLSettingsRef settings;
    PVzNode firmware = settings->WriteNode(QStringLiteral("Update/Firmware"), true);
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(settings->XMLSetup().GetChildCount(firmware), 0);
    // The emptied group gives the default, an empty string, and not the former "a.fwp".
    EXPECT_EQ(ReadFirmwareFile(*settings), QString());
}

TEST_F(TGlobalXMLSettingsTest, HoldersShareOneDocumentLoadedByTheFirstAndSavedByTheLast)
{
    WriteAll(TGlobalXMLSettings::FileName(), FileWithPack);
    // Held by pointer so that the test can release the two holders one at a time, in an order of
    // its choice.
    auto first = std::make_unique<TGlobalXMLSettingsRef>();
    EXPECT_EQ(HolderCount(), 1);

    // A change on disk while a holder exists is not seen: the second holder is not a reload.
    WriteAll(TGlobalXMLSettings::FileName(), QByteArray(FileWithPack).replace("a.fwp", "disk.fwp"));
    auto second = std::make_unique<TGlobalXMLSettingsRef>();
    EXPECT_EQ(HolderCount(), 2);
    EXPECT_EQ(first->Get(), second->Get());
    EXPECT_EQ(ReadFirmwareFile(**second), QStringLiteral("a.fwp"));

    WriteFirmwareFile(**first, QStringLiteral("b.fwp"));
    EXPECT_EQ(ReadFirmwareFile(**second), QStringLiteral("b.fwp"));
    // Another holder remains, so this release must not save: the disk still shows "disk.fwp"
    // although the document in memory already has "b.fwp".
    first.reset();
    EXPECT_TRUE(TSingleton::InstanceExists<TGlobalXMLSettings>());
    EXPECT_EQ(FirmwareFileOnDisk(), QStringLiteral("disk.fwp"));
    // The last release writes the changed document over the file, and with it over the "disk.fwp"
    // put there meanwhile.
    second.reset();
    EXPECT_FALSE(TSingleton::InstanceExists<TGlobalXMLSettings>());
    EXPECT_EQ(FirmwareFileOnDisk(), QStringLiteral("b.fwp"));

    // Once all holders are gone the next one loads the file again.
    WriteAll(TGlobalXMLSettings::FileName(), QByteArray(FileWithPack).replace("a.fwp", "c.fwp"));
    TGlobalXMLSettingsRef third;
    EXPECT_EQ(ReadFirmwareFile(*third), QStringLiteral("c.fwp"));
}

TEST_F(TGlobalXMLSettingsTest, AReadOnlyUseLeavesAnUnchangedFileUntouched)
{
    WriteAll(TGlobalXMLSettings::FileName(), FileWithPack);
    // Taken before the holder exists, to be compared after its release: a rewrite with identical
    // bytes would pass the content check but could show in this time.
    const QDateTime written = QFileInfo(TGlobalXMLSettings::FileName()).lastModified();
    {
        TGlobalXMLSettingsRef settings;
        EXPECT_EQ(ReadFirmwareFile(*settings), QStringLiteral("a.fwp"));
        // Writing the value it already has changes nothing either.
        WriteFirmwareFile(*settings, QStringLiteral("a.fwp"));
    }
    EXPECT_EQ(ReadSettingsFile(TGlobalXMLSettings::FileName()), FileWithPack);
    EXPECT_EQ(QFileInfo(TGlobalXMLSettings::FileName()).lastModified(), written);
}

TEST_F(TGlobalXMLSettingsTest, AMalformedFileIsKeptAsBackupAndOnlyAChangeWritesANewOne)
{
    const QByteArray malformed = "<MarokinSettings><Update><Firmware>half written";
    const QString backup = TGlobalXMLSettings::FileName() + QStringLiteral(".bak");
    WriteAll(TGlobalXMLSettings::FileName(), malformed);
    // The backup name is already taken, so the load has to replace the older backup with the
    // malformed file.
    WriteAll(backup, "an older backup");
    {
        TGlobalXMLSettingsRef settings;
        EXPECT_EQ(settings->XMLSetup().GetNodeName(settings->XMLSetup().StartNode()), QStringLiteral("MarokinSettings"));
        EXPECT_EQ(settings->ReadNode(QStringLiteral("Update")), nullptr);
    }
    EXPECT_EQ(ReadSettingsFile(backup), malformed);
    EXPECT_FALSE(QFileInfo::exists(TGlobalXMLSettings::FileName()));

    {
        // The settings file is gone by now, so this load has nothing to move aside and the backup
        // from the first block must survive it.
        TGlobalXMLSettingsRef settings;
        WriteFirmwareFile(*settings, QStringLiteral("new.fwp"));
    }
    EXPECT_EQ(FirmwareFileOnDisk(), QStringLiteral("new.fwp"));
    EXPECT_EQ(ReadSettingsFile(backup), malformed);
}

TEST_F(TGlobalXMLSettingsTest, AFileThatCannotBeWrittenFailsSilently)
{
    // A folder where the file should be: nothing loads, nothing can be written over it.
    ASSERT_TRUE(QDir().mkdir(TGlobalXMLSettings::FileName()));
    // The holder's scope ends inside the checked block, so the attempt to save on release is
    // covered as well as the load and the change.
    EXPECT_NO_THROW({
        TGlobalXMLSettingsRef settings;
        WriteFirmwareFile(*settings, QStringLiteral("x.fwp"));
    });
    EXPECT_TRUE(QFileInfo(TGlobalXMLSettings::FileName()).isDir());
    EXPECT_FALSE(QFileInfo::exists(TGlobalXMLSettings::FileName() + QStringLiteral(".bak")));
}
