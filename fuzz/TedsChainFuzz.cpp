// Fuzz target teds_chain: the template chain of a TEDS memory. The first byte chooses the basic
// header's layout (bit 0: IEEE) and manufacturer (bits 1-2: 106, 23, 31, 1109); the other bytes
// are the memory behind the 64 header bits, each byte least significant bit first. The chain is
// read; a read past the bit array is the documented range error. What was read is written back
// (each built record's bits in order) and read again: the same templates, record IDs and values,
// and the same bits once more.
#include "FuzzSupport.h"

#include "core/runtime/Exception.h"
#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsUtilsUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <cmath>

namespace tedschainfuzz {
namespace {

using namespace velmora::teds;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

constexpr std::int32_t KTedsChainFirstBit = 65;
// The largest memory is 80 pages of 32 bytes; a longer input adds nothing.
constexpr std::int32_t KTedsChainMaxBytes = 2560;

struct TTedsChainImage {
    TDataBitArray Bits;
    TTedsHeader Header;
    TTemplateArray Chain{&Bits, &Header, TTedsProps()};
};

// Reads the chain; false when the image ran past the bit array.
bool TedsChainRead(TTedsChainImage& AImage, std::uint8_t AHeaderType, std::int32_t AManufacturer,
                   const AnsiString& ABits)
{
    AImage.Header.SetHeaderType(AHeaderType);
    AImage.Header.SetManufacturID(AManufacturer);
    for (qsizetype i = 0; i < ABits.size(); ++i)
        AImage.Bits.SetItem(KTedsChainFirstBit + static_cast<std::int32_t>(i), ABits[i] == '1' ? 1 : 0);
    AImage.Bits.SetDataSize(KTedsChainFirstBit - 1 + static_cast<std::int32_t>(ABits.size()));
    AImage.Bits.SetDataPos(KTedsChainFirstBit);
    try {
        AImage.Chain.UpdateFromBitArray();
    } catch (const velmora::core::ERangeError&) {
        return false;
    }
    return true;
}

// The bits of every built record of the used templates, in chain order.
AnsiString TedsChainWrite(const TTemplateArray& AChain, int& AUsed)
{
    AnsiString bits;
    AUsed = 0;
    for (std::int32_t k = 0; k < AChain.Count() && AChain.GetItem(k)->Used(); ++k) {
        ++AUsed;
        const TTemplate& item = *AChain.GetItem(k);
        for (std::int32_t i = 0; i < item.RecordPos(); ++i) {
            const TRecordEntry& entry = *item.GetItem(i);
            bits += entry.CalcBitsFromValue().left(entry.BitSize());
        }
    }
    return bits;
}

bool TedsChainSameValue(const TRecordValue& A, const TRecordValue& B)
{
    if (RecordValueIsReal(A) && RecordValueIsReal(B) && std::isnan(std::get<double>(A)))
        return std::isnan(std::get<double>(B));
    return A == B;
}

void CheckTedsChain(TFuzzInput& AInput)
{
    const std::uint8_t choice = AInput.Byte();
    const std::uint8_t headerType = choice & 1;
    static constexpr std::int32_t manufacturers[] = {106, 23, 31, 1109};
    const std::int32_t manufacturer = manufacturers[(choice >> 1) & 3];
    AnsiString bits;
    for (const char byte : AInput.Bytes(KTedsChainMaxBytes))
        bits += ByteToBinStr(static_cast<std::uint8_t>(byte));

    TTedsChainImage first;
    if (!TedsChainRead(first, headerType, manufacturer, bits))
        return;
    int used = 0;
    const AnsiString written = TedsChainWrite(first.Chain, used);
    if (used == 0)
        return;

    TTedsChainImage second;
    // The written templates are followed by an end selector with its user-data bit clear.
    VELMORA_FUZZ_CHECK_MSG(TedsChainRead(second, headerType, manufacturer, written + "110"), Visible(written));
    int usedAgain = 0;
    const AnsiString again = TedsChainWrite(second.Chain, usedAgain);
    VELMORA_FUZZ_CHECK_MSG(usedAgain == used, QStringLiteral("%1 templates, then %2").arg(used).arg(usedAgain));
    for (int k = 0; k < used; ++k) {
        const TTemplate& a = *first.Chain.GetItem(k);
        const TTemplate& b = *second.Chain.GetItem(k);
        VELMORA_FUZZ_CHECK(a.RecordPos() == b.RecordPos());
        for (std::int32_t i = 0; i < a.RecordPos(); ++i) {
            const TRecordEntry& x = *a.GetItem(i);
            const TRecordEntry& y = *b.GetItem(i);
            VELMORA_FUZZ_CHECK_MSG(x.ID == y.ID, Visible(x.ID) + QStringLiteral(" / ") + Visible(y.ID));
            VELMORA_FUZZ_CHECK_MSG(TedsChainSameValue(x.Value, y.Value),
                                   Visible(x.ID) + QStringLiteral(": ") + x.ValueAsStr() + QStringLiteral(" / ")
                                       + y.ValueAsStr());
        }
    }
    VELMORA_FUZZ_CHECK_MSG(again == written, Visible(written) + QStringLiteral(" / ") + Visible(again));
}

} // namespace
} // namespace tedschainfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace tedschainfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        CheckTedsChain(input);
    });
}
