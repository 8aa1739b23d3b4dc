// The names of a template's kind from the known-template table and the manufacturer list, its
// one-line description with the bit size, and the information lines built from its named
// properties.
#include "teds/Template.h"

#include "core/i18n/GNUGetText.h"
#include "core/runtime/DateTime.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsKnownTemplates.h"
#include "teds/TemplatePropsShared.h"

namespace velmora::teds {

namespace {

// The matching row of the known-template table; nullptr when only the placeholder row answers.
const TKnownTemplate* PropsNamesRow(const TTemplate& ATemplate)
{
    // The row has to stay a reference. The next line compares its address with that of the first
    // table entry, and a copy would never match.
    const TKnownTemplate& row =
        FindKnownTemplate(ATemplate.TemplateID(), ATemplate.ManufacturerID(), ATemplate.TemplateSpecialKey());
    return &row == &KnownTemplates().front() ? nullptr : &row;
}

// Formats the lines of GetInfoList. It writes straight into the caller's list through a reference,
// so it must not live longer than that list.
class TPropsNamesInfo {
public:
    explicit TPropsNamesInfo(QStringList& AList) : FList(AList) {}

    // The label is translated, the value is taken as it is. An empty value still gives a line;
    // callers who want it dropped use Text.
    void Line(const char* ALabel, const QString& AValue)
    {
        FList.append(core::Translate(QString::fromUtf8(ALabel)) + QStringLiteral(": ") + AValue);
    }
    void Text(const char* ALabel, const QString& AValue)
    {
        if (!AValue.isEmpty())
            Line(ALabel, AValue);
    }
    // The unit is appended without a separator, so callers pass it with a leading space, as in "
    // ohm".
    void Real(const char* ALabel, double AValue, const char* AUnit = "")
    {
        if (!TedsIsUndefReal(AValue))
            Line(ALabel, core::FloatToStr(AValue) + QString::fromLatin1(AUnit));
    }
    void YesNo(const char* ALabel, bool AValue)
    {
        Line(ALabel, core::Translate(AValue ? QStringLiteral("Yes") : QStringLiteral("No")));
    }
    void Empty() { FList.append(QString()); }

private:
    QStringList& FList;
};

} // namespace

// A template that is not in the table has an empty name, so callers have to cope with an empty
// text. The other table texts follow the same rule.
QString TTemplate::TemplateName() const
{
    const TKnownTemplate* row = PropsNamesRow(*this);
    return row ? QString::fromLatin1(row->Name) : QString();
}

QString TTemplate::TemplateShortName() const
{
    const TKnownTemplate* row = PropsNamesRow(*this);
    if (!row)
        return QString();
    // The short name is optional in the table, and the long name fills in for it. A row with ID 30
    // gives "[#30] " followed by that name.
    const char* name = row->ShortName[0] != '\0' ? row->ShortName : row->Name;
    return QStringLiteral("[#%1] ").arg(row->TemplateID) + QString::fromLatin1(name);
}

QString TTemplate::TemplateVersion() const
{
    const TKnownTemplate* row = PropsNamesRow(*this);
    return row ? QString::fromLatin1(row->Version) : QString();
}

// Joins version, manufacturer, template number, name and size. The manufacturer part is dropped
// when the ID is not positive, and the bounds are shown only when the table has both.
QString TTemplate::TemplateFullInfo() const
{
    const TKnownTemplate* row = PropsNamesRow(*this);
    if (!row)
        return QString();
    const std::int32_t manufacturerID = ManufacturerID();
    QString info = QLatin1Char('(') + QString::fromLatin1(row->Version) + QLatin1Char(')');
    if (manufacturerID > 0)
        info += QStringLiteral("  (MID#%1)").arg(manufacturerID);
    info += QStringLiteral("  (TID#%1)").arg(row->TemplateID) + QStringLiteral("  (") + QString::fromLatin1(row->Name) +
            QLatin1Char(')');
    if (row->MinBits > 0 && row->MaxBits > 0) {
        // A template of another manufacturer than the basic TEDS carries that manufacturer's ID.
        std::int64_t maxBits = row->MaxBits;
        // A template without a header gets the plain table maximum. Otherwise the ID size is added
        // to the maximum only and the minimum stays: a maximum of 200 and an ID size of 10 show
        // 210.
        if (FTedsHeader && manufacturerID != FTedsHeader->ManufacturID())
            maxBits += FTedsHeader->BitSizeManufacturID();
        info += QStringLiteral("  (BitSize:%1  [Min:%2 Max:%3])").arg(BitSize()).arg(row->MinBits).arg(maxBits);
    } else {
        info += QStringLiteral("  (BitSize:%1)").arg(BitSize());
    }
    return info;
}

// ID 0 means no manufacturer and gives an empty text. An ID that the table lacks is still reported
// with its number, so the two cases can be told apart.
QString TTemplate::TemplateMIDName() const
{
    const std::int32_t manufacturerID = ManufacturerID();
    if (manufacturerID == 0)
        return QString();
    for (const TTedsManufacturer& row : TedsManufacturers())
        if (row.ID == manufacturerID)
            return row.Name;
    return QStringLiteral("Name unknown for ID(%1)").arg(manufacturerID);
}

// Appends to the list without clearing it, so a caller that reuses a list has to empty it first.
// Two blank lines separate identity, scaling and measurement.
void TTemplate::GetInfoList(QStringList& AStrList) const
{
    TPropsNamesInfo info(AStrList);
    info.Text("Manufacturer", ManufacturerName());
    info.Text("Model type", ModelName());
    info.Text("Serial nr.", SerialNr());
    // The calibration period decides for the three lines: if it is undefined, date and initials
    // are left out as well.
    if (CalPeriod() != KTedsUndefInt) {
        info.Line("Cal date", core::DateToStr(CalDate()));
        info.Line("Cal period", core::IntToStr(CalPeriod()));
        info.Line("Cal initials", core::AnsiToUnicode(CalInitials()));
    }
    info.Empty();

    info.Text("Physical quantity", MeasuredQuantity());
    info.Text("Physical unit", PhysUnit());
    info.Text("Electrical unit", ElectricalUnit());
    if (ScalingType() != 0)
        info.Line("Scale type", core::IntToStr(ScalingType()));
    info.Real("Scale factor", Scaling());
    info.Real("Offset factor", Offset());
    // The target value decides whether the resistor is listed too, as the two describe one shunt
    // calibration.
    if (!TedsIsUndefReal(BridgeShuntCalTarget())) {
        info.Line("Shunt cal target", core::FloatToStr(BridgeShuntCalTarget()));
        info.Line("Shunt cal resistor", core::FloatToStr(BridgeShuntCalRes()));
    }
    info.Real("Leadwire compensation", BridgeCorrFactor());
    info.Real("Bridge factor", BridgeFactor());
    info.Real("Bridge K factor", BridgeK_Factor());
    info.Real("Young's modulus", YoungsModulus());
    // UseCustomOffset returns false for a missing record too. The check for a defined value keeps
    // such a template from being listed with "No".
    if (UseCustomOffsetDefined())
        info.YesNo("Allow custom offset", UseCustomOffset());
    if (UseCustomScaleDefined())
        info.YesNo("Allow custom scale", UseCustomScale());
    info.Empty();

    info.Text("Measurement", core::AnsiToUnicode(Measurement()));
    const QString wantedRange = WantedRangeStr();
    if (!wantedRange.isEmpty()) {
        info.Line("Wanted range", wantedRange);
        // Bivane is listed only along with a wanted range, and its undefined value of -128 is
        // filtered out here.
        const std::int8_t bivane = Bivane();
        if (bivane == 0 || bivane == 1)
            info.YesNo("Bivane", bivane > 0);
    }
    info.Real("LP filter", LPFilterVal(), " Hz");
    info.Text("LP filter type", core::AnsiToUnicode(LPFilterType()));
    if (LPFilterOrder() != KTedsUndefInt)
        info.Line("LP filter order", core::IntToStr(LPFilterOrder()));
    // Coupling supplies this number, so DC shows as 0 and AC without a known corner as -1.
    info.Real("HP filter", Coupling(), " Hz");
    // The unit decides whether the line appears, since an excitation number without one could not
    // be read.
    if (!ExcitationUnit().isEmpty())
        info.Line("Excitation", core::FloatToStr(Excitation()) + QLatin1Char(' ') + ExcitationUnit());
    info.Text("Input type", core::AnsiToUnicode(InputType()));
    info.Real("Bridge resistance", BridgeResistance(), " ohm");
    info.Text("Bridge shunt type", core::AnsiToUnicode(BridgeShuntType()));
    info.Real("Bridge shunt resistor", BridgeShuntVal(), " ohm");
    info.Text("Bridge shunt direction", core::AnsiToUnicode(BridgeShuntDirection()));
    info.Real("Sensor offset", BridgeSensorOffset(), " mV/V");
    info.Text("Ext. shunt", core::AnsiToUnicode(CurrentShuntType()));
    // Resistance and power are separate values only for a custom shunt; for other types the type
    // name is the whole information.
    if (CurrentShuntType() == "CUSTOM") {
        info.Line("Ext. shunt resistance", core::FloatToStr(CurrentShuntCustRes()) + QStringLiteral(" ohm"));
        info.Line("Ext. shunt power", core::FloatToStr(CurrentShuntCustPow()) + QStringLiteral(" W"));
    }
}

} // namespace velmora::teds
