/*
 * Adapts decoded TEDS records to the interface the charge adapters work with. Reads convert the
 * record's variant into a QVariant on the spot and updates go straight to the record, so the view
 * holds no values of its own and a change shows at the next read.
 */
#include "amplifiers/ChargeAdapterTemplate.h"

#include "teds/RecordEntry.h"
#include "teds/Template.h"

namespace velmora::amplifiers {

QByteArray TTedsRecordEntryView::ID() const { return FEntry.ID; }

QVariant TTedsRecordEntryView::Value() const
{
    // The order covers integer, real and Latin-1 text; what remains must be a QString, since
    // std::get throws for another or a valueless state.
    const teds::TRecordValue& value = FEntry.Value;
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return QVariant::fromValue<qlonglong>(*integer);
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    if (const auto* ansi = std::get_if<core::AnsiString>(&value))
        return QString::fromLatin1(*ansi);
    return std::get<QString>(value);
}

void TTedsRecordEntryView::UpdateValueFromString(const QString& AValue) { FEntry.UpdateValueFromString(AValue); }
void TTedsRecordEntryView::UpdateValueFromDouble(double AValue) { FEntry.UpdateValueFromDouble(AValue); }
void TTedsRecordEntryView::UpdateValueFromInteger(std::int64_t AValue) { FEntry.UpdateValueFromInteger(AValue); }

TTedsTemplateView::TTedsTemplateView(teds::TTemplate& ATemplate)
{
    // Null items are skipped, so after a gap an index of the view is lower than the template's
    // own.
    for (std::int32_t i = 0; i < ATemplate.Count(); ++i)
        if (teds::TRecordEntry* entry = ATemplate.Items(i))
            FEntries.push_back(std::make_unique<TTedsRecordEntryView>(*entry));
}

TTedsTemplateView::~TTedsTemplateView() = default;

} // namespace velmora::amplifiers
