// The RTD coefficient sets over a simulated module through the real master: where each value
// lives, write-all then read-all bit for bit, the defaults of failed reads, the channel clamp, the
// sample-rate groups and the listing.
#include "ethercat/calibration/RtdCalib.h"

#include "ethercat/calibration/CalibSetFixture.h"

#include <gtest/gtest.h>

namespace velmora::ethercat::calibration::calibtests {

// Runs each RTD set through one cycle: read, fill every field with distinct values, write, compare
// single entries in the module with the fields, then read into a second object and compare the
// bits. The second object matters, since the first would match itself even if nothing had been
// stored. Channel n lives in object 0x8040 + n, while the sub-indices and their order differ from
// set to set. Failures are produced by silencing entries, shortening an answer or taking away the
// slave's channel list.
class RtdCalibTest : public TCalibSetTest {};

TEST(RtdCalibGroups, TheSampleRateGroupOfARate)
{
    struct Case {
        std::int32_t Rate, Group;
    };
    // The upper limits 80, 200 and 2000 belong to the lower group, so 200 gives 1 and 201 gives 2.
    // Zero and negative rates fall into group 0, and there is no upper bound on group 3.
    for (const Case c : {Case{80, 0}, Case{81, 1}, Case{200, 1}, Case{201, 2}, Case{2000, 2}, Case{2001, 3}, Case{0, 0}, Case{-5, 0},
                         Case{100000, 3}})
        EXPECT_EQ(TPelmirRTD_HSCalib::GetSRGroupIdx(c.Rate), c.Group) << c.Rate;
}

TEST_F(RtdCalibTest, SixteenChannelsClampTheReportedCountAndRoundTrip)
{
    // The module reports 20 channels but has objects for 16, so a missing clamp would lead to
    // reads beyond the last object.
    BringSet(106, 20, 16, 8);
    TTavrenRTDCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.ChannelCount(), 16);
    // 16 channels with two ranges of two gains each make 64 transfers.
    EXPECT_EQ(CoefficientTransfers("ecx_SDOread").size(), 64u);
    // Per channel and range: voltage gain, then resistance gain.
    const auto reads = CoefficientTransfers("ecx_SDOread");
    // Range r has its voltage gain at 4 + 2r and its resistance gain at 2 + r, so the sub-indices
    // do not rise in transfer order.
    EXPECT_EQ(std::vector<TCalibAddress>(reads.begin(), reads.begin() + 4),
              (std::vector<TCalibAddress>{{0x8040, 4}, {0x8040, 2}, {0x8040, 6}, {0x8040, 3}}));
    FillDistinctAny(set.VoltageGain, 10);
    FillDistinctAny(set.ResistanceGain, 20);
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // 0x804F is 0x8040 + 15, the last channel, and sub-index 6 is 4 + 2 * 1.
    EXPECT_EQ(Stored(0x804F, 6), set.VoltageGain[15][1]);
    EXPECT_EQ(Stored(0x804F, 3), set.ResistanceGain[15][1]);
    TTavrenRTDCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageGain, set.VoltageGain) && SameBits(back.ResistanceGain, set.ResistanceGain));
}

TEST_F(RtdCalibTest, TheThirdResistanceRangeIsAtSubIndex7AndFailedGainsRead1)
{
    BringSet(254, 8, 8, 8);
    TPelmirRTDpCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinctAny(set.VoltageGain, 10);
    FillDistinctAny(set.ResistanceGain, 20);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    const auto writes = CoefficientTransfers("ecx_SDOwrite");
    // This set writes both voltage gains first and then the three resistance gains. Range 2 breaks
    // the sequence 2, 3 because sub-index 4 already holds the first voltage gain.
    EXPECT_EQ(std::vector<TCalibAddress>(writes.begin(), writes.begin() + 5),
              (std::vector<TCalibAddress>{{0x8040, 4}, {0x8040, 6}, {0x8040, 2}, {0x8040, 3}, {0x8040, 7}}));
    EXPECT_EQ(Stored(0x8045, 7), set.ResistanceGain[5][2]);
    EXPECT_EQ(Stored(0x8045, 4), set.VoltageGain[5][0]);
    TPelmirRTDpCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageGain, set.VoltageGain) && SameBits(back.ResistanceGain, set.ResistanceGain));

    // Two entries in different channels fall silent, to show that the read carries on after the
    // first failure and gives each failed gain its own default.
    Sim().SetEntryUnanswered(0x8042, 7);
    Sim().SetEntryUnanswered(0x8043, 6);
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.ResistanceGain[2][2], 1.0f);
    EXPECT_EQ(back.VoltageGain[3][1], 1.0f);
    // Channel 2 is read before channel 3, so the first failure is the one reported, not the last.
    EXPECT_EQ(back.FailedTransfer(), QStringLiteral("0x8042:7"));

    QStringList list;
    back.PrintChannel(0, 2, list);
    // Two voltage and three resistance gains; PrintChannel adds neither a heading nor a closing
    // empty line.
    ASSERT_EQ(list.size(), 5);
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("VoltageGain[2][0] := ")));
    EXPECT_EQ(list[4], QStringLiteral("ResistanceGain[2][2] := 1.000000000000000;"));
}

TEST_F(RtdCalibTest, AnAnswerShorterThanTheValueIsNotRead)
{
    BringSet(254, 8, 8, 8);
    // Entry 0x8044:4 (channel 4's first voltage gain) answers two bytes of the four of a float.
    Sim().SetEntryValue(0x8044, 4, QStringLiteral("Coefficient"), platform::station::CoeTypeReal32, QByteArray("\x80\x3F", 2));
    TPelmirRTDpCalib set(FMaster.get());
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.FailedTransfer(), QStringLiteral("0x8044:4"));
    EXPECT_EQ(set.VoltageGain[4][0], 1.0f) << "the default, not the half-filled float";
}

TEST_F(RtdCalibTest, TheRackEightChannelSetRoundTrips)
{
    BringSet(254, 8, 8, 8);
    TPelmirRTDCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinctAny(set.VoltageGain, 10);
    FillDistinctAny(set.ResistanceGain, 20);
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    EXPECT_EQ(Stored(0x8047, 2), set.ResistanceGain[7][0]);
    TPelmirRTDCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageGain, set.VoltageGain) && SameBits(back.ResistanceGain, set.ResistanceGain));
    QStringList list;
    back.PrintChannel(0, 7, list);
    EXPECT_EQ(list.size(), 4);
    // The ranges are interleaved here, so the resistance gain of range 0 comes second, whereas
    // TPelmirRTDpCalib lists its second voltage gain there.
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("ResistanceGain[7][0] := ")));
}

TEST_F(RtdCalibTest, TheFastModuleKeepsEightSubIndicesPerGroup)
{
    BringSet(242, 8, 8, 36);
    // The set reads only when the slave has its channel list; without this call the first read
    // would fail, as shown further down.
    GiveChannelPdoList();
    TPelmirRTD_HSCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinctAny(set.VoltageOffset, 10);
    FillDistinctAny(set.VoltageGain, 20);
    FillDistinctAny(set.ResistanceGain, 30);
    FillDistinctAny(set.ResistanceOffset, 40);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    const auto writes = CoefficientTransfers("ecx_SDOwrite");
    // 8 channels with 4 groups, 2 ranges and 4 values each: 32 values per channel, filling
    // sub-indices 5 to 36.
    ASSERT_EQ(writes.size(), 8u * 32u);
    // Per group and range: voltage gain, voltage offset, resistance gain, resistance offset.
    EXPECT_EQ(std::vector<TCalibAddress>(writes.begin(), writes.begin() + 4),
              (std::vector<TCalibAddress>{{0x8040, 6}, {0x8040, 5}, {0x8040, 10}, {0x8040, 9}}));
    // For group g and range r the voltage offset is at 5 + 8g + 2r and the resistance offset at 9
    // + 8g + 2r, with each gain one higher. VoltageOffset[7][3][1] is thus at 5 + 24 + 2 = 31, and
    // ResistanceOffset[3][2][0] at 9 + 16 = 25.
    struct Case {
        const char* What;
        float Value;
        std::uint16_t Index;
        std::uint8_t SubIndex;
    };
    for (const Case c : {Case{"VoltageOffset[7][3][1]", set.VoltageOffset[7][3][1], 0x8047, 31},
                         Case{"VoltageGain[7][3][1]", set.VoltageGain[7][3][1], 0x8047, 32},
                         Case{"ResistanceOffset[7][3][1]", set.ResistanceOffset[7][3][1], 0x8047, 35},
                         Case{"ResistanceGain[7][3][1]", set.ResistanceGain[7][3][1], 0x8047, 36},
                         Case{"VoltageGain[0][1][0]", set.VoltageGain[0][1][0], 0x8040, 14},
                         Case{"ResistanceOffset[3][2][0]", set.ResistanceOffset[3][2][0], 0x8043, 25}})
        EXPECT_EQ(Stored(c.Index, c.SubIndex), c.Value) << c.What;

    TTavrenRTD_HSCalib back(FMaster.get()); // the module family's set reads the same layout
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageOffset, set.VoltageOffset) && SameBits(back.VoltageGain, set.VoltageGain)
                && SameBits(back.ResistanceGain, set.ResistanceGain) && SameBits(back.ResistanceOffset, set.ResistanceOffset));
    QStringList list;
    back.PrintChannel(0, 0, list);
    ASSERT_EQ(list.size(), 32);
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("VoltageGain[0][0][0] := ")));
    EXPECT_TRUE(list[3].startsWith(QStringLiteral("ResistanceOffset[0][0][0] := ")));
    EXPECT_TRUE(list[31].startsWith(QStringLiteral("ResistanceOffset[0][3][1] := ")));

    // Without its channel list the module is written but not read, and the read says so.
    FMaster->FDetectedSlaves[0]->FChPDODataList.clear();
    FChain.ClearJournal();
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    // The read gives up before any coefficient transfer, so it fails without the module being
    // asked.
    EXPECT_TRUE(CoefficientTransfers("ecx_SDOread").empty());
    EXPECT_TRUE(back.WriteCalibDataAll(0));
    // A failed read leaves 0.0.
    GiveChannelPdoList();
    // Sub-index 12 is 10 + 2 * 1, the resistance gain of group 0, range 1. This set leaves 0.0 for
    // a failed gain, where TPelmirRTDpCalib leaves 1.0.
    Sim().SetEntryUnanswered(0x8041, 12);
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.ResistanceGain[1][0][1], 0.0f);
}

} // namespace velmora::ethercat::calibration::calibtests
