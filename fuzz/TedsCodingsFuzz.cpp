// Fuzz target teds_codings: what a TEDS memory and its text records hold. The first byte chooses:
// memory bytes decoded as Chr5, ASCII, Unicode, BitBin, Single and date fields (each re-encodes
// to the bits it was read from); the item-list and text helpers on a list and a pattern (a fixed
// item pattern finds nothing once removed, a number is only read where an item is found, the
// cleaned texts hold only their alphabet, scrambling comes back); and the typed header texts
// (a value the header takes reads back from the header's own text).
#include "FuzzSupport.h"

#include "core/runtime/Exception.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsUtilsUnit.h"

#include <cmath>

namespace tedscodingsfuzz {
namespace {

using namespace velmora::teds;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// ---------------------------------------------------------------------------------------------
// Memory bytes as record fields

void CheckTedsFields(TFuzzInput& AInput)
{
    const int width = AInput.Byte();
    AnsiString bits;
    for (const char byte : AInput.Rest())
        bits += ByteToBinStr(static_cast<std::uint8_t>(byte));
    const qsizetype m = std::min<qsizetype>(bits.size(), width);

    const AnsiString chr5 = Chr5BitsToStr(bits, width);
    VELMORA_FUZZ_CHECK(chr5.size() == m / 5);
    VELMORA_FUZZ_CHECK_MSG(StrToChr5Bits(chr5, static_cast<int>(5 * chr5.size())) == bits.left(5 * (m / 5)), Visible(chr5));
    const AnsiString ascii = Ascii7BitsToStr(bits, width);
    VELMORA_FUZZ_CHECK_MSG(StrToAscii7Bits(ascii, static_cast<int>(7 * ascii.size())) == bits.left(7 * (m / 7)), Visible(ascii));
    const QString unicode = UnicodeBitsToStr(bits, width);
    VELMORA_FUZZ_CHECK(StrToUnicodeBits(unicode, static_cast<int>(16 * unicode.size())) == bits.left(16 * (m / 16)));
    const AnsiString pairs = bits.left(m - m % 2);
    const AnsiString bitBin = BitsToBitBin(pairs);
    VELMORA_FUZZ_CHECK_MSG(BitBinToBits(bitBin, 0) == pairs, Visible(bitBin));

    // A single-precision field comes back bit for bit unless it holds a NaN.
    const AnsiString single = bits.left(32);
    const double value = SingleFromBits(single);
    if (single.size() == 32 && !std::isnan(value))
        VELMORA_FUZZ_CHECK_MSG(SingleToBits(value, 32) == single, QString::number(value, 'g', 17));
    if (IsAllOnes(single))
        VELMORA_FUZZ_CHECK(std::isnan(value));

    // A date field of up to 21 bits (within the year 9999) reads back from its text.
    const int dateWidth = static_cast<int>(std::min<qsizetype>(m, 21));
    const AnsiString date = bits.left(dateWidth);
    const AnsiString dateText = TedsDaysToDateStr(BinStrToInt(date));
    VELMORA_FUZZ_CHECK_MSG(DateStrToBits(dateText, dateWidth) == date, QString::fromLatin1(dateText));
}

// ---------------------------------------------------------------------------------------------
// Item lists and texts

bool TedsFuzzIsSingleItem(const AnsiString& APattern)
{
    return !APattern.isEmpty() && APattern.indexOf(';') == APattern.size() - 1;
}

void CheckTedsTexts(TFuzzInput& AInput)
{
    const AnsiString pattern = AInput.Piece(32);
    const AnsiString list = AInput.Rest();
    const bool fixed = pattern.indexOf("%%") <= 0;

    const bool has = HasListItem(list, pattern);
    const AnsiString removed = RemoveListItem(list, pattern);
    VELMORA_FUZZ_CHECK(removed.size() <= list.size());
    if (fixed && !has)
        VELMORA_FUZZ_CHECK_MSG(removed == list, Visible(list) + QStringLiteral(" / ") + Visible(pattern));
    if (fixed && TedsFuzzIsSingleItem(pattern))
        VELMORA_FUZZ_CHECK_MSG(!HasListItem(removed, pattern), Visible(removed) + QStringLiteral(" / ") + Visible(pattern));
    const double value = GetListItemValue(list, pattern);
    if (value != KTedsUndefinedValue)
        VELMORA_FUZZ_CHECK_MSG(has, Visible(list) + QStringLiteral(" / ") + Visible(pattern));

    const QString text = QString::fromUtf8(list);
    for (const char c : CleanChr5Text(text))
        VELMORA_FUZZ_CHECK(CharToChr5(c) < 32 && Chr5ToChar(CharToChr5(c)) == c);
    for (const char c : CleanBitBinText(text))
        VELMORA_FUZZ_CHECK(c == '0' || c == '1' || c == 'x' || c == ',');
    for (const char c : ToAnsiText(text))
        VELMORA_FUZZ_CHECK(static_cast<unsigned char>(c) < 128);
    VELMORA_FUZZ_CHECK(UnescapeHexText(text).size() <= text.size());
    VELMORA_FUZZ_CHECK(TedsTextClass(velmora::core::AnsiToUnicode(CleanChr5Text(text))) == 1);

    QString ascii = velmora::core::AnsiToUnicode(list.left(32767));
    for (QChar& c : ascii)
        c = QChar(static_cast<char16_t>(c.unicode() & 127));
    const QString scrambled = ScrambleText(ascii);
    VELMORA_FUZZ_CHECK(scrambled.size() == ascii.size());
    VELMORA_FUZZ_CHECK_MSG(UnscrambleText(scrambled) == ascii, Visible(ascii));
}

// ---------------------------------------------------------------------------------------------
// Header texts

void CheckTedsHeaderTexts(TFuzzInput& AInput)
{
    TTedsHeader header;
    header.Clear(false);
    header.SetHeaderType(AInput.Byte() % 2);
    const QString text = QString::fromUtf8(AInput.Rest());

    if (header.IsValidModelName(text, true)) {
        TTedsHeader back;
        back.SetHeaderType(header.HeaderType());
        VELMORA_FUZZ_CHECK_MSG(back.IsValidModelName(header.ModelText(), true) && back.ModelText() == header.ModelText(),
                               Visible(text) + QStringLiteral(" -> ") + header.ModelText());
    }
    if (header.IsValidManufacturerName(text, true)) {
        const std::int32_t id = header.ManufacturID();
        const QString name = header.ManufacturerName();
        header.SetManufacturID(-5);
        header.SetManufacturerName(name);
        VELMORA_FUZZ_CHECK_MSG(header.ManufacturID() == id, Visible(text) + QStringLiteral(" -> ") + name);
    }
    try {
        header.InitKVPropsByTedsSN(text);
        VELMORA_FUZZ_CHECK(header.ModelNumber() >= 0 && header.ModelNumber() <= 255);
    } catch (const velmora::core::EConvertError&) {
        VELMORA_FUZZ_CHECK(text.size() >= 16);
    }
}

} // namespace
} // namespace tedscodingsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace tedscodingsfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        switch (input.Byte() % 3) {
        case 0: CheckTedsFields(input); break;
        case 1: CheckTedsTexts(input); break;
        default: CheckTedsHeaderTexts(input); break;
        }
    });
}
