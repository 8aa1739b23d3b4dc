// The calibration listing of an entry (compared with listings written by hand from the listing
// rules, under two number and date formats) and the hardware setup as a settings-document node.
#include "amplifiers/KVAmplStatus.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include <functional>

namespace velmora::amplifiers {
namespace {

// Both formats start from Invariant(), so the expected texts do not depend on the locale of the
// machine that runs the tests.
core::TFormatSettings ListingPointFormat()
{
    core::TFormatSettings fs = core::TFormatSettings::Invariant();
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    return fs;
}

core::TFormatSettings ListingCommaFormat()
{
    core::TFormatSettings fs = core::TFormatSettings::Invariant();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    fs.DateSeparator = QLatin1Char('.');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    return fs;
}

QStringList ListingGolden(const QString& AName)
{
    QFile file(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../amplifiers/data/") + AName));
    // A file that cannot be opened gives one line naming it, so the comparison fails with the path
    // in its message. Empty lines of the file are dropped, also the one split() makes after the
    // last line break.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open ") + file.fileName()};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::unique_ptr<TKVAmplStatus> ListingEntry(std::uint8_t AType)
{
    auto entry = std::make_unique<TKVAmplStatus>(nullptr, 0);
    // Without a bus the record is filled by hand. ClearStatus() comes before the type is written,
    // so that it cannot undo it.
    entry->ClearStatus();
    entry->AmplStrucPtr()->ModuleType = AType;
    return entry;
}

TEST(AmplListing, ClearedRecordsListAsWrittenByHandInBothFormats)
{
    for (int type : {4, 14, 7}) {
        for (bool comma : {false, true}) {
            // Three types in two formats make six files, such as ClearedListing14_comma.txt.
            const QString golden = QStringLiteral("ClearedListing%1_%2.txt").arg(type).arg(comma ? "comma" : "point");
            SCOPED_TRACE(golden.toStdString());
            auto entry = ListingEntry(static_cast<std::uint8_t>(type));
            // The listing is appended: what the caller's list held before stays in front.
            QStringList list{QStringLiteral("kept")};
            EXPECT_TRUE(entry->ListCalibrationData(list, comma ? ListingCommaFormat() : ListingPointFormat()));
            // takeFirst() needs a list that is not empty, so the test stops here otherwise.
            ASSERT_FALSE(list.isEmpty());
            EXPECT_EQ(list.takeFirst(), QStringLiteral("kept"));
            EXPECT_EQ(list, ListingGolden(golden));
        }
    }
}

TEST(AmplListing, LinesByModuleTypeAndValue)
{
    const struct {
        std::uint8_t Type;
        // The number of lines belongs to the module type, not to the value set. It is checked so
        // that a line added or lost for a type is found even if the wanted line is there.
        int Lines;
        // Changes the values under test in a cleared record. Key shows three outcomes: 0xA28A
        // lists as True, 0xA38A as False, and 0xA28B, which is neither, as 'Undefined'. The real
        // numbers chosen are exact in binary, so their eight decimals carry no rounding.
        std::function<void(devices::TKVAmplStatusStruc&)> Set;
        // The adjustment date is the calibration date less CalDateOffset days: ten days before 5
        // March 2024 is 24 February, five days back to the 29th of that leap year and five more.
        const char* Line;
    } cases[] = {
        {9, 53, [](auto& s) { s.ExcmAOffset[1][1] = 0.125f; }, "ExcmAOffset[1, 1] := 0.12500000;"},
        {9, 53, [](auto& s) { s.BRCurrentOffset[1] = -12; }, "BRCurrentOffset[1] := -12;"},
        {17, 39, [](auto& s) { s.RFactor[3][2] = -1.5f; }, "RFactor[3, 2] := -1.50000000;"},
        {17, 39, [](auto& s) { s.ExcmAFactor[0][1] = 2.0f; }, "ExcmAFactor[0, 1] := 2.00000000;"},
        {17, 39, [](auto& s) { s.ExcUnVOffset[0] = 0.5f; }, "ExcUnVOffset[0] := 0.50000000;"},
        {13, 41, [](auto& s) { s.ExcBiVOffset[1] = 0.25f; }, "ExcBiVOffset[1] := 0.25000000;"},
        {3, 29, [](auto& s) { s.FastOffset[1] = 3.0f; }, "FastOffset[1] := 3.00000000;"},
        {42, 43, [](auto& s) { s.ExcIEPEmAFactor[1][0] = 0.75f; }, "ExcIEPEmAFactor[1, 0] := 0.75000000;"},
        {40, 15, [](auto& s) { s.DACFastOffset[1] = -0.5f; }, "DACFastOffset[1] := -0.50000000;"},
        {0, 7, [](auto& s) { s.CalManufacturerID = 7; }, "ManufacturerId := 7;"},
        {0, 7, [](auto& s) { s.Key = 0xA28A; }, "Adjusted := True;"},
        {0, 7, [](auto& s) { s.Key = 0xA38A; }, "Adjusted := False;"},
        {0, 7, [](auto& s) { s.Key = 0xA28B; }, "Adjusted := 'Undefined';"},
        {0, 7, [](auto& s) { s.UpdateCnt = 200; }, "UpdateCount := 200;"},
        {0, 7, [](auto& s) { s.CalYear = 2024, s.CalMonth = 3, s.CalDay = 5; }, "CalibrationDate := 2024-03-05;"},
        {0, 7, [](auto& s) { s.CalYear = 2024, s.CalMonth = 3, s.CalDay = 5, s.CalDateOffset = 10; },
         "AdjustmentDate := 2024-02-24;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        auto entry = ListingEntry(c.Type);
        c.Set(*entry->AmplStrucPtr());
        QStringList list;
        entry->ListCalibrationData(list, ListingPointFormat());
        EXPECT_EQ(list.size(), c.Lines);
        EXPECT_TRUE(list.contains(QLatin1String(c.Line))) << list.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(AmplListing, TheOneArgumentFormFollowsTheProgramsFormatSettings)
{
    core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    auto entry = ListingEntry(4);
    QStringList list;
    entry->ListCalibrationData(list);
    // The user locale is shared by the whole process, so US English is set before the checks and
    // not after them; the list already holds the German texts.
    core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(list.contains(QStringLiteral("RFactor[0, 0] := 1,00000000;")));
    // The cleared record has date value 0. Its expected text is built with the same locale instead
    // of being written out, so it follows the locale's own short date pattern.
    EXPECT_TRUE(list.contains(QStringLiteral("CalibrationDate := ") + core::DateToStr(0, core::TFormatSettings::FromLocale(
                                  QLocale(QLocale::German, QLocale::Germany))) + QLatin1Char(';')));
}

// ---- hardware setup ----------------------------------------------------------------------------

QString HWSetupXml(core::TXMLSetup& ASetup)
{
    QString xml;
    ASetup.SaveToString(xml, false);
    return xml;
}

// Every hardware-setup field set to a value other than its write default.
void HWSetupFillDistinct(devices::TKVAmplStatusStruc& s)
{
    s.Gain = 20;
    s.NoOfRanges = 3;
    // 15 values stand behind a count of 3, and the round trip compares the whole array, so values
    // past the count have to be written and read too.
    s.Ranges = {100, 10, 0.5f, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14.25f};
    s.NrFilters = 2;
    s.FilterRanges = {-1, 10000, 500, 7};
    s.NrHPFilters = 1;
    s.HPFilterRanges = {1000, 2, 3, 4, 5, 6, 7, 8};
    s.DACGain = 3;
    s.DACNoOfRanges = 1;
    s.DACRanges = {100, 9, 8, 7, 6};
    s.BridgeLeg = 2;
    s.STG_Ext_Version = 1;
    s.STG_Ext_V_Range = 200;
    s.STG_Ext_A_Range = 44;
    s.STG_Voltage = 16415;
    s.STG_Volt_Range = 100;
    s.NoOfIntShunts = 2;
    s.IntShunts = {59880, 175000, 0.5f};
    s.NoOfBrOhms = 1;
    s.BROhms = {-120, 1000};
}

TEST(AmplHWSetup, AWrittenNodeReadsBackIntoAnotherRecord)
{
    core::TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(QStringLiteral("<Root/>"), true));
    auto source = ListingEntry(16); // keeps custom bridge resistors
    HWSetupFillDistinct(*source->AmplStrucPtr());
    // One method serves both directions; SetWrite() decides whether it fills the document or the
    // record, and has to be called first.
    setup.SetWrite(true);
    source->UpdateXMLHWSetup(setup, setup.StartNode(), 0);
    const QString xml = HWSetupXml(setup);
    for (const char* element : {"Gain", "NoOfRanges", "Ranges", "NrFilters", "FilterRanges", "NrHPFilters",
                                "HPFilterRanges", "DACGain", "DACNoOfRanges", "DACRanges", "BridgeLeg", "STG_Ext_Version",
                                "STG_Ext_V_Range", "STG_Ext_A_Range", "STG_Voltage", "STG_Volt_Range", "NoOfIntShunts",
                                "IntShunts", "NoOfBrOhms", "BROhms"})
        EXPECT_TRUE(xml.contains(QStringLiteral("<AmplStruct>")) && xml.contains(QLatin1Char('<') + QLatin1String(element) + QLatin1Char('>')))
            << element << " in " << xml.toStdString();

    // Read through a second document loaded from the text, so the values can only come from the
    // XML and not from the first document's memory.
    core::TXMLSetup reader;
    ASSERT_TRUE(reader.LoadFromString(xml, true));
    reader.SetWrite(false);
    // Type 4 writes no custom bridge resistors, as shown below, but it reads them here: the module
    // type limits the writing only.
    auto target = ListingEntry(4);
    target->UpdateXMLHWSetup(reader, reader.StartNode(), 0);
    const devices::TKVAmplStatusStruc& a = *source->AmplStrucPtr();
    const devices::TKVAmplStatusStruc& b = *target->AmplStrucPtr();
    EXPECT_EQ(b.Gain, a.Gain);
    EXPECT_EQ(b.NoOfRanges, a.NoOfRanges);
    EXPECT_EQ(b.Ranges, a.Ranges);
    EXPECT_EQ(b.NrFilters, a.NrFilters);
    EXPECT_EQ(b.FilterRanges, a.FilterRanges);
    EXPECT_EQ(b.NrHPFilters, a.NrHPFilters);
    EXPECT_EQ(b.HPFilterRanges, a.HPFilterRanges);
    EXPECT_EQ(b.DACGain, a.DACGain);
    EXPECT_EQ(b.DACNoOfRanges, a.DACNoOfRanges);
    EXPECT_EQ(b.DACRanges, a.DACRanges);
    EXPECT_EQ(b.BridgeLeg, a.BridgeLeg);
    EXPECT_EQ(b.STG_Ext_Version, a.STG_Ext_Version);
    EXPECT_EQ(b.STG_Ext_V_Range, a.STG_Ext_V_Range);
    EXPECT_EQ(b.STG_Ext_A_Range, a.STG_Ext_A_Range);
    EXPECT_EQ(b.STG_Voltage, a.STG_Voltage);
    EXPECT_EQ(b.STG_Volt_Range, a.STG_Volt_Range);
    EXPECT_EQ(b.NoOfIntShunts, a.NoOfIntShunts);
    EXPECT_EQ(b.IntShunts, a.IntShunts);
    EXPECT_EQ(b.NoOfBrOhms, a.NoOfBrOhms);
    EXPECT_EQ(b.BROhms, a.BROhms);
    EXPECT_EQ(b.ModuleType, 4) << "only the hardware setup is read";

    // A module type without custom bridge resistors writes none.
    core::TXMLSetup other;
    ASSERT_TRUE(other.LoadFromString(QStringLiteral("<Root/>"), true));
    other.SetWrite(true);
    auto plain = ListingEntry(4);
    // The same values as above, so the module type alone makes the resistor elements disappear.
    // Two spellings are searched, since the count element has BrOhms and the array BROhms.
    HWSetupFillDistinct(*plain->AmplStrucPtr());
    plain->UpdateXMLHWSetup(other, other.StartNode(), 0);
    EXPECT_FALSE(HWSetupXml(other).contains(QStringLiteral("BrOhms"))) << HWSetupXml(other).toStdString();
    EXPECT_FALSE(HWSetupXml(other).contains(QStringLiteral("BROhms")));
}

TEST(AmplHWSetup, ZeroCountsDropTheirArraysAndDefaultsLeaveNoNode)
{
    core::TXMLSetup setup;
    // The document already holds both arrays, so the write has to remove old elements and not just
    // leave them unwritten.
    ASSERT_TRUE(setup.LoadFromString(
        QStringLiteral("<Root><AmplStruct><NoOfRanges>3</NoOfRanges><Ranges>2;5;6</Ranges>"
                       "<NrFilters>1</NrFilters><FilterRanges>1;500</FilterRanges></AmplStruct></Root>"),
        true));
    auto entry = ListingEntry(4);
    devices::TKVAmplStatusStruc& s = *entry->AmplStrucPtr();
    s.NoOfRanges = 0;
    s.NrFilters = 0;
    s.Gain = 5;
    setup.SetWrite(true);
    entry->UpdateXMLHWSetup(setup, setup.StartNode(), 0);
    const QString xml = HWSetupXml(setup);
    // The bare word also matches FilterRanges, HPFilterRanges and DACRanges, so none of those may
    // be left either.
    EXPECT_FALSE(xml.contains(QStringLiteral("Ranges"))) << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("NoOfRanges")));
    EXPECT_FALSE(xml.contains(QStringLiteral("Filter")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Gain>5</Gain>")));

    // A record at every write default leaves nothing, not even the node.
    s.Gain = 1;
    // With Gain at 1 these bring the record to its write defaults: no internal shunts and 1 for
    // both external ranges. The document still has the node with Gain 5, which the next write has
    // to take away.
    s.NoOfIntShunts = 0;
    s.STG_Ext_V_Range = 1;
    s.STG_Ext_A_Range = 1;
    entry->UpdateXMLHWSetup(setup, setup.StartNode(), 0);
    EXPECT_FALSE(HWSetupXml(setup).contains(QStringLiteral("AmplStruct"))) << HWSetupXml(setup).toStdString();
}

TEST(AmplHWSetup, ReadingKeepsTheFieldsWithoutElements)
{
    for (const char* xml : {"<Root><AmplStruct><BridgeLeg>3</BridgeLeg></AmplStruct></Root>", "<Root/>"}) {
        SCOPED_TRACE(xml);
        core::TXMLSetup setup;
        ASSERT_TRUE(setup.LoadFromString(QString::fromLatin1(xml), true));
        setup.SetWrite(false);
        auto entry = ListingEntry(4);
        // The hardware-setup fields get values of their own first, so one that the reading wrongly
        // resets shows up. BridgeLeg goes from 2 to 3 in the first document.
        HWSetupFillDistinct(*entry->AmplStrucPtr());
        const devices::TKVAmplStatusStruc before = entry->AmplStruc();
        entry->UpdateXMLHWSetup(setup, setup.StartNode(), 0);
        devices::TKVAmplStatusStruc expected = before;
        if (QByteArray(xml).contains("BridgeLeg"))
            expected.BridgeLeg = 3;
        // Compares the whole record, also the fields outside the hardware setup; hexadecimal text
        // makes a difference readable.
        EXPECT_EQ(entry->AmplStruc().ToBytes().toHex(), expected.ToBytes().toHex());
    }
}

} // namespace
} // namespace velmora::amplifiers
