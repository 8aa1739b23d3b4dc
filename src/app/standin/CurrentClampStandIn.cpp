/*
 * Models a clamp as a private TEDS image, with a fixed table of known models. A clamp starts
 * either from a table row, which supplies name and hardware version, or from a channel TEDS, whose
 * templates decide between the clamp and the adapter kind. Construction resets the image to that
 * kind's templates; ReadProps then copies a channel's contents in and WriteProps copies the image
 * out. Setters change the object alone, so edits reach a channel only through WriteProps.
 */
#include "app/standin/CurrentClampStandIn.h"

#include "teds/SensorProps.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <array>

namespace velmora::app {

namespace {

struct TCurrentClampModelRow {
    const char* Name;
    THWVersionData HWVersion;
};

// The position in this table is the ClampClass handed out by GetCurrentClampList and used as index
// by CreateCurrentClamp, so reordering rows changes what a kept class value selects.
const std::array<TCurrentClampModelRow, 3> KCurrentClampModels{{
    {"KV-CC 20A", {21, 'A', 1}},
    {"KV-CC 200A", {22, 'A', 2}},
    {"KV-CC 1000A", {23, 'B', 1}},
}};

// The maker's manufacturer ID and the templates of the two kinds.
constexpr std::int32_t KCurrentClampMaker = 106;
constexpr std::int32_t KCurrentClampStandardTemplate = 30;
constexpr std::int32_t KCurrentClampAmplifierTemplate = 6;
constexpr std::int32_t KCurrentClampSensorTemplate = 7;
constexpr std::int32_t KCurrentClampAdapterTemplate = 10;

teds::TTemplate* CurrentClampFindTemplate(teds::TTeds& ATeds, std::int32_t AManID, std::int32_t ATemplateID)
{
    const std::int32_t index = ATeds.TemplateArray().FindTemplateIdx(AManID, ATemplateID);
    return index < 0 ? nullptr : ATeds.TemplateArray().Items(index);
}

bool CurrentClampHasTemplates(teds::TTeds& ATeds, bool AAdapterKind)
{
    if (AAdapterKind)
        return CurrentClampFindTemplate(ATeds, KCurrentClampMaker, KCurrentClampAdapterTemplate) != nullptr;
    return CurrentClampFindTemplate(ATeds, 0, KCurrentClampStandardTemplate) &&
           CurrentClampFindTemplate(ATeds, KCurrentClampMaker, KCurrentClampAmplifierTemplate) &&
           CurrentClampFindTemplate(ATeds, KCurrentClampMaker, KCurrentClampSensorTemplate);
}

} // namespace

QString THWVersionData::FormatToString() const
{
    return QStringLiteral("%1-%2-%3").arg(ModelNumber).arg(QChar::fromLatin1(VersionLetter)).arg(VersionNumber);
}

TCurrentClamp::TCurrentClamp(QString AModelName, bool AAdapterKind)
    : FModelName(std::move(AModelName)), FAdapterKind(AAdapterKind), FTeds(std::make_unique<teds::TTeds>())
{
    ResetTeds();
    if (!FAdapterKind) {
        InitHeader(1, 'A', 1);
        InitCal(0, 720, core::AnsiString("KV"));
        if (!FModelName.isEmpty())
            FTeds->SensorProps().SetModelName(FModelName);
    }
}

TCurrentClamp::~TCurrentClamp() = default;

void TCurrentClamp::ResetTeds()
{
    FTeds->ClearAllArrays();
    FTeds->Header().InitKVProps();
    teds::TTemplateArray& chain = FTeds->TemplateArray();
    if (FAdapterKind) {
        if (chain.FindTemplateIdx(KCurrentClampMaker, KCurrentClampAdapterTemplate) < 0)
            chain.AddEmptyTemplate(KCurrentClampAdapterTemplate, KCurrentClampMaker, 0);
        return;
    }
    const std::pair<std::int32_t, std::int32_t> templates[] = {{KCurrentClampStandardTemplate, 0},
                                                               {KCurrentClampAmplifierTemplate, KCurrentClampMaker},
                                                               {KCurrentClampSensorTemplate, KCurrentClampMaker}};
    // FindTemplateIdx takes the maker first and the id second, AddEmptyTemplate the id first. The
    // look-up keeps a template already in the chain from being added twice.
    for (const auto& [id, maker] : templates)
        if (chain.FindTemplateIdx(maker, id) < 0)
            chain.AddEmptyTemplate(id, maker, 0);
    FTeds->WriteTData();
}

void TCurrentClamp::GetCurrentClampList(TCurrentClampRecordList& AList)
{
    AList.clear();
    for (std::size_t i = 0; i < KCurrentClampModels.size(); ++i)
        AList.push_back({QString::fromLatin1(KCurrentClampModels[i].Name), std::int32_t(i)});
}

std::unique_ptr<TCurrentClamp> TCurrentClamp::CreateCurrentClamp(const TCurrentClampRecord& ARecord)
{
    if (ARecord.ClampClass < 0 || std::size_t(ARecord.ClampClass) >= KCurrentClampModels.size())
        return nullptr;
    const TCurrentClampModelRow& row = KCurrentClampModels[std::size_t(ARecord.ClampClass)];
    std::unique_ptr<TCurrentClamp> clamp(new TCurrentClamp(QString::fromLatin1(row.Name), false));
    clamp->InitHeader(row.HWVersion.ModelNumber, row.HWVersion.VersionLetter, row.HWVersion.VersionNumber);
    return clamp;
}

std::unique_ptr<TCurrentClamp> TCurrentClamp::CreateCurrentClamp(teds::TTeds& ATeds)
{
    // The clamp kind is tried first, so a TEDS holding both template sets becomes a clamp. Each
    // try builds a fresh object, and one whose ReadProps fails is destroyed at the end of its
    // pass. ModelName() stays empty on this path, while Name() reads the image.
    for (bool adapterKind : {false, true}) {
        std::unique_ptr<TCurrentClamp> clamp(new TCurrentClamp(QString(), adapterKind));
        if (clamp->ReadProps(ATeds))
            return clamp;
    }
    return nullptr;
}

void TCurrentClamp::GetHWVersion(THWVersionData& AHWVersion) const
{
    const teds::TTedsHeader& header = FTeds->Header();
    AHWVersion.ModelNumber = header.ModelNumber();
    AHWVersion.VersionLetter = header.VersionLetter();
    AHWVersion.VersionNumber = header.VersionNumber();
}

QString TCurrentClamp::Name() const
{
    if (!FAdapterKind)
        return FTeds->SensorProps().ModelName();
    teds::TTemplate* adapter = CurrentClampFindTemplate(*FTeds, KCurrentClampMaker, KCurrentClampAdapterTemplate);
    if (!adapter)
        return QString();
    QString name = adapter->KVI_TypeName();
    const qsizetype at = name.indexOf(QLatin1String("KVI-NOLVO"));
    // Drops the four characters of "KVI-", so "KVI-NOLVO 5" becomes "NOLVO 5"; other type names
    // pass unchanged.
    if (at >= 0)
        name.remove(at, 4);
    return name;
}

QString TCurrentClamp::SerialNumber() const
{
    if (FAdapterKind)
        return FAdapterSerialNumber;
    const QString text = FTeds->SensorProps().SerialNr();
    return text == QLatin1String("0") ? QString() : text;
}

void TCurrentClamp::SetSerialNumber(const QString& AValue)
{
    if (FAdapterKind) {
        FAdapterSerialNumber = AValue;
        return;
    }
    FTeds->SensorProps().SetSerialNr(AValue);
    // The header field is numeric and bounded, so it may hold just the tail of the serial text,
    // while SensorProps is given the full text.
    FTeds->Header().SetSerialNr(HeaderSerialFromText(AValue, FTeds->Header().MaxSerialNr()));
}

// Grows a tail from the right, one character at a time, and keeps the last value that still fits.
// With a maximum of 16777215, "1234567890" passes 0, 90, 890 and so on up to 4567890, then stops
// at 34567890 and returns 4567890. Each tail is tried as decimal first; in "12AB" none can be, so
// hexadecimal gives 11, 171, 683 and finally 4779. When not even the last digit fits, the result
// is 0.
std::int32_t TCurrentClamp::HeaderSerialFromText(const QString& AText, std::int64_t AMaxSerialNr)
{
    bool ok = false;
    const QString text = QString(AText).remove(QLatin1Char('$'));
    // This value only validates: dollar signs are dropped, and the rest must be hexadecimal text
    // below 2^63, or the header serial becomes 0.
    const qulonglong whole = text.toULongLong(&ok, 16);
    if (text.isEmpty() || !ok || whole >= (qulonglong(1) << 63))
        return 0;
    std::int64_t candidate = -1;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        const QString tail = text.right(i);
        bool parsed = false;
        std::int64_t value = tail.toInt(&parsed, 10);
        if (!parsed)
            value = tail.toInt(&parsed, 16);
        if (!parsed || value > AMaxSerialNr)
            break;
        candidate = value;
    }
    return candidate < 0 ? 0 : std::int32_t(candidate);
}

void TCurrentClamp::InitHeader(std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber)
{
    teds::TTedsHeader& header = FTeds->Header();
    header.InitKVProps();
    header.SetModelNumber(AModelNumber);
    header.SetVersionLetter(AVersionLetter);
    header.SetVersionNumber(AVersionNumber);
}

void TCurrentClamp::InitCal(core::TDateTime ACalDate, std::int32_t ACalPeriod, const core::AnsiString& ACalInitials)
{
    teds::TTemplate* standard = CurrentClampFindTemplate(*FTeds, 0, KCurrentClampStandardTemplate);
    // An image without the standard template, as ResetTeds builds it for the adapter kind, drops
    // the data silently; CalDate then gives 0.
    if (!standard)
        return;
    standard->SetCalDate(ACalDate);
    standard->SetCalPeriod(ACalPeriod);
    standard->SetCalInitials(ACalInitials);
}

core::TDateTime TCurrentClamp::CalDate() const
{
    teds::TTemplate* standard = CurrentClampFindTemplate(*FTeds, 0, KCurrentClampStandardTemplate);
    return standard ? standard->CalDate() : 0;
}

bool TCurrentClamp::ReadProps(teds::TTeds& ATeds)
{
    if (!CurrentClampHasTemplates(ATeds, FAdapterKind))
        return false;
    // The template check has passed by now, so a TEDS of the wrong kind leaves both the image and
    // the source as they were.
    ATeds.WriteTData();
    teds::TTeds::CopyTeds(ATeds, *FTeds);
    FTeds->WriteTData();
    return true;
}

void TCurrentClamp::WriteProps(teds::TTeds& ATeds)
{
    if (!WritePropsAllowed())
        return;
    FTeds->WriteTData();
    teds::TTeds::CopyTeds(*FTeds, ATeds);
}

} // namespace velmora::app
