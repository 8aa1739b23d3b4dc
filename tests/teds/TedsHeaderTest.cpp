// Tests of the basic TEDS header: the two bit layouts and their limits, manufacturer names and
// the ID forms, the checks of typed model and serial texts, the maker's header from a chip serial
// number, and the manufacturer list with its data file.
#include "teds/TedsHeaderUnit.h"

#include "core/runtime/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::teds;

// Walks the fields in bit order and adds up their widths, so a gap or an overlap shows as a wrong
// start bit. The classic layout is 12 + 16 + 5 + 6 + 25 bits, the IEEE one 14 + 15 + 5 + 6 + 24.
TEST(TedsHeader, LayoutsFillSixtyFourBitsAndGiveTheLimits)
{
    for (std::uint8_t type : {KTedsHeaderClassic, KTedsHeaderIEEE}) {
        SCOPED_TRACE(int(type));
        int next = 0;
        for (TTedsHeaderField field : {thfManufacturID, thfModelNumber, thfVersionLetter, thfVersionNumber, thfSerialNr}) {
            const TTedsHeaderFieldLayout& layout = TedsHeaderFieldLayout(type, field);
            EXPECT_EQ(layout.StartBit, next);
            // A field of n bits reaches 2^n - 1, so 12 bits give 4095.
            EXPECT_EQ(layout.MaxValue, (std::int64_t(1) << layout.Width) - 1);
            next += layout.Width;
        }
        EXPECT_EQ(next, 64);
    }
    TTedsHeader header;
    header.SetHeaderType(0);
    EXPECT_EQ(header.BitSizeManufacturID(), 12);
    EXPECT_EQ(header.MaxManufacturID(), 4095);
    EXPECT_EQ(header.MaxModelNumber(), 65535);
    EXPECT_EQ(header.MaxVersionNumber(), 63);
    EXPECT_EQ(header.MaxSerialNr(), 33554431);
    // A type that is neither 0 nor 1 is not refused but becomes 1, so the limits are those of the
    // IEEE layout.
    header.SetHeaderType(7);
    EXPECT_EQ(header.HeaderType(), 1);
    EXPECT_EQ(header.BitSizeManufacturID(), 14);
    EXPECT_EQ(header.MaxManufacturID(), 16383);
    EXPECT_EQ(header.MaxModelNumber(), 32767);
    EXPECT_EQ(header.MaxSerialNr(), 16777215);
    EXPECT_EQ(header.BitSize(), 64);
}

TEST(TedsHeader, ClearAndTheMakersHeader)
{
    TTedsHeader header;
    header.SetSerialNr(1234);
    header.SetModelNumber(9);
    // The argument tells whether the serial number survives: false resets it to 0 here, and true
    // keeps the 1234 below. The manufacturer ID becomes -1, which shows as a reserved ID.
    header.Clear(false);
    EXPECT_EQ(header.ManufacturerName(), QStringLiteral("ReservedID(-1)"));
    EXPECT_EQ(header.HeaderType(), 1);
    EXPECT_EQ(header.VersionLetter(), '@');
    EXPECT_EQ(header.ModelNumber(), 0);
    EXPECT_EQ(header.SerialNr(), 0);
    header.SetSerialNr(1234);
    header.Clear(true);
    EXPECT_EQ(header.SerialNr(), 1234);
    // Sets the maker but leaves the serial number alone, so it can be called after SetSerialNr.
    header.InitKVProps();
    EXPECT_EQ(header.ManufacturerName(), QStringLiteral("Marokin"));
    EXPECT_EQ(header.SerialNr(), 1234);

    // Characters 15 and 16 give the model; "A" (65 mod 31 = 3) the letter "C", "2" (50) the version.
    header.InitKVPropsByTedsSN(QStringLiteral("A200000001B81C2D"));
    // The two characters are read as hexadecimal: "2D" is 2 * 16 + 13 = 45.
    EXPECT_EQ(header.ModelNumber(), 45);
    EXPECT_EQ(header.VersionLetter(), 'C');
    EXPECT_EQ(header.VersionNumber(), 50);
    EXPECT_EQ(header.ManufacturID(), 106);
    // Name and value are separated by a tab and the lines by CR LF, with no line break after the
    // last one.
    EXPECT_EQ(header.HeaderDataAsString(),
              QStringLiteral("ManufacturerName\tMarokin\r\nManufacturID\t106\r\nModel\t45-C-50\r\nSerialNr\t1234"));
    // With 15 characters there is no complete model number, so the model is 0 and the letter '@',
    // as after Clear. A full-length text whose model is not hexadecimal throws instead.
    header.InitKVPropsByTedsSN(QStringLiteral("A200000001B81C2"));
    EXPECT_EQ(header.ModelNumber(), 0);
    EXPECT_EQ(header.VersionLetter(), '@');
    EXPECT_THROW(header.InitKVPropsByTedsSN(QStringLiteral("A200000001B81CZZ")), velmora::core::EConvertError);
}

TEST(TedsHeader, ManufacturerNamesAndIDForms)
{
    // IDs up to 16 are reserved, unlisted ones from 17 are unknown but usable, and 16383 and above
    // have no name at all.
    const std::pair<std::int32_t, const char*> names[] = {
        {106, "Marokin"},       {16382, "IEEE 1451 User custom"}, {5000, "UnknownID(5000)"}, {17, "UnknownID(17)"},
        {16, "ReservedID(16)"}, {0, "ReservedID(0)"},             {16383, ""},               {20000, ""}};
    TTedsHeader header;
    for (const auto& [id, name] : names) {
        header.SetManufacturID(id);
        EXPECT_EQ(header.ManufacturerName(), QString::fromLatin1(name)) << id;
    }
    // The ID forms are read without regard to case and must end with the bracket. Only usable IDs
    // are taken, so 16 and 16383 are refused. -7 marks a text that must leave the ID as it was.
    const std::pair<const char*, std::int32_t> writes[] = {
        {"UnknownID(5000)", 5000}, {"manid(20)", 20},  {"Unknown(300)", 300}, {"MARokin", 106},
        {"ieee 1451 user custom", 16382}, {"UNKNOWN(16)", -7}, {"MANID(16383)", -7}, {"UnknownID(5000)x", -7},
        {"ManID(abc)", -7},        {"Nobody", -7},     {"", -7},             {"UnknownID(50)0)", -7}};
    for (const auto& [text, id] : writes) {
        // Set anew for each text, so an ID from the row before cannot pass for a result.
        header.SetManufacturID(-7);
        header.SetManufacturerName(QString::fromLatin1(text));
        EXPECT_EQ(header.ManufacturID(), id) << text;
    }
    // The name made for an unlisted ID can be written back without loss.
    header.SetManufacturID(5000);
    header.SetManufacturerName(header.ManufacturerName());
    EXPECT_EQ(header.ManufacturID(), 5000);

    header.SetManufacturID(-7);
    // An empty name stands for the maker, and the flag true stores its ID. With false the name is
    // only checked, which is why 17 is accepted below but 106 stays.
    EXPECT_TRUE(header.IsValidManufacturerName(QString(), true));
    EXPECT_EQ(header.ManufacturID(), 106);
    EXPECT_TRUE(header.IsValidManufacturerName(QStringLiteral("ManID(17)"), false));
    EXPECT_EQ(header.ManufacturID(), 106);
    EXPECT_FALSE(header.IsValidManufacturerName(QStringLiteral("Nobody"), true));
    EXPECT_FALSE(header.IsValidManufacturerName(QStringLiteral("ManID(16)"), true));
    EXPECT_EQ(header.ManufacturID(), 106);
}

TEST(TedsHeader, ModelAndSerialTextsAreCheckedAgainstTheLayout)
{
    struct Case {
        std::uint8_t Type;
        const char* Text;
        bool Valid;
    };
    // The three parts need a number, one letter and a number, each within the layout: 32768 is too
    // large for 15 bits but fits the classic 16. A blank or '@' also passes as the letter, while a
    // missing one or a letter outside ASCII does not.
    const Case models[] = {
        {1, "32767-A-63", true}, {1, "32768-A-1", false}, {1, "1-AB-1", false}, {1, "1-1-1", false},
        {1, "1-A-64", false},    {1, "1-A", false},       {1, "1- -0", true},   {1, "1-@-0", true},
        {1, "x-A-1", false},     {1, "-1-A-1", false},    {1, "1--1", false},   {1, "1-A-1-2", false},
        {1, "1-\xC4-1", false},  {0, "65535-Z-0", true},  {0, "65536-Z-0", false},
    };
    for (const Case& c : models) {
        TTedsHeader header;
        header.SetHeaderType(c.Type);
        EXPECT_EQ(header.IsValidModelName(QString::fromLatin1(c.Text), false), c.Valid) << c.Text << " " << int(c.Type);
    }
    TTedsHeader header;
    header.Clear(false);
    // The letter is stored in upper case, so ModelText() does not return the text exactly as
    // typed.
    EXPECT_TRUE(header.IsValidModelName(QStringLiteral("150-e-1"), true));
    EXPECT_EQ(header.ModelNumber(), 150);
    EXPECT_EQ(header.VersionLetter(), 'E');
    EXPECT_EQ(header.VersionNumber(), 1);
    EXPECT_EQ(header.ModelText(), QStringLiteral("150-E-1"));
    // Version 99 is above 63, so nothing is stored, not even the valid model 151 in front of it.
    EXPECT_FALSE(header.IsValidModelName(QStringLiteral("151-E-99"), true));
    EXPECT_EQ(header.ModelNumber(), 150);

    // 16777216 is 2^24, one too many for the IEEE layout but valid in the classic one with its 25
    // bits. Signs and the "$" prefix are refused.
    const Case serials[] = {{1, "16777215", true}, {1, "16777216", false}, {0, "16777216", true},
                            {0, "33554431", true}, {0, "33554432", false}, {1, "abc", false},
                            {1, "-1", false},      {1, "", false},         {1, "$10", false}};
    for (const Case& c : serials) {
        TTedsHeader check;
        check.SetHeaderType(c.Type);
        EXPECT_EQ(check.IsValidSerialNr(QString::fromLatin1(c.Text), true), c.Valid) << c.Text << " " << int(c.Type);
    }
    EXPECT_TRUE(header.IsValidSerialNr(QStringLiteral("77"), true));
    EXPECT_EQ(header.SerialNr(), 77);

    EXPECT_TRUE(header.IsValid(QString(), QStringLiteral("1-A-1"), QStringLiteral("5")));
    EXPECT_FALSE(header.IsValid(QStringLiteral("Nobody"), QStringLiteral("1-A-1"), QStringLiteral("5")));
    EXPECT_FALSE(header.IsValid(QString(), QStringLiteral("1-A-1"), QStringLiteral("x")));
    // Still 77, although a valid call with serial 5 came before: IsValid checks the three texts
    // and stores none of them.
    EXPECT_EQ(header.SerialNr(), 77);
}

TEST(TedsHeader, ManufacturerFileAddsNamedRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("Manufacturers.txt"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Has a comment, an empty line and both kinds of line ending, none of which may end up in a
    // name or add a row.
    file.write("# comment\n\n500\tAcme Sensors\r\n17\tFirst Named\n");
    file.close();

    const std::vector<TTedsManufacturer> rows = LoadTedsManufacturers(fileName);
    // The two built-in rows surround the two that were read. Fatal, since front() and back() need
    // rows.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front().ID, 106);
    EXPECT_EQ(rows.back().ID, 16382);
    TTedsHeader header(rows);
    header.SetManufacturID(500);
    EXPECT_EQ(header.ManufacturerName(), QStringLiteral("Acme Sensors"));
    header.SetManufacturerName(QStringLiteral("FIRST NAMED"));
    EXPECT_EQ(header.ManufacturID(), 17);
    EXPECT_TRUE(header.IsValidManufacturerName(QStringLiteral("acme sensors"), true));
    EXPECT_EQ(header.ManufacturID(), 500);

    // A missing file is no error and leaves just the built-in rows.
    EXPECT_EQ(LoadTedsManufacturers(dir.filePath(QStringLiteral("missing.txt"))).size(), 2u);
    // In turn: a reserved ID, the two built-in IDs, a blank in place of the tab, an ID that is no
    // number, and an ID listed twice.
    const char* bad[] = {"16\tReserved", "16382\tTwice", "106\tMaker again", "500 Acme", "x\tName", "500\tA\n500\tB"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseTedsManufacturerRows(QString::fromLatin1(text), fileName), velmora::core::Exception);
    }
    try {
        ParseTedsManufacturerRows(QStringLiteral("# c\n500\tA\n500\tB"), QStringLiteral("M.txt"));
        ADD_FAILURE();
    } catch (const velmora::core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("M.txt: line 3: ID 500 is listed twice"));
    }

    // The shipped file loads.
    const QString shipped = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/Manufacturers.txt"));
    // Must come before the load: a missing file would give the two built-in rows, and the checks
    // below would pass without reading anything.
    ASSERT_TRUE(QFile::exists(shipped));
    const std::vector<TTedsManufacturer> shippedRows = LoadTedsManufacturers(shipped);
    EXPECT_EQ(shippedRows.front().Name, QStringLiteral("Marokin"));
    EXPECT_EQ(shippedRows.back().Name, QStringLiteral("IEEE 1451 User custom"));
}
