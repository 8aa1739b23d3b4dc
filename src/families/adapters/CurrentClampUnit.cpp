/*
 * Keeps a clamp's TEDS content in memory and gives typed access to it, for common clamps and for
 * transducers behind a KVI-NOLVO adapter. An object starts from blank templates, takes over a
 * foreign TEDS through ReadProps and, for the common kind, hands its content back through
 * WriteProps. FTeds is the shared state: accessors look up their template in it at each call, so
 * getters fall back to a neutral value and setters do nothing when the template is absent. The two
 * factories at the end pick the class, one from the templates found, the other from a product
 * name.
 */
#include "families/adapters/CurrentClampUnit.h"

#include "families/adapters/CurrentClampModels.h"
#include "families/adapters/KVIModuleUnit.h"

#include "core/runtime/Exception.h"
#include "teds/SensorProps.h"
#include "teds/Teds.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <cmath>
#include <limits>

namespace velmora::families::adapters {

namespace {

// Record IDs handed to the templates' lookup as they stand; a changed character makes the lookup
// miss, and the getters then answer with their fallback instead of an error.
constexpr const char* KRespTimeRecord = "%RespTime";
constexpr const char* KCurrentDrawRecord = "%ExciteCurrentDraw";
constexpr const char* KFullPrecisionRecord = "KV_SELECTCASE:User FullPrecision";
constexpr const char* KCustomGainRecord = "%MDEF_UserCustomGain";
constexpr double KDefaultResponseTime = 0.000001;
// A TEDS date counts days from 1 January 1998: a clamp without calibration date holds that day.
constexpr core::TDateTime KTedsDateOrigin = 35796;

// The adapter template's type enumeration as the modules' adapter table builds it: "None", then
// the model name of every row from row 1 on with a new type number.
QStringList AdapterTypeNames()
{
    // The position in this list is what the adapter template stores as its type index, not the
    // table row. Rows without a new type number are left out: if rows 1 to 3 carry the type
    // numbers 5, 0 and 7, the list is "None", row 1, row 3, and index 2 means row 3. Another
    // filter or order would change the meaning of indexes already stored in adapters.
    QStringList names{QStringLiteral("None")};
    const std::vector<teds::TJWQType>& table = KVIAdapterTypes();
    // Row 0 is skipped because "None" already takes index 0. An empty table is harmless, as the
    // loop starts beyond its end.
    for (std::size_t row = 1; row < table.size(); ++row)
        if (table[row].JWQTypeNew > 0)
            names.append(core::AnsiToUnicode(table[row].ModelName));
    return names;
}

// One fallback for two cases, no template and no readable record, so a caller can't tell them
// apart from the result.
double RecordDoubleOr(const teds::TTemplate* ATemplate, const char* AID, double ADefault)
{
    double value = 0;
    return ATemplate && ATemplate->GetRecordDouble(AID, value) ? value : ADefault;
}

} // namespace

// Model number 1, letter 'A' and version 1, the values Initialize sets, give "1-A-1".
QString THWVersionData::FormatToString() const
{
    return QStringLiteral("%1-%2-%3").arg(FModelNumber).arg(QChar::fromLatin1(FVersionLetter)).arg(FVersionNumber);
}

// -------------------------------------------------------------------------------------------------

TCurrentClamp::TCurrentClamp(TNoInit) : FTeds(std::make_unique<teds::TTeds>()) {}

// The delegated constructor only creates FTeds. Initialize is called with its class name, so this
// level's version runs here whatever class is being built.
TCurrentClamp::TCurrentClamp(const QString& AName) : TCurrentClamp(TNoInit{}) { TCurrentClamp::Initialize(AName); }

// Defined here, where TTeds is a complete type, because deleting the object held by FTeds needs
// its full definition.
TCurrentClamp::~TCurrentClamp() = default;

// The order matters: the reset empties the template chain, the missing templates are then added,
// and only then can InitCal find a standard template to write to. Calibration date 0 stands for
// "none" and reads back as 0 through CalDate.
void TCurrentClamp::Initialize(const QString& AName)
{
    ResetTeds();
    AddMissingTemplates();
    InitHeader(1, 'A', 1);
    InitCal(0, 720, core::AnsiString("KV"));
    SetName(AName);
}

// Drops all templates, so a template pointer fetched before this call must not be used after it.
void TCurrentClamp::ResetTeds()
{
    FTeds->ClearAllArrays();
    FTeds->Header().InitKVProps();
    FTeds->WriteTData();
}

// Adds only what FindTemplate does not find, so templates already present keep their content and a
// second call adds nothing.
void TCurrentClamp::AddMissingTemplates()
{
    teds::TTemplateArray& chain = FTeds->TemplateArray();
    const std::pair<std::int32_t, std::int32_t> templates[] = {
        {KStandardTemplateID, 0}, {KAmplifierTemplateID, KMakerID}, {KMakerSensorTemplateID, KMakerID}};
    // Each pair is template ID, then maker ID; the standard template is filed under maker 0, the
    // other two under KMakerID.
    for (const auto& [id, maker] : templates)
        if (!FindTemplate(*FTeds, id, maker))
            chain.AddEmptyTemplate(id, maker, 0);
    FTeds->WriteTData();
}

// The result belongs to the chain of ATeds and must not be deleted. It is writable although ATeds
// is const, which is how the const template getters can serve the setters too.
teds::TTemplate* TCurrentClamp::FindTemplate(const teds::TTeds& ATeds, std::int32_t ATemplateID, std::int32_t AManID)
{
    const teds::TTemplateArray& chain = ATeds.TemplateArray();
    // The chain's search takes the maker first and the template second, the reverse of this
    // function's own parameters.
    const std::int32_t index = chain.FindTemplateIdx(AManID, ATemplateID);
    return index < 0 ? nullptr : chain.Items(index);
}

// Accepts a null template, so the result of a failed FindTemplate can be passed straight in; null
// comes back for a missing template and a missing record alike.
teds::TRecordEntry* TCurrentClamp::FindRecord(const teds::TTemplate* ATemplate, const core::AnsiString& ARecordID)
{
    if (!ATemplate)
        return nullptr;
    const std::int32_t index = ATemplate->IndexOfRecord(ARecordID);
    return index < 0 ? nullptr : ATemplate->Items(index);
}

teds::TTemplate* TCurrentClamp::StandardTemplate() const { return FindTemplate(*FTeds, KStandardTemplateID, 0); }
teds::TTemplate* TCurrentClamp::AmplifierTemplate() const
{
    return FindTemplate(*FTeds, KAmplifierTemplateID, KMakerID);
}
teds::TTemplate* TCurrentClamp::MakerSensorTemplate() const
{
    return FindTemplate(*FTeds, KMakerSensorTemplateID, KMakerID);
}
teds::TTemplate* TCurrentClamp::AdapterTemplate() const { return FindTemplate(*FTeds, KAdapterTemplateID, KMakerID); }

const teds::TTedsHeader& TCurrentClamp::Header() const { return FTeds->Header(); }

// Takes over ATeds only when it holds all three templates of a common clamp. The test comes before
// any change, so after false both ATeds and this clamp are as they were.
bool TCurrentClamp::ReadProps(teds::TTeds& ATeds)
{
    if (!FindTemplate(ATeds, KStandardTemplateID, 0) || !FindTemplate(ATeds, KAmplifierTemplateID, KMakerID) ||
        !FindTemplate(ATeds, KMakerSensorTemplateID, KMakerID))
        return false;
    // ATeds is not just read: its data is written out before the copy, and the copy's data again
    // afterwards.
    ATeds.WriteTData();
    teds::TTeds::CopyTeds(ATeds, *FTeds);
    FTeds->WriteTData();
    return true;
}

// Returns silently when writing is not allowed, leaving ATeds untouched; a caller that must know
// has to ask WritePropsAllowed itself.
void TCurrentClamp::WriteProps(teds::TTeds& ATeds)
{
    if (!WritePropsAllowed())
        return;
    FTeds->WriteTData();
    teds::TTeds::CopyTeds(*FTeds, ATeds);
}

void TCurrentClamp::InitHeader(std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber)
{
    teds::TTedsHeader& header = FTeds->Header();
    // The maker's defaults go in first so that they can't replace the three values set after them.
    header.InitKVProps();
    header.SetModelNumber(AModelNumber);
    header.SetVersionLetter(AVersionLetter);
    header.SetVersionNumber(AVersionNumber);
}

// Without a standard template the three values are dropped without notice, so the templates must
// exist before this is called.
void TCurrentClamp::InitCal(core::TDateTime ACalDate, std::int32_t ACalPeriod, const core::AnsiString& ACalInitials)
{
    teds::TTemplate* standard = StandardTemplate();
    if (!standard)
        return;
    standard->SetCalDate(ACalDate);
    standard->SetCalPeriod(ACalPeriod);
    standard->SetCalInitials(ACalInitials);
}

void TCurrentClamp::GetHWVersion(THWVersionData& AHWVersion) const
{
    const teds::TTedsHeader& header = FTeds->Header();
    AHWVersion.SetModelNumber(header.ModelNumber());
    AHWVersion.SetVersionLetter(header.VersionLetter());
    AHWVersion.SetVersionNumber(header.VersionNumber());
}

// Reduces a serial text to the number the header can hold: the longest run of characters at the
// end whose value stays within AMaxSerialNr. A tail is read as decimal if possible, else as
// hexadecimal. With a maximum of 5000, "1A23" gives the tails 3, 23 and A23 = 2595; the full text
// is 6691 and too large, so the result is 2595. Text that is empty or not hexadecimal gives 0.
std::int32_t TCurrentClamp::HeaderSerialFromText(const QString& AText, std::int64_t AMaxSerialNr)
{
    // The whole text must be a hexadecimal number below 2^63 ("$" marks are allowed).
    bool ok = false;
    const QString text = QString(AText).remove(QLatin1Char('$'));
    const qulonglong whole = text.toULongLong(&ok, 16);
    if (text.isEmpty() || !ok || whole >= (qulonglong(1) << 63))
        return 0;
    QString candidate;
    // Tails grow from the right and the search ends at the first one that fails, so the last
    // digits, which tell neighbouring serials apart, are kept. A tail too large for 32 bits fails
    // both conversions and ends the search as well.
    for (qsizetype i = 1; i <= text.size(); ++i) {
        const QString tail = text.right(i);
        bool parsed = false;
        std::int64_t value = tail.toInt(&parsed, 10);
        if (!parsed)
            value = tail.toInt(&parsed, 16);
        if (!parsed || value > AMaxSerialNr)
            break;
        candidate = tail;
    }
    if (candidate.isEmpty())
        return 0;
    // The chosen tail is parsed again in the same order, decimal before hexadecimal; another order
    // would turn "10" from 10 into 16.
    bool parsed = false;
    std::int32_t value = candidate.toInt(&parsed, 10);
    if (!parsed)
        value = candidate.toInt(&parsed, 16);
    return parsed ? value : 0;
}

QString TCurrentClamp::Name() const { return FTeds->SensorProps().ModelName(); }

void TCurrentClamp::SetName(const QString& AValue) { FTeds->SensorProps().SetModelName(AValue); }

// A stored "0" counts as no serial number and reads back as empty text.
QString TCurrentClamp::SerialNumber() const
{
    const QString text = FTeds->SensorProps().SerialNr();
    return text == QLatin1String("0") ? QString() : text;
}

// The serial is kept twice: the full text in the sensor properties, which SerialNumber returns,
// and the shortened number in the header. Setting one alone would let them disagree.
void TCurrentClamp::SetSerialNumber(const QString& AValue)
{
    FTeds->SensorProps().SetSerialNr(AValue);
    FTeds->Header().SetSerialNr(HeaderSerialFromText(AValue, FTeds->Header().MaxSerialNr()));
}

// ---- standard template ---------------------------------------------------------------------------

QString TCurrentClamp::Measurand() const
{
    const teds::TTemplate* standard = StandardTemplate();
    if (!standard)
        return {};
    const teds::TAStringList& list = teds::TdlEnumLists().PhysicMeasurandEnum;
    const std::int32_t index = standard->PhysUnitIndex();
    // The template stores an index into the measurand list, not the text; an index outside the
    // list reads as empty.
    return index >= 0 && index < list.Count() ? list[index] : QString();
}

void TCurrentClamp::SetMeasurand(const QString& AValue)
{
    if (teds::TTemplate* standard = StandardTemplate())
        standard->SetPhysUnitIndex(teds::TdlEnumLists().PhysicMeasurandEnum.IndexOf(AValue));
}

// Without a standard template both physical limits read 0, a zero span, which the test module's
// scaling answers with factor 1 and offset 0.
double TCurrentClamp::MinPhysicalValue() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->PhysValMin() : 0;
}
void TCurrentClamp::SetMinPhysicalValue(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetPhysValMin(AValue);
}
double TCurrentClamp::MaxPhysicalValue() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->PhysValMax() : 0;
}
void TCurrentClamp::SetMaxPhysicalValue(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetPhysValMax(AValue);
}

void TCurrentClamp::SelectFullPrecision()
{
    teds::TTemplate* standard = StandardTemplate();
    if (!standard)
        return;
    // An enumeration list without this entry gives -1, and the precision then stays as it is. It
    // is also left alone when already selected.
    const int full = teds::TdlEnumLists().ElValPrecEnum.IndexOf(QStringLiteral("Full precision"));
    if (full >= 0 && standard->FullScalePrec() != full)
        standard->SetFullScalePrec(std::uint8_t(full));
}

double TCurrentClamp::MinElectricalValue() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->ElecValMin() : 0;
}
void TCurrentClamp::SetMinElectricalValue(double AValue)
{
    // Precision is switched before the limit is written, so that the value is stored under the
    // full-precision setting; the template is fetched only afterwards.
    SelectFullPrecision();
    if (teds::TTemplate* t = StandardTemplate())
        t->SetElecValMin(AValue);
}
double TCurrentClamp::MaxElectricalValue() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->ElecValMax() : 0;
}
void TCurrentClamp::SetMaxElectricalValue(double AValue)
{
    SelectFullPrecision();
    if (teds::TTemplate* t = StandardTemplate())
        t->SetElecValMax(AValue);
}

bool TCurrentClamp::ACCoupling() const
{
    // The coupling record itself: the cut-off frequency written with it snaps to its coded grid.
    std::int64_t coupling = 0;
    const teds::TTemplate* t = StandardTemplate();
    // False also covers a missing template or record; no value but 1 counts as AC.
    return t && t->GetRecordInteger("%ACDCCoupling", coupling) && coupling == 1;
}
void TCurrentClamp::SetACCoupling(bool AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetCoupling(AValue ? 1 : 0);
}

double TCurrentClamp::TransducerResponseTime() const
{
    return RecordDoubleOr(StandardTemplate(), KRespTimeRecord, KDefaultResponseTime);
}
void TCurrentClamp::SetTransducerResponseTime(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetRecordDouble(KRespTimeRecord, AValue);
}

// The excitation unit doubles as the flag: any non-empty unit means excitation is needed.
bool TCurrentClamp::NeedsExcitation() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t && !t->ExcitationUnit().isEmpty();
}
// True writes "V" over whatever unit was there; false clears the unit but does not touch the
// excitation values.
void TCurrentClamp::SetNeedsExcitation(bool AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetExcitationUnit(AValue ? QStringLiteral("V") : QString());
}

double TCurrentClamp::Excitation() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->Excitation() : 0;
}
void TCurrentClamp::SetExcitation(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetExcitation(AValue);
}
double TCurrentClamp::ExcitationMax() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->ExcitationMax() : 0;
}
void TCurrentClamp::SetExcitationMax(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetExcitationMax(AValue);
}
double TCurrentClamp::ExcitationMin() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->ExcitationMin() : 0;
}
void TCurrentClamp::SetExcitationMin(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetExcitationMin(AValue);
}
QString TCurrentClamp::ExcitationType() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? core::AnsiToUnicode(t->ExcitationType()) : QString();
}
void TCurrentClamp::SetExcitationType(const QString& AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetExcitationType(core::UnicodeToAnsi(AValue));
}

// NaN marks a missing template or record, which keeps it apart from a real draw of 0. Callers must
// test with std::isnan, as every ordinary comparison with NaN except != is false.
double TCurrentClamp::CurrentDraw() const
{
    return RecordDoubleOr(StandardTemplate(), KCurrentDrawRecord, std::numeric_limits<double>::quiet_NaN());
}
void TCurrentClamp::SetCurrentDraw(double AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetRecordDouble(KCurrentDrawRecord, AValue);
}

core::TDateTime TCurrentClamp::CalDate() const
{
    const teds::TTemplate* t = StandardTemplate();
    const core::TDateTime date = t ? t->CalDate() : 0;
    // Day 35796 and anything earlier becomes 0, so callers need one test for "no date"; 35797 is
    // the first day returned as a date.
    return date <= KTedsDateOrigin ? 0 : date;
}
void TCurrentClamp::SetCalDate(core::TDateTime AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetCalDate(AValue);
}
std::int32_t TCurrentClamp::CalPeriod() const
{
    const teds::TTemplate* t = StandardTemplate();
    return t ? t->CalPeriod() : 0;
}
void TCurrentClamp::SetCalPeriod(std::int32_t AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetCalPeriod(AValue);
}
QString TCurrentClamp::CalInitials() const
{
    const teds::TTemplate* t = StandardTemplate();
    // The chip's text field is padded with blanks.
    return t ? core::AnsiToUnicode(t->CalInitials()).trimmed() : QString();
}
void TCurrentClamp::SetCalInitials(const QString& AValue)
{
    if (teds::TTemplate* t = StandardTemplate())
        t->SetCalInitials(core::UnicodeToAnsi(AValue));
}

// ---- amplifier template --------------------------------------------------------------------------

bool TCurrentClamp::UseCommon32BitPrecision() const
{
    std::int64_t value = 0;
    const teds::TTemplate* t = AmplifierTemplate();
    // Any positive record value counts as set, though the setter writes only 1 or 0.
    return t && t->GetRecordInteger(KFullPrecisionRecord, value) && value > 0;
}
void TCurrentClamp::SetUseCommon32BitPrecision(bool AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetRecordInteger(KFullPrecisionRecord, AValue ? 1 : 0);
}
QString TCurrentClamp::UserLPFilter() const
{
    const teds::TTemplate* t = AmplifierTemplate();
    return t ? core::AnsiToUnicode(t->LPFilterType()) : QString();
}
void TCurrentClamp::SetUserLPFilter(const QString& AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetLPFilterType(core::UnicodeToAnsi(AValue));
}
double TCurrentClamp::UserLPFilterValue() const
{
    const teds::TTemplate* t = AmplifierTemplate();
    return t ? t->LPFilterVal() : 0;
}
void TCurrentClamp::SetUserLPFilterValue(double AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetLPFilterVal(AValue);
}
std::int32_t TCurrentClamp::UserLPFilterOrder() const
{
    const teds::TTemplate* t = AmplifierTemplate();
    return t ? t->LPFilterOrder() : 0;
}
void TCurrentClamp::SetUserLPFilterOrder(std::int32_t AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetLPFilterOrder(AValue);
}
QString TCurrentClamp::UserInputType() const
{
    const teds::TTemplate* t = AmplifierTemplate();
    return t ? core::AnsiToUnicode(t->InputType()) : QString();
}
void TCurrentClamp::SetUserInputType(const QString& AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetInputType(core::UnicodeToAnsi(AValue));
}
QString TCurrentClamp::UserRange() const
{
    const teds::TTemplate* t = AmplifierTemplate();
    return t ? t->WantedRangeStr() : QString();
}
void TCurrentClamp::SetUserRange(const QString& AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetWantedRangeStr(AValue);
}
bool TCurrentClamp::UserRangeDualCode() const
{
    const teds::TTemplate* t = AmplifierTemplate();
    // Only the value 1 means dual code; any other stored value reads as false.
    return t && t->Bivane() == 1;
}
void TCurrentClamp::SetUserRangeDualCode(bool AValue)
{
    if (teds::TTemplate* t = AmplifierTemplate())
        t->SetBivane(AValue ? 1 : 0);
}

// ---- maker sensor template -----------------------------------------------------------------------

bool TCurrentClamp::UserSensorOffsetChangeable() const
{
    const teds::TTemplate* t = MakerSensorTemplate();
    return t && t->UseCustomOffset();
}
void TCurrentClamp::SetUserSensorOffsetChangeable(bool AValue)
{
    if (teds::TTemplate* t = MakerSensorTemplate())
        t->SetUseCustomOffset(AValue);
}
// The record decides wherever it exists, even when it holds 0; the template's custom-scale flag is
// asked only if the record can't be read.
bool TCurrentClamp::UserSensorScaleChangeable() const
{
    // The sensor template's "User Sensor Scale changeable" flag where its layout has one.
    const teds::TTemplate* t = MakerSensorTemplate();
    std::int64_t flag = 0;
    if (t && t->GetRecordInteger(KCustomGainRecord, flag))
        return flag > 0;
    return t && t->UseCustomScale();
}
void TCurrentClamp::SetUserSensorScaleChangeable(bool AValue)
{
    teds::TTemplate* t = MakerSensorTemplate();
    // Same preference as the getter: the record first, the custom-scale flag only when the record
    // can't be set. Keep both in step, or a value written to one place would be read from the
    // other.
    if (t && !t->SetRecordInteger(KCustomGainRecord, AValue ? 1 : 0))
        t->SetUseCustomScale(AValue);
}
// -1 stands for a missing template but is also within the range the setter accepts, so the number
// alone does not prove the template is absent.
std::int32_t TCurrentClamp::ClampErrorStatus() const
{
    const teds::TTemplate* t = MakerSensorTemplate();
    return t ? t->ClampErrorStatus() : -1;
}
void TCurrentClamp::SetClampErrorStatus(std::int32_t AValue)
{
    // Checked before the template lookup, so a bad value raises even when there is nothing to
    // write to. Without the check the narrowing to 8 bits would turn 200 into -56.
    if (AValue < -128 || AValue > 127)
        throw core::ERangeError(QStringLiteral("Clamp error status %1 is outside -128..127").arg(AValue));
    if (teds::TTemplate* t = MakerSensorTemplate())
        t->SetClampErrorStatus(std::int8_t(AValue));
}

// ---- the adapter kind ----------------------------------------------------------------------------

TCurrentClampNOLVO::TCurrentClampNOLVO(const QString& AName) : TCurrentClamp(TNoInit{}) { Initialize(AName); }

// Maps a product name to its adapter type, "NOLVO-X" to "KVI-NOLVO-X", and Name undoes it. A name
// without "NOLVO" gives empty text, which Initialize takes as "no type known". The name is
// expected without the prefix, since it is added unconditionally.
QString TCurrentClampNOLVO::AdapterTypeName(const QString& AName)
{
    return AName.contains(QLatin1String("NOLVO")) ? QStringLiteral("KVI-") + AName : QString();
}

void TCurrentClampNOLVO::Initialize(const QString& AName)
{
    const QString type = AdapterTypeName(AName);
    // A type found in the adapter table fills FTeds completely. Otherwise, as with the empty name
    // used by CreateCurrentClamp, the object gets a blank adapter template.
    if (!type.isEmpty() && FTeds->KVI_JWQCreate(core::UnicodeToAnsi(type), KVIAdapterTypes()))
        return;
    ResetTeds();
    AddMissingTemplates();
}

void TCurrentClampNOLVO::AddMissingTemplates()
{
    if (!AdapterTemplate())
        FTeds->TemplateArray().AddEmptyTemplate(KAdapterTemplateID, KMakerID, 0);
}

// Needs just the adapter template, a weaker condition than the common clamp's three; on false
// nothing has been changed.
bool TCurrentClampNOLVO::ReadProps(teds::TTeds& ATeds)
{
    if (!FindTemplate(ATeds, KAdapterTemplateID, KMakerID))
        return false;
    ATeds.WriteTData();
    teds::TTeds::CopyTeds(ATeds, *FTeds);
    FTeds->WriteTData();
    return true;
}

// Deliberately empty: the adapter's content is read into this object but never copied back by it.
void TCurrentClampNOLVO::WriteProps(teds::TTeds&) {}

QString TCurrentClampNOLVO::Name() const
{
    const teds::TTemplate* adapter = AdapterTemplate();
    if (!adapter)
        return {};
    const QStringList names = AdapterTypeNames();
    const std::int32_t index = adapter->KVI_TypeIndex();
    // The index comes from the adapter's memory, so it is checked against the list; out of range
    // gives empty text, and index 0 gives "None".
    QString name = index >= 0 && index < names.size() ? names[index] : QString();
    const qsizetype at = name.indexOf(QLatin1String("KVI-NOLVO"));
    // Removes the four characters "KVI-" only where "KVI-NOLVO" occurs; other adapter names stay
    // whole.
    if (at >= 0)
        name.remove(at, 4);
    return name;
}

void TCurrentClampNOLVO::SetName(const QString& AValue)
{
    teds::TTemplate* adapter = AdapterTemplate();
    if (!adapter)
        return;
    const qsizetype position = AdapterTypeNames().indexOf(AdapterTypeName(AValue));
    // Unknown names (-1) and "None" (0) leave the stored type as it was.
    if (position > 0)
        adapter->SetKVI_TypeIndex(std::int32_t(position));
}

QString TCurrentClampNOLVO::KVINOLVOSerialNumber() const
{
    const teds::TTemplate* adapter = AdapterTemplate();
    return adapter ? adapter->SerialNr() : QString();
}

// Returned as stored, without the mapping of early days to 0 that CalDate applies.
core::TDateTime TCurrentClampNOLVO::KVINOLVODueDate() const
{
    const teds::TTemplate* adapter = AdapterTemplate();
    return adapter ? adapter->ReCalDate() : 0;
}

// 0 means no adapter template, so check it before dividing by it.
double TCurrentClampNOLVO::NOLVOShuntResistance() const
{
    const teds::TTemplate* adapter = AdapterTemplate();
    return adapter ? adapter->CurrentShuntCustRes() : 0;
}

double TCurrentClampNOLVO::NOLVOTransducerConversionRatio() const
{
    const teds::TTemplate* adapter = AdapterTemplate();
    return adapter ? adapter->TransducerConversionRatio() : 0;
}

// ---- class functions and the program-wide dictionary ---------------------------------------------

void TCurrentClamp::GetCurrentClampList(TCurrentClampRecordList* AList)
{
    if (!AList)
        return;
    // Cleared first, so a list that is used again does not collect duplicates.
    AList->clear();
    for (const TCurrentClampTestModuleClass* model : CurrentClampModelClasses())
        AList->push_back({model->GetProductName(), model});
}

// The common clamp is tried first, so a TEDS that holds its three templates and an adapter
// template as well becomes a common clamp. Each ReadProps changes its object only on success, and
// a null result means neither kind fits.
std::unique_ptr<TCurrentClamp> TCurrentClamp::CreateCurrentClamp(teds::TTeds& ATeds)
{
    auto clamp = std::make_unique<TCurrentClamp>(QString());
    auto adapterKind = std::make_unique<TCurrentClampNOLVO>(QString());
    if (clamp->ReadProps(ATeds))
        return clamp;
    if (adapterKind->ReadProps(ATeds))
        return adapterKind;
    return nullptr;
}

// The first model in table order with this exact, case-sensitive name creates the clamp; an
// unknown name gives null, which the caller must check.
std::unique_ptr<TCurrentClamp> TCurrentClamp::CreateCurrentClamp(const QString& AName)
{
    TCurrentClampRecordList list;
    GetCurrentClampList(&list);
    for (const TCurrentClampRecord& record : list) {
        if (!record.ClassItem)
            continue;
        if (record.ClassItem->GetProductName() == AName || record.Name == AName)
            return record.ClassItem->CreateCurrentClamp();
    }
    return nullptr;
}

// Built on the first call and shared by the whole program. The language makes that construction
// thread-safe, but the reference carries no lock, so use from several threads needs its own
// ordering.
TClampDataDictionary& ClampDataByChannel()
{
    static TClampDataDictionary dictionary;
    return dictionary;
}

} // namespace velmora::families::adapters
