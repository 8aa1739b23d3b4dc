// The fast RTD and NTC module's coefficient set over a simulated module through the real master:
// the sample-rate types, the blocks of sixteen sub-indices, all eight channels whatever the count,
// write-all then read-all bit for bit, the listing, and the report of a module that is gone.
#include "ethercat/calibration/FastRtdNtcCalib.h"

#include "ethercat/calibration/CalibSetFixture.h"

#include <gtest/gtest.h>

namespace velmora::ethercat::calibration::calibtests {

class FastRtdNtcCalibTest : public TCalibSetTest {};

TEST(FastRtdNtcCalibTypes, TheSampleRateTypeOfARate)
{
    struct Case {
        std::int32_t Rate, Type;
    };
    for (const Case c : {Case{40, 3}, Case{41, 0}, Case{49, 0}, Case{50, 2}, Case{200, 2}, Case{201, 0}, Case{499, 0}, Case{500, 1},
                         Case{2000, 1}, Case{2001, 0}, Case{0, 3}, Case{-5, 3}})
        EXPECT_EQ(TPelmir8xRTD_HS_NTCp::GetSampleRateType(c.Rate), c.Type) << c.Rate;
}

TEST_F(FastRtdNtcCalibTest, AllEightChannelsRoundTripInTheirBlocks)
{
    BringSet(230, 3, 8, 76);
    TPelmir8xRTD_HS_NTCp set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.ChannelCount(), 3);
    // Every channel whatever the count: 72 values each.
    EXPECT_EQ(CoefficientTransfers("ecx_SDOread").size(), 576u);
    FillDistinctAny(set.VoltageOffset, 10);
    FillDistinctAny(set.VoltageGain, 20);
    FillDistinctAny(set.ResistanceOffset, 30);
    FillDistinctAny(set.ResistanceGain, 40);
    FillDistinctAny(set.ExcCurrentGain, 50);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    const auto writes = CoefficientTransfers("ecx_SDOwrite");
    ASSERT_EQ(writes.size(), 576u);
    // Each of the 76 sub-indices but 1..4 of every channel object, once.
    EXPECT_EQ(AsSet(writes).size(), 8u * 72u);
    // Per range and type: gain, then offset; type 0's block starts at 53.
    EXPECT_EQ(std::vector<TCalibAddress>(writes.begin(), writes.begin() + 4),
              (std::vector<TCalibAddress>{{0x8040, 54}, {0x8040, 53}, {0x8040, 38}, {0x8040, 37}}));
    struct Case {
        const char* What;
        float Value;
        std::uint16_t Index;
        std::uint8_t SubIndex;
    };
    for (const Case c : {Case{"VoltageGain[3][1][2]", set.VoltageGain[3][1][2], 0x8043, 24},
                         Case{"ResistanceOffset[0][5][0]", set.ResistanceOffset[0][5][0], 0x8040, 67},
                         Case{"ExcCurrentGain[7][7]", set.ExcCurrentGain[7][7], 0x8047, 76},
                         Case{"VoltageOffset[6][0][3]", set.VoltageOffset[6][0][3], 0x8046, 5},
                         Case{"ResistanceGain[5][0][3]", set.ResistanceGain[5][0][3], 0x8045, 10},
                         Case{"ResistanceGain[5][5][1]", set.ResistanceGain[5][5][1], 0x8045, 52},
                         Case{"ExcCurrentGain[2][0]", set.ExcCurrentGain[2][0], 0x8042, 69}})
        EXPECT_EQ(Stored(c.Index, c.SubIndex), c.Value) << c.What;

    TPelmir8xRTD_HS_NTCp back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageOffset, set.VoltageOffset) && SameBits(back.VoltageGain, set.VoltageGain)
                && SameBits(back.ResistanceOffset, set.ResistanceOffset) && SameBits(back.ResistanceGain, set.ResistanceGain)
                && SameBits(back.ExcCurrentGain, set.ExcCurrentGain));

    // The listing covers the counted channels, 72 lines each.
    QStringList list;
    back.PrintCalibDataAll(0, list);
    ASSERT_EQ(list.size(), 3 * (72 + 2));
    EXPECT_EQ(list[0], QStringLiteral("-- Channel 1 --"));
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("VoltageGain[0][0][0] := ")));
    EXPECT_TRUE(list[2].startsWith(QStringLiteral("VoltageOffset[0][0][0] := ")));
    EXPECT_TRUE(list[17].startsWith(QStringLiteral("ResistanceGain[0][0][0] := ")));
    EXPECT_EQ(list[72], QStringLiteral("ExcCurrentGain[0][7] := %1;").arg(static_cast<double>(back.ExcCurrentGain[0][7]), 0, 'f', 15));
    EXPECT_EQ(list[73], QString());
}

TEST_F(FastRtdNtcCalibTest, AModuleThatIsGoneIsStillAskedAndTheReadSaysItFailed)
{
    BringSet(230, 2, 8, 76);
    TPelmir8xRTD_HS_NTCp set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    set.ExcCurrentGain[1][1] = 3.0f;

    // A position beyond the chain: every transfer is tried and fails, the values become 0.0.
    FChain.ClearJournal();
    EXPECT_FALSE(set.ReadCalibDataAll(1));
    EXPECT_EQ(FChain.Journal(QStringLiteral("ecx_SDOread")).size(), 576u);
    EXPECT_EQ(set.ExcCurrentGain[1][1], 0.0f);
    EXPECT_FALSE(set.WriteCalibDataAll(1));

    // A disconnected master: the same.
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FMaster->Disconnect();
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_FALSE(set.FailedTransfer().isEmpty());
    EXPECT_FALSE(set.WriteCalibDataAll(0));
}

TEST_F(FastRtdNtcCalibTest, AChannelIsListedEvenWhenTheSlaveIsNoLongerUsable)
{
    BringSet(230, 2, 8, 76);
    TPelmir8xRTD_HS_NTCp set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    QStringList list;
    set.PrintCalibDataAll(1, list); // position 1 is beyond the chain
    ASSERT_EQ(list.size(), 1 + 72);
    EXPECT_EQ(list[0], QStringLiteral("-- Channel 1 --"));
    EXPECT_EQ(list[72], QStringLiteral("ExcCurrentGain[0][7] := 0.000000000000000;"));
}

} // namespace velmora::ethercat::calibration::calibtests
