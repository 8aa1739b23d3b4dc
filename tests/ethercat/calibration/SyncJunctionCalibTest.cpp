// The sync junction's clock calibration against the station's junction model through the real
// master: check and adjust by the lock status, the digital output by clock mode, the features by
// sub id and firmware, and the set's dates and flywheel value.
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "ethercat/calibration/TavrenCalibClasses.h"

#include "ethercat/calibration/CalibSetFixture.h"

#include "platform/station/ethercat/SimulatedSyncJunction.h"

#include <gtest/gtest.h>

namespace velmora::ethercat::calibration::calibtests {

// Installs a junction model in the simulated slave and drives it from both sides: the tests set
// lock, warning, error and flywheel states on the model, then call the calibration classes and
// look at the results and at the writes in the journal. The first tests use TFlywheelCalibration
// directly, the later ones the coefficient set built on top of it. Even reading a flywheel value
// sends a command to the junction, so write counts matter for reads too. Each test must call
// BringJunction before it touches the model.
class SyncJunctionCalibTest : public TCalibSetTest {
protected:
    // The slave must be up before the model can be installed in it. The journal is cleared last,
    // so that transfers made while bringing it up are not counted by the tests.
    void BringJunction(std::uint32_t ADeviceId, std::uint8_t ASubId, const char* AFirmware)
    {
        Bring(ADeviceId);
        FJunction = platform::station::TSimulatedSyncJunction::Install(Sim());
        ASSERT_EQ(platform::station::TSimulatedSyncJunction::Of(Sim()), FJunction);
        FMaster->FDetectedSlaves[0]->SlaveSubId = ASubId;
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(AFirmware);
        FChain.ClearJournal();
    }
    // Sub-index 7 takes the commands, including those that only ask for a value, so one successful
    // read of the flywheel value also counts as 1.
    std::size_t FlywheelWrites() { return Writes(0x8020, 7); }
    // Both index and sub-index must match, and the count goes back to the last clearing of the
    // journal.
    std::size_t Writes(std::uint16_t AIndex, std::uint8_t ASubIndex)
    {
        std::size_t n = 0;
        for (const auto& t : Sdo("ecx_SDOwrite"))
            n += t.Address == AIndex && t.SubIndex == ASubIndex ? 1 : 0;
        return n;
    }
    void StoreDate(std::uint8_t ASubIndex, double AValue)
    {
        Sim().SetEntryValue(0x8020, ASubIndex, QStringLiteral("Date"), CalibTestCoeTypeReal64, ethercattests::LittleBytes(AValue));
    }
    // An entry that is not exactly eight bytes long gives -1. No date stored in these tests is
    // negative, so a missing or short entry cannot pass for a valid one or for an empty 0.
    double StoredDate(std::uint8_t ASubIndex)
    {
        double value = -1;
        const QByteArray bytes = Sim().EntryValue(0x8020, ASubIndex);
        if (bytes.size() == 8)
            std::memcpy(&value, bytes.constData(), 8);
        return value;
    }

    // Empty until BringJunction runs; the features test relies on this to install the model only
    // once in its loop.
    std::shared_ptr<platform::station::TSimulatedSyncJunction> FJunction;
};

TEST_F(SyncJunctionCalibTest, CheckGivesTheCurrentValueAndItsDriftInPpm)
{
    BringJunction(103, 0, "1.20");
    FJunction->SetLocked(true);
    // The drift is (Current - Adjusted) / 80: (180 - 100) / 80 = 1 ppm. In the last case the
    // difference is 65535, giving 819.1875; it does not fit into 16 bits, so it must be formed in
    // a wider type.
    struct Case {
        std::int16_t Adjusted;
        std::int16_t Current;
        double Ppm;
    };
    // One step is 1 / 8e7 s per s: 80 steps are 1 ppm.
    for (const Case c : {Case{100, 180, 1.0}, Case{0, -8, -0.1}, Case{-32768, 32767, 819.1875}}) {
        FJunction->SetAdjustedFlywheel(c.Adjusted);
        FJunction->SetCurrentFlywheel(c.Current);
        TFlywheelCalibration flywheel(FMaster.get());
        std::int16_t value = 0;
        double ppm = 0;
        ASSERT_TRUE(flywheel.Check(value, ppm)) << c.Current;
        EXPECT_EQ(value, c.Current);
        // 1 ppm must come out exactly, while -0.1 has no exact double and needs the tolerance.
        if (c.Ppm == 1.0) {
            EXPECT_EQ(ppm, 1.0);
        } else {
            EXPECT_NEAR(ppm, c.Ppm, 1e-12);
        }
    }
    // Adjusted first, then the current value.
    EXPECT_EQ(FJunction->FlywheelCommands().back(), 2);
    EXPECT_EQ(FJunction->FlywheelCommands()[FJunction->FlywheelCommands().size() - 2], 3);
}

TEST_F(SyncJunctionCalibTest, AdjustAndCheckActOnlyOnALockedJunctionWithoutWarningOrError)
{
    BringJunction(103, 0, "1.20");
    // The two values differ, so an adjustment that should have been refused would show as 55 in
    // place of 40.
    FJunction->SetAdjustedFlywheel(40);
    FJunction->SetCurrentFlywheel(55);
    struct Case {
        bool Locked, Warning, Error;
    };
    // Each case breaks one condition alone: a warning while locked, an error while locked, and a
    // missing lock with neither.
    for (const Case c : {Case{true, true, false}, Case{true, false, true}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.Locked << c.Warning << c.Error);
        FJunction->SetLocked(c.Locked);
        FJunction->SetWarning(c.Warning);
        FJunction->SetError(c.Error);
        FChain.ClearJournal();
        TFlywheelCalibration flywheel(FMaster.get());
        EXPECT_FALSE(flywheel.Status());
        EXPECT_FALSE(flywheel.Adjust());
        // The outputs start at 7 to show that a refused check sets them to 0 rather than leaving
        // them alone.
        std::int16_t value = 7;
        double ppm = 7;
        EXPECT_FALSE(flywheel.Check(value, ppm));
        EXPECT_EQ(value, 0);
        EXPECT_EQ(ppm, 0);
        // The status is checked before any command is sent, so not even the request for a value
        // goes out.
        EXPECT_EQ(FlywheelWrites(), 0u);
        EXPECT_EQ(FJunction->AdjustedFlywheel(), 40);
    }

    // A silent status counts as warning and error.
    FJunction->SetLocked(true);
    FJunction->SetWarning(false);
    FJunction->SetError(false);
    // Only this entry falls silent, and of the three flags only the warning changes: locked and
    // error still follow the model. The warning alone is enough to refuse the adjustment below.
    Sim().SetEntryUnanswered(0x6000, 2);
    TFlywheelCalibration flywheel(FMaster.get());
    bool locked = false, warning = false, error = false;
    flywheel.GetAdvancedStatus(locked, warning, error);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(warning);
    EXPECT_FALSE(error);
    EXPECT_FALSE(flywheel.Adjust());
    Sim().SetEntryUnanswered(0x6000, 2, false);

    // Locked and clean: the junction stores its current value.
    FChain.ClearJournal();
    // The same object was refused a moment ago, so the status has to be read afresh on each call
    // and must not be remembered.
    EXPECT_TRUE(flywheel.Adjust());
    EXPECT_EQ(FlywheelWrites(), 1u);
    EXPECT_EQ(FJunction->AdjustedFlywheel(), 55);
    EXPECT_EQ(flywheel.GetAdjustedFlywheelValue(), 55);
    flywheel.Reset();
    EXPECT_EQ(FJunction->AdjustedFlywheel(), 0);
}

TEST_F(SyncJunctionCalibTest, TheDigitalOutputIsSwitchedOnlyInClockMode19)
{
    BringJunction(103, 0, "1.20");
    TFlywheelCalibration flywheel(FMaster.get());
    // 18 and 20 are the neighbours of the one mode that switches the output. 19 comes last so that
    // the value 5 is still there after the loop.
    for (const std::uint16_t mode : {18, 20, 19}) {
        flywheel.SetClockMode(mode);
        EXPECT_EQ(FJunction->ClockMode(), mode);
        EXPECT_EQ(flywheel.ClockMode(), mode);
        FChain.ClearJournal();
        flywheel.SetDOStatus(5);
        EXPECT_EQ(Writes(0x7010, 6), mode == 19 ? 1u : 0u) << mode;
    }
    EXPECT_EQ(FJunction->DOStatus(), 5);
    FJunction->SetDIStatus(0x81);
    EXPECT_EQ(flywheel.GetDIStatus(), 0x81);
    FJunction->SetDIStatus(256); // above a byte: no status
    EXPECT_EQ(flywheel.GetDIStatus(), 0);
}

TEST_F(SyncJunctionCalibTest, FeaturesFollowTheSubIdAndTheFirmware)
{
    struct Case {
        std::uint32_t DeviceId;
        std::uint8_t SubId;
        const char* Firmware;
        const char* ClassName;
        bool Dates, Flywheel, PinCheck;
    };
    // For device 103 the dates begin at 0.94 with sub id 0, but are there at 0.50 with sub id 1.
    // For device 250 the flywheel is missing at 1.19 and present at 1.22, and the pin check is
    // present at 1.24 but not at 1.22. Device 245 has neither, even at 9.99.
    for (const Case c : {Case{103, 1, "0.50", "TSyncJunctionCalib", true, false, false},
                         Case{103, 1, "0.44", "TSyncJunctionCalib", false, false, false},
                         Case{103, 0, "0.94", "TSyncJunctionCalib", true, false, false},
                         Case{103, 0, "0.93", "TSyncJunctionCalib", false, false, false},
                         Case{103, 0, "1.20", "TSyncJunctionCalib", true, true, true},
                         Case{250, 0, "1.22", "TPelmirGateCalib", true, true, false},
                         Case{250, 0, "1.24", "TPelmirGateCalib", true, true, true},
                         Case{250, 0, "1.19", "TPelmirGateCalib", true, false, false},
                         Case{245, 0, "9.99", "TPelmirGateLXCalib", true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.DeviceId << " sub " << int(c.SubId) << " fw " << c.Firmware);
        // The model is installed in the first pass only; later passes change just the sub id and
        // firmware. The firmware given here is replaced two lines on.
        if (!FJunction)
            BringJunction(103, 0, "0");
        FMaster->FDetectedSlaves[0]->SlaveSubId = c.SubId;
        FMaster->FDetectedSlaves[0]->FWVersion = QString::fromLatin1(c.Firmware);
        const TTavrenCalibClass made = TavrenCalibClassFor(*FMaster, 0, static_cast<std::int32_t>(c.DeviceId));
        ASSERT_STREQ(made.ClassName, c.ClassName);
        auto set = made.New(FMaster.get());
        auto* junction = dynamic_cast<TSyncJunctionCalib*>(set.get());
        // The gate classes must stay derived from TSyncJunctionCalib, because the rest of the loop
        // reaches them through this type.
        ASSERT_NE(junction, nullptr);
        EXPECT_EQ(junction->SupportsCalibDates(0), c.Dates);
        EXPECT_EQ(junction->SupportsFlywheelCalibration(0), c.Flywheel);
        EXPECT_EQ(junction->SupportsPinCheck(0), c.PinCheck);

        // The set reads what its features allow.
        FJunction->SetAdjustedFlywheel(-21);
        StoreDate(9, 45000.5);
        StoreDate(10, 45100.25);
        FChain.ClearJournal();
        // 99 is a marker: a set without flywheel support must reset the field to 0, not keep the
        // old value.
        junction->FlywheelValue = 99;
        ASSERT_TRUE(junction->ReadCalibDataAll(0));
        EXPECT_EQ(junction->FlywheelValue, c.Flywheel ? -21 : 0);
        // The single write is the command that asks for the adjusted value; without support no
        // command is sent.
        EXPECT_EQ(FlywheelWrites(), c.Flywheel ? 1u : 0u);
        // The entries hold dates in every case, so 0.0 shows that they were ignored where the
        // firmware does not support them.
        EXPECT_EQ(junction->AdjustDate, c.Dates ? 45000.5 : 0.0);
        EXPECT_EQ(junction->CalibDate, c.Dates ? 45100.25 : 0.0);
        EXPECT_EQ(junction->ChannelCount(), 0);
    }
}

TEST_F(SyncJunctionCalibTest, TheSetKeepsItsDatesAtSub9And10AsTheyAreAndListsTheFlywheelValue)
{
    BringJunction(103, 0, "1.20");
    FJunction->SetAdjustedFlywheel(123);
    TSyncJunctionCalib set(FMaster.get());
    // A date the calendar cannot show is sent and read as it is.
    set.AdjustDate = 2958466.0;
    set.CalibDate = 36526.0; // 2000-01-01
    ASSERT_TRUE(set.WriteCalibDataAll(0));
    // 2958466 is the day after 9999-12-31, so any conversion to a calendar date on the way would
    // lose it.
    EXPECT_EQ(StoredDate(9), 2958466.0);
    EXPECT_EQ(StoredDate(10), 36526.0);
    EXPECT_EQ(FlywheelWrites(), 0u); // the value is the junction's own
    // Sub-indices 5 and 6, which the digital sets write, must not be touched by this set.
    EXPECT_EQ(Writes(0x8020, 5) + Writes(0x8020, 6), 0u);

    TSyncJunctionCalib back(FMaster.get());
    ASSERT_TRUE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.AdjustDate, 2958466.0);
    EXPECT_EQ(back.CalibDate, 36526.0);
    EXPECT_EQ(back.FlywheelCalibration().SlaveNo(), 0);
    QStringList list;
    back.PrintCalibDataAll(0, list);
    // With no channels there is no channel heading or closing empty line, just this one line.
    EXPECT_EQ(list, QStringList{QStringLiteral("FlywheelValue := 123;")});

    // A silent date reads 0 and the read says so; a disconnected master is neither read nor written.
    Sim().SetEntryUnanswered(0x8020, 10);
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    EXPECT_EQ(back.CalibDate, 0.0);
    EXPECT_EQ(back.FailedTransfer(), QStringLiteral("0x8020:10"));
    // The date answers again before the flywheel entry is silenced, so the next failure has a
    // single cause.
    Sim().SetEntryUnanswered(0x8020, 10, false);
    Sim().SetEntryUnanswered(0x8020, 7);
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    // The field held 123 before, so the failed read has cleared it.
    EXPECT_EQ(back.FlywheelValue, 0);
    Sim().SetEntryUnanswered(0x8020, 7, false);

    FMaster->FConnected = false;
    FChain.ClearJournal();
    EXPECT_FALSE(back.ReadCalibDataAll(0));
    EXPECT_FALSE(back.WriteCalibDataAll(0));
    QStringList none;
    back.PrintCalibDataAll(0, none);
    // Without a connection the flywheel line is left out of the listing as well.
    EXPECT_TRUE(none.isEmpty());
    // Not a single write is attempted, dates included, unlike the rack digital set, which still
    // tries its dates when disconnected.
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
    FMaster->FConnected = true;
}

} // namespace velmora::ethercat::calibration::calibtests
