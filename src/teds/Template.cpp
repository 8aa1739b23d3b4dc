// A template's records, positions, backup, access by ID and the record builders outside the
// describe mode.
#include "teds/Template.h"

#include "core/runtime/RangeCheck.h"
#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsUtilsUnit.h"

#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Signed overflow is undefined in C++, so the sum is checked by the compiler builtin and reported
// as an exception. Positions and sizes go through this function.
std::int32_t TemplateCheckedAdd(std::int32_t A, std::int32_t B)
{
    std::int32_t sum = 0;
    if (__builtin_add_overflow(A, B, &sum))
        throw core::EIntOverflow();
    return sum;
}

// The unsigned number of a bit string (the codings hold at most 32 bits).
std::int64_t TemplateBitsToUnsigned(const AnsiString& ABits)
{
    std::int64_t value = 0;
    // Unlike BinStrToInt, bit 31 counts as positive here: 32 ones give 4294967295 and not -1.
    // Later characters are ignored, and any character but '1' counts as 0.
    const qsizetype count = std::min<qsizetype>(ABits.size(), 32);
    for (qsizetype i = 0; i < count; ++i) {
        if (ABits[i] == '1')
            value |= std::int64_t{1} << i;
    }
    return value;
}

std::int64_t TemplateRoundedStart(double AStartValue)
{
    // Infinity and NaN have no integer counterpart, so they start at 0.
    return std::isfinite(AStartValue) ? core::Round(AStartValue) : 0;
}

} // namespace

TTemplate::TTemplate(TDataBitArray* ADataPointer, TTedsHeader* AHeaderPointer, std::int32_t AOwnerIndex)
    : FTemplateIdx(AOwnerIndex), FDataBitArray(ADataPointer), FTedsHeader(AHeaderPointer),
      FMakeTDL(std::make_unique<TMakeTDL>())
{
    // Entries are created in advance, because FillEntry writes into an existing entry at the
    // record position and does not add one.
    SetCount(KInitialRecords);
}

TTemplate::~TTemplate() = default;

// ---------------------------------------------------------------------------------------------
// Records and positions

void TTemplate::Clear()
{
    // The position has to be reset first: ClearNotUsed clears from there to the end, which now
    // means every entry.
    FRecordPos = 0;
    ClearNotUsed();
    // A read that stopped inside a select case or struct array left its level running; the next
    // build must find every level idle, or it would skip that block's records.
    if (FActUpdateType != tutTDL) {
        // The value -1 marks a level as idle for SelectLoop and StructArrayLoop. In describe mode
        // the levels are left as they are.
        for (int level = 0; level < TMakeTDL::KLevels; ++level)
            FMakeTDL->SetTypeEx(level, -1);
    }
}

// Empties the entries from the record position on, which a longer earlier build may have filled.
// They stay allocated and are used again by later builds.
void TTemplate::ClearNotUsed()
{
    for (std::size_t i = static_cast<std::size_t>(FRecordPos); i < FList.size(); ++i)
        FList[i]->Clear();
}

// Moves the current IDs and values aside, so that a rebuild can look them up with FindBackupValue
// while it overwrites the entries. Call it once per rebuild: a second call would replace the saved
// IDs with the blank ones set here.
void TTemplate::CopyToBackup()
{
    for (const auto& entry : FList) {
        entry->ID_Backup = entry->ID;
        entry->Value_Backup = entry->Value;
        // The blank ID keeps the entry from being found under its old name before the rebuild has
        // filled it again.
        entry->ID = " ";
        entry->DataType = 0;
    }
}

TRecordEntry* TTemplate::GetItem(std::int64_t AIndex) const
{
    // Negative indexes count back from the entry being built. With the record position at 5, -1 is
    // entry 5, which is not finished yet, and -2 is entry 4, the last finished one.
    const std::int64_t index = AIndex >= 0 ? AIndex : static_cast<std::int64_t>(FRecordPos) + 1 + AIndex;
    // The limit is the allocated list and not the record position, so entries beyond the built
    // records can be reached too.
    if (index < 0 || index >= static_cast<std::int64_t>(FList.size()))
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FList[static_cast<std::size_t>(index)].get();
}

void TTemplate::SetCount(std::int32_t AValue)
{
    // The list only grows; a smaller value changes nothing. Each entry is allocated on its own, so
    // pointers to entries stay valid when the list is enlarged.
    while (Count() < AValue)
        FList.push_back(std::make_unique<TRecordEntry>());
}

void TTemplate::SetRecordPos(std::int32_t AValue)
{
    if (AValue < 0)
        core::RangeError();
    // Keeps the position below the entry count, so GetItem(-1) has an entry to return for the next
    // record. A position equal to the count already makes the list grow.
    while (AValue >= Count())
        SetCount(TemplateCheckedAdd(Count(), KGrowRecords));
    FRecordPos = AValue;
}

void TTemplate::AdvanceRecordPos(std::int32_t AValue) { SetRecordPos(TemplateCheckedAdd(FRecordPos, AValue)); }

// Adds up the built records only; entries behind the record position do not count. A total beyond
// 32 bits raises an exception.
std::int32_t TTemplate::BitSize() const
{
    std::int32_t size = 0;
    for (std::int32_t i = 0; i < FRecordPos; ++i)
        size = TemplateCheckedAdd(size, FList[static_cast<std::size_t>(i)]->BitSize());
    return size;
}

std::int32_t TTemplate::RecordStartPos() const
{
    const std::int32_t index = IndexOfRecord("%TID%");
    // Without a "%TID%" record the start is 0, which is also the answer when that record comes
    // first.
    return index < 0 ? 0 : index;
}

QString TTemplate::RecordDataAsString() const
{
    QString text;
    // Gives one line per built record: template index, ID, value and unit, separated by tabs and
    // ended by CR LF.
    for (std::int32_t i = 0; i < FRecordPos; ++i) {
        const TRecordEntry& entry = *FList[static_cast<std::size_t>(i)];
        text += core::IntToStr(FTemplateIdx) + QLatin1Char('\t') + core::AnsiToUnicode(entry.ID) + QLatin1Char('\t')
                + entry.ValueAsStr() + QLatin1Char('\t') + core::AnsiToUnicode(entry.PUnit) + QStringLiteral("\r\n");
    }
    return text;
}

std::int32_t TTemplate::TemplateID() const
{
    std::int64_t value = -1;
    // A missing record, or one without an integer value, gives -1. SelectorID and ManufacturerID
    // answer 0 in that case, so the three results cannot be tested in the same way.
    return GetRecordInteger("%TID%", value) ? static_cast<std::int32_t>(value) : -1;
}

std::int32_t TTemplate::SelectorID() const
{
    std::int64_t value = 0;
    return GetRecordInteger("%Selector%", value) ? static_cast<std::int32_t>(value) : 0;
}

std::int32_t TTemplate::ManufacturerID() const
{
    std::int64_t value = 0;
    return GetRecordInteger("%SelectorMID%", value) ? static_cast<std::int32_t>(value) : 0;
}

// ---------------------------------------------------------------------------------------------
// Access by ID

TRecordEntry* TTemplate::FindBuilt(const AnsiString& AID) const
{
    // The pointer leads into the list itself, so changes through it change the record. Entries are
    // reused, so after another build the same pointer may show a different record.
    const std::int32_t index = IndexOfRecord(AID);
    return index < 0 ? nullptr : FList[static_cast<std::size_t>(index)].get();
}

std::int32_t TTemplate::IndexOfRecord(const AnsiString& AID) const
{
    // Only finished records are searched, which hides leftovers behind the position and the entry
    // being filled. With duplicate IDs the first one wins.
    for (std::int32_t i = 0; i < FRecordPos; ++i) {
        if (FList[static_cast<std::size_t>(i)]->ID == AID)
            return i;
    }
    return -1;
}

bool TTemplate::FindFieldGraph(const AnsiString& AID, TRecordValue& AValue) const
{
    const TRecordEntry* entry = FindBuilt(AID);
    if (entry == nullptr)
        return false;
    // Copies the value whatever type it holds. When the record is missing, the caller's variable
    // is left untouched.
    AValue = entry->Value;
    return true;
}

bool TTemplate::FindBackupValue(const AnsiString& AID, TRecordValue& AValue) const
{
    // The search runs over the whole list and not just up to the record position: during a rebuild
    // that position is still moving, and the saved values of later records lie beyond it.
    for (const auto& entry : FList) {
        if (entry->ID_Backup == AID) {
            AValue = entry->Value_Backup;
            return true;
        }
    }
    return false;
}

bool TTemplate::GetRecordInteger(const AnsiString& AID, std::int64_t& AValue) const
{
    const TRecordEntry* entry = FindBuilt(AID);
    // There is no conversion between types: a record holding a real number is refused here even if
    // the number is whole.
    if (entry == nullptr || !RecordValueIsInteger(entry->Value))
        return false;
    AValue = std::get<std::int64_t>(entry->Value);
    return true;
}

bool TTemplate::GetRecordDouble(const AnsiString& AID, double& AValue) const
{
    const TRecordEntry* entry = FindBuilt(AID);
    // NaN counts as no value, so the caller sees the same answer as for a missing record.
    if (entry == nullptr || !RecordValueIsReal(entry->Value) || std::isnan(std::get<double>(entry->Value)))
        return false;
    AValue = std::get<double>(entry->Value);
    return true;
}

bool TTemplate::GetRecordNumber(const AnsiString& AID, double& AValue) const
{
    // The real number is tried first and the integer second. A NaN record fails both, since it
    // does not hold an integer. Integers beyond 2^53 may lose their last digits in the conversion.
    if (GetRecordDouble(AID, AValue))
        return true;
    std::int64_t integer = 0;
    if (!GetRecordInteger(AID, integer))
        return false;
    AValue = static_cast<double>(integer);
    return true;
}

bool TTemplate::GetRecordString(const AnsiString& AID, QString& AValue) const
{
    const TRecordEntry* entry = FindBuilt(AID);
    if (entry == nullptr)
        return false;
    // A text record holds either 8-bit text or a QString, depending on its data type, so both
    // alternatives are tried. Other values are not turned into text.
    if (const auto* ansi = std::get_if<AnsiString>(&entry->Value)) {
        AValue = core::AnsiToUnicode(*ansi);
        return true;
    }
    if (const auto* text = std::get_if<QString>(&entry->Value)) {
        AValue = *text;
        return true;
    }
    return false;
}

bool TTemplate::GetRecordAnsi(const AnsiString& AID, AnsiString& AValue) const
{
    const TRecordEntry* entry = FindBuilt(AID);
    if (entry == nullptr)
        return false;
    if (const auto* ansi = std::get_if<AnsiString>(&entry->Value)) {
        AValue = *ansi;
        return true;
    }
    if (const auto* text = std::get_if<QString>(&entry->Value)) {
        // This direction can lose characters: those outside the 8-bit set have no place in the
        // result.
        AValue = core::UnicodeToAnsi(*text);
        return true;
    }
    return false;
}

bool TTemplate::GetRecordUnit(const AnsiString& AID, QString& AValue) const
{
    const TRecordEntry* entry = FindBuilt(AID);
    if (entry == nullptr)
        return false;
    AValue = core::AnsiToUnicode(entry->PUnit);
    return true;
}

bool TTemplate::SetRecordInteger(const AnsiString& AID, std::int64_t ANewValue)
{
    TRecordEntry* entry = FindBuilt(AID);
    if (entry == nullptr || !RecordValueIsInteger(entry->Value))
        return false;
    // The old number is kept so that the stored result can be compared with it. ANewValue would
    // not do, because UpdateValueFromInteger decides what is stored.
    const std::int64_t before = std::get<std::int64_t>(entry->Value);
    entry->UpdateValueFromInteger(ANewValue);
    // An enumeration can be the selector of a select case, so a changed number may call for other
    // records after it, and the template is updated from its backup. The entry must not be used
    // after that call, as it may then hold a different record.
    if (entry->DataType == tdtEnumerate && std::get<std::int64_t>(entry->Value) != before) {
        QString msg;
        UpdateFromBackup(msg);
    }
    return true;
}

bool TTemplate::SetRecordString(const AnsiString& AID, const QString& ANewValue)
{
    TRecordEntry* entry = FindBuilt(AID);
    // The type check keeps a text from being written into a number record; the caller gets false
    // and the record stays unchanged.
    if (entry == nullptr || !RecordValueIsString(entry->Value))
        return false;
    entry->UpdateValueFromString(ANewValue);
    return true;
}

bool TTemplate::SetRecordAnsi(const AnsiString& AID, const AnsiString& ANewValue)
{
    return SetRecordString(AID, core::AnsiToUnicode(ANewValue));
}

bool TTemplate::SetRecordDouble(const AnsiString& AID, double ANewValue)
{
    TRecordEntry* entry = FindBuilt(AID);
    // An integer record is refused as well, although GetRecordNumber would read it as a real
    // number.
    if (entry == nullptr || !RecordValueIsReal(entry->Value))
        return false;
    entry->UpdateValueFromDouble(ANewValue);
    return true;
}

// Writes the value and tells through AExact whether the record kept it. The return value only says
// whether a real-number record of that ID exists, so both results have to be looked at.
bool TTemplate::SetRecordDoubleChecked(const AnsiString& AID, double ANewValue, bool& AExact)
{
    AExact = false;
    if (!SetRecordDouble(AID, ANewValue))
        return false;
    // The record is read back because its coding may have rounded the value. FindBuilt cannot
    // return null here, since SetRecordDouble has just found the same ID.
    const double stored = std::get<double>(FindBuilt(AID)->Value);
    // The tolerance is relative with a lower limit: 1e-9 for 1000, but 1e-12 for 0.5 and for 0.
    // NaN and infinity give a NaN difference, so AExact stays false.
    const double tolerance = std::max(1e-12, std::fabs(ANewValue) * 1e-12);
    AExact = std::fabs(stored - ANewValue) <= tolerance;
    return true;
}

AnsiString TTemplate::AddListToken(const AnsiString& AToken, const AnsiString& AList)
{
    AnsiString list = AList;
    // Occurrences already in the list are taken out before the token is appended, so it moves to
    // the end: "B;" added to "A;B;C;" gives "A;C;B;".
    if (!AToken.isEmpty())
        list.replace(AToken, AnsiString());
    // A list without a closing ";" gets one, otherwise the token would run into the last item.
    if (!list.isEmpty() && !list.endsWith(';'))
        list += ';';
    return list + AToken;
}

// ---------------------------------------------------------------------------------------------
// Record builders

TRecordEntry& TTemplate::FillEntry(const AnsiString& AID, const AnsiString& ADescription, std::uint8_t ADataType,
                                   std::int32_t ANoOfBits, double AStartValue, double ATolerance,
                                   std::uint8_t AAccessLevel, const AnsiString& APUnit, const TAStringList* AEnum)
{
    // Fills the entry at the record position without moving on. The caller still has to set Value
    // and then call AdvanceRecordPos. The backup fields are not touched, because a rebuild may
    // still need them for this or a later record.
    TRecordEntry& entry = *GetItem(-1);
    entry.ID = AID;
    entry.Description = ADescription;
    entry.AccessLevel = AAccessLevel;
    entry.PUnit = APUnit;
    entry.NoOfBits = ANoOfBits;
    entry.DataType = ADataType;
    entry.Enum = AEnum;
    entry.StartValue = AStartValue;
    entry.Tolerance = ATolerance;
    return entry;
}

TRecordValue TTemplate::DefaultValue(const TRecordEntry& ARecord)
{
    // These three records hold an integer whatever their data type, because TemplateID, SelectorID
    // and ManufacturerID read them with GetRecordInteger.
    if (ARecord.ID == "%TID%" || ARecord.ID == "%Selector%" || ARecord.ID == "%SelectorMID%")
        return TemplateRoundedStart(ARecord.StartValue);
    switch (ARecord.DataType) {
    case tdtDate:
        // The start value plays no part for dates. The text has the same "dd.mm.yyyy" form that
        // ReadValue stores.
        return AnsiString("31.12.2099");
    case tdtUnInt:
    case tdtEnumerate:
        return TemplateRoundedStart(ARecord.StartValue);
    case tdtChr5:
    case tdtASCII:
    case tdtString5:
    case tdtString7:
        // The kind of the empty text matters: it decides which alternative Value holds, and it
        // must agree with what ReadValue stores for the same data type.
        return AnsiString();
    case tdtUnicode:
    case tdtString16:
        return QString();
    case tdtBitBin:
        // The start value carries the symbols as digits: 12 gives "01".
        return NumberToBitBin(ARecord.StartValue);
    default:
        return ARecord.StartValue;
    }
}

void TTemplate::ReadValue(TRecordEntry& ARecord)
{
    TDataBitArray& bitArray = *FDataBitArray;
    // The bits are taken before the data type is looked at, so the stream moves on by the record's
    // width in every case. For the counted texts these bits are only the count.
    const AnsiString bits = bitArray.ReadBits(ARecord.NoOfBits);
    const std::int32_t n = ARecord.NoOfBits;
    switch (ARecord.DataType) {
    case tdtDate:
        // The day count is read as unsigned, matching DateStrToBits, which refuses days before the
        // start date.
        ARecord.Value = TedsDaysToDateStr(static_cast<std::int32_t>(TemplateBitsToUnsigned(bits)));
        break;
    case tdtChr5:
        ARecord.Value = Chr5BitsToStr(bits, n);
        break;
    case tdtASCII:
        ARecord.Value = Ascii7BitsToStr(bits, n);
        break;
    case tdtUnicode:
        ARecord.Value = UnicodeBitsToStr(bits, n);
        break;
    case tdtBitBin:
        ARecord.Value = BitsToBitBin(bits);
        break;
    case tdtConRelRes:
        ARecord.Value = ConRelResFromBits(bits, ARecord.StartValue, ARecord.Tolerance);
        break;
    case tdtConRes:
        // For this coding the Tolerance field carries the step and not a relative tolerance.
        ARecord.Value = ConResFromBits(bits, ARecord.StartValue, ARecord.Tolerance);
        break;
    case tdtSingle:
        // An internal record shows its start value instead of the stored bits. They have been read
        // above all the same, so the next record begins at the right place.
        if (ARecord.AccessLevel == KTedsAccessInternal)
            ARecord.Value = ARecord.StartValue;
        else
            ARecord.Value = SingleFromBits(bits);
        break;
    case tdtString5:
    case tdtString7:
    case tdtString16: {
        const std::int64_t count = TemplateBitsToUnsigned(bits);
        const int width = ARecord.DataType == tdtString5 ? 5 : ARecord.DataType == tdtString7 ? 7 : 16;
        AnsiString ansi;
        QString text;
        // The characters follow the count in the stream and are read one at a time: a 7-bit text
        // with a count of 3 takes another 21 bits.
        for (std::int64_t i = 0; i < count; ++i) {
            const AnsiString charBits = bitArray.ReadBits(width);
            if (ARecord.DataType == tdtString5)
                ansi += Chr5BitsToStr(charBits, width);
            else if (ARecord.DataType == tdtString7)
                ansi += Ascii7BitsToStr(charBits, width);
            else
                text += UnicodeBitsToStr(charBits, width);
        }
        if (ARecord.DataType == tdtString16)
            ARecord.Value = text;
        else
            ARecord.Value = ansi;
        break;
    }
    default:
        // The remaining types, such as unsigned integers and enumerations, take the bits as a
        // plain unsigned number.
        ARecord.Value = TemplateBitsToUnsigned(bits);
        break;
    }
}

void TTemplate::AddRecord(const AnsiString& AID, const AnsiString& ADescription, std::uint8_t ADataType,
                          std::int32_t ANoOfBits, double AStartValue, double ATolerance, std::uint8_t AAccessLevel,
                          const AnsiString& APUnit, const TAStringList* AEnum, const QString& AFormat)
{
    // Describe mode works on a temporary record: neither the list nor the record position changes,
    // and no bits are read. The value is the default, as there is no data behind it.
    if (FActUpdateType == tutTDL) {
        TRecordEntry record;
        record.ID = AID;
        record.Description = ADescription;
        record.DataType = ADataType;
        record.NoOfBits = ANoOfBits;
        record.StartValue = AStartValue;
        record.Tolerance = ATolerance;
        record.AccessLevel = AAccessLevel;
        record.PUnit = APUnit;
        record.Enum = AEnum;
        record.Value = DefaultValue(record);
        DescribeRecord(record, AFormat);
        return;
    }
    TRecordEntry& entry =
        FillEntry(AID, ADescription, ADataType, ANoOfBits, AStartValue, ATolerance, AAccessLevel, APUnit, AEnum);
    // A record without bits is a constant of the template: nothing is read for it, and a saved
    // value does not replace it.
    if (ANoOfBits == 0) {
        entry.Value = DefaultValue(entry);
    } else if (FActUpdateType == tutRead) {
        ReadValue(entry);
    } else {
        TRecordValue backup;
        // The default is set first, so a record whose ID is not in the backup, or a build that is
        // not a rebuild, keeps it.
        entry.Value = DefaultValue(entry);
        if (FActUpdateType == tutRebuild && FindBackupValue(AID, backup)) {
            // The type held by the saved value picks the update method. The last branch can rely
            // on a QString, as the other three alternatives have been tried. Values go through the
            // update methods and are not copied straight into the entry, which may now have
            // another type.
            if (const auto* integer = std::get_if<std::int64_t>(&backup))
                entry.UpdateValueFromInteger(*integer);
            else if (const auto* real = std::get_if<double>(&backup))
                entry.UpdateValueFromDouble(*real);
            else if (const auto* ansi = std::get_if<AnsiString>(&backup))
                entry.UpdateValueFromString(core::AnsiToUnicode(*ansi));
            else
                entry.UpdateValueFromString(std::get<QString>(backup));
        }
    }
    // Moving on comes last: until then the entry is the one GetItem(-1) returns, and from here on
    // IndexOfRecord finds it.
    AdvanceRecordPos(1);
}

std::int32_t TTemplate::AddSelectCase(const AnsiString& AID, const AnsiString& ADescription, std::int32_t ANoOfBits,
                                      std::uint8_t AAccessLevel, const TAStringList* AEnum, std::int32_t ADefaultCase)
{
    if (FActUpdateType == tutTDL) {
        TRecordEntry record;
        record.ID = AID;
        record.Description = ADescription;
        record.DataType = tdtEnumerate;
        record.NoOfBits = ANoOfBits;
        record.AccessLevel = AAccessLevel;
        record.PUnit = AnsiString();
        record.Enum = AEnum;
        record.Value = std::int64_t{ADefaultCase};
        return DescribeSelectCase(record);
    }
    // The case comes from the stream when reading, from the backup when rebuilding, and is
    // otherwise the default. The caller gets it back to decide which records follow, so it has to
    // be known before they are added.
    std::int64_t caseNumber = ADefaultCase;
    if (FActUpdateType == tutRead) {
        // The lowest bit comes first, so the two bits "01" select case 2.
        caseNumber = TemplateBitsToUnsigned(FDataBitArray->ReadBits(ANoOfBits));
    } else if (FActUpdateType == tutRebuild) {
        TRecordValue backup;
        // A saved value that is not an integer cannot name a case, so the default stays in force.
        if (FindBackupValue(AID, backup) && RecordValueIsInteger(backup))
            caseNumber = std::get<std::int64_t>(backup);
    }
    TRecordEntry& entry = FillEntry(AID, ADescription, tdtEnumerate, ANoOfBits, 0, 0, AAccessLevel, AnsiString(), AEnum);
    entry.Value = caseNumber;
    AdvanceRecordPos(1);
    return static_cast<std::int32_t>(caseNumber);
}

void TTemplate::AddConstEnum(const AnsiString& AID, const AnsiString& ADescription, std::int32_t ACaseValue,
                             std::uint8_t AAccessLevel, const AnsiString& APUnit, const TAStringList* AEnum)
{
    // Describe mode gets no entry for a constant. In the other modes it is stored with a width of
    // 0, so it takes no bits from the stream but can still be read by its ID.
    if (FActUpdateType == tutTDL)
        return;
    TRecordEntry& entry = FillEntry(AID, ADescription, tdtEnumerate, 0, ACaseValue, 0, AAccessLevel, APUnit, AEnum);
    entry.Value = std::int64_t{ACaseValue};
    AdvanceRecordPos(1);
}

std::int32_t TTemplate::AddStructArray(const AnsiString& AID, const AnsiString& ADescription, std::uint8_t ADataType,
                                       std::int32_t ANoOfBits, double AStartValue, std::uint8_t AAccessLevel,
                                       const AnsiString& APUnit, const TAStringList* AEnum)
{
    // The unit is accepted but not used; the record is stored with an empty one.
    Q_UNUSED(APUnit);
    if (FActUpdateType == tutTDL) {
        TRecordEntry record;
        record.ID = AID;
        record.Description = ADescription;
        record.DataType = ADataType;
        record.NoOfBits = ANoOfBits;
        record.StartValue = AStartValue;
        record.AccessLevel = AAccessLevel;
        record.PUnit = AnsiString();
        record.Enum = AEnum;
        record.Value = DefaultValue(record);
        return DescribeStructArray(record);
    }
    AddRecord(AID, ADescription, ADataType, ANoOfBits, AStartValue, 0, AAccessLevel, AnsiString(), AEnum);
    // AddRecord has already moved on, so the new record is at -2: added at position 4, it leaves
    // the position at 5, and -2 leads back to 4.
    const TRecordValue& value = GetItem(-2)->Value;
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return static_cast<std::int32_t>(*integer);
    // A value that is not an integer gives no number of elements, so the caller gets 0.
    return 0;
}

bool TTemplate::SelectLoop(std::uint8_t ALevel)
{
    if (FActUpdateType == tutTDL)
        return DescribeSelectLoop(ALevel);
    // Outside describe mode a loop on this method runs its body once: the first call marks the
    // level as running and returns true, the second sets it back to idle and returns false.
    // Leaving the body early keeps the level running until Clear resets it.
    if (FMakeTDL->GetTypeEx(ALevel) == -1) {
        FMakeTDL->SetTypeEx(ALevel, 0);
        return true;
    }
    FMakeTDL->SetTypeEx(ALevel, -1);
    return false;
}

bool TTemplate::StructArrayLoop(std::uint8_t ALevel)
{
    if (FActUpdateType == tutTDL)
        return DescribeStructArrayLoop(ALevel);
    // Uses the same level state as SelectLoop, so a struct array nested in a select case, or the
    // other way round, needs a level number of its own; with a shared one the inner call would end
    // the outer block.
    if (FMakeTDL->GetTypeEx(ALevel) == -1) {
        FMakeTDL->SetTypeEx(ALevel, 0);
        return true;
    }
    FMakeTDL->SetTypeEx(ALevel, -1);
    return false;
}

} // namespace velmora::teds
