// What a TEDS says about itself: the summary kept for other threads, whether the program may
// overwrite the chip, the header and template descriptions shown to the user, the estimated image
// length and bit positions; and the adapter TEDS built from, and recognised by, the adapter type
// table.
#include "teds/Teds.h"

#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/RecordEntry.h"
#include "teds/SensorProps.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

namespace velmora::teds {

namespace {

// The model code in the product names of the charge calibration adapters.
constexpr const char* KTedsChargeCalModelCode = "QRN-PEL-ADAPTER";

// Manufacturer 106 templates 8, 9 and 10 are the kinds KVI_JWQCreate adds for adapters. A chain
// that uses one of them counts as locked, so extending this list changes both the valid-data flag
// and the write permission.
bool TedsSummaryIsLockedKind(const TTemplate& ATemplate)
{
    const std::int32_t id = ATemplate.TemplateID();
    return ATemplate.ManufacturerID() == 106 && (id == 8 || id == 9 || id == 10);
}

} // namespace

// Takes a snapshot of the chain, header and chip state into FInfo. It has to run after a change to
// them, as KVI_JWQCreate does at its end, or the summary keeps the previous values.
void TTeds::UpdateInfo()
{
    const bool empty = IsEmptyTeds();
    const bool found = FTemplateArray->Found();
    // Missing means a known chip holds data that no template matched. A serial-number-only chip,
    // an empty one or one flagged IsKVIWithSensorData is not reported, since finding no template
    // there is expected.
    const bool missing = TedsDevProps.FamilyCode > 0 && !empty && !TedsDevProps.IsKVIWithSensorData &&
                         !TedsDevProps.IsSerialNrOnly && !found;
    // Needs a found template, so this flag and the missing flag can't both be true.
    const bool valid = found && !HasLockedData();
    const QString userData = GetUserData();
    TTedsInfo& info = *FInfo;
    // Everything is computed before the lock is taken, so it is held only for four assignments. A
    // reader holding FSync sees values from one and the same update.
    std::lock_guard<std::mutex> lock(info.FSync);
    info.FTemplatesMissing = missing;
    info.FHasValidData = valid;
    info.FIsEmptyTeds = empty;
    info.FUserData = userData;
}

// One used template of a locked kind is enough, wherever it stands in the chain; unused entries
// don't count.
bool TTeds::HasLockedData() const
{
    const TTemplateArray& chain = *FTemplateArray;
    for (std::int32_t k = 0; k < chain.Count(); ++k) {
        const TTemplate& item = *chain.GetItem(k);
        if (item.Used() && TedsSummaryIsLockedKind(item))
            return true;
    }
    return false;
}

bool TTeds::AppAllowedToWrite() const
{
    // The refusals come first and override every permission below. A header of manufacturer 106
    // would allow writing, but not when the chain also uses template 9 of that manufacturer.
    if (TedsDevProps.NeedsProgVoltage || TedsDevProps.FamilyCode <= 0 || HasLockedData())
        return false;
    if (FHeader->ManufacturID() == 106 || IsEmptyTeds() || TedsDevProps.IsKVIWithSensorData)
        return true;
    // With a foreign header on a filled chip, a used template of manufacturer 106 still gives
    // permission.
    const TTemplateArray& chain = *FTemplateArray;
    for (std::int32_t k = 0; k < chain.Count(); ++k) {
        const TTemplate& item = *chain.GetItem(k);
        if (item.Used() && item.ManufacturerID() == 106)
            return true;
    }
    return false;
}

void TTeds::TedsHeaderInfo(QStringList& AStrList) const
{
    AStrList.clear();
    const TTedsProps& chip = TedsDevProps;
    // Without a family code the list stays empty; it was already cleared, so no lines of an
    // earlier call remain.
    if (chip.FamilyCode <= 0)
        return;
    if (FTemplateArray->Found()) {
        const TTedsHeader& header = *FHeader;
        AStrList << QStringLiteral("IEEE1451.4 header:");
        AStrList << QStringLiteral("Manufacturer: ") + header.ManufacturerName();
        AStrList << QStringLiteral("Model name: ") + header.ModelText();
        AStrList << QStringLiteral("Serial number: ") + QString::number(header.SerialNr());
        // Names a template holds in place of the header's.
        const TSensorProps& sensor = *FSensorProps;
        const QString manufacturer = sensor.ManufacturerName();
        const QString model = sensor.ModelName();
        const QString serial = sensor.SerialNr();
        const bool otherManufacturer = manufacturer != header.ManufacturerName();
        const bool otherModel = model != header.ModelText();
        // The serial numbers are compared as text, so a sensor value of "0012" differs from a
        // header number 12 and is listed as an override.
        const bool otherSerial = serial != QString::number(header.SerialNr());
        if (otherManufacturer || otherModel || otherSerial) {
            AStrList << QString() << QStringLiteral("Template header override:");
            if (otherManufacturer)
                AStrList << QStringLiteral("Manufacturer: ") + manufacturer;
            if (otherModel)
                AStrList << QStringLiteral("Model name: ") + model;
            if (otherSerial)
                AStrList << QStringLiteral("Serial number: ") + serial;
        }
        AStrList << QString();
    }
    AStrList << QStringLiteral("Device:");
    AStrList << QStringLiteral("FamCode: ") + QString::number(chip.FamilyCode);
    AStrList << QStringLiteral("Name: ") + chip.Name;
    if (!chip.AlterniveNames.isEmpty())
        AStrList << QStringLiteral("Alternative names: ") + chip.AlterniveNames;
    AStrList << QStringLiteral("Description: ") + chip.Descr;
    AStrList << QStringLiteral("Serial number: ") + chip.SN;
    if (chip.IsKVIWithSensorData) {
        AStrList << QString() << QStringLiteral("Special notes:") << QStringLiteral("This is the same chip as KVI uses.")
                 << QStringLiteral("Sensor data are expected to start from data page 2.");
    }
}

void TTeds::TedsTemplateInfo(std::int32_t ATemplateIdx, QStringList& AStrList) const
{
    AStrList.clear();
    const TTemplateArray& chain = *FTemplateArray;
    // An index outside the chain becomes a null item and takes the same path as an unused
    // template: the user data are shown if there are any, otherwise the list stays empty.
    const TTemplate* item = ATemplateIdx >= 0 && ATemplateIdx < chain.Count() ? chain.GetItem(ATemplateIdx) : nullptr;
    if (item && item->Used()) {
        const QString version = item->TemplateVersion();
        if (!version.isEmpty())
            AStrList << QStringLiteral("Version: ") + version;
        const QString manufacturer = item->TemplateMIDName();
        if (!manufacturer.isEmpty())
            AStrList << QStringLiteral("Manufacturer: ") + manufacturer;
        // The blank line separates version and manufacturer from the records. This test works only
        // because the name is not in the list yet; it is prepended at the end.
        if (!AStrList.isEmpty())
            AStrList << QString();
        // Stops at the record position or the record count, whichever is smaller, so records
        // beyond the current position are not listed.
        for (std::int32_t i = 0; i < item->RecordPos() && i < item->Count(); ++i) {
            const QString line = item->GetItem(i)->InfoStr();
            if (!line.isEmpty())
                AStrList << line;
        }
        AStrList.prepend(QStringLiteral("Name: ") + item->TemplateName());
    } else if (UserDataBitSize() > 0) {
        AStrList << GetUserData();
    }
}

// Adds the 64 bits before the first template, the end bits and the user data to the size of the
// chain. A chain size of zero or less is returned unchanged, without any of these.
std::int32_t TTeds::TotalBitSize() const
{
    const std::int32_t total = FTemplateArray->TotalBitSize();
    if (total <= 0)
        return total;
    const std::int32_t bits = total + 64;
    const TTemplate& first = *FTemplateArray->GetItem(0);
    const std::int32_t selector = first.SelectorID();
    const std::int32_t templateID = first.TemplateID();
    // Stays 3 for a header that isn't classic and for selector and template combinations not
    // handled below.
    std::int32_t endBits = 3;
    if (FHeader->HeaderType() == KTedsHeaderClassic) {
        // The three padded cases all end one bit past a multiple of 8 but differ in their smallest
        // padding: 3, 4 and 1 bits. With bits = 166, this case adds 10 - 7 = 3 and gives 169,
        // while template 24 adds 11 - 0 = 11 and gives 177.
        if (selector == 0 && templateID < 24)
            endBits = 2 + 8 - (bits + 1) % 8;
        else if (selector == 0 && templateID == 24)
            endBits = 3 + 8 - (bits + 2) % 8;
        else if (selector == 1 && first.ManufacturerID() == 23)
            endBits = templateID == 0 || templateID == 1 ? 8 - (bits - 1) % 8 : 0;
    }
    return bits + endBits + UserDataBitSize();
}

// Returns the offset at which the record starts, its own width not included. With a first template
// of 100 bits, record 2 of the second template after records of 5 and 7 bits is at 64 + 100 + 12 =
// 176. Indexes past the end stop at the last existing item.
QString TTeds::HintBitPosAt(std::int32_t ATemplateIdx, std::int32_t ARecordIdx) const
{
    const TTemplateArray& chain = *FTemplateArray;
    std::int64_t bits = 64;
    for (std::int32_t k = 0; k < ATemplateIdx && k < chain.Count(); ++k)
        bits += chain.GetItem(k)->BitSize();
    if (ATemplateIdx >= 0 && ATemplateIdx < chain.Count()) {
        const TTemplate& item = *chain.GetItem(ATemplateIdx);
        for (std::int32_t i = 0; i < ARecordIdx && i < item.Count(); ++i)
            bits += item.GetItem(i)->BitSize();
    }
    return QString::number(bits);
}

bool TTeds::KVI_JWQCreate(const AnsiString& AKVI_JWQName) { return KVI_JWQCreate(AKVI_JWQName, JWQTypes()); }

// Returns false when no row carries the name; the chain and header are then left as they were.
bool TTeds::KVI_JWQCreate(const AnsiString& AKVI_JWQName, const std::vector<TJWQType>& ATable)
{
    bool result = false;
    TTemplateArray& chain = *FTemplateArray;
    TTedsHeader& header = *FHeader;
    // Every row is looked at: when several carry the name, the last one makes the TEDS.
    for (const TJWQType& row : ATable) {
        if (row.ModelName != AKVI_JWQName)
            continue;
        result = true;
        // Clearing inside the loop makes each matching row start over, so templates of an earlier
        // match don't pile up.
        chain.Clear();
        header.InitKVProps();
        // Here the type index in template 10 identifies the adapter, so the row's model number and
        // version are not copied to the header.
        if (row.ManID == 106 && row.JWQTypeNew > 0) {
            const std::int32_t idx = chain.AddEmptyTemplate(10, 106, 0);
            if (idx >= 0)
                chain.GetItem(idx)->SetKVI_TypeIndex(row.JWQTypeNew);
        } else if (!AKVI_JWQName.contains(KTedsChargeCalModelCode)) {
            // These header fields are what KVI_JWQGetProps later reads back to find the row again.
            header.SetManufacturID(row.ManID);
            header.SetModelNumber(row.Nr);
            // An empty version text has no first character to read, so it is stored as '\0'.
            header.SetVersionLetter(row.VerChr.isEmpty() ? '\0' : row.VerChr[0]);
            header.SetVersionNumber(row.VerNr);
            if (row.ManID == 106) {
                chain.AddEmptyTemplate(8, 106, 0);
            } else {
                // Rows of other manufacturers get standard template 30, preset to volts; the
                // presets are skipped when the returned index is negative.
                const std::int32_t idx = chain.AddEmptyTemplate(30, 0, 0);
                if (idx >= 0) {
                    TTemplate& item = *chain.GetItem(idx);
                    item.SetPhysUnitIndex(41);
                    item.SetPhysUnit(QStringLiteral("V"));
                    item.SetFullScalePrec(1);
                    item.SetJWQ_MeasID(1);
                }
            }
        } else {
            // Reached by names containing the charge calibration model code, unless a 106 row with
            // a new type was handled above. The row's header values are not applied.
            chain.AddEmptyTemplate(9, 106, 0);
        }
    }
    // Runs after the loop so that the summary describes the final chain, and also when nothing
    // matched.
    UpdateInfo();
    return result;
}

TJWQType TTeds::KVI_JWQGetProps() const { return KVI_JWQGetProps(JWQTypes()); }

// Reverses KVI_JWQCreate: gathers the identifying values from the first template and the header,
// and looks up the row they belong to.
TJWQType TTeds::KVI_JWQGetProps(const std::vector<TJWQType>& ATable) const
{
    const TTemplate& first = *FTemplateArray->GetItem(0);
    // An unused first template yields the not-found row. A table too short to contain that row is
    // replaced by the built-in one, which avoids reading past its end.
    if (!first.Used())
        return ATable.size() > KJWQTypeNotFoundRow ? ATable[KJWQTypeNotFoundRow] : BuiltInJWQTypes()[KJWQTypeNotFoundRow];
    TJWQHeader key;
    key.TemplateID = first.TemplateID();
    key.TemplateManID = first.ManufacturerID();
    key.HeaderManID = FHeader->ManufacturID();
    key.Nr = FHeader->ModelNumber();
    key.VerChr = AnsiString(1, FHeader->VersionLetter());
    key.VerNr = FHeader->VersionNumber();
    key.JWQTypeNew = first.KVI_TypeIndex();
    return FindJWQType(key, ATable);
}

} // namespace velmora::teds
