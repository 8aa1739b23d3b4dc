// The bridge coefficient sets over a simulated module through the real master: where each value
// lives, write-all then read-all bit for bit, the settling time of the module family's 6-channel
// module, the rack 6-channel module's 3 V range and modified excitation by versions, the marking
// of an upgraded module, the rack 8-channel module's four-wire sense, and the listings.
#include "ethercat/calibration/BridgeCalib.h"

#include "ethercat/calibration/CalibSetFixture.h"

#include "core/runtime/Clock.h"

#include <gtest/gtest.h>

namespace velmora::ethercat::calibration::calibtests {

namespace {

// A clock whose sleeps note how many SDO writes the chain had seen.
class TWriteCountingClock : public core::TFakeClock {
public:
    explicit TWriteCountingClock(platform::station::TSimulatedEthercatChain& AChain) : FChain(AChain) {}
    // The base clock's sleep runs first, then the size of the write journal is taken. The size
    // counts every SDO write since the journal was last cleared, dates included, so a test must
    // clear the journal just before the write it measures.
    void SleepMs(std::int64_t AMilliseconds) override
    {
        core::TFakeClock::SleepMs(AMilliseconds);
        FWritesAtSleep.push_back({FChain.Journal(QStringLiteral("ecx_SDOwrite")).size(), AMilliseconds});
    }
    // One pair per sleep, in order: writes seen so far, then the length of the wait in
    // milliseconds.
    std::vector<std::pair<std::size_t, std::int64_t>> FWritesAtSleep;

private:
    // Held by reference, so the chain must outlive the clock and any scope that installs it.
    platform::station::TSimulatedEthercatChain& FChain;
};

} // namespace

// Adds access to the two sub-module version entries, which the rack modules' tests use to switch
// optional ranges and coefficients on and off. The versions are plain simulated entries, so a test
// can change them between two sets without bringing the module up again.
class BridgeCalibTest : public TCalibSetTest {
protected:
    // Sub-module 0's firmware and hardware versions (0x9000:1 and :2, first part in the top byte).
    void SetSubModule(std::uint32_t AFirmware, std::uint32_t AHardware)
    {
        // A version such as 1.5 is written 0x01050000: one byte per part, so versions compare
        // correctly as whole numbers.
        Sim().SetEntryValue(0x9000, 1, QStringLiteral("Firmware"), platform::station::CoeTypeUnsigned32, ethercattests::LittleBytes(AFirmware));
        Sim().SetEntryValue(0x9000, 2, QStringLiteral("Hardware"), platform::station::CoeTypeUnsigned32, ethercattests::LittleBytes(AHardware));
    }
    std::uint32_t SubModuleHardware()
    {
        std::uint32_t value = 0;
        const QByteArray bytes = Sim().EntryValue(0x9000, 2);
        // The copy is bounded by the entry's size, so an empty entry reads as 0 and a short one
        // leaves the remaining bytes at 0.
        std::memcpy(&value, bytes.constData(), std::min<std::size_t>(4, static_cast<std::size_t>(bytes.size())));
        return value;
    }
};

TEST_F(BridgeCalibTest, TheSixChannelModuleSettles50MsAfterEachOfItsSixtyWrites)
{
    // Device 104 with 6 channels, 6 channel objects (0x8040 to 0x8045) and entries 1 to 21 in
    // each; 21 is the highest sub-index this set uses.
    BringSet(104, 6, 6, 21);
    TTavrenSTGCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    // Per channel: offset and gain of ranges 0..3, then the excitation's offset and gain.
    const auto reads = CoefficientTransfers("ecx_SDOread");
    // 6 channels times 10 values: 4 ranges with offset and gain, plus the excitation pair. It is
    // an assertion because the next check takes the first ten elements.
    ASSERT_EQ(reads.size(), 60u);
    EXPECT_EQ(std::vector<TCalibAddress>(reads.begin(), reads.begin() + 10),
              (std::vector<TCalibAddress>{{0x8040, 12}, {0x8040, 13}, {0x8040, 14}, {0x8040, 15}, {0x8040, 16}, {0x8040, 17}, {0x8040, 18},
                                          {0x8040, 19}, {0x8040, 20}, {0x8040, 21}}));
    // The fill steps by 1/128 from its seed, so the first offset is 10.0078125. Seeds ten apart
    // keep the arrays' values from meeting, and a value stored in the wrong place shows up.
    FillDistinctAny(set.VoltageOffset, 10);
    FillDistinctAny(set.VoltageGain, 20);
    FillDistinct(set.ExcOffset, 30);
    FillDistinct(set.ExcGain, 40);

    auto clock = std::make_shared<TWriteCountingClock>(FChain);
    // The counting clock is in force until the end of the test, so the later reads run under it
    // too; the checks on its list are made before them.
    core::TScopedClock scoped(clock);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    EXPECT_EQ(CoefficientTransfers("ecx_SDOwrite").size(), 60u);
    // One sleep per coefficient write and none for the dates. The loop below indexes the list, so
    // a wrong size must end the test here.
    ASSERT_EQ(clock->FWritesAtSleep.size(), 60u);
    // At i = 0 the journal holds the two dates and the first coefficient, which makes 3; at i = 59
    // it holds 62. Each wait therefore follows its own write and not the next one.
    for (std::size_t i = 0; i < 60; ++i) {
        // Two date writes come first, without a wait.
        EXPECT_EQ(clock->FWritesAtSleep[i].first, 3 + i) << i;
        EXPECT_EQ(clock->FWritesAtSleep[i].second, 50) << i;
    }
    // Range r has its offset at 12 + 2r and its gain at 13 + 2r. For channel 5, range 3 that gives
    // gain 19, the excitation offset follows at 20, and channel 2, range 1 has its offset at 14.
    EXPECT_EQ(Stored(0x8045, 19), set.VoltageGain[5][3]);
    EXPECT_EQ(Stored(0x8045, 20), set.ExcOffset[5]);
    EXPECT_EQ(Stored(0x8042, 14), set.VoltageOffset[2][1]);

    // A second set is read, so the compared values come from the module and not from the memory of
    // the set that wrote them.
    TTavrenSTGCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageOffset, set.VoltageOffset) && SameBits(back.VoltageGain, set.VoltageGain)
                && SameBits(back.ExcOffset, set.ExcOffset) && SameBits(back.ExcGain, set.ExcGain));
    QStringList list;
    back.PrintChannel(0, 0, list);
    ASSERT_EQ(list.size(), 10);
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("VoltageOffset[0][0] := ")));
    EXPECT_TRUE(list[9].startsWith(QStringLiteral("ExcGain[0] := ")));

    // Failed reads: gains 1.0, offsets and the excitation 0.0.
    Sim().SetEntryUnanswered(0x8040, 13);
    Sim().SetEntryUnanswered(0x8040, 12);
    Sim().SetEntryUnanswered(0x8040, 21);
    // The result is false, yet the read goes on after a failure: sub-index 12 is the channel's
    // first entry and 21 its last, and both values get their defaults.
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.VoltageGain[0][0], 1.0f);
    EXPECT_EQ(back.VoltageOffset[0][0], 0.0f);
    // The earlier read left 40.0078125 here, so 0.0 shows that a failed read overwrites the old
    // value.
    EXPECT_EQ(back.ExcGain[0], 0.0f);
}

TEST_F(BridgeCalibTest, TheSingleChannelModulesRoundTripInObject8040)
{
    // One channel object with entries up to 44, the last sub-index that this set moves.
    BringSet(158, 1, 1, 44);
    TTavrenSTG1Calib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinct(set.VoltageOffset, 10);
    FillDistinct(set.VoltageGain, 20);
    set.ExcCurrentOffset = 30.5f;
    set.ExcCurrentGain = 31.5f;
    set.ExcVoltUniOffset = 32.5f;
    set.ExcVoltUniGain = 33.5f;
    set.ExcVoltBiOffset = 34.5f;
    set.ExcVoltBiGain = 35.5f;
    FillDistinct(set.CurrentOffset, 40);
    FillDistinct(set.CurrentGain, 50);
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // The four voltage ranges go gain first (13 before 12), while the entries from 35 on go in
    // rising order, offset before gain. The exact list pins both orders.
    const auto writes = CoefficientTransfers("ecx_SDOwrite");
    EXPECT_EQ(writes, (std::vector<TCalibAddress>{{0x8040, 13}, {0x8040, 12}, {0x8040, 15}, {0x8040, 14}, {0x8040, 17}, {0x8040, 16},
                                                  {0x8040, 19}, {0x8040, 18}, {0x8040, 35}, {0x8040, 36}, {0x8040, 37}, {0x8040, 38},
                                                  {0x8040, 39}, {0x8040, 40}, {0x8040, 41}, {0x8040, 42}, {0x8040, 43}, {0x8040, 44}}));
    EXPECT_EQ(Stored(0x8040, 43), set.CurrentOffset[1]);
    EXPECT_EQ(Stored(0x8040, 36), 31.5f);
    TTavrenSTG1Calib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageOffset, set.VoltageOffset) && SameBits(back.VoltageGain, set.VoltageGain)
                && SameBits(back.CurrentOffset, set.CurrentOffset) && SameBits(back.CurrentGain, set.CurrentGain));
    EXPECT_EQ(back.ExcVoltBiGain, 35.5f);
    QStringList list;
    back.PrintChannel(0, 0, list);
    // 4 voltage ranges, 3 excitation kinds and 2 current ranges, each with offset and gain: 8 + 6
    // + 4 lines.
    ASSERT_EQ(list.size(), 18);
    // The listing puts the offset before the gain, the reverse of the transfer order of the
    // voltage ranges.
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("VoltageOffset[0] := ")));
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("VoltageGain[0] := ")));
    // Values are listed with 15 decimals; 30.5 is exact in single precision, so the whole line can
    // be compared.
    EXPECT_EQ(list[8], QStringLiteral("ExcCurrentOffset := 30.500000000000000;"));
    EXPECT_TRUE(list[17].startsWith(QStringLiteral("CurrentGain[1] := ")));
    // A silent excitation current reads 1.0.
    Sim().SetEntryUnanswered(0x8040, 35);
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.ExcCurrentOffset, 1.0f);
}

TEST_F(BridgeCalibTest, TheFullBridgeModuleMovesRangeZeroAndListsNothing)
{
    BringSet(169, 1, 1, 13);
    TTavrenSTGFB_1Calib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    // This set holds one gain and one offset as plain values, not arrays. Both are exact in
    // binary, so equality is a fair check after the round trip.
    set.VoltageGain = 1.25f;
    set.VoltageOffset = -0.5f;
    FChain.ClearJournal();
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    EXPECT_EQ(CoefficientTransfers("ecx_SDOwrite"), (std::vector<TCalibAddress>{{0x8040, 13}, {0x8040, 12}}));
    TTavrenSTGFB_1Calib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.VoltageGain, 1.25f);
    EXPECT_EQ(back.VoltageOffset, -0.5f);
    QStringList list;
    back.PrintCalibDataAll(0, list);
    // Only the channel heading, counted from 1, and the closing blank line appear, although both
    // coefficients were moved.
    EXPECT_EQ(list, (QStringList{QStringLiteral("-- Channel 1 --"), QString()}));
}

TEST_F(BridgeCalibTest, TheRackSixChannelModuleHasTheThreeVoltRangeByItsVersions)
{
    struct Case {
        const char* Firmware;
        std::uint32_t SubFirmware, SubHardware;
        int Ranges;
    };
    BringSet(252, 1, 1, 46);
    // The first case meets all three conditions: module firmware 0.84, sub-module firmware 1.5 and
    // hardware 2.0. Each of the others lowers just one of them, which shows that every condition
    // is needed.
    for (const Case c : {Case{"0.84", 0x01050000, 0x02000000, 5}, Case{"0.84", 0x01050000, 0x01000000, 4},
                         Case{"0.83", 0x01050000, 0x02000000, 4}, Case{"0.84", 0x01040000, 0x02000000, 4}}) {
        SCOPED_TRACE(testing::Message() << c.Firmware << " " << std::hex << c.SubFirmware << " " << c.SubHardware);
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(c.Firmware);
        SetSubModule(c.SubFirmware, c.SubHardware);
        // A new set for each case, so no answer about the versions carries over from the case
        // before.
        TPelmirSTGCalib set(FMaster.get());
        FChain.ClearJournal();
        ASSERT_TRUE(set.ReadCalibDataAll(0));
        EXPECT_EQ(set.Supports3VRange(), c.Ranges == 5);
        const auto reads = CoefficientTransfers("ecx_SDOread");
        // 20 transfers with five ranges and 18 with four. The slices below rely on this size, so a
        // mismatch must stop the test.
        ASSERT_EQ(reads.size(), static_cast<std::size_t>(2 * c.Ranges + 10));
        std::vector<TCalibAddress> voltage(reads.begin(), reads.begin() + 2 * c.Ranges);
        if (c.Ranges == 5) {
            // Gain then offset; range 2 is the 3 V range, ranges 3 and 4 move up by one.
            EXPECT_EQ(voltage, (std::vector<TCalibAddress>{{0x8040, 13}, {0x8040, 12}, {0x8040, 15}, {0x8040, 14}, {0x8040, 46}, {0x8040, 45},
                                                           {0x8040, 17}, {0x8040, 16}, {0x8040, 19}, {0x8040, 18}}));
        } else {
            EXPECT_EQ(voltage, (std::vector<TCalibAddress>{{0x8040, 13}, {0x8040, 12}, {0x8040, 15}, {0x8040, 14}, {0x8040, 17}, {0x8040, 16},
                                                           {0x8040, 19}, {0x8040, 18}}));
        }
        // The excitation and current coefficients keep their places and their order whether or not
        // the 3 V range exists.
        EXPECT_EQ(std::vector<TCalibAddress>(reads.end() - 10, reads.end()),
                  (std::vector<TCalibAddress>{{0x8040, 35}, {0x8040, 36}, {0x8040, 37}, {0x8040, 38}, {0x8040, 39}, {0x8040, 40}, {0x8040, 41},
                                              {0x8040, 42}, {0x8040, 43}, {0x8040, 44}}));
        QStringList list;
        set.PrintChannel(0, 0, list);
        EXPECT_EQ(list.size(), 2 * c.Ranges + 10);
    }
}

TEST_F(BridgeCalibTest, TheRackSixChannelSetRoundTripsWithTheThreeVoltRange)
{
    BringSet(252, 6, 6, 46, "0.84");
    // The versions that give the 3 V range must be in place before the read, which settles how
    // many ranges the set moves.
    SetSubModule(0x01050000, 0x02000000);
    TPelmirSTGCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    FillDistinctAny(set.VoltageOffset, 10);
    FillDistinctAny(set.VoltageGain, 20);
    FillDistinct(set.ExcCurrentOffset, 30);
    FillDistinct(set.ExcCurrentGain, 32);
    FillDistinct(set.ExcVoltUniOffset, 34);
    FillDistinct(set.ExcVoltUniGain, 36);
    FillDistinct(set.ExcVoltBiOffset, 38);
    FillDistinct(set.ExcVoltBiGain, 40);
    FillDistinctAny(set.CurrentOffset, 42);
    FillDistinctAny(set.CurrentGain, 44);
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // Range 2 lives apart from the others at 45 and 46, and index 4 takes 18 and 19, which belong
    // to index 3 on a module without the 3 V range.
    EXPECT_EQ(Stored(0x8043, 46), set.VoltageGain[3][2]);
    EXPECT_EQ(Stored(0x8043, 45), set.VoltageOffset[3][2]);
    EXPECT_EQ(Stored(0x8043, 19), set.VoltageGain[3][4]);
    EXPECT_EQ(Stored(0x8043, 18), set.VoltageOffset[3][4]);
    EXPECT_EQ(Stored(0x8045, 39), set.ExcVoltBiOffset[5]);
    EXPECT_EQ(Stored(0x8045, 44), set.CurrentGain[5][1]);
    TPelmirSTGCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_TRUE(SameBits(back.VoltageOffset, set.VoltageOffset) && SameBits(back.VoltageGain, set.VoltageGain)
                && SameBits(back.ExcVoltBiGain, set.ExcVoltBiGain) && SameBits(back.CurrentOffset, set.CurrentOffset)
                && SameBits(back.CurrentGain, set.CurrentGain) && SameBits(back.ExcCurrentOffset, set.ExcCurrentOffset));
    QStringList list;
    back.PrintChannel(0, 1, list);
    ASSERT_EQ(list.size(), 20);
    EXPECT_TRUE(list[4].startsWith(QStringLiteral("VoltageOffset[1][2] := ")));
    EXPECT_TRUE(list[10].startsWith(QStringLiteral("ExcCurrentOffset[1] := ")));
    EXPECT_TRUE(list[19].startsWith(QStringLiteral("CurrentGain[1][1] := ")));
}

TEST_F(BridgeCalibTest, AnUpgradedModuleIsMarkedOnceForTheThreeVoltRange)
{
    BringSet(252, 1, 1, 46, "0.84");
    // Sub-module firmware 1.5 with hardware still at 1.0: the hardware version alone keeps the 3 V
    // range away.
    SetSubModule(0x01050000, 0x01000000);
    TPelmirSTGCalib set(FMaster.get());
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_FALSE(set.Supports3VRange());
    // Without the change nothing is written.
    EXPECT_TRUE(set.UpdateSupports3VRange(0, false));
    EXPECT_EQ(SubModuleHardware(), 0x01000000u);
    EXPECT_TRUE(set.UpdateSupports3VRange(0, true));
    // The mark is the hardware version itself, raised from 1.0 to 2.0 in the sub-module, so later
    // reads find the range by the ordinary version check.
    EXPECT_EQ(SubModuleHardware(), 0x02000000u);
    // Read again, the module has the range and is not marked a second time.
    ASSERT_TRUE(set.ReadCalibDataAll(0));
    EXPECT_TRUE(set.Supports3VRange());
    FChain.ClearJournal();
    // A false result with an empty journal: a module that already has the range is refused before
    // any write.
    EXPECT_FALSE(set.UpdateSupports3VRange(0, true));
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());

    // Firmware 0.83 never has it.
    SetSubModule(0x01050000, 0x01000000);
    // The hardware version was put back to 1.0 first, so only the module firmware stands in the
    // way of the mark.
    FMaster->FDetectedSlaves[0]->FWVersion = QStringLiteral("0.83");
    TPelmirSTGCalib old(FMaster.get());
    // This set has read no coefficients, so the refusal does not depend on an earlier read.
    EXPECT_FALSE(old.UpdateSupports3VRange(0, true));
    EXPECT_EQ(SubModuleHardware(), 0x01000000u);

    // A version that cannot be read is not written back.
    FMaster->FDetectedSlaves[0]->FWVersion = QStringLiteral("0.84");
    // With firmware 0.84 restored, the unanswered hardware version is what prevents the mark.
    Sim().SetEntryUnanswered(0x9000, 2);
    TPelmirSTGCalib silent(FMaster.get());
    FChain.ClearJournal();
    EXPECT_FALSE(silent.UpdateSupports3VRange(0, true));
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
}

TEST_F(BridgeCalibTest, TheModifiedExcitationNeedsItsVersionsAndAHardwareRevision)
{
    struct Case {
        const char* Firmware;
        std::uint32_t SubFirmware, SubHardware;
        bool Modified;
    };
    BringSet(252, 1, 1, 46);
    // The first case has firmware 1.10, sub-module firmware 1.13 and a hardware version whose
    // lowest byte is 1. The others change one condition each: lowest byte 0, firmware 1.09,
    // sub-module firmware 1.12.
    for (const Case c : {Case{"1.10", 0x010D0000, 0x02000001, true}, Case{"1.10", 0x010D0000, 0x02000000, false},
                         Case{"1.09", 0x010D0000, 0x02000001, false}, Case{"1.10", 0x010C0000, 0x02000001, false}}) {
        SCOPED_TRACE(testing::Message() << c.Firmware << " " << std::hex << c.SubFirmware << " " << c.SubHardware);
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(c.Firmware);
        SetSubModule(c.SubFirmware, c.SubHardware);
        TPelmirSTGCalib set(FMaster.get());
        ASSERT_TRUE(set.ReadCalibDataAll(0));
        EXPECT_EQ(set.HasModifiedExcitation(), c.Modified);
    }
    // A silent sub-module counts as neither.
    Sim().SetEntryUnanswered(0x9000, 2);
    FMaster->FDetectedSlaves[0]->FWVersion = QStringLiteral("1.10");
    TPelmirSTGCalib set(FMaster.get());
    // Both questions are put to a set that has read nothing, and an unanswered hardware version
    // gives false, not an error.
    EXPECT_FALSE(set.GetSupportsModifiedExcitation(0));
    EXPECT_FALSE(set.GetSupports3VRange(0));
}

TEST_F(BridgeCalibTest, TheEightChannelModuleMovesItsSenseCoefficientsOnlyWithFourWireSupport)
{
    struct Case {
        std::uint32_t SubHardware;
        bool FourWire;
    };
    BringSet(244, 8, 8, 38);
    // 0x01040909 lies below 0x01050000 although its lower bytes are larger, so the limit of 1.5
    // must be judged from the top byte down.
    for (const Case c : {Case{0x01040909, false}, Case{0x01050000, true}}) {
        SCOPED_TRACE(c.FourWire);
        SetSubModule(0x01000000, c.SubHardware);
        // The support can be asked without a set, from the master and the slave number.
        EXPECT_EQ(TPelmirSTGS8Calib::GetSupports4Wire(FMaster.get(), 0), c.FourWire);
        TPelmirSTGS8Calib set(FMaster.get());
        FChain.ClearJournal();
        ASSERT_TRUE(set.ReadCalibDataAll(0));
        EXPECT_EQ(set.Supports4Wire(), c.FourWire);
        // 3 voltage ranges and the excitation voltage give 8 values; the sense pair makes 10. Over
        // 8 channels that is 64 or 80 transfers.
        const std::size_t perChannel = c.FourWire ? 10 : 8;
        const auto reads = CoefficientTransfers("ecx_SDOread");
        ASSERT_EQ(reads.size(), 8 * perChannel);
        // The sense pair at 35 and 36 comes after the excitation pair at 37 and 38, so the shorter
        // list is simply the start of the longer one.
        EXPECT_EQ(std::vector<TCalibAddress>(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(perChannel)),
                  c.FourWire ? (std::vector<TCalibAddress>{{0x8040, 13}, {0x8040, 12}, {0x8040, 15}, {0x8040, 14}, {0x8040, 17}, {0x8040, 16},
                                                           {0x8040, 37}, {0x8040, 38}, {0x8040, 35}, {0x8040, 36}})
                             : (std::vector<TCalibAddress>{{0x8040, 13}, {0x8040, 12}, {0x8040, 15}, {0x8040, 14}, {0x8040, 17}, {0x8040, 16},
                                                           {0x8040, 37}, {0x8040, 38}}));
        FillDistinctAny(set.VoltageOffset, 10);
        FillDistinctAny(set.VoltageGain, 20);
        FillDistinct(set.ExcVoltUniOffset, 30);
        FillDistinct(set.ExcVoltUniGain, 32);
        FillDistinct(set.IExcSenseOffset, 34);
        FillDistinct(set.IExcSenseGain, 36);
        // The fill covers the whole array, range 3 included (10.03125 for the first channel's
        // offset). That value is never transferred, so without this reset the bitwise comparison
        // with the set read back would fail.
        for (int ch = 0; ch < 8; ++ch)
            set.VoltageGain[ch][3] = set.VoltageOffset[ch][3] = 0; // range 3 is not the module's
        FChain.ClearJournal();
        ASSERT_TRUE(set.WriteCalibDataAll(0));
        EXPECT_EQ(CoefficientTransfers("ecx_SDOwrite").size(), 8 * perChannel);
        TPelmirSTGS8Calib back(FMaster.get());
        ASSERT_TRUE(back.ReadCalibDataAll(0));
        EXPECT_TRUE(SameBits(back.VoltageGain, set.VoltageGain) && SameBits(back.VoltageOffset, set.VoltageOffset)
                    && SameBits(back.ExcVoltUniGain, set.ExcVoltUniGain));
        // Without four-wire support the sense values filled above stay in the set and do not reach
        // the module, so they are compared only here.
        if (c.FourWire) {
            EXPECT_TRUE(SameBits(back.IExcSenseOffset, set.IExcSenseOffset) && SameBits(back.IExcSenseGain, set.IExcSenseGain));
            EXPECT_EQ(Stored(0x8047, 36), set.IExcSenseGain[7]);
        }
        QStringList list;
        back.PrintChannel(0, 7, list);
        EXPECT_EQ(static_cast<std::size_t>(list.size()), perChannel);
        EXPECT_TRUE(list[0].startsWith(QStringLiteral("VoltageOffset[7][0] := ")));
        // A silent sense coefficient reads 0.0.
        if (c.FourWire) {
            Sim().SetEntryUnanswered(0x8040, 36);
            EXPECT_FALSE(back.ReadCalibDataAll(0));
            EXPECT_EQ(back.IExcSenseGain[0], 0.0f);
            // The entry answers again, so a case added after this one would start from a module
            // that responds fully.
            Sim().SetEntryUnanswered(0x8040, 36, false);
        }
    }
}

} // namespace velmora::ethercat::calibration::calibtests
