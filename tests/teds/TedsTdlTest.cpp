// Tests of the TDL writer: the validation key code over Windows-1252 bytes, the record lines by
// type, the select-case blocks with their case entries and dropped enumerations, the description
// of a whole standard template, and the files CreateTDL writes.
#include "teds/Template.h"

#include "core/CoreTestHelpers.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsTemplateDefs.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora::teds;
using namespace velmora;

namespace {

// Fixture for the describe mode of the definitions, in which running a template definition
// collects lines of text in MakeTDL() and adds no records to the template. Tests either go through
// Describe or set the same mode by hand when they need single steps or a whole template.
class TdlWriter : public ::testing::Test {
protected:
    // The lines a definition body writes in describe mode, from an empty state.
    QStringList Describe(const std::function<void(TTemplateDefiner&)>& ABody)
    {
        // The mode is set and the line store cleared before the body runs. Without the clear, a
        // test that calls Describe in a loop would find the lines of earlier cases in front of its
        // own.
        Tmpl.SetUpdateType(tutTDL);
        Tmpl.MakeTDL().Clear(true);
        TTemplateDefiner def(Tmpl, {});
        ABody(def);
        return Tmpl.MakeTDL().MStr();
    }

    // Tmpl is built from the addresses of Bits and Header, so both must be declared before it:
    // members are constructed in order of declaration and destroyed in reverse.
    TTedsHeader Header;
    TDataBitArray Bits;
    TTemplate Tmpl{&Bits, &Header, 0};
};

} // namespace

// The key is the plain sum of the Windows-1252 bytes of the lines, plus 13 + 10 = 23 for the CR LF
// that ends each of them. For "A", "", "A" that is 88 + 23 + 88 = 199.
TEST(TdlKeycode, CountsWindows1252BytesAndCrLfPerLine)
{
    struct Case {
        QStringList Lines;
        std::uint32_t Key;
    };
    // An empty line still counts 23 for its line end. The degree sign has the same byte in Latin-1
    // and Windows-1252, so only the bullet case tells the two encodings apart.
    const Case cases[] = {
        {{QStringLiteral("A")}, 65 + 13 + 10},
        {{QString()}, 23},
        {{QStringLiteral("\u00B0C")}, 0xB0 + 0x43 + 23}, // degree sign 0xB0
        {{QStringLiteral("\u2022")}, 0x95 + 23},         // bullet: 0x95 in Windows-1252, not in Latin-1
        {{QStringLiteral("A"), QString(), QStringLiteral("A")}, 88 + 23 + 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(TdlValidationKeycode(c.Lines), c.Key);
    }
}

// Each case runs one Record or ConstEnum call and compares the complete output, so a surplus line
// fails as well as a wrong one.
TEST_F(TdlWriter, RecordLinesByType)
{
    struct Case {
        const char* Name;
        std::function<void(TTemplateDefiner&)> Build;
        QStringList Lines;
    };
    // The number after the tolerance sets the access word: 2 gives CAL, 1 and 4 give ID, 3 gives
    // USR. A record of 0 bits has no room for a value in the memory, so its line ends with the
    // value itself, as in "= 20". For UnInt that value is rounded: 3.6 is written as 4.
    const Case cases[] = {
        {"0-bit ConRes", [](TTemplateDefiner& d) { d.Record("%Fc", "Cut-off", tdtConRes, 0, 20, 0.001, 2, "Hz"); },
         {QStringLiteral("%Fc, \"Cut-off\", CAL, 0, ConRes, 20, 0.001, \"rp\", \"Hz\" = 20")}},
        {"ConRelRes", [](TTemplateDefiner& d) { d.Record("%G", "Gain", tdtConRelRes, 12, 0.25, 0.0015, 1, "V/C"); },
         {QStringLiteral("%G, \"Gain\", ID, 12, ConRelRes, 0.25, 0.0015, \"rp\", \"V/C\"")}},
        {"0-bit Single", [](TTemplateDefiner& d) { d.Record("%Min", "Minimum", tdtSingle, 0, 4, 0, 4, "mA"); },
         {QStringLiteral("%Min, \"Minimum\", ID, 0, Single, \"0.000E+0\", \"mA\" = 4")}},
        {"0-bit UnInt", [](TTemplateDefiner& d) { d.Record("%N", "Count", tdtUnInt, 0, 3.6, 0, 3); },
         {QStringLiteral("%N, \"Count\", USR, 0, UnInt, \"\", \"\" = 4")}},
        {"Date", [](TTemplateDefiner& d) { d.Record("%CalDate", "Calibration date", tdtDate, 16, 0, 0, 2); },
         {QStringLiteral("%CalDate, \"Calibration date\", CAL, 16, Date, \"dd-mm-yyyy\", \"\"")}},
        {"Chr5", [](TTemplateDefiner& d) { d.Record("%CalInitials", "Initials", tdtChr5, 15, 0, 0, 2); },
         {QStringLiteral("%CalInitials, \"Initials\", CAL, 15, Chr5, \"s\", \"\"")}},
        {"degree unit", [](TTemplateDefiner& d) { d.Record("%T", "Temp", tdtConRes, 5, 15, 0.5, 2, "\u00B0C"); },
         {QStringLiteral("%T, \"Temp\", CAL, 5, ConRes, 15, 0.5, \"rp\", \"\u00B0C\"")}},
        {"struct array",
         [](TTemplateDefiner& d) {
             // The prefix "STRUCTARRAY:" of the ID becomes the keyword of the line. Neither the
             // type nor the list passed here shows up in the output.
             d.Record("STRUCTARRAY:TF_Table", "Transfer function table", tdtEnumerate, 7, 0, 0, 2, "",
                      &TTdlEnumLists::CalTableEnum);
         },
         {QStringLiteral("STRUCTARRAY TF_Table, \"Transfer function table\", CAL, 7")}},
        {"enumeration",
         [](TTemplateDefiner& d) {
             // A list is declared by an ENUMERATE line that comes before the record naming it, and
             // the record carries the list's name where other records carry their type.
             d.Record("%Direction", "Direction", tdtEnumerate, 2, 0, 0, 2, "", &TTdlEnumLists::DirectionEnum);
         },
         {QStringLiteral("ENUMERATE DirectionEnum, \"X\", \"Y\", \"Z\", \"N/A\""),
          QStringLiteral("%Direction, \"Direction\", CAL, 2, DirectionEnum, \"e\", \"\"")}},
        {"0-bit enumeration record",
         [](TTemplateDefiner& d) {
             // The value 1 is a zero-based index into the list, so it is written as the second
             // item, Negative. Here the item stands without quotes, unlike in the case entries of
             // a select.
             d.Record("%Sign", "Sign", tdtEnumerate, 0, 1, 0, 4, "", &TTdlEnumLists::SignEnum);
         },
         {QStringLiteral("ENUMERATE SignEnum, \"Positive\", \"Negative\""),
          QStringLiteral("%Sign, \"Sign\", ID, 0, SignEnum, \"e\", \"\" = Negative")}},
        {"fixed enumeration writes nothing",
         [](TTemplateDefiner& d) { d.ConstEnum("%MapMeth", "Mapping", 0, &TTdlEnumLists::MapMethEnum); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Describe(c.Build), c.Lines);
    }
    // Describing must leave the template itself alone: after all the cases it still holds no
    // record.
    EXPECT_EQ(Tmpl.RecordPos(), 0);
}

TEST_F(TdlWriter, NumbersUseAPointUnderACommaLocale)
{
    // A German locale would write 20.5 as "20,5", and that comma would read as a field separator
    // in the record line.
    const TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    const QStringList lines =
        Describe([](TTemplateDefiner& d) { d.Record("%Fc", "Cut-off", tdtConRes, 0, 20.5, 0.001, 2, "Hz"); });
    // The size is asserted first because lines[0] on an empty list is out of range.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("ConRes, 20.5, 0.001, \"rp\", \"Hz\" = 20.5"))) << lines[0].toStdString();
}

// %A is recorded twice to show that the second call adds neither its property nor its unit again.
// %C has no unit, and no empty entry appears in the unit list for it.
TEST_F(TdlWriter, UnitsAndPropertiesAreListedOnceInFirstSeenOrder)
{
    // The returned lines are dropped on purpose; the property and unit lists gathered during the
    // same run are what is checked.
    Describe([](TTemplateDefiner& d) {
        d.Record("%A", "a", tdtConRes, 8, 0, 1, 2, "Hz");
        d.Record("%B", "b", tdtConRes, 8, 0, 1, 2, "V");
        d.Record("%A", "a", tdtConRes, 8, 0, 1, 2, "Hz");
        d.Record("%C", "c", tdtUnInt, 8, 0, 0, 2);
    });
    EXPECT_EQ(Tmpl.MakeTDL().MPropStrings(), QStringList({"%A", "%B", "%C"}));
    EXPECT_EQ(Tmpl.MakeTDL().MUnitStrings(), QStringList({"Hz", "V"}));
}

// A select keeps its ENUMERATE line only when a case entry was written: in a select that names its
// own property every case (but "No" and custom ones) gets one; in a structural select only cases
// without record lines do.
TEST_F(TdlWriter, SelectBlocksFlushCaseEntriesAndDropUnreferencedEnumerations)
{
    // Indentation grows by two spaces a level: the select starts at the margin, its CASE lines at
    // two spaces, and the records inside a case at four.
    const QString rec = QStringLiteral("    %S, \"S\", CAL, 8, UnInt, \"\", \"\"");
    struct Case {
        const char* Name;
        const char* ID;
        // A pointer to a data member picks the list, so the table needs no TTdlEnumLists object
        // and can pass the pointer on to Select unchanged.
        TAStringList TTdlEnumLists::*Enum;
        bool Records[2]; // the cases that describe a record
        QStringList Lines;
    };
    // The entry's ID comes from the list's name without "Enum": TransTypeEnum gives
    // %MDEF_TransType. Its description is the select's title "Sel" in a structural select, but
    // "Shunt", from the select's own ID, in the one that names a property. The empty string at the
    // end of each block is the blank line after ENDSELECT.
    const Case cases[] = {
        {"structural, second case empty: entry and enumeration kept", "SELECTCASE:Transducer Type",
         &TTdlEnumLists::TransTypeEnum,
         {true, false},
         {QStringLiteral("ENUMERATE TransTypeEnum, \"Accelerometer\", \"Force Transducer\""),
          QStringLiteral("SELECTCASE \"Sel\", USR, 1"), QStringLiteral("  CASE \"Accelerometer\", 0"), rec,
          QStringLiteral("  ENDCASE"), QStringLiteral("  CASE \"Force Transducer\", 1"),
          QStringLiteral("    %MDEF_TransType, \"Sel\", CAL, 0, TransTypeEnum, \"e\", \"\" = \"Force Transducer\""),
          QStringLiteral("  ENDCASE"), QStringLiteral("ENDSELECT"), QString()}},
        {"structural, every case with records: enumeration dropped", "SELECTCASE:Transducer Type",
         &TTdlEnumLists::TransTypeEnum,
         {true, true},
         {QStringLiteral("SELECTCASE \"Sel\", USR, 1"), QStringLiteral("  CASE \"Accelerometer\", 0"), rec,
          QStringLiteral("  ENDCASE"), QStringLiteral("  CASE \"Force Transducer\", 1"), rec,
          QStringLiteral("  ENDCASE"), QStringLiteral("ENDSELECT"), QString()}},
        {"structural, empty case \"No\" has no entry: enumeration dropped", "SELECTCASE:Bridge Shunt Cal",
         &TTdlEnumLists::YesNoEnum,
         {false, true},
         {QStringLiteral("SELECTCASE \"Sel\", USR, 1"), QStringLiteral("  CASE \"No\", 0"), QStringLiteral("  ENDCASE"),
          QStringLiteral("  CASE \"Yes\", 1"), rec, QStringLiteral("  ENDCASE"), QStringLiteral("ENDSELECT"),
          QString()}},
        {"own property: entries right after the cases", "KV_SELECTCASE:%MDEF_Shunt", &TTdlEnumLists::YesNoEnum,
         {false, true},
         {QStringLiteral("ENUMERATE YesNoEnum, \"No\", \"Yes\""), QStringLiteral("SELECTCASE \"Sel\", USR, 1"),
          QStringLiteral("  CASE \"No\", 0"), QStringLiteral("  ENDCASE"), QStringLiteral("  CASE \"Yes\", 1"),
          QStringLiteral("    %MDEF_YesNo, \"Shunt\", CAL, 0, YesNoEnum, \"e\", \"\" = \"Yes\""), rec,
          QStringLiteral("  ENDCASE"), QStringLiteral("ENDSELECT"), QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList lines = Describe([&](TTemplateDefiner& d) {
            // Select calls the body with the index of the case being described. Both lists used
            // here have two items, so ACase stays within Records.
            d.Select(0, c.ID, "Sel", 1, 2, c.Enum, 0, [&](int ACase) {
                if (c.Records[ACase])
                    d.Record("%S", "S", tdtUnInt, 8, 0, 0, 2);
            });
        });
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(Tmpl.MakeTDL().MType(), -1);
    }
}

// The passes are made by hand here, without Select, to show where a list that is too short is
// noticed.
TEST_F(TdlWriter, SelectOverAListOfOneItemFailsOnItsSecondPass)
{
    TAStringList single(QStringLiteral("OneEnum"), {QStringLiteral("Only")});
    Tmpl.SetUpdateType(tutTDL);
    Tmpl.MakeTDL().Clear(true);
    ASSERT_TRUE(Tmpl.SelectLoop(0));
    // The first pass returns case 0, the only index the list has.
    EXPECT_EQ(Tmpl.AddSelectCase("SELECTCASE:One", "One", 1, 2, &single, 0), 0);
    // The loop still grants a second pass; the failure comes from AddSelectCase, which would need
    // an item at index 1.
    ASSERT_TRUE(Tmpl.SelectLoop(0));
    EXPECT_ANY_THROW(Tmpl.AddSelectCase("SELECTCASE:One", "One", 1, 2, &single, 0));
}

TEST_F(TdlWriter, StandardTemplateDescribesNestedBlocksWithoutTouchingItsRecords)
{
    // The template is first built for real, so that there are records and a size which the
    // describing run could disturb.
    ASSERT_EQ(Tmpl.AddEmptyTemplate(25, 0, 0), 0);
    const int records = Tmpl.RecordPos();
    const int size = Tmpl.BitSize();
    Tmpl.SetUpdateType(tutTDL);
    Tmpl.MakeTDL().Clear(true);
    // The arguments here are manufacturer, then template ID, the reverse of AddEmptyTemplate.
    ASSERT_TRUE(RunTemplateDefinitionOf(Tmpl, 0, 25));
    const QStringList lines = Tmpl.MakeTDL().MStr();
    EXPECT_EQ(Tmpl.RecordPos(), records);
    EXPECT_EQ(Tmpl.BitSize(), size);
    // filter keeps the lines that contain the text, at whatever indentation, so nested selects
    // count too. An equal number of ENDSELECT lines shows that each block was closed.
    EXPECT_EQ(lines.filter(QStringLiteral("SELECTCASE ")).size(), 4); // one type select, its two extended ones, transfer
    EXPECT_EQ(lines.filter(QStringLiteral("ENDSELECT")).size(), 4);
    // The extended-functionality select of the force case sits one level in, its records two.
    EXPECT_TRUE(lines.contains(QStringLiteral("    SELECTCASE \"Extended Functionality\", USR, 1")));
    // count compares whole lines, so both copies must have the same eight spaces in front, that
    // is, lie at the same depth.
    EXPECT_EQ(lines.count(QStringLiteral(
                  "        %Stiffness, \"Stiffness of transducer\", CAL, 6, ConRelRes, 1000000, 0.1, \"rp\", \"N/m\"")),
              2);
    // Both type cases have record lines: the structural enumeration is dropped; the transfer
    // function's empty case references its enumeration, which stays.
    EXPECT_FALSE(lines.contains(QStringLiteral("ENUMERATE TransTypeEnum, \"Accelerometer\", \"Force Transducer\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ENUMERATE TranFunctEnum, \"Not specified\", \"Specified\"")));
    EXPECT_EQ(lines.filter(QStringLiteral("%CalInitials, ")).size(), 1);
    EXPECT_EQ(Tmpl.MakeTDL().MType(), -1);
}

TEST_F(TdlWriter, CreateTdlWritesKeyedWindows1252FilesWithCrLf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The clock is fixed because the date goes into the "created" line: 9 March 2026 must come out
    // as 09-03-2026. The source is put back right after CreateTDL, before the next assertion,
    // since a failing ASSERT leaves the test at once and would keep the fixed clock for later
    // tests.
    const core::TNowSource previous =
        core::SetNowSource([] { return core::EncodeDateTime(2026, 3, 9, 10, 0, 0, 0); });
    Tmpl.CreateTDL(dir.path() + QLatin1Char('/'), QStringLiteral("1.2.3"));
    core::SetNowSource(previous);

    // CreateTDL gets the parent folder with its trailing slash and makes the TDL folder below it.
    const QString folder = dir.path() + QStringLiteral("/TDL/");
    for (const char* name : {"unit_list_ManID_106_TID_2.txt", "unit_list_ManID_106_TID_6.txt",
                             "unit_list_ManID_106_TID_7.txt", "unit_list_ManID_106_TID_11.txt", "property_list.txt"})
        EXPECT_TRUE(QFile::exists(folder + QString::fromLatin1(name))) << name;
    QFile file(folder + QStringLiteral("Marokin.tdl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // The final CR LF is cut off first, so that the last item is the key line and not an empty
    // string. Splitting at LF leaves the CR on the other lines, which is why the first line is
    // expected with "\r" and the last has none.
    const QList<QByteArray> lines = bytes.left(bytes.size() - 2).split('\n');
    EXPECT_EQ(lines.first(), "TEMPLATE 106,8,2,\"Marokin Frequency Response Table\"\r");
    EXPECT_TRUE(bytes.contains("\r\n//Marokin.tdl created 09-03-2026 with 1.2.3\r\n"));
    // Template 11 names its base units before its version line.
    EXPECT_TRUE(bytes.contains(
        "TEMPLATE 106,8,11,\"Marokin Channel properties\"\r\n"
        "//The first 106 in the Template field indicates Marokin defined template, the 8 is the number of bits to "
        "read from\r\n"
        "//the bitstream to get the template ID, the 11 is the decimal value of this template ID.\r\n\r\n"
        "//Physical Base Units: (ratio, radian, steradian, meter, kg, sec, Amp, kelvin, mole, candela, scaling, "
        "offset)\r\n"
        "PHYSICAL_UNIT \"Hz\",       (0, 0,0, 0,0,-1, 0,0,0,0,1,0)     // Frequency: Hertz = 1/second\r\n\r\n"
        "TDL_VERSION_NUMBER 2  //Version 2 refers to the final IEEE 1451.4 version 1.0 TDL specification\r\n"
        "ABSTRACT Marokin Channel properties\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nENDTEMPLATE\r\n\r\n//" + QByteArray(111, '-') + "\r\n\r\n"));
    // The literal is split after \xB0 because C is a hexadecimal digit and would otherwise be read
    // as part of the escape. The same holds for \x95 before A in the next check.
    EXPECT_TRUE(bytes.contains("PHYSICAL_UNIT \"\xB0" "C\""));     // degree sign as one byte
    EXPECT_TRUE(bytes.contains("m^2\x95kg/(sec^3\x95" "A)"));       // bullet as 0x95
    // The key is the byte sum of everything before its own line, CR LF included.
    const QByteArray last = lines.last();
    ASSERT_TRUE(last.startsWith("Validation_Keycode "));
    std::uint64_t sum = 0;
    // The key line and its own two end bytes are left out of the sum. The cast matters where char
    // is signed: the degree sign would then add -80 instead of 176.
    for (char byte : bytes.left(bytes.size() - last.size() - 2))
        sum += static_cast<unsigned char>(byte);
    // "Validation_Keycode " is 19 characters long, so the number starts at index 19.
    EXPECT_EQ(last.mid(19).toULongLong(), sum);
    // The line store is empty again once the files are written.
    EXPECT_EQ(Tmpl.MakeTDL().MStr().size(), 0);
}

// A plain file stands where the parent folder is expected, so no folder can be made below it and
// CreateTDL must throw instead of returning quietly.
TEST_F(TdlWriter, CreateTdlRaisesWhenItsFolderCannotBeMade)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Opening for writing has already created the file; it only has to exist, so nothing is
    // written to it.
    blocker.close();
    EXPECT_THROW(Tmpl.CreateTDL(dir.path() + QStringLiteral("/file/"), QStringLiteral("1")), core::EStreamError);
}
