// Tests of the bit array (capacity, growth, cursor, reads past the end), the TDL writer's nesting
// state, and the parts of the template chain that do not need a template definition: count,
// positions, removal with renumbering, look-ups and the shared TEDS date format.
#include "teds/DataBitArray.h"
#include "teds/MakeTDL.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace velmora::teds;
using velmora::core::ERangeError;

namespace {

// Fills a template by hand in create mode: selector, optional manufacturer ID, template ID.
void ChainTestFill(TTemplate& ATemplate, std::int32_t ASelector, std::int32_t AMID, std::int32_t ATID)
{
    // Emptied before it is filled, so a slot that held another template starts without its
    // records. The order of the AddRecord calls below is the order of the fields: selector,
    // manufacturer ID, template ID.
    ATemplate.Clear();
    ATemplate.SetUpdateType(tutNew);
    ATemplate.AddRecord("%Selector%", "Selector of descriptor", tdtUnInt, 2, ASelector, 0, KTedsAccessInternal);
    // Selector 0 gets no manufacturer record. Selector 1 gets one of 0 bits, so the ID is known
    // but takes no room, and selector 2 stores it in 14 bits. A filled template is thus 2 + 8 = 10
    // bits long for selectors 0 and 1, and 2 + 14 + 8 = 24 bits for selector 2.
    if (ASelector > 0)
        ATemplate.AddRecord("%SelectorMID%", "Manufacturer ID", tdtUnInt, ASelector == 1 ? 0 : 14, AMID, 0,
                            KTedsAccessInternal);
    ATemplate.AddRecord("%TID%", "Template ID", tdtUnInt, 8, ATID, 0, KTedsAccessCAL);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Bit array

TEST(TedsDataBitArray, StartsWith20480ZeroBitsAndGrowsBy1024)
{
    TDataBitArray bits;
    EXPECT_EQ(bits.Count(), 20480);
    EXPECT_EQ(bits.DataPos(), 1);
    EXPECT_EQ(bits.DataSize(), 0);
    EXPECT_EQ(bits.GetItem(1), 0);
    EXPECT_EQ(bits.GetItem(20480), 0);
    // Positions count from 1, so the valid range is 1 to Count(). Reading outside it throws and
    // does not enlarge the array, unlike writing behind the end.
    EXPECT_THROW(bits.GetItem(0), ERangeError);
    EXPECT_THROW(bits.GetItem(20481), ERangeError);

    bits.SetItem(20480, 1); // inside: no growth
    EXPECT_EQ(bits.Count(), 20480);
    // Writing leaves the cursor on the bit just written, not behind it. Code that writes and then
    // reads has to set the cursor itself.
    EXPECT_EQ(bits.DataPos(), 20480);
    bits.SetItem(20481, 1); // one past the end: a step of 1024
    EXPECT_EQ(bits.Count(), 21504);
    EXPECT_EQ(bits.GetItem(20481), 1);
    EXPECT_EQ(bits.GetItem(21504), 0);
    // The array now has 21504 bits, and one step would reach only 22528, so the larger index
    // decides the new size.
    bits.SetItem(30000, 1); // further than a step: exactly to the index
    EXPECT_EQ(bits.Count(), 30000);
    bits.SetCount(100); // never shrinks
    EXPECT_EQ(bits.Count(), 30000);
    // Here both growth rules give the same result: the index asked for and one step from 30000 are
    // both 31024.
    bits.SetCount(30000 + 1024);
    EXPECT_EQ(bits.Count(), 31024);
    EXPECT_THROW(bits.SetItem(0, 1), ERangeError);
}

TEST(TedsDataBitArray, ClearSetsEveryBitAndTheCursorButKeepsTheDataSize)
{
    TDataBitArray bits;
    // 25000 lies more than one step beyond the initial 20480 bits, so the capacity becomes exactly
    // 25000. Clear has to keep this grown capacity.
    bits.SetItem(25000, 1);
    bits.SetDataSize(512);
    // The pass with true comes first, so the pass with false starts from an array full of ones and
    // its sum of 0 can only come from clearing.
    for (const bool resetVal : {true, false}) {
        bits.SetDataPos(77);
        bits.Clear(resetVal);
        EXPECT_EQ(bits.DataPos(), 1);
        EXPECT_EQ(bits.DataSize(), 512);
        EXPECT_EQ(bits.Count(), 25000);
        int ones = 0;
        // Counts over the whole capacity, not just the 512 bits of the data size, because Clear
        // works on every bit whatever the data size is.
        for (int i = 1; i <= bits.Count(); ++i)
            ones += bits.GetItem(i);
        EXPECT_EQ(ones, resetVal ? bits.Count() : 0);
    }
}

TEST(TedsDataBitArray, ReadBitsAdvancesTheCursorAndStopsAtTheCapacity)
{
    TDataBitArray bits;
    bits.SetItem(2, 1);
    bits.SetItem(4, 1);
    // The last SetItem left the cursor at 4. From bit 1 on, the set bits 2 and 4 become the second
    // and fourth characters, so the text runs in order of position.
    bits.SetDataPos(1);
    EXPECT_EQ(bits.ReadBits(5), "01010");
    EXPECT_EQ(bits.DataPos(), 6);
    EXPECT_EQ(bits.ReadBits(0), "");
    // Bits 20478, 20479 and 20480 are left. A read of four would need bit 20481 and throws before
    // the cursor moves, so the read of three after it still starts at 20478.
    bits.SetDataPos(20478);
    EXPECT_THROW(bits.ReadBits(4), ERangeError);
    EXPECT_EQ(bits.DataPos(), 20478);
    EXPECT_EQ(bits.ReadBits(3), "000");
}

// ---------------------------------------------------------------------------------------------
// TDL nesting state

TEST(TedsMakeTDL, CreateAndClearResetEveryLevel)
{
    TMakeTDL tdl;
    for (int level = 0; level < TMakeTDL::KLevels; ++level) {
        EXPECT_EQ(tdl.GetTypeEx(level), -1);
        EXPECT_EQ(tdl.GetSpaceCntEx(level), 0);
        EXPECT_EQ(tdl.GetCaseEntryEx(level), QString());
        EXPECT_EQ(tdl.GetCaseEnumEx(level), QString());
    }
    EXPECT_EQ(tdl.MLevel(), 0);
    EXPECT_TRUE(tdl.MStr().isEmpty());
    EXPECT_TRUE(tdl.MPropStrings().isEmpty());
    EXPECT_TRUE(tdl.MUnitStrings().isEmpty());

    // The accessors return the writer's own lists, so streaming into them changes its state
    // directly.
    tdl.MStr() << QStringLiteral("TEMPLATE 106,8,2");
    tdl.MPropStrings() << QStringLiteral("%MDEF_Gain");
    tdl.MUnitStrings() << QStringLiteral("Hz");
    // The level has to be set first: the setters without an index write to the current level, and
    // the checks below read the values back by the explicit index 3.
    tdl.SetMLevel(3);
    tdl.SetMType(2);
    tdl.SetMSpaceCnt(4);
    tdl.SetMCaseEntry(QStringLiteral("entry"));
    tdl.SetMCaseEnum(QStringLiteral("ENUMERATE X"));
    EXPECT_EQ(tdl.GetTypeEx(3), 2);
    EXPECT_EQ(tdl.MSpaceCntEx(3), 4);
    EXPECT_EQ(tdl.MCaseEntryEx(3), QStringLiteral("entry"));
    EXPECT_EQ(tdl.MCaseEnumEx(3), QStringLiteral("ENUMERATE X"));
    EXPECT_EQ(tdl.GetTypeEx(2), -1);

    // With false the template text and the property strings survive while the unit strings go. The
    // level stays at 3, so the getters below look at the very entries filled above and show that
    // they were reset.
    tdl.Clear(false);
    EXPECT_EQ(tdl.MStr(), QStringList{QStringLiteral("TEMPLATE 106,8,2")});
    EXPECT_EQ(tdl.MPropStrings(), QStringList{QStringLiteral("%MDEF_Gain")});
    EXPECT_TRUE(tdl.MUnitStrings().isEmpty());
    EXPECT_EQ(tdl.MLevel(), 3);
    EXPECT_EQ(tdl.MType(), -1);
    EXPECT_EQ(tdl.MSpaceCnt(), 0);
    EXPECT_EQ(tdl.MCaseEntry(), QString());
    EXPECT_EQ(tdl.MCaseEnum(), QString());

    tdl.Clear(true);
    EXPECT_TRUE(tdl.MStr().isEmpty());
    EXPECT_TRUE(tdl.MPropStrings().isEmpty());
}

TEST(TedsMakeTDL, LevelsOutsideZeroToFourAreRangeErrors)
{
    TMakeTDL tdl;
    EXPECT_THROW(tdl.SetMLevel(5), ERangeError);
    EXPECT_THROW(tdl.GetTypeEx(5), ERangeError);
    EXPECT_THROW(tdl.GetSpaceCntEx(-1), ERangeError);
    EXPECT_THROW(tdl.SetCaseEntryEx(7, QString()), ERangeError);
    EXPECT_THROW(tdl.SetCaseEnumEx(-2, QString()), ERangeError);
    // 4 is the highest level accepted. The indexed getters and setters check their own argument,
    // whatever the current level is.
    EXPECT_NO_THROW(tdl.SetMLevel(4));
    EXPECT_EQ(tdl.MLevel(), 4);
}

// ---------------------------------------------------------------------------------------------
// Template chain

class TedsTemplateChain : public ::testing::Test {
protected:
    // The order of these members matters: the chain takes the addresses of the bit array and the
    // header, so both are built before it and destroyed after it.
    TDataBitArray FBits;
    TTedsHeader FHeader;
    TTedsProps FDevice = GetTedsChipProps(0x23);
    TTemplateArray FChain{&FBits, &FHeader, FDevice};
};

TEST_F(TedsTemplateChain, FreshChainHoldsTwoUnusedTemplates)
{
    EXPECT_EQ(FChain.Count(), 2);
    EXPECT_FALSE(FChain.Found());
    EXPECT_EQ(FChain.GetItem(1)->TemplateIdx(), 1);
    EXPECT_THROW(FChain.GetItem(2), ERangeError);
    EXPECT_THROW(FChain.GetItem(-1), ERangeError);
    EXPECT_EQ(FChain.TedsDevice().Name, QStringLiteral("DS24B33"));
    EXPECT_EQ(FChain.TotalBitSize(), 0);
    EXPECT_EQ(FChain.RecordDataAsString(), QString());
    EXPECT_EQ(FChain.FindFirstNonStandardTemplateIdx(), -1);

    // The argument is the highest position wanted, not a number of templates, so 5 gives six
    // templates. The later call with 3 asks for four, fewer than there are, and changes nothing.
    // The bit array's SetCount, in contrast, takes the count itself.
    FChain.SetCount(5); // positions 0 to 5
    EXPECT_EQ(FChain.Count(), 6);
    EXPECT_EQ(FChain.GetItem(5)->TemplateIdx(), 5);
    FChain.SetCount(3); // never removes
    EXPECT_EQ(FChain.Count(), 6);
}

TEST_F(TedsTemplateChain, RemovingRenumbersAndLookUpsSeeEveryTemplate)
{
    FChain.SetCount(3);
    ChainTestFill(*FChain.GetItem(0), 0, 0, 25);
    ChainTestFill(*FChain.GetItem(1), 1, 106, 7);
    ChainTestFill(*FChain.GetItem(2), 2, 31, 3);
    // The same template a second time, so that the look-up for 31/3 has two matches and must
    // return the first, position 2.
    ChainTestFill(*FChain.GetItem(3), 2, 31, 3);
    EXPECT_TRUE(FChain.Found());
    EXPECT_EQ(FChain.FindTemplateIdx(0, 25), 0);
    EXPECT_EQ(FChain.FindTemplateIdx(31, 3), 2);
    EXPECT_EQ(FChain.FindTemplateIdx(31, 4), -1);
    EXPECT_EQ(FChain.FindFirstNonStandardTemplateIdx(), 1);
    // The sum runs over the records of all four templates, 68 bits in total. The selector 1
    // template at position 1 adds only 10, since its manufacturer ID takes no bits.
    EXPECT_EQ(FChain.TotalBitSize(), 10 + 10 + 24 + 24);

    // Both pointers are taken before the removal, to show that the templates behind the gap move
    // up as the same objects and only their index changes.
    TTemplate* second = FChain.GetItem(1);
    TTemplate* third = FChain.GetItem(2);
    EXPECT_EQ(FChain.RemoveTemplate(second), 1);
    EXPECT_EQ(FChain.Count(), 3);
    EXPECT_EQ(FChain.GetItem(1), third);
    EXPECT_EQ(third->TemplateIdx(), 1);
    EXPECT_EQ(FChain.GetItem(2)->TemplateIdx(), 2);
    EXPECT_EQ(FChain.RemoveTemplate(second), -1); // already gone

    // The text stops at the first unused template.
    FChain.GetItem(1)->Clear();
    // Position 2 still holds a filled template, so equal texts show that the gap ends the output
    // and is not skipped.
    EXPECT_EQ(FChain.RecordDataAsString(), FChain.GetItem(0)->RecordDataAsString());

    // Resetting the record positions leaves the templates unused but keeps the user data, whereas
    // Clear drops that too. Neither shortens the chain.
    FChain.SetUserdata("note");
    FChain.ResetRecordPos();
    EXPECT_FALSE(FChain.Found());
    EXPECT_EQ(FChain.Userdata(), "note");
    FChain.Clear();
    EXPECT_EQ(FChain.Userdata(), "");
    EXPECT_EQ(FChain.Count(), 3);
}

TEST(TedsDateFormat, DotsForDatesAndNumbersWhateverTheLocale)
{
    // German writes a decimal comma, so a dot in the format cannot come from the locale. The reset
    // follows the change so that the format is made anew while German is in force.
    velmora::core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    ResetTedsDateFormat();
    const velmora::core::TFormatSettings format = TedsDateFormat();
    EXPECT_EQ(format.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(format.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(format.ShortDateFormat, QStringLiteral("d.m.yyyy"));
    EXPECT_EQ(format.LongDateFormat, QStringLiteral("dd.mm.yyyy"));
    velmora::core::TDateTime date = 0;
    // The day comes first: 5.6.2021 is 5 June. Read with the month first it would be 6 May, and
    // the comparison below would fail.
    ASSERT_TRUE(velmora::core::TryStrToDate(QStringLiteral("5.6.2021"), date, format));
    EXPECT_EQ(date, velmora::core::EncodeDate(2021, 6, 5));
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    // Chains created on several threads reset the format while others read it.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                // Each thread has its own bit array and header, so the date format is what the
                // threads share here.
                TDataBitArray bits;
                TTedsHeader header;
                const TTemplateArray chain(&bits, &header, TTedsProps());
                EXPECT_EQ(TedsDateFormat().ShortDateFormat, QStringLiteral("d.m.yyyy"));
            }
        });
    }
    // Every thread must be joined before the vector goes, since destroying a joinable std::thread
    // ends the program.
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(TedsTemplateChain, ReadingAnImageDropsTheTemplatesOfTheLastOne)
{
    ChainTestFill(*FChain.GetItem(0), 0, 0, 25);
    ChainTestFill(*FChain.GetItem(1), 1, 106, 7);
    FBits.Clear(false); // an erased memory
    // Set after Clear, which puts the cursor back to 1. Reading starts at 65, the first bit behind
    // the basic TEDS.
    FBits.SetDataPos(65);
    FChain.UpdateFromBitArray();
    EXPECT_FALSE(FChain.Found());
    EXPECT_FALSE(FChain.GetItem(1)->Used());
    EXPECT_EQ(FChain.TotalBitSize(), 0);
}

// ---------------------------------------------------------------------------------------------
// Chains of real templates

TEST_F(TedsTemplateChain, AddingKeepsSparesBehindAndRefusesUnknownTemplates)
{
    EXPECT_EQ(FChain.AddEmptyTemplate(2, 0, 0), -1); // no standard template 2
    EXPECT_FALSE(FChain.Found());
    EXPECT_EQ(FChain.AddEmptyTemplate(25, 0, 0), 0);
    EXPECT_TRUE(FChain.Found());
    // After a successful add two unused templates lie behind the used ones: one used makes 3, and
    // two used make 4 further down. A refused add uses up no spare.
    EXPECT_EQ(FChain.Count(), 3);
    EXPECT_EQ(FChain.AddEmptyTemplate(2, 0, 0), -1);
    EXPECT_TRUE(FChain.Found());
    EXPECT_FALSE(FChain.GetItem(1)->Used());
    EXPECT_EQ(FChain.AddEmptyTemplate(26, 0, 0), 1);
    EXPECT_EQ(FChain.Count(), 4);
    EXPECT_EQ(FChain.TotalBitSize(), FChain.GetItem(0)->BitSize() + FChain.GetItem(1)->BitSize());
    EXPECT_EQ(FChain.FindTemplateIdx(0, 26), 1);
}

TEST_F(TedsTemplateChain, InsertingShiftsAndRenumbersTheChain)
{
    ASSERT_EQ(FChain.AddEmptyTemplate(25, 0, 0), 0);
    ASSERT_EQ(FChain.AddEmptyTemplate(26, 0, 0), 1);
    // The last argument is the position to insert at. Position 0 pushes 25 and 26 back by one, and
    // their stored indices have to follow.
    EXPECT_EQ(FChain.InsertEmptyTemplate(27, 0, 0), 0);
    const int expected[][2] = {{27, 0}, {25, 1}, {26, 2}};
    for (const auto& e : expected) {
        EXPECT_EQ(FChain.GetItem(e[1])->TemplateID(), e[0]);
        EXPECT_EQ(FChain.GetItem(e[1])->TemplateIdx(), e[1]);
    }
    EXPECT_EQ(FChain.InsertEmptyTemplate(30, 0, 7), 3); // beyond the chain: appended
    EXPECT_EQ(FChain.GetItem(3)->TemplateID(), 30);
    EXPECT_EQ(FChain.InsertEmptyTemplate(2, 0, 1), -1); // unknown: the inserted spare stays unused
    // Template 25 has moved from position 1 to 2, so a result of -1 does not mean that the chain
    // is unchanged.
    EXPECT_EQ(FChain.GetItem(2)->TemplateID(), 25);
    EXPECT_FALSE(FChain.GetItem(1)->Used());
}

TEST_F(TedsTemplateChain, ManufacturerChangeAndRebuildRunOverTheChain)
{
    // Set before adding, because the selector depends on whether the template's manufacturer is
    // the one in the header. With 31 in both, the template gets selector 1 and stores no ID of its
    // own.
    FHeader.SetManufacturID(31);
    ASSERT_EQ(FChain.AddEmptyTemplate(25, 0, 0), 0);
    ASSERT_EQ(FChain.AddEmptyTemplate(3, 31, 0), 1);
    TTemplate& own = *FChain.GetItem(1);
    EXPECT_EQ(own.SelectorID(), 1);
    const std::int32_t size = own.BitSize();
    FHeader.SetManufacturID(23);
    FChain.UpdateManufacturerChanged();
    EXPECT_EQ(own.SelectorID(), 2);
    EXPECT_EQ(own.ManufacturerID(), 31);
    // Once the header names 23, the template must carry its manufacturer 31 itself. The selector
    // keeps its two bits, and the ID field grows from 0 to 14.
    EXPECT_EQ(own.BitSize(), size + 14);

    // A value set by hand before the rebuild, to show that records are restored with their
    // contents and not just with their structure.
    ASSERT_TRUE(FChain.GetItem(0)->SetRecordString("%CalDate", QStringLiteral("5.6.2021")));
    FChain.UpdateFromBackup();
    QString date;
    ASSERT_TRUE(FChain.GetItem(0)->GetRecordString("%CalDate", date));
    EXPECT_EQ(date, QStringLiteral("5.6.2021"));
    EXPECT_EQ(FChain.GetItem(1)->SelectorID(), 2);
    EXPECT_EQ(FChain.GetItem(1)->BitSize(), size + 14);
    EXPECT_FALSE(FChain.GetItem(2)->Used());
}

TEST_F(TedsTemplateChain, ClassicChainEndsAfterItsTemplateAtTheNextByte)
{
    struct Case {
        const char* Name;
        int Selector;
        int TemplateID;
        int End;         // the cursor behind the template
        bool UserBit;    // template 24: the bit before the cursor after the skip
        int Cursor;      // expected after the chain
        const char* Msg; // expected message
    };
    // The templates are longer than the 18 bits between the header and bit 83, so every end lies
    // 32 bytes further on: bit 83 + 256 is bit 3 of its byte, as bit 83 is.
    constexpr int k = 256;
    // Bytes start at bits 8n + 1. Where user data may follow, the expected cursors fit a skip of
    // three bits and then a move up to the next byte start. Leaving out the 256, an end at 79
    // gives 82 and then 89, and an end at 87 gives 90 and then 97. Template 25 leaves the cursor
    // at its end.
    const Case cases[] = {
        {"template 1 ending at bit 3 of a byte", 0, 1, k + 83, false, k + 89, "User data to follow"},
        {"template 1 ending at the last bit of a byte", 0, 1, k + 79, false, k + 89, "User data to follow"},
        {"template 1 ending two bits before a byte", 0, 1, k + 87, false, k + 97, "User data to follow"},
        {"template 24 with user data", 0, 24, k + 83, true, k + 89, "User data to follow"},
        {"template 24 without user data", 0, 24, k + 83, false, k + 89, ""},
        {"manufacturer 23 ending inside a byte", 1, 1, k + 83, false, k + 89, "User data to follow"},
        {"manufacturer 23 ending at a byte start", 1, 1, k + 81, false, k + 89, "User data to follow"},
        {"template 25: no user data", 0, 25, k + 83, false, k + 83, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDataBitArray bits;
        TTedsHeader header;
        header.SetHeaderType(KTedsHeaderClassic);
        // Selector 1 stores no manufacturer, so the header has to supply 23 for the right template
        // to be found.
        header.SetManufacturID(c.Selector == 1 ? 23 : 106);
        TTemplateArray chain(&bits, &header, TTedsProps());
        // The template's size over zero bits, then the same template placed to end at c.End.
        const auto place = [&](int AStart) {
            bits.Clear(false);
            int pos = AStart;
            const auto put = [&](std::uint32_t AValue, int ACount) {
                // The least significant bit goes first: template ID 25 is written as 1, 0, 0, 1,
                // 1, 0, 0, 0.
                for (int i = 0; i < ACount; ++i)
                    bits.SetItem(pos++, (AValue >> i) & 1);
            };
            put(c.Selector, 2);
            put(c.TemplateID, 8);
            bits.SetItem(20000, 1); // so that a template 0 is never taken for erased memory
            // Needed after the writes, since each SetItem moves the cursor and the last one left
            // it at 20000.
            bits.SetDataPos(AStart);
        };
        QString msg;
        place(65);
        // Read through the template and not through the chain, because the chain may move the
        // cursor on past the template's end and the difference below would no longer be its size.
        ASSERT_TRUE(chain.GetItem(0)->UpdateFromBitArray(msg, 0));
        const int size = bits.DataPos() - 65;
        const int start = c.End - size;
        ASSERT_GE(start, 1);
        // The bits behind the template ID are zero again, so the template has the size just
        // measured and ends at c.End.
        place(start);
        if (c.UserBit)
            bits.SetItem(c.End + 2, 1);
        // Set again because writing the user bit moves the cursor. That bit lies behind the
        // template and so does not change its size.
        bits.SetDataPos(start);
        EXPECT_EQ(chain.UpdateFromBitArray(), QString::fromLatin1(c.Msg));
        EXPECT_EQ(bits.DataPos(), c.Cursor);
        EXPECT_EQ(chain.GetItem(0)->TemplateID(), c.TemplateID);
        EXPECT_FALSE(chain.GetItem(1)->Used());
    }
}
