// A decoded TEDS template seen through the charge adapters' template interface: its records as
// entries with their identifiers, values after their data types and the records' own update rules.
// Used for the maker's calibration capacitor template (manufacturer 106, template 9).
#pragma once

#include "instruments/uncertainty/TedsTemplate.h"

#include <memory>
#include <vector>

namespace velmora::teds {
class TRecordEntry;
class TTemplate;
} // namespace velmora::teds

namespace velmora::amplifiers {

class TTedsRecordEntryView : public instruments::TRecordEntry {
public:
    explicit TTedsRecordEntryView(teds::TRecordEntry& AEntry) : FEntry(AEntry) {}
    QByteArray ID() const override;
    // Integers as integers, reals as doubles, texts and dates ("dd.mm.yyyy") as texts.
    QVariant Value() const override;
    void UpdateValueFromString(const QString& AValue) override;
    void UpdateValueFromDouble(double AValue) override;
    void UpdateValueFromInteger(std::int64_t AValue) override;

private:
    teds::TRecordEntry& FEntry;
};

// The view holds the template's records as they are now; it lives no longer than the template.
class TTedsTemplateView : public instruments::TTemplate {
public:
    explicit TTedsTemplateView(teds::TTemplate& ATemplate);
    ~TTedsTemplateView() override;
    int GetCount() const override { return static_cast<int>(FEntries.size()); }
    instruments::TRecordEntry* GetItem(int AIndex) const override
    {
        return FEntries.at(static_cast<std::size_t>(AIndex)).get();
    }

private:
    std::vector<std::unique_ptr<TTedsRecordEntryView>> FEntries;
};

} // namespace velmora::amplifiers
