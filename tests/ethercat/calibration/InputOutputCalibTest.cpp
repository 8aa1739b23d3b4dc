// The accelerometer, analog-output, digital I/O, counter, CAN and motion-sensor sets over the
// simulated slave: layouts and orders by module type, the inverted-output word where the module
// has it, the angles where the module can be calibrated for them, the CAN-FD module's dates and
// the sets that list nothing.
#include "ethercat/calibration/TavrenInputOutputCalib.h"

#include "CoefficientSetFixture.h"

namespace velmora::ethercat::calibration::settests {

namespace {

// Checks coefficient sets that the class lookup picks by device id, each run against one simulated
// slave. The table below feeds the shared layout test, which handles the sets whose values appear
// in the listing. The other tests bring a module up once, then loop over cases, either changing
// the id and firmware of the detected slave or passing another id to the lookup. In each loop the
// journal is cleared just before a transfer, so the sub-indices compared afterwards belong to that
// transfer alone, and their order counts as well.
std::vector<TLayoutCase> InputOutputLayouts()
{
    // A row holds the device id, the expected class and the lines of one channel in transfer
    // order. Each line gives the start of its listing text, the sub-index, and the value a failed
    // read leaves, which is omitted where it is 0. For device 108, range 3 has its gain at 8 + 2 *
    // 3 = 14 and its offset at 13.
    return {
        // First family: per range gain (8 + 2r, default 1) then offset (7 + 2r, default 0).
        {108, "TTavrenACCCalib", 2, 1,
         {{"VoltageGain[1][0] := ", 8, 1}, {"VoltageOffset[1][0] := ", 7}, {"VoltageGain[1][1] := ", 10, 1}, {"VoltageOffset[1][1] := ", 9},
          {"VoltageGain[1][2] := ", 12, 1}, {"VoltageOffset[1][2] := ", 11}, {"VoltageGain[1][3] := ", 14, 1},
          {"VoltageOffset[1][3] := ", 13}}},
        // One channel whatever the module reports.
        {157, "TTavrenACC1Calib", 0, 0,
         {{"VoltageGain[0] := ", 8, 1}, {"VoltageOffset[0] := ", 7}, {"VoltageGain[1] := ", 10, 1}, {"VoltageOffset[1] := ", 9},
          {"VoltageGain[2] := ", 12, 1}, {"VoltageOffset[2] := ", 11}, {"VoltageGain[3] := ", 14, 1}, {"VoltageOffset[3] := ", 13}}},
        // Rack: gain 7 + 2r, offset 6 + 2r, a failed offset read leaves 1 as well.
        {241, "TPelmir8xACCCalib", 2, 1,
         {{"VoltageGain[1][0] := ", 7, 1}, {"VoltageOffset[1][0] := ", 6, 1}, {"VoltageGain[1][1] := ", 9, 1},
          {"VoltageOffset[1][1] := ", 8, 1}, {"VoltageGain[1][2] := ", 11, 1}, {"VoltageOffset[1][2] := ", 10, 1},
          {"VoltageGain[1][3] := ", 13, 1}, {"VoltageOffset[1][3] := ", 12, 1}}},
        {153, "TTavrenAO1Calib", 0, 0, {{"VoltageGain := ", 3}, {"VoltageOffset := ", 2}}},
        {247, "TPelmirAO16Calib", 2, 1, {{"VoltageOffset[1] := ", 3}, {"VoltageGain[1] := ", 4}}},
    };
}

} // namespace

// Only the rows are added here. The test body is the single TEST_P in
// CoefficientSetLayoutTest.cpp, so both files must be linked into the same program for these rows
// to run.
INSTANTIATE_TEST_SUITE_P(InputOutput, TLayoutTest, ::testing::ValuesIn(InputOutputLayouts()), LayoutCaseName);

using InputOutputCalibTest = TCoefficientSetTest;

TEST_F(InputOutputCalibTest, TheSingleChannelSetsCountOneChannelAndTheirListingsMatch)
{
    // The module is brought up with a channel count of 0, yet the set must still give one channel.
    BringModule(153, 0);
    // Both values are exact in binary, so the fifteen decimals of the listing can be compared as
    // text.
    PutFloat(0x8040, 2, -0.5f);
    PutFloat(0x8040, 3, 1.125f);
    const auto made = MakeSet(153);
    ASSERT_TRUE(made->ReadCalibDataAll(0));
    EXPECT_EQ(made->ChannelCount(), 1);
    EXPECT_EQ(made->AOChannelCount(), 1);
    EXPECT_EQ(made->AIChannelCount(), 0);
    // The offset is listed before the gain here, the reverse of the accelerometer rows, and an
    // empty line closes the channel. The parentheses keep the commas in the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(Listing(*made), (QStringList{QStringLiteral("-- Channel 1 --"), QStringLiteral("VoltageOffset := -0.500000000000000;"),
                                           QStringLiteral("VoltageGain := 1.125000000000000;"), QString()}));
}

TEST_F(InputOutputCalibTest, TheDigitalSetsMoveTheInvertedOutputWordOnlyWhereTheModuleHasIt)
{
    struct Case {
        std::int32_t DeviceId;
        const char* Firmware;
        bool Supported;
    };
    // First family: two bytes; device 105 from firmware 0.71, 155 never, 156 always.
    BringModule(105, 0);
    // The versions lie on both sides of the limit: for device 105, 0.70 is too old, 0.71 is enough
    // and 1.2 is newer.
    for (const Case c : {Case{105, "0.70", false}, Case{105, "0.71", true}, Case{105, "1.2", true}, Case{155, "9.9", false},
                         Case{156, "0.1", true}}) {
        SCOPED_TRACE(std::to_string(c.DeviceId) + " " + c.Firmware);
        FMaster->FDetectedSlaves[0]->SlaveId = static_cast<std::uint32_t>(c.DeviceId);
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(c.Firmware);
        // The word is stored again for every case because a supported case overwrites it with
        // 0x0102 further down.
        Sim().SetEntryValue(0x8020, 2, QStringLiteral("Inverted outputs"), platform::station::CoeTypeUnsigned16,
                            ethercattests::LittleBytes(std::uint16_t{0x0A05}));
        const auto made = MakeSet(c.DeviceId);
        auto* set = dynamic_cast<TTavrenDIOCalib*>(made.get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->SupportsInvertedDO(0), c.Supported);
        // 7 is a marker: where the word is not supported, the read must leave the field as it was
        // rather than clear it.
        set->InvertedDO = 7;
        FChain.ClearJournal();
        ASSERT_TRUE(set->ReadCalibDataAll(0));
        EXPECT_EQ(set->InvertedDO, c.Supported ? 0x0A05 : 7);
        // The two dates at 5 and 6 move first, and the word at 2 follows only where it is
        // supported.
        EXPECT_EQ(SubsOf("ecx_SDOread", 0x8020), c.Supported ? (std::vector<std::uint8_t>{5, 6, 2}) : (std::vector<std::uint8_t>{5, 6}));
        set->InvertedDO = 0x0102;
        FChain.ClearJournal();
        ASSERT_TRUE(set->WriteCalibDataAll(0));
        EXPECT_EQ(SubsOf("ecx_SDOwrite", 0x8020), c.Supported ? (std::vector<std::uint8_t>{5, 6, 2}) : (std::vector<std::uint8_t>{5, 6}));
        // The low byte comes first, so 0x0102 is stored as 02 01. Without support the entry still
        // holds 05 0A, the seeded 0x0A05.
        EXPECT_EQ(Sim().EntryValue(0x8020, 2), c.Supported ? QByteArray("\x02\x01", 2) : QByteArray("\x05\x0A", 2));
        QStringList none;
        set->PrintCalibDataAll(0, none);
        EXPECT_TRUE(none.isEmpty());
    }
}

TEST_F(InputOutputCalibTest, TheRackDigitalSetMovesFourBytesOnDevice251Only)
{
    BringModule(251, 0);
    // The word is four bytes wide here, against two in the first family, so the entry type and the
    // field must both be 32 bits.
    Sim().SetEntryValue(0x8020, 2, QStringLiteral("Inverted outputs"), platform::station::CoeTypeUnsigned32,
                        ethercattests::LittleBytes(std::uint32_t{0x00C0FFEE}));
    TPelmirDIOCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.InvertedDO, 0x00C0FFEEu);
    set.InvertedDO = 0x80000001u;
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // The highest and the lowest bit are set, which shows that the full width is written, low byte
    // first.
    EXPECT_EQ(Sim().EntryValue(0x8020, 2), QByteArray("\x01\x00\x00\x80", 4));

    // A failed read of the word leaves 0 and is reported; a disconnected master moves nothing.
    Sim().SetEntryUnanswered(0x8020, 2);
    // The field still holds 0x80000001 from the write, so the 0 below comes from the failed read.
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.InvertedDO, 0u);
    EXPECT_EQ(set.FailedTransfer(), QStringLiteral("0x8020:2"));
    Sim().SetEntryUnanswered(0x8020, 2, false);
    FMaster->FConnected = false;
    set.InvertedDO = 5;
    FChain.ClearJournal();
    EXPECT_FALSE(set.WriteCalibDataAll(0));
    // The writes of the two dates still reach the journal although the call fails; only the word
    // at 2 is held back.
    EXPECT_TRUE(SubsOf("ecx_SDOwrite", 0x8020) == (std::vector<std::uint8_t>{5, 6}));
    FMaster->FConnected = true;

    // The master is connected again by now, so the refusal comes from the id 250 and not from the
    // lost connection.
    FMaster->FDetectedSlaves[0]->SlaveId = 250;
    EXPECT_FALSE(set.SupportsInvertedDO(0));
}

TEST_F(InputOutputCalibTest, TheMotionSetsMoveTheAnglesWhereTheModuleCanBeCalibratedForThem)
{
    struct Case {
        std::int32_t DeviceId;
        const char* Firmware;
        const char* ClassName;
        std::int32_t MaxChannels;
        bool Angles;
    };
    // The count of 5 is higher than any MaxChannels in the table, so each case also shows the
    // clamp to its class's limit.
    BringModule(170, 5);
    // Each value encodes its own place as 10 * channel + sub-index: channel 2, sub-index 11 holds
    // 31. A read from the wrong place therefore gives a recognisable wrong number.
    for (int ch = 0; ch < 3; ++ch)
        for (std::uint8_t sub = 6; sub <= 12; ++sub)
            PutFloat(static_cast<std::uint16_t>(0x8040 + ch), sub, static_cast<float>(10 * ch + sub));
    // Devices 170 and 162 have the angles from firmware 1.3 and 2.3 on; the other three have them
    // at 0.1 already.
    for (const Case c : {Case{170, "1.2", "TTavrenMEMSCalib", 3, false}, Case{170, "1.3", "TTavrenMEMSCalib", 3, true},
                         Case{162, "2.2", "TTavrenMEMSCalib", 3, false}, Case{162, "2.3", "TTavrenMEMSCalib", 3, true},
                         Case{171, "0.1", "TTavrenMEMSCalib", 3, true}, Case{173, "0.1", "TTavrenINCCalib", 2, true},
                         Case{174, "0.1", "TTavrenMEMS_1Calib", 1, true}}) {
        SCOPED_TRACE(std::to_string(c.DeviceId) + " " + c.Firmware);
        FMaster->FDetectedSlaves[0]->SlaveId = static_cast<std::uint32_t>(c.DeviceId);
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(c.Firmware);
        const TTavrenCalibClass made = TavrenCalibClassFor(*FMaster, 0, c.DeviceId);
        EXPECT_STREQ(made.ClassName, c.ClassName);
        auto set = made.New(FMaster.get());
        // The cast must succeed for all three class names, so the two smaller sets have to stay
        // derived from TTavrenMEMSCalib.
        auto* mems = dynamic_cast<TTavrenMEMSCalib*>(set.get());
        ASSERT_NE(mems, nullptr);
        FChain.ClearJournal();
        ASSERT_TRUE(mems->ReadCalibDataAll(0));
        EXPECT_EQ(mems->ChannelCount(), c.MaxChannels);
        // Per range gain (7 + 2r) then offset (6 + 2r), then the angle at 12.
        std::vector<std::uint8_t> subs{7, 6, 9, 8, 11, 10};
        if (c.Angles)
            subs.push_back(12);
        // The last channel is checked because it also proves the clamp: with three channels its
        // object is 0x8040 + 3 - 1 = 0x8042.
        EXPECT_EQ(SubsOf("ecx_SDOread", static_cast<std::uint16_t>(0x8040 + c.MaxChannels - 1)), subs);
        const int last = c.MaxChannels - 1;
        // With three channels, range 2 has its gain at 7 + 2 * 2 = 11, which gives 31, and range 1
        // has its offset at 6 + 2 = 8, which gives 28.
        EXPECT_EQ(mems->Gain[last][2], static_cast<float>(10 * last + 11));
        EXPECT_EQ(mems->Offset[last][1], static_cast<float>(10 * last + 8));
        // Without angle support the field stays 0 although the module holds a value at 12.
        EXPECT_EQ(mems->Angle[last], c.Angles ? static_cast<float>(10 * last + 12) : 0.0f);
        FChain.ClearJournal();
        // This writes back the values just read, so the module is unchanged for the next case.
        ASSERT_TRUE(mems->WriteCalibDataAll(0));
        EXPECT_EQ(SubsOf("ecx_SDOwrite", static_cast<std::uint16_t>(0x8040 + last)), subs);
        // The listing is the channel frame only.
        QStringList frame;
        for (int ch = 1; ch <= c.MaxChannels; ++ch)
            frame << QStringLiteral("-- Channel %1 --").arg(ch) << QString();
        EXPECT_EQ(Listing(*mems), frame);
    }
}

TEST_F(InputOutputCalibTest, TheCounterAndCANSetsCountTheirChannelsAndListNothing)
{
    struct Case {
        std::int32_t DeviceId;
        const char* ClassName;
        std::int32_t CNT;
        std::int32_t CAN;
    };
    // Six channels are reported, and the four-channel counter sets must still stop at 4.
    BringModule(107, 6);
    // These dates differ from the 45000.5 kept at sub-index 5, so a value read later shows which
    // entry it came from.
    Sim().SetEntryValue(0x8020, 3, QStringLiteral("Calibration date"), CoeTypeReal64, ethercattests::LittleBytes(44000.0));
    Sim().SetEntryValue(0x8020, 4, QStringLiteral("Adjust date"), CoeTypeReal64, ethercattests::LittleBytes(44001.0));
    for (const Case c : {Case{107, "TTavren4xCNTCalib", 4, 0}, Case{246, "TPelmir4xCNTCalib", 4, 0}, Case{159, "TTavrenCNT1Calib", 1, 0},
                         Case{154, "TTavrenCAN1Calib", 0, 1}, Case{163, "TTavrenCANFD1Calib", 0, 1}}) {
        SCOPED_TRACE(c.ClassName);
        // The class follows the id passed here; the detected slave stays device 107 throughout the
        // loop.
        const TTavrenCalibClass made = TavrenCalibClassFor(*FMaster, 0, c.DeviceId);
        EXPECT_STREQ(made.ClassName, c.ClassName);
        auto set = made.New(FMaster.get());
        ASSERT_TRUE(set->ReadCalibDataAll(0));
        EXPECT_EQ(set->CNTChannelCount(), c.CNT);
        EXPECT_EQ(set->CANChannelCount(), c.CAN);
        EXPECT_EQ(set->AIChannelCount(), 0);
        EXPECT_TRUE(Listing(*set).isEmpty());
    }

    // The single-channel CAN-FD module keeps its adjustment date at 4 and its calibration date at 3.
    auto canfd = MakeSet(163);
    FChain.ClearJournal();
    ASSERT_TRUE(canfd->ReadCalibDataAll(0));
    EXPECT_EQ(SubsOf("ecx_SDOread", 0x8020), (std::vector<std::uint8_t>{4, 3}));
    EXPECT_DOUBLE_EQ(canfd->AdjustDate, 44001.0);
    EXPECT_DOUBLE_EQ(canfd->CalibDate, 44000.0);
    canfd->AdjustDate = 36526.0; // 2000-01-01
    canfd->CalibDate = 36527.5;
    ASSERT_TRUE(canfd->WriteCalibDataAll(0));
    EXPECT_EQ(Sim().EntryValue(0x8020, 4), ethercattests::LittleBytes(36526.0));
    EXPECT_EQ(Sim().EntryValue(0x8020, 3), ethercattests::LittleBytes(36527.5));
    // The entry where the other sets keep their adjustment date must be untouched by the write.
    EXPECT_DOUBLE_EQ(StoredDouble(Sim().EntryValue(0x8020, 5)), 45000.5);
}

TEST_F(InputOutputCalibTest, TheDatesOnlySetsKeepTheFrameOfTheirChannels)
{
    struct Case {
        std::int32_t DeviceId;
        const char* ClassName;
        int FrameChannels;
    };
    // Three channels are reported, but the frame has one channel or none, depending on the class.
    BringModule(167, 3);
    for (const Case c : {Case{167, "TTavrenLENCCalib", 1}, Case{168, "TTavrenTILTCalib", 1}, Case{109, "TTavrenFBGCalib", 0},
                         Case{164, "TTavrenRPTCalib", 0}, Case{232, "TPelmir4xLVpCalib", 0}}) {
        SCOPED_TRACE(c.ClassName);
        const TTavrenCalibClass made = TavrenCalibClassFor(*FMaster, 0, c.DeviceId);
        EXPECT_STREQ(made.ClassName, c.ClassName);
        auto set = made.New(FMaster.get());
        FChain.ClearJournal();
        ASSERT_TRUE(set->ReadCalibDataAll(0));
        // No coefficient object from 0x8040 on is read, only the one that holds the dates.
        EXPECT_EQ(ObjectsOf("ecx_SDOread"), (std::vector<std::uint16_t>{0x8020}));
        EXPECT_DOUBLE_EQ(set->AdjustDate, 45000.5);
        EXPECT_EQ(Listing(*set), c.FrameChannels == 1 ? (QStringList{QStringLiteral("-- Channel 1 --"), QString()}) : QStringList{});
    }
}

} // namespace velmora::ethercat::calibration::settests
