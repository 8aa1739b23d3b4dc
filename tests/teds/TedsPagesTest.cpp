// Tests of the TEDS image cut into memory pages: the page geometry of the chip families, the basic
// header in the one-time-programmable register of a locked DS2430A, the page checksum and the two
// checksums of the older adapter line, the accepted checksum forms, blank memories and the room a
// chip offers.
#include "teds/Teds.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace velmora::teds;

namespace {

// A pattern without a period of 8, so that every byte of a page differs from its neighbours.
int PagesPatternBit(int ABit) { return (ABit * 7 + ABit / 5) % 3 == 0 ? 1 : 0; }

void PagesFillPattern(TTeds& ATeds, int ABits)
{
    for (int i = 1; i <= ABits; ++i)
        ATeds.SetDataBitArray(i, static_cast<std::uint8_t>(PagesPatternBit(i)));
}

// Bits AFirst..ALast of the pattern packed least significant bit first.
AnsiString PagesPatternBytes(int AFirst, int ALast)
{
    AnsiString bytes;
    for (int start = AFirst; start <= ALast; start += 8) {
        int byte = 0;
        for (int i = 0; i < 8; ++i)
            byte |= PagesPatternBit(start + i) << i;
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

int PagesByteSum(const AnsiString& ABytes)
{
    int sum = 0;
    for (char c : ABytes)
        sum += static_cast<std::uint8_t>(c);
    return sum;
}

AnsiString PagesByte(int AValue) { return AnsiString(1, static_cast<char>(AValue)); }

} // namespace

TEST(TedsPages, DS2431PagesFollowEachOtherWithoutGaps)
{
    TTeds teds;
    PagesFillPattern(teds, 1100);
    teds.TedsDevProps = GetTedsChipProps(0x2D);
    teds.UpdateTemplateDevProps();
    const TTedsProps& pages = teds.TemplateDevProps;
    EXPECT_EQ(pages.FamilyCode, 0x2D);
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(pages.PageData[page], PagesPatternBytes(1 + 248 * page, 248 * (page + 1)));
        ASSERT_EQ(pages.PageChkSum[page].size(), 1);
        EXPECT_EQ((PagesByteSum(pages.PageData[page]) + PagesByteSum(pages.PageChkSum[page])) % 256, 0);
    }
    EXPECT_EQ(pages.PageData[1], PagesPatternBytes(249, 496));
    EXPECT_TRUE(pages.PageData[4].isEmpty());
    EXPECT_EQ(teds.TotalBitsAvail(), 992);
    teds.TedsDevProps.IsKVIWithSensorData = true;
    EXPECT_EQ(teds.TotalBitsAvail(), 496);
}

TEST(TedsPages, LockedDS2430AHoldsTheHeaderInItsRegister)
{
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked);
        TTeds teds;
        PagesFillPattern(teds, 400);
        teds.TedsDevProps = GetTedsChipProps(0x14);
        teds.TedsDevProps.OTPLocked = locked;
        teds.UpdateTemplateDevProps();
        const TTedsProps& pages = teds.TemplateDevProps;
        const AnsiString& otp = pages.OTPData[0];
        if (locked) {
            EXPECT_EQ(otp, PagesPatternBytes(1, 64));
            EXPECT_EQ(pages.PageData[0], PagesPatternBytes(65, 312));
        } else {
            EXPECT_TRUE(otp.isEmpty());
            EXPECT_EQ(pages.PageData[0], PagesPatternBytes(1, 248));
        }
        // The register's 8 bytes count as data of page 0: 8 + 31 bytes, or 31 alone.
        EXPECT_EQ(otp.size() + pages.PageData[0].size(), locked ? 39 : 31);
        EXPECT_EQ((PagesByteSum(otp) + PagesByteSum(pages.PageData[0]) + PagesByteSum(pages.PageChkSum[0])) % 256, 0);
        EXPECT_EQ(teds.TotalBitsAvail(), 248);
    }
}

TEST(TedsPages, ChecksumsOfTheDataBytes)
{
    struct Case {
        const char* Name;
        AnsiString Data;
        int Sum;
        const char* SumHex;
        int Jwq;
        int Jwq2;
    };
    const Case cases[] = {
        {"12 34", AnsiString("\x12\x34"), 0xBA, "BA", 0x56, 0x47},
        {"sum 0x100", AnsiString("\x80\x80"), 0x00, "100", 0x11, 0x01},
        {"no bytes", AnsiString(), 0x00, "100", 0x10, 0x01},
        {"FF", AnsiString("\xFF"), 0x01, "01", 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const AnsiString hex = c.Data.toHex().toUpper();
        EXPECT_EQ(TTeds::CalcCheckSum(c.Data, false), PagesByte(c.Sum));
        EXPECT_EQ(TTeds::CalcCheckSum(hex, true), AnsiString(c.SumHex));
        EXPECT_EQ(TTeds::CalcJWQCheckSum(c.Data, false), PagesByte(c.Jwq));
        EXPECT_EQ(TTeds::CalcJWQCheckSum(hex, true), PagesByte(c.Jwq).toHex().toUpper());
        EXPECT_EQ(TTeds::CalcJWQCheckSum2(c.Data, false), PagesByte(c.Jwq2));
        EXPECT_EQ(TTeds::CalcJWQCheckSum2(hex, true), PagesByte(c.Jwq2).toHex().toUpper());
    }
    EXPECT_EQ(TTeds::CalcCheckSum("ba", true), AnsiString("46")); // lower-case digits read as well
    EXPECT_EQ(TTeds::CalcCheckSumAllowAll_FF(AnsiString(31, '\xFF'), false), PagesByte(0xFF));
    EXPECT_EQ(TTeds::CalcCheckSumAllowAll_FF("FFFF", true), AnsiString("FF"));
    EXPECT_EQ(TTeds::CalcCheckSumAllowAll_FF(AnsiString("\x12\x34"), false), PagesByte(0xBA));
}

TEST(TedsPages, CheckSumOkAcceptsTheKnownForms)
{
    struct Case {
        const char* Name;
        AnsiString Data;
        int ChkSum;
        int Type;
        bool Ok;
    };
    const AnsiString erased(31, '\xFF');
    const AnsiString data("\x12\x34");
    const Case cases[] = {
        {"erased page, FF", erased, 0xFF, 0, true},
        {"erased page, 00", erased, 0x00, 0, false},
        {"erased page, its sum", erased, 0x1F, 0, true},
        {"sum", data, 0xBA, 0, true},
        {"first older form, type 0", data, 0x56, 0, false},
        {"first older form, type 1", data, 0x56, 1, true},
        {"second older form, type 1", data, 0x47, 1, true},
        {"wrong, type 1", data, 0x48, 1, false},
        {"wrong, type 2", data, 0x48, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TTeds::CheckSumOk(c.Data, PagesByte(c.ChkSum), c.Type), c.Ok);
    }
}

TEST(TedsPages, AllFFNeedsBytes)
{
    EXPECT_FALSE(TTeds::IsAll_FF(AnsiString(), false));
    EXPECT_FALSE(TTeds::IsAll_FF(AnsiString(), true));
    EXPECT_TRUE(TTeds::IsAll_FF(AnsiString(3, '\xFF'), false));
    EXPECT_FALSE(TTeds::IsAll_FF(AnsiString("\xFF\xFE"), false));
    EXPECT_TRUE(TTeds::IsAll_FF("FFff", true));
    EXPECT_FALSE(TTeds::IsAll_FF("FFF0", true));
}

TEST(TedsPages, BlankPagesMakeAnEmptyTeds)
{
    struct Case {
        const char* Name;
        int Family;
        AnsiString Data;
        AnsiString ChkSum;
        bool Empty;
    };
    const Case cases[] = {
        {"zeros with FF checksums", 0x2D, AnsiString(31, '\0'), AnsiString(1, '\xFF'), true},
        {"erased", 0x2D, AnsiString(31, '\xFF'), AnsiString(1, '\xFF'), true},
        {"one data byte", 0x2D, AnsiString(30, '\0') + "\x12", AnsiString(1, '\xFF'), false},
        {"a checksum byte", 0x2D, AnsiString(31, '\0'), AnsiString(1, '\x01'), false},
        {"nothing read", 0x2D, AnsiString(), AnsiString(), false},
        {"serial number only", 0x01, AnsiString(31, '\0'), AnsiString(1, '\xFF'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTeds teds;
        teds.TedsDevProps = GetTedsChipProps(static_cast<std::int16_t>(c.Family));
        for (int page = 0; page < teds.TedsDevProps.Pages; ++page) {
            teds.TedsDevProps.PageData[page] = page == 0 ? c.Data : AnsiString(c.Data.size(), '\0');
            teds.TedsDevProps.PageChkSum[page] = page == 0 ? c.ChkSum : AnsiString(c.ChkSum.size(), '\xFF');
        }
        // The serial-number chip has no pages; what lies in its arrays is not looked at.
        teds.TedsDevProps.PageData[0] = c.Data;
        EXPECT_EQ(teds.IsEmptyTeds(), c.Empty);
    }
}

TEST(TedsPages, ChipFamiliesAndTheirRoom)
{
    struct Case {
        int Family;
        bool Allowed;
        int Bits;
    };
    const Case cases[] = {{0x01, true, 0},  {0x23, true, 3968}, {0x43, true, 19840}, {0x14, true, 248},
                          {0x2D, true, 992}, {0x1C, true, 3968}, {0x33, true, 992},   {0x09, true, 992},
                          {0x99, false, 0},  {-1, false, 0},     {0, false, 0}};
    const std::span<const TTedsChipRow> table = TedsChipTable();
    for (const Case c : cases) {
        SCOPED_TRACE(c.Family);
        EXPECT_EQ(TTeds::CheckFamCodeAllowed(c.Family), c.Allowed);
        TTeds teds;
        teds.TedsDevProps = GetTedsChipProps(static_cast<std::int16_t>(c.Family));
        EXPECT_EQ(teds.TotalBitsAvail(), c.Bits);
        const int index = teds.TedsDevListIdx();
        EXPECT_EQ(index == 0, !c.Allowed);
        EXPECT_EQ(table[static_cast<std::size_t>(index)].FamilyCode, c.Allowed ? c.Family : -1);
    }
}

TEST(TedsPages, BinDataToStrPacksWholeBytesUpToTheCursor)
{
    TTeds teds;
    // 0xA5 and four bits of 0x0C, least significant bit first; the cursor stands on bit 12.
    const int bits[] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 12; ++i)
        teds.SetDataBitArray(i + 1, static_cast<std::uint8_t>(bits[i]));
    EXPECT_EQ(teds.BinDataToStr(1, 8, true), AnsiString("A5"));
    EXPECT_EQ(teds.BinDataToStr(0, 0, true), AnsiString("A50C")); // a whole byte past the cursor
    EXPECT_EQ(teds.BinDataToStr(5, 8, false), PagesByte(0xCA));
    // Bits beyond the bit array read as 0.
    EXPECT_EQ(teds.BinDataToStr(teds.DataBitArray().Count() - 3, 8, true), AnsiString("00"));
}
