// The coefficient base over a simulated slave brought up by the real master: dates, channel count,
// guards, the date check of writes, the report of unanswered transfers, the listing frame, and the
// class table.
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/calibration/TavrenCalibClasses.h"

#include "ethercat/EthercatMasterFixture.h"

#include "core/runtime/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace velmora::ethercat::calibration::calibtests {

namespace {

constexpr std::uint16_t CoeTypeReal64 = 0x0011;

// A 16-channel analog-input set with one gain per channel at 0x8040 + channel sub 1.
class TSixteenGainCalib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    // The default of 1 differs from each simulated gain (1.5 and up) and from 0, so a test can
    // tell a coefficient that was never filled from one that was read or zeroed.
    float Gain[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    // This limit must match the length of Gain: the base clamps the reported channel count to it,
    // and the loops and the listing index Gain by channel without a check of their own.
    std::int32_t GetMaxChannelCount() const override { return 16; }
    std::int32_t GetAIChannelCount() const override { return FChannelCount; }
    bool ReadCalibDataAll(std::int32_t ASlaveNo) override
    {
        // The base read has to come first, because it takes the dates and sets FChannelCount,
        // which bounds the loop below.
        if (!TTavrenCalib::ReadCalibDataAll(ASlaveNo))
            return false;
        // A silent entry does not end the loop. The result of each transfer is left to the base,
        // which AllTransfersAnswered asks afterwards, so later channels are still read. Channel 3,
        // for example, comes from 0x8043 sub 1.
        for (int ch = 0; ch < FChannelCount; ++ch)
            ReadSDOSingle(ASlaveNo, static_cast<std::uint16_t>(0x8040 + ch), 1, Gain[ch]);
        return AllTransfersAnswered();
    }
    bool PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList) override
    {
        if (!TTavrenCalib::PrintChannel(ASlaveNo, AChannel, AList))
            return false;
        AList << QString::asprintf("Gain[%d] := %.15f;", AChannel, Gain[AChannel]);
        return true;
    }
};

// Turns the raw bytes of a simulated entry back into a double. Anything other than eight bytes
// gives 0, so an expected 0 is met by an empty entry as well as by a stored zero.
double StoredDouble(const QByteArray& ABytes)
{
    double value = 0;
    if (ABytes.size() == static_cast<int>(sizeof(value)))
        std::memcpy(&value, ABytes.constData(), sizeof(value));
    return value;
}

} // namespace

// Fixture for the tests that need a slave: each calls BringModule once and then builds its sets on
// FMaster, changing single words or entries of the simulation as it goes.
class TavrenCalibBaseTest : public ethercattests::TEthercatMasterChainTest {
protected:
    // Brings up one slave whose SII word 0x200 reports AChannels. All sixteen gains are stored
    // whatever that count is, so a read beyond it would be answered and has to be caught by
    // counting transfers. The journal is cleared last, to leave out the traffic of the bring-up.
    void BringModule(std::uint16_t AChannels)
    {
        Bring(231);
        Sim().SetSiiWord(0x200, AChannels);
        Sim().SetEntryValue(0x8020, 5, QStringLiteral("Adjust date"), CoeTypeReal64, ethercattests::LittleBytes(45000.5));
        Sim().SetEntryValue(0x8020, 6, QStringLiteral("Calibration date"), CoeTypeReal64, ethercattests::LittleBytes(45100.25));
        // Channel ch holds 1.5 + ch, so each channel has its own value, exact in a float: channel
        // 4 holds 5.5.
        for (int ch = 0; ch < 16; ++ch)
            Sim().SetEntryValue(static_cast<std::uint16_t>(0x8040 + ch), 1, QStringLiteral("Gain"), platform::station::CoeTypeReal32,
                                ethercattests::LittleBytes(1.5f + static_cast<float>(ch)));
        FChain.ClearJournal();
    }
};

TEST_F(TavrenCalibBaseTest, ReadTakesTheDatesAndTheChannelCountClampedToTheSet)
{
    struct Case {
        std::uint16_t Reported;
        std::int32_t Expected;
    };
    BringModule(0);
    // 40 lies above the set's limit and is cut to 16, 5 passes unchanged, and 0 leaves just the
    // dates. The word is changed without a new bring-up, which works because each read takes the
    // count afresh.
    for (const Case c : {Case{40, 16}, Case{5, 5}, Case{0, 0}}) {
        SCOPED_TRACE(c.Reported);
        Sim().SetSiiWord(0x200, c.Reported);
        FChain.ClearJournal();
        TSixteenGainCalib calib(FMaster.get());
        ASSERT_TRUE(calib.ReadCalibDataAll(0));
        EXPECT_EQ(calib.ChannelCount(), c.Expected);
        EXPECT_EQ(calib.AIChannelCount(), c.Expected);
        EXPECT_DOUBLE_EQ(calib.AdjustDate, 45000.5);
        EXPECT_DOUBLE_EQ(calib.CalibDate, 45100.25);
        EXPECT_FALSE(calib.IsUncalibrated());
        // Dates, then one value per reported channel; all to the slave's wire position 1.
        const auto reads = Sdo("ecx_SDOread");
        // Two dates plus one gain per channel: 18 reads for a reported 40, 7 for 5 and 2 for 0.
        ASSERT_EQ(reads.size(), 2u + static_cast<std::size_t>(c.Expected));
        EXPECT_EQ(reads[0].Address, 0x8020);
        EXPECT_EQ(reads[0].SubIndex, 5);
        EXPECT_EQ(reads[1].SubIndex, 6);
        for (const auto& r : reads)
            EXPECT_EQ(r.Slave, 1);
        // With no channels the index below would be -1.
        if (c.Expected > 0) {
            EXPECT_FLOAT_EQ(calib.Gain[c.Expected - 1], 1.5f + static_cast<float>(c.Expected - 1));
        }
    }
}

TEST_F(TavrenCalibBaseTest, APositionAtTheSlaveCountTransfersNothingAndKeepsTheFields)
{
    BringModule(4);
    TSixteenGainCalib calib(FMaster.get());
    // 7 and 8 are neither 0 nor the stored dates, so both a reset and a read of the fields would
    // show.
    calib.AdjustDate = 7;
    calib.CalibDate = 8;
    // One slave is present, at position 0, which makes 1 the first position out of range.
    EXPECT_FALSE(calib.ReadCalibDataAll(1));
    EXPECT_FALSE(calib.WriteCalibDataAll(1));
    QStringList list;
    calib.PrintCalibDataAll(1, list);
    EXPECT_TRUE(list.isEmpty());
    // The guard has to refuse before any traffic, not after a failed transfer.
    EXPECT_TRUE(FChain.Journal().empty());
    EXPECT_EQ(calib.ChannelCount(), 0);
    EXPECT_DOUBLE_EQ(calib.AdjustDate, 7);
    EXPECT_DOUBLE_EQ(calib.CalibDate, 8);

    // Without a master the guard answers by itself, so a set built on nullptr can be asked to read
    // and simply returns false.
    TTavrenCalib orphan(nullptr);
    EXPECT_TRUE(orphan.IsNotUsable(0));
    EXPECT_FALSE(orphan.ReadCalibDataAll(0));
}

TEST_F(TavrenCalibBaseTest, ADisconnectedMasterIsNotReadButStillWritten)
{
    BringModule(4);
    TSixteenGainCalib calib(FMaster.get());
    // This first read gives the set its channel count and dates, so that the refused read below
    // has something it could wrongly reset.
    ASSERT_TRUE(calib.ReadCalibDataAll(0));
    calib.AdjustDate = 46000;
    // Just the flag is cleared; the simulated slave still answers, and that is why the write below
    // can arrive.
    FMaster->FConnected = false;
    EXPECT_FALSE(calib.ReadCalibDataAll(0));
    EXPECT_EQ(calib.ChannelCount(), 4);
    EXPECT_DOUBLE_EQ(calib.AdjustDate, 46000);
    EXPECT_TRUE(calib.WriteCalibDataAll(0));
    EXPECT_DOUBLE_EQ(StoredDouble(Sim().EntryValue(0x8020, 5)), 46000);
    FMaster->FConnected = true;
}

TEST_F(TavrenCalibBaseTest, WritingSendsCheckedDatesAndLeavesTheFields)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Field is what the set holds and Sent is what must reach 0x8020:5. Infinity and dates past
    // the calendar are sent as 0, while negative dates and NaN pass unchanged.
    struct Case {
        double Field;
        double Sent;
    };
    BringModule(0);
    // 2958466 is 10000-01-01, beyond the calendar of the date-time format.
    for (const Case c : {Case{45000.75, 45000.75}, Case{2958466.0, 0}, Case{inf, 0}, Case{-5, -5}, Case{0, 0}, Case{nan, nan}}) {
        SCOPED_TRACE(c.Field);
        TTavrenCalib calib(FMaster.get());
        calib.AdjustDate = c.Field;
        calib.CalibDate = 45001;
        // Replacing a date by 0 is not a failure; the write still returns true.
        ASSERT_TRUE(calib.WriteCalibDataAll(0));
        const double sent = StoredDouble(Sim().EntryValue(0x8020, 5));
        // NaN compares unequal to itself, so it needs its own test here and again for the field
        // below.
        if (std::isnan(c.Sent)) {
            EXPECT_TRUE(std::isnan(sent));
        } else {
            EXPECT_DOUBLE_EQ(sent, c.Sent);
        }
        // The second date is valid in each round and must arrive untouched by what happened to the
        // first.
        EXPECT_DOUBLE_EQ(StoredDouble(Sim().EntryValue(0x8020, 6)), 45001);
        if (std::isnan(c.Field)) {
            EXPECT_TRUE(std::isnan(calib.AdjustDate));
        } else {
            EXPECT_EQ(calib.AdjustDate, c.Field);
        }
    }
}

TEST_F(TavrenCalibBaseTest, AnUnansweredTransferFailsTheReadAndTheWriteAndIsNamed)
{
    BringModule(3);
    TSixteenGainCalib calib(FMaster.get());
    // A start value of 9 makes the 0 left by the failed read visible.
    calib.CalibDate = 9;
    Sim().SetEntryUnanswered(0x8020, 6);
    EXPECT_FALSE(calib.ReadCalibDataAll(0));
    EXPECT_EQ(calib.FailedTransfer(), QStringLiteral("0x8020:6"));
    EXPECT_DOUBLE_EQ(calib.AdjustDate, 45000.5);
    EXPECT_DOUBLE_EQ(calib.CalibDate, 0); // a failed date read leaves 0

    // The write goes on past the silent date and reports it.
    calib.AdjustDate = 45500;
    calib.CalibDate = 45501;
    EXPECT_FALSE(calib.WriteCalibDataAll(0));
    EXPECT_EQ(calib.FailedTransfer(), QStringLiteral("0x8020:6"));
    EXPECT_DOUBLE_EQ(StoredDouble(Sim().EntryValue(0x8020, 5)), 45500);
    Sim().SetEntryUnanswered(0x8020, 6, false);

    // A silent coefficient: the value keeps its default, the first silent one is named and logged.
    Sim().SetEntryUnanswered(0x8041, 1);
    Sim().SetEntryUnanswered(0x8042, 1);
    EXPECT_FALSE(calib.ReadCalibDataAll(0));
    // Channels 1 and 2 are both silent, but the read meets 0x8041 first and a later failure does
    // not replace the name.
    EXPECT_EQ(calib.FailedTransfer(), QStringLiteral("0x8041:1"));
    EXPECT_FLOAT_EQ(calib.Gain[0], 1.5f);
    EXPECT_FLOAT_EQ(calib.Gain[1], 1.0f);
    EXPECT_FLOAT_EQ(calib.Gain[2], 1.0f);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("0x8041:1 was not answered")).size(), 1);
    EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("0x8042:1 was not answered")).isEmpty());

    // Answered again: the next read is whole.
    Sim().SetEntryUnanswered(0x8041, 1, false);
    Sim().SetEntryUnanswered(0x8042, 1, false);
    EXPECT_TRUE(calib.ReadCalibDataAll(0));
    // A new read starts with no failure recorded; otherwise 0x8041:1 would still be named here.
    EXPECT_TRUE(calib.FailedTransfer().isEmpty());
    EXPECT_FLOAT_EQ(calib.Gain[2], 3.5f);
}

TEST_F(TavrenCalibBaseTest, TheListingHasOneBlockPerChannelAndTheBaseListsNothing)
{
    BringModule(2);
    TSixteenGainCalib calib(FMaster.get());
    ASSERT_TRUE(calib.ReadCalibDataAll(0));
    QStringList list;
    calib.PrintCalibDataAll(0, list);
    // The heading counts channels from 1 while the array index counts from 0, and an empty line
    // closes each block, the last one included.
    EXPECT_EQ(list, (QStringList{QStringLiteral("-- Channel 1 --"), QStringLiteral("Gain[0] := 1.500000000000000;"), QString(),
                                 QStringLiteral("-- Channel 2 --"), QStringLiteral("Gain[1] := 2.500000000000000;"), QString()}));

    // The slave still reports two channels, yet the plain base ends with a count of 0, so it has
    // no blocks to list.
    TTavrenCalib base(FMaster.get());
    ASSERT_TRUE(base.ReadCalibDataAll(0));
    EXPECT_EQ(base.ChannelCount(), 0);
    QStringList none;
    base.PrintCalibDataAll(0, none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(TavrenCalibDates, AnAdjustDateNearZeroCountsAsUncalibrated)
{
    TTavrenCalib calib(nullptr);
    // The test uses a tolerance and ignores the sign: 1e-13 still counts as zero, while 1e-11
    // below is already a date. No master is needed, as just the field is looked at.
    for (const double date : {0.0, 1e-13, -1e-13}) {
        calib.AdjustDate = date;
        EXPECT_TRUE(calib.IsUncalibrated()) << date;
    }
    calib.AdjustDate = 1e-11;
    EXPECT_FALSE(calib.IsUncalibrated());
}

TEST_F(TavrenCalibBaseTest, TheClassTableNamesEachModuleTypeAndCreatesTheBaseUntilItsClassIsBuilt)
{
    BringModule(0);
    struct Case {
        std::int32_t DeviceId;
        const char* ClassName;
        bool Built; // else the base stands in
    };
    for (const Case c : {Case{100, "TTavrenTHCalib", true}, Case{103, "TSyncJunctionCalib", true}, Case{104, "TTavrenSTGCalib", true},
                         Case{106, "TTavrenRTDCalib", true}, Case{112, "TTavrenTH_HSCalib", true}, Case{113, "TTavrenRTD_HSCalib", true},
                         Case{158, "TTavrenSTG1Calib", true}, Case{160, "TTavrenTH1_HVCalib", true}, Case{169, "TTavrenSTGFB_1Calib", true},
                         Case{230, "TPelmir8xRTD_HS_NTCp", true}, Case{235, "TPelmirTH_HVCalib", true}, Case{242, "TPelmirRTD_HSCalib", true},
                         Case{243, "TPelmirTH_HSCalib", true}, Case{244, "TPelmirSTGS8Calib", true}, Case{245, "TPelmirGateLXCalib", true},
                         Case{250, "TPelmirGateCalib", true}, Case{252, "TPelmirSTGCalib", true}, Case{253, "TPelmirTHCalib", true},
                         Case{254, "TPelmirRTDCalib", true}, Case{156, "TTavrenDIOCalib", true}, Case{171, "TTavrenMEMSCalib", true},
                         Case{173, "TTavrenINCCalib", true}, Case{226, "TPelmir4xLVBANCalib", true}, Case{231, "TPelmirUNI4Calib", true},
                         Case{249, "TPelmirLV8Calib", true}}) {
        SCOPED_TRACE(c.DeviceId);
        // The device id is passed in, so the one slave brought up as 231 serves for all rows. The
        // slave itself matters for ids 249 and 254, whose rows here show the choice made for an
        // unaltered slave.
        EXPECT_STREQ(TavrenCalibClassNameFor(*FMaster, 0, c.DeviceId), c.ClassName);
        const TTavrenCalibClass made = TavrenCalibClassFor(*FMaster, 0, c.DeviceId);
        ASSERT_TRUE(made.IsAssigned());
        if (c.Built) {
            EXPECT_STREQ(made.ClassName, c.ClassName);
        }
        EXPECT_NE(made.New(FMaster.get()), nullptr);
    }
    // Ids outside the table, at its edges and in its gaps, must throw. ADD_FAILURE is reached if
    // the call returns normally.
    for (const std::int32_t id : {0, 99, 102, 176, 228, 255}) {
        try {
            TavrenCalibClassNameFor(*FMaster, 0, id);
            ADD_FAILURE() << id;
        } catch (const core::EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unknown EtherCAT type"));
        }
    }
}

TEST_F(TavrenCalibBaseTest, TwoModuleTypesChooseTheirClassFromTheSlave)
{
    BringModule(0);
    // For id 249 the word at 0x202 decides: 2 and 3 give one class, 1 gives the other.
    for (const std::uint16_t subType : {2, 3}) {
        Sim().SetSiiWord(0x202, subType);
        EXPECT_STREQ(TavrenCalibClassNameFor(*FMaster, 0, 249), "TPelmirLACalib") << subType;
    }
    Sim().SetSiiWord(0x202, 1);
    EXPECT_STREQ(TavrenCalibClassNameFor(*FMaster, 0, 249), "TPelmirLV8Calib");
    // For id 254 the choice hangs on this field of the detected slave. It is set directly, without
    // another bring-up.
    FMaster->FDetectedSlaves[0]->DeviceInterface = 1;
    EXPECT_STREQ(TavrenCalibClassNameFor(*FMaster, 0, 254), "TPelmirRTDpCalib");
}

} // namespace velmora::ethercat::calibration::calibtests
