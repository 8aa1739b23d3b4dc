// The universal, LV-BAN, CFB, LA16 and coefficient-free rack sets over the simulated slave:
// layouts and orders, the CMR setting kept whole and never written to its volatile entry, the CFB
// set's checked sub-index rule and its reads of every channel, and the sets without coefficients.
#include "ethercat/calibration/PelmirCFB4Calib.h"
#include "ethercat/calibration/PelmirCurrentCalib.h"
#include "ethercat/calibration/PelmirUniversalCalib.h"

#include "core/runtime/Exception.h"

#include "CoefficientSetFixture.h"

namespace velmora::ethercat::calibration::settests {

namespace {

// Universal modules, channel 1, in read order; every failed read leaves 0.
TLayoutCase UniversalFourLayout()
{
    // Each row holds a label, its sub-index and, where given, the value a failed read leaves. The
    // list after the rows is the write order, which differs from the read order: the excitation
    // current of setting 0 is read offset first (41, then 42) but written gain first (42, then
    // 41). Changing one list does not change the other.
    return {231,
            "TPelmirUNI4Calib",
            2,
            1,
            {{"VoltageGain[1][0] := ", 24},
             {"VoltageOffset[1][0] := ", 23},
             {"VoltageGain[1][1] := ", 26},
             {"VoltageOffset[1][1] := ", 25},
             {"VoltageGain[1][2] := ", 28},
             {"VoltageOffset[1][2] := ", 27},
             {"VoltageGain[1][3] := ", 30},
             {"VoltageOffset[1][3] := ", 29},
             // excitation currents descending: setting 0 at 41/42, 2 at 37/38
             {"ExcCurrentOffset[1][0] := ", 41},
             {"ExcCurrentGain[1][0] := ", 42},
             {"ExcCurrentOffset[1][1] := ", 39},
             {"ExcCurrentGain[1][1] := ", 40},
             {"ExcCurrentOffset[1][2] := ", 37},
             {"ExcCurrentGain[1][2] := ", 38},
             {"ExcVoltUniOffset[1] := ", 33},
             {"ExcVoltUniGain[1] := ", 34},
             {"ExcVoltBiOffset[1] := ", 35},
             {"ExcVoltBiGain[1] := ", 36},
             {"IntCurrentShuntGain[1] := ", 32},
             {"IntCurrentShuntOff[1] := ", 31},
             {"ExcVoltageSenseGain[1] = ", 44},
             {"ExcVoltageSenseOffset[1] = ", 43},
             {"ExcCurrentSenseGain[1] = ", 46},
             {"ExcCurrentSenseOffset[1] = ", 45},
             {"HighVoltageCMRDivider[1] := ", 47, 0, true}},
            {24, 23, 26, 25, 28, 27, 30, 29, 42, 41, 40, 39, 38, 37, 34, 33, 36, 35, 32, 31, 44, 43, 46, 45, 47}};
}

// The two wide modules share this layout. It has two internal shunt pairs (31/32 and 33/34) where
// the four-channel layout has one, so the entries behind them move up by two: the unipolar
// excitation offset goes from 33 to 35 and the CMR divider from 47 to 49. The excitation currents
// also run in the opposite direction, so the two tables cannot be merged by a plain shift.
TLayoutCase UniversalWideLayout(std::int32_t ADeviceId, const char* AClassName)
{
    return {ADeviceId,
            AClassName,
            2,
            1,
            {{"VoltageGain[1][0] := ", 24},
             {"VoltageOffset[1][0] := ", 23},
             {"VoltageGain[1][1] := ", 26},
             {"VoltageOffset[1][1] := ", 25},
             {"VoltageGain[1][2] := ", 28},
             {"VoltageOffset[1][2] := ", 27},
             {"VoltageGain[1][3] := ", 30},
             {"VoltageOffset[1][3] := ", 29},
             // excitation currents ascending: setting 0 at 39/40, 2 at 43/44
             {"ExcCurrentOffset[1][0] := ", 39},
             {"ExcCurrentGain[1][0] := ", 40},
             {"ExcCurrentOffset[1][1] := ", 41},
             {"ExcCurrentGain[1][1] := ", 42},
             {"ExcCurrentOffset[1][2] := ", 43},
             {"ExcCurrentGain[1][2] := ", 44},
             {"IntCurrentShuntGain[1][0] := ", 32},
             {"IntCurrentShuntOff[1][0] := ", 31},
             {"IntCurrentShuntGain[1][1] := ", 34},
             {"IntCurrentShuntOff[1][1] := ", 33},
             {"ExcVoltUniOffset[1] := ", 35},
             {"ExcVoltUniGain[1] := ", 36},
             {"ExcVoltBiOffset[1] := ", 37},
             {"ExcVoltBiGain[1] := ", 38},
             {"ExcVoltageSenseGain[1] = ", 46},
             {"ExcVoltageSenseOffset[1] = ", 45},
             {"ExcCurrentSenseGain[1] = ", 48},
             {"ExcCurrentSenseOffset[1] = ", 47},
             {"HighVoltageCMRDivider[1] := ", 49, 0, true}},
            {24, 23, 26, 25, 28, 27, 30, 29, 40, 39, 42, 41, 44, 43, 32, 31, 34, 33, 36, 35, 38, 37, 46, 45, 48, 47, 49}};
}

std::vector<TLayoutCase> UniversalLayouts()
{
    // The LV-BAN, CFB and LA16 cases leave out the closing list and state a single order. The CFB
    // case looks at channel 2, so its labels start with [2], while the other cases look at channel
    // 1.
    return {
        UniversalFourLayout(),
        UniversalWideLayout(227, "TPelmirUNI6Calib"),
        UniversalWideLayout(229, "TPelmirUNI8Calib"),
        {226, "TPelmir4xLVBANCalib", 2, 1,
         {{"VoltageGain[1][0] := ", 13}, {"VoltageOffset[1][0] := ", 12}, {"VoltageGain[1][1] := ", 15}, {"VoltageOffset[1][1] := ", 14},
          {"VoltageGain[1][2] := ", 17}, {"VoltageOffset[1][2] := ", 16}, {"VoltageGain[1][3] := ", 19}, {"VoltageOffset[1][3] := ", 18}}},
        // CFB, channel 2: per range voltage gain (21 + 2r) and offset (20 + 2r), then per range
        // sense gain (29 + 2r) and offset (28 + 2r); gains default to 1.
        {234, "TPelmirCFB4Calib", 3, 2,
         {{"VoltageGain[2][0] := ", 21, 1}, {"VoltageOffset[2][0] := ", 20}, {"VoltageGain[2][1] := ", 23, 1},
          {"VoltageOffset[2][1] := ", 22}, {"VoltageGain[2][2] := ", 25, 1}, {"VoltageOffset[2][2] := ", 24},
          {"VoltageGain[2][3] := ", 27, 1}, {"VoltageOffset[2][3] := ", 26}, {"SenseGain[2][0] := ", 29, 1},
          {"SenseOffset[2][0] := ", 28}, {"SenseGain[2][1] := ", 31, 1}, {"SenseOffset[2][1] := ", 30},
          {"SenseGain[2][2] := ", 33, 1}, {"SenseOffset[2][2] := ", 32}, {"SenseGain[2][3] := ", 35, 1},
          {"SenseOffset[2][3] := ", 34}}},
        // LA16: the range-0 entries of the rack LV layout, gain at 3 before offset at 2.
        {233, "TPelmirLA16Calib", 2, 1, {{"CurrentGain[1] := ", 3}, {"CurrentOffset[1] := ", 2}}},
    };
}

} // namespace

// The layout test is also instantiated for the voltage sets, so the prefix has to stay unique for
// GoogleTest to tell the two groups apart.
INSTANTIATE_TEST_SUITE_P(Universal, TLayoutTest, ::testing::ValuesIn(UniversalLayouts()), LayoutCaseName);

using UniversalCalibTest = TCoefficientSetTest;

// The channel argument 2 selects object 0x8042, that is 0x8040 plus the channel, and the flag
// selects which of its two CMR sub-indices is used.
TEST_F(UniversalCalibTest, GetCMRAndSetCMRReachTheStoredOrTheVolatileEntryOfTheChannel)
{
    struct Case {
        std::int32_t DeviceId;
        std::uint8_t Stored;
        std::uint8_t Volatile;
    };
    // The simulated module stays a 231 for both cases; the id passed to MakeSet picks the class of
    // the set.
    BringModule(231, 4);
    for (const Case c : {Case{231, 47, 52}, Case{229, 49, 54}}) {
        SCOPED_TRACE(c.DeviceId);
        PutInt(0x8042, c.Stored, 3);
        // The value needs more than 16 bits, so a getter that narrowed it to a byte or a word
        // would return something else. It also differs from the stored 3, which shows a mix-up of
        // the two entries.
        PutInt(0x8042, c.Volatile, 0x12345);
        auto made = MakeSet(c.DeviceId);
        // GetCMR is called through the concrete class, so the set has to be cast first. The cast
        // is to a reference: a set of another class throws std::bad_cast instead of giving a null
        // pointer.
        auto read = [&](bool AVolatile) {
            if (c.DeviceId == 231)
                return dynamic_cast<TPelmirUNI4Calib&>(*made).GetCMR(0, 2, AVolatile);
            return dynamic_cast<TPelmirUNI8Calib&>(*made).GetCMR(0, 2, AVolatile);
        };
        // Anything journalled while the set was made is dropped, so the check below sees only the
        // two GetCMR reads.
        FChain.ClearJournal();
        EXPECT_EQ(read(true), 0x12345);
        EXPECT_EQ(read(false), 3);
        // One read per call, volatile first as called: the getter goes to the module for the entry
        // asked for and does not touch the other one.
        EXPECT_EQ(SubsOf("ecx_SDOread", 0x8042), (std::vector<std::uint8_t>{c.Volatile, c.Stored}));
        if (c.DeviceId == 231)
            dynamic_cast<TPelmirUNI4Calib&>(*made).SetCMR(0, 2, 0xFFFF, true);
        else
            dynamic_cast<TPelmirUNI8Calib&>(*made).SetCMR(0, 2, 0xFFFF, true);
        // The setting is transferred as four bytes, FF FF 00 00, so the upper half is written as
        // zero and nothing of the earlier 0x12345 remains.
        EXPECT_EQ(Sim().EntryValue(0x8042, c.Volatile), ethercattests::LittleBytes(std::int32_t{0xFFFF}));
        // The stored entry gave 3 a moment ago; once it stops answering the getter returns 0 and
        // not the last good value.
        Sim().SetEntryUnanswered(0x8042, c.Stored);
        EXPECT_EQ(read(false), 0);
        Sim().SetEntryUnanswered(0x8042, c.Stored, false);
    }
}

// The listing has an order of its own: offsets stand before gains and excitation voltages before
// excitation currents, unlike the read rows of the wide layout. The two sense pairs are the
// exception, with gain first and " = " in place of " := ".
TEST_F(UniversalCalibTest, TheUniversalListingOfAChannelIsWrittenOutInFull)
{
    BringModule(229, 2);
    for (const std::uint16_t index : {0x8040, 0x8041}) {
        // Each coefficient is its own sub-index plus one half, so a listed value names the entry
        // it came from: 39.5 must be sub-index 39. Halves are exact in single precision, which is
        // why the fifteen printed decimals end in zeros.
        for (std::uint8_t sub = 23; sub <= 48; ++sub)
            PutFloat(index, sub, static_cast<float>(sub) + 0.5f);
        // 300 does not fit in a byte, where it would become 44, and it is listed as an integer
        // without decimals.
        PutInt(index, 49, 300);
    }
    TPelmirUNI8Calib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.CMRHVDivider[1], 300); // kept whole, not cut to a byte
    const QStringList expected{
        QStringLiteral("VoltageOffset[1][0] := 23.500000000000000;"),   QStringLiteral("VoltageGain[1][0] := 24.500000000000000;"),
        QStringLiteral("VoltageOffset[1][1] := 25.500000000000000;"),   QStringLiteral("VoltageGain[1][1] := 26.500000000000000;"),
        QStringLiteral("VoltageOffset[1][2] := 27.500000000000000;"),   QStringLiteral("VoltageGain[1][2] := 28.500000000000000;"),
        QStringLiteral("VoltageOffset[1][3] := 29.500000000000000;"),   QStringLiteral("VoltageGain[1][3] := 30.500000000000000;"),
        QStringLiteral("ExcVoltUniOffset[1] := 35.500000000000000;"),   QStringLiteral("ExcVoltUniGain[1] := 36.500000000000000;"),
        QStringLiteral("ExcVoltBiOffset[1] := 37.500000000000000;"),    QStringLiteral("ExcVoltBiGain[1] := 38.500000000000000;"),
        QStringLiteral("ExcCurrentOffset[1][0] := 39.500000000000000;"), QStringLiteral("ExcCurrentGain[1][0] := 40.500000000000000;"),
        QStringLiteral("ExcCurrentOffset[1][1] := 41.500000000000000;"), QStringLiteral("ExcCurrentGain[1][1] := 42.500000000000000;"),
        QStringLiteral("ExcCurrentOffset[1][2] := 43.500000000000000;"), QStringLiteral("ExcCurrentGain[1][2] := 44.500000000000000;"),
        QStringLiteral("IntCurrentShuntOff[1][0] := 31.500000000000000;"), QStringLiteral("IntCurrentShuntGain[1][0] := 32.500000000000000;"),
        QStringLiteral("IntCurrentShuntOff[1][1] := 33.500000000000000;"), QStringLiteral("IntCurrentShuntGain[1][1] := 34.500000000000000;"),
        QStringLiteral("ExcVoltageSenseGain[1] = 46.500000000000000;"),  QStringLiteral("ExcVoltageSenseOffset[1] = 45.500000000000000;"),
        QStringLiteral("ExcCurrentSenseGain[1] = 48.500000000000000;"),  QStringLiteral("ExcCurrentSenseOffset[1] = 47.500000000000000;"),
        QStringLiteral("HighVoltageCMRDivider[1] := 300;"),
    };
    // Both channels were given the same values, so only the first index in the labels shows that
    // these lines belong to channel 1.
    EXPECT_EQ(ChannelLines(Listing(set), 1), expected);
}

// With the connection flag down, both calls return false and leave the arrays alone: failed-read
// defaults are not applied here, unlike a read that is attempted and gets no answer.
TEST_F(UniversalCalibTest, ADisconnectedMasterLeavesTheUniversalArraysAsTheyWere)
{
    BringModule(231, 4);
    TPelmirUNI4Calib set(FMaster.get());
    // The marks sit in the first and the last channel and differ from 0, the default of these
    // entries, so a reset of the arrays would show.
    set.VoltageGain[0][0] = 2.5f;
    set.CMRHVDivider[3] = 9;
    FMaster->FConnected = false;
    FChain.ClearJournal();
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_FALSE(set.WriteCalibDataAll(0));
    // Not even the date object 0x8020 is read, whereas the write below still reaches it.
    EXPECT_EQ(ObjectsOf("ecx_SDOread"), std::vector<std::uint16_t>{});
    EXPECT_EQ(ObjectsOf("ecx_SDOwrite"), (std::vector<std::uint16_t>{0x8020})); // the base still writes the dates
    EXPECT_EQ(set.VoltageGain[0][0], 2.5f);
    EXPECT_EQ(set.CMRHVDivider[3], 9);
    FMaster->FConnected = true;
}

// The sub-index is a base plus twice the range: type 0 starts at 21, type 1 at 20, type 2 at 29
// and type 3 at 28. For type 0 and range 3 that is 21 + 6 = 27.
TEST_F(UniversalCalibTest, TheCFBSubIndexRuleChecksTheTypeFirstThenTheRange)
{
    struct Case {
        int Type;
        int Range;
        const char* Error; // nullptr: the sub-index
        int Sub;
    };
    // Ranges run from 0 to 3 and each type has its own message for a range outside them. The last
    // case has both arguments wrong and expects the type message, which is what fixes the order of
    // the checks.
    for (const Case c : {Case{0, 0, nullptr, 21}, Case{0, 3, nullptr, 27}, Case{1, 2, nullptr, 24}, Case{2, 1, nullptr, 31},
                         Case{3, 0, nullptr, 28}, Case{3, 3, nullptr, 34}, Case{0, 4, "Invalid voltage range gain index.", 0},
                         Case{1, -1, "Invalid voltage range offset index.", 0}, Case{2, 4, "Invalid sense range gain index.", 0},
                         Case{3, 9, "Invalid sense range offset index.", 0}, Case{7, 0, "Invalid calibration data type.", 0},
                         Case{-1, 9, "Invalid calibration data type.", 0}}) {
        SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.Range));
        if (c.Error == nullptr) {
            EXPECT_EQ(TPelmirCFB4Calib::CalibDataSubIndex(c.Type, c.Range), c.Sub);
            continue;
        }
        // The exception is caught by hand because its message is compared too, and ADD_FAILURE
        // lets the remaining cases run.
        try {
            TPelmirCFB4Calib::CalibDataSubIndex(c.Type, c.Range);
            ADD_FAILURE() << "no exception";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Error));
        }
    }
}

TEST_F(UniversalCalibTest, TheCFBSetTransfersAllFourChannelsWhatTheModuleReportsAndListsOnlyThoseItReports)
{
    // The module reports two channels, yet the set transfers four. The reported count limits only
    // the listing.
    BringModule(234, 2);
    // Objects 0x8042 and 0x8043 must be filled as well: the set reads them, and an entry without
    // an answer would make the whole read fail.
    for (int ch = 0; ch < 4; ++ch)
        for (std::uint8_t sub = 20; sub <= 35; ++sub)
            PutFloat(static_cast<std::uint16_t>(0x8040 + ch), sub, 3.0f);
    TPelmirCFB4Calib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    // ObjectsOf gives an object once for its run of reads: sixteen coefficients are read from each
    // channel object.
    EXPECT_EQ(ObjectsOf("ecx_SDOread"), (std::vector<std::uint16_t>{0x8020, 0x8040, 0x8041, 0x8042, 0x8043}));
    EXPECT_EQ(set.SenseOffset[3][3], 3.0f);
    const QStringList listing = Listing(set);
    // Each reported channel takes a heading, sixteen coefficients and an empty line, so two
    // channels give 36 lines. The first coefficient is therefore at position 1, after the heading.
    EXPECT_EQ(listing.size(), 2 * (1 + 16 + 1));
    EXPECT_EQ(listing[1], QStringLiteral("VoltageGain[0][0] := 3.000000000000000;"));
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // Four channels of sixteen coefficients make 64 writes, and the other two are the dates
    // written by the base.
    EXPECT_EQ(Sdo("ecx_SDOwrite").size(), 2u + 64u);

    // A module that answers nothing (here: no slave at the position at all) leaves every gain 1
    // and every offset 0, and the read says it failed.
    TPelmirCFB4Calib silent(FMaster.get());
    // The 5 has to be gone after the failed read: an entry without an answer takes its default and
    // does not keep the earlier value.
    silent.VoltageOffset[1][1] = 5;
    FChain.ClearJournal();
    EXPECT_FALSE(silent.ReadCalibDataAll(1));
    // All 64 coefficient reads are attempted, so the first failure is remembered for the result
    // but does not end the loop.
    EXPECT_EQ(Sdo("ecx_SDOread").size(), 64u);
    for (int ch = 0; ch < 4; ++ch)
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(silent.VoltageGain[ch][r], 1.0f);
            EXPECT_EQ(silent.SenseGain[ch][r], 1.0f);
            EXPECT_EQ(silent.VoltageOffset[ch][r], 0.0f);
            EXPECT_EQ(silent.SenseOffset[ch][r], 0.0f);
        }
    EXPECT_FALSE(silent.WriteCalibDataAll(1));
}

// Channel 15 is the last of the sixteen, at object 0x8040 + 15 = 0x804F.
TEST_F(UniversalCalibTest, TheLA16SetReachesChannel15AndNothingWhenDisconnected)
{
    BringModule(233, 16);
    PutFloat(0x804F, 3, 1.5f);
    PutFloat(0x804F, 2, -2.0f);
    // The other fifteen channels need answers too, since ReadCalibDataAll returns true only when
    // its reads succeed.
    for (int ch = 0; ch < 15; ++ch)
        for (const std::uint8_t sub : {2, 3})
            PutFloat(static_cast<std::uint16_t>(0x8040 + ch), sub, 0);
    TPelmirLA16Calib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_EQ(set.CurrentGain[15], 1.5f);
    EXPECT_EQ(set.CurrentOffset[15], -2.0f);
    FMaster->FConnected = false;
    // The 7 differs from the 1.5 still stored in the module, so a read that slipped through would
    // be seen.
    set.CurrentGain[15] = 7;
    FChain.ClearJournal();
    EXPECT_FALSE(set.ReadCalibDataAll(0));
    EXPECT_FALSE(set.WriteCalibDataAll(0));
    // As with the universal set, only the date object is written while disconnected and no channel
    // object is touched.
    EXPECT_EQ(ObjectsOf("ecx_SDOwrite"), (std::vector<std::uint16_t>{0x8020}));
    EXPECT_EQ(set.CurrentGain[15], 7.0f);
    FMaster->FConnected = true;
}

// A set without coefficients still reads successfully. The two kinds differ in the listing: the
// CAN set gives no lines, the other one a heading and an empty line for its channel.
TEST_F(UniversalCalibTest, TheCoefficientFreeRackSetsListAsTheirModulesDo)
{
    BringModule(236, 6);
    auto canfd = MakeSet(236);
    ASSERT_STREQ(TavrenCalibClassFor(*FMaster, 0, 236).ClassName, "TPelmirCANFD4Calib");
    ASSERT_TRUE(canfd->ReadCalibDataAll(0));
    // The count is 4 although the module was brought up with 6, so the set does not take that
    // number over.
    EXPECT_EQ(canfd->CANChannelCount(), 4);
    EXPECT_TRUE(Listing(*canfd).isEmpty());

    // The bus still holds the 236 module; the class follows the id passed in.
    auto t1 = MakeSet(165);
    ASSERT_STREQ(TavrenCalibClassFor(*FMaster, 0, 165).ClassName, "TTavrenT_1Calib");
    ASSERT_TRUE(t1->ReadCalibDataAll(0));
    // The single channel counts as a channel but not as an analog input, and it is still enough
    // for a heading in the listing.
    EXPECT_EQ(t1->ChannelCount(), 1);
    EXPECT_EQ(t1->AIChannelCount(), 0);
    EXPECT_EQ(Listing(*t1), (QStringList{QStringLiteral("-- Channel 1 --"), QString()}));
}

} // namespace velmora::ethercat::calibration::settests
