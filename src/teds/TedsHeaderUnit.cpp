// The basic TEDS header: layouts, manufacturer names, checks of typed values and the maker's
// header derived from a chip serial number.
#include "teds/TedsHeaderUnit.h"

#include "core/VelmoraUtils.h"
#include "core/runtime/Exception.h"
#include "teds/TedsTemplateConsts.h"
#include "teds/TedsUtilsUnit.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace velmora::teds {

namespace {

// Keeps the bit layouts of the two 64-bit header forms, supplies the manufacturer list and turns
// typed text into header fields and back. The validity checks parse the text, compare it with the
// limits of the current header type and store it only on request, so the header type has to be set
// before them. Name lookups run through Manufacturers(), which uses the list given to the
// constructor or else the shared one, loaded on first use. InitKVPropsByTedsSN resets the header
// first and then stores its derived model through the same check that typed text passes.
constexpr std::int32_t KTedsMakerID = 106;
constexpr std::int32_t KTedsFirstManufacturerID = 17;
constexpr std::int32_t KTedsLastManufacturerID = 16382;

// [header type][field]
constexpr TTedsHeaderFieldLayout KTedsHeaderLayouts[2][5] = {
    {{0, 12, tdtUnInt, 0, 4095},
     {12, 16, tdtUnInt, 0, 65535},
     {28, 5, tdtChr5, 0, 31},
     {33, 6, tdtUnInt, 0, 63},
     {39, 25, tdtUnInt, 0, 33554431}},
    {{0, 14, tdtUnInt, 0, 16383},
     {14, 15, tdtUnInt, 0, 32767},
     {29, 5, tdtChr5, 0, 31},
     {34, 6, tdtUnInt, 0, 63},
     {40, 24, tdtUnInt, 0, 16777215}},
};

// A decimal integer (optional sign, digits only); -1 for anything else.
std::int64_t TedsHeaderDecimal(const QString& AText)
{
    // The result -1 means failure, and a typed "-1" gives the same number; callers reject negative
    // results, so the two need no telling apart. "+12" gives 12, while an empty text or a lone
    // sign gives -1.
    qsizetype i = 0;
    bool negative = false;
    if (i < AText.size() && (AText[i] == QLatin1Char('-') || AText[i] == QLatin1Char('+')))
        negative = AText[i++] == QLatin1Char('-');
    if (i >= AText.size())
        return -1;
    std::int64_t value = 0;
    for (; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so value stays below 2147483648 before the next multiplication
        // and a text of any length cannot overflow the 64-bit sum.
        if (value > std::numeric_limits<std::int32_t>::max())
            return -1;
    }
    return negative ? -value : value;
}

bool TedsIsNamedIDRange(std::int64_t AID) { return AID >= KTedsFirstManufacturerID && AID <= KTedsLastManufacturerID; }

} // namespace

const TTedsHeaderFieldLayout& TedsHeaderFieldLayout(std::uint8_t AHeaderType, TTedsHeaderField AField)
{
    // The clamp keeps the first index within the two rows. In both rows the widths add up to 64
    // bits: 12 + 16 + 5 + 6 + 25 and 14 + 15 + 5 + 6 + 24.
    return KTedsHeaderLayouts[AHeaderType > 1 ? 1 : AHeaderType][AField];
}

// ---------------------------------------------------------------------------------------------
// Manufacturers

std::vector<TTedsManufacturer> BuiltInTedsManufacturers()
{
    return {{KTedsMakerID, QStringLiteral("Marokin")},
            {KTedsLastManufacturerID, QStringLiteral("IEEE 1451 User custom")}};
}

std::vector<TTedsManufacturer> ParseTedsManufacturerRows(const QString& AText, const QString& AFileName)
{
    std::vector<TTedsManufacturer> rows;
    // Starts with the two built-in IDs, so a file row that repeats 106 is refused like a duplicate
    // within the file.
    std::vector<std::int32_t> seen = {KTedsMakerID, KTedsLastManufacturerID};
    const QStringList lines = AText.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto fail = [&](const QString& AReason) {
            throw core::Exception(QStringLiteral("%1: line %2: %3").arg(AFileName).arg(i + 1).arg(AReason));
        };
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            fail(QStringLiteral("no tab between ID and name"));
        const std::int64_t id = TedsHeaderDecimal(line.left(tab).trimmed());
        // A malformed number arrives as -1 and fails the range test. 16382 lies in the range but
        // belongs to the built-in last row, hence the separate test.
        if (!TedsIsNamedIDRange(id) || id == KTedsLastManufacturerID)
            fail(QStringLiteral("ID outside 17..16381"));
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            fail(QStringLiteral("ID %1 is listed twice").arg(id));
        seen.push_back(static_cast<std::int32_t>(id));
        rows.push_back({static_cast<std::int32_t>(id), line.mid(tab + 1).trimmed()});
    }
    return rows;
}

std::vector<TTedsManufacturer> LoadTedsManufacturers(const QString& AFileName)
{
    std::vector<TTedsManufacturer> builtIn = BuiltInTedsManufacturers();
    std::vector<TTedsManufacturer> rows = {builtIn.front()};
    QFile file(AFileName);
    // A file that cannot be opened leaves the two built-in rows; a malformed line in an opened
    // file throws through to the caller.
    if (file.open(QIODevice::ReadOnly))
        for (TTedsManufacturer& row : ParseTedsManufacturerRows(QString::fromUtf8(file.readAll()), AFileName))
            rows.push_back(std::move(row));
    rows.push_back(builtIn.back());
    return rows;
}

const std::vector<TTedsManufacturer>& TedsManufacturers()
{
    // A local static is initialized once even with concurrent callers. If the load throws, it
    // stays uninitialized and the next call tries again.
    static const std::vector<TTedsManufacturer> rows =
        LoadTedsManufacturers(core::GetTemplatesFolder() + QStringLiteral("/TEDS/Manufacturers.txt"));
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The header

const std::vector<TTedsManufacturer>& TTedsHeader::Manufacturers() const
{
    return FManufacturers ? *FManufacturers : TedsManufacturers();
}

QString TTedsHeader::ManufacturerName() const
{
    for (const TTedsManufacturer& row : Manufacturers())
        if (row.ID == FManufacturID)
            return row.Name;
    if (TedsIsNamedIDRange(FManufacturID))
        return QStringLiteral("UnknownID(%1)").arg(FManufacturID);
    // IDs 17 to 16382 have returned above, so this takes 16 and below, including the -1 that Clear
    // sets; larger IDs give the empty text.
    if (FManufacturID <= 16)
        return QStringLiteral("ReservedID(%1)").arg(FManufacturID);
    return QString();
}

std::int32_t TTedsHeader::IDFromName(const QString& AValue) const
{
    for (const TTedsManufacturer& row : Manufacturers())
        if (core::SameText(row.Name, AValue))
            return row.ID;
    const QString text = core::UpperCase(AValue);
    if (text.isEmpty() || text.indexOf(QLatin1Char(')')) != text.size() - 1)
        return -1;
    int cut = 0;
    // cut is the length of the form's opening part. "UnknownID(1234)" has 15 characters, so
    // mid(10, 4) gives "1234".
    if (text.contains(QLatin1String("UNKNOWNID(")))
        cut = 10;
    else if (text.contains(QLatin1String("UNKNOWN(")))
        cut = 8;
    else if (text.contains(QLatin1String("MANID(")))
        cut = 6;
    else
        return -1;
    const std::int64_t id = TedsHeaderDecimal(text.mid(cut, text.size() - cut - 1));
    return TedsIsNamedIDRange(id) ? static_cast<std::int32_t>(id) : -1;
}

void TTedsHeader::SetManufacturerName(const QString& AValue)
{
    const std::int32_t id = IDFromName(AValue);
    if (id >= 0)
        FManufacturID = id;
}

int TTedsHeader::BitSizeManufacturID() const { return TedsHeaderFieldLayout(FHeaderType, thfManufacturID).Width; }
std::int32_t TTedsHeader::MaxManufacturID() const
{
    return static_cast<std::int32_t>(TedsHeaderFieldLayout(FHeaderType, thfManufacturID).MaxValue);
}
std::int32_t TTedsHeader::MaxModelNumber() const
{
    return static_cast<std::int32_t>(TedsHeaderFieldLayout(FHeaderType, thfModelNumber).MaxValue);
}
std::int32_t TTedsHeader::MaxVersionNumber() const
{
    return static_cast<std::int32_t>(TedsHeaderFieldLayout(FHeaderType, thfVersionNumber).MaxValue);
}
std::int32_t TTedsHeader::MaxSerialNr() const
{
    return static_cast<std::int32_t>(TedsHeaderFieldLayout(FHeaderType, thfSerialNr).MaxValue);
}

QString TTedsHeader::ModelText() const
{
    return QStringLiteral("%1-%2-%3")
        .arg(FModelNumber)
        .arg(QString(QChar(static_cast<unsigned char>(FVersionLetter))))
        .arg(FVersionNumber);
}

QString TTedsHeader::HeaderDataAsString() const
{
    return QStringLiteral("ManufacturerName\t%1\r\nManufacturID\t%2\r\nModel\t%3\r\nSerialNr\t%4")
        .arg(ManufacturerName())
        .arg(FManufacturID)
        .arg(ModelText())
        .arg(FSerialNr);
}

void TTedsHeader::Clear(bool AKeepSN)
{
    FHeaderType = KTedsHeaderIEEE;
    FManufacturID = -1;
    FModelNumber = 0;
    FVersionLetter = '@';
    FVersionNumber = 0;
    if (!AKeepSN)
        FSerialNr = 0;
}

void TTedsHeader::InitKVProps()
{
    Clear(true);
    FManufacturID = KTedsMakerID;
}

void TTedsHeader::InitKVPropsByTedsSN(const QString& ATedsSN)
{
    InitKVProps();
    // A shorter text leaves the defaults: the maker's ID, model 0 and the old serial number.
    if (ATedsSN.size() < 16)
        return;
    const std::int32_t model = core::StrToInt(QLatin1Char('$') + ATedsSN.mid(14, 2));
    // The remainders keep the letter code in 0..30 and the version in 0..62, inside their fields.
    // Characters "2" (50) and "A" (65) give 50 % 31 = 19 and 65 % 63 = 2.
    const char letter = Chr5ToChar((ATedsSN[0].unicode() & 0xFF) % 31);
    const int version = (ATedsSN[1].unicode() & 0xFF) % 63;
    IsValidModelName(QStringLiteral("%1-%2-%3").arg(model).arg(QLatin1Char(letter)).arg(version), true);
}

bool TTedsHeader::IsValidManufacturerName(const QString& AValue, bool ADoSet)
{
    // An empty name stands for the maker, so it passes when the list in use has that row.
    const QString value = AValue.isEmpty() ? QStringLiteral("Marokin") : AValue;
    if (IDFromName(value) < 0)
        return false;
    if (ADoSet)
        SetManufacturerName(value);
    return true;
}

bool TTedsHeader::IsValidModelName(const QString& AValue, bool ADoSet)
{
    const qsizetype first = AValue.indexOf(QLatin1Char('-'));
    const std::int64_t model = first < 0 ? -1 : TedsHeaderDecimal(AValue.left(first));
    if (model < 0 || model > MaxModelNumber())
        return false;
    const qsizetype second = AValue.indexOf(QLatin1Char('-'), first + 1);
    // For "150-E-1" the dashes are at 3 and 5, so the letter is "E" and the version 1. Without a
    // second dash the rest becomes the letter text, but the version is then -1 and the text is
    // refused.
    const QString letterText =
        core::UpperCase(second < 0 ? AValue.mid(first + 1) : AValue.mid(first + 1, second - first - 1));
    if (letterText.size() != 1)
        return false;
    const char letter = core::UnicodeToAnsi(letterText).at(0);
    // The letter has to survive the trip into its five-bit code and back, or the header could not
    // hold it.
    if (Chr5ToChar(CharToChr5(letter)) != letter)
        return false;
    const std::int64_t version = second < 0 ? -1 : TedsHeaderDecimal(AValue.mid(second + 1));
    if (version < 0 || version > MaxVersionNumber())
        return false;
    // Reached after the last check, so a refused text leaves all three fields as they were.
    if (ADoSet) {
        FModelNumber = static_cast<std::int32_t>(model);
        FVersionLetter = letter;
        FVersionNumber = static_cast<std::int32_t>(version);
    }
    return true;
}

bool TTedsHeader::IsValidSerialNr(const QString& AValue, bool ADoSet)
{
    const std::int64_t serial = TedsHeaderDecimal(AValue);
    if (serial < 0 || serial > MaxSerialNr())
        return false;
    if (ADoSet)
        FSerialNr = static_cast<std::int32_t>(serial);
    return true;
}

bool TTedsHeader::IsValid(const QString& AManFac, const QString& AModelNr, const QString& ASN)
{
    return IsValidManufacturerName(AManFac, false) && IsValidModelName(AModelNr, false) &&
           IsValidSerialNr(ASN, false);
}

} // namespace velmora::teds
