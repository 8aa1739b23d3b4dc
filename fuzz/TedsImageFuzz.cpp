// Fuzz target teds_image: the raw memory image of a TEDS as a sensor's 1-Wire memory hands it over
// (byte 0 first, each byte least significant bit first). DecodeData and KVProps_DecodeData answer
// true or false and let nothing escape; a user text never holds the terminators (seven 0 or seven 1
// bits). An IEEE image that decoded with templates is written back and read again: the same header,
// templates, record values and user text, and the same bits once more.
#include "FuzzSupport.h"

#include "teds/RecordEntry.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

namespace tedsimagefuzz {
namespace {

using namespace velmora::teds;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// The largest memory is 80 pages of 32 bytes; a longer input adds nothing.
constexpr std::size_t KTedsImageMaxBytes = 2560;

// Header fields, every used template's record IDs and values, and the user text.
QString TedsImageModelText(const TTeds& ATeds)
{
    const TTedsHeader& header = ATeds.Header();
    QString text = QStringLiteral("%1/%2/%3/%4/%5/%6\n")
                       .arg(header.HeaderType())
                       .arg(header.ManufacturID())
                       .arg(header.ModelNumber())
                       .arg(static_cast<int>(static_cast<unsigned char>(header.VersionLetter())))
                       .arg(header.VersionNumber())
                       .arg(header.SerialNr());
    const TTemplateArray& chain = ATeds.TemplateArray();
    for (std::int32_t k = 0; k < chain.Count() && chain.GetItem(k)->Used(); ++k) {
        const TTemplate& item = *chain.GetItem(k);
        for (std::int32_t i = 0; i < item.RecordPos(); ++i)
            text += QString::fromLatin1(item.GetItem(i)->ID) + QLatin1Char('=') + item.GetItem(i)->ValueAsStr() +
                    QLatin1Char('\n');
    }
    return text + ATeds.GetUserData();
}

void CheckTedsImage(TFuzzInput& AInput)
{
    const QByteArray bytes = AInput.Bytes(KTedsImageMaxBytes);
    TTeds teds;
    const bool decoded = teds.DecodeData(bytes);
    for (const QChar c : teds.GetUserData())
        VELMORA_FUZZ_CHECK_MSG(c.unicode() >= 1 && c.unicode() <= 126, Visible(teds.GetUserData()));
    VELMORA_FUZZ_CHECK(teds.UserDataBitSize() == 7 * teds.GetUserData().size());

    TTeds amplifier;
    amplifier.KVProps_DecodeData(bytes);

    if (!decoded || !teds.TemplateArray().Found() || teds.Header().HeaderType() != KTedsHeaderIEEE)
        return;
    teds.WriteTData();
    const std::int32_t length = teds.DataBitPos();
    const QByteArray written = teds.BinDataToStr(1, length);
    TTeds again;
    VELMORA_FUZZ_CHECK_MSG(again.DecodeData(written), Visible(written));
    VELMORA_FUZZ_CHECK_MSG(TedsImageModelText(again) == TedsImageModelText(teds),
                           TedsImageModelText(teds) + QStringLiteral(" / ") + TedsImageModelText(again));
    again.WriteTData();
    VELMORA_FUZZ_CHECK(again.DataBitPos() == length);
    VELMORA_FUZZ_CHECK_MSG(again.BinDataToStr(1, length) == written, Visible(written));
}

} // namespace
} // namespace tedsimagefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace tedsimagefuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        CheckTedsImage(input);
    });
}
