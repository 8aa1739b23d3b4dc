// The thermocouple coefficient sets over a simulated module through the real master: where each
// value lives, write-all then read-all bit for bit, the dates by firmware, the uncalibrated tests,
// the shared PT1000 entry of the rack's high-voltage module, the rack fast module's two copies,
// the listing, and the read of a module that is gone.
#include "ethercat/calibration/ThermocoupleCalib.h"
#include "ethercat/calibration/TavrenCalibClasses.h"

#include "ethercat/calibration/CalibSetFixture.h"

#include <gtest/gtest.h>

namespace velmora::ethercat::calibration::calibtests {

// Adds nothing to the shared fixture; the separate type gives these tests their own suite name.
class ThermocoupleCalibTest : public TCalibSetTest {};

// One expected place of a coefficient: the value the set held when writing, and the object and
// sub-index where the simulated slave must now hold it.
struct ThermocoupleStoredCase {
    const char* What;
    float Value;
    std::uint16_t Index;
    std::uint8_t SubIndex;
};

// As a macro it reports a failed row at the line of the calling test, with What naming the
// coefficient. Floats are compared exactly, because a value is stored as it was sent and never
// recalculated.
#define THERMOCOUPLE_EXPECT_STORED(cases)                                                                                                            \
    for (const ThermocoupleStoredCase& c : cases) {                                                                                                   \
        SCOPED_TRACE(c.What);                                                                                                              \
        EXPECT_EQ(Stored(c.Index, c.SubIndex), c.Value);                                                                                   \
    }

TEST_F(ThermocoupleCalibTest, SixteenChannelsRoundTripAtSubIndices3And6And4)
{
    BringSet(100, 16, 16, 8, "2.03");
    // This module's coefficients are not read without the channel PDO list, as the last test
    // shows, so the list has to be in place before the first read.
    GiveChannelPdoList();
    TTavrenTHCalib set(FMaster.get());
    // The set is read before it is filled: the read sets the channel count and would overwrite
    // values filled in earlier.
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    ASSERT_EQ(set.ChannelCount(), 16);
    ASSERT_EQ(set.AIChannelCount(), 16);
    // The three arrays get different fillings, so that two sub-indices swapped in both directions
    // would still be caught by the stored cases.
    FillDistinct(set.VoltageGain32, 10);
    FillDistinct(set.VoltageGain2, 20);
    FillDistinct(set.Pt1000Gain, 30);
    set.AdjustDate = 45000;
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    const auto writes = CoefficientTransfers("ecx_SDOwrite");
    // Sixteen channels with three gains each make 48. The date writes are not among the
    // coefficient transfers.
    ASSERT_EQ(writes.size(), 48u);
    // The order is channel by channel, not array by array: sub 3, 6 and 4 of 0x8040 come before
    // anything of 0x8041.
    EXPECT_EQ(writes[0], TCalibAddress(0x8040, 3));
    EXPECT_EQ(writes[1], TCalibAddress(0x8040, 6));
    EXPECT_EQ(writes[2], TCalibAddress(0x8040, 4));
    // The object is 0x8040 plus the channel, so channel 5 is at 0x8045 and channel 15 at 0x804F.
    const ThermocoupleStoredCase cases[] = {{"VoltageGain32[5]", set.VoltageGain32[5], 0x8045, 3},
                                 {"VoltageGain2[5]", set.VoltageGain2[5], 0x8045, 6},
                                 {"Pt1000Gain[15]", set.Pt1000Gain[15], 0x804F, 4}};
    THERMOCOUPLE_EXPECT_STORED(cases);

    // A second set has none of the written values in memory, so what it holds after the read must
    // have come from the slave.
    TTavrenTHCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageGain32, set.VoltageGain32));
    EXPECT_TRUE(SameBits(back.VoltageGain2, set.VoltageGain2));
    EXPECT_TRUE(SameBits(back.Pt1000Gain, set.Pt1000Gain));
    EXPECT_EQ(back.AdjustDate, 45000);
}

TEST_F(ThermocoupleCalibTest, TheSixteenChannelModuleKeepsDatesFromFirmware203On)
{
    BringSet(100, 2, 2, 8);
    GiveChannelPdoList();
    Sim().SetEntryValue(0x8020, 5, QStringLiteral("Date"), CalibTestCoeTypeReal64, ethercattests::LittleBytes(45000.5));
    for (const char* firmware : {"2.02", "2.03"}) {
        SCOPED_TRACE(firmware);
        const bool dates = QByteArray(firmware) == "2.03";
        // The version is changed on the detected slave between rounds, which is enough since a new
        // set is built for each one.
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(firmware);
        TTavrenTHCalib set(FMaster.get());
        // 7 stands for a value the slave does not hold: under 2.02 it must survive the read, under
        // 2.03 it gives way to 45000.5.
        set.AdjustDate = 7;
        FChain.ClearJournal();
        ASSERT_TRUE(set.ReadCalibDataAll(0));
        EXPECT_EQ(set.AdjustDate, dates ? 45000.5 : 7.0);
        ASSERT_TRUE(set.WriteCalibDataAll(0));
        std::size_t dateTransfers = 0;
        for (const auto& t : FChain.Journal())
            dateTransfers += t.Address == 0x8020 ? 1 : 0;
        // The journal covers both calls, so two dates read and two written make 4. Under 2.02 the
        // date object is not touched at all.
        EXPECT_EQ(dateTransfers, dates ? 4u : 0u);
        // Two channels with three gains each are read under both versions; the firmware decides
        // about the dates alone.
        EXPECT_EQ(CoefficientTransfers("ecx_SDOread").size(), 6u);
    }
}

TEST_F(ThermocoupleCalibTest, UncalibratedTestsLookAtTheFirstChannelsGains)
{
    TTavrenTHCalib th(nullptr);
    th.AdjustDate = 45000;
    // A gain this small still counts as zero, while 2e-7 below does not, so the limit lies between
    // the two. One gain above it is enough to make the set calibrated.
    th.VoltageGain32[0] = 5e-8f;
    EXPECT_TRUE(th.IsUncalibrated());
    th.Pt1000Gain[0] = 2e-7f;
    EXPECT_FALSE(th.IsUncalibrated());
    th.AdjustDate = 0;
    th.Pt1000Gain[0] = 1.0f;
    EXPECT_FALSE(th.IsUncalibrated()); // the date is not looked at

    TPelmirTHCalib rack(nullptr);
    EXPECT_TRUE(rack.IsUncalibrated());
    rack.VoltageGain32[0] = 1.0f;
    EXPECT_FALSE(rack.IsUncalibrated());

    // This set needs both parts: a usable gain in the first group and an adjust date. Taking
    // either away makes it uncalibrated again.
    TTavrenTH_HSCalib fast(nullptr);
    fast.AdjustDate = 45000;
    EXPECT_TRUE(fast.IsUncalibrated()); // all three gains zero
    fast.VoltageGain[0][0][1] = 1.0f;
    EXPECT_FALSE(fast.IsUncalibrated());
    fast.AdjustDate = 0;
    EXPECT_TRUE(fast.IsUncalibrated()); // no adjust date

    // The gains are left at their defaults here, and still the date alone makes the set
    // calibrated.
    TTavrenTH1_HVCalib single(nullptr);
    single.AdjustDate = 45000;
    EXPECT_FALSE(single.IsUncalibrated()); // the date only
}

TEST_F(ThermocoupleCalibTest, TheRackEightChannelSetRoundTrips)
{
    {
        BringSet(253, 8, 8, 8);
        // Unlike the sixteen-channel set, this one is read without a channel PDO list having been
        // given.
        TPelmirTHCalib set(FMaster.get());
        ASSERT_TRUE(set.ReadCalibDataAll(0));
        FillDistinct(set.VoltageGain32, 10);
        FillDistinct(set.VoltageGain2, 20);
        FillDistinct(set.Pt1000Gain, 30);
        ASSERT_TRUE(set.WriteCalibDataAll(0));
        // The samples come from the first, a middle and the last channel, and cover each of the
        // three sub-indices.
        const ThermocoupleStoredCase cases[] = {{"VoltageGain32[7]", set.VoltageGain32[7], 0x8047, 3},
                                     {"VoltageGain2[0]", set.VoltageGain2[0], 0x8040, 6},
                                     {"Pt1000Gain[3]", set.Pt1000Gain[3], 0x8043, 4}};
        THERMOCOUPLE_EXPECT_STORED(cases);
        TPelmirTHCalib back(FMaster.get());
        ASSERT_TRUE(back.ReadCalibDataAll(0));
        EXPECT_TRUE(SameBits(back.VoltageGain32, set.VoltageGain32) && SameBits(back.VoltageGain2, set.VoltageGain2)
                    && SameBits(back.Pt1000Gain, set.Pt1000Gain));
    }
}

TEST_F(ThermocoupleCalibTest, TheSingleChannelHighVoltageSetUsesObject8040AndListsWithoutIndex)
{
    {
        BringSet(160, 1, 1, 8);
        TTavrenTH1_HVCalib set(FMaster.get());
        ASSERT_TRUE(set.ReadCalibDataAll(0));
        // The coefficients are single values, not arrays. 1.5 and 0.25 are exact in binary, so the
        // comparisons and the fifteen printed decimals come out even.
        set.VoltageGain32 = 1.5f;
        set.Pt1000Gain = 0.25f;
        ASSERT_TRUE(set.WriteCalibDataAll(0));
        // Two transfers are the whole set: this module has no gain at sub 6.
        EXPECT_EQ(CoefficientTransfers("ecx_SDOwrite"), (std::vector<TCalibAddress>{{0x8040, 3}, {0x8040, 4}}));
        TTavrenTH1_HVCalib back(FMaster.get());
        ASSERT_TRUE(back.ReadCalibDataAll(0));
        EXPECT_EQ(back.VoltageGain32, 1.5f);
        EXPECT_EQ(back.Pt1000Gain, 0.25f);
        QStringList list;
        back.PrintCalibDataAll(0, list);
        EXPECT_EQ(list, (QStringList{QStringLiteral("-- Channel 1 --"), QStringLiteral("VoltageGain32 := 1.500000000000000;"),
                                     QStringLiteral("Pt1000Gain := 0.250000000000000;"), QString()}));
    }
}

TEST_F(ThermocoupleCalibTest, TheRackHighVoltageModuleKeepsOnePt1000GainPerChannel)
{
    BringSet(235, 4, 4, 12);
    GiveChannelPdoList();
    TPelmirTH_HVCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinctAny(set.VoltageGain, 10);
    const float gains[4] = {1.01f, 1.02f, 1.03f, 1.04f};
    // The set has four fields for channel 0 but the module one entry, so four different values are
    // given to see which of them is kept.
    for (int g = 0; g < 4; ++g)
        set.PT1000Gain[0][g] = gains[g];
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    const auto writes = CoefficientTransfers("ecx_SDOwrite");
    // Per channel there are four voltage gains and a single PT1000 write, which makes 5, and 20
    // for the four channels.
    ASSERT_EQ(writes.size(), 4u * 5u);
    EXPECT_EQ(std::vector<TCalibAddress>(writes.begin(), writes.begin() + 5),
              (std::vector<TCalibAddress>{{0x8040, 3}, {0x8040, 5}, {0x8040, 7}, {0x8040, 9}, {0x8040, 11}}));
    // Voltage gain g is at sub 3 + 2g, so g = 2 is at sub 7. The shared entry at sub 11 receives
    // the last of the four fields, 1.04.
    const ThermocoupleStoredCase cases[] = {{"VoltageGain[1][2]", set.VoltageGain[1][2], 0x8041, 7}, {"PT1000Gain[0]", 1.04f, 0x8040, 11}};
    THERMOCOUPLE_EXPECT_STORED(cases);

    TPelmirTH_HVCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    // Reading spreads the one stored value over the four fields, so 1.01, 1.02 and 1.03 do not
    // survive a write and a read.
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(back.PT1000Gain[0][g], 1.04f) << g;
    EXPECT_TRUE(SameBits(back.VoltageGain, set.VoltageGain));
    QStringList list;
    back.PrintChannel(0, 0, list);
    ASSERT_EQ(list.size(), 8);
    EXPECT_EQ(list[0], QStringLiteral("VoltageGain[0][0] := %1;").arg(static_cast<double>(set.VoltageGain[0][0]), 0, 'f', 15));
    // 1.04 has no exact float; the nearest one prints as 1.039999961853027.
    EXPECT_EQ(list[7], QStringLiteral("PT1000Gain[0][3] := 1.039999961853027;"));
}

TEST_F(ThermocoupleCalibTest, TheFastModuleKeepsSixSubIndicesPerGroup)
{
    BringSet(112, 3, 3, 26);
    GiveChannelPdoList();
    TTavrenTH_HSCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinctAny(set.VoltageOffset, 10);
    FillDistinctAny(set.VoltageGain, 20);
    FillDistinctAny(set.PT1000Gain, 30);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // Each of the four groups has two offsets, two gains and one PT1000 gain. That is 20 per
    // channel and 60 for three channels.
    EXPECT_EQ(CoefficientTransfers("ecx_SDOwrite").size(), 3u * 20u);
    // Groups are six sub-indices apart. For group g and range k the offset is at 3 + 6g + 2k, the
    // gain one above it, and the PT1000 gain at 8 + 6g. With g = 3 and k = 1 this gives 23, 24 and
    // 26.
    const ThermocoupleStoredCase cases[] = {{"VoltageOffset[2][3][1]", set.VoltageOffset[2][3][1], 0x8042, 23},
                                 {"VoltageGain[2][3][1]", set.VoltageGain[2][3][1], 0x8042, 24},
                                 {"PT1000Gain[2][3]", set.PT1000Gain[2][3], 0x8042, 26},
                                 {"VoltageOffset[0][0][0]", set.VoltageOffset[0][0][0], 0x8040, 3},
                                 {"VoltageGain[1][1][0]", set.VoltageGain[1][1][0], 0x8041, 10}};
    THERMOCOUPLE_EXPECT_STORED(cases);
    EXPECT_EQ(Stored(0x8040, 7), 0.0f); // unused by the set

    TTavrenTH_HSCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    // The comparison goes channel by channel because the arrays have room for more channels than
    // the three this module has.
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_TRUE(SameBits(back.VoltageOffset[ch], set.VoltageOffset[ch])) << ch;
        EXPECT_TRUE(SameBits(back.VoltageGain[ch], set.VoltageGain[ch])) << ch;
        EXPECT_TRUE(SameBits(back.PT1000Gain[ch], set.PT1000Gain[ch])) << ch;
    }
    QStringList list;
    back.PrintChannel(0, 2, list);
    // A group takes five lines with its PT1000 gain last, hence index 4 for group 0 and index 19
    // for group 3.
    ASSERT_EQ(list.size(), 20);
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("VoltageOffset[2][0][0] := ")));
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("VoltageGain[2][0][0] := ")));
    EXPECT_TRUE(list[4].startsWith(QStringLiteral("PT1000Gain[2][0] := ")));
    EXPECT_TRUE(list[19].startsWith(QStringLiteral("PT1000Gain[2][3] := ")));
}

TEST_F(ThermocoupleCalibTest, TheRackFastModuleReadsBothCopiesAndEndsHoldingItsOwnArrays)
{
    BringSet(243, 8, 8, 26);
    GiveChannelPdoList();
    TPelmirTH_HSCalib set(FMaster.get());
    // The derived set declares arrays under the same names as its base, so the static type chooses
    // the copy: set.VoltageGain is its own, inherited.VoltageGain the base's.
    TTavrenTH_HSCalib& inherited = set;
    // Channel 12 exists in the array but not in this eight-channel module; the mark shows whether
    // a read strays past the channel count.
    inherited.VoltageGain[12][0][0] = 77.0f;
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    ASSERT_EQ(set.ChannelCount(), 8);
    // The own arrays hold the adjusted values; the inherited ones what was read.
    FillDistinctAny(set.VoltageOffset, 10);
    FillDistinctAny(set.VoltageGain, 20);
    FillDistinctAny(set.PT1000Gain, 30);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // Both copies are written in full, 8 channels times 20 values each, which makes 320 transfers
    // to the same entries.
    EXPECT_EQ(CoefficientTransfers("ecx_SDOwrite").size(), 2u * 8u * 20u);
    // The two copies differ at this point, so finding the own value in the slave proves that the
    // own arrays are written last.
    EXPECT_EQ(Stored(0x8047, 24), set.VoltageGain[7][3][1]);

    TPelmirTH_HSCalib back(FMaster.get());
    TTavrenTH_HSCalib& backInherited = back;
    backInherited.VoltageGain[12][0][0] = 77.0f;
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    for (int ch = 0; ch < 8; ++ch) {
        // After a read the two copies agree, since both were filled from the same entries.
        EXPECT_TRUE(SameBits(back.VoltageGain[ch], set.VoltageGain[ch])) << ch;
        EXPECT_TRUE(SameBits(backInherited.VoltageGain[ch], set.VoltageGain[ch])) << ch;
        EXPECT_TRUE(SameBits(backInherited.PT1000Gain[ch], set.PT1000Gain[ch])) << ch;
    }
    EXPECT_EQ(backInherited.VoltageGain[12][0][0], 77.0f); // beyond the module's channels
    // The listing shows the inherited arrays.
    QStringList list;
    back.PrintChannel(0, 1, list);
    EXPECT_EQ(list[1], QStringLiteral("VoltageGain[1][0][0] := %1;").arg(static_cast<double>(backInherited.VoltageGain[1][0][0]), 0, 'f', 15));
}

TEST_F(ThermocoupleCalibTest, AModuleThatIsGoneOrHasNoChannelListGivesNoCoefficientsAndTheReadFails)
{
    BringSet(100, 2, 2, 8, "2.03");
    TTavrenTHCalib set(FMaster.get());
    // No channel PDO list: dates and channel count, no coefficients.
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.ChannelCount(), 2);
    // Without the list no coefficient read is even attempted, so the false above does not come
    // from a silent entry.
    EXPECT_TRUE(CoefficientTransfers("ecx_SDOread").empty());

    GiveChannelPdoList();
    // Sub 4 of 0x8041 is the PT1000 gain of channel 1, the value followed through the rest of the
    // test.
    Store(0x8041, 4, 2.5f);
    Sim().SetEntryValue(0x8020, 5, QStringLiteral("Date"), CalibTestCoeTypeReal64, ethercattests::LittleBytes(45000.5));
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.Pt1000Gain[1], 2.5f);

    // The link is gone: the guard does not ask for it, every read fails and leaves 0.0, and the
    // read says so, so that nobody writes the zeros back.
    FMaster->Disconnect();
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.ChannelCount(), 2);
    // The date and the channel count keep what the last good read gave, while the coefficients are
    // still asked for and overwritten: 2.5 becomes 0. The return value is therefore what a caller
    // must check before writing.
    EXPECT_EQ(set.AdjustDate, 45000.5);
    EXPECT_EQ(set.Pt1000Gain[1], 0.0f);
    EXPECT_FALSE(set.FailedTransfer().isEmpty());
}

} // namespace velmora::ethercat::calibration::calibtests
