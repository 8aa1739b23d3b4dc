// The bit array of a TEDS image.
#include "teds/DataBitArray.h"

#include "core/runtime/RangeCheck.h"

#include <algorithm>
#include <limits>

namespace velmora::teds {

// Holds bits as bytes in a vector that starts with 20480 zeros and grows on writes. Positions
// count from 1, so position p lies at element p - 1. SetItem and ReadBits share the cursor: a
// write leaves it on the bit just written, a read moves it past the last bit taken, and Clear
// returns it to 1.
TDataBitArray::TDataBitArray() : FDataArray(static_cast<std::size_t>(KInitialBits), 0) {}

void TDataBitArray::Clear(bool AResetVal)
{
    FDataPos = 1;
    std::fill(FDataArray.begin(), FDataArray.end(), static_cast<std::uint8_t>(AResetVal ? 1 : 0));
}

std::uint8_t TDataBitArray::GetItem(std::int32_t AIndex) const
{
    if (AIndex < 1 || AIndex > Count())
        core::RangeError();
    return FDataArray[static_cast<std::size_t>(AIndex - 1)];
}

void TDataBitArray::SetItem(std::int32_t AIndex, std::uint8_t AValue)
{
    if (AIndex < 1)
        core::RangeError();
    SetCount(AIndex);
    FDataArray[static_cast<std::size_t>(AIndex - 1)] = AValue != 0 ? 1 : 0;
    FDataPos = AIndex;
}

void TDataBitArray::SetCount(std::int32_t AValue)
{
    const std::int32_t count = Count();
    if (AValue <= count)
        return;
    const std::int64_t grown = static_cast<std::int64_t>(count) + KGrowBits;
    // From 20480 bits, a request for 20481 gives 21504, while 30000 gives exactly 30000.
    const std::int64_t size = AValue <= grown ? grown : AValue;
    FDataArray.resize(static_cast<std::size_t>(size), 0);
}

AnsiString TDataBitArray::ReadBits(std::int32_t ACount)
{
    if (ACount < 0)
        core::RangeError();
    const std::int64_t last = static_cast<std::int64_t>(FDataPos) + ACount - 1;
    // A request for 0 bits skips this test and returns an empty text with the cursor unmoved.
    if (ACount > 0 && (FDataPos < 1 || last > Count()))
        core::RangeError();
    if (last + 1 > std::numeric_limits<std::int32_t>::max())
        throw core::EIntOverflow();
    AnsiString bits(ACount, '0');
    for (std::int32_t i = 0; i < ACount; ++i) {
        if (FDataArray[static_cast<std::size_t>(FDataPos - 1 + i)] != 0)
            bits[i] = '1';
    }
    FDataPos += ACount;
    return bits;
}

} // namespace velmora::teds
