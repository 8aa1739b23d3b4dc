// Tests of the template's records and builders: record positions and growth, access by ID with
// its value kinds, the backup, and the builders in read, rebuild and create mode on a small
// definition written here. Bit images are written by the test's own LSB-first bit writer from the
// definition's field list, not by the records' coder.
#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"

#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::core::ERangeError;

namespace {

// Appends fields to a bit array from bit 1 on, least significant bit first.
class TemplateTestBitWriter {
public:
    // Keeps only a reference, so the bit array must outlive the writer. Put and Text7 collect
    // characters in FImage; the array itself stays untouched until Load.
    explicit TemplateTestBitWriter(TDataBitArray& ABits) : FBits(ABits) {}
    // Appends the low ACount bits of AValue as '0' and '1' characters; higher bits are dropped.
    // Put(3, 5) appends "11000". ACount may not exceed 64, the width of the shifted value.
    TemplateTestBitWriter& Put(std::uint64_t AValue, int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            FImage += ((AValue >> i) & 1) != 0 ? '1' : '0';
        return *this;
    }
    // Writes 7 bits per character and no length, so the caller puts the count first, as in Put(3,
    // 5).Text7("abc").
    TemplateTestBitWriter& Text7(const char* AText)
    {
        for (const char* c = AText; *c != 0; ++c)
            Put(static_cast<std::uint8_t>(*c), 7);
        return *this;
    }
    // Stores the image at bit 1 and sets the cursor there.
    const AnsiString& Load()
    {
        // Image characters count from 0 but array bits from 1, so character i goes to bit i + 1.
        // Bits behind the image keep what they held before.
        for (qsizetype i = 0; i < FImage.size(); ++i)
            FBits.SetItem(static_cast<std::int32_t>(i + 1), FImage[i] == '1' ? 1 : 0);
        // Reading has to start at the image's first bit. A read that consumes the whole image then
        // leaves the cursor at 1 + image.size(), which the read tests check.
        FBits.SetDataPos(1);
        return FImage;
    }

private:
    TDataBitArray& FBits;
    AnsiString FImage;
};

const TAStringList& TemplateTestCaseList()
{
    // Static, so the address handed to AddSelectCase and AddConstEnum stays valid after the
    // building function returns. A 2-bit case field can also hold 3, which has no name here.
    static const TAStringList list(QStringLiteral("ModeEnum"),
                                   {QStringLiteral("Plain"), QStringLiteral("Scaled"), QStringLiteral("Table")});
    return list;
}

// A small definition: selector and template ID, a date, a select case whose cases 1 and 2 add
// different records, a Single, a counted text, a fixed constant and a struct array of UnInt.
void TemplateTestDefinition(TTemplate& ATemplate)
{
    // The order of the calls is the bit layout, so moving a record here means moving its field in
    // each image the tests write. The update type must be set before this function runs, because
    // it decides where the values come from.
    ATemplate.AddRecord("%Selector%", "Selector of descriptor", tdtUnInt, 2, 0, 0, KTedsAccessInternal);
    ATemplate.AddRecord("%TID%", "Template ID", tdtUnInt, 8, 99, 0, KTedsAccessCAL);
    ATemplate.AddRecord("%CalDate", "Calibration date", tdtDate, 16, 0, 0, KTedsAccessCAL);
    // The body runs once per build in the read, rebuild and create modes; the loop form lets the
    // template decide on the number of passes.
    while (ATemplate.SelectLoop(0)) {
        // Adds the 2-bit case field and returns the case to build, so the records that follow
        // depend on the stored, carried or default value. The last argument, 1, is the case that
        // create mode takes. Cases 0 and 3 add no records.
        switch (ATemplate.AddSelectCase("SELECTCASE:Mode", "Mode", 2, KTedsAccessUSR, &TemplateTestCaseList(), 1)) {
        case 1:
            // The value is the start value plus code times step: with start 0 and step 0.5, code 7
            // reads as 3.5.
            ATemplate.AddRecord("%Scale", "Scale", tdtConRes, 10, 0, 0.5, KTedsAccessCAL, "V");
            ATemplate.AddRecord("%Gain", "Gain", tdtUnInt, 4, 3, 0, KTedsAccessCAL);
            break;
        case 2:
            // The same ID as in case 1 but 6 bits wide instead of 4, so that a rebuild has to
            // carry one value between two widths.
            ATemplate.AddRecord("%Gain", "Gain", tdtUnInt, 6, 3, 0, KTedsAccessCAL);
            break;
        default:
            break;
        }
    }
    ATemplate.AddRecord("%Ref", "Reference", tdtSingle, 32, 1.5, 0, KTedsAccessUSR);
    // Internal access: read mode moves past the 32 bits but keeps 2.5, whatever the image holds.
    ATemplate.AddRecord("%Fixed", "Fixed reference", tdtSingle, 32, 2.5, 0, KTedsAccessInternal);
    // The 5 bits are the character count, followed by 7 bits per character. An empty text takes 5
    // bits, "abc" takes 5 + 3 * 7 = 26, and 31 characters are the maximum.
    ATemplate.AddRecord("%Name", "Name", tdtString7, 5, 0, 0, KTedsAccessUSR);
    // A constant takes no bits in the image; its value is the index 2 from the definition, in read
    // and rebuild mode too.
    ATemplate.AddConstEnum("%Kind", "Kind", 2, KTedsAccessID, AnsiString(), &TemplateTestCaseList());
    // With 0 bits there is no code to scale, so the value stays at the start value of 20.
    ATemplate.AddRecord("%Offset", "Offset", tdtConRes, 0, 20, 0.001, KTedsAccessID, "Hz");
    while (ATemplate.StructArrayLoop(0)) {
        // The 3-bit count is itself a record and its value is returned, so up to 7 points can
        // follow. Create mode gives 0 and therefore adds no points.
        const std::int32_t count = ATemplate.AddStructArray("STRUCTARRAY:Points", "Points", tdtUnInt, 3, 0, KTedsAccessCAL);
        // Numbering from 1 gives each element an ID of its own, which access by ID and the
        // carrying of values in a rebuild depend on.
        for (std::int32_t k = 1; k <= count; ++k)
            ATemplate.AddRecord("%Point" + QByteArray::number(k), "Point", tdtUnInt, 4, 0, 0, KTedsAccessCAL);
    }
}

void TemplateTestBuild(TTemplate& ATemplate, std::uint8_t AMode)
{
    // The mode comes first because the definition's calls act on it. For a rebuild the backup must
    // be taken before the definition runs, since the new records overwrite the entries that hold
    // the old values.
    ATemplate.SetUpdateType(AMode);
    if (AMode == tutRebuild)
        ATemplate.CopyToBackup();
    // Without the reset the definition would append behind the records of the previous build
    // instead of replacing them.
    ATemplate.SetRecordPos(0);
    TemplateTestDefinition(ATemplate);
    // Skipped for a rebuild, where CopyToBackup has already blanked the entries, so no record of
    // the earlier layout stays behind the new end.
    if (AMode != tutRebuild)
        ATemplate.ClearNotUsed();
}

// Every built record's bits, in order.
AnsiString TemplateTestRecordBits(const TTemplate& ATemplate)
{
    AnsiString bits;
    // RecordPos is the index behind the last built record, so the spare entries are left out.
    for (std::int32_t i = 0; i < ATemplate.RecordPos(); ++i) {
        const TRecordEntry& entry = *ATemplate.GetItem(i);
        // Cutting to BitSize keeps each record at its width in the layout; the 0-bit constants add
        // nothing, which keeps the result comparable with a written image.
        bits += entry.CalcBitsFromValue().left(entry.BitSize());
    }
    return bits;
}

// The template is built on the addresses of the two members declared before it. Members are
// destroyed in reverse order, so both outlive it. Each test gets a fresh set.
class TemplateTest : public ::testing::Test {
protected:
    TDataBitArray FBits;
    TTedsHeader FHeader;
    TTemplate FTemplate{&FBits, &FHeader, 0};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Records and positions

TEST_F(TemplateTest, NewTemplateHas128FreeEntriesAndGrowsBy16)
{
    EXPECT_EQ(FTemplate.Count(), 128);
    EXPECT_FALSE(FTemplate.Used());
    EXPECT_EQ(FTemplate.TemplateID(), -1);
    EXPECT_EQ(FTemplate.SelectorID(), 0);
    EXPECT_EQ(FTemplate.ManufacturerID(), 0);
    // The last of the 128 entries. A free entry is marked by an ID of one space, not by an empty
    // one.
    EXPECT_EQ(FTemplate.GetItem(127)->ID, " ");

    FTemplate.SetUpdateType(tutNew);
    for (int i = 0; i < 128; ++i)
        FTemplate.AddRecord("%R" + QByteArray::number(i), "R", tdtUnInt, 1, 0, 0, KTedsAccessID);
    EXPECT_EQ(FTemplate.Count(), 144); // the 128th record's advance reached the end of the list
    FTemplate.AddRecord("%R128", "R", tdtUnInt, 1, 0, 0, KTedsAccessID);
    EXPECT_EQ(FTemplate.Count(), 144);
    EXPECT_EQ(FTemplate.RecordPos(), 129);
    EXPECT_TRUE(FTemplate.Used());
    EXPECT_EQ(FTemplate.BitSize(), 129);
    // None of the added records is %TID%, so the template ID stays at -1 although the template is
    // in use.
    EXPECT_EQ(FTemplate.TemplateID(), -1);

    // Negative indexes count from the record position.
    EXPECT_EQ(FTemplate.GetItem(-2)->ID, "%R128");
    // A negative index n stands for RecordPos + 1 + n. At position 129, -1 is the free entry 129
    // and -2 is the last built record, 128.
    EXPECT_EQ(FTemplate.GetItem(-1), FTemplate.GetItem(129));
    // Index 144 equals Count and lies just behind the last entry; -200 resolves to 129 + 1 - 200 =
    // -70. Both must throw instead of being clamped.
    EXPECT_THROW(FTemplate.GetItem(144), ERangeError);
    EXPECT_THROW(FTemplate.GetItem(-200), ERangeError);

    FTemplate.SetCount(10); // only grows
    EXPECT_EQ(FTemplate.Count(), 144);
    FTemplate.Clear();
    EXPECT_FALSE(FTemplate.Used());
    EXPECT_EQ(FTemplate.GetItem(0)->ID, " ");
}

TEST_F(TemplateTest, CreateModeTakesTheDefaults)
{
    TemplateTestBuild(FTemplate, tutNew);
    // Values compare by kind as well as by content, so an integer 0 and a real 0.0 differ. The
    // table therefore spells out the type of each expected value.
    struct Case {
        const char* ID;
        TRecordValue Value;
    };
    // Most entries repeat the definition's default. The date does not: its default argument is 0,
    // yet create mode gives 31.12.2099.
    const Case cases[] = {
        {"%Selector%", std::int64_t{0}},
        {"%TID%", std::int64_t{99}},
        {"%CalDate", AnsiString("31.12.2099")},
        {"SELECTCASE:Mode", std::int64_t{1}},
        {"%Scale", 0.0},
        {"%Gain", std::int64_t{3}},
        {"%Ref", 1.5},
        {"%Name", AnsiString()},
        {"%Kind", std::int64_t{2}},
        {"%Offset", 20.0},
        {"STRUCTARRAY:Points", std::int64_t{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ID);
        TRecordValue value;
        ASSERT_TRUE(FTemplate.FindFieldGraph(c.ID, value));
        EXPECT_EQ(value, c.Value);
    }
    // Eleven records outside the loops' inner parts would not fit here: case 1 adds scale and
    // gain, the array adds just its count, and together with the fixed Single that makes 12.
    EXPECT_EQ(FTemplate.RecordPos(), 12);
    EXPECT_EQ(FTemplate.TemplateID(), 99);
    EXPECT_EQ(FTemplate.RecordStartPos(), 1);
    // The terms stand in build order. The two zeros are the constants %Kind and %Offset, the 5 is
    // the count of the empty text and the 3 is the count of the empty array; the sum is 114.
    EXPECT_EQ(FTemplate.BitSize(), 2 + 8 + 16 + 2 + 10 + 4 + 32 + 32 + 5 + 0 + 0 + 3);
}

// ---------------------------------------------------------------------------------------------
// Read mode

TEST_F(TemplateTest, ReadModeDecodesAnIndependentImageThatReencodesToItself)
{
    // -0.15625 is -5/32 and exact in binary, so widening it to double below loses nothing and the
    // values can be compared with ==.
    const float ref = -0.15625f;
    TemplateTestBitWriter writer(FBits);
    // Date codes count days from 1.1.1998: 730 days lead to 1.1.2000, and 60 more, with the leap
    // day, to 1.3.2000, hence 790.
    writer.Put(0, 2).Put(37, 8).Put(790, 16) // 1.3.2000
        .Put(1, 2).Put(7, 10).Put(9, 4)       // case 1: scale 3.5 V, gain 9
        .Put(std::bit_cast<std::uint32_t>(ref), 32)
        .Put(0x12345678, 32)                  // internal Single: bits consumed, start value kept
        .Put(3, 5).Text7("abc")
        .Put(2, 3).Put(5, 4).Put(15, 4);
    const AnsiString image = writer.Load();

    TemplateTestBuild(FTemplate, tutRead);
    // Each field must consume exactly its own width. One wrong width would shift the fields behind
    // it and leave the cursor off the image's end.
    EXPECT_EQ(FBits.DataPos(), 1 + image.size());
    struct Case {
        const char* ID;
        TRecordValue Value;
    };
    const Case cases[] = {
        {"%TID%", std::int64_t{37}},
        {"%CalDate", AnsiString("01.03.2000")},
        {"SELECTCASE:Mode", std::int64_t{1}},
        {"%Scale", 3.5},
        {"%Gain", std::int64_t{9}},
        {"%Ref", static_cast<double>(ref)},
        {"%Fixed", 2.5},
        {"%Name", AnsiString("abc")},
        {"%Kind", std::int64_t{2}},
        {"%Offset", 20.0},
        {"STRUCTARRAY:Points", std::int64_t{2}},
        {"%Point1", std::int64_t{5}},
        {"%Point2", std::int64_t{15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ID);
        TRecordValue value;
        ASSERT_TRUE(FTemplate.FindFieldGraph(c.ID, value));
        EXPECT_EQ(value, c.Value);
    }
    EXPECT_EQ(FTemplate.GetItem(FTemplate.IndexOfRecord("%Name"))->BitSize(), 26);
    EXPECT_EQ(FTemplate.BitSize(), image.size());

    // The internal Single writes its start value back, every other field re-encodes as read.
    AnsiString expected = image;
    AnsiString fixed;
    for (int i = 0; i < 32; ++i)
        fixed += ((std::bit_cast<std::uint32_t>(2.5f) >> i) & 1) != 0 ? '1' : '0';
    // The sum is the 0-based offset of the internal Single, 74: the widths of the fields before
    // it, with the case 1 records included.
    expected.replace(2 + 8 + 16 + 2 + 10 + 4 + 32, 32, fixed);
    EXPECT_EQ(TemplateTestRecordBits(FTemplate), expected);
}

TEST_F(TemplateTest, ReadModeFollowsTheStoredCase)
{
    // Case 2 holds a 6-bit gain and no scale; case 3 has no records at all.
    for (const std::uint64_t selected : {2u, 3u}) {
        SCOPED_TRACE(selected);
        TDataBitArray bits;
        TTemplate item(&bits, &FHeader, 0);
        TemplateTestBitWriter writer(bits);
        // A gain of 45 needs all 6 bits. Decoded with the 4 bits of case 1 it would come out as
        // 13, so the value also shows which case was built.
        writer.Put(0, 2).Put(1, 8).Put(0, 16).Put(selected, 2);
        if (selected == 2)
            writer.Put(45, 6);
        // The fields behind the select: two Singles, an empty text and an empty array. They line
        // up only if the select consumed the width of its own case.
        writer.Put(0, 32).Put(0, 32).Put(0, 5).Put(0, 3);
        const AnsiString image = writer.Load();
        TemplateTestBuild(item, tutRead);
        EXPECT_EQ(bits.DataPos(), 1 + image.size());
        EXPECT_EQ(item.IndexOfRecord("%Scale"), -1);
        std::int64_t gain = -1;
        // In case 3 no %Gain record exists, so the call has to answer false.
        EXPECT_EQ(item.GetRecordInteger("%Gain", gain), selected == 2);
        if (selected == 2) {
            EXPECT_EQ(gain, 45);
        }
    }
}

TEST_F(TemplateTest, AllOnesSingleIsNoValue)
{
    TemplateTestBitWriter writer(FBits);
    // Case 0 adds no records, so the two all-ones patterns land on %Ref and %Fixed.
    writer.Put(0, 2).Put(1, 8).Put(0, 16).Put(0, 2).Put(0xFFFFFFFFu, 32).Put(0xFFFFFFFFu, 32).Put(0, 5).Put(0, 3);
    writer.Load();
    TemplateTestBuild(FTemplate, tutRead);
    TRecordValue value;
    ASSERT_TRUE(FTemplate.FindFieldGraph("%Ref", value));
    // All ones is a NaN pattern in IEEE 754. NaN is unequal to itself, so the test needs isnan
    // here instead of a comparison.
    EXPECT_TRUE(std::isnan(std::get<double>(value)));
    // The 7 is a marker: both getters must answer false and leave the caller's variable alone.
    double number = 7;
    EXPECT_FALSE(FTemplate.GetRecordDouble("%Ref", number));
    EXPECT_FALSE(FTemplate.GetRecordNumber("%Ref", number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(FTemplate.GetRecordDouble("%Fixed", number)); // internal: its start value
    EXPECT_EQ(number, 2.5);
}

TEST_F(TemplateTest, ReadBeyondTheBitArrayKeepsTheRecordsBuiltSoFar)
{
    // The counted text asks for 31 characters where the bit array ends after a few.
    const std::int32_t start = FBits.Count() - (2 + 8 + 16 + 2 + 32 + 32 + 5 + 20) + 1;
    FBits.SetDataPos(start);
    // Pairs of value and width, again least significant bit first. They end with the text count of
    // 31, which asks for 217 bits where 20 are left before the array's end.
    const std::uint32_t fields[][2] = {{0, 2}, {1, 8}, {0, 16}, {0, 2}, {0, 32}, {0, 32}, {31, 5}};
    std::int32_t pos = start;
    for (const auto& field : fields) {
        for (std::uint32_t i = 0; i < field[1]; ++i)
            FBits.SetItem(pos++, (field[0] >> i) & 1);
    }
    FBits.SetDataPos(start);
    FTemplate.SetUpdateType(tutRead);
    EXPECT_THROW(TemplateTestDefinition(FTemplate), ERangeError);
    // The failed read must not enlarge the bit array.
    EXPECT_EQ(FBits.Count(), TDataBitArray::KInitialBits);
    EXPECT_EQ(FTemplate.RecordPos(), 6); // selector .. internal Single; the text is not built
    EXPECT_EQ(FTemplate.GetItem(-2)->ID, "%Fixed");
}

// ---------------------------------------------------------------------------------------------
// Rebuild mode and the backup

TEST_F(TemplateTest, RebuildCarriesValuesByIDThroughTheNewLayout)
{
    TemplateTestBuild(FTemplate, tutNew);
    ASSERT_TRUE(FTemplate.SetRecordString("%CalDate", QStringLiteral("5.6.2021")));
    ASSERT_TRUE(FTemplate.SetRecordDouble("%Scale", 12.0));
    ASSERT_TRUE(FTemplate.SetRecordInteger("%Gain", 14));
    ASSERT_TRUE(FTemplate.SetRecordString("%Name", QStringLiteral("probe")));
    ASSERT_TRUE(FTemplate.SetRecordDouble("%Ref", 0.25));
    // A 0-bit constant answers true and keeps its value.
    EXPECT_TRUE(FTemplate.SetRecordDouble("%Offset", 99.0));
    EXPECT_TRUE(FTemplate.SetRecordInteger("%Kind", 0));
    // Written straight into the entry because the setter leaves a 0-bit constant unchanged. The
    // backup now holds 0, and the rebuild has to restore the defined 2.
    FTemplate.GetItem(FTemplate.IndexOfRecord("%Kind"))->Value = std::int64_t{0}; // a backup that differs
    // Switch to case 2 by hand (the rebuild of a select is the building code's).
    FTemplate.GetItem(FTemplate.IndexOfRecord("SELECTCASE:Mode"))->Value = std::int64_t{2};

    TemplateTestBuild(FTemplate, tutRebuild);
    std::int64_t integer = 0;
    double real = 0;
    QString text;
    EXPECT_EQ(FTemplate.IndexOfRecord("%Scale"), -1);
    ASSERT_TRUE(FTemplate.GetRecordInteger("%Gain", integer));
    EXPECT_EQ(integer, 14); // now 6 bits wide
    ASSERT_TRUE(FTemplate.GetRecordString("%CalDate", text));
    // The date keeps the form in which it was set, while a date decoded from bits is padded, as in
    // "01.03.2000".
    EXPECT_EQ(text, QStringLiteral("5.6.2021"));
    ASSERT_TRUE(FTemplate.GetRecordString("%Name", text));
    EXPECT_EQ(text, QStringLiteral("probe"));
    ASSERT_TRUE(FTemplate.GetRecordDouble("%Ref", real));
    EXPECT_EQ(real, 0.25);
    ASSERT_TRUE(FTemplate.GetRecordDouble("%Offset", real));
    EXPECT_EQ(real, 20.0);
    ASSERT_TRUE(FTemplate.GetRecordInteger("%Kind", integer));
    EXPECT_EQ(integer, 2);
    ASSERT_TRUE(FTemplate.GetRecordInteger("SELECTCASE:Mode", integer));
    EXPECT_EQ(integer, 2);

    // Back to case 1: the scale was not in the last layout and takes its default; the gain is
    // clamped to the 4 bits of case 1.
    FTemplate.GetItem(FTemplate.IndexOfRecord("SELECTCASE:Mode"))->Value = std::int64_t{1};
    // The select already says case 1, but until the rebuild the gain record is still 6 bits wide,
    // so 60 fits. The rebuild then clamps it to 15.
    FTemplate.SetRecordInteger("%Gain", 60);
    TemplateTestBuild(FTemplate, tutRebuild);
    ASSERT_TRUE(FTemplate.GetRecordDouble("%Scale", real));
    EXPECT_EQ(real, 0.0);
    ASSERT_TRUE(FTemplate.GetRecordInteger("%Gain", integer));
    EXPECT_EQ(integer, 15);
}

TEST_F(TemplateTest, BackupCoversSpareEntriesWhoseBlankIDIsNeverFound)
{
    TemplateTestBuild(FTemplate, tutNew);
    FTemplate.CopyToBackup();
    const TRecordEntry& spare = *FTemplate.GetItem(100);
    EXPECT_EQ(spare.ID_Backup, " ");
    EXPECT_EQ(spare.ID, " ");
    TRecordValue value;
    EXPECT_TRUE(FTemplate.FindBackupValue("%TID%", value));
    EXPECT_EQ(value, TRecordValue(std::int64_t{99}));
    // Entry 1 was %TID%. Taking the backup blanks the current record, so its value can be found
    // just in the backup until the definition is run again.
    EXPECT_EQ(FTemplate.GetItem(1)->ID, " ");
    EXPECT_EQ(FTemplate.GetItem(1)->DataType, 0);
    EXPECT_FALSE(FTemplate.FindBackupValue("%Missing", value));
}

// ---------------------------------------------------------------------------------------------
// Access by ID

TEST_F(TemplateTest, AccessByIDAnswersFalseForMissingRecordsAndOtherKinds)
{
    TemplateTestBuild(FTemplate, tutNew);
    std::int64_t integer = -7;
    double real = -7;
    QString text = QStringLiteral("keep");
    AnsiString ansi = "keep";
    EXPECT_FALSE(FTemplate.GetRecordInteger("%Missing", integer));
    // The typed getters do not convert between kinds: %Scale holds a real, so asking for an
    // integer fails. GetRecordNumber below accepts the integer gain and gives it as a real.
    EXPECT_FALSE(FTemplate.GetRecordInteger("%Scale", integer));
    EXPECT_FALSE(FTemplate.GetRecordDouble("%Gain", real));
    EXPECT_FALSE(FTemplate.GetRecordString("%Gain", text));
    EXPECT_FALSE(FTemplate.GetRecordAnsi("%Ref", ansi));
    EXPECT_EQ(integer, -7);
    EXPECT_EQ(real, -7);
    EXPECT_EQ(text, QStringLiteral("keep"));
    EXPECT_EQ(ansi, "keep");
    EXPECT_TRUE(FTemplate.GetRecordNumber("%Gain", real));
    EXPECT_EQ(real, 3.0);
    EXPECT_TRUE(FTemplate.GetRecordUnit("%Scale", text));
    EXPECT_EQ(text, QStringLiteral("V"));

    EXPECT_FALSE(FTemplate.SetRecordInteger("%Scale", 1));
    EXPECT_FALSE(FTemplate.SetRecordDouble("%Gain", 1.0));
    EXPECT_FALSE(FTemplate.SetRecordString("%Gain", QStringLiteral("1")));
    EXPECT_FALSE(FTemplate.SetRecordAnsi("%Missing", "1"));

    bool exact = false;
    // The return value tells whether the record took a value, the flag whether it was stored
    // unchanged. 12.3 / 0.5 is 24.6, which rounds to code 25, so 12.5 is stored and the flag turns
    // false.
    EXPECT_TRUE(FTemplate.SetRecordDoubleChecked("%Scale", 12.5, exact));
    EXPECT_TRUE(exact);
    EXPECT_TRUE(FTemplate.SetRecordDoubleChecked("%Scale", 12.3, exact)); // snapped to 12.5
    EXPECT_FALSE(exact);
    // $41 is a hexadecimal character code, 0x41 for 'A', so the four characters given are stored
    // as two.
    EXPECT_TRUE(FTemplate.SetRecordAnsi("%Name", "$41b"));
    EXPECT_TRUE(FTemplate.GetRecordAnsi("%Name", ansi));
    EXPECT_EQ(ansi, "Ab");
}

TEST(TemplateRecords, RecordDataAsStringListsTheBuiltRecords)
{
    TDataBitArray bits;
    TTedsHeader header;
    TTemplate item(&bits, &header, 3);
    item.SetUpdateType(tutNew);
    item.AddRecord("%TID%", "Template ID", tdtUnInt, 8, 25, 0, KTedsAccessCAL);
    item.AddRecord("%Sens", "Sensitivity", tdtConRes, 0, 2.5, 0, KTedsAccessCAL, "V/V");
    // Each line holds the template's constructor argument 3, the ID, the value and the unit,
    // separated by tabs. A record without a unit keeps its last tab, so the column count stays the
    // same.
    EXPECT_EQ(item.RecordDataAsString(), QStringLiteral("3\t%TID%\t25\t\r\n3\t%Sens\t2.5\tV/V\r\n"));
}

TEST(TemplateRecords, AddListTokenReplacesItsTokenAndKeepsTheSeparators)
{
    struct Case {
        AnsiString Token;
        AnsiString List;
        AnsiString Result;
    };
    // The token ends up once, at the end of the list: earlier copies are removed, the other tokens
    // keep their place, and a missing closing semicolon is added first.
    const Case cases[] = {
        {"CERR:1;", "", "CERR:1;"},
        {"CERR:1;", "A:2;", "A:2;CERR:1;"},
        {"CERR:1;", "A:2", "A:2;CERR:1;"},
        {"CERR:1;", "CERR:1;A:2;CERR:1;", "A:2;CERR:1;"},
        {"CERR:1;", "CERR:1;", "CERR:1;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTemplate::AddListToken(c.Token, c.List), c.Result) << c.List.constData();
}

TEST(TemplateRecords, LoopsRunTheirBodyOnceOutsideTheDescribeMode)
{
    TDataBitArray bits;
    TTedsHeader header;
    TTemplate item(&bits, &header, 0);
    for (const std::uint8_t mode : {tutRead, tutRebuild, tutNew}) {
        item.SetUpdateType(mode);
        int selects = 0;
        // The condition must be true once and then false, and start afresh for the next mode on
        // the same template. The inner loop has to do the same without disturbing the outer one.
        while (item.SelectLoop(1)) {
            ++selects;
            int arrays = 0;
            while (item.StructArrayLoop(2))
                ++arrays;
            EXPECT_EQ(arrays, 1);
        }
        EXPECT_EQ(selects, 1);
        EXPECT_EQ(item.MakeTDL().GetTypeEx(1), -1);
    }
}

TEST_F(TemplateTest, ReadThatFailsInsideASelectLeavesTheNextReadWhole)
{
    // A damaged image ends inside case 1 (the scale needs 10 bits, 4 are left).
    const std::int32_t start = FBits.Count() - (2 + 8 + 16 + 2 + 4) + 1;
    const std::uint32_t fields[][2] = {{0, 2}, {1, 8}, {0, 16}, {1, 2}, {0, 4}};
    std::int32_t pos = start;
    for (const auto& field : fields) {
        for (std::uint32_t i = 0; i < field[1]; ++i)
            FBits.SetItem(pos++, (field[0] >> i) & 1);
    }
    FBits.SetDataPos(start);
    FTemplate.Clear();
    FTemplate.SetUpdateType(tutRead);
    // The exception leaves the select's loop before its condition is asked again. If that state
    // survived, the next read could take the loop as finished and skip the scale and gain.
    EXPECT_THROW(TemplateTestDefinition(FTemplate), ERangeError);

    // The same template then reads a good image from its start, the select's records included.
    TemplateTestBitWriter writer(FBits);
    // Scale code 4 with step 0.5 gives the 2.0 expected below. The image starts at bit 1, away
    // from the damaged one at the array's end.
    writer.Put(0, 2).Put(1, 8).Put(0, 16).Put(1, 2).Put(4, 10).Put(2, 4).Put(0, 32).Put(0, 32).Put(0, 5).Put(0, 3);
    const AnsiString image = writer.Load();
    // The update type is not set again: read mode stays in force through both the exception and
    // Clear.
    FTemplate.Clear();
    TemplateTestDefinition(FTemplate);
    EXPECT_EQ(FBits.DataPos(), 1 + image.size());
    double scale = 0;
    ASSERT_TRUE(FTemplate.GetRecordDouble("%Scale", scale));
    EXPECT_EQ(scale, 2.0);
}

TEST_F(TemplateTest, ChangingASelectRebuildsKeepingTheValuesOfSurvivingIDs)
{
    ASSERT_EQ(FTemplate.AddEmptyTemplate(25, 0, 0), 0);
    ASSERT_TRUE(FTemplate.SetRecordString("%CalDate", QStringLiteral("5.6.2021")));
    ASSERT_TRUE(FTemplate.SetRecordDouble("%Sens@Ref", 0.01));
    double sens = 0;
    // Read back because the record may store the nearest value it can encode instead of 0.01; the
    // later comparison uses what was really stored.
    ASSERT_TRUE(FTemplate.GetRecordDouble("%Sens@Ref", sens));
    ASSERT_EQ(FTemplate.IndexOfRecord("%Stiffness"), -1);
    // A rebuild would give the fixed record its defined value again.
    TRecordEntry& fixed = *FTemplate.GetItem(FTemplate.IndexOfRecord("%ElecSigType"));
    // A copy, taken before the entry is overwritten. The value 3 then serves as a marker: it
    // survives as long as no rebuild takes place.
    const TRecordValue defined = fixed.Value;
    fixed.Value = std::int64_t{3};

    EXPECT_TRUE(FTemplate.SetRecordInteger("SELECTCASE:Transducer Type", 0)); // the value it has
    EXPECT_EQ(fixed.Value, TRecordValue(std::int64_t{3}));
    EXPECT_EQ(FTemplate.IndexOfRecord("%Stiffness"), -1);

    // A different case makes the setter rebuild the template by itself, which brings in
    // %Stiffness. Entries may hold other records afterwards, so the checks below look them up by
    // ID and no longer use the reference.
    EXPECT_TRUE(FTemplate.SetRecordInteger("SELECTCASE:Transducer Type", 1));
    EXPECT_NE(FTemplate.IndexOfRecord("%Stiffness"), -1);
    TRecordValue value;
    ASSERT_TRUE(FTemplate.FindFieldGraph("%ElecSigType", value));
    EXPECT_EQ(value, defined);
    QString date;
    ASSERT_TRUE(FTemplate.GetRecordString("%CalDate", date));
    EXPECT_EQ(date, QStringLiteral("5.6.2021"));
    double kept = 0;
    ASSERT_TRUE(FTemplate.GetRecordDouble("%Sens@Ref", kept));
    EXPECT_EQ(kept, sens);
    std::int64_t selected = 0;
    ASSERT_TRUE(FTemplate.GetRecordInteger("SELECTCASE:Transducer Type", selected));
    EXPECT_EQ(selected, 1);
}
