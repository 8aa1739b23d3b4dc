// The bits of a TEDS image, one byte (0 or 1) per bit, numbered from 1, with the cursor the
// template reader advances and the size of the loaded image. Shared by the templates of one
// chain; used on that chain's thread.
#pragma once

#include "core/runtime/SysUtils.h"

#include <cstdint>
#include <vector>

namespace velmora::teds {

using core::AnsiString;

class TDataBitArray {
public:
    static constexpr std::int32_t KInitialBits = 20480;
    static constexpr std::int32_t KGrowBits = 1024;

    // Capacity 20480 bits, all 0; cursor 1; DataSize 0.
    TDataBitArray();

    // Cursor 1; every bit of the capacity 1 (AResetVal) or 0; DataSize stays.
    void Clear(bool AResetVal);

    // Bit AIndex (1..Count); ERangeError for any other index.
    std::uint8_t GetItem(std::int32_t AIndex) const;
    // Grows the capacity to cover AIndex (by 1024 bits when that suffices, else to AIndex), stores
    // the bit (any value other than 0 as 1) and sets the cursor to AIndex. ERangeError below 1.
    void SetItem(std::int32_t AIndex, std::uint8_t AValue);
    std::uint8_t Items(std::int32_t AIndex) const { return GetItem(AIndex); }

    // The capacity in bits.
    std::int32_t Count() const { return static_cast<std::int32_t>(FDataArray.size()); }
    // Nothing below the capacity; short by at most 1024: grows by 1024; else to AValue. New bits 0.
    void SetCount(std::int32_t AValue);

    std::int32_t DataPos() const { return FDataPos; }
    void SetDataPos(std::int32_t AValue) { FDataPos = AValue; }
    std::int32_t DataSize() const { return FDataSize; }
    void SetDataSize(std::int32_t AValue) { FDataSize = AValue; }

    // ACount bits from the cursor as a bit string (first character the bit at the cursor); the
    // cursor advances by ACount. ERangeError when a bit lies beyond the capacity (the cursor then
    // stays) or the cursor arithmetic overflows.
    AnsiString ReadBits(std::int32_t ACount);

private:
    std::vector<std::uint8_t> FDataArray;
    std::int32_t FDataSize = 0;
    std::int32_t FDataPos = 1;
};

} // namespace velmora::teds
