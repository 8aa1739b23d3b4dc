// Tests of what a TEDS says about itself: the summary, the locked data and the write permission,
// the header and template descriptions, the estimated length and bit positions; and the adapter
// TEDS built from a product name and recognised again through the adapter type table.
#include "teds/Teds.h"

#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora::teds;

namespace {

// A copy of the three judgements, so that they can be compared after the summary has been
// released.
struct TSummaryState {
    bool Empty;
    bool Missing;
    bool Valid;
};

// The update has to come before Acquire, because UpdateInfo waits while the summary is held. The
// three flags are read under one hold and so belong to the same update.
TSummaryState SummaryOf(TTeds& ATeds)
{
    ATeds.UpdateInfo();
    ATeds.Info().Acquire();
    const TSummaryState state{ATeds.Info().IsEmptyTeds(), ATeds.Info().TemplatesMissing(), ATeds.Info().HasValidData()};
    ATeds.Info().Release();
    return state;
}

void SummaryFillPages(TTedsProps& AProps, char AData, char AChkSum)
{
    // Each page gets 31 data bytes and 1 checksum byte, 32 in all. A chip without pages is left as
    // it is.
    for (int page = 0; page < AProps.Pages; ++page) {
        AProps.PageData[page] = AnsiString(31, AData);
        AProps.PageChkSum[page] = AnsiString(1, AChkSum);
    }
}

// The shipped adapter type table: the two built-in rows and the 53 rows of the current line.
const std::vector<TJWQType>& SummaryShippedTable()
{
    // Loaded once and shared by the tests. A test that needs more rows appends them to its own
    // copy.
    static const std::vector<TJWQType> table = LoadJWQTypes(
        QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt")));
    return table;
}

// A row of the older line is described by its header fields: manufacturer, model number, version
// letter and version number. JWQTypeNew is -1 because only rows of the current line have a
// positive type index there.
TJWQType SummaryOlderRow(int AManID, int ANr, const char* AVerChr, int AVerNr, const char* AName)
{
    TJWQType row;
    row.ManID = AManID;
    row.Nr = ANr;
    row.VerChr = AVerChr;
    row.VerNr = AVerNr;
    row.ModelName = AName;
    row.Measurement = "VOLTAGE";
    row.JWQTypeNew = -1;
    return row;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Summary and write permission

TEST(TedsSummary, JudgementsOfTypicalChips)
{
    // A TemplateID of -1 means that no template is added. State, Locked and Writable are the
    // expected answers for the chip described by the other fields.
    struct Case {
        const char* Name;
        int Family;
        int HeaderMid;
        int TemplateMid;
        int TemplateID;
        char PageByte;
        TSummaryState State;
        bool Locked;
        bool Writable;
    };
    // With the foreign manufacturer 500, a standard template forbids writing while a template of
    // manufacturer 106 allows it. The maker's templates 8, 9 and 10 are locked and count neither
    // as missing nor as valid data. An empty chip is not writable in every case either: family
    // 0x09 holds only 0xFF and still refuses.
    const Case cases[] = {
        {"all 0xFF", 0x2D, -1, -1, -1, '\xFF', {true, false, false}, false, true},
        {"foreign IEEE TEDS", 0x2D, 500, 0, 30, '\x12', {false, false, true}, false, false},
        {"foreign TEDS with a maker template", 0x2D, 500, 106, 6, '\x12', {false, false, true}, false, true},
        {"the maker's TEDS", 0x2D, 106, 0, 30, '\x12', {false, false, true}, false, true},
        {"adapter TEDS", 0x2D, 106, 106, 10, '\x12', {false, false, false}, true, false},
        {"capacitor template", 0x2D, 106, 106, 9, '\x12', {false, false, false}, true, false},
        {"older adapter", 0x2D, 106, 106, 8, '\x12', {false, false, false}, true, false},
        {"data without a template", 0x2D, 500, -1, -1, '\x12', {false, true, false}, false, false},
        {"serial number only", 0x01, -1, -1, -1, '\x12', {false, false, false}, false, false},
        {"programming voltage", 0x09, -1, -1, -1, '\xFF', {true, false, false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTeds teds;
        teds.TedsDevProps = GetTedsChipProps(static_cast<std::int16_t>(c.Family));
        // The same byte goes into data and checksums, so 0xFF gives a chip that looks erased
        // throughout.
        SummaryFillPages(teds.TedsDevProps, c.PageByte, c.PageByte);
        teds.Header().SetManufacturID(c.HeaderMid);
        // Without this step the array holds no template, which is what makes the chip with
        // manufacturer 500 report missing templates.
        if (c.TemplateID >= 0) {
            ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(c.TemplateID, c.TemplateMid, 0), 0);
        }
        const TSummaryState state = SummaryOf(teds);
        EXPECT_EQ(state.Empty, c.State.Empty);
        EXPECT_EQ(state.Missing, c.State.Missing);
        EXPECT_EQ(state.Valid, c.State.Valid);
        EXPECT_EQ(teds.HasLockedData(), c.Locked);
        EXPECT_EQ(teds.AppAllowedToWrite(), c.Writable);
    }
}

// UpdateInfo is not called before the summary is read, so the test sees what DecodeData leaves
// there even though it returns false. The 128 bytes are four pages of 32.
TEST(TedsSummary, BlankChipReadIsEmptyAndWritable)
{
    TTeds teds;
    teds.TedsDevProps = GetTedsChipProps(0x2D);
    SummaryFillPages(teds.TedsDevProps, '\xFF', '\xFF');
    EXPECT_FALSE(teds.DecodeData(AnsiString(128, '\xFF')));
    teds.Info().Acquire();
    EXPECT_TRUE(teds.Info().IsEmptyTeds());
    EXPECT_FALSE(teds.Info().TemplatesMissing());
    EXPECT_FALSE(teds.Info().HasValidData());
    teds.Info().Release();
    EXPECT_TRUE(teds.AppAllowedToWrite());
    // An adapter memory with sensor data may be written whatever it holds.
    teds.Header().SetManufacturID(500);
    SummaryFillPages(teds.TedsDevProps, '\x12', '\x12');
    EXPECT_FALSE(teds.AppAllowedToWrite());
    // Nothing else changes between the two write checks, so this flag alone turns the answer. It
    // also keeps the missing template from being reported for data that would otherwise count as
    // having none.
    teds.TedsDevProps.IsKVIWithSensorData = true;
    EXPECT_TRUE(teds.AppAllowedToWrite());
    EXPECT_FALSE(SummaryOf(teds).Missing);
}

// The summary is held on this thread while a second one updates it. The update may neither finish
// nor change the visible user text until the hold is released.
TEST(TedsSummary, UpdateInfoWaitsForAReaderHoldingTheSummary)
{
    TTeds teds;
    teds.TemplateArray().SetUserdata("NEW");
    teds.Info().Acquire();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        teds.UpdateInfo();
        done = true;
    });
    // Gives the writer time to reach the lock. A thread that starts late also leaves done false,
    // so a busy machine cannot make the next check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The checks before the join do not end the test on failure. Leaving the function with the
    // thread still joinable would terminate the program.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(teds.Info().UserData(), QString());
    // The release has to come before the join, because the writer cannot finish while the summary
    // is held and the join would then wait for ever.
    teds.Info().Release();
    writer.join();
    teds.Info().Acquire();
    EXPECT_EQ(teds.Info().UserData(), QStringLiteral("NEW"));
    teds.Info().Release();
}

// ---------------------------------------------------------------------------------------------
// Information texts

TEST(TedsSummary, HeaderInfoListsHeaderAndChip)
{
    TTeds teds;
    teds.TedsDevProps = GetTedsChipProps(0x2D);
    teds.TedsDevProps.SN = QStringLiteral("2D00000012345678");
    teds.Header().InitKVProps();
    teds.Header().SetModelNumber(12);
    teds.Header().SetVersionLetter('A');
    teds.Header().SetVersionNumber(3);
    teds.Header().SetSerialNr(4711);
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(30, 0, 0), 0);
    // The line already in the list must be gone afterwards, since the call replaces the content
    // and does not append to it.
    QStringList lines{QStringLiteral("old")};
    teds.TedsHeaderInfo(lines);
    // The model name joins model number, version letter and version number as 12-A-3. The family
    // code is shown in decimal, so 0x2D appears as 45.
    const QStringList expected{
        QStringLiteral("IEEE1451.4 header:"),
        QStringLiteral("Manufacturer: ") + teds.Header().ManufacturerName(),
        QStringLiteral("Model name: 12-A-3"),
        QStringLiteral("Serial number: 4711"),
        QString(),
        QStringLiteral("Device:"),
        QStringLiteral("FamCode: 45"),
        QStringLiteral("Name: DS2431"),
        QStringLiteral("Alternative names: DS2431-A1"),
        QStringLiteral("Description: 1-kBit EEPROM"),
        QStringLiteral("Serial number: 2D00000012345678"),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(teds.Header().ManufacturerName(), QStringLiteral("Marokin"));

    teds.TedsDevProps.IsKVIWithSensorData = true;
    teds.TedsHeaderInfo(lines);
    // Fatal, because the start index of the last four lines is computed from the size and must not
    // become negative.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{QString(), QStringLiteral("Special notes:"), QStringLiteral("This is the same chip as KVI uses."),
                           QStringLiteral("Sensor data are expected to start from data page 2.")}));
}

TEST(TedsSummary, HeaderInfoShowsNamesATemplateHoldsInPlaceOfTheHeaders)
{
    TTeds teds;
    teds.TedsDevProps = GetTedsChipProps(0x2D);
    teds.Header().InitKVProps();
    teds.Header().SetModelNumber(12);
    teds.Header().SetVersionLetter('A');
    teds.Header().SetVersionNumber(3);
    teds.Header().SetSerialNr(4711);
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(7, 106, 0), 0);
    // The model name differs from the header's 12-A-3, while the serial number is set to the
    // header's 4711. Only the difference is expected in the output, so the override block holds a
    // single line.
    teds.KVProps()->SetModelName(QStringLiteral("FORCE-1"));
    teds.KVProps()->SetSerialNr(QStringLiteral("4711"));
    ASSERT_EQ(teds.KVProps()->ModelName(), QStringLiteral("FORCE-1"));
    QStringList lines;
    teds.TedsHeaderInfo(lines);
    const qsizetype at = lines.indexOf(QStringLiteral("Template header override:"));
    ASSERT_EQ(at, 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[6], QStringLiteral("Model name: FORCE-1"));
    EXPECT_EQ(lines[7], QString());
    EXPECT_EQ(lines[8], QStringLiteral("Device:"));
}

// A chip with only a serial number gets no header block, and without alternative names that line
// is left out as well. It also must not be reported as missing its templates.
TEST(TedsSummary, HeaderInfoOfASerialNumberChipListsTheDeviceOnly)
{
    TTeds teds;
    teds.TedsDevProps = GetTedsChipProps(0x01);
    teds.TedsDevProps.SN = QStringLiteral("0100000000ABCDEF");
    QStringList lines;
    teds.TedsHeaderInfo(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Device:"), QStringLiteral("FamCode: 1"), QStringLiteral("Name: DS2401"),
                                  QStringLiteral("Description: Serial number only"),
                                  QStringLiteral("Serial number: 0100000000ABCDEF")}));
    EXPECT_FALSE(SummaryOf(teds).Missing);
    // For family code -1 there is nothing to list, and the lines of the previous call must not
    // remain.
    teds.TedsDevProps = GetTedsChipProps(-1);
    teds.TedsHeaderInfo(lines);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(TedsSummary, TemplateInfoNamesTheTemplateOrShowsTheUserText)
{
    TTeds teds;
    teds.Header().InitKVProps();
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(6, 106, 0), 0);
    teds.TemplateArray().SetUserdata("NOTE");
    QStringList lines;
    teds.TedsTemplateInfo(0, lines);
    // KVProps gives the template in slot 0, so name and version are compared with the object that
    // index 0 describes.
    const TTemplate& amplifier = *teds.KVProps();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Name: ") + amplifier.TemplateName());
    EXPECT_FALSE(amplifier.TemplateName().isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("Version: ") + amplifier.TemplateVersion());
    EXPECT_EQ(lines[2], QStringLiteral("Manufacturer: Marokin"));
    EXPECT_EQ(lines[3], QString());
    // The blank line at 3 separates the heading from the details and has to be the only one.
    EXPECT_FALSE(lines.mid(4).contains(QString()));
    // Only slot 0 holds a template, so index 1 already stands for the user text. An index far
    // beyond it gives the same text and not an error.
    teds.TedsTemplateInfo(1, lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("NOTE")});
    teds.TedsTemplateInfo(99, lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("NOTE")});
}

// ---------------------------------------------------------------------------------------------
// Length and bit positions

TEST(TedsSummary, HintBitPosAtCountsTheBitsInFront)
{
    TTeds teds;
    teds.Header().InitKVProps();
    // The first record of the first template has just the 64 header bits in front of it.
    EXPECT_EQ(teds.HintBitPosAt(0, 0), QStringLiteral("64"));
    // Template 0 by hand: 2 + 8 + 90 = 100 bits.
    TTemplate& first = *teds.KVProps();
    first.SetUpdateType(tutNew);
    first.AddRecord("%Selector%", "Selector", tdtUnInt, 2, 0, 0, KTedsAccessInternal);
    first.AddRecord("%TID%", "Template ID", tdtUnInt, 8, 30, 0, KTedsAccessCAL);
    first.AddRecord("%Value", "Value", tdtUnInt, 90, 0, 0, KTedsAccessCAL);
    // Makes slot 1 available so that a position can be asked for it. Its start is 64 + 100 = 164.
    teds.TemplateArray().SetCount(2);
    EXPECT_EQ(teds.HintBitPosAt(1, 0), QStringLiteral("164"));
    // The selector and the template ID lie in front of record 2, so the position is 64 + 2 + 8 =
    // 74.
    EXPECT_EQ(teds.HintBitPosAt(0, 2), QStringLiteral("74"));
    // Index 3 is one behind the last record and gives the end of the template, the same 164 as the
    // start of the next one.
    EXPECT_EQ(teds.HintBitPosAt(0, 3), QStringLiteral("164"));
}

TEST(TedsSummary, TotalBitSizeEstimatesMarkerPaddingAndText)
{
    struct Case {
        const char* Name;
        bool Classic;
        int Selector;
        int Mid;
        int TemplateID;
        int Expected; // 16 bits of template, 64 of header, 14 of text
    };
    // Worked out, the five lengths are 97, 103, 103, 95 and 94. In the second row 81 % 8 is 1, so
    // 7 bits of padding follow the 2 marker bits: 80 + 2 + 7 + 14 = 103. In the fourth, 79 % 8 is
    // 7, which leaves 1 bit: 80 + 1 + 14 = 95.
    const Case cases[] = {
        {"IEEE", false, 0, 0, 12, 80 + 3 + 14},
        {"classic, below 24", true, 0, 0, 12, 80 + 2 + 8 - 81 % 8 + 14},
        {"classic, 24", true, 0, 0, 24, 80 + 3 + 8 - 82 % 8 + 14},
        {"classic, 23/1", true, 1, 23, 1, 80 + 8 - 79 % 8 + 14},
        {"classic, 23/5", true, 1, 23, 5, 80 + 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTeds teds;
        // Without a template the length is 0, so not even the 64 header bits are counted.
        EXPECT_EQ(teds.TotalBitSize(), 0);
        teds.Header().SetHeaderType(c.Classic ? KTedsHeaderClassic : KTedsHeaderIEEE);
        // The rows for manufacturer 23 need the same number in the header as in the template. The
        // other rows use 106.
        teds.Header().SetManufacturID(c.Mid == 0 ? 106 : c.Mid);
        TTemplate& first = *teds.KVProps();
        first.SetUpdateType(tutNew);
        first.AddRecord("%Selector%", "Selector", tdtUnInt, 2, c.Selector, 0, KTedsAccessInternal);
        // This record has 0 bits, so the template keeps its 2 + 8 + 6 = 16 bits with either
        // selector.
        if (c.Selector == 1)
            first.AddRecord("%SelectorMID%", "Manufacturer", tdtUnInt, 0, c.Mid, 0, KTedsAccessInternal);
        first.AddRecord("%TID%", "Template ID", tdtUnInt, 8, c.TemplateID, 0, KTedsAccessCAL);
        first.AddRecord("%Value", "Value", tdtUnInt, 6, 0, 0, KTedsAccessCAL);
        // Two characters of 7 bits each make up the 14 bits of text in the expected lengths.
        teds.TemplateArray().SetUserdata("AB");
        EXPECT_EQ(teds.TotalBitSize(), c.Expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Adapter TEDS from a product name

TEST(TedsAdapter, UnknownNameLeavesTheTedsAlone)
{
    TTeds teds;
    teds.Header().InitKVProps();
    teds.Header().SetModelNumber(77);
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(30, 0, 0), 0);
    EXPECT_FALSE(teds.KVI_JWQCreate("KVI-NO-SUCH-ADAPTER", SummaryShippedTable()));
    EXPECT_FALSE(teds.KVI_JWQCreate("kvi-v-200", SummaryShippedTable())); // the name is matched exactly
    EXPECT_EQ(teds.Header().ModelNumber(), 77);
    EXPECT_EQ(teds.TemplateID(), 30);
    EXPECT_TRUE(SummaryOf(teds).Valid);
}

TEST(TedsAdapter, CurrentLineNameGivesTheAdapterTemplate)
{
    TTeds teds;
    // The header and two templates are filled with other data first, so that the checks show what
    // the call clears and what it keeps.
    teds.Header().SetManufacturID(31);
    teds.Header().SetModelNumber(9);
    teds.Header().SetVersionLetter('Q');
    teds.Header().SetSerialNr(123456);
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(43, 0, 0), 0);
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(30, 0, 0), 1);
    ASSERT_TRUE(teds.KVI_JWQCreate("KVI-V-200", SummaryShippedTable()));
    EXPECT_EQ(teds.Header().ManufacturID(), 106);
    EXPECT_EQ(teds.Header().ModelNumber(), 0);
    // The at sign is the character before 'A' in ASCII. Together with model number 0 and version
    // number 0 it shows that nothing of the old model remains, while the serial number survives.
    EXPECT_EQ(teds.Header().VersionLetter(), '@');
    EXPECT_EQ(teds.Header().VersionNumber(), 0);
    EXPECT_EQ(teds.Header().SerialNr(), 123456);
    const TTemplate& adapter = *teds.KVProps();
    EXPECT_EQ(adapter.ManufacturerID(), 106);
    EXPECT_EQ(adapter.TemplateID(), 10);
    EXPECT_EQ(adapter.SelectorID(), 1);
    // The type index stored in the template identifies the product, because the header carries no
    // model number here. KVI_JWQGetProps finds the name again from such a TEDS.
    EXPECT_EQ(adapter.KVI_TypeIndex(), 7);
    // The second template from before must be released, otherwise its old records would follow the
    // adapter template.
    EXPECT_FALSE(teds.TemplateArray().Items(1)->Used());
    EXPECT_TRUE(teds.HasLockedData());
    EXPECT_EQ(teds.KVI_JWQGetProps(SummaryShippedTable()).ModelName, AnsiString("KVI-V-200"));
}

TEST(TedsAdapter, EveryCurrentLineRowIsFoundAgain)
{
    const std::vector<TJWQType>& table = SummaryShippedTable();
    int rows = 0;
    for (const TJWQType& row : table) {
        // The two built-in rows have no positive type index and are passed over.
        if (row.JWQTypeNew <= 0)
            continue;
        ++rows;
        SCOPED_TRACE(row.ModelName.toStdString());
        TTeds teds;
        ASSERT_TRUE(teds.KVI_JWQCreate(row.ModelName, table));
        EXPECT_EQ(teds.KVProps()->KVI_TypeIndex(), row.JWQTypeNew);
        const TJWQType found = teds.KVI_JWQGetProps(table);
        EXPECT_EQ(found.ModelName, row.ModelName);
        EXPECT_EQ(found.JWQTypeNew, row.JWQTypeNew);
    }
    // Guards against a table that failed to load, since the loop would then pass without checking
    // a row.
    EXPECT_EQ(rows, 53);
}

TEST(TedsAdapter, OlderLineNamesGiveTheirHeaderAndTemplate)
{
    // A copy, because the shipped table is shared with the other tests and must not gain rows.
    std::vector<TJWQType> table = SummaryShippedTable();
    table.push_back(SummaryOlderRow(83, 12, "B", 2, "JWQ-V-12"));
    table.push_back(SummaryOlderRow(106, 48, "F", 1, "JWQ-M-48"));

    TTeds teds;
    teds.Header().SetSerialNr(42);
    ASSERT_TRUE(teds.KVI_JWQCreate("JWQ-V-12", table));
    // The older line keeps the product in the header: manufacturer, model number and version come
    // straight from the row, and the serial number stays. Manufacturer 83 gets the standard
    // template 30 with the unit V.
    EXPECT_EQ(teds.Header().ManufacturID(), 83);
    EXPECT_EQ(teds.Header().ModelNumber(), 12);
    EXPECT_EQ(teds.Header().VersionLetter(), 'B');
    EXPECT_EQ(teds.Header().VersionNumber(), 2);
    EXPECT_EQ(teds.Header().SerialNr(), 42);
    const TTemplate& voltage = *teds.KVProps();
    EXPECT_EQ(voltage.ManufacturerID(), 0);
    EXPECT_EQ(voltage.TemplateID(), 30);
    EXPECT_EQ(voltage.PhysUnit(), QStringLiteral("V"));
    EXPECT_EQ(voltage.FullScalePrec(), 1);
    EXPECT_EQ(voltage.JWQ_MeasID(), 1);
    EXPECT_EQ(teds.KVI_JWQGetProps(table).ModelName, AnsiString("JWQ-V-12"));

    // The same TEDS is used again, so the second product has to replace the first completely. With
    // manufacturer 106 the row leads to the maker's template 8 and not to the standard one.
    ASSERT_TRUE(teds.KVI_JWQCreate("JWQ-M-48", table));
    EXPECT_EQ(teds.Header().ManufacturID(), 106);
    EXPECT_EQ(teds.Header().ModelNumber(), 48);
    EXPECT_EQ(teds.KVProps()->ManufacturerID(), 106);
    EXPECT_EQ(teds.TemplateID(), 8);
    EXPECT_EQ(teds.KVI_JWQGetProps(table).ModelName, AnsiString("JWQ-M-48"));
}

TEST(TedsAdapter, ChargeCalibrationAdapterGetsTheCapacitorTemplate)
{
    const std::vector<TJWQType>& table = SummaryShippedTable();
    TTeds teds;
    // Row 0 is one of the two built-in rows. Its name is read from the table, so the test does not
    // depend on the wording.
    ASSERT_TRUE(teds.KVI_JWQCreate(table[0].ModelName, table));
    EXPECT_EQ(teds.Header().ManufacturID(), 106);
    EXPECT_EQ(teds.Header().ModelNumber(), 0);
    EXPECT_EQ(teds.KVProps()->ManufacturerID(), 106);
    EXPECT_EQ(teds.TemplateID(), 9);
    EXPECT_EQ(teds.KVI_JWQGetProps(table).ModelName, table[0].ModelName);
}

TEST(TedsAdapter, UnusedTemplateGivesTheNotFoundRow)
{
    const std::vector<TJWQType>& table = SummaryShippedTable();
    TTeds teds;
    // A TEDS without a template still gets a row, so a caller recognises the failure by the
    // not-found row and not by an empty result.
    EXPECT_EQ(teds.KVI_JWQGetProps(table).ModelName, table[KJWQTypeNotFoundRow].ModelName);
    // A template that no row describes gives it as well.
    teds.Header().InitKVProps();
    ASSERT_EQ(teds.TemplateArray().AddEmptyTemplate(43, 0, 0), 0);
    EXPECT_EQ(teds.KVI_JWQGetProps(table).ModelName, table[KJWQTypeNotFoundRow].ModelName);
}

TEST(TedsAdapter, LastRowOfARepeatedNameMakesTheTeds)
{
    // Both rows carry the same name but differ in model number and version, so the header shows
    // which one was used.
    std::vector<TJWQType> table = SummaryShippedTable();
    table.push_back(SummaryOlderRow(83, 5, "A", 1, "JWQ-TWICE"));
    table.push_back(SummaryOlderRow(83, 6, "C", 3, "JWQ-TWICE"));
    TTeds teds;
    ASSERT_TRUE(teds.KVI_JWQCreate("JWQ-TWICE", table));
    // Model number 6 and letter C come from the second row, where the first would give 5 and A. A
    // row appended later can therefore replace an earlier one of the same name.
    EXPECT_EQ(teds.Header().ModelNumber(), 6);
    EXPECT_EQ(teds.Header().VersionLetter(), 'C');
    // Two matching rows must still leave a single template.
    EXPECT_FALSE(teds.TemplateArray().Items(1)->Used());
}
