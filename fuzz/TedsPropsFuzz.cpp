// Fuzz target teds_props: the wanted-range text of the maker's amplifier template. The first byte
// chooses the measurement (bits 0-1: voltage, current, bridge strain, frequency) and the number
// format (bit 2: decimal comma); the rest is the range text as UTF-8. The text is written; the
// range case is none, bipolar or from-to, and a range reads back as a text unless it is none. A
// text read back without an exponent, written again, keeps the case and reads the same.
#include "FuzzSupport.h"

#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"

namespace tedspropsfuzz {
namespace {

using namespace velmora::teds;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

constexpr int KTedsPropsMeasurements[] = {0, 1, 7, 8};

std::int64_t TedsPropsRangeCase(const TTemplate& ATemplate)
{
    std::int64_t value = -1;
    VELMORA_FUZZ_CHECK(ATemplate.GetRecordInteger("KV_SELECTCASE:User Range", value));
    return value;
}

void CheckTedsRangeText(TFuzzInput& AInput)
{
    const int choice = AInput.Byte();
    velmora::core::SetUserLocale((choice & 4) != 0 ? QLocale(QLocale::German)
                                                   : QLocale(QLocale::English, QLocale::UnitedStates));
    const QString text = QString::fromUtf8(AInput.Rest().left(64));

    TDataBitArray bits;
    TTedsHeader header;
    header.InitKVProps();
    TTemplate tmpl(&bits, &header, 0);
    VELMORA_FUZZ_CHECK(tmpl.AddEmptyTemplate(6, 106, 0) == 0);
    VELMORA_FUZZ_CHECK(tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", KTedsPropsMeasurements[choice & 3]));

    tmpl.SetWantedRangeStr(text);
    const std::int64_t range = TedsPropsRangeCase(tmpl);
    VELMORA_FUZZ_CHECK_MSG(range >= 0 && range <= 2, Visible(text));
    const QString read = tmpl.WantedRangeStr();
    VELMORA_FUZZ_CHECK_MSG(read.isEmpty() == (range == 0), Visible(text) + QStringLiteral(" / ") + Visible(read));
    if (read.isEmpty() || read.contains(QLatin1Char('E')) || read.contains(QStringLiteral("INF")) ||
        read.contains(QStringLiteral("NAN")))
        return;
    tmpl.SetWantedRangeStr(read);
    VELMORA_FUZZ_CHECK_MSG(TedsPropsRangeCase(tmpl) == range, Visible(read));
    const QString again = tmpl.WantedRangeStr();
    VELMORA_FUZZ_CHECK_MSG(again == read, Visible(read) + QStringLiteral(" / ") + Visible(again));
}

} // namespace
} // namespace tedspropsfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace tedspropsfuzz;
    velmora::fuzz::EnsureApplication();
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        CheckTedsRangeText(input);
    });
}
