// The voltage, current-loop and high-voltage coefficient sets over the simulated slave: layouts
// and orders by module type, the first family's scaled offsets, the one-range 16-channel module,
// the defaults of failed reads and the guard of the first family's 8-channel set.
#include "ethercat/calibration/TavrenVoltageCalib.h"

#include "CoefficientSetFixture.h"

namespace velmora::ethercat::calibration::settests {

namespace {

// Rack 8-channel voltage and current, channel 1: per range offset then gain, then the two
// sample-rate gain corrections; range 1 at 11 (offset) and 4 (gain), corrections at 12 and 13.
// Every failed read leaves 0.
std::vector<TLayoutRow> VoltageRackEightRows(const std::string& AOffset, const std::string& AGain)
{
    return {{AOffset + "[1][0] := ", 2},          {AGain + "[1][0] := ", 3}, {AOffset + "[1][1] := ", 11}, {AGain + "[1][1] := ", 4},
            {"SRGainCorrection[1][0] := ", 12}, {"SRGainCorrection[1][1] := ", 13}};
}

std::vector<TLayoutCase> VoltageLayouts()
{
    TLayoutCase current{249, "TPelmirLACalib", 2, 1, VoltageRackEightRows("CurrentOffset", "CurrentGain")};
    current.SubType = 2;
    TLayoutCase lv16TwoRanges{248, "TPelmirLV16Calib", 2, 1,
                              {{"VoltageOffset[1][0] := ", 2}, {"VoltageGain[1][0] := ", 3}, {"VoltageOffset[1][1] := ", 11},
                               {"VoltageGain[1][1] := ", 4}}};
    lv16TwoRanges.HWVersion = QStringLiteral("2.1");
    lv16TwoRanges.Name = "TPelmirLV16Calib_Hardware2_1";
    TLayoutCase lv16OneRange{248, "TPelmirLV16Calib", 2, 1, {{"VoltageOffset[1][0] := ", 2}, {"VoltageGain[1][0] := ", 3}}};
    lv16OneRange.HWVersion = QStringLiteral("3.0");
    lv16OneRange.Name = "TPelmirLV16Calib_Hardware3_0";
    return {
        {249, "TPelmirLV8Calib", 2, 1, VoltageRackEightRows("VoltageOffset", "VoltageGain")},
        current,
        lv16TwoRanges,
        lv16OneRange,
        // BNC: per range gain then offset, the bridge layout's range entries of channel 0.
        {161, "TTavrenLV1_BNCCalib", 1, 0,
         {{"VoltageGain[0] := ", 13, 1}, {"VoltageOffset[0] := ", 12}, {"VoltageGain[1] := ", 15, 1}, {"VoltageOffset[1] := ", 14},
          {"VoltageGain[2] := ", 17, 1}, {"VoltageOffset[2] := ", 16}, {"VoltageGain[3] := ", 19, 1}, {"VoltageOffset[3] := ", 18}}},
        {152, "TTavrenHV1Calib", 1, 0, {{"VoltageGain := ", 3, 1}, {"VoltageOffset := ", 2}}},
        // Both defaults of the rack high-voltage module are 1.
        {240, "TPelmir4xHVCalib", 2, 1,
         {{"VoltageGain[1][0] := ", 12, 1}, {"VoltageOffset[1][0] := ", 11, 1}, {"VoltageGain[1][1] := ", 14, 1},
          {"VoltageOffset[1][1] := ", 13, 1}, {"VoltageGain[1][2] := ", 16, 1}, {"VoltageOffset[1][2] := ", 15, 1},
          {"VoltageGain[1][3] := ", 18, 1}, {"VoltageOffset[1][3] := ", 17, 1}}},
        // With excitation: read offset before gain, written gain before offset (and the
        // unipolar excitation gain before its offset); every failed read leaves 0.
        {239,
         "TPelmir8xLVeCalib",
         2,
         1,
         {{"VoltageOffset[1][0] := ", 11}, {"VoltageGain[1][0] := ", 12}, {"VoltageOffset[1][1] := ", 13}, {"VoltageGain[1][1] := ", 14},
          {"ExcVoltUniOffset[1] := ", 15}, {"ExcVoltUniGain[1] := ", 16}, {"IExcSenseOffset[1] := ", 17}, {"IExcSenseGain[1] := ", 18},
          {"VExcSenseOffset[1] := ", 19}, {"VExcSenseGain[1] := ", 20}},
         {12, 11, 14, 13, 16, 15, 17, 18, 19, 20}},
        {166, "TTavrenQUAVEL_10KCalib", 2, 1, {{"VoltageGain[1] := ", 3, 1}, {"VoltageOffset[1] := ", 2}}},
    };
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Voltage, TLayoutTest, ::testing::ValuesIn(VoltageLayouts()), LayoutCaseName);

using VoltageCalibTest = TCoefficientSetTest;

TEST_F(VoltageCalibTest, TheFirstFamilyEightChannelSetKeepsItsOffsetsAsCountsOfTheRange)
{
    // 1 mV in counts of a 31-bit full scale of R volts, rounded to single: 1.0 / 1000 / R x
    // 2147483392.0 is 17895.6949 for R = 120 (single 0x468BCF64) and 35791.3899 for R = 60
    // (0x470BCF64).
    struct Case {
        bool SupportsFilter;
        const char* HWVersion;
        double Range;
        std::uint32_t Stored;
    };
    BringModule(101, 1);
    for (const std::uint8_t sub : {2, 3, 4})
        PutFloat(0x8040, sub, 0);
    for (const Case c : {Case{false, "3.4", 120.0, 0x468BCF64u}, Case{true, "3.0", 60.0, 0x470BCF64u}, Case{true, "4.0", 120.0, 0x468BCF64u}}) {
        SCOPED_TRACE(c.HWVersion);
        FMaster->FDetectedSlaves[0]->SupportsFilter = c.SupportsFilter;
        FMaster->FDetectedSlaves[0]->HWVersion = QString::fromLatin1(c.HWVersion);
        const auto made = MakeSet(101);
        auto* set = dynamic_cast<TTavrenLVCalib*>(made.get());
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(set->ReadCalibDataAll(0));
        set->VoltageOffset[0] = 1.0f;
        set->VoltageSlowGain[0] = 1.25f;
        set->VoltageFastGain[0] = 0.75f;
        ASSERT_TRUE(set->WriteCalibDataAll(0));
        EXPECT_EQ(set->OffsetRange(), c.Range);
        EXPECT_EQ(Sim().EntryValue(0x8040, 2), ethercattests::LittleBytes(c.Stored));
        EXPECT_EQ(StoredFloat(Sim().EntryValue(0x8040, 3)), 1.25f);
        EXPECT_EQ(StoredFloat(Sim().EntryValue(0x8040, 4)), 0.75f);

        TTavrenLVCalib back(FMaster.get());
        ASSERT_TRUE(back.ReadCalibDataAll(0));
        EXPECT_EQ(back.VoltageOffset[0], 1.0f);
        EXPECT_EQ(back.VoltageSlowGain[0], 1.25f);
        EXPECT_EQ(Listing(back), (QStringList{QStringLiteral("-- Channel 1 --"), QStringLiteral("VoltageOffset[0] := 1.000000000000000;"),
                                              QStringLiteral("VoltageSlowGain[0] := 1.250000000000000;"),
                                              QStringLiteral("VoltageFastGain[0] := 0.750000000000000;"), QString()}));
    }
}

TEST_F(VoltageCalibTest, TheFirstFamilyEightChannelSetReadsEachChannelOffsetSlowFastAndZeroesWhatIsSilent)
{
    BringModule(101, 2);
    for (const std::uint16_t index : {0x8040, 0x8041})
        for (const std::uint8_t sub : {2, 3, 4})
            PutFloat(index, sub, 2.0f);
    TTavrenLVCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(SubsOf("ecx_SDOread", 0x8041), (std::vector<std::uint8_t>{2, 3, 4}));
    EXPECT_EQ(ObjectsOf("ecx_SDOread"), (std::vector<std::uint16_t>{0x8020, 0x8040, 0x8041}));

    // Read again after the master lost its chain: the set does not look at the connection, so
    // the channels it had are read, come back silent and are zero; the dates stay; the read
    // reports the failure so that nothing is written back from it.
    FMaster->FConnected = false;
    for (const std::uint16_t index : {0x8040, 0x8041})
        for (const std::uint8_t sub : {2, 3, 4})
            Sim().SetEntryUnanswered(index, sub);
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.FailedTransfer(), QStringLiteral("0x8040:2"));
    EXPECT_EQ(set.ChannelCount(), 2);
    EXPECT_DOUBLE_EQ(set.AdjustDate, 45000.5);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(set.VoltageOffset[ch], 0.0f);
        EXPECT_EQ(set.VoltageSlowGain[ch], 0.0f);
        EXPECT_EQ(set.VoltageFastGain[ch], 0.0f);
    }
    FMaster->FConnected = true;
}

} // namespace velmora::ethercat::calibration::settests
