// The profile-string file: reading "key = value" lines, and edits that leave every other line,
// its end and the file's layout as they were.
#include "platform/system/ProfileIniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::system {
namespace {

class ProfileIniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Write(const QByteArray& AContent)
    {
        const QString name = FDir.filePath(QStringLiteral("settings.ini"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AContent);
        return name;
    }

    static QByteArray Read(const QString& AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir FDir;
};

TEST_F(ProfileIniFileTest, ReadsTheFirstOfDuplicatesWithBlanksAndQuotesRemoved)
{
    const QString name = Write("; comment = not a key\r\n"
                               "[Main]\r\n"
                               "  Name = \"Grenwit 7\"  \r\n"
                               "Single='x'\r\n"
                               "Odd=\"half\r\n"
                               "name=second\r\n"
                               "Umlaut = Grüße\r\n"
                               "no equals sign here\r\n"
                               "[main]\r\n"
                               "Other=from the second section\r\n");
    const TProfileIniFile ini(name);
    struct Case {
        const char* Section;
        const char* Key;
        QString Expected;
    };
    const Case cases[] = {
        {"Main", "Name", QStringLiteral("Grenwit 7")},
        {"MAIN", "NAME", QStringLiteral("Grenwit 7")},
        {"Main", "Single", QStringLiteral("x")},
        {"Main", "Odd", QStringLiteral("\"half")},
        {"Main", "Umlaut", QStringLiteral("Grüße")},
        {"Main", "Other", QStringLiteral("<default>")}, // only the first [Main] counts
        {"Main", "no equals sign here", QStringLiteral("<default>")},
        {"", "; comment", QStringLiteral("<default>")},
        {"Missing", "Name", QStringLiteral("<default>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key), QStringLiteral("<default>")),
                  c.Expected);
    }
    QString raw;
    ASSERT_TRUE(ini.ReadRawValue(QStringLiteral("Main"), QStringLiteral("Name"), raw));
    EXPECT_EQ(raw, QStringLiteral("\"Grenwit 7\""));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Main")),
              (QStringList{QStringLiteral("Name"), QStringLiteral("Single"), QStringLiteral("Odd"), QStringLiteral("Umlaut")}));
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("Main")});
}

TEST_F(ProfileIniFileTest, EditsLinesInPlaceKeepingEndingsCommentsAndOtherLines)
{
    const QString name = Write("# device settings\r\n"
                               "[Settings]\r\n"
                               "DisplayName = \"old\"\r\n"
                               "; keep me\r\n"
                               "free text line\r\n"
                               "LogLevel=\"Info\"\r\n"
                               "\r\n"
                               "[Ethercat]\r\n"
                               "ExternalMaster = false");
    TProfileIniFile ini(name);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("settings"), QStringLiteral("displayname"), QStringLiteral("\"new\"")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Settings"), QStringLiteral("GroupLogicalID"), QStringLiteral("7")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Ethercat"), QStringLiteral("ExternalMaster"), QStringLiteral("true")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Servers.Load"), QStringLiteral("Web"), QStringLiteral("true")));
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("Settings"), QStringLiteral("LogLevel")));
    EXPECT_EQ(Read(name), QByteArray("# device settings\r\n"
                                     "[Settings]\r\n"
                                     "DisplayName = \"new\"\r\n"
                                     "; keep me\r\n"
                                     "free text line\r\n"
                                     "GroupLogicalID=7\r\n"
                                     "\r\n"
                                     "[Ethercat]\r\n"
                                     "ExternalMaster = true\r\n"
                                     "[Servers.Load]\r\n"
                                     "Web=true\r\n"));

    ASSERT_TRUE(ini.EraseSection(QStringLiteral("ethercat")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Ethercat")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Servers.Load"), QStringLiteral("web")));
}

TEST_F(ProfileIniFileTest, KeepsLineFeedFilesAndCreatesMissingFiles)
{
    const QString name = Write("[A]\nx=1\n");
    TProfileIniFile ini(name);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2")));
    EXPECT_EQ(Read(name), QByteArray("[A]\nx=1\ny=2\n"));

    TProfileIniFile fresh(FDir.filePath(QStringLiteral("new.ini")));
    EXPECT_FALSE(fresh.ValueExists(QStringLiteral("Build"), QStringLiteral("BuildHashCode")));
    ASSERT_TRUE(fresh.WriteString(QStringLiteral("Build"), QStringLiteral("BuildHashCode"), QStringLiteral("12")));
    EXPECT_EQ(fresh.ReadString(QStringLiteral("Build"), QStringLiteral("BuildHashCode"), {}), QStringLiteral("12"));
    EXPECT_TRUE(fresh.DeleteKey(QStringLiteral("Nowhere"), QStringLiteral("x")));

    TProfileIniFile unwritable(FDir.filePath(QStringLiteral("no/such/folder/x.ini")));
    EXPECT_FALSE(unwritable.WriteString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")));
}

TEST_F(ProfileIniFileTest, CutsValuesAtTheReaderBuffer)
{
    const QString name = Write("[A]\nlong=" + QByteArray(3000, 'v') + "\n");
    const TProfileIniFile ini(name);
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("long"), {}).size(), TProfileIniFile::MaxValueLength);
}

} // namespace
} // namespace velmora::platform::system
