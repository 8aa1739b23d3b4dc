// Two text views of an entry's record: the listing of the identity and calibration values a
// module keeps (one "Name := value;" line each, which values by module type), and the hardware
// setup (ranges, filters, excitation, shunts, bridge resistors) as a node of a settings document.
#include "amplifiers/KVAmplStatus.h"

#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"

#include <initializer_list>

namespace velmora::amplifiers {

namespace {

// A linear search through the short list. An empty list gives false.
bool ListingTypeIn(std::uint8_t AType, std::initializer_list<int> ATypes)
{
    for (int t : ATypes)
        if (t == AType)
            return true;
    return false;
}

// Both ends belong to the range.
bool ListingTypeBetween(std::uint8_t AType, int AFirst, int ALast)
{
    return AType >= AFirst && AType <= ALast;
}

} // namespace

// Uses the current global format settings. They decide how the dates and decimal numbers of the
// listing look.
bool TKVAmplStatus::ListCalibrationData(QStringList& AList)
{
    return ListCalibrationData(AList, core::FormatSettings());
}

// Appends to AList without clearing it, so earlier lines stay. The order of the blocks below is
// the order of the lines, and the module type alone decides which blocks appear.
bool TKVAmplStatus::ListCalibrationData(QStringList& AList, const core::TFormatSettings& AFormatSettings)
{
    const devices::TKVAmplStatusStruc& s = FAmplStruc;
    const std::uint8_t t = Type();
    // The arguments must match the placeholders in number, order and kind: %d takes integers, %.8f
    // floating-point values and %s text.
    const auto line = [&](const char* AFormat, std::initializer_list<core::TVarRec> AArgs) {
        AList.append(core::Format(QString::fromLatin1(AFormat), AArgs, AFormatSettings));
    };

    line("Version := %d;", {s.Version});
    // Only these two exact key values give True or False. Any other value, 0 included, is listed
    // as 'Undefined', in quotes unlike the other two.
    if (s.Key == 0xA28A)
        AList.append(QStringLiteral("Adjusted := True;"));
    else if (s.Key == 0xA38A)
        AList.append(QStringLiteral("Adjusted := False;"));
    else
        AList.append(QStringLiteral("Adjusted := 'Undefined';"));
    line("UpdateCount := %d;", {s.UpdateCnt});
    line("CalStructVersion := %d;", {s.CalStructVersion});
    // The dates come from the accessors rather than straight from the record, and are formatted
    // with the settings the caller passed.
    line("AdjustmentDate := %s;", {core::DateToStr(AdjustDate(), AFormatSettings)});
    line("CalibrationDate := %s;", {core::DateToStr(CalDate(), AFormatSettings)});
    line("ManufacturerId := %d;", {s.CalManufacturerID});

    // Also decides on the RSRDif lines further down. Types 3, 6 and 38 are not among these, so a
    // module lists either the RFactor block or the slow and fast factors, not both.
    const bool rangeTypes = ListingTypeIn(t, {1, 2, 4, 5, 42}) || ListingTypeBetween(t, 8, 23);
    if (rangeTypes) {
        // Types 14 and 17 to 20 have a third column: 4 rows by 3 columns by 2 values give 24
        // lines, against 16 for the other types.
        const int columns = ListingTypeIn(t, {14, 17, 18, 19, 20}) ? 3 : 2;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < columns; ++j) {
                line("RFactor[%d, %d] := %.8f;", {i, j, s.RFactor[i][j]});
                line("ROffset[%d, %d] := %.8f;", {i, j, s.ROffset[i][j]});
            }
    }
    // Two loops rather than one, so that the slow values are listed together before the fast ones.
    // The DAC blocks below follow the same pattern.
    if (ListingTypeIn(t, {3, 6, 38})) {
        for (int i = 0; i < 2; ++i) {
            line("SlowFactor[%d] := %.8f;", {i, s.SlowFactor[i]});
            line("SlowOffset[%d] := %.8f;", {i, s.SlowOffset[i]});
        }
        for (int i = 0; i < 2; ++i) {
            line("FastFactor[%d] := %.8f;", {i, s.FastFactor[i]});
            line("FastOffset[%d] := %.8f;", {i, s.FastOffset[i]});
        }
    }
    if (rangeTypes)
        for (int i = 0; i < 2; ++i)
            line("RSRDif[%d] := %.8f;", {i, s.RSRDif[i]});

    // Type 17 is left out on purpose of the rule below: it has no ExcVFactor lines but does get
    // one pair of ExcmAFactor lines.
    const bool excTypes = ListingTypeBetween(t, 1, 6) || ListingTypeBetween(t, 8, 11)
        || ListingTypeIn(t, {14, 16, 18, 21, 38, 42});
    // Type 9 lists two entries, the other types only entry 0.
    if (excTypes)
        for (int i = 0; i < (t == 9 ? 2 : 1); ++i) {
            line("ExcVFactor[%d] := %.8f;", {i, s.ExcVFactor[i]});
            line("ExcVOffset[%d] := %.8f;", {i, s.ExcVOffset[i]});
        }
    if (excTypes || t == 17) {
        // Flattens the [i, j] indices into one sequence, so that first and count can pick a
        // stretch of it.
        struct {
            int I, J;
        } pairs[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        // By default pairs 0 and 1 are listed, which are [0, 0] and [0, 1]. Type 9 lists all four,
        // and type 17 starts at 1 with a count of 1, so it lists only [0, 1].
        int first = 0, count = 2;
        if (t == 9)
            count = 4;
        else if (t == 17)
            first = 1, count = 1;
        for (int k = first; k < first + count; ++k) {
            const int i = pairs[k].I, j = pairs[k].J;
            line("ExcmAFactor[%d, %d] := %.8f;", {i, j, s.ExcmAFactor[i][j]});
            line("ExcmAOffset[%d, %d] := %.8f;", {i, j, s.ExcmAOffset[i][j]});
        }
    }
    // Each entry gives four lines, so type 13 with two entries lists eight, and types 17 and 18
    // list four.
    if (ListingTypeIn(t, {13, 17, 18}))
        for (int i = 0; i < (t == 13 ? 2 : 1); ++i) {
            line("ExcBiFactor[%d] := %.8f;", {i, s.ExcBiFactor[i]});
            line("ExcBiVOffset[%d] := %.8f;", {i, s.ExcBiVOffset[i]});
            line("ExcUnFactor[%d] := %.8f;", {i, s.ExcUnFactor[i]});
            line("ExcUnVOffset[%d] := %.8f;", {i, s.ExcUnVOffset[i]});
        }
    if (ListingTypeBetween(t, 1, 6) || ListingTypeBetween(t, 8, 11) || ListingTypeIn(t, {13, 21, 40})) {
        for (int i = 0; i < 2; ++i) {
            line("DACSlowFactor[%d] := %.8f;", {i, s.DACSlowFactor[i]});
            line("DACSlowOffset[%d] := %.8f;", {i, s.DACSlowOffset[i]});
        }
        for (int i = 0; i < 2; ++i) {
            line("DACFastFactor[%d] := %.8f;", {i, s.DACFastFactor[i]});
            line("DACFastOffset[%d] := %.8f;", {i, s.DACFastOffset[i]});
        }
    }
    // Type 7 uses the ExDAC arrays with eight entries each instead of the two-entry DAC arrays,
    // which gives 32 lines.
    if (t == 7) {
        for (int i = 0; i < 8; ++i) {
            line("ExDACSlowFactor[%d] := %.8f;", {i, s.ExDACSlowFactor[i]});
            line("ExDACSlowOffset[%d] := %.8f;", {i, s.ExDACSlowOffset[i]});
        }
        for (int i = 0; i < 8; ++i) {
            line("ExDACFastFactor[%d] := %.8f;", {i, s.ExDACFastFactor[i]});
            line("ExDACFastOffset[%d] := %.8f;", {i, s.ExDACFastOffset[i]});
        }
    }
    // These values are listed with %d, unlike the other factors and offsets, so the format has to
    // change along with the fields if they ever become fractional.
    if (ListingTypeIn(t, {8, 9, 14, 16, 21, 42})) {
        const int count = t == 9 ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            line("BRVolFactor[%d] := %d;", {i, s.BRVolFactor[i]});
            line("BRVolOffset[%d] := %d;", {i, s.BRVolOffset[i]});
        }
        for (int i = 0; i < count; ++i) {
            line("BRCurrentFactor[%d] := %d;", {i, s.BRCurrentFactor[i]});
            line("BRCurrentOffset[%d] := %d;", {i, s.BRCurrentOffset[i]});
        }
    }
    // Only a factor is listed for type 14 here; there is no matching offset line.
    if (t == 14)
        for (int i = 0; i < 2; ++i)
            line("BRDACOffsetFactor[%d] := %.8f;", {i, s.BRDACOffsetFactor[i]});
    // Type 42 adds these eight lines to the ExcmAFactor lines it already got as one of the
    // excitation types.
    if (t == 42)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                line("ExcIEPEmAFactor[%d, %d] := %.8f;", {i, j, s.ExcIEPEmAFactor[i][j]});
                line("ExcIEPEmAOffset[%d, %d] := %.8f;", {i, j, s.ExcIEPEmAOffset[i][j]});
            }
    // No path returns false, so the result says nothing about whether a type-specific block was
    // listed.
    return true;
}

// One routine for both directions: ASetup.Write() tells whether the record goes into the document
// or the document into the record. A new field therefore needs a single call here, not a separate
// reader and writer.
void TKVAmplStatus::UpdateXMLHWSetup(core::TXMLSetup& ASetup, core::TVzNode* ANode, std::uint8_t /*AUpdateType*/)
{
    core::PVzNode node = ASetup.UpdateNode(ANode, QStringLiteral("AmplStruct"));
    // Without a node the record stays as it is, and only the final call below still runs.
    if (node) {
        devices::TKVAmplStatusStruc& s = FAmplStruc;
        const bool write = ASetup.Write();
        // Reading passes the field as its own default, so a missing element keeps the field.
        const auto byteValue = [&](const char* AName, std::uint8_t& AField, std::uint8_t AWriteDefault) {
            // When writing, the default is the fixed one from the call, for instance 1 for Gain
            // and 0 for NoOfRanges.
            ASetup.UpdateByte(node, QString::fromLatin1(AName), AField, write ? AWriteDefault : AField);
        };
        const auto wordValue = [&](const char* AName, std::uint16_t& AField, std::uint16_t AWriteDefault) {
            ASetup.UpdateWord(node, QString::fromLatin1(AName), AField, write ? AWriteDefault : AField);
        };
        // An array is kept only while its count is not 0.
        const auto arrayValue = [&](std::uint8_t ACount, const char* AName, auto AUpdate) {
            // The count is passed by value, so it is the one the field holds at the moment of the
            // call. At 0 the array's element is deleted and the array in the record is not
            // touched.
            if (ACount != 0)
                AUpdate(QString::fromLatin1(AName));
            else
                ASetup.DeleteNode(node, QString::fromLatin1(AName));
        };

        wordValue("Gain", s.Gain, 1);
        // Each count must be updated before its array. When reading, this call loads NoOfRanges,
        // and the next one uses the new value to decide whether Ranges is read.
        byteValue("NoOfRanges", s.NoOfRanges, 0);
        // The length passed stays 15 whatever NoOfRanges says; the count only decides between
        // updating and deleting the element.
        arrayValue(s.NoOfRanges, "Ranges",
                   [&](const QString& AName) { ASetup.UpdateSingleArray(node, AName, s.Ranges.data(), 15); });
        byteValue("NrFilters", s.NrFilters, 0);
        arrayValue(s.NrFilters, "FilterRanges",
                   [&](const QString& AName) { ASetup.UpdateIntegerArray(node, AName, s.FilterRanges.data(), 4); });
        byteValue("NrHPFilters", s.NrHPFilters, 0);
        arrayValue(s.NrHPFilters, "HPFilterRanges",
                   [&](const QString& AName) { ASetup.UpdateIntegerArray(node, AName, s.HPFilterRanges.data(), 8); });
        wordValue("DACGain", s.DACGain, 1);
        byteValue("DACNoOfRanges", s.DACNoOfRanges, 0);
        arrayValue(s.DACNoOfRanges, "DACRanges",
                   [&](const QString& AName) { ASetup.UpdateWordArray(node, AName, s.DACRanges.data(), 5); });
        byteValue("BridgeLeg", s.BridgeLeg, 0);
        byteValue("STG_Ext_Version", s.STG_Ext_Version, 0);
        byteValue("STG_Ext_V_Range", s.STG_Ext_V_Range, 1);
        byteValue("STG_Ext_A_Range", s.STG_Ext_A_Range, 1);
        wordValue("STG_Voltage", s.STG_Voltage, 0);
        byteValue("STG_Volt_Range", s.STG_Volt_Range, 0);
        byteValue("NoOfIntShunts", s.NoOfIntShunts, 0);
        arrayValue(s.NoOfIntShunts, "IntShunts",
                   [&](const QString& AName) { ASetup.UpdateSingleArray(node, AName, s.IntShunts.data(), 3); });
        // Reading takes the resistor values for any module, writing only for one that supports
        // them. When writing for another module, existing elements are neither updated nor deleted
        // here.
        if (!write || SupportsCustomBrOhms()) {
            byteValue("NoOfBrOhms", s.NoOfBrOhms, 0);
            arrayValue(s.NoOfBrOhms, "BROhms",
                       [&](const QString& AName) { ASetup.UpdateSmallIntArray(node, AName, s.BROhms.data(), 2); });
        }
    }
    // Comes after the updates and deletions above, so it sees the node in its final state. It is
    // also called when UpdateNode gave no node.
    ASetup.CheckNodeForDelete(node);
}

} // namespace velmora::amplifiers
