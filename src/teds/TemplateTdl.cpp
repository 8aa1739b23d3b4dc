// The describe mode of the record builders and the TDL file of the maker's templates 2, 6, 7 and 11
// with their unit lists, the property list and the validation key code. The TDL text is produced by
// running the definitions; the files are Windows-1252 with CR LF, whatever the system's code page.
#include "teds/Template.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsTemplateDefs.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <cmath>

namespace velmora::teds {

namespace {

// The TDL syntax has no escape step here: a quotation mark inside a text would go out unchanged
// and end the quoted part early.
const QChar KTdlQuote = QLatin1Char('"');

QString TdlQuoted(const QString& AText) { return KTdlQuote + AText + KTdlQuote; }

// "%g" in the program's number format, every comma then a point: the file does not depend on the
// user's decimal separator.
QString FormatTDLNumber(double AValue)
{
    // core::Format writes the decimal separator of the program's number format, so 0,5 becomes 0.5
    // here. The replacement covers the whole text.
    QString text = core::Format(QStringLiteral("%g"), {AValue});
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// Adds up the space counts of the levels below ALevels, not counting ALevels itself. With counts 4
// and 2 at levels 0 and 1, ALevels 2 gives six spaces and ALevels 0 gives none. One level adds at
// most 12 spaces, and levels from KLevels on add nothing.
QString TdlIndent(const TMakeTDL& AMake, int ALevels)
{
    QString indent;
    for (int level = 0; level < ALevels && level < TMakeTDL::KLevels; ++level)
        indent += QString(std::min(AMake.GetSpaceCntEx(level), 12), QLatin1Char(' '));
    return indent;
}

// The indentation of a record line: one level deeper while the current level runs a loop.
QString TdlRecordIndent(const TMakeTDL& AMake)
{
    return TdlIndent(AMake, AMake.MLevel() + (AMake.MType() != -1 ? 1 : 0));
}

// An empty list counts as blank, so a caller that wants a separating line adds none at the very
// start of the text.
bool TdlLastLineBlank(const TMakeTDL& AMake) { return AMake.MStr().isEmpty() || AMake.MStr().last().isEmpty(); }

// Keeps the order of first appearance, which is also the line order of the property and unit list
// files. The comparison is exact, so texts that differ only in case are both kept.
void TdlAddUnique(QStringList& AList, const QString& AText)
{
    if (!AList.contains(AText))
        AList.append(AText);
}

QString TdlEnumName(const TRecordEntry& ARecord) { return ARecord.Enum ? ARecord.Enum->MyName() : QString(); }

// ", "ITEM"" for every item of the list.
QString TdlEnumItems(const TRecordEntry& ARecord)
{
    // Each item brings its own leading separator, so the result can follow the enumeration name
    // directly. Without an enumeration it stays empty.
    QString items;
    if (ARecord.Enum)
        for (int i = 0; i < ARecord.Enum->Count(); ++i)
            items += QStringLiteral(", ") + TdlQuoted((*ARecord.Enum)[i]);
    return items;
}

// ID, DESC, ACC, BITS joined by ", " (the description in quotation marks).
QString TdlRecordHead(const TRecordEntry& ARecord)
{
    return core::AnsiToUnicode(ARecord.ID) + QStringLiteral(", ") + TdlQuoted(core::AnsiToUnicode(ARecord.Description)) +
           QStringLiteral(", ") + AccessLevelToStr(ARecord.AccessLevel) + QStringLiteral(", ") +
           QString::number(ARecord.NoOfBits);
}

// The display format used when the caller of DescribeRecord passes none. A type not listed here
// gives an empty text, which still appears in the line as a pair of quotation marks so that the
// fields after it keep their position.
QString TdlTypeFormat(std::uint8_t ADataType)
{
    switch (ADataType) {
    case tdtDate:
        return QStringLiteral("dd-mm-yyyy");
    case tdtChr5:
    case tdtASCII:
    case tdtUnicode:
    case tdtString5:
    case tdtString7:
    case tdtString16:
        return QStringLiteral("s");
    case tdtConRelRes:
    case tdtConRes:
        return QStringLiteral("rp");
    case tdtSingle:
        return QStringLiteral("0.000E+0");
    default:
        return QString();
    }
}

// A record of zero bits takes no room in the bitstream, so its value has to stand in the TDL line
// itself. A tdtUnInt of 0 bits with StartValue 5 gives " = 5", the same record with 8 bits gives
// nothing. Enumerations are handled in DescribeRecord, because their constant is an item of the
// list and not a number.
QString TdlConstantPart(const TRecordEntry& ARecord)
{
    if (ARecord.NoOfBits != 0)
        return QString();
    switch (ARecord.DataType) {
    case tdtUnInt:
        // StartValue is rounded to the nearest whole number, so a value held as 2.9999999 is
        // written as 3 and not cut to 2.
        return QStringLiteral(" = ") + QString::number(static_cast<std::int64_t>(std::llround(ARecord.StartValue)));
    case tdtConRelRes:
    case tdtConRes:
    case tdtSingle:
        return QStringLiteral(" = ") + FormatTDLNumber(ARecord.StartValue);
    default:
        return QString();
    }
}

// The header lines of a described template.
struct TTdlTemplateHeader {
    // TemplateID goes into the TEMPLATE line, selects the definition to run and names the unit
    // list file. UnitSet has to match the Set letter of the rows in KTdlUnitLines; a letter
    // without rows would give a header without units.
    int TemplateID;
    const char* Title;
    const char* Abstract;
    char UnitSet;
    bool BaseUnitsFirst; // template 11: base units before the version line
};

constexpr const char* KTdlAbstractOverride =
    "ABSTRACT Defines properties which are not defined or to be override of IEEE1452.4 standard templates";

// The order is the order in the TDL file. Template 11 has to stay last: CreateTDL leaves its loop
// at that ID, so an entry placed after it would not be written.
constexpr TTdlTemplateHeader KTdlTemplates[] = {
    {2, "Marokin Frequency Response Table", "ABSTRACT Defines points of calibration as deviations from nominal", 'A',
     false},
    {6, "Marokin Amplifier properties", KTdlAbstractOverride, 'B', false},
    {7, "Marokin Sensor properties", KTdlAbstractOverride, 'C', false},
    {11, "Marokin Channel properties", KTdlAbstractOverride, 'H', true},
};

// Rest follows the quoted unit unchanged, so it has to begin with the comma and carries its own
// padding and trailing comment. Every character of it, spaces included, counts in the validation
// key code.
struct TTdlUnitLine {
    char Set;
    const char* Unit;
    const char* Rest;
};

// Set H is the single Hz line of set A that template 11 writes.
constexpr TTdlUnitLine KTdlUnitLines[] = {
    {'A', "Hz", ",       (0, 0,0, 0,0,-1, 0,0,0,0,1,0)     // Frequency: Hertz = 1/second"},
    {'A', "%", ",        (1,0,0,0,0,0,0,0,0,0,100,0)       // Dimensionless Ratio: percent"},
    {'A', "degrees", ",  (0,1,0,0,0,0,0,0,0,0,0.0174533,0) // degrees = 0.0174533 radians"},
    {'H', "Hz", ",       (0, 0,0, 0,0,-1, 0,0,0,0,1,0)     // Frequency: Hertz = 1/second"},
    {'B', "Hz", ",    (0,0,0,0,0,-1,0,0,0,0,1,0)                // Frequency: Hertz = 1/second"},
    {'B', "V", ",     (0,0,0, 2,1,-3,-1,0,0,0,1,0)              // Voltage: Volts equals m^2kg/(sec^3A)"},
    {'B', "mA", ",    (0, 0,0, 0,0, 0, 1,0,0,0,0.001,0)         // milliAmpere = 0.001 x Ampere"},
    {'B', "V rms", ", (0, 0,0, 2,1,-3,-1,0,0,0,1,0)             // Voltage RMS: Volts equals m^2\u2022kg/(sec^3\u2022A)"},
    {'B', "Ohm", ",   (0,0,0,2,1,-3,-2,0,0,0,1,0)               // Resistance: Ohms equals m^2\u2022kg/(s^3\u2022A^2)"},
    {'B', "W", ",     (0, 0,0, 2,1,-3, 0,0,0,0,1,0)             // Watts equals m^2\u2022kg/(sec^3)"},
    {'B', "A", ",     (0, 0,0, 0,0, 0, 1,0,0,0,1,0)             // Current: base SI unit is Ampere"},
    {'B', "\u00B0C", ",    (0, 0,0, 0,0, 0, 0,1,0,0,1,-273.15)       // Celsius is (kelvin - 273.15 K)"},
    {'B', "pC", ",    (0,0,0, 0,0, 1, 1,0,0,0,0.000000000001,0) //Columb equals s\u00B7A * 0.000000000001 [p]"},
    {'B', "V/V", ",   (1, 0,0, 2,1,-3,-1,0,0,0,1,0)             // Voltage ratio: [m^2\u2022kg/(sec^3\u2022A)]/[m^2\u2022kg/(sec^3\u2022A)]"},
    {'B', "mV/mA", ", (1, 0,0, 2,1,-3,-2,0,0,0,1,0)             // Voltage/Current ratio: Volt equals (m^2kg/(sec^3A))/A"},
    {'C', "Ohm", ",  (0,0,0,2,1,-3,-2,0,0,0,1,0)   // Resistance: Ohms equals m^2\u2022kg/(s^3\u2022A^2)"},
    {'C', "Pa", ",   (0,0,0,-1,1,-2, 0,0,0,0,1,0)  // Pressure: Pascal equals Newton/m^2 = kg/(m\u2022s^2)"},
    {'C', "days", ", (0,0,0,0,0,1,0,0,0,0,86400,0) // Time: Days = 86400 seconds"},
};

// Writes the rows of one set in table order. The texts are read as UTF-8 because some hold
// characters beyond ASCII, such as the degree sign; TdlEncode later turns these into single bytes.
// The lines go only into the text, not into the unit list file.
void TdlAppendUnits(QStringList& ALines, char ASet)
{
    for (const TTdlUnitLine& line : KTdlUnitLines)
        if (line.Set == ASet)
            ALines.append(QStringLiteral("PHYSICAL_UNIT ") + TdlQuoted(QString::fromUtf8(line.Unit)) +
                          QString::fromUtf8(line.Rest));
}

void TdlAppendHeader(QStringList& ALines, const TTdlTemplateHeader& AHeader)
{
    const QString id = QString::number(AHeader.TemplateID);
    ALines.append(QStringLiteral("TEMPLATE 106,8,") + id + QLatin1Char(',') +
                  TdlQuoted(QString::fromLatin1(AHeader.Title)));
    ALines.append(QStringLiteral("//The first 106 in the Template field indicates Marokin defined template, the 8 "
                                 "is the number of bits to read from"));
    ALines.append(QStringLiteral("//the bitstream to get the template ID, the ") + id +
                  QStringLiteral(" is the decimal value of this template ID."));
    ALines.append(QString());
    const QString baseUnits = QStringLiteral("//Physical Base Units: (ratio, radian, steradian, meter, kg, sec, Amp, "
                                             "kelvin, mole, candela, scaling, offset)");
    // Shared by both header layouts, so that they differ only in whether the base units stand
    // before or after this block.
    auto versionBlock = [&]() {
        ALines.append(QStringLiteral("TDL_VERSION_NUMBER 2  //Version 2 refers to the final IEEE 1451.4 version 1.0 "
                                     "TDL specification"));
        ALines.append(QStringLiteral("ABSTRACT ") + QString::fromLatin1(AHeader.Title));
        ALines.append(QString::fromLatin1(AHeader.Abstract));
        ALines.append(QStringLiteral("SPACING"));
        ALines.append(QString());
    };
    if (AHeader.BaseUnitsFirst) {
        ALines.append(baseUnits);
        TdlAppendUnits(ALines, AHeader.UnitSet);
        ALines.append(QString());
        versionBlock();
        return;
    }
    versionBlock();
    ALines.append(baseUnits);
    TdlAppendUnits(ALines, AHeader.UnitSet);
    ALines.append(QString());
}

// Both the file writer and the key code use this one conversion, so the bytes that are summed are
// the bytes that reach the file. A missing encoder raises an exception instead of falling back to
// another encoding, which would change both.
QByteArray TdlEncode(const QString& ALine)
{
    QStringEncoder encoder("windows-1252");
    if (!encoder.isValid())
        throw core::EStreamError(QStringLiteral("No Windows-1252 encoder for the TDL files"));
    return encoder.encode(ALine);
}

void TdlWriteLines(const QString& AFileName, const QStringList& ALines)
{
    // The file is opened without the Text flag because CR LF is added by hand below; with the
    // flag, Windows would turn it into CR CR LF. An existing file is replaced, and an empty list
    // leaves an empty file.
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw core::EStreamError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    for (const QString& line : ALines) {
        const QByteArray bytes = TdlEncode(line) + "\r\n";
        if (file.write(bytes) != bytes.size())
            throw core::EStreamError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
    }
}

} // namespace

// Sums the encoded bytes of all lines plus 23 for the CR LF of each. The single line "AB" gives 13
// + 10 + 65 + 66 = 154, an empty line gives 23, and no lines at all give 0.
std::uint32_t TdlValidationKeycode(const QStringList& ALines)
{
    std::uint64_t key = 0;
    for (const QString& line : ALines) {
        key += 13 + 10;
        // The cast matters where char is signed: the degree sign is byte 0xB0 and has to add 176,
        // not subtract 80.
        for (const char byte : TdlEncode(line))
            key += static_cast<unsigned char>(byte);
        // The sum is kept in 64 bits so that passing the 32-bit range can be seen here and raised
        // as an error, rather than wrapping round to a wrong key.
        if (key > 0xFFFFFFFFu)
            throw core::EIntOverflow();
    }
    return static_cast<std::uint32_t>(key);
}

// ---------------------------------------------------------------------------------------------
// Describe mode of the builders

void TTemplate::DescribeRecord(const TRecordEntry& ARecord, const QString& AFormat)
{
    TMakeTDL& make = *FMakeTDL;
    const QString id = core::AnsiToUnicode(ARecord.ID);
    // The first 12 characters dropped from the ID are the eleven letters of STRUCTARRAY and the
    // separator after them, so the word has to stand at the start. The line is written without
    // indentation, and the array adds nothing to the property or unit lists.
    if (id.contains(QLatin1String("STRUCTARRAY"))) {
        make.MStr().append(QStringLiteral("STRUCTARRAY ") + id.mid(12) + QStringLiteral(", ") +
                           TdlQuoted(core::AnsiToUnicode(ARecord.Description)) + QStringLiteral(", ") +
                           AccessLevelToStr(ARecord.AccessLevel) + QStringLiteral(", ") +
                           QString::number(ARecord.NoOfBits));
        return;
    }
    const QString indent = TdlRecordIndent(make);
    const QString unit = core::AnsiToUnicode(ARecord.PUnit);
    // An enumeration takes two lines: its ENUMERATE declaration with all the items, then the
    // record line that refers to it by name.
    if (ARecord.DataType == tdtEnumerate) {
        const QString enumName = TdlEnumName(ARecord);
        make.MStr().append(indent + QStringLiteral("ENUMERATE ") + enumName + TdlEnumItems(ARecord));
        QString line = indent + TdlRecordHead(ARecord) + QStringLiteral(", ") + enumName + QStringLiteral(", ") +
                       TdlQuoted(QStringLiteral("e")) + QStringLiteral(", ") + TdlQuoted(QString());
        // For a constant enumeration StartValue is the index of an item, counted from 0: a value
        // of 1 writes the second item. It has to lie within the list.
        if (ARecord.NoOfBits == 0 && ARecord.Enum)
            line += QStringLiteral(" = ") + (*ARecord.Enum)[static_cast<int>(std::llround(ARecord.StartValue))];
        TdlAddUnique(make.MPropStrings(), id);
        if (!unit.isEmpty())
            TdlAddUnique(make.MUnitStrings(), unit);
        make.MStr().append(line);
        return;
    }
    QString line = indent + TdlRecordHead(ARecord) + QStringLiteral(", ") + DataTypeName(ARecord.DataType);
    // The resolution types carry their start value and tolerance right after the type name, before
    // format and unit. A start of 0.5 and a tolerance of 0.01 add ", 0.5, 0.01".
    if (ARecord.DataType == tdtConRelRes || ARecord.DataType == tdtConRes)
        line += QStringLiteral(", ") + FormatTDLNumber(ARecord.StartValue) + QStringLiteral(", ") +
                FormatTDLNumber(ARecord.Tolerance);
    // A format given by the caller takes precedence over the default of the data type.
    line += QStringLiteral(", ") + TdlQuoted(AFormat.isEmpty() ? TdlTypeFormat(ARecord.DataType) : AFormat);
    line += QStringLiteral(", ") + TdlQuoted(unit);
    line += TdlConstantPart(ARecord);
    // These two lists become property_list.txt and the unit list of the current template. A record
    // without a unit leaves no empty line in the latter.
    TdlAddUnique(make.MPropStrings(), id);
    if (!unit.isEmpty())
        TdlAddUnique(make.MUnitStrings(), unit);
    make.MStr().append(line);
}

namespace {

// The case-entry line of a case whose item names a value of the select's property.
QString TdlMakeCaseEntry(TMakeTDL& AMake, const TRecordEntry& ASelect, const QString& AItem)
{
    // An empty result means the case gets no entry. The test ignores case but differs in reach:
    // "NO" has to be the whole item, while CUSTOM may stand anywhere in it. So "No" and "Custom
    // table" are skipped, but "None" is not.
    const QString upper = AItem.toUpper();
    if (upper == QLatin1String("NO") || upper.contains(QLatin1String("CUSTOM")))
        return QString();
    const QString enumName = TdlEnumName(ASelect);
    // The property name is the enumeration's name without its last four characters, so an
    // enumeration ABCDEFGH gives %MDEF_ABCD. It enters the property list as soon as the entry is
    // built, whether or not the line is written later.
    const QString name = QStringLiteral("%MDEF_") + enumName.left(enumName.size() - 4);
    TdlAddUnique(AMake.MPropStrings(), name);
    const QString id = core::AnsiToUnicode(ASelect.ID);
    // The 6 is the length of "%MDEF_": an ID %MDEF_Abc gives the description Abc. An ID without
    // that prefix uses the description of the select.
    const qsizetype mdef = id.indexOf(QLatin1String("%MDEF_"));
    const QString description = mdef >= 0 ? id.mid(mdef + 6) : core::AnsiToUnicode(ASelect.Description);
    // The entry is a record of 0 bits with the item as its constant, so it takes nothing from the
    // bitstream. It is indented one level deeper than the select, like the other records of a
    // case.
    return TdlIndent(AMake, AMake.MLevel() + 1) + name + QStringLiteral(", ") + TdlQuoted(description) +
           QStringLiteral(", ") + AccessLevelToStr(ASelect.AccessLevel) + QStringLiteral(", 0, ") + enumName +
           QStringLiteral(", ") + TdlQuoted(QStringLiteral("e")) + QStringLiteral(", ") + TdlQuoted(QString()) +
           QStringLiteral(" = ") + TdlQuoted(AItem);
}

// The pending case entry goes out when its case wrote no record line; the enumeration is then
// referenced and keeps its ENUMERATE line.
void TdlFlushCaseEntry(TMakeTDL& AMake)
{
    if (AMake.MStr().isEmpty() || AMake.MCaseEntry().isEmpty())
        return;
    // If the CASE line is still the last one, the case has written nothing since. The two spaces
    // in front keep SELECTCASE and ENDCASE from matching.
    if (!AMake.MStr().last().contains(QStringLiteral("  CASE ") + KTdlQuote))
        return;
    AMake.MStr().append(AMake.MCaseEntry());
    // Forgetting the remembered line is what stops DescribeSelectLoop from removing the ENUMERATE
    // line that this entry now refers to.
    AMake.SetMCaseEnum(QString());
}

// The end of a loop at ALevel: idle, and one level up (or a blank line at the top).
void TdlLeaveLevel(TMakeTDL& AMake, std::uint8_t ALevel)
{
    // The state is reset while the finished level is still the current one; only then does the
    // level drop.
    AMake.SetMType(-1);
    if (ALevel > 0)
        AMake.SetMLevel(static_cast<std::uint8_t>(ALevel - 1));
    else
        AMake.MStr().append(QString());
}

} // namespace

// Writes the opening of one case per pass and returns its number, which MType holds since the
// preceding call of DescribeSelectLoop. ASelect needs an enumeration, as its items are the cases.
std::int32_t TTemplate::DescribeSelectCase(const TRecordEntry& ASelect)
{
    TMakeTDL& make = *FMakeTDL;
    const std::int32_t caseNumber = make.MType();
    const QString indent = TdlIndent(make, make.MLevel());
    // A select whose ID holds %MDEF_ is itself a property. Its case entries are then written at
    // once instead of waiting to see whether the case has records, and its ENUMERATE line always
    // stays.
    const bool ownProperty = ASelect.ID.contains("%MDEF_");
    const TAStringList& items = *ASelect.Enum;
    const QString item = items[caseNumber]; // a list of one item fails on the second pass
    if (caseNumber == 0) {
        const QString enumLine = indent + QStringLiteral("ENUMERATE ") + items.MyName() + TdlEnumItems(ASelect);
        make.MStr().append(enumLine);
        // Remembered so that the end of the select can take the line out again if no case entry
        // came to refer to the enumeration.
        make.SetMCaseEnum(ownProperty ? QString() : enumLine);
        make.MStr().append(indent + QStringLiteral("SELECTCASE ") + TdlQuoted(core::AnsiToUnicode(ASelect.Description)) +
                           QStringLiteral(", USR, ") + QString::number(ASelect.NoOfBits));
        make.MStr().append(indent + QStringLiteral("  CASE ") + TdlQuoted(item) + QStringLiteral(", 0"));
    } else {
        // The pending entry still belongs to the previous case, so it has to go out before that
        // case is closed and before a new entry replaces it below.
        TdlFlushCaseEntry(make);
        make.MStr().append(indent + QStringLiteral("  ENDCASE"));
        make.MStr().append(indent + QStringLiteral("  CASE ") + TdlQuoted(item) + QStringLiteral(", ") +
                           QString::number(caseNumber));
        // Marks the last case already while it is being opened. Its records are still to come and
        // keep their deeper indentation, because only -1 counts as idle; the next call of
        // DescribeSelectLoop then closes the block.
        if (caseNumber == items.Count() - 1)
            make.SetMType(-2);
    }
    make.SetMCaseEntry(TdlMakeCaseEntry(make, ASelect, item));
    if (ownProperty) {
        if (!make.MCaseEntry().isEmpty())
            make.MStr().append(make.MCaseEntry());
        // Emptied because the entry is already in the text; otherwise TdlFlushCaseEntry could find
        // it pending.
        make.SetMCaseEntry(QString());
    }
    return caseNumber;
}

// Setting -2 at once makes this the only pass: the elements are described a single time, however
// many the array may hold, and the next call of DescribeStructArrayLoop writes the end line.
std::int32_t TTemplate::DescribeStructArray(const TRecordEntry& ARecord)
{
    DescribeRecord(ARecord, QString());
    FMakeTDL->SetMType(-2);
    return 1;
}

// Drives one pass per case through MType: -1 is idle, 0 and up is the current case, -2 means the
// last case has been opened. With three items the calls set 0, 1 and 2; DescribeSelectCase turns
// the 2 into -2, and the fourth call closes the block and returns false. A select that never
// reaches its last item would not end.
bool TTemplate::DescribeSelectLoop(std::uint8_t ALevel)
{
    TMakeTDL& make = *FMakeTDL;
    make.SetMLevel(ALevel);
    // CASE lines stand 2 spaces inside the select, so 4 puts the records of a case 2 further in.
    make.SetMSpaceCnt(4);
    const std::int32_t state = make.MType();
    if (state == -1) {
        // A block at the top level is set off by a blank line, unless one is already there.
        if (ALevel == 0 && !TdlLastLineBlank(make))
            make.MStr().append(QString());
        make.SetMType(0);
        return true;
    }
    if (state == -2) {
        TdlFlushCaseEntry(make);
        const QString indent = TdlIndent(make, ALevel);
        make.MStr().append(indent + QStringLiteral("  ENDCASE"));
        make.MStr().append(indent + QStringLiteral("ENDSELECT"));
        if (!make.MCaseEnum().isEmpty()) {
            // The search runs from the end, so an equal ENUMERATE line written for an earlier
            // block is left alone.
            const qsizetype at = make.MStr().lastIndexOf(make.MCaseEnum());
            if (at >= 0)
                make.MStr().removeAt(at);
            make.SetMCaseEnum(QString());
        }
        TdlLeaveLevel(make, ALevel);
        return false;
    }
    make.SetMType(state + 1);
    return true;
}

// Works through the same states as DescribeSelectLoop. The first call opens the array,
// DescribeStructArray sets -2 during that pass, and the second call writes ENDSTRUCTARRAY and
// returns false.
bool TTemplate::DescribeStructArrayLoop(std::uint8_t ALevel)
{
    TMakeTDL& make = *FMakeTDL;
    make.SetMLevel(ALevel);
    make.SetMSpaceCnt(2);
    const std::int32_t state = make.MType();
    if (state == -1) {
        if (ALevel == 0 && !TdlLastLineBlank(make))
            make.MStr().append(QString());
        make.SetMType(0);
        return true;
    }
    if (state == -2) {
        make.MStr().append(TdlIndent(make, ALevel) + QStringLiteral("ENDSTRUCTARRAY"));
        TdlLeaveLevel(make, ALevel);
        return false;
    }
    make.SetMType(state + 1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The TDL file

void TTemplate::CreateTDL(const QString& AStorePath, const QString& AVerStr)
{
    TMakeTDL& make = *FMakeTDL;
    SetUpdateType(tutTDL);
    make.Clear(true);
    // The folder name is joined on directly, so AStorePath has to end with a separator: "data/"
    // gives "data/TDL/", but "data" gives "dataTDL/".
    const QString folder = AStorePath + QStringLiteral("TDL/");
    // mkpath also creates missing parent folders and succeeds if the folder already exists.
    if (!QDir().mkpath(folder))
        throw core::EStreamError(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
    auto unitListName = [&](int ATemplateID) {
        return folder + QStringLiteral("unit_list_ManID_106_TID_%1.txt").arg(ATemplateID);
    };
    for (const TTdlTemplateHeader& header : KTdlTemplates) {
        TdlAppendHeader(make.MStr(), header);
        // The definition's builders append their lines between the header above and the trailer
        // below, and fill the unit and property lists on the way.
        RunTemplateDefinitionOf(*this, 106, header.TemplateID);
        if (!TdlLastLineBlank(make))
            make.MStr().append(QString());
        make.MStr().append(QStringLiteral("ENDTEMPLATE"));
        make.MStr().append(QString());
        make.MStr().append(QStringLiteral("//") + QString(111, QLatin1Char('-')));
        make.MStr().append(QString());
        if (header.TemplateID == 11)
            break; // its unit list follows the trailer
        // Written before Clear(false), so each file holds the units of its own template. The text
        // and the property names have to survive that call, as both are written only after the
        // loop.
        TdlWriteLines(unitListName(header.TemplateID), make.MUnitStrings());
        make.Clear(false);
    }
    const QString today = core::FormatDateTime(QStringLiteral("dd-mm-yyyy"), core::Now());
    // The date and AVerStr are part of the summed text, so the key code can change from day to day
    // with the same templates.
    make.MStr().append(QStringLiteral("//Marokin.tdl created ") + today + QStringLiteral(" with ") + AVerStr);
    make.MStr().append(QString());
    make.MStr().append(QStringLiteral("//Validation-Keycode notes: "));
    make.MStr().append(QStringLiteral("//  This file was generated with ANSI 8Bit-characters."));
    make.MStr().append(QStringLiteral("//  Validation-Keycode is based on ANSI 8Bit-characters."));
    make.MStr().append(QStringLiteral("//  Validation-Keycode inlcudes line feeds Hex($0A) and carridge returns Hex($0D) "
                                      "for each line as stated in IEEE1451.4-2004(7.2.5) standard."));
    make.MStr().append(QString());
    TdlWriteLines(unitListName(11), make.MUnitStrings());
    make.Clear(false);
    TdlWriteLines(folder + QStringLiteral("property_list.txt"), make.MPropStrings());
    // The key covers everything up to here but not its own line, which is appended afterwards. Any
    // further line of text has to be added before this point, or the key will not match the file.
    const std::uint32_t key = TdlValidationKeycode(make.MStr());
    make.MStr().append(QStringLiteral("Validation_Keycode ") + QString::number(key));
    TdlWriteLines(folder + QStringLiteral("Marokin.tdl"), make.MStr());
    make.Clear(true);
}

} // namespace velmora::teds
