// The TEDS image cut into the pages of its 1-Wire memory chip: every page a checksum byte and the
// next stretch of image bits, the basic header in the one-time-programmable register of a locked
// DS2430A, the page checksum with the two forms of the older adapter line, blank memories and the
// room a chip offers.
#include "teds/Teds.h"

#include <algorithm>

namespace velmora::teds {

namespace {

std::int32_t TedsPagesHexDigit(char AChar)
{
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    return 0;
}

// The bytes of a data text: one a character, or in hexadecimal mode one a pair of digits (with
// ASwapPair the second digit is the high nibble). A single digit at the end is a byte of its own.
std::vector<std::uint8_t> TedsPagesBytes(const AnsiString& AData, bool AHex, bool ASwapPair = false)
{
    std::vector<std::uint8_t> bytes;
    if (!AHex) {
        for (const char c : AData)
            bytes.push_back(static_cast<std::uint8_t>(c));
        return bytes;
    }
    for (qsizetype i = 0; i < AData.size(); i += 2) {
        const std::int32_t first = TedsPagesHexDigit(AData[i]);
        if (i + 1 >= AData.size()) {
            bytes.push_back(static_cast<std::uint8_t>(first));
            break;
        }
        const std::int32_t second = TedsPagesHexDigit(AData[i + 1]);
        bytes.push_back(static_cast<std::uint8_t>(ASwapPair ? second * 16 + first : first * 16 + second));
    }
    return bytes;
}

std::uint8_t TedsPagesSwapNibbles(std::uint32_t AByte)
{
    return static_cast<std::uint8_t>(((AByte & 0x0F) << 4) | ((AByte >> 4) & 0x0F));
}

AnsiString TedsPagesResult(std::uint32_t AValue, bool AHex)
{
    if (AHex)
        return core::IntToHex(AValue, 2).toUpper().toLatin1();
    return AnsiString(1, static_cast<char>(AValue & 0xFF));
}

} // namespace

void TTeds::UpdateTemplateDevProps()
{
    if (TedsDevProps.FamilyCode >= 0)
        CopyTedsDevProps(TedsDevProps, TemplateDevProps);
    TTedsProps& props = TemplateDevProps;
    const bool headerInOTP = props.OTP_Type == 1 && props.OTPLocked;
    if (props.OTP_Type == 1)
        props.OTPData[0] = headerInOTP ? BinDataToStr(1, 64) : AnsiString();
    const std::int32_t dataBits = props.Page_Bits - 8;
    std::int32_t start = 1;
    const std::int32_t pages = std::min(props.Pages, MaxMEM_Pages);
    for (std::int32_t i = 0; i < pages; ++i) {
        AnsiString data;
        AnsiString checksum;
        if (i == 0 && headerInOTP) {
            data = BinDataToStr(start + 64, dataBits);
            checksum = CalcCheckSum(props.OTPData[0] + data, false);
        } else {
            data = BinDataToStr(start, dataBits);
            checksum = CalcCheckSum(data, false);
        }
        props.PageData[static_cast<std::size_t>(i)] = data;
        props.PageChkSum[static_cast<std::size_t>(i)] = checksum;
        start += dataBits;
    }
}

AnsiString TTeds::BinDataToStr(std::int32_t AStartBit, std::int32_t AReadLen, bool AHex) const
{
    const TDataBitArray& bits = *FDataBitArray;
    std::int64_t start = std::max<std::int32_t>(AStartBit, 1);
    const std::int64_t end = AReadLen > 0 ? start + AReadLen : bits.DataPos();
    AnsiString result;
    for (; start < end; start += 8) {
        std::uint32_t byte = 0;
        for (int i = 0; i < 8; ++i) {
            const std::int64_t pos = start + i;
            if (pos <= bits.Count() && bits.GetItem(static_cast<std::int32_t>(pos)) != 0)
                byte |= 1u << i;
        }
        if (AHex)
            result += core::IntToHex(byte, 2).toUpper().toLatin1();
        else
            result += static_cast<char>(byte);
    }
    return result;
}

AnsiString TTeds::CalcCheckSum(const AnsiString& ATedsDataStr, bool AHexStr)
{
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : TedsPagesBytes(ATedsDataStr, AHexStr))
        sum += byte;
    const std::uint32_t value = 256 - sum % 256;
    return TedsPagesResult(value, AHexStr);
}

AnsiString TTeds::CalcCheckSumAllowAll_FF(const AnsiString& ATedsDataStr, bool AHexStr)
{
    if (IsAll_FF(ATedsDataStr, AHexStr))
        return TedsPagesResult(0xFF, AHexStr);
    return CalcCheckSum(ATedsDataStr, AHexStr);
}

AnsiString TTeds::CalcJWQCheckSum(const AnsiString& ATedsDataStr, bool AHexStr)
{
    std::uint32_t sum = 0;
    if (AHexStr) {
        // The digits of each pair read in exchanged order are the byte with its nibbles exchanged.
        for (const std::uint8_t byte : TedsPagesBytes(ATedsDataStr, true, true))
            sum += byte;
    } else {
        for (const std::uint8_t byte : TedsPagesBytes(ATedsDataStr, false))
            sum += TedsPagesSwapNibbles(byte);
    }
    return TedsPagesResult(TedsPagesSwapNibbles((sum + 1) % 256), AHexStr);
}

AnsiString TTeds::CalcJWQCheckSum2(const AnsiString& ATedsDataStr, bool AHexStr)
{
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : TedsPagesBytes(ATedsDataStr, AHexStr))
        sum += byte;
    return TedsPagesResult((sum + 1) % 256, AHexStr);
}

bool TTeds::CheckSumOk(const AnsiString& ATedsDataStr, const AnsiString& AChkSumStr, std::int32_t ACheckType)
{
    if (ACheckType == 2)
        return true;
    if (CalcCheckSum(ATedsDataStr, false) == AChkSumStr)
        return true;
    if (IsAll_FF(ATedsDataStr, false) && AChkSumStr == AnsiString(1, '\xFF'))
        return true;
    if (ACheckType == 1)
        return CalcJWQCheckSum(ATedsDataStr, false) == AChkSumStr || CalcJWQCheckSum2(ATedsDataStr, false) == AChkSumStr;
    return false;
}

bool TTeds::IsAll_FF(const AnsiString& ATedsDataStr, bool AHexStr)
{
    if (ATedsDataStr.isEmpty())
        return false;
    const std::vector<std::uint8_t> bytes = TedsPagesBytes(ATedsDataStr, AHexStr);
    if (AHexStr && ATedsDataStr.size() % 2 != 0)
        return false; // a lone digit is no 0xFF byte
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t AByte) { return AByte == 0xFF; });
}

bool TTeds::CheckFamCodeAllowed(std::int32_t AFamCode)
{
    if (AFamCode < INT16_MIN || AFamCode > INT16_MAX)
        return false;
    return GetTedsChipProps(static_cast<std::int16_t>(AFamCode)).FamilyCode > 0;
}

bool TTeds::IsEmptyTeds() const
{
    bool anyByte = false;
    const std::int32_t pages = std::min(TedsDevProps.Pages, MaxMEM_Pages);
    for (std::int32_t i = 0; i < pages; ++i) {
        for (const AnsiString* text : {&TedsDevProps.PageData[static_cast<std::size_t>(i)],
                                       &TedsDevProps.PageChkSum[static_cast<std::size_t>(i)]}) {
            for (const char c : *text) {
                const auto byte = static_cast<std::uint8_t>(c);
                if (byte != 0x00 && byte != 0xFF)
                    return false;
                anyByte = true;
            }
        }
    }
    return anyByte;
}

std::int32_t TTeds::TotalBitsAvail() const
{
    const std::int32_t pages = TedsDevProps.IsKVIWithSensorData ? TedsDevProps.Pages - 2 : TedsDevProps.Pages;
    if (pages <= 0 || TedsDevProps.Page_Bits <= 8)
        return 0; // a chip without pages, or an adapter memory too small for sensor data
    return (TedsDevProps.Page_Bits - 8) * pages;
}

std::int32_t TTeds::TedsDevListIdx() const
{
    const std::span<const TTedsChipRow> table = TedsChipTable();
    for (std::size_t i = 1; i < table.size(); ++i)
        if (table[i].FamilyCode == TedsDevProps.FamilyCode)
            return static_cast<std::int32_t>(i);
    return 0;
}

} // namespace velmora::teds
