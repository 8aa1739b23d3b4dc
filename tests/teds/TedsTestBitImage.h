// A small bit writer for TEDS images in tests, independent of the record codings: fields are put
// least significant bit first, one after the other, from bit 65 (behind the basic TEDS) on.
#pragma once

#include "teds/DataBitArray.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::teds::tedstest {

class TTestBitImage {
public:
    // Bits beyond the 64th are 0.
    TTestBitImage& Put(std::uint64_t AValue, int ABits)
    {
        for (int i = 0; i < ABits; ++i)
            FBits.push_back(i < 64 ? static_cast<std::uint8_t>((AValue >> i) & 1u) : 0);
        return *this;
    }
    // Blank 0, A..Z 1..26, five bits a character, filled with blanks up to AChars.
    TTestBitImage& Chr5(const std::string& AText, int AChars)
    {
        for (int i = 0; i < AChars; ++i)
            Put(i < static_cast<int>(AText.size()) && AText[i] != ' ' ? AText[i] - 'A' + 1 : 0, 5);
        return *this;
    }
    // Seven bits a character, filled with blanks up to AChars.
    TTestBitImage& Ascii(const std::string& AText, int AChars)
    {
        for (int i = 0; i < AChars; ++i)
            Put(i < static_cast<int>(AText.size()) ? static_cast<unsigned char>(AText[i]) : ' ', 7);
        return *this;
    }
    // A count of ACountBits, then seven bits a character.
    TTestBitImage& String7(const std::string& AText, int ACountBits)
    {
        Put(AText.size(), ACountBits);
        return Ascii(AText, static_cast<int>(AText.size()));
    }
    TTestBitImage& Single(float AValue) { return Put(std::bit_cast<std::uint32_t>(AValue), 32); }

    // Eight bits a byte, the first the least significant; the last byte filled with 0 bits.
    AnsiString PackBytes() const
    {
        AnsiString bytes((FBits.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < FBits.size(); ++i)
            if (FBits[i] != 0)
                bytes[static_cast<qsizetype>(i / 8)] = static_cast<char>(bytes[static_cast<qsizetype>(i / 8)] | (1 << (i % 8)));
        return bytes;
    }
    TTestBitImage& Append(const TTestBitImage& AOther)
    {
        FBits.insert(FBits.end(), AOther.FBits.begin(), AOther.FBits.end());
        return *this;
    }

    int Size() const { return static_cast<int>(FBits.size()); }
    const std::vector<std::uint8_t>& Bits() const { return FBits; }

    // Writes the bits from AStart on and sets the cursor to AStart.
    void WriteTo(TDataBitArray& AArray, int AStart = 65) const
    {
        for (std::size_t i = 0; i < FBits.size(); ++i)
            AArray.SetItem(AStart + static_cast<int>(i), FBits[i]);
        AArray.SetDataPos(AStart);
    }

private:
    std::vector<std::uint8_t> FBits;
};

} // namespace velmora::teds::tedstest
