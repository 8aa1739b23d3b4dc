// Tests of the TEDS constants: the chip table look-up with its consistency checks, the 1-Wire
// CRCs against their published check values and a real ROM number, the SHA-1 MAC block against
// OpenSSL's SHA-1, and the enumeration lists with the access levels.
#include "teds/TedsConstUnit.h"

#include "core/runtime/Exception.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <vector>

using namespace velmora::teds;
using velmora::core::ERangeError;

// ---------------------------------------------------------------------------------------------
// Chips

TEST(TedsChips, LookupGivesTheFamilyRowWithAFreshReadState)
{
    // Code is separate from Family because an unknown family does not come back with the number
    // asked for but with -1.
    struct Case {
        std::int16_t Family;
        std::int16_t Code;
        const char* Name;
        int Pages;
        int PageBits;
        int ScratchpadBits;
        int WriteTOms;
        bool SerialOnly;
        bool ProgVoltage;
    };
    // The sizes are per page: a DS2431 has 4 * 256 = 1024 bits. A write time of 0 in the table
    // comes back as 20, the same time the "none" row reports, so a caller does not get a wait of 0
    // here.
    const Case cases[] = {
        {0x2D, 0x2D, "DS2431", 4, 256, 64, 15, false, false},
        {0x43, 0x43, "DS28EC20", 80, 256, 256, 20, false, false}, // 0 in the table
        {0x23, 0x23, "DS24B33", 16, 256, 256, 5, false, false},
        {0x09, 0x09, "DS2502", 4, 256, 8, 1, true, true},
        {0x01, 0x01, "DS2401", 0, 0, 0, 20, true, false},
        {0x77, -1, "none", 0, 0, 0, 20, false, false},
        {-1, -1, "none", 0, 0, 0, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTedsProps props = GetTedsChipProps(c.Family);
        EXPECT_EQ(props.FamilyCode, c.Code);
        EXPECT_EQ(props.Name, QString::fromLatin1(c.Name));
        EXPECT_EQ(props.Pages, c.Pages);
        EXPECT_EQ(props.Page_Bits, c.PageBits);
        EXPECT_EQ(props.Scratchpad_Bits, c.ScratchpadBits);
        EXPECT_EQ(props.WriteTOms, c.WriteTOms);
        EXPECT_EQ(props.IsSerialNrOnly, c.SerialOnly);
        EXPECT_EQ(props.NeedsProgVoltage, c.ProgVoltage);
        // -1 is the state before any reading, for known and unknown chips alike.
        EXPECT_EQ(props.ClampErrorStatus, -1);
    }
    const TTedsProps sha = GetTedsChipProps(0x33);
    EXPECT_EQ(sha.SHA, 1);
    EXPECT_EQ(sha.AlterniveNames, QStringLiteral("DS28E01-100"));
    EXPECT_EQ(GetTedsChipProps(0x1C).DIOs, 2);
    EXPECT_EQ(GetTedsChipProps(0x77).Descr, QStringLiteral("not assigned"));

    // Fills in what a reading would leave behind, up to page 79, the last one of the 80-page chip.
    // The look-up returns a copy, so none of this may reach the table.
    TTedsProps props = GetTedsChipProps(0x2D);
    props.SN = QStringLiteral("A200000001B81C2D");
    props.PageData[79] = "data";
    props.OTPData[1] = "otp";
    props.ClampErrorStatus = 3;
    props.OTPLocked = true;
    // The second look-up replaces the whole struct. If anything from the first chip remained, its
    // pages could be taken for those of the next chip.
    props = GetTedsChipProps(0x2D);
    EXPECT_TRUE(props.SN.isEmpty());
    for (const AnsiString& page : props.PageData)
        EXPECT_TRUE(page.isEmpty());
    EXPECT_TRUE(props.OTPData[1].isEmpty());
    EXPECT_EQ(props.ClampErrorStatus, -1);
    EXPECT_FALSE(props.OTPLocked);
}

TEST(TedsChips, TableChecksRunOneAtATimeOverAllRows)
{
    // The checks take any run of rows; here it is the built-in table without its first row.
    EXPECT_NO_THROW(CheckTedsChipTable(TedsChipTable().subspan(1)));
    // Returns the message of the first failed check, or an empty text when all rows pass, so each
    // case below can be compared in one line.
    const auto messageOf = [](std::vector<TTedsChipRow> ARows) {
        try {
            CheckTedsChipTable(ARows);
        } catch (const velmora::core::Exception& e) {
            return e.Message();
        }
        return QString();
    };
    // Each variant starts from a row that passes and breaks one limit only, so the message shows
    // which check fired. 80 pages pass and 81 do not; 264 bits are 33 bytes, where pages of 32
    // bytes pass.
    const TTedsChipRow good = TedsChipTable()[5];
    TTedsChipRow tooManyPages = good;
    tooManyPages.Pages = 81;
    TTedsChipRow wideOTP = good;
    wideOTP.OTP_Bits = 264;
    TTedsChipRow manyOTPPages = good;
    manyOTPPages.OTP_Pages = 3;
    TTedsChipRow widePage = good;
    widePage.Page_Bits = 264;
    // The OTP byte check covers every row before the page count check.
    EXPECT_EQ(messageOf({good, tooManyPages, wideOTP}), "Error: MaxBytes_PerPage defined wrong in TedsConstUnit.");
    // The first row is already wrong in its page size, yet the message is about the OTP pages of
    // the second: that check goes over all rows before the page size check begins.
    EXPECT_EQ(messageOf({widePage, manyOTPPages}), "Error: MaxOTP_Pages defined wrong in TedsConstUnit.");
    EXPECT_EQ(messageOf({good, tooManyPages}), "Error: MaxMEM_Pages defined wrong in TedsConstUnit.");
    // The page size shares its message with the OTP size, so the text alone does not tell which of
    // the two was too large.
    EXPECT_EQ(messageOf({widePage}), "Error: MaxBytes_PerPage defined wrong in TedsConstUnit.");
}

// ---------------------------------------------------------------------------------------------
// Checksums

TEST(TedsChecksums, OneWireCrcsMatchTheirCheckValues)
{
    // The array has ten elements with its terminating zero; the loops stop at nine because the
    // check values cover the digits only.
    const char check[] = "123456789";
    // Both registers start at 0 and are updated in place, one byte per call, so the bytes must be
    // fed in order.
    std::uint8_t crc8 = 0;
    std::uint16_t crc16 = 0;
    for (int i = 0; i < 9; ++i) {
        OneWireCrc8Update(crc8, static_cast<std::uint8_t>(check[i]));
        OneWireCrc16Update(crc16, static_cast<std::uint8_t>(check[i]));
    }
    EXPECT_EQ(crc8, 0xA1);
    EXPECT_EQ(crc16, 0xBB3D);
    // The cast is needed because ~ works on int: without it the high bits would be set and the
    // comparison would fail.
    EXPECT_EQ(static_cast<std::uint16_t>(~crc16), 0x44C2);

    // A 1-Wire ROM number: family 02, serial 1C B8 01 00 00 00, CRC A2.
    const std::uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    std::uint8_t romCrc = 0;
    for (int i = 0; i < 7; ++i)
        OneWireCrc8Update(romCrc, rom[i]);
    EXPECT_EQ(romCrc, 0xA2);
    // Feeding a CRC its own value brings the register to 0. A reader can therefore run all eight
    // ROM bytes through it and test for 0 instead of comparing the last byte.
    OneWireCrc8Update(romCrc, rom[7]);
    EXPECT_EQ(romCrc, 0);
}

namespace {

// The MAC block SHA-1 gives for a one-block message: OpenSSL's digest minus the initial values,
// words E to A, least significant byte first.
std::array<std::uint8_t, 20> TedsMacFromOpenSSLDigest(const std::uint8_t* AMessage, std::size_t ALength)
{
    // SHA-1 adds the initial values to the working words after each block, so subtracting them
    // restores the words of a single block. This holds only for messages up to 55 bytes; a longer
    // one does not fit into one block with its padding, and the digest then contains more than one
    // addition.
    std::uint8_t digest[20];
    unsigned int length = 0;
    // A non-fatal check, because gtest's fatal ones need a function that returns void.
    EXPECT_EQ(EVP_Digest(AMessage, ALength, digest, &length, EVP_sha1(), nullptr), 1);
    constexpr std::uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::array<std::uint8_t, 20> mac{};
    for (int word = 0; word < 5; ++word) {
        // Word 0 of the result takes E, which is in digest bytes 16 to 19; word 4 takes A from
        // bytes 0 to 3.
        const int source = 4 - word; // E first
        // The digest stores its words most significant byte first, the reverse of the order
        // written below.
        const std::uint32_t h = (std::uint32_t(digest[4 * source]) << 24) | (std::uint32_t(digest[4 * source + 1]) << 16) |
                                (std::uint32_t(digest[4 * source + 2]) << 8) | digest[4 * source + 3];
        // Unsigned subtraction wraps modulo 2^32, as the addition in SHA-1 does. For "abc", E is
        // 0x9CD0D89D - 0xC3D2E1F0 = 0xD8FDF6AD.
        const std::uint32_t value = h - initial[source];
        // Writes the low byte first, so 0xD8FDF6AD becomes AD F6 FD D8, the first four bytes
        // expected for "abc".
        for (int k = 0; k < 4; ++k)
            mac[4 * word + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    return mac;
}

} // namespace

TEST(TedsChecksums, Sha1BlockIsSha1WithoutTheFinalAdditionInChipOrder)
{
    // "abc" padded as SHA-1 pads a one-block message: 0x80, zeros, the length 24 in bits.
    std::array<std::uint8_t, 64> abc{};
    // The block function does no padding, so the test has to build the complete 64 bytes itself.
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    abc[3] = 0x80;
    // The length field takes the last eight bytes, most significant first, so 3 * 8 = 24 fits into
    // the very last one.
    abc[63] = 24;
    std::array<std::uint8_t, 20> mac{};
    TedsSha1Block(abc, mac);
    const std::array<std::uint8_t, 20> abcExpected = {0xad, 0xf6, 0xfd, 0xd8, 0xf6, 0x6d, 0x1e, 0x68, 0x73, 0x48,
                                                      0x83, 0x21, 0xe1, 0xd5, 0x38, 0x57, 0x35, 0x1b, 0x54, 0x42};
    EXPECT_EQ(mac, abcExpected);
    const std::uint8_t message[] = {'a', 'b', 'c'};
    // Confirms the fixed bytes by a second route: OpenSSL pads the three bytes itself, and the
    // helper takes the final addition back.
    EXPECT_EQ(mac, TedsMacFromOpenSSLDigest(message, 3));

    // All 64 bytes are data here. OpenSSL would add a second block for the padding, so the helper
    // cannot supply the expected value and fixed bytes are used.
    const std::array<std::uint8_t, 64> zeros{};
    TedsSha1Block(zeros, mac);
    const std::array<std::uint8_t, 20> zerosExpected = {0xa3, 0x58, 0x24, 0x46, 0xf2, 0xea, 0xd2, 0xae, 0x50, 0xf0,
                                                        0x5f, 0xd3, 0x64, 0xe1, 0x8a, 0x66, 0xe4, 0xe1, 0x6e, 0x2b};
    EXPECT_EQ(mac, zerosExpected);

    // The output may be larger than 20 bytes, and the bytes after the MAC stay untouched.
    std::array<std::uint8_t, 21> roomy{};
    EXPECT_NO_THROW(TedsSha1Block(zeros, roomy));
    EXPECT_EQ(roomy[20], 0);
    // One byte too few throws, on the input as well as on the output.
    EXPECT_THROW(TedsSha1Block(std::span<const std::uint8_t>(zeros).first(63), mac), ERangeError);
    EXPECT_THROW(TedsSha1Block(zeros, std::span<std::uint8_t>(mac).first(19)), ERangeError);
}

// ---------------------------------------------------------------------------------------------
// Enumeration lists

TEST(TedsEnumLists, AllListsAreBuiltInOrderWithTheirEntryCounts)
{
    // The order matters, since the lists are compared by position. -1 marks the one list whose
    // length is not checked here; its entries come from the adapter type table.
    const std::pair<const char*, int> expected[] = {
        {"CalTableEnum", 128},          {"AttachTransForEnum", 2},       {"ElValPrecStdEnum", 2},
        {"PreampWMicEnum", 3},          {"MicWithTedsEnum", 2},          {"MicSysBasicEnum", 2},
        {"ElValPrecOhmEnum", 4},        {"AttachTransEnum", 2},          {"RTDCurveEnum", 8},
        {"R0ResistEnum", 4},            {"ElValPrecMvEnum", 2},          {"UnitOfDispEnum", 5},
        {"ElValPrecMdEnum", 3},         {"LoopVsExtEnum", 2},            {"ElValPrecShEnum", 2},
        {"ElValPrecEnum", 4},           {"ExPowReqEnum", 2},             {"PhysicMeasurandEnum", 46},
        {"TransTypeEnum", 2},           {"ExtFunctEnum", 2},             {"TranFunctEnum", 2},
        {"TestGainEnum", 2},            {"DirectionEnum", 4},            {"SignEnum", 2},
        {"ElecSigTypeEnum", 10},        {"ACDCCouplingEnum", 2},         {"MapMethShortEnum", 4},
        {"MapMethEnum", 8},             {"ExciteTypeDCEnum", 2},         {"ExciteTypeEnum", 3},
        {"BridgeTypeEnum", 3},          {"TCTypeEnum", 9},               {"CJSourceEnum", 2},
        {"CalSetEnum", 2},              {"PolarizationEnum", 3},         {"MicTypeEnum", 4},
        {"MicSizeEnum", 4},             {"Resp_TypeEnum", 2},            {"YesNoEnum", 2},
        {"GageTypeEnum", 17},           {"KVMeasEnum", 9},               {"KVRangeEnum", 3},
        {"KVUserScaleEnum", 4},         {"KVInTypeEnum", 2},             {"KVLPFiltTypeEnum", 8},
        {"KVHPFiltTypeEnum", 8},        {"KVLPFiltOrderEnum", 16},       {"KVExcitationTypeEnum", 4},
        {"KVCurrentTypeEnum", 3},       {"KVBridgeWireEnum", 5},         {"KVBridgeTypeEnum", 5},
        {"KVStringTypeEnum", 4},        {"KVACDCCouplingEnum", 4},       {"KVBridgeType2Enum", 4},
        {"KVVoltInTypeEnum", 4},        {"KVCurrentType2Enum", 5},       {"KVBridgeShuntTypeEnum", 6},
        {"KVBridgeShuntMountEnum", 5},  {"KVPhysMeasEnum", 25},          {"KVStringType2Enum", 3},
        {"KVExtShuntDefEnum", 11},      {"KVPTInputTypeEnum", 5},        {"KVThermInputTypeEnum", 11},
        {"KVTempInputTypeEnum", 4},     {"KVBridgeACTypeEnum", 6},       {"KVAddBridgePropsEnum", 4},
        {"KVSignEnum", 3},              {"KVYesNoAdvEnum", 3},           {"KV_KVITypeEnum", -1},
        {"KVShuntResistanceEnum", 4},   {"KVChSampleRateTypeEnum", 3},   {"KVChGroupTypeEnum", 7},
        {"KVChDecimalsEnum", 18},       {"InterlockStatusEnum", 3},
    };
    const TTdlEnumLists& lists = TdlEnumLists();
    // Fatal, because the loop below indexes All() with the positions of the expected entries.
    ASSERT_EQ(lists.All().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(lists.All()[i]->MyName(), QString::fromLatin1(expected[i].first));
        if (expected[i].second >= 0) {
            EXPECT_EQ(lists.All()[i]->Count(), expected[i].second);
        }
    }
    // In this list the text equals the index, but not in each one: KVChDecimalsEnum has "16" at
    // index 17, so an index must not be used as the number it shows.
    EXPECT_EQ(lists.CalTableEnum[127], QStringLiteral("127"));
    EXPECT_EQ(lists.KVLPFiltOrderEnum[15], QStringLiteral("15"));
    EXPECT_EQ(lists.KVChDecimalsEnum[17], QStringLiteral("16"));
    // The literal is split because a hex escape takes all hex digits that follow; unsplit, "\xB1"
    // would swallow the "10".
    EXPECT_EQ(lists.ElValPrecEnum[1], QString::fromUtf8("Standard \xC2\xB1" "10V"));
    EXPECT_EQ(lists.KVHPFiltTypeEnum.Items(), lists.KVLPFiltTypeEnum.Items());
    EXPECT_EQ(lists.KV_KVITypeEnum[0], QStringLiteral("None"));
}

TEST(TedsEnumLists, AdapterTypeListTakesRowsWithANewTypeNumber)
{
    // Works on its own copy of the built-in table, so the changes to rows 0 and 1 stay within this
    // test.
    std::vector<TJWQType> table = BuiltInJWQTypes();
    table[0].JWQTypeNew = 9; // row 0 is never listed
    table[1].JWQTypeNew = 1; // the not-found row is, when it has a number
    // Only a type number above 0 puts a row on the list: 5 and 53 do, 0 and -1 do not.
    const std::pair<const char*, int> rows[] = {{"KVI-A", 5}, {"JWQ-OLD", 0}, {"JWQ-OLDER", -1}, {"KVI-B", 53}};
    for (const auto& [name, type] : rows) {
        TJWQType row;
        row.ModelName = name;
        row.JWQTypeNew = type;
        table.push_back(row);
    }
    // A separate set of lists is built from the changed table; the shared one from TdlEnumLists()
    // is not involved.
    const TTdlEnumLists lists(table);
    // The rows keep their table order behind "None". The index is the place in the list and not
    // the type number: "KVI-B" is entry 3, although its number is 53.
    EXPECT_EQ(lists.KV_KVITypeEnum.Items(), QStringList({"None", "JWQ-NOT-FOUND", "KVI-A", "KVI-B"}));
}

TEST(TedsEnumLists, AccessLevelNames)
{
    // Only 2 and 3 have names of their own. Every other level tested, 0 and 255 included, falls
    // back to "ID" and gives no error.
    const std::pair<int, const char*> cases[] = {{0, "ID"}, {1, "ID"}, {2, "CAL"}, {3, "USR"}, {4, "ID"}, {255, "ID"}};
    for (const auto& [level, name] : cases)
        EXPECT_EQ(AccessLevelToStr(static_cast<std::uint8_t>(level)), QString::fromLatin1(name)) << level;
}
