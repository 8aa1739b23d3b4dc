// Fuzz target filter_lists: an input that starts with "<" is a settings document holding the
// user's filter sets (CustomFilter, ActiveFilters, ActiveFilter with its Type, Name and
// ValuesStr); what is read from it, written again and read back must write the same document
// (the stored form is a fixed point), and every item answers cell texts (a Boolean item raises the
// conversion error for a text that is no Boolean). Any other input is a list of values (split at
// the bytes 0xFF): the stored value list reads back as the same values, "|" and "\" included,
// also through a text filter item written to a settings document and loaded again.
#include "FuzzSupport.h"

#include "controls/FilterUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

namespace filterlistsfuzz {
namespace {

using namespace velmora::controls;
using velmora::core::PVzNode;
using velmora::core::TXMLSetup;
using velmora::fuzz::Visible;

QByteArray WriteFilters(TCustomFilters& AFilters)
{
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    const PVzNode node = setup.CreateNode(setup.StartNode(), QStringLiteral("Filters"));
    AFilters.UpdateXML(setup, node);
    QByteArray text;
    setup.SaveToString(text, true);
    return text;
}

// The filter sets stored below "Filters" of the document (or below its root when it has none).
bool ReadFilters(const QByteArray& AXml, TCustomFilters& AFilters)
{
    TXMLSetup setup;
    if (!setup.LoadFromString(AXml, false))
        return false;
    PVzNode node = setup.FindNode(setup.StartNode(), QStringLiteral("Filters"));
    AFilters.UpdateXML(setup, node ? node : setup.StartNode());
    return true;
}

void AskItems(TCustomFilters& AFilters)
{
    static const QString cells[] = {QString(), QStringLiteral("1"), QStringLiteral("abc"), QStringLiteral("true"),
                                    QStringLiteral("2.5"), QStringLiteral("-1E300"), QStringLiteral("x|y")};
    for (std::int32_t i = 0; i < AFilters.Count(); ++i) {
        const TFilterItems& items = AFilters.Items(i)->Filters();
        for (std::int32_t j = 0; j < items.Count(); ++j) {
            const TFilterItem* item = items.Items(j);
            VELMORA_FUZZ_CHECK(item->FilterCount() >= 0);
            for (const QString& cell : cells) {
                try {
                    item->ValueMatches(cell);
                } catch (const velmora::core::EConvertError&) {
                    VELMORA_FUZZ_CHECK(item->PropertyType() == pftBoolean);
                }
            }
            // A copy holds the same values.
            const std::unique_ptr<TFilterItem> copy = item->CreateCopy();
            VELMORA_FUZZ_CHECK(copy->FilterCount() == item->FilterCount());
            VELMORA_FUZZ_CHECK(copy->PropertyType() == item->PropertyType());
        }
    }
}

void CheckDocument(const QByteArray& AXml)
{
    TCustomFilters filters;
    if (!ReadFilters(AXml, filters))
        return;
    AskItems(filters);
    const QByteArray first = WriteFilters(filters);
    TCustomFilters again;
    VELMORA_FUZZ_CHECK_MSG(ReadFilters(first, again), Visible(first.left(2000)));
    VELMORA_FUZZ_CHECK(again.Count() == filters.Count());
    const QByteArray second = WriteFilters(again);
    VELMORA_FUZZ_CHECK_MSG(second == first, QStringLiteral("written:\n  %1\nread and written again:\n  %2")
                                                .arg(Visible(first.left(2000)), Visible(second.left(2000))));
}

void CheckValues(const QByteArray& ABytes)
{
    QStringList values;
    for (const QByteArray& piece : velmora::fuzz::SplitAtFF(ABytes))
        values.append(QString::fromUtf8(piece));
    bool escaped = false;
    const QString text = JoinFilterValues(values, escaped);
    VELMORA_FUZZ_CHECK(escaped == std::any_of(values.begin(), values.end(), [](const QString& AValue) {
                           return AValue.contains(QLatin1Char('|'));
                       }));
    const QStringList back = SplitFilterValues(text, escaped);
    VELMORA_FUZZ_CHECK_MSG(back == values, QStringLiteral("stored as %1").arg(Visible(text)));

    // Through a settings document: a text item keeps its values in lower case. Texts XML cannot
    // carry (control characters, CR) are the settings document's own matter.
    for (const QString& value : values)
        for (const char32_t c : value.toUcs4())
            if ((c < 0x20 && c != 0x9 && c != 0xA) || c == 0xFFFE || c == 0xFFFF)
                return;
    TCustomFilters filters;
    TFilter* filter = filters.AddCustomFilter(QStringLiteral("Set"), nullptr);
    TFilterItem* item = filter->Filters().Add(CreateFilterItem(pftText));
    item->SetPropertyName(QStringLiteral("Name"));
    for (const QString& value : values)
        item->AddValue(value);
    TCustomFilters read;
    VELMORA_FUZZ_CHECK(ReadFilters(WriteFilters(filters), read));
    VELMORA_FUZZ_CHECK(read.Count() == 1 && read.Items(0)->Filters().Count() == 1);
    const auto* readItem = dynamic_cast<const TTextFilterItem*>(read.Items(0)->Filters().Items(0));
    VELMORA_FUZZ_CHECK(readItem != nullptr);
    VELMORA_FUZZ_CHECK_MSG(readItem->TextValues() == static_cast<const TTextFilterItem*>(item)->TextValues(),
                           QStringLiteral("%1 values written, %2 read back").arg(values.size()).arg(readItem->TextValues().size()));
}

} // namespace
} // namespace filterlistsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace filterlistsfuzz;
    return velmora::fuzz::RunInput([&] {
        const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        if (bytes.startsWith('<'))
            CheckDocument(bytes);
        else
            CheckValues(bytes);
    });
}
