// The amplifier status image: every field lands at its stored offset with its stored size,
// little-endian, arrays first index outermost, and reads back; and the connector-type names.
#include "devices/KVAmplTypes.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

using namespace velmora::devices;

namespace {

template <class T>
void Fill(T& AValue)
{
    if constexpr (std::is_same_v<T, float>)
        AValue = 1.1f; // bytes cd cc 8c 3f: none of them zero
    else if constexpr (std::is_integral_v<T>)
        AValue = static_cast<T>(~std::make_unsigned_t<T>(0));
    else
        for (auto& element : AValue)
            Fill(element);
}

struct TFieldCase {
    const char* Name;
    std::size_t Offset;
    std::size_t Size;
    std::function<void(TKVAmplStatusStruc&)> Set;
};

#define FIELD(name, offset, size) TFieldCase{#name, offset, size, [](TKVAmplStatusStruc& S) { Fill(S.name); }}

// Offsets and sizes of the record's stream form.
const std::vector<TFieldCase>& FieldTable()
{
    static const std::vector<TFieldCase> table = {
        FIELD(SerialNumber1, 0, 4), FIELD(SerialNumber2, 4, 4), FIELD(HWVersion, 8, 4), FIELD(FWVersion, 12, 4),
        FIELD(ModuleType, 16, 1), FIELD(BaseMode, 17, 1), FIELD(IEPECurrent, 18, 1), FIELD(InputCoupling, 19, 1),
        FIELD(Key, 20, 4), FIELD(Version, 24, 1), FIELD(CalDay, 25, 1), FIELD(CalMonth, 26, 1), FIELD(CalYear, 27, 2),
        FIELD(CalManufacturerID, 29, 1), FIELD(CalDateOffset, 30, 2), FIELD(SlowFactor, 32, 8),
        FIELD(FastFactor, 40, 8), FIELD(SlowOffset, 48, 8), FIELD(FastOffset, 56, 8), FIELD(RFactor, 64, 48),
        FIELD(ROffset, 112, 48), FIELD(RSRDif, 160, 8), FIELD(RangVer, 168, 1), FIELD(Gain, 169, 2),
        FIELD(NoOfRanges, 171, 1), FIELD(Ranges, 172, 60), FIELD(DACRangVer, 232, 1), FIELD(DACGain, 233, 2),
        FIELD(DACNoOfRanges, 235, 1), FIELD(DACRanges, 236, 10), FIELD(NrFilters, 246, 1),
        FIELD(FilterRanges, 247, 16), FIELD(FilterIndex, 263, 1), FIELD(BridgeCompl, 264, 1),
        FIELD(BridgeShunt, 265, 1), FIELD(BridgeShort, 266, 1), FIELD(BridgeLeg, 267, 1),
        FIELD(STG_Ext_Version, 268, 1), FIELD(STG_Ext_V_Range, 269, 1), FIELD(STG_Ext_A_Range, 270, 1),
        FIELD(STG_Voltage, 271, 2), FIELD(STG_Current, 273, 2), FIELD(STG_Volt_Range, 275, 1),
        FIELD(STG_Curr_Mode, 276, 1), FIELD(InputSingle, 277, 1), FIELD(NrHPFilters, 278, 1),
        FIELD(HPFilterRanges, 279, 32), FIELD(DACSlowFactor, 311, 8), FIELD(DACFastFactor, 319, 8),
        FIELD(DACSlowOffset, 327, 8), FIELD(DACFastOffset, 335, 8), FIELD(ExcVFactor, 343, 8),
        FIELD(ExcVOffset, 351, 8), FIELD(ExcmAFactor, 359, 16), FIELD(ExcmAOffset, 375, 16),
        FIELD(ExcIEPEmAFactor, 391, 16), FIELD(ExcIEPEmAOffset, 407, 16), FIELD(AOFilter, 423, 1),
        FIELD(NoOfIntShunts, 424, 1), FIELD(IntShunts, 425, 12), FIELD(NoOfVirtualRanges, 437, 1),
        FIELD(VirtualRanges, 438, 8), FIELD(VirtualRangesProps, 446, 2), FIELD(NoOfAOs, 448, 1),
        FIELD(ExDACSlowFactor, 449, 32), FIELD(ExDACFastFactor, 481, 32), FIELD(ExDACSlowOffset, 513, 32),
        FIELD(ExDACFastOffset, 545, 32), FIELD(DOLevelInvert, 577, 1), FIELD(UpdateCnt, 578, 1),
        FIELD(DIConfig, 579, 1), FIELD(ExcUnipolarVoltRange, 580, 2), FIELD(ExcBipolarVoltRange, 582, 2),
        FIELD(ExcPowerSupply, 584, 1), FIELD(ExcPowerSupplyV, 585, 2), FIELD(ExcBiFactor, 587, 8),
        FIELD(ExcBiVOffset, 595, 8), FIELD(ExcUnFactor, 603, 8), FIELD(ExcUnVOffset, 611, 8),
        FIELD(CHGInjection, 619, 1), FIELD(CustomRangVer, 620, 1), FIELD(CustomGain, 621, 2),
        FIELD(CustomNoOfRanges, 623, 1), FIELD(CustomRanges, 624, 60), FIELD(CustomRange, 684, 1),
        FIELD(CHGNrHPFilters, 685, 1), FIELD(CHGHPFilterRanges, 686, 32), FIELD(CHGHPFilterIndex, 718, 1),
        FIELD(BRCurrentFactor, 719, 4), FIELD(BRCurrentOffset, 723, 4), FIELD(BRVolFactor, 727, 4),
        FIELD(BRVolOffset, 731, 4), FIELD(NoOfCustHPFilters, 735, 1), FIELD(CustHPFilters, 736, 8),
        FIELD(BRDACOffset, 744, 2), FIELD(BRDACOffsetFactor, 746, 8), FIELD(SelfCheck, 754, 1),
        FIELD(AlarmStatus, 755, 1), FIELD(DACMode, 756, 1), FIELD(NoOfBrOhms, 757, 1), FIELD(BROhms, 758, 4),
        FIELD(ExtCalRef, 762, 1), FIELD(Disabled, 763, 1), FIELD(CalStructVersion, 764, 1),
    };
    return table;
}

#undef FIELD

} // namespace

TEST(KVAmplStatusStruc, EveryFieldOccupiesExactlyItsStoredBytes)
{
    std::size_t covered = 0;
    for (const TFieldCase& field : FieldTable()) {
        SCOPED_TRACE(field.Name);
        TKVAmplStatusStruc record;
        field.Set(record);
        const QByteArray image = record.ToBytes();
        ASSERT_EQ(image.size(), 765);
        for (qsizetype i = 0; i < image.size(); ++i) {
            const bool inside = std::size_t(i) >= field.Offset && std::size_t(i) < field.Offset + field.Size;
            if (inside != (image[i] != 0)) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
        TKVAmplStatusStruc back;
        ASSERT_TRUE(TKVAmplStatusStruc::FromBytes(image, back));
        EXPECT_EQ(back.ToBytes(), image);
        covered += field.Size;
    }
    EXPECT_EQ(covered, 765u) << "the table covers the whole image";
}

TEST(KVAmplStatusStruc, ValuesAreLittleEndianAndArraysFirstIndexOutermost)
{
    TKVAmplStatusStruc record;
    record.SerialNumber1 = 0x01020304;
    record.Key = -2;
    record.CalYear = 2024;
    record.RFactor[1][2] = 1.0f;
    record.ExcmAFactor[1][0] = -2.0f;
    record.BROhms = {-1, 350};
    record.CalStructVersion = 7;
    const QByteArray image = record.ToBytes();
    EXPECT_EQ(image.mid(0, 4), QByteArray::fromHex("04030201"));
    EXPECT_EQ(image.mid(20, 4), QByteArray::fromHex("feffffff"));
    EXPECT_EQ(image.mid(27, 2), QByteArray::fromHex("e807"));
    EXPECT_EQ(image.mid(64 + (1 * 3 + 2) * 4, 4), QByteArray::fromHex("0000803f"));
    EXPECT_EQ(image.mid(359 + 2 * 4, 4), QByteArray::fromHex("000000c0"));
    EXPECT_EQ(image.mid(758, 4), QByteArray::fromHex("ffff5e01"));
    EXPECT_EQ(static_cast<std::uint8_t>(image[764]), 7);

    TKVAmplStatusStruc back;
    ASSERT_TRUE(TKVAmplStatusStruc::FromBytes(image, back));
    EXPECT_EQ(back.SerialNumber1, 0x01020304u);
    EXPECT_EQ(back.Key, -2);
    EXPECT_EQ(back.RFactor[1][2], 1.0f);
    EXPECT_EQ(back.ExcmAFactor[1][0], -2.0f);
    EXPECT_EQ(back.BROhms[1], 350);
    EXPECT_FALSE(TKVAmplStatusStruc::FromBytes(image.left(764), back));
}

TEST(ConnectorTypeName, NamesTypesAndReplacesTheDefaultByTheModuleTypesConnector)
{
    struct TCase {
        std::int32_t Connector;
        std::int32_t Module;
        const char* Name;
    };
    const TCase cases[] = {
        {1, 0, "Lemo8+BNC"},   {13, 5, "BNC"},        {34, 0, "Lemo10(1B)+CNT"}, {35, 2, "Unknown"},
        {-1, 2, "Unknown"},    {0, 2, "DSUB15"},      {0, 99, "Default"},        {0, 1, "BNC"},
        {0, 40, "BNC"},        {0, 15, "Banana"},     {0, 21, "DSUB9"},          {0, 23, "BNC+CNT"},
        {0, 38, "Lemo7(2B)"},  {0, 16, "Default"},    {27, 0, "DSUB9w-HD"},      {16, 0, "Lemo7(1B)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Connector << "/" << c.Module);
        EXPECT_EQ(GetConnectorTypeName(c.Connector, c.Module), QString::fromLatin1(c.Name));
    }
}
